#pragma once
// The model as the workbook file module and the workbook formats (platform/workbook_formats) see
// it: the cells, formats and formulas a file is read into and written from, and the few model
// functions the readers and writers call. They include this header and excel.h, never
// internal.h; the model never includes the file module.
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/excel/excel.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/strings.h"

namespace excel {

struct Rect {
    int32_t r1 = 1, c1 = 1, r2 = 1, c2 = 1;
    bool Contains(int32_t r, int32_t c) const { return r >= r1 && r <= r2 && c >= c1 && c <= c2; }
    bool Intersects(const Rect& o) const {
        return r1 <= o.r2 && o.r1 <= r2 && c1 <= o.c2 && o.c1 <= c2;
    }
    bool Inside(const Rect& o) const {
        return r1 >= o.r1 && r2 <= o.r2 && c1 >= o.c1 && c2 <= o.c2;
    }
    bool operator==(const Rect&) const = default;
};

// ---- formulas -----------------------------------------------------------------------------
// A formula compiled once when written: its steps in prefix order (a call, then its arguments). A
// reference written in the plain A1 form is kept relative to the formula's cell, so cells whose
// formulas differ only by where they stand (=F(A2) in B2, =F(A3) in B3) share one code; any other
// reference is kept as written, with its cells fixed.
struct FormulaCode {
    enum Op : uint8_t { Number, String, Bool, Error, Reference, Name, Call, Negate, Plus, Missing };
    struct Step {
        Op op;
        uint32_t index = 0;  // into numbers, strings (texts, names, functions) or refs; an error
                             // code; 1 for TRUE
        uint32_t count = 0;  // a call's arguments
        uint32_t end = 0;    // a call: the step after its last argument
    };
    enum : uint8_t { kRelR1 = 1, kRelC1 = 2, kRelR2 = 4, kRelC2 = 8, kArea = 16 };
    struct Ref {
        Rect rect;           // a part whose kRel bit is set is an offset from the formula's cell
        uint8_t flags = 0;   // kRel bits (a relative reference's parts without "$"); kArea: a
                             // relative reference written with a colon
        int32_t sheet = -1;  // the sheet's name in strings; -1: the formula's own sheet
    };
    // The text with each relative reference coded: the table's key, and the text's source.
    std::string key;
    std::vector<Step> steps;
    std::vector<double> numbers;
    std::vector<std::string> strings;
    std::vector<Ref> refs;

    // The add-in member each call names, by its name's entry in strings: looked up again when
    // the add-ins changed since (AppData::addInEpoch; the object lives while it does not).
    struct Resolved {
        uint64_t epoch = 0;                 // 0: not looked up
        runtime::Object* object = nullptr;  // null: no add-in has it
        std::shared_ptr<const runtime::MemberInfo> member;
    };
    mutable std::vector<Resolved> resolved;

    // A formula this host does not evaluate (an operator, a function no add-in has), read from
    // a workbook: no steps, its text in `key`; its cell keeps the value the workbook held.
    bool unevaluated = false;
    // Of such a formula that a file writes once for many cells (a shared formula), held once for
    // them all: `key` is its text in the cell at row, col, and each cell's text is that moved by
    // the cell's offset from there (MoveFormula on a grid of maxRows by maxColumns). Row 0: the
    // text is every holder's as it stands.
    struct Anchor {
        int32_t row = 0, col = 0, maxRows = 0, maxColumns = 0;
    } anchor;

    Rect RectAt(const Ref& ref, int32_t row, int32_t col) const;
    // The formula's text in the cell at row, col.
    std::string Text(int32_t row, int32_t col) const;

