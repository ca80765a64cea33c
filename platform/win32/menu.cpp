/*
 * Keeps menus in process: a handle is a key into a table of menu records whose items are Entry
 * values, and each window's menu bar is recorded separately. The item calls read and write entries
 * through MENUITEMINFO, changing only the fields its mask names. TrackPopupMenu and ClickMenuBar
 * build a Loop that opens popups as windows, measures and draws their items (asking the owner
 * through WM_MEASUREITEM and WM_DRAWITEM for owner-drawn ones), and hands the loop to the
 * registered MenuUser, which drives it by highlighting, typing, entering and escaping. Whatever is
 * still open afterwards is closed, and the chosen command is returned or posted. Only one loop
 * runs at a time, and text drawn for each item is captured so that FindText can locate items by
 * what they show.
 */
#include "platform/win32/menu.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

namespace win {
namespace {

// One item as stored. sub names another menu record, which DestroyMenu destroys together with this
// menu. width, height and measured cache the size until the item is reinserted or becomes
// owner-drawn.
struct Entry {
    UINT type = 0;
    UINT state = 0;
    UINT id = 0;
    HMENU sub = 0;
    uintptr_t checked = 0, unchecked = 0, data = 0;
    std::string text;         // a string item's text
    // For an owner-drawn item, dwTypeData kept as a plain number and handed back unchanged by
    // GetMenuItemInfo.
    uintptr_t typeValue = 0;  // an owner-drawn item's value
    bool measured = false;
    UINT width = 0, height = 0;
};

struct Menu {
    bool bar = false;
    std::vector<Entry> items;
};

struct State {
    std::unordered_map<HMENU, Menu> menus;
    // Handles only ever increase and are not reused, so a destroyed handle fails IsMenu from then
    // on.
    HMENU next = 0x5000;
    std::map<HWND, HMENU> bars;
    std::map<HWND, size_t> barDraws;
    MenuUser user;
    bool looping = false;
};

State& S() {
    static State* s = new State();  // never destroyed: add-in libraries may call at exit
    return *s;
}

// The pointer stays valid while other menus are added, but not after this menu is erased.
Menu* FindMenu(HMENU h) {
    auto it = S().menus.find(h);
    return it == S().menus.end() ? nullptr : &it->second;
}

// The item by position, or by command anywhere below the menu (depth first); its menu in *owner.
Entry* FindItem(HMENU menu, UINT item, bool byPosition, HMENU* owner = nullptr) {
    // Separators without a submenu never match by command, so their id cannot be mistaken for a
    // command. An item with a submenu can still match by its own id.
    Menu* m = FindMenu(menu);
    if (!m) return nullptr;
    if (byPosition) {
        // A position past the end gives null; item is unsigned, so there are no negative positions
        // here.
        if (item >= m->items.size()) return nullptr;
        if (owner) *owner = menu;
        return &m->items[item];
    }
    for (Entry& i : m->items) {
        if (i.id == item && !(i.type & MFT_SEPARATOR && !i.sub)) {
            if (owner) *owner = menu;
            return &i;
        }
        // Depth first: each item is checked before its submenu is searched, and an earlier submenu
        // is searched before the later items of this menu.
        if (i.sub)
            if (Entry* found = FindItem(i.sub, item, false, owner)) return found;
    }
    return nullptr;
}

// Only cbSize 44 or 48 is accepted; any other value makes the calling function fail.
bool SizeOk(const void* info) {
    UINT size = *static_cast<const UINT*>(info);
    return size == 44 || size == 48;
}

void Apply(Entry& item, const MENUITEMINFO& info) {
    // Only the fields named in fMask change; the rest of the entry is kept.
    if (info.fMask & MIIM_STATE) item.state = info.fState;
    if (info.fMask & MIIM_ID) item.id = info.wID;
    if (info.fMask & MIIM_SUBMENU) item.sub = info.hSubMenu;
    if (info.fMask & MIIM_CHECKMARKS) {
        item.checked = info.hbmpChecked;
        item.unchecked = info.hbmpUnchecked;
    }
    if (info.fMask & MIIM_DATA) item.data = info.dwItemData;
    if (info.fMask & MIIM_TYPE) {
        // Switching to owner-drawn clears measured, so the next Measure asks the owner. An item
        // that was already owner-drawn keeps its old size.
        bool wasOwnerDrawn = item.type & MFT_OWNERDRAW;
        item.type = info.fType;
        if (item.type & MFT_OWNERDRAW) {
            item.typeValue = reinterpret_cast<uintptr_t>(info.dwTypeData);
            item.text.clear();
            if (!wasOwnerDrawn) item.measured = false;
        } else if (!(item.type & MFT_SEPARATOR)) {
            item.text = info.dwTypeData ? std::string(info.dwTypeData) : std::string();
        }
    }
}

// The texts a user reads: "&x" shows x, "&&" shows "&".
std::string WithoutPrefixes(const std::string& text) {
    // Example: "&File && Edit" becomes "File & Edit". A lone '&' at the end is dropped.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (++i >= text.size()) break;
        }
        out += text[i];
    }
    return out;
}

