// Ranges' formats: alignment, number format, sizes and positions, fonts, interiors, borders.
#include <algorithm>

#include "platform/excel/internal.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace excel {

// --- formats ---

namespace {

// Changes the format of every cell of the block the same way (`change` takes a Format&).
template <class F>
void EditFormats(Worksheet& ws, int32_t r1, int32_t c1, int32_t r2, int32_t c2, F&& change) {
    // Both counts are widened to 64 bits before CheckArea, so a block spanning most of the int32
    // range cannot overflow the subtraction.
    CheckArea(int64_t(r2) - r1 + 1, int64_t(c2) - c1 + 1);
    SheetData& d = ws.Data();
    // One FormatEdit over the sheet's shared format table serves every cell of the block, and each
    // Apply here passes tag 0; border edits pass their own tags.
    FormatEdit edit(*d.formats);
    for (int32_t r = r1; r <= r2; ++r)
        for (int32_t c = c1; c <= c2; ++c) {
            // d.At is called for every position, so cells of the block that were not stored are
            // made in order to carry the new format.
            Cell& cell = d.At(r, c);
            cell.format = edit.Apply(cell.format, 0, change);
        }
}

const Format& FormatAt(Worksheet& ws, int32_t r, int32_t c) {
    return ws.Data().FormatAt(r, c);
}

}  // namespace

// Each getter reports the field of the block's top-left cell alone, while each setter writes the
// same value into every cell of the block; a block whose cells differ reports only its first cell.
#define RANGE_FORMAT_PROP(Getter, Setter, T, field)                                \
    Variant Range::Getter() {                                                      \
        return Variant(FormatAt(*sheet_, r1_, c1_).field);                         \
    }                                                                              \
    void Range::Setter(T v) {                                                      \
        EditFormats(*sheet_, r1_, c1_, r2_, c2_, [&](Format& f) { f.field = v; }); \
    }

RANGE_FORMAT_PROP(HorizontalAlignment, SetHorizontalAlignment, int32_t, hAlign)
RANGE_FORMAT_PROP(VerticalAlignment, SetVerticalAlignment, int32_t, vAlign)
RANGE_FORMAT_PROP(WrapText, SetWrapText, bool, wrap)
RANGE_FORMAT_PROP(ShrinkToFit, SetShrinkToFit, bool, shrink)
RANGE_FORMAT_PROP(AddIndent, SetAddIndent, bool, addIndent)
RANGE_FORMAT_PROP(Orientation, SetOrientation, int32_t, orientation)
RANGE_FORMAT_PROP(Locked, SetLocked, bool, locked)
#undef RANGE_FORMAT_PROP

Variant Range::NumberFormat() {
    return Variant(FormatAt(*sheet_, r1_, c1_).numberFormat);
}
void Range::SetNumberFormat(const std::string& format) {
    EditFormats(*sheet_, r1_, c1_, r2_, c2_, [&](Format& f) { f.numberFormat = format; });
}

// Each call returns a new Font tied to this range; its properties read the range's first cell and
// write to the whole block through EditFormats, using the range's bounds at the time of the call.
Ref<Font> Range::Font() {
    return runtime::Make<excel::Font>(Ref<Range>(this));
}
Ref<Interior> Range::Interior() {
    return runtime::Make<excel::Interior>(Ref<Range>(this));
}
Ref<Border> Range::Borders(int32_t index) {
    // The index must lie in the span from xlDiagonalDown to xlInsideHorizontal; any other number
    // fails with the message the Borders collection gives.
    if (index < xlDiagonalDown || index > xlInsideHorizontal)
        Fail("Unable to get the Item property of the Borders class");
    return runtime::Make<excel::Border>(Ref<Range>(this), index);
}

Variant Range::RowHeight() {
    SheetData& d = sheet_->Data();
    // Starts from the first row's height and compares it with each row of the block that has a
    // stored height, found by lower_bound on rowHeights; any difference yields Null. For rows 1 to
    // 3 with only row 2 stored at 20 and the default elsewhere, row 2 differs and the result is
    // Null.
    double h = d.RowHeight(r1_);
    for (auto it = d.rowHeights.lower_bound(r1_); it != d.rowHeights.end() && it->first <= r2_;
         ++it)
        if (d.RowHeight(it->first) != h) return Variant::Null();
    // The last row is compared as well, which catches a block whose stored heights all match the
    // first row while the last row keeps the default.
    if (r2_ > r1_ && d.RowHeight(r2_) != h) return Variant::Null();
    return Variant(h);
}

