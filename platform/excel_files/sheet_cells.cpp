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

// A cell of the file's sheet, as its bytes lie.
struct SheetCells::FileCell {
    int32_t col = 0;
    size_t begin = 0, end = 0;  // the whole element
    Tag tag;                    // its start tag
    uint32_t style = 0;
    std::string type;
    bool hasValue = false, hasFormula = false, hasText = false, valueEmpty = true;
    size_t fBegin = 0, fEnd = 0;  // its formula element
    int64_t shared = -1;          // the shared formula it belongs to
    bool master = false;          // it gives that formula's text
    bool numbered = true;         // it has its reference
};

SheetCells::SheetCells(const SheetReadView& sheet, const SheetProperties& was,
                       const XlsxLayout& layout, StyleEdit& styles, std::string prefix)
    : sheet_(sheet),
      now_(sheet.Properties()),
      was_(was),
      layout_(layout),
      styles_(styles),
      p_(std::move(prefix)) {
    ResizedRows();
}

std::optional<Rect> SheetCells::Extent() const {
    if (maxRow_ == 0) return std::nullopt;
    return Rect{minRow_, minCol_, maxRow_, maxCol_};
}

// The rows whose height or hidden state the run changed.
void SheetCells::ResizedRows() {
    auto differ = [&](int32_t r) {
        auto a = now_.rowHeights.find(r);
        auto b = was_.rowHeights.find(r);
        bool ha = a != now_.rowHeights.end(), hb = b != was_.rowHeights.end();
        return ha != hb || (ha && a->second != b->second) ||
               now_.hiddenRows.count(r) != was_.hiddenRows.count(r);
    };
    for (const auto* heights : {&now_.rowHeights, &was_.rowHeights})
        for (const auto& [r, h] : *heights)
            if (differ(r)) resized_.insert(r);
    for (const auto* hidden : {&now_.hiddenRows, &was_.hiddenRows})
        for (int32_t r : *hidden)
            if (differ(r)) resized_.insert(r);
}

