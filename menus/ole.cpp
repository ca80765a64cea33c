/*
 * Converts OLE colour values to RGB and builds picture objects that own a GDI bitmap or icon
 * handle. CreateOwningPicture records the handle and its type, then measures it in pixels through
 * BitmapSize. For an icon it measures the bitmaps that GetIconInfo returns. OwningPicture's
 * destructor releases the handle with the call that matches its Type.
 */
#include "menus/ole.h"

namespace qip::ole {

namespace {

class OwningPicture : public forms::StdPicture {
  public:
    ~OwningPicture() override {
        if (Type == forms::vbPicTypeIcon)
            win::DestroyIcon(win::HICON(Handle));
        else
            win::DeleteObject(win::HGDIOBJ(Handle));
    }
};

win::SIZE BitmapSize(win::HBITMAP bitmap) {
    win::BITMAP bm;
    // A failed GetObject gives an empty size of {0, 0} rather than raising.
    if (!win::GetObject(bitmap, sizeof bm, &bm)) return {};
    return {bm.bmWidth, bm.bmHeight};
}

}  // namespace

bool OleTranslateColor(uint32_t color, win::HPALETTE, win::COLORREF* rgb) {
    switch (color >> 24) {
        case 0x80:
            // A system colour index must be 30 or less: 0x80000005 reads system colour 5, while
            // 0x8000001F (31) returns false and leaves *rgb untouched.
            if ((color & 0xFFFFFF) > 30) return false;
            *rgb = win::GetSysColor(int(color & 0xFF));
            return true;
        case 0x00:
        case 0x02:
            *rgb = color & 0xFFFFFF;
            return true;
        default:
            return false;
    }
}

runtime::Ref<forms::StdPicture> CreateOwningPicture(int16_t type, uintptr_t handle) {
    if (!handle) return nullptr;
    auto picture = runtime::Make<OwningPicture>();
    picture->Type = type;
    picture->Handle = static_cast<intptr_t>(handle);
    win::SIZE size;
    if (type == forms::vbPicTypeIcon) {
        win::ICONINFO info;
        if (win::GetIconInfo(handle, &info)) {
            size = BitmapSize(info.hbmColor ? info.hbmColor : info.hbmMask);
            if (!info.hbmColor) size.cy /= 2;  // a monochrome icon: AND over XOR
            // The caller of GetIconInfo owns the bitmaps it returns, so both are deleted once
            // measured; hbmColor is 0 for a monochrome icon.
            win::DeleteObject(info.hbmMask);
            win::DeleteObject(info.hbmColor);
        }
    } else {
        size = BitmapSize(handle);
    }
    picture->WidthPx = size.cx;
    picture->HeightPx = size.cy;
    return picture;
}

}  // namespace qip::ole
