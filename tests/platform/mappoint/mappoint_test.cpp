// The simulated route planner through the component layer, as the add-ins reach it: created by
// ProgID, called late bound by name.
#include "platform/mappoint/mappoint.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <tuple>

#include "platform/com/com.h"
#include "platform/system/system.h"
#include "runtime/convert.h"
#include "tests/fixtures/route_planner.h"
#include "tests/platform/mappoint/late_bound.h"
#include "tests/support/test_home.h"

namespace {

using runtime::Variant;

using mptest::Do;
using mptest::Get;
using mptest::Put;

// The error a call raises.
template <class F>
runtime::Error Raised(F&& f) {
    // Only runtime::Error is caught, so any other exception passes through to the test. If f
    // returns normally, the test is marked failed and an error numbered 0 is returned, so callers
    // can still read Number() and Description().
    try {
        f();
    } catch (const runtime::Error& e) {
        return e;
    }
    ADD_FAILURE() << "nothing was raised";
    return runtime::Error(0, "");
}

// Each test starts from this state: the system reset, the planner installed, one Application
// created by ProgID, Units set to 0, and its ActiveMap kept in map.
class RoutePlanner : public ::testing::Test {
  protected:
    void SetUp() override {
        sys::ResetForTests();
        qiptest::InstallRoutePlanner();
        // Installing has to come before CreateObject, which looks the ProgID up.
        app = Variant(com::CreateObject("MapPoint.Application"));
        // Units 0 gives miles. Tests that switch to 1 expect 1.609344 times the distance.
        Put(app, "Units", {int32_t{0}});
        map = Get(app, "ActiveMap");
    }
    // FindResults is a method, so it goes through Do, with the text as its single argument.
    Variant Find(const std::string& text) { return Do(map, "FindResults", {text}); }
    // Items are 1-based, so this is the best-ranked result. It raises when the search found
    // nothing, because Item(1) then raises.
    Variant First(const std::string& text) { return Get(Find(text), "Item", {int32_t{1}}); }
    // Clear runs first so that stops from an earlier call do not remain. Each place is then
    // searched and its first result is appended in the order given.
    Variant Route(std::initializer_list<const char*> places) {
        Variant route = Get(map, "ActiveRoute");
        Do(route, "Clear");
        Variant wps = Get(route, "WayPoints");
        for (const char* p : places) Do(wps, "Add", {First(p)});
        return route;
    }
    // Tests that create their own Application reassign both fields, so that Find, First and Route
    // act on the new instance.
    Variant app, map;
};

TEST_F(RoutePlanner, InstalledProgIdsAndEditions) {
    EXPECT_EQ(runtime::CStr(Get(app, "Caption")), mappoint::kCaptionNA);
    // Only what registering installs: the European edition is not there.
    auto e = Raised([] { com::CreateObject("MapPoint.Application.EU"); });
    // 429 is the number raised whenever a ProgID is not installed, as each such check in these
    // tests shows.
    EXPECT_EQ(e.Number(), 429);
    // Install adds the European ProgID at run time, after which creating it succeeds.
    ASSERT_TRUE(mappoint::Install(mappoint::kProgIdEU, mappoint::Edition::Europe));
    Variant eu(com::CreateObject("MapPoint.Application.EU"));
    EXPECT_NE(runtime::CStr(Get(eu, "Caption")).find("Europe"), std::string::npos);
    // Kilometres until told otherwise.
    EXPECT_EQ(runtime::CLng(Get(eu, "Units")), 1);
    ASSERT_TRUE(mappoint::Uninstall(mappoint::kProgId));
    EXPECT_EQ(Raised([] { com::CreateObject("MapPoint.Application"); }).Number(), 429);
    // Two instances were made: the fixture's and eu. The failed CreateObject calls add none.
    EXPECT_EQ(mappoint::InstancesCreated(), 2);
}

// The description creating the route planner raises on a gazetteer folder; "" when it starts.
std::string StartOn(const std::filesystem::path& dir) {
    // Only the gazetteer field of the current config changes, and the instance created is dropped
    // at once. The config is not restored, so any later creation in the same test also reads this
    // folder.
    mappoint::Config config = mappoint::GetConfig();
    config.gazetteer = dir;
    mappoint::SetConfig(config);
    try {
        com::CreateObject("MapPoint.Application");
    } catch (const runtime::Error& e) {
        // Every gazetteer failure must carry kErrMapData. The description is returned so that it
        // can be compared whole.
        EXPECT_EQ(e.Number(), mappoint::kErrMapData);
        return e.Description();
    }
    return "";
}

TEST_F(RoutePlanner, DamagedGazetteerRaisesAtCreation) {
    const std::string places =
        "Country,PostalCode,City,Region,Latitude,Longitude\n"
        "US,10001,New York,NY,40.7484,-73.9967\n\n";
    const std::string addresses = "Country,Street,City,Region,PostalCode,Latitude,Longitude\n";
    const struct {
        const char* row;  // the third data line of places.csv, after a blank line
        const char* error;
    } cases[] = {
        {"US,10002,X,NY,north,-73.9", "places.csv:4: \"north\" is not a number"},
        {"US,10002,X,NY,1e300,-73.9", "places.csv:4: the latitude \"1e300\" is out of range"},
        {"US,10002,X,NY,1e9,-73.9", "places.csv:4: the latitude \"1e9\" is out of range"},
        {"US,10002,X,NY,100,400", "places.csv:4: the latitude \"100\" is out of range"},
        {"US,10002,X,NY,40,400", "places.csv:4: the longitude \"400\" is out of range"},
        {"US,10002,X,NY,-90.5,-73.9", "places.csv:4: the latitude \"-90.5\" is out of range"},
        {"US,10002,X,NY,40,180.01", "places.csv:4: the longitude \"180.01\" is out of range"},
        {"US,10002,X,NY,40,", "places.csv:4: \"\" is not a number"},
        {"US,10002,\"X\nY\",NY,40,-73.9\nUS,1,X,NY,40,nan",
         "places.csv:6: \"nan\" is not a number"},
        {"US,10002,X,NY,90,-180", ""},
    };
    int n = 0;
    // Each case gets its own folder, bad0, bad1 and so on, so a file from an earlier case is never
    // read again. The places text comes first, then the row, and addresses.csv holds only its
    // header.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        auto dir = qiptest::Home() / ("bad" + std::to_string(n++));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "places.csv") << places << c.row << "\n";
        std::ofstream(dir / "addresses.csv") << addresses;
        // A non-empty error is expected as kDescMapData followed by the case's text. An empty one
        // means StartOn must return "".
        EXPECT_EQ(StartOn(dir), *c.error ? std::string(mappoint::kDescMapData) + c.error : "");
    }
    // A places file of no place is an empty map.
    auto empty = qiptest::Home() / "empty";
    std::filesystem::create_directories(empty);
    std::ofstream(empty / "places.csv") << "Country,PostalCode,City,Region,Latitude,Longitude\n";
    std::ofstream(empty / "addresses.csv") << addresses;
    // A places file with only its header gets a different message: kDescMapDataEmpty and the full
    // path, not a file:line prefix.
    EXPECT_EQ(StartOn(empty), std::string(mappoint::kDescMapDataEmpty) +
                                  (empty / "places.csv").string() + " holds no places");
    // The addresses' coordinates are checked as well.
    auto dir = qiptest::Home() / "badaddress";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "places.csv") << places;
    std::ofstream(dir / "addresses.csv") << addresses << "US,1 Main St,X,NY,,40,-1e9\n";
    EXPECT_EQ(StartOn(dir), std::string(mappoint::kDescMapData) +
                                "addresses.csv:2: the longitude \"-1e9\" is out of range");
}

