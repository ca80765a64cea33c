// A cell as the .xlsx writer writes it. Part of the workbook file module.
#include "platform/excel_files/written_cells.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "platform/excel/excel.h"
#include "platform/excel_files/xml_text.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace excel {

void SheetRenames::Add(const std::string& name, const std::string& saved) {
    lower_.push_back(runtime::LCase(name));
    saved_.push_back(saved);
    first_.try_emplace(lower_.back(), saved);
    renamed_ = renamed_ || saved != name;
}

const std::string& SheetRenames::Saved(const std::string& name, int own) const {
    const std::string lower = runtime::LCase(name);
    if (own >= 0 && size_t(own) < lower_.size() && lower_[size_t(own)] == lower)
        return saved_[size_t(own)];
    auto it = first_.find(lower);
    return it == first_.end() ? name : it->second;
}

namespace {

// The end of a sheet's name that starts at text[i], quoted or a run of name characters, with the
// name in `name`; i when none starts there.
size_t SheetNameAt(const std::string& text, size_t i, std::string& name) {
    if (i >= text.size()) return i;
    if (text[i] == '\'') {
        size_t end = i + 1;
        while (end < text.size() &&
               !(text[end] == '\'' && (end + 1 >= text.size() || text[end + 1] != '\'')))
            end += text[end] == '\'' ? 2 : 1;
        if (end >= text.size()) return i;
        name = runtime::Replace(text.substr(i + 1, end - i - 1), "''", "'");
        return end + 1;
    }
    auto nameChar = [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '.' || c >= 0x80;
    };
    if (i > 0 && nameChar(static_cast<unsigned char>(text[i - 1]))) return i;
    size_t end = i;
    while (end < text.size() && nameChar(static_cast<unsigned char>(text[end]))) ++end;
    name = text.substr(i, end - i);
    return end;
}

// The sheet part of a reference at text[i] ("Zips!", "'My ZIPs'!", "Jan:Mar!", "'Jan 1:Mar'!")
// with each sheet by the name it is saved under, in `out`; its end, or i when none starts there.
size_t RenamedSheetPart(const std::string& text, size_t i, const SheetRenames& renames, int own,
                        std::string& out) {
    std::string first, last;
    size_t end = SheetNameAt(text, i, first);
    if (end == i || end >= text.size()) return i;
    if (text[end] == ':' && text[i] != '\'') {
        const size_t second = SheetNameAt(text, end + 1, last);
        if (second == end + 1 || second >= text.size() || text[second] != '!') return i;
        end = second;
    } else if (text[end] != '!') {
        return i;
    } else if (const size_t colon = first.find(':');
               text[i] == '\'' && colon != std::string::npos && renames.Saved(first) == first) {
        // Quoted together: the first and the last sheet of a reference across sheets.
        last = first.substr(colon + 1);
        first.erase(colon);
    }
    out = last.empty() ? SheetReference(renames.Saved(first, own))
                       : SheetsReference(renames.Saved(first), renames.Saved(last));
    return end + 1;
}

}  // namespace

std::string RenameSheets(const std::string& text, const SheetRenames& renames, int own) {
    if (renames.Empty()) return text;
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '"') {
            size_t end = i + 1;
            while (end < text.size() &&
                   !(text[end] == '"' && (end + 1 >= text.size() || text[end + 1] != '"')))
                end += text[end] == '"' ? 2 : 1;
            out += text.substr(i, end + 1 - i);
            i = end + 1;
            continue;
        }
        std::string part, name;
        if (const size_t end = RenamedSheetPart(text, i, renames, own, part); end > i) {
            out += part;
            i = end;
        } else if (const size_t word = SheetNameAt(text, i, name); word > i) {
            out += text.substr(i, word - i);
            i = word;
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string ErrorValueText(const Variant& v) {
    std::string t = ErrorText(v.ErrorCode());
    return t.empty() ? "#VALUE!" : t;
}

double NumberOf(const Variant& v, bool date1904) {
    double n = v.IsDate() ? BookSerialOf(v.DateValue(), date1904) : runtime::CDbl(v);
    return std::isfinite(n) ? n : 0;
}

bool LibraryLosesNumber(double n, std::string& text) {
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    if (ec != std::errc()) return false;
    // Its significant digits: those of the shortest text, leading and trailing zeros aside.
    const char* first = buf;
    const char* last = std::find(buf, end, 'e');
    while (first < last && (*first == '-' || *first == '0' || *first == '.')) ++first;
    while (last > first && (last[-1] == '0' || last[-1] == '.')) --last;
    const auto digits = std::count_if(first, last, [](char c) { return c != '.'; });
    // Sixteen digits correctly rounded give back every number whose shortest text has fewer, but
    // for some powers of two, where the numbers below lie closer than those above; those of
    // 2^-22 to 2^53 are exact in sixteen digits.
    int exponent = 0;
    const bool powerOfTwo = std::frexp(n, &exponent) == (n < 0 ? -0.5 : 0.5);
    if (digits < 16 && !(powerOfTwo && (exponent < -21 || exponent > 54))) return false;
    text.assign(buf, end);
    return true;
}

WrittenCell PlanCell(const SheetReadView& view, int32_t r, int32_t c, const Cell& cell,
                     const Variant& v, const SheetRenames& renames, bool date1904) {
    WrittenCell w;
    // A truth value counts as a number to the run time: it is a truth value here.
    const bool number = (v.IsNumber() && !v.IsBool()) || v.IsDate();
    if (number) {
        w.kind = WrittenCell::kNumber;
        w.number = NumberOf(v, date1904);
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
