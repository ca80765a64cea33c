#pragma once
// The texts of an .xlsx package: a string item (shared or inline) and the shared strings part.
// Part of the workbook file module.
#include <string>
#include <vector>

#include "platform/excel_files/package_reader.h"

namespace excel::xlsx {

// A string item (<si> of the shared strings, <is> of a cell) at its start: its text, the runs
// joined, phonetic guides left out. `rich` is set when its runs carry formats of their own.
std::string StringItem(XmlPull& xml, bool& rich);

// The shared strings part: its texts, and whether each has formatted parts.
struct SharedStrings {
    std::string part;
    std::vector<std::string> texts;
    std::vector<bool> rich;
};

SharedStrings ReadSharedStrings(const PackageParts& parts, const std::string& part);

}  // namespace excel::xlsx
