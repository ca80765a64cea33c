#pragma once
// A cell as the .xlsx writer writes it: what it asks the writer library for and what the fix-up
// puts right afterwards (writer_fixup.h). Part of the workbook file module.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/excel/book_model.h"

namespace excel {

// The names the sheets are saved under, for the formulas, names and links that name them when the
// format refused some sheets' names. A name a formula gives means the first sheet of that name in
// any case, as LibreOffice and the spreadsheet program take it: a second sheet whose name differs
// from the first's in case alone is named by nothing but its own print area and titles.
class SheetRenames {
  public:
    void Add(const std::string& name, const std::string& saved);
    bool Empty() const { return !renamed_; }
    // The name the sheet that `name` means is saved under; `name` when it means none. `own`: the
    // place of the sheet whose own print area or titles the name is in, which name that sheet.
    const std::string& Saved(const std::string& name, int own = -1) const;

  private:
    std::vector<std::string> lower_, saved_;    // each sheet's name in lower case, and saved
    std::map<std::string, std::string> first_;  // by the name in lower case
    bool renamed_ = false;
};

// A formula or reference text of the host's grammar with each sheet it names by the name it is
// saved under; texts in quotes stay as they are. `own`: as for SheetRenames::Saved.
std::string RenameSheets(const std::string& text, const SheetRenames& renames, int own = -1);

// The error value's text as a cell of the format holds it ("#VALUE!" for one it has no text for).
std::string ErrorValueText(const Variant& v);

// A cell as the package holds it once written and put right.
struct WrittenCell {
    enum Kind {
        kNone,    // not written: an empty cell of the default format
        kBlank,   // written without a value: an empty cell of a format, a formula without one
        kNumber,  // a number, a date's serial number
        kText,    // a text, written with the format's escapes
        kBool,    // "1" or "0"
        kError,   // an error value's text
    };
    Kind kind = kNone;
    double number = 0;
    std::string text;
    std::optional<std::string> formula;  // as the file holds it: with its escapes, without "="
    std::optional<Rect> array;           // the block of the array formula whose top-left it is
    // The writer library cannot write the value (a truth value, an error or none for a formula,
    // a text for an array formula, an error for a constant): the fix-up writes it.
    bool fixedUp = false;
};

// How the writer writes the cell (r, c) of the sheet, whose value is `value`, in a workbook that
// counts its dates from 1904 when `date1904`.
WrittenCell PlanCell(const SheetReadView& view, int32_t r, int32_t c, const Cell& cell,
                     const Variant& value, const SheetRenames& renames, bool date1904);

// The number the writer writes for a value (0 for one that is not finite): a date of the run time
// as its serial in the workbook's date system.
double NumberOf(const Variant& v, bool date1904);

// Whether the library's text of a number (sixteen significant digits) reads back as another number
// or none (the largest rounds past the largest there is); `text` then takes the shortest text that
// gives the number back, which the fix-up writes in its place.
bool LibraryLosesNumber(double n, std::string& text);

}  // namespace excel
