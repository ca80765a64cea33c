#include "settings/common.h"

#include <algorithm>

#include "platform/system/system.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace qip {

// The first half of the positions swaps with the second half (the middle one of an odd length
// stays): self-inverse, and no other position keeps its character. Database files are written
// with this: never change it.
std::string ScrambleText(const std::string& text) {
    // ASCII (nearly every code and value) is swapped byte by byte, without decoding.
    if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) {
        std::string s = text;
        const size_t half = s.size() / 2, offset = half + s.size() % 2;
        for (size_t i = 0; i < half; ++i) std::swap(s[i], s[i + offset]);
        return s;
    }
    std::u32string s = runtime::ToU32(text);
    const size_t n = s.size();
    const size_t half = n / 2;
    const size_t offset = half + n % 2;
    for (size_t i = 0; i < half; ++i) std::swap(s[i], s[i + offset]);
    return runtime::ToU8(s);
}

std::string DefaultDatabasePath() {
    return TrimNull(sys::LocalAppDataFolder()) + "/QIPLarkspan/" + "QIPZipData.mdb";
}

std::string TrimNull(const std::string& text) {
    size_t nul = text.find('\0');
    return nul == std::string::npos ? text : text.substr(0, nul);
}

std::string NormalizePostalCode(std::string& text) {
    int32_t dash = runtime::InStr(text, "-");
    if (dash > 0) text = runtime::Left(text, dash - 1);
    if (runtime::IsNumeric(runtime::Variant(text))) {
        text = runtime::Left(text, 5);
        return std::string(static_cast<size_t>(5 - runtime::Len(text)), '0') + text;
    }
    if (runtime::Mid(text, 4, 1) == " ") return runtime::Left(text, 7);
    return runtime::Left(text, 3) + " " + runtime::Mid(text, 4, 3);
}

std::string ProperCase(const std::string& text) {
    std::u32string s = runtime::ToU32(runtime::LCase(text));
    // The character count is a 16-bit integer.
    if (s.size() > 32767) runtime::Raise(runtime::errOverflow);
    bool wordStart = true;
    for (char32_t& c : s) {
        if (c < U'a' || c > U'z') {
            wordStart = true;
        } else if (wordStart) {
            c = c - U'a' + U'A';
            wordStart = false;
        }
    }
    return runtime::ToU8(s);
}

std::string DecimalSeparator() {
    return runtime::Mid(runtime::CStr(runtime::Variant(0.5)), 2, 1);
}

}  // namespace qip
