// The eight looks of the button: style 7 (every button of the system) pixel by pixel in each
// state, the state rings of style 2, the border colours of the other styles, and the border,
// caption, picture and focus drawing they share.
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>

#include "tests/controls/button_fixture.h"

namespace {

using namespace button_test;

constexpr int W = 89, H = 27;
constexpr win::COLORREF kBlack = 0, kWhite = 0xFFFFFF, kGrey = 0x808080;

struct Sample {
    int x, y;
    win::COLORREF color;
};

void ExpectPixels(kpButtons_H& b, const std::vector<Sample>& samples, const std::string& state) {
    for (const Sample& s : samples)
        EXPECT_EQ(win::GetPixel(b.hDC(), s.x, s.y), s.color)
            << state << " at " << s.x << "," << s.y << std::hex;
}

// "OK" in the bold test font sits in (37, 7, 51, 20): "O" fills columns 37 to 42 from row 9 to 17.
TEST_F(ButtonTest, StyleSevenInEachState) {
    const win::COLORREF dark = 0xABC0BF;  // white shifted by -64 with blue scaled
    ExpectPixels(ok(),
                 {{10, 13, kWhite},
                  {0, 13, kBlack},
                  {W - 1, 13, kBlack},
                  {44, 0, kBlack},
                  {44, H - 1, kBlack},
                  {1, 13, kWhite},
                  {44, 1, kWhite},
                  {W - 2, 13, dark},
                  {44, H - 2, dark},
                  {1, 1, kBlack},
                  {1, H - 2, kBlack},
                  {W - 2, 1, kBlack},
                  {W - 2, H - 2, kBlack},
                  {2, 2, kWhite},
                  {3, 3, kWhite},
                  {W - 3, H - 3, dark},
                  {38, 12, kBlack},
                  {37, 9, kBlack},
                  {36, 9, kWhite}},
                 "normal");
    MoveOnto(ok());
    ExpectPixels(ok(), {{10, 13, kWhite}, {38, 12, kBlack}, {W - 2, 13, dark}}, "hovered");
    Press(ok());
    ExpectPixels(ok(),
                 {{10, 13, 0x717170},
                  {2, 13, 0x616160},
                  {44, 2, 0x616160},
                  {W - 3, 13, kGrey},
                  {44, H - 3, kGrey},
                  {1, 13, 0x414140},
                  {44, 1, 0x414140},
                  {W - 2, 13, 0x717170},
                  {44, H - 2, 0x717170},
                  {0, 13, kBlack},
                  // the caption in the light face colour, one pixel right and down
                  {37, 12, 0x717170},
                  {38, 12, kWhite},
                  {39, 9, 0x717170},
                  {39, 10, kWhite},
                  // no background box between the letters
                  {44, 12, 0x717170}},
                 "pressed");
    Release(ok());
    ExpectPixels(ok(), {{10, 13, kWhite}, {38, 12, kBlack}}, "released");

    // The default button: a dotted rectangle two pixels around the caption.
    ok().Default(true);
    ASSERT_TRUE(ok().ShowDefaultLook());
    int dots = 0;
    for (int x = 30; x < 60; ++x) {
        if (win::GetPixel(ok().hDC(), x, 5) != kWhite) {
            EXPECT_TRUE(x >= 35 && x < 53) << x;
            ++dots;
        }
        EXPECT_EQ(win::GetPixel(ok().hDC(), x, 4), kWhite) << x;
    }
    EXPECT_GE(dots, 8);
    EXPECT_LE(dots, 10);
    EXPECT_NE(win::GetPixel(ok().hDC(), 35, 13) ^ win::GetPixel(ok().hDC(), 35, 14),
              0u);  // every other one

    // Disabled: the caption white one pixel right and down, under a grey copy.
    ok().Default(false);
    ok().BackColor(0x808080);  // a face of 0xA0A09F shows the white copy
    ok().Enabled(false);
    ExpectPixels(
        ok(),
        {{10, 13, 0xA0A09F}, {38, 12, kGrey}, {43, 12, kWhite}, {38, 18, kWhite}, {37, 9, kGrey}},
        "disabled");
}

TEST_F(ButtonTest, TheGetDataCaptionIsOrangeUntilPressed) {
    // "Get Data" at 9.75 points: 8 pixels a character, in (12, 6, 76, 21); "G" from row 8 to 18.
    const win::COLORREF orange = 0x0080FF;
    ExpectPixels(get(), {{14, 12, orange}, {12, 8, orange}, {11, 8, kWhite}}, "normal");
    MoveOnto(get(), 5, 5);
    ExpectPixels(get(), {{14, 12, orange}}, "hovered");
    Press(get(), 5, 5);
    ExpectPixels(get(), {{14, 12, kWhite}, {12, 8, 0x717170}, {13, 9, kWhite}}, "pressed");
}

// A hover caption colour of its own shows only while the cursor is on the button.
TEST_F(ButtonTest, TheHoverCaptionColourShowsWhileHovered) {
    const win::COLORREF red = 0x0000FF;
    for (int32_t style : {7, 0}) {
        ok().ButtonStyle(style);
        ok().HoverForeColor(int32_t(red));
        ExpectPixels(ok(), {{38, 12, kBlack}}, "normal");
        MoveOnto(ok());
        ExpectPixels(ok(), {{38, 12, red}, {37, 9, red}}, "hovered");
        win::MouseInput(win::WM_MOUSEMOVE, Screen(get(), 5, 5));
        sys::AdvanceClock(0.06);
        sys::DoEvents();
        ExpectPixels(ok(), {{38, 12, kBlack}}, "left");
    }
}

TEST_F(ButtonTest, StyleTwoRingsByState) {
    ok().ButtonStyle(2);
    auto colors = [&] {
        auto& c = ok().last.BorderColors;
        return std::vector<int32_t>(c.begin() + 1, c.end());
    };
    const int32_t outer = 0x733C00;
    MoveOnto(ok());
    EXPECT_EQ(colors(),
              (std::vector<int32_t>{0x6BCBFF, 0x8CDBFF, 0x6BCBFF, 0x31B2FF, 0x31B2FF, 0xA6E9FF,
                                    0x31B2FF, 0x0096E7, outer, outer, outer, outer}));
    ExpectPixels(ok(), {{1, 13, 0x31B2FF}, {44, 1, 0xA6E9FF}, {0, 13, outer}, {1, 1, outer}},
                 "hot");
    win::MouseInput(win::WM_MOUSEMOVE, Screen(get(), 5, 5));
    sys::AdvanceClock(0.06);
    sys::DoEvents();
    ok().Default(true);
    EXPECT_EQ(colors(),
              (std::vector<int32_t>{0xF0D1B5, 0xF7D7BD, 0xF0D1B5, 0xE7AE8C, 0xE7AE8C, 0xFFDFBF,
                                    0xE7AE8C, 0xEF826B, outer, outer, outer, outer}));
    // The default look is the blue rings alone: no focus mark where other styles put one.
    for (int x = 30; x < 60; ++x)
        EXPECT_EQ(win::GetPixel(ok().hDC(), x, 5), win::GetPixel(ok().hDC(), 30, 5)) << x;
    // Without the focus rectangle the default button looks like any other.
    ok().Default(false);
    ok().ShowFocusRect(false);
    ok().Default(true);
    EXPECT_EQ(ok().last.VisualState, 0);
    const int32_t face = ok().FaceColor();
    EXPECT_EQ(colors()[0], kpButtons_H::ShiftColor(face, -10, true));
    EXPECT_EQ(colors()[7], kpButtons_H::ShiftColor(face, -48, true));
}

TEST_F(ButtonTest, BorderColoursOfTheOtherStyles) {
    const int32_t n = -1, w = 0xFFFFFF, g = 0x808080, k = 0;
    enum Look { Normal, Default, Pressed, Checked, Disabled, Hovered };
    struct Case {
        int32_t style;
        Look look;
        std::array<int32_t, 12> colors;
    };
    const int32_t l0 = 0xE9E9E9, d3 = 0x676766, l6 = 0xE8E8E7;
    const std::vector<Case> cases = {
        {0, Normal, {n, n, n, n, l0, l0, g, g, w, w, k, k}},
        {0, Default, {l0, l0, g, g, w, w, k, k, k, k, k, k}},
        {0, Pressed, {n, n, n, n, n, n, g, g, w, w, k, k}},
        {0, Checked, {n, n, n, n, n, n, l0, l0, k, k, w, w}},
        {1, Normal, {w, w, g, g, w, w, g, g, k, k, k, k}},
        {1, Checked, {g, g, w, w, g, g, w, w, k, k, k, k}},
        {3, Normal, {n, n, n, n, w, w, d3, d3, d3, d3, w, w}},
        {3, Pressed, {n, n, n, n, 0x8D8D8C, 0x8D8D8C, d3, d3, d3, d3, w, w}},
        {3, Checked, {n, n, n, n, 0xADADAB, 0xADADAB, d3, d3, d3, d3, w, w}},
        {3,
         Disabled,
         {0xE0E0E0, 0xE0E0E0, 0xE0E0E0, 0xE0E0E0, 0xE0E0E0, 0xE0E0E0, 0xE0E0E0, 0xE0E0E0, d3, d3,
          d3, d3}},
        {4, Normal, {n, n, n, n, n, n, n, n, w, w, g, g}},
        {4, Checked, {n, n, n, n, n, n, n, n, g, g, w, w}},
        {5, Normal, {n, n, n, n, n, n, n, n, n, n, n, n}},
        {5, Hovered, {n, n, n, n, n, n, n, n, w, w, g, g}},
        {5, Checked, {n, n, n, n, n, n, n, n, g, g, w, w}},
        {6, Normal, {n, n, n, n, l6, l6, g, g, l6, l6, g, g}},
        {6, Checked, {n, n, n, n, g, g, l6, l6, g, g, l6, l6}},
    };
    for (const Case& c : cases) {
        form.reset();
        form = std::make_unique<frmDraw>();
        form->Show(forms::vbModeless);
        ok().ButtonStyle(c.style);
        switch (c.look) {
            case Default:
                ok().Default(true);
                break;
            case Pressed:
                MoveOnto(ok());
                Press(ok());
                break;
            case Checked:
                ok().Mode(1);
                ok().value(true);
                break;
            case Disabled:
                ok().Enabled(false);
                break;
            case Hovered:
                MoveOnto(ok());
                break;
            default:
                break;
        }
        auto& got = ok().last.BorderColors;
        EXPECT_EQ(std::vector<int32_t>(got.begin() + 1, got.end()),
                  std::vector<int32_t>(c.colors.begin(), c.colors.end()))
            << "style " << c.style << " look " << c.look;
        if (c.look == Pressed) Release(ok());
    }
    // Ovals and custom shapes: only entry 12 and the go code.
    for (int32_t style = 0; style <= 7; ++style) {
        ok().ButtonStyle(style);
        ok().ButtonShape(5);
        auto& got = ok().last.BorderColors;
        for (int i = 1; i <= 11; ++i) EXPECT_EQ(got[size_t(i)], 0) << style << " entry " << i;
    }
}

// A button with no rows or one row still draws in every state (the row shading of style 2 divides
// by the height).
TEST_F(ButtonTest, AButtonOfNoHeightDrawsInEveryState) {
    const int sizes[][2] = {{89, 0}, {89, 1}, {0, 27}, {1, 1}};
    for (int32_t style : {2, 0, 7}) {
        for (const auto& size : sizes) {
            ok().ButtonStyle(style);
            Size(ok(), size[0], size[1]);
            ok().Refresh();
            MoveOnto(ok(), 0, 0);
            Press(ok(), 0, 0);
            Release(ok(), 0, 0);
            EXPECT_EQ(ok().ScaleHeight(), size[1]) << style;
        }
        Size(ok(), W, H);
    }
}

// The checked, disabled and hovered looks of the styles, a few pixels each.
TEST_F(ButtonTest, CheckedDisabledAndHoveredLooksOfTheStyles) {
    enum Look { Checked, Disabled, Hovered };
    struct Case {
        int32_t style;
        Look look;
        std::array<win::COLORREF, 8> px;
    };
    const std::array<std::pair<int, int>, 8> at = {
        {{10, 13}, {0, 13}, {1, 13}, {2, 13}, {W - 1, 13}, {W - 2, 13}, {W - 3, 13}, {38, 12}}};
    // Rows: the face at (10, 13); x 0, 1 and 2 on row 13 (outer, middle and inner ring at the
    // left); x W-1, W-2 and W-3 (the same at the right); the caption's "O" at (38, 12).
    const win::COLORREF w = 0xFFFFFF, g = 0x808080, k = 0, d3 = 0x676766, l6 = 0xE8E8E7,
                        hot = 0x733C00;
    const std::vector<Case> cases = {
        {2, Checked, {0xCAD5D3, hot, 0xB4C1BF, 0xBFCBC9, hot, 0xDCE6E4, 0xD6E0DF, k}},
        {2,
         Disabled,
         {0xE0E8E7, 0x90ACAB, 0xE0E8E7, 0xE0E8E7, 0x90ACAB, 0xE0E8E7, 0xE0E8E7, 0x68817F}},
        {2, Hovered, {0xF0F4F3, hot, 0x31B2FF, 0x6BCBFF, hot, 0x31B2FF, 0x6BCBFF, k}},
        {3, Checked, {0xADADAB, d3, 0xADADAB, 0xADADAB, w, d3, 0xADADAB, k}},
        {3, Disabled, {0xE0E0E0, d3, 0xE0E0E0, 0xE0E0E0, d3, 0xE0E0E0, 0xE0E0E0, 0x717170}},
        {3, Hovered, {0xE0E0E0, d3, w, 0xE0E0E0, w, d3, 0xE0E0E0, k}},
        {5, Checked, {0xE0E0DF, g, 0xE0E0DF, 0xE0E0DF, w, 0xE0E0DF, 0xE0E0DF, k}},
        {5, Disabled, {0xE0E0E0, 0xE0E0E0, 0xE0E0E0, 0xE0E0E0, 0xE0E0E0, 0xE0E0E0, 0xE0E0E0, g}},
        {5, Hovered, {0xE0E0E0, w, 0xE0E0E0, 0xE0E0E0, g, 0xE0E0E0, 0xE0E0E0, k}},
        {6, Checked, {0xE0E0DF, g, g, 0xE0E0DF, l6, l6, 0xE0E0DF, k}},
        {6, Disabled, {0xE0E0E0, l6, l6, 0xE0E0E0, g, g, 0xE0E0E0, g}},
        {6, Hovered, {0xE0E0E0, l6, l6, 0xE0E0E0, g, g, 0xE0E0E0, k}},
        {7, Checked, {0x8B9190, k, 0x414140, 0x616160, k, 0x717170, g, w}},
        {7, Disabled, {w, k, w, w, k, 0xABC0BF, w, g}},
        {7, Hovered, {w, k, w, w, k, 0xABC0BF, w, k}},
    };
    for (const Case& c : cases) {
        form.reset();
        form = std::make_unique<frmDraw>();
        form->Show(forms::vbModeless);
        ok().ButtonStyle(c.style);
        if (c.look == Checked) {
            ok().Mode(1);
            ok().value(true);
        } else if (c.look == Disabled) {
            ok().Enabled(false);
        } else {
            MoveOnto(ok());
        }
        std::array<win::COLORREF, 8> got;
        for (size_t i = 0; i < at.size(); ++i) got[i] = Px(ok(), at[i].first, at[i].second);
        std::ostringstream shown;
        shown << std::hex;
        for (win::COLORREF p : got) shown << "0x" << p << ", ";
        EXPECT_EQ(got, c.px) << "style " << c.style << " look " << c.look << ": " << shown.str();
    }
}

// Style 1 draws three rings: black outside, then white on the left and top and grey on the right
// and bottom, twice.
TEST_F(ButtonTest, BordersAreThreeRingsOfTwelveLines) {
    ok().ButtonStyle(1);
    ok().Caption("");
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            int d = std::min({x, y, W - 1 - x, H - 1 - y});
            win::COLORREF want = 0xE0E0E0;
            if (d == 0)
                want = kBlack;
            else if (d <= 2)
                want = x == W - 1 - d || y == H - 1 - d ? kGrey : kWhite;
            ASSERT_EQ(win::GetPixel(ok().hDC(), x, y), want) << x << "," << y;
        }
    // A line without a colour is left out: style 4 has no inner rings.
    ok().ButtonStyle(4);
    EXPECT_EQ(win::GetPixel(ok().hDC(), 1, 13), 0xE0E0E0u);
    EXPECT_EQ(win::GetPixel(ok().hDC(), 2, 13), 0xE0E0E0u);
    EXPECT_EQ(win::GetPixel(ok().hDC(), 0, 13), kWhite);
}

