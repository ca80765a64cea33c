// The item model of cMenus and how menus are built and changed.
#include "menus/c_menus.h"

#include <gtest/gtest.h>

#include "runtime/convert.h"
#include "tests/menus/c_menus_fixture.h"

namespace {

using namespace menustest;
using qip::cMenus;

using CMenusModelTest = MenusTest;

// M stands in wherever an optional argument is left out.
const Variant M = Variant::Missing();

TEST_F(CMenusModelTest, ItemsAreAddressedByPlaceOrByTheLastKeyThatMatches) {
    auto m = runtime::Make<cMenus>();
    m->CreateFromNothing(Variant(int32_t(hwnd)));
    // The keys Edit, edit, Copy, Paste and Cut get indices 1 to 5 and IDs 100 to 104.
    for (const char* key : {"Edit", "edit", "Copy", "Paste", "Cut"})
        m->AddItem(0, std::string("cap ") + key, M, M, Variant(key));
    struct Case {
        Variant key;
        int32_t index;
    };
    // IndexForKey ignores case and takes the last match, so EDIT gives 2, not 1. Numbers and
    // numeric strings address by place, so "3", 3 and 4.0 all work. 0, 6 (past the fifth and last
    // item) and an unknown key give 0.
    for (const Case& c : {Case{Variant("EDIT"), 2}, Case{Variant("3"), 3},
                          Case{Variant(int32_t(0)), 0}, Case{Variant(int32_t(6)), 0},
                          Case{Variant(4.0), 4}, Case{Variant("nope"), 0}, Case{Variant("cut"), 5}})
        EXPECT_EQ(m->IndexForKey(c.key), c.index) << runtime::CStr(c.key);

    // Omitted: the current index; 0 addresses nothing.
    EXPECT_EQ(m->ItemCaption(), "");
    EXPECT_EQ(m->ItemID(), 0);
    // CurrentMenuIndex sets the index used whenever the item argument is omitted, as ItemTag(M,
    // ...) does next.
    m->CurrentMenuIndex(3);
    EXPECT_EQ(m->ItemCaption(), "cap Copy");
    m->ItemTag(M, "t");
    EXPECT_EQ(m->ItemTag(Variant(int32_t(3))), "t");
    // IDs run from 100 to 104 for indices 1 to 5, so 104 is index 5 and 99 is no item.
    EXPECT_EQ(m->IndexForID(104), 5);
    EXPECT_EQ(m->IndexForID(99), 0);
}

TEST_F(CMenusModelTest, IdentifiersCountFromOneHundredWhateverTheParent) {
    auto m = runtime::Make<cMenus>();
    m->CreateFromNothing(Variant(int32_t(hwnd)));
    // AddItem returns the new item's index. Its first argument is the parent's index, with 0
    // meaning the root.
    EXPECT_EQ(m->AddItem(0, "A"), 1);
    EXPECT_EQ(m->AddItem(1, "A1"), 2);
    EXPECT_EQ(m->AddItem(0, "B"), 3);
    EXPECT_EQ(m->AddItem(2, "A1a"), 4);
    // Each ID is 99 plus the index, that is, 100 plus the order of adding. So A1a, added fourth
    // under index 2, gets 103.
    for (int32_t i = 1; i <= 4; ++i) EXPECT_EQ(m->ItemID(Variant(i)), 99 + i);
    // The parent of item 4 is A1, whose ID is 101.
    EXPECT_EQ(m->ItemParentID(Variant(int32_t(4))), 101);
    EXPECT_FALSE(m->ItemParentIndex(Variant(int32_t(1))));
    EXPECT_TRUE(m->ItemParentIndex(Variant(int32_t(2))));
    // A parent that is no item: nothing added.
    EXPECT_EQ(m->AddItem(9, "X"), 0);
    EXPECT_EQ(m->ItemCount(), 4);
}

TEST_F(CMenusModelTest, ItemsGoIntoRootAndSubmenusAsOwnerDrawnMenuItems) {
    auto m = runtime::Make<cMenus>();
    m->CreateFromNothing(Variant(int32_t(hwnd)));
    m->AddItem(0, "Root");
    m->AddItem(1, "X", M, M, M, /*Enabled=*/false, /*Checked=*/true);
    // A caption of " - " makes a separator, while "--" below stays a text item.
    m->AddItem(1, " - ");
    m->AddItem(1, "--", M, M, M, true, false, qip::mcs_Normal, M, M, false, M, M, /*Break=*/true);
    // Root's children live in a submenu created for it, found at position 0 of the root menu.
    win::HMENU sub = win::GetSubMenu(m->Handle(), 0);
    ASSERT_NE(sub, 0u);
    EXPECT_EQ(m->ItemRecord(1)->hSubMenu, sub);
    EXPECT_EQ(Ids(sub), (std::vector<win::UINT>{101, 102, 103}));
    struct Case {
        win::UINT pos, type, state;
    };
    // Every item is owner-drawn. State 3 is the Win32 disabled state, combined here with
    // MFS_CHECKED. The separator and the break appear as type flags.
    for (const Case& c : {Case{0, win::MFT_OWNERDRAW, 3 | win::MFS_CHECKED},
                          Case{1, win::MFT_OWNERDRAW | win::MFT_SEPARATOR, 0},
                          Case{2, win::MFT_OWNERDRAW | win::MFT_MENUBREAK, 0}}) {
        win::MENUITEMINFO info = Info(sub, c.pos);
        EXPECT_EQ(info.fType, c.type) << c.pos;
        EXPECT_EQ(info.fState, c.state) << c.pos;
    }
    EXPECT_TRUE(m->ItemSeparator(Variant(int32_t(3))));
    EXPECT_FALSE(m->ItemSeparator(Variant(int32_t(4))));
    EXPECT_EQ(m->ItemCaption(Variant(int32_t(4))), "--");
    EXPECT_FALSE(m->ItemEnabled(Variant(int32_t(2))));
    EXPECT_TRUE(m->ItemChecked(Variant(int32_t(2))));
    EXPECT_TRUE(m->ItemBreak(Variant(int32_t(4))));
    // Index is the 0-based position inside the item's own menu: " - " is the second child of Root.
    EXPECT_EQ(m->ItemRecord(3)->Index, 1);
}

TEST_F(CMenusModelTest, BeforePlacesTheItemAndShiftsItsSiblingsOnlyInTheSameMenu) {
    auto m = runtime::Make<cMenus>();
    m->CreateFromNothing(Variant(int32_t(hwnd)));
    for (const char* k : {"A", "B", "C"}) m->AddItem(0, k, M, M, Variant(k));
    // The Before argument names the sibling to insert ahead of, so N takes position 1 and B and C
    // move down one. N's index 4 and ID 103 follow the order of adding, not its position.
    EXPECT_EQ(m->AddItem(0, "N", M, Variant("B"), Variant("N")), 4);
    EXPECT_EQ(m->ItemRecord(4)->Index, 1);
    EXPECT_EQ(m->ItemRecord(1)->Index, 0);
    EXPECT_EQ(m->ItemRecord(2)->Index, 2);
    EXPECT_EQ(m->ItemRecord(3)->Index, 3);
    // Positions 0 to 3 of the root menu hold A, N, B and C.
    EXPECT_EQ(Ids(m->Handle()), (std::vector<win::UINT>{100, 103, 101, 102}));

    // Before an item of another menu: appended to the target menu.
    m->AddItem(1, "A1", M, M, Variant("A1"));
    // C is in the root menu, not in A's submenu. So A2 goes to the end of that submenu after A1,
    // and C is not shifted.
    EXPECT_EQ(m->AddItem(1, "A2", M, Variant("C")), 6);
    EXPECT_EQ(m->ItemRecord(6)->Index, 1);
    EXPECT_EQ(Ids(m->ItemRecord(1)->hSubMenu), (std::vector<win::UINT>{104, 105}));
    EXPECT_EQ(m->ItemRecord(3)->Index, 3);
}

TEST_F(CMenusModelTest, TheFirstAmpersandOfACaptionMarksTheMnemonic) {
    auto m = runtime::Make<cMenus>();
    m->CreateFromNothing(Variant(int32_t(hwnd)));
    struct Case {
        const char* caption;
        const char* accelChar;
    };
    // Only the first ampersand counts. A doubled one is a literal &, and a trailing one marks
    // nothing, so "&&a &b" has no mnemonic even though &b follows. The letter is stored
    // upper-case, as "&open" giving O shows.
    const Case cases[] = {{"Save &As", "A"}, {"Fish && Chips", ""}, {"End&", ""},
                          {"&&a &b", ""},    {"&open", "O"},        {"none", ""}};
    for (const Case& c : cases) {
        int32_t i = m->AddItem(0, c.caption);
        EXPECT_EQ(m->ItemRecord(i)->AccelChar, c.accelChar) << c.caption;
    }
    // A later caption without one keeps the earlier mnemonic.
    m->ItemCaption(Variant(int32_t(1)), "Plain");
    EXPECT_EQ(m->ItemRecord(1)->AccelChar, "A");
    EXPECT_EQ(m->ItemCaption(Variant(int32_t(1))), "Plain");
}

TEST_F(CMenusModelTest, RemovingAParentTakesItsSubtreeAndClosesTheGap) {
    auto m = runtime::Make<cMenus>();
    m->CreateFromNothing(Variant(int32_t(hwnd)));
    m->AddItem(0, "A", M, M, Variant("A"));
    m->AddItem(0, "P", M, M, Variant("P"));
    m->AddItem(0, "C", M, M, Variant("C"));
    // P (index 2) gets P1 (4) and P2 (5), and P1 gets P1a (6), so P and P1 each own a submenu.
    m->AddItem(2, "P1");
    m->AddItem(2, "P2");
    m->AddItem(4, "P1a");
    win::HMENU sub = m->ItemRecord(2)->hSubMenu;
    win::HMENU subSub = m->ItemRecord(4)->hSubMenu;
    size_t menusBefore = win::MenuCount();

    // Removing P also removes P1, P2 and P1a and destroys both submenus, leaving A and C. C's
    // index drops from 3 to 2 and its position from 2 to 1, while the IDs 100 and 102 stay as they
    // were.
    m->RemoveItem(Variant("P"));
    EXPECT_EQ(m->ItemCount(), 2);
    EXPECT_EQ(m->ItemKey(2), "C");
    EXPECT_EQ(m->ItemRecord(2)->Index, 1);
    EXPECT_EQ(Ids(m->Handle()), (std::vector<win::UINT>{100, 102}));
    EXPECT_FALSE(win::IsMenu(sub));
    EXPECT_FALSE(win::IsMenu(subSub));
    EXPECT_TRUE(win::IsMenu(m->Handle()));
    // Exactly the two submenus were destroyed.
    EXPECT_EQ(win::MenuCount(), menusBefore - 2);
    // A later item still goes to the end of the closed-up menu.
    m->AddItem(0, "D");
    EXPECT_EQ(m->ItemRecord(3)->Index, 2);
    // An index that names nothing changes nothing.
    m->RemoveItem(Variant("P"));
    EXPECT_EQ(m->ItemCount(), 3);
}

TEST_F(CMenusModelTest, CreateFromNothingRepeatsUntilAWindowBindsIt) {
    size_t windows = win::WindowCount();
    {
        auto m = runtime::Make<cMenus>();
        // CreateFromNothing returns false on every call shown here. Without a window, each call
        // makes a fresh menu handle.
        EXPECT_FALSE(m->CreateFromNothing());
        win::HMENU first = m->Handle();
        EXPECT_TRUE(win::IsMenu(first));
        EXPECT_FALSE(m->CreateFromNothing());
        win::HMENU second = m->Handle();
        EXPECT_NE(second, first);
        // Given a window, it makes yet another handle and subclasses the window. A second call
        // with the same window keeps that handle.
        EXPECT_FALSE(m->CreateFromNothing(Variant(int32_t(hwnd))));
        win::HMENU bound = m->Handle();
        EXPECT_NE(bound, second);
        m->CreateFromNothing(Variant(int32_t(hwnd)));
        EXPECT_EQ(m->Handle(), bound);
        // Subclassed: the background is not erased.
        EXPECT_EQ(win::SendMessage(hwnd, win::WM_ERASEBKGND, 0, 0), 0);
        m->AddItem(0, "A");
        m->AddItem(1, "A1");
        // Four menus are live: first, second, bound and A's submenu. The replaced handles still
        // count while the object lives.
        EXPECT_EQ(win::MenuCount(), 4u);
    }
    // Every popup it made goes with it, the replaced ones too; the window is back as it was.
    EXPECT_EQ(win::MenuCount(), 0u);
    EXPECT_EQ(win::GetWindowLongPtr(hwnd, win::GWLP_WNDPROC), original);
    // With the subclass gone, WM_ERASEBKGND reaches the window's own procedure again and gets its
    // answer.
    EXPECT_EQ(win::SendMessage(hwnd, win::WM_ERASEBKGND, 0, 0), 201);
    EXPECT_EQ(win::WindowCount(), windows);
    EXPECT_EQ(qip::modSubClass::EnrolledCount(), 0u);
    EXPECT_EQ(win::LiveObjects().Total(), 0);
}

TEST_F(CMenusModelTest, MenuBackedAccessorsWriteTheMenuItem) {
    auto m = runtime::Make<cMenus>();
    m->CreateFromNothing(Variant(int32_t(hwnd)));
    m->AddItem(0, "A");
    m->AddItem(0, "B");
    Variant two(int32_t(2));
    // ItemEnabled(false) writes the Win32 disabled state, 3, into the menu item. The later setters
    // clear it again.
    m->ItemEnabled(two, false);
    EXPECT_EQ(Info(m->Handle(), 1).fState, 3u);
    m->ItemChecked(two, true);
    EXPECT_EQ(Info(m->Handle(), 1).fState, 3u | win::MFS_CHECKED);
    m->ItemEnabled(two, true);
    m->ItemChecked(two, false);
    EXPECT_EQ(Info(m->Handle(), 1).fState, 0u);
    m->ItemBreak(two, true);
    EXPECT_EQ(Info(m->Handle(), 1).fType, win::MFT_OWNERDRAW | win::MFT_MENUBREAK);
    // A true Break is stored as -1.
    EXPECT_EQ(m->ItemRecord(2)->Break, -1);
    m->ItemSeparator(two, true);
    EXPECT_TRUE(m->ItemRecord(2)->Separator);
    win::MENUITEMINFO info = Info(m->Handle(), 1);
    // Turning the item into a separator keeps its ID, 101, and its break flag.
    EXPECT_EQ(info.wID, 101u);
    EXPECT_EQ(info.fType, win::MFT_OWNERDRAW | win::MFT_MENUBREAK | win::MFT_SEPARATOR);
    // Nothing addressed: getters give the empty value, setters do nothing.
    m->ItemEnabled(Variant("none"), false);
    EXPECT_FALSE(m->ItemEnabled(Variant("none")));
    EXPECT_EQ(Info(m->Handle(), 0).fState, 0u);
}

TEST_F(CMenusModelTest, HelpTextUsesTheListsOwnIndexAndItemKeyRaisesOutOfRange) {
    auto m = runtime::Make<cMenus>();
    m->CreateFromNothing(Variant(int32_t(hwnd)));
    // A is given the tenth argument. For B, the twelfth and thirteenth set owner-draw ID 7 and
    // data "8", and the fifteenth sets a description.
    m->AddItem(0, "A", M, M, Variant("A"), true, false, qip::mcs_Normal, M, Variant("help A"));
    m->AddItem(0, "B", M, M, M, true, false, qip::mcs_Radio, M, M, false, Variant(int32_t(7)),
               Variant("8"), false, Variant("desc B"));
    // HelpText addresses an item by its ID followed by #, or by a number taken as the list's own
    // index. A key such as "A", or an index past the end, gives an empty string.
    EXPECT_EQ(m->HelpText(Variant("100#")), "help A");
    EXPECT_EQ(m->HelpText(Variant(int32_t(1))), "help A");
    EXPECT_EQ(m->HelpText(Variant("A")), "");
    EXPECT_EQ(m->HelpText(Variant(int32_t(5))), "");
    m->HelpText(Variant("101#"), "help B");
    EXPECT_EQ(m->ItemHelpText(Variant(int32_t(2))), "help B");
    // A's tenth argument is read back by both HelpText and ItemDescription, while B's help text
    // and description stay separate.
    EXPECT_EQ(m->ItemDescription(Variant(int32_t(1))), "help A");
    EXPECT_EQ(m->ItemDescription(Variant(int32_t(2))), "desc B");
    EXPECT_EQ(m->ItemOwnerDrawID(Variant(int32_t(2))), 7);
    // The string "8" comes back as the number 8.
    EXPECT_EQ(m->ItemOwnerDrawData(Variant(int32_t(2))), 8);
    EXPECT_EQ(m->ItemCheckedStyle(Variant(int32_t(2))), qip::mcs_Radio);
    EXPECT_EQ(m->ItemKey(1), "A");
    // B was given no key, so its key is empty. Indices 0 and 3 lie outside 1 to 2 and raise
    // runtime error 9.
    EXPECT_EQ(m->ItemKey(2), "");
    EXPECT_EQ(ErrorOf([&] { m->ItemKey(3); }), 9);
    EXPECT_EQ(ErrorOf([&] { m->ItemKey(0); }), 9);
}

TEST_F(CMenusModelTest, PropertiesStartAsTheSystemMenuAndTheFontFollowsOnlyANewFace) {
    auto m = runtime::Make<cMenus>();
    // A fresh cMenus, before any Create call, starts with these colours and with ConsumeKeys set.
    EXPECT_EQ(m->HighlightForeColor(), 0xFFFFFF);
    EXPECT_EQ(m->HighlightColor(), int32_t(0x8000000Du));
    EXPECT_EQ(m->BackColor(), int32_t(0x80000004u));
    EXPECT_EQ(m->ForeColor(), int32_t(0x80000007u));
    EXPECT_TRUE(m->ConsumeKeys());
    // RightToLeft stores any nonzero value as -1, and 0 as 0.
    m->RightToLeft(5);
    EXPECT_EQ(m->RightToLeft(), -1);
    m->RightToLeft(0);
    EXPECT_EQ(m->RightToLeft(), 0);

    win::NONCLIENTMETRICS ncm;
    win::SystemParametersInfo(win::SPI_GETNONCLIENTMETRICS, 340, &ncm, 0);
    // ItemHeight is the menu font's text height plus 6, or plus 9 in the XP draw style.
    int32_t fontHeight = win::TestFontMetrics(ncm.lfMenuFont).tmHeight;
    EXPECT_EQ(m->ItemHeight(), fontHeight + 6);
    m->DrawStyle(qip::mds_XP);
    EXPECT_EQ(m->ItemHeight(), fontHeight + 9);

    std::string face = m->Font()->Name;
    auto same = forms::MakeFont(face, 24, true);
    // A font whose face is already in use is not taken: Font() still returns a different object,
    // and the item height is unchanged.
    m->Font(same);
    EXPECT_FALSE(same->Bold);
    EXPECT_NE(m->Font(), same);
    EXPECT_EQ(m->ItemHeight(), fontHeight + 9);

    auto other = forms::MakeFont("MS Sans Serif", 12, true);
    m->Font(other);
    EXPECT_EQ(m->Font(), other);
    // A new face is taken and the height recomputed: 16 + 16 / 5 + 9 = 16 + 3 + 9 = 28.
    EXPECT_EQ(m->ItemHeight(), 16 + 16 / 5 + 9);
    // Passing nullptr goes back to the starting face and its height.
    m->Font(nullptr);
    EXPECT_EQ(m->Font()->Name, face);
    EXPECT_EQ(m->ItemHeight(), fontHeight + 9);
}

TEST_F(CMenusModelTest, ReplaceItemKeepsTheMenuItemAsItWas) {
    auto m = runtime::Make<cMenus>();
    m->CreateFromNothing(Variant(int32_t(hwnd)));
    m->AddItem(0, "A");
    m->AddItem(0, "B", M, M, M, false, true);
    m->AddItem(2, "B1");
    m->AddItem(0, "C");
    win::MENUITEMINFO before = Info(m->Handle(), 1);
    // B is disabled, checked and has a submenu. ReplaceItem rebuilds it in place at position 1
    // with the same ID, state, type and submenu handle.
    m->ReplaceItem(Variant(int32_t(2)));
    win::MENUITEMINFO after = Info(m->Handle(), 1);
    EXPECT_EQ(after.wID, before.wID);
    EXPECT_EQ(after.fState, before.fState);
    EXPECT_EQ(after.fType, before.fType);
    EXPECT_EQ(after.hSubMenu, before.hSubMenu);
    // B1 (ID 102) lives in B's submenu, so the root menu still holds 100, 101 and 103.
    EXPECT_EQ(Ids(m->Handle()), (std::vector<win::UINT>{100, 101, 103}));
}

// A dialog whose menu controls pair with its menu bar's items in walk order.
class MenuControl : public forms::Control {
  public:
    // The tag given here comes back as the Tag of the item paired with this control.
    MenuControl(forms::Form& f, std::string name, std::string tag) : Control(f, std::move(name)) {
        Tag(std::move(tag));
    }
    std::string TypeName() const override { return "Menu"; }
};
class frmWithMenu : public forms::Form {
  public:
    frmWithMenu() : Form("frmWithMenu") {}
    // Menu controls are declared in the order the bar is walked: File, Open, separator, Exit,
    // Help. lblOther is not a menu control, so only five items are paired.
    MenuControl mnuFile{*this, "mnuFile", "file"};
    forms::Label lblOther{*this, "lblOther"};
    MenuControl mnuOpen{*this, "mnuOpen", "open"};
    MenuControl mnuSep{*this, "mnuSep", ""};
    MenuControl mnuExit{*this, "mnuExit", "exit"};
    MenuControl mnuHelp{*this, "mnuHelp", "help"};
};

TEST_F(CMenusModelTest, CreateFromFormTakesOverTheDialogsMenuBar) {
    frmWithMenu form;
    form.Load();
    // InsertMenuItem by position at UINT(-1) appends, so each menu holds its items in the order of
    // the calls.
    auto add = [](win::HMENU menu, win::UINT id, win::UINT type, const char* text,
                  win::HMENU sub = 0) {
        win::MENUITEMINFO info;
        info.fMask = win::MIIM_ID | win::MIIM_TYPE | win::MIIM_SUBMENU;
        info.wID = id;
        info.fType = type;
        info.hSubMenu = sub;
        info.dwTypeData = const_cast<char*>(text);
        win::InsertMenuItem(menu, win::UINT(-1), 1, &info);
    };
    // The bar's File item (ID 10) opens a popup holding Open (11), a separator and Exit (12). Help
    // (13) has no submenu.
    win::HMENU bar = win::CreateMenu(), file = win::CreatePopupMenu();
    add(file, 11, win::MFT_STRING, "&Open\tCtrl+O");
    add(file, 0, win::MFT_SEPARATOR, nullptr);
    add(file, 12, win::MFT_STRING, "E&xit\tAlt+F4\tmore");
    add(bar, 10, win::MFT_STRING, "&File", file);
    add(bar, 13, win::MFT_STRING, "Help");
    win::SetMenu(form.hWnd(), bar);

    auto m = runtime::Make<cMenus>();
    // CreateFromForm keeps the form's own bar handle and takes the form's window as the key owner.
    m->CreateFromForm(&form);
    EXPECT_EQ(m->Handle(), bar);
    EXPECT_EQ(m->hWndKeyOwner(), form.hWnd());
    ASSERT_EQ(m->ItemCount(), 5);
    struct Case {
        const char* name;
        const char* caption;
        const char* accel;
        bool top;
        int32_t parent, index;
    };
    // Text after the first tab is the accelerator and is cut off the caption, and anything after a
    // second tab is dropped. Children record the bar item's ID, 10, as their ParentID, and bar
    // items record 0.
    const Case cases[] = {{"mnuFile", "&File", "", true, 0, 0},
                          {"mnuOpen", "&Open", "Ctrl+O", false, 10, 0},
                          {"mnuSep", "", "", false, 10, 1},
                          {"mnuExit", "E&xit", "Alt+F4", false, 10, 2},
                          {"mnuHelp", "Help", "", true, 0, 1}};
    for (int32_t i = 1; i <= 5; ++i) {
        const Case& c = cases[i - 1];
        const qip::clsStoreMenu* r = m->ItemRecord(i);
        EXPECT_EQ(r->Name, c.name);
        EXPECT_EQ(r->Caption, c.caption) << c.name;
        EXPECT_EQ(r->KeyAccel, c.accel) << c.name;
        EXPECT_EQ(r->TopMenu, c.top) << c.name;
        EXPECT_EQ(r->ParentID, c.parent) << c.name;
        EXPECT_EQ(r->Index, c.index) << c.name;
        EXPECT_EQ(r->AccelChar, "") << c.name;
        // Every walked item becomes owner-drawn in the menu it sits in.
        EXPECT_TRUE(Info(r->hMenu, win::UINT(r->Index)).fType & win::MFT_OWNERDRAW) << c.name;
    }
    EXPECT_TRUE(m->ItemRecord(1)->HasSub);
    EXPECT_EQ(m->ItemRecord(3)->Tag, "");
    EXPECT_EQ(m->ItemRecord(4)->Tag, "exit");
    EXPECT_EQ(m->AccelList(), "");  // walked accelerators are shown, not acted on
    // Items added to the root now are menu-bar items, and the bar is drawn again.
    size_t draws = win::DrawMenuBarCount(form.hWnd());
    // Tools is appended as the sixth item. Because it sits on the bar, the form's bar is drawn
    // again exactly once.
    EXPECT_EQ(m->AddItem(0, "Tools"), 6);
    EXPECT_TRUE(m->ItemTopMenu(Variant(int32_t(6))));
    EXPECT_EQ(win::DrawMenuBarCount(form.hWnd()), draws + 1);
    // A menu-bar item takes no accelerator.
    m->ItemKeyAccel(Variant(int32_t(6)), "F2");
    EXPECT_EQ(m->ItemKeyAccel(Variant(int32_t(6))), "");
    m = nullptr;
    form.Unload();
}

TEST_F(CMenusModelTest, NoHandleIsLeftBehindAfterCreateShowAndDestroy) {
    size_t windows = win::WindowCount();
    {
        auto m = runtime::Make<cMenus>();
        m->DrawStyle(qip::mds_XP);
        m->CreateFromNothing(Variant(int32_t(hwnd)));
        m->AddItem(0, "", M, M, Variant("Root"));
        m->AddItem(1, "A", Variant("Ctrl+A"));
        m->AddItem(1, "-");
        m->AddItem(1, "B", M, M, M, false, true);
        m->AddItem(4, "B1");
        // The scripted user moves the highlight to A and then to B, the disabled item with a
        // submenu, and presses Enter, all before the object goes out of scope.
        win::SetMenuUser([](win::MenuLoop& l) {
            l.Highlight(0);
            l.Highlight(2);
            l.Enter();
        });
        m->PopUpMenu(Variant("Root"));
        win::SetMenuUser(nullptr);
    }
    EXPECT_EQ(win::MenuCount(), 0u);
    EXPECT_EQ(win::WindowCount(), windows);
    EXPECT_EQ(win::LiveObjects().Total(), 0);
    EXPECT_EQ(qip::modSubClass::Hook(), 0);
}

}  // namespace
