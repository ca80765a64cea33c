// Drawing over the pixel buffers: fills, frames, lines, ellipses, pixels and blits.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gdi/internal.h"

namespace win {
namespace gdi {

// Draws into the pixel buffer behind a device context. Target::Of turns an HDC into its surface
// and clip rectangles, Paint and Stroke turn the selected brush and pen into destination pixel
// values, and shapes write through Plot, FillSpan or Spans. Every blit goes through Blit, which
// reads from the raster-op code whether a source and a brush are needed, samples the source by
// nearest pixel and converts values through Converter. ApplyRop2 treats rop2 minus one as four
// minterm bits (bit 0 ~p&~d, bit 1 ~p&d, bit 2 p&~d, bit 3 p&d), so 13 gives code 12 and returns
// p.
uint32_t ApplyRop2(int rop2, uint32_t p, uint32_t d) {
    int code = rop2 - 1;
    uint32_t r = 0;
    if (code & 1) r |= ~p & ~d;
    if (code & 2) r |= ~p & d;
    if (code & 4) r |= p & ~d;
    if (code & 8) r |= p & d;
    return r;
}

namespace {

// Ternary raster op on pattern, source and destination. The common codes return directly. Any
// other code is evaluated as a truth table: bit i of the code is the result for the case where p
// is bit 2 of i, s is bit 1 and d is bit 0. One minterm is OR-ed in per set bit, covering all 32
// bit positions at once.
uint32_t Rop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
    switch (code) {
        case 0xCC:
            return s;
        case 0xF0:
            return p;
        case 0x88:
            return s & d;
        case 0xEE:
            return s | d;
        case 0x66:
            return s ^ d;
        case 0x22:
            return ~s & d;
        case 0x00:
            return 0;
        case 0xFF:
            return ~0u;
        case 0x55:
            return ~d;
        case 0x33:
            return ~s;
        case 0x5A:
            return p ^ d;
        case 0xAA:
            return d;
        default:
            break;
    }
    uint32_t r = 0;
    for (int i = 0; i < 8; ++i) {
        if (!(code >> i & 1)) continue;
        r |= (i & 4 ? p : ~p) & (i & 2 ? s : ~s) & (i & 1 ? d : ~d);
    }
    return r;
}

// 1-bpp surfaces hold one bit per pixel and all others 24-bit colour. Writes are masked with this
// so that inverted or combined values cannot spill into the unused high bits.
uint32_t Mask(const Surface& s) {
    return s.bpp == 1 ? 1u : 0xFFFFFFu;
}

}  // namespace

// Resolves the DC to its surface and the clip rectangles that writes must fall in. Each clip
// rectangle is cut to the surface bounds and dropped when empty. With no clip region, the whole
// surface is the single rectangle. A DC without a surface gives nullopt, which every drawing call
// turns into failure.
std::optional<Target> Target::Of(HDC hdc) {
    DCObj* dc = FindDC(hdc);
    Surface* s = SurfaceOf(dc);
    if (!s) return std::nullopt;
    Target t;
    t.dc = dc;
    t.s = s;
    if (dc->clip) {
        for (const RECT& r : RectsOf(&dc->clip->r)) {
            RECT c{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, s->w),
                   std::min(r.bottom, s->h)};
            if (c.left < c.right && c.top < c.bottom) t.clip.push_back(c);
        }
    } else if (s->w > 0 && s->h > 0) {
        t.clip.push_back(RECT{0, 0, s->w, s->h});
    }
    return t;
}

// A point can be drawn when it lies in any clip rectangle, with right and bottom edges exclusive.
// An empty list, as for a zero-sized surface, rejects every point.
bool Target::In(int x, int y) const {
    for (const RECT& c : clip)
        if (x >= c.left && x < c.right && y >= c.top && y < c.bottom) return true;
    return false;
}

