#pragma once
// Saving the sheet of an `xlhost run`: as CSV, or the whole workbook with its formats and
// pictures in the spreadsheet file format when the file name ends in ".xlsx".
#include <string>

#include "platform/excel/excel.h"

namespace host {

// Writes the workbook to path; "" when done, else what went wrong. A file already at path stays
// as it was when the write fails.
std::string SaveOutput(excel::Workbook& book, const std::string& path, bool formulas);

// Whether a file name is one --out writes: it ends in ".csv" or ".xlsx" (any case).
bool IsOutputName(const std::string& path);

// Why the workbook at path cannot be opened as a file: what it is when it is no file ("it is a
// pipe, not a file") or why it cannot be read; "" when it can be read or does not exist (opening
// it says so).
std::string WorkbookFileProblem(const std::string& path);

// Reads the whole standard input; false when it could not be read.
bool ReadStandardInput(std::string& bytes);

// Opens the workbook that standard input holds (CSV, .xlsx or .ods) as the active workbook.
void OpenStandardInput(excel::Application& app);

// What the user must learn when changes to the registry could not be written in this run (their
// settings are lost): one line, or "" when every write went through.
std::string LostRegistryWrites();

}  // namespace host
