#pragma once
// CFullDrop, hooked to a combo box, makes the combo's drop-down list tall enough for all its
// items each time the list is about to be painted, and opens it above the combo box when it
// would run past the bottom of the screen. Width and left edge stay as the system put them.
#include <string>

#include "menus/hook_me.h"

namespace qip {

class CFullDrop : public IHookSink {
  public:
    CFullDrop() = default;
    ~CFullDrop() override;  // unhooks the window last hooked
    std::string TypeName() const override { return "CFullDrop"; }

    win::HWND hWnd() const { return hWnd_; }
    // Unhooks the window hooked so far, then hooks value when it is a window; a value that is
    // not a window is not kept.
    void hWnd(win::HWND value);

    win::LRESULT WindowProc(win::HWND& hWnd, win::UINT& uMsg, win::WPARAM& wParam,
                            win::LPARAM& lParam) override;

  private:
    win::HWND hWnd_ = 0;
};

}  // namespace qip
