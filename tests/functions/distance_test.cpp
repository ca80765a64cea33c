#include "functions/distance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "functions/common.h"
#include "runtime/convert.h"

namespace {

using runtime::Variant;

class Distance : public ::testing::Test {
  protected:
    void TearDown() override { runtime::SetLocale(runtime::EnUs()); }
    static Variant Dist(Variant lat1, Variant lon1, Variant lat2, Variant lon2, const char* unit) {
        return qip::GreatCircleDistance(lat1, lon1, lat2, lon2, Variant(unit));
    }
};

TEST_F(Distance, KnownDistancesInEveryUnit) {
    struct Case {
        double lat1, lon1, lat2, lon2;
        const char* unit;
        double expected;  // to 4 places
    };
    const Case cases[] = {
        {0, 0, 1, 0, "", 69.09},
        {0, 0, 1, 0, "KM", 111.1896},
        {0, 0, 1, 0, "NM", 59.9978},
        {40.7128, -74.006, 34.0522, -118.2437, "M", 2445.4417},
        {40.7128, -74.006, 34.0522, -118.2437, "km", 3935.5569},
        {40.7128, -74.006, 34.0522, -118.2437, "nm", 2123.6216},
        {40.7128, -74.006, 34.0522, -118.2437, "miles", 2445.4417},
        // Antipodes on the equator: the arc cosine's argument is exactly -1.
        {0, 0, 0, 180, "", 12436.2},
        {0, 0, 0, 180, "KM", 20014.1239},
        {0, 0, 0, 180, "NM", 10799.5961},
    };
    for (const Case& c : cases) {
        Variant d = Dist(c.lat1, c.lon1, c.lat2, c.lon2, c.unit);
        ASSERT_TRUE(d.IsDouble());
        EXPECT_DOUBLE_EQ(qip::RoundDistance(d.Dbl()), c.expected) << c.lat2 << " " << c.unit;
    }
}

TEST_F(Distance, EqualPositionsAreZeroByTheRunTimesEquality) {
    // Equal texts: 0 without the formula.
    EXPECT_EQ(Dist("40.7128", "-74.006", "40.7128", "-74.006", ""), Variant(int16_t{0}));
    EXPECT_EQ(Dist(1.5, 2.0, 1.5, 2.0, "KM"), Variant(int16_t{0}));
    // The same value written differently is not equal: the formula runs, and the clamped arc
    // cosine gives (about) 0 instead of an invalid-argument error.
    Variant d = Dist("40.7128", "-74.006", "40.71280", "-74.0060", "");
    ASSERT_TRUE(d.IsDouble());
    EXPECT_LT(d.Dbl(), 1e-3);
    // Text against number is never equal; an empty value reads as 0 in arithmetic.
    EXPECT_TRUE(Dist("0", 0.0, 0.0, 0.0, "").IsDouble());
    EXPECT_DOUBLE_EQ(runtime::Round(Dist(Variant(), Variant(), 1.0, 0.0, "").Dbl(), 4), 69.09);
}

TEST_F(Distance, NonNumericTextRaises) {
    EXPECT_THROW(Dist("abc", 0.0, 1.0, 0.0, ""), runtime::Error);
}

TEST_F(Distance, CommaLocaleReadsStoredPointTextsAndRewritesThem) {
    runtime::SetLocale(runtime::DeDe());
    Variant lat1("40.7128"), lon1("-74.006"), lat2("34.0522"), lon2("-118.2437");
    Variant d = qip::GreatCircleDistance(lat1, lon1, lat2, lon2, Variant("KM"));
    EXPECT_DOUBLE_EQ(qip::RoundDistance(d.Dbl()), 3935.5569);
    EXPECT_EQ(lat1, Variant("40,7128"));
    EXPECT_EQ(lon2, Variant("-118,2437"));
    // An empty cell still reads as 0, as it does under ".".
    EXPECT_DOUBLE_EQ(qip::RoundDistance(Dist(Variant(), Variant(), 1.0, 0.0, "").Dbl()), 69.09);
}

TEST(ArcCosine, EndsAndClamp) {
    EXPECT_TRUE(qip::ArcCosine(1.0).IsEmpty());
    EXPECT_DOUBLE_EQ(qip::ArcCosine(-1.0).Dbl(), qip::kPi);
    EXPECT_TRUE(qip::ArcCosine(1.0000000000000002).IsEmpty());
    EXPECT_DOUBLE_EQ(qip::ArcCosine(-1.5).Dbl(), qip::kPi);
    EXPECT_NEAR(qip::ArcCosine(0.0).Dbl(), qip::kPi / 2, 1e-15);
}

}  // namespace

