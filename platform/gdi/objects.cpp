// The object table, device contexts, selection, bitmaps, brushes, pens and the display facts.
#include <algorithm>
#include <cstring>

#include "platform/gdi/internal.h"

namespace win {
namespace gdi {
namespace {

// One table owns every object, keyed by handle. Stock objects live in it too, marked by their
// stock flag.
struct State {
    std::unordered_map<HGDIOBJ, std::unique_ptr<Obj>> objects;
    // Handles come from a counter that only grows. A deleted handle's value is never given out
    // again, so a stale handle finds nothing. Find(0) is always null.
    HGDIOBJ next = 0x01000000;
    // The vector is indexed by the GetStockObject index; slots never filled stay 0.
    std::vector<HGDIOBJ> stock;  // by stock index (0 where none)
    HBITMAP defaultBitmap = 0;   // the 1 x 1 monochrome bitmap of a new memory DC
    // One solid brush per system colour index. SetDisplayFacts recolours these brushes in place,
    // so their handles stay the same.
    std::array<HBRUSH, 31> sysBrushes{};
    DisplayFacts facts = DefaultDisplayFacts();
    // Surfaces are kept per window, so what one DC draws is still there for the next GetDC on that
    // window.
    std::unordered_map<HWND, SurfacePtr> windows;
    SurfacePtr screen;
};

State& St();

HGDIOBJ AddStock(std::unique_ptr<Obj> o) {
    o->stock = true;
    return Add(std::move(o));
}

// The top byte of the colour is cleared, so brushes always hold a 24-bit colour.
HBRUSH MakeSolidBrush(COLORREF c) {
    auto b = std::make_unique<BrushObj>();
    b->color = c & 0xFFFFFF;
    return Add(std::move(b));
}

HPEN MakePen(int style, int width, COLORREF c) {
    auto p = std::make_unique<PenObj>();
    p->style = style;
    // A width below 1 becomes 1.
    p->width = width < 1 ? 1 : width;
    p->color = c & 0xFFFFFF;
    return Add(std::move(p));
}

HFONT MakeFont(const LOGFONT& lf) {
    auto f = std::make_unique<FontObj>();
    f->lf = lf;
    // The last byte of the face name is forced to zero so the name is always terminated.
    f->lf.lfFaceName[31] = 0;
    return Add(std::move(f));
}

LOGFONT Font(const std::string& face, LONG height, LONG weight) {
    LOGFONT lf;
    lf.lfHeight = height;
    lf.lfWeight = weight;
    SetFaceName(&lf, face);
    return lf;
}

void MakeStock(State& s) {
    // Sized so that every index up to DEFAULT_GUI_FONT fits.
    s.stock.assign(DEFAULT_GUI_FONT + 1, 0);
    auto brush = [&](int i, COLORREF c) {
        s.stock[i] = MakeSolidBrush(c);
        // MakeSolidBrush makes an ordinary brush, so the stock flag is set afterwards through the
        // table.
        s.objects[s.stock[i]]->stock = true;
    };
    brush(WHITE_BRUSH, RGB(255, 255, 255));
    brush(LTGRAY_BRUSH, RGB(192, 192, 192));
    brush(GRAY_BRUSH, RGB(128, 128, 128));
    brush(DKGRAY_BRUSH, RGB(64, 64, 64));
    brush(BLACK_BRUSH, 0);
    auto nb = std::make_unique<BrushObj>();
    nb->style = BS_NULL;
    s.stock[NULL_BRUSH] = AddStock(std::move(nb));
    auto pen = [&](int i, int style, COLORREF c) {
        s.stock[i] = MakePen(style, 1, c);
        s.objects[s.stock[i]]->stock = true;
    };
    pen(WHITE_PEN, PS_SOLID, RGB(255, 255, 255));
    pen(BLACK_PEN, PS_SOLID, 0);
    pen(NULL_PEN, PS_NULL, 0);
    s.stock[SYSTEM_FONT] = MakeFont(Font("System", 16, FW_BOLD));
    s.stock[DEFAULT_GUI_FONT] = MakeFont(Font("MS Sans Serif", -11, FW_NORMAL));
    s.objects[s.stock[SYSTEM_FONT]]->stock = true;
    s.objects[s.stock[DEFAULT_GUI_FONT]]->stock = true;
    auto pal = std::make_unique<PaletteObj>();
    // The default palette holds 20 entries, all zero.
    for (int i = 0; i < 20; ++i) pal->entries.push_back(0);
    s.stock[DEFAULT_PALETTE] = AddStock(std::move(pal));
    auto bm = std::make_unique<BitmapObj>();
    bm->s = std::make_shared<Surface>(1, 1, 1);
    // The 1 x 1 monochrome bitmap is stock, so any number of memory DCs may hold it and
    // DeleteObject never removes it.
    s.defaultBitmap = AddStock(std::move(bm));
    for (int i = 0; i < 31; ++i) {
        s.sysBrushes[i] = MakeSolidBrush(s.facts.sysColors[i]);
        s.objects[s.sysBrushes[i]]->stock = true;
    }
}

State& St() {
    static State* s = [] {
        auto* st = new State();  // never destroyed: libraries may draw at exit
        return st;
    }();
    // The flag is set before MakeStock runs. MakeStock calls Add, and Add calls St again; with the
    // flag already true, that inner call returns the state instead of building the stock a second
    // time.
    static bool stocked = false;
    if (!stocked) {
        stocked = true;
        MakeStock(*s);
    }
    return *s;
}

// Undoes one selection. A bitmap also forgets the DC it was in, so another DC may then select it.
// A handle that finds nothing, such as 0, is ignored.
void Deselect(HGDIOBJ h) {
    if (Obj* o = Find(h)) {
        if (o->selected > 0) --o->selected;
        if (o->kind == Kind::Bitmap) static_cast<BitmapObj*>(o)->in = 0;
    }
}

// Equals 67,108,864 pixels, which is 256 MiB at four bytes each.
constexpr size_t kMaxPixels = size_t(1) << 26;  // 64 M pixels: refuse anything larger

// For example, 8192 x 8192 is exactly the limit and passes, while 8193 x 8192 fails. Zero or
// negative sides always fail.
bool SizeOk(long w, long h) {
    return w > 0 && h > 0 && size_t(w) * size_t(h) <= kMaxPixels;
}

}  // namespace

Obj* Find(HGDIOBJ h) {
    auto& o = St().objects;
    auto it = o.find(h);
    return it == o.end() ? nullptr : it->second.get();
}

// Selecting what the slot already holds changes no counts. Otherwise the old object loses one
// selection and the new one gains one. obj must be a handle in the table.
HGDIOBJ Reselect(HGDIOBJ& slot, HGDIOBJ obj) {
    HGDIOBJ old = slot;
    if (old == obj) return old;
    Deselect(old);
    ++Find(obj)->selected;
    slot = obj;
    return old;
}

HBITMAP AddBitmap(SurfacePtr s) {
    auto b = std::make_unique<BitmapObj>();
    b->s = std::move(s);
    return Add(std::move(b));
}

// Removes the object even while a DC holds it. That DC's slot keeps the handle, which then finds
// nothing.
void Erase(HGDIOBJ h) {
    St().objects.erase(h);
}

HGDIOBJ Add(std::unique_ptr<Obj> o) {
    auto& s = St();
    HGDIOBJ h = s.next++;
    s.objects[h] = std::move(o);
    return h;
}

// Picks the entry with the smallest squared RGB distance, and the first on a tie; an empty table
// gives 0. For example, 0x808080 against black and white: black is 3·128² = 49152 away, white is
// 3·127² = 48387, so the result is 1.
uint32_t NearestEntry(const std::vector<uint32_t>& table, uint32_t p) {
    uint32_t best = 0;
    long bestD = -1;
    for (uint32_t i = 0; i < table.size(); ++i) {
        long dr = long((p >> 16) & 0xFF) - long((table[i] >> 16) & 0xFF);
        long dg = long((p >> 8) & 0xFF) - long((table[i] >> 8) & 0xFF);
        long db = long(p & 0xFF) - long(table[i] & 0xFF);
        long d = dr * dr + dg * dg + db * db;
        if (bestD < 0 || d < bestD) bestD = d, best = i;
    }
    return best;
}

uint32_t Surface::FromPixel(uint32_t p) const {
    // A 32-bit surface stores the pixel itself. A 1-bit DIB stores its nearest table index.
    if (bpp == 32) return p & 0xFFFFFF;
    if (dib) return NearestEntry(table, p);
    int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    // On a plain 1-bit surface, weighted luminance decides the bit. For example, 0x808080 gives
    // 128, so 1; 0x7F7F7F gives 127, so 0; and pure red gives 255·30/100 = 76, so 0.
    return (r * 30 + g * 59 + b * 11) / 100 >= 128 ? 1 : 0;
}

SurfacePtr WindowSurfacePtr(HWND hwnd) {
    auto& s = St();
    RECT rc;
    // A window that is gone, or whose client area cannot be read, drops its surface and gets none.
    if (!IsWindow(hwnd) || !GetClientRect(hwnd, &rc)) {
        s.windows.erase(hwnd);
        return nullptr;
    }
    int w = std::max(0, int(rc.right)), h = std::max(0, int(rc.bottom));
    // Sizes are clamped to at least 1 only for the check, so an empty client area still gets a 0 x
    // 0 surface.
    if (!SizeOk(std::max(w, 1), std::max(h, 1))) return nullptr;
    auto it = s.windows.find(hwnd);
    if (it == s.windows.end()) {
        // Destroyed windows' pixels go before a new window takes its own, so a host that opens
        // and closes windows all day holds only those still open.
        std::erase_if(s.windows, [](const auto& e) { return !IsWindow(e.first); });
        it = s.windows.emplace(hwnd, nullptr).first;
    }
    SurfacePtr& p = it->second;
    // On a resize, the new surface is filled with the button-face colour, swapped into pixel
    // order. The old top-left area is then copied over. For example, growing from 100 x 50 to 120
    // x 60 keeps the old 100 x 50 block and leaves the new strip button-face.
    if (!p || p->w != w || p->h != h) {
        auto n = std::make_shared<Surface>(w, h, 32);
        std::fill(n->px.begin(), n->px.end(), Swap(s.facts.sysColors[COLOR_BTNFACE]));
        if (p)
            for (int y = 0; y < std::min(h, p->h); ++y)
                std::copy_n(p->Row(y), std::min(w, p->w), n->Row(y));
        p = n;
    }
    return p;
}

// A memory DC draws on its selected bitmap, and a window DC on its window's surface. Any other DC
// draws on the screen surface.
Surface* SurfaceOf(DCObj* dc) {
    if (!dc) return nullptr;
    if (dc->memory) {
        auto* b = FindAs<BitmapObj>(dc->bitmap, Kind::Bitmap);
        return b ? b->s.get() : nullptr;
    }
    if (dc->hwnd) return WindowSurfacePtr(dc->hwnd).get();
    auto& s = St();
    // When the display size changes, the screen surface is replaced by a blank one.
    if (!s.screen || s.screen->w != s.facts.width || s.screen->h != s.facts.height)
        s.screen = std::make_shared<Surface>(s.facts.width, s.facts.height, 32);
    return s.screen.get();
}

Surface* SurfaceOfHandle(HGDIOBJ h) {
    if (auto* b = FindAs<BitmapObj>(h, Kind::Bitmap)) return b->s.get();
    return SurfaceOf(FindDC(h));
}

const LOGFONT& FontOf(DCObj* dc) {
    auto* f = FindAs<FontObj>(dc->font, Kind::Font);
    // If the DC's font handle no longer finds a font, the stock system font is used.
    if (!f) f = FindAs<FontObj>(St().stock[SYSTEM_FONT], Kind::Font);
    return f->lf;
}

}  // namespace gdi

using namespace gdi;

// ---- accounting ----------------------------------------------------------------------------

GdiCounts LiveObjects() {
    // Shapes of destroyed windows are purged first so they are not counted. Stock objects are
    // never counted.
    PurgeShapes();
    GdiCounts c;
    for (auto& [h, o] : St().objects) {
        if (o->stock) continue;
        switch (o->kind) {
            case Kind::DC:
                ++c.dc;
                break;
            case Kind::Bitmap:
                ++c.bitmap;
                break;
            case Kind::Brush:
                ++c.brush;
                break;
            case Kind::Pen:
                ++c.pen;
                break;
            case Kind::Font:
                ++c.font;
                break;
            case Kind::Region:
                ++c.region;
                break;
            case Kind::Palette:
                ++c.palette;
                break;
            case Kind::Icon:
                ++c.icon;
                break;
        }
    }
    return c;
}

void ResetGdiForTests() {
    auto& s = St();
    // Everything that is not stock goes, DCs included. The survivors then have their selection
    // counts and bitmap owners cleared, since no DC is left to hold them.
    ResetRegions();
    std::erase_if(s.objects, [](const auto& e) { return !e.second->stock; });
    for (auto& [h, o] : s.objects) {
        o->selected = 0;
        if (o->kind == Kind::Bitmap) static_cast<BitmapObj*>(o.get())->in = 0;
    }
    s.windows.clear();
    s.screen.reset();
    // Restoring the facts also recolours the system-colour brushes.
    SetDisplayFacts(DefaultDisplayFacts());
    ResetText();
}

// ---- display facts -----------------------------------------------------------------------------

void SetFaceName(LOGFONT* lf, const std::string& face) {
    std::memset(lf->lfFaceName, 0, sizeof lf->lfFaceName);
    // Copies at most 31 bytes into the zeroed buffer, so a longer name is cut and still
    // terminated.
    std::memcpy(lf->lfFaceName, face.data(), std::min(face.size(), sizeof lf->lfFaceName - 1));
}

DisplayFacts DefaultDisplayFacts() {
    DisplayFacts f;
    // The classic scheme.
    const COLORREF table[31] = {
        RGB(212, 208, 200), RGB(58, 110, 165),  RGB(10, 36, 106),   RGB(128, 128, 128),
        RGB(212, 208, 200), RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),
        RGB(0, 0, 0),       RGB(255, 255, 255), RGB(212, 208, 200), RGB(212, 208, 200),
        RGB(128, 128, 128), RGB(10, 36, 106),   RGB(255, 255, 255), RGB(212, 208, 200),
        RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(212, 208, 200),
        RGB(255, 255, 255), RGB(64, 64, 64),    RGB(212, 208, 200), RGB(0, 0, 0),
        RGB(255, 255, 225), RGB(181, 181, 181), RGB(0, 0, 128),     RGB(166, 202, 240),
        RGB(192, 192, 192), RGB(49, 106, 197),  RGB(212, 208, 200)};
    std::copy(std::begin(table), std::end(table), f.sysColors.begin());
    f.menuFont = Font("Tahoma", -11, FW_NORMAL);
    f.iconTitleFont = Font("Tahoma", -11, FW_NORMAL);
    return f;
}

