// The drive-time map and the radius map of the radius dialog.
#include "maps/map_pictures.h"
#include "maps/map_steps.h"
#include "routing/automation.h"
#include "routing/utilities.h"
#include "runtime/convert.h"

namespace qip {

using routing::Call;
using routing::Get;
using routing::Put;
using runtime::Variant;

namespace {

constexpr const char* kTitle = "Insert Radius Map";
constexpr int32_t kRadiusShape = 1009;
constexpr int16_t kBehindRoads = 5;

// The first shape of the map's collection.
Variant FirstShape(const Variant& map) {
    return Get(Get(map, "Shapes"), "Item", {Variant(int32_t{1})});
}

// A pushpin at the location named with the text, showing its name.
Variant AddNamedPushpin(const Variant& map, const Variant& location, const std::string& name) {
    Variant pin = Get(map, "AddPushpin", {location, Variant(name)});
    Put(pin, "BalloonState", Variant(int16_t{1}));
    return pin;
}

bool Accepted(const Variant& quality) {
    const double q = runtime::CDbl(quality);
    return q == 1 || q == 2;
}

}  // namespace

void InsertDriveTimeMap(const com::Ref<excel::Application>& objExcel, std::string& location,
                        double& minutes) {
    Variant map;
    maps::RunMapRoutine(map, [&] {
        map = maps::OpenMap();
        if (!routing::HasAddressText(location)) location.clear();
        if (!Accepted(Get(Get(map, "FindResults", {Variant(location)}), "ResultsQuality"))) {
            maps::NotFound("Location Not Found!", kTitle);
            return maps::CloseMap(map);
        }
        const Variant place =
            Get(Get(map, "FindResults", {Variant(location)}), "Item", {Variant(int32_t{1})});
        Call(place, "GoTo");
        const Variant pin = AddNamedPushpin(map, place, location);
        Call(Get(map, "Shapes"), "AddDrivetimeZone", {place, Variant(minutes / 1440)});
        const Variant zone = FirstShape(map);
        Put(Get(zone, "Fill"), "Visible", Variant(true));
        Call(zone, "ZOrder", {Variant(kBehindRoads)});
        Put(Get(zone, "Fill"), "ForeColor", Variant(int32_t{255}));
        Put(Get(zone, "Line"), "ForeColor", Variant(int32_t{0}));
        Put(Get(zone, "Line"), "Weight", Variant(int32_t{1}));
        const std::string path = maps::SaveMapPicture(map, kRadiusMapFile);
        Call(FirstShape(map), "Delete");
        maps::InsertMapPicture(objExcel, path);
        Call(pin, "Delete");
        maps::CloseMap(map);
    });
}

void InsertRadiusMap(const com::Ref<excel::Application>& objExcel, std::string& zipCode,
                     double& radius) {
    Variant map;
    maps::RunMapRoutine(map, [&] {
        map = maps::OpenMap();
        if (!routing::HasAddressText(zipCode)) zipCode.clear();
        if (!Accepted(Get(Get(map, "FindResults", {Variant(zipCode)}), "ResultsQuality"))) {
            maps::NotFound("Zip Code Not Found!", kTitle);
            return maps::CloseMap(map);
        }
        const Variant place =
            Get(Get(map, "FindResults", {Variant(zipCode)}), "Item", {Variant(int32_t{1})});
        const double diameter = radius * 2;
        const Variant circle =
            Get(Get(map, "Shapes"), "AddShape",
                {Variant(kRadiusShape), place, Variant(diameter), Variant(diameter)});
        Put(circle, "Name", Variant("Result"));
        Put(circle, "SizeVisible", Variant(false));
        const Variant pin = AddNamedPushpin(map, place, zipCode);
        Call(place, "GoTo");
        double altitude = GetMapAltitude(diameter, map);
        if (altitude < 2) altitude = 2;
        Put(map, "Altitude", Variant(altitude));
        const std::string path = maps::SaveMapPicture(map, kRadiusMapFile);
        Call(FirstShape(map), "Delete");
        maps::InsertMapPicture(objExcel, path);
        Call(pin, "Delete");
        maps::CloseMap(map);
    });
}

}  // namespace qip
