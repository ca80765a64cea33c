/*
 * Exercises cMemDC, a wrapper around a GDI device context. Init either makes a memory DC with a
 * 32-bit bitmap or wraps a DC it is given. Pens, brushes and fonts handed to the object become its
 * own, and Destroy deletes them and selects the originals back. Drawing results are read back
 * pixel by pixel with GetPixel. Every test ends by comparing live GDI object counts against the
 * baseline taken in SetUp, so any object left alive shows up as a nonzero count.
 */
#include "menus/mem_dc.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/system/system.h"
#include "runtime/error.h"

namespace {

using namespace win;
using qip::cMemDC;

// COLORREF stores 0x00BBGGRR, so red is 0x0000FF and blue is 0xFF0000.
constexpr COLORREF kRed = 0x0000FF, kGreen = 0x008000, kBlue = 0xFF0000, kMagenta = 0xFF00FF,
                   kWhite = 0xFFFFFF, kBlack = 0;

class MemDCTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sys::ResetForTests();
        win::ResetForTests();
        ResetGdiForTests();
        // The baseline is taken after the resets, so whatever they leave alive is not counted as
        // extra.
        baseline = LiveObjects();
    }
    // Resetting here keeps objects left behind by a failed test out of the next test's counts.
    void TearDown() override { ResetGdiForTests(); }

    // Live objects beyond the baseline.
    GdiCounts Extra() const {
        // Each kind is subtracted separately; a negative field means more objects of that kind
        // were deleted than were made.
        GdiCounts now = LiveObjects(), d;
        d.dc = now.dc - baseline.dc;
        d.bitmap = now.bitmap - baseline.bitmap;
        d.brush = now.brush - baseline.brush;
        d.pen = now.pen - baseline.pen;
        d.font = now.font - baseline.font;
        d.region = now.region - baseline.region;
        d.palette = now.palette - baseline.palette;
        d.icon = now.icon - baseline.icon;
        return d;
    }
    // A memory DC with a colour bitmap of w x h filled with one colour (the test deletes it).
    static HDC Surface(int w, int h, COLORREF fill) {
        HDC dc = CreateCompatibleDC(0);
        HDC screen = GetDC(0);
        // The bitmap handle is not kept; DeleteSurface finds it again through GetCurrentObject.
        SelectObject(dc, CreateCompatibleBitmap(screen, w, h));
        ReleaseDC(0, screen);
        HBRUSH b = CreateSolidBrush(fill);
        RECT r{0, 0, w, h};
        FillRect(dc, &r, b);
        DeleteObject(b);
        return dc;
    }
    static void DeleteSurface(HDC dc) {
        // The bitmap is fetched while the DC still exists and deleted after it, because GDI does
        // not delete a bitmap that is still selected into a DC.
        HGDIOBJ bitmap = GetCurrentObject(dc, OBJ_BITMAP);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    // Rows of pixels, top-down.
    static std::vector<std::vector<COLORREF>> Rows(HDC dc, int w, int h) {
        // Indexed rows[y][x], so expected tables read like the image itself.
        std::vector<std::vector<COLORREF>> rows(h, std::vector<COLORREF>(w));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) rows[y][x] = GetPixel(dc, x, y);
        return rows;
    }
    static LONG FontHeightOf(HDC dc) {
        LOGFONT lf;
        GetObject(GetCurrentObject(dc, OBJ_FONT), sizeof lf, &lf);
        // A negative lfHeight is a character height in pixels, without the internal leading.
        return lf.lfHeight;
    }

    GdiCounts baseline;
};

