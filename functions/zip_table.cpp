#include "functions/zip_table.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "functions/shared_api.h"
#include "runtime/strings.h"

namespace qip {

namespace {

constexpr uint32_t kNull = uint32_t{1} << 31;
constexpr uint32_t kUnset = UINT32_MAX;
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

// Appends an ASCII text unscrambled where it lands (no copy of its own); false, appending
// nothing, for any other text.
bool AppendUnscrambled(std::string& to, std::string_view text) {
    const size_t at = to.size();
    to.resize(at + text.size());
    if (ScrambleAscii(text, to.data() + at) & 0x80) {
        to.resize(at);
        return false;
    }
    return true;
}

// A scrambled ASCII key of at most this many bytes goes through a buffer on the stack.
constexpr size_t kShortKey = 16;
constexpr uint64_t kHighBytes = 0x8080808080808080u;

}  // namespace

void ZipTable::Clear() {
    serial_ = 0;
    asked_.clear();
    columns_ = {};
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
        columns_.push_back({name, true, {}, {}, {}});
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
    std::string sql = "SELECT [" + keyColumn_ + "]";
    for (size_t c : which) sql += ", [" + columns_[c].name + "]";
    sql += " FROM " + table_;
    for (size_t c : which) columns_[c].spans.assign(withKeys ? 0 : keys_.Size(), {0, kUnset});
    if (withKeys) {
        // Room made once from the row count: growing buffers copy themselves and touch new pages
        // again and again.
        const size_t rows = RowsHint(connection);
        keys_.Reserve(rows);
        for (size_t c : which) columns_[c].spans.reserve(rows);
    }
    bool sound = true;
    ado::ScanCursor cursor(connection, sql);
    std::vector<ado::ScanValue> values(1 + which.size());
    while (cursor.Next(values)) {
        const ado::ScanValue& code = values[0];
        if (code.kind != ado::ScanRow::kText) {
            if (code.kind == ado::ScanRow::kNull) continue;  // no key finds a Null code
            sound = false;
            break;
        }
        uint32_t slot;
        if (withKeys) {
            // Only the first row of a code answers its lookups.
            bool added;
            std::tie(slot, added) = keys_.Insert(code.text);
            if (!added) continue;
        } else {
            slot = keys_.Find(code.text);
            if (slot == Keys::kNone) {
                sound = false;  // not the codes read before
                break;
            }
        }
        for (size_t k = 0; k < which.size(); ++k) {
            Column& col = columns_[which[k]];
            if (!col.held) continue;
            if (!withKeys && col.spans[slot].second != kUnset) continue;  // a later row
            const ado::ScanValue& value = values[k + 1];
            std::pair<uint32_t, uint32_t> span{static_cast<uint32_t>(col.text.size()), 0};
            switch (value.kind) {
                case ado::ScanRow::kNull:
                    span.second = span.first | kNull;
                    break;
                case ado::ScanRow::kText: {
                    const std::string_view stored = value.text;
                    if (!AppendUnscrambled(col.text, stored))
                        col.text += base::Scramble(std::string(stored));
                    span.second = static_cast<uint32_t>(col.text.size());
                    break;
                }
                case ado::ScanRow::kOther:
                    col.held = false;  // its lookups stay queries
                    continue;
            }
            if (col.text.size() >= kNull) col.held = false;
            if (withKeys)
                col.spans.push_back(span);
            else
                col.spans[slot] = span;
        }
    }
    if (!sound) return false;
    for (size_t c : which) {
        Column& col = columns_[c];
        if (!withKeys && std::any_of(col.spans.begin(), col.spans.end(),
                                     [](const auto& s) { return s.second == kUnset; }))
            col.held = false;  // a code the first scan read is gone
        if (!col.held) col = {col.name, false, {}, {}, {}};
        ShrinkToFit(col.text);
        ShrinkToFit(col.spans);
    }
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
    columns_.push_back({column, true, {}, {}, {}});
    try {
        if (!Scan(connection, {c}, false)) columns_[c] = {column, false, {}, {}, {}};
    } catch (const runtime::Error&) {
        columns_[c] = {column, false, {}, {}, {}};
    }
    return columns_[c].held ? static_cast<int32_t>(c) : -1;
}

ZipTable::Found ZipTable::Find(std::string_view key, int32_t column) const {
    Found out;
    if (column < 0 || static_cast<size_t>(column) >= columns_.size()) return out;
    uint32_t slot;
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
            slot = keys_.FindPacked(packed);
        } else {  // capitals: made into its key
            ScrambleAscii(key, scrambled);
            slot = keys_.Find(std::string_view(scrambled, n));
        }
    } else if (key.size() <= kShortKey && !(ScrambleAscii(key, scrambled) & 0x80)) {
        slot = keys_.Find(std::string_view(scrambled, key.size()));
    } else {
        slot = keys_.Find(base::Scramble(std::string(key)));
    }
    if (slot == Keys::kNone) return out;
    out.row = true;
    out.slot = slot;
    const Column& col = columns_[static_cast<size_t>(column)];
    const auto [begin, end] = col.spans[slot];
    if (end & kNull) {
        out.null = true;
        return out;
    }
    out.text = std::string_view(col.text).substr(begin, end - begin);
    return out;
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
    std::vector<uint64_t> packed = std::move(packed_);
    std::vector<uint32_t> slots = std::move(slots_);
    packed_.assign(places, 0);
    slots_.assign(places, 0);
    shift_ = 64;
    for (size_t n = places; n > 1; n /= 2) --shift_;
    const size_t mask = places - 1;
    // The keys are distinct: each takes the first empty place.
    for (size_t i = 0; i < packed.size(); ++i)
        if (packed[i]) {
            size_t at = Place(packed[i]);
            while (packed_[at]) at = (at + 1) & mask;
            packed_[at] = packed[i];
            slots_[at] = slots[i];
        }
}

void ZipTable::Keys::Reserve(size_t keys) {
    if (keys == 0 || !packed_.empty()) return;
    size_t places = 4096;
    while (keys * 4 > places * 3) places *= 2;
    Grow(places);
}

std::pair<uint32_t, bool> ZipTable::Keys::InsertOther(std::string_view code) {
    std::string made;
    if (const uint64_t packed = Pack(code, made)) return InsertPacked(packed);
    const auto [it, added] = longer_.emplace(std::move(made), size_);
    if (added) ++size_;
    return {it->second, added};
}

std::pair<uint32_t, bool> ZipTable::Keys::InsertPacked(uint64_t packed) {
    // At most three quarters full. Growing fourfold, the whole ZIP list is placed three times
    // instead of seven.
    if ((size_ + 1) * 4 > packed_.size() * 3) Grow(std::max<size_t>(4096, packed_.size() * 4));
    const size_t mask = packed_.size() - 1;
    size_t at = Place(packed);
    for (; packed_[at]; at = (at + 1) & mask)
        if (packed_[at] == packed) return {slots_[at], false};
    packed_[at] = packed;
    slots_[at] = size_;
    return {size_++, true};
}

uint32_t ZipTable::Keys::FindPacked(uint64_t packed) const {
    if (packed_.empty()) return kNone;
    const size_t mask = packed_.size() - 1;
    for (size_t at = Place(packed); packed_[at]; at = (at + 1) & mask)
        if (packed_[at] == packed) return slots_[at];
    return kNone;
}

uint32_t ZipTable::Keys::FindOther(std::string_view code) const {
    std::string made;
    if (const uint64_t packed = Pack(code, made)) return FindPacked(packed);
    const auto it = longer_.find(made);
    return it == longer_.end() ? kNone : it->second;
}

}  // namespace qip
