// What goes on the face: the picture and the caption (pressed offset, hover, disabled and embossed
// looks), the three rings of border lines and the focus mark of the default button.
#include <algorithm>
#include <cmath>

#include "controls/kp_buttons.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace qip {

namespace {

// ((destination xor brush) and source) xor brush: white source keeps the destination, black
// source paints the brush.
constexpr win::DWORD kRopMaskBrush = 0xB8074A;
// Destination and not source.
constexpr win::DWORD kRopDestAndNotSource = 0x220326;

win::UINT AlignFlag(int32_t captionAlign) {
    switch (captionAlign) {
        case 1:
            return win::DT_RIGHT;
        case 2:
            return win::DT_CENTER;
        default:
            return win::DT_LEFT;
    }
}

void Offset(win::RECT& r, int dx, int dy) {
    r.left += dx, r.right += dx;
    r.top += dy, r.bottom += dy;
}

}  // namespace

// Draws the caption into memoryDC_ at rect moved by (dx, dy). The text colour goes through
// SelectDrawingTools kind 2, which passes it through TranslateColor. "||" becomes a line break and
// DT_WORDBREAK wraps inside the rectangle, as in the measurement made by LayoutContent.
void kpButtons_H::DrawCaptionText(const win::RECT& rect, int dx, int dy, int32_t color) {
    std::string text = runtime::Replace(caption_, "||", "\r\n");
    win::RECT r = rect;
    Offset(r, dx, dy);
    SelectDrawingTools(true, memoryDC_, 2, color);
    win::DrawText(memoryDC_, text.c_str(), -1, &r, win::DT_WORDBREAK | AlignFlag(captionAlign_));
}

// face is the colour that the embossed copies are shifted from, and text is the caption colour.
// shifted forces the pressed offset even when the button is not pressed. keepGrey leaves out the
// grey copy of a disabled caption that is not etched.
void kpButtons_H::DrawCaptionAndPicture(int32_t face, int32_t text, bool shifted, bool keepGrey) {
    win::RECT cap = captionRect_, pic = pictureRect_;
    const bool pressed = PressedLook();
    // The pressed look moves caption and picture down by one pixel. They move right by one pixel
    // only on shapes 3 and below. Style 3 never moves.
    if ((shifted || pressed) && buttonStyle_ != 3) {
        int dx = buttonShape_ <= 3 ? 1 : 0;
        Offset(cap, dx, 1);
        Offset(pic, dx, 1);
    }
    // The picture is drawn first so that the caption lies over it. It is skipped only while value_
    // is set on shape 7 or higher.
    if (!value_ || buttonShape_ < 7) DrawPicture(pic);
    // No caption is drawn when it is empty, or on shapes 5 and higher while value_ is clear.
    if (caption_.empty() || (buttonShape_ >= 5 && !value_)) return;
    if (IsEnabled()) {
        int32_t color = text;
        // The caption colour is the hover colour while hovered and not pressed. Otherwise it is
        // ForeColor, except on style 7 with value_ set or no gradient, where the text argument
        // stays.
        if (hoverActive_ && !pressed)
            color = TranslateColor(hoverForeColor_);
        else if ((!value_ && gradientMode_ != 0) || buttonStyle_ != 7)
            color = TranslateColor(Control::ForeColor());
        if (captionStyle_ != 0) {
            // The embossed look draws two shifted copies behind the real caption, which sits at
            // (0, 1). With captionStyle_ 2, the copy offset left by one pixel is the lighter one
            // (+40) and the copy at (1, 2) the darker one. Any other non-zero style swaps the two.
            int amount = captionStyle_ == 2 ? 40 : -40;
            DrawCaptionText(cap, -1, 0, ShiftColor(face, amount));
            DrawCaptionText(cap, 1, 2, ShiftColor(face, -amount));
            DrawCaptionText(cap, 0, 1, color);
        } else {
            DrawCaptionText(cap, 0, 0, color);
        }
    } else if (text < 0 || gradientMode_ != 0) {
        DrawCaptionText(cap, 1, 1, kWhite);
        DrawCaptionText(cap, 0, 0, kGrey);
    } else {
        DrawCaptionText(cap, 0, 0, text);
        if (!keepGrey) DrawCaptionText(cap, -1, -1, kGrey);
    }
}

