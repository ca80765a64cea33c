// Formula texts: the parser, and ConvertFormula between the A1 and R1C1 reference styles.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/excel/internal.h"
#include "runtime/convert.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"

namespace excel {

namespace {

// ---- parser -------------------------------------------------------------------------------

bool IdentChar(char ch) {
    unsigned char u = static_cast<unsigned char>(ch);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
           ch == '_' || ch == '.' || ch == '$' || ch == '\\' || u >= 0x80;
}

[[noreturn]] void SyntaxError() {
    Fail("The formula contains an error.");
}

// The formulas this host evaluates are calls, references, names and constants with a leading
// sign; an operator between values is named, so the user knows it is the host, not the typing.
[[noreturn]] void SyntaxErrorAt(const std::string& s, size_t i) {
    static const char* const kOperators[] = {"<>", "<=", ">=", "+", "-", "*", "/",
                                             "^",  "&",  "=",  "<", ">", "%"};
    for (const char* op : kOperators)
        if (s.compare(i, std::strlen(op), op) == 0)
            Fail("The formula contains an error: this host does not evaluate the operator \"" +
                 std::string(op) +
                 "\"; a formula here is a function call, a reference, a name, a number or a text.");
    SyntaxError();
}

// Reads a quoted text starting at s[i] (a quote) into `t`; i moves past it. False when it has
// no closing quote.
bool ReadText(const std::string& s, size_t& i, std::string& t) {
    ++i;
    const char* p = s.data();
    const size_t n = s.size();
    for (;;) {
        // Up to the next quote at once (texts in formulas are short); a doubled quote is one
        // quote of the text.
        size_t quote = i;
        while (quote < n && p[quote] != '"') ++quote;
        if (quote == n) return false;
        t.append(p + i, quote - i);
        i = quote + 1;
        if (i < s.size() && s[i] == '"') {
            t += '"';
            ++i;
            continue;
        }
        return true;
    }
}

// The end of the number written at s[i] (a digit or a point).
size_t NumberEnd(const std::string& s, size_t i) {
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    }
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
        size_t save = i++;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t ds = i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        if (i == ds) i = save;
    }
    return i;
}

// The value of the number text s[begin, end); false when it is none.
bool NumberValue(const std::string& s, size_t begin, size_t end, double& value) {
    const std::string_view num(s.data() + begin, end - begin);
    if (num == ".") return false;
    value = 0;
    // Beyond the largest number is no number.
    return runtime::ParseDecimal(num, value);
}

class Parser {
  public:
    Parser(const std::string& s, int32_t rows, int32_t cols, FormulaCode& out,
           std::vector<ConstantShape::Literal>* literals = nullptr)
        : s_(s), rows_(rows), cols_(cols), out_(out), literals_(literals) {}

    void Parse() {
        if (s_.empty() || s_[0] != '=') SyntaxError();
        i_ = 1;
        Expr();
        Skip();
        if (i_ != s_.size()) SyntaxErrorAt(s_, i_);
    }

    // The spans of the text that are references, each with its step's reference.
    struct Span {
        size_t begin, end;
        uint32_t ref;
    };
    const std::vector<Span>& Spans() const { return spans_; }

