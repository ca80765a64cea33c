#pragma once
// The workbook file module: the code that reads and writes workbook packages, with the format
// libraries it needs (libxlsxwriter, libxml2, libzip, libpng), lives in a library of its
// own (libqip_excel_files.so beside libqip_excel.so) that is loaded on first need, so that a
// process that never opens or saves a workbook file never loads those libraries.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/excel/book_reader.h"
#include "platform/excel/excel.h"

namespace excel {

// What the module offers. The module answers for the layout of this struct by its version.
struct FileModule {
    static constexpr int32_t kVersion = 3;
    int32_t version;
    // kXlsx or kOds for a zip archive that is a workbook package, else kCsv, with `why` set when
    // the bytes cannot be read as a zip archive at all ("it is cut short ...").
    BookFormat (*packageFormat)(std::string_view bytes, std::string& why);
    // Reads an .xlsx or .ods package into the (empty) workbook, which keeps `bytes` for an edit
    // in place. Raises 1004 naming `name`.
    void (*readPackage)(Application& app, Workbook& book, std::shared_ptr<const std::string> bytes,
                        BookFormat format, const std::string& name);
    // SaveXlsx's work.
    std::string (*saveXlsx)(Workbook& book, const std::string& fileName);
};

// The module, loaded once per process. A module that is not there or does not load raises 1004:
// `failure` followed by why.
const FileModule& Files(const std::string& failure);

}  // namespace excel

// The module's one export.
extern "C" const excel::FileModule* QipExcelFileModule();