// Single-pixel writes check the clip themselves, so lines and pen squares may run off the surface.
void Target::Plot(int x, int y, uint32_t v, int rop2) {
    if (!In(x, y)) return;
    uint32_t& d = s->Row(y)[x];
    // R2_COPYPEN skips the bitwise mix; other modes combine the pen value with the stored pixel.
    d = (rop2 == R2_COPYPEN ? v : ApplyRop2(rop2, v, d)) & Mask(*s);
}

// Unlike Plot, this does no clip check: callers must pass a span already inside row y of the
// surface.
void Target::FillSpan(int y, int x0, int x1, uint32_t v, int rop2) {
    uint32_t* row = s->Row(y);
    if (rop2 == R2_COPYPEN) {
        std::fill(row + x0, row + x1, v);
        return;
    }
    uint32_t m = Mask(*s);
    for (int x = x0; x < x1; ++x) row[x] = ApplyRop2(rop2, v, row[x]) & m;
}

// Turns a brush into a per-pixel value source for this destination. Handle values 1 to 31 stand
// for system colour brushes, at index value minus one. A missing or null-style brush leaves none
// set, so fills draw nothing. A solid brush yields one value. One-bit patterns get a two-entry
// table for bit 0 and bit 1; deeper patterns use their stored values as they are.
Paint Paint::Of(HBRUSH brush, const Target& t) {
    Paint p;
    if (brush >= 1 && brush <= 31) brush = GetSysColorBrush(int(brush) - 1);
    auto* b = FindAs<BrushObj>(brush, Kind::Brush);
    if (!b || b->style == BS_NULL) return p;
    p.none = false;
    p.org = t.dc->brushOrg;
    const Surface& d = *t.s;
    if (b->style == BS_SOLID) {
        p.solid = true;
        p.value = d.FromPixel(Swap(b->color));
        return p;
    }
    p.pattern = b->pattern.get();
    // Hatches put the DC background colour on 0 bits and the brush colour on 1 bits. In
    // transparent background mode the 0 bits are not painted at all.
    if (b->style == BS_HATCHED) {
        p.lut[0] = d.FromPixel(Swap(t.dc->bk));
        p.lut[1] = d.FromPixel(Swap(b->color));
        p.transparentZero = t.dc->bkMode == TRANSPARENT;
    } else if (p.pattern->bpp == 1 && p.pattern->dib) {
        p.lut[0] = d.FromPixel(p.pattern->table[0]);
        p.lut[1] = d.FromPixel(p.pattern->table[1]);
    } else if (p.pattern->bpp == 1) {
        // A monochrome pattern shows the text colour for 0 and the background colour for 1.
        bool monoDest = d.bpp == 1 && !d.dib;
        // Onto a monochrome non-DIB destination the bits pass through unchanged.
        p.lut[0] = monoDest ? 0 : d.FromPixel(Swap(t.dc->text));
        p.lut[1] = monoDest ? 1 : d.FromPixel(Swap(t.dc->bk));
    }
    return p;
}

// Gives the brush value for pixel (x, y), with the pattern tiled from the DC's brush origin. False
// means the pixel is left alone: there is no brush, or the pixel is a 0 bit of a transparent
// hatch.
bool Paint::At(int x, int y, uint32_t* v) const {
    if (none) return false;
    if (solid) {
        *v = value;
        return true;
    }
    int px = (x - org.x) % pattern->w, py = (y - org.y) % pattern->h;
    // The C++ remainder keeps the sign, so negative offsets are wrapped here: x = -1 with origin 0
    // and width 8 gives -1, then 7.
    if (px < 0) px += pattern->w;
    if (py < 0) py += pattern->h;
    uint32_t raw = pattern->px[size_t(py) * size_t(pattern->w) + size_t(px)];
    if (pattern->bpp == 1) {
        if (transparentZero && !(raw & 1)) return false;
        *v = lut[raw & 1];
    } else {
        *v = raw;
    }
    return true;
}

