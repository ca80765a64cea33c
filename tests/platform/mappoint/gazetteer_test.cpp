// The gazetteer's grid index answers as a scan of every row would.
#include "platform/mappoint/gazetteer.h"

#include <gtest/gtest.h>

#include <fstream>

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

}  // namespace
