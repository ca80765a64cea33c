#pragma once
// Headless forms and controls with the run time's semantics, message boxes, and the user
// interface driver that modal forms and message boxes hand over to.
//
// A dialog is a class derived from Form with its controls as members, each constructed with the
// form, its name and (optionally) its container:
//
//   class frmExample : public forms::Form {
//   public:
//       frmExample() : Form("frmExample") {
//           cmdOK.Click.Connect([this] { Hide(); });
//       }
//       forms::Frame Frame1{*this, "Frame1"};
//       forms::OptionButton opt1{*this, "opt1", &Frame1};
//       forms::CommandButton cmdOK{*this, "cmdOK"};
//   protected:
//       void Designer() override { Caption("Example"); cmdOK.Caption("OK"); }
//       void Form_Load() override { ... }
//   };
//
// Designer() sets the design-time properties; it runs at every load, before Form_Load. Unload
// destroys the windows and puts every control back to its empty state, so a form loaded again
// starts as its definition says. Every form and control has a window in platform/win32.
// Positions and sizes are in twips (15 to a pixel); mouse positions of user controls in pixels.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/win32.h"
#include "runtime/event.h"
#include "runtime/variant.h"

namespace forms {

// ---- constants of the run time -----------------------------------------------------------
enum : int32_t {
    vbOKOnly = 0, vbOKCancel = 1, vbAbortRetryIgnore = 2, vbYesNoCancel = 3, vbYesNo = 4,
    vbRetryCancel = 5,
    vbCritical = 16, vbQuestion = 32, vbExclamation = 48, vbInformation = 64,
    vbDefaultButton1 = 0, vbDefaultButton2 = 256, vbDefaultButton3 = 512,
    vbApplicationModal = 0, vbSystemModal = 4096,
};
enum : int32_t { vbOK = 1, vbCancel = 2, vbAbort = 3, vbRetry = 4, vbIgnore = 5, vbYes = 6, vbNo = 7 };
enum : int16_t { vbModeless = 0, vbModal = 1 };
enum : int16_t {
    vbFormControlMenu = 0, vbFormCode = 1, vbAppWindows = 2, vbAppTaskManager = 3,
    vbFormMDIForm = 4, vbFormOwner = 5,
};
enum : int16_t { vbUnchecked = 0, vbChecked = 1, vbGrayed = 2 };
enum : int16_t { vbLeftButton = 1, vbRightButton = 2, vbMiddleButton = 4 };
enum : int16_t { vbShiftMask = 1, vbCtrlMask = 2, vbAltMask = 4 };
enum : int16_t { vbComboDropdown = 0, vbComboSimple = 1, vbComboDropdownList = 2 };
enum : int16_t { vbLeftJustify = 0, vbRightJustify = 1, vbCenter = 2 };
enum : int16_t { vbStartUpManual = 0, vbStartUpOwner = 1, vbStartUpScreen = 2, vbStartUpWindowsDefault = 3 };
enum : int16_t {
    vbBSNone = 0, vbFixedSingle = 1, vbSizable = 2, vbFixedDouble = 3, vbFixedToolWindow = 4,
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
class StdFont : public com::Object {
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
    com::Ref<StdFont> Clone() const;
    bool SameAs(const StdFont& o) const;
    std::string TypeName() const override { return "StdFont"; }
};
com::Ref<StdFont> MakeFont(std::string name, double size, bool bold = false, int16_t charset = 0);

class StdPicture : public com::Object {
public:
    int16_t Type = vbPicTypeBitmap;
    intptr_t Handle = 0;      // the drawing layer's bitmap or icon, when it has one
    int32_t WidthPx = 0;
    int32_t HeightPx = 0;
    // Size in HIMETRIC (pixels × 2540 / 96, rounded).
    int32_t Width() const;
    int32_t Height() const;
    std::string TypeName() const override { return "StdPicture"; }
};
com::Ref<StdPicture> MakePicture(int32_t widthPx, int32_t heightPx, int16_t type = vbPicTypeBitmap);

// The data of an OLE drag: values by clipboard format.
class DataObject : public com::Object {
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
    com::Ref<StdFont> Font() const { return font_; }
    virtual void Font(com::Ref<StdFont> f);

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
    com::Ref<StdFont> font_;
};

// The events that the standard controls raise.
class StandardEvents {
public:
    runtime::Event<> Click;
    runtime::Event<> DblClick;
    runtime::Event<> GotFocus;
    runtime::Event<> LostFocus;
    runtime::Event<int16_t&, int16_t> KeyDown;   // KeyCode, Shift: a handler may zero KeyCode
    runtime::Event<int16_t&> KeyPress;           // KeyAscii: 0 drops the character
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

class Label : public StandardControl {
public:
    using StandardControl::StandardControl;
    std::string TypeName() const override { return "Label"; }
    const std::string& Caption() const { return caption_; }
    void Caption(std::string v);
    int16_t Alignment() const { return alignment_; }
    void Alignment(int16_t v) { alignment_ = v; }
    bool AutoSize() const { return autoSize_; }
    void AutoSize(bool v) { autoSize_ = v; }
    bool WordWrap() const { return wordWrap_; }
    void WordWrap(bool v) { wordWrap_ = v; }
    void ResetState() override;

protected:
    bool Focusable() const override { return false; }
    std::string WindowText() const override { return caption_; }

private:
    std::string caption_;
    int16_t alignment_ = vbLeftJustify;
    bool autoSize_ = false;
    bool wordWrap_ = false;
};

class Frame : public StandardControl {
public:
    using StandardControl::StandardControl;
    std::string TypeName() const override { return "Frame"; }
    const std::string& Caption() const { return caption_; }
    void Caption(std::string v);
    void ResetState() override;

protected:
    bool Focusable() const override { return false; }
    std::string WindowText() const override { return caption_; }

private:
    std::string caption_;
};

class PictureBox : public StandardControl {
public:
    using StandardControl::StandardControl;
    std::string TypeName() const override { return "PictureBox"; }
    com::Ref<StdPicture> Picture() const { return picture_; }
    void Picture(com::Ref<StdPicture> p) { picture_ = std::move(p); }
    int16_t BorderStyle() const { return borderStyle_; }
    void BorderStyle(int16_t v) { borderStyle_ = v; }
    void ResetState() override;

private:
    com::Ref<StdPicture> picture_;
    int16_t borderStyle_ = 1;
};

class TextBox : public StandardControl {
public:
    using StandardControl::StandardControl;
    std::string TypeName() const override { return "TextBox"; }
    runtime::Event<> Change;

