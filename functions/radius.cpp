// QIPRadius: every code within a radius of a centre code, nearest first, over a location table
// kept in the Connect object.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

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

// The number a coordinate text gives the distance formula under the current separator.
double Coordinate(const std::string& text, char separator) {
    double d;
    if (runtime::GetLocale().decimal == separator && ReadPlainDecimal(text, d)) return d;
    return runtime::CDbl(Variant(separator == ',' ? runtime::Replace(text, ".", ",") : text));
}

void Parse(ZipLocation& z, char separator) {
    z.lat = Coordinate(z.latitude, separator);
    z.lon = Coordinate(z.longitude, separator);
    const double phi = (z.lat * kPi) / 180;  // as DegToRad
    z.sinLat = std::sin(phi);
    z.cosLat = std::cos(phi);
    z.parsed = true;
}

// The plain text of a stored one (ScrambleText), ASCII without decoding.
std::string Unscramble(std::string_view stored) {
    for (char c : stored)
        if (c & 0x80) return base::Scramble(std::string(stored));
    const size_t n = stored.size(), half = n / 2, offset = half + n % 2;
    std::string s(stored);
    for (size_t i = 0; i < half; ++i) std::swap(s[i], s[i + offset]);
    return s;
}

// Stable sort of (key, index) pairs by key, one byte a pass from the lowest, passing over the
// bytes that all keys share: the order std::sort gives the pairs when the indexes rise.
void RadixSort(std::vector<std::pair<uint64_t, uint32_t>>& items) {
    std::vector<std::array<uint32_t, 256>> counts(8, std::array<uint32_t, 256>{});
    for (const auto& item : items)
        for (int b = 0; b < 8; ++b) ++counts[b][(item.first >> (8 * b)) & 0xff];
    std::vector<std::pair<uint64_t, uint32_t>> other(items.size());
    for (int b = 0; b < 8; ++b) {
        auto& count = counts[b];
        if (std::find(count.begin(), count.end(), items.size()) != count.end()) continue;
        uint32_t at = 0;
        for (uint32_t& c : count) at += std::exchange(c, at);
        for (const auto& item : items) other[count[(item.first >> (8 * b)) & 0xff]++] = item;
        items.swap(other);
    }
}

bool Ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

// A text of up to 7 ASCII bytes as one number: its bytes (A-Z folded to a-z, as NoCaseKey folds
// them, zeros to the seventh), then its length. Two such texts' numbers are equal, and ordered,
// as their NoCaseKeys are.
uint64_t PackedShortKey(std::string_view text) {
    uint64_t p = 0;
    for (size_t i = 0; i < 7; ++i) {
        const auto b = static_cast<uint8_t>(i < text.size() ? text[i] : 0);
        p = (p << 8) | (b >= 'A' && b <= 'Z' ? b + 32 : b);
    }
    return (p << 8) | text.size();
}

// A found row with its distance in ten-thousandths, for sorting in 8 bytes.
struct TenThousandths {
    uint32_t row, count;
};

// The string of a short code kept as its bytes, zeros to the seventh and then its length: copied
// from the kept bytes in a fixed number of them, with no call for the length.
std::string ShortCodeText(const std::array<char, 8>& code) {
    std::string text(code.data(), 7);
    text.resize(static_cast<size_t>(code[7]));
    return text;
}

// The rounded distance of an arc given by its chord between unit vectors, when that is surely the
// one the distance formula gives. The two ways differ by far less than 1e-13 (1 + 1 / arc + arc)
// radians (the formula's cosine loses digits on short arcs; millions of pairs measured stayed
// below 1% of that), so a result is taken only when nothing within twice that of it rounds
// another way.
class ArcDistance {
  public:
    explicit ArcDistance(double factor)
        : perRadian_((180 / kPi) * kMilesPerDegree * factor),
          slack_(1e-13 * 10000.0 * perRadian_ * 2) {}

