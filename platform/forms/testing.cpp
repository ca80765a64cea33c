// Hooks for tests.
#include "platform/forms/testing.h"

#include "platform/forms/forms_internal.h"

namespace forms {

using detail::S;

// ---- tests -------------------------------------------------------------------------------

void ResetForTests() {
    auto& s = S();
    // A copy of the loaded list is walked, so the loop stays valid even if DropWindows edits
    // s.loaded; forms lose their windows here without any unload events.
    for (Form* f : std::vector<Form*>(s.loaded)) f->DropWindows();
    s.loaded.clear();
    s.shownOrder.clear();
    s.modalStack.clear();
    s.controls.clear();
    s.forms.clear();
    s.ui = nullptr;
    s.appTitle = "QIPLarkspan";
    s.navigations.clear();
    s.navFail = false;
    // The window layer is reset last, after every form has dropped its windows.
    win::ResetForTests();
}

std::vector<std::string> Navigations() {
    return S().navigations;
}

void FailNextNavigation(int32_t number, std::string description) {
    auto& s = S();
    // navFail is a one-shot flag; the number and description wait here for the navigation that
    // consumes it.
    s.navFail = true;
    s.navFailNumber = number;
    s.navFailDescription = std::move(description);
}

}  // namespace forms
