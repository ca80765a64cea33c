/*
 * Counts the ZIP codes whose great-circle distance from a centre ZIP code is within a radius. The
 * centre's coordinates come from one query, and each row's coordinates are compared with them
 * through GreatCircleDistance. The first count that finds its centre reads every row into ZipCache
 * and counts during that same pass; later counts walk the cache and do not query the table again.
 * Codes and coordinates go through ScrambleText both for the query parameter and for every field
 * read.
 */
#include "dialogs/radius_count.h"

#include <cmath>
#include <vector>

#include "dialogs/frame.h"
#include "platform/ado/ado.h"
#include "runtime/convert.h"
#include "runtime/strings.h"
#include "settings/common.h"

namespace qip {

using runtime::Ref;
using runtime::Variant;

namespace {

constexpr double kPi = 3.14159265358979;
// Rows 0 to 1000000.
constexpr size_t kZipCacheCapacity = 1000001;

struct ZipLocation {
    std::string ZipCode;
    std::string Latitude;
    std::string Longitude;
};

// A function-local static, so it is kept while the add-in is loaded. Only CountZipsInRadius fills
// it, and only ClearZipCache or a failed fill empties it.
std::vector<ZipLocation>& ZipCache() {
    static std::vector<ZipLocation> cache;
    return cache;
}

// A coordinate as a number; "." decimals are read under a "," locale too.
double Coordinate(const Variant& v, bool commaLocale) {
    // Example: the text "41.5" under a "," locale becomes "41,5" before CDbl. Non-text values are
    // converted unchanged.
    if (commaLocale && v.IsString())
        return runtime::CDbl(Variant(runtime::Replace(v.Str(), ".", ",")));
    return runtime::CDbl(v);
}

bool Counted(const std::string& lat, const std::string& lon, const ZipLocation& row, double radius,
             const std::string& unit) {
    double d = GreatCircleDistance(Variant(lat), Variant(lon), Variant(row.Latitude),
                                   Variant(row.Longitude), unit);
    // The distance is rounded to 4 places first, so 10.00004 counts within a radius of 10.
    return runtime::Round(d, 4) <= radius;
}

}  // namespace

double DegToRad(double degrees) {
    return degrees * kPi / 180;
}
double RadToDeg(double radians) {
    return radians * 180 / kPi;
}

// Uses acos(x) = pi/2 - atan(x / sqrt(1 - x*x)), so x = 0 gives pi/2. Both ends are returned
// directly, because there sqrt(1 - x*x) is 0 and the division would fail.
double ArcCosine(double x) {
    if (x == -1) return kPi;
    if (x == 1) return 0;
    double rest = 1 - x * x;
    // Rounding can push x just past 1 or -1: the square root of a negative number fails.
    if (rest < 0) runtime::Raise(runtime::errInvalidCall);
    return kPi / 2 - std::atan(x / std::sqrt(rest));
}

double GreatCircleDistance(const Variant& lat1, const Variant& lon1, const Variant& lat2,
                           const Variant& lon2, const std::string& unit) {
    // Identical points return 0 without reaching ArcCosine, where rounding of x could land just
    // above 1.
    if (runtime::VarEquals(lat1, lat2) && runtime::VarEquals(lon1, lon2)) return 0;
    bool comma = DecimalSeparator() == ",";
    double p1 = DegToRad(Coordinate(lat1, comma));
    double l1 = DegToRad(Coordinate(lon1, comma));
    double p2 = DegToRad(Coordinate(lat2, comma));
    double l2 = DegToRad(Coordinate(lon2, comma));
    double x = std::sin(p1) * std::sin(p2) + std::cos(p1) * std::cos(p2) * std::cos(l1 - l2);
    // Each degree of arc is 60 nautical miles, times 1.1515 statute miles each, so 1 degree gives
    // about 69.09 miles. "KM" multiplies by 1.609344, and "NM" converts back with 0.8684.
    double miles = RadToDeg(ArcCosine(x)) * 60 * 1.1515;
    std::string u = runtime::UCase(unit);
    if (u == "KM") return miles * 1.609344;
    if (u == "NM") return miles * 0.8684;
    return miles;
}

size_t ZipCacheRows() {
    return ZipCache().size();
}
void ClearZipCache() {
    ZipCache().clear();
}

Variant CountZipsInRadius(const std::string& zipCode, double radius, const std::string& unit) {
    // An empty code returns "N/A" before any database access.
    if (zipCode.empty()) return Variant("N/A");
    std::vector<ZipLocation>& cache = ZipCache();
    try {
        // Normalised as QIPRadius normalises it, so that the count is the length of its array
        // (a ZIP code read as a number, 2138, is 02138).
        std::string zip = zipCode;
        zip = NormalizePostalCode(zip);
        Ref<ado::Connection> connection = OpenDialogConnection(DefaultDatabasePath());
        // The guard closes the connection on every exit: each return and any exception.
        struct Close {
            Ref<ado::Connection>& c;
            ~Close() { CloseDialogConnection(c); }
        } close{connection};

        Ref<ado::Recordset> rs = ado::OpenQuery(
            connection, "SELECT Latitude, Longitude FROM QIPZipCodeData WHERE ZipCode = ?",
            {Variant(ScrambleText(zip))});
        // A centre missing from the table counts 1 and leaves the cache untouched.
        if (rs->EndOfFile()) {
            rs->Close();
            return Variant(int32_t{1});
        }
        std::string lat = ScrambleText(runtime::CStr(rs->Fields(Variant(int32_t{0}))->Value()));
        std::string lon = ScrambleText(runtime::CStr(rs->Fields(Variant(int32_t{1}))->Value()));
        rs->Close();

        int32_t count = 0;
        // On an empty cache, the cache is filled and the ZIP codes are counted in the same pass.
        if (cache.empty()) {
            rs = ado::OpenQuery(connection,
                                "SELECT Distinct ZipCode, Latitude, Longitude FROM QIPZipCodeData "
                                "Order by ZipCode Asc");
            try {
                while (!rs->EndOfFile()) {
                    if (cache.size() >= kZipCacheCapacity) runtime::Raise(runtime::errSubscript);
                    ZipLocation row;
                    row.ZipCode =
                        ScrambleText(runtime::CStr(rs->Fields(Variant(int32_t{0}))->Value()));
                    row.Latitude =
                        ScrambleText(runtime::CStr(rs->Fields(Variant(int32_t{1}))->Value()));
                    row.Longitude =
                        ScrambleText(runtime::CStr(rs->Fields(Variant(int32_t{2}))->Value()));
                    cache.push_back(row);
                    if (Counted(lat, lon, cache.back(), radius, unit)) ++count;
                    rs->MoveNext();
                }
            } catch (...) {
                // A fill that fails part-way is discarded, so the next count reads the table again.
                cache.clear();
                // The rethrow reaches the outer handler, so the caller sees "N/A".
                throw;
            }
            rs->Close();
        } else {
            for (const ZipLocation& row : cache)
                if (Counted(lat, lon, row, radius, unit)) ++count;
        }
        return Variant(count);
    } catch (const runtime::Error&) {
        return Variant("N/A");
    }
}

}  // namespace qip
