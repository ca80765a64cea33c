// The eight looks of the button. Each renderer picks the face and caption colours for the
// button's state, lets the face, content, border and focus steps paint, and fills the twelve border
// colours; style 7 is the look of every button of the system.
#include "controls/kp_buttons.h"

namespace qip {

namespace {

constexpr int32_t kBlack = 0;
// -1 lies outside every 24-bit colour value.
constexpr int32_t kNone = -1;

// Entries first to last of the border colours.
void SetColors(kpButtons_H::RendererExchange& x, int first, int last, int32_t color) {
    // Both ends are included, and entry 12 is the outline colour that OutlineRule sets.
    for (int i = first; i <= last; ++i) x.BorderColors[size_t(i)] = color;
}

}  // namespace

// Shapes 0 to 5 are framed by nothing; a hovered or pressed shape 6 and the custom shapes get a
// black frame.
void kpButtons_H::OutlineRule(RendererExchange& x) {
    // GoCode 1 means no frame, and a black entry 12 means a frame.
    if (buttonShape_ <= 5) {
        x.GoCode = 1;
    } else if (buttonShape_ == 6) {
        if (hoverActive_ || PressedLook())
            x.BorderColors[12] = kBlack;
        else
            x.GoCode = 1;
    } else {
        x.BorderColors[12] = kBlack;
    }
}

void kpButtons_H::RenderStyle7(RendererExchange& x) {
    // held is a toggle-mode button (mode above 0) that is pressed.
    const bool checked = value_, held = pressed_ && mode_ > 0, pressedLook = PressedLook();
    const bool enabled = IsEnabled();
    int32_t face = faceColor_, focus = kBlack;
    // A push button takes the down face while pressed. Shapes above 0 take a focus colour 64
    // darker than the face, and a checked toggle takes the checked face with a grey focus 32
    // darker.
    if (mode_ == 0) {
        if (pressedLook) face = downFaceColor_;
        if (buttonShape_ > 0) focus = ShiftColor(face, -64);
    } else if (checked) {
        face = checkedFaceColor_;
        focus = ShiftColor(kGrey, -32);
    }
    int32_t gradient = face;
    // The gradient colour is gradientColor_ brightened by 31 and is skipped for checked buttons.
    if (gradientMode_ != 0 && !checked) {
        gradient = ShiftColor(TranslateColor(gradientColor_), 31);
        if (pressedLook) face = faceColor_;  // a pressed gradient button keeps the normal face
    }
    int32_t hover = hoverFaceColor_;
    PaintFace(face, x.VisualState, x.GoCode, gradient, hover);
    // A GoCode of 0 from PaintFace ends rendering before the caption and border.
    if (x.GoCode == 0) return;

    int32_t text;
    // A pressed push button or a checked toggle writes its caption in the normal face colour. A
    // disabled checked one writes it in the face darkened by 32.
    if ((pressedLook && mode_ == 0) || checked)
        text = !enabled && checked ? ShiftColor(face, -32, true) : faceColor_;
    else if (!enabled && mode_ > 0)
        text = kGrey;
    else if (enabled)
        text = TranslateColor(Control::ForeColor());
    else
        text = kNone;  // drawn white and grey
    // hoverForeColor_ is swapped for the state's caption colour during the draw and restored
    // afterwards, so the caption uses that colour.
    if (hoverForeColor_ == Control::ForeColor() || checked) {
        int32_t keep = hoverForeColor_;
        hoverForeColor_ = text;
        DrawCaptionAndPicture(face, text, checked, mode_ > 0);
        hoverForeColor_ = keep;
    } else {
        DrawCaptionAndPicture(face, text, checked, mode_ > 0);
    }

    if (buttonShape_ <= 3) {
        // A held or checked toggle uses state 2 when checked and 0 otherwise.
        if (held || checked) x.VisualState = checked ? 2 : 0;
        int32_t hi = kWhite, light = ShiftColor(face, 31, true), dark = ShiftColor(face, -64, true);
        // State 2 builds the sunken palette from faceColor_ with a gradient, or from grey without
        // one. For grey these are 32, 64 and 16 darker.
        if (x.VisualState == 2) {
            int32_t base = gradientMode_ != 0 ? faceColor_ : kGrey;
            face = base;
            hi = ShiftColor(base, -32);
            light = ShiftColor(base, -64);
            dark = ShiftColor(base, -16);
        }
        // Entries 1-2 are the highlight, 3-4 the face, 5-6 light, 7-8 dark and 9-12 black.
        SetColors(x, 1, 2, hi);
        SetColors(x, 3, 4, face);
        SetColors(x, 5, 6, light);
        SetColors(x, 7, 8, dark);
        SetColors(x, 9, 12, kBlack);
        DrawBorder(x, -1);
        const int32_t w = W(), h = H();
        auto pixel = [&](int px, int py, int32_t c) {
            win::SetPixel(memoryDC_, px, py, static_cast<win::COLORREF>(c));
        };
        // Corner pixels are drawn only on a side where the face reaches the window edge, which is
        // a side not slanted by a trapezoid shape.
        if (faceLeft_ == 0) {
            pixel(3, 3, hi);
            pixel(1, h - 3, face);
            pixel(2, 2, light);
            pixel(1, h - 2, kBlack);
            pixel(1, 1, kBlack);
        }
        if (w == faceRight_) {
            pixel(w - 4, h - 4, face);
            pixel(w - 3, 1, face);
            pixel(w - 3, h - 3, dark);
            pixel(w - 2, h - 2, kBlack);
            pixel(w - 2, 1, kBlack);
        }
    }
    OutlineRule(x);
    DrawFocusAndOutline(focus, checked, true);
}

void kpButtons_H::RenderStyle2(RendererExchange& x) {
    const bool checked = value_, held = pressed_ && mode_ > 0, pressedLook = PressedLook();
    const bool enabled = IsEnabled();
    int32_t f;
    if (mode_ == 0) {
        // A pressed push button keeps the normal face when a gradient is on; a disabled one is
        // darkened by 24.
        if (!pressedLook || gradientMode_ != 0)
            f = enabled ? faceColor_ : ShiftColor(faceColor_, -24, true);
        else
            f = downFaceColor_;
    } else {
        f = checked ? checkedFaceColor_ : faceColor_;
    }
    int32_t text = enabled ? kNone : ShiftColor(f, -104, true);
    // Only shapes up to 6 take the gradient colour brightened by 48.
    int32_t gradient = gradientMode_ != 0 && buttonShape_ <= 6
                           ? ShiftColor(TranslateColor(gradientColor_), 48, true)
                           : f;
    int32_t hover = hoverFaceColor_;
    PaintFace(f, x.VisualState, x.GoCode, gradient, hover);
    if (x.GoCode == 0) return;
    DrawCaptionAndPicture(f, text, checked, true);

    // Ovals and custom shapes get no border entries, only an outline colour for the default look
    // or hover, or GoCode 1 when neither applies.
    if (buttonShape_ >= 4) {
        if (showDefaultLook_ && !hoverActive_)
            x.BorderColors[12] = 0xEF826B;
        else if (!hoverActive_)
            x.GoCode = 1;
        else
            x.BorderColors[12] = 0x0096E7;
        return;
    }
    // Push buttons build the border from the normal face even while pressed.
    const int32_t base = mode_ == 0 ? faceColor_ : f;
    auto sb = [&](int n) { return ShiftColor(base, n, true); };
    int32_t outer;
    if (!enabled) {
        outer = sb(-84);
        SetColors(x, 1, 8, kNone);
        SetColors(x, 9, 12, outer);
    } else {
        int16_t& state = x.VisualState;
        // A held or checked button is state 1 with the default look and 2 without it. The cursor
        // over the button without the left button down forces state 3. State 1 without a focus
        // rectangle falls back to 0.
        if (held || checked) state = showDefaultLook_ ? 1 : 2;
        if (mouseOver_ && !leftButtonDown_)
            state = 3;
        else if (state == 1 && !showFocusRect_)
            state = 0;
        // Entries 1 to 8 by state: normal, default, pressed, hot.
        const int32_t table[4][8] = {
            {sb(-10), sb(10), sb(-24), sb(-32), sb(-5), sb(16), sb(-36), sb(-48)},
            {0xF0D1B5, 0xF7D7BD, 0xF0D1B5, 0xE7AE8C, 0xE7AE8C, 0xFFDFBF, 0xE7AE8C, 0xEF826B},
            {sb(-22), sb(-24), base, sb(10), sb(-32), sb(-32), sb(5), sb(16)},
            {0x6BCBFF, 0x8CDBFF, 0x6BCBFF, 0x31B2FF, 0x31B2FF, 0xA6E9FF, 0x31B2FF, 0x0096E7},
        };
        // Row state fills entries 1 to 8, and entries 9 to 12 take the outer colour.
        for (int i = 0; i < 8; ++i) x.BorderColors[size_t(i + 1)] = table[state][i];
        outer = 0x733C00;
        SetColors(x, 9, 12, outer);
    }
    DrawBorder(x, -1);
    const int32_t w = W(), h = H();
    // These four corner pixels repeat the outer colour and, like style 7, are drawn only on
    // unslanted sides.
    if (faceLeft_ == 0) {
        win::SetPixel(memoryDC_, 1, h - 2, static_cast<win::COLORREF>(outer));
        win::SetPixel(memoryDC_, 1, 1, static_cast<win::COLORREF>(outer));
    }
    if (w == faceRight_) {
        win::SetPixel(memoryDC_, w - 2, h - 2, static_cast<win::COLORREF>(outer));
        win::SetPixel(memoryDC_, w - 2, 1, static_cast<win::COLORREF>(outer));
    }
}

// Styles 0, 1, 4, 5 and 6: face, caption and focus alike; the border colours by style.
void kpButtons_H::RenderSharedStyle(RendererExchange& x) {
    const bool checked = value_, held = pressed_ && mode_ > 0, pressedLook = PressedLook();
    const bool enabled = IsEnabled();
    // Only a checked toggle uses the checked face.
    int32_t face = mode_ != 0 && checked ? checkedFaceColor_ : faceColor_;
    int32_t gradient = TranslateColor(gradientColor_);
    int32_t hover = hoverFaceColor_;
    PaintFace(face, x.VisualState, x.GoCode, gradient, hover);
    if (x.GoCode == 0) return;
    // A disabled toggle writes its caption in grey, and a push button keeps kNone even when
    // disabled.
    int32_t text = enabled || mode_ == 0 ? kNone : kGrey;
    DrawCaptionAndPicture(face, text, checked, mode_ > 0);

    // For shapes 0 to 3, the focus is black when held or checked, and otherwise the face darkened
    // by 48 for shapes 1 to 3.
    int32_t focus = text;
    if (buttonShape_ <= 3) {
        if (held || checked)
            focus = kBlack;
        else if (buttonShape_ >= 1)
            focus = ShiftColor(face, -48);
    }
    int outerPenStyle = -1;
    // Style 5 takes its focus colour from the container colour darkened by 32, or black on shape 0
    // or a checked toggle. In design mode, its border pen is dotted.
    if (buttonStyle_ == 5) {
        focus =
            buttonShape_ > 0 && !(mode_ > 0 && checked) ? ShiftColor(containerColor_, -32) : kBlack;
        outerPenStyle = DesignMode() ? win::PS_DOT : win::PS_SOLID;
        // Ovals in design mode get a dotted ellipse drawn with the clip lifted. The start and end
        // points match, so Arc draws the whole ellipse, and the clip then returns to inset 1.
        if (buttonShape_ >= 4 && buttonShape_ <= 6 && DesignMode()) {
            win::SelectClipRgn(memoryDC_, 0);
            SelectDrawingTools(true, memoryDC_, 1, ShiftColor(containerColor_, -32), false, 1,
                               win::PS_DOT);
            win::Arc(memoryDC_, 0, 0, W() - 1, H() - 1, 0, 0, 0, 0);
            win::SelectClipRgn(memoryDC_, insetRegion1_);
        }
    }

    if (buttonShape_ <= 3) {
        int16_t& state = x.VisualState;
        switch (buttonStyle_) {
            case 0: {
                const int32_t light = 0xE9E9E9;
                // Held or checked forces state 3, so its row gives entries 9-10 black and 11-12
                // white.
                if (held || checked) state = 3;
                static constexpr int kPairs = 6;
                // Pairs of entries (1-2, 3-4, ... 11-12) by state 0 to 3.
                const int32_t table[4][kPairs] = {
                    {kNone, kNone, light, kGrey, kWhite, kBlack},
                    {light, kGrey, kWhite, kBlack, kBlack, kBlack},
                    {kNone, kNone, kNone, kGrey, showDefaultLook_ ? kBlack : kWhite, kBlack},
                    {kNone, kNone, kNone, light, kBlack, kWhite},
                };
                for (int i = 0; i < kPairs; ++i)
                    SetColors(x, 2 * i + 1, 2 * i + 2, table[state][i]);
                break;
            }
            case 1: {
                // Raised or sunk swaps white and grey between entries 1-2 and 5-6 and entries 3-4
                // and 7-8.
                state = held || checked ? 2 : 1;
                int32_t first = state == 2 ? kGrey : kWhite, second = state == 2 ? kWhite : kGrey;
                SetColors(x, 1, 2, first);
                SetColors(x, 5, 6, first);
                SetColors(x, 3, 4, second);
                SetColors(x, 7, 8, second);
                SetColors(x, 9, 12, kBlack);
                break;
            }
            case 4:
                state = held || checked ? 2 : 1;
                SetColors(x, 1, 8, kNone);
                SetColors(x, 9, 10, state == 1 ? kWhite : kGrey);
                SetColors(x, 11, 12, state == 1 ? kGrey : kWhite);
                break;
            case 5:
                SetColors(x, 1, 8, kNone);
                // Style 5 shows a border only under the cursor or when checked. In design mode, a
                // container colour that darkens to 0 is replaced by white.
                if (mouseOver_ || checked) {
                    if (held || checked)
                        state = 2;
                    else if (state < 2)
                        state = 1;
                    SetColors(x, 9, 10, state == 1 ? kWhite : kGrey);
                    SetColors(x, 11, 12, state == 1 ? kGrey : kWhite);
                } else if (!DesignMode()) {
                    SetColors(x, 9, 12, kNone);  // no border until the cursor is on it
                } else {
                    int32_t c = ShiftColor(containerColor_, -64);
                    SetColors(x, 9, 12, c == 0 ? kWhite : c);
                }
                break;
            case 6: {
                const int32_t light = ShiftColor(0xDFDFDF, 8);
                // Style 6 leaves entries 1 to 4 empty and swaps its light and grey pairs when
                // held, checked or pressed.
                state = held || checked || pressedLook ? 1 : 0;
                SetColors(x, 1, 4, kNone);
                int32_t a = state == 0 ? light : kGrey, b = state == 0 ? kGrey : light;
                SetColors(x, 5, 6, a);
                SetColors(x, 9, 10, a);
                SetColors(x, 7, 8, b);
                SetColors(x, 11, 12, b);
                break;
            }
            default:
                break;
        }
        // outerPenStyle stays -1 except for style 5.
        DrawBorder(x, outerPenStyle);
    }
    OutlineRule(x);
    DrawFocusAndOutline(focus, checked, false);
}

// All five styles share one body, and RenderSharedStyle switches on buttonStyle_ to pick the
// border colours.
void kpButtons_H::RenderStyle0(RendererExchange& x) {
    RenderSharedStyle(x);
}
void kpButtons_H::RenderStyle1(RendererExchange& x) {
    RenderSharedStyle(x);
}
void kpButtons_H::RenderStyle4(RendererExchange& x) {
    RenderSharedStyle(x);
}
void kpButtons_H::RenderStyle5(RendererExchange& x) {
    RenderSharedStyle(x);
}
void kpButtons_H::RenderStyle6(RendererExchange& x) {
    RenderSharedStyle(x);
}

void kpButtons_H::RenderStyle3(RendererExchange& x) {
    const bool checked = value_, pressedLook = PressedLook();
    const bool enabled = IsEnabled();
    int32_t face = faceColor_;
    // A checked toggle takes the checked face, and a pressed push button takes the down face.
    if (mode_ != 0 && checked)
        face = checkedFaceColor_;
    else if (mode_ == 0 && pressedLook)
        face = downFaceColor_;
    int32_t gradient = TranslateColor(gradientColor_);
    int32_t hover = hoverFaceColor_;
    PaintFace(face, x.VisualState, x.GoCode, gradient, hover);
    if (x.GoCode == 0) return;
    int32_t text = enabled ? kGrey : ShiftColor(kGrey, -16);
    DrawCaptionAndPicture(face, text, false, true);  // the caption never moves

    if (buttonShape_ <= 3) {
        const int32_t dark = ShiftColor(kGrey, -26);
        // A toggle is state 2 when checked or pressed and 3 otherwise. Remaining states below 2
        // become 1, and state 2 paints entries 5-6 in the face colour instead of white.
        if (enabled || mode_ > 0) {
            int16_t& state = x.VisualState;
            if (mode_ > 0) state = checked || pressed_ ? 2 : 3;
            if (state < 2) state = 1;
            SetColors(x, 1, 4, kNone);
            SetColors(x, 5, 6, state == 2 ? face : kWhite);
            SetColors(x, 7, 10, dark);
            SetColors(x, 11, 12, kWhite);
        } else {
            // A disabled push button draws its inner entries in the face colour and its outer ones
            // dark.
            SetColors(x, 1, 8, face);
            SetColors(x, 9, 12, dark);
        }
        DrawBorder(x, -1);
    }
    OutlineRule(x);
    DrawFocusAndOutline(0xCC9999, true, true);
}

}  // namespace qip
