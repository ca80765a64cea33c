// Opening workbooks from their bytes: CSV through the run time's reader here, .xlsx and .ods
// packages through the workbook file module (book_reader_package.cpp).
#include "platform/excel/book_reader.h"

#include <algorithm>
#include <cctype>

#include "platform/excel/internal.h"
#include "platform/excel/xlsx_module.h"
#include "runtime/convert.h"
#include "runtime/csv.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"

namespace excel {
namespace {

bool StartsWith(std::string_view bytes, std::string_view magic) {
    return bytes.substr(0, magic.size()) == magic;
}

// A text file holds no control characters but tabs, line ends and page breaks (and an end-of-file
// mark some old programs put at the end).
bool LooksLikeText(std::string_view bytes) {
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f' && b != 0x1A) return false;
        if (b == 0x7F) return false;
    }
    return true;
}

// ---- CSV ----------------------------------------------------------------------------------

// A field as a spreadsheet program's CSV import reads it: a plain number in the C locale (a sign,
// digits with one decimal point, an exponent; blanks around it) is that number, so "02138" is
// 2138; anything else (group separators, a decimal comma, "&H10", "TRUE") is the text.
Variant CsvFieldValue(const std::string& field) {
    std::string_view t = field;
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    std::string_view digits = t;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    double d = 0;
    // ParseDecimal takes no "+" and no sign before a sign.
    if (!digits.empty() &&
        (std::isdigit(static_cast<unsigned char>(digits[0])) || digits[0] == '.') &&
        runtime::ParseDecimal(digits, d))
        return Variant(t[0] == '-' && d != 0 ? -d : d);
    return Variant(field);
}

// Every field: a number or a text as above, a formula after "=". A formula this host does not
// evaluate stays as it was written, without a value.
void ReadCsvSheet(Application& app, Worksheet& ws, std::string_view text) {
    AppData& d = app.Data();
    auto rows =
        runtime::ReadCsv(text, {.formulas = true, .separator = runtime::DetectCsvSeparator(text)});
    SheetData& sd = ws.Data();
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < rows[r].size(); ++c) {
            const std::string& f = rows[r][c].text;
            if (f.empty()) continue;
            int32_t rr = static_cast<int32_t>(r) + 1, cc = static_cast<int32_t>(c) + 1;
            CheckInGrid(app, rr, cc);
            Cell& cell = sd.At(rr, cc);
            if (f.size() > 1 && f[0] == '=') {
                cell.formula = CompileFileFormula(app, *ws.Book(), f, rr, cc);
                cell.formulaId = d.nextFormulaId++;
                cell.dirty = !cell.formula->unevaluated;
            } else {
                cell.value = CsvFieldValue(f);
            }
        }
    }
}

std::string CannotOpen(const std::string& name) {
    return "'" + name + "' cannot be opened: ";
}

}  // namespace

void CheckInGrid(Application& app, int32_t r, int32_t c) {
    if (r < 1 || c < 1 || r > app.MaxRows() || c > app.MaxColumns())
        Fail("File not loaded completely.");
}

