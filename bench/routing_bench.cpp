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

Variant Call(qip::Connect& c, const char* member, std::vector<Variant> args) {
    return c.Invoke(member, com::CallKind::Method, args);
}

// Times a call; the route planner's call log is emptied between calls, outside the timing, so
// that its growth is not measured.
void Measure(benchmark::State& state, qip::Connect& c, const char* member,
             const std::vector<Variant>& args) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(Call(c, member, args));
        state.PauseTiming();
        mappoint::ClearCallLog();
        state.ResumeTiming();
    }
}

// Later calls of a route between two ZIP codes: the instance and the profile are in place.
void BM_RouteTwoZipCodes(benchmark::State& state) {
    if (!Ready(state)) return;
    auto c = com::Make<qip::Connect>();
    const std::vector<Variant> args{Variant(int16_t{0}), Variant(int16_t{0}), Variant("10001"),
                                    Variant("02138")};
    if (!Call(*c, "QIPRouteMP", args).IsDouble()) {
        state.SkipWithError("the route gave no distance");
        return;
    }
    Measure(state, *c, "QIPRouteMP", args);
}
BENCHMARK(BM_RouteTwoZipCodes)->Unit(benchmark::kMicrosecond);

// Four stops, reordered by the optimisation the default route options ask for.
void BM_RouteFourStopsOptimised(benchmark::State& state) {
    if (!Ready(state)) return;
    auto c = com::Make<qip::Connect>();
    const std::vector<Variant> args{Variant(int16_t{0}), Variant(int16_t{0}), Variant("10001"),
                                    Variant("60601"),    Variant("02138"),    Variant("19103")};
    if (!Call(*c, "QIPRouteMP", args).IsDouble()) {
        state.SkipWithError("the route gave no distance");
        return;
    }
    Measure(state, *c, "QIPRouteMP", args);
}
BENCHMARK(BM_RouteFourStopsOptimised)->Unit(benchmark::kMicrosecond);

// A point with no street address near it: the point itself and all 80 probes around it.
void BM_LocateCoordinateAllProbes(benchmark::State& state) {
    if (!Ready(state)) return;
    auto c = com::Make<qip::Connect>();
    const std::vector<Variant> args{Variant(int16_t{0}), Variant("40.9"), Variant("-73.5")};
    if (Call(*c, "QIPLocateMP", args) != Variant("Location Not Found")) {
        state.SkipWithError("the point has an address within the probes");
        return;
    }
    Measure(state, *c, "QIPLocateMP", args);
}
BENCHMARK(BM_LocateCoordinateAllProbes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
