// QIPRouteMP and QIPRouteMPWrapper: a route through the library's route planner instance.
#include <vector>

#include "platform/system/system.h"
#include "routing/automation.h"
#include "routing/map_point_client.h"
#include "routing/route_outputs.h"
#include "routing/utilities.h"
#include "runtime/convert.h"
#include "runtime/strings.h"
#include "settings/common.h"

namespace qip::routing {

using runtime::Variant;

namespace {

// Ends a call with a message instead of a result.
struct Message {
    // This text is what Route returns, or what it puts in every cell of the first table row for
    // outputs 10 and 11.
    std::string text;
};

// A value as the text a waypoint is read as; an error value (a cell's #N/A, an argument left
// out) does not convert.
std::string TextOf(const Variant& value) {
    // DefaultValue reads an object's default property first, so a one-cell range gives its
    // content.
    const Variant v = runtime::DefaultValue(value);
    if (v.IsError()) runtime::Raise(runtime::errTypeMismatch);
    return runtime::CStr(v);
}

// Any non-null object reference is treated as a range here.
bool IsRange(const Variant& v) {
    return v.IsObject() && v.Obj();
}

// The elements of an array in storage order, the first index running fastest.
template <class F>
void ForEachElement(const runtime::Array& a, F&& f) {
    // Only one- and two-dimensional arrays are walked; any other rank gives no elements. A 2 by 3
    // array visits (1,1), (2,1), (1,2) and so on.
    if (a.Dims() == 1) {
        for (int i = a.LBound(1); i <= a.UBound(1); ++i) f(a(i));
    } else if (a.Dims() == 2) {
        for (int j = a.LBound(2); j <= a.UBound(2); ++j)
            for (int i = a.LBound(1); i <= a.UBound(1); ++i) f(a(i, j));
    }
}

// The message table is as large as the selection; one that cannot be read, or that no sheet
// could show (a whole sheet selected), gives a single cell.
Variant MessageTable(const runtime::Ref<runtime::Object>& excel, const std::string& message) {
    int32_t rows = 1, columns = 1;
    try {
        const Variant selection = Get(Variant(excel), "Selection");
        const int32_t r = runtime::CLng(Get(Get(selection, "Rows"), "Count"));
        const int32_t c = runtime::CLng(Get(Get(selection, "Columns"), "Count"));
        // This limit is 1,048,576 cells. A larger selection, or any read that raises, keeps the 1
        // by 1 default.
        constexpr int64_t kMostCells = 1 << 20;
        if (r >= 1 && c >= 1 && static_cast<int64_t>(r) * c <= kMostCells) {
            rows = r;
            columns = c;
        }
    } catch (const runtime::Error&) {
    }
    // The table is zero-based. Every cell of row 0 gets the message, and every other row gets
    // empty text.
    runtime::Array table(0, rows - 1, 0, columns - 1);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) table(i, j) = Variant(i == 0 ? message : "");
    return Variant(std::move(table));
}

}  // namespace

// One call's resolving of its waypoints onto the active route.
struct MapPointClient::RouteCall {
    // self gives access to MapPointIsEurope and KeptMapPoint, which shape the texts.
    MapPointClient& self;
    Variant map;
    Variant route;
    Variant waypoints;
    // number starts at 1 and rises after each waypoint added, so it always equals one more than
    // the count added in this call.
    int16_t number = 1;  // the waypoint being resolved

    // A pair within range goes straight to GetLocation. Anything else is searched and must come
    // back with quality 1 or 2, or the call ends with a message.
    void Resolve(std::string text) {
        double lat = 0, lon = 0;
        const bool pair = ParseCoordinatePair(text, lat, lon);
        // A coordinate pair is never taken for a short postal code.
        if (!pair && runtime::Len(text) < 5 && !self.MapPointIsEurope)
            text = NormalizePostalCode(text);
        Variant location;
        // An out-of-range pair such as "95 | 10" is searched as text, unchanged.
        if (pair && lat >= -90 && lat <= 90 && lon >= -180 && lon <= 180) {
            location = Get(map, "GetLocation", {Variant(lat), Variant(lon), Variant(int16_t{1})});
        } else {
            const Variant results = Get(map, "FindResults", {Variant(text)});
            const double quality = runtime::CDbl(Get(results, "ResultsQuality"));
            if (quality != 1 && quality != 2) {
                const char* suffix =
                    self.KeptMapPoint == 1   ? " is ambiguous or invalid in MapPoint North America"
                    : self.KeptMapPoint == 2 ? " is ambiguous or invalid in MapPoint Europe"
                                             : " is ambiguous or invalid";
                // Names the waypoint by position: "Address" followed by the number, then the
                // edition suffix.
                throw Message{"Address" + runtime::CStr(Variant(number)) + suffix};
            }
            location = Get(results, "Item", {Variant(int16_t{1})});
        }
        Call(waypoints, "Add", {location});
        // The 32767th waypoint is added and then raises overflow, since number is int16.
        if (number == 32767) runtime::Raise(runtime::errOverflow);
        ++number;
    }

