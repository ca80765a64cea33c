#pragma once
// String helpers of the run time. Text is UTF-8; positions and lengths count code points.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

std::u32string ToU32(std::string_view s);
std::string ToU8(std::u32string_view s);
// Appends one code point as UTF-8 (inline: readers call it for every character).
inline void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        const char bytes[] = {static_cast<char>(0xC0 | cp >> 6),
                              static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(bytes, 2);
    } else if (cp < 0x10000) {
        const char bytes[] = {static_cast<char>(0xE0 | cp >> 12),
                              static_cast<char>(0x80 | (cp >> 6 & 0x3F)),
                              static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(bytes, 3);
    } else {
        const char bytes[] = {
            static_cast<char>(0xF0 | cp >> 18), static_cast<char>(0x80 | (cp >> 12 & 0x3F)),
            static_cast<char>(0x80 | (cp >> 6 & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(bytes, 4);
    }
}

int32_t Len(std::string_view s);
std::string Left(std::string_view s, int32_t n);   // n < 0 raises 5
std::string Right(std::string_view s, int32_t n);  // n < 0 raises 5
// Mid from the 1-based start; without a length, to the end. start < 1 or length < 0 raises 5.
std::string Mid(std::string_view s, int32_t start);
std::string Mid(std::string_view s, int32_t start, int32_t length);
// 1-based position of find in s from start, 0 when absent; textCompare ignores letter case.
int32_t InStr(std::string_view s, std::string_view find, bool textCompare = false);
int32_t InStr(int32_t start, std::string_view s, std::string_view find, bool textCompare = false);
int32_t InStrRev(std::string_view s, std::string_view find, bool textCompare = false);
std::string UCase(std::string_view s);  // ASCII and Latin-1 letters
std::string LCase(std::string_view s);
std::string Trim(std::string_view s);  // blanks only
std::string LTrim(std::string_view s);
std::string RTrim(std::string_view s);
std::string Replace(std::string_view s, std::string_view find, std::string_view with);
std::vector<std::string> Split(std::string_view s, std::string_view delimiter);
std::string Join(const std::vector<std::string>& parts, std::string_view delimiter);
std::string Space(int32_t n);
std::string Chr(char32_t c);
char32_t AscW(std::string_view s);  // first code point; "" raises 5
// -1, 0 or 1; textCompare ignores letter case.
int StrComp(std::string_view a, std::string_view b, bool textCompare = false);
bool IEquals(std::string_view a, std::string_view b);  // without regard to case

}  // namespace runtime
