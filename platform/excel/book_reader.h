#pragma once
// Opening a workbook from its bytes: a CSV text read as a spreadsheet program's import reads it, or
// a workbook package (.xlsx, .ods) read by the workbook file module into the object model with its
// sheets, values, formulas, formats, sizes, merges, links, names and active sheet.
#include <string>
#include <string_view>
#include <vector>

#include "platform/excel/excel.h"

namespace excel {

enum class BookFormat { kCsv, kXlsx, kOds };

// What the bytes hold, told by their contents whatever the file is called: a zip archive by all
// of it, anything else by its start. A zip archive that is no workbook, an encrypted or binary
// workbook, and text or binary data in a file whose name promises a workbook (.xlsx, .xlsm, .xls,
// .ods) raise 1004 naming `name` and what it is not; other bytes are a CSV text, which its reader
// refuses where it holds what no text holds.
BookFormat DetectBookFormat(std::string_view bytes, const std::string& name);

// Opens the bytes as a workbook named `name` (its sheet named after it when it is CSV), adds it
// to the application's workbooks, activates and calculates it. `fullName` is the file's path, ""
// for standard input. Within the reading budget (platform/workbook_formats/reading_budget.h):
// what is past it raises 1004.
Ref<Workbook> OpenBookBytes(Application& app, std::string_view bytes, const std::string& name,
                            const std::string& fullName);

// The same for the workbook that the open file `fd` holds (a file, or standard input), read as
// a stream: a CSV text straight into the cells, a package whole (a file by its size). Standard
// input is bound as a file is.
Ref<Workbook> OpenBookStream(Application& app, int fd, const std::string& name,
                             const std::string& fullName);

// The formulas of the workbook that the host keeps as the file wrote them without evaluating
// them (an operator, a function no add-in has): how many, and the first `few` of their cells
// ("'My ZIPs'!H2") in the order of the sheets; with `heldValues`, only those that hold a value.
size_t UnevaluatedFormulas(Workbook& book, size_t few, std::vector<std::string>& first,
                           bool heldValues = false);

// What the workbook's file held that the host does not keep, so that saving it leaves it out
// ("1 chart, 2 comments, 1 defined name"); "" when there is nothing.
std::string UnkeptText(const Workbook& book);
// Such counts as that line says them, the counts of none left out.
std::string UnkeptText(const std::vector<Workbook::Unkept>& counts);

}  // namespace excel
