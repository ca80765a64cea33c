// Command bars: built-in bars, custom toolbars, popups, deep copies, Click routing by Tag,
// button faces from the clipboard.
#include <gtest/gtest.h>

#include "platform/excel/excel.h"
#include "platform/system/system.h"

using excel::Ref;
using runtime::Variant;

namespace {

// Each test gets a fresh system state and a new application, with its CommandBars collection kept
// in bars for the test body.
class CommandBarsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The reset runs before Create, so the application is built on the state ResetForTests
        // gives rather than on what an earlier test left behind.
        sys::ResetForTests();
        app = excel::Application::Create();
        bars = app->CommandBars();
    }
    // Adds an msoControlButton and sets its caption and tag; the default empty tag leaves the
    // button untagged, which the Click-routing test relies on.
    Ref<excel::CommandBarButton> AddButton(const Ref<excel::CommandBarControls>& controls,
                                           const std::string& caption,
                                           const std::string& tag = "") {
        auto b =
            controls->Add(Variant(int32_t(excel::msoControlButton))).As<excel::CommandBarButton>();
        b->SetCaption(caption);
        b->SetTag(tag);
        return b;
    }
    Ref<excel::Application> app;
    Ref<excel::CommandBars> bars;
};

// The built-in Open control reads as disabled only while cell edit mode is on. It is enabled again
// as soon as the mode is switched off.
TEST_F(CommandBarsTest, BuiltInBarsAndTheOpenControlInCellEditMode) {
    auto open = bars->Item(Variant("Standard"))->Controls()->Item(Variant("Open"));
    EXPECT_TRUE(open->Enabled());
    app->SetCellEditMode(true);
    EXPECT_FALSE(open->Enabled());
    app->SetCellEditMode(false);
    EXPECT_TRUE(open->Enabled());
    EXPECT_GT(bars->Item(Variant("cell"))->Controls()->Count(), 0);
    // A built-in bar refuses Delete, and an unknown bar name raises rather than returning null.
    EXPECT_THROW(bars->Item(Variant("cell"))->Delete(), runtime::Error);
    EXPECT_THROW(bars->Item(Variant("NoSuchBar")), runtime::Error);
}

TEST_F(CommandBarsTest, ToolbarsPopupsLookupAndDelete) {
    // The fourth argument sets Temporary, which is checked next. A second Add under the same name
    // raises.
    auto bar = bars->Add(Variant("QIPLarkspanToolbar"), Variant(int32_t(excel::msoBarTop)),
                         Variant::Missing(), Variant(true));
    EXPECT_TRUE(bar->Temporary());
    EXPECT_THROW(bars->Add(Variant("QIPLarkspanToolbar")), runtime::Error);
    AddButton(bar->Controls(), "Help File");
    auto cell = bars->Item(Variant("cell"));
    int before = cell->Controls()->Count();
    // The fourth argument, 1, inserts the popup at the front of the cell bar's controls. That is
    // why Item(1) returns it and its Index reads 1.
    auto popup = cell->Controls()
                     ->Add(Variant(int32_t(excel::msoControlPopup)), Variant::Missing(),
                           Variant::Missing(), Variant(int32_t(1)), Variant(true))
                     .As<excel::CommandBarPopup>();
    ASSERT_TRUE(popup);
    popup->SetCaption("QIPLarkspan Functions...");
    EXPECT_EQ(cell->Controls()->Item(Variant(int32_t(1))).get(), popup.get());
    EXPECT_EQ(popup->Index(), 1);
    // Lookup by caption ignores case but needs the whole text, so one extra trailing dot makes it
    // raise.
    EXPECT_EQ(cell->Controls()->Item(Variant("qiplarkspan functions...")).get(), popup.get());
    EXPECT_THROW(cell->Controls()->Item(Variant("QIPLarkspan Functions....")), runtime::Error);
    EXPECT_EQ(cell->Controls()->Count(), before + 1);
}

TEST_F(CommandBarsTest, ControlsByCaptionRaiseWhenAbsentAndDeleteWorks) {
    auto cell = bars->Item(Variant("cell"));
    int before = cell->Controls()->Count();
    auto b = AddButton(cell->Controls(), "Mine", "Mine");
    EXPECT_EQ(cell->Controls()->Count(), before + 1);
    EXPECT_THROW(cell->Controls()->Item(Variant("Not There")), runtime::Error);
    cell->Controls()->Item(Variant("Mine"))->Delete();
    EXPECT_EQ(cell->Controls()->Count(), before);
    // Once deleted, a control reports Index 0, and deleting it a second time raises.
    EXPECT_EQ(b->Index(), 0);
    EXPECT_THROW(b->Delete(), runtime::Error);
    // Controls of a deleted bar are cut loose: deleting or copying them fails, nothing dangles.
    auto bar = bars->Add(Variant("T"));
    auto popup = bar->Controls()->Add(Variant(int32_t(excel::msoControlPopup)));
    auto inner = AddButton(popup.As<excel::CommandBarPopup>()->Controls(), "Inner");
    // Deleting the bar detaches its controls. They keep existing as objects, but their parent link
    // is gone, so Delete, Copy and Controls raise and Parent is null.
    bar->Delete();
    EXPECT_FALSE(bars->Find("T"));
    EXPECT_THROW(popup->Delete(), runtime::Error);
    EXPECT_THROW(popup->Copy(), runtime::Error);
    EXPECT_THROW(bar->Controls(), runtime::Error);
    EXPECT_FALSE(popup->Parent());
    // With the last reference to the popup dropped, its inner button still raises on Delete
    // instead of reaching a freed parent.
    popup = nullptr;
    EXPECT_THROW(inner->Delete(), runtime::Error);
}

