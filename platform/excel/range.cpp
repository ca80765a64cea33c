// Ranges: navigation, values, formulas, copying, merges.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/excel/internal.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace excel {

namespace {

// A few freed Range blocks, kept for the next ranges; none under the address sanitizer, which
// is to see every block freed. A thread that finds another one at the list uses the heap.
#if defined(__SANITIZE_ADDRESS__)
#define QIP_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QIP_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(QIP_ADDRESS_SANITIZER)
constexpr size_t kKeptRanges = 0;
#else
constexpr size_t kKeptRanges = 64;
#endif
struct KeptRanges {
    std::atomic_flag busy;
    size_t count = 0;
    void* blocks[kKeptRanges + 1] = {};
};
constinit KeptRanges keptRanges;

}  // namespace

void* Range::operator new(size_t size) {
    KeptRanges& kept = keptRanges;
    if (size == sizeof(Range) && !kept.busy.test_and_set(std::memory_order_acquire)) {
        void* p = kept.count > 0 ? kept.blocks[--kept.count] : nullptr;
        kept.busy.clear(std::memory_order_release);
        if (p) return p;
    }
    return ::operator new(size);
}

void Range::operator delete(void* p, size_t size) noexcept {
    KeptRanges& kept = keptRanges;
    if (size == sizeof(Range) && !kept.busy.test_and_set(std::memory_order_acquire)) {
        const bool keep = kept.count < kKeptRanges;
        if (keep) kept.blocks[kept.count++] = p;
        kept.busy.clear(std::memory_order_release);
        if (keep) return;
    }
    ::operator delete(p);  // the unsized form: not every compiler has sized deallocation on
}

Ref<Range> MakeRange(Worksheet* sheet, const Rect& r) {
    return Ref<Range>(new Range(Ref<Worksheet>(sheet), r.r1, r.c1, r.r2, r.c2));
}

Ref<Range> Span(const Ref<Range>& a, const Ref<Range>& b, const char* what) {
    if (!a || !b || a->Worksheet().get() != b->Worksheet().get()) Fail(what);
    Rect r{std::min(a->Row(), b->Row()), std::min(a->Column(), b->Column()),
           std::max(a->LastRow(), b->LastRow()), std::max(a->LastColumn(), b->LastColumn())};
    return MakeRange(a->Worksheet().get(), r);
}

double ColumnWidthPoints(double characters) {
    // 7-pixel digits plus 5 pixels of padding; 0.75 points a pixel.
    if (characters <= 0) return 0;
    return std::round(characters * 7 + 5) * 0.75;
}

// ---- Range --------------------------------------------------------------------------------

Range::Range(Ref<excel::Worksheet> sheet, int32_t row1, int32_t col1, int32_t row2, int32_t col2)
    : sheet_(std::move(sheet)),
      r1_(std::min(row1, row2)),
      c1_(std::min(col1, col2)),
      r2_(std::max(row1, row2)),
      c2_(std::max(col1, col2)) {}

Ref<Application> Range::Application() const {
    return Ref<excel::Application>(sheet_->App());
}

int32_t Range::Count() const {
    int64_t n = int64_t(RowCount()) * ColumnCount();
    // The count is a Long: a block of more cells overflows, as on the platform.
    if (n > INT32_MAX) runtime::Raise(runtime::errOverflow);
    return static_cast<int32_t>(n);
}

Ref<Range> Range::Rows() {
    return Ref<Range>(new Range(sheet_, r1_, 1, r2_, 1));
}
Ref<Range> Range::Columns() {
    return Ref<Range>(new Range(sheet_, 1, c1_, 1, c2_));
}
Ref<Range> Range::EntireRow() {
    return MakeRange(sheet_.get(), {r1_, 1, r2_, sheet_->App()->MaxColumns()});
}
Ref<Range> Range::EntireColumn() {
    return MakeRange(sheet_.get(), {1, c1_, sheet_->App()->MaxRows(), c2_});
}

