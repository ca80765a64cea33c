// Menus and the scripted menu loop of the window manager stand-in.
#include "platform/win32/menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/system/system.h"

namespace {

using namespace win;

// These are globals because Owner is a plain window procedure. SetUp points gLog at the fixture's
// log and TearDown clears it, so Owner may only log while a test is running.
std::vector<std::string>* gLog = nullptr;
// What Owner answers to WM_MENUCHAR; tests set it to decide what a letter that no item takes does.
LRESULT gMenuChar = 0;

// Short log names for the menu messages; any other message maps to empty, and Owner then ignores
// it without logging.
std::string Name(UINT m) {
    switch (m) {
        case WM_ENTERMENULOOP:
            return "enter";
        case WM_EXITMENULOOP:
            return "exit";
        case WM_INITMENUPOPUP:
            return "init";
        case WM_UNINITMENUPOPUP:
            return "uninit";
        case WM_MEASUREITEM:
            return "measure";
        case WM_DRAWITEM:
            return "draw";
        case WM_MENUSELECT:
            return "select";
        case WM_MENUCHAR:
            return "char";
        case WM_COMMAND:
            return "command";
        case WM_INITMENU:
            return "initmenu";
        default:
            return "";
    }
}

// Owner-drawn items 10 + 10 × id wide and 20 high, drawn as a fill of the id's grey and the
// text "item <id>".
LRESULT Owner(HWND, UINT m, WPARAM w, LPARAM l) {
    std::string n = Name(m);
    if (n.empty()) return 0;
    // The width grows with the id: item 1 measures 20, item 2 measures 30 and item 3 measures 40,
    // before the popup widens them.
    if (m == WM_MEASUREITEM) {
        auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
        n += " " + std::to_string(mis->itemID);
        mis->itemWidth = 10 + 10 * mis->itemID;
        mis->itemHeight = 20;
    } else if (m == WM_DRAWITEM) {
        auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(l);
        n += " " + std::to_string(dis->itemID) + (dis->itemState & ODS_SELECTED ? " selected" : "");
        // The grey level equals the id, so item 2 fills with RGB(2,2,2), which the popup test
        // reads back as 0x020202.
        HBRUSH b = CreateSolidBrush(RGB(int(dis->itemID), int(dis->itemID), int(dis->itemID)));
        FillRect(dis->hDC, &dis->rcItem, b);
        DeleteObject(b);
        // The ampersand marks a mnemonic and is not drawn, so the drawn text reads "item 3", which
        // FindText matches as "ITEM 3".
        std::string text = "item &" + std::to_string(dis->itemID);
        RECT r = dis->rcItem;
        SetBkMode(dis->hDC, 1);
        DrawText(dis->hDC, text.c_str(), -1, &r, DT_SINGLELINE);
    } else if (m == WM_MENUSELECT || m == WM_COMMAND) {
        // The low word is the id or command and the high word the flags; "select 0 65535" is the
        // deselect the loop sends before closing.
        n += " " + std::to_string(LOWORD(w)) + " " + std::to_string(HIWORD(w));
    } else if (m == WM_MENUCHAR) {
        // Logs the typed letter and returns early, so the loop gets gMenuChar as the answer.
        n += " " + std::string(1, char(LOWORD(w)));
        gLog->push_back(n);
        return gMenuChar;
    }
    gLog->push_back(n);
    return 0;
}

class MenuTest : public ::testing::Test {
  protected:
    // Resets system, win, GDI and menu state before registering the owner class, so no windows,
    // objects or menus carry over from the previous test.
    void SetUp() override {
        sys::ResetForTests();
        ResetForTests();
        ResetGdiForTests();
        ResetMenusForTests();
        RegisterClass("MenuTestOwner", Owner);
        gLog = &log;
        gMenuChar = 0;
        owner = CreateWindowEx(0, "MenuTestOwner", "", WS_VISIBLE, 0, 0, 300, 200, 0);
        popup = CreatePopupMenu();
        // Three owner-drawn items with ids 1 to 3, at positions 0 to 2.
        for (UINT id : {1u, 2u, 3u}) Add(popup, id, MFT_OWNERDRAW);
    }
    void TearDown() override {
        ResetMenusForTests();
        ResetForTests();
        gLog = nullptr;
    }
    // Appends at the end, using position UINT(-1) with by-position set. All four mask bits are
    // set, so type, state and submenu are always written, even when the text is null.
    static void Add(HMENU menu, UINT id, UINT type, UINT state = 0, HMENU sub = 0,
                    const char* text = nullptr) {
        MENUITEMINFO info;
        info.fMask = MIIM_ID | MIIM_TYPE | MIIM_STATE | MIIM_SUBMENU;
        info.wID = id;
        info.fType = type;
        info.fState = state;
        info.hSubMenu = sub;
        info.dwTypeData = const_cast<char*>(text);
        InsertMenuItem(menu, UINT(-1), 1, &info);
    }
    // Installs the scripted user before clearing the log, so log holds only what this tracking
    // sends to owner.
    UINT Track(MenuUser user, UINT flags = TPM_RETURNCMD) {
        SetMenuUser(std::move(user));
        log.clear();
        return UINT(TrackPopupMenu(popup, flags, 50, 40, 0, owner, nullptr));
    }

