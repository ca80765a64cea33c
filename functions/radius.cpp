// QIPRadius: every code within a radius of a centre code, nearest first, over a location table
// kept in the Connect object.
#include <cmath>

#include "functions/common.h"
#include "functions/connect.h"
#include "functions/distance.h"
#include "functions/message_filter.h"
#include "functions/quick_sort.h"
#include "functions/shared_api.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace qip {

using runtime::Variant;

namespace {

constexpr int32_t kCellTextLimit = 32767;
constexpr int32_t kLastArrayRow = 65000;

// The number a coordinate text gives the distance formula under the current separator.
double Coordinate(const std::string& text, char separator) {
    return runtime::CDbl(Variant(separator == ',' ? runtime::Replace(text, ".", ",") : text));
}

void Parse(ZipLocation& z, char separator) {
    z.lat = Coordinate(z.latitude, separator);
    z.lon = Coordinate(z.longitude, separator);
    const double phi = DegToRad(Variant(z.lat)).Dbl();
    z.sinLat = std::sin(phi);
    z.cosLat = std::cos(phi);
    z.parsed = true;
}

}  // namespace

// Takes the distance from the centre to each kept row (filling the table first when it is
// empty) and adds every row within the radius to the working list. A row whose latitude alone
// lies further off than the radius cannot be within it (the arc is at least the difference of
// the latitudes), so its formula is skipped: the list is the one a full computation gives.
void Connect::FillOrScanRadius(const ZipLocation& centre, double mileage,
                               const std::string& unit, int16_t dbType, runtime::Array& list,
                               int32_t& n) {
    const double factor = UnitFactor(Variant(unit));
    const double perDegree = kMilesPerDegree * factor;
    const double margin = 0.001 + std::fabs(mileage) * 1e-9;
    const bool centreInRange = std::fabs(centre.lat) <= 90;
    auto take = [&](const ZipLocation& row) {
        double d;
        if (row.latitude == centre.latitude && row.longitude == centre.longitude) {
            d = 0;
        } else {
            if (centreInRange && std::fabs(row.lat) <= 90 &&
                std::fabs(row.lat - centre.lat) * perDegree > mileage + margin)
                return;
            d = RoundDistance(DistanceFromParts(centre.sinLat, centre.cosLat, row.sinLat,
                                                row.cosLat, centre.lon, row.lon, factor));
        }
        if (n > list.UBound(2)) list.RedimPreserve(list.UBound(2) * 2);
        if (d <= mileage) {
            list(0, n) = Variant(row.code);
            list(1, n) = Variant(d);
            ++n;
        }
    };

    const char separator = base::DecimalSep() == "," ? ',' : '.';
    if (!ZipCache.empty()) {
        if (ZipCacheSeparator != separator) {
            for (ZipLocation& z : ZipCache) Parse(z, separator);
            ZipCacheSeparator = separator;
        }
        for (const ZipLocation& row : ZipCache) take(row);
        return;
    }

    std::string sql;
    const std::string canada = base::CanadaRef(CanadaPath);
    if (!CanadaEnabled || dbType == 1)
        sql = "SELECT Distinct ZipCode, Latitude, Longitude FROM QIPZipCodeData Order by ZipCode Asc";
    else if (dbType == 0)
        sql = "SELECT Distinct ZipCode, Latitude, Longitude FROM QIPZipCodeData Union Select "
              "Distinct ZipCode, Latitude, Longitude From " + canada + " Order by ZipCode Asc";
    else if (dbType == 2)
        sql = "SELECT Distinct ZipCode, Latitude, Longitude From " + canada +
              " Order by ZipCode Asc";
    ZipCacheSeparator = separator;
    ZipCacheCanada = CanadaEnabled;
    try {
        com::Ref<ado::Recordset> rs = ado::OpenQuery(MainConnection(), sql);
        auto fields = rs->Fields();
        auto code = fields->Item(Variant(int32_t{0}));
        auto lat = fields->Item(Variant(int32_t{1}));
        auto lon = fields->Item(Variant(int32_t{2}));
        for (; !rs->EndOfFile(); rs->MoveNext()) {
            if (ZipCache.size() >= kZipCacheRows) runtime::Raise(runtime::errSubscript);
            ZipLocation& z = ZipCache.emplace_back();
            z.code = base::Scramble(runtime::CStr(code->Value()));
            z.latitude = base::Scramble(runtime::CStr(lat->Value()));
            z.longitude = base::Scramble(runtime::CStr(lon->Value()));
            Parse(z, separator);
            take(z);
        }
        rs->Close();
    } catch (...) {
        // A table filled part way would pass for the whole one at the next call.
        ZipCache.clear();
        throw;
    }
}