std::string Range::Address(bool rowAbs, bool colAbs, int32_t style, bool external,
                           const Variant& relativeTo) const {
    auto one = [&](int32_t r, int32_t c) {
        if (style == xlR1C1) {
            int32_t br = 1, bc = 1;
            if (relativeTo.IsObject() && relativeTo.Obj()) {
                if (auto rr = relativeTo.ObjAs<excel::Range>()) {
                    br = rr->Row();
                    bc = rr->Column();
                }
            }
            std::string s = "R";
            if (rowAbs)
                s += std::to_string(r);
            else if (r != br)
                s += "[" + std::to_string(r - br) + "]";
            s += "C";
            if (colAbs)
                s += std::to_string(c);
            else if (c != bc)
                s += "[" + std::to_string(c - bc) + "]";
            return s;
        }
        return (colAbs ? "$" : "") + ColumnLetters(c) + (rowAbs ? "$" : "") + std::to_string(r);
    };
    std::string s = one(r1_, c1_);
    if (r1_ != r2_ || c1_ != c2_) s += ":" + one(r2_, c2_);
    if (external) {
        std::string book = sheet_->Book() ? sheet_->Book()->Name() : "";
        s = "[" + book + "]" + sheet_->Name() + "!" + s;
    }
    return s;
}

Ref<Range> Range::Cells(int32_t row, int32_t column) {
    excel::Application* app = sheet_->App();
    int64_t r = int64_t(r1_) + row - 1, c = int64_t(c1_) + column - 1;
    if (r < 1 || c < 1 || r > app->MaxRows() || c > app->MaxColumns())
        Fail("Application-defined or object-defined error");
    return MakeRange(sheet_.get(), {int32_t(r), int32_t(c), int32_t(r), int32_t(c)});
}

Ref<Range> Range::Item(int32_t index) {
    if (index < 1) Fail("Application-defined or object-defined error");
    int32_t w = ColumnCount();
    int32_t i = index - 1;
    return Cells(i / w + 1, i % w + 1);
}

Ref<Range> Range::Offset(int32_t rows, int32_t columns) {
    excel::Application* app = sheet_->App();
    int64_t a = int64_t(r1_) + rows, b = int64_t(c1_) + columns, c = int64_t(r2_) + rows,
            d = int64_t(c2_) + columns;
    if (a < 1 || b < 1 || c > app->MaxRows() || d > app->MaxColumns())
        Fail("Application-defined or object-defined error");
    return MakeRange(sheet_.get(), {int32_t(a), int32_t(b), int32_t(c), int32_t(d)});
}

Ref<Range> Range::Resize(int32_t rows, int32_t columns) {
    excel::Application* app = sheet_->App();
    if (rows < 1 || columns < 1 || int64_t(r1_) + rows - 1 > app->MaxRows() ||
        int64_t(c1_) + columns - 1 > app->MaxColumns())
        Fail("Application-defined or object-defined error");
    return MakeRange(sheet_.get(), {r1_, c1_, r1_ + rows - 1, c1_ + columns - 1});
}

Ref<Range> Range::End(int32_t direction) {
    excel::Application* app = sheet_->App();
    SheetData& d = sheet_->Data();
    int32_t dr = 0, dc = 0, limR = 0, limC = 0;
    switch (direction) {
        case xlUp:
            dr = -1;
            limR = 1;
            break;
        case xlDown:
            dr = 1;
            limR = app->MaxRows();
            break;
        case xlToLeft:
            dc = -1;
            limC = 1;
            break;
        case xlToRight:
            dc = 1;
            limC = app->MaxColumns();
            break;
        default:
            Fail("Application-defined or object-defined error");
    }
    auto filled = [&](int32_t r, int32_t c) { return !d.ValueAt(r, c).IsEmpty(); };
    int32_t r = r1_, c = c1_;
    auto atLimit = [&] { return (dr && r == limR) || (dc && c == limC); };
    if (atLimit()) return Cells(1, 1);
    bool startFilled = filled(r, c);
    bool nextFilled = filled(r + dr, c + dc);
    if (startFilled && nextFilled) {
        while (!atLimit() && filled(r + dr, c + dc)) {
            r += dr;
            c += dc;
        }
    } else {
        r += dr;
        c += dc;
        while (!atLimit() && !filled(r, c)) {
            r += dr;
            c += dc;
        }
    }
    return MakeRange(sheet_.get(), {r, c, r, c});
}

// --- values ---