  private:
    void Skip() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    }
    bool At(char ch) {
        Skip();
        return i_ < s_.size() && s_[i_] == ch;
    }
    size_t Emit(FormulaCode::Op op, uint32_t index = 0) {
        out_.steps.push_back({op, index, 0, 0});
        return out_.steps.size() - 1;
    }
    uint32_t AddString(std::string text) {
        out_.strings.push_back(std::move(text));
        return static_cast<uint32_t>(out_.strings.size() - 1);
    }

    void Expr() {
        // Nesting deeper than this is refused: a recursive parse of it would run out of stack.
        if (++depth_ > kMaxDepth) SyntaxError();
        struct Leave {
            int& d;
            ~Leave() { --d; }
        } leave{depth_};
        Skip();
        if (i_ >= s_.size()) SyntaxError();
        if (s_[i_] == '-' || s_[i_] == '+') {
            Emit(s_[i_] == '-' ? FormulaCode::Negate : FormulaCode::Plus);
            ++i_;
            Expr();
            return;
        }
        Primary();
    }

    void Primary() {
        Skip();
        char ch = s_[i_];
        if (ch == '"') {
            const size_t begin = i_;
            // Read straight into the list of texts: no copy to move there.
            const uint32_t index = AddString({});
            if (!ReadText(s_, i_, out_.strings.back())) SyntaxError();
            Emit(FormulaCode::String, index);
            if (literals_) literals_->push_back({begin, i_, false, index});
            return;
        }
        if (std::isdigit(static_cast<unsigned char>(ch)) || ch == '.') {
            const size_t st = i_;
            i_ = NumberEnd(s_, i_);
            if (i_ - st == 1 && ch == '.') SyntaxError();
            // A row range such as 1:3 is not supported in formulas.
            if (i_ < s_.size() && (IdentChar(s_[i_]) || s_[i_] == ':')) SyntaxError();
            double value = 0;
            if (!NumberValue(s_, st, i_, value)) SyntaxError();
            out_.numbers.push_back(value);
            const auto index = static_cast<uint32_t>(out_.numbers.size() - 1);
            Emit(FormulaCode::Number, index);
            if (literals_) literals_->push_back({st, i_, true, index});
            return;
        }
        if (ch == '(') {
            ++i_;
            Expr();
            if (!At(')')) SyntaxErrorAt(s_, i_);
            ++i_;
            return;
        }
        if (ch == '#') {
            static const char* errs[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!",
                                         "#NAME?", "#NUM!",   "#N/A"};
            static const int32_t codes[] = {xlErrNull, xlErrDiv0, xlErrValue, xlErrRef,
                                            xlErrName, xlErrNum,  xlErrNA};
            for (int k = 0; k < 7; ++k) {
                std::string e = errs[k];
                if (runtime::UCase(s_.substr(i_, e.size())) == e) {
                    i_ += e.size();
                    Emit(FormulaCode::Error, static_cast<uint32_t>(codes[k]));
                    return;
                }
            }
            SyntaxError();
        }
        if (ch == '\'') {
            ++i_;
            std::string sheet;
            for (;;) {
                if (i_ >= s_.size()) SyntaxError();
                if (s_[i_] == '\'') {
                    if (i_ + 1 < s_.size() && s_[i_ + 1] == '\'') {
                        sheet += '\'';
                        i_ += 2;
                        continue;
                    }
                    ++i_;
                    break;
                }
                sheet += s_[i_++];
            }
            if (i_ >= s_.size() || s_[i_] != '!') SyntaxError();
            ++i_;
            RefAfterSheet(sheet);
            return;
        }
        if (IdentChar(ch)) {
            size_t begin = i_;
            std::string tok = Ident();
            if (i_ < s_.size() && s_[i_] == '!') {
                ++i_;
                RefAfterSheet(tok);
                return;
            }
            Skip();
            if (i_ < s_.size() && s_[i_] == '(') {
                if (tok.find('$') != std::string::npos) SyntaxError();
                ++i_;
                size_t call = Emit(FormulaCode::Call, AddString(std::move(tok)));
                uint32_t count = Args();
                out_.steps[call].count = count;
                out_.steps[call].end = static_cast<uint32_t>(out_.steps.size());
                return;
            }
            if (i_ < s_.size() && s_[i_] == ':') {
                ++i_;
                std::string tok2 = Ident();
                Area(begin, tok + ":" + tok2, -1);
                return;
            }
            int32_t r, c;
            if (ParseCellA1(tok, rows_, cols_, r, c)) {
                Area(begin, tok, -1);
                return;
            }
            if (runtime::IEquals(tok, "TRUE") || runtime::IEquals(tok, "FALSE")) {
                Emit(FormulaCode::Bool, runtime::IEquals(tok, "TRUE") ? 1 : 0);
                return;
            }
            if (tok.find('$') != std::string::npos) SyntaxError();
            unsigned char f = static_cast<unsigned char>(tok[0]);
            if (std::isdigit(f) || f == '.') SyntaxError();
            Emit(FormulaCode::Name, AddString(tok));
            return;
        }
        SyntaxError();
    }

    std::string Ident() {
        size_t st = i_;
        while (i_ < s_.size() && IdentChar(s_[i_])) ++i_;
        if (i_ == st) SyntaxError();
        return s_.substr(st, i_ - st);
    }

    void RefAfterSheet(const std::string& sheet) {
        size_t begin = i_;
        std::string tok = Ident();
        if (i_ < s_.size() && s_[i_] == ':') {
            ++i_;
            tok += ":" + Ident();
        }
        Area(begin, tok, static_cast<int32_t>(AddString(sheet)));
    }

    // A reference whose A1 part is text, ending at the parser's position.
    void Area(size_t begin, const std::string& text, int32_t sheet) {
        FormulaCode::Ref ref;
        ref.sheet = sheet;
        if (!ParseAreaA1(text, rows_, cols_, ref.rect)) SyntaxError();
        out_.refs.push_back(ref);
        uint32_t index = static_cast<uint32_t>(out_.refs.size() - 1);
        spans_.push_back({begin, i_, index});
        Emit(FormulaCode::Reference, index);
    }

    // The arguments of a call up to its ")"; their number.
    uint32_t Args() {
        Skip();
        if (i_ < s_.size() && s_[i_] == ')') {
            ++i_;
            return 0;
        }
        uint32_t count = 0;
        for (;;) {
            Skip();
            if (i_ >= s_.size()) SyntaxError();
            if (s_[i_] == ',' || s_[i_] == ')')
                Emit(FormulaCode::Missing);  // an empty argument
            else
                Expr();
            ++count;
            Skip();
            if (i_ >= s_.size()) SyntaxError();
            if (s_[i_] == ',') {
                ++i_;
                continue;
            }
            if (s_[i_] == ')') {
                ++i_;
                return count;
            }
            SyntaxErrorAt(s_, i_);
        }
    }

    static constexpr int kMaxDepth = 1000;

    const std::string& s_;
    size_t i_ = 0;
    int depth_ = 0;
    int32_t rows_, cols_;
    FormulaCode& out_;
    std::vector<Span> spans_;
    std::vector<ConstantShape::Literal>* literals_;
};

}  // namespace

