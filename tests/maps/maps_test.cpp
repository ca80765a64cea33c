// The map pictures: what each routine draws (read back from the picture file), where the picture
// lands, and every message box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "addin/picture_file.h"
#include "maps/map_pictures.h"
#include "platform/mappoint/mappoint.h"
#include "platform/mappoint/sim.h"
#include "platform/system/file_writes.h"
#include "platform/system/system.h"
#include "runtime/convert.h"
#include "tests/fixtures/host_fixture.h"
#include "tests/fixtures/route_planner.h"
#include "tests/support/child_process.h"
#include "tests/support/test_home.h"

namespace {

using runtime::Variant;

constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kBlack = 0, kWhite = 0xFFFFFF;
constexpr uint32_t kBackground = 0xE8F0E0;

class Maps : public qiptest::HostTest {
  public:
    void SetUp() override {
        HostTest::SetUp();
        qiptest::InstallRoutePlanner();
    }
    void TearDown() override {
        EXPECT_EQ(user.PendingAnswers(), 0u) << "message boxes expected but not shown";
        qip::ReleaseMapPoint();
        HostTest::TearDown();
    }

    // The picture of the latest map of a kind, as the sheet holds it: its file is gone.
    sys::Bitmap Picture(const char* file) {
        auto pictures = Sheet()->Pictures();
        for (int32_t i = pictures->Count(); i >= 1; --i) {
            auto picture = pictures->Item(i);
            if (picture->file != qip::MapPictureFile(file)) continue;
            EXPECT_FALSE(std::filesystem::exists(picture->file));
            const std::string copy = (qiptest::Home() / "picture.bmp").string();
            std::ofstream(copy, std::ios::binary) << picture->bytes;
            return qip::LoadPicture(copy);
        }
        ADD_FAILURE() << "no picture from " << file;
        return {};
    }
    static uint32_t Pixel(const sys::Bitmap& b, double x, double y) {
        return b.pixels[static_cast<size_t>(std::lround(y)) * static_cast<size_t>(b.width) +
                        static_cast<size_t>(std::lround(x))];
    }
    // The zone of that many minutes around the centre of the picture: red inside, a black edge
    // where the drive ends (the postal code seen from 80 miles up), the map outside it.
    static void ExpectZone(const sys::Bitmap& b, double minutes) {
        const double r = mappoint::ReachableMiles(mappoint::Profile{}, minutes / 1440) * 1024 / 80;
        ASSERT_GT(r, 10);
        ASSERT_LT(r, 280);
        for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
            EXPECT_EQ(Pixel(b, 400 + dx * (r - 3), 300 + dy * (r - 3)), kRed) << dx << "," << dy;
            bool edge = false;
            for (int d = -2; d <= 2; ++d)
                edge = edge || Pixel(b, 400 + dx * (r + d), 300 + dy * (r + d)) == kBlack;
            EXPECT_TRUE(edge) << "no black edge " << r << " pixels out at " << dx << "," << dy;
            EXPECT_EQ(Pixel(b, 400 + dx * (r + 8), 300 + dy * (r + 8)), kBackground)
                << dx << "," << dy;
        }
    }
    // The calls of the route planner whose text holds the part.
    static std::vector<std::string> Logged(std::string_view part) {
        std::vector<std::string> out;
        for (const mappoint::Call& call : mappoint::CallLog())
            if (call.Text().find(part) != std::string::npos) out.push_back(call.Text());
        return out;
    }
    // One picture on the sheet, its top left corner on the cell's, from the file given.
    void ExpectPictureAt(const std::string& cell, const char* file) {
        auto pictures = Sheet()->Pictures();
        ASSERT_EQ(pictures->Count(), 1);
        auto picture = pictures->Item(1);
        EXPECT_EQ(picture->file, qip::MapPictureFile(file));
        EXPECT_EQ(picture->Left(), At(cell)->Left());
        EXPECT_EQ(picture->Top(), At(cell)->Top());
    }
    // A message of the maps: OK only with the information icon for places not found, OK alone
    // (and the add-in's own title) for errors.
    void ExpectInfo(const std::string& message, const std::string& title) {
        user.Answer(forms::vbOK, message, forms::vbOKOnly + forms::vbInformation, title);
    }
    void ExpectError(const std::string& message) {
        user.Answer(forms::vbOK, message, forms::vbOKOnly, forms::AppTitle());
    }
    void RouteMap(std::vector<Variant> waypoints, int16_t type = 0) {
        qip::InsertRouteMap(app, type, waypoints);
    }
    void LocationMap(std::string street, std::string city = "", std::string state = "",
                     std::string zip = "", std::string country = "") {
        qip::InsertLocationMap(app, street, city, state, zip, country);
    }
    // A range's texts as the route dialog passes them: one element holding them all.
    static Variant Texts(std::vector<std::string> texts) {
        runtime::Array a(0, static_cast<int>(texts.size()) - 1);
        for (size_t i = 0; i < texts.size(); ++i) a(static_cast<int>(i)) = Variant(texts[i]);
        return Variant(std::move(a));
    }
};

