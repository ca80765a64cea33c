// Saving workbooks as .xlsx through libxlsxwriter; part of the workbook file module.
#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/excel/book_model.h"
#include "platform/excel/book_reader.h"
#include "platform/excel_files/file_save.h"
#include "platform/excel_files/package_reader.h"
#include "platform/excel_files/pictures.h"
#include "platform/excel_files/style_names.h"
#include "platform/excel_files/writer_files.h"
#include "platform/excel_files/writer_fixup.h"
#include "platform/excel_files/written_cells.h"
#include "platform/excel_files/xlsx_edit.h"
#include "platform/excel_files/xlsx_module_entry.h"
#include "platform/excel_files/xlsx_readback.h"
#include "platform/system/file_writes.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace excel {
namespace {

// The writer's colour of a host colour: 0 (automatic) when it is `automaticColor`. Black is a
// colour of its own there: 0 means none.
lxw_color_t ColourOf(int32_t colorIndex, int32_t color, int32_t automaticColor) {
    auto rgb = ShownRgb(colorIndex, color, automaticColor);
    if (!rgb) return 0;
    return *rgb == 0 ? lxw_color_t{LXW_COLOR_BLACK} : lxw_color_t{*rgb};
}

static_assert(std::size(kBorderStyles) == LXW_BORDER_SLANT_DASH_DOT + 1 &&
              kVerticalAlignmentCodeBase == LXW_ALIGN_VERTICAL_TOP &&
              kVerticalAlignmentCodeBase + std::size(kVerticalAlignments) ==
                  LXW_ALIGN_VERTICAL_DISTRIBUTED + 1);

uint8_t HorizontalAlign(int32_t a) {
    return static_cast<uint8_t>(AlignmentCode(kHorizontalAlignments, a).value_or(LXW_ALIGN_NONE));
}

uint8_t VerticalAlign(int32_t a) {
    auto code = AlignmentCode(kVerticalAlignments, a);
    // Bottom is the default, written as none.
    if (!code || a == xlBottom) return LXW_ALIGN_NONE;
    return static_cast<uint8_t>(kVerticalAlignmentCodeBase + *code);
}

int16_t Rotation(int32_t orientation) {
    if (orientation == xlUpward) return 90;
    if (orientation == xlDownward) return -90;
    if (orientation == xlVertical) return 270;  // letters stacked
    if (orientation >= -90 && orientation <= 90) return static_cast<int16_t>(orientation);
    return 0;
}

// One format of the writer for each distinct cell format.
class Formats {
  public:
    explicit Formats(lxw_workbook* wb) : wb_(wb) {}

    // The writer's format for a cell format of the workbook's table.
    lxw_format* For(const FormatTable& table, uint32_t id) {
        if (id == FormatTable::kDefault) return nullptr;
        auto [at, added] = made_.emplace(id, nullptr);
        if (added) at->second = Make(table.Get(id));
        return at->second;
    }