void Range::SetRowHeight(double points) {
    // Heights from 0 to 409.5 points are accepted; each row of the block gets its own entry in
    // rowHeights, so a tall block writes one entry per row.
    if (points < 0 || points > 409.5)
        Fail("Unable to set the RowHeight property of the Range class");
    // A height shows a hidden row again, as 0 hides it.
    for (int32_t r = r1_; r <= r2_; ++r) {
        sheet_->Data().rowHeights[r] = points;
        if (points > 0) sheet_->Data().hiddenRows.erase(r);
    }
}

Variant Range::ColumnWidth() {
    SheetData& d = sheet_->Data();
    double w = d.ColumnWidth(c1_);
    // Only the first 20000 columns after c1 are compared; columns past that are taken to match.
    // With no difference found, the first column's width is returned.
    for (int32_t c = c1_ + 1; c <= c2_ && c <= c1_ + 20000; ++c)
        if (d.ColumnWidth(c) != w) return Variant::Null();
    return Variant(w);
}

void Range::SetColumnWidth(double characters) {
    // Widths run from 0 to 255 characters; a positive width removes the column from hiddenColumns,
    // while 0 leaves that set as it is.
    if (characters < 0 || characters > 255)
        Fail("Unable to set the ColumnWidth property of the Range class");
    for (int32_t c = c1_; c <= c2_; ++c) {
        sheet_->Data().columnWidths[c] = characters;
        if (characters > 0) sheet_->Data().hiddenColumns.erase(c);
    }
}

double Range::Left() {
    SheetData& d = sheet_->Data();
    // Starts as if every column before c1 had the default width, then adds, for each column with a
    // stored width left of c1, its difference in points from the default. With c1 = 3 and only
    // column 1 stored, x is two default widths plus column 1's excess over the default.
    double x = (c1_ - 1) * ColumnWidthPoints(kDefaultColumnWidth);
    for (auto& [c, w] : d.columnWidths)
        if (c < c1_)
            x += ColumnWidthPoints(d.ColumnWidth(c)) - ColumnWidthPoints(kDefaultColumnWidth);
    return x;
}

double Range::Top() {
    SheetData& d = sheet_->Data();
    // Same scheme as Left, but in points directly: r1 - 1 default heights, corrected by each
    // stored row height above r1.
    double y = (r1_ - 1) * kDefaultRowHeight;
    for (auto& [r, h] : d.rowHeights)
        if (r < r1_) y += d.RowHeight(r) - kDefaultRowHeight;
    return y;
}

double Range::Width() {
    SheetData& d = sheet_->Data();
    double w = 0;
    // Each column of the block is converted to points and summed, so the work grows with the
    // block's width rather than with the number of stored widths.
    for (int32_t c = c1_; c <= c2_; ++c) w += ColumnWidthPoints(d.ColumnWidth(c));
    return w;
}

double Range::Height() {
    SheetData& d = sheet_->Data();
    double h = 0;
    for (int32_t r = r1_; r <= r2_; ++r) h += d.RowHeight(r);
    return h;
}

Ref<Hyperlinks> Range::Hyperlinks() {
    // Each call builds a new Hyperlinks collection over the raw worksheet pointer and this range.
    return Ref<excel::Hyperlinks>(new excel::Hyperlinks(sheet_.get(), Ref<Range>(this)));
}

// ---- Font, Interior, Border ---------------------------------------------------------------

#define FONT_PROP(Getter, Setter, T, field)                                                   \
    Variant Font::Getter() {                                                                  \
        return Variant(                                                                       \
            FormatAt(*range_->Worksheet(), range_->Row(), range_->Column()).font.field);      \
    }                                                                                         \
    void Font::Setter(T v) {                                                                  \
        EditFormats(*range_->Worksheet(), range_->Row(), range_->Column(), range_->LastRow(), \
                    range_->LastColumn(), [&](Format& f) { f.font.field = v; });              \
    }

FONT_PROP(Name, SetName, const std::string&, name)
FONT_PROP(Size, SetSize, double, size)
FONT_PROP(Bold, SetBold, bool, bold)
FONT_PROP(Italic, SetItalic, bool, italic)
FONT_PROP(Strikethrough, SetStrikethrough, bool, strikethrough)
FONT_PROP(Superscript, SetSuperscript, bool, superscript)
FONT_PROP(Subscript, SetSubscript, bool, subscript)
FONT_PROP(OutlineFont, SetOutlineFont, bool, outline)
FONT_PROP(Shadow, SetShadow, bool, shadow)
FONT_PROP(Underline, SetUnderline, int32_t, underline)
FONT_PROP(Color, SetColor, int32_t, color)
#undef FONT_PROP

