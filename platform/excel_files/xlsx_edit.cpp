// The in-place edit of a user's .xlsx: the package it was read from, written again with only what
// the run changed edited. This file holds the order of the work; each part's edit has a room of
// its own (sheet_edit, sheet_cells, sheet_lists, sheet_view, drawings, xlsx_edit_styles,
// relationships, content_types, package_output). Part of the workbook file module.
#include "platform/excel_files/xlsx_edit.h"

#include <algorithm>
#include <set>

#include "platform/excel/book_reader.h"
#include "platform/excel_files/content_types.h"
#include "platform/excel_files/drawings.h"
#include "platform/excel_files/file_save.h"
#include "platform/excel_files/not_editable.h"
#include "platform/excel_files/package_output.h"
#include "platform/excel_files/package_parts.h"
#include "platform/excel_files/package_patches.h"
#include "platform/excel_files/part_elements.h"
#include "platform/excel_files/part_text.h"
#include "platform/excel_files/relationships.h"
#include "platform/excel_files/sheet_edit.h"
#include "platform/excel_files/sheet_view.h"
#include "platform/excel_files/xlsx_edit_styles.h"
#include "platform/excel_files/xlsx_package.h"
#include "platform/excel_files/xml_splice.h"

namespace excel {

namespace {

// What a sheet held when it was read, to tell what the run changed.
struct SheetState {
    const Worksheet* sheet = nullptr;
    std::string name;
    SheetProperties properties;
};

using NameList = std::vector<std::pair<std::string, std::string>>;

NameList NamesOf(const Workbook& book) {
    NameList out;
    auto list = book.Names();
    for (int32_t i = 1; i <= list->Count(); ++i) {
        auto n = list->Item(Variant(i));
        out.emplace_back(n->NameText(), n->RefersTo());
    }
    return out;
}

class XlsxSource final : public BookSource {
  public:
    std::string bytes;
    XlsxLayout layout;
    std::vector<SheetState> sheets;
    NameList names;
    int32_t activeSheet = 0;

    bool EditsInPlace(const Workbook& book) const override { return Refusal(book).empty(); }

    // What the run changed that the edit does not write; "" when there is nothing.
    std::string Refusal(const Workbook& book) const {
        const auto& list = book.SheetList();
        if (list.size() != sheets.size() || list.size() != layout.sheetParts.size())
            return "sheets were added or removed";
        for (size_t i = 0; i < list.size(); ++i) {
            const SheetState& s = sheets[i];
            const SheetReadView view(*list[i]);
            const SheetProperties& d = view.Properties();
            const SheetProperties& was = s.properties;
            if (list[i].get() != s.sheet || list[i]->Name() != s.name)
                return "a sheet was renamed or moved";
            for (const Rect& m : d.merges)
                if (std::find(was.merges.begin(), was.merges.end(), m) == was.merges.end())
                    return "cells were merged";
            if (d.protectedContents && (!was.protectedContents || d.password != was.password ||
                                        d.protectionHash != was.protectionHash))
                return "a sheet was protected";
        }
        if (NamesOf(book) != names) return "defined names changed";
        return "";
    }
};

// The edit of one package: a step per sheet, then the calculation chain, the workbook part and
// the content types, then the package written and read back.
class PackageEdit {
  public:
    PackageEdit(Workbook& book, const XlsxSource& source, const PackageParts& parts)
        : book_(book),
          source_(source),
          layout_(source.layout),
          output_(parts, source.bytes),
          styles_(layout_.stylesPart.empty() || !parts.Has(layout_.stylesPart)
                      ? std::string()
                      : output_.Read(layout_.stylesPart),
                  layout_, *book.Formats()) {}

    // "" when written at `temp`, else why not.
    std::string Run(const std::string& temp) {
        auto& sheets = book_.SheetList();
        for (size_t i = 0; i < sheets.size(); ++i) Sheet(i, *sheets[i]);
        if (styles_.Changed()) output_.Replace(layout_.stylesPart, styles_.Result());
        if (formulasChanged_) DropCalculationChain();
        WorkbookPart(ActiveSheetMoved());
        ContentTypes();
        if (std::string why = output_.Write(temp); !why.empty()) return why;
        const std::set<std::string> written = output_.Written();
        return CheckPackage(temp, SheetsInFile(), &written);
    }

  private:
    // Whether the run changed the sheet: its cells, its properties, its computed formulas or
    // its pictures.
    bool Changed(const SheetReadView& view, const SheetState& state) const {
        if (view.Edited() || !(view.Properties() == state.properties) || !view.Pictures().empty())
            return true;
        for (const auto& [key, cell] : view)
            if (cell.formula && !cell.formula->unevaluated) return true;
        return false;
    }

    void Sheet(size_t i, Worksheet& ws) {
        const SheetReadView view(ws);
        const SheetState& state = source_.sheets[i];
        if (!Changed(view, state)) return;
        const std::string& part = layout_.sheetParts[i];
        const std::string relsPart = RelsPartOf(part);
        RelsEdit rels(output_.Has(relsPart) ? std::optional<std::string>(output_.Read(relsPart))
                                            : std::nullopt);
        std::string drawingRelId;
        if (!view.Pictures().empty()) drawingRelId = AddPictures(output_, types_, part, rels, view);
        SheetEdit edit(view, state.properties, layout_, styles_);
        output_.Replace(part,
                        PackageOutput::Bytes(edit.Run(output_.Read(part), rels, drawingRelId)));
        formulasChanged_ = formulasChanged_ || edit.FormulasChanged();
        if (!rels.Changed()) return;
        if (rels.Created())
            output_.Add(relsPart, rels.Text());
        else
            output_.Replace(relsPart, rels.Text());
    }

