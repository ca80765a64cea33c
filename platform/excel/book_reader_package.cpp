// Reading workbook packages (.xlsx, .ods) through liborcus's import interfaces implemented on the
// object model. Part of the workbook file module.
#include <cmath>
#include <map>
#include <memory>
#include <orcus/exception.hpp>
#include <orcus/format_detection.hpp>
#include <orcus/orcus_ods.hpp>
#include <orcus/orcus_xlsx.hpp>
#include <orcus/spreadsheet/import_interface.hpp>
#include <unordered_map>
#include <vector>

#include "platform/excel/internal.h"
#include "platform/excel/xlsx_module.h"
#include "platform/excel/xlsx_package.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace excel {
namespace {

namespace ss = orcus::spreadsheet;
namespace iface = orcus::spreadsheet::iface;

// The code of an error value's text ("#N/A"), 0 when it is none.
int32_t ErrorCodeOf(std::string_view text) {
    // Compares the text, case-insensitively, with the error text of each of the seven listed codes
    // in turn, so "#n/a" and "#N/A" both give xlErrNA, while "#SPILL!" or any plain word gives 0.
    for (int32_t code : {xlErrNull, xlErrDiv0, xlErrValue, xlErrRef, xlErrName, xlErrNum, xlErrNA})
        if (runtime::IEquals(ErrorText(code), std::string(text))) return code;
    return 0;
}

// The spreadsheet format's built-in number formats that a file names by number alone.
std::string BuiltInNumberFormat(size_t id) {
    // Maps a built-in identifier to its code; an identifier missing from the map, such as 5 or
    // 164, falls back to "General" in the lookup below, so 14 gives "m/d/yyyy" and 5 gives
    // "General".
    static const std::map<size_t, const char*> kBuiltIn = {{1, "0"},
                                                           {2, "0.00"},
                                                           {3, "#,##0"},
                                                           {4, "#,##0.00"},
                                                           {9, "0%"},
                                                           {10, "0.00%"},
                                                           {11, "0.00E+00"},
                                                           {12, "# ?/?"},
                                                           {13, "# ?\?/??"},
                                                           {14, "m/d/yyyy"},
                                                           {15, "d-mmm-yy"},
                                                           {16, "d-mmm"},
                                                           {17, "mmm-yy"},
                                                           {18, "h:mm AM/PM"},
                                                           {19, "h:mm:ss AM/PM"},
                                                           {20, "h:mm"},
                                                           {21, "h:mm:ss"},
                                                           {22, "m/d/yyyy h:mm"},
                                                           {37, "#,##0 ;(#,##0)"},
                                                           {38, "#,##0 ;[Red](#,##0)"},
                                                           {39, "#,##0.00;(#,##0.00)"},
                                                           {40, "#,##0.00;[Red](#,##0.00)"},
                                                           {45, "mm:ss"},
                                                           {46, "[h]:mm:ss"},
                                                           {47, "mmss.0"},
                                                           {48, "##0.0E+0"},
                                                           {49, "@"}};
    auto it = kBuiltIn.find(id);
    return it == kBuiltIn.end() ? "General" : it->second;
}

// Collects the workbook's shared strings in the order the reader gives them, so that a cell's
// string index from set_string finds its text through Get; rich-text runs are joined into one
// plain text and their formatting is dropped.
class SharedStrings : public iface::import_shared_strings {
  public:
    // An index past the list gives the shared empty string instead of failing, so such a cell
    // reads as "".
    const std::string& Get(size_t i) const {
        static const std::string kNone;
        return i < list_.size() ? list_[i] : kNone;
    }
    // Adds every string, including duplicates, at the next index without recording it in index_.
    size_t append(std::string_view s) override {
        list_.emplace_back(s);
        return list_.size() - 1;
    }
    // Adds a string only the first time: add("x") twice returns 0 both times when "x" was first.
    // Strings that came through append are not in index_, so add may store a second copy of one of
    // them.
    size_t add(std::string_view s) override {
        auto [it, added] = index_.emplace(std::string(s), list_.size());
        if (added) list_.emplace_back(s);
        return it->second;
    }
    void set_segment_font(size_t) override {}
    void set_segment_bold(bool) override {}
    void set_segment_italic(bool) override {}
    void set_segment_font_name(std::string_view) override {}
    void set_segment_font_size(double) override {}
    void set_segment_font_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                                ss::color_elem_t) override {}
    // Runs of a rich text are concatenated without their formatting, which the setters above
    // ignore.
    void append_segment(std::string_view s) override { segments_ += s; }
    // The joined runs become one entry; clearing after the move leaves segments_ empty for the
    // next rich text.
    size_t commit_segments() override {
        list_.push_back(std::move(segments_));
        segments_.clear();
        return list_.size() - 1;
    }

