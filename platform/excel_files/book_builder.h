#pragma once
// What the package readers (.xlsx, .ods) share: a workbook built from what they read. Values,
// formats and sizes go straight into the sheets; formulas and defined names wait until every
// sheet and name is known, since whether the host evaluates a formula depends on them. Part of
// the workbook file module.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/excel/book_model.h"
#include "platform/excel/xlsx_module.h"

namespace excel {

class BookBuilder {
  public:
    BookBuilder(Application& app, Workbook& book) : app_(app), book_(book) {}

    Application& App() { return app_; }
    Workbook& Book() { return book_; }
    Worksheet& AddSheet(const std::string& name);
    Worksheet& Sheet(size_t index) { return *book_.SheetList()[index]; }
    size_t SheetCount() const { return book_.SheetList().size(); }

    // The cell at (r, c) of a sheet, made when it is not there; a place outside the grid raises
    // "File not loaded completely.". A cell made past `LimitCells` throws DamagedPackage naming
    // the part being read (`Reading`).
    Cell& At(size_t sheet, int32_t r, int32_t c);
    void LimitCells(uint64_t most) { mostCells_ = most; }
    // Throws as At would when `more` new cells would pass that limit: a reader that knows how many
    // it is about to make says so first.
    void ExpectCells(uint64_t more) const;
    void Reading(std::string part) { part_ = std::move(part); }
    // Counts the bytes of a cell's text of a formula the file writes once for many cells (a shared
    // formula), which the host holds once and makes only where it is read: past what a package's
    // parts may unpack to, they throw DamagedPackage naming the part.
    void SharedFormula(uint64_t bytes);
    // The number of a format in the workbook's table.
    uint32_t Intern(const Format& f) { return book_.Formats()->Intern(f); }

    // A formula of the file in the host's grammar ("=..."), with the value the file held for it
    // (Empty when none; a shared text stays shared). An array formula gives its block, whose other
    // cells hold their own values. Returns the formula's number for AddCopy.
    size_t AddFormula(size_t sheet, int32_t r, int32_t c, std::string text, CellValue cached,
                      const Rect* array = nullptr);
    // A cell of the same sheet that takes the formula `formula` (of AddFormula) moved by its
    // offset from that formula's cell, as a shared formula's cells do; its text is made only
    // where it is read, and a formula kept unevaluated is held once for all such cells.
    void AddCopy(size_t formula, int32_t r, int32_t c, CellValue cached);
    // A defined name and what it refers to ("='My ZIPs'!$A$2:$A$3", "=0.0725"); `sheet` the place
    // of the sheet it belongs to, -1 for the workbook's. One the model does not use (of one sheet,
    // a formula, a constant) is saved again as the file gave it.
    void AddName(const std::string& name, const std::string& refersTo, int32_t sheet = -1,
                 bool hidden = false);
    // A defined name of the file that the host's grammar cannot say: counted, and named with the
    // first formula that uses it.
    void NameNotKept(const std::string& name) { namesNotKept_.push_back(name); }
    // A formula of the file that the host's grammar cannot say: the cell keeps its value, and the
    // run names it.
    void FormulaKeptAsValue(size_t sheet, int32_t r, int32_t c);
    // A cell whose number format has a part the format has no code for, which LibreOffice alone
    // shows (`what`: "a quarter"): the run names how many such parts and the first.
    void FormatPartNotKept(size_t sheet, int32_t r, int32_t c, const std::string& what);
    // A cell whose value cannot be read (`what`: "the date -000-32768-01-01T00:00:00"): kept
    // without it, a formula's as a formula without a value; the run names how many and the first.
    void ValueNotRead(size_t sheet, int32_t r, int32_t c, const std::string& what, bool formula);
    void AddHyperlink(size_t sheet, int32_t r, int32_t c, std::string address,
                      std::string subAddress, std::string screenTip);
    // A table of the file, by the name Go To takes, over the block of its data on a sheet.
    void AddTable(const std::string& name, size_t sheet, const Rect& data,
                  std::vector<std::string> columns, int32_t headings, int32_t totals);
    // One more thing of a kind the model does not keep.
    void Unkept(const char* one, const char* many, int32_t count = 1);
    // A sheet the file hides (xlSheetHidden or xlSheetVeryHidden), hidden once the active sheet
    // is known: a file's active sheet that is hidden gives way to the next one shown, and its last
    // sheet shown stays so.
    void HideSheet(size_t sheet, int32_t visible) { hidden_.emplace_back(sheet, visible); }
    // The file asks the program that opens it to compute every formula: the values it holds for
    // formulas that the host does not evaluate are none (a writer that computes nothing stores 0).
    void CachedValuesStale() { cachedValuesStale_ = true; }

    // Puts the defined names, then the formulas, into the workbook, and hides its hidden sheets.
    void Finish();

  private:
    static constexpr size_t kOwnText = SIZE_MAX;
    struct PendingFormula {
        size_t sheet = 0;
        int32_t r = 0, c = 0;
        std::string text;  // none for a copy
        CellValue cached;
        bool array = false;
        Rect block;
        size_t copyOf = kOwnText;  // the formula a copy moves
        Code held;                 // the code a formula kept unevaluated gives its copies
        bool copied = false;       // it has copies
    };
    void FinishFormula(PendingFormula& f, const std::string& text);
    struct PendingName {
        std::string name, refersTo;
        int32_t sheet;
        bool hidden;
    };
    Application& app_;
    Workbook& book_;
    uint64_t cells_ = 0, mostCells_ = UINT64_MAX;
    uint64_t shared_ = 0;
    std::string part_;
    std::vector<PendingFormula> formulas_;
    std::vector<PendingName> names_;
    std::vector<std::string> namesNotKept_;
    std::unordered_map<uint64_t, size_t> linkAt_;  // each linked cell's place in its sheet's list
    std::vector<std::pair<size_t, int32_t>> hidden_;
    bool cachedValuesStale_ = false;
    int32_t keptAsValue_ = 0;
    std::string firstKeptAsValue_;
    // Cells and formulas whose values cannot be read, and the first of each.
    int32_t notRead_[2] = {0, 0};
    std::string firstNotRead_[2];
    std::set<const std::string*> partsNotKept_;  // each number style's part once
    std::string firstPartNotKept_;
};

// The spreadsheet format's built-in number formats, which a file names by number alone ("General"
// for a number that is none of them).
std::string BuiltInNumberFormat(size_t id);

// The most characters a number format's code may have in the spreadsheet program.
inline constexpr size_t kMostFormatCodeChars = 255;
// Throws DamagedPackage naming the part and the format ("the number format 164") when `code` has
// more characters than that: no program that keeps to the format writes one, and what it would
// show is no format the host or the spreadsheet program can say.
void CheckFormatCode(std::string_view code, const std::string& part, const std::string& format);

// The code of an error value's text ("#N/A"), 0 when it is none.
int32_t ErrorCodeOf(std::string_view text);

// A date and time of the file ("2024-03-15", "2024-03-15T12:30:00", of any year) as a serial
// number of the book's date system (Workbook::Date1904); false when it is none.
bool DateTimeSerial(std::string_view text, bool date1904, double& serial);

class PackageParts;
struct XlsxLayout;
// The readers of the two package formats; the .xlsx reader records the package's layout for
// the in-place edit when given one.
void ReadXlsxPackage(BookBuilder& book, const PackageParts& parts, XlsxLayout* layout = nullptr);
void ReadOdsPackage(BookBuilder& book, const PackageParts& parts);

}  // namespace excel
