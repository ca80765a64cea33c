#pragma once
// In-place recursive partition sort of the records of a two-dimensional array: fields along the
// first dimension, records along the second. Records with equal keys end in the order this exact
// scheme gives (middle pivot rounded half to even, strict scans, swap also when i equals j),
// which shows in the ZIP-list and radius results.
#include <cmath>
#include <cstdint>
#include <utility>

#include "runtime/variant.h"

namespace qip {

void QuickSortArray(runtime::Array& sortArray, int32_t first, int32_t last, int16_t field,
                    bool ascending);

// The same scheme over any records: less(a, b) compares the keys of records a and b (by index,
// the pivot key standing in for an index of -1 once copied), swap(i, j) exchanges two records,
// keep(i) copies record i's key as the pivot.
template <class Keep, class Less, class Swap>
void QuickSortRecords(int32_t first, int32_t last, bool ascending, Keep keep, Less less,
                      Swap swap) {
    // The two partitions are disjoint, so the order in which they are sorted does not change the
    // result: the smaller one takes a nested call and the larger one goes round again, which
    // keeps the call depth logarithmic on long runs.
    while (true) {
        int32_t i = first, j = last;
        keep(static_cast<int32_t>(std::nearbyint((static_cast<double>(first) + last) / 2.0)));
        do {
            if (ascending) {
                while (less(i, -1)) ++i;
                while (less(-1, j)) --j;
            } else {
                while (less(-1, i)) ++i;
                while (less(j, -1)) --j;
            }
            if (i > j) break;
            swap(i, j);
            ++i;
            --j;
        } while (i <= j);
        const bool left = first < j, right = i < last;
        if (left && right) {
            if (j - first < last - i) {
                QuickSortRecords(first, j, ascending, keep, less, swap);
                first = i;
            } else {
                QuickSortRecords(i, last, ascending, keep, less, swap);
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

// QuickSortRecords ascending over a plain array of records by a number that key(record) gives,
// for indexes from 0 up: the same scheme in tight loops, so the same order, ties included.
template <class Record, class Key>
void QuickSortByKey(Record* o, int32_t first, int32_t last, Key key) {
    while (true) {
        int32_t i = first, j = last;
        // The middle rounded half to even, as nearbyint has it, for a sum that is not negative.
        const int64_t sum = int64_t{first} + last;
        int64_t middle = sum / 2;
        if (sum % 2 != 0 && middle % 2 != 0) ++middle;
        const auto pivot = key(o[middle]);
        do {
            while (key(o[i]) < pivot) ++i;
            while (pivot < key(o[j])) --j;
            if (i > j) break;
            std::swap(o[i], o[j]);
            ++i;
            --j;
        } while (i <= j);
        const bool left = first < j, right = i < last;
        if (left && right) {
            if (j - first < last - i) {
                QuickSortByKey(o, first, j, key);
                first = i;
            } else {
                QuickSortByKey(o, i, last, key);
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