  private:
    std::vector<std::string> list_;
    std::unordered_map<std::string, size_t> index_;
    std::string segments_;
};

// Of a workbook's styles the host's model takes the number format of each cell format.
class Styles : public iface::import_styles {
  public:
    // The number format of a cell format (a cell's format index).
    std::string NumberFormatOf(size_t xf) const {
        // A cell format index the styles never committed, or one from a package that lists no cell
        // formats, reads as "General".
        if (xf >= xfs_.size()) return "General";
        // A cell format without a number format of its own takes its style's.
        auto [n, style] = xfs_[xf];
        // Example: xfs_[3] = {0, 2} with styleXfs_[2] = 164 gives n = 164. A format of 0 is read
        // as "no format of its own", the same as the built-in General.
        if (n == 0 && style < styleXfs_.size()) n = styleXfs_[style];
        // A workbook names its own formats by their identifier, or by their place in its list.
        if (auto it = byId_.find(n); it != byId_.end()) return it->second;
        // Identifiers, when any were set, win; without them a format is found by its committed
        // position, and codes_ holds "General" at 0, so the first listed format is at 1. Example:
        // an ODS file listing "0.000" first gives codes_[1] = "0.000".
        if (byId_.empty() && n < codes_.size()) return codes_[n];
        // An identifier not defined by the file, such as 14 in an .xlsx, is one of the built-in
        // formats.
        return BuiltInNumberFormat(n);
    }

