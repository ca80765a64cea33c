// Texts and numbers as the formats' XML parts write them. Part of the workbook file module.
#include "platform/excel_files/xml_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "runtime/csv.h"
#include "runtime/strings.h"

namespace excel {

namespace {

// The text with each byte that is no part of a UTF-8 character read as Windows-1252.
std::string Repaired(std::string_view bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        const int len = runtime::Utf8Length(bytes.substr(i));
        if (len > 0) {
            out.append(bytes.data() + i, static_cast<size_t>(len));
            i += static_cast<size_t>(len);
        } else {
            out += runtime::CsvTextAsUtf8(bytes.substr(i++, 1));
        }
    }
    return out;
}

}  // namespace

double NumberOr(const std::optional<std::string>& text, double fallback) {
    if (!text || text->empty()) return fallback;
    const char* first = text->data();
    const char* last = first + text->size();
    while (first < last && *first == ' ') ++first;
    if (first < last && *first == '+') ++first;
    double v = 0;
    auto [end, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || !std::isfinite(v)) return fallback;
    return v;
}

int64_t IntegerOr(const std::optional<std::string>& text, int64_t fallback) {
    double v = NumberOr(text, double(fallback));
    if (!(v >= -9e15 && v <= 9e15)) return fallback;
    return static_cast<int64_t>(v);
}

std::optional<int64_t> WholeNumber(std::string_view text, int64_t most) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty() || text.size() > 18) return std::nullopt;
    int64_t v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        v = v * 10 + (ch - '0');
    }
    if (v > most) return std::nullopt;
    return v;
}

namespace {

int HexDigit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// The code point of an escape "_xHHHH_" at text[at]; -1 when there is none.
int32_t EscapeAt(std::string_view text, size_t at) {
    if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_')
        return -1;
    int32_t cp = 0;
    for (size_t k = at + 2; k < at + 6; ++k) {
        int d = HexDigit(text[k]);
        if (d < 0) return -1;
        cp = cp * 16 + d;
    }
    return cp;
}

}  // namespace

std::string Shown(const std::string& value) {
    return value.size() <= 40
               ? value
               : value.substr(0, 20) + "... (" + std::to_string(value.size()) + " characters)";
}

std::string DecodeEscapes(std::string text) {
    if (text.find("_x") == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        int32_t cp = EscapeAt(text, i);
        if (cp < 0) {
            out += text[i++];
            continue;
        }
        i += 7;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A character past the first plane, as its two halves.
            int32_t low = EscapeAt(text, i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                runtime::AppendUtf8(
                    out, 0x10000 + ((uint32_t(cp) - 0xD800) << 10) + (uint32_t(low) - 0xDC00));
                i += 7;
                continue;
            }
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            out.append(text, i - 7, 7);  // half a character stands as written
            continue;
        }
        runtime::AppendUtf8(out, static_cast<uint32_t>(cp));
    }
    return out;
}

std::string EncodeEscapes(std::string_view original) {
    std::string repaired;
    std::string_view text = original;
    if (!runtime::IsUtf8(text)) {
        repaired = Repaired(text);
        text = repaired;
    }
    auto escape = [](std::string& out, uint32_t cp) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "_x%04X_", static_cast<unsigned>(cp));
        out += hex;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 && b != '\t' && b != '\n') {
            escape(out, b);
        } else if (b == '_' && EscapeAt(text, i) >= 0) {
            escape(out, '_');
        } else if (b == 0xEF && text.substr(i, 3) >= "\xEF\xBF\xBE" &&
                   text.substr(i, 3) <= "\xEF\xBF\xBF") {
            escape(out, static_cast<unsigned char>(text[i + 2]) == 0xBE ? 0xFFFE : 0xFFFF);
            i += 2;
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

std::string DeclaredEncoding(std::string_view text, size_t& from, size_t& to) {
    if (!text.starts_with("<?xml")) return "";
    const std::string_view declaration = text.substr(0, text.find("?>"));
    const size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) return "";
    from = declaration.find_first_of("\"'", at);
    if (from == std::string_view::npos) return "";
    to = declaration.find(declaration[from], from + 1);
    if (to == std::string_view::npos) return "";
    std::string name(declaration.substr(from + 1, to - from - 1));
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return name;
}

}  // namespace excel