namespace {

std::optional<Target> Tgt(HDC hdc) {
    return Target::Of(hdc);
}

// Orders left <= right and top <= bottom, so shapes given by opposite corners in either order draw
// the same.
RECT Normal(RECT r) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

// Solid paint fills span by span and patterns pixel by pixel. Pixels that At declines keep the
// destination value.
void FillWith(Target& t, RECT r, const Paint& p, int rop2) {
    if (p.none) return;
    if (p.solid) {
        t.Spans(r, [&](int y, int x0, int x1) { t.FillSpan(y, x0, x1, p.value, rop2); });
        return;
    }
    uint32_t m = Mask(*t.s);
    t.Spans(r, [&](int y, int x0, int x1) {
        uint32_t* row = t.s->Row(y);
        uint32_t v;
        for (int x = x0; x < x1; ++x)
            if (p.At(x, y, &v)) row[x] = (rop2 == R2_COPYPEN ? v : ApplyRop2(rop2, v, row[x])) & m;
    });
}

// A pen as the destination draws it.
struct Stroke {
    // With no pen or a null-style pen, none stays true and callers draw no outline.
    bool none = true;
    // gap is the DC background colour. It is painted on the off parts of dashes only when the
    // background mode is opaque.
    uint32_t value = 0, gap = 0;
    bool gapPainted = false;
    int width = 1;
    std::vector<int> dashes;  // on, off, on, off ... (empty: solid)
    int rop2 = R2_COPYPEN;
    int step = 0;  // position along the dash pattern

    static Stroke Of(const Target& t) {
        Stroke k;
        auto* p = FindAs<PenObj>(t.dc->pen, Kind::Pen);
        if (!p || p->style == PS_NULL) return k;
        k.none = false;
        k.value = t.s->FromPixel(Swap(p->color));
        k.gap = t.s->FromPixel(Swap(t.dc->bk));
        k.gapPainted = t.dc->bkMode == OPAQUE;
        k.width = p->width;
        k.rop2 = t.dc->rop2;
        // Dash patterns apply only to one-pixel pens; wider styled pens draw solid.
        if (p->width == 1) switch (p->style) {
                case PS_DASH:
                    k.dashes = {18, 6};
                    break;
                case PS_DOT:
                    k.dashes = {3, 3};
                    break;
                case PS_DASHDOT:
                    k.dashes = {9, 6, 3, 6};
                    break;
                case PS_DASHDOTDOT:
                    k.dashes = {9, 3, 3, 3, 3, 3};
                    break;
                default:
                    break;
            }
        return k;
    }
    // Whether the next point is on a dash (and moves along the pattern).
    bool On() {
        if (dashes.empty()) return true;
        int total = 0;
        for (int d : dashes) total += d;
        // step carries on across calls, so a pattern continues from segment to segment. Even
        // entries are dashes and odd ones are gaps. With {9, 6, 3, 6} (total 24), step 10 gives at
        // 10, which passes the first 9 and lands at 1 inside the 6-long gap, so the point is off.
        int at = step++ % total;
        for (size_t i = 0; i < dashes.size(); ++i) {
            if (at < dashes[i]) return i % 2 == 0;
            at -= dashes[i];
        }
        return true;
    }
    // Wide pens plot a width-by-width square starting at -(width/2): width 3 covers -1..1 and
    // width 4 covers -2..1.
    void Point(Target& t, int x, int y) {
        bool on = On();
        if (!on && !gapPainted) return;
        uint32_t v = on ? value : gap;
        if (width == 1) {
            t.Plot(x, y, v, rop2);
            return;
        }
        int lo = -(width / 2);
        for (int dy = lo; dy < lo + width; ++dy)
            for (int dx = lo; dx < lo + width; ++dx) t.Plot(x + dx, y + dy, v, rop2);
    }
};

// Bresenham from (x0, y0) towards (x1, y1); the end point is left out.
void Line(Target& t, Stroke& k, int x0, int y0, int x1, int y1) {
    // Leaving out the end point lets consecutive segments share a vertex without plotting it
    // twice, which matters for XOR-like mixes. A zero-length line plots nothing.
    int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    while (x0 != x1 || y0 != y1) {
        k.Point(t, x0, y0);
        int e2 = 2 * err;
        if (e2 >= dy) err += dy, x0 += sx;
        if (e2 <= dx) err += dx, y0 += sy;
    }
}

}  // namespace

