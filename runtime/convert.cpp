/*
 * Conversions between Variant values and numbers, texts and dates, all following one process-wide
 * Locale that sets the decimal and group characters, date order and date separator. A date is a
 * serial count of days from 30 December 1899 with the time of day as the fraction. The calendar
 * helpers work in days since 1970-01-01 and shift by kDaysTo1899_12_30. Texts are read by
 * ParseNumber and ParseDateText and written by NumberText and CStr. The C* conversions,
 * comparisons and date-part functions build on these and read an object's default value before
 * converting.
 */
#include "runtime/convert.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "runtime/number_text.h"
#include "runtime/strings.h"

namespace runtime {

namespace {
// Every conversion reads this, and SetLocale replaces it as a whole for all later calls.
Locale g_locale;

// Serial day 0, 30 December 1899, is 25569 days before 1970-01-01; subtracting this turns a
// days-since-1970 count into a serial day, and adding it goes back.
constexpr int64_t kDaysTo1899_12_30 = -25569;  // relative to 1970-01-01

// Proleptic Gregorian days since 1970-01-01, counted in 400-year eras whose years start on 1 March
// so that the leap day comes last; e.g. 2000-03-01 gives era 5, yoe 0, doy 0, so 5·146097 - 719468
// = 11017.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil: the 719468 shift puts day 0 at 0000-03-01, and the era's floor
// division keeps earlier dates correct.
void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yy + (m <= 2);
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    int64_t year = 0;
    CivilFromDays(z, year, m, d);
    y = static_cast<int>(year);
}

// Splits a serial date into whole days and seconds of the day, as the run time does for
// negative dates (the time is the fraction's absolute value).
// The date range: 1 January 100 to 31 December 9999.
constexpr double kFirstSerial = -657434, kEndSerial = 2958466;

// The end is exclusive, so any time on 31 December 9999 passes while serial 2958466 itself
// overflows.
bool InDateRange(double serial) {
    return serial >= kFirstSerial && serial < kEndSerial;
}

// A number used as a date; outside the range (or not a number) it overflows.
Date CheckedDate(double serial) {
    if (!InDateRange(serial)) Raise(errOverflow);
    return Date{serial};
}

// Days are truncated toward zero, so -1.25 is day -1 at 06:00, not day -2. Rounding to whole
// seconds can reach 86400, which rolls over one day away from zero; e.g. 0.999999999 becomes day
// 1, second 0.
void SplitSerial(double serial, int64_t& days, int& seconds) {
    if (!InDateRange(serial)) Raise(errOverflow);
    double whole = std::trunc(serial);
    double frac = std::fabs(serial - whole);
    long long secs = std::llround(frac * 86400.0);
    if (secs >= 86400) {
        secs -= 86400;
        whole += serial < 0 ? -1 : 1;
    }
    days = static_cast<int64_t>(whole);
    seconds = static_cast<int>(secs);
}

std::string Two(int v) {
    char buf[8];
    snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

// Reads a date, a time or both without raising. With a colon, the text splits at the last space
// before the first colon, so "3/4/2024 10:15 PM" gives "3/4/2024" and "10:15 PM". Without a colon,
// the whole text is the date. out is the date serial plus the time fraction.
bool ParseDateText(std::string_view text, double& out) {
    std::string t = Trim(text);
    if (t.empty()) return false;
    // Split into date part and time part.
    std::string datePart = t, timePart;
    size_t colon = t.find(':');
    if (colon != std::string::npos) {
        size_t sp = t.rfind(' ', colon);
        if (sp == std::string::npos) {
            datePart.clear();
            timePart = t;
        } else {
            datePart = Trim(t.substr(0, sp));
            timePart = Trim(t.substr(sp + 1));
        }
    }
    double serial = 0;
    bool any = false;
    if (!datePart.empty()) {
        std::vector<int> nums;
        std::string cur;
        char sepSeen = 0;
        for (char c : datePart) {
            if (c >= '0' && c <= '9')
                cur.push_back(c);
            else if (c == '/' || c == '-' || c == '.' || c == g_locale.dateSeparator) {
                if (cur.empty() || cur.size() > 4) return false;
                if (sepSeen && c != sepSeen) return false;
                sepSeen = c;
                nums.push_back(std::atoi(cur.c_str()));
                cur.clear();
            } else
                return false;
        }
        if (cur.empty() || cur.size() > 4) return false;
        nums.push_back(std::atoi(cur.c_str()));
        if (nums.size() != 3) return false;
        int y, m, d;
        // A four-digit first field forces year-month-day whatever the locale, as in "2024-03-04";
        // the second test catches the locale's own separator, which find_first_of does not look
        // for.
        bool yearFirst = datePart.find_first_of("/-.") == 4 ||
                         (datePart.size() > 4 && datePart[4] == sepSeen && nums[0] > 31);
        if (yearFirst || g_locale.dateOrder == DateOrder::YMD) {
            y = nums[0];
            m = nums[1];
            d = nums[2];
        } else if (g_locale.dateOrder == DateOrder::DMY) {
            d = nums[0];
            m = nums[1];
            y = nums[2];
        } else {
            m = nums[0];
            d = nums[1];
            y = nums[2];
        }
        // Two-digit years pivot at 30: 29 becomes 2029 and 30 becomes 1930. A year-first date
        // keeps its year as written, so "0024-01-01" fails the 100 check.
        if (y < 100 && !yearFirst) y += y < 30 ? 2000 : 1900;
        if (m < 1 || m > 12 || d < 1 || d > 31 || y < 100 || y > 9999) return false;
        // The round trip rejects days the range check lets through, such as 31 April or 29
        // February of a common year, which DateSerial would roll into the next month.
        Date dd = DateSerial(y, m, d);
        int cy, cm, cd;
        DateParts(dd, cy, cm, cd);
        if (cy != y || cm != m || cd != d) return false;
        serial = dd.serial;
        any = true;
    }
    if (!timePart.empty()) {
        std::string tp = UCase(timePart);
        bool pm = false, am = false;
        // A trailing AM or PM, with or without a space, is removed. With it, the hour must be 1 to
        // 12; 12 AM maps to 0 and 12 PM stays 12.
        if (tp.size() >= 2 && (tp.ends_with("PM") || tp.ends_with("AM"))) {
            pm = tp.ends_with("PM");
            am = !pm;
            tp = Trim(tp.substr(0, tp.size() - 2));
        }
        int parts[3] = {0, 0, 0};
        int n = 0;
        std::string cur;
        for (char c : tp) {
            if (c >= '0' && c <= '9') {
                if (cur.size() >= 4) return false;  // no part of a time has more digits
                cur.push_back(c);
            } else if (c == ':') {
                if (cur.empty() || n >= 2) return false;
                parts[n++] = std::atoi(cur.c_str());
                cur.clear();
            } else
                return false;
        }
        if (cur.empty()) return false;
        parts[n++] = std::atoi(cur.c_str());
        // At least hours and minutes are required and seconds default to 0, so "7" alone is not a
        // time.
        if (n < 2) return false;
        int h = parts[0];
        if (am || pm) {
            if (h < 1 || h > 12) return false;
            h = h % 12 + (pm ? 12 : 0);
        }
        if (h > 23 || parts[1] > 59 || parts[2] > 59) return false;
        serial += TimeSerial(h, parts[1], parts[2]);
        any = true;
    }
    out = serial;
    return any;
}

}  // namespace

const Locale& GetLocale() {
    return g_locale;
}
void SetLocale(const Locale& locale) {
    g_locale = locale;
}
Locale EnUs() {
    return Locale{};
}
Locale DeDe() {
    return Locale{',', '.', DateOrder::DMY, '.'};
}

// Blanks and tabs around the number are ignored. The rest is rebuilt as a plain text for
// ParseDecimal: the locale's decimal becomes '.', group characters before it are dropped, and a D
// exponent counts as E. The whole text must be used, so "12abc" fails.
bool ParseNumber(std::string_view text, double& out) {
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    std::string_view t = text.substr(b, e - b);
    if (t.empty()) return false;
    std::string norm;
    size_t i = 0;
    if (t[i] == '+' || t[i] == '-') norm.push_back(t[i++]);
    // Up to 8 hex digits after "&H"; 4 or fewer are read as a 16-bit two's-complement value and
    // more as 32-bit, so "&HFFFF" is -1 and "&H8000" is -32768, while "&H10000" is 65536.
    if (t.size() - i > 2 && t[i] == '&' && (t[i + 1] == 'H' || t[i + 1] == 'h')) {
        std::string hex(t.substr(i + 2));
        if (hex.size() > 8 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        unsigned long v = std::strtoul(hex.c_str(), nullptr, 16);
        double r = hex.size() <= 4 ? static_cast<int16_t>(v) : static_cast<int32_t>(v);
        out = norm == "-" ? -r : r;
        return true;
    }
    int digits = 0;
    bool seenDecimal = false;
    for (; i < t.size(); ++i) {
        char c = t[i];
        if (c >= '0' && c <= '9') {
            norm.push_back(c);
            ++digits;
        } else if (c == g_locale.decimal && !seenDecimal) {
            seenDecimal = true;
            norm.push_back('.');
        } else if (c == g_locale.group && !seenDecimal && c != g_locale.decimal) {
            continue;
        } else {
            break;
        }
    }
    // At least one mantissa digit is needed, so "." or "-" alone fail, and an exponent must have
    // digits and end the text.
    if (digits == 0) return false;
    if (i < t.size()) {
        char c = t[i];
        if (c != 'E' && c != 'e' && c != 'D' && c != 'd') return false;
        norm.push_back('E');
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) norm.push_back(t[i++]);
        int expDigits = 0;
        for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++expDigits) norm.push_back(t[i]);
        if (expDigits == 0 || i != t.size()) return false;
    }
    if (norm[0] == '+') norm.erase(0, 1);
    return ParseDecimal(norm, out);
}

