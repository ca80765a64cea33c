#include "tests/dialogs/dialogs_fixture.h"

#include <filesystem>

#include "addin/settings_store.h"
#include "platform/com/com.h"
#include "platform/system/system.h"
#include "runtime/convert.h"
#include "tests/fixtures/fixture_db.h"

namespace dlgtest {

using runtime::Variant;

void DialogTest::SetUp() {
    sys::ResetForTests();
    forms::ResetForTests();
    forms::SetUserInterface(&user);
    qiptest::InstallFixtureDatabases(databases);
    ASSERT_EQ(com::RegisterServer(QIP_FUNCTIONS_LIB), com::S_OK);
    excel::Options options;
    options.rows = 65536;
    options.columns = 256;
    app = excel::Application::Create(options);
    app->Workbooks()->Add();
    app->LoadCOMAddIns();
    ASSERT_TRUE(app->LoadMessages().empty()) << app->LoadMessages().front();
    app->AddIns()->Add("QIPLarkspanCF.Connect")->SetInstalled(true);
    qip::SettingsStore = com::Make<qip::clsSettings>();
}

void DialogTest::TearDown() {
    EXPECT_EQ(user.PendingSteps(), 0u) << "steps left unperformed";
    EXPECT_EQ(user.PendingAnswers(), 0u) << "message boxes expected but not shown";
    forms::ResetForTests();
    if (app) app->UnloadCOMAddIns();
    app = nullptr;
    qip::SettingsStore = nullptr;
}

void DialogTest::Databases(const std::string& variant) {
    std::error_code ec;
    std::filesystem::remove_all(qiptest::FixtureFolder(), ec);
    if (!variant.empty()) qiptest::InstallFixtureDatabases(variant);
}

qip::clsSettings& DialogTest::Settings() {
    return *qip::SettingsStore;
}

std::string DialogTest::Formula(const std::string& address) {
    return runtime::CStr(At(address)->Formula());
}

std::string DialogTest::Value(const std::string& address) {
    app->Calculate();
    return runtime::CStr(At(address)->Text());
}

void DialogTest::ExpectMissing(const std::string& message) {
    user.Answer(forms::vbOK, message, forms::vbOKOnly + forms::vbExclamation,
                std::string("Missing Required Data"));
}

forms::ScriptedUser::Action DialogTest::FocusIs(const std::string& control) {
    return [control](forms::Form& form) {
        forms::Control* focus = form.ActiveControl();
        EXPECT_EQ(focus ? focus->Name() : std::string("(none)"), control);
    };
}

}  // namespace dlgtest
