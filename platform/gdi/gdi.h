#pragma once
// The drawing stand-in: device contexts over plain 32-bit pixel buffers, and the objects they
// select (bitmaps, brushes, pens, fonts, regions, palettes), with the platform's names and rules.
// One process-wide state beside the window core.
//
// Handles are ids that are never reused, so a stale handle reliably fails. Every object kind has
// a live count (LiveObjects) for leak tests. DeleteObject refuses an object selected into a DC
// (returns 0) and leaves stock objects alone (returns 1, as the platform does).
//
// Pixels: every surface is 32 bits per pixel (0x00RRGGBB in a uint32_t, top-down rows), except
// 1-bit surfaces (monochrome bitmaps and 1-bit DIB sections), whose pixels hold 0 or 1.
// A monochrome bitmap shows 0 as black and 1 as white; a 1-bit DIB section shows its colour table.
// Blits between the two follow the platform: colour to mono gives 1 where the source equals the
// source DC's background colour; mono to colour gives the destination's text colour for 0 and its
// background colour for 1; a 1-bit DIB section converts colours to the nearest table entry.
//
// Text: faces "MS Sans Serif", "Tahoma" (the system menu and icon-title face), "System",
// "Marlett" and "Wingdings 3" are a built-in test font of exact integer metrics (see
// TestFontMetrics), except in pictures for people (SetTestFontLetters); every other face is
// DejaVu Sans through FreeType.
//
// Members beyond the platform's own names (README.md lists them all): LiveObjects,
// ResetGdiForTests, DisplayFacts and SetDisplayFacts, BitmapPixels, WindowSurface,
// HeldWindowSurfaces, SavePng, SaveWindowPng, RegionRects, TestFontMetrics, SetTestFontLetters,
// SetTextListener.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/win32.h"