    bool Rounded(double chordSquared, double& d) const {
        if (!(chordSquared >= 1e-12)) return false;  // arcs below about 0.004 miles
        const double s = std::sqrt(chordSquared) * 0.5;
        double half;
        if (s <= 0.1)
            half = Arcsine(s);
        else if (s <= 0.45)
            half = std::asin(s);
        else
            return false;
        const double arc = 2 * half;
        const double scaled = arc * perRadian_ * 10000.0;
        // Nearest, or off by one where the test below turns it down.
        const auto whole = static_cast<double>(static_cast<int64_t>(scaled + 0.5));
        if (0.5 - std::fabs(scaled - whole) <= slack_ * (1 + 1 / arc + arc)) return false;
        d = whole / 10000.0;
        return true;
    }

  private:
    // The arcsine's series to the term in s^15, for s <= 0.1 (the rest is below 1e-18).
    static double Arcsine(double s) {
        const double t = s * s;
        return s * (1 + t * (1.0 / 6 +
                             t * (3.0 / 40 +
                                  t * (5.0 / 112 +
                                       t * (35.0 / 1152 +
                                            t * (63.0 / 2816 +
                                                 t * (231.0 / 13312 + t * (143.0 / 10240))))))));
    }
    double perRadian_, slack_;
};

}  // namespace

// Strips of latitude, each one's rows by longitude: a search reads only the rows of the strips
// its reach meets, in the longitudes it can reach there. Rows with a latitude outside +-90 or a
// longitude outside +-180 (or no number) are elsewhere, and every search computes them.
struct Connect::ZipCacheIndex::Grid {
    static constexpr int kStrips = 720;
    static constexpr double kStripDegrees = 180.0 / kStrips;
    // The strip of a latitude within +-90 (90 itself in the last one); rises with the latitude.
    static int Strip(double lat) {
        return std::min(kStrips - 1, static_cast<int>((lat + 90) / kStripDegrees));
    }
    static double South(int strip) { return strip * kStripDegrees - 90; }

    struct Place {
        double x, y, z;  // the unit vector
        uint32_t row;
    };
    std::vector<uint32_t> start;  // each strip's first place, and the end
    std::vector<double> lon;      // each place's longitude
    std::vector<Place> places;
    std::vector<uint32_t> elsewhere;
};

