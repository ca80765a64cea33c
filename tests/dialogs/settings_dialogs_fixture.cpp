/*
 * Prepares each settings-dialog test and checks it afterwards, with no workbook involved. SetUp
 * clears the system and forms test state, installs the fixture's scripted user as the forms user
 * interface and puts a fresh settings object in qip::SettingsStore. TearDown first requires that
 * the user's script was used up, then clears the forms state and the store and sets the locale
 * back to en-US. The static helpers read and write single preferences under qip::kPreferencesKey
 * in HKEY_CURRENT_USER, or read the registry's backing file directly to see the order in which
 * names were written.
 */
#include "tests/dialogs/settings_dialogs_fixture.h"

#include <fstream>
#include <sstream>

#include "platform/forms/testing.h"
#include "platform/registry/registry.h"
#include "platform/system/system.h"
#include "runtime/convert.h"
#include "settings/preferences.h"
#include "settings/store.h"

namespace dlgtest {

void SettingsDialogTest::SetUp() {
    sys::ResetForTests();
    forms::ResetForTests();
    forms::SetUserInterface(&user);
    qip::SettingsStore = runtime::Make<qip::clsSettings>();
}

void SettingsDialogTest::TearDown() {
    // Both counts are checked before forms::ResetForTests, so they still describe this test's
    // script.
    EXPECT_EQ(user.PendingSteps(), 0u) << "steps left unperformed";
    EXPECT_EQ(user.PendingAnswers(), 0u) << "message boxes expected but not shown";
    forms::ResetForTests();
    qip::SettingsStore = nullptr;
    // Puts the locale back, so a test that changes it cannot affect the tests that run after it.
    runtime::SetLocale(runtime::EnUs());
}

void SettingsDialogTest::ExpectMissing(const std::string& message) {
    // Queues an answer of vbOK for a box that must show exactly this prompt, with OK-only buttons
    // and an exclamation icon, under that title.
    user.Answer(forms::vbOK, message, forms::vbOKOnly + forms::vbExclamation,
                std::string("Missing Required Data"));
}

forms::ScriptedUser::Action SettingsDialogTest::FocusIs(const std::string& control) {
    return [control](forms::Form& form) {
        forms::Control* focus = form.ActiveControl();
        // When no control has the focus, "(none)" is compared, so a null focus gives a readable
        // failure rather than a dereference.
        EXPECT_EQ(focus ? focus->Name() : std::string("(none)"), control);
    };
}

std::optional<std::string> SettingsDialogTest::Stored(const std::string& name) {
    return win::RegReadString(win::HKEY_CURRENT_USER, qip::kPreferencesKey, name);
}

void SettingsDialogTest::Store(const std::string& name, const std::string& value) {
    // A fatal assertion in a helper returns only from this helper; the calling test goes on after
    // a failed write.
    ASSERT_TRUE(win::RegWriteString(win::HKEY_CURRENT_USER, qip::kPreferencesKey, name, value));
}

std::string SettingsDialogTest::RegistryText() {
    std::ifstream in(win::test::RegistryFile());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> SettingsDialogTest::PreferenceOrder() {
    std::istringstream in(RegistryText());
    std::vector<std::string> names;
    bool inKey = false;
    // Scans the file line by line; each "[" line starts a key, and a key counts when its path
    // contains Quillmark\QIPLarkspan, so its subkeys count as well.
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("["))
            inKey = line.find("Quillmark\\QIPLarkspan") != std::string::npos;
        else if (inKey && line.starts_with("\""))
            names.push_back(line.substr(1, line.find('"', 1) - 1));
    }
    // A value line such as "MapPoint"="2" has its closing quote at index 9, so substr(1, 8) gives
    // the name MapPoint.
    return names;
}

}  // namespace dlgtest