const DisplayFacts& GetDisplayFacts() {
    return St().facts;
}

void SetDisplayFacts(const DisplayFacts& facts) {
    auto& s = St();
    // Only existing brushes are recoloured. A handle that no longer finds a brush is skipped.
    s.facts = facts;
    for (int i = 0; i < 31; ++i)
        if (auto* b = FindAs<BrushObj>(s.sysBrushes[i], Kind::Brush))
            b->color = facts.sysColors[i] & 0xFFFFFF;
}

COLORREF GetSysColor(int index) {
    // Indices outside 0 to 30 give black (0).
    return index >= 0 && index < 31 ? St().facts.sysColors[index] : 0;
}

HBRUSH GetSysColorBrush(int index) {
    // Indices outside 0 to 30 give no brush (0).
    return index >= 0 && index < 31 ? St().sysBrushes[index] : 0;
}

// Only the screen size comes from the facts. The other metrics are fixed, and unknown indices give
// 0.
int GetSystemMetrics(int index) {
    const auto& f = St().facts;
    switch (index) {
        case SM_CXSCREEN:
            return f.width;
        case SM_CYSCREEN:
            return f.height;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
            return 16;
        case SM_CYCAPTION:
            return 19;
        case SM_CXBORDER:
        case SM_CYBORDER:
            return 1;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME:
            return 3;
        case SM_CXICON:
        case SM_CYICON:
            return 32;
        case SM_CYMENU:
            return 19;
        case SM_CXEDGE:
        case SM_CYEDGE:
            return 2;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        case SM_CXMENUCHECK:
        case SM_CYMENUCHECK:
            return 13;
        default:
            return 0;
    }
}

