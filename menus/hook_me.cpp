/*
 * Each IHookSink enters the live-object table on construction and leaves it on destruction, so the
 * id stored on a window stops resolving once its sink is gone. HookWindow stores the id and the
 * previous procedure on the window, then installs HookedWindowProc. That procedure resolves the id
 * on every message and hands the message to the sink.
 */
#include "menus/hook_me.h"

#include <exception>

#include "menus/live_ref.h"

namespace qip {

IHookSink::IHookSink() : liveId_(win::RegisterLiveObject(this)) {}
IHookSink::~IHookSink() {
    win::UnregisterLiveObject(liveId_);
}
win::LRESULT IHookSink::WindowProc(win::HWND&, win::UINT&, win::WPARAM&, win::LPARAM&) {
    return 0;
}

namespace MHookMe {
namespace {
const char kObjectPointer[] = "ObjectPointer";
const char kOldWindowProc[] = "OldWindowProc";
}  // namespace

void HookWindow(win::HWND hWnd, IHookSink* sink) {
    win::LONG_PTR hooked = win::ProcValue(HookedWindowProc);
    if (win::GetWindowLongPtr(hWnd, win::GWLP_WNDPROC) == hooked) return;
    win::SetProp(hWnd, kObjectPointer, sink ? sink->LiveId() : 0);
    // Both properties are set before the procedure is swapped, so the first message that reaches
    // HookedWindowProc already finds them.
    win::SetProp(hWnd, kOldWindowProc, win::GetWindowLongPtr(hWnd, win::GWLP_WNDPROC));
    win::SetWindowLongPtr(hWnd, win::GWLP_WNDPROC, hooked);
}

void UnhookWindow(win::HWND hWnd) {
    if (win::LONG_PTR old = win::GetProp(hWnd, kOldWindowProc))
        win::SetWindowLongPtr(hWnd, win::GWLP_WNDPROC, old);
}

win::LRESULT CallOldWindowProc(win::HWND hWnd, win::UINT uMsg, win::WPARAM wParam,
                               win::LPARAM lParam) {
    return win::CallWindowProc(win::GetProp(hWnd, kOldWindowProc), hWnd, uMsg, wParam, lParam);
}

win::LRESULT HookedWindowProc(win::HWND hWnd, win::UINT uMsg, win::WPARAM wParam,
                              win::LPARAM lParam) {
    // The counted reference keeps the sink alive for the whole call, even if its handler releases
    // it.
    runtime::Ref<IHookSink> sink = LiveRef<IHookSink>(win::GetProp(hWnd, kObjectPointer));
    if (!sink) return 0;
    try {
        return sink->WindowProc(hWnd, uMsg, wParam, lParam);
    } catch (const std::exception&) {
        return 0;  // a window procedure never raises
    }
}

}  // namespace MHookMe
}  // namespace qip
