// The tables of an .ods package read into sheets: every value type (numbers, percentages,
// currencies, dates, times, booleans, texts), formulas with their cached values (matrices
// included), formats, column widths, row heights, hidden rows and columns, merged cells,
// hyperlinks and print ranges, with the repeats of rows and cells charged to the reading budget;
// what the model does not keep is counted. Part of the workbook file module.
#include "platform/excel_files/ods_tables.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "platform/excel_files/ods_formula.h"
#include "platform/excel_files/ods_values.h"
#include "platform/workbook_formats/reading_budget.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace excel::ods {
namespace {

// A link of the file as the spreadsheet format means it. OpenDocument resolves a relative link
// against the package as if it were a folder, so "../x.xlsx" is a file beside the package.
std::string LinkFromPackage(const std::string& link) {
    const size_t colon = link.find(':');
    const size_t slash = link.find('/');
    const bool scheme = colon != std::string::npos && (slash == std::string::npos || colon < slash);
    if (scheme || link.empty() || link[0] == '/') return link;
    if (link.rfind("../", 0) == 0) return link.substr(3);
    return link;
}

// A column width in points as the host's characters: the spreadsheet format's width (digits of
// the default font, as LibreOffice saves the same width) less the column's padding, which the
// writer adds again.
double Characters(double points, double digitPoints) {
    return std::max(0.0, std::round((points / digitPoints - 5.0 / 7) * 100) / 100);
}

// One cell of a row as read, with how many times it repeats across.
struct OdsCell {
    int32_t column = 0, repeat = 1;
    Variant value;
    std::string formula;
    int32_t matrixRows = 0, matrixColumns = 0;
    int32_t spanRows = 1, spanColumns = 1;
    uint32_t format = FormatTable::kDefault;
    bool styled = false;       // a style of its own
    bool keptAsValue = false;  // a formula the host's grammar cannot say
    std::string unreadable;    // what of its value cannot be read, "" for nothing
    // What of the format's number style LibreOffice alone shows, null for nothing.
    const std::string* lostFormat = nullptr;
    std::string link, linkTip;
};

// A table's header rows or columns, the first and the last; 0 for none.
struct Span {
    int32_t first = 0, last = 0;
};

// The most a row, column or cell may be repeated: past the grid, a run of empty ones (the rest of
// a larger program's table) is passed over.
constexpr int64_t kMaxRepeat = INT32_MAX;
// Empty cells of a style repeated up to this many are kept whole, wherever they lie.
constexpr int64_t kSmallRun = 1024;
// Hidden rows are kept one by one up to this many in a run.
constexpr int64_t kMaxHiddenRun = 65536;

class TableReader {
  public:
    // `repeated` counts what the workbook's repeats made so far.
    TableReader(BookBuilder& book, Styles& styles, XmlPull& xml, Repeats& repeated, bool gnumeric)
        : book_(book),
          app_(book.App()),
          styles_(styles),
          xml_(xml),
          dates_{book.Book().Date1904(), gnumeric},
          bookRepeated_(repeated) {}

