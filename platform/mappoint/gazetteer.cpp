#include "platform/mappoint/gazetteer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <stdexcept>

#include "runtime/csv.h"
#include "runtime/number_text.h"

namespace mappoint {

namespace {

constexpr double kRad = std::numbers::pi / 180;

std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Trimmed, runs of blanks made one blank.
std::string Collapse(std::string_view s) {
    std::string out;
    for (char c : s) {
        bool blank = c == ' ' || c == '\t';
        if (blank) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string Key(std::string_view s) {
    return Upper(Collapse(s));
}

std::string NoBlanks(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != ' ') out += c;
    return out;
}

bool AllDigits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The whole text of a gazetteer file. Only a regular file (or a link to one) is read: a pipe or
// a device in its place would hold the host forever.
std::string ReadWhole(const std::filesystem::path& file) {
    auto unreadable = [&](const std::string& why) {
        return std::runtime_error(file.string() + " is " + why);
    };
    int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw unreadable("missing or unreadable");
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw unreadable("missing or unreadable");
    if (!S_ISREG(st.st_mode)) throw unreadable("not a regular file");
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw unreadable("missing or unreadable");
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    return text;
}

// One CSV file: a header line, then rows, each with the line it starts on; blank lines are
// skipped.
struct CsvRows {
    std::vector<runtime::CsvRecord> rows;
    std::vector<int> lines;
};

CsvRows ReadCsv(std::string_view name, std::string_view text) {
    CsvRows out;
    try {
        out.rows = runtime::ReadCsv(text, {.strict = true, .skipBlankLines = false});
    } catch (const runtime::CsvError& e) {
        throw std::runtime_error(std::string(name) + ":" + std::to_string(e.Line()) + ": " +
                                 e.what());
    }
    // The line each record starts on; blank lines dropped (in place, so the fields stay put).
    int line = 1;
    size_t kept = 0;
    for (runtime::CsvRecord& r : out.rows) {
        int at = line;
        for (const runtime::CsvField& f : r)
            line += static_cast<int>(std::count(f.text.begin(), f.text.end(), '\n'));
        ++line;
        if (r.size() == 1 && r[0].text.empty() && !r[0].quoted) continue;
        if (&out.rows[kept] != &r) out.rows[kept] = std::move(r);
        ++kept;
        out.lines.push_back(at);
    }
    out.rows.resize(kept);
    return out;
}

// Column positions by header name; a missing column reads as "".
struct Columns {
    std::vector<std::string> header;
    int Of(const char* name) const {
        for (size_t i = 0; i < header.size(); ++i)
            if (Upper(header[i]) == Upper(name)) return static_cast<int>(i);
        return -1;
    }
};

// A field of a row, moved out of it (each column is taken once).
std::string TakeField(runtime::CsvRecord& row, int col) {
    return col >= 0 && static_cast<size_t>(col) < row.size() ? std::move(row[col].text)
                                                             : std::string();
}

// A coordinate of a row: a finite number within +-limit degrees.
double Coordinate(std::string_view file, int line, const char* what, const std::string& s,
                  double limit) {
    auto where = [&] { return std::string(file) + ":" + std::to_string(line); };
    double d = 0;
    if (!runtime::ParseDecimal(s, d))
        throw std::runtime_error(where() + ": \"" + s + "\" is not a number");
    if (!std::isfinite(d) || d < -limit || d > limit)
        throw std::runtime_error(where() + ": the " + what + " \"" + s + "\" is out of range");
    return d;
}

bool Alnum(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0;
    });
}

// A UK-style code: an outward part of two to four letters and digits that starts with a letter
// and holds a digit, a blank, an inward part of a digit and two letters ("SW1A 2AA").
bool LooksUk(std::string_view outward, std::string_view inward) {
    auto alpha = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
    auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    return outward.size() >= 2 && outward.size() <= 4 && Alnum(outward) && alpha(outward[0]) &&
           std::any_of(outward.begin(), outward.end(), digit) && inward.size() == 3 &&
           digit(inward[0]) && alpha(inward[1]) && alpha(inward[2]);
}

}  // namespace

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

std::string Address::Value() const {
    std::string v = street.empty() ? city + ", " + region : street + ", " + city + ", " + region;
    if (!postal.empty()) v += " " + postal;
    return v;
}

bool Gazetteer::InEdition(const std::string& country, Edition edition) {
    bool na = country == "US" || country == "CA";
    return edition == Edition::NorthAmerica ? na : !na;
}