void CheckArea(int64_t rows, int64_t cols) {
    if (rows * cols > kMaxBlockCells) runtime::Raise(runtime::errOutOfMemory);
}

void CheckWritable(Worksheet& ws) {
    if (ws.Data().protectedContents) Fail(kProtectedSheetMessage);
}

// Arrays that the block touches must lie wholly inside it (with `eachCell`, inside each one cell
// of it: the block is written a cell at a time).
void CheckArrays(SheetData& d, const Rect& rect, bool eachCell) {
    if (d.anchors.empty()) return;  // no array on the sheet
    for (auto it = d.cells.lower_bound({rect.r1, 0});
         it != d.cells.end() && it->first.first <= rect.r2; ++it) {
        auto [r, c] = it->first;
        if (c < rect.c1 || c > rect.c2) continue;
        auto anchorAt = d.AnchorOf(r, c, it->second);
        if (!anchorAt) continue;
        auto [ar, ac] = *anchorAt;
        Cell* anchor = d.Find(ar, ac);
        if (anchor && anchor->formula && d.IsArray(ar, ac, *anchor) &&
            !d.arrays[{ar, ac}].Inside(eachCell ? Rect{r, c, r, c} : rect))
            Fail("You can't change part of an array.");
    }
}

// Removes the arrays lying inside the block (their cells become blank).
static void RemoveArrays(SheetData& d, const Rect& rect) {
    if (d.anchors.empty()) return;
    std::vector<Rect> blocks;
    for (auto it = d.cells.lower_bound({rect.r1, 0});
         it != d.cells.end() && it->first.first <= rect.r2; ++it) {
        auto [r, c] = it->first;
        if (c < rect.c1 || c > rect.c2) continue;
        if (it->second.formula && d.IsArray(r, c, it->second)) {
            blocks.push_back(d.arrays[{r, c}]);
            d.arrays.erase({r, c});
        }
    }
    for (const Rect& b : blocks)
        for (int32_t r = b.r1; r <= b.r2; ++r)
            for (int32_t c = b.c1; c <= b.c2; ++c)
                if (Cell* cell = d.Find(r, c)) {
                    d.Touch(*cell);
                    d.ClearAnchor(r, c, *cell);
                    cell->formula.reset();
                    cell->value = Variant();
                    cell->dirty = false;
                }
}

// Stores one entry in the cell at row, col as the host reads a typed entry (see Range::SetValue).
// `compiled` is the entry's formula when the caller has compiled it already.
static void StoreEntry(Worksheet& ws, int32_t row, int32_t col, const Variant& v,
                       Code compiled = nullptr) {
    Application* app = ws.App();
    Cell& cell = ws.Data().At(row, col);
    cell.formula.reset();
    ws.Data().ClearAnchor(row, col, cell);
    cell.dirty = false;
    // An object's default value, else the value as it is (without a copy).
    Variant object;
    if (v.IsObject()) object = runtime::DefaultValue(v);
    const Variant& x = v.IsObject() ? object : v;
    if (x.IsString()) {
        const std::string& s = x.Str();
        if (s.size() > 1 && s[0] == '=') {
            cell.formula =
                compiled ? std::move(compiled) : CompileFormula(app->Data(), s, row, col);
            cell.formulaId = app->Data().nextFormulaId++;
            cell.value = Variant();
            cell.dirty = true;
            return;
        }
        if (!s.empty() && s[0] == '\'') {
            cell.value = Variant(s.substr(1));
            return;
        }
        if (ws.Data().FormatOf(cell).numberFormat == "@") {
            cell.value = s.empty() ? Variant() : x;
            return;
        }
        cell.value = TypedEntry(s);
        return;
    }
    if (x.IsMissing()) {
        cell.value = Variant();
        return;
    }
    if (x.IsArray()) Fail("Application-defined or object-defined error");
    cell.value = CellValueOf(x);
}