TEST_F(Maps, DriveTimeMapIsARedZoneAroundTheNamedPushpinInsertedAtTheActiveCell) {
    Select("C3");
    std::string place = "60601";
    double minutes = 2;
    qip::InsertDriveTimeMap(app, place, minutes);
    ExpectPictureAt("C3", qip::kRadiusMapFile);

    sys::Bitmap b = Picture(qip::kRadiusMapFile);
    ASSERT_EQ(b.width, 800);
    ExpectZone(b, 2);
    EXPECT_EQ(Pixel(b, 400, 300), kRed);            // the pushpin
    EXPECT_EQ(Pixel(b, 400 + 8, 300 - 8), kWhite);  // its name's balloon
    EXPECT_EQ(Logged("AddPushpin").at(0).find("\"60601\"") != std::string::npos, true);

    // The next map reuses the instance, overwrites the file and leaves no unsaved map.
    Select("A1");
    std::string zip = "02138";
    double radius = 5;
    qip::InsertRadiusMap(app, zip, radius);
    EXPECT_NE(Picture(qip::kRadiusMapFile), b);
    EXPECT_EQ(mappoint::InstancesCreated(), 1);
    EXPECT_EQ(mappoint::UnsavedPrompts(), 0);
    EXPECT_EQ(Sheet()->Pictures()->Count(), 2);
}

TEST_F(Maps, HalfAnHoursDriveIsSeenWholeWithItsEdge) {
    std::string place = "60601";
    double minutes = 30;
    qip::InsertDriveTimeMap(app, place, minutes);
    EXPECT_EQ(Logged("Shapes.AddDrivetimeZone(")
                      .at(0)
                      .find(", " + runtime::CStr(Variant(30.0 / 1440)) + ")") != std::string::npos,
              true);
    ExpectZone(Picture(qip::kRadiusMapFile), 30);
}

TEST_F(Maps, RadiusMapFramesTheCircleAroundTheCentre) {
    Select("B2");
    std::string zip = "02138";
    double radius = 5;
    qip::InsertRadiusMap(app, zip, radius);
    ExpectPictureAt("B2", qip::kRadiusMapFile);
    // A 10-mile circle framed at 1.28 × 10 / 0.525 miles: 5 miles are 210 pixels.
    EXPECT_EQ(Logged("Shapes.AddShape(1009").at(0).find("10, 10)") != std::string::npos, true);
    sys::Bitmap b = Picture(qip::kRadiusMapFile);
    for (auto [x, y] : {std::pair{610.0, 300.0}, {190.0, 300.0}, {400.0, 90.0}, {400.0, 510.0}})
        EXPECT_EQ(Pixel(b, x, y), kBlack) << x << "," << y;
    EXPECT_EQ(Pixel(b, 400 + 200, 300), kBackground);
    EXPECT_EQ(Pixel(b, 400 + 220, 300), kBackground);
    EXPECT_EQ(Pixel(b, 400, 300), kRed);
    EXPECT_EQ(Logged("Map.AddPushpin(").at(0).find(", \"02138\")") != std::string::npos, true);

    // A small circle is framed no closer than 2 miles.
    Select("B3");
    radius = 0.1;
    qip::InsertRadiusMap(app, zip, radius);
    EXPECT_EQ(Logged("Map.Altitude(").back(), "Map.Altitude(2) [put]");
}