namespace {

// The A1 text of a cell, "$" before the parts that are absolute.
std::string CellA1(int32_t r, int32_t c, bool absR, bool absC) {
    return (absC ? "$" : "") + ColumnLetters(c) + (absR ? "$" : "") + std::to_string(r);
}

constexpr char kCoded = '\x01', kEscape = '\x02';
constexpr size_t kCodedSize = sizeof(Rect) + 1;

void AppendEscaped(std::string& key, std::string_view text) {
    // Runs without either mark go in whole.
    for (;;) {
        size_t mark = 0;
        while (mark < text.size() && text[mark] != kCoded && text[mark] != kEscape) ++mark;
        key.append(text.substr(0, mark));
        if (mark == text.size()) return;
        key += kEscape;
        key += text[mark];
        text.remove_prefix(mark + 1);
    }
}

// Makes the reference relative to the cell at row, col when it is written in the plain A1 form
// (A1, $A1, A$1:B2; the text it gives back is the text written); false when it is not.
bool MakeRelative(std::string_view text, FormulaCode::Ref& ref, int32_t row, int32_t col,
                  int32_t maxRows, int32_t maxColumns) {
    size_t colon = text.find(':');
    bool ar1, ac1, ar2, ac2;
    int32_t r, c;
    Rect& x = ref.rect;
    if (!ParseCellA1(text.substr(0, colon), maxRows, maxColumns, r, c, &ar1, &ac1)) return false;
    if (r != x.r1 || c != x.c1) return false;  // a block written from another corner
    ar2 = ar1;
    ac2 = ac1;
    if (colon != std::string_view::npos &&
        (!ParseCellA1(text.substr(colon + 1), maxRows, maxColumns, r, c, &ar2, &ac2) || r != x.r2 ||
         c != x.c2))
        return false;
    // Written as CellA1 writes it: capital letters, no leading zero (so the text comes back).
    auto plain = [](std::string_view part) {
        size_t i = 0;
        if (i < part.size() && part[i] == '$') ++i;
        const size_t letters = i;
        while (i < part.size() && part[i] >= 'A' && part[i] <= 'Z') ++i;
        if (i == letters) return false;
        if (i < part.size() && part[i] == '$') ++i;
        if (i >= part.size() || part[i] < '1' || part[i] > '9') return false;
        while (i < part.size() && part[i] >= '0' && part[i] <= '9') ++i;
        return i == part.size();
    };
    if (!plain(text.substr(0, colon)) ||
        (colon != std::string_view::npos && !plain(text.substr(colon + 1))))
        return false;
    ref.flags = (ar1 ? 0 : FormulaCode::kRelR1) | (ac1 ? 0 : FormulaCode::kRelC1) |
                (ar2 ? 0 : FormulaCode::kRelR2) | (ac2 ? 0 : FormulaCode::kRelC2) |
                (colon != std::string_view::npos ? FormulaCode::kArea : 0);
    if (!ar1) x.r1 -= row;
    if (!ac1) x.c1 -= col;
    if (!ar2) x.r2 -= row;
    if (!ac2) x.c2 -= col;
    return true;
}

}  // namespace

