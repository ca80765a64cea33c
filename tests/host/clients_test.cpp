// The round trip through real spreadsheet programs: a workbook LibreOffice made from a CSV (and
// one it saved as .xlsx) opened by xlhost run, filled by Get Data and the radius dialog, saved
// with --out, and opened again by LibreOffice (headless) and openpyxl, which must show every value
// the host showed, the array's first cell and error values included, and the map at 4:3.
// Skipped where LibreOffice is not installed; scripts/deps installs it for the test command.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/fixtures/fixture_db.h"
#include "tests/fixtures/route_planner.h"
#include "tests/host/client_programs.h"
#include "tests/support/child_process.h"
#include "tests/support/test_home.h"
#include "tests/support/xlsx_package.h"

namespace {

using Result = qiptest::ProcessResult;
namespace fs = std::filesystem;

using qiptest::Grid;
using qiptest::ReadGrid;

std::string Path(const std::string& name) {
    return qiptest::HomePath(name);
}

// LibreOffice's conversions; CSV is written as UTF-8 with the cells' full values.
Result Soffice(const std::string& format, const std::vector<std::string>& files) {
    return qiptest::Soffice(
        format == "csv" ? "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false" : format,
        files);
}

bool AsNumber(const std::string& s, double& d) {
    if (s.empty()) return false;
    char* end = nullptr;
    d = std::strtod(s.c_str(), &end);
    return end && *end == '\0';
}

// Every cell the host showed is in the client's grid: the same text, or the same number. Columns
// from `skipFrom` on are left out.
void ExpectSameValues(const Grid& host, const Grid& client, const std::string& who,
                      size_t skipFrom = SIZE_MAX) {
    int compared = 0;
    for (size_t r = 0; r < host.size(); ++r)
        for (size_t c = 0; c < host[r].size() && c < skipFrom; ++c) {
            const std::string& want = host[r][c];
            std::string got = r < client.size() && c < client[r].size() ? client[r][c] : "";
            double a = 0, b = 0;
            if (AsNumber(want, a) && AsNumber(got, b))
                EXPECT_NEAR(a, b, 1e-9 * std::max(1.0, std::fabs(a)))
                    << who << " row " << r + 1 << " column " << c + 1;
            else
                EXPECT_EQ(got, want) << who << " row " << r + 1 << " column " << c + 1;
            ++compared;
        }
    EXPECT_GT(compared, 10) << who;
}

class Clients : public ::testing::Test {
  protected:
    void SetUp() override {
        if (qiptest::RunShell("command -v soffice").rc != 0)
            GTEST_SKIP() << "LibreOffice (soffice) is not installed: scripts/deps installs it";
        qiptest::InstallFixtureDatabases("no-canada");
        ASSERT_EQ(qiptest::RunProcess(XLHOST, {"register"}).rc, 0);
        const auto gazetteer = fs::path(std::getenv("XDG_DATA_HOME")) / "QIPLarkspan/Gazetteer";
        fs::create_directories(gazetteer);
        for (const char* file : {"places.csv", "addresses.csv"})
            fs::copy_file(qiptest::FixtureGazetteer() / file, gazetteer / file);
    }