// The pixels of row y whose centres lie inside the ellipse in the box (right and bottom
// exclusive): [*x0, *x1). False when none.
bool EllipseSpan(const RECT& box, int y, int* x0, int* x1) {
    // The semi-axes and centre come from the box; a box without width or height has no pixels.
    double a = (box.right - box.left) / 2.0, b = (box.bottom - box.top) / 2.0;
    if (a <= 0 || b <= 0) return false;
    double cx = (box.left + box.right) / 2.0, cy = (box.top + box.bottom) / 2.0;
    // Row y is sampled at its centre, y + 0.5, normalised to -1..1 across the height.
    double ny = (y + 0.5 - cy) / b;
    if (ny < -1 || ny > 1) return false;
    // x0 is the lowest x whose centre x + 0.5 lies at or right of cx - half, and x1 is one past
    // the last centre at or left of cx + half. For box 0..4 at y = 0: a = b = cx = cy = 2, ny =
    // -0.75 and half ≈ 1.32. That gives x0 = ceil(0.18) = 1 and x1 = floor(2.82) + 1 = 3, so
    // pixels 1 and 2.
    double half = a * std::sqrt(1 - ny * ny);
    *x0 = int(std::ceil(cx - half - 0.5));
    *x1 = int(std::floor(cx + half - 0.5)) + 1;
    return *x0 < *x1;
}

}  // namespace gdi

using namespace gdi;

// Fills with the brush whatever the DC's mix mode is. A null brush draws nothing but still returns
// 1.
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    auto t = Tgt(hdc);
    if (!t || !rect) return 0;
    FillWith(*t, *rect, Paint::Of(brush, *t), R2_COPYPEN);
    return 1;
}

// Draws a one-pixel frame with the brush, not the pen, as four strips. The side strips stop short
// of the top and bottom rows, so no corner is painted twice.
int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    auto t = Tgt(hdc);
    if (!t || !rect) return 0;
    const RECT& r = *rect;
    if (r.left >= r.right || r.top >= r.bottom) return 1;
    Paint p = Paint::Of(brush, *t);
    FillWith(*t, RECT{r.left, r.top, r.right, r.top + 1}, p, R2_COPYPEN);
    FillWith(*t, RECT{r.left, r.bottom - 1, r.right, r.bottom}, p, R2_COPYPEN);
    FillWith(*t, RECT{r.left, r.top + 1, r.left + 1, r.bottom - 1}, p, R2_COPYPEN);
    FillWith(*t, RECT{r.right - 1, r.top + 1, r.right, r.bottom - 1}, p, R2_COPYPEN);
    return 1;
}

