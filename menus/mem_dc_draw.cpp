// The drawing, blitting, text and picture members of cMemDC.
#include <algorithm>
#include <cmath>
#include <utility>

#include "menus/mem_dc.h"
#include "menus/ole.h"
#include "runtime/convert.h"
#include "runtime/error.h"

namespace qip {

namespace {

constexpr win::COLORREF kWhite = 0xFFFFFF;
constexpr win::COLORREF kBlack = 0;
// Named for what it does: each destination pixel is ANDed with the inverted source. It blacks out
// key pixels in the source copy.
constexpr win::DWORD kDestAndNotSource = 0x220326;

// Resolves an OLE colour, system colours included, against the palette and masks off the top byte.
// If OleTranslateColor fails, rgb stays 0 and the result is black.
win::COLORREF Translated(win::COLORREF color, win::HPALETTE palette) {
    win::COLORREF rgb = 0;
    ole::OleTranslateColor(color, palette, &rgb);
    return rgb & 0xFFFFFF;
}

// Channel by channel first × weight + second × (1 − weight), halves to even.
win::COLORREF BlendColor(win::COLORREF first, win::COLORREF second, double weight) {
    win::COLORREF out = 0;
    // Example with weight 0.5, first 0xFF0000 and second 0x0000FF: the low byte gives 0·0.5 +
    // 255·0.5 = 127.5, rounded to 128. The high byte also gives 128, so the result is 0x800080.
    for (int shift = 0; shift < 24; shift += 8) {
        double a = (first >> shift) & 0xFF, b = (second >> shift) & 0xFF;
        auto c = static_cast<win::COLORREF>(runtime::RoundEven(a * weight + b * (1 - weight)));
        // The clamp keeps a channel above 255 from spilling into the next byte.
        out |= std::min<win::COLORREF>(c, 0xFF) << shift;
    }
    return out;
}

// Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t Rounded(double v) {
    return static_cast<int32_t>(runtime::RoundEven(v));
}

// A scratch DC holding a bitmap, with what its selections displaced, undone in one call.
struct Scratch {
    win::HDC dc = 0;
    win::HBITMAP bitmap = 0;
    win::HGDIOBJ oldBitmap = 0;
    win::HPALETTE oldPalette = 0;