  private:
    lxw_format* Make(const Format& f) {
        lxw_format* x = workbook_add_format(wb_);
        if (!x) throw std::bad_alloc();
        if (!runtime::IEquals(f.numberFormat, "General"))
            format_set_num_format(x, EncodeEscapes(f.numberFormat).c_str());
        const FontData& font = f.font;
        format_set_font_name(x, EncodeEscapes(font.name).c_str());
        format_set_font_size(x, font.size);
        if (font.bold) format_set_bold(x);
        if (font.italic) format_set_italic(x);
        if (font.strikethrough) format_set_font_strikeout(x);
        if (font.superscript)
            format_set_font_script(x, LXW_FONT_SUPERSCRIPT);
        else if (font.subscript)
            format_set_font_script(x, LXW_FONT_SUBSCRIPT);
        if (font.outline) format_set_font_outline(x);
        if (font.shadow) format_set_font_shadow(x);
        switch (font.underline) {
            case xlUnderlineStyleSingle:
                format_set_underline(x, LXW_UNDERLINE_SINGLE);
                break;
            case xlUnderlineStyleDouble:
                format_set_underline(x, LXW_UNDERLINE_DOUBLE);
                break;
            case xlUnderlineStyleSingleAccounting:
                format_set_underline(x, LXW_UNDERLINE_SINGLE_ACCOUNTING);
                break;
            case xlUnderlineStyleDoubleAccounting:
                format_set_underline(x, LXW_UNDERLINE_DOUBLE_ACCOUNTING);
                break;
            default:
                break;
        }
        if (lxw_color_t c = ColourOf(font.colorIndex, font.color, 0)) format_set_font_color(x, c);
        // A fill shows once a pattern or a colour of its own is set.
        constexpr int32_t kWhite = 0xFFFFFF;
        bool fill = f.pattern != xlNone ||
                    (f.interiorColorIndex != xlNone && f.interiorColorIndex != xlAutomatic) ||
                    f.interiorColor != kWhite;
        if (fill) {
            format_set_pattern(x, LXW_PATTERN_SOLID);
            lxw_color_t c = ColourOf(f.interiorColorIndex, f.interiorColor, -1);
            format_set_bg_color(x, c ? c : lxw_color_t{LXW_COLOR_WHITE});
        }
        auto side = [&](const Line& line, void (*style)(lxw_format*, uint8_t),
                        void (*colour)(lxw_format*, lxw_color_t)) {
            uint8_t s = static_cast<uint8_t>(BorderStyleCode(line));
            if (s == LXW_BORDER_NONE) return;
            style(x, s);
            if (lxw_color_t c = ColourOf(line.colorIndex, line.color, 0)) colour(x, c);
        };
        side(f.left, format_set_left, format_set_left_color);
        side(f.top, format_set_top, format_set_top_color);
        side(f.bottom, format_set_bottom, format_set_bottom_color);
        side(f.right, format_set_right, format_set_right_color);
        if (uint8_t h = HorizontalAlign(f.hAlign)) format_set_align(x, h);
        if (uint8_t v = VerticalAlign(f.vAlign)) format_set_align(x, v);
        if (f.wrap) format_set_text_wrap(x);
        if (f.indentLevel > 0) format_set_indent(x, static_cast<uint8_t>(f.indentLevel));
        // Both diagonals share one style and colour in the format.
        const Line& diagonal =
            f.diagonalDown.style != xlLineStyleNone ? f.diagonalDown : f.diagonalUp;
        if (uint8_t d = static_cast<uint8_t>(BorderStyleCode(diagonal))) {
            const bool down = f.diagonalDown.style != xlLineStyleNone;
            const bool up = f.diagonalUp.style != xlLineStyleNone;
            format_set_diag_type(x, down && up ? LXW_DIAGONAL_BORDER_UP_DOWN
                                    : down     ? LXW_DIAGONAL_BORDER_DOWN
                                               : LXW_DIAGONAL_BORDER_UP);
            format_set_diag_border(x, d);
            if (lxw_color_t c = ColourOf(diagonal.colorIndex, diagonal.color, 0))
                format_set_diag_color(x, c);
        }
        if (f.shrink) format_set_shrink(x);
        if (int16_t r = Rotation(f.orientation)) format_set_rotation(x, r);
        if (!f.locked) format_set_unlocked(x);
        return x;
    }

    lxw_workbook* wb_;
    std::unordered_map<uint32_t, lxw_format*> made_;
};

// The characters of a text as the format counts them: UTF-16 units, two for a character past
// U+FFFF.
size_t FormatCharacters(std::string_view text) {
    size_t n = 0;
    for (char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        n += (b & 0xC0) != 0x80;
        n += b >= 0xF0;
    }
    return n;
}

// What a refusal of the writer library means, said as what it is.
std::string LibraryError(lxw_error e) {
    switch (e) {
        case LXW_ERROR_MEMORY_MALLOC_FAILED:
            return "there is not enough memory";
        case LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE:
            return "it lies outside the sheet's grid";
        case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED:
            return "its text is longer than the 32,767 characters a cell holds";
        default:
            return lxw_strerror(e);
    }
}

// A name the format accepts for a sheet, different from the ones already taken.
std::string SheetName(const std::string& name, std::set<std::string>& taken) {
    std::string base;
    for (char ch : EncodeEscapes(name))
        base += std::string_view("[]:*?/\\").find(ch) == std::string_view::npos ? ch : '_';
    while (!base.empty() && base.front() == '\'') base.erase(0, 1);
    while (!base.empty() && base.back() == '\'') base.pop_back();
    if (base.empty()) base = "Sheet";
    auto cut = [](std::string s, size_t n) {
        if (s.size() <= n) return s;
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
        return s.substr(0, n);
    };
    std::string out = cut(base, 31);
    for (int i = 2; taken.count(runtime::LCase(out)); ++i) {
        std::string suffix = " (" + std::to_string(i) + ")";
        out = cut(base, 31 - suffix.size()) + suffix;
    }
    taken.insert(runtime::LCase(out));
    return out;
}

class Writer {
  public:
    // What it writes is told in `written`, whose renames it takes.
    Writer(lxw_workbook* wb, WrittenBook& written)
        : wb_(wb),
          formats_(wb),
          written_(written),
          fixes_(written.fixes),
          renames_(written.renames) {}

