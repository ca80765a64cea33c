// A worksheet part of an .xlsx package read into a sheet: its cells (shared and inline texts,
// formulas with their cached values, shared and array formulas included), column widths, row
// heights, hidden rows and columns, merged cells, hyperlinks, selection, protection and tables.
// Part of the workbook file module.
#include "platform/excel_files/xlsx_sheet.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <utility>

#include "runtime/strings.h"

namespace excel::xlsx {
namespace {

// "B3" as a row and column; false when it is no cell of the grid.
bool CellOf(Application& app, std::string_view ref, int32_t& r, int32_t& c) {
    // Parses with the application's row and column counts as bounds, so a reference beyond the
    // grid is refused as no cell.
    return ParseCellA1(ref, app.MaxRows(), app.MaxColumns(), r, c);
}

// "B3:C4" or "B3" as a block; false when it is none.
bool BlockOf(Application& app, std::string_view ref, Rect& rect) {
    return ParseAreaA1(ref, app.MaxRows(), app.MaxColumns(), rect);
}

// The column width a file gives (characters of the default font's digit, padding included) in
// the host's characters.
double Characters(double width) {
    // Takes off five pixels of padding at seven pixels a digit and rounds to hundredths: a file
    // width of 8.43 gives (59.01 - 5) / 7 = 7.7157, shown as 7.72; any width under 5/7 comes out
    // as 0.
    return std::max(0.0, std::round((width * 7 - 5) / 7 * 100) / 100);
}

// Reads one worksheet part, built and run once per sheet by ReadSheet. Read fills the
// relationships first, then pulls the part in order and hands each element to a helper; cells,
// rows and columns go into the sheet's data or the builder, and what the host does not keep is
// counted through Unkept.
class SheetReader {
  public:
    SheetReader(BookBuilder& book, size_t sheet, const PackageParts& parts, std::string part,
                Styles& styles, const SharedStrings& strings, bool date1904,
                XlsxSheetLayout* layout)
        : book_(book),
          app_(book.App()),
          sheet_(sheet),
          parts_(parts),
          part_(std::move(part)),
          styles_(styles),
          strings_(strings),
          date1904_(date1904),
          layout_(layout) {}