std::string Gazetteer::CountryOfCode(int code) {
    static const std::map<int, const char*> codes = {
        {244, "US"}, {39, "CA"},  {14, "AT"},  {21, "BE"},  {61, "DK"},  {77, "FI"},
        {84, "FR"},  {94, "DE"},  {118, "IT"}, {147, "LU"}, {176, "NL"}, {177, "NO"},
        {193, "PT"}, {217, "ES"}, {221, "SE"}, {223, "CH"}, {242, "GB"}};
    auto it = codes.find(code);
    return it == codes.end() ? std::string() : it->second;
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

}  // namespace

void Gazetteer::Grid::Add(double lat, double lon, int row) {
    int a = static_cast<int>(std::floor(lat / kGridDegrees));
    int b = WrapColumn(static_cast<int>(std::floor(lon / kGridDegrees)));
    cells[Key(a, b)].push_back(row);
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
        static_cast<int64_t>(grid.cells.size())) {
        for (const auto& [key, rows] : grid.cells) {
            int a = static_cast<int>(key >> 32);
            int b = static_cast<int>(static_cast<int32_t>(key & 0xffffffff));
            if (a < a0 || a > a1) continue;
            if (dLon < 180 && !InColumns(b, b0, b1)) continue;
            for (int r : rows) f(r);
        }
        return;
    }
    for (int a = a0; a <= a1; ++a)
        for (int b = b0; b <= b1; ++b) {
            auto it = grid.cells.find(Grid::Key(a, WrapColumn(b)));
            if (it == grid.cells.end()) continue;
            for (int r : it->second) f(r);
        }
}

