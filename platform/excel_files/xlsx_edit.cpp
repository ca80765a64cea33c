// The in-place edit of a user's .xlsx: the package it was read from, written again with only what
// the run changed edited. This file holds the order of the work; each part's edit has a room of
// its own (sheet_edit, sheet_cells, sheet_lists, sheet_view, table_edit, drawings,
// xlsx_edit_styles, relationships, content_types, edit_archive, writer_losses). Part of the
// workbook file module.
#include "platform/excel_files/xlsx_edit.h"

#include <algorithm>
#include <deque>
#include <set>

#include "platform/excel/book_reader.h"
#include "platform/excel_files/content_types.h"
#include "platform/excel_files/drawings.h"
#include "platform/excel_files/edit_archive.h"
#include "platform/excel_files/file_save.h"
#include "platform/excel_files/not_editable.h"
#include "platform/excel_files/package_reader.h"
#include "platform/excel_files/part_elements.h"
#include "platform/excel_files/part_splices.h"
#include "platform/excel_files/part_text.h"
#include "platform/excel_files/relationships.h"
#include "platform/excel_files/sheet_edit.h"
#include "platform/excel_files/sheet_view.h"
#include "platform/excel_files/table_edit.h"
#include "platform/excel_files/writer_losses.h"
#include "platform/excel_files/xlsx_edit_styles.h"
#include "platform/excel_files/xlsx_readback.h"
#include "platform/excel_files/xml_splice.h"
#include "runtime/strings.h"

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
    std::shared_ptr<const std::string> bytes;  // the package's, held once
    XlsxLayout layout;
    std::vector<SheetState> sheets;
    NameList names;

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
        if (book.Date1904() != layout.date1904) return "the workbook's date system changed";
        return "";
    }
};

// The styles part a package without one gets: the default font, no fill, no border.
constexpr std::string_view kNewStyles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
    "</fonts><fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill>"
    "<patternFill patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border><left/>"
    "<right/><top/><bottom/><diagonal/></border></borders><cellStyleXfs count=\"1\"><xf "
    "numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs><cellXfs "
    "count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
    "</cellStyles></styleSheet>";
constexpr std::string_view kStylesType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";

// The edit of one package: a step per sheet, then the styles, the calculation chain, the macro
// project, the workbook part and the content types, then the package written and read back.
class PackageEdit {
  public:
    PackageEdit(Workbook& book, const XlsxSource& source, const PackageParts& parts,
                const std::string& fileName)
        : book_(book),
          source_(source),
          layout_(source.layout),
          output_(parts, *source.bytes),
          hasStyles_(!layout_.stylesPart.empty() && parts.Has(layout_.stylesPart)),
          styles_(hasStyles_ ? output_.Read(layout_.stylesPart) : std::string(kNewStyles), layout_,
                  *book.Formats()),
          macroBook_(IsMacroBookName(fileName)) {}

    // "" when written at `temp`, else why not.
    std::string Run(const std::string& temp) {
        auto& sheets = book_.SheetList();
        const std::map<size_t, bool> tabs = TabsSelected();
        for (size_t i = 0; i < sheets.size(); ++i) {
            auto tab = tabs.find(i);
            Sheet(i, *sheets[i], tab == tabs.end() ? std::nullopt : std::optional(tab->second));
        }
        for (const auto& [i, selected] : tabs)
            if (!edited_.count(i)) MarkTab(layout_.sheetParts[i], selected);
        // The run ends on a worksheet: no chart sheet's tab stays selected beside it.
        for (const std::string& part : layout_.otherSheetParts) {
            try {
                if (output_.Has(part)) MarkTab(part, false);
            } catch (const NotEditable&) {
                // A part the edit cannot read keeps its mark rather than cost the edit.
            }
        }
        StylesPart();
        if (formulasChanged_) DropCalculationChain();
        MacroProject();
        WorkbookPart(ActiveMoved());
        if (bookRels_ && bookRels_->Changed())
            output_.Put(RelsPartOf(layout_.bookPart), bookRels_->Text());
        ContentTypes();
        if (std::string why = output_.Write(temp); !why.empty()) return why;
        const std::set<std::string> written = output_.Written();
        return CheckPackage(temp, SheetsInFile(), &written);
    }

    // What the file does not keep of the package ("" for nothing).
    const std::string& LeftOut() const { return leftOut_; }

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

