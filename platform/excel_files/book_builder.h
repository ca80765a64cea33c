#pragma once
// What the package readers (.xlsx, .ods) share: a workbook built from what they read. Values,
// formats and sizes go straight into the sheets; formulas and defined names wait until every
// sheet and name is known, since whether the host evaluates a formula depends on them. Part of
// the workbook file module.
#include <map>
#include <string>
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
    // "File not loaded completely.".
    Cell& At(size_t sheet, int32_t r, int32_t c);
    // The number of a format in the workbook's table.
    uint32_t Intern(const Format& f) { return book_.Formats()->Intern(f); }

    // A formula of the file in the host's grammar ("=..."), with the value the file held for it
    // (Empty when none). An array formula gives its block, whose other cells hold their own values.
    void AddFormula(size_t sheet, int32_t r, int32_t c, std::string text, Variant cached,
                    const Rect* array = nullptr);
    // A defined name and what it refers to ("='My ZIPs'!$A$2:$A$3"); `local` when it belongs to
    // one sheet. One the model does not keep (of one sheet, a formula, a constant) is counted.
    void AddName(const std::string& name, const std::string& refersTo, bool local);
    void AddHyperlink(size_t sheet, int32_t r, int32_t c, std::string address,
                      std::string subAddress, std::string screenTip);
    // One more thing of a kind the model does not keep.
    void Unkept(const char* one, const char* many, int32_t count = 1);

    // Puts the defined names, then the formulas, into the workbook.
    void Finish();

  private:
    struct PendingFormula {
        size_t sheet;
        int32_t r, c;
        std::string text;
        Variant cached;
        bool array;
        Rect block;
    };
    struct PendingName {
        std::string name, refersTo;
        bool local;
    };
    Application& app_;
    Workbook& book_;
    std::vector<PendingFormula> formulas_;
    std::vector<PendingName> names_;
};

// The spreadsheet format's built-in number formats, which a file names by number alone ("General"
// for a number that is none of them).
std::string BuiltInNumberFormat(size_t id);

// The code of an error value's text ("#N/A"), 0 when it is none.
int32_t ErrorCodeOf(std::string_view text);

// A date and time of the file ("2024-03-15", "2024-03-15T12:30:00") as the host's serial number;
// false when it is none.
bool DateTimeSerial(std::string_view text, double& serial);

class PackageParts;
struct XlsxLayout;
// The readers of the two package formats; the .xlsx reader records the package's layout for
// the in-place edit when given one.
void ReadXlsxPackage(BookBuilder& book, const PackageParts& parts, XlsxLayout* layout = nullptr);
void ReadOdsPackage(BookBuilder& book, const PackageParts& parts);

}  // namespace excel
