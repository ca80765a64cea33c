#pragma once
// Pictures as the workbook writers place them: anchored at a cell, as PNG. Part of the workbook
// file module.
#include <string>
#include <string_view>

#include "platform/excel/book_model.h"

namespace excel {

// The cell under a picture's top-left corner (left, top in points) and the corner's offset from
// that cell's own, in points: where a picture is anchored.
struct PictureAnchor {
    int32_t row = 1, col = 1;
    double dx = 0, dy = 0;
};
PictureAnchor AnchorOf(const SheetReadView& sheet, double left, double top);

// A BMP picture as PNG; the bytes as they are when they are no BMP this can read.
std::string BmpAsPng(std::string_view bmp);

}  // namespace excel