TEST_F(RoutePlanner, MissingOrSpecialGazetteerFilesAreNamed) {
    // Files are checked in order: places.csv is reported before addresses.csv is looked at. That
    // is why places must be made readable before the address cases below can be reached.
    auto dir = qiptest::Home() / "special";
    std::filesystem::create_directories(dir);
    const auto places = dir / "places.csv", addresses = dir / "addresses.csv";
    auto raised = [&](const std::filesystem::path& file, const char* why) {
        return std::string(mappoint::kDescMapData) + file.string() + " is " + why;
    };
    EXPECT_EQ(StartOn(dir), raised(places, "missing or unreadable"));
    std::filesystem::copy_file(qiptest::FixtureGazetteer() / "places.csv", places);
    // perms::none clears every permission bit. A user allowed to read regardless of bits would
    // still open the file, so the check below runs only if opening really fails.
    std::filesystem::permissions(places, std::filesystem::perms::none);
    if (!std::ifstream(places)) {  // unreadable for the user (unless the user may read anything)
        EXPECT_EQ(StartOn(dir), raised(places, "missing or unreadable"));
    }
    std::filesystem::permissions(places, std::filesystem::perms::owner_read);
    // Read permission is all places.csv needs, so with it the next complaint is about
    // addresses.csv.
    EXPECT_EQ(StartOn(dir), raised(addresses, "missing or unreadable"));
    // A directory at the path exists but is reported with its own message, not as missing.
    std::filesystem::create_directory(addresses);
    EXPECT_EQ(StartOn(dir), raised(addresses, "not a regular file"));
    // Each special file is removed before the next one is made, since mkfifo and create_symlink
    // both fail when the path already exists.
    std::filesystem::remove(addresses);
    // A pipe or a device in place of a file would never end: refused unread.
    ASSERT_EQ(mkfifo(addresses.c_str(), 0600), 0);
    EXPECT_EQ(StartOn(dir), raised(addresses, "not a regular file"));
    std::filesystem::remove(addresses);
    // The link is judged by its target: a link to a device is refused like the device itself,
    // while a link to a regular file is read.
    std::filesystem::create_symlink("/dev/zero", addresses);
    EXPECT_EQ(StartOn(dir), raised(addresses, "not a regular file"));
    std::filesystem::remove(addresses);
    // A link to a regular file is read.
    std::filesystem::create_symlink(qiptest::FixtureGazetteer() / "addresses.csv", addresses);
    EXPECT_EQ(StartOn(dir), "");
}

TEST_F(RoutePlanner, RegisteringTheLibraryInstallsNorthAmericaOnly) {
    // An empty list leaves MapPoint.Application uninstalled, as the next line checks, so anything
    // installed afterwards comes from RegisterServer alone.
    qiptest::InstallRoutePlanner({});
    EXPECT_EQ(Raised([] { com::CreateObject("MapPoint.Application"); }).Number(), 429);
    // Registering the library installs the .NA ProgID but not .EU, as the creations below check.
    ASSERT_EQ(com::RegisterServer(mappoint::LibraryPath()), com::S_OK);
    Variant na(com::CreateObject("MapPoint.Application.NA"));
    EXPECT_EQ(runtime::CStr(Get(na, "Caption")), mappoint::kCaptionNA);
    EXPECT_EQ(Raised([] { com::CreateObject("MapPoint.Application.EU"); }).Number(), 429);
}

TEST_F(RoutePlanner, SearchQualitiesAndNames) {
    struct Case {
        const char* text;
        int quality;
        const char* name;  // of the first item; nullptr for none
        bool street;
    };
    // In these cases, quality 1 goes with exact matches, 2 with a bare city found in several
    // states, 3 with a weaker match (an unknown state, or an unknown street in a known city), and
    // 4 with nothing found. Names come back trimmed and in canonical case, and a ZIP+4 is reduced
    // to its five-digit place.
    const Case cases[] = {
        {"10001", 1, "New York, NY 10001", false},
        {"02134-1234", 1, "Allston, MA 02134", false},
        {"k1a 0b1", 1, "Ottawa, ON K1A 0B1", false},
        {"Boston, MA", 1, "Boston, MA", false},
        {"  cambridge ,  ma ", 1, "Cambridge, MA", false},
        {"Springfield", 2, "Springfield, IL", false},
        {"Springfield, TX", 3, "Springfield, IL", false},
        {"100 Main St, Springfield, MA 01103", 1, "100 Main St, Springfield, MA 01103", true},
        {"999 Nowhere Rd, Cambridge, MA", 3, "Cambridge, MA", false},
        {"", 4, nullptr, false},
        {"   ", 4, nullptr, false},
        {"99999", 4, nullptr, false},
        {"95|10", 4, nullptr, false},
        {"Boston|Chicago", 4, nullptr, false},
        {"10115", 4, nullptr, false},  // Berlin: not in this edition
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Variant r = Find(c.text);
        EXPECT_EQ(runtime::CLng(Get(r, "ResultsQuality")), c.quality);
        // With no results, Count must be 0 and Item(1) must raise; First relies on this.
        if (!c.name) {
            EXPECT_EQ(runtime::CLng(Get(r, "Count")), 0);
            EXPECT_THROW(Get(r, "Item", {int32_t{1}}), runtime::Error);
            continue;
        }
        Variant loc = Get(r, "Item", {int32_t{1}});
        EXPECT_EQ(runtime::CStr(Get(loc, "Name")), c.name);
        // A StreetAddress object appears only for a street match. A place match gives Nothing
        // there.
        EXPECT_EQ(Get(loc, "StreetAddress").IsNothing(), !c.street);
    }
    // A city in several states or provinces lists each, the first by rows then region.
    EXPECT_EQ(runtime::CLng(Get(Find("Springfield"), "Count")), 4);
}

