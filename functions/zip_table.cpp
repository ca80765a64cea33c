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
constexpr size_t kCodeSize = 5;

// Keeps a buffer as it is when it has little room to spare: making it fit would copy it whole.
template <typename T>
void ShrinkToFit(T& buffer) {
    if (buffer.capacity() - buffer.size() > buffer.size() / 8) buffer.shrink_to_fit();
}

bool IsAscii(std::string_view text) {
    for (char c : text)
        if (c & 0x80) return false;
    return true;
}

// The scrambling of an ASCII text (its own inverse): the first half swapped with the second,
// the middle character of an odd length staying.
void SwapHalves(char* s, size_t n) {
    const size_t half = n / 2, offset = half + n % 2;
    for (size_t i = 0; i < half; ++i) std::swap(s[i], s[i + offset]);
}

// ado::NoCaseKey of a code, without making one when it is its own key (ASCII with no capital:
// digits, the common case); `made` holds the key when one is made.
std::string_view CodeKey(std::string_view code, std::string& made) {
    for (char c : code)
        if ((c & 0x80) || (c >= 'A' && c <= 'Z')) {
            made = ado::NoCaseKey(code);
            return made;
        }
    return code;
}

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
        columns_.push_back({name, true, {}, {}});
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
    std::string made;
    ado::ScanQuery(connection, sql, [&](const ado::ScanRow& row) {
        if (!sound) return;
        if (row.KindOf(0) != ado::ScanRow::kText) {
            sound = row.KindOf(0) == ado::ScanRow::kNull;  // no key finds a Null code
            return;
        }
        uint32_t slot;
        if (withKeys) {
            // Only the first row of a code answers its lookups.
            bool added;
            std::tie(slot, added) = keys_.Insert(CodeKey(row.Text(0), made));
            if (!added) return;
        } else {
            slot = keys_.Find(CodeKey(row.Text(0), made));
            if (slot == Keys::kNone) {
                sound = false;  // not the codes read before
                return;
            }
        }
        for (size_t k = 0; k < which.size(); ++k) {
            Column& col = columns_[which[k]];
            if (!col.held) continue;
            if (!withKeys && col.spans[slot].second != kUnset) continue;  // a later row
            const int32_t c = static_cast<int32_t>(k + 1);
            std::pair<uint32_t, uint32_t> span{static_cast<uint32_t>(col.text.size()), 0};
            switch (row.KindOf(c)) {
                case ado::ScanRow::kNull:
                    span.second = span.first | kNull;
                    break;
                case ado::ScanRow::kText: {
                    const std::string_view stored = row.Text(c);
                    if (IsAscii(stored)) {
                        // Unscrambled where it lands: no copy of its own.
                        col.text += stored;
                        SwapHalves(col.text.data() + span.first, stored.size());
                    } else {
                        col.text += base::Scramble(std::string(stored));
                    }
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
    });
    if (!sound) return false;
    for (size_t c : which) {
        Column& col = columns_[c];
        if (!withKeys && std::any_of(col.spans.begin(), col.spans.end(),
                                     [](const auto& s) { return s.second == kUnset; }))
            col.held = false;  // a code the first scan read is gone
        if (!col.held) col = {col.name, false, {}, {}};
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
    columns_.push_back({column, true, {}, {}});
    try {
        if (!Scan(connection, {c}, false)) columns_[c] = {column, false, {}, {}};
    } catch (const runtime::Error&) {
        columns_[c] = {column, false, {}, {}};
    }
    return columns_[c].held ? static_cast<int32_t>(c) : -1;
}

ZipTable::Found ZipTable::Find(const std::string& scrambledKey, int32_t column) const {
    Found out;
    if (column < 0 || static_cast<size_t>(column) >= columns_.size()) return out;
    std::string made;
    const uint32_t slot = keys_.Find(CodeKey(scrambledKey, made));
    if (slot == Keys::kNone) return out;
    out.row = true;
    const Column& col = columns_[static_cast<size_t>(column)];
    const auto [begin, end] = col.spans[slot];
    if (end & kNull) {
        out.null = true;
        return out;
    }
    out.text = std::string_view(col.text).substr(begin, end - begin);
    return out;
}

uint32_t ZipTable::Keys::Hash(std::string_view key) {
    // FNV-1a: codes are a few characters, where it spreads as well as a longer hash.
    uint64_t hash = 14695981039346656037u;
    for (char c : key) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
    return static_cast<uint32_t>(hash ^ (hash >> 32));
}

size_t ZipTable::Keys::Probe(std::string_view key, uint32_t hash) const {
    const size_t mask = table_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const uint64_t entry = table_[at];
        if (entry == 0 || (entry >> 32 == hash && Key(static_cast<uint32_t>(entry) - 1) == key))
            return at;
    }
}

void ZipTable::Keys::Reserve(size_t keys) {
    if (keys == 0 || !table_.empty()) return;
    ends_.reserve(keys);
    text_.reserve(keys * kCodeSize);
    size_t size = 4096;
    while (keys * 4 > size * 3) size *= 2;
    table_.assign(size, 0);
}

std::pair<uint32_t, bool> ZipTable::Keys::Insert(std::string_view key) {
    // At most three quarters full: with the hashes kept, passing an entry on the way costs one
    // compare. Growing fourfold, the whole ZIP list is placed three times instead of seven.
    if ((ends_.size() + 1) * 4 > table_.size() * 3) {
        std::vector<uint64_t> old = std::move(table_);
        table_.assign(std::max<size_t>(4096, old.size() * 4), 0);
        const size_t mask = table_.size() - 1;
        // The keys are distinct: each takes the first empty place.
        for (uint64_t entry : old)
            if (entry) {
                size_t at = (entry >> 32) & mask;
                while (table_[at]) at = (at + 1) & mask;
                table_[at] = entry;
            }
    }
    const uint32_t hash = Hash(key);
    const size_t at = Probe(key, hash);
    if (table_[at]) return {static_cast<uint32_t>(table_[at]) - 1, false};
    text_ += key;
    ends_.push_back(static_cast<uint32_t>(text_.size()));
    table_[at] = uint64_t{hash} << 32 | static_cast<uint32_t>(ends_.size());
    return {static_cast<uint32_t>(ends_.size() - 1), true};
}

uint32_t ZipTable::Keys::Find(std::string_view key) const {
    if (table_.empty()) return kNone;
    const uint64_t entry = table_[Probe(key, Hash(key))];
    return entry ? static_cast<uint32_t>(entry) - 1 : kNone;
}

}  // namespace qip
