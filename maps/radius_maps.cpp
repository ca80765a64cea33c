// The drive-time map and the radius map of the radius dialog.
#include <functional>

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

constexpr const char* kRadiusMapTitle = "Insert Radius Map";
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

// What the drive-time and radius maps share: the place searched for the text (the message when
// it is not found), the shape and pushpin that draw() adds and returns the pushpin of, and the
// picture taken with the shape and inserted after the shape is gone.
void ShapeMap(const runtime::Ref<excel::Application>& objExcel, std::string& text,
              const char* notFound,
              const std::function<Variant(const Variant& map, const Variant& place)>& draw) {
    Variant map;
    maps::RunMapRoutine(map, [&] {
        map = maps::OpenMap();
        if (!routing::HasAddressText(text)) text.clear();
        if (!Accepted(Get(Get(map, "FindResults", {Variant(text)}), "ResultsQuality"))) {
            maps::NotFound(notFound, kRadiusMapTitle);
            return maps::CloseMap(map);
        }
        const Variant place =
            Get(Get(map, "FindResults", {Variant(text)}), "Item", {Variant(int32_t{1})});
        const Variant pin = draw(map, place);
        const std::string path = maps::SaveMapPicture(map, kRadiusMapFile);
        Call(FirstShape(map), "Delete");
        maps::InsertMapPicture(objExcel, path);
        Call(pin, "Delete");
        maps::CloseMap(map);
    });
}

}  // namespace

void InsertDriveTimeMap(const runtime::Ref<excel::Application>& objExcel, std::string& location,
                        double& minutes) {
    ShapeMap(objExcel, location, "Location Not Found!",
             [&](const Variant& map, const Variant& place) {
                 Call(place, "GoTo");
                 const Variant pin = AddNamedPushpin(map, place, location);
                 Call(Get(map, "Shapes"), "AddDrivetimeZone", {place, Variant(minutes / 1440)});
                 const Variant zone = FirstShape(map);
                 Put(Get(zone, "Fill"), "Visible", Variant(true));
                 Call(zone, "ZOrder", {Variant(kBehindRoads)});
                 Put(Get(zone, "Fill"), "ForeColor", Variant(int32_t{255}));
                 Put(Get(zone, "Line"), "ForeColor", Variant(int32_t{0}));
                 Put(Get(zone, "Line"), "Weight", Variant(int32_t{1}));
                 return pin;
             });
}

void InsertRadiusMap(const runtime::Ref<excel::Application>& objExcel, std::string& zipCode,
                     double& radius) {
    ShapeMap(objExcel, zipCode, "Zip Code Not Found!",
             [&](const Variant& map, const Variant& place) {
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
                 return pin;
             });
}

}  // namespace qip
