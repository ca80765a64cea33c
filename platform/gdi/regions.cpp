// Regions over pixman's rectangle sets, clip regions and window shapes.
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "platform/gdi/internal.h"

namespace win {
namespace gdi {

// Used by CreateEllipticRgn once for each row of its box. A false return leaves that row out of
// the region; a true one gives the half-open run [x0, x1).
bool EllipseSpan(const RECT& box, int y, int* x0, int* x1);

const PixmanCalls& Pixman() {
    // The lambda runs once, on the first call from anywhere, so every region call after it finds
    // the same table. No field is left null, because a symbol that does not resolve ends the
    // process inside get.
    static const PixmanCalls* calls = [] {
        auto* c = new PixmanCalls;  // never destroyed: regions may be freed at exit
        void* h = dlopen(QIP_PIXMAN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        auto get = [h](auto& fn, const char* name) {
            // With no handle, every get leaves fn null and so exits at the first symbol, and
            // dlerror then gives the loader's message about the failed dlopen.
            if (h) fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(h, name));
            if (fn) return;
            // Nothing of the drawing works without regions: the process ends as it would have
            // ended at its start had the library been linked.
            const char* why = dlerror();
            std::fprintf(stderr, "error while loading shared libraries: %s\n",
                         why ? why : QIP_PIXMAN_LIBRARY);
            std::_Exit(127);
        };
        get(c->pixman_region32_init, "pixman_region32_init");
        get(c->pixman_region32_init_rect, "pixman_region32_init_rect");
        get(c->pixman_region32_init_rects, "pixman_region32_init_rects");
        get(c->pixman_region32_fini, "pixman_region32_fini");
        get(c->pixman_region32_copy, "pixman_region32_copy");
        get(c->pixman_region32_subtract, "pixman_region32_subtract");
        get(c->pixman_region32_union, "pixman_region32_union");
        get(c->pixman_region32_union_rect, "pixman_region32_union_rect");
        get(c->pixman_region32_intersect, "pixman_region32_intersect");
        get(c->pixman_region32_translate, "pixman_region32_translate");
        get(c->pixman_region32_not_empty, "pixman_region32_not_empty");
        get(c->pixman_region32_extents, "pixman_region32_extents");
        get(c->pixman_region32_clear, "pixman_region32_clear");
        get(c->pixman_region32_contains_point, "pixman_region32_contains_point");
        get(c->pixman_region32_contains_rectangle, "pixman_region32_contains_rectangle");
        get(c->pixman_region32_equal, "pixman_region32_equal");
        get(c->pixman_region32_rectangles, "pixman_region32_rectangles");
        get(c->pixman_region32_n_rects, "pixman_region32_n_rects");
        return c;
    }();
    return *calls;
}

namespace {

// Window shapes: the window owns its region object.
std::unordered_map<HWND, HRGN>& Shapes() {
    // The map lives on the heap and is never destroyed. Each value is a region handle that
    // SetWindowRgn marked as owned.
    static auto* m = new std::unordered_map<HWND, HRGN>();
    return *m;
}

int Complexity(const pixman_region32_t* r) {
    // pixman takes a non-const pointer even for reads, hence the const_cast. Zero boxes is an
    // empty region, one box a plain rectangle, and two or more a complex shape; this is the kind
    // most region calls here return.
    int n = gdi::Pixman().pixman_region32_n_rects(const_cast<pixman_region32_t*>(r));
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

HRGN NewRegion(const std::vector<pixman_box32_t>& boxes) {
    auto r = std::make_unique<RegionObj>();
    // The new object's region is finished and then built again from boxes. An empty list gives an
    // empty region.
    gdi::Pixman().pixman_region32_fini(&r->r);
    gdi::Pixman().pixman_region32_init_rects(&r->r, boxes.data(), int(boxes.size()));
    return Add(std::move(r));
}

// Horizontal runs of one row merged into boxes.
void AddSpan(std::vector<pixman_box32_t>& boxes, int y, int x0, int x1) {
    // Each span becomes a box one pixel tall, [x0, x1) by [y, y + 1). A run with x0 >= x1 adds
    // nothing, so empty or reversed spans are dropped.
    if (x0 < x1) boxes.push_back(pixman_box32_t{x0, y, x1, y + 1});
}

void DropShape(HRGN rgn) {
    // The owned mark that SetWindowRgn set is cleared before the region is deleted. A handle that
    // no longer names an object is skipped.
    if (Obj* o = Find(rgn)) o->owned = false, DeleteObject(rgn);
}

}  // namespace

void PurgeShapes() {
    // Entries whose window no longer exists lose their region. erase returns the next iterator, so
    // the loop advances by hand only on entries it keeps.
    auto& m = Shapes();
    for (auto it = m.begin(); it != m.end();) {
        if (IsWindow(it->first)) {
            ++it;
            continue;
        }
        DropShape(it->second);
        it = m.erase(it);
    }
}

RegionObj* FindRegion(HRGN h) {
    return FindAs<RegionObj>(h, Kind::Region);
}

std::vector<RECT> RectsOf(const pixman_region32_t* r) {
    // The box array belongs to the region and is read before anything changes it. Boxes come out
    // in pixman's banded order: bands from top to bottom, and left to right within a band.
    int n = 0;
    const pixman_box32_t* b =
        gdi::Pixman().pixman_region32_rectangles(const_cast<pixman_region32_t*>(r), &n);
    std::vector<RECT> out;
    out.reserve(size_t(n));
    for (int i = 0; i < n; ++i) out.push_back(RECT{b[i].x1, b[i].y1, b[i].x2, b[i].y2});
    return out;
}

int SelectClipRgnImpl(DCObj* dc, HRGN rgn) {
    // A null region removes the DC's clip and reports SIMPLEREGION.
    if (!rgn) {
        dc->clip.reset();
        return SIMPLEREGION;
    }
    RegionObj* r = FindRegion(rgn);
    if (!r) return ERROR;
    // The DC gets its own copy of the region, so later changes to rgn, or deleting it, leave the
    // clip as it is. The clip object is not registered through Add and has no handle.
    dc->clip = std::make_unique<RegionObj>();
    gdi::Pixman().pixman_region32_copy(&dc->clip->r, &r->r);
    return Complexity(&dc->clip->r);
}

void ResetRegions() {
    // Every shape region is deleted and the map emptied, whether or not its window still exists.
    for (auto& [hwnd, rgn] : Shapes()) DropShape(rgn);
    Shapes().clear();
}

}  // namespace gdi

using namespace gdi;

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    // Corners are put in order first, so (10, 20, 0, 5) gives {0, 5, 10, 20}. A rectangle with no
    // width or no height yields an empty region rather than a failure.
    RECT r{std::min(left, right), std::min(top, bottom), std::max(left, right),
           std::max(top, bottom)};
    std::vector<pixman_box32_t> boxes;
    if (r.left < r.right && r.top < r.bottom)
        boxes.push_back(pixman_box32_t{r.left, r.top, r.right, r.bottom});
    return NewRegion(boxes);
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
    return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : 0;
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
    RECT box{std::min(left, right), std::min(top, bottom), std::max(left, right),
             std::max(top, bottom)};
    std::vector<pixman_box32_t> boxes;
    // Rows run from box.top up to but not including box.bottom, and each adds at most one span.
    for (int y = box.top; y < box.bottom; ++y) {
        int x0, x1;
        if (EllipseSpan(box, y, &x0, &x1)) AddSpan(boxes, y, x0, x1);
    }
    return NewRegion(boxes);
}

HRGN CreateEllipticRgnIndirect(const RECT* rect) {
    return rect ? CreateEllipticRgn(rect->left, rect->top, rect->right, rect->bottom) : 0;
}

HRGN CreatePolygonRgn(const POINT* pts, int count, int fillMode) {
    // No points, fewer than three points, or a fill mode other than ALTERNATE and WINDING give
    // handle 0.
    if (!pts || count < 3 || (fillMode != ALTERNATE && fillMode != WINDING)) return 0;
    int top = pts[0].y, bottom = pts[0].y;
    for (int i = 0; i < count; ++i)
        top = std::min(top, pts[i].y), bottom = std::max(bottom, pts[i].y);
    std::vector<pixman_box32_t> boxes;
    struct Cross {
        double x;
        int dir;
    };
    std::vector<Cross> xs;
    // Rows are sampled at their integer y, and the row y == bottom is never filled. For the
    // triangle (0,0), (10,0), (0,10) at y = 5, the left edge crosses at x = 0 with dir -1 and the
    // slanted edge at x = 5 with dir 1, giving the span [0, 5).
    for (int y = top; y < bottom; ++y) {
        xs.clear();
        for (int i = 0; i < count; ++i) {
            POINT a = pts[i], b = pts[(i + 1) % count];
            // Horizontal edges make no crossing. dir is taken before the swap, so it records
            // whether the edge runs down (1) or up (-1) in the order the points were given.
            if (a.y == b.y) continue;
            int dir = a.y < b.y ? 1 : -1;
            if (a.y > b.y) std::swap(a, b);
            if (y < a.y || y >= b.y) continue;  // top in, bottom out
            // Counting an edge on its top row but not its bottom one means a vertex where one edge
            // ends and the next begins crosses the row once. x is the edge's exact position on row
            // y.
            xs.push_back(Cross{a.x + double(y - a.y) * (b.x - a.x) / double(b.y - a.y), dir});
        }
        std::sort(xs.begin(), xs.end(), [](const Cross& p, const Cross& q) { return p.x < q.x; });
        int wind = 0;
        // Neighbouring crossings bound the candidate spans. ALTERNATE fills after an odd count of
        // crossings; WINDING sums directions and fills while the sum is not zero. Both ends are
        // rounded up, so a span covers the pixels whose x lies in [x_i, x_i+1).
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            wind += fillMode == WINDING ? xs[i].dir : 1;
            bool inside = fillMode == WINDING ? wind != 0 : (wind & 1);
            if (inside) AddSpan(boxes, y, int(std::ceil(xs[i].x)), int(std::ceil(xs[i + 1].x)));
        }
    }
    // Spans of one row may touch; the union sorts that out.
    HRGN h = NewRegion({});
    // The handle was just made, so FindRegion finds it. Each box is added as a run one pixel tall
    // and x2 - x1 wide.
    RegionObj* r = FindRegion(h);
    for (const auto& b : boxes)
        gdi::Pixman().pixman_region32_union_rect(&r->r, &r->r, b.x1, b.y1, unsigned(b.x2 - b.x1),
                                                 1);
    return h;
}

