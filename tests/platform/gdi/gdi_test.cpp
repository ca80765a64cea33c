#include "platform/gdi/gdi.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_home.h"

namespace {

using namespace win;

constexpr COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255), kBlack = 0, kMagenta = RGB(255, 0, 255);

class GdiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        win::ResetForTests();
        ResetGdiForTests();
        base = LiveObjects();
    }
    void TearDown() override {
        win::ResetForTests();
        ResetGdiForTests();
    }
    // A memory DC holding a new colour bitmap of w x h filled with c.
    HDC Colour(int w, int h, COLORREF c = kWhite) {
        HDC screen = GetDC(0);
        HDC dc = CreateCompatibleDC(screen);
        SelectObject(dc, CreateCompatibleBitmap(screen, w, h));
        ReleaseDC(0, screen);
        HBRUSH b = CreateSolidBrush(c);
        RECT r{0, 0, w, h};
        FillRect(dc, &r, b);
        DeleteObject(b);
        return dc;
    }
    // Deletes a DC made by Colour with its bitmap.
    void Drop(HDC dc) {
        HGDIOBJ bm = GetCurrentObject(dc, OBJ_BITMAP);
        DeleteDC(dc);
        DeleteObject(bm);
    }
    // Rows of pixels, top-down.
    std::vector<std::vector<COLORREF>> Pixels(HDC dc, int w, int h) {
        std::vector<std::vector<COLORREF>> out(static_cast<size_t>(h),
                                               std::vector<COLORREF>(static_cast<size_t>(w)));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) out[size_t(y)][size_t(x)] = GetPixel(dc, x, y);
        return out;
    }
    GdiCounts base;
};

TEST_F(GdiTest, HandlesAreCountedNeverReusedAndDeleteRefusesSelectedObjects) {
    HDC dc = CreateCompatibleDC(0);
    HBRUSH brush = CreateSolidBrush(kRed);
    HPEN pen = CreatePen(PS_SOLID, 1, kBlue);
    GdiCounts c = LiveObjects();
    EXPECT_EQ(c.dc, base.dc + 1);
    EXPECT_EQ(c.brush, base.brush + 1);
    EXPECT_EQ(c.pen, base.pen + 1);

    HGDIOBJ oldBrush = SelectObject(dc, brush);
    EXPECT_EQ(oldBrush, GetStockObject(WHITE_BRUSH));
    EXPECT_FALSE(DeleteObject(brush));  // selected
    EXPECT_EQ(SelectObject(dc, oldBrush), brush);
    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_FALSE(DeleteObject(brush));  // gone
    EXPECT_EQ(GetObjectType(brush), 0u);

    // Stock objects survive deletion; deleting a DC releases what it holds.
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN)));
    EXPECT_EQ(GetObjectType(GetStockObject(BLACK_PEN)), DWORD(OBJ_PEN));
    SelectObject(dc, pen);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_EQ(LiveObjects(), base);

    HBRUSH again = CreateSolidBrush(kRed);
    EXPECT_NE(again, brush);
    EXPECT_EQ(GetObjectType(dc), 0u);
    EXPECT_EQ(SetTextColor(dc, kRed), CLR_INVALID);  // a stale DC fails
    DeleteObject(again);
}