    Scratch(win::HDC compatible, win::HBITMAP bmp)
        : dc(win::CreateCompatibleDC(compatible)), bitmap(bmp) {
        oldBitmap = win::SelectObject(dc, bitmap);
    }
    void UsePalette(win::HPALETTE palette) {
        oldPalette = win::SelectPalette(dc, palette, 1);
        win::RealizePalette(dc);
    }
    // The palette is put back before the bitmap, and then the bitmap given to the constructor is
    // deleted. A Scratch therefore owns its bitmap, and callers must pass one made for it.
    ~Scratch() {
        if (oldPalette) win::SelectPalette(dc, oldPalette, 1);
        win::SelectObject(dc, oldBitmap);
        win::DeleteObject(bitmap);
        win::DeleteDC(dc);
    }
    // A copy would delete the same bitmap and DC twice.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

// The screen DC and a palette for colour translation: the caller's, or a halftone one made
// for the call.
struct ScreenAndPalette {
    // Declared first, so it is initialised before the constructor body uses it for
    // CreateHalftonePalette.
    win::HDC screen = win::GetDC(0);
    win::HPALETTE palette = 0;
    // Records ownership, so that only a palette made here is deleted.
    bool made = false;
    explicit ScreenAndPalette(win::HPALETTE given) : palette(given) {
        if (!palette) {
            palette = win::CreateHalftonePalette(screen);
            made = true;
        }
    }
    ~ScreenAndPalette() {
        if (made) win::DeleteObject(palette);
        win::ReleaseDC(0, screen);
    }
};

// Copies the source onto the destination, leaving out the source pixels of the key colour.
void DrawTransparent(win::HDC hdcDest, int xDest, int yDest, int width, int height, win::HDC hdcSrc,
                     int xSrc, int ySrc, win::COLORREF key, win::HPALETTE palette) {
    ScreenAndPalette sp(palette);
    win::COLORREF keyRgb = Translated(key, sp.palette);

    // dest holds a copy of the destination area, so the result is composed off screen and written
    // back in a single blit at the end.
    Scratch dest(sp.screen, win::CreateCompatibleBitmap(sp.screen, width, height));
    dest.UsePalette(sp.palette);
    win::BitBlt(dest.dc, 0, 0, width, height, hdcDest, xDest, yDest, win::SRCCOPY);

    Scratch src(sp.screen, win::CreateCompatibleBitmap(sp.screen, width, height));
    src.UsePalette(sp.palette);
    // When hdcSrc holds a one-bit bitmap, its bits take src.dc's text and background colours in
    // the copy. Copying hdcSrc's colours keeps such a source looking as it does there.
    win::SetBkColor(src.dc, win::GetBkColor(hdcSrc));
    win::SetTextColor(src.dc, win::GetTextColor(hdcSrc));
    win::BitBlt(src.dc, 0, 0, width, height, hdcSrc, xSrc, ySrc, win::SRCCOPY);

    // The mask is 1 where the source has the key colour.
    Scratch mask(sp.screen, win::CreateBitmap(width, height, 1, 1, nullptr));
    // In this colour-to-mono blit, pixels equal to src.dc's background colour, keyRgb, become 1 in
    // the mask and all others become 0.
    win::SetBkColor(src.dc, keyRgb);
    win::SetTextColor(src.dc, kWhite);
    win::BitBlt(mask.dc, 0, 0, width, height, src.dc, 0, 0, win::SRCCOPY);
    // Key pixels of the source turn black; the destination keeps only those pixels.
    win::SetTextColor(src.dc, kBlack);
    win::SetBkColor(src.dc, kWhite);
    win::BitBlt(src.dc, 0, 0, width, height, mask.dc, 0, 0, kDestAndNotSource);
    // SRCAND keeps the destination only where the mask is 1. SRCPAINT then ORs in the source,
    // whose key pixels are now black and add nothing.
    win::BitBlt(dest.dc, 0, 0, width, height, mask.dc, 0, 0, win::SRCAND);
    win::BitBlt(dest.dc, 0, 0, width, height, src.dc, 0, 0, win::SRCPAINT);
    win::BitBlt(hdcDest, xDest, yDest, width, height, dest.dc, 0, 0, win::SRCCOPY);
}

// Paints the source's shape over the destination as a disabled image: in the highlight colour
// one pixel right of and below, and in the shadow colour on top of that in place.
void DrawDisabled(win::HDC hdcDest, int xDest, int yDest, int width, int height, win::HDC hdcSrc,
                  int xSrc, int ySrc, win::COLORREF maskColor, win::COLORREF highlight,
                  win::COLORREF shadow, win::HPALETTE palette) {
    ScreenAndPalette sp(palette);
    win::COLORREF shadowRgb = Translated(shadow, sp.palette);
    win::COLORREF highlightRgb = Translated(highlight, sp.palette);

    // The shape: dark source pixels are 0 in a black-and-white DIB section.
    win::BITMAPINFO bi;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 1;
    bi.bmiColors[1] = win::RGBQUAD{0xFF, 0xFF, 0xFF, 0};
    void* bits = nullptr;
    Scratch shape(sp.screen,
                  win::CreateDIBSection(sp.screen, &bi, win::DIB_RGB_COLORS, &bits, 0, 0));
    // A white mask colour is already light, so the source is copied straight in. Otherwise mask
    // pixels are first turned white by drawing the source transparently over a white fill.
    if (Translated(maskColor, sp.palette) == kWhite) {
        win::BitBlt(shape.dc, 0, 0, width, height, hdcSrc, xSrc, ySrc, win::SRCCOPY);
    } else {
        Scratch white(sp.screen, win::CreateCompatibleBitmap(sp.screen, width, height));
        white.UsePalette(sp.palette);
        win::PatBlt(white.dc, 0, 0, width, height, win::WHITENESS);
        DrawTransparent(white.dc, 0, 0, width, height, hdcSrc, xSrc, ySrc, maskColor, sp.palette);
        win::BitBlt(shape.dc, 0, 0, width, height, white.dc, 0, 0, win::SRCCOPY);
    }

    // work starts as a copy of the destination area; both passes paint into it before it goes back
    // in one blit.
    Scratch work(sp.screen, win::CreateCompatibleBitmap(sp.screen, width, height));
    work.UsePalette(sp.palette);
    win::BitBlt(work.dc, 0, 0, width, height, hdcDest, xDest, yDest, win::SRCCOPY);

    win::COLORREF key = 0;
    // Tries the three candidates in turn and keeps the first that matches neither pass colour. If
    // all three match, the last one stays.
    for (win::COLORREF candidate : {0x000000u, 0x0000FFu, 0xFF0000u}) {
        key = Translated(candidate, sp.palette);
        if (key != highlightRgb && key != shadowRgb) break;
    }

    // Flipped, the shape shows white, so it becomes 1 in a one-bit copy and takes the copy's
    // background colour when it is drawn; the rest takes the key colour and is left out.
    const win::RGBQUAD flipped[2] = {{0xFF, 0xFF, 0xFF, 0}, {0, 0, 0, 0}};
    // Swapping the DIB's two table entries inverts the shape without rewriting its bits.
    win::SetDIBColorTable(shape.dc, 0, 2, flipped);
    Scratch mono(sp.screen, win::CreateBitmap(width, height, 1, 1, nullptr));
    win::SetMapMode(mono.dc, win::GetMapMode(hdcSrc));
    mono.UsePalette(sp.palette);
    win::SetTextColor(mono.dc, key);
    // Highlight goes first at offset 1 and shadow over it at offset 0, so the highlight shows only
    // as a one-pixel rim right of and below the shadow.
    for (auto [colour, offset] : {std::pair{highlightRgb, 1}, std::pair{shadowRgb, 0}}) {
        // DrawTransparent copies mono.dc's background and text colours onto its own source
        // scratch. Each pass therefore turns the shape's 1 bits into this colour and its 0 bits
        // into key, which is then left out.
        win::SetBkColor(mono.dc, colour);
        win::BitBlt(mono.dc, 0, 0, width, height, shape.dc, 0, 0, win::SRCCOPY);
        DrawTransparent(work.dc, offset, offset, width, height, mono.dc, 0, 0, key, sp.palette);
    }
    win::BitBlt(hdcDest, xDest, yDest, width, height, work.dc, 0, 0, win::SRCCOPY);
}

}  // namespace

// Any right edge left of left, not only -1, becomes width_, and likewise for bottom: FillRect(10,
// 5) fills 10 to width_ by 5 to height_.
void cMemDC::RectangleRule(int32_t& right, int32_t& bottom, int32_t left, int32_t top) const {
    if (right < left) right = width_;
    if (bottom < top) bottom = height_;
}

// ---- fills, frames, lines ----------------------------------------------------------------------

void cMemDC::Cls(int32_t clrFill, win::HBRUSH hbrFill) {
    // Passes the size explicitly; -1 would give the same whole-image fill through RectangleRule.
    FillRect(0, 0, width_, height_, clrFill, hbrFill);
}

void cMemDC::FillRect(int32_t LeftX, int32_t TopY, int32_t RightX, int32_t BottomY, int32_t clrFill,
                      win::HBRUSH hbrFill) {
    if (!IsCreated()) return;
    // A brush made from clrFill is used and deleted within the call; a passed hbrFill is only
    // borrowed and stays the caller's.
    win::HBRUSH made = clrFill != -1 ? win::CreateSolidBrush(TranslateColor(clrFill)) : 0;
    RectangleRule(RightX, BottomY, LeftX, TopY);
    win::RECT r{LeftX, TopY, RightX, BottomY};
    win::FillRect(hdc_, &r, made ? made : hbrFill);
    if (made) win::DeleteObject(made);
}

void cMemDC::FrameRect(int32_t LeftX, int32_t TopY, int32_t RightX, int32_t BottomY,
                       int32_t clrFill, win::HBRUSH hbrFill) {
    if (!IsCreated()) return;
    win::HBRUSH made = clrFill != -1 ? win::CreateSolidBrush(TranslateColor(clrFill)) : 0;
    // Unlike FillRect, no right or bottom rule applies, so the coordinates are taken as given.
    win::RECT r{LeftX, TopY, RightX, BottomY};
    win::FrameRect(hdc_, &r, made ? made : hbrFill);
    if (made) win::DeleteObject(made);
}

void cMemDC::FillGradient(int32_t LeftX, int32_t TopY, int32_t RightX, int32_t BottomY,
                          int32_t clrFirst, int32_t clrSecond, bool bVertical) {
    auto first = static_cast<win::COLORREF>(TranslateColor(clrFirst));
    auto second = static_cast<win::COLORREF>(TranslateColor(clrSecond));
    // When OsVersion() reports more than 410, GradientFill draws the whole gradient in one call;
    // otherwise the loop below does.
    if (OsVersion() > 410) {
        auto vertex = [](int32_t x, int32_t y, win::COLORREF c) {
            // TRIVERTEX channels are 16-bit, so each 8-bit channel moves to the high byte: 0xFF
            // becomes 0xFF00.
            return win::TRIVERTEX{x,
                                  y,
                                  win::COLOR16((c & 0xFF) << 8),
                                  win::COLOR16(((c >> 8) & 0xFF) << 8),
                                  win::COLOR16(((c >> 16) & 0xFF) << 8),
                                  0};
        };
        win::TRIVERTEX v[2] = {vertex(LeftX, TopY, first), vertex(RightX, BottomY, second)};
        win::GRADIENT_RECT rect{0, 1};
        win::GradientFill(hdc_, v, 2, &rect, 1,
                          bVertical ? win::GRADIENT_FILL_RECT_V : win::GRADIENT_FILL_RECT_H);
        return;
    }
    // Without the gradient call: one line at a time.
    int32_t start = bVertical ? TopY : LeftX, end = bVertical ? BottomY : RightX;
    for (int32_t i = start; i < end; ++i) {
        double t = double(i - start) / double(end - start);
        auto c = static_cast<int32_t>(BlendColor(first, second, 1 - t));
        if (bVertical)
            FillRect(LeftX, i, RightX, i + 1, c);
        else
            FillRect(i, TopY, i + 1, BottomY, c);
    }
}

void cMemDC::DrawEdge(int32_t LeftX, int32_t TopY, int32_t RightX, int32_t BottomY, int32_t Edge,
                      int32_t Flags) {
    // The same right and bottom rule as FillRect; Edge and Flags go to the GDI call unchanged.
    RectangleRule(RightX, BottomY, LeftX, TopY);
    win::RECT r{LeftX, TopY, RightX, BottomY};
    win::DrawEdge(hdc_, &r, win::UINT(Edge), win::UINT(Flags));
}

void cMemDC::DrawFrameControl(int32_t LeftX, int32_t TopY, int32_t RightX, int32_t BottomY,
                              int32_t Type_, int32_t Style) {
    // The same right and bottom rule; Type_ picks the group that Style is read from.
    RectangleRule(RightX, BottomY, LeftX, TopY);
    win::RECT r{LeftX, TopY, RightX, BottomY};
    win::DrawFrameControl(hdc_, &r, win::UINT(Type_), win::UINT(Style));
}

void cMemDC::DrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t clrLine,
                      win::HPEN hpnLine) {
    if (!IsCreated()) return;
    // clrLine, when not -1, replaces hpnLine. The chosen pen, even 0, goes to Pen before drawing.
    if (clrLine != -1) hpnLine = win::CreatePen(win::PS_SOLID, 1, TranslateColor(clrLine));
    Pen(hpnLine);
    if (X1 >= 0) win::MoveToEx(hdc_, X1, Y1, nullptr);
    win::LineTo(hdc_, X2, Y2);
}