// The caller owns the returned font; the callers delete it when they select the old font back.
HFONT MenuFont() {
    NONCLIENTMETRICS ncm;
    ncm.cbSize = 340;
    SystemParametersInfo(SPI_GETNONCLIENTMETRICS, 340, &ncm, 0);
    return CreateFontIndirect(&ncm.lfMenuFont);
}

UINT OwnerDrawnWidening() {
    HDC dc = CreateCompatibleDC(0);
    HGDIOBJ old = SelectObject(dc, MenuFont());
    TEXTMETRIC tm;
    // Twice the average character width of the menu font, or 0 when the metrics cannot be read.
    UINT w = GetTextMetrics(dc, &tm) ? UINT(2 * tm.tmAveCharWidth) : 0;
    DeleteObject(SelectObject(dc, old));
    DeleteDC(dc);
    return w;
}

// Sizes for the items that measure themselves or that the system measures: a WM_MEASUREITEM
// for an owner-drawn item not measured since it was inserted. In a popup the system widens an
// owner-drawn item by two average characters of the menu font, as the platform does, so that
// text drawn to the width asked for keeps clear of the popup's edge.
void Measure(HMENU menu, HWND owner, bool popup) {
    Menu* m = FindMenu(menu);
    if (!m) return;
    HDC dc = 0;
    HGDIOBJ oldFont = 0;
    for (size_t i = 0; i < m->items.size(); ++i) {
        // Looked up again on each pass because a WM_MEASUREITEM answer may have changed the items
        // vector.
        Entry& it = FindMenu(menu)->items[i];
        // Items already measured keep their cached size.
        if (it.measured) continue;
        if (it.type & MFT_OWNERDRAW) {
            // The owner starts from the system menu height and may overwrite both fields.
            MEASUREITEMSTRUCT mis{ODT_MENU, 0, it.id, 0, UINT(GetSystemMetrics(SM_CYMENU)),
                                  it.data};
            UINT id = it.id;
            SendMessage(owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
            // The owner may have changed the menu while it answered.
            m = FindMenu(menu);
            // If the item at this position no longer has the same id, measuring stops. The
            // remaining items stay unmeasured until the next call.
            if (!m || i >= m->items.size() || m->items[i].id != id) return;
            m->items[i].width = mis.itemWidth + (popup ? OwnerDrawnWidening() : 0);
            m->items[i].height = mis.itemHeight;
            m->items[i].measured = true;
            continue;
        }
        if (it.type & MFT_SEPARATOR) {
            it.width = 0;
            // A separator is 9 pixels high and adds nothing to the width.
            it.height = 9;
        } else {
            // The DC and font are created only once some string item needs measuring.
            if (!dc) {
                dc = CreateCompatibleDC(0);
                oldFont = SelectObject(dc, MenuFont());
            }
            SIZE size;
            GetTextExtentPoint32(dc, it.text.c_str(), int(it.text.size()), &size);
            // Example: text 50 by 16 gives width 82 and height max(20, SM_CYMENU).
            it.width = UINT(size.cx + 32);
            it.height = UINT(std::max(size.cy + 4, GetSystemMetrics(SM_CYMENU)));
        }
        it.measured = true;
    }
    // Selecting the old font back returns the menu font, which is then deleted with the DC.
    if (dc) DeleteObject(SelectObject(dc, oldFont)), DeleteDC(dc);
}

// levels_ is a stack of open popups. Every call acts on the last one, and an empty stack means the
// loop is closed.
class Loop : public MenuLoop {
  public:
    Loop(HWND owner, bool popupLoop) : owner_(owner), popupLoop_(popupLoop) {}

    struct Level {
        HMENU menu = 0;
        HWND window = 0;
        // A copy taken when the level opens, so later changes to the menu do not alter what is
        // shown.
        std::vector<Entry> items;  // the items as shown (id, type, state, sub, size)
        std::vector<RECT> rects;
        // For each item, the texts heard while it was last drawn, with '&' prefixes removed.
        std::vector<std::vector<std::string>> texts;
        // -1 means nothing is highlighted.
        int hi = -1;
    };

    HMENU Menu() const override { return levels_.empty() ? 0 : levels_.back().menu; }
    HWND Window() const override { return levels_.empty() ? 0 : levels_.back().window; }
    std::vector<Item> Items() const override {
        std::vector<MenuLoop::Item> out;
        if (levels_.empty()) return out;
        const Level& l = levels_.back();
        for (size_t i = 0; i < l.items.size(); ++i) {
            const Entry& it = l.items[i];
            out.push_back(MenuLoop::Item{it.id, it.type, it.state, it.sub, it.width, it.height,
                                         l.rects[i], l.texts[i]});
        }
        return out;
    }
    int Highlighted() const override { return levels_.empty() ? -1 : levels_.back().hi; }
    bool IsOpen() const override { return !levels_.empty(); }

    void Highlight(int pos) override {
        if (levels_.empty()) return;
        Level& l = levels_.back();
        // An out-of-range position or a separator means no highlight.
        if (pos < -1 || pos >= int(l.items.size())) pos = -1;
        if (pos >= 0 && (l.items[size_t(pos)].type & MFT_SEPARATOR)) pos = -1;
        if (pos == l.hi) return;
        int old = l.hi;
        l.hi = pos;
        // The old item is redrawn as unhighlighted before the owner is told about the new one.
        if (old >= 0) DrawItem(levels_.size() - 1, size_t(old), ODA_SELECT);
        if (pos < 0) return;
        const Entry& it = l.items[size_t(pos)];
        UINT flags =
            MF_HILITE | MF_MOUSESELECT | (it.state & (MF_GRAYED | MF_DISABLED | MF_CHECKED)) |
            (it.type & MFT_OWNERDRAW ? UINT(MF_OWNERDRAW) : 0u) | (it.sub ? UINT(MF_POPUP) : 0u);
        // The low word carries the position for an item with a submenu and the command id
        // otherwise.
        UINT lo = it.sub ? UINT(pos) : it.id;
        SendMessage(owner_, WM_MENUSELECT, MAKEWPARAM(uint16_t(lo), uint16_t(flags)),
                    LPARAM(l.menu));
        // The owner may have moved the highlight or closed the loop while it answered, so the item
        // is drawn only if it is still highlighted.
        if (!levels_.empty() && levels_.back().hi == pos)
            DrawItem(levels_.size() - 1, size_t(pos), ODA_SELECT);
    }

    void Type(char c) override {
        if (levels_.empty()) return;
        Level& l = levels_.back();
        // String items answer their own mnemonic; the owner decides for the rest.
        for (size_t i = 0; i < l.items.size(); ++i) {
            const std::string& t = l.items[i].text;
            size_t amp = t.find('&');
            // The character after the first '&' is compared without regard to case, so "&Open"
            // answers 'o' and 'O'.
            if (!(l.items[i].type & (MFT_OWNERDRAW | MFT_SEPARATOR)) && amp != std::string::npos &&
                amp + 1 < t.size() &&
                std::toupper(static_cast<unsigned char>(t[amp + 1])) ==
                    std::toupper(static_cast<unsigned char>(c))) {
                Highlight(int(i));
                Enter();
                return;
            }
        }
        LRESULT r = SendMessage(owner_, WM_MENUCHAR,
                                MAKEWPARAM(uint16_t(static_cast<unsigned char>(c)), MF_POPUP),
                                LPARAM(l.menu));
        // The owner may have closed the loop while it answered.
        if (levels_.empty()) return;
        // The answer's low word is a position and its high word the action.
        int pos = LOWORD(uintptr_t(r));
        switch (HIWORD(uintptr_t(r))) {
            case MNC_EXECUTE:
                // MNC_EXECUTE with a position past the end is ignored. MNC_SELECT leaves range
                // checks to Highlight. Other actions do nothing.
                if (pos < int(levels_.back().items.size())) {
                    Highlight(pos);
                    Enter();
                }
                break;
            case MNC_SELECT:
                Highlight(pos);
                break;
            case MNC_CLOSE:
                ClickOutside();
                break;
            default:
                break;
        }
    }

    void Enter() override {
        if (levels_.empty() || levels_.back().hi < 0) return;
        Level& l = levels_.back();
        // Copied because Open and CloseAll change levels_, which would leave a reference dangling.
        const Entry it = l.items[size_t(l.hi)];
        // Grayed or disabled items neither open nor choose.
        if (it.state & (MF_GRAYED | MF_DISABLED)) return;
        if (it.sub) {
            // The submenu opens at the top-right corner of the highlighted item, in screen
            // coordinates.
            POINT p{l.rects[size_t(l.hi)].right, l.rects[size_t(l.hi)].top};
            ClientToScreen(l.window, &p);
            Open(it.sub, p.x, p.y, 0, UINT(l.hi));
            return;
        }
        // Stored before closing, so Chosen reports it once the loop is over.
        chosen_ = it.id;
        CloseAll();
    }

    void Escape() override {
        if (levels_.empty()) return;
        // Escape at the top level ends the whole loop with its closing messages; deeper down it
        // closes only the innermost popup.
        if (levels_.size() == 1) {
            CloseAll();
            return;
        }
        CloseLevel();
    }
    void ClickOutside() override { CloseAll(); }

    void Choose(UINT id) override {
        // Searches only open levels, innermost first. Deeper levels are closed and the item is
        // entered as a keystroke would, so a disabled match leaves the loop open.
        for (size_t depth = levels_.size(); depth-- > 0;) {
            const Level& l = levels_[depth];
            for (size_t i = 0; i < l.items.size(); ++i) {
                if (l.items[i].id != id || (l.items[i].type & MFT_SEPARATOR) || l.items[i].sub)
                    continue;
                while (levels_.size() > depth + 1) CloseLevel();
                Highlight(int(i));
                Enter();
                return;
            }
        }
    }

    // Shows the popup with its top-left corner (by the alignment flags) at x, y.
    void Open(HMENU menu, int x, int y, UINT flags, UINT pos) {
        // Sent first so the owner can change the menu before it is measured and copied.
        SendMessage(owner_, WM_INITMENUPOPUP, WPARAM(menu), MAKELPARAM(int(pos), 0));
        Measure(menu, owner_, true);
        win::Menu* m = FindMenu(menu);
        if (!m) return;
        Level l;
        l.menu = menu;
        l.items = m->items;
        int width = 0, height = 0;
        for (const Entry& it : l.items) {
            width = std::max(width, int(it.width));
            // Items are stacked one pixel inside the frame and share the widest width. Example:
            // heights 20, 9 and 20 at width 80 give tops 1, 21 and 30 and an 82 by 51 window.
            l.rects.push_back(RECT{1, 1 + height, 0, 1 + height + int(it.height)});
            height += int(it.height);
        }
        for (RECT& r : l.rects) r.right = 1 + width;
        l.texts.resize(l.items.size());
        int w = width + 2, h = height + 2;
        if (flags & TPM_CENTERALIGN)
            x -= w / 2;
        else if (flags & TPM_RIGHTALIGN)
            x -= w;
        if (flags & TPM_VCENTERALIGN)
            y -= h / 2;
        else if (flags & TPM_BOTTOMALIGN)
            y -= h;
        int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
        // A popup past the right edge moves left. One past the bottom moves above y, but no higher
        // than 0.
        if (x + w > sw) x = sw - w;
        if (y + h > sh) y = std::max(0, y - h);
        x = std::max(0, x);
        l.window = CreateWindowEx(0, "#32768", "", WS_POPUP | WS_VISIBLE, x, y, w, h, 0);
        levels_.push_back(std::move(l));
        // The background and frame are painted before the items are drawn over them.
        HDC dc = GetDC(levels_.back().window);
        HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_MENU));
        HBRUSH frame = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
        RECT all{0, 0, w, h};
        FillRect(dc, &all, face);
        FrameRect(dc, &all, frame);
        DeleteObject(face);
        DeleteObject(frame);
        ReleaseDC(levels_.back().window, dc);
        // Checks the stack each pass because an owner-drawn item's WM_DRAWITEM may close the loop.
        for (size_t i = 0; i < levels_.back().items.size() && !levels_.empty(); ++i)
            DrawItem(levels_.size() - 1, i, ODA_DRAWENTIRE);
    }

    void DrawItem(size_t depth, size_t pos, UINT action) {
        if (depth >= levels_.size()) return;
        Level& l = levels_[depth];
        // Entry and window are copied because the owner may change levels_ while answering
        // WM_DRAWITEM.
        const Entry it = l.items[pos];
        RECT rc = l.rects[pos];
        HWND window = l.window;
        std::vector<std::string> heard;
        // While this item draws, all text output, the owner's included, is collected without
        // prefixes. The previous listener is put back afterwards.
        TextListener previous = SetTextListener(
            [&heard](const std::string& t) { heard.push_back(WithoutPrefixes(t)); });
        HDC dc = GetDC(window);
        UINT state = (int(pos) == l.hi ? UINT(ODS_SELECTED) : 0u) |
                     (it.state & MF_GRAYED ? UINT(ODS_GRAYED) : 0u) |
                     (it.state & MF_DISABLED ? UINT(ODS_DISABLED) : 0u) |
                     (it.state & MFS_CHECKED ? UINT(ODS_CHECKED) : 0u);
        if (it.type & MFT_OWNERDRAW) {
            DRAWITEMSTRUCT dis{ODT_MENU, 0, it.id, action, state, l.menu, dc, rc, it.data};
            SendMessage(owner_, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
        } else {
            bool selected = state & ODS_SELECTED;
            HBRUSH back = CreateSolidBrush(GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_MENU));
            FillRect(dc, &rc, back);
            DeleteObject(back);
            if (it.type & MFT_SEPARATOR) {
                HPEN pen = CreatePen(0, 1, GetSysColor(COLOR_BTNSHADOW));
                HGDIOBJ old = SelectObject(dc, pen);
                // The separator line runs 4 pixels below the item's top, inside its 9-pixel
                // height.
                MoveToEx(dc, rc.left, rc.top + 4, nullptr);
                LineTo(dc, rc.right, rc.top + 4);
                DeleteObject(SelectObject(dc, old));
            } else {
                HGDIOBJ oldFont = SelectObject(dc, MenuFont());
                SetBkMode(dc, 1);
                SetTextColor(dc, GetSysColor(selected               ? COLOR_HIGHLIGHTTEXT
                                             : it.state & MF_GRAYED ? COLOR_GRAYTEXT
                                                                    : COLOR_MENUTEXT));
                // Text is indented by 16 of the 32 pixels that Measure adds to the text width.
                RECT tr{rc.left + 16, rc.top, rc.right, rc.bottom};
                DrawText(dc, it.text.c_str(), int(it.text.size()), &tr,
                         DT_SINGLELINE | DT_VCENTER | DT_LEFT);
                DeleteObject(SelectObject(dc, oldFont));
            }
        }
        ReleaseDC(window, dc);
        SetTextListener(std::move(previous));
        // The heard texts are stored only if this level is still open with the same window.
        if (depth < levels_.size() && levels_[depth].window == window)
            levels_[depth].texts[pos] = std::move(heard);
    }

    void CloseLevel() {
        // Popped before WM_UNINITMENUPOPUP, so the owner already sees the loop without this level.
        Level l = std::move(levels_.back());
        levels_.pop_back();
        SendMessage(owner_, WM_UNINITMENUPOPUP, WPARAM(l.menu), 0);
        DestroyWindow(l.window);
    }

    void CloseAll() {
        if (levels_.empty()) return;
        // Sent once, before any level closes. WM_EXITMENULOOP follows after all have closed, with
        // 1 for a popup loop and 0 for a bar loop.
        SendMessage(owner_, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
        while (!levels_.empty()) CloseLevel();
        SendMessage(owner_, WM_EXITMENULOOP, popupLoop_ ? 1 : 0, 0);
    }

    UINT Chosen() const { return chosen_; }

  private:
    HWND owner_;
    bool popupLoop_;
    std::vector<Level> levels_;
    // 0 when nothing was chosen.
    UINT chosen_ = 0;
};

