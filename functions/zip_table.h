#pragma once
// The main ZIP table held in memory: read with plain scans, each code kept as the database
// compares it (without regard to case) with the values of its first row unscrambled, so that a
// keyed lookup is one hash probe instead of a query. Only the columns that lookups ask for are
// read: the ones asked before the table is read come with the codes in one scan, a column asked
// later with a scan of its own.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/ado/ado.h"

namespace qip {

// ParseNumber of a text: the same outcome, and a plain decimal ("-12.345") or a text that starts
// with a letter told without ParseNumber's long way (most held values are one or the other).
bool ReadNumber(std::string_view text, double& out);

// Bytes in a block grown with realloc: room made and never written is never touched (a
// string fills what it grows to with zeros and copies itself whole each time it doubles,
// and every page touched anew costs a fault), and a block at the heap's end grows in place.
class ValueBytes {
  public:
    ValueBytes() = default;
    ValueBytes(ValueBytes&& other) noexcept { *this = std::move(other); }
    ValueBytes& operator=(ValueBytes&& other) noexcept;
    ~ValueBytes() { std::free(data_); }

    size_t Size() const { return size_; }
    std::string_view View(size_t begin, size_t end) const { return {data_ + begin, end - begin}; }
    // Room for n more bytes after the last; Add counts those written.
    char* Room(size_t n) {
        if (n > capacity_ - size_) Grow(std::max(capacity_ * 2, size_ + n + 4096));
        return data_ + size_;
    }
    void Add(size_t n) { size_ += n; }
    char* At(size_t i) { return data_ + i; }
    const char* At(size_t i) const { return data_ + i; }
    void Cut(size_t size) { size_ = std::min(size_, size); }  // drops what follows `size`
    void Reserve(size_t bytes) {
        if (bytes > capacity_) Grow(bytes);
    }
    void Fit();  // gives back the room past the last byte

  private:
    void Grow(size_t capacity);
    char* data_ = nullptr;
    size_t size_ = 0, capacity_ = 0;
};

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
    // failing read): its lookups stay queries. A file that cannot be read (ado::FileUnreadable)
    // raises its error.
    int32_t ColumnOf(const runtime::Ref<ado::Connection>& connection, const std::string& column);

    struct Found {
        bool row = false;   // a row holds the key
        bool null = false;  // its value is Null
        std::string_view text;
    };
    // The value of a held column in the first row whose code is `key` scrambled (as stored).
    Found Find(std::string_view key, int32_t column) const;

    size_t Rows() const { return keys_.Size(); }

  private:
    // The length byte of a Null value, which takes no bytes. A longer text is not held.
    static constexpr uint8_t kNullLength = 255;

    // The columns read with one scan: each row's values side by side, a length byte a column
    // and then their texts, so that the fields a request asks of one code in turn lie in one
    // place in memory instead of one place a column.
    struct Group {
        uint32_t width = 0;
        std::vector<uint32_t> starts;  // where each slot's row starts (the codes' group: in keys_)
        ValueBytes data;
    };
    struct Column {
        std::string name;
        bool held = false;              // false: refused
        uint32_t group = 0, index = 0;  // its group and its place in the group's rows
    };
    // Reads the values of these columns (at least one) with one scan, the codes too when
    // `withKeys`; false when a code is neither text nor Null.
    bool Scan(const runtime::Ref<ado::Connection>& connection, const std::vector<size_t>& which,
              bool withKeys);
    // About how many rows the table has (its largest row number), 0 when unknown.
    size_t RowsHint(const runtime::Ref<ado::Connection>& connection) const;

    // The codes (ado::NoCaseKey of each stored code) by their slots, in order of first
    // appearance. A key of at most 7 bytes (every ZIP code) is one number, so that tens of
    // thousands of them cost no allocation each and a probe compares one word; longer ones are
    // kept beside.
    class Keys {
      public:
        static constexpr uint32_t kNone = UINT32_MAX;
        // A key's slot and where its row starts in the first group's rows.
        struct Hit {
            uint32_t slot = kNone;
            uint32_t start = 0;
        };
        // A code's key: its slot, where its row start is kept (valid until the next Insert), and
        // whether it is new.
        struct Added {
            uint32_t slot;
            uint32_t* start;
            bool added;
        };
        Added Insert(std::string_view code) {
            const uint64_t packed = PackPlain(code);
            return packed ? InsertPacked(packed) : InsertOther(code);
        }
        // Room for about this many keys, made once (a hint: more still fit).
        void Reserve(size_t keys);
        Hit Find(std::string_view code) const {
            const uint64_t packed = PackPlain(code);
            return packed ? FindPacked(packed) : FindOther(code);
        }
        size_t Size() const { return size_; }
        void Clear() { *this = {}; }

        // The bytes of a text of at most 7 bytes as one number, the first in the lowest byte.
        static uint64_t LoadBytes(std::string_view text) {
            const size_t n = text.size();
            if constexpr (std::endian::native == std::endian::little) {
                if (n >= 4) {
                    // Two loads that overlap: the bytes they share are the same.
                    uint32_t low, high;
                    std::memcpy(&low, text.data(), 4);
                    std::memcpy(&high, text.data() + n - 4, 4);
                    return low | uint64_t{high} << (8 * (n - 4));
                }
            }
            uint64_t bytes = 0;
            for (size_t i = 0; i < n; ++i)
                bytes |= uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
            return bytes;
        }
        // The packed key of LoadBytes of a code of n bytes that is its own key (ASCII without
        // capitals): never 0; 0 for any other code.
        static uint64_t PackBytes(uint64_t bytes, size_t n) {
            // Every byte at once: none with its high bit, none from 'A' to 'Z'.
            constexpr uint64_t kHigh = 0x8080808080808080u, kOnes = 0x0101010101010101u;
            if (bytes & kHigh) return 0;
            const uint64_t fromA = bytes + kOnes * (0x80 - 'A');
            const uint64_t pastZ = bytes + kOnes * (0x80 - 'Z' - 1);
            if (fromA & ~pastZ & kHigh) return 0;
            return bytes | uint64_t{n | 8} << 56;
        }
        // The packed key of a code that is its own key and at most 7 bytes long; else 0.
        static uint64_t PackPlain(std::string_view code) {
            return code.size() > 7 ? 0 : PackBytes(LoadBytes(code), code.size());
        }
        Hit FindPacked(uint64_t packed) const;

      private:
        // The packed key of a code; 0 when its key is longer than 7 bytes (`made` then holds it).
        static uint64_t Pack(std::string_view code, std::string& made);
        size_t Place(uint64_t packed) const {
            return static_cast<size_t>((packed * 0x9E3779B97F4A7C15u) >> shift_);
        }
        void Grow(size_t places);
        Hit FindOther(std::string_view code) const;
        Added InsertPacked(uint64_t packed);
        Added InsertOther(std::string_view code);
        // Open addressing over packed keys (0: empty), each with its slot and row start: one
        // place in memory answers a probe.
        struct Entry {
            uint64_t packed = 0;
            uint32_t slot = 0, start = 0;
        };
        std::vector<Entry> entries_;
        unsigned shift_ = 64;
        std::unordered_map<std::string, Hit> longer_;  // longer keys
        uint32_t size_ = 0;
    };

    uint64_t serial_ = 0;
    std::string table_, keyColumn_;
    std::vector<std::string> asked_;
    std::vector<Column> columns_;
    std::vector<Group> groups_;
    Keys keys_;
};

}  // namespace qip
