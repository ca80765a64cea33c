#pragma once
// Saving the sheet of an `xlhost run`: as CSV, or the whole workbook with its formats and
// pictures in the spreadsheet file format when the file name ends in ".xlsx" (".xlsm" for a
// macro book).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/excel/excel.h"

namespace host {

// The most text a CSV output may take. One cell far out (XFD1048576) makes a CSV of 17 GB of
// commas: a sheet whose text would pass this is refused before anything is written.
inline constexpr uint64_t kMaxCsvBytes = uint64_t(1) << 30;

// Writes the sheet as CSV to `write`, a block at a time as it is made (`write` returns false to
// stop: its own failure). "" when written or stopped by `write`; else why the sheet is refused:
// its text would pass kMaxCsvBytes (told by the block of cells it covers).
std::string WriteCsv(excel::Worksheet& sheet, bool formulas,
                     const std::function<bool(std::string_view)>& write);

// Writes the workbook to path; "" when done, else what went wrong. A file already at path stays
// as it was when the write fails. `leftOut` says what an .xlsx could not hold ("" for nothing).
std::string SaveOutput(excel::Workbook& book, const std::string& path, bool formulas,
                       std::string& leftOut);

// Whether a file name is one --out writes: it ends in ".csv", ".xlsx" or ".xlsm" (any case).
bool IsOutputName(const std::string& path);
// Whether --out writes the whole workbook there: the name ends in ".xlsx" or, for a macro book,
// ".xlsm" (any case).
bool IsXlsxName(const std::string& path);
// Whether the name is a macro book's: it ends in ".xlsm" (any case).
bool IsMacroBookName(const std::string& path);

// Why the workbook at path cannot be opened as a file: what it is when it is no file ("it is a
// pipe, not a file") or why it cannot be read; "" when it can be read or does not exist (opening
// it says so).
std::string WorkbookFileProblem(const std::string& path);

// Opens the workbook that standard input holds (CSV, .xlsx or .ods) as the active workbook.
void OpenStandardInput(excel::Application& app);

// What the user must learn when changes to the registry could not be written in this run (their
// settings are lost): one line, or "" when every write went through.
std::string LostRegistryWrites();

}  // namespace host