// Runs the menu user on an open loop and closes what it left open.
UINT RunUser(Loop& loop) {
    // A copy, so a user that replaces itself through SetMenuUser keeps running.
    MenuUser user = S().user;
    if (user && loop.IsOpen()) user(loop);
    // Whatever the user left open is closed, with the closing messages.
    loop.ClickOutside();
    return loop.Chosen();
}

struct LoopGuard {
    LoopGuard() { S().looping = true; }
    ~LoopGuard() { S().looping = false; }
};

}  // namespace

HMENU CreateMenu() {
    HMENU h = S().next++;
    S().menus[h].bar = true;
    return h;
}

HMENU CreatePopupMenu() {
    HMENU h = S().next++;
    S().menus[h].bar = false;
    return h;
}

// The record is erased before its submenus are destroyed. A submenu reached twice, or one that
// leads back to this menu, is therefore found missing the second time.
BOOL DestroyMenu(HMENU menu) {
    auto it = S().menus.find(menu);
    if (it == S().menus.end()) return 0;
    std::vector<HMENU> subs;
    for (const Entry& i : it->second.items)
        if (i.sub) subs.push_back(i.sub);
    S().menus.erase(it);
    for (HMENU s : subs) DestroyMenu(s);
    return 1;
}

BOOL IsMenu(HMENU menu) {
    return FindMenu(menu) ? 1 : 0;
}

