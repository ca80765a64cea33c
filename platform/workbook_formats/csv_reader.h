#pragma once
// The CSV workbook reader: a CSV text read into a sheet as a spreadsheet program's import reads
// it, as a stream.
#include <functional>
#include <string>
#include <string_view>

#include "platform/excel/excel.h"

namespace excel {

// Reads a CSV text into the sheet as a stream: `head` is its start (the whole text when `ended`),
// `more` appends the next block to its argument, false when the text ended with it. A text past
// the reading budget (reading_budget.h) or that cannot be read raises 1004 naming `name`.
void ReadCsvSheet(Application& app, Worksheet& ws, const std::string& name, std::string_view head,
                  bool ended, const std::function<bool(std::string&)>& more);

}  // namespace excel
