// Formula parsing, evaluation, recalculation of dependants, reference resolution and
// ConvertFormula.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>

#include "platform/com/com.h"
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
            static const char* errs[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A"};
            static const int32_t codes[] = {xlErrNull, xlErrDiv0, xlErrValue, xlErrRef, xlErrName, xlErrNum, xlErrNA};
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

// ---- evaluation ---------------------------------------------------------------------------

struct EvalContext {
    Worksheet* sheet;
    std::vector<std::pair<Worksheet*, Rect>> deps;
};

Variant ErrV(int32_t code) { return Variant::CVErr(code); }

Worksheet* FindSheet(Worksheet& from, const std::string& name) {
    if (name.empty()) return &from;
    Workbook* wb = from.Book();
    if (!wb) return nullptr;
    for (auto& s : wb->SheetList())
        if (runtime::IEquals(s->Name(), name)) return s.get();
    return nullptr;
}

// The value of an argument or result: a one-cell range gives its value, a block #VALUE!.
Variant Deref(const Variant& v) {
    if (!v.IsObject()) return v;
    if (auto rg = v.ObjAs<Range>()) {
        if (rg->RowCount() != 1 || rg->ColumnCount() != 1) return ErrV(xlErrValue);
        return rg->Value();
    }
    try {
        return runtime::DefaultValue(v);
    } catch (...) {
        return ErrV(xlErrValue);
    }
}

Variant Evaluate(const Node& n, EvalContext& ctx);

struct ArgError {};

Variant ConvertArg(const Variant& arg, const com::ParamInfo& p) {
    if (arg.IsMissing()) {
        if (!p.optional && !p.paramArray) throw ArgError{};
        switch (p.type) {
            case runtime::vbString: return Variant(std::string());
            case runtime::vbInteger: return Variant(int16_t(0));
            case runtime::vbLong: return Variant(int32_t(0));
            case runtime::vbSingle: return Variant(0.0f);
            case runtime::vbDouble: return Variant(0.0);
            case runtime::vbBoolean: return Variant(false);
            default: return arg;
        }
    }
    if (p.type == runtime::vbVariant || p.paramArray) return arg;
    if (p.type == runtime::vbObject) {
        if (!arg.IsObject()) throw ArgError{};
        return arg;
    }
    Variant v = Deref(arg);
    if (v.IsError() || v.IsArray() || v.IsObject()) throw ArgError{};
    try {
        if (p.type == runtime::vbString && v.IsBool()) return Variant(v.Bool() ? "TRUE" : "FALSE");
        return runtime::CVar(v, p.type);
    } catch (const runtime::Error&) {
        throw ArgError{};
    }
}

Variant CallFunction(const Node& n, EvalContext& ctx) {
    Application* app = ctx.sheet->App();
    Ref<com::Object> obj;
    std::shared_ptr<const com::MemberInfo> member;
    if (!app->AddIns()->FindFunction(n.text, obj, member)) return ErrV(xlErrName);
    std::vector<Variant> raw;
    raw.reserve(n.args.size());
    for (const Node& a : n.args) raw.push_back(a.kind == Node::Missing ? Variant::Missing() : Evaluate(a, ctx));
    std::vector<Variant> args;
    const auto& params = member->params;
    bool hasParamArray = !params.empty() && params.back().paramArray;
    size_t fixed = hasParamArray ? params.size() - 1 : params.size();
    if (raw.size() > fixed && !hasParamArray) return ErrV(xlErrValue);
    try {
        for (size_t i = 0; i < fixed; ++i)
            args.push_back(ConvertArg(i < raw.size() ? raw[i] : Variant::Missing(), params[i]));
        for (size_t i = fixed; i < raw.size(); ++i) args.push_back(raw[i]);
    } catch (const ArgError&) {
        return ErrV(xlErrValue);
    }
    // Trailing optional arguments that were not written are left out of the call.
    while (args.size() > raw.size() && args.back().IsMissing()) args.pop_back();
    Variant result;
    try {
        result = com::CallByName(obj, member->name, com::CallKind::Method, std::span<Variant>(args));
    } catch (...) {
        return ErrV(xlErrValue);
    }
    if (result.IsObject()) {
        if (result.ObjAs<Range>()) return result;
        try {
            return runtime::DefaultValue(result);
        } catch (...) {
            return ErrV(xlErrValue);
        }
    }
    return result;
}

Variant Evaluate(const Node& n, EvalContext& ctx) {
    switch (n.kind) {
        case Node::Number: return Variant(n.number);
        case Node::String: return Variant(n.text);
        case Node::Bool: return Variant(n.number != 0);
        case Node::Error: return ErrV(n.error);
        case Node::Missing: return Variant::Missing();
        case Node::Reference: {
            Worksheet* ws = FindSheet(*ctx.sheet, n.ref.sheet);
            if (!ws) return ErrV(xlErrRef);
            ctx.deps.push_back({ws, n.ref.rect});
            return Variant(MakeRange(ws, n.ref.rect));
        }
        case Node::Name: {
            Workbook* wb = ctx.sheet->Book();
            Ref<Name> nm = wb ? wb->Names()->Find(n.text) : nullptr;
            if (!nm) return ErrV(xlErrName);
            try {
                auto rg = nm->RefersToRange();
                ctx.deps.push_back({rg->Worksheet().get(),
                                    {rg->Row(), rg->Column(), rg->LastRow(), rg->LastColumn()}});
                return Variant(rg);
            } catch (const runtime::Error&) {
                return ErrV(xlErrRef);
            }
        }
        case Node::Negate:
        case Node::Plus: {
            Variant v = Deref(Evaluate(n.args[0], ctx));
            if (n.kind == Node::Plus) return v;
            if (v.IsError()) return v;
            if (v.IsEmpty()) return Variant(0.0);
            if (v.IsString()) {
                double d;
                if (!runtime::ParseNumber(v.Str(), d)) return ErrV(xlErrValue);
                return Variant(-d);
            }
            if (v.IsNumber() || v.IsDate()) return Variant(-runtime::CDbl(v));
            return ErrV(xlErrValue);
        }
        case Node::Call: return CallFunction(n, ctx);
    }
    return ErrV(xlErrValue);
}

// A result as stored in a cell.
Variant Stored(const Variant& v) {
    if (v.IsEmpty() || v.IsMissing()) return Variant(0.0);
    if (v.IsObject()) return ErrV(xlErrValue);
    if (v.IsArray()) return ErrV(xlErrValue);
    if (v.IsNull()) return ErrV(xlErrValue);
    return CellValueOf(v);
}

void RegisterDeps(AppData& app, Worksheet* sheet, int32_t row, int32_t col, Formula& fm,
                  const std::vector<std::pair<Worksheet*, Rect>>& deps) {
    for (const auto& [ws, rect] : deps) {
        Dependent d{sheet, row, col, fm.id};
        if (rect.r1 == rect.r2 && rect.c1 == rect.c2) {
            auto& list = app.cellDeps[{ws, rect.r1, rect.c1}];
            bool dup = false;
            for (auto& x : list)
                if (x.sheet == sheet && x.row == row && x.col == col && x.formulaId == fm.id) dup = true;
            if (!dup) list.push_back(d);
        } else {
            bool dup = false;
            for (auto& [k, x] : app.blockDeps)
                if (k.first == ws && k.second == rect && x.sheet == sheet && x.row == row &&
                    x.col == col && x.formulaId == fm.id)
                    dup = true;
            if (!dup) app.blockDeps.push_back({{ws, rect}, d});
        }
    }
}

}  // namespace

