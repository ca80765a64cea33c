#include "functions/quick_sort.h"

#include <cmath>
#include <vector>

#include "runtime/convert.h"

namespace qip {

using runtime::Variant;

void QuickSortArray(runtime::Array& a, int32_t first, int32_t last, int16_t field,
                    bool ascending) {
    const int lo = a.LBound(1), hi = a.UBound(1);
    std::vector<Variant> scratch(static_cast<size_t>(hi - lo + 1));
    // The two partitions are disjoint, so the order in which they are sorted does not change the
    // result: the smaller one takes a nested call and the larger one goes round again, which
    // keeps the call depth logarithmic on long runs.
    while (true) {
        int32_t i = first, j = last;
        const int32_t mid =
            static_cast<int32_t>(std::nearbyint((static_cast<double>(first) + last) / 2.0));
        const Variant pivot = a(field, mid);
        do {
            if (ascending) {
                while (runtime::VarCompare(a(field, i), pivot) < 0) ++i;
                while (runtime::VarCompare(a(field, j), pivot) > 0) --j;
            } else {
                while (runtime::VarCompare(a(field, i), pivot) > 0) ++i;
                while (runtime::VarCompare(a(field, j), pivot) < 0) --j;
            }
            if (i > j) break;
            for (int f = lo; f <= hi; ++f) scratch[f - lo] = a(f, i);
            for (int f = lo; f <= hi; ++f) a(f, i) = a(f, j);
            for (int f = lo; f <= hi; ++f) a(f, j) = scratch[f - lo];
            ++i;
            --j;
        } while (i <= j);
        const bool left = first < j, right = i < last;
        if (left && right) {
            if (j - first < last - i) {
                QuickSortArray(a, first, j, field, ascending);
                first = i;
            } else {
                QuickSortArray(a, i, last, field, ascending);
                last = j;
            }
        } else if (left) {
            last = j;
        } else if (right) {
            first = i;
        } else {
            return;
        }
    }
}

}  // namespace qip
