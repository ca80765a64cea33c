#pragma once
// The route options of a settings object written into a route planner driver profile. The
// settings classes of both add-in libraries carry these preferences under the same names.
#include <array>

#include "routing/automation.h"
#include "routing/utilities.h"

namespace qip::routing {

// `keptRoads`, when given, receives each road preference as soon as it is written, so that a
// failure further on leaves the ones written kept.
template <class Settings>
void FillDriverProfile(const runtime::Variant& profile, Settings& s,
                       std::array<double*, 4> keptRoads = {}) {
    using runtime::Variant;
    auto at = [](int16_t n) { return Variant(n); };
    auto road = [&](int16_t index, double value, double* kept) {
        Put(profile, "PreferredRoads", Variant(value), {at(index)});
        if (kept) *kept = value;
    };
    Put(profile, "Speed", Variant(s.InterstateHighway()), {at(1)});
    Put(profile, "Speed", Variant(s.LimitedAccess()), {at(2)});
    Put(profile, "Speed", Variant(s.OtherHighway()), {at(3)});
    Put(profile, "Speed", Variant(s.ArterialRoads()), {at(4)});
    Put(profile, "Speed", Variant(s.Streets()), {at(5)});
    road(1, s.RoadILA(), keptRoads[0]);
    road(3, s.RoadOH(), keptRoads[1]);
    road(4, s.RoadAR(), keptRoads[2]);
    road(6, s.RoadTR(), keptRoads[3]);
    Put(profile, "FuelConsumptionCity", Variant(s.CityMPG()));
    Put(profile, "FuelConsumptionHighway", Variant(s.HighwayMPG()));
    Put(profile, "FuelConsumptionUnits", Variant(s.CityUnits()));
    if (s.CostType() != 0) {
        Put(profile, "DrivingCostUnits", Variant(int16_t{0}));
        Put(profile, "DrivingCost", Variant(s.CostFixedRate()));
    } else {
        Put(profile, "DrivingCostUnits", Variant(s.CostUnits()));
        Put(profile, "DrivingCost", Variant(s.CostFuel()));
    }
    Put(profile, "StartTime", Variant(s.StartTime()));
    Put(profile, "EndTime", Variant(s.EndTime()));
    Put(profile, "IncludeRestStops", Variant(s.StopFor() != 0));
    Put(profile, "TimeBetweenRests",
        Variant(static_cast<double>(TimeTextSpan("n", s.StopAfter())) / 1440));
    Put(profile, "RestStopDuration", Variant(s.StopTime() / 1440.0));
    Put(profile, "TimeFlexibility", Variant(FlexibilityDays(s.Flexibility())));
    Put(profile, "IncludeRefuelWarnings", Variant(s.FuelWarn() != 0));
    Put(profile, "FuelTankUnits", Variant(s.FuelType()));
    Put(profile, "FuelTankCapacity", Variant(s.TankCapacity()));
    Put(profile, "TankStartLevel", Variant(s.FuelStart()));
    Put(profile, "TankWarnLevel", Variant(s.TankWarn()));
}

}  // namespace qip::routing