    // Holders of the code (see Code); a copy starts with none.
    struct Count {
        mutable uint32_t n = 0;
        Count() = default;
        Count(const Count&) {}
        Count& operator=(const Count&) { return *this; }
    } holders;
};

// A counted reference to a shared compiled formula, one pointer wide (every formula cell holds
// one); the code goes with its last holder.
class Code {
  public:
    Code() noexcept = default;
    Code(std::nullptr_t) noexcept {}
    explicit Code(const FormulaCode* p) noexcept : p_(p) {
        if (p_) ++p_->holders.n;
    }
    Code(const Code& o) noexcept : Code(o.p_) {}
    Code(Code&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    Code& operator=(Code o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Code() { reset(); }
    void reset() noexcept {
        if (p_ && --p_->holders.n == 0) delete p_;
        p_ = nullptr;
    }
    const FormulaCode* get() const noexcept { return p_; }
    const FormulaCode& operator*() const noexcept { return *p_; }
    const FormulaCode* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    uint32_t use_count() const noexcept { return p_ ? p_->holders.n : 0; }

  private:
    const FormulaCode* p_ = nullptr;
};

// A formula of a workbook as it was written there ("=" included), which this host keeps without
// evaluating it (FormulaCode::unevaluated).
Code UnevaluatedFormula(const std::string& text);
// The same for a formula that a file writes once for many cells, given as it stands in the cell
// at row, col: each cell that holds the code reads it moved by its offset from there
// (FormulaCode::anchor).
Code UnevaluatedFormula(const std::string& text, int32_t row, int32_t col, int32_t maxRows,
                        int32_t maxColumns);
// Whether this host evaluates the compiled formula in the workbook: every function it calls is an
// add-in's and every name it reads is defined there.
bool HostEvaluates(Application& app, Workbook& book, const FormulaCode& code);
// A formula a workbook's file holds, compiled for the cell at row, col of `book`; kept as written
// (UnevaluatedFormula) when it does not compile or the host does not evaluate it.
Code CompileFileFormula(Application& app, Workbook& book, const std::string& text, int32_t row,
                        int32_t col);
// The formula text of a cell moved by (rows, columns): each relative reference moves with it, as
// the formulas of a filled block do. A reference moved off the grid becomes #REF!.
std::string MoveFormula(const std::string& text, int32_t rows, int32_t columns, int32_t maxRows,
                        int32_t maxColumns);

// ---- cells --------------------------------------------------------------------------------
// The host's default palette, for colours given by ColorIndex (1 to 56), as 0xRRGGBB.
inline constexpr uint32_t kPalette[56] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};

struct FontData {
    std::string name = "Calibri";
    double size = 11;
    bool bold = false, italic = false, strikethrough = false, superscript = false,
         subscript = false, outline = false, shadow = false;
    int32_t underline = xlUnderlineStyleNone;
    int32_t colorIndex = xlAutomatic;
    int32_t color = 0;
    bool operator==(const FontData&) const = default;
};

struct Line {
    int32_t style = xlLineStyleNone;
    int32_t weight = xlThin;
    int32_t color = 0;
    int32_t colorIndex = xlAutomatic;
    bool operator==(const Line&) const = default;
};

struct Format {
    std::string numberFormat = "General";
    FontData font;
    int32_t interiorColor = 16777215;
    int32_t interiorColorIndex = xlNone;
    int32_t pattern = xlNone;
    int32_t hAlign = xlGeneral, vAlign = xlBottom;
    bool wrap = false, shrink = false, addIndent = false, locked = true;
    int32_t orientation = 0;
    int32_t indentLevel = 0;
    Line left, top, bottom, right;
    Line diagonalDown, diagonalUp;  // top left to bottom right; bottom left to top right
    bool operator==(const Format&) const = default;
};

// The distinct formats of one workbook's cells. A cell holds the number of its format; an entry
// never changes once made, so cells that share one are never changed through each other: a
// changed format is a new entry (or an existing one that is equal to it).
class FormatTable {
  public:
    static constexpr uint32_t kDefault = 0;  // Format{}
    FormatTable();
    const Format& Get(uint32_t id) const { return list_[id]; }
    // The entry equal to `f`, made when there is none.
    uint32_t Intern(const Format& f);

