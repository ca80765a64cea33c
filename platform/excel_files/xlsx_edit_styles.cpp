// The styles part of a package edited in place: new style records appended. Part of the workbook
// file module.
#include "platform/excel_files/xlsx_edit_styles.h"

#include <algorithm>
#include <cstdio>

#include "platform/excel_files/book_builder.h"
#include "platform/excel_files/package_reader.h"
#include "platform/excel_files/part_elements.h"
#include "platform/excel_files/part_text.h"
#include "platform/excel_files/style_names.h"
#include "platform/excel_files/xml_splice.h"
#include "runtime/strings.h"

namespace excel {

namespace {

using splice::Tag;

// "FFRRGGBB" of a host colour given by a palette index or as 0x00BBGGRR; "" for automatic.
std::string Argb(int32_t colorIndex, int32_t color) {
    auto rgb = ShownRgb(colorIndex, color, 0);
    if (!rgb) return "";
    char text[16];
    std::snprintf(text, sizeof text, "FF%06X", static_cast<unsigned>(*rgb & 0xFFFFFF));
    return text;
}

std::string ColourElement(const std::string& prefix, const char* name, const std::string& argb) {
    return "<" + prefix + name + " rgb=\"" + argb + "\"/>";
}

// The child elements of a record, by their local names, as written.
std::vector<std::pair<std::string, std::string>> Children(std::string_view record) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t at = 0;
    Tag root, t;
    if (!splice::NextTag(record, at, root) || root.kind != Tag::kStart) return out;
    while (splice::NextTag(record, at, t)) {
        if (t.kind == Tag::kEnd) break;
        size_t end = splice::ElementEnd(record, t);
        if (end == std::string_view::npos) break;
        out.emplace_back(std::string(t.Local()),
                         std::string(record.substr(t.begin, end - t.begin)));
        at = end;
    }
    return out;
}

// The record's start tag (as an empty or a start tag).
bool RootTag(std::string_view record, Tag& root) {
    size_t at = 0;
    return splice::NextTag(record, at, root);
}

// A record rebuilt: its start tag as `open` (an empty tag's form taken off), then the children.
std::string Record(std::string open, const std::vector<std::pair<std::string, std::string>>& kids,
                   const std::string& closeName) {
    if (open.ends_with("/>")) open.replace(open.size() - 2, 2, ">");
    std::string out = open;
    for (const auto& [name, raw] : kids) out += raw;
    return out + "</" + closeName + ">";
}

void Put(std::vector<std::pair<std::string, std::string>>& kids, const std::string& name,
         std::string raw, const std::vector<std::string_view>& order) {
    for (auto& [n, r] : kids)
        if (n == name) {
            r = std::move(raw);
            return;
        }
    // In the format's order among the ones there.
    auto rank = [&](const std::string& n) {
        auto it = std::find(order.begin(), order.end(), n);
        return it == order.end() ? order.size() : static_cast<size_t>(it - order.begin());
    };
    auto at = std::find_if(kids.begin(), kids.end(),
                           [&](const auto& k) { return rank(k.first) > rank(name); });
    kids.insert(at, {name, std::move(raw)});
}

void Drop(std::vector<std::pair<std::string, std::string>>& kids, const std::string& name) {
    std::erase_if(kids, [&](const auto& k) { return k.first == name; });
}

std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", v);
    return text;
}

}  // namespace

StyleEdit::StyleEdit(std::string xml, const XlsxLayout& layout, const FormatTable& formats)
    : xml_(std::move(xml)), layout_(layout), formats_(formats) {
    size_t at = 0;
    Tag t;
    List* list = nullptr;
    int depth = 0;
    while (splice::NextTag(xml_, at, t)) {
        if (t.kind == Tag::kEnd) {
            if (depth == 2 && list) list->close = t.begin;
            if (depth == 2) list = nullptr;
            --depth;
            continue;
        }
        if (depth == 0) prefix_ = std::string(t.Prefix());
        if (depth == 1) {
            list = t.Is("numFmts")   ? &numFmts_
                   : t.Is("fonts")   ? &fonts_
                   : t.Is("fills")   ? &fills_
                   : t.Is("borders") ? &borders_
                   : t.Is("cellXfs") ? &xfs_
                                     : nullptr;
            if (list) {
                list->open = t.begin;
                list->openEnd = t.end;
                if (t.kind == Tag::kEmpty) list->close = t.begin;  // written as a start tag
            }
        } else if (depth == 2 && list) {
            size_t end = splice::ElementEnd(xml_, t);
            if (end == std::string::npos) break;
            list->items.emplace_back(t.begin, end);
            if (list == &numFmts_) {
                auto id = splice::Attribute(t, "numFmtId");
                auto code = splice::Attribute(t, "formatCode");
                if (id && code) {
                    auto n = static_cast<uint32_t>(std::strtoul(id->c_str(), nullptr, 10));
                    codes_.emplace(*code, n);
                    nextCode_ = std::max(nextCode_, n + 1);
                }
            }
            at = end;
            continue;
        }
        if (t.kind == Tag::kStart) ++depth;
    }
    Seed();
}