Variant Font::ColorIndex() {
    return Variant(FormatAt(*range_->Worksheet(), range_->Row(), range_->Column()).font.colorIndex);
}

// An index that names no colour of the palette (automatic) also takes the colour the font had
// from its file, which would show in its place.
void Font::SetColorIndex(int32_t v) {
    EditFormats(*range_->Worksheet(), range_->Row(), range_->Column(), range_->LastRow(),
                range_->LastColumn(), [&](Format& f) {
                    f.font.colorIndex = v;
                    // Indexes 1 to 56 keep the stored colour value; 0, negatives and anything
                    // above 56 reset it to 0.
                    if (v < 1 || v > 56) f.font.color = 0;
                });
}

Variant Font::FontStyle() {
    // Only bold and italic are read, giving one of four names; no other font flag affects the
    // style.
    const FontData& f = FormatAt(*range_->Worksheet(), range_->Row(), range_->Column()).font;
    if (f.bold && f.italic) return Variant("Bold Italic");
    if (f.bold) return Variant("Bold");
    if (f.italic) return Variant("Italic");
    return Variant("Regular");
}

void Font::SetFontStyle(const std::string& v) {
    // Matching is by lower-case substring: "Bold Oblique" sets both flags, "BOLD" sets bold only,
    // and a string with neither word, such as "Regular", clears both.
    std::string l = runtime::LCase(v);
    bool bold = l.find("bold") != std::string::npos;
    bool italic = l.find("italic") != std::string::npos || l.find("oblique") != std::string::npos;
    EditFormats(*range_->Worksheet(), range_->Row(), range_->Column(), range_->LastRow(),
                range_->LastColumn(), [&](Format& f) {
                    f.font.bold = bold;
                    f.font.italic = italic;
                });
}

#define INTERIOR_PROP(Getter, Setter, field)                                                   \
    Variant Interior::Getter() {                                                               \
        return Variant(FormatAt(*range_->Worksheet(), range_->Row(), range_->Column()).field); \
    }                                                                                          \
    void Interior::Setter(int32_t v) {                                                         \
        EditFormats(*range_->Worksheet(), range_->Row(), range_->Column(), range_->LastRow(),  \
                    range_->LastColumn(), [&](Format& f) { f.field = v; });                    \
    }
INTERIOR_PROP(Color, SetColor, interiorColor)
INTERIOR_PROP(ColorIndex, SetColorIndex, interiorColorIndex)
INTERIOR_PROP(Pattern, SetPattern, pattern)
#undef INTERIOR_PROP

