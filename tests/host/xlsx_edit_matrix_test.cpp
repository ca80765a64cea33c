// Users' books from the programs users have, through the four things a run does, written as
// .xlsx (an .xlsm also as .xlsm): the package edited in place. The books are made at test time
// (tests/host/edit_books: openpyxl, Python's XlsxWriter, LibreOffice, libxlsxwriter and hand-made
// packages), each maker's one an item: the 1904 date system, a freeze at a row and a column, a
// table over the list, an array in the block, row and column styles; the hand-made ones the
// shapes no program writes by default; and each maker's date books in both date systems, whose
// run's CSV is checked too; and each maker's chain book through a chain of runs, each on the one
// before's output, beside the same run on the original. Every output goes through one checker
// (tests/host/xlsx_edit_check.py --matrix) with LibreOffice's save of it, computed again on
// loading. A row is one book through one flow. The rows of this program's shard run in its first
// test, with one start of LibreOffice for the makers' books and one for the outputs; skipped where
// LibreOffice is not installed (scripts/deps installs it).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "tests/fixtures/fixture_db.h"
#include "tests/fixtures/route_planner.h"
#include "tests/host/client_programs.h"
#include "tests/support/child_process.h"
#include "tests/support/test_home.h"

namespace {

namespace fs = std::filesystem;
using qiptest::ProcessResult;

// What a run does, and what the checker is told of it: the cells it writes, the cell it leaves
// selected, the cell of its map picture, the columns whose width it sets, the cells it gives
// links and its headings.
struct Flow {
    const char* name;
    std::vector<std::string> steps;
    const char* block;
    const char* active;
    const char* picture;
    const char* columns;
    const char* linked = "";
    const char* headings = "";
};

const std::vector<std::string> kMapSteps = {
    "--select", "K2",
    "--click",  "QIPLarkspan Functions.../Insert QIPRadius Function",
    "--set",    "frmInsertZipCodeRadiusData.txtZipCode1=02138",
    "--set",    "frmInsertZipCodeRadiusData.cmbResultOut=Insert Radius Map",
    "--set",    "frmInsertZipCodeRadiusData.txtRadius=5",
    "--press",  "frmInsertZipCodeRadiusData.cmdOK"};

const std::vector<Flow>& Flows() {
    static const std::vector<Flow> flows = {
        {"none", {}, "", "", "", ""},
        {"getdata",
         {"--select", "A2", "--click", "QIPLarkspan", "--set",
          "frmMain.ListView1=City,State,Map - Google", "--press", "frmMain.cmdAdd", "--press",
          "frmMain.cmdOK"},
         "B1:D4",
         "A2",
         "",
         "B:D",
         "C2:C4",
         "B1:D1"},
        {"formula",
         {"--select", "H2", "--click", "QIPLarkspan Functions.../Insert QIPZipCode Data", "--set",
          "frmInsertCFData.txtDataIndex=A2", "--set", "frmInsertCFData.ListView1=City", "--press",
          "frmInsertCFData.cmdOK"},
         "H2",
         "H2",
         "",
         ""},
        {"map", kMapSteps, "", "K2", "K2", ""},
        // The map run again on the first run's output.
        {"map2", kMapSteps, "", "K2", "K2", ""},
    };
    return flows;
}

// The books: each maker's one an item, and the hand-made shapes (see make_edit_books.py).
std::vector<std::string> Books() {
    std::vector<std::string> books;
    for (const char* maker : {"openpyxl", "lo", "xlsxwriter", "lxw"})
        for (const char* item : {"plain", "1904", "freeze", "table", "array", "styles"})
            if (std::string(maker) != "lxw" || std::string(item) != "1904")
                books.push_back(std::string(maker) + "-" + item + ".xlsx");
    // No styles part; a drawing of one empty element; rows out of order; a UTF-16 sheet part; a
    // prefixed main namespace; no views, columns or calcPr but a calculation chain; single-quoted
    // attributes; a merge, a shared formula and a list cell holding " in the block; links over
    // several cells; a styles part without fonts, fills, borders or cell formats; prefixed
    // content types and relationships; the active tab on a hidden sheet; an array starting in
    // Get Data's last row; Excel's workbook part after a chart sheet; a macro book. Then a
    // sheet protected with its objects locked; links over blocks Get Data's links cut; a drawing
    // of a chart, a connector and a group besides its picture; a chart sheet's tab grouped with
    // another sheet's.
    for (const char* shape : {"nostyles", "emptydrawing", "rowsorder", "utf16", "prefixed", "bare",
                              "quotes", "block", "links", "lists", "parts", "tabs", "arraylast",
                              "excel", "protected", "spans", "drawn", "grouped"})
        books.push_back(std::string("hand-") + shape + ".xlsx");
    books.push_back("hand-macro.xlsm");
    return books;
}

struct Row {
    std::string book, flow, extension;
    bool Macro() const { return extension == ".xlsm" || extension == ".XLSM"; }
    std::string Name() const {
        std::string name = book.substr(0, book.rfind('.')) + "_" + flow + (Macro() ? "_xlsm" : "");
        for (char& ch : name)
            if (ch == '-') ch = '_';
        return name;
    }
    std::string Output() const {
        return book.substr(0, book.rfind('.')) + "-" + flow + (Macro() ? "-m" : "") + extension;
    }
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.Name();
}

std::vector<Row> Rows() {
    std::vector<Row> rows;
    for (const std::string& book : Books())
        for (const Flow& flow : Flows()) {
            // A second map on the plain books and on drawings of their own.
            if (flow.name == std::string("map2") && book.find("-plain") == std::string::npos &&
                book != "hand-emptydrawing.xlsx" && book != "hand-parts.xlsx" &&
                book != "hand-drawn.xlsx")
                continue;
            rows.push_back({book, flow.name, ".xlsx"});
            // A macro book's name in capitals is one too.
            if (book.ends_with(".xlsm"))
                rows.push_back(
                    {book, flow.name, flow.name == std::string("map") ? ".XLSM" : ".xlsm"});
        }
    // The distance dialog on the protected sheet, which refuses it as it refuses Get Data.
    rows.push_back({"hand-protected.xlsx", "distance", ".xlsx"});
    // Each maker's chain book through the chain of runs.
    for (const char* maker : {"openpyxl", "lo", "xlsxwriter", "lxw"})
        rows.push_back({std::string(maker) + "-chain.xlsx", "chain", ".xlsx"});
    // The date books of each maker that writes the 1904 date system, in both systems.
    for (const char* maker : {"openpyxl", "lo", "xlsxwriter", "hand"})
        for (const char* item : {"dates1904", "dates1900"})
            rows.push_back({std::string(maker) + "-" + item + ".xlsx", "dates", ".xlsx"});
    return rows;
}

// What a row's run gave: its exit code, what it said, the checker's faults, and whether the
// same run made seconds later gave other bytes.
struct Outcome {
    int rc = -1;
    std::string said;
    std::vector<std::string> faults;
    bool checked = false;
    std::string again;  // "" when the same, else what differs
};

// The folder of this program's books and outputs, beside the tests' homes and removed at its end.
struct Matrix {
    fs::path folder;
    bool made = false;
    std::map<std::string, Outcome> outcomes;
    ~Matrix() {
        std::error_code ec;
        if (!folder.empty() && !getenv("QIP_KEEP_TEST_HOME")) fs::remove_all(folder, ec);
    }
};

Matrix& TheMatrix() {
    static Matrix matrix;
    return matrix;
}

const fs::path kTemporary = fs::temp_directory_path();

// The child processes' home is the matrix folder while the rows run; the test's own afterwards.
class MatrixHome {
  public:
    explicit MatrixHome(const fs::path& folder) {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "TMPDIR"}) {
            const char* value = getenv(name);
            kept_.emplace_back(name, value ? value : "");
        }
        for (const char* sub : {"config", "data", "tmp"}) fs::create_directories(folder / sub);
        setenv("HOME", folder.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        setenv("TMPDIR", (folder / "tmp").c_str(), 1);
    }
    ~MatrixHome() {
        for (const auto& [name, value] : kept_) setenv(name.c_str(), value.c_str(), 1);
    }

