// Telling the texts that are no CSV from their start: its encoding, then the formats of their own
// by the decoded text, each by its whole header, so that a CSV whose first cell is "ID" or
// "TABLE" is still a CSV.
#include "platform/workbook_formats/text_formats.h"

#include <cctype>
#include <cstdint>

#include "runtime/strings.h"

namespace excel {
namespace {

using namespace std::string_view_literals;

bool StartsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

// The unit of `width` bytes at `at`, in the byte order given.
uint32_t Unit(std::string_view bytes, size_t at, size_t width, bool little) {
    uint32_t unit = 0;
    for (size_t k = 0; k < width; ++k)
        unit = unit << 8 | static_cast<unsigned char>(bytes[at + (little ? width - 1 - k : k)]);
    return unit;
}

// Whether every whole unit of four bytes is a character other than NUL.
bool AllUtf32(std::string_view bytes, bool little) {
    if (bytes.size() < 4) return false;
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        const uint32_t unit = Unit(bytes, at, 4, little);
        if (unit == 0 || unit > 0x10FFFF || (unit >= 0xD800 && unit <= 0xDFFF)) return false;
    }
    return true;
}

// Whether units of two bytes look like UTF-16's: no NUL character, at least half of them
// printable characters among the first 256 (a CSV's digits, separators and line ends are), and
// far fewer with a low byte of 0, which is how the other byte order reads those.
bool LooksUtf16(std::string_view bytes, bool little) {
    size_t units = 0, printable = 0, lowZero = 0;
    for (size_t at = 0; at + 2 <= bytes.size(); at += 2, ++units) {
        const uint32_t unit = Unit(bytes, at, 2, little);
        if (unit == 0) return false;
        printable += unit < 0x100 && (unit >= 0x20 || unit == '\t' || unit == '\n' || unit == '\r');
        lowZero += (unit & 0xFF) == 0;
    }
    return units >= 2 && printable * 2 >= units && lowZero * 4 <= printable;
}

// UTF-16 or UTF-32 as UTF-8; a unit cut at the end is left out.
std::string Decode(std::string_view bytes, size_t width, bool little) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t at = 0; at + width <= bytes.size(); at += width) {
        uint32_t unit = Unit(bytes, at, width, little);
        if (width == 2 && unit >= 0xD800 && unit <= 0xDBFF && at + 4 <= bytes.size()) {
            const uint32_t low = Unit(bytes, at + 2, 2, little);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                at += 2;
            }
        }
        if (unit > 0x10FFFF || (unit >= 0xD800 && unit <= 0xDFFF)) unit = 0xFFFD;
        runtime::AppendUtf8(out, unit);
    }
    return out;
}

// The next whole line of `rest` without its line end; false when no line end follows (the last
// line of a start may be cut).
bool NextLine(std::string_view& rest, std::string_view& line) {
    const size_t end = rest.find('\n');
    if (end == std::string_view::npos) return false;
    line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    rest.remove_prefix(end + 1);
    return true;
}

// The name of the first element of a markup text (lower case), past its declaration, comments and
// document type; "" for a text that starts otherwise.
std::string FirstElement(std::string_view head) {
    for (;;) {
        while (!head.empty() && std::isspace(static_cast<unsigned char>(head[0])))
            head.remove_prefix(1);
        if (!StartsWith(head, "<")) return "";
        const std::string_view close = StartsWith(head, "<!--") ? "-->" : ">";
        if (StartsWith(head, "<?") || StartsWith(head, "<!")) {
            if (StartsWith(runtime::LCase(head.substr(0, 14)), "<!doctype html")) return "html";
            const size_t end = head.find(close);
            if (end == std::string_view::npos) return "";
            head.remove_prefix(end + close.size());
            continue;
        }
        size_t end = 1;
        while (end < head.size() && (std::isalnum(static_cast<unsigned char>(head[end])) ||
                                     head[end] == ':' || head[end] == '-'))
            ++end;
        return runtime::LCase(head.substr(1, end - 1));
    }
}

// A web page or an XML Spreadsheet 2003 file, as a message names it; "" for neither.
std::string MarkupFormat(std::string_view head) {
    const std::string first = FirstElement(head);
    if (first == "html" || first == "head" || first == "body" || first == "table")
        return "a web page (HTML)";
    if (first == "workbook" || first == "ss:workbook") {
        if (head.find("urn:schemas-microsoft-com:office:spreadsheet") != std::string_view::npos ||
            head.find("progid=\"Excel.Sheet\"") != std::string_view::npos)
            return "an XML Spreadsheet 2003 file";
    }
    return "";
}

// What kind of flat OpenDocument file (one XML document, as .fods) a text starts as: "" for none.
std::string FlatOpenDocument(std::string_view head) {
    while (!head.empty() && std::isspace(static_cast<unsigned char>(head[0])))
        head.remove_prefix(1);
    if (!StartsWith(head, "<?xml") && !StartsWith(head, "<office:document")) return "";
    const size_t root = head.find("<office:document");
    if (root == std::string_view::npos ||
        (root + 16 < head.size() && head[root + 16] != ' ' && head[root + 16] != '>' &&
         head[root + 16] != '\n' && head[root + 16] != '\r' && head[root + 16] != '\t'))
        return "";
    const size_t end = head.find('>', root);
    const std::string_view tag =
        head.substr(root, end == std::string_view::npos ? end : end - root);
    return tag.find("opendocument.spreadsheet") != std::string_view::npos
               ? "a flat OpenDocument spreadsheet (.fods)"
               : "a flat OpenDocument file";
}

