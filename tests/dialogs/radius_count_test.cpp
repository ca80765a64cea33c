// The radius count over the fixture databases, and its great-circle distance.
#include "dialogs/radius_count.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/system/system.h"
#include "runtime/convert.h"
#include "tests/fixtures/fixture_db.h"

namespace {

using qip::CountZipsInRadius;
using runtime::Variant;

// 10001 New York and 00501 Holtsville; every other fixture ZIP code lies farther from 10001.
constexpr const char* kLat1 = "40.7484";
// The second point is 00501 in Holtsville; its distance from 10001, in each unit, is the radius
// that the count tests place exactly on its edge.
constexpr const char* kLon1 = "-73.9967";
constexpr const char* kLat2 = "40.8154";
constexpr const char* kLon2 = "-73.0451";

// Returns the 10001 to 00501 distance rounded to four decimals, the same precision the count
// compares at. A radius of Rounded(unit) therefore reaches 00501 exactly, and Rounded(unit) -
// 0.0001 falls short of it. An empty unit gives statute miles.
double Rounded(const std::string& unit) {
    return runtime::Round(qip::GreatCircleDistance(Variant(kLat1), Variant(kLon1), Variant(kLat2),
                                                   Variant(kLon2), unit),
                          4);
}

class RadiusCount : public ::testing::Test {
  public:
    // Each test starts with an empty ZIP cache and a fresh copy of the full fixture databases.
    // Without the clear, one test's cached rows would answer the next test's counts.
    void SetUp() override {
        sys::ResetForTests();
        qip::ClearZipCache();
        qiptest::InstallFixtureDatabases("full");
    }
    // The locale is set back to en-US because one test switches to a decimal-comma locale, and
    // later tests parse coordinates and radii with '.'.
    void TearDown() override {
        qip::ClearZipCache();
        runtime::SetLocale(runtime::EnUs());
    }
    // The fixture with the main table changed.
    void ChangeZipTable(const std::function<void(qip::db::Table&)>& change) {
        // Takes a fresh copy of the full fixture databases rather than the installed one, so each
        // call starts from the unchanged table. The change is applied in every database that holds
        // the table, and the result is installed in place of the fixture.
        auto databases = qiptest::FixtureDatabases("full");
        for (auto& db : databases)
            if (auto* t = db.Find("QIPZipCodeData")) change(*t);
        qiptest::InstallDatabases(databases);
    }
};

// An empty centre gives "N/A", but an unknown code such as 99999 gives 1, not "N/A". Neither call
// fills the cache.
TEST_F(RadiusCount, EmptyOrUnknownCentreLeavesTheCacheEmpty) {
    EXPECT_EQ(CountZipsInRadius("", 10, ""), Variant("N/A"));
    EXPECT_EQ(CountZipsInRadius("99999", 10, ""), Variant(int32_t{1}));
    EXPECT_EQ(qip::ZipCacheRows(), 0u);
}

// With a radius of exactly Rounded("") the count is 2 (10001 and 00501), and 0.0001 less leaves 1.
// "Km" with the miles radius gives 1 because the distance in km is about 1.6 times larger. Units
// compare without case, and "miles" acts like an empty unit.
TEST_F(RadiusCount, CountsRowsWhoseRoundedDistanceIsWithinTheRadius) {
    double miles = Rounded("");
    double km = Rounded("KM");
    double nm = Rounded("NM");
    EXPECT_NEAR(km, miles * 1.609344, 1e-3);
    EXPECT_NEAR(nm, miles * 0.8684, 1e-3);
    struct Case {
        const char* zip;
        double radius;
        const char* unit;
        int32_t count;
    };
    // 2138 and 2138-4307 are 02138, as QIPRadius normalises them (01103 lies 77.6365 miles away,
    // 00501 146.8522): a CSV's 02138 arrives as the number 2138.
    for (Case c :
         {Case{"10001", 0, "", 1}, Case{"10001-1234", 0, "", 1}, Case{"10001", miles, "", 2},
          Case{"10001", miles - 0.0001, "", 1}, Case{"10001", km, "km", 2},
          Case{"10001", km - 0.0001, "KM", 1}, Case{"10001", miles, "Km", 1},
          Case{"10001", nm, "nm", 2}, Case{"10001", miles, "miles", 2}, Case{"00501", miles, "", 2},
          Case{"2138", 150, "", 3}, Case{"2138-4307", 80, "", 2}})
        EXPECT_EQ(CountZipsInRadius(c.zip, c.radius, c.unit), Variant(c.count))
            << c.zip << " " << c.radius << " " << c.unit;
    // The first count fills the cache from the whole table, and the later counts in this test
    // reuse it rather than clearing it.
    EXPECT_GT(qip::ZipCacheRows(), 10u);
}

// A "de-DE" locale uses ',' as its decimal separator, yet stored coordinates such as "40.7484"
// still parse with their decimals. The radius edge therefore falls exactly where it does under
// en-US.
TEST_F(RadiusCount, CoordinatesKeepTheirDecimalsUnderACommaLocale) {
    double miles = Rounded("");
    // The distance is computed before the locale changes, so the radius is the en-US value.
    runtime::SetLocale(runtime::DeDe());
    EXPECT_EQ(CountZipsInRadius("10001", miles, ""), Variant(int32_t{2}));
    EXPECT_EQ(CountZipsInRadius("10001", miles - 0.0001, ""), Variant(int32_t{1}));
}

// The cache holds one row for each stored position, and it is read from the table only once.
TEST_F(RadiusCount, CacheIsFilledOnceAndCountsEveryStoredPosition) {
    double miles = Rounded("");
    // 00501 stored with a second position a little nearer: two rows within the radius.
    ChangeZipTable([](qip::db::Table& t) {
        for (auto row : t.rows)
            if (row[size_t(t.Column("ZipCode"))] == "00501") {
                // A latitude of 40.8 lies between 10001's 40.7484 and 00501's 40.8154 at the same
                // longitude, so the copied row is nearer than the original. It is counted along
                // with 10001 and the original 00501, giving 3.
                row[size_t(t.Column("Latitude"))] = "40.8";
                t.rows.push_back(row);
                break;
            }
    });
    // No count has run since SetUp cleared the cache, so this call is the one that loads the
    // changed table.
    EXPECT_EQ(CountZipsInRadius("10001", miles, ""), Variant(int32_t{3}));
    // Rows removed from the file later are still counted from the cache.
    ChangeZipTable([](qip::db::Table& t) {
        // The table is installed again without both 00501 rows. The cache is not reloaded, so the
        // count stays 3.
        std::erase_if(t.rows,
                      [&](const auto& row) { return row[size_t(t.Column("ZipCode"))] == "00501"; });
    });
    EXPECT_EQ(CountZipsInRadius("10001", miles, ""), Variant(int32_t{3}));
}

// A latitude that does not convert stops the fill. The count is "N/A", and the rows already read
// are dropped rather than kept as a partial cache.
TEST_F(RadiusCount, FailuresGiveNAAndAPartialFillIsDiscarded) {
    ChangeZipTable([](qip::db::Table& t) {
        for (auto& row : t.rows)
            if (row[size_t(t.Column("ZipCode"))] == "60601")
                row[size_t(t.Column("Latitude"))] = "north";
    });
    EXPECT_EQ(CountZipsInRadius("10001", 5, ""), Variant("N/A"));
    EXPECT_EQ(qip::ZipCacheRows(), 0u);

    // With the good fixture back, the cache fills and a zero radius counts only 10001.
    qiptest::InstallFixtureDatabases("full");
    EXPECT_EQ(CountZipsInRadius("10001", 0, ""), Variant(int32_t{1}));
    // The cache was filled by the call above, yet once the fixture folder is removed the count
    // gives "N/A" rather than answering from the cache.
    std::filesystem::remove_all(qiptest::FixtureFolder());
    EXPECT_EQ(CountZipsInRadius("10001", 0, ""), Variant("N/A"));
}

// Equal points give exactly 0 in any unit. ArcCosine gives exact values at 1 and -1, and throws
// runtime::Error as soon as its argument passes 1, even by 1e-7.
TEST(GreatCircleDistance, EqualPointsAndTheArcCosineEnds) {
    EXPECT_EQ(qip::GreatCircleDistance(Variant("40.1"), Variant("-73"), Variant("40.1"),
                                       Variant("-73"), "KM"),
              0);
    EXPECT_EQ(qip::ArcCosine(1), 0);
    EXPECT_EQ(qip::ArcCosine(-1), 3.14159265358979);
    EXPECT_NEAR(qip::ArcCosine(0), 3.14159265358979 / 2, 1e-12);
    EXPECT_THROW(qip::ArcCosine(1.0000001), runtime::Error);
    // One degree of latitude is 60 x 1.1515 statute miles.
    EXPECT_NEAR(
        qip::GreatCircleDistance(Variant(0.0), Variant(0.0), Variant(1.0), Variant(0.0), ""), 69.09,
        1e-9);
}

}  // namespace
