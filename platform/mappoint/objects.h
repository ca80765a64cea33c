/*
 * Declares the objects of the simulated route planner that scripts reach through dispatch, with
 * MapCore holding one map's view and contents. A Map owns its MapCore through a shared pointer,
 * and Shapes also holds one. Location, Route, Shape and Pushpin hold only weak pointers, so they
 * do not keep the core alive. RenderMap reads a MapCore to draw the places, shapes, calculated
 * route, stop labels and pushpins of the current view.
 */
#pragma once
// The automation objects of the simulated route planner (README.md lists their members).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/mappoint/sim.h"
#include "platform/system/system.h"

namespace mappoint {

class Route;
class Shape;
class Pushpin;

// A map's view and contents, shared by the map object and the objects that act on it.
struct MapCore {
    // RenderMap dereferences app->gazetteer and reads app->edition without checks, so this must be
    // set before a map is rendered.
    std::shared_ptr<AppState> app;
    double lat0 = 39.5, lon0 = -98.35;  // centre of the view
    double altitude = 2500;             // miles
    int style = 0;
    bool saved = true;
    // RenderMap clamps each to at least 1, so a zero or negative size gives a 1 by 1 picture.
    int width = 800, height = 600;
    // RenderMap draws the route only when this is set and its result holds a value, as one
    // straight leg between each pair of consecutive waypoints.
    runtime::Ref<Route> route;
    // Drawn in vector order, so a later shape paints over an earlier one of the same pass.
    std::vector<runtime::Ref<Shape>> shapes;
    // Drawn after everything else, each as a 7-pixel square, so pins sit on top of the route and
    // shapes.
    std::vector<runtime::Ref<Pushpin>> pins;

    double PixelsPerMile() const;
    // Pixel position of a point in the current view, and back.
    std::pair<double, double> ToPixel(double lat, double lon) const;
    // RenderMap takes the view's bounds from FromPixel(0, 0) and FromPixel(width, height); when
    // the left edge's longitude exceeds the right's, it draws no places.
    std::pair<double, double> FromPixel(double x, double y) const;
};

class Location : public SimObject {
  public:
    Location(std::shared_ptr<AppState> app, std::weak_ptr<MapCore> map, double lat, double lon,
             std::string name, double altitude, std::optional<Address> address = {});
    MAPPOINT_DISPATCH(Location)

    double lat, lon;
    std::string name;
    double altitude;                 // miles; GoTo shows the location from this height
    std::optional<Address> address;  // its street address or postal address, if any
    // A weak pointer, so a Location left behind does not keep its map's core alive.
    std::weak_ptr<MapCore> map;

    void GoTo();
};

class StreetAddress : public SimObject {
  public:
    StreetAddress(std::shared_ptr<AppState> app, Address a)
        : SimObject(std::move(app)), a(std::move(a)) {}
    MAPPOINT_DISPATCH(StreetAddress)
    Address a;
};

class FindResults : public SimObject {
  public:
    FindResults(std::shared_ptr<AppState> app, int quality,
                std::vector<runtime::Ref<Location>> items)
        : SimObject(std::move(app)), quality(quality), items(std::move(items)) {}
    MAPPOINT_DISPATCH(FindResults)
    int quality;
    std::vector<runtime::Ref<Location>> items;
};

// An object under a point of the map.
class MapObject : public SimObject {
  public:
    MapObject(std::shared_ptr<AppState> app, std::string name, int type, runtime::Ref<Location> loc)
        : SimObject(std::move(app)), name(std::move(name)), type(type), location(std::move(loc)) {}
    MAPPOINT_DISPATCH(MapObject)
    std::string name;
    int type;
    runtime::Ref<Location> location;
};

class MapObjects : public SimObject {
  public:
    MapObjects(std::shared_ptr<AppState> app, std::vector<runtime::Ref<MapObject>> items)
        : SimObject(std::move(app)), items(std::move(items)) {}
    MAPPOINT_DISPATCH(MapObjects)
    std::vector<runtime::Ref<MapObject>> items;
};

class DriverProfile : public SimObject {
  public:
    using SimObject::SimObject;
    MAPPOINT_DISPATCH(DriverProfile)
    Profile p;
};

class Waypoint : public SimObject {
  public:
    Waypoint(std::shared_ptr<AppState> app, runtime::Ref<Location> loc, std::string name)
        : SimObject(std::move(app)), location(std::move(loc)), name(std::move(name)) {}
    MAPPOINT_DISPATCH(Waypoint)
    runtime::Ref<Location> location;
    // Written beside the stop as its label, but only for stops whose point falls inside the
    // picture.
    std::string name;
    int segmentPreference = 0;
    double stopTime = 0;
};

class Route : public SimObject {
  public:
    Route(std::shared_ptr<AppState> app, std::weak_ptr<MapCore> map);
    MAPPOINT_DISPATCH(Route)