int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode) {
    RegionObj* d = FindRegion(dest);
    RegionObj* a = FindRegion(src1);
    RegionObj* b = mode == RGN_COPY ? a : FindRegion(src2);
    // RGN_COPY ignores src2, so a null src2 is accepted for it. Any unknown handle fails with
    // ERROR and leaves dest untouched.
    if (!d || !a || !b) return ERROR;
    pixman_region32_t out;
    // The result is built in a separate region and copied into dest only at the end, so dest may
    // be the same handle as src1 or src2.
    gdi::Pixman().pixman_region32_init(&out);
    switch (mode) {
        case RGN_AND:
            gdi::Pixman().pixman_region32_intersect(&out, &a->r, &b->r);
            break;
        case RGN_OR:
            gdi::Pixman().pixman_region32_union(&out, &a->r, &b->r);
            break;
        case RGN_DIFF:
            gdi::Pixman().pixman_region32_subtract(&out, &a->r, &b->r);
            break;
        case RGN_COPY:
            gdi::Pixman().pixman_region32_copy(&out, &a->r);
            break;
        case RGN_XOR: {
            // Exclusive or is taken as (a minus b) joined with (b minus a), through two scratch
            // regions that are finished straight after.
            pixman_region32_t x, y;
            gdi::Pixman().pixman_region32_init(&x);
            gdi::Pixman().pixman_region32_init(&y);
            gdi::Pixman().pixman_region32_subtract(&x, &a->r, &b->r);
            gdi::Pixman().pixman_region32_subtract(&y, &b->r, &a->r);
            gdi::Pixman().pixman_region32_union(&out, &x, &y);
            gdi::Pixman().pixman_region32_fini(&x);
            gdi::Pixman().pixman_region32_fini(&y);
            break;
        }
        default:
            // An unknown mode releases the scratch region and fails without touching dest.
            gdi::Pixman().pixman_region32_fini(&out);
            return ERROR;
    }
    gdi::Pixman().pixman_region32_copy(&d->r, &out);
    gdi::Pixman().pixman_region32_fini(&out);
    return Complexity(&d->r);
}

