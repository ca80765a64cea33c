// The button's redraw pipeline and the drawing resources its steps share: the off-screen surface,
// pens, brushes and text colours, rectangles, colour translation and shifting, and the derived
// font, picture facts and face colours.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "controls/kp_buttons.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace qip {

namespace {

// Clamps to 0..255 and then truncates toward zero.
int32_t Clamp255(double v) {
    return static_cast<int32_t>(std::clamp(v, 0.0, 255.0));
}

}  // namespace

// 1440 twips per inch divided by dots per inch; for example, 96 dpi gives 15 twips per pixel.
double kpButtons_H::ScreenTwipsPerPixel() {
    return 1440.0 / win::GetDisplayFacts().dpi;
}

// ---- colours -----------------------------------------------------------------------------

int32_t kpButtons_H::TranslateColor(int32_t color) {
    // A negative value selects GetSysColor of its low byte. Non-negative values pass through
    // unchanged.
    if (color < 0) return static_cast<int32_t>(win::GetSysColor(color & 0xFF));
    return color;
}

// Adds amount to every channel, clamping to 0..255. With scaleBlue, blue instead grows in
// proportion to itself: blue 96 shifted by 48 becomes 96 + 24 = 120, while red and green still get
// the full 48. invert flips each channel after clamping. avoidExtremes retries when the result is
// pure black or white.
int32_t kpButtons_H::ShiftColor(int32_t color, int amount, bool scaleBlue, bool avoidExtremes,
                                bool invert) {
    bool turned = false;
    for (;;) {
        double red = (color & 0xFF) + amount;
        double green = runtime::RoundEven((color & 0xFF00) / 255.0 + amount);
        double blue;
        if (!scaleBlue) {
            blue = runtime::RoundEven((color & 0xFF0000) / 65280.0 + amount);
        } else {
            int b = static_cast<int>(runtime::RoundEven((color & 0xFF0000) / 65280.0));
            blue = b + (amount * b) / 192;  // integer division, truncating
        }
        int32_t r = Clamp255(red), g = Clamp255(green), b = Clamp255(blue);
        if (invert) r = 255 - r, g = 255 - g, b = 255 - b;
        int32_t result = r + g * 256 + b * 65536;
        if (!avoidExtremes || (result != 0 && result != 0xFFFFFF)) return result;
        // No amount first tries 64; the direction turns once, so an amount that is extreme either
        // way ends with the second result.
        if (amount == 0) {
            amount = 64;
        } else if (!turned) {
            amount = -amount;
            turned = true;
        } else {
            return result;
        }
    }
}

// ---- surface -----------------------------------------------------------------------------

win::HDC kpButtons_H::hDC() {
    // The window DC is fetched once and kept until ReleaseDrawingResources releases it.
    if (!hdc_ && hWnd()) hdc_ = win::GetDC(hWnd());
    return hdc_;
}

// A flag of -1 creates the surface once, reapplies the font and makes a bitmap if none is
// selected. Any other flag copies the finished surface to the window. ResizeHandling deletes the
// old bitmap before calling with -1, so the new one matches the new size.
void kpButtons_H::PrepareMemoryDC(int flag) {
    if (!hWnd()) return;  // no window, no surface
    if (flag != -1) {
        win::BitBlt(hDC(), 0, 0, W(), H(), memoryDC_, 0, 0, win::SRCCOPY);
        return;
    }
    if (!memoryDC_) {
        memoryDC_ = win::CreateCompatibleDC(hDC());
        win::SetBkMode(memoryDC_, win::TRANSPARENT);
        // The original brush and pen are kept so that SelectDrawingTools(false) can put them back.
        memoryDCBrush_ = win::SelectObject(memoryDC_, win::CreateSolidBrush(0));
        memoryDCPen_ = win::SelectObject(memoryDC_, win::CreatePen(win::PS_SOLID, 1, 0));
    }
    RefreshDerived("Font");
    if (!memoryDCBitmap_)
        memoryDCBitmap_ =
            win::SelectObject(memoryDC_, win::CreateCompatibleBitmap(hDC(), W(), H()));
}

// The brush and pen always go to memoryDC_ whatever dc is passed; only the text colour uses dc.
// The object each new one replaces is deleted. With set false, the original brush and pen are
// restored and the current ones deleted.
void kpButtons_H::SelectDrawingTools(bool set, win::HDC dc, int kind, int32_t color, bool alsoPen,
                                     int penWidth, int penStyle) {
    if (!set) {
        if (!memoryDC_) return;
        win::DeleteObject(win::SelectObject(memoryDC_, memoryDCBrush_));
        win::DeleteObject(win::SelectObject(memoryDC_, memoryDCPen_));
        return;
    }
    switch (kind) {
        case 0:
            win::DeleteObject(win::SelectObject(
                memoryDC_, win::CreateSolidBrush(static_cast<win::COLORREF>(color))));
            if (alsoPen) SelectDrawingTools(true, dc, 1, color, false, penWidth, penStyle);
            break;
        case 1: {
            win::HPEN pen = win::CreatePen(penStyle, penWidth, static_cast<win::COLORREF>(color));
            win::HGDIOBJ old = win::SelectObject(memoryDC_, pen);
            // If the pen cannot be selected, the new pen is deleted instead of the old one.
            if (old)
                win::DeleteObject(old);
            else
                win::DeleteObject(pen);
            break;
        }
        case 2:
            win::SetTextColor(dc, static_cast<win::COLORREF>(TranslateColor(color)));
            break;
        default:
            break;
    }
}