BookFormat DetectBookFormat(std::string_view bytes, const std::string& name) {
    if (StartsWith(bytes, "PK\x03\x04") || StartsWith(bytes, std::string_view("PK\x05\x06", 4))) {
        std::string why;
        BookFormat f = Files(CannotOpen(name)).packageFormat(bytes, why);
        if (f != BookFormat::kCsv) return f;
        if (!why.empty()) Fail("'" + name + "' is a zip archive that cannot be read: " + why + ".");
        Fail("'" + name + "' is a zip archive but not a workbook (.xlsx or .ods).");
    }
    if (StartsWith(bytes, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        Fail("'" + name +
             "' is an encrypted workbook or one in the old binary format (.xls), which cannot be "
             "read; save it as .xlsx without a password.");
    if (!LooksLikeText(bytes))
        Fail("'" + name + "' is neither a CSV text nor a workbook (.xlsx or .ods).");
    return BookFormat::kCsv;
}

Ref<Workbook> OpenBookBytes(Application& app, std::string_view bytes, const std::string& name,
                            const std::string& fullName) {
    BookFormat format = DetectBookFormat(bytes, name);
    auto wb = Ref<Workbook>(new Workbook(&app, name));
    wb->SetFullName(fullName);
    try {
        if (format == BookFormat::kCsv) {
            std::string sheetName = name;
            if (size_t dot = sheetName.find_last_of('.'); dot != std::string::npos && dot > 0)
                sheetName = sheetName.substr(0, dot);
            ReadCsvSheet(app, *wb->AddSheet(sheetName.substr(0, 31)), bytes);
        } else {
            Files(CannotOpen(name)).readPackage(app, *wb, bytes, format, name);
        }
    } catch (...) {
        for (auto& s : wb->SheetList()) DropDependencies(app.Data(), s.get());
        throw;
    }
    AppData& d = app.Data();
    d.books.push_back(wb);
    d.activeBook = static_cast<int32_t>(d.books.size()) - 1;
    for (auto& s : wb->SheetList()) s->Calculate();
    app.RaiseWindowActivate();
    return wb;
}

size_t UnevaluatedFormulas(Workbook& book, size_t few, std::vector<std::string>& first) {
    size_t count = 0;
    for (auto& sheet : book.SheetList())
        for (const auto& [key, cell] : sheet->Data().cells) {
            if (!cell.formula || !cell.formula->unevaluated) continue;
            if (++count <= few) {
                const std::string& name = sheet->Name();
                const bool plain = std::all_of(name.begin(), name.end(), [](char ch) {
                    return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_';
                });
                first.push_back((plain ? name : "'" + runtime::Replace(name, "'", "''") + "'") +
                                "!" + ColumnLetters(key.second) + std::to_string(key.first));
            }
        }
    return count;
}

std::string UnkeptText(const Workbook& book) {
    if (book.source && book.source->EditsInPlace(book)) return "";
    return UnkeptText(book.unkept);
}

std::string UnkeptText(const std::vector<Workbook::Unkept>& counts) {
    std::string out;
    for (const Workbook::Unkept& u : counts) {
        if (u.count <= 0) continue;
        if (!out.empty()) out += ", ";
        out += std::to_string(u.count) + " " + (u.count == 1 ? u.one : u.many);
    }
    return out;
}

std::string OdsFormulaToA1(std::string_view formula) {
    if (formula.substr(0, 3) == "of:") formula.remove_prefix(3);
    std::string out;
    if (formula.empty() || formula[0] != '=') out = "=";
    for (size_t i = 0; i < formula.size(); ++i) {
        char ch = formula[i];
        if (ch == '"') {  // a string literal as it stands, doubled quotes included
            size_t end = i + 1;
            while (end < formula.size()) {
                if (formula[end] == '"' && (end + 1 >= formula.size() || formula[end + 1] != '"'))
                    break;
                end += formula[end] == '"' ? 2 : 1;
            }
            out += formula.substr(i, end + 1 - i);
            i = end;
        } else if (ch == '[') {  // a reference: [.A1], [.A1:.B2], [$Sheet1.A1], ['A b'.A1]
            size_t end = formula.find(']', i);
            if (end == std::string_view::npos) end = formula.size();
            std::string_view ref = formula.substr(i + 1, end - i - 1);
            std::string part, text;
            bool quoted = false;
            auto flush = [&] {
                // A part "Sheet.A1" or ".A1": the sheet before the last dot outside quotes.
                size_t dot = std::string::npos;
                bool q = false;
                for (size_t k = 0; k < part.size(); ++k) {
                    if (part[k] == '\'') q = !q;
                    if (part[k] == '.' && !q) dot = k;
                }
                std::string sheet = dot == std::string::npos ? "" : part.substr(0, dot);
                std::string cell = dot == std::string::npos ? part : part.substr(dot + 1);
                if (!sheet.empty() && sheet[0] == '$') sheet.erase(0, 1);
                text += sheet.empty() ? cell : sheet + "!" + cell;
                part.clear();
            };
            for (char r : ref) {
                if (r == '\'') quoted = !quoted;
                if (r == ':' && !quoted) {
                    flush();
                    text += ':';
                } else {
                    part += r;
                }
            }
            flush();
            out += text;
            i = end;
        } else if (ch == ';') {
            out += ',';
        } else {
            out += ch;
        }
    }
    return out;
}

}  // namespace excel
