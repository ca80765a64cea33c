// The commands: active-cell tests, messages, Get Data and Repeat, the web pages and the quick
// start guide.
#include <gtest/gtest.h>

#include "addin/addin_services.h"
#include "addin/frm_quick_start_guide.h"
#include "dialogs/frm_settings.h"
#include "platform/forms/testing.h"
#include "platform/system/system.h"
#include "tests/addin/addin_fixture.h"

namespace addintest {
namespace {

using runtime::Ref;
using runtime::Variant;

// The short active-cell test shows this line alone; the full test shows it followed by the second
// line in kTwoLines.
const std::string kOneLine = "The selected cell must contain a valid data index.";
const std::string kTwoLines =
    kOneLine +
    "\r\nPlease enter your data (such as zip codes) in a list in the worksheet, select the first "
    "cell in the list, then run QIPLarkspan again.";

// A cell value and whether the full and the short active-cell tests let it pass.
struct CellCase {
    // Names each instantiated test through the name generator at the end of
    // INSTANTIATE_TEST_SUITE_P, so it must be a valid test name.
    const char* name;
    // Sets up the active cell, or other host state, before the click.
    std::function<void(AddinTest&)> put;
    // True when Get Data and the cell menu's Repeat run the request; false when they show
    // kTwoLines and record no call.
    bool full;
    // True when the data items open their dialog; false when they show kOneLine and record no
    // call.
    bool brief;
};

class ActiveCell : public AddinTest, public ::testing::WithParamInterface<CellCase> {
  protected:
    void Put() { GetParam().put(*this); }
    // Queues the user's OK for an exclamation box titled Missing Required Data with this text;
    // each test then checks that no queued answer is left, so the box must really have been shown.
    void ExpectIndexMessage(const std::string& text) {
        user.Answer(forms::vbOK, text, forms::vbExclamation, std::string("Missing Required Data"));
    }
};

// When the full test passes, the request runs with Repeat=0 and nothing else is asked of the
// parts; otherwise the box is answered and no call is recorded.
TEST_P(ActiveCell, GetDataUsesTheFullTest) {
    Start();
    Put();
    if (!GetParam().full) ExpectIndexMessage(kTwoLines);
    Click("QIPLarkspanToolbar/QIPLarkspan");
    EXPECT_EQ(Calls(), GetParam().full ? std::vector<std::string>{"RunRowcaster Repeat=0"}
                                       : std::vector<std::string>{});
    EXPECT_EQ(user.PendingAnswers(), 0u);
}

// The Repeat item is enabled directly so the click reaches its handler; unlike the toolbar's
// Repeat (see ToolbarRepeatNeedsAFieldList), this one runs without a field list, as Repeat=1.
TEST_P(ActiveCell, CellMenuRepeatUsesTheFullTestAndNoFieldList) {
    Start();
    Put();
    Addin().objRC_Repeat->SetEnabled(true);
    if (!GetParam().full) ExpectIndexMessage(kTwoLines);
    Click("cell/QIPLarkspan Functions.../Repeat Last QIPLarkspan Query");
    EXPECT_EQ(Calls(), GetParam().full ? std::vector<std::string>{"RunRowcaster Repeat=1"}
                                       : std::vector<std::string>{});
    EXPECT_EQ(user.PendingAnswers(), 0u);
}

// Data items apply only the short test, so cells such as Empty, Zero and False still open
// frmInsertCFData as the first call.
TEST_P(ActiveCell, DataItemsUseTheShortTest) {
    Start();
    Put();
    if (!GetParam().brief) ExpectIndexMessage(kOneLine);
    Click("cell/QIPLarkspan Functions.../Insert QIPZipCode Data");
    if (GetParam().brief) {
        ASSERT_FALSE(Calls().empty());
        EXPECT_EQ(Calls().front(), "Load frmInsertCFData");
    } else {
        EXPECT_TRUE(Calls().empty());
    }
    EXPECT_EQ(user.PendingAnswers(), 0u);
}

// Formula items open their dialog in every case, even with no workbook open, and show no box at
// all.
TEST_P(ActiveCell, FormulaItemsTestNothing) {
    Start();
    Put();
    Click("cell/QIPLarkspan Functions.../Insert QIPDistance Function");
    ASSERT_FALSE(Calls().empty());
    EXPECT_EQ(Calls().front(), "Load frmInsertZipCodeDistanceData");
    EXPECT_TRUE(user.Boxes().empty());
}

// B2 is selected after its value is set so that it becomes the active cell the commands test.
void Value(AddinTest& t, const Variant& v) {
    t.app->ActiveSheet()->Range("B2")->SetValue(v);
    t.app->ActiveSheet()->Range("B2")->Select();
}

// Example: Zero passes only the short test, so Get Data shows two lines while inserting data opens
// the dialog; NotAvailable, the two text values and a closed workbook fail both tests.
INSTANTIATE_TEST_SUITE_P(
    Values, ActiveCell,
    ::testing::Values(
        CellCase{"ZipCode", [](AddinTest& t) { Value(t, Variant(10001.0)); }, true, true},
        CellCase{"Text", [](AddinTest& t) { Value(t, Variant("Beverly Hills|CA")); }, true, true},
        CellCase{"Empty", [](AddinTest& t) { Value(t, Variant()); }, false, true},
        CellCase{"Zero", [](AddinTest& t) { Value(t, Variant(0.0)); }, false, true},
        CellCase{"False", [](AddinTest& t) { Value(t, Variant(false)); }, false, true},
        CellCase{"TextZero",
                 [](AddinTest& t) {
                     // The text format is set before the value so that "0" goes in as text, and
                     // this case passes both tests where the numeric Zero fails the full one.
                     t.app->ActiveSheet()->Range("B2")->SetNumberFormat("@");
                     Value(t, Variant("0"));
                 },
                 true, true},
        CellCase{"NotAvailable", [](AddinTest& t) { Value(t, Variant::CVErr(excel::xlErrNA)); },
                 false, false},
        CellCase{"TerrorLake", [](AddinTest& t) { Value(t, Variant("Terror Lake")); }, false,
                 false},
        CellCase{"Errors", [](AddinTest& t) { Value(t, Variant("ERRORS")); }, false, false},
        CellCase{"NoWorkbook", [](AddinTest& t) { t.app->ActiveWorkbook()->Close(); }, false,
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// With the field list empty, the toolbar's Repeat shows the two-line message and never reaches the
// parts, although the active cell holds a valid index.
TEST_F(AddinTest, ToolbarRepeatNeedsAFieldList) {
    Start();
    Cell(Variant(10001.0));
    Addin().objRepeat->SetEnabled(true);
    ASSERT_EQ(qip::SettingsStore->FieldList(), "");
    user.Answer(forms::vbOK, kTwoLines, forms::vbExclamation, std::string("Missing Required Data"));
    // Clicks the button object itself rather than a caption path.
    app->CommandBars()->Click(Addin().objRepeat.get());
    EXPECT_TRUE(Calls().empty());
}

TEST_F(AddinTest, CancelledGetDataBeforeAnyRequestChangesNothing) {
    Start();
    Cell(Variant(10001.0));
    auto formulas = Toolbar()->Controls()->Item("Formulas");
    Click("QIPLarkspanToolbar/QIPLarkspan");
    EXPECT_EQ(Calls(), std::vector<std::string>{"RunRowcaster Repeat=0"});
    EXPECT_FALSE(Addin().objRepeat->Enabled());
    EXPECT_FALSE(Addin().objRC_Repeat->Enabled());
    // Compared by identity: the object taken before the click must still be the toolbar's Formulas
    // item.
    EXPECT_EQ(Toolbar()->Controls()->Item("Formulas"), formulas);
}

// An error raised inside the request is caught by the command and shown as an OK-only box carrying
// the error's description; Repeat stays disabled.
TEST_F(AddinTest, TrappedHandlerShowsTheErrorsDescription) {
    Start();
    Cell(Variant(10001.0));
    Behaviour().runRowcaster = [](auto&, bool&) {
        runtime::Raise(runtime::errAppDefined, "Something went wrong in Excel");
    };
    user.Answer(forms::vbOK, std::string("Something went wrong in Excel"), forms::vbOKOnly,
                std::string("QIPLarkspan"));
    Click("QIPLarkspanToolbar/QIPLarkspan");
    EXPECT_EQ(user.PendingAnswers(), 0u);
    EXPECT_FALSE(Addin().objRepeat->Enabled());
}

// The dialog's failing Load raises no box, yet its Unload is still recorded right after it.
TEST_F(AddinTest, UntrappedHandlerEndsSilently) {
    Start();
    Behaviour().failOn = "Load frmInsertFindZipData";
    Click("cell/QIPLarkspan Functions.../Insert QIPFindZip Function");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Load frmInsertFindZipData",
                                                 "Unload frmInsertFindZipData"}));
    EXPECT_TRUE(user.Boxes().empty());
}

// The toolbar's Formulas copy of the menu reaches the same feed handler: the third call, after
// Load and objExcel, records the chosen feed.
TEST_F(AddinTest, FormulasCopyReachesTheSameHandlers) {
    Start();
    Cell(Variant(10001.0));
    Click("QIPLarkspanToolbar/Formulas/Additional Data Feeds/Insert QIPState Data");
    ASSERT_GE(Calls().size(), 3u);
    EXPECT_EQ(Calls()[2], "DataFeed=QIPState");
}

// Help opens the help page with the application version appended, and the web-site button opens
// the home page; neither shows a box.
TEST_F(AddinTest, HelpAndWebsiteOpenTheProductPages) {
    Start();
    std::string version = qip::SettingsStore->AppVersion();
    Click("QIPLarkspanToolbar/Help File");
    app->CommandBars()->Click(Addin().objWebSite.get());
    EXPECT_EQ(sys::OpenedUrls(),
              (std::vector<std::string>{
                  "https://www.quillmark.example/QIPLarkspan/ShowHelp.aspx?v=" + version,
                  "https://www.quillmark.example/QIPLarkspan/"}));
    EXPECT_TRUE(user.Boxes().empty());
}

// The linked Application Settings dialog, whose OK with another version ends the map pictures'
// route planner through the parts table.
TEST_F(AddinTest, ApplicationSettingsEndsTheMapPicturesRoutePlannerOnAVersionChange) {
    Start();
    qip::Parts().showSettingsDialog = qip::LinkedParts().showSettingsDialog;
    qip::Parts().quitMapPoint = [] { Calls().push_back("Quit MapPoint"); };
    user.On("frmSettings").Set("cmbMapPoint", "MapPoint Europe").Press("cmdOK");
    app->CommandBars()->Click(Addin().objSettings.get());
    EXPECT_EQ(Calls(), std::vector<std::string>{"Quit MapPoint"});
    EXPECT_FALSE(qip::SettingsForm().IsLoaded());
}

TEST_F(AddinTest, QuickStartGuideOpensModelessOnce) {
    Start();
    // A reference kept to the one guide form, which the checks read across closing and reopening.
    auto& guide = qip::QuickStartGuide();
    Click("QIPLarkspanToolbar/Quick Start Guide");
    EXPECT_TRUE(guide.Visible());
    EXPECT_FALSE(guide.IsModal());
    std::string url = "https://www.quillmark.example/QIPLarkspan/ShowQuickStartGuide.aspx?v=" +
                      qip::SettingsStore->AppVersion();
    // Exactly one navigation so far, to the guide page with the application version appended.
    EXPECT_EQ(forms::Navigations(), std::vector<std::string>{url});
    // The page is out of reach here: the browser says where the guide is, under the banner.
    EXPECT_EQ(guide.WB.PageText(), "The quick start guide is on the product's web site");
    auto banner = guide.Picture1.Picture();
    // The banner must hold a loaded picture with a handle before its width is checked.
    ASSERT_TRUE(banner && banner->Handle);
    EXPECT_EQ(banner->WidthPx, 837);
    EXPECT_EQ(guide.Caption(), "Quick Start Guide");
    // The designed size is the client area; the browser is sized from the outer size.
    EXPECT_EQ(guide.ScaleWidth(), 12480);
    EXPECT_EQ(guide.ScaleHeight(), 7875);
    EXPECT_EQ(guide.WB.Width(), guide.Width() - 200);
    EXPECT_EQ(guide.WB.Height(), guide.Height() - 1500);
    EXPECT_EQ(guide.WB.Top(), 1110);
    // The designer's button settings survive the creation of its window.
    EXPECT_EQ(guide.cmdOK.Caption(), "OK");
    EXPECT_EQ(guide.cmdOK.BackColor(), 14737632);
    EXPECT_EQ(guide.cmdOK.ButtonStyle(), 7);
    EXPECT_TRUE(guide.cmdOK.Font()->Bold);

    // Clicked again while open: shown again, not loaded again.
    Click("QIPLarkspanToolbar/Quick Start Guide");
    EXPECT_EQ(forms::Navigations().size(), 1u);

    // Enter in the banner closes it like OK; the next opening requests the page again.
    guide.Picture1.SetFocus();
    forms::PressKey(win::VK_RETURN);
    EXPECT_FALSE(guide.IsLoaded());
    Click("QIPLarkspanToolbar/Quick Start Guide");
    EXPECT_EQ(forms::Navigations().size(), 2u);
    forms::ClickControl(guide.cmdOK);
    EXPECT_FALSE(guide.IsLoaded());
}

// A failing navigation shows a single exclamation box, and the guide is still visible afterwards.
TEST_F(AddinTest, QuickStartGuideWithoutConnectionStillOpens) {
    Start();
    forms::FailNextNavigation(runtime::errAppDefined, "no network");
    user.Answer(
        forms::vbOK,
        std::string(
            "Cannot display QIPLarkspan Quick Start Guide at this time.  Please try again later."),
        forms::vbExclamation, std::string("Cannot Connect to QIPLarkspan Quick Start Guide"));
    Click("QIPLarkspanToolbar/Quick Start Guide");
    EXPECT_TRUE(qip::QuickStartGuide().Visible());
    EXPECT_EQ(user.Boxes().size(), 1u);
}

// In cell edit mode the command refuses with a critical box and never loads the guide.
TEST_F(AddinTest, QuickStartGuideRefusedInCellEditMode) {
    Start();
    app->SetCellEditMode(true);
    user.Answer(forms::vbOK,
                std::string("Excel is currently in cell edit mode.  Please complete your cell "
                            "entry and try again."),
                forms::vbCritical, std::string("Cell Edit Mode Error"));
    Click("QIPLarkspanToolbar/Quick Start Guide");
    EXPECT_FALSE(qip::QuickStartGuide().IsLoaded());
}

}  // namespace
}  // namespace addintest

