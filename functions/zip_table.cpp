#include "functions/zip_table.h"

#include <algorithm>
#include <new>
#include <utility>

#include "functions/shared_api.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace qip {

namespace {

// A group's rows start at 32-bit offsets: its bytes stay below this.
constexpr size_t kMostGroupBytes = size_t{1} << 31;
constexpr size_t kMostAsked = 64;  // a field name nobody spells twice need not be remembered
constexpr size_t kMostReserved = size_t{1} << 22;  // a hint beyond any ZIP list is no hint

// Keeps a buffer as it is when it has little room to spare: making it fit would copy it whole.
template <typename T>
void ShrinkToFit(T& buffer) {
    if (buffer.capacity() - buffer.size() > buffer.size() / 8) buffer.shrink_to_fit();
}

// The scrambling of a text (its own inverse) as ASCII: the first half swapped with the second,
// the middle byte of an odd length staying. Returns the bytes or'ed together, so that a caller
// sees whether the text was ASCII in the same pass.
unsigned char ScrambleAscii(std::string_view text, char* out) {
    const size_t n = text.size(), half = n / 2, offset = half + n % 2;
    unsigned char bytes = 0;
    for (size_t i = 0; i < half; ++i) {
        out[i] = text[i + offset];
        out[i + offset] = text[i];
        bytes |= static_cast<unsigned char>(text[i]) | static_cast<unsigned char>(text[i + offset]);
    }
    if (n % 2) {
        out[half] = text[half];
        bytes |= static_cast<unsigned char>(text[half]);
    }
    return bytes;
}

constexpr uint64_t kHighBytes = 0x8080808080808080u;

// Copies n bytes (at most 8) with at most two loads and two stores, which overlap when n is not
// a power of two; returns the bytes loaded or'ed together (each byte copied is among them).
uint64_t CopyShort(char* to, const char* from, size_t n) {
    if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, from, 4);
        std::memcpy(&b, from + n - 4, 4);
        std::memcpy(to, &a, 4);
        std::memcpy(to + n - 4, &b, 4);
        return a | b;
    }
    if (n >= 2) {
        uint16_t a, b;
        std::memcpy(&a, from, 2);
        std::memcpy(&b, from + n - 2, 2);
        std::memcpy(to, &a, 2);
        std::memcpy(to + n - 2, &b, 2);
        return a | b;
    }
    if (n == 1) {
        to[0] = from[0];
        return static_cast<unsigned char>(from[0]);
    }
    return 0;
}

// Appends a stored text unscrambled where it lands (no copy of its own).
void AppendUnscrambled(ValueBytes& text, std::string_view stored) {
    const size_t n = stored.size(), half = n / 2, offset = half + n % 2;
    char* out = text.Room(n);
    if (half <= 8) {
        // The first half swapped with the second in a few words (every value of the table).
        uint64_t bytes = CopyShort(out, stored.data() + offset, half) |
                         CopyShort(out + offset, stored.data(), half);
        if (n % 2) {
            out[half] = stored[half];
            bytes |= static_cast<unsigned char>(stored[half]);
        }
        if (!(bytes & kHighBytes)) {
            text.Add(n);
            return;
        }
    } else if (!(ScrambleAscii(stored, out) & 0x80)) {
        text.Add(n);
        return;
    }
    const std::string plain = base::Scramble(std::string(stored));
    std::memcpy(text.Room(plain.size()), plain.data(), plain.size());
    text.Add(plain.size());
}

// Room made for a column's value before a scan, in bytes a row: room never written is never
// touched, so a generous guess costs nothing, and a longer column grows as it fills.
constexpr size_t kBytesARow = 32;

// A scrambled ASCII key of at most this many bytes goes through a buffer on the stack.
constexpr size_t kShortKey = 16;

}  // namespace

