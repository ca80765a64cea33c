/*
 * Checks how the run time turns Variants into text, numbers and dates, and how it compares them,
 * under the en-US and de-DE locales. Each test feeds a table of values through a conversion and
 * compares the result with the expected text or number. Failures are checked as the error number
 * RaisedNumber reports. The hook registered below sets en-US before every test, so a test that
 * switches to DeDe() never needs to switch back.
 */
#include "runtime/convert.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/raised.h"
#include "tests/support/test_home.h"

using namespace runtime;

namespace {

// Runs during static initialization, so the hook is in place before the first test starts.
const bool registered = [] {
    qiptest::OnEachTest([] { SetLocale(EnUs()); });
    return true;
}();

using qiptest::RaisedNumber;

// The whole days come from DateSerial and the time of day is added as a fraction of a day.
// At(2026, 1, 5, 9) is serial 46027 plus 9/24, which CStr writes as 9:00:00 AM.
Date At(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
    return Date{DateSerial(y, m, d).serial + TimeSerial(h, mi, s)};
}

// Both locales read the same cases: a decimal comma is the only change for numbers, and dates
// change order and clock.
TEST(CStr, Cases) {
    struct Case {
        Variant v;
        std::string en, de;
    };
    // Doubles are written with at most 15 significant digits. 1/3 gives fifteen threes, and 2/3
    // rounds its last digit up to 7. 1234567890123456 has 16 digits, so it switches to E notation,
    // rounded to ...46. A Single 0.1f is written as 0.1, not as the digits of its widened double,
    // and -0.0 loses its sign. A Date with no fraction writes only the date, and one with no whole
    // day writes only the time.
    const Case cases[] = {
        {Variant(), "", ""},
        {Variant(true), "True", "True"},
        {Variant(int16_t{-5}), "-5", "-5"},
        {Variant(int32_t{123456}), "123456", "123456"},
        {Variant(0.1 + 0.2), "0.3", "0,3"},
        {Variant(1.0 / 3), "0.333333333333333", "0,333333333333333"},
        {Variant(2.0 / 3), "0.666666666666667", "0,666666666666667"},
        {Variant(123456789012345.0), "123456789012345", "123456789012345"},
        {Variant(1234567890123456.0), "1.23456789012346E+15", "1,23456789012346E+15"},
        {Variant(-2.5), "-2.5", "-2,5"},
        {Variant(-0.0), "0", "0"},
        {Variant(1.5e-7), "1.5E-07", "1,5E-07"},
        {Variant(1234.5), "1234.5", "1234,5"},  // no group separators
        {Variant(0.1f), "0.1", "0,1"},
        {Variant(ErrorValue{2042}), "Error 2042", "Error 2042"},
        {Variant(At(2026, 1, 5, 9, 0, 0)), "1/5/2026 9:00:00 AM", "05.01.2026 09:00:00"},
        {Variant(At(2026, 1, 5)), "1/5/2026", "05.01.2026"},
        {Variant(Date{0.5}), "12:00:00 PM", "12:00:00"},
        {Variant(Date{0}), "12:00:00 AM", "00:00:00"},
        {Variant("text"), "text", "text"},
    };
    // Streams the expected text so a failure names the case.
    for (const Case& c : cases) EXPECT_EQ(CStr(c.v), c.en) << c.en;
    // Stays in effect for the rest of this test only; the hook resets it for the next one.
    SetLocale(DeDe());
    for (const Case& c : cases) EXPECT_EQ(CStr(c.v), c.de) << c.de;
    // Empty converts to "" in the table, but Null cannot be converted and raises.
    EXPECT_EQ(RaisedNumber([] { CStr(Variant::Null()); }), errInvalidNull);
}

// Shows which separator groups digits and which one is decimal under each locale.
TEST(CDbl, TextsUnderTheLocale) {
    struct Case {
        const char* text;
        bool en;
        double enValue;
        bool de;
        double deValue;
    };
    // Under de-DE "." groups digits, so "12.5" reads 125 and "+.5" reads 5. "1,234.5" puts the
    // decimal mark before a group mark there, so it is refused. Text with stray characters, a lone
    // sign or point, or an exponent without digits is never numeric. Surrounding blanks are
    // allowed.
    const Case cases[] = {
        {"12.5", true, 12.5, true, 125},  // "." groups digits under the "," locale
        {"12,5", true, 125, true, 12.5},
        {"1,234.5", true, 1234.5, false, 0},
        {"1.234,5", false, 0, true, 1234.5},
        {" 42 ", true, 42, true, 42},
        {"-7", true, -7, true, -7},
        {"+.5", true, 0.5, true, 5},
        {"1e3", true, 1000, true, 1000},
        {"&HFF", true, 255, true, 255},
        {"", false, 0, false, 0},
        {" ", false, 0, false, 0},
        {"abc", false, 0, false, 0},
        {"12abc", false, 0, false, 0},
        {"-", false, 0, false, 0},
        {".", false, 0, false, 0},
        {"1e", false, 0, false, 0},
    };
    // IsNumeric must agree with CDbl: every text it accepts converts to the listed value, and
    // every text it refuses makes CDbl raise errTypeMismatch.
    for (bool de : {false, true}) {
        SetLocale(de ? DeDe() : EnUs());
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.text) + (de ? " de" : " en"));
            bool numeric = de ? c.de : c.en;
            EXPECT_EQ(IsNumeric(Variant(c.text)), numeric);
            if (numeric)
                EXPECT_EQ(CDbl(Variant(c.text)), de ? c.deValue : c.enValue);
            else
                EXPECT_EQ(RaisedNumber([&] { CDbl(Variant(c.text)); }), errTypeMismatch);
        }
    }
}

