// The standard controls.
#include <algorithm>
#include <cmath>

#include "platform/forms/forms.h"
#include "platform/forms/forms_internal.h"
#include "platform/system/system.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace forms {

using runtime::Raise;

namespace {

// Raises the run time's invalid-property-value error with a message naming the rejected text and
// the control's type and name; it never returns, so callers need no value after it.
[[noreturn]] void BadValue(const Control& c, const std::string& value) {
    Raise(runtime::errInvalidPropertyValue,
          "Invalid property value: '" + value + "' for the " + c.TypeName() + " " + c.Name());
}

// Accepts only text that parses as a number with no fractional part: "4" gives 4, while "3.5" or
// "abc" raises through BadValue.
int32_t ParseWhole(const Control& c, const std::string& value) {
    double d = 0;
    if (!runtime::ParseNumber(value, d) || d != std::floor(d)) BadValue(c, value);
    return static_cast<int32_t>(d);
}

}  // namespace

// ---- captioned controls, label, frame, picture box -----------------------------------------

void CaptionedControl::Caption(std::string v) {
    caption_ = std::move(v);
    // Without a window, only the stored caption changes.
    if (hwnd_) win::SetWindowText(hwnd_, caption_);
}
void CaptionedControl::ResetCaption() {
    // ResetBase runs first, so the caption is cleared last.
    ResetBase();
    caption_.clear();
}

void Label::ResetState() {
    ResetCaption();
    alignment_ = vbLeftJustify;
    autoSize_ = false;
    wordWrap_ = false;
}

void Frame::ResetState() {
    ResetCaption();
}

void PictureBox::ResetState() {
    ResetBase();
    picture_.reset();
    borderStyle_ = 1;
}

// ---- text box ----------------------------------------------------------------------------

void TextBox::Text(std::string v) {
    // Change is raised only when the text really differs, but the selection collapses to the start
    // even for an unchanged value.
    bool changed = v != text_;
    text_ = std::move(v);
    selStart_ = 0;
    selLength_ = 0;
    if (hwnd_) win::SetWindowText(hwnd_, text_);
    if (changed) Change.Raise();
}

void TextBox::SelStart(int32_t v) {
    if (v < 0) BadValue(*this, std::to_string(v));
    // Clamps to the text's length: with "abc", SelStart(10) puts the caret at 3, and any selection
    // is dropped.
    selStart_ = std::min(v, runtime::Len(text_));
    selLength_ = 0;
}

void TextBox::SelLength(int32_t v) {
    if (v < 0) BadValue(*this, std::to_string(v));
    // The selection cannot run past the end: with "abcdef" and SelStart 4, SelLength(5) gives 2.
    selLength_ = std::min(v, runtime::Len(text_) - selStart_);
}

std::string TextBox::SelText() const {
    // Mid counts from 1, so the 0-based start is shifted by one.
    return runtime::Mid(text_, selStart_ + 1, selLength_);
}

void TextBox::ReplaceSelection(const std::u32string& with) {
    // Works on code points so that start and length count characters, not UTF-8 bytes; both are
    // clamped again in case the text changed under them.
    std::u32string t = runtime::ToU32(text_);
    size_t start = std::min<size_t>(selStart_, t.size());
    size_t len = std::min<size_t>(selLength_, t.size() - start);
    t.replace(start, len, with);
    std::string nt = runtime::ToU8(t);
    bool changed = nt != text_;
    text_ = nt;
    // The caret lands just after the inserted text, with nothing selected.
    selStart_ = static_cast<int32_t>(start + with.size());
    selLength_ = 0;
    if (hwnd_) win::SetWindowText(hwnd_, text_);
    if (changed) Change.Raise();
}

void TextBox::SelText(const std::string& v) {
    ReplaceSelection(runtime::ToU32(v));
}

