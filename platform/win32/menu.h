#pragma once
// Menus: menu bars and popup menus with items addressed by command or by position, and the menu
// loop that TrackPopupMenu and a click on a menu bar run. The loop sends the owner window what
// the platform sends (WM_ENTERMENULOOP, WM_INITMENUPOPUP, WM_MEASUREITEM for each owner-drawn
// item not measured since it was inserted, WM_DRAWITEM for every item into the popup window's
// surface, WM_MENUSELECT as the highlight moves, WM_MENUCHAR for a letter no item takes, and on
// closing WM_UNINITMENUPOPUP, WM_MENUSELECT with 0xFFFF and WM_EXITMENULOOP), then returns the
// chosen command (TPM_RETURNCMD) or posts WM_COMMAND for it.
//
// Nobody sits at the screen: the loop hands itself to the menu user (SetMenuUser), who takes
// steps on it (highlight, type a letter, Enter, Escape, click outside, choose a command) and reads
// the shown items with their measured sizes, the texts drawn in them and the popup's pixels.
// Without a menu user, or when the user returns with the menu still open, it closes as with
// Escape.
//
// Owner-drawn items have no text of their own; the texts a user reads are those drawn while the
// item's WM_DRAWITEM ran (the drawing layer reports them), with "&" prefixes taken out.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/win32/win32.h"

namespace win {

using HMENU = uintptr_t;

enum : UINT {
    MIIM_STATE = 0x1,
    MIIM_ID = 0x2,
    MIIM_SUBMENU = 0x4,
    MIIM_CHECKMARKS = 0x8,
    MIIM_TYPE = 0x10,
    MIIM_DATA = 0x20,
};
enum : UINT {
    MFT_STRING = 0,
    MFT_MENUBREAK = 0x40,
    MFT_OWNERDRAW = 0x100,
    MFT_SEPARATOR = 0x800,
};
enum : UINT { MFS_GRAYED = 0x3, MFS_CHECKED = 0x8, MFS_HILITE = 0x80 };
// Flags of RemoveMenu and of WM_MENUSELECT's high word.
enum : UINT {
    MF_BYCOMMAND = 0,
    MF_GRAYED = 0x1,
    MF_DISABLED = 0x2,
    MF_CHECKED = 0x8,
    MF_POPUP = 0x10,
    MF_HILITE = 0x80,
    MF_OWNERDRAW = 0x100,
    MF_BYPOSITION = 0x400,
    MF_SEPARATOR = 0x800,
    MF_SYSMENU = 0x2000,
    MF_MOUSESELECT = 0x8000,
};
enum : UINT {
    TPM_LEFTALIGN = 0,
    TPM_RECURSE = 1,
    TPM_RIGHTBUTTON = 2,
    TPM_CENTERALIGN = 4,
    TPM_RIGHTALIGN = 8,
    TPM_VCENTERALIGN = 0x10,
    TPM_BOTTOMALIGN = 0x20,
    TPM_NONOTIFY = 0x80,
    TPM_RETURNCMD = 0x100,
};
enum : UINT {
    WM_ENTERMENULOOP = 0x0211,
    WM_EXITMENULOOP = 0x0212,
    WM_UNINITMENUPOPUP = 0x0125,
    WM_INITMENU = 0x0116,
};
// WM_MENUCHAR answers (high word).
enum : UINT { MNC_IGNORE = 0, MNC_CLOSE = 1, MNC_EXECUTE = 2, MNC_SELECT = 3 };
enum : UINT { ODT_MENU = 1 };
enum : UINT { ODA_DRAWENTIRE = 1, ODA_SELECT = 2 };
enum : UINT {
    ODS_SELECTED = 0x1,
    ODS_GRAYED = 0x2,
    ODS_DISABLED = 0x4,
    ODS_CHECKED = 0x8,
    ODS_HOTLIGHT = 0x40,
};

// The record of GetMenuItemInfo and friends, in its size of 44 (cbSize 44 or 48 is taken).
struct MENUITEMINFO {
    UINT cbSize = 44;
    UINT fMask = 0;
    UINT fType = 0;
    UINT fState = 0;
    UINT wID = 0;
    HMENU hSubMenu = 0;
    uintptr_t hbmpChecked = 0;
    uintptr_t hbmpUnchecked = 0;
    uintptr_t dwItemData = 0;
    // A string item's text buffer (cch characters), or an owner-drawn item's value.
    char* dwTypeData = nullptr;
    UINT cch = 0;
};
struct MEASUREITEMSTRUCT {
    UINT CtlType = 0;
    UINT CtlID = 0;
    UINT itemID = 0;
    UINT itemWidth = 0;
    UINT itemHeight = 0;
    uintptr_t itemData = 0;
};
struct DRAWITEMSTRUCT {
    UINT CtlType = 0;
    UINT CtlID = 0;
    UINT itemID = 0;
    UINT itemAction = 0;
    UINT itemState = 0;
    uintptr_t hwndItem = 0;  // the menu, for a menu item
    HDC hDC = 0;
    RECT rcItem;
    uintptr_t itemData = 0;
};

HMENU CreateMenu();  // a menu bar
HMENU CreatePopupMenu();
// Destroys the menu and, depth first, the submenus of its items.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
int GetMenuItemCount(HMENU menu);  // -1 for no menu
// The item's submenu by position; 0 when it has none.
HMENU GetSubMenu(HMENU menu, int pos);
// item: a command (byPosition false, searched in submenus too) or a position.
BOOL GetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFO* info);
BOOL SetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFO* info);
// Inserts before the item (a position past the end appends); a new item is not measured yet.
BOOL InsertMenuItem(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFO* info);
// Takes the item out; its submenu lives on.
BOOL RemoveMenu(HMENU menu, UINT item, UINT flags);
HMENU GetMenu(HWND hwnd);
// Puts the bar on the window (0 takes it off); the bar that was there lives on.
BOOL SetMenu(HWND hwnd, HMENU menu);
// Measures the bar's owner-drawn items not measured yet (WM_MEASUREITEM to the window).
BOOL DrawMenuBar(HWND hwnd);
size_t DrawMenuBarCount(HWND hwnd);  // calls so far, for tests