// Shape 7 and higher ignore the given rectangle and cover the whole control, one pixel in from
// each edge when pressed. A disabled picture is first drawn into a white scratch bitmap and then
// blended onto the surface as a mask.
void kpButtons_H::DrawPicture(win::RECT rect) {
    if (!PicturePresent() || !memoryDC_) return;
    // pictureCopy_ is built lazily at the size of the rectangle passed in, before shapes 7 and
    // higher replace that rectangle.
    if (!pictureCopy_) BuildPictureCopy(rect.right - rect.left, rect.bottom - rect.top, 0);
    if (buttonShape_ >= 7) {
        rect = {0, 0, W(), H()};
        if (PressedLook()) rect = {1, 1, W() - 1, H() - 1};
    }
    const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
    // An empty or inverted rectangle returns before any GDI object is made, so nothing needs
    // freeing.
    if (w <= 0 || h <= 0) return;
    const bool enabled = IsEnabled();
    win::HDC target = memoryDC_;
    win::RECT at = rect;
    win::HDC workDC = 0;
    win::HGDIOBJ workFirst = 0;
    if (!enabled) {
        workDC = win::CreateCompatibleDC(memoryDC_);
        workFirst = win::SelectObject(workDC, win::CreateCompatibleBitmap(memoryDC_, w, h));
        win::PatBlt(workDC, 0, 0, w, h, win::WHITENESS);
        target = workDC;
        at = {0, 0, w, h};
    }
    // pictureKind_ 1 is the icon kind set by RefreshDerived. The icon is stretched to w by h.
    // Other pictures go through the prepared copy, with its top-left pixel taken as the
    // transparent colour.
    if (pictureKind_ == 1) {
        win::DrawIconEx(target, at.left, at.top, static_cast<win::HICON>(picture_->Handle), w, h, 0,
                        0, win::DI_NORMAL);
    } else if (pictureCopy_) {
        // An all-zero source rectangle makes DrawTransparentBitmap use the whole copy. dw and dh
        // are passed by reference and may be shrunk there.
        win::RECT source{0, 0, 0, 0};
        int32_t dw = w, dh = h;
        DrawTransparentBitmap(target, at, pictureCopy_, source, dw, dh);
    }
    if (!enabled) {
        win::COLORREF oldBk = win::SetBkColor(memoryDC_, kWhite);
        win::HBRUSH grey = win::CreateSolidBrush(kGrey);
        win::HGDIOBJ oldBrush = win::SelectObject(memoryDC_, grey);
        // With kRopMaskBrush, the white left around the picture keeps the surface and black
        // picture pixels become the grey brush. Other colours mix bit by bit, which gives the
        // disabled silhouette.
        win::BitBlt(memoryDC_, rect.left, rect.top, w, h, workDC, 0, 0, kRopMaskBrush);
        win::SetBkColor(memoryDC_, oldBk);
        win::SelectObject(memoryDC_, oldBrush);
        win::DeleteObject(grey);
        // Each object is put back into its DC before it is deleted, and the DC goes last. The same
        // order is used in DrawTransparentBitmap.
        win::DeleteObject(win::SelectObject(workDC, workFirst));
        win::DeleteDC(workDC);
    }
}