TEST_F(Maps, APlaceNotFoundIsAMessageAndInsertsNothing) {
    std::string blank = ", ,";
    double minutes = 30;
    ExpectInfo("Location Not Found!", "Insert Radius Map");
    qip::InsertDriveTimeMap(app, blank, minutes);
    EXPECT_EQ(blank, "");
    EXPECT_EQ(Logged("FindResults(\"\")").size(), 1u);

    std::string zip = "99999";
    double radius = 5;
    ExpectInfo("Zip Code Not Found!", "Insert Radius Map");
    qip::InsertRadiusMap(app, zip, radius);

    ExpectInfo("Address 2 Not Found!", "Insert Route Map");
    RouteMap({Variant("02138"), Variant("Nowhere At All")});
    // Blank cells are skipped and do not count.
    ExpectInfo("Address 2 Not Found!", "Insert Route Map");
    RouteMap({Texts({"02138", "", "Nowhere At All", "10001"})});
    ExpectInfo("You must have at least two valid addresses.", "Insert Route Map");
    RouteMap({Texts({"", "02138", ""})});

    ExpectInfo("Location Not Found!", "Insert Location Map");
    LocationMap("Nowhere At All");

    EXPECT_EQ(Sheet()->Pictures()->Count(), 0);
    EXPECT_EQ(mappoint::CountCalls("CopyMap"), 0);
    EXPECT_EQ(mappoint::UnsavedPrompts(), 0);
    EXPECT_EQ(mappoint::InstancesCreated(), 1);
}

TEST_F(Maps, WithoutTheRoutePlannerEachMapSaysSoAndTheNextOneTriesAgain) {
    qiptest::InstallRoutePlanner({});
    std::string zip = "02138";
    double radius = 5;
    ExpectError("Microsoft MapPoint Not Installed!");
    qip::InsertRadiusMap(app, zip, radius);
    ExpectError("Microsoft MapPoint Not Installed!");
    LocationMap("02138");
    EXPECT_FALSE(qip::MapPointStarted());

    qiptest::InstallRoutePlanner();
    qip::InsertRadiusMap(app, zip, radius);
    EXPECT_TRUE(qip::MapPointStarted());
    EXPECT_EQ(Sheet()->Pictures()->Count(), 1);
}

TEST_F(Maps, OtherErrorsShowTheirDescriptionAndLeaveTheMapSaved) {
    Settings().SetMapPoint(7);
    std::string zip = "02138";
    double radius = 5;
    ExpectError("Error: Object variable or With block variable not set");
    qip::InsertRadiusMap(app, zip, radius);

    Settings().SetMapPoint(0);
    mappoint::FailOn("CopyMap");
    ExpectError("Error: The operation failed.");
    LocationMap("02138");
    EXPECT_EQ(mappoint::UnsavedPrompts(), 0);
    EXPECT_EQ(Logged("Map.Saved(True) [put]").size(), 1u);
    EXPECT_EQ(Sheet()->Pictures()->Count(), 0);
}