// Takes the distance from the centre to each kept row (filling the table first when it is
// empty) and adds every row within the radius to the working list. Rows that cannot be within
// the radius skip the formula, so the list is the one a full computation gives: the arc is at
// least the difference of the latitudes, and, since hav(arc) >= cos(lat1) cos(lat2) hav(dlon),
// for rows inside that latitude band at least 2 asin(sqrt(cos(lat1) cos(lat2)) sin(dlon / 2))
// with cos(lat2) no smaller than at the band's edge nearer a pole. On a kept table, rows in
// reach take their distance from the chord where that is surely the formula's.
void Connect::FillOrScanRadius(const ZipLocation& centre, double mileage, const std::string& unit,
                               int16_t dbType, std::vector<RadiusRecord>& list) {
    const double factor = UnitFactor(Variant(unit));
    const double perDegree = kMilesPerDegree * factor;
    const double reach = (mileage + 0.01 + std::fabs(mileage) * 1e-9) / perDegree;  // degrees
    const double rad = kPi / 180;
    const bool filter = std::fabs(centre.lat) <= 90 && reach >= 0 && reach < 90;
    double lonReach = 360;  // no longitude test
    if (filter) {
        const double edge = std::min(90.0, std::fabs(centre.lat) + reach);
        const double cosProduct = std::cos(centre.lat * rad) * std::cos(edge * rad);
        const double s = std::sin(reach * rad / 2);
        if (cosProduct > 0 && s * s < cosProduct)
            lonReach = 2 * std::asin(s / std::sqrt(cosProduct)) / rad * (1 + 1e-9) + 1e-9;
    }
    // Equal texts give equal numbers, so the centre's own rows pass these tests.
    auto outside = [&](double lat, double lon) {
        if (!filter || !(std::fabs(lat) <= 90)) return false;
        if (std::fabs(lat - centre.lat) > reach) return true;
        double dLon = std::fabs(lon - centre.lon);
        if (dLon >= 360) dLon = std::fmod(dLon, 360.0);
        if (dLon > 180) dLon = 360 - dLon;
        return dLon > lonReach;
    };
    // Equal texts give equal numbers, so only a row with the centre's numbers (or with no number
    // to compare) has its texts compared.
    auto distance = [&](double lat, double lon, double sinLat, double cosLat, uint32_t r) {
        if (!(lat < centre.lat || lat > centre.lat || lon < centre.lon || lon > centre.lon) &&
            ZipCache[r].latitude == centre.latitude && ZipCache[r].longitude == centre.longitude)
            return 0.0;
        return RoundToFourPlaces(DistanceFromParts(centre.sinLat, centre.cosLat, sinLat, cosLat,
                                                   centre.lon, lon, factor));
    };
    auto take = [&](uint32_t r) {
        const ZipLocation& z = ZipCache[r];
        if (outside(z.lat, z.lon)) return;
        const double d = distance(z.lat, z.lon, z.sinLat, z.cosLat, r);
        if (d <= mileage) list.push_back({r, d});
    };

    const char separator = base::DecimalSep() == "," ? ',' : '.';
    if (!ZipCache.empty()) {
        if (ZipCacheSeparator != separator) {
            for (ZipLocation& z : ZipCache) Parse(z, separator);
            ZipCacheSeparator = separator;
        }
        if (!filter || !std::isfinite(centre.lon)) {
            for (uint32_t r = 0; r < ZipCache.size(); ++r) take(r);
            return;
        }
        using Grid = ZipCacheIndex::Grid;
        const Grid& grid = *KeptIndex().grid;
        // The rows found are marked, one bit a row, and given back in table order: the
        // nearest-first sort keeps equal distances in the order the full scan gives them.
        std::vector<uint64_t> found((ZipCache.size() + 63) / 64);
        std::vector<double>& distanceOf = zipCacheIndex_.distanceOf;
        auto keep = [&](uint32_t r, double d) {
            if (!(d <= mileage)) return;
            found[r / 64] |= uint64_t{1} << (r % 64);
            distanceOf[r] = d;
        };
        auto exact = [&](uint32_t r) {
            const ZipLocation& z = ZipCache[r];
            keep(r, distance(z.lat, z.lon, z.sinLat, z.cosLat, r));
        };
        // Rows whose chord is longer than that of the reach (which has the slack above) are out.
        const double reachArc = reach * rad + 1e-9;
        const double chord = reachArc < kPi ? 2 * std::sin(reachArc / 2) + 1e-9 : 4;
        const double centreLon = centre.lon * rad;
        const double cx = centre.cosLat * std::cos(centreLon),
                     cy = centre.cosLat * std::sin(centreLon), cz = centre.sinLat;
        const ArcDistance arc(factor);
        // Each strip of latitude the reach meets, over the longitudes it can reach there (the
        // bound above, taken at the strip's edge nearer a pole).
        const double margin = 1e-9 * (1 + reach);
        const double lowest = centre.lat - reach - margin, highest = centre.lat + reach + margin;
        const double cosCentre = std::cos(centre.lat * rad), s = std::sin(reach * rad / 2);
        double wrapped = std::fmod(centre.lon, 360.0);
        if (wrapped >= 180) wrapped -= 360;
        if (wrapped < -180) wrapped += 360;
        const uint32_t* starts = grid.start.data();
        for (int k = Grid::Strip(std::max(-90.0, lowest));
             k <= Grid::Strip(std::min(90.0, highest)); ++k) {
            const double edge = std::min(
                {90.0, std::fabs(centre.lat) + reach + margin,
                 std::max(std::fabs(Grid::South(k)), std::fabs(Grid::South(k + 1))) + 1e-9});
            const double cosProduct = cosCentre * std::cos(edge * rad);
            double spans[2][2] = {{-1000, 1000}, {1, 0}};
            if (cosProduct > 0 && s * s < cosProduct) {
                const double lonReach =
                    2 * std::asin(s / std::sqrt(cosProduct)) / rad * (1 + 1e-9) + 1e-9 + margin;
                if (lonReach < 180) {
                    const double west = wrapped - lonReach, east = wrapped + lonReach;
                    spans[0][0] = west;
                    spans[0][1] = east;
                    if (west < -180) {
                        spans[1][0] = west + 360;
                        spans[1][1] = 1000;
                    } else if (east > 180) {
                        spans[1][0] = -1000;
                        spans[1][1] = east - 360;
                    }
                }
            }
            const double* lons = grid.lon.data();
            for (const auto& span : spans) {
                if (span[0] > span[1]) continue;
                const uint32_t from = static_cast<uint32_t>(
                    std::lower_bound(lons + starts[k], lons + starts[k + 1], span[0]) - lons);
                const uint32_t to = static_cast<uint32_t>(
                    std::upper_bound(lons + from, lons + starts[k + 1], span[1]) - lons);
                for (uint32_t at = from; at < to; ++at) {
                    const Grid::Place& p = grid.places[at];
                    const double dx = p.x - cx, dy = p.y - cy, dz = p.z - cz;
                    const double c2 = dx * dx + dy * dy + dz * dz;
                    if (!(c2 <= chord * chord)) continue;
                    double d;
                    if (arc.Rounded(c2, d))
                        keep(p.row, d);
                    else
                        exact(p.row);
                }
            }
        }
        for (uint32_t r : grid.elsewhere) exact(r);
        size_t count = list.size();
        for (uint64_t bits : found) count += static_cast<size_t>(std::popcount(bits));
        list.reserve(count);
        for (size_t w = 0; w < found.size(); ++w) {
            for (uint64_t bits = found[w]; bits != 0; bits &= bits - 1) {
                const auto r = static_cast<uint32_t>(w * 64 + std::countr_zero(bits));
                list.push_back({r, distanceOf[r]});
            }
        }
        return;
    }

    std::string sql;
    const std::string canada = base::CanadaRef(CanadaPath);
    if (!CanadaEnabled || dbType == 1)
        sql =
            "SELECT Distinct ZipCode, Latitude, Longitude FROM QIPZipCodeData Order by ZipCode Asc";
    else if (dbType == 0)
        sql =
            "SELECT Distinct ZipCode, Latitude, Longitude FROM QIPZipCodeData Union Select "
            "Distinct ZipCode, Latitude, Longitude From " +
            canada + " Order by ZipCode Asc";
    else if (dbType == 2)
        sql =
            "SELECT Distinct ZipCode, Latitude, Longitude From " + canada + " Order by ZipCode Asc";
    ZipCacheSeparator = separator;
    ZipCacheCanada = CanadaEnabled;
    ++zipCacheFill_;
    const bool mainOnly = !CanadaEnabled || dbType == 1;
    try {
        if (mainOnly && FillFromScan(separator, take)) return;
        runtime::Ref<ado::Recordset> rs = ado::OpenQuery(MainConnection(), sql);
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
            take(static_cast<uint32_t>(ZipCache.size() - 1));
        }
        rs->Close();
    } catch (...) {
        // A table filled part way would pass for the whole one at the next call.
        ZipCache.clear();
        throw;
    }
}