void cMemDC::Rectangle(int32_t LeftX, int32_t TopY, int32_t RightX, int32_t BottomY,
                       int32_t clrFill, win::HBRUSH hbrFill, int32_t clrOutline,
                       win::HPEN hpnOutline) {
    if (!IsCreated()) return;
    if (clrFill != -1) hbrFill = win::CreateSolidBrush(TranslateColor(clrFill));
    // Unlike DrawLine, a brush or pen of 0 leaves the current selection in place, so the previous
    // brush and pen carry over.
    if (hbrFill) Brush(hbrFill);
    if (clrOutline != -1) hpnOutline = win::CreatePen(win::PS_SOLID, 1, TranslateColor(clrOutline));
    if (hpnOutline) Pen(hpnOutline);
    RectangleRule(RightX, BottomY, LeftX, TopY);
    win::Rectangle(hdc_, LeftX, TopY, RightX, BottomY);
}

void cMemDC::DrawEllipse(int32_t LeftX, int32_t TopY, int32_t RightX, int32_t BottomY,
                         int32_t clrOutline, win::HPEN hpnOutline) {
    if (!IsCreated()) return;
    if (clrOutline != -1) hpnOutline = win::CreatePen(win::PS_SOLID, 1, TranslateColor(clrOutline));
    if (hpnOutline) Pen(hpnOutline);
    RectangleRule(RightX, BottomY, LeftX, TopY);
    // With the start and end point both at the top-left corner, Arc draws the whole ellipse.
    win::Arc(hdc_, LeftX, TopY, RightX, BottomY, LeftX, TopY, LeftX, TopY);
}

