#pragma once
// Writing a part's text for the in-place edit: numbers, cell references and the model's texts as
// the format writes them, and small edits of a tag's text. Part of the workbook file module.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace excel {

void AppendInteger(std::string& out, int64_t n);
// The shortest text that reads back as the number; 0 for one that is not finite.
void AppendNumber(std::string& out, double n);
std::string NumberText(double n);
void AppendCellRef(std::string& out, int32_t r, int32_t c);
std::string CellRef(int32_t r, int32_t c);
// "A1", or "A1:B2" for a block of more than one cell.
std::string BlockRef(int32_t r1, int32_t c1, int32_t r2, int32_t c2);

// The model's text as an element's text in the file: the format's _xHHHH_ escapes, then XML's.
// Plain text, by far the most common, goes in as it is.
void AppendText(std::string& out, std::string_view text);
// The model's text as an attribute's value: the format's escapes, then XML's.
std::string AttributeText(std::string_view text);

// The bytes of `text` from `from` to `to`.
std::string Cut(std::string_view text, size_t from, size_t to);

// An XML part's bytes as UTF-8, with a declaration that says so, read as the reader reads a part
// (part_input.h): UTF-16 (told by its byte-order mark or its first bytes) converted. nullopt for
// an encoding no package may use, and for UTF-8 that is none.
std::optional<std::string> XmlAsUtf8(std::string bytes);

// A tag's text (the first tag of `tag`) with the attribute set, or removed when nullopt.
std::string WithAttributeOf(std::string_view tag, std::string_view name,
                            std::optional<std::string_view> value);
// The text with the first tag of that local name given the attribute (or without it: nullopt).
std::string WithFirstTag(std::string_view text, std::string_view local, std::string_view name,
                         std::optional<std::string_view> value);
// An empty element's tag written as a start tag ("<x a=\"1\"/>" as "<x a=\"1\">"); a start tag
// as it is.
std::string AsStartTag(std::string_view tag);

}  // namespace excel