Variant Range::Value() {
    SheetData& d = sheet_->Data();
    if (r1_ == r2_ && c1_ == c2_) return d.ValueAt(r1_, c1_);
    CheckArea(RowCount(), ColumnCount());
    runtime::Array a(1, RowCount(), 1, ColumnCount());
    // Only stored cells hold values: a block costs its used cells, not its size. Formulas are
    // calculated first (which may store further cells), then the values are read.
    auto stored = [&] {
        std::vector<CellKey> keys;
        for (auto it = d.cells.lower_bound({r1_, c1_});
             it != d.cells.end() && it->first.first <= r2_;) {
            auto [r, c] = it->first;
            if (c > c2_) {
                it = d.cells.lower_bound({r + 1, c1_});
            } else if (c < c1_) {
                it = d.cells.lower_bound({r, c1_});
            } else {
                keys.push_back(it->first);
                ++it;
            }
        }
        return keys;
    };
    for (const CellKey& k : stored()) d.ValueAt(k.first, k.second);
    for (const CellKey& k : stored())
        a(k.first - r1_ + 1, k.second - c1_ + 1) = d.ValueAt(k.first, k.second);
    return Variant(std::move(a));
}

void Range::SetValue(const Variant& value) {
    CheckWritable(*sheet_);
    SheetData& d = sheet_->Data();
    Rect rect{r1_, c1_, r2_, c2_};
    CheckArrays(d, rect);
    // Compile formulas first so a bad one changes nothing; the code is the one stored. One text
    // written into several cells reads the same cells from each of them.
    const bool several = r1_ != r2_ || c1_ != c2_;
    auto check = [&](const Variant& v, int32_t r, int32_t c, bool fixed) -> Code {
        if (v.IsString() && v.Str().size() > 1 && v.Str()[0] == '=')
            return CompileFormula(sheet_->App()->Data(), v.Str(), r, c, fixed);
        return nullptr;
    };
    if (value.IsArray()) {
        const runtime::Array& a = value.Arr();
        CheckArea(RowCount(), ColumnCount());
        RemoveArrays(d, rect);
        bool two = a.Dims() == 2;
        int32_t rows = two ? a.UBound(1) - a.LBound(1) + 1 : 1;
        int32_t cols = two ? a.UBound(2) - a.LBound(2) + 1 : a.UBound(1) - a.LBound(1) + 1;
        for (int32_t r = r1_; r <= r2_; ++r)
            for (int32_t c = c1_; c <= c2_; ++c) {
                int32_t i = r - r1_, j = c - c1_;
                Variant v = Variant::CVErr(xlErrNA);
                if (i < rows && j < cols)
                    v = two ? a(a.LBound(1) + i, a.LBound(2) + j) : a(a.LBound(1) + j);
                else if (rows == 1 && j < cols)
                    v = two ? a(a.LBound(1), a.LBound(2) + j) : a(a.LBound(1) + j);
                StoreEntry(*sheet_, r, c, v, check(v, r, c, false));
            }
    } else if (value.IsEmpty()) {
        ClearContents();
        return;
    } else {
        Code compiled = check(value, r1_, c1_, several);
        CheckArea(RowCount(), ColumnCount());
        RemoveArrays(d, rect);
        for (int32_t r = r1_; r <= r2_; ++r)
            for (int32_t c = c1_; c <= c2_; ++c) {
                StoreEntry(*sheet_, r, c, value, compiled);
                if (!compiled) d.EraseIfBlank(r, c);  // a formula's cell is not blank
            }
    }
    Recalculate(*sheet_, rect);
}

Variant Range::Text() {
    SheetData& d = sheet_->Data();
    std::optional<std::string> first;
    // Only stored cells are visited; the others show "".
    int64_t stored = 0;
    std::vector<CellKey> keys;
    for (auto it = d.cells.lower_bound({r1_, c1_}); it != d.cells.end() && it->first.first <= r2_;
         ++it)
        if (it->first.second >= c1_ && it->first.second <= c2_) keys.push_back(it->first);
    for (auto [r, c] : keys) {
        Cell* cell = d.Find(r, c);
        if (!cell) continue;
        ++stored;
        std::string t = FormatValue(d.ValueAt(r, c), d.FormatOf(*cell).numberFormat,
                                    sheet_->Book() && sheet_->Book()->Date1904());
        if (!first)
            first = t;
        else if (*first != t)
            return Variant::Null();
    }
    if (stored < int64_t(RowCount()) * ColumnCount()) {
        if (first && !first->empty()) return Variant::Null();
        return Variant("");
    }
    return Variant(first.value_or(""));
}