// The picture file goes once it is inserted, and when a step fails before. Its writes failing
// in turn: the error is shown, nothing is inserted and nothing is left in the temporary folder.
TEST_F(Maps, APictureFileGoesOnceInsertedOrFailed) {
    const std::string file = qip::MapPictureFile(qip::kRadiusMapFile);
    const std::string part = std::filesystem::path(file).filename().string();
    auto names = [] {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(qip::GetTempFolder()))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto before = names();
    Select("B2");
    std::string zip = "02138";
    double radius = 5;
    qip::InsertRadiusMap(app, zip, radius);
    EXPECT_EQ(Sheet()->Pictures()->Count(), 1);
    EXPECT_EQ(names(), before);
    // The temporary file, its contents, its flush, the rename.
    for (long n = 1; n <= 4; ++n) {
        sys::FailNthWrite(n, ENOSPC, part);
        ExpectError("Error: Path/File access error");
        qip::InsertRadiusMap(app, zip, radius);
        EXPECT_TRUE(sys::WriteFailureHappened()) << n;
        EXPECT_EQ(Sheet()->Pictures()->Count(), 1) << n;
        EXPECT_EQ(names(), before) << n;
    }
    // The removal: the map is inserted all the same.
    sys::FailNthWrite(5, ENOSPC, part);
    qip::InsertRadiusMap(app, zip, radius);
    EXPECT_TRUE(sys::WriteFailureHappened());
    EXPECT_EQ(Sheet()->Pictures()->Count(), 2);
    sys::FailNthWrite(6, ENOSPC, part);
    qip::InsertRadiusMap(app, zip, radius);
    EXPECT_FALSE(sys::WriteFailureHappened());
    sys::FailNthWrite(0, 0);
    EXPECT_EQ(Sheet()->Pictures()->Count(), 3);
    EXPECT_EQ(names(), before);
    // A step after the picture was taken fails: it is never inserted.
    mappoint::FailOn("Shape.Delete");
    ExpectError("Error: The operation failed.");
    qip::InsertRadiusMap(app, zip, radius);
    EXPECT_EQ(Sheet()->Pictures()->Count(), 3);
    EXPECT_EQ(names(), before);
}

// A sheet whose protection locks its objects takes no map: each kind shows what inserting its
// picture raised, as the spreadsheet refuses it, inserts nothing, leaves no picture file and marks
// its map saved; the route map of four stops puts the host's message filter back. Unprotected,
// the sheet takes a map again.
TEST_F(Maps, ASheetThatLocksItsObjectsTakesNoMap) {
    const auto excelFilter = runtime::Make<qip::clsSettings>();  // any object stands for the host's
    sys::CoRegisterMessageFilter(excelFilter);
    std::string zip = "02138", place = "60601";
    double radius = 5, minutes = 2;
    const std::vector<std::pair<const char*, std::function<void()>>> maps = {
        {qip::kRadiusMapFile, [&] { qip::InsertRadiusMap(app, zip, radius); }},
        {qip::kRadiusMapFile, [&] { qip::InsertDriveTimeMap(app, place, minutes); }},
        {qip::kRouteMapFile,
         [&] {
             RouteMap({Texts({"02138", "02108", "60601", "10001"})});
         }},
        {qip::kLocationMapFile, [&] { LocationMap("47.6 | -122.3"); }},
    };
    Select("C3");
    Sheet()->Protect("pw");
    for (const auto& [file, map] : maps) {
        SCOPED_TRACE(file);
        ExpectError("Error: Insert method of Pictures class failed");
        map();
        EXPECT_EQ(Sheet()->Pictures()->Count(), 0);
        EXPECT_FALSE(std::filesystem::exists(qip::MapPictureFile(file)));
    }
    EXPECT_EQ(mappoint::CountCalls("CopyMap"), 4);
    EXPECT_EQ(Logged("Map.Saved(True) [put]").size(), 4u);
    EXPECT_EQ(mappoint::UnsavedPrompts(), 0);
    EXPECT_EQ(sys::CurrentMessageFilter(), excelFilter);

    Sheet()->Unprotect("pw");
    maps[0].second();
    ExpectPictureAt("C3", qip::kRadiusMapFile);
}