TEST_F(MemDCTest, AFreshObjectAnswersNothingButTheSystemFacts) {
    cMemDC m;
    EXPECT_FALSE(m.IsCreated());
    EXPECT_EQ(m.hDC(), 0u);
    EXPECT_EQ(m.Width() + m.Height() + m.FontHeight() + m.ForeColor() + m.BackColor() +
                  m.BackStyle() + m.DrawMode(),
              0);
    EXPECT_FALSE(m.Font());
    EXPECT_FALSE(m.Image());
    EXPECT_EQ(m.DotBrush(), 0u);
    EXPECT_FALSE(m.IsMemoryDC());
    // On an uncreated object these calls are ignored rather than raising: ForeColor stays 0, Brush
    // stays 0 and FillRect draws nothing.
    m.ForeColor(kRed);
    m.Brush(GetStockObject(BLACK_BRUSH));
    m.FillRect();
    EXPECT_EQ(m.ForeColor(), 0);
    EXPECT_EQ(m.Brush(), 0u);

    // These come from the platform's default system facts, not from a DC, so they answer even
    // before Init.
    EXPECT_EQ(m.SystemMenuFont()->Name, "Tahoma");
    EXPECT_DOUBLE_EQ(m.SystemMenuFont()->Size, 8.25);
    EXPECT_EQ(m.SystemIconFont()->Name, "Tahoma");
    EXPECT_EQ(m.OsVersion(), 501);
    // -1 passes through; 0x80000005 has the high bit set and is read as system colour 5
    // (COLOR_WINDOW); plain RGB values pass through unchanged.
    EXPECT_EQ(m.TranslateColor(-1), -1);
    EXPECT_EQ(m.TranslateColor(int32_t(0x80000005u)), int32_t(GetSysColor(COLOR_WINDOW)));
    EXPECT_EQ(m.TranslateColor(0x123456), 0x123456);
    EXPECT_EQ(Extra(), GdiCounts{});
}

TEST_F(MemDCTest, InitMakesAColourSurfaceAndEverythingItOwnsGoesWithIt) {
    auto m = runtime::Make<cMemDC>();
    // Called without a parent DC.
    HDC dc = m->Init(100, 100);
    EXPECT_TRUE(m->IsMemoryDC());
    PixelView view = BitmapPixels(dc);
    EXPECT_EQ(view.width, 100);
    EXPECT_EQ(view.height, 100);
    EXPECT_EQ(view.bitsPerPixel, 32);
    // One DC and one bitmap; used below as the reference after a re-Init.
    GdiCounts justInit = Extra();
    EXPECT_EQ(justInit.dc, 1);
    EXPECT_EQ(justInit.bitmap, 1);

    m->Font(forms::MakeFont("MS Sans Serif", 8));
    m->Pen(CreatePen(PS_SOLID, 1, kRed));
    m->Brush(m->DotBrush());
    // Re-Init deletes the font, pen and dot brush, so the counts fall back to one DC and one
    // bitmap instead of growing.
    m->Init(4, 4);  // destroys first
    EXPECT_EQ(Extra(), justInit);
    m->Destroy();
    EXPECT_FALSE(m->IsCreated());
    EXPECT_EQ(Extra(), GdiCounts{});
}

// A size no bitmap can have leaves nothing behind and the object uncreated.
TEST_F(MemDCTest, InitWithAnImpossibleSizeLeavesNoDeviceContext) {
    // Negative sides, 2^20 × 2^20 pixels and an INT32_MAX width are all sizes no bitmap can take.
    const int32_t sizes[][2] = {{-1, 10}, {10, -5}, {1 << 20, 1 << 20}, {INT32_MAX, 2}};
    for (const auto& size : sizes) {
        auto m = runtime::Make<cMemDC>();
        EXPECT_EQ(m->Init(size[0], size[1]), HDC(0)) << size[0] << " x " << size[1];
        EXPECT_FALSE(m->IsCreated());
        // Width keeps the requested value even though nothing was created.
        EXPECT_EQ(m->Width(), size[0]);
        EXPECT_EQ(Extra(), GdiCounts{}) << size[0] << " x " << size[1];
        // The object can still be made right afterwards.
        EXPECT_NE(m->Init(8, 8), HDC(0));
        // Releasing the object must also delete the 8 x 8 DC made just above.
        m = nullptr;
        EXPECT_EQ(Extra(), GdiCounts{});
    }
}