static std::string CellFormulaText(SheetData& d, int32_t r, int32_t c) {
    Cell* cell = d.Find(r, c);
    if (!cell) return {};
    if (auto anchor = d.AnchorOf(r, c, *cell)) {
        auto [ar, ac] = *anchor;
        Cell* a = d.Find(ar, ac);
        if (a && a->formula) return a->formula->Text(ar, ac);
    }
    if (cell->formula) return cell->formula->Text(r, c);
    return ConstantText(cell->value);
}

Variant Range::Formula() {
    SheetData& d = sheet_->Data();
    if (r1_ == r2_ && c1_ == c2_) return Variant(CellFormulaText(d, r1_, c1_));
    CheckArea(RowCount(), ColumnCount());
    runtime::Array a(1, RowCount(), 1, ColumnCount());
    for (int32_t r = r1_; r <= r2_; ++r)
        for (int32_t c = c1_; c <= c2_; ++c)
            a(r - r1_ + 1, c - c1_ + 1) = Variant(CellFormulaText(d, r, c));
    return Variant(std::move(a));
}

void Range::SetFormula(const Variant& formula) {
    SetValue(formula);
}

Variant Range::FormulaArray() {
    SheetData& d = sheet_->Data();
    return Variant(CellFormulaText(d, r1_, c1_));
}

void Range::SetFormulaArray(const std::string& formula) {
    CheckWritable(*sheet_);
    SheetData& d = sheet_->Data();
    Rect rect{r1_, c1_, r2_, c2_};
    for (const Rect& m : d.merges)
        if (m.Intersects(rect)) Fail("Array formulas are not valid in merged cells.");
    CheckArrays(d, rect);
    excel::Application* app = sheet_->App();
    if (formula.empty() || formula[0] != '=') {
        SetValue(Variant(formula));
        return;
    }
    Code code;
    try {
        code = CompileFormula(app->Data(), formula, r1_, c1_);
    } catch (const runtime::Error&) {
        Fail("Unable to set the FormulaArray property of the Range class");
    }
    RemoveArrays(d, rect);
    for (int32_t r = r1_; r <= r2_; ++r)
        for (int32_t c = c1_; c <= c2_; ++c) {
            Cell& cell = d.At(r, c);
            cell.formula.reset();
            cell.value = Variant();
            d.SetAnchor(r, c, cell, CellKey{r1_, c1_});
            cell.dirty = true;
        }
    Cell& anchor = d.At(r1_, c1_);
    anchor.formula = std::move(code);
    anchor.formulaId = app->Data().nextFormulaId++;
    d.arrays[{r1_, c1_}] = rect;
    Recalculate(*sheet_, rect);
}

Variant Range::HasArray() {
    SheetData& d = sheet_->Data();
    int64_t in = 0, total = int64_t(RowCount()) * ColumnCount();
    for (auto it = d.cells.lower_bound({r1_, 0}); it != d.cells.end() && it->first.first <= r2_;
         ++it) {
        int32_t c = it->first.second;
        if (c >= c1_ && c <= c2_ && d.AnchorOf(it->first.first, c, it->second)) ++in;
    }
    if (in == 0) return Variant(false);
    if (in == total) return Variant(true);
    return Variant::Null();
}

bool Range::HasFormula() {
    SheetData& d = sheet_->Data();
    Cell* cell = d.Find(r1_, c1_);
    return cell && (cell->formula || d.AnchorOf(r1_, c1_, *cell));
}

Ref<Range> Range::CurrentArray() {
    SheetData& d = sheet_->Data();
    Cell* cell = d.Find(r1_, c1_);
    auto anchor = cell ? d.AnchorOf(r1_, c1_, *cell) : std::nullopt;
    if (!anchor) Fail("No cells were found.");
    auto [ar, ac] = *anchor;
    Cell* a = d.Find(ar, ac);
    if (!a || !a->formula || !d.IsArray(ar, ac, *a)) Fail("No cells were found.");
    return MakeRange(sheet_.get(), d.arrays[{ar, ac}]);
}

