#pragma once
// The list view: items, column headers, sorting, selection and OLE drag and drop.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/forms/control.h"

namespace forms {

// ---- list view ---------------------------------------------------------------------------
class ListView;

class ListItem : public runtime::Object {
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

class ColumnHeader : public runtime::Object {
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
    runtime::Ref<ColumnHeader> Add(std::optional<int32_t> index = std::nullopt,
                                   std::string key = {}, std::string text = {}, double width = 1440,
                                   int32_t alignment = lvwColumnLeft);
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    runtime::Ref<ColumnHeader> Item(int32_t index) const;  // 1-based; raises 35600 outside
    void Clear() { items_.clear(); }

  private:
    std::vector<runtime::Ref<ColumnHeader>> items_;
};

class ListItems {
  public:
    explicit ListItems(ListView& owner) : owner_(owner) {}
    // At the end, or before the item now at the 1-based index (index Count+1 appends; beyond
    // raises 35600). A key already used raises 35602. A sorted list keeps its order.
    runtime::Ref<ListItem> Add(std::optional<int32_t> index = std::nullopt, std::string key = {},
                               std::string text = {});
    // By 1-based index or by key; raises 35600 (index) or 35601 (key) when absent.
    void Remove(const runtime::Variant& indexOrKey);
    void Clear();
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    runtime::Ref<ListItem> Item(const runtime::Variant& indexOrKey) const;
    runtime::Ref<ListItem> operator[](int32_t index) const { return Item(runtime::Variant(index)); }
    std::vector<runtime::Ref<ListItem>>::const_iterator begin() const { return items_.begin(); }
    std::vector<runtime::Ref<ListItem>>::const_iterator end() const { return items_.end(); }

  private:
    friend class ListView;
    friend class ListItem;
    size_t Find(const runtime::Variant& indexOrKey) const;
    ListView& owner_;
    std::vector<runtime::Ref<ListItem>> items_;
};

class ListView : public StandardControl {
  public:
    ListView(Form& form, std::string name, Control* container = nullptr);
    std::string TypeName() const override { return "ListView"; }

    runtime::Event<runtime::Ref<ListItem>> ItemClick;
    runtime::Event<runtime::Ref<ColumnHeader>> ColumnClick;
    runtime::Event<runtime::Ref<DataObject>, int32_t&> OLEStartDrag;  // Data, AllowedEffects
    // Data, Effect, Button, Shift, X, Y
    runtime::Event<runtime::Ref<DataObject>, int32_t&, int16_t, int16_t, float, float> OLEDragDrop;
    runtime::Event<int32_t&> OLECompleteDrag;  // Effect

    ::forms::ListItems& ListItems() { return items_; }
    const ::forms::ListItems& ListItems() const { return items_; }
    ::forms::ColumnHeaders& ColumnHeaders() { return columns_; }
    const ::forms::ColumnHeaders& ColumnHeaders() const { return columns_; }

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
    runtime::Ref<ListItem> SelectedItem() const;
    void SelectedItem(runtime::Ref<ListItem> item);
    // The item under a point in twips (rows of kItemHeight under a header of kHeaderHeight in
    // report view), Nothing when none.
    runtime::Ref<ListItem> HitTest(float x, float y) const;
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
    runtime::Ref<ListItem> focused_;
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
bool DropData(ListView& target, runtime::Ref<DataObject> data, float x, float y);

}  // namespace forms