namespace win {

using HGDIOBJ = uintptr_t;
using HDC = uintptr_t;
using HBITMAP = uintptr_t;
using HBRUSH = uintptr_t;
using HPEN = uintptr_t;
using HFONT = uintptr_t;
using HRGN = uintptr_t;
using HPALETTE = uintptr_t;
using HICON = uintptr_t;
using COLORREF = uint32_t;
using BYTE = uint8_t;
using WORD = uint16_t;
using LONG = int32_t;
using COLOR16 = uint16_t;

constexpr COLORREF RGB(int r, int g, int b) {
    return COLORREF(r & 0xFF) | (COLORREF(g & 0xFF) << 8) | (COLORREF(b & 0xFF) << 16);
}
constexpr int GetRValue(COLORREF c) {
    return int(c & 0xFF);
}
constexpr int GetGValue(COLORREF c) {
    return int((c >> 8) & 0xFF);
}
constexpr int GetBValue(COLORREF c) {
    return int((c >> 16) & 0xFF);
}
constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

struct SIZE {
    int32_t cx = 0;
    int32_t cy = 0;
    bool operator==(const SIZE&) const = default;
};

// ---- object kinds, stock objects -----------------------------------------------------------
enum : DWORD {
    OBJ_PEN = 1,
    OBJ_BRUSH = 2,
    OBJ_DC = 3,
    OBJ_PAL = 5,
    OBJ_FONT = 6,
    OBJ_BITMAP = 7,
    OBJ_REGION = 8,
    OBJ_MEMDC = 10,
};
enum : int {
    WHITE_BRUSH = 0,
    LTGRAY_BRUSH = 1,
    GRAY_BRUSH = 2,
    DKGRAY_BRUSH = 3,
    BLACK_BRUSH = 4,
    NULL_BRUSH = 5,
    HOLLOW_BRUSH = 5,
    WHITE_PEN = 6,
    BLACK_PEN = 7,
    NULL_PEN = 8,
    SYSTEM_FONT = 13,
    DEFAULT_PALETTE = 15,
    DEFAULT_GUI_FONT = 17,
};

// Live objects per kind (stock objects are not counted).
struct GdiCounts {
    int dc = 0, bitmap = 0, brush = 0, pen = 0, font = 0, region = 0, palette = 0, icon = 0;
    int Total() const { return dc + bitmap + brush + pen + font + region + palette + icon; }
    bool operator==(const GdiCounts&) const = default;
};
GdiCounts LiveObjects();
// Deletes every object, forgets window surfaces and regions, puts the display facts back.
void ResetGdiForTests();

// ---- display facts ---------------------------------------------------------------------------
enum : int {
    COLOR_SCROLLBAR = 0,
    COLOR_BACKGROUND = 1,
    COLOR_ACTIVECAPTION = 2,
    COLOR_INACTIVECAPTION = 3,
    COLOR_MENU = 4,
    COLOR_WINDOW = 5,
    COLOR_WINDOWFRAME = 6,
    COLOR_MENUTEXT = 7,
    COLOR_WINDOWTEXT = 8,
    COLOR_CAPTIONTEXT = 9,
    COLOR_ACTIVEBORDER = 10,
    COLOR_INACTIVEBORDER = 11,
    COLOR_APPWORKSPACE = 12,
    COLOR_HIGHLIGHT = 13,
    COLOR_HIGHLIGHTTEXT = 14,
    COLOR_BTNFACE = 15,
    COLOR_3DFACE = 15,
    COLOR_BTNSHADOW = 16,
    COLOR_3DSHADOW = 16,
    COLOR_GRAYTEXT = 17,
    COLOR_BTNTEXT = 18,
    COLOR_INACTIVECAPTIONTEXT = 19,
    COLOR_BTNHIGHLIGHT = 20,
    COLOR_3DHIGHLIGHT = 20,
    COLOR_3DDKSHADOW = 21,
    COLOR_3DLIGHT = 22,
    COLOR_INFOTEXT = 23,
    COLOR_INFOBK = 24,
    COLOR_HOTLIGHT = 26,
    COLOR_GRADIENTACTIVECAPTION = 27,
    COLOR_GRADIENTINACTIVECAPTION = 28,
    COLOR_MENUHILIGHT = 29,
    COLOR_MENUBAR = 30,
};

struct LOGFONT {
    LONG lfHeight = 0;
    LONG lfWidth = 0;
    LONG lfEscapement = 0;
    LONG lfOrientation = 0;
    LONG lfWeight = 0;
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    BYTE lfCharSet = 0;
    BYTE lfOutPrecision = 0;
    BYTE lfClipPrecision = 0;
    BYTE lfQuality = 0;
    BYTE lfPitchAndFamily = 0;
    char lfFaceName[32] = {};
};
// Sets the face name (cut to 31 characters).
void SetFaceName(LOGFONT* lf, const std::string& face);

// What the screen is. Tests change them through SetDisplayFacts; ResetGdiForTests puts the
// defaults back: true colour, 96 dpi, 1024 x 768, the classic colour table, "Tahoma" -11 for the
// menu and icon-title fonts, version 5.1.2600.
struct DisplayFacts {
    int width = 1024;
    int height = 768;
    int dpi = 96;
    int bitsPerPixel = 32;
    std::array<COLORREF, 31> sysColors{};
    LOGFONT menuFont;
    LOGFONT iconTitleFont;
    DWORD osMajor = 5;
    DWORD osMinor = 1;
    DWORD osBuild = 2600;
};
DisplayFacts DefaultDisplayFacts();
const DisplayFacts& GetDisplayFacts();
void SetDisplayFacts(const DisplayFacts& facts);

COLORREF GetSysColor(int index);  // 0 for an unknown index
// A stock brush of the system colour (DeleteObject leaves it alone); 0 for an unknown index.
HBRUSH GetSysColorBrush(int index);

enum : int {
    SM_CXSCREEN = 0,
    SM_CYSCREEN = 1,
    SM_CXVSCROLL = 2,
    SM_CYHSCROLL = 3,
    SM_CYCAPTION = 4,
    SM_CXBORDER = 5,
    SM_CYBORDER = 6,
    SM_CXDLGFRAME = 7,
    SM_CYDLGFRAME = 8,
    SM_CXICON = 11,
    SM_CYICON = 12,
    SM_CYMENU = 15,
    SM_CXEDGE = 45,
    SM_CYEDGE = 46,
    SM_CXSMICON = 49,
    SM_CYSMICON = 50,
    SM_CXMENUCHECK = 71,
    SM_CYMENUCHECK = 72,
};
int GetSystemMetrics(int index);  // 0 for an unknown index

enum : UINT { SPI_GETICONTITLELOGFONT = 0x1F, SPI_GETNONCLIENTMETRICS = 0x29 };
struct NONCLIENTMETRICS {
    UINT cbSize = 0;
    int iBorderWidth = 0;
    int iScrollWidth = 0;
    int iScrollHeight = 0;
    int iCaptionWidth = 0;
    int iCaptionHeight = 0;
    LOGFONT lfCaptionFont;
    int iSmCaptionWidth = 0;
    int iSmCaptionHeight = 0;
    LOGFONT lfSmCaptionFont;
    int iMenuWidth = 0;
    int iMenuHeight = 0;
    LOGFONT lfMenuFont;
    LOGFONT lfStatusFont;
    LOGFONT lfMessageFont;
};
// SPI_GETNONCLIENTMETRICS fills a NONCLIENTMETRICS, SPI_GETICONTITLELOGFONT a LOGFONT.
BOOL SystemParametersInfo(UINT action, UINT param, void* out, UINT winIni);

struct OSVERSIONINFO {
    DWORD dwOSVersionInfoSize = 0;
    DWORD dwMajorVersion = 0;
    DWORD dwMinorVersion = 0;
    DWORD dwBuildNumber = 0;
    DWORD dwPlatformId = 0;
    char szCSDVersion[128] = {};
};
BOOL GetVersionEx(OSVERSIONINFO* info);

enum : int {
    HORZRES = 8,
    VERTRES = 10,
    BITSPIXEL = 12,
    PLANES = 14,
    NUMCOLORS = 24,
    RASTERCAPS = 38,
    LOGPIXELSX = 88,
    LOGPIXELSY = 90,
    SIZEPALETTE = 104,
};
enum : int { RC_BITBLT = 1, RC_PALETTE = 0x100, RC_STRETCHBLT = 0x800 };
int GetDeviceCaps(HDC hdc, int index);

// ---- device contexts ---------------------------------------------------------------------------
// A memory DC compatible with hdc (0: the screen). It starts with a 1 x 1 monochrome bitmap, the
// white brush, the black pen and the system font selected.
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
// A DC on the window's surface (0: the screen). Its origin is the window's client origin.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
HWND WindowFromDC(HDC hdc);

// Returns the displaced object of the same kind, 0 on failure (a bitmap already selected in
// another DC, a colour bitmap in a DC that is not a memory DC, ...). A region is copied as the clip
// region; the result is then the region's complexity.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj);
BOOL DeleteObject(HGDIOBJ obj);
HGDIOBJ GetStockObject(int index);
DWORD GetObjectType(HGDIOBJ obj);  // 0 for no object
HGDIOBJ GetCurrentObject(HDC hdc, UINT type);

struct BITMAP {
    LONG bmType = 0;
    LONG bmWidth = 0;
    LONG bmHeight = 0;
    LONG bmWidthBytes = 0;
    WORD bmPlanes = 0;
    WORD bmBitsPixel = 0;
    void* bmBits = nullptr;  // set only for DIB sections
};
struct LOGBRUSH {
    UINT lbStyle = 0;
    COLORREF lbColor = 0;
    uintptr_t lbHatch = 0;  // hatch style, or the pattern bitmap for BS_PATTERN
};
struct LOGPEN {
    UINT lopnStyle = 0;
    POINT lopnWidth;
    COLORREF lopnColor = 0;
};
// Fills out with BITMAP, LOGBRUSH, LOGPEN or LOGFONT; returns the bytes written, 0 on failure.
int GetObject(HGDIOBJ obj, int size, void* out);

enum : int { TRANSPARENT = 1, OPAQUE = 2 };
enum : int { MM_TEXT = 1 };
enum : int {
    R2_BLACK = 1,
    R2_NOTMERGEPEN = 2,
    R2_MASKNOTPEN = 3,
    R2_NOTCOPYPEN = 4,
    R2_MASKPENNOT = 5,
    R2_NOT = 6,
    R2_XORPEN = 7,
    R2_NOTMASKPEN = 8,
    R2_MASKPEN = 9,
    R2_NOTXORPEN = 10,
    R2_NOP = 11,
    R2_MERGENOTPEN = 12,
    R2_COPYPEN = 13,
    R2_MERGEPENNOT = 14,
    R2_MERGEPEN = 15,
    R2_WHITE = 16,
};
enum : int { BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4 };
COLORREF SetTextColor(HDC hdc, COLORREF color);  // the previous colour, CLR_INVALID on failure
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF GetBkColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);  // the previous mode, 0 on failure (also for a bad mode)
int GetBkMode(HDC hdc);
int SetROP2(HDC hdc, int rop2);
int GetROP2(HDC hdc);
int SetMapMode(HDC hdc, int mode);  // MM_TEXT only
int GetMapMode(HDC hdc);
int SetStretchBltMode(HDC hdc, int mode);
int GetStretchBltMode(HDC hdc);
BOOL SetBrushOrgEx(HDC hdc, int x, int y, POINT* old);
BOOL MoveToEx(HDC hdc, int x, int y, POINT* old);
BOOL GetCurrentPositionEx(HDC hdc, POINT* pt);