    std::vector<std::string> log;
    HWND owner = 0;
    HMENU popup = 0;
};

TEST_F(MenuTest, ItemsAreFoundByPositionOrCommandAndKeepWhatIsWritten) {
    HMENU sub = CreatePopupMenu();
    Add(sub, 7, MFT_STRING, 0, 0, "&Seven\tCtrl+7");
    MENUITEMINFO info;
    info.fMask = MIIM_SUBMENU;
    info.hSubMenu = sub;
    ASSERT_TRUE(SetMenuItemInfo(popup, 1, 1, &info));
    EXPECT_EQ(GetSubMenu(popup, 1), sub);
    EXPECT_EQ(GetMenuItemCount(popup), 3);

    char buffer[81] = {};
    MENUITEMINFO read;
    read.fMask = MIIM_TYPE | MIIM_ID;
    read.dwTypeData = buffer;
    read.cch = 80;
    // Found by command 7 even though it sits in the submenu of the second item. cch comes back as
    // the text length: 13 characters, without the terminating zero.
    ASSERT_TRUE(GetMenuItemInfo(popup, 7, 0, &read));  // by command, found in the submenu
    EXPECT_EQ(std::string(buffer), "&Seven\tCtrl+7");
    EXPECT_EQ(read.cch, 13u);
    read.cbSize = 40;
    EXPECT_FALSE(GetMenuItemInfo(popup, 7, 0, &read));

    // Insert before a command; remove by command and by position.
    MENUITEMINFO fresh;
    fresh.fMask = MIIM_ID | MIIM_TYPE;
    fresh.wID = 9;
    fresh.fType = MFT_OWNERDRAW;
    // Inserting by command puts 9 before item 3, giving 1, 2, 9, 3. Removing command 3 and then
    // position 0 leaves 2 and 9, so position 1 holds 9.
    ASSERT_TRUE(InsertMenuItem(popup, 3, 0, &fresh));
    EXPECT_TRUE(RemoveMenu(popup, 3, MF_BYCOMMAND));
    EXPECT_TRUE(RemoveMenu(popup, 0, MF_BYPOSITION));
    EXPECT_FALSE(RemoveMenu(popup, 42, MF_BYCOMMAND));
    ASSERT_EQ(GetMenuItemCount(popup), 2);
    read = MENUITEMINFO{};
    read.fMask = MIIM_ID;
    GetMenuItemInfo(popup, 1, 1, &read);
    EXPECT_EQ(read.wID, 9u);

    // Destroying the menu takes its submenus along.
    EXPECT_TRUE(DestroyMenu(popup));
    EXPECT_FALSE(IsMenu(sub));
    EXPECT_EQ(MenuCount(), 0u);
}

TEST_F(MenuTest, APopupMeasuresOnceDrawsEveryItemAndReportsWhatItShows) {
    size_t windows = WindowCount();
    std::vector<MenuLoop::Item> shown;
    HWND popupWindow = 0;
    uint32_t pixel = 0;
    // The user callback runs while the popup is open, the only time Items, Window and the window's
    // surface can be read.
    UINT chosen = Track([&](MenuLoop& loop) {
        shown = loop.Items();
        popupWindow = loop.Window();
        PixelView v = WindowSurface(popupWindow);
        // Row 22 lies inside item 2, whose rect starts at y 21.
        pixel = v.pixels[size_t(22 * v.width + 5)];  // inside item 2, above its text
        loop.Escape();
    });
    EXPECT_EQ(chosen, 0u);
    EXPECT_EQ(log, (std::vector<std::string>{"enter", "init", "measure 1", "measure 2", "measure 3",
                                             "draw 1", "draw 2", "draw 3", "select 0 65535",
                                             "uninit", "exit"}));
    ASSERT_EQ(shown.size(), 3u);
    // The popup widens an owner-drawn item by two average characters of the menu font (6 wide).
    EXPECT_EQ(shown[1].width, 42u);
    EXPECT_EQ(shown[1].height, 20u);
    // Item 3 is the widest at 40 + 12 = 52, so every item spans x 1 to 53. Item 2 starts at y 21,
    // below the one-pixel frame and item 1's 20 rows.
    EXPECT_EQ(shown[1].rect, (RECT{1, 21, 53, 41}));  // one frame pixel, as wide as the widest
    EXPECT_EQ(shown[2].texts, (std::vector<std::string>{"item 3"}));
    EXPECT_EQ(pixel, 0x020202u);
    // Closing the popup destroys its window, so the window count returns to where it started.
    EXPECT_FALSE(IsWindow(popupWindow));
    EXPECT_EQ(WindowCount(), windows);

    // Measured already: the next showing only draws.
    Track(nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"enter", "init", "draw 1", "draw 2", "draw 3",
                                             "select 0 65535", "uninit", "exit"}));
    // The brushes Owner creates are deleted, and the popup leaves no GDI object behind.
    EXPECT_EQ(LiveObjects().Total(), 0);
}