    void set_font_count(size_t) override {}
    void set_font_bold(bool) override {}
    void set_font_italic(bool) override {}
    void set_font_name(std::string_view) override {}
    void set_font_size(double) override {}
    void set_font_underline(ss::underline_t) override {}
    void set_font_underline_width(ss::underline_width_t) override {}
    void set_font_underline_mode(ss::underline_mode_t) override {}
    void set_font_underline_type(ss::underline_type_t) override {}
    void set_font_underline_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                                  ss::color_elem_t) override {}
    void set_font_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                        ss::color_elem_t) override {}
    void set_strikethrough_style(ss::strikethrough_style_t) override {}
    void set_strikethrough_type(ss::strikethrough_type_t) override {}
    void set_strikethrough_width(ss::strikethrough_width_t) override {}
    void set_strikethrough_text(ss::strikethrough_text_t) override {}
    // Fonts, fills, borders, protections, dxfs and cell styles are not kept; each commit still
    // returns a running index so that the reader gets a distinct number for each.
    size_t commit_font() override { return fonts_++; }
    void set_fill_count(size_t) override {}
    void set_fill_pattern_type(ss::fill_pattern_t) override {}
    void set_fill_fg_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                           ss::color_elem_t) override {}
    void set_fill_bg_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                           ss::color_elem_t) override {}
    size_t commit_fill() override { return fills_++; }
    void set_border_count(size_t) override {}
    void set_border_style(ss::border_direction_t, ss::border_style_t) override {}
    void set_border_color(ss::border_direction_t, ss::color_elem_t, ss::color_elem_t,
                          ss::color_elem_t, ss::color_elem_t) override {}
    void set_border_width(ss::border_direction_t, double, orcus::length_unit_t) override {}
    size_t commit_border() override { return borders_++; }
    void set_cell_hidden(bool) override {}
    void set_cell_locked(bool) override {}
    void set_cell_print_content(bool) override {}
    void set_cell_formula_hidden(bool) override {}
    size_t commit_cell_protection() override { return protections_++; }
    void set_number_format_count(size_t) override {}
    // The identifier is remembered only for the number format being built; commit_number_format
    // clears hasId_ so the next format does not inherit it.
    void set_number_format_identifier(size_t id) override {
        id_ = id;
        hasId_ = true;
    }
    void set_number_format_code(std::string_view s) override { code_ = s; }
    // Stores the code under its identifier when one was set and always at the next position, so a
    // lookup can go by either; example: identifier 164 with "0.000" gives byId_[164] = "0.000" and
    // position 1 for the first format.
    size_t commit_number_format() override {
        if (hasId_) byId_[id_] = code_;
        codes_.push_back(code_);
        code_.clear();
        hasId_ = false;
        return codes_.size() - 1;
    }
    void set_cell_xf_count(size_t) override {}
    void set_cell_style_xf_count(size_t) override {}
    void set_dxf_count(size_t) override {}
    void set_xf_font(size_t) override {}
    void set_xf_fill(size_t) override {}
    void set_xf_border(size_t) override {}
    void set_xf_protection(size_t) override {}
    // The number format and style index set here belong to the next committed cell format, cell
    // style format or dxf.
    void set_xf_number_format(size_t index) override { xfNumberFormat_ = index; }
    void set_xf_style_xf(size_t index) override { xfStyle_ = index; }
    void set_xf_apply_alignment(bool) override {}
    void set_xf_horizontal_alignment(ss::hor_alignment_t) override {}
    void set_xf_vertical_alignment(ss::ver_alignment_t) override {}
    // Records the pending pair and resets it to 0, so a cell format that sets neither falls back
    // to its style and then to General.
    size_t commit_cell_xf() override {
        xfs_.push_back({xfNumberFormat_, xfStyle_});
        xfNumberFormat_ = 0;
        xfStyle_ = 0;
        return xfs_.size() - 1;
    }
    // A style format keeps only its number format; the style index is reset along with it so it
    // does not leak into the next format.
    size_t commit_cell_style_xf() override {
        styleXfs_.push_back(xfNumberFormat_);
        xfNumberFormat_ = 0;
        xfStyle_ = 0;
        return styleXfs_.size() - 1;
    }
    // Nothing of a differential format is kept, but the pending values are still reset so they do
    // not reach the next cell format.
    size_t commit_dxf() override {
        xfNumberFormat_ = 0;
        xfStyle_ = 0;
        return dxfs_++;
    }
    void set_cell_style_count(size_t) override {}
    void set_cell_style_name(std::string_view) override {}
    void set_cell_style_xf(size_t) override {}
    void set_cell_style_builtin(size_t) override {}
    void set_cell_style_parent_name(std::string_view) override {}
    size_t commit_cell_style() override { return cellStyles_++; }

  private:
    std::map<size_t, std::string> byId_;
    // Position 0 is taken by "General", so the index returned for the k-th listed format is k.
    std::vector<std::string> codes_{"General"};   // listed formats count from 1
    std::vector<std::pair<size_t, size_t>> xfs_;  // number format, style
    std::vector<size_t> styleXfs_;                // number format
    size_t id_ = 0, xfNumberFormat_ = 0, xfStyle_ = 0;
    bool hasId_ = false;
    std::string code_;
    size_t fonts_ = 0, fills_ = 0, borders_ = 0, protections_ = 0, dxfs_ = 0, cellStyles_ = 0;
};

// A length of the file in points.
double Points(double value, orcus::length_unit_t unit) {
    // Converts at 72 points to the inch; a pixel is taken as 0.75 point. Example: 2.54 centimetres
    // gives 72 points, and 20 twips give 1 point.
    switch (unit) {
        case orcus::length_unit_t::centimeter:
            return value * 72 / 2.54;
        case orcus::length_unit_t::millimeter:
            return value * 72 / 25.4;
        case orcus::length_unit_t::inch:
            return value * 72;
        case orcus::length_unit_t::twip:
            return value / 20;
        case orcus::length_unit_t::pixel:
            return value * 0.75;
        case orcus::length_unit_t::xlsx_column_digit:
            return value * 7 * 0.75;  // the digit's 7 pixels
        default:
            // Any other unit is taken to be points already.
            return value;
    }
}

