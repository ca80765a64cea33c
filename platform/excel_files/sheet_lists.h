#pragma once
// A sheet's lists for the in-place edit: its columns (widths and hidden states), its merged
// ranges and its links, each edited where the run changed them and copied as it was elsewhere.
// Part of the workbook file module.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/excel/book_model.h"
#include "platform/excel_files/part_elements.h"

namespace excel {

class RelsEdit;

// The column list with the widths and hidden states the run changed put in: a column's entry is
// split off the range it lies in, keeping that range's other attributes.
void EditColumns(PartElements& sheet, const SheetProperties& now, const SheetProperties& was);

// The merge list without the merges the run removed; "" when none is left (the list goes).
std::string KeptMerges(std::string_view list, const std::vector<Rect>& merges);

// The block without the cells of `gone`, as blocks in the order of its rows: the bands of whole
// rows between the rows that lose cells, and in each such row the runs of cells it keeps (none
// when all go); the block itself when it loses none.
std::vector<Rect> BlockWithout(const Rect& block, const std::set<CellKey>& gone);

// The sheet's links as the run left them. The reader takes a file's link for the first cell of
// its range (the last one given for a cell); the cells whose links the run removed or replaced
// leave the file's links: a link over a block of cells is split into the blocks of those it keeps,
// and one that keeps none goes, with its relationship unless a link kept names it too. The links
// the run added join the list (made when it has none, dropped when none is left); the links the
// run kept stay as they were.
void EditLinks(PartElements& sheet, const SheetProperties& now, const SheetProperties& was,
               RelsEdit& rels);

}  // namespace excel
