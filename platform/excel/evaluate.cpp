// The entry points that evaluate a formula text or resolve a reference text without a cell:
// Worksheet::Evaluate, Application::Evaluate and ResolveReference.
#include <algorithm>

#include "platform/excel/formula_eval.h"
#include "runtime/strings.h"

namespace excel {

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
        v = RunFormula(code, ctx);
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