// A formula held until Finish, once every value and style has been read; row and col stay 0 when
// no position was given, and Finish skips such an entry.
struct PendingFormula {
    int32_t row = 0, col = 0;
    std::string text;  // in the host's grammar, with "="
    // False for a cell of a shared formula that gives no text of its own, which then takes its
    // code from the formula that does.
    bool hasText = false;
    std::optional<size_t> shared;
    Rect array;  // an array formula's block
    bool isArray = false;
};

class SheetReader;

// Takes column widths, row heights and merged ranges into the sheet's data; hidden columns and
// rows are not kept.
class SheetProperties : public iface::import_sheet_properties {
  public:
    explicit SheetProperties(SheetReader& sheet) : sheet_(sheet) {}
    void set_column_width(ss::col_t col, double width, orcus::length_unit_t unit) override;
    void set_column_hidden(ss::col_t, bool) override {}
    void set_row_height(ss::row_t row, double height, orcus::length_unit_t unit) override;
    void set_row_hidden(ss::row_t, bool) override {}
    void set_merge_cell_range(const ss::range_t& range) override;

  private:
    SheetReader& sheet_;
};

class FormulaReader : public iface::import_formula {
  public:
    explicit FormulaReader(SheetReader& sheet) : sheet_(sheet) {}
    // The reader counts rows and columns from 0; the pending formula counts from 1, as the sheet's
    // cells do.
    void set_position(ss::row_t row, ss::col_t col) override {
        f_.row = row + 1;
        f_.col = col + 1;
    }
    void set_formula(ss::formula_grammar_t grammar, std::string_view formula) override;
    void set_shared_formula_index(size_t index) override { f_.shared = index; }
    void set_result_string(std::string_view) override {}
    void set_result_value(double) override {}
    void set_result_bool(bool) override {}
    void set_result_empty() override {}
    void commit() override;

  private:
    SheetReader& sheet_;
    PendingFormula f_;
};

class ArrayFormulaReader : public iface::import_array_formula {
  public:
    explicit ArrayFormulaReader(SheetReader& sheet) : sheet_(sheet) {}
    // The array formula is placed in the block's top-left cell, and the whole block is recorded
    // for Finish to clear and anchor.
    void set_range(const ss::range_t& range) override {
        f_.isArray = true;
        f_.row = range.first.row + 1;
        f_.col = range.first.column + 1;
        f_.array = {range.first.row + 1, range.first.column + 1, range.last.row + 1,
                    range.last.column + 1};
    }
    void set_formula(ss::formula_grammar_t grammar, std::string_view formula) override;
    void set_result_string(ss::row_t, ss::col_t, std::string_view) override {}
    void set_result_value(ss::row_t, ss::col_t, double) override {}
    void set_result_bool(ss::row_t, ss::col_t, bool) override {}
    void set_result_empty(ss::row_t, ss::col_t) override {}
    void commit() override;

  private:
    SheetReader& sheet_;
    PendingFormula f_;
};

// ODS formulas are rewritten into A1 form by OdsFormulaToA1; any other text only gains a leading
// "=" when it has none, so "SUM(A1:A3)" becomes "=SUM(A1:A3)" and "" becomes "=".
std::string FormulaText(ss::formula_grammar_t grammar, std::string_view formula) {
    if (grammar == ss::formula_grammar_t::ods) return OdsFormulaToA1(formula);
    std::string text(formula);
    return text.empty() || text[0] != '=' ? "=" + text : text;
}

// Takes one sheet's cells from the reader: values go straight into the cells, while formats and
// formulas are only recorded, to be applied by ApplyFormats and Factory::Finish after the whole
// package is read.
class SheetReader : public iface::import_sheet {
  public:
    SheetReader(Application& app, Ref<Worksheet> sheet, const SharedStrings& strings,
                const Styles& styles)
        : app_(app),
          sheet_(std::move(sheet)),
          strings_(strings),
          styles_(styles),
          properties_(*this),
          formula_(*this),
          arrayFormula_(*this) {}

