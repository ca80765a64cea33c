#pragma once
// A sheet's part rewritten for the in-place edit: its cells, columns, used range, selection,
// protection, merges, links and drawing as the run left them, every other element as it was.
// Part of the workbook file module.
#include <string>
#include <string_view>
#include <vector>

#include "platform/excel/book_model.h"

namespace excel {

struct XlsxLayout;
class StyleEdit;
class RelsEdit;

class SheetEdit {
  public:
    // `was`: the sheet's properties when it was read.
    SheetEdit(const SheetReadView& sheet, const SheetProperties& was, const XlsxLayout& layout,
              StyleEdit& styles)
        : sheet_(sheet), was_(was), layout_(layout), styles_(styles) {}
    // The part rewritten, in pieces; `rels` gets the relationships of what was added, and
    // `drawingRelId` names the sheet's new drawing ("" for none). Throws NotEditable when the run
    // changed a property of the sheet that this does not write.
    std::vector<std::string> Run(std::string_view xml, RelsEdit& rels,
                                 const std::string& drawingRelId);
    // Whether a formula was written, changed or removed.
    bool FormulasChanged() const { return formulasChanged_; }

  private:
    const SheetReadView& sheet_;
    const SheetProperties& was_;
    const XlsxLayout& layout_;
    StyleEdit& styles_;
    bool formulasChanged_ = false;
};

}  // namespace excel