namespace {

// The cells of row r from column c1 to c2 into `out`, made where there are none: the stored ones
// walked in order, not looked up one by one.
void RowCells(SheetData& d, int32_t r, int32_t c1, int32_t c2, std::vector<Cell*>& out) {
    // Every slot starts null; the stored cells of row r from c1 to c2 are filled in by walking the
    // ordered cells from key (r, c1) until the row or the column range ends.
    out.assign(static_cast<size_t>(c2 - c1 + 1), nullptr);
    size_t found = 0;
    for (auto it = d.cells.lower_bound({r, c1});
         it != d.cells.end() && it->first.first == r && it->first.second <= c2; ++it, ++found)
        out[static_cast<size_t>(it->first.second - c1)] = &it->second;
    // found counts the stored cells met; when it equals the block width every slot is filled and
    // nothing needs making, otherwise only the null slots are made through d.At.
    if (found == out.size()) return;
    for (int32_t c = c1; c <= c2; ++c)
        if (!out[static_cast<size_t>(c - c1)]) out[static_cast<size_t>(c - c1)] = &d.At(r, c);
}

// The cell sides a border index stands for: changes each with f(line).
template <class F>
void ForEachSide(Range& rg, int32_t index, F&& f) {
    Worksheet& ws = *rg.Worksheet();
    int32_t r1 = rg.Row(), c1 = rg.Column(), r2 = rg.LastRow(), c2 = rg.LastColumn();
    // The block is checked once up front, as EditFormats does.
    CheckArea(int64_t(r2) - r1 + 1, int64_t(c2) - c1 + 1);
    SheetData& d = ws.Data();
    FormatEdit edit(*d.formats);
    // apply tags each edit by side, left 0, top 1, bottom 2 and right 3, and hands f only the Line
    // member being changed, never the rest of the format.
    auto apply = [&](Cell& cell, Line Format::*line) {
        uint32_t tag = line == &Format::left     ? 0
                       : line == &Format::top    ? 1
                       : line == &Format::bottom ? 2
                                                 : 3;
        cell.format = edit.Apply(cell.format, tag, [&](Format& x) { f(x.*line); });
    };
    // side reaches a single cell through d.At, which suits the edges since each touches only one
    // row or column of the block.
    auto side = [&](int32_t r, int32_t c, Line Format::*line) { apply(d.At(r, c), line); };
    // Inside lines go over every cell of the block: a row's cells are found once. Each cell's
    // sides change in the order the lines are drawn, pair by pair.
    std::vector<Cell*> row, next;
    switch (index) {
        case xlEdgeLeft:
            for (int32_t r = r1; r <= r2; ++r) side(r, c1, &Format::left);
            break;
        case xlEdgeRight:
            for (int32_t r = r1; r <= r2; ++r) side(r, c2, &Format::right);
            break;
        case xlEdgeTop:
            for (int32_t c = c1; c <= c2; ++c) side(r1, c, &Format::top);
            break;
        case xlEdgeBottom:
            for (int32_t c = c1; c <= c2; ++c) side(r2, c, &Format::bottom);
            break;
        case xlInsideVertical:
            // A single-column block has no inside vertical line.
            if (c1 == c2) break;
            for (int32_t r = r1; r <= r2; ++r) {
                RowCells(d, r, c1, c2, row);
                // Each neighbouring pair gets the right side of its left cell and the left side of
                // its right cell; columns 1 to 3 give two pairs per row, so the middle cell
                // changes on both sides.
                for (size_t i = 0; i + 1 < row.size(); ++i) {
                    apply(*row[i], &Format::right);
                    apply(*row[i + 1], &Format::left);
                }
            }
            break;
        case xlInsideHorizontal:
            if (r1 == r2) break;
            // row holds the current row's cells and next the row below; after pairing each bottom
            // with the top under it, the swap makes next the new current row, so each row's cells
            // are gathered once.
            RowCells(d, r1, c1, c2, row);
            for (int32_t r = r1; r < r2; ++r) {
                RowCells(d, r + 1, c1, c2, next);
                for (size_t i = 0; i < row.size(); ++i) {
                    apply(*row[i], &Format::bottom);
                    apply(*next[i], &Format::top);
                }
                row.swap(next);
            }
            break;
        default:
            break;  // diagonals are not drawn
    }
}

Line FirstSide(Range& rg, int32_t index) {
    Worksheet& ws = *rg.Worksheet();
    // The getters read one representative side: the left and top of the first cell, the bottom of
    // the first column's last row, the right of the first row's last column, and for inside lines
    // the first cell's right or bottom. Diagonals give a default Line.
    const Format& f = FormatAt(ws, rg.Row(), rg.Column());
    switch (index) {
        case xlEdgeLeft:
            return f.left;
        case xlEdgeTop:
            return f.top;
        case xlEdgeBottom:
            return FormatAt(ws, rg.LastRow(), rg.Column()).bottom;
        case xlEdgeRight:
            return FormatAt(ws, rg.Row(), rg.LastColumn()).right;
        case xlInsideVertical:
            return f.right;
        case xlInsideHorizontal:
            return f.bottom;
        default:
            return Line{};
    }
}

}  // namespace

Variant Border::LineStyle() {
    return Variant(FirstSide(*range_, index_).style);
}
void Border::SetLineStyle(int32_t v) {
    ForEachSide(*range_, index_, [&](Line& l) { l.style = v; });
}
Variant Border::Weight() {
    return Variant(FirstSide(*range_, index_).weight);
}
void Border::SetWeight(int32_t v) {
    ForEachSide(*range_, index_, [&](Line& l) {
        l.weight = v;
        // A weight on a side with no style also gives it a continuous style so the weight shows; a
        // side that already has a style keeps it.
        if (l.style == xlLineStyleNone) l.style = xlContinuous;
    });
}
Variant Border::Color() {
    return Variant(FirstSide(*range_, index_).color);
}
void Border::SetColor(int32_t v) {
    ForEachSide(*range_, index_, [&](Line& l) { l.color = v; });
}
Variant Border::ColorIndex() {
    return Variant(FirstSide(*range_, index_).colorIndex);
}
void Border::SetColorIndex(int32_t v) {
    ForEachSide(*range_, index_, [&](Line& l) { l.colorIndex = v; });
}

}  // namespace excel
