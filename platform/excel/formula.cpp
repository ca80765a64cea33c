// Formula evaluation, recalculation of dependants and reference resolution.
#include <algorithm>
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
        cell->value = Stored(std::move(result));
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

void Recalculate(Worksheet& sheet, const Rect& changed) {
    AppData& app = sheet.App()->Data();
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
    if (!code || !HostEvaluates(app, book, *code)) code = UnevaluatedFormula(text);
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

}  // namespace excel
