#pragma once
// The settings dialogs need no workbook: the add-in's settings store over the test's registry and
// a strict scripted user, with helpers to read and write the stored preferences.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/forms/forms.h"

namespace dlgtest {

class SettingsDialogTest : public ::testing::Test {
  public:
    void SetUp() override;
    void TearDown() override;

    // Expects the next message box: a failed input check (exclamation, "Missing Required Data").
    void ExpectMissing(const std::string& message);
    // A step that checks which control has the focus.
    static forms::ScriptedUser::Action FocusIs(const std::string& control);

    // A preference as the registry holds it (empty when it is not there), and one stored.
    static std::optional<std::string> Stored(const std::string& name);
    static void Store(const std::string& name, const std::string& value);
    // The whole registry file, and the preference names in the order it holds them (the order
    // in which they were first written).
    static std::string RegistryText();
    static std::vector<std::string> PreferenceOrder();

    forms::ScriptedUser user{[](const std::string& m) { ADD_FAILURE() << m; }};
};

}  // namespace dlgtest
