// The styles of an .ods package read into the host's formats: fonts, fills, borders,
// alignment, protection, and number styles as format codes. Part of the workbook file module.
#include "platform/excel_files/ods_styles.h"

#include <algorithm>
#include <cmath>

#include "runtime/strings.h"

namespace excel::ods {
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

}  // namespace

void Styles::Read(XmlPull& xml, const char* stop) {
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

uint32_t Styles::FormatOf(const std::string& name) {
    auto [at, added] = formats_.emplace(name, FormatTable::kDefault);
    if (added) at->second = book_.Intern(Make(name));
    return at->second;
}

double Styles::DefaultDigitPoints() {
    return DigitPoints(DefaultFont().name, DefaultFont().size);
}

void Styles::ReadProperties(XmlPull& xml, Properties& into) {
    if (xml.End()) return;
    const int depth = xml.Depth();
    while (xml.Next() && !(xml.End() && xml.Depth() == depth)) {
        if (!xml.Start()) continue;
        if (xml.Is(ns::kStyle, "text-properties") || xml.Is(ns::kStyle, "table-cell-properties") ||
            xml.Is(ns::kStyle, "paragraph-properties") ||
            xml.Is(ns::kStyle, "table-column-properties") ||
            xml.Is(ns::kStyle, "table-row-properties") || xml.Is(ns::kStyle, "table-properties"))
            for (auto& [name, value] : xml.Attributes()) into[name] = value;
    }
}

void Styles::ReadStyle(XmlPull& xml) {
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

void Styles::ReadDataStyle(XmlPull& xml) {
    const std::string name = xml.AttributeInOr(ns::kStyle, "name");
    DataStyle s;
    s.kind = xml.Name();
    s.part = xml.Part();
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

std::string Styles::DataCode(const std::string& name, int depth) const {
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

Format Styles::Make(const std::string& name) {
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
    if (!dataStyle.empty()) {
        f.numberFormat = DataCode(dataStyle);
        if (auto it = dataStyles_.find(dataStyle); it != dataStyles_.end())
            CheckFormatCode(f.numberFormat, it->second.part,
                            "the number style '" + dataStyle + "'");
    }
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

}  // namespace excel::ods