Node ParseFormula(const std::string& text, int32_t maxRows, int32_t maxColumns) {
    return Parser(text, maxRows, maxColumns).Parse();
}

std::shared_ptr<const Node> ParseFormulaShared(const std::string& text, int32_t maxRows,
                                               int32_t maxColumns) {
    return std::make_shared<const Node>(ParseFormula(text, maxRows, maxColumns));
}

void CalculateCell(Worksheet& sheet, int32_t row, int32_t col) {
    SheetData& d = sheet.Data();
    Cell* cell = d.Find(row, col);
    if (!cell) return;
    if (!cell->formula) {
        cell->dirty = false;
        return;
    }
    if (cell->computing) return;  // a circular reference keeps the old value
    std::shared_ptr<Formula> fm = cell->formula;
    AppData& app = sheet.App()->Data();
    // A long chain of formulas that wait for each other is worked off in passes (see
    // CalculateDirty) instead of one deep recursion.
    if (app.calcDepth >= kMaxCalcDepth) {
        app.deferred = true;
        app.frontier.push_back({&sheet, row, col});
        return;
    }
    cell->computing = true;
    ++app.calcDepth;
    bool outerDeferred = app.deferred;
    app.deferred = false;
    EvalContext ctx{&sheet, {}};
    Variant result;
    try {
        result = Evaluate(*fm->root, ctx);
        // A result that is a range is read while the cell is still marked as being calculated,
        // so a formula that refers to itself (=A1 in A1) ends as any other circle does.
        if (result.IsObject()) {
            auto rg = result.ObjAs<Range>();
            if (!rg)
                result = ErrV(xlErrValue);
            else if (fm->isArray || (rg->RowCount() == 1 && rg->ColumnCount() == 1))
                result = rg->Value();
            else
                result = ErrV(xlErrValue);
        }
    } catch (...) {
        result = ErrV(xlErrValue);
    }
    --app.calcDepth;
    bool waited = app.deferred;
    app.deferred = outerDeferred || waited;
    cell = d.Find(row, col);
    if (!cell) return;
    cell->computing = false;
    if (cell->formula != fm) return;  // replaced while it was being calculated
    if (waited) return;               // an input is not calculated yet: stays dirty
    RegisterDeps(app, &sheet, row, col, *fm, ctx.deps);
    if (!fm->isArray) {
        cell->value = Stored(result);
        cell->dirty = false;
        return;
    }
    // Array formula: spread the result over the block.
    Variant v = result;
    const Rect& b = fm->block;
    int32_t rows = 1, cols = 1, lb1 = 0, lb2 = 0;
    bool isArr = v.IsArray(), two = false;
    if (isArr) {
        const runtime::Array& a = v.Arr();
        if (a.Dims() == 0 || a.Size() == 0) {
            v = ErrV(xlErrValue);
            isArr = false;
        } else {
            two = a.Dims() == 2;
            lb1 = a.LBound(1);
            if (two) {
                lb2 = a.LBound(2);
                rows = a.UBound(1) - lb1 + 1;
                cols = a.UBound(2) - lb2 + 1;
            } else {
                rows = 1;
                cols = a.UBound(1) - lb1 + 1;
            }
        }
    }
    for (int32_t r = b.r1; r <= b.r2; ++r)
        for (int32_t c = b.c1; c <= b.c2; ++c) {
            Cell* x = d.Find(r, c);
            if (!x) continue;
            Variant e;
            if (!isArr) {
                e = Stored(v);
            } else {
                int32_t i = r - b.r1, j = c - b.c1;
                // A single row or column repeats over the block, as the host does.
                if (rows == 1) i = 0;
                if (cols == 1) j = 0;
                if (i >= rows || j >= cols) {
                    e = ErrV(xlErrNA);
                } else {
                    const runtime::Array& a = v.Arr();
                    e = Stored(two ? a(lb1 + i, lb2 + j) : a(lb1 + j));
                }
            }
            x->value = e;
            x->dirty = false;
        }
}

