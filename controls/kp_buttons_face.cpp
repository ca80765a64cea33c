// The button's face: the clip and rims that keep the fill inside the shape, then a plain fill, the
// row-by-row shading of style 2 or a gradient between the face colour and GradientColor.
#include <cmath>

#include "controls/kp_buttons.h"
#include "runtime/convert.h"

namespace qip {

// go comes from PrepareFaceClip, and 0 stops painting. state becomes 2 when pressed, 1 for the
// default look and 0 otherwise. A negative hover or gradient colour is replaced by face and
// written back to the caller.
void kpButtons_H::PaintFace(int32_t face, int16_t& state, int16_t& go, int32_t& gradient,
                            int32_t& hover) {
    PrepareFaceClip(go);
    if (go == 0) return;
    const bool pressed = PressedLook();
    state = pressed ? 2 : showDefaultLook_ ? 1 : 0;
    if (hover < 0) hover = face;
    // With mode_ 0, the hover colour fills while hovered and not pressed. With any other mode_, it
    // fills while hovered and value_ is clear.
    const bool hoverFill = hoverActive_ && !((pressed || mode_ != 0) && (value_ || mode_ == 0));
    const int32_t fill = hoverFill ? hover : face;
    const int32_t w = W(), h = H();
    // The gradient is painted only with value_ clear below shape 7. Hovering with a hover colour
    // unlike gradientColor_ gives a flat hover fill instead.
    if (gradientMode_ != 0 && !value_ && buttonShape_ < 7) {
        if (hoverActive_ && !pressed && gradientColor_ != hoverBackColor_) {
            DrawBox(memoryDC_, 0, 0, w, h, hover);
        } else {
            if (gradient < 0) gradient = face;
            FillGradient(face, gradient);
        }
    } else if (buttonStyle_ == 2 && (IsEnabled() || mode_ > 0)) {
        // Style 2 darkens row by row to 25 steps at the bottom. For example, h = 50 gives a step
        // of -0.5, so row 10 is shifted by -5 and row 50 by -25. It runs only when enabled or when
        // mode_ is above 0.
        const double step = h > 0 ? -25.0 / h : 0.0;  // no rows: nothing to shade
        for (int32_t i = 0; i <= h; ++i) {
            auto amount = static_cast<int16_t>(runtime::RoundEven(step * i));
            DrawBox(memoryDC_, 0, i, w, i + 1, ShiftColor(fill, amount, true));
        }
    } else {
        DrawBox(memoryDC_, 0, 0, w, h, fill);
    }
}

// Sets go to 0 when MoveCustomShape reports true, 1 with no clip, 3 when clipped to insetRegion1_
// and 4 after a rim, when clipped to insetRegion2_. gradientMode_ is forced to 3 (vertical, first
// colour on top) for the rims and restored at the end.
void kpButtons_H::PrepareFaceClip(int16_t& go) {
    if (MoveCustomShape()) {
        go = 0;
        return;
    }
    go = 1;
    const bool pressed = PressedLook();
    // Style 5 at rest paints without a clip.
    if (buttonStyle_ == 5 && !(hoverActive_ || pressed || value_)) {
        win::SelectClipRgn(memoryDC_, 0);
        return;
    }
    const int32_t keep = gradientMode_;
    win::SelectClipRgn(memoryDC_, 0);
    const bool notFramedShape = buttonShape_ != 6 && buttonShape_ != 7;
    if (buttonStyle_ == 5 && (value_ || notFramedShape)) {  // outer rim
        gradientMode_ = 3;
        FillGradient(0xFFFFFF, 0x808080);
        // SelectClipRgn replaces the clip rather than adding to it. The outer rim fills the whole
        // surface, the inner rim fills insetRegion1_, and each leaves only insetRegion2_ open for
        // the face.
        win::SelectClipRgn(memoryDC_, insetRegion2_);
        go = 4;
    }
    if ((pressed || value_) && notFramedShape) {  // inner rim
        win::SelectClipRgn(memoryDC_, insetRegion1_);
        gradientMode_ = 3;
        FillGradient(0x808080, 0xFFFFFF);
        win::SelectClipRgn(memoryDC_, insetRegion2_);
        go = 4;
    } else if (notFramedShape) {
        win::SelectClipRgn(memoryDC_, insetRegion1_);
        go = 3;
    } else if (buttonShape_ == 7 || hoverActive_) {
        win::HRGN copy = win::CreateRectRgn(0, 0, 0, 0);
        if (hWnd() && win::GetWindowRgn(hWnd(), copy) != win::ERROR) {
            int32_t color = buttonShape_ == 6 ? 0 : TranslateColor(backColor_);
            win::HBRUSH brush = win::CreateSolidBrush(static_cast<win::COLORREF>(color));
            win::FrameRgn(memoryDC_, copy, brush, 1, 1);
            win::DeleteObject(brush);
        }
        win::DeleteObject(copy);
        win::SelectClipRgn(memoryDC_, insetRegion1_);
        go = 3;
    }
    gradientMode_ = keep;
}

// gradientMode_ 3 and above run top to bottom, lower modes left to right. Odd modes start with
// first, even modes with second. Bands are two pixels wide when the control spans at least about a
// third of the screen. For example, a 1080-pixel screen with h = 400 gives 1080 / 400 = 2, so
// there are 200 two-pixel bands.
void kpButtons_H::FillGradient(int32_t first, int32_t second) {
    const int32_t w = W(), h = H();
    const bool vertical = gradientMode_ >= 3;
    const int32_t size = vertical ? h : w;
    if (size <= 0) return;
    const int32_t screen = win::GetSystemMetrics(vertical ? win::SM_CYSCREEN : win::SM_CXSCREEN);
    int32_t step = 1, bands = size;
    if (screen / size <= 3) step = 2, bands = size / 2;
    if (bands <= 0) return;
    std::vector<int32_t> table(static_cast<size_t>(bands));
    BuildGradientColors(table, first, second);
    win::RECT band = vertical ? win::RECT{0, 0, w, step} : win::RECT{0, 0, step, h};
    for (int32_t i = 0; i < bands; ++i) {
        int32_t color = gradientMode_ % 2 == 1 ? table[size_t(i)] : table[size_t(bands - 1 - i)];
        DrawBox(memoryDC_, band.left, band.top, band.right, band.bottom, color);
        if (vertical)
            band.top += step, band.bottom += step;
        else
            band.left += step, band.right += step;
    }
}

// Steps each channel linearly from first to second over size-1 intervals, clamping to 0..255 and
// flooring. table[0] is exactly first. For example, three entries with red going from 0 to 255
// give reds 0, 127 and 255. A single entry holds only first.
void kpButtons_H::BuildGradientColors(std::vector<int32_t>& table, int32_t first, int32_t second) {
    if (table.empty()) return;
    float r = float(first & 0xFF), g = float(first & 0xFF00) / 255.0f,
          b = float(first & 0xFF0000) / 65280.0f;
    float er = float(second & 0xFF);
    float eg = float(runtime::RoundEven((second & 0xFF00) / 255.0));
    float eb = float(runtime::RoundEven((second & 0xFF0000) / 65280.0));
    table[0] = first;
    const auto u = static_cast<float>(table.size() - 1);
    if (u < 1) return;
    const float dr = (er - r) / u, dg = (eg - g) / u, db = (eb - b) / u;
    auto clamp = [](float& v) { v = v < 0 ? 0 : v > 255 ? 255 : v; };
    for (size_t k = 1; k < table.size(); ++k) {
        r += dr, g += dg, b += db;
        clamp(r), clamp(g), clamp(b);
        // The channels are packed with red in the low byte and blue in the third, as a COLORREF is
        // laid out.
        table[k] = static_cast<int32_t>(std::floor(b)) * 65536 +
                   static_cast<int32_t>(std::floor(r)) + static_cast<int32_t>(std::floor(g)) * 256;
    }
}

}  // namespace qip
