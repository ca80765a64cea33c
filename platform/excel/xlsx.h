#pragma once
// Saving a workbook in the spreadsheet file format (.xlsx) that spreadsheet programs open:
// values, formulas with their last values, number formats, fonts, fills, borders, alignment,
// merged cells, row heights and column widths, hyperlinks, defined names, protection and the
// inserted pictures.
#include <string>

#include "platform/excel/excel.h"

namespace excel {

// Writes every sheet of the workbook to fileName. A file that cannot be written raises 1004
// naming the file and the reason; a file of that name that was there stays as it was. Returns
// what the file leaves out that the format cannot hold ("1 hyperlink the format cannot hold"),
// "" when nothing.
std::string SaveXlsx(Workbook& book, const std::string& fileName);

}  // namespace excel
