// A formula filled down 200,000 rows, as the spreadsheet saves it (one shared formula, its text
// in the first cell alone), beside the same book with each row's formula written out: `xlhost run`
// on each as a whole process, to .xlsx (the book saved in place) and to CSV (which names the
// formulas kept as written that show old values).
//
// The formula has 500 characters and joins its row's cells B to Z in turn, as make_hostile.py's
// filled_down makes it; each row holds the value it gives. The goal: the shared book takes no
// more processor time and memory than the written-out one, to either output, and both give the
// same CSV. Everything goes to a temporary folder of its own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/process_run.h"

namespace {

namespace fs = std::filesystem;
using qipbench::Median;
using qipbench::ProcessRun;
using qipbench::RunProcess;

constexpr int kRows = 200000;
constexpr int kLength = 500;

struct Setup {
    std::string dir, shared, full;
    std::string problem;  // why there is nothing to measure
};

// Both books, made by make_hostile.py's formulas.
const Setup& TheSetup() {
    static const Setup s = [] {
        Setup out;
        out.dir = qipbench::OwnFolder("shared_formula_bench");
        if (out.dir.empty()) {
            out.problem = "cannot make a temporary folder";
            return out;
        }
        out.shared = out.dir + "/shared.xlsx";
        out.full = out.dir + "/full.xlsx";
        const char* script =
            "import sys\n"
            "sys.path.insert(0, sys.argv[1])\n"
            "import make_hostile as m\n"
            "rows, length = int(sys.argv[2]), int(sys.argv[3])\n"
            "value = m.filled_text(length, 1).rsplit('&', 1)[1].strip('\"')\n"
            "def book(each):\n"
            "    body = ''.join(f'<row r=\"{r}\"><c r=\"A{r}\" t=\"str\">{each(r)}<v>{value}</v>'\n"
            "                   '</c></row>' for r in range(1, rows + 1))\n"
            "    return m.zip_bytes(m.xlsx(sheet_xml=m.sheet(body)))\n"
            "def shared(r):\n"
            "    if r > 1:\n"
            "        return '<f t=\"shared\" si=\"0\"/>'\n"
            "    text = m.filled_text(length, 1).replace('&', '&amp;')\n"
            "    return f'<f t=\"shared\" ref=\"A1:A{rows}\" si=\"0\">{text}</f>'\n"
            "def full(r):\n"
            "    return '<f>' + m.filled_text(length, r).replace('&', '&amp;') + '</f>'\n"
            "for path, each in ((sys.argv[4], shared), (sys.argv[5], full)):\n"
            "    with open(path, 'wb') as f:\n"
            "        f.write(book(each))\n";
        const fs::path books = fs::path(QIP_SOURCE_DIR) / "tests" / "fixtures" / "books";
        if (RunProcess({"python3", "-c", script, books.string(), std::to_string(kRows),
                        std::to_string(kLength), out.shared, out.full})
                .status != 0)
            out.problem = "python3 could not make the books";
        return out;
    }();
    return s;
}

// shared_s and full_s, shared_MB and full_MB: the median processor time and the largest peak
// memory of `xlhost run` on each book to OUTPUT (the benchmark's argument: 0 .xlsx, 1 CSV);
// time_ratio and memory_ratio: the shared book's over the written-out one's (the goal is 1 or
// less). A run that does not end by opening the book is an error.
void BM_FilledDownFormula(benchmark::State& state) {
    const Setup& s = TheSetup();
    if (!s.problem.empty()) {
        state.SkipWithError(s.problem.c_str());
        return;
    }
    const std::string ext = state.range(0) == 0 ? ".xlsx" : ".csv";
    std::vector<double> sharedCpu, fullCpu;
    double sharedPeak = 0, fullPeak = 0;
    for (auto _ : state) {
        const ProcessRun shared =
            RunProcess({QIP_XLHOST, "run", s.shared, "--out", s.dir + "/from_shared" + ext});
        const ProcessRun full =
            RunProcess({QIP_XLHOST, "run", s.full, "--out", s.dir + "/from_full" + ext});
        if (shared.status != 0 || full.status != 0) {
            state.SkipWithError(shared.status != 0 ? "xlhost run refused the shared book"
                                                   : "xlhost run refused the written-out book");
            return;
        }
        sharedCpu.push_back(shared.cpuSeconds);
        fullCpu.push_back(full.cpuSeconds);
        sharedPeak = std::max(sharedPeak, shared.peakMB);
        fullPeak = std::max(fullPeak, full.peakMB);
    }
    if (ext == ".csv" && qipbench::ReadFile(s.dir + "/from_shared.csv") !=
                             qipbench::ReadFile(s.dir + "/from_full.csv")) {
        state.SkipWithError("the shared book reads as another sheet than the written-out one");
        return;
    }
    state.counters["shared_s"] = Median(sharedCpu);
    state.counters["full_s"] = Median(fullCpu);
    state.counters["shared_MB"] = sharedPeak;
    state.counters["full_MB"] = fullPeak;
    state.counters["time_ratio"] = Median(sharedCpu) / std::max(Median(fullCpu), 0.01);
    state.counters["memory_ratio"] = sharedPeak / std::max(fullPeak, 1.0);
}
BENCHMARK(BM_FilledDownFormula)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
