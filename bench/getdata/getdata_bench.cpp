// Speed of one Get Data request: 10,000 ZIP codes down a column, 10 fields, so 100,000 formulas
// written and calculated by the worksheet-function library, loaded from its built library.
//
// The sample database comes from `qipdb sample --to DATA_HOME/QIPLarkspan`. The benchmark reads
// it from $QIP_BENCH_DATA_HOME/QIPLarkspan/ (else the user's own data home) and skips when it is
// not there. The registry it writes goes to a temporary folder of its own.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/getdata/bare_lookups.h"
#include "getdata/get_data.h"
#include "platform/com/com.h"
#include "platform/excel/excel.h"
#include "runtime/convert.h"
#include "settings/common.h"
#include "settings/store.h"

namespace {

using runtime::Variant;

constexpr int kIndexes = 10000;
// Ten fields of the sample's ZIP table (it has eight columns; two are asked twice).
constexpr const char* kFieldList =
    "City,State,StateFullName,CountyName,CountyFIPS,Latitude,Longitude,ZipCode,City,State,";

struct Host {
    bool present = false;
    std::string path;               // the database
    std::vector<std::string> zips;  // as written on the sheet
    std::vector<std::string> keys;  // as stored in the database
    runtime::Ref<excel::Application> app;
};

Host& TheHost() {
    static Host h = [] {
        Host out;
        if (const char* home = getenv("QIP_BENCH_DATA_HOME")) setenv("XDG_DATA_HOME", home, 1);
        char config[] = "/tmp/getdata_bench_XXXXXX";
        if (mkdtemp(config)) setenv("XDG_CONFIG_HOME", config, 1);
        std::string path = qip::DefaultDatabasePath();
        if (!std::filesystem::exists(path)) return out;
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT DISTINCT ZipCode FROM QIPZipCodeData", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW && static_cast<int>(out.zips.size()) < kIndexes) {
            out.keys.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            out.zips.push_back(qip::ScrambleText(out.keys.back()));
        }
        out.path = path;
        sqlite3_finalize(st);
        sqlite3_close(db);
        if (static_cast<int>(out.zips.size()) < kIndexes) return out;

        if (com::RegisterServer(QIP_FUNCTIONS_LIB) != com::S_OK) return out;
        excel::Options options;
        options.rows = 65536;
        options.columns = 256;
        out.app = excel::Application::Create(options);
        out.app->Workbooks()->Add();
        out.app->LoadCOMAddIns();
        out.app->AddIns()->Add("QIPLarkspanCF.Connect")->SetInstalled(true);
        auto sheet = out.app->ActiveSheet();
        sheet->Cells(1, 1)->SetValue(Variant("Zip"));
        for (int i = 0; i < kIndexes; ++i) {
            sheet->Cells(i + 2, 1)->SetNumberFormat("@");
            sheet->Cells(i + 2, 1)->SetValue(Variant(out.zips[static_cast<size_t>(i)]));
        }
        qip::SettingsStore = runtime::Make<qip::clsSettings>();
        qip::SettingsStore->SetDataFeed("QIPZipCode");
        qip::SettingsStore->SetFieldList(kFieldList);
        qip::SettingsStore->SetNumberOfFields(10);
        out.present = true;
        return out;
    }();
    return h;
}

// The process's resident memory now, in MB.
double ResidentMB() {
    long pages = 0, resident = 0;
    if (FILE* f = fopen("/proc/self/statm", "r")) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576;
}

double HeapMB() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd) / 1048576;
}

double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Repeat of a recorded request from A2: the run without its dialog.
void BM_GetData10000x10(benchmark::State& state) {
    Host& h = TheHost();
    if (!h.present) {
        state.SkipWithError(
            "sample database not found: build it with `qipdb sample --to "
            "$QIP_BENCH_DATA_HOME/QIPLarkspan`");
        return;
    }
    auto sheet = h.app->ActiveSheet();
    // Resident memory with the host ready and the ZIP codes in place, before any request.
    const double base = ResidentMB();
    double calculating = 0;  // processor milliseconds
    for (auto _ : state) {
        state.PauseTiming();
        sheet->Range("B1:K10001")->Clear();
        sheet->Range("A2")->Select();
        state.ResumeTiming();
        const double start = CpuMs();
        bool repeat = true;
        qip::RunRowcaster(h.app, repeat);
        calculating += CpuMs() - start;
    }
    // ratio: processor time per request over the limit of one second (the goal is below 1),
    // measured in processor time so that a busy machine does not move it; its floor: the same
    // lookups made bare (floor_ms). peak_MB: the
    // process's peak resident memory with the 100,000 formulas in place (the limit is 50).
    // Its floor: the memory before the request (base_MB) and the bare values of the 100,000
    // results, held in one array (values_MB), together floor_MB.
    state.counters["limit_ms"] = 1000;
    state.counters["ratio"] = calculating / static_cast<double>(state.iterations()) / 1000;
    state.counters["floor_ms"] = BareLookupsMs(h.path, h.keys, kFieldList);
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    state.counters["peak_MB"] = static_cast<double>(use.ru_maxrss) / 1024;
    const double heapBefore = HeapMB();
    Variant values = sheet->Range("B2:K10001")->Value();
    const double bare = HeapMB() - heapBefore;
    state.counters["base_MB"] = base;
    state.counters["values_MB"] = bare;
    state.counters["floor_MB"] = base + bare;
    std::string last = runtime::CStr(sheet->Range("K10001")->Formula());
    std::string value = runtime::CStr(sheet->Range("B10001")->Value());
    if (last != "=QIPZipCode(A10001,\"State\")" || value.empty() ||
        value.find("Not Found") != std::string::npos)
        state.SkipWithError(("unexpected result: " + last + " / " + value).c_str());
    state.SetItemsProcessed(state.iterations() * kIndexes * 10);
}
BENCHMARK(BM_GetData10000x10)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
