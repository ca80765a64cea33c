#pragma once
// Inside the simulated route planner: the shared state of an instance and its map, the base of
// every automation object (liveness, faults, call log) and the route model.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/mappoint/gazetteer.h"
#include "platform/mappoint/mappoint.h"
#include "runtime/dispatch.h"
#include "runtime/variant.h"

namespace mappoint {

// One instance made by CreateObject; it outlives the objects only as long as they hold it.
struct AppState {
    Edition edition = Edition::NorthAmerica;
    std::string caption;
    int units = 0;  // 0 miles, 1 kilometres
    bool alive = true;
    std::shared_ptr<const Gazetteer> gazetteer;

    double ToUnits(double miles) const { return units == 1 ? miles * kKmPerMile : miles; }
    double FromUnits(double v) const { return units == 1 ? v / kKmPerMile : v; }
};

// Every automation object: calls on a quit instance raise "disconnected"; faults act first; every
// call is logged.
class SimObject : public runtime::Object {
  public:
    explicit SimObject(std::shared_ptr<AppState> app) : app_(std::move(app)) {}
    runtime::Variant Invoke(std::string_view name, runtime::CallKind kind,
                            std::span<runtime::Variant> args) final;
    const std::shared_ptr<AppState>& App() const { return app_; }

  protected:
    virtual runtime::Variant Dispatch(std::string_view name, runtime::CallKind kind,
                                      std::span<runtime::Variant> args) = 0;
    std::shared_ptr<AppState> app_;
};

// Forwards Dispatch and Members to a class's static DispatchTable.
#define MAPPOINT_DISPATCH(Class)                                             \
    runtime::Variant Dispatch(std::string_view name, runtime::CallKind kind, \
                              std::span<runtime::Variant> args) override {   \
        return Table().Invoke(*this, name, kind, args);                      \
    }                                                                        \
    std::vector<runtime::MemberInfo> Members() const override {              \
        return Table().Members();                                            \
    }                                                                        \
    std::string TypeName() const override {                                  \
        return #Class;                                                       \
    }                                                                        \
    static const runtime::DispatchTable<Class>& Table();

[[noreturn]] void RaiseInvalidArgument();
[[noreturn]] void RaiseBadIndex();
// A Location argument; anything else raises "Invalid argument.".
class Location;
runtime::Ref<Location> LocationArg(const runtime::Variant& v);

// ---- the route model --------------------------------------------------------------------------
struct Profile {
    double speed[6] = {0, 65, 60, 50, 35, 20};  // 1 interstate .. 5 streets, mph
    double roads[7] = {0, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
    double fuelCity = 17, fuelHighway = 27;
    int fuelUnits = 3;  // 1 L/100 km, 2 L/10 km, 3 mpg US, 4 mpg UK
    int costUnits = 2;  // 0 per mile, 1 per litre, 2 per US gallon, 3 per UK gallon
    double cost = 2.75;
    double startTime = 9.0 / 24, endTime = 17.0 / 24;  // time of day, days
    bool restStops = false;
    double timeBetweenRests = 4.0 / 24, restDuration = 15.0 / 1440, flexibility = 15.0 / 1440;
    bool refuelWarnings = false;
    int tankUnits = 2;  // 1 litres, 2 US gallons, 3 UK gallons
    double tankCapacity = 15, tankStart = 1, tankWarn = 0.3;
};

struct Stop {
    double lat = 0, lon = 0;
    std::string name;
    int segmentPreference = 0;  // 0 quickest, 1 shortest, 2 preferred
    double stopTime = 0;        // days
};

struct DirectionData {
    std::string instruction;
    double start = 0;     // date serial
    double distance = 0;  // miles
    double elapsed = 0;   // miles from the start of the route
};

struct RouteResult {
    double miles = 0, drivingDays = 0, tripDays = 0, cost = 0;
    std::vector<DirectionData> directions;
};

// Raises kErrTooFewStops or kErrNoRoute when the stops cannot be routed.
RouteResult CalculateRoute(const Gazetteer& gazetteer, Edition edition,
                           const std::vector<Stop>& stops, const Profile& profile, double today);
// New order of the points: first and last kept, the ones between reordered for the least sum of
// great-circle distances.
std::vector<size_t> OptimizeOrder(const std::vector<std::pair<double, double>>& points);
// Straight-line miles reachable in `days` from a point under the quickest road model.
double ReachableMiles(const Profile& profile, double days);

// Scripted directions for the next Calculate, taken once.
bool TakeScriptedDirections(std::vector<DirectionData>& out);

// Log and faults, kept by control.cpp. A call is logged when it has returned its result or
// raised an error.
void LogCall(std::string_view object, std::string_view member, runtime::CallKind kind,
             std::span<const runtime::Variant> args, const runtime::Variant& result,
             const runtime::Error* raised = nullptr);
// The fault acting on this call, if any.
const Fault* FaultFor(std::string_view object, std::string_view member);
void CountInstance(int delta, bool created);
// Quit or NewMap met an unsaved map: counted and logged as "Application.prompt".
void CountPrompt(std::string_view member);

}  // namespace mappoint