int OffsetRgn(HRGN rgn, int dx, int dy) {
    RegionObj* r = FindRegion(rgn);
    if (!r) return ERROR;
    gdi::Pixman().pixman_region32_translate(&r->r, dx, dy);
    return Complexity(&r->r);
}

int GetRgnBox(HRGN rgn, RECT* rect) {
    RegionObj* r = FindRegion(rgn);
    if (!r || !rect) return ERROR;
    // An empty region reports a zero rectangle and NULLREGION. Otherwise the rectangle is the
    // bounding box of all its boxes.
    if (!gdi::Pixman().pixman_region32_not_empty(&r->r)) {
        *rect = RECT{};
        return NULLREGION;
    }
    const pixman_box32_t* e = gdi::Pixman().pixman_region32_extents(&r->r);
    *rect = RECT{e->x1, e->y1, e->x2, e->y2};
    return Complexity(&r->r);
}

BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom) {
    RegionObj* r = FindRegion(rgn);
    if (!r) return 0;
    gdi::Pixman().pixman_region32_clear(&r->r);
    int l = std::min(left, right), t = std::min(top, bottom);
    // Corners are put in order as in CreateRectRgn: left 10 and right 4 give l = 4 and w = 6. With
    // a zero width or height the region is left empty, and the call still returns 1.
    int w = std::abs(right - left), h = std::abs(bottom - top);
    if (w > 0 && h > 0)
        gdi::Pixman().pixman_region32_union_rect(&r->r, &r->r, l, t, unsigned(w), unsigned(h));
    return 1;
}