    const std::string& Text() const { return text_; }
    // Raises Change when the text differs; the caret goes to the start.
    void Text(std::string v);
    // Positions count characters; SelStart beyond the end is clamped, a negative value raises 380.
    int32_t SelStart() const { return selStart_; }
    void SelStart(int32_t v);
    int32_t SelLength() const { return selLength_; }
    void SelLength(int32_t v);
    std::string SelText() const;
    void SelText(const std::string& v);  // replaces the selection, raises Change
    int32_t MaxLength() const { return maxLength_; }
    void MaxLength(int32_t v) { maxLength_ = v; }
    bool Locked() const { return locked_; }
    void Locked(bool v) { locked_ = v; }
    int16_t Alignment() const { return alignment_; }
    void Alignment(int16_t v) { alignment_ = v; }
    bool MultiLine() const { return multiLine_; }
    void MultiLine(bool v) { multiLine_ = v; }

    void ScriptSet(const std::string& value) override;
    void ResetState() override;

protected:
    std::string WindowClass() const override { return "Edit"; }
    std::string WindowText() const override { return text_; }
    void OnKeyPress(int16_t& keyAscii) override;  // typing: inserts at the caret unless dropped
    void OnKeyDown(int16_t& keyCode, int16_t shift) override;  // Delete

private:
    void ReplaceSelection(const std::u32string& with);
    std::string text_;
    int32_t selStart_ = 0;
    int32_t selLength_ = 0;
    int32_t maxLength_ = 0;
    bool locked_ = false;
    int16_t alignment_ = vbLeftJustify;
    bool multiLine_ = false;
};

class CommandButton : public StandardControl {
public:
    using StandardControl::StandardControl;
    std::string TypeName() const override { return "CommandButton"; }
    const std::string& Caption() const { return caption_; }
    void Caption(std::string v);
    // The default button takes Enter, the cancel button Escape.
    bool Default() const { return default_; }
    void Default(bool v);
    bool Cancel() const { return cancel_; }
    void Cancel(bool v);
    // Setting True raises Click.
    bool Value() const { return false; }
    void Value(bool v);
    void ScriptPress() override;
    void ResetState() override;

protected:
    std::string WindowClass() const override { return "Button"; }
    std::string WindowText() const override { return caption_; }
    void OnKeyUp(int16_t& keyCode, int16_t shift) override;  // the space bar clicks

private:
    std::string caption_;
    bool default_ = false;
    bool cancel_ = false;
};

class CheckBox : public StandardControl {
public:
    using StandardControl::StandardControl;
    std::string TypeName() const override { return "CheckBox"; }
    const std::string& Caption() const { return caption_; }
    void Caption(std::string v);
    // 0, 1 or 2; a change raises Click; another value raises 380.
    int16_t Value() const { return value_; }
    void Value(int16_t v);
    void ScriptSet(const std::string& value) override;  // "1"/"0", "True"/"False"
    void ScriptPress() override;                        // toggles
    void ResetState() override;

protected:
    std::string WindowClass() const override { return "Button"; }
    std::string WindowText() const override { return caption_; }
    void OnUserClick(int16_t button) override;
    void OnKeyUp(int16_t& keyCode, int16_t shift) override;

private:
    std::string caption_;
    int16_t value_ = vbUnchecked;
};

// Exclusive within its container: setting True clears the others and raises Click.
class OptionButton : public StandardControl {
public:
    using StandardControl::StandardControl;
    std::string TypeName() const override { return "OptionButton"; }
    const std::string& Caption() const { return caption_; }
    void Caption(std::string v);
    bool Value() const { return value_; }
    void Value(bool v);
    void ScriptSet(const std::string& value) override;
    void ScriptPress() override;
    void ResetState() override;

protected:
    std::string WindowClass() const override { return "Button"; }
    std::string WindowText() const override { return caption_; }
    void OnUserClick(int16_t button) override;

private:
    std::string caption_;
    bool value_ = false;
};

// Items with texts and item data, one chosen by ListIndex (−1: none).
class ListControl : public StandardControl {
public:
    using StandardControl::StandardControl;
    // At the end, or before the 0-based index (an index beyond the count raises 5).
    void AddItem(const std::string& item, std::optional<int16_t> index = std::nullopt);
    void RemoveItem(int16_t index);  // raises 5 outside the list
    void Clear();
    int16_t ListCount() const { return static_cast<int16_t>(items_.size()); }
    std::string List(int16_t index) const;  // "" outside the list
    void List(int16_t index, const std::string& text);
    int32_t ItemData(int16_t index) const;
    void ItemData(int16_t index, int32_t value);
    int16_t ListIndex() const { return listIndex_; }
    // −1 to ListCount−1; another value raises 380. A valid index raises Click.
    void ListIndex(int16_t index);
    int16_t NewIndex() const { return newIndex_; }
    // Index of the item with exactly this text, −1 when none.
    int16_t FindItem(const std::string& text) const;
    void ResetState() override;

protected:
    virtual void OnListIndexChanged() {}
    struct Item {
        std::string text;
        int32_t data = 0;
    };
    std::vector<Item> items_;
    int16_t listIndex_ = -1;
    int16_t newIndex_ = -1;
};

class ComboBox : public ListControl {
public:
    using ListControl::ListControl;
    std::string TypeName() const override { return "ComboBox"; }
    runtime::Event<> Change;
    runtime::Event<> DropDown;

