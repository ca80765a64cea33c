// Formula evaluation, recalculation of dependants and reference resolution.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <set>

#include "platform/com/com.h"
#include "platform/excel/internal.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace excel {

namespace {

// ---- evaluation ---------------------------------------------------------------------------

struct EvalContext {
    Worksheet* sheet;
    int32_t row, col;  // the formula's cell
    std::vector<std::pair<Worksheet*, Rect>>& deps;
    bool waiting = false;  // a cell it reads holds a formula without a value (see Valueless)
};

Variant ErrV(int32_t code) {
    return Variant::CVErr(code);
}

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

Variant Evaluate(const FormulaCode& code, size_t& at, EvalContext& ctx);

// Whether the cell holds a formula without a value: one kept as the workbook wrote it, which
// held none (a book written by a program that computes nothing), or one that waits on such a
// cell itself. A formula this host computes always holds a value (an empty result is 0). A cell
// being calculated (a circle) is none.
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

// The cells of the block that hold formulas or parts of array formulas, in order.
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

// Whether a cell of the block holds no value (see Valueless).
bool AnyValueless(Worksheet& ws, const Rect& rect) {
    std::vector<CellKey> formulas;  // gathered first: calculating one may add cells
    FormulaCellsIn(ws.Data(), rect, formulas);
    return std::any_of(formulas.begin(), formulas.end(),
                       [&](const CellKey& k) { return Valueless(ws.Data(), k.first, k.second); });
}

// Whether a cell read since `from` holds no value: the formula reading it waits.
bool ReadsValueless(AppData& app, const std::vector<std::pair<Worksheet*, Rect>>& reads,
                    size_t from) {
    if (!app.keptFormulas) return false;
    for (size_t i = from; i < reads.size(); ++i) {
        auto [ws, rect] = reads[i];  // a copy: calculating a cell may add reads
        if (AnyValueless(*ws, rect)) return true;
    }
    return false;
}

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
            if (v.IsNumber() || v.IsDate()) return Variant(-runtime::CDbl(v));
            return ErrV(xlErrValue);
        }
        case FormulaCode::Call:
            return CallFunction(code, step, at, ctx);
    }
    return ErrV(xlErrValue);
}

Variant Run(const FormulaCode& code, EvalContext& ctx) {
    size_t at = 0;
    return Evaluate(code, at, ctx);
}

// A result as stored in a cell.
Variant Stored(const Variant& v) {
    if (v.IsEmpty() || v.IsMissing()) return Variant(0.0);
    if (v.IsObject()) return ErrV(xlErrValue);
    if (v.IsArray()) return ErrV(xlErrValue);
    if (v.IsNull()) return ErrV(xlErrValue);
    return CellValueOf(v);
}
// The same of a result not needed any more: a text or number goes as it is.
Variant Stored(Variant&& v) {
    if (v.IsString() || v.IsDouble()) return std::move(v);
    return Stored(static_cast<const Variant&>(v));
}

// Each source keeps one entry a dependent cell: a formula written over an older one takes over
// its entry, so rewriting formulas does not grow the lists.
void RegisterDeps(AppData& app, Worksheet* sheet, int32_t row, int32_t col, uint32_t formulaId,
                  const std::vector<std::pair<Worksheet*, Rect>>& deps) {
    auto sameCell = [&](const Dependent& x) {
        return x.sheet == sheet && x.row == row && x.col == col;
    };
    for (const auto& source : deps) {
        Worksheet* ws = source.first;
        const Rect& rect = source.second;
        Dependent d{sheet, row, col, formulaId};
        if (rect.r1 == rect.r2 && rect.c1 == rect.c2) {
            app.cellDeps.Add(ws, rect.r1, rect.c1, d);
        } else {
            auto it = std::find_if(app.blockDeps.begin(), app.blockDeps.end(), [&](const auto& e) {
                return e.first.first == ws && e.first.second == rect && sameCell(e.second);
            });
            if (it != app.blockDeps.end())
                it->second.formulaId = formulaId;
            else
                app.blockDeps.push_back({{ws, rect}, d});
        }
    }
}

}  // namespace

namespace {
void CalculateFound(Worksheet& sheet, int32_t row, int32_t col, Cell* cell);
}  // namespace

void CalculateCell(Worksheet& sheet, int32_t row, int32_t col) {
    CalculateFound(sheet, row, col, sheet.Data().Find(row, col));
}