    SheetData& Data() { return sheet_->Data(); }
    Worksheet& Sheet() { return *sheet_; }
    Application& App() { return app_; }
    std::vector<PendingFormula>& Formulas() { return formulas_; }

    // Converts the reader's 0-based position to the sheet's 1-based one and refuses a cell outside
    // the grid through CheckInGrid before touching the sheet's data.
    Cell& At(ss::row_t row, ss::col_t col) {
        int32_t r = row + 1, c = col + 1;
        CheckInGrid(app_, r, c);
        return Data().At(r, c);
    }

    iface::import_sheet_properties* get_sheet_properties() override { return &properties_; }
    iface::import_formula* get_formula() override { return &formula_; }
    iface::import_array_formula* get_array_formula() override { return &arrayFormula_; }

    // A value of no stated type: an error value's text is that error, any other text stays text.
    void set_auto(ss::row_t row, ss::col_t col, std::string_view s) override {
        // Example: "#DIV/0!" becomes the error value xlErrDiv0, while "12" stays the text "12",
        // not a number.
        int32_t error = ErrorCodeOf(s);
        At(row, col).value = error ? Variant::CVErr(error) : Variant(std::string(s));
    }
    void set_string(ss::row_t row, ss::col_t col, ss::string_id_t index) override {
        At(row, col).value = Variant(strings_.Get(index));
    }
    void set_value(ss::row_t row, ss::col_t col, double value) override {
        At(row, col).value = Variant(value);
    }
    void set_bool(ss::row_t row, ss::col_t col, bool value) override {
        At(row, col).value = Variant(value);
    }
    void set_date_time(ss::row_t row, ss::col_t col, int year, int month, int day, int hour,
                       int minute, double second) override {
        // The time of day adds a fraction of one day to the date's serial: 12:00:00 adds 43200 /
        // 86400 = 0.5.
        double serial = runtime::DateSerial(year, month, day).serial +
                        (hour * 3600 + minute * 60 + second) / 86400.0;
        At(row, col).value = Variant(serial);
    }
    void set_format(ss::row_t row, ss::col_t col, size_t xf) override {
        set_format(row, col, row, col, xf);
    }
    void set_format(ss::row_t row1, ss::col_t col1, ss::row_t row2, ss::col_t col2,
                    size_t xf) override {
        // A package may give its styles after its sheets: the formats are applied at the end.
        formats_.push_back({{row1 + 1, col1 + 1, row2 + 1, col2 + 1}, xf});
    }
    // Each recorded range gets the number format of its cell format; a "General" format is skipped
    // in any letter case, so cells without a format keep the sheet's default.
    void ApplyFormats() {
        for (auto& [rect, xf] : formats_) {
            std::string code = styles_.NumberFormatOf(xf);
            if (runtime::IEquals(code, "General")) continue;
            Format f;
            f.numberFormat = code;
            uint32_t id = Data().formats->Intern(f);
            for (int32_t r = rect.r1; r <= rect.r2; ++r)
                for (int32_t c = rect.c1; c <= rect.c2; ++c) {
                    // Every cell of the range is checked, since the range comes straight from the
                    // file and was not checked when recorded.
                    CheckInGrid(app_, r, c);
                    Data().At(r, c).format = id;
                }
        }
    }
    // Copies the value and format of the first cell into the `size` cells below it. Example: row
    // 0, col 0, size 3 fills the 1-based rows 2 to 4 of column A. The source is held by value, so
    // the loop works from a copy.
    void fill_down_cells(ss::row_t row, ss::col_t col, ss::row_t size) override {
        Cell source = At(row, col);
        for (ss::row_t r = row + 1; r <= row + size; ++r) {
            Cell& cell = At(r, col);
            cell.value = source.value;
            cell.format = source.format;
        }
    }
    // Reports the host's whole grid as the sheet size, so the reader accepts positions up to the
    // host's last row and column.
    ss::range_size_t get_sheet_size() const override { return {app_.MaxRows(), app_.MaxColumns()}; }

