#pragma once
// The run time's constants, fonts, pictures and data objects, and the control base: the
// properties, focus and window every control has, and the events of the standard controls.
// Positions and sizes are in twips (15 to a pixel).
#include <cstdint>
#include <map>
#include <string>

#include "platform/win32/win32.h"
#include "runtime/event.h"
#include "runtime/variant.h"

namespace forms {

// ---- constants of the run time -----------------------------------------------------------
enum : int32_t {
    vbOKOnly = 0,
    vbOKCancel = 1,
    vbAbortRetryIgnore = 2,
    vbYesNoCancel = 3,
    vbYesNo = 4,
    vbRetryCancel = 5,
    vbCritical = 16,
    vbQuestion = 32,
    vbExclamation = 48,
    vbInformation = 64,
    vbDefaultButton1 = 0,
    vbDefaultButton2 = 256,
    vbDefaultButton3 = 512,
    vbApplicationModal = 0,
    vbSystemModal = 4096,
};
enum : int32_t {
    vbOK = 1,
    vbCancel = 2,
    vbAbort = 3,
    vbRetry = 4,
    vbIgnore = 5,
    vbYes = 6,
    vbNo = 7
};
enum : int16_t { vbModeless = 0, vbModal = 1 };
enum : int16_t {
    vbFormControlMenu = 0,
    vbFormCode = 1,
    vbAppWindows = 2,
    vbAppTaskManager = 3,
    vbFormMDIForm = 4,
    vbFormOwner = 5,
};
enum : int16_t { vbUnchecked = 0, vbChecked = 1, vbGrayed = 2 };
enum : int16_t { vbLeftButton = 1, vbRightButton = 2, vbMiddleButton = 4 };
enum : int16_t { vbShiftMask = 1, vbCtrlMask = 2, vbAltMask = 4 };
enum : int16_t { vbComboDropdown = 0, vbComboSimple = 1, vbComboDropdownList = 2 };
enum : int16_t { vbLeftJustify = 0, vbRightJustify = 1, vbCenter = 2 };
enum : int16_t {
    vbStartUpManual = 0,
    vbStartUpOwner = 1,
    vbStartUpScreen = 2,
    vbStartUpWindowsDefault = 3
};
enum : int16_t {
    vbBSNone = 0,
    vbFixedSingle = 1,
    vbSizable = 2,
    vbFixedDouble = 3,
    vbFixedToolWindow = 4,
    vbSizableToolWindow = 5,
};
enum : int16_t { vbCFText = 1, vbCFBitmap = 2 };
enum : int16_t { vbPicTypeNone = 0, vbPicTypeBitmap = 1, vbPicTypeMetafile = 2, vbPicTypeIcon = 3 };
// List view.
enum : int32_t { lvwIcon = 0, lvwSmallIcon = 1, lvwList = 2, lvwReport = 3 };
enum : int32_t { lvwAutomatic = 0, lvwManual = 1 };
enum : int32_t { lvwColumnLeft = 0, lvwColumnRight = 1, lvwColumnCenter = 2 };
enum : int32_t { lvwAscending = 0, lvwDescending = 1 };
// OLE drag and drop.
enum : int32_t { ccOLEDragManual = 0, ccOLEDragAutomatic = 1 };
enum : int32_t { ccOLEDropNone = 0, ccOLEDropManual = 1 };
enum : int32_t { ccOLEDropEffectNone = 0, ccOLEDropEffectCopy = 1, ccOLEDropEffectMove = 2 };
// Date-time picker formats.
enum : int32_t { dtpLongDate = 0, dtpShortDate = 1, dtpTime = 2, dtpCustom = 3 };

constexpr int kTwipsPerPixel = 15;
// Colours (OLE colours: negative values are system colours).
constexpr int32_t kButtonFace = static_cast<int32_t>(0x8000000Fu);
constexpr int32_t kButtonText = static_cast<int32_t>(0x80000012u);
constexpr int32_t kWindowBackground = static_cast<int32_t>(0x80000005u);
constexpr int32_t kWindowText = static_cast<int32_t>(0x80000008u);

// ---- fonts, pictures, data objects -------------------------------------------------------
class StdFont : public runtime::Object {
  public:
    std::string Name = "MS Sans Serif";
    double Size = 8.25;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool Strikethrough = false;
    int16_t Charset = 0;