    // Reads the table the reader stands at into a new sheet.
    void Read() {
        const std::string name = xml_.AttributeInOr(ns::kTable, "name");
        if (xml_.AttributeInOr(ns::kTable, "protected") == "true") protect_ = true;
        book_.AddSheet(name);
        sheet_ = book_.SheetCount() - 1;
        if (styles_.TableHidden(xml_.AttributeInOr(ns::kTable, "style-name")))
            book_.HideSheet(sheet_, xlSheetHidden);
        SheetData& d = book_.Sheet(sheet_).Data();
        d.tabColor = styles_.TabColour(xml_.AttributeInOr(ns::kTable, "style-name"));
        PrintRanges(xml_.AttributeInOr(ns::kTable, "print-ranges"));
        if (protect_) {
            d.protectedContents = true;
            if (xml_.AttributeIn(ns::kTable, "protection-key"))
                book_.Unkept("sheet protection password", "sheet protection passwords");
        }
        const int depth = xml_.Depth();
        while (xml_.Next() && !(xml_.End() && xml_.Depth() == depth)) {
            if (xml_.Is(ns::kTable, "table-header-rows")) {
                Titles(titleRows_, nextRow_);
                continue;
            }
            if (xml_.Is(ns::kTable, "table-header-columns")) {
                Titles(titleColumns_, nextColumn_);
                continue;
            }
            if (!xml_.Start()) continue;
            if (xml_.Is(ns::kTable, "table-column")) {
                Column(d);
            } else if (xml_.Is(ns::kTable, "table-row")) {
                Row(d);
            } else if (xml_.Is(ns::kTable, "shapes")) {
                Shapes();
            } else if (xml_.Is(ns::kTable, "named-range") ||
                       xml_.Is(ns::kTable, "named-expression")) {
                // LibreOffice names the table's print ranges once more: one print area a sheet.
                if (!printArea_ ||
                    xml_.AttributeInOr(ns::kTable, "name") != std::string("_xlnm.Print_Area"))
                    ReadName(xml_, static_cast<int32_t>(sheet_), book_);
            } else if (xml_.Is(ns::kCalcExt, "conditional-format")) {
                book_.Unkept("conditional format", "conditional formats");
                xml_.Skip();
            }
            // Row groups and header rows hold rows: their elements are read as they come.
        }
        PrintTitles();
        // Runs of empty cells of a style are kept whole when small (a bordered block); a long one
        // within the table's used area alone, past which it is the rest of a larger program's
        // table, which no user's cell holds.
        for (const StyleRun& run : runs_) {
            const bool whole =
                int64_t(run.area.r2 - run.area.r1 + 1) * (run.area.c2 - run.area.c1 + 1) <=
                kSmallRun;
            const int32_t rows =
                std::min(run.area.r2, whole ? run.area.r2 : used_.r2) - run.area.r1 + 1;
            const int32_t columns =
                std::min(run.area.c2, whole ? run.area.c2 : used_.c2) - run.area.c1 + 1;
            if (rows < 1 || columns < 1) continue;
            Charge(static_cast<uint64_t>(rows) * static_cast<uint64_t>(columns));
            for (int32_t r = run.area.r1; r < run.area.r1 + rows; ++r)
                for (int32_t c = run.area.c1; c < run.area.c1 + columns; ++c)
                    if (!d.Find(r, c)) book_.At(sheet_, r, c).format = run.format;
        }
    }

  private:
    // The table's print ranges ("Sheet1.A1:Sheet1.C9 'My Sheet'.E1:'My Sheet'.F2", a blank
    // between two, none inside quotes) as its print area, of absolute references as the format
    // writes them.
    void PrintRanges(const std::string& ranges) {
        std::string area;
        bool quoted = false;
        size_t start = 0;
        for (size_t i = 0; i <= ranges.size(); ++i) {
            if (i < ranges.size() && ranges[i] == '\'') quoted = !quoted;
            if (i < ranges.size() && (ranges[i] != ' ' || quoted)) continue;
            const std::string one = ranges.substr(start, i - start);
            start = i + 1;
            if (one.empty()) continue;
            auto a1 = OdsFormulaToA1("[" + Absolute(SingleCell(one)) + "]");
            if (!a1) return book_.Unkept("print range", "print ranges");
            area += (area.empty() ? "=" : ",") + a1->substr(1);
        }
        if (area.empty()) return;
        book_.AddName("_xlnm.Print_Area", area, static_cast<int32_t>(sheet_));
        printArea_ = true;
    }

    // The start or end of the table's header rows or columns; `next` the row or column after the
    // ones read so far.
    void Titles(Span& span, int32_t next) {
        if (xml_.Start())
            span.first = next;
        else if (span.first > 0)
            span.last = next - 1;
    }

