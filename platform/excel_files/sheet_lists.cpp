// A sheet's lists for the in-place edit. Part of the workbook file module.
#include "platform/excel_files/sheet_lists.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "platform/excel_files/not_editable.h"
#include "platform/excel_files/part_text.h"
#include "platform/excel_files/relationships.h"
#include "platform/excel_files/xml_splice.h"

namespace excel {

namespace {

using splice::Tag;

// A range of columns of the file's list, as an empty tag.
struct ColumnRange {
    int32_t min, max;
    std::string tag;
};

std::string WithSpan(const std::string& tag, int32_t min, int32_t max) {
    return WithAttributeOf(WithAttributeOf(tag, "min", std::to_string(min)), "max",
                           std::to_string(max));
}

// The file's column ranges; `colName` takes the name its entries are written with.
std::vector<ColumnRange> ReadColumns(std::string_view text, std::string& colName) {
    std::vector<ColumnRange> ranges;
    size_t at = 0;
    Tag t;
    splice::NextTag(text, at, t);
    while (splice::NextTag(text, at, t)) {
        if (t.kind == Tag::kEnd || !t.Is("col")) continue;
        colName = std::string(t.name);
        auto lo = splice::Attribute(t, "min"), hi = splice::Attribute(t, "max");
        if (!lo || !hi) continue;
        std::string tag(text.substr(t.begin, t.end - t.begin));
        if (t.kind == Tag::kStart) tag.replace(tag.size() - 1, 1, "/>");
        ranges.push_back({static_cast<int32_t>(std::strtol(lo->c_str(), nullptr, 10)),
                          static_cast<int32_t>(std::strtol(hi->c_str(), nullptr, 10)), tag});
    }
    return ranges;
}

// The columns whose width or hidden state the run changed.
std::set<int32_t> ChangedColumns(const SheetProperties& now, const SheetProperties& was) {
    std::set<int32_t> changed;
    auto note = [&](const auto& a, const auto& b) {
        for (const auto& x : a)
            if (!b.count(x.first) || b.at(x.first) != x.second) changed.insert(x.first);
    };
    note(now.columnWidths, was.columnWidths);
    note(was.columnWidths, now.columnWidths);
    for (int32_t c : now.hiddenColumns)
        if (!was.hiddenColumns.count(c)) changed.insert(c);
    for (int32_t c : was.hiddenColumns)
        if (!now.hiddenColumns.count(c)) changed.insert(c);
    return changed;
}

// The entry of column c as the model has it, split off the range it lies in (whose other parts
// stay), or made anew.
std::string ColumnEntry(std::vector<ColumnRange>& ranges, int32_t c, const SheetProperties& now,
                        const std::string& colName) {
    std::string base = "<" + colName + " min=\"1\" max=\"1\"/>";
    for (size_t i = 0; i < ranges.size(); ++i) {
        ColumnRange r = ranges[i];
        if (c < r.min || c > r.max) continue;
        base = r.tag;
        ranges.erase(ranges.begin() + static_cast<std::ptrdiff_t>(i));
        if (r.min < c) ranges.push_back({r.min, c - 1, WithSpan(r.tag, r.min, c - 1)});
        if (c < r.max) ranges.push_back({c + 1, r.max, WithSpan(r.tag, c + 1, r.max)});
        break;
    }
    std::string tag = WithSpan(base, c, c);
    auto w = now.columnWidths.find(c);
    if (w != now.columnWidths.end()) {
        // The file's width: the characters' pixels and the padding, in digits.
        const double pixels = std::round(w->second * 7) + 5;
        tag = WithAttributeOf(WithAttributeOf(tag, "width", NumberText(pixels / 7)), "customWidth",
                              "1");
    }
    return WithAttributeOf(
        tag, "hidden", now.hiddenColumns.count(c) ? std::optional<std::string>("1") : std::nullopt);
}

// The relationships' namespace prefixes a tag declares, added to `prefixes`.
void RelationshipPrefixes(const Tag& tag, std::set<std::string>& prefixes) {
    std::string_view a = tag.attributes;
    for (size_t at = a.find("xmlns:"); at != std::string_view::npos;
         at = a.find("xmlns:", at + 1)) {
        size_t eq = a.find('=', at);
        if (eq == std::string_view::npos) break;
        std::string_view name = a.substr(at, eq - at);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        if (splice::Attribute(tag, name) == kRelationshipNs) prefixes.emplace(name.substr(6));
    }
}

// The links the run added, as elements, with their relationships added to `rels`; `gone` takes
// the cells whose file links they replace, and the cells whose links the run removed.
std::string AddedLinks(const SheetProperties& now, const SheetProperties& was, RelsEdit& rels,
                       const std::string& p, std::set<CellKey>& gone) {
    std::set<const Hyperlink*> old, kept;
    for (const auto& h : was.hyperlinks) old.insert(h.get());
    for (const auto& h : now.hyperlinks) kept.insert(h.get());
    for (const auto& h : was.hyperlinks)
        if (h->anchor && !kept.count(h.get())) gone.insert({h->anchor->Row(), h->anchor->Column()});
    std::string added;
    for (const auto& h : now.hyperlinks) {
        if (!h->anchor || old.count(h.get())) continue;
        gone.insert({h->anchor->Row(), h->anchor->Column()});
        std::string link =
            "<" + p + "hyperlink ref=\"" + CellRef(h->anchor->Row(), h->anchor->Column()) + "\"";
        if (!h->address.empty())
            link += " xmlns:r=\"" + std::string(kRelationshipNs) + "\" r:id=\"" +
                    rels.Add("hyperlink", h->address, true) + "\"";
        if (!h->subAddress.empty()) link += " location=\"" + AttributeText(h->subAddress) + "\"";
        if (!h->screenTip.empty()) link += " tooltip=\"" + AttributeText(h->screenTip) + "\"";
        added += link + "/>";
    }
    return added;
}

}  // namespace

std::vector<Rect> BlockWithout(const Rect& block, const std::set<CellKey>& gone) {
    std::vector<Rect> out;
    bool any = false;
    int32_t band = block.r1;  // the first row of the band not written yet
    auto it = gone.lower_bound({block.r1, INT32_MIN});
    while (it != gone.end() && it->first <= block.r2) {
        const int32_t r = it->first;
        int32_t c = block.c1;  // the first column of the run not written yet
        bool touched = false;
        for (; it != gone.end() && it->first == r; ++it) {
            if (it->second < block.c1 || it->second > block.c2) continue;
            if (!touched && band < r) out.push_back({band, block.c1, r - 1, block.c2});
            touched = true;
            if (c < it->second) out.push_back({r, c, r, it->second - 1});
            c = it->second + 1;
        }
        if (!touched) continue;
        any = true;
        if (c <= block.c2) out.push_back({r, c, r, block.c2});
        band = r + 1;
    }
    if (!any) return {block};
    if (band <= block.r2) out.push_back({band, block.c1, block.r2, block.c2});
    return out;
}

void EditColumns(PartElements& sheet, const SheetProperties& now, const SheetProperties& was) {
    auto* cols = sheet.Find("cols");
    std::string colName = sheet.Prefix() + "col";
    std::vector<ColumnRange> ranges;
    if (cols) ranges = ReadColumns(sheet.Text(*cols), colName);
    for (int32_t c : ChangedColumns(now, was))
        ranges.push_back({c, c, ColumnEntry(ranges, c, now, colName)});
    std::sort(ranges.begin(), ranges.end(),
              [](const ColumnRange& a, const ColumnRange& b) { return a.min < b.min; });
    std::string list;
    for (const ColumnRange& r : ranges) list += r.tag;
    if (cols) {
        std::string_view text = sheet.Text(*cols);
        size_t at = 0;
        Tag open;
        splice::NextTag(text, at, open);
        cols->replacement = ranges.empty() ? ""
                                           : AsStartTag(text.substr(0, open.end)) + list + "</" +
                                                 std::string(open.name) + ">";
    } else if (!ranges.empty()) {
        const std::string& p = sheet.Prefix();
        sheet.Add("cols", "<" + p + "cols>" + list + "</" + p + "cols>");
    }
}

std::string KeptMerges(std::string_view list, const std::vector<Rect>& merges) {
    size_t at = 0;
    Tag open, t;
    splice::NextTag(list, at, open);
    std::string kept;
    size_t count = 0;
    while (splice::NextTag(list, at, t)) {
        if (t.kind == Tag::kEnd) continue;
        size_t end = splice::ElementEnd(list, t);
        Rect m;
        auto ref = splice::Attribute(t, "ref");
        if (!t.Is("mergeCell") || !ref || !ParseAreaA1(*ref, INT32_MAX, INT32_MAX, m) ||
            std::find(merges.begin(), merges.end(), m) != merges.end()) {
            kept.append(list.substr(t.begin, end - t.begin));
            if (t.Is("mergeCell")) ++count;
        }
        at = end;
    }
    if (count == 0) return "";
    std::string tag = splice::WithAttribute(open, "count", std::to_string(count));
    return tag + kept + "</" + std::string(open.name) + ">";
}

void EditLinks(PartElements& sheet, const SheetProperties& now, const SheetProperties& was,
               RelsEdit& rels) {
    const std::string& p = sheet.Prefix();
    std::set<CellKey> gone;  // cells whose file links go
    const std::string added = AddedLinks(now, was, rels, p, gone);
    auto* list = sheet.Find("hyperlinks");
    if (!list) {
        if (!added.empty())
            sheet.Add("hyperlinks", "<" + p + "hyperlinks>" + added + "</" + p + "hyperlinks>");
        return;
    }
    if (gone.empty()) return;
    std::string_view text = sheet.Text(*list);
    size_t at = 0;
    Tag open, t, root;
    splice::NextTag(text, at, open);
    std::set<std::string> prefixes;  // of the relationships' namespace
    RelationshipPrefixes(open, prefixes);
    size_t rootAt = 0;
    splice::NextTag(sheet.RootTag(), rootAt, root);
    RelationshipPrefixes(root, prefixes);
    std::string kept;
    std::set<std::string> dropped, named;  // relationship ids
    size_t links = 0, from = at, close = at;
    while (open.kind == Tag::kStart && splice::NextTag(text, at, t)) {
        if (t.kind == Tag::kEnd) {
            close = t.begin;
            break;
        }
        const size_t end = splice::ElementEnd(text, t);
        if (end == std::string_view::npos) throw NotEditable{"a sheet's links do not end"};
        at = end;
        if (!t.Is("hyperlink")) continue;
        std::set<std::string> local = prefixes;
        RelationshipPrefixes(t, local);
        std::optional<std::string> id;
        for (const std::string& prefix : local)
            if (auto v = splice::Attribute(t, prefix + ":id")) id = v;
        Rect block;
        auto ref = splice::Attribute(t, "ref");
        if (!ref || !ParseAreaA1(*ref, INT32_MAX, INT32_MAX, block)) {
            ++links;
            if (id) named.insert(*id);
            continue;
        }
        // A link over a block keeps the cells whose links the run left; the others go.
        const std::vector<Rect> rest = BlockWithout(block, gone);
        if (rest.size() == 1 && rest[0] == block) {
            ++links;
            if (id) named.insert(*id);
            continue;
        }
        kept.append(text.substr(from, t.begin - from));
        from = end;  // the element and the blanks before it go, or give way to its parts
        for (const Rect& part : rest)
            kept += splice::WithAttribute(t, "ref", BlockRef(part.r1, part.c1, part.r2, part.c2)) +
                    std::string(text.substr(t.end, end - t.end));
        links += rest.size();
        if (id) (rest.empty() ? dropped : named).insert(*id);
    }
    if (from == open.end && added.empty()) return;  // nothing dropped, nothing added
    for (const std::string& id : named) dropped.erase(id);
    rels.Remove("hyperlink", dropped);
    if (links == 0 && added.empty()) {
        list->replacement = "";
        return;
    }
    const std::string tag = AsStartTag(text.substr(0, open.end));
    if (open.kind == Tag::kEmpty) {
        list->replacement = tag + added + "</" + std::string(open.name) + ">";
        return;
    }
    kept.append(text.substr(from, close - from));
    list->replacement = tag + kept + added + std::string(text.substr(close));
}

}  // namespace excel
