// OpenDocument formulas in the host's A1 grammar, converted token by token: references in
// brackets, the argument and array separators, the union and intersection operators. Part of the
// workbook file module.
#include "platform/excel_files/ods_formula.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/excel/excel.h"
#include "platform/excel_files/ods_functions.h"
#include "runtime/strings.h"

namespace excel {
namespace {

// The sheet's name of a sheet part of a reference as written ("$Sheet1", "'A b'").
std::string SheetName(std::string sheet) {
    if (!sheet.empty() && sheet[0] == '$') sheet.erase(0, 1);
    if (sheet.size() >= 2 && sheet.front() == '\'' && sheet.back() == '\'')
        sheet = runtime::Replace(sheet.substr(1, sheet.size() - 2), "''", "'");
    return sheet;
}

// A sheet part of a reference as written as the A1 grammar starts a reference with it; "" for
// none.
std::string SheetPrefix(const std::string& sheet) {
    return sheet.empty() ? "" : SheetReference(SheetName(sheet));
}

// One side of a bracketed reference ("$Sheet1.A1", ".A1", "'A b'.$B$2"): its sheet part as
// written (empty: none) and its cell part.
void SplitSide(std::string_view side, std::string& sheet, std::string& cell) {
    size_t dot = std::string_view::npos;
    bool quoted = false;
    for (size_t k = 0; k < side.size(); ++k) {
        if (side[k] == '\'') quoted = !quoted;
        if (side[k] == '.' && !quoted) dot = k;
    }
    sheet = dot == std::string_view::npos ? "" : std::string(side.substr(0, dot));
    cell = std::string(dot == std::string_view::npos ? side : side.substr(dot + 1));
}

// A cell's part of a reference ("A1", "$A$1", "A", "$1") with its relative column and row counted
// from A1 as they are from the base: wrapped around the grid. None for a relative part without a
// sheet.
std::optional<std::string> FromBase(const std::string& cell, bool sheet, const NameBase& base) {
    size_t i = 0;
    const bool fixedColumn = i < cell.size() && cell[i] == '$';
    i += fixedColumn;
    const size_t letters = i;
    while (i < cell.size() && std::isalpha(static_cast<unsigned char>(cell[i]))) ++i;
    const std::string column = cell.substr(letters, i - letters);
    const bool fixedRow = i < cell.size() && cell[i] == '$';
    i += fixedRow;
    const std::string row = cell.substr(i);
    if (!std::all_of(row.begin(), row.end(), [](unsigned char ch) { return std::isdigit(ch); }) ||
        (column.empty() && row.empty()) || (fixedColumn && column.empty()))
        return cell;  // no cell: left as it is
    const bool relative = (!column.empty() && !fixedColumn) || (!row.empty() && !fixedRow);
    if (relative && !sheet) return std::nullopt;
    auto wrap = [](int64_t at, int64_t from, int64_t size) {
        return ((at - from) % size + size) % size + 1;
    };
    std::string out;
    if (!column.empty()) {
        const int32_t c = ColumnNumber(column);
        if (c == 0) return cell;
        out += fixedColumn
                   ? "$" + column
                   : ColumnLetters(static_cast<int32_t>(wrap(c, base.column, base.columns)));
    }
    if (!row.empty()) {
        if (row.size() > 9) return cell;
        const int64_t r = std::stoll(row);
        out += fixedRow ? "$" + row : std::to_string(wrap(r, base.row, base.rows));
    }
    return out;
}

// A bracketed reference's inside in the A1 grammar, a block across sheets too; none for what the
// A1 grammar cannot say (another file). A defined name's references count from its base.
std::optional<std::string> Reference(std::string_view ref, const NameBase* base) {
    if (ref.find('#') != std::string_view::npos && ref.find("#REF!") == std::string_view::npos)
        return std::nullopt;  // a reference into another file
    if (ref.find("#REF!") != std::string_view::npos) return std::string("#REF!");
    std::vector<std::string_view> sides;
    bool quoted = false;
    size_t start = 0;
    for (size_t k = 0; k < ref.size(); ++k) {
        if (ref[k] == '\'') quoted = !quoted;
        if (ref[k] == ':' && !quoted) {
            sides.push_back(ref.substr(start, k - start));
            start = k + 1;
        }
    }
    sides.push_back(ref.substr(start));
    if (sides.size() > 2) return std::nullopt;
    std::string sheet1, cell1;
    SplitSide(sides[0], sheet1, cell1);
    if (cell1.empty()) return std::nullopt;
    if (base) {
        auto counted = FromBase(cell1, !sheet1.empty(), *base);
        if (!counted) return std::nullopt;
        cell1 = *counted;
    }
    std::string out = SheetPrefix(sheet1) + cell1;
    if (sides.size() == 2) {
        std::string sheet2, cell2;
        SplitSide(sides[1], sheet2, cell2);
        if (cell2.empty()) return std::nullopt;
        if (base) {
            auto counted = FromBase(cell2, !sheet1.empty() || !sheet2.empty(), *base);
            if (!counted) return std::nullopt;
            cell2 = *counted;
        }
        if (!sheet2.empty() && SheetName(sheet2) != SheetName(sheet1)) {
            // Across sheets: the format names the first and the last sheet before one "!".
            if (sheet1.empty()) return std::nullopt;
            return SheetsReference(SheetName(sheet1), SheetName(sheet2)) + cell1 +
                   (cell2 == cell1 ? "" : ":" + cell2);
        }
        out += ":" + cell2;
    }
    return out;
}

constexpr std::string_view kErrors[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!",
                                        "#NAME?", "#NUM!",   "#N/A"};

// A piece of the converted formula; the brackets and the union operator are marked for placing
// a union's parentheses.
struct Token {
    std::string text;
    bool open = false, close = false, unionOp = false;
};

// A character of a function's or a name's name.
bool NameChar(char ch) {
    return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '.' || ch == '\\' ||
           static_cast<unsigned char>(ch) >= 0x80;
}

// The formula's tokens in the A1 grammar, without their union's parentheses; false for what
// the A1 grammar cannot say.
bool Tokenize(std::string_view formula, OdsGrammar grammar, const NameBase* base,
              std::vector<Token>& tokens) {
    // What each open bracket is: '(' or '{' (an array, whose separators differ).
    std::string nesting;
    for (size_t i = 0; i < formula.size(); ++i) {
        const char ch = formula[i];
        const bool inArray = !nesting.empty() && nesting.back() == '{';
        if (ch == '"') {  // a string literal as it stands, doubled quotes included
            size_t end = i + 1;
            while (end < formula.size()) {
                if (formula[end] == '"' && (end + 1 >= formula.size() || formula[end + 1] != '"'))
                    break;
                end += formula[end] == '"' ? 2 : 1;
            }
            if (end >= formula.size()) return false;
            tokens.push_back({std::string(formula.substr(i, end + 1 - i))});
            i = end;
        } else if (ch == '[') {
            size_t end = i + 1;
            bool quoted = false;
            while (end < formula.size() && (formula[end] != ']' || quoted)) {
                if (formula[end] == '\'') quoted = !quoted;
                ++end;
            }
            if (end >= formula.size()) return false;
            auto ref = Reference(formula.substr(i + 1, end - i - 1), base);
            if (!ref) return false;
            tokens.push_back({*ref});
            i = end;
        } else if (ch == '#') {
            bool known = false;
            for (std::string_view e : kErrors)
                if (formula.substr(i, e.size()) == e) {
                    tokens.push_back({std::string(e)});
                    i += e.size() - 1;
                    known = true;
                    break;
                }
            if (!known) return false;
        } else if (ch == '(' || ch == '{') {
            nesting.push_back(ch);
            tokens.push_back({std::string(1, ch), true});
        } else if (ch == ')' || ch == '}') {
            if (nesting.empty() || nesting.back() != (ch == ')' ? '(' : '{')) return false;
            nesting.pop_back();
            tokens.push_back({std::string(1, ch), false, true});
        } else if (ch == ';') {
            tokens.push_back({","});  // between arguments, or columns of an array
        } else if (ch == '|') {
            if (!inArray) return false;
            tokens.push_back({";"});
        } else if (ch == '~') {
            tokens.push_back({",", false, false, true});
        } else if (ch == '!') {
            tokens.push_back({" "});  // the intersection of two references
        } else if (ch == '\'' || ch == '$') {
            return false;  // a reference outside brackets: no OpenDocument formula's
        } else if (NameChar(ch) && !std::isdigit(static_cast<unsigned char>(ch)) && ch != '.' &&
                   (tokens.empty() || tokens.back().text.empty() ||
                    !NameChar(tokens.back().text.back()))) {
            // A name, or a function's when a parenthesis follows: that one as the format names it.
            size_t end = i;
            while (end < formula.size() && NameChar(formula[end])) ++end;
            const std::string_view name = formula.substr(i, end - i);
            tokens.push_back({end < formula.size() && formula[end] == '('
                                  ? XlsxFunctionName(name, grammar)
                                  : std::string(name)});
            i = end - 1;
        } else {
            tokens.push_back({std::string(1, ch)});
        }
    }
    return nesting.empty();
}

// The tokens joined as the A1 grammar writes them. A union is a list in parentheses there: each
// run of operands joined by "~" goes in one pair, its operands being references or groups in
// parentheses. None when a union lacks an operand.
std::optional<std::string> PlaceUnions(const std::vector<Token>& tokens) {
    std::string out = "=";
    std::vector<bool> opens(tokens.size() + 1, false), closes(tokens.size() + 1, false);
    std::vector<size_t> unionStarts;
    for (size_t t = 0; t < tokens.size(); ++t) {
        if (!tokens[t].unionOp) continue;
        // The operand before: one token, or back to its opening parenthesis.
        size_t left = t;
        if (left == 0) return std::nullopt;
        --left;
        if (tokens[left].close) {
            int depth = 0;
            for (;; --left) {
                if (tokens[left].close) ++depth;
                if (tokens[left].open && --depth == 0) break;
                if (left == 0) return std::nullopt;
            }
        }
        // The run starts at the first operand of a chain a~b~c.
        size_t right = t + 1;
        if (right >= tokens.size()) return std::nullopt;
        if (tokens[right].open) {
            int depth = 0;
            for (;; ++right) {
                if (right >= tokens.size()) return std::nullopt;
                if (tokens[right].open) ++depth;
                if (tokens[right].close && --depth == 0) break;
            }
        }
        const bool chained = left > 0 && tokens[left - 1].unionOp;
        const bool continues = right + 1 < tokens.size() && tokens[right + 1].unionOp;
        if (!chained) unionStarts.push_back(left);
        if (!continues) {
            // A union that fills a pair of parentheses of its own (no call's) is a list already.
            const size_t start = unionStarts.back();
            unionStarts.pop_back();
            const bool grouped =
                start > 0 && tokens[start - 1].text == "(" &&
                (start < 2 ||
                 !std::isalnum(static_cast<unsigned char>(tokens[start - 2].text.back()))) &&
                right + 1 < tokens.size() && tokens[right + 1].text == ")";
            if (!grouped) {
                opens[start] = true;
                closes[right] = true;
            }
        }
    }
    for (size_t t = 0; t < tokens.size(); ++t) {
        if (opens[t]) out += '(';
        out += tokens[t].text;
        if (closes[t]) out += ')';
    }
    return out;
}

}  // namespace

namespace {

std::optional<std::string> ToA1(std::string_view formula, const NameBase* base) {
    // The grammar is told by the namespace prefix before "=": none is OpenFormula's.
    OdsGrammar grammar = OdsGrammar::kOpenFormula;
    const size_t colon = formula.find(':');
    const size_t equals = formula.find('=');
    if (colon != std::string_view::npos && colon > 0 && colon < equals) {
        const std::string_view prefix = formula.substr(0, colon);
        const bool named = std::all_of(prefix.begin(), prefix.end(), [](char ch) {
            return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-' ||
                   ch == '.';
        });
        if (named) {
            formula.remove_prefix(colon + 1);
            // The spreadsheet format's own grammar, as the program that wrote it says.
            if (prefix == "msoxl")
                return formula.starts_with('=') ? std::string(formula) : "=" + std::string(formula);
            if (prefix == "oooc")
                grammar = OdsGrammar::kOpenOffice;
            else if (prefix != "of")
                return std::nullopt;  // a grammar the host does not know
        }
    }
    if (!formula.empty() && formula[0] == '=') formula.remove_prefix(1);
    std::vector<Token> tokens;
    if (!Tokenize(formula, grammar, base, tokens)) return std::nullopt;
    return PlaceUnions(tokens);
}

}  // namespace

std::optional<std::string> OdsFormulaToA1(std::string_view formula) {
    return ToA1(formula, nullptr);
}

std::optional<std::string> OdsNameToA1(std::string_view formula, const NameBase& base) {
    return ToA1(formula, &base);
}

bool GivesTruthValue(std::string_view formula) {
    if (formula.starts_with('=')) formula.remove_prefix(1);
    // The functions whose result is a truth value, as the format names them.
    static constexpr std::string_view kTruthFunctions[] = {
        "AND",       "EXACT",     "FALSE", "ISBLANK",   "ISERR",    "ISERROR", "ISEVEN",
        "ISFORMULA", "ISLOGICAL", "ISNA",  "ISNONTEXT", "ISNUMBER", "ISODD",   "ISREF",
        "ISTEXT",    "NOT",       "OR",    "TRUE",      "XOR"};
    for (;;) {
        while (formula.starts_with(' ')) formula.remove_prefix(1);
        while (formula.ends_with(' ')) formula.remove_suffix(1);
        // Where the outermost parentheses that open first close; a comparison outside any.
        size_t firstClose = std::string_view::npos;
        int depth = 0;
        for (size_t i = 0; i < formula.size(); ++i) {
            const char ch = formula[i];
            if (ch == '"' || ch == '\'') {  // a text, or a sheet's name in quotes
                while (++i < formula.size() && formula[i] != ch) {
                }
            } else if (ch == '(' || ch == '{') {
                ++depth;
            } else if (ch == ')' || ch == '}') {
                if (--depth == 0 && firstClose == std::string_view::npos) firstClose = i;
            } else if (depth == 0 && (ch == '=' || ch == '<' || ch == '>')) {
                return true;
            }
        }
        const size_t open = formula.find('(');
        if (open == std::string_view::npos || firstClose + 1 != formula.size()) return false;
        if (open == 0) {  // a whole in parentheses
            formula = formula.substr(1, formula.size() - 2);
            continue;
        }
        std::string name = runtime::UCase(std::string(formula.substr(0, open)));
        if (name.starts_with("_XLFN.")) name.erase(0, 6);
        return std::find(std::begin(kTruthFunctions), std::end(kTruthFunctions), name) !=
               std::end(kTruthFunctions);
    }
}

}  // namespace excel