BOOL SystemParametersInfo(UINT action, UINT, void* out, UINT) {
    if (!out) return 0;
    const auto& f = St().facts;
    if (action == SPI_GETICONTITLELOGFONT) {
        *static_cast<LOGFONT*>(out) = f.iconTitleFont;
        return 1;
    }
    if (action == SPI_GETNONCLIENTMETRICS) {
        auto* m = static_cast<NONCLIENTMETRICS*>(out);
        // The caller's cbSize is kept, while every other field is zeroed before the fixed metrics
        // and fonts are filled in. Caption fonts are the menu font made bold.
        UINT size = m->cbSize;
        *m = NONCLIENTMETRICS{};
        m->cbSize = size;
        m->iBorderWidth = 1;
        m->iScrollWidth = m->iScrollHeight = 16;
        m->iCaptionWidth = m->iCaptionHeight = 18;
        m->iSmCaptionWidth = m->iSmCaptionHeight = 12;
        m->iMenuWidth = m->iMenuHeight = 18;
        m->lfCaptionFont = m->lfSmCaptionFont = m->lfStatusFont = m->lfMessageFont = f.menuFont;
        m->lfCaptionFont.lfWeight = m->lfSmCaptionFont.lfWeight = FW_BOLD;
        m->lfMenuFont = f.menuFont;
        return 1;
    }
    return 0;
}