// ---- bitmaps -----------------------------------------------------------------------------------
// Colour when hdc shows colour (the screen, a window, or a memory DC with a colour bitmap);
// monochrome when hdc is a memory DC holding a monochrome bitmap. Zero-filled.
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
// planes 1, bitsPerPixel 1 (rows of bits padded to 16 bits, 1 = white) or 32 (rows of 0x00RRGGBB).
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);

struct RGBQUAD {
    BYTE rgbBlue = 0;
    BYTE rgbGreen = 0;
    BYTE rgbRed = 0;
    BYTE rgbReserved = 0;
};
struct BITMAPINFOHEADER {
    DWORD biSize = 40;
    LONG biWidth = 0;
    LONG biHeight = 0;  // negative: top-down rows
    WORD biPlanes = 1;
    WORD biBitCount = 0;
    DWORD biCompression = 0;
    DWORD biSizeImage = 0;
    LONG biXPelsPerMeter = 0;
    LONG biYPelsPerMeter = 0;
    DWORD biClrUsed = 0;
    DWORD biClrImportant = 0;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[256] = {};
};
enum : UINT { DIB_RGB_COLORS = 0 };
enum : DWORD { BI_RGB = 0 };
// 1, 24 or 32 bits. The bits are the surface itself: 32-bit pixels top-down for 24 and 32 bits,
// one 0/1 value per 32-bit pixel for 1 bit. *bits receives them.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
UINT SetDIBColorTable(HDC hdc, UINT start, UINT count, const RGBQUAD* colors);
UINT GetDIBColorTable(HDC hdc, UINT start, UINT count, RGBQUAD* colors);
// Packed DIB rows (24 or 32 bits, DWORD-padded, bottom-up for a positive height) stretched
// into the destination; returns the number of scan lines, 0 on failure.
int StretchDIBits(HDC hdc, int xDest, int yDest, int wDest, int hDest, int xSrc, int ySrc, int wSrc,
                  int hSrc, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);