void cMemDC::Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4,
                 int32_t Y4, int32_t clrOutline, win::HPEN* hpnOutline) {
    if (!IsCreated()) return;
    // The caller's pen is read in and then overwritten with the pen this call uses, so a pen made
    // from clrOutline comes back for reuse.
    win::HPEN pen = hpnOutline ? *hpnOutline : 0;
    if (clrOutline != -1) pen = win::CreatePen(win::PS_SOLID, 1, TranslateColor(clrOutline));
    if (hpnOutline) *hpnOutline = pen;
    if (pen) Pen(pen);
    win::Arc(hdc_, X1, Y1, X2, Y2, X3, Y3, X4, Y4);
}

void cMemDC::SetPixel(int32_t LeftX, int32_t TopY, int32_t clrColor) {
    win::SetPixel(hdc_, LeftX, TopY, TranslateColor(clrColor));
}

int32_t cMemDC::GetPixel(int32_t LeftX, int32_t TopY) const {
    return static_cast<int32_t>(win::GetPixel(hdc_, LeftX, TopY));
}

win::HBRUSH cMemDC::CreateBrush(int32_t clrFill, int32_t lStyle, int32_t lHatch) const {
    win::LOGBRUSH lb;
    lb.lbStyle = win::UINT(lStyle);
    lb.lbColor = win::COLORREF(TranslateColor(clrFill));
    lb.lbHatch = uintptr_t(lHatch);
    return win::CreateBrushIndirect(&lb);
}

