// The gazetteer's grid index answers as a scan of every row would.
#include "platform/mappoint/gazetteer.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <cstring>
#include <fstream>
#include <random>

#include "data/gazetteer.h"
#include "runtime/csv.h"
#include "runtime/number_text.h"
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
        p << "Country,PostalCode,City,Region,County,Latitude,Longitude\n";
        std::ofstream a(dir / "addresses.csv");
        a << "Country,Street,City,Region,PostalCode,Latitude,Longitude\n";
        int n = 0;
        for (double lat = -89.9; lat < 90; lat += 7.37)
            for (double lon = -179.95; lon < 180; lon += 11.13, ++n) {
                // Every third place has a county.
                p << "US," << n << ",C" << n << ",ST," << (n % 3 ? "" : "K") << "," << lat << ","
                  << lon << "\n";
                a << "US," << n << " Main St,C" << n << ",ST,," << lat + 0.0031 << ","
                  << lon - 0.0027 << "\n";
            }
    }
    auto g = Gazetteer::Load(dir);
    ASSERT_GT(g->Places().size(), 500u);
    // The nearest place of all (with a county) and its miles, by a scan.
    auto scanNearest = [&](double lat, double lon, bool county) {
        int best = -1;
        double bestD = 0;
        for (size_t i = 0; i < g->Places().size(); ++i) {
            if (county && g->Places()[i].county.empty()) continue;
            double d = mappoint::SphereMiles(lat, lon, g->Places()[i].lat, g->Places()[i].lon);
            if (best < 0 || d < bestD) best = static_cast<int>(i), bestD = d;
        }
        return std::pair(best, bestD);
    };
    for (double lat = -88.1; lat < 89; lat += 7.1)
        for (double lon = -179.7; lon < 180; lon += 9.7) {
            SCOPED_TRACE(std::to_string(lat) + "," + std::to_string(lon));
            const auto any = scanNearest(lat, lon, false), county = scanNearest(lat, lon, true);
            for (double miles : {30.0, 100.0, 600.0}) {
                EXPECT_EQ(g->NearestPlace(lat, lon, miles, mappoint::Edition::NorthAmerica),
                          any.second <= miles ? any.first : -1);
                if (miles > 100) continue;  // the search with a text walks far when it finds none
                EXPECT_EQ(g->NearestPlace(lat, lon, miles, mappoint::Edition::NorthAmerica,
                                          mappoint::PlaceWith::County),
                          county.second <= miles ? county.first : -1);
                // No place has a tract.
                EXPECT_EQ(g->NearestPlace(lat, lon, miles, mappoint::Edition::NorthAmerica,
                                          mappoint::PlaceWith::Tract),
                          -1);
            }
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

// The places as the general CSV reader and number reader read the file: every field and the
// exact coordinates, whether a text takes the reader's plain path (no quotes, no carriage
// returns) or its general one.
void ExpectReadAsTheGeneralReaderReads(const std::string& csv) {
    SCOPED_TRACE(csv.substr(0, 300));
    auto g = Gazetteer::Parse(csv, "Country,Street,City,Region,PostalCode,Latitude,Longitude\n");
    std::vector<runtime::CsvRecord> records;
    for (runtime::CsvRecord& r : runtime::ReadCsv(csv, {.strict = true}))
        if (r.size() > 1 || !r[0].text.empty() || r[0].quoted) records.push_back(std::move(r));
    ASSERT_EQ(g->Places().size(), records.empty() ? 0 : records.size() - 1);
    auto column = [&](const char* name) {
        for (size_t i = 0; i < records[0].size(); ++i)
            if (strcasecmp(records[0][i].text.c_str(), name) == 0) return static_cast<int>(i);
        return -1;
    };
    auto field = [&](size_t row, const char* name) {
        int c = column(name);
        return c >= 0 && static_cast<size_t>(c) < records[row].size()
                   ? records[row][static_cast<size_t>(c)].text
                   : std::string();
    };
    for (size_t i = 0; i < g->Places().size(); ++i) {
        const mappoint::Place& p = g->Places()[i];
        const size_t row = i + 1;
        std::string country = field(row, "Country");
        for (char& c : country) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(p.country, country);
        EXPECT_EQ(p.postal, field(row, "PostalCode"));
        EXPECT_EQ(p.city, field(row, "City"));
        EXPECT_EQ(p.region, field(row, "Region"));
        EXPECT_EQ(p.county, field(row, "County"));
        EXPECT_EQ(p.msa, field(row, "MSA"));
        EXPECT_EQ(p.tract, field(row, "Tract"));
        EXPECT_EQ(p.network, field(row, "Network").empty() ? "main" : field(row, "Network"));
        double lat = 0, lon = 0;
        ASSERT_TRUE(runtime::ParseDecimal(field(row, "Latitude"), lat));
        ASSERT_TRUE(runtime::ParseDecimal(field(row, "Longitude"), lon));
        EXPECT_EQ(std::memcmp(&p.lat, &lat, sizeof lat), 0) << field(row, "Latitude");
        EXPECT_EQ(std::memcmp(&p.lon, &lon, sizeof lon), 0) << field(row, "Longitude");
        const mappoint::PlaceView v = g->PlaceAt(static_cast<int>(i));
        EXPECT_EQ(v.postal, p.postal);
        EXPECT_EQ(v.network, p.network);
    }
}

TEST(Gazetteer, PlacesAreReadAsTheGeneralReaderReadsThem) {
    const std::string header = "Country,PostalCode,City,Region,County,Latitude,Longitude,Network\n";
    for (const std::string& csv : std::vector<std::string>{
             header + "US,10001,New York,NY,New York,40.7484,-73.9967,main\n",
             // No line end at the end; blank lines; a comma last; a byte-order mark.
             header + "\n\nus,10001,New York,NY,,40.7484,-73.9967,\n\nCA,K1A 0B1,Ottawa,ON,,45,-75",
             "\xEF\xBB\xBF" + header + "US,1,A,B,,1,2,\nUS,2,,,,3,4,x\n",
             "\xEF\xBB\xBF" + header + "US,1,A,B,,1,2\r\nUS,2,CD,E,,3,4\r\n\r\n",
             // Lines of a classic Mac, ended by "\r" alone.
             header + "US,1,A,B,,1,2\rUS,2,C,D,,3,4\r\rUS,3,E,F,,5,6\r",
             // Quoted fields, a line end and doubled quotes inside, an empty quoted field.
             header + "US,\"1\",\"New\nYork\",NY,\"a \"\"b\"\", c\",40,-70,\"\"\n" +
                 "US,2,,,,\"41\",-71\n",
             // Other columns, in another order, names in another case; a column twice.
             "longitude,LATITUDE,postalcode,city,City\n-73.5,40.5,06830,Greenwich,X\n",
             // Windows-1252 (as a spreadsheet program saves it) and UTF-8.
             header + "CA,H2X 1Y4,Montr\xe9"
                      "al,QC,,45.5,-73.6\n",
             header + "CA,H2X 1Y4,Montr\xC3\xA9"
                      "al,QC,,45.5,-73.6\n",
             // Numbers the fast path takes and those it leaves to the general reader.
             header +
                 "US,1,A,B,,-0,0.30000000000000004\nUS,2,A,B,,89.99999999999999,-179.999999999999\n"
                 "US,3,A,B,,000000000000012.5,1e1\nUS,4,A,B,,.5,5.\nUS,5,A,B,,-0.0,"
                 "123456789012345e-13\n"
                 "US,6,A,B,,1.000000000000001,12.34567890123456789\n",
         })
        ExpectReadAsTheGeneralReaderReads(csv);
    // Decimals of every length and scale.
    std::mt19937 random(29);
    std::string many = header;
    for (int i = 0; i < 2000; ++i) {
        std::string digits = std::to_string(random() % 90) + "." + std::to_string(random());
        digits.resize(std::min<size_t>(digits.size(), 3 + random() % 17));
        if (digits.back() == '.') digits += '0';
        many += "US," + std::to_string(i) + ",A,B,," + (i % 2 ? "-" : "") + digits + "," + digits +
                "\n";
    }
    ExpectReadAsTheGeneralReaderReads(many);
}

// A fault of the quoting anywhere in the file is named before a faulty coordinate above it, as
// when the whole file was read first.
TEST(Gazetteer, QuotingFaultsComeBeforeCoordinateFaults) {
    const std::string header = "Country,PostalCode,City,Region,Latitude,Longitude\n";
    const struct {
        std::string places;
        const char* error;
    } cases[] = {
        {header + "US,1,A,B,north,1\nUS,2,A,B,1,1\nUS,3,A\"B,C,1,1\n",
         "places.csv:4: a quote inside an unquoted field"},
        {header + "US,1,A,B,north,1\nUS,2,\"A\"B,C,1,1\n",
         "places.csv:3: text after a closing quote"},
        {header + "US,1,A,B,1,east\nUS,2,\"A\nB,C,1,1\n",
         "places.csv:3: a quoted field is not closed"},
        {header + "US,1,A,B,1,east\nUS,2,\"A\nB\",C,1,1\n",
         "places.csv:2: \"east\" is not a number"},
        {header + "US,1,A,B,1,1\nUS,2,A,B,1,1\r\nUS,3,A,B,91,1\n",
         "places.csv:4: the latitude \"91\" is out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.places);
        try {
            Gazetteer::Parse(c.places,
                             "Country,Street,City,Region,PostalCode,Latitude,Longitude\n");
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

// A row with more fields than the header (an unquoted comma in a text shifts the fields after
// it) is refused, naming its line; a file of no place is an empty map, refused naming the file.
TEST(Gazetteer, RowsOfFieldsTooManyAndFilesOfNoPlaceAreRefused) {
    const std::string header = "Country,PostalCode,City,Region,Latitude,Longitude\n";
    const std::string addresses = "Country,Street,City,Region,PostalCode,Latitude,Longitude\n";
    const struct {
        std::string places, addresses;
        const char* error;
    } cases[] = {
        {header + "US,1,A,B,1,1\nUS,2,New York, NY,NY,1,1\n", addresses,
         "places.csv:3: 7 fields where the header names 6"},
        {header + "US,1,A,B,1,1,\n", addresses, "places.csv:2: 7 fields where the header names 6"},
        {header + "US,1,A,B,1,1,x\nUS,2,A,B,north,1\n", addresses,
         "places.csv:2: 7 fields where the header names 6"},
        {header + "US,1,A,B,north,1\nUS,2,A,B,1,1,x\n", addresses,
         "places.csv:2: \"north\" is not a number"},
        {header + "US,1,A,B,1,1,x\nUS,2,A\"B,C,1,1\n", addresses,
         "places.csv:3: a quote inside an unquoted field"},
        {header + "US,1,A,B,1,1\n", addresses + "US,1 Main St,Boston, MA,,02134,42.35,-71.13\n",
         "addresses.csv:2: 8 fields where the header names 7"},
        {"", addresses, "places.csv holds no places"},
        {header, addresses, "places.csv holds no places"},
        {"\xEF\xBB\xBF" + header + "\n\r\n", addresses, "places.csv holds no places"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.places + c.addresses);
        try {
            Gazetteer::Parse(c.places, c.addresses);
            ADD_FAILURE() << "read";
        } catch (const mappoint::EmptyMapData& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
            EXPECT_NE(std::string(c.error).find("no places"), std::string::npos);
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
            EXPECT_EQ(std::string(c.error).find("no places"), std::string::npos);
        }
    }
    // As many fields as the header, or fewer, are read.
    auto g = Gazetteer::Parse(header + "US,1,A,B,1,2\nUS,2,A,B,3,4\n", addresses);
    ASSERT_EQ(g->PlaceCount(), 2u);
    EXPECT_EQ(g->Places()[1].lon, 4);
}

}  // namespace