TEST_F(MenuTest, StepsOfTheUserChooseOrCloseAsThePlatformDoes) {
    struct Case {
        const char* name;
        MenuUser user;
        UINT flags;
        UINT result;
    };
    // Highlight takes a position and Choose takes a command id, so Highlight(1) picks the item
    // with id 2.
    const Case cases[] = {
        {"enter on the highlight",
         [](MenuLoop& l) {
             l.Highlight(1);
             l.Enter();
         },
         TPM_RETURNCMD, 2},
        {"choose by id", [](MenuLoop& l) { l.Choose(3); }, TPM_RETURNCMD, 3},
        {"click outside",
         [](MenuLoop& l) {
             l.Highlight(0);
             l.ClickOutside();
         },
         TPM_RETURNCMD, 0},
        {"enter without highlight", [](MenuLoop& l) { l.Enter(); }, TPM_RETURNCMD, 0},
        {"by drawn text",
         [](MenuLoop& l) {
             l.Highlight(l.FindText("ITEM 3"));
             l.Enter();
         },
         TPM_RETURNCMD, 3},
        {"no return command", [](MenuLoop& l) { l.Choose(1); }, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Track(c.user, c.flags), c.result) << c.name;
    }
    // Without TPM_RETURNCMD the choice is posted as a command.
    log.clear();
    // The choice was posted rather than sent, so it reaches the owner only when messages are
    // pumped, as command 1 with high word 0.
    PumpMessages();
    EXPECT_EQ(log, (std::vector<std::string>{"command 1 0"}));
}

TEST_F(MenuTest, HighlightingSelectsAndRedrawsAndDisabledItemsCannotBeChosen) {
    MENUITEMINFO info;
    info.fMask = MIIM_STATE;
    info.fState = MFS_GRAYED;
    // Greys position 2, which holds the item with id 3.
    SetMenuItemInfo(popup, 2, 1, &info);
    UINT chosen = Track([](MenuLoop& l) {
        l.Highlight(0);
        l.Highlight(2);
        l.Enter();
        // Enter on a greyed item chooses nothing and leaves the popup open.
        EXPECT_TRUE(l.IsOpen());
        l.Escape();
    });
    EXPECT_EQ(chosen, 0u);
    // Skips the eight opening entries: enter, init, three measures and three draws.
    std::vector<std::string> steps(log.begin() + 8, log.end());
    // Each highlight sends a select and draws the new item as selected, and moving off item 1
    // redraws it plain. The greyed item adds its state bits to the flags.
    EXPECT_EQ(steps,
              (std::vector<std::string>{
                  "select 1 " + std::to_string(MF_HILITE | MF_MOUSESELECT | MF_OWNERDRAW),
                  "draw 1 selected", "draw 1",
                  "select 3 " + std::to_string(MF_HILITE | MF_MOUSESELECT | MF_OWNERDRAW | 3),
                  "draw 3 selected", "select 0 65535", "uninit", "exit"}));
}

