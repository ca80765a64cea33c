// The settings store's facts of the installation and of the database files, over fixture files.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ado/ado.h"
#include "platform/system/system.h"
#include "settings/common.h"
#include "settings/database.h"
#include "settings/store.h"
#include "tests/fixtures/fixture_db.h"
#include "tests/support/raised.h"
#include "tests/support/test_home.h"

namespace {

namespace fs = std::filesystem;
using runtime::Variant;

using qiptest::RaisedNumber;

// One flag per probe of the settings store, in the order Read fills them.
struct Probes {
    bool alias, county, tract, census, census2010, acs, zcta, premium, canada;
};

// Calls each probe once on the same store, so a test sees what the installed files hold at that
// moment.
Probes Read(qip::clsSettings& s) {
    return {s.HasCityAliasName(), s.HasCountyTable(),       s.HasTractData(),
            s.HasCensusTable(),   s.HasCensus2010Table(),   s.HasACSTable(),
            s.HasZCTATable(),     s.HasPremiumDataTables(), s.CanadaFlag()};
}

// Each mismatch names the variant and the probe, because a variant's nine flags are compared in
// one call.
void ExpectProbes(const Probes& got, const Probes& want, const std::string& what) {
    EXPECT_EQ(got.alias, want.alias) << what << ": HasCityAliasName";
    EXPECT_EQ(got.county, want.county) << what << ": HasCountyTable";
    EXPECT_EQ(got.tract, want.tract) << what << ": HasTractData";
    EXPECT_EQ(got.census, want.census) << what << ": HasCensusTable";
    EXPECT_EQ(got.census2010, want.census2010) << what << ": HasCensus2010Table";
    EXPECT_EQ(got.acs, want.acs) << what << ": HasACSTable";
    EXPECT_EQ(got.zcta, want.zcta) << what << ": HasZCTATable";
    EXPECT_EQ(got.premium, want.premium) << what << ": HasPremiumDataTables";
    EXPECT_EQ(got.canada, want.canada) << what << ": CanadaFlag";
}

TEST(DatabaseNamesTest, ConnectionStringAndCanadianReference) {
    // The value is whatever the build supplies by default; the strings below are built around it
    // rather than spelling it out again.
    const std::string pw = qip::DatabasePassword();
    EXPECT_EQ(pw, "3b72d05e4f") << "the build's default";
    EXPECT_EQ(qip::JetConnectionString("/d/QIPZipData.mdb"),
              "Provider=Microsoft.Jet.OLEDB.4.0;Data source=/d/QIPZipData.mdb;Jet OLEDB:Database "
              "Password=" +
                  pw + ";");
    EXPECT_EQ(qip::CanadaTableRef("/d/QIPZipDataCanada.mdb"),
              "[MS Access;Database=/d/QIPZipDataCanada.mdb;pwd=" + pw + "].QIPCanadaData");
    // A path holding a semicolon or a double quote is wrapped in double quotes, with each inner
    // quote doubled.
    EXPECT_EQ(qip::JetConnectionString("/a;b/x\"y.mdb"),
              "Provider=Microsoft.Jet.OLEDB.4.0;Data source=\"/a;b/x\"\"y.mdb\";Jet OLEDB:Database "
              "Password=" +
                  pw + ";");
    // A path holding "]." is quoted inside the bracketed table reference in the same way.
    EXPECT_EQ(qip::CanadaTableRef("/a]. b/c.mdb"),
              "[MS Access;Database=\"/a]. b/c.mdb\";pwd=" + pw + "].QIPCanadaData");
    // Both helpers keep the folder of the main database and replace only the file name.
    EXPECT_EQ(qip::CanadaDatabasePath("/a b/QIPLarkspan/QIPZipData.mdb"),
              "/a b/QIPLarkspan/QIPZipDataCanada.mdb");
    EXPECT_EQ(qip::TractDatabasePath("/QIPLarkspan/QIPZipData.mdb"), "/QIPLarkspan/QIPTract.mdb");
}

TEST(FactsTest, PathsVersionAndName) {
    // A single store is used throughout; paths are worked out again on every call, since the same
    // object reports new values after the environment changes.
    qip::clsSettings s;
    EXPECT_EQ(s.AppVersion(), "11.3.4");
    EXPECT_EQ(s.AppName(), "QIPLarkspan");
    // The application folder is XDG_DATA_HOME plus the application name and a slash, which is the
    // folder the fixture databases are installed into.
    EXPECT_EQ(s.AppPath(), std::string(getenv("XDG_DATA_HOME")) + "/QIPLarkspan/");
    EXPECT_EQ(s.ZipDBPath(), qip::DefaultDatabasePath());
    EXPECT_EQ(s.AppPath(), qiptest::FixtureFolder().string());
    // Without any shell folder the path has no folder in front.
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    EXPECT_EQ(s.AppPath(), "/QIPLarkspan/");
    EXPECT_EQ(s.ZipDBPath(), "/QIPLarkspan/QIPZipData.mdb");
    EXPECT_EQ(s.ZipDBPath(), qip::DefaultDatabasePath());
}

TEST(FactsTest, TempPathOfAnyLength) {
    // The temp path has no length limit and comes from TMPDIR, matching the system helper.
    qip::clsSettings s;
    fs::path longDir = qiptest::Home() / "tmp" / std::string(120, 'x');
    fs::create_directories(longDir);
    setenv("TMPDIR", longDir.c_str(), 1);
    EXPECT_EQ(s.TempPath(), sys::TempFolder());
    EXPECT_GT(s.TempPath().size(), 120u);
    EXPECT_EQ(s.TempPath().rfind(longDir.string(), 0), 0u);
}

// The full variant holds every table, so all nine probes are true.
TEST(FactsTest, SettingsOfTheFullFixture) {
    qiptest::InstallFixtureDatabases("full");
    qip::clsSettings s;
    int32_t before = ado::OpenConnectionCount();
    EXPECT_EQ(s.DataLastUpdate(), "12/1/2025");
    EXPECT_EQ(s.DataVersionNumber(), "2025.12");
    EXPECT_EQ(s.CanadaFileType(), "Canada");
    EXPECT_EQ(s.CanadaDataVersionNumber(), "2025.11");
    EXPECT_EQ(s.CanadaDataLastUpdate(), "11/30/2025");
    ExpectProbes(Read(s), {true, true, true, true, true, true, true, true, true}, "full");
    // Every fact opens its own connection and closes it before returning, so the count of open
    // connections is back where it started.
    EXPECT_EQ(ado::OpenConnectionCount(), before) << "every fact closes its connection";
}

TEST(FactsTest, AnyDataFolderPathWorks) {
    // Each folder holds characters that the connection-string and table-reference quoting must
    // handle: a semicolon, "].", quotes and a leading space.
    for (const char* folder : {"a;b", "a]. b", "it's \"x\"; ]", " lead"}) {
        setenv("XDG_DATA_HOME", (qiptest::Home() / folder).c_str(), 1);
        qiptest::InstallFixtureDatabases("full");
        qip::clsSettings s;
        EXPECT_EQ(s.DataVersionNumber(), "2025.12") << folder;
        EXPECT_EQ(s.CanadaFileType(), "Canada") << folder;
        auto c = runtime::Make<ado::Connection>();
        c->Open(qip::JetConnectionString(s.ZipDBPath()));
        // The Canadian table is reached through a bracketed reference to the other file over the
        // main file's connection, so the quoting must hold on both paths at once.
        auto rs =
            ado::OpenQuery(c, "SELECT ZipCode FROM " +
                                  qip::CanadaTableRef(qip::CanadaDatabasePath(s.ZipDBPath())));
        EXPECT_FALSE(rs->EndOfFile()) << folder;
    }
}

TEST(FactsTest, ProbesOfTheOtherVariants) {
    // The empty-settings variant turns the premium probe off because FileType is not there to
    // read, while an empty Canadian settings table still leaves the Canada flag on. The null-alias
    // variant turns off only the alias probe.
    struct Case {
        std::string variant;
        Probes want;
    } cases[] = {
        {"basic", {true, false, false, false, false, false, false, false, false}},
        {"no-canada", {true, true, true, true, true, true, true, true, false}},
        {"no-tract", {true, true, false, true, true, true, true, true, true}},
        {"empty-settings", {true, true, true, true, true, true, true, false, true}},
        {"canada-empty-settings", {true, true, true, true, true, true, true, true, true}},
        {"null-alias", {false, true, true, true, true, true, true, true, true}},
    };
    // One store serves every variant, so the probes must read the newly installed files each time
    // instead of remembering earlier answers.
    qip::clsSettings s;
    for (const Case& k : cases) {
        qiptest::InstallFixtureDatabases(k.variant);
        ExpectProbes(Read(s), k.want, k.variant);
    }
}

TEST(FactsTest, EmptySettingsTablesReadError) {
    qip::clsSettings s;
    qiptest::InstallFixtureDatabases("empty-settings");
    // An empty Settings table reads as the text "Error" instead of raising.
    EXPECT_EQ(s.DataLastUpdate(), "Error");
    EXPECT_EQ(s.DataVersionNumber(), "Error");
    EXPECT_FALSE(s.HasPremiumDataTables());
    qiptest::InstallFixtureDatabases("canada-empty-settings");
    EXPECT_EQ(s.CanadaFileType(), "Error");
    EXPECT_EQ(s.CanadaDataVersionNumber(), "Error");
    // The Canada flag does not depend on the Canadian settings row.
    EXPECT_TRUE(s.CanadaFlag());
}

TEST(FactsTest, MissingFilesFailTheFactsAndAnswerFalse) {
    qip::clsSettings s;
    // No main file at all: every probe False (the alias probe too), the facts raise.
    ExpectProbes({s.HasCityAliasName(), s.HasCountyTable(), s.HasTractData(), s.HasCensusTable(),
                  s.HasCensus2010Table(), s.HasACSTable(), s.HasZCTATable(), false, s.CanadaFlag()},
                 {false, false, false, false, false, false, false, false, false}, "no files");
    EXPECT_EQ(RaisedNumber([&] { s.DataLastUpdate(); }), ado::jetErrFileNotFound);
    EXPECT_EQ(RaisedNumber([&] { s.DataVersionNumber(); }), ado::jetErrFileNotFound);
    EXPECT_EQ(RaisedNumber([&] { s.HasPremiumDataTables(); }), ado::jetErrFileNotFound);
    // No Canadian file: the Canadian facts raise.
    qiptest::InstallFixtureDatabases("no-canada");
    for (auto fact : {&qip::clsSettings::CanadaFileType, &qip::clsSettings::CanadaDataVersionNumber,
                      &qip::clsSettings::CanadaDataLastUpdate})
        EXPECT_EQ(RaisedNumber([&] { (s.*fact)(); }), ado::jetErrFileNotFound);
    EXPECT_FALSE(s.CanadaFlag());
    // The failed Canadian reads did not create the file.
    EXPECT_FALSE(fs::exists(qiptest::FixtureFolder() / "QIPZipDataCanada.mdb"));
}

TEST(FactsTest, PremiumOnlyForExactlyPremium) {
    qip::clsSettings s;
    // Only the exact text counts: a different case, a suffix, a leading space, another type and an
    // empty string all answer false.
    for (const char* type : {"Premium", "Premium2", "premium", " Premium", "Basic", ""}) {
        auto dbs = qiptest::FixtureDatabases("full");
        // The edit is made before the check that the first database is the main file; that check
        // still runs before anything is installed.
        dbs[0].Find("Settings")->rows.at(0).at(2) = type;
        ASSERT_EQ(dbs[0].fileName, "QIPZipData.mdb");
        qiptest::InstallDatabases(dbs);
        EXPECT_EQ(s.HasPremiumDataTables(), std::string(type) == "Premium") << type;
    }
}

TEST(FactsTest, OddFilesAndValues) {
    qip::clsSettings s;
    auto dbs = qiptest::FixtureDatabases("full");
    // Without the alias sample row the alias probe is False.
    auto* zip = dbs[0].Find("QIPZipCodeData");
    // The alias probe depends on the sample row for this zip code, so removing it is enough to
    // turn the probe off.
    std::erase_if(zip->rows, [](const auto& r) { return r[0] == "90210"; });
    // A Null in the Settings row is the run time's invalid use of Null.
    dbs[0].Find("Settings")->rows.at(0).at(0) = std::nullopt;
    qiptest::InstallDatabases(dbs);
    EXPECT_FALSE(s.HasCityAliasName());
    EXPECT_EQ(RaisedNumber([&] { s.DataVersionNumber(); }), runtime::errInvalidNull);
    EXPECT_EQ(s.DataLastUpdate(), "12/1/2025");
    // A Canadian file with another password cannot be opened: no Canadian data.
    qip::db::Table settings{
        "Settings", {"VersionNumber", "LastUpdate", "FileType"}, {{"1", "1/1/2025", "Canada"}}};
    // The identity function stores the cell text unchanged, and the other password keeps the main
    // file's password from opening it.
    qip::db::WriteDatabase(qiptest::FixtureFolder() / "QIPZipDataCanada.mdb", {settings}, "other",
                           [](const std::string& t) { return t; });
    EXPECT_FALSE(s.CanadaFlag());
    // The flag simply answers false, but the fact itself raises the bad-password error.
    EXPECT_EQ(RaisedNumber([&] { s.CanadaFileType(); }), ado::jetErrBadPassword);
    // A hidden tract file is not found.
    fs::rename(qiptest::FixtureFolder() / "QIPTract.mdb",
               qiptest::FixtureFolder() / ".QIPTract.mdb");
    EXPECT_FALSE(s.HasTractData());
}

TEST(FactsTest, ReplacedFileIsSeenAtTheNextRead) {
    qip::clsSettings s;
    qiptest::InstallFixtureDatabases("full");
    // Replacing the files under the same store changes both the probes and the premium answer at
    // the next read.
    EXPECT_TRUE(s.HasCountyTable());
    qiptest::InstallFixtureDatabases("basic");
    EXPECT_FALSE(s.HasCountyTable());
    EXPECT_FALSE(s.HasPremiumDataTables());
}

TEST(FactsTest, LateBoundFactsAndRequestState) {
    qiptest::InstallFixtureDatabases("full");
    auto s = runtime::Make<qip::clsSettings>();
    std::vector<Variant> none;
    // Member names are looked up without regard to case.
    EXPECT_EQ(s->Invoke("hascountytable", runtime::CallKind::PropertyGet, none), Variant(true));
    EXPECT_EQ(s->Invoke("DataVersionNumber", runtime::CallKind::PropertyGet, none),
              Variant("2025.12"));

    std::vector<Variant> v{Variant("QIPZipCode")};
    s->Invoke("DataFeed", runtime::CallKind::PropertyPut, v);
    s->SetFieldList("City,State,SPACER,");
    s->SetNumberOfFields(3);
    s->SetFirstIndexLocation("$A$1");
    s->SetAllowRepeat(true);
    // Clearing empties the field list and the field count but leaves the data feed, the first
    // index location and the repeat flag as they were set.
    s->Invoke("ClearPreviousFields", runtime::CallKind::Method, none);
    EXPECT_EQ(s->FieldList(), "");
    EXPECT_EQ(s->NumberOfFields(), 0);
    EXPECT_EQ(s->DataFeed(), "QIPZipCode");
    EXPECT_EQ(s->FirstIndexLocation(), "$A$1");
    EXPECT_TRUE(s->AllowRepeat());

    // Interface order: the 19 facts, the request state, four preferences, ClearPreviousFields.
    auto members = s->Members();
    ASSERT_GT(members.size(), 40u);
    EXPECT_EQ(members[0].name, "TempPath");
    EXPECT_EQ(members[18].name, "HasPremiumDataTables");
    EXPECT_EQ(members[19].name, "FirstIndexLocation");
    std::vector<std::string> names;
    for (const auto& m : members)
        if (names.empty() || names.back() != m.name) names.push_back(m.name);
    ASSERT_EQ(names.size(), 83u);
    EXPECT_EQ(names[24], "IndexListOrientation");
    EXPECT_EQ(names[28], "ClearPreviousFields");
    EXPECT_EQ(names[29], "CityMPG");
    EXPECT_EQ(names[82], "RestartNum");
    // An unknown name raises the runtime's no-such-member error instead of returning Empty.
    EXPECT_EQ(
        RaisedNumber([&] { s->Invoke("NoSuchMember", runtime::CallKind::PropertyGet, none); }),
        runtime::errNoSuchMember);
}

}  // namespace
