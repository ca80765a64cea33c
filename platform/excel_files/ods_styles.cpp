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
    // Takes the leading run of digits, '.', '-' and '+' as the number, and the rest must be
    // exactly one of the units. For example "0.889in" gives 0.889 × 72 ≈ 64.0 points and "2.54cm"
    // gives 72. A bare "12" or an unknown unit such as "em" gives nullopt.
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

// The width of a digit of a font, in points, as LibreOffice measures it with the fonts of this
// system: the metric-compatible faces by their own widths, any other face by its stand-in,
// DejaVu Sans.
double DigitPoints(const std::string& font, double size) {
    // The width of a digit as a fraction of the font size, matched to the face's name regardless
    // of case.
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
    // Faces not in the table keep DejaVu Sans's width. When a name matches more than one entry,
    // the last match wins.
    double em = 0.636;
    for (const auto& [name, digit] : kDigitEms)
        if (runtime::IEquals(font, name)) em = digit;
    // A size of zero or less counts as 10 points, so Arial at size 0 gives 5.56 points.
    return em * (size > 0 ? size : 10);
}

// ---- cell styles --------------------------------------------------------------------------

Line LineOf(const std::string& text) {
    // A missing, "none" or "hidden" border gives the default Line.
    Line line;
    if (text.empty() || text == "none" || text == "hidden") return line;
    // Used when the text names no width or style: a thin solid line.
    double width = 0.75;
    std::string style = "solid";
    std::optional<int32_t> colour;
    size_t at = 0;
    // Splits the text at each single space and tries every word first as a length, then as a
    // colour, and otherwise takes it as the style. A later word of the same kind overrides an
    // earlier one. For example "0.06pt solid #000000" gives width 0.06, style solid and black.
    // Runs of spaces yield empty words, which are skipped.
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
    // Catches "none" or "hidden" given as the style word inside a longer text such as "0.5pt
    // none".
    if (style == "none" || style == "hidden") return line;
    // LibreOffice's own styles as its .xlsx writes them: its doubles (double-thin, thin-double...)
    // double, and its fine dashes dashed when thin, slanted dash-dots when thicker.
    const bool fine = style == "fine-dashed";
    // The order of the tests matters. "dashed", and "fine-dashed" under 1.5 points, give xlDash.
    // "fine-dashed" at 1.5 points or more gives xlSlantDashDot. Any style containing "double"
    // gives xlDouble. Unknown styles draw continuous.
    line.style = style == "dashed" || (fine && width < 1.5)  ? xlDash
                 : fine                                      ? xlSlantDashDot
                 : style == "dotted"                         ? xlDot
                 : style.find("double") != std::string::npos ? xlDouble
                 : style == "dash-dot"                       ? xlDashDot
                 : style == "dash-dot-dot"                   ? xlDashDotDot
                                                             : xlContinuous;
    // A double line is always thick. Otherwise the width picks the weight: 0.5 gives hairline, the
    // default 0.75 gives thin, 2 gives medium, and 2.5 gives thick.
    line.weight = line.style == xlDouble ? xlThick
                  : width < 0.6          ? xlHairline
                  : width < 1.5          ? xlThin
                  : width < 2.25         ? xlMedium
                                         : xlThick;
    // Without a colour word the line keeps Line's default colour.
    if (colour) line.color = *colour;
    return line;
}

}  // namespace

// Accepts only "#" followed by six hex digits. It swaps the red and blue bytes so that red ends up
// in the low byte: "#FF0000" parses to 0xFF0000 and is returned as 0x0000FF.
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