    // The table's header rows and columns as its print titles, columns first as the format
    // writes them ("'O''Brien'!$A:$A,'O''Brien'!$1:$2").
    void PrintTitles() {
        const std::string sheet = SheetReference(book_.Sheet(sheet_).Name());
        std::string titles;
        if (titleColumns_.first > 0 && titleColumns_.last >= titleColumns_.first)
            titles = sheet + "$" + ColumnLetters(titleColumns_.first) + ":$" +
                     ColumnLetters(titleColumns_.last);
        if (titleRows_.first > 0 && titleRows_.last >= titleRows_.first)
            titles += (titles.empty() ? "" : ",") + sheet + "$" + std::to_string(titleRows_.first) +
                      ":$" + std::to_string(titleRows_.last);
        if (!titles.empty())
            book_.AddName("_xlnm.Print_Titles", "=" + titles, static_cast<int32_t>(sheet_));
    }

    // A range of the file that is one cell ("Sheet1.D4:Sheet1.D4") as that cell.
    static std::string SingleCell(const std::string& range) {
        bool quoted = false;
        for (size_t i = 0; i < range.size(); ++i) {
            if (range[i] == '\'') quoted = !quoted;
            if (range[i] == ':' && !quoted && range.compare(0, i, range, i + 1) == 0)
                return range.substr(0, i);
        }
        return range;
    }

    // A range of the file ("Sheet1.A1:.C9") with its cells' columns and rows made absolute.
    static std::string Absolute(const std::string& range) {
        std::string out;
        bool quoted = false, cell = false;  // in a quoted sheet name; in a cell's part
        for (size_t i = 0; i < range.size(); ++i) {
            const char ch = range[i];
            if (ch == '\'') quoted = !quoted;
            if (!quoted && (ch == '.' || ch == ':')) cell = ch == '.';
            const char before = i > 0 ? range[i - 1] : ':';
            const bool letter = std::isalpha(static_cast<unsigned char>(ch)) != 0;
            const bool digit = std::isdigit(static_cast<unsigned char>(ch)) != 0;
            if (cell && before != '$' &&
                ((letter && !std::isalpha(static_cast<unsigned char>(before))) ||
                 (digit && !std::isdigit(static_cast<unsigned char>(before)))))
                out += '$';
            out += ch;
        }
        return out;
    }

    // A count of the table's (a repeat, a span): `least` when the element has none. One that is
    // no whole number, less than `least` or more than `most` is refused.
    int64_t Count(const char* name, int64_t least, int64_t most) {
        auto text = xml_.AttributeIn(ns::kTable, name);
        if (!text) return least;
        auto n = WholeNumber(*text, most);
        if (!n || *n < least)
            throw DamagedPackage("its part " + xml_.Part() + " has table:" + name + "=\"" + *text +
                                 "\", which is no count a sheet can hold");
        return *n;
    }

    // Cells that would lie past the sheet's last row or column.
    [[noreturn]] void PastTheGrid() {
        throw DamagedPackage(
            "its part " + xml_.Part() + " has cells past the last cell a sheet holds (" +
            ColumnLetters(app_.MaxColumns()) + std::to_string(app_.MaxRows()) + ")");
    }

