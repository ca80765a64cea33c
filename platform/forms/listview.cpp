// The list view: items with text, tag, key, selection and sub-items; sorting; OLE drag and drop.
#include <algorithm>
#include <cmath>

#include "platform/forms/forms.h"
#include "platform/forms/forms_internal.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace forms {

using runtime::Raise;

// ---- items -------------------------------------------------------------------------------

void ListItem::Text(std::string v) {
    text_ = std::move(v);
    // The owning list is re-sorted only when it is sorted on the item text (sort key 0). An item
    // that was removed from its list has no owner, so it just stores the text.
    if (owner_ && owner_->sorted_ && owner_->sortKey_ == 0) owner_->Resort();
}

void ListItem::Selected(bool v) {
    // Without multi-select, selecting an item first clears every item in the owner, so at most one
    // stays selected. Deselecting never touches the other items or the focus.
    if (owner_ && v && !owner_->multiSelect_)
        for (auto& i : owner_->items_) i->selected_ = false;
    selected_ = v;
    // A newly selected item also becomes the list's SelectedItem.
    if (owner_ && v) owner_->focused_ = runtime::Ref<ListItem>(this);
}

// The 1-based position is found by a linear scan of the owner's items. A detached item gives 0.
int32_t ListItem::Index() const {
    if (!owner_) return 0;
    const auto& items = owner_->items_.items_;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].get() == this) return static_cast<int32_t>(i + 1);
    return 0;
}

std::string ListItem::SubItems(int32_t i) const {
    // Sub-item indexes start at 1. An index past the stored sub-items reads as an empty string,
    // not an error: SubItems(3) on an item holding one sub-item gives "".
    if (i < 1) Raise(35600, "Index out of bounds");
    return static_cast<size_t>(i) <= subItems_.size() ? subItems_[static_cast<size_t>(i - 1)]
                                                      : std::string();
}

void ListItem::SubItems(int32_t i, std::string text) {
    if (i < 1) Raise(35600, "Index out of bounds");
    // Writing past the end grows the vector and pads it with empty strings. For example, setting
    // SubItems(3) on an item holding one sub-item leaves sub-item 2 empty.
    if (subItems_.size() < static_cast<size_t>(i)) subItems_.resize(static_cast<size_t>(i));
    subItems_[static_cast<size_t>(i - 1)] = std::move(text);
    // Only a change to the column the list is sorted on triggers a re-sort.
    if (owner_ && owner_->sorted_ && owner_->sortKey_ == i) owner_->Resort();
}

// ---- collections -------------------------------------------------------------------------

runtime::Ref<ColumnHeader> ColumnHeaders::Add(std::optional<int32_t> index, std::string key,
                                              std::string text, double width, int32_t alignment) {
    // With no index the header is appended. An explicit index may run from 1 to Count()+1, where
    // Count()+1 also appends.
    int32_t at = index ? *index : Count() + 1;
    if (at < 1 || at > Count() + 1) Raise(35600, "Index out of bounds");
    auto c = runtime::Make<ColumnHeader>();
    c->Key = std::move(key);
    c->Text = std::move(text);
    c->Width = width;
    c->Alignment = alignment;
    items_.insert(items_.begin() + (at - 1), c);
    return c;
}

runtime::Ref<ColumnHeader> ColumnHeaders::Item(int32_t index) const {
    if (index < 1 || index > Count()) Raise(35600, "Index out of bounds");
    return items_[static_cast<size_t>(index - 1)];
}

// Returns a 0-based position. A string variant is always taken as a key and never converted, so
// "2" looks up key "2", and an empty key matches nothing. Any other variant goes through CLng as a
// 1-based index.
size_t ListItems::Find(const runtime::Variant& indexOrKey) const {
    if (indexOrKey.IsString()) {
        for (size_t i = 0; i < items_.size(); ++i)
            if (!items_[i]->key_.empty() && items_[i]->key_ == indexOrKey.Str()) return i;
        Raise(35601, "Element not found");
    }
    int32_t i = runtime::CLng(indexOrKey);
    if (i < 1 || i > Count()) Raise(35600, "Index out of bounds");
    return static_cast<size_t>(i - 1);
}

