// Opening workbooks from their bytes or as a stream: CSV through the run time's reader here,
// straight into the cells, .xlsx and .ods packages through the workbook file module
// (book_reader_package.cpp).
#include "platform/excel/book_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

#include "platform/excel/internal.h"
#include "platform/excel/reading_budget.h"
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

bool IsZip(std::string_view bytes) {
    return StartsWith(bytes, "PK\x03\x04") || StartsWith(bytes, std::string_view("PK\x05\x06", 4));
}

// The file being read, which a refusal of a cell outside the grid names.
thread_local const std::string* g_reading = nullptr;

class Reading {
  public:
    explicit Reading(const std::string& name) : outer_(g_reading) { g_reading = &name; }
    ~Reading() { g_reading = outer_; }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

  private:
    const std::string* outer_;
};

// "File not loaded completely." with the file, the cell and the grid it is outside; `where`
// (" (line 12 of the file)") follows the cell.
[[noreturn]] void FailOutsideGrid(Application& app, int64_t r, int64_t c,
                                  const std::string& where) {
    std::string text = "File not loaded completely. ";
    text += g_reading ? "'" + *g_reading + "'" : std::string("The file");
    if (r > app.MaxRows())
        text += " has a cell in row " + std::to_string(r) + where +
                ", past the last row of a sheet, " + std::to_string(app.MaxRows()) + ".";
    else if (c > app.MaxColumns())
        text += " has a cell in column " + std::to_string(c) + where +
                ", past the last column of a sheet, " + std::to_string(app.MaxColumns()) + " (" +
                ColumnLetters(app.MaxColumns()) + ").";
    else
        text += " has a cell outside the sheet, at row " + std::to_string(r) + " and column " +
                std::to_string(c) + where + ".";
    Fail(text);
}

// ---- CSV ----------------------------------------------------------------------------------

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
// has; the serial and the format that shows the date as it was written. Only the years a
// spreadsheet's dates hold, 1900 to 9999: LibreOffice takes earlier ones too (in the Julian
// calendar before 1582), which the host could only show as "########".
bool IsoDate(std::string_view t, double& serial, const char*& format) {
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
    if (d > kDays[m - 1] || (m == 2 && d == 29 && !leap)) return false;
    double days = runtime::DateSerial(y, m, d).serial;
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
Variant CsvFieldValue(std::string_view field, const char*& format) {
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
    if (IsoDate(t, d, format)) return Variant(d);
    return Variant(std::string(field));
}

// Puts each field of a CSV into its cell as it is read: a number, date or text as above, a
// formula after "=". A formula this host does not evaluate stays as it was written, without a
// value.
class CsvCells : public runtime::CsvParser::Sink {
  public:
    CsvCells(Application& app, Worksheet& ws) : app_(app), ws_(ws), sd_(ws.Data()) {}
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
            cell.formulaId = app_.Data().nextFormulaId++;
            cell.dirty = !cell.formula->unevaluated;
            return;
        }
        const char* format = nullptr;
        cell.value = CsvFieldValue(f, format);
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
    const runtime::CsvParser* parser_ = nullptr;
    int64_t row_ = 1, column_ = 0;
    std::vector<std::pair<const char*, uint32_t>> formats_;  // the date formats given so far
};

std::string Size(uint64_t bytes) {
    return bytes % (1 << 30) == 0 ? std::to_string(bytes >> 30) + " GB"
                                  : std::to_string(bytes >> 20) + " MB";
}

// Reads a CSV text into the sheet as a stream: `head` is its start (the whole text when `ended`),
// `more` appends the next block to its argument, false when the text ended with it.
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

[[noreturn]] void FailCsvTooLarge(const std::string& name) {
    Fail("'" + name + "' cannot be read: it holds more than the " + Size(budget::kCsvBytes) +
         " a CSV text may take.");
}

[[noreturn]] void FailPackageTooLarge(const std::string& name) {
    Fail("'" + name + "' cannot be read: it takes more than the " + Size(budget::kPackageBytes) +
         " a workbook package may take.");
}

std::string CannotOpen(const std::string& name) {
    return "'" + name + "' cannot be opened: ";
}

// The workbook format that a file's name promises (".xlsx"), null for none.
const char* PromisedFormat(const std::string& name) {
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return nullptr;
    const std::string extension = runtime::LCase(name.substr(dot));
    for (const char* known : {".xlsx", ".xlsm", ".xls", ".ods"})
        if (extension == known) return known;
    return nullptr;
}

