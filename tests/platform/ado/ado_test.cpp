#include "platform/ado/ado.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "data/builder.h"
#include "runtime/convert.h"
#include "tests/support/test_home.h"

namespace {

using qip::db::Table;
using runtime::Variant;
namespace fs = std::filesystem;

const std::string kPassword = "s3cr3t-pw";

std::string Identity(const std::string& s) {
    return s;
}

std::string Jet(const fs::path& file, const std::string& password = kPassword) {
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data source=" + file.string() +
           ";Jet OLEDB:Database Password=" + password + ";";
}

std::string CanadaRef(const fs::path& file, const std::string& password = kPassword) {
    return "[MS Access;Database=" + file.string() + ";pwd=" + password + "].QIPCanadaData";
}

class AdoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A folder with ";" and "]" in its name: paths never break the texts they travel in.
        dir = qiptest::Home() / "data" / "odd ]name";
        fs::create_directories(dir);
        main = dir / "main.mdb";
        canada = dir / "canada.mdb";
        Table zip{"QIPZipCodeData",
                  {"ZipCode", "City", "Latitude", "Note"},
                  {{"10001", "NEW YORK", "40.7484", std::nullopt},
                   {"10001", "MANHATTAN", "40.7484", "second"},
                   {"63366", "O'FALLON", "38.8106", "a]b"},
                   {"K1A 0B1", "OTTAWA", "45.4215", ""}}};
        Table settings{"Settings", {"VersionNumber", "FileType"}, {{"1.0", "Premium"}}};
        Table empty{"Empty", {"A", "B"}, {}};
        qip::db::WriteDatabase(main, {zip, settings, empty}, kPassword, Identity);
        Table ca{"QIPCanadaData",
                 {"ZipCode", "City", "Latitude", "Note"},
                 {{"K1A 0B1", "OTTAWA", "45.4215", ""}, {"M5V 3L9", "TORONTO", "43.6426", ""}}};
        qip::db::WriteDatabase(canada, {ca, settings}, kPassword, Identity);
    }

    runtime::Ref<ado::Connection> Open(const fs::path& file = {},
                                       const std::string& pw = kPassword) {
        auto c = runtime::Make<ado::Connection>();
        c->Open(Jet(file.empty() ? main : file, pw), "", "", -1);
        return c;
    }

    // Every value of the first column.
    static std::vector<std::string> Column(runtime::Ref<ado::Recordset> rs) {
        std::vector<std::string> out;
        while (!rs->EndOfFile()) {
            Variant v = rs->Fields(Variant(0))->Value();
            out.push_back(v.IsNull() ? "<null>" : runtime::CStr(v));
            rs->MoveNext();
        }
        return out;
    }

    // The error an action raises (number 0 when it raises none).
    template <class F>
    static runtime::Error ErrorOf(F f) {
        try {
            f();
        } catch (const runtime::Error& e) {
            return e;
        }
        return runtime::Error(0, "");
    }

    void ExpectClean(const runtime::Error& e) {
        EXPECT_EQ(e.Description().find(dir.string()), std::string::npos) << e.Description();
        EXPECT_EQ(e.Description().find("odd ]name"), std::string::npos) << e.Description();
        EXPECT_EQ(e.Description().find(kPassword), std::string::npos) << e.Description();
        EXPECT_FALSE(e.Description().empty());
    }

    fs::path dir, main, canada;
};

TEST_F(AdoTest, OpensWithTheJetConnectionStringAndCloses) {
    int before = ado::OpenConnectionCount();
    auto c = Open();
    EXPECT_EQ(c->State(), ado::adStateOpen);
    EXPECT_EQ(ado::OpenConnectionCount(), before + 1);
    c->Close();
    EXPECT_EQ(c->State(), ado::adStateClosed);
    EXPECT_EQ(ado::OpenConnectionCount(), before);
    EXPECT_EQ(ErrorOf([&] { c->Close(); }).Number(), ado::adErrObjectClosed);
}

