// Three-D edges, focus rectangles, frame controls and gradients.
#include <algorithm>

#include "platform/gdi/internal.h"

namespace win {
namespace gdi {
namespace {

// Draws the framed parts of controls on top of the drawing core: three-D edges built from
// one-pixel rings in system colours, the dotted focus rectangle, buttons, check and radio marks,
// menu, scroll and caption glyphs, and rectangle gradients. Each entry resolves the HDC to a
// Target and writes into its surface. DrawFrameControl paints a face, has DrawEdge draw the border
// and draws its mark as a Marlett character through Mark. Mark selects a temporary font and puts
// the DC's text colour, background mode and font back before it returns.
uint32_t Sys(const Target& t, int index) {
    return t.s->FromPixel(Swap(GetSysColor(index)));
}

// One ring of an edge: top and left in one colour, then bottom and right in the other.
void Ring(Target& t, const RECT& r, UINT sides, uint32_t topLeft, uint32_t bottomRight) {
    // Top and left are painted first, so bottom and right overwrite the bottom-left and top-right
    // corner pixels. Empty rectangles draw nothing.
    if (r.left >= r.right || r.top >= r.bottom) return;
    if (sides & BF_TOP) t.Fill(RECT{r.left, r.top, r.right, r.top + 1}, topLeft);
    if (sides & BF_LEFT) t.Fill(RECT{r.left, r.top, r.left + 1, r.bottom}, topLeft);
    if (sides & BF_BOTTOM) t.Fill(RECT{r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
    if (sides & BF_RIGHT) t.Fill(RECT{r.right - 1, r.top, r.right, r.bottom}, bottomRight);
}

RECT Inset(RECT r, UINT sides) {
    // Only the sides that were drawn are shrunk, so the next ring sits inside the previous one.
    if (sides & BF_LEFT) ++r.left;
    if (sides & BF_TOP) ++r.top;
    if (sides & BF_RIGHT) --r.right;
    if (sides & BF_BOTTOM) --r.bottom;
    return r;
}

// A Marlett symbol centred in r in the given colour.
void Mark(HDC hdc, const RECT& r, const char* symbol, COLORREF colour) {
    LOGFONT lf;
    // The font height is the smaller side of r, at least 1; a negative height asks for that
    // character height.
    lf.lfHeight = -std::max(1L, long(std::min(r.right - r.left, r.bottom - r.top)));
    SetFaceName(&lf, "Marlett");
    HFONT f = CreateFontIndirect(&lf);
    HGDIOBJ old = SelectObject(hdc, f);
    COLORREF oldText = SetTextColor(hdc, colour);
    // Transparent mode draws only the glyph and leaves the painted face beneath it.
    int oldMode = SetBkMode(hdc, TRANSPARENT);
    RECT box = r;
    DrawText(hdc, symbol, -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
    // The DC's settings are restored and the temporary font is deleted, in the reverse order of
    // setting them.
    SetBkMode(hdc, oldMode);
    SetTextColor(hdc, oldText);
    SelectObject(hdc, old);
    DeleteObject(f);
}

}  // namespace
}  // namespace gdi

using namespace gdi;

BOOL DrawEdge(HDC hdc, RECT* rect, UINT edge, UINT flags) {
    auto t = Target::Of(hdc);
    if (!t || !rect) return 0;
    UINT sides = flags & BF_RECT;
    RECT r = *rect;
    uint32_t light = Sys(*t, COLOR_3DLIGHT), hi = Sys(*t, COLOR_3DHIGHLIGHT);
    uint32_t shadow = Sys(*t, COLOR_3DSHADOW), dark = Sys(*t, COLOR_3DDKSHADOW);
    if (flags & BF_MONO) light = hi = shadow = dark = Sys(*t, COLOR_WINDOWFRAME);
    // BF_FLAT is applied after BF_MONO, so with both set every ring takes the shadow colour.
    if (flags & BF_FLAT) light = hi = dark = shadow = Sys(*t, COLOR_3DSHADOW);
    // Outer ring, then inner ring.
    if (edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER)) {
        // A raised outer ring is light on top-left and dark on bottom-right; a sunken one is
        // shadow and highlight. The inner ring uses highlight and shadow when raised, and dark and
        // light when sunken.
        if (edge & BDR_RAISEDOUTER)
            Ring(*t, r, sides, light, dark);
        else
            Ring(*t, r, sides, shadow, hi);
        r = Inset(r, sides);
    }
    if (edge & (BDR_RAISEDINNER | BDR_SUNKENINNER)) {
        if (edge & BDR_RAISEDINNER)
            Ring(*t, r, sides, hi, shadow);
        else
            Ring(*t, r, sides, dark, light);
        r = Inset(r, sides);
    }
    if (flags & BF_MIDDLE) t->Fill(r, Sys(*t, COLOR_BTNFACE));
    // With BF_ADJUST, the caller gets back the rectangle inside the rings, inset on the drawn
    // sides only.
    if (flags & BF_ADJUST) *rect = r;
    return 1;
}

BOOL DrawFocusRect(HDC hdc, const RECT* rect) {
    auto t = Target::Of(hdc);
    if (!t || !rect) return 0;
    const RECT& r = *rect;
    if (r.left >= r.right || r.top >= r.bottom) return 1;
    // XOR with the mask inverts the pixel, so a second call with the same rectangle erases the
    // focus rectangle.
    uint32_t m = t->s->bpp == 1 ? 1u : 0xFFFFFFu;
    // Every other pixel of the one-pixel frame is inverted.
    auto dot = [&](int x, int y) {
        if ((x + y) % 2 == 0 && t->In(x, y)) t->s->Row(y)[x] ^= m;
    };
    for (int x = r.left; x < r.right; ++x) {
        dot(x, r.top);
        // The bottom row and right column are skipped when they coincide with the top row or left
        // column, since inverting a pixel twice would undo it.
        if (r.bottom - 1 > r.top) dot(x, r.bottom - 1);
    }
    for (int y = r.top + 1; y < r.bottom - 1; ++y) {
        dot(r.left, y);
        if (r.right - 1 > r.left) dot(r.right - 1, y);
    }
    return 1;
}

BOOL DrawFrameControl(HDC hdc, RECT* rect, UINT type, UINT state) {
    auto t = Target::Of(hdc);
    if (!t || !rect) return 0;
    RECT r = *rect;
    // Disabled controls draw their mark in the grey text colour.
    COLORREF ink = GetSysColor(state & DFCS_INACTIVE ? COLOR_GRAYTEXT : COLOR_BTNTEXT);
    switch (type) {
        case DFC_MENU: {
            // Menu marks are black on white, as masks.
            t->Fill(r, t->s->FromPixel(0xFFFFFF));
            const char* sym = (state & 0xFF) == DFCS_MENUCHECK    ? "a"
                              : (state & 0xFF) == DFCS_MENUBULLET ? "h"
                                                                  : "8";
            // The mark is drawn in colour 0 on the white fill.
            Mark(hdc, r, sym, 0);
            return 1;
        }
        case DFC_BUTTON: {
            UINT kind = state & 0x1F;
            if (kind == DFCS_BUTTONPUSH) {
                t->Fill(r, Sys(*t, COLOR_BTNFACE));
                // DrawEdge gets no BF_ADJUST, so r keeps its size and marks are centred on the
                // whole control.
                DrawEdge(hdc, &r, state & DFCS_PUSHED ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
                return 1;
            }
            // Check boxes and radio buttons: a sunken white box with the mark.
            t->Fill(r, Sys(*t, state & DFCS_INACTIVE ? COLOR_BTNFACE : COLOR_WINDOW));
            DrawEdge(hdc, &r, EDGE_SUNKEN, BF_RECT);
            // The radio-button bit chooses between the two marks.
            if (state & DFCS_CHECKED) Mark(hdc, r, (kind & DFCS_BUTTONRADIO) ? "h" : "a", ink);
            return 1;
        }
        case DFC_SCROLL:
        case DFC_CAPTION: {
            t->Fill(r, Sys(*t, COLOR_BTNFACE));
            DrawEdge(hdc, &r, state & DFCS_PUSHED ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
            static const char* scroll[] = {"5", "6", "3", "4"};
            static const char* caption[] = {"r", "0", "1", "2", "s"};
            UINT k = state & 0xFF;
            // State values past the end of each table fall back to a fixed symbol.
            const char* sym =
                type == DFC_SCROLL ? (k < 4 ? scroll[k] : "6") : (k < 5 ? caption[k] : "r");
            Mark(hdc, r, sym, ink);
            return 1;
        }
        default:
            return 0;
    }
}

BOOL GradientFill(HDC hdc, const TRIVERTEX* vertices, ULONG nVertices, const void* mesh,
                  ULONG nMesh, ULONG mode) {
    auto t = Target::Of(hdc);
    if (!t || !vertices || !mesh) return 0;
    if (mode != GRADIENT_FILL_RECT_H && mode != GRADIENT_FILL_RECT_V) return 0;
    const auto* rects = static_cast<const GRADIENT_RECT*>(mesh);
    for (ULONG i = 0; i < nMesh; ++i) {
        // An out-of-range vertex index fails the call, after any earlier rectangles have already
        // been drawn.
        if (rects[i].UpperLeft >= nVertices || rects[i].LowerRight >= nVertices) return 0;
        TRIVERTEX a = vertices[rects[i].UpperLeft], b = vertices[rects[i].LowerRight];
        RECT r{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
        // The vertices are ordered so that a sits at the start of the gradient's direction.
        if (a.x > b.x && mode == GRADIENT_FILL_RECT_H) std::swap(a, b);
        if (a.y > b.y && mode == GRADIENT_FILL_RECT_V) std::swap(a, b);
        bool h = mode == GRADIENT_FILL_RECT_H;
        int64_t span = h ? r.right - r.left : r.bottom - r.top;
        // Rectangles with no extent in the gradient direction are skipped.
        if (span <= 0) continue;
        // The colour at a step: each 16-bit channel runs linearly, then keeps its high byte.
        auto at = [&](int step) {
            auto ch = [&](COLOR16 c1, COLOR16 c2) {
                // For example, red from 0x0000 to 0xFF00 over span 4 at step 2 gives 0xFF00 × 2 /
                // 4 = 0x7F80, high byte 0x7F. Steps run from 0 to span - 1, so the end colour
                // itself is never reached.
                return uint32_t((int64_t(c1) + (int64_t(c2) - int64_t(c1)) * step / span) >> 8);
            };
            return t->s->FromPixel((ch(a.Red, b.Red) << 16) | (ch(a.Green, b.Green) << 8) |
                                   ch(a.Blue, b.Blue));
        };
        if (h) {
            // Horizontal gradients compute one colour per column once, indexed by x - r.left, and
            // copy it down every row.
            std::vector<uint32_t> cols(static_cast<size_t>(span));
            for (int x = 0; x < span; ++x) cols[size_t(x)] = at(x);
            t->Spans(r, [&](int y, int x0, int x1) {
                uint32_t* row = t->s->Row(y);
                for (int x = x0; x < x1; ++x) row[x] = cols[size_t(x - r.left)];
            });
        } else {
            t->Spans(r, [&](int y, int x0, int x1) {
                // Vertical gradients fill each row with a single colour.
                t->FillSpan(y, x0, x1, at(y - r.top), R2_COPYPEN);
            });
        }
    }
    return 1;
}

}  // namespace win