void kpButtons_H::DrawBox(win::HDC dc, int left, int top, int right, int bottom, int32_t fill,
                          int32_t penColor, int penWidth, int penStyle) {
    // A penColor of -1 outlines the box in the fill colour through alsoPen.
    if (penColor != -1) SelectDrawingTools(true, dc, 1, penColor, false, penWidth, penStyle);
    SelectDrawingTools(true, dc, 0, fill, penColor == -1);
    win::Rectangle(dc, left, top, right, bottom);
}

// ---- derived -----------------------------------------------------------------------------

void kpButtons_H::RefreshDerived(const std::string& name) {
    if (runtime::IEquals(name, "Font")) {
        if (!memoryDC_) return;  // the caption font lives in the surface
        auto f = Font();
        win::LOGFONT lf;
        lf.lfHeight =
            -static_cast<win::LONG>(runtime::RoundEven(20.0 * f->Size / ScreenTwipsPerPixel()));
        lf.lfWeight = f->Weight();
        lf.lfItalic = f->Italic;
        lf.lfUnderline = f->Underline;
        lf.lfStrikeOut = f->Strikethrough;
        lf.lfCharSet = win::DEFAULT_CHARSET;
        win::SetFaceName(&lf, f->Name);
        win::HGDIOBJ old = win::SelectObject(memoryDC_, win::CreateFontIndirect(&lf));
        // The first font replaced is the surface's original and is kept for
        // ReleaseDrawingResources. Later replaced fonts are earlier created fonts and are deleted.
        if (!memoryDCFont_)
            memoryDCFont_ = old;
        else
            win::DeleteObject(old);
    } else if (runtime::IEquals(name, "Picture")) {
        // The sizes are cleared first, so a failed query leaves 0x0.
        pictureWidth_ = pictureHeight_ = 0;
        if (!picture_) {
            win::DeleteObject(pictureCopy_);
            pictureCopy_ = 0;
            return;
        }
        // The kind comes from the picture's type; the size from its bitmap (an icon's colour
        // bitmap, or half its mask when it is monochrome), or from the picture when it has no
        // handle.
        pictureKind_ = picture_->Type == forms::vbPicTypeIcon ? 1 : 0;
        win::BITMAP bm;
        auto handle = static_cast<uintptr_t>(picture_->Handle);
        if (!handle) {
            pictureWidth_ = picture_->WidthPx;
            pictureHeight_ = picture_->HeightPx;
        } else if (pictureKind_ == 0) {
            if (win::GetObject(handle, sizeof bm, &bm))
                pictureWidth_ = bm.bmWidth, pictureHeight_ = bm.bmHeight;
        } else {
            win::ICONINFO info;
            if (win::GetIconInfo(handle, &info)) {
                if (win::GetObject(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm)) {
                    pictureWidth_ = bm.bmWidth;
                    // A monochrome icon's mask stacks its AND and XOR halves, hence half the
                    // height. GetIconInfo makes both bitmaps, and the caller deletes them.
                    pictureHeight_ = info.hbmColor ? bm.bmHeight : bm.bmHeight / 2;
                }
                win::DeleteObject(info.hbmColor);
                win::DeleteObject(info.hbmMask);
            }
        }
    } else if (runtime::IEquals(name, "BackColor")) {
        // downFaceColor_ in style 2 is shifted from the already shifted face colour.
        faceColor_ = downFaceColor_ = TranslateColor(backColor_);
        hoverFaceColor_ = TranslateColor(hoverBackColor_);
        switch (buttonStyle_) {
            case 7:
                faceColor_ = ShiftColor(faceColor_, 31);
                downFaceColor_ = ShiftColor(0x808080, -16);
                hoverFaceColor_ = ShiftColor(hoverFaceColor_, 31);
                checkedFaceColor_ = ShiftColor(0x808080, 16, true);
                break;
            case 2:
                faceColor_ = ShiftColor(faceColor_, 48, true);
                downFaceColor_ = ShiftColor(faceColor_, -32, true);
                hoverFaceColor_ = ShiftColor(hoverFaceColor_, 48, true);
                checkedFaceColor_ = ShiftColor(0xFFFFFF, -32, true);
                break;
            case 3:
                downFaceColor_ = ShiftColor(0x808080, 12);
                checkedFaceColor_ = ShiftColor(downFaceColor_, 31);
                break;
            default:
                checkedFaceColor_ = ShiftColor(0xFFFFFF, -32);
                break;
        }
    }
}

