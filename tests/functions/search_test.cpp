// Distances, radius search, find-ZIP and ZIP lists over the fixture databases.
#include <algorithm>

#include "data/sample.h"
#include "functions/common.h"
#include "functions/distance.h"
#include "functions/quick_sort.h"
#include "settings/common.h"
#include "tests/functions/functions_fixture.h"
#include "tests/support/release_run.h"

namespace {

using runtime::Array;
using runtime::Variant;

class Searches : public qiptest::FunctionsTest {};

// The main file's ZIP-code table of a variant's databases.
qip::db::Table* ZipTable(std::vector<qip::db::Database>& dbs) {
    for (qip::db::Database& d : dbs)
        if (d.fileName == "QIPZipData.mdb") return d.Find("QIPZipCodeData");
    return nullptr;
}

// Adds a copy of the table's first row (10001) under another code at another latitude.
void AddAtLatitude(qip::db::Table& zips, const char* code, const char* latitude) {
    auto row = zips.rows.front();
    row[zips.Column("ZipCode")] = code;
    row[zips.Column("Latitude")] = latitude;
    zips.rows.push_back(row);
}

// A marker standing for the host's message filter.
class Filter : public runtime::Object {};

TEST_F(Searches, ZipDistances) {
    auto c = Connected();
    struct Case {
        std::vector<Variant> args;
        Variant expected;
    };
    const Case cases[] = {
        {{"10001", "90210"}, 2453.2033},
        {{"10001", "90210", "km"}, 3948.048},
        {{"10001", "90210", "NM"}, 2130.3618},
        {{"10001-1234", "501"}, 49.9975},
        {{"K1A0B1", "10001"}, 334.0495},
        {{"02138", "2138-4307"}, Variant(int16_t{0})},
        {{"", "10001"}, "Zip Code Fields Can Not Be Blank"},
        {{"99999", "99998"}, "Zip Code1 and Zip Code2 Not Found"},
        {{"99999", "10001"}, "Zip Code1 Not Found"},
        {{"10001", "99999"}, "Zip Code2 Not Found"},
        {{"09001", "99999"}, "Location data not available for 09001"},
        {{"99999", "9001"}, "Location data not available for 09001"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(Call(*c, "QIPDistance", k.args), k.expected)
            << runtime::CStr(k.args[0]) << " " << runtime::CStr(k.args[1]);

    std::vector<Variant> args = {"10001", "2138-4307"};
    CallRef(*c, "QIPDistance", args);
    EXPECT_EQ(args[1], Variant("02138"));  // the second code comes back normalised

    auto us = Connected("no-canada");
    EXPECT_EQ(Call(*us, "QIPDistance", {"K1A0B1", "10001"}), Variant("Zip Code1 Not Found"));
}

TEST_F(Searches, WaypointDistanceChecksInOrder) {
    qip::Connect c;
    const Variant none = Variant::Null();
    struct Case {
        std::vector<Variant> args;
        Variant expected;
    };
    const Case cases[] = {
        {{none, none, none, none}, "You must enter a latitude for WayPoint 1"},
        {{1.0, none, none, none}, "You must enter a longitude for WayPoint 1"},
        {{1.0, 1.0, none, 1.0}, "You must enter a latitude for WayPoint 2"},
        {{1.0, 1.0, 1.0, none}, "You must enter a longitude for WayPoint 2"},
        {{"x", 1.0, 1.0, 1.0}, "You must enter a valid latitude for WayPoint 1"},
        {{1.0, "x", 1.0, 1.0}, "You must enter a valid longtitude for WayPoint 1"},
        {{1.0, 1.0, "x", 1.0}, "You must enter a valid latitude for WayPoint 2"},
        {{1.0, 1.0, 1.0, "x"}, "You must enter a valid longtitude for WayPoint 2"},
        {{90.0001, 1.0, 1.0, 1.0},
         "You must enter a valid latitude for WayPoint 1 between -90 and 90"},
        {{1.0, -180.5, 1.0, 1.0},
         "You must enter a valid longtitude for WayPoint 1 between -180 and 180"},
        {{1.0, 1.0, -91.0, 1.0},
         "You must enter a valid latitude for WayPoint 2 between -90 and 90"},
        {{1.0, 1.0, 1.0, 181.0},
         "You must enter a valid longtitude for WayPoint 2 between -180 and 180"},
        {{0.0, 0.0, 1.0, 0.0, "KM"}, 111.18957696},
        {{Variant(), Variant(), 1.0, 0.0}, 69.09},
        {{"40.7128|-74.006", "ignored", 34.0522, -118.2437}, 2445.4417},
        {{"40.7128|abc", 0.0, 1.0, 1.0}, "Error: Type mismatch"},
        {{90.0, -180.0, 90.0, -180.0}, Variant(int16_t{0})},
    };
    for (const Case& k : cases) {
        std::vector<Variant> args = k.args;
        Variant r = Call(c, "QIPDistance2WP", args);
        if (k.expected.IsDouble())
            EXPECT_NEAR(r.Dbl(), k.expected.Dbl(), 5e-5) << runtime::CStr(k.args[0]);
        else
            EXPECT_EQ(r, k.expected) << runtime::CStr(r);
    }
}

TEST_F(Searches, RadiusFormsAndLimits) {
    auto c = Connected();
    EXPECT_EQ(Call(*c, "QIPRadius", {"02138", 150.0, "", int16_t{1}, int16_t{1}}),
              Variant("|02138,0|01103,77.6365|00501,146.8522|"));
    // The rounded distance equal to the radius is inside.
    EXPECT_EQ(Call(*c, "QIPRadius", {"02138", 77.6365, "", int16_t{1}, int16_t{1}}),
              Variant("|02138,0|01103,77.6365|"));
    EXPECT_EQ(Call(*c, "QIPRadius", {"02138", 77.6364, "", int16_t{1}, int16_t{1}}),
              Variant("|02138,0|"));
    Variant a = Call(*c, "QIPRadius", {"10001", 60.0, "", Variant::Missing(), int16_t{1}});
    ASSERT_TRUE(a.IsArray());
    const Array& arr = a.Arr();
    ASSERT_EQ(arr.UBound(1), 1);
    ASSERT_EQ(arr.UBound(2), 1);
    EXPECT_EQ(arr(0, 0), Variant("10001"));
    EXPECT_EQ(arr(0, 1), Variant(0.0));
    EXPECT_EQ(arr(1, 0), Variant("00501"));
    EXPECT_EQ(arr(1, 1), Variant(49.9975));

    const std::string subscript = "Error: " + runtime::ErrorDescription(runtime::errSubscript);
    EXPECT_EQ(Call(*c, "QIPRadius", {"02138", -1.0}), Variant(subscript));
    EXPECT_EQ(Call(*c, "QIPRadius", {"", 5.0}),
              Variant("ZipCode and Mileage Fields Can Not Be Blank"));
    EXPECT_EQ(Call(*c, "QIPRadius", {"99999", 5.0}), Variant("ZipCode Not Found"));
}

TEST_F(Searches, CommaLocaleGivesTheSameDistances) {
    auto c = Connected();
    const Variant text(int16_t{1}), us(int16_t{1});
    // The kept table is filled under "." and scanned again under ",".
    EXPECT_EQ(Call(*c, "QIPRadius", {"02138", 150.0, "", text, us}),
              Variant("|02138,0|01103,77.6365|00501,146.8522|"));
    runtime::SetLocale(runtime::DeDe());
    EXPECT_EQ(Call(*c, "QIPRadius", {"02138", 150.0, "", text, us}),
              Variant("|02138,0|01103,77,6365|00501,146,8522|"));
    EXPECT_EQ(Call(*c, "QIPDistance", {"10001", "90210"}), Variant(2453.2033));
    EXPECT_EQ(Call(*c, "QIPClosestZip", {"10001", int16_t{1}, "90210", "02138"}),
              Variant(186.6001));
    auto fresh = Connected();
    EXPECT_EQ(Call(*fresh, "QIPRadius", {"02138", 150.0, "", text, us}),
              Variant("|02138,0|01103,77,6365|00501,146,8522|"));
}

TEST_F(Searches, RadiusDatabaseChoiceAndCache) {
    auto c = Connected();
    const Variant text(int16_t{1});
    EXPECT_EQ(Call(*c, "QIPRadius", {"K1A0B1", 110.0, "", text, int16_t{2}}),
              Variant("|K1A 0B1,0|H2Y 1C6,103.8894|"));
    EXPECT_EQ(Call(*c, "QIPRadius", {"K1A0B1", 110.0, "", text, int16_t{1}}),
              Variant("ZipCode Not Found"));
    Variant bad = Call(*c, "QIPRadius", {"10001", 110.0, "", text, int16_t{3}});
    EXPECT_TRUE(bad.IsString() && bad.Str().rfind("Error: ", 0) == 0) << runtime::CStr(bad);
    // US and Canada together, then the US alone: each change of choice fills the table again.
    EXPECT_EQ(Call(*c, "QIPRadius", {"10001", 300.0, "", text, int16_t{0}}),
              Variant("|10001,0|00501,49.9975|01103,118.647|02138,186.6001|"));
    EXPECT_EQ(c->ZipCache.size(), 20u);
    EXPECT_EQ(Call(*c, "QIPRadius", {"K1A0B1", 300.0, "", text, int16_t{0}}),
              Variant("|K1A 0B1,0|H2Y 1C6,103.8894|M5V 3L9,219.3541|01103,276.7682|"));
    Call(*c, "QIPRadius", {"10001", 1.0, "", text, int16_t{1}});
    EXPECT_EQ(c->ZipCache.size(), 14u);
    EXPECT_EQ(c->ZipCacheDbType, 1);

    // Canadian data off: every choice searches the US table.
    auto us = Connected("no-canada");
    EXPECT_EQ(Call(*us, "QIPRadius", {"10001", 1.0, "", text, int16_t{2}}), Variant("|10001,0|"));
    // Turned on while the table is kept: the table is filled again with the Canadian rows.
    qiptest::InstallFixtureDatabases("full");
    Later();
    EXPECT_EQ(Call(*us, "QIPRadius", {"K1A0B1", 110.0, "", text, int16_t{2}}),
              Variant("|K1A 0B1,0|H2Y 1C6,103.8894|"));
}

// The kept table as the ordered query gives it: codes in the columns' order (without regard to
// case), rows of one code in table order, each position of a code once.
std::vector<std::string> KeptRows(const qip::Connect& c) {
    std::vector<std::string> out;
    for (const auto& z : c.ZipCache) out.push_back(z.code + "," + z.latitude + "," + z.longitude);
    return out;
}
std::vector<std::string> QueryRows(qip::Connect& c) {
    std::vector<std::string> out;
    auto rs = ado::OpenQuery(c.DbConnection,
                             "SELECT Distinct ZipCode, Latitude, Longitude FROM QIPZipCodeData "
                             "Order by ZipCode Asc");
    auto text = [&](int i) {
        return qip::ScrambleText(runtime::CStr(rs->Fields(Variant(i))->Value()));
    };
    for (; !rs->EndOfFile(); rs->MoveNext()) out.push_back(text(0) + "," + text(1) + "," + text(2));
    rs->Close();
    return out;
}

TEST_F(Searches, RadiusTableIsTheOrderedQuerysRows) {
    // Codes out of order, one spelt in two cases, one at two positions in turn and again; then
    // the same with a long code among them.
    for (bool longCode : {false, true}) {
        auto dbs = qiptest::FixtureDatabases("no-canada");
        qip::db::Table* zips = ZipTable(dbs);
        ASSERT_TRUE(zips);
        const int code = zips->Column("ZipCode"), lat = zips->Column("Latitude");
        auto row = zips->rows.front();
        for (const char* c : {"ab1", "00001", "AB1", "ab1", "zz9", "Ab1"}) {
            row[code] = c;
            zips->rows.insert(zips->rows.begin(), row);
            row[lat] = *row[lat] + "1";
        }
        row[code] = "ab1";
        row[lat] = "40.7484";
        zips->rows.push_back(row);
        if (longCode) {
            row[code] = "AB1 LONGER";
            zips->rows.insert(zips->rows.begin() + 2, row);
        }
        qiptest::InstallDatabases(dbs);
        qip::Connect c;
        Call(c, "QIPRadius", {"10001", 1.0});
        ASSERT_FALSE(c.ZipCache.empty());
        EXPECT_EQ(KeptRows(c), QueryRows(c)) << longCode;
    }
}

// The radius list by the routine's own steps on every kept row: the distance from the centre's
// texts, rounded, the records sorted by the general sort; as code and distance pairs.
std::vector<std::pair<std::string, double>> FullComputation(
    const std::vector<std::pair<std::string, double>>& every, double radius) {
    std::vector<std::pair<std::string, double>> found;
    for (const auto& z : every)
        if (z.second <= radius) found.push_back(z);
    const int n = static_cast<int>(found.size());
    if (n == 0) return found;
    Array list(0, 1, 0, n - 1);
    for (int k = 0; k < n; ++k) {
        list(0, k) = Variant(found[static_cast<size_t>(k)].first);
        list(1, k) = Variant(found[static_cast<size_t>(k)].second);
    }
    qip::QuickSortArray(list, 0, n - 1, 1, true);
    for (int k = 0; k < n; ++k)
        found[static_cast<size_t>(k)] = {list(0, k).Str(), list(1, k).Dbl()};
    return found;
}

TEST_F(Searches, RadiusTableIsTheOrderedQuerysRowsOnTheSample) {
    QIP_IN_RELEASE_RUN_ONLY();
    if (const std::string why = qiptest::WriteSampleDatabase(); !why.empty())
        GTEST_SKIP() << "no sample package: " << why;
    qip::Connect c;
    Call(c, "QIPRadius", {"10001", 1.0});
    ASSERT_GT(c.ZipCache.size(), 1000u);
    EXPECT_EQ(KeptRows(c), QueryRows(c));

    // Searches of the kept table (which pass over rows by latitude and by the cosine of the arc)
    // give the full computation's list: centres in the middle of the table, farthest north, south,
    // east and west (the date line is near), radii from the centre alone to most of the continent.
    const std::vector<qip::ZipLocation> kept = c.ZipCache;
    auto most = [&](auto better) { return *std::max_element(kept.begin(), kept.end(), better); };
    const std::vector<qip::ZipLocation> centres = {
        kept[kept.size() / 2],
        most([](const auto& a, const auto& b) { return a.lat < b.lat; }),
        most([](const auto& a, const auto& b) { return a.lat > b.lat; }),
        most([](const auto& a, const auto& b) { return a.lon < b.lon; }),
        most([](const auto& a, const auto& b) { return a.lon > b.lon; }),
    };
    for (size_t k = 0; k < centres.size(); ++k) {
        const qip::ZipLocation& centre = centres[k];
        const char* unit = k % 2 ? "NM" : "";
        std::vector<std::pair<std::string, double>> every;
        for (const auto& z : kept) {
            Variant a(centre.latitude), b(centre.longitude), d(z.latitude), e(z.longitude);
            Variant g = qip::GreatCircleDistance(a, b, d, e, Variant(unit));
            every.emplace_back(z.code, g.IsDouble() ? qip::RoundDistance(g.Dbl()) : 0.0);
        }
        for (double radius : {0.0, 60.0, 700.0, 2500.0}) {
            std::vector<std::pair<std::string, double>> got;
            Variant r = Call(c, "QIPRadius", {centre.code, radius, unit});
            ASSERT_TRUE(r.IsArray()) << runtime::CStr(r);
            for (int n = 0; n <= r.Arr().UBound(1); ++n)
                got.emplace_back(r.Arr()(n, 0).Str(), r.Arr()(n, 1).Dbl());
            ASSERT_EQ(got, FullComputation(every, radius))
                << centre.code << " " << radius << " " << unit;
        }
    }
}

TEST_F(Searches, RadiusCentreOfALaterCallIsTheQuerys) {
    // Codes kept at two positions, the one of the first row near a place of its own, then one far
    // away: one code twice, and pairs of codes the engine finds equal, their case folded beyond
    // ASCII, of more than 7 bytes and of fewer (the second of "KAB 1C2" is ASCII, the first
    // starts with the Kelvin sign).
    struct Twins {
        const char *first, *second, *near, *far, *found;
    };
    const Twins twins[] = {
        {"77777", "77777", "40.7485", "34.0901", "|77777,0|10001,0.0069|"},
        {"\u00e9co 1a2", "\u00c9CO 1A2", "30.5", "-30.5", "|\u00e9co 1a2,0|"},
        {"\u00e9c1 a", "\u00c9C1 A", "35.5", "-35.5", "|\u00e9c1 a,0|"},
        {"\u212aAB 1C2", "KAB 1C2", "20.5", "-20.5", "|\u212aAB 1C2,0|"},
    };
    auto dbs = qiptest::FixtureDatabases("full");
    qip::db::Table* zips = ZipTable(dbs);
    ASSERT_TRUE(zips);
    for (const Twins& t : twins) {
        AddAtLatitude(*zips, t.first, t.near);
        AddAtLatitude(*zips, t.second, t.far);
    }
    qiptest::InstallDatabases(dbs);
    auto c = runtime::Make<qip::Connect>();
    c->OnConnection(Variant(), Variant(int32_t{1}), Variant(), Variant());
    const Variant text(int16_t{1});
    // Each spelling, filling the kept table at the first call, then searching it.
    for (const Twins& t : twins)
        for (const char* code : {t.second, t.first, t.second})
            EXPECT_EQ(Call(*c, "QIPRadius", {code, 0.5, "", text, int16_t{1}}), Variant(t.found))
                << code;
    // A code written in lower case finds the same centre.
    for (int call = 0; call < 2; ++call)
        EXPECT_EQ(Call(*c, "QIPRadius", {"k1a0b1", 110.0, "", text, int16_t{2}}),
                  Variant("|K1A 0B1,0|H2Y 1C6,103.8894|"))
            << call;
}

// The Canadian file removed, then replaced, while the table it filled is kept: a Canadian
// centre is the file's as it is now, as QIPDistance reads it.
TEST_F(Searches, RadiusCentreFollowsTheCanadianFileAsItIsNow) {
    auto c = Connected();
    const Variant text(int16_t{1});
    for (const Variant& choice : {Variant(int16_t{0}), Variant(int16_t{2})}) {
        qiptest::InstallFixtureDatabases("full");
        Later();
        for (int call = 0; call < 2; ++call)
            EXPECT_EQ(Call(*c, "QIPRadius", {"K1A0B1", 110.0, "", text, choice}),
                      Variant("|K1A 0B1,0|H2Y 1C6,103.8894|"));
        const std::filesystem::path canada = qiptest::FixtureFolder() / "QIPZipDataCanada.mdb";
        ASSERT_TRUE(std::filesystem::remove(canada));
        Later();
        const Variant distance = Call(*c, "QIPDistance", {"K1A0B1", "10001"});
        ASSERT_TRUE(distance.IsString() && distance.Str().rfind("Error: ", 0) == 0)
            << runtime::CStr(distance);
        EXPECT_EQ(Call(*c, "QIPRadius", {"K1A0B1", 110.0, "", text, choice}), distance);
        // Put back with Ottawa where Montreal is: the kept rows stay, the centre moves.
        auto dbs = qiptest::FixtureDatabases("full");
        for (qip::db::Database& d : dbs)
            if (qip::db::Table* t = d.Find("QIPCanadaData"))
                for (auto& row : t->rows)
                    if (row[t->Column("ZipCode")] == "K1A 0B1") {
                        row[t->Column("Latitude")] = "45.5048";
                        row[t->Column("Longitude")] = "-73.5565";
                    }
        qiptest::InstallDatabases(dbs);
        Later();
        EXPECT_EQ(Call(*c, "QIPRadius", {"K1A0B1", 110.0, "", text, choice}),
                  Variant("|H2Y 1C6,0|K1A 0B1,103.8894|"));
    }
}

TEST_F(Searches, RadiusRowsAtTheCentresNumbersTakeTheirOwnDistance) {
    // Three codes at one place, the middle one's latitude written with a trailing zero: the same
    // number, so the rows lie side by side in the search's latitude order, but only the texts
    // equal to the centre's give 0; the other takes the formula (a hair above 0 at 40.6).
    auto dbs = qiptest::FixtureDatabases("no-canada");
    qip::db::Table* zips = ZipTable(dbs);
    ASSERT_TRUE(zips);
    for (const auto& [code, lat] :
         {std::pair{"77701", "40.6"}, {"77702", "40.60"}, {"77703", "40.6"}})
        AddAtLatitude(*zips, code, lat);
    qiptest::InstallDatabases(dbs);
    qip::Connect c;
    const Variant text(int16_t{1});
    // Filling the kept table (every row computed), then searching it.
    for (int call = 0; call < 2; ++call)
        EXPECT_EQ(Call(c, "QIPRadius", {"77701", 0.5, "", text, int16_t{1}}),
                  Variant("|77703,0|77701,0|77702,0.0001|"))
            << call;
}

TEST_F(Searches, RadiusSearchOfTheKeptTableRoundsAsTheFormula) {
    // Due north of 10001: a row a hair past 10.474 miles (shown as 10.474, so in at that radius),
    // and one at 30.00375000005 by the formula, which rounds up where the arc from the chord
    // between the unit vectors (a hair below the tie) would round down.
    auto dbs = qiptest::FixtureDatabases("no-canada");
    qip::db::Table* zips = ZipTable(dbs);
    ASSERT_TRUE(zips);
    for (const auto& [code, lat] :
         {std::pair{"77801", "40.9"}, std::pair{"77802", "41.182670516717195"}})
        AddAtLatitude(*zips, code, lat);
    qiptest::InstallDatabases(dbs);
    const std::pair<double, const char*> cases[] = {
        {10.474, "|10001,0|77801,10.474|"},
        {10.4739, "|10001,0|"},
        {30.0038, "|10001,0|77801,10.474|77802,30.0038|"},
        {30.0037, "|10001,0|77801,10.474|"},
    };
    for (const auto& [radius, expected] : cases) {
        qip::Connect c;
        // Filling the kept table (every row by the formula), then searching it.
        for (int call = 0; call < 2; ++call)
            EXPECT_EQ(Call(c, "QIPRadius", {"10001", radius, "", int16_t{1}, int16_t{1}}),
                      Variant(expected))
                << radius << " " << call;
    }
}

TEST_F(Searches, RadiusTableFilledAgainToItsSizeIsSearchedAfresh) {
    // The Canadian table given as many locations as the US one, so that a change of choice fills
    // the kept table again to the same size, in the same storage; a later call searches the new
    // rows and gives back their codes.
    auto dbs = qiptest::FixtureDatabases("full");
    qip::db::Table* canada = nullptr;
    for (qip::db::Database& d : dbs)
        if (d.fileName == "QIPZipDataCanada.mdb") canada = d.Find("QIPCanadaData");
    ASSERT_TRUE(canada);
    const Variant text(int16_t{1}), us(int16_t{1}), ca(int16_t{2});
    auto keptRows = [&](const Variant& choice, const char* centre) {
        qiptest::InstallDatabases(dbs);
        qip::Connect c;
        Call(c, "QIPRadius", {centre, 1.0, "", text, choice});
        return c.ZipCache.size();
    };
    const size_t usRows = keptRows(us, "10001"), caRows = keptRows(ca, "K1A0B1");
    ASSERT_LT(caRows, usRows);
    auto row = canada->rows.front();  // K1A 0B1
    for (size_t k = caRows; k < usRows; ++k) {
        row[canada->Column("ZipCode")] = "K1A 0C" + std::to_string(k);
        canada->rows.push_back(row);
    }
    qiptest::InstallDatabases(dbs);
    auto c = runtime::Make<qip::Connect>();
    c->OnConnection(Variant(), Variant(int32_t{1}), Variant(), Variant());
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(Call(*c, "QIPRadius", {"10001", 1.0, "", text, us}), Variant("|10001,0|"));
    const Variant ottawa = Call(*c, "QIPRadius", {"K1A0B1", 1.0, "", text, ca});
    ASSERT_EQ(c->ZipCache.size(), usRows);
    ASSERT_TRUE(ottawa.IsString());
    EXPECT_NE(ottawa.Str().find("|K1A 0C" + std::to_string(usRows - 1) + ",0|"), std::string::npos);
    EXPECT_EQ(Call(*c, "QIPRadius", {"K1A0B1", 1.0, "", text, ca}), ottawa);
}

TEST_F(Searches, RadiusFillThatFailsIsNotKept) {
    auto dbs = qiptest::FixtureDatabases("no-canada");
    qip::db::Table* zips = ZipTable(dbs);
    ASSERT_TRUE(zips);
    auto row = zips->rows.back();
    row[zips->Column("ZipCode")] = "99990";
    row[zips->Column("Latitude")] = "north";
    zips->rows.push_back(row);
    qiptest::InstallDatabases(dbs);
    qip::Connect c;
    Variant r = Call(c, "QIPRadius", {"10001", 10.0, "", int16_t{1}});
    EXPECT_EQ(r, Variant("Error: Type mismatch"));
    EXPECT_TRUE(c.ZipCache.empty());
}

TEST_F(Searches, RadiusTextUpToTheCellLimit) {
    // Codes at the centre's own position: each adds "|" + code + ",0". With 4089 five-character
    // codes (10001 among them) and 6 six-character ones the text is exactly 32767 characters.
    auto withCodes = [](int five, int six) {
        auto dbs = qiptest::FixtureDatabases("no-canada");
        qip::db::Table* zips = ZipTable(dbs);
        auto row = zips->rows.front();  // 10001
        char code[16];
        for (int i = 0; i < five; ++i) {
            snprintf(code, sizeof code, "7%04d", i);
            row[zips->Column("ZipCode")] = code;
            zips->rows.push_back(row);
        }
        for (int i = 0; i < six; ++i) {
            snprintf(code, sizeof code, "A%05d", i);
            row[zips->Column("ZipCode")] = code;
            zips->rows.push_back(row);
        }
        qiptest::InstallDatabases(dbs);
    };
    withCodes(4088, 6);
    qip::Connect c;
    Variant text = Call(c, "QIPRadius", {"10001", 0.5, "", int16_t{1}});
    ASSERT_TRUE(text.IsString());
    EXPECT_EQ(text.Str().size(), 32767u);
    EXPECT_NE(text.Str().find("|10001,0|"), std::string::npos);
    Variant rows = Call(c, "QIPRadius", {"10001", 0.5});
    ASSERT_TRUE(rows.IsArray());
    EXPECT_EQ(rows.Arr().UBound(1), 4094);

    withCodes(4089, 6);
    qip::Connect d;
    EXPECT_EQ(Call(d, "QIPRadius", {"10001", 0.5, "", int16_t{1}}),
              Variant("Too many Zip Codes returned to display in a cell, try a smaller radius."));
}

TEST_F(Searches, RadiusArrayStopsAtRow65000) {
    auto c = Connected("no-canada");
    Call(*c, "QIPRadius", {"10001", 1.0});  // fills the kept table
    // 70000 more kept codes at the centre's position, nearer than everything else.
    const qip::ZipLocation centre = [&] {
        for (const auto& z : c->ZipCache)
            if (z.code == "10001") return z;
        return qip::ZipLocation{};
    }();
    for (int i = 0; i < 70000; ++i) {
        qip::ZipLocation z = centre;
        z.code = "B" + std::to_string(100000 + i);
        c->ZipCache.push_back(z);
    }
    Variant near = Call(*c, "QIPRadius", {"10001", 0.5});
    ASSERT_TRUE(near.IsArray());
    EXPECT_EQ(near.Arr().UBound(1), 65000);
    EXPECT_EQ(near.Arr()(65000, 1), Variant(0.0));
    EXPECT_EQ(Call(*c, "QIPRadius", {"10001", 0.5, "", int16_t{1}}),
              Variant("Too many Zip Codes returned to display in a cell, try a smaller radius."));
}

TEST_F(Searches, MessageFilterIsAwayDuringTheCallAndBackAfterEveryPath) {
    const std::vector<std::pair<const char*, std::vector<Variant>>> calls = {
        {"QIPRadius", {"10001", 5.0}},  {"QIPRadius", {"99999", 5.0}},
        {"QIPRadius", {"10001", -5.0}}, {"QIPRadius", {"10001", 5.0, "", int16_t{0}, int16_t{7}}},
        {"QIPZipList", {"OH"}},         {"QIPZipList", {"ZZ"}},
    };
    const runtime::Ref<runtime::Object> host = runtime::Make<Filter>();
    sys::CoRegisterMessageFilter(host);
    // With Canadian data the filter is taken away and put back; without, never touched.
    for (const std::string variant : {"full", "no-canada"}) {
        auto c = Connected(variant);
        for (const auto& [member, args] : calls) {
            size_t before = sys::MessageFilterChanges().size();
            Call(*c, member, args);
            std::vector<runtime::Ref<runtime::Object>> changes = sys::MessageFilterChanges();
            changes.erase(changes.begin(), changes.begin() + static_cast<long>(before));
            std::vector<runtime::Ref<runtime::Object>> want;
            if (variant == "full") want = {nullptr, host};
            EXPECT_EQ(changes, want) << variant << " " << member;
            EXPECT_EQ(sys::CurrentMessageFilter(), host) << member;
            EXPECT_FALSE(c->SavedMessageFilter);
        }
    }
}

TEST_F(Searches, FindZip) {
    auto c = Connected();
    struct Case {
        std::vector<Variant> args;
        Variant expected;
    };
    const Case cases[] = {
        {{"SPRINGFIELD", "IL"}, "62701"},
        {{" Springfield ", "ma"}, "01103"},
        {{"NEW YORK", "NEW YORK"}, "10001"},
        {{"MANHATTAN", "NY"}, "10001"},
        {{"O'Fallon", "MO"}, "63366"},
        {{"SPRINGFIELD", "NB"}, "E1C 4M3"},
        {{" Dublin ", "XX"}, "Zip Code for  Dublin ,XX Not Found"},
        {{"   ", "OH"}, "Zip Code for    ,OH Not Found"},
        {{"", "OH"}, "City and State Fields Can Not Be Blank"},
        {{"DUBLIN", ""}, "City and State Fields Can Not Be Blank"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(Call(*c, "QIPFindZip", k.args), k.expected) << runtime::CStr(k.args[0]);
}

TEST_F(Searches, FindZipStopsBeforeTheCellLimit) {
    // 6000 codes of 5 characters: the text stops at 5461 codes (32765 characters).
    auto dbs = qiptest::FixtureDatabases("no-canada");
    qip::db::Table* zips = ZipTable(dbs);
    ASSERT_TRUE(zips);
    auto row = zips->rows.front();
    for (int i = 0; i < 6000; ++i) {
        char code[16];
        snprintf(code, sizeof code, "7%04d", i);
        row[zips->Column("ZipCode")] = code;
        row[zips->Column("City")] = "BIGTOWN";
        row[zips->Column("CityAliasName")] = "BIGTOWN";
        zips->rows.push_back(row);
    }
    qiptest::InstallDatabases(dbs);
    qip::Connect c;
    Variant r = Call(c, "QIPFindZip", {"BIGTOWN", "NY"});
    ASSERT_TRUE(r.IsString());
    EXPECT_EQ(r.Str().size(), 5461u * 6 - 1);
    EXPECT_EQ(Call(c, "QIPZipList", {"NY", "", "BIGTOWN", int16_t{1}, int16_t{1}}),
              Variant("Too many Zip Codes returned to display in a cell, try a smaller List."));
    Variant list = Call(c, "QIPZipList", {"NY", "", "BIGTOWN", int16_t{0}, int16_t{1}});
    ASSERT_TRUE(list.IsArray());
    EXPECT_EQ(list.Arr().UBound(1), 5999);
    EXPECT_EQ(list.Arr()(0, 0), Variant("70000"));
    EXPECT_EQ(list.Arr()(5999, 0), Variant("75999"));
}

TEST_F(Searches, ZipListForms) {
    auto c = Connected();
    struct Case {
        std::vector<Variant> args;  // State, County, City, OutputType, ReturnZip
        Variant expected;
    };
    const Case cases[] = {
        {{"OH", "", "", int16_t{1}, int16_t{1}}, "|43017|45459|"},
        {{"OH", "FRANKLIN", "", int16_t{1}, int16_t{0}}, "|43017,DUBLIN,OH,FRANKLIN|"},
        {{"", "", "SPRINGFIELD", int16_t{1}, int16_t{1}}, "|01103|62701|65801|E1C 4M3|"},
        {{"MASSACHUSETTS", "", "", int16_t{1}, int16_t{1}}, "|01103|02138|"},
        {{"", "", ""}, "City, State and County Fields Can Not All Be Blank"},
        {{"ZZ"}, "Zip Code for State=ZZ Not Found"},
        {{"ZZ", "Franklin"}, "Zip Code for State=ZZ, County=Franklin, Not Found"},
        {{"ZZ", "Franklin", "Dublin"},
         "Zip Code for State=ZZ, County=Franklin,, City=Dublin, Not Found"},
        {{"", "Nowhere", "Dublin"}, "Zip Code for County=Nowhere, City=Dublin, Not Found"},
        {{"", "", "Nowhere"}, "Zip Code for City=Nowhere Not Found"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(Call(*c, "QIPZipList", k.args), k.expected) << runtime::CStr(k.args[0]);

    Variant two = Call(*c, "QIPZipList", {"MA"});
    ASSERT_TRUE(two.IsArray());
    Array expected(0, 1, 0, 3);
    const char* rows[2][4] = {{"01103", "SPRINGFIELD", "MA", "HAMPDEN"},
                              {"02138", "CAMBRIDGE", "MA", "MIDDLESEX"}};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 4; ++j) expected(i, j) = Variant(rows[i][j]);
    EXPECT_EQ(two.Arr(), expected);

    // One record: a second row of "   #N/A" fills the two-row block.
    Variant one = Call(*c, "QIPZipList", {"OH", "FRANKLIN", "", int16_t{2}, int16_t{1}});
    ASSERT_TRUE(one.IsArray());
    Array single(0, 1, 0, 0);
    single(0, 0) = Variant("43017");
    single(1, 0) = Variant("   #N/A");
    EXPECT_EQ(one.Arr(), single);
}

}  // namespace