// -1 for a handle that is not a menu.
int GetMenuItemCount(HMENU menu) {
    Menu* m = FindMenu(menu);
    return m ? int(m->items.size()) : -1;
}

HMENU GetSubMenu(HMENU menu, int pos) {
    // A negative position gives 0.
    Entry* i = pos < 0 ? nullptr : FindItem(menu, UINT(pos), true);
    return i ? i->sub : 0;
}

BOOL GetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFO* info) {
    if (!info || !SizeOk(info)) return 0;
    Entry* i = FindItem(menu, item, byPosition != 0);
    if (!i) return 0;
    if (info->fMask & MIIM_STATE) info->fState = i->state;
    if (info->fMask & MIIM_ID) info->wID = i->id;
    if (info->fMask & MIIM_SUBMENU) info->hSubMenu = i->sub;
    if (info->fMask & MIIM_CHECKMARKS) {
        info->hbmpChecked = i->checked;
        info->hbmpUnchecked = i->unchecked;
    }
    if (info->fMask & MIIM_DATA) info->dwItemData = i->data;
    if (info->fMask & MIIM_TYPE) {
        info->fType = i->type;
        if (i->type & MFT_OWNERDRAW) {
            info->dwTypeData = reinterpret_cast<char*>(i->typeValue);
        } else if (i->type & MFT_SEPARATOR) {
            info->cch = 0;
        } else if (info->dwTypeData && info->cch > 0) {
            // Copies at most cch - 1 characters and sets cch to the number copied. Example: "Open"
            // with cch 3 gives "Op" and cch 2. Without a buffer, cch reports the full length.
            size_t n = std::min<size_t>(info->cch - 1, i->text.size());
            std::memcpy(info->dwTypeData, i->text.data(), n);
            info->dwTypeData[n] = '\0';
            info->cch = UINT(n);
        } else {
            info->cch = UINT(i->text.size());
        }
    }
    return 1;
}