  private:
    std::vector<Format> list_;
    std::unordered_multimap<size_t, uint32_t> byHash_;
};

// Changes the formats of many cells the same way: each distinct format is changed once, and the
// cells that shared it share the result.
class FormatEdit {
  public:
    explicit FormatEdit(FormatTable& table) : table_(table) {}
    // The format `id` changed by `change` (a Format& -> void); `tag` tells apart the changes
    // one edit makes (such as the sides of a border).
    template <class F>
    uint32_t Apply(uint32_t id, uint32_t tag, F&& change) {
        uint64_t key = (uint64_t(id) << 8) | tag;
        // Neighbouring cells mostly share their format (a side of each in turn for borders).
        Last& last = last_[tag % kLast];
        if (key == last.key) return last.out;
        auto it = done_.find(key);
        uint32_t out;
        if (it != done_.end()) {
            out = it->second;
        } else {
            Format f = table_.Get(id);
            change(f);
            out = table_.Intern(f);
            done_.emplace(key, out);
        }
        last = {key, out};
        return out;
    }

  private:
    FormatTable& table_;
    std::unordered_map<uint64_t, uint32_t> done_;
    struct Last {
        uint64_t key = UINT64_MAX;
        uint32_t out = 0;
    };
    static constexpr uint32_t kLast = 4;
    Last last_[kLast];  // by tag
};

// A cell's value in 16 bytes: an empty value, number, truth value, error or date in place, a
// text of up to 14 bytes in place and a longer one in a block that the value's copies share
// (counted); any other value (none that a cell stores today) in a boxed Variant. Reads back as
// the Variant it was set from.
class CellValue {
  public:
    CellValue() noexcept = default;
    explicit CellValue(const Variant& v) { Set(v); }
    CellValue(const CellValue& o) { CopyFrom(o); }
    CellValue(CellValue&& o) noexcept;
    CellValue& operator=(const CellValue& o);
    CellValue& operator=(CellValue&& o) noexcept;
    CellValue& operator=(const Variant& v);
    ~CellValue() { Free(); }
    operator Variant() const;
    bool IsEmpty() const noexcept { return tag_ == kEmpty; }
    // A text value as it is held (valid while the value stays); false for any other value.
    bool TextView(std::string_view& text) const;

  private:
    enum Tag : uint8_t { kEmpty, kNull, kDouble, kBool, kError, kDate, kShort, kLong, kBoxed };
    static constexpr size_t kShortMax = 14;
    void Set(const Variant& v);
    void CopyFrom(const CellValue& o);
    void Free() noexcept;
    template <class T>
    T Get(size_t at = 0) const {
        T x;
        std::memcpy(&x, bytes_ + at, sizeof x);
        return x;
    }
    template <class T>
    void Put(T x, size_t at = 0) {
        std::memcpy(bytes_ + at, &x, sizeof x);
    }
    // kDouble, kDate: the double; kBool, kError: an int32; kShort: the text (size_ bytes);
    // kLong: the block's pointer (its count of holders, then the text) and a uint32 size at 8;
    // kBoxed: the Variant's pointer.
    alignas(8) char bytes_[kShortMax] = {};
    uint8_t size_ = 0;
    Tag tag_ = kEmpty;
};
static_assert(sizeof(CellValue) == 16);

using CellKey = std::pair<int32_t, int32_t>;  // row, column

// 32 bytes. A cell of an array block has inArray set; its block's top-left cell is kept in its
// sheet's `anchors` (see SheetData::AnchorOf). `changed`: written since its sheet was read from a
// file (SheetData::tracking).
struct Cell {
    CellValue value;         // constant, or the formula's result
    Code formula;            // on the array's top-left cell for array formulas
    uint32_t formulaId = 0;  // tells a formula from the one the cell held before
    uint32_t format : 28 = FormatTable::kDefault;  // in the workbook's FormatTable
    uint32_t dirty : 1 = 0, computing : 1 = 0, inArray : 1 = 0, changed : 1 = 0;
    bool Blank() const { return value.IsEmpty() && !formula && !inArray; }
};
static_assert(sizeof(Cell) == 32);

// A sheet's stored cells in row-major order, with the lookups of an ordered map. Each cell and
// its key (40 bytes) lie in blocks of many, where it stays until erased, so a reference to a cell
// holds while others come and go. They are found through pages of 16 rows: each page holds the
// places of its cells (4 bytes each) sorted by row and column, and where each row begins.
class CellStore {
  public:
    using value_type = std::pair<const CellKey, Cell>;
    class iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = CellStore::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = value_type*;
        using reference = value_type&;
        iterator() = default;
        reference operator*() const { return *at_; }
        pointer operator->() const { return at_; }
        // The next cell after this one's key, as the store holds them now: the next place
        // when no cell came or went since, else looked up by the key.
        iterator& operator++() {
            if (version_ != store_->version_) {
                *this = store_->From(at_->first.first, at_->first.second, true);
            } else if (const auto& places = store_->pages_[page_]->places; ++pos_ < places.size()) {
                at_ = &store_->Entry(places[pos_]);
            } else {
                *this = store_->First(page_ + 1);
            }
            return *this;
        }
        bool operator==(const iterator& o) const { return at_ == o.at_; }

