/*
 * Implements the checks that DialogTest shares. Formula and Value read a cell back through the
 * host, with Value recalculating first. ExpectMissing queues the answer to an input-check message
 * box, and FocusIs builds a step that checks the focused control. TearDown fails any test that
 * leaves scripted steps or queued answers unused.
 */
#include "tests/dialogs/dialogs_fixture.h"

#include "runtime/convert.h"

namespace dlgtest {

using runtime::Variant;

void DialogTest::TearDown() {
    EXPECT_EQ(user.PendingSteps(), 0u) << "steps left unperformed";
    EXPECT_EQ(user.PendingAnswers(), 0u) << "message boxes expected but not shown";
    HostTest::TearDown();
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

// The control name is captured by value because the step runs later, inside the dialog. A form
// with no active control reports "(none)", which fails against any real name.
forms::ScriptedUser::Action DialogTest::FocusIs(const std::string& control) {
    return [control](forms::Form& form) {
        forms::Control* focus = form.ActiveControl();
        EXPECT_EQ(focus ? focus->Name() : std::string("(none)"), control);
    };
}

}  // namespace dlgtest