void Range::CheckCellWrites() {
    CheckWritable(*sheet_);
    CheckArrays(sheet_->Data(), {r1_, c1_, r2_, c2_}, /*eachCell=*/true);
}

void Range::ClearContents() {
    CheckWritable(*sheet_);
    SheetData& d = sheet_->Data();
    Rect rect{r1_, c1_, r2_, c2_};
    CheckArrays(d, rect);
    RemoveArrays(d, rect);
    std::vector<CellKey> keys;
    for (auto it = d.cells.lower_bound({r1_, 0}); it != d.cells.end() && it->first.first <= r2_;
         ++it)
        if (it->first.second >= c1_ && it->first.second <= c2_) keys.push_back(it->first);
    for (auto& [r, c] : keys) {
        Cell& cell = d.At(r, c);
        cell.value = Variant();
        cell.formula.reset();
        cell.dirty = false;
        d.EraseIfBlank(r, c);
    }
    Recalculate(*sheet_, rect);
}

void Range::Clear() {
    ClearContents();
    SheetData& d = sheet_->Data();
    std::vector<CellKey> keys;
    for (auto it = d.cells.lower_bound({r1_, 0}); it != d.cells.end() && it->first.first <= r2_;
         ++it)
        if (it->first.second >= c1_ && it->first.second <= c2_) keys.push_back(it->first);
    if (!keys.empty()) d.CellsRemoved();
    for (auto& k : keys) {
        d.cells.erase(k);
        d.anchors.erase(k);
    }
}

void Range::Copy(const Ref<Range>& destination) {
    AppData& app = sheet_->App()->Data();
    if (!destination) {
        app.copied = Ref<Range>(this);
        return;
    }
    app.copied = Ref<Range>(this);
    destination->PasteSpecial(xlPasteAll);
    app.copied.reset();
}

void Range::PasteSpecial(int32_t paste) {
    excel::Application* app = sheet_->App();
    Ref<Range> src = app->Data().copied;
    if (!src) Fail("PasteSpecial method of Range class failed");
    if (paste != xlPasteValues && paste != xlPasteAll && paste != xlPasteFormats)
        Fail("PasteSpecial method of Range class failed");
    SheetData& sd = src->sheet_->Data();
    int32_t rows = src->RowCount(), cols = src->ColumnCount();
    if (int64_t(r1_) + rows - 1 > app->MaxRows() || int64_t(c1_) + cols - 1 > app->MaxColumns())
        Fail("PasteSpecial method of Range class failed");
    Rect target{r1_, c1_, r1_ + rows - 1, c1_ + cols - 1};
    // Snapshot first: the source and the target may overlap.
    struct Item {
        Variant value;
        std::string formula;
        uint32_t format;  // in the source's table
        bool hasCell;
        bool unevaluated = false;  // a formula kept as the workbook wrote it, with its value
    };
    std::vector<Item> items;
    items.reserve(size_t(rows) * cols);
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c) {
            int32_t sr = src->r1_ + r, sc = src->c1_ + c;
            Cell* cell = sd.Find(sr, sc);
            Item it{sd.ValueAt(sr, sc),
                    {},
                    cell ? cell->format : FormatTable::kDefault,
                    cell != nullptr};
            if (cell && cell->formula && !sd.IsArray(sr, sc, *cell)) {
                // Its relative references move with it, as a spreadsheet program copies.
                it.formula = MoveFormula(cell->formula->Text(sr, sc), r1_ - src->r1_,
                                         c1_ - src->c1_, app->MaxRows(), app->MaxColumns());
                it.unevaluated = cell->formula->unevaluated;
            }
            items.push_back(std::move(it));
        }
    if (paste != xlPasteFormats) {
        CheckWritable(*sheet_);
        CheckArrays(sheet_->Data(), target);
        RemoveArrays(sheet_->Data(), target);
    }
    SheetData& d = sheet_->Data();
    // Another workbook's formats join this one's table.
    std::unordered_map<uint32_t, uint32_t> formatHere;
    auto translate = [&](uint32_t id) {
        if (sd.formats == d.formats) return id;
        auto [at, added] = formatHere.emplace(id, 0);
        if (added) at->second = d.formats->Intern(sd.formats->Get(id));
        return at->second;
    };
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c) {
            const Item& it = items[size_t(r) * cols + c];
            if (!it.hasCell && !d.Find(r1_ + r, c1_ + c)) continue;
            Cell& cell = d.At(r1_ + r, c1_ + c);
            if (paste == xlPasteFormats || paste == xlPasteAll) cell.format = translate(it.format);
            if (paste == xlPasteValues || paste == xlPasteAll) {
                cell.formula.reset();
                d.ClearAnchor(r1_ + r, c1_ + c, cell);
                cell.dirty = false;
                if (paste == xlPasteAll && it.unevaluated) {
                    cell.formula = UnevaluatedFormula(it.formula);
                    cell.formulaId = app->Data().nextFormulaId++;
                    cell.value = it.value;
                } else if (paste == xlPasteAll && !it.formula.empty()) {
                    StoreEntry(*sheet_, r1_ + r, c1_ + c, Variant(it.formula));
                } else {
                    cell.value = it.value;
                }
            }
            d.EraseIfBlank(r1_ + r, c1_ + c);
        }
    if (paste != xlPasteFormats) Recalculate(*sheet_, target);
}

