#pragma once
// The texts of an .xlsx package: a string item (shared or inline) and the shared strings part.
// Part of the workbook file module.
#include <string>
#include <vector>

#include "platform/excel/book_model.h"
#include "platform/excel_files/package_parts.h"

namespace excel::xlsx {

// A string item (<si> of the shared strings, <is> of a cell) at its start: its text, the runs
// joined, phonetic guides left out. `rich` is set when its runs carry formats of their own.
std::string StringItem(XmlPull& xml, bool& rich);

// The shared strings part: its texts as cells hold them, and whether each has formatted parts.
// A text of many cells is held once: each cell's value is a copy of its value here, which shares
// its text (CellValue).
struct SharedStrings {
    std::string part;
    std::vector<CellValue> values;
    std::vector<bool> rich;
};

SharedStrings ReadSharedStrings(const PackageParts& parts, const std::string& part);

}  // namespace excel::xlsx
