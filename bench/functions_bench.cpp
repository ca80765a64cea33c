// Speed of the worksheet functions on the sample database, through the late-bound call the host
// makes (Invoke by name with converted arguments), next to a bare prepared SQLite lookup.
//
// The sample database comes from `qipdb sample --to DATA_HOME/QIPLarkspan`. The benchmark reads
// it from $QIP_BENCH_DATA_HOME/QIPLarkspan/ (else the user's own data home) and skips when it is
// not there.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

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

bool Skip(benchmark::State& state) {
    if (TheSample().present && TheSample().zips.size() > 1000) return false;
    state.SkipWithError(
        "sample database not found: build it with `qipdb sample --to "
        "$QIP_BENCH_DATA_HOME/QIPLarkspan`");
    return true;
}

com::Ref<qip::Connect> Connected() {
    auto c = com::Make<qip::Connect>();
    c->OnConnection(Variant(), Variant(int32_t{1}), Variant(), Variant());
    return c;
}

Variant Call(qip::Connect& c, const char* member, std::vector<Variant>& args) {
    return c.Invoke(member, com::CallKind::Method, args);
}

void BM_QIPZipCode(benchmark::State& state) {
    if (Skip(state)) return;
    auto c = Connected();
    const auto& zips = TheSample().zips;
    size_t i = 0;
    for (auto _ : state) {
        std::vector<Variant> args{Variant(zips[i++ % 1000]), Variant("City")};
        benchmark::DoNotOptimize(Call(*c, "QIPZipCode", args));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QIPZipCode);

// The same row through a prepared statement and nothing else.
void BM_BareSqliteLookup(benchmark::State& state) {
    if (Skip(state)) return;
    sqlite3* db = nullptr;
    sqlite3_open_v2(TheSample().path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT [City] FROM QIPZipCodeData WHERE ZipCode = ?", -1, &st, nullptr);
    const auto& zips = TheSample().zips;
    size_t i = 0;
    for (auto _ : state) {
        std::string key = qip::ScrambleText(zips[i++ % 1000]);
        sqlite3_bind_text(st, 1, key.c_str(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW)
            benchmark::DoNotOptimize(
                qip::ScrambleText(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))));
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareSqliteLookup);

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

std::vector<Variant> RadiusArgs() {
    return {Variant("10001"), Variant(25.0), Variant(""), Variant(int16_t{1}), Variant(int16_t{0})};
}

// A new object each time: the first call reads the whole location table.
void BM_QIPRadius_FirstCall(benchmark::State& state) {
    if (Skip(state)) return;
    for (auto _ : state) {
        state.PauseTiming();
        auto c = Connected();
        auto args = RadiusArgs();
        state.ResumeTiming();
        benchmark::DoNotOptimize(Call(*c, "QIPRadius", args));
    }
}
BENCHMARK(BM_QIPRadius_FirstCall)->Unit(benchmark::kMillisecond);

// The radius text a computation of every kept row's distance gives, for comparison.
std::string FullScan(const qip::Connect& c, double mileage) {
    const qip::ZipLocation* centre = nullptr;
    for (const auto& z : c.ZipCache)
        if (z.code == "10001") centre = &z;
    if (!centre) return "";
    std::vector<std::pair<double, std::string>> found;
    for (const auto& z : c.ZipCache) {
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
    std::string text;
    for (size_t k = 0; k < found.size(); ++k)
        text += "|" + list(0, static_cast<int>(k)).Str() + "," +
                runtime::CStr(list(1, static_cast<int>(k)));
    return text + "|";
}

void BM_QIPRadius_LaterCall(benchmark::State& state) {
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
BENCHMARK(BM_QIPRadius_LaterCall)->Unit(benchmark::kMicrosecond);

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

BENCHMARK_MAIN();
