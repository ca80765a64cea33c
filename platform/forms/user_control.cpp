// User controls hosted by a form, and their property bags.
#include "platform/forms/forms.h"
#include "platform/forms/forms_internal.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace forms {

// ---- property bag ------------------------------------------------------------------------

runtime::Variant PropertyBag::ReadProperty(const std::string& name,
                                           const runtime::Variant& def) const {
    // A linear scan with names compared without case; WriteProperty keeps at most one entry per
    // name, so the first match is the only one.
    for (auto& [n, v] : entries_)
        if (runtime::IEquals(n, name)) return v;
    return def;
}

namespace {
// Decides whether a written value equals its default, so the value can be left out of the bag.
// Objects match only by identity, meaning the same pointer. Null, error and array values fall back
// to Variant ==. A string never matches a non-string. Anything else goes to VarEquals, and a
// conversion error counts as different.
bool SameValue(const runtime::Variant& a, const runtime::Variant& b) {
    if (a.IsObject() || b.IsObject())
        return a.IsObject() && b.IsObject() && a.Obj().get() == b.Obj().get();
    if (a.IsNull() || b.IsNull() || a.IsError() || b.IsError() || a.IsArray() || b.IsArray())
        return a == b;
    // Example: the value "1" against the default 1 counts as different here, so the string is
    // still written.
    if (a.IsString() != b.IsString()) return false;
    try {
        return runtime::VarEquals(a, b);
    } catch (const runtime::Error&) {
        return false;
    }
}
}  // namespace

void PropertyBag::WriteProperty(const std::string& name, const runtime::Variant& value,
                                const runtime::Variant& def) {
    // Any older entry of the name, in any case, is dropped first. So a write equal to the default
    // also removes an earlier stored value, and a rewritten name moves to the end of the order.
    std::erase_if(entries_, [&](const auto& e) { return runtime::IEquals(e.first, name); });
    // The parameter's Missing default means no default was given, so every value is stored.
    if (!def.IsMissing() && SameValue(value, def)) return;
    entries_.emplace_back(name, value);
}

bool PropertyBag::Has(const std::string& name) const {
    for (auto& [n, v] : entries_)
        if (runtime::IEquals(n, name)) return true;
    return false;
}

std::vector<std::string> PropertyBag::Names() const {
    std::vector<std::string> out;
    for (auto& [n, v] : entries_) out.push_back(n);
    return out;
}

// ---- user control ------------------------------------------------------------------------

UserControl::UserControl(Form& form, std::string name, Control* container)
    : Control(form, std::move(name), container) {
    ambient_.DisplayName = Name();
}

UserControl::~UserControl() = default;

void UserControl::SetAmbientUserMode(bool userMode) {
    ambient_.UserMode = userMode;
    UserControl_AmbientChanged("UserMode");
}

void UserControl::SetAmbientDisplayAsDefault(bool v) {
    ambient_.DisplayAsDefault = v;
    UserControl_AmbientChanged("DisplayAsDefault");
}

void UserControl::SetAmbientBackColor(int32_t v) {
    ambient_.BackColor = v;
    UserControl_AmbientChanged("BackColor");
}

void UserControl::Default(bool v) {
    // Setting True first clears Default on every other user control among Parent().Controls(), so
    // at most one of them is the default. The recursive call passes false, so it does no clearing
    // of its own.
    if (v)
        for (Control* c : Parent().Controls())
            if (auto u = dynamic_cast<UserControl*>(c); u && u != this && u->default_)
                u->Default(false);
    if (default_ == v) return;
    default_ = v;
    // With a window, the change goes through SetAmbientDisplayAsDefault so
    // UserControl_AmbientChanged fires. Without one only the value is stored, and no notification
    // is sent.
    if (hwnd_)
        SetAmbientDisplayAsDefault(v);
    else
        ambient_.DisplayAsDefault = v;
}

void UserControl::Save(PropertyBag& bag) {
    UserControl_WriteProperties(bag);
}
void UserControl::Restore(const PropertyBag& bag) {
    UserControl_ReadProperties(bag);
}

