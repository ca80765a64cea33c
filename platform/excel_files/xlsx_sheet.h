#pragma once
// A worksheet part of an .xlsx package read into a sheet of the book. Part of the workbook file
// module.
#include <cstddef>
#include <string>

#include "platform/excel_files/book_builder.h"
#include "platform/excel_files/package_reader.h"
#include "platform/excel_files/xlsx_edit.h"
#include "platform/excel_files/xlsx_strings.h"
#include "platform/excel_files/xlsx_styles.h"

namespace excel::xlsx {

// Reads the worksheet part `part` into the book's sheet `sheet`: its cells with their values,
// formulas and formats, its columns, rows, merges, links, selection, protection and tables; what
// the model does not keep is counted. `layout`, when given, takes what the in-place edit needs.
void ReadSheet(BookBuilder& book, size_t sheet, const PackageParts& parts, const std::string& part,
               Styles& styles, const SharedStrings& strings, bool date1904,
               XlsxSheetLayout* layout);

}  // namespace excel::xlsx
