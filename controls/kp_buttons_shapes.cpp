// The button's outline: the window region of each shape with the corner trims of its style, the
// face's extent, the inner regions of ovals and custom shapes, the scaled picture copy that custom
// shapes are cut from, and the one-pixel move of a custom shape while it is held.
#include <cmath>
#include <cstdlib>
#include <string>

#include "controls/kp_buttons.h"
#include "runtime/convert.h"

namespace qip {

namespace {

// Subtracts part from region in place and then deletes part, so callers pass a newly created
// region that they do not keep.
void Cut(win::HRGN region, win::HRGN part) {
    win::CombineRgn(region, region, part, win::RGN_DIFF);
    win::DeleteObject(part);
}

void CutPixel(win::HRGN region, int x, int y) {
    Cut(region, win::CreateRectRgn(x, y, x + 1, y + 1));
}

void CutTriangle(win::HRGN region, win::POINT a, win::POINT b, win::POINT c) {
    win::POINT pts[3] = {a, b, c};
    Cut(region, win::CreatePolygonRgn(pts, 3, win::WINDING));
}

// The rounded corners of styles 2 and 7, by the side they trim.
void CutLeftTriangles(win::HRGN region, int h) {
    // The top-left triangle has 2-pixel legs and the bottom-left one has 3-pixel legs measured up
    // from h; for h=20 the lower one is (0,20),(3,20),(0,17).
    CutTriangle(region, {0, 0}, {2, 0}, {0, 2});
    CutTriangle(region, {0, h}, {3, h}, {0, h - 3});
}
void CutRightTriangles(win::HRGN region, int w, int h) {
    CutTriangle(region, {w, 0}, {w - 2, 0}, {w, 2});
    CutTriangle(region, {w, h}, {w - 3, h}, {w, h - 3});
}

// The press step of each CustomClick direction.
win::POINT PressStep(int32_t customClick) {
    // Indexed by CustomClick from 0 to 8, and any other value gives a zero step. For example, 2
    // gives (1,-1), which moves the window one pixel right and one pixel up while it is held.
    static const win::POINT steps[9] = {{0, 0},  {0, -1}, {1, -1}, {-1, -1}, {1, 1},
                                        {-1, 1}, {1, 0},  {0, 1},  {-1, 0}};
    return customClick >= 0 && customClick <= 8 ? steps[customClick] : win::POINT{0, 0};
}

}  // namespace

// containerWindow_ holds the container's handle as decimal text. If the text does not start with a
// number, or the number is out of range, std::stoull throws and the handle becomes 0.
win::HWND kpButtons_H::ContainerHandle() const {
    try {
        return static_cast<win::HWND>(std::stoull(containerWindow_));
    } catch (...) {
        return 0;
    }
}

// Left and top stay as they are; only the size changes.
void kpButtons_H::ResizeControlPixels(int32_t width, int32_t height) {
    // The container's scale is twips.
    Move(Left(), Top(), width * ScreenTwipsPerPixel(), height * ScreenTwipsPerPixel());
}

// The face extents are reset, the memory DC's clip is lifted and both inset regions are freed
// before the window check. So even without a window, the control is left with a full-width face
// and no insets.
void kpButtons_H::BuildShapeRegion() {
    faceLeft_ = 0;
    faceRight_ = W();
    if (memoryDC_) win::SelectClipRgn(memoryDC_, 0);
    if (insetRegion2_) win::DeleteObject(insetRegion2_);
    if (insetRegion1_) win::DeleteObject(insetRegion1_);
    insetRegion1_ = insetRegion2_ = 0;
    if (!hWnd()) return;

    int32_t w = W(), h = H();
    win::HRGN region = 0;
    const bool trimsRounded = buttonStyle_ == 2 || buttonStyle_ == 7;
    // Style 3 trims its corner pixels only while the control is enabled.
    const bool trimsStyle3 = buttonStyle_ == 3 && IsEnabled();
    switch (buttonShape_) {
        case 0:
            // The right and bottom edges sit one past w and h, because a rectangle region excludes
            // those edges.
            region = win::CreateRectRgn(0, 0, w + 1, h + 1);
            // Style 1 trims all four corner pixels, while an enabled style 3 trims only the
            // bottom-left and top-right ones.
            if (buttonStyle_ == 1) {
                CutPixel(region, 0, 0);
                CutPixel(region, 0, h - 1);
                CutPixel(region, w - 1, h - 1);
                CutPixel(region, w - 1, 0);
            } else if (trimsStyle3) {
                CutPixel(region, 0, h - 1);
                CutPixel(region, w - 1, 0);
            } else if (trimsRounded) {
                CutLeftTriangles(region, h);
                CutRightTriangles(region, w, h);
            }
            break;
        case 1:
        case 2:
        case 3: {
            // The slant is about h+1. For h=23 it is 4*(24/4)=24 before rounding.
            int32_t slant = static_cast<int32_t>(runtime::RoundEven(4.0f * (float(h + 1) / 4.0f)));
            int32_t width = w;
            while (width - slant < 5) width += 5;
            if (width != w) {
                drawingDelayed_ = true;
                ResizeControlPixels(width, h);
                // W() is read again after the move, so the points below use the size the window
                // actually took.
                w = W();
                faceRight_ = w;
                drawingDelayed_ = false;
            }
            // The points are top-left, bottom-left, bottom-right and top-right. Shapes 1 and 3
            // slant the left edge and shapes 2 and 3 slant the right, so shape 1 keeps a vertical
            // right edge and shape 3 keeps none.
            win::POINT pts[4] = {{0, 0}, {0, h + 1}, {w + 1, h + 1}, {w + 1, 0}};
            if (buttonShape_ != 2) {
                pts[1] = {slant, h + 1};
                faceLeft_ = slant;
            }
            if (buttonShape_ != 1) {
                pts[3] = {w - slant + 1, 0};
                faceRight_ = w - slant;
            }
            region = win::CreatePolygonRgn(pts, 4, win::WINDING);
            // Corner trims apply only on a vertical side, so shape 3 gets no trims.
            if (buttonShape_ == 2) {  // the left edge is the vertical one
                if (buttonStyle_ == 1) {
                    CutPixel(region, 0, 0);
                    CutPixel(region, 0, h - 1);
                } else if (trimsStyle3) {
                    CutPixel(region, 0, h - 1);
                } else if (trimsRounded) {
                    CutLeftTriangles(region, h);
                }
            } else if (buttonShape_ == 1) {
                if (buttonStyle_ == 1) {
                    CutPixel(region, w - 1, h - 1);
                    CutPixel(region, w - 1, 0);
                } else if (trimsStyle3) {
                    CutPixel(region, w - 1, 0);
                } else if (trimsRounded) {
                    CutRightTriangles(region, w, h);
                }
            }
            break;
        }
        case 4:
        case 5:
        case 6:
            region = win::CreateEllipticRgn(0, 0, w, h);
            // Every style but 5 paints into the memory DC before the clip is lifted. Shape 6 gets
            // a one-pixel black frame, while shapes 4 and 5 get a mode-3 gradient from white to
            // grey, and gradientMode_ is restored afterwards.
            if (buttonStyle_ != 5 && memoryDC_) {
                if (buttonShape_ == 6) {
                    win::HBRUSH black = win::CreateSolidBrush(0);
                    win::FrameRgn(memoryDC_, region, black, 1, 1);
                    win::DeleteObject(black);
                } else {
                    int32_t keep = gradientMode_;
                    gradientMode_ = 3;
                    FillGradient(0xFFFFFF, 0x808080);
                    gradientMode_ = keep;
                }
                win::SelectClipRgn(memoryDC_, 0);
            }
            // These are ellipses one and two pixels inside the outline; the custom-shape path
            // below uses the first as the memory DC's clip.
            insetRegion1_ = win::CreateEllipticRgn(1, 1, w - 1, h - 1);
            insetRegion2_ = win::CreateEllipticRgn(2, 2, w - 2, h - 2);
            break;
        case 7:
        case 8: {
            if (pictureWidth_ == 0 || pictureHeight_ == 0) return;  // the window keeps its region
            drawingDelayed_ = true;
            // The button is resized to the picture's fitted size before its region is built, so
            // the region and the picture copy share one size.
            win::SIZE fit = FitPictureSize(w, h, pictureWidth_, pictureHeight_);
            ResizeControlPixels(fit.cx, fit.cy);
            w = W();
            h = H();
            faceRight_ = w;
            drawingDelayed_ = false;
            region = win::CreateRectRgn(0, 0, w, h);
            // BuildPictureCopy cuts the key-coloured runs from the region and creates both inset
            // regions. If it makes no copy, the insets stay null from the reset above, and the
            // region is freed without being applied.
            BuildPictureCopy(w, h, region);
            if (!insetRegion1_ || !insetRegion2_) {  // no bitmap to cut from
                win::DeleteObject(region);
                return;
            }
            win::RECT box{}, box1{}, box2{};
            win::GetRgnBox(region, &box);
            win::GetRgnBox(insetRegion1_, &box1);
            win::GetRgnBox(insetRegion2_, &box2);
            // Each inset is moved so its bounding box starts 1 and 2 pixels inside the region's
            // box. For example, box.left=3 and box1.left=2 shift inset 1 right by 3+1-2=2.
            win::OffsetRgn(insetRegion1_, box.left + 1 - box1.left, box.top + 1 - box1.top);
            win::OffsetRgn(insetRegion2_, box.left + 2 - box2.left, box.top + 2 - box2.top);
            if (memoryDC_) {
                // Shape 8 gets the white-to-grey gradient, and shape 7 gets a one-pixel frame in
                // the translated back colour.
                if (buttonShape_ == 8) {
                    int32_t keep = gradientMode_;
                    gradientMode_ = 3;
                    FillGradient(0xFFFFFF, 0x808080);
                    gradientMode_ = keep;
                } else {
                    win::HBRUSH brush = win::CreateSolidBrush(
                        static_cast<win::COLORREF>(TranslateColor(backColor_)));
                    win::FrameRgn(memoryDC_, region, brush, 1, 1);
                    win::DeleteObject(brush);
                }
                win::SelectClipRgn(memoryDC_, insetRegion1_);
            }
            break;
        }
        default:
            return;
    }
    // After a successful call the window takes over the region, so it is not deleted here.
    win::SetWindowRgn(hWnd(), region, 1);
}

void kpButtons_H::BuildPictureCopy(int32_t width, int32_t height, win::HRGN region) {
    if (!picture_) return;
    if (pictureCopy_) win::DeleteObject(pictureCopy_);
    pictureCopy_ = 0;
    // Picture kind 1 gets no copy, and the previous copy has already been freed above.
    if (pictureKind_ == 1) return;
    auto handle = static_cast<uintptr_t>(picture_->Handle);
    if (!handle || width <= 0 || height <= 0) return;
    // The bitmap is copied and scaled to exactly width by height.
    pictureCopy_ = win::CopyImage(handle, win::IMAGE_BITMAP, width, height, 0);
    if (!pictureCopy_) return;
    win::HDC dc = win::CreateCompatibleDC(hDC());
    win::HGDIOBJ first = win::SelectObject(dc, pictureCopy_);

    // The key is the top-left pixel; channels within 3 of it are transparent.
    auto split = [](int32_t c, int& r, int& g, int& b) {
        r = c & 0xFF;
        g = (c / 256) & 0xFF;
        b = (c / 65536) & 0xFF;
    };
    auto key = static_cast<int32_t>(win::GetPixel(dc, 0, 0));
    int kr, kg, kb;
    split(key, kr, kg, kb);
    // The insets start as the full client rectangle only when a region is being cut; every
    // transparent run then removes a widened strip from them.
    if (region) {
        if (insetRegion1_) win::DeleteObject(insetRegion1_);
        if (insetRegion2_) win::DeleteObject(insetRegion2_);
        insetRegion1_ = win::CreateRectRgn(0, 0, W(), H());
        insetRegion2_ = win::CreateRectRgn(0, 0, W(), H());
    }
    for (int y = 0; y <= height; ++y) {
        int start = -1;
        // Removes the run from start to x-1 on row y from the region. It removes the same run
        // grown by one pixel on every side from inset 1 and by two from inset 2. For a run from 5
        // to 8 on row 10, inset 1 loses columns 4 to 9 on rows 9 to 11.
        auto close = [&](int x) {
            if (region) {
                Cut(region, win::CreateRectRgn(start, y, x, y + 1));
                Cut(insetRegion1_, win::CreateRectRgn(start - 1, y - 1, x + 1, y + 2));
                Cut(insetRegion2_, win::CreateRectRgn(start - 2, y - 2, x + 2, y + 3));
            }
            start = -1;
        };
        for (int x = 0; x <= width; ++x) {
            int r, g, b;
            split(static_cast<int32_t>(win::GetPixel(dc, x, y)), r, g, b);
            bool match = std::abs(r - kr) <= 3 && std::abs(g - kg) <= 3 && std::abs(b - kb) <= 3;
            if (match) {
                // Pixels near the key are rewritten to the exact key colour, so the copy holds a
                // single transparent colour.
                win::SetPixel(dc, x, y, static_cast<win::COLORREF>(key));
                if (start < 0) start = x;
                // A run that reaches the last column has no non-matching pixel after it, so it is
                // closed here.
                if (x == width) close(x);
            } else if (start >= 0) {
                close(x);
            }
        }
    }
    win::SelectObject(dc, first);
    win::DeleteDC(dc);
    // The copy's size is recorded only after a copy was made and scanned.
    pictureCopyWidth_ = width;
    pictureCopyHeight_ = height;
}

bool kpButtons_H::MoveCustomShape() {
    // Only push-mode buttons with a CustomClick direction and a window move.
    if (customClick_ == 0 || mode_ != 0 || !hWnd()) return false;
    win::RECT r{};
    win::GetWindowRect(hWnd(), &r);
    win::POINT at{r.left, r.top};
    // The window rectangle is in screen coordinates; its corner is converted to the container's
    // client coordinates because MoveWindow takes those for a child.
    win::ScreenToClient(ContainerHandle(), &at);
    int32_t width = r.right - r.left, height = r.bottom - r.top;
    win::POINT step = PressStep(customClick_);
    bool pressed = PressedLook();
    // shapeMoved_ ensures the step is applied once per press and undone once per release. Only the
    // press move returns true, after the memory DC is prepared and the redraw counter is raised.
    if (pressed && !shapeMoved_) {
        win::MoveWindow(hWnd(), at.x + step.x, at.y + step.y, width, height, 1);
        shapeMoved_ = true;
        PrepareMemoryDC(0);
        ++redrawCount_;
        return true;
    }
    if (shapeMoved_ && !pressed) {
        win::MoveWindow(hWnd(), at.x - step.x, at.y - step.y, width, height, 1);
        shapeMoved_ = false;
    }
    return false;
}

}  // namespace qip