    void Read() {
        // Read before the elements, since hyperlink and drawing elements look their ids up here.
        rels_ = ReadRelationships(parts_, part_);
        SheetData& d = book_.Sheet(sheet_).Data();
        XmlPull xml(parts_, part_);
        book_.Reading(part_);
        // The last row and column seen: a row without "r" is the one after the last, and a cell
        // without "r" goes one column right of the last cell in its row.
        int32_t row = 0, column = 0;
        // The first view's selection in its active pane (the pane comes first), else its first.
        int views = 0;
        std::string activePane = "topLeft";
        bool selection = false, inActivePane = false;
        while (xml.Next()) {
            if (!xml.Start()) continue;
            const std::string_view name = xml.Name();
            if (name == "c") {
                // After a cell B3 (row 3, column 2), a "c" with no "r" lands at C3; the first such
                // cell of a row lands in column 1, since column restarts at 0 with each row.
                int32_t r = row, c = column + 1;
                // A reference holding '$' is refused even though it could be parsed, as is one
                // outside the grid.
                if (auto ref = xml.Attribute("r");
                    ref && (ref->find('$') != std::string::npos || !CellOf(app_, *ref, r, c)))
                    throw DamagedPackage("its part " + part_ + " names no cell " + *ref);
                // A cell before any row element has row 0 and is put in row 1.
                if (r < 1) r = 1;
                column = c;
                ReadCell(xml, r, c);
            } else if (name == "row") {
                if (auto r = xml.Attribute("r")) {
                    // Row 0, text that is no whole number, or a number past the grid's rows is
                    // refused.
                    auto number = WholeNumber(*r, app_.MaxRows());
                    if (!number || *number < 1)
                        throw DamagedPackage("its part " + part_ + " names no row " + *r);
                    row = static_cast<int32_t>(*number);
                } else {
                    ++row;
                }
                column = 0;
                CheckInGrid(app_, row, 1);
                if (On(xml, "customHeight"))
                    d.rowHeights[row] = std::round(NumberOr(xml.Attribute("ht"), 15) * 4) / 4;
                if (On(xml, "hidden")) {
                    d.hiddenRows.insert(row);
                    // A hidden row keeps the height a custom height already gave it, else the
                    // file's ht or the default.
                    if (!d.rowHeights.count(row))
                        d.rowHeights[row] = NumberOr(xml.Attribute("ht"), kDefaultRowHeight);
                }
                if (On(xml, "customFormat")) RowStyle(xml, row);
            } else if (name == "col") {
                Columns(xml, d);
            } else if (name == "sheetView") {
                // Only the first view's tab state is kept.
                if (++views == 1 && layout_) layout_->tabSelected = On(xml, "tabSelected");
            } else if (name == "selection" && views <= 1 && !inActivePane) {
                inActivePane = xml.AttributeOr("pane", "topLeft") == activePane;
                if (!selection || inActivePane) Selection(xml, d);
                selection = true;
            } else if (name == "mergeCell") {
                Rect m;
                // A one-cell merge or a reference that is no block is dropped.
                if (BlockOf(app_, xml.AttributeOr("ref"), m) && !(m.r1 == m.r2 && m.c1 == m.c2))
                    d.merges.push_back(m);
            } else if (name == "hyperlink") {
                Hyperlink(xml);
            } else if (name == "sheetProtection") {
                Protection(xml, d);
            } else if (name == "dataValidation") {
                book_.Unkept("data validation", "data validations");
            } else if (name == "conditionalFormatting") {
                book_.Unkept("conditional format", "conditional formats");
            } else if (name == "autoFilter") {
                book_.Unkept("auto filter", "auto filters");
            } else if (name == "pane") {
                // Set before the selections it governs, which the file lists after the pane.
                if (views <= 1) activePane = xml.AttributeOr("activePane", "topLeft");
                if (xml.AttributeOr("state") == "frozen" ||
                    xml.AttributeOr("state") == "frozenSplit")
                    book_.Unkept("frozen pane", "frozen panes");
                else
                    book_.Unkept("split window", "split windows");
            } else if (name == "drawing") {
                Drawing(xml);
            }
            // The extensions are read as they come: a validation or a conditional format kept
            // there (one that names another sheet) is counted too.
        }
        // Handled after the sheet's elements, in the order of the relationship ids.
        for (const auto& [id, rel] : rels_) {
            if (rel.type == "comments" && !rel.external) Comments(rel.target);
            if (rel.type == "table" && !rel.external) Table(rel.target);
            if (rel.type == "pivotTable") book_.Unkept("pivot table", "pivot tables");
        }
    }

  private:
    // Row 3 and column 2 give "has a cell B3 " followed by why.
    [[noreturn]] void Refuse(int32_t r, int32_t c, const std::string& why) const {
        throw DamagedPackage("its part " + part_ + " has a cell " + ColumnLetters(c) +
                             std::to_string(r) + " " + why);
    }

    // The text of a cell, refused when longer than a cell holds.
    std::string FitsACell(int32_t r, int32_t c, std::string text) const {
        if (LongerThanACell(text)) Refuse(r, c, TooLongForACell());
        return text;
    }

    static bool On(const XmlPull& xml, const char* attribute) {
        std::string v = xml.AttributeOr(attribute);
        return v == "1" || v == "true";
    }

