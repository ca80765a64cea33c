// Every hostile workbook of up to 1 MB either opens within its bounds or is refused: `xlhost run
// FILE --out OUT.xlsx` on each package of tests/fixtures/books/hostile and on the larger ones
// make_hostile.py makes (--large) into a temporary folder, each run timed as a whole process.
//
// A run's bound is 5 s of processor time and 300 MB of peak memory, on a quiet machine. The
// .ods that repeats ten add-in formulas over 100,000 rows is real work: its bound is twice the
// processor time and memory of the same formulas read from a CSV and written as .xlsx. A book of
// formulas the host keeps as written (kept-*) is also written as CSV, which names the ones that
// show old values: the one of 100,000 rows within 1.5 times the processor time of its .xlsx.
// Each file past its bound, and each run that ends other than by opening (0) or refusing (1), is
// printed on the error stream; past_bound counts them (the goal is 0).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/process_run.h"

namespace {

namespace fs = std::filesystem;
using qipbench::ProcessRun;
using qipbench::RunProcess;

constexpr double kCpuSeconds = 5;
constexpr double kPeakMB = 300;
constexpr const char* kFormulas = "formulas-10x100000.ods";
constexpr const char* kKeptRows = "kept-rows-100000.xlsx";
constexpr double kKeptCsvRatio = 1.5;

std::string g_made;  // the temporary folder, removed as the program ends

struct Setup {
    std::string dir;
    std::vector<std::string> files;
    ProcessRun formulasCsv;  // the CSV path's figures for the same formulas
    std::string problem;
};

const Setup& TheSetup() {
    static const Setup s = [] {
        Setup out;
        out.dir = g_made = qipbench::MakeHome("hostile_books_bench");
        if (out.dir.empty()) {
            out.problem = "cannot make a temporary folder";
            return out;
        }
        const fs::path books = fs::path(QIP_SOURCE_DIR) / "tests" / "fixtures" / "books";
        const std::string large = out.dir + "/large";
        fs::create_directory(large);
        if (RunProcess({"python3", (books / "make_hostile.py").string(), "--large", large})
                .status != 0) {
            out.problem = "make_hostile.py --large failed";
            return out;
        }
        for (const fs::path& folder : {books / "hostile", fs::path(large)})
            for (const auto& entry : fs::directory_iterator(folder))
                if (entry.path().extension() == ".xlsx" || entry.path().extension() == ".ods")
                    out.files.push_back(entry.path().string());
        std::sort(out.files.begin(), out.files.end());
        // The formulas' book as a CSV, written as .xlsx by the CSV path.
        const std::string csv = out.dir + "/formulas.csv";
        {
            std::ofstream text(csv, std::ios::binary);
            const char* fields[] = {"City",       "State",     "County",    "AreaCode",
                                    "TimeZone",   "Latitude",  "Longitude", "Elevation",
                                    "Population", "Households"};
            for (int r = 0; r < 100000; ++r) {
                for (int f = 0; f < 10; ++f)
                    text << (f ? "," : "") << "\"=QIPZipCode(A1,\"\"" << fields[f] << "\"\")\"";
                text << "\n";
            }
        }
        ProcessRun run = RunProcess({QIP_XLHOST, "run", csv, "--out", out.dir + "/formulas.xlsx"});
        if (run.status != 0) out.problem = "xlhost could not write the formulas' CSV as .xlsx";
        out.formulasCsv = run;
        return out;
    }();
    return s;
}

// files: the packages walked; past_bound: those past their bound or ended otherwise than by
// opening or refusing; worst_cpu_s and worst_MB: the largest figures of any file;
// formulas_ratio: the formulas' .ods peak memory over the CSV path's; kept_csv_ratio: the
// processor time of the 100,000 rows of kept formulas as CSV over theirs as .xlsx.
void BM_HostileBooks(benchmark::State& state) {
    const Setup& s = TheSetup();
    if (!s.problem.empty()) {
        state.SkipWithError(s.problem.c_str());
        return;
    }
    const std::string out = s.dir + "/out.xlsx", csv = s.dir + "/out.csv";
    double past = 0, worstCpu = 0, worstPeak = 0, formulasRatio = 0, keptRatio = 0;
    for (auto _ : state) {
        past = 0;
        for (const std::string& file : s.files) {
            const std::string name = fs::path(file).filename().string();
            ProcessRun run = RunProcess({QIP_XLHOST, "run", file, "--out", out});
            if (name.starts_with("kept-")) {
                const ProcessRun asCsv = RunProcess({QIP_XLHOST, "run", file, "--out", csv});
                const double ratio = asCsv.cpuSeconds / std::max(run.cpuSeconds, 0.01);
                if (name == kKeptRows) keptRatio = ratio;
                // A book the reading budget refuses is refused whatever the output.
                if (asCsv.status != run.status || asCsv.cpuSeconds > kCpuSeconds ||
                    asCsv.peakMB > kPeakMB || (name == kKeptRows && ratio > kKeptCsvRatio)) {
                    ++past;
                    std::fprintf(stderr,
                                 "past its bound: %s as CSV (status %d, %.1f s, %.1f times its "
                                 ".xlsx, %.0f MB)\n",
                                 name.c_str(), asCsv.status, asCsv.cpuSeconds, ratio, asCsv.peakMB);
                }
            }
            const bool formulas = name == kFormulas;
            const double peakBound = formulas ? 2 * s.formulasCsv.peakMB : kPeakMB;
            const double cpuBound = formulas ? 2 * s.formulasCsv.cpuSeconds : kCpuSeconds;
            if (formulas) formulasRatio = run.peakMB / s.formulasCsv.peakMB;
            if (!formulas) worstCpu = std::max(worstCpu, run.cpuSeconds);
            if (!formulas) worstPeak = std::max(worstPeak, run.peakMB);
            const bool ended = WIFEXITED(run.status) &&
                               (WEXITSTATUS(run.status) == 0 || WEXITSTATUS(run.status) == 1);
            if (!ended || run.cpuSeconds > cpuBound || run.peakMB > peakBound) {
                ++past;
                std::fprintf(stderr, "past its bound: %s (%s, %.1f s of %.1f, %.0f MB of %.0f)\n",
                             name.c_str(),
                             !ended                    ? "no exit of 0 or 1"
                             : WEXITSTATUS(run.status) ? "refused"
                                                       : "opened",
                             run.cpuSeconds, cpuBound, run.peakMB, peakBound);
            }
        }
    }
    state.counters["files"] = static_cast<double>(s.files.size());
    state.counters["past_bound"] = past;
    state.counters["worst_cpu_s"] = worstCpu;
    state.counters["worst_MB"] = worstPeak;
    state.counters["formulas_ratio"] = formulasRatio;
    state.counters["kept_csv_ratio"] = keptRatio;
}
BENCHMARK(BM_HostileBooks)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_made.empty()) fs::remove_all(g_made);
    return 0;
}
