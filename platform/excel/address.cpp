// A1 references, column letters, error texts.
#include <algorithm>
#include <cctype>

#include "platform/excel/internal.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace excel {

// Raises the run time's application-defined error with the given text.
void Fail(const std::string& description) {
    runtime::Raise(runtime::errAppDefined, description);
}

// Bijective base 26. For 28: m = 27 % 26 = 1 gives "B" and column becomes 1; then m = 0 gives "A",
// so the result is "AB". Zero or a negative number gives "".
std::string ColumnLetters(int32_t column) {
    std::string out;
    while (column > 0) {
        int32_t m = (column - 1) % 26;
        out.insert(out.begin(), static_cast<char>('A' + m));
        column = (column - 1) / 26;
    }
    return out;
}

std::string SheetReference(const std::string& name) {
    // A name is plain when it is non-empty, does not start with a digit, and its ASCII characters
    // are only letters, digits, '_' or '.'. Bytes of 0x80 or more never force quotes.
    bool plain = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0]));
    for (unsigned char ch : name)
        if (ch < 0x80 && !std::isalnum(ch) && ch != '_' && ch != '.') plain = false;
    // A name that reads as a cell ("A1", "XFD9") must be quoted too.
    size_t letters = 0;
    while (letters < name.size() && std::isalpha(static_cast<unsigned char>(name[letters])))
        ++letters;
    // For "AB12", two letters are followed only by digits, so it is quoted. "ABCD1" has four
    // letters and stays plain.
    if (plain && letters > 0 && letters <= 3 && letters < name.size() &&
        std::all_of(name.begin() + static_cast<std::ptrdiff_t>(letters), name.end(),
                    [](unsigned char ch) { return std::isdigit(ch); }))
        plain = false;
    // Inner apostrophes are doubled: "Bob's" becomes "'Bob''s'!".
    return (plain ? name : "'" + runtime::Replace(name, "'", "''") + "'") + "!";
}

std::string SheetsReference(const std::string& first, const std::string& last) {
    const std::string joined = first + ":" + last;
    // If either name needs quotes, the whole range is quoted once: "Jan" and "Q1 Data" give
    // "'Jan:Q1 Data'!".
    if (SheetReference(first) == first + "!" && SheetReference(last) == last + "!")
        return joined + "!";
    return "'" + runtime::Replace(joined, "'", "''") + "'!";
}

int32_t ColumnNumber(std::string_view letters) {
    // Gives 0 for empty text, more than three characters or any non-letter. Case is ignored, so
    // "ab" gives 1*26 + 2 = 28.
    if (letters.empty() || letters.size() > 3) return 0;
    int32_t n = 0;
    for (char ch : letters) {
        if (!std::isalpha(static_cast<unsigned char>(ch))) return 0;
        n = n * 26 + (std::toupper(static_cast<unsigned char>(ch)) - 'A' + 1);
    }
    return n;
}

std::string ErrorText(int32_t code) {
    switch (code) {
        case xlErrNull:
            return "#NULL!";
        case xlErrDiv0:
            return "#DIV/0!";
        case xlErrValue:
            return "#VALUE!";
        case xlErrRef:
            return "#REF!";
        case xlErrName:
            return "#NAME?";
        case xlErrNum:
            return "#NUM!";
        case xlErrNA:
            return "#N/A";
        default:
            // An unknown code gives an empty string.
            return {};
    }
}

