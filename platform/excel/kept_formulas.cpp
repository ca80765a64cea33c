// Formulas that wait, and formulas kept unevaluated that show old values: the formulas that wait
// on a formula kept as the workbook wrote it without a value (KeepWaitingFormulas), and the kept
// formulas whose inputs changed this run (StaleKeptFormulas), found from what they read.
#include <algorithm>
#include <cctype>
#include <set>

#include "platform/excel/formula_eval.h"
#include "runtime/strings.h"

namespace excel {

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
