#pragma once
// The in-place edit of a user's .xlsx: saving a workbook read from an .xlsx writes that package
// again with only what the run changed edited. Every other part is copied as it was (its
// compressed bytes), a changed sheet is rewritten as a stream (its untouched rows, cells and
// elements copied as they were), styles the run applied are appended as new records, and the
// parts it adds (pictures, drawings, links) join the content types and relationships. Part of
// the workbook file module.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/excel/book_model.h"

namespace excel {

// A table of a sheet (xl/tables/table1.xml): its block and how many of its rows are headings.
struct XlsxTable {
    std::string part;
    Rect block;
    int32_t headerRows = 1;
};

// What a sheet's part says of its cells beyond the cells: the styles its rows and columns give
// the cells they do not hold, and its tables.
struct XlsxSheetLayout {
    std::map<int32_t, uint32_t> rowStyles;  // by row: the style a row gives its new cells
    struct ColumnStyle {
        int32_t first, last;
        uint32_t style;
    };
    std::vector<ColumnStyle> columnStyles;  // in the file's order
    std::vector<XlsxTable> tables;
    bool tabSelected = false;  // its first view selects its tab (grouped with others, maybe)
};

// Where a package's workbook lies and how its styles were read, recorded by the .xlsx reader.
struct XlsxLayout {
    std::string bookPart, stylesPart, stringsPart;
    std::string macroPart;  // the macro project (an .xlsm's xl/vbaProject.bin), "" when none
    bool date1904 = false;  // its serial numbers count days from 1904
    std::vector<std::string> sheetParts;  // the parts of the workbook's sheets, in its order
    std::vector<size_t> sheetPositions;   // their places among the workbook's sheets of all kinds
    size_t activeTab = 0;                 // the place of the sheet the file opens on
    std::vector<XlsxSheetLayout> sheets;  // as sheetParts
    // The parts of the workbook's sheets of other kinds (chart sheets), which the reader skips.
    std::vector<std::string> otherSheetParts;
    // The model format each cell style number was read as; kNoFormat for one no cell used.
    static constexpr uint32_t kNoFormat = UINT32_MAX;
    std::vector<uint32_t> xfFormats;
};

// Keeps the package the workbook was read from (its bytes, held as they were read, and layout) and
// what the workbook held when read, and marks its sheets so that what the run writes from now on
// is told apart.
void KeepXlsxSource(Workbook& book, std::shared_ptr<const std::string> bytes, XlsxLayout layout);

// Saves a workbook read from an .xlsx as its package edited in place, at fileName (through a
// temporary file beside it): an .xlsm keeps its macro project, which an .xlsx leaves out. What
// SaveXlsx returns: what the file does not keep ("1 macro project"), "" for nothing. nullopt
// when the workbook came from no .xlsx, or when this edit does not write what the run changed
// (sheets added, renamed or removed, names) or cannot edit the package: `writerLosses` then says
// what writing the workbook anew loses of the file and why ("" when it came from no .xlsx).
// Raises 1004 when it cannot write.
std::optional<std::string> EditXlsx(Workbook& book, const std::string& fileName,
                                    std::string& writerLosses);

// Whether a file's name is a macro book's (".xlsm", any case).
bool IsMacroBookName(const std::string& fileName);

// The macro project of the .xlsm the workbook was read from, for a writer that writes it anew;
// "" when it has none.
std::string MacroProjectOf(const Workbook& book);

}  // namespace excel