runtime::Ref<ListItem> ListItems::Add(std::optional<int32_t> index, std::string key,
                                      std::string text) {
    int32_t at = index ? *index : Count() + 1;
    if (at < 1 || at > Count() + 1) Raise(35600, "Index out of bounds");
    // Uniqueness is checked only for non-empty keys, so many items may share the empty key.
    if (!key.empty())
        for (auto& i : items_)
            if (i->key_ == key) Raise(35602, "Key is not unique in collection");
    auto item = runtime::Make<ListItem>();
    item->owner_ = &owner_;
    item->key_ = std::move(key);
    item->text_ = std::move(text);
    items_.insert(items_.begin() + (at - 1), item);
    // On a sorted list the requested position does not last, because the list is re-sorted right
    // after the insert. The stable sort keeps items with equal texts in their current order.
    if (owner_.sorted_) owner_.Resort();
    return item;
}

void ListItems::Remove(const runtime::Variant& indexOrKey) {
    size_t i = Find(indexOrKey);
    runtime::Ref<ListItem> item = items_[i];
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    // Clearing the owner means later Text, Selected or SubItems calls through a kept reference no
    // longer re-sort or change this list. A removed focused item stops being the SelectedItem.
    item->owner_ = nullptr;
    if (owner_.focused_ == item) owner_.focused_.reset();
}

void ListItems::Clear() {
    // Every item is detached the same way before the vector is emptied.
    for (auto& i : items_) i->owner_ = nullptr;
    items_.clear();
    owner_.focused_.reset();
}

runtime::Ref<ListItem> ListItems::Item(const runtime::Variant& indexOrKey) const {
    return items_[Find(indexOrKey)];
}

// ---- list view ---------------------------------------------------------------------------

ListView::ListView(Form& form, std::string name, Control* container)
    : StandardControl(form, std::move(name), container), items_(*this) {
    UseWindowColours();
}

// Sorts on Text for key 0 and on sub-item number key otherwise. An item lacking that sub-item
// compares as an empty string, because SubItems returns "" past the end.
void ListView::Resort() {
    int32_t key = sortKey_;
    bool desc = sortOrder_ == lvwDescending;
    std::stable_sort(items_.items_.begin(), items_.items_.end(),
                     [key, desc](const runtime::Ref<ListItem>& a, const runtime::Ref<ListItem>& b) {
                         std::string ta = key == 0 ? a->Text() : a->SubItems(key);
                         std::string tb = key == 0 ? b->Text() : b->SubItems(key);
                         int c = runtime::StrComp(ta, tb, true);
                         return desc ? c > 0 : c < 0;
                     });
}

void ListView::Sorted(bool v) {
    sorted_ = v;
    if (v) Resort();
}

void ListView::SortKey(int32_t v) {
    // A negative key is refused. Resort would otherwise call SubItems with an index below 1, which
    // raises.
    if (v < 0) Raise(runtime::errInvalidPropertyValue);
    sortKey_ = v;
    if (sorted_) Resort();
}

void ListView::SortOrder(int32_t v) {
    sortOrder_ = v;
    if (sorted_) Resort();
}

runtime::Ref<ListItem> ListView::SelectedItem() const {
    return focused_;
}

void ListView::SelectedItem(runtime::Ref<ListItem> item) {
    // An item that belongs to another list view, or to none, raises the bounds error.
    if (item && item->owner_ != this) Raise(35600, "Index out of bounds");
    if (item)
        item->Selected(true);
    else
        focused_.reset();
}

runtime::Ref<ListItem> ListView::HitTest(float x, float y) const {
    if (x < 0 || x >= Width()) return nullptr;
    // In report view the rows start below the column header band. With header height H and row
    // height h, y = H + 2.5h gives 0-based row 2, the third item.
    float top = view_ == lvwReport ? kHeaderHeight : 0;
    if (y < top) return nullptr;
    auto row = static_cast<size_t>(std::floor((y - top) / kItemHeight));
    if (row >= items_.items_.size()) return nullptr;
    return items_.items_[row];
}

std::pair<float, float> ListView::ItemPoint(int32_t index) const {
    float top = view_ == lvwReport ? kHeaderHeight : 0;
    // This is the inverse of HitTest: the horizontal centre and the middle of the 1-based item's
    // row. Index 1 gives top + 0.5 × kItemHeight, which HitTest maps back to item 1.
    return {static_cast<float>(Width() / 2),
            top + (static_cast<float>(index) - 0.5f) * kItemHeight};
}