// The main table's distinct locations in code order, as "SELECT Distinct ZipCode, Latitude,
// Longitude FROM QIPZipCodeData Order by ZipCode Asc" gives them (the engine walks the code's
// index, rows of equal codes in table order, and passes each first one of its kind), from one plain
// scan: the ordered query is many times slower. False, with nothing kept, when a value is not a
// text (the query path answers it as before).
bool Connect::FillFromScan(char separator, const std::function<void(uint32_t)>& take) {
    // The stored texts of each row, one after another in one buffer.
    struct Row {
        uint32_t at, code, lat, lon;  // where the row starts; the three lengths
    };
    std::vector<Row> rows;
    std::string stored;
    // Each code's comparison key packed into one number while every key fits (up to 7 ASCII
    // bytes, folded as NoCaseKey folds them, then the length), which sorts as the keys do.
    std::vector<std::pair<uint64_t, uint32_t>> packed;
    bool packs = true;
    // Read from the file's pages where it can be (the engine's statements would take most of the
    // time of a first search).
    ado::TableScan scan(MainConnection(), "QIPZipCodeData", {"ZipCode", "Latitude", "Longitude"});
    std::array<ado::ScanValue, 3> values;
    while (scan.Next(values)) {
        for (const ado::ScanValue& v : values)
            if (v.kind != ado::ScanRow::kText) return false;
        const std::string_view code = values[0].text, lat = values[1].text, lon = values[2].text;
        if (stored.size() + code.size() + lat.size() + lon.size() > UINT32_MAX)
            runtime::Raise(runtime::errOutOfMemory);
        rows.push_back({static_cast<uint32_t>(stored.size()), static_cast<uint32_t>(code.size()),
                        static_cast<uint32_t>(lat.size()), static_cast<uint32_t>(lon.size())});
        stored.append(code).append(lat).append(lon);
        packs = packs && code.size() <= 7 && Ascii(code);
        if (packs) packed.push_back({PackedShortKey(code), static_cast<uint32_t>(rows.size() - 1)});
    }
    auto codeOf = [&](const Row& r) { return std::string_view(stored).substr(r.at, r.code); };
    auto latOf = [&](const Row& r) {
        return std::string_view(stored).substr(r.at + r.code, r.lat);
    };
    auto lonOf = [&](const Row& r) {
        return std::string_view(stored).substr(r.at + r.code + r.lat, r.lon);
    };
    // Sorted by the codes' comparison keys (their bytes compare as the codes do), rows of equal
    // codes in table order.
    std::vector<uint32_t> order(rows.size());
    std::vector<std::string> keys;
    if (packs) {
        if (!std::is_sorted(packed.begin(), packed.end())) RadixSort(packed);
        for (size_t k = 0; k < packed.size(); ++k) order[k] = packed[k].second;
    } else {
        keys.resize(rows.size());
        for (uint32_t r = 0; r < rows.size(); ++r) keys[r] = ado::NoCaseKey(codeOf(rows[r]));
        for (uint32_t r = 0; r < order.size(); ++r) order[r] = r;
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    }
    // Equal keys are exactly the codes the engine finds equal.
    auto sameCode = [&](size_t k) {
        return packs ? packed[k - 1].first == packed[k].first
                     : keys[order[k - 1]] == keys[order[k]];
    };
    auto same = [](std::string_view a, std::string_view b) {
        return a == b || ado::CompareNoCase(a, b) == 0;
    };
    ZipCache.reserve(std::min(rows.size(), kZipCacheRows));
    // The positions kept for the current code, to pass over a row that repeats one.
    std::vector<const Row*> group;
    for (size_t k = 0; k < order.size(); ++k) {
        const Row& row = rows[order[k]];
        if (k == 0 || !sameCode(k)) group.clear();
        bool seen = false;
        for (const Row* g : group)
            seen = seen || (same(latOf(*g), latOf(row)) && same(lonOf(*g), lonOf(row)));
        if (seen) continue;
        group.push_back(&row);
        if (ZipCache.size() >= kZipCacheRows) runtime::Raise(runtime::errSubscript);
        ZipLocation& z = ZipCache.emplace_back();
        z.code = Unscramble(codeOf(row));
        z.latitude = Unscramble(latOf(row));
        z.longitude = Unscramble(lonOf(row));
        Parse(z, separator);
        take(static_cast<uint32_t>(ZipCache.size() - 1));
    }
    return true;
}

