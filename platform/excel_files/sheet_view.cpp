// A sheet's view for the in-place edit. Part of the workbook file module.
#include "platform/excel_files/sheet_view.h"

#include <optional>
#include <tuple>

#include "platform/excel_files/part_text.h"
#include "platform/excel_files/xml_splice.h"

namespace excel {

namespace {

using splice::Tag;

// The first view of a sheetViews element, and its pane and first selection.
struct FirstView {
    Tag view;
    std::optional<Tag> pane, selection;
    size_t paneEnd = 0;  // past the pane, or the view's start tag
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
    v.paneEnd = v.view.end;
    if (v.view.kind == Tag::kStart)
        while (splice::NextTag(text, at, t) && t.begin < viewEnd) {
            if (t.kind == Tag::kEnd) continue;
            if (t.Is("pane") && !v.pane) {
                v.pane = t;
                v.paneEnd = splice::ElementEnd(text, t);
            } else if (t.Is("selection")) {
                v.selection = t;
                break;
            }
            at = splice::ElementEnd(text, t);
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
    std::string added = "<" + std::string(v.view.Prefix()) + "selection";
    if (v.pane)
        added += " pane=\"" + splice::Attribute(*v.pane, "activePane").value_or("topLeft") + "\"";
    added += " activeCell=\"" + active + "\" sqref=\"" + sqref + "\"/>";
    if (v.view.kind == Tag::kEmpty) {
        views->replacement = Cut(text, 0, v.view.begin) +
                             AsStartTag(text.substr(v.view.begin, v.view.end - v.view.begin)) +
                             added + "</" + std::string(v.view.name) + ">" +
                             Cut(text, v.view.end, text.size());
    } else {
        views->replacement = Cut(text, 0, v.paneEnd) + added + Cut(text, v.paneEnd, text.size());
    }
    return true;
}

std::string WithTabSelected(std::string_view sheetXml, bool selected) {
    return WithFirstTag(sheetXml, "sheetView", "tabSelected",
                        selected ? std::optional<std::string_view>("1") : std::nullopt);
}

}  // namespace excel