void Recalculate(Worksheet& sheet, const Rect& changed) {
    AppData& app = sheet.App()->Data();
    std::vector<std::tuple<Worksheet*, int32_t, int32_t>> toCalc;
    std::deque<std::pair<Worksheet*, Rect>> queue;
    std::set<std::tuple<Worksheet*, int32_t, int32_t>> seen;
    // Formulas written into the changed block.
    SheetData& d = sheet.Data();
    for (auto it = d.cells.lower_bound({changed.r1, 0}); it != d.cells.end() && it->first.first <= changed.r2; ++it) {
        auto [r, c] = it->first;
        if (c < changed.c1 || c > changed.c2) continue;
        if (it->second.formula && it->second.dirty) toCalc.push_back({&sheet, r, c});
    }
    queue.push_back({&sheet, changed});
    auto visit = [&](const Dependent& dep) {
        Cell* x = dep.sheet->Data().Find(dep.row, dep.col);
        if (!x || !x->formula || x->formula->id != dep.formulaId) return;
        auto key = std::make_tuple(dep.sheet, dep.row, dep.col);
        if (!seen.insert(key).second) return;
        x->dirty = true;
        Rect out{dep.row, dep.col, dep.row, dep.col};
        if (x->formula->isArray) {
            out = x->formula->block;
            for (int32_t r = out.r1; r <= out.r2; ++r)
                for (int32_t c = out.c1; c <= out.c2; ++c)
                    if (Cell* y = dep.sheet->Data().Find(r, c)) y->dirty = true;
        }
        toCalc.push_back(key);
        queue.push_back({dep.sheet, out});
    };
    while (!queue.empty()) {
        auto [ws, rect] = queue.front();
        queue.pop_front();
        int64_t area = int64_t(rect.r2 - rect.r1 + 1) * (rect.c2 - rect.c1 + 1);
        if (area <= 4096) {
            for (int32_t r = rect.r1; r <= rect.r2; ++r)
                for (int32_t c = rect.c1; c <= rect.c2; ++c) {
                    auto it = app.cellDeps.find({ws, r, c});
                    if (it == app.cellDeps.end()) continue;
                    auto list = it->second;
                    for (const Dependent& dep : list) visit(dep);
                }
        } else {
            std::vector<Dependent> hits;
            for (auto& [k, list] : app.cellDeps)
                if (std::get<0>(k) == ws && rect.Contains(std::get<1>(k), std::get<2>(k)))
                    hits.insert(hits.end(), list.begin(), list.end());
            for (const Dependent& dep : hits) visit(dep);
        }
        std::vector<Dependent> blockHits;
        for (auto& [k, dep] : app.blockDeps)
            if (k.first == ws && k.second.Intersects(rect)) blockHits.push_back(dep);
        for (const Dependent& dep : blockHits) visit(dep);
    }
    CalculateDirty(app, toCalc);
}