void StyleEdit::Seed() {
    const std::string& p = prefix_;
    if (fonts_.items.empty())
        fonts_.seed = {"<" + p + "font><" + p + "sz val=\"11\"/><" + p + "name val=\"Calibri\"/><" +
                       p + "family val=\"2\"/></" + p + "font>"};
    if (fills_.items.empty())
        for (const char* pattern : {"none", "gray125"})
            fills_.seed.push_back("<" + p + "fill><" + p + "patternFill patternType=\"" + pattern +
                                  "\"/></" + p + "fill>");
    if (borders_.items.empty())
        borders_.seed = {"<" + p + "border><" + p + "left/><" + p + "right/><" + p + "top/><" + p +
                         "bottom/><" + p + "diagonal/></" + p + "border>"};
    if (xfs_.items.empty())
        xfs_.seed = {"<" + p + "xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"};
}

std::string_view StyleEdit::Item(const List& list, size_t i) const {
    if (i < list.seed.size()) return list.seed[i];
    if (i >= list.items.size()) return {};
    return std::string_view(xml_).substr(list.items[i].first,
                                         list.items[i].second - list.items[i].first);
}

size_t StyleEdit::Add(List& list, std::string record) {
    list.added += record;
    changed_ = true;
    const size_t at = list.Count();
    ++list.addedCount;
    return at;
}

uint32_t StyleEdit::NumberFormat(const std::string& code) {
    if (runtime::IEquals(code, "General")) return 0;
    if (auto it = codes_.find(code); it != codes_.end()) return it->second;
    for (uint32_t id = 1; id < 50; ++id)
        if (!codes_.count(code) && BuiltInNumberFormat(id) == code) return codes_[code] = id;
    uint32_t id = nextCode_++;
    Add(numFmts_, "<" + prefix_ + "numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"" +
                      splice::Escape(EncodeEscapes(code)) + "\"/>");
    return codes_[code] = id;
}

uint32_t StyleEdit::For(uint32_t format, uint32_t base) {
    const auto& xfFormats = layout_.xfFormats;
    if (base < xfFormats.size() && xfFormats[base] == format) return base;
    if (format == FormatTable::kDefault) return 0;
    auto [it, added] = made_.emplace(std::make_pair(format, base), 0);
    if (!added) return it->second;
    const bool known = base < xfFormats.size() && xfFormats[base] != XlsxLayout::kNoFormat;
    const Format was = known ? formats_.Get(xfFormats[base]) : Format{};
    std::string record = Derive(known ? base : 0, was, formats_.Get(format));
    it->second = static_cast<uint32_t>(Add(xfs_, std::move(record)));
    return it->second;
}

uint32_t StyleEdit::ForNew(uint32_t format, uint32_t base) {
    if (base == 0) return For(format, 0);
    if (format == FormatTable::kDefault) return base;
    auto [it, added] = madeNew_.emplace(std::make_pair(format, base), 0);
    if (added)
        it->second = static_cast<uint32_t>(
            Add(xfs_, Derive(base, formats_.Get(FormatTable::kDefault), formats_.Get(format))));
    return it->second;
}

