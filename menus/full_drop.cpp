/*
 * Keeps a combo box's drop-down list tall enough to show every item. Through MHookMe, the hooked
 * procedure sees WM_CTLCOLORLISTBOX, measures the list, moves it, and then lets the combo's
 * previous procedure answer the message. The hWnd setter hooks a window, and the destructor
 * unhooks the last one.
 */
#include "menus/full_drop.h"

#include <algorithm>
#include <cstdint>

#include "platform/gdi/gdi.h"

namespace qip {

namespace {
int64_t Clamp(int64_t v) {
    return std::clamp<int64_t>(v, INT32_MIN, INT32_MAX);
}
}  // namespace

CFullDrop::~CFullDrop() {
    if (hWnd_) MHookMe::UnhookWindow(hWnd_);
}

void CFullDrop::hWnd(win::HWND value) {
    if (hWnd_) MHookMe::UnhookWindow(hWnd_);
    if (win::IsWindow(value)) {
        hWnd_ = value;
        MHookMe::HookWindow(value, this);
    }
}

win::LRESULT CFullDrop::WindowProc(win::HWND& hWnd, win::UINT& uMsg, win::WPARAM& wParam,
                                   win::LPARAM& lParam) {
    if (uMsg == win::WM_CTLCOLORLISTBOX) {
        auto list = static_cast<win::HWND>(lParam);
        // In 64 bits and clamped: whatever the list answers, the sums cannot overflow.
        int64_t itemHeight = Clamp(win::SendMessage(list, win::LB_GETITEMHEIGHT, 0, 0));
        int64_t count = Clamp(win::SendMessage(list, win::LB_GETCOUNT, 0, 0));
        win::RECT listRect, comboRect;
        win::GetWindowRect(list, &listRect);
        // The height is count × item height plus a border at the top and bottom; for example, 20
        // items of 16 px with a 1 px border give 322.
        int64_t listHeight =
            Clamp(Clamp(count * itemHeight) + 2 * win::GetSystemMetrics(win::SM_CYBORDER));
        int listWidth = listRect.right - listRect.left;
        win::GetWindowRect(hWnd, &comboRect);
        // When the list would run past the screen's bottom, it is placed with its bottom at the
        // combo box's top; that top may come out negative.
        if (win::GetSystemMetrics(win::SM_CYSCREEN) < comboRect.bottom + listHeight)
            listRect.top = static_cast<int>(Clamp(comboRect.top - listHeight));
        win::MoveWindow(list, listRect.left, listRect.top, listWidth, static_cast<int>(listHeight),
                        1);
    }
    return MHookMe::CallOldWindowProc(hWnd, uMsg, wParam, lParam);
}

}  // namespace qip
