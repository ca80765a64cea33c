// The route map: the waypoints resolved and added to the new map's route, the route options
// applied to its driver profile, the route calculated and its picture inserted.
#include <limits>

#include "maps/map_pictures.h"
#include "maps/map_steps.h"
#include "platform/forms/forms.h"
#include "platform/system/system.h"
#include "routing/automation.h"
#include "routing/driver_profile.h"
#include "routing/utilities.h"
#include "runtime/convert.h"
#include "runtime/strings.h"
#include "settings/common.h"
#include "settings/store.h"

namespace qip {

using routing::Call;
using routing::Get;
using routing::Put;
using runtime::Variant;

namespace {

constexpr const char* kRouteMapTitle = "Insert Route Map";

// Resolves one waypoint text and adds it to the route; false (after the not-found message) when
// it is neither a coordinate pair nor found.
bool AddWaypoint(const Variant& map, const Variant& route, std::string text, int16_t& counter) {
    // text is a copy, so clearing or normalizing it never alters the caller's waypoint.
    if (!routing::HasAddressText(text)) text.clear();
    // Short texts are postal codes that lost their leading zeros, but not in Europe.
    if (runtime::Len(text) < 5 && !maps::IsEurope()) text = NormalizePostalCode(text);
    double lat = 0, lon = 0;
    // A pair needs a "|" that ParseCoordinatePair reads and both values in range: "40.7 | -74.0"
    // passes, while "95 | 10" fails the latitude check and is searched as an address instead.
    const bool pair = runtime::InStr(text, "|") > 0 &&
                      routing::ParseCoordinatePair(text, lat, lon) && lat >= -90 && lat <= 90 &&
                      lon >= -180 && lon <= 180;
    if (!pair) {
        const double quality =
            runtime::CDbl(Get(Get(map, "FindResults", {Variant(text)}), "ResultsQuality"));
        // Only result qualities 1 and 2 are accepted; any other stops the whole route after a
        // message naming the waypoint's number.
        if (quality != 1 && quality != 2) {
            maps::NotFound(("Address " + std::to_string(counter) + " Not Found!").c_str(),
                           kRouteMapTitle);
            return false;
        }
    }
    // For a found text the search runs a second time to take its first result.
    const Variant location =
        pair ? Get(map, "GetLocation", {Variant(lat), Variant(lon), Variant(int16_t{1})})
             : Get(Get(map, "FindResults", {Variant(text)}), "Item", {Variant(int32_t{1})});
    Call(Get(route, "WayPoints"), "Add", {location});
    // The check before ++ keeps counter within int16_t; counter stays one past the number added,
    // so the messages number waypoints from 1.
    if (counter == std::numeric_limits<int16_t>::max()) runtime::Raise(runtime::errOverflow);
    ++counter;
    return true;
}

// Steps 3 to 5 over the whole list: false when a waypoint was not found or a range held fewer
// than two.
bool AddWaypoints(const Variant& map, const Variant& route, std::vector<Variant>& waypoints) {
    // counter starts at 1 and is shared by all elements, so after three added waypoints it is 4.
    int16_t counter = 1;
    for (const Variant& element : waypoints) {
        if (!element.IsArray()) {
            if (!AddWaypoint(map, route, runtime::CStr(element), counter)) return false;
            continue;
        }
        const runtime::Array& texts = element.Arr();
        for (int i = texts.LBound(); i <= texts.UBound(); ++i) {
            std::string text = runtime::CStr(texts(i));
            // Blank cells are skipped without using up a number.
            if (text.empty()) continue;
            if (!AddWaypoint(map, route, text, counter)) return false;
        }
        // The test follows each array element and counts every waypoint added so far, earlier
        // elements included: an array giving one waypoint after a single text gives counter 3 and
        // passes. Single texts are never tested.
        if (counter < 3) {
            maps::NotFound("You must have at least two valid addresses.", kRouteMapTitle);
            return false;
        }
    }
    return true;
}

}  // namespace

void InsertRouteMap(const runtime::Ref<excel::Application>& objExcel, int16_t routeType,
                    std::vector<Variant>& waypoints) {
    Variant map;
    // filterTaken makes the restore run at most once, whether putFilterBack is reached at the end
    // of the body or as RunMapRoutine's cleanup after an error.
    bool filterTaken = false;
    auto putFilterBack = [&] {
        if (filterTaken) sys::CoRegisterMessageFilter(maps::SavedMessageFilter());
        filterTaken = false;
    };
    maps::RunMapRoutine(
        map,
        [&] {
            map = maps::OpenMap();
            Variant route = Get(map, "ActiveRoute");
            Call(route, "Clear");
            // When a waypoint is not found the body skips to closing the map, and no picture is
            // made.
            if (AddWaypoints(map, route, waypoints)) {
                if (!SettingsStore) runtime::Raise(runtime::errObjectNotSet);
                clsSettings& s = *SettingsStore;
                // The profile stays in the instance after this map is closed, until the next route
                // map or a quit or release replaces it.
                maps::DriverProfile() = routing::ObjectOf(Get(route, "DriverProfile"));
                routing::FillDriverProfile(Variant(maps::DriverProfile()), s);
                const Variant stops = Get(route, "WayPoints");
                // Only routes of four or more stops take the host's message filter away; the
                // filter that CoRegisterMessageFilter returns is kept so it can be put back.
                if (runtime::CLng(Get(stops, "Count")) >= 4) {
                    maps::SavedMessageFilter() = sys::CoRegisterMessageFilter(nullptr);
                    filterTaken = true;
                    // Optimize reorders the stops before the per-stop settings below are applied.
                    if (s.RouteOptimize() != 0) Call(stops, "Optimize");
                }
                const bool waitFor = s.WaitFor() != 0;
                const int32_t count = runtime::CLng(Get(stops, "Count"));
                // Stops 1 to count - 1 get the segment preference and the stop time; the last stop
                // gets neither.
                for (int32_t n = 1; n <= count - 1; ++n) {
                    const Variant stop = Get(stops, "Item", {Variant(n)});
                    Put(stop, "SegmentPreferences", Variant(routeType));
                    if (waitFor)
                        Put(stop, "StopTime",
                            Variant(static_cast<double>(routing::TimeTextSpan("n", s.StopWait())) /
                                    1440));
                }
                Call(route, "Calculate");
                const std::string path = maps::SaveMapPicture(map, kRouteMapFile);
                // The route is cleared once its picture is saved, so the map left in the planner
                // holds no route.
                Call(Get(map, "ActiveRoute"), "Clear");
                maps::InsertMapPicture(objExcel, path);
            }
            route = Variant();
            // On the normal path the filter goes back before the map is closed.
            putFilterBack();
            maps::CloseMap(map);
        },
        putFilterBack);
}

}  // namespace qip
