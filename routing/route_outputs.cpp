/*
 * Turns a calculated route into the values the route function returns: turn-by-turn directions,
 * waypoint names, and a trip summary table whose notes come from the settings. Directions and
 * waypoints come as one text joined with kLineEnd, or as a one-column two-dimensional array with
 * one row per item, as textForm chooses. The summary has five rows of label, value and note, plus
 * one row per waypoint when the settings ask for the list. Route calls these after Calculate, and
 * every value is read from the route's properties through Get.
 */
#include "routing/route_outputs.h"

#include <string>
#include <vector>

#include "routing/automation.h"
#include "routing/utilities.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace qip::routing {

using runtime::Variant;

namespace {

// A number as "&" puts it into a text.
std::string N(double x) {
    return runtime::CStr(Variant(x));
}
std::string N(int64_t x) {
    // Counts go through double, so they print the same way as other numbers.
    return runtime::CStr(Variant(static_cast<double>(x)));
}

std::string Cut(const std::string& line) {
    // Array rows are cut to 255 characters; the joined text is not.
    return runtime::Left(line, 255);
}

bool StartsWith(const std::string& text, int32_t n, std::string_view word) {
    // The first n characters are compared in upper case, so "Day 2" matches "DAY".
    return runtime::UCase(runtime::Left(text, n)) == word;
}

// A column of texts as a two-dimensional array, first index the row.
Variant Column(const std::vector<Variant>& rows) {
    // Callers never pass an empty vector: WaypointsOutput adds one empty row, and DirectionsOutput
    // starts with 1000.
    runtime::Array a(0, static_cast<int>(rows.size()) - 1, 0, 0);
    for (size_t i = 0; i < rows.size(); ++i) a(static_cast<int>(i), 0) = rows[i];
    return Variant(std::move(a));
}

std::string DrivingDayNote(lib::clsSettings& s, bool waitAtStops) {
    std::string note = "Driving Day (Start Time: " + s.StartTime() + ", End Time:" + s.EndTime() +
                       ", Flexibility: " + s.Flexibility() + ")";
    if (s.StopFor() != 0) {
        const std::string after = s.StopAfter();
        // h is the whole hours and t the total minutes of the span, so t - 60h is the remainder.
        // With 90 minutes, h is 1 and t is 90, and the note reads "every 1 hours and 30 minutes".
        const int64_t h = TimeTextSpan("h", after), t = TimeTextSpan("n", after);
        const std::string stop = ", Stop For " + N(static_cast<int64_t>(s.StopTime()));
        if (h == 0) {
            note += stop + " minutes every " + N(t) + " minutes";
        } else {
            note += stop + " minutes every " + N(h) + " hours";
            if (t - 60 * h > 0) note += " and " + N(t - 60 * h) + " minutes";
        }
    }
    if (waitAtStops) {
        const std::string wait = s.StopWait();
        const int64_t h = TimeTextSpan("h", wait), t = TimeTextSpan("n", wait);
        if (h == 0) {
            // The minutes-only wording ends with a period and spells "Wait for"; the hours wording
            // spells "Wait For" and ends without one.
            note += ", Wait for " + N(t) + " minutes per stop.";
        } else {
            note += ", Wait For " + N(h) + " hours";
            if (t - 60 * h > 0) note += " and " + N(t - 60 * h) + " minutes";
            note += " per stop";
        }
    }
    return note;
}

std::string SpeedsNote(lib::clsSettings& s, bool km) {
    if (!km)
        return "Speeds in mph (Interstate=" + N(s.InterstateHighway()) +
               ", Limited Access=" + N(s.LimitedAccess()) + ", Other=" + N(s.OtherHighway()) +
               ", Arterial=" + N(s.ArterialRoads()) + ", Streets=" + N(s.Streets()) + ")";
    // Each speed is scaled by kKmPerMile and rounded to a whole number; the kph text has a space
    // after "Interstate=" that the mph text lacks.
    auto kph = [](double mph) { return N(runtime::Round(mph * kKmPerMile, 0)); };
    return "Speeds in kph (Interstate= " + kph(s.InterstateHighway()) +
           ", Limited Access=" + kph(s.LimitedAccess()) + ", Other=" + kph(s.OtherHighway()) +
           ", Arterial=" + kph(s.ArterialRoads()) + ", Streets=" + kph(s.Streets()) + ")";
}

std::string CostNote(lib::clsSettings& s, bool spacedHighway) {
    // A nonzero CostType gives only the fixed rate.
    if (s.CostType() != 0) return "Fixed Rate=" + N(s.CostFixedRate()) + " per mile";
    std::string fuel;
    switch (s.CostUnits()) {
        case 1:
            fuel = "Fuel Cost=" + N(s.CostFuel()) + " per Liter";
            break;
        case 2:
            fuel = "Fuel Cost=" + N(s.CostFuel()) + " per U.S. Gallon";
            break;
        case 3:
            fuel = "Fuel Cost=" + N(s.CostFuel()) + " per U.K. Gallon";
            break;
        default:
            break;
    }
    const char* units = nullptr;
    switch (s.CityUnits()) {
        case 1:
            units = ") Liters per 100 KM, ";
            break;
        case 2:
            units = ") Liters per 10 KM, ";
            break;
        case 3:
            units = ") Miles per U.S. Gallon, ";
            break;
        case 4:
            units = ") Miles per U.K. Gallon, ";
            break;
        default:
            // An unknown CityUnits gives an empty note even when a fuel cost is set; an unknown
            // CostUnits only leaves the fuel part out.
            return "";
    }
    // The units text opens with the closing parenthesis, giving "(City=20, Highway= 30) Miles per
    // U.S. Gallon, Fuel Cost=3 per U.S. Gallon".
    return "(City=" + N(s.CityMPG()) + (spacedHighway ? ", Highway = " : ", Highway= ") +
           N(s.HighwayMPG()) + units + fuel;
}

std::string RouteTypeNote(lib::clsSettings& s, int16_t routeType) {
    switch (routeType) {
        case 0:
            return "Quickest Route";
        case 1:
            return "Shortest Route";
        case 2:
            return "Preferred Route, Road Type Preferences  (Interstate=" + N(s.RoadILA()) +
                   ", Other=" + N(s.RoadOH()) + ", Arterial=" + N(s.RoadAR()) +
                   ", Toll=" + N(s.RoadTR()) + ")";
        default:
            return "";
    }
}

}  // namespace

