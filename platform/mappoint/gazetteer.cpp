#include "platform/mappoint/gazetteer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <numbers>
#include <optional>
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
    // Read straight into a text of the file's size (it may still grow or shrink meanwhile).
    std::string text(static_cast<size_t>(std::max<off_t>(st.st_size, 0)) + 1, '\0');
    size_t have = 0;
    for (;;) {
        if (have == text.size()) text.resize(text.size() * 2);
        ssize_t n = ::read(fd, text.data() + have, text.size() - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw unreadable("missing or unreadable");
        }
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    text.resize(have);
    return text;
}

// Whether a text is UTF-8 (runtime::IsUtf8), with runs of ASCII skipped eight bytes at a time:
// an ASCII byte always ends a character, so the text is UTF-8 when each run of other bytes is.
bool Utf8(std::string_view s) {
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        if (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            if ((w & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < n && static_cast<unsigned char>(s[j]) >= 0x80) ++j;
        if (!runtime::IsUtf8(s.substr(i, j - i))) return false;
        i = j;
    }
    return true;
}

// Bytes that end the common field: a comma, a line end, a quote, a carriage return and the NUL
// after the text.
constexpr auto kFieldEnd = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : {',', '\n', '"', '\r', '\0'}) t[c] = true;
    return t;
}();

// The bytes of a word that equal c, as their high bits.
inline uint64_t Bytes(uint64_t w, char c) {
    constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;
    const uint64_t t = w ^ (0x0101010101010101ull * static_cast<unsigned char>(c));
    return ~(((t & kLow7) + kLow7) | t) & ~kLow7;
}

// EachRecord of a text without quotes and carriage returns: a record per line that has anything
// on it, its fields split at the commas. Commas and line ends are found eight bytes at a time.
template <class F>
void EachPlainRecord(std::string_view text, F& f) {
    std::vector<std::string_view> fields;
    const char* const p = text.data();
    const size_t n = text.size();
    int line = 1;
    size_t field = 0;  // where the current field starts
    for (size_t k = 0; k < n; k += 8) {
        uint64_t w = 0;
        if (k + 8 <= n)
            std::memcpy(&w, p + k, 8);
        else
            std::memcpy(&w, p + k, n - k);
        const uint64_t nl = Bytes(w, '\n');
        uint64_t ends = Bytes(w, ',') | nl;
        while (ends != 0) {
            const int bit = std::countr_zero(ends);
            const size_t at = k + static_cast<size_t>(bit / 8);
            fields.emplace_back(p + field, at - field);
            field = at + 1;
            if (nl & (uint64_t{1} << bit)) {
                if (fields.size() > 1 || !fields[0].empty())
                    f(line, std::span<const std::string_view>(fields));
                fields.clear();
                ++line;
            }
            ends &= ends - 1;
        }
    }
    // The last line, when it does not end with a line end.
    if (field < n || !fields.empty()) {
        fields.emplace_back(p + field, n - field);
        f(line, std::span<const std::string_view>(fields));
    }
}

