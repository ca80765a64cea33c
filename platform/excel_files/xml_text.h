#pragma once
// Texts and numbers as the formats' XML parts write them: number attributes and the spreadsheet
// format's _xHHHH_ escapes. Part of the workbook file module.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace excel {

// The text of a number attribute, or the fallback when it is absent or no number.
double NumberOr(const std::optional<std::string>& text, double fallback);
int64_t IntegerOr(const std::optional<std::string>& text, int64_t fallback);
// A count or index the file writes as whole digits ("12"); nullopt for anything else ("1e300",
// "abc", "-1", "") or one past `most`.
std::optional<int64_t> WholeNumber(std::string_view text, int64_t most);

// A value of the file as a message names it: its start when it is long.
std::string Shown(const std::string& value);

// The format's escapes in a text ("_x000D_" for a carriage return, "_x005F_" for an underscore
// that starts what would read as one) as the characters they stand for.
std::string DecodeEscapes(std::string text);

// The text as XML may hold it (valid UTF-8, bytes that are none read as Windows-1252) with the
// characters XML forbids, a carriage return (which XML readers turn into a line feed) and an
// underscore that would read as an escape, written as the format's escapes; DecodeEscapes gives
// the text back.
std::string EncodeEscapes(std::string_view text);

// The encoding an XML declaration at the start of `text` names, in lower case ("" when there is
// no declaration or it names none); `from` and `to` are set to the quotes around the name.
std::string DeclaredEncoding(std::string_view text, size_t& from, size_t& to);

}  // namespace excel