bool ReadNumber(std::string_view text, double& out) {
    const runtime::Locale& locale = runtime::GetLocale();
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto letter = [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; };
    // The separators the locale reads numbers with play no part in the texts told here.
    if (locale.decimal == '.' && !digit(locale.group) && locale.group != '-' &&
        !letter(locale.group) && !text.empty()) {
        // A letter first: neither sign, "&H", digit nor separator, so no number.
        if (letter(text[0])) return false;
        // [-]digits[.digits] with at most 15 digits: both the digits as a whole number and the
        // power of ten are exact doubles, so their quotient is the correctly rounded value, as
        // ParseNumber's from_chars makes it.
        size_t i = text[0] == '-' ? 1 : 0;
        const size_t first = i;
        uint64_t whole = 0;
        int digits = 0, decimals = 0;
        for (; i < text.size() && digit(text[i]); ++i, ++digits)
            whole = whole * 10 + static_cast<uint64_t>(text[i] - '0');
        if (digits > 0 && i < text.size() && text[i] == '.')
            for (++i; i < text.size() && digit(text[i]); ++i, ++digits, ++decimals)
                whole = whole * 10 + static_cast<uint64_t>(text[i] - '0');
        const bool plain =
            i == text.size() && digits > 0 && digits <= 15 && (text[i - 1] != '.') && i > first;
        if (plain) {
            static constexpr double kTens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
            const double v = static_cast<double>(whole) / kTens[decimals];
            out = first ? -v : v;
            return true;
        }
    }
    return runtime::ParseNumber(text, out);
}

void ZipTable::Clear() {
    serial_ = 0;
    asked_.clear();
    columns_ = std::vector<Column>();
    groups_ = std::vector<Group>();
    keys_.Clear();
}

void ZipTable::Ask(const std::string& column) {
    if (asked_.size() < kMostAsked &&
        std::find(asked_.begin(), asked_.end(), column) == asked_.end())
        asked_.push_back(column);
}

bool ZipTable::Load(const runtime::Ref<ado::Connection>& connection, const std::string& table,
                    const std::string& keyColumn) {
    std::vector<std::string> asked = std::move(asked_);
    Clear();
    table_ = table;
    keyColumn_ = keyColumn;
    std::vector<size_t> which;
    for (const std::string& name : asked) {
        which.push_back(columns_.size());
        columns_.push_back({name, true, 0, static_cast<uint32_t>(which.size() - 1)});
    }
    try {
        if (!Scan(connection, which, true)) {
            Clear();
            return false;
        }
    } catch (...) {
        Clear();
        throw;
    }
    serial_ = connection->OpenSerial();
    return true;
}

bool ZipTable::Scan(const runtime::Ref<ado::Connection>& connection,
                    const std::vector<size_t>& which, bool withKeys) {
    // In the table's own order, the same for every scan.
    std::vector<std::string> names{keyColumn_};
    for (size_t c : which) names.push_back(columns_[c].name);
    // The codes' scan makes the first group; a later one a group of its own.
    groups_.emplace_back();
    Group& group = groups_.back();
    const uint32_t width = static_cast<uint32_t>(which.size());
    group.width = width;
    // Room made once from the row count: growing buffers copy themselves and touch new pages
    // again and again.
    const size_t rows = withKeys ? RowsHint(connection) : keys_.Size();
    if (withKeys)
        keys_.Reserve(rows);
    else
        group.starts.reserve(rows);
    group.data.Reserve(rows * width * (1 + kBytesARow));  // a length byte and a text
    bool sound = true, writing = true;
    ado::TableScan cursor(connection, table_, names);
    std::vector<ado::ScanValue> values(1 + which.size());
    // The slot whose values come next: each code's first row in the order of the first scan
    // (a scan without codes reads the same rows, the file being held for the open).
    uint32_t next = 0;
    while (cursor.Next(values)) {
        const ado::ScanValue& code = values[0];
        if (code.kind != ado::ScanRow::kText) {
            if (code.kind == ado::ScanRow::kNull) continue;  // no key finds a Null code
            sound = false;
            break;
        }
        uint32_t* start = nullptr;  // where the codes' group keeps the row's start
        if (withKeys) {
            // Only the first row of a code answers its lookups.
            const Keys::Added key = keys_.Insert(code.text);
            if (!key.added) continue;
            start = key.start;
        } else {
            const uint32_t slot = keys_.Find(code.text).slot;
            if (slot != Keys::kNone && slot < next) continue;  // a later row
            if (slot != next) {
                sound = false;  // not the codes read before, or not in their order
                break;
            }
        }
        ++next;
        if (!writing) continue;
        // A row: a length byte a column, then the texts.
        ValueBytes& data = group.data;
        const size_t row = data.Size();
        if (start)
            *start = static_cast<uint32_t>(row);
        else
            group.starts.push_back(static_cast<uint32_t>(row));
        data.Room(width);
        data.Add(width);
        for (uint32_t k = 0; k < width; ++k) {
            Column& col = columns_[which[k]];
            const ado::ScanValue& value = values[k + 1];
            uint8_t length = kNullLength;
            if (value.kind == ado::ScanRow::kText && col.held) {
                const size_t before = data.Size();
                AppendUnscrambled(data, value.text);
                if (data.Size() - before < kNullLength) {
                    length = static_cast<uint8_t>(data.Size() - before);
                } else {
                    data.Cut(before);
                    col.held = false;  // longer than a row holds: its lookups stay queries
                }
            } else if (value.kind == ado::ScanRow::kOther) {
                col.held = false;  // its lookups stay queries
            }
            *data.At(row + k) = static_cast<char>(length);
        }
        // A table beyond is left to the queries.
        if (data.Size() >= kMostGroupBytes) {
            writing = false;
            for (size_t c : which) columns_[c].held = false;
        }
    }
    if (!sound || (!withKeys && next != keys_.Size())) {
        // Not the codes read before, or one of them gone: the group is not kept.
        for (size_t c : which) columns_[c].held = false;
        if (!withKeys) groups_.pop_back();
        return sound;
    }
    group.data.Fit();
    ShrinkToFit(group.starts);
    return true;
}

