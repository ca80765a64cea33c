// The calculation of cells: a formula's value stored in its cell (an array formula's spread over
// its block), the dependencies it registers, and the recalculation of the formulas that read
// changed cells, in passes when a chain of them runs deep.
#include <algorithm>
#include <set>

#include "platform/excel/formula_eval.h"

namespace excel {

namespace {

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
    AppData& app = sheet.App()->Data();
    // A calculation that waits on one put off for depth is done again once that one is: what it
    // reads meanwhile is calculated then, not twice (once more at every level of a chain).
    if (app.deferred && app.calcDepth > 0) return;
    Code fm = cell->formula;
    const uint32_t id = cell->formulaId;
    const bool isArray = d.IsArray(row, col, *cell);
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
        result = RunFormula(*fm, ctx);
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
    const bool valueless = !app.deferred && (ctx.waiting || ReadsValueless(app, ctx.deps, 0));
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

void NoteBlock(std::vector<std::pair<Worksheet*, Rect>>& blocks, Worksheet* ws, const Rect& rect) {
    if (!blocks.empty() && blocks.back().first == ws) {
        Rect& last = blocks.back().second;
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
    blocks.push_back({ws, rect});
    if (blocks.size() <= 4096) return;
    std::vector<std::pair<Worksheet*, Rect>> around;
    for (const auto& block : blocks) {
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
    blocks = std::move(around);
}

namespace {

// Notes a block whose values this run changed, for the formulas kept unevaluated that read it
// (StaleKeptFormulas).
void NoteChanged(AppData& app, Worksheet* ws, const Rect& rect) {
    if (app.keptFormulas) NoteBlock(app.changed, ws, rect);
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
    std::erase_if(app.computedAnew, [&](const auto& e) { return e.first == sheet; });
    app.cellDeps.Drop(sheet);
    std::erase_if(app.blockDeps,
                  [&](const auto& e) { return e.first.first == sheet || e.second.sheet == sheet; });
}

}  // namespace excel
