/*
 * Shared helpers for the Get Data tests: they fill cells, read a cell's formula or text as
 * strings, start a run the way the toolbar does, and write a recorded request straight into the
 * settings.
 */
#include "tests/getdata/getdata_fixture.h"

#include "getdata/get_data.h"
#include "runtime/convert.h"

namespace gdtest {

using runtime::Variant;

// Writes each value at an offset from the first cell. With across the offset moves along the row
// (0, i), otherwise down the column (i, 0). For example, "B2" with three values fills B2:B4.
void GetDataTest::Put(const std::string& address, std::initializer_list<Variant> values,
                      bool across) {
    auto cell = At(address);
    int32_t i = 0;
    for (const Variant& v : values) {
        (across ? cell->Offset(0, i) : cell->Offset(i, 0))->SetValue(v);
        ++i;
    }
}

std::string GetDataTest::Formula(const std::string& address) {
    return runtime::CStr(At(address)->Formula());
}

std::string GetDataTest::Text(const std::string& address) {
    return runtime::CStr(At(address)->Text());
}

void GetDataTest::Run(bool repeat) {
    bool r = repeat;
    qip::RunRowcaster(app, r);
}

// Sets the feed, field list and count directly, so a test can start from a saved request without
// going through the dialog.
void GetDataTest::Recorded(const std::string& feed, const std::string& fieldList, int32_t count) {
    Settings().SetDataFeed(feed);
    Settings().SetFieldList(fieldList);
    Settings().SetNumberOfFields(count);
}

}  // namespace gdtest