    int16_t Style() const { return style_; }
    void Style(int16_t v) { style_ = v; }
    // The chosen item's text (drop-down list) or the edit text (drop-down combo).
    std::string Text() const;
    // Drop-down list: selects the item with this text (raising Click); a text that is not an
    // item raises 383. Drop-down combo: sets the edit text (Change) and chooses the matching item.
    void Text(const std::string& v);
    // The user opens the list: raises DropDown, places the list under the combo box and sends
    // WM_CTLCOLORLISTBOX to the combo's window with the list's window as lParam.
    void OpenList();
    win::HWND ListWindow() const { return listHwnd_; }

    void ScriptSet(const std::string& value) override;  // the item with that text
    void CreateWindow() override;
    void DestroyWindow() override;
    void ResetState() override;

protected:
    std::string WindowClass() const override { return "ComboBox"; }
    void OnListIndexChanged() override;

private:
    int16_t style_ = vbComboDropdown;
    std::string editText_;
    win::HWND listHwnd_ = 0;
};

class ListBox : public ListControl {
public:
    using ListControl::ListControl;
    std::string TypeName() const override { return "ListBox"; }
    int16_t MultiSelect() const { return multiSelect_; }
    void MultiSelect(int16_t v) { multiSelect_ = v; }
    bool Selected(int16_t index) const;
    void Selected(int16_t index, bool v);
    int16_t SelCount() const;
    std::string Text() const;
    void ScriptSet(const std::string& value) override;  // comma-separated item texts
    void ResetState() override;

protected:
    std::string WindowClass() const override { return "ListBox"; }
    void OnListIndexChanged() override;

private:
    int16_t multiSelect_ = 0;
    std::vector<bool> selected_;
};

// ---- list view ---------------------------------------------------------------------------
class ListView;

class ListItem : public com::Object {
public:
    const std::string& Text() const { return text_; }
    void Text(std::string v);
    const std::string& Key() const { return key_; }
    const std::string& Tag() const { return tag_; }
    void Tag(std::string v) { tag_ = std::move(v); }
    bool Selected() const { return selected_; }
    void Selected(bool v);
    // 1-based position in its list; 0 once removed.
    int32_t Index() const;
    // Sub-item texts of the report view's further columns (1-based); "" when unset.
    std::string SubItems(int32_t i) const;
    void SubItems(int32_t i, std::string text);
    std::string TypeName() const override { return "ListItem"; }

private:
    friend class ListView;
    friend class ListItems;
    ListView* owner_ = nullptr;
    std::string text_, key_, tag_;
    bool selected_ = false;
    std::vector<std::string> subItems_;
};

class ColumnHeader : public com::Object {
public:
    std::string Text;
    std::string Key;
    double Width = 1440;
    int32_t Alignment = lvwColumnLeft;
    std::string TypeName() const override { return "ColumnHeader"; }
};

class ColumnHeaders {
public:
    // At the end, or before the 1-based index.
    com::Ref<ColumnHeader> Add(std::optional<int32_t> index = std::nullopt, std::string key = {},
                               std::string text = {}, double width = 1440,
                               int32_t alignment = lvwColumnLeft);
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    com::Ref<ColumnHeader> Item(int32_t index) const;  // 1-based; raises 35600 outside
    void Clear() { items_.clear(); }

private:
    std::vector<com::Ref<ColumnHeader>> items_;
};

class ListItems {
public:
    explicit ListItems(ListView& owner) : owner_(owner) {}
    // At the end, or before the item now at the 1-based index (index Count+1 appends; beyond
    // raises 35600). A key already used raises 35602. A sorted list keeps its order.
    com::Ref<ListItem> Add(std::optional<int32_t> index = std::nullopt, std::string key = {},
                           std::string text = {});
    // By 1-based index or by key; raises 35600 (index) or 35601 (key) when absent.
    void Remove(const runtime::Variant& indexOrKey);
    void Clear();
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    com::Ref<ListItem> Item(const runtime::Variant& indexOrKey) const;
    com::Ref<ListItem> operator[](int32_t index) const { return Item(runtime::Variant(index)); }
    std::vector<com::Ref<ListItem>>::const_iterator begin() const { return items_.begin(); }
    std::vector<com::Ref<ListItem>>::const_iterator end() const { return items_.end(); }

private:
    friend class ListView;
    friend class ListItem;
    size_t Find(const runtime::Variant& indexOrKey) const;
    ListView& owner_;
    std::vector<com::Ref<ListItem>> items_;
};

class ListView : public StandardControl {
public:
    ListView(Form& form, std::string name, Control* container = nullptr);
    std::string TypeName() const override { return "ListView"; }