    void Column(SheetData& d) {
        int64_t repeat = Count("number-columns-repeated", 1, kMaxRepeat);
        const std::string style = xml_.AttributeInOr(ns::kTable, "style-name");
        const std::string cellStyle = xml_.AttributeInOr(ns::kTable, "default-cell-style-name");
        const std::string visibility = xml_.AttributeInOr(ns::kTable, "visibility", "visible");
        const ColumnStyle* cs = styles_.Column(style);
        const int32_t first = nextColumn_;
        repeat = std::min<int64_t>(repeat, int64_t(app_.MaxColumns()) - first + 1);
        for (int64_t i = 0; i < repeat && first + i <= app_.MaxColumns(); ++i) {
            const auto c = static_cast<int32_t>(first + i);
            // A wide run of columns is the rest of the table at its default width.
            // A column of the default width (LibreOffice's 2.258 cm) keeps the sheet's default.
            constexpr double kDefaultPoints = 64;
            if (cs && cs->width && repeat <= 1024 && std::abs(*cs->width - kDefaultPoints) > 0.5)
                d.columnWidths[c] = Characters(*cs->width, styles_.DefaultDigitPoints());
            if (visibility != "visible") {
                d.hiddenColumns.insert(c);
                if (!d.columnWidths.count(c)) d.columnWidths[c] = kDefaultColumnWidth;
            }
        }
        if (!cellStyle.empty() && cellStyle != "Default")
            columnStyles_.push_back({first, static_cast<int32_t>(first + repeat - 1), cellStyle});
        nextColumn_ =
            static_cast<int32_t>(std::min<int64_t>(first + repeat, app_.MaxColumns() + 1));
    }

    // The style of a cell without one of its own: its column's.
    const std::string& StyleOfColumn(int32_t c) const {
        static const std::string kDefault = "Default";
        for (const auto& s : columnStyles_)
            if (c >= s.first && c <= s.last) return s.style;
        return kDefault;
    }

    void Row(SheetData& d) {
        int64_t repeat = Count("number-rows-repeated", 1, kMaxRepeat);
        const RowStyle* rs = styles_.Row(xml_.AttributeInOr(ns::kTable, "style-name"));
        const bool hidden = xml_.AttributeInOr(ns::kTable, "visibility", "visible") != "visible";
        const int32_t first = nextRow_;
        std::vector<OdsCell> cells;
        int32_t column = 1;
        if (xml_.Start()) {
            const int depth = xml_.Depth();
            while (xml_.Next() && !(xml_.End() && xml_.Depth() == depth)) {
                if (!xml_.Start()) continue;
                const bool covered = xml_.Is(ns::kTable, "covered-table-cell");
                if (covered || xml_.Is(ns::kTable, "table-cell")) {
                    OdsCell cell = Cell(column);
                    column = static_cast<int32_t>(std::min<int64_t>(
                        int64_t(column) + cell.repeat, int64_t(app_.MaxColumns()) + 1));
                    if (covered) cell.spanRows = cell.spanColumns = 1;
                    if (!cell.value.IsEmpty() || !cell.formula.empty() || cell.styled ||
                        !cell.link.empty() || cell.spanRows > 1 || cell.spanColumns > 1 ||
                        !cell.unreadable.empty())
                        cells.push_back(std::move(cell));
                }
            }
        }
        if (first + repeat - 1 > app_.MaxRows()) {
            // Rows past the grid may be empty; one that holds something cannot be read whole.
            for (const OdsCell& cell : cells)
                if (!cell.value.IsEmpty() || !cell.formula.empty()) PastTheGrid();
            repeat = int64_t(app_.MaxRows()) - first + 1;
            if (repeat < 1) return;
        }
        nextRow_ = static_cast<int32_t>(first + repeat);
        // A long run of rows at one height is the rest of the table.
        if (rs && rs->height && !rs->optimal && repeat <= 1024)
            for (int64_t i = 0; i < repeat; ++i)
                d.rowHeights[static_cast<int32_t>(first + i)] = std::round(*rs->height * 4) / 4;
        if (hidden && repeat > kMaxHiddenRun) {
            book_.Unkept("run of hidden rows", "runs of hidden rows");
        } else if (hidden) {
            for (int64_t i = 0; i < repeat; ++i) {
                const auto r = static_cast<int32_t>(first + i);
                d.hiddenRows.insert(r);
                if (!d.rowHeights.count(r)) d.rowHeights[r] = kDefaultRowHeight;
            }
        }
        ChargeRow(cells, repeat);
        for (const OdsCell& cell : cells) {
            const int64_t count = int64_t(cell.repeat) * repeat;
            if (count > 1 && IsStyleRun(cell)) {
                // A style repeated over empty cells waits for the table's used area.
                const int32_t last =
                    std::min<int32_t>(cell.column + cell.repeat - 1, app_.MaxColumns());
                if (cell.column <= last)
                    runs_.push_back({{static_cast<int32_t>(first), cell.column,
                                      static_cast<int32_t>(first + repeat - 1), last},
                                     cell.format});
                continue;
            }
            for (int64_t i = 0; i < repeat; ++i)
                for (int32_t k = 0; k < cell.repeat; ++k)
                    Put(d, cell, static_cast<int32_t>(first + i), cell.column + k);
        }
    }

