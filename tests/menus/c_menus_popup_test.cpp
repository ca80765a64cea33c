// The menu messages cMenus answers for its window, and its popup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menus/c_menus.h"
#include "tests/menus/c_menus_fixture.h"

namespace {

using namespace menustest;
using qip::cMenus;

const Variant M = Variant::Missing();

class CMenusPopupTest : public MenusTest {
  protected:
    // The Get Data dialog's menu: a root item and two children.
    runtime::Ref<cMenus> RightClickMenu() {
        auto m = runtime::Make<cMenus>();
        m->DrawStyle(qip::mds_XP);
        m->CreateFromNothing(Variant(int32_t(hwnd)));
        m->AddItem(0, "", M, M, Variant("RightClickMenu"));
        m->AddItem(1, "Add Blank", M, M, Variant("AddBlank"));
        m->AddItem(1, "Remove Selected Items", M, M, Variant("Remove"));
        Watch(*m);
        return m;
    }
    void Watch(cMenus& m) {
        m.Click.Connect([this](int32_t i) { events.push_back("click " + std::to_string(i)); });
        m.MenuHighlight.Connect(
            [this](int32_t i) { events.push_back("highlight " + std::to_string(i)); });
        m.MenuExit.Connect([this] { events.push_back("exit"); });
    }
    std::vector<std::string> events;
};

TEST_F(CMenusPopupTest, ThePopupShowsTheChildrenAndClickFollowsTheClose) {
    auto m = RightClickMenu();
    win::SetCursorPos(120, 80);
    std::vector<win::MenuLoop::Item> shown;
    win::RECT popupRect;
    // The callback runs while the popup is open. "closed" is pushed after Enter, and "click 2"
    // comes after it. So Click is raised only once the loop has returned, while MenuHighlight and
    // MenuExit come from inside it.
    win::SetMenuUser([&](win::MenuLoop& loop) {
        shown = loop.Items();
        win::GetWindowRect(loop.Window(), &popupRect);
        events.push_back("open");
        loop.Highlight(loop.FindText("Add Blank"));
        loop.Enter();
        events.push_back("closed");
    });
    EXPECT_EQ(m->PopUpMenu(Variant("RightClickMenu")), 101);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].texts.front(), "Add Blank");
    EXPECT_EQ(shown[1].texts.front(), "Remove Selected Items");
    // No position arguments were given, so the popup's top-left corner is the cursor position,
    // 120,80.
    EXPECT_EQ(popupRect.left, 120);
    EXPECT_EQ(popupRect.top, 80);
    EXPECT_EQ(events,
              (std::vector<std::string>{"open", "highlight 2", "exit", "closed", "click 2"}));
    // The root item and its two children get indices 1 to 3 and IDs 100 to 102. PopUpMenu returns
    // the chosen item's ID (101), while Click and MenuHighlight carry its index (2).
    EXPECT_EQ(m->ItemKey(2), "AddBlank");
}

// The popup draws each item in its state: a disabled caption in the shadow colour, a checked
// item with its framed box in the margin.
TEST_F(CMenusPopupTest, ThePopupDrawsDisabledAndCheckedItemsSo) {
    auto m = runtime::Make<cMenus>();
    m->DrawStyle(qip::mds_XP);
    m->CreateFromNothing(Variant(int32_t(hwnd)));
    m->AddItem(0, "", M, M, Variant("Root"));
    m->AddItem(1, "Plain");
    m->AddItem(1, "Off", M, M, M, /*Enabled=*/false);
    m->AddItem(1, "Ticked", M, M, M, true, /*Checked=*/true);
    // The disabled caption is expected in this system colour instead of black.
    const win::COLORREF shadow = win::GetSysColor(win::COLOR_BTNSHADOW);
    struct Look {
        int black = 0, shadow = 0;  // caption pixels
        win::COLORREF box = 0;      // the left edge of the check box place
    };
    std::vector<Look> looks;
    win::SetMenuUser([&](win::MenuLoop& loop) {
        win::PixelView v = win::WindowSurface(loop.Window());
        // Surface pixels are read as 0x00RRGGBB and repacked with RGB, so they compare directly
        // with COLORREF values such as shadow.
        auto at = [&](int x, int y) {
            uint32_t p = v.pixels[size_t(y) * size_t(v.width) + size_t(x)];
            return win::RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
        };
        for (const win::MenuLoop::Item& item : loop.Items()) {
            Look look;
            const win::RECT& r = item.rect;
            // Caption pixels are counted from 32 pixels in, past the check-box margin. The box is
            // sampled 2 pixels in, at the item's vertical middle.
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left + 32; x < r.right; ++x) {
                    look.black += at(x, y) == 0;
                    look.shadow += at(x, y) == shadow;
                }
            look.box = at(r.left + 2, (r.top + r.bottom) / 2);
            looks.push_back(look);
        }
        // Escape closes the popup without a choice, so no Click is raised.
        loop.Escape();
    });
    m->PopUpMenu(Variant("Root"));
    ASSERT_EQ(looks.size(), 3u);
    EXPECT_GT(looks[0].black, 0);
    EXPECT_EQ(looks[0].shadow, 0);
    EXPECT_EQ(looks[1].black, 0);
    EXPECT_GT(looks[1].shadow, 0);
    EXPECT_GT(looks[2].black, 0);
    // Only the checked item, looks[2], shows the border colour at its box edge; the plain and
    // disabled items show bare margin there.
    EXPECT_EQ(looks[0].box, win::COLORREF(qip::SC_XPMargin));
    EXPECT_EQ(looks[1].box, win::COLORREF(qip::SC_XPMargin));
    EXPECT_EQ(looks[2].box, win::COLORREF(qip::SC_XPBorder));
}

