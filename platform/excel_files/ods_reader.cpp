// Reading an .ods package into the object model: every table with its values of every type
// (numbers, percentages, currencies, dates, times, booleans, texts), formulas with their cached
// values (matrices included), cell formats from the cell styles and their number styles, column
// widths, row heights, hidden rows and columns, merged cells, hyperlinks, defined names, the
// active table and its cursor; what the model does not keep is counted. Part of the workbook
// file module.
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "platform/excel_files/book_builder.h"
#include "platform/excel_files/ods_formula.h"
#include "platform/excel_files/package_parts.h"
#include "platform/workbook_formats/reading_budget.h"
#include "runtime/strings.h"

namespace excel {
namespace {

// A length of the format ("0.889in", "12pt", "2.54cm") in points; nullopt when it is none.
std::optional<double> Points(std::string_view text) {
    size_t unit = 0;
    while (unit < text.size() && (std::isdigit(static_cast<unsigned char>(text[unit])) ||
                                  text[unit] == '.' || text[unit] == '-' || text[unit] == '+'))
        ++unit;
    double v = NumberOr(std::string(text.substr(0, unit)), std::nan(""));
    if (!std::isfinite(v)) return std::nullopt;
    std::string_view u = text.substr(unit);
    if (u == "pt") return v;
    if (u == "in") return v * 72;
    if (u == "cm") return v * 72 / 2.54;
    if (u == "mm") return v * 72 / 25.4;
    if (u == "pc") return v * 12;
    if (u == "px") return v * 0.75;
    return std::nullopt;
}

// "#ff0000" as the host's colour (0x00BBGGRR); nullopt for none ("transparent").
std::optional<int32_t> Colour(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    uint32_t rgb = 0;
    for (char ch : text.substr(1)) {
        if (!std::isxdigit(static_cast<unsigned char>(ch))) return std::nullopt;
        rgb = rgb * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(ch))
                                                   ? ch - '0'
                                                   : std::tolower(ch) - 'a' + 10);
    }
    return static_cast<int32_t>((rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF));
}

