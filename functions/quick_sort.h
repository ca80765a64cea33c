#pragma once
// In-place recursive partition sort of the records of a two-dimensional array: fields along the
// first dimension, records along the second. Records with equal keys end in the order this exact
// scheme gives (middle pivot rounded half to even, strict scans, swap also when i equals j),
// which shows in the ZIP-list and radius results.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <utility>

#include "runtime/variant.h"

namespace qip {

void QuickSortArray(runtime::Array& sortArray, int32_t first, int32_t last, int16_t field,
                    bool ascending);

// After a partition that left first..j and i..last to sort: the smaller side takes sort(a, b),
// the larger one becomes first..last for the caller to go round again; false when none is left.
// The two sides are disjoint, so their order does not change the result, and the call depth
// stays logarithmic on long runs.
template <class Sort>
bool NextSide(int32_t& first, int32_t& last, int32_t i, int32_t j, Sort sort) {
    const bool left = first < j, right = i < last;
    if (left && right) {
        if (j - first < last - i) {
            sort(first, j);
            first = i;
        } else {
            sort(i, last);
            last = j;
        }
    } else if (left) {
        last = j;
    } else if (right) {
        first = i;
    } else {
        return false;
    }
    return true;
}

// The same scheme over any records: less(a, b) compares the keys of records a and b (by index,
// the pivot key standing in for an index of -1 once copied), swap(i, j) exchanges two records,
// keep(i) copies record i's key as the pivot.
template <class Keep, class Less, class Swap>
void QuickSortRecords(int32_t first, int32_t last, bool ascending, Keep keep, Less less,
                      Swap swap) {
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
        if (!NextSide(first, last, i, j, [&](int32_t a, int32_t b) {
                QuickSortRecords(a, b, ascending, keep, less, swap);
            }))
            return;
    }
}

// One partition of the scheme (strict scans from both ends, a swap at every stop until they
// cross) over o[first..last] around pivot, giving the scans' final positions. The positions where
// each scan stops are found a block at a time with no branch on the keys, and the stops are
// paired in order, which makes the scheme's swaps: a scan never passes the other's last swap,
// whose record stops it, and the records between the two are as they were when their block was
// read.
template <class Record, class Key, class Value>
std::pair<int32_t, int32_t> PartitionByKey(Record* o, int32_t first, int32_t last, Value pivot,
                                           Key key) {
    constexpr int32_t kBlock = 64;
    uint8_t left[kBlock], right[kBlock];
    int32_t leftCount = 0, leftTaken = 0, leftBase = first, leftNext = first;
    int32_t rightCount = 0, rightTaken = 0, rightBase = last, rightNext = last;
    // The last swap's positions; the pivot's own record stops both scans before the first one.
    int32_t leftSwap = INT32_MIN, rightSwap = INT32_MAX;
    auto leftStop = [&]() -> int32_t {
        while (leftTaken == leftCount) {
            if (leftNext > last || leftNext >= rightSwap) return rightSwap;
            leftBase = leftNext;
            const int32_t n = std::min(kBlock, last - leftNext + 1);
            leftCount = leftTaken = 0;
            for (int32_t t = 0; t < n; ++t) {
                left[leftCount] = static_cast<uint8_t>(t);
                leftCount += !(key(o[leftBase + t]) < pivot);
            }
            leftNext += n;
        }
        return std::min(leftBase + left[leftTaken++], rightSwap);
    };
    auto rightStop = [&]() -> int32_t {
        while (rightTaken == rightCount) {
            if (rightNext < first || rightNext <= leftSwap) return leftSwap;
            rightBase = rightNext;
            const int32_t n = std::min(kBlock, rightNext - first + 1);
            rightCount = rightTaken = 0;
            for (int32_t t = 0; t < n; ++t) {
                right[rightCount] = static_cast<uint8_t>(t);
                rightCount += !(pivot < key(o[rightBase - t]));
            }
            rightNext -= n;
        }
        return std::max(rightBase - right[rightTaken++], leftSwap);
    };
    while (true) {
        const int32_t i = leftStop(), j = rightStop();
        if (i > j) return {i, j};
        std::swap(o[i], o[j]);
        leftSwap = i;
        rightSwap = j;
        if (i + 1 > j - 1) return {i + 1, j - 1};
    }
}

inline constexpr int32_t kBlockPartitionFrom = 16;

// QuickSortRecords ascending over a plain array of records by a number that key(record) gives,
// for indexes from 0 up: the same scheme, so the same order, ties included.
template <class Record, class Key>
void QuickSortByKey(Record* o, int32_t first, int32_t last, Key key) {
    while (true) {
        // Two records: whichever is the pivot, the scheme leaves them when the first key is below
        // the second and otherwise swaps them (equal keys too).
        if (last - first == 1) {
            if (!(key(o[first]) < key(o[last]))) std::swap(o[first], o[last]);
            return;
        }
        // The middle rounded half to even, as nearbyint has it, for a sum that is not negative.
        const int64_t sum = int64_t{first} + last;
        int64_t middle = sum / 2;
        if (sum % 2 != 0 && middle % 2 != 0) ++middle;
        const auto pivot = key(o[middle]);
        int32_t i = first, j = last;
        if (last - first >= kBlockPartitionFrom) {
            std::tie(i, j) = PartitionByKey(o, first, last, pivot, key);
        } else {
            // A short run is read in fewer steps one record at a time.
            do {
                while (key(o[i]) < pivot) ++i;
                while (pivot < key(o[j])) --j;
                if (i > j) break;
                std::swap(o[i], o[j]);
                ++i;
                --j;
            } while (i <= j);
        }
        if (!NextSide(first, last, i, j,
                      [&](int32_t a, int32_t b) { QuickSortByKey(o, a, b, key); }))
            return;
    }
}

}  // namespace qip