TEST_F(CMenusPopupTest, ClosingWithoutAChoiceReturnsZeroAndRaisesNoClick) {
    auto m = RightClickMenu();
    // Escape and a click outside the popup are checked against the same expectations. The unary
    // plus turns each captureless lambda into a function pointer, so both share one element type
    // in the list.
    for (auto close :
         {+[](win::MenuLoop& l) { l.Escape(); }, +[](win::MenuLoop& l) { l.ClickOutside(); }}) {
        events.clear();
        win::SetMenuUser([&](win::MenuLoop& l) {
            // Position 1 in the popup is Remove Selected Items, whose index is 3, so "highlight 3"
            // is raised even though nothing is chosen.
            l.Highlight(1);
            close(l);
        });
        EXPECT_EQ(m->PopUpMenu(Variant("RightClickMenu")), 0);
        EXPECT_EQ(events, (std::vector<std::string>{"highlight 3", "exit"}));
    }
}

TEST_F(CMenusPopupTest, PositionComesFromTheArgumentsOrTheCursor) {
    auto m = RightClickMenu();
    win::SetCursorPos(30, 60);
    win::RECT r;
    win::SetMenuUser([&](win::MenuLoop& l) { win::GetWindowRect(l.Window(), &r); });
    // Only x is given, so y comes from the cursor (60).
    m->PopUpMenu(Variant("RightClickMenu"), Variant(int32_t(100)));
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 60);
    // Index 1 addresses the same root item by number. Only y is given, so x comes from the cursor
    // (30).
    m->PopUpMenu(Variant(int32_t(1)), M, Variant(int32_t(7)));
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.top, 7);
}

TEST_F(CMenusPopupTest, NothingIsShownForAnUnknownIndexOrAnItemWithoutSubmenu) {
    auto m = RightClickMenu();
    bool opened = false;
    win::SetMenuUser([&](win::MenuLoop&) { opened = true; });
    // Take is called first so that the Take below sees only what these two calls add.
    Take();
    EXPECT_EQ(m->PopUpMenu(Variant("nothing")), 0);
    // AddBlank exists but has no children, so there is no popup to show and 0 is returned.
    EXPECT_EQ(m->PopUpMenu(Variant("AddBlank")), 0);
    EXPECT_FALSE(opened);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(Take().empty());
    // Without Index: the root menu, whose item is shown.
    m->PopUpMenu();
    EXPECT_TRUE(opened);
}

