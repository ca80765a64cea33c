// xlhost run with the user's own files: a workbook or CSV from standard input, CSV to standard
// output, a Windows-1252 CSV saved as .xlsx, files that are no workbook, and a host whose workbook
// file module is missing or broken.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "tests/support/child_process.h"
#include "tests/support/test_home.h"
#include "tests/support/xlsx_package.h"

namespace {

using Result = qiptest::ProcessResult;

std::string Path(const std::string& name) {
    return (qiptest::Home() / name).string();
}

std::string Fixture(const std::string& name) {
    std::ifstream in(qiptest::SourceDir() / "tests" / "fixtures" / "books" / name,
                     std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// xlhost run in the test's home, so a file it makes by mistake shows there.
Result RunInHome(const std::string& args, const std::string& input = "") {
    return qiptest::RunShell("cd \"" + qiptest::Home().string() + "\" && exec \"" +
                                 std::string(XLHOST) + "\" run " + args,
                             input);
}

TEST(XlhostBooks, DashIsStandardInputForTheBookAndStandardOutputForOut) {
    // A Windows-1252 CSV through standard input: its fields in UTF-8, numeric text a number.
    Result csv = RunInHome("-",
                           "ZIP,City\r\n02138,MONTR\xC9"
                           "AL\r\n");
    EXPECT_EQ(csv.rc, 0) << csv.err;
    EXPECT_EQ(csv.out,
              "ZIP,City\n2138,MONTR\xC3\x89"
              "AL\n");
    // A workbook through standard input, its active sheet as CSV on standard output; its text
    // cell keeps its leading zero.
    Result book = RunInHome("- --out -", Fixture("zips.xlsx"));
    EXPECT_EQ(book.rc, 0) << book.err;
    EXPECT_EQ(book.out.substr(0, book.out.find('\n')), "ZIP,Amount,Flag,Status,,Merged heading");
    EXPECT_NE(book.out.find("\n02138,\"1,234.50\",TRUE,#N/A"), std::string::npos) << book.out;
    EXPECT_FALSE(std::filesystem::exists(Path("-")));
}

std::string FixturePath(const std::string& name) {
    return (qiptest::SourceDir() / "tests" / "fixtures" / "books" / name).string();
}

// A run starts on the workbook's active sheet; --select SHEET!CELL reaches any other, named as a
// spreadsheet program writes it, and the saved workbook keeps the sheet the run ended on.
TEST(XlhostBooks, TheRunStartsOnTheActiveSheetAndSelectReachesTheOthers) {
    const std::string book = "\"" + FixturePath("openpyxl.xlsx") + "\"";
    Result active = RunInHome(book);
    EXPECT_EQ(active.rc, 0) << active.err;
    EXPECT_EQ(active.out.substr(0, active.out.find('\n')),
              "ZIP,Share,Price,Time,Date,Flag,Amount,,,");
    Result notes = RunInHome(book + " --select Notes!A1 --out notes.xlsx");
    EXPECT_EQ(notes.rc, 0) << notes.err;
    qiptest::XlsxPackage saved(Path("notes.xlsx"));
    EXPECT_EQ(saved.XPath("xl/workbook.xml", "number(//m:workbookView/@activeTab)"), "NaN");
    EXPECT_EQ(saved.XPath("xl/worksheets/sheet1.xml", "string(//m:sheetView/@tabSelected)"), "1");
    EXPECT_EQ(saved.XPath("xl/worksheets/sheet2.xml", "string(//m:sheetView/@tabSelected)"), "");
    Result back = RunInHome(book + " --select Notes!A1 --select \"'My ZIPs'!A2\" --out -");
    EXPECT_EQ(back.rc, 0) << back.err;
    EXPECT_EQ(back.out.substr(0, 3), "ZIP") << back.out;
    Result missing = RunInHome(book + " --select \"'No such'!A2\"");
    EXPECT_EQ(missing.rc, 1);
    EXPECT_NE(missing.err.find("xlhost: --select 'No such'!A2 failed: The workbook has no sheet "
                               "\"No such\"."),
              std::string::npos)
        << missing.err;
}

// The run names the formulas it kept as the workbook wrote them, and an .xlsx it writes names
// what the workbook held that it will not hold; a CSV, which holds one sheet's texts, does not.
TEST(XlhostBooks, RunsNameWhatTheyKeptUnevaluatedAndWhatTheOutputLeavesOut) {
    const std::string book = "\"" + FixturePath("lo.ods") + "\"";
    Result r = RunInHome(book + " --out kept.xlsx");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("xlhost: 2 formulas were kept unevaluated as the workbook wrote them, "
                         "with the values it held (this host evaluates calls of add-in functions "
                         "only): 'My ZIPs'!H2, 'My ZIPs'!I2\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("xlhost: not kept in kept.xlsx: 1 data validation, 1 comment, 1 chart\n"),
              std::string::npos)
        << r.err;
    Result csv = RunInHome(book + " --out kept.csv");
    EXPECT_EQ(csv.rc, 0) << csv.err;
    EXPECT_EQ(csv.err.find("not kept"), std::string::npos) << csv.err;
    EXPECT_EQ(qiptest::ReadTextFile(Path("kept.csv")).substr(0, 30),
              "ZIP,Share,Price,Time,Date,Flag");
}

// A CSV saved where the comma is the decimal separator divides its fields by semicolons.
TEST(XlhostBooks, ASemicolonCsvIsReadIntoItsColumns) {
    Result r = RunInHome("-", "ZIP;City;Amount\r\n02138;Cambridge;12,5\r\n");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "ZIP,City,Amount\n2138,Cambridge,\"12,5\"\n");
}

TEST(XlhostBooks, FilesThatAreNoWorkbookEndWithOneAndSayWhatTheyAreNot) {
    std::string random;
    uint32_t x = 7;
    for (int i = 0; i < 2048; ++i) random += static_cast<char>((x = x * 1103515245 + 12345) >> 16);
    std::ofstream(Path("random.xlsx"), std::ios::binary) << random;
    std::ofstream(Path("notes.txt")) << "not a workbook\n";
    ASSERT_EQ(
        qiptest::RunShell("cd \"" + qiptest::Home().string() + "\" && zip -q notes.zip notes.txt")
            .rc,
        0);
    const std::pair<const char*, const char*> cases[] = {
        {"random.xlsx", "'random.xlsx' is neither a CSV text nor a workbook"},
        {"notes.zip", "'notes.zip' is a zip archive but not a workbook"},
    };
    for (const auto& [file, named] : cases) {
        Result r = RunInHome(file);
        EXPECT_EQ(r.rc, 1) << file;
        EXPECT_EQ(r.out, "") << file;
        EXPECT_NE(r.err.find(std::string("xlhost: cannot open ") + file + ": " + named),
                  std::string::npos)
            << r.err;
    }
    Result piped = RunInHome("-", random);
    EXPECT_EQ(piped.rc, 1);
    EXPECT_NE(piped.err.find("cannot open the standard input"), std::string::npos) << piped.err;
}

// A package made to hurt a reader ends the run with one line of ours that names the file and
// what is wrong in it: no line of the XML library's, nothing on standard output.
TEST(XlhostBooks, AHostileWorkbookEndsTheRunWithOneLineNamingItsPart) {
    const std::pair<const char*, const char*> cases[] = {
        {"laughs.xlsx", "its part xl/worksheets/sheet1.xml declares a document type"},
        {"undefined-entity.xlsx", "its part xl/worksheets/sheet1.xml is damaged"},
        {"bomb.xlsx", "its part xl/worksheets/sheet1.xml would unpack to 41 MB"},
        {"sheet-climbs-out.xlsx",
         "its part xl/_rels/workbook.xml.rels has a relationship to ../../../../etc/passwd"},
        {"attributes.xlsx",
         "its part xl/worksheets/sheet1.xml has an element of more than 256 attributes"},
        {"repeats-per-table.ods", "its part content.xml repeats cells into more than 1048576"},
        {"duplicate-part.xlsx", "it holds two parts named xl/worksheets/sheet1.xml"},
        {"entry-symlink.xlsx", "its entry xl/charts/chart1.xml is no file but a symbolic link"},
        // A part the edit would copy unread is the input's fault, found before any save.
        {"chart-doctype.xlsx", "its part xl/charts/chart1.xml declares a document type"},
    };
    for (const auto& [file, named] : cases) {
        Result r =
            RunInHome("\"" + FixturePath(std::string("hostile/") + file) + "\" --out out.xlsx");
        EXPECT_EQ(r.rc, 1) << file;
        EXPECT_EQ(r.out, "") << file;
        EXPECT_NE(
            r.err.find(std::string("'") + file + "' could not be read as a workbook: " + named),
            std::string::npos)
            << r.err;
        // Every line is the host's own (the others say what this home lacks).
        std::istringstream lines(r.err);
        int opens = 0;
        for (std::string line; std::getline(lines, line);) {
            EXPECT_EQ(line.rfind("xlhost: ", 0), 0u) << line;
            opens += line.find("cannot open") != std::string::npos;
        }
        EXPECT_EQ(opens, 1) << r.err;
        EXPECT_FALSE(std::filesystem::exists(Path("out.xlsx"))) << file;
    }
}

// One cell at the grid's far corner makes a CSV of 17 GB of commas: refused before anything is
// written, naming the block the cells fill; the file of that name stays as it was.
TEST(XlhostBooks, ACsvThatWouldPassItsLimitIsRefusedBeforeAnythingIsWritten) {
    const std::string book = "\"" + FixturePath("hostile/far-cell.xlsx") + "\"";
    std::ofstream(Path("old.csv")) << "the user's file\n";
    for (const char* out : {"old.csv", "-"}) {
        Result r = RunInHome(book + " --out " + out);
        EXPECT_EQ(r.rc, 1) << out;
        EXPECT_EQ(r.out, "") << out;
        EXPECT_NE(r.err.find("the sheet's cells fill A1:XFD1048576, whose CSV text would take at "
                             "least 16.0 GB, more than the 1 GB a CSV output may take"),
                  std::string::npos)
            << r.err;
    }
    EXPECT_EQ(qiptest::ReadTextFile(Path("old.csv")), "the user's file\n");
    for (const auto& entry : std::filesystem::directory_iterator(qiptest::Home()))
        EXPECT_EQ(entry.path().filename().string().rfind(".old.csv", 0), std::string::npos)
            << "a temporary file is left: " << entry.path();
    // The workbook itself is no trouble.
    Result xlsx = RunInHome(book + " --out far.xlsx");
    EXPECT_EQ(xlsx.rc, 0) << xlsx.err;
}

// A save whose writes fail on a full disk says so and where. The writes the libraries make fail one
// by one below them (library_writes.cpp) until one was seen, each named with the output's folder;
// the in-place edit of an .xlsx writes beside the output alone. A write of the writer library's
// temporary files (the host's own, whose calls QIP_FAIL_WRITE counts) names their folder.
TEST(XlhostBooks, ASaveOnAFullDiskSaysSoAndWhere) {
    std::ofstream(Path("b.csv")) << "ZIP,City\n02138,Cambridge\n";
    std::filesystem::copy_file(FixturePath("zips.xlsx"), Path("b.xlsx"));
    const char* asan = std::getenv("ASAN_OPTIONS");
    auto why = [](const Result& r) {
        const size_t at = r.err.find("Cannot save 'o.xlsx': ");
        return at == std::string::npos ? r.err : r.err.substr(at, r.err.find('\n', at) - at);
    };
    for (const char* input : {"b.csv", "b.xlsx"}) {
        SCOPED_TRACE(input);
        bool full = false;
        for (int n = 1; n <= 100 && !full; ++n) {
            Result r = qiptest::RunShell(
                "cd \"" + qiptest::Home().string() +
                "\" && LD_PRELOAD=\"" LIBRARY_WRITES "\" QIP_FAIL_LIBRARY_WRITE=" +
                std::to_string(n) + ":ENOSPC ASAN_OPTIONS=\"" + (asan ? asan : "") +
                ":verify_asan_link_order=0\" exec \"" + XLHOST + "\" run " + input +
                " --out o.xlsx");
            if (r.rc == 0) break;
            full = why(r).find("the disk is full: no space is left in " +
                               qiptest::Home().string()) != std::string::npos;
            EXPECT_TRUE(full) << n << ": " << why(r);
        }
        EXPECT_TRUE(full);
    }
    // The third call on a temporary file of the writer library's: its first write.
    Result r = qiptest::RunShell("cd \"" + qiptest::Home().string() +
                                 "\" && QIP_FAIL_WRITE=3:ENOSPC:.xlsx-writer. exec \"" + XLHOST +
                                 "\" run b.csv --out o.xlsx");
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(
        why(r).find("the writer's temporary file in " + Path("tmp") +
                    " could not be written: the disk is full: no space is left in " + Path("tmp")),
        std::string::npos)
        << why(r);
}

TEST(XlhostBooks, AWindows1252CsvIsSavedAsUtf8Text) {
    std::ofstream(Path("cities.csv"), std::ios::binary) << "ZIP,City\r\nH3A,MONTR\xC9"
                                                           "AL\r\n";
    Result r = RunInHome("cities.csv --out cities.xlsx");
    ASSERT_EQ(r.rc, 0) << r.err;
    qiptest::XlsxPackage x(Path("cities.xlsx"));
    EXPECT_EQ(x.Value("B2"),
              "MONTR\xC3\x89"
              "AL");
}

// The workbook file code is a module loaded beside libqip_excel.so on first need: a copy of the
// host whose module is missing or no library still runs CSV books and formulas, and refuses to
// open or save a workbook file with a clear error instead of crashing.
TEST(XlhostBooks, WithoutItsFileModuleTheHostRefusesWorkbookFilesClearly) {
    namespace fs = std::filesystem;
    const fs::path built = fs::path(XLHOST).parent_path(), copy = qiptest::Home() / "host";
    fs::create_directory(copy);
    fs::copy_file(XLHOST, copy / "xlhost");
    for (const auto& e : fs::directory_iterator(built)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with("lib") && name.ends_with(".so") && name != "libqip_excel_files.so")
            fs::create_symlink(e.path(), copy / name);
    }
    std::ofstream(Path("book.csv")) << "ZIP,Twice\n10001,=A2*2\n";
    ASSERT_EQ(RunInHome("book.csv --out good.xlsx").rc, 0);
    const Result csvOfTheHost = RunInHome("book.csv --out -");
    const std::string host = "\"" + (copy / "xlhost").string() + "\" ";
    auto run = [&](const std::string& args) {
        return qiptest::RunShell("cd \"" + qiptest::Home().string() + "\" && exec " + host + args);
    };
    for (const char* module : {"", "no library\n"}) {
        if (*module) std::ofstream(copy / "libqip_excel_files.so") << module;
        const std::string why = "the workbook file support could not be loaded (";
        Result open = run("run good.xlsx");
        EXPECT_EQ(open.rc, 1) << module;
        EXPECT_NE(
            open.err.find("xlhost: cannot open good.xlsx: 'good.xlsx' cannot be opened: " + why),
            std::string::npos)
            << open.err;
        Result save = run("run book.csv --out bad.xlsx");
        EXPECT_EQ(save.rc, 1) << module;
        EXPECT_NE(save.err.find("Cannot save 'bad.xlsx': " + why), std::string::npos) << save.err;
        EXPECT_FALSE(fs::exists(Path("bad.xlsx")));
        Result csv = run("run book.csv --out -");
        EXPECT_EQ(csv.rc, 0) << csv.err;
        EXPECT_EQ(csv.out, csvOfTheHost.out) << module;
    }
}

}  // namespace
