// The cell store's compact records: values read back as they were stored.
#include <gtest/gtest.h>

#include <cmath>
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