Rect FormulaCode::RectAt(const Ref& ref, int32_t row, int32_t col) const {
    Rect x = ref.rect;
    if (ref.flags & kRelR1) x.r1 += row;
    if (ref.flags & kRelC1) x.c1 += col;
    if (ref.flags & kRelR2) x.r2 += row;
    if (ref.flags & kRelC2) x.c2 += col;
    return x;
}

std::string FormulaCode::Text(int32_t row, int32_t col) const {
    if (anchor.row > 0 && (row != anchor.row || col != anchor.col))
        return MoveFormula(Text(anchor.row, anchor.col), row - anchor.row, col - anchor.col,
                           anchor.maxRows, anchor.maxColumns);
    std::string out;
    out.reserve(key.size());
    for (size_t i = 0; i < key.size(); ++i) {
        char ch = key[i];
        if (ch == kEscape && i + 1 < key.size()) {
            out += key[++i];
        } else if (ch == kCoded && i + kCodedSize < key.size()) {
            Ref ref;
            std::memcpy(&ref.rect, key.data() + i + 1, sizeof(Rect));
            ref.flags = static_cast<uint8_t>(key[i + 1 + sizeof(Rect)]);
            i += kCodedSize;
            Rect x = RectAt(ref, row, col);
            out += CellA1(x.r1, x.c1, !(ref.flags & kRelR1), !(ref.flags & kRelC1));
            if (ref.flags & kArea)
                out += ":" + CellA1(x.r2, x.c2, !(ref.flags & kRelR2), !(ref.flags & kRelC2));
        } else {
            out += ch;
        }
    }
    return out;
}

std::string FormulaAsShown(const std::string& text) {
    if (text.find("_xl") == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const char ch = text[i];
        if (ch == '"' || ch == '\'') {  // a text, or a sheet's name in quotes, as it stands
            size_t end = i + 1;
            while (end < text.size() && text[end] != ch) ++end;
            out.append(text, i, end + 1 - i);
            i = end + 1;
            continue;
        }
        const bool startsName = i == 0 || !(std::isalnum(static_cast<unsigned char>(text[i - 1])) ||
                                            text[i - 1] == '_' || text[i - 1] == '.');
        // "_xlfn._xlws.SORT": each prefix in turn.
        for (bool again = startsName; again;) {
            again = false;
            for (std::string_view stored : {"_xlfn.", "_xlws.", "_xlpm."})
                if (text.compare(i, stored.size(), stored) == 0) {
                    i += stored.size();
                    again = true;
                }
        }
        if (i < text.size() && (text[i] == '"' || text[i] == '\'')) continue;
        if (i < text.size()) out += text[i++];
    }
    return out;
}

Code UnevaluatedFormula(const std::string& text) {
    return UnevaluatedFormula(text, 0, 0, 0, 0);
}

Code UnevaluatedFormula(const std::string& text, int32_t row, int32_t col, int32_t maxRows,
                        int32_t maxColumns) {
    auto* code = new FormulaCode;
    code->unevaluated = true;
    code->anchor = {row, col, maxRows, maxColumns};
    AppendEscaped(code->key, text);
    return Code(code);
}

namespace {

// The end of a quoted run (a text in double quotes, a sheet name in single ones) that starts at
// s[i]: past its closing quote, a doubled quote being one of its characters.
size_t QuotedEnd(std::string_view s, size_t i) {
    const char quote = s[i++];
    while (i < s.size()) {
        if (s[i] != quote) {
            ++i;
        } else if (i + 1 < s.size() && s[i + 1] == quote) {
            i += 2;
        } else {
            return i + 1;
        }
    }
    return s.size();
}

// A column ("$B", "AA") or row ("$3", "12") part of a whole-column or whole-row reference.
bool LinePart(std::string_view t, bool columns, int32_t max, int32_t& n, bool& absolute) {
    absolute = !t.empty() && t[0] == '$';
    if (absolute) t.remove_prefix(1);
    if (t.empty() || t.size() > (columns ? 3u : 7u)) return false;
    n = 0;
    for (char ch : t) {
        const auto u = static_cast<unsigned char>(ch);
        if (columns ? !std::isalpha(u) : !std::isdigit(u)) return false;
        n = columns ? n * 26 + (std::toupper(u) - 'A' + 1) : n * 10 + (ch - '0');
    }
    return n >= 1 && n <= max;
}

}  // namespace