// Flips every stored bit within the mask, so inverting the same area twice restores it.
BOOL InvertRect(HDC hdc, const RECT* rect) {
    auto t = Tgt(hdc);
    if (!t || !rect) return 0;
    uint32_t m = Mask(*t->s);
    t->Spans(*rect, [&](int y, int x0, int x1) {
        uint32_t* row = t->s->Row(y);
        for (int x = x0; x < x1; ++x) row[x] = ~row[x] & m;
    });
    return 1;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    auto t = Tgt(hdc);
    if (!t) return 0;
    RECT r = Normal(RECT{left, top, right, bottom});
    Stroke k = Stroke::Of(*t);
    Paint p = Paint::Of(t->dc->brush, *t);
    // Without a pen, the fill covers the box less its right column and bottom row.
    if (k.none) {
        FillWith(*t, RECT{r.left, r.top, r.right - 1, r.bottom - 1}, p, t->dc->rop2);
        return 1;
    }
    // With a pen, the brush fills inside the pen width and the border is drawn as w one-pixel
    // rings working inwards. The stroke's dash position runs on from ring to ring.
    int w = k.width;
    FillWith(*t, RECT{r.left + w, r.top + w, r.right - w, r.bottom - w}, p, t->dc->rop2);
    k.width = 1;
    for (int i = 0; i < w; ++i) {
        int l = r.left + i, tp = r.top + i, rr = r.right - 1 - i, b = r.bottom - 1 - i;
        // Stops once the rings meet, which happens when the box is thinner than twice the pen
        // width.
        if (l > rr || tp > b) break;
        Line(*t, k, l, tp, rr, tp);
        Line(*t, k, rr, tp, rr, b);
        Line(*t, k, rr, b, l, b);
        Line(*t, k, l, b, l, tp);
        // When a ring is a single pixel, all four lines are zero-length and draw nothing, so that
        // pixel is plotted here.
        if (l == rr || tp == b) k.Point(*t, l, tp);
    }
    return 1;
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    auto t = Tgt(hdc);
    if (!t) return 0;
    RECT r = Normal(RECT{left, top, right, bottom});
    Stroke k = Stroke::Of(*t);
    Paint p = Paint::Of(t->dc->brush, *t);
    // The inner ellipse is the outer one shrunk by the pen width. Each row fills the inner span
    // with the brush and plots the rest of the outer span in the pen colour, so pen styles give a
    // solid outline here.
    int w = k.none ? 0 : k.width;
    RECT inner{r.left + w, r.top + w, r.right - w, r.bottom - w};
    int rop2 = t->dc->rop2;
    for (int y = r.top; y < r.bottom; ++y) {
        int o0, o1, i0 = 0, i1 = 0;
        if (!EllipseSpan(r, y, &o0, &o1)) continue;
        bool hasInner = EllipseSpan(inner, y, &i0, &i1);
        if (hasInner) FillWith(*t, RECT{i0, y, i1, y + 1}, p, rop2);
        if (k.none) continue;
        // With no inner span on this row, the whole outer span is outline.
        if (!hasInner) i0 = i1 = o1;
        for (int x = o0; x < o1; ++x)
            if (x < i0 || x >= i1) t->Plot(x, y, k.value, rop2);
    }
    return 1;
}

BOOL Arc(HDC hdc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd,
         int yEnd) {
    auto t = Tgt(hdc);
    if (!t) return 0;
    RECT r = Normal(RECT{left, top, right, bottom});
    Stroke k = Stroke::Of(*t);
    if (k.none) return 1;
    double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
    const double tau = 2 * M_PI;
    auto angle = [&](double x, double y) {
        // Angles grow counter-clockwise with y pointing up and are kept in 0..2π.
        double a = std::atan2(-(y - cy), x - cx);
        return a < 0 ? a + tau : a;
    };
    double a0 = angle(xStart, yStart), a1 = angle(xEnd, yEnd);
    // The arc runs counter-clockwise from the start angle, and equal start and end angles mean the
    // whole ellipse. For example, start 0 and end π/2 give sweep π/2, so a pixel at angle π has
    // offset π > sweep and is skipped.
    double sweep = std::fmod(a1 - a0 + tau, tau);
    bool full = sweep == 0;
    RECT inner{r.left + k.width, r.top + k.width, r.right - k.width, r.bottom - k.width};
    for (int y = r.top; y < r.bottom; ++y) {
        int o0, o1, i0 = 0, i1 = 0;
        if (!EllipseSpan(r, y, &o0, &o1)) continue;
        if (!EllipseSpan(inner, y, &i0, &i1)) i0 = i1 = o1;
        for (int x = o0; x < o1; ++x) {
            if (x >= i0 && x < i1) continue;
            // Each pixel is tested at its centre.
            if (!full && std::fmod(angle(x + 0.5, y + 0.5) - a0 + tau, tau) > sweep) continue;
            t->Plot(x, y, k.value, t->dc->rop2);
        }
    }
    return 1;
}

