// Forms, the control base, keyboard and mouse input, message boxes.
#include <algorithm>
#include <cmath>

#include "platform/forms/forms.h"
#include "platform/forms/forms_internal.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace forms {
namespace detail {

State& S() {
    static State* s = new State();
    return *s;
}

int16_t ShiftState() {
    int16_t s = 0;
    if (win::GetKeyState(win::VK_SHIFT)) s |= vbShiftMask;
    if (win::GetKeyState(win::VK_CONTROL)) s |= vbCtrlMask;
    if (win::GetKeyState(win::VK_MENU)) s |= vbAltMask;
    return s;
}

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
win::LRESULT ControlProc(win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
    auto& map = S().controls;
    auto it = map.find(h);
    if (it != map.end()) {
        win::LRESULT r = 0;
        if (it->second->HandleMessage(m, w, l, &r)) return r;
    }
    return win::DefWindowProc(h, m, w, l);
}

win::LRESULT FormProc(win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
    if (m == win::WM_CLOSE) {
        auto it = S().forms.find(h);
        if (it != S().forms.end()) it->second->CloseBox();
        return 0;
    }
    return win::DefWindowProc(h, m, w, l);
}
}  // namespace

void EnsureClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    win::RegisterClass("QipForm", FormProc);
    for (const char* c : {"Static", "Edit", "Button", "ComboBox", "ComboLBox", "ListBox",
                          "SysListView32", "msctls_trackbar32", "msctls_updown32",
                          "SysDateTimePick32", "SysTabControl32", "Shell Embedding", "UserControl",
                          "QipControl"})
        win::RegisterClass(c, ControlProc);
}

}  // namespace detail

using detail::S;

namespace {
int Px(double twips) { return static_cast<int>(std::lround(twips / kTwipsPerPixel)); }
}  // namespace

// ---- fonts and pictures ------------------------------------------------------------------

com::Ref<StdFont> StdFont::Clone() const {
    auto f = com::Make<StdFont>();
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
    return runtime::IEquals(Name, o.Name) && Size == o.Size && Bold == o.Bold && Italic == o.Italic &&
           Underline == o.Underline && Strikethrough == o.Strikethrough && Charset == o.Charset;
}

com::Ref<StdFont> MakeFont(std::string name, double size, bool bold, int16_t charset) {
    auto f = com::Make<StdFont>();
    f->Name = std::move(name);
    f->Size = size;
    f->Bold = bold;
    f->Charset = charset;
    return f;
}

int32_t StdPicture::Width() const { return static_cast<int32_t>(std::lround(WidthPx * 2540.0 / 96)); }
int32_t StdPicture::Height() const { return static_cast<int32_t>(std::lround(HeightPx * 2540.0 / 96)); }

com::Ref<StdPicture> MakePicture(int32_t widthPx, int32_t heightPx, int16_t type) {
    auto p = com::Make<StdPicture>();
    p->WidthPx = widthPx;
    p->HeightPx = heightPx;
    p->Type = type;
    return p;
}

void DataObject::Clear() { data_.clear(); }
void DataObject::SetData(const runtime::Variant& value, int16_t format) { data_[format] = value; }
runtime::Variant DataObject::GetData(int16_t format) const {
    auto it = data_.find(format);
    if (it == data_.end()) runtime::Raise(461, "Specified format doesn't match format of data");
    return it->second;
}
bool DataObject::GetFormat(int16_t format) const { return data_.count(format) != 0; }

// ---- control base ------------------------------------------------------------------------

Control::Control(Form& form, std::string name, Control* container)
    : form_(form), name_(std::move(name)), container_(container), font_(MakeFont("MS Sans Serif", 8.25)) {
    designTabIndex_ = tabIndex_ = static_cast<int16_t>(form_.controls_.size());
    form_.AddControl(this);
}