void TextBox::OnKeyPress(int16_t& keyAscii) {
    // Handlers run first; one that sets KeyAscii to 0 drops the key, and a locked box ignores
    // every key.
    KeyPress.Raise(keyAscii);
    if (keyAscii == 0 || locked_) return;
    // Backspace with no selection selects the character before the caret and deletes it; at the
    // start of the text the empty selection is replaced by nothing.
    if (keyAscii == 8) {
        if (selLength_ == 0 && selStart_ > 0) {
            --selStart_;
            selLength_ = 1;
        }
        ReplaceSelection(U"");
        return;
    }
    std::u32string insert;
    // Ctrl+V inserts the clipboard's text; other control characters below 32 are ignored.
    if (keyAscii == 22) {
        insert = runtime::ToU32(sys::ClipboardGetText());
    } else if (static_cast<uint16_t>(keyAscii) >= 32) {
        insert = std::u32string(1, static_cast<char32_t>(static_cast<uint16_t>(keyAscii)));
    } else {
        return;
    }
    if (maxLength_ > 0) {
        // Room counts the selection as freed: MaxLength 10, 8 characters with 2 selected gives
        // room 4, so a 6-character paste is cut to 4.
        int32_t room = maxLength_ - (runtime::Len(text_) - selLength_);
        if (room <= 0) return;
        if (static_cast<int32_t>(insert.size()) > room) insert.resize(static_cast<size_t>(room));
    }
    ReplaceSelection(insert);
}

void TextBox::OnKeyDown(int16_t& keyCode, int16_t shift) {
    // KeyDown handlers run before the caret moves; a handler that zeroes KeyCode matches no case
    // below.
    KeyDown.Raise(keyCode, shift);
    int32_t len = runtime::Len(text_);
    switch (keyCode) {
        case win::VK_DELETE:
            if (locked_) return;
            // Delete with no selection removes the character after the caret, if there is one.
            if (selLength_ == 0 && selStart_ < len) selLength_ = 1;
            ReplaceSelection(U"");
            break;
        // An arrow collapses a selection to its edge, else moves the caret by one.
        case win::VK_LEFT:
            selStart_ = selLength_ ? selStart_ : std::max(0, selStart_ - 1);
            selLength_ = 0;
            break;
        case win::VK_RIGHT:
            // With a selection, the caret goes to its end: start 2 and length 3 give 5.
            selStart_ = std::min(len, selStart_ + (selLength_ ? selLength_ : 1));
            selLength_ = 0;
            break;
        case win::VK_HOME:
            selStart_ = 0;
            selLength_ = 0;
            break;
        case win::VK_END:
            selStart_ = len;
            selLength_ = 0;
            break;
        default:
            break;
    }
}

void TextBox::ScriptSet(const std::string& value) {
    // The focus moves first (raising when disabled or hidden), then Text raises Change if the
    // value differs.
    UserFocus();
    Text(value);
}

TextBox::TextBox(Form& form, std::string name, Control* container)
    : StandardControl(form, std::move(name), container) {
    // Text boxes start with the white field and window text instead of the button colours.
    UseWindowColours();
}

void TextBox::ResetState() {
    ResetBase();
    // Applied after ResetBase, so a reset text box ends with the window colours.
    UseWindowColours();
    text_.clear();
    selStart_ = selLength_ = 0;
    maxLength_ = 0;
    locked_ = false;
    alignment_ = vbLeftJustify;
    multiLine_ = false;
}

// ---- buttons -----------------------------------------------------------------------------

void CommandButton::Default(bool v) {
    // Only one button on the form can be the default; setting it clears the flag on every other
    // command button, without raising anything.
    if (v)
        for (Control* c : Parent().Controls())
            if (auto b = dynamic_cast<CommandButton*>(c); b && b != this) b->default_ = false;
    default_ = v;
}

void CommandButton::Cancel(bool v) {
    // Likewise only one button can be the cancel button.
    if (v)
        for (Control* c : Parent().Controls())
            if (auto b = dynamic_cast<CommandButton*>(c); b && b != this) b->cancel_ = false;
    cancel_ = v;
}

void CommandButton::Value(bool v) {
    // Setting Value to true clicks the button; false does nothing.
    if (v) Click.Raise();
}

void CommandButton::ScriptPress() {
    // Goes through the form's click path, as a user's press would.
    ClickControl(*this);
}

