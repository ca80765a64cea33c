// Writing a part's text for the in-place edit. Part of the workbook file module.
#include "platform/excel_files/part_text.h"

#include <charconv>
#include <cmath>

#include "platform/excel/book_model.h"
#include "platform/excel_files/package_parts.h"
#include "platform/excel_files/part_input.h"
#include "platform/excel_files/xml_splice.h"
#include "runtime/csv.h"

namespace excel {

// Writes the integer's decimal digits with std::to_chars. The 24-byte buffer holds any int64_t: at
// most 19 digits and a minus sign.
void AppendInteger(std::string& out, int64_t n) {
    char text[24];
    auto [end, ec] = std::to_chars(text, text + sizeof text, n);
    out.append(text, end);
}

void AppendNumber(std::string& out, double n) {
    // NaN and the infinities have no numeric text in a cell, so they are written as 0.
    if (!std::isfinite(n)) n = 0;
    char text[32];
    // std::to_chars without a format or precision gives the shortest text that reads back as the
    // same double, so 0.1 is written as "0.1" and not with seventeen digits.
    auto [end, ec] = std::to_chars(text, text + sizeof text, n);
    out.append(text, end);
}

std::string NumberText(double n) {
    std::string out;
    AppendNumber(out, n);
    return out;
}

void AppendCellRef(std::string& out, int32_t r, int32_t c) {
    // The reference is ColumnLetters(c) followed by the row number, with nothing between them.
    out += ColumnLetters(c);
    AppendInteger(out, r);
}

std::string CellRef(int32_t r, int32_t c) {
    std::string out;
    AppendCellRef(out, r, c);
    return out;
}

std::string BlockRef(int32_t r1, int32_t c1, int32_t r2, int32_t c2) {
    std::string out = CellRef(r1, c1);
    // A block whose two corners are the same cell is written as that cell's reference alone,
    // without the ':' range form.
    if (r1 != r2 || c1 != c2) {
        out += ':';
        AppendCellRef(out, r2, c2);
    }
    return out;
}

void AppendText(std::string& out, std::string_view text) {
    for (char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        // Any control byte, any non-ASCII byte, '_' (which starts the format's _xHHHH_ escapes),
        // '&', '<' or '>' sends the whole text through both escapings. One such byte is enough,
        // and the function returns without appending the text raw.
        if (b < 0x20 || b >= 0x80 || b == '_' || b == '&' || b == '<' || b == '>') {
            out += splice::Escape(EncodeEscapes(text));
            return;
        }
    }
    out.append(text);
}

std::string AttributeText(std::string_view text) {
    return splice::Escape(EncodeEscapes(text));
}

std::optional<std::string> XmlAsUtf8(std::string bytes) {
    const bool utf16 =
        bytes.size() >= 2 && (bytes[0] == '\0' || bytes[1] == '\0' ||
                              bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"));
    size_t a = 0, b = 0;
    const std::string declared = utf16 ? "" : DeclaredEncoding(bytes, a, b);
    // Text with no declared encoding or a UTF-8 one, whose bytes are valid UTF-8, is returned
    // untouched without being converted.
    if (!utf16 && (declared.empty() || declared == "utf-8" || declared == "utf8") &&
        runtime::IsUtf8(bytes))
        return bytes;
    // Read as the reader reads a part, which refuses the encodings no package may use.
    std::string out;
    try {
        // PartInput throws DamagedPackage for bytes it will not read; that becomes nullopt here.
        PartInput("").Take(bytes, true, out);
    } catch (const DamagedPackage&) {
        return std::nullopt;
    }
    // DeclaredEncoding reports offsets a and b around the declared value, and the text strictly
    // between them becomes "UTF-8" to match the converted bytes.
    if (!DeclaredEncoding(out, a, b).empty()) out.replace(a + 1, b - a - 1, "UTF-8");
    return out;
}

std::string Cut(std::string_view text, size_t from, size_t to) {
    return std::string(text.substr(from, to - from));
}

std::string WithAttributeOf(std::string_view tag, std::string_view name,
                            std::optional<std::string_view> value) {
    splice::Tag t;
    size_t at = 0;
    // Only the first tag is parsed. Whatever follows it in `tag` is not part of the result.
    splice::NextTag(tag, at, t);
    return splice::WithAttribute(t, name, value);
}

std::string WithFirstTag(std::string_view text, std::string_view local, std::string_view name,
                         std::optional<std::string_view> value) {
    size_t at = 0;
    splice::Tag t;
    // End tags are passed over, so the tag changed is the first start tag or empty tag with that
    // local name. When there is none, the text comes back unchanged.
    while (splice::NextTag(text, at, t))
        if (t.kind != splice::Tag::kEnd && t.Is(local))
            return Cut(text, 0, t.begin) + splice::WithAttribute(t, name, value) +
                   Cut(text, t.end, text.size());
    return std::string(text);
}

std::string AsStartTag(std::string_view tag) {
    std::string out(tag);
    // "<x/>" becomes "<x>"; a tag not ending in "/>" is left as it is.
    if (out.ends_with("/>")) out.replace(out.size() - 2, 2, ">");
    return out;
}

}  // namespace excel
