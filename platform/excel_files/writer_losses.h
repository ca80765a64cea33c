#pragma once
// What writing a workbook read from an .xlsx anew, through the writer, loses of its file, when the
// in-place edit does not write it: the line that names it, so that no such save is silent. Part
// of the workbook file module.
#include <string>
#include <string_view>
#include <vector>

#include "platform/excel/excel.h"

namespace excel {

// What is lost, as the "not kept" line says it: the parts of the sheets (`sheetParts` of the
// package in `bytes`) that the writer does not write ("1 page setup"), with what the host did not
// keep of the file (book.unkept) when `withUnkept`, then the rest and `why` the file was written
// anew.
std::string WriterLosses(const Workbook& book, std::string_view bytes,
                         const std::vector<std::string>& sheetParts, bool withUnkept,
                         const std::string& why);

}  // namespace excel