void ListView::ClickItem(int32_t index, int16_t shift) {
    runtime::Ref<ListItem> item = items_.Item(runtime::Variant(index));
    // Ctrl toggles the one item and keeps the rest. Shift with a focused item selects the
    // inclusive range between the two: focus on 5 and a click on 2 selects 2 to 5 only. Without
    // multi-select both keys fall to the single-selection branch.
    if (multiSelect_ && (shift & vbCtrlMask)) {
        item->selected_ = !item->selected_;
    } else if (multiSelect_ && (shift & vbShiftMask) && focused_) {
        int32_t a = focused_->Index(), b = index;
        if (a > b) std::swap(a, b);
        for (auto& i : items_.items_) i->selected_ = false;
        for (int32_t k = a; k <= b; ++k)
            items_.items_[static_cast<size_t>(k - 1)]->selected_ = true;
    } else {
        for (auto& i : items_.items_) i->selected_ = false;
        item->selected_ = true;
    }
    // The focus moves in every branch, so the next shift-click anchors on this item. ItemClick
    // then fires before Click.
    focused_ = item;
    ItemClick.Raise(item);
    Click.Raise();
}

void ListView::ScriptSet(const std::string& value) {
    UserFocus();
    std::vector<runtime::Ref<ListItem>> chosen;
    // Each comma-separated part matches the first item with that text not already chosen, so "A,
    // A" picks two distinct items both named A. A blank value chooses nothing.
    if (!runtime::Trim(value).empty()) {
        for (const std::string& part : runtime::Split(value, ",")) {
            std::string t = runtime::Trim(part);
            runtime::Ref<ListItem> found;
            for (auto& i : items_.items_)
                if (i->Text() == t && std::find(chosen.begin(), chosen.end(), i) == chosen.end()) {
                    found = i;
                    break;
                }
            if (!found)
                Raise(runtime::errInvalidPropertyValue,
                      "The list view " + Name() + " has no item '" + t + "'");
            chosen.push_back(found);
        }
    }
    // Both errors are raised before any selection changes, so a failure leaves the previous
    // selection untouched.
    if (chosen.size() > 1 && !multiSelect_)
        Raise(runtime::errInvalidPropertyValue, "The list view " + Name() + " takes one item only");
    for (auto& i : items_.items_) i->selected_ = false;
    for (auto& i : chosen) i->selected_ = true;
    // An empty choice clears every selection but keeps the previous focused item.
    if (!chosen.empty()) focused_ = chosen.front();
}

void ListView::ResetState() {
    // Every property returns to its default and all items and columns are dropped, so a reloaded
    // form starts from its Designer settings.
    ResetBase();
    UseWindowColours();
    items_.Clear();
    columns_.Clear();
    focused_.reset();
    view_ = lvwIcon;
    labelEdit_ = lvwAutomatic;
    labelWrap_ = false;
    multiSelect_ = false;
    hideSelection_ = true;
    fullRowSelect_ = false;
    gridLines_ = false;
    sorted_ = false;
    sortKey_ = 0;
    sortOrder_ = lvwAscending;
    oleDragMode_ = ccOLEDragManual;
    oleDropMode_ = ccOLEDropNone;
}

// ---- drag and drop -----------------------------------------------------------------------

bool DropData(ListView& target, runtime::Ref<DataObject> data, float x, float y) {
    // Only a target in manual drop mode receives the drop. The result tells whether OLEDragDrop
    // was raised.
    if (target.OLEDropMode() != ccOLEDropManual) return false;
    int32_t effect = ccOLEDropEffectMove;
    target.OLEDragDrop.Raise(data, effect, vbLeftButton, 0, x, y);
    return true;
}

bool DragDrop(ListView& source, ListView& target, float x, float y) {
    // Only a source in automatic drag mode starts a drag. OLEStartDrag fills the new data object,
    // then the target gets the drop, and OLECompleteDrag reports Move when dropped or None
    // otherwise.
    if (source.OLEDragMode() != ccOLEDragAutomatic) return false;
    auto data = runtime::Make<DataObject>();
    int32_t allowed = ccOLEDropEffectCopy | ccOLEDropEffectMove;
    source.OLEStartDrag.Raise(data, allowed);
    bool dropped = DropData(target, data, x, y);
    int32_t effect = dropped ? ccOLEDropEffectMove : ccOLEDropEffectNone;
    source.OLECompleteDrag.Raise(effect);
    return dropped;
}

}  // namespace forms
