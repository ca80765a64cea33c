// Forms, the layer's windows and state, keyboard and mouse input.
#include <algorithm>
#include <cmath>

#include "platform/forms/forms.h"
#include "platform/forms/forms_internal.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace forms {
namespace detail {

// The state is created on first use and never destroyed, so calls that touch it late, such as the
// erasures in ~Form, still find it.
State& S() {
    static State* s = new State();
    return *s;
}

// Any non-zero key state counts as held; the result combines the masks, so Shift+Ctrl gives
// vbShiftMask | vbCtrlMask.
int16_t ShiftState() {
    int16_t s = 0;
    if (win::GetKeyState(win::VK_SHIFT)) s |= vbShiftMask;
    if (win::GetKeyState(win::VK_CONTROL)) s |= vbCtrlMask;
    if (win::GetKeyState(win::VK_MENU)) s |= vbAltMask;
    return s;
}

// Every message that is not a left or right button message maps to the middle button, including
// messages that are not mouse messages at all.
int16_t ButtonOf(win::UINT msg) {
    switch (msg) {
        case win::WM_LBUTTONDOWN:
        case win::WM_LBUTTONUP:
        case win::WM_LBUTTONDBLCLK:
            return vbLeftButton;
        case win::WM_RBUTTONDOWN:
        case win::WM_RBUTTONUP:
        case win::WM_RBUTTONDBLCLK:
            return vbRightButton;
        default:
            return vbMiddleButton;
    }
}

int16_t ButtonsHeld(win::WPARAM flags) {
    int16_t b = 0;
    if (flags & win::MK_LBUTTON) b |= vbLeftButton;
    if (flags & win::MK_RBUTTON) b |= vbRightButton;
    if (flags & win::MK_MBUTTON) b |= vbMiddleButton;
    return b;
}

// The coordinates are client pixels, and right and bottom are exclusive: with a 100×50 client
// area, x = 100 is outside. A null window or a failed GetClientRect gives false.
bool InClientArea(win::HWND hwnd, float x, float y) {
    win::RECT r{};
    return hwnd && win::GetClientRect(hwnd, &r) && x >= 0 && y >= 0 && x < r.right && y < r.bottom;
}

// "&&" is a literal ampersand and is skipped; the character after the first single '&' is the key,
// upper-cased. For example, "Save && E&xit" gives "X". A trailing '&' or a caption with no '&'
// gives "".
std::string CaptionAccessKey(const std::string& caption) {
    for (size_t i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&') continue;
        if (caption[i + 1] == '&') {
            ++i;
            continue;
        }
        return runtime::UCase(runtime::Left(caption.substr(i + 1), 1));
    }
    return {};
}

namespace {
// Messages for a registered control go to its HandleMessage first; the default procedure runs when
// the control is unknown or declines the message.
win::LRESULT ControlProc(win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
    auto& map = S().controls;
    auto it = map.find(h);
    if (it != map.end()) {
        win::LRESULT r = 0;
        if (it->second->HandleMessage(m, w, l, &r)) return r;
    }
    return win::DefWindowProc(h, m, w, l);
}

// WM_CLOSE never reaches the default procedure: the form decides through CloseBox, and a window
// that is not in the forms map ignores it.
win::LRESULT FormProc(win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
    if (m == win::WM_CLOSE) {
        auto it = S().forms.find(h);
        if (it != S().forms.end()) it->second->CloseBox();
        return 0;
    }
    return win::DefWindowProc(h, m, w, l);
}
}  // namespace

// The flag is set before registering, so registration is attempted once per process.
void EnsureClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    win::RegisterClass("QipForm", FormProc);
    for (const char* c :
         {"Static", "Edit", "Button", "ComboBox", "ComboLBox", "ListBox", "SysListView32",
          "msctls_trackbar32", "msctls_updown32", "SysDateTimePick32", "SysTabControl32",
          "Shell Embedding", "UserControl", "QipControl"})
        win::RegisterClass(c, ControlProc);
}

}  // namespace detail

using detail::Px;
using detail::S;

// ---- forms -------------------------------------------------------------------------------

Form::Form(std::string name) : name_(std::move(name)), font_(MakeFont("MS Sans Serif", 8.25)) {}

// Dropping the form from the modal stack and the shown order keeps ActiveForm from returning a
// destroyed form.
Form::~Form() {
    DropWindows();
    std::erase(S().modalStack, this);
    std::erase(S().shownOrder, this);
}

void Form::AddControl(Control* c) {
    controls_.push_back(c);
}
void Form::RemoveControl(Control* c) {
    std::erase(controls_, c);
}