void CommandButton::OnKeyUp(int16_t& keyCode, int16_t shift) {
    KeyUp.Raise(keyCode, shift);
    // The KeyUp handlers can change KeyCode first, so a handler may stop the space bar's click.
    if (keyCode == win::VK_SPACE) Click.Raise();
}

void CommandButton::ResetState() {
    ResetCaption();
    default_ = cancel_ = false;
}

void CheckBox::Value(int16_t v) {
    // Only 0 to 2 (unchecked, checked, grayed) are accepted; Click is raised only on a real
    // change.
    if (v < 0 || v > 2) BadValue(*this, std::to_string(v));
    if (v == value_) return;
    value_ = v;
    Click.Raise();
}

void CheckBox::OnUserClick(int16_t button) {
    // A left click checks an unchecked or grayed box and unchecks a checked one.
    if (button == vbLeftButton) Value(value_ == vbChecked ? vbUnchecked : vbChecked);
}

void CheckBox::OnKeyUp(int16_t& keyCode, int16_t shift) {
    KeyUp.Raise(keyCode, shift);
    // The space bar toggles as a click does, after the KeyUp handlers.
    if (keyCode == win::VK_SPACE) Value(value_ == vbChecked ? vbUnchecked : vbChecked);
}

void CheckBox::ScriptSet(const std::string& value) {
    std::string v = runtime::LCase(runtime::Trim(value));
    int16_t n;
    // The value is parsed before UserFocus, so an unknown word raises without moving the focus.
    if (v == "1" || v == "true" || v == "-1" || v == "yes" || v == "checked")
        n = vbChecked;
    else if (v == "0" || v == "false" || v == "no" || v == "unchecked")
        n = vbUnchecked;
    else if (v == "2")
        n = vbGrayed;
    else
        BadValue(*this, value);
    UserFocus();
    Value(n);
}

void CheckBox::ScriptPress() {
    ClickControl(*this);
}

void CheckBox::ResetState() {
    ResetCaption();
    value_ = vbUnchecked;
}

void OptionButton::Value(bool v) {
    // Clearing a button touches no other button and raises no Click.
    if (!v) {
        value_ = false;
        return;
    }
    // Only buttons with the same container form a group: options in a frame do not clear those on
    // the form. The others are cleared silently.
    for (Control* c : Parent().Controls())
        if (auto o = dynamic_cast<OptionButton*>(c);
            o && o != this && o->Container() == Container())
            o->value_ = false;
    value_ = true;
    // Click is raised even when the button was already on.
    Click.Raise();
}

void OptionButton::OnUserClick(int16_t button) {
    if (button == vbLeftButton) Value(true);
}

void OptionButton::ScriptSet(const std::string& value) {
    std::string v = runtime::LCase(runtime::Trim(value));
    // Only turning a button on moves the focus to it.
    if (v == "1" || v == "true" || v == "-1") {
        UserFocus();
        Value(true);
    } else if (v == "0" || v == "false") {
        Value(false);
    } else {
        BadValue(*this, value);
    }
}

void OptionButton::ScriptPress() {
    ClickControl(*this);
}

void OptionButton::ResetState() {
    ResetCaption();
    value_ = false;
}

// ---- lists -------------------------------------------------------------------------------

void ListControl::AddItem(const std::string& item, std::optional<int16_t> index) {
    // The index is 0-based, from 0 to ListCount; without one the item is appended. NewIndex
    // records where it went.
    int16_t at = index ? *index : ListCount();
    if (at < 0 || at > ListCount()) Raise(runtime::errInvalidCall);
    items_.insert(items_.begin() + at, Item{item, 0});
    newIndex_ = at;
    // The selection follows its item: with ListIndex 2, inserting at 1 makes it 3. No Click is
    // raised.
    if (listIndex_ >= at && listIndex_ >= 0) ++listIndex_;
}

void ListControl::RemoveItem(int16_t index) {
    if (index < 0 || index >= ListCount()) Raise(runtime::errInvalidCall);
    items_.erase(items_.begin() + index);
    // Removing the selected item leaves nothing selected; removing an earlier one moves the
    // selection down by one.
    if (listIndex_ == index)
        listIndex_ = -1;
    else if (listIndex_ > index)
        --listIndex_;
}