win::HPEN cMemDC::CreatePen(int32_t clrOutline, int32_t lStyle, int32_t lWidth) const {
    return win::CreatePen(lStyle, lWidth, TranslateColor(clrOutline));
}

// ---- blits -------------------------------------------------------------------------------------

void cMemDC::BitBlt(win::HDC hdcDest, int32_t xDest, int32_t yDest, int32_t nWidth, int32_t nHeight,
                    int32_t xSrc, int32_t ySrc, win::DWORD dwRop) {
    if (!IsCreated()) return;
    win::BitBlt(hdcDest ? hdcDest : parentDC_, xDest, yDest, nWidth ? nWidth : width_,
                nHeight ? nHeight : height_, hdc_, xSrc, ySrc, dwRop);
}

void cMemDC::LoadBlt(win::HDC hdcSrc, int32_t xSrc, int32_t ySrc, int32_t xDest, int32_t yDest,
                     int32_t nWidth, int32_t nHeight, win::DWORD dwRop) {
    if (!IsCreated()) return;
    win::BitBlt(hdc_, xDest, yDest, nWidth ? nWidth : width_, nHeight ? nHeight : height_,
                hdcSrc ? hdcSrc : parentDC_, xSrc, ySrc, dwRop);
}

void cMemDC::StretchBlt(win::HDC hdcDest, int32_t xDest, int32_t yDest, int32_t nWidth,
                        int32_t nHeight, int32_t xSrc, int32_t ySrc, int32_t nSrcWidth,
                        int32_t nSrcHeight, win::DWORD dwRop) {
    if (!IsCreated()) return;
    win::StretchBlt(hdcDest ? hdcDest : parentDC_, xDest, yDest, nWidth ? nWidth : width_,
                    nHeight ? nHeight : height_, hdc_, xSrc, ySrc, nSrcWidth ? nSrcWidth : width_,
                    nSrcHeight ? nSrcHeight : height_, dwRop);
}