    // Reads the cell element and its children, then stores the cell's format and value and passes
    // its formula, if any, to the builder.
    void ReadCell(XmlPull& xml, int32_t r, int32_t c) {
        const int64_t style = IntegerOr(xml.Attribute("s"), 0);
        const std::string type = xml.AttributeOr("t", "n");
        std::optional<std::string> value;
        std::optional<std::string> inlineText;
        std::optional<std::string> formula;
        std::string formulaType, formulaRef;
        int64_t shared = -1;
        bool rich = false;
        if (xml.Start()) {
            // Matching the end by depth keeps the end of a nested element, such as a run inside
            // "is", from ending the cell.
            const int depth = xml.Depth();
            while (xml.Next() && !(xml.End() && xml.Depth() == depth)) {
                if (!xml.Start()) continue;
                if (xml.Is("v")) {
                    value = xml.ReadText();
                } else if (xml.Is("is")) {
                    inlineText = StringItem(xml, rich);
                } else if (xml.Is("f")) {
                    formulaType = xml.AttributeOr("t", "normal");
                    formulaRef = xml.AttributeOr("ref");
                    shared = IntegerOr(xml.Attribute("si"), -1);
                    formula = DecodeEscapes(xml.ReadText());
                } else {
                    xml.Skip();
                }
            }
        }
        // Style 0 gives the default format without asking the styles.
        const uint32_t format = style ? styles_.FormatOf(style) : FormatTable::kDefault;
        Variant v;
        const CellValue* sharedText = nullptr;  // held once however many cells hold it
        if (type == "s") {
            if (value) {
                // Bounded by the count of shared texts less one: with three texts "0" to "2" are
                // taken and "3" is refused; with none, every index is refused.
                auto i = WholeNumber(*value, static_cast<int64_t>(strings_.values.size()) - 1);
                if (!i)
                    Refuse(r, c,
                           "that names shared text " + Shown(*value) + ", which " +
                               (strings_.part.empty() ? "the package" : strings_.part) +
                               " does not hold");
                sharedText = &strings_.values[static_cast<size_t>(*i)];
                rich = strings_.rich[static_cast<size_t>(*i)];
                if (strings_.tooLong[static_cast<size_t>(*i)]) Refuse(r, c, TooLongForACell());
            }
        } else if (type == "inlineStr") {
            // With neither an "is" item nor a value, the cell holds an empty text, not nothing.
            v = Variant(
                FitsACell(r, c, inlineText ? *inlineText : DecodeEscapes(value.value_or(""))));
        } else if (type == "str") {
            if (value) v = Variant(FitsACell(r, c, DecodeEscapes(*value)));
        } else if (type == "b") {
            // Only 0, 1, true and false are taken; any other value is refused.
            if (value && *value != "0" && *value != "1" && *value != "true" && *value != "false")
                Refuse(r, c, "whose value " + Shown(*value) + " is neither TRUE nor FALSE");
            if (value) v = Variant(*value == "1" || *value == "true");
        } else if (type == "e") {
            if (value) {
                int32_t code = ErrorCodeOf(*value);
                // A text that is no known error code is kept as plain text.
                v = code ? Variant::CVErr(code) : Variant(*value);
            }
        } else if (type == "d") {
            // A date as the calendar writes it: its serial in the book's date system.
            double serial = 0;
            if (value && !DateTimeSerial(*value, date1904_, serial))
                Refuse(r, c, "whose value " + Shown(*value) + " is no date");
            if (value) v = Variant(serial);
        } else if (value && !value->empty()) {
            double d = NumberOr(value, std::nan(""));
            if (!std::isfinite(d)) Refuse(r, c, "whose value " + Shown(*value) + " is no number");
            v = Variant(d);
        }
        if (rich) book_.Unkept("text with formatted parts", "texts with formatted parts");
        // No cell is made for one with no value, no formula and the default format; one with a
        // format alone is made to hold it.
        if (!formula && v.IsEmpty() && !sharedText && format == FormatTable::kDefault) return;
        Cell& cell = book_.At(sheet_, r, c);
        cell.format = format;
        if (sharedText)
            cell.value = *sharedText;
        else
            cell.value = v;
        if (!formula) return;
        // The file's cached result goes with the formula.
        CellValue cached = sharedText ? *sharedText : CellValue(v);
        // The cell giving the text registers the master under its index; a later cell of that
        // index with an empty text becomes a copy of it. One whose index has no master yet is left
        // with its value alone.
        if (formulaType == "shared" && shared >= 0) {
            // Held once: the text the first cell gives, and each other cell's offset from it.
            if (!formula->empty()) {
                book_.SharedFormula(formula->size());
                masters_[shared] = {book_.AddFormula(sheet_, r, c, "=" + *formula, cached),
                                    formula->size()};
            } else if (auto it = masters_.find(shared); it != masters_.end()) {
                book_.SharedFormula(it->second.bytes);
                book_.AddCopy(it->second.formula, r, c, cached);
            }
            return;
        }
        // Its value stays in the cell; the table itself is counted as not kept.
        if (formulaType == "dataTable") {
            book_.Unkept("data table", "data tables");
            return;
        }
        // An empty formula text leaves the value alone.
        if (formula->empty()) return;
        Rect block{r, c, r, c};
        // Without a ref, the array is the cell itself; with a ref that is no block, the formula is
        // added as an ordinary one.
        const bool array =
            formulaType == "array" && (formulaRef.empty() || BlockOf(app_, formulaRef, block));
        book_.AddFormula(sheet_, r, c, "=" + *formula, cached, array ? &block : nullptr);
    }