BOOL GetVersionEx(OSVERSIONINFO* info) {
    if (!info) return 0;
    const auto& f = St().facts;
    // Only the caller's size field survives; all other fields are zeroed, then filled from the
    // facts.
    DWORD size = info->dwOSVersionInfoSize;
    *info = OSVERSIONINFO{};
    info->dwOSVersionInfoSize = size;
    info->dwMajorVersion = f.osMajor;
    info->dwMinorVersion = f.osMinor;
    info->dwBuildNumber = f.osBuild;
    info->dwPlatformId = 2;
    return 1;
}

int GetDeviceCaps(HDC hdc, int index) {
    DCObj* dc = FindDC(hdc);
    if (!dc) return 0;
    const auto& f = St().facts;
    Surface* s = SurfaceOf(dc);
    // A DC drawing on a 1-bit surface reports 1 bit per pixel. Any other DC reports the display's
    // depth.
    int bits = s && s->bpp == 1 ? 1 : f.bitsPerPixel;
    switch (index) {
        case HORZRES:
            return f.width;
        case VERTRES:
            return f.height;
        case BITSPIXEL:
            return bits;
        case PLANES:
            return 1;
        case NUMCOLORS:
            // For example, 1 bit gives 2 colours and 8 bits give 256. Deeper displays give −1 here
            // and 0 for SIZEPALETTE.
            return bits <= 8 ? 1 << bits : -1;
        case RASTERCAPS:
            return RC_BITBLT | RC_STRETCHBLT | (bits <= 8 ? RC_PALETTE : 0);
        case LOGPIXELSX:
        case LOGPIXELSY:
            return f.dpi;
        case SIZEPALETTE:
            return bits <= 8 ? 1 << bits : 0;
        default:
            return 0;
    }
}

