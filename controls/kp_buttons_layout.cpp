// Where the caption and the picture go: the caption measured with the caption font, room kept for a
// small picture beside, above or below it, both placed in the usable band of the face and kept
// inside the face.
#include <algorithm>

#include "controls/kp_buttons.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace qip {

namespace {

// "||" is a line break in a caption.
std::string CaptionLines(const std::string& caption) {
    return runtime::Replace(caption, "||", "\r\n");
}

}  // namespace

// Scales by the smaller of the two ratios, so the aspect is kept and the picture may grow. For
// example, 60x40 available for a 32x16 picture gives ratios 1.875 and 2.5, so the result is 60x30.
// A zero or negative picture size gives {0,0}.
win::SIZE kpButtons_H::FitPictureSize(int32_t availableWidth, int32_t availableHeight,
                                      int32_t pictureWidth, int32_t pictureHeight) {
    if (pictureWidth <= 0 || pictureHeight <= 0) return {};
    double rw = double(availableWidth) / pictureWidth, rh = double(availableHeight) / pictureHeight;
    double ratio = rw <= rh ? rw : rh;
    return {static_cast<int32_t>(runtime::RoundEven(pictureWidth * ratio)),
            static_cast<int32_t>(runtime::RoundEven(pictureHeight * ratio))};
}