std::string NumberText(double d, int significant) {
    // Zero and NaN both print as "0"; other values get the requested significant digits, which
    // CStr sets to 7 for Single and 15 for Double.
    if (d == 0 || std::isnan(d)) return "0";
    std::string s = GeneralText(d, significant);
    // The run time writes exponents as "E", with a sign and at least two digits.
    for (char& c : s)
        if (c == 'e') c = 'E';
    if (g_locale.decimal != '.')
        for (char& c : s)
            if (c == '.') c = g_locale.decimal;
    return s;
}

// A non-object comes back as it is; an object is asked for its unnamed property, and a null object
// raises object not set.
Variant DefaultValue(const Variant& v) {
    if (!v.IsObject()) return v;
    const auto& obj = v.Obj();
    if (!obj) Raise(errObjectNotSet);
    Variant r = obj->Invoke("", runtime::CallKind::PropertyGet, {});
    return r;
}

std::string CStr(const Variant& v) {
    switch (v.VarType()) {
        case vbEmpty:
            return {};
        case vbNull:
            Raise(errInvalidNull);
        // Null raises invalid use of Null while Empty gives ""; Booleans give "True"/"False", not
        // -1/0.
        case vbBoolean:
            return v.Bool() ? "True" : "False";
        case vbInteger:
            return std::to_string(v.Int());
        case vbLong:
            return std::to_string(v.Lng());
        case vbSingle:
            return NumberText(v.Sng(), 7);
        case vbDouble:
            return NumberText(v.Dbl(), 15);
        case vbString:
            return v.Str();
        case vbError:
            return "Error " + std::to_string(v.ErrorCode());
        case vbObject:
            return CStr(DefaultValue(v));
        // e.g. in month-day-year order serial 0.5 prints "12:00:00 PM" and 45000 prints
        // "3/15/2023". Month-day-year writes month and day unpadded with a 12-hour clock; the
        // other orders pad to two digits and use 24 hours.
        case vbDate: {
            Date d = v.DateValue();
            int64_t days;
            int secs;
            SplitSerial(d.serial, days, secs);
            std::string out;
            // The date is left out on day 0, the time at midnight; day 0 at midnight is a time.
            if (days != 0) {
                int y, m, dd;
                CivilFromDays(days + kDaysTo1899_12_30, y, m, dd);
                std::string sep(1, g_locale.dateSeparator);
                switch (g_locale.dateOrder) {
                    case DateOrder::MDY:
                        out =
                            std::to_string(m) + sep + std::to_string(dd) + sep + std::to_string(y);
                        break;
                    case DateOrder::DMY:
                        out = Two(dd) + sep + Two(m) + sep + std::to_string(y);
                        break;
                    case DateOrder::YMD:
                        out = std::to_string(y) + sep + Two(m) + sep + Two(dd);
                        break;
                }
            }
            if (secs != 0 || days == 0) {
                int h = secs / 3600, mi = secs / 60 % 60, s = secs % 60;
                if (!out.empty()) out += ' ';
                if (g_locale.dateOrder == DateOrder::MDY)
                    out += std::to_string(h % 12 == 0 ? 12 : h % 12) + ":" + Two(mi) + ":" +
                           Two(s) + (h < 12 ? " AM" : " PM");
                else
                    out += Two(h) + ":" + Two(mi) + ":" + Two(s);
            }
            return out;
        }
        default:
            Raise(errTypeMismatch);
    }
}