  private:
    std::vector<std::pair<std::string, std::string>> kept_;
};

// LibreOffice computes every formula again on loading an .xlsx (its default is never to).
void RecalculatingProfile(const fs::path& profile) {
    fs::create_directories(profile / "user");
    std::ofstream(profile / "user/registrymodifications.xcu")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
           "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
           "<item oor:path=\"/org.openoffice.Office.Calc/Formula/Load\"><prop "
           "oor:name=\"OOXMLRecalcMode\" oor:op=\"fuse\"><value>0</value></prop></item>\n"
           "</oor:items>\n";
}

// For the date books (make_edit_books.py): Get Data's Latitude into a date column, then the
// distance dialog into a date cell. The host's CSV of the same run is checked beside its .xlsx.
const Flow& DatesFlow() {
    static const Flow flow = {"dates",
                              {"--select", "A2",
                               "--click",  "QIPLarkspan",
                               "--set",    "frmMain.ListView1=Latitude",
                               "--press",  "frmMain.cmdAdd",
                               "--press",  "frmMain.cmdOK",
                               "--select", "C2",
                               "--click",  "QIPLarkspan Functions.../Insert QIPDistance Function",
                               "--set",    "frmInsertZipCodeDistanceData.txtZipCode1=A4",
                               "--set",    "frmInsertZipCodeDistanceData.txtZipCode2=90210",
                               "--press",  "frmInsertZipCodeDistanceData.cmdOK"},
                              "B1:C4",
                              "C2",
                              "",
                              "B:B"};
    return flow;
}