// Only Empty, Boolean and number Variants count as numeric here. Null, an error value, a Date and
// Missing do not.
TEST(IsNumeric, ValuesOtherThanTexts) {
    EXPECT_TRUE(IsNumeric(Variant()));  // Empty reads as 0
    EXPECT_EQ(CDbl(Variant()), 0);
    EXPECT_TRUE(IsNumeric(Variant(true)));
    EXPECT_TRUE(IsNumeric(Variant(1.5)));
    EXPECT_FALSE(IsNumeric(Variant::Null()));
    EXPECT_FALSE(IsNumeric(Variant::CVErr(2042)));
    EXPECT_FALSE(IsNumeric(Variant(Date{1})));
    EXPECT_FALSE(IsNumeric(Variant::Missing()));
    EXPECT_EQ(RaisedNumber([] { CDbl(Variant::Null()); }), errInvalidNull);
    // True converts to -1, not 1.
    EXPECT_EQ(CDbl(Variant(true)), -1);
}

// CInt rounds halves to the even integer, then checks the Integer range of -32768 to 32767.
TEST(CInt, TiesToEvenAndOverflow) {
    struct Case {
        Variant v;
        int32_t expected;  // 0 with overflow set means error 6
        bool overflow;
    };
    // 32767.5 rounds up to 32768 and overflows. -32768.5 rounds to the even -32768 and fits.
    // 2.5000001 is not a tie, so it goes to 3. A Long of 40000 is out of range before any
    // rounding.
    const Case cases[] = {
        {Variant(0.5), 0, false},
        {Variant(1.5), 2, false},
        {Variant(2.5), 2, false},
        {Variant(-0.5), 0, false},
        {Variant(-1.5), -2, false},
        {Variant(2.5000001), 3, false},
        {Variant(32767.4), 32767, false},
        {Variant(32767.5), 0, true},
        {Variant(-32768.5), -32768, false},
        {Variant(-32769.0), 0, true},
        {Variant("2.5"), 2, false},
        {Variant(true), -1, false},
        {Variant(), 0, false},
        {Variant(int32_t{40000}), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CStr(c.v));
        if (c.overflow)
            EXPECT_EQ(RaisedNumber([&] { CInt(c.v); }), errOverflow);
        else
            EXPECT_EQ(CInt(c.v), c.expected);
    }
    // Text that is not numeric fails as a type mismatch, not as overflow.
    EXPECT_EQ(RaisedNumber([] { CInt(Variant("x")); }), errTypeMismatch);
    // CLng follows the same tie rule at the 32-bit bounds. 2147483647.5 rounds to the even
    // 2147483648 and overflows, and NaN is refused as overflow too.
    EXPECT_EQ(CLng(Variant(2147483646.5)), 2147483646);
    EXPECT_EQ(CLng(Variant(-2147483648.5)), INT32_MIN);
    EXPECT_EQ(RaisedNumber([] { CLng(Variant(2147483647.5)); }), errOverflow);
    EXPECT_EQ(RaisedNumber([] { CLng(Variant(std::nan(""))); }), errOverflow);
}