    runtime::Event<com::Ref<ListItem>> ItemClick;
    runtime::Event<com::Ref<ColumnHeader>> ColumnClick;
    runtime::Event<com::Ref<DataObject>, int32_t&> OLEStartDrag;  // Data, AllowedEffects
    // Data, Effect, Button, Shift, X, Y
    runtime::Event<com::Ref<DataObject>, int32_t&, int16_t, int16_t, float, float> OLEDragDrop;
    runtime::Event<int32_t&> OLECompleteDrag;  // Effect

    ::forms::ListItems& ListItems() { return items_; }
    const ::forms::ListItems& ListItems() const { return items_; }
    ::forms::ColumnHeaders& ColumnHeaders() { return columns_; }

    int32_t View() const { return view_; }
    void View(int32_t v) { view_ = v; }
    int32_t LabelEdit() const { return labelEdit_; }
    void LabelEdit(int32_t v) { labelEdit_ = v; }
    bool LabelWrap() const { return labelWrap_; }
    void LabelWrap(bool v) { labelWrap_ = v; }
    bool MultiSelect() const { return multiSelect_; }
    void MultiSelect(bool v) { multiSelect_ = v; }
    bool HideSelection() const { return hideSelection_; }
    void HideSelection(bool v) { hideSelection_ = v; }
    bool FullRowSelect() const { return fullRowSelect_; }
    void FullRowSelect(bool v) { fullRowSelect_ = v; }
    bool GridLines() const { return gridLines_; }
    void GridLines(bool v) { gridLines_ = v; }
    // Sorting by the SortKey column's text (0: the item text), without regard to case; while
    // Sorted is True the items are kept in that order.
    bool Sorted() const { return sorted_; }
    void Sorted(bool v);
    int32_t SortKey() const { return sortKey_; }
    void SortKey(int32_t v);
    int32_t SortOrder() const { return sortOrder_; }
    void SortOrder(int32_t v);
    int32_t OLEDragMode() const { return oleDragMode_; }
    void OLEDragMode(int32_t v) { oleDragMode_ = v; }
    int32_t OLEDropMode() const { return oleDropMode_; }
    void OLEDropMode(int32_t v) { oleDropMode_ = v; }

    // The focused item (Nothing when there is none).
    com::Ref<ListItem> SelectedItem() const;
    void SelectedItem(com::Ref<ListItem> item);
    // The item under a point in twips (rows of kItemHeight under a header of kHeaderHeight in
    // report view), Nothing when none.
    com::Ref<ListItem> HitTest(float x, float y) const;
    // A point in the middle of the 1-based item's row (for tests and drops).
    std::pair<float, float> ItemPoint(int32_t index) const;
    static constexpr float kHeaderHeight = 300;
    static constexpr float kItemHeight = 255;