void cMemDC::TransBlt(win::HDC hdcDest, int32_t xDest, int32_t yDest, int32_t nWidth,
                      int32_t nHeight, int32_t xSrc, int32_t ySrc, int32_t clrMask) {
    if (!IsCreated()) return;
    DrawTransparent(hdcDest ? hdcDest : parentDC_, xDest, yDest, nWidth ? nWidth : width_,
                    nHeight ? nHeight : height_, hdc_, xSrc, ySrc,
                    win::COLORREF(TranslateColor(clrMask)), 0);
}

void cMemDC::DisabledBlt(win::HDC hdcDest, int32_t xDest, int32_t yDest, int32_t nWidth,
                         int32_t nHeight, int32_t xSrc, int32_t ySrc, int32_t clrMask,
                         int32_t clrHighlight, int32_t clrShadow) {
    if (!IsCreated()) return;
    DrawDisabled(hdcDest ? hdcDest : parentDC_, xDest, yDest, nWidth ? nWidth : width_,
                 nHeight ? nHeight : height_, hdc_, xSrc, ySrc, win::COLORREF(clrMask),
                 win::COLORREF(clrHighlight), win::COLORREF(clrShadow), 0);
}

void cMemDC::SetDIBits(int32_t xDest, int32_t yDest, int32_t nWidth, int32_t nHeight,
                       const std::vector<uint8_t>& aBits, win::DWORD dwRop) {
    if (!IsCreated()) return;
    // The rows the header promises must all be in the array: reading past it is refused as an
    // index out of range, like an empty array.
    int64_t rowBytes = (int64_t(std::abs(nWidth)) * 24 + 31) / 32 * 4;
    if (aBits.empty() || int64_t(aBits.size()) < rowBytes * std::abs(int64_t(nHeight)))
        runtime::Raise(runtime::errSubscript);
    win::BITMAPINFO bi;
    bi.bmiHeader.biWidth = nWidth;
    // A positive nHeight means bottom-up rows. The data is drawn 1:1, nWidth by nHeight, at xDest,
    // yDest.
    bi.bmiHeader.biHeight = nHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    win::StretchDIBits(hdc_, xDest, yDest, nWidth, nHeight, 0, 0, nWidth, nHeight, aBits.data(),
                       &bi, win::DIB_RGB_COLORS, dwRop);
}

void cMemDC::PaintBitmap(win::HBITMAP hBmp, int32_t xDest, int32_t yDest, int32_t nWidth,
                         int32_t nHeight, int32_t xSrc, int32_t ySrc, win::DWORD dwRop,
                         int32_t clrMask) {
    if (!IsCreated() || nWidth == 0 || nHeight == 0) return;
    // The temporary DC holds hBmp only for this call and gets back what it displaced before
    // deletion; hBmp stays the caller's.
    win::HDC tmp = win::CreateCompatibleDC(hdc_);
    win::HGDIOBJ old = win::SelectObject(tmp, hBmp);
    if (clrMask == -1)
        win::BitBlt(hdc_, xDest, yDest, nWidth, nHeight, tmp, xSrc, ySrc, dwRop);
    else
        DrawTransparent(hdc_, xDest, yDest, nWidth, nHeight, tmp, xSrc, ySrc,
                        win::COLORREF(clrMask), 0);
    win::SelectObject(tmp, old);
    win::DeleteDC(tmp);
}

// ---- text --------------------------------------------------------------------------------------

void cMemDC::DrawText(const std::string& Text, int32_t& LeftX, int32_t& TopY, int32_t& RightX,
                      int32_t& BottomY, int32_t dtFlags) {
    if (!IsCreated()) return;
    win::RECT r{LeftX, TopY, RightX, BottomY};
    win::DRAWTEXTPARAMS params;
    // A length of -1 makes DrawTextEx read the string up to its terminating NUL.
    win::DrawTextEx(hdc_, Text.c_str(), -1, &r, win::UINT(dtFlags), &params);
    LeftX = r.left;
    TopY = r.top;
    RightX = r.right;
    BottomY = r.bottom;
}