// ---- brushes and pens --------------------------------------------------------------------------
enum : UINT { BS_SOLID = 0, BS_NULL = 1, BS_HOLLOW = 1, BS_HATCHED = 2, BS_PATTERN = 3 };
enum : int {
    HS_HORIZONTAL = 0,
    HS_VERTICAL = 1,
    HS_FDIAGONAL = 2,
    HS_BDIAGONAL = 3,
    HS_CROSS = 4,
    HS_DIAGCROSS = 5,
};
enum : int {
    PS_SOLID = 0,
    PS_DASH = 1,
    PS_DOT = 2,
    PS_DASHDOT = 3,
    PS_DASHDOTDOT = 4,
    PS_NULL = 5,
    PS_INSIDEFRAME = 6
};
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
// The pattern is copied; the bitmap may be deleted afterwards.
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb);
HPEN CreatePen(int style, int width, COLORREF color);

// ---- drawing -----------------------------------------------------------------------------------
// Rectangles exclude their right and bottom edges. A brush value of 1 to 31 is a system colour
// index + 1. Everything is clipped to the surface and the DC's clip region.
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush);
BOOL InvertRect(HDC hdc, const RECT* rect);
// Outline in the pen (inside the rectangle), interior in the brush.
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
// The ellipse's outline counter-clockwise from the start radial to the end radial (equal radials:
// the whole ellipse).
BOOL Arc(HDC hdc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd,
         int yEnd);
