// A workbook built from what a package reader read: formulas kept as the file wrote them when
// the host does not evaluate them, defined names, hyperlinks. Part of the workbook file module.
#include "platform/excel_files/book_builder.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "platform/excel/xlsx_module.h"
#include "platform/excel_files/package_reader.h"
#include "platform/workbook_formats/reading_budget.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace excel {

std::string BuiltInNumberFormat(size_t id) {
    static const std::map<size_t, const char*> kBuiltIn = {
        {1, "0"},
        {2, "0.00"},
        {3, "#,##0"},
        {4, "#,##0.00"},
        {5, "\"$\"#,##0_);(\"$\"#,##0)"},
        {6, "\"$\"#,##0_);[Red](\"$\"#,##0)"},
        {7, "\"$\"#,##0.00_);(\"$\"#,##0.00)"},
        {8, "\"$\"#,##0.00_);[Red](\"$\"#,##0.00)"},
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
        {39, "#,##0.00_);(#,##0.00)"},
        {40, "#,##0.00_);[Red](#,##0.00)"},
        {41, "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)"},
        {42, "_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)"},
        {43, "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)"},
        {44, "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)"},
        {45, "mm:ss"},
        {46, "[h]:mm:ss"},
        {47, "mm:ss.0"},
        {48, "##0.0E+0"},
        {49, "@"}};
    auto it = kBuiltIn.find(id);
    return it == kBuiltIn.end() ? "General" : it->second;
}

int32_t ErrorCodeOf(std::string_view text) {
    for (int32_t code : {xlErrNull, xlErrDiv0, xlErrValue, xlErrRef, xlErrName, xlErrNum, xlErrNA})
        if (runtime::IEquals(ErrorText(code), std::string(text))) return code;
    return 0;
}

bool DateTimeSerial(std::string_view text, bool date1904, double& serial) {
    int parts[6] = {0, 0, 0, 0, 0, 0};
    double seconds = 0;
    size_t i = 0;
    auto number = [&](int& out, size_t digits) {
        auto [end, ec] =
            std::from_chars(text.data() + i, text.data() + std::min(text.size(), i + digits), out);
        if (ec != std::errc() || end == text.data() + i) return false;
        i = static_cast<size_t>(end - text.data());
        return true;
    };
    auto sign = i < text.size() && text[i] == '-';
    if (sign) ++i;
    // A year of any number of digits a count of days holds: the serial of a date no calendar of
    // the spreadsheet program shows is kept all the same.
    if (!number(parts[0], 9) || i >= text.size() || text[i++] != '-' || !number(parts[1], 2) ||
        i >= text.size() || text[i++] != '-' || !number(parts[2], 2))
        return false;
    if (i < text.size() && text[i] == 'T') {
        ++i;
        if (!number(parts[3], 2) || i >= text.size() || text[i++] != ':' || !number(parts[4], 2) ||
            i >= text.size() || text[i++] != ':')
            return false;
        const char* first = text.data() + i;
        const char* last = text.data() + text.size();
        const char* end = first;
        while (end < last && (std::isdigit(static_cast<unsigned char>(*end)) || *end == '.')) ++end;
        auto [stop, ec] = std::from_chars(first, end, seconds);
        if (ec != std::errc() || stop != end) return false;
    }
    const int year = sign ? -parts[0] : parts[0];
    if (parts[1] < 1 || parts[1] > 12 || parts[2] < 1 || parts[2] > 31 || parts[3] > 23 ||
        parts[4] > 59 || seconds >= 61)
        return false;
    serial = BookSerial(year, parts[1], parts[2], date1904) +
             (parts[3] * 3600 + parts[4] * 60 + seconds) / 86400.0;
    return std::isfinite(serial);
}