    void Check(lxw_error e, const std::string& what) {
        if (e != LXW_NO_ERROR) Refuse(what + ": " + LibraryError(e));
    }
    // The first reason the workbook cannot be written.
    void Refuse(const std::string& why) {
        if (error_.empty()) error_ = why;
    }
    const std::string& Error() const { return error_; }

    // The workbook's names and the ones of its file that the model keeps as the file gave them (of
    // a sheet, constants, formulas, print areas and titles), for the fix-up to write: the library
    // takes no name longer than 127 characters and finds no sheet whose name holds a quote. Those
    // the format does not take (too long, a second one of a name in one scope) are left out; how
    // many is returned.
    int32_t Names(Workbook& book, size_t sheets) {
        int32_t leftOut = 0;
        std::set<std::pair<int, std::string>> taken;
        auto add = [&](const std::string& name, const std::string& refersTo, int sheet,
                       bool hidden) {
            // A sheet's print area and titles are of that sheet, whatever shares its name.
            const bool own = name == "_xlnm.Print_Area" || name == "_xlnm.Print_Titles";
            std::string formula = RenameSheets(refersTo, renames_, own ? sheet : -1);
            if (formula.starts_with('=')) formula.erase(0, 1);
            constexpr size_t kLongestName = 255, kLongestFormula = 8192;
            if (name.empty() || formula.empty() || FormatCharacters(name) > kLongestName ||
                FormatCharacters(formula) > kLongestFormula ||
                !taken.emplace(sheet, runtime::LCase(name)).second) {
                ++leftOut;
                return;
            }
            fixes_.names.push_back({EncodeEscapes(name), EncodeEscapes(formula), sheet, hidden});
        };
        auto names = book.Names();
        for (int32_t i = 1; i <= names->Count(); ++i) {
            auto n = names->Item(Variant(i));
            add(n->NameText(), n->RefersTo(), -1, false);
        }
        for (const Workbook::FileName& n : book.fileNames)
            add(n.name, n.refersTo, n.sheet >= 0 && size_t(n.sheet) < sheets ? n.sheet : -1,
                n.hidden);
        return leftOut;
    }
    // Hyperlinks the format cannot hold (too long, too many on a sheet), left out.
    int32_t LinksLeftOut() const { return linksLeftOut_; }