    void Sheet(size_t i, Worksheet& ws, std::optional<bool> tab) {
        const SheetReadView& view = views_.emplace_back(ws);
        const SheetState& state = source_.sheets[i];
        if (!Changed(view, state)) return;
        edited_.insert(i);
        const std::string& part = layout_.sheetParts[i];
        const std::string relsPart = RelsPartOf(part);
        RelsEdit rels(output_.Has(relsPart) ? std::optional<std::string>(output_.Read(relsPart))
                                            : std::nullopt);
        std::string drawingRelId;
        if (!view.Pictures().empty()) drawingRelId = AddPictures(output_, types_, part, rels, view);
        const XlsxSheetLayout& sheetLayout = layout_.sheets[i];
        const auto& texts = texts_.emplace_back(RenameTableColumns(output_, sheetLayout, view));
        SheetEdit edit(view, state.properties, layout_, sheetLayout, styles_, texts);
        output_.Replace(part, edit.Run(output_.Read(part), rels, drawingRelId, tab));
        formulasChanged_ = formulasChanged_ || edit.FormulasChanged();
        if (!rels.Changed()) return;
        if (rels.Created())
            output_.Add(relsPart, rels.Text());
        else
            output_.Replace(relsPart, rels.Text());
    }

    // The workbook's relationships, edited by the steps that add or drop its parts.
    RelsEdit& BookRels() {
        const std::string part = RelsPartOf(layout_.bookPart);
        if (!bookRels_)
            bookRels_.emplace(output_.Has(part) ? std::optional<std::string>(output_.Read(part))
                                                : std::nullopt);
        return *bookRels_;
    }

    // The style records the run's cells need: in the package's styles part, or in one made for a
    // package that has none (a reference to one it lacks is taken out).
    void StylesPart() {
        if (!styles_.Changed()) return;
        if (hasStyles_) {
            output_.Replace(layout_.stylesPart, styles_.Result());
            return;
        }
        if (!layout_.stylesPart.empty()) {
            BookRels().Remove("styles");
            types_.Remove(layout_.stylesPart);
        }
        const std::string part =
            output_.Has("xl/styles.xml") ? output_.FreeName("xl/styles", ".xml") : "xl/styles.xml";
        output_.Add(part, styles_.Result());
        BookRels().Add("styles", RelativeTarget(layout_.bookPart, part), false);
        types_.AddOverride(part, kStylesType);
    }

    // The calculation chain lists the cells of formulas, which the run changed: it goes, and the
    // program that opens the book makes it anew.
    void DropCalculationChain() {
        for (const auto& [id, rel] : ReadRelationships(output_.Input(), layout_.bookPart))
            if (rel.type == "calcChain" && !rel.external && output_.Has(rel.target)) {
                output_.Drop(rel.target);
                types_.Remove(rel.target);
                BookRels().Remove("calcChain");
            }
    }

    // The package is the kind its name says: an .xlsm keeps its macro project, an .xlsx is a
    // plain book without it (which the run names).
    void MacroProject() {
        const std::string typesPart(kContentTypesPart);
        const std::string type = ContentTypeOf(output_.Read(typesPart), layout_.bookPart);
        const std::string_view wanted = macroBook_ ? kMacroBookType : kBookType;
        if (type != wanted) types_.Retype(layout_.bookPart, wanted);
        const std::string& project = layout_.macroPart;
        if (macroBook_ || project.empty() || !output_.Has(project)) return;
        // The project goes with the parts it names (its signature).
        std::vector<std::string> gone = {project};
        for (const auto& [id, rel] : ReadRelationships(output_.Input(), project))
            if (!rel.external && output_.Has(rel.target)) gone.push_back(rel.target);
        for (const std::string& part : gone) {
            output_.Drop(part);
            types_.Remove(part);
        }
        if (output_.Has(RelsPartOf(project))) output_.Drop(RelsPartOf(project));
        BookRels().Remove("vbaProject");
        const std::set<std::string> dropped(gone.begin(), gone.end());
        bool otherBins = false;
        for (const std::string& part : output_.Input().Names())
            otherBins = otherBins || (part.ends_with(".bin") && !dropped.count(part));
        if (!otherBins) types_.RemoveDefault("bin", "application/vnd.ms-office.vbaProject");
        leftOut_ = "1 macro project";
    }

    // Whether the run ended on another sheet than the one the file opens on (or on the first
    // visible one where that is hidden or no worksheet).
    bool ActiveMoved() const {
        const int32_t now = book_.ActiveSheetIndex();
        return now >= 0 && static_cast<size_t>(now) < layout_.sheetPositions.size() &&
               layout_.sheetPositions[static_cast<size_t>(now)] != layout_.activeTab;
    }

