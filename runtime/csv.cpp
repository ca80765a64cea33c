// The CSV reader and field quoting.
#include "runtime/csv.h"

namespace runtime {

std::vector<CsvRecord> ReadCsv(std::string_view text, const CsvOptions& options) {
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
            if (inText || depth > 0 || c != ',') {
                s += c;
                continue;
            }
        }
        if (c == ',' || c == '\n') depth = 0, inText = false;
        if (c == '"' && s.empty() && !(options.strict && field.quoted)) {
            inQuotes = field.quoted = true;
            quoteLine = line;
            any = true;
        } else if (c == '"' && options.strict) {
            throw CsvError(line, "a quote inside an unquoted field");
        } else if (c == ',') {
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

std::string CsvQuote(std::string_view field) {
    if (field.find_first_of(",\"\n\r") == std::string_view::npos) return std::string(field);
    std::string out = "\"";
    for (char c : field) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

}  // namespace runtime