bool Connect::IndexIsCurrent() const {
    const ZipCacheIndex& index = zipCacheIndex_;
    return index.data == ZipCache.data() && index.size == ZipCache.size() &&
           index.separator == ZipCacheSeparator && index.fill == zipCacheFill_;
}

namespace {

// A code's key as the engine's collation compares codes (ado::NoCaseKey, which folds case over
// all of Unicode), packed into one number (its bytes, then its length) when the key is up to 7
// ASCII bytes; else nothing, with the key left in `key`. Two codes the engine finds equal get the
// same number or the same key, whatever their spelling ("KAB 1C2" with the Kelvin sign as well).
std::optional<uint64_t> PackedCodeKey(std::string_view code, std::string& key) {
    std::string_view folded = code;
    if (code.size() > 7 || !Ascii(code)) {
        key = ado::NoCaseKey(code);
        folded = key;
        if (folded.size() > 7 || !Ascii(folded)) return std::nullopt;
    }
    return PackedShortKey(folded);
}

// A number whose order as unsigned is the numbers' order (-0 just before 0).
uint64_t NumberOrder(double x) {
    const auto bits = std::bit_cast<uint64_t>(x);
    return bits >> 63 ? ~bits : bits | (uint64_t{1} << 63);
}

}  // namespace

Connect::ZipCacheIndex& Connect::KeptIndex() {
    ZipCacheIndex& index = zipCacheIndex_;
    if (IndexIsCurrent()) return index;
    index = ZipCacheIndex{};
    index.data = ZipCache.data();
    index.size = ZipCache.size();
    index.separator = ZipCacheSeparator;
    index.fill = zipCacheFill_;
    const auto rows = static_cast<uint32_t>(ZipCache.size());
    index.shortCode.resize(rows);
    using Grid = ZipCacheIndex::Grid;
    auto grid = std::make_shared<Grid>();
    std::vector<std::pair<uint64_t, uint32_t>> byLongitude, byCode;
    byLongitude.reserve(rows);
    byCode.reserve(rows);
    std::string key;
    for (uint32_t r = 0; r < rows; ++r) {
        const ZipLocation& z = ZipCache[r];
        std::array<char, 8>& c = index.shortCode[r];
        c[7] = 8;
        if (z.code.size() <= 7) {
            std::copy(z.code.begin(), z.code.end(), c.begin());
            c[7] = static_cast<char>(z.code.size());
        }
        if (std::fabs(z.lat) <= 90 && std::fabs(z.lon) <= 180)
            byLongitude.push_back({NumberOrder(z.lon), r});
        else
            grid->elsewhere.push_back(r);
        if (std::optional<uint64_t> packed = PackedCodeKey(z.code, key)) {
            byCode.push_back({*packed, r});
        } else {
            auto [at, added] = index.rowOfCode.try_emplace(key, r);
            if (!added) at->second = -1;
        }
    }
    // By longitude, then (keeping that order) by strip.
    RadixSort(byLongitude);
    grid->start.assign(Grid::kStrips + 1, 0);
    for (const auto& [order, r] : byLongitude) ++grid->start[Grid::Strip(ZipCache[r].lat) + 1];
    for (int k = 0; k < Grid::kStrips; ++k) grid->start[k + 1] += grid->start[k];
    std::vector<uint32_t> next(grid->start.begin(), grid->start.end() - 1);
    grid->lon.resize(byLongitude.size());
    grid->places.resize(byLongitude.size());
    for (const auto& [order, r] : byLongitude) {
        const ZipLocation& z = ZipCache[r];
        const uint32_t at = next[Grid::Strip(z.lat)]++;
        grid->lon[at] = z.lon;
        grid->places[at] = {z.cosLat * std::cos(z.lon * (kPi / 180)),
                            z.cosLat * std::sin(z.lon * (kPi / 180)), z.sinLat, r};
    }
    index.grid = std::move(grid);
    RadixSort(byCode);
    for (size_t k = 0; k < byCode.size();) {
        size_t end = k + 1;
        while (end < byCode.size() && byCode[end].first == byCode[k].first) ++end;
        index.rowOfShortCode.push_back(
            {byCode[k].first, end - k == 1 ? int64_t{byCode[k].second} : int64_t{-1}});
        k = end;
    }
    index.distanceOf.resize(rows);
    return index;
}

