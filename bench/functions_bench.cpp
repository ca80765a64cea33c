// Speed of the worksheet functions on the sample database, through the late-bound call the host
// makes (Invoke by name with converted arguments), next to a bare prepared SQLite lookup.
//
// The sample database comes from `qipdb sample --to DATA_HOME/QIPLarkspan`. The benchmark reads
// it from $QIP_BENCH_DATA_HOME/QIPLarkspan/ (else the user's own data home) and skips when it is
// not there.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/process_run.h"
#include "functions/common.h"
#include "functions/connect.h"
#include "functions/distance.h"
#include "functions/quick_sort.h"
#include "platform/system/system.h"
#include "runtime/convert.h"
#include "settings/common.h"

namespace {

using runtime::Variant;

struct Sample {
    bool present = false;
    std::string path;
    std::vector<std::string> zips;  // plain codes, in table order
};

const Sample& TheSample() {
    static const Sample s = [] {
        Sample out;
        if (const char* home = getenv("QIP_BENCH_DATA_HOME")) setenv("XDG_DATA_HOME", home, 1);
        out.path = qip::DefaultDatabasePath();
        out.present = std::filesystem::exists(out.path);
        if (!out.present) return out;
        sqlite3* db = nullptr;
        sqlite3_open_v2(out.path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT DISTINCT ZipCode FROM QIPZipCodeData", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            out.zips.push_back(
                qip::ScrambleText(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))));
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }();
    return s;
}

// This program's own path, to run it again as a fresh process.
std::string SelfPath() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

bool Skip(benchmark::State& state) {
    if (TheSample().present && TheSample().zips.size() > 1000) return false;
    state.SkipWithError(
        "sample database not found: build it with `qipdb sample --to "
        "$QIP_BENCH_DATA_HOME/QIPLarkspan`");
    return true;
}

runtime::Ref<qip::Connect> Connected() {
    auto c = runtime::Make<qip::Connect>();
    c->OnConnection(Variant(), Variant(int32_t{1}), Variant(), Variant());
    return c;
}

Variant Call(qip::Connect& c, const char* member, std::vector<Variant>& args) {
    return c.Invoke(member, runtime::CallKind::Method, args);
}

