#include "functions/common.h"

#include <cmath>

#include "functions/distance.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace qip {

std::string LibraryDecimalSeparator() {
    return runtime::Mid(runtime::CStr(runtime::Variant(0.5)), 2, 1);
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

}  // namespace qip