// Get Data again over the list with a field more, for the chain of runs.
const Flow& MoreFieldsFlow() {
    static const Flow flow = {"getdata-more",
                              {"--select", "A2", "--click", "QIPLarkspan", "--set",
                               "frmMain.ListView1=City,State,Latitude,Map - Google", "--press",
                               "frmMain.cmdAdd", "--press", "frmMain.cmdOK"},
                              "B1:E4",
                              "A2",
                              "",
                              "B:E",
                              "D2:D4",
                              "B1:E1"};
    return flow;
}

// The runs of a chain row, each on the one before's output (the last that was written): no step,
// Get Data, Get Data with a field more, the formula dialog over the computed list, a map.
const char* const kChain[] = {"none", "getdata", "getdata-more", "formula", "map"};

// The distance dialog into C2, for the protected book.
const Flow& DistanceFlow() {
    static const Flow flow = {
        "distance",
        {"--select", "C2", "--click", "QIPLarkspan Functions.../Insert QIPDistance Function",
         "--set", "frmInsertZipCodeDistanceData.txtZipCode1=A4", "--set",
         "frmInsertZipCodeDistanceData.txtZipCode2=90210", "--press",
         "frmInsertZipCodeDistanceData.cmdOK"},
        "C2",
        "C2",
        "",
        ""};
    return flow;
}

std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const Flow& FlowNamed(const std::string& name) {
    for (const Flow& f : Flows())
        if (name == f.name) return f;
    if (name == DatesFlow().name) return DatesFlow();
    if (name == DistanceFlow().name) return DistanceFlow();
    if (name == MoreFieldsFlow().name) return MoreFieldsFlow();
    abort();
}

// The run of one row into `out`.
ProcessResult RunFlow(const Row& row, const fs::path& book, const fs::path& out) {
    const Flow& flow = FlowNamed(row.flow);
    std::vector<std::string> args = {"run", book.string()};
    args.insert(args.end(), flow.steps.begin(), flow.steps.end());
    // The block's merge is unmerged after the user says so.
    if (row.book == "hand-block.xlsx" && row.flow == "getdata")
        args.insert(args.end(), {"--answer", "OK"});
    args.insert(args.end(), {"--out", out.string()});
    return qiptest::RunProcess(XLHOST, args);
}

// The runs of a chain row, each beside the same run on the original book; its entry for the
// checker, which compares each pair.
nlohmann::json RunChain(const Row& row, const fs::path& folder) {
    const fs::path original = folder / "books" / row.book;
    const std::string stem = original.stem().string();
    fs::path input = original;
    nlohmann::json steps = nlohmann::json::array();
    for (size_t i = 0; i < std::size(kChain); ++i) {
        const Row step{row.book, kChain[i], ".xlsx"};
        const std::string n = std::to_string(i + 1);
        const fs::path chained = folder / "out" / (stem + "-chain" + n + ".xlsx");
        const fs::path alone = folder / "out" / (stem + "-alone" + n + ".xlsx");
        const ProcessResult c = RunFlow(step, input, chained);
        // The first run is on the original itself.
        const ProcessResult a = i == 0 ? c : RunFlow(step, original, alone);
        steps.push_back({{"step", kChain[i]},
                         {"block", FlowNamed(kChain[i]).block},
                         {"input", input.string()},
                         {"output", chained.string()},
                         {"rc", c.rc},
                         {"said", c.err},
                         {"original", i == 0 ? chained.string() : alone.string()},
                         {"original_input", original.string()},
                         {"original_rc", a.rc},
                         {"original_said", a.err}});
        if (c.rc == 0) input = chained;
    }
    return {{"name", row.Name()}, {"chain", steps}};
}