    void Sheet(Worksheet& sheet, const std::string& name) {
        const SheetReadView view(sheet);
        ++sheetNumber_;
        sheetName_ = name;
        // A large sheet goes to a temporary file of its own a row at a time, which costs the
        // library a buffer of a whole row (128 KB) and an open file a sheet however few its
        // cells; a small one is held until the book is written, at a cost by its cells alone.
        wb_->options.constant_memory = view.CellCount() > kHeldCells ? LXW_TRUE : LXW_FALSE;
        // The library says why it refuses a sheet's name only when asked.
        const lxw_error refused = workbook_validate_sheet_name(wb_, name.c_str());
        lxw_worksheet* ws =
            refused == LXW_NO_ERROR ? workbook_add_worksheet(wb_, name.c_str()) : nullptr;
        if (!ws) {
            Check(refused == LXW_NO_ERROR ? LXW_ERROR_MEMORY_MALLOC_FAILED : refused,
                  "sheet \"" + name + "\"");
            return;
        }
        WrittenBook::Sheet& written = written_.sheets.emplace_back();
        written.sheet = &sheet;
        written.name = name;
        // A hidden sheet; a very hidden one is said so afterwards, which the library cannot.
        written.hidden = sheet.Visible() != xlSheetVisible;
        if (written.hidden) worksheet_hide(ws);
        if (sheet.Visible() == xlSheetVeryHidden) fixes_.veryHidden.insert(sheetNumber_);
        const SheetProperties& d = view.Properties();
        lxw_row_col_options hidden{};
        hidden.hidden = 1;
        // A hidden row or column keeps its own size, for when it is shown again.
        for (auto& [column, width] : d.columnWidths)
            Check(worksheet_set_column_opt(ws, Col(column), Col(column), width, nullptr,
                                           d.hiddenColumns.count(column) ? &hidden : nullptr),
                  "a column width");
        for (const Rect& m : d.merges) {
            Check(Merge(ws, m), "merged cells");
        }
        // The writer keeps one row at a time: each row's height, links and cells go in row order.
        std::vector<const Hyperlink*> links;
        for (const auto& h : d.hyperlinks)
            if (h->anchor) links.push_back(h.get());
        // A later link of the same cell is written after an earlier one, as it was added.
        std::stable_sort(links.begin(), links.end(), [](const Hyperlink* a, const Hyperlink* b) {
            return std::pair(a->anchor->Row(), a->anchor->Column()) <
                   std::pair(b->anchor->Row(), b->anchor->Column());
        });
        auto height = d.rowHeights.begin();
        auto link = links.begin();
        auto cell = view.begin();
        constexpr int32_t kNone = INT32_MAX;
        while (true) {
            const int32_t row = std::min({height == d.rowHeights.end() ? kNone : height->first,
                                          link == links.end() ? kNone : (*link)->anchor->Row(),
                                          cell == view.end() ? kNone : cell->first.first});
            if (row == kNone) break;
            if (height != d.rowHeights.end() && height->first == row) {
                Check(worksheet_set_row_opt(ws, Row(row), height->second, nullptr,
                                            d.hiddenRows.count(row) ? &hidden : nullptr),
                      "a row height");
                ++height;
            }
            // A hyperlink writes its cell's text; the cell itself is written after it.
            for (; link != links.end() && (*link)->anchor->Row() == row; ++link) Link(ws, **link);
            for (; cell != view.end() && cell->first.first == row; ++cell)
                WriteCell(ws, view, row, cell->first.second, cell->second);
        }
        for (const auto& p : view.Pictures()) Picture(ws, view, *p);
        if (d.protectedContents) {
            // The library's objects flag unlocks them; it locks them by default.
            lxw_protection options{};
            options.objects = d.protectedDrawingObjects ? 0 : 1;
            worksheet_protect(ws, d.password.empty() ? nullptr : d.password.c_str(), &options);
            // A password read as its hash is written back as that hash.
            if (d.password.empty() && !d.protectionHash.empty())
                fixes_.protection[sheetNumber_] = d.protectionHash;
        }
        if (d.tabColor >= 0) worksheet_set_tab_color(ws, ColourOf(0, d.tabColor, -1));
        const Rect& s = d.selection;
        worksheet_set_selection(ws, Row(s.r1), Col(s.c1), Row(s.r2), Col(s.c2));
    }

  private:
    // The most cells of a sheet the library holds in memory: about what a sheet written a row
    // at a time costs it.
    static constexpr size_t kHeldCells = 1024;

    static lxw_row_t Row(int32_t r) { return static_cast<lxw_row_t>(r - 1); }
    static lxw_col_t Col(int32_t c) { return static_cast<lxw_col_t>(c - 1); }

    // A merged range listed as the writer lists its own, without the writer's call, which visits
    // every cell of the range (a whole sheet's merge is 17 billion of them). Its cells are written
    // as any others.
    static lxw_error Merge(lxw_worksheet* ws, const Rect& m) {
        if (m.r1 < 1 || m.c1 < 1 || m.r2 > LXW_ROW_MAX || m.c2 > LXW_COL_MAX || m.r1 > m.r2 ||
            m.c1 > m.c2)
            return LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE;
        if (m.r1 == m.r2 && m.c1 == m.c2) return LXW_NO_ERROR;  // one cell merges nothing
        auto* range = static_cast<lxw_merged_range*>(std::calloc(1, sizeof(lxw_merged_range)));
        if (!range) return LXW_ERROR_MEMORY_MALLOC_FAILED;
        range->first_row = Row(m.r1);
        range->first_col = Col(m.c1);
        range->last_row = Row(m.r2);
        range->last_col = Col(m.c2);
        STAILQ_INSERT_TAIL(ws->merged_ranges, range, list_pointers);  // freed with the sheet
        ++ws->merged_range_count;
        // The used range takes in the merge, as the writer's own call does.
        ws->dim_rowmin = std::min(ws->dim_rowmin, range->first_row);
        ws->dim_colmin = std::min(ws->dim_colmin, range->first_col);
        ws->dim_rowmax = std::max(ws->dim_rowmax, range->last_row);
        ws->dim_colmax = std::max(ws->dim_colmax, range->last_col);
        return LXW_NO_ERROR;
    }