void ListControl::Clear() {
    items_.clear();
    listIndex_ = -1;
    newIndex_ = -1;
    // Lets the combo box and list box bring their own state in line with the empty list.
    OnListIndexChanged();
}

std::string ListControl::List(int16_t index) const {
    // Out of range gives an empty string, so List(-1) is "" when nothing is selected.
    if (index < 0 || index >= ListCount()) return {};
    return items_[static_cast<size_t>(index)].text;
}

void ListControl::List(int16_t index, const std::string& text) {
    if (index < 0 || index >= ListCount()) Raise(runtime::errInvalidPropertyIndex);
    items_[static_cast<size_t>(index)].text = text;
}

int32_t ListControl::ItemData(int16_t index) const {
    if (index < 0 || index >= ListCount()) Raise(runtime::errInvalidPropertyIndex);
    return items_[static_cast<size_t>(index)].data;
}

void ListControl::ItemData(int16_t index, int32_t value) {
    if (index < 0 || index >= ListCount()) Raise(runtime::errInvalidPropertyIndex);
    items_[static_cast<size_t>(index)].data = value;
}

void ListControl::ListIndex(int16_t index) {
    // -1 clears the selection without a Click; any other index raises Click even if it was already
    // selected.
    if (index < -1 || index >= ListCount()) BadValue(*this, std::to_string(index));
    listIndex_ = index;
    OnListIndexChanged();
    if (index >= 0) Click.Raise();
}

int16_t ListControl::FindItem(const std::string& text) const {
    // The first exact, case-sensitive match, or -1.
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].text == text) return static_cast<int16_t>(i);
    return -1;
}

ListControl::ListControl(Form& form, std::string name, Control* container)
    : StandardControl(form, std::move(name), container) {
    UseWindowColours();
}

void ListControl::ResetState() {
    ResetBase();
    UseWindowColours();
    items_.clear();
    listIndex_ = -1;
    newIndex_ = -1;
}

std::string ComboBox::Text() const {
    // In a drop-down list the text is always the selected item's, "" when none.
    if (style_ == vbComboDropdownList) return List(listIndex_);
    return editText_;
}

void ComboBox::Text(const std::string& v) {
    if (style_ == vbComboDropdownList) {
        // An exact match wins; otherwise the first case-insensitive one. Text that matches no item
        // cannot be set, and raises 383.
        int16_t i = FindItem(v);
        if (i < 0)
            for (size_t k = 0; k < items_.size(); ++k)
                if (runtime::IEquals(items_[k].text, v)) {
                    i = static_cast<int16_t>(k);
                    break;
                }
        if (i < 0) Raise(383, "'Text' property is read-only");
        ListIndex(i);
        return;
    }
    bool changed = v != editText_;
    editText_ = v;
    // An editable combo selects the item that matches the new text exactly, or -1, without raising
    // Click.
    listIndex_ = FindItem(v);
    if (changed) Change.Raise();
}

void ComboBox::OnListIndexChanged() {
    // Only an editable combo copies the selected item into its edit text; ListIndex -1 leaves that
    // text as it is.
    if (style_ != vbComboDropdownList) {
        std::string t = List(listIndex_);
        if (listIndex_ >= 0 && t != editText_) {
            editText_ = t;
        }
    }
}

void ComboBox::OpenList() {
    // DropDown is raised even without a window.
    DropDown.Raise();
    if (!hwnd_) return;
    // The system drops the list under the combo box, as wide as it, before the list paints.
    win::RECT combo, list;
    win::GetWindowRect(hwnd_, &combo);
    win::GetWindowRect(listHwnd_, &list);
    win::MoveWindow(listHwnd_, combo.left, combo.bottom, combo.right - combo.left,
                    list.bottom - list.top);
    // The list window is passed as the colour message's handle, as the system passes it before the
    // list paints.
    win::SendMessage(hwnd_, win::WM_CTLCOLORLISTBOX, 0, static_cast<win::LPARAM>(listHwnd_));
}

