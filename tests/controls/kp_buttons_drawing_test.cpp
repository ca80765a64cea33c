// The button's drawing: colours, the redraw pipeline and its resources, and the layout of caption
// and picture, on 89 x 27 buttons with the test font.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/forms/testing.h"
#include "tests/controls/button_fixture.h"

namespace {

using namespace button_test;
using forms::kButtonFace;
using forms::kButtonText;
using forms::MakeFont;
using forms::vbPicTypeIcon;

// Each case pins one ShiftColor result. With no flags, 0x808080 by -16 gives 0x717170: the two
// higher bytes land on 0x71 and the lowest on 0x70, so the channels do not move by one even step.
// The avoid flag moves white and black toward the middle even at amount 0, and the last case ends
// at black because it is extreme in both directions.
TEST(KpButtonsColours, ShiftColorRoundsGreenAndBlueThroughTheirDivisorsAndClamps) {
    struct Case {
        int32_t color;
        int amount;
        bool blue, avoid, invert;
        int32_t expected;
    };
    for (Case c : {
             Case{0xE0E0E0, 31, false, false, false, 0xFFFFFF},
             Case{0x808080, -16, false, false, false, 0x717170},
             Case{0x808080, 16, true, false, false, 0x8B9190},
             Case{0xFFFFFF, -64, true, false, false, 0xABC0BF},
             Case{0x808080, -16, false, false, true, 0x8E8E8F},
             // Avoid-extremes: no amount tries 64, then the other way.
             Case{0xFFFFFF, 0, false, true, false, 0xC0C0BF},
             Case{0x000000, 0, false, true, false, 0x404040},
             Case{0xE0E0E0, 31, false, true, false, 0xC2C2C1},
             // Extreme both ways: the direction turns once and the second result stands.
             Case{0x102030, 300, false, true, false, 0x000000},
         }) {
        // The arguments run colour, amount, blue, avoid, invert. The message prints the input in
        // hex and the amount in decimal.
        EXPECT_EQ(kpButtons_H::ShiftColor(c.color, c.amount, c.blue, c.avoid, c.invert), c.expected)
            << std::hex << c.color << " by " << std::dec << c.amount;
    }
}

// System colour constants go through GetSysColor. An ordinary RGB value such as 0x123456 comes
// back unchanged.
TEST(KpButtonsColours, TranslateColorTakesSystemColoursByTheirIndex) {
    EXPECT_EQ(kpButtons_H::TranslateColor(kButtonFace),
              int32_t(win::GetSysColor(win::COLOR_BTNFACE)));
    EXPECT_EQ(kpButtons_H::TranslateColor(kButtonText),
              int32_t(win::GetSysColor(win::COLOR_BTNTEXT)));
    EXPECT_EQ(kpButtons_H::TranslateColor(0x123456), 0x123456);
}

// The picture is scaled into the area with its ratio kept. 20 x 10 in 77 x 15 is bound by the
// height, giving 30 x 15. 2 x 3 in 5 wide gives a height of 7.5, which rounds to the even 8, while
// 7 wide gives 10.5, which rounds to 10.
TEST(KpButtonsColours, FitPictureSizeKeepsTheProportionsAndRoundsHalvesToEven) {
    struct Case {
        int aw, ah, pw, ph, w, h;
    };
    for (Case c :
         {Case{77, 15, 20, 10, 30, 15}, Case{40, 40, 20, 10, 40, 20}, Case{40, 20, 20, 10, 40, 20},
          Case{5, 100, 2, 3, 5, 8}, Case{7, 100, 2, 3, 7, 10}}) {
        win::SIZE s = kpButtons_H::FitPictureSize(c.aw, c.ah, c.pw, c.ph);
        EXPECT_EQ(s, (win::SIZE{c.w, c.h})) << c.aw << " x " << c.ah;
    }
}

// HoverColorLocks is set to 0 before the loop; with that, every style's hover colour equals its
// face colour. Style 7's pressed and checked colours equal ShiftColor's results for 0x808080 by
// -16, and by 16 with the blue flag, in the first test.
TEST_F(ButtonTest, DerivedFaceColoursFollowTheStyle) {
    struct Case {
        int32_t style;
        int32_t face, down, hover, checked;
    };
    ok().HoverColorLocks(0);
    for (Case c : {Case{7, 0xFFFFFF, 0x717170, 0xFFFFFF, 0x8B9190},
                   Case{2, 0xFFFFFF, 0xD6E0DF, 0xFFFFFF, 0xD6E0DF},
                   Case{3, 0xE0E0E0, 0x8D8D8C, 0xE0E0E0, 0xADADAB},
                   Case{0, 0xE0E0E0, 0xE0E0E0, 0xE0E0E0, 0xE0E0DF},
                   Case{5, 0xE0E0E0, 0xE0E0E0, 0xE0E0E0, 0xE0E0DF}}) {
        ok().ButtonStyle(c.style);
        EXPECT_EQ(ok().FaceColor(), c.face) << c.style;
        EXPECT_EQ(ok().DownFaceColor(), c.down) << c.style;
        EXPECT_EQ(ok().HoverFaceColor(), c.hover) << c.style;
        EXPECT_EQ(ok().CheckedFaceColor(), c.checked) << c.style;
    }
    // A system colour is translated first; the hover colour follows the back colour.
    ok().ButtonStyle(0);
    // A system colour as back colour must come back translated through GetSysColor, and the hover
    // face follows it.
    ok().BackColor(kButtonFace);
    EXPECT_EQ(ok().FaceColor(), int32_t(win::GetSysColor(win::COLOR_BTNFACE)));
    EXPECT_EQ(ok().HoverFaceColor(), ok().FaceColor());
}

// The fixture's style 7 button starts white. With drawing delayed, setters change neither the
// pixels nor the redraw count. Refresh clears the delay and redraws exactly once.
TEST_F(ButtonTest, DelayedDrawingLeavesTheWindowAloneUntilRefresh) {
    ASSERT_EQ(Px(ok(), 10, 4), 0xFFFFFFu);  // the white face of style 7
    int presented = ok().RedrawCount();
    ok().DelayDrawing(true);
    ok().BackColor(0x0000FF);
    ok().Caption("Go");
    EXPECT_EQ(Px(ok(), 10, 4), 0xFFFFFFu);
    EXPECT_EQ(ok().RedrawCount(), presented);
    ok().Refresh();
    EXPECT_FALSE(ok().DrawingDelayed());
    // The face is the blue back colour shifted by 31 with ShiftColor's default flags, not the raw
    // 0x0000FF.
    EXPECT_EQ(Px(ok(), 10, 4), win::COLORREF(kpButtons_H::ShiftColor(0x0000FF, 31)));
    EXPECT_EQ(ok().RedrawCount(), presented + 1);
}

// Each new Font must change the font selected into the memory DC while keeping the same HFONT
// handle and the same live font count. The font is therefore replaced in place rather than created
// again. The heights -11, -13 and -16 are the point sizes times 4/3, negated, and weight 700 is
// bold.
TEST_F(ButtonTest, TheCaptionFontIsMadeOnceAndReplacedInPlace) {
    win::HFONT original = ok().MemoryDCFont();
    ASSERT_NE(original, 0u);
    int fonts = win::LiveObjects().font;
    struct Case {
        double size;
        const char* face;
        int height;
    };
    for (Case c : {Case{8.25, "MS Sans Serif", -11}, Case{9.75, "MS Sans Serif", -13},
                   Case{12, "Wingdings 3", -16}}) {
        ok().Font(MakeFont(c.face, c.size, true, 2));
        win::LOGFONT lf;
        ASSERT_TRUE(
            win::GetObject(win::GetCurrentObject(ok().MemoryDC(), win::OBJ_FONT), sizeof lf, &lf));
        EXPECT_EQ(lf.lfHeight, c.height) << c.size;
        EXPECT_EQ(lf.lfWeight, 700);
        EXPECT_EQ(lf.lfCharSet, win::DEFAULT_CHARSET);
        EXPECT_STREQ(lf.lfFaceName, c.face);
        EXPECT_EQ(win::LiveObjects().font, fonts);
        EXPECT_EQ(ok().MemoryDCFont(), original);
    }
}

// PictureKind is 0 for a bitmap and 1 for an icon. A bitmap gets a private copy (PictureCopy);
// clearing the picture zeroes its size and frees the copy.
TEST_F(ButtonTest, PictureFactsComeFromTheTypeAndTheBitmaps) {
    // A device-dependent bitmap (no pixel pointer) is still a bitmap.
    ok().PictureSize(3);
    ok().Picture(BitmapPicture(20, 10, [](int, int) { return win::COLORREF(0x0000FF); }));
    EXPECT_EQ(ok().PictureKind(), 0);
    EXPECT_EQ(ok().PictureWidth(), 20);
    EXPECT_EQ(ok().PictureHeight(), 10);
    EXPECT_NE(ok().PictureCopy(), 0u);
    ok().Picture(nullptr);
    EXPECT_EQ(ok().PictureWidth() + ok().PictureHeight(), 0);
    EXPECT_EQ(ok().PictureCopy(), 0u);

    // A monochrome icon: half its mask high, and neither of its bitmaps left behind.
    win::GdiCounts before = win::LiveObjects();
    // 32 rows of 16 bits, all set: the mask of a 16 x 16 monochrome icon holds its two halves
    // stacked.
    std::vector<uint16_t> bits(32, 0xFFFF);
    win::ICONINFO info;
    info.hbmMask = win::CreateBitmap(16, 32, 1, 1, bits.data());
    auto icon = runtime::Make<OwnedPicture>();
    icon->Type = vbPicTypeIcon;
    icon->Handle = static_cast<intptr_t>(win::CreateIconIndirect(&info));
    // CreateIconIndirect copies the mask, so it is deleted here and only the icon's own bitmaps
    // stay counted.
    win::DeleteObject(info.hbmMask);
    ok().Picture(icon);
    EXPECT_EQ(ok().PictureKind(), 1);
    EXPECT_EQ(ok().PictureWidth(), 16);
    EXPECT_EQ(ok().PictureHeight(), 16);
    EXPECT_EQ(ok().PictureCopy(), 0u);  // icons are drawn as they are
    ok().Picture(nullptr);
    // Dropping the last reference runs OwnedPicture's destructor, which destroys the icon before
    // the counts are compared.
    icon = nullptr;
    EXPECT_EQ(win::LiveObjects(), before);
}

// Every style from 0 to 7 with shapes 0, 3, 5 and 6 passes through hover, press, release, default,
// checked, gradient and disabled drawing. Each path therefore creates whatever GDI objects it
// needs.
TEST_F(ButtonTest, CreatingDrawingEveryStateAndDestroyingLeavesNoObjects) {
    ProbeButton& b = ok();
    b.Picture(BitmapPicture(16, 16,
                            [](int x, int) { return win::COLORREF(x < 8 ? 0xFF00FF : 0x000080); }));
    win::POINT p{20, 10};
    win::ClientToScreen(b.hWnd(), &p);
    for (int32_t style = 0; style <= 7; ++style) {
        b.ButtonStyle(style);
        for (int32_t shape : {0, 3, 5, 6}) {
            b.ButtonShape(shape);
            b.Enabled(true);
            win::MouseInput(win::WM_MOUSEMOVE, p);
            win::MouseInput(win::WM_LBUTTONDOWN, p);
            win::MouseInput(win::WM_LBUTTONUP, p);
            b.Default(true);
            // Mode 1 makes a check button, and value(true) draws it checked before it returns to
            // mode 0.
            b.Mode(1);
            b.value(true);
            b.Mode(0);
            b.GradientMode(3);
            b.Enabled(false);
            b.GradientMode(0);
        }
    }
    // The form goes first, then the forms reset, and only then can the counts match the baseline
    // taken before the form existed.
    form.reset();
    forms::ResetForTests();
    EXPECT_EQ(win::LiveObjects(), baseline);
}

// ---- layout --------------------------------------------------------------------------------

TEST_F(ButtonTest, CaptionAndPictureAreLaidOutInTheFace) {
    // Size index 0 gives the 16-pixel pictures of the case names. For "centred, no picture", "OK"
    // is 14 wide: (89 - 14) / 2 = 37.5 gives 37..51, and (27 - 13) / 2 = 7 gives 7..20. The fitted
    // case equals FitPictureSize(77, 15, 20, 10) = 30 x 15, centred at 29 and 6.
    struct Case {
        const char* name;
        const char* caption;
        int height;  // pixels
        int32_t pictureSize, pictureAlign, captionAlign;
        Rect cap, picture;
    };
    // The test font's bold 8.25 point: 7 pixels a character, 13 a line.
    std::vector<Case> cases = {
        {"centred, no picture", "OK", 27, -1, 0, 2, {37, 7, 51, 20}, {0, 0, 0, 0}},
        {"16 just left of the caption", "OK", 27, 0, 1, 2, {47, 7, 61, 20}, {27, 5, 43, 21}},
        {"16 on top", "OK", 60, 0, 4, 2, {37, 33, 51, 46}, {36, 15, 52, 31}},
        {"16 at the left edge", "OK", 27, 0, 0, 0, {24, 7, 38, 20}, {4, 5, 20, 21}},
        {"16 at the right edge", "OK", 27, 0, 2, 1, {51, 7, 65, 20}, {69, 5, 85, 21}},
        {"16 just right of the caption", "OK", 27, 0, 3, 2, {27, 7, 41, 20}, {45, 5, 61, 21}},
        {"16 below", "OK", 60, 0, 5, 2, {37, 17, 51, 30}, {36, 32, 52, 48}},
        {"two lines", "One||Two", 40, -1, 0, 2, {34, 7, 55, 33}, {0, 0, 0, 0}},
        {"too wide and too tall",
         "ABCDEFGHIJKLM||B||C",
         27,
         -1,
         0,
         2,
         {4, 4, 85, 22},
         {0, 0, 0, 0}},
        {"40 stretched", "OK", 27, 3, 0, 2, {37, 7, 51, 20}, {3, 3, 86, 24}},
        {"48 fitted", "OK", 27, 4, 0, 2, {37, 7, 51, 20}, {29, 6, 59, 21}},
    };
    // The same button serves every case. Its picture is cleared first so the previous case's
    // picture cannot shift the layout, and the new picture arrives after its size and the
    // alignments.
    for (const Case& c : cases) {
        ProbeButton& b = ok();
        b.Picture(nullptr);
        Size(b, 89, c.height);
        b.Caption(c.caption);
        b.PictureAlign(c.pictureAlign);
        b.CaptionAlign(c.captionAlign);
        // A pictureSize of -1 means no picture, and the picture rectangle goes unchecked.
        if (c.pictureSize >= 0) {
            b.PictureSize(c.pictureSize);
            b.Picture(BitmapPicture(20, 10, [](int, int) { return win::COLORREF(0); }));
        }
        EXPECT_EQ(R(b.CaptionRect()), c.cap) << c.name;
        if (c.pictureSize >= 0) {
            EXPECT_EQ(R(b.PictureRect()), c.picture) << c.name;
        }
    }
}

}  // namespace