namespace addintest {
namespace {

// Which commands run the data-age check first: it ends the reminder's pending state.
struct CheckCase {
    const char* name;
    std::function<void(AddinTest&)> click;
    // True when the command runs the data-age check, which clears DataWarnPending.
    bool checks;
};

class DataAgeCheck : public AddinTest, public ::testing::WithParamInterface<CheckCase> {};

// The flag is pending right after start; after the click it stays pending only for the commands
// that skip the check.
TEST_P(DataAgeCheck, RunsBeforeTheCommandsThatNeedIt) {
    Start();
    Cell(runtime::Variant(10001.0));
    ASSERT_TRUE(qip::DataWarnPending);
    GetParam().click(*this);
    EXPECT_EQ(qip::DataWarnPending, !GetParam().checks);
}

// Enables the button before clicking the object itself, so the case does not depend on the state
// start left it in.
void ClickButton(AddinTest& t, qip::BoundButton& b) {
    b->SetEnabled(true);
    t.app->CommandBars()->Click(b.get());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, DataAgeCheck,
    ::testing::Values(
        CheckCase{"GetData", [](AddinTest& t) { t.Click("QIPLarkspanToolbar/QIPLarkspan"); }, true},
        CheckCase{"Repeat",
                  [](AddinTest& t) {
                      // The check still counts as run although this Repeat stops at its
                      // missing-field-list message.
                      t.user.Answer(forms::vbOK);  // no field list yet
                      ClickButton(t, t.Addin().objRepeat);
                  },
                  true},
        CheckCase{"CellMenuRepeat", [](AddinTest& t) { ClickButton(t, t.Addin().objRC_Repeat); },
                  true},
        CheckCase{"DataItem", [](AddinTest& t) { t.Click("Insert QIPZipCode Data"); }, true},
        CheckCase{"FormulaItem", [](AddinTest& t) { t.Click("Insert QIPZipList Function"); }, true},
        CheckCase{"Settings", [](AddinTest& t) { ClickButton(t, t.Addin().objSettings); }, false},
        CheckCase{"Help", [](AddinTest& t) { t.Click("Help File"); }, false},
        CheckCase{"Website", [](AddinTest& t) { ClickButton(t, t.Addin().objWebSite); }, false},
        CheckCase{"QuickStartGuide", [](AddinTest& t) { t.Click("Quick Start Guide"); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace addintest

namespace addintest {
namespace {

TEST_F(AddinTest, CompletedGetDataEnablesRepeatAndRenewsFormulas) {
    Start();
    Cell(runtime::Variant(10001.0));
    Behaviour().runRowcaster = [](auto&, bool&) {
        qip::SettingsStore->SetFieldList("City,");
        qip::SettingsStore->SetAllowRepeat(true);
    };
    auto old = Toolbar()->Controls()->Item("Formulas");
    Click("QIPLarkspanToolbar/QIPLarkspan");
    EXPECT_TRUE(Addin().objRepeat->Enabled());
    EXPECT_TRUE(Addin().objRC_Repeat->Enabled());
    EXPECT_EQ(old->Index(), 0);  // deleted
    // The rebuilt popup is the seventh and last control; the count of seven below confirms that no
    // second copy was left.
    auto formulas = Toolbar()->Controls()->Item(7).As<excel::CommandBarPopup>();
    ASSERT_TRUE(formulas);
    EXPECT_EQ(formulas->Caption(), "Formulas");
    EXPECT_EQ(Toolbar()->Controls()->Count(), 7);
    // The copy must match the cell menu's popup line for line, captions and disabled or hidden
    // marks included.
    EXPECT_EQ(Tree(formulas->Controls()), Tree(CellPopup()->Controls()));
    EXPECT_EQ(formulas->Controls()->Item(1)->Caption(), "Repeat Last QIPLarkspan Query");
    EXPECT_TRUE(formulas->Controls()->Item(1)->Enabled());

    // The toolbar's Repeat now runs with the recorded fields.
    Calls().clear();
    app->CommandBars()->Click(Addin().objRepeat.get());
    EXPECT_EQ(Calls(), std::vector<std::string>{"RunRowcaster Repeat=1"});

    // A rebuild disables Repeat again; a later Get Data, even one cancelled, enables it again.
    app->RaiseWindowActivate();
    EXPECT_FALSE(Addin().objRC_Repeat->Enabled());
    // This Get Data records nothing, as a cancelled one; unlike
    // CancelledGetDataBeforeAnyRequestChangesNothing, Repeat ends enabled here, after an earlier
    // request recorded its fields.
    Behaviour().runRowcaster = nullptr;
    Click("QIPLarkspanToolbar/QIPLarkspan");
    EXPECT_TRUE(Addin().objRepeat->Enabled());
    EXPECT_TRUE(Addin().objRC_Repeat->Enabled());
    EXPECT_EQ(CountCaption(Toolbar()->Controls(), "Formulas"), 1);
}

}  // namespace
}  // namespace addintest

namespace addintest {
namespace {

// With the clock advanced, the notice is due; noticeFirst records that no part had been called
// when the notice appeared, and pressing Command1 lets the command go on.
TEST_F(AddinTest, DueDataAgeNoticeComesBeforeTheCommand) {
    Start();
    sys::AdvanceClock(200.0 * 86400);  // the fixture data is now more than 183 days old
    bool noticeFirst = false;
    user.On("frmDataWarn")
        .Do([&](forms::Form&) { noticeFirst = Calls().empty(); })
        .Press("Command1");
    Click("Insert QIPFindZip Function");
    EXPECT_TRUE(noticeFirst);
    // The notice is the only form the user script saw.
    EXPECT_EQ(user.Shown(), std::vector<std::string>{"frmDataWarn"});
    EXPECT_EQ(Calls().front(), "Load frmInsertFindZipData");
    // Once per connection.
    Calls().clear();
    // A second command in the same connection shows no notice again.
    Click("Insert QIPFindZip Function");
    EXPECT_EQ(user.Shown().size(), 1u);
}

}  // namespace
}  // namespace addintest