      private:
        friend class CellStore;
        const CellStore* store_ = nullptr;
        value_type* at_ = nullptr;
        size_t page_ = 0, pos_ = 0;  // where at_'s place lies
        uint64_t version_ = 0;       // the store's when page_ and pos_ were found
    };

    CellStore() = default;
    CellStore(const CellStore&) = delete;
    CellStore& operator=(const CellStore&) = delete;
    ~CellStore();

    iterator begin() const { return First(0); }
    iterator end() const { return iterator(); }
    iterator find(const CellKey& k) const;
    // The cell at (r, c); null when there is none.
    Cell* Get(int32_t r, int32_t c) const {
        value_type* e = Lookup(r, c);
        return e ? &e->second : nullptr;
    }
    // The first cell at or after k in row-major order.
    iterator lower_bound(const CellKey& k) const { return From(k.first, k.second, false); }
    // The cell at k, made empty when there is none.
    Cell& operator[](const CellKey& k);
    void erase(const CellKey& k);
    void erase(iterator it) { erase(it->first); }
    size_t size() const { return size_; }
    // Moves on whenever a cell comes or goes.
    uint64_t Version() const { return version_; }

  private:
    static constexpr int32_t kPageRows = 16;
    static constexpr uint32_t kBlock = 1024;  // cells a block
    struct Page {
        std::vector<uint32_t> places;        // sorted by row, then column
        uint32_t start[kPageRows + 1] = {};  // where each row's places begin
    };
    union Slot {  // a cell, or the next free slot's place
        Slot() {}
        ~Slot() {}
        value_type entry;
        uint32_t nextFree;
    };
    value_type& Entry(uint32_t place) const {
        return blocks_[place / kBlock][place % kBlock].entry;
    }
    int32_t ColAt(uint32_t place) const { return Entry(place).first.second; }
    value_type* Lookup(int32_t r, int32_t c) const;
    iterator At(size_t page, size_t pos) const;
    // The first cell at or after (r, c), or after it when `after`.
    iterator From(int32_t r, int32_t c, bool after) const;
    iterator First(size_t page) const;
    // The position in the page's places of the first cell of row r at or after column c.
    size_t Position(const Page& page, int32_t r, int32_t c) const;

    std::vector<std::unique_ptr<Slot[]>> blocks_;
    uint32_t slots_ = 0;                        // slots handed out
    uint32_t free_ = UINT32_MAX;                // the first free slot
    std::vector<std::unique_ptr<Page>> pages_;  // by row / kPageRows; null: no cell there
    size_t size_ = 0;
    uint64_t version_ = 0;  // moves on whenever a cell comes or goes
};

// Everything of a sheet but its cells, as one value: what a save compares to tell whether a run
// changed the sheet, so that no property can be left out of that comparison.
struct SheetProperties {
    std::map<int32_t, double> rowHeights;
    std::map<int32_t, double> columnWidths;
    // Hidden rows and columns read 0 high or wide; their own sizes stay above for when shown.
    std::set<int32_t> hiddenRows, hiddenColumns;
    // The protection of a sheet whose file gave a password's hash, not the password: the
    // attributes of that protection, written back as they were while the sheet stays protected.
    std::vector<std::pair<std::string, std::string>> protectionHash;
    std::vector<Rect> merges;
    std::vector<Ref<Hyperlink>> hyperlinks;
    int32_t tabColor = -1;             // as a cell's colour (Interior.Color); -1: none
    int32_t visible = xlSheetVisible;  // or xlSheetHidden, xlSheetVeryHidden
    bool protectedContents = false;
    // While protected: its drawing objects are locked too, so that no picture goes in.
    bool protectedDrawingObjects = false;
    std::string password;
    Rect selection;
    CellKey activeCell{1, 1};
    bool operator==(const SheetProperties&) const = default;
};

struct SheetData : SheetProperties {
    Worksheet* self = nullptr;
    std::shared_ptr<FormatTable> formats;  // the workbook's, shared by its sheets
    CellStore cells;                       // row-major order
    std::map<CellKey, Rect> arrays;        // the block of each array formula, by its top-left cell

