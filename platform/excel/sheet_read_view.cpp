// The read-only view of a sheet that the workbook writers see.
#include "platform/excel/book_model.h"

namespace excel {

SheetReadView::SheetReadView(Worksheet& sheet)
    : d_(sheet.Data()), name_(sheet.Name()), pictures_(sheet.Pictures()->List()) {}

Variant SheetReadView::Value(int32_t r, int32_t c, const Cell& cell) const {
    return cell.formula || cell.inArray ? d_.ValueAt(r, c) : Variant(cell.value);
}

std::optional<Rect> SheetReadView::ArrayBlock(int32_t r, int32_t c, const Cell& cell) const {
    if (!d_.IsArray(r, c, cell)) return std::nullopt;
    auto it = d_.arrays.find({r, c});
    if (it == d_.arrays.end()) return std::nullopt;
    return it->second;
}

}  // namespace excel