TEST_F(GdiTest, ABitmapLivesInOneDCAndANewMemoryDCMakesMonochromeBitmaps) {
    HDC a = CreateCompatibleDC(0);
    HDC b = CreateCompatibleDC(0);
    // The 1 x 1 default bitmap is monochrome, so a bitmap compatible with a fresh DC is too.
    HBITMAP mono = CreateCompatibleBitmap(a, 8, 8);
    BITMAP bm;
    ASSERT_EQ(GetObject(mono, sizeof bm, &bm), int(sizeof bm));
    EXPECT_EQ(bm.bmBitsPixel, 1);
    EXPECT_EQ(bm.bmBits, nullptr);
    HDC screen = GetDC(0);
    HBITMAP colour = CreateCompatibleBitmap(screen, 3, 2);
    ReleaseDC(0, screen);
    GetObject(colour, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    EXPECT_EQ(bm.bmWidth, 3);

    HGDIOBJ defA = SelectObject(a, colour);
    EXPECT_NE(defA, 0u);
    EXPECT_EQ(SelectObject(b, colour), 0u);  // already in a
    EXPECT_EQ(GetPixel(a, 2, 1), kBlack);    // new bitmaps are zero
    EXPECT_EQ(GetPixel(a, 3, 1), CLR_INVALID);
    EXPECT_EQ(SetPixel(a, -1, 0, kRed), CLR_INVALID);
    EXPECT_EQ(SetPixel(a, 1, 1, kRed), kRed);
    EXPECT_EQ(GetPixel(a, 1, 1), kRed);

    SelectObject(a, defA);
    EXPECT_NE(SelectObject(b, colour), 0u);  // free again
    DeleteDC(a);
    DeleteDC(b);
    EXPECT_TRUE(DeleteObject(colour));
    EXPECT_TRUE(DeleteObject(mono));
    EXPECT_EQ(LiveObjects(), base);
}

TEST_F(GdiTest, FillsExcludeRightAndBottomAndLinesTheirEndPoint) {
    HDC dc = Colour(6, 6);
    HBRUSH red = CreateSolidBrush(kRed);
    RECT r{1, 1, 3, 4};
    FillRect(dc, &r, red);
    EXPECT_EQ(GetPixel(dc, 1, 1), kRed);
    EXPECT_EQ(GetPixel(dc, 2, 3), kRed);
    EXPECT_EQ(GetPixel(dc, 3, 3), kWhite);
    EXPECT_EQ(GetPixel(dc, 2, 4), kWhite);
    RECT sys{0, 5, 6, 6};
    FillRect(dc, &sys, HBRUSH(COLOR_BTNSHADOW + 1));  // a system colour index + 1
    EXPECT_EQ(GetPixel(dc, 0, 5), GetSysColor(COLOR_BTNSHADOW));

    HPEN blue = CreatePen(PS_SOLID, 1, kBlue);
    HGDIOBJ oldPen = SelectObject(dc, blue);
    MoveToEx(dc, 0, 0, nullptr);
    LineTo(dc, 5, 0);
    EXPECT_EQ(GetPixel(dc, 4, 0), kBlue);
    EXPECT_EQ(GetPixel(dc, 5, 0), kWhite);
    POINT pos;
    GetCurrentPositionEx(dc, &pos);
    EXPECT_EQ(pos, (POINT{5, 0}));
    MoveToEx(dc, 0, 5, nullptr);
    LineTo(dc, 3, 2);  // 45 degrees
    EXPECT_EQ(GetPixel(dc, 2, 3), kBlue);
    EXPECT_EQ(GetPixel(dc, 3, 2), kWhite);

    // Rectangle: outline inside in the pen, interior in the brush.
    HGDIOBJ oldBrush = SelectObject(dc, red);
    r = RECT{0, 0, 6, 6};
    FillRect(dc, &r, HBRUSH(GetStockObject(WHITE_BRUSH)));
    Rectangle(dc, 1, 1, 5, 5);
    EXPECT_EQ(GetPixel(dc, 1, 1), kBlue);
    EXPECT_EQ(GetPixel(dc, 4, 4), kBlue);
    EXPECT_EQ(GetPixel(dc, 2, 2), kRed);
    EXPECT_EQ(GetPixel(dc, 5, 5), kWhite);
    FrameRect(dc, &r, HBRUSH(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(GetPixel(dc, 5, 3), kBlack);
    EXPECT_EQ(GetPixel(dc, 1, 3), kBlue);

    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(blue);
    DeleteObject(red);
    Drop(dc);
    EXPECT_EQ(LiveObjects(), base);
}

TEST_F(GdiTest, RasterOperationsCombinePatternSourceAndDestination) {
    // Each case: source, destination, brush colour, rop, expected.
    struct Case {
        COLORREF s, d, p;
        DWORD rop;
        COLORREF want;
    } cases[] = {
        {RGB(0xF0, 0x0F, 0xFF), RGB(0x3C, 0x3C, 0x00), 0, SRCCOPY, RGB(0xF0, 0x0F, 0xFF)},
        {RGB(0xF0, 0x0F, 0xFF), RGB(0x3C, 0x3C, 0x00), 0, SRCAND, RGB(0x30, 0x0C, 0x00)},
        {RGB(0xF0, 0x0F, 0xFF), RGB(0x3C, 0x3C, 0x00), 0, SRCPAINT, RGB(0xFC, 0x3F, 0xFF)},
        {RGB(0xF0, 0x0F, 0xFF), RGB(0x3C, 0x3C, 0x00), 0, SRCINVERT, RGB(0xCC, 0x33, 0xFF)},
        // DSna: destination and not source.
        {RGB(0xF0, 0x0F, 0xFF), RGB(0x3C, 0x3C, 0x0F), 0, 0x220326, RGB(0x0C, 0x30, 0x00)},
        // PSDPxax: where the source is set the destination, elsewhere the pattern.
        {RGB(0xFF, 0x00, 0xF0), RGB(0x11, 0x22, 0x33), RGB(0xAA, 0xBB, 0xCC), 0xB8074A,
         RGB(0x11, 0xBB, 0x3C)},
        {0, RGB(0x12, 0x34, 0x56), 0, DSTINVERT, RGB(0xED, 0xCB, 0xA9)},
        {0, RGB(0x12, 0x34, 0x56), RGB(1, 2, 3), PATCOPY, RGB(1, 2, 3)},
    };
    for (const auto& c : cases) {
        HDC src = Colour(2, 1, c.s);
        HDC dst = Colour(2, 1, c.d);
        HBRUSH b = CreateSolidBrush(c.p);
        HGDIOBJ old = SelectObject(dst, b);
        BitBlt(dst, 1, 0, 1, 1, src, 0, 0, c.rop);
        EXPECT_EQ(GetPixel(dst, 1, 0), c.want) << std::hex << c.rop;
        EXPECT_EQ(GetPixel(dst, 0, 0), c.d) << std::hex << c.rop;
        SelectObject(dst, old);
        DeleteObject(b);
        Drop(src);
        Drop(dst);
    }
    EXPECT_EQ(LiveObjects(), base);
}

TEST_F(GdiTest, ColourAndMonochromeConvertByBackgroundAndTextColours) {
    HDC colour = Colour(3, 1, kRed);
    SetPixel(colour, 1, 0, kGreen);
    HDC mono = CreateCompatibleDC(0);
    HBITMAP bits = CreateBitmap(3, 1, 1, 1, nullptr);
    HGDIOBJ def = SelectObject(mono, bits);

    // Colour to mono: the source DC's background colour becomes 1 (white), the rest 0.
    SetBkColor(colour, kGreen);
    BitBlt(mono, 0, 0, 3, 1, colour, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(mono, 0, 0), kBlack);
    EXPECT_EQ(GetPixel(mono, 1, 0), kWhite);

    // Mono to colour: 0 takes the destination's text colour, 1 its background colour.
    HDC out = Colour(3, 1);
    SetTextColor(out, kBlue);
    SetBkColor(out, kMagenta);
    BitBlt(out, 0, 0, 3, 1, mono, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(out, 0, 0), kBlue);
    EXPECT_EQ(GetPixel(out, 1, 0), kMagenta);

    // A 1-bit DIB section takes the nearest table colour and shows its table as a source.
    BITMAPINFO bi;
    bi.bmiHeader.biWidth = 3;
    bi.bmiHeader.biHeight = -1;
    bi.bmiHeader.biBitCount = 1;
    bi.bmiColors[0] = RGBQUAD{0, 0, 0, 0};
    bi.bmiColors[1] = RGBQUAD{200, 200, 200, 0};
    void* dibBits = nullptr;
    HBITMAP dib = CreateDIBSection(0, &bi, DIB_RGB_COLORS, &dibBits, 0, 0);
    ASSERT_NE(dib, 0u);
    BITMAP bm;
    GetObject(dib, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    EXPECT_EQ(bm.bmBits, dibBits);
    HDC dibDC = CreateCompatibleDC(0);
    HGDIOBJ def2 = SelectObject(dibDC, dib);
    SetPixel(colour, 2, 0, RGB(250, 250, 250));
    BitBlt(dibDC, 0, 0, 3, 1, colour, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(dibDC, 0, 0), kBlack);              // red is nearer black
    EXPECT_EQ(GetPixel(dibDC, 2, 0), RGB(200, 200, 200));  // near-white is nearer grey
    RGBQUAD table[2] = {{0, 0, 255, 0}, {255, 0, 0, 0}};
    EXPECT_EQ(SetDIBColorTable(dibDC, 0, 2, table), 2u);
    BitBlt(out, 0, 0, 3, 1, dibDC, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(out, 0, 0), kRed);
    EXPECT_EQ(GetPixel(out, 2, 0), kBlue);

    SelectObject(dibDC, def2);
    DeleteDC(dibDC);
    DeleteObject(dib);
    SelectObject(mono, def);
    DeleteDC(mono);
    DeleteObject(bits);
    Drop(colour);
    Drop(out);
    EXPECT_EQ(LiveObjects(), base);
}

TEST_F(GdiTest, TransparentAndStretchedBlits) {
    // A 4 x 4 source with a magenta key; the destination keeps its pixels where the key is.
    HDC src = Colour(4, 4, kMagenta);
    SetPixel(src, 1, 1, kRed);
    SetPixel(src, 2, 2, kBlue);
    HDC dst = Colour(4, 4, kGreen);
    TransparentBlt(dst, 0, 0, 4, 4, src, 0, 0, 4, 4, kMagenta);
    auto px = Pixels(dst, 4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            COLORREF want = x == 1 && y == 1 ? kRed : x == 2 && y == 2 ? kBlue : kGreen;
            EXPECT_EQ(px[size_t(y)][size_t(x)], want) << x << "," << y;
        }

    // Doubling repeats each source pixel; a negative width mirrors.
    HDC two = Colour(2, 1, kRed);
    SetPixel(two, 1, 0, kBlue);
    HDC big = Colour(4, 2);
    StretchBlt(big, 0, 0, 4, 2, two, 0, 0, 2, 1, SRCCOPY);
    EXPECT_EQ(Pixels(big, 4, 2)[1], (std::vector<COLORREF>{kRed, kRed, kBlue, kBlue}));
    StretchBlt(big, 3, 0, -4, 1, two, 0, 0, 2, 1, SRCCOPY);
    EXPECT_EQ(Pixels(big, 4, 1)[0], (std::vector<COLORREF>{kBlue, kBlue, kRed, kRed}));
    // Source pixels outside the source leave the destination alone.
    BitBlt(big, 0, 1, 4, 1, two, 1, 0, SRCCOPY);
    EXPECT_EQ(Pixels(big, 4, 2)[1], (std::vector<COLORREF>{kBlue, kRed, kBlue, kBlue}));

    for (HDC d : {src, dst, two, big}) Drop(d);
    EXPECT_EQ(LiveObjects(), base);
}

TEST_F(GdiTest, ClipRegionsLimitDrawingAndReading) {
    HDC dc = Colour(6, 6);
    HRGN clip = CreateRectRgn(2, 2, 4, 4);
    EXPECT_EQ(SelectClipRgn(dc, clip), SIMPLEREGION);
    EXPECT_TRUE(DeleteObject(clip));  // the DC keeps a copy
    HBRUSH red = CreateSolidBrush(kRed);
    RECT all{0, 0, 6, 6};
    FillRect(dc, &all, red);
    EXPECT_EQ(GetPixel(dc, 1, 1), CLR_INVALID);
    RECT box;
    EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
    EXPECT_EQ(box, (RECT{2, 2, 4, 4}));
    SelectClipRgn(dc, 0);
    EXPECT_EQ(GetPixel(dc, 1, 1), kWhite);
    EXPECT_EQ(GetPixel(dc, 3, 3), kRed);
    EXPECT_EQ(GetPixel(dc, 4, 3), kWhite);
    DeleteObject(red);
    Drop(dc);
    EXPECT_EQ(LiveObjects(), base);
}

TEST_F(GdiTest, RegionsRasteriseAndCombine) {
    // A rectangle's polygon is that rectangle; a triangle keeps its corner pixels.
    POINT square[] = {{0, 0}, {4, 0}, {4, 3}, {0, 3}};
    HRGN sq = CreatePolygonRgn(square, 4, WINDING);
    HRGN rect = CreateRectRgn(0, 0, 4, 3);
    EXPECT_TRUE(EqualRgn(sq, rect));
    POINT tri[] = {{0, 0}, {4, 0}, {0, 4}};
    HRGN t = CreatePolygonRgn(tri, 3, ALTERNATE);
    EXPECT_TRUE(PtInRegion(t, 0, 0));
    EXPECT_TRUE(PtInRegion(t, 3, 0));
    EXPECT_TRUE(PtInRegion(t, 0, 3));
    EXPECT_FALSE(PtInRegion(t, 3, 1));
    EXPECT_FALSE(PtInRegion(t, 4, 0));

    EXPECT_EQ(CombineRgn(rect, rect, t, RGN_DIFF), COMPLEXREGION);
    EXPECT_FALSE(PtInRegion(rect, 0, 0));
    EXPECT_TRUE(PtInRegion(rect, 3, 2));
    EXPECT_EQ(OffsetRgn(rect, 10, 10), COMPLEXREGION);
    RECT box;
    GetRgnBox(rect, &box);
    EXPECT_EQ(box, (RECT{12, 11, 14, 13}));

    // An ellipse is symmetric and touches the middle of each side of its box.
    HRGN e = CreateEllipticRgn(0, 0, 10, 6);
    GetRgnBox(e, &box);
    EXPECT_EQ(box, (RECT{0, 0, 10, 6}));
    EXPECT_FALSE(PtInRegion(e, 0, 0));
    EXPECT_TRUE(PtInRegion(e, 0, 3));
    EXPECT_EQ(PtInRegion(e, 1, 1), PtInRegion(e, 8, 4));

    for (HRGN r : {sq, rect, t, e}) DeleteObject(r);
    EXPECT_EQ(LiveObjects(), base);
}

TEST_F(GdiTest, WindowFromPointHonoursWindowRegions) {
    HWND top = CreateWindowEx(0, "", "", WS_VISIBLE, 100, 100, 40, 40, 0);
    HWND child = CreateWindowEx(0, "", "", WS_CHILD | WS_VISIBLE, 10, 10, 20, 20, top);
    EXPECT_EQ(WindowFromPoint(POINT{111, 111}), child);
    SetWindowRgn(child, CreateEllipticRgn(0, 0, 20, 20), 1);
    EXPECT_EQ(WindowFromPoint(POINT{111, 111}), top);  // the corner lies outside the shape
    EXPECT_EQ(WindowFromPoint(POINT{120, 120}), child);
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetWindowRgn(child, copy), COMPLEXREGION);
    EXPECT_FALSE(PtInRegion(copy, 0, 0));
    DeleteObject(copy);
    DestroyWindow(top);
    EXPECT_EQ(LiveObjects(), base);  // the shape went with the window
}

TEST_F(GdiTest, ADestroyedWindowsSurfaceIsLetGo) {
    for (int i = 0; i < 3; ++i) {
        HWND w = CreateWindowEx(0, "", "", WS_VISIBLE, 0, 0, 300, 200, 0);
        HDC dc = GetDC(w);
        RECT r{0, 0, 10, 10};
        FillRect(dc, &r, HBRUSH(GetStockObject(BLACK_BRUSH)));
        ReleaseDC(w, dc);
        EXPECT_EQ(WindowSurface(w).width, 300);
        EXPECT_EQ(HeldWindowSurfaces(), 1);  // only the open window's
        DestroyWindow(w);
    }
}

TEST_F(GdiTest, TestFontHasExactMetrics) {
    struct Case {
        LONG height, weight;
        LONG tmHeight, ascent, leading, advance;
    } cases[] = {
        {-11, FW_NORMAL, 13, 11, 2, 6}, {-11, FW_BOLD, 13, 11, 2, 7},
        {-16, FW_NORMAL, 19, 16, 3, 9}, {13, FW_NORMAL, 13, 11, 2, 6},
        {0, FW_NORMAL, 13, 11, 2, 6},
    };
    HDC dc = CreateCompatibleDC(0);
    for (const auto& c : cases) {
        LOGFONT lf;
        lf.lfHeight = c.height;
        lf.lfWeight = c.weight;
        SetFaceName(&lf, "MS Sans Serif");
        HFONT f = CreateFontIndirect(&lf);
        HGDIOBJ old = SelectObject(dc, f);
        TEXTMETRIC tm;
        ASSERT_TRUE(GetTextMetrics(dc, &tm));
        EXPECT_EQ(tm.tmHeight, c.tmHeight) << c.height;
        EXPECT_EQ(tm.tmAscent, c.ascent) << c.height;
        EXPECT_EQ(tm.tmInternalLeading, c.leading) << c.height;
        SIZE sz;
        GetTextExtentPoint32(dc, "A&b c", 5, &sz);  // "&" counts as a character
        EXPECT_EQ(sz, (SIZE{5 * c.advance, c.tmHeight})) << c.height;
        EXPECT_EQ(GetTextFace(dc), "MS Sans Serif");
        SelectObject(dc, old);
        DeleteObject(f);
    }
    DeleteDC(dc);
    EXPECT_EQ(LiveObjects(), base);
}

class TextTest : public GdiTest {
  protected:
    void SetUp() override {
        GdiTest::SetUp();
        dc = Colour(80, 40);
        LOGFONT lf;
        lf.lfHeight = -11;
        SetFaceName(&lf, "MS Sans Serif");
        font = CreateFontIndirect(&lf);
        old = SelectObject(dc, font);
        SetTextColor(dc, kBlue);
        SetBkMode(dc, TRANSPARENT);
    }
    void TearDown() override {
        SelectObject(dc, old);
        DeleteObject(font);
        Drop(dc);
        EXPECT_EQ(LiveObjects(), base);
        GdiTest::TearDown();
    }
    HDC dc = 0;
    HFONT font = 0;
    HGDIOBJ old = 0;
};

TEST_F(TextTest, DrawTextMeasuresBreaksAndAligns) {
    struct Case {
        const char* text;
        UINT format;
        RECT in, want;
        int height;
    } cases[] = {
        {"Hello", DT_CALCRECT, {0, 0, 10, 10}, {0, 0, 30, 13}, 13},
        {"&Save", DT_CALCRECT, {0, 0, 10, 10}, {0, 0, 24, 13}, 13},
        {"&Save", DT_CALCRECT | DT_NOPREFIX, {0, 0, 10, 10}, {0, 0, 30, 13}, 13},
        {"a&&b", DT_CALCRECT, {0, 0, 10, 10}, {0, 0, 18, 13}, 13},
        {"one two three", DT_CALCRECT | DT_WORDBREAK, {5, 5, 50, 5}, {5, 5, 47, 31}, 26},
        {"one two three", DT_CALCRECT | DT_WORDBREAK, {0, 0, 20, 0}, {0, 0, 30, 39}, 39},
        {"ab\r\ncde", DT_CALCRECT, {0, 0, 100, 0}, {0, 0, 18, 26}, 26},
        {"ab\r\ncde", DT_CALCRECT | DT_SINGLELINE, {0, 0, 100, 0}, {0, 0, 42, 13}, 13},
    };
    for (const auto& c : cases) {
        RECT r = c.in;
        EXPECT_EQ(DrawText(dc, c.text, -1, &r, c.format), c.height) << c.text;
        EXPECT_EQ(r, c.want) << c.text << " " << c.format;
    }
}

TEST_F(TextTest, TextDrawsBoxCellsInTheTextColourWithPrefixUnderline) {
    // Centred in 80 x 13, one line: "&ab" is two cells of 6 from x = 34.
    RECT r{0, 0, 80, 13};
    EXPECT_EQ(DrawText(dc, "&ab", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE), 13);
    EXPECT_EQ(GetPixel(dc, 34, 2), kBlue);   // first box, top row (below the leading)
    EXPECT_EQ(GetPixel(dc, 34, 1), kWhite);  // leading
    EXPECT_EQ(GetPixel(dc, 38, 10), kBlue);  // last box row above the baseline
    EXPECT_EQ(GetPixel(dc, 39, 5), kWhite);  // the gap between cells
    EXPECT_EQ(GetPixel(dc, 40, 5), kBlue);
    EXPECT_EQ(GetPixel(dc, 39, 12), kBlue);  // "a" is underlined: the whole cell width
    EXPECT_EQ(GetPixel(dc, 40, 12), kWhite);
    EXPECT_EQ(GetPixel(dc, 33, 5), kWhite);

    // Opaque text fills its cells with the background colour; clipping keeps to the rectangle.
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, kRed);
    RECT small{0, 20, 8, 33};
    DrawText(dc, "a b", -1, &small, DT_LEFT);
    EXPECT_EQ(GetPixel(dc, 7, 25), kRed);  // background of the blank's cell
    EXPECT_EQ(GetPixel(dc, 8, 25), kWhite);
    TextOut(dc, 50, 20, "x", 1);
    EXPECT_EQ(GetPixel(dc, 55, 20), kRed);
    EXPECT_EQ(GetPixel(dc, 54, 25), kBlue);
}

TEST_F(TextTest, LettersFitTheTestFontsCellsWhole) {
    SetTestFontLetters(true);
    // "System" stays the test font in pictures (the dialog face has a font of its own there).
    LOGFONT lf;
    lf.lfHeight = -11;
    SetFaceName(&lf, "System");
    HFONT system = CreateFontIndirect(&lf);
    SelectObject(dc, system);
    // Rows of a letter's cell (6 wide) with ink in its right half: a letter cut at the cell's
    // edge loses its right side, as "B" becomes "E" and "R" becomes "F".
    auto rightRows = [&](const char* letter) {
        RECT all{0, 0, 80, 40};
        FillRect(dc, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
        TextOut(dc, 10, 10, letter, 1);
        int rows = 0;
        for (int y = 10; y < 23; ++y) {
            bool ink = false;
            for (int x = 13; x < 16; ++x) ink = ink || GetPixel(dc, x, y) != kWhite;
            rows += ink;
        }
        for (int y = 0; y < 40; ++y) {  // nothing outside the cell
            EXPECT_EQ(GetPixel(dc, 9, y), kWhite) << letter;
            EXPECT_EQ(GetPixel(dc, 16, y), kWhite) << letter;
        }
        return rows;
    };
    EXPECT_GE(rightRows("B"), 6);
    EXPECT_LE(rightRows("E"), 3);
    EXPECT_GE(rightRows("R"), 5);
    EXPECT_LE(rightRows("F"), 2);
    SIZE sz;
    GetTextExtentPoint32(dc, "Add Blank", 9, &sz);
    EXPECT_EQ(sz, (SIZE{54, 13}));  // the metrics stay the test font's
    SelectObject(dc, font);
    DeleteObject(system);
}

// Font files of the classic faces come from fonts-wine (scripts/deps).
TEST_F(TextTest, PicturesDrawTheDialogAndTitleFacesWithTheirClassicWidths) {
    auto extent = [&](const char* face, LONG height, bool bold, const char* text) {
        LOGFONT lf;
        lf.lfHeight = height;
        lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
        SetFaceName(&lf, face);
        HFONT f = CreateFontIndirect(&lf);
        SelectObject(dc, f);
        SIZE sz;
        GetTextExtentPoint32(dc, text, int(strlen(text)), &sz);
        TEXTMETRIC tm;
        GetTextMetrics(dc, &tm);
        SelectObject(dc, font);
        DeleteObject(f);
        return std::vector<LONG>{sz.cx, tm.tmHeight, tm.tmAscent, tm.tmInternalLeading};
    };
    const char* caption = "Restart MapPoint After ";
    // Tests measure with the test font: 6 pixels a character at 8 points.
    EXPECT_EQ(extent("MS Sans Serif", -11, false, caption), (std::vector<LONG>{138, 13, 11, 2}));

    SetTestFontLetters(true);
    struct Case {
        const char* face;
        LONG height;
        bool bold;
        const char* text;
        std::vector<LONG> want;  // width, cell height, ascent, internal leading
    } cases[] = {
        // 8 points: "R" 8, "e" 6, "s" 5, "t" 3, "i" 2, "M" 9, a blank 3, ...
        {"MS Sans Serif", -11, false, caption, {110, 13, 11, 2}},
        {"MS Sans Serif", 13, false, caption, {110, 13, 11, 2}},  // the same by cell height
        // Made bold as the system makes a bitmap face bold: a pixel wider each character.
        {"MS Sans Serif", -11, true, caption, {110 + 23, 13, 11, 2}},
        {"MS Sans Serif", -13, true, "OK", {11 + 9, 16, 13, 3}},  // 9.75 points: the 10-point size
        {"MS Sans Serif", -12, false, "OK", {8 + 7, 13, 11, 2}},  // no 9-point size: 8 points
        {"MS Sans Serif", -8, false, "OK", {8 + 7, 13, 11, 2}},   // smaller than any: the smallest
        {"Tahoma", -11, true, "Route Options", {81, 13, 11, 2}},  // the title face, bold
        {"Tahoma", -11, false, "Route Options", {69, 13, 11, 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(extent(c.face, c.height, c.bold, c.text), c.want)
            << c.face << " " << c.height << (c.bold ? " bold" : "") << " " << c.text;

    // A bitmap face draws whole pixels in the text colour: no grey edges, and bold inks the
    // pixel right of each.
    auto ink = [&](bool bold) {
        LOGFONT lf;
        lf.lfHeight = -11;
        lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
        SetFaceName(&lf, "MS Sans Serif");
        HFONT f = CreateFontIndirect(&lf);
        SelectObject(dc, f);
        RECT all{0, 0, 80, 40};
        FillRect(dc, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
        TextOut(dc, 10, 10, "Hil", 3);
        int count = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 80; ++x) {
                COLORREF p = GetPixel(dc, x, y);
                EXPECT_TRUE(p == kWhite || p == kBlue) << x << "," << y;
                count += p == kBlue;
            }
        SelectObject(dc, font);
        DeleteObject(f);
        return count;
    };
    int regular = ink(false), bold = ink(true);
    EXPECT_GT(regular, 20);
    EXPECT_GT(bold, regular + 10);
}

TEST_F(GdiTest, SavesPng) {
    HDC dc = Colour(5, 3, kGreen);
    SetPixel(dc, 4, 2, kRed);
    std::string path = (qiptest::Home() / "shot.png").string();
    ASSERT_TRUE(SavePng(dc, path));
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, path.c_str()));
    img.format = PNG_FORMAT_RGB;
    std::vector<png_byte> buf(PNG_IMAGE_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr));
    EXPECT_EQ(img.width, 5u);
    EXPECT_EQ(img.height, 3u);
    EXPECT_EQ(buf[0 * 3 + 1], 255);        // green
    EXPECT_EQ(buf[(2 * 5 + 4) * 3], 255);  // red
    EXPECT_EQ(buf[(2 * 5 + 4) * 3 + 1], 0);
    EXPECT_FALSE(SavePng(0, path));
    Drop(dc);
}

}  // namespace

namespace {

TEST_F(GdiTest, DisplayFactsAreSettablePerTest) {
    HDC screen = GetDC(0);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
    EXPECT_EQ(GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE, 0);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYBORDER), 1);
    NONCLIENTMETRICS m;
    m.cbSize = sizeof m;
    ASSERT_TRUE(SystemParametersInfo(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0));
    EXPECT_STREQ(m.lfMenuFont.lfFaceName, "Tahoma");
    OSVERSIONINFO v;
    GetVersionEx(&v);
    EXPECT_EQ(v.dwMajorVersion * 100 + v.dwMinorVersion, 501u);

    DisplayFacts f = DefaultDisplayFacts();
    f.sysColors[COLOR_BTNFACE] = RGB(1, 2, 3);
    f.osMajor = 4;
    f.osMinor = 10;
    f.height = 600;
    SetFaceName(&f.menuFont, "MS Sans Serif");
    SetDisplayFacts(f);
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(1, 2, 3));
    LOGBRUSH lb;
    GetObject(GetSysColorBrush(COLOR_BTNFACE), sizeof lb, &lb);
    EXPECT_EQ(lb.lbColor, RGB(1, 2, 3));  // the system colour brushes follow
    GetVersionEx(&v);
    EXPECT_EQ(v.dwMajorVersion * 100 + v.dwMinorVersion, 410u);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);
    SystemParametersInfo(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0);
    EXPECT_STREQ(m.lfMenuFont.lfFaceName, "MS Sans Serif");
    ReleaseDC(0, screen);
}

