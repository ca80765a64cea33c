// Fonts, pictures and data objects, the control base, and the standard controls' events.
#include <cmath>

#include "platform/forms/forms_internal.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace forms {

using detail::Px;
using detail::S;

// ---- fonts and pictures ------------------------------------------------------------------

runtime::Ref<StdFont> StdFont::Clone() const {
    // Every property is copied into a new font, so changes made to the copy do not reach this one.
    auto f = runtime::Make<StdFont>();
    f->Name = Name;
    f->Size = Size;
    f->Bold = Bold;
    f->Italic = Italic;
    f->Underline = Underline;
    f->Strikethrough = Strikethrough;
    f->Charset = Charset;
    return f;
}

bool StdFont::SameAs(const StdFont& o) const {
    // Names are compared without regard to case; every other property must match exactly.
    return runtime::IEquals(Name, o.Name) && Size == o.Size && Bold == o.Bold &&
           Italic == o.Italic && Underline == o.Underline && Strikethrough == o.Strikethrough &&
           Charset == o.Charset;
}

// Italic, underline and strikethrough keep StdFont's defaults.
runtime::Ref<StdFont> MakeFont(std::string name, double size, bool bold, int16_t charset) {
    auto f = runtime::Make<StdFont>();
    f->Name = std::move(name);
    f->Size = size;
    f->Bold = bold;
    f->Charset = charset;
    return f;
}

int32_t StdPicture::Width() const {
    // Converts pixels to hundredths of a millimetre at 96 pixels to the inch (2540 per 96): 32 px
    // gives 846.67, which rounds to 847.
    return static_cast<int32_t>(std::lround(WidthPx * 2540.0 / 96));
}
int32_t StdPicture::Height() const {
    return static_cast<int32_t>(std::lround(HeightPx * 2540.0 / 96));
}

runtime::Ref<StdPicture> MakePicture(int32_t widthPx, int32_t heightPx, int16_t type) {
    auto p = runtime::Make<StdPicture>();
    p->WidthPx = widthPx;
    p->HeightPx = heightPx;
    p->Type = type;
    return p;
}

void DataObject::Clear() {
    data_.clear();
}
void DataObject::SetData(const runtime::Variant& value, int16_t format) {
    // There is one value per format; setting a format again replaces its value.
    data_[format] = value;
}
runtime::Variant DataObject::GetData(int16_t format) const {
    auto it = data_.find(format);
    // A format that was never set raises error 461 instead of returning an empty value.
    if (it == data_.end()) runtime::Raise(461, "Specified format doesn't match format of data");
    return it->second;
}
bool DataObject::GetFormat(int16_t format) const {
    return data_.count(format) != 0;
}

// ---- control base ------------------------------------------------------------------------

Control::Control(Form& form, std::string name, Control* container)
    : form_(form),
      name_(std::move(name)),
      container_(container),
      font_(MakeFont("MS Sans Serif", 8.25)) {
    // The starting tab index is the size of the form's control list, read before AddControl. The
    // same value is kept as the design index that ResetBase restores.
    designTabIndex_ = tabIndex_ = static_cast<int16_t>(form_.controls_.size());
    form_.AddControl(this);
}

Control::~Control() {
    // The handle is taken out of the lookup map before the window is destroyed, so messages for it
    // no longer map to this control.
    if (hwnd_) {
        S().controls.erase(hwnd_);
        win::DestroyWindow(hwnd_);
        hwnd_ = 0;
    }
    form_.RemoveControl(this);
}

void Control::Left(double v) {
    left_ = v;
    UpdateWindowPlacement();
}
void Control::Top(double v) {
    top_ = v;
    UpdateWindowPlacement();
}
void Control::Width(double v) {
    width_ = v;
    UpdateWindowPlacement();
}
void Control::Height(double v) {
    height_ = v;
    UpdateWindowPlacement();
}

void Control::Move(double left, double top, double width, double height) {
    left_ = left;
    top_ = top;
    // A negative width or height keeps the current one, so Move(100, 200, -1, -1) moves the
    // control without resizing it.
    if (width >= 0) width_ = width;
    if (height >= 0) height_ = height;
    UpdateWindowPlacement();
}