// ---- device contexts ---------------------------------------------------------------------------

namespace {
// A new DC starts with a white brush, a black pen, the system font and the default palette. A
// memory DC also holds the 1 x 1 bitmap. A window DC has no bitmap.
HDC NewDC(bool memory, HWND hwnd) {
    auto& s = St();
    auto dc = std::make_unique<DCObj>();
    dc->memory = memory;
    dc->hwnd = hwnd;
    DCObj* p = dc.get();
    // The DC is added first. Its object does not move when the table takes it, so p stays valid
    // for the selections. Every slot starts at 0, so Reselect has nothing to deselect.
    HDC h = Add(std::move(dc));
    Reselect(p->brush, s.stock[WHITE_BRUSH]);
    Reselect(p->pen, s.stock[BLACK_PEN]);
    Reselect(p->font, s.stock[SYSTEM_FONT]);
    Reselect(p->palette, s.stock[DEFAULT_PALETTE]);
    if (memory) Reselect(p->bitmap, s.defaultBitmap);
    return h;
}
}  // namespace

HDC CreateCompatibleDC(HDC hdc) {
    // A null handle is allowed. Any other handle must be a DC.
    if (hdc && !FindDC(hdc)) return 0;
    return NewDC(true, 0);
}

BOOL DeleteDC(HDC hdc) {
    DCObj* dc = FindDC(hdc);
    if (!dc) return 0;
    // Each held object gives up its selection, so it can be deleted once the DC is gone.
    for (HGDIOBJ h : {dc->bitmap, dc->brush, dc->pen, dc->font, dc->palette}) Deselect(h);
    St().objects.erase(hdc);
    return 1;
}

HDC GetDC(HWND hwnd) {
    // GetDC(0) gives a DC for the screen.
    if (hwnd && !IsWindow(hwnd)) return 0;
    return NewDC(false, hwnd);
}

int ReleaseDC(HWND hwnd, HDC hdc) {
    DCObj* dc = FindDC(hdc);
    // Only a window DC obtained for that same window is released.
    if (!dc || dc->memory || dc->hwnd != hwnd) return 0;
    return DeleteDC(hdc);
}

HWND WindowFromDC(HDC hdc) {
    DCObj* dc = FindDC(hdc);
    return dc && !dc->memory ? dc->hwnd : 0;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) {
    DCObj* dc = FindDC(hdc);
    Obj* o = Find(obj);
    if (!dc || !o) return 0;
    switch (o->kind) {
        case Kind::Bitmap: {
            auto* b = static_cast<BitmapObj*>(o);
            if (!dc->memory) return 0;
            // Reselecting a bitmap into the DC that already holds it returns the same handle.
            if (b->in == hdc) return obj;
            // A stock bitmap can be in many DCs, so it never records an owner.
            if (b->in && !b->stock) return 0;  // a bitmap lives in one DC at a time
            HGDIOBJ old = Reselect(dc->bitmap, obj);
            if (!b->stock) b->in = hdc;
            return old;
        }
        case Kind::Brush:
            return Reselect(dc->brush, obj);
        case Kind::Pen:
            return Reselect(dc->pen, obj);
        case Kind::Font:
            return Reselect(dc->font, obj);
        case Kind::Region:
            // A region is not held. It sets the clip, and the clip's complexity is returned as the
            // handle.
            return HGDIOBJ(SelectClipRgnImpl(dc, obj));
        default:
            return 0;
    }
}

