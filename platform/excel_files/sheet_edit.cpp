// A sheet's part rewritten for the in-place edit. Part of the workbook file module.
#include "platform/excel_files/sheet_edit.h"

#include "platform/excel_files/part_elements.h"
#include "platform/excel_files/part_text.h"
#include "platform/excel_files/relationships.h"
#include "platform/excel_files/sheet_cells.h"
#include "platform/excel_files/sheet_lists.h"
#include "platform/excel_files/sheet_view.h"

namespace excel {

namespace {

// The sheet's part, and its cells written as the archive takes them.
struct CellsWriter final : PieceWriter {
    explicit CellsWriter(std::string text) : xml(std::move(text)) {}
    void Start() override { cells->Start(); }
    bool Next(std::string& out) override { return cells->Next(out); }

    std::string xml;
    std::optional<SheetCells> cells;
};

}  // namespace

EditArchive::Bytes SheetEdit::Run(std::string xml, RelsEdit& rels, const std::string& drawingRelId,
                                  std::optional<bool> tab) {
    const SheetProperties& now = sheet_.Properties();
    auto writer = std::make_shared<CellsWriter>(std::move(xml));
    PartElements sheet(kWorksheetOrder);
    if (!sheet.Read(writer->xml)) throw NotEditable{"a sheet part has no worksheet"};
    const std::string& p = sheet.Prefix();
    SheetCells& cells =
        writer->cells.emplace(sheet_, was_, layout_, sheetLayout_, styles_, p, texts_);
    // What the part holds once rewritten: each step that writes a property copies it here, so
    // that one the steps leave out refuses the edit rather than being lost.
    SheetProperties written = was_;
    auto* data = sheet.Find("sheetData");
    if (data) {
        cells.Plan(sheet.Text(*data));
        data->replacement = "";
        data->apart = true;
    } else {
        // A sheet without its cell data (which the schema asks for) gets it.
        const std::string empty = "<" + p + "sheetData/>";
        cells.Plan(empty);
        std::string text;
        for (cells.Start(); cells.Next(text);) {
        }
        sheet.Add("sheetData", std::move(text));
    }
    formulasChanged_ = cells.FormulasChanged();
    written.rowHeights = now.rowHeights;
    written.hiddenRows = now.hiddenRows;
    if (now.columnWidths != was_.columnWidths || now.hiddenColumns != was_.hiddenColumns)
        EditColumns(sheet, now, was_);
    written.columnWidths = now.columnWidths;
    written.hiddenColumns = now.hiddenColumns;
    if (auto* dim = sheet.Find("dimension")) {
        const auto extent = cells.Extent();
        const std::string ref =
            extent ? BlockRef(extent->r1, extent->c1, extent->r2, extent->c2) : "A1";
        dim->replacement = "<" + p + "dimension ref=\"" + ref + "\"/>";
    }
    const bool selected = now.selection != was_.selection || now.activeCell != was_.activeCell;
    if (EditView(sheet, selected ? &now.selection : nullptr, now.activeCell, tab) || !selected) {
        written.selection = now.selection;
        written.activeCell = now.activeCell;
    }
    if (!now.protectedContents) {
        if (was_.protectedContents)
            if (auto* protection = sheet.Find("sheetProtection")) protection->replacement = "";
        written.protectedContents = false;
        written.protectedDrawingObjects = false;
        written.password = now.password;
        written.protectionHash = now.protectionHash;
    }
    if (now.merges.size() != was_.merges.size())
        if (auto* m = sheet.Find("mergeCells"))
            m->replacement = KeptMerges(sheet.Text(*m), now.merges);
    written.merges = now.merges;
    EditLinks(sheet, now, was_, rels);
    written.hyperlinks = now.hyperlinks;
    if (!drawingRelId.empty())
        sheet.Add("drawing", "<" + p + "drawing xmlns:r=\"" + std::string(kRelationshipNs) +
                                 "\" r:id=\"" + drawingRelId + "\"/>");
    if (!(written == now)) throw NotEditable{"the run changed what the edit does not write"};
    size_t at = 0;
    std::vector<std::string> pieces = sheet.Pieces(&at);
    if (!data) return EditArchive::Bytes(std::move(pieces));
    return EditArchive::Bytes(std::move(pieces), at, std::move(writer));
}

}  // namespace excel
