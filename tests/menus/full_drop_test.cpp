/*
 * Checks that CFullDrop, once handed a combo box's window through hWnd, makes that combo's drop
 * list tall enough for all its items. When the list would run past the bottom of the screen, it
 * opens above the combo instead. Setting hWnd replaces the combo's window procedure with MHookMe's
 * hooked procedure and keeps the old one in the window property OldWindowProc. Setting another
 * window first restores the previous one, and destroying the object restores the last one hooked.
 * Each test loads a full-screen form with two combo boxes, resetting forms, GDI and system state
 * around it.
 */
#include "menus/full_drop.h"

#include <gtest/gtest.h>

#include "platform/forms/forms.h"
#include "platform/forms/testing.h"
#include "platform/gdi/gdi.h"
#include "platform/system/system.h"

namespace {

using namespace win;
using qip::CFullDrop;

class frmDrop : public forms::Form {
  public:
    frmDrop() : Form("frmDrop") {}
    forms::ComboBox cmbRouteCalc{*this, "cmbRouteCalc"};
    forms::ComboBox cmbOther{*this, "cmbOther"};

  protected:
    void Designer() override {
        Move(0, 0, 15360, 11520);                 // the whole 1024 x 768 screen
        cmbRouteCalc.Move(300, 1500, 3000, 315);  // 20,100 px, 200 x 21
        cmbOther.Move(300, 3000, 3000, 315);
    }
};

class FullDropTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sys::ResetForTests();
        forms::ResetForTests();
        ResetGdiForTests();
        form.Load();
    }
    void TearDown() override {
        forms::ResetForTests();
        ResetGdiForTests();
    }
    static RECT Rect(HWND h) {
        RECT r;
        GetWindowRect(h, &r);
        return r;
    }
    frmDrop form;
};

TEST_F(FullDropTest, TheListGrowsToItsItemsAndOpensUpwardsNearTheBottom) {
    struct Case {
        const char* name;
        int items;
        int comboTopPx;
        int screenHeight;
        RECT list;  // screen coordinates; the combo is at x 20, 200 wide, 21 high
    };
    // With 8 items the list is 106 px tall (8 × 13 plus 2 border pixels) under a combo 21 px high.
    // At top 641 it ends exactly at 768 and stays below. At top 642 it would end at 769, so it
    // opens upward with its bottom at the combo's top. An empty list is just the 2 border pixels.
    const Case cases[] = {
        {"room below", 8, 100, 768, {20, 121, 220, 227}},
        {"empty", 0, 100, 768, {20, 121, 220, 123}},
        {"exactly reaches the bottom", 8, 641, 768, {20, 662, 220, 768}},
        {"one pixel short", 8, 642, 768, {20, 536, 220, 642}},
        {"smaller screen", 8, 400, 480, {20, 294, 220, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayFacts facts = DefaultDisplayFacts();
        facts.height = c.screenHeight;
        SetDisplayFacts(facts);
        auto& cmb = form.cmbRouteCalc;
        cmb.Clear();
        for (int i = 0; i < c.items; ++i) cmb.AddItem("Item " + std::to_string(i));
        // Top takes twips, at 15 per pixel.
        cmb.Top(c.comboTopPx * 15.0);
        // Each case gets a fresh CFullDrop, and the previous one is released at the end of its
        // loop iteration.
        auto drop = runtime::Make<CFullDrop>();
        drop->hWnd(cmb.hWnd());
        cmb.OpenList();
        EXPECT_EQ(Rect(cmb.ListWindow()), c.list);
    }
}

TEST_F(FullDropTest, OnlyTheLastWindowStaysHookedAndReleaseRestoresTheCombo) {
    HWND first = form.cmbRouteCalc.hWnd(), second = form.cmbOther.hWnd();
    LONG_PTR firstProc = GetWindowLongPtr(first, GWLP_WNDPROC);
    LONG_PTR secondProc = GetWindowLongPtr(second, GWLP_WNDPROC);
    LONG_PTR hooked = ProcValue(qip::MHookMe::HookedWindowProc);
    for (int i = 0; i < 8; ++i) form.cmbRouteCalc.AddItem("x");

    auto drop = runtime::Make<CFullDrop>();
    drop->hWnd(first);
    drop->hWnd(first);  // the same window twice: hooked once
    EXPECT_EQ(GetWindowLongPtr(first, GWLP_WNDPROC), hooked);
    EXPECT_EQ(GetProp(first, "OldWindowProc"), firstProc);
    form.cmbRouteCalc.OpenList();
    // Once hooked, the list grows to its eight items: 121 + 106 = 227.
    EXPECT_EQ(Rect(form.cmbRouteCalc.ListWindow()).bottom, 227);

    // Hooking another window unhooks the first.
    drop->hWnd(second);
    EXPECT_EQ(GetWindowLongPtr(first, GWLP_WNDPROC), firstProc);
    EXPECT_EQ(GetWindowLongPtr(second, GWLP_WNDPROC), hooked);
    drop->hWnd(0xDEAD);  // not a window: only unhooks
    EXPECT_EQ(drop->hWnd(), second);
    EXPECT_EQ(GetWindowLongPtr(second, GWLP_WNDPROC), secondProc);

    drop->hWnd(first);
    // Releasing the object restores the procedure of the last window it hooked.
    drop.reset();
    EXPECT_EQ(GetWindowLongPtr(first, GWLP_WNDPROC), firstProc);
    // After release, the list keeps the size it is given here, 50 px set by MoveWindow, instead of
    // growing to its items.
    MoveWindow(form.cmbRouteCalc.ListWindow(), 0, 0, 200, 50);
    form.cmbRouteCalc.OpenList();  // as the system puts it
    EXPECT_EQ(Rect(form.cmbRouteCalc.ListWindow()), (RECT{20, 121, 220, 171}));
}

}  // namespace
