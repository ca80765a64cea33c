#pragma once
// The host of every Get Data test (qiptest::HostTest) with the helpers the tests share.
#include <gtest/gtest.h>

#include <string>

#include "getdata/frm_main.h"
#include "getdata/get_data.h"
#include "platform/excel/excel.h"
#include "platform/forms/forms.h"
#include "runtime/variant.h"
#include "settings/store.h"
#include "tests/fixtures/host_fixture.h"

namespace gdtest {

class GetDataTest : public qiptest::HostTest {
  public:
    // Puts values into the cells from address down (or along, with across).
    void Put(const std::string& address, std::initializer_list<runtime::Variant> values,
             bool across = false);
    std::string Formula(const std::string& address);
    std::string Text(const std::string& address);
    // The Get Data run as the toolbar starts it.
    void Run(bool repeat = false);
    // A recorded request, as the dialog leaves it.
    void Recorded(const std::string& feed, const std::string& fieldList, int32_t count);
};

}  // namespace gdtest