BOOL PtInRegion(HRGN rgn, int x, int y) {
    RegionObj* r = FindRegion(rgn);
    return r && gdi::Pixman().pixman_region32_contains_point(&r->r, x, y, nullptr) ? 1 : 0;
}

BOOL RectInRegion(HRGN rgn, const RECT* rect) {
    RegionObj* r = FindRegion(rgn);
    if (!r || !rect) return 0;
    pixman_box32_t b{std::min(rect->left, rect->right), std::min(rect->top, rect->bottom),
                     std::max(rect->left, rect->right), std::max(rect->top, rect->bottom)};
    // A rectangle with no area never counts as inside. Any other counts when it overlaps the
    // region at all, partly (PIXMAN_REGION_PART) or wholly.
    if (b.x1 == b.x2 || b.y1 == b.y2) return 0;
    return gdi::Pixman().pixman_region32_contains_rectangle(&r->r, &b) != PIXMAN_REGION_OUT ? 1 : 0;
}

BOOL EqualRgn(HRGN a, HRGN b) {
    RegionObj* x = FindRegion(a);
    RegionObj* y = FindRegion(b);
    // Both handles must name regions; with an unknown handle the result is 0.
    return x && y && gdi::Pixman().pixman_region32_equal(&x->r, &y->r) ? 1 : 0;
}

std::vector<RECT> RegionRects(HRGN rgn) {
    RegionObj* r = FindRegion(rgn);
    // An unknown handle gives an empty list rather than a failure.
    return r ? RectsOf(&r->r) : std::vector<RECT>{};
}

BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush) {
    RegionObj* r = FindRegion(rgn);
    if (!r || !FindDC(hdc)) return 0;
    // Each box is filled with FillRect in turn. The result is 1 once both handles are found,
    // whatever FillRect returns.
    for (const RECT& rc : RectsOf(&r->r)) FillRect(hdc, &rc, brush);
    return 1;
}

BOOL FrameRgn(HDC hdc, HRGN rgn, HBRUSH brush, int width, int height) {
    RegionObj* r = FindRegion(rgn);
    if (!r || !FindDC(hdc) || width < 1 || height < 1) return 0;
    // inner ends up as the points whose neighbours width to the left and right, and height above
    // and below, all lie in the region; the frame is the region minus inner. For the box {0, 0,
    // 10, 10} with width 2 and height 1, inner is {2, 1, 8, 9}, so bands 2 wide at the sides and 1
    // tall at top and bottom are filled.
    pixman_region32_t inner, moved;
    gdi::Pixman().pixman_region32_init(&inner);
    gdi::Pixman().pixman_region32_init(&moved);
    gdi::Pixman().pixman_region32_copy(&inner, &r->r);
    const int shifts[4][2] = {{width, 0}, {-width, 0}, {0, height}, {0, -height}};
    for (const auto& s : shifts) {
        gdi::Pixman().pixman_region32_copy(&moved, &r->r);
        gdi::Pixman().pixman_region32_translate(&moved, s[0], s[1]);
        gdi::Pixman().pixman_region32_intersect(&inner, &inner, &moved);
    }
    // moved is reused to hold the frame once the shifted copies are no longer needed.
    gdi::Pixman().pixman_region32_subtract(&moved, &r->r, &inner);
    for (const RECT& rc : RectsOf(&moved)) FillRect(hdc, &rc, brush);
    gdi::Pixman().pixman_region32_fini(&inner);
    gdi::Pixman().pixman_region32_fini(&moved);
    return 1;
}