BOOL LineTo(HDC hdc, int x, int y) {
    auto t = Tgt(hdc);
    if (!t) return 0;
    Stroke k = Stroke::Of(*t);
    // The current position moves to (x, y) even with no pen, and the end pixel itself is not
    // drawn.
    if (!k.none) Line(*t, k, t->dc->pos.x, t->dc->pos.y, x, y);
    t->dc->pos = POINT{x, y};
    return 1;
}

BOOL Polyline(HDC hdc, const POINT* pts, int count) {
    auto t = Tgt(hdc);
    // Fewer than two points fail. Each segment leaves out its end point, so the last point is
    // never drawn.
    if (!t || !pts || count < 2) return 0;
    Stroke k = Stroke::Of(*t);
    if (k.none) return 1;
    for (int i = 1; i < count; ++i) Line(*t, k, pts[i - 1].x, pts[i - 1].y, pts[i].x, pts[i].y);
    return 1;
}

// Writes straight into the surface, ignoring the mix mode. It returns the colour as stored and
// read back, which on palette or one-bit surfaces can differ from the colour asked for.
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
    auto t = Tgt(hdc);
    if (!t || !t->In(x, y)) return CLR_INVALID;
    uint32_t& v = t->s->Row(y)[x];
    v = t->s->FromPixel(Swap(color & 0xFFFFFF));
    return Swap(t->s->Show(v));
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    auto t = Tgt(hdc);
    if (!t || !t->In(x, y)) return CLR_INVALID;
    return Swap(t->s->Show(t->s->Row(y)[x]));
}

// ---- blits -------------------------------------------------------------------------------------

namespace {

struct Source {
    const Surface* s = nullptr;
    COLORREF bk = 0xFFFFFF;  // the source DC's background colour
};

// Converts source values to destination values by the platform's colour/mono rules.
struct Converter {
    const Surface* src;
    const Surface* dst;
    uint32_t srcBk;
    uint32_t lut[2] = {0, 0};
    bool identity = false;
    // A one-entry cache: runs of the same colour skip the nearest-entry search.
    mutable uint32_t lastIn = 0xFFFFFFFF, lastOut = 0;