const ZipLocation* Connect::KeptCentre(const std::string& code) {
    const ZipCacheIndex& index = KeptIndex();
    int64_t row = -1;
    std::string key;
    if (std::optional<uint64_t> packed = PackedCodeKey(code, key)) {
        auto it = std::lower_bound(index.rowOfShortCode.begin(), index.rowOfShortCode.end(),
                                   std::pair<uint64_t, int64_t>{*packed, INT64_MIN});
        if (it != index.rowOfShortCode.end() && it->first == *packed) row = it->second;
    } else if (auto it = index.rowOfCode.find(key); it != index.rowOfCode.end()) {
        row = it->second;
    }
    return row < 0 ? nullptr : &ZipCache[static_cast<size_t>(row)];
}

Variant Connect::QIPRadius(std::string ZipCode1, double& Mileage, std::string DType,
                           int16_t OutputType, int16_t DB_Type) {
    try {
        Begin(1, true, true);
        if (ZipCode1.empty()) return Variant("ZipCode and Mileage Fields Can Not Be Blank");
        base::Normalize(ZipCode1);
        const runtime::Ref<ado::Connection>& conn = MainConnection();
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
        // A code the kept table holds once has the position the query would give, while the
        // query reads the main file alone: the Canadian file may be gone or replaced since the
        // table was filled, and the query reads it as it is now.
        const bool mainOnly = !CanadaEnabled || DB_Type == 1;
        const bool keptFits = !ZipCache.empty() && DB_Type == ZipCacheDbType &&
                              CanadaEnabled == ZipCacheCanada && mainOnly;
        if (const ZipLocation* kept = keptFits ? KeptCentre(ZipCode1) : nullptr) {
            centre.latitude = kept->latitude;
            centre.longitude = kept->longitude;
        } else {
            runtime::Ref<ado::Recordset> rs = ado::OpenQuery(conn, sql, values);
            if (rs->EndOfFile()) {
                rs->Close();
                return Variant("ZipCode Not Found");
            }
            centre.latitude =
                base::Scramble(runtime::CStr(rs->Fields(Variant("Latitude"))->Value()));
            centre.longitude =
                base::Scramble(runtime::CStr(rs->Fields(Variant("Longitude"))->Value()));
            rs->Close();
        }

        if (!ZipCache.empty() && (DB_Type != ZipCacheDbType || CanadaEnabled != ZipCacheCanada))
            ZipCache.clear();
        ZipCacheDbType = DB_Type;

        // The centre's numbers, read the way GreatCircleDistance reads them.
        const char separator = base::DecimalSep() == "," ? ',' : '.';
        Parse(centre, separator);

        std::vector<RadiusRecord> list;
        list.reserve(1001);
        FillOrScanRadius(centre, Mileage, DType, DB_Type, list);
        const int32_t n = static_cast<int32_t>(list.size());
        if (n == 0) runtime::Raise(runtime::errSubscript);  // the cut to no records fails
        // Nearest first. Every distance is a whole number of ten-thousandths (RoundToFourPlaces),
        // and those numbers order as the distances do, so the sort moves 8 bytes a record in
        // place of 16 when each one is exactly its number over 10000; the same scheme over keys
        // in the same order leaves the records, ties included, where the distances would.
        std::vector<TenThousandths> packed;
        if (n > 1) {
            packed.reserve(list.size());
            for (const RadiusRecord& r : list) {
                const double scaled = r.distance * 10000.0;
                if (!(scaled >= 0 && scaled < 4294967295.0) || std::signbit(r.distance)) break;
                const auto k = static_cast<uint32_t>(scaled + 0.5);
                if (static_cast<double>(k) / 10000.0 != r.distance) break;
                packed.push_back({r.row, k});
            }
            if (packed.size() == list.size())
                QuickSortByKey(packed.data(), 0, n - 1,
                               [](const TenThousandths& r) { return r.count; });
            else
                QuickSortByKey(list.data(), 0, n - 1,
                               [](const RadiusRecord& r) { return r.distance; });
        }
        const bool isPacked = n > 1 && packed.size() == list.size();
        auto rowAt = [&](int32_t k) {
            return isPacked ? packed[static_cast<size_t>(k)].row : list[static_cast<size_t>(k)].row;
        };
        auto distanceAt = [&](int32_t k) {
            return isPacked ? static_cast<double>(packed[static_cast<size_t>(k)].count) / 10000.0
                            : list[static_cast<size_t>(k)].distance;
        };
        // The codes are read in distance order, from all over the table: from the short codes
        // of the search's index when there is one, else with the row a few places on fetched
        // ahead, so that the reads overlap.
        const ZipCacheIndex* index = IndexIsCurrent() ? &zipCacheIndex_ : nullptr;
        constexpr int32_t kAhead = 16;
        auto code = [&](int32_t k) -> std::string_view {
            const uint32_t row = rowAt(k);
            if (index) {
                if (k + kAhead < n) __builtin_prefetch(&index->shortCode[rowAt(k + kAhead)]);
                const std::array<char, 8>& c = index->shortCode[row];
                if (c[7] < 8) return std::string_view(c.data(), static_cast<size_t>(c[7]));
            } else if (k + kAhead < n) {
                __builtin_prefetch(&ZipCache[rowAt(k + kAhead)]);
            }
            return ZipCache[row].code;
        };

        auto codeString = [&](int32_t k) {
            if (index) {
                const std::array<char, 8>& c = index->shortCode[rowAt(k)];
                if (c[7] < 8) {
                    if (k + kAhead < n) __builtin_prefetch(&index->shortCode[rowAt(k + kAhead)]);
                    return ShortCodeText(c);
                }
            }
            return std::string(code(k));
        };

        if (OutputType == 1) {
            std::string text;
            int32_t length = 1;
            for (int32_t k = 0; k < n; ++k) {
                std::string piece = "|";
                piece.append(code(k)).append(",").append(DistanceText(distanceAt(k)));
                length += runtime::Len(piece);
                text += piece;
            }
            text += "|";
            if (length > kCellTextLimit)
                return Variant(
                    "Too many Zip Codes returned to display in a cell, try a smaller radius.");
            return Variant(text);
        }
        const int32_t m = std::min(n - 1, kLastArrayRow);
        runtime::Array out(0, m, 0, 1);
        // Each column's elements lie one after another, so they are written through pointers
        // in place of a checked index each.
        Variant* codes = &out(0, 0);
        Variant* distances = &out(0, 1);
        if (&out(m, 0) == codes + m && &out(m, 1) == distances + m) {
            // Made in the place of the new (Empty) elements: cheaper than an assignment each.
            for (int32_t i = 0; i <= m; ++i) {
                std::destroy_at(codes + i);
                ::new (static_cast<void*>(codes + i)) Variant(codeString(i));
                std::destroy_at(distances + i);
                std::construct_at(distances + i, distanceAt(i));
            }
        } else {
            for (int32_t i = 0; i <= m; ++i) {
                out(i, 0) = Variant(code(i));
                out(i, 1) = Variant(distanceAt(i));
            }
        }
        return Variant(std::move(out));
    } catch (const runtime::Error& e) {
        return Variant("Error: " + Named(e).Description());
    }
}

}  // namespace qip
