// Speed of the route and location functions against the simulated route planner on the sample
// gazetteer, through the late-bound call the host makes.
//
// The gazetteer comes from `qipdb sample --to DATA_HOME/QIPLarkspan` (it lands in its Gazetteer
// folder). The benchmark reads it from $QIP_BENCH_DATA_HOME/QIPLarkspan/Gazetteer (else the
// user's own data home) and skips when it is not there. The route planner is installed in a
// registry of its own under a temporary configuration folder, so the user's stays untouched.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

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
// planner's call log is emptied between calls, outside the timing, so its growth is not measured.
void Measure(benchmark::State& state, const char* member, std::vector<Variant> args,
             bool (*expected)(const Variant&)) {
    if (!Ready(state)) return;
    auto c = runtime::Make<qip::Connect>();
    if (!expected(c->Invoke(member, runtime::CallKind::Method, args))) {
        state.SkipWithError("the first call did not answer as expected");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(c->Invoke(member, runtime::CallKind::Method, args));
        state.PauseTiming();
        mappoint::ClearCallLog();
        state.ResumeTiming();
    }
}

bool IsDistance(const Variant& v) {
    return v.IsDouble();
}

// Later calls of a route between two ZIP codes: the instance and the profile are in place.
void BM_RouteTwoZipCodes(benchmark::State& state) {
    Measure(state, "QIPRouteMP", {Variant(int16_t{0}), Variant(int16_t{0}), "10001", "02138"},
            IsDistance);
}
BENCHMARK(BM_RouteTwoZipCodes)->Unit(benchmark::kMicrosecond);

// Four stops, reordered by the optimisation the default route options ask for.
void BM_RouteFourStopsOptimised(benchmark::State& state) {
    Measure(state, "QIPRouteMP",
            {Variant(int16_t{0}), Variant(int16_t{0}), "10001", "60601", "02138", "19103"},
            IsDistance);
}
BENCHMARK(BM_RouteFourStopsOptimised)->Unit(benchmark::kMicrosecond);

// A point with no street address near it: the point itself and all 80 probes around it.
void BM_LocateCoordinateAllProbes(benchmark::State& state) {
    Measure(state, "QIPLocateMP", {Variant(int16_t{0}), "40.9", "-73.5"},
            [](const Variant& v) { return v == Variant("Location Not Found"); });
}
BENCHMARK(BM_LocateCoordinateAllProbes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