BOOL DeleteObject(HGDIOBJ obj) {
    Obj* o = Find(obj);
    if (!o || o->kind == Kind::DC || o->kind == Kind::Icon) return 0;
    // Stock objects and window shapes report success but stay. An object still selected in any DC
    // fails to delete.
    if (o->stock || o->owned) return 1;
    if (o->selected > 0) return 0;
    St().objects.erase(obj);
    return 1;
}

HGDIOBJ GetStockObject(int index) {
    auto& s = St();
    return index >= 0 && size_t(index) < s.stock.size() ? s.stock[index] : 0;
}

DWORD GetObjectType(HGDIOBJ obj) {
    Obj* o = Find(obj);
    if (!o) return 0;
    switch (o->kind) {
        case Kind::DC:
            return static_cast<DCObj*>(o)->memory ? OBJ_MEMDC : OBJ_DC;
        case Kind::Bitmap:
            return OBJ_BITMAP;
        case Kind::Brush:
            return OBJ_BRUSH;
        case Kind::Pen:
            return OBJ_PEN;
        case Kind::Font:
            return OBJ_FONT;
        case Kind::Region:
            return OBJ_REGION;
        case Kind::Palette:
            return OBJ_PAL;
        default:
            return 0;
    }
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
    DCObj* dc = FindDC(hdc);
    if (!dc) return 0;
    switch (type) {
        case OBJ_PEN:
            return dc->pen;
        case OBJ_BRUSH:
            return dc->brush;
        case OBJ_FONT:
            return dc->font;
        case OBJ_BITMAP:
            return dc->bitmap;
        case OBJ_PAL:
            return dc->palette;
        default:
            return 0;
    }
}

int GetObject(HGDIOBJ obj, int size, void* out) {
    Obj* o = Find(obj);
    if (!o) return 0;
    // With no buffer, the call reports the size needed. A buffer smaller than the structure gets
    // nothing and returns 0.
    auto put = [&](const auto& v) {
        if (!out) return int(sizeof v);
        if (size_t(size) < sizeof v) return 0;
        std::memcpy(out, &v, sizeof v);
        return int(sizeof v);
    };
    switch (o->kind) {
        case Kind::Bitmap: {
            const Surface& s = *static_cast<BitmapObj*>(o)->s;
            BITMAP bm;
            bm.bmWidth = s.w;
            bm.bmHeight = s.h;
            bm.bmPlanes = 1;
            bm.bmBitsPixel = WORD(s.dib ? s.dibBits : s.bpp);
            // Monochrome rows are padded to 16 bits, so a width of 20 gives 4 bytes; 32-bit rows
            // take four bytes a pixel.
            bm.bmWidthBytes = s.bpp == 1 ? ((s.w + 15) / 16) * 2 : s.w * 4;
            // Only a DIB section exposes its pixel buffer.
            bm.bmBits = s.dib ? const_cast<uint32_t*>(s.px.data()) : nullptr;
            return put(bm);
        }
        case Kind::Brush: {
            auto* b = static_cast<BrushObj*>(o);
            LOGBRUSH lb;
            lb.lbStyle = b->style;
            lb.lbColor = b->color;
            lb.lbHatch = uintptr_t(b->hatch);
            return put(lb);
        }
        case Kind::Pen: {
            auto* p = static_cast<PenObj*>(o);
            LOGPEN lp;
            lp.lopnStyle = UINT(p->style);
            lp.lopnWidth = POINT{p->width, 0};
            lp.lopnColor = p->color;
            return put(lp);
        }
        case Kind::Font:
            return put(static_cast<FontObj*>(o)->lf);
        default:
            return 0;
    }
}

// ---- DC attributes -----------------------------------------------------------------------------