TEST_F(RoutePlanner, AddressSearchByCountry) {
    // The arguments go straight to FindAddressResults, and only ResultsQuality is read.
    auto quality = [&](std::initializer_list<Variant> args) {
        return runtime::CLng(Get(Do(map, "FindAddressResults", args), "ResultsQuality"));
    };
    // Missing fills the third position in every call here. The sixth argument, when present, is a
    // country number.
    Variant missing = Variant::Missing();
    EXPECT_EQ(quality({"1 Oxford St", "Cambridge", missing, "MA", "02138"}), 1);
    // Country 244 still finds the Cambridge address, while 39 finds nothing for it but does find
    // Ottawa, ON.
    EXPECT_EQ(quality({"1 Oxford St", "Cambridge", missing, "MA", "02138", int32_t{244}}), 1);
    EXPECT_EQ(quality({"1 Oxford St", "Cambridge", missing, "MA", "02138", int32_t{39}}), 4);
    EXPECT_EQ(quality({"", "Ottawa", missing, "ON", "", int32_t{39}}), 1);
    EXPECT_EQ(quality({"", "Berlin", missing, "", "", int32_t{94}}), 4);  // a European country
    // Numbers as street and city with a postal code: the place alone, a weak match.
    EXPECT_EQ(quality({"40.75", "-73.99", missing, "", "10001"}), 3);
    Variant loc =
        Get(Do(map, "FindAddressResults", {"1 Oxford St", "Cambridge", missing, "MA", "02138"}),
            "Item", {int32_t{1}});
    // The StreetAddress fields echo the inputs, and Value joins them as street, city, region and
    // postal code.
    Variant sa = Get(loc, "StreetAddress");
    EXPECT_EQ(runtime::CStr(Get(sa, "Street")), "1 Oxford St");
    EXPECT_EQ(runtime::CStr(Get(sa, "City")), "Cambridge");
    EXPECT_EQ(runtime::CStr(Get(sa, "Region")), "MA");
    EXPECT_EQ(runtime::CStr(Get(sa, "PostalCode")), "02138");
    EXPECT_EQ(runtime::CStr(Get(sa, "Value")), "1 Oxford St, Cambridge, MA 02138");
}

TEST_F(RoutePlanner, EuropeanEditionSearchesItsOwnCountries) {
    // Only the European ProgID is installed for this instance. Country 84 finds Paris and 244 does
    // not, while in the North American edition above 244 gave a match.
    qiptest::InstallRoutePlanner({{mappoint::kProgIdEU, mappoint::Edition::Europe}});
    Variant eu(com::CreateObject("MapPoint.Application.EU"));
    Variant m = Get(eu, "ActiveMap");
    EXPECT_EQ(runtime::CLng(Get(Do(m, "FindResults", {"2134"}), "ResultsQuality")), 1);
    EXPECT_EQ(runtime::CLng(Get(Do(m, "FindResults", {"10001"}), "ResultsQuality")), 4);
    Variant r = Do(m, "FindAddressResults", {"", "Paris", Variant::Missing(), "", "", int32_t{84}});
    EXPECT_EQ(runtime::CLng(Get(r, "ResultsQuality")), 1);
    r = Do(m, "FindAddressResults", {"", "Paris", Variant::Missing(), "", "", int32_t{244}});
    EXPECT_EQ(runtime::CLng(Get(r, "ResultsQuality")), 4);
}

// Latitude and longitude back from distances alone, as the system works them out.
TEST_F(RoutePlanner, DistancesAreOnTheSystemsSphere) {
    // A Location is built from latitude and longitude alone. Pole to pole is 180 degrees of arc,
    // so at 69.09 miles a degree half is 12436.2.
    auto at = [&](double lat, double lon) { return Do(map, "GetLocation", {lat, lon}); };
    double half = runtime::CDbl(Do(map, "Distance", {at(90, 0), at(-90, 0)}));
    EXPECT_NEAR(half, 180 * 69.09, 1e-9);
    // For 47.6 the pole distance is 42.4 degrees, or 2929.416 miles, and 90 - 2929.416 * 180 /
    // 12436.2 gives back 47.6.
    for (auto [lat, lon] : {std::pair{47.6, -122.3}, {48.9, 2.3}, {-33.9, 151.2}, {-22.9, -43.2}}) {
        Variant loc = at(lat, lon);
        double fromPole = runtime::CDbl(Do(map, "Distance", {at(90, 0), loc}));
        EXPECT_NEAR(90 - fromPole * 180 / half, lat, 1e-9);
    }
    // 10001 to 90210 by the spherical law of cosines, 69.09 miles a degree.
    double p1 = 40.7484 * M_PI / 180, p2 = 34.0901 * M_PI / 180;
    double arc =
        std::acos(std::sin(p1) * std::sin(p2) +
                  std::cos(p1) * std::cos(p2) * std::cos((-73.9967 + 118.4065) * M_PI / 180));
    EXPECT_NEAR(runtime::CDbl(Do(map, "Distance", {First("10001"), First("90210")})),
                arc * 180 / M_PI * 69.09, 1e-6);
    // With Units 1 the same pole-to-pole distance comes back in kilometres: 12436.2 * 1.609344.
    Put(app, "Units", {int32_t{1}});
    EXPECT_NEAR(runtime::CDbl(Do(map, "Distance", {at(90, 0), at(-90, 0)})), half * 1.609344, 1e-9);
}

}  // namespace

