// The gazetteer's grid index answers as a scan of every row would.
#include "platform/mappoint/gazetteer.h"

#include <gtest/gtest.h>

#include <fstream>

#include "data/gazetteer.h"
#include "tests/fixtures/route_planner.h"
#include "tests/support/test_home.h"

namespace {

using mappoint::Gazetteer;

TEST(Gazetteer, GridAnswersAsAScanWould) {
    // Rows on a lattice that straddles cell edges, the date line's neighbourhood and the poles.
    auto dir = qiptest::Home() / "gaz";
    std::filesystem::create_directories(dir);
    {
        std::ofstream p(dir / "places.csv");
        p << "Country,PostalCode,City,Region,Latitude,Longitude\n";
        std::ofstream a(dir / "addresses.csv");
        a << "Country,Street,City,Region,PostalCode,Latitude,Longitude\n";
        int n = 0;
        for (double lat = -89.9; lat < 90; lat += 7.37)
            for (double lon = -179.95; lon < 180; lon += 11.13, ++n) {
                p << "US," << n << ",C" << n << ",ST," << lat << "," << lon << "\n";
                a << "US," << n << " Main St,C" << n << ",ST,," << lat + 0.0031 << ","
                  << lon - 0.0027 << "\n";
            }
    }
    auto g = Gazetteer::Load(dir);
    ASSERT_GT(g->Places().size(), 500u);
    auto scanNearest = [&](double lat, double lon, double miles) {
        int best = -1;
        double bestD = miles;
        for (size_t i = 0; i < g->Places().size(); ++i) {
            double d = mappoint::SphereMiles(lat, lon, g->Places()[i].lat, g->Places()[i].lon);
            if (d <= miles && (best < 0 || d < bestD)) best = static_cast<int>(i), bestD = d;
        }
        return best;
    };
    for (double lat = -88.1; lat < 89; lat += 7.1)
        for (double lon = -179.7; lon < 180; lon += 9.7)
            for (double miles : {30.0, 100.0, 600.0}) {
                SCOPED_TRACE(std::to_string(lat) + "," + std::to_string(lon));
                EXPECT_EQ(g->NearestPlace(lat, lon, miles, mappoint::Edition::NorthAmerica),
                          scanNearest(lat, lon, miles));
            }
    // An address at a row's offset is found within a few hundredths of a mile, and only there.
    const auto& a = g->Addresses()[123];
    EXPECT_EQ(g->AddressesNear(a.lat, a.lon, 0.02), std::vector<int>{123});
    EXPECT_TRUE(g->AddressesNear(a.lat + 0.001, a.lon, 0.02).empty());
}

// Rows on the date line and at the poles are found at their own points (longitude 180 and -180
// are one meridian).
TEST(Gazetteer, RowsOnTheDateLineAreFound) {
    auto g = Gazetteer::Parse(
        "Country,PostalCode,City,Region,Latitude,Longitude\n"
        "US,1,A,ST,0,180\nUS,2,B,ST,-90,180\nUS,3,C,ST,10,-180\nUS,4,D,ST,20,179.99\n",
        "Country,Street,City,Region,PostalCode,Latitude,Longitude\n"
        "US,1 Main St,A,ST,,0,180\nUS,2 Main St,C,ST,,10,-180\n");
    for (size_t i = 0; i < g->Places().size(); ++i) {
        const auto& p = g->Places()[i];
        SCOPED_TRACE(p.postal);
        EXPECT_EQ(g->NearestPlace(p.lat, p.lon, 1, mappoint::Edition::NorthAmerica),
                  static_cast<int>(i));
        // From across the date line as well.
        EXPECT_EQ(g->NearestPlace(p.lat, -p.lon, 2, mappoint::Edition::NorthAmerica),
                  static_cast<int>(i));
    }
    for (size_t i = 0; i < g->Addresses().size(); ++i) {
        const auto& a = g->Addresses()[i];
        EXPECT_EQ(g->AddressesNear(a.lat, a.lon, 0.02), std::vector<int>{static_cast<int>(i)});
        EXPECT_EQ(g->AddressesNear(a.lat, -a.lon, 0.02), std::vector<int>{static_cast<int>(i)});
    }
}

std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

mappoint::Edition EditionOf(const std::string& country) {
    return Gazetteer::InEdition(country, mappoint::Edition::NorthAmerica)
               ? mappoint::Edition::NorthAmerica
               : mappoint::Edition::Europe;
}

// Every address text the route planner hands out is found again by its own search: each street
// address row (of the fixture and of the sample) and each place's postal address.
TEST(Gazetteer, EveryAddressTextIsFoundAgain) {
    const auto fixture = qiptest::FixtureGazetteer();
    for (const std::string& addresses :
         {ReadAll(fixture / "addresses.csv"), qip::db::SampleAddressesCsv()}) {
        auto g = Gazetteer::Parse(ReadAll(fixture / "places.csv"), addresses);
        for (size_t i = 0; i < g->Addresses().size(); ++i) {
            const mappoint::Address& a = g->Addresses()[i];
            SCOPED_TRACE(a.Value());
            auto r = g->Find(a.Value(), EditionOf(a.country));
            ASSERT_EQ(r.quality, 1);
            EXPECT_EQ(r.hits[0].address, static_cast<int>(i));
        }
        for (const mappoint::Place& p : g->Places()) {
            mappoint::Address a{p.country, "", p.city, p.region, p.postal, p.lat, p.lon};
            SCOPED_TRACE(a.Value());
            auto r = g->Find(a.Value(), EditionOf(p.country));
            ASSERT_EQ(r.quality, 1);
            EXPECT_LT(mappoint::SphereMiles(r.hits[0].lat, r.hits[0].lon, p.lat, p.lon), 10);
        }
    }
}

// Postal codes with a blank inside, alone or after the region; street numbers after the street.
TEST(Gazetteer, PostalCodesWithABlank) {
    auto g = Gazetteer::Load(qiptest::FixtureGazetteer());
    const auto na = mappoint::Edition::NorthAmerica, eu = mappoint::Edition::Europe;
    const struct {
        const char* text;
        mappoint::Edition edition;
        int quality;
        const char* name;
    } cases[] = {
        {"K1A 0B1", na, 1, "Ottawa, ON K1A 0B1"},
        {"80 Wellington St, Ottawa, ON K1A 0A2", na, 1, "80 Wellington St, Ottawa, ON K1A 0A2"},
        {"80 Wellington St, Ottawa, ON K1A 0B1", na, 3, "Ottawa, ON K1A 0B1"},  // not its code
        {"Ottawa, K1A 0B1", na, 1, "Ottawa, ON"},
        {"SW1A 1AA", eu, 1, "London, England SW1A 1AA"},
        {"sw1a 2aa", eu, 1, "London, England SW1A 1AA"},  // by its outward part
        {"Nowhere, England SW1A 2AA", eu, 3, "London, England SW1A 1AA"},
        {"Unter den Linden 1, Berlin, Berlin 10117", eu, 1,
         "Unter den Linden 1, Berlin, Berlin 10117"},
        {"Nowhere, New York 10001", na, 3, "New York, NY 10001"},
        {"SW1A 2AA", na, 4, nullptr},
        {"SW1 2AAA", eu, 4, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = g->Find(c.text, c.edition);
        EXPECT_EQ(r.quality, c.quality);
        if (c.name) {
            ASSERT_FALSE(r.hits.empty());
            EXPECT_EQ(r.hits[0].name, c.name);
        }
    }
}

}  // namespace