TEST(Round, TiesToEven) {
    const std::tuple<double, int, double> cases[] = {
        {2.5, 0, 2},
        {3.5, 0, 4},
        {-2.5, 0, -2},
        {0.125, 2, 0.12},
        {0.375, 2, 0.38},
        {-0.125, 2, -0.12},
        {1.23456789, 4, 1.2346},
        {1.00005, 4, 1.0},
        {12.34565, 4, 12.3456},
        {1e300, 20, 1e300},
        {0.0, 3, 0.0},
        {20014.1238528, 4, 20014.1239},  // far from a tie, however large
        {1.23456e-300, 302, 1.23e-300},  // a tiny number still rounds at its own digits
        {1.5, 4932, 1.5},
        {1.5, 5000, 1.5},  // at and beyond the largest power of ten
    };
    // EXPECT_DOUBLE_EQ allows a few units of last place, so each result must be near the listed
    // value, not bitwise equal.
    for (auto [x, places, r] : cases) EXPECT_DOUBLE_EQ(Round(x, places), r) << x << " " << places;
    // A negative number of places is refused as an invalid call.
    EXPECT_EQ(RaisedNumber([] { Round(1.0, -1); }), errInvalidCall);
}

// VarCompare gives -1, 0 or 1. Its third argument selects text comparison, which ignores case: "a"
// against "A" is 1 in binary mode and 0 in text mode.
TEST(VarCompare, RunTimeRules) {
    struct Case {
        Variant a, b;
        int binary, text;
    };
    // Empty equals both 0 and "", True equals -1, and Date{2} equals the number 2.0.
    const Case cases[] = {
        {Variant(1), Variant(1.0), 0, 0},
        {Variant("1"), Variant(1), 1, 1},  // a number is below any text
        {Variant(9), Variant("10"), -1, -1},
        {Variant(), Variant(0), 0, 0},
        {Variant(), Variant(""), 0, 0},
        {Variant(), Variant("a"), -1, -1},
        {Variant("a"), Variant("A"), 1, 0},
        {Variant("abc"), Variant("abd"), -1, -1},
        {Variant(true), Variant(-1), 0, 0},
        {Variant(Date{2}), Variant(2.0), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CStr(c.a) + " ? " + CStr(c.b));
        EXPECT_EQ(VarCompare(c.a, c.b), c.binary);
        EXPECT_EQ(VarCompare(c.a, c.b, true), c.text);
        // Swapping the operands must negate the result for every case.
        EXPECT_EQ(VarCompare(c.b, c.a), -c.binary);
    }
    // VarEquals differs from VarCompare: text and number never match, and Null never equals even
    // Null.
    EXPECT_FALSE(VarEquals(Variant("1"), Variant(1)));  // text and number are never equal
    EXPECT_FALSE(VarEquals(Variant::Null(), Variant::Null()));
    // Null raises errInvalidNull, but an error value raises errTypeMismatch.
    EXPECT_EQ(RaisedNumber([] { VarCompare(Variant::Null(), Variant(1)); }), errInvalidNull);
    EXPECT_EQ(RaisedNumber([] { VarCompare(Variant::CVErr(2042), Variant(1)); }), errTypeMismatch);
}