namespace {

bool IsDirty(const std::tuple<Worksheet*, int32_t, int32_t>& k) {
    auto& [ws, r, c] = k;
    Cell* x = ws->Data().Find(r, c);
    return x && x->dirty;
}

// Works off the cells where calculations stopped for depth, deepest first: each one is
// calculated afresh (from depth 0), which may stop again deeper; once the deepest is done the
// ones above it follow.
// A chain is worked off with about two starts per frontier cell. Far more starts than that
// mean the cells wait on each other round a circular reference longer than the depth limit:
// the cells still waiting then keep their old values, which breaks the circle.
void DrainFrontier(AppData& app) {
    std::set<std::tuple<Worksheet*, int32_t, int32_t>> distinct;
    size_t starts = 0;
    while (!app.frontier.empty()) {
        auto k = app.frontier.back();
        if (!IsDirty(k)) {
            app.frontier.pop_back();
            continue;
        }
        distinct.insert(k);
        if (++starts > 4 * distinct.size() + 16) {
            for (auto& [ws, r, c] : app.frontier)
                if (Cell* x = ws->Data().Find(r, c)) x->dirty = false;
            break;
        }
        size_t size = app.frontier.size();
        auto& [ws, r, c] = k;
        CalculateCell(*ws, r, c);
        if (app.frontier.size() == size && IsDirty(k)) app.frontier.pop_back();  // no progress
    }
    app.frontier.clear();
}

}  // namespace

void CalculateDirty(AppData& app, const std::vector<std::tuple<Worksheet*, int32_t, int32_t>>& cells) {
    if (app.calcDepth > 0) {
        // Called from inside a calculation: the outer one finishes the work.
        for (auto& [ws, r, c] : cells)
            if (IsDirty({ws, r, c})) CalculateCell(*ws, r, c);
        return;
    }
    for (int pass = 0; pass < 1000; ++pass) {
        size_t left = 0, before = 0;
        for (auto& k : cells)
            if (IsDirty(k)) ++before;
        for (auto& k : cells) {
            if (!IsDirty(k)) continue;
            auto& [ws, r, c] = k;
            app.deferred = false;
            CalculateCell(*ws, r, c);
            if (!app.frontier.empty()) {
                DrainFrontier(app);
                if (IsDirty(k)) CalculateCell(*ws, r, c);
                DrainFrontier(app);
            }
        }
        for (auto& k : cells)
            if (IsDirty(k)) ++left;
        if (left == 0 || left >= before) break;
    }
    app.deferred = false;
    app.frontier.clear();
}

