/*
 * Sorts the records of a two-dimensional Variant array in place by one field through
 * QuickSortRecords. The pivot's key is copied out so that swaps cannot alter it, keys are compared
 * with VarCompare, and a swap moves every field of the two records through a scratch row.
 */
#include "functions/quick_sort.h"

#include <vector>

#include "runtime/convert.h"

namespace qip {

using runtime::Variant;

void QuickSortArray(runtime::Array& a, int32_t first, int32_t last, int16_t field, bool ascending) {
    const int lo = a.LBound(1), hi = a.UBound(1);
    // The scratch row is sized to the field range once, so swaps allocate nothing.
    std::vector<Variant> scratch(static_cast<size_t>(hi - lo + 1));
    Variant pivot;
    // Index -1 stands for the copied pivot key.
    auto key = [&](int32_t r) -> const Variant& { return r < 0 ? pivot : a(field, r); };
    QuickSortRecords(
        first, last, ascending, [&](int32_t r) { pivot = a(field, r); },
        [&](int32_t x, int32_t y) { return runtime::VarCompare(key(x), key(y)) < 0; },
        [&](int32_t i, int32_t j) {
            for (int f = lo; f <= hi; ++f) scratch[f - lo] = a(f, i);
            for (int f = lo; f <= hi; ++f) a(f, i) = a(f, j);
            for (int f = lo; f <= hi; ++f) a(f, j) = scratch[f - lo];
        });
}

}  // namespace qip
