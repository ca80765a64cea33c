#pragma once
// Forms: loading, showing modal and modeless, unloading, and the keyboard and mouse as the user
// gives them to the active form.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/control.h"

namespace forms {

// ---- forms -------------------------------------------------------------------------------
class Form : public runtime::Object {
  public:
    explicit Form(std::string name);
    ~Form() override;

    const std::string& Name() const { return name_; }
    std::string TypeName() const override { return name_; }

    // Loads the form (window, Designer, control windows, Form_Load); nothing when loaded.
    void Load();
    // Loads when needed and shows it. Modal: hands the form to the user interface driver and
    // returns when it is hidden or unloaded; showing a visible form modally raises 400.
    void Show(int16_t modal = vbModeless);
    void Hide();
    // QueryUnload(mode) then Form_Unload; false when either cancels. Destroys the windows and
    // puts the controls back to their empty state. Nothing when not loaded.
    bool Unload(int16_t mode = vbFormCode);
    // The user presses the close box: Unload with vbFormControlMenu. A form without a control box
    // has no close box: nothing happens (false).
    bool CloseBox() { return controlBox_ && Unload(vbFormControlMenu); }
    bool IsLoaded() const { return loaded_; }
    bool Visible() const { return visible_; }
    bool IsModal() const { return modal_; }

    const std::string& Caption() const { return caption_; }
    void Caption(std::string v);
    double Left() const { return left_; }
    double Top() const { return top_; }
    double Width() const { return width_; }
    double Height() const { return height_; }
    void Left(double v) { left_ = v; }
    void Top(double v) { top_ = v; }
    void Width(double v);
    void Height(double v);
    void Move(double left, double top, double width = -1, double height = -1);
    // The client area in twips (the outer size less a fixed frame).
    double ScaleWidth() const;
    double ScaleHeight() const;
    // Sets the outer size to a client area of width x height plus the frame of the current
    // border style.
    void ClientSize(double width, double height);
    int16_t BorderStyle() const { return borderStyle_; }
    void BorderStyle(int16_t v) { borderStyle_ = v; }
    bool ControlBox() const { return controlBox_; }
    void ControlBox(bool v) { controlBox_ = v; }
    bool MinButton() const { return minButton_; }
    void MinButton(bool v) { minButton_ = v; }
    bool MaxButton() const { return maxButton_; }
    void MaxButton(bool v) { maxButton_ = v; }
    bool ShowInTaskbar() const { return showInTaskbar_; }
    void ShowInTaskbar(bool v) { showInTaskbar_ = v; }
    int16_t StartUpPosition() const { return startUpPosition_; }
    void StartUpPosition(int16_t v) { startUpPosition_ = v; }
    bool KeyPreview() const { return keyPreview_; }
    void KeyPreview(bool v) { keyPreview_ = v; }
    int32_t BackColor() const { return backColor_; }
    void BackColor(int32_t v) { backColor_ = v; }
    runtime::Ref<StdFont> Font() const { return font_; }
    void Font(runtime::Ref<StdFont> f) { font_ = std::move(f); }
    runtime::Ref<StdPicture> Icon() const { return icon_; }
    void Icon(runtime::Ref<StdPicture> p) { icon_ = std::move(p); }
    win::HWND hWnd() const { return hwnd_; }

    // The control with the focus (nullptr when none of this form's has it).
    Control* ActiveControl() const;
    // Raises 5 when the form is not visible.
    void SetFocus();
    void Refresh() {}

    const std::vector<Control*>& Controls() const { return controls_; }
    // By name, without regard to case; nullptr when absent.
    Control* FindControl(std::string_view name) const;

    // Form events.
    runtime::Event<> Activated;  // raised with Form_Activate, for code outside the form

  protected:
    // Design-time properties of the form and its controls; runs at every load before Form_Load.
    virtual void Designer() {}
    virtual void Form_Load() {}
    virtual void Form_Activate() {}
    virtual void Form_Deactivate() {}
    virtual void Form_QueryUnload(int16_t& /*cancel*/, int16_t /*unloadMode*/) {}
    virtual void Form_Unload(int16_t& /*cancel*/) {}
    virtual void Form_Resize() {}
    virtual void Form_KeyDown(int16_t& /*keyCode*/, int16_t /*shift*/) {}
    virtual void Form_KeyPress(int16_t& /*keyAscii*/) {}

  private:
    friend class Control;
    friend void PressKey(int vk, int16_t shift);
    friend void KeyDown(int vk, int16_t shift);
    friend void KeyUp(int vk, int16_t shift);
    friend void ResetForTests();
    void DropWindows();
    void AddControl(Control* c);
    void RemoveControl(Control* c);

    std::string name_;
    std::vector<Control*> controls_;
    win::HWND hwnd_ = 0;
    bool loaded_ = false;
    bool visible_ = false;
    bool modal_ = false;
    bool unloading_ = false;
    std::string caption_;
    double left_ = 0, top_ = 0, width_ = 4800, height_ = 3600;
    int16_t borderStyle_ = vbSizable;
    bool controlBox_ = true, minButton_ = true, maxButton_ = true, showInTaskbar_ = true;
    int16_t startUpPosition_ = vbStartUpWindowsDefault;
    bool keyPreview_ = false;
    int32_t backColor_ = kButtonFace;
    runtime::Ref<StdFont> font_;
    runtime::Ref<StdPicture> icon_;
};

// The single instance of a form class that may stay loaded: it lives as long as the process,
// since the forms layer may still refer to it at exit.
template <class FormClass>
FormClass& DefaultInstance() {
    static FormClass* form = [] {
        auto* f = new FormClass();
        f->AddRef();
        return f;
    }();
    return *form;
}

// Saves a PNG picture of what the loaded form shows, in the classic look: its frame and caption
// bar, and its visible controls at their places, the standard ones drawn as the platform draws
// them and user controls as they drew themselves. False when the form is not loaded or the file
// cannot be written (an earlier file of that name then stays as it was).
bool SaveFormPicture(const Form& form, const std::string& path);

// Forms that are loaded, in load order (the run time's Forms collection).
std::vector<Form*> LoadedForms();
// The visible form on top (the last modal one shown, else the last shown), nullptr when none.
Form* ActiveForm();

// ---- keyboard and mouse as the user gives them -------------------------------------------
// A key pressed and released in the active form: Enter goes to the default button, Escape to the
// cancel button, an access key (with Alt, or without when the focus is not on a text box or
// combo box) to its control; any other key reaches the focus window as WM_KEYDOWN, WM_CHAR
// (for characters) and WM_KEYUP.
void PressKey(int vk, int16_t shift = 0);
// Only the key's going down or coming up (to the focus window), for held keys.
void KeyDown(int vk, int16_t shift = 0);
void KeyUp(int vk, int16_t shift = 0);
// Characters typed into the focus control, each as WM_KEYDOWN, WM_CHAR and WM_KEYUP.
void TypeText(const std::string& text);
// A mouse click (press and release) at the middle of the control, or at a point in its client
// area in pixels; button is vbLeftButton, vbRightButton or vbMiddleButton.
void ClickControl(Control& c, int16_t button = vbLeftButton);
void ClickAt(Control& c, int x, int y, int16_t button = vbLeftButton);

}  // namespace forms