    void Link(lxw_worksheet* ws, const Hyperlink& h) {
        std::string url = h.address;
        if (url.empty())
            url = "internal:" + RenameSheets(h.subAddress, renames_);
        else if (!h.subAddress.empty())
            url += "#" + h.subAddress;
        // A link the format cannot hold is left out; the cell keeps its text.
        const std::string tip = EncodeEscapes(h.screenTip);
        lxw_error e = worksheet_write_url_opt(ws, Row(h.anchor->Row()), Col(h.anchor->Column()),
                                              EncodeEscapes(url).c_str(), nullptr, nullptr,
                                              tip.empty() ? nullptr : tip.c_str());
        if (e == LXW_ERROR_MEMORY_MALLOC_FAILED)
            Check(e, "a hyperlink");
        else if (e != LXW_NO_ERROR)
            ++linksLeftOut_;
    }

    // The cached value the writer cannot write itself, put right in the package afterwards:
    // `text` its text.
    void Cache(int32_t r, int32_t c, const WrittenCell& w, const std::string& text) {
        CachedValue& x = fixes_.cells[sheetNumber_][Where(r, c)];
        x.dropFormula = !w.formula;
        x.kind = w.kind == WrittenCell::kError    ? CachedValue::kError
                 : w.kind == WrittenCell::kBool   ? CachedValue::kBool
                 : w.kind == WrittenCell::kText   ? CachedValue::kText
                 : w.kind == WrittenCell::kNumber ? CachedValue::kNumber
                                                  : CachedValue::kEmpty;
        x.text = text;
    }

    void WriteCell(lxw_worksheet* ws, const SheetReadView& view, int32_t r, int32_t c,
                   const Cell& cell) {
        lxw_format* fmt = formats_.For(view.Formats(), cell.format);
        const Variant v = view.Value(r, c, cell);
        if (v.IsString() && !FitsACell(v.Str(), r, c)) return;
        const WrittenCell w = PlanCell(view, r, c, cell, v, renames_, fixes_.date1904);
        if (w.fixedUp)
            Cache(r, c, w, w.text);
        else if (w.kind == WrittenCell::kNumber && LibraryLosesNumber(w.number, exact_))
            Cache(r, c, w, exact_);
        // What the library writes where the fix-up puts the value: a number, 0 for none.
        const double number = w.kind == WrittenCell::kNumber ? w.number : 0;
        lxw_error e = LXW_NO_ERROR;
        if (w.formula) {
            const char* formula = w.formula->c_str();
            if (w.array) {
                const Rect& b = *w.array;
                e = worksheet_write_array_formula_num(ws, Row(b.r1), Col(b.c1), Row(b.r2),
                                                      Col(b.c2), formula, fmt, number);
            } else if (w.kind == WrittenCell::kText && !w.fixedUp) {
                e = worksheet_write_formula_str(ws, Row(r), Col(c), formula, fmt, w.text.c_str());
            } else {
                e = worksheet_write_formula_num(ws, Row(r), Col(c), formula, fmt, number);
            }
            if (e != LXW_NO_ERROR) Check(e, "the formula in " + Where(r, c));
            return;
        }
        switch (w.kind) {
            case WrittenCell::kBool:
                e = worksheet_write_boolean(ws, Row(r), Col(c), v.Bool(), fmt);
                break;
            case WrittenCell::kText:
                e = worksheet_write_string(ws, Row(r), Col(c), w.text.c_str(), fmt);
                break;
            case WrittenCell::kNumber:
            case WrittenCell::kError:  // a placeholder, put right afterwards
                e = worksheet_write_number(ws, Row(r), Col(c), number, fmt);
                break;
            case WrittenCell::kBlank:
                e = worksheet_write_blank(ws, Row(r), Col(c), fmt);
                break;
            case WrittenCell::kNone:
                break;
        }
        if (e != LXW_NO_ERROR) Check(e, "cell " + Where(r, c));
    }

    static std::string Where(int32_t r, int32_t c) { return ColumnLetters(c) + std::to_string(r); }

