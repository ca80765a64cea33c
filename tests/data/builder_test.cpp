/*
 * Tests that turn CSV text into tables, write the tables into a password-protected database file,
 * and refuse bad input or failed writes without harming a file already in place. ParseCsv and
 * ReadCsv produce Table values, and WriteDatabase stores them, scrambling data tables with the
 * function it is given. The written file is read back through an ado connection that uses the same
 * password. The last tests run the qipdb program as a child process and check its exit code, its
 * error stream and the output folder it leaves.
 */
#include "data/builder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>

#include "platform/ado/ado.h"
#include "runtime/convert.h"
#include "settings/common.h"
#include "tests/support/child_process.h"
#include "tests/support/test_home.h"

namespace {

using qip::db::Table;
using qip::db::Value;
using runtime::Variant;
namespace fs = std::filesystem;

// WriteDatabase takes this as its scramble function, and the tests also apply it to stored values;
// getting the plain text back that way shows that scrambling twice gives the original text.
std::string Scramble(const std::string& s) {
    return qip::ScrambleText(s);
}

// The connection uses the same BuildPassword the database was written with, so the file opens.
std::string Jet(const fs::path& file) {
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data source=" + file.string() +
           ";Jet OLEDB:Database Password=" + qip::db::BuildPassword() + ";";
}

TEST(CsvTest, ReadsQuotesNullsAndLineEnds) {
    // One input covers bytes ahead of the header, CRLF and bare LF line ends, doubled quotes
    // inside a quoted field, a quoted line break, and a last line with no line end.
    Table t = qip::db::ParseCsv(
        "\xEF\xBB\xBF"
        "Key,Text,Other\r\n"
        "1,\"a, \"\"quoted\"\" text\",\\N\r\n"
        "\n"
        "2,\"\\N\",\n"
        "3,\"two\nlines\",x",
        "T");
    // The first name compares equal to exactly Key, so the bytes ahead of the header are dropped
    // and not kept as part of that name.
    ASSERT_EQ(t.columns, (std::vector<std::string>{"Key", "Text", "Other"}));
    // The blank line yields no row: four data lines give three rows.
    ASSERT_EQ(t.rows.size(), 3u);
    EXPECT_EQ(t.rows[0][1], Value("a, \"quoted\" text"));
    EXPECT_EQ(t.rows[0][2], std::nullopt) << "unquoted \\N is Null";
    EXPECT_EQ(t.rows[1][1], Value("\\N")) << "quoted \\N is a text";
    EXPECT_EQ(t.rows[1][2], Value("")) << "an empty field is the empty text";
    EXPECT_EQ(t.rows[2][1], Value("two\nlines"));
}

TEST(CsvTest, ASourceSavedAsWindows1252IsReadAsIt) {
    fs::path file = qiptest::Home() / "Cities.csv";
    // Written in binary mode so the CRLF and the high bytes reach the file unchanged.
    std::ofstream(file, std::ios::binary) << "City,Note\r\nCAF\xC9,\x93quoted\x94\r\n";
    Table t = qip::db::ReadCsv(file, "Cities");
    ASSERT_EQ(t.rows.size(), 1u);
    // The single high bytes come back as multi-byte UTF-8 sequences, so ReadCsv converts the text
    // instead of passing the bytes through.
    EXPECT_EQ(t.rows[0][0], "CAF\xC3\x89");
    EXPECT_EQ(t.rows[0][1], "\xE2\x80\x9Cquoted\xE2\x80\x9D");
}

TEST(CsvTest, RefusesMalformedSources) {
    for (const char* text : {
             "A,B\n1\n",         // too few fields
             "A,B\n1,2,3\n",     // too many
             "A,B\n1,\"open\n",  // quote never closed
             "A,B\n1,x\"y\n",    // quote inside an unquoted field
             "A,B\n1,\"x\"y\n",  // text after the closing quote
             "A,\"B]\"\n1,2\n",  // a bracket in a column name
             "A,\n1,2\n",        // an empty column name
             "",                 // no header
         }) {
        // Each case alone must throw runtime_error; the text is printed so a failure shows which
        // case it was.
        EXPECT_THROW(qip::db::ParseCsv(text, "T", "t.csv"), std::runtime_error) << text;
    }
}

TEST(BuilderTest, DataTablesAreScrambledAndSettingsPlain) {
    fs::path file = qiptest::Home() / "data" / "db.mdb";
    Table zip{
        "QIPZipCodeData",
        {"ZipCode", "City", "Latitude", "CityAliasName"},
        {{"90210", "BEVERLY HILLS", "34.0901", std::nullopt}, {"02138", "CAMBRIDGE", "", "  "}}};
    Table settings{"Settings", {"VersionNumber", "FileType"}, {{"2025.12", "Premium"}}};
    qip::db::WriteDatabase(file, {zip, settings}, qip::db::BuildPassword(), Scramble);

    auto c = runtime::Make<ado::Connection>();
    c->Open(Jet(file), "", "", -1);
    const std::string sql =
        "SELECT City, Latitude, CityAliasName FROM QIPZipCodeData WHERE ZipCode = ?";
    // A plain key finds nothing; the scrambled key finds the row, whose values read back
    // through the scramble.
    EXPECT_TRUE(ado::OpenQuery(c, sql, {"90210"})->EndOfFile());
    auto rs = ado::OpenQuery(c, sql, {Scramble("90210")});
    ASSERT_FALSE(rs->EndOfFile());
    // The stored value differs from the plain one, so the data table really is scrambled on disk.
    EXPECT_NE(rs->Fields(Variant(0))->Value(), Variant("BEVERLY HILLS"));
    EXPECT_EQ(Scramble(runtime::CStr(rs->Fields(Variant(0))->Value())), "BEVERLY HILLS");
    EXPECT_EQ(Scramble(runtime::CStr(rs->Fields(Variant(1))->Value())), "34.0901");
    // A null field stays null and is not turned into scrambled text.
    EXPECT_TRUE(rs->Fields(Variant(2))->Value().IsNull());
    rs = ado::OpenQuery(c, sql, {Scramble("02138")});
    // These are compared without unscrambling, so the empty text and the text of two spaces read
    // back exactly as they were written.
    EXPECT_EQ(rs->Fields(Variant(1))->Value(), Variant(""));
    EXPECT_EQ(rs->Fields(Variant(2))->Value(), Variant("  "));
    // Settings needs no scrambled key or unscrambling here: it is stored plain.
    rs = ado::OpenQuery(c, "SELECT VersionNumber, FileType FROM Settings");
    EXPECT_EQ(rs->Fields(Variant(0))->Value(), Variant("2025.12"));
    EXPECT_EQ(rs->Fields(Variant(1))->Value(), Variant("Premium"));
}

TEST(BuilderTest, AFailedBuildLeavesTheOldFileWhole) {
    fs::path file = qiptest::Home() / "data" / "db.mdb";
    Table good{"T", {"A"}, {{"1"}}};
    qip::db::WriteDatabase(file, {good}, "pw", Scramble);
    // The size of the good file is kept so the next assertion can tell whether the failed write
    // replaced it.
    auto size = fs::file_size(file);
    Table bad{"U", {"A"}, {{"1", "2"}}};  // a row wider than its columns
    // The write fails on the bad table after the good one, so nothing partly built may take the
    // place of the old file.
    EXPECT_THROW(qip::db::WriteDatabase(file, {good, bad}, "pw", Scramble), std::runtime_error);
    EXPECT_EQ(fs::file_size(file), size);
    // Only db.mdb may remain in the folder.
    for (const auto& e : fs::directory_iterator(file.parent_path()))
        EXPECT_EQ(e.path().filename(), "db.mdb") << "no temporary file is left behind";
}

// The engine's own reason reaches the user.
TEST(BuilderTest, AFailedWriteSaysWhy) {
    struct Case {
        fs::path file;
        std::vector<Table> tables;
        const char* why;
    };
    // A regular file named plain, so a path that goes through it as if it were a folder cannot be
    // opened.
    std::ofstream(qiptest::Home() / "plain") << "a file, not a folder";
    const Case cases[] = {
        {qiptest::Home() / "plain" / "db.mdb", {{"T", {"A"}, {}}}, "unable to open database file"},
        {qiptest::Home() / "db.mdb", {{"T", {"A"}, {}}, {"t", {"B"}, {}}}, "already exists"},
    };
    for (const Case& c : cases) {
        try {
            qip::db::WriteDatabase(c.file, c.tables, "pw", Scramble);
            // Reached only if the write did not throw.
            ADD_FAILURE() << c.file;
        } catch (const std::runtime_error& e) {
            // The exception text must include the engine's own phrase, not just any message.
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
        }
    }
}

TEST(BuilderTest, AnInterruptedWriteLeavesNoTemporaryFile) {
    fs::path file = qiptest::Home() / "data" / "db.mdb";
    Table good{"T", {"A"}, {{"1"}}};
    qip::db::WriteDatabase(file, {good}, "pw", Scramble);
    auto size = fs::file_size(file);
    // The write runs in a forked child so that a signal can end it without ending the test
    // process.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Installed before the write starts, so the signal arrives while the handler is in place.
        qip::db::RemoveTemporaryFileOnInterrupt();
        // Interrupted in the middle of writing the rows.
        qip::db::WriteDatabase(file, {good}, "pw", [](const std::string&) -> std::string {
            // The scramble function runs while rows are being written, so raising SIGTERM from it
            // interrupts the write partway; the _exit after it runs only if the signal did not end
            // the process.
            raise(SIGTERM);
            _exit(0);
        });
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The child must have died of SIGTERM itself, so cleaning up on interrupt still lets the
    // signal end the process.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(fs::file_size(file), size);
    for (const auto& e : fs::directory_iterator(file.parent_path()))
        EXPECT_EQ(e.path().filename(), "db.mdb") << "no temporary file is left behind";
}

TEST(BuilderTest, QipdbRefusesSourcesWithoutTheMainTable) {
    fs::path out = qiptest::Home() / "out";
    fs::path src = qiptest::Home() / "src";
    fs::create_directories(src / "QIPZipData");
    // A source is a folder named after the database, holding one CSV file per table; this one
    // produces QIPZipData.mdb.
    std::ofstream(src / "QIPZipData" / "QIPZipCodeData.csv") << "ZipCode,City\n10001,NEW YORK\n";
    auto qipdb = [&] {
        return qiptest::RunProcess((qiptest::BinaryDir() / "bin" / "qipdb").string(),
                                   {"build", "--from", src.string(), "--to", out.string()});
    };
    ASSERT_EQ(qipdb().rc, 0);
    // The contents of the first good build, compared again after the failed one.
    std::string before = qiptest::ReadTextFile((out / "QIPZipData.mdb").string());
    // The table's source gone (a folder of other files): the good file stays.
    fs::remove(src / "QIPZipData" / "QIPZipCodeData.csv");
    std::ofstream(src / "QIPZipData" / "notes.txt") << "nothing";
    qiptest::ProcessResult r = qipdb();
    EXPECT_EQ(r.rc, 1);
    // Exit code 1 marks a failed build, and the error stream names the table whose source is
    // missing.
    EXPECT_NE(r.err.find("QIPZipCodeData"), std::string::npos) << r.err;
    EXPECT_EQ(qiptest::ReadTextFile((out / "QIPZipData.mdb").string()), before);
    // Neither a partial file nor a temporary file may be left in the output folder.
    for (const auto& e : fs::directory_iterator(out))
        EXPECT_EQ(e.path().filename(), "QIPZipData.mdb");
}

// A table's source that is a pipe, a device or a folder is refused, naming it, before the good
// file is touched; nothing waits on the pipe.
TEST(BuilderTest, QipdbRefusesASourceThatIsNoRegularFile) {
    fs::path out = qiptest::Home() / "out";
    fs::path src = qiptest::Home() / "src";
    fs::path table = src / "QIPZipData" / "Settings.csv";
    fs::create_directories(table.parent_path());
    std::ofstream(src / "QIPZipData" / "QIPZipCodeData.csv") << "ZipCode,City\n10001,NEW YORK\n";
    auto qipdb = [&] {
        return qiptest::RunProcess((qiptest::BinaryDir() / "bin" / "qipdb").string(),
                                   {"build", "--from", src.string(), "--to", out.string()});
    };
    // Settings.csv starts as a regular file, so the first build succeeds and leaves a good file to
    // protect.
    std::ofstream(table) << "VersionNumber\n1.0\n";
    ASSERT_EQ(qipdb().rc, 0);
    const std::string before = qiptest::ReadTextFile((out / "QIPZipData.mdb").string());
    const struct {
        const char* kind;
        std::function<void()> make;
    } cases[] = {
        {"pipe", [&] { ASSERT_EQ(mkfifo(table.c_str(), 0600), 0); }},
        {"device", [&] { fs::create_symlink("/dev/null", table); }},
        {"folder", [&] { fs::create_directory(table); }},
    };
    for (const auto& c : cases) {
        // Removes whatever the previous case left at this path; the folder case makes an empty
        // directory, which fs::remove can also delete.
        fs::remove(table);
        c.make();
        qiptest::ProcessResult r = qipdb();
        EXPECT_EQ(r.rc, 1) << c.kind;
        // The whole error stream is compared, so the message wording and its single trailing line
        // end are fixed.
        EXPECT_EQ(r.err, "qipdb: " + table.string() + " is a " + c.kind +
                             ", not a regular file; no file was written\n")
            << c.kind;
        EXPECT_TRUE(qiptest::ReadTextFile((out / "QIPZipData.mdb").string()) == before) << c.kind;
    }
}

// Usage errors: one line naming the mistake and the help to read (the help itself is tested
// with xlhost's, tests/host/command_line_test.cpp).
TEST(BuilderTest, QipdbCommandLine) {
    const std::string hint = " (see \"qipdb --help\")\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;  // the whole error stream
    } cases[] = {
        {{}, "qipdb: no command given" + hint},
        {{"bild"}, "qipdb: unknown command bild" + hint},
        {{"build", "--frm", "x", "--to", "y"}, "qipdb: unknown argument --frm" + hint},
        {{"build", "--to"}, "qipdb: --to needs a value" + hint},
        {{"build", "--to", "y"}, "qipdb: build needs --from SOURCES" + hint},
        {{"sample", "--from", "x", "--to", "y"},
         "qipdb: --from belongs to build, not to sample" + hint},
    };
    for (const Case& k : cases) {
        qiptest::ProcessResult r =
            qiptest::RunProcess((qiptest::BinaryDir() / "bin" / "qipdb").string(), k.args);
        std::string what = k.args.empty() ? "(nothing)" : k.args[0] + " ...";
        // Usage errors exit with 2, which keeps them apart from the 1 of a failed build.
        EXPECT_EQ(r.rc, 2) << what;
        EXPECT_EQ(r.out, "") << what;
        EXPECT_EQ(r.err, k.err) << what;
    }
}

TEST(BuilderTest, QipdbBuildsAFolderOfSources) {
    fs::path out = qiptest::Home() / "out";
    const std::string qipdb = (qiptest::BinaryDir() / "bin" / "qipdb").string();
    const std::string sources = (qiptest::SourceDir() / "tests" / "fixtures" / "sources").string();
    // The fixture sources in the source tree build all three database files.
    ASSERT_EQ(qiptest::RunProcess(qipdb, {"build", "--from", sources, "--to", out.string()}).rc, 0);
    for (const char* f : {"QIPZipData.mdb", "QIPZipDataCanada.mdb", "QIPTract.mdb"})
        EXPECT_TRUE(fs::is_regular_file(out / f)) << f;
    const std::string nothing = (qiptest::Home() / "nothing").string();
    // A source folder that does not exist makes the build fail.
    EXPECT_NE(qiptest::RunProcess(qipdb, {"build", "--from", nothing, "--to", out.string()}).rc, 0);
}

}  // namespace