void cMemDC::ExtTextOut(const std::string& Text, int32_t LeftX, int32_t TopY, int32_t RightX,
                        int32_t BottomY, int32_t xOffset, int32_t yOffset, int32_t etoFlags) {
    if (!IsCreated()) return;
    win::RECT r{LeftX, TopY, RightX, BottomY};
    // The text starts at xOffset, yOffset. The rectangle matters only as etoFlags ask: ETO_OPAQUE
    // fills it and ETO_CLIPPED clips to it.
    win::ExtTextOut(hdc_, xOffset, yOffset, win::UINT(etoFlags), &r, Text.c_str(),
                    win::UINT(Text.size()), nullptr);
}

int32_t cMemDC::TextWidth(const std::string& sText) const {
    if (!IsCreated()) return 0;
    win::SIZE size;
    // The extent is of a single line; line breaks in sText are not laid out.
    win::GetTextExtentPoint(hdc_, sText.c_str(), int(sText.size()), &size);
    return size.cx;
}

int32_t cMemDC::TextHeight(const std::string& sText) const {
    if (!IsCreated()) return 0;
    win::SIZE size;
    win::GetTextExtentPoint(hdc_, sText.c_str(), int(sText.size()), &size);
    return size.cy;
}

// ---- clipping ----------------------------------------------------------------------------------

void cMemDC::NormalizeRect(int32_t& LeftX, int32_t& TopY, int32_t& RightX, int32_t& BottomY) const {
    // Only swaps: NormalizeRect(10, 0, 2, 5) gives left 2 and right 10.
    if (BottomY < TopY) std::swap(TopY, BottomY);
    if (RightX < LeftX) std::swap(LeftX, RightX);
}

void cMemDC::SetClipRect(int32_t LeftX, int32_t TopY, int32_t RightX, int32_t BottomY) {
    if (!IsCreated()) return;
    if (LeftX < 0) {
        win::SelectClipRgn(hdc_, 0);
        return;
    }
    NormalizeRect(LeftX, TopY, RightX, BottomY);
    win::HRGN rgn = win::CreateRectRgn(LeftX, TopY, RightX, BottomY);
    win::SelectClipRgn(hdc_, rgn);
    // SelectClipRgn copies the region, so it can be deleted right after being selected.
    win::DeleteObject(rgn);
}

// ---- pictures ----------------------------------------------------------------------------------

double cMemDC::HM2Pix(double value) const {
    win::HDC screen = win::GetDC(0);
    int dpi = win::GetDeviceCaps(screen, win::LOGPIXELSX);
    win::ReleaseDC(0, screen);
    // 1440 twips to the inch over 2540 units cancel to value × dpi / 2540, so 2540 at 96 dpi gives
    // 96. A dpi of 0 gives 0.
    return dpi ? value * 1440 / 2540 / (1440.0 / dpi) : 0.0;
}

// An object not created takes the picture's size; a width or height of 0 is the picture's.
void cMemDC::FitPicture(const forms::StdPicture& pic, int32_t& nWidth, int32_t& nHeight) {
    int32_t picWidth = Rounded(HM2Pix(pic.Width())), picHeight = Rounded(HM2Pix(pic.Height()));
    // Init runs only when nothing is created, so an existing image keeps its size even if the
    // picture is larger.
    if (!IsCreated()) Init(picWidth, picHeight);
    if (!nWidth) nWidth = picWidth;
    if (!nHeight) nHeight = picHeight;
}

void cMemDC::PaintPicture(const runtime::Ref<forms::StdPicture>& oPic, int32_t xDest, int32_t yDest,
                          int32_t nWidth, int32_t nHeight, int32_t xSrc, int32_t ySrc,
                          win::DWORD dwRop, int32_t clrMask) {
    if (!oPic) return;
    FitPicture(*oPic, nWidth, nHeight);
    int32_t mask = TranslateColor(clrMask);
    switch (oPic->Type) {
        case forms::vbPicTypeIcon:
            // The icon is stretched to the fitted size; xSrc, ySrc, dwRop and the mask are not
            // used for icons.
            win::DrawIconEx(hdc_, xDest, yDest, win::HICON(oPic->Handle), nWidth, nHeight, 0, 0,
                            win::DI_NORMAL);
            break;
        case forms::vbPicTypeBitmap:
            PaintBitmap(win::HBITMAP(oPic->Handle), xDest, yDest, nWidth, nHeight, xSrc, ySrc,
                        dwRop, mask);
            break;
        default:
            break;  // metafiles: no picture of the system is one, and the stand-in plays none
    }
}

