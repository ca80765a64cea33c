// The run time under extreme values: conversions, dates far out of range, string helpers and
// array bounds at the ends of 32 bits. Each must answer or raise a run-time error, never trip
// the sanitizers.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "runtime/convert.h"
#include "runtime/strings.h"
#include "runtime/variant.h"
#include "tests/support/raised.h"

namespace {

using runtime::Variant;

constexpr double kInf = std::numeric_limits<double>::infinity();
// A quiet NaN, only passed in and never compared against, since it is unequal even to itself.
const double kNaN = std::nan("");

using qiptest::RaisedNumber;

// RaisedNumber gives the number of the run-time error its callable raises. Here it is compared
// against the runtime's error constants.
TEST(RuntimeExtremes, IntegerConversionsOfNonFiniteAndHugeValuesOverflow) {
    // Not only doubles: a float infinity and a Date far out of range must also overflow in both
    // integer conversions.
    for (const Variant& v :
         {Variant(kNaN), Variant(kInf), Variant(-kInf), Variant(1e300),
          Variant(std::numeric_limits<float>::infinity()), Variant(runtime::Date{1e300})}) {
        EXPECT_EQ(RaisedNumber([&] { runtime::CInt(v); }), runtime::errOverflow);
        EXPECT_EQ(RaisedNumber([&] { runtime::CLng(v); }), runtime::errOverflow);
    }
    // 1e300 is far beyond the single-precision maximum of about 3.4e38.
    EXPECT_EQ(RaisedNumber([] { runtime::CSng(Variant(1e300)); }), runtime::errOverflow);
    // The last values that fit.
    EXPECT_EQ(runtime::CInt(Variant(32767.4)), 32767);
    // 32767.4 rounds to 32767, and -2147483648.0 is exactly INT32_MIN, so both ends convert
    // without overflowing.
    EXPECT_EQ(runtime::CLng(Variant(-2147483648.0)), INT32_MIN);
}

// A serial beyond the date range (years 100 to 9999), or not a number at all, overflows when
// it is read as a date; inside it, the ends still convert.
TEST(RuntimeExtremes, DatesOutsideTheRangeOverflowInsteadOfWrapping) {
    // 2958466 is one day past the last serial (12/31/9999 below), and -657435 is one day before
    // 1/1/100. 9.3e18 is just above the largest 64-bit signed integer, about 9.22e18.
    for (double serial : {1e300, -1e300, kInf, -kInf, kNaN, 2958466.0, -657435.0, 9.3e18}) {
        const runtime::Date d{serial};
        SCOPED_TRACE(serial);
        EXPECT_EQ(RaisedNumber([&] { runtime::CStr(Variant(d)); }), runtime::errOverflow);
        EXPECT_EQ(RaisedNumber([&] { runtime::Year(d); }), runtime::errOverflow);
        EXPECT_EQ(RaisedNumber([&] {
                      int h, m, s;
                      runtime::TimeParts(d, h, m, s);
                  }),
                  runtime::errOverflow);
        // Serial 0 is an ordinary date, so only the far end can overflow the difference.
        EXPECT_EQ(RaisedNumber([&] { runtime::DateDiff("d", runtime::Date{0}, d); }),
                  runtime::errOverflow);
    }
    // These texts parse as numbers, but the serials they name are outside the range; 3000000 is
    // past 2958465.
    for (const char* text : {"1e300", "-1e300", "3000000", "1E+308"})
        EXPECT_EQ(RaisedNumber([&] { runtime::CDate(Variant(text)); }), runtime::errOverflow)
            << text;
    EXPECT_EQ(RaisedNumber([] { runtime::CDate(Variant(1e300)); }), runtime::errOverflow);
    // The fraction .99998 of 86400 seconds is 86398.27, which is 23:59:58, shown as 11:59:58 PM.
    EXPECT_EQ(runtime::CStr(Variant(runtime::Date{2958465.99998})), "12/31/9999 11:59:58 PM");
    EXPECT_EQ(runtime::CStr(Variant(runtime::Date{-657434})), "1/1/100");
    // The year count from 100 to 9999 is 9999 - 100 = 9899.
    EXPECT_EQ(runtime::DateDiff("yyyy", runtime::Date{-657434}, runtime::Date{2958465}), 9899);
}

TEST(RuntimeExtremes, DateSerialFarOutOfRangeOverflows) {
    // In each triple, one part sits at an end of int and the other two are ordinary.
    for (auto [y, m, d] : {std::tuple{INT_MAX, 1, 1},
                           {INT_MIN, 1, 1},
                           {2000, INT_MAX, 1},
                           {2000, INT_MIN, 1},
                           {2000, 1, INT_MAX},
                           {2000, 1, INT_MIN}})
        EXPECT_EQ(RaisedNumber([&] { runtime::DateSerial(y, m, d); }), runtime::errOverflow)
            << y << " " << m << " " << d;
    // Month 14 of 2000 is February 2001. Day 0 is the last day of January and day -1 is January
    // 30.
    EXPECT_EQ(runtime::DateSerial(2000, 14, -1).serial, runtime::DateSerial(2001, 1, 30).serial);
}

// Times with more digits than an int holds must not wrap round to a valid time of day.
TEST(RuntimeExtremes, TimeTextsWithHugeNumbersAreNotDates) {
    // 4294967296 is 2^32, so a 32-bit wrap would read it as 0. In the last text, 4294967308 - 2^32
    // = 12 would wrap to noon.
    for (const char* text : {"4294967296:00", "0:4294967296", "12:00:4294967296",
                             "99999999999999999999:00", "1/1/2000 4294967308:00"}) {
        EXPECT_FALSE(runtime::IsDate(Variant(text))) << text;
        // These texts are not dates at all, so the error is a type mismatch rather than the
        // overflow of out-of-range number texts.
        EXPECT_EQ(RaisedNumber([&] { runtime::CDate(Variant(text)); }), runtime::errTypeMismatch)
            << text;
    }
}

TEST(RuntimeExtremes, StringHelpersAtTheEndsOfTheirArguments) {
    const std::string bad =
        "a\xff\xfe"
        "b\xe2\x82";  // invalid and cut UTF-8
    // The six bytes count as five characters.
    EXPECT_EQ(runtime::Len(bad), 5);
    EXPECT_EQ(runtime::Mid(bad, INT32_MAX), "");
    EXPECT_EQ(runtime::Mid(bad, INT32_MAX, INT32_MAX), "");
    EXPECT_EQ(runtime::Mid("abc", 2, INT32_MAX), "bc");
    EXPECT_EQ(runtime::Left("abc", INT32_MAX), "abc");
    EXPECT_EQ(runtime::Right("abc", INT32_MAX), "abc");
    // With a length that covers everything, Left gives the text as decoded and re-encoded, not the
    // raw bytes.
    EXPECT_EQ(runtime::Left(bad, INT32_MAX), runtime::ToU8(runtime::ToU32(bad)));
    EXPECT_EQ(runtime::InStr(INT32_MAX, "abc", "c"), 0);
    // A NUL inside the string is an ordinary character, so the text is not cut at it.
    EXPECT_EQ(runtime::Mid(std::string("a\0b", 3), 2, 1), std::string(1, '\0'));
    // Negative starts and lengths are invalid calls, and so is AscW on a string with no first
    // character.
    for (auto f : std::initializer_list<std::function<void()>>{
             [] { runtime::Mid("abc", INT32_MIN); }, [] { runtime::Mid("abc", 1, INT32_MIN); },
             [] { runtime::Left("abc", INT32_MIN); }, [] { runtime::Right("abc", -1); },
             [] { runtime::Space(INT32_MIN); }, [] { runtime::InStr(INT32_MIN, "a", "a"); },
             [] { runtime::AscW(""); }})
        EXPECT_EQ(RaisedNumber(f), runtime::errInvalidCall);
}

TEST(RuntimeExtremes, NumberTextsAtTheEdgesOfTheParser) {
    double d = 0;
    // "&H123456789" has nine hex digits, more than 32 bits hold.
    for (const char* text : {"1e999", "-1e999", "1e", "1e+", "&H", "&H123456789", "-&HZ", "..1",
                             "1..", "+", "-", "\xff", "1e99999999999999999999"})
        EXPECT_FALSE(runtime::ParseNumber(text, d)) << text;
    EXPECT_TRUE(runtime::ParseNumber("&HFFFFFFFF", d));
    // All 32 bits set reads as a signed value, giving -1.
    EXPECT_EQ(d, -1);
    // 400 leading zeros do not stop the parse; only the value counts.
    EXPECT_TRUE(runtime::ParseNumber(std::string(400, '0') + "1", d));
    EXPECT_EQ(d, 1);
    EXPECT_EQ(runtime::CStr(Variant(kNaN)), "0");
    EXPECT_EQ(RaisedNumber([] { runtime::Round(1.5, -1); }), runtime::errInvalidCall);
    // A negative digit count is invalid, while a huge one leaves 1.25 unchanged.
    EXPECT_EQ(runtime::Round(1.25, INT32_MAX), 1.25);
}

TEST(RuntimeExtremes, ArraysWithBoundsAtTheEndsOf32Bits) {
    // Bounds whose element count does not fit are refused, without overflowing the arithmetic.
    for (auto [lb, ub] : {std::pair{INT_MIN, 0}, {INT_MIN, INT_MAX}, {0, INT_MAX}, {-1, INT_MAX}})
        EXPECT_NE(RaisedNumber([&] { runtime::Array a(lb, ub); }), 0) << lb << ".." << ub;
    // 70001 * 70001 = 4900140001 elements, more than 2^32.
    EXPECT_NE(RaisedNumber([] { runtime::Array a(0, 70000, 0, 70000); }), 0);
    // An upper bound two below the lower one is refused, while one below gives an empty array, as
    // the array built from INT_MIN + 1 to INT_MIN shows.
    EXPECT_EQ(RaisedNumber([] { runtime::Array a(5, 3); }), runtime::errSubscript);

    // The top of the range itself is usable.
    runtime::Array top(INT_MAX - 1, INT_MAX);
    top(INT_MAX) = Variant(int32_t{7});
    EXPECT_EQ(top(INT_MAX), Variant(int32_t{7}));
    // INT_MIN lies far below the lower bound INT_MAX - 1.
    EXPECT_EQ(RaisedNumber([&] { top(INT_MIN); }), runtime::errSubscript);
    // This 2 by 2 array has one dimension at the top of int and the other at the bottom.
    runtime::Array two(INT_MAX - 1, INT_MAX, INT_MIN, INT_MIN + 1);
    two(INT_MAX, INT_MIN + 1) = Variant(1.5);
    EXPECT_EQ(two(INT_MAX, INT_MIN + 1), Variant(1.5));
    // INT_MIN through INT_MIN + 5 is 6 elements.
    EXPECT_EQ(runtime::Array(INT_MIN, INT_MIN + 5).Size(), 6u);
    runtime::Array empty(INT_MIN + 1, INT_MIN);
    EXPECT_EQ(empty.Size(), 0u);

    runtime::Array grow(INT_MAX - 1, INT_MAX);
    // The new upper bound INT_MIN lies far below the lower bound INT_MAX - 1.
    EXPECT_NE(RaisedNumber([&] { grow.RedimPreserve(INT_MIN); }), 0);
    runtime::Array low(INT_MIN, INT_MIN + 1);
    // INT_MIN to INT_MAX would be 2^32 elements.
    EXPECT_NE(RaisedNumber([&] { low.RedimPreserve(INT_MAX); }), 0);
    // The refused resize leaves the array at its old two elements.
    EXPECT_EQ(low.Size(), 2u);
}

}  // namespace
