#pragma once
// What the xlsx writer library cannot say, put right in the package after it is written: the
// cached values of some cells, the recalculation on open, the pictures' anchors; pictures as
// PNG; and a package's relationships made readable for the workbook reader.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/excel/book_reader.h"
#include "platform/excel/excel.h"

namespace excel {

// The workbook file module's work (xlsx_module.h): SaveXlsx's, reading a package into a workbook,
// and what kind of package a zip archive is (kCsv for none).
void WriteXlsx(Workbook& book, const std::string& fileName);
void ReadBookPackage(Application& app, Workbook& book, std::string_view bytes, BookFormat format,
                     const std::string& name);
BookFormat PackageFormat(std::string_view bytes);

// A cell's cached value as the package must hold it.
struct CachedValue {
    enum Kind { kText, kBool, kError, kEmpty } kind = kText;
    std::string text;          // the text, "1"/"0" for a bool, the error's text
    bool dropFormula = false;  // a constant: the writer's placeholder formula goes
};

// The cells to put right, by their sheet's number (1-based, in the package's order) and their
// A1 reference.
using CachedValues = std::map<int, std::map<std::string, CachedValue>>;

// Rewrites the package at path: the cells' cached values, no full recalculation on open (the
// cached values are the file's truth), and every picture anchored at its top-left cell with its
// own size. "" when done, else what went wrong.
std::string FixPackage(const std::string& path, const CachedValues& cells);

// A package whose relationships name their parts by absolute paths ("/xl/worksheets/sheet1.xml",
// as some writers do) with the paths relative to the relationship's part, which liborcus 0.17
// needs to find the parts (it reads such a workbook's sheets as empty). The bytes as they are when
// nothing needs changing or they are no zip archive.
// `inlineStrings` tells whether a sheet holds texts stored in its cells (t="inlineStr"), which
// liborcus 0.17 leaves out.
std::string RelativeTargets(std::string_view package, bool& inlineStrings);

// The merged cells of an .ods package (liborcus 0.17 does not report them): the sheet's place
// (0-based, in the package's order) and the block (1-based rows and columns).
struct SheetBlock {
    int sheet;
    int r1, c1, r2, c2;
};
std::vector<SheetBlock> OdsMergedCells(std::string_view package);

// A BMP picture as PNG; the bytes as they are when they are no BMP this can read.
std::string BmpAsPng(std::string_view bmp);

}  // namespace excel
