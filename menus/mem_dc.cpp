/*
 * Wraps a memory device context. Init either creates a DC with its own compatible bitmap or adopts
 * one it is given. It copies colours, background mode and font from a parent DC, and on 256-colour
 * palette displays it selects a copy of the system palette. The setters for font, pen and brush
 * create or select GDI objects and remember what each one displaced the first time. Destroy
 * selects those back, then deletes what the object holds. Most properties do nothing, or return 0,
 * unless IsCreated.
 */
#include "menus/mem_dc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "menus/ole.h"
#include "runtime/convert.h"
#include "runtime/error.h"

namespace qip {

namespace {

// A font object that describes a logical font or a DC's font. Bold is assigned before Weight,
// so the weight decides it.
runtime::Ref<forms::StdFont> MakeFontObject(const std::string& name, int32_t weight, bool italic,
                                            bool underline, bool strikeout, int charset,
                                            double size) {
    auto f = runtime::Make<forms::StdFont>();
    f->Name = name;
    f->Bold = weight >= win::FW_BOLD;
    f->Weight(static_cast<int16_t>(weight));
    f->Italic = italic;
    f->Underline = underline;
    f->Strikethrough = strikeout;
    f->Charset = static_cast<int16_t>(charset);
    f->Size = size;
    return f;
}

runtime::Ref<forms::StdFont> FontOfDC(win::HDC hdc) {
    win::TEXTMETRIC tm;
    win::GetTextMetrics(hdc, &tm);
    std::string face = win::GetTextFace(hdc).substr(0, 79);
    // Size is in points: (height − internal leading) × 72 / vertical aspect. For example, 16 − 3 =
    // 13 px at 96 gives 9.75. A zero aspect gives 0.
    double size = tm.tmDigitizedAspectY
                      ? double(tm.tmHeight - tm.tmInternalLeading) * 72 / tm.tmDigitizedAspectY
                      : 0.0;
    return MakeFontObject(face, tm.tmWeight, tm.tmItalic, tm.tmUnderlined, tm.tmStruckOut,
                          tm.tmCharSet, size);
}

runtime::Ref<forms::StdFont> FontOfLogFont(const win::LOGFONT& lf) {
    win::HDC screen = win::GetDC(0);
    int dpi = win::GetDeviceCaps(screen, win::LOGPIXELSY);
    win::ReleaseDC(0, screen);
    // strnlen keeps the face name within the array even when it has no terminating null.
    std::string face(lf.lfFaceName, strnlen(lf.lfFaceName, sizeof lf.lfFaceName));
    return MakeFontObject(face, lf.lfWeight, lf.lfItalic, lf.lfUnderline, lf.lfStrikeOut,
                          lf.lfCharSet, dpi ? -double(lf.lfHeight) * 72 / dpi : 0.0);
}

}  // namespace

cMemDC::~cMemDC() {
    Destroy();
}

// ---- state -------------------------------------------------------------------------------------

win::HDC cMemDC::Init(int32_t PixelWidth, int32_t PixelHeight, win::HDC hParentDC,
                      win::HDC hMemoryDC) {
    // Calling Init again first releases everything the earlier Init took.
    if (IsCreated()) Destroy();
    width_ = PixelWidth;
    height_ = PixelHeight;
    // Without a parent, the screen DC is borrowed only for creation and the palette check; it is
    // released further down and parentDC_ goes back to 0.
    parentDC_ = hParentDC ? hParentDC : win::GetDC(0);
    if (hMemoryDC) {
        // An adopted DC gets no ownBitmap_, so Destroy never deletes it.
        hdc_ = hMemoryDC;
    } else {
        hdc_ = win::CreateCompatibleDC(parentDC_);
        ownBitmap_ = win::CreateCompatibleBitmap(parentDC_, width_, height_);
        if (!ownBitmap_) {
            // No bitmap has that size: keep nothing, the object stays uncreated.
            if (hdc_) win::DeleteDC(std::exchange(hdc_, 0));
            if (!hParentDC) win::ReleaseDC(0, parentDC_);
            parentDC_ = 0;
            return 0;
        }
        // The DC's original bitmap is kept so Destroy can select it back before deleting the own
        // bitmap.
        savedBitmap_ = win::SelectObject(hdc_, ownBitmap_);
    }
    // The palette is made only for a palette device with exactly 256 entries.
    if ((win::GetDeviceCaps(parentDC_, win::RASTERCAPS) & win::RC_PALETTE) &&
        win::GetDeviceCaps(parentDC_, win::SIZEPALETTE) == 256) {
        MakeSystemPalette();
    }
    if (hParentDC) {
        win::SetBkColor(hdc_, win::GetBkColor(parentDC_));
        win::SetTextColor(hdc_, win::GetTextColor(parentDC_));
        win::SetBkMode(hdc_, win::GetBkMode(parentDC_));
        // The font is rebuilt from the parent's text metrics and selected into the memory DC.
        Font(FontOfDC(parentDC_));
    } else {
        win::ReleaseDC(0, parentDC_);
        parentDC_ = 0;
    }
    return hdc_;
}

void cMemDC::Destroy() {
    if (!IsCreated()) return;
    // Saved objects are selected back before anything is deleted, because an object still selected
    // into a DC should not be deleted.
    auto putBack = [this](win::HGDIOBJ& saved) {
        if (saved) win::SelectObject(hdc_, std::exchange(saved, 0));
    };
    putBack(savedPen_);
    putBack(savedBrush_);
    if (savedPalette_) {
        win::SelectPalette(hdc_, std::exchange(savedPalette_, 0), 0);
        win::RealizePalette(hdc_);
    }
    putBack(savedBitmap_);
    putBack(savedFont_);
    for (win::HGDIOBJ* h : {&pen_, &brush_, &dotBrush_, &font_, &palette_})
        if (*h) win::DeleteObject(std::exchange(*h, 0));
    // The DC itself is deleted only while ownBitmap_ is set; otherwise the handle stays with
    // whoever supplied it.
    if (ownBitmap_) {
        win::DeleteObject(std::exchange(ownBitmap_, 0));
        win::DeleteDC(std::exchange(hdc_, 0));
    }
}

win::HBITMAP cMemDC::DetachBitmap(win::HBITMAP hNewBitmap) {
    win::HBITMAP detached = 0;
    // The saved original is selected back, and the owned bitmap it displaces is returned; the
    // caller then owns it. A new bitmap displaces that original again, which goes back into
    // savedBitmap_, and the new bitmap becomes owned.
    if (ownBitmap_) detached = win::SelectObject(hdc_, std::exchange(savedBitmap_, 0));
    if (hNewBitmap) savedBitmap_ = win::SelectObject(hdc_, hNewBitmap);
    ownBitmap_ = hNewBitmap;
    return detached;
}

int32_t cMemDC::TranslateColor(int32_t clrColor) const {
    // −1 passes through unchanged. Any other value goes through OLE translation with the object's
    // palette, and the top byte is cleared.
    if (clrColor == -1) return -1;
    win::COLORREF rgb = 0;
    ole::OleTranslateColor(static_cast<uint32_t>(clrColor), palette_, &rgb);
    return static_cast<int32_t>(rgb & 0xFFFFFF);
}

int32_t cMemDC::DeleteObject(win::HGDIOBJ hObject) {
    return win::DeleteObject(hObject);
}

void cMemDC::MakeSystemPalette() {
    win::LOGPALETTE lp;
    lp.palVersion = 0x300;
    lp.palNumEntries = 256;
    win::GetSystemPaletteEntries(parentDC_, 0, 256, lp.palPalEntry);
    palette_ = win::CreatePalette(&lp);
    // The displaced palette is kept so Destroy can restore and realize it.
    savedPalette_ = win::SelectPalette(hdc_, palette_, 0);
    win::RealizePalette(hdc_);
}

// ---- properties --------------------------------------------------------------------------------

int32_t cMemDC::FontHeight() const {
    if (!IsCreated()) return 0;
    win::TEXTMETRIC tm;
    win::GetTextMetrics(hdc_, &tm);
    return tm.tmHeight;
}

runtime::Ref<forms::StdFont> cMemDC::Font() const {
    return IsCreated() ? FontOfDC(hdc_) : nullptr;
}

void cMemDC::Font(const runtime::Ref<forms::StdFont>& font) {
    if (!IsCreated() || !font) return;
    win::LOGFONT lf;
    // Points become a negative pixel height, meaning character height: 9.75 pt at 96 dpi is 13 px,
    // giving −13. RoundEven sends a half to the even neighbour, so 12.5 becomes 12.
    double size = runtime::Round(font->Size, 4);
    lf.lfHeight = -static_cast<win::LONG>(
        runtime::RoundEven(size * win::GetDeviceCaps(hdc_, win::LOGPIXELSY) / 72));
    lf.lfWeight = font->Weight();
    lf.lfItalic = font->Italic ? 1 : 0;
    lf.lfUnderline = font->Underline ? 1 : 0;
    lf.lfStrikeOut = font->Strikethrough ? 1 : 0;
    lf.lfCharSet = static_cast<win::BYTE>(font->Charset);
    win::SetFaceName(&lf, font->Name);
    // The previous font is deselected by putting savedFont_ back before it is deleted. The select
    // below then returns that same original, so savedFont_ keeps it.
    if (font_) {
        win::SelectObject(hdc_, savedFont_);
        win::DeleteObject(font_);
    }
    font_ = win::CreateFontIndirect(&lf);
    savedFont_ = win::SelectObject(hdc_, font_);
}

int32_t cMemDC::ForeColor() const {
    return IsCreated() ? int32_t(win::GetTextColor(hdc_)) : 0;
}
void cMemDC::ForeColor(int32_t color) {
    if (IsCreated()) win::SetTextColor(hdc_, win::COLORREF(TranslateColor(color)));
}
int32_t cMemDC::BackColor() const {
    return IsCreated() ? int32_t(win::GetBkColor(hdc_)) : 0;
}
void cMemDC::BackColor(int32_t color) {
    if (IsCreated()) win::SetBkColor(hdc_, win::COLORREF(TranslateColor(color)));
}
int32_t cMemDC::BackStyle() const {
    return IsCreated() ? win::GetBkMode(hdc_) : 0;
}
void cMemDC::BackStyle(int32_t style) {
    if (IsCreated()) win::SetBkMode(hdc_, style);
}
int32_t cMemDC::DrawMode() const {
    return IsCreated() ? win::GetROP2(hdc_) : 0;
}
void cMemDC::DrawMode(int32_t mode) {
    if (IsCreated()) win::SetROP2(hdc_, mode);
}

win::HBRUSH cMemDC::DotBrush() {
    if (!IsCreated()) return 0;
    // The brush is made once, on first use, from an 8×8 one-bit pattern. If creation fails, the
    // stock dark grey brush is used instead.
    if (!dotBrush_) {
        static const uint8_t kBits[16] = {0xAA, 0xAA, 0x55, 0x55, 0xAA, 0xAA, 0x55, 0x55,
                                          0xAA, 0xAA, 0x55, 0x55, 0xAA, 0xAA, 0x55, 0x55};
        win::HBITMAP pattern = win::CreateBitmap(8, 8, 1, 1, kBits);
        dotBrush_ = win::CreatePatternBrush(pattern);
        win::DeleteObject(pattern);
        if (!dotBrush_) dotBrush_ = win::GetStockObject(win::DKGRAY_BRUSH);
    }
    return dotBrush_;
}

// Selects a brush or pen the object is to own: the displaced handle is deleted when it is the
// value assigned before (the dot brush excepted), and the first displaced one is kept to be put
// back.
void cMemDC::Assign(win::HGDIOBJ& current, win::HGDIOBJ& saved, win::HGDIOBJ value,
                    win::HGDIOBJ spared) {
    if (!IsCreated()) return;
    win::HGDIOBJ displaced = 0;
    // For example, Brush(a) then Brush(b): selecting b displaces a, which equals brush_ and is
    // deleted, while savedBrush_ still holds the DC's original brush. Brush(0) then selects the
    // original back and deletes b.
    if (value) {
        displaced = win::SelectObject(hdc_, value);
        if (!saved) saved = displaced;
    } else if (saved) {
        displaced = win::SelectObject(hdc_, std::exchange(saved, 0));
    }
    if (displaced && displaced == current && displaced != spared) win::DeleteObject(displaced);
    current = value;
}

void cMemDC::Brush(win::HBRUSH brush) {
    // The dot brush is passed as spared so it survives being displaced; Destroy deletes it.
    Assign(brush_, savedBrush_, brush, dotBrush_);
}
void cMemDC::Pen(win::HPEN pen) {
    Assign(pen_, savedPen_, pen, 0);
}

runtime::Ref<forms::StdPicture> cMemDC::Image() const {
    if (!IsCreated()) return nullptr;
    // The bits are copied into a fresh bitmap, which is deselected before it becomes the picture,
    // so later drawing on the DC leaves the picture unchanged.
    win::HDC copy = win::CreateCompatibleDC(hdc_);
    win::HBITMAP bitmap = win::CreateCompatibleBitmap(hdc_, width_, height_);
    win::HGDIOBJ oldBitmap = win::SelectObject(copy, bitmap);
    win::HPALETTE oldPalette = 0;
    if (palette_) {
        oldPalette = win::SelectPalette(copy, palette_, 0);
        win::RealizePalette(copy);
    }
    win::BitBlt(copy, 0, 0, width_, height_, hdc_, 0, 0, win::SRCCOPY);
    win::SelectObject(copy, oldBitmap);
    if (oldPalette) win::SelectPalette(copy, oldPalette, 0);
    win::DeleteDC(copy);
    return BitmapToPicture(bitmap, palette_);
}

runtime::Ref<forms::StdFont> cMemDC::SystemMenuFont() const {
    win::NONCLIENTMETRICS ncm;
    ncm.cbSize = 340;
    win::SystemParametersInfo(win::SPI_GETNONCLIENTMETRICS, 340, &ncm, 0);
    return FontOfLogFont(ncm.lfMenuFont);
}

runtime::Ref<forms::StdFont> cMemDC::SystemIconFont() const {
    win::LOGFONT lf;
    win::SystemParametersInfo(win::SPI_GETICONTITLELOGFONT, 60, &lf, 0);
    return FontOfLogFont(lf);
}

int32_t cMemDC::OsVersion() {
    // Cached as major × 100 + minor, so 6.1 gives 601. A failed query leaves 0, and the next call
    // asks again.
    if (osVersion_ == 0) {
        win::OSVERSIONINFO vi;
        vi.dwOSVersionInfoSize = 148;
        if (win::GetVersionEx(&vi))
            osVersion_ = int32_t(vi.dwMajorVersion * 100 + vi.dwMinorVersion);
    }
    return osVersion_;
}

}  // namespace qip