TEST_F(CMenusPopupTest, AMnemonicOfTheShownMenuChoosesItsItem) {
    auto m = runtime::Make<cMenus>();
    m->CreateFromNothing(Variant(int32_t(hwnd)));
    m->AddItem(0, "Root", M, M, Variant("Root"));
    m->AddItem(1, "&Add", M, M, Variant("Add"));
    m->AddItem(1, "&Zap", M, M, Variant("Zap"));
    m->AddItem(0, "&Bee");  // another menu: not answered for the popup
    // This is the popup under Root. WM_MENUCHAR names it in lParam, and only letters of its own
    // items are answered.
    win::HMENU sub = m->ItemRecord(1)->hSubMenu;
    struct Case {
        uint16_t ch;
        win::LRESULT answer;
    };
    // An answer with high word 2 tells the system to run the item at the position in the low word.
    // 'a' picks Add at 0 and 'Z' picks Zap at 1, so matching ignores case. 'b' belongs to another
    // menu and 'q' to no item, so both get 0.
    for (const Case& c : {Case{'a', 0x20000}, Case{'Z', 0x20001}, Case{'b', 0}, Case{'q', 0}})
        EXPECT_EQ(win::SendMessage(hwnd, win::WM_MENUCHAR, win::MAKEWPARAM(c.ch, win::MF_POPUP),
                                   win::LPARAM(sub)),
                  c.answer)
            << char(c.ch);
    // The system menu's letters go on to the window.
    EXPECT_EQ(win::SendMessage(hwnd, win::WM_MENUCHAR, win::MAKEWPARAM('a', win::MF_SYSMENU),
                               win::LPARAM(sub)),
              2881);

    // Typing z inside the loop chooses Zap, and PopUpMenu returns its ID, 102.
    win::SetMenuUser([](win::MenuLoop& l) { l.Type('z'); });
    EXPECT_EQ(m->PopUpMenu(Variant("Root")), 102);
}

TEST_F(CMenusPopupTest, CommandsFromAMenuBarRaiseClickByKeyAndGoOnToTheWindow) {
    auto m = runtime::Make<cMenus>();
    // No window is given here; BuildOn later attaches the menu to hwnd as its menu bar.
    m->CreateFromNothing();
    // IDs 100 to 103 go to indices 1 to 4. Copy and copy have keys that differ only in case.
    m->AddItem(0, "Copy", M, M, Variant("Copy"));
    m->AddItem(0, "copy", M, M, Variant("copy"));
    m->AddItem(0, "Plain");
    m->AddItem(0, "Plain too");
    Watch(*m);
    m->BuildOn(hwnd);
    EXPECT_EQ(win::GetMenu(hwnd), m->Handle());
    Take();
    struct Case {
        win::UINT id;
        win::LPARAM lParam;
        const char* event;
    };
    // Click carries the index found from the item's key, and key lookup takes the last match
    // ignoring case, so IDs 100 and 101 both raise click 2. Keyless items raise their own index. A
    // nonzero lParam (a command from a control) and an unknown ID raise nothing, and every send
    // returns the window's own answer.
    for (const Case& c : {Case{100, 0, "click 2"}, Case{101, 0, "click 2"}, Case{102, 0, "click 3"},
                          Case{103, 0, "click 4"}, Case{100, 77, nullptr}, Case{999, 0, nullptr}}) {
        events.clear();
        EXPECT_EQ(win::SendMessage(hwnd, win::WM_COMMAND, c.id, c.lParam), 2731);
        EXPECT_EQ(events, c.event ? std::vector<std::string>{c.event} : std::vector<std::string>{});
    }
    EXPECT_EQ(Take(), Log(6, "prev 273"));

    // Chosen through the menu bar: the command arrives after the menu loop.
    events.clear();
    // With the scripted user removed, ClickMenuBar chooses bar position 2, Plain at index 3. Its
    // Click appears only once PumpMessages delivers the command.
    win::SetMenuUser(nullptr);
    win::ClickMenuBar(hwnd, 2);
    win::PumpMessages();
    EXPECT_EQ(events, std::vector<std::string>{"click 3"});
}

TEST_F(CMenusPopupTest, SelectionRaisesHighlightOrExitAndErasingIsSwallowed) {
    auto m = RightClickMenu();
    Take();
    // ID 102 with MF_HILITE is Remove Selected Items, index 3.
    win::SendMessage(hwnd, win::WM_MENUSELECT, win::MAKEWPARAM(102, win::MF_HILITE), 0);
    // Flags 0xFFFF with no menu handle is the system's sign that the menu closed, and it raises
    // MenuExit. The MF_POPUP selection on the next line raises MenuExit as well.
    win::SendMessage(hwnd, win::WM_MENUSELECT, win::MAKEWPARAM(0, 0xFFFF), 0);
    win::SendMessage(hwnd, win::WM_MENUSELECT, win::MAKEWPARAM(7, win::MF_POPUP), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"highlight 3", "exit", "exit"}));
    // WM_ERASEBKGND is answered with 0 and not passed on: the log below holds three entries, one
    // per WM_MENUSELECT send.
    EXPECT_EQ(win::SendMessage(hwnd, win::WM_ERASEBKGND, 0, 0), 0);
    EXPECT_EQ(Take(), (Log{"prev 287", "prev 287", "prev 287"}));
}

}  // namespace