std::string MoveFormula(const std::string& text, int32_t rows, int32_t columns, int32_t maxRows,
                        int32_t maxColumns) {
    const std::string_view s = text;
    std::string out;
    out.reserve(s.size() + 8);
    // The cell at (r, c) moved; false when it leaves the grid.
    auto move = [&](int32_t& r, int32_t& c, bool absR, bool absC) {
        if (!absR) r += rows;
        if (!absC) c += columns;
        return r >= 1 && r <= maxRows && c >= 1 && c <= maxColumns;
    };
    size_t i = 0;
    while (i < s.size()) {
        const char ch = s[i];
        if (ch == '"' || ch == '\'') {
            const size_t end = QuotedEnd(s, i);
            out.append(s.substr(i, end - i));
            i = end;
            continue;
        }
        if (ch == '[') {  // a table's or another workbook's part, copied as it is
            size_t end = i + 1;
            for (int depth = 1; end < s.size() && depth > 0; ++end)
                depth += s[end] == '[' ? 1 : s[end] == ']' ? -1 : 0;
            out.append(s.substr(i, end - i));
            i = end;
            continue;
        }
        if (!IdentChar(ch)) {
            out += ch;
            ++i;
            continue;
        }
        size_t j = i;
        while (j < s.size() && IdentChar(s[j])) ++j;
        const std::string_view first = s.substr(i, j - i);
        // A function's name, a sheet's name or a name goes as it is; so does a number.
        if (j < s.size() && (s[j] == '(' || s[j] == '!')) {
            out.append(first);
            i = j;
            continue;
        }
        std::string_view second;
        size_t end = j;
        if (j < s.size() && s[j] == ':') {
            end = j + 1;
            while (end < s.size() && IdentChar(s[end])) ++end;
            second = s.substr(j + 1, end - j - 1);
        }
        int32_t r1, c1, r2, c2;
        bool ar1, ac1, ar2, ac2;
        if (ParseCellA1(first, maxRows, maxColumns, r1, c1, &ar1, &ac1)) {
            std::string moved;
            bool inGrid = move(r1, c1, ar1, ac1);
            moved = CellA1(r1, c1, ar1, ac1);
            if (!second.empty() && ParseCellA1(second, maxRows, maxColumns, r2, c2, &ar2, &ac2)) {
                inGrid = move(r2, c2, ar2, ac2) && inGrid;
                moved += ":" + CellA1(r2, c2, ar2, ac2);
                i = end;
            } else {
                i = j;
            }
            out += inGrid ? moved : "#REF!";
            continue;
        }
        if (!second.empty()) {
            const bool columnsRef = std::isalpha(static_cast<unsigned char>(first.back()));
            const int32_t max = columnsRef ? maxColumns : maxRows;
            const int32_t by = columnsRef ? columns : rows;
            int32_t a, b;
            bool absA, absB;
            if (LinePart(first, columnsRef, max, a, absA) &&
                LinePart(second, columnsRef, max, b, absB)) {
                if (!absA) a += by;
                if (!absB) b += by;
                auto part = [&](int32_t n, bool absolute) {
                    return (absolute ? "$" : "") +
                           (columnsRef ? ColumnLetters(n) : std::to_string(n));
                };
                out += a >= 1 && a <= max && b >= 1 && b <= max
                           ? part(a, absA) + ":" + part(b, absB)
                           : "#REF!";
                i = end;
                continue;
            }
        }
        out.append(first);
        i = j;
    }
    return out;
}

FormulaCode CompileOnce(const std::string& text, int32_t maxRows, int32_t maxColumns) {
    FormulaCode code;
    CompileOnce(text, maxRows, maxColumns, code);
    return code;
}

namespace {

void Clear(FormulaCode& code) {
    code.key.clear();
    code.steps.clear();
    code.numbers.clear();
    code.strings.clear();
    code.refs.clear();
    code.resolved.clear();
    // Room for a call with a few arguments, so that a short formula grows no list step by step.
    code.steps.reserve(8);
    code.strings.reserve(4);
}

}  // namespace

void CompileOnce(const std::string& text, int32_t maxRows, int32_t maxColumns, FormulaCode& code) {
    Clear(code);
    Parser(text, maxRows, maxColumns, code).Parse();
}