// "PT12H30M00S" (an ISO duration) in days; false when it is none.
bool Duration(std::string_view text, double& days) {
    bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    if (text.empty() || text[0] != 'P') return false;
    text.remove_prefix(1);
    double total = 0;
    bool time = false;
    while (!text.empty()) {
        if (text[0] == 'T') {
            time = true;
            text.remove_prefix(1);
            continue;
        }
        size_t end = 0;
        while (end < text.size() &&
               (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.'))
            ++end;
        if (end == 0 || end >= text.size()) return false;
        double v = NumberOr(std::string(text.substr(0, end)), std::nan(""));
        if (!std::isfinite(v)) return false;
        const char unit = text[end];
        if (unit == 'D' && !time)
            total += v;
        else if (unit == 'H' && time)
            total += v / 24;
        else if (unit == 'M' && time)
            total += v / 1440;
        else if (unit == 'S' && time)
            total += v / 86400;
        else
            return false;
        text.remove_prefix(end + 1);
    }
    days = negative ? -total : total;
    return true;
}

// ---- number styles ------------------------------------------------------------------------

// A number style as read: its kind and its parts in order, with their attributes (local names).
struct DataStyle {
    std::string kind;  // "number-style", "percentage-style", "date-style", ...
    struct Part {
        std::string name, text;
        std::map<std::string, std::string> attributes;
    };
    std::vector<Part> parts;
    std::map<std::string, std::string> attributes;
    std::string positive;  // the style for numbers of 0 and more, when this one is for negatives
};

// A literal of a format code: as it is when it has no meaning there, else in quotes.
std::string Literal(const std::string& text) {
    bool plain = !text.empty();
    for (char ch : text)
        if (std::string_view("$-+/():!^&'~{}<>= ,").find(ch) == std::string_view::npos)
            plain = false;
    if (plain) return text;
    std::string out = "\"";
    for (char ch : text)
        if (ch != '"') out += ch;
    return out + "\"";
}

std::string Attr(const DataStyle::Part& p, const char* name, std::string fallback = {}) {
    auto it = p.attributes.find(name);
    return it == p.attributes.end() ? fallback : it->second;
}

// The format code of one number style's own section.
std::string SectionCode(const DataStyle& s) {
    std::string code;
    const bool date = s.kind == "date-style" || s.kind == "time-style";
    const bool elapsed = s.kind == "time-style" && s.attributes.count("truncate-on-overflow") &&
                         s.attributes.at("truncate-on-overflow") == "false";
    // A section's colour (red negatives), by its name or its place in the palette.
    for (const DataStyle::Part& p : s.parts)
        if (p.name == "text-properties")
            if (auto colour = Colour(Attr(p, "color"))) {
                const int32_t rgb =
                    (*colour & 0xFF) << 16 | (*colour & 0xFF00) | (*colour >> 16 & 0xFF);
                static const std::pair<int32_t, const char*> kNamed[] = {
                    {0x000000, "Black"}, {0x0000FF, "Blue"},    {0x00FFFF, "Cyan"},
                    {0x00FF00, "Green"}, {0xFF00FF, "Magenta"}, {0xFF0000, "Red"},
                    {0xFFFFFF, "White"}, {0xFFFF00, "Yellow"}};
                std::string name;
                for (const auto& [value, named] : kNamed)
                    if (value == rgb) name = named;
                for (size_t i = 0; name.empty() && i < std::size(kPalette); ++i)
                    if (int32_t(kPalette[i]) == rgb) name = "Color" + std::to_string(i + 1);
                if (!name.empty()) code += "[" + name + "]";
            }
    for (const DataStyle::Part& p : s.parts) {
        const bool longStyle = Attr(p, "style") == "long";
        if (p.name == "number") {
            int64_t decimals = IntegerOr(Attr(p, "decimal-places", "0"), 0);
            int64_t minDecimals =
                IntegerOr(Attr(p, "min-decimal-places", std::to_string(decimals)), decimals);
            int64_t integers = IntegerOr(Attr(p, "min-integer-digits", "1"), 1);
            decimals = std::clamp<int64_t>(decimals, 0, 30);
            minDecimals = std::clamp<int64_t>(minDecimals, 0, decimals);
            integers = std::clamp<int64_t>(integers, 0, 30);
            std::string whole =
                integers > 0 ? std::string(static_cast<size_t>(integers), '0') : "#";
            if (Attr(p, "grouping") == "true")
                whole =
                    integers >= 4
                        ? whole.substr(0, whole.size() - 3) + "," + whole.substr(whole.size() - 3)
                        : "#," +
                              std::string(3 - static_cast<size_t>(std::min<int64_t>(integers, 3)),
                                          '#') +
                              whole;
            code += whole;
            if (decimals > 0)
                code += "." + std::string(static_cast<size_t>(minDecimals), '0') +
                        std::string(static_cast<size_t>(decimals - minDecimals), '#');
            // Shown in thousands or millions: a comma after the digits for each thousand.
            for (double factor = NumberOr(Attr(p, "display-factor", "1"), 1);
                 factor >= 1000 && std::fmod(factor, 1000) == 0; factor /= 1000)
                code += ",";
        } else if (p.name == "scientific-number") {
            int64_t decimals =
                std::clamp<int64_t>(IntegerOr(Attr(p, "decimal-places", "2"), 2), 0, 30);
            int64_t exponent =
                std::clamp<int64_t>(IntegerOr(Attr(p, "min-exponent-digits", "2"), 2), 1, 5);
            code += "0";
            if (decimals > 0) code += "." + std::string(static_cast<size_t>(decimals), '0');
            code += "E+" + std::string(static_cast<size_t>(exponent), '0');
        } else if (p.name == "fraction") {
            std::string denominator = Attr(p, "denominator-value");
            int64_t digits =
                std::clamp<int64_t>(IntegerOr(Attr(p, "min-denominator-digits", "1"), 1), 1, 5);
            code +=
                "# " + std::string(static_cast<size_t>(digits), '?') + "/" +
                (denominator.empty() ? std::string(static_cast<size_t>(digits), '?') : denominator);
        } else if (p.name == "text") {
            code += s.kind == "percentage-style" && p.text == "%" ? "%" : Literal(p.text);
        } else if (p.name == "currency-symbol") {
            code += Literal(p.text.empty() ? "$" : p.text);
        } else if (p.name == "text-content") {
            code += "@";
        } else if (p.name == "boolean") {
            return "\"TRUE\";\"TRUE\";\"FALSE\"";
        } else if (p.name == "day") {
            code += longStyle ? "dd" : "d";
        } else if (p.name == "month") {
            code += Attr(p, "textual") == "true" ? (longStyle ? "mmmm" : "mmm")
                                                 : (longStyle ? "mm" : "m");
        } else if (p.name == "year") {
            code += longStyle ? "yyyy" : "yy";
        } else if (p.name == "day-of-week") {
            code += longStyle ? "dddd" : "ddd";
        } else if (p.name == "hours") {
            std::string h = longStyle ? "hh" : "h";
            code += elapsed ? "[" + h + "]" : h;
        } else if (p.name == "minutes") {
            code += longStyle ? "mm" : "m";
        } else if (p.name == "seconds") {
            code += longStyle ? "ss" : "s";
            int64_t decimals =
                std::clamp<int64_t>(IntegerOr(Attr(p, "decimal-places", "0"), 0), 0, 3);
            if (decimals > 0) code += "." + std::string(static_cast<size_t>(decimals), '0');
        } else if (p.name == "am-pm") {
            code += "AM/PM";
        }
    }
    (void)date;
    return code.empty() ? "General" : code;
}

// The width of a digit of a font, in points, as LibreOffice measures it with the fonts of this
// system: the metric-compatible faces by their own widths, any other face by its stand-in,
// DejaVu Sans.
double DigitPoints(const std::string& font, double size) {
    static const std::pair<const char*, double> kDigitEms[] = {
        {"Liberation Sans", 0.556},
        {"Arial", 0.556},
        {"Helvetica", 0.556},
        {"Arimo", 0.556},
        {"Liberation Serif", 0.5},
        {"Times New Roman", 0.5},
        {"Tinos", 0.5},
        {"Liberation Mono", 0.6},
        {"Courier New", 0.6},
        {"Cousine", 0.6},
        {"DejaVu Sans", 0.636},
    };
    double em = 0.636;
    for (const auto& [name, digit] : kDigitEms)
        if (runtime::IEquals(font, name)) em = digit;
    return em * (size > 0 ? size : 10);
}

// ---- cell styles --------------------------------------------------------------------------

// The properties of a style, by their local names ("font-weight", "background-color", ...).
using Properties = std::map<std::string, std::string>;

struct CellStyle {
    std::string parent, dataStyle;
    Properties properties;
};

struct ColumnStyle {
    std::optional<double> width;  // points
};

struct RowStyle {
    std::optional<double> height;  // points
    bool optimal = true;
};

Line LineOf(const std::string& text) {
    Line line;
    if (text.empty() || text == "none" || text == "hidden") return line;
    double width = 0.75;
    std::string style = "solid";
    std::optional<int32_t> colour;
    size_t at = 0;
    while (at < text.size()) {
        size_t blank = text.find(' ', at);
        std::string word =
            text.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
        if (auto pt = Points(word))
            width = *pt;
        else if (auto c = Colour(word))
            colour = c;
        else if (!word.empty())
            style = word;
        if (blank == std::string::npos) break;
        at = blank + 1;
    }
    if (style == "none" || style == "hidden") return line;
    line.style = style == "dashed"         ? xlDash
                 : style == "dotted"       ? xlDot
                 : style == "double"       ? xlDouble
                 : style == "dash-dot"     ? xlDashDot
                 : style == "dash-dot-dot" ? xlDashDotDot
                                           : xlContinuous;
    line.weight = line.style == xlDouble ? xlThick
                  : width < 0.6          ? xlHairline
                  : width < 1.5          ? xlThin
                  : width < 2.25         ? xlMedium
                                         : xlThick;
    if (colour) line.color = *colour;
    return line;
}

class Styles {
  public:
    explicit Styles(BookBuilder& book) : book_(book) {}

    // Reads the styles of a part (styles.xml, or the automatic styles of content.xml) up to the
    // end of the element the reader stands in when it reaches `stop` (the body), or the end.
    void Read(XmlPull& xml, const char* stop) {
        while (xml.Next()) {
            if (xml.Start() && xml.Is(ns::kOffice, stop)) return;
            if (!xml.Start()) continue;
            if (xml.Is(ns::kStyle, "font-face")) {
                std::string family = xml.AttributeInOr(ns::kSvg, "font-family");
                if (family.size() >= 2 && (family.front() == '\'' || family.front() == '"'))
                    family = family.substr(1, family.size() - 2);
                fonts_[xml.AttributeInOr(ns::kStyle, "name")] = family;
            } else if (xml.Is(ns::kStyle, "default-style") &&
                       xml.AttributeInOr(ns::kStyle, "family") == "table-cell") {
                ReadProperties(xml, defaults_);
            } else if (xml.Is(ns::kStyle, "style")) {
                ReadStyle(xml);
            } else if (xml.Namespace() == ns::kNumber && xml.Name().size() > 6 &&
                       xml.Name().substr(xml.Name().size() - 6) == "-style") {
                ReadDataStyle(xml);
            }
        }
    }

    // The number of the format of a cell style, interned once.
    uint32_t FormatOf(const std::string& name) {
        auto [at, added] = formats_.emplace(name, FormatTable::kDefault);
        if (added) at->second = book_.Intern(Make(name));
        return at->second;
    }

    const ColumnStyle* Column(const std::string& name) const {
        auto it = columns_.find(name);
        return it == columns_.end() ? nullptr : &it->second;
    }
    const RowStyle* Row(const std::string& name) const {
        auto it = rows_.find(name);
        return it == rows_.end() ? nullptr : &it->second;
    }
    bool TableHidden(const std::string& name) const { return hiddenTables_.count(name) != 0; }
    // A table style's tab colour (as a model colour), -1 when it has none.
    int32_t TabColour(const std::string& name) const {
        auto it = tabColours_.find(name);
        return it == tabColours_.end() ? -1 : it->second;
    }

    // The font of the default cell style, which the book takes as its default.
    const FontData& DefaultFont() {
        if (!defaultFont_) defaultFont_ = Make("Default").font;
        return *defaultFont_;
    }
    double DefaultDigitPoints() { return DigitPoints(DefaultFont().name, DefaultFont().size); }

  private:
    // The properties of a style's property elements, up to its end.
    void ReadProperties(XmlPull& xml, Properties& into) {
        if (xml.End()) return;
        const int depth = xml.Depth();
        while (xml.Next() && !(xml.End() && xml.Depth() == depth)) {
            if (!xml.Start()) continue;
            if (xml.Is(ns::kStyle, "text-properties") ||
                xml.Is(ns::kStyle, "table-cell-properties") ||
                xml.Is(ns::kStyle, "paragraph-properties") ||
                xml.Is(ns::kStyle, "table-column-properties") ||
                xml.Is(ns::kStyle, "table-row-properties") ||
                xml.Is(ns::kStyle, "table-properties"))
                for (auto& [name, value] : xml.Attributes()) into[name] = value;
        }
    }

    void ReadStyle(XmlPull& xml) {
        const std::string name = xml.AttributeInOr(ns::kStyle, "name");
        const std::string family = xml.AttributeInOr(ns::kStyle, "family");
        if (family == "table-cell") {
            CellStyle s;
            s.parent = xml.AttributeInOr(ns::kStyle, "parent-style-name");
            s.dataStyle = xml.AttributeInOr(ns::kStyle, "data-style-name");
            ReadProperties(xml, s.properties);
            cells_[name] = std::move(s);
            return;
        }
        Properties p;
        ReadProperties(xml, p);
        if (family == "table-column") {
            ColumnStyle c;
            if (auto it = p.find("column-width"); it != p.end()) c.width = Points(it->second);
            columns_[name] = c;
        } else if (family == "table-row") {
            RowStyle r;
            if (auto it = p.find("row-height"); it != p.end()) r.height = Points(it->second);
            if (auto it = p.find("use-optimal-row-height"); it != p.end())
                r.optimal = it->second == "true";
            rows_[name] = r;
        } else if (family == "table") {
            if (auto it = p.find("display"); it != p.end() && it->second == "false")
                hiddenTables_.insert(name);
            if (auto it = p.find("tab-color"); it != p.end())
                if (auto c = Colour(it->second)) tabColours_[name] = *c;
        }
    }

    void ReadDataStyle(XmlPull& xml) {
        const std::string name = xml.AttributeInOr(ns::kStyle, "name");
        DataStyle s;
        s.kind = xml.Name();
        for (auto& [n, v] : xml.Attributes()) s.attributes[n] = v;
        if (xml.Start() && !xml.End()) {
            const int depth = xml.Depth();
            DataStyle::Part* part = nullptr;
            while (xml.NextNode() && !(xml.End() && xml.Depth() == depth)) {
                if (xml.IsText()) {
                    if (part) part->text += xml.Value();
                } else if (xml.Start() && xml.Depth() == depth + 1) {
                    if (xml.Is(ns::kStyle, "map")) {
                        if (xml.AttributeInOr(ns::kStyle, "condition") == "value()>=0")
                            s.positive = xml.AttributeInOr(ns::kStyle, "apply-style-name");
                        part = nullptr;
                        continue;
                    }
                    DataStyle::Part p;
                    p.name = xml.Name();
                    for (auto& [n, v] : xml.Attributes()) p.attributes[n] = v;
                    s.parts.push_back(std::move(p));
                    part = xml.Namespace() == ns::kNumber ? &s.parts.back() : nullptr;
                } else if (xml.End() && xml.Depth() == depth + 1) {
                    part = nullptr;
                }
            }
        }
        dataStyles_[name] = std::move(s);
    }

    std::string DataCode(const std::string& name, int depth = 0) const {
        auto it = dataStyles_.find(name);
        if (it == dataStyles_.end() || depth > 4) return "General";
        const DataStyle& s = it->second;
        std::string own = SectionCode(s);
        if (!s.positive.empty() && s.positive != name) {
            std::string positive = DataCode(s.positive, depth + 1);
            if (positive.find(';') == std::string::npos && own != "General")
                return positive + ";" + own;
        }
        return own;
    }

    Format Make(const std::string& name) {
        // The style's properties over its parents' over the defaults.
        std::vector<const CellStyle*> chain;
        std::set<std::string> seen;
        for (std::string n = name; !n.empty() && seen.insert(n).second;) {
            auto it = cells_.find(n);
            if (it == cells_.end()) break;
            chain.push_back(&it->second);
            n = it->second.parent;
        }
        Properties p = defaults_;
        std::string dataStyle;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            for (auto& [k, v] : (*it)->properties) p[k] = v;
            if (!(*it)->dataStyle.empty()) dataStyle = (*it)->dataStyle;
        }
        Format f;
        if (!dataStyle.empty()) f.numberFormat = DataCode(dataStyle);
        auto get = [&](const char* key) -> std::string {
            auto it = p.find(key);
            return it == p.end() ? std::string() : it->second;
        };
        if (std::string font = get("font-name"); !font.empty()) {
            auto it = fonts_.find(font);
            f.font.name = it == fonts_.end() ? font : it->second;
        } else if (std::string family = get("font-family"); !family.empty()) {
            f.font.name = family;
        }
        if (auto size = Points(get("font-size"))) f.font.size = *size;
        std::string weight = get("font-weight");
        f.font.bold = weight == "bold" ||
                      (!weight.empty() && std::isdigit(static_cast<unsigned char>(weight[0])) &&
                       IntegerOr(weight, 400) >= 600);
        std::string style = get("font-style");
        f.font.italic = style == "italic" || style == "oblique";
        std::string underline = get("text-underline-style");
        if (!underline.empty() && underline != "none")
            f.font.underline = get("text-underline-type") == "double" ? xlUnderlineStyleDouble
                                                                      : xlUnderlineStyleSingle;
        std::string strike = get("text-line-through-style");
        f.font.strikethrough = !strike.empty() && strike != "none";
        std::string position = get("text-position");
        f.font.superscript =
            position.rfind("super", 0) == 0 ||
            (!position.empty() && std::isdigit(static_cast<unsigned char>(position[0])) &&
             NumberOr(position.substr(0, position.find('%')), 0) > 0);
        f.font.subscript = position.rfind("sub", 0) == 0 || position.rfind("-", 0) == 0;
        f.font.outline = get("text-outline") == "true";
        std::string shadow = get("text-shadow");
        f.font.shadow = !shadow.empty() && shadow != "none";
        if (auto c = Colour(get("color"))) f.font.color = *c;
        if (auto c = Colour(get("background-color"))) {
            f.pattern = xlSolid;
            f.interiorColor = *c;
        }
        const std::string all = get("border");
        auto side = [&](const char* key) {
            std::string s = get(key);
            return LineOf(s.empty() ? all : s);
        };
        f.left = side("border-left");
        f.top = side("border-top");
        f.bottom = side("border-bottom");
        f.right = side("border-right");
        f.diagonalDown = LineOf(get("diagonal-tl-br"));
        f.diagonalUp = LineOf(get("diagonal-bl-tr"));
        // An indent level is 10 points of the left margin, as the spreadsheet format counts them.
        if (auto margin = Points(get("margin-left")); margin && *margin > 0)
            f.indentLevel = static_cast<int32_t>(std::clamp(std::round(*margin / 10), 0.0, 15.0));
        if (get("text-align-source") != "value-type") {
            std::string align = get("text-align");
            f.hAlign = align == "center"                    ? xlCenter
                       : align == "end" || align == "right" ? xlRight
                       : align == "justify"                 ? xlJustify
                       : align == "start" || align == "left"
                           ? (get("text-align-source") == "fix" ? xlLeft : xlGeneral)
                           : xlGeneral;
        }
        std::string vertical = get("vertical-align");
        f.vAlign = vertical == "top" ? xlTop : vertical == "middle" ? xlCenter : xlBottom;
        f.wrap = get("wrap-option") == "wrap";
        f.shrink = get("shrink-to-fit") == "true";
        int64_t angle = IntegerOr(get("rotation-angle"), 0) % 360;
        if (angle > 0 && angle <= 90)
            f.orientation = static_cast<int32_t>(angle);
        else if (angle >= 270)
            f.orientation = static_cast<int32_t>(angle - 360);
        std::string protect = get("cell-protect");
        if (!protect.empty()) f.locked = protect.find("protected") != std::string::npos;
        return f;
    }

    BookBuilder& book_;
    std::map<std::string, std::string> fonts_;
    Properties defaults_;
    std::map<std::string, CellStyle> cells_;
    std::map<std::string, ColumnStyle> columns_;
    std::map<std::string, RowStyle> rows_;
    std::set<std::string> hiddenTables_;
    std::map<std::string, int32_t> tabColours_;
    std::map<std::string, DataStyle> dataStyles_;
    std::map<std::string, uint32_t> formats_;
    std::optional<FontData> defaultFont_;
};

// ---- tables -------------------------------------------------------------------------------

// A formula of the file ("of:=SUM([.A1];1)", "msoxl:=SUM(A1,1)") in the host's grammar; none
// when that grammar cannot say it.
std::optional<std::string> FormulaOf(const std::string& text) {
    if (text.rfind("msoxl:", 0) == 0) return text.substr(6);
    return OdsFormulaToA1(text);
}

// A link of the file as the spreadsheet format means it. OpenDocument resolves a relative link
// against the package as if it were a folder, so "../x.xlsx" is a file beside the package.
std::string LinkFromPackage(const std::string& link) {
    const size_t colon = link.find(':');
    const size_t slash = link.find('/');
    const bool scheme = colon != std::string::npos && (slash == std::string::npos || colon < slash);
    if (scheme || link.empty() || link[0] == '/') return link;
    if (link.rfind("../", 0) == 0) return link.substr(3);
    return link;
}

// A column width in points as the host's characters: the spreadsheet format's width (digits of
// the default font, as LibreOffice saves the same width) less the column's padding, which the
// writer adds again.
double Characters(double points, double digitPoints) {
    return std::max(0.0, std::round((points / digitPoints - 5.0 / 7) * 100) / 100);
}

// One cell of a row as read, with how many times it repeats across.
struct OdsCell {
    int32_t column = 0, repeat = 1;
    Variant value;
    std::string formula;
    int32_t matrixRows = 0, matrixColumns = 0;
    int32_t spanRows = 1, spanColumns = 1;
    uint32_t format = FormatTable::kDefault;
    bool styled = false;       // a style of its own
    bool keptAsValue = false;  // a formula the host's grammar cannot say
    std::string link, linkTip;
};

// The most a row, column or cell may be repeated: past the grid, a run of empty ones (the rest of
// a larger program's table) is passed over.
constexpr int64_t kMaxRepeat = INT32_MAX;
// Empty cells of a style repeated up to this many are kept whole, wherever they lie.
constexpr int64_t kSmallRun = 1024;
// Hidden rows are kept one by one up to this many in a run.
constexpr int64_t kMaxHiddenRun = 65536;

class TableReader {
  public:
    // `repeated` counts the cells the workbook's repeats made so far.
    TableReader(BookBuilder& book, Styles& styles, XmlPull& xml, uint64_t& repeated)
        : book_(book), app_(book.App()), styles_(styles), xml_(xml), bookRepeated_(repeated) {}

    // Reads the table the reader stands at into a new sheet.
    void Read() {
        const std::string name = xml_.AttributeInOr(ns::kTable, "name");
        if (styles_.TableHidden(xml_.AttributeInOr(ns::kTable, "style-name")))
            book_.Unkept("sheet's hidden state", "sheets' hidden states");
        if (xml_.AttributeInOr(ns::kTable, "protected") == "true") protect_ = true;
        book_.AddSheet(name);
        sheet_ = book_.SheetCount() - 1;
        SheetData& d = book_.Sheet(sheet_).Data();
        d.tabColor = styles_.TabColour(xml_.AttributeInOr(ns::kTable, "style-name"));
        PrintRanges(xml_.AttributeInOr(ns::kTable, "print-ranges"));
        if (protect_) {
            d.protectedContents = true;
            if (xml_.AttributeIn(ns::kTable, "protection-key"))
                book_.Unkept("sheet protection password", "sheet protection passwords");
        }
        const int depth = xml_.Depth();
        while (xml_.Next() && !(xml_.End() && xml_.Depth() == depth)) {
            if (!xml_.Start()) continue;
            if (xml_.Is(ns::kTable, "table-column")) {
                Column(d);
            } else if (xml_.Is(ns::kTable, "table-row")) {
                Row(d);
            } else if (xml_.Is(ns::kTable, "shapes")) {
                Shapes();
            } else if (xml_.Is(ns::kTable, "named-range") ||
                       xml_.Is(ns::kTable, "named-expression")) {
                Name(xml_, static_cast<int32_t>(sheet_), book_);
            } else if (xml_.Is(ns::kCalcExt, "conditional-format")) {
                book_.Unkept("conditional format", "conditional formats");
                xml_.Skip();
            }
            // Row groups and header rows hold rows: their elements are read as they come.
        }
        // Runs of empty cells of a style are kept whole when small (a bordered block); a long one
        // within the table's used area alone, past which it is the rest of a larger program's
        // table, which no user's cell holds.
        for (const StyleRun& run : runs_) {
            const bool whole =
                int64_t(run.area.r2 - run.area.r1 + 1) * (run.area.c2 - run.area.c1 + 1) <=
                kSmallRun;
            const int32_t rows =
                std::min(run.area.r2, whole ? run.area.r2 : used_.r2) - run.area.r1 + 1;
            const int32_t columns =
                std::min(run.area.c2, whole ? run.area.c2 : used_.c2) - run.area.c1 + 1;
            if (rows < 1 || columns < 1) continue;
            Charge(int64_t(rows) * columns);
            for (int32_t r = run.area.r1; r < run.area.r1 + rows; ++r)
                for (int32_t c = run.area.c1; c < run.area.c1 + columns; ++c)
                    if (!d.Find(r, c)) book_.At(sheet_, r, c).format = run.format;
        }
    }

    // A defined name of the body (or, `local`, of one table).
    // A defined name of the body, or of the table `sheet` (-1: the body's).
    static void Name(XmlPull& xml, int32_t sheet, BookBuilder& book) {
        const std::string name = xml.AttributeInOr(ns::kTable, "name");
        std::optional<std::string> refersTo;
        if (xml.Is(ns::kTable, "named-range")) {
            std::string range = xml.AttributeInOr(ns::kTable, "cell-range-address");
            refersTo = OdsFormulaToA1("[" + range + "]");
        } else {
            refersTo = FormulaOf(xml.AttributeInOr(ns::kTable, "expression"));
        }
        if (refersTo)
            book.AddName(name, *refersTo, sheet);
        else
            book.NameNotKept(name);
    }

  private:
    // The table's print ranges ("Sheet1.A1:Sheet1.C9 Sheet1.E1:Sheet1.F2") as its print area.
    void PrintRanges(const std::string& ranges) {
        std::string area;
        for (std::string_view rest = ranges; !rest.empty();) {
            size_t blank = rest.find(' ');
            std::string_view one = rest.substr(0, blank);
            rest = blank == std::string_view::npos ? "" : rest.substr(blank + 1);
            if (one.empty()) continue;
            auto a1 = OdsFormulaToA1("[" + std::string(one) + "]");
            if (!a1) return book_.Unkept("print range", "print ranges");
            area += (area.empty() ? "=" : ",") + a1->substr(1);
        }
        if (!area.empty()) book_.AddName("_xlnm.Print_Area", area, static_cast<int32_t>(sheet_));
    }

    // A count of the table's (a repeat, a span): `least` when the element has none. One that is
    // no whole number, less than `least` or more than `most` is refused.
    int64_t Count(const char* name, int64_t least, int64_t most) {
        auto text = xml_.AttributeIn(ns::kTable, name);
        if (!text) return least;
        auto n = WholeNumber(*text, most);
        if (!n || *n < least)
            throw DamagedPackage("its part " + xml_.Part() + " has table:" + name + "=\"" + *text +
                                 "\", which is no count a sheet can hold");
        return *n;
    }

    // Cells that would lie past the sheet's last row or column.
    [[noreturn]] void PastTheGrid() {
        throw DamagedPackage(
            "its part " + xml_.Part() + " has cells past the last cell a sheet holds (" +
            ColumnLetters(app_.MaxColumns()) + std::to_string(app_.MaxRows()) + ")");
    }

    void Column(SheetData& d) {
        int64_t repeat = Count("number-columns-repeated", 1, kMaxRepeat);
        const std::string style = xml_.AttributeInOr(ns::kTable, "style-name");
        const std::string cellStyle = xml_.AttributeInOr(ns::kTable, "default-cell-style-name");
        const std::string visibility = xml_.AttributeInOr(ns::kTable, "visibility", "visible");
        const ColumnStyle* cs = styles_.Column(style);
        const int32_t first = nextColumn_;
        repeat = std::min<int64_t>(repeat, int64_t(app_.MaxColumns()) - first + 1);
        for (int64_t i = 0; i < repeat && first + i <= app_.MaxColumns(); ++i) {
            const auto c = static_cast<int32_t>(first + i);
            // A wide run of columns is the rest of the table at its default width.
            // A column of the default width (LibreOffice's 2.258 cm) keeps the sheet's default.
            constexpr double kDefaultPoints = 64;
            if (cs && cs->width && repeat <= 1024 && std::abs(*cs->width - kDefaultPoints) > 0.5)
                d.columnWidths[c] = Characters(*cs->width, styles_.DefaultDigitPoints());
            if (visibility != "visible") {
                d.hiddenColumns.insert(c);
                if (!d.columnWidths.count(c)) d.columnWidths[c] = kDefaultColumnWidth;
            }
        }
        if (!cellStyle.empty() && cellStyle != "Default")
            columnStyles_.push_back({first, static_cast<int32_t>(first + repeat - 1), cellStyle});
        nextColumn_ =
            static_cast<int32_t>(std::min<int64_t>(first + repeat, app_.MaxColumns() + 1));
    }

    // The format of a cell without a style of its own: its column's.
    uint32_t ColumnFormat(int32_t c) {
        for (const auto& s : columnStyles_)
            if (c >= s.first && c <= s.last) return styles_.FormatOf(s.style);
        return styles_.FormatOf("Default");
    }

    void Row(SheetData& d) {
        int64_t repeat = Count("number-rows-repeated", 1, kMaxRepeat);
        const RowStyle* rs = styles_.Row(xml_.AttributeInOr(ns::kTable, "style-name"));
        const bool hidden = xml_.AttributeInOr(ns::kTable, "visibility", "visible") != "visible";
        const int32_t first = nextRow_;
        std::vector<OdsCell> cells;
        int32_t column = 1;
        if (xml_.Start()) {
            const int depth = xml_.Depth();
            while (xml_.Next() && !(xml_.End() && xml_.Depth() == depth)) {
                if (!xml_.Start()) continue;
                const bool covered = xml_.Is(ns::kTable, "covered-table-cell");
                if (covered || xml_.Is(ns::kTable, "table-cell")) {
                    OdsCell cell = Cell(column);
                    column = static_cast<int32_t>(std::min<int64_t>(
                        int64_t(column) + cell.repeat, int64_t(app_.MaxColumns()) + 1));
                    if (covered) cell.spanRows = cell.spanColumns = 1;
                    if (!cell.value.IsEmpty() || !cell.formula.empty() || cell.styled ||
                        !cell.link.empty() || cell.spanRows > 1 || cell.spanColumns > 1)
                        cells.push_back(std::move(cell));
                }
            }
        }
        if (first + repeat - 1 > app_.MaxRows()) {
            // Rows past the grid may be empty; one that holds something cannot be read whole.
            for (const OdsCell& cell : cells)
                if (!cell.value.IsEmpty() || !cell.formula.empty()) PastTheGrid();
            repeat = int64_t(app_.MaxRows()) - first + 1;
            if (repeat < 1) return;
        }
        nextRow_ = static_cast<int32_t>(first + repeat);
        // A long run of rows at one height is the rest of the table.
        if (rs && rs->height && !rs->optimal && repeat <= 1024)
            for (int64_t i = 0; i < repeat; ++i)
                d.rowHeights[static_cast<int32_t>(first + i)] = std::round(*rs->height * 4) / 4;
        if (hidden && repeat > kMaxHiddenRun) {
            book_.Unkept("run of hidden rows", "runs of hidden rows");
        } else if (hidden) {
            for (int64_t i = 0; i < repeat; ++i) {
                const auto r = static_cast<int32_t>(first + i);
                d.hiddenRows.insert(r);
                if (!d.rowHeights.count(r)) d.rowHeights[r] = kDefaultRowHeight;
            }
        }
        for (const OdsCell& cell : cells) {
            const int64_t count = int64_t(cell.repeat) * repeat;
            const bool content = !cell.value.IsEmpty() || !cell.formula.empty();
            if (count > 1 && !content && cell.spanRows == 1 && cell.spanColumns == 1 &&
                cell.link.empty()) {
                // A style repeated over empty cells waits for the table's used area.
                const int32_t last =
                    std::min<int32_t>(cell.column + cell.repeat - 1, app_.MaxColumns());
                if (cell.column <= last)
                    runs_.push_back({{static_cast<int32_t>(first), cell.column,
                                      static_cast<int32_t>(first + repeat - 1), last},
                                     cell.format});
                continue;
            }
            if (count > 1) Charge(count);
            for (int64_t i = 0; i < repeat; ++i)
                for (int32_t k = 0; k < cell.repeat; ++k)
                    Put(d, cell, static_cast<int32_t>(first + i), cell.column + k);
        }
    }

    // Cells a repeat makes, charged to the table's and the workbook's budget.
    void Charge(int64_t cells) {
        tableRepeated_ += static_cast<uint64_t>(cells);
        bookRepeated_ += static_cast<uint64_t>(cells);
        auto refuse = [&](uint64_t most, const std::string& where) {
            throw DamagedPackage("its part " + xml_.Part() + " repeats cells into more than " +
                                 std::to_string(most) + " cells " + where +
                                 ", more than the reading budget allows");
        };
        if (tableRepeated_ > budget::kRepeatedCellsPerTable)
            refuse(budget::kRepeatedCellsPerTable,
                   "in its table '" + book_.Sheet(sheet_).Name() + "'");
        if (bookRepeated_ > budget::kRepeatedCellsPerBook)
            refuse(budget::kRepeatedCellsPerBook, "in its tables together");
        book_.ExpectCells(static_cast<uint64_t>(cells));
    }

    void Put(SheetData& d, const OdsCell& cell, int32_t r, int32_t c) {
        const bool content = !cell.value.IsEmpty() || !cell.formula.empty();
        if (c > app_.MaxColumns()) {
            if (content) PastTheGrid();
            return;
        }
        if (content || cell.styled || !cell.link.empty() || cell.spanRows > 1 ||
            cell.spanColumns > 1) {
            used_.r2 = std::max(used_.r2, r);
            used_.c2 = std::max(used_.c2, c);
        }
        if (content || cell.styled) {
            excel::Cell& x = book_.At(sheet_, r, c);
            x.format = cell.styled || content ? cell.format : x.format;
            x.value = cell.value;
        }
        if (cell.keptAsValue) book_.FormulaKeptAsValue(sheet_, r, c);
        if (!cell.formula.empty()) {
            Rect block{r, c, r + std::max(1, cell.matrixRows) - 1,
                       c + std::max(1, cell.matrixColumns) - 1};
            book_.AddFormula(sheet_, r, c, cell.formula, cell.value,
                             cell.matrixRows > 0 || cell.matrixColumns > 0 ? &block : nullptr);
        }
        if (cell.spanRows > 1 || cell.spanColumns > 1) {
            Rect m{r, c, r + cell.spanRows - 1, c + cell.spanColumns - 1};
            if (m.r2 > app_.MaxRows() || m.c2 > app_.MaxColumns()) PastTheGrid();
            d.merges.push_back(m);
        }
        if (!cell.link.empty()) {
            std::string address = cell.link, sub;
            if (!address.empty() && address[0] == '#') {
                auto place = OdsFormulaToA1("[" + address.substr(1) + "]");
                sub = place ? place->substr(1) : address.substr(1);
                address.clear();
            } else {
                address = LinkFromPackage(address);
            }
            book_.AddHyperlink(sheet_, r, c, address, sub, cell.linkTip);
        }
    }

    // The cell the reader stands at, in column `column`.
    OdsCell Cell(int32_t column) {
        OdsCell cell;
        cell.column = column;
        // A repeat is honoured as far as the grid goes (past it only when empty); a span or
        // block larger than the grid is no cell of a sheet.
        const int64_t rows = app_.MaxRows(), columns = app_.MaxColumns();
        cell.repeat = static_cast<int32_t>(Count("number-columns-repeated", 1, kMaxRepeat));
        cell.spanColumns = static_cast<int32_t>(Count("number-columns-spanned", 1, columns));
        cell.spanRows = static_cast<int32_t>(Count("number-rows-spanned", 1, rows));
        cell.matrixColumns =
            static_cast<int32_t>(Count("number-matrix-columns-spanned", 0, columns));
        cell.matrixRows = static_cast<int32_t>(Count("number-matrix-rows-spanned", 0, rows));
        if (cell.matrixRows > 0 && cell.matrixColumns == 0) cell.matrixColumns = 1;
        if (cell.matrixColumns > 0 && cell.matrixRows == 0) cell.matrixRows = 1;
        const std::string style = xml_.AttributeInOr(ns::kTable, "style-name");
        cell.styled = !style.empty() && style != "Default";
        cell.format = style.empty() ? ColumnFormat(column) : styles_.FormatOf(style);
        if (auto f = xml_.AttributeIn(ns::kTable, "formula")) {
            if (auto a1 = FormulaOf(*f))
                cell.formula = std::move(*a1);
            else
                cell.keptAsValue = true;
        }
        std::string type = xml_.AttributeInOr(ns::kOffice, "value-type");
        const std::string extType = xml_.AttributeInOr(ns::kCalcExt, "value-type");
        const auto number = xml_.AttributeIn(ns::kOffice, "value");
        const auto date = xml_.AttributeIn(ns::kOffice, "date-value");
        const auto time = xml_.AttributeIn(ns::kOffice, "time-value");
        const auto boolean = xml_.AttributeIn(ns::kOffice, "boolean-value");
        const auto string = xml_.AttributeIn(ns::kOffice, "string-value");
        const std::string text = Content(cell);
        if (extType == "error") {
            // A formula's error: its text, whatever value type goes with it.
            std::string shown = string && !string->empty() ? *string : text;
            cell.value = ErrorCodeOf(shown) ? Variant::CVErr(ErrorCodeOf(shown)) : Variant(shown);
        } else if (type == "float" || type == "percentage" || type == "currency") {
            double v = NumberOr(number, std::nan(""));
            if (std::isfinite(v)) cell.value = Variant(v);
        } else if (type == "date") {
            double serial = 0;
            if (date && DateTimeSerial(*date, serial)) cell.value = Variant(serial);
        } else if (type == "time") {
            double days = 0;
            if (time && Duration(*time, days)) cell.value = Variant(days);
        } else if (type == "boolean") {
            cell.value = Variant(boolean && (*boolean == "true" || *boolean == "1"));
        } else if (type == "string") {
            std::string s = string ? *string : text;
            if (!cell.formula.empty() && ErrorCodeOf(s))
                cell.value = Variant::CVErr(ErrorCodeOf(s));
            else if (!s.empty())
                cell.value = Variant(s);
        }
        return cell;
    }

    // The text of the cell's paragraphs, one a line; its links, comments and drawings are read
    // on the way. The reader ends at the cell's end.
    std::string Content(OdsCell& cell) {
        std::string out;
        if (xml_.End()) return out;
        const int depth = xml_.Depth();
        int paragraphs = 0, paragraph = -1;  // the depth of the paragraph being read
        bool space = true;                   // the paragraph's text so far ends in a blank
        bool rich = false;
        while (xml_.NextNode() && !(xml_.End() && xml_.Depth() == depth)) {
            if (xml_.End() && xml_.Depth() == paragraph) paragraph = -1;
            if (xml_.IsText() && paragraph < 0) continue;  // blanks between the cell's parts
            if (xml_.IsText()) {
                // Blanks, tabs and line ends in the file are one blank each run.
                for (char ch : xml_.Value()) {
                    const bool blank = ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
                    if (blank && space) continue;
                    out += blank ? ' ' : ch;
                    space = blank;
                }
                continue;
            }
            if (!xml_.Start()) continue;
            if (xml_.Is(ns::kText, "p") || xml_.Is(ns::kText, "h")) {
                if (paragraphs++) out += '\n';
                paragraph = xml_.Depth();
                space = true;
            } else if (xml_.Is(ns::kText, "s")) {
                out += std::string(static_cast<size_t>(std::clamp<int64_t>(
                                       IntegerOr(xml_.AttributeIn(ns::kText, "c"), 1), 1, 1024)),
                                   ' ');
                space = false;
            } else if (xml_.Is(ns::kText, "tab")) {
                out += '\t';
            } else if (xml_.Is(ns::kText, "line-break")) {
                out += '\n';
                space = true;
            } else if (xml_.Is(ns::kText, "span")) {
                // A run of its own format: the text is kept, the run's format is not.
                if (xml_.AttributeIn(ns::kText, "style-name")) rich = true;
            } else if (xml_.Is(ns::kText, "a")) {
                if (cell.link.empty()) {
                    cell.link = xml_.AttributeInOr(ns::kXlink, "href");
                    cell.linkTip = xml_.AttributeInOr(ns::kOffice, "title");
                }
            } else if (xml_.Is(ns::kOffice, "annotation")) {
                book_.Unkept("comment", "comments");
                xml_.Skip();
            } else if (xml_.Namespace() == ns::kDraw) {
                Drawing();
            }
        }
        if (rich) book_.Unkept("text with formatted parts", "texts with formatted parts");
        return out;
    }

    // A drawing object the reader stands at: a chart, a picture or another shape, none of which
    // the host keeps.
    void Drawing() {
        bool chart = false, picture = false;
        const bool frame = xml_.Is(ns::kDraw, "frame");
        if (xml_.Start()) {
            const int depth = xml_.Depth();
            while (xml_.Next() && !(xml_.End() && xml_.Depth() == depth)) {
                if (!xml_.Start()) continue;
                chart = chart || xml_.Is(ns::kDraw, "object") || xml_.Is(ns::kDraw, "object-ole");
                picture = picture || xml_.Is(ns::kDraw, "image");
            }
        }
        if (frame && chart)
            book_.Unkept("chart", "charts");
        else if (frame && picture)
            book_.Unkept("picture", "pictures");
        else
            book_.Unkept("shape", "shapes");
    }

    void Shapes() {
        const int depth = xml_.Depth();
        while (xml_.Next() && !(xml_.End() && xml_.Depth() == depth))
            if (xml_.Start() && xml_.Depth() == depth + 1) Drawing();
    }

    struct ColumnCellStyle {
        int32_t first, last;
        std::string style;
    };
    BookBuilder& book_;
    Application& app_;
    Styles& styles_;
    XmlPull& xml_;
    size_t sheet_ = 0;
    bool protect_ = false;
    int32_t nextRow_ = 1, nextColumn_ = 1;
    std::vector<ColumnCellStyle> columnStyles_;
    struct StyleRun {
        Rect area;
        uint32_t format;
    };
    std::vector<StyleRun> runs_;
    Rect used_{1, 1, 0, 0};  // the cells of the table that hold something of their own
    uint64_t tableRepeated_ = 0;
    uint64_t& bookRepeated_;
};

// The active table and each table's cursor, from the settings a spreadsheet program saved.
void ReadSettings(BookBuilder& book, const PackageParts& parts) {
    if (!parts.Has("settings.xml")) return;
    XmlPull xml(parts, "settings.xml");
    std::string active, table;
    int64_t x = -1, y = -1;
    std::map<std::string, std::pair<int64_t, int64_t>> cursors;
    int viewDepth = -1, tablesDepth = -1;
    while (xml.Next()) {
        if (xml.Is(ns::kConfig, "config-item-map-indexed") &&
            xml.AttributeInOr(ns::kConfig, "name") == "Views") {
            if (xml.Start() && viewDepth < 0)
                viewDepth = xml.Depth();
            else if (xml.End() && xml.Depth() == viewDepth)
                break;  // the first view alone
            continue;
        }
        if (viewDepth < 0) continue;
        if (xml.Is(ns::kConfig, "config-item-map-named") &&
            xml.AttributeInOr(ns::kConfig, "name") == "Tables") {
            tablesDepth = xml.Start() ? xml.Depth() : -1;
            continue;
        }
        if (tablesDepth >= 0 && xml.Is(ns::kConfig, "config-item-map-entry") &&
            xml.Depth() == tablesDepth + 1) {
            if (xml.Start()) {
                table = xml.AttributeInOr(ns::kConfig, "name");
                x = y = -1;
            } else if (!table.empty()) {
                cursors[table] = {x, y};
                table.clear();
            }
            continue;
        }
        if (!xml.Start() || !xml.Is(ns::kConfig, "config-item")) continue;
        const std::string name = xml.AttributeInOr(ns::kConfig, "name");
        if (name == "ActiveTable" && tablesDepth < 0) {
            active = xml.ReadText();
        } else if (!table.empty() && name == "CursorPositionX") {
            x = IntegerOr(xml.ReadText(), -1);
        } else if (!table.empty() && name == "CursorPositionY") {
            y = IntegerOr(xml.ReadText(), -1);
        }
    }
    Application& app = book.App();
    for (size_t i = 0; i < book.SheetCount(); ++i) {
        Worksheet& ws = book.Sheet(i);
        if (ws.Name() == active) book.Book().SetActiveSheetIndex(static_cast<int32_t>(i));
        auto it = cursors.find(ws.Name());
        if (it == cursors.end()) continue;
        auto [cx, cy] = it->second;
        if (cx < 0 || cy < 0 || cx >= app.MaxColumns() || cy >= app.MaxRows()) continue;
        const auto r = static_cast<int32_t>(cy + 1), c = static_cast<int32_t>(cx + 1);
        ws.Data().activeCell = {r, c};
        ws.Data().selection = {r, c, r, c};
    }
}

}  // namespace