    // Empty cells of a style repeated: kept later, within the table's used area.
    static bool IsStyleRun(const OdsCell& cell) {
        return cell.value.IsEmpty() && cell.formula.empty() && cell.spanRows == 1 &&
               cell.spanColumns == 1 && cell.link.empty() && cell.unreadable.empty();
    }

    // What the repeats of a row (its cells, `repeat` times) make, charged before any is made.
    void ChargeRow(const std::vector<OdsCell>& cells, int64_t repeat) {
        uint64_t made = 0, text = 0;
        for (const OdsCell& cell : cells) {
            // Cells past the grid are none (refused as they are put when they hold anything).
            const int64_t across =
                std::min<int64_t>(cell.repeat, int64_t(app_.MaxColumns()) - cell.column + 1);
            const int64_t count = std::max<int64_t>(across, 0) * repeat;
            if (count <= 1 || IsStyleRun(cell)) continue;
            made += static_cast<uint64_t>(count);
            text += static_cast<uint64_t>(count) * TextBytes(cell);
        }
        if (made) Charge(made, text);
    }

    // The bytes of a cell's own texts: its value's, its formula's (with what the host keeps for
    // a formula besides) and its link's.
    static uint64_t TextBytes(const OdsCell& cell) {
        return (cell.value.IsString() ? cell.value.Str().size() : 0) +
               (cell.formula.empty() ? 0 : cell.formula.size() + budget::kRepeatedFormulaBytes) +
               cell.link.size() + cell.linkTip.size();
    }

    // Cells a repeat makes, and the bytes of their texts, charged to the table's and the
    // workbook's budget.
    void Charge(uint64_t cells, uint64_t text = 0) {
        tableRepeated_.cells += cells;
        tableRepeated_.textBytes += text;
        bookRepeated_.cells += cells;
        bookRepeated_.textBytes += text;
        auto refuse = [&](const char* what, uint64_t most, const char* unit, bool inBook) {
            throw DamagedPackage("its part " + xml_.Part() + " repeats " + what +
                                 " into more than " + std::to_string(most) + unit +
                                 (inBook ? std::string("in its tables together")
                                         : "in its table '" + book_.Sheet(sheet_).Name() + "'") +
                                 ", more than the reading budget allows");
        };
        if (tableRepeated_.cells > budget::kRepeatedCellsPerTable)
            refuse("cells", budget::kRepeatedCellsPerTable, " cells ", false);
        if (bookRepeated_.cells > budget::kRepeatedCellsPerBook)
            refuse("cells", budget::kRepeatedCellsPerBook, " cells ", true);
        if (tableRepeated_.textBytes > budget::kRepeatedTextBytesPerTable)
            refuse("texts and formulas", budget::kRepeatedTextBytesPerTable >> 20, " MB ", false);
        if (bookRepeated_.textBytes > budget::kRepeatedTextBytesPerBook)
            refuse("texts and formulas", budget::kRepeatedTextBytesPerBook >> 20, " MB ", true);
        book_.ExpectCells(cells);
    }