double CDbl(const Variant& v) {
    switch (v.VarType()) {
        case vbEmpty:
            return 0;
        case vbNull:
            Raise(errInvalidNull);
        case vbBoolean:
            return v.Bool() ? -1 : 0;
        case vbInteger:
            return v.Int();
        case vbLong:
            return v.Lng();
        case vbSingle:
            return v.Sng();
        case vbDouble:
            return v.Dbl();
        case vbDate:
            return v.DateValue().serial;
        // A number is tried first. A date or time text is taken only if it has '/' or ':', so
        // "2024-03-04" raises a type mismatch here although CDate accepts it.
        case vbString: {
            double d;
            if (ParseNumber(v.Str(), d)) return d;
            if (ParseDateText(v.Str(), d) && v.Str().find_first_of("/:") != std::string::npos)
                return d;
            Raise(errTypeMismatch);
        }
        case vbObject:
            return CDbl(DefaultValue(v));
        default:
            Raise(errTypeMismatch);
    }
}

float CSng(const Variant& v) {
    double d = CDbl(v);
    // Values beyond the float range overflow instead of turning into infinity; extra precision is
    // simply rounded away.
    if (std::fabs(d) > FLT_MAX) Raise(errOverflow);
    return static_cast<float>(d);
}

double RoundEven(double x) {
    // nearbyint follows the floating-point rounding mode, which by default sends halves to even:
    // 2.5 gives 2 and 3.5 gives 4.
    return std::nearbyint(x);
}

