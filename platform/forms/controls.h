#pragma once
// The standard controls: labels, frames, picture boxes, text boxes, buttons, check boxes,
// option buttons, combo and list boxes, image lists, sliders, up-downs, date-time pickers, tab
// strips, web browsers and timers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/forms/control.h"

namespace forms {

// A standard control whose caption is its window text.
class CaptionedControl : public StandardControl {
  public:
    using StandardControl::StandardControl;
    const std::string& Caption() const { return caption_; }
    void Caption(std::string v);

  protected:
    std::string WindowText() const override { return caption_; }
    // The base reset and the caption cleared.
    void ResetCaption();

  private:
    std::string caption_;
};

class Label : public CaptionedControl {
  public:
    using CaptionedControl::CaptionedControl;
    std::string TypeName() const override { return "Label"; }
    int16_t Alignment() const { return alignment_; }
    void Alignment(int16_t v) { alignment_ = v; }
    bool AutoSize() const { return autoSize_; }
    void AutoSize(bool v) { autoSize_ = v; }
    bool WordWrap() const { return wordWrap_; }
    void WordWrap(bool v) { wordWrap_ = v; }
    void ResetState() override;

  protected:
    bool Focusable() const override { return false; }

  private:
    int16_t alignment_ = vbLeftJustify;
    bool autoSize_ = false;
    bool wordWrap_ = false;
};

class Frame : public CaptionedControl {
  public:
    using CaptionedControl::CaptionedControl;
    std::string TypeName() const override { return "Frame"; }
    void ResetState() override;

  protected:
    bool Focusable() const override { return false; }
};

class PictureBox : public StandardControl {
  public:
    using StandardControl::StandardControl;
    std::string TypeName() const override { return "PictureBox"; }
    runtime::Ref<StdPicture> Picture() const { return picture_; }
    void Picture(runtime::Ref<StdPicture> p) { picture_ = std::move(p); }
    int16_t BorderStyle() const { return borderStyle_; }
    void BorderStyle(int16_t v) { borderStyle_ = v; }
    void ResetState() override;

  private:
    runtime::Ref<StdPicture> picture_;
    int16_t borderStyle_ = 1;
};

class TextBox : public StandardControl {
  public:
    TextBox(Form& form, std::string name, Control* container = nullptr);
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

class CommandButton : public CaptionedControl {
  public:
    using CaptionedControl::CaptionedControl;
    std::string TypeName() const override { return "CommandButton"; }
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
    void OnKeyUp(int16_t& keyCode, int16_t shift) override;  // the space bar clicks

  private:
    bool default_ = false;
    bool cancel_ = false;
};

class CheckBox : public CaptionedControl {
  public:
    using CaptionedControl::CaptionedControl;
    std::string TypeName() const override { return "CheckBox"; }
    // 0, 1 or 2; a change raises Click; another value raises 380.
    int16_t Value() const { return value_; }
    void Value(int16_t v);
    void ScriptSet(const std::string& value) override;  // "1"/"0", "True"/"False"
    void ScriptPress() override;                        // toggles
    void ResetState() override;

  protected:
    std::string WindowClass() const override { return "Button"; }
    void OnUserClick(int16_t button) override;
    void OnKeyUp(int16_t& keyCode, int16_t shift) override;

  private:
    int16_t value_ = vbUnchecked;
};

// Exclusive within its container: setting True clears the others and raises Click.
class OptionButton : public CaptionedControl {
  public:
    using CaptionedControl::CaptionedControl;
    std::string TypeName() const override { return "OptionButton"; }
    bool Value() const { return value_; }
    void Value(bool v);
    void ScriptSet(const std::string& value) override;
    void ScriptPress() override;
    void ResetState() override;

  protected:
    std::string WindowClass() const override { return "Button"; }
    void OnUserClick(int16_t button) override;

  private:
    bool value_ = false;
};

// Items with texts and item data, one chosen by ListIndex (−1: none).
class ListControl : public StandardControl {
  public:
    ListControl(Form& form, std::string name, Control* container = nullptr);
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

// ---- image list --------------------------------------------------------------------------
class ListImage : public runtime::Object {
  public:
    std::string Key;
    runtime::Ref<StdPicture> Picture;
    int32_t Index = 0;
    std::string TypeName() const override { return "ListImage"; }
};

class ImageList : public Control {
  public:
    using Control::Control;
    std::string TypeName() const override { return "ImageList"; }
    // At the end or before the 1-based index; a key already used raises 35602.
    runtime::Ref<ListImage> Add(std::optional<int32_t> index, std::string key,
                                runtime::Ref<StdPicture> picture);
    // By 1-based index or key; raises 35600 / 35601 when absent.
    runtime::Ref<ListImage> Item(const runtime::Variant& indexOrKey) const;
    int32_t Count() const { return static_cast<int32_t>(images_.size()); }
    void Clear() { images_.clear(); }
    int32_t ImageWidth = 16;
    int32_t ImageHeight = 16;
    void ResetState() override;

  protected:
    bool Focusable() const override { return false; }
    bool ShownAtRunTime() const override { return false; }

  private:
    std::vector<runtime::Ref<ListImage>> images_;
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
    void Value(
        int32_t v);  // Min to Max, else raises 380; a change raises Change and syncs the buddy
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
    // Goes to the address (LocationURL); raises the failure a test set (FailNextNavigation),
    // once. An "about:" address shows the text after the colon as its page ("about:blank" an
    // empty one). Any other is recorded in the process-wide list of the web's addresses, and as
    // this browser reaches no web, its page stays empty and NavigateError is raised.
    void Navigate(const std::string& url);
    const std::string& LocationURL() const { return location_; }
    // The text the page shows.
    const std::string& PageText() const { return page_; }
    void ResetState() override;

    // The address, the status code (the unreachable resource's) and Cancel.
    runtime::Event<const std::string&, int32_t, bool&> NavigateError;

  protected:
    std::string WindowClass() const override { return "Shell Embedding"; }

  private:
    std::string location_;
    std::string page_;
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
    bool HandleMessage(win::UINT msg, win::WPARAM wp, win::LPARAM lp,
                       win::LRESULT* result) override;

  protected:
    bool Focusable() const override { return false; }
    bool ShownAtRunTime() const override { return false; }

  private:
    void Restart();
    int32_t interval_ = 0;
};

}  // namespace forms
