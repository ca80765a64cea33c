// cMenus: the menu messages of its window and the popup.
#include <exception>

#include "menus/c_menus.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace qip {

using runtime::Variant;

namespace {

// A window procedure never raises: a failing step is passed over.
template <class F>
bool Guarded(F&& step) noexcept {
    // Runs step and reports whether it finished: true when it returned, false when it threw a
    // std::exception, which is caught here.
    try {
        step();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

void cMenus::After(win::LRESULT&, win::HWND, win::UINT, win::WPARAM, win::LPARAM) {}

// lHandled is written only by the cases below. WM_ERASEBKGND is marked handled without drawing
// anything. For draw and measure, lHandled takes the handler's result, and a handler that throws
// leaves lHandled as it was.
void cMenus::Before(int32_t& lHandled, win::LRESULT& lReturn, win::HWND, win::UINT uMsg,
                    win::WPARAM wParam, win::LPARAM lParam) {
    runtime::Ref<cMenus> self(this);  // a handler may release the last outside reference
    switch (uMsg) {
        case win::WM_ERASEBKGND:
            lHandled = 1;
            break;
        case win::WM_DRAWITEM:
            Guarded([&] { lHandled = OnDrawItem(wParam, lParam) ? 1 : 0; });
            break;
        case win::WM_MEASUREITEM:
            Guarded([&] { lHandled = OnMeasureItem(wParam, lParam) ? 1 : 0; });
            break;
        case win::WM_COMMAND:
            Guarded([&] { OnCommand(wParam, lParam); });
            break;
        case win::WM_MENUSELECT:
            Guarded([&] { OnMenuSelect(wParam, lParam); });
            break;
        case win::WM_MENUCHAR:
            // Characters aimed at the system menu are left unhandled, so lHandled and lReturn stay
            // untouched.
            if (win::HIWORD(wParam) & win::MF_SYSMENU) break;
            lHandled = 1;
            // If OnMenuChar throws, the assignment inside the lambda never happens, so lReturn is
            // set to 0 here explicitly.
            if (!Guarded([&] { lReturn = OnMenuChar(win::HMENU(lParam), win::LOWORD(wParam)); }))
                lReturn = 0;
            break;
        default:
            break;
    }
}

// An unnamed item is found by address in items_ and gets its 1-based position, or 0 if it is no
// longer listed. A named item is looked up by its name through IndexForKey.
int32_t cMenus::EventIndex(const clsStoreMenu& r) const {
    if (r.Name.empty()) {
        for (int32_t i = 1; i <= ItemCount(); ++i)
            if (items_[size_t(i - 1)].get() == &r) return i;
        return 0;
    }
    return IndexForKey(Variant(r.Name));
}

void cMenus::OnCommand(win::WPARAM wParam, win::LPARAM lParam) {
    if (lParam != 0) return;  // a control's notification
    // A menu command carries the item's ID in the low word of wParam.
    if (clsStoreMenu* r = ForID(win::LOWORD(wParam))) Click.Raise(EventIndex(*r));
}

void cMenus::OnMenuSelect(win::WPARAM wParam, win::LPARAM) {
    // An ID that no item carries raises MenuExit instead of MenuHighlight.
    clsStoreMenu* r = ForID(win::LOWORD(wParam));
    if (!r)
        MenuExit.Raise();
    else
        MenuHighlight.Raise(EventIndex(*r));
}

win::LRESULT cMenus::OnMenuChar(win::HMENU menu, uint16_t code) {
    // Only the low byte of the character is used, upper-cased, so 'a' (0x61) matches an item whose
    // AccelChar is "A". The search covers only items in the menu that asked. A match answers with
    // the item's Index in the low word and MNC_EXECUTE in the high word, and no match answers 0.
    std::string c = runtime::UCase(runtime::Chr(char32_t(code & 0xFF)));
    for (const Record& r : items_)
        if (r->hMenu == menu && r->AccelChar == c)
            return win::LRESULT(r->Index) | (win::LRESULT(win::MNC_EXECUTE) << 16);
    return 0;
}

int32_t cMenus::PopUpMenu(const Variant& Index, const Variant& x, const Variant& y,
                          int32_t Options) {
    runtime::Ref<cMenus> self(this);
    win::HMENU menu = handle_;
    // Without an Index the whole menu handle_ pops up; with one it is that item's submenu, and an
    // unknown Index returns 0 with no menu shown.
    if (!Index.IsMissing()) {
        clsStoreMenu* r = At(IndexForKey(Index));
        if (!r) return 0;
        menu = r->hSubMenu;
    }
    win::POINT cursor;
    int32_t px = 0, py = 0;
    if (x.IsMissing()) {
        win::GetCursorPos(&cursor);
        px = cursor.x;
    } else {
        px = runtime::CLng(x);
    }
    // The cursor is read at most once. When both coordinates are missing, y reuses the position
    // already read for x; when only y is missing, it is read here.
    if (y.IsMissing()) {
        if (!x.IsMissing()) win::GetCursorPos(&cursor);
        py = cursor.y;
    } else {
        py = runtime::CLng(y);
    }
    // With TPM_RETURNCMD the chosen ID comes back as the result instead of a WM_COMMAND, so Click
    // is raised here. The result is 0 when nothing was chosen or there is no menu.
    win::UINT flags = win::UINT(Options) | win::TPM_RETURNCMD;
    int32_t result = 0;
    if (menu) result = win::TrackPopupMenu(menu, flags, px, py, 0, ownerWindow_, nullptr);
    RaiseClickForID(result);
    return result;
}

// Raises Click once for each item whose ID equals id, in list order.
void cMenus::RaiseClickForID(int32_t id) {
    for (int32_t i = 1; i <= ItemCount(); ++i)
        if (items_[size_t(i - 1)]->ID == id) Click.Raise(i);
}

}  // namespace qip
