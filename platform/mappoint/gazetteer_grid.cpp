// The gazetteer's grid index: the cells of the places and the street addresses, the search of
// the nearest place and of the rows near a point or inside a box, and the sphere's distance.
#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>

#include "platform/mappoint/gazetteer.h"
#include "platform/mappoint/gazetteer_internal.h"

namespace mappoint {

namespace {

// The haversine term of two positions, the cosines of their latitudes given.
double Haversine(double lat1, double lon1, double cos1, double lat2, double lon2, double cos2) {
    double dp = lat2 * kRad - lat1 * kRad, dl = (lon2 - lon1) * kRad;
    double sp = std::sin(dp / 2), sl = std::sin(dl / 2);
    return sp * sp + cos1 * cos2 * sl * sl;
}

double MilesOfHaversine(double h) {
    double arc = 2 * std::asin(std::min(1.0, std::sqrt(h)));
    return arc / kRad * kMilesPerDegree;
}

}  // namespace

double SphereMiles(double lat1, double lon1, double lat2, double lon2) {
    return MilesOfHaversine(
        Haversine(lat1, lon1, std::cos(lat1 * kRad), lat2, lon2, std::cos(lat2 * kRad)));
}

namespace {

constexpr int kColumns = static_cast<int>(360 / kGridDegrees);

// A grid column around the globe, in [-kColumns / 2, kColumns / 2): longitude 180 is -180.
int WrapColumn(int b) {
    return ((b % kColumns) + kColumns + kColumns / 2) % kColumns - kColumns / 2;
}

// Whether column b lies in the run of columns b0..b1, around the globe.
bool InColumns(int b, int b0, int b1) {
    if (b1 - b0 + 1 >= kColumns) return true;
    return ((b - b0) % kColumns + kColumns) % kColumns <= b1 - b0;
}

// The grid cell of a point.
int64_t CellKey(double lat, double lon) {
    int a = static_cast<int>(std::floor(lat / kGridDegrees));
    int b = WrapColumn(static_cast<int>(std::floor(lon / kGridDegrees)));
    return (static_cast<int64_t>(a) << 32) ^ (b & 0xffffffff);
}

size_t Slot(int64_t key, size_t mask) {
    return static_cast<size_t>((static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

}  // namespace

template <class PointOf>
void Gazetteer::Grid::Build(size_t n, PointOf&& pointOf) {
    // The slot table grows with the cells (at most half full).
    auto place = [&](int64_t key) -> uint32_t& {
        const size_t mask = slotCell.size() - 1;
        size_t s = Slot(key, mask);
        while (slotCell[s] != 0 && slotKey[s] != key) s = (s + 1) & mask;
        slotKey[s] = key;
        return slotCell[s];
    };
    slotCell.assign(TableSize(64), 0);
    slotKey.assign(slotCell.size(), 0);
    std::vector<uint32_t> cellOf(n);
    for (size_t r = 0; r < n; ++r) {
        auto [lat, lon] = pointOf(r);
        const int64_t key = CellKey(lat, lon);
        uint32_t& cell = place(key);
        if (cell != 0) {
            cellOf[r] = cell - 1;
            continue;
        }
        keys.push_back(key);
        cell = static_cast<uint32_t>(keys.size());
        cellOf[r] = cell - 1;
        if (2 * keys.size() > slotCell.size()) {
            slotCell.assign(slotCell.size() * 2, 0);
            slotKey.assign(slotCell.size(), 0);
            for (size_t c = 0; c < keys.size(); ++c) place(keys[c]) = static_cast<uint32_t>(c + 1);
        }
    }
    start.assign(keys.size() + 1, 0);
    for (uint32_t c : cellOf) ++start[c + 1];
    for (size_t c = 0; c < keys.size(); ++c) start[c + 1] += start[c];
    rows.resize(n);
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (size_t r = 0; r < n; ++r) rows[fill[cellOf[r]]++] = static_cast<uint32_t>(r);
}

std::span<const uint32_t> Gazetteer::Grid::Find(int64_t key) const {
    const size_t mask = slotCell.size() - 1;
    for (size_t s = Slot(key, mask); slotCell[s] != 0; s = (s + 1) & mask)
        if (slotKey[s] == key) return Rows(slotCell[s] - 1);
    return {};
}

// Calls f(row) for every row in the grid cells that a circle of `miles` around the point can
// touch (the caller measures the exact distance).
template <class F>
void Gazetteer::Visit(const Grid& grid, double lat, double lon, double miles, F&& f) const {
    double dLat = miles / kMilesPerDegree;
    double c = std::cos(std::min(89.0, std::abs(lat) + dLat) * kRad);
    double dLon = c > 1e-6 ? std::min(180.0, dLat / c) : 180.0;
    int a0 = static_cast<int>(std::floor((lat - dLat) / kGridDegrees));
    int a1 = static_cast<int>(std::floor((lat + dLat) / kGridDegrees));
    int b0 = static_cast<int>(std::floor((lon - dLon) / kGridDegrees));
    int b1 = static_cast<int>(std::floor((lon + dLon) / kGridDegrees));
    // A box wider than the grid is walked cell by cell over the occupied cells only.
    if (static_cast<int64_t>(a1 - a0 + 1) * (b1 - b0 + 1) >
        static_cast<int64_t>(grid.keys.size())) {
        for (size_t cell = 0; cell < grid.keys.size(); ++cell) {
            const int64_t key = grid.keys[cell];
            int a = static_cast<int>(key >> 32);
            int b = static_cast<int>(static_cast<int32_t>(key & 0xffffffff));
            if (a < a0 || a > a1) continue;
            if (dLon < 180 && !InColumns(b, b0, b1)) continue;
            for (uint32_t r : grid.Rows(cell)) f(static_cast<int>(r));
        }
        return;
    }
    for (int a = a0; a <= a1; ++a)
        for (int b = b0; b <= b1; ++b)
            for (uint32_t r : grid.Find(Grid::Key(a, WrapColumn(b)))) f(static_cast<int>(r));
}

const Gazetteer::Grid& Gazetteer::PlaceGrid() const {
    std::call_once(placeGridOnce_, [&] {
        placeGrid_.Build(rows_.size(),
                         [&](size_t r) { return std::pair(rows_[r].lat, rows_[r].lon); });
    });
    return placeGrid_;
}

const Gazetteer::Grid& Gazetteer::AddressGrid() const {
    std::call_once(addressGridOnce_, [&] {
        addressGrid_.Build(addresses_.size(), [&](size_t r) {
            return std::pair(addresses_[r].lat, addresses_[r].lon);
        });
    });
    return addressGrid_;
}

std::vector<int> Gazetteer::AddressesNear(double lat, double lon, double miles) const {
    std::vector<std::pair<double, int>> found;
    Visit(AddressGrid(), lat, lon, miles, [&](int r) {
        double d = SphereMiles(lat, lon, addresses_[r].lat, addresses_[r].lon);
        if (d <= miles) found.emplace_back(d, r);
    });
    std::sort(found.begin(), found.end());
    std::vector<int> out;
    for (auto& [d, r] : found) out.push_back(r);
    return out;
}

bool Gazetteer::AnyAddressNear(double lat, double lon, double miles, Edition edition) const {
    bool any = false;
    Visit(AddressGrid(), lat, lon, miles, [&](int r) {
        const Address& a = addresses_[r];
        any =
            any || (InEdition(a.country, edition) && SphereMiles(lat, lon, a.lat, a.lon) <= miles);
    });
    return any;
}

int Gazetteer::NearestPlace(double lat, double lon, double miles, Edition edition,
                            PlaceWith with) const {
    const Grid& grid = PlaceGrid();
    const int needed = with == PlaceWith::Postal   ? kPostal
                       : with == PlaceWith::County ? kCounty
                       : with == PlaceWith::Msa    ? kMsa
                       : with == PlaceWith::Tract  ? kTract
                                                   : -1;
    // A text no place has (a gazetteer without tracts) leaves nothing to look for.
    if (needed >= 0 && !hasText_[needed]) return -1;
    int best = -1;
    double bestMiles = miles, bestH = 0;
    const double cosLat = std::cos(lat * kRad);
    const double half = std::min(miles / kMilesPerDegree * kRad / 2, std::numbers::pi / 2);
    const double hMiles = std::sin(half) * std::sin(half);
    // Places are compared by their haversine term, which grows with the distance; the miles (an
    // arcsine) are worked out only where the order of the miles could differ from it: near the
    // best so far and near the limit. The country's text is read only of a place that is nearer.
    auto consider = [&](int r) {
        const Row& p = rows_[static_cast<size_t>(r)];
        // No nearer than its difference of latitude (with a margin for rounding).
        if (std::abs(p.lat - lat) * kMilesPerDegree >
            (best >= 0 ? bestMiles : miles) * (1 + 1e-9) + 1e-9)
            return;
        if (needed >= 0 && p.text[needed].size == 0) return;
        double h = Haversine(lat, lon, cosLat, p.lat, p.lon, p.cosLat);
        if (best >= 0 ? h > bestH * (1 + 1e-9) + 1e-300 : h > hMiles * (1 + 1e-9) + 1e-300) return;
        double d = MilesOfHaversine(h);
        if (d <= miles && (best < 0 || d < bestMiles || (d == bestMiles && r < best)) &&
            InEdition(Text(p, kCountry), edition)) {
            best = r;
            bestMiles = d;
            bestH = h;
        }
    };
    // Rings of cells around the point's cell, nearest first, until no farther ring can hold a
    // nearer place. Near the poles a ring is too thin to bound: there the box is walked whole.
    int a0 = static_cast<int>(std::floor(lat / kGridDegrees));
    int b0 = static_cast<int>(std::floor(lon / kGridDegrees));
    const int cellsAround = kColumns;
    bool thin = false;
    for (int ring = 0;; ++ring) {
        double reach = std::min(90.0, std::abs(lat) + (ring + 1) * kGridDegrees);
        double c = std::cos(reach * kRad);
        if (c < 0.05) {
            thin = true;
            break;
        }
        // Every place in this ring or beyond lies at least this far away (a tenth spared for
        // the shortcut of a great circle against a parallel).
        double bound = std::max(0, ring - 1) * kGridDegrees * kMilesPerDegree * c * 0.9;
        if (bound > bestMiles || 2 * ring + 1 > cellsAround) break;
        for (int a = a0 - ring; a <= a0 + ring; ++a)
            for (int b = b0 - ring; b <= b0 + ring; ++b) {
                if (std::max(std::abs(a - a0), std::abs(b - b0)) != ring) continue;
                for (uint32_t r : grid.Find(Grid::Key(a, WrapColumn(b))))
                    consider(static_cast<int>(r));
            }
    }
    if (thin) Visit(grid, lat, lon, miles, consider);
    return best;
}

std::vector<int> Gazetteer::PlacesIn(double lat0, double lon0, double lat1, double lon1,
                                     size_t limit) const {
    const Grid& grid = PlaceGrid();
    std::vector<int> out;
    int a0 = static_cast<int>(std::floor(lat0 / kGridDegrees));
    int a1 = static_cast<int>(std::floor(lat1 / kGridDegrees));
    int b0 = static_cast<int>(std::floor(lon0 / kGridDegrees));
    int b1 = static_cast<int>(std::floor(lon1 / kGridDegrees));
    auto take = [&](auto rows, size_t most) {
        for (auto r : rows) {
            const Row& p = rows_[static_cast<size_t>(r)];
            if (p.lat >= lat0 && p.lat <= lat1 && p.lon >= lon0 && p.lon <= lon1 &&
                out.size() < most)
                out.push_back(static_cast<int>(r));
        }
    };
    if (static_cast<int64_t>(a1 - a0 + 1) * (b1 - b0 + 1) >
        static_cast<int64_t>(grid.keys.size())) {
        for (size_t cell = 0; cell < grid.keys.size(); ++cell)
            take(grid.Rows(cell), std::numeric_limits<size_t>::max());
        // More than the limit: those the drawing has always kept, in the order its cells have
        // always been walked (a hash map's, made once when needed).
        if (out.size() > limit) {
            std::call_once(drawOnce_, [&] {
                for (size_t i = 0; i < rows_.size(); ++i)
                    drawCells_[CellKey(rows_[i].lat, rows_[i].lon)].push_back(static_cast<int>(i));
            });
            out.clear();
            for (const auto& [key, rows] : drawCells_) take(rows, limit);
        }
    } else {
        for (int a = a0; a <= a1; ++a)
            for (int b = b0; b <= b1; ++b) take(grid.Find(Grid::Key(a, WrapColumn(b))), limit);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace mappoint
