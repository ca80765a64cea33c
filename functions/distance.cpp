/*
 * Computes great-circle distances with the spherical law of cosines. The cosine of the arc is sin
 * φ1·sin φ2 + cos φ1·cos φ2·cos Δλ, and its arc cosine is taken as π/2 − atan(x/√(1−x²)). The arc
 * in degrees becomes statute miles at 60 minutes per degree and 1.1515 miles per minute.
 * GreatCircleDistance reads Variant positions, rewrites them for a "," separator, and hands plain
 * numbers to DistanceFromParts, which repeats the Variant helpers' steps on doubles.
 * ReadPlainDecimal reads a decimal text by exact integer arithmetic.
 */
#include "functions/distance.h"

#include <algorithm>
#include <cmath>

#include "runtime/convert.h"
#include "runtime/strings.h"

namespace qip {

using runtime::Variant;

namespace {
constexpr double kHalfPi = kPi / 2;
constexpr double kMinutesPerDegree = 60;
constexpr double kMilesPerMinute = 1.1515;
constexpr double kKmPerMile = 1.609344;
constexpr double kNmPerMile = 0.8684;
}  // namespace

Variant ArcCosine(const Variant& x0) {
    // The identity has no value at ±1, where 1 − x² is 0, so both ends are caught first. For x =
    // 0.5 it gives π/2 − atan(0.577) = π/3 ≈ 1.0472.
    double x = std::clamp(runtime::CDbl(x0), -1.0, 1.0);
    if (x == 1) return Variant();
    if (x == -1) return Variant(kPi);
    return Variant(kHalfPi - std::atan(x / std::sqrt(1 - x * x)));
}

Variant DegToRad(const Variant& x) {
    return Variant((runtime::CDbl(x) * kPi) / 180);
}

Variant RadToDeg(const Variant& x) {
    return Variant((runtime::CDbl(x) * 180) / kPi);
}

double UnitFactor(const Variant& units) {
    // Any text but KM or NM, in any case and the empty text included, leaves statute miles; "km"
    // gives 1.609344.
    std::string unit = runtime::UCase(runtime::CStr(units));
    if (unit == "KM") return kKmPerMile;
    if (unit == "NM") return kNmPerMile;
    return 1;
}

double DistanceFromParts(double sinLat1, double cosLat1, double sinLat2, double cosLat2,
                         double lon1, double lon2, double unitFactor) {
    // DegToRad, ArcCosine and RadToDeg in the same steps, on plain numbers.
    const double r = ((lon1 - lon2) * kPi) / 180;
    const double x = std::clamp(sinLat1 * sinLat2 + (cosLat1 * cosLat2) * std::cos(r), -1.0, 1.0);
    double degrees = 0;
    if (x == -1)
        degrees = (kPi * 180) / kPi;
    else if (x != 1)
        degrees = ((kHalfPi - std::atan(x / std::sqrt(1 - x * x))) * 180) / kPi;
    // One degree of arc gives 60 × 1.1515 = 69.09 miles, or 69.09 × 1.609344 ≈ 111.19 km.
    const double miles = (degrees * kMinutesPerDegree) * kMilesPerMinute;
    return unitFactor == 1 ? miles : miles * unitFactor;
}

bool ReadPlainDecimal(std::string_view t, double& out) {
    static constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    size_t i = 0;
    const bool negative = !t.empty() && t[0] == '-';
    if (negative) ++i;
    uint64_t m = 0;
    int digits = 0, fraction = 0;
    bool point = false;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c >= '0' && c <= '9') {
            // Nineteen digits keep m below 10^19, inside uint64_t. Leading zeros count toward
            // them.
            if (digits == 19) return false;
            m = m * 10 + static_cast<uint64_t>(c - '0');
            ++digits;
            fraction += point;
        } else if (c == '.' && !point && digits > 0) {
            point = true;
        } else {
            return false;
        }
    }
    // "5." and "-" fail here, and ".5" has already failed because a point needs a digit before it.
    // For "-12.50", m = 1250 and fraction = 2, so 1250 / 100 = 12.5, which is then negated.
    if (digits == 0 || (point && fraction == 0)) return false;
    // Both operands are exact, so the one rounding of the division is the decimal's own.
    if (m > (uint64_t{1} << 53) || fraction > 22) return false;
    const double v = static_cast<double>(m) / kTens[fraction];
    out = negative ? -v : v;
    return true;
}

Variant GreatCircleDistance(Variant& lat1, Variant& lon1, Variant& lat2, Variant& lon2,
                            const Variant& units) {
    // Equal positions return the Integer 0 before any conversion. Rounded in QIPDistance passes
    // that value through unrounded.
    if (runtime::VarEquals(lat1, lat2) && runtime::VarEquals(lon1, lon2))
        return Variant(int16_t{0});
    // The four Variants are the caller's, so the rewritten texts stay in them after the call.
    if (LibraryDecimalSeparator() == ",") {
        // An empty value holds no "." and reads as 0; as the empty text it would not read at all.
        for (Variant* v : {&lat1, &lon1, &lat2, &lon2})
            if (!v->IsEmpty()) *v = Variant(runtime::Replace(runtime::CStr(*v), ".", ","));
    }
    double l1 = runtime::CDbl(lon1), l2 = runtime::CDbl(lon2);
    double phi1 = DegToRad(lat1).Dbl();
    double phi2 = DegToRad(lat2).Dbl();
    return Variant(DistanceFromParts(std::sin(phi1), std::cos(phi1), std::sin(phi2), std::cos(phi2),
                                     l1, l2, UnitFactor(units)));
}

}  // namespace qip
