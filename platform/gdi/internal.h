#pragma once
// Shared inside the drawing stand-in: the object table, surfaces and the drawing target.
#include <pixman.h>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/gdi/gdi.h"

namespace win::gdi {

// pixman's region calls, from the library loaded when the first region is made, so that a process
// that makes none does not load it.
struct PixmanCalls {
    decltype(&::pixman_region32_init) pixman_region32_init = nullptr;
    decltype(&::pixman_region32_init_rect) pixman_region32_init_rect = nullptr;
    decltype(&::pixman_region32_init_rects) pixman_region32_init_rects = nullptr;
    decltype(&::pixman_region32_fini) pixman_region32_fini = nullptr;
    decltype(&::pixman_region32_copy) pixman_region32_copy = nullptr;
    decltype(&::pixman_region32_subtract) pixman_region32_subtract = nullptr;
    decltype(&::pixman_region32_union) pixman_region32_union = nullptr;
    decltype(&::pixman_region32_union_rect) pixman_region32_union_rect = nullptr;
    decltype(&::pixman_region32_intersect) pixman_region32_intersect = nullptr;
    decltype(&::pixman_region32_translate) pixman_region32_translate = nullptr;
    decltype(&::pixman_region32_not_empty) pixman_region32_not_empty = nullptr;
    decltype(&::pixman_region32_extents) pixman_region32_extents = nullptr;
    decltype(&::pixman_region32_clear) pixman_region32_clear = nullptr;
    decltype(&::pixman_region32_contains_point) pixman_region32_contains_point = nullptr;
    decltype(&::pixman_region32_contains_rectangle) pixman_region32_contains_rectangle = nullptr;
    decltype(&::pixman_region32_equal) pixman_region32_equal = nullptr;
    decltype(&::pixman_region32_rectangles) pixman_region32_rectangles = nullptr;
    decltype(&::pixman_region32_n_rects) pixman_region32_n_rects = nullptr;
};
const PixmanCalls& Pixman();

// 0x00RRGGBB pixels <-> 0x00BBGGRR colours (the swap is its own inverse).
constexpr uint32_t Swap(uint32_t c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

struct Surface {
    int w = 0, h = 0;
    int bpp = 32;  // 1 or 32
    std::vector<uint32_t> px;
    bool dib = false;
    int dibBits = 0;
    std::vector<uint32_t> table;  // pixels of a 1-bit DIB section's colour table

    Surface(int width, int height, int bits) : w(width), h(height), bpp(bits) {
        px.assign(size_t(w) * size_t(h), 0);
    }
    uint32_t* Row(int y) { return px.data() + size_t(y) * size_t(w); }
    // What a stored value shows, as a pixel.
    uint32_t Show(uint32_t v) const {
        if (bpp == 32) return v & 0xFFFFFF;
        if (dib) return table[v & 1];
        return v & 1 ? 0xFFFFFF : 0;
    }
    // The value that stands for a colour pixel (brushes, pens, text).
    uint32_t FromPixel(uint32_t p) const;
};
using SurfacePtr = std::shared_ptr<Surface>;

// Index (0 or 1) of the table entry nearest to a pixel.
uint32_t NearestEntry(const std::vector<uint32_t>& table, uint32_t p);

enum class Kind { DC, Bitmap, Brush, Pen, Font, Region, Palette, Icon };

struct Obj {
    explicit Obj(Kind k) : kind(k) {}
    virtual ~Obj() = default;
    Kind kind;
    bool stock = false;
    bool owned = false;  // a window's shape: DeleteObject leaves it alone
    int selected = 0;    // number of DCs that hold it
};

struct BitmapObj : Obj {
    BitmapObj() : Obj(Kind::Bitmap) {}
    SurfacePtr s;
    HDC in = 0;  // the DC it is selected into
};

struct BrushObj : Obj {
    BrushObj() : Obj(Kind::Brush) {}
    UINT style = BS_SOLID;
    COLORREF color = 0;
    int hatch = 0;
    SurfacePtr pattern;  // BS_PATTERN and BS_HATCHED (1 bit: 1 = hatch line)
};

struct PenObj : Obj {
    PenObj() : Obj(Kind::Pen) {}
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
};

struct FontObj : Obj {
    FontObj() : Obj(Kind::Font) {}
    LOGFONT lf;
};

struct RegionObj : Obj {
    RegionObj() : Obj(Kind::Region) { Pixman().pixman_region32_init(&r); }
    ~RegionObj() override { Pixman().pixman_region32_fini(&r); }
    pixman_region32_t r;
};

struct PaletteObj : Obj {
    PaletteObj() : Obj(Kind::Palette) {}
    std::vector<uint32_t> entries;  // colours
};

struct DCObj : Obj {
    DCObj() : Obj(Kind::DC) {}
    bool memory = false;
    HWND hwnd = 0;  // window DCs (0 with !memory: the screen)
    HBITMAP bitmap = 0;
    HBRUSH brush = 0;
    HPEN pen = 0;
    HFONT font = 0;
    HPALETTE palette = 0;
    COLORREF text = 0;
    COLORREF bk = 0xFFFFFF;
    int bkMode = OPAQUE;
    int rop2 = R2_COPYPEN;
    int stretchMode = BLACKONWHITE;
    POINT pos;
    POINT brushOrg;
    std::unique_ptr<RegionObj> clip;  // none: the whole surface
};

Obj* Find(HGDIOBJ h);
template <class T>
T* FindAs(HGDIOBJ h, Kind k) {
    Obj* o = Find(h);
    return o && o->kind == k ? static_cast<T*>(o) : nullptr;
}
inline DCObj* FindDC(HDC h) {
    return FindAs<DCObj>(h, Kind::DC);
}
HGDIOBJ Add(std::unique_ptr<Obj> o);
HBITMAP AddBitmap(SurfacePtr s);
void Erase(HGDIOBJ h);  // removes an object whatever it is
// Puts obj in a DC's slot, keeping the selection counts; returns the displaced handle.
HGDIOBJ Reselect(HGDIOBJ& slot, HGDIOBJ obj);

// The surface a DC draws on (a window's surface follows the window's size); null for none.
Surface* SurfaceOf(DCObj* dc);
Surface* SurfaceOfHandle(HGDIOBJ bitmapOrDC);
SurfacePtr WindowSurfacePtr(HWND hwnd);

// The font a DC draws with.
const LOGFONT& FontOf(DCObj* dc);

// A DC's drawing target: its surface and the rectangles it may draw in.
struct Target {
    DCObj* dc = nullptr;
    Surface* s = nullptr;
    std::vector<RECT> clip;  // inside the surface

    static std::optional<Target> Of(HDC hdc);
    bool In(int x, int y) const;
    // Calls f(row, x0, x1) for the part of r inside the clip, row by row.
    template <class F>
    void Spans(RECT r, F&& f) const {
        for (const RECT& c : clip) {
            int l = std::max(r.left, c.left), t = std::max(r.top, c.top);
            int rr = std::min(r.right, c.right), b = std::min(r.bottom, c.bottom);
            if (l >= rr || t >= b) continue;
            for (int y = t; y < b; ++y) f(y, l, rr);
        }
    }
    void Plot(int x, int y, uint32_t v, int rop2);
    void FillSpan(int y, int x0, int x1, uint32_t v, int rop2);
    // Fills r's part inside the clip with v.
    void Fill(RECT r, uint32_t v) {
        Spans(r, [&](int y, int x0, int x1) { FillSpan(y, x0, x1, v, R2_COPYPEN); });
    }
};

uint32_t ApplyRop2(int rop2, uint32_t p, uint32_t d);

// A brush as the destination paints it: value at a point, or nothing.
struct Paint {
    bool none = true;
    bool solid = false;
    uint32_t value = 0;
    const Surface* pattern = nullptr;
    uint32_t lut[2] = {0, 0};      // 1-bit patterns
    bool transparentZero = false;  // hatch background in TRANSPARENT mode
    POINT org;
    static Paint Of(HBRUSH brush, const Target& t);
    // False where the brush leaves the pixel alone.
    bool At(int x, int y, uint32_t* v) const;
};

// Regions.
RegionObj* FindRegion(HRGN h);
std::vector<RECT> RectsOf(const pixman_region32_t* r);
int SelectClipRgnImpl(DCObj* dc, HRGN rgn);  // the clip's complexity
void ResetRegions();
void PurgeShapes();  // drops the shapes of destroyed windows

// Text.
void ResetText();

}  // namespace win::gdi
