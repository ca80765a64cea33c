#pragma once
// Fresh window manager, drawing and menu state per test, a recording window to own the menus,
// and helpers to read the Windows menu behind a cMenus object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menus/c_menus.h"
#include "platform/gdi/gdi.h"
#include "platform/win32/menu.h"
#include "tests/menus/menus_fixture.h"

namespace menustest {

using runtime::Variant;

class MenusTest : public RecorderTest {
  protected:
    void SetUp() override {
        RecorderTest::SetUp();
        win::ResetGdiForTests();
        win::ResetMenusForTests();
    }
    void TearDown() override {
        win::ResetMenusForTests();
        RecorderTest::TearDown();
    }

    // The identifiers of the menu's items in their positions.
    static std::vector<win::UINT> Ids(win::HMENU menu) {
        std::vector<win::UINT> out;
        for (int p = 0; p < win::GetMenuItemCount(menu); ++p) {
            win::MENUITEMINFO info;
            info.fMask = win::MIIM_ID;
            win::GetMenuItemInfo(menu, win::UINT(p), 1, &info);
            out.push_back(info.wID);
        }
        return out;
    }
    static win::MENUITEMINFO Info(win::HMENU menu, win::UINT pos) {
        win::MENUITEMINFO info;
        info.fMask = win::MIIM_ID | win::MIIM_STATE | win::MIIM_TYPE | win::MIIM_SUBMENU;
        win::GetMenuItemInfo(menu, pos, 1, &info);
        return info;
    }
};

}  // namespace menustest