// Names compare case-insensitively, and the first match in insertion order wins.
Control* Form::FindControl(std::string_view name) const {
    for (Control* c : controls_)
        if (runtime::IEquals(c->Name(), name)) return c;
    return nullptr;
}

// This gives null when the focus is on another form's window or on none.
Control* Form::ActiveControl() const {
    win::HWND f = win::GetFocus();
    if (!f) return nullptr;
    for (Control* c : controls_)
        if (c->hWnd() == f) return c;
    return nullptr;
}

void Form::Caption(std::string v) {
    caption_ = std::move(v);
    if (hwnd_) win::SetWindowText(hwnd_, caption_);
}

// Before Load, only the stored size changes; Form_Resize is raised only when a window exists to
// move.
void Form::Width(double v) {
    width_ = v;
    if (hwnd_) {
        win::MoveWindow(hwnd_, Px(left_), Px(top_), Px(width_), Px(height_));
        Form_Resize();
    }
}

void Form::Height(double v) {
    height_ = v;
    if (hwnd_) {
        win::MoveWindow(hwnd_, Px(left_), Px(top_), Px(width_), Px(height_));
        Form_Resize();
    }
}

// A negative width or height keeps the current one: Move(0, 0, -1, 500) changes only the position
// and the height.
void Form::Move(double left, double top, double width, double height) {
    left_ = left;
    top_ = top;
    if (width >= 0) width_ = width;
    if (height >= 0) height_ = height;
    if (hwnd_) {
        win::MoveWindow(hwnd_, Px(left_), Px(top_), Px(width_), Px(height_));
        Form_Resize();
    }
}

namespace {
// The frame around the client area in twips: both sides, and the caption bar with the edges, in
// the classic metrics (a 3-pixel dialog frame; a caption of 19 pixels, 15 for a tool window).
double FrameWidth(int16_t borderStyle) {
    return borderStyle == vbBSNone ? 0 : 90;
}
double FrameHeight(int16_t borderStyle) {
    if (borderStyle == vbBSNone) return 0;
    return borderStyle == vbFixedToolWindow || borderStyle == vbSizableToolWindow ? 315 : 375;
}
}  // namespace

// The result is clamped at zero, so a form narrower than its frame reports 0 rather than a
// negative width. A sizable form 4800 twips wide reports 4710.
double Form::ScaleWidth() const {
    return std::max(0.0, width_ - FrameWidth(borderStyle_));
}
double Form::ScaleHeight() const {
    return std::max(0.0, height_ - FrameHeight(borderStyle_));
}

// The frame is added back so that ScaleWidth and ScaleHeight then equal the request. For a fixed
// tool window, ClientSize(3000, 2000) moves to 3090 × 2315.
void Form::ClientSize(double width, double height) {
    Move(left_, top_, width + FrameWidth(borderStyle_), height + FrameHeight(borderStyle_));
}

// loaded_ is set and the form listed before Designer and Form_Load run, so a Load called again
// from inside them returns at once.
void Form::Load() {
    if (loaded_) return;
    detail::EnsureClasses();
    loaded_ = true;
    S().loaded.push_back(this);
    Designer();
    hwnd_ = win::CreateWindowEx(0, "QipForm", caption_, win::WS_POPUP, Px(left_), Px(top_),
                                Px(width_), Px(height_), 0);
    S().forms[hwnd_] = this;
    // Containers come before what they hold, as the members are declared.
    auto list = controls_;
    // Iterating a copy keeps the loop valid if creating a window adds or removes controls.
    for (Control* c : list) c->CreateWindow();
    Form_Load();
}

namespace {
// Among tab-stop controls that can take focus and have a window, the lowest TabIndex wins; with a
// strict comparison, a tie keeps the control that comes earlier in the list.
Control* FirstFocusable(const Form& f) {
    Control* best = nullptr;
    for (Control* c : f.Controls()) {
        if (!c->TabStop() || !c->CanFocus() || !c->hWnd()) continue;
        if (c->TypeName() == "Label" || c->TypeName() == "Frame" || c->TypeName() == "ImageList" ||
            c->TypeName() == "Timer")
            continue;
        if (!best || c->TabIndex() < best->TabIndex()) best = c;
    }
    return best;
}
}  // namespace

