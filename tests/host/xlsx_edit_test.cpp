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
    std::string Run(const std::string& book, const std::string& out) {
        std::vector<std::string> args = {"run", Fixture(book)};
        args.insert(args.end(), kRun.begin(), kRun.end());
        args.insert(args.end(), {"--out", Path(out)});
        Result r = qiptest::RunProcess(XLHOST, args);
        EXPECT_EQ(r.rc, 0) << book << ": " << r.err;
        return r.err;
    }

    // The checker's faults, the sheet's selection, and the block's cells as openpyxl reads them;
    // `lo` is LibreOffice's flat save of the output.
    void Check(const std::string& book, const std::string& out, const std::string& lo,
               std::string& faults, std::string& selection, std::string& cells) {
        Result py = qiptest::RunProcess(
            "/usr/bin/python3",
            {(qiptest::SourceDir() / "tests/host/xlsx_edit_check.py").string(), Fixture(book),
             Path(out), "xl/worksheets/sheet1.xml", "ZIPs", "B1:C4", "B2:C4", lo});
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
    // LibreOffice's reading of both outputs (one start of it), for the checker.
    Result fods = qiptest::Soffice("fods", outs);
    ASSERT_EQ(fods.rc, 0) << fods.err;
    for (size_t i = 0; i < books.size(); ++i) {
        const auto& [book, selected] = books[i];
        const std::string& out = outs[i];
        SCOPED_TRACE(book);
        std::string faults, selection, cells;
        Check(book, out, Path("lo/" + out.substr(0, out.size() - 5) + ".fods"), faults, selection,
              cells);
        EXPECT_EQ(faults, "");
        EXPECT_EQ(selection, selected);
        for (const char* shown :
             {"\"B1\": \"City\"", "\"C1\": \"State\"", "\"B3\": \"BEVERLY HILLS\"",
              "\"C3\": \"CA\"", "\"C3=\": \"=QIPZipCode(A3,\\\"State\\\")\""})
            EXPECT_NE(cells.find(shown), std::string::npos) << shown << " in " << cells;
    }
    // LibreOffice opens both and shows the run's values, and the formula that reads the constant
    // name computed again on load to its value.
    Result csv =
        qiptest::Soffice("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false", outs);
    ASSERT_EQ(csv.rc, 0) << csv.err;
    for (const std::string& out : outs) {
        SCOPED_TRACE(out);
        std::string name = out.substr(0, out.size() - 5);
        qiptest::Grid grid = qiptest::ReadGrid(qiptest::ReadTextFile(Path("lo/" + name + ".csv")));
        ASSERT_GE(grid.size(), 7u);
        EXPECT_EQ(grid[0].at(1), "City");
        EXPECT_EQ(grid[2].at(1), "BEVERLY HILLS");
        EXPECT_EQ(grid[2].at(2), "CA");
        EXPECT_EQ(grid[5].at(5), "107.25");
    }
}

}  // namespace