// Reads until the start of the office element named `stop`. This leaves the parser there, so
// content.xml's tables can be read right after its styles. A later definition with the same name
// replaces the earlier one.
void Styles::Read(XmlPull& xml, const char* stop) {
    while (xml.Next()) {
        if (xml.Start() && xml.Is(ns::kOffice, stop)) return;
        if (!xml.Start()) continue;
        if (xml.Is(ns::kStyle, "font-face")) {
            std::string family = xml.AttributeInOr(ns::kSvg, "font-family");
            // Only the first character is checked, and one character is cut from each end:
            // "'Liberation Sans'" becomes Liberation Sans.
            if (family.size() >= 2 && (family.front() == '\'' || family.front() == '"'))
                family = family.substr(1, family.size() - 2);
            fonts_[xml.AttributeInOr(ns::kStyle, "name")] = family;
        } else if (xml.Is(ns::kStyle, "default-style") &&
                   xml.AttributeInOr(ns::kStyle, "family") == "table-cell") {
            // The default cell style's properties lie under every cell style's properties in Make.
            ReadProperties(xml, defaults_);
        } else if (xml.Is(ns::kStyle, "style")) {
            ReadStyle(xml);
        } else if (xml.Namespace() == ns::kNumber && xml.Name().size() > 6 &&
                   xml.Name().substr(xml.Name().size() - 6) == "-style") {
            ReadDataStyle(xml);
        }
    }
}

// The entry is added before Make runs, so each cell style name is built once and every later call
// returns the cached value that book_.Intern gave.
uint32_t Styles::FormatOf(const std::string& name) {
    auto [at, added] = formats_.emplace(name, FormatTable::kDefault);
    if (!added) return at->second;
    std::string dataStyle;
    at->second = book_.Intern(Make(name, &dataStyle));
    // Each number style's part once, whichever cell styles use it.
    if (std::string lost = ods::OnlyLibreOfficeShows(dataStyles_, dataStyle); !lost.empty())
        onlyLibreOffice_[name] = &lostParts_.emplace(dataStyle, std::move(lost)).first->second;
    return at->second;
}

// The digit width of the default font, from the table above.
double Styles::DefaultDigitPoints() {
    return DigitPoints(DefaultFont().name, DefaultFont().size);
}

// A self-closing element has no property children. Otherwise the attributes of the six property
// elements in its subtree are gathered by local name, a later one overwriting an earlier one,
// until the element closes.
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

// Cell styles are kept whole, with their parent and number style, for Make to resolve. Other
// families are reduced to the column width, row height, visibility and tab colour.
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
        // An unknown unit leaves the width as nullopt.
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

// Collects the style's attributes and its direct children in order. Maps go to `maps` and every
// other child becomes a Part. Text nodes are appended to whichever text is open.
void Styles::ReadDataStyle(XmlPull& xml) {
    const std::string name = xml.AttributeInOr(ns::kStyle, "name");
    DataStyle s;
    s.kind = xml.Name();
    s.part = xml.Part();
    for (auto& [n, v] : xml.Attributes()) s.attributes[n] = v;
    // A self-closing style has no parts and no maps.
    if (xml.Start() && !xml.End()) {
        const int depth = xml.Depth();
        // The text goes to the part of the style it lies in, or to the text embedded in a number.
        std::string* text = nullptr;
        while (xml.NextNode() && !(xml.End() && xml.Depth() == depth)) {
            if (xml.IsText()) {
                if (text) *text += xml.Value();
            } else if (xml.Start() && xml.Depth() == depth + 1) {
                text = nullptr;
                // A map clears the open text and never becomes a part.
                if (xml.Is(ns::kStyle, "map")) {
                    s.maps.emplace_back(xml.AttributeInOr(ns::kStyle, "condition"),
                                        xml.AttributeInOr(ns::kStyle, "apply-style-name"));
                    continue;
                }
                DataStyle::Part& p = s.parts.emplace_back();
                p.name = xml.Name();
                for (auto& [n, v] : xml.Attributes()) p.attributes[n] = v;
                // Only number-namespace parts collect text, so style:text-properties gets none.
                if (xml.Namespace() == ns::kNumber) text = &p.text;
            } else if (xml.Start() && xml.Depth() == depth + 2 && !s.parts.empty() &&
                       xml.Is(ns::kNumber, "embedded-text")) {
                auto& embedded = s.parts.back().embedded.emplace_back();
                embedded.position = std::clamp<int64_t>(
                    IntegerOr(xml.AttributeIn(ns::kNumber, "position"), 0), 0, 30);
                text = &embedded.text;
            } else if (xml.End() && xml.Depth() <= depth + 2) {
                text = nullptr;
            }
        }
    }
    dataStyles_[name] = std::move(s);
}

