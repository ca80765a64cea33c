#pragma once
// The run time's conversions and tests, under one process-wide locale.
#include <cmath>
#include <cstdint>
#include <string>

#include "runtime/variant.h"

namespace runtime {

enum class DateOrder { MDY, DMY, YMD };

struct Locale {
    char decimal = '.';  // decimal separator
    char group = ',';    // digit group separator (accepted when reading numbers)
    DateOrder dateOrder = DateOrder::MDY;
    char dateSeparator = '/';
};

const Locale& GetLocale();
void SetLocale(const Locale& locale);
Locale EnUs();
Locale DeDe();  // "," decimal, "." group, day-month-year with "."

// CStr: Empty gives "", Null raises 94, Booleans "True"/"False", numbers in the locale with at
// most 15 significant digits (7 for Single), dates as the locale's short date and time, an error
// value "Error 2042", an object its default member's text.
std::string CStr(const Variant& v);
double CDbl(const Variant& v);
float CSng(const Variant& v);
int16_t CInt(const Variant& v);  // ties to even; outside -32768..32767 raises 6
int32_t CLng(const Variant& v);  // ties to even; outside 32 bits raises 6
bool CBool(const Variant& v);
Date CDate(const Variant& v);
// Conversion to a given run-time type (vbInteger, vbLong, vbDouble, vbString, ...); vbVariant
// gives the value unchanged.
Variant CVar(const Variant& v, int varType);

// True when the value converts to a number: Empty, numbers, Booleans, numeric texts in the
// locale (group separators allowed, blanks around); not "", not Null, not dates, not errors.
bool IsNumeric(const Variant& v);
bool IsDate(const Variant& v);

// Parses a numeric text in the locale; false when it is not one.
bool ParseNumber(std::string_view text, double& out);

// Text of a number as CStr makes it.
std::string NumberText(double d, int significant = 15);

// The value of an object's default member (objects), or the value itself.
Variant DefaultValue(const Variant& v);

// Round to n decimal places with ties to even (the run time's Round).
double Round(double x, int places = 0);
// Round's last step for a scaled value (x times f, |scaled| < 2^62) whose floor is `whole`: a
// tie is within the double's own precision of a half (2.675 is stored a little below); anything
// further from a half goes to the nearest, and a zero keeps the number's sign. Inline for
// callers that round in a tight loop.
inline double RoundScaled(long double scaled, int64_t whole, long double f) {
    const long double lo = static_cast<long double>(whole), diff = scaled - lo;
    long double r;
    if (std::fabs(diff - 0.5L) <= std::fabs(scaled) * 4e-16L || diff == 0.5L) {
        r = whole % 2 == 0 ? lo : lo + 1;
    } else {
        r = diff < 0.5L ? lo : lo + 1;
        if (r == 0) r = std::copysign(0.0L, scaled);
    }
    return static_cast<double>(r / f);
}
// Banker's rounding of a double to an integer value.
double RoundEven(double x);

// Comparison with the run time's "=" and "<" rules: numbers numerically, texts by code point
// (or without regard to case with textCompare), Empty as 0 or "", a number always below a text.
// Null raises 94 (callers test IsNull first where Null can occur).
int VarCompare(const Variant& a, const Variant& b, bool textCompare = false);
bool VarEquals(const Variant& a, const Variant& b, bool textCompare = false);

// Dates: serial days from 30 December 1899.
Date DateSerial(int year, int month, int day);
// The day of a date of the calendar (Gregorian, extended before 1582) counted as DateSerial
// counts, and back, for any year: the range of the run time's dates is not checked.
int64_t CivilDay(int64_t year, int month, int day);
void CivilDate(int64_t serialDay, int64_t& year, int& month, int& day);
double TimeSerial(int hour, int minute, int second);
void DateParts(Date d, int& year, int& month, int& day);
void TimeParts(Date d, int& hour, int& minute, int& second);
int Year(Date d);
int Month(Date d);
int Day(Date d);
// DateDiff: the number of interval boundaries from a to b ("yyyy" years, "m" months, "d" days,
// "h" hours, "n" minutes, "s" seconds); another interval raises 5.
int64_t DateDiff(std::string_view interval, Date a, Date b);

}  // namespace runtime
