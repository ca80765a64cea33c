#pragma once
// A form with two dialog buttons of 89 x 27 pixels (an "OK" button and the Get Data button), the
// renderer's hand-back of each redraw, pictures from pixel functions, and pixel reading.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <set>
#include <utility>
#include <vector>

#include "controls/kp_buttons.h"
#include "platform/forms/testing.h"
#include "platform/gdi/gdi.h"
#include "platform/system/system.h"

namespace button_test {

using qip::kpButtons_H;

// A picture that owns its bitmap or icon.
class OwnedPicture : public forms::StdPicture {
  public:
    ~OwnedPicture() override {
        if (Type == forms::vbPicTypeIcon)
            win::DestroyIcon(static_cast<win::HICON>(Handle));
        else
            win::DeleteObject(static_cast<win::HGDIOBJ>(Handle));
    }
};

// A w x h bitmap picture whose pixels come from f(x, y) (COLORREF).
template <class F>
runtime::Ref<forms::StdPicture> BitmapPicture(int w, int h, F f) {
    std::vector<uint32_t> rows(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            win::COLORREF c = f(x, y);
            rows[size_t(y * w + x)] =
                uint32_t(win::GetRValue(c) << 16 | win::GetGValue(c) << 8 | win::GetBValue(c));
        }
    auto p = runtime::Make<OwnedPicture>();
    p->Type = forms::vbPicTypeBitmap;
    p->Handle = static_cast<intptr_t>(win::CreateBitmap(w, h, 1, 32, rows.data()));
    p->WidthPx = w;
    p->HeightPx = h;
    return p;
}

// What the renderer handed back at the last redraw.
class ProbeButton : public kpButtons_H {
  public:
    using kpButtons_H::kpButtons_H;
    RendererExchange last;

  protected:
    void Rendered(const RendererExchange& x) override { last = x; }
};

class frmDraw : public forms::Form {
  public:
    frmDraw() : Form("frmDraw") {}
    ProbeButton cmdOK{*this, "cmdOK"};
    ProbeButton cmdGet{*this, "cmdGet"};

  protected:
    void Designer() override {
        Move(0, 0, 6000, 4000);
        cmdOK.Move(120, 120, 1335, 405);  // 89 x 27 pixels
        cmdGet.Move(120, 720, 1335, 405);
        qip::StoreDialogButton(cmdOK.Stored(), "OK");
        qip::StoreDialogButton(cmdGet.Stored(), "Get Data");
        cmdGet.Stored().WriteProperty(
            "Font", runtime::Variant(forms::MakeFont("MS Sans Serif", 9.75, true)));
        cmdGet.Stored().WriteProperty("cFore", int32_t{33023});
        cmdGet.Stored().WriteProperty("cFHover", int32_t{33023});
    }
};

class ButtonTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sys::ResetForTests();
        forms::ResetForTests();
        baseline = win::LiveObjects();
        form = std::make_unique<frmDraw>();
        form->Show(forms::vbModeless);
    }
    void TearDown() override {
        form.reset();
        forms::ResetForTests();
    }
    ProbeButton& ok() { return form->cmdOK; }
    ProbeButton& get() { return form->cmdGet; }
    static win::COLORREF Px(kpButtons_H& b, int x, int y) { return win::GetPixel(b.hDC(), x, y); }
    // Sets the button's size in pixels.
    static void Size(kpButtons_H& b, int w, int h) {
        b.Move(b.Left(), b.Top(), w * 15.0, h * 15.0);
    }
    // A point of the button on the screen.
    static win::POINT Screen(kpButtons_H& b, int x, int y) {
        win::POINT p{x, y};
        win::ClientToScreen(b.hWnd(), &p);
        return p;
    }
    static void MoveOnto(kpButtons_H& b, int x = 20, int y = 10) {
        win::MouseInput(win::WM_MOUSEMOVE, Screen(b, x, y));
    }
    static void Press(kpButtons_H& b, int x = 20, int y = 10) {
        win::MouseInput(win::WM_LBUTTONDOWN, Screen(b, x, y));
    }
    static void Release(kpButtons_H& b, int x = 20, int y = 10) {
        win::MouseInput(win::WM_LBUTTONUP, Screen(b, x, y));
    }
    // The points of (0, 0, w, h) outside the button's window region.
    static std::set<std::pair<int, int>> Outside(kpButtons_H& b) {
        std::set<std::pair<int, int>> out;
        win::HRGN r = win::CreateRectRgn(0, 0, 0, 0);
        win::GetWindowRgn(b.hWnd(), r);
        for (int y = 0; y < b.ScaleHeight(); ++y)
            for (int x = 0; x < b.ScaleWidth(); ++x)
                if (!win::PtInRegion(r, x, y)) out.insert({x, y});
        win::DeleteObject(r);
        return out;
    }
    win::GdiCounts baseline;
    std::unique_ptr<frmDraw> form;
};

struct Rect {
    int l, t, r, b;
    bool operator==(const Rect&) const = default;
};
inline Rect R(const win::RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}
inline std::ostream& operator<<(std::ostream& o, const Rect& r) {
    return o << "(" << r.l << ", " << r.t << ", " << r.r << ", " << r.b << ")";
}

}  // namespace button_test