namespace {

TEST_F(RoutePlanner, ViewPixelsAndObjectsUnderAPoint) {
    // The third GetLocation argument is an altitude. GoTo centres the view on the point, so
    // Altitude reads 1 and the point sits at pixel (400, 300), the middle of the 800 by 600
    // picture.
    Variant p = Do(map, "GetLocation", {42.37, -71.11, 1.0});
    Do(p, "GoTo");
    EXPECT_EQ(runtime::CDbl(Get(map, "Altitude")), 1);
    EXPECT_EQ(runtime::CLng(Do(map, "LocationToX", {p})), 400);
    EXPECT_EQ(runtime::CLng(Do(map, "LocationToY", {p})), 300);
    // One mile east at an altitude of 1 mile is a screen width (1024 px) to the right.
    Variant east =
        Do(map, "GetLocation", {42.37, -71.11 + 1 / (69.09 * std::cos(42.37 * M_PI / 180)), 1.0});
    // At this latitude a degree of longitude is 69.09 * cos(42.37°), about 51.0 miles. The added
    // 0.0196 degrees is therefore one mile, and at altitude 1 that is 1024 pixels.
    EXPECT_EQ(runtime::CLng(Do(map, "LocationToX", {east})), 400 + 1024);

    // The address 0.0015 degrees north-east shows under that probe only, not under the nearer ones.
    auto addressAt = [&](double lat, double lon) {
        // Each probe is centred first and then asked at its own pixel, so the three probes are
        // compared under the same view geometry. The result is true when the first object's
        // Location has a StreetAddress.
        Variant loc = Do(map, "GetLocation", {lat, lon, 1.0});
        Do(loc, "GoTo");
        Variant objs = Do(map, "ObjectsFromPoint",
                          {Do(map, "LocationToX", {loc}), Do(map, "LocationToY", {loc})});
        Variant first = Get(objs, "Item", {int32_t{1}});
        return !Get(Get(first, "Location"), "StreetAddress").IsNothing();
    };
    EXPECT_FALSE(addressAt(42.37, -71.11));
    EXPECT_FALSE(addressAt(42.371, -71.109));
    EXPECT_TRUE(addressAt(42.3715, -71.1085));

    // Areas show at map style 2 only, by their types.
    Variant c = Do(map, "GetLocation", {42.377, -71.1167, 15.0});
    Do(c, "GoTo");
    // Collects the Type and Name of every object under the centre pixel, in Item order.
    auto types = [&] {
        Variant objs = Do(map, "ObjectsFromPoint", {int32_t{400}, int32_t{300}});
        std::vector<std::pair<int, std::string>> out;
        for (int i = 1; i <= runtime::CLng(Get(objs, "Count")); ++i) {
            Variant o = Get(objs, "Item", {int32_t{i}});
            out.emplace_back(runtime::CLng(Get(o, "Type")), runtime::CStr(Get(o, "Name")));
        }
        return out;
    };
    // Over half a mile from 1 Oxford St: the postal address of the nearest place.
    EXPECT_EQ(types(),
              (std::vector<std::pair<int, std::string>>{{1, "Cambridge, MA 02138"}, {21, "MA"}}));
    // Style 2 inserts the area objects between the place and the state, which stay first and last.
    Put(map, "MapStyle", {int32_t{2}});
    EXPECT_EQ(types(),
              (std::vector<std::pair<int, std::string>>{{1, "Cambridge, MA 02138"},
                                                        {9, "Census Tract 3531.01"},
                                                        {10, "Boston-Cambridge-Newton, MA-NH"},
                                                        {17, "Middlesex"},
                                                        {21, "MA"}}));
    // Far from every place nothing is there, and the first item does not exist.
    Do(Do(map, "GetLocation", {0.0, -140.0, 15.0}), "GoTo");
    Variant none = Do(map, "ObjectsFromPoint", {int32_t{400}, int32_t{300}});
    EXPECT_EQ(runtime::CLng(Get(none, "Count")), 0);
    // Item on an empty collection raises, and its description is kDescBadIndex.
    EXPECT_EQ(Raised([&] { Get(none, "Item", {int32_t{1}}); }).Description(),
              mappoint::kDescBadIndex);
}

TEST_F(RoutePlanner, RouteDistanceTimeAndErrors) {
    // One stop is too few for Calculate, which raises kDescTooFewStops.
    Variant route = Route({"10001"});
    EXPECT_EQ(Raised([&] { Do(route, "Calculate"); }).Description(), mappoint::kDescTooFewStops);
    route = Route({"10001", "02138"});
    Do(route, "Calculate");
    double quickest = runtime::CDbl(Get(route, "Distance"));
    double quickTime = runtime::CDbl(Get(route, "DrivingTime"));
    double straight = runtime::CDbl(Do(map, "Distance", {First("10001"), First("02138")}));
    // The driven distance must exceed the great-circle Distance, and TripTime is never less than
    // DrivingTime.
    EXPECT_GT(quickest, straight);
    EXPECT_GT(quickTime, 0);
    EXPECT_GE(runtime::CDbl(Get(route, "TripTime")), quickTime);
    EXPECT_GT(runtime::CDbl(Get(route, "Cost")), 0);
    // Shortest: less distance, more time.
    Put(Get(Get(route, "WayPoints"), "Item", {int32_t{1}}), "SegmentPreferences", {int32_t{1}});
    Do(route, "Calculate");
    EXPECT_LT(runtime::CDbl(Get(route, "Distance")), quickest);
    EXPECT_GT(runtime::CDbl(Get(route, "DrivingTime")), quickTime);
    // Kilometres once the units say so.
    double miles = runtime::CDbl(Get(route, "Distance"));
    // There is no recalculation here: Distance read after the units change is already converted at
    // 1.609344 km a mile.
    Put(app, "Units", {int32_t{1}});
    EXPECT_NEAR(runtime::CDbl(Get(route, "Distance")), miles * 1.609344, 1e-9);
    // No road to Hawaii.
    route = Route({"10001", "02138", "96813"});
    EXPECT_EQ(Raised([&] { Do(route, "Calculate"); }).Description(),
              "Unable to find a route between stop 2 and stop 3.");
    // The profile survives Clear.
    Variant profile = Get(route, "DriverProfile");
    Do(route, "Clear");
    // Comparing the object pointers shows that Clear empties WayPoints but keeps the same
    // DriverProfile object.
    EXPECT_EQ(Get(route, "DriverProfile").Obj(), profile.Obj());
    EXPECT_EQ(runtime::CLng(Get(Get(route, "WayPoints"), "Count")), 0);
}

TEST_F(RoutePlanner, FaultsAndCallLog) {
    // FailOn names the member as class and member and gives the number and description the call
    // must raise.
    mappoint::FailOn("DriverProfile.TimeFlexibility", 0, 1234, "Boom.");
    Variant profile = Get(Get(map, "ActiveRoute"), "DriverProfile");
    // 15 minutes as a fraction of a day is 15/1440 ≈ 0.0104166666666667, the text the log shows
    // for this put below.
    auto e = Raised([&] { Put(profile, "TimeFlexibility", {15.0 / 1440}); });
    EXPECT_EQ(e.Number(), 1234);
    EXPECT_EQ(e.Description(), "Boom.");
    Put(profile, "Speed", {int16_t{1}, 70.0});  // other members are untouched
    mappoint::ClearFaults();
    // The second search gives Nothing, the others their own results.
    mappoint::ReturnOn("FindResults", Variant::Nothing(), 2);
    EXPECT_FALSE(Find("10001").IsNothing());
    EXPECT_TRUE(Find("10001").IsNothing());
    EXPECT_FALSE(Find("10001").IsNothing());
    // Without a count, the ResultsQuality read below returns 0.
    mappoint::ReturnOn("ResultsQuality", int32_t{0});
    EXPECT_EQ(runtime::CLng(Get(Find("10001"), "ResultsQuality")), 0);
    // Four FindResults calls were made: the three above and the one inside this Get. A bare member
    // name such as Speed also matches.
    EXPECT_EQ(mappoint::CountCalls("Map.FindResults"), 4);
    EXPECT_EQ(mappoint::CountCalls("Speed"), 1);
    // Entries follow call order. Text() writes class, member and arguments, then [put] for
    // property writes, then the result after -> or the raised description.
    const auto& log = mappoint::CallLog();
    auto it = std::find_if(log.begin(), log.end(),
                           [](const mappoint::Call& c) { return c.member == "Speed"; });
    ASSERT_NE(it, log.end());
    // Both the 16-bit 1 and the double 70 are written without decimals.
    EXPECT_EQ(it->Text(), "DriverProfile.Speed(1, 70) [put]");
    EXPECT_NE(mappoint::CallLogText().find(
                  "DriverProfile.TimeFlexibility(0.0104166666666667) [put] -> raised Boom."),
              std::string::npos);
}

TEST_F(RoutePlanner, TheCallLogStaysSmall) {
    // Each argument is about 100 KB, so 200 calls offer the log about 20 MB, more than the 16 MB
    // it may keep.
    auto text = [](int i) { return std::to_string(i) + std::string(100000, 'x'); };
    std::string refused;
    // Every call raises. The assertion below expects each kept entry to end with this same
    // description.
    for (int i = 0; i < 200; ++i)
        refused = Raised([&] { Do(map, "NoSuchMember", {text(i)}); }).Description();
    // 16 MB of texts at most: the earlier calls are gone, the latest kept, each with its own texts.
    const auto& log = mappoint::CallLog();
    // 16 MB at about 100 KB an entry leaves room for roughly 160, hence the bounds of 50 and 170.
    EXPECT_LT(log.size(), 170u);
    EXPECT_GT(log.size(), 50u);
    // Entry k must be call 200 - (size - k). With 160 entries, entry 0 is call 40 and the last is
    // call 199, so the oldest calls were dropped.
    for (size_t k = 0; k < log.size(); ++k)
        ASSERT_EQ(log[k].Text(), "Map.NoSuchMember(\"" +
                                     text(200 - static_cast<int>(log.size() - k)) +
                                     "\") -> raised " + refused)
            << k;
    // 20,000 calls at most.
    mappoint::ClearCallLog();
    // Altitude cycles through 1 to 900. The last put, i = 20099, writes 20099 % 900 + 1 = 300, the
    // value checked below.
    for (int i = 0; i < 20100; ++i) Put(map, "Altitude", {int32_t{i % 900 + 1}});
    // Between 10000 and 20000 entries remain, so the full log was cut back, not emptied.
    ASSERT_LT(mappoint::CallLog().size(), 20000u);
    EXPECT_GT(mappoint::CallLog().size(), 10000u);
    EXPECT_EQ(mappoint::CallLog().back().Text(), "Map.Altitude(300) [put]");
    // CountCalls agrees with the kept size, so dropped calls are not counted.
    EXPECT_EQ(mappoint::CountCalls("Map.Altitude"), static_cast<int>(mappoint::CallLog().size()));
    // The calls kept when the log halves keep their own texts, their results' too.
    Variant shape = Do(Get(map, "Shapes"), "AddShape", {int32_t{1009}, First("10001"), 4.0, 4.0});
    mappoint::ClearCallLog();
    const int puts = 10100;
    for (int i = 0; i < puts; ++i) {
        Put(shape, "Name", {"shape " + std::to_string(i)});
        Get(shape, "Name");
    }
    const auto& halved = mappoint::CallLog();
    ASSERT_LT(halved.size(), 20000u);
    // Put and Get alternate, so an even size means no pair was split by the cut. Entry k is the
    // put and k + 1 is the get that returns the same name.
    ASSERT_EQ(halved.size() % 2, 0u);
    for (size_t k = 0; k < halved.size(); k += 2) {
        // With size s, the pair at k holds name puts - (s - k) / 2, so the final pair is "shape
        // 10099".
        const std::string name =
            "\"shape " + std::to_string(puts - static_cast<int>((halved.size() - k) / 2)) + "\"";
        ASSERT_EQ(halved[k].Text(), "Shape.Name(" + name + ") [put]") << k;
        ASSERT_EQ(halved[k + 1].Text(), "Shape.Name() -> " + name) << k;
    }
}

// The log writes each kind of value it was handed, of arguments and results.
TEST_F(RoutePlanner, TheCallLogWritesEveryKindOfValue) {
    runtime::Array array(1, 2);
    // Fourteen arguments, one of each kind of value, go to a member that does not exist. The call
    // raises 438, and every argument is still logged.
    EXPECT_EQ(
        Raised([&] {
            Do(map, "NoSuchMember",
               {Variant::Missing(), Variant::Nothing(), Find("10001"), Variant(),
                Variant(std::move(array)), "a \"b\"", Variant::Null(), true, int16_t{-5},
                int32_t{70000}, 0.1f, 0.1, Variant(runtime::Date{45000.5}), Variant::CVErr(2042)});
        }).Number(),
        438);
    // FindResults comes before NoSuchMember because the argument list is built before the call is
    // made.
    ASSERT_EQ(mappoint::CallLog().size(), 4u);  // Units, ActiveMap, FindResults, NoSuchMember
    EXPECT_EQ(mappoint::CallLog()[1].Text(), "Application.ActiveMap() -> <Map>");
    EXPECT_EQ(mappoint::CallLog()[2].Text(), "Map.FindResults(\"10001\") -> <FindResults>");
    const mappoint::Call& call = mappoint::CallLog()[3];
    // Objects print as their class name in angle brackets, a string inside quotes with its own
    // quotes left as they are, Null as ?, and both the float and the double 0.1 as 0.1. The date
    // is compared with its CStr text.
    const std::vector<std::string> args = {"<missing>",
                                           "Nothing",
                                           "<FindResults>",
                                           "Empty",
                                           "<array>",
                                           "\"a \"b\"\"",
                                           "?",
                                           "True",
                                           "-5",
                                           "70000",
                                           "0.1",
                                           "0.1",
                                           runtime::CStr(Variant(runtime::Date{45000.5})),
                                           "Error 2042"};
    EXPECT_EQ(call.args, args);
    EXPECT_TRUE(call.raised);
    EXPECT_EQ(call.number, 438);
    // A raised call has an empty result, and raised and number hold the outcome.
    EXPECT_EQ(call.result, "");
    Get(app, "Units");
    // Calls after the error are logged as usual. The 0 is the Units value the fixture set.
    EXPECT_EQ(mappoint::CallLog().back().Text(), "Application.Units() -> 0");
}

TEST_F(RoutePlanner, QuitEndsTheInstanceAndCountsUnsavedMaps) {
    Do(First("10001"), "GoTo");  // the view moved: unsaved
    // Quit with an unsaved map counts one prompt and logs it as Application.prompt. Afterwards no
    // instance is live, and objects taken from it raise kErrDisconnected.
    Do(app, "Quit");
    EXPECT_EQ(mappoint::UnsavedPrompts(), 1);
    EXPECT_EQ(mappoint::CountCalls("Application.prompt"), 1);
    EXPECT_EQ(mappoint::LiveInstances(), 0);
    EXPECT_EQ(Raised([&] { Get(map, "Saved"); }).Number(), mappoint::kErrDisconnected);
    Variant again(com::CreateObject("MapPoint.Application"));
    // Marking the map saved first means the second Quit adds no prompt, so the count stays at 1.
    Put(Get(again, "ActiveMap"), "Saved", {true});
    Do(again, "Quit");
    EXPECT_EQ(mappoint::UnsavedPrompts(), 1);
}

}  // namespace

