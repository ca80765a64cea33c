/*
 * The run time's string functions over UTF-8 text. Functions that count or slice by character
 * decode with ToU32, work on code points and encode back with ToU8; Len counts lead bytes
 * directly, and Left slices bytes when the text is pure ASCII. Case is folded only for ASCII and
 * Latin-1 letters, through Lower and Upper. Replace, Split, Join and the Trim functions work on
 * bytes.
 */
#include "runtime/strings.h"

#include "runtime/error.h"

namespace runtime {

std::u32string ToU32(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        int n;
        // The lead byte gives the sequence length and its payload bits: for "é" (C3 A9) the lead
        // gives cp 3 and n 2, and the continuation byte makes (3 << 6) | 0x29 = 0xE9.
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c >> 5) == 6) {
            cp = c & 0x1F;
            n = 2;
        } else if ((c >> 4) == 14) {
            cp = c & 0x0F;
            n = 3;
        } else if ((c >> 3) == 30) {
            cp = c & 0x07;
            n = 4;
        } else {
            // A byte that cannot start a sequence becomes U+FFFD, and only that byte is skipped.
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // A sequence cut off by the end of the text yields one U+FFFD and ends decoding.
        if (i + n > s.size()) {
            out.push_back(0xFFFD);
            break;
        }
        bool ok = true;
        for (int k = 1; k < n; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc >> 6) != 2) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // On a bad continuation byte only the lead is consumed, so the byte that broke the
        // sequence is read again as a possible lead.
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += n;
    }
    return out;
}

std::string ToU8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t cp : s) AppendUtf8(out, cp);
    return out;
}

namespace {
bool Ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}
char32_t Lower(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    // Latin-1 capitals sit 32 below their small letters; 0xD7 here and 0xF7 in Upper are skipped
    // because they are signs, not letters.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    return c;
}
char32_t Upper(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    return c;
}
}  // namespace

