#pragma once
// The main ZIP table held in memory: read once with a plain scan, each code kept as the database
// compares it (without regard to case) with the values of its first row unscrambled, so that a
// keyed lookup is one hash probe instead of a query.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/ado/ado.h"

namespace qip {

class ZipTable {
  public:
    // Reads the table on an open connection and keeps it for that open (ado's OpenSerial). False,
    // holding nothing, when a value is no text (a probe could not give it as the query does).
    // A failing read raises and holds nothing.
    bool Load(const runtime::Ref<ado::Connection>& connection, const std::string& table,
              const std::string& keyColumn);
    void Clear();
    // The table is held and was read on this open of the connection.
    bool HeldFor(const ado::Connection& connection) const {
        return serial_ != 0 && connection.OpenSerial() == serial_;
    }

    // The position of a column named as the table spells it; -1 when there is none.
    int32_t ColumnOf(const std::string& column) const;

    struct Found {
        bool row = false;   // a row holds the key
        bool null = false;  // its value is Null
        std::string_view text;
    };
    // The value of `column` in the first row whose code equals `scrambledKey` (as stored).
    Found Find(const std::string& scrambledKey, int32_t column) const;

    size_t Rows() const { return rowOfKey_.size(); }

  private:
    uint64_t serial_ = 0;
    std::vector<std::string> columns_;
    std::unordered_map<std::string, uint32_t> rowOfKey_;  // ado::NoCaseKey of the stored code
    std::vector<uint32_t> ends_;  // of each value (row by row) in text_; the high bit: Null
    std::string text_;            // the unscrambled values, one after the other
};

}  // namespace qip