  private:
    Application& app_;
    Ref<Worksheet> sheet_;
    const SharedStrings& strings_;
    const Styles& styles_;
    SheetProperties properties_;
    FormulaReader formula_;
    ArrayFormulaReader arrayFormula_;
    std::vector<PendingFormula> formulas_;
    std::vector<std::pair<Rect, size_t>> formats_;
};

void SheetProperties::set_column_width(ss::col_t col, double width, orcus::length_unit_t unit) {
    // The width is turned into pixels and then into characters of the digit. Example: 64 pixels
    // give (64 - 5) / 7 = 8.428..., rounded to two places as 8.43.
    double pixels = Points(width, unit) / 0.75;
    // The width in characters of the default font's digit, less the column's padding.
    double characters = std::max(0.0, std::round((pixels - 5) / 7 * 100) / 100);
    // A width already given in digits is turned into pixels directly, as width * 7, instead of
    // going through points.
    if (unit == orcus::length_unit_t::xlsx_column_digit)
        characters = std::max(0.0, std::round((width * 7 - 5) / 7 * 100) / 100);
    CheckInGrid(sheet_.App(), 1, col + 1);
    sheet_.Data().columnWidths[col + 1] = characters;
}

void SheetProperties::set_row_height(ss::row_t row, double height, orcus::length_unit_t unit) {
    CheckInGrid(sheet_.App(), row + 1, 1);
    // Heights are rounded to a quarter point: 15.13 points give round(60.52) / 4 = 15.25.
    sheet_.Data().rowHeights[row + 1] = std::round(Points(height, unit) * 4) / 4;
}

void SheetProperties::set_merge_cell_range(const ss::range_t& range) {
    Rect m{range.first.row + 1, range.first.column + 1, range.last.row + 1, range.last.column + 1};
    // Only the merge's last corner is checked against the grid before the range is added to the
    // sheet's merges.
    CheckInGrid(sheet_.App(), m.r2, m.c2);
    sheet_.Data().merges.push_back(m);
}

void FormulaReader::set_formula(ss::formula_grammar_t grammar, std::string_view formula) {
    f_.text = FormulaText(grammar, formula);
    f_.hasText = true;
}

void FormulaReader::commit() {
    // Moves the finished formula into the sheet's list and starts the next one empty, so that its
    // shared index and text are not carried over.
    sheet_.Formulas().push_back(std::move(f_));
    f_ = {};
}

void ArrayFormulaReader::set_formula(ss::formula_grammar_t grammar, std::string_view formula) {
    f_.text = FormulaText(grammar, formula);
    f_.hasText = true;
}

// Moves the finished array formula into the sheet's list and starts the next one empty, so that
// its block is not carried over.
void ArrayFormulaReader::commit() {
    sheet_.Formulas().push_back(std::move(f_));
    f_ = {};
}

// Cell addresses in the A1 form the packages use ("B3", "A1:C2", "$A$1", "Sheet1.A1").
class ReferenceResolver : public iface::import_reference_resolver {
  public:
    explicit ReferenceResolver(Application& app) : app_(app) {}
    // Every address resolves to sheet 0, 0-based; a text that ParseCellA1 rejects within the
    // host's grid throws an invalid_arg_error, which ReadBookPackage turns into a refusal naming
    // the file.
    ss::src_address_t resolve_address(std::string_view address) override {
        int32_t r = 0, c = 0;
        if (!ParseCellA1(CellPart(address), app_.MaxRows(), app_.MaxColumns(), r, c))
            throw orcus::invalid_arg_error("not a cell address: " + std::string(address));
        return {0, r - 1, c - 1};
    }
    ss::src_range_t resolve_range(std::string_view range) override {
        Rect rect;
        std::string text;
        size_t colon = range.find(':');
        // Each end loses its sheet prefix separately: "Sheet1.A1:Sheet1.C2" becomes "A1:C2".
        if (colon == std::string_view::npos)
            text = CellPart(range);
        else
            text = CellPart(range.substr(0, colon)) + ":" + CellPart(range.substr(colon + 1));
        if (!ParseAreaA1(text, app_.MaxRows(), app_.MaxColumns(), rect))
            throw orcus::invalid_arg_error("not a range: " + std::string(range));
        return {{0, rect.r1 - 1, rect.c1 - 1}, {0, rect.r2 - 1, rect.c2 - 1}};
    }