TEST_F(MemDCTest, AssignedBrushesAndPensBelongToTheObject) {
    cMemDC m;
    HDC dc = m.Init(10, 10);
    // The brush a fresh DC starts with, compared after Brush(0).
    HGDIOBJ firstBrush = GetCurrentObject(dc, OBJ_BRUSH);
    HBRUSH dot = m.DotBrush();
    m.Brush(dot);
    HBRUSH solid = CreateSolidBrush(kRed);
    m.Brush(solid);
    EXPECT_EQ(GetObjectType(dot), OBJ_BRUSH);  // the dot brush is kept for later
    HPEN p1 = CreatePen(PS_SOLID, 1, kRed), p2 = CreatePen(PS_SOLID, 1, kBlue);
    m.Pen(p1);
    m.Pen(p2);
    // Replacing p1 with p2 deletes p1; a type of 0 means the handle is no longer valid.
    EXPECT_EQ(GetObjectType(p1), 0u);
    // Brush(0) selects the DC's first brush again and deletes the solid brush that was assigned.
    m.Brush(0);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), firstBrush);
    EXPECT_EQ(GetObjectType(solid), 0u);
    m.Destroy();
    // Destroy deletes p2 and the dot brush, so nothing is left over.
    EXPECT_EQ(Extra(), GdiCounts{});
}

TEST_F(MemDCTest, AWrappedDCGetsItsObjectsBackAndStays) {
    HDC dc = CreateCompatibleDC(0);
    // The palette and bitmap are never assigned, and they too must be unchanged after Destroy.
    const UINT kinds[] = {OBJ_PEN, OBJ_BRUSH, OBJ_FONT, OBJ_PAL, OBJ_BITMAP};
    std::vector<HGDIOBJ> before;
    for (UINT k : kinds) before.push_back(GetCurrentObject(dc, k));
    {
        cMemDC m;
        // Passing an existing DC wraps it; the same handle comes back, and IsMemoryDC is false
        // because cMemDC did not make it.
        EXPECT_EQ(m.Init(0, 0, 0, dc), dc);
        EXPECT_FALSE(m.IsMemoryDC());
        m.Pen(CreatePen(PS_SOLID, 1, kRed));
        m.Brush(CreateSolidBrush(kRed));
        m.Font(forms::MakeFont("MS Sans Serif", 12));
        m.Destroy();
        // Destroy on a wrapped DC deletes only the objects it was given and selects the originals
        // back; the object stays created on the same handle.
        EXPECT_TRUE(m.IsCreated());
        EXPECT_EQ(m.hDC(), dc);
        for (size_t i = 0; i < std::size(kinds); ++i)
            EXPECT_EQ(GetCurrentObject(dc, kinds[i]), before[i]) << kinds[i];
    }
    // Leaving the scope does not delete the wrapped DC; the caller still deletes it.
    EXPECT_EQ(GetObjectType(dc), OBJ_MEMDC);
    DeleteDC(dc);
    EXPECT_EQ(Extra(), GdiCounts{});
}

TEST_F(MemDCTest, AParentsColoursModeAndFontCarryOver) {
    HDC parent = CreateCompatibleDC(0);
    // Unusual values, so carrying them over can't be mistaken for defaults.
    SetTextColor(parent, 0x030201);
    SetBkColor(parent, 0x060504);
    SetBkMode(parent, TRANSPARENT);
    LOGFONT lf;
    lf.lfHeight = -16;
    lf.lfWeight = FW_BOLD;
    SetFaceName(&lf, "MS Sans Serif");
    HFONT font = CreateFontIndirect(&lf);
    HGDIOBJ oldFont = SelectObject(parent, font);
    {
        cMemDC m;
        m.Init(10, 10, parent);
        EXPECT_EQ(m.ForeColor(), 0x030201);
        EXPECT_EQ(m.BackColor(), 0x060504);
        EXPECT_EQ(m.BackStyle(), cMemDC::BS_TRANSPARENT);
        auto f = m.Font();
        EXPECT_EQ(f->Name, "MS Sans Serif");
        EXPECT_TRUE(f->Bold);
        // lfHeight -16 at 96 pixels per inch is 16 × 72 / 96 = 12 points.
        EXPECT_DOUBLE_EQ(f->Size, 12);
        EXPECT_EQ(FontHeightOf(m.hDC()), -16);
    }
    SelectObject(parent, oldFont);
    DeleteObject(font);
    DeleteDC(parent);
    EXPECT_EQ(Extra(), GdiCounts{});
}

TEST_F(MemDCTest, FontSizesBecomeHeightsAtTheDCsResolution) {
    const std::pair<double, LONG> cases[] = {
        {8, -11}, {8.25, -11}, {9.75, -13}, {12, -16}, {1.875, -2} /* 2.5: halves to even */};
    cMemDC m;
    m.Init(10, 10);
    for (auto [size, height] : cases) {
        // Each new font replaces the last; a replaced font left undeleted would show in the counts
        // at the end.
        m.Font(forms::MakeFont("MS Sans Serif", size));
        EXPECT_EQ(FontHeightOf(m.hDC()), height) << size;
    }
    m.Destroy();
    EXPECT_EQ(Extra(), GdiCounts{});
}