namespace {

// The constants of `text` into `code` when it is `shape`'s text but for them; false when not
// (`code` may then hold some of the new constants). Before and after each constant the texts are
// the same, so the parser reads the same steps, and reads each constant as it is read here.
bool MatchConstants(const std::string& text, const ConstantShape& shape, FormulaCode& code) {
    const std::string& old = shape.text;
    size_t from = 0, at = 0;  // in old, in text
    for (const ConstantShape::Literal& lit : shape.literals) {
        const size_t same = lit.begin - from;
        if (text.size() - at <= same || std::memcmp(text.data() + at, old.data() + from, same) != 0)
            return false;
        const size_t begin = at + same;
        size_t end = begin;
        if (lit.number) {
            const char ch = text[begin];
            if (!std::isdigit(static_cast<unsigned char>(ch)) && ch != '.') return false;
            end = NumberEnd(text, begin);
            if (!NumberValue(text, begin, end, code.numbers[lit.index])) return false;
        } else {
            if (text[begin] != '"') return false;
            std::string& t = code.strings[lit.index];
            t.clear();
            if (!ReadText(text, end, t)) return false;
        }
        from = lit.end;
        at = end;
    }
    if (text.size() - at != old.size() - from ||
        std::memcmp(text.data() + at, old.data() + from, old.size() - from) != 0)
        return false;
    // The kept text stays: around its constants it is the new one.
    return true;
}

}  // namespace

void CompileConstantShape(const std::string& text, int32_t maxRows, int32_t maxColumns,
                          FormulaCode& code, ConstantShape& shape) {
    if (!shape.text.empty() && MatchConstants(text, shape, code)) return;
    shape.text.clear();
    shape.literals.clear();
    Clear(code);
    Parser(text, maxRows, maxColumns, code, &shape.literals).Parse();
    // Kept only once the compile succeeded.
    shape.text = text;
}

namespace {

// A cell written in the plain A1 form (see MakeRelative) within the grid: "$" before a part
// that is absolute, capital letters, no leading zero.
bool PlainCell(std::string_view t, int32_t rows, int32_t cols, int32_t& r, int32_t& c, bool& absR,
               bool& absC) {
    size_t i = 0;
    absC = i < t.size() && t[i] == '$';
    if (absC) ++i;
    const size_t letters = i;
    int32_t col = 0;
    while (i < t.size() && t[i] >= 'A' && t[i] <= 'Z' && i - letters < 4)
        col = col * 26 + (t[i++] - 'A' + 1);
    if (i == letters || i - letters > 3 || col > cols) return false;
    absR = i < t.size() && t[i] == '$';
    if (absR) ++i;
    if (i >= t.size() || t[i] < '1' || t[i] > '9') return false;
    int64_t row = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
        row = row * 10 + (t[i++] - '0');
        if (row > rows) return false;
    }
    if (i != t.size()) return false;
    r = static_cast<int32_t>(row);
    c = col;
    return true;
}

// The code of `text` in the cell at row, col when it has the kept shape: the text between its
// references is the same, and each reference is written in the plain A1 form with the same
// offsets from its cell and the same "$" (so that it compiles to the same key); null otherwise.
Code SameShape(const FormulaShape& shape, std::string_view text, int32_t row, int32_t col,
               int32_t rows, int32_t cols) {
    if (shape.rows != rows || shape.columns != cols) return nullptr;
    const std::string_view old = shape.text;
    // First the texts between the references, where other shapes mostly differ; the references
    // as the parser reads them: a name, then ":" and a name for a block.
    struct Written {
        size_t begin, colon, end;
    };
    constexpr size_t kMost = 8;
    if (shape.spans.size() > kMost) return nullptr;
    Written refs[kMost];
    size_t from = 0, at = 0;
    for (size_t k = 0; k < shape.spans.size(); ++k) {
        const auto& span = shape.spans[k];
        const size_t same = span.begin - from;
        if (text.size() - at < same || text.compare(at, same, old.substr(from, same)) != 0)
            return nullptr;
        at += same;
        Written& w = refs[k];
        w.begin = at;
        w.colon = std::string_view::npos;
        while (at < text.size() && IdentChar(text[at])) ++at;
        if (at < text.size() && text[at] == ':') {
            w.colon = at++ - w.begin;
            while (at < text.size() && IdentChar(text[at])) ++at;
        }
        w.end = at;
        from = span.end;
    }
    if (text.substr(at) != old.substr(from)) return nullptr;
    for (size_t k = 0; k < shape.spans.size(); ++k) {
        const Written& w = refs[k];
        const std::string_view written = text.substr(w.begin, w.end - w.begin);
        const FormulaCode::Ref& kept = shape.code->refs[shape.spans[k].ref];
        const bool area = w.colon != std::string_view::npos;
        if (((kept.flags & FormulaCode::kArea) != 0) != area) return nullptr;
        Rect x;
        bool ar1, ac1, ar2, ac2;
        if (!PlainCell(written.substr(0, w.colon), rows, cols, x.r1, x.c1, ar1, ac1))
            return nullptr;
        if (!area) {
            x.r2 = x.r1;
            x.c2 = x.c1;
            ar2 = ar1;
            ac2 = ac1;
        } else if (!PlainCell(written.substr(w.colon + 1), rows, cols, x.r2, x.c2, ar2, ac2) ||
                   x.r2 < x.r1 || x.c2 < x.c1) {
            return nullptr;  // a block written from another corner is not relative
        }
        const uint8_t flags = (ar1 ? 0 : FormulaCode::kRelR1) | (ac1 ? 0 : FormulaCode::kRelC1) |
                              (ar2 ? 0 : FormulaCode::kRelR2) | (ac2 ? 0 : FormulaCode::kRelC2) |
                              (area ? FormulaCode::kArea : 0);
        if (flags != kept.flags) return nullptr;
        if (!ar1) x.r1 -= row;
        if (!ac1) x.c1 -= col;
        if (!ar2) x.r2 -= row;
        if (!ac2) x.c2 -= col;
        if (!(x == kept.rect)) return nullptr;
    }
    return shape.code;
}

}  // namespace

