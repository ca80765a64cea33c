#pragma once
// Evaluating compiled formulas (formula_eval.cpp), for the calculation of cells
// (recalculation.cpp), the formulas kept unevaluated (kept_formulas.cpp) and Evaluate
// (evaluate.cpp).
#include <string>
#include <utility>
#include <vector>

#include "platform/excel/internal.h"

namespace excel {

// Where a formula is evaluated, and the cells it read on the way.
struct EvalContext {
    Worksheet* sheet;
    int32_t row, col;  // the formula's cell
    std::vector<std::pair<Worksheet*, Rect>>& deps;
    bool waiting = false;  // a cell it reads holds a formula without a value (see Valueless)
};

inline Variant ErrV(int32_t code) {
    return Variant::CVErr(code);
}

// The sheet of the formula's workbook named `name` (its own for ""); null when there is none.
Worksheet* FindSheet(Worksheet& from, const std::string& name);

// Whether the cell holds a formula without a value: one kept as the workbook wrote it, which
// held none (a book written by a program that computes nothing), or one that waits on such a
// cell itself. A formula this host computes always holds a value (an empty result is 0). A cell
// being calculated (a circle) is none.
bool Valueless(SheetData& d, int32_t r, int32_t c);
// The cells of the block that hold formulas or parts of array formulas, in order.
void FormulaCellsIn(SheetData& d, const Rect& rect, std::vector<CellKey>& out);
// Whether a cell read since `from` holds no value: the formula reading it waits.
bool ReadsValueless(AppData& app, const std::vector<std::pair<Worksheet*, Rect>>& reads,
                    size_t from);

// The value of a compiled formula evaluated in `ctx`.
Variant RunFormula(const FormulaCode& code, EvalContext& ctx);

}  // namespace excel
