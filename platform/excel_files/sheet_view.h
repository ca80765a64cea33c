#pragma once
// A sheet's view for the in-place edit: the selection the run left, and whether the sheet's tab
// is the selected one. Part of the workbook file module.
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

}  // namespace excel