BOOL SetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFO* info) {
    if (!info || !SizeOk(info)) return 0;
    Entry* i = FindItem(menu, item, byPosition != 0);
    if (!i) return 0;
    // A submenu handle must be a known menu or null.
    if ((info->fMask & MIIM_SUBMENU) && info->hSubMenu && !IsMenu(info->hSubMenu)) return 0;
    Apply(*i, *info);
    return 1;
}

BOOL InsertMenuItem(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFO* info) {
    if (!info || !SizeOk(info)) return 0;
    if ((info->fMask & MIIM_SUBMENU) && info->hSubMenu && !IsMenu(info->hSubMenu)) return 0;
    HMENU target = menu;
    size_t pos = 0;
    if (byPosition) {
        Menu* m = FindMenu(menu);
        if (!m) return 0;
        // A position past the end appends the item.
        pos = std::min<size_t>(item, m->items.size());
    } else {
        // By command, the new item goes before the found one, inside whichever submenu holds it.
        Entry* before = FindItem(menu, item, false, &target);
        if (!before) return 0;
        pos = size_t(before - FindMenu(target)->items.data());
    }
    Entry fresh;
    Apply(fresh, *info);
    // A new item is always measured again before it is shown.
    fresh.measured = false;
    auto& items = FindMenu(target)->items;
    items.insert(items.begin() + std::ptrdiff_t(pos), std::move(fresh));
    return 1;
}