TEST_F(Maps, RouteMapDrawsTheCalculatedRoute) {
    Select("D4");
    RouteMap({Variant("02138"), Variant("10001")}, 1);
    ExpectPictureAt("D4", qip::kRouteMapFile);
    // The view shows the whole route; its middle lies on the line between the two stops.
    sys::Bitmap b = Picture(qip::kRouteMapFile);
    EXPECT_EQ(Pixel(b, 400, 300), kBlue);
    EXPECT_EQ(Pixel(b, 5, 5), kBackground);
    EXPECT_EQ(Logged("SegmentPreferences(1) [put]").size(), 1u);
    EXPECT_EQ(mappoint::CountCalls("Optimize"), 0);
    EXPECT_TRUE(sys::MessageFilterChanges().empty());
}

TEST_F(Maps, RouteMapResolvesEachWaypointTextItsOwnWay) {
    RouteMap({Variant("40.7 | -74"), Variant("2134")});
    EXPECT_EQ(Logged("Map.GetLocation(40.7, -74, 1)").size(), 1u);
    EXPECT_EQ(Logged("FindResults(\"02134\")").size(), 2u);  // tested, then added
    EXPECT_EQ(Sheet()->Pictures()->Count(), 1);

    // A pair out of range is searched as an address.
    ExpectInfo("Address 2 Not Found!", "Insert Route Map");
    RouteMap({Variant("10001"), Variant("95|10")});
    EXPECT_EQ(Logged("FindResults(\"95|10\")").size(), 1u);

    // The European edition keeps 4-digit postcodes as they are.
    qip::ReleaseMapPoint();
    qiptest::InstallRoutePlanner({{mappoint::kProgId, mappoint::Edition::Europe}});
    RouteMap({Variant("2134"), Variant("10115")});
    EXPECT_EQ(Logged("FindResults(\"2134\")").size(), 2u);
    EXPECT_EQ(Sheet()->Pictures()->Count(), 2);
}

TEST_F(Maps, RouteMapAppliesTheRouteOptionsAtEveryMap) {
    Settings().SetFlexibility("None");
    Settings().SetStopAfter("4:00 AM");
    Settings().SetWaitFor(1);
    Settings().SetInterstateHighway(70);
    RouteMap({Texts({"02138", "02108", "10001"})}, 2);
    EXPECT_EQ(Logged("DriverProfile.Speed(1, 70) [put]").size(), 1u);
    EXPECT_EQ(Logged("DriverProfile.TimeFlexibility(0) [put]").size(), 1u);
    EXPECT_EQ(Logged("DriverProfile.TimeBetweenRests(0.1666").size(), 1u);
    // Three waypoints: the first two wait, the last does not; nothing optimised, the host's
    // message filter untouched.
    EXPECT_EQ(Logged("Waypoint.StopTime(").size(), 2u);
    EXPECT_EQ(mappoint::CountCalls("Optimize"), 0);
    EXPECT_TRUE(sys::MessageFilterChanges().empty());

    // Four waypoints: optimised with the filter away, and the filter back afterwards, also
    // after an error.
    const auto excelFilter = runtime::Make<qip::clsSettings>();  // any object stands for the host's
    sys::CoRegisterMessageFilter(excelFilter);
    RouteMap({Texts({"02138", "02108", "60601", "10001"})});
    EXPECT_EQ(mappoint::CountCalls("Optimize"), 1);
    mappoint::FailOn("Route.Calculate");
    ExpectError("Error: The operation failed.");
    RouteMap({Texts({"02138", "02108", "60601", "10001"})});
    const auto changes = sys::MessageFilterChanges();
    ASSERT_EQ(changes.size(), 5u);
    EXPECT_EQ(changes[1], nullptr);
    EXPECT_EQ(changes[2], excelFilter);
    EXPECT_EQ(changes[3], nullptr);
    EXPECT_EQ(changes[4], excelFilter);
    EXPECT_EQ(Sheet()->Pictures()->Count(), 2);
}