// Form_Resize, FormShown and the initial focus happen only on a hidden-to-shown transition, while
// Form_Activate and Activated follow every Show. Re-showing moves the form to the end of the shown
// order.
void Form::Show(int16_t modal) {
    Load();
    if (!loaded_) return;  // unloaded by its own Form_Load
    if (modal == vbModal && visible_)
        runtime::Raise(400, "Form already displayed; can't show modally");
    bool wasVisible = visible_;
    visible_ = true;
    win::ShowWindow(hwnd_, win::SW_SHOW);
    auto& order = S().shownOrder;
    std::erase(order, this);
    order.push_back(this);
    if (modal == vbModal) {
        modal_ = true;
        S().modalStack.push_back(this);
    }
    win::SetActiveWindow(hwnd_);
    if (!wasVisible) {
        Form_Resize();
        for (Control* c : std::vector<Control*>(controls_)) c->FormShown();
        if (Control* c = FirstFocusable(*this)) win::SetFocus(c->hWnd());
    }
    Form_Activate();
    Activated.Raise();
    if (modal != vbModal) {
        if (UserInterface* ui = S().ui) ui->ShownModeless(*this);
        return;
    }
    // The search runs from the top of the stack, so only the latest entry for this form is
    // removed; std::next(it).base() turns the reverse iterator into the forward position of that
    // same element.
    auto endModal = [this] {
        modal_ = false;
        auto& stack = S().modalStack;
        auto it = std::find(stack.rbegin(), stack.rend(), this);
        if (it != stack.rend()) stack.erase(std::next(it).base());
    };
    // Without a UserInterface, a modal show runs CloseBox at once instead of waiting; either way
    // the form is hidden and the stack popped before returning or rethrowing.
    try {
        if (UserInterface* ui = S().ui)
            ui->RunModal(*this);
        else
            CloseBox();
        // Nobody may leave a modal form open: the show has to return.
        if (visible_ && loaded_) Hide();
    } catch (...) {
        if (visible_ && loaded_) Hide();
        endModal();
        throw;
    }
    endModal();
}

// Hiding an unloaded form loads it without showing it.
void Form::Hide() {
    if (!loaded_) {
        Load();
        return;
    }
    if (!visible_) return;
    visible_ = false;
    win::ShowWindow(hwnd_, win::SW_HIDE);
    std::erase(S().shownOrder, this);
}

// Returns true when the form is not loaded or already unloading, so re-entrant calls do not run
// the events twice. A non-zero cancel from Form_QueryUnload or Form_Unload leaves the form loaded
// and returns false.
bool Form::Unload(int16_t mode) {
    if (!loaded_ || unloading_) return true;
    unloading_ = true;
    int16_t cancel = 0;
    Form_QueryUnload(cancel, mode);
    if (cancel) {
        unloading_ = false;
        return false;
    }
    Form_Unload(cancel);
    if (cancel) {
        unloading_ = false;
        return false;
    }
    DropWindows();
    // The controls are reset only after their windows are gone.
    for (Control* c : std::vector<Control*>(controls_)) c->ResetState();
    unloading_ = false;
    return true;
}

// The flags are cleared before the control windows are destroyed, and the map entry is removed
// before DestroyWindow, so FormProc no longer finds this form for messages sent during
// destruction.
void Form::DropWindows() {
    if (!loaded_) return;
    visible_ = false;
    loaded_ = false;
    for (Control* c : std::vector<Control*>(controls_)) c->DestroyWindow();
    if (hwnd_) {
        S().forms.erase(hwnd_);
        win::DestroyWindow(hwnd_);
        hwnd_ = 0;
    }
    std::erase(S().loaded, this);
    std::erase(S().shownOrder, this);
}

void Form::SetFocus() {
    if (!visible_) runtime::Raise(runtime::errInvalidCall);
    win::SetActiveWindow(hwnd_);
}

// This returns a copy in load order, safe to iterate while forms unload.
std::vector<Form*> LoadedForms() {
    return S().loaded;
}

// The most recently pushed visible modal form wins; without one, the most recently shown visible
// form is returned.
Form* ActiveForm() {
    auto& s = S();
    for (auto it = s.modalStack.rbegin(); it != s.modalStack.rend(); ++it)
        if ((*it)->Visible()) return *it;
    for (auto it = s.shownOrder.rbegin(); it != s.shownOrder.rend(); ++it)
        if ((*it)->Visible()) return *it;
    return nullptr;
}

// ---- keyboard and mouse ------------------------------------------------------------------