    // A single value: its text as it is, commas and blanks alone counting as empty.
    void Single(const Variant& value, bool testText) {
        std::string text = TextOf(value);
        // With testText false, as in the wrapper, the text is resolved even when it holds only
        // commas. Empty text is still searched rather than skipped.
        if (testText && !HasAddressText(text)) text.clear();
        Resolve(text);
    }

    // The cells of a range (or the elements of an array, which have no cell value to read),
    // trimmed; empty ones are skipped.
    void Cells(const Variant& arg) {
        auto cell = [&](const Variant& element) {
            std::string text = runtime::Trim(TextOf(Get(element, "value")));
            // Empty or comma-only cells are skipped, so gaps in a range never become waypoints.
            if (!HasAddressText(text)) text.clear();
            if (!text.empty()) Resolve(text);
        };
        if (arg.IsArray()) {
            ForEachElement(arg.Arr(), cell);
        } else {
            const int32_t count = runtime::CLng(Get(arg, "Count"));
            for (int32_t i = 1; i <= count; ++i) cell(Get(arg, "Item", {Variant(i)}));
        }
        // number counts waypoints from earlier arguments too, so a value below 3 means fewer than
        // two in the whole call so far.
        if (number < 3) throw Message{"You must have at least two valid addresses."};
    }

    // Every element of the wrapper's one argument as a single value.
    void Elements(const Variant& arg) {
        // A range is read item by item and an array element by element, both without the
        // address-content test. Anything else raises type mismatch.
        if (IsRange(arg)) {
            const int32_t count = runtime::CLng(Get(arg, "Count"));
            for (int32_t i = 1; i <= count; ++i) Single(Get(arg, "Item", {Variant(i)}), false);
        } else if (arg.IsArray()) {
            ForEachElement(arg.Arr(), [&](const Variant& e) { Single(e, false); });
        } else {
            runtime::Raise(runtime::errTypeMismatch);
        }
    }
};

// Each argument is one waypoint or a block of cells, and settings refresh after a quiet time of 5.
Variant MapPointClient::QIPRouteMP(int16_t& iMPType, int16_t& Output, std::span<Variant> WPoints) {
    return Route(iMPType, Output, WPoints, false);
}

// The single argument goes in as a one-element span; the wrapper reads it element by element and
// uses a quiet time of 1.
Variant MapPointClient::QIPRouteMPWrapper(int16_t& iMPType, int16_t& Output, Variant WPoints) {
    return Route(iMPType, Output, std::span<Variant>(&WPoints, 1), true);
}