    // Whether a text fits a cell of the format, which holds 32,767 characters; one that does not
    // is refused, naming its cell. A text is never cut.
    bool FitsACell(const std::string& text, int32_t r, int32_t c) {
        constexpr size_t kMost = 32767;
        if (text.size() <= kMost) return true;
        const size_t n = FormatCharacters(text);
        if (n <= kMost) return true;
        Refuse("the text in " + SheetReference(sheetName_) + Where(r, c) + " is " +
               std::to_string(n) +
               " characters long, and a cell of the .xlsx format holds 32,767 at most");
        return false;
    }

    // A picture at its place on the sheet: the cell under its top-left corner and the offset
    // from there, in pixels (0.75 points each), at its size.
    void Picture(lxw_worksheet* ws, const SheetReadView& view, const excel::Picture& p) {
        if (p.bytes.empty() || p.pixelWidth <= 0 || p.pixelHeight <= 0) return;
        const PictureAnchor at = AnchorOf(view, p.left, p.top);
        lxw_image_options opt{};
        opt.x_offset = static_cast<int32_t>(std::lround(at.dx / 0.75));
        opt.y_offset = static_cast<int32_t>(std::lround(at.dy / 0.75));
        opt.x_scale = p.width / 0.75 / p.pixelWidth;
        opt.y_scale = p.height / 0.75 / p.pixelHeight;
        std::string description = EncodeEscapes(p.name);
        opt.description = description.data();
        // Kept until the workbook is closed: the writer reads the buffer then.
        const std::string& png = pictures_.emplace_back(BmpAsPng(p.bytes));
        written_.handed.insert(DigestOf(png));
        const lxw_error e = worksheet_insert_image_buffer_opt(
            ws, Row(at.row), Col(at.col), reinterpret_cast<const unsigned char*>(png.data()),
            png.size(), &opt);
        Check(e, p.name);
    }

    lxw_workbook* wb_;
    Formats formats_;
    std::string error_;
    int sheetNumber_ = 0;
    std::string sheetName_;  // of the sheet being written
    int32_t linksLeftOut_ = 0;
    WrittenBook& written_;
    PackageFixes& fixes_;
    std::deque<std::string> pictures_;
    const SheetRenames& renames_;
    std::string exact_;  // a number's text, when the library's loses it
};

// The error stream of the C libraries, caught while a save runs: their own lines ("[WARNING]:
// ...", "libpng error: ...") go nowhere. What failed is told by the error the save raises, what
// it left out by what it returns. (The C++ streams keep the real error stream.)
class LibraryLines {
  public:
    LibraryLines() {
        static constexpr cookie_io_functions_t kNowhere{
            nullptr, [](void*, const char*, size_t size) { return static_cast<ssize_t>(size); },
            nullptr, nullptr};
        sink_ = fopencookie(nullptr, "w", kNowhere);
        if (sink_) stderr = sink_;
    }
    ~LibraryLines() {
        if (!sink_) return;
        stderr = saved_;
        std::fclose(sink_);
    }
    LibraryLines(const LibraryLines&) = delete;
    LibraryLines& operator=(const LibraryLines&) = delete;

  private:
    FILE* saved_ = stderr;
    FILE* sink_ = nullptr;
};

// The macro project of the .xlsm a workbook was read from, in a file beside the one being written
// for the writer library, which reads it when the workbook is closed; the file goes with this.
class MacroProjectFile {
  public:
    MacroProjectFile(const std::string& temp, const std::string& project) : path_(temp + ".vba") {
        const int fd = sys::OpenFile(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) return;
        sys::NoteTempFile(path_.c_str(), temp.c_str());
        written_ = sys::WriteAll(fd, project);
        written_ = close(fd) == 0 && written_;
    }
    ~MacroProjectFile() { sys::RemoveFile(path_.c_str()); }
    MacroProjectFile(const MacroProjectFile&) = delete;
    MacroProjectFile& operator=(const MacroProjectFile&) = delete;
    // "" when the writer has the project, else why not.
    std::string AddTo(lxw_workbook* wb) const {
        if (!written_)
            return "the macro project cannot be written: " + std::string(strerror(errno));
        const lxw_error e = workbook_add_vba_project(wb, path_.c_str());
        return e == LXW_NO_ERROR ? "" : "the macro project: " + std::string(lxw_strerror(e));
    }

  private:
    std::string path_;
    bool written_ = false;
};

}  // namespace

