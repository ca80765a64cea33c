#pragma once
// The rows of a table read straight from the pages of its database file, in the order of their
// row numbers: for a scan of a whole table, where the engine's statements spend more than the
// reading itself. Only files and tables of the plain kinds are read so (see ReadFileFacts and
// TableScan); every length and page number read is checked against the file, and so are the
// order of the row numbers (rising, each within its parent's key) and each record's length (its
// values fill it), as the engine's integrity check checks them: a file that does not hold
// together raises "Unrecognized database format." as the engine's corrupt-file error does, so
// that damage is never read as rows.
#include <sqlite3.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/ado/ado.h"

namespace ado::detail {

struct FileFacts {
    uint32_t pageSize = 0;
    uint32_t usable = 0;  // bytes of a page the tables use (the page less its reserved end)
    uint32_t pages = 0;   // pages the file holds
};

// The facts of the header of a file the engine has open; false when it is not a file whose pages
// are read here (a write-ahead log beside it, or texts other than UTF-8). The file is read
// through the engine's own handle: its locks stay as they are (closing another descriptor of
// the file would let go of every lock the process holds on it).
bool ReadFileFacts(sqlite3_file* file, FileFacts& out);

class TablePages {
  public:
    // The table whose tree starts at page `root`; `columns` are the positions in each row of
    // the values asked for, in the order asked.
    TablePages(sqlite3_file* file, const FileFacts& facts, uint32_t root,
               std::vector<uint32_t> columns);

    // Moves to the next row and reads its values (kOther past the columns asked, Null for a
    // column the row is too short to hold); false after the last row, and from then on. The
    // texts stay valid until the next call.
    bool Next(std::span<ScanValue> values);

  private:
    struct Level {
        uint32_t page = 0;
        std::vector<uint8_t> bytes;
        bool leaf = false;
        uint32_t cells = 0, next = 0;  // cells on the page, the next to visit
        uint32_t pointers = 0;         // where the cell pointers start
        uint32_t right = 0;            // an interior page's right-most child
        bool bounded = false;          // its rows' numbers are at most `bound`
        int64_t bound = 0;
    };
    void Read(uint32_t page, std::vector<uint8_t>& into);
    // The page below the current level (the root at none), whose rows' numbers are at most
    // `bound` when `bounded`.
    void Descend(uint32_t page, bool bounded, int64_t bound);
    // The payload of the leaf cell at `offset`, gathered from its overflow pages when it has any.
    std::span<const uint8_t> Payload(const Level& leaf, uint32_t offset);
    void ReadRecord(std::span<const uint8_t> record, std::span<ScanValue> values);

    sqlite3_file* file_;
    FileFacts facts_;
    std::vector<uint32_t> columns_;
    uint32_t widest_ = 0;  // one past the largest position asked
    std::vector<Level> levels_;
    size_t depth_ = 0;  // levels in use
    uint64_t pagesRead_ = 0;
    bool started_ = false, done_ = false;
    bool anyRow_ = false;  // a row was read: `lastRow_` holds its number
    int64_t lastRow_ = 0;
    uint32_t root_;
    std::vector<uint8_t> spilled_, overflow_;
    std::vector<ScanValue> row_;   // the values asked, by their positions
    std::vector<uint8_t> wanted_;  // the positions asked (1)
};

}  // namespace ado::detail