namespace {

// Whether a formula's text names `name` outside its quoted texts.
bool UsesName(const std::string& formula, const std::string& name) {
    auto nameChar = [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '.' || c >= 0x80;
    };
    bool quoted = false;
    for (size_t i = 0; i < formula.size(); ++i) {
        if (formula[i] == '"') quoted = !quoted;
        if (quoted || (i > 0 && nameChar(static_cast<unsigned char>(formula[i - 1])))) continue;
        size_t end = i;
        while (end < formula.size() && nameChar(static_cast<unsigned char>(formula[end]))) ++end;
        if (end > i && runtime::IEquals(formula.substr(i, end - i), name)) return true;
    }
    return false;
}

// Whether a name's text names cells with every column and row fixed ("=Zips!$A$2:$A$3", "=$A:$B"):
// the model's names are such. One with a relative column or row counts from the cell that uses
// it, and is kept as the file gave it.
bool FixedCells(const std::string& refersTo) {
    size_t from = 0;
    bool quoted = false;
    for (size_t i = 0; i < refersTo.size(); ++i) {
        if (refersTo[i] == '\'') quoted = !quoted;
        if (refersTo[i] == '!' && !quoted) from = i + 1;
    }
    if (from == 0 && refersTo.starts_with('=')) from = 1;
    std::string_view cells(refersTo);
    cells.remove_prefix(from);
    for (;;) {
        const size_t colon = cells.find(':');
        const std::string_view side = cells.substr(0, colon);
        int32_t row = 0, column = 0;
        bool fixedRow = false, fixedColumn = false;
        const bool whole = side.size() > 1 && side[0] == '$' &&
                           (std::all_of(side.begin() + 1, side.end(),
                                        [](unsigned char ch) { return std::isalpha(ch); }) ||
                            std::all_of(side.begin() + 1, side.end(),
                                        [](unsigned char ch) { return std::isdigit(ch); }));
        if (!whole &&
            (!ParseCellA1(side, INT32_MAX, INT32_MAX, row, column, &fixedRow, &fixedColumn) ||
             !fixedRow || !fixedColumn))
            return false;
        if (colon == std::string_view::npos) return true;
        cells.remove_prefix(colon + 1);
    }
}

}  // namespace

Worksheet& BookBuilder::AddSheet(const std::string& name) {
    return *book_.AddSheet(name);
}

Cell& BookBuilder::At(size_t sheet, int32_t r, int32_t c) {
    CheckInGrid(app_, r, c);
    CellStore& cells = Sheet(sheet).Data().cells;
    const size_t before = cells.size();
    Cell& cell = cells[{r, c}];
    if (cells.size() != before) {
        ExpectCells(1);
        ++cells_;
    }
    return cell;
}

void BookBuilder::ExpectCells(uint64_t more) const {
    if (cells_ + more > mostCells_)
        throw DamagedPackage("its part " + part_ + " makes the workbook's cells more than " +
                             std::to_string(mostCells_) +
                             ", more than the reading budget allows a package of its size");
}

void BookBuilder::SharedFormula(uint64_t bytes) {
    // Its texts cost as much where they are read as the same formulas written out would.
    shared_ += bytes;
    if (shared_ > budget::kUnpackedBytes)
        throw DamagedPackage("its part " + part_ +
                             " makes its shared formulas stand for more than " +
                             std::to_string(budget::kUnpackedBytes >> 20) +
                             " MB of formulas, more than a package's parts may unpack to");
}

size_t BookBuilder::AddFormula(size_t sheet, int32_t r, int32_t c, std::string text,
                               CellValue cached, const Rect* array) {
    CheckInGrid(app_, r, c);
    PendingFormula f;
    f.sheet = sheet;
    f.r = r;
    f.c = c;
    f.text = std::move(text);
    f.cached = std::move(cached);
    f.array = array != nullptr;
    if (array) {
        f.block = *array;
        CheckInGrid(app_, f.block.r2, f.block.c2);
        // A block of more cells than a range may hold is no array the file could mean.
        if (f.block.r1 != r || f.block.c1 != c || f.block.r2 < r || f.block.c2 < c ||
            int64_t(f.block.r2 - r + 1) * (f.block.c2 - c + 1) > kMaxBlockCells)
            f.array = false;
    }
    formulas_.push_back(std::move(f));
    return formulas_.size() - 1;
}

void BookBuilder::AddCopy(size_t formula, int32_t r, int32_t c, CellValue cached) {
    CheckInGrid(app_, r, c);
    formulas_[formula].copied = true;
    const size_t sheet = formulas_[formula].sheet;
    PendingFormula& copy = formulas_.emplace_back();
    copy.sheet = sheet;
    copy.r = r;
    copy.c = c;
    copy.cached = std::move(cached);
    copy.copyOf = formula;
}

void BookBuilder::AddName(const std::string& name, const std::string& refersTo, int32_t sheet,
                          bool hidden) {
    names_.push_back({name, refersTo, sheet, hidden});
}