TEST_F(MemDCTest, FillsTakeTheRectangleRuleFramesAndLinesDoNot) {
    cMemDC m;
    HDC dc = m.Init(12, 12);
    // With -1 for width and height the fill runs to the DC's edges, so from (0,0) it covers all 12
    // x 12.
    m.FillRect(0, 0, -1, -1, kRed);  // only a colour: the whole DC
    EXPECT_EQ(GetPixel(dc, 0, 0), kRed);
    EXPECT_EQ(GetPixel(dc, 11, 11), kRed);
    HBRUSH blue = CreateSolidBrush(kBlue);
    // A colour of -1 uses the brush; from (10,10) to the edge covers pixels 10 and 11 only.
    m.FillRect(10, 10, -1, -1, -1, blue);  // to the width and height
    DeleteObject(blue);
    EXPECT_EQ(GetPixel(dc, 9, 9), kRed);
    EXPECT_EQ(GetPixel(dc, 10, 10), kBlue);
    EXPECT_EQ(GetPixel(dc, 11, 11), kBlue);

    m.Cls(kWhite);
    // The frame from (2,2) to (5,5) covers pixels 2 to 4 on each side, so (3,3) is the only inside
    // pixel and (5,5) lies outside.
    m.FrameRect(2, 2, 5, 5, kGreen);
    EXPECT_EQ(GetPixel(dc, 2, 2), kGreen);
    EXPECT_EQ(GetPixel(dc, 4, 4), kGreen);
    EXPECT_EQ(GetPixel(dc, 3, 3), kWhite);
    EXPECT_EQ(GetPixel(dc, 5, 5), kWhite);

    m.Cls(kWhite);
    m.DrawLine(0, 8, 0, 10, kBlack);
    // The first line ends at (0,10) without drawing it, and the second starts there, so (0,10) is
    // still black.
    m.DrawLine(-1, 0, 4, 10, kBlack);  // from where the last line ended
    EXPECT_EQ(GetPixel(dc, 0, 9), kBlack);
    EXPECT_EQ(GetPixel(dc, 0, 10), kBlack);
    EXPECT_EQ(GetPixel(dc, 3, 10), kBlack);
    EXPECT_EQ(GetPixel(dc, 4, 10), kWhite);  // the end point is left out
    m.Destroy();
    EXPECT_EQ(Extra(), GdiCounts{});
}

TEST_F(MemDCTest, BlitsDefaultToTheParentAndTheWholeImage) {
    HDC parent = Surface(8, 8, kWhite);
    {
        cMemDC m;
        m.Init(4, 4, parent);
        m.Cls(kRed);
        // With no arguments the whole 4 x 4 image goes to the parent at (0,0); (4,4) lies outside
        // it and stays white.
        m.BitBlt();
        EXPECT_EQ(GetPixel(parent, 0, 0), kRed);
        EXPECT_EQ(GetPixel(parent, 3, 3), kRed);
        EXPECT_EQ(GetPixel(parent, 4, 4), kWhite);
    }
    DeleteSurface(parent);
    EXPECT_EQ(Extra(), GdiCounts{});
}

TEST_F(MemDCTest, ATransparentBlitLeavesTheKeyColourOut) {
    const COLORREF M = kMagenta, R = kRed, B = kBlue, K = kBlack, W = kWhite, G = kGreen;
    const std::vector<std::vector<COLORREF>> image{
        {M, R, M, K}, {R, M, B, M}, {M, M, M, M}, {W, K, M, R}};
    HDC dest = Surface(4, 4, G);
    {
        cMemDC m;
        m.Init(4, 4, dest);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) m.SetPixel(x, y, int32_t(image[y][x]));
        // With no arguments the magenta pixels are left out and the green destination shows
        // through; black and white are copied like any other colour.
        m.TransBlt();
        EXPECT_EQ(Rows(dest, 4, 4), (std::vector<std::vector<COLORREF>>{
                                        {G, R, G, K}, {R, G, B, G}, {G, G, G, G}, {W, K, G, R}}));
    }
    DeleteSurface(dest);
    EXPECT_EQ(Extra(), GdiCounts{});
}

