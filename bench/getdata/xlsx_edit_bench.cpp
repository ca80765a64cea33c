// Speed of Get Data of 65,535 ZIP codes x 5 fields (the add-in's cap) from an .xlsx that holds the
// list to `--out .xlsx`, through the in-place edit of that package, beside its floor: the bare
// lookups, then libxlsxwriter in constant-memory mode writing the same formulas with their values.
// ratio: the run's processor time over the floor's (the goal is 1.5 or less).
//
// The sample database comes from `qipdb sample --to DATA_HOME/QIPLarkspan`, read from
// $QIP_BENCH_DATA_HOME/QIPLarkspan/ (else the user's own data home); the benchmark skips when it
// is not there. Registry and books go to a temporary folder of its own.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/getdata/bare_lookups.h"
#include "bench/process_run.h"
#include "settings/common.h"

namespace {

constexpr int kRows = 65535;
const char* const kFields[] = {"City", "State", "CountyName", "Latitude", "Longitude"};

qipbench::ProcessRun Xlhost(const std::vector<std::string>& args) {
    std::vector<std::string> all = {QIP_XLHOST};
    all.insert(all.end(), args.begin(), args.end());
    return qipbench::RunProcess(all);
}

double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Setup {
    bool present = false;
    std::string database, dir, book;
    std::vector<std::string> keys;  // as stored, one a row
};

const Setup& TheSetup() {
    static const Setup s = [] {
        Setup out;
        if (const char* home = getenv("QIP_BENCH_DATA_HOME")) setenv("XDG_DATA_HOME", home, 1);
        char dir[] = "/tmp/xlsx_edit_bench_XXXXXX";
        if (!mkdtemp(dir)) return out;
        setenv("XDG_CONFIG_HOME", dir, 1);
        out.dir = dir;
        out.database = qip::DefaultDatabasePath();
        if (!std::filesystem::exists(out.database)) return out;
        sqlite3* db = nullptr;
        sqlite3_open_v2(out.database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT DISTINCT ZipCode FROM QIPZipCodeData", -1, &st, nullptr);
        std::vector<std::string> codes;
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string stored = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            std::string zip = qip::ScrambleText(stored);
            if (zip.empty() || zip[0] == '0') continue;
            codes.push_back(stored);
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        if (codes.empty()) return out;
        // The list as a user's .xlsx holds it (numbers, as a spreadsheet program types them).
        out.book = out.dir + "/list.xlsx";
        lxw_workbook* wb = workbook_new(out.book.c_str());
        lxw_worksheet* ws = workbook_add_worksheet(wb, "ZIPs");
        worksheet_write_string(ws, 0, 0, "ZIP", nullptr);
        for (int i = 0; i < kRows; ++i) {
            out.keys.push_back(codes[static_cast<size_t>(i) % codes.size()]);
            worksheet_write_number(ws, static_cast<lxw_row_t>(i + 1), 0,
                                   std::stod(qip::ScrambleText(out.keys.back())), nullptr);
        }
        if (workbook_close(wb) != LXW_NO_ERROR) return out;
        out.present = Xlhost({"register"}).status == 0;
        return out;
    }();
    return s;
}

// The floor's write: the same formulas with their values (the values as texts: the floor does
// not convert them) in constant-memory mode.
double FloorWriteMs(const std::string& path) {
    const double start = CpuMs();
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "ZIPs");
    worksheet_write_string(ws, 0, 0, "ZIP", nullptr);
    for (int f = 0; f < 5; ++f)
        worksheet_write_string(ws, 0, static_cast<lxw_col_t>(f + 1), kFields[f], nullptr);
    std::string formula;
    for (int i = 0; i < kRows; ++i) {
        const auto row = static_cast<lxw_row_t>(i + 1);
        const std::string ref = "A" + std::to_string(i + 2);
        worksheet_write_number(ws, row, 0, 1, nullptr);
        for (int f = 0; f < 5; ++f) {
            formula = "=QIPZipCode(" + ref + ",\"" + kFields[f] + "\")";
            worksheet_write_formula_str(ws, row, static_cast<lxw_col_t>(f + 1), formula.c_str(),
                                        nullptr, "value");
        }
    }
    workbook_close(wb);
    return CpuMs() - start;
}

void BM_XlhostGetDataXlsxInPlace65535x5(benchmark::State& state) {
    const Setup& s = TheSetup();
    if (!s.present) {
        state.SkipWithError(
            "sample database not found: build it with `qipdb sample --to "
            "$QIP_BENCH_DATA_HOME/QIPLarkspan`");
        return;
    }
    const std::string out = s.dir + "/filled.xlsx";
    const std::vector<std::string> args = {
        "run",      s.book,
        "--select", "A2",
        "--click",  "QIPLarkspan",
        "--set",    "frmMain.ListView1=City,State,CountyName,Latitude,Longitude",
        "--press",  "frmMain.cmdAdd",
        "--press",  "frmMain.cmdOK",
        "--answer", "Yes",
        "--out",    out};
    double cpu = 0, peak = 0;
    for (auto _ : state) {
        qipbench::ProcessRun run = Xlhost(args);
        if (run.status != 0) {
            state.SkipWithError("xlhost run failed");
            return;
        }
        state.SetIterationTime(run.wallSeconds);
        cpu += run.cpuSeconds;
        peak = std::max(peak, run.peakMB);
    }
    const double n = static_cast<double>(state.iterations());
    const double floor =
        BareLookupsMs(s.database, s.keys, "City,State,CountyName,Latitude,Longitude,") +
        FloorWriteMs(s.dir + "/floor.xlsx");
    state.counters["cpu_ms"] = cpu / n * 1000;
    state.counters["peak_MB"] = peak;
    state.counters["floor_ms"] = floor;
    state.counters["ratio"] = cpu / n * 1000 / floor;
    state.counters["limit"] = 1.5;
}
BENCHMARK(BM_XlhostGetDataXlsxInPlace65535x5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