    int16_t Weight() const { return Bold ? 700 : 400; }
    void Weight(int16_t w) { Bold = w >= 550; }
    runtime::Ref<StdFont> Clone() const;
    bool SameAs(const StdFont& o) const;
    std::string TypeName() const override { return "StdFont"; }
};
runtime::Ref<StdFont> MakeFont(std::string name, double size, bool bold = false,
                               int16_t charset = 0);

class StdPicture : public runtime::Object {
  public:
    int16_t Type = vbPicTypeBitmap;
    intptr_t Handle = 0;  // the drawing layer's bitmap or icon, when it has one
    int32_t WidthPx = 0;
    int32_t HeightPx = 0;
    // Size in HIMETRIC (pixels × 2540 / 96, rounded).
    int32_t Width() const;
    int32_t Height() const;
    std::string TypeName() const override { return "StdPicture"; }
};
runtime::Ref<StdPicture> MakePicture(int32_t widthPx, int32_t heightPx,
                                     int16_t type = vbPicTypeBitmap);

// The data of an OLE drag: values by clipboard format.
class DataObject : public runtime::Object {
  public:
    void Clear();
    void SetData(const runtime::Variant& value, int16_t format = vbCFText);
    // Raises 461 when the object holds no data of that format.
    runtime::Variant GetData(int16_t format = vbCFText) const;
    bool GetFormat(int16_t format) const;
    std::string TypeName() const override { return "DataObject"; }

  private:
    std::map<int16_t, runtime::Variant> data_;
};

// ---- controls ----------------------------------------------------------------------------
class Form;

class Control {
  public:
    // container: the frame, picture box or tab strip the control sits on (nullptr: the form).
    Control(Form& form, std::string name, Control* container = nullptr);
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    const std::string& Name() const { return name_; }
    Form& Parent() const { return form_; }
    Control* Container() const { return container_; }
    virtual std::string TypeName() const = 0;

    double Left() const { return left_; }
    double Top() const { return top_; }
    double Width() const { return width_; }
    double Height() const { return height_; }
    void Left(double v);
    void Top(double v);
    void Width(double v);
    void Height(double v);
    void Move(double left, double top, double width = -1, double height = -1);

    bool Visible() const { return visible_; }
    virtual void Visible(bool v);
    bool Enabled() const { return enabled_; }
    virtual void Enabled(bool v);
    int16_t TabIndex() const { return tabIndex_; }
    void TabIndex(int16_t v) { tabIndex_ = v; }
    bool TabStop() const { return tabStop_; }
    void TabStop(bool v) { tabStop_ = v; }
    const std::string& Tag() const { return tag_; }
    void Tag(std::string v) { tag_ = std::move(v); }
    const std::string& ToolTipText() const { return toolTip_; }
    void ToolTipText(std::string v) { toolTip_ = std::move(v); }
    int32_t ForeColor() const { return foreColor_; }
    virtual void ForeColor(int32_t v) { foreColor_ = v; }
    int32_t BackColor() const { return backColor_; }
    virtual void BackColor(int32_t v) { backColor_ = v; }
    // The control's font object (changes to it apply at once).
    runtime::Ref<StdFont> Font() const { return font_; }
    virtual void Font(runtime::Ref<StdFont> f);

    // The control's window (0 while the form is not loaded).
    win::HWND hWnd() const { return hwnd_; }
    // Raises 5 when the form is not visible or the control (or a container) is hidden or disabled.
    void SetFocus();
    bool HasFocus() const;
    // Visible and enabled together with its containers.
    bool CanFocus() const;

    // What the scripted user does: "--set FORM.CONTROL=VALUE" and "--press FORM.CONTROL". As a
    // user would, a set first moves the focus to the control (when the form is shown). A control
    // that cannot take the value raises 380; a disabled or hidden one raises 5.
    virtual void ScriptSet(const std::string& value);
    virtual void ScriptPress();

    // Lifecycle, driven by the form.
    virtual void CreateWindow();
    virtual void DestroyWindow();
    // Back to the state of a new control (Unload).
    virtual void ResetState();

