#pragma once
// The texts of an .xlsx package: a string item (shared or inline) and the shared strings part.
// Part of the workbook file module.
#include <string>
#include <string_view>
#include <vector>

#include "platform/excel/book_model.h"
#include "platform/excel_files/package_reader.h"

namespace excel::xlsx {

// A string item (<si> of the shared strings, <is> of a cell) at its start: its text, the runs
// joined, phonetic guides left out. `rich` is set when its runs carry formats of their own.
std::string StringItem(XmlPull& xml, bool& rich);

// The shared strings part: its texts as cells hold them, whether each has formatted parts, and
// whether each is longer than a cell holds (LongerThanACell). A text of many cells is held once:
// each cell's value is a copy of its value here, which shares its text (CellValue).
struct SharedStrings {
    std::string part;
    std::vector<CellValue> values;
    std::vector<bool> rich, tooLong;
};

// Whether a text is longer than the budget's characters a cell holds (budget::kCellTextUnits),
// counted as the format counts them (a character past U+FFFF as two): a cell of such a text is
// refused, as an .ods's is.
bool LongerThanACell(std::string_view text);
// What the refusal says of the cell, after its name.
std::string TooLongForACell();

SharedStrings ReadSharedStrings(const PackageParts& parts, const std::string& part);

}  // namespace excel::xlsx
