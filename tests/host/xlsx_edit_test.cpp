// A user's .xlsx through a run, written as .xlsx: the package edited in place. Two books that hold
// every kind of content a user's book may hold around a ZIP list (one made by openpyxl, one saved
// by LibreOffice) go through Get Data and a radius map; every part, element, cell and style
// record the run did not change must come back as it was (tests/host/xlsx_edit_check.py compares
// them with Python's readers), and openpyxl and LibreOffice must open the output and show the
// run's cells. Skipped where LibreOffice is not installed; scripts/deps installs it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/fixture_db.h"
#include "tests/fixtures/route_planner.h"
#include "tests/host/client_programs.h"
#include "tests/support/child_process.h"
#include "tests/support/test_home.h"

namespace {

using Result = qiptest::ProcessResult;
namespace fs = std::filesystem;

std::string Path(const std::string& name) {
    return qiptest::HomePath(name);
}

std::string Fixture(const std::string& name) {
    return (qiptest::SourceDir() / "tests/fixtures/books" / name).string();
}

// Get Data of City and State for the list in A2:A4 (unmerging the cells there), then a radius map
// at K2.
const std::vector<std::string> kRun = {
    "--select", "A2",
    "--click",  "QIPLarkspan",
    "--set",    "frmMain.ListView1=City,State",
    "--press",  "frmMain.cmdAdd",
    "--press",  "frmMain.cmdOK",
    "--answer", "OK",
    "--select", "K2",
    "--click",  "QIPLarkspan Functions.../Insert QIPRadius Function",
    "--set",    "frmInsertZipCodeRadiusData.txtZipCode1=02138",
    "--set",    "frmInsertZipCodeRadiusData.cmbResultOut=Insert Radius Map",
    "--set",    "frmInsertZipCodeRadiusData.txtRadius=5",
    "--press",  "frmInsertZipCodeRadiusData.cmdOK"};

class XlsxEdit : public ::testing::Test {
  protected:
    void SetUp() override {
        if (qiptest::RunShell("command -v soffice").rc != 0)
            GTEST_SKIP() << "LibreOffice (soffice) is not installed: scripts/deps installs it";
        qiptest::InstallFixtureDatabases("full");
        ASSERT_EQ(qiptest::RunProcess(XLHOST, {"register"}).rc, 0);
        const auto gazetteer = fs::path(std::getenv("XDG_DATA_HOME")) / "QIPLarkspan/Gazetteer";
        fs::create_directories(gazetteer);
        for (const char* file : {"places.csv", "addresses.csv"})
            fs::copy_file(qiptest::FixtureGazetteer() / file, gazetteer / file);
    }

    // Runs the host on the book; what it said on its error stream.
    std::string Run(const std::string& book, const std::string& out,
                    const std::vector<std::string>& run = kRun) {
        std::vector<std::string> args = {"run",
                                         book.starts_with("out-") ? Path(book) : Fixture(book)};
        args.insert(args.end(), run.begin(), run.end());
        args.insert(args.end(), {"--out", Path(out)});
        Result r = qiptest::RunProcess(XLHOST, args);
        EXPECT_EQ(r.rc, 0) << book << ": " << r.err;
        return r.err;
    }