TEST_F(AdoTest, FailedOpensNameNoPathOrPassword) {
    auto missing = dir / "missing.mdb";
    auto garbage = dir / "garbage.mdb";
    std::ofstream(garbage) << "not a database, just some text that is long enough to be a header";
    auto empty = dir / "empty.mdb";
    std::ofstream{empty};
    // The password table without its row: no password can be right.
    auto unchecked = dir / "unchecked.mdb";
    qip::db::WriteDatabase(unchecked, {Table{"Settings", {"FileType"}, {{"Premium"}}}}, kPassword,
                           Identity);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(unchecked.c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, (std::string("DELETE FROM ") + ado::kPasswordTable).c_str(), nullptr,
                     nullptr, nullptr);
        sqlite3_close(db);
    }
    struct Case {
        std::string connection;
        int32_t number;
        bool unreadable = false;  // a file that is there but is no database
    } cases[] = {
        {Jet(missing), ado::jetErrFileNotFound},
        {Jet(main, "wrong"), ado::jetErrBadPassword},
        {Jet(garbage), ado::jetErrFileNotFound, true},
        {Jet(dir), ado::jetErrFileNotFound},
        {Jet(main, ""), ado::jetErrBadPassword},
        {Jet(empty), ado::jetErrFileNotFound, true},
        {Jet(unchecked), ado::jetErrBadPassword},
        {"Provider=Other.Provider;Data source=" + main.string() + ";", ado::adErrProviderNotFound},
    };
    for (const Case& k : cases) {
        auto c = runtime::Make<ado::Connection>();
        runtime::Error e = ErrorOf([&] { c->Open(k.connection, "", "", -1); });
        EXPECT_EQ(e.Number(), k.number) << k.connection;
        EXPECT_EQ(ado::FileUnreadable(e), k.unreadable) << k.connection;
        ExpectClean(e);
        EXPECT_EQ(c->State(), ado::adStateClosed);
    }
    EXPECT_FALSE(fs::exists(missing)) << "a read-only open must not create the file";
    EXPECT_EQ(ErrorOf([&] { Open(empty); }).Description(), "Unrecognized database format.");
    // A name that holds something other than a file says what it holds; nothing waits on a pipe.
    auto pipe = dir / "pipe.mdb";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const struct {
        fs::path file;
        std::string description;
    } named[] = {
        {missing, "Could not find file."},
        {dir, "The database is a folder, not a file."},
        {pipe, "The database is a pipe, not a file."},
        {"/dev/null", "The database is a device, not a file."},
    };
    for (const auto& k : named) {
        EXPECT_EQ(ErrorOf([&] { Open(k.file); }).Description(), k.description) << k.file;
        auto c = Open();
        runtime::Error e =
            ErrorOf([&] { ado::OpenQuery(c, "SELECT ZipCode FROM " + CanadaRef(k.file)); });
        EXPECT_EQ(e.Number(), ado::jetErrFileNotFound) << k.file;
        EXPECT_EQ(e.Description(), k.description) << k.file;
    }
    // So as the Canadian half.
    auto c = Open();
    for (const fs::path& file : {empty, unchecked})
        EXPECT_NE(
            ErrorOf([&] { ado::OpenQuery(c, "SELECT ZipCode FROM " + CanadaRef(file)); }).Number(),
            0)
            << file;
}