void BookBuilder::AddTable(const std::string& name, size_t sheet, const Rect& data,
                           std::vector<std::string> columns, int32_t headings, int32_t totals) {
    auto corner = [](int32_t r, int32_t c) {
        return "$" + ColumnLetters(c) + "$" + std::to_string(r);
    };
    book_.tables.push_back({name,
                            "=" + SheetReference(Sheet(sheet).Name()) + corner(data.r1, data.c1) +
                                ":" + corner(data.r2, data.c2),
                            std::move(columns), headings, totals});
}

void BookBuilder::FormulaKeptAsValue(size_t sheet, int32_t r, int32_t c) {
    if (keptAsValue_++ == 0)
        firstKeptAsValue_ =
            SheetReference(Sheet(sheet).Name()) + ColumnLetters(c) + std::to_string(r);
}

void BookBuilder::FormatPartNotKept(size_t sheet, int32_t r, int32_t c, const std::string& what) {
    if (partsNotKept_.insert(&what).second && partsNotKept_.size() == 1)
        firstPartNotKept_ = what + ", in " + SheetReference(Sheet(sheet).Name()) +
                            ColumnLetters(c) + std::to_string(r);
}

void BookBuilder::ValueNotRead(size_t sheet, int32_t r, int32_t c, const std::string& what,
                               bool formula) {
    if (notRead_[formula]++ == 0)
        firstNotRead_[formula] = SheetReference(Sheet(sheet).Name()) + ColumnLetters(c) +
                                 std::to_string(r) + ": " + what;
}

void BookBuilder::AddHyperlink(size_t sheet, int32_t r, int32_t c, std::string address,
                               std::string subAddress, std::string screenTip) {
    CheckInGrid(app_, r, c);
    Worksheet& ws = Sheet(sheet);
    auto link = runtime::Make<Hyperlink>();
    link->address = std::move(address);
    link->subAddress = std::move(subAddress);
    link->screenTip = std::move(screenTip);
    link->anchor = MakeRange(&ws, {r, c, r, c});
    auto& list = ws.Data().hyperlinks;
    // One link a cell, the last one given, found by its cell rather than looked for in the list.
    const uint64_t key = uint64_t(sheet) << 40 | uint64_t(uint32_t(r)) << 16 | uint32_t(c);
    auto [at, added] = linkAt_.try_emplace(key, list.size());
    if (added || at->second >= list.size())
        list.push_back(link);
    else
        list[at->second] = link;
}

void CheckFormatCode(std::string_view code, const std::string& part, const std::string& format) {
    if (code.size() <= kMostFormatCodeChars) return;
    size_t characters = 0;  // of UTF-8: every byte but those that go on a character
    for (char ch : code) characters += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    if (characters > kMostFormatCodeChars)
        throw DamagedPackage("its part " + part + " gives " + format + " a code of " +
                             std::to_string(characters) + " characters, more than the " +
                             std::to_string(kMostFormatCodeChars) + " a number format may have");
}

void BookBuilder::Unkept(const char* one, const char* many, int32_t count) {
    if (count <= 0) return;
    for (auto& u : book_.unkept)
        if (u.one == one) {
            u.count += count;
            return;
        }
    book_.unkept.push_back({one, many, count, false});
}

void BookBuilder::FinishFormula(PendingFormula& f, const std::string& text) {
    SheetData& sd = Sheet(f.sheet).Data();
    // A spreadsheet program saves a constant TRUE, FALSE or error value as a formula that
    // gives it: the cell holds the constant, as it was typed.
    if (!f.array) {
        const std::string body = text.substr(1);
        int32_t error = ErrorCodeOf(body);
        if (runtime::IEquals(body, "TRUE()") || runtime::IEquals(body, "FALSE()") ||
            runtime::IEquals(body, "TRUE") || runtime::IEquals(body, "FALSE")) {
            sd.At(f.r, f.c).value = Variant(runtime::IEquals(body.substr(0, 4), "TRUE"));
            return;
        }
        if (error) {
            sd.At(f.r, f.c).value = Variant::CVErr(error);
            return;
        }
    }
    Code code = CompileFileFormula(app_, book_, text, f.r, f.c);
    const bool evaluated = !code->unevaluated;
    if (cachedValuesStale_ && !evaluated) f.cached = CellValue();
    // Kept as written, a formula with copies is held once for them all (its copies are kept so
    // too: moving a formula changes none of the functions and names it calls).
    if (!evaluated && f.copied) {
        code = UnevaluatedFormula(text, f.r, f.c, app_.MaxRows(), app_.MaxColumns());
        f.held = code;
    }
    // Blocks of a file do not overlap; one that does is its first cell's formula alone.
    if (f.array)
        for (const auto& [anchor, block] : sd.arrays)
            if (block.Intersects(f.block)) f.array = false;
    if (f.array) {
        const Rect& b = f.block;
        for (int32_t r = b.r1; r <= b.r2; ++r)
            for (int32_t c = b.c1; c <= b.c2; ++c) {
                Cell& cell = sd.At(r, c);
                cell.formula.reset();
                sd.SetAnchor(r, c, cell, CellKey{b.r1, b.c1});
                cell.dirty = evaluated;
                if (cachedValuesStale_ && !evaluated) cell.value = Variant();
            }
        sd.arrays[{b.r1, b.c1}] = b;
    }
    Cell& cell = sd.At(f.r, f.c);
    cell.formula = std::move(code);
    cell.formulaId = NextFormulaId(app_);
    cell.value = f.cached;
    cell.dirty = evaluated;
}

