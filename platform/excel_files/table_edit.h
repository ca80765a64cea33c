#pragma once
// A sheet's tables for the in-place edit: a heading the run wrote into a table renames the
// table's column, as the spreadsheet does, the names kept unique within the table as the format
// requires ("Name", "Name2", ...); everything else of the table part (its filter, its style)
// stays as it was. Part of the workbook file module.
#include <map>
#include <string>

#include "platform/excel/book_model.h"

namespace excel {

class EditArchive;
struct XlsxSheetLayout;

// Renames the columns of the sheet's tables whose headings the run wrote, replacing their parts
// in `output`. The headings whose names were made unique, with the text they are written with
// (the column's name), by cell.
std::map<CellKey, std::string> RenameTableColumns(EditArchive& output,
                                                  const XlsxSheetLayout& layout,
                                                  const SheetReadView& sheet);

}  // namespace excel