  private:
    // Keeps what follows the last '.' or '!', so "Sheet1.A1" gives "A1" and "'Data'!$B$3" gives
    // "$B$3".
    static std::string CellPart(std::string_view ref) {
        size_t cut = ref.find_last_of(".!");
        return std::string(cut == std::string_view::npos ? ref : ref.substr(cut + 1));
    }
    Application& app_;
};

// Hands the reader the shared strings, styles, resolver and one SheetReader for each sheet it adds
// to the book; after the reader is done, Finish must run to place the formats and formulas.
class Factory : public iface::import_factory {
  public:
    Factory(Application& app, Workbook& book) : app_(app), book_(book), resolver_(app) {}

    iface::import_reference_resolver* get_reference_resolver(ss::formula_ref_context_t) override {
        return &resolver_;
    }
    iface::import_shared_strings* get_shared_strings() override { return &strings_; }
    iface::import_styles* get_styles() override { return &styles_; }

    // Each sheet is added to the workbook as the reader meets it, and its reader is kept, so sheet
    // indices follow the file's order.
    iface::import_sheet* append_sheet(ss::sheet_t, std::string_view name) override {
        sheets_.push_back(std::make_unique<SheetReader>(app_, book_.AddSheet(std::string(name)),
                                                        strings_, styles_));
        return sheets_.back().get();
    }
    iface::import_sheet* get_sheet(std::string_view name) override {
        // Sheets are found by name in any letter case; an unknown name gives null.
        for (auto& s : sheets_)
            if (runtime::IEquals(s->Sheet().Name(), std::string(name))) return s.get();
        return nullptr;
    }
    iface::import_sheet* get_sheet(ss::sheet_t index) override {
        // An index outside the sheets read so far gives null.
        return index >= 0 && static_cast<size_t>(index) < sheets_.size() ? sheets_[index].get()
                                                                         : nullptr;
    }
    void finalize() override {}

    // Applies the number formats and puts the formulas into their cells once every value and
    // style is read: a shared formula's first
    // cell gives the others its code, which reads the cells at the same offsets from each.
    void Finish() {
        // Shared formula codes are kept per sheet, so a shared index only refers to formulas of
        // the same sheet.
        AppData& d = app_.Data();
        for (auto& sheet : sheets_) {
            sheet->ApplyFormats();
            SheetData& sd = sheet->Data();
            std::map<size_t, Code> shared;
            for (PendingFormula& f : sheet->Formulas()) {
                if (f.row < 1 || f.col < 1) continue;
                Code code;
                // A spreadsheet program saves a constant TRUE, FALSE or error value as a
                // formula that gives it: the cell holds the constant, as it was typed.
                if (f.hasText && !f.isArray) {
                    // A formula reading "=TRUE" is taken as a constant when TypedEntry reads its
                    // text as a boolean; "=5" is not a boolean or error, so it stays a formula and
                    // is compiled below.
                    Variant constant = TypedEntry(f.text.substr(1));
                    if (runtime::IEquals(f.text, "=TRUE()") || runtime::IEquals(f.text, "=FALSE()"))
                        constant = Variant(runtime::IEquals(f.text, "=TRUE()"));
                    if (constant.IsBool() || ErrorCodeOf(f.text.substr(1))) {
                        Cell& cell = sd.At(f.row, f.col);
                        cell.value = constant.IsBool()
                                         ? constant
                                         : Variant::CVErr(ErrorCodeOf(f.text.substr(1)));
                        continue;
                    }
                }
                if (f.hasText) {
                    try {
                        // When a shared formula's first cell fails to compile, its code is never
                        // stored, so the cells sharing it are skipped below and stay as read.
                        code = CompileFormula(d, f.text, f.row, f.col);
                    } catch (const runtime::Error&) {
                        // Kept as text, as a bad entry would be.
                        sd.At(f.row, f.col).value = Variant(f.text);
                        continue;
                    }
                    if (f.shared) shared[*f.shared] = code;
                } else if (f.shared) {
                    auto it = shared.find(*f.shared);
                    // A cell sharing a formula that has not yet been compiled on this sheet is
                    // left as it is.
                    if (it == shared.end()) continue;
                    code = it->second;
                } else {
                    continue;
                }
                // Every cell of the array's block is cleared and anchored to its top-left cell
                // before that cell gets the code below.
                if (f.isArray) {
                    for (int32_t r = f.array.r1; r <= f.array.r2; ++r)
                        for (int32_t c = f.array.c1; c <= f.array.c2; ++c) {
                            Cell& cell = sd.At(r, c);
                            cell.formula.reset();
                            cell.value = Variant();
                            sd.SetAnchor(r, c, cell, CellKey{f.array.r1, f.array.c1});
                            cell.dirty = true;
                        }
                    sd.arrays[{f.array.r1, f.array.c1}] = f.array;
                }
                Cell& cell = sd.At(f.row, f.col);
                cell.formula = std::move(code);
                // Each formula placed gets the next id from the application's counter, and its
                // value is cleared and marked dirty so that calculating the opened book fills it
                // in.
                cell.formulaId = d.nextFormulaId++;
                cell.value = Variant();
                cell.dirty = true;
            }
        }
    }

