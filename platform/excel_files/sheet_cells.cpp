// A sheet's cell data rewritten for the in-place edit. Part of the workbook file module.
#include "platform/excel_files/sheet_cells.h"

#include <algorithm>
#include <cstdlib>

#include "platform/excel/book_reader.h"
#include "platform/excel_files/part_text.h"
#include "platform/excel_files/xlsx_edit.h"
#include "platform/excel_files/xlsx_edit_styles.h"

namespace excel {

using splice::Tag;

namespace {

// How much of the rewrite is made before the archive takes it.
constexpr size_t kBlock = 1 << 16;

// The vector is sorted in place, and callers rely on that: InFile and Row binary-search the
// vectors after this check.
bool Duplicates(std::vector<int32_t>& sorted) {
    std::sort(sorted.begin(), sorted.end());
    return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

}  // namespace

// resized_ ends up as the sorted, distinct rows whose custom height or hidden state differs
// between `was` and the sheet's current properties. For example, a row given height 20 that had
// none before is listed. A row hidden in both with the same height is not.
SheetCells::SheetCells(const SheetReadView& sheet, const SheetProperties& was,
                       const XlsxLayout& layout, const XlsxSheetLayout& sheetLayout,
                       StyleEdit& styles, std::string prefix,
                       const std::map<CellKey, std::string>& texts)
    : sheet_(sheet),
      now_(sheet.Properties()),
      was_(was),
      layout_(layout),
      sheetLayout_(sheetLayout),
      styles_(styles),
      p_(std::move(prefix)),
      texts_(texts) {
    // The rows whose height or hidden state the run changed.
    auto differ = [&](int32_t r) {
        auto a = now_.rowHeights.find(r);
        auto b = was_.rowHeights.find(r);
        bool ha = a != now_.rowHeights.end(), hb = b != was_.rowHeights.end();
        return ha != hb || (ha && a->second != b->second) ||
               now_.hiddenRows.count(r) != was_.hiddenRows.count(r);
    };
    // Both maps are scanned so that a row present on only one side is still found. The duplicates
    // this produces are removed after sorting.
    for (const auto* heights : {&now_.rowHeights, &was_.rowHeights})
        for (const auto& [r, h] : *heights)
            if (differ(r)) resized_.push_back(r);
    for (const auto* hidden : {&now_.hiddenRows, &was_.hiddenRows})
        for (int32_t r : *hidden)
            if (differ(r)) resized_.push_back(r);
    std::sort(resized_.begin(), resized_.end());
    resized_.erase(std::unique(resized_.begin(), resized_.end()), resized_.end());
}

std::optional<Rect> SheetCells::Extent() const {
    // Rows are numbered from 1, so a maxRow_ of 0 means no cell has been noted yet.
    if (maxRow_ == 0) return std::nullopt;
    return Rect{minRow_, minCol_, maxRow_, maxCol_};
}

void SheetCells::Plan(std::string_view data) {
    data_ = data;
    places_.clear();
    fileRows_.clear();
    size_t at = 0;
    // open_ is the sheetData tag. When it is an empty tag, there are no children to scan and the
    // tail is the end of the text.
    splice::NextTag(data, at, open_);
    tail_ = data.size();
    if (open_.kind == Tag::kStart) {
        // A row without its number follows the one before it in the file.
        int32_t fileRow = 0;
        Tag t;
        bool ended = false;
        while (!ended && splice::NextTag(data, at, t)) {
            if (t.kind == Tag::kEnd) {
                tail_ = t.begin;
                ended = true;
                continue;
            }
            const size_t end = splice::ElementEnd(data, t);
            // An element with no end stops the scan and leaves `ended` false, so the throw below
            // follows.
            if (end == std::string_view::npos) break;
            int32_t row = 0;
            if (t.Is("row")) {
                auto r = splice::RawAttribute(t.attributes, "r");
                // strtol returns 0 for text without digits, so an unreadable r fails the row < 1
                // check.
                row = r ? static_cast<int32_t>(std::strtol(std::string(*r).c_str(), nullptr, 10))
                        : fileRow + 1;
                if (row < 1) throw NotEditable{"a sheet names a row it cannot hold"};
                fileRow = row;
                fileRows_.push_back(row);
            }
            places_.push_back({static_cast<uint32_t>(t.begin), static_cast<uint32_t>(end), row});
            at = end;
        }
        if (!ended) throw NotEditable{"a sheet's rows do not end"};
    }
    // Besides finding repeated rows, this sorts fileRows_, which InFile's binary search needs.
    if (Duplicates(fileRows_)) throw NotEditable{"a sheet gives a row twice"};
    // A dry pass with writing_ false finds the extent, the shared formulas whose groups break,
    // formulasChanged_ and the styles the cells need, all before any byte is written. It leaves
    // phase_ at kDone, so Start must run again before the pass that writes.
    writing_ = false;
    Start();
    std::string scratch;
    while (Next(scratch)) scratch.clear();
    writing_ = true;
}

void SheetCells::Start() {
    phase_ = Phase::kOpen;
    next_ = sized_ = 0;
    new_ = sheet_.begin();
    broken_.clear();
    formulasChanged_ = false;
    minRow_ = maxRow_ = minCol_ = maxCol_ = 0;
}

bool SheetCells::Next(std::string& out) {
    if (phase_ == Phase::kOpen) {
        // AsStartTag opens an empty <sheetData/>, so that rows can be added inside it.
        out += AsStartTag(data_.substr(0, open_.end));
        phase_ = Phase::kRows;
    }
    // Output is made in blocks. The loop returns once `out` reaches kBlock, the caller takes what
    // is there and calls again, until Next returns false.
    while (phase_ == Phase::kRows && out.size() < kBlock) {
        // The rows of the run's cells that the file lacks go before the first row of the file
        // whose number is greater.
        const bool more = next_ < places_.size();
        // NewRow writes one missing row below the next file row, or below INT32_MAX once the
        // file's rows are used up. Each row it writes causes a retry before the file row is
        // copied.
        if (NewRow(more ? places_[next_].row : INT32_MAX, out)) continue;
        if (!more) {
            phase_ = Phase::kTail;
            break;
        }
        const Place& place = places_[next_++];
        // A place with row 0 is a child of sheetData that is not a row, and its bytes are copied
        // as they are.
        if (place.row)
            Row(place, out);
        else
            out.append(data_.substr(place.begin, place.end - place.begin));
    }
    if (phase_ == Phase::kTail) {
        // The file's own tail (its end tag and what follows) is used when it had one. An empty
        // sheetData gets an end tag built from its name.
        if (open_.kind == Tag::kStart) {
            out.append(data_.substr(tail_));
        } else {
            out += "</";
            out += open_.name;
            out += '>';
        }
        phase_ = Phase::kDone;
    }
    return phase_ != Phase::kDone;
}

bool SheetCells::InFile(int32_t row) const {
    return std::binary_search(fileRows_.begin(), fileRows_.end(), row);
}

// A row's start tag with the height and hidden state the model gives it.
std::string SheetCells::RowTag(std::string tag, int32_t row) const {
    // For example, a row height of 20.5 gives ht="20.5" and customHeight="1". A row without a
    // height loses both attributes, and hidden is set to "1" or removed.
    auto set = [&](const char* name, std::optional<std::string> value) {
        tag = WithAttributeOf(tag, name, value);
    };
    auto h = now_.rowHeights.find(row);
    if (h != now_.rowHeights.end()) {
        set("ht", NumberText(h->second));
        set("customHeight", "1");
    } else {
        set("ht", std::nullopt);
        set("customHeight", std::nullopt);
    }
    set("hidden", now_.hiddenRows.count(row) ? std::optional<std::string>("1") : std::nullopt);
    return tag;
}

void SheetCells::NoteExtent(int32_t r, int32_t c) {
    // The first cell noted sets all four bounds; each later cell only widens them.
    if (maxRow_ == 0) {
        minRow_ = maxRow_ = r;
        minCol_ = maxCol_ = c;
        return;
    }
    minRow_ = std::min(minRow_, r);
    maxRow_ = std::max(maxRow_, r);
    minCol_ = std::min(minCol_, c);
    maxCol_ = std::max(maxCol_, c);
}

bool SheetCells::Written(const Cell& cell) const {
    // A changed cell that is now blank and has the default format needs no element, so it is not
    // written.
    return cell.changed && !(cell.Blank() && cell.format == FormatTable::kDefault);
}

// The style the file gives a cell it does not hold: its row's, else its column's.
uint32_t SheetCells::NewCellStyle(int32_t r, int32_t c) const {
    // A row style comes first. Column ranges are searched from the last one, so a later range wins
    // where ranges overlap. With neither, the style is 0.
    if (auto row = sheetLayout_.rowStyles.find(r); row != sheetLayout_.rowStyles.end())
        return row->second;
    const auto& columns = sheetLayout_.columnStyles;
    for (auto it = columns.rbegin(); it != columns.rend(); ++it)
        if (c >= it->first && c <= it->last) return it->style;
    return 0;
}

// The next row before `bound` that the file lacks and the run wrote cells in or sized, written
// whole; false when there is none.
bool SheetCells::NewRow(int32_t bound, std::string& out) {
    int32_t modelRow = INT32_MAX;
    while (new_ != sheet_.end() && new_->first.first < bound) {
        const int32_t r = new_->first.first;
        if (InFile(r)) {
            new_ = sheet_.From(r + 1, 1);
        } else if (!Written(new_->second)) {
            ++new_;
        } else {
            modelRow = r;
            break;
        }
    }
    while (sized_ < resized_.size() && InFile(resized_[sized_])) ++sized_;
    const int32_t sizedRow =
        sized_ < resized_.size() && resized_[sized_] < bound ? resized_[sized_] : INT32_MAX;
    const int32_t row = std::min(modelRow, sizedRow);
    if (row == INT32_MAX) return false;
    // When the same row is both resized and has written cells, both cursors move past it, so it is
    // written only once.
    if (sizedRow == row) ++sized_;
    if (writing_) out += RowTag("<" + p_ + "row r=\"" + std::to_string(row) + "\">", row);
    for (; new_ != sheet_.end() && new_->first.first == row; ++new_)
        if (Written(new_->second)) ModelCell(row, new_->first.second, new_->second, {}, out);
    if (writing_) out += "</" + p_ + "row>";
    return true;
}

SheetCells::FileCell SheetCells::ReadCell(const Tag& t, size_t end, int32_t row,
                                          int32_t& column) const {
    FileCell f;
    f.begin = t.begin;
    f.end = end;
    f.tag = t;
    // A cell without its reference follows the one before it in its row.
    auto ref = splice::RawAttribute(t.attributes, "r");
    // A cell without r takes the column after the previous cell's. A reference that names another
    // row throws, because the rewrite would move the cell.
    int32_t r = row, c = column + 1;
    f.numbered = ref.has_value();
    if (ref && (!ParseCellA1(*ref, INT32_MAX, INT32_MAX, r, c) || r != row))
        throw NotEditable{"a cell of a sheet lies outside its row"};
    f.col = column = c;
    if (auto s = splice::RawAttribute(t.attributes, "s"))
        f.style = static_cast<uint32_t>(std::strtoul(std::string(*s).c_str(), nullptr, 10));
    // A cell without t is a number, "n".
    f.type = splice::RawAttribute(t.attributes, "t").value_or("n");
    if (t.kind == Tag::kEmpty) return f;
    size_t at = t.end;
    Tag k;
    while (splice::NextTag(data_, at, k) && k.begin < end) {
        if (k.kind == Tag::kEnd) continue;
        size_t kEnd = splice::ElementEnd(data_, k);
        if (k.Is("v")) {
            f.hasValue = true;
            // The value is empty for <v/>, or when '<' follows the start tag at once, as in
            // "<v></v>".
            f.valueEmpty = k.kind == Tag::kEmpty || data_.find('<', k.end) == k.end;
        } else if (k.Is("f")) {
            f.hasFormula = true;
            f.fBegin = k.begin;
            f.fEnd = kEnd;
            // A shared formula's si groups it with others. The master is the one whose <f> has
            // text, meaning its start tag is not followed at once by "</". Cells that are not
            // shared keep f.shared at its default.
            if (splice::RawAttribute(k.attributes, "t") == "shared") {
                if (auto si = splice::RawAttribute(k.attributes, "si"))
                    f.shared = std::strtol(std::string(*si).c_str(), nullptr, 10);
                f.master = k.kind == Tag::kStart && kEnd > k.end && data_.find("</", k.end) > k.end;
            }
        } else if (k.Is("is")) {
            f.hasText = true;
        }
        at = kEnd;
    }
    return f;
}

// Whether the reader made a model cell of the file's cell (so that none there now means the run
// removed it).
bool SheetCells::Read(const FileCell& f) const {
    // This mirrors which file cells the reader turns into model cells. A cell with an empty v of
    // type n or d and a default style was not read, so its absence from the model does not mean
    // the run removed it.
    if (f.hasFormula || f.hasText) return true;
    if (f.hasValue && (!f.valueEmpty || (f.type != "n" && f.type != "d"))) return true;
    const auto& xf = layout_.xfFormats;
    // A style index outside xfFormats counts as no format.
    return f.style > 0 && f.style < xf.size() && xf[f.style] != FormatTable::kDefault &&
           xf[f.style] != XlsxLayout::kNoFormat;
}

// Whether the host computed the cell's value (the file's may differ).
bool SheetCells::Computed(int32_t r, int32_t c, const Cell& cell) const {
    // A cell inside an array takes its state from the anchor's formula.
    if (cell.formula) return !cell.formula->unevaluated;
    auto anchor = sheet_.ArrayAnchor(r, c, cell);
    if (!anchor) return false;
    const Cell* a = sheet_.Find(anchor->first, anchor->second);
    return a && a->formula && !a->formula->unevaluated;
}

void SheetCells::Row(const Place& place, std::string& out) {
    const int32_t row = place.row;
    size_t at = place.begin;
    Tag rowTag;
    splice::NextTag(data_, at, rowTag);
    rowFiles_.clear();
    rowColumns_.clear();
    if (rowTag.kind == Tag::kStart) {
        Tag t;
        int32_t column = 0;
        // Elements in a row other than c keep column 0 and are copied as they are.
        while (splice::NextTag(data_, at, t) && t.begin < place.end && t.kind != Tag::kEnd) {
            const size_t end = splice::ElementEnd(data_, t);
            if (t.Is("c")) {
                rowFiles_.push_back(ReadCell(t, end, row, column));
                rowColumns_.push_back(column);
            } else {
                FileCell other;
                other.begin = t.begin;
                other.end = end;
                rowFiles_.push_back(other);
            }
            at = end;
        }
    }
    // This also sorts rowColumns_, which the binary search in `added` needs.
    if (Duplicates(rowColumns_)) throw NotEditable{"a sheet gives a cell twice"};
    std::string& cells = rowCells_;
    cells.clear();
    bool touched = false;
    // The cells the run wrote where the file has none, before a column.
    auto model = sheet_.From(row, 1);
    // `model` only moves forward through the row. Each call writes the written model cells before
    // column `before` that the file lacks, which keeps cells in column order between the file's
    // cells.
    auto added = [&](int32_t before) {
        for (; model != sheet_.end() && model->first.first == row && model->first.second < before;
             ++model) {
            const auto& [key, cell] = *model;
            if (!Written(cell) ||
                std::binary_search(rowColumns_.begin(), rowColumns_.end(), key.second))
                continue;
            ModelCell(row, key.second, cell, {}, cells);
            touched = true;
        }
    };
    for (const FileCell& f : rowFiles_) {
        if (f.col == 0) {
            cells.append(data_.substr(f.begin, f.end - f.begin));
            continue;
        }
        added(f.col);
        RowCell(f, sheet_.Find(row, f.col), row, cells, touched);
    }
    added(INT32_MAX);
    const bool resized = std::binary_search(resized_.begin(), resized_.end(), row);
    // A row with no cell change and no size change is copied byte for byte.
    if (!touched && !resized) {
        out.append(data_.substr(place.begin, place.end - place.begin));
        return;
    }
    // The dry pass stops here, after touched, the extent and broken_ have been worked out for the
    // row.
    if (!writing_) return;
    // The spans the file gave may no longer hold.
    std::string tag = rowTag.attributes.find("spans") == std::string_view::npos
                          ? std::string(data_.substr(rowTag.begin, rowTag.end - rowTag.begin))
                          : splice::WithAttribute(rowTag, "spans", std::nullopt);
    if (!splice::RawAttribute(rowTag.attributes, "r"))
        tag = WithAttributeOf(tag, "r", std::to_string(row));
    if (resized) tag = RowTag(tag, row);
    out += AsStartTag(tag);
    out += cells;
    out += "</";
    out += rowTag.name;
    out += '>';
}

// A file cell with no model cell is dropped if the reader read it, since the run removed it, and
// copied otherwise. A changed cell, or one whose shared group is broken, is rewritten from the
// model. A master marks its group broken, so the dependents that follow it in the pass, which have
// no text of their own, are rewritten too. A computed cell keeps its tag and <f> and gets the
// host's value.
void SheetCells::RowCell(const FileCell& f, const Cell* cell, int32_t row, std::string& cells,
                         bool& touched) {
    // A rewritten row's cells all have their references, so that none can move.
    std::string numbered;
    Tag fileTag = f.tag;
    // The r is added to the tag, and fileTag is parsed again from the new text so that later
    // attribute edits keep it.
    if (!f.numbered) {
        numbered = splice::WithAttribute(f.tag, "r", CellRef(row, f.col));
        size_t from = 0;
        splice::NextTag(numbered, from, fileTag);
    }
    auto copy = [&] {
        if (f.numbered)
            cells.append(data_.substr(f.begin, f.end - f.begin));
        else
            cells.append(numbered).append(data_.substr(f.tag.end, f.end - f.tag.end));
        NoteExtent(row, f.col);
    };
    const bool brokenShared = f.shared >= 0 && !f.master && broken_.count(f.shared);
    if (!cell) {
        if (Read(f)) {  // removed by the run
            touched = true;
            formulasChanged_ = formulasChanged_ || f.hasFormula;
            return;
        }
        copy();
    } else if (cell->changed || brokenShared) {
        touched = true;
        formulasChanged_ = formulasChanged_ || f.hasFormula || cell->formula;
        if (f.master) broken_.insert(f.shared);
        ModelCell(row, f.col, *cell, f.style, cells);
    } else if (Computed(row, f.col, *cell)) {
        touched = true;
        std::string_view formula;
        if (f.hasFormula) formula = data_.substr(f.fBegin, f.fEnd - f.fBegin);
        ModelCell(row, f.col, *cell, f.style, cells, formula, &fileTag);
    } else {
        copy();
    }
}

// A cell as the model holds it: its formula (or the file's own formula element, kept as it was),
// value, type and style. `fileStyle`: the file's style of the cell, none for a cell the file does
// not hold; `fileTag`: the file's start tag, whose other attributes stay.
void SheetCells::ModelCell(int32_t r, int32_t c, const Cell& cell,
                           std::optional<uint32_t> fileStyle, std::string& out,
                           std::string_view formula, const Tag* fileTag) {
    NoteExtent(r, c);
    if (!fileTag && (cell.formula || cell.inArray)) formulasChanged_ = true;
    // With fileTag, the file's style stays; callers passing fileTag also pass f.style. A file cell
    // with a new format gets styles_.For. A cell the file lacks gets ForNew, which starts from the
    // style its row or column gives it.
    const uint32_t style = fileTag     ? *fileStyle
                           : fileStyle ? styles_.For(cell.format, *fileStyle)
                                       : styles_.ForNew(cell.format, NewCellStyle(r, c));
    if (!writing_) return;
    Variant v = sheet_.Value(r, c, cell);
    // An entry in texts_ for this cell replaces the model's value as the text written.
    if (!texts_.empty())
        if (auto text = texts_.find({r, c}); text != texts_.end()) v = Variant(text->second);
    const bool isFormula = !formula.empty() || cell.formula || cell.inArray;
    std::string_view type;
    // A text is "str" when it comes from a formula and an inline string otherwise. Numbers and
    // dates take no t.
    if (v.IsBool())
        type = "b";
    else if (v.IsError())
        type = "e";
    else if (v.IsString())
        type = isFormula ? "str" : "inlineStr";
    const bool hasValue = !type.empty() || v.IsDate() || v.IsNumber();
    if (fileTag) {
        // Only t is replaced or removed; s and the tag's other attributes stay as the file had
        // them.
        out += AsStartTag(splice::WithAttribute(
            *fileTag, "t", type.empty() ? std::nullopt : std::optional<std::string_view>(type)));
    } else {
        out += '<';
        out += p_;
        out += "c r=\"";
        AppendCellRef(out, r, c);
        out += '"';
        if (style) {
            out += " s=\"";
            AppendInteger(out, style);
            out += '"';
        }
        if (!type.empty()) {
            out += " t=\"";
            out += type;
            out += '"';
        }
        // A cell with no formula and no value is closed as an empty element at once.
        if (!cell.formula && !hasValue) {
            out += "/>";
            return;
        }
        out += '>';
    }
    if (!formula.empty())
        out += formula;
    else if (cell.formula)
        CellFormula(r, c, cell, out);
    if (type == "inlineStr" || hasValue) CellValue(v, type, out);
    out += "</";
    out += p_;
    out += "c>";
}

// The model's formula of a cell as its <f> element.
void SheetCells::CellFormula(int32_t r, int32_t c, const Cell& cell, std::string& out) const {
    std::string text = cell.formula->Text(r, c);
    std::string_view body = text;
    // For example, "=A1+1" is written as "A1+1", since <f> holds no '='.
    if (!body.empty() && body[0] == '=') body.remove_prefix(1);
    out += '<';
    out += p_;
    out += 'f';
    // A cell in an array block gets t="array" and the block's reference, such as "B2:C3".
    if (auto block = sheet_.ArrayBlock(r, c, cell)) {
        out += " t=\"array\" ref=\"";
        out += BlockRef(block->r1, block->c1, block->r2, block->c2);
        out += '"';
    }
    out += '>';
    AppendText(out, body);
    out += "</";
    out += p_;
    out += "f>";
}

// A cell's value as its <is> (a text of no formula) or <v> element; a date of the run time as its
// serial in the file's date system.
void SheetCells::CellValue(const Variant& v, std::string_view type, std::string& out) const {
    if (type == "inlineStr") {
        out += '<';
        out += p_;
        out += "is><";
        out += p_;
        // xml:space="preserve" keeps leading and trailing spaces of the text when it is read back.
        out += "t xml:space=\"preserve\">";
        AppendText(out, v.Str());
        out += "</";
        out += p_;
        out += "t></";
        out += p_;
        out += "is>";
        return;
    }
    out += '<';
    out += p_;
    out += "v>";
    if (v.IsBool()) {
        out += v.Bool() ? '1' : '0';
    } else if (v.IsError()) {
        std::string error = ErrorText(v.ErrorCode());
        // An error code with no text is written as "#VALUE!".
        out += error.empty() ? "#VALUE!" : error;
    } else if (v.IsString()) {
        AppendText(out, v.Str());
    } else {
        AppendNumber(out,
                     v.IsDate() ? BookSerialOf(v.DateValue(), layout_.date1904) : runtime::CDbl(v));
    }
    out += "</";
    out += p_;
    out += "v>";
}

}  // namespace excel
