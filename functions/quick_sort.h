#pragma once
// In-place recursive partition sort of the records of a two-dimensional array: fields along the
// first dimension, records along the second. Records with equal keys end in the order this exact
// scheme gives (middle pivot rounded half to even, strict scans, swap also when i equals j),
// which shows in the ZIP-list and radius results.
#include <cstdint>

#include "runtime/variant.h"

namespace qip {

void QuickSortArray(runtime::Array& sortArray, int32_t first, int32_t last, int16_t field,
                    bool ascending);

}  // namespace qip
