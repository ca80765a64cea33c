// Evaluating compiled formulas: their steps, the cells they read, the add-in functions they call
// with their arguments converted, and whether this host evaluates a workbook's formula at all.
#include "platform/excel/formula_eval.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/com/com.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace excel {

Worksheet* FindSheet(Worksheet& from, const std::string& name) {
    if (name.empty()) return &from;
    Workbook* wb = from.Book();
    if (!wb) return nullptr;
    for (auto& s : wb->SheetList())
        if (runtime::IEquals(s->Name(), name)) return s.get();
    return nullptr;
}

namespace {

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

Variant Evaluate(const FormulaCode& code, size_t& at, EvalContext& ctx);

}  // namespace

bool Valueless(SheetData& d, int32_t r, int32_t c) {
    Cell* x = d.Find(r, c);
    if (!x || (!x->formula && !x->inArray) || x->computing) return false;
    if (x->dirty) {
        d.ValueAt(r, c);
        x = d.Find(r, c);
        if (!x || x->dirty) return false;
    }
    return x->value.IsEmpty();
}

void FormulaCellsIn(SheetData& d, const Rect& rect, std::vector<CellKey>& out) {
    if (rect.r1 == rect.r2 && rect.c1 == rect.c2) {
        if (const Cell* x = d.Find(rect.r1, rect.c1); x && (x->formula || x->inArray))
            out.push_back({rect.r1, rect.c1});
        return;
    }
    for (auto it = d.cells.lower_bound({rect.r1, rect.c1});
         it != d.cells.end() && it->first.first <= rect.r2; ++it)
        if (rect.Contains(it->first.first, it->first.second) &&
            (it->second.formula || it->second.inArray))
            out.push_back(it->first);
}

namespace {

// Whether a cell of the block holds no value (see Valueless).
bool AnyValueless(Worksheet& ws, const Rect& rect) {
    std::vector<CellKey> formulas;  // gathered first: calculating one may add cells
    FormulaCellsIn(ws.Data(), rect, formulas);
    return std::any_of(formulas.begin(), formulas.end(),
                       [&](const CellKey& k) { return Valueless(ws.Data(), k.first, k.second); });
}

}  // namespace

bool ReadsValueless(AppData& app, const std::vector<std::pair<Worksheet*, Rect>>& reads,
                    size_t from) {
    if (!app.keptFormulas) return false;
    for (size_t i = from; i < reads.size(); ++i) {
        auto [ws, rect] = reads[i];  // a copy: calculating a cell may add reads
        if (AnyValueless(*ws, rect)) return true;
    }
    return false;
}