std::vector<int> Gazetteer::AddressesNear(double lat, double lon, double miles) const {
    std::vector<std::pair<double, int>> found;
    Visit(addressGrid_, lat, lon, miles, [&](int r) {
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
    Visit(addressGrid_, lat, lon, miles, [&](int r) {
        const Address& a = addresses_[r];
        any =
            any || (InEdition(a.country, edition) && SphereMiles(lat, lon, a.lat, a.lon) <= miles);
    });
    return any;
}

int Gazetteer::NearestPlace(double lat, double lon, double miles, Edition edition,
                            const std::function<bool(const Place&)>& accept) const {
    int best = -1;
    double bestMiles = miles, bestH = 0;
    const double cosLat = std::cos(lat * kRad);
    const double half = std::min(miles / kMilesPerDegree * kRad / 2, std::numbers::pi / 2);
    const double hMiles = std::sin(half) * std::sin(half);
    // Places are compared by their haversine term, which grows with the distance; the miles (an
    // arcsine) are worked out only where the order of the miles could differ from it: near the
    // best so far and near the limit.
    auto consider = [&](int r) {
        const Place& p = places_[r];
        // No nearer than its difference of latitude (with a margin for rounding).
        if (std::abs(p.lat - lat) * kMilesPerDegree >
            (best >= 0 ? bestMiles : miles) * (1 + 1e-9) + 1e-9)
            return;
        if (!InEdition(p.country, edition) || (accept && !accept(p))) return;
        double h = Haversine(lat, lon, cosLat, p.lat, p.lon, p.cosLat);
        if (best >= 0 ? h > bestH * (1 + 1e-9) + 1e-300 : h > hMiles * (1 + 1e-9) + 1e-300) return;
        double d = MilesOfHaversine(h);
        if (d <= miles && (best < 0 || d < bestMiles || (d == bestMiles && r < best))) {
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
                auto it = placeGrid_.cells.find(Grid::Key(a, WrapColumn(b)));
                if (it == placeGrid_.cells.end()) continue;
                for (int r : it->second) consider(r);
            }
    }
    if (thin) Visit(placeGrid_, lat, lon, miles, consider);
    return best;
}

std::vector<int> Gazetteer::PlacesIn(double lat0, double lon0, double lat1, double lon1,
                                     size_t limit) const {
    std::vector<int> out;
    int a0 = static_cast<int>(std::floor(lat0 / kGridDegrees));
    int a1 = static_cast<int>(std::floor(lat1 / kGridDegrees));
    int b0 = static_cast<int>(std::floor(lon0 / kGridDegrees));
    int b1 = static_cast<int>(std::floor(lon1 / kGridDegrees));
    auto take = [&](const std::vector<int>& rows) {
        for (int r : rows) {
            const Place& p = places_[r];
            if (p.lat >= lat0 && p.lat <= lat1 && p.lon >= lon0 && p.lon <= lon1 &&
                out.size() < limit)
                out.push_back(r);
        }
    };
    if (static_cast<int64_t>(a1 - a0 + 1) * (b1 - b0 + 1) >
        static_cast<int64_t>(placeGrid_.cells.size())) {
        for (const auto& [key, rows] : placeGrid_.cells) take(rows);
    } else {
        for (int a = a0; a <= a1; ++a)
            for (int b = b0; b <= b1; ++b)
                if (auto it = placeGrid_.cells.find(Grid::Key(a, WrapColumn(b)));
                    it != placeGrid_.cells.end())
                    take(it->second);
    }
    std::sort(out.begin(), out.end());
    return out;
}

void Gazetteer::Index() {
    for (size_t i = 0; i < places_.size(); ++i) {
        const Place& p = places_[i];
        int row = static_cast<int>(i);
        if (!p.postal.empty()) {
            std::string key = Upper(NoBlanks(p.postal));
            byPostal_[key].push_back(row);
            if (key.size() >= 5 && key.size() <= 7 &&
                LooksUk(std::string_view(key).substr(0, key.size() - 3),
                        std::string_view(key).substr(key.size() - 3)))
                byOutward_[key.substr(0, key.size() - 3)].push_back(row);
        }
        if (!p.city.empty()) byCity_[Key(p.city)].push_back(row);
        placeGrid_.Add(p.lat, p.lon, row);
    }
    for (size_t i = 0; i < addresses_.size(); ++i)
        addressGrid_.Add(addresses_[i].lat, addresses_[i].lon, static_cast<int>(i));
}

std::shared_ptr<const Gazetteer> Gazetteer::Load(const std::filesystem::path& folder) {
    std::string places = ReadWhole(folder / "places.csv");
    return Parse(places, ReadWhole(folder / "addresses.csv"));
}

std::shared_ptr<const Gazetteer> Gazetteer::Parse(std::string_view placesCsv,
                                                  std::string_view addressesCsv) {
    auto g = std::make_shared<Gazetteer>();
    // The fields of each data row of a file, in the order of `names`, with its coordinates.
    auto eachRow = [&](std::string_view file, std::string_view text,
                       std::initializer_list<const char*> names, int latCol, auto&& f) {
        CsvRows csv = ReadCsv(file, text);
        if (csv.rows.empty()) return;
        Columns c;
        for (const runtime::CsvField& f : csv.rows[0]) c.header.push_back(f.text);
        std::vector<int> cols;
        for (const char* n : names) cols.push_back(c.Of(n));
        std::vector<std::string> v(cols.size());
        if (file == "places.csv")
            g->places_.reserve(csv.rows.size());
        else
            g->addresses_.reserve(csv.rows.size());
        for (size_t i = 1; i < csv.rows.size(); ++i) {
            for (size_t k = 0; k < cols.size(); ++k) v[k] = TakeField(csv.rows[i], cols[k]);
            int line = csv.lines[i];
            double lat = Coordinate(file, line, "latitude", v[static_cast<size_t>(latCol)], 90);
            double lon =
                Coordinate(file, line, "longitude", v[static_cast<size_t>(latCol) + 1], 180);
            f(v, lat, lon);
        }
    };
    eachRow("places.csv", placesCsv,
            {"Country", "PostalCode", "City", "Region", "County", "MSA", "Tract", "Latitude",
             "Longitude", "Network"},
            7, [&](std::vector<std::string>& v, double lat, double lon) {
                Place p{Upper(v[0]),
                        std::move(v[1]),
                        std::move(v[2]),
                        std::move(v[3]),
                        std::move(v[4]),
                        std::move(v[5]),
                        std::move(v[6]),
                        lat,
                        lon,
                        v[9].empty() ? std::string("main") : std::move(v[9]),
                        std::cos(lat * kRad)};
                g->places_.push_back(std::move(p));
            });
    eachRow("addresses.csv", addressesCsv,
            {"Country", "Street", "City", "Region", "PostalCode", "Latitude", "Longitude"}, 5,
            [&](std::vector<std::string>& v, double lat, double lon) {
                g->addresses_.push_back({Upper(v[0]), std::move(v[1]), std::move(v[2]),
                                         std::move(v[3]), std::move(v[4]), lat, lon});
            });
    g->Index();
    return g;
}

std::shared_ptr<const Gazetteer> Gazetteer::Cached(const std::filesystem::path& folder) {
    struct Entry {
        std::filesystem::file_time_type places, addresses;
        std::shared_ptr<const Gazetteer> data;
    };
    static std::mutex mu;
    static std::map<std::string, Entry> cache;
    auto stamp = [](const std::filesystem::path& p) {
        std::error_code ec;
        auto t = std::filesystem::last_write_time(p, ec);
        return ec ? std::filesystem::file_time_type{} : t;
    };
    auto tp = stamp(folder / "places.csv"), ta = stamp(folder / "addresses.csv");
    std::lock_guard lock(mu);
    auto& e = cache[folder.string()];
    if (!e.data || e.places != tp || e.addresses != ta) e = {tp, ta, Load(folder)};
    return e.data;
}

Hit Gazetteer::CityHit(const std::vector<int>& rows) const {
    Hit h;
    h.kind = Hit::City;
    for (int r : rows) {
        h.lat += places_[r].lat;
        h.lon += places_[r].lon;
    }
    h.lat /= static_cast<double>(rows.size());
    h.lon /= static_cast<double>(rows.size());
    const Place& p = places_[rows.front()];
    h.name = p.city + ", " + p.region;
    return h;
}

SearchResult Gazetteer::FindCity(const std::string& city, const std::string& region,
                                 const Countries& in) const {
    SearchResult res;
    auto it = byCity_.find(Key(city));
    if (it == byCity_.end()) return res;
    // Rows of the city, by region.
    std::map<std::string, std::vector<int>> byRegion;
    for (int r : it->second)
        if (in(places_[r].country)) byRegion[Upper(places_[r].region)].push_back(r);
    if (byRegion.empty()) return res;
    if (!region.empty()) {
        if (auto exact = byRegion.find(Key(region)); exact != byRegion.end()) {
            res.quality = 1;
            res.hits.push_back(CityHit(exact->second));
            return res;
        }
    }
    std::vector<std::pair<std::string, std::vector<int>>> groups(byRegion.begin(), byRegion.end());
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        return a.second.size() > b.second.size();
    });
    for (const auto& g : groups) res.hits.push_back(CityHit(g.second));
    // A named region the city is not in: only weak matches.
    res.quality = !region.empty() ? 3 : groups.size() == 1 ? 1 : 2;
    return res;
}