// The end point is not drawn.
BOOL LineTo(HDC hdc, int x, int y);
BOOL Polyline(HDC hdc, const POINT* pts, int count);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);  // CLR_INVALID (-1) outside
COLORREF GetPixel(HDC hdc, int x, int y);                  // CLR_INVALID outside bitmap or clip

enum : DWORD {
    SRCCOPY = 0x00CC0020,
    SRCPAINT = 0x00EE0086,
    SRCAND = 0x008800C6,
    SRCINVERT = 0x00660046,
    SRCERASE = 0x00440328,
    NOTSRCCOPY = 0x00330008,
    NOTSRCERASE = 0x001100A6,
    MERGECOPY = 0x00C000CA,
    MERGEPAINT = 0x00BB0226,
    PATCOPY = 0x00F00021,
    PATPAINT = 0x00FB0A09,
    PATINVERT = 0x005A0049,
    DSTINVERT = 0x00550009,
    BLACKNESS = 0x00000042,
    WHITENESS = 0x00FF0062,
};
// Every one of the 256 ternary raster operations, by the byte (rop >> 16): bit (P<<2 | S<<1 | D).
BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop);
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, DWORD rop);
// Nearest-pixel stretching; a negative width or height mirrors (the pixels x + width + 1 to x).
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc,
                int wSrc, int hSrc, DWORD rop);
// Copies (stretched) every source pixel except those of the key colour.
BOOL TransparentBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc,
                    int wSrc, int hSrc, UINT keyColor);

// ---- regions ---------------------------------------------------------------------------------
enum : int { ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3 };
enum : int { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };
enum : int { ALTERNATE = 1, WINDING = 2 };
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
// The pixels whose centres lie inside the ellipse of the box (right and bottom exclusive).
HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
HRGN CreateEllipticRgnIndirect(const RECT* rect);
// Each pixel is sampled at its top-left corner: a rectangle's polygon gives that rectangle.
HRGN CreatePolygonRgn(const POINT* pts, int count, int fillMode);
// dest may be one of the sources; returns the result's complexity, ERROR on failure.
int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode);
int OffsetRgn(HRGN rgn, int dx, int dy);
int GetRgnBox(HRGN rgn, RECT* rect);
BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom);
BOOL PtInRegion(HRGN rgn, int x, int y);
BOOL RectInRegion(HRGN rgn, const RECT* rect);
BOOL EqualRgn(HRGN a, HRGN b);
// The region's rectangles (top to bottom, left to right) for tests.
std::vector<RECT> RegionRects(HRGN rgn);
BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush);
// The region minus its erosion by width x height.
BOOL FrameRgn(HDC hdc, HRGN rgn, HBRUSH brush, int width, int height);
// A copy of rgn becomes the clip region (0 removes clipping). Returns the clip's complexity.
int SelectClipRgn(HDC hdc, HRGN rgn);
// 1 and a copy in rgn when the DC has a clip region, 0 when none, -1 on failure.
int GetClipRgn(HDC hdc, HRGN rgn);
int GetClipBox(HDC hdc, RECT* rect);
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
// The window takes the region (the caller must not use it again); 0 removes the shape. The shape
// limits what WindowFromPoint finds and goes with the window.
int SetWindowRgn(HWND hwnd, HRGN rgn, BOOL redraw);
// Copies the window's shape into rgn; ERROR when it has none.
int GetWindowRgn(HWND hwnd, HRGN rgn);