// Follows parent names from the style upward, stopping at an empty or unknown name or at a name
// seen before, so a cycle of parents ends.
Format Styles::Make(const std::string& name, std::string* dataStyleOut) {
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
    // Applied from the farthest ancestor down, so nearer styles override. The nearest non-empty
    // data style wins: if A has parent B, A uses B's data style unless A names its own.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        for (auto& [k, v] : (*it)->properties) p[k] = v;
        if (!(*it)->dataStyle.empty()) dataStyle = (*it)->dataStyle;
    }
    Format f;
    if (!dataStyle.empty()) {
        // CheckFormatCode is given the code, the part the number style came from, and a label
        // naming the style.
        f.numberFormat = FormatCode(dataStyles_, dataStyle);
        if (auto it = dataStyles_.find(dataStyle); it != dataStyles_.end())
            CheckFormatCode(f.numberFormat, it->second.part,
                            "the number style '" + dataStyle + "'");
        if (dataStyleOut) *dataStyleOut = dataStyle;
    }
    auto get = [&](const char* key) -> std::string {
        auto it = p.find(key);
        return it == p.end() ? std::string() : it->second;
    };
    // A font-name is looked up among the font faces and kept as written when it is not one of
    // them.
    if (std::string font = get("font-name"); !font.empty()) {
        auto it = fonts_.find(font);
        f.font.name = it == fonts_.end() ? font : it->second;
    } else if (std::string family = get("font-family"); !family.empty()) {
        f.font.name = family;
    }
    if (auto size = Points(get("font-size"))) f.font.size = *size;
    std::string weight = get("font-weight");
    // A numeric weight counts as bold from 600 up: "700" is bold and "500" is not. Any word other
    // than "bold" is not bold.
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
    // "super" or a positive leading percentage means superscript, for example "33% 58%". "sub" or
    // a leading minus, as in "-33% 58%", means subscript.
    f.font.superscript =
        position.rfind("super", 0) == 0 ||
        (!position.empty() && std::isdigit(static_cast<unsigned char>(position[0])) &&
         NumberOr(position.substr(0, position.find('%')), 0) > 0);
    f.font.subscript = position.rfind("sub", 0) == 0 || position.rfind("-", 0) == 0;
    f.font.outline = get("text-outline") == "true";
    std::string shadow = get("text-shadow");
    f.font.shadow = !shadow.empty() && shadow != "none";
    if (auto c = Colour(get("color"))) f.font.color = *c;
    // A value that is not a colour, such as "transparent", leaves the cell without a fill.
    if (auto c = Colour(get("background-color"))) {
        f.pattern = xlSolid;
        f.interiorColor = *c;
    }
    // A side's own border overrides the "border" shorthand.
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
    // When alignment follows the value type, hAlign keeps Format's default. "start" or "left"
    // gives xlLeft only with a fixed source.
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
    // Anything other than top or middle, "automatic" included, aligns to the bottom.
    f.vAlign = vertical == "top" ? xlTop : vertical == "middle" ? xlCenter : xlBottom;
    f.wrap = get("wrap-option") == "wrap";
    f.shrink = get("shrink-to-fit") == "true";
    // An angle of 1 to 90 is used as it is. An angle of 270 to 359 becomes negative, so 315 gives
    // -45. Other angles leave the orientation unset.
    int64_t angle = IntegerOr(get("rotation-angle"), 0) % 360;
    if (angle > 0 && angle <= 90)
        f.orientation = static_cast<int32_t>(angle);
    else if (angle >= 270)
        f.orientation = static_cast<int32_t>(angle - 360);
    std::string protect = get("cell-protect");
    // The cell is locked when the value contains "protected", as in "protected formula-hidden".
    // "none" unlocks it, and an absent value leaves Format's default.
    if (!protect.empty()) f.locked = protect.find("protected") != std::string::npos;
    return f;
}

}  // namespace excel::ods