    std::weak_ptr<MapCore> map;
    std::vector<runtime::Ref<Waypoint>> waypoints;
    runtime::Ref<DriverProfile> profile;
    std::optional<RouteResult> result;

    void Changed();  // the map is no longer saved and the result is stale
    void Calculate();
};

class Waypoints : public SimObject {
  public:
    Waypoints(std::shared_ptr<AppState> app, runtime::Ref<Route> route)
        : SimObject(std::move(app)), route(std::move(route)) {}
    MAPPOINT_DISPATCH(Waypoints)
    runtime::Ref<Route> route;
};

class Direction : public SimObject {
  public:
    Direction(std::shared_ptr<AppState> app, DirectionData d)
        : SimObject(std::move(app)), d(std::move(d)) {}
    MAPPOINT_DISPATCH(Direction)
    DirectionData d;
};

class Directions : public SimObject {
  public:
    Directions(std::shared_ptr<AppState> app,
               std::shared_ptr<const std::vector<DirectionData>> list)
        : SimObject(std::move(app)), list(std::move(list)) {}
    MAPPOINT_DISPATCH(Directions)
    std::shared_ptr<const std::vector<DirectionData>> list;
};

class Shape : public SimObject {
  public:
    Shape(std::shared_ptr<AppState> app, std::weak_ptr<MapCore> map)
        : SimObject(std::move(app)), map(std::move(map)) {}
    MAPPOINT_DISPATCH(Shape)

    std::weak_ptr<MapCore> map;
    int type = 0;                                 // 1009 radius, 0 drive-time zone, others
    // Converted to pixels and closed by an edge from the last point back to the first; a ring of
    // fewer than 3 points gets its outline but no fill.
    std::vector<std::pair<double, double>> ring;  // outline, lat/lon
    std::string name;
    bool fillVisible = false;
    // RenderMap swaps the red and blue bytes to get a pixel, so 0x0000FF becomes 0xFF0000.
    int32_t fillColor = 0xFFFFFF, lineColor = 0;  // OLE colours (0x00BBGGRR)
    // Rounded to whole pixels with a minimum of 1, so 0.4 draws 1 pixel wide and 2.6 draws 3.
    double lineWeight = 1;
    // Shapes with 5 are drawn before the route and its labels; all others are drawn after them,
    // above the route.
    int zOrder = 0;
    bool sizeVisible = true;
    bool deleted = false;

    void Changed();
};

class ShapeFormat : public SimObject {  // a shape's Fill or Line
  public:
    ShapeFormat(std::shared_ptr<AppState> app, runtime::Ref<Shape> shape, bool fill)
        : SimObject(std::move(app)), shape(std::move(shape)), fill(fill) {}
    MAPPOINT_DISPATCH(ShapeFormat)
    runtime::Ref<Shape> shape;
    bool fill;
};

class Shapes : public SimObject {
  public:
    Shapes(std::shared_ptr<AppState> app, std::shared_ptr<MapCore> map)
        : SimObject(std::move(app)), map(std::move(map)) {}
    MAPPOINT_DISPATCH(Shapes)
    std::shared_ptr<MapCore> map;
};

class Pushpin : public SimObject {
  public:
    Pushpin(std::shared_ptr<AppState> app, std::weak_ptr<MapCore> map, runtime::Ref<Location> loc,
            std::string name)
        : SimObject(std::move(app)),
          map(std::move(map)),
          location(std::move(loc)),
          name(std::move(name)) {}
    MAPPOINT_DISPATCH(Pushpin)
    std::weak_ptr<MapCore> map;
    runtime::Ref<Location> location;
    std::string name;
    // With 1, RenderMap adds a white, black-edged balloon holding the name above and right of the
    // marker, if the pin lies within four picture widths and heights of the origin.
    int balloonState = 0;
};

class Map : public SimObject {
  public:
    explicit Map(std::shared_ptr<AppState> app);
    MAPPOINT_DISPATCH(Map)
    std::shared_ptr<MapCore> core;

    runtime::Ref<Location> MakeLocation(double lat, double lon, std::string name, double altitude,
                                        std::optional<Address> address = {});
    runtime::Ref<FindResults> Results(const SearchResult& r);
    runtime::Ref<MapObjects> ObjectsAt(double x, double y);
};

class Application : public SimObject {
  public:
    explicit Application(Edition edition);
    MAPPOINT_DISPATCH(Application)
    runtime::Ref<Map> active;
};

// The picture of a map's current view.
sys::Bitmap RenderMap(const MapCore& map);

}  // namespace mappoint