// ---- fonts and text ----------------------------------------------------------------------------
enum : LONG { FW_DONTCARE = 0, FW_NORMAL = 400, FW_BOLD = 700 };
enum : BYTE { ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2 };
struct TEXTMETRIC {
    LONG tmHeight = 0;
    LONG tmAscent = 0;
    LONG tmDescent = 0;
    LONG tmInternalLeading = 0;
    LONG tmExternalLeading = 0;
    LONG tmAveCharWidth = 0;
    LONG tmMaxCharWidth = 0;
    LONG tmWeight = 0;
    LONG tmOverhang = 0;
    LONG tmDigitizedAspectX = 0;
    LONG tmDigitizedAspectY = 0;
    char tmFirstChar = 0;
    char tmLastChar = 0;
    char tmDefaultChar = 0;
    char tmBreakChar = 0;
    BYTE tmItalic = 0;
    BYTE tmUnderlined = 0;
    BYTE tmStruckOut = 0;
    BYTE tmPitchAndFamily = 0;
    BYTE tmCharSet = 0;
};
HFONT CreateFontIndirect(const LOGFONT* lf);
BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* tm);
int GetTextFace(HDC hdc, int size, char* face);  // characters copied (with the NUL)
std::string GetTextFace(HDC hdc);
// Widths of the characters as they stand ("&" is a character here).
BOOL GetTextExtentPoint32(HDC hdc, const char* text, int count, SIZE* size);
BOOL GetTextExtentPoint(HDC hdc, const char* text, int count, SIZE* size);

// The built-in test font. Character height em = -lfHeight for a negative lfHeight; cell height
// h = em + em / 5. A positive lfHeight is the cell height h, with em = (5 h + 5) / 6; 0 means -11.
// Ascent = h - h / 6, descent = h / 6, internal leading = h - em, every character advances h / 2
// (+1 when bold). A character draws as a solid box one pixel narrower than its advance, from the
// internal leading down to the baseline; a blank draws nothing; the underline is the second row
// below the baseline (the last row of the cell when the descent is 1). "Marlett" and
// "Wingdings 3" draw their letters as the symbols meant (Marlett "a"/"b" check mark, "h" bullet;
// Wingdings 3 "f" "g" "h" "i" arrows left, right, up, down, "H" "I" white arrows left, right;
// Marlett also "3" to "6" triangles left, right, up, down, "8" the submenu arrow, "r" a cross).
// Where FreeType draws them, Wingdings 3's arrows are DejaVu Sans's (bold for a bold font) at the
// font's size, each advancing as far as its arrow.
TEXTMETRIC TestFontMetrics(const LOGFONT& lf);
// Pictures that people look at. The dialog face "MS Sans Serif" and the title face "Tahoma" are
// drawn and measured with the classic fonts of fonts-wine, whose widths are those of the
// system's own (the dialog face's bitmap sizes of 8, 10 and 12 points, the largest one not taller
// than asked; bold as the system makes a bitmap face bold, a pixel wider each character; only
// Latin-1 characters). Where those fonts are not installed, and for "System", the test font
// draws letters instead of boxes, keeping its metrics: DejaVu Sans Mono at the largest size whose
// letters fit the cells whole. Letters are smoothed (grey levels), except the bitmap faces'.
void SetTestFontLetters(bool letters);

// Text at (x, y): the cell's top-left corner. An OPAQUE background fills the cells in the
// background colour.
BOOL TextOut(HDC hdc, int x, int y, const char* text, int count);
enum : UINT { ETO_OPAQUE = 2, ETO_CLIPPED = 4 };
BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rect, const char* text, UINT count,
                const int* dx);