// ---- redraw ------------------------------------------------------------------------------

void kpButtons_H::RedrawButton() {
    // Nothing is drawn while drawingDelayed_ is set. The renderer chosen by buttonStyle_ fills x,
    // whose GoCode decides whether the surface is shown. A GoCode above 1 also lets a frame be
    // drawn on the window DC after the copy.
    if (drawingDelayed_) return;
    RendererExchange x;
    switch (buttonStyle_) {
        case 0:
            RenderStyle0(x);
            break;
        case 1:
            RenderStyle1(x);
            break;
        case 2:
            RenderStyle2(x);
            break;
        case 3:
            RenderStyle3(x);
            break;
        case 4:
            RenderStyle4(x);
            break;
        case 5:
            RenderStyle5(x);
            break;
        case 6:
            RenderStyle6(x);
            break;
        case 7:
            RenderStyle7(x);
            break;
        default:
            break;
    }
    Rendered(x);
    // BorderColors[12] is the frame colour unless the hover or value_ rules below replace it.
    int32_t frameColor = x.BorderColors[12];
    if (x.GoCode == 0) return;
    PrepareMemoryDC(0);
    if (x.GoCode > 1 && hWnd()) {
        win::HRGN frame = 0;
        bool copy = false;
        // Only a region fetched here is owned and deleted afterwards. The inset regions stay with
        // the control.
        auto windowRegion = [&] {
            win::HRGN r = win::CreateRectRgn(0, 0, 0, 0);
            if (win::GetWindowRgn(hWnd(), r) == win::ERROR) {
                win::DeleteObject(r);
                return win::HRGN(0);
            }
            copy = true;
            return r;
        };
        bool pressed = PressedLook();
        if (buttonShape_ >= 7) {
            if (hoverActive_ && !pressed) {
                if (buttonStyle_ != 2) frameColor = hoverFaceColor_;
                // On hover, the frame is skipped when its colour equals the back colour, except on
                // style 2.
                if (!(frameColor == TranslateColor(backColor_) && buttonStyle_ != 2))
                    frame = windowRegion();
            } else if (showDefaultLook_) {
                frame = buttonShape_ == 8 ? insetRegion2_ : insetRegion1_;
                if (value_ && buttonStyle_ != 2) frameColor = ShiftColor(downFaceColor_, -32);
            }
        } else if (buttonShape_ >= 4) {
            if (buttonStyle_ == 2 && !pressed)
                frame = insetRegion1_;
            else if (buttonShape_ == 6)
                frame = windowRegion();
        }
        if (frame) {
            win::HBRUSH brush = win::CreateSolidBrush(static_cast<win::COLORREF>(frameColor));
            win::FrameRgn(hDC(), frame, brush, 1, 1);
            win::DeleteObject(brush);
            if (copy) win::DeleteObject(frame);
        }
    }
    // The window shows its surface as drawn: presenting it raises no Paint.
    ++redrawCount_;
}

void kpButtons_H::Refresh() {
    drawingDelayed_ = false;
    RedrawButton();
}

// Turning the delay off redraws at once.
void kpButtons_H::DelayDrawing(bool delay) {
    drawingDelayed_ = delay;
    if (!delay) Refresh();
}

// The bitmap is dropped and rebuilt at the new size even while drawing is delayed. The shape,
// layout and redraw wait until the delay ends.
void kpButtons_H::ResizeHandling() {
    if (memoryDC_) {
        win::DeleteObject(win::SelectObject(memoryDC_, memoryDCBitmap_));
        memoryDCBitmap_ = 0;
    }
    PrepareMemoryDC(-1);
    if (drawingDelayed_) return;
    BuildShapeRegion();
    LayoutContent(false);
    RedrawButton();
}

void kpButtons_H::ReleaseDrawingResources() {
    if (insetRegion2_) win::DeleteObject(insetRegion2_);
    if (insetRegion1_) win::DeleteObject(insetRegion1_);
    insetRegion1_ = insetRegion2_ = 0;
    if (memoryDC_) {
        // The original brush and pen go back first so that the DC is deleted with its own objects
        // selected. Every handle is zeroed afterwards, so the next preparation creates everything
        // again.
        SelectDrawingTools(false, memoryDC_, 0);
        if (memoryDCFont_) win::DeleteObject(win::SelectObject(memoryDC_, memoryDCFont_));
        if (memoryDCBitmap_) win::DeleteObject(win::SelectObject(memoryDC_, memoryDCBitmap_));
        win::DeleteDC(memoryDC_);
    }
    memoryDC_ = 0;
    memoryDCFont_ = memoryDCBitmap_ = memoryDCBrush_ = memoryDCPen_ = 0;
    if (pictureCopy_) win::DeleteObject(pictureCopy_);
    pictureCopy_ = 0;
    if (hdc_) win::ReleaseDC(hWnd(), hdc_);
    hdc_ = 0;
}

}  // namespace qip