    // The checker's faults, the sheet's selection, and the block's cells as openpyxl reads them.
    // `linked`: the cells the run gave links; `options`: the checker's further checks.
    void Check(const std::string& book, const std::string& out, std::string& faults,
               std::string& selection, std::string& cells, const std::string& linked = "",
               const std::vector<std::string>& options = {}) {
        std::vector<std::string> args = {
            (qiptest::SourceDir() / "tests/host/xlsx_edit_check.py").string(),
            book.starts_with("out-") ? Path(book) : Fixture(book),
            Path(out),
            "xl/worksheets/sheet1.xml",
            "ZIPs",
            "B1:C4"};
        if (!linked.empty()) args.push_back(linked);
        args.insert(args.end(), options.begin(), options.end());
        Result py = qiptest::RunProcess("/usr/bin/python3", args);
        ASSERT_EQ(py.rc, 0) << py.err;
        size_t at = py.out.rfind("cells:");
        ASSERT_NE(at, std::string::npos) << py.out;
        faults = py.out.substr(0, at);
        cells = py.out.substr(at);
        size_t chosen = faults.rfind("selection: ");
        if (chosen != std::string::npos) {
            selection = faults.substr(chosen);
            faults.erase(chosen);
        }
    }
    // The books' first sheets as LibreOffice shows them (as CSV).
    std::vector<qiptest::Grid> InLibreOffice(const std::vector<std::string>& outs) {
        Result csv = qiptest::Soffice(
            "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false", outs);
        EXPECT_EQ(csv.rc, 0) << csv.err;
        std::vector<qiptest::Grid> grids;
        for (const std::string& out : outs)
            grids.push_back(qiptest::ReadGrid(
                qiptest::ReadTextFile(Path("lo/" + out.substr(0, out.size() - 5) + ".csv"))));
        return grids;
    }
};

TEST_F(XlsxEdit, WhatTheRunDidNotChangeComesBackAsItWas) {
    // Each book with the selection the run leaves, in the pane its view has active.
    const std::vector<std::pair<std::string, std::string>> books = {
        {"full-openpyxl.xlsx", "selection: bottomLeft K2 K2\n"},
        {"full-lo.xlsx", "selection: topLeft K2 K2\n"}};
    std::vector<std::string> outs;
    for (const auto& [book, selected] : books) {
        SCOPED_TRACE(book);
        outs.push_back("out-" + book);
        const std::string said = Run(book, outs.back());
        // Nothing the book held is lost: the run has nothing to name.
        EXPECT_EQ(said.find("not kept"), std::string::npos) << said;
    }
    // LibreOffice's reading of both outputs (one start of it): the book's default font shows
    // where it did and in the run's cells of no font of their own (B2:C4, under the headers).
    Result fods = qiptest::Soffice("fods", outs);
    ASSERT_EQ(fods.rc, 0) << fods.err;
    for (size_t i = 0; i < books.size(); ++i) {
        const auto& [book, selected] = books[i];
        const std::string& out = outs[i];
        SCOPED_TRACE(book);
        std::string faults, selection, cells;
        Check(book, out, faults, selection, cells, "",
              {"--default-font=B2:C4",
               "--fods=" + Path("lo/" + out.substr(0, out.size() - 5) + ".fods")});
        EXPECT_EQ(faults, "");
        EXPECT_EQ(selection, selected);
        for (const char* shown :
             {"\"B1\": \"City\"", "\"C1\": \"State\"", "\"B3\": \"BEVERLY HILLS\"",
              "\"C3\": \"CA\"", "\"C3=\": \"=QIPZipCode(A3,\\\"State\\\")\""})
            EXPECT_NE(cells.find(shown), std::string::npos) << shown << " in " << cells;
    }
    // LibreOffice opens both and shows the run's values, and the formula that reads the constant
    // name computed again on load to its value.
    const std::vector<qiptest::Grid> grids = InLibreOffice(outs);
    for (size_t i = 0; i < grids.size(); ++i) {
        SCOPED_TRACE(outs[i]);
        const qiptest::Grid& grid = grids[i];
        ASSERT_GE(grid.size(), 7u);
        EXPECT_EQ(grid[0].at(1), "City");
        EXPECT_EQ(grid[2].at(1), "BEVERLY HILLS");
        EXPECT_EQ(grid[2].at(2), "CA");
        EXPECT_EQ(grid[5].at(5), "107.25");
    }
}

// Get Data of the fields for the list in A2:A4, the first field in column B; on a protected sheet
// it says that it takes the protection off.
std::vector<std::string> GetData(const std::string& fields, bool protectedSheet) {
    std::vector<std::string> run = {"--select", "A2",
                                    "--click",  "QIPLarkspan",
                                    "--set",    "frmMain.ListView1=" + fields,
                                    "--press",  "frmMain.cmdAdd",
                                    "--press",  "frmMain.cmdOK"};
    if (protectedSheet) run.insert(run.end(), {"--answer", "OK"});
    return run;
}

// A map field links each cell of its column, replacing a link there. Get Data run again over its
// own block with a map field (out-links1's Google links of B2:B4 kept, its MapQuest links of C2:C4
// replaced), and over a book whose links lie in the block (a link over C2:C3 sharing its
// relationship with one kept at G1:G2, an internal one at C4) and which leaves out some rows' and
// cells' numbers: the file's links of the linked cells go with the relationships no other link
// names, the others stay as they were, every cell keeps its place, and what the host does not
// hold (the comment) is still there: the book was edited, not written anew.
TEST_F(XlsxEdit, LinksTheRunReplacedGoAndTheOthersStay) {
    const std::string google = "maps.google.com/maps?f=q&hl=en&geocode=&q=";
    struct Case {
        std::string book, fields, out, linked;
        std::vector<std::string> shown;  // in the checker's cells
        std::vector<std::string> gone;
    };
    const std::vector<Case> cases = {
        {"full-openpyxl.xlsx",
         "Map - Google,Map - MapQuest",
         "out-links1.xlsx",
         "B2:C4",
         {"\"B2>\": \"https://" + google + "10001\"",
          "\"C4>\": \"https://www.mapquest.com/maps/02138\""},
         {}},
        {"out-links1.xlsx",
         "City,Map - Google",
         "out-links2.xlsx",
         "C2:C4",
         {"\"B2\": \"NEW YORK\"", "\"B2>\": \"https://" + google + "10001\"",
          "\"C4>\": \"https://" + google + "02138\""},
         {"mapquest"}},
        {"full-unnumbered.xlsx",
         "City,Map - Google",
         "out-unnumbered.xlsx",
         "C2:C4",
         {"\"B3\": \"BEVERLY HILLS\"", "\"C2>\": \"https://" + google + "10001\"",
          "\"C4>\": \"https://" + google + "02138\"", "\"G2>\": \"http://example.com/shared\"",
          "\"B4>\": \"http://example.com/b4\""},
         {"#Other!A1"}},
    };
    std::vector<std::string> outs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const std::string said = Run(c.book, c.out, GetData(c.fields, c.book != "out-links1.xlsx"));
        EXPECT_EQ(said.find("not kept"), std::string::npos) << said;
        std::string faults, selection, cells;
        Check(c.book, c.out, faults, selection, cells, c.linked);
        EXPECT_EQ(faults, "");
        for (const std::string& shown : c.shown)
            EXPECT_NE(cells.find(shown), std::string::npos) << shown << " in " << cells;
        for (const std::string& gone : c.gone)
            EXPECT_EQ(cells.find(gone), std::string::npos) << gone << " in " << cells;
        outs.push_back(c.out);
    }
    // LibreOffice opens them with every cell in its place.
    const std::vector<qiptest::Grid> grids = InLibreOffice(outs);
    for (size_t i = 0; i < grids.size(); ++i) {
        SCOPED_TRACE(outs[i]);
        const qiptest::Grid& grid = grids[i];
        ASSERT_GE(grid.size(), 8u);
        EXPECT_EQ(grid[0].at(6), "bold red");
        EXPECT_EQ(grid[2].at(0), "90210");
        EXPECT_EQ(grid[2].at(5), "indented");
        EXPECT_EQ(grid[6].at(5), "101");
    }
}

}  // namespace