bool ParseCellA1(std::string_view t, int32_t maxRows, int32_t maxColumns, int32_t& row,
                 int32_t& col, bool* absRow, bool* absCol) {
    size_t i = 0;
    bool ac = false, ar = false;
    // '$' before the letters marks the column absolute, and '$' before the digits marks the row
    // absolute. For "$B$3": column 2, row 3, both absolute.
    if (i < t.size() && t[i] == '$') {
        ac = true;
        ++i;
    }
    size_t ls = i;
    while (i < t.size() && std::isalpha(static_cast<unsigned char>(t[i]))) ++i;
    if (i == ls || i - ls > 3) return false;
    int32_t c = ColumnNumber(t.substr(ls, i - ls));
    if (i < t.size() && t[i] == '$') {
        ar = true;
        ++i;
    }
    size_t ds = i;
    int64_t r = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
        r = r * 10 + (t[i] - '0');
        // Stopping above 100000000 keeps the accumulator far from overflow, whatever maxRows is.
        if (r > 100000000) return false;
        ++i;
    }
    // The whole text must be consumed, and leading zeros such as "A01" are rejected. On any
    // failure the outputs are left untouched.
    if (i == ds || i != t.size()) return false;
    if (t[ds] == '0') return false;
    if (c < 1 || c > maxColumns || r < 1 || r > maxRows) return false;
    row = static_cast<int32_t>(r);
    col = c;
    if (absRow) *absRow = ar;
    if (absCol) *absCol = ac;
    return true;
}

static bool ParseColumnOnly(std::string_view t, int32_t maxColumns, int32_t& col) {
    if (!t.empty() && t[0] == '$') t.remove_prefix(1);
    int32_t c = ColumnNumber(t);
    if (c < 1 || c > maxColumns) return false;
    col = c;
    return true;
}

static bool ParseRowOnly(std::string_view t, int32_t maxRows, int32_t& row) {
    if (!t.empty() && t[0] == '$') t.remove_prefix(1);
    // At most eight digits, so the sum fits in int32_t before the range check.
    if (t.empty() || t.size() > 8 || t[0] == '0') return false;
    int32_t r = 0;
    for (char ch : t) {
        if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
        r = r * 10 + (ch - '0');
    }
    if (r < 1 || r > maxRows) return false;
    row = r;
    return true;
}

bool ParseAreaA1(std::string_view text, int32_t maxRows, int32_t maxColumns, Rect& rect) {
    // The text is split at the first colon only. Text with a second colon fails, because the right
    // part then never parses.
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        int32_t r, c;
        if (!ParseCellA1(text, maxRows, maxColumns, r, c)) return false;
        rect = {r, c, r, c};
        return true;
    }
    std::string_view a = text.substr(0, colon), b = text.substr(colon + 1);
    int32_t r1, c1, r2, c2;
    if (ParseCellA1(a, maxRows, maxColumns, r1, c1) &&
        ParseCellA1(b, maxRows, maxColumns, r2, c2)) {
        // Corners are normalised, so "C5:A1" gives rows 1 to 5 and columns 1 to 3. A mix of forms
        // such as "A1:C" fails every branch.
        rect = {std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)};
        return true;
    }
    if (ParseColumnOnly(a, maxColumns, c1) && ParseColumnOnly(b, maxColumns, c2)) {
        // A column pair such as "B:D" spans every row. A row pair spans every column.
        rect = {1, std::min(c1, c2), maxRows, std::max(c1, c2)};
        return true;
    }
    if (ParseRowOnly(a, maxRows, r1) && ParseRowOnly(b, maxRows, r2)) {
        rect = {std::min(r1, r2), 1, std::max(r1, r2), maxColumns};
        return true;
    }
    return false;
}

Variant TypedEntry(const std::string& text) {
    if (text.empty()) return Variant();
    // Numbers as the host reads them: "." decimals, an optional sign and exponent, no blanks
    // inside; group separators of the locale are accepted by the run time's parser.
    double d;
    bool digits = false;
    for (char ch : text)
        if (std::isdigit(static_cast<unsigned char>(ch))) digits = true;
    // A number needs at least one digit and no leading or trailing blank, so " 12" stays text.
    // TRUE and FALSE match case-insensitively.
    if (digits && text.front() != ' ' && text.back() != ' ' && runtime::ParseNumber(text, d))
        return Variant(d);
    if (runtime::IEquals(text, "TRUE")) return Variant(true);
    if (runtime::IEquals(text, "FALSE")) return Variant(false);
    return Variant(text);
}

Variant CellValueOf(const Variant& v) {
    // Integer, Long and Single are widened to Double. Every other type is returned unchanged.
    if (v.IsInteger() || v.IsLong() || v.IsSingle()) return Variant(runtime::CDbl(v));
    return v;
}

}  // namespace excel