void ComboBox::ScriptSet(const std::string& value) {
    UserFocus();
    int16_t i = FindItem(value);
    if (i >= 0) {
        ListIndex(i);
    } else if (style_ != vbComboDropdownList) {
        Text(value);
    } else {
        Raise(runtime::errInvalidPropertyValue,
              "The combo box " + Name() + " has no item '" + value + "'");
    }
}

namespace {
// Maps each drop-down list window to its combo box for ComboListProc; created on first use and
// never freed.
std::map<win::HWND, ComboBox*>& ComboLists() {
    static auto* m = new std::map<win::HWND, ComboBox*>();
    return *m;
}
win::LRESULT ComboListProc(win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
    auto it = ComboLists().find(h);
    if (it != ComboLists().end()) {
        // The list's count comes from the combo's items and every row is 13 pixels high; other
        // messages, and windows no longer in the map, get default handling.
        if (m == win::LB_GETCOUNT) return it->second->ListCount();
        if (m == win::LB_GETITEMHEIGHT) return 13;
    }
    return win::DefWindowProc(h, m, w, l);
}
}  // namespace

void ComboBox::CreateWindow() {
    Control::CreateWindow();
    // Registration is tried once per program; the "|| true" makes the flag true whatever the
    // result, so it is never retried.
    static bool registered = win::RegisterClass("QipComboList", ComboListProc) || true;
    (void)registered;
    // A hidden popup as wide as the combo (1215 twips give 81 pixels) and eight 13-pixel rows
    // high.
    listHwnd_ =
        win::CreateWindowEx(0, "QipComboList", "", win::WS_POPUP, 0, 0,
                            static_cast<int>(std::lround(Width() / kTwipsPerPixel)), 8 * 13, 0);
    ComboLists()[listHwnd_] = this;
}

void ComboBox::DestroyWindow() {
    if (listHwnd_) {
        // The map entry goes before the window, so messages sent while it is destroyed no longer
        // reach this combo.
        ComboLists().erase(listHwnd_);
        win::DestroyWindow(listHwnd_);
        listHwnd_ = 0;
    }
    Control::DestroyWindow();
}

void ComboBox::ResetState() {
    ListControl::ResetState();
    style_ = vbComboDropdown;
    editText_.clear();
}

bool ListBox::Selected(int16_t index) const {
    if (index < 0 || index >= ListCount()) Raise(runtime::errInvalidPropertyIndex);
    // A single-select list has no flags: an item is selected exactly when it is ListIndex.
    if (multiSelect_ == 0) return index == listIndex_;
    // The flags can be shorter than the list after AddItem, so items past them read as not
    // selected.
    return static_cast<size_t>(index) < selected_.size() && selected_[static_cast<size_t>(index)];
}

void ListBox::Selected(int16_t index, bool v) {
    if (index < 0 || index >= ListCount()) Raise(runtime::errInvalidPropertyIndex);
    if (multiSelect_ == 0) {
        // In a single-select list, deselecting an item other than the current one does nothing.
        if (v)
            ListIndex(index);
        else if (index == listIndex_)
            listIndex_ = -1;
        return;
    }
    selected_.resize(items_.size());
    selected_[static_cast<size_t>(index)] = v;
    // In a multi-select list, ListIndex follows the last item changed, and Click is raised for
    // deselecting as well.
    listIndex_ = index;
    Click.Raise();
}

int16_t ListBox::SelCount() const {
    if (multiSelect_ == 0) return listIndex_ >= 0 ? 1 : 0;
    return static_cast<int16_t>(std::count(selected_.begin(), selected_.end(), true));
}

std::string ListBox::Text() const {
    return List(listIndex_);
}

void ListBox::OnListIndexChanged() {
    if (multiSelect_ != 0) selected_.resize(items_.size());
}

