/*
 * Checks qip::QuickSortArray, which sorts the columns of a two-row Variant array by one row, and
 * checks qip::QuickSortByKey against the callback-driven qip::QuickSortRecords. Each record
 * carries a marker letter naming its first column. Reading the markers back after a sort shows
 * both the key order and the exact order the scheme leaves among equal keys.
 */
#include "functions/quick_sort.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "runtime/convert.h"

namespace {

using runtime::Array;
using runtime::Variant;

// Records of (key, marker): field 0 the key, field 1 a letter naming the record's first place.
Array Records(const std::vector<Variant>& keys) {
    // The first subscript picks the field (0 key, 1 marker) and the second picks the record, so
    // sorting records moves both fields of a column together.
    Array a(0, 1, 0, static_cast<int>(keys.size()) - 1);
    for (int n = 0; n < static_cast<int>(keys.size()); ++n) {
        a(0, n) = keys[n];
        a(1, n) = Variant(std::string(1, static_cast<char>('a' + n)));
    }
    return a;
}

std::string Markers(const Array& a) {
    std::string s;
    // For keys {30, 10, 20, 10} sorted ascending this reads "bdca".
    for (int n = a.LBound(2); n <= a.UBound(2); ++n) s += a(1, n).Str();
    return s;
}

TEST(QuickSortArray, OrdersRecordsAndKeepsTheSchemesTieOrder) {
    struct Case {
        std::vector<Variant> keys;
        bool ascending;
        std::string markers;
    };
    // Tie order is not input order in both directions: ascending keeps b before d at key 10, while
    // descending gives d before b.
    const std::vector<Case> cases = {
        {{30.0, 10.0, 20.0, 10.0}, true, "bdca"},
        {{30.0, 10.0, 20.0, 10.0}, false, "acdb"},
        {{5.0, 3.0, 5.0, 1.0, 3.0, 5.0, 3.0, 2.0, 5.0, 1.0}, true, "djhgebiacf"},
        {{5.0, 3.0, 5.0, 1.0, 3.0, 5.0, 3.0, 2.0, 5.0, 1.0}, false, "cfaigbehjd"},
        // Texts by character code: "10" sorts before "9", upper case before lower.
        {{"9", "10", "b", "B"}, true, "badc"},
    };
    for (const Case& c : cases) {
        Array a = Records(c.keys);
        qip::QuickSortArray(a, 0, static_cast<int>(c.keys.size()) - 1, 0, c.ascending);
        EXPECT_EQ(Markers(a), c.markers) << "ascending " << c.ascending;
    }
}

TEST(QuickSortArray, SortsOnlyTheGivenRangeAndMovesWholeRecords) {
    Array a = Records({4.0, 3.0, 2.0, 1.0});
    // Only columns 1 to 3 are sorted. Column 0 ('a', key 4) stays first although its key is the
    // largest, and columns 1 to 3 end up with keys 1, 2 and 3.
    qip::QuickSortArray(a, 1, 3, 0, true);
    EXPECT_EQ(Markers(a), "adcb");
    EXPECT_EQ(a(0, 1), Variant(1.0));
    EXPECT_EQ(a(0, 3), Variant(3.0));
}

TEST(QuickSortArray, LongSortedAndReversedRunsSort) {
    const int n = 20000;
    Array a(0, 0, 0, n - 1);
    // 7919 shares no factor with 20000, so k * 7919 % n hits each of 0..n-1 exactly once (the
    // largest product, about 1.6e8, fits an int); sorted, column k must hold k.
    for (int k = 0; k < n; ++k) a(0, k) = Variant(static_cast<double>((k * 7919) % n));
    qip::QuickSortArray(a, 0, n - 1, 0, true);
    for (int k = 0; k < n; ++k) ASSERT_EQ(a(0, k).Dbl(), k);
    // The already ascending run sorted descending is a fully reversed input for that direction.
    qip::QuickSortArray(a, 0, n - 1, 0, false);
    for (int k = 0; k < n; ++k) ASSERT_EQ(a(0, k).Dbl(), n - 1 - k);
}

// The tight loops over plain records against the general scheme, on runs with many ties (where
// the scheme's tie order shows), sorted and reversed runs and short ones.
TEST(QuickSortByKey, GivesTheGeneralSchemesOrder) {
    struct Record {
        double key;
        int32_t marker;
    };
    std::mt19937 random(29);
    for (int round = 0; round < 300; ++round) {
        // The first 20 rounds use every length from 1 to 20; later rounds use lengths from 2 to
        // 3001.
        const int n = round < 20 ? round + 1 : static_cast<int>(random() % 3000) + 2;
        // Every third round draws keys from at most 5 values, so most keys tie.
        const int distinct = 1 + static_cast<int>(random() % (round % 3 == 0 ? 5 : 100000));
        std::vector<Record> fast(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) {
            double key = static_cast<double>(random() % static_cast<unsigned>(distinct));
            if (round % 7 == 1) key = k;
            if (round % 7 == 2) key = n - k;
            fast[static_cast<size_t>(k)] = {key, k};
        }
        std::vector<Record> general = fast;
        double pivot = 0;
        // A negative index reads the value saved by the pivot callback, so comparisons with the
        // pivot do not depend on where the pivot record has since been swapped.
        auto key = [&](int32_t r) { return r < 0 ? pivot : general[static_cast<size_t>(r)].key; };
        qip::QuickSortRecords(
            0, n - 1, true, [&](int32_t r) { pivot = key(r); },
            [&](int32_t x, int32_t y) { return key(x) < key(y); },
            [&](int32_t i, int32_t j) {
                std::swap(general[static_cast<size_t>(i)], general[static_cast<size_t>(j)]);
            });
        qip::QuickSortByKey(fast.data(), 0, n - 1, [](const Record& r) { return r.key; });
        // Markers are compared rather than keys, so records with equal keys must also land in the
        // same places.
        for (int k = 0; k < n; ++k)
            ASSERT_EQ(fast[static_cast<size_t>(k)].marker, general[static_cast<size_t>(k)].marker)
                << "round " << round << " at " << k;
    }
}

}  // namespace