    // The calculation chain lists the cells of formulas, which the run changed: it goes, and the
    // program that opens the book makes it anew.
    void DropCalculationChain() {
        const std::string bookRelsPart = RelsPartOf(layout_.bookPart);
        for (const auto& [id, rel] : ReadRelationships(output_.Input(), layout_.bookPart))
            if (rel.type == "calcChain" && !rel.external && output_.Has(rel.target)) {
                output_.Drop(rel.target);
                types_.Remove(rel.target);
                RelsEdit bookRels(output_.Read(bookRelsPart));
                bookRels.Remove("calcChain");
                output_.Replace(bookRelsPart, bookRels.Text());
            }
    }

    // The sheet the run ended on is the active one: its tab and the old one's are marked so.
    bool ActiveSheetMoved() {
        const int32_t was = source_.activeSheet, now = book_.ActiveSheetIndex();
        const size_t count = book_.SheetList().size();
        if (was == now || now < 0 || static_cast<size_t>(now) >= count) return false;
        for (int32_t i : {was, now}) {
            if (i < 0 || static_cast<size_t>(i) >= count) continue;
            const std::string& part = layout_.sheetParts[static_cast<size_t>(i)];
            output_.Replace(part, WithTabSelected(output_.Current(part), i == now));
        }
        return true;
    }

    // The workbook part: a full calculation on load when formulas the host kept unevaluated may
    // read what the run changed (the program that opens the book computes them again), and the
    // active tab.
    void WorkbookPart(bool activeMoved) {
        std::vector<std::string> unevaluated;
        const bool recalculate = UnevaluatedFormulas(book_, 0, unevaluated) > 0;
        if (!recalculate && !activeMoved) return;
        const std::string xml = output_.Read(layout_.bookPart);
        PartElements workbook(kWorkbookOrder);
        if (!workbook.Read(xml)) throw NotEditable{"the workbook part has no root"};
        bool edited = recalculate && SetFullCalcOnLoad(workbook, true);
        if (activeMoved) {
            ActiveTab(workbook);
            edited = true;
        }
        if (edited) output_.Replace(layout_.bookPart, workbook.Result());
    }

    void ActiveTab(PartElements& workbook) {
        const size_t tab = layout_.sheetPositions[static_cast<size_t>(book_.ActiveSheetIndex())];
        const std::string position = std::to_string(tab);
        std::optional<std::string_view> value;
        if (tab) value = position;
        const std::string& p = workbook.Prefix();
        if (auto* views = workbook.Find("bookViews"))
            views->replacement =
                WithFirstTag(workbook.Text(*views), "workbookView", "activeTab", value);
        else if (tab)
            workbook.Add("bookViews", "<" + p + "bookViews><" + p + "workbookView activeTab=\"" +
                                          position + "\"/></" + p + "bookViews>");
    }

    void ContentTypes() {
        if (output_.AddedAny(".png")) types_.AddDefault("png", "image/png");
        if (output_.AddedAny(".rels"))
            types_.AddDefault("rels", "application/vnd.openxmlformats-package.relationships+xml");
        if (types_.Empty()) return;
        const std::string part(kContentTypesPart);
        if (auto types = types_.Apply(output_.Read(part))) output_.Replace(part, std::move(*types));
    }

    // The workbook's sheets, chart sheets included, as the reader found them.
    size_t SheetsInFile() const {
        size_t n = 0;
        XmlPull xml(output_.Input(), layout_.bookPart);
        while (xml.Next())
            if (xml.Start() && xml.Is("sheet")) ++n;
        return n;
    }

    Workbook& book_;
    const XlsxSource& source_;
    const XlsxLayout& layout_;
    PackageOutput output_;
    StyleEdit styles_;
    ContentTypesEdit types_;
    bool formulasChanged_ = false;
};

}  // namespace

void KeepXlsxSource(Workbook& book, std::string_view bytes, XlsxLayout layout) {
    auto source = std::make_shared<XlsxSource>();
    source->bytes.assign(bytes);
    source->layout = std::move(layout);
    for (auto& sheet : book.SheetList()) {
        SheetData& d = sheet->Data();
        source->sheets.push_back({sheet.get(), sheet->Name(), d});
        d.tracking = true;
    }
    source->names = NamesOf(book);
    source->activeSheet = book.ActiveSheetIndex();
    book.source = std::move(source);
}

std::optional<std::string> EditXlsx(Workbook& book, const std::string& fileName) {
    auto* source = dynamic_cast<XlsxSource*>(book.source.get());
    if (!source || !source->Refusal(book).empty()) return std::nullopt;
    try {
        SaveThroughTemp(fileName, ScratchFiles::kNone, [&](const std::string& temp) {
            PackageParts parts(source->bytes);
            if (!parts.Ok()) return parts.Problem();
            return PackageEdit(book, *source, parts).Run(temp);
        });
    } catch (const NotEditable&) {
        return std::nullopt;
    }
    return std::string();
}

}  // namespace excel