void ReadOdsPackage(BookBuilder& book, const PackageParts& parts) {
    Styles styles(book);
    if (parts.Has("styles.xml")) {
        XmlPull xml(parts, "styles.xml");
        styles.Read(xml, "master-styles");
    }
    if (!parts.Has("content.xml")) throw DamagedPackage("it has no part content.xml");
    XmlPull xml(parts, "content.xml");
    book.Reading("content.xml");
    styles.Read(xml, "body");
    book.Book().defaultFontName = styles.DefaultFont().name;
    book.Book().defaultFontSize = styles.DefaultFont().size;
    uint64_t repeated = 0;
    while (xml.Next()) {
        if (!xml.Start()) continue;
        if (xml.Is(ns::kTable, "table")) {
            TableReader(book, styles, xml, repeated).Read();
        } else if (xml.Is(ns::kTable, "named-range") || xml.Is(ns::kTable, "named-expression")) {
            TableReader::Name(xml, -1, book);
        } else if (xml.Is(ns::kTable, "content-validation")) {
            book.Unkept("data validation", "data validations");
            xml.Skip();
        } else if (xml.Is(ns::kTable, "database-range")) {
            if (xml.AttributeInOr(ns::kTable, "display-filter-buttons") == "true")
                book.Unkept("auto filter", "auto filters");
        }
    }
    if (book.SheetCount() == 0) throw DamagedPackage("it holds no table");
    book.Book().SetActiveSheetIndex(0);
    ReadSettings(book, parts);
}

}  // namespace excel