void DropDependencies(AppData& app, Worksheet* sheet) {
    for (auto it = app.cellDeps.begin(); it != app.cellDeps.end();) {
        if (std::get<0>(it->first) == sheet) {
            it = app.cellDeps.erase(it);
            continue;
        }
        std::erase_if(it->second, [&](const Dependent& d) { return d.sheet == sheet; });
        ++it;
    }
    std::erase_if(app.blockDeps, [&](const auto& e) { return e.first.first == sheet || e.second.sheet == sheet; });
}

Ref<Range> ResolveReference(Worksheet& sheet, const std::string& text, bool allowOtherSheet) {
    Application* app = sheet.App();
    std::string t = text;
    Worksheet* target = &sheet;
    size_t bang = t.rfind('!');
    if (bang != std::string::npos) {
        std::string name = t.substr(0, bang);
        if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'')
            name = runtime::Replace(name.substr(1, name.size() - 2), "''", "'");
        target = FindSheet(sheet, name);
        if (!target) return nullptr;
        if (!allowOtherSheet && target != &sheet) return nullptr;
        t = t.substr(bang + 1);
    }
    Rect r;
    if (ParseAreaA1(t, app->MaxRows(), app->MaxColumns(), r)) return MakeRange(target, r);
    if (bang != std::string::npos || !sheet.Book()) return nullptr;
    auto nm = sheet.Book()->Names()->Find(t);
    if (!nm) return nullptr;
    try {
        auto rg = nm->RefersToRange();
        if (!allowOtherSheet && rg->Worksheet().get() != &sheet) return nullptr;
        return rg;
    } catch (const runtime::Error&) {
        return nullptr;
    }
}

Variant Worksheet::Evaluate(const std::string& formula) {
    Application* app = App();
    std::string text = !formula.empty() && formula[0] == '=' ? formula : "=" + formula;
    Node root = ParseFormula(text, app->MaxRows(), app->MaxColumns());
    EvalContext ctx{this, {}};
    Variant v;
    try {
        v = excel::Evaluate(root, ctx);
    } catch (...) {
        return ErrV(xlErrValue);
    }
    if (v.IsMissing()) return Variant();
    if (v.IsObject()) {
        auto rg = v.ObjAs<excel::Range>();
        return rg ? rg->Value() : ErrV(xlErrValue);
    }
    return v;
}

Variant Application::Evaluate(const std::string& formula) {
    auto ws = ActiveSheet();
    if (!ws) Fail("Method 'Evaluate' of object '_Application' failed");
    return ws->Evaluate(formula);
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
    int32_t absMode = toAbsolute.IsMissing() || toAbsolute.IsEmpty() ? 0 : runtime::CLng(toAbsolute);
    auto emit = [&](int32_t r, int32_t c, bool ar, bool ac) {
        if (r < 1 || c < 1 || r > MaxRows() || c > MaxColumns())
            Fail("Method 'ConvertFormula' of object '_Application' failed");
        switch (absMode) {
            case 1: ar = ac = true; break;
            case 2: ar = true; ac = false; break;
            case 3: ar = false; ac = true; break;
            case 4: ar = ac = false; break;
            default: break;
        }
        if (to == xlA1) return (ac ? "$" : "") + ColumnLetters(c) + (ar ? "$" : "") + std::to_string(r);
        std::string o = "R";
        if (ar) o += std::to_string(r);
        else if (r != baseR) o += "[" + std::to_string(r - baseR) + "]";
        o += "C";
        if (ac) o += std::to_string(c);
        else if (c != baseC) o += "[" + std::to_string(c - baseC) + "]";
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