    // The user clicks an item (shift: vbShiftMask extends, vbCtrlMask toggles in MultiSelect):
    // selection changes, then ItemClick and Click.
    void ClickItem(int32_t index, int16_t shift = 0);
    // Comma-separated item texts: exactly those items become selected.
    void ScriptSet(const std::string& value) override;
    void ResetState() override;

protected:
    std::string WindowClass() const override { return "SysListView32"; }

private:
    friend class ListItems;
    friend class ListItem;
    void Resort();
    ::forms::ListItems items_;
    ::forms::ColumnHeaders columns_;
    com::Ref<ListItem> focused_;
    int32_t view_ = lvwIcon;
    int32_t labelEdit_ = lvwAutomatic;
    bool labelWrap_ = false;
    bool multiSelect_ = false;
    bool hideSelection_ = true;
    bool fullRowSelect_ = false;
    bool gridLines_ = false;
    bool sorted_ = false;
    int32_t sortKey_ = 0;
    int32_t sortOrder_ = lvwAscending;
    int32_t oleDragMode_ = ccOLEDragManual;
    int32_t oleDropMode_ = ccOLEDropNone;
};

// The user drags the source list view's selected items and drops them on target at the point
// x, y (twips): OLEStartDrag on the source (automatic drag mode only), OLEDragDrop on the target
// (manual drop mode only), OLECompleteDrag on the source. Returns false when nothing was dropped.
bool DragDrop(ListView& source, ListView& target, float x, float y);
// Data dragged in from elsewhere dropped on target.
bool DropData(ListView& target, com::Ref<DataObject> data, float x, float y);

// ---- image list --------------------------------------------------------------------------
class ListImage : public com::Object {
public:
    std::string Key;
    com::Ref<StdPicture> Picture;
    int32_t Index = 0;
    std::string TypeName() const override { return "ListImage"; }
};

class ImageList : public Control {
public:
    using Control::Control;
    std::string TypeName() const override { return "ImageList"; }
    // At the end or before the 1-based index; a key already used raises 35602.
    com::Ref<ListImage> Add(std::optional<int32_t> index, std::string key, com::Ref<StdPicture> picture);
    // By 1-based index or key; raises 35600 / 35601 when absent.
    com::Ref<ListImage> Item(const runtime::Variant& indexOrKey) const;
    int32_t Count() const { return static_cast<int32_t>(images_.size()); }
    void Clear() { images_.clear(); }
    int32_t ImageWidth = 16;
    int32_t ImageHeight = 16;
    void ResetState() override;

protected:
    bool Focusable() const override { return false; }
    bool ShownAtRunTime() const override { return false; }

private:
    std::vector<com::Ref<ListImage>> images_;
};

// ---- slider, up-down, date-time picker, tab strip ----------------------------------------
class Slider : public StandardControl {
public:
    using StandardControl::StandardControl;
    std::string TypeName() const override { return "Slider"; }
    runtime::Event<> Change;
    runtime::Event<> Scroll;
    int32_t Min() const { return min_; }
    void Min(int32_t v) { min_ = v; }
    int32_t Max() const { return max_; }
    void Max(int32_t v) { max_ = v; }
    // Min to Max; another value raises 380. A change raises Change.
    int32_t Value() const { return value_; }
    void Value(int32_t v);
    int32_t TickFrequency() const { return tickFrequency_; }
    void TickFrequency(int32_t v) { tickFrequency_ = v; }
    int32_t SmallChange() const { return smallChange_; }
    void SmallChange(int32_t v) { smallChange_ = v; }
    int32_t LargeChange() const { return largeChange_; }
    void LargeChange(int32_t v) { largeChange_ = v; }
    // The user drags the thumb: Scroll, then the value (clamped) and Change.
    void Drag(int32_t value);
    void ScriptSet(const std::string& value) override;
    void ResetState() override;

protected:
    std::string WindowClass() const override { return "msctls_trackbar32"; }

private:
    int32_t min_ = 0, max_ = 10, value_ = 0;
    int32_t tickFrequency_ = 1, smallChange_ = 1, largeChange_ = 5;
};

class UpDown : public StandardControl {
public:
    using StandardControl::StandardControl;
    std::string TypeName() const override { return "UpDown"; }
    runtime::Event<> Change;
    runtime::Event<> UpClick;
    runtime::Event<> DownClick;
    int32_t Min() const { return min_; }
    void Min(int32_t v) { min_ = v; }
    int32_t Max() const { return max_; }
    void Max(int32_t v) { max_ = v; }
    int32_t Value() const { return value_; }
    void Value(int32_t v);  // Min to Max, else raises 380; a change raises Change and syncs the buddy
    int32_t Increment() const { return increment_; }
    void Increment(int32_t v) { increment_ = v; }
    bool Wrap() const { return wrap_; }
    void Wrap(bool v) { wrap_ = v; }
    // The buddy text box whose Text follows the value (SyncBuddy).
    TextBox* Buddy() const { return buddy_; }
    void Buddy(TextBox* t) { buddy_ = t; }
    // The user clicks the arrows: the value (from the buddy's text when it has a number) steps
    // by Increment within Min..Max; UpClick/DownClick, Change, and the buddy's text follows.
    void ClickUp();
    void ClickDown();
    void ScriptSet(const std::string& value) override;
    void ScriptPress() override { ClickUp(); }
    void ResetState() override;

protected:
    std::string WindowClass() const override { return "msctls_updown32"; }

private:
    void Step(int32_t delta);
    int32_t min_ = 0, max_ = 10, value_ = 0, increment_ = 1;
    bool wrap_ = false;
    TextBox* buddy_ = nullptr;
};

class DTPicker : public StandardControl {
public:
    DTPicker(Form& form, std::string name, Control* container = nullptr);
    std::string TypeName() const override { return "DTPicker"; }
    runtime::Event<> Change;
    // A date (a text is converted with CDate; one that does not convert raises 13). A change
    // raises Change.
    runtime::Date Value() const { return value_; }
    void Value(const runtime::Variant& v);
    int32_t Format() const { return format_; }
    void Format(int32_t v) { format_ = v; }
    const std::string& CustomFormat() const { return customFormat_; }
    void CustomFormat(std::string v) { customFormat_ = std::move(v); }
    bool UpDown() const { return upDown_; }
    void UpDown(bool v) { upDown_ = v; }
    int32_t Hour() const;
    int32_t Minute() const;
    int32_t Second() const;
    void ScriptSet(const std::string& value) override;
    void ResetState() override;

protected:
    std::string WindowClass() const override { return "SysDateTimePick32"; }

private:
    runtime::Date value_;
    int32_t format_ = dtpShortDate;
    std::string customFormat_;
    bool upDown_ = false;
};

// A tabbed container (SSTab): controls placed on it name it as their container.
class TabStrip : public StandardControl {
public:
    using StandardControl::StandardControl;
    std::string TypeName() const override { return "TabStrip"; }
    runtime::Event<int16_t> TabClick;  // the previous tab, after the change (the Click of SSTab)
    int16_t Tabs() const { return static_cast<int16_t>(captions_.size()); }
    void Tabs(int16_t n);
    // The current tab, 0-based; outside 0..Tabs−1 raises 380. A change raises TabClick.
    int16_t Tab() const { return tab_; }
    void Tab(int16_t t);
    std::string TabCaption(int16_t t) const;
    void TabCaption(int16_t t, std::string caption);
    void ScriptSet(const std::string& value) override;  // a tab's caption or number
    void ResetState() override;

protected:
    std::string WindowClass() const override { return "SysTabControl32"; }

private:
    std::vector<std::string> captions_;
    int16_t tab_ = 0;
};
using SSTab = TabStrip;

class WebBrowser : public StandardControl {
public:
    using StandardControl::StandardControl;
    std::string TypeName() const override { return "WebBrowser"; }
    // Records the address (LocationURL and the process-wide list); raises the failure set by
    // FailNavigation, once.
    void Navigate(const std::string& url);
    const std::string& LocationURL() const { return location_; }
    static std::vector<std::string> Navigations();
    static void FailNavigation(int32_t number, std::string description);
    void ResetState() override;

protected:
    std::string WindowClass() const override { return "Shell Embedding"; }

private:
    std::string location_;
};

// Raises Tick (the Timer event) every Interval milliseconds of the platform clock while Enabled
// and the form is loaded; ticks arrive through sys::DoEvents.
class Timer : public Control {
public:
    using Control::Control;
    std::string TypeName() const override { return "Timer"; }
    runtime::Event<> Tick;
    int32_t Interval() const { return interval_; }
    void Interval(int32_t ms);
    void Enabled(bool v) override;
    bool Enabled() const { return Control::Enabled(); }
    void CreateWindow() override;
    void DestroyWindow() override;
    void ResetState() override;
    void Fire();  // the timer's tick
    bool HandleMessage(win::UINT msg, win::WPARAM wp, win::LPARAM lp, win::LRESULT* result) override;

protected:
    bool Focusable() const override { return false; }
    bool ShownAtRunTime() const override { return false; }

private:
    void Restart();
    int32_t interval_ = 0;
};

// ---- user controls -----------------------------------------------------------------------
// A property bag: named values, names compared without case, in the order of writing.
class PropertyBag {
public:
    // The stored value, or def when the name is absent.
    runtime::Variant ReadProperty(const std::string& name, const runtime::Variant& def = {}) const;
    // Stores the value; with a default given, a value equal to it is not stored (and an older
    // value of the name is dropped).
    void WriteProperty(const std::string& name, const runtime::Variant& value,
                       const runtime::Variant& def = runtime::Variant::Missing());
    bool Has(const std::string& name) const;
    std::vector<std::string> Names() const;
    void Clear() { entries_.clear(); }
    bool Empty() const { return entries_.empty(); }

private:
    std::vector<std::pair<std::string, runtime::Variant>> entries_;
};

// The ambient properties a container gives its user controls.
struct AmbientProperties {
    bool UserMode = true;  // False while a designer hosts the control
    bool DisplayAsDefault = false;
    int32_t BackColor = kButtonFace;
    std::string DisplayName;
};

// An ActiveX-style control with a window of its own, hosted by the form: it gets its input as
// the UserControl_ notifications, persists its properties in a property bag, and notifies the
// container of property changes. Mouse positions are in pixels.
class UserControl : public Control {
public:
    UserControl(Form& form, std::string name, Control* container = nullptr);
    ~UserControl() override;