// A row's start tag with the height and hidden state the model gives it.
std::string SheetCells::RowTag(std::string tag) const {
    Tag t;
    size_t at = 0;
    splice::NextTag(tag, at, t);
    auto r = splice::Attribute(t, "r");
    const int32_t row = r ? static_cast<int32_t>(std::strtol(r->c_str(), nullptr, 10)) : 0;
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

std::string SheetCells::Rewrite(std::string_view data) {
    std::string out;
    // Room for the file's cells and the model's (about 100 bytes a written cell).
    out.reserve(data.size() + sheet_.CellCount() * 100 + 4096);
    size_t at = 0;
    Tag open;
    splice::NextTag(data, at, open);
    out += AsStartTag(data.substr(0, open.end));
    it_ = sheet_.begin();
    Tag t;
    size_t tail = data.size();
    int32_t fileRow = 0;
    if (open.kind == Tag::kStart) {
        while (splice::NextTag(data, at, t)) {
            if (t.kind == Tag::kEnd) {
                tail = t.begin;
                break;
            }
            size_t end = splice::ElementEnd(data, t);
            if (end == std::string_view::npos) throw NotEditable{"a sheet's rows do not end"};
            if (!t.Is("row")) {
                out.append(data.substr(t.begin, end - t.begin));
                at = end;
                continue;
            }
            // A row without its number follows the one before it.
            auto r = splice::Attribute(t, "r");
            const int32_t row =
                r ? static_cast<int32_t>(std::strtol(r->c_str(), nullptr, 10)) : fileRow + 1;
            if (row <= fileRow) throw NotEditable{"the rows of a sheet are out of order"};
            fileRow = row;
            NewRowsBefore(row, out);
            Row(data, t, end, row, out);
            at = end;
        }
    }
    NewRowsBefore(INT32_MAX, out);
    if (open.kind == Tag::kStart)
        out.append(data.substr(tail));
    else
        out += "</" + std::string(open.name) + ">";
    return out;
}

void SheetCells::NoteExtent(int32_t r, int32_t c) {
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
    return cell.changed && !(cell.Blank() && cell.format == FormatTable::kDefault);
}

// Rows of cells the run wrote, or sized, where the file has no row, before `row`.
void SheetCells::NewRowsBefore(int32_t row, std::string& out) {
    int32_t open = 0;
    auto start = [&](int32_t r) {
        if (open == r) return;
        if (open) out += "</" + p_ + "row>";
        open = r;
        resized_.erase(r);
        out += RowTag("<" + p_ + "row r=\"" + std::to_string(r) + "\">");
    };
    auto sized = [&](int32_t before) {
        while (!resized_.empty() && *resized_.begin() < before) start(*resized_.begin());
    };
    while (it_ != sheet_.end() && it_->first.first < row) {
        const auto& [key, cell] = *it_;
        if (Written(cell)) {
            sized(key.first);
            start(key.first);
            ModelCell(key.first, key.second, cell, 0, {}, out);
        }
        ++it_;
    }
    sized(row);
    if (open) out += "</" + p_ + "row>";
}

SheetCells::FileCell SheetCells::ReadCell(std::string_view data, const Tag& t, size_t end,
                                          int32_t row, int32_t& column) const {
    FileCell f;
    f.begin = t.begin;
    f.end = end;
    f.tag = t;
    // A cell without its reference follows the one before it in its row.
    auto ref = splice::RawAttribute(t.attributes, "r");
    int32_t r = row, c = column + 1;
    f.numbered = ref.has_value();
    if (ref && (!ParseCellA1(*ref, INT32_MAX, INT32_MAX, r, c) || r != row))
        throw NotEditable{"a cell of a sheet lies outside its row"};
    if (c <= column) throw NotEditable{"the cells of a row are out of order"};
    f.col = column = c;
    if (auto s = splice::RawAttribute(t.attributes, "s"))
        f.style = static_cast<uint32_t>(std::strtoul(std::string(*s).c_str(), nullptr, 10));
    f.type = std::string(splice::RawAttribute(t.attributes, "t").value_or("n"));
    if (t.kind == Tag::kEmpty) return f;
    size_t at = t.end;
    Tag k;
    while (splice::NextTag(data, at, k) && k.begin < end) {
        if (k.kind == Tag::kEnd) continue;
        size_t kEnd = splice::ElementEnd(data, k);
        if (k.Is("v")) {
            f.hasValue = true;
            f.valueEmpty = k.kind == Tag::kEmpty || data.find('<', k.end) == k.end;
        } else if (k.Is("f")) {
            f.hasFormula = true;
            f.fBegin = k.begin;
            f.fEnd = kEnd;
            if (splice::RawAttribute(k.attributes, "t") == "shared") {
                if (auto si = splice::RawAttribute(k.attributes, "si"))
                    f.shared = std::strtol(std::string(*si).c_str(), nullptr, 10);
                f.master = k.kind == Tag::kStart && kEnd > k.end && data.find("</", k.end) > k.end;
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
    if (f.hasFormula || f.hasText) return true;
    if (f.hasValue && (!f.valueEmpty || (f.type != "n" && f.type != "d"))) return true;
    const auto& xf = layout_.xfFormats;
    return f.style > 0 && f.style < xf.size() && xf[f.style] != FormatTable::kDefault &&
           xf[f.style] != XlsxLayout::kNoFormat;
}

// Whether the host computed the cell's value (the file's may differ).
bool SheetCells::Computed(int32_t r, int32_t c, const Cell& cell) const {
    if (cell.formula) return !cell.formula->unevaluated;
    auto anchor = sheet_.ArrayAnchor(r, c, cell);
    if (!anchor) return false;
    const Cell* a = sheet_.Find(anchor->first, anchor->second);
    return a && a->formula && !a->formula->unevaluated;
}

void SheetCells::Row(std::string_view data, const Tag& rowTag, size_t rowEnd, int32_t row,
                     std::string& out) {
    std::string& cells = rowCells_;
    cells.clear();
    bool touched = false;
    auto model = [&](int32_t before) {
        while (it_ != sheet_.end() && it_->first.first == row && it_->first.second < before) {
            const auto& [key, cell] = *it_;
            if (Written(cell)) {
                ModelCell(row, key.second, cell, 0, {}, cells);
                touched = true;
            }
            ++it_;
        }
    };
    if (rowTag.kind == Tag::kStart) {
        size_t at = rowTag.end;
        Tag t;
        int32_t column = 0;
        while (splice::NextTag(data, at, t) && t.begin < rowEnd) {
            if (t.kind == Tag::kEnd) break;
            size_t end = splice::ElementEnd(data, t);
            if (!t.Is("c")) {
                cells.append(data.substr(t.begin, end - t.begin));
                at = end;
                continue;
            }
            FileCell f = ReadCell(data, t, end, row, column);
            at = end;
            model(f.col);
            const Cell* cell = nullptr;
            if (it_ != sheet_.end() && it_->first == CellKey{row, f.col}) {
                cell = &it_->second;
                ++it_;
            }
            RowCell(data, f, cell, row, cells, touched);
        }
    }
    model(INT32_MAX);
    const bool resized = resized_.erase(row) > 0;
    if (!touched && !resized) {
        out.append(data.substr(rowTag.begin, rowEnd - rowTag.begin));
        return;
    }
    // The spans the file gave may no longer hold.
    std::string tag = rowTag.attributes.find("spans") == std::string_view::npos
                          ? std::string(data.substr(rowTag.begin, rowTag.end - rowTag.begin))
                          : splice::WithAttribute(rowTag, "spans", std::nullopt);
    if (!splice::RawAttribute(rowTag.attributes, "r"))
        tag = WithAttributeOf(tag, "r", std::to_string(row));
    if (resized) tag = RowTag(tag);
    out += AsStartTag(tag);
    out += cells;
    out += "</";
    out += rowTag.name;
    out += '>';
}

void SheetCells::RowCell(std::string_view data, const FileCell& f, const Cell* cell, int32_t row,
                         std::string& cells, bool& touched) {
    // A rewritten row's cells all have their references, so that none can move.
    std::string numbered;
    Tag fileTag = f.tag;
    if (!f.numbered) {
        numbered = splice::WithAttribute(f.tag, "r", CellRef(row, f.col));
        size_t from = 0;
        splice::NextTag(numbered, from, fileTag);
    }
    auto copy = [&] {
        if (f.numbered)
            cells.append(data.substr(f.begin, f.end - f.begin));
        else
            cells.append(numbered).append(data.substr(f.tag.end, f.end - f.tag.end));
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
        ModelCell(row, f.col, *cell, f.style, {}, cells);
    } else if (Computed(row, f.col, *cell)) {
        touched = true;
        std::string_view formula;
        if (f.hasFormula) formula = data.substr(f.fBegin, f.fEnd - f.fBegin);
        ModelCell(row, f.col, *cell, f.style, formula, cells, &fileTag);
    } else {
        copy();
    }
}

// A cell as the model holds it: its formula (or the file's own formula element, kept as it was),
// value, type and style. `fileTag`: the file's start tag, whose other attributes stay.
void SheetCells::ModelCell(int32_t r, int32_t c, const Cell& cell, uint32_t fileStyle,
                           std::string_view formula, std::string& out, const Tag* fileTag) {
    NoteExtent(r, c);
    const uint32_t style = fileTag ? fileStyle : styles_.For(cell.format, fileStyle);
    const Variant v = sheet_.Value(r, c, cell);
    const bool isFormula = !formula.empty() || cell.formula || cell.inArray;
    std::string_view type;
    if (v.IsBool())
        type = "b";
    else if (v.IsError())
        type = "e";
    else if (v.IsString())
        type = isFormula ? "str" : "inlineStr";
    const bool hasValue = !type.empty() || v.IsDate() || v.IsNumber();
    if (fileTag) {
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
    if (!body.empty() && body[0] == '=') body.remove_prefix(1);
    out += '<';
    out += p_;
    out += 'f';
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

// A cell's value as its <is> (a text of no formula) or <v> element.
void SheetCells::CellValue(const Variant& v, std::string_view type, std::string& out) const {
    if (type == "inlineStr") {
        out += '<';
        out += p_;
        out += "is><";
        out += p_;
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
        out += error.empty() ? "#VALUE!" : error;
    } else if (v.IsString()) {
        AppendText(out, v.Str());
    } else {
        AppendNumber(out, v.IsDate() ? v.DateValue().serial : runtime::CDbl(v));
    }
    out += "</";
    out += p_;
    out += "v>";
}

}  // namespace excel
