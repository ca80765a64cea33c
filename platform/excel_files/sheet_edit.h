#pragma once
// A sheet's part rewritten for the in-place edit: its cells, columns, used range, selection, tab,
// protection, merges, links and drawing as the run left them, every other element as it was.
// Part of the workbook file module.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/excel/book_model.h"
#include "platform/excel_files/edit_archive.h"

namespace excel {

struct XlsxLayout;
struct XlsxSheetLayout;
class StyleEdit;
class RelsEdit;

class SheetEdit {
  public:
    // `was`: the sheet's properties when it was read; `texts`: cells the run wrote that are
    // written with another text (a table's heading made unique). Each is kept by the caller
    // until the part is written.
    SheetEdit(const SheetReadView& sheet, const SheetProperties& was, const XlsxLayout& layout,
              const XlsxSheetLayout& sheetLayout, StyleEdit& styles,
              const std::map<CellKey, std::string>& texts)
        : sheet_(sheet),
          was_(was),
          layout_(layout),
          sheetLayout_(sheetLayout),
          styles_(styles),
          texts_(texts) {}
    // The part `xml` rewritten, its cells written as the archive takes them (the style records
    // they need are added now); `rels` gets the relationships of what was added, `drawingRelId`
    // names the sheet's new drawing ("" for none) and `tab` marks its tab selected or not (none:
    // as it was). Throws NotEditable when the part is not one this writes or the run changed a
    // property of the sheet that this does not write.
    EditArchive::Bytes Run(std::string xml, RelsEdit& rels, const std::string& drawingRelId,
                           std::optional<bool> tab);
    // Whether a formula was written, changed or removed.
    bool FormulasChanged() const { return formulasChanged_; }

  private:
    const SheetReadView& sheet_;
    const SheetProperties& was_;
    const XlsxLayout& layout_;
    const XlsxSheetLayout& sheetLayout_;
    StyleEdit& styles_;
    const std::map<CellKey, std::string>& texts_;
    bool formulasChanged_ = false;
};

}  // namespace excel