  private:
    Application& app_;
    Workbook& book_;
    SharedStrings strings_;
    Styles styles_;
    ReferenceResolver resolver_;
    std::vector<std::unique_ptr<SheetReader>> sheets_;
};

}  // namespace

// Reads the package into `book` through the factory, then places the formats and formulas and, for
// ODS, the merged cells. The sheets must all be read before Finish runs.
void ReadBookPackage(Application& app, Workbook& book, std::string_view bytes, BookFormat format,
                     const std::string& name) {
    Factory factory(app, book);
    try {
        if (format == BookFormat::kXlsx) {
            bool inlineStrings = false;
            // RelativeTargets gives the package to read and reports whether any cell stores its
            // text inline, which is refused.
            std::string package = RelativeTargets(bytes, inlineStrings);
            if (inlineStrings)
                Fail("'" + name +
                     "' holds texts stored in its cells (inline strings), which cannot be read; "
                     "save it again with a spreadsheet program.");
            orcus::orcus_xlsx reader(&factory);
            reader.read_stream(package);
        } else {
            orcus::orcus_ods reader(&factory);
            reader.read_stream(bytes);
        }
    } catch (const runtime::Error&) {
        // A runtime::Error passes on unchanged, keeping its own message; any other standard
        // exception from the reader becomes a refusal naming the file.
        throw;
    } catch (const std::exception& e) {
        Fail("'" + name + "' could not be read as a workbook: " + e.what());
    }
    // A package with no sheet is refused before Finish, so every opened book has at least one
    // sheet.
    if (book.SheetList().empty()) Fail("'" + name + "' holds no sheet.");
    factory.Finish();
    if (format == BookFormat::kOds)
        for (const SheetBlock& m : OdsMergedCells(bytes)) {
            // Merges read from the ODS bytes that name a sheet past those added are ignored; the
            // others are checked against the grid by their last corner.
            if (m.sheet >= static_cast<int>(book.SheetList().size())) continue;
            CheckInGrid(app, m.r2, m.c2);
            book.SheetList()[static_cast<size_t>(m.sheet)]->Data().merges.push_back(
                {m.r1, m.c1, m.r2, m.c2});
        }
}
// Tells .xlsx from .ods by orcus::detect; an exception from detection counts as unknown, and
// anything else returns kCsv, which here stands for neither package format.
BookFormat PackageFormat(std::string_view bytes) {
    orcus::format_t f = orcus::format_t::unknown;
    try {
        f = orcus::detect(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    } catch (const std::exception&) {
        f = orcus::format_t::unknown;
    }
    if (f == orcus::format_t::xlsx) return BookFormat::kXlsx;
    if (f == orcus::format_t::ods) return BookFormat::kOds;
    return BookFormat::kCsv;
}

}  // namespace excel