    // A one-bit source uses a two-entry table. A device bitmap onto a one-bit surface copies its
    // bits; onto colour, 0 takes the destination DC's text colour and 1 its background colour. A
    // one-bit DIB converts its two table colours. identity lets values pass unchanged: bits that
    // stay 0 and 1, or colour going into 32 bpp.
    Converter(const Source& s, const Target& t) : src(s.s), dst(t.s), srcBk(Swap(s.bk)) {
        if (src->bpp == 1) {
            if (!src->dib) {
                if (dst->bpp == 1) {
                    lut[0] = 0, lut[1] = 1;
                } else {
                    lut[0] = Swap(t.dc->text);
                    lut[1] = Swap(t.dc->bk);
                }
            } else {
                lut[0] = Colour(src->table[0]);
                lut[1] = Colour(src->table[1]);
            }
            identity = lut[0] == 0 && lut[1] == 1;
        } else {
            identity = dst->bpp == 32;
        }
    }
    // A colour pixel as the destination takes it.
    uint32_t Colour(uint32_t p) const {
        if (dst->bpp == 32) return p;
        // Onto a one-bit device surface, pixels equal to the source DC's background colour become
        // 1 and all others 0.
        if (!dst->dib) return p == srcBk ? 1 : 0;
        // A destination with a colour table takes its nearest entry.
        return NearestEntry(dst->table, p);
    }
    uint32_t operator()(uint32_t v) const {
        if (src->bpp == 1) return lut[v & 1];
        if (identity) return v;
        if (v != lastIn) lastIn = v, lastOut = Colour(v & 0xFFFFFF);
        return lastOut;
    }
};

// The blit everything goes through. key: source pixels showing this colour are left out.
BOOL Blit(Target& t, int x, int y, int w, int h, const Source* src, int xs, int ys, int ws, int hs,
          DWORD rop, const uint32_t* key) {
    // The raster-op code is the third byte of rop.
    uint8_t code = uint8_t(rop >> 16);
    // The source matters when some pair of truth-table entries that differ only in s have
    // different results. Shifting by 2 lines up the entries with s set against those without, for
    // the indices in 0x33. In the same way, the pattern matters when entries 4 apart differ,
    // within the low nibble.
    bool useS = ((code >> 2) ^ code) & 0x33;
    bool useP = ((code >> 4) ^ code) & 0x0F;
    if (useS && !src) return 0;
    // Zero-sized destinations succeed with nothing drawn.
    if (w == 0 || h == 0) return 1;
    bool flipX = false, flipY = false;
    // A negative extent runs from the given edge back: x + w + 1 .. x.
    if (w < 0) x += w + 1, w = -w, flipX = !flipX;
    if (h < 0) y += h + 1, h = -h, flipY = !flipY;
    // Negative source extents flip as well, so negating both extents cancels out. For example, x =
    // 10 with w = -3 becomes x = 8 with w = 3: columns 8..10, mirrored.
    if (ws < 0) xs += ws + 1, ws = -ws, flipX = !flipX;
    if (hs < 0) ys += hs + 1, hs = -hs, flipY = !flipY;
    // A source with zero area is refused.
    if (useS && (ws == 0 || hs == 0)) return 0;
    Paint p;
    if (useP) p = Paint::Of(t.dc->brush, t);
    uint32_t m = Mask(*t.s);
    std::optional<Converter> conv;
    if (useS) conv.emplace(*src, t);
    bool stretch = ws != w || hs != h;
    // Source coordinate of the i-th destination pixel (nearest).
    auto mapX = [&](int i) {
        int j = flipX ? w - 1 - i : i;
        // Samples at pixel centres as (2j + 1)·ws / 2w, in 64 bits so the product cannot overflow.
        // For w = 4 and ws = 2, j = 0..3 maps to 0, 0, 1, 1.
        return xs + (stretch ? int((2 * int64_t(j) + 1) * ws / (2 * int64_t(w))) : j);
    };
    auto mapY = [&](int i) {
        int j = flipY ? h - 1 - i : i;
        return ys + (stretch ? int((2 * int64_t(j) + 1) * hs / (2 * int64_t(h))) : j);
    };
    // An unscaled, unmirrored, unkeyed SRCCOPY that needs no conversion copies whole rows with
    // memmove, four bytes a pixel.
    bool plainCopy =
        useS && !useP && code == 0xCC && !key && !stretch && !flipX && !flipY && conv->identity;
    t.Spans(RECT{x, y, x + w, y + h}, [&](int row, int x0, int x1) {
        uint32_t* d = t.s->Row(row);
        int sy = 0;
        const uint32_t* srow = nullptr;
        if (useS) {
            sy = mapY(row - y);
            // Destination rows that map outside the source are left as they are.
            if (sy < 0 || sy >= src->s->h) return;
            srow = src->s->px.data() + size_t(sy) * size_t(src->s->w);
        }
        if (plainCopy) {
            // The copy is cut to columns that have a source pixel; destination column a reads
            // source column a - x + xs.
            int a = std::max(x0, x - xs), b = std::min(x1, x - xs + src->s->w);
            if (a < b) std::memmove(d + a, srow + (a - x + xs), size_t(b - a) * 4);
            return;
        }
        for (int dx = x0; dx < x1; ++dx) {
            uint32_t sv = 0, pv = 0;
            if (useS) {
                int sx = mapX(dx - x);
                if (sx < 0 || sx >= src->s->w) continue;
                uint32_t raw = srow[sx];
                // Source pixels showing the key colour are left out.
                if (key && src->s->Show(raw) == *key) continue;
                sv = (*conv)(raw);
            }
            // Where the brush gives no value, the destination is kept.
            if (useP && !p.At(dx, row, &pv)) continue;
            d[dx] = Rop3(code, pv, sv, d[dx]) & m;
        }
    });
    return 1;
}

std::optional<Source> SourceOf(HDC hdc) {
    DCObj* dc = FindDC(hdc);
    Surface* s = SurfaceOf(dc);
    if (!s) return std::nullopt;
    // The source DC's background colour travels with it, for colour-to-mono conversion.
    return Source{s, dc->bk};
}

}  // namespace

BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop) {
    auto t = Tgt(hdc);
    if (!t) return 0;
    uint8_t code = uint8_t(rop >> 16);
    // The destination extent doubles as the source extent, so nothing is stretched.
    if (((code >> 2) ^ code) & 0x33) return 0;  // no source here
    return Blit(*t, x, y, width, height, nullptr, 0, 0, width, height, rop, nullptr);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc,
                int wSrc, int hSrc, DWORD rop) {
    auto t = Tgt(dest);
    if (!t) return 0;
    // A missing source DC is passed as null, which fails only if the rop reads a source.
    auto s = SourceOf(src);
    return Blit(*t, x, y, width, height, s ? &*s : nullptr, xSrc, ySrc, wSrc, hSrc, rop, nullptr);
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, DWORD rop) {
    // Source and destination have the same size, so Blit does a 1:1 copy.
    return StretchBlt(dest, x, y, width, height, src, xSrc, ySrc, width, height, rop);
}

BOOL TransparentBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc,
                    int wSrc, int hSrc, UINT keyColor) {
    auto t = Tgt(dest);
    auto s = SourceOf(src);
    // Negative extents are refused here, so transparent blits never mirror. The key goes through
    // the same byte swap as the source pixels it is compared with.
    if (!t || !s || width < 0 || height < 0 || wSrc < 0 || hSrc < 0) return 0;
    uint32_t key = Swap(keyColor & 0xFFFFFF);
    return Blit(*t, x, y, width, height, &*s, xSrc, ySrc, wSrc, hSrc, SRCCOPY, &key);
}

int StretchDIBits(HDC hdc, int xDest, int yDest, int wDest, int hDest, int xSrc, int ySrc, int wSrc,
                  int hSrc, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
    auto t = Tgt(hdc);
    if (!t || !bits || !info || usage != DIB_RGB_COLORS) return 0;
    const auto& hd = info->bmiHeader;
    int bc = hd.biBitCount;
    long w = hd.biWidth, h = hd.biHeight < 0 ? -long(hd.biHeight) : hd.biHeight;
    // Only uncompressed 24- or 32-bit rows are accepted, at most 2^26 pixels.
    if ((bc != 24 && bc != 32) || hd.biCompression != BI_RGB || w <= 0 || h <= 0 ||
        w * h > (1L << 26))
        return 0;
    // The bits are unpacked into a temporary 32-bpp surface and blitted from there, with white as
    // its background colour.
    Surface s(int(w), int(h), 32);
    // Rows are padded to whole 4-byte words: width 3 at 24 bits is 72 bits, (72 + 31) / 32 = 3
    // words, so 12 bytes.
    size_t stride = ((size_t(w) * size_t(bc) + 31) / 32) * 4;
    const auto* b = static_cast<const uint8_t*>(bits);
    for (int row = 0; row < h; ++row) {
        // A positive biHeight means rows are stored bottom-up, so row 0 reads the last line.
        const uint8_t* line = b + stride * size_t(hd.biHeight < 0 ? row : h - 1 - row);
        for (int col = 0; col < w; ++col) {
            const uint8_t* q = line + size_t(col) * size_t(bc / 8);
            // Each pixel's bytes are blue, green, red, packed with red in bits 16..23.
            s.Row(row)[col] = (uint32_t(q[2]) << 16) | (uint32_t(q[1]) << 8) | q[0];
        }
    }
    Source src{&s, 0xFFFFFF};
    if (!Blit(*t, xDest, yDest, wDest, hDest, &src, xSrc, ySrc, wSrc, hSrc, rop, nullptr)) return 0;
    // On success it returns the number of scan lines.
    return int(h);
}

}  // namespace win
