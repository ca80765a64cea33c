#pragma once
// The great-circle distance of the whole system, with its helpers. Values handed in are Empty,
// numbers or texts (texts read as numbers under the locale where arithmetic needs a number).
#include <cmath>
#include <cstdint>
#include <string_view>

#include "functions/common.h"
#include "runtime/convert.h"
#include "runtime/variant.h"

namespace qip {

// The run time's pi as the distance routines have always used it (not full precision).
inline constexpr double kPi = 3.14159265358979;

// Arc cosine in radians; Empty for x = 1. The argument is clamped to [-1, 1], so rounding noise
// for two nearly equal positions gives about 0 instead of an invalid-argument error.
runtime::Variant ArcCosine(const runtime::Variant& x);
runtime::Variant DegToRad(const runtime::Variant& x);
runtime::Variant RadToDeg(const runtime::Variant& x);

// Distance between two positions in statute miles, or "KM" / "NM" (any case); the number 0 when
// the positions are equal as handed in. Not rounded. Under a "," decimal separator the four
// values are rewritten as texts with "," in place of ".". Failures raise.
runtime::Variant GreatCircleDistance(runtime::Variant& lat1, runtime::Variant& lon1,
                                     runtime::Variant& lat2, runtime::Variant& lon2,
                                     const runtime::Variant& units);

// The distance formula on numbers already read: the sines and cosines of both latitudes (in
// radians, as DegToRad gives them), both longitudes in degrees, and the unit's factor to
// statute miles (UnitFactor). GreatCircleDistance and the radius scan both end here.
double UnitFactor(const runtime::Variant& units);
double DistanceFromParts(double sinLat1, double cosLat1, double sinLat2, double cosLat2,
                         double lon1, double lon2, double unitFactor);
// Statute miles per degree of arc.
inline constexpr double kMilesPerDegree = 60 * 1.1515;

// A decimal text of the plain form [-]digits[.digits] as the number the locale's conversion
// reads from it (with "." as the locale's separator), by exact arithmetic where the digits
// allow; false, with nothing read, for any other form or for too many digits.
bool ReadPlainDecimal(std::string_view text, double& out);

// RoundDistance's rounding to 4 places with ties to even, in the same steps, inline for the
// radius scan. The whole part comes from the double product, put right against the exact one:
// the long double's own conversion to an integer switches the rounding mode twice.
inline double RoundToFourPlaces(double x) {
    // Most distances: the product in doubles tells the nearest whole number unless it is within
    // its error of a tie, and for whole numbers up to 2^31 the quotient in doubles is the one the
    // long double gives (every one of them was compared).
    if (x > 0 && x < 200000) {
        const double s = x * 10000.0;
        const auto n = static_cast<int64_t>(s);
        const double f = s - static_cast<double>(n);  // exact
        if (std::fabs(f - 0.5) > s * 1e-15)
            return static_cast<double>(f < 0.5 ? n : n + 1) / 10000.0;
    }
    if (!(std::fabs(x) < 1e9)) return RoundDistance(x);
    constexpr long double f = 10000.0L;
    const long double scaled = static_cast<long double>(x) * f;  // exact
    auto whole = static_cast<int64_t>(x * 10000.0);
    while (static_cast<long double>(whole) > scaled) --whole;
    while (static_cast<long double>(whole + 1) <= scaled) ++whole;
    return runtime::RoundScaled(scaled, whole, f);
}

// The locale's decimal separator as the library reads it (the text of one half, second character).
std::string LibraryDecimalSeparator();

}  // namespace qip
