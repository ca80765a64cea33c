/*
 * Declares cMemDC, a runtime object that draws through one GDI device context. A caller sets it up
 * with Init and draws with the members in mem_dc_draw.cpp, which resolve OLE colours with
 * TranslateColor and act on hdc_. It then copies the result out with BitBlt, StretchBlt, TransBlt
 * or DisabledBlt. In those calls a destination of 0 means parentDC_, and a width or height of 0
 * means the object's own width_ or height_. The enums name flag values that the drawing members
 * hand unchanged to the matching GDI calls, so they combine by OR.
 */
#pragma once
// cMemDC wraps one device context: as a rule an off-screen memory DC with a bitmap of a given
// size that the caller draws into and then copies to the screen in one blit, or a DC the caller
// hands in. It remembers what each of its selections displaced, so that Destroy puts back what
// the DC held before and deletes exactly what the object made or was given to own. Colours are
// OLE colours (system colours allowed, -1 for none where a member says so).
//
// No member raises an error of its own (except SetDIBits for an empty array): a failing call is
// passed over, and a member that needs the DC does nothing while the object is not created.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/forms/forms.h"
#include "platform/gdi/gdi.h"
#include "runtime/object.h"

namespace qip {

class cMemDC : public runtime::Object {
  public:
    enum GdxBackStyles : int32_t { BS_TRANSPARENT = 1, BS_OPAQUE = 2, BS_NEWTRANSPARENT = 3 };
    // DrawText casts these to UINT for DrawTextEx. DT_LEFT and DT_TOP are 0, so they are what a
    // set without DT_CENTER, DT_RIGHT, DT_VCENTER or DT_BOTTOM gives. With DT_CALCRECT the
    // rectangle is measured instead of drawn and comes back through DrawText's reference
    // arguments.
    enum GdxDrawTextStyles : int32_t {
        DT_LEFT = 0,
        DT_TOP = 0,
        DT_CENTER = 1,
        DT_RIGHT = 2,
        DT_VCENTER = 4,
        DT_BOTTOM = 8,
        DT_WORDBREAK = 16,
        DT_SINGLELINE = 32,
        DT_EXPANDTABS = 64,
        DT_TABSTOP = 128,
        DT_NOCLIP = 256,
        DT_EXTERNALLEADING = 512,
        DT_CALCRECT = 1024,
        DT_NOPREFIX = 2048,
        DT_INTERNAL = 4096,
        DT_EDITCONTROL = 8192,
        DT_PATH_ELLIPSIS = 16384,
        DT_END_ELLIPSIS = 32768,
        DT_MODIFYSTRING = 65536,
        DT_RTLREADING = 131072,
        DT_WORD_ELLIPSIS = 262144
    };
    // Edge kinds for DrawEdge. The four single bits each name one outer or inner line, and the
    // rest are their ORs: EDGE_RAISED 5 = BDR_RAISEDOUTER 1 | BDR_RAISEDINNER 4, and EDGE_SUNKEN
    // 10 = 2 | 8.
    enum GdxBorderStyles : int32_t {
        BDR_RAISEDOUTER = 1,
        BDR_SUNKENOUTER = 2,
        BDR_RAISEDINNER = 4,
        BDR_SUNKENINNER = 8,
        BDR_OUTER = 3,
        BDR_INNER = 12,
        EDGE_RAISED = 5,
        EDGE_SUNKEN = 10,
        EDGE_ETCHED = 6,
        EDGE_BUMP = 9
    };
    // Sides for DrawEdge's Flags, one bit per side. The corner names are sums, as in BF_TOPLEFT 3
    // = BF_LEFT 1 | BF_TOP 2 and BF_RECT 15 = all four sides.
    enum GdxBorderFlags : int32_t {
        BF_LEFT = 1,
        BF_TOP = 2,
        BF_RIGHT = 4,
        BF_BOTTOM = 8,
        BF_TOPLEFT = 3,
        BF_TOPRIGHT = 6,
        BF_BOTTOMLEFT = 9,
        BF_BOTTOMRIGHT = 12,
        BF_RECT = 15,
        BF_DIAGONAL = 16
    };
    enum GdxExtTextOutStyles : int32_t { ETO_GRAYED = 1, ETO_OPAQUE = 2, ETO_CLIPPED = 4 };
    enum GdxDrawFrameControlType : int32_t {
        DFC_CAPTION = 1,
        DFC_MENU = 2,
        DFC_SCROLL = 3,
        DFC_BUTTON = 4,
        DFC_POPUPMENU = 5
    };
    // The low values repeat from group to group (DFCS_BUTTONCHECK, DFCS_CAPTIONCLOSE,
    // DFCS_MENUARROW and DFCS_SCROLLUP are all 0), so a style has a meaning only together with the
    // DFC type passed beside it. The values from DFCS_INACTIVE 256 up are state bits that are ORed
    // onto them.
    enum GdxDrawFrameControlStyle : int32_t {
        DFCS_BUTTONCHECK = 0,
        DFCS_BUTTONRADIOIMAGE = 1,
        DFCS_BUTTONRADIOMASK = 2,
        DFCS_BUTTONRADIO = 4,
        DFCS_BUTTON3STATE = 8,
        DFCS_BUTTONPUSH = 16,
        DFCS_CAPTIONCLOSE = 0,
        DFCS_CAPTIONMIN = 1,
        DFCS_CAPTIONMAX = 2,
        DFCS_CAPTIONRESTORE = 3,
        DFCS_CAPTIONHELP = 4,
        DFCS_MENUARROW = 0,
        DFCS_MENUCHECK = 1,
        DFCS_MENUBULLET = 2,
        DFCS_MENUARROWRIGHT = 4,
        DFCS_SCROLLUP = 0,
        DFCS_SCROLLDOWN = 1,
        DFCS_SCROLLLEFT = 2,
        DFCS_SCROLLRIGHT = 3,
        DFCS_SCROLLCOMBOBOX = 5,
        DFCS_SCROLLSIZEGRIP = 8,
        DFCS_SCROLLSIZEGRIPRIGHT = 16,
        DFCS_INACTIVE = 256,
        DFCS_PUSHED = 512,
        DFCS_CHECKED = 1024,
        DFCS_TRANSPARENT = 2048,
        DFCS_HOT = 4096,
        DFCS_ADJUSTRECT = 8192,
        DFCS_FLAT = 16384,
        DFCS_MONO = 32768
    };
    // lStyle for CreateBrush, stored as the LOGBRUSH style. BS_HOLLOW and BS_NULL are the same
    // value, 1; GdxHatchStyles supply lHatch for BS_HATCHED.
    enum GdxBrushStyle : int32_t {
        BS_SOLID = 0,
        BS_HOLLOW = 1,
        BS_NULL = 1,
        BS_HATCHED = 2,
        BS_PATTERN = 3,
        BS_INDEXED = 4,
        BS_DIBPATTERN = 5,
        BS_DIBPATTERNPT = 6,
        BS_PATTERN8X8 = 7,
        BS_DIBPATTERN8X8 = 8,
        BS_MONOPATTERN = 9
    };
    enum GdxHatchStyles : int32_t {
        HS_HORIZONTAL = 0,
        HS_VERTICAL = 1,
        HS_FDIAGONAL = 2,
        HS_BDIAGONAL = 3,
        HS_CROSS = 4,
        HS_DIAGCROSS = 5
    };
    // CreatePen's lStyle is one value from each group ORed together, and each group keeps to its
    // own bits: dash in PS_STYLE_MASK 15, end cap in 3840, join in 61440 and type in 983040. For
    // example, PS_GEOMETRIC | PS_ENDCAP_FLAT | PS_DASH = 65536 + 512 + 1 = 66049.
    enum GdxPenStyles : int32_t {
        PS_SOLID = 0,
        PS_DASH = 1,
        PS_DOT = 2,
        PS_DASHDOT = 3,
        PS_DASHDOTDOT = 4,
        PS_NULL = 5,
        PS_INSIDEFRAME = 6,
        PS_USERSTYLE = 7,
        PS_ALTERNATE = 8,
        PS_STYLE_MASK = 15,
        PS_ENDCAP_ROUND = 0,
        PS_ENDCAP_SQUARE = 256,
        PS_ENDCAP_FLAT = 512,
        PS_ENDCAP_MASK = 3840,
        PS_JOIN_ROUND = 0,
        PS_JOIN_BEVEL = 4096,
        PS_JOIN_MITER = 8192,
        PS_JOIN_MASK = 61440,
        PS_COSMETIC = 0,
        PS_GEOMETRIC = 65536,
        PS_TYPE_MASK = 983040
    };

