#pragma once
// The scripted user for GoogleTest tests: a failure of the script (an unexpected message box, a
// modal form left open, a step that fails) fails the current test.
//
//   qiptest::TestUser user;
//   user.On("frmMain").Set("txtFirstIndexLocation", "B2").Press("cmdOK");
//   user.Answer(forms::vbOK, "expected text", forms::vbOKOnly | forms::vbExclamation, "Alert");
#include <gtest/gtest.h>

#include <string>

#include "platform/forms/forms.h"

namespace qiptest {

class TestUser : public forms::ScriptedUser {
  public:
    TestUser()
        : forms::ScriptedUser(
              [](const std::string& m) { ADD_FAILURE() << "scripted user: " << m; }) {}
};

}  // namespace qiptest