SearchResult Gazetteer::FindPostal(const std::string& postal, const Countries& in) const {
    SearchResult res;
    std::string key = Upper(NoBlanks(postal));
    auto lookup = [&](const std::string& k) -> int {
        auto it = byPostal_.find(k);
        if (it == byPostal_.end()) return -1;
        for (int r : it->second)
            if (in(places_[r].country)) return r;
        return -1;
    };
    int row = lookup(key);
    // ZIP+4 and full Canadian codes fall back on their first part.
    if (row < 0 && key.size() == 10 && key[5] == '-' && AllDigits(key.substr(0, 5)))
        row = lookup(key.substr(0, 5));
    if (row < 0 && key.size() == 6) row = lookup(key.substr(0, 3));
    // A UK code falls back on a place of its outward part.
    if (row < 0 && key.size() >= 5 && key.size() <= 7 &&
        LooksUk(std::string_view(key).substr(0, key.size() - 3),
                std::string_view(key).substr(key.size() - 3))) {
        if (auto it = byOutward_.find(key.substr(0, key.size() - 3)); it != byOutward_.end())
            for (int r : it->second)
                if (in(places_[r].country)) {
                    row = r;
                    break;
                }
    }
    if (row < 0) return res;
    const Place& p = places_[row];
    Hit h;
    h.kind = Hit::Postal;
    h.lat = p.lat;
    h.lon = p.lon;
    h.name = p.city + ", " + p.region + " " + p.postal;
    res.quality = 1;
    res.hits.push_back(h);
    return res;
}

namespace {

// A text that has the shape of a postal code of some country.
bool LooksPostal(const std::string& upper) {
    std::string k = NoBlanks(upper);
    if (AllDigits(k) && k.size() >= 4 && k.size() <= 5) return true;
    if (k.size() == 10 && k[5] == '-' && AllDigits(k.substr(0, 5)) && AllDigits(k.substr(6)))
        return true;
    auto canadian = [](const std::string& s) {
        for (size_t i = 0; i < s.size(); ++i)
            if (i % 2 == 0 ? !std::isalpha(static_cast<unsigned char>(s[i]))
                           : !std::isdigit(static_cast<unsigned char>(s[i])))
                return false;
        return true;
    };
    if ((k.size() == 6 || k.size() == 3) && canadian(k)) return true;
    size_t blank = upper.find(' ');
    return blank != std::string::npos && upper.find(' ', blank + 1) == std::string::npos &&
           LooksUk(std::string_view(upper).substr(0, blank),
                   std::string_view(upper).substr(blank + 1));
}

std::vector<std::string> SplitTrim(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string part;
    for (char c : s) {
        if (c == sep) {
            out.push_back(Collapse(part));
            part.clear();
        } else {
            part += c;
        }
    }
    out.push_back(Collapse(part));
    return out;
}

}  // namespace

