#include "data/builder.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/ado/ado.h"
#include "runtime/convert.h"
#include "settings/common.h"
#include "tests/support/test_home.h"

namespace {

using qip::db::Table;
using qip::db::Value;
using runtime::Variant;
namespace fs = std::filesystem;

std::string Scramble(const std::string& s) { return qip::ScrambleText(s); }

std::string Jet(const fs::path& file) {
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data source=" + file.string() +
           ";Jet OLEDB:Database Password=" + qip::db::BuildPassword() + ";";
}

TEST(CsvTest, ReadsQuotesNullsAndLineEnds) {
    Table t = qip::db::ParseCsv(
        "\xEF\xBB\xBF" "Key,Text,Other\r\n"
        "1,\"a, \"\"quoted\"\" text\",\\N\r\n"
        "\n"
        "2,\"\\N\",\n"
        "3,\"two\nlines\",x",
        "T");
    ASSERT_EQ(t.columns, (std::vector<std::string>{"Key", "Text", "Other"}));
    ASSERT_EQ(t.rows.size(), 3u);
    EXPECT_EQ(t.rows[0][1], Value("a, \"quoted\" text"));
    EXPECT_EQ(t.rows[0][2], std::nullopt) << "unquoted \\N is Null";
    EXPECT_EQ(t.rows[1][1], Value("\\N")) << "quoted \\N is a text";
    EXPECT_EQ(t.rows[1][2], Value("")) << "an empty field is the empty text";
    EXPECT_EQ(t.rows[2][1], Value("two\nlines"));
}

TEST(CsvTest, RefusesMalformedSources) {
    for (const char* text : {
             "A,B\n1\n",             // too few fields
             "A,B\n1,2,3\n",         // too many
             "A,B\n1,\"open\n",      // quote never closed
             "A,B\n1,x\"y\n",        // quote inside an unquoted field
             "A,B\n1,\"x\"y\n",      // text after the closing quote
             "A,\"B]\"\n1,2\n",      // a bracket in a column name
             "A,\n1,2\n",            // an empty column name
             "",                     // no header
         }) {
        EXPECT_THROW(qip::db::ParseCsv(text, "T", "t.csv"), std::runtime_error) << text;
    }
}

TEST(BuilderTest, DataTablesAreScrambledAndSettingsPlain) {
    fs::path file = qiptest::Home() / "data" / "db.mdb";
    Table zip{"QIPZipCodeData", {"ZipCode", "City", "Latitude", "CityAliasName"},
              {{"90210", "BEVERLY HILLS", "34.0901", std::nullopt}, {"02138", "CAMBRIDGE", "", "  "}}};
    Table settings{"Settings", {"VersionNumber", "FileType"}, {{"2025.12", "Premium"}}};
    qip::db::WriteDatabase(file, {zip, settings}, qip::db::BuildPassword(), Scramble);

    auto c = com::Make<ado::Connection>();
    c->Open(Jet(file), "", "", -1);
    const std::string sql = "SELECT City, Latitude, CityAliasName FROM QIPZipCodeData WHERE ZipCode = ?";
    // A plain key finds nothing; the scrambled key finds the row, whose values read back
    // through the scramble.
    EXPECT_TRUE(ado::OpenQuery(c, sql, {"90210"})->EndOfFile());
    auto rs = ado::OpenQuery(c, sql, {Scramble("90210")});
    ASSERT_FALSE(rs->EndOfFile());
    EXPECT_NE(rs->Fields(Variant(0))->Value(), Variant("BEVERLY HILLS"));
    EXPECT_EQ(Scramble(runtime::CStr(rs->Fields(Variant(0))->Value())), "BEVERLY HILLS");
    EXPECT_EQ(Scramble(runtime::CStr(rs->Fields(Variant(1))->Value())), "34.0901");
    EXPECT_TRUE(rs->Fields(Variant(2))->Value().IsNull());
    rs = ado::OpenQuery(c, sql, {Scramble("02138")});
    EXPECT_EQ(rs->Fields(Variant(1))->Value(), Variant(""));
    EXPECT_EQ(rs->Fields(Variant(2))->Value(), Variant("  "));
    rs = ado::OpenQuery(c, "SELECT VersionNumber, FileType FROM Settings");
    EXPECT_EQ(rs->Fields(Variant(0))->Value(), Variant("2025.12"));
    EXPECT_EQ(rs->Fields(Variant(1))->Value(), Variant("Premium"));
}

TEST(BuilderTest, AFailedBuildLeavesTheOldFileWhole) {
    fs::path file = qiptest::Home() / "data" / "db.mdb";
    Table good{"T", {"A"}, {{"1"}}};
    qip::db::WriteDatabase(file, {good}, "pw", Scramble);
    auto size = fs::file_size(file);
    Table bad{"U", {"A"}, {{"1", "2"}}};  // a row wider than its columns
    EXPECT_THROW(qip::db::WriteDatabase(file, {good, bad}, "pw", Scramble), std::runtime_error);
    EXPECT_EQ(fs::file_size(file), size);
    for (const auto& e : fs::directory_iterator(file.parent_path()))
        EXPECT_EQ(e.path().filename(), "db.mdb") << "no temporary file is left behind";
}

TEST(BuilderTest, QipdbBuildsAFolderOfSources) {
    fs::path out = qiptest::Home() / "out";
    std::string cmd = (qiptest::BinaryDir() / "bin" / "qipdb").string() + " build --from '" +
                      (qiptest::SourceDir() / "tests" / "fixtures" / "sources").string() +
                      "' --to '" + out.string() + "' > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (const char* f : {"QIPZipData.mdb", "QIPZipDataCanada.mdb", "QIPTract.mdb"})
        EXPECT_TRUE(fs::is_regular_file(out / f)) << f;
    std::string bad = (qiptest::BinaryDir() / "bin" / "qipdb").string() +
                      " build --from '" + (qiptest::Home() / "nothing").string() + "' --to '" +
                      out.string() + "' 2> /dev/null";
    EXPECT_NE(std::system(bad.c_str()), 0);
}

}  // namespace
