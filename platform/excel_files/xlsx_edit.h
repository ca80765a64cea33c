#pragma once
// The in-place edit of a user's .xlsx: saving a workbook read from an .xlsx writes that package
// again with only what the run changed edited. Every other part is copied as it was (its
// compressed bytes), a changed sheet is rewritten as a stream (its untouched rows, cells and
// elements copied as they were), styles the run applied are appended as new records, and the
// parts it adds (pictures, drawings, links) join the content types and relationships. Part of
// the workbook file module.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/excel/book_model.h"

namespace excel {

// Where a package's workbook lies and how its styles were read, recorded by the .xlsx reader.
struct XlsxLayout {
    std::string bookPart, stylesPart, stringsPart;
    std::vector<std::string> sheetParts;  // the parts of the workbook's sheets, in its order
    std::vector<size_t> sheetPositions;   // their places among the workbook's sheets of all kinds
    // The model format each cell style number was read as; kNoFormat for one no cell used.
    static constexpr uint32_t kNoFormat = UINT32_MAX;
    std::vector<uint32_t> xfFormats;
};

// Keeps the package the workbook was read from (its bytes and layout) and what the workbook held
// when read, and marks its sheets so that what the run writes from now on is told apart.
void KeepXlsxSource(Workbook& book, std::string_view bytes, XlsxLayout layout);

// Saves a workbook read from an .xlsx as its package edited in place, at fileName (through a
// temporary file beside it). nullopt when the workbook came from no .xlsx or the run changed
// what this edit does not write (sheets added, renamed or removed, names, sizes); else what
// SaveXlsx returns. Raises 1004 when it cannot write.
std::optional<std::string> EditXlsx(Workbook& book, const std::string& fileName);

}  // namespace excel
