// Filling and arranging the selected-fields list of the Get Data dialog: buttons, keys and drag
// and drop between and within the two lists, under the limit of 100 fields.
#include <algorithm>
#include <optional>

#include "getdata/frm_main.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace qip {

using runtime::Ref;
using runtime::Variant;

namespace {

// The most items the selected list may hold; FieldLimitAllows enforces it on every add path.
constexpr int32_t kFieldLimit = 100;
constexpr const char* kLimitTitle = "Field Limit Reached";

// Counts the highlighted items of a list; used as the number of fields an add from the available
// list would bring.
int32_t HighlightedCount(const forms::ListView& list) {
    int32_t n = 0;
    for (const Ref<forms::ListItem>& item : list.ListItems())
        if (item->Selected()) ++n;
    return n;
}

void Unhighlight(forms::ListView& list) {
    for (const Ref<forms::ListItem>& item : list.ListItems()) item->Selected(false);
}

// With no index the copy is appended; with an index it is inserted there and later items shift
// down. The tag carries the feed name, or "SPACER" for a blank.
Ref<forms::ListItem> AddCopy(forms::ListView& list, std::optional<int32_t> index,
                             const std::string& text, const std::string& tag) {
    Ref<forms::ListItem> item = list.ListItems().Add(index);
    item->Text(text);
    item->Tag(tag);
    return item;
}

void AppendBlank(forms::ListView& list) {
    AddCopy(list, std::nullopt, "- - -", "SPACER");
}

// The drag text split into its source and positions; nothing for text that no list made.
struct DragData {
    std::string source;
    std::vector<int32_t> positions;
};

// Parses the text DragText builds: a list name, "?", then 1-based positions joined by "|".
// Example: "ListView2?2|4" gives source ListView2 and positions 2 and 4, while "ListView1?" gives
// no positions. A piece longer than nine digits is refused, which keeps std::stoi inside int32
// range.
std::optional<DragData> ReadDrag(const Ref<forms::DataObject>& data) {
    if (!data || !data->GetFormat(forms::vbCFText)) return std::nullopt;
    Variant value = data->GetData(forms::vbCFText);
    if (!value.IsString()) return std::nullopt;
    const std::string& text = value.Str();
    int32_t mark = runtime::InStr(text, "?");
    if (mark == 0) return std::nullopt;
    DragData d;
    d.source = runtime::Left(text, mark - 1);
    if (d.source != "ListView1" && d.source != "ListView2") return std::nullopt;
    std::string rest = runtime::Mid(text, mark + 1);
    if (rest.empty()) return d;
    for (const std::string& piece : runtime::Split(rest, "|")) {
        if (piece.empty() || piece.size() > 9 ||
            !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        d.positions.push_back(std::stoi(piece));
    }
    return d;
}

// An empty position list passes.
bool PositionsWithin(const std::vector<int32_t>& positions, int32_t count) {
    return std::all_of(positions.begin(), positions.end(),
                       [count](int32_t p) { return p >= 1 && p <= count; });
}

}  // namespace

// Positions come in list order; with nothing highlighted the text is just the name and "?".
std::string frmMain::DragText(const forms::ListView& list) {
    std::string text = list.Name() + "?";
    bool first = true;
    for (const Ref<forms::ListItem>& item : list.ListItems()) {
        if (!item->Selected()) continue;
        if (!first) text += "|";
        text += std::to_string(item->Index());
        first = false;
    }
    return text;
}

// The checks run in this order. Adding 101 gives the first message whatever the list holds. With
// 100 already selected, even adding 0 gives the second. With 95 selected, adding 10 gives the
// third, since 105 > 100.
bool frmMain::FieldLimitAllows(int32_t adding) {
    int32_t selected = ListView2.ListItems().Count();
    if (adding > kFieldLimit) {
        forms::MsgBox(
            std::string(
                "A maximum of 100 fields can be selected.  Please select up to 100 fields ") +
                "and try again.",
            forms::vbExclamation, kLimitTitle);
        return false;
    }
    if (selected >= kFieldLimit) {
        forms::MsgBox(
            std::string(
                "A maximum of 100 fields can be selected. You must remove items from the ") +
                "Selected Fields List before you can add any other fields.",
            forms::vbExclamation, kLimitTitle);
        return false;
    }
    if (selected + adding > kFieldLimit) {
        forms::MsgBox(
            std::string("A maximum of 100 fields can be selected.  Your selection would add ") +
                "too many fields.  Please remove the necessary fields from your selection " +
                "and try again.",
            forms::vbExclamation, kLimitTitle);
        return false;
    }
    return true;
}

void frmMain::AddClick() {
    if (!FieldLimitAllows(HighlightedCount(ListView1))) return;
    for (const Ref<forms::ListItem>& item : ListView1.ListItems())
        if (item->Selected()) AddCopy(ListView2, std::nullopt, item->Text(), item->Tag());
    Unhighlight(ListView1);
}

void frmMain::AddAllClick() {
    if (!FieldLimitAllows(ListView1.ListItems().Count())) return;
    for (const Ref<forms::ListItem>& item : ListView1.ListItems())
        AddCopy(ListView2, std::nullopt, item->Text(), item->Tag());
}

void frmMain::AddBlankClick() {
    if (!FieldLimitAllows(1)) return;
    AppendBlank(ListView2);
}

void frmMain::RemoveClick() {
    // Goes from the last item up so that removing one does not renumber the items still to be
    // visited.
    for (int32_t i = ListView2.ListItems().Count(); i >= 1; --i)
        if (ListView2.ListItems()[i]->Selected()) ListView2.ListItems().Remove(Variant(i));
    Unhighlight(ListView1);
}

// A new menu for each right click, wherever it falls in the list, released when it closes.
void frmMain::ShowRightClickMenu() {
    const Variant M = Variant::Missing();
    RightClickMenu = runtime::Make<cMenus>();
    RightClickMenu->Click.Connect([this](int32_t Index) { RightClickMenuClick(Index); });
    RightClickMenu->DrawStyle(mds_XP);
    RightClickMenu->ImageList(&ImageList1);
    RightClickMenu->CreateFromNothing(Variant(int32_t(hWnd())));
    // Item 0 is keyed "RightClickMenu", the key PopUpMenu opens; the keys "AddBlank" and "Remove"
    // are what RightClickMenuClick matches.
    RightClickMenu->AddItem(0, "", M, M, Variant("RightClickMenu"), true, false, mcs_Normal, M, M,
                            false, M, M, false);
    RightClickMenu->AddItem(1, "Add Blank", M, M, Variant("AddBlank"), true, false, mcs_Normal,
                            Variant("ADDBLANK"), Variant("Add Blank"), false, M, M, false);
    RightClickMenu->AddItem(1, "Remove Selected Items", M, M, Variant("Remove"), true, false,
                            mcs_Normal, Variant("REMOVE"), Variant("Remove Selected Items"), false,
                            M, M, false);
    RightClickMenu->PopUpMenu(Variant("RightClickMenu"), M, M, 0);
    // RightClickMenuClick reads keys through RightClickMenu, so a click reaches it only while the
    // menu is still held here.
    RightClickMenu = nullptr;
}

void frmMain::RightClickMenuClick(int32_t Index) {
    std::string key = RightClickMenu->ItemKey(Index);
    if (key == "AddBlank")
        AddBlankClick();  // the limit of 100 fields holds here as for the button
    else if (key == "Remove")
        RemoveHighlighted();
}

void frmMain::RemoveAllClick() {
    ListView2.ListItems().Clear();
}

// Searches from the top again after every removal, since removing renumbers the items. Stops when
// no highlighted item remains or the list is empty.
void frmMain::RemoveHighlighted() {
    while (ListView2.ListItems().Count() > 0) {
        int32_t found = 0;
        for (const Ref<forms::ListItem>& item : ListView2.ListItems()) {
            if (item->Selected()) {
                found = item->Index();
                break;
            }
        }
        if (found == 0) return;
        ListView2.ListItems().Remove(Variant(found));
    }
}

namespace {

// Exchanges text and tag of two items and moves the highlight from one to the other.
void MoveHighlight(const Ref<forms::ListItem>& from, const Ref<forms::ListItem>& to) {
    // The items stay where they are; only their contents and the highlight move.
    std::string text = to->Text(), tag = to->Tag();
    to->Text(from->Text());
    to->Tag(from->Tag());
    from->Text(text);
    from->Tag(tag);
    to->Selected(true);
    from->Selected(false);
}

}  // namespace

// Runs top-down so that a highlighted block moves up as one: with items 2 and 3 highlighted, 2
// swaps with 1, then 3 with 2. A highlighted first item stops the whole move before anything
// changes.
void frmMain::MoveUpClick() {
    forms::ListItems& items = ListView2.ListItems();
    for (int32_t i = 1; i <= items.Count(); ++i) {
        if (!items[i]->Selected()) continue;
        if (i == 1) return;
        MoveHighlight(items[i], items[i - 1]);
    }
}

// Runs bottom-up for the same reason; a highlighted last item stops the move before anything
// changes.
void frmMain::MoveDownClick() {
    forms::ListItems& items = ListView2.ListItems();
    for (int32_t i = items.Count(); i >= 1; --i) {
        if (!items[i]->Selected()) continue;
        if (i == items.Count()) return;
        MoveHighlight(items[i], items[i + 1]);
    }
}

// Dropping on the available list removes the dragged items from the selected list. A drag that
// started in the available list itself changes nothing.
void frmMain::DropOnAvailable(const Ref<forms::DataObject>& data) {
    std::optional<DragData> drag = ReadDrag(data);
    if (!drag || drag->source == "ListView1") return;
    if (!PositionsWithin(drag->positions, ListView2.ListItems().Count())) return;
    // Duplicates are dropped, and removal runs from the highest position down so that lower
    // positions stay valid: 4,2,4 removes 4, then 2.
    std::vector<int32_t> positions = drag->positions;
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    for (auto p = positions.rbegin(); p != positions.rend(); ++p)
        ListView2.ListItems().Remove(Variant(*p));

    // The available list keeps itself sorted from now on.
    ListView1.SortKey(0);
    ListView1.Sorted(true);
    Unhighlight(ListView1);
    // After the drop, the first available item is highlighted.
    if (ListView1.ListItems().Count() > 0) ListView1.ListItems()[1]->Selected(true);
}

void frmMain::DropOnSelected(const Ref<forms::DataObject>& data, float x, float y) {
    std::optional<DragData> drag = ReadDrag(data);
    if (!drag) return;
    forms::ListItems& selected = ListView2.ListItems();
    Ref<forms::ListItem> under = ListView2.HitTest(x, y);
    // A drop below the last item, where no item is hit, means append.
    int32_t dropIndex = under ? under->Index() : selected.Count() + 1;

    if (drag->source == "ListView2") {
        if (!PositionsWithin(drag->positions, selected.Count())) return;
        std::vector<int32_t> positions = drag->positions;
        std::sort(positions.begin(), positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
        struct Moved {
            std::string text, tag;
        };
        std::vector<Moved> moved;
        // Text and tag are taken before any removal renumbers the list; they are reinserted in
        // ascending order of their former positions.
        for (int32_t p : positions) moved.push_back({selected[p]->Text(), selected[p]->Tag()});
        for (auto p = positions.rbegin(); p != positions.rend(); ++p) selected.Remove(Variant(*p));
        // As for one item: past the end it goes before the last item, below the items to the end.
        int32_t count = selected.Count();
        // With five items, dragging item 2 onto empty space gives dropIndex 6. After the removal
        // count is 4, so 6 becomes 5 and the item is appended.
        if (dropIndex > count + 1)
            dropIndex = count + 1;
        else if (dropIndex > count)
            dropIndex = count;
        if (dropIndex < 1) dropIndex = 1;
        // Each insert goes one below the last, keeping the moved items together.
        for (const Moved& m : moved) AddCopy(ListView2, dropIndex++, m.text, m.tag);
        return;
    }

    // From the available list.
    if (!PositionsWithin(drag->positions, ListView1.ListItems().Count())) return;
    // The limit is checked against the highlighted count of the available list; items are then
    // copied in the order the drag text lists them.
    if (!FieldLimitAllows(HighlightedCount(ListView1))) return;
    for (int32_t p : drag->positions) {
        Ref<forms::ListItem> source = ListView1.ListItems()[p];
        AddCopy(ListView2, dropIndex++, source->Text(), source->Tag());
    }
}

}  // namespace qip
