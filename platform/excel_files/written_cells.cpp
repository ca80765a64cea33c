// A cell as the .xlsx writer writes it. Part of the workbook file module.
#include "platform/excel_files/written_cells.h"

#include <cctype>
#include <cmath>

#include "platform/excel/excel.h"
#include "platform/excel_files/xml_text.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace excel {

std::string RenameSheets(const std::string& text, const SheetRenames& renames) {
    if (renames.empty()) return text;
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const char ch = text[i];
        if (ch == '"') {
            size_t end = i + 1;
            while (end < text.size() &&
                   !(text[end] == '"' && (end + 1 >= text.size() || text[end + 1] != '"')))
                end += text[end] == '"' ? 2 : 1;
            out += text.substr(i, end + 1 - i);
            i = end + 1;
            continue;
        }
        // A sheet's name before "!": quoted, or a run of name characters.
        std::string name;
        size_t end = i;
        if (ch == '\'') {
            end = i + 1;
            while (end < text.size() &&
                   !(text[end] == '\'' && (end + 1 >= text.size() || text[end + 1] != '\'')))
                end += text[end] == '\'' ? 2 : 1;
            if (end < text.size())
                name = runtime::Replace(text.substr(i + 1, end - i - 1), "''", "'");
            ++end;
        } else {
            auto nameChar = [](unsigned char c) {
                return std::isalnum(c) || c == '_' || c == '.' || c >= 0x80;
            };
            const bool startsName = i == 0 || !nameChar(static_cast<unsigned char>(text[i - 1]));
            while (startsName && end < text.size() &&
                   nameChar(static_cast<unsigned char>(text[end])))
                ++end;
            if (end > i) name = text.substr(i, end - i);
        }
        if (end > i && end < text.size() && text[end] == '!') {
            auto it = renames.find(runtime::LCase(name));
            if (it == renames.end()) {
                out += text.substr(i, end - i);
            } else {
                std::string reference = SheetReference(it->second);
                out += reference.substr(0, reference.size() - 1);  // its "!" follows
            }
            i = end;
            continue;
        }
        if (end > i) {
            out += text.substr(i, end - i);
            i = end;
        } else {
            out += ch;
            ++i;
        }
    }
    return out;
}

std::string ErrorValueText(const Variant& v) {
    std::string t = ErrorText(v.ErrorCode());
    return t.empty() ? "#VALUE!" : t;
}

double NumberOf(const Variant& v) {
    double n = v.IsDate() ? v.DateValue().serial : runtime::CDbl(v);
    return std::isfinite(n) ? n : 0;
}

WrittenCell PlanCell(const SheetReadView& view, int32_t r, int32_t c, const Cell& cell,
                     const Variant& v, const SheetRenames& renames) {
    WrittenCell w;
    // A truth value counts as a number to the run time: it is a truth value here.
    const bool number = (v.IsNumber() && !v.IsBool()) || v.IsDate();
    if (number) {
        w.kind = WrittenCell::kNumber;
        w.number = NumberOf(v);
    } else if (v.IsError()) {
        w.kind = WrittenCell::kError;
        w.text = ErrorValueText(v);
    } else if (v.IsBool()) {
        w.kind = WrittenCell::kBool;
        w.text = v.Bool() ? "1" : "0";
    } else if (v.IsString()) {
        w.kind = WrittenCell::kText;
        w.text = EncodeEscapes(v.Str());
    } else {
        w.kind = WrittenCell::kBlank;
    }
    if (cell.formula) {
        w.formula = EncodeEscapes(RenameSheets(cell.formula->Text(r, c), renames));
        if (w.formula->starts_with('=')) w.formula->erase(0, 1);  // the file holds none
        w.array = view.ArrayBlock(r, c, cell);
        // The library writes a formula's cached value as a number, or as a text where it is no
        // array formula's.
        w.fixedUp = !number && (w.array || !v.IsString());
        return w;
    }
    // The library has no error values: the fix-up writes them in a placeholder's place.
    w.fixedUp = w.kind == WrittenCell::kError;
    if (w.kind == WrittenCell::kBlank && cell.format == FormatTable::kDefault)
        w.kind = WrittenCell::kNone;
    return w;
}

}  // namespace excel
