/*
 * Helpers for the routing and locating functions. Most are pure text and table lookups. CalcPos
 * and GetAreaName instead work on the route planner's map object through Get, Put and Call.
 * CalcPos works out latitude and longitude from measured map distances alone, and it uses Divide
 * and Arccos so that impossible geometry raises the run time's errors. GetAreaName switches the
 * map's style and altitude for its lookup and puts both back before it returns.
 */
#include "routing/utilities.h"

#include <cmath>

#include "routing/automation.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace qip::routing {

using runtime::Variant;

namespace {

// Pi to 15 significant digits, used in CalcPos to turn degrees into radians and back.
constexpr double kPi = 3.14159265358979;

// The run time raises on a division by zero where C++ would give an infinity.
double Divide(double a, double b) {
    if (b == 0) runtime::Raise(runtime::errDivByZero);
    return a / b;
}

// Any run-time error from the map's Distance call or from the conversion to a double reaches the
// caller.
double Distance(const Variant& map, const Variant& a, const Variant& b) {
    return runtime::CDbl(Get(map, "Distance", {a, b}));
}

// One row of the country table: up to three spellings that share one route planner code; name
// slots left out of a row's initializer are null and skipped by CountryCode.
struct Country {
    const char* names[3];
    int16_t code;
};

// Searched in order with exact, case-sensitive comparison, so callers must upper-case the country
// text first.
constexpr Country kCountries[] = {
    {{"UNITED STATES", "US"}, 244}, {{"CANADA", "CA"}, 39},          {{"AUSTRIA", "AT"}, 14},
    {{"BELGIUM", "BE"}, 21},        {{"DENMARK", "DK"}, 61},         {{"FINLAND", "FI"}, 77},
    {{"FRANCE", "FR"}, 84},         {{"GERMANY", "DE"}, 94},         {{"ITALY", "IT"}, 118},
    {{"LUXEMBOURG", "LU"}, 147},    {{"NETHERLANDS", "NL"}, 176},    {{"NORWAY", "NO"}, 177},
    {{"PORTUGAL", "PT"}, 193},      {{"SPAIN", "ES", "SP"}, 217},    {{"SWEDEN", "SE"}, 221},
    {{"SWITZERLAND", "CH"}, 223},   {{"UNITED KINGDOM", "UK"}, 242},
};

}  // namespace

// An empty text, or one made only of commas and blanks such as " , ,", gives false; a tab counts
// as address text.
bool HasAddressText(std::string_view text) {
    for (char ch : text)
        if (ch != ',' && ch != ' ') return true;
    return false;
}

double Arccos(double x) {
    if (x == 1) return 0;
    if (x == -1) runtime::Raise(runtime::errDivByZero);               // -x / Sqr(0)
    // The negated test also sends NaN here, because NaN fails both comparisons.
    if (!(x > -1 && x < 1)) runtime::Raise(runtime::errInvalidCall);  // Sqr of a negative
    // For x in (-1, 1), atan(-x/sqrt(1-x²)) + pi/2 equals acos(x); e.g. x = 0.5 gives
    // atan(-0.5774) + 1.5708 = -0.5236 + 1.5708 = 1.0472, which is 60 degrees.
    return std::atan(-x / std::sqrt(1 - x * x)) + 2 * std::atan(1.0);
}

void CalcPos(const Variant& map, const Variant& location, double& dblLat, double& dblLon) {
    const Variant northPole = Get(map, "GetLocation", {Variant(90.0), Variant(0.0)});
    const Variant westReference = Get(map, "GetLocation", {Variant(0.0), Variant(-90.0)});
    // half is the pole-to-pole distance, the map's length for 180 degrees of arc; e.g. a location
    // half/4 from the north pole gets latitude 90 - (half/4)*180/half = 45.
    const double half =
        Distance(map, northPole, Get(map, "GetLocation", {Variant(-90.0), Variant(0.0)}));
    const double quarter = half / 2;
    dblLat = 90 - Divide(Distance(map, northPole, location) * 180, half);
    const double d2 =
        Distance(map, Get(map, "GetLocation", {Variant(dblLat), Variant(0.0)}), location);
    // d2 as a central angle is d2*pi/half; the spherical cosine law for two points on one
    // parallel, cos(angle) = sin²(lat) + cos²(lat)·cos(Δlon), is then solved for cos(Δlon), which
    // Arccos turns into degrees.
    const double c = std::cos(Divide(2 * d2 * kPi, 2 * half));
    const double r = dblLat / 180 * kPi;
    const double x = Divide(c - std::sin(r) * std::sin(r), std::cos(r) * std::cos(r));
    dblLon = Arccos(x) * 180 / kPi;
    // Arccos only gives 0 to 180 degrees, so the sign comes from the distance to latitude 0,
    // longitude -90: within a quarter of half (90 degrees of arc) means a longitude between -180
    // and 0, the western side.
    if (Distance(map, westReference, location) < quarter) dblLon = -dblLon;
}