void Control::UpdateWindowPlacement() {
    // Without a window, only the stored values change; CreateWindow uses them when it makes the
    // window.
    if (hwnd_) win::MoveWindow(hwnd_, Px(left_), Px(top_), Px(width_), Px(height_));
}

void Control::Visible(bool v) {
    visible_ = v;
    // The window is shown only when the control is visible and ShownAtRunTime() also holds.
    if (hwnd_) win::ShowWindow(hwnd_, v && ShownAtRunTime() ? win::SW_SHOW : win::SW_HIDE);
}

void Control::Enabled(bool v) {
    enabled_ = v;
    if (hwnd_) win::EnableWindow(hwnd_, v);
}

void Control::Font(runtime::Ref<StdFont> f) {
    // A null font is replaced by the default font, so font_ never holds null.
    font_ = f ? f : MakeFont("MS Sans Serif", 8.25);
}

bool Control::CanFocus() const {
    if (!form_.IsLoaded()) return false;
    // Walks up through the containers: any hidden or disabled one blocks focus.
    for (const Control* c = this; c; c = c->container_)
        if (!c->visible_ || !c->enabled_) return false;
    return true;
}

void Control::SetFocus() {
    // Raises whenever focus cannot move. UserFocus below raises only when the control is hidden or
    // disabled, and otherwise skips quietly.
    if (!form_.Visible() || !CanFocus() || !Focusable() || !hwnd_)
        runtime::Raise(runtime::errInvalidCall);
    win::SetFocus(hwnd_);
}

void Control::UserFocus() {
    if (!CanFocus())
        runtime::Raise(runtime::errInvalidCall,
                       "The " + TypeName() + " " + name_ + " is disabled or hidden");
    if (form_.Visible() && Focusable() && hwnd_ && win::GetFocus() != hwnd_) win::SetFocus(hwnd_);
}

bool Control::HasFocus() const {
    return hwnd_ && win::GetFocus() == hwnd_;
}

void Control::ScriptSet(const std::string& /*value*/) {
    runtime::Raise(runtime::errInvalidPropertyValue,
                   "The " + TypeName() + " " + name_ + " takes no value");
}

void Control::ScriptPress() {
    ClickControl(*this);
}

void Control::CreateWindow() {
    if (hwnd_) return;
    detail::EnsureClasses();
    // The parent is the container's window when it has one, otherwise the form's window.
    win::HWND parent = container_ && container_->hwnd_ ? container_->hwnd_ : form_.hWnd();
    win::DWORD style = win::WS_CHILD |
                       (visible_ && ShownAtRunTime() ? win::DWORD(win::WS_VISIBLE) : 0u) |
                       (enabled_ ? 0u : win::DWORD(win::WS_DISABLED));
    std::string cls = WindowClass();
    hwnd_ = win::CreateWindowEx(0, cls, WindowText(), style, Px(left_), Px(top_), Px(width_),
                                Px(height_), parent);
    // The handle is recorded in the map so the control can be found from its window's handle.
    if (hwnd_) S().controls[hwnd_] = this;
}

void Control::DestroyWindow() {
    if (!hwnd_) return;
    // hwnd_ is cleared before the window is destroyed, so any call made while it goes sees no
    // window.
    win::HWND h = hwnd_;
    S().controls.erase(h);
    hwnd_ = 0;
    win::DestroyWindow(h);
}

void Control::ResetBase() {
    left_ = 0;
    top_ = 0;
    width_ = 1215;
    height_ = 495;
    visible_ = true;
    enabled_ = true;
    tabIndex_ = designTabIndex_;
    tabStop_ = true;
    tag_.clear();
    toolTip_.clear();
    foreColor_ = kButtonText;
    backColor_ = kButtonFace;
    font_ = MakeFont("MS Sans Serif", 8.25);
    // Clearing the pressed buttons means a button-up that arrives after a reset raises no click.
    pressedButtons_ = 0;
}

void Control::UseWindowColours() {
    foreColor_ = kWindowText;
    backColor_ = kWindowBackground;
}

void Control::ResetState() {
    ResetBase();
}

