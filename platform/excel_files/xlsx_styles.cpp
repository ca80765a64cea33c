// The styles of an .xlsx package: its cell formats read as the host's formats. Part of the
// workbook file module.
#include "platform/excel_files/xlsx_styles.h"

#include <utility>

#include "platform/excel_files/style_names.h"
#include "platform/excel_files/xlsx_edit.h"
#include "platform/excel_files/xlsx_theme.h"

namespace excel::xlsx {
namespace {

bool On(const XmlPull& xml) {
    std::string v = xml.AttributeOr("val", "1");
    return v != "0" && v != "false";
}

}  // namespace

Styles::Styles(const PackageParts& parts, const std::string& part, std::vector<uint32_t> theme,
               BookBuilder& book)
    : theme_(std::move(theme)), book_(book) {
    if (!parts.Has(part)) return;
    XmlPull xml(parts, part);
    std::string list;  // the list being read: fonts, fills, borders, cellXfs...
    while (xml.Next()) {
        if (xml.End()) {
            if (xml.Is(list)) list.clear();
            continue;
        }
        if (xml.Is("numFmt")) {
            const auto id = static_cast<size_t>(IntegerOr(xml.Attribute("numFmtId"), 0));
            std::string code = xml.AttributeOr("formatCode", "General");
            CheckFormatCode(code, part, "the number format " + std::to_string(id));
            numFmts_[id] = std::move(code);
        } else if (xml.Is("fonts") || xml.Is("fills") || xml.Is("borders") || xml.Is("cellXfs") ||
                   xml.Is("cellStyleXfs") || xml.Is("dxfs")) {
            list = xml.Name();
        } else if (list == "fonts" && xml.Is("font")) {
            fonts_.push_back(ReadFont(xml));
        } else if (list == "fills" && xml.Is("fill")) {
            fills_.push_back(ReadFill(xml));
        } else if (list == "borders" && xml.Is("border")) {
            borders_.push_back(ReadBorder(xml));
        } else if (list == "cellXfs" && xml.Is("xf")) {
            xfs_.push_back(ReadXf(xml));
        } else if (list == "cellStyleXfs" || list == "dxfs") {
            xml.Skip();
        }
    }
}

uint32_t Styles::FormatOf(int64_t s) {
    if (s < 0 || static_cast<size_t>(s) >= xfs_.size()) return FormatTable::kDefault;
    if (made_.size() < xfs_.size()) made_.resize(xfs_.size());
    auto& m = made_[static_cast<size_t>(s)];
    if (!m) m = book_.Intern(Make(xfs_[static_cast<size_t>(s)]));
    return *m;
}

std::vector<uint32_t> Styles::Made() const {
    std::vector<uint32_t> out(xfs_.size(), XlsxLayout::kNoFormat);
    if (!out.empty()) out[0] = FormatTable::kDefault;  // what the cells without one read as
    for (size_t i = 1; i < made_.size(); ++i)
        if (made_[i]) out[i] = *made_[i];
    return out;
}

const std::string& Styles::NumberFormatOf(int64_t s) const {
    static const std::string kGeneral = "General";
    if (s < 0 || static_cast<size_t>(s) >= xfs_.size()) return kGeneral;
    return Code(xfs_[static_cast<size_t>(s)].numFmt);
}

const std::string& Styles::Code(size_t id) const {
    auto it = numFmts_.find(id);
    if (it != numFmts_.end()) return it->second;
    auto [at, added] = builtIn_.emplace(id, "");
    if (added) at->second = BuiltInNumberFormat(id);
    return at->second;
}

FontData Styles::ReadFont(XmlPull& xml) {
    FontData f;
    if (xml.End()) return f;
    const int depth = xml.Depth();
    while (xml.Next() && !(xml.End() && xml.Depth() == depth)) {
        if (!xml.Start()) continue;
        if (xml.Is("b"))
            f.bold = On(xml);
        else if (xml.Is("i"))
            f.italic = On(xml);
        else if (xml.Is("strike"))
            f.strikethrough = On(xml);
        else if (xml.Is("outline"))
            f.outline = On(xml);
        else if (xml.Is("shadow"))
            f.shadow = On(xml);
        else if (xml.Is("sz"))
            f.size = NumberOr(xml.Attribute("val"), f.size);
        else if (xml.Is("name"))
            f.name = xml.AttributeOr("val", f.name);
        else if (xml.Is("u")) {
            static const std::map<std::string, int32_t> kUnderline = {
                {"single", xlUnderlineStyleSingle},
                {"double", xlUnderlineStyleDouble},
                {"singleAccounting", xlUnderlineStyleSingleAccounting},
                {"doubleAccounting", xlUnderlineStyleDoubleAccounting},
                {"none", xlUnderlineStyleNone}};
            auto it = kUnderline.find(xml.AttributeOr("val", "single"));
            f.underline = it == kUnderline.end() ? xlUnderlineStyleSingle : it->second;
        } else if (xml.Is("vertAlign")) {
            f.superscript = xml.AttributeOr("val") == "superscript";
            f.subscript = xml.AttributeOr("val") == "subscript";
        } else if (xml.Is("color")) {
            if (auto c = ColourOf(xml, theme_)) f.color = Bgr(*c);
        }
    }
    return f;
}

Fill Styles::ReadFill(XmlPull& xml) {
    Fill fill;
    if (xml.End()) return fill;
    const int depth = xml.Depth();
    std::string type;
    while (xml.Next() && !(xml.End() && xml.Depth() == depth)) {
        if (!xml.Start()) continue;
        if (xml.Is("patternFill")) {
            type = xml.AttributeOr("patternType", "none");
        } else if (xml.Is("gradientFill")) {
            type = "gradient";
        } else if (xml.Is("fgColor") || (xml.Is("color") && type == "gradient" && !fill.solid)) {
            if (auto c = ColourOf(xml, theme_)) {
                fill.colour = *c;
                fill.solid = true;
            }
        }
    }
    if (type == "none" || type.empty()) return {};
    if (type == "solid") {
        fill.solid = true;
    } else {
        fill.pattern = true;
        fill.solid = true;
    }
    return fill;
}

std::array<Line, 4> Styles::ReadBorder(XmlPull& xml) {
    std::array<Line, 4> sides;
    if (xml.End()) return sides;
    const int depth = xml.Depth();
    Line* side = nullptr;
    while (xml.Next() && !(xml.End() && xml.Depth() == depth)) {
        if (!xml.Start()) {
            continue;
        }
        if (xml.Is("left") || xml.Is("start") || xml.Is("top") || xml.Is("bottom") ||
            xml.Is("right") || xml.Is("end")) {
            side = &sides[xml.Is("left") || xml.Is("start") ? 0
                          : xml.Is("top")                   ? 1
                          : xml.Is("bottom")                ? 2
                                                            : 3];
            *side = LineOfBorderStyle(xml.AttributeOr("style"));
        } else if (xml.Is("diagonal")) {
            side = nullptr;
        } else if (xml.Is("color") && side && side->style != xlLineStyleNone) {
            if (auto c = ColourOf(xml, theme_)) side->color = Bgr(*c);
        }
    }
    return sides;
}

Xf Styles::ReadXf(XmlPull& xml) {
    Xf x;
    x.numFmt = static_cast<size_t>(IntegerOr(xml.Attribute("numFmtId"), 0));
    x.font = static_cast<size_t>(IntegerOr(xml.Attribute("fontId"), 0));
    x.fill = static_cast<size_t>(IntegerOr(xml.Attribute("fillId"), 0));
    x.border = static_cast<size_t>(IntegerOr(xml.Attribute("borderId"), 0));
    if (xml.End()) return x;
    const int depth = xml.Depth();
    while (xml.Next() && !(xml.End() && xml.Depth() == depth)) {
        if (!xml.Start()) continue;
        if (xml.Is("alignment")) {
            x.hAlign = AlignmentOf(kHorizontalAlignments, xml.AttributeOr("horizontal"), xlGeneral);
            x.vAlign = AlignmentOf(kVerticalAlignments, xml.AttributeOr("vertical"), xlBottom);
            x.wrap = IntegerOr(xml.Attribute("wrapText"), 0) != 0 ||
                     xml.AttributeOr("wrapText") == "true";
            x.shrink = IntegerOr(xml.Attribute("shrinkToFit"), 0) != 0 ||
                       xml.AttributeOr("shrinkToFit") == "true";
            int64_t rotation = IntegerOr(xml.Attribute("textRotation"), 0);
            if (rotation == 255)
                x.orientation = xlVertical;  // letters stacked
            else if (rotation > 90 && rotation <= 180)
                x.orientation = static_cast<int32_t>(90 - rotation);
            else if (rotation > 0 && rotation <= 90)
                x.orientation = static_cast<int32_t>(rotation);
        } else if (xml.Is("protection")) {
            std::string locked = xml.AttributeOr("locked", "1");
            x.locked = locked != "0" && locked != "false";
        }
    }
    return x;
}

Format Styles::Make(const Xf& x) {
    Format f;
    f.numberFormat = Code(x.numFmt);
    if (x.font < fonts_.size()) f.font = fonts_[x.font];
    if (x.fill < fills_.size() && fills_[x.fill].solid) {
        f.pattern = xlSolid;
        f.interiorColor = Bgr(fills_[x.fill].colour);
        if (fills_[x.fill].pattern) book_.Unkept("fill pattern", "fill patterns");
    }
    if (x.border < borders_.size()) {
        const auto& b = borders_[x.border];
        f.left = b[0];
        f.top = b[1];
        f.bottom = b[2];
        f.right = b[3];
    }
    f.hAlign = x.hAlign;
    f.vAlign = x.vAlign;
    f.wrap = x.wrap;
    f.shrink = x.shrink;
    f.orientation = x.orientation;
    f.locked = x.locked;
    return f;
}

}  // namespace excel::xlsx