void ListBox::ScriptSet(const std::string& value) {
    UserFocus();
    auto parts = runtime::Split(value, ",");
    if (multiSelect_ == 0) {
        // A single-select list takes the whole value as one item name, commas included.
        int16_t i = FindItem(runtime::Trim(value));
        if (i < 0)
            Raise(runtime::errInvalidPropertyValue,
                  "The list " + Name() + " has no item '" + value + "'");
        ListIndex(i);
        return;
    }
    // Every item is deselected first, then each comma-separated name selected with its own Click;
    // an unknown name raises after the names before it are already selected.
    selected_.assign(items_.size(), false);
    for (auto& p : parts) {
        int16_t i = FindItem(runtime::Trim(p));
        if (i < 0)
            Raise(runtime::errInvalidPropertyValue,
                  "The list " + Name() + " has no item '" + p + "'");
        Selected(i, true);
    }
}

void ListBox::ResetState() {
    ListControl::ResetState();
    multiSelect_ = 0;
    selected_.clear();
}

// ---- image list --------------------------------------------------------------------------

runtime::Ref<ListImage> ImageList::Add(std::optional<int32_t> index, std::string key,
                                       runtime::Ref<StdPicture> picture) {
    // Non-empty keys must be unique, ignoring case; empty keys may repeat.
    if (!key.empty())
        for (auto& i : images_)
            if (runtime::IEquals(i->Key, key)) Raise(35602, "Key is not unique in collection");
    // Indexes count from 1; without one the image is appended.
    int32_t at = index ? *index : Count() + 1;
    if (at < 1 || at > Count() + 1) Raise(35600, "Index out of bounds");
    auto img = runtime::Make<ListImage>();
    img->Key = std::move(key);
    img->Picture = std::move(picture);
    images_.insert(images_.begin() + (at - 1), img);
    // All images are renumbered: adding at 2 to three images makes the old 2 and 3 into 3 and 4.
    for (size_t i = 0; i < images_.size(); ++i) images_[i]->Index = static_cast<int32_t>(i + 1);
    return img;
}

runtime::Ref<ListImage> ImageList::Item(const runtime::Variant& indexOrKey) const {
    // Any string, even "2", is looked up as a key; other values are converted to a 1-based index.
    if (indexOrKey.IsString()) {
        for (auto& i : images_)
            if (runtime::IEquals(i->Key, indexOrKey.Str())) return i;
        Raise(35601, "Element not found");
    }
    int32_t i = runtime::CLng(indexOrKey);
    if (i < 1 || i > Count()) Raise(35600, "Index out of bounds");
    return images_[static_cast<size_t>(i - 1)];
}

void ImageList::ResetState() {
    ResetBase();
    images_.clear();
    ImageWidth = ImageHeight = 16;
}

// ---- slider, up-down, picker, tab strip --------------------------------------------------

void Slider::Value(int32_t v) {
    // Set values must lie within Min..Max; Change is raised only on a real change.
    if (v < min_ || v > max_) BadValue(*this, std::to_string(v));
    if (v == value_) return;
    value_ = v;
    Change.Raise();
}

void Slider::Drag(int32_t v) {
    // A drag is clamped between the smaller and larger bound, so it also works when Min is above
    // Max: with Min 10 and Max 0, a drag to 15 gives 10.
    v = std::clamp(v, std::min(min_, max_), std::max(min_, max_));
    // Scroll is raised for each drag step, even when the value does not move.
    Scroll.Raise();
    if (v == value_) return;
    value_ = v;
    Change.Raise();
}

void Slider::ScriptSet(const std::string& value) {
    UserFocus();
    Value(ParseWhole(*this, value));
}

void Slider::ResetState() {
    ResetBase();
    min_ = 0;
    max_ = 10;
    value_ = 0;
    tickFrequency_ = 1;
    smallChange_ = 1;
    largeChange_ = 5;
}

void UpDown::Value(int32_t v) {
    if (v < min_ || v > max_) BadValue(*this, std::to_string(v));
    if (v == value_) return;
    value_ = v;
    // The buddy's text follows the value and can raise the buddy's own Change first.
    if (buddy_) buddy_->Text(std::to_string(v));
    Change.Raise();
}