namespace {

// One row of a route's directions. start is a date serial in days, whose fraction is the time of
// day; elapsed is the distance driven before this row.
struct Dir {
    std::string instruction;
    double start, distance, elapsed;
};

// Reads every item of the route's Directions in their 1-based order.
std::vector<Dir> Directions(const Variant& route) {
    Variant d = Get(route, "Directions");
    std::vector<Dir> out;
    for (int i = 1; i <= runtime::CLng(Get(d, "Count")); ++i) {
        Variant x = Get(d, "Item", {int32_t{i}});
        out.push_back({runtime::CStr(Get(x, "Instruction")), Get(x, "StartTime").DateValue().serial,
                       runtime::CDbl(Get(x, "Distance")),
                       runtime::CDbl(Get(x, "ElapsedDistance"))});
    }
    return out;
}

bool StartsWith(const std::string& s, const char* prefix) {
    // rfind starting at position 0 can only match at the start of the string, which makes this a
    // prefix test.
    return s.rfind(prefix, 0) == 0;
}

TEST_F(RoutePlanner, DirectionsAddUpAndFollowTheDrivingDay) {
    Variant route = Route({"10001", "90210"});
    Do(route, "Calculate");
    auto dirs = Directions(route);
    // Date serials count days, so floor gives today's midnight, and the first row starts at today
    // + 9/24 = today + 0.375.
    double today = std::floor(sys::Now().serial);
    ASSERT_FALSE(dirs.empty());
    EXPECT_EQ(dirs.front().instruction, "Depart New York, NY 10001 on local streets");
    EXPECT_DOUBLE_EQ(dirs.front().start, today + 9.0 / 24);
    EXPECT_EQ(dirs.back().instruction, "Arrive Beverly Hills, CA 90210");
    double sum = 0, lastStart = 0;
    int days = 0;
    for (const Dir& d : dirs) {
        // Each row's elapsed must equal the sum of the earlier distances, and no row may start
        // before the one before it.
        EXPECT_NEAR(d.elapsed, sum, 1e-6) << d.instruction;
        EXPECT_GE(d.start, lastStart) << d.instruction;
        sum += d.distance;
        lastStart = d.start;
        double timeOfDay = d.start - std::floor(d.start);
        // Driving between 9:00 and 17:00 plus a quarter hour of flexibility.
        if (d.distance > 0) {
            // 17.25 / 24 = 0.71875 is 17:15, the end of the driving day plus the quarter hour.
            EXPECT_LE(timeOfDay, 17.25 / 24 + 1e-9) << d.instruction;
        }
        // A "Day " row starts a new driving day: it begins at 9:00 and covers no distance.
        if (StartsWith(d.instruction, "Day ")) {
            ++days;
            EXPECT_NEAR(timeOfDay, 9.0 / 24, 1e-9);
            EXPECT_EQ(d.distance, 0);
        }
    }
    EXPECT_NEAR(sum, runtime::CDbl(Get(route, "Distance")), 1e-6);
    EXPECT_GE(days, 4);
    // The trip spans the nights; driving does not.
    EXPECT_GT(runtime::CDbl(Get(route, "TripTime")), days);
    EXPECT_LT(runtime::CDbl(Get(route, "DrivingTime")), 3);
}

TEST_F(RoutePlanner, RestStopsWaitsRefuelsAndCost) {
    Variant route = Route({"10001", "60601", "90210"});
    Variant p = Get(route, "DriverProfile");
    // Profile times are fractions of a day: a rest every 2 hours for 20 minutes, and a 30-minute
    // stop at the second waypoint, Chicago.
    Put(p, "IncludeRestStops", {true});
    Put(p, "TimeBetweenRests", {2.0 / 24});
    Put(p, "RestStopDuration", {20.0 / 1440});
    Put(p, "IncludeRefuelWarnings", {true});
    Put(p, "FuelTankCapacity", {10.0});
    Put(p, "TankWarnLevel", {0.25});
    Put(Get(Get(route, "WayPoints"), "Item", {int32_t{2}}), "StopTime", {30.0 / 1440});
    Do(route, "Calculate");
    int rests = 0, refuels = 0, waits = 0;
    double lastFill = 0;
    for (const Dir& d : Directions(route)) {
        if (d.instruction == "Rest stop (20 minutes)") ++rests;
        if (d.instruction == "Wait at Chicago, IL 60601 (30 minutes)") ++waits;
        if (StartsWith(d.instruction, "Refuel (last fill was ")) {
            ++refuels;
            // 7.5 gallons at 27 mpg on the highway, less in town.
            double miles = std::stod(d.instruction.substr(22));
            // A 10-gallon tank warned at a quarter means 7.5 gallons used. At 27 mpg that is at
            // most 202.5 miles.
            EXPECT_LE(miles, 7.5 * 27 + 1e-6);
            // The reported mileage must match the distance driven since the previous refuel to
            // within 0.05.
            EXPECT_NEAR(d.elapsed - lastFill, miles, 0.05 + 1e-9);
            lastFill = d.elapsed;
        }
    }
    EXPECT_GT(rests, 10);
    EXPECT_GT(refuels, 10);
    EXPECT_EQ(waits, 1);

    // Cost: fuel at its price, or a rate per mile; nothing when the price is 0.
    double miles = runtime::CDbl(Get(route, "Distance"));
    double cost = runtime::CDbl(Get(route, "Cost"));
    // The fuel cost must fall between distance/27 and distance/17 gallons at 2.75 a gallon.
    EXPECT_GT(cost, miles / 27 * 2.75);
    EXPECT_LT(cost, miles / 17 * 2.75);
    // Units 0 switches cost to a rate per distance. Here that is 0.55 a mile, so the cost is
    // distance * 0.55.
    Put(p, "DrivingCostUnits", {int32_t{0}});
    Put(p, "DrivingCost", {0.55});
    Do(route, "Calculate");
    EXPECT_NEAR(runtime::CDbl(Get(route, "Cost")), miles * 0.55, 1e-6);
    Put(p, "DrivingCost", {0.0});
    Do(route, "Calculate");
    EXPECT_EQ(runtime::CDbl(Get(route, "Cost")), 0);
    // An enumeration outside its range is refused.
    EXPECT_EQ(Raised([&] { Put(p, "FuelConsumptionUnits", {int16_t{0}}); }).Description(),
              mappoint::kDescInvalidArgument);
}

TEST_F(RoutePlanner, OptimizeKeepsTheEndsAndShortensTheTour) {
    Variant route = Route({"10001", "90210", "02138", "60601", "33101"});
    Variant wps = Get(route, "WayPoints");
    // The first and last stops stay where they are, and the three middle stops are reordered.
    Do(wps, "Optimize");
    std::vector<std::string> names;
    for (int i = 1; i <= 5; ++i)
        names.push_back(runtime::CStr(Get(Get(wps, "Item", {int32_t{i}}), "Name")));
    EXPECT_EQ(names, (std::vector<std::string>{"New York, NY 10001", "Cambridge, MA 02138",
                                               "Chicago, IL 60601", "Beverly Hills, CA 90210",
                                               "Miami, FL 33101"}));
}

TEST_F(RoutePlanner, ScriptedDirectionsReplaceTheNextOnes) {
    // The scripted rows replace the directions of the next Calculate only. The second Calculate
    // produces real ones again, more than two.
    mappoint::ScriptNextDirections(
        {{"DAY 2", 0, 5, runtime::Date{1}}, {"Go", 1.5, 5, runtime::Date{1}}});
    Variant route = Route({"10001", "02138"});
    Do(route, "Calculate");
    auto dirs = Directions(route);
    ASSERT_EQ(dirs.size(), 2u);
    EXPECT_EQ(dirs[0].instruction, "DAY 2");
    EXPECT_EQ(dirs[1].distance, 1.5);
    Do(route, "Calculate");
    EXPECT_GT(Directions(route).size(), 2u);
}

TEST_F(RoutePlanner, CopyMapDrawsZonesRoutesAndPushpins) {
    Variant loc = First("60601");
    Do(loc, "GoTo");
    Put(map, "Altitude", {200.0});
    // The zone covers 30 minutes of driving, 30/1440 of a day. ForeColor keeps red in its low byte
    // while pixels keep it in the high byte, so 255 reads back as 0xFF0000.
    Variant zone = Do(Get(map, "Shapes"), "AddDrivetimeZone", {loc, 30.0 / 1440});
    Put(Get(zone, "Fill"), "Visible", {true});
    Put(Get(zone, "Fill"), "ForeColor", {int32_t{255}});
    Do(zone, "ZOrder", {int32_t{5}});
    Do(map, "CopyMap");
    auto bmp = sys::ClipboardGetBitmap();
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->width, 800);
    EXPECT_EQ(bmp->height, 600);
    // Pixels are row-major, one uint32 each at y * width + x. bmp is captured by reference, so at
    // reads each newer copy once bmp is reassigned.
    auto at = [&](int x, int y) { return bmp->pixels[static_cast<size_t>(y * bmp->width + x)]; };
    EXPECT_EQ(at(400, 300), 0xFF0000u);  // red inside the zone
    EXPECT_EQ(at(5, 5), 0xE8F0E0u);      // background far outside