int SelectClipRgn(HDC hdc, HRGN rgn) {
    DCObj* dc = FindDC(hdc);
    return dc ? SelectClipRgnImpl(dc, rgn) : ERROR;
}

int GetClipRgn(HDC hdc, HRGN rgn) {
    DCObj* dc = FindDC(hdc);
    RegionObj* r = FindRegion(rgn);
    // Unlike the other calls here, bad handles give -1. A DC with no clip gives 0 and leaves rgn
    // unchanged; a copied clip gives 1.
    if (!dc || !r) return -1;
    if (!dc->clip) return 0;
    gdi::Pixman().pixman_region32_copy(&r->r, &dc->clip->r);
    return 1;
}

int GetClipBox(HDC hdc, RECT* rect) {
    // The box comes from the clip rectangles the drawing target holds, not from the DC's clip
    // region. They are made into a pixman region so that its kind and extents can be read. With no
    // rectangles the result is NULLREGION and a zero rectangle.
    auto t = Target::Of(hdc);
    if (!t || !rect) return ERROR;
    pixman_region32_t all;
    std::vector<pixman_box32_t> boxes;
    for (const RECT& c : t->clip) boxes.push_back(pixman_box32_t{c.left, c.top, c.right, c.bottom});
    gdi::Pixman().pixman_region32_init_rects(&all, boxes.data(), int(boxes.size()));
    int kind = Complexity(&all);
    const pixman_box32_t* e = gdi::Pixman().pixman_region32_extents(&all);
    *rect = kind == NULLREGION ? RECT{} : RECT{e->x1, e->y1, e->x2, e->y2};
    gdi::Pixman().pixman_region32_fini(&all);
    return kind;
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    DCObj* dc = FindDC(hdc);
    Surface* s = SurfaceOf(dc);
    if (!dc || !s) return ERROR;
    // A DC with no clip starts from the whole surface, {0, 0, w, h}, so the first call narrows
    // that rather than clipping everything away.
    if (!dc->clip) {
        dc->clip = std::make_unique<RegionObj>();
        gdi::Pixman().pixman_region32_union_rect(&dc->clip->r, &dc->clip->r, 0, 0, unsigned(s->w),
                                                 unsigned(s->h));
    }
    pixman_region32_t box;
    // A reversed or empty rectangle becomes a zero-size box, and the intersection then leaves the
    // clip empty (NULLREGION).
    gdi::Pixman().pixman_region32_init_rect(&box, left, top, unsigned(std::max(0, right - left)),
                                            unsigned(std::max(0, bottom - top)));
    gdi::Pixman().pixman_region32_intersect(&dc->clip->r, &dc->clip->r, &box);
    gdi::Pixman().pixman_region32_fini(&box);
    return Complexity(&dc->clip->r);
}

int SetWindowRgn(HWND hwnd, HRGN rgn, BOOL) {
    // Shapes of destroyed windows are dropped first. The third argument is not used. A null region
    // removes the window's shape.
    PurgeShapes();
    if (!IsWindow(hwnd) || (rgn && !FindRegion(rgn))) return 0;
    // The shape test is installed once, on the first call. It lets a point through for any window
    // without a shape; otherwise it asks PtInRegion with the point as given.
    static bool installed = false;
    if (!installed) {
        installed = true;
        SetWindowShapeTest([](HWND h, POINT p) {
            auto it = Shapes().find(h);
            return it == Shapes().end() || PtInRegion(it->second, p.x, p.y);
        });
    }
    auto& m = Shapes();
    auto it = m.find(hwnd);
    // Any old shape is deleted before the new one is stored.
    if (it != m.end()) {
        DropShape(it->second);
        m.erase(it);
    }
    if (rgn) {
        // From here the window owns the region. It is marked owned, and DropShape deletes it when
        // it is replaced, when a later purge finds the window gone, or on ResetRegions.
        m[hwnd] = rgn;
        Find(rgn)->owned = true;
    }
    return 1;
}

int GetWindowRgn(HWND hwnd, HRGN rgn) {
    PurgeShapes();
    auto it = Shapes().find(hwnd);
    // No shape, or an unknown target region, gives ERROR. Otherwise the shape is copied into rgn,
    // so the caller never holds the window's own handle, and its kind is returned.
    if (it == Shapes().end() || !FindRegion(rgn)) return ERROR;
    return CombineRgn(rgn, it->second, 0, RGN_COPY);
}

}  // namespace win