int16_t CInt(const Variant& v) {
    if (v.IsInteger()) return v.Int();
    // Non-Integers go through CDbl and round-half-even, so 32767.5 rounds to 32768 and overflows,
    // while -32768.4 gives -32768; NaN also overflows.
    double r = RoundEven(CDbl(v));
    if (!(r >= -32768.0 && r <= 32767.0)) Raise(errOverflow);
    return static_cast<int16_t>(r);
}

int32_t CLng(const Variant& v) {
    if (v.IsLong()) return v.Lng();
    double r = RoundEven(CDbl(v));
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) Raise(errOverflow);
    return static_cast<int32_t>(r);
}

bool CBool(const Variant& v) {
    if (v.IsBool()) return v.Bool();
    // A text may be "True"/"False" in any case with blanks around it, or a number where anything
    // non-zero is true; a date text such as "1/1/2024" raises.
    if (v.IsString()) {
        if (IEquals(Trim(v.Str()), "True")) return true;
        if (IEquals(Trim(v.Str()), "False")) return false;
        double d;
        if (ParseNumber(v.Str(), d)) return d != 0;
        Raise(errTypeMismatch);
    }
    if (v.IsObject()) return CBool(DefaultValue(v));
    return CDbl(v) != 0;
}

// Text is tried as a date first and only then as a number, which must lie in the date range. Other
// types go through CDbl, so True becomes serial -1 and Empty becomes 0.
Date CDate(const Variant& v) {
    switch (v.VarType()) {
        case vbDate:
            return v.DateValue();
        case vbString: {
            double d;
            if (ParseDateText(v.Str(), d)) return Date{d};
            if (ParseNumber(v.Str(), d)) return CheckedDate(d);
            Raise(errTypeMismatch);
        }
        case vbObject:
            return CDate(DefaultValue(v));
        default:
            return CheckedDate(CDbl(v));
    }
}

// Any type code not listed returns the value unchanged; vbObject only checks that the value
// already is an object.
Variant CVar(const Variant& v, int varType) {
    switch (varType) {
        case vbInteger:
            return CInt(v);
        case vbLong:
            return CLng(v);
        case vbSingle:
            return CSng(v);
        case vbDouble:
            return CDbl(v);
        case vbDate:
            return CDate(v);
        case vbString:
            return CStr(v);
        case vbBoolean:
            return CBool(v);
        case vbObject:
            if (!v.IsObject()) Raise(errTypeMismatch);
            return v;
        default:
            return v;
    }
}