    Do(zone, "Delete");
    // Delete removes the zone, leaving the shapes empty before the pushpin and circle are drawn.
    EXPECT_EQ(runtime::CLng(Get(Get(map, "Shapes"), "Count")), 0);
    Variant pin = Do(map, "AddPushpin", {loc, "Here"});
    // BalloonState 1 shows the pin's name in a balloon; setting it to 0 below hides it.
    Put(pin, "BalloonState", {int32_t{1}});
    Do(Get(map, "Shapes"), "AddShape", {int32_t{1009}, loc, 40.0, 40.0});
    Do(map, "CopyMap");
    bmp = sys::ClipboardGetBitmap();
    EXPECT_EQ(at(400, 300), 0xFF0000u);  // the pushpin
    // The circle's outline, 20 miles east at 1024/200 pixels a mile.
    EXPECT_EQ(at(400 + 102, 300), 0u);
    // 20 miles at 5.12 pixels a mile is 102.4 pixels, so the outline lies at +102 while +90 inside
    // the circle stays background.
    EXPECT_EQ(at(400 + 90, 300), 0xE8F0E0u);

    // The balloon (above and right of the marker) holds the name in dark pixels inside its
    // frame.
    auto dark = [&](int x0, int y0, int x1, int y1) {
        // Counts pixels in [x0, x1) by [y0, y1) whose red, green and blue are all below 128.
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                uint32_t c = at(x, y);
                n += ((c >> 16) & 0xFF) < 128 && ((c >> 8) & 0xFF) < 128 && (c & 0xFF) < 128;
            }
        return n;
    };
    EXPECT_GT(dark(400 + 9, 300 - 18, 400 + 26, 300 - 9), 10);
    Put(pin, "BalloonState", {int32_t{0}});
    Do(map, "CopyMap");
    bmp = sys::ClipboardGetBitmap();
    EXPECT_EQ(dark(400 + 9, 300 - 18, 400 + 26, 300 - 9), 0);
    // A calculated route labels its stops with their names, right of each.
    Variant route = Route({"60601", "62701"});
    Do(route, "Calculate");
    Do(map, "CopyMap");
    bmp = sys::ClipboardGetBitmap();
    Variant start = Get(Get(Get(route, "WayPoints"), "Item", {int32_t{1}}), "Location");
    // A stop's label is expected from 5 to 60 pixels right of it, and from 8 above to 8 below.
    int x = runtime::CLng(Do(map, "LocationToX", {start}));
    int y = runtime::CLng(Do(map, "LocationToY", {start}));
    EXPECT_GT(dark(x + 5, y - 8, x + 60, y + 8), 10);
}

