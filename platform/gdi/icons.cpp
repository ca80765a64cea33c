// Icons (a mask and a colour image), scaled copies of images, palettes and metafiles.
#include <algorithm>

#include "platform/gdi/internal.h"

namespace win {
namespace gdi {
namespace {

struct IconObj : Obj {
    IconObj() : Obj(Kind::Icon) {}
    bool icon = true;
    DWORD hotX = 0, hotY = 0;
    SurfacePtr mask;    // 1 bit: 1 keeps the destination
    SurfacePtr colour;  // null for a monochrome icon (mask of twice the height: AND over XOR)
    int w = 0, h = 0;
};

IconObj* FindIcon(HICON h) {
    return FindAs<IconObj>(h, Kind::Icon);
}

// A scaled copy (nearest pixel).
SurfacePtr Scaled(const Surface& s, int w, int h) {
    // Starts from a full copy so bpp, the DIB flag and the colour table carry over to the result.
    // Each target pixel takes the source pixel under its centre: scaling a 4-wide row to 2 gives x
    // = 0 → (1·4)/(2·2) = 1 and x = 1 → (3·4)/4 = 3.
    auto out = std::make_shared<Surface>(s);
    // Same size: the copy is returned untouched, so no resampling is done.
    if (w == s.w && h == s.h) return out;
    out->w = w;
    out->h = h;
    out->px.assign(size_t(w) * size_t(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out->px[size_t(y) * size_t(w) + size_t(x)] =
                s.px[size_t((2 * y + 1) * s.h / (2 * h)) * size_t(s.w) +
                     size_t((2 * x + 1) * s.w / (2 * w))];
    return out;
}

}  // namespace
}  // namespace gdi

using namespace gdi;

// The mask must be a bitmap handle. A colour bitmap is optional, but if hbmColor is non-zero it
// must also be a bitmap. Both surfaces are copied, so the caller may delete its bitmaps
// afterwards.
HICON CreateIconIndirect(const ICONINFO* info) {
    if (!info) return 0;
    auto* mask = FindAs<BitmapObj>(info->hbmMask, Kind::Bitmap);
    auto* colour = FindAs<BitmapObj>(info->hbmColor, Kind::Bitmap);
    if (!mask || (info->hbmColor && !colour)) return 0;
    auto icon = std::make_unique<IconObj>();
    icon->icon = info->fIcon != 0;
    icon->hotX = info->xHotspot;
    icon->hotY = info->yHotspot;
    icon->mask = std::make_shared<Surface>(*mask->s);
    icon->w = mask->s->w;
    // A monochrome mask stacks AND over XOR, so a 32 x 64 mask gives a 32 x 32 icon.
    icon->h = colour ? mask->s->h : mask->s->h / 2;
    if (colour) {
        icon->colour = std::make_shared<Surface>(*colour->s);
        // With a colour image the icon covers only the area both surfaces share, so later reads
        // stay inside both.
        icon->w = std::min(icon->w, colour->s->w);
        icon->h = std::min(icon->h, colour->s->h);
    }
    // For example, a one-row monochrome mask gives h = 64 / 2 style halving of 1, which is 0 and
    // fails here.
    if (icon->w <= 0 || icon->h <= 0) return 0;
    return Add(std::move(icon));
}

// Each call makes two fresh bitmaps (one if monochrome) that the caller owns. They count as live
// bitmaps until DeleteObject removes them.
BOOL GetIconInfo(HICON hicon, ICONINFO* info) {
    IconObj* i = FindIcon(hicon);
    if (!i || !info) return 0;
    info->fIcon = i->icon ? 1 : 0;
    info->xHotspot = i->hotX;
    info->yHotspot = i->hotY;
    info->hbmMask = AddBitmap(std::make_shared<Surface>(*i->mask));
    info->hbmColor = i->colour ? AddBitmap(std::make_shared<Surface>(*i->colour)) : 0;
    return 1;
}

// Icons are erased here directly, because DeleteObject refuses them.
BOOL DestroyIcon(HICON hicon) {
    if (!FindIcon(hicon)) return 0;
    Erase(hicon);
    return 1;
}

BOOL DrawIconEx(HDC hdc, int x, int y, HICON hicon, int width, int height, UINT, HBRUSH,
                UINT flags) {
    auto t = Target::Of(hdc);
    IconObj* icon = FindIcon(hicon);
    if (!t || !icon) return 0;
    // A width or height of zero or less means the icon's own size.
    if (width <= 0) width = icon->w;
    if (height <= 0) height = icon->h;
    // Flags without the mask or image bit draw nothing but still succeed.
    if (!(flags & DI_NORMAL)) return 1;
    // The result is trimmed to a 1-bit value or a 24-bit pixel, whichever the destination stores.
    uint32_t m = t->s->bpp == 1 ? 1u : 0xFFFFFFu;
    bool mono = !icon->colour;
    // The source pixel of a destination pixel (nearest).
    auto src = [&](int dx, int dy, uint32_t* andBit, uint32_t* xorPx) {
        // Nearest-pixel mapping in 64-bit so large sizes cannot overflow. For a 32-wide icon drawn
        // 64 wide, dx = 0 and 1 map to column 0, and dx = 2 maps to column 1.
        int sx = int((2 * int64_t(dx) + 1) * icon->w / (2 * int64_t(width)));
        int sy = int((2 * int64_t(dy) + 1) * icon->h / (2 * int64_t(height)));
        *andBit = icon->mask->Show(icon->mask->px[size_t(sy) * size_t(icon->mask->w) + size_t(sx)]);
        // A monochrome icon takes its XOR pixel from the lower half of the mask, rows h to 2h−1.
        if (mono) {
            *xorPx = icon->mask->Show(
                icon->mask->px[size_t(sy + icon->h) * size_t(icon->mask->w) + size_t(sx)]);
        } else {
            *xorPx = icon->colour->Show(
                icon->colour->px[size_t(sy) * size_t(icon->colour->w) + size_t(sx)]);
        }
    };
    // Spans limits drawing to the DC's clip, and dx − x, row − y turn a destination point into
    // icon coordinates.
    t->Spans(RECT{x, y, x + width, y + height}, [&](int row, int x0, int x1) {
        uint32_t* d = t->s->Row(row);
        for (int dx = x0; dx < x1; ++dx) {
            uint32_t a, c;
            src(dx - x, row - y, &a, &c);
            uint32_t v = d[dx];
            // AND with the mask, then XOR with the image. Mask 1 keeps the destination and lets
            // the image invert it. Mask 0 clears it so the image replaces it. FromPixel turns each
            // pixel into the destination's own value, such as a luminance bit on 1 bpp.
            if (flags & DI_MASK) v &= t->s->FromPixel(a);
            if (flags & DI_IMAGE) v ^= t->s->FromPixel(c);
            d[dx] = v & m;
        }
    });
    return 1;
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON hicon) {
    return DrawIconEx(hdc, x, y, hicon, 0, 0, 0, 0, DI_NORMAL);
}

// Negative sizes fail. A zero width or height keeps the source's own.
uintptr_t CopyImage(uintptr_t image, UINT type, int width, int height, UINT flags) {
    if (width < 0 || height < 0) return 0;
    uintptr_t out = 0;
    if (type == IMAGE_BITMAP) {
        auto* b = FindAs<BitmapObj>(image, Kind::Bitmap);
        if (!b) return 0;
        out = AddBitmap(Scaled(*b->s, width ? width : b->s->w, height ? height : b->s->h));
    } else if (type == IMAGE_ICON) {
        IconObj* i = FindIcon(image);
        if (!i) return 0;
        int w = width ? width : i->w, h = height ? height : i->h;
        auto copy = std::make_unique<IconObj>(*i);
        // A monochrome mask is scaled to twice the height so its AND-over-XOR halves stay aligned.
        copy->mask = Scaled(*i->mask, w, i->colour ? h : 2 * h);
        if (i->colour) copy->colour = Scaled(*i->colour, w, h);
        copy->w = w;
        copy->h = h;
        // The copy takes the source's selection count from the copy constructor, so it is reset
        // for the new, unselected object.
        copy->selected = 0;
        out = Add(std::move(copy));
    } else {
        return 0;
    }
    // After copying, the original is deleted: icons through DestroyIcon, since DeleteObject
    // refuses them, and bitmaps through DeleteObject.
    if (flags & LR_COPYDELETEORG) type == IMAGE_ICON ? DestroyIcon(image) : DeleteObject(image);
    return out;
}

// ---- palettes: objects without effect on a true-colour screen -------------------------------

HPALETTE CreatePalette(const LOGPALETTE* lp) {
    // Accepts 1 to 256 entries and keeps only their colours; each entry's flags are dropped.
    if (!lp || lp->palNumEntries == 0 || lp->palNumEntries > 256) return 0;
    auto p = std::make_unique<PaletteObj>();
    for (int i = 0; i < lp->palNumEntries; ++i) {
        const PALETTEENTRY& e = lp->palPalEntry[i];
        p->entries.push_back(RGB(e.peRed, e.peGreen, e.peBlue));
    }
    return Add(std::move(p));
}

HPALETTE CreateHalftonePalette(HDC) {
    // The 6 x 6 x 6 colour cube.
    LOGPALETTE lp;
    // Entry i has red i/36, green i/6 mod 6 and blue i mod 6, each times 51. For example, i = 43
    // gives 51, 51, 51 and i = 215 gives 255, 255, 255.
    lp.palNumEntries = 216;
    for (int i = 0; i < 216; ++i)
        lp.palPalEntry[i] =
            PALETTEENTRY{BYTE(i / 36 * 51), BYTE(i / 6 % 6 * 51), BYTE(i % 6 * 51), 0};
    return CreatePalette(&lp);
}

HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL) {
    DCObj* dc = FindDC(hdc);
    if (!dc || !FindAs<PaletteObj>(palette, Kind::Palette)) return 0;
    // Returns the DC's previous palette and moves the selection count from it to the new one. The
    // third argument is ignored.
    return Reselect(dc->palette, palette);
}

UINT RealizePalette(HDC hdc) {
    // Reports no entries mapped for a DC, and UINT(-1) for a handle that is not one.
    return FindDC(hdc) ? 0 : UINT(-1);
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
    auto* p = FindAs<PaletteObj>(palette, Kind::Palette);
    if (!p) return 0;
    // With no buffer the call returns the palette's size.
    if (!entries) return UINT(p->entries.size());
    UINT n = 0;
    // Copying stops at the palette's end, so a start past the end returns 0 entries.
    for (UINT i = start; i < p->entries.size() && n < count; ++i, ++n) {
        COLORREF c = p->entries[i];
        entries[n] = PALETTEENTRY{BYTE(GetRValue(c)), BYTE(GetGValue(c)), BYTE(GetBValue(c)), 0};
    }
    return n;
}

// A true-colour screen has no system palette.
UINT GetSystemPaletteEntries(HDC, UINT, UINT, PALETTEENTRY*) {
    return 0;
}

// ---- metafiles: no picture of this system is one; every call fails quietly -------------------

HDC CreateEnhMetaFile(HDC, const char*, const RECT*, const char*) {
    return 0;
}
uintptr_t CloseEnhMetaFile(HDC) {
    return 0;
}
BOOL PlayEnhMetaFile(HDC, uintptr_t, const RECT*) {
    return 0;
}
BOOL DeleteEnhMetaFile(uintptr_t) {
    return 0;
}
BOOL PlayMetaFile(HDC, uintptr_t) {
    return 0;
}

}  // namespace win
