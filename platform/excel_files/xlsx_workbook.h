#pragma once
// The workbook part of an .xlsx package and the parts its relationships name: its sheets, defined
// names, active sheet and date system. Part of the workbook file module.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/excel_files/book_builder.h"
#include "platform/excel_files/package_reader.h"
#include "platform/excel_files/relationships.h"

namespace excel::xlsx {

// The package's layout: the workbook part its relationships name, and the parts that the
// workbook's own relationships name.
struct BookParts {
    std::string book = "xl/workbook.xml", styles, strings, theme, macro;
    std::map<std::string, Relationship> rels;  // the workbook's
};

// The package's layout; what the workbook's relationships name that the book does not keep (a
// macro project, links to other workbooks) is counted.
BookParts ReadBookParts(BookBuilder& book, const PackageParts& parts);

// A sheet the workbook part lists: its name, relationship, part (none: a sheet of another kind),
// state, kind and target.
struct SheetEntry {
    std::string name, id, part, state, type, target;
};

// A defined name the workbook part holds.
struct NameEntry {
    std::string name, text;
    int64_t localSheet;  // -1: the workbook's
    bool hidden;
};

// What the workbook part holds: its sheets in order, its defined names, its active sheet and its
// date system.
struct WorkbookPart {
    std::vector<SheetEntry> sheets;
    std::vector<NameEntry> names;
    int64_t activeTab = 0;
    bool date1904 = false;
    // Its formulas' cached values are no computed ones: the writers that store none (openpyxl
    // writes no value, XlsxWriter 0) ask for a full calculation on loading with Excel 2007's
    // calculation id and name no writer of their own. The flag alone (LibreOffice's, Excel's, this
    // host's where a formula it kept lacks a value) leaves the values as the file holds them.
    bool valuesNotComputed = false;
};

// Reads the workbook part; a sheet whose part is missing, lies outside the package, is a part the
// workbook has for another use or is another sheet's, and a sheet whose name another has in any
// case, is damage.
WorkbookPart ReadWorkbookPart(const PackageParts& parts, const BookParts& p);

}  // namespace excel::xlsx
