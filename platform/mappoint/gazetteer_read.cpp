// Reading the gazetteer's two CSV files: the whole file, its records (a fast path for plain text),
// the checked coordinates, and the copy kept per folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "platform/mappoint/gazetteer.h"
#include "platform/mappoint/gazetteer_internal.h"
#include "runtime/csv.h"
#include "runtime/number_text.h"

namespace mappoint {

namespace {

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
// runtime::ReadCsv reads it strictly: a leading byte-order mark skipped, a line ended by "\n",
// "\r\n" or "\r" alone, a doubled quote inside quotes one quote, damaged quoting a CsvError. Blank
// lines give no record. A field is a view into `text` or, when unquoting changed it, into a text of
// its own. The text must be UTF-8 and followed by a NUL (as a std::string's is).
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
            } else if (c == ',' || c == '\n' || (c == '\r' && p[i + 1] != '\n')) {
                ended = true;  // a "\r" alone ends a line, as "\n" does
                break;
            } else if (c == '\r') {
                // the first half of "\r\n"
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
// file throws naming it and the line: its first fault of quoting, else its first row with more
// fields than the header or a faulty coordinate.
template <class F>
void EachRow(std::string_view file, std::string_view text, std::initializer_list<const char*> names,
             size_t latCol, F&& f) {
    std::vector<int> cols;
    std::vector<std::string_view> v(names.size());
    bool header = true;
    size_t fields = 0;  // of the header
    std::string fault;
    try {
        EachRecord(text, [&](int line, std::span<const std::string_view> record) {
            if (header) {
                Columns c;
                for (std::string_view h : record) c.header.emplace_back(h);
                for (const char* name : names) cols.push_back(c.Of(name));
                fields = record.size();
                header = false;
                return;
            }
            if (!fault.empty()) return;
            // A field too many (an unquoted comma in a text) would shift the fields after it.
            if (record.size() > fields) {
                fault = std::string(file) + ":" + std::to_string(line) + ": " +
                        std::to_string(record.size()) + " fields where the header names " +
                        std::to_string(fields);
                return;
            }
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

}  // namespace

void Gazetteer::ReadPlaces(std::string text, std::string_view file) {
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
                for (int f = 0; f < kFields; ++f) hasText_[f] = hasText_[f] || r.text[f].size != 0;
                rows_.push_back(r);
            });
    if (rows_.empty()) throw EmptyMapData(std::string(file) + " holds no places");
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
    g->ReadPlaces(std::move(places), (folder / "places.csv").string());
    g->ReadAddresses(addresses);
    return g;
}

std::shared_ptr<const Gazetteer> Gazetteer::Parse(std::string_view placesCsv,
                                                  std::string_view addressesCsv) {
    auto g = std::make_shared<Gazetteer>();
    g->ReadPlaces(std::string(placesCsv), "places.csv");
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

}  // namespace mappoint
