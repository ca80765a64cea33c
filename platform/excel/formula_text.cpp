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
    return std::isalnum(u) || ch == '_' || ch == '.' || ch == '$' || ch == '\\' || u >= 0x80;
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

class Parser {
  public:
    Parser(const std::string& s, int32_t rows, int32_t cols) : s_(s), rows_(rows), cols_(cols) {}

    Node Parse() {
        if (s_.empty() || s_[0] != '=') SyntaxError();
        i_ = 1;
        Node n = Expr();
        Skip();
        if (i_ != s_.size()) SyntaxErrorAt(s_, i_);
        return n;
    }

  private:
    void Skip() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    }
    bool At(char ch) {
        Skip();
        return i_ < s_.size() && s_[i_] == ch;
    }

    Node Expr() {
        // Nesting deeper than this is refused: a recursive parse of it would run out of stack.
        if (++depth_ > kMaxDepth) SyntaxError();
        struct Leave {
            int& d;
            ~Leave() { --d; }
        } leave{depth_};
        Skip();
        if (i_ >= s_.size()) SyntaxError();
        if (s_[i_] == '-' || s_[i_] == '+') {
            Node n;
            n.kind = s_[i_] == '-' ? Node::Negate : Node::Plus;
            ++i_;
            n.args.push_back(Expr());
            return n;
        }
        return Primary();
    }

    Node Primary() {
        Skip();
        char ch = s_[i_];
        Node n;
        if (ch == '"') {
            ++i_;
            std::string t;
            for (;;) {
                if (i_ >= s_.size()) SyntaxError();
                if (s_[i_] == '"') {
                    if (i_ + 1 < s_.size() && s_[i_ + 1] == '"') {
                        t += '"';
                        i_ += 2;
                        continue;
                    }
                    ++i_;
                    break;
                }
                t += s_[i_++];
            }
            n.kind = Node::String;
            n.text = std::move(t);
            return n;
        }
        if (std::isdigit(static_cast<unsigned char>(ch)) || ch == '.') {
            size_t st = i_;
            while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
            if (i_ < s_.size() && s_[i_] == '.') {
                ++i_;
                while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
            }
            if (i_ < s_.size() && (s_[i_] == 'E' || s_[i_] == 'e')) {
                size_t save = i_++;
                if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
                size_t ds = i_;
                while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
                if (i_ == ds) i_ = save;
            }
            std::string num = s_.substr(st, i_ - st);
            if (num == ".") SyntaxError();
            // A row range such as 1:3 is not supported in formulas.
            if (i_ < s_.size() && (IdentChar(s_[i_]) || s_[i_] == ':')) SyntaxError();
            n.kind = Node::Number;
            // Beyond the largest number is no number.
            if (!runtime::ParseDecimal(num, n.number)) SyntaxError();
            return n;
        }
        if (ch == '(') {
            ++i_;
            n = Expr();
            if (!At(')')) SyntaxErrorAt(s_, i_);
            ++i_;
            return n;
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
                    n.kind = Node::Error;
                    n.error = codes[k];
                    return n;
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
            return RefAfterSheet(sheet);
        }
        if (IdentChar(ch)) {
            std::string tok = Ident();
            if (i_ < s_.size() && s_[i_] == '!') {
                ++i_;
                return RefAfterSheet(tok);
            }
            Skip();
            if (i_ < s_.size() && s_[i_] == '(') {
                if (tok.find('$') != std::string::npos) SyntaxError();
                ++i_;
                n.kind = Node::Call;
                n.text = tok;
                Args(n);
                return n;
            }
            if (i_ < s_.size() && s_[i_] == ':') {
                ++i_;
                std::string tok2 = Ident();
                return Area(tok + ":" + tok2, {});
            }
            int32_t r, c;
            if (ParseCellA1(tok, rows_, cols_, r, c)) return Area(tok, {});
            if (runtime::IEquals(tok, "TRUE") || runtime::IEquals(tok, "FALSE")) {
                n.kind = Node::Bool;
                n.number = runtime::IEquals(tok, "TRUE") ? 1 : 0;
                return n;
            }
            if (tok.find('$') != std::string::npos) SyntaxError();
            unsigned char f = static_cast<unsigned char>(tok[0]);
            if (std::isdigit(f) || f == '.') SyntaxError();
            n.kind = Node::Name;
            n.text = tok;
            return n;
        }
        SyntaxError();
    }

    std::string Ident() {
        size_t st = i_;
        while (i_ < s_.size() && IdentChar(s_[i_])) ++i_;
        if (i_ == st) SyntaxError();
        return s_.substr(st, i_ - st);
    }

    Node RefAfterSheet(const std::string& sheet) {
        std::string tok = Ident();
        if (i_ < s_.size() && s_[i_] == ':') {
            ++i_;
            tok += ":" + Ident();
        }
        return Area(tok, sheet);
    }

    Node Area(const std::string& text, const std::string& sheet) {
        Node n;
        n.kind = Node::Reference;
        n.ref.sheet = sheet;
        if (!ParseAreaA1(text, rows_, cols_, n.ref.rect)) SyntaxError();
        n.ref.single = text.find(':') == std::string::npos;
        return n;
    }

    void Args(Node& call) {
        Skip();
        if (i_ < s_.size() && s_[i_] == ')') {
            ++i_;
            return;
        }
        for (;;) {
            Skip();
            if (i_ >= s_.size()) SyntaxError();
            if (s_[i_] == ',' || s_[i_] == ')') {
                call.args.push_back(Node{});  // an empty argument: Missing
            } else {
                call.args.push_back(Expr());
            }
            Skip();
            if (i_ >= s_.size()) SyntaxError();
            if (s_[i_] == ',') {
                ++i_;
                continue;
            }
            if (s_[i_] == ')') {
                ++i_;
                return;
            }
            SyntaxErrorAt(s_, i_);
        }
    }

    static constexpr int kMaxDepth = 1000;

    const std::string& s_;
    size_t i_ = 0;
    int depth_ = 0;
    int32_t rows_, cols_;
};

}  // namespace

Node ParseFormula(const std::string& text, int32_t maxRows, int32_t maxColumns) {
    return Parser(text, maxRows, maxColumns).Parse();
}

std::shared_ptr<const Node> ParseFormulaShared(const std::string& text, int32_t maxRows,
                                               int32_t maxColumns) {
    return std::make_shared<const Node>(ParseFormula(text, maxRows, maxColumns));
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