std::string StyleEdit::Derive(uint32_t base, const Format& was, const Format& now) {
    std::string xf(Item(xfs_, base));
    if (xf.empty())
        xf = "<" + prefix_ + "xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>";
    Tag root;
    RootTag(xf, root);
    auto kids = Children(xf);
    std::string open = std::string(xf.substr(0, root.end - root.begin));
    auto set = [&](const char* name, const std::string& value) {
        Tag t;
        RootTag(open, t);
        open = splice::WithAttribute(t, name, value);
    };
    auto index = [&](const char* name) {
        return static_cast<size_t>(
            std::strtoul(splice::Attribute(root, name).value_or("0").c_str(), nullptr, 10));
    };
    if (now.numberFormat != was.numberFormat) {
        set("numFmtId", std::to_string(NumberFormat(now.numberFormat)));
        set("applyNumberFormat", "1");
    }
    if (!(now.font == was.font)) {
        set("fontId", std::to_string(Add(fonts_, Font(index("fontId"), was.font, now.font))));
        set("applyFont", "1");
    }
    if (now.pattern != was.pattern || now.interiorColor != was.interiorColor ||
        now.interiorColorIndex != was.interiorColorIndex) {
        constexpr int32_t kWhite = 0xFFFFFF;
        const bool fill =
            now.pattern != xlNone ||
            (now.interiorColorIndex != xlNone && now.interiorColorIndex != xlAutomatic) ||
            now.interiorColor != kWhite;
        size_t id = 0;
        if (fill) {
            std::string argb = Argb(now.interiorColorIndex, now.interiorColor);
            if (argb.empty()) argb = "FF000000";
            id = Add(fills_, "<" + prefix_ + "fill><" + prefix_ +
                                 "patternFill patternType=\"solid\">" +
                                 ColourElement(prefix_, "fgColor", argb) + "<" + prefix_ +
                                 "bgColor indexed=\"64\"/></" + prefix_ + "patternFill></" +
                                 prefix_ + "fill>");
        }
        set("fillId", std::to_string(id));
        set("applyFill", "1");
    }
    if (!(now.left == was.left && now.top == was.top && now.bottom == was.bottom &&
          now.right == was.right)) {
        set("borderId", std::to_string(Add(borders_, Border(index("borderId"), was, now))));
        set("applyBorder", "1");
    }
    static const std::vector<std::string_view> kXfOrder = {"alignment", "protection", "extLst"};
    if (now.hAlign != was.hAlign || now.vAlign != was.vAlign || now.wrap != was.wrap ||
        now.shrink != was.shrink || now.orientation != was.orientation) {
        std::string alignment = "<" + prefix_ + "alignment/>";
        for (const auto& [name, raw] : kids)
            if (name == "alignment") alignment = raw;
        Tag a;
        RootTag(alignment, a);
        std::string tag = alignment.substr(0, a.end - a.begin);
        auto put = [&](const char* name, std::optional<std::string> value) {
            Tag t;
            RootTag(tag, t);
            tag = splice::WithAttribute(t, name, value);
        };
        auto h = AlignmentCode(kHorizontalAlignments, now.hAlign);
        put("horizontal",
            h && *h ? std::optional<std::string>(std::string(kHorizontalAlignments[*h].name))
                    : std::nullopt);
        auto v = AlignmentCode(kVerticalAlignments, now.vAlign);
        put("vertical", v && now.vAlign != xlBottom
                            ? std::optional<std::string>(std::string(kVerticalAlignments[*v].name))
                            : std::nullopt);
        put("wrapText", now.wrap ? std::optional<std::string>("1") : std::nullopt);
        put("shrinkToFit", now.shrink ? std::optional<std::string>("1") : std::nullopt);
        int32_t rotation = now.orientation == xlUpward     ? 90
                           : now.orientation == xlDownward ? 180
                           : now.orientation == xlVertical ? 255
                           : now.orientation < 0           ? 90 - now.orientation
                                                           : now.orientation;
        put("textRotation",
            rotation ? std::optional<std::string>(std::to_string(rotation)) : std::nullopt);
        if (a.kind == Tag::kStart) {
            size_t end = splice::ElementEnd(alignment, a);
            tag.replace(tag.size() - 1, 1, ">");
            tag += alignment.substr(a.end, end - a.end);
        }
        Put(kids, "alignment", tag, kXfOrder);
        set("applyAlignment", "1");
    }
    if (now.locked != was.locked) {
        Put(kids, "protection",
            "<" + prefix_ + "protection locked=\"" + (now.locked ? "1" : "0") + "\"/>", kXfOrder);
        set("applyProtection", "1");
    }
    if (kids.empty()) {
        if (!open.ends_with("/>")) open.replace(open.size() - 1, 1, "/>");
        return open;
    }
    return Record(open, kids, std::string(root.name));
}

