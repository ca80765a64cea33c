#pragma once
// A sheet's cell data rewritten for the in-place edit: the file's rows and cells copied as they
// lie, in the file's order whatever it is, but for those the run wrote, removed, resized or
// computed, which are written from the model; a shared formula whose first cell the run rewrote is
// written out whole in each of its cells. A cell the run writes where the file had none takes
// the style its row, else its column, gives such cells, with the run's own format put in.
// Written a block at a time as the archive takes it, after a first run through that tells what
// it will write (the style records it needs, the block its cells take). Part of the workbook file
// module.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/excel/book_model.h"
#include "platform/excel_files/not_editable.h"
#include "platform/excel_files/xml_splice.h"

namespace excel {

struct XlsxLayout;
struct XlsxSheetLayout;
class StyleEdit;

class SheetCells {
  public:
    // `was`: the sheet's properties when it was read; `prefix`: of the part's elements ("x:");
    // `texts`: cells the run wrote that are written with another text (a table's heading made
    // unique). Each is kept by the caller while this lives.
    SheetCells(const SheetReadView& sheet, const SheetProperties& was, const XlsxLayout& layout,
               const XlsxSheetLayout& sheetLayout, StyleEdit& styles, std::string prefix,
               const std::map<CellKey, std::string>& texts);
    // Takes the sheetData element (kept by the caller while this lives) and runs through the
    // rewrite once without keeping it, adding the style records it needs. Throws NotEditable
    // when the element is not one this writes.
    void Plan(std::string_view data);
    // The rewrite, from its start: Start, then Next until it returns false.
    void Start();
    // Appends the next block of the element as rewritten to `out`; false once all is written.
    bool Next(std::string& out);
    // Whether a formula was written, changed or removed.
    bool FormulasChanged() const { return formulasChanged_; }
    // The block the sheet's cells take now; none when there is no cell.
    std::optional<Rect> Extent() const;

  private:
    // A cell or another child of a row of the file's sheet, as its bytes lie.
    struct FileCell {
        int32_t col = 0;            // 0: no cell
        size_t begin = 0, end = 0;  // the whole element
        splice::Tag tag;            // its start tag
        uint32_t style = 0;
        std::string_view type;
        bool hasValue = false, hasFormula = false, hasText = false, valueEmpty = true;
        size_t fBegin = 0, fEnd = 0;  // its formula element
        int64_t shared = -1;          // the shared formula it belongs to
        bool master = false;          // it gives that formula's text
        bool numbered = true;         // it has its reference
    };
    // A child of the element: a row (its number) or another element (row 0).
    struct Place {
        uint32_t begin, end;
        int32_t row;
    };
    std::string RowTag(std::string tag, int32_t row) const;
    bool InFile(int32_t row) const;
    void NoteExtent(int32_t r, int32_t c);
    bool Written(const Cell& cell) const;
    uint32_t NewCellStyle(int32_t r, int32_t c) const;
    bool NewRow(int32_t bound, std::string& out);
    FileCell ReadCell(const splice::Tag& t, size_t end, int32_t row, int32_t& column) const;
    bool Read(const FileCell& f) const;
    bool Computed(int32_t r, int32_t c, const Cell& cell) const;
    void Row(const Place& place, std::string& out);
    // A file cell of a row being rewritten, with the model's cell there (null when none).
    void RowCell(const FileCell& f, const Cell* cell, int32_t row, std::string& cells,
                 bool& touched);
    void ModelCell(int32_t r, int32_t c, const Cell& cell, std::optional<uint32_t> fileStyle,
                   std::string& out, std::string_view formula = {},
                   const splice::Tag* fileTag = nullptr);
    void CellFormula(int32_t r, int32_t c, const Cell& cell, std::string& out) const;
    void CellValue(const Variant& v, std::string_view type, std::string& out) const;

    const SheetReadView& sheet_;
    const SheetProperties& now_;
    const SheetProperties& was_;
    const XlsxLayout& layout_;
    const XlsxSheetLayout& sheetLayout_;
    StyleEdit& styles_;
    std::string p_;  // the prefix of the part's elements
    const std::map<CellKey, std::string>& texts_;
    std::string_view data_;
    splice::Tag open_;                 // the element's start tag
    size_t tail_ = 0;                  // where its end tag begins
    std::vector<Place> places_;        // its children in the file's order
    std::vector<int32_t> fileRows_;    // the rows the file holds, sorted
    std::vector<int32_t> resized_;     // rows whose height or hidden state the run changed, sorted
    std::vector<FileCell> rowFiles_;   // the cells of the row being written
    std::vector<int32_t> rowColumns_;  // their columns, sorted
    std::string rowCells_;             // and what it is written with
    // Where the rewrite stands.
    enum class Phase { kOpen, kRows, kTail, kDone } phase_ = Phase::kOpen;
    bool writing_ = false;         // false while planning: nothing is kept
    size_t next_ = 0;              // the next place
    size_t sized_ = 0;             // the next resized row
    SheetReadView::Iterator new_;  // the next model cell that may lie in a row the file lacks
    std::set<int64_t> broken_;     // shared formulas whose first cell the run rewrote
    bool formulasChanged_ = false;
    int32_t minRow_ = 0, maxRow_ = 0, minCol_ = 0, maxCol_ = 0;
};

}  // namespace excel
