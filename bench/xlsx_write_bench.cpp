// Writing a plain 1,000,000-cell book as .xlsx (bench/plain_book.h), beside its floor.
//
// First, as whole processes, the peak memory of `xlhost run BOOK.csv` with `--out BOOK.xlsx`
// beside `--out BOOK.csv`, and of the floor program writing the same book. Then the book is read
// once from CSV into the host's model in this process; each iteration saves it as the host does
// (excel::SaveXlsx: the package written, put right where needed and read back), timed by this
// process's processor time, then the floor program writes the same cells with libxlsxwriter in its
// constant-memory mode and nothing else, timed by its own (a process of its own: the host's module
// makes the library's temporary files, which a process that loaded the library itself first would
// not let it). Everything goes to a temporary folder of its own.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <fstream>
#include <string>
#include <vector>

#include "bench/plain_book.h"
#include "bench/process_run.h"
#include "platform/excel/excel.h"
#include "platform/excel/xlsx.h"

namespace {

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Setup {
    std::string dir, csv;
    std::string problem;  // why there is nothing to measure
};

// The book as CSV in a temporary folder of its own.
const Setup& TheSetup() {
    static const Setup s = [] {
        Setup out;
        out.dir = qipbench::OwnFolder("xlsx_write_bench");
        if (out.dir.empty()) {
            out.problem = "cannot make a temporary folder";
            return out;
        }
        setenv("XDG_DATA_HOME", out.dir.c_str(), 1);
        out.csv = out.dir + "/plain.csv";
        std::ofstream csv(out.csv, std::ios::binary);
        for (int r = 1; r <= qipbench::kPlainRows; ++r) csv << qipbench::PlainCsvLine(r) << "\n";
        return out;
    }();
    return s;
}

// host_MB, csv_MB, floor_MB: the peak memory of `xlhost run BOOK.csv` to .xlsx, of the same to
// .csv and of the floor program, as whole processes (medians); over_csv_MB: host_MB - csv_MB, the
// median pair by pair. Run before the book is read into this process, whose memory a process it
// starts would count as its own until it runs its program.
void BM_WholeProcessPeakMemory(benchmark::State& state) {
    const Setup& s = TheSetup();
    if (!s.problem.empty()) {
        state.SkipWithError(s.problem.c_str());
        return;
    }
    const std::string xlsxOut = s.dir + "/whole.xlsx", csvOut = s.dir + "/whole.csv",
                      floorOut = s.dir + "/floor_whole.xlsx";
    std::vector<double> xlsx, csv, floor, over;
    for (auto _ : state) {
        qipbench::ProcessRun a = qipbench::RunProcess({QIP_XLHOST, "run", s.csv, "--out", xlsxOut});
        qipbench::ProcessRun b = qipbench::RunProcess({QIP_XLHOST, "run", s.csv, "--out", csvOut});
        qipbench::ProcessRun f = qipbench::RunProcess({QIP_XLSX_FLOOR, "plain", floorOut});
        if (a.status != 0 || b.status != 0 || f.status != 0) {
            state.SkipWithError("a run failed");
            return;
        }
        state.SetIterationTime(a.wallSeconds);
        xlsx.push_back(a.peakMB);
        csv.push_back(b.peakMB);
        floor.push_back(f.peakMB);
        over.push_back(a.peakMB - b.peakMB);
    }
    state.counters["host_MB"] = qipbench::Median(xlsx);
    state.counters["csv_MB"] = qipbench::Median(csv);
    state.counters["floor_MB"] = qipbench::Median(floor);
    state.counters["over_csv_MB"] = qipbench::Median(over);
}
BENCHMARK(BM_WholeProcessPeakMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// host_s and floor_s: the processor time of the host's save of the book (read once into this
// process) and of the floor's write (medians); ratio: host over floor, the median pair by pair
// (the goal is 1.4 or less).
void BM_WriteMillionCellBook(benchmark::State& state) {
    const Setup& s = TheSetup();
    if (!s.problem.empty()) {
        state.SkipWithError(s.problem.c_str());
        return;
    }
    runtime::Ref<excel::Application> app = excel::Application::Create();
    runtime::Ref<excel::Workbook> book = app->Workbooks()->Open(s.csv);
    const std::string hostOut = s.dir + "/host.xlsx", floorOut = s.dir + "/floor.xlsx";
    std::vector<double> host, floor, ratio;
    for (auto _ : state) {
        double start = CpuSeconds();
        excel::SaveXlsx(*book, hostOut);
        const double h = CpuSeconds() - start;
        const qipbench::ProcessRun run = qipbench::RunProcess({QIP_XLSX_FLOOR, "plain", floorOut});
        if (run.status != 0) {
            state.SkipWithError("the floor could not write its book");
            return;
        }
        const double f = run.cpuSeconds;
        state.SetIterationTime(h);
        host.push_back(h);
        floor.push_back(f);
        ratio.push_back(h / f);
    }
    state.counters["host_s"] = qipbench::Median(host);
    state.counters["floor_s"] = qipbench::Median(floor);
    state.counters["ratio"] = qipbench::Median(ratio);
    state.counters["limit"] = 1.4;
}
BENCHMARK(BM_WriteMillionCellBook)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
