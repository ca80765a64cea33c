/*
 * Reads a table's rows straight from its database file's pages by walking the table's tree
 * depth-first. ReadFileFacts checks the 100-byte file header and yields page size, usable bytes
 * and page count, which TablePages uses to bound every page number, offset and length it reads.
 * Next keeps a stack of Levels, one buffered page per depth. It descends from the root through
 * interior cells, each giving a child page and the largest row number below it. At a leaf, Payload
 * gathers the cell's record, following overflow pages when it spills, and ReadRecord decodes only
 * the columns asked for.
 */
#include "platform/ado/table_pages.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/ado/internal.h"

namespace ado::detail {

namespace {

// Deeper than any tree of a file of this size can be.
constexpr size_t kMostDepth = 32;

// Every consistency failure in this file goes through here, so damage raises the engine's
// unrecognized-format error rather than returning a partial row.
[[noreturn]] void Malformed() {
    FailUnrecognized();
}

// Big-endian, as every fixed-width integer in the file format is stored.
uint32_t Get16(const uint8_t* p) {
    return uint32_t{p[0]} << 8 | p[1];
}

uint32_t Get32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// A variable-length number of at most nine bytes; raises when it runs past `end`.
uint64_t GetVarint(const uint8_t*& p, const uint8_t* end) {
    // The first eight bytes give 7 bits each, with the high bit meaning more follows; a ninth byte
    // gives a full 8 bits, so nine bytes cover 64 bits.
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
        if (p >= end) Malformed();
        const uint8_t b = *p++;
        v = v << 7 | (b & 0x7f);
        if (!(b & 0x80)) return v;
    }
    if (p >= end) Malformed();
    return v << 8 | *p++;
}

// What a record's serial type below 128 stands for: the bytes its value takes and its kind.
struct TypeOf {
    uint8_t width = 0;
    ScanRow::Kind kind = ScanRow::kOther;
    bool reserved = false;
};

// Types from 12 up take (type - 12) / 2 bytes, odd ones being text: type 19 is 3 bytes of text,
// type 18 is 3 bytes of another kind. Types 10 and 11 are marked reserved so that ReadRecord
// rejects them.
constexpr std::array<TypeOf, 128> kTypes = [] {
    std::array<TypeOf, 128> t{};
    constexpr uint8_t kNumbers[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
    for (uint8_t i = 0; i < 10; ++i) t[i].width = kNumbers[i];
    t[0].kind = ScanRow::kNull;
    t[10].reserved = t[11].reserved = true;
    for (uint8_t i = 12; i < 128; ++i) {
        t[i].width = static_cast<uint8_t>((i - 12) / 2);
        t[i].kind = i % 2 ? ScanRow::kText : ScanRow::kOther;
    }
    return t;
}();

}  // namespace

bool ReadFileFacts(sqlite3_file* file, FileFacts& out) {
    uint8_t h[100];
    sqlite3_int64 bytes = 0;
    if (!file || !file->pMethods || file->pMethods->xRead(file, h, sizeof h, 0) != SQLITE_OK ||
        file->pMethods->xFileSize(file, &bytes) != SQLITE_OK)
        return false;
    if (std::memcmp(h, "SQLite format 3", 16) != 0) return false;
    uint32_t size = Get16(h + 16);
    // A stored size of 1 is how 65536 is written, since it does not fit in the two bytes.
    if (size == 1) size = 65536;
    if (size < 512 || size > 65536 || (size & (size - 1)) != 0) return false;
    // Versions 1: no write-ahead log, whose newer pages would be beside the file.
    if (h[18] != 1 || h[19] != 1) return false;
    // h[20] is the count of reserved bytes at each page's end, which cell offsets must stay below.
    const uint32_t usable = size - h[20];
    if (usable < 480) return false;
    if (Get32(h + 56) != 1) return false;  // texts in UTF-8
    // A trailing partial page is dropped by the division; a file shorter than one page is refused.
    const uint64_t pages = static_cast<uint64_t>(bytes) / size;
    if (bytes < size || pages > UINT32_MAX) return false;
    out = {size, usable, static_cast<uint32_t>(pages)};
    return true;
}

TablePages::TablePages(sqlite3_file* file, const FileFacts& facts, uint32_t root,
                       std::vector<uint32_t> columns)
    : file_(file), facts_(facts), columns_(std::move(columns)), root_(root) {
    // widest_ is one past the largest position, so row_ and wanted_ are sized to hold every asked
    // column: positions {2, 0} give widest_ 3 and wanted_ {1, 0, 1}.
    for (uint32_t c : columns_) widest_ = std::max(widest_, c + 1);
    row_.resize(widest_);
    wanted_.assign(widest_, 0);
    for (uint32_t c : columns_) wanted_[c] = 1;
}

void TablePages::Read(uint32_t page, std::vector<uint8_t>& into) {
    // Every page at most once a tree, its overflow pages included: more means a loop.
    if (page == 0 || page > facts_.pages || ++pagesRead_ > facts_.pages) Malformed();
    into.resize(facts_.pageSize);
    // Pages are numbered from 1, so page n starts at (n - 1) * pageSize.
    const sqlite3_int64 at = static_cast<sqlite3_int64>(page - 1) * facts_.pageSize;
    if (file_->pMethods->xRead(file_, into.data(), static_cast<int>(facts_.pageSize), at) !=
        SQLITE_OK)
        Malformed();
}

void TablePages::Descend(uint32_t page, bool bounded, int64_t bound) {
    if (depth_ >= kMostDepth) Malformed();
    // levels_ only grows, so each depth's page buffer is reused when the walk returns to that
    // depth.
    if (levels_.size() <= depth_) levels_.resize(depth_ + 1);
    Level& level = levels_[depth_];
    Read(page, level.bytes);
    const uint8_t* b = level.bytes.data();
    // Page 1 begins with the file header, so its tree header sits 100 bytes in.
    const uint32_t header = page == 1 ? 100 : 0;
    const uint8_t kind = b[header];
    if (kind != 0x05 && kind != 0x0d) Malformed();  // neither interior nor leaf of a table
    level.page = page;
    level.leaf = kind == 0x0d;
    level.cells = Get16(b + header + 3);
    level.next = 0;
    // An interior page's header is 4 bytes longer than a leaf's because it also holds the
    // right-most child.
    level.pointers = header + (level.leaf ? 8 : 12);
    // The cell pointer array must fit inside the usable bytes before any of its entries is read.
    if (level.pointers + 2 * level.cells > facts_.usable) Malformed();
    level.right = level.leaf ? 0 : Get32(b + header + 8);
    level.bounded = bounded;
    level.bound = bound;
    ++depth_;
}

std::span<const uint8_t> TablePages::Payload(const Level& leaf, uint32_t offset) {
    const uint8_t* p = leaf.bytes.data() + offset;
    const uint8_t* end = leaf.bytes.data() + facts_.usable;
    const uint64_t size = GetVarint(p, end);
    // Row numbers rise through the tree, each at most its parent's key.
    const auto row = static_cast<int64_t>(GetVarint(p, end));
    if ((anyRow_ && row <= lastRow_) || (leaf.bounded && row > leaf.bound)) Malformed();
    anyRow_ = true;
    lastRow_ = row;
    const uint64_t u = facts_.usable, most = u - 35;
    if (size <= most) {
        if (static_cast<uint64_t>(end - p) < size) Malformed();
        return {p, static_cast<size_t>(size)};
    }
    // Longer than a page holds: a first part here, the rest along a chain of overflow pages.
    if (size > static_cast<uint64_t>(facts_.pages) * u) Malformed();
    // With 4096 usable bytes, least is 489 and most is 4061. A 5000-byte payload gives k = 489 +
    // 4511 % 4092 = 908, so 908 bytes stay here and one overflow page holds the other 4092.
    const uint64_t least = (u - 12) * 32 / 255 - 23;
    const uint64_t k = least + (size - least) % (u - 4);
    const uint64_t local = k <= most ? k : least;
    if (static_cast<uint64_t>(end - p) < local + 4) Malformed();
    spilled_.assign(p, p + local);
    // Each overflow page starts with the next page's number, followed by up to u - 4 bytes of
    // payload.
    uint32_t next = Get32(p + local);
    while (spilled_.size() < size) {
        Read(next, overflow_);
        next = Get32(overflow_.data());
        const size_t n = static_cast<size_t>(std::min<uint64_t>(size - spilled_.size(), u - 4));
        spilled_.insert(spilled_.end(), overflow_.begin() + 4, overflow_.begin() + 4 + n);
    }
    // The returned span points into spilled_ or the leaf's buffer, so it is only valid until the
    // next row is read.
    return spilled_;
}

void TablePages::ReadRecord(std::span<const uint8_t> record, std::span<ScanValue> values) {
    const uint8_t* p = record.data();
    const uint8_t* end = p + record.size();
    const uint64_t headerSize = GetVarint(p, end);
    // The header size counts its own varint, so it must reach at least past that varint and stay
    // within the record.
    if (headerSize > record.size() || record.data() + headerSize < p) Malformed();
    const uint8_t* header = record.data() + headerSize;
    const uint8_t* body = header;
    uint32_t c = 0;
    for (; p < header; ++c) {
        // Nearly every type is one byte.
        const uint64_t type = *p < 0x80 ? *p++ : GetVarint(p, header);
        uint64_t width;
        ScanRow::Kind kind;
        if (type < std::size(kTypes)) {
            const TypeOf& t = kTypes[type];
            if (t.reserved) Malformed();
            width = t.width;
            kind = t.kind;
        } else {
            width = (type - 12) / 2;
            kind = type % 2 ? ScanRow::kText : ScanRow::kOther;
        }
        if (static_cast<uint64_t>(end - body) < width) Malformed();
        // Columns not asked for are still walked, so that the body length check at the end sees
        // every value.
        if (c < widest_ && wanted_[c])
            row_[c] = {kind, kind == ScanRow::kText
                                 ? std::string_view(reinterpret_cast<const char*>(body),
                                                    static_cast<size_t>(width))
                                 : std::string_view()};
        body += width;
    }
    // The values fill the record: a record of other lengths is damage.
    if (p != header || body != end) Malformed();
    // A row written before its table had these columns: theirs are Null (they have no default).
    for (; c < widest_; ++c) row_[c] = {ScanRow::kNull, {}};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = i < columns_.size() ? row_[columns_[i]] : ScanValue{ScanRow::kOther, {}};
}

bool TablePages::Next(std::span<ScanValue> values) {
    if (done_) return false;
    if (!started_) {
        started_ = true;
        Descend(root_, false, 0);
    }
    // A Level's next goes from 0 to cells over its cells, then visits the right-most child at
    // cells, then pops once past it.
    while (depth_ > 0) {
        Level& top = levels_[depth_ - 1];
        if (top.leaf) {
            if (top.next < top.cells) {
                const uint32_t offset = Get16(top.bytes.data() + top.pointers + 2 * top.next++);
                if (offset < top.pointers || offset >= facts_.usable) Malformed();
                ReadRecord(Payload(top, offset), values);
                return true;
            }
            --depth_;
            continue;
        }
        if (top.next < top.cells) {
            // A child's page number, then the largest row number it holds.
            const uint32_t offset = Get16(top.bytes.data() + top.pointers + 2 * top.next++);
            if (offset < top.pointers || offset + 4 > facts_.usable) Malformed();
            const uint8_t* key = top.bytes.data() + offset + 4;
            const auto bound =
                static_cast<int64_t>(GetVarint(key, top.bytes.data() + facts_.usable));
            if (top.bounded && bound > top.bound) Malformed();
            Descend(Get32(top.bytes.data() + offset), true, bound);
        } else if (top.next++ == top.cells) {
            // The right-most child holds the rows above the last key, so it inherits the parent's
            // own bound.
            Descend(top.right, top.bounded, top.bound);
        } else {
            --depth_;
        }
    }
    done_ = true;
    return false;
}

}  // namespace ado::detail
