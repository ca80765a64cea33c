/*
 * Implements the automation objects of the simulated route planner, each as a static dispatch
 * table that maps member names to lambdas for gets, puts and methods. Every call passes through
 * SimObject::Invoke, which checks that the application is still alive, applies any injected fault,
 * dispatches, and records the call in the log. A Map owns a shared MapCore holding the view,
 * route, shapes and pushpins; Locations, Shapes and Pushpins hold it weakly, and every change they
 * make sets its saved flag to false. A Route caches its calculated result until its waypoints
 * change. Application::Quit marks the shared AppState dead, so any later call on an object of that
 * application raises the disconnected error.
 */
#include "platform/mappoint/objects.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/mappoint/gazetteer_internal.h"
#include "runtime/convert.h"
#include "runtime/number_text.h"

namespace mappoint {

using runtime::Arg;
using runtime::Ref;
using runtime::Variant;
using Args = std::span<Variant>;

namespace {

// Converts an argument to a double with CDbl. A missing, object or array argument raises the
// server's invalid-argument error (0x80070057), and so does any value CDbl rejects, so callers
// never see the runtime's own conversion error number.
double Num(const Variant& v) {
    if (v.IsMissing() || v.IsObject() || v.IsArray()) RaiseInvalidArgument();
    try {
        return runtime::CDbl(v);
    } catch (const runtime::Error&) {
        // The runtime error is replaced here so that the logged and raised number is always the
        // server's invalid-argument number.
        RaiseInvalidArgument();
    }
}

int Whole(const Variant& v) {
    double d = Num(v);
    if (d != std::floor(d) || std::abs(d) > 1e9) RaiseInvalidArgument();
    return static_cast<int>(d);
}

// A missing or object argument raises. Any other value goes to CBool, and a conversion failure
// there becomes the server's invalid-argument error.
bool Flag(const Variant& v) {
    if (v.IsMissing() || v.IsObject()) RaiseInvalidArgument();
    try {
        return runtime::CBool(v);
    } catch (const runtime::Error&) {
        RaiseInvalidArgument();
    }
}

// A missing argument gives an empty string, which is how optional text arguments default. Objects
// and arrays raise instead of being turned into text.
std::string Text(const Variant& v) {
    if (v.IsMissing()) return {};
    if (v.IsObject() || v.IsArray()) RaiseInvalidArgument();
    return runtime::CStr(v);
}

// The last argument of a put.
const Variant& Value(Args args) {
    // Index arguments of a put come first and the value comes last: the put DriverProfile.Speed(1)
    // = 65 arrives as [1, 65], and the value is 65. An empty list raises invalid argument.
    if (args.empty()) RaiseInvalidArgument();
    return args.back();
}

// Reads a 1-based index from the first argument. Values outside 1..count raise the bad-index error
// 0x8002000B, so with count 0 every index fails. The index is returned as given, and collection
// callers subtract 1.
int Index(Args args, int count) {
    int i = Whole(Arg(args, 0));
    if (i < 1 || i > count) RaiseBadIndex();
    return i;
}

// A time of day put as a date, a number of days or a text such as "9:00:00 AM".
double TimeOfDay(const Variant& v) {
    // Strings are parsed as dates through CDate, and anything else goes through Num. Only the
    // fraction of a day is kept: 1.375 gives 0.375 (9:00), and -0.25 gives -0.25 - (-1) = 0.75
    // (18:00).
    double d;
    if (v.IsString()) {
        try {
            d = runtime::CDate(v).serial;
        } catch (const runtime::Error&) {
            RaiseInvalidArgument();
        }
    } else {
        d = Num(v);
    }
    d -= std::floor(d);
    return d;
}

// The result of puts and of methods that hand nothing back.
Variant Null() {
    return Variant();
}

}  // namespace

// Marked noreturn, so helpers such as Num may end with it without returning a value. The source is
// always "MapPoint".
[[noreturn]] void RaiseInvalidArgument() {
    runtime::Raise(kErrInvalidArgument, kDescInvalidArgument, "MapPoint");
}
[[noreturn]] void RaiseBadIndex() {
    runtime::Raise(kErrBadIndex, kDescBadIndex, "MapPoint");
}

// The argument must be an object that ObjAs can view as a Location. Any other object, or a
// non-object, raises invalid argument.
Ref<Location> LocationArg(const Variant& v) {
    if (!v.IsObject()) RaiseInvalidArgument();
    auto loc = v.ObjAs<Location>();
    if (!loc) RaiseInvalidArgument();
    return loc;
}

// ---- SimObject --------------------------------------------------------------------------------

Variant SimObject::Invoke(std::string_view name, runtime::CallKind kind, Args args) {
    // The type name is taken before the try, so even a failed call is logged under its object.
    const std::string object = TypeName();
    try {
        // After Quit every object of that application, not only the Application itself, raises the
        // disconnected error. This is checked before faults, so an injected fault never fires on a
        // dead object.
        if (!app_->alive) runtime::Raise(kErrDisconnected, kDescDisconnected, "MapPoint");
        // A raising fault goes to the catch below and is logged there as raised. A returning fault
        // logs its value and skips Dispatch entirely, so the member's side effects (such as
        // marking the map unsaved) do not happen.
        if (const Fault* f = FaultFor(object, name)) {
            if (f->raise) runtime::Raise(f->number, f->description, "MapPoint");
            LogCall(object, name, kind, args, f->value);
            return f->value;
        }
        Variant result = Dispatch(name, kind, args);
        LogCall(object, name, kind, args, result);
        return result;
    } catch (const runtime::Error& e) {
        // Every error is logged with an empty result and its number and description, then rethrown
        // unchanged. This covers the disconnected error, injected faults and errors from the
        // member itself.
        LogCall(object, name, kind, args, Variant(), &e);
        throw;
    }
}

// ---- MapCore ----------------------------------------------------------------------------------

double MapCore::PixelsPerMile() const {
    // A window as wide as the screen shows `altitude` miles across.
    return GetConfig().screenWidth / std::max(altitude, 1e-6);
}

// Projects around the view centre, with east-west distances shrunk by cos(lat0). std::remainder
// wraps the longitude difference into -180..180, so lon 179 seen from lon0 -179 gives dLon -2, not
// 358. Screen y grows downward, so north is subtracted. Example: with screenWidth 1024 and
// altitude 1024 miles there is 1 pixel per mile, and a point 1 degree (69.09 miles) north of
// centre in a 600-pixel-high window lands at y ≈ 300 - 69.09 ≈ 231.
std::pair<double, double> MapCore::ToPixel(double lat, double lon) const {
    double dLon = std::remainder(lon - lon0, 360.0);
    double east = dLon * std::cos(lat0 * kRad) * kMilesPerDegree;
    double north = (lat - lat0) * kMilesPerDegree;
    double k = PixelsPerMile();
    return {width / 2.0 + east * k, height / 2.0 - north * k};
}

// Undoes ToPixel. When cos(lat0) is near zero (a centre at a pole) the east offset is dropped
// rather than divided by zero. Latitude is clamped to -90..90 and longitude is wrapped into
// -180..180.
std::pair<double, double> MapCore::FromPixel(double x, double y) const {
    double k = PixelsPerMile();
    double east = (x - width / 2.0) / k, north = (height / 2.0 - y) / k;
    double lat = lat0 + north / kMilesPerDegree;
    double c = std::cos(lat0 * kRad);
    double lon = lon0 + (c > 1e-9 ? east / (c * kMilesPerDegree) : 0);
    return {std::clamp(lat, -90.0, 90.0), std::remainder(lon, 360.0)};
}

// ---- Location ---------------------------------------------------------------------------------

Location::Location(std::shared_ptr<AppState> app, std::weak_ptr<MapCore> map, double lat,
                   double lon, std::string name, double altitude, std::optional<Address> address)
    : SimObject(std::move(app)),
      lat(lat),
      lon(lon),
      name(std::move(name)),
      altitude(altitude),
      address(std::move(address)),
      map(std::move(map)) {}

// The map is held weakly, so GoTo on a location whose map is gone raises invalid argument.
// Otherwise it moves the view to this location's centre and altitude and marks the map unsaved.
void Location::GoTo() {
    auto m = map.lock();
    if (!m) RaiseInvalidArgument();
    m->lat0 = lat;
    m->lon0 = lon;
    m->altitude = altitude;
    m->saved = false;
}

// Built once on first use and shared by every Location. Each later call only looks the member name
// up.
const runtime::DispatchTable<Location>& Location::Table() {
    static const auto t =
        runtime::DispatchTable<Location>()
            .Get("Name", [](Location& l, Args) { return Variant(l.name); })
            .Get("StreetAddress",
                 [](Location& l, Args) -> Variant {
                     // Locations made without an address, such as those from GetLocation or area
                     // hits, return Nothing. Each read of a location with an address builds a new
                     // StreetAddress object.
                     if (!l.address) return Variant::Nothing();
                     return Variant(runtime::Make<StreetAddress>(l.App(), *l.address));
                 })
            .Method("GoTo", [](Location& l, Args) {
                l.GoTo();
                return Null();
            });
    return t;
}

const runtime::DispatchTable<StreetAddress>& StreetAddress::Table() {
    static const auto t =
        runtime::DispatchTable<StreetAddress>()
            .Get("Street", [](StreetAddress& s, Args) { return Variant(s.a.street); })
            .Get("City", [](StreetAddress& s, Args) { return Variant(s.a.city); })
            .Get("Region", [](StreetAddress& s, Args) { return Variant(s.a.region); })
            .Get("PostalCode", [](StreetAddress& s, Args) { return Variant(s.a.postal); })
            .Get("Value", [](StreetAddress& s, Args) { return Variant(s.a.Value()); });
    return t;
}

const runtime::DispatchTable<FindResults>& FindResults::Table() {
    static const auto t =
        runtime::DispatchTable<FindResults>()
            .Get("ResultsQuality", [](FindResults& r, Args) { return Variant(int32_t{r.quality}); })
            .Get("Count",
                 [](FindResults& r, Args) { return Variant(static_cast<int32_t>(r.items.size())); })
            .Get("Item", [](FindResults& r, Args a) {
                // Returns the stored Location objects themselves, so repeated reads of the same
                // index give the same object.
                int i = Index(a, static_cast<int>(r.items.size()));
                return Variant(r.items[static_cast<size_t>(i - 1)]);
            });
    return t;
}

const runtime::DispatchTable<MapObject>& MapObject::Table() {
    static const auto t =
        runtime::DispatchTable<MapObject>()
            .Get("Name", [](MapObject& o, Args) { return Variant(o.name); })
            .Get("Type", [](MapObject& o, Args) { return Variant(int32_t{o.type}); })
            .Get("Location", [](MapObject& o, Args) { return Variant(o.location); });
    return t;
}

const runtime::DispatchTable<MapObjects>& MapObjects::Table() {
    static const auto t =
        runtime::DispatchTable<MapObjects>()
            .Get("Count",
                 [](MapObjects& c, Args) { return Variant(static_cast<int32_t>(c.items.size())); })
            .Get("Item", [](MapObjects& c, Args a) {
                int i = Index(a, static_cast<int>(c.items.size()));
                return Variant(c.items[static_cast<size_t>(i - 1)]);
            });
    return t;
}

// ---- driver profile ---------------------------------------------------------------------------

namespace {

// The comparison is negated so that NaN, which fails both bounds, is rejected as well. The setter
// runs only after the check passes, so a rejected put leaves the field unchanged.
template <class F>
void Checked(double v, double lo, double hi, F&& set) {
    if (!(v >= lo && v <= hi)) RaiseInvalidArgument();
    set(v);
}

// Whole number within the inclusive range lo..hi; for example, Enum(v, 1, 4) accepts 1, 2, 3 and 4
// only.
int Enum(const Variant& v, int lo, int hi) {
    int i = Whole(v);
    if (i < lo || i > hi) RaiseInvalidArgument();
    return i;
}

}  // namespace

// Every put validates its value before storing it, so a rejected put leaves the profile unchanged.
// Speed is indexed 1..5 and PreferredRoads 1..6. Enumerations are checked against fixed inclusive
// ranges, and the fractional settings against 0..1.
const runtime::DispatchTable<DriverProfile>& DriverProfile::Table() {
    using D = DriverProfile;
    static const auto t =
        runtime::DispatchTable<D>()
            .Get("Speed", [](D& d, Args a) { return Variant(d.p.speed[Index(a, 5)]); })
            .Put("Speed",
                 [](D& d, Args a) {
                     // The index is checked before the value is converted, so Speed(9) = "x"
                     // raises bad index rather than invalid argument.
                     int i = Index(a, 5);
                     Checked(Num(Value(a)), 1, 200, [&](double v) { d.p.speed[i] = v; });
                     return Null();
                 })
            .Get("PreferredRoads", [](D& d, Args a) { return Variant(d.p.roads[Index(a, 6)]); })
            .Put("PreferredRoads",
                 [](D& d, Args a) {
                     int i = Index(a, 6);
                     Checked(Num(Value(a)), 0, 1, [&](double v) { d.p.roads[i] = v; });
                     return Null();
                 })
            .Get("FuelConsumptionCity", [](D& d, Args) { return Variant(d.p.fuelCity); })
            .Put("FuelConsumptionCity",
                 [](D& d, Args a) {
                     Checked(Num(Value(a)), 0, 1e6, [&](double v) { d.p.fuelCity = v; });
                     return Null();
                 })
            .Get("FuelConsumptionHighway", [](D& d, Args) { return Variant(d.p.fuelHighway); })
            .Put("FuelConsumptionHighway",
                 [](D& d, Args a) {
                     Checked(Num(Value(a)), 0, 1e6, [&](double v) { d.p.fuelHighway = v; });
                     return Null();
                 })
            .Get("FuelConsumptionUnits", [](D& d, Args) { return Variant(int32_t{d.p.fuelUnits}); })
            .Put("FuelConsumptionUnits",
                 [](D& d, Args a) {
                     d.p.fuelUnits = Enum(Value(a), 1, 4);
                     return Null();
                 })
            .Get("DrivingCostUnits", [](D& d, Args) { return Variant(int32_t{d.p.costUnits}); })
            .Put("DrivingCostUnits",
                 [](D& d, Args a) {
                     d.p.costUnits = Enum(Value(a), 0, 3);
                     return Null();
                 })
            .Get("DrivingCost", [](D& d, Args) { return Variant(d.p.cost); })
            .Put("DrivingCost",
                 [](D& d, Args a) {
                     Checked(Num(Value(a)), 0, 1e9, [&](double v) { d.p.cost = v; });
                     return Null();
                 })
            .Get("StartTime", [](D& d, Args) { return Variant(runtime::Date{d.p.startTime}); })
            .Put("StartTime",
                 [](D& d, Args a) {
                     // Only the time of day is stored, so putting a full date such as 3 January
                     // 9:00 keeps 0.375.
                     d.p.startTime = TimeOfDay(Value(a));
                     return Null();
                 })
            .Get("EndTime", [](D& d, Args) { return Variant(runtime::Date{d.p.endTime}); })
            .Put("EndTime",
                 [](D& d, Args a) {
                     d.p.endTime = TimeOfDay(Value(a));
                     return Null();
                 })
            .Get("IncludeRestStops", [](D& d, Args) { return Variant(d.p.restStops); })
            .Put("IncludeRestStops",
                 [](D& d, Args a) {
                     d.p.restStops = Flag(Value(a));
                     return Null();
                 })
            .Get("TimeBetweenRests", [](D& d, Args) { return Variant(d.p.timeBetweenRests); })
            .Put("TimeBetweenRests",
                 [](D& d, Args a) {
                     Checked(Num(Value(a)), 0, 1, [&](double v) { d.p.timeBetweenRests = v; });
                     return Null();
                 })
            .Get("RestStopDuration", [](D& d, Args) { return Variant(d.p.restDuration); })
            .Put("RestStopDuration",
                 [](D& d, Args a) {
                     Checked(Num(Value(a)), 0, 1, [&](double v) { d.p.restDuration = v; });
                     return Null();
                 })
            .Get("TimeFlexibility", [](D& d, Args) { return Variant(d.p.flexibility); })
            .Put("TimeFlexibility",
                 [](D& d, Args a) {
                     Checked(Num(Value(a)), 0, 1, [&](double v) { d.p.flexibility = v; });
                     return Null();
                 })
            .Get("IncludeRefuelWarnings", [](D& d, Args) { return Variant(d.p.refuelWarnings); })
            .Put("IncludeRefuelWarnings",
                 [](D& d, Args a) {
                     d.p.refuelWarnings = Flag(Value(a));
                     return Null();
                 })
            .Get("FuelTankUnits", [](D& d, Args) { return Variant(int32_t{d.p.tankUnits}); })
            .Put("FuelTankUnits",
                 [](D& d, Args a) {
                     d.p.tankUnits = Enum(Value(a), 1, 3);
                     return Null();
                 })
            .Get("FuelTankCapacity", [](D& d, Args) { return Variant(d.p.tankCapacity); })
            .Put("FuelTankCapacity",
                 [](D& d, Args a) {
                     Checked(Num(Value(a)), 0, 1e6, [&](double v) { d.p.tankCapacity = v; });
                     return Null();
                 })
            .Get("TankStartLevel", [](D& d, Args) { return Variant(d.p.tankStart); })
            .Put("TankStartLevel",
                 [](D& d, Args a) {
                     Checked(Num(Value(a)), 0, 1, [&](double v) { d.p.tankStart = v; });
                     return Null();
                 })
            .Get("TankWarnLevel", [](D& d, Args) { return Variant(d.p.tankWarn); })
            .Put("TankWarnLevel", [](D& d, Args a) {
                Checked(Num(Value(a)), 0, 1, [&](double v) { d.p.tankWarn = v; });
                return Null();
            });
    return t;
}

// ---- route ------------------------------------------------------------------------------------

Route::Route(std::shared_ptr<AppState> app, std::weak_ptr<MapCore> map)
    : SimObject(app), map(std::move(map)), profile(runtime::Make<DriverProfile>(app)) {}

// Any change to the waypoints drops the cached result. Until Calculate runs again, IsCalculated is
// False, Distance, DrivingTime, TripTime and Cost read 0, and Directions is empty.
void Route::Changed() {
    result.reset();
    if (auto m = map.lock()) m->saved = false;
}

// The waypoints are copied into plain stops first, since the calculation works on coordinates,
// names, segment preferences and stop times only.
void Route::Calculate() {
    std::vector<Stop> stops;
    for (const auto& w : waypoints)
        stops.push_back(
            {w->location->lat, w->location->lon, w->name, w->segmentPreference, w->stopTime});
    // Schedules start at midnight of the platform clock's current date: a serial of 45000.6 gives
    // 45000.
    double today = std::floor(sys::Now().serial);
    // If this throws, nothing below runs, so the previous result, the view and the saved flag are
    // left as they were.
    RouteResult r = CalculateRoute(*app_->gazetteer, app_->edition, stops, profile->p, today);
    std::vector<DirectionData> scripted;
    // Scripted directions replace only the direction list; distance, times and cost still come
    // from the calculation.
    if (TakeScriptedDirections(scripted)) r.directions = std::move(scripted);
    result = std::move(r);
    if (auto m = map.lock()) {
        m->saved = false;
        // As the real planner does, the view then shows the whole route: centred on its stops
        // and high enough that they fill no more than four fifths of the window.
        double south = 90, north = -90, west = 180, east = -180;
        // The bounding box of all stops. Longitudes are compared as plain numbers, without
        // wrapping.
        for (const Stop& s : stops) {
            south = std::min(south, s.lat), north = std::max(north, s.lat);
            west = std::min(west, s.lon), east = std::max(east, s.lon);
        }
        m->lat0 = (south + north) / 2;
        m->lon0 = (west + east) / 2;
        double across = (east - west) * std::cos(m->lat0 * kRad) * kMilesPerDegree;
        double down = (north - south) * kMilesPerDegree;
        double screen = GetConfig().screenWidth;
        // Example: stops 100 miles apart east to west at the equator, with screenWidth 1024 and a
        // map 800 pixels wide, give 100 × 1024 / 640 = 160 miles. At 1024 / 160 = 6.4 pixels per
        // mile the route spans 640 pixels, four fifths of the width. A single stop gives 0, and
        // the floor of 1 mile applies.
        m->altitude =
            std::max({1.0, across * screen / (0.8 * m->width), down * screen / (0.8 * m->height)});
    }
}

const runtime::DispatchTable<Route>& Route::Table() {
    // Makes a getter for one RouteResult field. It reads 0 while no result is cached, and converts
    // distances into the application's current units while leaving times and cost as stored.
    auto value = [](double RouteResult::*field, bool distance) {
        return [field, distance](Route& r, Args) {
            double v = r.result ? (*r.result).*field : 0.0;
            return Variant(distance ? r.App()->ToUnits(v) : v);
        };
    };
    static const auto t =
        runtime::DispatchTable<Route>()
            .Method("Clear",
                    [](Route& r, Args) {
                        r.waypoints.clear();
                        r.Changed();
                        return Null();
                    })
            .Get("WayPoints",
                 [](Route& r, Args) {
                     // A new Waypoints object is returned on every read; it works on the route's
                     // own waypoint list, so changes through any of them reach the route.
                     return Variant(runtime::Make<Waypoints>(r.App(), Ref<Route>(&r)));
                 })
            .Get("DriverProfile", [](Route& r, Args) { return Variant(r.profile); })
            .Method("Calculate",
                    [](Route& r, Args) {
                        r.Calculate();
                        return Null();
                    })
            .Get("IsCalculated", [](Route& r, Args) { return Variant(r.result.has_value()); })
            .Get("Distance", value(&RouteResult::miles, true))
            .Get("DrivingTime", value(&RouteResult::drivingDays, false))
            .Get("TripTime", value(&RouteResult::tripDays, false))
            .Get("Cost", value(&RouteResult::cost, false))
            .Get("Directions", [](Route& r, Args) {
                // The directions are copied into a new list for each read, so a Directions object
                // already handed out keeps its list after a later Calculate or Clear.
                auto list = std::make_shared<std::vector<DirectionData>>();
                if (r.result) *list = r.result->directions;
                return Variant(runtime::Make<Directions>(r.App(), std::move(list)));
            });
    return t;
}

const runtime::DispatchTable<Waypoints>& Waypoints::Table() {
    static const auto t =
        runtime::DispatchTable<Waypoints>()
            .Method("Add",
                    [](Waypoints& w, Args a) {
                        // The second argument is optional; when it is missing the waypoint takes
                        // the location's own name. Adding always drops any calculated result.
                        auto loc = LocationArg(Arg(a, 0));
                        std::string name = Arg(a, 1).IsMissing() ? loc->name : Text(Arg(a, 1));
                        auto wp = runtime::Make<Waypoint>(w.App(), loc, name);
                        w.route->waypoints.push_back(wp);
                        w.route->Changed();
                        return Variant(wp);
                    })
            .Get("Count",
                 [](Waypoints& w, Args) {
                     return Variant(static_cast<int32_t>(w.route->waypoints.size()));
                 })
            .Get("Item",
                 [](Waypoints& w, Args a) {
                     int i = Index(a, static_cast<int>(w.route->waypoints.size()));
                     return Variant(w.route->waypoints[static_cast<size_t>(i - 1)]);
                 })
            .Method("Optimize", [](Waypoints& w, Args) {
                // OptimizeOrder returns positions in the current list, and the list is rebuilt in
                // that order. The result is dropped even when the order comes back unchanged.
                auto& list = w.route->waypoints;
                std::vector<std::pair<double, double>> points;
                for (const auto& p : list) points.emplace_back(p->location->lat, p->location->lon);
                std::vector<Ref<Waypoint>> reordered;
                for (size_t i : OptimizeOrder(points)) reordered.push_back(list[i]);
                list = std::move(reordered);
                w.route->Changed();
                return Null();
            });
    return t;
}

const runtime::DispatchTable<Waypoint>& Waypoint::Table() {
    static const auto t =
        runtime::DispatchTable<Waypoint>()
            .Get("Name", [](Waypoint& w, Args) { return Variant(w.name); })
            .Get("Location", [](Waypoint& w, Args) { return Variant(w.location); })
            .Get("SegmentPreferences",
                 [](Waypoint& w, Args) { return Variant(int32_t{w.segmentPreference}); })
            .Put("SegmentPreferences",
                 [](Waypoint& w, Args a) {
                     // Segment preference is a whole number 0..2, and StopTime accepts 0..365.
                     w.segmentPreference = Enum(Value(a), 0, 2);
                     return Null();
                 })
            .Get("StopTime", [](Waypoint& w, Args) { return Variant(w.stopTime); })
            .Put("StopTime", [](Waypoint& w, Args a) {
                Checked(Num(Value(a)), 0, 365, [&](double v) { w.stopTime = v; });
                return Null();
            });
    return t;
}

const runtime::DispatchTable<Direction>& Direction::Table() {
    static const auto t =
        runtime::DispatchTable<Direction>()
            .Get("Instruction", [](Direction& d, Args) { return Variant(d.d.instruction); })
            .Get("StartTime", [](Direction& d, Args) { return Variant(runtime::Date{d.d.start}); })
            .Get("Distance",
                 [](Direction& d, Args) { return Variant(d.App()->ToUnits(d.d.distance)); })
            .Get("ElapsedDistance",
                 [](Direction& d, Args) { return Variant(d.App()->ToUnits(d.d.elapsed)); });
    return t;
}

const runtime::DispatchTable<Directions>& Directions::Table() {
    static const auto t =
        runtime::DispatchTable<Directions>()
            .Get("Count",
                 [](Directions& d, Args) { return Variant(static_cast<int32_t>(d.list->size())); })
            .Get("Item", [](Directions& d, Args a) {
                // Each read builds a new Direction object for the stored entry at that position.
                int i = Index(a, static_cast<int>(d.list->size()));
                return Variant(
                    runtime::Make<Direction>(d.App(), (*d.list)[static_cast<size_t>(i - 1)]));
            });
    return t;
}

// ---- shapes and pushpins ------------------------------------------------------------------------

void Shape::Changed() {
    // A shape can outlive its map, since the map is held weakly; the saved flag changes only while
    // the map still exists.
    if (auto m = map.lock()) m->saved = false;
}

const runtime::DispatchTable<Shape>& Shape::Table() {
    static const auto t =
        runtime::DispatchTable<Shape>()
            .Get("Type", [](Shape& s, Args) { return Variant(int32_t{s.type}); })
            .Get("Name", [](Shape& s, Args) { return Variant(s.name); })
            .Put("Name",
                 [](Shape& s, Args a) {
                     s.name = Text(Value(a));
                     s.Changed();
                     return Null();
                 })
            .Get("Fill",
                 [](Shape& s, Args) {
                     // Fill and Line are the same ShapeFormat type; the flag passed here picks
                     // which properties of the shape it reads and writes.
                     return Variant(runtime::Make<ShapeFormat>(s.App(), Ref<Shape>(&s), true));
                 })
            .Get("Line",
                 [](Shape& s, Args) {
                     return Variant(runtime::Make<ShapeFormat>(s.App(), Ref<Shape>(&s), false));
                 })
            .Method("ZOrder",
                    [](Shape& s, Args a) {
                        s.zOrder = Enum(Arg(a, 0), 0, 5);
                        s.Changed();
                        return Null();
                    })
            .Get("SizeVisible", [](Shape& s, Args) { return Variant(s.sizeVisible); })
            .Put("SizeVisible",
                 [](Shape& s, Args a) {
                     s.sizeVisible = Flag(Value(a));
                     s.Changed();
                     return Null();
                 })
            .Method("Delete", [](Shape& s, Args) {
                if (auto m = s.map.lock()) {
                    // The shape is removed by identity, matching its address among the map's
                    // shapes. The deleted flag is set even when the map no longer exists.
                    std::erase_if(m->shapes, [&](const Ref<Shape>& x) { return x.get() == &s; });
                    m->saved = false;
                }
                s.deleted = true;
                return Null();
            });
    return t;
}

const runtime::DispatchTable<ShapeFormat>& ShapeFormat::Table() {
    static const auto t =
        runtime::DispatchTable<ShapeFormat>()
            .Get("Visible", [](ShapeFormat& f, Args) { return Variant(f.shape->fillVisible); })
            .Put("Visible",
                 [](ShapeFormat& f, Args a) {
                     // Visible can be put only through Fill; a Line format raises invalid
                     // argument.
                     if (!f.fill) RaiseInvalidArgument();
                     f.shape->fillVisible = Flag(Value(a));
                     f.shape->Changed();
                     return Null();
                 })
            .Get("ForeColor",
                 [](ShapeFormat& f, Args) {
                     return Variant(f.fill ? f.shape->fillColor : f.shape->lineColor);
                 })
            .Put("ForeColor",
                 [](ShapeFormat& f, Args a) {
                     // Colours must be whole numbers from 0 to 0xFFFFFF. The value is written to
                     // the fill or the line colour according to the format.
                     int c = Enum(Value(a), 0, 0xFFFFFF);
                     (f.fill ? f.shape->fillColor : f.shape->lineColor) = c;
                     f.shape->Changed();
                     return Null();
                 })
            .Get("Weight", [](ShapeFormat& f, Args) { return Variant(f.shape->lineWeight); })
            .Put("Weight", [](ShapeFormat& f, Args a) {
                // Weight can be put only through Line, and it accepts values from 0 to 100.
                if (f.fill) RaiseInvalidArgument();
                Checked(Num(Value(a)), 0, 100, [&](double v) { f.shape->lineWeight = v; });
                f.shape->Changed();
                return Null();
            });
    return t;
}

const runtime::DispatchTable<Shapes>& Shapes::Table() {
    static const auto t =
        runtime::DispatchTable<Shapes>()
            .Get("Count", [](Shapes& s,
                             Args) { return Variant(static_cast<int32_t>(s.map->shapes.size())); })
            .Get("Item",
                 [](Shapes& s, Args a) {
                     int i = Index(a, static_cast<int>(s.map->shapes.size()));
                     return Variant(s.map->shapes[static_cast<size_t>(i - 1)]);
                 })
            .Method("AddDrivetimeZone",
                    [](Shapes& s, Args a) {
                        // The drive time must be a positive value. The reach comes from the map's
                        // active route's driver profile when there is one, and from a default
                        // profile otherwise.
                        auto loc = LocationArg(Arg(a, 0));
                        double days = Num(Arg(a, 1));
                        if (!(days > 0)) RaiseInvalidArgument();
                        Profile p = s.map->route ? s.map->route->profile->p : Profile{};
                        double miles = ReachableMiles(p, days);
                        auto shape = runtime::Make<Shape>(s.App(), s.map);
                        shape->type = 0;
                        // 36 points every 10 degrees of bearing, with 0 pointing north and 90
                        // east. Example: a reach of 69.09 miles at the equator puts point 0 at lat
                        // + 1 and point 9 at lon + 1.
                        for (int k = 0; k < 36; ++k) {
                            double b = k * 10 * kRad;
                            double lat = loc->lat + miles * std::cos(b) / kMilesPerDegree;
                            // The cosine is floored at 1e-6 so a centre at a pole does not divide
                            // by zero.
                            double c = std::max(std::cos(loc->lat * kRad), 1e-6);
                            double lon = loc->lon + miles * std::sin(b) / (kMilesPerDegree * c);
                            shape->ring.emplace_back(lat, lon);
                        }
                        s.map->shapes.push_back(shape);
                        s.map->saved = false;
                        return Variant(shape);
                    })
            .Method("AddShape", [](Shapes& s, Args a) {
                // Width and height are given in the application's units and converted to miles;
                // negative or NaN sizes raise.
                int type = Whole(Arg(a, 0));
                auto loc = LocationArg(Arg(a, 1));
                double w = s.App()->FromUnits(Num(Arg(a, 2)));
                double h = s.App()->FromUnits(Num(Arg(a, 3)));
                if (!(w >= 0 && h >= 0)) RaiseInvalidArgument();
                auto shape = runtime::Make<Shape>(s.App(), s.map);
                shape->type = type;
                double c = std::max(std::cos(loc->lat * kRad), 1e-6);
                // 72 points every 5 degrees, with semi-axes h/2 north-south and w/2 east-west. Any
                // other type number gets the four corners of the box.
                if (type == 1009) {  // an ellipse inside the w by h box
                    for (int k = 0; k < 72; ++k) {
                        double b = k * 5 * kRad;
                        shape->ring.emplace_back(
                            loc->lat + h / 2 * std::cos(b) / kMilesPerDegree,
                            loc->lon + w / 2 * std::sin(b) / (kMilesPerDegree * c));
                    }
                } else {  // the box itself
                    double dy = h / 2 / kMilesPerDegree, dx = w / 2 / (kMilesPerDegree * c);
                    // Corners run from north-west clockwise. Example: a 69.09-mile square at the
                    // equator spans plus or minus 0.5 degree in both directions.
                    shape->ring = {{loc->lat + dy, loc->lon - dx},
                                   {loc->lat + dy, loc->lon + dx},
                                   {loc->lat - dy, loc->lon + dx},
                                   {loc->lat - dy, loc->lon - dx}};
                }
                s.map->shapes.push_back(shape);
                s.map->saved = false;
                return Variant(shape);
            });
    return t;
}

const runtime::DispatchTable<Pushpin>& Pushpin::Table() {
    static const auto t =
        runtime::DispatchTable<Pushpin>()
            .Get("Name", [](Pushpin& p, Args) { return Variant(p.name); })
            .Get("Location", [](Pushpin& p, Args) { return Variant(p.location); })
            .Get("BalloonState", [](Pushpin& p, Args) { return Variant(int32_t{p.balloonState}); })
            .Put("BalloonState",
                 [](Pushpin& p, Args a) {
                     // Balloon state is a whole number 0..2.
                     p.balloonState = Enum(Value(a), 0, 2);
                     if (auto m = p.map.lock()) m->saved = false;
                     return Null();
                 })
            .Method("Delete", [](Pushpin& p, Args) {
                if (auto m = p.map.lock()) {
                    // Removed by identity from the map's pins. Unlike Shape.Delete, no deleted
                    // flag is set on the pushpin.
                    std::erase_if(m->pins, [&](const Ref<Pushpin>& x) { return x.get() == &p; });
                    m->saved = false;
                }
                return Null();
            });
    return t;
}

// ---- map ----------------------------------------------------------------------------------------

Map::Map(std::shared_ptr<AppState> app) : SimObject(app), core(std::make_shared<MapCore>()) {
    // The window size comes from the configuration at the time the map is made; later SetConfig
    // calls do not resize existing maps.
    core->app = app;
    core->width = GetConfig().mapWidth;
    core->height = GetConfig().mapHeight;
    // The European edition starts centred on 50N 10E at 1200 miles; the North American edition
    // keeps MapCore's own defaults.
    if (app->edition == Edition::Europe) {
        core->lat0 = 50;
        core->lon0 = 10;
        core->altitude = 1200;
    }
    // The route gets this core so that its changes mark this map unsaved.
    core->route = runtime::Make<Route>(app, core);
}

Ref<Location> Map::MakeLocation(double lat, double lon, std::string name, double altitude,
                                std::optional<Address> address) {
    return runtime::Make<Location>(app_, core, lat, lon, std::move(name), altitude,
                                   std::move(address));
}

Ref<FindResults> Map::Results(const SearchResult& r) {
    std::vector<Ref<Location>> items;
    for (const Hit& h : r.hits) {
        // A postal code is shown with its surroundings: a half-hour's drive around it fits.
        double altitude = h.kind == Hit::Street ? 1 : h.kind == Hit::Postal ? 80 : 10;
        std::optional<Address> address;
        // A hit's address index of 0 or more selects a gazetteer address row; a negative index
        // leaves the location without an address.
        if (h.address >= 0) address = app_->gazetteer->Addresses()[static_cast<size_t>(h.address)];
        items.push_back(MakeLocation(h.lat, h.lon, h.name, altitude, std::move(address)));
    }
    return runtime::Make<FindResults>(app_, r.quality, std::move(items));
}

namespace {

// The text of a coordinate in a location's name: "40.70000, -74.00000".
std::string CoordinateName(double lat, double lon) {
    // Five decimals for each coordinate, with latitude first.
    return runtime::FixedText(lat, 5) + ", " + runtime::FixedText(lon, 5);
}

}  // namespace

Ref<MapObjects> Map::ObjectsAt(double x, double y) {
    // Objects are listed in a fixed order: street addresses, or else the postal fallback; then the
    // area kinds when the style is 2; then the region.
    const auto point = core->FromPixel(x, y);
    const double lat = point.first, lon = point.second;  // plain names: the lambdas below use them
    const Gazetteer& g = *app_->gazetteer;
    std::vector<Ref<MapObject>> items;
    // The hit radius is 2 pixels in miles but never less than 0.02 mile: at 1 pixel per mile it is
    // 2 miles, and at 500 pixels per mile it is 0.02 mile.
    double hit = std::max(0.02, 2 / core->PixelsPerMile());
    for (int r : g.AddressesNear(lat, lon, hit)) {
        const Address& a = g.Addresses()[static_cast<size_t>(r)];
        // Address rows whose country is outside this edition are skipped.
        if (!Gazetteer::InEdition(a.country, app_->edition)) continue;
        items.push_back(runtime::Make<MapObject>(app_, a.Value(), 1,
                                                 MakeLocation(a.lat, a.lon, a.Value(), 1, a)));
    }
    // Away from the street address rows, the postal address of the nearest place stands for the
    // street the real planner would name.
    if (items.empty() && !g.AnyAddressNear(lat, lon, kStreetReach, app_->edition)) {
        // The fallback is tried only when no address row is found within the street reach, and it
        // uses the nearest place that has a postal code within the postal reach. Its street is
        // left empty.
        int p = g.NearestPlace(lat, lon, kPostalReach, app_->edition, PlaceWith::Postal);
        if (p >= 0) {
            const PlaceView pl = g.PlaceAt(p);
            Address a{std::string(pl.country),
                      "",
                      std::string(pl.city),
                      std::string(pl.region),
                      std::string(pl.postal),
                      pl.lat,
                      pl.lon};
            std::string value = a.Value();
            items.push_back(runtime::Make<MapObject>(
                app_, value, 1, MakeLocation(pl.lat, pl.lon, value, 4, std::move(a))));
        }
    }
    if (core->style == 2) {
        // Each kind of area from the nearest place that has one.
        auto area = [&](std::string_view PlaceView::*field, PlaceWith with, int type) {
            // Each kind of area is looked up separately within a reach of 30, so the tract, MSA
            // and county can come from different places.
            int p = g.NearestPlace(lat, lon, 30, app_->edition, with);
            if (p < 0) return;
            const PlaceView pl = g.PlaceAt(p);
            const std::string name(pl.*field);
            items.push_back(
                runtime::Make<MapObject>(app_, name, type, MakeLocation(pl.lat, pl.lon, name, 10)));
        };
        area(&PlaceView::tract, PlaceWith::Tract, 9);
        area(&PlaceView::msa, PlaceWith::Msa, 10);
        area(&PlaceView::county, PlaceWith::County, 17);
    }
    // The region object is placed at the clicked point itself, named by its coordinates, and takes
    // its name from the nearest place within a reach of 100.
    int p = g.NearestPlace(lat, lon, 100, app_->edition);
    if (p >= 0) {
        const PlaceView pl = g.PlaceAt(p);
        items.push_back(
            runtime::Make<MapObject>(app_, std::string(pl.region), 21,
                                     MakeLocation(lat, lon, CoordinateName(lat, lon), 10)));
    }
    return runtime::Make<MapObjects>(app_, std::move(items));
}

const runtime::DispatchTable<Map>& Map::Table() {
    static const auto t =
        runtime::DispatchTable<Map>()
            .Get("Saved", [](Map& m, Args) { return Variant(m.core->saved); })
            .Put("Saved",
                 [](Map& m, Args a) {
                     // Putting True lets a caller mark the map saved, so the following NewMap or
                     // Quit counts no prompt.
                     m.core->saved = Flag(Value(a));
                     return Null();
                 })
            .Get("ActiveRoute", [](Map& m, Args) { return Variant(m.core->route); })
            .Method("FindResults",
                    [](Map& m, Args a) {
                        std::string text = Text(Arg(a, 0));
                        // Searches the text within this application's edition and wraps the hits
                        // as Locations on this map.
                        return Variant(m.Results(m.App()->gazetteer->Find(text, m.App()->edition)));
                    })
            .Method("FindAddressResults",
                    [](Map& m, Args a) {
                        // Arguments 0, 1, 3 and 4 are the text parts passed on to the gazetteer.
                        // The country at position 5 defaults to 0 when missing.
                        int country = Arg(a, 5).IsMissing() ? 0 : Whole(Arg(a, 5));
                        auto r = m.App()->gazetteer->FindAddress(Text(Arg(a, 0)), Text(Arg(a, 1)),
                                                                 Text(Arg(a, 3)), Text(Arg(a, 4)),
                                                                 country, m.App()->edition);
                        return Variant(m.Results(r));
                    })
            .Method("GetLocation",
                    [](Map& m, Args a) {
                        // Coordinates outside -90..90 or -180..180 raise. A missing altitude is 10
                        // miles as is, while a given one is converted from the application's
                        // units.
                        double lat = Num(Arg(a, 0)), lon = Num(Arg(a, 1));
                        if (lat < -90 || lat > 90 || lon < -180 || lon > 180)
                            RaiseInvalidArgument();
                        double alt =
                            Arg(a, 2).IsMissing() ? 10 : m.App()->FromUnits(Num(Arg(a, 2)));
                        if (!(alt > 0)) RaiseInvalidArgument();
                        return Variant(m.MakeLocation(lat, lon, CoordinateName(lat, lon), alt));
                    })
            .Method("Distance",
                    [](Map& m, Args a) {
                        // The great-circle distance between the two locations in miles, converted
                        // to the application's units.
                        auto l1 = LocationArg(Arg(a, 0)), l2 = LocationArg(Arg(a, 1));
                        return Variant(
                            m.App()->ToUnits(SphereMiles(l1->lat, l1->lon, l2->lat, l2->lon)));
                    })
            .Method("LocationToX",
                    [](Map& m, Args a) {
                        auto l = LocationArg(Arg(a, 0));
                        // The pixel column is rounded to the nearest whole pixel; LocationToY does
                        // the same for the row.
                        return Variant(static_cast<int32_t>(
                            std::lround(m.core->ToPixel(l->lat, l->lon).first)));
                    })
            .Method("LocationToY",
                    [](Map& m, Args a) {
                        auto l = LocationArg(Arg(a, 0));
                        return Variant(static_cast<int32_t>(
                            std::lround(m.core->ToPixel(l->lat, l->lon).second)));
                    })
            .Method(
                "ObjectsFromPoint",
                [](Map& m, Args a) { return Variant(m.ObjectsAt(Num(Arg(a, 0)), Num(Arg(a, 1)))); })
            .Method("AddPushpin",
                    [](Map& m, Args a) {
                        auto loc = LocationArg(Arg(a, 0));
                        std::string name = Text(Arg(a, 1));
                        auto pin = runtime::Make<Pushpin>(m.App(), m.core, loc, name);
                        m.core->pins.push_back(pin);
                        m.core->saved = false;
                        return Variant(pin);
                    })
            .Get("Shapes",
                 [](Map& m, Args) { return Variant(runtime::Make<Shapes>(m.App(), m.core)); })
            .Method("CopyMap",
                    [](Map& m, Args) {
                        // Renders the current view and hands the bitmap to the platform clipboard.
                        sys::ClipboardSetBitmap(RenderMap(*m.core));
                        return Null();
                    })
            .Get("MapStyle", [](Map& m, Args) { return Variant(int32_t{m.core->style}); })
            .Put("MapStyle",
                 [](Map& m, Args a) {
                     // Style is a whole number 0..4; style 2 adds area objects to
                     // ObjectsFromPoint.
                     m.core->style = Enum(Value(a), 0, 4);
                     m.core->saved = false;
                     return Null();
                 })
            .Get("Altitude",
                 [](Map& m, Args) { return Variant(m.App()->ToUnits(m.core->altitude)); })
            .Put("Altitude",
                 [](Map& m, Args a) {
                     // The value is in the application's units and is converted to miles before it
                     // is stored; zero, negative or NaN raise.
                     double v = m.App()->FromUnits(Num(Value(a)));
                     if (!(v > 0)) RaiseInvalidArgument();
                     m.core->altitude = v;
                     m.core->saved = false;
                     return Null();
                 })
            .Get("Width", [](Map& m, Args) { return Variant(int32_t{m.core->width}); })
            .Get("Height", [](Map& m, Args) { return Variant(int32_t{m.core->height}); });
    return t;
}

// ---- application --------------------------------------------------------------------------------

Application::Application(Edition edition) : SimObject(std::make_shared<AppState>()) {
    // The caption and the starting units depend on the edition.
    app_->edition = edition;
    app_->caption = edition == Edition::Europe ? kCaptionEU : kCaptionNA;
    // The European edition measures in kilometres until told otherwise.
    app_->units = edition == Edition::Europe ? 1 : 0;
    try {
        // Loading the gazetteer can fail, and then the constructor raises before any map is made
        // or any instance is counted.
        app_->gazetteer = Gazetteer::Cached(GazetteerFolder());
    } catch (const EmptyMapData& e) {
        // Empty map data is caught ahead of the general handler, so it gets its own description
        // with the reason appended.
        runtime::Raise(kErrMapData, std::string(kDescMapDataEmpty) + e.what(), "MapPoint");
    } catch (const std::exception& e) {
        // A damaged gazetteer is the server's failure to start, never a crash of its client.
        runtime::Raise(kErrMapData, std::string(kDescMapData) + e.what(), "MapPoint");
    }
    // The first map is made only after the gazetteer has loaded, because maps read it through
    // AppState.
    active = runtime::Make<Map>(app_);
    CountInstance(+1, true);
}

const runtime::DispatchTable<Application>& Application::Table() {
    static const auto t =
        runtime::DispatchTable<Application>()
            .Get("Caption", [](Application& a, Args) { return Variant(a.App()->caption); })
            .Get("Name", [](Application& a, Args) { return Variant(a.App()->caption); })
            .Get("Units", [](Application& a, Args) { return Variant(int32_t{a.App()->units}); })
            .Put("Units",
                 [](Application& a, Args args) {
                     // Units are 0 or 1. The change affects every later distance and altitude read
                     // or written through this application.
                     a.App()->units = Enum(Value(args), 0, 1);
                     return Null();
                 })
            .Get("ActiveMap", [](Application& a, Args) { return Variant(a.active); })
            .Method("NewMap",
                    [](Application& a, Args) {
                        // An unsaved active map counts a prompt. The old map is replaced, while
                        // objects already taken from it keep their own core.
                        if (!a.active->core->saved) CountPrompt("NewMap");
                        a.active = runtime::Make<Map>(a.App());
                        return Variant(a.active);
                    })
            .Method("Quit", [](Application& a, Args) {
                if (!a.active->core->saved) CountPrompt("Quit");
                // From here on, Invoke raises the disconnected error for every object of this
                // application, so a second Quit raises as well.
                a.App()->alive = false;
                CountInstance(-1, false);
                return Null();
            });
    return t;
}

}  // namespace mappoint