void Range::Select() {
    excel::Application* app = sheet_->App();
    if (app->ActiveSheet().get() != sheet_.get()) Fail("Select method of Range class failed");
    SheetData& d = sheet_->Data();
    d.selection = {r1_, c1_, r2_, c2_};
    d.activeCell = {r1_, c1_};
}

void Range::Activate() {
    excel::Application* app = sheet_->App();
    if (app->ActiveSheet().get() != sheet_.get()) Fail("Activate method of Range class failed");
    SheetData& d = sheet_->Data();
    if (!d.selection.Contains(r1_, c1_)) d.selection = {r1_, c1_, r2_, c2_};
    d.activeCell = {r1_, c1_};
}

// --- merges ---

Variant Range::MergeCells() {
    SheetData& d = sheet_->Data();
    Rect rect{r1_, c1_, r2_, c2_};
    int64_t covered = 0, total = int64_t(RowCount()) * ColumnCount();
    for (const Rect& m : d.merges) {
        if (!m.Intersects(rect)) continue;
        int64_t h = std::min(m.r2, rect.r2) - std::max(m.r1, rect.r1) + 1;
        int64_t w = std::min(m.c2, rect.c2) - std::max(m.c1, rect.c1) + 1;
        covered += h * w;
    }
    if (covered == 0) return Variant(false);
    if (covered == total) return Variant(true);
    return Variant::Null();
}

void Range::SetMergeCells(bool merge) {
    SheetData& d = sheet_->Data();
    Rect rect{r1_, c1_, r2_, c2_};
    if (merge) {
        CheckWritable(*sheet_);
        CheckArrays(d, rect);
        for (const Rect& m : d.merges)
            if (m.Intersects(rect)) {
                rect.r1 = std::min(rect.r1, m.r1);
                rect.c1 = std::min(rect.c1, m.c1);
                rect.r2 = std::max(rect.r2, m.r2);
                rect.c2 = std::max(rect.c2, m.c2);
            }
    } else if (d.protectedContents) {
        Fail("Unable to set the MergeCells property of the Range class");
    }
    std::erase_if(d.merges, [&](const Rect& m) { return m.Intersects(rect); });
    if (merge && !(rect.r1 == rect.r2 && rect.c1 == rect.c2)) {
        d.merges.push_back(rect);
        // Only the top-left cell keeps its value.
        for (int32_t r = rect.r1; r <= rect.r2; ++r)
            for (int32_t c = rect.c1; c <= rect.c2; ++c)
                if ((r != rect.r1 || c != rect.c1) && d.Find(r, c)) {
                    Cell& cell = d.At(r, c);
                    cell.value = Variant();
                    cell.formula.reset();
                }
        Recalculate(*sheet_, rect);
    }
}

Ref<Range> Range::MergeArea() {
    SheetData& d = sheet_->Data();
    if (r1_ == r2_ && c1_ == c2_)
        for (const Rect& m : d.merges)
            if (m.Contains(r1_, c1_)) return MakeRange(sheet_.get(), m);
    return Ref<Range>(this);
}

}  // namespace excel
