// Reading an .xlsx package into the object model: every sheet with its values (shared and inline
// texts), formulas with their cached values (shared and array formulas included), cell formats
// (number formats, fonts, fills, borders, alignment, protection), column widths, row heights,
// hidden rows and columns, merged cells, hyperlinks, selections, protection, defined names and
// the active sheet; what the model does not keep is counted. Part of the workbook file module.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>

#include "platform/excel_files/book_builder.h"
#include "platform/excel_files/package_reader.h"
#include "platform/excel_files/style_names.h"
#include "platform/excel_files/xlsx_edit.h"
#include "runtime/strings.h"

namespace excel {
namespace {

// ---- colours ------------------------------------------------------------------------------

// The spreadsheet format's indexed colours (0 to 63) as 0xRRGGBB: eight plain ones, then the
// host's palette.
uint32_t Indexed(int64_t i) {
    constexpr uint32_t kPlain[8] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00,
                                    0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF};
    return i < 8 ? kPlain[i] : kPalette[i - 8];
}

// The host's colour (0x00BBGGRR) of an 0xRRGGBB.
int32_t Bgr(uint32_t rgb) {
    return static_cast<int32_t>((rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF));
}

// A colour lightened (tint > 0) or darkened (tint < 0) as the format defines it: in HSL.
uint32_t Tinted(uint32_t rgb, double tint) {
    if (tint == 0 || !std::isfinite(tint)) return rgb;
    tint = std::clamp(tint, -1.0, 1.0);
    double r = (rgb >> 16 & 0xFF) / 255.0, g = (rgb >> 8 & 0xFF) / 255.0, b = (rgb & 0xFF) / 255.0;
    double hi = std::max({r, g, b}), lo = std::min({r, g, b});
    double l = (hi + lo) / 2, s = 0, h = 0;
    if (hi != lo) {
        double d = hi - lo;
        s = l > 0.5 ? d / (2 - hi - lo) : d / (hi + lo);
        if (hi == r)
            h = (g - b) / d + (g < b ? 6 : 0);
        else if (hi == g)
            h = (b - r) / d + 2;
        else
            h = (r - g) / d + 4;
        h /= 6;
    }
    l = tint < 0 ? l * (1 + tint) : l * (1 - tint) + tint;
    auto channel = [&](double t) {
        double q = l < 0.5 ? l * (1 + s) : l + s - l * s, p = 2 * l - q;
        if (t < 0) t += 1;
        if (t > 1) t -= 1;
        if (t < 1.0 / 6) return p + (q - p) * 6 * t;
        if (t < 0.5) return q;
        if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
        return p;
    };
    auto byte = [](double v) {
        return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
    };
    if (s == 0) return byte(l) << 16 | byte(l) << 8 | byte(l);
    return byte(channel(h + 1.0 / 3)) << 16 | byte(channel(h)) << 8 | byte(channel(h - 1.0 / 3));
}

// The theme's colours in the order the format numbers them: light 1, dark 1, light 2, dark 2,
// the six accents, the link colours.
std::vector<uint32_t> ThemeColours(const PackageParts& parts, const std::string& part) {
    std::vector<uint32_t> scheme;  // as the theme lists them: dark 1, light 1, dark 2, light 2...
    if (parts.Has(part)) {
        XmlPull xml(parts, part);
        bool inScheme = false;
        while (xml.Next()) {
            if (xml.Is("clrScheme")) {
                inScheme = xml.Start();
                continue;
            }
            if (!inScheme || !xml.Start()) continue;
            if (xml.Is("srgbClr"))
                scheme.push_back(static_cast<uint32_t>(
                    std::strtoul(xml.AttributeOr("val").c_str(), nullptr, 16) & 0xFFFFFF));
            else if (xml.Is("sysClr"))
                scheme.push_back(static_cast<uint32_t>(
                    std::strtoul(xml.AttributeOr("lastClr", "000000").c_str(), nullptr, 16) &
                    0xFFFFFF));
        }
    }
    if (scheme.size() < 12)
        scheme = {0x000000, 0xFFFFFF, 0x44546A, 0xE7E6E6, 0x4472C4, 0xED7D31,
                  0xA5A5A5, 0xFFC000, 0x5B9BD5, 0x70AD47, 0x0563C1, 0x954F72};
    std::swap(scheme[0], scheme[1]);
    std::swap(scheme[2], scheme[3]);
    return scheme;
}

// A <color> element: the colour it names as 0xRRGGBB; nullopt for an automatic colour.
std::optional<uint32_t> ColourOf(const XmlPull& xml, const std::vector<uint32_t>& theme) {
    if (xml.AttributeOr("auto") == "1" || xml.AttributeOr("auto") == "true") return std::nullopt;
    double tint = NumberOr(xml.Attribute("tint"), 0);
    if (auto rgb = xml.Attribute("rgb"))
        return Tinted(static_cast<uint32_t>(std::strtoul(rgb->c_str(), nullptr, 16) & 0xFFFFFF),
                      tint);
    if (auto t = xml.Attribute("theme")) {
        int64_t i = IntegerOr(t, -1);
        if (i >= 0 && static_cast<size_t>(i) < theme.size())
            return Tinted(theme[static_cast<size_t>(i)], tint);
        return std::nullopt;
    }
    if (auto ix = xml.Attribute("indexed")) {
        int64_t i = IntegerOr(ix, -1);
        if (i >= 0 && i < 64) return Tinted(Indexed(i), tint);
    }
    return std::nullopt;
}

bool On(const XmlPull& xml) {
    std::string v = xml.AttributeOr("val", "1");
    return v != "0" && v != "false";
}

// ---- styles -------------------------------------------------------------------------------

struct Fill {
    bool solid = false;    // a colour of its own
    bool pattern = false;  // a pattern or gradient, shown as its colour
    uint32_t colour = 0xFFFFFF;
};

struct Xf {
    size_t numFmt = 0, font = 0, fill = 0, border = 0;
    int32_t hAlign = xlGeneral, vAlign = xlBottom, orientation = 0;
    bool wrap = false, shrink = false, locked = true;
};

class Styles {
  public:
    Styles(const PackageParts& parts, const std::string& part, std::vector<uint32_t> theme,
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
            } else if (xml.Is("fonts") || xml.Is("fills") || xml.Is("borders") ||
                       xml.Is("cellXfs") || xml.Is("cellStyleXfs") || xml.Is("dxfs")) {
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

    // The format of a cell's style number, interned once.
    uint32_t FormatOf(int64_t s) {
        if (s < 0 || static_cast<size_t>(s) >= xfs_.size()) return FormatTable::kDefault;
        if (made_.size() < xfs_.size()) made_.resize(xfs_.size());
        auto& m = made_[static_cast<size_t>(s)];
        if (!m) m = book_.Intern(Make(xfs_[static_cast<size_t>(s)]));
        return *m;
    }

    // The format each style number was read as, for the in-place edit.
    std::vector<uint32_t> Made() const {
        std::vector<uint32_t> out(xfs_.size(), XlsxLayout::kNoFormat);
        if (!out.empty()) out[0] = FormatTable::kDefault;  // what the cells without one read as
        for (size_t i = 1; i < made_.size(); ++i)
            if (made_[i]) out[i] = *made_[i];
        return out;
    }

    const std::string& NumberFormatOf(int64_t s) const {
        static const std::string kGeneral = "General";
        if (s < 0 || static_cast<size_t>(s) >= xfs_.size()) return kGeneral;
        return Code(xfs_[static_cast<size_t>(s)].numFmt);
    }

  private:
    const std::string& Code(size_t id) const {
        auto it = numFmts_.find(id);
        if (it != numFmts_.end()) return it->second;
        auto [at, added] = builtIn_.emplace(id, "");
        if (added) at->second = BuiltInNumberFormat(id);
        return at->second;
    }

    FontData ReadFont(XmlPull& xml) {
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

    Fill ReadFill(XmlPull& xml) {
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
            } else if (xml.Is("fgColor") ||
                       (xml.Is("color") && type == "gradient" && !fill.solid)) {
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

    std::array<Line, 4> ReadBorder(XmlPull& xml) {  // left, top, bottom, right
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

    Xf ReadXf(XmlPull& xml) {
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
                x.hAlign =
                    AlignmentOf(kHorizontalAlignments, xml.AttributeOr("horizontal"), xlGeneral);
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

    Format Make(const Xf& x) {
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

    std::vector<uint32_t> theme_;
    BookBuilder& book_;
    std::map<size_t, std::string> numFmts_;
    mutable std::map<size_t, std::string> builtIn_;
    std::vector<FontData> fonts_;
    std::vector<Fill> fills_;
    std::vector<std::array<Line, 4>> borders_;
    std::vector<Xf> xfs_;
    std::vector<std::optional<uint32_t>> made_;
};

// ---- texts --------------------------------------------------------------------------------

// A string item (<si> of the shared strings, <is> of a cell) at its start: its text, the runs
// joined, phonetic guides left out. `rich` is set when its runs carry formats of their own.
std::string StringItem(XmlPull& xml, bool& rich) {
    std::string text;
    if (xml.End()) return text;
    const int depth = xml.Depth();
    while (xml.Next() && !(xml.End() && xml.Depth() == depth)) {
        if (!xml.Start()) continue;
        if (xml.Is("t"))
            text += DecodeEscapes(xml.ReadText());
        else if (xml.Is("rPh"))
            xml.Skip();
        else if (xml.Is("rPr")) {
            rich = true;
            xml.Skip();
        }
    }
    return text;
}

struct SharedStrings {
    std::string part;
    std::vector<std::string> texts;
    std::vector<bool> rich;
};

SharedStrings ReadSharedStrings(const PackageParts& parts, const std::string& part) {
    SharedStrings out;
    out.part = part;
    if (!parts.Has(part)) return out;
    XmlPull xml(parts, part);
    while (xml.Next()) {
        if (!xml.Start() || !xml.Is("si")) continue;
        bool rich = false;
        out.texts.push_back(StringItem(xml, rich));
        out.rich.push_back(rich);
    }
    return out;
}

// ---- sheets -------------------------------------------------------------------------------

// "B3" as a row and column; false when it is no cell of the grid.
bool CellOf(Application& app, std::string_view ref, int32_t& r, int32_t& c) {
    return ParseCellA1(ref, app.MaxRows(), app.MaxColumns(), r, c);
}

// "B3:C4" or "B3" as a block; false when it is none.
bool BlockOf(Application& app, std::string_view ref, Rect& rect) {
    return ParseAreaA1(ref, app.MaxRows(), app.MaxColumns(), rect);
}

// The column width a file gives (characters of the default font's digit, padding included) in
// the host's characters.
double Characters(double width) {
    return std::max(0.0, std::round((width * 7 - 5) / 7 * 100) / 100);
}

class SheetReader {
  public:
    SheetReader(BookBuilder& book, size_t sheet, const PackageParts& parts, std::string part,
                Styles& styles, const SharedStrings& strings, bool date1904,
                XlsxSheetLayout* layout)
        : book_(book),
          app_(book.App()),
          sheet_(sheet),
          parts_(parts),
          part_(std::move(part)),
          styles_(styles),
          strings_(strings),
          date1904_(date1904),
          layout_(layout) {}

    void Read() {
        rels_ = ReadRelationships(parts_, part_);
        SheetData& d = book_.Sheet(sheet_).Data();
        XmlPull xml(parts_, part_);
        book_.Reading(part_);
        int32_t row = 0, column = 0;
        // The first view's selection in its active pane (the pane comes first), else its first.
        int views = 0;
        std::string activePane = "topLeft";
        bool selection = false, inActivePane = false;
        while (xml.Next()) {
            if (!xml.Start()) continue;
            const std::string_view name = xml.Name();
            if (name == "c") {
                int32_t r = row, c = column + 1;
                if (auto ref = xml.Attribute("r");
                    ref && (ref->find('$') != std::string::npos || !CellOf(app_, *ref, r, c)))
                    throw DamagedPackage("its part " + part_ + " names no cell " + *ref);
                if (r < 1) r = 1;
                column = c;
                ReadCell(xml, r, c);
            } else if (name == "row") {
                if (auto r = xml.Attribute("r")) {
                    auto number = WholeNumber(*r, app_.MaxRows());
                    if (!number || *number < 1)
                        throw DamagedPackage("its part " + part_ + " names no row " + *r);
                    row = static_cast<int32_t>(*number);
                } else {
                    ++row;
                }
                column = 0;
                CheckInGrid(app_, row, 1);
                if (On(xml, "customHeight"))
                    d.rowHeights[row] = std::round(NumberOr(xml.Attribute("ht"), 15) * 4) / 4;
                if (On(xml, "hidden")) {
                    d.hiddenRows.insert(row);
                    if (!d.rowHeights.count(row))
                        d.rowHeights[row] = NumberOr(xml.Attribute("ht"), kDefaultRowHeight);
                }
                if (On(xml, "customFormat")) RowStyle(xml, row);
            } else if (name == "col") {
                Columns(xml, d);
            } else if (name == "sheetView") {
                ++views;
            } else if (name == "selection" && views <= 1 && !inActivePane) {
                inActivePane = xml.AttributeOr("pane", "topLeft") == activePane;
                if (!selection || inActivePane) Selection(xml, d);
                selection = true;
            } else if (name == "mergeCell") {
                Rect m;
                if (BlockOf(app_, xml.AttributeOr("ref"), m) && !(m.r1 == m.r2 && m.c1 == m.c2))
                    d.merges.push_back(m);
            } else if (name == "hyperlink") {
                Hyperlink(xml);
            } else if (name == "sheetProtection") {
                Protection(xml, d);
            } else if (name == "dataValidation") {
                book_.Unkept("data validation", "data validations");
            } else if (name == "conditionalFormatting") {
                book_.Unkept("conditional format", "conditional formats");
            } else if (name == "autoFilter") {
                book_.Unkept("auto filter", "auto filters");
            } else if (name == "pane") {
                if (views <= 1) activePane = xml.AttributeOr("activePane", "topLeft");
                if (xml.AttributeOr("state") == "frozen" ||
                    xml.AttributeOr("state") == "frozenSplit")
                    book_.Unkept("frozen pane", "frozen panes");
                else
                    book_.Unkept("split window", "split windows");
            } else if (name == "drawing") {
                Drawing(xml);
            }
            // The extensions are read as they come: a validation or a conditional format kept
            // there (one that names another sheet) is counted too.
        }
        for (const auto& [id, rel] : rels_) {
            if (rel.type == "comments" && !rel.external) Comments(rel.target);
            if (rel.type == "table" && !rel.external) Table(rel.target);
            if (rel.type == "pivotTable") book_.Unkept("pivot table", "pivot tables");
        }
    }

  private:
    [[noreturn]] void Refuse(int32_t r, int32_t c, const std::string& why) const {
        throw DamagedPackage("its part " + part_ + " has a cell " + ColumnLetters(c) +
                             std::to_string(r) + " " + why);
    }

    // A value of the file for a message: its start when it is long.
    static std::string Shown(const std::string& value) {
        return value.size() <= 40
                   ? value
                   : value.substr(0, 20) + "... (" + std::to_string(value.size()) + " characters)";
    }

    static bool On(const XmlPull& xml, const char* attribute) {
        std::string v = xml.AttributeOr(attribute);
        return v == "1" || v == "true";
    }

    void ReadCell(XmlPull& xml, int32_t r, int32_t c) {
        const int64_t style = IntegerOr(xml.Attribute("s"), 0);
        const std::string type = xml.AttributeOr("t", "n");
        std::optional<std::string> value;
        std::optional<std::string> inlineText;
        std::optional<std::string> formula;
        std::string formulaType, formulaRef;
        int64_t shared = -1;
        bool rich = false;
        if (xml.Start()) {
            const int depth = xml.Depth();
            while (xml.Next() && !(xml.End() && xml.Depth() == depth)) {
                if (!xml.Start()) continue;
                if (xml.Is("v")) {
                    value = xml.ReadText();
                } else if (xml.Is("is")) {
                    inlineText = StringItem(xml, rich);
                } else if (xml.Is("f")) {
                    formulaType = xml.AttributeOr("t", "normal");
                    formulaRef = xml.AttributeOr("ref");
                    shared = IntegerOr(xml.Attribute("si"), -1);
                    formula = DecodeEscapes(xml.ReadText());
                } else {
                    xml.Skip();
                }
            }
        }
        const uint32_t format = style ? styles_.FormatOf(style) : FormatTable::kDefault;
        Variant v;
        if (type == "s") {
            if (value) {
                auto i = WholeNumber(*value, static_cast<int64_t>(strings_.texts.size()) - 1);
                if (!i)
                    Refuse(r, c,
                           "that names shared text " + Shown(*value) + ", which " +
                               (strings_.part.empty() ? "the package" : strings_.part) +
                               " does not hold");
                v = Variant(strings_.texts[static_cast<size_t>(*i)]);
                rich = strings_.rich[static_cast<size_t>(*i)];
            }
        } else if (type == "inlineStr") {
            v = Variant(inlineText ? *inlineText : DecodeEscapes(value.value_or("")));
        } else if (type == "str") {
            if (value) v = Variant(DecodeEscapes(*value));
        } else if (type == "b") {
            if (value && *value != "0" && *value != "1" && *value != "true" && *value != "false")
                Refuse(r, c, "whose value " + Shown(*value) + " is neither TRUE nor FALSE");
            if (value) v = Variant(*value == "1" || *value == "true");
        } else if (type == "e") {
            if (value) {
                int32_t code = ErrorCodeOf(*value);
                v = code ? Variant::CVErr(code) : Variant(*value);
            }
        } else if (type == "d") {
            double serial = 0;
            if (value && DateTimeSerial(*value, serial)) v = Variant(serial);
        } else if (value && !value->empty()) {
            double d = NumberOr(value, std::nan(""));
            if (!std::isfinite(d)) Refuse(r, c, "whose value " + Shown(*value) + " is no number");
            // The 1904 date system counts from 1904: the host counts from 1900.
            if (date1904_ && IsDateFormat(styles_.NumberFormatOf(style))) d += 1462;
            v = Variant(d);
        }
        if (rich) book_.Unkept("text with formatted parts", "texts with formatted parts");
        if (!formula && v.IsEmpty() && format == FormatTable::kDefault) return;
        Cell& cell = book_.At(sheet_, r, c);
        cell.format = format;
        cell.value = v;
        if (!formula) return;
        std::string text = *formula;
        if (formulaType == "shared" && shared >= 0) {
            auto it = masters_.find(shared);
            if (!text.empty()) {
                masters_[shared] = {text, r, c};
            } else if (it != masters_.end()) {
                text = MoveFormula(it->second.text, r - it->second.r, c - it->second.c,
                                   app_.MaxRows(), app_.MaxColumns());
            }
        } else if (formulaType == "dataTable") {
            book_.Unkept("data table", "data tables");
            return;
        }
        if (text.empty()) return;
        Rect block{r, c, r, c};
        const bool array =
            formulaType == "array" && (formulaRef.empty() || BlockOf(app_, formulaRef, block));
        book_.AddFormula(sheet_, r, c, "=" + text, v, array ? &block : nullptr);
    }

    void Columns(const XmlPull& xml, SheetData& d) {
        int64_t first = IntegerOr(xml.Attribute("min"), 0),
                last = IntegerOr(xml.Attribute("max"), 0);
        if (first < 1 || last < first) return;
        last = std::min<int64_t>(last, app_.MaxColumns());
        CheckInGrid(app_, 1, static_cast<int32_t>(first));
        const bool hidden = On(xml, "hidden");
        if (const int64_t style = IntegerOr(xml.Attribute("style"), 0); style > 0 && layout_) {
            styles_.FormatOf(style);  // so that the edit knows the format it was read as
            layout_->columnStyles.push_back(
                {static_cast<int32_t>(first), static_cast<int32_t>(last), uint32_t(style)});
        }
        auto width = xml.Attribute("width");
        // A wide range of columns at their default width is no width of the user's.
        const bool keep = width && (On(xml, "customWidth") || last - first < 1024);
        for (int64_t c = first; c <= last; ++c) {
            const auto col = static_cast<int32_t>(c);
            if (keep) d.columnWidths[col] = Characters(NumberOr(width, kDefaultColumnWidth));
            if (hidden) {
                d.hiddenColumns.insert(col);
                if (!d.columnWidths.count(col)) d.columnWidths[col] = kDefaultColumnWidth;
            }
        }
    }

    void Selection(const XmlPull& xml, SheetData& d) {
        int32_t r = 1, c = 1;
        if (!CellOf(app_, xml.AttributeOr("activeCell", "A1"), r, c)) return;
        d.activeCell = {r, c};
        d.selection = {r, c, r, c};
        // The block of the selection that holds the active cell.
        std::string sqref = xml.AttributeOr("sqref");
        size_t at = 0;
        while (at < sqref.size()) {
            size_t blank = sqref.find(' ', at);
            std::string part =
                sqref.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
            Rect block;
            if (BlockOf(app_, part, block) && block.Contains(r, c)) {
                d.selection = block;
                break;
            }
            if (blank == std::string::npos) break;
            at = blank + 1;
        }
    }

    // The style a row gives the cells it does not hold, for the edit.
    void RowStyle(const XmlPull& xml, int32_t row) {
        const int64_t style = IntegerOr(xml.Attribute("s"), 0);
        if (style <= 0 || !layout_) return;
        styles_.FormatOf(style);
        layout_->rowStyles[row] = static_cast<uint32_t>(style);
    }

    // A table of the sheet: the model knows its name and its block of data (a heading's edit
    // renames its column), which the host does not keep.
    void Table(const std::string& part) {
        book_.Unkept("table", "tables");
        if (!parts_.Has(part)) return;
        XmlPull xml(parts_, part);
        while (xml.Next()) {
            if (!xml.Start() || !xml.Is("table")) continue;
            XlsxTable t{
                part, {}, static_cast<int32_t>(IntegerOr(xml.Attribute("headerRowCount"), 1))};
            const auto totals = static_cast<int32_t>(IntegerOr(xml.Attribute("totalsRowCount"), 0));
            if (!BlockOf(app_, xml.AttributeOr("ref"), t.block) || t.headerRows < 0 || totals < 0)
                return;
            Rect data = t.block;
            data.r1 += t.headerRows;
            data.r2 -= totals;
            if (data.r1 > data.r2) data = t.block;
            book_.AddTable(xml.AttributeOr("displayName", xml.AttributeOr("name")), sheet_, data);
            if (layout_) layout_->tables.push_back(std::move(t));
            return;
        }
    }

    void Hyperlink(const XmlPull& xml) {
        Rect block;
        if (!BlockOf(app_, xml.AttributeOr("ref"), block)) return;
        std::string address;
        if (auto id = xml.AttributeIn(ns::kRelationships, "id")) {
            auto it = rels_.find(*id);
            if (it != rels_.end()) address = it->second.target;
        }
        std::string location = xml.AttributeOr("location");
        if (address.empty() && location.empty()) return;
        book_.AddHyperlink(sheet_, block.r1, block.c1, address, location,
                           xml.AttributeOr("tooltip"));
    }

    void Protection(const XmlPull& xml, SheetData& d) {
        if (!On(xml, "sheet")) return;
        d.protectedContents = true;
        // The password is kept as the file holds it: its hash.
        for (const char* a : {"password", "algorithmName", "hashValue", "saltValue", "spinCount"})
            if (auto v = xml.Attribute(a)) d.protectionHash.push_back({a, *v});
    }

    // The drawing's charts, pictures and shapes, none of which the host keeps.
    void Drawing(const XmlPull& xml) {
        auto id = xml.AttributeIn(ns::kRelationships, "id");
        auto it = id ? rels_.find(*id) : rels_.end();
        if (it == rels_.end() || it->second.external || !parts_.Has(it->second.target)) return;
        XmlPull drawing(parts_, it->second.target);
        int anchorDepth = -1;
        bool chart = false, picture = false;
        while (drawing.Next()) {
            const bool anchor = drawing.Is("twoCellAnchor") || drawing.Is("oneCellAnchor") ||
                                drawing.Is("absoluteAnchor");
            if (anchor && drawing.Start() && anchorDepth < 0) {
                anchorDepth = drawing.Depth();
                chart = picture = false;
            } else if (anchor && drawing.End() && drawing.Depth() == anchorDepth) {
                anchorDepth = -1;
                if (chart)
                    book_.Unkept("chart", "charts");
                else if (picture)
                    book_.Unkept("picture", "pictures");
                else
                    book_.Unkept("shape", "shapes");
            } else if (drawing.Start() && anchorDepth >= 0) {
                chart = chart || drawing.Is("chart");
                picture = picture || drawing.Is("pic");
            }
        }
    }

    void Comments(const std::string& part) {
        if (!parts_.Has(part)) return;
        XmlPull xml(parts_, part);
        int32_t count = 0;
        while (xml.Next())
            if (xml.Start() && xml.Is("comment")) {
                ++count;
                xml.Skip();
            }
        book_.Unkept("comment", "comments", count);
    }

    struct Master {
        std::string text;
        int32_t r, c;
    };
    BookBuilder& book_;
    Application& app_;
    size_t sheet_;
    const PackageParts& parts_;
    std::string part_;
    Styles& styles_;
    const SharedStrings& strings_;
    bool date1904_;
    XlsxSheetLayout* layout_;
    std::map<std::string, Relationship> rels_;
    std::map<int64_t, Master> masters_;
};

// The package's layout: the workbook part its relationships name, and the parts that the
// workbook's own relationships name.
struct BookParts {
    std::string book = "xl/workbook.xml", styles, strings, theme, macro;
    std::map<std::string, Relationship> rels;  // the workbook's
};

// The package's layout; what the workbook's relationships name that the book does not keep (a
// macro project, links to other workbooks) is counted.
BookParts ReadBookParts(BookBuilder& book, const PackageParts& parts) {
    BookParts p;
    for (const auto& [id, rel] : ReadRelationships(parts, ""))
        if (rel.type == "officeDocument" && !rel.external) p.book = rel.target;
    if (!parts.Has(p.book)) throw DamagedPackage("it has no part " + p.book);
    p.rels = ReadRelationships(parts, p.book);
    for (const auto& [id, rel] : p.rels) {
        if (rel.type == "styles") p.styles = rel.target;
        if (rel.type == "sharedStrings") p.strings = rel.target;
        if (rel.type == "theme") p.theme = rel.target;
        if (rel.type == "vbaProject") {
            book.Unkept("macro project", "macro projects");
            if (!rel.external) p.macro = rel.target;
        }
        if (rel.type == "externalLink")
            book.Unkept("link to another workbook", "links to other workbooks");
        if (rel.type == "pivotCacheDefinition") continue;
    }
    return p;
}

struct SheetEntry {
    std::string name, id, part, state, type, target;
};

struct NameEntry {
    std::string name, text;
    int64_t localSheet;  // -1: the workbook's
    bool hidden;
};

// What the workbook part holds: its sheets in order, its defined names, its active sheet and its
// date system.
struct WorkbookPart {
    std::vector<SheetEntry> sheets;
    std::vector<NameEntry> names;
    int64_t activeTab = 0;
    bool date1904 = false;
    bool fullCalcOnLoad = false;  // its formulas' cached values are to be computed again
};

// The sheet the reader stands at: a part of the package that its relationship names, which is
// none the workbook has for another use.
SheetEntry ReadSheetEntry(XmlPull& xml, const PackageParts& parts, const BookParts& p) {
    SheetEntry e;
    e.name = DecodeEscapes(xml.AttributeOr("name"));
    e.state = xml.AttributeOr("state", "visible");
    e.id = xml.AttributeInOr(ns::kRelationships, "id");
    // A sheet is a part of the package that its relationship names.
    auto it = p.rels.find(e.id);
    const std::string sheet = "its sheet '" + e.name + "'";
    if (it == p.rels.end())
        throw DamagedPackage(sheet + " has no part: " + p.book + " names no relationship '" + e.id +
                             "'");
    if (it->second.external)
        throw DamagedPackage(sheet + " lies outside the package (" + it->second.target + ")");
    if (!parts.Has(it->second.target))
        throw DamagedPackage(sheet + " is the part " + it->second.target +
                             ", which the package does not hold");
    // A part the workbook has for another use would be read twice as two things.
    const std::string& target = it->second.target;
    if (target == p.book || target == p.styles || target == p.strings || target.ends_with(".rels"))
        throw DamagedPackage(sheet + " is the part " + target +
                             ", which is no sheet but the workbook's " +
                             (target == p.book      ? "own part"
                              : target == p.styles  ? "styles"
                              : target == p.strings ? "shared texts"
                                                    : "relationships"));
    e.type = it->second.type;
    e.target = target;
    e.part = e.type == "worksheet" ? target : "";
    return e;
}

WorkbookPart ReadWorkbookPart(const PackageParts& parts, const BookParts& p) {
    WorkbookPart w;
    XmlPull xml(parts, p.book);
    while (xml.Next()) {
        if (!xml.Start()) continue;
        if (xml.Is("sheet")) {
            w.sheets.push_back(ReadSheetEntry(xml, parts, p));
        } else if (xml.Is("workbookView")) {
            w.activeTab = IntegerOr(xml.Attribute("activeTab"), 0);
        } else if (xml.Is("workbookPr")) {
            std::string v = xml.AttributeOr("date1904");
            w.date1904 = v == "1" || v == "true";
        } else if (xml.Is("calcPr")) {
            std::string v = xml.AttributeOr("fullCalcOnLoad");
            w.fullCalcOnLoad = v == "1" || v == "true";
        } else if (xml.Is("definedName")) {
            NameEntry n;
            n.name = xml.AttributeOr("name");
            n.localSheet = IntegerOr(xml.Attribute("localSheetId"), -1);
            std::string hidden = xml.AttributeOr("hidden");
            n.hidden = hidden == "1" || hidden == "true";
            n.text = DecodeEscapes(xml.ReadText());
            w.names.push_back(std::move(n));
        }
    }
    // Two sheets of one part would be read twice and written over each other.
    std::map<std::string_view, const SheetEntry*> byPart;
    for (const SheetEntry& e : w.sheets)
        if (auto [at, added] = byPart.emplace(e.target, &e); !added)
            throw DamagedPackage("its part " + p.book + " gives two sheets one part, " + e.target +
                                 " ('" + at->second->name + "' and '" + e.name + "')");
    return w;
}

// Reads the workbook's worksheets into the book, each after the last, and activates its active
// sheet; sheets of other kinds are counted. The place in the book of each sheet of the file (-1:
// one the book does not hold).
std::vector<int32_t> ReadSheets(BookBuilder& book, const PackageParts& parts, const WorkbookPart& w,
                                Styles& styles, const SharedStrings& strings, XlsxLayout* layout) {
    int64_t active = -1;
    std::vector<int32_t> placeOf(w.sheets.size(), -1);
    for (size_t i = 0; i < w.sheets.size(); ++i) {
        const SheetEntry& e = w.sheets[i];
        if (e.part.empty()) {
            if (e.type == "chartsheet")
                book.Unkept("chart sheet", "chart sheets");
            else
                book.Unkept("sheet of another kind", "sheets of other kinds");
            continue;
        }
        if (static_cast<int64_t>(i) == w.activeTab)
            active = static_cast<int64_t>(book.SheetCount());
        if (e.state == "hidden" || e.state == "veryHidden")
            book.HideSheet(book.SheetCount(),
                           e.state == "hidden" ? xlSheetHidden : xlSheetVeryHidden);
        placeOf[i] = static_cast<int32_t>(book.SheetCount());
        book.AddSheet(e.name);
        XlsxSheetLayout* sheetLayout = nullptr;
        if (layout) {
            layout->sheetParts.push_back(e.part);
            layout->sheetPositions.push_back(i);
            sheetLayout = &layout->sheets.emplace_back();
        }
        SheetReader(book, book.SheetCount() - 1, parts, e.part, styles, strings, w.date1904,
                    sheetLayout)
            .Read();
    }
    if (book.SheetCount() == 0) throw DamagedPackage("it holds no worksheet");
    book.Book().SetActiveSheetIndex(static_cast<int32_t>(active >= 0 ? active : 0));
    return placeOf;
}

// The workbook's defined names, each of the workbook or of the sheet in the book at its place.
void AddNames(BookBuilder& book, const std::vector<NameEntry>& names,
              const std::vector<int32_t>& placeOf) {
    for (const NameEntry& n : names) {
        // The program's own hidden names (an auto filter's block) go with what they serve.
        if (n.hidden && n.name.rfind("_xlnm.", 0) == 0) continue;
        int32_t sheet = -1;
        if (n.localSheet >= 0) {
            // A name of a sheet the book does not hold goes with it.
            if (static_cast<size_t>(n.localSheet) >= placeOf.size() || placeOf[n.localSheet] < 0) {
                book.Unkept("defined name", "defined names");
                continue;
            }
            sheet = placeOf[static_cast<size_t>(n.localSheet)];
        }
        book.AddName(n.name, "=" + n.text, sheet, n.hidden);
    }
}

}  // namespace

void ReadXlsxPackage(BookBuilder& book, const PackageParts& parts, XlsxLayout* layout) {
    const BookParts p = ReadBookParts(book, parts);
    const WorkbookPart workbook = ReadWorkbookPart(parts, p);
    Styles styles(parts, p.styles, ThemeColours(parts, p.theme), book);
    const SharedStrings strings = ReadSharedStrings(parts, p.strings);
    if (workbook.fullCalcOnLoad) book.CachedValuesStale();
    const std::vector<int32_t> placeOf = ReadSheets(book, parts, workbook, styles, strings, layout);
    if (layout) {
        layout->bookPart = p.book;
        layout->stylesPart = p.styles;
        layout->stringsPart = p.strings;
        layout->macroPart = p.macro;
        layout->date1904 = workbook.date1904;
        layout->xfFormats = styles.Made();
    }
    AddNames(book, workbook.names, placeOf);
}

}  // namespace excel
