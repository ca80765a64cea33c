#pragma once
// Process-wide state of the forms layer, shared by its source files.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "platform/forms/forms.h"

namespace forms::detail {

struct State {
    std::vector<Form*> loaded;      // load order
    std::vector<Form*> shownOrder;  // most recently shown last
    std::vector<Form*> modalStack;
    std::map<win::HWND, Control*> controls;
    std::map<win::HWND, Form*> forms;
    UserInterface* ui = nullptr;
    std::string appTitle = "QIPLarkspan";
    std::vector<std::string> navigations;
    bool navFail = false;
    int32_t navFailNumber = 0;
    std::string navFailDescription;
};

State& S();
// Registers the window classes of the forms layer once.
void EnsureClasses();
int16_t ShiftState();
// The button of a mouse message (down, up or double click).
int16_t ButtonOf(win::UINT msg);
// The buttons a mouse move's flags hold down.
int16_t ButtonsHeld(win::WPARAM flags);
// True when the point (pixels) lies in the window's client area: a release there is a click.
bool InClientArea(win::HWND hwnd, float x, float y);
// The access key of a caption: the character after the first single "&" (upper case), "" when none.
std::string CaptionAccessKey(const std::string& caption);
// Twips to whole pixels.
inline int Px(double twips) {
    return static_cast<int>(std::lround(twips / kTwipsPerPixel));
}

}  // namespace forms::detail