namespace {

TEST(RoundDistance, FourPlacesTiesToEven) {
    EXPECT_DOUBLE_EQ(qip::RoundDistance(20014.1238528), 20014.1239);
    EXPECT_DOUBLE_EQ(qip::RoundDistance(1.23445), 1.2344);
    EXPECT_DOUBLE_EQ(qip::RoundDistance(1.23455), 1.2346);
    EXPECT_DOUBLE_EQ(qip::RoundDistance(-1.23456), -1.2346);
    EXPECT_EQ(qip::RoundDistance(0.0), 0.0);
}

// The radius scan's inline rounding against the run time's, on near-ties, exact ties, values
// past the integer range and random ones.
TEST(RoundDistance, InlineRoundingIsTheRunTimes) {
    std::mt19937_64 random(29);
    std::uniform_real_distribution<double> miles(-13000, 250000);
    std::vector<double> values = {0.0,    -0.0, 1.23445, 1.23455, 0.00005, -0.00005,
                                  2.5e-5, 1e14, 4.6e14,  1e300,   -1e300,  7.0 / 3};
    for (int k = 0; k < 200000; ++k) {
        const double tenths =
            static_cast<double>(random() % (k % 2 ? 200000000 : 3000000000)) / 10.0;
        values.push_back(tenths / 10000.0 + 0.00005);  // on or next to a tie
        values.push_back(std::nextafter(tenths / 10000.0 + 0.00005, 0.0));
        values.push_back(miles(random));
    }
    for (double x : values) {
        const double a = qip::RoundToFourPlaces(x), b = qip::RoundDistance(x);
        ASSERT_TRUE(a == b && std::signbit(a) == std::signbit(b)) << x << " " << a << " " << b;
    }
}

// The plain-decimal reading against the locale's conversion: the same number for every text it
// reads, and no reading of the texts the conversion reads differently.
TEST(ReadPlainDecimal, ReadsWhatTheConversionReads) {
    const char* taken[] = {"0",
                           "-0",
                           "40.7128",
                           "-74.006",
                           "-118.2437",
                           "00012.50",
                           "90",
                           "-180.000000",
                           "0.1",
                           "0.3",
                           "9007199254740992",
                           "900719925474.0992",
                           "0.00000000000000001"};
    for (const char* t : taken) {
        double d = 1;
        ASSERT_TRUE(qip::ReadPlainDecimal(t, d)) << t;
        const double want = runtime::CDbl(Variant(t));
        EXPECT_TRUE(d == want && std::signbit(d) == std::signbit(want)) << t;
    }
    // Left to the conversion: signs, blanks, exponents, group and missing digits, too many
    // digits for exact arithmetic.
    for (const char* t :
         {"", "-", "+1", " 1", "1 ", "1e3", "1,5", ".5", "5.", "1.2.3", "--1", "9007199254740993",
          "123456789012345678", "1.00000000000000000000001", "&H10", "north"}) {
        double d = 7;
        EXPECT_FALSE(qip::ReadPlainDecimal(t, d)) << t;
        EXPECT_EQ(d, 7) << t;
    }
    std::mt19937_64 random(7);
    for (int k = 0; k < 200000; ++k) {
        std::string t = (random() % 2 ? "-" : "") + std::to_string(random() % 400);
        const int places = static_cast<int>(random() % 13);
        if (places > 0) t += ".";
        for (int p = 0; p < places; ++p) t += static_cast<char>('0' + random() % 10);
        double d;
        ASSERT_TRUE(qip::ReadPlainDecimal(t, d)) << t;
        ASSERT_EQ(d, runtime::CDbl(Variant(t))) << t;
    }
}

}  // namespace

namespace {

TEST(DistanceText, WritesWhatCStrWrites) {
    for (runtime::Locale locale : {runtime::EnUs(), runtime::DeDe()}) {
        runtime::SetLocale(locale);
        for (double d : {0.0, 0.0001, 0.5, 1.2345, 10.1, 77.6365, 118.647, 2453.2033, 12436.2,
                         99999.9999, 123456789.0001, 2e9, 0.00005, 1.0 / 3}) {
            EXPECT_EQ(qip::DistanceText(d), runtime::CStr(runtime::Variant(d))) << d;
        }
        for (long long r = 0; r < 2000000; r += 7919) {
            double d = qip::RoundDistance(static_cast<double>(r) / 10000.0);
            ASSERT_EQ(qip::DistanceText(d), runtime::CStr(runtime::Variant(d))) << d;
        }
    }
    runtime::SetLocale(runtime::EnUs());
}

}  // namespace
