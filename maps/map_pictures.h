#pragma once
// The map pictures of the add-in: maps drawn in the add-in's own route planner instance and
// inserted into the active sheet at the active cell as pictures (drive-time zone, radius circle,
// route and location). The instance is created by the first map and kept while the add-in is
// loaded; the maps never quit it.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/excel/excel.h"
#include "runtime/object.h"
#include "runtime/variant.h"

namespace qip {

// The picture files, in the private temporary folder; each map writes its own and removes it once
// the picture is inserted (or a step before failed).
inline constexpr const char* kRadiusMapFile = "QIPLarkspanMap.bmp";
inline constexpr const char* kRouteMapFile = "QIPLarkspanRoute.bmp";
inline constexpr const char* kLocationMapFile = "QIPLarkspanLocate.bmp";

// The platform's temporary folder, with its trailing separator.
std::string GetTempFolder();
// This process's picture file of a kind, in the temporary folder: the kind's name with the
// process's number before its extension ("QIPLarkspanMap-4711.bmp"), so that hosts drawing at
// the same time never insert each other's picture.
std::string MapPictureFile(const char* fileName);

// The altitude that frames a circle of that diameter (miles) on the map whose view was just
// centred. Division errors (a map of no width or height) reach the caller.
double GetMapAltitude(double diameter, const runtime::Variant& map);

// The area reachable within `minutes` around a location, as a red zone.
void InsertDriveTimeMap(const runtime::Ref<excel::Application>& objExcel, std::string& location,
                        double& minutes);
// A circle of `radius` statute miles around a ZIP code or location.
void InsertRadiusMap(const runtime::Ref<excel::Application>& objExcel, std::string& zipCode,
                     double& radius);
// A route through the waypoints: each element one waypoint text, or an array of waypoint texts
// (a range's cells, blanks skipped). routeType: 0 quickest, 1 shortest, 2 preferred.
void InsertRouteMap(const runtime::Ref<excel::Application>& objExcel, int16_t routeType,
                    std::vector<runtime::Variant>& waypoints);
// One place with a named pushpin: a single-line address or "latitude | longitude" in street
// (the other texts empty), latitude and longitude in street and city, or an address in parts.
void InsertLocationMap(const runtime::Ref<excel::Application>& objExcel, std::string& street,
                       std::string& city, std::string& state, std::string& zipCode,
                       std::string& country);

// ---- the instance ------------------------------------------------------------------------------
// True once a map has started the instance (and nothing has quit or released it since).
bool MapPointStarted();
// A changed route planner version: the instance's active map is marked saved, the instance quits,
// and it is released with the route driver profile, so the next map starts the version now set.
// Nothing when no instance was started. Whatever the instance answers, both objects are released.
void QuitMapPoint();
// Disconnection: both objects released without quitting the route planner.
void ReleaseMapPoint();

}  // namespace qip
