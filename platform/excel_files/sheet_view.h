#pragma once
// A sheet's view for the in-place edit: the selection the run left, and whether the sheet's tab
// is selected (the active sheet's alone). Part of the workbook file module.
#include <optional>
#include <string>
#include <string_view>

#include "platform/excel/book_model.h"
#include "platform/excel_files/part_elements.h"

namespace excel {

// The sheet's first view with the selection the run left (when given) put into the selection of
// its active pane (the one the reader takes), or into one added there for that pane, and its tab
// marked selected or not (when `tab` says); a sheet without views gets one. False when the
// sheet's views hold no view to put the selection in.
bool EditView(PartElements& sheet, const Rect* selection, CellKey activeCell,
              std::optional<bool> tab);

// A sheet's part the run left alone otherwise (a worksheet, or a sheet of another kind such as a
// chart sheet) with its first view's tab marked selected or not; nullopt when that changes
// nothing, or when the part has no root to edit (the tab then stays as it was).
std::optional<std::string> WithTabMarked(std::string_view xml, bool selected);

}  // namespace excel
