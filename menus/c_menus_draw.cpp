// cMenus: measuring and drawing its items in the 3-D and the XP look.
#include <algorithm>

#include "menus/c_menus.h"
#include "runtime/convert.h"
#include "runtime/error.h"

namespace qip {

using runtime::Variant;

namespace {

// These high-bit colour values go to the surface unchanged; only LighterOrDarker turns one into
// plain RGB, through TranslateColor, before it splits the value into bytes.
constexpr int32_t kButtonFace = int32_t(0x8000000Fu);
constexpr int32_t kButtonShadow = int32_t(0x80000010u);
constexpr int32_t k3DHighlight = int32_t(0x80000014u);
constexpr int32_t kWhite = 0xFFFFFF;
constexpr int32_t kBlack = 0;

constexpr int32_t kCentred = 293;      // DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP
constexpr int32_t kTopLeft = 256;      // DT_NOCLIP
constexpr int32_t kRight = 258;        // DT_RIGHT | DT_NOCLIP
constexpr int32_t kLeftCentred = 292;  // DT_VCENTER | DT_SINGLELINE | DT_NOCLIP

// Halves with rounding to even, so an offset of 5 pixels gives 2 (2.5 rounds down) and 7 gives 4
// (3.5 rounds up).
int32_t Half(int32_t value) {
    return int32_t(runtime::RoundEven(value / 2.0));
}

void Text(cMemDC& D, const std::string& text, int32_t left, int32_t top, int32_t right,
          int32_t bottom, int32_t flags) {
    D.DrawText(text, left, top, right, bottom, flags);
}

}  // namespace

// Reads the font height of measureDC_, so that surface must exist and hold the current font. A
// draw style other than the two known leaves itemHeight_ as it was; a 15-pixel font gives 21 in
// 3-D and 24 in XP.
void cMenus::UpdateItemHeight() {
    if (drawStyle_ == mds_3D)
        itemHeight_ = measureDC_->FontHeight() + 6;
    else if (drawStyle_ == mds_XP)
        itemHeight_ = measureDC_->FontHeight() + 9;
}

// Text after the first "|" is never shown or measured: "Ctrl+S|x" shows "Ctrl+S", and text without
// a bar is shown whole.
std::string cMenus::AccelDisplayText(const std::string& keyAccel) {
    size_t bar = keyAccel.find('|');
    return bar == std::string::npos ? keyAccel : keyAccel.substr(0, bar);
}

bool cMenus::OnMeasureItem(win::WPARAM, win::LPARAM lParam) {
    auto* target = reinterpret_cast<win::MEASUREITEMSTRUCT*>(lParam);
    if (!target) return false;
    // Works on a copy and writes it back at the end, so the caller's structure changes only once
    // the size is settled.
    win::MEASUREITEMSTRUCT mis = *target;
    if (mis.CtlType != win::ODT_MENU) return false;
    Record r(ForID(mis.itemID));
    if (!r) return false;  // not an item of this object: the window's own procedure answers
    bool cancel = false;
    // The owner's handler starts from width 0 and the standard height; setting Cancel makes its
    // width and height the answer.
    if (r->OwnerDraw || itemOwnerDrawAll_) {
        int32_t width = 0, height = itemHeight_;
        MeasureItem.Raise(cancel, EventIndex(*r), width, height);
        if (cancel) {
            mis.itemWidth = win::UINT(width);
            mis.itemHeight = win::UINT(height);
        }
    }
    // Without a cancel the standard size overwrites whatever the handler left in width and height,
    // so an owner that sizes an item must also cancel.
    if (!cancel && (drawStyle_ == mds_3D || drawStyle_ == mds_XP))
        MeasureItemSize(*r, mis.itemWidth, mis.itemHeight);
    *target = mis;
    return true;
}

// A width is the caption plus fixed room for the mark column and margins. Caption 60 and
// accelerator 40 pixels give 132 in 3-D and 152 in XP; without an accelerator 83 and 92. Top items
// get the bare caption width, separators width 0 and height 9.
void cMenus::MeasureItemSize(const clsStoreMenu& r, win::UINT& width, win::UINT& height) const {
    bool xp = drawStyle_ == mds_XP;
    int32_t caption = measureDC_->TextWidth(r.Caption);
    if (r.TopMenu) {
        width = win::UINT(caption);
        height = win::UINT(itemHeight_);
    } else if (r.Separator) {
        width = 0;
        height = 9;
    } else if (!r.KeyAccel.empty()) {
        width = win::UINT(caption + measureDC_->TextWidth(AccelDisplayText(r.KeyAccel)) +
                          (xp ? 52 : 32));
        height = win::UINT(itemHeight_);
    } else {
        width = win::UINT(caption + (xp ? 32 : 23));
        height = win::UINT(itemHeight_);
    }
}

// Any menu draw request counts as answered, even under a style that neither look draws.
bool cMenus::OnDrawItem(win::WPARAM, win::LPARAM lParam) {
    auto* source = reinterpret_cast<const win::DRAWITEMSTRUCT*>(lParam);
    if (!source || source->CtlType != win::ODT_MENU) return false;
    win::DRAWITEMSTRUCT dis = *source;
    if (drawStyle_ == mds_3D)
        Draw3DItem(dis);
    else if (drawStyle_ == mds_XP)
        DrawXPItem(dis);
    return true;
}

runtime::Ref<forms::StdPicture> cMenus::ItemPicture(const clsStoreMenu& r) const {
    // Raises when an item has an Image key but no image list was given; the Image text is the key
    // into the list.
    if (!imageList_) runtime::Raise(runtime::errObjectNotSet);
    return imageList_->Item(Variant(r.Image))->Picture;
}

void cMenus::DrawMark(cMemDC& D, const clsStoreMenu& r, int32_t left, int32_t right, int32_t H,
                      int32_t color, bool& markDrawn) const {
    // mcs_Icon gives no mark, so markDrawn stays false and the caller paints the item's picture in
    // the checked box instead.
    const char* mark = r.CheckedStyle == mcs_Normal  ? "b"
                       : r.CheckedStyle == mcs_Radio ? "h"
                                                     : nullptr;
    if (!mark) return;
    // The mark is a glyph of the Marlett font, centred in the box across the full item height.
    D.Font(forms::MakeFont("Marlett", 12));
    D.ForeColor(color);
    Text(D, mark, left, 0, right, H, kCentred);
    markDrawn = true;
}

namespace {
// Unpacks the item-state bits of the draw request once per item.
struct ItemState {
    bool selected, disabled, checked, hot;
    explicit ItemState(win::UINT state)
        : selected(state & win::ODS_SELECTED),
          disabled(state & win::ODS_DISABLED),
          checked(state & win::ODS_CHECKED),
          hot(state & win::ODS_HOTLIGHT) {}
};
}  // namespace

// The steps both looks share before drawing: the item's record, the owner's turn at drawing it
// (nothing more when the owner did), and a surface of the item's size.
runtime::Ref<cMemDC> cMenus::BeginItem(const win::DRAWITEMSTRUCT& dis, Record& r) {
    // ForID looks up by identifier key; an item not of this object raises here.
    r = ForID(dis.itemID);
    if (!r) runtime::Raise(runtime::errInvalidCall);
    const win::RECT& rc = dis.rcItem;
    if (r->OwnerDraw || itemOwnerDrawAll_) {
        bool cancel = false;
        // The owner gets the real device context and rectangle; when it sets Cancel, nothing is
        // drawn here and its own drawing stands.
        DrawItem.Raise(cancel, IndexForID(r->ID), dis.hDC, (dis.itemState & win::ODS_SELECTED) != 0,
                       rc.left, rc.top, rc.right, rc.bottom);
        if (cancel) return nullptr;
    }
    // Everything is drawn off screen on a surface of the item's size and copied to the menu in one
    // BitBlt at the end, so partial drawing never shows.
    auto D = runtime::Make<cMemDC>();
    D->Init(rc.right - rc.left, rc.bottom - rc.top, 0, 0);
    D->Font(font_);
    D->BackStyle(1);
    return D;
}

void cMenus::Draw3DItem(const win::DRAWITEMSTRUCT& dis) {
    Record r;
    runtime::Ref<cMemDC> D = BeginItem(dis, r);
    if (!D) return;
    ItemState st(dis.itemState);
    bool hasPicture = !r->Image.empty();
    const win::RECT& rc = dis.rcItem;
    int32_t W = rc.right - rc.left, H = rc.bottom - rc.top;
    bool rtl = rightToLeft_;

    // The back colour goes down first; a top item then paints the button face over it.
    D->FillRect(0, 0, W, H, backColor_);
    if (r->TopMenu) {
        D->FillRect(0, 0, W, H, kButtonFace);
        if (st.disabled) {
            D->ForeColor(kWhite);
            // A disabled caption is drawn twice, white one pixel down and right, then the shadow
            // colour on top, for an engraved look.
            Text(*D, r->Caption, 1, 1, W + 1, H + 1, kCentred);
            D->ForeColor(kButtonShadow);
            Text(*D, r->Caption, 0, 0, W, H, kCentred);
        } else {
            if (st.selected)
                D->DrawEdge(0, 0, W, H, cMemDC::BDR_SUNKENOUTER, cMemDC::BF_RECT);
            else if (st.hot)
                D->DrawEdge(0, 0, W, H, cMemDC::BDR_RAISEDINNER, cMemDC::BF_RECT);
            D->ForeColor(kBlack);
            Text(*D, r->Caption, 0, 0, W, H, kCentred);
        }
    } else {
        // Tiles start at minus the item's offset modulo the picture size so they line up across
        // items: with rc.top 40 and a 32-pixel picture, rows start at y -8 and 24.
        if (hasBackPicture_ && backPictureWidth_ > 0 && backPictureHeight_ > 0) {
            for (int32_t x = -(rc.left % backPictureWidth_); x < W; x += backPictureWidth_)
                for (int32_t y = -(rc.top % backPictureHeight_); y < H; y += backPictureHeight_)
                    D->PaintPicture(backGroundPicture_, x, y, 0, 0, 0, 0, win::SRCCOPY, -1);
        }
        if (r->Separator) {
            // The two lines at y 4 and 5 sit inside the height of 9 measured for separators.
            D->DrawLine(0, 4, W, 4, kButtonShadow);
            D->DrawLine(0, 5, W, 5, kWhite);
        } else {
            // t centres the caption and iy a 16-pixel picture: H 21 with text 15 gives t 3 and iy
            // 2.
            int32_t t = Half(H - D->TextHeight(r->Caption));
            int32_t iy = Half(H - 16);
            std::string a = AccelDisplayText(r->KeyAccel);
            int32_t tw = D->TextWidth(a);
            // The caption starts 23 pixels in, past the 20-pixel mark box, and the accelerator
            // ends 9 pixels from the far edge; right-to-left mirrors both.
            auto texts = [&] {
                if (rtl)
                    Text(*D, r->Caption, 0, t, W - 23, H, kRight);
                else
                    Text(*D, r->Caption, 23, t, W, H, kTopLeft);
                if (!a.empty()) {
                    if (rtl)
                        Text(*D, a, 9, 0, W, H, kLeftCentred);
                    else
                        Text(*D, a, W - tw - 9, 0, W, H, kLeftCentred);
                }
            };
            if (!st.disabled) {
                if (st.selected) {
                    D->BackColor(highlightColor_);
                    D->ForeColor(highlightForeColor_);
                    int32_t x1 = 0, x2 = W;
                    // With a picture the highlight leaves the picture column unfilled: x1 moves to
                    // 21, or, right-to-left, x2 to W-21.
                    if (hasPicture) (rtl ? x2 : x1) = rtl ? W - 21 : 21;
                    D->FillRect(x1, 0, x2, H, highlightColor_);
                } else {
                    D->BackColor(kBlack);
                    D->ForeColor(foreColor_);
                }
                texts();
            } else {
                D->BackColor(backColor_);
                D->ForeColor(kWhite);
                texts();
                // This second pass puts the shadow colour one pixel up and left of the white text
                // drawn by texts().
                D->ForeColor(kButtonShadow);
                if (rtl)
                    Text(*D, r->Caption, -1, t - 1, W - 24, H - 1, kRight);
                else
                    Text(*D, r->Caption, 22, t - 1, W - 1, H - 1, kTopLeft);
                if (!a.empty()) {
                    if (rtl)
                        Text(*D, a, 8, -1, W, H, kLeftCentred);
                    else
                        Text(*D, a, W - tw - 10, -1, W, H, kLeftCentred);
                }
            }
            // The 20-pixel box on the picture side, 1 to 20 or W-20 to W-1, holds the mark or the
            // picture.
            int32_t boxLeft = rtl ? W - 20 : 1, boxRight = rtl ? W - 1 : 20;
            bool markDrawn = false;
            if (st.checked) {
                D->FillRect(boxLeft, 0, boxRight, H,
                            st.selected ? LighterOrDarker(backColor_) : kButtonFace);
                D->DrawEdge(boxLeft, 0, boxRight, H, cMemDC::BDR_SUNKENOUTER, cMemDC::BF_RECT);
                DrawMark(*D, *r, boxLeft, boxRight, H, kBlack, markDrawn);
            }
            // A picture shows only when no mark was drawn: for an unchecked item, or a checked one
            // with mcs_Icon.
            if (hasPicture && !markDrawn) {
                runtime::Ref<forms::StdPicture> p = ItemPicture(*r);
                if (p) {
                    int32_t x = rtl ? W - 19 : 3;
                    if (!st.disabled) {
                        // A selected unchecked picture gets a raised edge; a checked one keeps the
                        // sunken edge drawn above.
                        if (st.selected && !st.checked)
                            D->DrawEdge(boxLeft, 0, boxRight, H, cMemDC::BDR_RAISEDINNER,
                                        cMemDC::BF_RECT);
                        D->PaintPicture(p, x, iy, 16, 16, 0, 0, win::SRCCOPY, -1);
                    } else {
                        D->PaintDisabledPicture(p, x, iy, 16, 16, 0, 0, kWhite, k3DHighlight,
                                                kButtonShadow);
                    }
                }
            }
        }
    }
    D->BitBlt(dis.hDC, rc.left, rc.top, W, H, 0, 0, win::SRCCOPY);
}

void cMenus::DrawXPItem(const win::DRAWITEMSTRUCT& dis) {
    Record r;
    runtime::Ref<cMemDC> D = BeginItem(dis, r);
    if (!D) return;
    ItemState st(dis.itemState);
    bool hasPicture = !r->Image.empty();
    const win::RECT& rc = dis.rcItem;
    int32_t W = rc.right - rc.left, H = rc.bottom - rc.top;
    bool rtl = rightToLeft_;

    // Selected top items get the margin fill and a three-sided outline with no bottom, hot ones a
    // bordered highlight, others the button face.
    if (r->TopMenu) {
        D->ForeColor(kBlack);
        if (st.selected) {
            D->FillRect(0, 0, W, H, SC_XPMargin);
            D->DrawLine(0, 0, W, 0, kButtonShadow);
            D->DrawLine(0, 0, 0, H, kButtonShadow);
            D->DrawLine(W - 1, 0, W - 1, H, kButtonShadow);
        } else if (st.hot) {
            D->Rectangle(0, 0, W, H, SC_XPHighlight, 0, SC_XPBorder);
        } else {
            D->FillRect(0, 0, W, H, kButtonFace);
        }
        Text(*D, r->Caption, 0, 0, W, H, kCentred);
    } else {
        // The 24-pixel margin strip lies on the picture side, left, or right when right-to-left.
        D->FillRect(0, 0, W, H, SC_XPBack);
        if (rtl)
            D->FillRect(W - 24, 0, W, H, SC_XPMargin);
        else
            D->FillRect(0, 0, 24, H, SC_XPMargin);
        if (r->Separator) {
            // The separator starts 29 pixels in, leaving the margin clear.
            if (rtl)
                D->DrawLine(W - 29, 4, 0, 4, kButtonShadow);
            else
                D->DrawLine(29, 4, W, 4, kButtonShadow);
        } else {
            int32_t t = Half(H - D->TextHeight(r->Caption));
            int32_t iy = Half(H - 16);
            std::string a = AccelDisplayText(r->KeyAccel);
            int32_t tw = D->TextWidth(a);
            if (st.disabled) {
                D->ForeColor(kButtonShadow);
            } else {
                D->ForeColor(kBlack);
                // Only an enabled selected item gets the highlight rectangle, inset one pixel at
                // each side.
                if (st.selected) D->Rectangle(1, 0, W - 1, H, SC_XPHighlight, 0, SC_XPBorder);
            }
            if (rtl)
                Text(*D, r->Caption, 0, t, W - 32, H, kRight);
            else
                Text(*D, r->Caption, 32, t, W, H, kTopLeft);
            if (!a.empty()) {
                if (rtl)
                    Text(*D, a, 9, 0, W, H, kLeftCentred);
                else
                    Text(*D, a, W - tw - 9, 0, W, H, kLeftCentred);
            }
            bool markDrawn = false;
            // A disabled checked item keeps its mark, in the shadow colour, but gets no box.
            if (st.checked) {
                if (!st.disabled) {
                    int32_t fill = st.selected ? SC_XPHighlight : SC_XPFill;
                    if (rtl)
                        D->Rectangle(W - 23, 1, W - 2, H - 1, fill, 0, SC_XPBorder);
                    else
                        D->Rectangle(2, 1, 23, H - 1, fill, 0, SC_XPBorder);
                }
                DrawMark(*D, *r, rtl ? W - 24 : 2, rtl ? W - 2 : 20, H,
                         st.disabled ? kButtonShadow : kBlack, markDrawn);
            }
            if (hasPicture && !markDrawn) {
                runtime::Ref<forms::StdPicture> p = ItemPicture(*r);
                if (p) {
                    if (st.disabled) {
                        D->PaintDisabledPicture(p, rtl ? W - 20 : 4, iy, 16, 16, 0, 0, kWhite,
                                                k3DHighlight, kButtonShadow);
                    } else if (rtl) {
                        D->PaintPicture(p, W - 20, iy, 16, 16, 0, 0, win::SRCCOPY, -1);
                    } else if (st.selected) {
                        // The shadow is painted with kBlack as its last argument, the colour
                        // ShadowImage leaves in every pixel it did not recolour.
                        D->PaintPicture(ShadowImage(p), 4, iy + 2, 16, 16, 0, 0, win::SRCCOPY,
                                        kBlack);
                        D->PaintPicture(p, 2, iy, 16, 16, 0, 0, win::SRCCOPY, -1);
                    } else {
                        D->PaintPicture(p, 4, iy, 16, 16, 0, 0, win::SRCCOPY, -1);
                    }
                }
            }
        }
    }
    D->BitBlt(dis.hDC, rc.left, rc.top, W, H, 0, 0, win::SRCCOPY);
}

runtime::Ref<forms::StdPicture> cMenus::ShadowImage(
    const runtime::Ref<forms::StdPicture>& p) const {
    auto S = runtime::Make<cMemDC>();
    // Picture sizes come in HiMetric units and are converted to pixels, rounded to even.
    int32_t w = int32_t(runtime::RoundEven(measureDC_->HM2Pix(p->Width())));
    int32_t h = int32_t(runtime::RoundEven(measureDC_->HM2Pix(p->Height())));
    S->Init(w, h, 0, 0);
    S->PaintPicture(p, 0, 0, 0, 0, 0, 0, win::SRCCOPY, -1);
    // Each pixel that is not black becomes the button-shadow colour, giving a one-colour
    // silhouette; black pixels stay as they are.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (S->GetPixel(x, y) != 0) S->SetPixel(x, y, kButtonShadow);
    return S->Image();
}

int32_t cMenus::LighterOrDarker(int32_t color) {
    int32_t c = measureDC_->TranslateColor(color);
    // A one-entry cache: asking again for the last colour returns the last result without the HSL
    // round trip.
    if (c == cacheIn_) return cacheOut_;
    float h = 0, s = 0, l = 0;
    // The low byte of the translated colour is red, the next green, the third blue.
    RGBToHSL(c & 0xFF, (c / 256) & 0xFF, (c / 65536) & 0xFF, h, s, l);
    // Lightness rises by a fifth, capped at 1; above 0.99 it falls by a fifth instead. Grey
    // 128,128,128 (l 0.502) becomes 154,154,154, and white becomes 204,204,204.
    if (l <= 0.99f)
        l = std::min(l * 1.2f, 1.0f);
    else
        l = l * 0.8f;
    int32_t red = 0, green = 0, blue = 0;
    HSLToRGB(h, s, l, red, green, blue);
    int32_t result = red + green * 256 + blue * 65536;
    cacheIn_ = c;
    cacheOut_ = result;
    return result;
}

// Hue comes out in sixths of the colour wheel, from -1 to under 5, not in degrees: pure red
// 255,0,0 gives h 0, s 1, l 0.5.
void cMenus::RGBToHSL(int32_t red, int32_t green, int32_t blue, float& h, float& s, float& l) {
    float r = float(red) / 255.0f, g = float(green) / 255.0f, b = float(blue) / 255.0f;
    float mx = std::max({r, g, b}), mn = std::min({r, g, b});
    l = (mx + mn) / 2.0f;
    // Grey has no hue or saturation; returning here also avoids dividing by a zero d.
    if (mx == mn) {
        s = 0;
        h = 0;
        return;
    }
    s = l <= 0.5f ? (mx - mn) / (mx + mn) : (mx - mn) / (2.0f - mx - mn);
    float d = mx - mn;
    // When red is largest and blue exceeds green, h is negative; HSLToRGB takes that range through
    // its first branch.
    if (r == mx)
        h = (g - b) / d;
    else if (g == mx)
        h = 2.0f + (b - r) / d;
    else
        h = 4.0f + (r - g) / d;
}

// Rebuilds the largest and smallest channel from l and s, then places the middle one by the hue's
// sixth. For l 0.5 and s 1 the range is 0 to 1, so h 0 gives back 255,0,0.
void cMenus::HSLToRGB(float h, float s, float l, int32_t& red, int32_t& green, int32_t& blue) {
    float r, g, b;
    if (s == 0) {
        r = g = b = l;
    } else {
        float mn = l <= 0.5f ? l * (1.0f - s) : l - s * (1.0f - l);
        float mx = 2.0f * l - mn;
        float d = mx - mn;
        if (h < 0) {
            r = mx, g = mn, b = mn - h * d;
        } else if (h < 1) {
            r = mx, g = mn + h * d, b = mn;
        } else if (h < 2) {
            r = mn - (h - 2.0f) * d, g = mx, b = mn;
        } else if (h < 3) {
            r = mn, g = mx, b = mn + (h - 2.0f) * d;
        } else if (h < 4) {
            r = mn, g = mn - (h - 4.0f) * d, b = mx;
        } else {
            r = mn + (h - 4.0f) * d, g = mn, b = mx;
        }
    }
    // Channels round to even, so 153.6 becomes 154 and 152.5 becomes 152.
    red = int32_t(runtime::RoundEven(double(r * 255.0f)));
    green = int32_t(runtime::RoundEven(double(g * 255.0f)));
    blue = int32_t(runtime::RoundEven(double(b * 255.0f)));
}

}  // namespace qip