SearchResult Gazetteer::Find(std::string_view text, Edition edition) const {
    Countries in{edition, {}};
    std::string t = Collapse(text);
    std::string u = Upper(t);
    if (t.empty()) return {};
    if (u.find(',') == std::string::npos) {
        if (LooksPostal(u)) return FindPostal(u, in);
        return FindCity(u, "", in);
    }
    std::vector<std::string> parts = SplitTrim(u, ',');
    // "ST", "ST 02134", "ON K1A 0A2" or "England SW1A 2AA" after the city: the postal code is
    // the last word, or the last two when together they have a postal code's shape.
    std::string region, postal;
    if (parts.size() >= 3 ||
        (parts.size() == 2 && !std::isdigit(static_cast<unsigned char>(parts[0][0])))) {
        std::vector<std::string> words = SplitTrim(parts.back(), ' ');
        size_t n = words.size();
        size_t code = LooksPostal(parts.back())                                  ? n
                      : n >= 3 && LooksPostal(words[n - 2] + " " + words[n - 1]) ? 2
                      : n >= 2                                                   ? 1
                                                                                 : 0;
        for (size_t i = 0; i < n; ++i) {
            std::string& to = i < n - code ? region : postal;
            if (!to.empty()) to += ' ';
            to += words[i];
        }
        // Several words with no code in them: the region is the first (as "MA" of "MA USA").
        if (code == 1 && !LooksPostal(postal)) {
            region = words[0];
            postal = words.back();
        }
    }
    // A street: letters with a house number, in front ("1 Oxford St") or, with a city and more
    // after it, anywhere ("Unter den Linden 1").
    auto hasLetter = [](const std::string& t) {
        return std::any_of(t.begin(), t.end(),
                           [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
    };
    auto numberWord = [](const std::string& t) {
        for (const std::string& w : SplitTrim(t, ' '))
            if (!w.empty() && std::isdigit(static_cast<unsigned char>(w[0]))) return true;
        return false;
    };
    if (!parts[0].empty() && hasLetter(parts[0]) &&
        (std::isdigit(static_cast<unsigned char>(parts[0][0])) ||
         (parts.size() >= 3 && numberWord(parts[0])))) {
        std::string city = parts.size() >= 2 ? parts[1] : std::string();
        if (parts.size() == 2) region.clear();
        return FindAddress(parts[0], city, region, postal, 0, edition);
    }
    if (parts.size() == 2 || parts.size() == 3) {
        SearchResult r = FindCity(parts[0], region, in);
        if (r.quality == 4 && !postal.empty()) {
            r = FindPostal(postal, in);
            if (r.quality == 1) r.quality = 3;
        }
        return r;
    }
    return {};
}

SearchResult Gazetteer::FindAddress(std::string_view street, std::string_view city,
                                    std::string_view region, std::string_view postal, int country,
                                    Edition edition) const {
    Countries in{edition, {}};
    if (country != 0) {
        in.only = CountryOfCode(country);
        if (in.only.empty() || !InEdition(in.only, edition)) return {};
    }
    std::string s = Key(street), c = Key(city), r = Key(region), p = Upper(NoBlanks(postal));
    if (!s.empty()) {
        for (size_t i = 0; i < addresses_.size(); ++i) {
            const Address& a = addresses_[i];
            if (!in(a.country) || Key(a.street) != s) continue;
            if (!c.empty() && Key(a.city) != c) continue;
            if (!r.empty() && Key(a.region) != r) continue;
            if (!p.empty() && Upper(NoBlanks(a.postal)) != p) continue;
            SearchResult res;
            res.quality = 1;
            Hit h;
            h.kind = Hit::Street;
            h.lat = a.lat;
            h.lon = a.lon;
            h.name = a.Value();
            h.address = static_cast<int>(i);
            res.hits.push_back(h);
            return res;
        }
        // The street is unknown: the place alone is a weak match.
        SearchResult res = !p.empty() ? FindPostal(p, in) : SearchResult{};
        if (res.quality == 4 && !c.empty()) res = FindCity(c, r, in);
        if (res.quality != 4) res.quality = 3;
        return res;
    }
    if (!p.empty()) return FindPostal(p, in);
    if (!c.empty()) return FindCity(c, r, in);
    return {};
}

}  // namespace mappoint