std::string WriteNewPackage(Workbook& book, const std::string& fileName, const std::string& temp,
                            WrittenBook& written, WriterNotes& notes) {
    LibraryLines quiet;
    // The library's temporary files are the module's, whose failed writes it sees.
    WriterFiles files;
    // Each row goes to the file as the next begins: the cells are not held twice.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = files.LibraryFolder();
    lxw_workbook* wb = workbook_new_opt(temp.c_str(), &options);
    if (!wb) throw std::bad_alloc();
    // An .xlsm keeps the macro project of the one the workbook was read from.
    std::optional<MacroProjectFile> project;
    std::string why;
    if (IsMacroBookName(fileName))
        if (std::string bytes = MacroProjectOf(book); !bytes.empty()) {
            why = project.emplace(temp, bytes).AddTo(wb);
            written.handed.insert(DigestOf(bytes));
        }
    // The library's first format is the workbook's default one.
    if (lxw_format* base = STAILQ_FIRST(wb->formats); base && !book.defaultFontName.empty()) {
        format_set_font_name(base, EncodeEscapes(book.defaultFontName).c_str());
        if (book.defaultFontSize > 0) format_set_font_size(base, book.defaultFontSize);
    }
    std::set<std::string> taken;
    std::vector<std::string> names;
    for (auto& sheet : book.SheetList()) {
        names.push_back(SheetName(sheet->Name(), taken));
        written.renames.Add(sheet->Name(), names.back());
        if (names.back() == sheet->Name()) continue;
        const std::string& named = written.renames.Saved(sheet->Name());
        notes.renamed.push_back("sheet \"" + sheet->Name() + "\" (saved as \"" + names.back() +
                                (named == names.back()
                                     ? "\", which formulas, names and links now name)"
                                     : "\": its name differs from \"" + named +
                                           "\" in case alone, so formulas, names and links "
                                           "that name it mean \"" +
                                           named + "\", as in LibreOffice)"));
    }
    written.fixes.date1904 = book.Date1904();
    // A formula kept as the workbook wrote it keeps the workbook's value: the program that opens
    // the file computes them all again where one lacks a value or reads what the run changed.
    written.fixes.recalculate = KeptFormulasAskRecalculation(book);
    Writer w(wb, written);
    for (size_t i = 0; i < names.size(); ++i) w.Sheet(*book.SheetList()[i], names[i]);
    if (book.ActiveSheetIndex() >= 0 && static_cast<size_t>(book.ActiveSheetIndex()) < names.size())
        if (lxw_worksheet* ws =
                workbook_get_worksheet_by_name(wb, names[book.ActiveSheetIndex()].c_str())) {
            worksheet_activate(ws);
        }
    notes.namesLeftOut = w.Names(book, names.size());
    errno = 0;
    lxw_error closed = workbook_close(wb);
    int closeErrno = errno;
    if (why.empty()) why = files.Failure();
    if (why.empty()) why = w.Error();
    if (why.empty() && closed != LXW_NO_ERROR)
        why = closeErrno ? std::strerror(closeErrno) : lxw_strerror(closed);
    // A library whose calls reach its own temporary files (linked into the process before the
    // module) writes where no failure is seen.
    if (why.empty() && !files.Seen())
        why = "the writer library's temporary files are not the module's: its writes go unseen";
    written.handed.insert(files.Digests().begin(), files.Digests().end());
    if (why.empty()) why = FixPackage(temp, written.fixes, written.rewritten);
    notes.linksLeftOut = w.LinksLeftOut();
    return why;
}

std::string WriteXlsx(Workbook& book, const std::string& fileName) {
    // A book read from an .xlsx is that package edited in place.
    std::string writerLosses;
    if (auto edited = EditXlsx(book, fileName, writerLosses)) return *edited;
    WriterNotes notes;
    SaveThroughTemp(fileName, ScratchFiles::kTempFolder, [&](const std::string& temp) {
        notes = WriterNotes{};
        WrittenBook written;
        std::string why = WriteNewPackage(book, fileName, temp, written, notes);
        // Every part must be what the library and the fix-up handed to the zip code.
        if (why.empty()) why = CheckWrittenBook(temp, written);
        return why;
    });
    std::string out = UnkeptText({{"hyperlink the format cannot hold",
                                   "hyperlinks the format cannot hold", notes.linksLeftOut},
                                  {"defined name the format does not take",
                                   "defined names the format does not take", notes.namesLeftOut}});
    for (const std::string& r : notes.renamed) out += (out.empty() ? "" : ", ") + r;
    if (!writerLosses.empty()) out += (out.empty() ? "" : ", ") + writerLosses;
    return out;
}

}  // namespace excel