    cMemDC() = default;
    ~cMemDC() override;  // Destroy, leaving the caller's pending error as it was
    std::string TypeName() const override { return "cMemDC"; }

    // ---- state, properties, colours and fonts ----
    win::HDC hDC() const { return hdc_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t FontHeight() const;
    runtime::Ref<forms::StdFont> Font() const;
    void Font(const runtime::Ref<forms::StdFont>& font);
    int32_t ForeColor() const;
    void ForeColor(int32_t color);
    int32_t BackColor() const;
    void BackColor(int32_t color);
    int32_t BackStyle() const;
    void BackStyle(int32_t style);
    win::HBRUSH DotBrush();
    win::HBRUSH Brush() const { return brush_; }
    void Brush(win::HBRUSH brush);
    win::HPEN Pen() const { return pen_; }
    void Pen(win::HPEN pen);
    runtime::Ref<forms::StdPicture> Image() const;
    // Tests ownBitmap_, not hdc_, the handle IsCreated tests, so the two can differ.
    bool IsMemoryDC() const { return ownBitmap_ != 0; }
    int32_t DrawMode() const;
    void DrawMode(int32_t mode);
    runtime::Ref<forms::StdFont> SystemIconFont() const;
    int32_t OsVersion();
    runtime::Ref<forms::StdFont> SystemMenuFont() const;

    win::HDC Init(int32_t PixelWidth = 0, int32_t PixelHeight = 0, win::HDC hParentDC = 0,
                  win::HDC hMemoryDC = 0);
    void Destroy();
    win::HBITMAP DetachBitmap(win::HBITMAP hNewBitmap = 0);
    bool IsCreated() const { return hdc_ != 0; }
    int32_t TranslateColor(int32_t clrColor) const;
    int32_t DeleteObject(win::HGDIOBJ hObject);

    // ---- drawing, blits, text and pictures ----
    void Cls(int32_t clrFill = -1, win::HBRUSH hbrFill = 0);
    // clrFill, when not -1, is used instead of hbrFill. The default right and bottom of -1 reach
    // the far edges through RectangleRule.
    void FillRect(int32_t LeftX = 0, int32_t TopY = 0, int32_t RightX = -1, int32_t BottomY = -1,
                  int32_t clrFill = -1, win::HBRUSH hbrFill = 0);
    void FillGradient(int32_t LeftX, int32_t TopY, int32_t RightX, int32_t BottomY,
                      int32_t clrFirst, int32_t clrSecond, bool bVertical = false);
    void DrawEdge(int32_t LeftX = 0, int32_t TopY = 0, int32_t RightX = -1, int32_t BottomY = -1,
                  int32_t Edge = BDR_SUNKENOUTER, int32_t Flags = BF_RECT);
    void DrawFrameControl(int32_t LeftX = 0, int32_t TopY = 0, int32_t RightX = -1,
                          int32_t BottomY = -1, int32_t Type_ = DFC_BUTTON,
                          int32_t Style = DFCS_BUTTONPUSH);
    void FrameRect(int32_t LeftX, int32_t TopY, int32_t RightX, int32_t BottomY,
                   int32_t clrFill = -1, win::HBRUSH hbrFill = 0);
    // A negative X1 skips the move, so the line starts at the DC's current position and successive
    // calls chain into a polyline.
    void DrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t clrLine = -1,
                  win::HPEN hpnLine = 0);
    // With every default, the whole image is copied to parentDC_ at 0, 0 with SRCCOPY.
    void BitBlt(win::HDC hdcDest = 0, int32_t xDest = 0, int32_t yDest = 0, int32_t nWidth = 0,
                int32_t nHeight = 0, int32_t xSrc = 0, int32_t ySrc = 0,
                win::DWORD dwRop = win::SRCCOPY);
    // Runs the other way from BitBlt: it copies into this object's DC from hdcSrc, or from
    // parentDC_ when hdcSrc is 0, with the same size defaults.
    void LoadBlt(win::HDC hdcSrc = 0, int32_t xSrc = 0, int32_t ySrc = 0, int32_t xDest = 0,
                 int32_t yDest = 0, int32_t nWidth = 0, int32_t nHeight = 0,
                 win::DWORD dwRop = win::SRCCOPY);
    void StretchBlt(win::HDC hdcDest = 0, int32_t xDest = 0, int32_t yDest = 0, int32_t nWidth = 0,
                    int32_t nHeight = 0, int32_t xSrc = 0, int32_t ySrc = 0, int32_t nSrcWidth = 0,
                    int32_t nSrcHeight = 0, win::DWORD dwRop = win::SRCCOPY);
    // Copies like BitBlt but leaves out each source pixel equal to the translated clrMask, so the
    // destination shows through there.
    void TransBlt(win::HDC hdcDest = 0, int32_t xDest = 0, int32_t yDest = 0, int32_t nWidth = 0,
                  int32_t nHeight = 0, int32_t xSrc = 0, int32_t ySrc = 0,
                  int32_t clrMask = 0xFF00FF);
    // Pixels of clrMask count as background. The image's shape is drawn in clrHighlight one pixel
    // right of and below its place, then in clrShadow in place.
    void DisabledBlt(win::HDC hdcDest = 0, int32_t xDest = 0, int32_t yDest = 0, int32_t nWidth = 0,
                     int32_t nHeight = 0, int32_t xSrc = 0, int32_t ySrc = 0,
                     int32_t clrMask = 0xFFFFFF, int32_t clrHighlight = kSysHighlight,
                     int32_t clrShadow = kSysShadow);
    // The coordinates are in-out: the rectangle DrawTextEx leaves is written back into them, which
    // is how a DT_CALCRECT call returns the size the text needs.
    void DrawText(const std::string& Text, int32_t& LeftX, int32_t& TopY, int32_t& RightX,
                  int32_t& BottomY, int32_t dtFlags = 0);
    void ExtTextOut(const std::string& Text, int32_t LeftX, int32_t TopY, int32_t RightX,
                    int32_t BottomY, int32_t xOffset = 0, int32_t yOffset = 0,
                    int32_t etoFlags = 0);
    // With clrMask -1 the bitmap is blitted with dwRop; any other clrMask draws it transparently
    // and dwRop goes unused. A zero nWidth or nHeight draws nothing.
    void PaintBitmap(win::HBITMAP hBmp, int32_t xDest, int32_t yDest, int32_t nWidth,
                     int32_t nHeight, int32_t xSrc = 0, int32_t ySrc = 0,
                     win::DWORD dwRop = win::SRCCOPY, int32_t clrMask = -1);
    // A width or height of 0 takes the picture's size in pixels, and an object not yet created is
    // first created at that size. Icons go through DrawIconEx and bitmaps through PaintBitmap;
    // other picture types draw nothing.
    void PaintPicture(const runtime::Ref<forms::StdPicture>& oPic, int32_t xDest = 0,
                      int32_t yDest = 0, int32_t nWidth = 0, int32_t nHeight = 0, int32_t xSrc = 0,
                      int32_t ySrc = 0, win::DWORD dwRop = win::SRCCOPY, int32_t clrMask = -1);
    // Renders the picture onto a temporary object filled with clrMask, then draws that here as a
    // disabled image.
    void PaintDisabledPicture(const runtime::Ref<forms::StdPicture>& oPic, int32_t xDest = 0,
                              int32_t yDest = 0, int32_t nWidth = 0, int32_t nHeight = 0,
                              int32_t xSrc = 0, int32_t ySrc = 0, int32_t clrMask = 0xFFFFFF,
                              int32_t clrHighlight = kSysHighlight, int32_t clrShadow = kSysShadow);
    runtime::Ref<forms::StdPicture> ExtractIcon(int32_t clrMask);
    runtime::Ref<forms::StdPicture> BitmapToPicture(win::HBITMAP hBmp,
                                                    win::HPALETTE hPal = 0) const;
    runtime::Ref<forms::StdPicture> IconToPicture(win::HICON hIcon) const;
    // Converts hundredths of a millimetre (2540 to the inch) to pixels at the screen's horizontal
    // DPI.
    double HM2Pix(double value) const;
    int32_t TextWidth(const std::string& sText) const;
    int32_t TextHeight(const std::string& sText) const;
    void NormalizeRect(int32_t& LeftX, int32_t& TopY, int32_t& RightX, int32_t& BottomY) const;
    // Any negative LeftX, including the default, removes the clip region. Otherwise the corners
    // may come in either order, because they are put in order first.
    void SetClipRect(int32_t LeftX = -1, int32_t TopY = 0, int32_t RightX = 0, int32_t BottomY = 0);
    // aBits: bottom-up 24-bit rows, DWORD-padded. Raises 9 for an empty array.
    void SetDIBits(int32_t xDest, int32_t yDest, int32_t nWidth, int32_t nHeight,
                   const std::vector<uint8_t>& aBits, win::DWORD dwRop = win::SRCCOPY);
    // The new brush goes to the caller; the object keeps no record of it.
    win::HBRUSH CreateBrush(int32_t clrFill, int32_t lStyle = BS_SOLID, int32_t lHatch = 0) const;
    win::HPEN CreatePen(int32_t clrOutline, int32_t lStyle = PS_SOLID, int32_t lWidth = 1) const;
    void Rectangle(int32_t LeftX = 0, int32_t TopY = 0, int32_t RightX = -1, int32_t BottomY = -1,
                   int32_t clrFill = -1, win::HBRUSH hbrFill = 0, int32_t clrOutline = -1,
                   win::HPEN hpnOutline = 0);
    // Draws only the outline, so no fill brush is used; RightX and BottomY follow FillRect's rule.
    void DrawEllipse(int32_t LeftX = 0, int32_t TopY = 0, int32_t RightX = -1, int32_t BottomY = -1,
                     int32_t clrOutline = -1, win::HPEN hpnOutline = 0);
    void SetPixel(int32_t LeftX, int32_t TopY, int32_t clrColor = 0xFFFFFF);
    int32_t GetPixel(int32_t LeftX, int32_t TopY) const;
    // When hpnOutline is given, it receives the pen this call used.
    void Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3 = 0, int32_t Y3 = 0,
             int32_t X4 = 0, int32_t Y4 = 0, int32_t clrOutline = -1,
             win::HPEN* hpnOutline = nullptr);