    // Set once the sheet was read from a file that saving edits in place: from then on every
    // cell written is marked changed, and `edited` tells that a cell was written or removed.
    bool tracking = false, edited = false;
    void Touch(Cell& cell) {
        if (!tracking) return;
        cell.changed = 1;
        edited = true;
    }
    void CellsRemoved() { edited = edited || tracking; }

    Cell* Find(int32_t r, int32_t c) { return cells.Get(r, c); }
    // The cell at (r, c) to write, made when it is not there.
    Cell& At(int32_t r, int32_t c) {
        Cell& cell = cells[{r, c}];
        Touch(cell);
        return cell;
    }
    // The top-left cell of each array block's other cells and its own, by cell (see Cell).
    std::map<CellKey, CellKey> anchors;

    // The top-left cell of the array block that the cell at r, c lies in; none outside arrays.
    std::optional<CellKey> AnchorOf(int32_t r, int32_t c, const Cell& cell) const {
        if (!cell.inArray) return std::nullopt;
        auto it = anchors.find({r, c});
        return it == anchors.end() ? std::nullopt : std::optional<CellKey>(it->second);
    }
    void SetAnchor(int32_t r, int32_t c, Cell& cell, CellKey anchor) {
        cell.inArray = 1;
        anchors[{r, c}] = anchor;
    }
    void ClearAnchor(int32_t r, int32_t c, Cell& cell) {
        if (!cell.inArray) return;
        cell.inArray = 0;
        anchors.erase({r, c});
    }
    bool IsArray(int32_t r, int32_t c, const Cell& cell) const {
        return AnchorOf(r, c, cell) == CellKey{r, c};
    }
    const Format& FormatOf(const Cell& cell) const { return formats->Get(cell.format); }
    // The format of a cell, the default one when the cell is not stored.
    const Format& FormatAt(int32_t r, int32_t c);
    // A cell's value, calculated first when a formula is waiting.
    Variant ValueAt(int32_t r, int32_t c);
    void EraseIfBlank(int32_t r, int32_t c);
    double RowHeight(int32_t r) const;
    double ColumnWidth(int32_t c) const;
};

// A sheet as the workbook writers read it: its cells in row order, each with its value, format
// and formula, and its properties as one value. Reading through it inserts no cell and changes
// nothing a save compares; a formula waiting to be calculated is calculated as it is read.
class SheetReadView {
  public:
    using Entry = CellStore::value_type;  // a cell and its key (row, column)
    class Iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = const Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = const Entry*;
        using reference = const Entry&;
        Iterator() = default;
        explicit Iterator(CellStore::iterator at) : at_(at) {}
        reference operator*() const { return *at_; }
        pointer operator->() const { return &*at_; }
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator==(const Iterator& o) const { return at_ == o.at_; }

      private:
        CellStore::iterator at_;
    };

