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

double RoundDistance(double x) {
    // A tie is a scaled value within the double's own precision of a half; anything further
    // from it rounds to the nearest.
    long double scaled = static_cast<long double>(x) * 10000.0L;
    long double lo = std::floor(scaled);
    long double diff = scaled - lo;
    long double tol = std::fabs(scaled) * 4e-16L;
    long double r;
    if (std::fabs(diff - 0.5L) <= tol)
        r = std::fmod(lo, 2.0L) == 0 ? lo : lo + 1;
    else
        r = std::nearbyint(scaled);
    return static_cast<double>(r / 10000.0L);
}

std::string DistanceText(double d) {
    if (!(d >= 0 && d < 1e9)) return runtime::CStr(runtime::Variant(d));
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