Code CompileFormula(AppData& app, const std::string& text, int32_t row, int32_t col, bool fixed) {
    const int32_t rows = app.options.rows, cols = app.options.columns;
    // Shapes written in turn are tried in turn: the one after the last found first.
    for (size_t k = 0, n = app.shapes.size(); !fixed && k < n; ++k) {
        const size_t i = (app.lastShape + 1 + k) % n;
        if (Code same = SameShape(app.shapes[i], text, row, col, rows, cols)) {
            app.lastShape = i;
            return same;
        }
    }
    // Compiled into the one kept for it, so that a code already known costs no allocation.
    FormulaCode& code = app.compiling;
    code.key.clear();
    code.steps.clear();
    code.numbers.clear();
    code.strings.clear();
    code.refs.clear();
    Parser parser(text, rows, cols, code);
    parser.Parse();
    size_t from = 0;
    bool relative = !fixed;  // every reference made relative
    for (const auto& span : parser.Spans()) {
        AppendEscaped(code.key, std::string_view(text).substr(from, span.begin - from));
        std::string_view written = std::string_view(text).substr(span.begin, span.end - span.begin);
        FormulaCode::Ref& ref = code.refs[span.ref];
        if (!fixed && MakeRelative(written, ref, row, col, rows, cols)) {
            code.key += kCoded;
            code.key.append(reinterpret_cast<const char*>(&ref.rect), sizeof(Rect));
            code.key += static_cast<char>(ref.flags);
        } else {
            AppendEscaped(code.key, written);
            relative = false;
        }
        from = span.end;
    }
    AppendEscaped(code.key, std::string_view(text).substr(from));
    auto keep = [&](const Code& made) {
        if (!relative) return;
        if (app.shapes.size() < AppData::kShapes) app.shapes.emplace_back();
        app.lastShape = app.nextShape++ % app.shapes.size();
        FormulaShape& shape = app.shapes[app.lastShape];
        shape.text = text;
        shape.spans.clear();
        for (const auto& span : parser.Spans())
            shape.spans.push_back(
                {static_cast<uint32_t>(span.begin), static_cast<uint32_t>(span.end), span.ref});
        shape.code = made;
        shape.rows = rows;
        shape.columns = cols;
    };
    if (auto it = app.codes.find(code.key); it != app.codes.end()) {
        keep(it->second);
        return it->second;
    }
    Code made(new FormulaCode(code));
    app.codes[made->key] = made;
    keep(made);
    // Codes no cell holds any more (the table's is their only holder) are dropped now and then.
    if (app.codes.size() > 2 * app.codesKept + 1024) {
        std::erase_if(app.codes, [](const auto& e) { return e.second.use_count() == 1; });
        app.codesKept = app.codes.size();
    }
    return made;
}

// ---- ConvertFormula -----------------------------------------------------------------------