void cMemDC::PaintDisabledPicture(const runtime::Ref<forms::StdPicture>& oPic, int32_t xDest,
                                  int32_t yDest, int32_t nWidth, int32_t nHeight, int32_t xSrc,
                                  int32_t ySrc, int32_t clrMask, int32_t clrHighlight,
                                  int32_t clrShadow) {
    if (!oPic) return;
    FitPicture(*oPic, nWidth, nHeight);
    // A fresh object of the fitted size, filled with clrMask, gives DrawDisabled a source whose
    // background is exactly the mask colour, whatever the picture's own background is.
    auto image = runtime::Make<cMemDC>();
    image->Init(nWidth, nHeight);
    image->Cls(clrMask);
    image->PaintPicture(oPic, 0, 0, nWidth, nHeight, xSrc, ySrc, win::SRCCOPY, -1);
    DrawDisabled(hdc_, xDest, yDest, nWidth, nHeight, image->hDC(), 0, 0, win::COLORREF(clrMask),
                 win::COLORREF(clrHighlight), win::COLORREF(clrShadow), 0);
}

runtime::Ref<forms::StdPicture> cMemDC::ExtractIcon(int32_t clrMask) {
    if (!IsCreated()) return nullptr;
    win::HDC maskDC = win::CreateCompatibleDC(0);
    // maskDC is a new memory DC whose selected bitmap is one-bit, so maskBmp is monochrome;
    // colorBmp, made from hdc_, matches the image's colours.
    win::HBITMAP maskBmp = win::CreateCompatibleBitmap(maskDC, width_, height_);
    win::HGDIOBJ oldMask = win::SelectObject(maskDC, maskBmp);
    win::HDC colorDC = win::CreateCompatibleDC(hdc_);
    win::HBITMAP colorBmp = win::CreateCompatibleBitmap(hdc_, width_, height_);
    win::HGDIOBJ oldColor = win::SelectObject(colorDC, colorBmp);

    win::BitBlt(colorDC, 0, 0, width_, height_, hdc_, 0, 0, win::SRCCOPY);
    // In this colour-to-mono blit, pixels equal to clrMask become 1, which marks them transparent
    // in the icon mask.
    win::SetBkColor(colorDC, win::COLORREF(clrMask));
    win::SetTextColor(colorDC, kWhite);
    win::BitBlt(maskDC, 0, 0, width_, height_, colorDC, 0, 0, win::SRCCOPY);
    // Mask 1 bits read as black and 0 bits as white here, so SRCAND blackens the transparent
    // pixels and keeps the rest.
    win::SetBkColor(colorDC, kBlack);
    win::BitBlt(colorDC, 0, 0, width_, height_, maskDC, 0, 0, win::SRCAND);

    // Both bitmaps are deselected before CreateIconIndirect and deleted after it, because the icon
    // gets copies of them.
    win::SelectObject(maskDC, oldMask);
    win::SelectObject(colorDC, oldColor);
    win::ICONINFO info;
    info.fIcon = 1;
    info.hbmMask = maskBmp;
    info.hbmColor = colorBmp;
    win::HICON icon = win::CreateIconIndirect(&info);
    win::DeleteObject(maskBmp);
    win::DeleteObject(colorBmp);
    win::DeleteDC(maskDC);
    win::DeleteDC(colorDC);
    return IconToPicture(icon);
}

runtime::Ref<forms::StdPicture> cMemDC::BitmapToPicture(win::HBITMAP hBmp, win::HPALETTE) const {
    // The palette has no part on a true-colour screen.
    return ole::CreateOwningPicture(forms::vbPicTypeBitmap, hBmp);
}

runtime::Ref<forms::StdPicture> cMemDC::IconToPicture(win::HICON hIcon) const {
    return ole::CreateOwningPicture(forms::vbPicTypeIcon, hIcon);
}

}  // namespace qip