int32_t Len(std::string_view s) {
    int32_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::string Left(std::string_view s, int32_t n) {
    if (n < 0) Raise(errInvalidCall);
    // For ASCII text bytes are characters, so a byte slice is enough; substr clamps an n past the
    // end to the whole text.
    if (Ascii(s)) return std::string(s.substr(0, static_cast<size_t>(n)));
    auto u = ToU32(s);
    return ToU8(std::u32string_view(u).substr(0, static_cast<size_t>(n)));
}

std::string Right(std::string_view s, int32_t n) {
    if (n < 0) Raise(errInvalidCall);
    auto u = ToU32(s);
    // An n beyond the length is clamped, so Right("ab", 5) gives "ab".
    size_t k = std::min(u.size(), static_cast<size_t>(n));
    return ToU8(std::u32string_view(u).substr(u.size() - k));
}

std::string Mid(std::string_view s, int32_t start) {
    if (start < 1) Raise(errInvalidCall);
    auto u = ToU32(s);
    // A start past the last character gives an empty text rather than an error.
    if (static_cast<size_t>(start) > u.size()) return {};
    return ToU8(std::u32string_view(u).substr(static_cast<size_t>(start - 1)));
}

std::string Mid(std::string_view s, int32_t start, int32_t length) {
    if (start < 1 || length < 0) Raise(errInvalidCall);
    auto u = ToU32(s);
    if (static_cast<size_t>(start) > u.size()) return {};
    return ToU8(
        std::u32string_view(u).substr(static_cast<size_t>(start - 1), static_cast<size_t>(length)));
}

int32_t InStr(int32_t start, std::string_view s, std::string_view find, bool textCompare) {
    if (start < 1) Raise(errInvalidCall);
    std::u32string hay = ToU32(s), needle = ToU32(find);
    if (textCompare) {
        for (auto& c : hay) c = Lower(c);
        for (auto& c : needle) c = Lower(c);
    }
    if (static_cast<size_t>(start) > hay.size()) return needle.empty() ? 0 : 0;
    // An empty find is found at start itself, so InStr(3, "abc", "") gives 3.
    size_t pos = hay.find(needle, static_cast<size_t>(start - 1));
    return pos == std::u32string::npos ? 0 : static_cast<int32_t>(pos + 1);
}

int32_t InStr(std::string_view s, std::string_view find, bool textCompare) {
    // Unlike the form with a start, an empty s gives 0 at once, even when find is empty.
    if (s.empty()) return 0;
    return InStr(1, s, find, textCompare);
}

int32_t InStrRev(std::string_view s, std::string_view find, bool textCompare) {
    std::u32string hay = ToU32(s), needle = ToU32(find);
    if (textCompare) {
        for (auto& c : hay) c = Lower(c);
        for (auto& c : needle) c = Lower(c);
    }
    // An empty find gives the length of s in code points.
    if (needle.empty()) return static_cast<int32_t>(hay.size());
    size_t pos = hay.rfind(needle);
    return pos == std::u32string::npos ? 0 : static_cast<int32_t>(pos + 1);
}

std::string UCase(std::string_view s) {
    auto u = ToU32(s);
    for (auto& c : u) c = Upper(c);
    return ToU8(u);
}

std::string LCase(std::string_view s) {
    auto u = ToU32(s);
    for (auto& c : u) c = Lower(c);
    return ToU8(u);
}

std::string LTrim(std::string_view s) {
    // Only the space character counts as blank; tabs and line breaks stay.
    size_t b = s.find_first_not_of(' ');
    return b == std::string_view::npos ? std::string() : std::string(s.substr(b));
}

std::string RTrim(std::string_view s) {
    size_t e = s.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

std::string Trim(std::string_view s) {
    return LTrim(RTrim(s));
}

std::string Replace(std::string_view s, std::string_view find, std::string_view with) {
    if (find.empty()) return std::string(s);
    std::string out;
    size_t pos = 0;
    // Matches are taken left to right without overlap, so Replace("aaa", "aa", "b") gives "ba".
    for (;;) {
        size_t hit = s.find(find, pos);
        if (hit == std::string_view::npos) break;
        out.append(s.substr(pos, hit - pos)).append(with);
        pos = hit + find.size();
    }
    out.append(s.substr(pos));
    return out;
}

std::vector<std::string> Split(std::string_view s, std::string_view delimiter) {
    std::vector<std::string> out;
    // An empty s gives no elements at all. Otherwise adjacent or trailing delimiters give empty
    // elements, so "a,,b" splits into "a", "", "b".
    if (s.empty()) return out;
    if (delimiter.empty()) return {std::string(s)};
    size_t pos = 0;
    for (;;) {
        size_t hit = s.find(delimiter, pos);
        if (hit == std::string_view::npos) break;
        out.emplace_back(s.substr(pos, hit - pos));
        pos = hit + delimiter.size();
    }
    out.emplace_back(s.substr(pos));
    return out;
}

std::string Join(const std::vector<std::string>& parts, std::string_view delimiter) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out.append(delimiter);
        out.append(parts[i]);
    }
    return out;
}

std::string Space(int32_t n) {
    if (n < 0) Raise(errInvalidCall);
    return std::string(static_cast<size_t>(n), ' ');
}

std::string Chr(char32_t c) {
    return ToU8(std::u32string(1, c));
}

char32_t AscW(std::string_view s) {
    if (s.empty()) Raise(errInvalidCall);
    // An invalid first byte reads as U+FFFD.
    return ToU32(s)[0];
}

int StrComp(std::string_view a, std::string_view b, bool textCompare) {
    std::u32string x = ToU32(a), y = ToU32(b);
    if (textCompare) {
        for (auto& c : x) c = Lower(c);
        for (auto& c : y) c = Lower(c);
    }
    // Compares code point values, so without textCompare "B" sorts before "a"; the sign of compare
    // is folded to -1, 0 or 1.
    int r = x.compare(y);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

bool IEquals(std::string_view a, std::string_view b) {
    if (a == b) return true;  // the usual answer when a name is found
    // Names and keys are nearly always ASCII: compared in place, without decoding.
    auto ascii = [](std::string_view s) {
        for (char c : s)
            if (static_cast<unsigned char>(c) >= 0x80) return false;
        return true;
    };
    // When both texts are ASCII they are compared byte by byte through Lower, and texts of
    // different byte length never match.
    if (ascii(a) && ascii(b)) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (Lower(static_cast<unsigned char>(a[i])) != Lower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    }
    // Otherwise both texts are decoded and compared by StrComp with case folded.
    return StrComp(a, b, true) == 0;
}

}  // namespace runtime