    explicit SheetReadView(Worksheet& sheet);
    const std::string& Name() const { return name_; }
    const SheetProperties& Properties() const { return d_; }
    Iterator begin() const { return Iterator(d_.cells.begin()); }
    Iterator end() const { return Iterator(d_.cells.end()); }
    // The first cell at or after (r, c) in row order.
    Iterator From(int32_t r, int32_t c) const { return Iterator(d_.cells.lower_bound({r, c})); }
    size_t CellCount() const { return d_.cells.size(); }
    const Cell* Find(int32_t r, int32_t c) const { return d_.cells.Get(r, c); }
    // The cell's value: its formula's result, calculated first when it waits.
    Variant Value(int32_t r, int32_t c, const Cell& cell) const;
    const Format& FormatOf(const Cell& cell) const { return d_.FormatOf(cell); }
    const FormatTable& Formats() const { return *d_.formats; }
    // The block of the array formula whose top-left cell this is; none for any other cell.
    std::optional<Rect> ArrayBlock(int32_t r, int32_t c, const Cell& cell) const;
    // The top-left cell of the array block the cell lies in; none outside arrays.
    std::optional<CellKey> ArrayAnchor(int32_t r, int32_t c, const Cell& cell) const {
        return d_.AnchorOf(r, c, cell);
    }
    double RowHeight(int32_t r) const { return d_.RowHeight(r); }
    double ColumnWidth(int32_t c) const { return d_.ColumnWidth(c); }
    // Whether a cell was written or removed since the sheet was read from a file edited in place.
    bool Edited() const { return d_.edited; }
    // The pictures the run inserted.
    const std::vector<Ref<Picture>>& Pictures() const { return pictures_; }

  private:
    SheetData& d_;
    std::string name_;
    std::vector<Ref<Picture>> pictures_;
};

inline constexpr double kDefaultRowHeight = 15.0;
inline constexpr double kDefaultColumnWidth = 8.43;
// Points of a column width in characters (the default font's digit is 7 pixels wide).
double ColumnWidthPoints(double characters);

// Parses an A1 cell reference ("$B$3"); false when it is not one within the grid.
bool ParseCellA1(std::string_view text, int32_t maxRows, int32_t maxColumns, int32_t& row,
                 int32_t& col, bool* absRow = nullptr, bool* absCol = nullptr);

// Parses "A1", "A1:B2", "A:A", "1:3" (no sheet part); false when it is none of them.
bool ParseAreaA1(std::string_view text, int32_t maxRows, int32_t maxColumns, Rect& rect);

// A workbook's cells hold dates as serial numbers of days in the workbook's date system
// (Workbook::Date1904): from 1900, where serial 1 is 1900-01-01, 59 is 1900-02-28 and 60 the
// 1900-02-29 that the spreadsheet program counts (0 shows as 1900-01-00), or from 1904, where 0
// is 1904-01-01. A number stays as the book holds it; the system counts only where a serial meets
// a calendar date.
//
// The serial of a calendar day in the system, for any year: a day before the system's first
// counts on below it. 1900-02-29 is 60 in the 1900 system.
double BookSerial(int64_t year, int month, int day, bool date1904);
// The calendar day that a serial's whole day `days` shows in the system: 1900-01-00 for 0 and
// 1900-02-29 for 60 in the 1900 system.
void BookDay(int64_t days, bool date1904, int64_t& year, int& month, int& day);
// The day of the week the system gives a serial's whole day, 0 for Sunday (serial 1 of the 1900
// system is a Sunday, as the spreadsheet program counts).
int BookWeekday(int64_t days, bool date1904);
// A date of the automation run time (counted from 1899-12-30) as a serial of the system; a time
// of day alone stays the fraction it is.
double BookSerialOf(runtime::Date date, bool date1904);

Ref<Range> MakeRange(Worksheet* sheet, const Rect& r);

// What the file module that read a workbook keeps of its file, for saving it again (Workbook::
// source).
struct BookSource {
    virtual ~BookSource() = default;
    // Whether saving as that file's kind edits the file in place, keeping all it held: then
    // nothing goes unkept.
    virtual bool EditsInPlace(const Workbook& book) const = 0;
};

// Blocks too large to hold cell by cell (whole sheets): refused with a clear error (7) rather
// than exhausting memory.
inline constexpr int64_t kMaxBlockCells = int64_t(1) << 22;
// The id a newly written formula takes, telling it from the one its cell held before.
uint32_t NextFormulaId(Application& app);

// Raises "File not loaded completely." for the cell at r, c outside the application's grid,
// naming the file being read (OpenBookBytes, OpenBookStream); `where` (" (line 12 of the file)")
// follows the cell.
[[noreturn]] void FailOutsideGrid(Application& app, int64_t r, int64_t c, const std::string& where);
// The same when the cell at r, c lies outside the grid (the check of the package readers).
void CheckInGrid(Application& app, int32_t r, int32_t c);

}  // namespace excel
