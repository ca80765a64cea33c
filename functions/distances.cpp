// QIPDistance and QIPDistance2WP.
#include <cmath>

#include "functions/common.h"
#include "functions/connect.h"
#include "functions/distance.h"
#include "functions/shared_api.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace qip {

using runtime::Variant;

namespace {

// The rounded distance, or the number 0 that equal positions give.
Variant Rounded(const Variant& d) {
    return d.IsDouble() ? Variant(RoundDistance(d.Dbl())) : d;
}

}  // namespace

// Looks up one code and returns the first row's position. The code goes through base::Scramble
// before it is bound, and both values read back go through it again. With canada set, a code
// longer than five characters and CanadaEnabled, a second table is joined by Union. The code is
// then bound a second time, because each ? takes its own value, in order.
bool Connect::ReadPosition(const std::string& code, bool canada, std::string& lat,
                           std::string& lon) {
    const std::string s = base::Scramble(code);
    std::string sql = "SELECT Latitude, Longitude FROM QIPZipCodeData WHERE ZipCode = ?";
    std::vector<Variant> values{Variant(s)};
    if (canada && runtime::Len(code) > 5 && CanadaEnabled) {
        sql += " Union Select Latitude, Longitude FROM " + base::CanadaRef(CanadaPath) +
               " WHERE ZipCode = ?";
        values.emplace_back(s);
    }
    runtime::Ref<ado::Recordset> rs = ado::OpenQuery(MainConnection(), sql, values);
    // Only the first row is read. The recordset is closed before returning, whether or not a row
    // was found.
    bool found = !rs->EndOfFile();
    if (found) {
        lat = base::Scramble(runtime::CStr(rs->Fields(Variant("Latitude"))->Value()));
        lon = base::Scramble(runtime::CStr(rs->Fields(Variant("Longitude"))->Value()));
    }
    rs->Close();
    return found;
}

Variant Connect::QIPDistance(std::string ZipCode1, std::string& Zipcode2, std::string DType) {
    try {
        Begin(1, true, true);
        // The blank check comes before base::Normalize, so it sees the codes as passed.
        if (ZipCode1.empty() || Zipcode2.empty())
            return Variant("Zip Code Fields Can Not Be Blank");
        base::Normalize(ZipCode1);
        base::Normalize(Zipcode2);
        MainConnection();
        std::string result;
        std::string lat1, lon1, lat2, lon2;
        // Both codes are looked up before a result is reported, so two missing codes give one
        // combined message. For example, a missing first code with a found second one gives "Zip
        // Code1 Not Found". A zero coordinate for the first code returns at once, before the
        // second code is read.
        if (!ReadPosition(ZipCode1, true, lat1, lon1))
            result = "Zip Code1 Not Found";
        else if (ReadsAsZero(lat1) || ReadsAsZero(lon1))
            return Variant("Location data not available for " + ZipCode1);
        if (!ReadPosition(Zipcode2, true, lat2, lon2))
            result = result == "Zip Code1 Not Found" ? "Zip Code1 and Zip Code2 Not Found"
                                                     : "Zip Code2 Not Found";
        else if (ReadsAsZero(lat2) || ReadsAsZero(lon2))
            return Variant("Location data not available for " + Zipcode2);
        if (!result.empty()) return Variant(result);
        Variant a(lat1), b(lon1), c(lat2), d(lon2);
        return Rounded(GreatCircleDistance(a, b, c, d, Variant(DType)));
    } catch (const runtime::Error& e) {
        return Variant("Error: " + Named(e).Description());
    }
}

Variant Connect::QIPDistance2WP(Variant& Lat1, Variant& Lon1, Variant& Lat2, Variant& Lon2,
                                std::string& Unit) {
    try {
        Begin(1, false, true);
        // A cell reference stands for its cell's value.
        for (Variant* v : {&Lat1, &Lon1, &Lat2, &Lon2})
            if (v->IsObject()) *v = runtime::DefaultValue(*v);
        // A text holding "|" is a "lat|lon" pair. InStr is 1-based and gives 0 when the character
        // is absent. For "40.7 | -74.0", p = 6: Left gives "40.7 " and Mid gives " -74.0", and
        // both are trimmed. The pair overwrites both arguments, so the longitude argument passed
        // in is ignored. A Null or Missing latitude, or a text without "|", leaves both as they
        // are.
        auto split = [](Variant& lat, Variant& lon) {
            if (lat.IsNull() || lat.IsMissing()) return;
            const std::string text = runtime::CStr(lat);
            const int32_t p = runtime::InStr(text, "|");
            if (p == 0) return;
            Variant la(runtime::CDbl(Variant(runtime::Trim(runtime::Left(text, p - 1)))));
            Variant lo(runtime::CDbl(Variant(runtime::Trim(runtime::Mid(text, p + 1)))));
            lat = la;
            lon = lo;
        };
        split(Lat1, Lon1);
        split(Lat2, Lon2);
        auto absent = [](const Variant& v) { return v.IsNull() || v.IsMissing(); };
        // Checks run in passes: presence of all four values, then IsNumeric, then range. The first
        // test that fails, in that order, decides the message.
        if (absent(Lat1)) return Variant("You must enter a latitude for WayPoint 1");
        if (absent(Lon1)) return Variant("You must enter a longitude for WayPoint 1");
        if (absent(Lat2)) return Variant("You must enter a latitude for WayPoint 2");
        if (absent(Lon2)) return Variant("You must enter a longitude for WayPoint 2");
        if (!runtime::IsNumeric(Lat1))
            return Variant("You must enter a valid latitude for WayPoint 1");
        if (!runtime::IsNumeric(Lon1))
            return Variant("You must enter a valid longtitude for WayPoint 1");
        if (!runtime::IsNumeric(Lat2))
            return Variant("You must enter a valid latitude for WayPoint 2");
        if (!runtime::IsNumeric(Lon2))
            return Variant("You must enter a valid longtitude for WayPoint 2");
        // The limits are inclusive: 90 and -180 pass, while 90.0001 does not.
        auto outside = [](const Variant& v, double limit) {
            double d = runtime::CDbl(v);
            return d < -limit || d > limit;
        };
        if (outside(Lat1, 90))
            return Variant("You must enter a valid latitude for WayPoint 1 between -90 and 90");
        if (outside(Lon1, 180))
            return Variant("You must enter a valid longtitude for WayPoint 1 between -180 and 180");
        if (outside(Lat2, 90))
            return Variant("You must enter a valid latitude for WayPoint 2 between -90 and 90");
        if (outside(Lon2, 180))
            return Variant("You must enter a valid longtitude for WayPoint 2 between -180 and 180");
        // Unlike QIPDistance, the result is not rounded here. Equal positions give the Integer 0.
        return GreatCircleDistance(Lat1, Lon1, Lat2, Lon2, Variant(Unit));
    } catch (const runtime::Error& e) {
        return Variant("Error: " + e.Description());
    }
}

}  // namespace qip
