// Reading a CSV text into a sheet as a spreadsheet program's import reads it: each field typed
// as LibreOffice's import types it for en-US (numbers, ISO 8601 dates, texts, formulas), straight
// into the cells as the text streams in, within the reading budget.
#include "platform/workbook_formats/csv_reader.h"

#include <cctype>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "platform/excel/book_model.h"
#include "platform/workbook_formats/reading_budget.h"
#include "runtime/convert.h"
#include "runtime/csv.h"
#include "runtime/number_text.h"

namespace excel {
namespace {

std::string_view Trimmed(std::string_view t) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    return t;
}

size_t Digits(std::string_view t, size_t i) {
    size_t j = i;
    while (j < t.size() && std::isdigit(static_cast<unsigned char>(t[j]))) ++j;
    return j - i;
}

// An en-US number with group separators ("1,234", "-12,345.5", "1,234e3"): its text without
// them; "" when the text has none or puts them elsewhere than before every three digits of its
// whole part.
std::string WithoutGroups(std::string_view t) {
    size_t i = t.empty() || (t[0] != '+' && t[0] != '-') ? 0 : 1;
    size_t lead = Digits(t, i);
    if (lead == 0 || i + lead >= t.size() || t[i + lead] != ',') return "";
    std::string out(t.substr(0, i + lead));
    i += lead;
    while (i < t.size() && t[i] == ',') {
        if (Digits(t, i + 1) != 3) return "";
        out += t.substr(i + 1, 3);
        i += 4;
    }
    // What follows the whole part is read as a plain number's.
    return out + std::string(t.substr(i));
}

// A date and time as ISO 8601 writes it, as LibreOffice's import reads one: "2024-03-15" or
// "2024-03-15T12:30:00" (seconds with a fraction after "." or "," as ISO 8601 has it, where
// LibreOffice drops a fraction after ","; "T24:00:00" the next day's start), blanks around it. A
// year of four or more digits (leading zeros allowed), a month and day of two, that the calendar
// has, and the 1900-02-29 that the spreadsheet program's 1900 date system counts; the serial in the
// book's date system and the format that shows the date as it was written. Only the years a
// spreadsheet's dates hold, 1900 to 9999: LibreOffice takes earlier ones too (in the Julian
// calendar before 1582), which the host could only show as "########".
bool IsoDate(std::string_view t, bool date1904, double& serial, const char*& format) {
    size_t year = Digits(t, 0);
    if (year < 4 || t.size() < year + 6 || t[year] != '-' || Digits(t, year + 1) != 2 ||
        t[year + 3] != '-' || Digits(t, year + 4) != 2)
        return false;
    auto number = [&](size_t at, size_t n) {
        int v = 0;
        for (size_t k = at; k < at + n; ++k) v = v * 10 + (t[k] - '0');
        return v;
    };
    size_t first = 0;  // the year's first digit that is not a leading zero
    while (first < year && t[first] == '0') ++first;
    if (year - first > 4) return false;
    const int y = number(first, year - first), m = number(year + 1, 2), d = number(year + 4, 2);
    if (y < 1900 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    const bool counted = leap || (y == 1900 && !date1904);
    if (d > kDays[m - 1] || (m == 2 && d == 29 && !counted)) return false;
    const double days = BookSerial(y, m, d, date1904);
    if (days < 0) return false;  // before the 1904 system's first day
    size_t i = year + 6;
    if (i == t.size()) {
        serial = days;
        format = "yyyy-mm-dd";
        return true;
    }
    // The time: "T" and hh:mm:ss, all of it.
    if ((t[i] != 'T' && t[i] != 't') || t.size() < i + 9 || Digits(t, i + 1) != 2 ||
        t[i + 3] != ':' || Digits(t, i + 4) != 2 || t[i + 6] != ':' || Digits(t, i + 7) != 2)
        return false;
    const int h = number(i + 1, 2), mi = number(i + 4, 2), s = number(i + 7, 2);
    i += 9;
    double fraction = 0;
    bool fractional = false;
    if (i < t.size()) {
        size_t n = Digits(t, i + 1);
        if ((t[i] != '.' && t[i] != ',') || n == 0 || i + 1 + n != t.size()) return false;
        std::string digits = "0." + std::string(t.substr(i + 1, n));
        fraction = std::strtod(digits.c_str(), nullptr);
        fractional = true;
    }
    if (mi > 59 || s > 59 || h > 24 || (h == 24 && (mi != 0 || s != 0 || fraction != 0)))
        return false;
    serial = days + (h * 3600 + mi * 60 + s + fraction) / 86400.0;
    format = fractional ? "yyyy-mm-dd\\Thh:mm:ss.000" : "yyyy-mm-dd\\Thh:mm:ss";
    return true;
}

// A field as LibreOffice's CSV import reads it for en-US (without its "special numbers"): a
// number in the plain form (a sign, digits with a decimal point, an exponent; blanks around it),
// also with group separators ("1,234"), is that number, so "02138" is 2138; an ISO 8601 date is
// that date, with `format` the date format it shows in; anything else ("12,5", "&H10", "TRUE",
// "12%", "3/15/2024") is the text.
Variant CsvFieldValue(std::string_view field, bool date1904, const char*& format) {
    format = nullptr;
    std::string_view t = Trimmed(field);
    std::string plain = WithoutGroups(t);
    std::string_view number = plain.empty() ? t : std::string_view(plain);
    std::string_view digits = number;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    double d = 0;
    // ParseDecimal takes no "+" and no sign before a sign.
    if (!digits.empty() &&
        (std::isdigit(static_cast<unsigned char>(digits[0])) || digits[0] == '.') &&
        runtime::ParseDecimal(digits, d))
        return Variant(number[0] == '-' && d != 0 ? -d : d);
    if (IsoDate(t, date1904, d, format)) return Variant(d);
    return Variant(std::string(field));
}

// Puts each field of a CSV into its cell as it is read: a number, date or text as above, a
// formula after "=". A formula this host does not evaluate stays as it was written, without a
// value.
class CsvCells : public runtime::CsvParser::Sink {
  public:
    CsvCells(Application& app, Worksheet& ws)
        : app_(app), ws_(ws), sd_(ws.Data()), date1904_(ws.Book() && ws.Book()->Date1904()) {}
    void SetParser(const runtime::CsvParser& parser) { parser_ = &parser; }
    void Field(std::string_view f, bool) override {
        ++column_;
        if (f.empty()) return;
        if (row_ > app_.MaxRows() || column_ > app_.MaxColumns())
            FailOutsideGrid(app_, row_, column_,
                            " (line " + std::to_string(parser_->FieldLine()) + " of the file)");
        const auto r = static_cast<int32_t>(row_), c = static_cast<int32_t>(column_);
        Cell& cell = sd_.At(r, c);
        if (f.size() > 1 && f[0] == '=') {
            cell.formula = CompileFileFormula(app_, *ws_.Book(), std::string(f), r, c);
            cell.formulaId = NextFormulaId(app_);
            cell.dirty = !cell.formula->unevaluated;
            return;
        }
        const char* format = nullptr;
        cell.value = CsvFieldValue(f, date1904_, format);
        if (format) cell.format = FormatId(format);
    }
    void EndRecord() override {
        ++row_;
        column_ = 0;
    }

  private:
    uint32_t FormatId(const char* code) {
        for (const auto& [known, id] : formats_)
            if (known == code) return id;
        Format f;
        f.numberFormat = code;
        formats_.emplace_back(code, sd_.formats->Intern(f));
        return formats_.back().second;
    }
    Application& app_;
    Worksheet& ws_;
    SheetData& sd_;
    const bool date1904_;  // the book's date system, in which its dates count
    const runtime::CsvParser* parser_ = nullptr;
    int64_t row_ = 1, column_ = 0;
    std::vector<std::pair<const char*, uint32_t>> formats_;  // the date formats given so far
};

}  // namespace

void ReadCsvSheet(Application& app, Worksheet& ws, const std::string& name, std::string_view head,
                  bool ended, const std::function<bool(std::string&)>& more) {
    runtime::CsvDecoder decoder;
    CsvCells cells(app, ws);
    std::string text, block;
    try {
        decoder.Decode(head, text, ended);
        runtime::CsvParser parser({.formulas = true,
                                   .separator = runtime::DetectCsvSeparator(
                                       std::string_view(text).substr(0, budget::kCsvLookBytes),
                                       !ended || text.size() > budget::kCsvLookBytes),
                                   .maxFieldChars = budget::kCsvFieldChars},
                                  cells);
        cells.SetParser(parser);
        parser.Feed(text);
        while (!ended) {
            block.clear();
            ended = !more(block);
            text.clear();
            decoder.Decode(block, text, ended);
            parser.Feed(text);
        }
        parser.Finish();
    } catch (const runtime::CsvError& e) {
        if (e.Byte() == 0)
            Fail("'" + name + "' cannot be read: the field that begins on line " +
                 std::to_string(e.Line()) + " has more than the " +
                 std::to_string(budget::kCsvFieldChars) + " characters a cell holds.");
        const bool utf16 = decoder.TextEncoding() == runtime::CsvDecoder::Encoding::kUtf16Le ||
                           decoder.TextEncoding() == runtime::CsvDecoder::Encoding::kUtf16Be;
        Fail("'" + name + "' cannot be read as a CSV text" +
             (utf16 ? " in UTF-16 (as its byte-order mark says)" : "") + ": byte " +
             std::to_string(e.Byte()) + " of the file (on line " + std::to_string(e.Line()) +
             ") is " + e.what() + ".");
    } catch (const std::bad_alloc&) {
        Fail("'" + name + "' could not be read as a workbook: it needs more memory than there is.");
    }
}

}  // namespace excel