TEST_F(MenuTest, ALetterNoItemTakesGoesToTheOwner) {
    struct Case {
        LRESULT answer;
        UINT result;
    };
    for (const Case& c :
         {Case{LRESULT(MNC_EXECUTE) << 16 | 1, 2}, Case{0, 0}, Case{LRESULT(MNC_CLOSE) << 16, 0}}) {
        gMenuChar = c.answer;
        EXPECT_EQ(Track([](MenuLoop& l) { l.Type('q'); }), c.result);
        EXPECT_NE(std::find(log.begin(), log.end(), "char q"), log.end());
    }
    // A string item answers its own mnemonic.
    HMENU strings = CreatePopupMenu();
    Add(strings, 5, MFT_STRING, 0, 0, "&Open");
    Add(strings, 6, MFT_STRING, 0, 0, "E&xit");
    SetMenuUser([](MenuLoop& l) { l.Type('X'); });
    // 'X' matches the mnemonic x of E&xit regardless of case, which chooses 6.
    EXPECT_EQ(TrackPopupMenu(strings, TPM_RETURNCMD, 0, 0, 0, owner, nullptr), 6);
}

TEST_F(MenuTest, SubmenusOpenWithEnterAndEscapeClosesOneLevel) {
    HMENU sub = CreatePopupMenu();
    Add(sub, 8, MFT_OWNERDRAW);
    MENUITEMINFO info;
    info.fMask = MIIM_SUBMENU;
    info.hSubMenu = sub;
    SetMenuItemInfo(popup, 0, 1, &info);
    // Enter on an item with a submenu opens it, and Escape closes only that level, so the second
    // Enter reopens it and Choose(8) works inside it.
    EXPECT_EQ(Track([&](MenuLoop& l) {
                  l.Highlight(0);
                  l.Enter();
                  EXPECT_EQ(l.Menu(), sub);
                  l.Escape();
                  EXPECT_EQ(l.Menu(), popup);
                  l.Enter();
                  l.Choose(8);
              }),
              8u);
    // Position 0 now holds a submenu, so its select also carries MF_POPUP.
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "select 0 " +
                            std::to_string(MF_HILITE | MF_MOUSESELECT | MF_OWNERDRAW | MF_POPUP)),
              log.end());
}

TEST_F(MenuTest, AMenuBarMeasuresItsItemsAndAClickSendsTheCommand) {
    HMENU bar = CreateMenu();
    Add(bar, 20, MFT_OWNERDRAW, 0, popup);
    Add(bar, 21, MFT_OWNERDRAW);
    ASSERT_TRUE(SetMenu(owner, bar));
    EXPECT_EQ(GetMenu(owner), bar);
    // Drawing the bar measures both bar items once; the popup's items are not measured because the
    // popup is not shown.
    DrawMenuBar(owner);
    EXPECT_EQ(log, (std::vector<std::string>{"measure 20", "measure 21"}));
    EXPECT_EQ(DrawMenuBarCount(owner), 1u);

    SetMenuUser([](MenuLoop& l) { l.Choose(2); });
    log.clear();
    // Item 0 holds the popup, so the click runs the menu loop and posts the chosen command 2.
    EXPECT_TRUE(ClickMenuBar(owner, 0));
    PumpMessages();
    EXPECT_EQ(log.front(), "enter");
    EXPECT_EQ(log.back(), "command 2 0");
    log.clear();
    // Item 1 has no submenu, so the click posts its own command 21 without entering a menu loop.
    EXPECT_TRUE(ClickMenuBar(owner, 1));
    PumpMessages();
    EXPECT_EQ(log, (std::vector<std::string>{"command 21 0"}));
    // Position 2 is past the bar's two items.
    EXPECT_FALSE(ClickMenuBar(owner, 2));
}

}  // namespace