// A route's stop labels lie inside the picture beside their stops, and neither they nor the
// plates under them hide any of the route's line: here the right sides of New York and
// Cambridge are taken by the line, Cambridge lies near the picture's right edge, and legs cross.
TEST_F(RoutePlanner, CopyMapKeepsStopLabelsInsideAndEveryLegVisible) {
    const std::vector<std::vector<const char*>> routes = {
        {"10001", "02138", "60601"},
        {"10001", "02138", "98101"},
        {"98101", "02138", "10001", "60601"},
        {"60601", "02138", "98101", "10001"},
    };
    // Each order is calculated and copied afresh, and the checks below run on its own bitmap.
    for (const auto& stops : routes) {
        std::string name;
        for (const char* s : stops) name += std::string(s) + " ";
        SCOPED_TRACE(name);
        Variant route = Get(map, "ActiveRoute");
        Do(route, "Clear");
        for (const char* p : stops) Do(Get(route, "WayPoints"), "Add", {First(p)});
        Do(route, "Calculate");
        Do(map, "CopyMap");
        auto bmp = sys::ClipboardGetBitmap();
        ASSERT_TRUE(bmp);
        const int w = bmp->width, h = bmp->height;
        auto at = [&](int x, int y) { return bmp->pixels[static_cast<size_t>(y * w + x)]; };
        auto dark = [&](int x, int y) {
            uint32_t c = at(x, y);
            return ((c >> 16) & 0xFF) < 128 && ((c >> 8) & 0xFF) < 128 && (c & 0xFF) < 128;
        };
        // Nothing of a label at the picture's edge, where it would be cut.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (dark(x, y)) {
                    // Any dark pixel within 2 pixels of an edge fails, since the label it belongs
                    // to would be cut.
                    ASSERT_TRUE(x >= 2 && y >= 2 && x < w - 2 && y < h - 2) << x << "," << y;
                }
        std::vector<std::pair<int, int>> points;
        for (int i = 1; i <= int(stops.size()); ++i) {
            Variant stop = Get(Get(Get(route, "WayPoints"), "Item", {int32_t{i}}), "Location");
            points.push_back({runtime::CLng(Do(map, "LocationToX", {stop})),
                              runtime::CLng(Do(map, "LocationToY", {stop}))});
        }
        // Each stop's name lies beside it.
        for (auto [x, y] : points) {
            ASSERT_TRUE(x >= 0 && y >= 0 && x < w && y < h);
            int n = 0;
            for (int j = std::max(0, y - 25); j < std::min(h, y + 25); ++j)
                for (int k = std::max(0, x - 140); k < std::min(w, x + 140); ++k) n += dark(k, j);
            // More than 60 dark pixels within 140 pixels across and 25 up or down stand for the
            // stop's name.
            EXPECT_GT(n, 60) << x << "," << y;
        }
        // Every leg shows whole: the middle of its line keeps the route's colour all along.
        for (size_t i = 0; i + 1 < points.size(); ++i) {
            auto [ax, ay] = points[i];
            auto [bx, by] = points[i + 1];
            // Stepping one pixel along the longer axis skips no pixel of the line, and max(1,
            // steps) avoids dividing by zero when both stops fall on one pixel.
            const int steps = std::max(std::abs(bx - ax), std::abs(by - ay));
            int hidden = 0;
            for (int k = 0; k <= steps; ++k) {
                const int x = int(std::lround(ax + double(bx - ax) * k / std::max(1, steps)));
                const int y = int(std::lround(ay + double(by - ay) * k / std::max(1, steps)));
                if (x < 0 || y < 0 || x >= w || y >= h) continue;
                // 0x0000FF is the route's line colour in the bitmap. Any other colour at a sampled
                // point counts as hidden.
                hidden += at(x, y) != 0x0000FFu;
            }
            EXPECT_EQ(hidden, 0) << "pixels of leg " << i + 1 << " hidden";
        }
    }
}