namespace {

// Reads one R1C1 part ("R", "R3", "R[-2]") at s[i]; letter is 'R' or 'C'.
bool ReadRC(const std::string& s, size_t& i, char letter, bool& abs, int32_t& n) {
    if (i >= s.size() || std::toupper(static_cast<unsigned char>(s[i])) != letter) return false;
    ++i;
    abs = false;
    n = 0;
    if (i < s.size() && s[i] == '[') {
        size_t j = i + 1;
        bool neg = false;
        if (j < s.size() && (s[j] == '-' || s[j] == '+')) {
            neg = s[j] == '-';
            ++j;
        }
        size_t ds = j;
        int64_t v = 0;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
            v = v * 10 + (s[j] - '0');
            if (v > 100000000) return false;
            ++j;
        }
        if (j == ds || j >= s.size() || s[j] != ']') return false;
        n = static_cast<int32_t>(neg ? -v : v);
        i = j + 1;
        return true;
    }
    size_t ds = i;
    int64_t v = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        v = v * 10 + (s[i] - '0');
        if (v > 100000000) return false;
        ++i;
    }
    if (i > ds) {
        abs = true;
        n = static_cast<int32_t>(v);
    }
    return true;
}

}  // namespace

std::string Application::ConvertFormula(const std::string& formula, int32_t from, int32_t to,
                                        const Variant& toAbsolute, const Variant& relativeTo) {
    if ((from != xlA1 && from != xlR1C1) || (to != xlA1 && to != xlR1C1))
        Fail("Method 'ConvertFormula' of object '_Application' failed");
    int32_t baseR = 1, baseC = 1;
    if (relativeTo.IsObject() && relativeTo.Obj()) {
        auto rg = relativeTo.ObjAs<excel::Range>();
        if (!rg) Fail("Method 'ConvertFormula' of object '_Application' failed");
        baseR = rg->Row();
        baseC = rg->Column();
    } else if (auto ac = ActiveCell()) {
        baseR = ac->Row();
        baseC = ac->Column();
    }
    int32_t absMode =
        toAbsolute.IsMissing() || toAbsolute.IsEmpty() ? 0 : runtime::CLng(toAbsolute);
    auto emit = [&](int32_t r, int32_t c, bool ar, bool ac) {
        if (r < 1 || c < 1 || r > MaxRows() || c > MaxColumns())
            Fail("Method 'ConvertFormula' of object '_Application' failed");
        switch (absMode) {
            case 1:
                ar = ac = true;
                break;
            case 2:
                ar = true;
                ac = false;
                break;
            case 3:
                ar = false;
                ac = true;
                break;
            case 4:
                ar = ac = false;
                break;
            default:
                break;
        }
        if (to == xlA1)
            return (ac ? "$" : "") + ColumnLetters(c) + (ar ? "$" : "") + std::to_string(r);
        std::string o = "R";
        if (ar)
            o += std::to_string(r);
        else if (r != baseR)
            o += "[" + std::to_string(r - baseR) + "]";
        o += "C";
        if (ac)
            o += std::to_string(c);
        else if (c != baseC)
            o += "[" + std::to_string(c - baseC) + "]";
        return o;
    };
    std::string out;
    const std::string& s = formula;
    size_t i = 0;
    while (i < s.size()) {
        char ch = s[i];
        if (ch == '"') {
            size_t j = i + 1;
            while (j < s.size()) {
                if (s[j] == '"') {
                    if (j + 1 < s.size() && s[j + 1] == '"') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out += s.substr(i, std::min(s.size(), j + 1) - i);
            i = j + 1;
            continue;
        }
        bool boundary = i == 0 || !(IdentChar(s[i - 1]) || s[i - 1] == '[' || s[i - 1] == ']');
        if (boundary && IdentChar(ch)) {
            size_t j = i;
            if (from == xlR1C1) {
                bool ar, ac;
                int32_t rn, cn;
                size_t k = i;
                if (ReadRC(s, k, 'R', ar, rn) && ReadRC(s, k, 'C', ac, cn) &&
                    (k >= s.size() || (!IdentChar(s[k]) && s[k] != '('))) {
                    int32_t r = ar ? rn : baseR + rn;
                    int32_t c = ac ? cn : baseC + cn;
                    out += emit(r, c, ar, ac);
                    i = k;
                    continue;
                }
            }
            while (j < s.size() && IdentChar(s[j])) ++j;
            std::string tok = s.substr(i, j - i);
            if (from == xlA1 && (j >= s.size() || s[j] != '(')) {
                int32_t r, c;
                bool ar, ac;
                if (ParseCellA1(tok, MaxRows(), MaxColumns(), r, c, &ar, &ac)) {
                    out += emit(r, c, ar, ac);
                    i = j;
                    continue;
                }
            }
            out += tok;
            i = j;
            continue;
        }
        out += ch;
        ++i;
    }
    return out;
}

}  // namespace excel
