// The cell store's compact records: values read back as they were stored.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/excel/internal.h"

using runtime::Variant;

namespace {

std::vector<Variant> Values() {
    runtime::Array a(1, 2);
    a(1) = Variant(1.5);
    a(2) = Variant(std::string(40, 'a'));
    return {Variant(),
            Variant::Null(),
            Variant(0.0),
            Variant(-0.0),
            Variant(-1.25e300),
            Variant(true),
            Variant(false),
            Variant::CVErr(excel::xlErrNA),
            Variant::Missing(),
            Variant(runtime::Date{45000.75}),
            Variant(""),
            Variant("NY"),
            Variant(std::string(14, 'x')),  // the longest kept in place
            Variant(std::string(15, 'y')),  // the shortest kept apart
            Variant(std::string("a\0b", 3)),
            Variant(std::string("long\0text with a zero byte", 26)),
            Variant("Zürich, Québec"),
            Variant(std::string(100000, 'z')),
            Variant(int16_t(7)),
            Variant(int32_t(-8)),
            Variant(2.5f),
            Variant(a),
            Variant::Nothing()};
}

void ExpectSame(const Variant& got, const Variant& want, size_t i) {
    EXPECT_EQ(got.VarType(), want.VarType()) << i;
    EXPECT_TRUE(got == want) << i;
    if (want.IsDouble()) {
        EXPECT_EQ(std::signbit(got.Dbl()), std::signbit(want.Dbl())) << i;
    }
}

TEST(CellValue, EveryKindOfValueReadsBackAsItWasStored) {
    const std::vector<Variant> values = Values();
    for (size_t i = 0; i < values.size(); ++i) {
        excel::CellValue v(values[i]);
        ExpectSame(v, values[i], i);
        EXPECT_EQ(v.IsEmpty(), values[i].IsEmpty()) << i;
        excel::CellValue copy(v);
        ExpectSame(copy, values[i], i);
        excel::CellValue moved(std::move(copy));
        ExpectSame(moved, values[i], i);
        ExpectSame(v, values[i], i);  // the copy left the original alone
        // A copy of a text kept apart holds the same text (a text many cells hold is held
        // once), which outlives the value it was copied from.
        excel::CellValue shared(v);
        std::string_view held, copied;
        if (v.TextView(held) && shared.TextView(copied) && held.size() > 14) {
            EXPECT_EQ(held.data(), copied.data()) << i;
        }
        v = Variant();
        moved = Variant(1.0);
        ExpectSame(shared, values[i], i);
    }
}

// Each kind overwritten by each other kind (texts in place and apart, boxed values) frees what
// it held and reads as the new value.
TEST(CellValue, AValueOverwrittenByAnyOtherReadsAsTheNewOne) {
    const std::vector<Variant> values = Values();
    for (size_t i = 0; i < values.size(); ++i)
        for (size_t j = 0; j < values.size(); ++j) {
            excel::CellValue v(values[i]);
            v = values[j];
            ExpectSame(v, values[j], j);
            excel::CellValue w(values[i]);
            w = excel::CellValue(values[j]);
            ExpectSame(w, values[j], j);
            excel::CellValue x(values[i]);
            const excel::CellValue y(values[j]);
            x = y;
            ExpectSame(x, values[j], j);
            ExpectSame(y, values[j], j);
            x = static_cast<const excel::CellValue&>(x);
            ExpectSame(x, values[j], j);
        }
}

}  // namespace