COLORREF SetTextColor(HDC hdc, COLORREF color) {
    DCObj* dc = FindDC(hdc);
    if (!dc) return CLR_INVALID;
    // Returns the previous colour and stores the new one without its top byte.
    return std::exchange(dc->text, color & 0xFFFFFF);
}
COLORREF GetTextColor(HDC hdc) {
    DCObj* dc = FindDC(hdc);
    return dc ? dc->text : CLR_INVALID;
}
COLORREF SetBkColor(HDC hdc, COLORREF color) {
    DCObj* dc = FindDC(hdc);
    if (!dc) return CLR_INVALID;
    return std::exchange(dc->bk, color & 0xFFFFFF);
}
COLORREF GetBkColor(HDC hdc) {
    DCObj* dc = FindDC(hdc);
    return dc ? dc->bk : CLR_INVALID;
}
int SetBkMode(HDC hdc, int mode) {
    DCObj* dc = FindDC(hdc);
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    return std::exchange(dc->bkMode, mode);
}
int GetBkMode(HDC hdc) {
    DCObj* dc = FindDC(hdc);
    return dc ? dc->bkMode : 0;
}
int SetROP2(HDC hdc, int rop2) {
    DCObj* dc = FindDC(hdc);
    if (!dc || rop2 < R2_BLACK || rop2 > R2_WHITE) return 0;
    return std::exchange(dc->rop2, rop2);
}
int GetROP2(HDC hdc) {
    DCObj* dc = FindDC(hdc);
    return dc ? dc->rop2 : 0;
}
int SetMapMode(HDC hdc, int mode) {
    DCObj* dc = FindDC(hdc);
    // MM_TEXT is the only mode; any other mode fails, and nothing is stored.
    return dc && mode == MM_TEXT ? MM_TEXT : 0;
}
int GetMapMode(HDC hdc) {
    return FindDC(hdc) ? MM_TEXT : 0;
}
int SetStretchBltMode(HDC hdc, int mode) {
    DCObj* dc = FindDC(hdc);
    if (!dc || mode < BLACKONWHITE || mode > HALFTONE) return 0;
    return std::exchange(dc->stretchMode, mode);
}
int GetStretchBltMode(HDC hdc) {
    DCObj* dc = FindDC(hdc);
    return dc ? dc->stretchMode : 0;
}
BOOL SetBrushOrgEx(HDC hdc, int x, int y, POINT* old) {
    DCObj* dc = FindDC(hdc);
    if (!dc) return 0;
    if (old) *old = dc->brushOrg;
    dc->brushOrg = POINT{x, y};
    return 1;
}
BOOL MoveToEx(HDC hdc, int x, int y, POINT* old) {
    DCObj* dc = FindDC(hdc);
    if (!dc) return 0;
    if (old) *old = dc->pos;
    dc->pos = POINT{x, y};
    return 1;
}
BOOL GetCurrentPositionEx(HDC hdc, POINT* pt) {
    DCObj* dc = FindDC(hdc);
    if (!dc || !pt) return 0;
    *pt = dc->pos;
    return 1;
}

// ---- bitmaps -----------------------------------------------------------------------------------

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
    DCObj* dc = FindDC(hdc);
    if (!dc || width < 0 || height < 0) return 0;
    // A zero width or height still yields a bitmap, a 1 x 1 monochrome one.
    if (width == 0 || height == 0) return AddBitmap(std::make_shared<Surface>(1, 1, 1));
    if (!SizeOk(width, height)) return 0;
    Surface* s = SurfaceOf(dc);
    // The bitmap is monochrome only for a memory DC whose selected surface is 1-bit; window and
    // screen DCs get 32 bits.
    int bits = dc->memory && s && s->bpp == 1 ? 1 : 32;
    return AddBitmap(std::make_shared<Surface>(width, height, bits));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 32) || !SizeOk(width, height))
        return 0;
    auto s = std::make_shared<Surface>(width, height, int(bitsPerPixel));
    if (bits) {
        if (bitsPerPixel == 1) {
            const auto* b = static_cast<const uint8_t*>(bits);
            size_t stride = size_t((width + 15) / 16) * 2;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    s->Row(y)[x] = (b[y * stride + x / 8] >> (7 - x % 8)) & 1;
        } else {
            std::memcpy(s->px.data(), bits, s->px.size() * 4);
            // The top byte of each copied pixel is cleared.
            for (uint32_t& p : s->px) p &= 0xFFFFFF;
        }
    }
    return AddBitmap(std::move(s));
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE, DWORD) {
    if (bits) *bits = nullptr;
    if (!info || usage != DIB_RGB_COLORS || info->bmiHeader.biCompression != BI_RGB) return 0;
    const auto& h = info->bmiHeader;
    int bc = h.biBitCount;
    // A negative height, marking a top-down layout, is taken as its absolute value.
    long height = h.biHeight < 0 ? -long(h.biHeight) : h.biHeight;
    if ((bc != 1 && bc != 24 && bc != 32) || !SizeOk(h.biWidth, height)) return 0;
    // 24-bit requests are stored as 32-bit pixels, while dibBits keeps the requested depth for
    // GetObject.
    auto s = std::make_shared<Surface>(h.biWidth, int(height), bc == 1 ? 1 : 32);
    s->dib = true;
    s->dibBits = bc;
    // A 1-bit section takes the first two colours from the header and stores them in pixel order
    // (red high).
    if (bc == 1)
        for (int i = 0; i < 2; ++i) {
            const RGBQUAD& q = info->bmiColors[i];
            s->table.push_back((uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) |
                               q.rgbBlue);
        }
    // The caller writes straight into the surface's own pixels. The pointer lasts while the bitmap
    // does.
    if (bits) *bits = s->px.data();
    return AddBitmap(std::move(s));
}