// sourceRect, drawWidth and drawHeight are in/out. A zero right or bottom in sourceRect selects
// the whole picture copy and is written back. A zero right or bottom in destRect makes the draw
// size the target. When the target is smaller, the draw size shrinks by the smaller ratio. For
// example, a 20x30 target with a 40x40 draw size gives a ratio of 0.5 and a 20x20 draw.
void kpButtons_H::DrawTransparentBitmap(win::HDC dest, const win::RECT& destRect,
                                        win::HBITMAP source, win::RECT& sourceRect,
                                        int32_t& drawWidth, int32_t& drawHeight) {
    int32_t sw = sourceRect.right - sourceRect.left, sh = sourceRect.bottom - sourceRect.top;
    if (sourceRect.right == 0 || sourceRect.bottom == 0) {
        sw = pictureCopyWidth_;
        sh = pictureCopyHeight_;
        sourceRect.right = sourceRect.left + sw;
        sourceRect.bottom = sourceRect.top + sh;
    }
    int32_t dw = destRect.right - destRect.left, dh = destRect.bottom - destRect.top;
    if (destRect.right == 0 || destRect.bottom == 0) dw = drawWidth, dh = drawHeight;
    if ((dw < drawWidth || dh < drawHeight) && drawWidth > 0 && drawHeight > 0) {
        float ratio = std::min(float(dw) / float(drawWidth), float(dh) / float(drawHeight));
        drawWidth = static_cast<int32_t>(runtime::RoundEven(drawWidth * ratio));
        drawHeight = static_cast<int32_t>(runtime::RoundEven(drawHeight * ratio));
    }
    // This runs after the sizes are updated, so the caller sees them even when nothing is drawn.
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;

    win::HDC srcDC = win::CreateCompatibleDC(dest);
    win::HGDIOBJ srcFirst = win::SelectObject(srcDC, source);
    // If the bitmap cannot be selected, nothing is drawn and the scratch DC is released.
    if (!srcFirst) {
        win::DeleteDC(srcDC);
        return;
    }
    auto key = static_cast<win::COLORREF>(TranslateColor(
        static_cast<int32_t>(win::GetPixel(srcDC, sourceRect.left, sourceRect.top))));

    win::HDC workDC = win::CreateCompatibleDC(dest);
    win::HGDIOBJ workFirst = win::SelectObject(workDC, win::CreateCompatibleBitmap(dest, dw, dh));
    // The work bitmap starts as a copy of what is already under destRect. Key pixels therefore
    // show that background, and the result goes back in one blit.
    win::BitBlt(workDC, 0, 0, dw, dh, dest, destRect.left, destRect.top, win::SRCCOPY);

    win::HDC copyDC = win::CreateCompatibleDC(dest);
    // The picture is copied so that blackening its key pixels leaves the source bitmap unchanged.
    win::HGDIOBJ copyFirst = win::SelectObject(copyDC, win::CreateCompatibleBitmap(dest, sw, sh));
    win::BitBlt(copyDC, 0, 0, sw, sh, srcDC, sourceRect.left, sourceRect.top, win::SRCCOPY);

    win::HDC maskDC = win::CreateCompatibleDC(dest);
    win::HGDIOBJ maskFirst = win::SelectObject(maskDC, win::CreateBitmap(sw, sh, 1, 1, nullptr));
    win::SetBkColor(copyDC, key);
    win::BitBlt(maskDC, 0, 0, sw, sh, copyDC, 0, 0, win::SRCCOPY);  // key pixels 1, others 0

    // The key pixels of the copy turn black; the mask cuts the picture's hole into the work
    // bitmap, and the copy fills it.
    win::SetBkColor(copyDC, kWhite);
    win::SetTextColor(copyDC, 0);
    win::BitBlt(copyDC, 0, 0, sw, sh, maskDC, 0, 0, kRopDestAndNotSource);
    win::SetBkColor(workDC, kWhite);
    win::SetTextColor(workDC, 0);
    // The monochrome mask is mapped through white background and black text. Key pixels (1) keep
    // the background, and picture pixels (0) go black. SRCPAINT then ORs the blackened copy into
    // those holes. Only drawWidth by drawHeight at the top-left of the work bitmap is composited.
    win::StretchBlt(workDC, 0, 0, drawWidth, drawHeight, maskDC, 0, 0, sw, sh, win::SRCAND);
    win::StretchBlt(workDC, 0, 0, drawWidth, drawHeight, copyDC, 0, 0, sw, sh, win::SRCPAINT);
    win::BitBlt(dest, destRect.left, destRect.top, dw, dh, workDC, 0, 0, win::SRCCOPY);

    win::DeleteObject(win::SelectObject(maskDC, maskFirst));
    win::DeleteDC(maskDC);
    win::DeleteObject(win::SelectObject(copyDC, copyFirst));
    win::DeleteDC(copyDC);
    win::DeleteObject(win::SelectObject(workDC, workFirst));
    win::DeleteDC(workDC);
    // The source bitmap is deselected but not deleted, because it belongs to the caller.
    win::SelectObject(srcDC, srcFirst);
    win::DeleteDC(srcDC);
}