    const AmbientProperties& Ambient() const { return ambient_; }
    // The container changes an ambient property: UserControl_AmbientChanged(name).
    void SetAmbientUserMode(bool userMode);
    void SetAmbientDisplayAsDefault(bool v);
    void SetAmbientBackColor(int32_t v);

    // Extender properties: the default button takes Enter, the cancel button Escape (both
    // delivered to UserControl_AccessKeyPress).
    bool Default() const { return default_; }
    void Default(bool v);
    bool Cancel() const { return cancel_; }
    void Cancel(bool v) { cancel_ = v; }
    // The access keys the container routes to UserControl_AccessKeyPress.
    const std::string& AccessKeys() const { return accessKeys_; }
    void AccessKeys(std::string v) { accessKeys_ = std::move(v); }

    // The stored definition (what the form's definition holds for this instance). When it holds
    // values at load, the control is loaded from it (ReadProperties), else initialised
    // (InitProperties).
    PropertyBag& Stored() { return stored_; }
    // Saves into the bag (WriteProperties).
    void Save(PropertyBag& bag);
    // Loads from the bag (ReadProperties).
    void Restore(const PropertyBag& bag);

    // Property-change notifications received by the container, in order.
    const std::vector<std::string>& PropertyChanges() const { return changes_; }
    void ClearPropertyChanges() { changes_.clear(); }