// A click runs the handlers of every button that shares the clicked control's tag, so clicking a
// copy reaches the original's handler.
TEST_F(CommandBarsTest, ClicksReachEveryBoundButtonWithTheSameTag) {
    auto cell = bars->Item(Variant("cell"));
    auto popup = cell->Controls()
                     ->Add(Variant(int32_t(excel::msoControlPopup)))
                     .As<excel::CommandBarPopup>();
    popup->SetCaption("QIPLarkspan Functions...");
    auto zip = AddButton(popup->Controls(), "Insert QIPZipCode Data", "Insert QIPZipCode Data");
    zip->SetOnAction("!<QIPLarkspan.Connect>");
    auto feeds = popup->Controls()
                     ->Add(Variant(int32_t(excel::msoControlPopup)))
                     .As<excel::CommandBarPopup>();
    feeds->SetCaption("Additional Data Feeds");
    auto state = AddButton(feeds->Controls(), "Insert QIPState Data", "Insert QIPState Data");
    auto noTag = AddButton(popup->Controls(), "Untagged");
    std::vector<std::string> calls;
    // The handler gets the clicked control. A copy keeps the original's caption, so the copy's
    // click still logs "zip:Insert QIPZipCode Data".
    zip->Click.Connect([&](Ref<excel::CommandBarButton> ctrl, bool&) {
        calls.push_back("zip:" + ctrl->Caption());
    });
    state->Click.Connect([&](Ref<excel::CommandBarButton>, bool&) { calls.push_back("state"); });
    noTag->Click.Connect([&](Ref<excel::CommandBarButton>, bool&) { calls.push_back("untagged"); });

    auto toolbar = bars->Add(Variant("QIPLarkspanToolbar"), Variant(int32_t(1)), Variant::Missing(),
                             Variant(true));
    // The copy is appended to the toolbar, so its Index equals the new Count. It is deep: it
    // carries all three controls (zip, the feeds popup and the untagged button), and renaming it
    // leaves the original's caption unchanged.
    auto copy = popup->Copy(Variant(toolbar)).As<excel::CommandBarPopup>();
    copy->SetCaption("Formulas");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Index(), toolbar->Controls()->Count());
    EXPECT_EQ(copy->Controls()->Count(), 3);
    EXPECT_EQ(popup->Caption(), "QIPLarkspan Functions...");

    // Paths are captions joined by slashes, starting from a top-level control. The four clicks
    // below log, in order, zip, state, nothing for the untagged copy, and zip again from the
    // original.
    bars->Click(bars->FindByPath("Formulas/Insert QIPZipCode Data"));
    bars->Click(bars->FindByPath("Formulas/Additional Data Feeds/Insert QIPState Data"));
    bars->Click(bars->FindByPath("Formulas/Untagged"));  // an untagged copy reaches nobody
    bars->Click(bars->FindByPath("QIPLarkspan Functions.../Insert QIPZipCode Data"));
    EXPECT_EQ(calls, (std::vector<std::string>{"zip:Insert QIPZipCode Data", "state",
                                               "zip:Insert QIPZipCode Data"}));
    // A disabled item, or one under a disabled popup, cannot be clicked.
    feeds->SetEnabled(false);
    // Disabling the feeds popup blocks clicks on the state button inside it.
    EXPECT_THROW(bars->Click(state), runtime::Error);
    // A path whose first segment names no control gives null rather than raising.
    EXPECT_FALSE(bars->FindByPath("Nowhere/Insert QIPZipCode Data"));
}

// A button shown by its face alone has no caption to click it by: its tooltip names it.
TEST_F(CommandBarsTest, FaceOnlyButtonsAreFoundByTheirTooltip) {
    // The face button has an empty caption, so only its tooltip can name it in a path. That works
    // in any case, in parentheses, or after the bar's name.
    auto bar = bars->Add(Variant("QIPLarkspanToolbar"));
    auto face = AddButton(bar->Controls(), "");
    face->SetTooltipText("Application Settings");
    auto labelled = AddButton(bar->Controls(), "Help File");
    labelled->SetTooltipText("Opens the help");
    for (const char* path : {"Application Settings", "application settings",
                             "(Application Settings)", "QIPLarkspanToolbar/Application Settings"})
        EXPECT_EQ(bars->FindByPath(path).get(), face.get()) << path;
    // A button with a caption goes by its caption only.
    EXPECT_FALSE(bars->FindByPath("Opens the help"));
    // A bar prefix that names no bar gives null, even though the tooltip itself exists.
    EXPECT_FALSE(bars->FindByPath("Nowhere/Application Settings"));
}