// Empty and Boolean count as numeric and dates do not; an object is judged by its default value,
// and an error while reading that value counts as not numeric.
bool IsNumeric(const Variant& v) {
    switch (v.VarType()) {
        case vbEmpty:
        case vbBoolean:
        case vbInteger:
        case vbLong:
        case vbSingle:
        case vbDouble:
            return true;
        case vbString: {
            double d;
            return ParseNumber(v.Str(), d);
        }
        case vbObject:
            try {
                return IsNumeric(DefaultValue(v));
            } catch (const Error&) {
                return false;
            }
        default:
            return false;
    }
}

// A number is not a date here, even though CDate would convert it.
bool IsDate(const Variant& v) {
    if (v.IsDate()) return true;
    if (!v.IsString()) return false;
    double d;
    return ParseDateText(v.Str(), d);
}

namespace {

// The long-double powers of ten up to the largest finite one, computed once: rounding is on the
// path of every distance, and a power per call was most of a radius search.
const std::vector<long double>& PowersOfTen() {
    // A function-local static, so it is built once on first use; index k holds 10^k.
    static const std::vector<long double> table = [] {
        std::vector<long double> t(std::numeric_limits<long double>::max_exponent10 + 1);
        for (size_t k = 0; k < t.size(); ++k) t[k] = std::pow(10.0L, static_cast<int>(k));
        return t;
    }();
    return table;
}

}  // namespace

// Negative places raise invalid call, and 0 uses round-half-even. Otherwise x is scaled in long
// double. Below 2^62 the floor is found in integers and passed to RoundScaled. Above that, a
// fraction within the double's precision of .5 counts as a tie and goes to the even neighbour.
double Round(double x, int places) {
    if (places < 0) Raise(errInvalidCall);
    if (places == 0) return RoundEven(x);
    const std::vector<long double>& powers = PowersOfTen();
    // Beyond the table the power is infinite, which leaves every number as it is.
    if (static_cast<size_t>(places) >= powers.size()) return x;
    long double f = powers[static_cast<size_t>(places)];
    long double scaled = static_cast<long double>(x) * f;
    if (!std::isfinite(scaled)) return x;  // too many places to change anything
    if (std::fabs(scaled) < 0x1p62L) {
        // The same steps in integers, which the library's long-double floor and nearbyint are
        // many times slower than.
        int64_t whole = static_cast<int64_t>(scaled);
        // The cast truncates toward zero, so a negative non-integer needs one subtracted to reach
        // its floor: -2.3 casts to -2 and becomes -3.
        if (static_cast<long double>(whole) > scaled) --whole;
        return RoundScaled(scaled, whole, f);
    }
    // A tie is a scaled value within the double's own precision of a half.
    long double lo = std::floor(scaled);
    long double diff = scaled - lo;
    long double r;
    if (std::fabs(diff - 0.5L) <= std::fabs(scaled) * 4e-16L)
        r = std::fmod(lo, 2.0L) == 0 ? lo : lo + 1;
    else
        r = std::nearbyint(scaled);
    return static_cast<double>(r / f);
}