// The run of one row; its entry for the checker.
nlohmann::json RunRow(const Row& row, const fs::path& folder, Outcome& outcome) {
    if (row.flow == "chain") {
        outcome.rc = 0;
        return RunChain(row, folder);
    }
    const Flow& flow = FlowNamed(row.flow);
    // The block's list runs one row further.
    std::string block =
        row.book == "hand-block.xlsx" && row.flow == "getdata" ? "B1:D5" : flow.block;
    // Get Data over part of an array writes nothing, and no run writes into the protected sheet
    // or puts a picture on it.
    const bool locked = row.book == "hand-protected.xlsx";
    const bool refused =
        (row.book.find("-array") != std::string::npos && row.flow == "getdata") || locked;
    if (refused) block = "";
    const fs::path out = folder / "out" / row.Output();
    fs::path book = folder / "books" / row.book;
    if (row.flow == std::string("map2")) {
        const fs::path first = folder / "out" / ("first-" + row.Output());
        ProcessResult r = RunFlow(row, book, first);
        if (r.rc != 0) {
            outcome.rc = r.rc;
            outcome.said = r.err;
            return {};
        }
        book = first;
    }
    std::string csv;
    if (&flow == &DatesFlow()) {
        // The same run into a CSV.
        csv = fs::path(out).replace_extension(".csv").string();
        ProcessResult c = RunFlow(row, book, csv);
        if (c.rc != 0) {
            outcome.rc = c.rc;
            outcome.said = c.err;
            return {};
        }
    }
    ProcessResult r = RunFlow(row, book, out);
    outcome.rc = r.rc;
    outcome.said = r.err;
    const std::string stem = out.stem().string();
    return {{"name", row.Name()},
            {"csv", csv},
            {"input", (folder / "books" / row.book).string()},
            {"output", out.string()},
            {"block", block},
            {"active", flow.active},
            {"picture", locked ? "" : flow.picture},
            {"columns", refused ? "" : flow.columns},
            {"linked", refused ? "" : flow.linked},
            {"headings", refused ? "" : flow.headings},
            {"fods", (folder / "lo" / (stem + ".fods")).string()}};
}

