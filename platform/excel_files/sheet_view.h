#pragma once
// A sheet's view for the in-place edit: the selection the run left, and whether the sheet's tab
// is the selected one. Part of the workbook file module.
#include <string>
#include <string_view>

#include "platform/excel/book_model.h"
#include "platform/excel_files/part_elements.h"

namespace excel {

// The selection the run left, put into the selection of the active pane of the sheet's first
// view (the one the reader takes), or into one added there for that pane (the view and its list
// made when the sheet has none). False when the sheet's views hold no view to put it in.
bool EditSelection(PartElements& sheet, const Rect& selection, CellKey activeCell);

// The sheet's first view's tab marked selected, or not, in the sheet's views as edited so far.
void SelectTab(PartElements& sheet, bool selected);

// A sheet part's text with its first view's tab marked selected, or not.
std::string WithTabSelected(std::string_view sheetXml, bool selected);

}  // namespace excel