// Day 0 is 30 Dec 1899, so 1 Jan 1900 is 2. A month past 12 rolls into the next year, and day 0
// means the last day of the month before.
TEST(Dates, SerialsPartsAndTexts) {
    EXPECT_EQ(DateSerial(1899, 12, 30).serial, 0);
    EXPECT_EQ(DateSerial(1900, 1, 1).serial, 2);
    EXPECT_EQ(DateSerial(2026, 1, 5).serial, 46027);
    EXPECT_EQ(DateSerial(2026, 13, 1), DateSerial(2027, 1, 1));
    EXPECT_EQ(DateSerial(2026, 3, 0), DateSerial(2026, 2, 28));
    int h, mi, s;
    TimeParts(At(2026, 1, 5, 23, 59, 59), h, mi, s);
    EXPECT_EQ(std::tie(h, mi, s), std::make_tuple(23, 59, 59));
    // Date{-1.25} is day -1, 29 Dec 1899, plus a quarter day. If it were floored to day -2, Day
    // would give 28.
    EXPECT_EQ(Day(Date{-1.25}), 29);  // before day 0 the fraction is still the time of day

    // The en-US reader takes month/day/year, ISO year-month-day, and a 12-hour clock with AM/PM.
    EXPECT_EQ(CDate(Variant("1/5/2026")), At(2026, 1, 5));
    EXPECT_EQ(CDate(Variant("2026-01-05")), At(2026, 1, 5));
    EXPECT_EQ(CDate(Variant("1/5/2026 9:30 PM")), At(2026, 1, 5, 21, 30));
    EXPECT_EQ(RaisedNumber([] { CDate(Variant("13/45/2026")); }), errTypeMismatch);
    // Unlike DateSerial, parsing does not roll an impossible day such as 30 February into March;
    // it refuses it.
    EXPECT_EQ(RaisedNumber([] { CDate(Variant("2/30/2026")); }), errTypeMismatch);
    SetLocale(DeDe());
    // Under de-DE the order is day.month.year.
    EXPECT_EQ(CDate(Variant("05.01.2026")), At(2026, 1, 5));
    EXPECT_EQ(CDate(Variant("05.01.2026 09:00:00")), At(2026, 1, 5, 9));
}

// DateDiff counts interval boundaries crossed, not whole intervals elapsed. One second from
// 10:00:59 to 10:01:00 is 1 minute, while 59 seconds inside one minute is 0. An earlier second
// date gives a negative count.
TEST(Dates, DateDiffCountsBoundaries) {
    const std::tuple<const char*, Date, Date, int64_t> cases[] = {
        {"n", At(2026, 1, 5, 10, 0, 59), At(2026, 1, 5, 10, 1, 0), 1},
        {"n", At(2026, 1, 5, 10, 0, 0), At(2026, 1, 5, 10, 0, 59), 0},
        {"h", At(2026, 1, 5, 10, 59, 59), At(2026, 1, 5, 11, 0, 0), 1},
        {"h", At(2026, 1, 5, 11, 0, 0), At(2026, 1, 5, 10, 0, 0), -1},
        {"h", At(2026, 1, 5, 23, 0, 0), At(2026, 1, 6, 1, 0, 0), 2},
        {"s", At(2026, 1, 5), At(2026, 1, 6), 86400},
        {"d", At(2026, 1, 5, 23, 59, 59), At(2026, 1, 6), 1},
        {"m", At(2026, 1, 31), At(2026, 2, 1), 1},
        {"yyyy", At(2025, 12, 31), At(2026, 1, 1), 1},
    };
    for (auto [iv, a, b, n] : cases)
        EXPECT_EQ(DateDiff(iv, a, b), n) << iv << " " << CStr(Variant(a));
    // An interval code outside the ones it knows is refused as an invalid call.
    EXPECT_EQ(RaisedNumber([] { DateDiff("q", Date{0}, Date{1}); }), errInvalidCall);
}

// CVar converts to the declared type code. vbLong from 2.5 gives 2 by the tie-to-even rule, and
// vbVariant keeps the value as it is.
TEST(CVar, DeclaredTypes) {
    EXPECT_EQ(CVar(Variant("12"), vbInteger), Variant(int16_t{12}));
    EXPECT_EQ(CVar(Variant(2.5), vbLong), Variant(int32_t{2}));
    EXPECT_EQ(CVar(Variant(1.5), vbString), Variant("1.5"));
    EXPECT_EQ(CVar(Variant("x"), vbVariant), Variant("x"));
    // Text cannot become an object, so the vbObject conversion raises.
    EXPECT_EQ(RaisedNumber([] { CVar(Variant("x"), vbObject); }), errTypeMismatch);
}

}  // namespace