    // Window messages of the control's window (the form's dispatcher calls it); returns true when
    // handled with *result set.
    virtual bool HandleMessage(win::UINT msg, win::WPARAM wp, win::LPARAM lp, win::LRESULT* result);
    // The form has been shown (user controls raise their Show).
    virtual void FormShown() {}

  protected:
    virtual std::string WindowClass() const { return "Static"; }
    virtual std::string WindowText() const { return {}; }
    // Mouse and key notifications of the control's window.
    virtual void OnMouseDown(int16_t /*button*/, int16_t /*shift*/, float /*x*/, float /*y*/) {}
    virtual void OnMouseMove(int16_t /*button*/, int16_t /*shift*/, float /*x*/, float /*y*/) {}
    virtual void OnMouseUp(int16_t /*button*/, int16_t /*shift*/, float /*x*/, float /*y*/) {}
    // A button released over the control after a press on it.
    virtual void OnUserClick(int16_t /*button*/) {}
    virtual void OnDoubleClick(int16_t /*button*/) {}
    virtual void OnKeyDown(int16_t& /*keyCode*/, int16_t /*shift*/) {}
    virtual void OnKeyPress(int16_t& /*keyAscii*/) {}
    virtual void OnKeyUp(int16_t& /*keyCode*/, int16_t /*shift*/) {}
    virtual void OnGotFocus() {}
    virtual void OnLostFocus() {}
    virtual void OnResize() {}
    virtual bool Focusable() const { return true; }
    // False for controls that have no face at run time (timers, image lists): their windows stay
    // hidden.
    virtual bool ShownAtRunTime() const { return true; }
    void UpdateWindowPlacement();
    // The user's step into the control: raises 5 when it is disabled or hidden, and takes the
    // focus when the form is shown.
    void UserFocus();
    void ResetBase();
    // The window colours (white field, window text) that text boxes and lists have by default.
    void UseWindowColours();

    Form& form_;
    std::string name_;
    Control* container_;
    win::HWND hwnd_ = 0;
    int16_t pressedButtons_ = 0;

  private:
    double left_ = 0, top_ = 0, width_ = 1215, height_ = 495;
    bool visible_ = true;
    bool enabled_ = true;
    int16_t tabIndex_ = 0;
    int16_t designTabIndex_ = 0;  // the order of construction
    bool tabStop_ = true;
    std::string tag_;
    std::string toolTip_;
    int32_t foreColor_ = kButtonText;
    int32_t backColor_ = kButtonFace;
    runtime::Ref<StdFont> font_;
};

// The events that the standard controls raise.
class StandardEvents {
  public:
    runtime::Event<> Click;
    runtime::Event<> DblClick;
    runtime::Event<> GotFocus;
    runtime::Event<> LostFocus;
    runtime::Event<int16_t&, int16_t> KeyDown;  // KeyCode, Shift: a handler may zero KeyCode
    runtime::Event<int16_t&> KeyPress;          // KeyAscii: 0 drops the character
    runtime::Event<int16_t&, int16_t> KeyUp;
    runtime::Event<int16_t, int16_t, float, float> MouseDown;  // Button, Shift, X, Y (twips)
    runtime::Event<int16_t, int16_t, float, float> MouseMove;
    runtime::Event<int16_t, int16_t, float, float> MouseUp;
};

// A control of the run time's standard set: raises StandardEvents from its window's input.
class StandardControl : public Control, public StandardEvents {
  public:
    using Control::Control;

  protected:
    void OnMouseDown(int16_t button, int16_t shift, float x, float y) override;
    void OnMouseMove(int16_t button, int16_t shift, float x, float y) override;
    void OnMouseUp(int16_t button, int16_t shift, float x, float y) override;
    void OnUserClick(int16_t button) override;
    void OnDoubleClick(int16_t button) override;
    void OnKeyDown(int16_t& keyCode, int16_t shift) override;
    void OnKeyPress(int16_t& keyAscii) override;
    void OnKeyUp(int16_t& keyCode, int16_t shift) override;
    void OnGotFocus() override;
    void OnLostFocus() override;
};

}  // namespace forms
