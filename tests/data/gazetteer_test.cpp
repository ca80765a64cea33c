// The route planner's gazetteer made from the sample database: the same codes and coordinates,
// readable by the route planner.
#include "data/gazetteer.h"

#include <gtest/gtest.h>

#include "platform/mappoint/gazetteer.h"
#include "tests/support/test_home.h"

namespace {

using qip::db::Value;

// Searches the places in order and returns a pointer into g's own list, or null if no place has
// that postal code; the pointer is valid only while g lives.
const mappoint::Place* PlaceOf(const mappoint::Gazetteer& g, const std::string& postal) {
    for (const auto& p : g.Places())
        if (p.postal == postal) return &p;
    return nullptr;
}

TEST(GazetteerTest, SampleRowsBecomePlacesTheRoutePlannerReads) {
    qip::db::Table zip{"QIPZipCodeData",
                       {"ZipCode", "City", "State", "StateFullName", "CountyName", "CountyFIPS",
                        "Latitude", "Longitude"},
                       {}};
    // Fills the eight columns in header order, with StateFullName and CountyFIPS left empty.
    auto row = [&](const char* code, const char* city, const char* st, const char* county,
                   const char* lat, const char* lon) {
        zip.rows.push_back({std::string(code), std::string(city), std::string(st), std::string(),
                            std::string(county), std::string(), std::string(lat),
                            std::string(lon)});
    };
    row("10001", "NEW YORK", "NY", "NEW YORK", "40.7484", "-73.9967");
    row("63366", "O'FALLON", "MO", "ST. CHARLES", "38.8106", "-90.6998");
    row("96813", "HONOLULU", "HI", "HONOLULU", "21.311", "-157.858");
    row("99501", "ANCHORAGE", "AK", "ANCHORAGE", "61.2166", "-149.8762");
    // A row with county N/A and zero coordinates, checked below for the county.
    row("09001", "APO", "AE", "N/A", "0", "0");
    qip::db::Database db{"QIPZipData.mdb", {zip}};
    std::vector<qip::db::SampleCanadaCode> canada = {
        {"T0A", "Eastern Alberta (st. Paul)", "Alberta", "53.9225", "-111.0585"}};

    auto folder = qip::db::GazetteerFolder(qiptest::Home() / "data");
    // The gazetteer is written from the sample rows, the Canada codes and the sample addresses,
    // then loaded back from the same folder, so the test covers the whole round trip.
    qip::db::WriteGazetteer(folder, qip::db::SamplePlacesCsv(db, canada),
                            qip::db::SampleAddressesCsv());
    auto g = mappoint::Gazetteer::Load(folder);

    const auto* ny = PlaceOf(*g, "10001");
    ASSERT_TRUE(ny);
    // Upper-case names come back in mixed case, including the apostrophe and dot cases checked
    // below.
    EXPECT_EQ(ny->city, "New York");
    EXPECT_EQ(ny->county, "New York");
    // Exact double equality holds because the coordinate text is carried over unchanged.
    EXPECT_EQ(ny->lat, 40.7484);  // the database's own coordinates, so distances agree
    EXPECT_EQ(ny->lon, -73.9967);
    EXPECT_EQ(ny->network, "main");
    EXPECT_EQ(PlaceOf(*g, "63366")->city, "O'Fallon");
    EXPECT_EQ(PlaceOf(*g, "63366")->county, "St. Charles");
    EXPECT_EQ(PlaceOf(*g, "96813")->network, "HI");    // no road to the mainland
    EXPECT_EQ(PlaceOf(*g, "99501")->network, "main");  // a road through Canada
    EXPECT_EQ(PlaceOf(*g, "09001")->county, "");       // "N/A" is no county
    const auto* ab = PlaceOf(*g, "T0A");
    ASSERT_TRUE(ab);
    EXPECT_EQ(ab->country, "CA");
    EXPECT_EQ(ab->region, "AB");
    // A place that is not among the sample rows still resolves with quality 1 in the Europe
    // edition.
    EXPECT_EQ(g->Find("Berlin", mappoint::Edition::Europe).quality, 1);
    // The demo's coordinate look-up has a street address right at its point.
    ASSERT_EQ(g->AddressesNear(40.75, -73.99, 0.02).size(), 1u);
    // AddressesNear returns indexes into Addresses(), so the result is cast to size_t to look up
    // the address text.
    EXPECT_EQ(g->Addresses()[static_cast<size_t>(g->AddressesNear(40.75, -73.99, 0.02)[0])].Value(),
              "1 Penn Plz, New York, NY 10119");
}

}  // namespace
