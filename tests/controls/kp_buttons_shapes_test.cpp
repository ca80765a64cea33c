// The button's outlines and faces: window regions with their corner trims, slanted and oval
// shapes, custom shapes cut from a keyed picture, the one-pixel move of a custom shape, and the
// plain, gradient and rimmed faces.
#include <gtest/gtest.h>

#include "tests/controls/button_fixture.h"

namespace {

using namespace button_test;
using Points = std::set<std::pair<int, int>>;

constexpr int W = 89, H = 27;

TEST_F(ButtonTest, RectanglesLoseTheCornerPixelsOfTheirStyle) {
    const Points rounded = {{0, 0},         {1, 0},         {0, 1},           // top left
                            {0, H - 2},     {0, H - 1},     {1, H - 1},       // bottom left
                            {W - 2, 0},     {W - 1, 0},     {W - 1, 1},       // top right
                            {W - 2, H - 1}, {W - 1, H - 1}, {W - 1, H - 2}};  // bottom right
    struct Case {
        int32_t style;
        bool enabled;
        Points out;
    };
    for (const Case& c :
         {Case{0, true, {}}, Case{1, true, {{0, 0}, {0, H - 1}, {W - 1, H - 1}, {W - 1, 0}}},
          Case{3, true, {{0, H - 1}, {W - 1, 0}}}, Case{3, false, {}}, Case{7, true, rounded},
          Case{2, true, rounded}}) {
        ok().Enabled(true);
        ok().ButtonStyle(c.style);
        ok().Enabled(c.enabled);
        EXPECT_EQ(Outside(ok()), c.out) << "style " << c.style << (c.enabled ? "" : " disabled");
    }
    // The corner pixels that style 7 paints black lie inside its rounded outline.
    ok().Enabled(true);
    ok().ButtonStyle(7);
    for (auto [x, y] : Points{{1, 1}, {1, H - 2}, {W - 2, 1}, {W - 2, H - 2}})
        EXPECT_EQ(Px(ok(), x, y), 0u) << x << "," << y;
}

TEST_F(ButtonTest, SlantedEdgesRunAtFortyFiveDegreesAndNarrowButtonsWiden) {
    ok().ButtonStyle(7);
    ok().ButtonShape(1);  // the left edge slanted: the rounded trims only on the right
    EXPECT_EQ(ok().FaceLeft(), H + 1);
    EXPECT_EQ(ok().FaceRight(), W);
    Points out = Outside(ok());
    for (int y = 0; y < H; ++y) {
        EXPECT_TRUE(out.count({y - 1, y}) || y == 0) << y;  // left of the slant
        EXPECT_FALSE(out.count({y, y})) << y;
    }
    EXPECT_TRUE(out.count({W - 1, 0}));
    EXPECT_TRUE(out.count({W - 1, H - 1}));
    EXPECT_FALSE(out.count({W - 3, 0}));

    ok().ButtonShape(2);  // the right edge slanted: trims on the left only
    EXPECT_EQ(ok().FaceLeft(), 0);
    EXPECT_EQ(ok().FaceRight(), W - (H + 1));
    out = Outside(ok());
    EXPECT_TRUE(out.count({0, 0}));
    EXPECT_TRUE(out.count({W - 1, 0}));  // right of the slant
    EXPECT_TRUE(out.count({W - 2, H - 2}));
    EXPECT_FALSE(out.count({W - 3, H - 1}));

    // Both edges: a parallelogram, never trimmed.
    ok().ButtonShape(3);
    Points plain = Outside(ok());
    for (int32_t style : {1, 2, 3}) {
        ok().ButtonStyle(style);
        EXPECT_EQ(Outside(ok()), plain) << style;
    }

    // 20 high and 24 wide: the slant of 21 leaves less than 5, so the button grows to 29.
    ok().ButtonShape(0);
    Size(ok(), 24, 20);
    ok().ButtonShape(1);
    EXPECT_EQ(ok().ScaleWidth(), 29);
    EXPECT_EQ(ok().FaceRight(), 29);
    EXPECT_EQ(ok().FaceLeft(), 21);
}

// The three rings of style 1 follow a slanted edge at 45 degrees, and the trims of a style keep to
// the vertical edge of a slanted button.
TEST_F(ButtonTest, SlantedBordersAndTrims) {
    const win::COLORREF white = 0xFFFFFF, grey = 0x808080, black = 0, face = 0xE0E0E0;
    ok().ButtonStyle(1);
    ok().Caption("");
    struct Sample {
        int x, y;
        win::COLORREF color;
    };
    struct Case {
        int32_t shape;
        std::vector<Sample> samples;
    };
    const Case cases[] = {
        // Left edge from (0, 0) down to (28, 27): outer, middle and inner ring one pixel apart.
        {1,
         {{13, 13, black},
          {14, 13, white},
          {15, 13, white},
          {16, 13, face},
          {W - 1, 13, black},
          {W - 2, 13, grey},
          {W - 3, 13, grey}}},
        // Right edge from (61, 0) down to (89, 27).
        {2,
         {{74, 13, black},
          {73, 13, grey},
          {72, 13, grey},
          {71, 13, face},
          {0, 13, black},
          {1, 13, white},
          {2, 13, white}}},
    };
    for (const Case& c : cases) {
        ok().ButtonShape(c.shape);
        for (const Sample& s : c.samples)
            EXPECT_EQ(Px(ok(), s.x, s.y), s.color)
                << "shape " << c.shape << " at " << s.x << "," << s.y;
    }
    // Corner pixels of the vertical edge outside the region, by style and shape.
    struct Trim {
        int32_t style, shape;
        Points out;  // of the four corner pixels of the vertical edge
    };
    const Trim trims[] = {
        {1, 1, {{W - 1, 0}, {W - 1, H - 1}}},
        {1, 2, {{0, 0}, {0, H - 1}}},
        {3, 1, {{W - 1, 0}}},
        {3, 2, {{0, H - 1}}},
        {0, 1, {}},
        {0, 2, {}},
    };
    for (const Trim& t : trims) {
        ok().ButtonShape(0);
        ok().ButtonStyle(t.style);
        ok().ButtonShape(t.shape);
        Points out = Outside(ok());
        Points corners;
        const int x = t.shape == 1 ? W - 1 : 0;
        for (int y : {0, H - 1})
            if (out.count({x, y})) corners.insert({x, y});
        EXPECT_EQ(corners, t.out) << "style " << t.style << " shape " << t.shape;
    }
}

TEST_F(ButtonTest, OvalsHaveTwoInnerRegionsOneAndTwoPixelsIn) {
    ok().ButtonShape(5);
    win::HRGN window = win::CreateRectRgn(0, 0, 0, 0), rest = win::CreateRectRgn(0, 0, 0, 0);
    win::GetWindowRgn(ok().hWnd(), window);
    struct Pair {
        win::HRGN inner, outer;
    };
    for (Pair p :
         {Pair{ok().InsetRegion1(), window}, Pair{ok().InsetRegion2(), ok().InsetRegion1()}}) {
        EXPECT_EQ(win::CombineRgn(rest, p.inner, p.outer, win::RGN_DIFF), win::NULLREGION);
        EXPECT_NE(win::CombineRgn(rest, p.outer, p.inner, win::RGN_DIFF), win::NULLREGION);
    }
    EXPECT_TRUE(win::PtInRegion(ok().InsetRegion1(), W / 2, 1));
    EXPECT_FALSE(win::PtInRegion(ok().InsetRegion2(), W / 2, 1));
    EXPECT_TRUE(win::PtInRegion(ok().InsetRegion2(), W / 2, 2));
    win::DeleteObject(window);
    win::DeleteObject(rest);
    // A rectangle has none.
    ok().ButtonShape(0);
    EXPECT_EQ(ok().InsetRegion1(), 0u);
    EXPECT_EQ(ok().InsetRegion2(), 0u);
}

// 20 x 20: a two-pixel magenta frame with noise of up to 3, blue inside with one pixel near the
// key and one just too far from it.
win::COLORREF KeyedPixel(int x, int y) {
    if (x < 2 || y < 2 || x >= 18 || y >= 18)
        return win::RGB(255 - (x + y) % 4, (x * y) % 4, 255 - x % 4);
    if (x == 10 && y == 10) return win::RGB(253, 3, 252);
    if (x == 12 && y == 10) return win::RGB(251, 0, 255);
    return win::RGB(0, 0, 200);
}

TEST_F(ButtonTest, CustomShapesAreCutFromThePictureByItsKeyColour) {
    Size(ok(), 40, 60);
    ok().Picture(BitmapPicture(20, 20, KeyedPixel));
    ok().ButtonShape(7);
    ASSERT_EQ(ok().ButtonShape(), 7);
    // The picture's proportions at the largest size that fits: 40 x 40, twice the picture.
    EXPECT_EQ(ok().ScaleWidth(), 40);
    EXPECT_EQ(ok().ScaleHeight(), 40);
    EXPECT_EQ(ok().PictureSizePixels(), 48);
    Points expected;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            if (x < 4 || y < 4 || x >= 36 || y >= 36 ||
                ((x == 20 || x == 21) && (y == 20 || y == 21)))
                expected.insert({x, y});
    EXPECT_EQ(Outside(ok()), expected);
    // Near-key pixels of the copy became the key exactly; the one 4 away did not.
    win::HDC dc = win::CreateCompatibleDC(0);
    win::HGDIOBJ old = win::SelectObject(dc, ok().PictureCopy());
    win::COLORREF key = win::GetPixel(dc, 0, 0);
    for (auto [x, y] : Points{{1, 3}, {3, 1}, {38, 39}, {20, 21}})
        EXPECT_EQ(win::GetPixel(dc, x, y), key) << x << "," << y;
    EXPECT_EQ(win::GetPixel(dc, 24, 20), win::RGB(251, 0, 255));
    win::SelectObject(dc, old);
    win::DeleteDC(dc);
    // The inner regions lie one and two pixels inside the outline.
    win::RECT box1{}, box2{};
    win::GetRgnBox(ok().InsetRegion1(), &box1);
    win::GetRgnBox(ok().InsetRegion2(), &box2);
    EXPECT_EQ(R(box1), (Rect{5, 5, 35, 35}));
    EXPECT_EQ(R(box2), (Rect{6, 6, 34, 34}));
    EXPECT_FALSE(win::PtInRegion(ok().InsetRegion1(), 19, 20));
    // Without a picture the shape is refused and keeps its region.
}

TEST_F(ButtonTest, ACustomClickMovesTheHeldButtonOnePixelInsteadOfPressingIt) {
    Size(ok(), 40, 40);
    ok().Picture(BitmapPicture(20, 20, KeyedPixel));
    ok().ButtonShape(8);
    win::RECT before{}, during{}, after{};
    win::GetWindowRect(ok().hWnd(), &before);
    // Each direction's step, held on the button's middle (where it stays under the cursor).
    const int steps[][3] = {{1, 0, -1}, {2, 1, -1}, {3, -1, -1}, {4, 1, 1},
                            {5, -1, 1}, {6, 1, 0},  {7, 0, 1},   {8, -1, 0}};
    for (const auto& step : steps) {
        ok().CustomClick(step[0]);
        MoveOnto(ok());
        win::COLORREF face = Px(ok(), 20, 15);
        Press(ok());
        win::GetWindowRect(ok().hWnd(), &during);
        EXPECT_EQ(during.left, before.left + step[1]) << "direction " << step[0];
        EXPECT_EQ(during.top, before.top + step[2]) << "direction " << step[0];
        EXPECT_EQ(ok().last.GoCode, 0);  // nothing more is painted while held
        EXPECT_EQ(Px(ok(), 20, 15), face);
        Release(ok(), 20 - step[1], 10 - step[2]);
        win::GetWindowRect(ok().hWnd(), &after);
        EXPECT_EQ(R(after), R(before)) << "direction " << step[0];
    }
    // A check box does not move.
    ok().Mode(1);
    Press(ok());
    win::GetWindowRect(ok().hWnd(), &during);
    EXPECT_EQ(R(during), R(before));
    Release(ok());
}

// ---- faces ---------------------------------------------------------------------------------

TEST(KpButtonsGradients, BuildGradientColorsStepsEachChannelFromFirstToSecond) {
    struct Case {
        size_t n;
        int32_t first, second;
        std::vector<int32_t> expected;
    };
    for (const Case& c : {Case{2, 0x000000, 0xE0E0E0, {0x000000, 0xE1E1E0}},
                          Case{4, 0x000000, 0xFFFFFF, {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF}},
                          Case{3, 0x0000FF, 0xFF0000, {0x0000FF, 0x80007F, 0xFF0000}},
                          Case{1, 0x123456, 0xFFFFFF, {0x123456}}}) {
        std::vector<int32_t> table(c.n);
        kpButtons_H::BuildGradientColors(table, c.first, c.second);
        EXPECT_EQ(table, c.expected) << c.n;
    }
}

TEST_F(ButtonTest, GradientsRunInBandsOfOneOrTwoPixels) {
    ok().ButtonStyle(0);
    ok().Caption("");
    ok().BackColor(0xFFFFFF);
    ok().GradientColor(0);
    ok().GradientMode(3);                   // down: white at the top
    EXPECT_EQ(Px(ok(), 10, 0), 0xFFFFFFu);  // the outer ring of style 0 is white there
    // 27 bands of one pixel: row y is white less y x 255/26 in red, y x 256/26 in green and blue.
    EXPECT_EQ(Px(ok(), 10, 2), win::RGB(235, 236, 236));
    for (int y = 3; y < H - 2; ++y)
        EXPECT_LT(win::GetRValue(Px(ok(), 10, y)), win::GetRValue(Px(ok(), 10, y - 1))) << y;
    ok().GradientMode(4);  // the other way round
    EXPECT_EQ(Px(ok(), 10, 2), win::RGB(19, 19, 19));

    // Wider than a quarter of the screen: bands of two pixels.
    ok().GradientMode(1);
    Size(ok(), 300, H);
    for (int x = 2; x < 290; x += 2) EXPECT_EQ(Px(ok(), x, 10), Px(ok(), x + 1, 10)) << x;
    EXPECT_NE(Px(ok(), 3, 10), Px(ok(), 4, 10));
}

TEST_F(ButtonTest, CheckedAndHoveredFacesAndStyleFiveRims) {
    ok().ButtonStyle(0);
    ok().Caption("");
    ok().BackColor(0xFFFFFF);
    ok().GradientColor(0);
    ok().GradientMode(3);
    // A checked check button is never graded.
    ok().Mode(1);
    ok().value(true);
    EXPECT_EQ(Px(ok(), 10, 3), Px(ok(), 10, 20));
    ok().value(false);
    ok().Mode(0);
    // Hovered: the gradient stays while the hover back colour is the gradient colour...
    EXPECT_EQ(ok().HoverBackColor(), ok().GradientColor());
    MoveOnto(ok());
    EXPECT_NE(Px(ok(), 10, 3), Px(ok(), 10, 20));
    // ... and gives way to a plain hover colour once they differ.
    ok().HoverBackColor(0x00FF00);
    ok().Refresh();
    EXPECT_EQ(Px(ok(), 10, 3), 0x00FF00u);
    EXPECT_EQ(Px(ok(), 10, 20), 0x00FF00u);

    // Style 5 at rest shows no border; hovered, a raised one.
    ok().GradientMode(0);
    ok().ButtonStyle(5);
    win::MouseInput(win::WM_MOUSEMOVE, Screen(get(), 5, 5));
    sys::AdvanceClock(0.06);
    sys::DoEvents();
    ASSERT_FALSE(ok().HoverActive());
    EXPECT_EQ(Px(ok(), 10, H - 1), 0xFFFFFFu);
    MoveOnto(ok());
    EXPECT_EQ(Px(ok(), 10, H - 1), 0x808080u);
}

TEST_F(ButtonTest, APressedOvalShowsAGreyToWhiteRimBetweenItsInnerRegions) {
    ok().ButtonStyle(0);
    ok().Caption("");
    ok().BackColor(0x0000FF);
    ok().ButtonShape(4);
    EXPECT_EQ(Px(ok(), W / 2, 1), 0x0000FFu);
    MoveOnto(ok());
    Press(ok());
    // Row 1 of 27 grey-to-white bands, between InsetRegion1 and InsetRegion2; the face inside.
    EXPECT_EQ(Px(ok(), W / 2, 1), win::RGB(132, 133, 133));
    EXPECT_EQ(Px(ok(), W / 2, 2), 0x0000FFu);
    Release(ok());
    EXPECT_EQ(Px(ok(), W / 2, 1), 0x0000FFu);
}

}  // namespace