// Calls f(line, fields) for each record of a CSV text, with the line it starts on, as
// runtime::ReadCsv reads it strictly: a leading byte-order mark skipped, "\r" outside quotes
// dropped, a doubled quote inside quotes one quote, damaged quoting a CsvError. Blank lines give
// no record. A field is a view into `text` or, when unquoting changed it, into a text of its
// own. The text must be UTF-8 and followed by a NUL (as a std::string's is).
template <class F>
void EachRecord(std::string_view text, F&& f) {
    size_t i = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    if (text.find('"', i) == std::string_view::npos &&
        text.find('\r', i) == std::string_view::npos) {
        EachPlainRecord(text.substr(i), f);
        return;
    }
    std::vector<std::string_view> fields;
    std::deque<std::string> own;  // fields unquoted (a deque keeps each in place)
    bool firstQuoted = false;     // the record's first field stood in quotes
    int line = 1, recordLine = 1;
    bool any = false;  // the record has something on it
    auto endRecord = [&] {
        if (fields.size() > 1 || !fields[0].empty() || firstQuoted)
            f(recordLine, std::span<const std::string_view>(fields));
        fields.clear();
        if (!own.empty()) own.clear();
        firstQuoted = false;
        any = false;
        recordLine = line;
    };
    const char* const p = text.data();
    const size_t n = text.size();
    bool atEnd = false;  // the text ended inside a field
    while (i < n) {
        // The common field: unquoted, no carriage return.
        size_t j = i;
        while (!kFieldEnd[static_cast<unsigned char>(p[j])]) ++j;
        if (j >= n || p[j] == ',' || p[j] == '\n') {
            if (j > n) j = n;
            fields.emplace_back(p + i, j - i);
            if (j > i) any = true;
            if (j == n) {
                atEnd = true;
                break;
            }
            i = j + 1;
            if (p[j] == ',') {
                any = true;
            } else {
                ++line;
                endRecord();
            }
            continue;
        }
        // Any other field, read as the general reader does.
        std::string& s = own.emplace_back();
        bool quoted = false, inQuotes = false, ended = false;
        int quoteLine = line;
        for (; i < n; ++i) {
            char c = p[i];
            if (inQuotes) {
                if (c == '"') {
                    if (i + 1 < n && p[i + 1] == '"') {
                        s += '"';
                        ++i;
                    } else {
                        inQuotes = false;
                    }
                } else {
                    if (c == '\n') ++line;
                    s += c;
                }
                continue;
            }
            if (c == '"' && s.empty() && !quoted) {
                inQuotes = quoted = true;
                quoteLine = line;
                any = true;
            } else if (c == '"') {
                throw runtime::CsvError(line, "a quote inside an unquoted field");
            } else if (c == ',' || c == '\n') {
                ended = true;
                break;
            } else if (c == '\r') {
                // part of a line end
            } else {
                if (quoted) throw runtime::CsvError(line, "text after a closing quote");
                s += c;
                any = true;
            }
        }
        if (inQuotes) throw runtime::CsvError(quoteLine, "a quoted field is not closed");
        if (fields.empty()) firstQuoted = quoted;
        fields.emplace_back(s);
        if (!ended) {
            atEnd = true;
            break;
        }
        if (p[i++] == ',') {
            any = true;
        } else {
            ++line;
            endRecord();
        }
    }
    // After a comma at the very end the record ends with an empty field.
    if (!atEnd && !fields.empty()) fields.emplace_back();
    if (any) endRecord();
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

// A decimal text as runtime::ParseDecimal reads it. A plain "-123.4567" of at most 15 digits is
// the exact quotient of two exact doubles (its digits and a power of ten), so one division gives
// the correctly rounded value from_chars gives; anything else goes to the general reader.
bool Decimal(std::string_view s, double& out) {
    static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* q = s.data();
    const char* const e = q + s.size();
    const bool negative = q != e && *q == '-';
    q += negative;
    auto digit = [](char c) { return static_cast<unsigned>(c - '0') < 10; };
    uint64_t m = 0;
    const char* const whole = q;
    while (q != e && digit(*q)) m = m * 10 + static_cast<unsigned>(*q++ - '0');
    const size_t before = static_cast<size_t>(q - whole);
    size_t after = 0;
    if (q != e && *q == '.') {
        const char* const fraction = ++q;
        while (q != e && digit(*q)) m = m * 10 + static_cast<unsigned>(*q++ - '0');
        after = static_cast<size_t>(q - fraction);
        if (after == 0) return runtime::ParseDecimal(s, out);
    }
    if (q != e || before == 0 || before + after > 15) return runtime::ParseDecimal(s, out);
    double v = static_cast<double>(m) / kPow10[after];
    out = negative ? -v : v;
    return true;
}

// Upper case (as Upper), without a copy when that changes nothing: plain ASCII with no small
// letter.
std::string_view UpperView(std::string_view s, std::string& scratch) {
    bool plain = true;
    for (char c : s)
        plain = plain && !(c >= 'a' && c <= 'z') && static_cast<unsigned char>(c) < 0x80;
    if (plain) return s;
    scratch = Upper(s);
    return scratch;
}

// A coordinate of a row: a finite number within +-limit degrees. Else the fault, naming the line.
bool Coordinate(std::string_view s, double limit, double& d) {
    return Decimal(s, d) && std::isfinite(d) && d >= -limit && d <= limit;
}

std::string CoordinateFault(std::string_view file, int line, const char* what, std::string_view s) {
    std::string where = std::string(file) + ":" + std::to_string(line);
    double d = 0;
    if (!Decimal(s, d)) return where + ": \"" + std::string(s) + "\" is not a number";
    return where + ": the " + what + " \"" + std::string(s) + "\" is out of range";
}

// Reads the data rows of a gazetteer file: the fields named, in that order ("" for a column the
// file lacks), with the coordinates of the columns latCol and latCol + 1, each checked. A damaged
// file throws naming it and the line: its first fault of quoting, else its first faulty
// coordinate.
template <class F>
void EachRow(std::string_view file, std::string_view text, std::initializer_list<const char*> names,
             size_t latCol, F&& f) {
    std::vector<int> cols;
    std::vector<std::string_view> v(names.size());
    bool header = true;
    std::string fault;
    try {
        EachRecord(text, [&](int line, std::span<const std::string_view> record) {
            if (header) {
                Columns c;
                for (std::string_view h : record) c.header.emplace_back(h);
                for (const char* name : names) cols.push_back(c.Of(name));
                header = false;
                return;
            }
            if (!fault.empty()) return;
            for (size_t k = 0; k < cols.size(); ++k)
                v[k] = cols[k] >= 0 && static_cast<size_t>(cols[k]) < record.size()
                           ? record[static_cast<size_t>(cols[k])]
                           : std::string_view();
            double lat = 0, lon = 0;
            if (!Coordinate(v[latCol], 90, lat))
                fault = CoordinateFault(file, line, "latitude", v[latCol]);
            else if (!Coordinate(v[latCol + 1], 180, lon))
                fault = CoordinateFault(file, line, "longitude", v[latCol + 1]);
            else
                f(std::span<const std::string_view>(v), lat, lon);
        });
    } catch (const runtime::CsvError& e) {
        throw std::runtime_error(std::string(file) + ":" + std::to_string(e.Line()) + ": " +
                                 e.what());
    }
    if (!fault.empty()) throw std::runtime_error(fault);
}

// The key of a postal code: upper case, no blanks (as Upper(NoBlanks(s))).
std::string_view PostalKey(std::string_view s, std::string& scratch) {
    bool plain = true;
    for (char c : s)
        plain =
            plain && c != ' ' && !(c >= 'a' && c <= 'z') && static_cast<unsigned char>(c) < 0x80;
    if (plain) return s;
    scratch.clear();
    for (char c : s)
        if (c != ' ') scratch += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return scratch;
}

// The key of a city: upper case, trimmed, runs of blanks one blank (as Key(s)).
std::string_view CityKey(std::string_view s, std::string& scratch) {
    bool plain = !s.empty() && s.front() != ' ' && s.back() != ' ';
    for (size_t i = 0; plain && i < s.size(); ++i) {
        char c = s[i];
        plain = c != '\t' && !(c == ' ' && s[i + 1] == ' ') && !(c >= 'a' && c <= 'z') &&
                static_cast<unsigned char>(c) < 0x80;
    }
    if (plain) return s;
    scratch = Key(s);
    return scratch;
}

uint64_t HashText(std::string_view s) {
    uint64_t h = 14695981039346656037ull;
    for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h ^ (h >> 29);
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

bool Gazetteer::InEdition(std::string_view country, Edition edition) {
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

namespace {

// The grid cell of a point.
int64_t CellKey(double lat, double lon) {
    int a = static_cast<int>(std::floor(lat / kGridDegrees));
    int b = WrapColumn(static_cast<int>(std::floor(lon / kGridDegrees)));
    return (static_cast<int64_t>(a) << 32) ^ (b & 0xffffffff);
}

size_t Slot(int64_t key, size_t mask) {
    return static_cast<size_t>((static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

// A power of two at least twice n.
size_t TableSize(size_t n) {
    size_t size = 16;
    while (size < 2 * n) size *= 2;
    return size;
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
                            const std::function<bool(const PlaceView&)>& accept) const {
    const Grid& grid = PlaceGrid();
    int best = -1;
    double bestMiles = miles, bestH = 0;
    const double cosLat = std::cos(lat * kRad);
    const double half = std::min(miles / kMilesPerDegree * kRad / 2, std::numbers::pi / 2);
    const double hMiles = std::sin(half) * std::sin(half);
    // Places are compared by their haversine term, which grows with the distance; the miles (an
    // arcsine) are worked out only where the order of the miles could differ from it: near the
    // best so far and near the limit.
    auto consider = [&](int r) {
        const Row& p = rows_[static_cast<size_t>(r)];
        // No nearer than its difference of latitude (with a margin for rounding).
        if (std::abs(p.lat - lat) * kMilesPerDegree >
            (best >= 0 ? bestMiles : miles) * (1 + 1e-9) + 1e-9)
            return;
        if (!InEdition(Text(p, kCountry), edition) || (accept && !accept(PlaceAt(r)))) return;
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

template <class KeyOf, class F>
void Gazetteer::EachWithKey(const KeyIndex& index, std::string_view k, KeyOf&& keyOf, F&& f) const {
    std::string scratch;
    std::string_view key;
    for (uint32_t r = index.head[HashText(k) & (index.head.size() - 1)]; r != 0;
         r = index.next[r - 1])
        if (keyOf(static_cast<int>(r - 1), scratch, key) && key == k && f(static_cast<int>(r - 1)))
            return;
}

namespace {

// An index of n rows by keyOf(row, scratch, key) (false: the row has no key).
template <class Index, class KeyOf>
void BuildIndex(Index& index, size_t n, KeyOf&& keyOf) {
    index.head.assign(TableSize(n), 0);
    index.next.assign(n, 0);
    const size_t mask = index.head.size() - 1;
    std::string scratch;
    std::string_view key;
    // Rows go in last first, so that each bucket chains them in file order.
    for (size_t r = n; r-- > 0;) {
        if (!keyOf(static_cast<int>(r), scratch, key)) continue;
        uint32_t& head = index.head[HashText(key) & mask];
        index.next[r] = head;
        head = static_cast<uint32_t>(r + 1);
    }
}

}  // namespace

bool Gazetteer::PostalKeyOf(int row, std::string& scratch, std::string_view& key) const {
    std::string_view postal = Text(rows_[static_cast<size_t>(row)], kPostal);
    if (postal.empty()) return false;
    key = PostalKey(postal, scratch);
    return true;
}

bool Gazetteer::CityKeyOf(int row, std::string& scratch, std::string_view& key) const {
    std::string_view city = Text(rows_[static_cast<size_t>(row)], kCity);
    if (city.empty()) return false;
    key = CityKey(city, scratch);
    return true;
}

bool Gazetteer::OutwardKeyOf(int row, std::string& scratch, std::string_view& key) const {
    if (!PostalKeyOf(row, scratch, key)) return false;
    if (key.size() < 5 || key.size() > 7 ||
        !LooksUk(key.substr(0, key.size() - 3), key.substr(key.size() - 3)))
        return false;
    key = key.substr(0, key.size() - 3);
    return true;
}

const Gazetteer::KeyIndex& Gazetteer::ByPostal() const {
    std::call_once(postalOnce_, [&] {
        BuildIndex(byPostal_, rows_.size(),
                   [&](int r, std::string& scratch, std::string_view& key) {
                       return PostalKeyOf(r, scratch, key);
                   });
    });
    return byPostal_;
}

const Gazetteer::KeyIndex& Gazetteer::ByCity() const {
    std::call_once(cityOnce_, [&] {
        BuildIndex(byCity_, rows_.size(), [&](int r, std::string& scratch, std::string_view& key) {
            return CityKeyOf(r, scratch, key);
        });
    });
    return byCity_;
}

const Gazetteer::KeyIndex& Gazetteer::ByOutward() const {
    std::call_once(outwardOnce_, [&] {
        BuildIndex(byOutward_, rows_.size(),
                   [&](int r, std::string& scratch, std::string_view& key) {
                       return OutwardKeyOf(r, scratch, key);
                   });
    });
    return byOutward_;
}

PlaceView Gazetteer::PlaceAt(int row) const {
    const Row& r = rows_[static_cast<size_t>(row)];
    return {Text(r, kCountry),
            Text(r, kPostal),
            Text(r, kCity),
            Text(r, kRegion),
            Text(r, kCounty),
            Text(r, kMsa),
            Text(r, kTract),
            Text(r, kNetwork),
            r.lat,
            r.lon};
}

const std::vector<Place>& Gazetteer::Places() const {
    std::call_once(placesOnce_, [&] {
        places_.reserve(rows_.size());
        for (size_t i = 0; i < rows_.size(); ++i) {
            PlaceView v = PlaceAt(static_cast<int>(i));
            places_.push_back({std::string(v.country), std::string(v.postal), std::string(v.city),
                               std::string(v.region), std::string(v.county), std::string(v.msa),
                               std::string(v.tract), v.lat, v.lon, std::string(v.network),
                               rows_[i].cosLat});
        }
    });
    return places_;
}

void Gazetteer::ReadPlaces(std::string text) {
    // Read as UTF-8 whatever its encoding (see runtime::CsvTextAsUtf8).
    if (!Utf8(text)) text = runtime::CsvTextAsUtf8(text);
    // Each text of a place is a span of the file's text or of the extra texts after it.
    if (text.size() > std::numeric_limits<uint32_t>::max() / 2 - 16)
        throw std::runtime_error("places.csv is too large");
    text_ = std::move(text);
    const char* const begin = text_.data();
    const char* const end = begin + text_.size();
    auto extra = [&](std::string_view s) {
        Span span{static_cast<uint32_t>(text_.size() + extra_.size()),
                  static_cast<uint32_t>(s.size())};
        extra_ += s;
        return span;
    };
    auto span = [&](std::string_view s) {
        if (s.empty()) return Span{};
        if (s.data() >= begin && s.data() + s.size() <= end)
            return Span{static_cast<uint32_t>(s.data() - begin), static_cast<uint32_t>(s.size())};
        return extra(s);
    };
    std::optional<Span> mainNetwork;
    std::string upper;
    // A row at most per line.
    size_t lines = 1;
    for (const char* at = begin; (at = static_cast<const char*>(std::memchr(at, '\n', end - at)));
         ++at)
        ++lines;
    rows_.reserve(lines);
    EachRow("places.csv", text_,
            {"Country", "PostalCode", "City", "Region", "County", "MSA", "Tract", "Network",
             "Latitude", "Longitude"},
            8, [&](std::span<const std::string_view> v, double lat, double lon) {
                Row r{lat, lon, std::cos(lat * kRad), {}};
                std::string_view country = UpperView(v[0], upper);
                r.text[kCountry] = country.data() == v[0].data() ? span(v[0]) : extra(country);
                for (int f = kPostal; f <= kTract; ++f) r.text[f] = span(v[static_cast<size_t>(f)]);
                if (v[7].empty()) {
                    if (!mainNetwork) mainNetwork = extra("main");
                    r.text[kNetwork] = *mainNetwork;
                } else {
                    r.text[kNetwork] = span(v[7]);
                }
                rows_.push_back(r);
            });
}

void Gazetteer::ReadAddresses(std::string_view csv) {
    const std::string text = Utf8(csv) ? std::string(csv) : runtime::CsvTextAsUtf8(csv);
    EachRow("addresses.csv", text,
            {"Country", "Street", "City", "Region", "PostalCode", "Latitude", "Longitude"}, 5,
            [&](std::span<const std::string_view> v, double lat, double lon) {
                addresses_.push_back({Upper(v[0]), std::string(v[1]), std::string(v[2]),
                                      std::string(v[3]), std::string(v[4]), lat, lon});
            });
}

std::shared_ptr<const Gazetteer> Gazetteer::Load(const std::filesystem::path& folder) {
    std::string places = ReadWhole(folder / "places.csv");
    std::string addresses = ReadWhole(folder / "addresses.csv");
    auto g = std::make_shared<Gazetteer>();
    g->ReadPlaces(std::move(places));
    g->ReadAddresses(addresses);
    return g;
}

std::shared_ptr<const Gazetteer> Gazetteer::Parse(std::string_view placesCsv,
                                                  std::string_view addressesCsv) {
    auto g = std::make_shared<Gazetteer>();
    g->ReadPlaces(std::string(placesCsv));
    g->ReadAddresses(addressesCsv);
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
        h.lat += rows_[static_cast<size_t>(r)].lat;
        h.lon += rows_[static_cast<size_t>(r)].lon;
    }
    h.lat /= static_cast<double>(rows.size());
    h.lon /= static_cast<double>(rows.size());
    const Row& p = rows_[static_cast<size_t>(rows.front())];
    h.name = std::string(Text(p, kCity)) + ", " + std::string(Text(p, kRegion));
    return h;
}

SearchResult Gazetteer::FindCity(const std::string& city, const std::string& region,
                                 const Countries& in) const {
    SearchResult res;
    // Rows of the city, by region.
    std::map<std::string, std::vector<int>> byRegion;
    EachWithKey(
        ByCity(), Key(city),
        [&](int r, std::string& scratch, std::string_view& key) {
            return CityKeyOf(r, scratch, key);
        },
        [&](int r) {
            const Row& p = rows_[static_cast<size_t>(r)];
            if (in(Text(p, kCountry))) byRegion[Upper(Text(p, kRegion))].push_back(r);
            return false;
        });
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
    auto first = [&](const KeyIndex& index, std::string_view k, auto&& keyOf) {
        int row = -1;
        EachWithKey(index, k, keyOf, [&](int r) {
            if (!in(Text(rows_[static_cast<size_t>(r)], kCountry))) return false;
            row = r;
            return true;
        });
        return row;
    };
    auto postalKey = [&](int r, std::string& scratch, std::string_view& k) {
        return PostalKeyOf(r, scratch, k);
    };
    int row = first(ByPostal(), key, postalKey);
    // ZIP+4 and full Canadian codes fall back on their first part.
    if (row < 0 && key.size() == 10 && key[5] == '-' && AllDigits(key.substr(0, 5)))
        row = first(ByPostal(), key.substr(0, 5), postalKey);
    if (row < 0 && key.size() == 6) row = first(ByPostal(), key.substr(0, 3), postalKey);
    // A UK code falls back on a place of its outward part.
    if (row < 0 && key.size() >= 5 && key.size() <= 7 &&
        LooksUk(std::string_view(key).substr(0, key.size() - 3),
                std::string_view(key).substr(key.size() - 3)))
        row = first(ByOutward(), key.substr(0, key.size() - 3),
                    [&](int r, std::string& scratch, std::string_view& k) {
                        return OutwardKeyOf(r, scratch, k);
                    });
    if (row < 0) return res;
    const Row& p = rows_[static_cast<size_t>(row)];
    Hit h;
    h.kind = Hit::Postal;
    h.lat = p.lat;
    h.lon = p.lon;
    h.name = std::string(Text(p, kCity)) + ", " + std::string(Text(p, kRegion)) + " " +
             std::string(Text(p, kPostal));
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