void UpDown::Step(int32_t delta) {
    int32_t current = value_;
    double d = 0;
    // A buddy holding a number is the starting point, rounded, so a value typed into the buddy is
    // stepped from.
    if (buddy_ && runtime::ParseNumber(buddy_->Text(), d))
        current = static_cast<int32_t>(std::lround(d));
    // Computed in 64 bits so that a step past the int32 range cannot overflow.
    int64_t next = int64_t(current) + delta;
    // Past a bound the value wraps to the other end or stops: with 0..10, Wrap and value 10, a
    // step up gives 0.
    if (next > max_) next = wrap_ ? min_ : max_;
    if (next < min_) next = wrap_ ? max_ : min_;
    // UpClick or DownClick comes before Change, and is raised even when the value stays at a
    // bound.
    if (delta > 0)
        UpClick.Raise();
    else
        DownClick.Raise();
    bool changed = next != value_;
    value_ = static_cast<int32_t>(next);
    // The buddy is written only when its text differs, so an unchanged buddy raises no Change.
    if (buddy_ && buddy_->Text() != std::to_string(value_)) buddy_->Text(std::to_string(value_));
    if (changed) Change.Raise();
}

void UpDown::ClickUp() {
    // The arrows do not take the focus from the buddy.
    if (!CanFocus())
        Raise(runtime::errInvalidCall, "The UpDown " + Name() + " is disabled or hidden");
    // CanFocus checks the control and its containers, as the comment in the header says.
    Step(increment_);
}

void UpDown::ClickDown() {
    // The arrows do not take the focus from the buddy.
    if (!CanFocus())
        Raise(runtime::errInvalidCall, "The UpDown " + Name() + " is disabled or hidden");
    Step(-increment_);
}

void UpDown::ScriptSet(const std::string& value) {
    // A scripted set checks the same as the arrows and, unlike other controls, does not move the
    // focus.
    if (!CanFocus())
        Raise(runtime::errInvalidCall, "The UpDown " + Name() + " is disabled or hidden");
    Value(ParseWhole(*this, value));
}

void UpDown::ResetState() {
    ResetBase();
    min_ = 0;
    max_ = 10;
    value_ = 0;
    increment_ = 1;
    wrap_ = false;
}

DTPicker::DTPicker(Form& form, std::string name, Control* container)
    : StandardControl(form, std::move(name), container), value_{std::floor(sys::Now().serial)} {
    UseWindowColours();
}

void DTPicker::Value(const runtime::Variant& v) {
    runtime::Date d;
    // Dates are taken as they are, strings through CDate, numbers as serial dates; anything else
    // raises a type mismatch.
    if (v.IsDate())
        d = v.DateValue();
    else if (v.IsString())
        d = runtime::CDate(v);
    else if (v.IsNumber())
        d = runtime::Date{runtime::CDbl(v)};
    else
        Raise(runtime::errTypeMismatch);
    // Change only on a different value.
    if (d == value_) return;
    value_ = d;
    Change.Raise();
}

int32_t DTPicker::Hour() const {
    int h, m, s;
    // Each part is worked out from the time part of the value.
    runtime::TimeParts(value_, h, m, s);
    return h;
}
int32_t DTPicker::Minute() const {
    int h, m, s;
    runtime::TimeParts(value_, h, m, s);
    return m;
}
int32_t DTPicker::Second() const {
    int h, m, s;
    runtime::TimeParts(value_, h, m, s);
    return s;
}

void DTPicker::ScriptSet(const std::string& value) {
    UserFocus();
    Value(runtime::Variant(value));
}

void DTPicker::ResetState() {
    ResetBase();
    UseWindowColours();
    value_ = runtime::Date{std::floor(sys::Now().serial)};
    format_ = dtpShortDate;
    customFormat_.clear();
    upDown_ = false;
}

void TabStrip::Tabs(int16_t n) {
    // At least one tab; shrinking past the current tab moves it to the new last tab without
    // raising TabClick.
    if (n < 1) BadValue(*this, std::to_string(n));
    captions_.resize(static_cast<size_t>(n));
    if (tab_ >= n) tab_ = static_cast<int16_t>(n - 1);
}

