// Chained formulas as a whole `xlhost run`: 100,000 formulas in column A, each reading the next
// row (up) or the row before (down), ending in a formula the host keeps as written (=LEN("x")),
// with their values and without (the running chain whose formulas all wait on the kept one),
// made by make_hostile.py --chains. Each is written as .xlsx and as CSV and timed beside the book
// of as many formulas that read no other formula (=B1 to =Bn over numbers) with values or
// without alike. The goal: each chain within 1.5 times the processor time of its flat book;
// past_bound counts the runs past it or that end other than by writing (the goal is 0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/process_run.h"

namespace {

namespace fs = std::filesystem;
using qipbench::ProcessRun;
using qipbench::RunProcess;

constexpr double kRatio = 1.5;
constexpr int kRuns = 3;  // a book's time is the median of its runs

std::string g_made;  // the temporary folder, removed as the program ends

const std::string& Folder() {
    static const std::string folder = [] {
        std::string dir = g_made = qipbench::MakeHome("formula_chains_bench");
        const fs::path script =
            fs::path(QIP_SOURCE_DIR) / "tests" / "fixtures" / "books" / "make_hostile.py";
        if (!dir.empty()) RunProcess({"python3", script.string(), "--chains", dir});
        return dir;
    }();
    return folder;
}

// The median processor time of `xlhost run BOOK --out OUT`; -1 when a run does not write.
double CpuSeconds(const std::string& book, const std::string& out) {
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        const ProcessRun run = RunProcess({QIP_XLHOST, "run", book, "--out", out});
        if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) return -1;
        times.push_back(run.cpuSeconds);
    }
    return qipbench::Median(times);
}

// Counters: each chain's processor time over its flat book's, as .xlsx and as CSV
// ("up_valueless_csv"), the worst of them, the flat books' seconds, and past_bound.
void BM_FormulaChains(benchmark::State& state) {
    const std::string& dir = Folder();
    if (dir.empty() || !fs::exists(dir + "/flat.xlsx")) {
        state.SkipWithError("make_hostile.py --chains could not make the books");
        return;
    }
    for (auto _ : state) {
        double worst = 0, past = 0;
        for (const char* values : {"", "-valueless"})
            for (const char* kind : {"xlsx", "csv"}) {
                const std::string out = dir + "/out." + kind;
                const double flat = CpuSeconds(dir + "/flat" + values + ".xlsx", out);
                const std::string tag = std::string(*values ? "valueless_" : "") + kind;
                state.counters["flat_" + tag + "_s"] = flat;
                for (const char* way : {"up", "down"}) {
                    const double chain = CpuSeconds(dir + "/chain-" + way + values + ".xlsx", out);
                    const double ratio = chain < 0 || flat <= 0 ? -1 : chain / flat;
                    state.counters[std::string(way) + "_" + tag] = ratio;
                    if (ratio < 0 || ratio > kRatio) {
                        ++past;
                        std::fprintf(stderr,
                                     "past its bound: chain-%s%s to %s (%.2f s, flat %.2f s)\n",
                                     way, values, kind, chain, flat);
                    }
                    worst = std::max(worst, ratio);
                }
            }
        state.counters["worst_ratio"] = worst;
        state.counters["past_bound"] = past;
    }
}
BENCHMARK(BM_FormulaChains)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_made.empty()) fs::remove_all(g_made);
    return 0;
}