size_t ZipTable::RowsHint(const runtime::Ref<ado::Connection>& connection) const {
    size_t rows = 0;
    try {
        ado::ScanQuery(connection, "SELECT CAST(max(rowid) AS TEXT) FROM " + table_,
                       [&](const ado::ScanRow& row) {
                           if (row.KindOf(0) != ado::ScanRow::kText) return;
                           size_t n = 0;
                           for (char c : row.Text(0)) {
                               if (c < '0' || c > '9' || n > kMostReserved) return;
                               n = n * 10 + static_cast<size_t>(c - '0');
                           }
                           rows = n <= kMostReserved ? n : 0;
                       });
    } catch (const runtime::Error&) {
        return 0;  // a table without row numbers: the buffers grow as they fill
    }
    return rows;
}

int32_t ZipTable::ColumnOf(const runtime::Ref<ado::Connection>& connection,
                           const std::string& column) {
    for (size_t c = 0; c < columns_.size(); ++c)
        if (columns_[c].name == column) return columns_[c].held ? static_cast<int32_t>(c) : -1;
    if (!HeldFor(*connection)) return -1;
    const size_t c = columns_.size();
    const size_t groups = groups_.size();
    columns_.push_back({column, true, static_cast<uint32_t>(groups), 0});
    try {
        if (!Scan(connection, {c}, false)) columns_[c].held = false;
    } catch (const runtime::Error& e) {
        columns_[c].held = false;
        groups_.resize(groups);             // what the failing scan read
        if (ado::FileUnreadable(e)) throw;  // a damaged file is named, not queried
    }
    return columns_[c].held ? static_cast<int32_t>(c) : -1;
}

ZipTable::Found ZipTable::Find(std::string_view key, int32_t column) const {
    Found out;
    if (column < 0 || static_cast<size_t>(column) >= columns_.size()) return out;
    Keys::Hit hit;
    char scrambled[kShortKey] = {};
    if (const size_t n = key.size(); n <= 7 && !(Keys::LoadBytes(key) & kHighBytes)) {
        // A short ASCII key (every ZIP code) scrambled in one number.
        const uint64_t bytes = Keys::LoadBytes(key);
        const size_t half = n / 2, offset = half + n % 2;
        const uint64_t halfMask = (uint64_t{1} << (8 * half)) - 1;
        const uint64_t middle = n % 2 ? (bytes >> (8 * half)) & 0xff : 0;
        const uint64_t swapped = ((bytes >> (8 * offset)) & halfMask) | middle << (8 * half) |
                                 (bytes & halfMask) << (8 * offset);
        if (const uint64_t packed = Keys::PackBytes(swapped, n)) {
            hit = keys_.FindPacked(packed);
        } else {  // capitals: made into its key
            ScrambleAscii(key, scrambled);
            hit = keys_.Find(std::string_view(scrambled, n));
        }
    } else if (key.size() <= kShortKey && !(ScrambleAscii(key, scrambled) & 0x80)) {
        hit = keys_.Find(std::string_view(scrambled, key.size()));
    } else {
        hit = keys_.Find(base::Scramble(std::string(key)));
    }
    if (hit.slot == Keys::kNone) return out;
    out.row = true;
    const Column& col = columns_[static_cast<size_t>(column)];
    const Group& group = groups_[col.group];
    const size_t row = col.group == 0 ? hit.start : group.starts[hit.slot];
    const unsigned char* lengths = reinterpret_cast<const unsigned char*>(group.data.At(row));
    const uint8_t length = lengths[col.index];
    if (length == kNullLength) {
        out.null = true;
        return out;
    }
    size_t at = row + group.width;
    for (uint32_t k = 0; k < col.index; ++k)
        if (lengths[k] != kNullLength) at += lengths[k];
    out.text = group.data.View(at, at + length);
    return out;
}

