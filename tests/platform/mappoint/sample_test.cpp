// The route planner on the sample's gazetteer, as a user with their own data meets it: any ZIP
// centre has a postal address and a county under it, and Alaska is reached by road. Skipped when
// the sample package is not installed.
#include "data/sample.h"

#include <gtest/gtest.h>

#include <random>

#include "data/gazetteer.h"
#include "platform/com/com.h"
#include "platform/mappoint/mappoint.h"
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

class SampleGazetteer : public ::testing::Test {
  protected:
    void SetUp() override {
        auto package = qip::db::FindSamplePackage(qip::db::DefaultSampleCache());
        if (package.empty()) GTEST_SKIP() << "the sample package is not installed";
        sys::ResetForTests();
        qiptest::InstallRoutePlanner();
        // The sample is made once for the tests.
        static const std::string places = qip::db::SamplePlacesCsv(
            qip::db::SampleDatabase(package, "1/1/2026"), qip::db::SampleCanadaCodes(package));
        auto folder = qip::db::GazetteerFolder(qiptest::Home() / "data");
        qip::db::WriteGazetteer(folder, places, qip::db::SampleAddressesCsv());
        mappoint::Config config = mappoint::GetConfig();
        config.gazetteer = folder;
        mappoint::SetConfig(config);
        gazetteer = mappoint::Gazetteer::Load(folder);
        app = Variant(com::CreateObject("MapPoint.Application"));
        map = Get(app, "ActiveMap");
    }
    Variant At(double lat, double lon) {
        Variant loc = Do(map, "GetLocation", {lat, lon, 1.0});
        Do(loc, "GoTo");
        return Do(map, "ObjectsFromPoint",
                  {Do(map, "LocationToX", {loc}), Do(map, "LocationToY", {loc})});
    }
    std::shared_ptr<const mappoint::Gazetteer> gazetteer;
    Variant app, map;
};

// As the location function reads a coordinate: the street address of the first object under
// the point, then the county under that object's location at map style 2.
TEST_F(SampleGazetteer, ZipCentresHaveTheirPostalCodeAndCounty) {
    std::vector<const mappoint::Place*> zips;
    for (const auto& p : gazetteer->Places())
        if (p.country == "US" && !p.county.empty()) zips.push_back(&p);
    ASSERT_GT(zips.size(), 1000u);
    std::mt19937 random(20261214);
    for (int n = 0; n < 40; ++n) {
        const mappoint::Place& zip = *zips[random() % zips.size()];
        SCOPED_TRACE(zip.postal + " " + zip.city + ", " + zip.region);
        Variant objects = At(zip.lat, zip.lon);
        Variant place = Get(Get(objects, "Item", {int32_t{1}}), "Location");
        Variant address = Get(place, "StreetAddress");
        ASSERT_FALSE(address.IsNothing());
        const std::string value = runtime::CStr(Get(address, "Value"));
        EXPECT_EQ(runtime::CLng(Get(Do(map, "FindResults", {value}), "ResultsQuality")), 1)
            << value;
        const std::string postal = runtime::CStr(Get(address, "PostalCode"));
        auto found = gazetteer->Find(postal, mappoint::Edition::NorthAmerica);
        ASSERT_EQ(found.quality, 1) << postal;
        EXPECT_LT(mappoint::SphereMiles(found.hits[0].lat, found.hits[0].lon, zip.lat, zip.lon), 5);

        Put(map, "MapStyle", {int32_t{2}});
        Do(place, "GoTo");
        Variant areas = Do(map, "ObjectsFromPoint",
                           {Do(map, "LocationToX", {place}), Do(map, "LocationToY", {place})});
        std::string county;
        for (int i = 1; i <= runtime::CLng(Get(areas, "Count")) && county.empty(); ++i) {
            Variant o = Get(areas, "Item", {int32_t{i}});
            if (runtime::CLng(Get(o, "Type")) == 17) county = runtime::CStr(Get(o, "Name"));
        }
        EXPECT_EQ(county, zip.county);
        Put(map, "MapStyle", {int32_t{0}});
    }
    // At sea nothing but the region of a coast within a hundred miles.
    Variant sea = At(36.0, -72.0);
    EXPECT_EQ(runtime::CLng(Get(sea, "Count")), 0);
}

TEST_F(SampleGazetteer, SeattleToAnchorageByRoad) {
    Variant route = Get(map, "ActiveRoute");
    Variant stops = Get(route, "WayPoints");
    for (const char* zip : {"98101", "99501"})
        Do(stops, "Add", {Get(Do(map, "FindResults", {zip}), "Item", {int32_t{1}})});
    Do(route, "Calculate");
    Variant a = Get(Get(stops, "Item", {int32_t{1}}), "Location");
    Variant b = Get(Get(stops, "Item", {int32_t{2}}), "Location");
    EXPECT_GT(runtime::CDbl(Get(route, "Distance")), runtime::CDbl(Do(map, "Distance", {a, b})));
}

// The sample holds Canadian places by the first three characters of their code: a full code, as a
// user types it, finds its place, and a route runs to it.
TEST_F(SampleGazetteer, FullCanadianCodesFindTheirPlace) {
    int n = 0;
    for (const auto& p : gazetteer->Places()) {
        if (p.country != "CA") continue;
        ASSERT_EQ(p.postal.size(), 3u) << p.postal;
        if (n++ % 50) continue;
        std::string lower = p.postal;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const std::string& full : {p.postal + " 1A1", lower + "1a1"}) {
            Variant found = Do(map, "FindResults", {full});
            ASSERT_EQ(runtime::CLng(Get(found, "ResultsQuality")), 1) << full;
            EXPECT_EQ(runtime::CStr(Get(Get(found, "Item", {int32_t{1}}), "Name")),
                      p.city + ", " + p.region + " " + p.postal);
        }
    }
    EXPECT_GT(n, 1000);
    Variant route = Get(map, "ActiveRoute");
    Variant stops = Get(route, "WayPoints");
    for (const char* code : {"10001", "K1A 0B1"})
        Do(stops, "Add", {Get(Do(map, "FindResults", {code}), "Item", {int32_t{1}})});
    Do(route, "Calculate");
    EXPECT_GT(runtime::CDbl(Get(route, "Distance")), 250);
}

}  // namespace