namespace {
Surface* SelectedDib(HDC hdc) {
    DCObj* dc = FindDC(hdc);
    Surface* s = dc && dc->memory ? SurfaceOf(dc) : nullptr;
    // Only a memory DC whose selected bitmap is a 1-bit DIB section has a colour table.
    return s && s->dib && s->bpp == 1 ? s : nullptr;
}
}  // namespace

UINT SetDIBColorTable(HDC hdc, UINT start, UINT count, const RGBQUAD* colors) {
    Surface* s = SelectedDib(hdc);
    if (!s || !colors) return 0;
    UINT n = 0;
    // The table has two entries, so a start of 2 or more changes nothing. Source colours are read
    // from colors[0] on.
    for (UINT i = start; i < s->table.size() && n < count; ++i, ++n)
        s->table[i] = (uint32_t(colors[n].rgbRed) << 16) | (uint32_t(colors[n].rgbGreen) << 8) |
                      colors[n].rgbBlue;
    return n;
}

UINT GetDIBColorTable(HDC hdc, UINT start, UINT count, RGBQUAD* colors) {
    Surface* s = SelectedDib(hdc);
    if (!s || !colors) return 0;
    UINT n = 0;
    for (UINT i = start; i < s->table.size() && n < count; ++i, ++n) {
        uint32_t p = s->table[i];
        colors[n] = RGBQUAD{BYTE(p & 0xFF), BYTE((p >> 8) & 0xFF), BYTE((p >> 16) & 0xFF), 0};
    }
    return n;
}

// ---- brushes and pens --------------------------------------------------------------------------

HBRUSH CreateSolidBrush(COLORREF color) {
    return MakeSolidBrush(color);
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
    if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return 0;
    auto b = std::make_unique<BrushObj>();
    b->style = BS_HATCHED;
    b->color = color & 0xFFFFFF;
    b->hatch = hatch;
    // An 8 x 8 one-bit pattern. For example, HS_FDIAGONAL sets (0,0) through (7,7), and HS_CROSS
    // sets the last row and column.
    b->pattern = std::make_shared<Surface>(8, 8, 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            bool on = false;
            switch (hatch) {
                case HS_HORIZONTAL:
                    on = y == 7;
                    break;
                case HS_VERTICAL:
                    on = x == 7;
                    break;
                case HS_FDIAGONAL:
                    on = x == y;
                    break;
                case HS_BDIAGONAL:
                    on = x + y == 7;
                    break;
                case HS_CROSS:
                    on = x == 7 || y == 7;
                    break;
                case HS_DIAGCROSS:
                    on = x == y || x + y == 7;
                    break;
            }
            b->pattern->Row(y)[x] = on ? 1 : 0;
        }
    return Add(std::move(b));
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
    auto* bm = FindAs<BitmapObj>(bitmap, Kind::Bitmap);
    if (!bm) return 0;
    auto b = std::make_unique<BrushObj>();
    b->style = BS_PATTERN;
    // The brush keeps its own copy of the pixels, so the bitmap may change or be deleted later.
    b->pattern = std::make_shared<Surface>(*bm->s);
    return Add(std::move(b));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
    if (!lb) return 0;
    switch (lb->lbStyle) {
        case BS_SOLID:
            return MakeSolidBrush(lb->lbColor);
        case BS_NULL: {
            auto b = std::make_unique<BrushObj>();
            b->style = BS_NULL;
            return Add(std::move(b));
        }
        case BS_HATCHED:
            return CreateHatchBrush(int(lb->lbHatch), lb->lbColor);
        case BS_PATTERN:
            // For a pattern brush, lbHatch carries the bitmap handle.
            return CreatePatternBrush(HBITMAP(lb->lbHatch));
        default:
            return 0;
    }
}

HPEN CreatePen(int style, int width, COLORREF color) {
    // The width is clamped to at least 1 by MakePen.
    if (style < PS_SOLID || style > PS_INSIDEFRAME) return 0;
    return MakePen(style, width, color);
}

// ---- pixels for tests --------------------------------------------------------------------------

PixelView BitmapPixels(HGDIOBJ bitmapOrDC) {
    Surface* s = SurfaceOfHandle(bitmapOrDC);
    if (!s) return {};
    // The view points into the surface, and lasts until that surface is replaced or freed.
    return PixelView{s->w, s->h, s->bpp, s->px.data()};
}

PixelView WindowSurface(HWND hwnd) {
    SurfacePtr s = WindowSurfacePtr(hwnd);
    if (!s) return {};
    // The window table still holds the surface after s is released, so the view stays usable until
    // the window is resized or destroyed.
    return PixelView{s->w, s->h, s->bpp, s->px.data()};
}

int HeldWindowSurfaces() {
    // Counts every held surface, including those of destroyed windows not yet swept.
    return static_cast<int>(St().windows.size());
}

}  // namespace win
