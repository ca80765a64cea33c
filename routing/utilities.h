#pragma once
// Small routines of the routing and locating functions: the address-text test, the arc cosine,
// the position of a route planner location worked out from its distances, the name of the area
// under a location, and the texts and tables the functions share.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/variant.h"

namespace qip::routing {

// True at the first character that is neither a comma nor a blank.
bool HasAddressText(std::string_view text);

// The arc cosine by the arc tangent. 1 gives exactly 0; -1 raises a division by zero (11) and a
// value outside -1 to 1 an invalid argument (5), as the formula's own division and square root
// would.
double Arccos(double x);

// Latitude and longitude, in degrees, of a location on a map, from the map's distances to the
// poles and to the point at latitude 0, longitude 90 west. Raises every error to the caller.
void CalcPos(const runtime::Variant& map, const runtime::Variant& location, double& dblLat,
             double& dblLon);

// The name of the county (area kind 2), census tract (0) or metropolitan area (1) that the map
// shows under the location, or "Location Not Found".
runtime::Variant GetAreaName(const runtime::Variant& map, const runtime::Variant& location,
                             int16_t areaKind);

// A refuel line's distance since the last fill, from "was N miles" to "was K km ago)"; any text
// it cannot read comes back unchanged.
std::string MilesAgoToKm(const std::string& text);

// A text of two numbers around its first "|" (each trimmed): true with both read.
bool ParseCoordinatePair(std::string_view text, double& latitude, double& longitude);

// The route planner's country code for a country name or code in upper case; none for a text
// the table does not hold.
std::optional<int16_t> CountryCode(std::string_view upperCountry);

// Whether an address search of this quality is taken, by the caller's Ambiguous choice.
bool AcceptsQuality(double quality, int16_t ambiguous);

// The ProgID of a route planner version setting: 0 the default, 1 North America, 2 Europe;
// nullptr for any other value.
const char* ProgIdOf(int16_t version);

// Whole minutes (interval "n") or hours ("h") from midnight to a time-of-day text.
int64_t TimeTextSpan(std::string_view interval, const std::string& timeText);

// The driving-day flexibility text as days ("None" and unknown texts: 0).
double FlexibilityDays(std::string_view text);

inline constexpr double kKmPerMile = 1.609344;
inline constexpr const char* kNotInstalled = "Microsoft MapPoint Not Installed!";
inline constexpr const char* kNoData = "No data returned. Please try again.";

}  // namespace qip::routing