// A gazetteer of the fixture's places with Alaska on the main road network and Whitehorse, Yukon.
std::filesystem::path AlaskaGazetteer() {
    auto dir = qiptest::Home() / "alaska";
    std::filesystem::create_directories(dir);
    std::ifstream in(qiptest::FixtureGazetteer() / "places.csv");
    std::ofstream out(dir / "places.csv");
    // rfind(',') finds the last comma, so only the final field of the 99501 row changes, to main.
    // The appended Whitehorse row ends in main in the same column.
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("US,99501,", 0) == 0) line = line.substr(0, line.rfind(',')) + ",main";
        out << line << "\n";
    }
    out << "CA,Y1A,Whitehorse,YT,,,,60.7212,-135.0568,main\n";
    std::filesystem::copy_file(qiptest::FixtureGazetteer() / "addresses.csv",
                               dir / "addresses.csv");
    return dir;
}

TEST_F(RoutePlanner, AlaskaByRoadThroughCanada) {
    mappoint::Config config = mappoint::GetConfig();
    config.gazetteer = AlaskaGazetteer();
    mappoint::SetConfig(config);
    // A new Application is created after the config is set, and app and map are replaced so that
    // Route and First read the Alaska data.
    app = Variant(com::CreateObject("MapPoint.Application"));
    map = Get(app, "ActiveMap");
    // The road through the Yukon border crossing, against the great circle over the sea.
    for (auto [from, to, least] : {std::tuple{"98101", "99501", 1900.0},
                                   {"99501", "98101", 1900.0},
                                   {"Whitehorse, YT", "99501", 650.0}}) {
        // Each road distance must exceed the straight one and lie between least and 1.2 times
        // least: 1900 to 2280 miles for the first two pairs, and 650 to 780 for Whitehorse.
        SCOPED_TRACE(std::string(from) + " to " + to);
        Variant route = Route({from, to});
        Do(route, "Calculate");
        double miles = runtime::CDbl(Get(route, "Distance"));
        EXPECT_GT(miles, runtime::CDbl(Do(map, "Distance", {First(from), First(to)})));
        EXPECT_GT(miles, least);
        EXPECT_LT(miles, least * 1.2);
    }
    // Hawaii still has no road.
    Variant route = Route({"98101", "96813"});
    EXPECT_EQ(Raised([&] { Do(route, "Calculate"); }).Description(),
              "Unable to find a route between stop 1 and stop 2.");
}

TEST_F(RoutePlanner, TollRoadsChangeOnlyPreferredRoutes) {
    auto miles = [&](int preference, double toll) {
        // Sets the first waypoint's preference and the PreferredRoads entry 6 to toll, then
        // returns the calculated distance.
        Variant route = Route({"10001", "60601"});
        Put(Get(Get(route, "WayPoints"), "Item", {int32_t{1}}), "SegmentPreferences",
            {int32_t{preference}});
        Put(Get(route, "DriverProfile"), "PreferredRoads", {int32_t{6}, toll});
        Do(route, "Calculate");
        return runtime::CDbl(Get(route, "Distance"));
    };
    double straight = runtime::CDbl(Do(map, "Distance", {First("10001"), First("60601")}));
    // Liked toll roads save 2 % of the great circle, disliked ones cost as much.
    EXPECT_NEAR(miles(2, 1) - miles(2, 0.5), -0.02 * straight, 1e-6);
    EXPECT_NEAR(miles(2, 0) - miles(2, 0.5), 0.02 * straight, 1e-6);
    // Under preferences 0 and 1 the toll value changes nothing, and the distances are compared
    // exactly.
    EXPECT_EQ(miles(0, 1), miles(0, 0));
    EXPECT_EQ(miles(1, 1), miles(1, 0));
}

TEST_F(RoutePlanner, TinyTanksAndEndlessStopsHaveNoRoute) {
    // 1e-4 of a day is 8.64 seconds between rests.
    const struct {
        const char* member;
        double value;
    } cases[] = {
        // A refuel every mile, a rest every nine seconds: fine for the first leg, too many on
        // the second.
        {"FuelTankCapacity", 0.05},
        {"TimeBetweenRests", 1e-4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        Variant route = Route({"02138", "10001", "98101"});
        Variant p = Get(route, "DriverProfile");
        Put(p, "IncludeRefuelWarnings", {true});
        // Rest stops are on only in the rest case, so each case has a single cause, while refuel
        // warnings are on in both.
        Put(p, "IncludeRestStops", {std::string(c.member) != "FuelTankCapacity"});
        Put(p, c.member, {c.value});
        mappoint::ClearCallLog();
        EXPECT_EQ(Raised([&] { Do(route, "Calculate"); }).Description(),
                  "Unable to find a route between stop 2 and stop 3.");
        // A failed Calculate leaves the route not calculated.
        EXPECT_FALSE(runtime::CBool(Get(route, "IsCalculated")));
    }
}

}  // namespace

namespace {

TEST_F(RoutePlanner, RegisteringChoosesEditionsByTheEnvironment) {
    // The destructor removes QIP_ROUTE_PLANNER when the test ends, so later tests register without
    // it.
    struct Unset {
        ~Unset() { unsetenv("QIP_ROUTE_PLANNER"); }
    } unset;  // also when an assertion ends the test early
    auto caption = [](const char* progId) {
        return runtime::CStr(Get(Variant(com::CreateObject(progId)), "Caption"));
    };
    // "eu" installs the European edition under both the plain and the .EU ProgIDs, and no .NA one.
    setenv("QIP_ROUTE_PLANNER", "eu", 1);
    ASSERT_EQ(com::RegisterServer(mappoint::LibraryPath()), com::S_OK);
    EXPECT_EQ(caption("MapPoint.Application"), mappoint::kCaptionEU);
    EXPECT_EQ(caption("MapPoint.Application.EU"), mappoint::kCaptionEU);
    EXPECT_EQ(Raised([] { com::CreateObject("MapPoint.Application.NA"); }).Number(), 429);
    // The value is accepted in upper case as well. With both editions listed, the plain ProgID
    // goes to North America.
    setenv("QIP_ROUTE_PLANNER", "NA,EU", 1);
    ASSERT_EQ(com::RegisterServer(mappoint::LibraryPath()), com::S_OK);
    EXPECT_EQ(caption("MapPoint.Application"), mappoint::kCaptionNA);
    EXPECT_EQ(caption("MapPoint.Application.EU"), mappoint::kCaptionEU);
    // "none" installs nothing, yet registration still succeeds.
    setenv("QIP_ROUTE_PLANNER", "none", 1);
    ASSERT_EQ(com::RegisterServer(mappoint::LibraryPath()), com::S_OK);
    EXPECT_EQ(Raised([] { com::CreateObject("MapPoint.Application"); }).Number(), 429);
    // An unknown edition name makes RegisterServer fail.
    setenv("QIP_ROUTE_PLANNER", "Mars", 1);
    EXPECT_NE(com::RegisterServer(mappoint::LibraryPath()), com::S_OK);
}

}  // namespace
