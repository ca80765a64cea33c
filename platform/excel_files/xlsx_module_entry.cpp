// The workbook file module's export: what libqip_excel finds by name after loading it.
#include "platform/excel_files/xlsx_module_entry.h"

#include "platform/excel/xlsx_module.h"

extern "C" __attribute__((visibility("default"))) const excel::FileModule* QipExcelFileModule() {
    static const excel::FileModule kModule{excel::FileModule::kVersion, &excel::PackageFormat,
                                           &excel::ReadBookPackage, &excel::WriteXlsx};
    return &kModule;
}