TEST_F(ButtonTest, CaptionsMoveWhenPressedAndTakeTheirStyle) {
    // An oval moves its caption down only.
    ok().ButtonShape(4);
    MoveOnto(ok());
    Press(ok());
    ExpectPixels(ok(), {{37, 9, 0x717170}, {37, 18, kWhite}, {36, 18, 0x717170}}, "pressed oval");
    Release(ok());
    // Style 3 keeps it in place.
    ok().ButtonShape(0);
    ok().ButtonStyle(3);
    Press(ok());
    ExpectPixels(ok(), {{37, 9, kBlack}, {42, 17, kBlack}, {43, 18, 0x8D8D8C}}, "pressed style 3");
    Release(ok());
    // Engraved on a grey face: 40 lighter up and left, 40 darker down and right, the text a row
    // lower, all in (36, 6, 52, 21).
    ok().ButtonStyle(0);
    ok().BackColor(0x808080);
    ok().CaptionStyle(2);
    EXPECT_EQ(R(ok().CaptionRect()), (Rect{36, 6, 52, 21}));
    ExpectPixels(ok(), {{36, 8, 0xA9A9A8}, {43, 18, 0x595958}, {40, 12, kBlack}, {37, 9, kBlack}},
                 "engraved");
}

TEST_F(ButtonTest, PicturesShowTheFaceThroughTheirKeyAndGreyWhenDisabled) {
    ok().ButtonStyle(0);
    ok().Caption("");
    ok().BackColor(0x00FF00);
    ok().PictureAlign(0);
    ok().PictureSize(0);
    ok().Picture(BitmapPicture(
        16, 16, [](int x, int) { return win::COLORREF(x < 8 ? 0xFF00FF : 0x000000); }));
    ASSERT_EQ(R(ok().PictureRect()), (Rect{4, 5, 20, 21}));
    ExpectPixels(ok(), {{6, 10, 0x00FF00}, {15, 10, kBlack}, {15, 4, 0x00FF00}}, "enabled");
    ok().Enabled(false);
    ExpectPixels(ok(), {{6, 10, 0x00FF00}, {15, 10, kGrey}}, "disabled");
}