    void Put(SheetData& d, const OdsCell& cell, int32_t r, int32_t c) {
        const bool content = !cell.value.IsEmpty() || !cell.formula.empty();
        if (c > app_.MaxColumns()) {
            if (content) PastTheGrid();
            return;
        }
        if (content || cell.styled || !cell.link.empty() || cell.spanRows > 1 ||
            cell.spanColumns > 1) {
            used_.r2 = std::max(used_.r2, r);
            used_.c2 = std::max(used_.c2, c);
        }
        if (content || cell.styled) {
            excel::Cell& x = book_.At(sheet_, r, c);
            x.format = cell.styled || content ? cell.format : x.format;
            x.value = cell.value;
        }
        if (cell.keptAsValue) book_.FormulaKeptAsValue(sheet_, r, c);
        if (!cell.unreadable.empty())
            book_.ValueNotRead(sheet_, r, c, cell.unreadable, !cell.formula.empty());
        if (content && cell.lostFormat) book_.FormatPartNotKept(sheet_, r, c, *cell.lostFormat);
        if (!cell.formula.empty()) {
            Rect block{r, c, r + std::max(1, cell.matrixRows) - 1,
                       c + std::max(1, cell.matrixColumns) - 1};
            book_.AddFormula(sheet_, r, c, cell.formula, CellValue(cell.value),
                             cell.matrixRows > 0 || cell.matrixColumns > 0 ? &block : nullptr);
        }
        if (cell.spanRows > 1 || cell.spanColumns > 1) {
            Rect m{r, c, r + cell.spanRows - 1, c + cell.spanColumns - 1};
            if (m.r2 > app_.MaxRows() || m.c2 > app_.MaxColumns()) PastTheGrid();
            d.merges.push_back(m);
        }
        if (!cell.link.empty()) {
            std::string address = cell.link, sub;
            if (!address.empty() && address[0] == '#') {
                auto place = OdsFormulaToA1("[" + address.substr(1) + "]");
                sub = place ? place->substr(1) : address.substr(1);
                address.clear();
            } else {
                address = LinkFromPackage(address);
            }
            book_.AddHyperlink(sheet_, r, c, address, sub, cell.linkTip);
        }
    }

    // Refuses a text longer than a cell holds, naming its cell (the row being read).
    [[noreturn]] void TextTooLong(const OdsCell& cell) {
        throw DamagedPackage(
            "its part " + xml_.Part() + " gives " + SheetReference(book_.Sheet(sheet_).Name()) +
            ColumnLetters(cell.column) + std::to_string(nextRow_) + " a text of more than the " +
            std::to_string(budget::kCellTextUnits) + " characters a cell holds");
    }

    // The cell the reader stands at, in column `column`.
    OdsCell Cell(int32_t column) {
        OdsCell cell;
        cell.column = column;
        // A repeat is honoured as far as the grid goes (past it only when empty); a span or
        // block larger than the grid is no cell of a sheet.
        const int64_t rows = app_.MaxRows(), columns = app_.MaxColumns();
        cell.repeat = static_cast<int32_t>(Count("number-columns-repeated", 1, kMaxRepeat));
        cell.spanColumns = static_cast<int32_t>(Count("number-columns-spanned", 1, columns));
        cell.spanRows = static_cast<int32_t>(Count("number-rows-spanned", 1, rows));
        cell.matrixColumns =
            static_cast<int32_t>(Count("number-matrix-columns-spanned", 0, columns));
        cell.matrixRows = static_cast<int32_t>(Count("number-matrix-rows-spanned", 0, rows));
        if (cell.matrixRows > 0 && cell.matrixColumns == 0) cell.matrixColumns = 1;
        if (cell.matrixColumns > 0 && cell.matrixRows == 0) cell.matrixRows = 1;
        const std::string style = xml_.AttributeInOr(ns::kTable, "style-name");
        cell.styled = !style.empty() && style != "Default";
        const std::string& formatStyle = style.empty() ? StyleOfColumn(column) : style;
        cell.format = styles_.FormatOf(formatStyle);
        cell.lostFormat = styles_.OnlyLibreOfficeShows(formatStyle);
        if (auto f = xml_.AttributeIn(ns::kTable, "formula")) {
            if (auto a1 = OdsFormulaToA1(*f))
                cell.formula = std::move(*a1);
            else
                cell.keptAsValue = true;
        }
        ValueAttributes a;
        a.type = xml_.AttributeInOr(ns::kOffice, "value-type");
        a.extType = xml_.AttributeInOr(ns::kCalcExt, "value-type");
        a.number = xml_.AttributeIn(ns::kOffice, "value");
        a.date = xml_.AttributeIn(ns::kOffice, "date-value");
        a.time = xml_.AttributeIn(ns::kOffice, "time-value");
        a.boolean = xml_.AttributeIn(ns::kOffice, "boolean-value");
        a.string = xml_.AttributeIn(ns::kOffice, "string-value");
        CellValueRead read = ValueOf(a, Content(cell), !cell.formula.empty(), dates_);
        cell.value = std::move(read.value);
        cell.unreadable = std::move(read.unreadable);
        if (read.truthShown) {
            Format shown = book_.Book().Formats()->Get(cell.format);
            shown.numberFormat = kTruthFormatCode;
            cell.format = book_.Intern(shown);
        }
        // LibreOffice may save a formula's truth value as a number: it shows as one all the same.
        if (a.type == "float" && cell.value.IsNumber() && GivesTruthValue(cell.formula))
            cell.value = Variant(runtime::CDbl(cell.value) != 0);
        return cell;
    }