// Returns -1, 0 or 1 after reading objects' default values; Null raises. Two texts, or a text and
// Empty (taken as ""), compare through StrComp with textCompare. Otherwise both sides are compared
// as doubles, so Empty equals 0 and True equals -1.
int VarCompare(const Variant& a0, const Variant& b0, bool textCompare) {
    Variant a = DefaultValue(a0), b = DefaultValue(b0);
    if (a.IsNull() || b.IsNull()) Raise(errInvalidNull);
    if (a.IsError() || b.IsError() || a.IsArray() || b.IsArray()) Raise(errTypeMismatch);
    bool aText = a.IsString(), bText = b.IsString();
    if (aText && bText) return StrComp(a.Str(), b.Str(), textCompare);
    if (aText && b.IsEmpty()) return StrComp(a.Str(), "", textCompare);
    if (bText && a.IsEmpty()) return StrComp("", b.Str(), textCompare);
    if (aText) return 1;  // a number is always below a text
    if (bText) return -1;
    double x = CDbl(a), y = CDbl(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

bool VarEquals(const Variant& a, const Variant& b, bool textCompare) {
    // A Null on either side is simply unequal here instead of raising as it does in VarCompare.
    if (a.IsNull() || b.IsNull()) return false;
    return VarCompare(a, b, textCompare) == 0;
}

Date DateSerial(int year, int month, int day) {
    int64_t m0 = static_cast<int64_t>(month) - 1;
    // Months outside 1 to 12 roll over with floor division, e.g. month 0 of 2024 is December 2023
    // and month 14 is February 2025. The day is added as an offset, so day 0 is the last day of
    // the previous month.
    int64_t y = year + (m0 >= 0 ? m0 / 12 : (m0 - 11) / 12);
    unsigned m = static_cast<unsigned>(((m0 % 12) + 12) % 12 + 1);
    // Far out of range the civil arithmetic itself would overflow.
    if (y < -1000000 || y > 1000000) Raise(errOverflow);
    int64_t days = DaysFromCivil(y, m, 1) + (int64_t{day} - 1) - kDaysTo1899_12_30;
    return CheckedDate(static_cast<double>(days));
}

// No range check: any proleptic Gregorian date gives its serial day, e.g. 1970-01-01 gives 25569.
int64_t CivilDay(int64_t year, int month, int day) {
    return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
           kDaysTo1899_12_30;
}

void CivilDate(int64_t serialDay, int64_t& year, int& month, int& day) {
    CivilFromDays(serialDay + kDaysTo1899_12_30, year, month, day);
}

// No normalisation: 18:00:00 gives 0.75, and 25 hours gives more than 1.
double TimeSerial(int hour, int minute, int second) {
    return (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

// Uses the same rounding as SplitSerial, so a time within half a second of midnight already reads
// as the next day, and an out-of-range serial overflows.
void DateParts(Date d, int& year, int& month, int& day) {
    int64_t days;
    int secs;
    SplitSerial(d.serial, days, secs);
    CivilFromDays(days + kDaysTo1899_12_30, year, month, day);
}

void TimeParts(Date d, int& hour, int& minute, int& second) {
    int64_t days;
    int secs;
    SplitSerial(d.serial, days, secs);
    hour = secs / 3600;
    minute = secs / 60 % 60;
    second = secs % 60;
}

// Time units count boundaries crossed, not elapsed time: from 23:59 to 00:01 the next day is 2
// minutes, 1 hour and 1 day. "y" is handled like "d". "m" and "yyyy" compare calendar fields only,
// so 31 December to 1 January is 1 month and 1 year. The interval is case-insensitive, and any
// other interval raises invalid call.
int64_t DateDiff(std::string_view interval, Date a, Date b) {
    int64_t da, db;
    int sa, sb;
    SplitSerial(a.serial, da, sa);
    SplitSerial(b.serial, db, sb);
    // Seconds on one time line (a negative serial's fraction is still the time of that day).
    int64_t xa = da * 86400 + sa, xb = db * 86400 + sb;
    // Integer division truncates toward zero, so one is subtracted for negative non-multiples; -1
    // second then falls in minute -1, not minute 0.
    auto floorDiv = [](int64_t v, int64_t d) { return v / d - ((v % d != 0) && (v < 0)); };
    std::string iv = LCase(interval);
    if (iv == "s") return xb - xa;
    if (iv == "n") return floorDiv(xb, 60) - floorDiv(xa, 60);
    if (iv == "h") return floorDiv(xb, 3600) - floorDiv(xa, 3600);
    if (iv == "d" || iv == "y") return floorDiv(xb, 86400) - floorDiv(xa, 86400);
    int ya, ma, ea, yb, mb, eb;
    DateParts(a, ya, ma, ea);
    DateParts(b, yb, mb, eb);
    if (iv == "m") return (int64_t{yb} * 12 + mb) - (int64_t{ya} * 12 + ma);
    if (iv == "yyyy") return yb - ya;
    Raise(errInvalidCall);
}

// Year, Month and Day each split the whole date and keep one field; all three raise overflow
// outside the date range.
int Year(Date d) {
    int y, m, dd;
    DateParts(d, y, m, dd);
    return y;
}
int Month(Date d) {
    int y, m, dd;
    DateParts(d, y, m, dd);
    return m;
}
int Day(Date d) {
    int y, m, dd;
    DateParts(d, y, m, dd);
    return dd;
}

}  // namespace runtime