Control::~Control() {
    if (hwnd_) {
        S().controls.erase(hwnd_);
        win::DestroyWindow(hwnd_);
        hwnd_ = 0;
    }
    form_.RemoveControl(this);
}

void Control::Left(double v) { left_ = v; UpdateWindowPlacement(); }
void Control::Top(double v) { top_ = v; UpdateWindowPlacement(); }
void Control::Width(double v) { width_ = v; UpdateWindowPlacement(); }
void Control::Height(double v) { height_ = v; UpdateWindowPlacement(); }

void Control::Move(double left, double top, double width, double height) {
    left_ = left;
    top_ = top;
    if (width >= 0) width_ = width;
    if (height >= 0) height_ = height;
    UpdateWindowPlacement();
}

void Control::UpdateWindowPlacement() {
    if (hwnd_) win::MoveWindow(hwnd_, Px(left_), Px(top_), Px(width_), Px(height_));
}

void Control::Visible(bool v) {
    visible_ = v;
    if (hwnd_) win::ShowWindow(hwnd_, v && ShownAtRunTime() ? win::SW_SHOW : win::SW_HIDE);
}

void Control::Enabled(bool v) {
    enabled_ = v;
    if (hwnd_) win::EnableWindow(hwnd_, v);
}

void Control::Font(com::Ref<StdFont> f) { font_ = f ? f : MakeFont("MS Sans Serif", 8.25); }

bool Control::CanFocus() const {
    if (!form_.IsLoaded()) return false;
    for (const Control* c = this; c; c = c->container_)
        if (!c->visible_ || !c->enabled_) return false;
    return true;
}

void Control::SetFocus() {
    if (!form_.Visible() || !CanFocus() || !Focusable() || !hwnd_)
        runtime::Raise(runtime::errInvalidCall);
    win::SetFocus(hwnd_);
}

void Control::UserFocus() {
    if (!CanFocus())
        runtime::Raise(runtime::errInvalidCall, "The " + TypeName() + " " + name_ + " is disabled or hidden");
    if (form_.Visible() && Focusable() && hwnd_ && win::GetFocus() != hwnd_) win::SetFocus(hwnd_);
}

bool Control::HasFocus() const { return hwnd_ && win::GetFocus() == hwnd_; }

void Control::ScriptSet(const std::string& /*value*/) {
    runtime::Raise(runtime::errInvalidPropertyValue,
                   "The " + TypeName() + " " + name_ + " takes no value");
}

void Control::ScriptPress() { ClickControl(*this); }

void Control::CreateWindow() {
    if (hwnd_) return;
    detail::EnsureClasses();
    win::HWND parent = container_ && container_->hwnd_ ? container_->hwnd_ : form_.hWnd();
    win::DWORD style = win::WS_CHILD | (visible_ && ShownAtRunTime() ? win::DWORD(win::WS_VISIBLE) : 0u) | (enabled_ ? 0u : win::DWORD(win::WS_DISABLED));
    std::string cls = WindowClass();
    hwnd_ = win::CreateWindowEx(0, cls, WindowText(), style, Px(left_), Px(top_), Px(width_),
                                Px(height_), parent);
    if (hwnd_) S().controls[hwnd_] = this;
}

void Control::DestroyWindow() {
    if (!hwnd_) return;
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
    pressedButtons_ = 0;
}

void Control::ResetState() { ResetBase(); }