Variant GetAreaName(const Variant& map, const Variant& location, int16_t areaKind) {
    const Variant style = Get(map, "MapStyle");
    const Variant altitude = Get(map, "Altitude");
    // A setting is changed only if it differs from the value forced below, and these flags decide
    // which saved values are put back after the lookup.
    const bool styleChanged = !runtime::VarEquals(style, Variant(int16_t{2}));
    const bool altitudeChanged = runtime::CStr(altitude) != "15";
    const int wanted = areaKind == 0 ? 9 : areaKind == 1 ? 10 : areaKind == 2 ? 17 : -1;
    Variant answer;
    // Only run-time errors raised during the lookup are caught; the restore steps below still run,
    // and the empty answer then becomes "Location Not Found".
    try {
        if (styleChanged) Put(map, "MapStyle", Variant(int16_t{2}));
        if (altitudeChanged) Put(map, "Altitude", Variant("15"));
        Call(location, "GoTo");
        const Variant x = Get(map, "LocationToX", {location});
        const Variant y = Get(map, "LocationToY", {location});
        const Variant objects = Get(map, "ObjectsFromPoint", {x, y});
        const int32_t count = runtime::CLng(Get(objects, "Count"));
        if (count > 0) {
            // The object list is 1-based; the first item with a non-blank name and the wanted type
            // wins, and items with blank names are skipped even if their type matches.
            for (int32_t i = 1; i <= count; ++i) {
                const Variant item = Get(objects, "Item", {Variant(i)});
                const Variant name = Get(item, "Name");
                if (runtime::Trim(runtime::CStr(name)).empty()) continue;
                if (runtime::VarEquals(Get(item, "Type"), Variant(int32_t{wanted}))) {
                    answer = name;
                    break;
                }
            }
        } else {
            // Nothing at all under the point is reported here; objects that are present but match
            // nothing leave the answer empty, and the check after the restore turns that into the
            // same text.
            answer = Variant("Location Not Found");
        }
    } catch (const runtime::Error&) {
    }
    if (styleChanged) Put(map, "MapStyle", style);
    if (altitudeChanged) Put(map, "Altitude", altitude);
    // Covers an answer that was never set (an error or no match) as well as an empty text, so
    // callers always get either a name or the not-found text.
    if (answer.IsEmpty() || (answer.IsString() && answer.Str().empty()))
        answer = Variant("Location Not Found");
    return answer;
}

std::string MilesAgoToKm(const std::string& text) {
    try {
        // InStr is 1-based with 0 for absent; e.g. "(Last fill was 120 miles ago)" gives was 12
        // and miles 20, so length 3 reads "120" from position 16, which becomes 193.12 km; the
        // result is "(Last fill was 193.12 km ago)", with anything after "miles" replaced by " km
        // ago)".
        const int32_t was = runtime::InStr(text, "was");
        const int32_t miles = runtime::InStr(text, "miles");
        if (was == 0 || miles == 0) return text;
        const int32_t length = miles - was - 5;
        if (length < 0) return text;
        const std::string part = runtime::Trim(runtime::Mid(text, was + 4, length));
        if (!runtime::IsNumeric(Variant(part))) return text;
        const double km = runtime::Round(runtime::CDbl(Variant(part)) * kKmPerMile, 2);
        return runtime::Left(text, was - 1) + "was " + runtime::CStr(Variant(km)) + " km ago)";
    } catch (const runtime::Error&) {
        return text;
    }
}

bool ParseCoordinatePair(std::string_view text, double& latitude, double& longitude) {
    // Only the first "|" splits the text; e.g. " 47.6 | -122.3 " gives 47.6 and -122.3, while
    // "1|2|3" fails because "2|3" is not numeric. The outputs are untouched when it fails.
    const int32_t bar = runtime::InStr(text, "|");
    if (bar == 0) return false;
    const Variant lat(runtime::Trim(runtime::Left(text, bar - 1)));
    const Variant lon(runtime::Trim(runtime::Mid(text, bar + 1)));
    if (!runtime::IsNumeric(lat) || !runtime::IsNumeric(lon)) return false;
    latitude = runtime::CDbl(lat);
    longitude = runtime::CDbl(lon);
    return true;
}

std::optional<int16_t> CountryCode(std::string_view upperCountry) {
    for (const Country& c : kCountries)
        for (const char* name : c.names)
            if (name && upperCountry == name) return c.code;
    return std::nullopt;
}

bool AcceptsQuality(double quality, int16_t ambiguous) {
    // Quality 1 is always taken. Quality 2 needs an Ambiguous choice of 1 or 2, and quality 3
    // needs exactly 2. Every other quality, fractional ones included, is refused.
    if (quality == 1) return true;
    if (quality == 2) return ambiguous == 1 || ambiguous == 2;
    if (quality == 3) return ambiguous == 2;
    return false;
}

const char* ProgIdOf(int16_t version) {
    switch (version) {
        case 0:
            return "MapPoint.Application";
        case 1:
            return "MapPoint.Application.NA";
        case 2:
            return "MapPoint.Application.EU";
        default:
            return nullptr;
    }
}

int64_t TimeTextSpan(std::string_view interval, const std::string& timeText) {
    // Only the time of day counts: a stored text that holds a date (midnight was once stored as
    // the date alone) must not read as years of minutes.
    const double serial = runtime::CDate(Variant(timeText)).serial;
    // e.g. "2:30 PM" has serial 0.604166…, so the span is 870 minutes for "n" and 14 for "h"; a
    // text CDate cannot read raises a type mismatch.
    const double timeOfDay = std::fabs(serial - std::trunc(serial));
    return runtime::DateDiff(interval, runtime::Date{0}, runtime::Date{timeOfDay});
}

double FlexibilityDays(std::string_view text) {
    struct Row {
        const char* text;
        int minutes;
    };
    static constexpr Row kRows[] = {{"1 min", 1},     {"5 mins", 5},    {"10 mins", 10},
                                    {"1/4 hour", 15}, {"1/2 hour", 30}, {"1 hour", 60},
                                    {"2 hours", 120}};
    // Exact, case-sensitive match; minutes are divided by the 1440 minutes of a day, e.g. "1/4
    // hour" gives 15/1440 ≈ 0.0104 days.
    for (const Row& r : kRows)
        if (text == r.text) return r.minutes / 1440.0;
    return 0;
}

}  // namespace qip::routing
