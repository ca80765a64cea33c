// A sheet's view for the in-place edit. Part of the workbook file module.
#include "platform/excel_files/sheet_view.h"

#include <optional>
#include <tuple>

#include "platform/excel_files/part_text.h"
#include "platform/excel_files/xml_splice.h"

namespace excel {

namespace {

using splice::Tag;

// The first view of a sheetViews element, and the selection of its active pane.
struct FirstView {
    Tag view;
    bool pane = false;
    std::string activePane = "topLeft";
    std::optional<Tag> selection;
    size_t end = 0;  // past the pane and the selections, or the view's start tag
};

std::optional<FirstView> FindFirstView(std::string_view text) {
    FirstView v;
    size_t at = 0;
    Tag t;
    while (splice::NextTag(text, at, t))
        if (t.kind != Tag::kEnd && t.Is("sheetView")) break;
    if (!t.Is("sheetView")) return std::nullopt;
    v.view = t;
    const size_t viewEnd = splice::ElementEnd(text, v.view);
    if (viewEnd == std::string_view::npos) return std::nullopt;
    v.end = v.view.end;
    // The pane comes first, then the panes' selections.
    if (v.view.kind == Tag::kStart)
        while (splice::NextTag(text, at, t) && t.begin < viewEnd && t.kind != Tag::kEnd) {
            at = splice::ElementEnd(text, t);
            if (t.Is("pane") && !v.pane) {
                v.pane = true;
                v.activePane = splice::Attribute(t, "activePane").value_or("topLeft");
            } else if (t.Is("selection")) {
                if (!v.selection &&
                    splice::Attribute(t, "pane").value_or("topLeft") == v.activePane)
                    v.selection = t;
            } else {
                break;
            }
            v.end = at;
        }
    return v;
}

// The first view's text with the run's selection put in; nullopt when it has no view.
std::optional<std::string> WithSelection(std::string_view text, const Rect& s, CellKey activeCell) {
    auto [ar, ac] = activeCell;
    if (!s.Contains(ar, ac)) std::tie(ar, ac) = std::pair(s.r1, s.c1);
    const std::string sqref = BlockRef(s.r1, s.c1, s.r2, s.c2);
    const std::string active = CellRef(ar, ac);
    auto found = FindFirstView(text);
    if (!found) return std::nullopt;
    const FirstView& v = *found;
    if (v.selection) {
        // The active range's number goes with the ranges it counted.
        std::string tag = splice::WithAttribute(*v.selection, "activeCellId", std::nullopt);
        tag = WithAttributeOf(WithAttributeOf(tag, "activeCell", active), "sqref", sqref);
        return Cut(text, 0, v.selection->begin) + tag + Cut(text, v.selection->end, text.size());
    }
    // The active pane has no selection yet: one is added after the others.
    std::string added = "<" + std::string(v.view.Prefix()) + "selection";
    if (v.pane) added += " pane=\"" + AttributeText(v.activePane) + "\"";
    added += " activeCell=\"" + active + "\" sqref=\"" + sqref + "\"/>";
    if (v.view.kind == Tag::kEmpty)
        return Cut(text, 0, v.view.begin) +
               AsStartTag(text.substr(v.view.begin, v.view.end - v.view.begin)) + added + "</" +
               std::string(v.view.name) + ">" + Cut(text, v.view.end, text.size());
    return Cut(text, 0, v.end) + added + Cut(text, v.end, text.size());
}

}  // namespace

bool EditView(PartElements& sheet, const Rect* selection, CellKey activeCell,
              std::optional<bool> tab) {
    auto* views = sheet.Find("sheetViews");
    if (!views) {
        // A sheet without views gets one when there is something to say in it.
        if (!selection && !tab.value_or(false)) return true;
        const std::string& p = sheet.Prefix();
        std::string view = "<" + p + "sheetView" +
                           (tab.value_or(false) ? " tabSelected=\"1\"" : "") +
                           " workbookViewId=\"0\"/>";
        if (selection) view = *WithSelection(view, *selection, activeCell);
        sheet.Add("sheetViews", "<" + p + "sheetViews>" + view + "</" + p + "sheetViews>");
        return true;
    }
    std::string text(sheet.Text(*views));
    if (selection) {
        auto edited = WithSelection(text, *selection, activeCell);
        if (!edited) return false;
        text = std::move(*edited);
    }
    if (tab)
        text = WithFirstTag(text, "sheetView", "tabSelected",
                            *tab ? std::optional<std::string_view>("1") : std::nullopt);
    views->replacement = std::move(text);
    return true;
}

std::optional<std::string> WithTabMarked(std::string_view xml, bool selected) {
    PartElements sheet(kWorksheetOrder);
    if (!sheet.Read(xml)) return std::nullopt;
    EditView(sheet, nullptr, {}, selected);
    std::string marked = sheet.Result();
    if (marked == xml) return std::nullopt;
    return marked;
}

}  // namespace excel