bool Control::HandleMessage(win::UINT msg, win::WPARAM wp, win::LPARAM lp, win::LRESULT* result) {
    *result = 0;
    // The signed macros keep coordinates outside the window negative; these are the client pixels
    // that the handlers convert.
    float x = static_cast<float>(win::GET_X_LPARAM(lp));
    float y = static_cast<float>(win::GET_Y_LPARAM(lp));
    switch (msg) {
        case win::WM_LBUTTONDOWN:
        case win::WM_RBUTTONDOWN:
        case win::WM_MBUTTONDOWN: {
            int16_t b = detail::ButtonOf(msg);
            // The button is remembered so that only a button-up on this same control can raise a
            // click.
            pressedButtons_ |= b;
            if (Focusable() && CanFocus() && form_.Visible() && win::GetFocus() != hwnd_)
                win::SetFocus(hwnd_);
            OnMouseDown(b, detail::ShiftState(), x, y);
            return true;
        }
        case win::WM_LBUTTONUP:
        case win::WM_RBUTTONUP:
        case win::WM_MBUTTONUP: {
            int16_t b = detail::ButtonOf(msg);
            OnMouseUp(b, detail::ShiftState(), x, y);
            // A click needs the button to go down here and be released inside the client area.
            // Pressing, dragging out and releasing gives MouseUp but no click.
            if (pressedButtons_ & b) {
                pressedButtons_ &= int16_t(~b);
                if (detail::InClientArea(hwnd_, x, y)) OnUserClick(b);
            }
            return true;
        }
        case win::WM_LBUTTONDBLCLK:
        case win::WM_RBUTTONDBLCLK:
        case win::WM_MBUTTONDBLCLK:
            OnDoubleClick(detail::ButtonOf(msg));
            return true;
        case win::WM_MOUSEMOVE: {
            int16_t b = detail::ButtonsHeld(wp);
            OnMouseMove(b, detail::ShiftState(), x, y);
            return true;
        }
        case win::WM_KEYDOWN: {
            int16_t k = static_cast<int16_t>(wp);
            OnKeyDown(k, detail::ShiftState());
            return true;
        }
        case win::WM_CHAR: {
            int16_t k = static_cast<int16_t>(wp);
            OnKeyPress(k);
            return true;
        }
        case win::WM_KEYUP: {
            int16_t k = static_cast<int16_t>(wp);
            OnKeyUp(k, detail::ShiftState());
            return true;
        }
        case win::WM_SETFOCUS:
            OnGotFocus();
            return true;
        case win::WM_KILLFOCUS:
            OnLostFocus();
            return true;
        case win::WM_SIZE:
            OnResize();
            return true;
        // Messages not handled here return false.
        default:
            return false;
    }
}

// ---- standard controls' events ------------------------------------------------------------

namespace {
// Handlers receive twips: each pixel is multiplied by kTwipsPerPixel.
float Tw(float px) {
    return px * kTwipsPerPixel;
}
}  // namespace

void StandardControl::OnMouseDown(int16_t b, int16_t s, float x, float y) {
    MouseDown.Raise(b, s, Tw(x), Tw(y));
}
void StandardControl::OnMouseMove(int16_t b, int16_t s, float x, float y) {
    MouseMove.Raise(b, s, Tw(x), Tw(y));
}
void StandardControl::OnMouseUp(int16_t b, int16_t s, float x, float y) {
    MouseUp.Raise(b, s, Tw(x), Tw(y));
}
void StandardControl::OnUserClick(int16_t b) {
    // Only the left button raises Click; other buttons raise only the mouse events.
    if (b == vbLeftButton) Click.Raise();
}
void StandardControl::OnDoubleClick(int16_t b) {
    if (b == vbLeftButton) DblClick.Raise();
}
// The key is passed by reference, so handlers can change or clear it.
void StandardControl::OnKeyDown(int16_t& k, int16_t s) {
    KeyDown.Raise(k, s);
}
void StandardControl::OnKeyPress(int16_t& k) {
    KeyPress.Raise(k);
}
void StandardControl::OnKeyUp(int16_t& k, int16_t s) {
    KeyUp.Raise(k, s);
}
void StandardControl::OnGotFocus() {
    GotFocus.Raise();
}
void StandardControl::OnLostFocus() {
    LostFocus.Raise();
}

}  // namespace forms
