/*
 * Helpers for reported distances: a zero test for position texts, rounding to four places, and a
 * distance's text written with the locale's decimal separator, skipping CStr when four places hold
 * the value exactly.
 */
#include "functions/common.h"

#include <cmath>

#include "functions/distance.h"
#include "runtime/convert.h"
#include "runtime/strings.h"
#include "settings/common.h"

namespace qip {

std::string LibraryDecimalSeparator() {
    return DecimalSeparator();
}

bool ReadsAsZero(const std::string& text) {
    return runtime::CDbl(runtime::Variant(text)) == 0;
}

double RoundDistance(double x) {
    return runtime::Round(x, 4);
}

std::string DistanceText(double d) {
    if (!(d >= 0 && d < 1e9)) return runtime::CStr(runtime::Variant(d));
    // Example: 12.5 gives r = 125000, integer part 12 and frac 5000, whose digits "5000" trim to
    // "5"; a value not exactly at four places fails the next check and goes through CStr.
    const long long r = std::llround(d * 10000.0);
    if (static_cast<double>(r) / 10000.0 != d) return runtime::CStr(runtime::Variant(d));
    std::string text = std::to_string(r / 10000);
    long long frac = r % 10000;
    if (frac != 0) {
        char digits[5] = {
            static_cast<char>('0' + frac / 1000), static_cast<char>('0' + frac / 100 % 10),
            static_cast<char>('0' + frac / 10 % 10), static_cast<char>('0' + frac % 10), 0};
        std::string f = digits;
        f.erase(f.find_last_not_of('0') + 1);
        text += runtime::GetLocale().decimal;
        text += f;
    }
    return text;
}

}  // namespace qip