namespace {

// Only the modifiers named in the mask change; the other key states stay as they are.
void SetModifiers(int16_t shift, bool down) {
    if (shift & vbShiftMask) win::SetKeyState(win::VK_SHIFT, down);
    if (shift & vbCtrlMask) win::SetKeyState(win::VK_CONTROL, down);
    if (shift & vbAltMask) win::SetKeyState(win::VK_MENU, down);
}

// The character a key gives, 0 when none.
int CharOfKey(int vk, int16_t shift) {
    if (vk >= 'A' && vk <= 'Z') {
        if (shift & vbCtrlMask) return vk - 'A' + 1;
        return (shift & vbShiftMask) ? vk : vk - 'A' + 'a';
    }
    if (vk >= '0' && vk <= '9') return vk;
    switch (vk) {
        case win::VK_SPACE:
            return ' ';
        case win::VK_BACK:
            return 8;
        case win::VK_RETURN:
            return 13;
        case win::VK_ESCAPE:
            return 27;
        case 188:
            return ',';
        case 189:
            return '-';
        case 190:
            return '.';
        default:
            return 0;
    }
}

// Lowercase and uppercase letters share one key. A character with no key here gives 0, which
// TypeText turns into a bare WM_CHAR.
int KeyOfChar(char32_t c) {
    if (c >= 'a' && c <= 'z') return int(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return int(c);
    switch (c) {
        case ' ':
            return win::VK_SPACE;
        case 8:
            return win::VK_BACK;
        case 13:
            return win::VK_RETURN;
        case ',':
            return 188;
        case '-':
            return 189;
        case '.':
            return 190;
        default:
            return 0;
    }
}

// A drop-down-list combo does not take characters, so a plain letter typed there can still act as
// an access key.
bool TakesCharacters(const Control* c) {
    if (!c) return false;
    std::string t = c->TypeName();
    if (t == "TextBox" || t == "ListView" || t == "ListBox" || t == "DTPicker") return true;
    if (t == "ComboBox") return static_cast<const ComboBox*>(c)->Style() != vbComboDropdownList;
    return false;
}

std::string AccessKeyOf(const Control* c) {
    if (auto b = dynamic_cast<const CommandButton*>(c))
        return detail::CaptionAccessKey(b->Caption());
    if (auto b = dynamic_cast<const CheckBox*>(c)) return detail::CaptionAccessKey(b->Caption());
    if (auto b = dynamic_cast<const OptionButton*>(c))
        return detail::CaptionAccessKey(b->Caption());
    if (auto u = dynamic_cast<const UserControl*>(c)) return runtime::UCase(u->AccessKeys());
    return {};
}

// Enter, Escape and access keys; true when the key was taken.
bool DialogKey(Form& f, int vk, int16_t shift) {
    Control* focus = f.ActiveControl();
    if (vk == win::VK_RETURN || vk == win::VK_ESCAPE) {
        if (vk == win::VK_RETURN) {
            if (auto b = dynamic_cast<CommandButton*>(focus)) {
                b->Click.Raise();
                return true;
            }
        }
        for (Control* c : std::vector<Control*>(f.Controls())) {
            if (!c->CanFocus()) continue;
            if (auto b = dynamic_cast<CommandButton*>(c)) {
                if (vk == win::VK_RETURN ? b->Default() : b->Cancel()) {
                    b->Click.Raise();
                    return true;
                }
            } else if (auto u = dynamic_cast<UserControl*>(c)) {
                if (vk == win::VK_RETURN ? u->Default() : u->Cancel()) {
                    u->DeliverAccessKey(int16_t(vk == win::VK_RETURN ? 13 : 27));
                    return true;
                }
            }
        }
        return false;
    }
    // Only letters and digits can be access keys; Ctrl disables them, and without Alt a focused
    // control that takes characters keeps the key.
    bool letter = (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9');
    if (!letter || (shift & vbCtrlMask)) return false;
    if (!(shift & vbAltMask) && TakesCharacters(focus)) return false;
    std::string key(1, char(vk));
    for (Control* c : std::vector<Control*>(f.Controls())) {
        if (!c->CanFocus()) continue;
        std::string ak = AccessKeyOf(c);
        // InStr returns 0 when the key is absent; the first control that matches takes the key,
        // even if it is of a type that does nothing with it.
        if (ak.empty() || runtime::InStr(ak, key) == 0) continue;
        if (auto u = dynamic_cast<UserControl*>(c)) {
            u->DeliverAccessKey(int16_t(vk));
        } else if (auto b = dynamic_cast<CommandButton*>(c)) {
            b->SetFocus();
            b->Click.Raise();
        } else if (auto k = dynamic_cast<CheckBox*>(c)) {
            k->SetFocus();
            // A check box at 2 or at unchecked becomes checked; only a checked box becomes
            // unchecked.
            k->Value(k->Value() == vbChecked ? vbUnchecked : vbChecked);
        } else if (auto o = dynamic_cast<OptionButton*>(c)) {
            o->SetFocus();
            o->Value(true);
        }
        return true;
    }
    return false;
}

}  // namespace

// The modifiers are pressed before the key message and released after it in KeyUp, so handlers see
// them through ShiftState.
void KeyDown(int vk, int16_t shift) {
    SetModifiers(shift, true);
    win::KeyInput(win::WM_KEYDOWN, win::WPARAM(vk));
}

void KeyUp(int vk, int16_t shift) {
    win::KeyInput(win::WM_KEYUP, win::WPARAM(vk));
    SetModifiers(shift, false);
}

// The modifiers are held while DialogKey runs and released even if it throws. A key that DialogKey
// takes sends no key messages at all.
void PressKey(int vk, int16_t shift) {
    if (Form* f = ActiveForm()) {
        SetModifiers(shift, true);
        bool taken = false;
        try {
            taken = DialogKey(*f, vk, shift);
        } catch (...) {
            SetModifiers(shift, false);
            throw;
        }
        SetModifiers(shift, false);
        if (taken) return;
    }
    KeyDown(vk, shift);
    // The modifiers are held again for the WM_CHAR message, and KeyUp releases them.
    SetModifiers(shift, true);
    if (int ch = CharOfKey(vk, shift)) win::KeyInput(win::WM_CHAR, win::WPARAM(ch));
    KeyUp(vk, shift);
}

// Uppercase letters hold Shift around their messages. A character with no key, such as 'é', is
// sent as WM_CHAR alone.
void TypeText(const std::string& text) {
    for (char32_t c : runtime::ToU32(text)) {
        int vk = KeyOfChar(c);
        bool upper = c >= 'A' && c <= 'Z';
        if (upper) win::SetKeyState(win::VK_SHIFT, true);
        if (vk) win::KeyInput(win::WM_KEYDOWN, win::WPARAM(vk));
        win::KeyInput(win::WM_CHAR, win::WPARAM(c));
        if (vk) win::KeyInput(win::WM_KEYUP, win::WPARAM(vk));
        if (upper) win::SetKeyState(win::VK_SHIFT, false);
    }
}

// x and y are client pixels of the control. The button counts as held only during the down
// message, so the release message carries no button flags.
void ClickAt(Control& c, int x, int y, int16_t button) {
    win::HWND h = c.hWnd();
    if (!h || !win::IsWindowVisible(h) || !win::IsWindowEnabled(h))
        runtime::Raise(runtime::errInvalidCall,
                       "The control " + c.Name() + " is not loaded, visible and enabled");
    win::POINT p{x, y};
    win::ClientToScreen(h, &p);
    win::SetCursorPos(p.x, p.y);
    win::UINT down = button == vbRightButton    ? win::WM_RBUTTONDOWN
                     : button == vbMiddleButton ? win::WM_MBUTTONDOWN
                                                : win::WM_LBUTTONDOWN;
    win::WPARAM mk = button == vbRightButton    ? win::MK_RBUTTON
                     : button == vbMiddleButton ? win::MK_MBUTTON
                                                : win::MK_LBUTTON;
    int vk = button == vbRightButton    ? win::VK_RBUTTON
             : button == vbMiddleButton ? win::VK_MBUTTON
                                        : win::VK_LBUTTON;
    win::SendMessage(h, win::WM_MOUSEMOVE, 0, win::MAKELPARAM(x, y));
    win::SetKeyState(vk, true);
    win::SendMessage(h, down, mk, win::MAKELPARAM(x, y));
    win::SetKeyState(vk, false);
    // The release goes where the mouse is captured, else to the control.
    win::HWND target = win::GetCapture() ? win::GetCapture() : h;
    if (!win::IsWindow(target)) return;
    win::POINT q = p;
    win::ScreenToClient(target, &q);
    // The up message is the one numbered after the down message: WM_LBUTTONUP follows
    // WM_LBUTTONDOWN, and the same holds for the right and middle buttons.
    win::SendMessage(target, down + 1, 0, win::MAKELPARAM(q.x, q.y));
}

// The click lands at the centre: a 75×23 client area is clicked at (37, 11).
void ClickControl(Control& c, int16_t button) {
    win::RECT r{};
    win::GetClientRect(c.hWnd(), &r);
    ClickAt(c, r.right / 2, r.bottom / 2, button);
}

}  // namespace forms
