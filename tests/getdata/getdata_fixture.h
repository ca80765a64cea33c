#pragma once
// A host with one workbook on the old 65536 x 256 grid, the worksheet-function library loaded
// from its built library over the fixture databases, the add-in's settings store, and a strict
// scripted user.
#include <gtest/gtest.h>

#include <string>

#include "getdata/frm_main.h"
#include "getdata/get_data.h"
#include "platform/excel/excel.h"
#include "platform/forms/forms.h"
#include "runtime/variant.h"
#include "settings/store.h"

namespace gdtest {

class GetDataTest : public ::testing::Test {
  public:
    void SetUp() override;
    void TearDown() override;

    // Replaces the fixture databases ("" for none).
    void Databases(const std::string& variant);

    qip::clsSettings& Settings();
    com::Ref<excel::Worksheet> Sheet() { return app->ActiveSheet(); }
    com::Ref<excel::Range> At(const std::string& address) { return Sheet()->Range(address); }
    // Puts values into the cells from address down (or along, with across).
    void Put(const std::string& address, std::initializer_list<runtime::Variant> values,
             bool across = false);
    void Select(const std::string& address) { At(address)->Select(); }
    std::string Formula(const std::string& address);
    std::string Text(const std::string& address);
    // The Get Data run as the toolbar starts it.
    void Run(bool repeat = false);
    // A recorded request, as the dialog leaves it.
    void Recorded(const std::string& feed, const std::string& fieldList, int32_t count);

    com::Ref<excel::Application> app;
    forms::ScriptedUser user{[](const std::string& m) { ADD_FAILURE() << m; }};
};

}  // namespace gdtest