namespace {

// CalculateCell of the cell found at row, col (null: none).
void CalculateFound(Worksheet& sheet, int32_t row, int32_t col, Cell* cell) {
    SheetData& d = sheet.Data();
    if (!cell) return;
    if (!cell->formula) {
        cell->dirty = false;
        return;
    }
    if (cell->formula->unevaluated) {
        // Its value is the one the workbook held.
        cell->dirty = false;
        if (d.IsArray(row, col, *cell)) {
            const Rect b = d.arrays[{row, col}];
            for (auto it = d.cells.lower_bound({b.r1, b.c1});
                 it != d.cells.end() && it->first.first <= b.r2; ++it)
                if (b.Contains(it->first.first, it->first.second)) it->second.dirty = false;
        }
        return;
    }
    if (cell->computing) return;  // a circular reference keeps the old value
    Code fm = cell->formula;
    const uint32_t id = cell->formulaId;
    const bool isArray = d.IsArray(row, col, *cell);
    AppData& app = sheet.App()->Data();
    // A long chain of formulas that wait for each other is worked off in passes (see
    // CalculateDirty) instead of one deep recursion.
    if (app.calcDepth >= kMaxCalcDepth) {
        app.deferred = true;
        app.frontier.push_back({&sheet, row, col});
        return;
    }
    if (app.reads.empty()) app.reads.resize(kMaxCalcDepth);
    auto& reads = app.reads[static_cast<size_t>(app.calcDepth)];
    reads.clear();
    cell->computing = true;
    const uint64_t version = d.cells.Version();
    ++app.calcDepth;
    bool outerDeferred = app.deferred;
    app.deferred = false;
    EvalContext ctx{&sheet, row, col, reads};
    Variant result;
    try {
        result = Run(*fm, ctx);
        // A result that is a range is read while the cell is still marked as being calculated,
        // so a formula that refers to itself (=A1 in A1) ends as any other circle does.
        if (result.IsObject()) {
            auto rg = result.ObjAs<Range>();
            if (!rg)
                result = ErrV(xlErrValue);
            else if (isArray) {
                // Only what the block shows is read: a whole column fills a few cells.
                const Rect b = d.arrays[{row, col}];
                Rect r{rg->Row(), rg->Column(), rg->LastRow(), rg->LastColumn()};
                r.r2 = std::min(r.r2, r.r1 + (b.r2 - b.r1));
                r.c2 = std::min(r.c2, r.c1 + (b.c2 - b.c1));
                result = MakeRange(rg->Worksheet().get(), r)->Value();
            } else if (rg->RowCount() == 1 && rg->ColumnCount() == 1)
                result = rg->Value();
            else
                result = ErrV(xlErrValue);
        }
    } catch (...) {
        result = ErrV(xlErrValue);
    }
    // What it reads has no value (a call's argument, or =B2 over such a cell): neither has the
    // formula.
    const bool valueless = ctx.waiting || ReadsValueless(app, ctx.deps, 0);
    --app.calcDepth;
    bool waited = app.deferred;
    app.deferred = outerDeferred || waited;
    // Found again only when cells came or went meanwhile: a stored cell stays where it is.
    if (d.cells.Version() != version) cell = d.Find(row, col);
    if (!cell) return;
    cell->computing = false;
    if (cell->formulaId != id) return;  // replaced while it was being calculated
    if (waited) return;                 // an input is not calculated yet: stays dirty
    RegisterDeps(app, &sheet, row, col, id, ctx.deps);
    if (!isArray) {
        cell->value = valueless ? Variant() : Stored(std::move(result));
        cell->dirty = false;
        return;
    }
    // Array formula: spread the result over the block.
    Variant v = result;
    const Rect b = d.arrays[{row, col}];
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
            if (valueless) {
                // stays without a value
            } else if (!isArr) {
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

}  // namespace

namespace {

bool IsDirty(const std::tuple<Worksheet*, int32_t, int32_t>& k);
void DrainFrontier(AppData& app);

// CalculateDirty of the one cell when it is a formula waiting, of none when not.
void CalculateOne(AppData& app, Worksheet& sheet, int32_t row, int32_t col) {
    Cell* x = sheet.Data().Find(row, col);
    const bool waiting = x && x->formula && x->dirty;
    if (app.calcDepth > 0) {
        if (waiting) CalculateFound(sheet, row, col, x);
        return;
    }
    if (waiting) {
        app.deferred = false;
        CalculateFound(sheet, row, col, x);
        if (!app.frontier.empty()) {
            DrainFrontier(app);
            if (IsDirty({&sheet, row, col})) CalculateCell(sheet, row, col);
            DrainFrontier(app);
        }
    }
    app.deferred = false;
    app.frontier.clear();
}

}  // namespace

namespace {

// Notes a block whose values this run changed, for the formulas kept unevaluated that read it
// (StaleKeptFormulas). A block next to the last one in the same columns or rows (a list written
// cell by cell) joins it; past a few thousand, the blocks of each sheet become the one block
// around them.
void NoteChanged(AppData& app, Worksheet* ws, const Rect& rect) {
    if (!app.keptFormulas) return;
    if (!app.changed.empty() && app.changed.back().first == ws) {
        Rect& last = app.changed.back().second;
        if (rect.Inside(last)) return;
        if ((last.c1 == rect.c1 && last.c2 == rect.c2 && rect.r1 <= last.r2 + 1 &&
             rect.r2 >= last.r1 - 1) ||
            (last.r1 == rect.r1 && last.r2 == rect.r2 && rect.c1 <= last.c2 + 1 &&
             rect.c2 >= last.c1 - 1)) {
            last = {std::min(last.r1, rect.r1), std::min(last.c1, rect.c1),
                    std::max(last.r2, rect.r2), std::max(last.c2, rect.c2)};
            return;
        }
    }
    app.changed.push_back({ws, rect});
    if (app.changed.size() <= 4096) return;
    std::vector<std::pair<Worksheet*, Rect>> around;
    for (const auto& block : app.changed) {
        Worksheet* sheet = block.first;
        const Rect& r = block.second;
        auto it = std::find_if(around.begin(), around.end(),
                               [&](const auto& e) { return e.first == sheet; });
        if (it == around.end()) {
            around.push_back({sheet, r});
            continue;
        }
        Rect& b = it->second;
        b = {std::min(b.r1, r.r1), std::min(b.c1, r.c1), std::max(b.r2, r.r2),
             std::max(b.c2, r.c2)};
    }
    app.changed = std::move(around);
}

}  // namespace

void Recalculate(Worksheet& sheet, const Rect& changed) {
    AppData& app = sheet.App()->Data();
    NoteChanged(app, &sheet, changed);
    // One cell that no formula reads (a formula written into a block of them) calculates itself.
    if (changed.r1 == changed.r2 && changed.c1 == changed.c2 &&
        !app.cellDeps.Has(&sheet, changed.r1, changed.c1) &&
        std::none_of(app.blockDeps.begin(), app.blockDeps.end(), [&](const auto& e) {
            return e.first.first == &sheet && e.first.second.Intersects(changed);
        })) {
        CalculateOne(app, sheet, changed.r1, changed.c1);
        return;
    }
    std::vector<std::tuple<Worksheet*, int32_t, int32_t>> toCalc;
    std::vector<std::pair<Worksheet*, Rect>> queue;  // taken from the front, at `next`
    size_t next = 0;
    std::set<std::tuple<Worksheet*, int32_t, int32_t>> seen;
    // Formulas written into the changed block.
    SheetData& d = sheet.Data();
    for (auto it = d.cells.lower_bound({changed.r1, 0});
         it != d.cells.end() && it->first.first <= changed.r2; ++it) {
        auto [r, c] = it->first;
        if (c < changed.c1 || c > changed.c2) continue;
        if (it->second.formula && it->second.dirty) toCalc.push_back({&sheet, r, c});
    }
    queue.push_back({&sheet, changed});
    auto visit = [&](const Dependent& dep) {
        Cell* x = dep.sheet->Data().Find(dep.row, dep.col);
        if (!x || !x->formula || x->formulaId != dep.formulaId) return;
        auto key = std::make_tuple(dep.sheet, dep.row, dep.col);
        if (!seen.insert(key).second) return;
        x->dirty = true;
        Rect out{dep.row, dep.col, dep.row, dep.col};
        SheetData& xd = dep.sheet->Data();
        if (xd.IsArray(dep.row, dep.col, *x)) {
            out = xd.arrays[{dep.row, dep.col}];
            for (int32_t r = out.r1; r <= out.r2; ++r)
                for (int32_t c = out.c1; c <= out.c2; ++c)
                    if (Cell* y = dep.sheet->Data().Find(r, c)) y->dirty = true;
        }
        toCalc.push_back(key);
        queue.push_back({dep.sheet, out});
        NoteChanged(app, dep.sheet, out);
    };
    while (next < queue.size()) {
        auto [ws, rect] = queue[next++];
        int64_t area = int64_t(rect.r2 - rect.r1 + 1) * (rect.c2 - rect.c1 + 1);
        if (area <= 4096) {
            std::vector<Dependent> list;
            for (int32_t r = rect.r1; r <= rect.r2; ++r)
                for (int32_t c = rect.c1; c <= rect.c2; ++c) {
                    list.clear();
                    app.cellDeps.Of(ws, r, c, list);
                    for (const Dependent& dep : list) visit(dep);
                }
        } else {
            std::vector<Dependent> hits;
            app.cellDeps.In(ws, rect, hits);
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

void CalculateDirty(AppData& app,
                    const std::vector<std::tuple<Worksheet*, int32_t, int32_t>>& cells) {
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
    std::erase_if(app.changed, [&](const auto& e) { return e.first == sheet; });
    app.cellDeps.Drop(sheet);
    std::erase_if(app.blockDeps,
                  [&](const auto& e) { return e.first.first == sheet || e.second.sheet == sheet; });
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
    // A formula written with its "=" is compiled as it stands, without a copy.
    const bool sign = !formula.empty() && formula[0] == '=';
    // The kept room unless an evaluation is running already (one called from a function).
    AppData& data = app->Data();
    FormulaCode local;
    FormulaCode& code = data.evaluatingBusy ? local : data.evaluating;
    struct Busy {
        bool& flag;
        const bool was;
        ~Busy() { flag = was; }
    } busy{data.evaluatingBusy, data.evaluatingBusy};
    data.evaluatingBusy = true;
    // The kept room also keeps the last formula's shape: one that differs from it only in its
    // constants is not parsed again, and its calls keep the add-in members they found.
    if (&code == &local)
        CompileOnce(sign ? formula : "=" + formula, app->MaxRows(), app->MaxColumns(), code);
    else if (sign)
        CompileConstantShape(formula, app->MaxRows(), app->MaxColumns(), code,
                             data.evaluatingShape);
    else
        CompileConstantShape("=" + formula, app->MaxRows(), app->MaxColumns(), code,
                             data.evaluatingShape);
    std::vector<std::pair<Worksheet*, Rect>> reads;
    EvalContext ctx{this, 1, 1, reads};
    Variant v;
    try {
        v = Run(code, ctx);
    } catch (...) {
        return ErrV(xlErrValue);
    }
    if (v.IsMissing()) return Variant();
    if (v.IsObject()) {
        auto rg = v.ObjAs<excel::Range>();
        if (!rg) return ErrV(xlErrValue);
        // Whole columns or rows answer with their used part, not a million empty cells.
        Rect r{rg->Row(), rg->Column(), rg->LastRow(), rg->LastColumn()};
        const bool columns = r.r1 == 1 && r.r2 == app->MaxRows();
        const bool rows = r.c1 == 1 && r.c2 == app->MaxColumns();
        if (columns || rows) {
            Worksheet* ws = rg->Worksheet().get();
            int32_t lastRow = 1, lastCol = 1;
            for (const auto& [k, cell] : ws->Data().cells) {
                if (cell.Blank()) continue;
                lastRow = std::max(lastRow, k.first);
                lastCol = std::max(lastCol, k.second);
            }
            if (columns) r.r2 = std::max(r.r1, std::min(r.r2, lastRow));
            if (rows) r.c2 = std::max(r.c1, std::min(r.c2, lastCol));
            rg = MakeRange(ws, r);
        }
        return rg->Value();
    }
    return v;
}

Variant Application::Evaluate(const std::string& formula) {
    auto ws = ActiveSheet();
    if (!ws) Fail("Method 'Evaluate' of object '_Application' failed");
    return ws->Evaluate(formula);
}

// ---- formulas that wait, and kept formulas that show old values ----------------------------

namespace {

using Reads = std::vector<std::pair<Worksheet*, Rect>>;

// "B2" or "B2:C9", with its sheet ("'My ZIPs'!B2") when that is not `from`.
std::string BlockName(const Worksheet& ws, const Rect& r, const Worksheet* from) {
    std::string text = ColumnLetters(r.c1) + std::to_string(r.r1);
    if (r.r2 != r.r1 || r.c2 != r.c1) text += ":" + ColumnLetters(r.c2) + std::to_string(r.r2);
    if (&ws == from) return text;
    const std::string& name = ws.Name();
    const bool plain = std::all_of(name.begin(), name.end(), [](char ch) {
        return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_';
    });
    return (plain ? name : "'" + runtime::Replace(name, "'", "''") + "'") + "!" + text;
}

// The block a defined name refers to, added to `out`; nothing when it names no block.
void AddNameRead(Worksheet& ws, const std::string& name, Reads& out) {
    Workbook* book = ws.Book();
    Ref<Name> nm = book ? book->Names()->Find(name) : nullptr;
    if (!nm) return;
    try {
        auto rg = nm->RefersToRange();
        out.push_back(
            {rg->Worksheet().get(), {rg->Row(), rg->Column(), rg->LastRow(), rg->LastColumn()}});
    } catch (const runtime::Error&) {
    }
}

// The cells a compiled formula in ws at r, c reads, from its code, without running it.
void CodeReads(const FormulaCode& code, Worksheet& ws, int32_t r, int32_t c, Reads& out) {
    for (const FormulaCode::Step& step : code.steps) {
        if (step.op == FormulaCode::Reference) {
            const FormulaCode::Ref& ref = code.refs[step.index];
            Worksheet* on = ref.sheet < 0 ? &ws : FindSheet(ws, code.strings[size_t(ref.sheet)]);
            if (on) out.push_back({on, code.RectAt(ref, r, c)});
        } else if (step.op == FormulaCode::Name) {
            AddNameRead(ws, code.strings[step.index], out);
        }
    }
}

// The cells a formula kept as the workbook wrote it reads: the references and names in its
// text (texts, functions' names and other workbooks' parts passed over).
void TextReads(const std::string& text, Worksheet& ws, Reads& out) {
    const std::string_view s = text;
    auto part = [](char ch) {
        const auto u = static_cast<unsigned char>(ch);
        return std::isalnum(u) || ch == '_' || ch == '.' || ch == '$' || u >= 0x80;
    };
    auto quotedEnd = [&](size_t i) {  // past the closing quote of the run at s[i]
        const char quote = s[i++];
        while (i < s.size() && !(s[i] == quote && (i + 1 >= s.size() || s[i + 1] != quote)))
            i += s[i] == quote ? 2 : 1;
        return std::min(i + 1, s.size());
    };
    Application* app = ws.App();
    size_t i = 0;
    while (i < s.size()) {
        const char ch = s[i];
        if (ch == '"') {
            i = quotedEnd(i);
            continue;
        }
        if (ch == '[') {
            const size_t close = s.find(']', i);
            i = close == std::string_view::npos ? s.size() : close + 1;
            continue;
        }
        std::string sheet;
        bool onSheet = false;
        if (ch == '\'') {
            const size_t end = quotedEnd(i);
            if (end >= s.size() || s[end] != '!' || end < i + 2) {
                i = end;
                continue;
            }
            sheet = runtime::Replace(std::string(s.substr(i + 1, end - i - 2)), "''", "'");
            onSheet = true;
            i = end + 1;
        } else if (!part(ch)) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < s.size() && (part(s[j]) || s[j] == ':')) ++j;
        std::string token(s.substr(i, j - i));
        if (!onSheet && j < s.size() && s[j] == '!') {  // a plain sheet name before its cells
            sheet = token;
            onSheet = true;
            i = j + 1;
            j = i;
            while (j < s.size() && (part(s[j]) || s[j] == ':')) ++j;
            token = s.substr(i, j - i);
        }
        i = j;
        if (token.empty() || (j < s.size() && s[j] == '(')) continue;  // a function's name
        Worksheet* on = onSheet ? FindSheet(ws, sheet) : &ws;
        if (!on) continue;
        Rect rect;
        if (ParseAreaA1(token, app->MaxRows(), app->MaxColumns(), rect))
            out.push_back({on, rect});
        else if (!onSheet)
            AddNameRead(ws, token, out);
    }
}

// The formula cell that holds the formula of the cell at k (its array's first cell for a cell
// of an array block); null when none.
Cell* FormulaCell(SheetData& d, CellKey& k) {
    Cell* x = d.Find(k.first, k.second);
    if (!x) return nullptr;
    if (auto anchor = d.AnchorOf(k.first, k.second, *x); anchor && *anchor != k) {
        k = *anchor;
        x = d.Find(k.first, k.second);
    }
    return x && x->formula ? x : nullptr;
}

// The cell kept unevaluated without a value that the formula at k waits on, through formulas
// that wait themselves; false when it waits on none (it has no value for another reason).
bool WaitsOn(Worksheet& ws, CellKey k, std::set<std::pair<Worksheet*, CellKey>>& seen,
             std::pair<Worksheet*, CellKey>& root) {
    Cell* x = FormulaCell(ws.Data(), k);
    if (!x || !seen.insert({&ws, k}).second) return false;
    if (x->formula->unevaluated) {
        root = {&ws, k};
        return true;
    }
    Reads reads;
    CodeReads(*x->formula, ws, k.first, k.second, reads);
    for (const auto& [on, rect] : reads) {
        std::vector<CellKey> cells;
        FormulaCellsIn(on->Data(), rect, cells);
        for (const CellKey& at : cells)
            if (Valueless(on->Data(), at.first, at.second) && WaitsOn(*on, at, seen, root))
                return true;
    }
    return false;
}

}  // namespace

size_t KeepWaitingFormulas(Workbook& book, size_t few, std::vector<std::string>& first) {
    AppData& app = book.App()->Data();
    if (!app.keptFormulas) return 0;
    struct Waiting {
        Worksheet* ws;
        CellKey k;
        std::pair<Worksheet*, CellKey> root;
    };
    std::vector<Waiting> waiting;
    for (auto& sheet : book.SheetList())
        for (const auto& [k, cell] : sheet->Data().cells) {
            if (!cell.formula || cell.formula->unevaluated || cell.dirty || !cell.value.IsEmpty())
                continue;
            std::set<std::pair<Worksheet*, CellKey>> seen;
            std::pair<Worksheet*, CellKey> root;
            if (WaitsOn(*sheet, k, seen, root)) waiting.push_back({sheet.get(), k, root});
        }
    for (const Waiting& w : waiting) {
        Cell* x = w.ws->Data().Find(w.k.first, w.k.second);
        x->formula = UnevaluatedFormula(x->formula->Text(w.k.first, w.k.second));
        if (first.size() >= few) continue;
        const Rect at{w.k.first, w.k.second, w.k.first, w.k.second};
        const Rect root{w.root.second.first, w.root.second.second, w.root.second.first,
                        w.root.second.second};
        first.push_back(BlockName(*w.ws, at, nullptr) + " (waits on " +
                        BlockName(*w.root.first, root, w.ws) + ")");
    }
    return waiting.size();
}

size_t StaleKeptFormulas(Worksheet& sheet, size_t few, std::vector<std::string>& first) {
    Workbook* book = sheet.Book();
    AppData& app = sheet.App()->Data();
    if (!book || !app.keptFormulas) return 0;
    struct Kept {
        Worksheet* ws;
        CellKey k;
        Reads reads;
        std::string why;  // "" while it shows what its inputs give
    };
    std::vector<Kept> kept;
    for (auto& ws : book->SheetList())
        for (const auto& [k, cell] : ws->Data().cells) {
            if (!cell.formula || !cell.formula->unevaluated) continue;
            Kept f{ws.get(), k, {}, ""};
            if (cell.value.IsEmpty()) f.why = "no value";
            TextReads(cell.formula->Text(k.first, k.second), *ws, f.reads);
            kept.push_back(std::move(f));
        }
    // Its inputs changed this run, or are kept formulas that show old values themselves.
    for (bool more = true; more;) {
        more = false;
        for (Kept& f : kept) {
            if (!f.why.empty()) continue;
            for (const auto& read : f.reads) {
                Worksheet* on = read.first;
                const Rect& rect = read.second;
                const bool changed = std::any_of(
                    app.changed.begin(), app.changed.end(),
                    [&](const auto& c) { return c.first == on && c.second.Intersects(rect); });
                const bool old =
                    !changed && std::any_of(kept.begin(), kept.end(), [&](const Kept& o) {
                        return !o.why.empty() && o.ws == on && rect.Contains(o.k.first, o.k.second);
                    });
                if (!changed && !old) continue;
                f.why = "reads " + BlockName(*on, rect, f.ws) +
                        (changed ? ", which this run changed" : ", which shows an old value");
                more = true;
                break;
            }
        }
    }
    size_t count = 0;
    for (const Kept& f : kept) {
        if (f.ws != &sheet || f.why.empty()) continue;
        if (++count <= few)
            first.push_back(
                BlockName(sheet, {f.k.first, f.k.second, f.k.first, f.k.second}, &sheet) + " (" +
                f.why + ")");
    }
    return count;
}

}  // namespace excel