enum : UINT {
    DT_TOP = 0,
    DT_LEFT = 0,
    DT_CENTER = 1,
    DT_RIGHT = 2,
    DT_VCENTER = 4,
    DT_BOTTOM = 8,
    DT_WORDBREAK = 0x10,
    DT_SINGLELINE = 0x20,
    DT_EXPANDTABS = 0x40,
    DT_NOCLIP = 0x100,
    DT_CALCRECT = 0x400,
    DT_NOPREFIX = 0x800,
    DT_HIDEPREFIX = 0x100000,
};
struct DRAWTEXTPARAMS {
    UINT cbSize = 20;
    int iTabLength = 0;
    int iLeftMargin = 0;
    int iRightMargin = 0;
    UINT uiLengthDrawn = 0;
};
// Lines break at CR LF (and at LF) unless DT_SINGLELINE; DT_WORDBREAK breaks at blanks (a word
// wider than the rectangle stays whole). "&x" underlines x and "&&" shows "&" unless DT_NOPREFIX.
// DT_CALCRECT draws nothing and sets the rectangle's right and bottom to the text's extent.
// Returns the text's height (0 on failure).
int DrawText(HDC hdc, const char* text, int count, RECT* rect, UINT format);
// Hears every text drawn from now on (TextOut, ExtTextOut, DrawText without DT_CALCRECT) as it
// was given, "&" prefixes included: what a user reads on the screen. Returns the previous one.
using TextListener = std::function<void(const std::string&)>;
TextListener SetTextListener(TextListener listener);
int DrawTextEx(HDC hdc, const char* text, int count, RECT* rect, UINT format,
               DRAWTEXTPARAMS* params);

// ---- edges, frame controls, gradients ----------------------------------------------------------
enum : UINT {
    BDR_RAISEDOUTER = 1,
    BDR_SUNKENOUTER = 2,
    BDR_RAISEDINNER = 4,
    BDR_SUNKENINNER = 8,
    EDGE_RAISED = 5,
    EDGE_SUNKEN = 10,
    EDGE_ETCHED = 6,
    EDGE_BUMP = 9,
};
enum : UINT {
    BF_LEFT = 1,
    BF_TOP = 2,
    BF_RIGHT = 4,
    BF_BOTTOM = 8,
    BF_RECT = 15,
    BF_MIDDLE = 0x800,
    BF_SOFT = 0x1000,
    BF_ADJUST = 0x2000,
    BF_FLAT = 0x4000,
    BF_MONO = 0x8000,
};
// One-pixel rings in the system colours: raised outer light/dark shadow, raised inner
// highlight/shadow, sunken outer shadow/highlight, sunken inner dark shadow/light (top and left
// first, then bottom and right over the corners).
BOOL DrawEdge(HDC hdc, RECT* rect, UINT edge, UINT flags);
// Inverts every other pixel of the rectangle's one-pixel frame (drawing it twice removes it).
BOOL DrawFocusRect(HDC hdc, const RECT* rect);
enum : UINT { DFC_CAPTION = 1, DFC_MENU = 2, DFC_SCROLL = 3, DFC_BUTTON = 4 };
enum : UINT {
    DFCS_BUTTONCHECK = 0,
    DFCS_BUTTONRADIO = 4,
    DFCS_BUTTONPUSH = 0x10,
    DFCS_MENUARROW = 0,
    DFCS_MENUCHECK = 1,
    DFCS_MENUBULLET = 2,
    DFCS_INACTIVE = 0x100,
    DFCS_PUSHED = 0x200,
    DFCS_CHECKED = 0x400,
};
// Push buttons, check boxes, radio buttons, menu marks, scroll and caption buttons, with the
// marks of the "Marlett" face.
BOOL DrawFrameControl(HDC hdc, RECT* rect, UINT type, UINT state);