void TabStrip::Tab(int16_t t) {
    if (t < 0 || t >= Tabs()) BadValue(*this, std::to_string(t));
    if (t == tab_) return;
    int16_t prev = tab_;
    tab_ = t;
    // TabClick gets the previous tab's index, and is not raised when the tab is already current.
    TabClick.Raise(prev);
}

std::string TabStrip::TabCaption(int16_t t) const {
    if (t < 0 || t >= Tabs()) Raise(runtime::errInvalidPropertyIndex);
    return captions_[static_cast<size_t>(t)];
}

void TabStrip::TabCaption(int16_t t, std::string caption) {
    if (t < 0 || t >= Tabs()) Raise(runtime::errInvalidPropertyIndex);
    captions_[static_cast<size_t>(t)] = std::move(caption);
}

void TabStrip::ScriptSet(const std::string& value) {
    // A caption match, ignoring case, is tried before a number: with tabs "General" and
    // "Advanced", "advanced" picks 1, and "0" picks 0 unless a tab is captioned "0".
    for (int16_t t = 0; t < Tabs(); ++t)
        if (runtime::IEquals(captions_[static_cast<size_t>(t)], value)) {
            Tab(t);
            return;
        }
    Tab(static_cast<int16_t>(ParseWhole(*this, value)));
}

void TabStrip::ResetState() {
    ResetBase();
    captions_.clear();
    tab_ = 0;
}

// ---- web browser, timer ------------------------------------------------------------------

void WebBrowser::Navigate(const std::string& url) {
    auto& s = detail::S();
    // An armed failure is used up by this call: it is cleared, then raised, and the location stays
    // unchanged.
    if (s.navFail) {
        s.navFail = false;
        Raise(s.navFailNumber, s.navFailDescription);
    }
    location_ = url;
    page_.clear();
    constexpr const char* kAbout = "about:";
    // "about:" addresses are not recorded: "about:hello" shows "hello", and "about:blank" leaves
    // the page empty.
    if (url.rfind(kAbout, 0) == 0) {
        if (url != "about:blank") page_ = url.substr(std::string(kAbout).size());
        return;
    }
    // Each other address is recorded and then reported through NavigateError with the
    // resource-not-found code; the handler's cancel flag is not read afterwards.
    s.navigations.push_back(url);
    constexpr int32_t kResourceNotFound = int32_t(0x800C0005);
    bool cancel = false;
    NavigateError.Raise(url, kResourceNotFound, cancel);
}

void WebBrowser::ResetState() {
    ResetBase();
    location_.clear();
    page_.clear();
}

void Timer::Interval(int32_t ms) {
    // 0 stops the timer; negative values are rejected.
    if (ms < 0) BadValue(*this, std::to_string(ms));
    interval_ = ms;
    Restart();
}

void Timer::Enabled(bool v) {
    Control::Enabled(v);
    Restart();
}

void Timer::Restart() {
    // Without a window nothing is scheduled; CreateWindow calls Restart again once the window
    // exists.
    if (!hwnd_) return;
    // The old timer is always stopped first, so a new interval or a disable takes effect at once.
    win::KillTimer(hwnd_, 1);
    if (Control::Enabled() && interval_ > 0)
        win::SetTimer(hwnd_, 1, static_cast<win::UINT>(interval_), nullptr);
}

void Timer::CreateWindow() {
    Control::CreateWindow();
    Restart();
}

void Timer::DestroyWindow() {
    if (hwnd_) win::KillTimer(hwnd_, 1);
    Control::DestroyWindow();
}

void Timer::Fire() {
    Tick.Raise();
}

void Timer::ResetState() {
    ResetBase();
    interval_ = 0;
}

}  // namespace forms

namespace forms {

bool Timer::HandleMessage(win::UINT msg, win::WPARAM wp, win::LPARAM lp, win::LRESULT* result) {
    if (msg == win::WM_TIMER) {
        *result = 0;
        // Every WM_TIMER is handled, but Tick is raised only while the timer is still enabled with
        // a positive interval.
        if (Control::Enabled() && interval_ > 0) Fire();
        return true;
    }
    return Control::HandleMessage(msg, wp, lp, result);
}

}  // namespace forms