// Fills the sixteen BorderPoints of the inner, middle and outer rings. s1 (shapes 1 and 3) moves
// the left ends and s2 (shapes 2 and 3) the right ends. For example, shape 0 with faceLeft_ 0 and
// faceRight_ = W() = 80, H() = 24 gives an inner ring (2,21) (2,2) (77,2) (77,21) (1,21) and an
// outer ring (0,23) (0,0) (79,0) (79,23) (-1,23).
void kpButtons_H::DrawBorder(RendererExchange& x, int outerPenStyle) {
    const int s1 = buttonShape_ == 1 || buttonShape_ == 3 ? 1 : 0;
    const int s2 = buttonShape_ == 2 || buttonShape_ == 3 ? 1 : 0;
    const int l = faceLeft_, r = faceRight_, w = W(), h = H();
    auto& p = x.BorderPoints;
    p[0] = {l - 4 * s1 + 2, h - 3};
    p[1] = {2 * s1 + 2, 2};
    p[2] = {r + 3 * s2 - 3, 2};
    p[3] = {w - 3 - 3 * s2, h - 3};
    p[4] = {l - 4 * s1 + 1, h - 3};
    p[5] = {p[0].x + s1 - 1, p[0].y + 1};
    p[6] = {p[1].x - s1 - 1, p[1].y - 1};
    p[7] = {p[2].x + 1 - s2, p[2].y - 1};
    p[8] = {p[3].x + s2 + 1, p[3].y + 1};
    p[9] = {p[4].x - 1, p[4].y + 1};
    p[10] = {l - s1, h - 1 + s1};
    p[11] = {0, 0};
    p[12] = {r + s2 - 1, 0};
    p[13] = {w - 1, h - 1 + s2};
    p[14] = {l - 2 * s1 - 1, h - 1};
    p[15] = {w - 1, h - 1};

    // Entries 1 to 4 run from points 0 to 4, 5 to 8 from 5 to 9, 9 to 12 from 10 to 14.
    static constexpr int kFrom[12] = {0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13};
    bool drawn = false;
    int32_t penColor = 0;
    for (int k = 0; k < 12; ++k) {
        // Entry 0 of BorderColors is not read here, and a negative colour leaves that segment
        // undrawn.
        int32_t color = x.BorderColors[size_t(k + 1)];
        if (color < 0) continue;
        // A pen is made only for the first drawn segment or on a change of colour. The outer-ring
        // segments (k from 8) use outerPenStyle when it is not negative.
        if (!drawn || color != penColor) {
            int style = k >= 8 && outerPenStyle >= 0 ? outerPenStyle : win::PS_SOLID;
            SelectDrawingTools(true, memoryDC_, 1, color, false, 1, style);
            penColor = color;
            drawn = true;
        }
        win::POINT a = p[size_t(kFrom[k])], b = p[size_t(kFrom[k] + 1)];
        win::MoveToEx(memoryDC_, a.x, a.y, nullptr);
        win::LineTo(memoryDC_, b.x, b.y);
    }
    // This closing line uses the pen of the last drawn segment.
    if (drawn) {  // the bottom edge closed into the bottom-right corner
        win::MoveToEx(memoryDC_, p[14].x, p[14].y, nullptr);
        win::LineTo(memoryDC_, p[15].x, p[15].y);
    }
}