    void Columns(const XmlPull& xml, SheetData& d) {
        // A missing min or max reads as 0 and the element is passed over; the end is cut to the
        // grid's last column.
        int64_t first = IntegerOr(xml.Attribute("min"), 0),
                last = IntegerOr(xml.Attribute("max"), 0);
        if (first < 1 || last < first) return;
        last = std::min<int64_t>(last, app_.MaxColumns());
        CheckInGrid(app_, 1, static_cast<int32_t>(first));
        const bool hidden = On(xml, "hidden");
        // The style is recorded only when a layout is kept.
        if (const int64_t style = IntegerOr(xml.Attribute("style"), 0); style > 0 && layout_) {
            styles_.FormatOf(style);  // so that the edit knows the format it was read as
            layout_->columnStyles.push_back(
                {static_cast<int32_t>(first), static_cast<int32_t>(last), uint32_t(style)});
        }
        auto width = xml.Attribute("width");
        // A wide range of columns at their default width is no width of the user's.
        const bool keep = width && (On(xml, "customWidth") || last - first < 1024);
        for (int64_t c = first; c <= last; ++c) {
            const auto col = static_cast<int32_t>(c);
            if (keep) d.columnWidths[col] = Characters(NumberOr(width, kDefaultColumnWidth));
            if (hidden) {
                d.hiddenColumns.insert(col);
                // A hidden column with no width of its own gets the default, so it has one when
                // shown again.
                if (!d.columnWidths.count(col)) d.columnWidths[col] = kDefaultColumnWidth;
            }
        }
    }

    // A missing activeCell reads as A1; one that is no cell leaves the sheet's selection as it
    // was.
    void Selection(const XmlPull& xml, SheetData& d) {
        int32_t r = 1, c = 1;
        if (!CellOf(app_, xml.AttributeOr("activeCell", "A1"), r, c)) return;
        d.activeCell = {r, c};
        d.selection = {r, c, r, c};
        // The block of the selection that holds the active cell.
        std::string sqref = xml.AttributeOr("sqref");
        // The sqref blocks are separated by blanks: active cell C5 with "A1:B2 C3:D6" selects
        // C3:D6; when no block holds the active cell, the selection is that cell alone.
        size_t at = 0;
        while (at < sqref.size()) {
            size_t blank = sqref.find(' ', at);
            std::string part =
                sqref.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
            Rect block;
            if (BlockOf(app_, part, block) && block.Contains(r, c)) {
                d.selection = block;
                break;
            }
            if (blank == std::string::npos) break;
            at = blank + 1;
        }
    }

    // The style a row gives the cells it does not hold, for the edit.
    void RowStyle(const XmlPull& xml, int32_t row) {
        const int64_t style = IntegerOr(xml.Attribute("s"), 0);
        // Nothing is recorded without a layout or for style 0.
        if (style <= 0 || !layout_) return;
        styles_.FormatOf(style);
        layout_->rowStyles[row] = static_cast<uint32_t>(style);
    }

    // A table of the sheet: the model knows its name and its block of data (a heading's edit
    // renames its column), which the host does not keep.
    void Table(const std::string& part) {
        // Counted even when the part is missing or its table is dropped.
        book_.Unkept("table", "tables");
        if (!parts_.Has(part)) return;
        XmlPull xml(parts_, part);
        std::optional<XlsxTable> t;
        std::string name;
        int32_t totals = 0;
        std::vector<std::string> columns;
        while (xml.Next()) {
            if (!xml.Start()) continue;
            // Columns count only once the table element has been read.
            if (t && xml.Is("tableColumn")) {
                columns.push_back(DecodeEscapes(xml.AttributeOr("name")));
            } else if (!t && xml.Is("table")) {
                t = XlsxTable{
                    part, {}, static_cast<int32_t>(IntegerOr(xml.Attribute("headerRowCount"), 1))};
                totals = static_cast<int32_t>(IntegerOr(xml.Attribute("totalsRowCount"), 0));
                // A ref that is no block or a negative count drops the table.
                if (!BlockOf(app_, xml.AttributeOr("ref"), t->block) || t->headerRows < 0 ||
                    totals < 0)
                    return;
                // The display name is preferred, else the name.
                name = xml.AttributeOr("displayName", xml.AttributeOr("name"));
            }
        }
        if (!t) return;
        // A ref A1:C10 with one heading row and one totals row gives data A2:C9.
        Rect data = t->block;
        data.r1 += t->headerRows;
        data.r2 -= totals;
        int32_t headings = t->headerRows;
        // When headings and totals leave no rows, as A1:C1 with one heading row, the whole block
        // is data with neither.
        if (data.r1 > data.r2) {
            data = t->block;
            headings = totals = 0;
        }
        book_.AddTable(name, sheet_, data, std::move(columns), headings, totals);
        if (layout_) layout_->tables.push_back(std::move(*t));
    }