// Makes the books, runs this shard's rows and checks their outputs.
void RunTheMatrix(const std::map<std::string, Row>& wanted) {
    Matrix& m = TheMatrix();
    m.made = true;
    std::string folder = (kTemporary / "qip-edit-matrix-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    m.folder = folder;
    MatrixHome home(m.folder);
    qiptest::InstallFixtureDatabases("full");
    ASSERT_EQ(qiptest::RunProcess(XLHOST, {"register"}).rc, 0);
    const fs::path gazetteer = m.folder / "data/QIPLarkspan/Gazetteer";
    fs::create_directories(gazetteer);
    for (const char* file : {"places.csv", "addresses.csv"})
        fs::copy_file(qiptest::FixtureGazetteer() / file, gazetteer / file);
    const fs::path profile = m.folder / "lo-profile";
    RecalculatingProfile(profile);
    const fs::path books = m.folder / "books";
    ProcessResult made = qiptest::RunProcess(
        "/usr/bin/python3",
        {(qiptest::SourceDir() / "tests/host/edit_books/make_edit_books.py").string(),
         books.string(), profile.string()});
    ASSERT_EQ(made.rc, 0) << made.err;
    ProcessResult lxw = qiptest::RunProcess(LXW_BOOKS, {books.string()});
    ASSERT_EQ(lxw.rc, 0) << lxw.err;
    fs::create_directories(m.folder / "out");
    nlohmann::json entries = nlohmann::json::array();
    std::string outputs;
    for (const auto& [name, row] : wanted) {
        Outcome& outcome = m.outcomes[name];
        nlohmann::json entry = RunRow(row, m.folder, outcome);
        if (outcome.rc != 0) continue;
        if (!entry.contains("chain"))
            outputs += " " + qiptest::ShellQuote(entry["output"].get<std::string>());
        entries.push_back(std::move(entry));
    }
    if (entries.empty()) return;
    if (!outputs.empty()) {
        ProcessResult lo = qiptest::RunShell(
            "soffice -env:UserInstallation=file://" + profile.string() +
            " --headless --norestore --convert-to fods --outdir " +
            qiptest::ShellQuote((m.folder / "lo").string()) + outputs + " </dev/null");
        ASSERT_EQ(lo.rc, 0) << lo.err;
    }
    std::ofstream(m.folder / "rows.json") << entries.dump(1);
    // The same runs seconds later (LibreOffice took them) give the same bytes.
    for (const auto& [name, row] : wanted) {
        Outcome& outcome = m.outcomes[name];
        if (outcome.rc != 0 || row.flow != "getdata") continue;
        const fs::path out = m.folder / "out" / row.Output();
        const fs::path again = m.folder / "out" / ("again-" + row.Output());
        ProcessResult r = RunFlow(row, m.folder / "books" / row.book, again);
        if (r.rc != 0)
            outcome.again = "the second run failed: " + r.err;
        else if (FileBytes(out) != FileBytes(again))
            outcome.again = "the second run gave other bytes";
    }
    ProcessResult checked = qiptest::RunProcess(
        "/usr/bin/python3", {(qiptest::SourceDir() / "tests/host/xlsx_edit_check.py").string(),
                             "--matrix", (m.folder / "rows.json").string()});
    ASSERT_EQ(checked.rc, 0) << checked.err;
    size_t at = 0;
    while (at < checked.out.size()) {
        size_t end = checked.out.find('\n', at);
        if (end == std::string::npos) end = checked.out.size();
        nlohmann::json line = nlohmann::json::parse(checked.out.substr(at, end - at));
        Outcome& outcome = m.outcomes[line["name"].get<std::string>()];
        outcome.faults = line["faults"].get<std::vector<std::string>>();
        outcome.checked = true;
        at = end + 1;
    }
}

class EditMatrix : public ::testing::TestWithParam<Row> {
  protected:
    void SetUp() override {
        if (qiptest::RunShell("command -v soffice").rc != 0)
            GTEST_SKIP() << "LibreOffice (soffice) is not installed: scripts/deps installs it";
        if (TheMatrix().made) return;
        // This shard's rows, found by the names of the tests it runs.
        std::map<std::string, Row> wanted;
        const ::testing::TestSuite* suite =
            ::testing::UnitTest::GetInstance()->current_test_suite();
        for (int i = 0; i < suite->total_test_count(); ++i) {
            const ::testing::TestInfo* info = suite->GetTestInfo(i);
            if (!info->should_run()) continue;
            for (const Row& r : Rows())
                if (std::string(info->name()).ends_with("/" + r.Name()))
                    wanted.emplace(r.Name(), r);
        }
        RunTheMatrix(wanted);
    }
};

// What the protected sheet's runs say: the dialogs refuse to write there, which fails the run,
// and the map shows its error box with what inserting its picture raised.
const char* ProtectedSays(const std::string& flow) {
    if (flow == "getdata")
        return "[Worksheet Protected] The worksheet is password protected.  Please un-protect and "
               "select QIPRowcaster again. -> OK";
    if (flow == "formula" || flow == "distance")
        return "was not written: The cell or chart you're trying to change is on a protected "
               "sheet.";
    if (flow == "map") return "[QIPLarkspan] Error: Insert method of Pictures class failed -> OK";
    return nullptr;
}

TEST_P(EditMatrix, ComesBackWithEverythingItHeld) {
    const Row& row = GetParam();
    const Outcome& outcome = TheMatrix().outcomes[row.Name()];
    if (row.book == "hand-protected.xlsx" && ProtectedSays(row.flow)) {
        EXPECT_NE(outcome.said.find(ProtectedSays(row.flow)), std::string::npos) << outcome.said;
        if (row.flow != "map") {
            EXPECT_EQ(outcome.rc, 1) << outcome.said;
            EXPECT_FALSE(fs::exists(TheMatrix().folder / "out" / row.Output()));
            return;
        }
    }
    ASSERT_EQ(outcome.rc, 0) << outcome.said;
    // Nothing the book held is lost: the run names nothing, but a macro book's project when it
    // is written as a plain book.
    std::string named;
    if (row.book.ends_with(".xlsm") && !row.Macro())
        named = "xlhost: not kept in " + (TheMatrix().folder / "out" / row.Output()).string() +
                ": 1 macro project\n";
    EXPECT_EQ(qiptest::NotKeptLines(outcome.said), named) << outcome.said;
    // Get Data over part of an array says why it wrote nothing.
    if (row.book.find("-array") != std::string::npos && row.flow == "getdata") {
        EXPECT_NE(outcome.said.find("[QIPLarkspan] You can't change part of an array. -> OK"),
                  std::string::npos)
            << outcome.said;
    }
    EXPECT_EQ(outcome.again, "");
    ASSERT_TRUE(outcome.checked);
    std::string faults;
    for (const std::string& f : outcome.faults) faults += f + "\n";
    EXPECT_EQ(faults, "");
}

INSTANTIATE_TEST_SUITE_P(Books, EditMatrix, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return info.param.Name();
                         });

}  // namespace
