// The route options dialog as its picture shows it: the Schedule tab's time pickers read as a
// time of day and a duration, in the faces pictures are drawn with.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "dialogs/frm_route_options.h"
#include "platform/gdi/gdi.h"
#include "tests/dialogs/settings_dialogs_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/control_font.h"
#include "tests/support/test_home.h"
#include "tests/support/xlsx_package.h"

namespace dlgtest {
namespace {

using qip::frmRouteOptions;

// The ink of a text: which pixels of an area differ from its background, cut to the ink's
// bounds, one row of '#' and '.' a line.
using Ink = std::vector<std::string>;

template <typename Pixel>
Ink InkIn(const win::RECT& area, Pixel pixel, win::COLORREF background) {
    Ink rows;
    for (int y = area.top; y < area.bottom; ++y) {
        std::string row;
        for (int x = area.left; x < area.right; ++x) row += pixel(x, y) != background ? '#' : '.';
        rows.push_back(row);
    }
    while (!rows.empty() && rows.back().find('#') == std::string::npos) rows.pop_back();
    while (!rows.empty() && rows.front().find('#') == std::string::npos) rows.erase(rows.begin());
    size_t left = std::string::npos, right = 0;
    for (const auto& row : rows) {
        size_t first = row.find('#');
        if (first == std::string::npos) continue;
        left = std::min(left, first);
        right = std::max(right, row.rfind('#') + 1);
    }
    for (auto& row : rows) row = row.substr(left, right - left);
    return rows;
}

int Px(double twips) {
    return int(std::lround(twips / 15));
}

// A control's rectangle in the picture of its form: the client area lies inside the border at
// the window's bottom, and a control's place is its container's plus its own.
win::RECT PlaceInPicture(const forms::Form& form, const forms::Control& control) {
    int border = (Px(form.Width()) - Px(form.ScaleWidth())) / 2;
    int x = border, y = Px(form.Height()) - Px(form.ScaleHeight()) - border;
    for (const forms::Control* c = control.Container(); c; c = c->Container()) {
        x += Px(c->Left());
        y += Px(c->Top());
    }
    x += Px(control.Left());
    y += Px(control.Top());
    return win::RECT{x, y, x + Px(control.Width()), y + Px(control.Height())};
}

// The ink of a text drawn alone in a control's font, as a reader compares it.
Ink InkOfText(const std::string& text, const forms::StdFont& font) {
    win::HDC screen = win::GetDC(0);
    win::HDC dc = win::CreateCompatibleDC(screen);
    win::HBITMAP bitmap = win::CreateCompatibleBitmap(screen, 200, 40);
    win::ReleaseDC(0, screen);
    win::HGDIOBJ oldBitmap = win::SelectObject(dc, bitmap);
    win::RECT all{0, 0, 200, 40};
    win::FillRect(dc, &all, win::HBRUSH(win::GetStockObject(win::WHITE_BRUSH)));
    win::HFONT f = qiptest::CreateFontOf(font);
    win::HGDIOBJ oldFont = win::SelectObject(dc, f);
    win::SetBkMode(dc, win::TRANSPARENT);
    win::TextOut(dc, 10, 10, text.c_str(), int(text.size()));
    Ink ink = InkIn(
        all, [&](int x, int y) { return win::GetPixel(dc, x, y); }, 0xFFFFFF);
    win::SelectObject(dc, oldFont);
    win::DeleteObject(f);
    win::SelectObject(dc, oldBitmap);
    win::DeleteObject(bitmap);
    win::DeleteDC(dc);
    return ink;
}

TEST_F(SettingsDialogTest, TheScheduleTabsPickersShowATimeOfDayAndADuration) {
    user.On("frmRouteOptions")
        .Do([](forms::Form& form) {
            auto& f = dynamic_cast<frmRouteOptions&>(form);
            f.SSTab1.Tab(4);  // "Schedule"
            std::string shot = (qiptest::Home() / "schedule.png").string();
            win::SetTestFontLetters(true);  // as pictures for people are drawn
            ASSERT_TRUE(forms::SaveFormPicture(f, shot));
            qiptest::PngPicture picture = qiptest::ReadPng(qiptest::ReadTextFile(shot));
            ASSERT_GT(picture.width, 0u);
            auto pixel = [&](int x, int y) {
                size_t i = (size_t(y) * picture.width + size_t(x)) * 3;
                return win::RGB(picture.rgb[i], picture.rgb[i + 1], picture.rgb[i + 2]);
            };
            // The defaults; the stop pickers are disabled until their boxes are checked.
            for (auto [picker, text] : {std::pair{&f.DTStart, "9:00 AM"},
                                        {&f.DTEnd, "5:00 PM"},
                                        {&f.DTStopAfter, "4h 0m"},
                                        {&f.DTStopWait, "0h 15m"}}) {
                // The picker's place in the picture: inside its sunken edge, left of its
                // up-down buttons.
                win::RECT r = PlaceInPicture(f, *picker);
                win::RECT area{r.left + 2, r.top + 2,
                               r.right - 2 - win::GetSystemMetrics(win::SM_CXVSCROLL),
                               r.bottom - 2};
                EXPECT_EQ(InkIn(area, pixel, win::GetSysColor(win::COLOR_WINDOW)),
                          InkOfText(text, *picker->Font()))
                    << picker->Name();
            }
            win::SetTestFontLetters(false);
        })
        .Close();
    qip::ShowRouteOptions();
}

}  // namespace
}  // namespace dlgtest