    // The text of the cell's paragraphs, one a line; its links, comments and drawings are read
    // on the way. The reader ends at the cell's end.
    std::string Content(OdsCell& cell) {
        std::string out;
        if (xml_.End()) return out;
        const int depth = xml_.Depth();
        int paragraphs = 0, paragraph = -1;  // the depth of the paragraph being read
        bool space = true;                   // the paragraph's text so far ends in a blank
        bool rich = false;
        uint64_t units = 0;  // of the text so far, counted before they are made
        auto grow = [&](uint64_t more) {
            if (more > budget::kCellTextUnits - units) TextTooLong(cell);
            units += more;
        };
        while (xml_.NextNode() && !(xml_.End() && xml_.Depth() == depth)) {
            if (xml_.End() && xml_.Depth() == paragraph) paragraph = -1;
            if (xml_.IsText() && paragraph < 0) continue;  // blanks between the cell's parts
            if (xml_.IsText()) {
                // Blanks, tabs and line ends in the file are one blank each run.
                uint64_t added = 0;
                for (char ch : xml_.Value()) {
                    const bool blank = ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
                    if (blank && space) continue;
                    out += blank ? ' ' : ch;
                    space = blank;
                    const auto b = static_cast<unsigned char>(ch);
                    added += ((b & 0xC0) != 0x80) + (b >= 0xF0);
                }
                grow(added);
                continue;
            }
            if (!xml_.Start()) continue;
            if (xml_.Is(ns::kText, "p") || xml_.Is(ns::kText, "h")) {
                if (paragraphs++) {
                    grow(1);
                    out += '\n';
                }
                paragraph = xml_.Depth();
                space = true;
            } else if (xml_.Is(ns::kText, "s")) {
                const auto blanks = static_cast<uint64_t>(
                    std::max<int64_t>(IntegerOr(xml_.AttributeIn(ns::kText, "c"), 1), 1));
                grow(blanks);
                out.append(static_cast<size_t>(blanks), ' ');
                space = false;
            } else if (xml_.Is(ns::kText, "tab")) {
                grow(1);
                out += '\t';
            } else if (xml_.Is(ns::kText, "line-break")) {
                grow(1);
                out += '\n';
                space = true;
            } else if (xml_.Is(ns::kText, "span")) {
                // A run of its own format: the text is kept, the run's format is not.
                if (xml_.AttributeIn(ns::kText, "style-name")) rich = true;
            } else if (xml_.Is(ns::kText, "a")) {
                if (cell.link.empty()) {
                    cell.link = xml_.AttributeInOr(ns::kXlink, "href");
                    cell.linkTip = xml_.AttributeInOr(ns::kOffice, "title");
                }
            } else if (xml_.Is(ns::kOffice, "annotation")) {
                book_.Unkept("comment", "comments");
                xml_.Skip();
            } else if (xml_.Namespace() == ns::kDraw) {
                Drawing();
            }
        }
        if (rich) book_.Unkept("text with formatted parts", "texts with formatted parts");
        return out;
    }

