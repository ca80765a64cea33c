// The Get Data dialog's right-click menu as its user sees it: the look of its popup, read by
// pixels, and what its Remove leaves alone.
#include <string>
#include <vector>

#include "menus/c_menus.h"
#include "menus/ole.h"
#include "platform/gdi/gdi.h"
#include "platform/win32/menu.h"
#include "tests/getdata/getdata_fixture.h"

namespace {

using runtime::Variant;

constexpr win::COLORREF kRed = 0x0000FF;

// A 16 x 16 bitmap picture of one colour.
runtime::Ref<forms::StdPicture> Solid(win::COLORREF color) {
    win::HDC display = win::GetDC(0);
    win::HBITMAP bmp = win::CreateCompatibleBitmap(display, 16, 16);
    win::ReleaseDC(0, display);
    win::HDC dc = win::CreateCompatibleDC(0);
    win::HGDIOBJ old = win::SelectObject(dc, bmp);
    win::HBRUSH brush = win::CreateSolidBrush(color);
    win::RECT r{0, 0, 16, 16};
    win::FillRect(dc, &r, brush);
    win::DeleteObject(brush);
    win::SelectObject(dc, old);
    win::DeleteDC(dc);
    return qip::ole::CreateOwningPicture(forms::vbPicTypeBitmap, bmp);
}

// A pixel of the open popup, as a COLORREF.
win::COLORREF PopupPixel(const win::MenuLoop& loop, int x, int y) {
    win::PixelView v = win::WindowSurface(loop.Window());
    if (x < 0 || y < 0 || x >= v.width || y >= v.height) return win::CLR_INVALID;
    uint32_t p = v.pixels[size_t(y) * size_t(v.width) + size_t(x)];
    return win::RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

class GetDataMenuTest : public gdtest::GetDataTest {
  protected:
    void SetUp() override {
        GetDataTest::SetUp();
        f().Load();
        f().objExcel = app;
        f().LoadFields("$B$2", "");
    }
    void TearDown() override {
        win::SetMenuUser(nullptr);
        GetDataTest::TearDown();
    }
    qip::frmMain& f() { return qip::MainForm(); }
    void RightClick() { f().ListView2.MouseUp.Raise(forms::vbRightButton, 0, 100.0f, 100.0f); }
};

struct Sample {
    const char* what;
    int item;         // 0 Add Blank (not highlighted), 1 Remove (highlighted)
    int x;            // in the item; a negative x counts from its right edge
    bool midPicture;  // y: the middle row of the picture place, else the item's second row
    win::COLORREF color;
};

// The office look with its pictures: a margin band, a framed highlight and the picture in the
// margin (one pixel up and left while highlighted, over its shadow).
TEST_F(GetDataMenuTest, ThePopupHasTheOfficeLookAndItsPictures) {
    f().ImageList1.Clear();
    f().ImageList1.Add(std::nullopt, "ADDBLANK", Solid(kRed));
    f().ImageList1.Add(std::nullopt, "REMOVE", Solid(kRed));
    std::vector<win::MenuLoop::Item> items;
    std::vector<std::string> failures;
    const Sample samples[] = {
        {"margin", 0, 22, false, win::COLORREF(qip::SC_XPMargin)},
        {"back", 0, -3, false, win::COLORREF(qip::SC_XPBack)},
        {"picture", 0, 12, true, kRed},
        {"left of the picture", 0, 3, true, win::COLORREF(qip::SC_XPMargin)},
        {"highlight", 1, -5, false, win::COLORREF(qip::SC_XPHighlight)},
        {"highlight frame", 1, 1, false, win::COLORREF(qip::SC_XPBorder)},
        {"highlight frame right", 1, -2, false, win::COLORREF(qip::SC_XPBorder)},
        {"raised picture", 1, 2, true, kRed},
        {"picture shadow", 1, 19, true, win::COLORREF(win::GetSysColor(win::COLOR_BTNSHADOW))},
    };
    win::SetMenuUser([&](win::MenuLoop& loop) {
        items = loop.Items();
        if (items.size() != 2) return;
        loop.Highlight(1);
        for (const Sample& s : samples) {
            const win::RECT& r = items[size_t(s.item)].rect;
            int iy = r.top + (r.bottom - r.top - 16) / 2;  // the picture's top
            int x = s.x < 0 ? r.right + s.x : r.left + s.x;
            int y = s.midPicture ? iy + 8 : r.top + 1;
            win::COLORREF got = PopupPixel(loop, x, y);
            if (got != s.color)
                failures.push_back(std::string(s.what) + ": " + std::to_string(got) + " not " +
                                   std::to_string(s.color));
        }
        loop.Escape();
    });
    RightClick();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(failures, std::vector<std::string>{});
}

// Removing through the menu leaves the highlights of the available list as they are.
TEST_F(GetDataMenuTest, RemoveKeepsTheHighlightsOfTheAvailableList) {
    auto& selected = f().ListView2.ListItems();
    auto& available = f().ListView1.ListItems();
    ASSERT_GE(available.Count(), 3);
    selected.Clear();
    for (const char* text : {"S1", "S2", "S3"}) {
        auto item = selected.Add();
        item->Text(text);
        item->Tag("QIPZipCode");
    }
    for (const auto& item : available) item->Selected(false);
    available[1]->Selected(true);
    available[3]->Selected(true);
    selected[2]->Selected(true);
    win::SetMenuUser([](win::MenuLoop& loop) {
        loop.Highlight(loop.FindText("Remove Selected Items"));
        loop.Enter();
    });
    RightClick();
    EXPECT_EQ(selected.Count(), 2);
    std::vector<int> highlighted;
    for (const auto& item : available)
        if (item->Selected()) highlighted.push_back(item->Index());
    EXPECT_EQ(highlighted, (std::vector<int>{1, 3}));
}

}  // namespace