bool Control::HandleMessage(win::UINT msg, win::WPARAM wp, win::LPARAM lp, win::LRESULT* result) {
    *result = 0;
    auto button = [&]() -> int16_t {
        switch (msg) {
            case win::WM_LBUTTONDOWN: case win::WM_LBUTTONUP: case win::WM_LBUTTONDBLCLK: return vbLeftButton;
            case win::WM_RBUTTONDOWN: case win::WM_RBUTTONUP: case win::WM_RBUTTONDBLCLK: return vbRightButton;
            default: return vbMiddleButton;
        }
    };
    float x = static_cast<float>(win::GET_X_LPARAM(lp));
    float y = static_cast<float>(win::GET_Y_LPARAM(lp));
    switch (msg) {
        case win::WM_LBUTTONDOWN:
        case win::WM_RBUTTONDOWN:
        case win::WM_MBUTTONDOWN: {
            int16_t b = button();
            pressedButtons_ |= b;
            if (Focusable() && CanFocus() && form_.Visible() && win::GetFocus() != hwnd_) win::SetFocus(hwnd_);
            OnMouseDown(b, detail::ShiftState(), x, y);
            return true;
        }
        case win::WM_LBUTTONUP:
        case win::WM_RBUTTONUP:
        case win::WM_MBUTTONUP: {
            int16_t b = button();
            OnMouseUp(b, detail::ShiftState(), x, y);
            if (pressedButtons_ & b) {
                pressedButtons_ &= int16_t(~b);
                win::RECT r{};
                if (hwnd_ && win::GetClientRect(hwnd_, &r) && x >= 0 && y >= 0 && x < r.right && y < r.bottom)
                    OnUserClick(b);
            }
            return true;
        }
        case win::WM_LBUTTONDBLCLK:
        case win::WM_RBUTTONDBLCLK:
        case win::WM_MBUTTONDBLCLK:
            OnDoubleClick(button());
            return true;
        case win::WM_MOUSEMOVE: {
            int16_t b = 0;
            if (wp & win::MK_LBUTTON) b |= vbLeftButton;
            if (wp & win::MK_RBUTTON) b |= vbRightButton;
            if (wp & win::MK_MBUTTON) b |= vbMiddleButton;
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
        case win::WM_SETFOCUS: OnGotFocus(); return true;
        case win::WM_KILLFOCUS: OnLostFocus(); return true;
        case win::WM_SIZE: OnResize(); return true;
        default: return false;
    }
}

// ---- standard controls' events ------------------------------------------------------------

namespace {
float Tw(float px) { return px * kTwipsPerPixel; }
}  // namespace

void StandardControl::OnMouseDown(int16_t b, int16_t s, float x, float y) { MouseDown.Raise(b, s, Tw(x), Tw(y)); }
void StandardControl::OnMouseMove(int16_t b, int16_t s, float x, float y) { MouseMove.Raise(b, s, Tw(x), Tw(y)); }
void StandardControl::OnMouseUp(int16_t b, int16_t s, float x, float y) { MouseUp.Raise(b, s, Tw(x), Tw(y)); }
void StandardControl::OnUserClick(int16_t b) {
    if (b == vbLeftButton) Click.Raise();
}
void StandardControl::OnDoubleClick(int16_t b) {
    if (b == vbLeftButton) DblClick.Raise();
}
void StandardControl::OnKeyDown(int16_t& k, int16_t s) { KeyDown.Raise(k, s); }
void StandardControl::OnKeyPress(int16_t& k) { KeyPress.Raise(k); }
void StandardControl::OnKeyUp(int16_t& k, int16_t s) { KeyUp.Raise(k, s); }
void StandardControl::OnGotFocus() { GotFocus.Raise(); }
void StandardControl::OnLostFocus() { LostFocus.Raise(); }

// ---- forms -------------------------------------------------------------------------------

Form::Form(std::string name) : name_(std::move(name)), font_(MakeFont("MS Sans Serif", 8.25)) {}

Form::~Form() {
    DropWindows();
    std::erase(S().modalStack, this);
    std::erase(S().shownOrder, this);
}

void Form::AddControl(Control* c) { controls_.push_back(c); }
void Form::RemoveControl(Control* c) { std::erase(controls_, c); }

Control* Form::FindControl(std::string_view name) const {
    for (Control* c : controls_)
        if (runtime::IEquals(c->Name(), name)) return c;
    return nullptr;
}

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

double Form::ScaleWidth() const {
    return borderStyle_ == vbBSNone ? width_ : std::max(0.0, width_ - 90);
}
double Form::ScaleHeight() const {
    if (borderStyle_ == vbBSNone) return height_;
    double caption = (borderStyle_ == vbFixedToolWindow || borderStyle_ == vbSizableToolWindow) ? 315 : 405;
    return std::max(0.0, height_ - caption);
}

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
    for (Control* c : list) c->CreateWindow();
    Form_Load();
}