TEST_F(Maps, LocationMapFindsByCoordinatesByAddressOrByParts) {
    Select("E5");
    LocationMap("47.6 | -122.3");
    ExpectPictureAt("E5", qip::kLocationMapFile);
    EXPECT_EQ(Logged("Map.GetLocation(47.6, -122.3, 1)").size(), 1u);
    EXPECT_EQ(Logged("Map.Altitude(5) [put]").size(), 1u);
    sys::Bitmap b = Picture(qip::kLocationMapFile);
    EXPECT_EQ(Pixel(b, 400, 300), kRed);
    EXPECT_EQ(Pixel(b, 408, 292), kWhite);

    mappoint::ClearCallLog();
    LocationMap("47.6", "-122.3");
    EXPECT_EQ(Logged("Map.AddPushpin(").at(0).find("\"47.6 | -122.3\")") != std::string::npos,
              true);

    // A short single line is a postal code; a 4-digit ZIP code gets its leading zero.
    std::string street = "2134", none;
    qip::InsertLocationMap(app, street, none, none, none, none);
    EXPECT_EQ(street, "02134");
    const struct {
        const char* country;
        const char* search;
    } cases[] = {
        {"", "FindAddressResults(\"1 Oxford St\", \"Cambridge\", <missing>, \"MA\", \"02138\")"},
        {"US", "\"02138\", 244)"},
        {"Canada", "\"02138\", 39)"},
        {"United Kingdom", "\"02138\", 242)"},
    };
    for (const auto& c : cases) {
        mappoint::ClearCallLog();
        const std::string country = c.country;
        if (country == "Canada" || country == "United Kingdom")
            ExpectInfo("Location Not Found!", "Insert Location Map");
        LocationMap("1 Oxford St", "Cambridge", "MA", "2138", c.country);
        EXPECT_EQ(Logged(c.search).size(), 1u) << c.country << "\n" << mappoint::CallLogText();
        // The pushpin of the address form names every part, the ZIP code as normalised.
        if (country == "US") {
            EXPECT_EQ(
                Logged("Map.AddPushpin(")
                        .at(0)
                        .find(", \"1 Oxford St, Cambridge, MA, 02138 US\")") != std::string::npos,
                true)
                << mappoint::CallLogText();
        }
    }
}

TEST_F(Maps, LocationMapKeepsShortPostcodesOfTheEuropeanEdition) {
    qiptest::InstallRoutePlanner({{mappoint::kProgId, mappoint::Edition::Europe}});
    std::string street = "2134", none;
    qip::InsertLocationMap(app, street, none, none, none, none);
    EXPECT_EQ(street, "2134");
    EXPECT_EQ(Logged("FindResults(\"2134\")").size(), 1u);
    std::string zip = "2134", city = "Hoofddorp", country;
    qip::InsertLocationMap(app, none, city, none, zip, country);
    EXPECT_EQ(zip, "2134");
    EXPECT_EQ(Logged("FindAddressResults(\"\", \"Hoofddorp\", <missing>, \"\", \"2134\")").size(),
              1u)
        << mappoint::CallLogText();
    EXPECT_EQ(Sheet()->Pictures()->Count(), 2);
}

TEST_F(Maps, QuittingMarksTheMapSavedAndQuitsTheInstance) {
    // A map left unsaved: its closing step and the error handler both fail to mark it.
    mappoint::FailOn("Map.Saved");
    ExpectError("Error: The operation failed.");
    LocationMap("02138");
    mappoint::ClearFaults();
    ASSERT_EQ(mappoint::LiveInstances(), 1);
    qip::QuitMapPoint();
    EXPECT_EQ(mappoint::LiveInstances(), 0);
    EXPECT_EQ(mappoint::UnsavedPrompts(), 0);
    EXPECT_FALSE(qip::MapPointStarted());
}

}  // namespace