std::string StyleEdit::Font(size_t base, const FontData& was, const FontData& now) {
    std::string record(Item(fonts_, base));
    if (record.empty()) record = "<" + prefix_ + "font/>";
    Tag root;
    RootTag(record, root);
    auto kids = Children(record);
    static const std::vector<std::string_view> kOrder = {
        "b",         "i",  "strike", "condense", "extend", "outline", "shadow", "u",
        "vertAlign", "sz", "color",  "name",     "family", "charset", "scheme"};
    auto flag = [&](const char* name, bool on, bool before) {
        if (on == before) return;
        if (on)
            Put(kids, name, "<" + prefix_ + name + "/>", kOrder);
        else
            Drop(kids, name);
    };
    flag("b", now.bold, was.bold);
    flag("i", now.italic, was.italic);
    flag("strike", now.strikethrough, was.strikethrough);
    flag("outline", now.outline, was.outline);
    flag("shadow", now.shadow, was.shadow);
    if (now.underline != was.underline) {
        const char* u = now.underline == xlUnderlineStyleSingle             ? "single"
                        : now.underline == xlUnderlineStyleDouble           ? "double"
                        : now.underline == xlUnderlineStyleSingleAccounting ? "singleAccounting"
                        : now.underline == xlUnderlineStyleDoubleAccounting ? "doubleAccounting"
                                                                            : nullptr;
        if (u)
            Put(kids, "u", "<" + prefix_ + "u val=\"" + u + "\"/>", kOrder);
        else
            Drop(kids, "u");
    }
    if (now.superscript != was.superscript || now.subscript != was.subscript) {
        if (now.superscript || now.subscript)
            Put(kids, "vertAlign",
                "<" + prefix_ + "vertAlign val=\"" +
                    (now.superscript ? "superscript" : "subscript") + "\"/>",
                kOrder);
        else
            Drop(kids, "vertAlign");
    }
    if (now.size != was.size)
        Put(kids, "sz", "<" + prefix_ + "sz val=\"" + Number(now.size) + "\"/>", kOrder);
    if (now.color != was.color || now.colorIndex != was.colorIndex) {
        std::string argb = Argb(now.colorIndex, now.color);
        if (argb.empty())
            Drop(kids, "color");
        else
            Put(kids, "color", ColourElement(prefix_, "color", argb), kOrder);
    }
    if (now.name != was.name) {
        Put(kids, "name",
            "<" + prefix_ + "name val=\"" + splice::Escape(EncodeEscapes(now.name)) + "\"/>",
            kOrder);
        Drop(kids, "scheme");  // a theme's font would show in place of the name
    }
    std::string open = record.substr(0, root.end - root.begin);
    return Record(open, kids, std::string(root.name));
}

std::string StyleEdit::Border(size_t base, const Format& was, const Format& now) {
    std::string record(Item(borders_, base));
    if (record.empty()) record = "<" + prefix_ + "border/>";
    Tag root;
    RootTag(record, root);
    auto kids = Children(record);
    for (auto& [name, raw] : kids) {
        if (name == "start") name = "left";
        if (name == "end") name = "right";
    }
    static const std::vector<std::string_view> kOrder = {
        "left", "right", "top", "bottom", "diagonal", "vertical", "horizontal"};
    auto side = [&](const char* name, const Line& n, const Line& w) {
        if (n == w) return;
        const size_t code = BorderStyleCode(n);
        std::string raw = "<" + prefix_ + name;
        if (code == 0) {
            raw += "/>";
        } else {
            raw += " style=\"" + std::string(kBorderStyles[code].name) + "\">";
            std::string argb = Argb(n.colorIndex, n.color);
            raw += argb.empty() ? "<" + prefix_ + "color auto=\"1\"/>"
                                : ColourElement(prefix_, "color", argb);
            raw += "</" + prefix_ + name + ">";
        }
        Put(kids, name, raw, kOrder);
    };
    side("left", now.left, was.left);
    side("right", now.right, was.right);
    side("top", now.top, was.top);
    side("bottom", now.bottom, was.bottom);
    std::string open = record.substr(0, root.end - root.begin);
    return Record(open, kids, std::string(root.name));
}

std::string StyleEdit::Result() const {
    if (!changed_) return xml_;
    PartElements part(kStylesOrder);
    if (!part.Read(xml_)) return xml_;
    auto list = [&](const List& l, const char* name) {
        if (l.addedCount == 0) return;
        const std::string count = std::to_string(l.Count());
        std::string records;
        for (const std::string& seed : l.seed) records += seed;
        records += l.added;
        if (l.open == std::string::npos) {  // a list the part lacks is made where it belongs
            part.Add(name, "<" + prefix_ + name + " count=\"" + count + "\">" + records + "</" +
                               prefix_ + name + ">");
            return;
        }
        auto* child = part.Find(name);
        if (!child) return;
        size_t at = l.open;
        Tag open;
        splice::NextTag(xml_, at, open);
        std::string tag = splice::WithAttribute(open, "count", count);
        if (open.kind == Tag::kEmpty)
            child->replacement = AsStartTag(tag) + records + "</" + std::string(open.name) + ">";
        else
            child->replacement = tag + xml_.substr(open.end, l.close - open.end) + records +
                                 xml_.substr(l.close, child->end - l.close);
    };
    list(numFmts_, "numFmts");
    list(fonts_, "fonts");
    list(fills_, "fills");
    list(borders_, "borders");
    list(xfs_, "cellXfs");
    return part.Result();
}

}  // namespace excel
