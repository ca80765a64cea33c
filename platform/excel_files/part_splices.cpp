// Patches of a package's parts with the splicer. Part of the workbook file module.
#include "platform/excel_files/part_splices.h"

#include <algorithm>

#include "platform/excel_files/part_text.h"

namespace excel {

using splice::Tag;

namespace {

// A child element: its start tag and where it ends.
struct Child {
    Tag tag;
    size_t end = 0;
};

// The child elements of the element `parent` starts, and where its end tag begins. nullopt when
// it does not end.
struct Children {
    std::vector<Child> list;
    size_t close = 0;
};
std::optional<Children> ChildrenOf(std::string_view xml, const Tag& parent) {
    Children out;
    out.close = parent.end;
    if (parent.kind == Tag::kEmpty) return out;
    size_t at = parent.end;
    Tag t;
    while (splice::NextTag(xml, at, t)) {
        if (t.kind == Tag::kEnd) {
            out.close = t.begin;
            return out;
        }
        const size_t end = splice::ElementEnd(xml, t);
        if (end == std::string_view::npos) return std::nullopt;
        out.list.push_back({t, end});
        at = end;
    }
    return std::nullopt;
}

// The first child element of `parent` named `local`; nullopt when there is none.
std::optional<Child> FirstChild(std::string_view xml, const std::optional<Child>& parent,
                                std::string_view local) {
    if (!parent) return std::nullopt;
    if (auto children = ChildrenOf(xml, parent->tag))
        for (const Child& c : children->list)
            if (c.tag.Is(local)) return c;
    return std::nullopt;
}

// The root element's start tag and its children; nullopt when it has none that ends.
std::optional<std::pair<Tag, Children>> RootOf(std::string_view xml) {
    size_t at = 0;
    Tag root;
    if (!splice::NextTag(xml, at, root) || root.kind == Tag::kEnd) return std::nullopt;
    auto children = ChildrenOf(xml, root);
    if (!children) return std::nullopt;
    return std::pair(root, std::move(*children));
}

// A two-cell anchor as a one-cell anchor of the picture's extent `ext`.
std::string OneCellAnchor(std::string_view xml, const Child& anchor, const Children& children,
                          const Child& from, const Child& ext) {
    const std::string prefix(anchor.tag.Prefix()), name = prefix + "oneCellAnchor";
    Tag renamed = anchor.tag;
    renamed.name = name;
    std::string out = splice::WithAttribute(renamed, "editAs", std::nullopt);
    std::optional<size_t> to;
    for (const Child& c : children.list)
        if (c.tag.Is("to")) {
            to = c.tag.begin;
            break;
        }
    size_t at = anchor.tag.end;
    for (const Child& c : children.list) {
        out.append(xml.substr(at, c.tag.begin - at));
        if (c.tag.begin != to) out.append(xml.substr(c.tag.begin, c.end - c.tag.begin));
        if (c.tag.begin == from.tag.begin)
            out += "<" + prefix + "ext cx=\"" +
                   splice::Escape(splice::Attribute(ext.tag, "cx").value_or("")) + "\" cy=\"" +
                   splice::Escape(splice::Attribute(ext.tag, "cy").value_or("")) + "\"/>";
        at = c.end;
    }
    out.append(xml.substr(at, children.close - at));
    return out + "</" + name + ">";
}

// The workbook part's child `element` with its flag `attribute` set to 1 (the child added where
// the order puts it when there is none), or removed; whether they changed.
bool SetFlag(PartElements& workbook, const char* element, const char* attribute, bool on) {
    auto* child = workbook.Find(element);
    if (!child) {
        if (!on) return false;
        workbook.Add(element, "<" + workbook.Prefix() + element + " " + attribute + "=\"1\"/>");
        return true;
    }
    const std::string_view text = workbook.Text(*child);
    size_t at = 0;
    Tag t;
    splice::NextTag(text, at, t);
    const auto now = splice::Attribute(t, attribute);
    if (on ? (now == "1" || now == "true") : !now) return false;
    child->replacement =
        splice::WithAttribute(t, attribute,
                              on ? std::optional<std::string_view>("1") : std::nullopt) +
        Cut(text, t.end, text.size());
    return true;
}

}  // namespace

bool SetFullCalcOnLoad(PartElements& workbook, bool on) {
    return SetFlag(workbook, "calcPr", "fullCalcOnLoad", on);
}

bool SetDate1904(PartElements& workbook, bool on) {
    return SetFlag(workbook, "workbookPr", "date1904", on);
}

bool SetHostFileVersion(PartElements& workbook) {
    auto* child = workbook.Find("fileVersion");
    if (!child) {
        workbook.Add("fileVersion", "<" + workbook.Prefix() + "fileVersion appName=\"" +
                                        std::string(kHostAppName) + "\"/>");
        return true;
    }
    const std::string_view text = workbook.Text(*child);
    size_t at = 0;
    Tag t;
    splice::NextTag(text, at, t);
    if (splice::Attribute(t, "appName") == kHostAppName) return false;
    child->replacement =
        splice::WithAttribute(t, "appName", kHostAppName) + Cut(text, t.end, text.size());
    return true;
}

std::optional<std::string> WithFullCalcOnLoad(std::string_view xml, bool on) {
    PartElements workbook(kWorkbookOrder);
    if (!workbook.Read(xml)) return std::nullopt;
    if (!SetFullCalcOnLoad(workbook, on)) return std::string(xml);
    return workbook.Result();
}

std::optional<std::string> WithOneCellAnchors(std::string_view xml) {
    const auto root = RootOf(xml);
    if (!root) return std::nullopt;
    std::string out;
    size_t done = 0;
    for (const Child& anchor : root->second.list) {
        if (!anchor.tag.Is("twoCellAnchor")) continue;
        const auto children = ChildrenOf(xml, anchor.tag);
        if (!children) return std::nullopt;
        std::optional<Child> from;
        for (const Child& c : children->list)
            if (c.tag.Is("from")) {
                from = c;
                break;
            }
        const auto ext =
            FirstChild(xml, FirstChild(xml, FirstChild(xml, anchor, "pic"), "spPr"), "xfrm");
        const auto size = FirstChild(xml, ext, "ext");
        if (!from || !size) continue;
        out.append(xml.substr(done, anchor.tag.begin - done));
        out += OneCellAnchor(xml, anchor, *children, *from, *size);
        done = anchor.end;
    }
    out.append(xml.substr(done));
    return out;
}

SheetPatch::SheetPatch(const SheetCachedValues* cells,
                       const std::vector<std::pair<std::string, std::string>>* protection)
    : cells_(cells),
      protection_(protection),
      stream_([this](const Tag& start, int depth) { return Pick(start, depth); },
              [this](std::string_view element, std::string& out) { Patch(element, out); }) {}

bool SheetPatch::Pick(const Tag& start, int depth) {
    cell_ = nullptr;
    // worksheet > sheetData > row > c
    if (cells_ && depth == 3 && start.Is("c")) {
        const auto r = splice::RawAttribute(start.attributes, "r");
        const auto it = r ? cells_->find(*r) : cells_->end();
        if (it == cells_->end()) return false;
        cell_ = &it->second;
        return true;
    }
    return protection_ && depth == 1 && start.Is("sheetProtection");
}

void SheetPatch::Patch(std::string_view element, std::string& out) const {
    size_t at = 0;
    Tag start;
    splice::NextTag(element, at, start);
    if (!cell_) {
        // The password's hash in place of the password.
        std::string tag = splice::WithAttribute(start, "password", std::nullopt);
        std::string hash;
        for (const auto& [name, value] : *protection_)
            hash += " " + name + "=\"" + splice::Escape(value) + "\"";
        tag.insert(tag.size() - (start.kind == Tag::kEmpty ? 2 : 1), hash);
        out += tag;
        out.append(element.substr(start.end));
        return;
    }
    const CachedValue& v = *cell_;
    const char* type = v.kind == CachedValue::kBool    ? "b"
                       : v.kind == CachedValue::kError ? "e"
                                                       : "str";
    // A number is the type a cell has without one.
    const bool untyped = v.kind == CachedValue::kEmpty || v.kind == CachedValue::kNumber;
    std::string tag =
        splice::WithAttribute(start, "t", untyped ? std::nullopt : std::optional(type));
    const std::string prefix(start.Prefix());
    const std::string value =
        v.kind == CachedValue::kEmpty
            ? std::string()
            : "<" + prefix + "v>" + splice::Escape(v.text) + "</" + prefix + "v>";
    if (start.kind == Tag::kEmpty) {
        if (!value.empty())
            tag.replace(tag.size() - 2, 2, ">" + value + "</" + std::string(start.name) + ">");
        out += tag;
        return;
    }
    out += tag;
    // The writer's own value and placeholder formula go; the cached value ends the cell.
    size_t copied = start.end, close = element.size();
    Tag child;
    while (splice::NextTag(element, at, child)) {
        if (child.kind == Tag::kEnd) {
            close = child.begin;
            break;
        }
        const size_t end = std::min(splice::ElementEnd(element, child), element.size());
        out.append(element.substr(copied, child.begin - copied));
        if (!child.Is("v") && !child.Is("is") && !(v.dropFormula && child.Is("f")))
            out.append(element.substr(child.begin, end - child.begin));
        copied = at = end;
    }
    out.append(element.substr(copied, close - copied));
    out += value;
    out.append(element.substr(close));
}

}  // namespace excel
