#pragma once
// The main ZIP table held in memory: read with plain scans, each code kept as the database
// compares it (without regard to case) with the values of its first row unscrambled, so that a
// keyed lookup is one hash probe instead of a query. Only the columns that lookups ask for are
// read: the ones asked before the table is read come with the codes in one scan, a column asked
// later with a scan of its own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ado/ado.h"

namespace qip {

class ZipTable {
  public:
    // Notes a column (as the table spells it) that lookups ask for, so that Load reads it.
    void Ask(const std::string& column);
    // Reads the codes and the columns asked for on an open connection and keeps them for that
    // open (ado's OpenSerial). False, holding nothing, when a code is neither text nor Null (no
    // probe could find it as the query does). A failing read raises and holds nothing.
    bool Load(const runtime::Ref<ado::Connection>& connection, const std::string& table,
              const std::string& keyColumn);
    void Clear();
    // The table is held and was read on this open of the connection.
    bool HeldFor(const ado::Connection& connection) const {
        return serial_ != 0 && connection.OpenSerial() == serial_;
    }

    // The position of a column named as the table spells it, read with a scan of its own when it
    // is not held yet; -1 when it cannot be held (a value that is neither text nor Null, or a
    // failing read): its lookups stay queries.
    int32_t ColumnOf(const runtime::Ref<ado::Connection>& connection, const std::string& column);

    struct Found {
        bool row = false;   // a row holds the key
        bool null = false;  // its value is Null
        std::string_view text;
    };
    // The value of a held column in the first row whose code equals `scrambledKey` (as stored).
    Found Find(const std::string& scrambledKey, int32_t column) const;

    size_t Rows() const { return keys_.Size(); }

  private:
    struct Column {
        std::string name;
        bool held = false;  // false: refused
        // The value of each code's first row: its start in text and its end; the high bit of the
        // end marks Null.
        std::vector<std::pair<uint32_t, uint32_t>> spans;
        std::string text;  // the unscrambled values, one after the other
    };
    // Reads the values of these columns (at least one) with one scan, the codes too when
    // `withKeys`; false when a code is neither text nor Null.
    bool Scan(const runtime::Ref<ado::Connection>& connection, const std::vector<size_t>& which,
              bool withKeys);
    // About how many rows the table has (its largest row number), 0 when unknown.
    size_t RowsHint(const runtime::Ref<ado::Connection>& connection) const;

    // The codes (ado::NoCaseKey of each stored code) by their slots, in order of first
    // appearance: one text for all and an open-addressed table of slots, so that tens of
    // thousands of short keys cost no allocation each.
    class Keys {
      public:
        static constexpr uint32_t kNone = UINT32_MAX;
        // The slot of a key and whether it is new.
        std::pair<uint32_t, bool> Insert(std::string_view key);
        // Room for about this many keys, made once (a hint: more still fit).
        void Reserve(size_t keys);
        uint32_t Find(std::string_view key) const;
        size_t Size() const { return ends_.size(); }
        void Clear() { *this = {}; }

      private:
        std::string_view Key(uint32_t slot) const {
            const uint32_t begin = slot == 0 ? 0 : ends_[slot - 1];
            return std::string_view(text_).substr(begin, ends_[slot] - begin);
        }
        static uint32_t Hash(std::string_view key);
        // Where a key is, or the empty place it would go.
        size_t Probe(std::string_view key, uint32_t hash) const;
        std::string text_;
        std::vector<uint32_t> ends_;
        // The key's hash in the high half (a probe reads a key's text only when they agree and a
        // rehash reads none), slot + 1 in the low half; 0: empty.
        std::vector<uint64_t> table_;
    };

    uint64_t serial_ = 0;
    std::string table_, keyColumn_;
    std::vector<std::string> asked_;
    std::vector<Column> columns_;
    Keys keys_;
};

}  // namespace qip