// Makes the workbook named `name`, fills it by `read`, adds it to the application's workbooks,
// activates and calculates it.
Ref<Workbook> MakeBook(Application& app, const std::string& name, const std::string& fullName,
                       const std::function<void(Workbook&)>& read) {
    auto wb = Ref<Workbook>(new Workbook(&app, name));
    wb->SetFullName(fullName);
    try {
        read(*wb);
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

// The sheet of a CSV workbook, named after its file.
Worksheet& CsvSheet(Workbook& book, const std::string& name) {
    std::string sheetName = name;
    if (size_t dot = sheetName.find_last_of('.'); dot != std::string::npos && dot > 0)
        sheetName = sheetName.substr(0, dot);
    return *book.AddSheet(sheetName.substr(0, 31));
}

// Up to `n` more bytes of the file appended to `to`; false when it ended before.
bool ReadUpTo(int fd, const std::string& name, std::string& to, size_t n) {
    const size_t want = to.size() + n;
    while (to.size() < want) {
        const size_t at = to.size();
        to.resize(want);
        ssize_t got = read(fd, to.data() + at, want - at);
        to.resize(at + static_cast<size_t>(std::max<ssize_t>(got, 0)));
        if (got == 0) return false;
        if (got < 0 && errno != EINTR)
            Fail("'" + name + "' could not be read: " + std::strerror(errno) + ".");
    }
    return true;
}

}  // namespace

void CheckInGrid(Application& app, int32_t r, int32_t c) {
    if (r < 1 || c < 1 || r > app.MaxRows() || c > app.MaxColumns()) FailOutsideGrid(app, r, c, "");
}

BookFormat DetectBookFormat(std::string_view bytes, const std::string& name) {
    if (IsZip(bytes)) {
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
    if (const char* promised = PromisedFormat(name)) {
        // Binary data holds NUL bytes, a text none (but in UTF-16, which its mark tells).
        const std::string_view head = bytes.substr(0, budget::kCsvLookBytes);
        if (!StartsWith(head, "\xFF\xFE") && !StartsWith(head, "\xFE\xFF") &&
            head.find('\0') != std::string_view::npos)
            Fail("'" + name + "' is neither a CSV text nor a workbook (.xlsx or .ods).");
        Fail("'" + name + "' holds a text, not the workbook its name promises (" + promised +
             "); a CSV text is read from a file named .csv.");
    }
    return BookFormat::kCsv;
}

Ref<Workbook> OpenBookBytes(Application& app, std::string_view bytes, const std::string& name,
                            const std::string& fullName) {
    Reading reading(name);
    const BookFormat format = DetectBookFormat(bytes, name);
    if (format == BookFormat::kCsv && bytes.size() > budget::kCsvBytes) FailCsvTooLarge(name);
    if (format != BookFormat::kCsv && bytes.size() > budget::kPackageBytes)
        FailPackageTooLarge(name);
    return MakeBook(app, name, fullName, [&](Workbook& book) {
        if (format == BookFormat::kCsv)
            ReadCsvSheet(app, CsvSheet(book, name), name, bytes, true, nullptr);
        else
            Files(CannotOpen(name)).readPackage(app, book, bytes, format, name);
    });
}

Ref<Workbook> OpenBookStream(Application& app, int fd, const std::string& name,
                             const std::string& fullName) {
    Reading reading(name);
    struct stat st {};
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    std::string head;
    bool ended = !ReadUpTo(fd, name, head, budget::kCsvLookBytes);
    if (IsZip(head)) {
        // A package is read whole, a file by its size.
        if (regular && uint64_t(st.st_size) > budget::kPackageBytes) FailPackageTooLarge(name);
        if (regular) head.reserve(static_cast<size_t>(st.st_size));
        while (!ended) {
            if (head.size() > budget::kPackageBytes) FailPackageTooLarge(name);
            ended = !ReadUpTo(fd, name, head, 1 << 20);
        }
        return OpenBookBytes(app, head, name, fullName);
    }
    DetectBookFormat(head, name);
    if (regular && uint64_t(st.st_size) > budget::kCsvBytes) FailCsvTooLarge(name);
    uint64_t total = head.size();
    return MakeBook(app, name, fullName, [&](Workbook& book) {
        ReadCsvSheet(app, CsvSheet(book, name), name, head, ended, [&](std::string& block) {
            const bool more = ReadUpTo(fd, name, block, 1 << 20);
            total += block.size();
            if (total > budget::kCsvBytes) FailCsvTooLarge(name);
            return more;
        });
    });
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

}  // namespace excel