TEST_F(MemDCTest, ADisabledPictureIsItsShapeInShadowOverAHighlightOffset) {
    const COLORREF W = kWhite, K = kBlack, G = kGreen;
    const COLORREF S = GetSysColor(COLOR_BTNSHADOW), H = GetSysColor(COLOR_BTNHIGHLIGHT);
    const uint32_t bits[16] = {W, W, W, W, W, K, W, W, W, W, K, W, W, W, W, W};  // (1,1), (2,2)
    cMemDC m;
    // The picture owns the bitmap; releasing it at the end is what deletes the bitmap.
    auto pic = m.BitmapToPicture(CreateBitmap(4, 4, 1, 32, bits));
    HDC dc = m.Init(6, 6);
    m.Cls(int32_t(G));
    // Painted at (1,1), the black pixels become shadow at (2,2) and (3,3); the highlight copy sits
    // one pixel right and down, so only its (4,4) is left uncovered by the shadow; white pixels
    // draw nothing.
    m.PaintDisabledPicture(pic, 1, 1);
    EXPECT_EQ(Rows(dc, 6, 6), (std::vector<std::vector<COLORREF>>{{G, G, G, G, G, G},
                                                                  {G, G, G, G, G, G},
                                                                  {G, G, S, G, G, G},
                                                                  {G, G, G, S, G, G},
                                                                  {G, G, G, G, H, G},
                                                                  {G, G, G, G, G, G}}));
    // Both the picture and the DC must go before the counts can return to zero.
    pic.reset();
    m.Destroy();
    EXPECT_EQ(Extra(), GdiCounts{});
}

TEST_F(MemDCTest, GradientsRunFromTheFirstColourToNearlyTheSecondOnBothPaths) {
    // The two runs set different OS versions, 5.1 and 4.10, and expect the same gradient from
    // either.
    for (DWORD minor : {1u, 10u}) {
        DisplayFacts facts = DefaultDisplayFacts();
        facts.osMajor = minor == 1 ? 5 : 4;
        facts.osMinor = minor;
        SetDisplayFacts(facts);
        cMemDC m;
        HDC dc = m.Init(100, 10);
        SCOPED_TRACE(m.OsVersion());
        m.FillGradient(0, 0, 100, 10, int32_t(kRed), int32_t(kBlue));
        EXPECT_EQ(GetPixel(dc, 0, 5), kRed);
        COLORREF last = GetPixel(dc, 99, 5);
        // The last column stops a step short of pure blue: red at most 3, blue at least 252.
        EXPECT_LE(GetRValue(last), 3);
        EXPECT_GE(GetBValue(last), 252);
        for (int x = 1; x < 100; ++x) {
            ASSERT_LE(GetRValue(GetPixel(dc, x, 5)), GetRValue(GetPixel(dc, x - 1, 5))) << x;
            // Red never rises from left to right, and rows 0 and 9 match, so each column holds a
            // single colour.
            ASSERT_EQ(GetPixel(dc, x, 0), GetPixel(dc, x, 9)) << x;
        }
        // The extra true argument runs the gradient downwards instead: red in the top row, mostly
        // blue in the bottom row.
        m.FillGradient(0, 0, 100, 10, int32_t(kRed), int32_t(kBlue), true);
        EXPECT_EQ(GetPixel(dc, 50, 0), kRed);
        EXPECT_GE(GetBValue(GetPixel(dc, 50, 9)), 200);
    }
    EXPECT_EQ(Extra(), GdiCounts{});
}

