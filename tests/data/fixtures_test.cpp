// The fixture databases other folders' tests rely on.
#include <gtest/gtest.h>

#include "platform/ado/ado.h"
#include "runtime/convert.h"
#include "settings/common.h"
#include "tests/fixtures/fixture_db.h"

namespace {

namespace fs = std::filesystem;
using runtime::Variant;

// Each variant installs into the same folder, which DefaultDatabasePath also points into;
// QIPZipData.mdb is always present, while the Canada and tract files depend on the variant.
TEST(FixtureTest, VariantsInstallTheFilesTheyName) {
    struct Case {
        std::string variant;
        bool canada, tract;
    } cases[] = {{"full", true, true},
                 {"basic", false, false},
                 {"no-canada", false, true},
                 {"no-tract", true, false},
                 {"empty-settings", true, true}};
    for (const Case& k : cases) {
        fs::path folder = qiptest::InstallFixtureDatabases(k.variant);
        // The folder string ends with a slash, so the database file name is appended by plain
        // string joining.
        EXPECT_EQ(folder.string(), std::string(getenv("XDG_DATA_HOME")) + "/QIPLarkspan/");
        EXPECT_EQ(folder.string() + "QIPZipData.mdb", qip::DefaultDatabasePath());
        EXPECT_TRUE(fs::exists(folder / "QIPZipData.mdb")) << k.variant;
        EXPECT_EQ(fs::exists(folder / "QIPZipDataCanada.mdb"), k.canada) << k.variant;
        EXPECT_EQ(fs::exists(folder / "QIPTract.mdb"), k.tract) << k.variant;
    }
    // An unknown variant name is refused with invalid_argument.
    EXPECT_THROW(qiptest::InstallFixtureDatabases("nope"), std::invalid_argument);
}

TEST(FixtureTest, KeysAreNotFixedPointsOfTheScramble) {
    // Otherwise a reader that forgot to scramble a key would still find it.
    for (const auto& db : qiptest::FixtureDatabases("full"))
        for (const auto& t : db.tables) {
            // Settings is skipped because it is written plain, not scrambled.
            if (t.name == "Settings") continue;
            int key = 0;  // every table's key is its first column
            for (const auto& row : t.rows) {
                // The key must not be null, because the next line dereferences it.
                ASSERT_TRUE(row[key]);
                EXPECT_NE(qip::ScrambleText(*row[key]), *row[key]) << t.name << " " << *row[key];
            }
        }
}

// Installing a variant replaces the files in the same folder, so the connection is closed before
// the next install and opened again after it.
TEST(FixtureTest, VariantsChangeWhatTheySay) {
    fs::path folder = qiptest::InstallFixtureDatabases("null-alias");
    auto c = runtime::Make<ado::Connection>();
    c->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data source=" + (folder / "QIPZipData.mdb").string() +
                ";Jet OLEDB:Database Password=" + qip::db::BuildPassword() + ";",
            "", "", -1);
    auto rs = ado::OpenQuery(c, "SELECT CityAliasName FROM QIPZipCodeData WHERE ZipCode = ?",
                             {qip::ScrambleText("90210")});
    // In the null-alias variant the alias of 90210 reads as null.
    EXPECT_TRUE(rs->Fields(Variant(0))->Value().IsNull());
    rs = ado::OpenQuery(c, "SELECT FileType FROM Settings");
    EXPECT_EQ(rs->Fields(Variant(0))->Value(), Variant("Premium"));
    c->Close();

    qiptest::InstallFixtureDatabases("basic");
    c->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data source=" + (folder / "QIPZipData.mdb").string() +
                ";Jet OLEDB:Database Password=" + qip::db::BuildPassword() + ";",
            "", "", -1);
    EXPECT_EQ(ado::OpenQuery(c, "SELECT FileType FROM Settings")->Fields(Variant(0))->Value(),
              Variant("Basic"));
    // The basic variant has no QIPCountyData table, so selecting from it throws.
    EXPECT_THROW(ado::OpenQuery(c, "SELECT * FROM QIPCountyData"), runtime::Error);
}

}  // namespace
