// Writing a plain 1,000,000-cell book as .xlsx (bench/plain_book.h), beside its floor.
//
// The book is read once from CSV into the host's model. Each iteration saves it as the host does
// (excel::SaveXlsx: the package written, put right where needed and read back), then writes the
// same cells with libxlsxwriter in its constant-memory mode and nothing else, in turn in one
// process, each timed by the process's processor time. Then, as whole processes, the peak memory
// of `xlhost run BOOK.csv` with `--out BOOK.xlsx` beside `--out BOOK.csv`, and of the floor
// program writing the same book. Everything goes to a temporary folder of its own.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/plain_book.h"
#include "bench/process_run.h"
#include "platform/excel/excel.h"
#include "platform/excel/xlsx.h"

namespace {

std::string g_made;  // the temporary folder, removed as the program ends

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Setup {
    std::string dir, csv;
    runtime::Ref<excel::Application> app;
    runtime::Ref<excel::Workbook> book;
    std::string problem;  // why there is nothing to measure
};

Setup& TheSetup() {
    static Setup s = [] {
        Setup out;
        char dir[] = "/tmp/xlsx_write_bench_XXXXXX";
        if (!mkdtemp(dir)) {
            out.problem = "cannot make a temporary folder";
            return out;
        }
        out.dir = g_made = dir;
        setenv("XDG_CONFIG_HOME", dir, 1);
        setenv("XDG_DATA_HOME", dir, 1);
        out.csv = out.dir + "/plain.csv";
        {
            std::ofstream csv(out.csv, std::ios::binary);
            for (int r = 1; r <= qipbench::kPlainRows; ++r)
                csv << qipbench::PlainCsvLine(r) << "\n";
        }
        out.app = excel::Application::Create();
        out.book = out.app->Workbooks()->Open(out.csv);
        if (!out.book) out.problem = "the book does not open";
        return out;
    }();
    return s;
}

// host_s and floor_s: the processor time of the host's save and of the floor's write (medians);
// ratio: the median of host over floor, pair by pair (the goal is 1.5 or less). host_MB, csv_MB
// and floor_MB: the peak memory of `xlhost run` to .xlsx, of the same to .csv and of the floor
// program, as whole processes; over_csv_MB: host_MB - csv_MB.
void BM_WriteMillionCellBook(benchmark::State& state) {
    Setup& s = TheSetup();
    if (!s.problem.empty()) {
        state.SkipWithError(s.problem.c_str());
        return;
    }
    const std::string hostOut = s.dir + "/host.xlsx", floorOut = s.dir + "/floor.xlsx";
    std::vector<double> host, floor, ratio;
    for (auto _ : state) {
        double start = CpuSeconds();
        excel::SaveXlsx(*s.book, hostOut);
        const double h = CpuSeconds() - start;
        start = CpuSeconds();
        if (!qipbench::WritePlainFloor(floorOut.c_str())) {
            state.SkipWithError("the floor could not write its book");
            return;
        }
        const double f = CpuSeconds() - start;
        state.SetIterationTime(h);
        host.push_back(h);
        floor.push_back(f);
        ratio.push_back(h / f);
    }
    state.counters["host_s"] = qipbench::Median(host);
    state.counters["floor_s"] = qipbench::Median(floor);
    state.counters["ratio"] = qipbench::Median(ratio);
    state.counters["limit"] = 1.5;
    const std::string toCsv = s.dir + "/out.csv";
    qipbench::ProcessRun xlsx = qipbench::RunProcess({QIP_XLHOST, "run", s.csv, "--out", hostOut});
    qipbench::ProcessRun csv = qipbench::RunProcess({QIP_XLHOST, "run", s.csv, "--out", toCsv});
    qipbench::ProcessRun bare = qipbench::RunProcess({QIP_XLSX_FLOOR, "plain", floorOut});
    if (xlsx.status != 0 || csv.status != 0 || bare.status != 0) {
        state.SkipWithError("a whole-process run failed");
        return;
    }
    state.counters["host_MB"] = xlsx.peakMB;
    state.counters["csv_MB"] = csv.peakMB;
    state.counters["over_csv_MB"] = xlsx.peakMB - csv.peakMB;
    state.counters["floor_MB"] = bare.peakMB;
}
BENCHMARK(BM_WriteMillionCellBook)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TheSetup().book = nullptr;
    if (!g_made.empty()) std::filesystem::remove_all(g_made);
    return 0;
}