Variant Connect::QIPRadius(std::string ZipCode1, double& Mileage, std::string DType,
                           int16_t OutputType, int16_t DB_Type) {
    try {
        Begin(1, true, true);
        if (ZipCode1.empty()) return Variant("ZipCode and Mileage Fields Can Not Be Blank");
        base::Normalize(ZipCode1);
        const com::Ref<ado::Connection>& conn = MainConnection();
        MessageFilterAway filterAway(SavedMessageFilter, CanadaEnabled);

        const std::string s = base::Scramble(ZipCode1);
        const std::string us = "SELECT Latitude, Longitude FROM QIPZipCodeData WHERE ZipCode = ?";
        const std::string ca = base::CanadaRef(CanadaPath) + " WHERE ZipCode = ?";
        std::string sql;
        std::vector<Variant> values{Variant(s)};
        if (!CanadaEnabled || DB_Type == 1) {
            sql = us;
        } else if (DB_Type == 0) {
            sql = us + " Union Select Latitude, Longitude From " + ca;
            values.emplace_back(s);
        } else if (DB_Type == 2) {
            sql = "SELECT Latitude, Longitude From " + ca;
        } else {
            values.clear();
        }
        ZipLocation centre;
        {
            com::Ref<ado::Recordset> rs = ado::OpenQuery(conn, sql, values);
            if (rs->EndOfFile()) {
                rs->Close();
                return Variant("ZipCode Not Found");
            }
            centre.latitude = base::Scramble(runtime::CStr(rs->Fields(Variant("Latitude"))->Value()));
            centre.longitude = base::Scramble(runtime::CStr(rs->Fields(Variant("Longitude"))->Value()));
            rs->Close();
        }

        if (!ZipCache.empty() && (DB_Type != ZipCacheDbType || CanadaEnabled != ZipCacheCanada))
            ZipCache.clear();
        ZipCacheDbType = DB_Type;

        // The centre's numbers, read the way GreatCircleDistance reads them.
        const char separator = base::DecimalSep() == "," ? ',' : '.';
        Parse(centre, separator);

        runtime::Array list(0, 1, 0, 1000);
        int32_t n = 0;
        FillOrScanRadius(centre, Mileage, DType, DB_Type, list, n);
        if (n == 0) runtime::Raise(runtime::errSubscript);
        list.RedimPreserve(n - 1);
        if (n > 1) QuickSortArray(list, 0, n - 1, 1, true);

        if (OutputType == 1) {
            std::string text;
            for (int32_t i = 0; i < n; ++i)
                text += "|" + list(0, i).Str() + "," + runtime::CStr(list(1, i));
            text += "|";
            if (runtime::Len(text) > kCellTextLimit)
                return Variant("Too many Zip Codes returned to display in a cell, try a smaller radius.");
            return Variant(text);
        }
        const int32_t m = std::min(n - 1, kLastArrayRow);
        runtime::Array out(0, m, 0, 1);
        for (int32_t i = 0; i <= m; ++i) {
            out(i, 0) = list(0, i);
            out(i, 1) = list(1, i);
        }
        return Variant(std::move(out));
    } catch (const runtime::Error& e) {
        return Variant("Error: " + e.Description());
    }
}

}  // namespace qip
