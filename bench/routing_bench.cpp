// Speed of the route and location functions against the simulated route planner on the sample
// gazetteer, through the late-bound call the host makes.
//
// The gazetteer comes from `qipdb sample --to DATA_HOME/QIPLarkspan` (it lands in its Gazetteer
// folder). The benchmark reads it from $QIP_BENCH_DATA_HOME/QIPLarkspan/Gazetteer (else the
// user's own data home) and skips when it is not there. The route planner is installed in a
// registry of its own under a temporary configuration folder, so the user's stays untouched.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/process_run.h"
#include "functions/connect.h"
#include "platform/mappoint/mappoint.h"
#include "platform/system/system.h"
#include "runtime/convert.h"

namespace {

using runtime::Variant;

bool Ready(benchmark::State& state) {
    static const bool ready = [] {
        if (const char* home = getenv("QIP_BENCH_DATA_HOME")) setenv("XDG_DATA_HOME", home, 1);
        if (!std::filesystem::exists(mappoint::GazetteerFolder() / "places.csv")) return false;
        const auto config = std::filesystem::temp_directory_path() / "qip_routing_bench";
        std::filesystem::create_directories(config);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        return mappoint::InstallDefault();
    }();
    if (!ready)
        state.SkipWithError(
            "sample gazetteer not found: build it with `qipdb sample --to "
            "$QIP_BENCH_DATA_HOME/QIPLarkspan`");
    return ready;
}

// Times later calls of a member, once the first call has answered as expected. The route
// planner's call log is kept, as the host keeps it: recording the calls is part of the time.
void Measure(benchmark::State& state, const char* member, std::vector<Variant> args,
             bool (*expected)(const Variant&), double targetUs) {
    // The goal of a figure that has one, shown beside it.
    if (targetUs > 0) state.counters["target_us"] = targetUs;
    if (!Ready(state)) return;
    auto c = runtime::Make<qip::Connect>();
    if (!expected(c->Invoke(member, runtime::CallKind::Method, args))) {
        state.SkipWithError("the first call did not answer as expected");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(c->Invoke(member, runtime::CallKind::Method, args));
}

bool IsDistance(const Variant& v) {
    return v.IsDouble();
}

// One formula as a whole `xlhost eval` process: start-up, both add-ins, the route planner
// created and its gazetteer read, the route worked out. wall_ms and peak_mb beside their goals
// (target_ms, target_mb); cpu_ms is the process's own processor time, which a busy machine does
// not move. The kernel counts in a started process's peak the peak of the process that started
// it, so this runs first, before the benchmark's own process has read a gazetteer; parent_mb is
// that peak, and peak_mb says nothing when it is not the larger.
void BM_XlhostEvalRoute(benchmark::State& state) {
    if (!Ready(state)) return;
    static const bool registered = qipbench::RunProcess({QIP_XLHOST, "register"}).status == 0;
    if (!registered) {
        state.SkipWithError("xlhost register failed");
        return;
    }
    double wall = 0, cpu = 0, peak = 0;
    for (auto _ : state) {
        const qipbench::ProcessRun run =
            qipbench::RunProcess({QIP_XLHOST, "eval", R"(=QIPRouteMP(0,0,"10001","02138"))"});
        cpu += run.cpuSeconds;
        peak = std::max(peak, run.peakMB);
        wall += run.wallSeconds;
    }
    double n = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["wall_ms"] = wall / n * 1000;
    state.counters["cpu_ms"] = cpu / n * 1000;
    state.counters["target_ms"] = 120;
    state.counters["peak_mb"] = peak;
    state.counters["target_mb"] = 25;
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    state.counters["parent_mb"] = static_cast<double>(self.ru_maxrss) / 1024;
}
BENCHMARK(BM_XlhostEvalRoute)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Later calls of a route between two ZIP codes: the instance and the profile are in place.
void BM_RouteTwoZipCodes(benchmark::State& state) {
    Measure(state, "QIPRouteMP", {Variant(int16_t{0}), Variant(int16_t{0}), "10001", "02138"},
            IsDistance, 15);
}
BENCHMARK(BM_RouteTwoZipCodes)->Unit(benchmark::kMicrosecond);

// Four stops, reordered by the optimisation the default route options ask for.
void BM_RouteFourStopsOptimised(benchmark::State& state) {
    Measure(state, "QIPRouteMP",
            {Variant(int16_t{0}), Variant(int16_t{0}), "10001", "60601", "02138", "19103"},
            IsDistance, 0);
}
BENCHMARK(BM_RouteFourStopsOptimised)->Unit(benchmark::kMicrosecond);

// The county at a coordinate in Manhattan (the README's call): the postal address of the nearest
// place under the point, then the areas under it at the map style that shows them.
void BM_LocateCoordinateCounty(benchmark::State& state) {
    Measure(
        state, "QIPLocateMP", {Variant(int16_t{8}), "40.75", "-73.99"},
        [](const Variant& v) { return v == Variant("New York"); }, 40);
}
BENCHMARK(BM_LocateCoordinateCounty)->Unit(benchmark::kMicrosecond);

// A coordinate on land: the postal address of the nearest place under the point.
void BM_LocateCoordinate(benchmark::State& state) {
    Measure(
        state, "QIPLocateMP", {Variant(int16_t{0}), "40.9", "-73.5"},
        [](const Variant& v) { return v.IsString() && v.Str().find(", NY ") != std::string::npos; },
        0);
}
BENCHMARK(BM_LocateCoordinate)->Unit(benchmark::kMicrosecond);

// A point at sea within reach of a region: the point itself and all 80 probes around it.
void BM_LocateCoordinateAllProbes(benchmark::State& state) {
    Measure(
        state, "QIPLocateMP", {Variant(int16_t{0}), "40.0", "-71.0"},
        [](const Variant& v) { return v == Variant("Location Not Found"); }, 0);
}
BENCHMARK(BM_LocateCoordinateAllProbes)->Unit(benchmark::kMicrosecond);

// What one route formula's process asks of the gazetteer: the files read, two ZIP codes found and
// the nearest place of each. read_ms beside it is the floor: the places file's bytes read alone.
void BM_GazetteerFirstRoute(benchmark::State& state) {
    if (!Ready(state)) return;
    const auto folder = mappoint::GazetteerFolder();
    double read = 0;
    for (auto _ : state) {
        auto g = mappoint::Gazetteer::Load(folder);
        int found = 0;
        for (const char* zip : {"10001", "02138"}) {
            auto r = g->Find(zip, mappoint::Edition::NorthAmerica);
            if (r.quality == 1)
                found += g->NearestPlace(r.hits[0].lat, r.hits[0].lon, 100,
                                         mappoint::Edition::NorthAmerica) >= 0;
        }
        if (found != 2) {
            state.SkipWithError("the sample's ZIP codes were not found");
            return;
        }
        state.PauseTiming();
        auto start = std::chrono::steady_clock::now();
        std::ifstream in(folder / "places.csv", std::ios::binary);
        std::string bytes(std::filesystem::file_size(folder / "places.csv"), '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        benchmark::DoNotOptimize(bytes.data());
        read += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.ResumeTiming();
    }
    state.counters["read_ms"] =
        read / static_cast<double>(std::max<int64_t>(state.iterations(), 1)) * 1000;
}
BENCHMARK(BM_GazetteerFirstRoute)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
