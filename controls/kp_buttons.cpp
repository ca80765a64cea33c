/*
 * Implements the kpButtons_H control's property setters, option-group bookkeeping, input handling
 * and persistence. Most setters follow the same path: check the range, store the field, rebuild
 * shape or layout where needed, call RedrawButton and report the persisted key through
 * PropertyChanged. Option-mode buttons find one another through window properties on their
 * container, which hold live-object ids. Mouse and key handlers set the pressed and hover flags, a
 * 50 ms timer ends the hover, and ClickHandling turns a recorded left button into a value change
 * and Click. ReadProperties assigns fields directly inside DelayDrawing(true), then replays the
 * derived steps once.
 */
#include "controls/kp_buttons.h"

#include <string>

#include "runtime/convert.h"
#include "runtime/strings.h"

namespace qip {

using forms::kButtonFace;
using forms::kButtonText;

namespace {

// SetTimer and KillTimer both use this id, and it is also stored in "kp_TimerID" so that
// HoverTimerProc can hand it back to the tick that kills the timer.
constexpr win::UINT_PTR kHoverTimerId = 237;

// Both ends are inclusive: InRange(7, 0, 7) is true and InRange(8, 0, 7) is false. Setters return
// on a false result without notifying.
bool InRange(int32_t v, int32_t lo, int32_t hi) {
    return v >= lo && v <= hi;
}

// The posted key-down parameter (repeat count 1 and the scan code) of each arrow key.
win::LPARAM ArrowParam(int16_t keyCode) {
    // A zero result also means "not an arrow key" to KeyDown and KeyUp, which test the return
    // value directly.
    switch (keyCode) {
        case 39:
            return 0x4D0001;
        case 40:
            return 0x500001;
        case 37:
            return 0x4B0001;
        case 38:
            return 0x480001;
        default:
            return 0;
    }
}

// Any runtime::Error from the read or the conversion gives def, so one malformed stored value does
// not stop ReadProperties.
int32_t ReadLong(const forms::PropertyBag& bag, const char* key, int32_t def) {
    try {
        return runtime::CLng(bag.ReadProperty(key, def));
    } catch (const runtime::Error&) {
        return def;
    }
}

// Same fallback as ReadLong, converting with CBool.
bool ReadBool(const forms::PropertyBag& bag, const char* key, bool def) {
    try {
        return runtime::CBool(bag.ReadProperty(key, def));
    } catch (const runtime::Error&) {
        return def;
    }
}

template <class T>
runtime::Ref<T> ReadObject(const forms::PropertyBag& bag, const char* key) {
    // A missing key reads as Nothing, and any non-object value gives an empty Ref, so callers must
    // test the result before using it.
    runtime::Variant v = bag.ReadProperty(key, runtime::Variant::Nothing());
    return v.IsObject() ? v.ObjAs<T>() : runtime::Ref<T>();
}

}  // namespace

kpButtons_H::kpButtons_H(forms::Form& form, std::string name, forms::Control* container)
    : forms::UserControl(form, std::move(name), container) {
    // This id, not the pointer, goes into window properties, and the timer and option-group
    // lookups resolve it through FindLiveObject.
    liveId_ = win::RegisterLiveObject(this);
}

kpButtons_H::~kpButtons_H() {
    // Terminate while the object is still a button (the base class cannot reach it any more).
    if (hWnd()) DestroyWindow();
    win::UnregisterLiveObject(liveId_);
}

void kpButtons_H::DesignerMessage(const std::string& text, const std::string& title) {
    // At run time nothing is shown, and the calling setter still returns or continues exactly as
    // it would at design time.
    if (DesignMode()) forms::MsgBox(text, forms::vbInformation | forms::vbOKOnly, title);
}

bool kpButtons_H::IsEnabled() const {
    // Before the window exists this falls back to the base flag. Enabled(bool) uses it to skip
    // changes that would do nothing.
    return hWnd() ? win::IsWindowEnabled(hWnd()) != 0 : Control::Enabled();
}

// ---- properties --------------------------------------------------------------------------

void kpButtons_H::ButtonStyle(int32_t v) {
    if (!InRange(v, 0, 7)) return;
    int32_t old = buttonStyle_;
    buttonStyle_ = v;
    // Shapes 0 to 3 rebuild their region on every style change. Shapes 4 to 6 rebuild only when
    // the change enters or leaves style 5, and custom shapes 7 and 8 never do. For example, shape
    // 5 going from style 2 to 5 rebuilds, while style 2 to 3 does not.
    if (buttonShape_ < 4 || ((old == 5 || v == 5) && buttonShape_ < 7)) BuildShapeRegion();
    LayoutContent(false);
    RefreshDerived("BackColor");
    RedrawButton();
    // ButtonStyle is persisted under the key "BackStyle", matching ReadProperties and
    // WriteProperties.
    PropertyChanged("BackStyle");
}

void kpButtons_H::Mode(int32_t v) {
    if (!InRange(v, 0, 2)) return;
    // When the button leaves option mode, it leaves the group while mode_ still reads 2.
    if (mode_ == 2 && v != 2) UpdateOptionGroup(-1);
    if (mode_ != 2 && v == 2) {
        mode_ = v;  // a member of the group from here on
        UpdateOptionGroup(1);
    }
    // mode_ still holds the old nonzero mode here. value(false) is accepted in any mode, so a
    // toggle or option button going to command mode always ends unchecked.
    if (mode_ != 0 && v == 0) value(false);
    mode_ = v;
    RedrawButton();
    PropertyChanged("Mode");
}

void kpButtons_H::SetAccessKeyFromCaption(const std::string& caption) {
    // The scan runs from the end, so the last single '&' marks the key and each "&&" pair is
    // skipped as a literal ampersand. For example, "A&&B" gives no key, "Save && &Exit" gives "E",
    // and a trailing "Go&" gives no key. The key keeps the case of the caption's character.
    std::u32string c = runtime::ToU32(caption);
    std::string key;
    for (size_t i = c.size(); i-- > 0;) {
        if (c[i] != U'&') continue;
        if (i > 0 && c[i - 1] == U'&') {  // a literal ampersand
            --i;
            continue;
        }
        if (i + 1 < c.size()) key = runtime::ToU8(std::u32string(1, c[i + 1]));
        break;
    }
    // A caption without a marker clears the key of an earlier caption.
    accessKey_ = key;
    AccessKeys(key);
}

void kpButtons_H::Caption(const std::string& v) {
    // The access key is derived before caption_ is stored, so a caption that fails conversion
    // leaves the old caption in place.
    SetAccessKeyFromCaption(v);
    caption_ = v;
    LayoutContent(false);
    RedrawButton();
    PropertyChanged("Caption");
}

void kpButtons_H::CaptionAlign(int32_t v) {
    if (!InRange(v, 0, 2)) return;
    // When the picture alignment is 4 or 5 and a picture is present, only alignment 2 is accepted.
    // PictureAlign itself calls CaptionAlign(2) for those alignments.
    if (v != 2 && (pictureAlign_ == 4 || pictureAlign_ == 5) && PicturePresent()) {
        DesignerMessage(
            "When button images are aligned top/bottom center, \r\nbutton captions can only be "
            "center aligned");
        return;
    }
    captionAlign_ = v;
    LayoutContent(false);
    RedrawButton();
    PropertyChanged("CapAlign");
}

void kpButtons_H::CaptionStyle(int32_t v) {
    if (!InRange(v, 0, 2)) return;
    captionStyle_ = v;
    PropertyChanged("CapStyle");
    // "CapStyle" is reported in every case, but layout and redraw run only when there is caption
    // text to restyle.
    if (!caption_.empty()) {
        LayoutContent(false);
        RedrawButton();
    }
}

void kpButtons_H::CustomClick(int32_t v) {
    if (!InRange(v, 0, 8)) return;
    // The value is stored even on non-custom shapes. The warning appears only at design time.
    if (buttonShape_ < 7 && v > 0)
        DesignerMessage("This property has no effect unless the Button Shape is a custom shape.");
    customClick_ = v;
    PropertyChanged("CustomClick");
}

void kpButtons_H::ButtonShape(int32_t v) {
    if (!InRange(v, 0, 8)) return;
    if (v >= 7) {
        // Custom shapes 7 and 8 need a picture whose kind is not 1; Picture treats kind 1 as an
        // icon.
        if (!picture_ || pictureKind_ == 1) {
            DesignerMessage(
                "The Picture Property must be assigned first and must be a bitmap or JPEG.");
            return;
        }
        // PictureSize(4) gives 4*8+16 = 48 pixels. It must run before buttonShape_ becomes 7 or 8,
        // because PictureSize refuses to change the size of custom shapes.
        if (pictureSizePixels_ != 48) {
            DelayDrawing(true);
            PictureSize(4);
            drawingDelayed_ = false;
        }
    }
    buttonShape_ = v;
    // Every shape change resets the caption to alignment 2 directly, bypassing CaptionAlign's
    // check and its "CapAlign" notification.
    captionAlign_ = 2;
    ResizeHandling();
    DelayDrawing(false);
    PropertyChanged("Shape");
}

void kpButtons_H::Picture(runtime::Ref<forms::StdPicture> v) {
    picture_ = v;
    // A size of 0 becomes 16 pixels, which is PictureSize index 0.
    if (pictureSizePixels_ == 0) pictureSizePixels_ = 16;
    // The custom-shape checks below read pictureKind_ after this refresh.
    RefreshDerived("Picture");
    if (buttonShape_ < 7) {
        LayoutContent(true);
        RedrawButton();
    } else {
        if (!picture_) {
            ButtonShape(0);
        } else if (pictureKind_ == 1) {
            // The shape is reset directly, so no "Shape" notification is sent for it.
            buttonShape_ = 0;
            DesignerMessage(
                "Icons cannot be used for custom buttons. Only use bitmaps or JPEGs.\r\n"
                "Button was changed to Rectangular shaped.");
        }
        ResizeHandling();
    }
    PropertyChanged("Image");
}

void kpButtons_H::PictureAlign(int32_t v) {
    if (!InRange(v, 0, 5)) return;
    pictureAlign_ = v;
    // CaptionAlign(2) always passes its own check and sends its own "CapAlign" notification.
    if (v == 4 || v == 5) CaptionAlign(2);
    LayoutContent(false);
    RedrawButton();
    PropertyChanged("ImgAlign");
}

void kpButtons_H::Enabled(bool v) {
    if (v == IsEnabled()) return;
    forms::UserControl::Enabled(v);
    // For style 3 in command mode on shapes 0 to 3, the region and the layout are rebuilt between
    // DelayDrawing(true) and DelayDrawing(false) instead of a plain redraw.
    if (buttonStyle_ == 3 && mode_ == 0 && buttonShape_ <= 3) {
        DelayDrawing(true);
        BuildShapeRegion();
        LayoutContent(false);
        DelayDrawing(false);
    } else {
        RedrawButton();
    }
    PropertyChanged("Enabled");
}

void kpButtons_H::ShowFocusRect(bool v) {
    showFocusRect_ = v;
    if (!showDefaultLook_) {
        RedrawButton();
    } else if (!DesignMode()) {
        showDefaultLook_ = false;
        RedrawButton();
    } else {
        DesignerMessage(
            "The focus rectangle may appear on default buttons ONLY while in design mode, \r\n"
            "but will not appear when the form is running.");
    }
    PropertyChanged("Focus");
}

void kpButtons_H::value(bool v) {
    // Only checking is refused in command mode. Unchecking is always accepted.
    if (v && mode_ == 0) {
        DesignerMessage("This property is not applicable for command button modes.");
        return;
    }
    value_ = v;
    // value_ must be set first. Action 0 reaches the default case, and only the unchecking loop at
    // the top of UpdateOptionGroup does the work, because that loop requires this button to be
    // checked.
    if (v && mode_ == 2) UpdateOptionGroup(0);
    RedrawButton();
    PropertyChanged("Value");
}

int32_t kpButtons_H::PictureSize() const {
    // Integer division: 16 gives 0, 24 gives 1, 48 gives 4. A stored 20 also gives 0, because 20/8
    // = 2.
    return pictureSizePixels_ / 8 - 2;
}

void kpButtons_H::PictureSize(int32_t v) {
    if (!InRange(v, 0, 4)) return;
    if (buttonShape_ >= 7) {
        DesignerMessage("The picture size cannot be changed for Shaped buttons");
        return;
    }
    // Index 0 gives 16 pixels and index 4 gives 48, in steps of 8.
    pictureSizePixels_ = static_cast<int16_t>(v * 8 + 16);
    LayoutContent(true);
    RedrawButton();
    PropertyChanged("ImgSize");
}

void kpButtons_H::MousePointer(int16_t v) {
    // There is no range check here. MouseIcon sets 99 after it accepts an icon.
    mousePointer_ = v;
    PropertyChanged("mPointer");
}

void kpButtons_H::MouseIcon(runtime::Ref<forms::StdPicture> v) {
    // Clearing the icon changes neither mousePointer_ nor the "mIcon" notification.
    if (!v) {
        mouseIcon_.reset();
        return;
    }
    // The window takes only icons and cursors.
    if (v->Type != forms::vbPicTypeIcon) {
        DesignerMessage("Invalid picture", "Select .ico Or .cur Files Only");
        return;
    }
    mouseIcon_ = v;
    MousePointer(99);
    PropertyChanged("mIcon");
}

void kpButtons_H::Font(runtime::Ref<forms::StdFont> f) {
    // The base class stores the font first, so RefreshDerived and LayoutContent measure with the
    // new font.
    forms::UserControl::Font(f);
    RefreshDerived("Font");
    LayoutContent(false);
    RedrawButton();
    PropertyChanged("Font");
}

int32_t kpButtons_H::FontStyle() const {
    auto f = Font();
    return (f->Bold ? 2 : 0) + (f->Italic ? 4 : 0) + (f->Underline ? 8 : 0);
}

void kpButtons_H::FontStyle(int32_t v) {
    // This edits the font object returned by Font() rather than assigning a new font. Bits other
    // than 2, 4 and 8 are ignored, so 1 turns all three styles off and 10 gives bold underline.
    auto f = Font();
    f->Bold = (v & 2) != 0;
    f->Italic = (v & 4) != 0;
    f->Underline = (v & 8) != 0;
    RefreshDerived("Font");
    LayoutContent(false);
    PropertyChanged("Font");
    RedrawButton();
}

void kpButtons_H::ForeColor(int32_t v) {
    if (v == Control::ForeColor()) return;
    // The base color is set first. That way HoverForeColor(v) sees v equal to the fore color and
    // leaves the lock unchanged.
    forms::UserControl::ForeColor(v);
    // Lock values 0 and 1 mean the hover fore color is not pinned and follows the fore color.
    // Values 2 and 3 mean it is pinned.
    if (hoverColorLocks_ == 0 || hoverColorLocks_ == 1) HoverForeColor(v);
    drawingDelayed_ = false;
    RedrawButton();
    PropertyChanged("cFore");
}

void kpButtons_H::BackColor(int32_t v) {
    backColor_ = v;
    // Lock values 0 and 2 let the hover back color follow. With a gradient it follows the gradient
    // color, otherwise the new back color.
    if (hoverColorLocks_ == 0 || hoverColorLocks_ == 2)
        HoverBackColor(gradientMode_ != 0 ? gradientColor_ : v);
    RefreshDerived("BackColor");
    RedrawButton();
    PropertyChanged("cBack");
}

void kpButtons_H::GradientColor(int32_t v) {
    // The field is written directly, so the lock is not changed, unlike a call to HoverBackColor.
    if ((hoverColorLocks_ == 0 || hoverColorLocks_ == 2) && gradientMode_ > 0) hoverBackColor_ = v;
    gradientColor_ = v;
    RefreshDerived("BackColor");
    // Without a gradient the face does not show this color, so no redraw is needed.
    if (gradientMode_ != 0) RedrawButton();
    PropertyChanged("cGradient");
}

void kpButtons_H::GradientMode(int32_t v) {
    if (!InRange(v, 0, 4)) return;
    gradientMode_ = v;
    if (hoverColorLocks_ == 0 || hoverColorLocks_ == 2)
        hoverBackColor_ = v == 0 ? backColor_ : gradientColor_;
    RefreshDerived("BackColor");
    RedrawButton();
    PropertyChanged("Gradient");
}

void kpButtons_H::ResetDefaultColors(bool v) {
    // The property works as a command: the getter always returns false, and only a true value at
    // design time acts on it.
    if (!DesignMode() || !v) return;
    // Each setter below calls RedrawButton; the delay holds those redraws back until the single
    // DelayDrawing(false) at the end.
    DelayDrawing(true);
    backColor_ = kButtonFace;
    ForeColor(kButtonText);
    GradientColor(kButtonFace);
    // GradientMode(0) runs before HoverColorLocks(0), so the hover back color is reset to
    // backColor_ rather than to the gradient color.
    GradientMode(0);
    HoverColorLocks(0);
    RefreshDerived("BackColor");
    DelayDrawing(false);
    PropertyChanged("cGradient");
    PropertyChanged("cBack");
}

void kpButtons_H::HoverColorLocks(int32_t v) {
    // There is no range check here. Values 0 and 2 reset the hover back color, and values 0 and 1
    // reset the hover fore color.
    hoverColorLocks_ = v;
    if (v == 0 || v == 2) {
        hoverBackColor_ = gradientMode_ != 0 ? gradientColor_ : backColor_;
        PropertyChanged("cBHover");
    }
    if (v == 0 || v == 1) {
        hoverForeColor_ = Control::ForeColor();
        PropertyChanged("cFHover");
    }
    RefreshDerived("BackColor");
    PropertyChanged("LockHover");
}

void kpButtons_H::HoverForeColor(int32_t v) {
    if (v == hoverForeColor_) return;
    hoverForeColor_ = v;
    PropertyChanged("cFHover");
    // Example: with a black fore color and lock 0, setting a red hover fore color moves the lock
    // to 2, so later ForeColor changes leave the red in place.
    if (v != Control::ForeColor()) {
        if (hoverColorLocks_ == 0)
            hoverColorLocks_ = 2;
        else if (hoverColorLocks_ == 1)
            hoverColorLocks_ = 3;
    }
    PropertyChanged("cFHover");
}

void kpButtons_H::HoverBackColor(int32_t v) {
    if (v == hoverBackColor_) return;
    hoverBackColor_ = v;
    // The comparison is with backColor_, even when a gradient sets what the face shows.
    if (v != backColor_) {
        if (hoverColorLocks_ == 0)
            hoverColorLocks_ = 1;
        else if (hoverColorLocks_ == 2)
            hoverColorLocks_ = 3;
    }
    RefreshDerived("BackColor");
    PropertyChanged("cBHover");
}

// ---- option groups -----------------------------------------------------------------------
// Members of a group are the option-mode buttons of one container window, kept in its window
// properties "kp_OptCount" and "kp_Obj"N as live-object ids.

bool kpButtons_H::UpdateOptionGroup(int action) {
    // GetProp gives 0 for a missing "kp_OptCount", so a container with no group has count 0.
    // Member slots are numbered 1 to count.
    win::HWND cw = ContainerHandle();
    if (!win::IsWindow(cw)) return false;
    int count = static_cast<int>(win::GetProp(cw, "kp_OptCount"));
    // A member id that FindLiveObject does not resolve gives null, which every loop below skips.
    auto member = [&](int i) {
        return static_cast<kpButtons_H*>(
            win::FindLiveObject(win::GetProp(cw, "kp_Obj" + std::to_string(i))));
    };
    // A checked member unchecks the others, whatever it came for.
    if ((action == 1 || count > 0) && value_)
        for (int i = 1; i <= count; ++i)
            if (kpButtons_H* b = member(i); b && b != this && b->value_) b->value(false);
    switch (action) {
        // A button that is already listed is not added twice. Otherwise it takes the next slot:
        // with a count of 2, its id goes into "kp_Obj3" and the count becomes 3.
        case 1: {
            for (int i = 1; i <= count; ++i)
                if (member(i) == this) return false;
            ++count;
            win::SetProp(cw, "kp_Obj" + std::to_string(count), liveId_);
            win::SetProp(cw, "kp_OptCount", count);
            return false;
        }
        case -1: {
            // Later slots move down one place. With members 1 to 3 and this button at 2, slot 2
            // gets slot 3's id, "kp_Obj3" is removed and the count becomes 2. The last member to
            // leave removes "kp_OptCount" as well.
            int at = 0;
            for (int i = 1; i <= count; ++i)
                if (member(i) == this) at = i;
            if (!at) return false;
            for (int i = at; i < count; ++i)
                win::SetProp(cw, "kp_Obj" + std::to_string(i),
                             win::GetProp(cw, "kp_Obj" + std::to_string(i + 1)));
            win::RemoveProp(cw, "kp_Obj" + std::to_string(count));
            --count;
            if (count > 0)
                win::SetProp(cw, "kp_OptCount", count);
            else
                win::RemoveProp(cw, "kp_OptCount");
            return false;
        }
        // The check includes this button itself. Action 2 is the only one that can return true.
        case 2:
            for (int i = 1; i <= count; ++i)
                if (kpButtons_H* b = member(i); b && b->value_) return true;
            return false;
        default:
            return false;
    }
}

// ---- input -------------------------------------------------------------------------------

void kpButtons_H::UserControl_MouseDown(int16_t button, int16_t shift, float x, float y) {
    // ClickHandling later acts only when this records 1.
    clickButton_ = button;
    if (button == 1) {
        leftButtonDown_ = true;
        pressed_ = true;
        drawingDelayed_ = false;
        RedrawButton();
        // Capture sends the release to this window even if the cursor has left it.
        win::SetCapture(hWnd());
    }
    MouseDown.Raise(button, shift, x, y);
}

void kpButtons_H::UserControl_MouseMove(int16_t button, int16_t shift, float x, float y) {
    win::POINT cursor{};
    // A hover starts at most once until the timer ends it, and only while the window under the
    // cursor is this button's window.
    if (!hoverActive_ && hWnd() && win::GetCursorPos(&cursor) &&
        win::WindowFromPoint(cursor) == hWnd()) {
        mouseOver_ = true;
        bool on = true;
        MouseOnButton.Raise(on);
        // The timer finds the button again through its window; the id is a live-object id, so
        // a tick can never reach a destroyed button.
        win::SetProp(hWnd(), "kp_ClassID", liveId_);
        win::SetProp(hWnd(), "kp_TimerID", static_cast<win::HANDLE>(kHoverTimerId));
        win::SetTimer(hWnd(), kHoverTimerId, 50, HoverTimerProc);
        hoverActive_ = true;
        drawingDelayed_ = false;
        // If the button comes back under the cursor with the left button held, the pressed look
        // returns.
        if (button == 1) pressed_ = true;
        RedrawButton();
    }
    MouseMove.Raise(button, shift, x, y);
}

void kpButtons_H::HoverTimerTick(win::UINT_PTR timerId) {
    win::POINT cursor{};
    win::GetCursorPos(&cursor);
    // The tick returns while the cursor is still over the window. Otherwise it ends the hover.
    // leftButtonDown_ is kept, so moving back in with the button held presses again.
    if (win::WindowFromPoint(cursor) == hWnd()) return;
    win::KillTimer(hWnd(), timerId);
    mouseOver_ = false;
    hoverActive_ = false;
    drawingDelayed_ = false;
    bool on = false;
    MouseOnButton.Raise(on);
    pressed_ = false;
    RedrawButton();
}

void HoverTimerProc(win::HWND hwnd, win::UINT, win::UINT_PTR, win::DWORD) {
    // A live-object id that no longer resolves gives null, and the tick is skipped.
    auto* button = static_cast<kpButtons_H*>(win::FindLiveObject(win::GetProp(hwnd, "kp_ClassID")));
    if (button)
        button->HoverTimerTick(static_cast<win::UINT_PTR>(win::GetProp(hwnd, "kp_TimerID")));
}

void kpButtons_H::UserControl_MouseUp(int16_t button, int16_t shift, float x, float y) {
    pressed_ = false;
    if (button == 1) {
        win::ReleaseCapture();
        leftButtonDown_ = false;
        drawingDelayed_ = false;
        // Toggle and option modes need no redraw here, because value() in ClickHandling redraws
        // them.
        if (mode_ == 0) RedrawButton();
    }
    int16_t b = button;
    MouseUp.Raise(b, shift, x, y);
    // Handlers receive the button by reference. Changing it from 1 in MouseUp cancels the Click
    // that follows.
    clickButton_ = b;
}

void kpButtons_H::ClickHandling() {
    if (clickButton_ != 1) return;
    // A checked option button ignores further clicks and raises no Click.
    if (mode_ == 2 && value_) return;
    if (mode_ == 1)
        value(!value_);
    else if (mode_ == 2)
        value(true);
    Click.Raise();
}

void kpButtons_H::UserControl_Click() {
    ClickHandling();
}

void kpButtons_H::UserControl_DblClick() {
    win::POINT p{};
    win::GetCursorPos(&p);
    // The cursor position is converted to client pixels for the replayed mouse event.
    win::ScreenToClient(hWnd(), &p);
    float x = static_cast<float>(p.x), y = static_cast<float>(p.y);
    int16_t button = clickButton_;
    DoubleClick.Raise(button);
    if (clickButton_ == 1) {
        UserControl_MouseDown(1, 0, x, y);
        // A left double-click replays a mouse-down, giving the pressed look and the capture. The
        // -1 then makes a Click that arrives before the next MouseUp do nothing.
        clickButton_ = -1;
    } else {
        int16_t b = clickButton_, shift = 0;
        MouseDown.Raise(b, shift, x, y);
    }
}

void kpButtons_H::UserControl_KeyDown(int16_t& keyCode, int16_t shift) {
    // Arrow keys are posted to the container and zeroed, so KeyDown is not raised for them.
    if (win::LPARAM lp = ArrowParam(keyCode)) {
        win::PostMessage(ContainerHandle(), win::WM_KEYDOWN, static_cast<win::WPARAM>(keyCode), lp);
        keyCode = 0;
    } else if (keyCode == 32 && !leftButtonDown_) {
        // PressedLook needs both leftButtonDown_ and mouseOver_, so mouseOver_ is forced true for
        // this one redraw and then dropped unless a hover is active.
        mouseOver_ = true;
        leftButtonDown_ = true;
        pressed_ = true;
        RedrawButton();
        if (!hoverActive_) mouseOver_ = false;
    }
    if (keyCode != 0) KeyDown.Raise(keyCode, shift);
}

void kpButtons_H::UserControl_KeyPress(int16_t& keyAscii) {
    KeyPress.Raise(keyAscii);
}

void kpButtons_H::UserControl_KeyUp(int16_t& keyCode, int16_t shift) {
    pressed_ = false;
    // Releasing the space bar completes a click. In toggle and option modes, KeyUp is raised
    // before the click and the key is zeroed. In command mode, KeyUp is raised after the click, at
    // the end.
    if (keyCode == 32 && leftButtonDown_) {
        leftButtonDown_ = false;
        clickButton_ = 1;
        if (mode_ == 0) {
            RedrawButton();
        } else {
            KeyUp.Raise(keyCode, shift);
            keyCode = 0;
        }
        ClickHandling();
    } else if (ArrowParam(keyCode)) {
        keyCode = 0;
        // Releasing an arrow key checks an unchecked option button, so moving through a group with
        // the arrows selects as it goes.
        if (mode_ == 2 && !value_) {
            clickButton_ = 1;
            ClickHandling();
        }
    } else if (keyCode == 16) {
        // Shift (16) releases are swallowed.
        keyCode = 0;
    }
    if (keyCode != 0) KeyUp.Raise(keyCode, shift);
}

void kpButtons_H::UserControl_AccessKeyPress(int16_t keyAscii) {
    // Enter (13) and Escape (27) click only in command mode.
    if ((keyAscii == 13 || keyAscii == 27) && mode_ != 0) return;
    if (keyAscii != 13 && keyAscii != 27 && !showDefaultLook_) RedrawButton();
    clickButton_ = 1;
    ClickHandling();
}

void kpButtons_H::UserControl_GotFocus() {
    // An unchecked option button that gets focus checks itself, but only when no member of its
    // group is checked.
    if (mode_ == 2 && !value_ && !UpdateOptionGroup(2)) {
        clickButton_ = 1;
        ClickHandling();
    }
}

void kpButtons_H::UserControl_AmbientChanged(const std::string& propertyName) {
    // Errors from reading the ambient properties are ignored.
    try {
        if (runtime::IEquals(propertyName, "DisplayAsDefault")) {
            showDefaultLook_ = Ambient().DisplayAsDefault && (showFocusRect_ || DesignMode());
            if (buttonShape_ >= 7 && DesignMode()) {
                // For custom shapes at design time, hoverActive_ stands in for the default look
                // during this one redraw.
                hoverActive_ = showDefaultLook_;
                RedrawButton();
                hoverActive_ = false;
            } else {
                RedrawButton();
            }
        } else if (runtime::IEquals(propertyName, "BackColor")) {
            containerColor_ = TranslateColor(Ambient().BackColor);
            // Only shapes above 3 and style 5 show the container color, so only they redraw.
            if (buttonShape_ > 3 || buttonStyle_ == 5) RedrawButton();
        }
    } catch (...) {
    }
}

void kpButtons_H::UserControl_Show() {
    if (DesignMode() && showFocusRect_ && Ambient().DisplayAsDefault) {
        showDefaultLook_ = true;
        RedrawButton();
    }
}

void kpButtons_H::UserControl_Paint() {
    // A paint always draws, whatever delay was pending.
    drawingDelayed_ = false;
    RedrawButton();
}

void kpButtons_H::UserControl_Resize() {
    ResizeHandling();
}

void kpButtons_H::UserControl_Terminate() {
    // No tick may outlive the button.
    win::KillTimer(hWnd(), kHoverTimerId);
    // These flags are cleared so that no pressed or hover state remains after the timer is gone.
    hoverActive_ = mouseOver_ = leftButtonDown_ = pressed_ = false;
    // An option button leaves its group, so no member keeps a dead id.
    if (mode_ == 2) UpdateOptionGroup(-1);
    ReleaseDrawingResources();
}

// ---- persistence -------------------------------------------------------------------------

namespace {
std::string ContainerWindowText(const forms::Control& c) {
    // The container's window is used when it has one, otherwise the parent's. The handle is stored
    // as decimal text.
    win::HWND h =
        c.Container() && c.Container()->hWnd() ? c.Container()->hWnd() : c.Parent().hWnd();
    return std::to_string(h);
}
}  // namespace

void kpButtons_H::UserControl_InitProperties() {
    containerWindow_ = ContainerWindowText(*this);
    // A new button takes both its caption and its access key from the display name.
    SetAccessKeyFromCaption(Ambient().DisplayName);
    caption_ = Ambient().DisplayName;
    captionAlign_ = 2;
    showFocusRect_ = true;
    hoverForeColor_ = kButtonText;
    hoverBackColor_ = kButtonFace;
    forms::UserControl::Font(Parent().Font() ? Parent().Font()->Clone()
                                             : forms::MakeFont("MS Sans Serif", 8.25));
    containerColor_ = TranslateColor(Ambient().BackColor);
    backColor_ = kButtonFace;
    RefreshDerived("BackColor");
    // These keys are reported because their values differ from the defaults of ReadProperties.
    for (const char* key : {"Caption", "CapAlign", "Focus", "cFHover", "cBHover", "Font"})
        PropertyChanged(key);
}

void kpButtons_H::UserControl_ReadProperties(const forms::PropertyBag& bag) {
    containerWindow_ = ContainerWindowText(*this);
    containerColor_ = TranslateColor(Ambient().BackColor);
    DelayDrawing(true);
    caption_ = runtime::CStr(bag.ReadProperty("Caption", ""));
    captionAlign_ = ReadLong(bag, "CapAlign", 2);
    buttonStyle_ = ReadLong(bag, "BackStyle", 0);
    buttonShape_ = ReadLong(bag, "Shape", 0);
    gradientMode_ = ReadLong(bag, "Gradient", 0);
    gradientColor_ = ReadLong(bag, "cGradient", kButtonFace);
    forms::UserControl::ForeColor(ReadLong(bag, "cFore", kButtonText));
    if (auto f = ReadObject<forms::StdFont>(bag, "Font")) forms::UserControl::Font(f->Clone());
    showFocusRect_ = ReadBool(bag, "Focus", true);
    mode_ = ReadLong(bag, "Mode", 0);
    value_ = ReadBool(bag, "Value", false);
    customClick_ = ReadLong(bag, "CustomClick", 0);
    picture_ = ReadObject<forms::StdPicture>(bag, "Image");
    pictureSizePixels_ = static_cast<int16_t>(ReadLong(bag, "ImgSize", 16));
    pictureAlign_ = ReadLong(bag, "ImgAlign", 0);
    hoverForeColor_ = ReadLong(bag, "cFHover", kButtonText);
    forms::UserControl::Enabled(ReadBool(bag, "Enabled", true));
    // Read order matters here. "cBHover" defaults to the back color just read, and "cBack"
    // defaults to the parent's back color.
    backColor_ = ReadLong(bag, "cBack", Parent().BackColor());
    hoverBackColor_ = ReadLong(bag, "cBHover", backColor_);
    hoverColorLocks_ = ReadLong(bag, "LockHover", 0);
    captionStyle_ = ReadLong(bag, "CapStyle", 0);
    // The MouseIcon setter still refuses pictures that are not icons.
    if (auto icon = ReadObject<forms::StdPicture>(bag, "mIcon")) MouseIcon(icon);
    MousePointer(static_cast<int16_t>(ReadLong(bag, "mPointer", 0)));
    // From here on each step runs whatever the one before did.
    runtime::IgnoreErrors([&] { RefreshDerived("Picture"); });
    runtime::IgnoreErrors([&] { RefreshDerived("BackColor"); });
    // Calling the setter again derives the access key and the layout from the stored caption.
    runtime::IgnoreErrors([&] { Caption(caption_); });
    runtime::IgnoreErrors([&] {
        // An option-mode button rejoins its container's group.
        if (mode_ == 2) UpdateOptionGroup(1);
    });
    drawingDelayed_ = false;
    runtime::IgnoreErrors([&] { ResizeHandling(); });
}

void kpButtons_H::UserControl_WriteProperties(forms::PropertyBag& bag) {
    using runtime::Variant;
    bag.WriteProperty("Caption", caption_, "");
    // Each default here matches the default used by ReadProperties for the same key.
    bag.WriteProperty("CapAlign", captionAlign_, int32_t(2));
    bag.WriteProperty("BackStyle", buttonStyle_, int32_t(0));
    bag.WriteProperty("Shape", buttonShape_, int32_t(0));
    bag.WriteProperty("Font", Variant(Font()));
    bag.WriteProperty("cFore", Control::ForeColor(), kButtonText);
    bag.WriteProperty("cFHover", hoverForeColor_, kButtonText);
    bag.WriteProperty("cBhover", hoverBackColor_, backColor_);
    bag.WriteProperty("Focus", showFocusRect_, true);
    bag.WriteProperty("LockHover", hoverColorLocks_, int32_t(0));
    bag.WriteProperty("cGradient", gradientColor_, kButtonFace);
    bag.WriteProperty("Gradient", gradientMode_, int32_t(0));
    bag.WriteProperty("CapStyle", captionStyle_, int32_t(0));
    // Mode, Value and cBack are written without a default value.
    bag.WriteProperty("Mode", mode_);
    bag.WriteProperty("Value", value_);
    bag.WriteProperty("CustomClick", customClick_, int32_t(0));
    bag.WriteProperty("ImgAlign", pictureAlign_, int32_t(0));
    bag.WriteProperty("Image", Variant(picture_), Variant::Nothing());
    bag.WriteProperty("ImgSize", pictureSizePixels_, int16_t(16));
    bag.WriteProperty("Enabled", Control::Enabled(), true);
    bag.WriteProperty("cBack", backColor_);
    bag.WriteProperty("mPointer", mousePointer_, int16_t(0));
    bag.WriteProperty("mIcon", Variant(mouseIcon_), Variant::Nothing());
}

void StoreDialogButton(forms::PropertyBag& bag, const std::string& caption) {
    // Eight keys are written, all in lower case.
    bag.WriteProperty("caption", caption);
    bag.WriteProperty("capalign", int32_t(2));
    bag.WriteProperty("backstyle", int32_t(7));
    bag.WriteProperty("font", runtime::Variant(forms::MakeFont("MS Sans Serif", 8.25, true)));
    bag.WriteProperty("cgradient", int32_t(0));
    bag.WriteProperty("mode", int32_t(0));
    bag.WriteProperty("value", false);
    bag.WriteProperty("cback", int32_t(0xE0E0E0));
}

}  // namespace qip