    // Client size in pixels.
    int32_t ScaleWidth() const;
    int32_t ScaleHeight() const;

    void CreateWindow() override;
    void DestroyWindow() override;
    void ScriptPress() override;  // a left click in the middle of the control
    void FormShown() override { UserControl_Show(); }
    bool HandleMessage(win::UINT msg, win::WPARAM wp, win::LPARAM lp, win::LRESULT* result) override;

    // Delivered by the form's keyboard handling.
    void DeliverAccessKey(int16_t keyAscii) { UserControl_AccessKeyPress(keyAscii); }

protected:
    void PropertyChanged(const std::string& name) { changes_.push_back(name); }
    std::string WindowClass() const override { return "UserControl"; }

    virtual void UserControl_InitProperties() {}
    virtual void UserControl_ReadProperties(const PropertyBag& /*bag*/) {}
    virtual void UserControl_WriteProperties(PropertyBag& /*bag*/) {}
    virtual void UserControl_MouseDown(int16_t /*button*/, int16_t /*shift*/, float /*x*/, float /*y*/) {}
    virtual void UserControl_MouseMove(int16_t /*button*/, int16_t /*shift*/, float /*x*/, float /*y*/) {}
    virtual void UserControl_MouseUp(int16_t /*button*/, int16_t /*shift*/, float /*x*/, float /*y*/) {}
    virtual void UserControl_Click() {}
    virtual void UserControl_DblClick() {}
    virtual void UserControl_KeyDown(int16_t& /*keyCode*/, int16_t /*shift*/) {}
    virtual void UserControl_KeyPress(int16_t& /*keyAscii*/) {}
    virtual void UserControl_KeyUp(int16_t& /*keyCode*/, int16_t /*shift*/) {}
    virtual void UserControl_AccessKeyPress(int16_t /*keyAscii*/) {}
    virtual void UserControl_GotFocus() {}
    virtual void UserControl_AmbientChanged(const std::string& /*propertyName*/) {}
    virtual void UserControl_Show() {}
    virtual void UserControl_Paint() {}
    virtual void UserControl_Resize() {}
    // Runs when the window goes (form unload) and when the control is destroyed.
    virtual void UserControl_Terminate() {}

private:
    AmbientProperties ambient_;
    bool default_ = false;
    bool cancel_ = false;
    std::string accessKeys_;
    PropertyBag stored_;
    std::vector<std::string> changes_;
    bool terminated_ = true;
};

// ---- forms -------------------------------------------------------------------------------
class Form : public com::Object {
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
    com::Ref<StdFont> Font() const { return font_; }
    void Font(com::Ref<StdFont> f) { font_ = std::move(f); }
    com::Ref<StdPicture> Icon() const { return icon_; }
    void Icon(com::Ref<StdPicture> p) { icon_ = std::move(p); }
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
    com::Ref<StdFont> font_;
    com::Ref<StdPicture> icon_;
};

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

// ---- message boxes -----------------------------------------------------------------------
struct MsgBoxRecord {
    std::string prompt;
    int32_t buttons = vbOKOnly;  // buttons + icon + default button
    std::string title;           // the application's title when none was given
    int32_t answer = 0;
};

// The application title of message boxes without a title of their own.
void SetAppTitle(std::string title);
const std::string& AppTitle();

// Shows a message box through the user interface driver and returns the button pressed.
int32_t MsgBox(const std::string& prompt, int32_t buttons = vbOKOnly, const std::string& title = {});

// The answer a box gets when nobody answers it, as closing it would give: OK for OK only, No for
// Yes/No, Abort for Abort/Retry/Ignore, Cancel for the boxes with a Cancel button.
int32_t DefaultAnswer(int32_t buttons);
// "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No"; AnswerFromName ignores case and gives
// 0 for an unknown name.
std::string AnswerName(int32_t answer);
int32_t AnswerFromName(std::string_view name);

// ---- the user interface driver -----------------------------------------------------------
class UserInterface {
public:
    virtual ~UserInterface() = default;
    // The form is visible and modal: act in it, and return when it is hidden or unloaded.
    virtual void RunModal(Form& form) = 0;
    // The form has been shown modeless: act in it if there is anything to do.
    virtual void ShownModeless(Form& /*form*/) {}
    // A message box: return the answer.
    virtual int32_t Answer(const MsgBoxRecord& box) = 0;
};

// Installs the driver (nullptr: nobody, so modal forms are closed with their close box and boxes
// get their default answer); returns the previous one.
UserInterface* SetUserInterface(UserInterface* ui);
UserInterface* CurrentUserInterface();

// A user that follows a script: steps per form name, performed in order when that form is shown
// (steps left when it hides wait for its next showing), and answers to message boxes from a
// queue. In strict mode (tests) a message box without a queued answer, a modal form shown with no
// step left for it, or a step that fails is reported to the failure handler; in lenient mode
// (xlhost) the box takes its default answer and the form is cancelled with its close box.
// Every message box is recorded.
class ScriptedUser : public UserInterface {
public:
    using FailureHandler = std::function<void(const std::string&)>;
    using Action = std::function<void(Form&)>;