// A SYLK file: "ID;P" and its program's name, then records of a known kind whose first field is
// a field's letter ("C;X1;Y1;K2138"), up to "E". A semicolon CSV whose first cells are "ID" and
// "P..." has rows of its own below.
bool IsSylk(std::string_view text) {
    std::string_view line;
    if (!NextLine(text, line) || !StartsWith(line, "ID;P")) return false;
    int records = 0;
    while (NextLine(text, line)) {
        if (line == "E") return records > 0;
        const size_t semicolon = line.find(';');
        if (semicolon == std::string_view::npos || semicolon + 1 >= line.size() ||
            !std::isupper(static_cast<unsigned char>(line[semicolon + 1])))
            return false;
        const std::string_view kind = line.substr(0, semicolon);
        bool known = false;
        for (std::string_view k :
             {"P"sv, "F"sv, "B"sv, "C"sv, "O"sv, "W"sv, "NN"sv, "NE"sv, "NU"sv})
            known = known || kind == k;
        if (!known) return false;
        ++records;
    }
    return records > 0;
}

// A DIF file: its header, topics of three lines each (a name, two numbers, a quoted text),
// TABLE with "0,1" first and DATA last.
bool IsDif(std::string_view text) {
    auto numbers = [](std::string_view t) {
        const size_t comma = t.find(',');
        auto number = [](std::string_view n) {
            if (StartsWith(n, "-")) n.remove_prefix(1);
            if (n.empty()) return false;
            for (char ch : n)
                if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
            return true;
        };
        return comma != std::string_view::npos && number(t.substr(0, comma)) &&
               number(t.substr(comma + 1));
    };
    std::string_view topic, counts, quoted;
    for (int k = 0; k < 64; ++k) {
        if (!NextLine(text, topic) || !NextLine(text, counts) || !NextLine(text, quoted))
            return false;
        if (k == 0 && (topic != "TABLE" || counts != "0,1")) return false;
        if (topic.empty() || !numbers(counts) || quoted.size() < 2 || quoted.front() != '"' ||
            quoted.back() != '"')
            return false;
        for (char ch : topic)
            if (!std::isupper(static_cast<unsigned char>(ch))) return false;
        if (topic == "DATA") return true;
    }
    return false;
}

}  // namespace

TextStart ReadTextStart(std::string_view head) {
    TextStart start;
    static constexpr struct {
        std::string_view bytes;
        TextEncoding encoding;
    } kMarks[] = {{"\0\0\xFE\xFF"sv, TextEncoding::kUtf32Be},
                  {"\xFF\xFE\0\0"sv, TextEncoding::kUtf32Le},
                  {"\xFE\xFF"sv, TextEncoding::kUtf16Be},
                  {"\xFF\xFE"sv, TextEncoding::kUtf16Le},
                  {"\xEF\xBB\xBF"sv, TextEncoding::kBytes}};
    for (const auto& mark : kMarks)
        if (StartsWith(head, mark.bytes)) {
            start.encoding = mark.encoding;
            start.marked = true;
            head.remove_prefix(mark.bytes.size());
            break;
        }
    if (!start.marked && head.find('\0') != std::string_view::npos) {
        if (AllUtf32(head, true))
            start.encoding = TextEncoding::kUtf32Le;
        else if (AllUtf32(head, false))
            start.encoding = TextEncoding::kUtf32Be;
        else if (LooksUtf16(head, true))
            start.encoding = TextEncoding::kUtf16Le;
        else if (LooksUtf16(head, false))
            start.encoding = TextEncoding::kUtf16Be;
    }
    switch (start.encoding) {
        case TextEncoding::kBytes:
            start.text = head;
            break;
        case TextEncoding::kUtf16Le:
        case TextEncoding::kUtf16Be:
            start.text = Decode(head, 2, start.encoding == TextEncoding::kUtf16Le);
            break;
        case TextEncoding::kUtf32Le:
        case TextEncoding::kUtf32Be:
            start.text = Decode(head, 4, start.encoding == TextEncoding::kUtf32Le);
            break;
    }
    return start;
}

std::string OtherTextFormatRefusal(const TextStart& start, const std::string& name) {
    if (const std::string flat = FlatOpenDocument(start.text); !flat.empty())
        return "'" + name + "' is " + flat +
               ", which cannot be read; save it as .ods or .xlsx in the program that made it.";
    std::string other = MarkupFormat(start.text);
    if (other.empty() && IsSylk(start.text)) other = "a SYLK file";
    if (other.empty() && IsDif(start.text)) other = "a DIF file";
    if (other.empty()) return "";
    return "'" + name + "' is " + other +
           ", which cannot be read; save it as .xlsx, .ods or .csv in the program that made it.";
}

std::string TextEncodingRefusal(const TextStart& start, const std::string& name) {
    const char* save =
        "; save it as a CSV text in UTF-8 (\"CSV UTF-8\") in the program that made it.";
    switch (start.encoding) {
        case TextEncoding::kUtf32Le:
        case TextEncoding::kUtf32Be:
            return "'" + name + "' is a text in UTF-32, which cannot be read" + save;
        case TextEncoding::kUtf16Le:
        case TextEncoding::kUtf16Be:
            if (start.marked) return "";
            return "'" + name +
                   "' looks like a text in UTF-16 without the byte-order mark that would say so, "
                   "which cannot be read" +
                   save;
        case TextEncoding::kBytes:
            return "";
    }
    return "";
}

}  // namespace excel