TEST_F(MemDCTest, IconsKeepTheirTransparency) {
    cMemDC src;
    HDC s = src.Init(4, 4);
    src.Cls(int32_t(kWhite));
    src.SetPixel(1, 1, int32_t(kRed));
    src.SetPixel(2, 3, int32_t(kBlue));
    // White is treated as the icon's transparent colour.
    auto icon = src.ExtractIcon(int32_t(kWhite));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->Type, forms::vbPicTypeIcon);
    (void)s;

    cMemDC fresh;  // not created: takes the picture's size
    // An uncreated object takes its size from the picture; 2540 HiMetric units are one inch, which
    // is 96 pixels here.
    fresh.PaintPicture(icon);
    EXPECT_EQ(fresh.Width(), 4);
    EXPECT_EQ(fresh.Height(), 4);
    EXPECT_DOUBLE_EQ(fresh.HM2Pix(2540), 96);

    cMemDC dest;
    HDC d = dest.Init(4, 4);
    dest.Cls(int32_t(kGreen));
    dest.PaintPicture(icon);
    // The icon's white pixels are transparent, so (0,0) keeps the green.
    EXPECT_EQ(GetPixel(d, 0, 0), kGreen);
    EXPECT_EQ(GetPixel(d, 1, 1), kRed);
    EXPECT_EQ(GetPixel(d, 2, 3), kBlue);

    // A bitmap with a mask colour leaves that colour out.
    dest.Cls(int32_t(kGreen));
    // The last argument is the mask colour; the plain bitmap's white pixels are left out the same
    // way the icon's are.
    dest.PaintPicture(src.Image(), 0, 0, 0, 0, 0, 0, SRCCOPY, int32_t(kWhite));
    EXPECT_EQ(GetPixel(d, 0, 0), kGreen);
    EXPECT_EQ(GetPixel(d, 1, 1), kRed);

    // The icon is released before the DCs so that the final count covers it too.
    icon.reset();
    src.Destroy();
    fresh.Destroy();
    dest.Destroy();
    EXPECT_EQ(Extra(), GdiCounts{});
}

TEST_F(MemDCTest, TextClippingAndDeviceIndependentBits) {
    cMemDC m;
    HDC dc = m.Init(8, 8);
    m.Font(forms::MakeFont("MS Sans Serif", 8));  // the test font: 13-pixel cells, 6 wide
    int32_t l = 0, t = 0, r = 0, b = 0;
    // DT_CALCRECT measures without drawing and writes the size back: 5 characters × 6 = 30 wide
    // and 13 high.
    m.DrawText("Hello", l, t, r, b, cMemDC::DT_CALCRECT | cMemDC::DT_SINGLELINE);
    EXPECT_EQ(r, 30);
    EXPECT_EQ(b, 13);
    EXPECT_EQ(m.TextWidth("Hello"), 30);
    EXPECT_EQ(m.TextHeight("Hello"), 13);

    m.Cls(int32_t(kWhite));
    // The corners are swapped into order, clipping to 2..6, so the red fill reaches (2,2) but not
    // (1,1).
    m.SetClipRect(6, 6, 2, 2);  // normalised
    m.Cls(int32_t(kRed));
    EXPECT_EQ(GetPixel(dc, 2, 2), kRed);
    // -1 removes the clip, so the blue fill reaches (0,0).
    m.SetClipRect(-1);
    EXPECT_EQ(GetPixel(dc, 1, 1), kWhite);
    m.Cls(int32_t(kBlue));
    EXPECT_EQ(GetPixel(dc, 0, 0), kBlue);

    // 2 x 2, bottom-up rows of 8 bytes (6 and 2 of padding), blue green red.
    const std::vector<uint8_t> bits{0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0};
    // The rows are bottom-up, so the first row lands on y = 2: (1,2) red, (2,2) green; the second
    // lands on y = 1: (1,1) blue, (2,1) black.
    m.SetDIBits(1, 1, 2, 2, bits);
    EXPECT_EQ(GetPixel(dc, 1, 2), kRed);
    EXPECT_EQ(GetPixel(dc, 2, 2), 0x00FF00u);
    EXPECT_EQ(GetPixel(dc, 1, 1), kBlue);
    EXPECT_EQ(GetPixel(dc, 2, 1), kBlack);
    // Two rows of 8 bytes need 16; both an empty array and one of 15 bytes must raise
    // errSubscript.
    for (const auto& bad : {std::vector<uint8_t>{}, std::vector<uint8_t>(15)}) {
        try {
            m.SetDIBits(0, 0, 2, 2, bad);
            ADD_FAILURE() << "an array of " << bad.size() << " bytes was taken";
        } catch (const runtime::Error& e) {
            EXPECT_EQ(e.Number(), runtime::errSubscript);
        }
    }
    m.Destroy();
    EXPECT_EQ(Extra(), GdiCounts{});
}

}  // namespace