TEST_F(GdiTest, EdgesUseTheSystemColoursAndFocusRectanglesUndoThemselves) {
    HDC dc = Colour(6, 6);
    RECT r{0, 0, 6, 6};
    DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
    EXPECT_EQ(GetPixel(dc, 0, 0), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(GetPixel(dc, 0, 4), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(GetPixel(dc, 5, 5), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(GetPixel(dc, 0, 5), GetSysColor(COLOR_BTNHIGHLIGHT));  // bottom over the corner
    EXPECT_EQ(GetPixel(dc, 1, 1), kWhite);
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST);
    EXPECT_EQ(r, (RECT{2, 2, 4, 4}));
    EXPECT_EQ(GetPixel(dc, 0, 0), GetSysColor(COLOR_3DLIGHT));
    EXPECT_EQ(GetPixel(dc, 5, 1), GetSysColor(COLOR_3DDKSHADOW));
    EXPECT_EQ(GetPixel(dc, 1, 1), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(GetPixel(dc, 4, 4), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(GetPixel(dc, 2, 2), GetSysColor(COLOR_BTNFACE));

    HDC white = Colour(5, 5);
    RECT f{0, 0, 5, 5};
    DrawFocusRect(white, &f);
    EXPECT_EQ(GetPixel(white, 0, 0), kBlack);
    EXPECT_EQ(GetPixel(white, 1, 0), kWhite);
    EXPECT_EQ(GetPixel(white, 2, 2), kWhite);  // inside stays
    DrawFocusRect(white, &f);
    EXPECT_EQ(GetPixel(white, 0, 0), kWhite);
    Drop(dc);
    Drop(white);
    EXPECT_EQ(LiveObjects(), base);
}

TEST_F(GdiTest, GradientFillRunsEachChannelLinearly) {
    HDC dc = Colour(100, 10);
    TRIVERTEX v[2];
    v[0].x = 0, v[0].y = 0, v[0].Red = 0xFF00;
    v[1].x = 100, v[1].y = 10, v[1].Blue = 0xFF00;
    GRADIENT_RECT g{0, 1};
    ASSERT_TRUE(GradientFill(dc, v, 2, &g, 1, GRADIENT_FILL_RECT_H));
    EXPECT_EQ(GetPixel(dc, 0, 5), kRed);
    // x = 50: 0xFF00 / 2 = 0x7F80 in each channel, high byte 0x7F.
    EXPECT_EQ(GetPixel(dc, 50, 9), RGB(0x7F, 0, 0x7F));
    EXPECT_EQ(GetPixel(dc, 99, 0), RGB(2, 0, 0xFC));
    ASSERT_TRUE(GradientFill(dc, v, 2, &g, 1, GRADIENT_FILL_RECT_V));
    EXPECT_EQ(GetPixel(dc, 70, 0), kRed);
    EXPECT_EQ(GetPixel(dc, 70, 5), RGB(0x7F, 0, 0x7F));
    EXPECT_FALSE(GradientFill(dc, v, 2, &g, 1, GRADIENT_FILL_TRIANGLE));
    GRADIENT_RECT bad{0, 2};
    EXPECT_FALSE(GradientFill(dc, v, 2, &bad, 1, GRADIENT_FILL_RECT_H));
    Drop(dc);
}

TEST_F(GdiTest, IconsDrawThroughTheirMaskAndOwnCopiesOfTheirBitmaps) {
    // 2 x 2: the mask keeps the destination at the top-left only.
    const uint8_t maskBits[] = {0x80, 0, 0x00, 0};  // rows of 16 bits: 1 0 / 0 0
    HBITMAP mask = CreateBitmap(2, 2, 1, 1, maskBits);
    HDC colour = Colour(2, 2, kRed);
    SetPixel(colour, 0, 0, kBlack);  // a transparent pixel has black colour
    HBITMAP image = HBITMAP(GetCurrentObject(colour, OBJ_BITMAP));
    ICONINFO ii;
    ii.hbmMask = mask;
    ii.hbmColor = image;
    HICON icon = CreateIconIndirect(&ii);
    ASSERT_NE(icon, 0u);
    DeleteObject(mask);  // the icon keeps copies
    BITMAP bm;
    EXPECT_EQ(GetObject(icon, sizeof bm, &bm), 0);
    EXPECT_EQ(LiveObjects().icon, base.icon + 1);

    HDC dst = Colour(4, 4, kGreen);
    DrawIconEx(dst, 0, 0, icon, 4, 4, 0, 0, DI_NORMAL);  // stretched twice
    EXPECT_EQ(GetPixel(dst, 1, 1), kGreen);
    EXPECT_EQ(GetPixel(dst, 2, 1), kRed);
    EXPECT_EQ(GetPixel(dst, 3, 3), kRed);

    ICONINFO back;
    ASSERT_TRUE(GetIconInfo(icon, &back));
    EXPECT_EQ(LiveObjects().bitmap, base.bitmap + 4);  // two DCs' bitmaps and two new copies
    DeleteObject(back.hbmMask);
    DeleteObject(back.hbmColor);
    HICON twice = HICON(CopyImage(icon, IMAGE_ICON, 4, 4, LR_COPYDELETEORG));
    EXPECT_FALSE(DestroyIcon(icon));    // the copy deleted the original
    EXPECT_FALSE(DeleteObject(twice));  // icons go through DestroyIcon
    EXPECT_TRUE(DestroyIcon(twice));
    Drop(colour);
    Drop(dst);
    EXPECT_EQ(LiveObjects(), base);
}

TEST_F(GdiTest, PalettesAreCountedObjectsAndMetafilesFailQuietly) {
    HDC dc = CreateCompatibleDC(0);
    HPALETTE pal = CreateHalftonePalette(dc);
    EXPECT_EQ(GetPaletteEntries(pal, 0, 0, nullptr), 216u);
    HPALETTE old = SelectPalette(dc, pal, 0);
    EXPECT_EQ(old, GetStockObject(DEFAULT_PALETTE));
    EXPECT_EQ(RealizePalette(dc), 0u);
    EXPECT_FALSE(DeleteObject(pal));  // selected
    SelectPalette(dc, old, 0);
    EXPECT_TRUE(DeleteObject(pal));
    EXPECT_EQ(CreateEnhMetaFile(dc, nullptr, nullptr, nullptr), 0u);
    EXPECT_FALSE(PlayEnhMetaFile(dc, 1, nullptr));
    DeleteDC(dc);
    EXPECT_EQ(LiveObjects(), base);
}

TEST_F(TextTest, SymbolFacesDrawTheirSymbolsInsideTheCell) {
    LOGFONT lf;
    lf.lfHeight = -16;
    lf.lfCharSet = DEFAULT_CHARSET;
    SetFaceName(&lf, "Marlett");
    HFONT marlett = CreateFontIndirect(&lf);
    SelectObject(dc, marlett);
    SIZE sz;
    GetTextExtentPoint32(dc, "b", 1, &sz);
    EXPECT_EQ(sz, (SIZE{9, 19}));
    TextOut(dc, 10, 10, "b", 1);  // a check mark, not a box: some cell pixels stay white
    int ink = 0, blank = 0;
    for (int y = 10; y < 29; ++y)
        for (int x = 10; x < 19; ++x) (GetPixel(dc, x, y) == kBlue ? ink : blank)++;
    EXPECT_GT(ink, 5);
    EXPECT_GT(blank, 9 * 19 / 2);
    for (int y = 0; y < 40; ++y) {
        EXPECT_EQ(GetPixel(dc, 9, y), kWhite);
        EXPECT_EQ(GetPixel(dc, 19, y), kWhite);
    }
    SelectObject(dc, font);
    DeleteObject(marlett);
}

// Get Data's arrows: "Wingdings 3" 12 point (16 pixels) bold draws its arrows as large and heavy
// as the face's own, in a cell as wide as the arrow.
TEST_F(TextTest, WingdingsArrowsHaveTheSizeAndWeightOfTheirFont) {
    struct Ink {
        int width = 0, height = 0, shaft = 0;  // the shaft: ink down the column a quarter in
    };
    auto inkOf = [&](const char* letter, bool bold) {
        HDC canvas = Colour(60, 40);
        LOGFONT lf;
        lf.lfHeight = -16;
        lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
        lf.lfCharSet = SYMBOL_CHARSET;
        SetFaceName(&lf, "Wingdings 3");
        HFONT f = CreateFontIndirect(&lf);
        HGDIOBJ was = SelectObject(canvas, f);
        SetTextColor(canvas, kBlack);
        SetBkMode(canvas, TRANSPARENT);
        SIZE cell;
        GetTextExtentPoint32(canvas, letter, 1, &cell);
        TextOut(canvas, 10, 10, letter, 1);
        int x0 = 60, x1 = 0, y0 = 40, y1 = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x)
                if (GetPixel(canvas, x, y) == kBlack) {
                    x0 = std::min(x0, x), x1 = std::max(x1, x + 1);
                    y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
                }
        Ink ink{x1 - x0, y1 - y0, 0};
        for (int y = 0; y < 40; ++y) ink.shaft += GetPixel(canvas, x0 + ink.width / 4, y) == kBlack;
        // Inside the cell the extent gives.
        EXPECT_TRUE(x0 >= 10 && x1 <= 10 + cell.cx) << letter << " " << x0 << " " << x1;
        SelectObject(canvas, was);
        DeleteObject(f);
        Drop(canvas);
        return ink;
    };
    for (const char* arrow : {"f", "g"}) {
        Ink bold = inkOf(arrow, true), regular = inkOf(arrow, false);
        EXPECT_GE(bold.width, 12) << arrow;  // three quarters of the 16-pixel em
        EXPECT_GE(bold.shaft, 2) << arrow;
        EXPECT_GT(bold.shaft, regular.shaft) << arrow;
    }
    for (const char* arrow : {"h", "i"}) EXPECT_GE(inkOf(arrow, true).height, 12) << arrow;
}
}  // namespace

namespace {

TEST_F(GdiTest, PatternBrushesShowTextColourForZeroAndBackgroundForOne) {
    // The 8 x 8 checkerboard of a dot brush: rows of 16 bits, 0xAA then 0x55.
    uint8_t bits[16];
    for (int y = 0; y < 8; ++y) bits[2 * y] = y % 2 ? 0x55 : 0xAA, bits[2 * y + 1] = 0;
    HBITMAP dots = CreateBitmap(8, 8, 1, 1, bits);
    HBRUSH brush = CreatePatternBrush(dots);
    DeleteObject(dots);  // the brush keeps its own pattern
    HDC dc = Colour(10, 2);
    SetTextColor(dc, kRed);
    SetBkColor(dc, kBlue);
    RECT r{0, 0, 10, 2};
    FillRect(dc, &r, brush);
    EXPECT_EQ(Pixels(dc, 10, 2)[0], (std::vector<COLORREF>{kBlue, kRed, kBlue, kRed, kBlue, kRed,
                                                           kBlue, kRed, kBlue, kRed}));
    EXPECT_EQ(GetPixel(dc, 0, 1), kRed);
    HBRUSH hatch = CreateHatchBrush(HS_HORIZONTAL, kGreen);  // the line is the last row of 8
    SetBkMode(dc, TRANSPARENT);
    FillRect(dc, &r, hatch);
    EXPECT_EQ(GetPixel(dc, 0, 0), kBlue);  // the background shows through
    DeleteObject(hatch);
    DeleteObject(brush);
    Drop(dc);
    EXPECT_EQ(LiveObjects(), base);
}

TEST_F(GdiTest, EllipsesAndArcsStayInsideTheirBox) {
    HDC dc = Colour(12, 12);
    HPEN pen = CreatePen(PS_SOLID, 1, kBlue);
    HBRUSH red = CreateSolidBrush(kRed);
    HGDIOBJ oldPen = SelectObject(dc, pen), oldBrush = SelectObject(dc, red);
    Ellipse(dc, 1, 1, 11, 11);
    EXPECT_EQ(GetPixel(dc, 1, 6), kBlue);  // middle of each side on the outline
    EXPECT_EQ(GetPixel(dc, 10, 6), kBlue);
    EXPECT_EQ(GetPixel(dc, 6, 1), kBlue);
    EXPECT_EQ(GetPixel(dc, 6, 10), kBlue);
    EXPECT_EQ(GetPixel(dc, 6, 6), kRed);
    EXPECT_EQ(GetPixel(dc, 1, 1), kWhite);
    EXPECT_EQ(GetPixel(dc, 11, 6), kWhite);
    // The upper half, counter-clockwise from the right to the left.
    RECT all{0, 0, 12, 12};
    FillRect(dc, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
    Arc(dc, 1, 1, 11, 11, 11, 6, 1, 6);
    EXPECT_EQ(GetPixel(dc, 6, 1), kBlue);
    EXPECT_EQ(GetPixel(dc, 6, 10), kWhite);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(red);
    Drop(dc);
}

TEST_F(TextTest, OtherFacesAreDejaVuThroughFreeType) {
    LOGFONT lf;
    lf.lfHeight = -12;
    SetFaceName(&lf, "Arial");
    HFONT arial = CreateFontIndirect(&lf);
    SelectObject(dc, arial);
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 12);
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
    SIZE narrow, wide;
    GetTextExtentPoint32(dc, "iiii", 4, &narrow);
    GetTextExtentPoint32(dc, "WWWW", 4, &wide);
    EXPECT_LT(narrow.cx * 2, wide.cx);  // proportional
    RECT r{0, 0, 80, 40};
    DrawText(dc, "Wig", -1, &r, DT_LEFT);
    int ink = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 80; ++x)
            if (GetPixel(dc, x, y) == kBlue) {
                ++ink;
                EXPECT_LT(y, tm.tmHeight);
            }
    EXPECT_GT(ink, 10);
    SelectObject(dc, font);
    DeleteObject(arial);
}

TEST_F(GdiTest, StretchDIBitsReadsBottomUpPaddedRows) {
    // 24 bits, 2 x 2, rows padded to 8 bytes, the last row first.
    const uint8_t bits[] = {0,   0, 255, 0,   255, 0,   0, 0,   // bottom: red, green
                            255, 0, 0,   255, 255, 255, 0, 0};  // top: blue, white
    BITMAPINFO bi;
    bi.bmiHeader.biWidth = 2;
    bi.bmiHeader.biHeight = 2;
    bi.bmiHeader.biBitCount = 24;
    HDC dc = Colour(2, 2, kBlack);
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 2, 2, 0, 0, 2, 2, bits, &bi, DIB_RGB_COLORS, SRCCOPY), 2);
    EXPECT_EQ(Pixels(dc, 2, 2),
              (std::vector<std::vector<COLORREF>>{{kBlue, kWhite}, {kRed, kGreen}}));
    Drop(dc);
}

}  // namespace
