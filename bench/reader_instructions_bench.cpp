// The instructions the readers spend on the budget scanner: a book of 1,000,000 cells (500,000
// rows of a five-digit code and a place's name) read as .xlsx and as .ods, each with the scanner
// and without it, side by side in one run. The .xlsx is written by `xlhost run` from a CSV, the
// .ods by LibreOffice from that .xlsx. Each read is counted by callgrind (valgrind, run from the
// PATH) in book_read_probe, which opens the book in-process with the instrumentation on for that
// read alone; the benchmark build's file module reads without the scanner when
// QIP_BENCH_NO_MARKUP_SCAN is set (part_input.cpp), and no other build's does.
//
// xlsx_ratio and ods_ratio: the instructions with the scanner over those without it (the goal is
// 1.03 or less); xlsx_Minstr and ods_Minstr: millions of instructions with the scanner; the four
// reads run at once.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_run.h"

namespace {

namespace fs = std::filesystem;
using qipbench::RunProcess;

constexpr int kRows = 500000;

std::string g_made;  // the temporary folder, removed as the program ends

struct Setup {
    std::string dir, warm, xlsx, ods;
    std::string problem;
};

const Setup& TheSetup() {
    static const Setup s = [] {
        Setup out;
        out.dir = g_made = qipbench::MakeHome("reader_instructions_bench");
        if (out.dir.empty()) {
            out.problem = "cannot make a temporary folder";
            return out;
        }
        const std::string csv = out.dir + "/book.csv";
        {
            std::ofstream text(csv, std::ios::binary);
            for (int i = 0; i < kRows; ++i) text << 10000 + i % 90000 << ",place " << i << "\n";
        }
        out.warm = out.dir + "/warm.xlsx";
        out.xlsx = out.dir + "/book.xlsx";
        out.ods = out.dir + "/book.ods";
        { std::ofstream(out.dir + "/warm.csv") << "1,a\n"; }
        if (RunProcess({QIP_XLHOST, "run", out.dir + "/warm.csv", "--out", out.warm}).status ||
            RunProcess({QIP_XLHOST, "run", csv, "--out", out.xlsx}).status) {
            out.problem = "xlhost could not write the books";
            return out;
        }
        if (RunProcess({"soffice", "-env:UserInstallation=file://" + out.dir + "/lo", "--headless",
                        "--convert-to", "ods", "--outdir", out.dir, out.xlsx})
                    .status != 0 ||
            !fs::exists(out.ods))
            out.problem = "LibreOffice (soffice) could not write the .ods";
        return out;
    }();
    return s;
}

// The instructions callgrind counted while book_read_probe read `book` (its counts in `counts`),
// with the scanner or without it; 0 when the read failed.
double Instructions(const Setup& s, const std::string& book, bool scanner,
                    const std::string& counts) {
    std::vector<std::string> args = {"valgrind",
                                     "--tool=callgrind",
                                     "--instr-atstart=no",
                                     "--callgrind-out-file=" + counts,
                                     QIP_READ_PROBE,
                                     s.warm,
                                     book};
    // The switch reaches the probe through its environment alone.
    if (!scanner) args.insert(args.begin(), {"env", "QIP_BENCH_NO_MARKUP_SCAN=1"});
    if (RunProcess(args).status != 0) return 0;
    std::istringstream lines(qipbench::ReadFile(counts));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("totals:", 0) == 0) return std::stod(line.substr(7));
    return 0;
}

void BM_ScannerInstructions(benchmark::State& state) {
    const Setup& s = TheSetup();
    if (!s.problem.empty()) {
        state.SkipWithError(s.problem.c_str());
        return;
    }
    double figures[2][2] = {};  // [xlsx, ods][with, without]
    for (auto _ : state) {
        // The four reads at once: callgrind runs a program many times slower than it runs.
        const std::string* books[] = {&s.xlsx, &s.ods};
        std::vector<std::thread> reads;
        for (int b = 0; b < 2; ++b)
            for (int without = 0; without < 2; ++without)
                reads.emplace_back([&, b, without] {
                    figures[b][without] =
                        Instructions(s, *books[b], without == 0,
                                     s.dir + "/callgrind." + std::to_string(b * 2 + without));
                });
        for (std::thread& read : reads) read.join();
    }
    for (auto& book : figures)
        for (double f : book)
            if (f == 0) {
                state.SkipWithError("a read under callgrind failed (is valgrind installed?)");
                return;
            }
    state.counters["xlsx_ratio"] = figures[0][0] / figures[0][1];
    state.counters["ods_ratio"] = figures[1][0] / figures[1][1];
    state.counters["xlsx_Minstr"] = figures[0][0] / 1e6;
    state.counters["ods_Minstr"] = figures[1][0] / 1e6;
}
BENCHMARK(BM_ScannerInstructions)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_made.empty()) fs::remove_all(g_made);
    return 0;
}
