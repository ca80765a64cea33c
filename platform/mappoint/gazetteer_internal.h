#pragma once
// Shared inside the gazetteer: the text keys its files and searches agree on, and the size of its
// hash tables.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <numbers>
#include <string>
#include <string_view>

namespace mappoint {

inline constexpr double kRad = std::numbers::pi / 180;

inline std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Trimmed, runs of blanks made one blank.
inline std::string Collapse(std::string_view s) {
    std::string out;
    for (char c : s) {
        bool blank = c == ' ' || c == '\t';
        if (blank) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

inline std::string Key(std::string_view s) {
    return Upper(Collapse(s));
}

inline std::string NoBlanks(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != ' ') out += c;
    return out;
}

inline bool AllDigits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A power of two at least twice n.
inline size_t TableSize(size_t n) {
    size_t size = 16;
    while (size < 2 * n) size *= 2;
    return size;
}

}  // namespace mappoint