Variant MapPointClient::Route(int16_t iMPType, int16_t Output, std::span<Variant> WPoints,
                              bool wrapper) {
    // filterTaken records that the message filter was replaced, so putFilterBack restores it on
    // every exit only when it was taken.
    bool filterTaken = false;
    Variant map;
    auto putFilterBack = [&] {
        if (filterTaken) sys::CoRegisterMessageFilter(MessageFilterSlot());
    };
    try {
        PrepareMapPoint(wrapper ? 1 : 5, true);
        // applyOptions is captured before the loop, so a retry applies the options again even
        // after ApplyDriverProfile has cleared KeptMPSet.
        const bool applyOptions = KeptMPSet;
        Variant result;
        // There are at most two passes; only the continue below reaches the second.
        for (int attempt = 1;; ++attempt) {
            // Each attempt takes the active map afresh and clears its route, so the second pass
            // rebuilds every waypoint.
            RouteCall call{*this, Get(Variant(MapPointApp), "ActiveMap"), {}, {}};
            map = call.map;
            call.route = Get(map, "ActiveRoute");
            Call(call.route, "Clear");
            call.waypoints = Get(call.route, "WayPoints");
            try {
                if (wrapper) {
                    call.Elements(WPoints[0]);
                } else {
                    for (const Variant& arg : WPoints) {
                        // An array, or a range of more than one cell, is read cell by cell; a
                        // single cell or plain value becomes one waypoint.
                        if (arg.IsArray() || (IsRange(arg) && runtime::CLng(Get(arg, "Count")) > 1))
                            call.Cells(arg);
                        else
                            call.Single(arg, true);
                    }
                }
            } catch (const Message& m) {
                Put(map, "Saved", Variant(true));
                putFilterBack();
                // For outputs 10 and 11 the message fills a result the size of the selection
                // rather than a single value.
                if (Output == 10 || Output == 11) return MessageTable(ExcelApplication(), m.text);
                return Variant(m.text);
            }
            const Variant& route = call.route;
            // The driver profile is filled after each new instance, or when MPSet asked for it.
            if (!MapPointDriverProfile || applyOptions) ApplyDriverProfile(route);
            if (!filterTaken) {
                // The previous message filter is kept in MessageFilterSlot and none is registered
                // from here on; only the first attempt does this.
                MessageFilterSlot() = sys::CoRegisterMessageFilter(nullptr);
                filterTaken = true;
            }
            ApplyRouteOptions(route, iMPType);
            Call(route, "Calculate");
            // A nonzero KeptDirArray asks for outputs 6 to 8 as one text. A column result is
            // returned as it is, without the empty check.
            const bool textForm = KeptDirArray != 0;
            bool direct = false;
            switch (Output) {
                case 1:
                    // The distance is rounded to 5 places before being scaled by kKmPerMile; the
                    // default case returns it unscaled.
                    result = Variant(runtime::Round(runtime::CDbl(Get(route, "Distance")), 5) *
                                     kKmPerMile);
                    break;
                case 2:
                    // The code treats DrivingTime as days: 0.5 gives 720 here, 12 for output 3,
                    // and 0.5 as it is for output 4.
                    result = Variant(runtime::Round(runtime::CDbl(Get(route, "DrivingTime")), 5) *
                                     24 * 60);
                    break;
                case 3:
                    result =
                        Variant(runtime::Round(runtime::CDbl(Get(route, "DrivingTime")), 5) * 24);
                    break;
                case 4:
                    result = Variant(runtime::Round(runtime::CDbl(Get(route, "DrivingTime")), 5));
                    break;
                case 5:
                    result = Variant(runtime::Round(runtime::CDbl(Get(route, "Cost")), 2));
                    break;
                case 6:
                case 7:
                    result = DirectionsOutput(route, Output == 7, textForm);
                    direct = !textForm;
                    break;
                case 8:
                    result = WaypointsOutput(route, textForm);
                    direct = !textForm;
                    break;
                case 9:
                    result = Variant(runtime::Round(runtime::CDbl(Get(route, "TripTime")), 5) * 24);
                    break;
                case 10:
                case 11: {
                    SummaryChoices choices;
                    choices.routeType = iMPType;
                    choices.km = Output == 11;
                    // Output 10 from QIPRouteMP uses KeptWaitFor; output 11, or any call through
                    // the wrapper, reads WaitFor from the settings.
                    choices.waitAtStops =
                        Output == 10 && !wrapper ? KeptWaitFor : Settings()->WaitFor() != 0;
                    // Only the wrapper's output 11 writes "Highway = " with a space before the
                    // equals sign.
                    choices.spacedHighway = wrapper && Output == 11;
                    result = TripSummary(route, *Settings(), choices);
                    direct = true;
                    break;
                }
                default:
                    result = Variant(runtime::Round(runtime::CDbl(Get(route, "Distance")), 5));
                    break;
            }
            Put(map, "Saved", Variant(true));
            if (direct) break;
            const bool empty = result.IsEmpty() || (result.IsString() && result.Str().empty());
            const bool noCost = Output == 5 && runtime::CDbl(result) == 0;
            // An empty result, or a cost of 0 for output 5, gets one more attempt after releasing
            // the map and sleeping 500. On the second attempt a cost of 0 is kept and an empty
            // result becomes kNoData.
            if (attempt == 1 && (empty || noCost)) {
                map = Variant();
                sys::Sleep(500);
                continue;
            }
            if (empty) result = Variant(kNoData);
            break;
        }
        putFilterBack();
        map = Variant();
        sys::DoEvents();
        return result;
    } catch (const runtime::Error& e) {
        Variant result;
        // In both branches the filter is restored, but only other errors mark the map saved and
        // return "Error: " followed by the description.
        if (e.Number() == runtime::errCantCreateObject) {
            result = Variant(kNotInstalled);
        } else {
            result = Variant("Error: " + e.Description());
            runtime::IgnoreErrors([&] { Put(map, "Saved", Variant(true)); });
        }
        putFilterBack();
        return result;
    }
}

}  // namespace qip::routing