    // Installs itself as the driver; the destructor puts the previous driver back. Without a
    // failure handler, failures are collected (Failures()).
    explicit ScriptedUser(FailureHandler onFailure = {}, bool strict = true);
    ~ScriptedUser() override;
    ScriptedUser(const ScriptedUser&) = delete;
    ScriptedUser& operator=(const ScriptedUser&) = delete;

    class Steps {
    public:
        Steps& Set(std::string control, std::string value);  // the control's ScriptSet
        Steps& Press(std::string control);                   // the control's ScriptPress
        Steps& Do(Action action);                             // any code, with the form
        Steps& Close();                                       // the close box
    private:
        friend class ScriptedUser;
        Steps(ScriptedUser& user, std::string form) : user_(user), form_(std::move(form)) {}
        ScriptedUser& user_;
        std::string form_;
    };
    // Appends steps for the named form (names compare without case).
    Steps On(std::string formName);

    // Queues the answer to the next message box; with expectations, a box that differs is a
    // failure (it still gets the answer).
    ScriptedUser& Answer(int32_t answer, std::optional<std::string> expectedPrompt = std::nullopt,
                         std::optional<int32_t> expectedButtons = std::nullopt,
                         std::optional<std::string> expectedTitle = std::nullopt);

    // Every message box shown so far, with its answer.
    const std::vector<MsgBoxRecord>& Boxes() const { return boxes_; }
    // Failures collected when no failure handler was given.
    const std::vector<std::string>& Failures() const { return failures_; }
    // Steps not performed yet (for all forms).
    size_t PendingSteps() const;
    size_t PendingAnswers() const { return answers_.size(); }
    // Called for every message box as it is answered (xlhost prints them).
    void OnBox(std::function<void(const MsgBoxRecord&)> log) { onBox_ = std::move(log); }
    // Forms shown so far (names, in order of showing).
    const std::vector<std::string>& Shown() const { return shown_; }

    void RunModal(Form& form) override;
    void ShownModeless(Form& form) override;
    int32_t Answer(const MsgBoxRecord& box) override;

private:
    struct Step {
        enum Kind { kSet, kPress, kDo, kClose } kind;
        std::string control, value;
        Action action;
    };
    struct Expected {
        int32_t answer;
        std::optional<std::string> prompt;
        std::optional<int32_t> buttons;
        std::optional<std::string> title;
    };
    void Fail(const std::string& message);
    void Perform(Form& form, const Step& step);
    std::vector<Step>* QueueFor(const std::string& form);
    void RunSteps(Form& form, bool modal);

    FailureHandler onFailure_;
    bool strict_;
    UserInterface* previous_;
    std::vector<std::pair<std::string, std::vector<Step>>> steps_;
    std::vector<Expected> answers_;
    std::vector<MsgBoxRecord> boxes_;
    std::vector<std::string> failures_;
    std::vector<std::string> shown_;
    std::function<void(const MsgBoxRecord&)> onBox_;
};

// Adds one step of the host's command line to a scripted user: option "--set" with
// "FORM.CONTROL=VALUE", "--press" with "FORM.CONTROL", "--answer" with a button name (OK, Cancel,
// Yes, No, Abort, Retry, Ignore), "--menu" with "FORM.CONTROL=ITEM[=FILE.png]" (a right click on
// the control and the item of that text chosen from the menu it opens). A malformed argument throws std::invalid_argument with a
// message fit for the user.
void AddCommandLineStep(ScriptedUser& user, std::string_view option, std::string_view argument);
// True for the options AddCommandLineStep takes.
bool IsCommandLineStepOption(std::string_view option);

// ---- tests -------------------------------------------------------------------------------
// Unloads every form (without events), clears the recorded navigations and the app title.
void ResetForTests();

}  // namespace forms
