#pragma once
// A sheet's drawing for the in-place edit: the pictures the run inserted, anchored at the cell
// under each one's top-left corner with its offset there and its own size, with their images.
// Part of the workbook file module.
#include <string>

#include "platform/excel/book_model.h"

namespace excel {

class EditArchive;
class ContentTypesEdit;
class RelsEdit;

// Adds the sheet's new pictures to its drawing (made when it has none) with their images and
// relationships. The new drawing's relationship id in `sheetRels` when one was made, which the
// sheet's part must then name; else "".
std::string AddPictures(EditArchive& output, ContentTypesEdit& types, const std::string& sheetPart,
                        RelsEdit& sheetRels, const SheetReadView& sheet);

}  // namespace excel