ValueBytes& ValueBytes::operator=(ValueBytes&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

void ValueBytes::Grow(size_t capacity) {
    char* grown = static_cast<char*>(std::realloc(data_, capacity));
    if (!grown) throw std::bad_alloc();
    data_ = grown;
    capacity_ = capacity;
}

void ValueBytes::Fit() {
    if (size_ == 0) {
        std::free(data_);
        data_ = nullptr;
        capacity_ = 0;
    } else if (capacity_ > size_) {
        // Smaller in place: the room given back was never touched.
        if (char* fitted = static_cast<char*>(std::realloc(data_, size_))) {
            data_ = fitted;
            capacity_ = size_;
        }
    }
}

uint64_t ZipTable::Keys::Pack(std::string_view code, std::string& made) {
    if (const uint64_t packed = PackPlain(code)) return packed;
    made = ado::NoCaseKey(code);
    if (made.size() > 7) return 0;
    uint64_t packed = 0;
    for (size_t i = 0; i < made.size(); ++i)
        packed |= uint64_t{static_cast<unsigned char>(made[i])} << (8 * i);
    return packed | uint64_t{made.size() | 8} << 56;
}

void ZipTable::Keys::Grow(size_t places) {
    std::vector<Entry> entries = std::move(entries_);
    entries_.assign(places, Entry{});
    shift_ = 64;
    for (size_t n = places; n > 1; n /= 2) --shift_;
    const size_t mask = places - 1;
    // The keys are distinct: each takes the first empty place.
    for (const Entry& e : entries)
        if (e.packed) {
            size_t at = Place(e.packed);
            while (entries_[at].packed) at = (at + 1) & mask;
            entries_[at] = e;
        }
}

void ZipTable::Keys::Reserve(size_t keys) {
    if (keys == 0 || !entries_.empty()) return;
    size_t places = 4096;
    while (keys * 4 > places * 3) places *= 2;
    Grow(places);
}

ZipTable::Keys::Added ZipTable::Keys::InsertOther(std::string_view code) {
    std::string made;
    if (const uint64_t packed = Pack(code, made)) return InsertPacked(packed);
    const auto [it, added] = longer_.emplace(std::move(made), Hit{size_, 0});
    if (added) ++size_;
    return {it->second.slot, &it->second.start, added};
}

ZipTable::Keys::Added ZipTable::Keys::InsertPacked(uint64_t packed) {
    // At most three quarters full. Growing fourfold, the whole ZIP list is placed three times
    // instead of seven.
    if ((size_ + 1) * 4 > entries_.size() * 3) Grow(std::max<size_t>(4096, entries_.size() * 4));
    const size_t mask = entries_.size() - 1;
    size_t at = Place(packed);
    for (; entries_[at].packed; at = (at + 1) & mask)
        if (entries_[at].packed == packed) return {entries_[at].slot, &entries_[at].start, false};
    entries_[at] = {packed, size_, 0};
    return {size_++, &entries_[at].start, true};
}

ZipTable::Keys::Hit ZipTable::Keys::FindPacked(uint64_t packed) const {
    if (entries_.empty()) return {};
    const size_t mask = entries_.size() - 1;
    for (size_t at = Place(packed); entries_[at].packed; at = (at + 1) & mask)
        if (entries_[at].packed == packed) return {entries_[at].slot, entries_[at].start};
    return {};
}

ZipTable::Keys::Hit ZipTable::Keys::FindOther(std::string_view code) const {
    std::string made;
    if (const uint64_t packed = Pack(code, made)) return FindPacked(packed);
    const auto it = longer_.find(made);
    return it == longer_.end() ? Hit{} : it->second;
}

}  // namespace qip