    void Hyperlink(const XmlPull& xml) {
        Rect block;
        // The link is put at the block's top-left cell.
        if (!BlockOf(app_, xml.AttributeOr("ref"), block)) return;
        std::string address;
        if (auto id = xml.AttributeIn(ns::kRelationships, "id")) {
            auto it = rels_.find(*id);
            if (it != rels_.end()) address = it->second.target;
        }
        std::string location = xml.AttributeOr("location");
        // A link whose id is not among the relationships and that has no location is dropped.
        if (address.empty() && location.empty()) return;
        book_.AddHyperlink(sheet_, block.r1, block.c1, address, location,
                           xml.AttributeOr("tooltip"));
    }

    void Protection(const XmlPull& xml, SheetData& d) {
        // Nothing is kept unless the sheet attribute is on.
        if (!On(xml, "sheet")) return;
        d.protectedContents = true;
        d.protectedDrawingObjects = On(xml, "objects");
        // The password is kept as the file holds it: its hash.
        for (const char* a : {"password", "algorithmName", "hashValue", "saltValue", "spinCount"})
            if (auto v = xml.Attribute(a)) d.protectionHash.push_back({a, *v});
    }

    // The drawing's charts, pictures and shapes, none of which the host keeps.
    void Drawing(const XmlPull& xml) {
        auto id = xml.AttributeIn(ns::kRelationships, "id");
        auto it = id ? rels_.find(*id) : rels_.end();
        // A drawing that is external, unknown or not in the package is not counted.
        if (it == rels_.end() || it->second.external || !parts_.Has(it->second.target)) return;
        XmlPull drawing(parts_, it->second.target);
        // Depth of the outermost open anchor, -1 outside any; anchors within it are not counted on
        // their own.
        int anchorDepth = -1;
        bool chart = false, picture = false;
        while (drawing.Next()) {
            const bool anchor = drawing.Is("twoCellAnchor") || drawing.Is("oneCellAnchor") ||
                                drawing.Is("absoluteAnchor");
            if (anchor && drawing.Start() && anchorDepth < 0) {
                anchorDepth = drawing.Depth();
                chart = picture = false;
            } else if (anchor && drawing.End() && drawing.Depth() == anchorDepth) {
                anchorDepth = -1;
                // An anchor holding a chart counts as a chart even when it also holds a picture.
                if (chart)
                    book_.Unkept("chart", "charts");
                else if (picture)
                    book_.Unkept("picture", "pictures");
                else
                    book_.Unkept("shape", "shapes");
            } else if (drawing.Start() && anchorDepth >= 0) {
                chart = chart || drawing.Is("chart");
                picture = picture || drawing.Is("pic");
            }
        }
    }

    void Comments(const std::string& part) {
        if (!parts_.Has(part)) return;
        XmlPull xml(parts_, part);
        int32_t count = 0;
        while (xml.Next())
            if (xml.Start() && xml.Is("comment")) {
                ++count;
                // Skipping the comment's contents keeps its nested elements out of the scan.
                xml.Skip();
            }
        book_.Unkept("comment", "comments", count);
    }

    BookBuilder& book_;
    Application& app_;
    size_t sheet_;
    const PackageParts& parts_;
    std::string part_;
    Styles& styles_;
    const SharedStrings& strings_;
    bool date1904_;
    XlsxSheetLayout* layout_;
    // The sheet's relationships by id.
    std::map<std::string, Relationship> rels_;
    struct Master {
        size_t formula;  // its number in the builder
        uint64_t bytes;  // of its text
    };
    // Each shared formula's master, by its shared index; a later master of the same index takes
    // the place of the earlier one.
    std::map<int64_t, Master> masters_;
};

}  // namespace

// Each call reads one sheet with a reader of its own, so no shared formula crosses sheets.
void ReadSheet(BookBuilder& book, size_t sheet, const PackageParts& parts, const std::string& part,
               Styles& styles, const SharedStrings& strings, bool date1904,
               XlsxSheetLayout* layout) {
    SheetReader(book, sheet, parts, part, styles, strings, date1904, layout).Read();
}

}  // namespace excel::xlsx