int32_t UserControl::ScaleWidth() const {
    // Twips are converted to pixels, and adding 0.5 before truncating rounds a non-negative size
    // to the nearest pixel: a quotient of 96.6 becomes 97, and 96.4 becomes 96.
    return static_cast<int32_t>(Width() / kTwipsPerPixel + 0.5);
}
int32_t UserControl::ScaleHeight() const {
    return static_cast<int32_t>(Height() / kTwipsPerPixel + 0.5);
}

void UserControl::CreateWindow() {
    if (hwnd_) return;
    // The parent's back colour is copied before the window exists, so the property handlers called
    // below already see it.
    ambient_.BackColor = Parent().BackColor();
    Control::CreateWindow();
    // Clearing terminated_ arms DestroyWindow to run UserControl_Terminate once for this window.
    terminated_ = false;
    // A non-empty stored definition means a saved instance, which is loaded through
    // ReadProperties. An empty one means a new instance, which gets InitProperties. Either way,
    // Resize follows once.
    if (!stored_.Empty())
        UserControl_ReadProperties(stored_);
    else
        UserControl_InitProperties();
    UserControl_Resize();
}

void UserControl::DestroyWindow() {
    // terminated_ starts true, so a control that never had a window gets no Terminate. The flag
    // also keeps a second DestroyWindow from running it again.
    if (!terminated_) {
        terminated_ = true;
        UserControl_Terminate();
    }
    Control::DestroyWindow();
}

void UserControl::ScriptPress() {
    ClickControl(*this);
}

bool UserControl::HandleMessage(win::UINT msg, win::WPARAM wp, win::LPARAM lp,
                                win::LRESULT* result) {
    *result = 0;
    // The client-area coordinates are unpacked from lp for every message, but only the mouse cases
    // use them.
    float x = static_cast<float>(win::GET_X_LPARAM(lp));
    float y = static_cast<float>(win::GET_Y_LPARAM(lp));
    int16_t shift = detail::ShiftState();
    switch (msg) {
        case win::WM_LBUTTONDOWN:
        case win::WM_RBUTTONDOWN:
        case win::WM_MBUTTONDOWN: {
            int16_t b = detail::ButtonOf(msg);
            // The bit records that the press began on this control, so that a later release can
            // count as a Click.
            pressedButtons_ |= b;
            // Focus is taken before MouseDown. This only happens when the control can focus and
            // the parent is visible, and it is skipped when the control already has focus.
            if (CanFocus() && Parent().Visible() && win::GetFocus() != hwnd_) win::SetFocus(hwnd_);
            UserControl_MouseDown(b, shift, x, y);
            return true;
        }
        case win::WM_LBUTTONUP:
        case win::WM_RBUTTONUP:
        case win::WM_MBUTTONUP: {
            int16_t b = detail::ButtonOf(msg);
            UserControl_MouseUp(b, shift, x, y);
            // MouseUp always fires, but Click needs both a matching earlier press and a release
            // inside the client area. Example: press left, drag outside, release: MouseUp fires
            // and no Click does.
            if (pressedButtons_ & b) {
                pressedButtons_ &= int16_t(~b);
                if (detail::InClientArea(hwnd_, x, y)) UserControl_Click();
            }
            return true;
        }
        case win::WM_LBUTTONDBLCLK:
        case win::WM_RBUTTONDBLCLK:
        case win::WM_MBUTTONDBLCLK:
            UserControl_DblClick();
            return true;
        case win::WM_MOUSEMOVE: {
            // For moves, the buttons come from the held-button flags in wp, not from
            // pressedButtons_.
            int16_t b = detail::ButtonsHeld(wp);
            UserControl_MouseMove(b, shift, x, y);
            return true;
        }
        case win::WM_KEYDOWN: {
            int16_t k = static_cast<int16_t>(wp);
            UserControl_KeyDown(k, shift);
            return true;
        }
        case win::WM_CHAR: {
            int16_t k = static_cast<int16_t>(wp);
            UserControl_KeyPress(k);
            return true;
        }
        case win::WM_KEYUP: {
            int16_t k = static_cast<int16_t>(wp);
            UserControl_KeyUp(k, shift);
            return true;
        }
        case win::WM_SETFOCUS:
            UserControl_GotFocus();
            return true;
        case win::WM_SIZE:
            UserControl_Resize();
            return true;
        case win::WM_PAINT:
            UserControl_Paint();
            return true;
        // Messages not listed return false, leaving them to the caller's handling.
        default:
            return false;
    }
}

}  // namespace forms