using ULONG = uint32_t;
struct TRIVERTEX {
    LONG x = 0;
    LONG y = 0;
    COLOR16 Red = 0;
    COLOR16 Green = 0;
    COLOR16 Blue = 0;
    COLOR16 Alpha = 0;
};
struct GRADIENT_RECT {
    ULONG UpperLeft = 0;
    ULONG LowerRight = 0;
};
enum : ULONG { GRADIENT_FILL_RECT_H = 0, GRADIENT_FILL_RECT_V = 1, GRADIENT_FILL_TRIANGLE = 2 };
// Rectangles only. The colour at x is c1 + (c2 - c1) (x - left) / (right - left) per 16-bit
// channel, of which the high byte is kept (vertically the same with y).
BOOL GradientFill(HDC hdc, const TRIVERTEX* vertices, ULONG nVertices, const void* mesh,
                  ULONG nMesh, ULONG mode);

// ---- icons and image copies --------------------------------------------------------------------
struct ICONINFO {
    BOOL fIcon = 1;
    DWORD xHotspot = 0;
    DWORD yHotspot = 0;
    HBITMAP hbmMask = 0;
    HBITMAP hbmColor = 0;  // 0: a monochrome icon whose mask is AND over XOR (twice the height)
};
// The icon keeps copies: the caller still owns (and deletes) the bitmaps.
HICON CreateIconIndirect(const ICONINFO* info);
// New copies of the icon's bitmaps, which the caller deletes.
BOOL GetIconInfo(HICON icon, ICONINFO* info);
BOOL DestroyIcon(HICON icon);
enum : UINT { DI_MASK = 1, DI_IMAGE = 2, DI_NORMAL = 3 };
// ANDs the mask, then XORs the image, stretched to width x height (0: the icon's size).
BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH flicker,
                UINT flags);
BOOL DrawIcon(HDC hdc, int x, int y, HICON icon);
enum : UINT { IMAGE_BITMAP = 0, IMAGE_ICON = 1 };
enum : UINT { LR_COPYDELETEORG = 8 };
// A scaled copy (nearest pixel) of a bitmap or an icon; 0 for width or height keeps it.
uintptr_t CopyImage(uintptr_t image, UINT type, int width, int height, UINT flags);

// ---- palettes and metafiles --------------------------------------------------------------------
// Palettes are objects with entries and no effect on the true-colour screen.
struct PALETTEENTRY {
    BYTE peRed = 0;
    BYTE peGreen = 0;
    BYTE peBlue = 0;
    BYTE peFlags = 0;
};
struct LOGPALETTE {
    WORD palVersion = 0x300;
    WORD palNumEntries = 0;
    PALETTEENTRY palPalEntry[256] = {};
};
HPALETTE CreatePalette(const LOGPALETTE* palette);
HPALETTE CreateHalftonePalette(HDC hdc);
HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL forceBackground);
UINT RealizePalette(HDC hdc);  // 0: nothing changes on a true-colour screen
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);
UINT GetSystemPaletteEntries(HDC hdc, UINT start, UINT count, PALETTEENTRY* entries);  // 0
// No picture of this system is a metafile: these fail quietly and draw nothing.
HDC CreateEnhMetaFile(HDC ref, const char* file, const RECT* rect, const char* description);
uintptr_t CloseEnhMetaFile(HDC hdc);
BOOL PlayEnhMetaFile(HDC hdc, uintptr_t metafile, const RECT* rect);
BOOL DeleteEnhMetaFile(uintptr_t metafile);
BOOL PlayMetaFile(HDC hdc, uintptr_t metafile);

// ---- pixels and pictures for tests -----------------------------------------------------------
struct PixelView {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;        // 1 or 32
    uint32_t* pixels = nullptr;  // rows of width values, top-down
};
// The surface of a bitmap, of the bitmap selected in a memory DC, or of a window DC's window.
PixelView BitmapPixels(HGDIOBJ bitmapOrDC);
// A window's surface (made at the window's size on first use).
PixelView WindowSurface(HWND hwnd);
// Window surfaces held now. A destroyed window's surface is let go when the next window gets one.
int HeldWindowSurfaces();
// Writes a PNG of a bitmap, of what a DC shows, or (with hwnd) of a window's surface; monochrome
// as black and white, a 1-bit DIB section through its table. False when nothing to write.
bool SavePng(HGDIOBJ bitmapOrDC, const std::string& path);
bool SaveWindowPng(HWND hwnd, const std::string& path);

}  // namespace win