// Sets captionRect_ and pictureRect_. rebuild, which is also forced for large pictures, rebuilds
// pictureCopy_ at the new picture size.
void kpButtons_H::LayoutContent(bool rebuild) {
    const int32_t w = W(), h = H(), s = pictureSizePixels_;
    const bool present = PicturePresent();
    const bool captioned = !caption_.empty();

    // The usable band of the face: left L, width B, right R.
    int32_t l = 0, b = faceRight_, r = w;
    // For example, shape 1 with faceLeft_ 30 starts the band at 30 - 10 + 3 = 23 and makes it W()
    // - 23 wide.
    switch (buttonShape_) {
        case 1:
            l = faceLeft_ - faceLeft_ / 3 + 3;
            b = w - l;
            break;
        case 2:
            r = faceRight_ + (w - faceRight_) / 3;
            b = r;
            break;
        case 3:
            l = faceLeft_ - faceLeft_ / 3 + 3;
            r = faceRight_ + (w - faceRight_) / 3;
            b = r - l;
            break;
        case 7:
        case 8:
            l = 3;
            b = r = faceRight_ - 3;
            break;
        default:
            break;
    }

    // Room for a picture of 32 pixels or less.
    int32_t pl = 0, pr = 0, pt = 0, pb = 0;
    bool beside = false, stacked = false;
    // Only pictures of 32 pixels or less take room beside the caption. pictureAlign_ 0 and 1 put
    // it on the left, 2 and 3 on the right, 4 above and 5 below.
    if (present && s <= 32) {
        switch (pictureAlign_) {
            case 0:
            case 1:
                pl = s, beside = true;
                break;
            case 2:
            case 3:
                pr = s, beside = true;
                break;
            case 4:
                pt = s, stacked = true;
                break;
            case 5:
                pb = s, stacked = true;
                break;
            default:
                break;
        }
    }

    win::RECT cap{0, 0, 0, 0};
    int32_t tw = 0, th = 0;
    if (captioned) {
        std::string text = CaptionLines(caption_);
        // The caption is measured in the band less any picture and an 8-pixel margin. Without
        // memoryDC_, this bound itself is taken as the text size.
        win::RECT m{0, 0, b - (beside ? s : 0) - 8, h - 8 - (stacked ? s : 0)};
        if (memoryDC_)
            win::DrawText(memoryDC_, text.c_str(), -1, &m, win::DT_CALCRECT | win::DT_WORDBREAK);
        tw = m.right - m.left;
        th = m.bottom - m.top;
        // The embossed copies are offset, so an embossed caption needs 2 more pixels each way.
        if (captionStyle_ != 0) tw += 2, th += 2;
        int32_t left = 0;
        switch (captionAlign_) {
            case 0:
                left = l + 4 + pl + (pl > 0 ? 4 : 0);
                break;
            case 1:
                left = r - pr - tw - 4 - (pr > 0 ? 4 : 0);
                break;
            case 2:
                // Centred with pictureAlign_ 1, the caption and picture are centred as a group
                // with a 4-pixel gap. For example, l = 0, b = 100, tw = 40 and pl = 16 put the
                // caption at 40 and the picture at 20.
                if (pl > 0 && pictureAlign_ == 1)
                    left = l + (b - (tw + pl + 4)) / 2 + 4 + pl;
                else if (pr > 0 && pictureAlign_ == 3)
                    left = l + (b - (tw + pr + 4)) / 2;
                else
                    left = l + (b - pl - pr - tw) / 2 + pl;
                break;
            default:
                break;
        }
        cap = {left, 0, left + tw, th};
    }

    win::RECT pic{0, 0, 0, 0};
    auto down = [&](int32_t dy) { cap.top += dy, cap.bottom += dy; };
    if (!present) {
        down((h - th) / 2);
    } else {
        int32_t px = 0, py = 0;
        switch (pictureAlign_) {
            case 0:
                px = l + 4;
                break;
            case 1:
                px = captioned ? cap.left - pl - 4 : l + 4;
                break;
            case 2:
                px = r - 4 - pr;
                break;
            case 3:
                px = captioned ? cap.right + 4 : r - 4 - pr;
                break;
            case 4: {
                // With the picture above, it sits c/2 down and the caption 2 pixels below it. For
                // example, h = 60, th = 16 and s = 24 give a picture at 10 and a caption top of
                // 36.
                int32_t c = h - (th + pt);
                py = c / 2;
                down(c / 2 + pt + 2);
                break;
            }
            case 5: {
                int32_t c = h - (th + pb);
                // With the picture below, the caption starts c/2 + 2 down and the picture 4 pixels
                // under the caption's height.
                py = c / 2 + th + 4;
                down(c / 2 + 2);
                break;
            }
            default:
                break;
        }
        if (pictureAlign_ == 4 || pictureAlign_ == 5) {
            px = l + (b - s) / 2;
        } else {
            down((h - th) / 2);
            py = (h - s) / 2;
        }
        pic = {px, py, px + s, py + s};
    }

    // Clamping only trims the rectangle, 4 pixels inside the band and 5 from the bottom. It never
    // moves it, so a large caption is cut rather than shifted.
    auto clampToFace = [&](win::RECT& rc) {
        rc.top = std::max(rc.top, 4);
        rc.left = std::max(rc.left, l + 4);
        rc.right = std::min(rc.right, r - 4);
        rc.bottom = std::min(rc.bottom, h - 5);
    };
    clampToFace(cap);
    captionRect_ = cap;

    // A picture size of 40 fills the face, 1 pixel in on shape 6 and 3 pixels in on others. Shape
    // 7 and higher take the whole control. Other sizes above 32 are fitted into the band less 12
    // pixels and centred.
    if (s <= 32) {
        clampToFace(pic);
    } else if (s == 40) {
        pic = buttonShape_ == 6 ? win::RECT{1, 1, w - 1, h - 1} : win::RECT{3, 3, w - 3, h - 3};
        rebuild = true;
    } else if (buttonShape_ >= 7) {
        pic = {0, 0, w, h};
    } else if (present) {
        win::SIZE fit = FitPictureSize(b - 12, h - 12, pictureWidth_, pictureHeight_);
        int32_t px = l + (b - fit.cx) / 2, py = (h - fit.cy) / 2;
        pic = {px, py, px + fit.cx, py + fit.cy};
        rebuild = true;
    }
    pictureRect_ = pic;
    if (rebuild) BuildPictureCopy(pic.right - pic.left, pic.bottom - pic.top, 0);
}

}  // namespace qip