namespace {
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

void Form::Show(int16_t modal) {
    Load();
    if (!loaded_) return;  // unloaded by its own Form_Load
    if (modal == vbModal && visible_) runtime::Raise(400, "Form already displayed; can't show modally");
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
    auto endModal = [this] {
        modal_ = false;
        auto& stack = S().modalStack;
        auto it = std::find(stack.rbegin(), stack.rend(), this);
        if (it != stack.rend()) stack.erase(std::next(it).base());
    };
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
    for (Control* c : std::vector<Control*>(controls_)) c->ResetState();
    unloading_ = false;
    return true;
}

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

std::vector<Form*> LoadedForms() { return S().loaded; }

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
        case win::VK_SPACE: return ' ';
        case win::VK_BACK: return 8;
        case win::VK_RETURN: return 13;
        case win::VK_ESCAPE: return 27;
        case 188: return ',';
        case 189: return '-';
        case 190: return '.';
        default: return 0;
    }
}

int KeyOfChar(char32_t c) {
    if (c >= 'a' && c <= 'z') return int(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return int(c);
    switch (c) {
        case ' ': return win::VK_SPACE;
        case 8: return win::VK_BACK;
        case 13: return win::VK_RETURN;
        case ',': return 188;
        case '-': return 189;
        case '.': return 190;
        default: return 0;
    }
}

bool TakesCharacters(const Control* c) {
    if (!c) return false;
    std::string t = c->TypeName();
    if (t == "TextBox" || t == "ListView" || t == "ListBox" || t == "DTPicker") return true;
    if (t == "ComboBox") return static_cast<const ComboBox*>(c)->Style() != vbComboDropdownList;
    return false;
}

std::string AccessKeyOf(const Control* c) {
    if (auto b = dynamic_cast<const CommandButton*>(c)) return detail::CaptionAccessKey(b->Caption());
    if (auto b = dynamic_cast<const CheckBox*>(c)) return detail::CaptionAccessKey(b->Caption());
    if (auto b = dynamic_cast<const OptionButton*>(c)) return detail::CaptionAccessKey(b->Caption());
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
    bool letter = (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9');
    if (!letter || (shift & vbCtrlMask)) return false;
    if (!(shift & vbAltMask) && TakesCharacters(focus)) return false;
    std::string key(1, char(vk));
    for (Control* c : std::vector<Control*>(f.Controls())) {
        if (!c->CanFocus()) continue;
        std::string ak = AccessKeyOf(c);
        if (ak.empty() || runtime::InStr(ak, key) == 0) continue;
        if (auto u = dynamic_cast<UserControl*>(c)) {
            u->DeliverAccessKey(int16_t(vk));
        } else if (auto b = dynamic_cast<CommandButton*>(c)) {
            b->SetFocus();
            b->Click.Raise();
        } else if (auto k = dynamic_cast<CheckBox*>(c)) {
            k->SetFocus();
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

void KeyDown(int vk, int16_t shift) {
    SetModifiers(shift, true);
    win::KeyInput(win::WM_KEYDOWN, win::WPARAM(vk));
}

void KeyUp(int vk, int16_t shift) {
    win::KeyInput(win::WM_KEYUP, win::WPARAM(vk));
    SetModifiers(shift, false);
}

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
    SetModifiers(shift, true);
    if (int ch = CharOfKey(vk, shift)) win::KeyInput(win::WM_CHAR, win::WPARAM(ch));
    KeyUp(vk, shift);
}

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

void ClickAt(Control& c, int x, int y, int16_t button) {
    win::HWND h = c.hWnd();
    if (!h || !win::IsWindowVisible(h) || !win::IsWindowEnabled(h))
        runtime::Raise(runtime::errInvalidCall,
                       "The control " + c.Name() + " is not loaded, visible and enabled");
    win::POINT p{x, y};
    win::ClientToScreen(h, &p);
    win::SetCursorPos(p.x, p.y);
    win::UINT down = button == vbRightButton ? win::WM_RBUTTONDOWN
                     : button == vbMiddleButton ? win::WM_MBUTTONDOWN : win::WM_LBUTTONDOWN;
    win::WPARAM mk = button == vbRightButton ? win::MK_RBUTTON
                     : button == vbMiddleButton ? win::MK_MBUTTON : win::MK_LBUTTON;
    int vk = button == vbRightButton ? win::VK_RBUTTON : button == vbMiddleButton ? win::VK_MBUTTON : win::VK_LBUTTON;
    win::SendMessage(h, win::WM_MOUSEMOVE, 0, win::MAKELPARAM(x, y));
    win::SetKeyState(vk, true);
    win::SendMessage(h, down, mk, win::MAKELPARAM(x, y));
    win::SetKeyState(vk, false);
    // The release goes where the mouse is captured, else to the control.
    win::HWND target = win::GetCapture() ? win::GetCapture() : h;
    if (!win::IsWindow(target)) return;
    win::POINT q = p;
    win::ScreenToClient(target, &q);
    win::SendMessage(target, down + 1, 0, win::MAKELPARAM(q.x, q.y));
}

void ClickControl(Control& c, int16_t button) {
    win::RECT r{};
    win::GetClientRect(c.hWnd(), &r);
    ClickAt(c, r.right / 2, r.bottom / 2, button);
}

// ---- message boxes -----------------------------------------------------------------------

void SetAppTitle(std::string title) { S().appTitle = std::move(title); }
const std::string& AppTitle() { return S().appTitle; }

int32_t DefaultAnswer(int32_t buttons) {
    switch (buttons & 7) {
        case vbOKOnly: return vbOK;
        case vbYesNo: return vbNo;
        case vbAbortRetryIgnore: return vbAbort;
        default: return vbCancel;
    }
}

std::string AnswerName(int32_t answer) {
    switch (answer) {
        case vbOK: return "OK";
        case vbCancel: return "Cancel";
        case vbAbort: return "Abort";
        case vbRetry: return "Retry";
        case vbIgnore: return "Ignore";
        case vbYes: return "Yes";
        case vbNo: return "No";
        default: return {};
    }
}

int32_t AnswerFromName(std::string_view name) {
    for (int32_t a = vbOK; a <= vbNo; ++a)
        if (runtime::IEquals(AnswerName(a), name)) return a;
    return 0;
}

int32_t MsgBox(const std::string& prompt, int32_t buttons, const std::string& title) {
    MsgBoxRecord box{prompt, buttons, title.empty() ? AppTitle() : title, 0};
    if (UserInterface* ui = S().ui) return ui->Answer(box);
    return DefaultAnswer(buttons);
}

UserInterface* SetUserInterface(UserInterface* ui) {
    UserInterface* old = S().ui;
    S().ui = ui;
    return old;
}

UserInterface* CurrentUserInterface() { return S().ui; }

// ---- tests -------------------------------------------------------------------------------

void ResetForTests() {
    auto& s = S();
    for (Form* f : std::vector<Form*>(s.loaded)) f->DropWindows();
    s.loaded.clear();
    s.shownOrder.clear();
    s.modalStack.clear();
    s.controls.clear();
    s.forms.clear();
    s.ui = nullptr;
    s.appTitle = "QIPLarkspan";
    s.navigations.clear();
    s.navFail = false;
    win::ResetForTests();
}

}  // namespace forms