    // The tab of the sheet the run ended on is the one selected: the file's others are not (the
    // tabs it grouped, a hidden sheet's, which the reader does not open on). By sheet, whether
    // its tab is selected now, for those whose mark changes.
    std::map<size_t, bool> TabsSelected() const {
        const int32_t active = book_.ActiveSheetIndex();
        if (active < 0 || static_cast<size_t>(active) >= layout_.sheets.size()) return {};
        const size_t now = static_cast<size_t>(active);
        std::map<size_t, bool> tabs;
        for (size_t i = 0; i < layout_.sheets.size(); ++i)
            if (i != now && layout_.sheets[i].tabSelected) tabs[i] = false;
        if (ActiveMoved() || (!tabs.empty() && !layout_.sheets[now].tabSelected)) tabs[now] = true;
        return tabs;
    }

    // A sheet the run left alone with its tab marked, where that changes its part.
    void MarkTab(const std::string& part, bool selected) {
        if (auto marked = WithTabMarked(output_.Read(part), selected))
            output_.Replace(part, std::move(*marked));
    }

    // The workbook part: a full calculation on load when a formula the host kept unevaluated
    // lacks a value or reads what the run changed (the program that opens the book computes it
    // again), and the active tab.
    void WorkbookPart(bool activeMoved) {
        const bool recalculate = KeptFormulasAskRecalculation(book_);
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
    EditArchive output_;
    const bool hasStyles_;
    StyleEdit styles_;
    const bool macroBook_;  // saved as an .xlsm
    ContentTypesEdit types_;
    std::optional<RelsEdit> bookRels_;
    // The sheets as the writers see them, and the texts their tables' headings take, kept until
    // their parts are written.
    std::deque<SheetReadView> views_;
    std::deque<std::map<CellKey, std::string>> texts_;
    std::set<size_t> edited_;  // the sheets whose parts were rewritten
    bool formulasChanged_ = false;
    std::string leftOut_;
};

}  // namespace

void KeepXlsxSource(Workbook& book, std::shared_ptr<const std::string> bytes, XlsxLayout layout) {
    auto source = std::make_shared<XlsxSource>();
    source->bytes = std::move(bytes);
    source->layout = std::move(layout);
    for (auto& sheet : book.SheetList()) {
        SheetData& d = sheet->Data();
        source->sheets.push_back({sheet.get(), sheet->Name(), d});
        d.tracking = true;
    }
    source->names = NamesOf(book);
    book.source = std::move(source);
}

std::optional<std::string> EditXlsx(Workbook& book, const std::string& fileName,
                                    std::string& writerLosses) {
    writerLosses.clear();
    auto* source = dynamic_cast<XlsxSource*>(book.source.get());
    if (!source) return std::nullopt;
    // What the run changed that this does not write: the workbook goes to the writer, which
    // names what it loses besides what the host did not keep (named before the save).
    if (std::string refusal = source->Refusal(book); !refusal.empty()) {
        writerLosses =
            WriterLosses(book, *source->bytes, source->layout.sheetParts, false,
                         "the run changed what an edit in place does not write (" + refusal + ")");
        return std::nullopt;
    }
    std::string leftOut;
    try {
        SaveThroughTemp(fileName, ScratchFiles::kNone, [&](const std::string& temp) {
            PackageParts parts(*source->bytes);
            if (!parts.Ok()) return parts.Problem();
            PackageEdit edit(book, *source, parts, fileName);
            std::string why = edit.Run(temp);
            leftOut = edit.LeftOut();
            return why;
        });
    } catch (const NotEditable& e) {
        writerLosses = WriterLosses(book, *source->bytes, source->layout.sheetParts, true,
                                    "the package could not be edited in place (" + e.why + ")");
        return std::nullopt;
    }
    return leftOut;
}

bool IsMacroBookName(const std::string& fileName) {
    return fileName.size() > 5 && runtime::IEquals(fileName.substr(fileName.size() - 5), ".xlsm");
}

std::string MacroProjectOf(const Workbook& book) {
    auto* source = dynamic_cast<const XlsxSource*>(book.source.get());
    if (!source || source->layout.macroPart.empty()) return "";
    PackageParts parts(*source->bytes);
    return parts.Read(source->layout.macroPart, kMaxPartBytes).value_or("");
}

}  // namespace excel
