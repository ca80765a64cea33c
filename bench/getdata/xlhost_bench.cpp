// Speed and peak memory of `xlhost run` as a whole process: Get Data of 10,000 ZIP codes x 5
// fields from the toolbar, as a user runs it from the command line (start-up, loading both
// add-ins, the dialog, 50,000 formulas written and calculated, the sheet written out).
//
// The sample database comes from `qipdb sample --to DATA_HOME/QIPLarkspan`. The benchmark reads
// it from $QIP_BENCH_DATA_HOME/QIPLarkspan/ (else the user's own data home) and skips when it is
// not there. Registry and workbook go to a temporary folder of its own.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/getdata/bare_lookups.h"
#include "bench/process_run.h"
#include "runtime/variant.h"
#include "settings/common.h"

namespace {

constexpr int kIndexes = 10000;

using qipbench::ProcessRun;

// Runs xlhost with these arguments, its output to /dev/null.
ProcessRun Xlhost(const std::vector<std::string>& args) {
    std::vector<std::string> all = {QIP_XLHOST};
    all.insert(all.end(), args.begin(), args.end());
    return qipbench::RunProcess(all);
}

struct Setup {
    bool present = false;
    std::string path;  // the database
    std::string book, out;
    std::vector<std::string> keys;  // the codes as stored in the database
};

const Setup& TheSetup() {
    static const Setup s = [] {
        Setup out;
        if (const char* home = getenv("QIP_BENCH_DATA_HOME")) setenv("XDG_DATA_HOME", home, 1);
        char dir[] = "/tmp/xlhost_bench_XXXXXX";
        if (!mkdtemp(dir)) return out;
        setenv("XDG_CONFIG_HOME", dir, 1);
        std::string path = qip::DefaultDatabasePath();
        if (!std::filesystem::exists(path)) return out;
        out.book = std::string(dir) + "/zips.csv";
        out.out = std::string(dir) + "/out.csv";
        std::ofstream book(out.book);
        book << "ZIP\n";
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        // Codes without a leading zero, so the CSV's typed entries keep them as they are.
        sqlite3_prepare_v2(db, "SELECT DISTINCT ZipCode FROM QIPZipCodeData", -1, &st, nullptr);
        int n = 0;
        while (sqlite3_step(st) == SQLITE_ROW && n < kIndexes) {
            std::string zip =
                qip::ScrambleText(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            if (zip.empty() || zip[0] == '0') continue;
            book << zip << "\n";
            out.keys.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            ++n;
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        book.close();
        out.path = path;
        out.present = n == kIndexes && Xlhost({"register"}).status == 0;
        return out;
    }();
    return s;
}

// ratio: processor time (user and system) of the whole process over the limit of one second
// (the goal is below 1), so that a busy machine does not move it; wall_ms beside it. Its floor
// (floor_ms): the same run without the request (start-up, both add-ins, the sheet read and
// written: startup_ms) and the request's 50,000 lookups made bare; vs_floor: the run over it.
void BM_XlhostGetData10000x5(benchmark::State& state) {
    const Setup& s = TheSetup();
    if (!s.present) {
        state.SkipWithError(
            "sample database not found: build it with `qipdb sample --to "
            "$QIP_BENCH_DATA_HOME/QIPLarkspan`");
        return;
    }
    const std::vector<std::string> args = {
        "run",      s.book,
        "--select", "A2",
        "--click",  "QIPLarkspan",
        "--set",    "frmMain.ListView1=City,State,CountyName,Latitude,Longitude",
        "--press",  "frmMain.cmdAdd",
        "--press",  "frmMain.cmdOK",
        "--answer", "Yes",  // the warning about the number of data items
        "--out",    s.out};
    double seconds = 0, cpu = 0, peak = 0;
    for (auto _ : state) {
        ProcessRun run = Xlhost(args);
        if (run.status != 0) {
            state.SkipWithError("xlhost run failed");
            return;
        }
        state.SetIterationTime(run.wallSeconds);
        seconds += run.wallSeconds;
        cpu += run.cpuSeconds;
        peak = std::max(peak, run.peakMB);
    }
    std::ifstream result(s.out);
    std::string line;
    int lines = 0;
    bool filled = false;
    while (std::getline(result, line)) {
        ++lines;
        if (lines == kIndexes + 1)
            filled = std::count(line.begin(), line.end(), ',') >= 5 &&
                     line.find("Not Found") == std::string::npos;
    }
    if (lines != kIndexes + 1 || !filled) state.SkipWithError("unexpected sheet written");
    state.counters["limit_ms"] = 1000;
    const double n = static_cast<double>(state.iterations());
    state.counters["ratio"] = cpu / n;
    state.counters["wall_ms"] = seconds / n * 1000;
    state.counters["peak_MB"] = peak;
    ProcessRun bare = Xlhost({"run", s.book, "--out", s.out});
    const double lookups =
        BareLookupsMs(s.path, s.keys, "City,State,CountyName,Latitude,Longitude,");
    state.counters["startup_ms"] = bare.cpuSeconds * 1000;
    state.counters["floor_ms"] = bare.cpuSeconds * 1000 + lookups;
    // The processor time of the whole run over its floor (the goal is 1.2 or less).
    state.counters["vs_floor"] = cpu / n * 1000 / (bare.cpuSeconds * 1000 + lookups);
}
BENCHMARK(BM_XlhostGetData10000x5)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The book of the largest request: every row of the old grid below its heading holds a code
// (the sample's codes over again once they run out), so 65,535 x 5 = 327,675 formulas.
constexpr int kFullRows = 65535;
constexpr int kFullFields = 5;

const std::string& FullBook() {
    static const std::string book = [] {
        const Setup& s = TheSetup();
        if (!s.present) return std::string();
        std::string path = std::filesystem::path(s.book).parent_path() / "full.csv";
        std::ofstream out(path);
        out << "ZIP\n";
        for (int i = 0; i < kFullRows; ++i)
            out << qip::ScrambleText(s.keys[static_cast<size_t>(i) % s.keys.size()]) << "\n";
        return path;
    }();
    return book;
}

// Memory of Get Data of 65,535 codes x 5 fields through `xlhost run`: the peak resident memory
// of the run above that of the same run without the request (book read, add-ins loaded, the
// sheet written out: start_MB), per formula (per_formula_B, limit_B beside it). Its floor: one
// cell's value as the host's Variant holds it (floor_B), the least a result can take.
void BM_XlhostGetData65535x5Memory(benchmark::State& state) {
    const Setup& s = TheSetup();
    const std::string& book = FullBook();
    if (!s.present || book.empty()) {
        state.SkipWithError("sample database not found");
        return;
    }
    const std::string out = std::filesystem::path(s.out).parent_path() / "full_out.csv";
    const std::vector<std::string> args = {
        "run",      book,
        "--select", "A2",
        "--click",  "QIPLarkspan",
        "--set",    "frmMain.ListView1=City,State,CountyName,Latitude,Longitude",
        "--press",  "frmMain.cmdAdd",
        "--press",  "frmMain.cmdOK",
        "--answer", "Yes",
        "--out",    out};
    double peak = 0, cpu = 0;
    for (auto _ : state) {
        ProcessRun run = Xlhost(args);
        if (run.status != 0) {
            state.SkipWithError("xlhost run failed");
            return;
        }
        state.SetIterationTime(run.wallSeconds);
        cpu += run.cpuSeconds;
        peak = std::max(peak, run.peakMB);
    }
    std::ifstream result(out);
    std::string line, last;
    int lines = 0;
    while (std::getline(result, line)) {
        ++lines;
        last = line;
    }
    if (lines != kFullRows + 1 || std::count(last.begin(), last.end(), ',') < kFullFields ||
        last.find("Not Found") != std::string::npos)
        state.SkipWithError("unexpected sheet written");
    double start = 0;
    for (int i = 0; i < 2; ++i) start = std::max(start, Xlhost({"run", book, "--out", out}).peakMB);
    const double formulas = double(kFullRows) * kFullFields;
    state.counters["peak_MB"] = peak;
    state.counters["start_MB"] = start;
    state.counters["cpu_ms"] = cpu / static_cast<double>(state.iterations()) * 1000;
    state.counters["per_formula_B"] = (peak - start) * 1048576 / formulas;
    state.counters["limit_B"] = 120;
    state.counters["floor_B"] = sizeof(runtime::Variant);
}
BENCHMARK(BM_XlhostGetData65535x5Memory)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// The same request with a registry that holds one value of arg MB (0: the registry as the add-ins
// leave it). Goal: with 50 MB within three times the time of the small one (ratio_to_small).
void BM_XlhostGetDataBigRegistry(benchmark::State& state) {
    const Setup& s = TheSetup();
    if (!s.present) {
        state.SkipWithError("sample database not found");
        return;
    }
    const std::string reg = std::string(getenv("XDG_CONFIG_HOME")) + "/qip/registry.reg";
    std::string original;
    {
        std::ifstream in(reg, std::ios::binary);
        original.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const size_t megabytes = static_cast<size_t>(state.range(0));
    if (megabytes)
        std::ofstream(reg, std::ios::binary | std::ios::app)
            << "\n[HKEY_CURRENT_USER\\Software\\QIPBench]\n\"Big\"=\""
            << std::string(megabytes << 20, 'x') << "\"\n";
    const std::vector<std::string> args = {"run",      s.book,
                                           "--select", "A2",
                                           "--click",  "QIPLarkspan",
                                           "--set",    "frmMain.ListView1=City,State",
                                           "--press",  "frmMain.cmdAdd",
                                           "--press",  "frmMain.cmdOK",
                                           "--answer", "Yes",
                                           "--out",    s.out};
    double seconds = 0, cpu = 0, peak = 0;
    for (auto _ : state) {
        ProcessRun run = Xlhost(args);
        if (run.status != 0) {
            state.SkipWithError("xlhost run failed");
            break;
        }
        state.SetIterationTime(run.wallSeconds);
        seconds += run.wallSeconds;
        cpu += run.cpuSeconds;
        peak = std::max(peak, run.peakMB);
    }
    if (megabytes) {
        // The long value is still in the file as it was put there, whatever the run wrote.
        std::ifstream in(reg, std::ios::binary);
        const std::string after((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        const size_t at = after.find("\"Big\"=\"");
        const size_t n = megabytes << 20;
        if (at == std::string::npos || after.size() < at + 7 + n + 1 ||
            after.find_first_not_of('x', at + 7) != at + 7 + n || after[at + 7 + n] != '"')
            state.SkipWithError("the registry's long value was changed");
    }
    std::ofstream(reg, std::ios::binary | std::ios::trunc) << original;
    static double small = 0;
    const double n = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["wall_ms"] = seconds / n * 1000;
    state.counters["cpu_ms"] = cpu / n * 1000;
    state.counters["peak_MB"] = peak;
    if (!megabytes) small = cpu / n;
    if (megabytes && small > 0) state.counters["ratio_to_small"] = cpu / n / small;
}
BENCHMARK(BM_XlhostGetDataBigRegistry)
    ->Arg(0)
    ->Arg(50)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