namespace {

struct ArgError {};

Variant ConvertArg(const Variant& arg, const runtime::ParamInfo& p) {
    if (arg.IsMissing()) {
        if (!p.optional && !p.paramArray) throw ArgError{};
        switch (p.type) {
            case runtime::vbString:
                return Variant(std::string());
            case runtime::vbInteger:
                return Variant(int16_t(0));
            case runtime::vbLong:
                return Variant(int32_t(0));
            case runtime::vbSingle:
                return Variant(0.0f);
            case runtime::vbDouble:
                return Variant(0.0);
            case runtime::vbBoolean:
                return Variant(false);
            default:
                return arg;
        }
    }
    if (p.type == runtime::vbVariant || p.paramArray) return arg;
    if (p.type == runtime::vbObject) {
        if (!arg.IsObject()) throw ArgError{};
        return arg;
    }
    Variant v = Deref(arg);
    if (v.IsError() || v.IsArray() || v.IsObject()) throw ArgError{};
    if (p.type == runtime::vbString) {
        if (v.IsString()) return v;
        // A whole number (a ZIP code in a cell) is its digits, as CStr writes it; the general
        // number text is for the others.
        if (v.IsDouble()) {
            const double d = v.Dbl();
            if (d != 0 && std::trunc(d) == d && std::fabs(d) < 1e15) {
                char digits[24];
                const auto [end, ec] =
                    std::to_chars(digits, digits + sizeof digits, static_cast<int64_t>(d));
                return Variant(std::string(digits, end));
            }
        }
    }
    try {
        if (p.type == runtime::vbString && v.IsBool()) return Variant(v.Bool() ? "TRUE" : "FALSE");
        return runtime::CVar(v, p.type);
    } catch (const runtime::Error&) {
        throw ArgError{};
    }
}

// The add-in member a call names, looked up once per change of the add-ins.
const FormulaCode::Resolved& Resolve(const FormulaCode& code, uint32_t name, Application& app) {
    const uint64_t epoch = app.Data().addInEpoch;
    if (code.resolved.size() <= name) code.resolved.resize(code.strings.size());
    FormulaCode::Resolved& r = code.resolved[name];
    if (r.epoch != epoch) {
        Ref<runtime::Object> obj;
        std::shared_ptr<const runtime::MemberInfo> member;
        if (app.AddIns()->FindFunction(code.strings[name], obj, member)) {
            r.object = obj.get();
            r.member = std::move(member);
        } else {
            r.object = nullptr;
            r.member.reset();
        }
        r.epoch = epoch;
    }
    return r;
}

// A parameter that takes the value of a one-cell reference rather than the range.
bool TakesValue(const runtime::ParamInfo& p) {
    return !p.paramArray && p.type != runtime::vbVariant && p.type != runtime::vbObject;
}

Variant CallFunction(const FormulaCode& code, const FormulaCode::Step& call, size_t& at,
                     EvalContext& ctx) {
    Application* app = ctx.sheet->App();
    const FormulaCode::Resolved& resolved = Resolve(code, call.index, *app);
    if (!resolved.object) {
        at = call.end;
        return ErrV(xlErrName);
    }
    const size_t readsBefore = ctx.deps.size();
    Ref<runtime::Object> obj(resolved.object);
    // Held for the call: a function may change the add-ins, and with them `resolved`.
    const std::shared_ptr<const runtime::MemberInfo> member = resolved.member;
    // The arguments as written, converted where they stand; those past the declared ones go to
    // the parameter array as they are.
    const auto& params = member->params;
    // The list of this call's nesting, its room kept from call to call.
    AppData& data = app->Data();
    if (data.argLists.size() <= data.argListsBusy) data.argLists.emplace_back();
    std::vector<Variant>& args = data.argLists[data.argListsBusy];
    struct Busy {
        AppData& data;
        std::vector<Variant>& args;
        Busy(AppData& d, std::vector<Variant>& a) : data(d), args(a) { ++data.argListsBusy; }
        ~Busy() {
            args.clear();
            --data.argListsBusy;
        }
    } busy(data, args);
    args.reserve(std::max<size_t>(params.size(), call.count));
    // A one-cell reference on the formula's sheet given to a parameter that takes its value is
    // read where the conversion reads it, without a range object in between.
    constexpr uint32_t kCellArgs = 8;  // the first arguments are read so
    Rect cells[kCellArgs];
    uint32_t cellArgs = 0;  // a bit an argument
    for (uint32_t i = 0; i < call.count; ++i) {
        const FormulaCode::Step& step = code.steps[at];
        if (step.op == FormulaCode::Reference && i < kCellArgs && i < params.size() &&
            TakesValue(params[i]) && code.refs[step.index].sheet < 0) {
            const Rect rect = code.RectAt(code.refs[step.index], ctx.row, ctx.col);
            if (rect.r1 == rect.r2 && rect.c1 == rect.c2 && rect.r1 >= 1 && rect.c1 >= 1 &&
                rect.r1 <= app->MaxRows() && rect.c1 <= app->MaxColumns()) {
                ++at;
                ctx.deps.push_back({ctx.sheet, rect});
                args.emplace_back();
                cells[i] = rect;
                cellArgs |= 1u << i;
                continue;
            }
        }
        // A constant goes into its place without a value in between.
        if (step.op == FormulaCode::String) {
            ++at;
            args.emplace_back(code.strings[step.index]);
            continue;
        }
        if (step.op == FormulaCode::Number) {
            ++at;
            args.emplace_back(code.numbers[step.index]);
            continue;
        }
        args.push_back(Evaluate(code, at, ctx));
    }
    // An argument put off for depth is not read yet: the call is made when the formula is
    // calculated again.
    if (data.deferred && data.calcDepth > 0) return Variant();
    // An argument without a value would give a definite wrong answer: the call is not made.
    if (ctx.waiting || ReadsValueless(data, ctx.deps, readsBefore)) {
        ctx.waiting = true;
        return Variant();
    }
    const size_t written = args.size();
    bool hasParamArray = !params.empty() && params.back().paramArray;
    size_t fixed = hasParamArray ? params.size() - 1 : params.size();
    if (written > fixed && !hasParamArray) return ErrV(xlErrValue);
    try {
        for (size_t i = 0; i < fixed; ++i) {
            if (i >= written) {
                args.push_back(ConvertArg(Variant::Missing(), params[i]));
                continue;
            }
            Variant& a = args[i];
            const runtime::ParamInfo& p = params[i];
            if (i < kCellArgs && (cellArgs >> i & 1)) {
                // As Deref reads a one-cell range.
                a = ConvertArg(ctx.sheet->Data().ValueAt(cells[i].r1, cells[i].c1), p);
                continue;
            }
            // What ConvertArg would give back unchanged stays without a copy.
            if (!a.IsMissing() && (p.type == runtime::vbVariant || p.paramArray ||
                                   (p.type == runtime::vbString && a.IsString())))
                continue;
            a = ConvertArg(a, p);
        }
    } catch (const ArgError&) {
        return ErrV(xlErrValue);
    }
    // Trailing optional arguments that were not written are left out of the call.
    while (args.size() > written && args.back().IsMissing()) args.pop_back();
    Variant result;
    try {
        result =
            com::CallByName(obj, member->name, runtime::CallKind::Method, std::span<Variant>(args));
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

// Evaluates the step at `at` with its arguments; `at` moves past them.
Variant Evaluate(const FormulaCode& code, size_t& at, EvalContext& ctx) {
    const FormulaCode::Step& step = code.steps[at++];
    switch (step.op) {
        case FormulaCode::Number:
            return Variant(code.numbers[step.index]);
        case FormulaCode::String:
            return Variant(code.strings[step.index]);
        case FormulaCode::Bool:
            return Variant(step.index != 0);
        case FormulaCode::Error:
            return ErrV(static_cast<int32_t>(step.index));
        case FormulaCode::Missing:
            return Variant::Missing();
        case FormulaCode::Reference: {
            const FormulaCode::Ref& ref = code.refs[step.index];
            Worksheet* ws =
                ref.sheet < 0 ? ctx.sheet : FindSheet(*ctx.sheet, code.strings[size_t(ref.sheet)]);
            if (!ws) return ErrV(xlErrRef);
            Rect rect = code.RectAt(ref, ctx.row, ctx.col);
            ctx.deps.push_back({ws, rect});
            return Variant(MakeRange(ws, rect));
        }
        case FormulaCode::Name: {
            Workbook* wb = ctx.sheet->Book();
            Ref<Name> nm = wb ? wb->Names()->Find(code.strings[step.index]) : nullptr;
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
        case FormulaCode::Negate:
        case FormulaCode::Plus: {
            Variant v = Deref(Evaluate(code, at, ctx));
            if (step.op == FormulaCode::Plus) return v;
            if (v.IsError()) return v;
            if (v.IsEmpty()) return Variant(0.0);
            if (v.IsString()) {
                double d;
                if (!runtime::ParseNumber(v.Str(), d)) return ErrV(xlErrValue);
                return Variant(-d);
            }
            if (v.IsDate()) {
                const Workbook* book = ctx.sheet->Book();
                return Variant(-BookSerialOf(v.DateValue(), book && book->Date1904()));
            }
            if (v.IsNumber()) return Variant(-runtime::CDbl(v));
            return ErrV(xlErrValue);
        }
        case FormulaCode::Call:
            return CallFunction(code, step, at, ctx);
    }
    return ErrV(xlErrValue);
}

}  // namespace

Variant RunFormula(const FormulaCode& code, EvalContext& ctx) {
    size_t at = 0;
    return Evaluate(code, at, ctx);
}

bool HostEvaluates(Application& app, Workbook& book, const FormulaCode& code) {
    if (code.unevaluated) return false;
    for (const FormulaCode::Step& step : code.steps) {
        if (step.op == FormulaCode::Call && !Resolve(code, step.index, app).object) return false;
        if (step.op == FormulaCode::Name && !book.Names()->Find(code.strings[step.index]))
            return false;
    }
    return true;
}

Code CompileFileFormula(Application& app, Workbook& book, const std::string& text, int32_t row,
                        int32_t col) {
    Code code;
    try {
        code = CompileFormula(app.Data(), text, row, col);
    } catch (const runtime::Error&) {
    }
    if (!code || !HostEvaluates(app, book, *code)) {
        code = UnevaluatedFormula(text);
        app.Data().keptFormulas = true;
    }
    return code;
}

}  // namespace excel
