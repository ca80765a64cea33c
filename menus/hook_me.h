#pragma once
// The window hook module: one shared window procedure for every hooked window. The window
// itself carries the object that handles its messages ("ObjectPointer", the object's live id)
// and its previous procedure ("OldWindowProc"); both properties stay on the window after
// unhooking, until the window goes. A stale id resolves to nothing, and the window then
// answers every message with 0.
#include <string>

#include "platform/win32/win32.h"
#include "runtime/object.h"

namespace qip {

// What an object that handles a hooked window's messages implements. Its result is the
// window procedure's result: a sink that wants the window's own behaviour calls
// MHookMe::CallOldWindowProc and returns what it returns. The interface's own method returns 0.
class IHookSink : public runtime::Object {
  public:
    IHookSink();
    ~IHookSink() override;
    std::string TypeName() const override { return "IHookSink"; }

    virtual win::LRESULT WindowProc(win::HWND& hWnd, win::UINT& uMsg, win::WPARAM& wParam,
                                    win::LPARAM& lParam);

    win::LONG_PTR LiveId() const { return liveId_; }

  private:
    win::LONG_PTR liveId_;
};

namespace MHookMe {

// Sets both properties and installs HookedWindowProc. A window whose procedure already is
// HookedWindowProc is left as it is (its previous procedure would otherwise be itself).
void HookWindow(win::HWND hWnd, IHookSink* sink);
// Puts back the procedure in "OldWindowProc" when there is one; the properties stay.
void UnhookWindow(win::HWND hWnd);
win::LRESULT CallOldWindowProc(win::HWND hWnd, win::UINT uMsg, win::WPARAM wParam,
                               win::LPARAM lParam);
// The shared procedure: the sink's answer, 0 when the window has no live sink.
win::LRESULT HookedWindowProc(win::HWND hWnd, win::UINT uMsg, win::WPARAM wParam,
                              win::LPARAM lParam);

}  // namespace MHookMe
}  // namespace qip
