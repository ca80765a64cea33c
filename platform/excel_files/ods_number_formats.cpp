// The number styles of an .ods as the spreadsheet format's number format codes, as LibreOffice
// reads and shows them: the sections of their conditions (style:map), texts embedded in a number's
// digits, fills, scientific and engineering numbers, fractions, currency symbols, dates, times and
// durations, and what LibreOffice takes for a missing attribute. Part of the workbook file module.
#include "platform/excel_files/ods_number_formats.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "platform/excel/book_model.h"
#include "platform/excel_files/ods_styles.h"
#include "platform/excel_files/xml_text.h"

namespace excel::ods {
namespace {

using Part = DataStyle::Part;

bool Has(const Part& p, const char* name) {
    return p.attributes.count(name) != 0;
}

std::string Attr(const Part& p, const char* name, std::string fallback = {}) {
    auto it = p.attributes.find(name);
    return it == p.attributes.end() ? fallback : it->second;
}

// A count of digits of the style's (at most 30), `fallback` when it has none.
int64_t Count(const Part& p, const char* name, int64_t fallback) {
    auto it = p.attributes.find(name);
    if (it == p.attributes.end()) return fallback;
    return std::clamp<int64_t>(IntegerOr(it->second, fallback), 0, 30);
}

std::string Repeat(char ch, int64_t n) {
    return std::string(static_cast<size_t>(std::max<int64_t>(n, 0)), ch);
}

// A literal of a format code: as it is when every character of it shows as itself there, else in
// quotes, a quote escaped.
std::string Literal(std::string_view text) {
    const bool plain =
        !text.empty() && text.find_first_not_of("$-+():!^&'~{}<>= ") == std::string_view::npos;
    if (plain) return std::string(text);
    std::string out;
    bool open = false;
    for (char ch : text) {
        if ((ch == '"') == open) {
            out += '"';
            open = !open;
        }
        out += ch == '"' ? std::string("\\\"") : std::string(1, ch);
    }
    return open ? out + '"' : out;
}

// The integer digits of a number: `integers` of them shown always, a "#" for each other place a
// text embedded in them needs and one more left of the leftmost, so that the digits past them
// show before it; grouped in thousands when `grouping`, but for a text among the digits, as
// LibreOffice shows them.
std::string IntegerCode(int64_t integers, bool grouping,
                        const std::vector<DataStyle::Embedded>& in) {
    int64_t places = std::max<int64_t>(integers, 1);
    for (const auto& e : in) places = std::max(places, e.position + 1);
    std::string code;
    const bool inside =
        std::any_of(in.begin(), in.end(), [](const auto& e) { return e.position > 0; });
    if (!inside) {
        code = Repeat('#', places - integers) + Repeat('0', integers);
        if (grouping)
            code = code.size() >= 4
                       ? code.substr(0, code.size() - 3) + "," + code.substr(code.size() - 3)
                       : "#," + Repeat('#', 3 - static_cast<int64_t>(code.size())) + code;
        for (const auto& e : in) code += Literal(e.text);  // after the digits
        return code;
    }
    for (int64_t k = places; k >= 1; --k) {
        code += k <= integers ? '0' : '#';
        for (const auto& e : in)
            if (e.position == k - 1) code += Literal(e.text);
    }
    return code;
}

// A number's digits (number:number).
std::string NumberCode(const Part& p) {
    // LibreOffice writes General as integer digits without decimal places; a number of neither
    // has the locale's two decimals.
    const bool decimalsGiven = Has(p, "decimal-places");
    if (!decimalsGiven && Has(p, "min-integer-digits")) return "General";
    const int64_t decimals = decimalsGiven ? Count(p, "decimal-places", 0) : 2;
    // Decimals past the least shown are "#", or "?" where blanks replace them.
    const bool replaced = Has(p, "decimal-replacement");
    const std::string replacement = Attr(p, "decimal-replacement");
    const int64_t least =
        std::min(decimals, Count(p, "min-decimal-places", replaced ? 0 : decimals));
    const bool blanks =
        !replacement.empty() && replacement.find_first_not_of(' ') == std::string::npos;
    std::string code =
        IntegerCode(Count(p, "min-integer-digits", 0), Attr(p, "grouping") == "true", p.embedded);
    if (decimals > 0)
        code += "." + Repeat('0', least) + Repeat(blanks ? '?' : '#', decimals - least);
    // Shown in thousands or millions: a comma after the digits for each thousand.
    for (double factor = NumberOr(Attr(p, "display-factor", "1"), 1);
         factor >= 1000 && std::fmod(factor, 1000) == 0; factor /= 1000)
        code += ",";
    return code;
}

// A scientific number: engineering when its exponent moves by three. LibreOffice shows General for
// one without decimal places or its exponent's digits.
std::string ScientificCode(const Part& p) {
    if (!Has(p, "decimal-places") || !Has(p, "min-exponent-digits")) return "General";
    const int64_t decimals = Count(p, "decimal-places", 0);
    const int64_t least = std::min(decimals, Count(p, "min-decimal-places", decimals));
    const int64_t integers = Count(p, "min-integer-digits", 1);
    const int64_t interval = std::clamp<int64_t>(Count(p, "exponent-interval", 1), 1, 9);
    std::string code = Repeat('#', interval - integers) + Repeat('0', integers);
    if (code.empty()) code = "#";
    if (decimals > 0) code += "." + Repeat('0', least) + Repeat('#', decimals - least);
    code += Attr(p, "forced-exponent-sign") == "false" ? "E-" : "E+";
    return code + Repeat('0', std::max<int64_t>(Count(p, "min-exponent-digits", 1), 1));
}

// A fraction: its whole part when it has integer digits, its numerator's and its denominator's
// digits, or its fixed denominator. LibreOffice shows General for one without a numerator's digits
// or anything of its denominator.
std::string FractionCode(const Part& p) {
    const int64_t fixed = IntegerOr(Attr(p, "denominator-value"), 0);
    const std::string most = Attr(p, "max-denominator-value");
    if (!Has(p, "min-numerator-digits") ||
        (fixed <= 0 && !Has(p, "min-denominator-digits") && most.empty()))
        return "General";
    std::string code;
    if (Has(p, "min-integer-digits"))
        code =
            IntegerCode(Count(p, "min-integer-digits", 0), Attr(p, "grouping") == "true", {}) + " ";
    code += Repeat('?', std::max<int64_t>(Count(p, "min-numerator-digits", 1), 1)) + "/";
    if (fixed > 0) return code + std::to_string(fixed);
    const int64_t digits =
        std::max<int64_t>({Count(p, "min-denominator-digits", 1),
                           static_cast<int64_t>(std::min<size_t>(most.size(), 5)), 1});
    return code + Repeat('?', digits);
}

// A section's colour (red negatives), by its name or its place in the palette.
std::string ColourCode(const DataStyle& s) {
    for (const Part& p : s.parts) {
        if (p.name != "text-properties") continue;
        auto colour = Colour(Attr(p, "color"));
        if (!colour) continue;
        const int32_t rgb = (*colour & 0xFF) << 16 | (*colour & 0xFF00) | (*colour >> 16 & 0xFF);
        static const std::pair<int32_t, const char*> kNamed[] = {
            {0x000000, "Black"},   {0x0000FF, "Blue"}, {0x00FFFF, "Cyan"},  {0x00FF00, "Green"},
            {0xFF00FF, "Magenta"}, {0xFF0000, "Red"},  {0xFFFFFF, "White"}, {0xFFFF00, "Yellow"}};
        for (const auto& [value, named] : kNamed)
            if (value == rgb) return "[" + std::string(named) + "]";
        for (size_t i = 0; i < std::size(kPalette); ++i)
            if (int32_t(kPalette[i]) == rgb) return "[Color" + std::to_string(i + 1) + "]";
    }
    return "";
}

// A part of a date or a time; `first` for the first of its hours, minutes and seconds, which a
// duration (a time that does not wrap at a day) shows whole.
std::string DateTimeCode(const DataStyle& s, const Part& p, bool& first) {
    const bool longStyle = Attr(p, "style") == "long";
    auto wraps = s.attributes.find("truncate-on-overflow");
    const bool elapsed =
        s.kind == "time-style" && wraps != s.attributes.end() && wraps->second == "false";
    std::string code;
    if (p.name == "day") return longStyle ? "dd" : "d";
    if (p.name == "month")
        return Attr(p, "textual") == "true" ? (longStyle ? "mmmm" : "mmm")
                                            : (longStyle ? "mm" : "m");
    if (p.name == "year") return longStyle ? "yyyy" : "yy";
    if (p.name == "day-of-week") return longStyle ? "dddd" : "ddd";
    if (p.name == "am-pm") return "AM/PM";
    if (p.name == "hours") code = longStyle ? "hh" : "h";
    if (p.name == "minutes") code = longStyle ? "mm" : "m";
    if (p.name == "seconds") code = longStyle ? "ss" : "s";
    if (code.empty()) return "";
    if (elapsed && first) code = "[" + code + "]";
    first = false;
    if (p.name == "seconds")
        if (int64_t decimals = std::min<int64_t>(Count(p, "decimal-places", 0), 3))
            code += "." + Repeat('0', decimals);
    return code;
}

// The format code of one number style's own section.
std::string SectionCode(const DataStyle& s) {
    const std::string colour = ColourCode(s);
    std::string code = colour;
    // The system's long date, which LibreOffice writes as the language's own.
    auto source = s.attributes.find("format-source");
    if (s.kind == "date-style" && source != s.attributes.end() && source->second == "language" &&
        std::any_of(s.parts.begin(), s.parts.end(),
                    [](const Part& p) { return p.name == "day-of-week"; }))
        code += "[$-F800]";
    bool first = true;
    for (const Part& p : s.parts) {
        if (p.name == "number") {
            code += NumberCode(p);
        } else if (p.name == "scientific-number") {
            code += ScientificCode(p);
        } else if (p.name == "fraction") {
            code += FractionCode(p);
        } else if (p.name == "text") {
            code += s.kind == "percentage-style" && p.text == "%" ? "%" : Literal(p.text);
        } else if (p.name == "currency-symbol") {
            code += Literal(p.text.empty() ? "$" : p.text);
        } else if (p.name == "fill-character") {
            if (!p.text.empty()) code += "*" + p.text.substr(0, 1);
        } else if (p.name == "text-content") {
            code += "@";
        } else if (p.name == "boolean") {
            return kTruthFormatCode;
        } else {
            code += DateTimeCode(s, p, first);
        }
    }
    // A section LibreOffice writes as an empty text shows nothing ("0;;"): it stays empty.
    const bool emptyText =
        std::any_of(s.parts.begin(), s.parts.end(), [](const Part& p) { return p.name == "text"; });
    return code == colour && !emptyText ? code + "General" : code;
}

// A condition of a map ("value()>=0") as a format code says it ("[>=0]"); "" for one it cannot.
std::string Condition(std::string_view text) {
    if (!text.starts_with("value()")) return "";
    text.remove_prefix(7);
    while (text.starts_with(' ')) text.remove_prefix(1);
    size_t op = 0;
    while (op < text.size() && std::string_view("<>=!").find(text[op]) != std::string_view::npos)
        ++op;
    std::string compare(text.substr(0, op));
    if (compare == "!=") compare = "<>";
    if (compare != "<" && compare != ">" && compare != "=" && compare != "<=" && compare != ">=" &&
        compare != "<>")
        return "";
    std::string operand(text.substr(op));
    while (!operand.empty() && operand.front() == ' ') operand.erase(0, 1);
    if (!std::isfinite(NumberOr(operand, std::nan("")))) return "";
    return "[" + compare + operand + "]";
}

std::string Code(const std::map<std::string, DataStyle>& styles, const std::string& name,
                 int depth) {
    auto it = styles.find(name);
    if (it == styles.end() || depth > 4) return "General";
    const DataStyle& s = it->second;
    const std::string own = SectionCode(s);
    std::vector<std::string> conditions, sections;
    for (const auto& [condition, applied] : s.maps) {
        const std::string code = Condition(condition);
        const std::string section = Code(styles, applied, depth + 1);
        // A format holds four sections at most, of one each.
        if (code.empty() || applied == name || section.find(';') != std::string::npos) continue;
        conditions.push_back(code);
        sections.push_back(section);
    }
    std::string joined;
    for (const std::string& section : sections) joined += section + ";";
    // The sections of positive and negative numbers, of zero and of texts need no conditions.
    using List = std::vector<std::string>;
    if (conditions == List{"[>=0]"} || conditions == List{"[>0]", "[<0]"} ||
        (conditions == List{"[>0]", "[<0]", "[=0]"} && s.kind == "text-style"))
        return joined + own;
    // Two conditions at most, then the section of the numbers of neither.
    joined.clear();
    for (size_t i = 0; i < sections.size() && i < 2; ++i)
        joined += conditions[i] + sections[i] + ";";
    return joined + own;
}

// A part of a style that LibreOffice alone shows, or an attribute of the style's that says one
// ("a number in words"); "" for none.
std::string OnlyLibreOfficePart(const DataStyle& s) {
    auto attribute = [&](const char* name) {
        auto it = s.attributes.find(name);
        return it == s.attributes.end() ? std::string() : it->second;
    };
    if (!attribute("transliteration-spellout").empty()) return "a number in words";
    if (const std::string digits = attribute("transliteration-format");
        !digits.empty() && digits != "1")
        return "digits of another script";
    for (const Part& p : s.parts) {
        if (p.name == "quarter") return "a quarter";
        if (p.name == "week-of-year") return "a week of the year";
        if (p.name == "era") return "an era";
        if (const std::string calendar = Attr(p, "calendar");
            !calendar.empty() && calendar != "gregorian")
            return "a calendar of its own";
        const std::string replacement = Attr(p, "decimal-replacement");
        if (p.name == "number" && replacement.find_first_not_of(' ') != std::string::npos)
            return "decimals replaced by \"" + replacement + "\"";
    }
    return "";
}

}  // namespace

std::string OnlyLibreOfficeShows(const std::map<std::string, DataStyle>& styles,
                                 const std::string& name) {
    std::vector<std::string> pending = {name};
    for (size_t i = 0; i < pending.size() && i < 5; ++i) {
        auto it = styles.find(pending[i]);
        if (it == styles.end()) continue;
        if (std::string part = OnlyLibreOfficePart(it->second); !part.empty()) return part;
        for (const auto& [condition, applied] : it->second.maps) pending.push_back(applied);
    }
    return "";
}

std::string FormatCode(const std::map<std::string, DataStyle>& styles, const std::string& name) {
    return Code(styles, name, 0);
}

}  // namespace excel::ods