// A bare prepared lookup of a ZIP code's city, as a stand-in connection would make it with none
// of the layers above.
class BareLookup {
  public:
    // `unlocked`: the file is opened immutable, so no statement takes or drops a lock.
    explicit BareLookup(bool unlocked) {
        std::string uri = "file:" + TheSample().path + (unlocked ? "?immutable=1" : "");
        sqlite3_open_v2(uri.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
        sqlite3_prepare_v2(db_, "SELECT [City] FROM QIPZipCodeData WHERE ZipCode = ?", -1, &st_,
                           nullptr);
    }
    ~BareLookup() {
        sqlite3_finalize(st_);
        sqlite3_close(db_);
    }
    std::string City(const std::string& zip) {
        std::string key = qip::ScrambleText(zip);
        std::string city;
        sqlite3_bind_text(st_, 1, key.c_str(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(st_) == SQLITE_ROW)
            city = qip::ScrambleText(reinterpret_cast<const char*>(sqlite3_column_text(st_, 0)));
        sqlite3_reset(st_);
        return city;
    }

  private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* st_ = nullptr;
};

// The thread's processor time in nanoseconds: the figures are compared in it, so that a busy
// machine does not move them.
double CpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// Nanoseconds per lookup on the unlocked connection: the physical floor of a lookup, measured
// once (best of five rounds) for the benchmarks that show their figure beside it.
double FloorNs() {
    static const double ns = [] {
        BareLookup bare(true);
        const auto& zips = TheSample().zips;
        double best = 1e300;
        for (int round = 0; round < 5; ++round) {
            double start = CpuNs();
            for (size_t i = 0; i < 20000; ++i) benchmark::DoNotOptimize(bare.City(zips[i % 1000]));
            best = std::min(best, (CpuNs() - start) / 20000);
        }
        return best;
    }();
    return ns;
}

// The figure per iteration of a loop timed from `start` (CpuNs), beside its floor or limit.
void ShowAgainst(benchmark::State& state, double start, const char* name, double against,
                 double unit) {
    const double each =
        (CpuNs() - start) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters[name] = against / unit;
    state.counters["ratio"] = each / against;
}

// Arg 1: the ZIP table kept in memory (read before timing starts); 0: every lookup a query. The
// kept table's answers are first compared with the queries' for every code of the sample and
// every field.
void BM_QIPZipCode(benchmark::State& state) {
    if (Skip(state)) return;
    const bool keep = state.range(0) != 0;
    auto c = Connected();
    c->HoldZipTableAfter(keep ? 0 : UINT32_MAX);
    const auto& zips = TheSample().zips;
    if (keep) {
        auto slow = Connected();
        slow->HoldZipTableAfter(UINT32_MAX);
        for (const char* field : {"ZipCode", "City", "CityAliasName", "State", "StateFullName",
                                  "CountyName", "CountyFIPS", "Latitude", "Longitude"})
            for (const std::string& zip : zips) {
                std::vector<Variant> a{Variant(zip), Variant(field)}, b = a;
                if (!(Call(*c, "QIPZipCode", a) == Call(*slow, "QIPZipCode", b))) {
                    state.SkipWithError(("kept table differs at " + zip + " " + field).c_str());
                    return;
                }
            }
    }
    const double floor = FloorNs();
    size_t i = 0;
    const double start = CpuNs();
    for (auto _ : state) {
        std::vector<Variant> args{Variant(zips[i++ % zips.size()]), Variant("City")};
        benchmark::DoNotOptimize(Call(*c, "QIPZipCode", args));
    }
    // ratio: time per call over the unlocked bare lookup (the goal is 1 or less); goal_ns: 2 us.
    ShowAgainst(state, start, "floor_ns", floor, 1);
    state.counters["goal_ns"] = 2000;
    state.SetLabel(keep ? "kept table" : "queries");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QIPZipCode)->Arg(1)->Arg(0);

// The same row through a prepared statement and nothing else, on a connection that locks the
// file for every statement (as a plain read-only open does) and on one that does not.
void BM_BareSqliteLookup(benchmark::State& state) {
    if (Skip(state)) return;
    BareLookup bare(state.range(0) != 0);
    const auto& zips = TheSample().zips;
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(bare.City(zips[i++ % 1000]));
    state.SetLabel(state.range(0) ? "unlocked (floor)" : "locking per statement");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareSqliteLookup)->Arg(0)->Arg(1);

void BM_QIPDistance(benchmark::State& state) {
    if (Skip(state)) return;
    auto c = Connected();
    const auto& zips = TheSample().zips;
    size_t i = 0;
    for (auto _ : state) {
        std::vector<Variant> args{Variant("10001"), Variant(zips[i++ % 1000]), Variant("")};
        benchmark::DoNotOptimize(Call(*c, "QIPDistance", args));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QIPDistance);

// Around "10001"; output 1 is the text list, 0 the array.
std::vector<Variant> RadiusArgs(double miles = 25.0, int16_t output = 1) {
    return {Variant("10001"), Variant(miles), Variant(""), Variant(output), Variant(int16_t{0})};
}

// The processor time of a first call in this process, a fresh one: the object is connected,
// then QIPRadius is called once (the table read, the search, the answer). Printed in
// nanoseconds by `functions_bench --first-radius`.
double FirstRadiusNs() {
    auto c = Connected();
    auto args = RadiusArgs();
    const double start = CpuNs();
    Variant r = Call(*c, "QIPRadius", args);
    const double spent = CpuNs() - start;
    return r.IsString() && r.Str().rfind("|10001,0|", 0) == 0 ? spent : -1;
}

// The first call of a fresh process (this program run again for each; the benchmark's own
// process has the file's pages and the engine's handle warm). first_call_ms: the median
// processor time of the call alone; process_ms: of the whole process. The limit of 40 ms is
// set on the call through xlhost, whose heap takes large pages (xlhost_eval_bench,
// BM_XlhostFirstQIPRadius); here, with the default heap, fresh pages cost more. The table the
// call keeps is compared with the ordered query it stands for, and its numbers with the texts'.
void BM_QIPRadius_FirstCall(benchmark::State& state) {
    if (Skip(state)) return;
    char out[] = "/tmp/functions_bench_XXXXXX";
    const int fd = mkstemp(out);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    close(fd);
    std::vector<double> call, whole;
    for (auto _ : state) {
        qipbench::ProcessRun run = qipbench::RunProcess({SelfPath(), "--first-radius"}, "", out);
        std::ifstream in(out);
        double ns = -1;
        if (run.status != 0 || !(in >> ns) || ns < 0) {
            state.SkipWithError("the first call in a fresh process failed");
            break;
        }
        state.SetIterationTime(ns / 1e9);
        call.push_back(ns / 1e6);
        whole.push_back(run.cpuSeconds * 1e3);
    }
    std::filesystem::remove(out);
    state.counters["first_call_ms"] = qipbench::Median(call);
    state.counters["process_ms"] = qipbench::Median(whole);
    auto c = Connected();
    auto args = RadiusArgs();
    Call(*c, "QIPRadius", args);
    auto rs = ado::OpenQuery(c->DbConnection,
                             "SELECT Distinct ZipCode, Latitude, Longitude FROM QIPZipCodeData "
                             "Order by ZipCode Asc");
    size_t row = 0;
    bool same = true;
    for (; !rs->EndOfFile(); rs->MoveNext(), ++row) {
        auto text = [&](int i) {
            return qip::ScrambleText(runtime::CStr(rs->Fields(Variant(i))->Value()));
        };
        same = same && row < c->ZipCache.size() && c->ZipCache[row].code == text(0) &&
               c->ZipCache[row].latitude == text(1) && c->ZipCache[row].longitude == text(2);
    }
    rs->Close();
    if (!same || row != c->ZipCache.size())
        state.SkipWithError("the kept table differs from the ordered query");
    // The numbers read while filling are the locale's conversion of the texts.
    for (const auto& z : c->ZipCache)
        if (z.lat != runtime::CDbl(Variant(z.latitude)) ||
            z.lon != runtime::CDbl(Variant(z.longitude))) {
            state.SkipWithError(("the kept numbers differ from the texts' at " + z.code).c_str());
            break;
        }
}
BENCHMARK(BM_QIPRadius_FirstCall)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

// The radius list (codes in row 0, distances in row 1, nearest first) a computation of every kept
// row's distance gives, for comparison.
runtime::Array FullScanList(const qip::Connect& c, double mileage) {
    const qip::ZipLocation* centre = nullptr;
    for (const auto& z : c.ZipCache)
        if (z.code == "10001") centre = &z;
    std::vector<std::pair<double, std::string>> found;
    for (const auto& z : c.ZipCache) {
        if (!centre) break;
        Variant a(centre->latitude), b(centre->longitude), d(z.latitude), e(z.longitude);
        Variant g = qip::GreatCircleDistance(a, b, d, e, Variant(""));
        double dist = g.IsDouble() ? qip::RoundDistance(g.Dbl()) : 0.0;
        if (dist <= mileage) found.emplace_back(dist, z.code);
    }
    runtime::Array list(0, 1, 0, static_cast<int>(found.size()) - 1);
    for (size_t k = 0; k < found.size(); ++k) {
        list(0, static_cast<int>(k)) = Variant(found[k].second);
        list(1, static_cast<int>(k)) = Variant(found[k].first);
    }
    if (found.size() > 1)
        qip::QuickSortArray(list, 0, static_cast<int32_t>(found.size()) - 1, 1, true);
    return list;
}

std::string FullScan(const qip::Connect& c, double mileage) {
    runtime::Array list = FullScanList(c, mileage);
    std::string text;
    for (int k = 0; k <= list.UBound(2); ++k)
        text += "|" + list(0, k).Str() + "," + runtime::CStr(list(1, k));
    return text + "|";
}

// The same list as the array output has it: one row per code, at most 65,001 rows.
Variant FullScanArray(const qip::Connect& c, double mileage) {
    runtime::Array list = FullScanList(c, mileage);
    const int m = std::min(list.UBound(2), 65000);
    runtime::Array out(0, m, 0, 1);
    for (int k = 0; k <= m; ++k) {
        out(k, 0) = list(0, k);
        out(k, 1) = list(1, k);
    }
    return Variant(std::move(out));
}

bool SameArray(const Variant& a, const Variant& b) {
    if (!a.IsArray() || !b.IsArray()) return false;
    const runtime::Array &x = a.Arr(), &y = b.Arr();
    if (x.UBound(1) != y.UBound(1) || x.UBound(2) != y.UBound(2)) return false;
    for (int i = 0; i <= x.UBound(1); ++i)
        if (x(i, 0).Str() != y(i, 0).Str() || x(i, 1).Dbl() != y(i, 1).Dbl()) return false;
    return true;
}

// Later calls on a kept table, array output, checked against the full scan.
// ratio: time per call over the limit (0.5 ms at 25 miles, 2 ms at 500; the goal is below 1).
void BM_QIPRadius_LaterCall(benchmark::State& state) {
    if (Skip(state)) return;
    const double miles = static_cast<double>(state.range(0));
    auto c = Connected();
    auto first = RadiusArgs(miles, 0);
    const Variant expected = Call(*c, "QIPRadius", first);
    if (!SameArray(expected, FullScanArray(*c, miles))) {
        state.SkipWithError("the kept-table search differs from the full scan");
        return;
    }
    const double start = CpuNs();
    for (auto _ : state) {
        auto args = RadiusArgs(miles, 0);
        Variant r = Call(*c, "QIPRadius", args);
        benchmark::DoNotOptimize(r);
    }
    ShowAgainst(state, start, "limit_ms", miles <= 25 ? 0.5e6 : 2e6, 1e6);
    auto args = RadiusArgs(miles, 0);
    if (!SameArray(Call(*c, "QIPRadius", args), expected))
        state.SkipWithError("a later call gave another result");
    state.counters["codes_found"] = expected.Arr().UBound(1) + 1;
}
BENCHMARK(BM_QIPRadius_LaterCall)->Arg(25)->Arg(500)->Unit(benchmark::kMicrosecond);

// The text output, as before.
void BM_QIPRadius_LaterCallText(benchmark::State& state) {
    if (Skip(state)) return;
    auto c = Connected();
    auto first = RadiusArgs();
    const Variant expected = Call(*c, "QIPRadius", first);
    if (!expected.IsString() || FullScan(*c, 25.0) != expected.Str()) {
        state.SkipWithError("the kept-table search differs from the full scan");
        return;
    }
    for (auto _ : state) {
        auto args = RadiusArgs();
        Variant r = Call(*c, "QIPRadius", args);
        if (!(r == expected)) state.SkipWithError("later call gave another result");
        benchmark::DoNotOptimize(r);
    }
    state.counters["codes_kept"] = static_cast<double>(c->ZipCache.size());
}
BENCHMARK(BM_QIPRadius_LaterCallText)->Unit(benchmark::kMicrosecond);

void BM_QIPClosestZip_1000(benchmark::State& state) {
    if (Skip(state)) return;
    auto c = Connected();
    const auto& zips = TheSample().zips;
    std::vector<Variant> base{Variant("10001"), Variant(int16_t{0})};
    for (size_t k = 0; k < 1000; ++k) base.emplace_back(zips[k]);
    for (auto _ : state) {
        auto args = base;
        benchmark::DoNotOptimize(Call(*c, "QIPClosestZip", args));
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_QIPClosestZip_1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--first-radius") {
        // The sample's folder comes in the environment the benchmark set.
        std::string failed = "it did not answer as expected";
        double ns = -1;
        try {
            ns = FirstRadiusNs();
        } catch (const std::exception& e) {
            failed = e.what();
        }
        if (ns < 0) {
            std::fprintf(stderr, "functions_bench: the first QIPRadius failed: %s\n",
                         failed.c_str());
            return 1;
        }
        std::printf("%.0f\n", ns);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