    // A drawing object the reader stands at: a chart, a picture or another shape, none of which
    // the host keeps.
    void Drawing() {
        bool chart = false, picture = false;
        const bool frame = xml_.Is(ns::kDraw, "frame");
        if (xml_.Start()) {
            const int depth = xml_.Depth();
            while (xml_.Next() && !(xml_.End() && xml_.Depth() == depth)) {
                if (!xml_.Start()) continue;
                chart = chart || xml_.Is(ns::kDraw, "object") || xml_.Is(ns::kDraw, "object-ole");
                picture = picture || xml_.Is(ns::kDraw, "image");
            }
        }
        if (frame && chart)
            book_.Unkept("chart", "charts");
        else if (frame && picture)
            book_.Unkept("picture", "pictures");
        else
            book_.Unkept("shape", "shapes");
    }

    void Shapes() {
        const int depth = xml_.Depth();
        while (xml_.Next() && !(xml_.End() && xml_.Depth() == depth))
            if (xml_.Start() && xml_.Depth() == depth + 1) Drawing();
    }

    struct ColumnCellStyle {
        int32_t first, last;
        std::string style;
    };
    Span titleRows_, titleColumns_;  // the header rows and columns
    BookBuilder& book_;
    Application& app_;
    Styles& styles_;
    XmlPull& xml_;
    const DateCount dates_;
    size_t sheet_ = 0;
    bool protect_ = false;
    bool printArea_ = false;  // the table's print ranges were read
    int32_t nextRow_ = 1, nextColumn_ = 1;
    std::vector<ColumnCellStyle> columnStyles_;
    struct StyleRun {
        Rect area;
        uint32_t format;
    };
    std::vector<StyleRun> runs_;
    Rect used_{1, 1, 0, 0};  // the cells of the table that hold something of their own
    Repeats tableRepeated_;
    Repeats& bookRepeated_;
};

}  // namespace

void ReadTable(BookBuilder& book, Styles& styles, XmlPull& xml, Repeats& repeated, bool gnumeric) {
    TableReader(book, styles, xml, repeated, gnumeric).Read();
}

void ReadName(XmlPull& xml, int32_t sheet, BookBuilder& book) {
    const std::string name = xml.AttributeInOr(ns::kTable, "name");
    // The cell its relative references count from ("$Main.$B$1"), A1 when it gives none.
    NameBase base{1, 1, book.App().MaxRows(), book.App().MaxColumns()};
    const std::string baseCell = xml.AttributeInOr(ns::kTable, "base-cell-address");
    size_t at = baseCell.find_last_of('.');
    at = at == std::string::npos ? 0 : at + 1;
    int32_t row = 0, column = 0;
    if (ParseCellA1(baseCell.substr(at), base.rows, base.columns, row, column)) {
        base.row = row;
        base.column = column;
    }
    std::optional<std::string> refersTo;
    if (xml.Is(ns::kTable, "named-range")) {
        std::string range = xml.AttributeInOr(ns::kTable, "cell-range-address");
        refersTo = OdsNameToA1("[" + range + "]", base);
    } else {
        refersTo = OdsNameToA1(xml.AttributeInOr(ns::kTable, "expression"), base);
    }
    if (refersTo)
        book.AddName(name, *refersTo, sheet);
    else
        book.NameNotKept(name);
}

}  // namespace excel::ods