// With no bitmap on the clipboard PasteFace raises. After a bitmap is set, the face takes its
// width of 2 and its pixels, and Copy carries the face over to the new button.
TEST_F(CommandBarsTest, PasteFaceTakesTheClipboardPicture) {
    auto bar = bars->Add(Variant("T"));
    auto b = AddButton(bar->Controls(), "QIPLarkspan");
    EXPECT_THROW(b->PasteFace(), runtime::Error);
    sys::ClipboardSetBitmap({2, 1, {0xFF0000, 0x00FF00}});
    b->PasteFace();
    ASSERT_TRUE(b->Face());
    EXPECT_EQ(b->Face()->width, 2);
    EXPECT_EQ(b->Face()->pixels[1], 0x00FF00u);
    auto copy = b->Copy(Variant(bar)).As<excel::CommandBarButton>();
    EXPECT_TRUE(copy->Face());
}

// Calls by name reach the same members: default members, reads and writes, a button's own
// members beside every control's, a popup's controls; a member the object lacks raises 438.
TEST_F(CommandBarsTest, MembersAnswerCallsByName) {
    using runtime::CallKind;
    // Wraps Invoke so each check names the member, the call kind and the arguments, with no
    // arguments as the default.
    auto call = [](const Ref<runtime::Object>& o, std::string_view name, CallKind kind,
                   std::vector<Variant> args = {}) { return o->Invoke(name, kind, args); };
    // Calls the member with the single argument 1 and returns the raised error's Number, or 0 when
    // nothing is raised.
    auto raised = [&](const Ref<runtime::Object>& o, std::string_view name, CallKind kind) {
        try {
            call(o, name, kind, {Variant(int32_t(1))});
        } catch (const runtime::Error& e) {
            return e.Number();
        }
        return 0;
    };
    auto bar = bars->Add(Variant("ByName"));
    // With no name and one argument, the collection's default member looks a bar up by name,
    // ignoring case. A bar's own default member reads back its name.
    EXPECT_EQ(call(bars, "", CallKind::PropertyGet, {Variant("byname")}).Obj().get(), bar.get());
    EXPECT_EQ(call(bar, "", CallKind::PropertyGet), Variant("ByName"));
    call(bar, "Visible", CallKind::PropertyPut, {Variant(true)});
    EXPECT_TRUE(bar->Visible());

    Ref<runtime::Object> controls = call(bar, "Controls", CallKind::PropertyGet).Obj();
    Ref<runtime::Object> button =
        call(controls, "Add", CallKind::Method, {Variant(int32_t(excel::msoControlButton))}).Obj();
    call(button, "Caption", CallKind::PropertyPut, {Variant("&Go")});
    // Member names are matched without regard to case, so "faceid" reaches FaceId.
    call(button, "faceid", CallKind::PropertyPut, {Variant(int32_t(59))});
    call(button, "BeginGroup", CallKind::PropertyPut, {Variant(true)});
    auto b = button.As<excel::CommandBarButton>();
    EXPECT_EQ(b->Caption(), "&Go");
    EXPECT_EQ(b->FaceId(), 59);
    EXPECT_TRUE(b->BeginGroup());
    EXPECT_EQ(call(button, "", CallKind::PropertyGet), Variant("&Go"));
    EXPECT_EQ(call(button, "FaceId", CallKind::PropertyGet), Variant(int32_t(59)));
    // The controls' default member with an index returns that control, here the button added
    // first.
    EXPECT_EQ(call(controls, "", CallKind::PropertyGet, {Variant(int32_t(1))}).Obj().get(),
              button.get());

    Ref<runtime::Object> popup =
        call(controls, "Add", CallKind::Method, {Variant(int32_t(excel::msoControlPopup))}).Obj();
    Ref<runtime::Object> inner = call(popup, "Controls", CallKind::PropertyGet).Obj();
    call(inner, "Add", CallKind::Method, {Variant(int32_t(excel::msoControlButton))});
    EXPECT_EQ(call(inner, "Count", CallKind::PropertyGet), Variant(int32_t(1)));
    // FaceId belongs to buttons only and Caption is not a bar member, so both calls raise
    // errNoSuchMember.
    EXPECT_EQ(raised(popup, "FaceId", CallKind::PropertyGet), runtime::errNoSuchMember);
    EXPECT_EQ(raised(bar, "Caption", CallKind::PropertyGet), runtime::errNoSuchMember);

    // Deleting the button by name leaves only the popup, so Count drops from 2 to 1.
    call(button, "Delete", CallKind::Method);
    EXPECT_EQ(call(controls, "Count", CallKind::PropertyGet), Variant(int32_t(1)));
}

}  // namespace