namespace {

using excel::Dependent;

excel::Worksheet* FakeSheet(int n) {  // only compared, never followed
    return reinterpret_cast<excel::Worksheet*>(uintptr_t(0x1000) * uintptr_t(n));
}

std::string Text(const std::vector<Dependent>& list) {
    std::string out;
    for (const Dependent& d : list)
        out += std::to_string(reinterpret_cast<uintptr_t>(d.sheet) / 0x1000) + ":" +
               std::to_string(d.row) + "," + std::to_string(d.col) + "#" +
               std::to_string(d.formulaId) + " ";
    return out;
}

// Enough cells that the table grows several times, written out of order; each source keeps its
// dependents in the order they came, a formula written again takes over its entry.
TEST(CellDependencies, EachCellListsItsDependentsInTheOrderTheyCame) {
    excel::CellDependencies deps;
    excel::Worksheet* a = FakeSheet(1);
    excel::Worksheet* b = FakeSheet(2);
    for (int32_t r = 3000; r >= 1; --r) {
        deps.Add(a, r, 1, {a, r, 2, 1});
        deps.Add(a, r, 1, {b, r, 3, 2});
    }
    deps.Add(a, 7, 1, {a, 7, 2, 9});  // written again
    std::vector<Dependent> out;
    deps.Of(a, 7, 1, out);
    EXPECT_EQ(Text(out), "1:7,2#9 2:7,3#2 ");
    EXPECT_EQ(deps.Count(a, 3000, 1), 2u);
    EXPECT_EQ(deps.Count(a, 3001, 1), 0u);
    EXPECT_EQ(deps.Count(b, 7, 1), 0u);
    EXPECT_EQ(deps.Count(FakeSheet(3), 7, 1), 0u);
    out.clear();
    deps.In(a, {2999, 1, 3005, 9}, out);  // row by row
    EXPECT_EQ(Text(out), "1:2999,2#1 2:2999,3#2 1:3000,2#1 2:3000,3#2 ");
}

TEST(CellDependencies, ADroppedSheetLeavesTheOthersInTheirOrder) {
    excel::CellDependencies deps;
    excel::Worksheet* a = FakeSheet(1);
    excel::Worksheet* b = FakeSheet(2);
    excel::Worksheet* c = FakeSheet(3);
    for (int32_t r = 1; r <= 200; ++r) {
        deps.Add(a, r, 1, {b, r, 1, 1});
        deps.Add(a, r, 1, {a, r, 2, 2});
        deps.Add(a, r, 1, {c, r, 1, 3});
        deps.Add(b, r, 1, {a, r, 3, 4});
    }
    deps.Drop(b);
    std::vector<Dependent> out;
    deps.Of(a, 5, 1, out);
    EXPECT_EQ(Text(out), "1:5,2#2 3:5,1#3 ");
    EXPECT_EQ(deps.Count(b, 5, 1), 0u);
    // A sheet made where the dropped one was starts without dependencies.
    deps.Add(b, 5, 1, {b, 5, 2, 5});
    out.clear();
    deps.Of(b, 5, 1, out);
    EXPECT_EQ(Text(out), "2:5,2#5 ");
    deps.Drop(a);
    deps.Drop(c);
    EXPECT_EQ(deps.Count(a, 5, 1), 0u);
    EXPECT_EQ(deps.Count(b, 5, 1), 1u);
}

}  // namespace

namespace {

using excel::CellKey;

std::vector<std::pair<CellKey, std::string>> Contents(excel::CellStore& store) {
    std::vector<std::pair<CellKey, std::string>> out;
    for (auto& [k, cell] : store) out.push_back({k, runtime::Variant(cell.value).Str()});
    return out;
}

// Random writes, erasures, look-ups and ordered walks over rows that cross many pages, each
// compared with an ordered map doing the same.
TEST(CellStore, KeepsCellsAsAnOrderedMapDoes) {
    excel::CellStore store;
    std::map<CellKey, std::string> model;
    uint32_t seed = 12345;
    auto next = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 400; ++i) {
            CellKey k{int32_t(next(90)), int32_t(next(12)) + 1};
            if (next(3) == 0) {
                store.erase(k);
                model.erase(k);
            } else {
                std::string text = std::to_string(round) + "/" + std::to_string(i);
                store[k].value = Variant(text);
                model[k] = text;
            }
        }
        ASSERT_EQ(store.size(), model.size());
        std::vector<std::pair<CellKey, std::string>> want(model.begin(), model.end());
        ASSERT_EQ(Contents(store), want) << round;
        for (int i = 0; i < 50; ++i) {
            CellKey k{int32_t(next(100)), int32_t(next(14))};
            auto got = store.lower_bound(k);
            auto expect = model.lower_bound(k);
            if (expect == model.end()) {
                EXPECT_TRUE(got == store.end());
            } else {
                ASSERT_FALSE(got == store.end());
                EXPECT_EQ(got->first, expect->first);
            }
            EXPECT_EQ(store.find(k) == store.end(), model.find(k) == model.end());
        }
    }
    for (auto& [k, text] : model) store.erase(k);
    EXPECT_EQ(store.size(), 0u);
    EXPECT_TRUE(store.begin() == store.end());
}

// A cell stays where it is while others are added and erased around it, and a walk sees the
// cells added ahead of it on the way.
TEST(CellStore, ACellStaysPutWhileOthersComeAndGo) {
    excel::CellStore store;
    excel::Cell& kept = store[{17, 3}];
    kept.value = Variant(std::string(40, 'k'));
    for (int32_t r = 1; r <= 3000; ++r)
        for (int32_t c = 1; c <= 5; ++c) store[{r, c}].formulaId = uint32_t(r);
    for (int32_t r = 2; r <= 3000; r += 2) store.erase({r, 2});
    excel::Cell* again = &store[CellKey(17, 3)];
    EXPECT_EQ(again, &kept);
    EXPECT_EQ(Variant(kept.value), Variant(std::string(40, 'k')));
    int walked = 0;
    for (auto it = store.lower_bound({5000, 0}); it != store.end(); ++it) {
        if (it->first.first < 5010) store[{it->first.first + 1, 1}];
        ++walked;
    }
    EXPECT_EQ(walked, 0);
    store[{5000, 1}];
    for (auto it = store.lower_bound({5000, 0}); it != store.end(); ++it) {
        if (it->first.first < 5010) store[{it->first.first + 1, 1}];
        ++walked;
    }
    EXPECT_EQ(walked, 11);
}

}  // namespace
