#pragma once
// A sheet's cell data rewritten for the in-place edit: the file's rows and cells copied as they
// lie, but for those the run wrote, removed, resized or computed, which are written from the
// model; a shared formula whose first cell the run rewrote is written out whole in each of its
// cells. Part of the workbook file module.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/excel/book_model.h"
#include "platform/excel_files/not_editable.h"
#include "platform/excel_files/xml_splice.h"

namespace excel {

struct XlsxLayout;
class StyleEdit;

class SheetCells {
  public:
    // `was`: the sheet's properties when it was read; `prefix`: of the part's elements ("x:").
    SheetCells(const SheetReadView& sheet, const SheetProperties& was, const XlsxLayout& layout,
               StyleEdit& styles, std::string prefix);
    // The sheetData element with the run's cells in place.
    std::string Rewrite(std::string_view data);
    // Whether a formula was written, changed or removed.
    bool FormulasChanged() const { return formulasChanged_; }
    // The block the sheet's cells take now; none when there is no cell.
    std::optional<Rect> Extent() const;

  private:
    struct FileCell;
    void ResizedRows();
    std::string RowTag(std::string tag) const;
    void NoteExtent(int32_t r, int32_t c);
    bool Written(const Cell& cell) const;
    void NewRowsBefore(int32_t row, std::string& out);
    FileCell ReadCell(std::string_view data, const splice::Tag& t, size_t end, int32_t row,
                      int32_t& column) const;
    bool Read(const FileCell& f) const;
    bool Computed(int32_t r, int32_t c, const Cell& cell) const;
    void Row(std::string_view data, const splice::Tag& rowTag, size_t rowEnd, int32_t row,
             std::string& out);
    // A file cell of a row being rewritten, with the model's cell there (null when none).
    void RowCell(std::string_view data, const FileCell& f, const Cell* cell, int32_t row,
                 std::string& cells, bool& touched);
    void ModelCell(int32_t r, int32_t c, const Cell& cell, uint32_t fileStyle,
                   std::string_view formula, std::string& out,
                   const splice::Tag* fileTag = nullptr);
    void CellFormula(int32_t r, int32_t c, const Cell& cell, std::string& out) const;
    void CellValue(const Variant& v, std::string_view type, std::string& out) const;

    const SheetReadView& sheet_;
    const SheetProperties& now_;
    const SheetProperties& was_;
    const XlsxLayout& layout_;
    StyleEdit& styles_;
    std::string p_;  // the prefix of the part's elements
    SheetReadView::Iterator it_;
    std::set<int64_t> broken_;   // shared formulas whose first cell the run rewrote
    std::set<int32_t> resized_;  // rows whose height or hidden state the run changed, not yet
                                 // written
    std::string rowCells_;       // the cells of the row being written
    bool formulasChanged_ = false;
    int32_t minRow_ = 0, maxRow_ = 0, minCol_ = 0, maxCol_ = 0;
};

}  // namespace excel
