#pragma once
// A host with one workbook on the old 65536 x 256 grid, the worksheet-function library loaded
// from its built library over the fixture databases (so written formulas compute), the add-in's
// settings store, and a strict scripted user.
#include <gtest/gtest.h>

#include <string>

#include "addin/mod_data.h"
#include "dialogs/formula_dialogs.h"
#include "platform/excel/excel.h"
#include "platform/forms/forms.h"
#include "runtime/variant.h"
#include "settings/store.h"

namespace dlgtest {

class DialogTest : public ::testing::Test {
  public:
    void SetUp() override;
    void TearDown() override;

    // Replaces the fixture databases ("" for none).
    void Databases(const std::string& variant);

    qip::clsSettings& Settings();
    com::Ref<excel::Worksheet> Sheet() { return app->ActiveSheet(); }
    com::Ref<excel::Range> At(const std::string& address) { return Sheet()->Range(address); }
    void Put(const std::string& address, const runtime::Variant& value) {
        At(address)->SetValue(value);
    }
    void Select(const std::string& address) { At(address)->Select(); }
    // The formula text (or constant) of a cell, and its computed value as text.
    std::string Formula(const std::string& address);
    std::string Value(const std::string& address);

    // Expects the next message box: a failed input check (exclamation, "Missing Required Data").
    void ExpectMissing(const std::string& message);
    // A step that checks which control has the focus.
    static forms::ScriptedUser::Action FocusIs(const std::string& control);

    // The fixture databases the test starts with (set before SetUp).
    std::string databases = "full";
    com::Ref<excel::Application> app;
    forms::ScriptedUser user{[](const std::string& m) { ADD_FAILURE() << m; }};
};

}  // namespace dlgtest