// Nothing is drawn unless showDefaultLook_ is set, and never on shape 7 or higher. Shapes 4 to 6
// always outline the caption, except on style 2, which draws nothing. Shapes 1 to 3 draw a closed
// five-point line inside the border. k1 and k2 are set when the face has room to its left or
// right, and solid and captionOnly are ignored for these shapes.
void kpButtons_H::DrawFocusAndOutline(int32_t focus, bool solid, bool captionOnly) {
    if (!showDefaultLook_) return;
    if (buttonShape_ >= 7) return;
    if (buttonShape_ >= 4) {
        if (buttonStyle_ == 2) return;
        captionOnly = true;
    }
    const int32_t l = faceLeft_, r = faceRight_, w = W(), h = H();
    if (buttonShape_ >= 1 && buttonShape_ <= 3) {
        int k1 = faceLeft_ != 0 ? 1 : 0, k2 = w > faceRight_ ? 1 : 0;
        SelectDrawingTools(true, memoryDC_, 1, focus);
        win::POINT line[5] = {{l + 4 - 6 * k1, h - 5},
                              {4 + 4 * k1, 4},
                              {r + 4 * k2 - 5, 4},
                              {w - 5 - 6 * k2, h - 5},
                              {l + 3 - 4 * k1, h - 5}};
        win::Polyline(memoryDC_, line, 5);
        return;
    }
    // A negative focus colour becomes 0 for the rectangular marks.
    SelectDrawingTools(true, memoryDC_, 1, focus < 0 ? 0 : focus);
    win::RECT rc;
    if (captionOnly) {
        if (!caption_.empty()) {
            rc = captionRect_;
        } else {
            // With no caption the mark goes around the picture, kept at least 4 pixels from the
            // bottom and right edges.
            rc = pictureRect_;
            rc.bottom = std::min(rc.bottom, h - 4);
            rc.right = std::min(rc.right, w - 4);
        }
        // a is a 2-pixel margin when the caption clears the face band by more than 4 pixels on
        // both sides, otherwise 1. b follows the pressed offset, and c its horizontal part, which
        // applies on shape 0 only here. For example, caption {10,5,50,17} pressed on shape 0 with
        // a = 2 gives {9,4,54,21}.
        int a = captionRect_.right < r - 4 && l + 4 < captionRect_.left ? 2 : 1;
        int b = (value_ || PressedLook()) && buttonStyle_ != 3 ? 1 : 0;
        int c = buttonShape_ <= 3 ? 1 : 0;
        rc = {rc.left + b * c - a, rc.top + b - a, rc.right + 2 * b * c + a, rc.bottom + 2 * b + a};
        if (solid) {
            // The solid outline stops at right-1 and bottom-1, the same pixels DrawFocusRect uses.
            // DrawFocusRect draws with XOR, so drawing it twice removes it.
            win::POINT line[5] = {{rc.left, rc.top},
                                  {rc.right - 1, rc.top},
                                  {rc.right - 1, rc.bottom - 1},
                                  {rc.left, rc.bottom - 1},
                                  {rc.left, rc.top}};
            win::Polyline(memoryDC_, line, 5);
        } else {
            win::DrawFocusRect(memoryDC_, &rc);
        }
        return;
    }
    // The whole-face mark sits 4 pixels inside the band. Its solid form reaches right and bottom
    // inclusive, one pixel further than DrawFocusRect.
    rc = {l + 4, 4, r - 4, h - 4};
    if (solid) {
        win::POINT line[5] = {{rc.left, rc.bottom},
                              {rc.left, rc.top},
                              {rc.right, rc.top},
                              {rc.right, rc.bottom},
                              {rc.left, rc.bottom}};
        win::Polyline(memoryDC_, line, 5);
    } else {
        win::DrawFocusRect(memoryDC_, &rc);
    }
}

}  // namespace qip
