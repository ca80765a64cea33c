// Get Data from a 100,000-row list of ZIP codes read from CSV, written to `--out .xlsx`, as a
// user runs it: `xlhost run` as a whole process fills the largest request (65,535 codes x 5
// fields, 327,675 formulas) and saves the book. Beside it, in turn in one run:
// - its floor, a program that looks the same values up bare and writes the same codes, formulas
//   and values with libxlsxwriter in its constant-memory mode (bench/xlsx_write_floor.cpp);
// - the same run to `--out .csv`, whose peak memory the .xlsx run's is held against.
// And the same request from an .xlsx that holds the list (the CSV saved as .xlsx), written to
// `--out .xlsx` through the in-place edit of that package, beside the same floor and the same
// run to `--out .csv`.
//
// The sample database comes from `qipdb sample --to DATA_HOME/QIPLarkspan`. The benchmark reads
// it from $QIP_BENCH_DATA_HOME/QIPLarkspan/ (else the user's own data home) and skips when it is
// not there. Registry and workbooks go to a temporary folder of its own.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/process_run.h"
#include "settings/common.h"

namespace {

constexpr int kListRows = 100000;
constexpr const char* kFields = "City,State,CountyName,Latitude,Longitude";

using qipbench::ProcessRun;
using qipbench::RunProcess;

struct Setup {
    std::string database, list, book, dir;
    std::string problem;  // why there is nothing to measure
};

const Setup& TheSetup() {
    static const Setup s = [] {
        Setup out;
        if (const char* home = getenv("QIP_BENCH_DATA_HOME")) setenv("XDG_DATA_HOME", home, 1);
        out.dir = qipbench::OwnFolder("getdata_xlsx_bench");
        if (out.dir.empty()) {
            out.problem = "cannot make a temporary folder";
            return out;
        }
        out.database = qip::DefaultDatabasePath();
        if (!std::filesystem::exists(out.database)) {
            out.problem =
                "sample database not found: build it with `qipdb sample --to "
                "$QIP_BENCH_DATA_HOME/QIPLarkspan`";
            return out;
        }
        // The sample's codes without a leading zero (so the CSV's typed entries keep them as
        // they are), over again once they run out.
        std::vector<std::string> codes;
        sqlite3* db = nullptr;
        sqlite3_open_v2(out.database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT DISTINCT ZipCode FROM QIPZipCodeData", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string zip =
                qip::ScrambleText(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            if (!zip.empty() && zip[0] != '0') codes.push_back(zip);
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        if (codes.empty()) {
            out.problem = "the sample database holds no codes";
            return out;
        }
        out.list = out.dir + "/zips.csv";
        std::ofstream list(out.list);
        list << "ZIP\n";
        for (int i = 0; i < kListRows; ++i)
            list << codes[static_cast<size_t>(i) % codes.size()] << "\n";
        list.close();
        if (RunProcess({QIP_XLHOST, "register"}).status != 0) {
            out.problem = "xlhost register failed";
            return out;
        }
        out.book = out.dir + "/zips.xlsx";
        if (RunProcess({QIP_XLHOST, "run", out.list, "--out", out.book}).status != 0)
            out.problem = "the list cannot be saved as .xlsx";
        return out;
    }();
    return s;
}

std::vector<std::string> GetDataRun(const std::string& list, const std::string& out) {
    return {QIP_XLHOST,
            "run",
            list,
            "--select",
            "A2",
            "--click",
            "QIPLarkspan",
            "--set",
            std::string("frmMain.ListView1=") + kFields,
            "--press",
            "frmMain.cmdAdd",
            "--press",
            "frmMain.cmdOK",
            "--answer",
            "Yes",  // the warning about the number of data items
            "--out",
            out};
}

// Whether the sheet written as CSV shows the whole request filled: its last formula's row holds
// five values.
bool Filled(const std::string& csv) {
    std::ifstream result(csv);
    std::string line, filled;
    for (int n = 0; std::getline(result, line); ++n)
        if (n == 65535) filled = line;
    return std::count(filled.begin(), filled.end(), ',') >= 5 &&
           filled.find("Not Found") == std::string::npos;
}

// xlsx_s, floor_s: processor time (user and system) of the run to .xlsx and of its floor
// (medians); ratio: the run over its floor, the median pair by pair (the goal is 1.5 or less).
// xlsx_MB, csv_MB, floor_MB: peak memory of the run to .xlsx, to .csv and of the floor;
// over_csv_MB: xlsx_MB - csv_MB, the median pair by pair (the goal is 50 or less).
void BM_GetData100000RowsToXlsx(benchmark::State& state) {
    const Setup& s = TheSetup();
    if (!s.problem.empty()) {
        state.SkipWithError(s.problem.c_str());
        return;
    }
    const std::string xlsxOut = s.dir + "/out.xlsx", csvOut = s.dir + "/out.csv",
                      floorOut = s.dir + "/floor.xlsx";
    std::vector<double> xlsxCpu, floorCpu, ratio, xlsxPeak, csvPeak, floorPeak, overCsv;
    for (auto _ : state) {
        ProcessRun xlsx = RunProcess(GetDataRun(s.list, xlsxOut));
        ProcessRun floor =
            RunProcess({QIP_XLSX_FLOOR, "getdata", s.database, s.list, kFields, floorOut});
        ProcessRun csv = RunProcess(GetDataRun(s.list, csvOut));
        if (xlsx.status != 0 || floor.status != 0 || csv.status != 0) {
            state.SkipWithError("a run failed");
            return;
        }
        state.SetIterationTime(xlsx.wallSeconds);
        xlsxCpu.push_back(xlsx.cpuSeconds);
        floorCpu.push_back(floor.cpuSeconds);
        ratio.push_back(xlsx.cpuSeconds / floor.cpuSeconds);
        xlsxPeak.push_back(xlsx.peakMB);
        csvPeak.push_back(csv.peakMB);
        floorPeak.push_back(floor.peakMB);
        overCsv.push_back(xlsx.peakMB - csv.peakMB);
    }
    if (!Filled(csvOut)) state.SkipWithError("unexpected sheet written");
    using qipbench::Median;
    state.counters["xlsx_s"] = Median(xlsxCpu);
    state.counters["floor_s"] = Median(floorCpu);
    state.counters["ratio"] = Median(ratio);
    state.counters["xlsx_MB"] = Median(xlsxPeak);
    state.counters["csv_MB"] = Median(csvPeak);
    state.counters["floor_MB"] = Median(floorPeak);
    state.counters["over_csv_MB"] = Median(overCsv);
}
BENCHMARK(BM_GetData100000RowsToXlsx)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// edit_s, floor_s: processor time of the run from the .xlsx list to .xlsx and of its floor
// (medians); ratio: the run over its floor, the median pair by pair (the goal is 1.5 or less);
// edit_MB, csv_MB: peak memory of the run to .xlsx and of the same run to .csv; over_csv_MB:
// edit_MB - csv_MB, the median pair by pair (the goal is 15 or less: the edit streams the
// changed sheet into the archive rather than holding it).
void BM_GetDataXlsxListInPlace(benchmark::State& state) {
    const Setup& s = TheSetup();
    if (!s.problem.empty()) {
        state.SkipWithError(s.problem.c_str());
        return;
    }
    const std::string out = s.dir + "/filled.xlsx", floorOut = s.dir + "/floor.xlsx",
                      csvOut = s.dir + "/filled-run.csv";
    std::vector<double> editCpu, floorCpu, ratio, editPeak, csvPeak, overCsv;
    for (auto _ : state) {
        ProcessRun edit = RunProcess(GetDataRun(s.book, out));
        ProcessRun floor =
            RunProcess({QIP_XLSX_FLOOR, "getdata", s.database, s.list, kFields, floorOut});
        ProcessRun csv = RunProcess(GetDataRun(s.book, csvOut));
        if (edit.status != 0 || floor.status != 0 || csv.status != 0) {
            state.SkipWithError("a run failed");
            return;
        }
        state.SetIterationTime(edit.wallSeconds);
        editCpu.push_back(edit.cpuSeconds);
        floorCpu.push_back(floor.cpuSeconds);
        ratio.push_back(edit.cpuSeconds / floor.cpuSeconds);
        editPeak.push_back(edit.peakMB);
        csvPeak.push_back(csv.peakMB);
        overCsv.push_back(edit.peakMB - csv.peakMB);
    }
    const std::string shown = s.dir + "/filled.csv";
    if (RunProcess({QIP_XLHOST, "run", out, "--out", shown}).status != 0 || !Filled(shown))
        state.SkipWithError("unexpected book written");
    using qipbench::Median;
    state.counters["edit_s"] = Median(editCpu);
    state.counters["floor_s"] = Median(floorCpu);
    state.counters["ratio"] = Median(ratio);
    state.counters["edit_MB"] = Median(editPeak);
    state.counters["csv_MB"] = Median(csvPeak);
    state.counters["over_csv_MB"] = Median(overCsv);
}
BENCHMARK(BM_GetDataXlsxListInPlace)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
