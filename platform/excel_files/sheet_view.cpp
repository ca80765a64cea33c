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

}  // namespace

bool EditSelection(PartElements& sheet, const Rect& s, CellKey activeCell) {
    auto [ar, ac] = activeCell;
    if (!s.Contains(ar, ac)) std::tie(ar, ac) = std::pair(s.r1, s.c1);
    const std::string sqref = BlockRef(s.r1, s.c1, s.r2, s.c2);
    const std::string active = CellRef(ar, ac);
    const std::string& p = sheet.Prefix();
    auto* views = sheet.Find("sheetViews");
    if (!views) {
        sheet.Add("sheetViews", "<" + p + "sheetViews><" + p + "sheetView workbookViewId=\"0\"><" +
                                    p + "selection activeCell=\"" + active + "\" sqref=\"" + sqref +
                                    "\"/></" + p + "sheetView></" + p + "sheetViews>");
        return true;
    }
    std::string_view text = sheet.Text(*views);
    auto found = FindFirstView(text);
    if (!found) return false;
    const FirstView& v = *found;
    if (v.selection) {
        std::string tag = splice::WithAttribute(*v.selection, "activeCellId", std::nullopt);
        tag = WithAttributeOf(WithAttributeOf(tag, "activeCell", active), "sqref", sqref);
        views->replacement =
            Cut(text, 0, v.selection->begin) + tag + Cut(text, v.selection->end, text.size());
        return true;
    }
    // The active pane has no selection yet: one is added after the others.
    std::string added = "<" + std::string(v.view.Prefix()) + "selection";
    if (v.pane) added += " pane=\"" + AttributeText(v.activePane) + "\"";
    added += " activeCell=\"" + active + "\" sqref=\"" + sqref + "\"/>";
    if (v.view.kind == Tag::kEmpty) {
        views->replacement = Cut(text, 0, v.view.begin) +
                             AsStartTag(text.substr(v.view.begin, v.view.end - v.view.begin)) +
                             added + "</" + std::string(v.view.name) + ">" +
                             Cut(text, v.view.end, text.size());
    } else {
        views->replacement = Cut(text, 0, v.end) + added + Cut(text, v.end, text.size());
    }
    return true;
}

void SelectTab(PartElements& sheet, bool selected) {
    auto* views = sheet.Find("sheetViews");
    if (!views) return;
    const std::string text =
        views->replacement ? *views->replacement : std::string(sheet.Text(*views));
    views->replacement = WithTabSelected(text, selected);
}

std::string WithTabSelected(std::string_view sheetXml, bool selected) {
    return WithFirstTag(sheetXml, "sheetView", "tabSelected",
                        selected ? std::optional<std::string_view>("1") : std::nullopt);
}

}  // namespace excel