Variant DirectionsOutput(const Variant& route, bool km, bool textForm) {
    const Variant directions = Get(route, "Directions");
    const int32_t count = runtime::CLng(Get(directions, "Count"));
    std::string text;
    // Starts with 1000 empty rows and grows by 999 once n reaches the size, so direction 1000
    // makes 1999 rows. Unused rows stay empty text, so the column has at least 1000 rows.
    std::vector<Variant> rows(1000, Variant(""));
    for (int32_t n = 1; n <= count; ++n) {
        const Variant d = Get(directions, "Item", {Variant(n)});
        const std::string instruction = runtime::CStr(Get(d, "Instruction"));
        const std::string start = runtime::CStr(Get(d, "StartTime"));
        const double distance = runtime::CDbl(Get(d, "Distance"));
        const double elapsed = runtime::CDbl(Get(d, "ElapsedDistance"));
        const double factor = km ? kKmPerMile : 1.0;
        // head holds the start time, a bar, the elapsed distance rounded to 2 places and another
        // bar; an elapsed 12.3456 in miles shows 12.35.
        const std::string head = start + "| " + N(runtime::Round(elapsed * factor, 2)) + " |";
        std::string row;
        if (distance > 0) {
            const std::string step = N(runtime::Round(distance * factor, 2));
            if (km) {
                row = head + instruction + " (" + step + " km)";
                // In km the joined text carries the unrounded elapsed distance while the row
                // rounds it; in miles both use the row's text.
                text += start + "| " + N(elapsed * factor) + " |" + instruction + " (" + step +
                        " km); " + kLineEnd;
            } else {
                row = head + instruction + " (" + step + " miles)";
                text += row + "; " + kLineEnd;
            }
            row = Cut(row);
        } else if (StartsWith(instruction, 3, "DAY")) {
            text += instruction + ";" + kLineEnd;
            row = Cut(instruction);
        } else if (km && StartsWith(instruction, 6, "REFUEL")) {
            const std::string line = head + instruction;
            text += MilesAgoToKm(line) + kLineEnd;
            row = MilesAgoToKm(Cut(line));
        } else {
            const std::string line = head + instruction;
            text += line + kLineEnd;
            row = Cut(line);
        }
        // With textForm the rows are never filled.
        if (textForm) continue;
        if (static_cast<size_t>(n) > rows.size() - 1) rows.resize(rows.size() + 999, Variant(""));
        rows[static_cast<size_t>(n) - 1] = Variant(row);
    }
    return textForm ? Variant(text) : Column(rows);
}