    static constexpr int32_t kSysHighlight = int32_t(0x80000014u);  // 3-D highlight
    static constexpr int32_t kSysShadow = int32_t(0x80000010u);     // button shadow

  private:
    void RectangleRule(int32_t& right, int32_t& bottom, int32_t left, int32_t top) const;
    void MakeSystemPalette();
    void FitPicture(const forms::StdPicture& pic, int32_t& nWidth, int32_t& nHeight);
    void Assign(win::HGDIOBJ& current, win::HGDIOBJ& saved, win::HGDIOBJ value,
                win::HGDIOBJ spared);

    // IsCreated and hDC() read this handle; 0 means no DC.
    win::HDC hdc_ = 0;
    // The size used wherever a width, height, right or bottom is left at its default.
    int32_t width_ = 0, height_ = 0;
    win::HBITMAP ownBitmap_ = 0, savedBitmap_ = 0;
    win::HPALETTE palette_ = 0, savedPalette_ = 0;
    win::HFONT font_ = 0, savedFont_ = 0;
    // Used as the destination of BitBlt, StretchBlt, TransBlt and DisabledBlt, and as the source
    // of LoadBlt, when these are given 0.
    win::HDC parentDC_ = 0;
    win::HBRUSH brush_ = 0, savedBrush_ = 0;
    win::HPEN pen_ = 0, savedPen_ = 0;
    win::HBRUSH dotBrush_ = 0;
    int32_t osVersion_ = 0;
};

}  // namespace qip
