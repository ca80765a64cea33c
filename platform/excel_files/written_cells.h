#pragma once
// A cell as the .xlsx writer writes it: what it asks the writer library for, what the fix-up puts
// right afterwards (xlsx_package.h), and so what the read-back of the file finds in the cell.
// Part of the workbook file module.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/excel/book_model.h"

namespace excel {

// Sheets whose names the format refused, by their names in the model (lower case), with the
// names they are saved under.
using SheetRenames = std::map<std::string, std::string>;

// A formula or reference text of the host's grammar with each sheet of `renames` named by its new
// name; texts in quotes stay as they are.
std::string RenameSheets(const std::string& text, const SheetRenames& renames);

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

// How the writer writes the cell (r, c) of the sheet, whose value is `value`.
WrittenCell PlanCell(const SheetReadView& view, int32_t r, int32_t c, const Cell& cell,
                     const Variant& value, const SheetRenames& renames);

// The number the writer writes for a value (0 for one that is not finite).
double NumberOf(const Variant& v);

}  // namespace excel
