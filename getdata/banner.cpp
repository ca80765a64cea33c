/*
 * Draws the add-in's banner into a memory device context holding a screen-compatible bitmap: a
 * white fill, the name and purpose lines drawn with fonts made for each line, then a one-pixel
 * shadow row along the bottom. Each GDI object it selects is deselected before it is deleted. The
 * DC is freed, and only the bitmap leaves, as a picture that takes ownership of it.
 */
#include "getdata/banner.h"

#include "menus/ole.h"
#include "platform/gdi/gdi.h"

namespace qip {

namespace {

constexpr const char* kAddinName = "QIPLarkspan";

// One line of text in the dialog face at its top-left corner.
void Line(win::HDC dc, const std::string& text, int x, int y, int heightPx, bool bold) {
    win::LOGFONT lf;
    lf.lfHeight = -heightPx;
    lf.lfWeight = bold ? win::FW_BOLD : win::FW_NORMAL;
    win::SetFaceName(&lf, "MS Sans Serif");
    win::HFONT font = win::CreateFontIndirect(&lf);
    win::HGDIOBJ old = win::SelectObject(dc, font);
    win::TextOut(dc, x, y, text.c_str(), int(text.size()));
    // The old font goes back in before DeleteObject, since a font still selected into a DC should
    // not be deleted.
    win::SelectObject(dc, old);
    win::DeleteObject(font);
}

}  // namespace

runtime::Ref<forms::StdPicture> MakeBanner(int32_t widthPx, int32_t heightPx,
                                           const std::string& purpose) {
    win::HDC screen = win::GetDC(0);
    win::HDC dc = win::CreateCompatibleDC(screen);
    win::HBITMAP bitmap = win::CreateCompatibleBitmap(screen, widthPx, heightPx);
    win::ReleaseDC(0, screen);
    win::HGDIOBJ old = win::SelectObject(dc, bitmap);
    win::RECT all{0, 0, widthPx, heightPx};
    win::FillRect(dc, &all, win::HBRUSH(win::GetStockObject(win::WHITE_BRUSH)));
    win::SetBkMode(dc, win::TRANSPARENT);
    win::SetTextColor(dc, win::GetSysColor(win::COLOR_WINDOWTEXT));
    // 12 and 8 points at 96 pixels an inch; the purpose indented under the name.
    Line(dc, kAddinName, 16, 14, 16, true);
    Line(dc, purpose, 32, 40, 11, false);
    win::RECT shadow{0, heightPx - 1, widthPx, heightPx};
    win::HBRUSH brush = win::CreateSolidBrush(win::GetSysColor(win::COLOR_BTNSHADOW));
    win::FillRect(dc, &shadow, brush);
    win::DeleteObject(brush);
    // The bitmap is deselected before the DC is deleted, so the picture receives a bitmap no DC
    // holds.
    win::SelectObject(dc, old);
    win::DeleteDC(dc);
    return ole::CreateOwningPicture(forms::vbPicTypeBitmap, uintptr_t(bitmap));
}

}  // namespace qip