TEST_F(ButtonTest, FocusMarksFollowTheShapeAndState) {
    // Style 3: a solid lavender rectangle two pixels around the caption.
    ok().ButtonStyle(3);
    ok().Default(true);
    ExpectPixels(ok(),
                 {{35, 5, 0xCC9999},
                  {52, 5, 0xCC9999},
                  {52, 21, 0xCC9999},
                  {35, 21, 0xCC9999},
                  {53, 5, 0xE0E0E0}},
                 "style 3");
    // A caption that reaches the face's edges gets a mark one pixel around it.
    ok().Caption("ABCDEFGHIJKLM");
    ASSERT_EQ(R(ok().CaptionRect()), (Rect{4, 7, 85, 20}));
    ExpectPixels(ok(), {{3, 6, 0xCC9999}, {85, 20, 0xCC9999}, {2, 6, 0xE0E0E0}}, "wide caption");
    ok().Caption("OK");
    // Style 0 marks the whole face, dotted; a checked check box gets a solid black one.
    ok().ButtonStyle(0);
    ok().Mode(1);
    ok().value(true);
    ExpectPixels(ok(), {{4, 4, kBlack}, {4, 12, kBlack}, {84, 23, kBlack}, {85, 23, kBlack}},
                 "checked style 0");
    // A slanted edge: the mark follows it four pixels in.
    ok().value(false);
    ok().ButtonShape(1);
    const win::COLORREF focus = win::COLORREF(kpButtons_H::ShiftColor(0xE0E0E0, -48));
    ExpectPixels(ok(), {{84, 10, focus}, {17, 13, focus}, {8, 4, focus}}, "slanted");
    // Pressed in style 7: the rectangle moves and widens with the caption.
    ok().ButtonShape(0);
    ok().Mode(0);
    ok().ButtonStyle(7);
    MoveOnto(ok());
    Press(ok());
    auto marked = [&](int y) {
        int n = 0;
        for (int x = 36; x < 55; ++x) n += win::GetPixel(ok().hDC(), x, y) != 0x717170;
        return n;
    };
    EXPECT_EQ(marked(5), 0);
    EXPECT_GE(marked(6), 8);
    EXPECT_NE(win::GetPixel(ok().hDC(), 54, 15) ^ win::GetPixel(ok().hDC(), 54, 16),
              0u);  // (36, 6, 55, 24)
    Release(ok());
}

}  // namespace