TEST_F(AdoTest, AFileLockedByAnotherProcessIsInUseAtOnce) {
    auto open = Open();
    sqlite3* writer = nullptr;  // another process's lock looks the same to SQLite
    ASSERT_EQ(sqlite3_open(canada.c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::vector<runtime::Error> errors = {
        ErrorOf([&] { Open(canada); }),
        ErrorOf([&] { ado::OpenQuery(open, "SELECT ZipCode FROM " + CanadaRef(canada)); })};
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    for (const runtime::Error& e : errors) {
        EXPECT_EQ(e.Number(), ado::jetErrFileInUse);
        EXPECT_EQ(e.Description(), "Could not use the database file; file already in use.");
        EXPECT_TRUE(ado::FileUnreadable(e));
    }
    EXPECT_EQ(Column(ado::OpenQuery(open, "SELECT ZipCode FROM " + CanadaRef(canada))).size(), 2u);
}

// Leaves beside `file` the journal of a change that a writer stopped in the middle of: the file
// and the journal as they stand while a writer's change is open, copied, so that no writer holds
// the copy.
void LeaveJournal(const fs::path& file) {
    const fs::path writing = file.string() + ".writing";
    fs::copy_file(file, writing, fs::copy_options::overwrite_existing);
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(writing.c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "PRAGMA synchronous=OFF; BEGIN; DELETE FROM Settings", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    fs::copy_file(writing.string() + "-journal", file.string() + "-journal",
                  fs::copy_options::overwrite_existing);
    sqlite3_close_v2(writer);
    fs::remove(writing);
}

// A journal left by a writer that stopped makes its file unreadable to a reader, which may not
// undo the change: the error names the file and the journal, never their folder, and what to do,
// for the main file and a file a query attaches. The builder's replace of a file removes the
// journal of the file replaced, which would stand for the new file's.
TEST_F(AdoTest, AJournalLeftByAWriterThatStoppedIsNamedAndGoesWithTheFileReplaced) {
    auto c = Open();
    LeaveJournal(main);
    LeaveJournal(canada);
    const std::vector<runtime::Error> errors = {
        ErrorOf([&] { Open(); }),
        ErrorOf([&] { ado::OpenQuery(c, "SELECT ZipCode FROM " + CanadaRef(canada)); })};
    for (size_t k = 0; k < errors.size(); ++k) {
        const runtime::Error& e = errors[k];
        const std::string name = k == 0 ? "main.mdb" : "canada.mdb";
        EXPECT_EQ(e.Description(), "Could not read the database " + name + ": its journal " + name +
                                       "-journal holds a change that a program stopped in the "
                                       "middle of. Build the database again, or open it once with "
                                       "a program that may write it (such as sqlite3), which "
                                       "undoes the change.");
        EXPECT_EQ(e.Number(), ado::jetErrFileNotFound);
        EXPECT_TRUE(ado::FileUnreadable(e)) << name;
        ExpectClean(e);
    }
    Table settings{"Settings", {"VersionNumber", "FileType"}, {{"2.0", "Premium"}}};
    qip::db::WriteDatabase(main, {settings}, kPassword, Identity);
    EXPECT_FALSE(fs::exists(main.string() + "-journal"));
    EXPECT_EQ(Column(ado::OpenQuery(Open(), "SELECT VersionNumber FROM Settings")),
              std::vector<std::string>{"2.0"});
}

// What another process meets that asks to write a file: SQLITE_BUSY while a connection holds it.
int Exclusive(const fs::path& file) {
    sqlite3* writer = nullptr;
    sqlite3_open(file.c_str(), &writer);
    int rc = sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    sqlite3_close_v2(writer);  // ends the transaction it may have begun
    return rc;
}

// A closed connection leaves its engine handle to the next Open of the same file: without a
// lock while it waits, checked again for another password, and never for a file replaced since.
TEST_F(AdoTest, TheNextOpenOfAFileTakesTheHandleAClosedConnectionLeft) {
    const std::string all = "SELECT ZipCode FROM QIPZipCodeData";
    Open()->Close();
    const int64_t opens = ado::EngineOpens();
    EXPECT_EQ(Exclusive(main), SQLITE_OK);
    auto c = Open();
    EXPECT_EQ(ado::EngineOpens(), opens);
    EXPECT_EQ(Column(ado::OpenQuery(c, all)).size(), 4u);
    c->Close();
    EXPECT_EQ(ErrorOf([&] { Open(main, "wrong"); }).Number(), ado::jetErrBadPassword);
    EXPECT_EQ(ErrorOf([&] { Open(main, ""); }).Number(), ado::jetErrBadPassword);
    Open()->Close();

    // Locked by another process while the handle waits: in use, as for a file opened anew.
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(main.c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(ErrorOf([&] { Open(); }).Number(), ado::jetErrFileInUse);
    sqlite3_close_v2(writer);

    Open()->Close();
    qip::db::WriteDatabase(
        main, {Table{"QIPZipCodeData", {"ZipCode", "City"}, {{"90210", "BEVERLY HILLS"}}}}, "other",
        Identity);
    EXPECT_EQ(ErrorOf([&] { Open(); }).Number(), ado::jetErrBadPassword);
    EXPECT_EQ(Column(ado::OpenQuery(Open(main, "other"), all)), std::vector<std::string>{"90210"});
}

// Made before anything the library keeps for the process, so destroyed after all of it.
runtime::Ref<ado::Connection> g_lastingConnection;

// A connection open until the process ends leaves its handle as any other does, however late.
TEST_F(AdoTest, AConnectionClosedAsTheProcessEndsLeavesItsHandleSafely) {
    EXPECT_EXIT(
        {
            Open()->Close();
            Open(canada)->Close();
            g_lastingConnection = Open();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(AdoTest, AConnectionHoldsItsFilesAndTheNextOneSeesAReplacedFile) {
    auto held = Open();
    EXPECT_EQ(Column(ado::OpenQuery(held, "SELECT ZipCode FROM " + CanadaRef(canada))).size(), 2u);
    // Between statements the connection keeps its read lock on both files, so no other process
    // can write them in place; closing lets them go.
    EXPECT_EQ(Exclusive(main), SQLITE_BUSY);
    EXPECT_EQ(Exclusive(canada), SQLITE_BUSY);

    // Both files replaced by renaming new ones into place, as the builder does.
    qip::db::WriteDatabase(
        main, {Table{"QIPZipCodeData", {"ZipCode", "City"}, {{"90210", "BEVERLY HILLS"}}}},
        kPassword, Identity);
    qip::db::WriteDatabase(
        canada, {Table{"QIPCanadaData", {"ZipCode", "City"}, {{"V6B 1A1", "VANCOUVER"}}}},
        kPassword, Identity);
    auto next = Open();
    EXPECT_EQ(Column(ado::OpenQuery(next, "SELECT City FROM QIPZipCodeData")),
              std::vector<std::string>{"BEVERLY HILLS"});
    // The open connection reads on in the main file it opened and attaches the new Canadian one.
    EXPECT_EQ(Column(ado::OpenQuery(held, "SELECT ZipCode FROM QIPZipCodeData")).size(), 4u);
    EXPECT_EQ(Column(ado::OpenQuery(held, "SELECT City FROM " + CanadaRef(canada))),
              std::vector<std::string>{"VANCOUVER"});
    held->Close();
    next->Close();
    EXPECT_EQ(Exclusive(main), SQLITE_OK);
    EXPECT_EQ(Exclusive(canada), SQLITE_OK);
}

TEST_F(AdoTest, TextComparesWithoutRegardToCase) {
    auto c = Open();
    auto rs = ado::OpenQuery(c, "SELECT City FROM QIPZipCodeData WHERE ZipCode = 'k1a 0b1'");
    EXPECT_EQ(Column(rs), std::vector<std::string>{"OTTAWA"});
    rs = ado::OpenQuery(c, "SELECT DISTINCT ZipCode FROM QIPZipCodeData WHERE City = 'manhattan'");
    EXPECT_EQ(Column(rs), std::vector<std::string>{"10001"});

    // Every letter folds, not only ASCII ones: in keyed (indexed) lookups and in DISTINCT.
    Table names{"T", {"Name"}, {{"CAÑON CITY"}, {"ÉCOLE"}, {"ΑΘΗΝΑ"}, {"Straße"}, {"Cañon City"}}};
    qip::db::WriteDatabase(dir / "u.mdb", {names}, kPassword, Identity);
    auto u = Open(dir / "u.mdb");
    struct Case {
        const char* key;
        std::vector<std::string> want;
    } cases[] = {{"cañon city", {"CAÑON CITY", "Cañon City"}},
                 {"école", {"ÉCOLE"}},
                 {"αθηνα", {"ΑΘΗΝΑ"}},
                 {"STRASSE", {}},  // one character for two: not the same text
                 {"CANON CITY", {}}};
    for (const Case& k : cases)
        EXPECT_EQ(
            Column(ado::OpenQuery(u, "SELECT Name FROM T WHERE Name = ? Order By Name", {k.key})),
            k.want)
            << k.key;
    EXPECT_EQ(
        Column(ado::OpenQuery(u, "SELECT DISTINCT Name FROM T WHERE Name > 'c' AND Name < 'd'"))
            .size(),
        1u);
}

TEST_F(AdoTest, UnionAcrossTheAttachedCanadianFileRemovesDuplicates) {
    auto c = Open();
    std::string sql =
        "SELECT ZipCode, City FROM QIPZipCodeData WHERE ZipCode = ? Union Select "
        "ZipCode, City From " +
        CanadaRef(canada) + " WHERE ZipCode = ?";
    EXPECT_EQ(Column(ado::OpenQuery(c, sql, {"K1A 0B1", "K1A 0B1"})),
              std::vector<std::string>{"K1A 0B1"});
    EXPECT_EQ(Column(ado::OpenQuery(c, sql, {"10001", "M5V 3L9"})),
              (std::vector<std::string>{"10001", "10001", "M5V 3L9"}));
    std::string all =
        "SELECT Distinct ZipCode FROM QIPZipCodeData Union Select Distinct ZipCode "
        "From " +
        CanadaRef(canada) + " Order by ZipCode Asc";
    EXPECT_EQ(Column(ado::OpenQuery(c, all)),
              (std::vector<std::string>{"10001", "63366", "K1A 0B1", "M5V 3L9"}));
}

TEST_F(AdoTest, CanadianReferenceFailsForAWrongPasswordOrAMissingFile) {
    auto c = Open();
    auto query = [&](const std::string& ref) {
        return ErrorOf([&] { ado::OpenQuery(c, "SELECT ZipCode FROM " + ref); });
    };
    runtime::Error e = query(CanadaRef(canada, "wrong"));
    EXPECT_EQ(e.Number(), ado::jetErrBadPassword);
    ExpectClean(e);
    EXPECT_EQ(query(CanadaRef(canada)).Number(), 0);
    // Removed while attached: the next query that names it fails.
    fs::rename(canada, dir / "away.mdb");
    e = query(CanadaRef(canada));
    EXPECT_EQ(e.Number(), ado::jetErrFileNotFound);
    ExpectClean(e);
    EXPECT_FALSE(fs::exists(canada));
    fs::rename(dir / "away.mdb", canada);
    EXPECT_EQ(query(CanadaRef(canada)).Number(), 0);
}

TEST_F(AdoTest, BoundValuesHoldQuotesAndBracketsAsPlainText) {
    auto c = Open();
    auto cmd = runtime::Make<ado::Command>();
    cmd->SetActiveConnection(c);
    cmd->SetCommandText("SELECT ZipCode FROM QIPZipCodeData WHERE City = ? OR Note = ?");
    cmd->Parameters()->Append(
        cmd->CreateParameter("City", ado::adVarWChar, ado::adParamInput, 50, "O'FALLON"));
    cmd->Parameters()->Append(
        cmd->CreateParameter("Note", ado::adVarWChar, ado::adParamInput, 50, "x"));
    EXPECT_EQ(Column(cmd->Execute()), std::vector<std::string>{"63366"});
    EXPECT_EQ(Column(cmd->Execute({"' OR 1=1 --", "a]b"})), std::vector<std::string>{"63366"});
    EXPECT_EQ(Column(cmd->Execute({"x' OR 'a'='a", "]"})), std::vector<std::string>{});
    // Too few values is the provider's missing-parameter error.
    EXPECT_EQ(ErrorOf([&] { cmd->Execute({"x"}); }).Number(), ado::jetErrMissingParameter);
}

TEST_F(AdoTest, StaticCursorCountsAndMovesForwardOnlyDoesNot) {
    auto c = Open();
    const std::string sql = "SELECT City FROM QIPZipCodeData ORDER BY City";
    auto rs = runtime::Make<ado::Recordset>();
    rs->Open(sql, c, ado::adOpenStatic, ado::adLockReadOnly);
    EXPECT_EQ(rs->RecordCount(), 4);
    EXPECT_FALSE(rs->BOF());
    rs->MoveLast();
    EXPECT_EQ(rs->Fields(Variant("city"))->Value(), Variant("OTTAWA"));
    rs->MoveFirst();
    EXPECT_EQ(rs->Fields(Variant(0))->Value(), Variant("MANHATTAN"));
    rs->Close();

    auto fwd = runtime::Make<ado::Recordset>();
    fwd->Open(sql, c, ado::adOpenForwardOnly, ado::adLockReadOnly);
    EXPECT_EQ(fwd->RecordCount(), -1);
    fwd->MoveNext();
    EXPECT_EQ(ErrorOf([&] { fwd->MoveFirst(); }).Number(), ado::jetErrFetchBackward);
    fwd->MoveLast();
    EXPECT_EQ(fwd->Fields(Variant(0))->Value(), Variant("OTTAWA"));
    fwd->MoveNext();
    EXPECT_TRUE(fwd->EndOfFile());
    EXPECT_EQ(ErrorOf([&] { fwd->MoveNext(); }).Number(), ado::adErrNoCurrentRecord);
    EXPECT_EQ(ErrorOf([&] { fwd->Fields(Variant(0))->Value(); }).Number(),
              ado::adErrNoCurrentRecord);
}

TEST_F(AdoTest, EmptyResultIsAtBothEndsAndCannotMove) {
    auto c = Open();
    for (int32_t cursor : {ado::adOpenForwardOnly, ado::adOpenStatic}) {
        auto rs = runtime::Make<ado::Recordset>();
        rs->Open("SELECT * FROM Empty", c, cursor, ado::adLockReadOnly);
        EXPECT_TRUE(rs->EndOfFile());
        EXPECT_TRUE(rs->BOF());
        EXPECT_EQ(rs->RecordCount(), cursor == ado::adOpenStatic ? 0 : -1);
        EXPECT_EQ(ErrorOf([&] { rs->MoveLast(); }).Number(), ado::adErrNoCurrentRecord);
        EXPECT_EQ(ErrorOf([&] { rs->MoveFirst(); }).Number(), ado::adErrNoCurrentRecord);
        // The columns are described even without a row.
        ASSERT_EQ(rs->Fields()->Count(), 2);
        EXPECT_EQ(rs->Fields()->Item(Variant(1))->Name(), "B");
    }
}

TEST_F(AdoTest, FieldsByPositionAndNameAndNullValues) {
    auto c = Open();
    auto rs = ado::OpenQuery(c, "SELECT TOP 1 * FROM QIPZipCodeData WHERE ZipCode = '10001'");
    auto f = rs->Fields();
    ASSERT_EQ(f->Count(), 4);
    EXPECT_EQ(f->Item(Variant(3))->Name(), "Note");
    EXPECT_TRUE(f->Item(Variant("NOTE"))->Value().IsNull());
    EXPECT_EQ(f->Item(Variant("Latitude"))->Value(), Variant("40.7484"));
    rs->MoveNext();
    EXPECT_TRUE(rs->EndOfFile()) << "TOP 1 gives one row";
    EXPECT_EQ(ErrorOf([&] { f->Item(Variant("Nope")); }).Number(), ado::adErrItemNotFound);
    EXPECT_EQ(ErrorOf([&] { f->Item(Variant(4)); }).Number(), ado::adErrItemNotFound);
    EXPECT_EQ(ErrorOf([&] { f->Item(Variant(3.5)); }).Number(), ado::adErrItemNotFound);
    EXPECT_EQ(ErrorOf([&] { f->Item(Variant(-1)); }).Number(), ado::adErrItemNotFound);
}

TEST_F(AdoTest, RefusedQueries) {
    auto c = Open();
    struct Case {
        std::string sql;
        int32_t number;
    } cases[] = {
        {"SELECT City FROM NoSuchTable", ado::jetErrNoSuchTable},
        {"SELECT [NoSuchColumn] FROM QIPZipCodeData", ado::jetErrMissingParameter},
        {"SELECT \"NoSuchColumn\" FROM QIPZipCodeData", ado::jetErrMissingParameter},
        {"", ado::jetErrSyntax},
        {"SELECT FROM WHERE", ado::jetErrSyntax},
        {"DELETE FROM QIPZipCodeData", ado::jetErrSyntax},
        {"SELECT 1; DELETE FROM QIPZipCodeData", ado::jetErrSyntax},
        {"ATTACH DATABASE 'x' AS y", ado::jetErrSyntax},
        {"SELECT ZipCode FROM " + CanadaRef(dir / "nothere.mdb"), ado::jetErrFileNotFound},
    };
    for (const Case& k : cases) {
        runtime::Error e = ErrorOf([&] { ado::OpenQuery(c, k.sql); });
        EXPECT_EQ(e.Number(), k.number) << k.sql;
        EXPECT_FALSE(ado::FileUnreadable(e)) << k.sql;  // a refused query, a missing file
        ExpectClean(e);
    }
    EXPECT_EQ(Column(ado::OpenQuery(c, "SELECT COUNT(*) FROM QIPZipCodeData")),
              std::vector<std::string>{"4"});
}

TEST_F(AdoTest, StatementsAreReusedAndClosingTheConnectionClosesItsRecordsets) {
    auto c = Open();
    const std::string sql = "SELECT City FROM QIPZipCodeData WHERE ZipCode = ?";
    for (int i = 0; i < 3; ++i) Column(ado::OpenQuery(c, sql, {"10001"}));
    EXPECT_EQ(ado::PreparedStatementCount(c), 1);
    auto open1 = ado::OpenQuery(c, sql, {"10001"});
    auto open2 = ado::OpenQuery(c, sql, {"63366"});  // both open at once
    EXPECT_EQ(ado::PreparedStatementCount(c), 2);
    EXPECT_EQ(open2->Fields(Variant(0))->Value(), Variant("O'FALLON"));
    EXPECT_EQ(open1->Fields(Variant(0))->Value(), Variant("NEW YORK"));
    c->Close();
    EXPECT_EQ(open1->State(), ado::adStateClosed);
    EXPECT_EQ(ErrorOf([&] { open1->MoveNext(); }).Number(), ado::adErrObjectClosed);
    EXPECT_EQ(ErrorOf([&] { ado::OpenQuery(c, sql, {"1"}); }).Number(),
              ado::adErrInvalidConnection);
}

TEST_F(AdoTest, LateBoundMembers) {
    auto c = runtime::Make<ado::Connection>();
    std::vector<Variant> args{Variant(Jet(main)), Variant(""), Variant(""), Variant(-1)};
    c->Invoke("open", runtime::CallKind::Method, args);
    auto rs = runtime::Make<ado::Recordset>();
    std::vector<Variant> open{Variant("SELECT City FROM QIPZipCodeData WHERE ZipCode = '63366'"),
                              Variant(c), Variant(0), Variant(1), Variant(-1)};
    rs->Invoke("Open", runtime::CallKind::Method, open);
    std::vector<Variant> none;
    EXPECT_EQ(rs->Invoke("EOF", runtime::CallKind::PropertyGet, none), Variant(false));
    std::vector<Variant> idx{Variant(0)};
    Variant field = rs->Invoke("Fields", runtime::CallKind::PropertyGet, idx);
    EXPECT_EQ(field.Obj()->Invoke("Value", runtime::CallKind::PropertyGet, none),
              Variant("O'FALLON"));
    EXPECT_EQ(field.Obj()->Invoke("Name", runtime::CallKind::PropertyGet, none), Variant("City"));
}

}  // namespace

namespace {

TEST_F(AdoTest, AttachesWhileAnotherRecordsetIsOpen) {
    auto c = Open();
    auto outer = ado::OpenQuery(c, "SELECT ZipCode FROM QIPZipCodeData");
    ASSERT_FALSE(outer->EndOfFile());
    auto inner =
        ado::OpenQuery(c, "SELECT ZipCode FROM " + CanadaRef(canada) + " ORDER BY ZipCode");
    EXPECT_EQ(Column(inner), (std::vector<std::string>{"K1A 0B1", "M5V 3L9"}));
    EXPECT_EQ(Column(outer).size(), 4u);
}

}  // namespace

namespace {

// A scan hands each row's kinds and texts as a recordset reads them, gives its statement back to
// the pool, and never gives it to a later open of its connection.
TEST_F(AdoTest, ScanCursorReadsRowsAsARecordsetAndReturnsItsStatement) {
    auto c = Open();
    const std::string sql = "SELECT ZipCode, Note, 1.5 FROM QIPZipCodeData";
    std::vector<std::string> scanned;
    {
        ado::ScanCursor cursor(c, sql);
        EXPECT_EQ(cursor.Count(), 3);
        std::vector<ado::ScanValue> row(4);  // one past the last column
        while (cursor.Next(row)) {
            ASSERT_EQ(row[0].kind, ado::ScanRow::kText);
            EXPECT_EQ(row[2].kind, ado::ScanRow::kOther);
            EXPECT_EQ(row[3].kind, ado::ScanRow::kOther);
            scanned.push_back(
                std::string(row[0].text) + "|" +
                (row[1].kind == ado::ScanRow::kNull ? "<null>" : std::string(row[1].text)));
        }
        EXPECT_FALSE(cursor.Next(row));
    }
    std::vector<std::string> read;
    for (auto rs = ado::OpenQuery(c, sql); !rs->EndOfFile(); rs->MoveNext()) {
        Variant note = rs->Fields(Variant(1))->Value();
        read.push_back(runtime::CStr(rs->Fields(Variant(0))->Value()) + "|" +
                       (note.IsNull() ? "<null>" : runtime::CStr(note)));
    }
    EXPECT_EQ(scanned, read);
    EXPECT_EQ(scanned.size(), 4u);
    EXPECT_EQ(ado::PreparedStatementCount(c), 1);

    // A cursor that outlives its open: its statement (of the file closed) joins no later pool,
    // where a scan of the file replaced meanwhile would take it.
    std::vector<ado::ScanValue> row(1);
    {
        ado::ScanCursor cursor(c, sql);
        ASSERT_TRUE(cursor.Next(row));
        c->Close();
        Table zip{"QIPZipCodeData", {"ZipCode", "Note"}, {{"20500", "new"}}};
        qip::db::WriteDatabase(dir / "next.mdb", {zip}, kPassword, Identity);
        fs::rename(dir / "next.mdb", main);
        c->Open(Jet(main), "", "", -1);
        ado::ScanCursor later(c, sql);
        ASSERT_TRUE(later.Next(row));
        EXPECT_EQ(row[0].text, "20500");
    }
    ado::ScanCursor again(c, sql);
    ASSERT_TRUE(again.Next(row));
    EXPECT_EQ(row[0].text, "20500");

    EXPECT_EQ(
        ErrorOf([&] { ado::ScanCursor bad(c, "SELECT NoSuch FROM QIPZipCodeData"); }).Number(),
        ado::jetErrMissingParameter);
    auto closed = runtime::Make<ado::Connection>();
    EXPECT_EQ(ErrorOf([&] { ado::ScanCursor bad(closed, sql); }).Number(),
              ado::adErrInvalidConnection);
}

// A scan keeps the engine's page cache small while it reads, and its connection's cache as it
// was afterwards: a table of some megabytes read once would otherwise fill the cache with
// pages nobody reads again.
TEST_F(AdoTest, AScanKeepsThePageCacheSmallAndLeavesItsSizeAsItWas) {
    Table big{"Big", {"Id", "Text"}, {}};
    for (int i = 0; i < 20000; ++i)
        big.rows.push_back({std::to_string(i), std::string(100, static_cast<char>('a' + i % 26))});
    const fs::path file = dir / "big.mdb";
    qip::db::WriteDatabase(file, {big}, kPassword, Identity);
    auto c = Open(file);
    int64_t most = 0;
    size_t rows = 0;
    {
        ado::ScanCursor cursor(c, "SELECT Id, Text FROM Big");
        std::vector<ado::ScanValue> row(2);
        while (cursor.Next(row)) {
            ++rows;
            most = std::max(most, ado::PageCacheBytes(c));
        }
    }
    EXPECT_EQ(rows, 20000u);
    EXPECT_LT(most, 256 << 10);
    // A query over the same pages afterwards keeps them as before.
    auto rs = ado::OpenQuery(c, "SELECT count(Text) FROM Big WHERE Text <> ''");
    EXPECT_EQ(runtime::CStr(rs->Fields(Variant(0))->Value()), "20000");
    EXPECT_GT(ado::PageCacheBytes(c), 1 << 20);
}

// Every value of every row a scan hands, as "kind:text" (kind n, t or o).
std::vector<std::string> Rows(const std::function<bool(std::span<ado::ScanValue>)>& next,
                              size_t width) {
    std::vector<std::string> rows;
    std::vector<ado::ScanValue> values(width);
    while (next(values)) {
        std::string row;
        for (const ado::ScanValue& v : values)
            row += (v.kind == ado::ScanRow::kNull   ? "n:"
                    : v.kind == ado::ScanRow::kText ? "t:" + std::string(v.text)
                                                    : std::string("o:")) +
                   "|";
        rows.push_back(row);
    }
    return rows;
}

// A file made with the engine itself: its statements run in turn.
fs::path EngineFile(const fs::path& file, const std::vector<std::string>& statements) {
    fs::remove(file);
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    for (const std::string& sql : statements)
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(db);
    return file;
}

// A whole table read from its file's pages hands the rows and values the engine's scan in the
// order of row numbers hands: trees of several levels, texts that run over into overflow pages,
// Nulls, numbers and blobs, rows shorter than a column added later, gaps of deleted rows; and
// tables whose rows are not read so are read by the engine.
TEST_F(AdoTest, ATableReadFromItsPagesHandsWhatTheEngineHands) {
    for (int pageSize : {512, 4096}) {
        std::vector<std::string> make = {
            "PRAGMA page_size=" + std::to_string(pageSize),
            "CREATE TABLE T (A TEXT, B, C TEXT COLLATE NOCASE)",
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
            "INSERT INTO T SELECT 'a' || i, CASE i % 5 WHEN 0 THEN i WHEN 1 THEN i * 0.5 WHEN 2 "
            "THEN x'00ff' WHEN 3 THEN NULL ELSE 'b' || i END, CASE WHEN i % 7 = 0 THEN NULL "
            "ELSE substr(hex(randomblob(2500)), 1, (i * 37) % 9000) END FROM n",
            "DELETE FROM T WHERE rowid % 11 = 0",
            "ALTER TABLE T ADD COLUMN D TEXT",
            "UPDATE T SET D = 'd' WHERE rowid % 3 = 0",
            "CREATE TABLE W (K TEXT PRIMARY KEY, V TEXT) WITHOUT ROWID",
            "INSERT INTO W VALUES ('k2', 'v2'), ('k1', 'v1')",
            "CREATE TABLE P (Id INTEGER PRIMARY KEY, V TEXT, E TEXT DEFAULT 'e')",
            "INSERT INTO P (Id, V) VALUES (5, 'five'), (2, 'two')",
        };
        const fs::path file = EngineFile(dir / "pages.db", make);
        auto c = Open(file);
        struct Case {
            std::string table;
            std::vector<std::string> columns;
            bool direct;
        } cases[] = {
            {"T", {"C", "a", "D", "B", "A"}, true},
            {"t", {"D"}, true},
            {"W", {"K", "V"}, false},   // without row numbers
            {"P", {"V"}, true},         // beside the row number
            {"P", {"Id", "V"}, false},  // the row number itself
            {"P", {"V", "E"}, false},   // a default
        };
        for (const Case& k : cases) {
            ado::TableScan scan(c, k.table, k.columns);
            EXPECT_EQ(scan.Direct(), k.direct) << k.table << " " << pageSize;
            std::string sql = "SELECT ";
            for (size_t i = 0; i < k.columns.size(); ++i)
                sql += (i ? ", [" : "[") + k.columns[i] + "]";
            ado::ScanCursor cursor(
                c, sql + " FROM " + k.table + (k.table == "W" ? "" : " ORDER BY rowid"));
            const size_t width = k.columns.size() + 1;  // one past the last: kOther
            const auto read = Rows([&](auto v) { return scan.Next(v); }, width);
            EXPECT_TRUE(read == Rows([&](auto v) { return cursor.Next(v); }, width))
                << k.table << " " << pageSize << ": " << read.size() << " rows";
            EXPECT_FALSE(scan.Next(std::span<ado::ScanValue>()));
            if (k.table == "T") {
                EXPECT_EQ(read.size(), 2728u);
            }
        }
        // A missing column fails as the engine's query does.
        EXPECT_EQ(ErrorOf([&] { ado::TableScan bad(c, "T", {"NoSuch"}); }).Number(),
                  ado::jetErrMissingParameter);
    }
}

// A file whose pages do not hold together fails as a corrupt file does, without reading past a
// page or going round in a loop; so does damage a scan of the engine passes by (row numbers out
// of order, a record its values do not fill), which its integrity check finds.
TEST_F(AdoTest, ATableOfPagesThatDoNotHoldTogetherFails) {
    const fs::path good =
        EngineFile(dir / "good.db",
                   {"PRAGMA page_size=512", "CREATE TABLE T (A TEXT)",
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                    "INSERT INTO T SELECT 'row ' || i FROM n"});
    uint32_t root = 0;
    {
        auto c = Open(good);
        root = static_cast<uint32_t>(std::stoul(
            runtime::CStr(ado::OpenQuery(c, "SELECT rootpage FROM sqlite_master WHERE name = 'T'")
                              ->Fields(Variant(0))
                              ->Value())));
    }
    std::string bytes;
    {
        std::ifstream in(good, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const size_t rootAt = (root - 1) * 512;
    ASSERT_EQ(static_cast<unsigned char>(bytes[rootAt]), 0x05u);  // an interior page
    auto be32 = [&](size_t at) {
        return uint32_t(static_cast<unsigned char>(bytes[at])) << 24 |
               uint32_t(static_cast<unsigned char>(bytes[at + 1])) << 16 |
               uint32_t(static_cast<unsigned char>(bytes[at + 2])) << 8 |
               uint32_t(static_cast<unsigned char>(bytes[at + 3]));
    };
    const size_t firstCell = static_cast<unsigned char>(bytes[rootAt + 12]) << 8 |
                             static_cast<unsigned char>(bytes[rootAt + 13]);
    const size_t leafAt = (be32(rootAt + firstCell) - 1) * 512;
    const size_t leafCell = static_cast<unsigned char>(bytes[leafAt + 8]) << 8 |
                            static_cast<unsigned char>(bytes[leafAt + 9]);
    const size_t secondCell = static_cast<unsigned char>(bytes[leafAt + 10]) << 8 |
                              static_cast<unsigned char>(bytes[leafAt + 11]);
    auto put32 = [](std::string& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    std::vector<std::pair<std::string, std::function<void(std::string&)>>> faults = {
        {"a page of no table", [&](std::string& b) { b[rootAt] = 0x0a; }},
        {"a page that is its own child", [&](std::string& b) { put32(b, rootAt + 8, root); }},
        {"a child past the end", [&](std::string& b) { put32(b, rootAt + 8, 100000); }},
        {"a cell past its page", [&](std::string& b) { b[leafAt + 8] = char(0xff); }},
        {"more cells than the page holds", [&](std::string& b) { b[leafAt + 3] = char(0x7f); }},
        {"a payload longer than the file",
         [&](std::string& b) { b.replace(leafAt + leafCell, 4, "\xff\xff\xff\x7f"); }},
        {"a record header longer than its record",
         [&](std::string& b) { b[leafAt + leafCell + 2] = 0x7f; }},
        // A row's cell: its length, row number, header length and first value's type, a byte each.
        {"a row number no greater than the one before",
         [&](std::string& b) { b[leafAt + secondCell + 1] = 0x01; }},
        {"a row past its parent's key", [&](std::string& b) { b[rootAt + firstCell + 4] = 0x01; }},
        {"a record its values do not fill",
         [&](std::string& b) {
             b[leafAt + leafCell + 3] = static_cast<char>(b[leafAt + leafCell + 3] - 2);
         }},
        {"a leaf's cells overwritten with zeros",
         [&](std::string& b) {
             std::fill(b.begin() + static_cast<std::ptrdiff_t>(leafAt + leafCell),
                       b.begin() + static_cast<std::ptrdiff_t>(leafAt + 512), '\0');
         }},
    };
    for (auto& [what, fault] : faults) {
        std::string broken = bytes;
        fault(broken);
        const fs::path file = dir / "broken.db";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << broken;
        auto c = Open(file);
        ado::TableScan scan(c, "T", {"A"});
        EXPECT_TRUE(scan.Direct()) << what;
        runtime::Error e = ErrorOf([&] {
            std::vector<ado::ScanValue> row(1);
            while (scan.Next(row)) {
            }
        });
        EXPECT_EQ(e.Number(), ado::jetErrFileNotFound) << what;
        EXPECT_TRUE(ado::FileUnreadable(e)) << what;
    }
}

}  // namespace
