#pragma once
// The workbook file module's work, which its export hands out (platform/excel/xlsx_module.h).
#include <memory>
#include <string>
#include <string_view>

#include "platform/excel/book_reader.h"
#include "platform/excel/excel.h"

namespace excel {

// SaveXlsx's work (xlsx_writer.cpp), reading a package into a workbook, and what kind of package
// a zip archive is (kCsv for none, `why` set when it does not open; book_reader_package.cpp).
std::string WriteXlsx(Workbook& book, const std::string& fileName);
void ReadBookPackage(Application& app, Workbook& book, std::shared_ptr<const std::string> bytes,
                     BookFormat format, const std::string& name);
BookFormat PackageFormat(std::string_view bytes, std::string& why);

}  // namespace excel