// Only the item is removed; a submenu it held stays a menu of its own.
BOOL RemoveMenu(HMENU menu, UINT item, UINT flags) {
    HMENU owner = 0;
    Entry* i = FindItem(menu, item, (flags & MF_BYPOSITION) != 0, &owner);
    if (!i) return 0;
    auto& items = FindMenu(owner)->items;
    items.erase(items.begin() + (i - items.data()));
    return 1;
}

HMENU GetMenu(HWND hwnd) {
    if (!IsWindow(hwnd)) return 0;
    auto it = S().bars.find(hwnd);
    return it == S().bars.end() ? 0 : it->second;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
    if (!IsWindow(hwnd) || (menu && !IsMenu(menu))) return 0;
    // A null menu takes the bar off the window.
    if (menu)
        S().bars[hwnd] = menu;
    else
        S().bars.erase(hwnd);
    return 1;
}

BOOL DrawMenuBar(HWND hwnd) {
    HMENU bar = GetMenu(hwnd);
    if (!bar) return 0;
    // Counts calls for DrawMenuBarCount and measures the bar items without the popup widening.
    // These widths place the popups opened by ClickMenuBar.
    ++S().barDraws[hwnd];
    Measure(bar, hwnd, false);
    return 1;
}

size_t DrawMenuBarCount(HWND hwnd) {
    auto it = S().barDraws.find(hwnd);
    return it == S().barDraws.end() ? 0 : it->second;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    // Refused while another loop is running.
    if (!IsMenu(menu) || !IsWindow(owner) || S().looping) return 0;
    LoopGuard guard;
    Loop loop(owner, true);
    SendMessage(owner, WM_ENTERMENULOOP, 1, 0);
    loop.Open(menu, x, y, flags, 0);
    UINT chosen = RunUser(loop);
    // With TPM_RETURNCMD the command is returned and nothing is posted.
    if (flags & TPM_RETURNCMD) return BOOL(chosen);
    if (chosen) PostMessage(owner, WM_COMMAND, MAKEWPARAM(uint16_t(chosen), 0), 0);
    return chosen ? 1 : 0;
}