Variant WaypointsOutput(const Variant& route, bool textForm) {
    const Variant waypoints = Get(route, "WayPoints");
    const int32_t count = runtime::CLng(Get(waypoints, "Count"));
    std::string text;
    std::vector<Variant> rows;
    for (int32_t n = 1; n <= count; ++n) {
        const Variant name = Get(Get(waypoints, "Item", {Variant(n)}), "Name");
        if (textForm)
            text += runtime::CStr(name) + "; " + kLineEnd;
        else
            rows.push_back(name);
    }
    if (textForm) return Variant(text);
    // With no waypoints the result is still a one-row column of empty text.
    if (rows.empty()) rows.emplace_back("");
    return Column(rows);
}

Variant TripSummary(const Variant& route, lib::clsSettings& s, const SummaryChoices& c) {
    const Variant waypoints = Get(route, "WayPoints");
    const int32_t count = runtime::CLng(Get(waypoints, "Count"));
    const bool list = s.WayPointList() != 0;
    // Rows 0 to 4 are fixed; with the list setting, waypoint m goes at row 4 + m. The three
    // columns hold label, value and note.
    runtime::Array t(0, 4 + (list ? count : 0), 0, 2);
    const double distance = runtime::CDbl(Get(route, "Distance"));
    t(0, 0) = Variant(c.km ? "Distance (km)" : "Distance (miles)");
    t(0, 1) =
        Variant(c.km ? runtime::Round(distance * kKmPerMile, 5) : runtime::Round(distance, 5));
    t(0, 2) = Variant(RouteTypeNote(s, c.routeType));
    t(1, 0) = Variant("Trip Duration (hrs)");
    t(1, 1) = Variant(runtime::Round(runtime::CDbl(Get(route, "TripTime")), 5) * 24);
    t(1, 2) = Variant(DrivingDayNote(s, c.waitAtStops));
    t(2, 0) = Variant("Driving Time (hrs)");
    t(2, 1) = Variant(runtime::Round(runtime::CDbl(Get(route, "DrivingTime")), 5) * 24);
    t(2, 2) = Variant(SpeedsNote(s, c.km));
    t(3, 0) = Variant("Cost ($)");
    t(3, 1) = Variant(runtime::Round(runtime::CDbl(Get(route, "Cost")), 2));
    t(3, 2) = Variant(CostNote(s, c.spacedHighway));
    t(4, 0) = Variant("WayPoints");
    t(4, 1) = Variant(N(static_cast<int64_t>(count)) + " WayPoints");
    // Uses the same four-waypoint rule as ApplyRouteOptions, but reads RouteOptimize from the
    // settings rather than the kept flag.
    t(4, 2) = Variant(count >= 4 && s.RouteOptimize() != 0 ? "Optimized" : "Not Optimized");
    if (list) {
        for (int32_t m = 1; m <= count; ++m) {
            t(4 + m, 0) = Variant("WayPoint " + N(static_cast<int64_t>(m)));
            t(4 + m, 1) = Get(Get(waypoints, "Item", {Variant(m)}), "Name");
            t(4 + m, 2) = Variant("");
        }
    }
    return Variant(std::move(t));
}

}  // namespace qip::routing
