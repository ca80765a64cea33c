// Filling and arranging the selected-fields list: buttons, keys, drags and the field limit.
#include "platform/win32/menu.h"
#include "runtime/convert.h"
#include "tests/getdata/getdata_fixture.h"

namespace gdtest {
namespace {

using runtime::Variant;

// This message is for a choice that on its own is over 100, such as adding 101 highlighted items
// or all of 120 items.
const char* kMessageA =
    "A maximum of 100 fields can be selected.  Please select up to 100 fields and try again.";
// This message is for a selected list that already holds 100 items, whatever is being added to it.
const char* kMessageB =
    "A maximum of 100 fields can be selected. You must remove items from the Selected Fields List "
    "before you can add any other fields.";
// This message is for an addition that would take a partly filled list past 100. For example, 95
// selected plus 10 added is 105.
const char* kMessageC =
    "A maximum of 100 fields can be selected.  Your selection would add too many fields.  Please "
    "remove the necessary fields from your selection and try again.";

// Fixture for editing the two lists. SetUp loads the main form, gives it the host application and
// loads fields for $B$2. This leaves the available list filled with the zip fields in sorted
// order, in which City is item 2 and State is item 12.
class ListEditingTest : public GetDataTest {
  protected:
    void SetUp() override {
        GetDataTest::SetUp();
        f().Load();
        f().objExcel = app;
        f().LoadFields("$B$2", "");
    }
    // Every accessor goes through qip::MainForm(), so the tests and the form's own handlers work
    // on the same lists.
    qip::frmMain& f() { return qip::MainForm(); }
    forms::ListItems& Available() { return f().ListView1.ListItems(); }
    forms::ListItems& Selected() { return f().ListView2.ListItems(); }
    // Fills a list with items named prefix1..prefixN (tag QIPZipCode).
    void Fill(forms::ListItems& items, int n, const std::string& prefix) {
        // The list is cleared first, so each table case starts from exactly n items whatever the
        // previous case left.
        items.Clear();
        for (int i = 1; i <= n; ++i) {
            auto item = items.Add();
            item->Text(prefix + std::to_string(i));
            item->Tag("QIPZipCode");
        }
    }
    void Highlight(forms::ListItems& items, std::initializer_list<int> positions) {
        for (const auto& item : items) item->Selected(false);
        // Positions are 1-based list indexes. All items are cleared first, so only the named
        // positions stay highlighted.
        for (int p : positions) items[p]->Selected(true);
    }
    void HighlightFirst(forms::ListItems& items, int n) {
        // Highlights items 1..n and clears the rest. With n 0, nothing is highlighted.
        for (int i = 1; i <= items.Count(); ++i) items[i]->Selected(i <= n);
    }
    std::string Texts(const forms::ListItems& items) {
        std::string out;
        // Joins the texts with commas and no trailing comma, for example "S1,S3,S5".
        for (const auto& item : items) out += (out.empty() ? "" : ",") + item->Text();
        return out;
    }
    std::vector<int> Highlighted(const forms::ListItems& items) {
        std::vector<int> out;
        for (const auto& item : items)
            if (item->Selected()) out.push_back(item->Index());
        return out;
    }
    // Raises the button's Click event, which runs the same handler a real press would.
    void Click(qip::kpButtons_H& button) { button.Click.Raise(); }
};

// Each case sets the available count, how many of those are highlighted, the starting selected
// count and the button pressed, then names the message expected and the selected count afterwards.
// Worked examples: Add All with 30 items onto 70 selected makes exactly 100, which is allowed. Add
// Blank onto 99 gives 100, and the blank is item 100.
TEST_F(ListEditingTest, FieldLimit) {
    struct Case {
        const char* name;
        int available, highlighted, selected;
        qip::kpButtons_H qip::frmMain::*button;
        const char* message;  // nullptr: no message
        int selectedAfter;
    } cases[] = {
        {"Add 101", 120, 101, 0, &qip::frmMain::cmdAdd, kMessageA, 0},
        {"Add 10 to 95", 20, 10, 95, &qip::frmMain::cmdAdd, kMessageC, 95},
        {"Add 5 to 100", 20, 5, 100, &qip::frmMain::cmdAdd, kMessageB, 100},
        {"Add nothing", 20, 0, 5, &qip::frmMain::cmdAdd, nullptr, 5},
        {"Add All 120", 120, 0, 0, &qip::frmMain::cmdAddAll, kMessageA, 0},
        {"Add All 30 to 80", 30, 0, 80, &qip::frmMain::cmdAddAll, kMessageC, 80},
        {"Add All 30 to 70", 30, 0, 70, &qip::frmMain::cmdAddAll, nullptr, 100},
        {"Add Blank to 99", 5, 3, 99, &qip::frmMain::cmdAddBlank, nullptr, 100},
        {"Add Blank to 100", 5, 3, 100, &qip::frmMain::cmdAddBlank, kMessageB, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fill(Available(), c.available, "F");
        HighlightFirst(Available(), c.highlighted);
        Fill(Selected(), c.selected, "S");
        if (c.message)
            user.Answer(forms::vbOK, c.message, forms::vbExclamation, "Field Limit Reached");
        Click(f().*(c.button));
        EXPECT_EQ(user.PendingAnswers(), 0u);
        EXPECT_EQ(Selected().Count(), c.selectedAfter);
        // After a refusal, the highlights in the available list are left as they were, so the user
        // can change the choice and try again.
        if (c.message) {
            EXPECT_EQ(static_cast<int>(Highlighted(Available()).size()), c.highlighted);
        }
        // A blank added without a refusal lands last, at position 100, with text "- - -" and tag
        // SPACER.
        if (c.button == &qip::frmMain::cmdAddBlank && !c.message) {
            EXPECT_EQ(Selected()[100]->Text(), "- - -");
            EXPECT_EQ(Selected()[100]->Tag(), "SPACER");
        }
    }
}

// The items are highlighted as 12 then 2, but they are added in list order, giving City then
// State. Their tag is copied with them, and the available list's highlights are cleared
// afterwards.
TEST_F(ListEditingTest, AddCopiesTextAndTagInListOrder) {
    f().LoadFields("$B$2", "");
    Highlight(Available(), {12, 2});  // State, City
    Click(f().cmdAdd);
    EXPECT_EQ(Texts(Selected()), "City,State");
    EXPECT_EQ(Selected()[1]->Tag(), "QIPZipCode");
    EXPECT_TRUE(Highlighted(Available()).empty());
}

// The remove button takes out the highlighted items 2 and 4. Then character code 1 (Ctrl+A) in
// KeyPress highlights every item, and key code 46 (Delete) in KeyUp removes them all.
TEST_F(ListEditingTest, RemoveButtonsAndKeys) {
    Fill(Selected(), 5, "S");
    Highlight(Selected(), {2, 4});
    Highlight(Available(), {});
    Click(f().cmdRemove);
    EXPECT_EQ(Texts(Selected()), "S1,S3,S5");

    // Ctrl+A then Delete empties the list.
    int16_t ctrlA = 1, del = 46;
    f().ListView2.KeyPress.Raise(ctrlA);
    EXPECT_EQ(Highlighted(Selected()), (std::vector<int>{1, 2, 3}));
    f().ListView2.KeyUp.Raise(del, 0);
    EXPECT_EQ(Selected().Count(), 0);

    Fill(Selected(), 3, "S");
    Click(f().cmdRemoveAll);
    EXPECT_EQ(Selected().Count(), 0);
}

// Highlighted items move as a block and their highlights follow. For example, {3, 4} moved up
// gives S1,S3,S4,S2,S5 with 2 and 3 highlighted. If a highlighted item is already at the edge (1
// going up, 5 going down), nothing moves at all, not even the other items.
TEST_F(ListEditingTest, MoveUpAndDown) {
    struct Case {
        bool up;
        std::initializer_list<int> highlighted;
        const char* order;
        std::vector<int> highlightedAfter;
    } cases[] = {
        {true, {3, 4}, "S1,S3,S4,S2,S5", {2, 3}},
        {true, {1, 3, 4}, "S1,S2,S3,S4,S5", {1, 3, 4}},
        {false, {2, 3}, "S1,S4,S2,S3,S5", {3, 4}},
        {false, {1, 5}, "S1,S2,S3,S4,S5", {1, 5}},
    };
    for (const Case& c : cases) {
        Fill(Selected(), 5, "S");
        Highlight(Selected(), c.highlighted);
        Click(c.up ? f().cmdMoveUp : f().cmdMoveDown);
        EXPECT_EQ(Texts(Selected()), c.order);
        EXPECT_EQ(Highlighted(Selected()), c.highlightedAfter);
    }
}

// The drag text is the list's name, then "?", then the highlighted indexes joined by "|". With
// nothing highlighted, only the name and "?" remain.
TEST_F(ListEditingTest, DragTextNamesTheListAndItsHighlightedPositions) {
    Fill(Available(), 8, "F");
    Highlight(Available(), {2, 5, 7});
    EXPECT_EQ(qip::frmMain::DragText(f().ListView1), "ListView1?2|5|7");
    Highlight(Selected(), {});
    EXPECT_EQ(qip::frmMain::DragText(f().ListView2), "ListView2?");
}

// Items dropped from the available list are copied, not moved. F2 and F5 land at the drop target's
// position, before S2, and stay highlighted in the source list. Dropping below the last item
// appends them. A full list shows the limit message and refuses. A drop within the available list
// changes nothing.
TEST_F(ListEditingTest, DropsFromTheAvailableList) {
    Fill(Available(), 6, "F");
    Fill(Selected(), 3, "S");
    Highlight(Available(), {2, 5});
    auto [x, y] = f().ListView2.ItemPoint(2);
    ASSERT_TRUE(forms::DragDrop(f().ListView1, f().ListView2, x, y));
    EXPECT_EQ(Texts(Selected()), "S1,F2,F5,S2,S3");
    EXPECT_EQ(Highlighted(Available()), (std::vector<int>{2, 5}));
    // Below the last item: appended.
    auto [bx, by] = f().ListView2.ItemPoint(5);
    // Adding 3000 to the last item's y puts the drop point below every item, which appends.
    ASSERT_TRUE(forms::DragDrop(f().ListView1, f().ListView2, bx, by + 3000));
    EXPECT_EQ(Texts(Selected()), "S1,F2,F5,S2,S3,F2,F5");
    // A full list refuses.
    Fill(Selected(), 100, "S");
    user.Answer(forms::vbOK, kMessageB, forms::vbExclamation, "Field Limit Reached");
    forms::DragDrop(f().ListView1, f().ListView2, x, y);
    EXPECT_EQ(Selected().Count(), 100);
    // Within the available list nothing happens.
    Fill(Available(), 3, "F");
    Highlight(Available(), {1});
    auto [ax, ay] = f().ListView1.ItemPoint(3);
    forms::DragDrop(f().ListView1, f().ListView1, ax, ay);
    EXPECT_EQ(Texts(Available()), "F1,F2,F3");
}

// The expected orders fit this reading: the dragged items are taken out, then inserted at the
// target's position, capped at the number of items left. For example, dragging 2 onto 6 leaves
// five items, so S2 is inserted at 5, before S6. A drop below the items appends. Two items, 1 and
// 3, dropped on 5 land at 4 in their original order.
TEST_F(ListEditingTest, DropsWithinTheSelectedList) {
    struct Case {
        int from, onto;  // onto 0: below the items
        const char* order;
    } cases[] = {
        {2, 4, "S1,S3,S4,S2,S5,S6"},
        {5, 2, "S1,S5,S2,S3,S4,S6"},
        {2, 6, "S1,S3,S4,S5,S2,S6"},
        {2, 0, "S1,S3,S4,S5,S6,S2"},
    };
    for (const Case& c : cases) {
        Fill(Selected(), 6, "S");
        Highlight(Selected(), {c.from});
        // Case 0 aims at item 6 and then, on the next line, moves 3000 below it, which means a
        // drop below the items.
        auto [x, y] = f().ListView2.ItemPoint(c.onto ? c.onto : 6);
        ASSERT_TRUE(forms::DragDrop(f().ListView2, f().ListView2, x, c.onto ? y : y + 3000));
        EXPECT_EQ(Texts(Selected()), c.order) << c.from << " onto " << c.onto;
    }
    // Several items move together, keeping their order.
    Fill(Selected(), 6, "S");
    Highlight(Selected(), {1, 3});
    auto [x, y] = f().ListView2.ItemPoint(5);
    forms::DragDrop(f().ListView2, f().ListView2, x, y);
    EXPECT_EQ(Texts(Selected()), "S2,S4,S5,S1,S3,S6");
}

// Dropping selected items on the available list removes them from the selected list and adds
// nothing to the available one. The available list becomes sorted, and only item 1 stays
// highlighted.
TEST_F(ListEditingTest, DropOnTheAvailableListRemovesAndSorts) {
    Fill(Available(), 3, "F");
    Available()[1]->Text("Zeta");
    Available()[2]->Text("Alpha");
    Highlight(Available(), {2, 3});
    Fill(Selected(), 4, "S");
    Highlight(Selected(), {2, 4});
    auto [x, y] = f().ListView1.ItemPoint(1);
    ASSERT_TRUE(forms::DragDrop(f().ListView2, f().ListView1, x, y));
    EXPECT_EQ(Texts(Selected()), "S1,S3");
    EXPECT_EQ(Texts(Available()), "Alpha,F3,Zeta");
    EXPECT_EQ(Highlighted(Available()), std::vector<int>{1});
    EXPECT_TRUE(f().ListView1.Sorted());
}

// None of these drops may change either list: plain text, a position 9 beyond three items, a
// position that is not a number, a list name neither list has, and bitmap data.
TEST_F(ListEditingTest, ForeignDataLeavesBothListsAlone) {
    Fill(Available(), 3, "F");
    Fill(Selected(), 3, "S");
    for (const char* text : {"hello", "ListView1?9", "ListView2?1|x", "Other?1"}) {
        auto data = runtime::Make<forms::DataObject>();
        data->SetData(Variant(text));
        auto [x, y] = f().ListView2.ItemPoint(1);
        forms::DropData(f().ListView2, data, x, y);
        forms::DropData(f().ListView1, data, x, y);
        EXPECT_EQ(Texts(Selected()), "S1,S2,S3") << text;
        EXPECT_EQ(Texts(Available()), "F1,F2,F3") << text;
    }
    // A bitmap is a different clipboard format, so it must be ignored whatever value it carries.
    auto picture = runtime::Make<forms::DataObject>();
    picture->SetData(Variant(1.0), forms::vbCFBitmap);
    forms::DropData(f().ListView2, picture, 0, 0);
    EXPECT_EQ(Selected().Count(), 3);
}

// The menu callback records the items shown, highlights the entry whose text was chosen and
// presses Enter. This lets each right click pick an entry without a real mouse.
TEST_F(ListEditingTest, RightClickMenuAddsBlanksAndRemovesHighlightedItems) {
    std::vector<win::MenuLoop::Item> shown;
    std::string choose;
    win::SetMenuUser([&](win::MenuLoop& loop) {
        shown = loop.Items();
        loop.Highlight(loop.FindText(choose));
        loop.Enter();
    });
    // Each call sets the entry to choose, forgets the last menu shown and raises MouseUp on the
    // selected list. The button argument lets a left click be tried as well.
    auto rightClick = [&](const std::string& item, int16_t button = forms::vbRightButton) {
        choose = item;
        shown.clear();
        f().ListView2.MouseUp.Raise(button, 0, 100.0f, 100.0f);
    };
    Fill(Selected(), 4, "S");
    Highlight(Selected(), {1, 3});
    rightClick("Remove Selected Items");
    EXPECT_EQ(Texts(Selected()), "S2,S4");
    // The right-click menu has exactly two entries, Add Blank and Remove Selected Items, and both
    // are the same height.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].texts.front(), "Add Blank");
    EXPECT_EQ(shown[1].texts.front(), "Remove Selected Items");
    EXPECT_EQ(shown[0].height, shown[1].height);
    EXPECT_EQ(win::MenuCount(), 0u);  // released when it closed

    rightClick("Add Blank");
    EXPECT_EQ(Texts(Selected()), "S2,S4,- - -");
    EXPECT_EQ(Selected()[3]->Tag(), "SPACER");
    // Nothing highlighted: nothing removed. Other buttons open no menu.
    rightClick("Remove Selected Items");
    EXPECT_EQ(Selected().Count(), 3);
    rightClick("Add Blank", forms::vbLeftButton);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(Selected().Count(), 3);

    // The menu's Add Blank keeps to the limit of 100 fields as the button does.
    Fill(Selected(), 100, "S");
    user.Answer(forms::vbOK, kMessageB, forms::vbExclamation, "Field Limit Reached");
    rightClick("Add Blank");
    EXPECT_EQ(user.PendingAnswers(), 0u);
    EXPECT_EQ(Selected().Count(), 100);
    // Puts back no menu callback, so later tests do not inherit this scripted choice.
    win::SetMenuUser(nullptr);
}

}  // namespace
}  // namespace gdtest