BOOL ClickMenuBar(HWND hwnd, int pos) {
    HMENU bar = GetMenu(hwnd);
    Entry* i = pos < 0 ? nullptr : FindItem(bar, UINT(pos), true);
    if (!i || S().looping) return 0;
    Entry item = *i;
    // A grayed or disabled bar item does nothing, yet the call still succeeds.
    if (item.state & (MF_GRAYED | MF_DISABLED)) return 1;
    // A bar item without a submenu posts its own command directly.
    UINT chosen = item.id;
    if (item.sub) {
        LoopGuard guard;
        Loop loop(hwnd, false);
        SendMessage(hwnd, WM_ENTERMENULOOP, 0, 0);
        SendMessage(hwnd, WM_INITMENU, WPARAM(bar), 0);
        SendMessage(hwnd, WM_MENUSELECT,
                    MAKEWPARAM(uint16_t(pos), uint16_t(MF_POPUP | MF_HILITE | MF_MOUSESELECT)),
                    LPARAM(bar));
        RECT wr;
        GetWindowRect(hwnd, &wr);
        int x = wr.left;
        // The popup's left edge is the window's left plus the widths of the bar items before pos.
        // An item never measured adds 0.
        for (int k = 0; k < pos; ++k) x += int(FindMenu(bar)->items[size_t(k)].width);
        loop.Open(item.sub, x, wr.top, 0, UINT(pos));
        chosen = RunUser(loop);
    }
    if (chosen) PostMessage(hwnd, WM_COMMAND, MAKEWPARAM(uint16_t(chosen), 0), 0);
    return 1;
}

int MenuLoop::FindText(const std::string& text) const {
    // Compares whole texts without regard to case and answers the first item of the innermost
    // popup that matches, or -1.
    auto lower = [](std::string s) {
        for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    std::vector<Item> items = Items();
    for (size_t i = 0; i < items.size(); ++i)
        for (const std::string& t : items[i].texts)
            if (lower(t) == lower(text)) return int(i);
    return -1;
}

MenuUser SetMenuUser(MenuUser user) {
    // Returns the previous user.
    return std::exchange(S().user, std::move(user));
}

size_t MenuCount() {
    return S().menus.size();
}

// next is left as it is, so handles made after a reset never repeat earlier ones.
void ResetMenusForTests() {
    S().menus.clear();
    S().bars.clear();
    S().barDraws.clear();
    S().user = nullptr;
    S().looping = false;
}

}  // namespace win