// Shows the popup at the screen point (TPM_ alignment flags) and runs the menu loop; with
// TPM_RETURNCMD the result is the chosen command, 0 when none; otherwise WM_COMMAND is posted
// for a choice and the result is whether one was made. Menus already open refuse a second loop.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                    const RECT* rect);
// The user clicks the menu bar item at pos of the window: its popup opens in the menu loop; a
// choice sends WM_COMMAND (low word the command, lParam 0) after the loop; a bar item without a
// popup is chosen at once. False when the window has no such bar item.
BOOL ClickMenuBar(HWND hwnd, int pos);

// The open menu as its user sees it.
class MenuLoop {
  public:
    struct Item {
        UINT id = 0;
        UINT type = 0;
        UINT state = 0;
        HMENU subMenu = 0;
        UINT width = 0, height = 0;      // as measured (or as the system sent them)
        RECT rect;                       // in the popup window
        std::vector<std::string> texts;  // drawn in it, prefixes taken out
    };
    virtual ~MenuLoop() = default;
    virtual HMENU Menu() const = 0;   // the innermost open popup
    virtual HWND Window() const = 0;  // its window (WindowSurface gives its pixels)
    virtual std::vector<Item> Items() const = 0;
    virtual int Highlighted() const = 0;  // position, -1 for none
    virtual bool IsOpen() const = 0;
    // Steps, each ignored once the menu is closed.
    virtual void Highlight(int pos) = 0;  // the mouse moves onto the item (-1: off the items)
    virtual void Type(char c) = 0;        // a letter: WM_MENUCHAR decides
    virtual void Enter() = 0;             // chooses the highlighted item, or opens its submenu
    virtual void Escape() = 0;            // closes the innermost popup
    virtual void ClickOutside() = 0;      // closes every popup
    virtual void Choose(UINT id) = 0;     // clicks the item of that command in the open popups
    // The position of the first item whose drawn texts include text (case ignored), -1 if none.
    int FindText(const std::string& text) const;
};
using MenuUser = std::function<void(MenuLoop&)>;
// Installs the user of the menus that open from now on; returns the previous one.
MenuUser SetMenuUser(MenuUser user);

// Menus alive, for leak tests.
size_t MenuCount();
// Destroys every menu, takes the bars off their windows and the menu user away.
void ResetMenusForTests();

}  // namespace win