void BookBuilder::Finish() {
    // A name of the workbook that is a fixed block of a sheet is the model's; any other is saved
    // again as the file gave it.
    for (const PendingName& n : names_) {
        bool kept = false;
        if (n.sheet < 0 && !n.hidden && FixedCells(n.refersTo)) {
            try {
                book_.Names()->Add(n.name, Variant(n.refersTo));
                kept = true;
            } catch (const runtime::Error&) {
            }
        }
        if (!kept) book_.fileNames.push_back({n.name, n.refersTo, n.sheet, n.hidden});
    }
    for (const std::string& name : namesNotKept_) {
        std::string user;
        for (const PendingFormula& f : formulas_)
            if (UsesName(f.text, name)) {
                user = ", used by " + SheetReference(Sheet(f.sheet).Name()) + ColumnLetters(f.c) +
                       std::to_string(f.r);
                break;
            }
        Unkept(("defined name the .xlsx format cannot say (" + name + user + ")").c_str(),
               "defined names the .xlsx format cannot say");
    }
    if (keptAsValue_ > 0) {
        const std::string where = " (the first in " + firstKeptAsValue_ + ")";
        book_.unkept.push_back(
            {"formula the .xlsx format cannot say, kept as its value" + where,
             "formulas the .xlsx format cannot say, kept as their values" + where, keptAsValue_,
             false});
    }
    if (!partsNotKept_.empty()) {
        book_.unkept.push_back(
            {"number format part only LibreOffice shows (" + firstPartNotKept_ + ")",
             "number format parts only LibreOffice shows (the first " + firstPartNotKept_ + ")",
             static_cast<int32_t>(partsNotKept_.size()), true});
    }
    if (notRead_[0] > 0)
        book_.unkept.push_back(
            {"cell whose value cannot be read, kept empty (" + firstNotRead_[0] + ")",
             "cells whose values cannot be read, kept empty (the first " + firstNotRead_[0] + ")",
             notRead_[0], true});
    if (notRead_[1] > 0)
        book_.unkept.push_back(
            {"formula whose value cannot be read, kept without a value (" + firstNotRead_[1] + ")",
             "formulas whose values cannot be read, kept without values (the "
             "first " +
                 firstNotRead_[1] + ")",
             notRead_[1], true});
    std::string moved;
    for (PendingFormula& f : formulas_) {
        if (f.copyOf == kOwnText) {
            FinishFormula(f, f.text);
            continue;
        }
        const PendingFormula& from = formulas_[f.copyOf];
        if (from.held) {  // kept unevaluated: the one code, each cell its offset from the first
            Cell& cell = Sheet(f.sheet).Data().At(f.r, f.c);
            cell.formula = from.held;
            cell.formulaId = NextFormulaId(app_);
            cell.value = cachedValuesStale_ ? CellValue() : std::move(f.cached);
            cell.dirty = false;
            continue;
        }
        moved =
            MoveFormula(from.text, f.r - from.r, f.c - from.c, app_.MaxRows(), app_.MaxColumns());
        FinishFormula(f, moved);
    }
    formulas_.clear();
    for (const auto& [sheet, visible] : hidden_) {
        try {
            Sheet(sheet).SetVisible(visible);
        } catch (const runtime::Error&) {
            // The last sheet shown stays so: a workbook shows one.
        }
    }
}

}  // namespace excel