    // Get Data on the ZIP list, the radius array beside it and a radius map: saved as .xlsx and,
    // for the values the host showed, as CSV.
    void FillAndSave(const std::string& book, const std::string& out) {
        const std::vector<std::string> steps = {
            "--select", "A2", "--click", "QIPLarkspan", "--set", "frmMain.ListView1=City,State",
            "--press", "frmMain.cmdAdd", "--press", "frmMain.cmdOK",
            // The ZIP codes within 100 miles of New York: an array whose first cell is a text.
            "--select", "H2", "--click", "QIPLarkspan Functions.../Insert QIPRadius Function",
            "--set", "frmInsertZipCodeRadiusData.txtZipCode1=10001", "--set",
            "frmInsertZipCodeRadiusData.cmbResultOut=Array Formula", "--set",
            "frmInsertZipCodeRadiusData.txtRadius=100", "--press",
            "frmInsertZipCodeRadiusData.cmdOK",
            // The 800 x 600 radius map.
            "--select", "K2", "--click", "QIPLarkspan Functions.../Insert QIPRadius Function",
            "--set", "frmInsertZipCodeRadiusData.txtZipCode1=02138", "--set",
            "frmInsertZipCodeRadiusData.cmbResultOut=Insert Radius Map", "--set",
            "frmInsertZipCodeRadiusData.txtRadius=5", "--press",
            "frmInsertZipCodeRadiusData.cmdOK"};
        for (const char* kind : {".xlsx", ".csv"}) {
            std::vector<std::string> args = {"run", book};
            args.insert(args.end(), steps.begin(), steps.end());
            args.insert(args.end(), {"--out", Path(out + kind)});
            Result r = qiptest::RunProcess(XLHOST, args);
            ASSERT_EQ(r.rc, 0) << book << ": " << r.err;
        }
    }
};

TEST_F(Clients, LibreOfficeAndOpenpyxlOpenTheHostsWorkbooksWithWhatItShowed) {
    // A ZIP list with a ZIP that has no data (an error value in its row) and one of Canada's
    // (none in this database), as a user keeps it: LibreOffice makes the .ods from the CSV.
    std::ofstream(Path("zips.csv")) << "ZIP\n10001\n02138\n99999\n";
    Result made = Soffice("ods", {"zips.csv"});
    ASSERT_EQ(made.rc, 0) << made.err;
    ASSERT_TRUE(fs::exists(Path("lo/zips.ods"))) << made.out << made.err;
    FillAndSave(Path("lo/zips.ods"), "from-ods");
    // The .xlsx LibreOffice saved (its ZIP codes are texts).
    FillAndSave((qiptest::SourceDir() / "tests/fixtures/books/zips.xlsx").string(), "from-xlsx");

    Result csv = Soffice("csv", {"from-ods.xlsx", "from-xlsx.xlsx"});
    ASSERT_EQ(csv.rc, 0) << csv.err;
    Result ods = Soffice("ods", {"from-ods.xlsx"});
    ASSERT_EQ(ods.rc, 0) << ods.err;

    for (const char* name : {"from-ods", "from-xlsx"}) {
        SCOPED_TRACE(name);
        const std::string shown = qiptest::ReadTextFile(Path(std::string(name) + ".csv"));
        const Grid host = ReadGrid(shown);
        ASSERT_TRUE(host.size() > 2 && host[1].size() > 7) << shown;
        // LibreOffice 7.4 keeps the cached values of plain formulas but computes every array
        // formula again on load (QIPRadius is no function it knows: #NAME?), so it is compared
        // up to the array's column; openpyxl shows the array's cached values.
        ExpectSameValues(host,
                         ReadGrid(qiptest::ReadTextFile(Path("lo/" + std::string(name) + ".csv"))),
                         "LibreOffice", 7);
        // openpyxl reads the cached values as saved.
        Result py = qiptest::RunProcess(
            "/usr/bin/python3",
            {"-c",
             "import csv, sys, openpyxl\n"
             "ws = openpyxl.load_workbook(sys.argv[1], data_only=True).active\n"
             "w = csv.writer(sys.stdout, lineterminator='\\n')\n"
             "for row in ws.iter_rows(min_row=1, min_col=1, max_col=ws.max_column):\n"
             "    w.writerow(['' if c.value is None else 'TRUE' if c.value is True else 'FALSE' "
             "if c.value is False else repr(c.value) if isinstance(c.value, float) else "
             "str(c.value) for c in row])\n",
             Path(std::string(name) + ".xlsx")});
        if (py.rc != 0 && py.err.find("No module named 'openpyxl'") != std::string::npos) {
            std::cout << "openpyxl is not installed: its check is skipped\n";
        } else {
            ASSERT_EQ(py.rc, 0) << py.err;
            ExpectSameValues(host, ReadGrid(py.out), "openpyxl");
        }
        // The array's first cell holds its text.
        EXPECT_EQ(host.at(1).at(7), "10001");
    }
    // The workbook's error value, as the host showed it, in both clients (compared above).
    EXPECT_EQ(ReadGrid(qiptest::ReadTextFile(Path("from-xlsx.csv"))).at(1).at(3), "#N/A");

    // In LibreOffice's own format: the array block anchored at H2 as the host made it (its
    // values computed again, see above), and the map drawn at its own 4:3 shape.
    qiptest::XlsxPackage o(Path("lo/from-ods.ods"));
    const std::string content = "content.xml";
    auto local = [](const std::string& element) { return "*[local-name()='" + element + "']"; };
    const std::string matrix =
        "//" + local("table-cell") + "[@*[local-name()='number-matrix-rows-spanned']]";
    EXPECT_EQ(o.XPath(content, "count(" + matrix + ")"), "1");
    EXPECT_EQ(o.XPath(content, "translate(" + matrix +
                                   "/@*[local-name()='formula'], 'qipradius', 'QIPRADIUS')"),
              "of:=QIPRADIUS(\"10001\";100)");
    const std::string host = qiptest::ReadTextFile(Path("from-ods.csv"));
    size_t rows = 0;
    for (const auto& row : ReadGrid(host)) rows += row.size() > 7 && !row[7].empty();
    EXPECT_EQ(
        o.XPath(content, "string(" + matrix + "/@*[local-name()='number-matrix-rows-spanned'])"),
        std::to_string(rows))
        << host;
    const std::string frame = "//" + local("frame");
    ASSERT_EQ(o.XPath(content, "count(" + frame + ")"), "1");
    auto length = [&](const char* attribute) {
        std::string text =
            o.XPath(content, "string(" + frame + "/@*[local-name()='" + attribute + "'])");
        return std::strtod(text.c_str(), nullptr);  // one unit for both
    };
    double width = length("width"), height = length("height");
    ASSERT_GT(height, 0);
    EXPECT_NEAR(width / height, 4.0 / 3.0, 0.01) << width << " x " << height;
}

}  // namespace
