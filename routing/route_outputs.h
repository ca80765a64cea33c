#pragma once
// The route results that describe a calculated route in words: driving directions, the
// waypoint names and the trip summary table.
#include <cstdint>

#include "runtime/variant.h"
#include "settings/library_preferences.h"

namespace qip::routing {

// Lines of the text forms end with a line feed and then a carriage return.
inline constexpr const char* kLineEnd = "\n\r";

// Directions in miles or km: one text (textForm) or a column of at most 255 characters a row.
runtime::Variant DirectionsOutput(const runtime::Variant& route, bool km, bool textForm);
// The waypoint names in route order: one text or a column of one row each.
runtime::Variant WaypointsOutput(const runtime::Variant& route, bool textForm);

struct SummaryChoices {
    int16_t routeType = 0;
    bool km = false;
    bool waitAtStops = false;    // whether the driving-day note tells the wait at each stop
    bool spacedHighway = false;  // ", Highway = " in place of ", Highway= "
};
// The table of label, value and note, with the notes made from the settings as they are now.
runtime::Variant TripSummary(const runtime::Variant& route, lib::clsSettings& settings,
                             const SummaryChoices& choices);

}  // namespace qip::routing
