// The CSV reader and field quoting.
#include "runtime/csv.h"

#include <cstdint>
#include <tuple>

namespace runtime {

bool IsUtf8(std::string_view text) {
    size_t i = 0, n = text.size();
    while (i < n) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        if (b >= 0xC2 && b <= 0xDF)
            len = 2, cp = b & 0x1F;
        else if (b >= 0xE0 && b <= 0xEF)
            len = 3, cp = b & 0x0F;
        else if (b >= 0xF0 && b <= 0xF4)
            len = 4, cp = b & 0x07;
        else
            return false;
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = cp << 6 | (c & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are no UTF-8.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

std::string CsvTextAsUtf8(std::string_view text) {
    if (IsUtf8(text)) return std::string(text);
    // The mark read as Windows-1252 would become three letters of the first field.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    // Windows-1252's 0x80 to 0x9F; the five bytes it leaves unassigned stand for the C1 controls
    // of the same number, as other readers of the encoding take them.
    static constexpr uint16_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char ch : text) {
        auto b = static_cast<unsigned char>(ch);
        uint32_t cp = b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : b;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::vector<CsvRecord> ReadCsv(std::string_view original, const CsvOptions& options) {
    std::string converted;
    std::string_view text = original;
    if (!IsUtf8(original)) {
        converted = CsvTextAsUtf8(original);
        text = converted;
    }
    std::vector<CsvRecord> records;
    CsvRecord record;
    CsvField field;
    bool inQuotes = false;
    bool any = false;  // the line has something on it
    int line = 1, quoteLine = 1;
    // Inside a formula: the depth of its parentheses and whether in a string literal.
    int depth = 0;
    bool inText = false;
    auto endField = [&] {
        record.push_back(std::move(field));
        field = {};
    };
    auto endRecord = [&] {
        endField();
        if (any || !options.skipBlankLines) records.push_back(std::move(record));
        record.clear();
        any = false;
    };
    size_t i = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (inQuotes) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field.text += '"';
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                if (c == '\n') ++line;
                field.text += c;
            }
            continue;
        }
        std::string& s = field.text;
        if (options.formulas && !s.empty() && s[0] == '=' && c != '\n' && c != '\r') {
            if (c == '"')
                inText = !inText;
            else if (!inText && c == '(')
                ++depth;
            else if (!inText && c == ')' && depth > 0)
                --depth;
            if (inText || depth > 0 || c != options.separator) {
                s += c;
                continue;
            }
        }
        if (c == options.separator || c == '\n') depth = 0, inText = false;
        if (c == '"' && s.empty() && !(options.strict && field.quoted)) {
            inQuotes = field.quoted = true;
            quoteLine = line;
            any = true;
        } else if (c == '"' && options.strict) {
            throw CsvError(line, "a quote inside an unquoted field");
        } else if (c == options.separator) {
            endField();
            any = true;
        } else if (c == '\r') {
            // part of a line end
        } else if (c == '\n') {
            ++line;
            endRecord();
        } else {
            if (options.strict && field.quoted) throw CsvError(line, "text after a closing quote");
            s += c;
            any = true;
        }
    }
    if (inQuotes && options.strict) throw CsvError(quoteLine, "a quoted field is not closed");
    if (any) endRecord();
    return records;
}

char DetectCsvSeparator(std::string_view text) {
    // The first lines decide: up to a line end after the first 64 KiB, the last record left out
    // when the text goes on (it may be cut inside quotes).
    constexpr size_t kLook = 64 * 1024;
    bool cut = false;
    if (text.size() > kLook) {
        size_t end = text.find('\n', kLook);
        if (end != std::string_view::npos) {
            text = text.substr(0, end + 1);
            cut = true;
        }
    }
    char best = ',';
    // Same number of fields (more than one) on every line; lines of more than one field; fields.
    std::tuple<bool, size_t, size_t> bestScore{false, 0, 0};
    for (char separator : {',', ';', '\t'}) {
        auto records =
            ReadCsv(text, {.skipBlankLines = true, .formulas = true, .separator = separator});
        if (cut && records.size() > 1) records.pop_back();
        if (records.size() > 20) records.resize(20);
        bool same = !records.empty();
        size_t divided = 0, fields = 0;
        for (const CsvRecord& r : records) {
            same = same && r.size() == records.front().size() && r.size() > 1;
            divided += r.size() > 1;
            fields += r.size();
        }
        std::tuple<bool, size_t, size_t> score{same, divided, fields};
        if (score > bestScore) {
            best = separator;
            bestScore = score;
        }
    }
    return best;
}

std::string CsvQuote(std::string_view field) {
    if (field.find_first_of(",\"\n\r") == std::string_view::npos) return std::string(field);
    std::string out = "\"";
    for (char c : field) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

}  // namespace runtime
