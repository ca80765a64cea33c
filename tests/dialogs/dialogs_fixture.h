#pragma once
// The host of every dialog test (qiptest::HostTest) with the checks the dialog tests share.
#include <gtest/gtest.h>

#include <string>

#include "addin/mod_data.h"
#include "dialogs/formula_dialogs.h"
#include "platform/excel/excel.h"
#include "platform/forms/forms.h"
#include "runtime/variant.h"
#include "settings/store.h"
#include "tests/fixtures/host_fixture.h"

namespace dlgtest {

class DialogTest : public qiptest::HostTest {
  public:
    void TearDown() override;

    void Put(const std::string& address, const runtime::Variant& value) {
        At(address)->SetValue(value);
    }
    // The formula text (or constant) of a cell, and its computed value as text.
    std::string Formula(const std::string& address);
    std::string Value(const std::string& address);

    // Expects the next message box: a failed input check (exclamation, "Missing Required Data").
    void ExpectMissing(const std::string& message);
    // A step that checks which control has the focus.
    static forms::ScriptedUser::Action FocusIs(const std::string& control);
};

}  // namespace dlgtest
