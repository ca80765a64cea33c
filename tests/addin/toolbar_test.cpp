// Start-up, the toolbar and the cell-menu popup, rebuilds and shutdown.
#include <gtest/gtest.h>

#include "addin/addin_services.h"
#include "addin/mod_interface.h"
#include "platform/com/com.h"
#include "platform/system/system.h"
#include "runtime/convert.h"
#include "tests/addin/addin_fixture.h"
#include "tests/fixtures/fixture_db.h"
#include "tests/support/test_home.h"

namespace addintest {
namespace {

using runtime::Ref;
using runtime::Variant;

// Expected Tree text of the cell popup when every feed is available: one control per line,
// children of the feeds popup indented by two spaces and the repeat item marked as disabled.
const char* const kFullPopup =
    "Repeat Last QIPLarkspan Query [disabled]\n"
    "Insert QIPZipCode Data\n"
    "Insert QIPFindZip Function\n"
    "Insert QIPDistance Function\n"
    "Insert QIPRadius Function\n"
    "Insert QIPRouteMP Function\n"
    "Insert QIPLocateMP Function\n"
    "Insert QIPDistance2WP Function\n"
    "Insert QIPClosestZip Function\n"
    "Insert QIPZipList Function\n"
    "Additional Data Feeds\n"
    "  Insert QIPAreaCode Data\n"
    "  Insert QIPState Data\n"
    "  Insert QIPCounty Data\n"
    "  Insert QIPCity Data\n"
    "  Insert QIPCensus2010\n"
    "  Insert QIPCensus (2000)\n"
    "  Insert QIPCensus2 (2000)\n"
    "  Insert QIPCBSA Data\n"
    "  Insert QIPACSCBSA Data\n"
    "  Insert QIPACSCounty Data\n"
    "  Insert QIPACSPlace Data\n"
    "  Insert QIPACSState Data\n"
    "  Insert QIPACSZCTA Data\n"
    "  Insert QIPTract Data\n";

TEST_F(AddinTest, StartUpBuildsToolbarAndCellPopup) {
    // Start connects the add-in; every later check reads the bars it built.
    Start();
    auto toolbar = Toolbar();
    EXPECT_TRUE(toolbar->Visible());
    EXPECT_TRUE(toolbar->Temporary());
    EXPECT_EQ(toolbar->Position(), excel::msoBarTop);
    // The toolbar's last control is the Formulas popup, and its children must be the cell popup's
    // children indented one level, so both menus offer the same items.
    EXPECT_EQ(Tree(toolbar->Controls()),
              "QIPLarkspan\n"
              "(Repeat Last QIPLarkspan Query) [disabled]\n"
              "(Application Settings)\n"
              "Help File\n"
              "Quick Start Guide\n"
              "(Product Website)\n"
              "Formulas\n" +
                  Tree(CellPopup()->Controls(), 1));

    // Every toolbar button: a separator before it, icon and caption, the add-in's action, no tag.
    const int faces[] = {0, 688, 3000, 3998, 487, 1016};
    // Items 1 to 6 are buttons; item 7 is the Formulas popup and is not checked here.
    for (int i = 1; i <= 6; ++i) {
        auto button = toolbar->Controls()->Item(i).As<excel::CommandBarButton>();
        ASSERT_TRUE(button) << i;
        EXPECT_TRUE(button->BeginGroup()) << i;
        EXPECT_EQ(button->Style(), excel::msoButtonIconAndCaption) << i;
        EXPECT_EQ(button->OnAction(), "!<QIPLarkspan.Connect>") << i;
        EXPECT_EQ(button->Tag(), "") << i;
        // Item 1's FaceId is not compared because its face is a picture, as the face tests below
        // check; faces[0] is therefore never read.
        if (i > 1) {
            EXPECT_EQ(button->FaceId(), faces[i - 1]) << i;
        }
    }
    // Only the first button's tooltip is checked; it equals the add-in name.
    EXPECT_EQ(toolbar->Controls()->Item(1).As<excel::CommandBarButton>()->TooltipText(),
              "QIPLarkspan");

    // The popup sits at the top of the cell menu; its items carry their captions as tags.
    auto cell = app->CommandBars()->Item("cell")->Controls();
    // The popup is the first control of the cell menu, so it sits above the menu's own items.
    EXPECT_EQ(cell->Item(1)->Caption(), "QIPLarkspan Functions...");
    auto popup = CellPopup();
    // The popup itself carries no tag and no action; only the items inside it do.
    EXPECT_EQ(popup->Tag(), "");
    EXPECT_EQ(popup->OnAction(), "");
    EXPECT_TRUE(popup->Temporary());
    EXPECT_EQ(Tree(popup->Controls()), kFullPopup);
    // The feeds sub-popup is found by its caption, and unlike the outer popup it carries its
    // caption as a tag.
    auto feeds = popup->Controls()->Item("Additional Data Feeds");
    EXPECT_EQ(feeds->Type(), excel::msoControlPopup);
    EXPECT_EQ(feeds->Tag(), "Additional Data Feeds");
    // Walks every control of every bar and keeps those whose parent is the popup or the feeds
    // sub-popup; each must be tagged with its caption, and buttons among them must run the
    // add-in's action, while the feeds sub-popup is exempt from the action check.
    for (auto& c : app->CommandBars()->AllControls()) {
        if (c->Parent() == Ref<runtime::Object>(popup) ||
            c->Parent() == Ref<runtime::Object>(feeds.As<excel::CommandBarPopup>())) {
            EXPECT_EQ(c->Tag(), c->Caption());
            if (c->Type() == excel::msoControlButton) {
                EXPECT_EQ(c->OnAction(), "!<QIPLarkspan.Connect>");
            }
        }
    }
    // A normal start-up shows no message box.
    EXPECT_TRUE(user.Boxes().empty());
}

// Which data items are shown and enabled follows the tables of the main database file.
struct TableCase {
    // Used as the test name suffix by the name generator of the instantiation below.
    const char* name;
    std::vector<const char*> removeTables;  // from the "full" main file
    const char* variant;                    // or a whole variant ("" when tables are removed)
    // Expected text: the feeds popup line with its own marker, followed by the Tree of its
    // children.
    const char* feeds;
};

// Parameterised form of the add-in fixture, one instance per TableCase.
class TableRules : public AddinTest, public ::testing::WithParamInterface<TableCase> {};

TEST_P(TableRules, FeedItemsFollowTheDatabase) {
    const TableCase& c = GetParam();
    // A named variant, or an empty variant with no tables to remove, is installed whole; the Basic
    // and NoDatabase cases both take this branch.
    if (c.variant[0] || c.removeTables.empty()) {
        Databases(c.variant);
    } else {
        // Otherwise the full fixture is copied, the listed tables are dropped from the main file
        // only, and the result is installed.
        auto dbs = qiptest::FixtureDatabases("full");
        for (auto& db : dbs)
            if (db.fileName == qip::db::kMainFile)
                for (const char* t : c.removeTables) db.Remove(t);
        qiptest::InstallDatabases(dbs);
    }
    // The databases are installed before Start so the menus built at start-up reflect them.
    Start();
    auto feeds =
        CellPopup()->Controls()->Item("Additional Data Feeds").As<excel::CommandBarPopup>();
    // Tree lists only the children, so the feeds popup's own line, with its disabled marker, is
    // built here before comparing with c.feeds.
    std::string line =
        std::string("Additional Data Feeds") + (feeds->Enabled() ? "" : " [disabled]") + "\n";
    EXPECT_EQ(line + Tree(feeds->Controls(), 1), c.feeds);
    // The ZIP item and the function items stay usable whatever the database holds.
    EXPECT_EQ(
        Tree(CellPopup()->Controls()).substr(0, Tree(CellPopup()->Controls()).find("Additional")),
        std::string(kFullPopup).substr(0, std::string(kFullPopup).find("Additional")));
}

// Expected for the Basic and NoDatabase cases: the feeds popup and the area code, state, county,
// city and CBSA items are disabled, while every census, ACS and tract item is hidden.
const char* const kNoPremium =
    "Additional Data Feeds [disabled]\n"
    "  Insert QIPAreaCode Data [disabled]\n"
    "  Insert QIPState Data [disabled]\n"
    "  Insert QIPCounty Data [disabled]\n"
    "  Insert QIPCity Data [disabled]\n"
    "  Insert QIPCensus2010 [hidden]\n"
    "  Insert QIPCensus (2000) [hidden]\n"
    "  Insert QIPCensus2 (2000) [hidden]\n"
    "  Insert QIPCBSA Data [disabled]\n"
    "  Insert QIPACSCBSA Data [hidden]\n"
    "  Insert QIPACSCounty Data [hidden]\n"
    "  Insert QIPACSPlace Data [hidden]\n"
    "  Insert QIPACSState Data [hidden]\n"
    "  Insert QIPACSZCTA Data [hidden]\n"
    "  Insert QIPTract Data [hidden]\n";

// Worked cases: removing QIPCountyData disables only County and City; removing the ZCTA and Census
// tables hides the two 2000 census items and ZCTA; removing the ACS CBSA and Census2010 tables
// hides Census2010 and all five ACS items, while Tract stays shown.
INSTANTIATE_TEST_SUITE_P(Databases, TableRules,
                         ::testing::Values(TableCase{"Basic", {}, "basic", kNoPremium},
                                           TableCase{"NoDatabase", {}, "", kNoPremium},
                                           TableCase{"NoCounty",
                                                     {"QIPCountyData"},
                                                     "",
                                                     "Additional Data Feeds\n"
                                                     "  Insert QIPAreaCode Data\n"
                                                     "  Insert QIPState Data\n"
                                                     "  Insert QIPCounty Data [disabled]\n"
                                                     "  Insert QIPCity Data [disabled]\n"
                                                     "  Insert QIPCensus2010\n"
                                                     "  Insert QIPCensus (2000)\n"
                                                     "  Insert QIPCensus2 (2000)\n"
                                                     "  Insert QIPCBSA Data\n"
                                                     "  Insert QIPACSCBSA Data\n"
                                                     "  Insert QIPACSCounty Data\n"
                                                     "  Insert QIPACSPlace Data\n"
                                                     "  Insert QIPACSState Data\n"
                                                     "  Insert QIPACSZCTA Data\n"
                                                     "  Insert QIPTract Data\n"},
                                           TableCase{"AcsWithoutZcta",
                                                     {"QIPACSZCTAData", "QIPCensusData"},
                                                     "",
                                                     "Additional Data Feeds\n"
                                                     "  Insert QIPAreaCode Data\n"
                                                     "  Insert QIPState Data\n"
                                                     "  Insert QIPCounty Data\n"
                                                     "  Insert QIPCity Data\n"
                                                     "  Insert QIPCensus2010\n"
                                                     "  Insert QIPCensus (2000) [hidden]\n"
                                                     "  Insert QIPCensus2 (2000) [hidden]\n"
                                                     "  Insert QIPCBSA Data\n"
                                                     "  Insert QIPACSCBSA Data\n"
                                                     "  Insert QIPACSCounty Data\n"
                                                     "  Insert QIPACSPlace Data\n"
                                                     "  Insert QIPACSState Data\n"
                                                     "  Insert QIPACSZCTA Data [hidden]\n"
                                                     "  Insert QIPTract Data\n"},
                                           TableCase{"NoAcs",
                                                     {"QIPACSCBSAData", "QIPCensus2010Data"},
                                                     "",
                                                     "Additional Data Feeds\n"
                                                     "  Insert QIPAreaCode Data\n"
                                                     "  Insert QIPState Data\n"
                                                     "  Insert QIPCounty Data\n"
                                                     "  Insert QIPCity Data\n"
                                                     "  Insert QIPCensus2010 [hidden]\n"
                                                     "  Insert QIPCensus (2000)\n"
                                                     "  Insert QIPCensus2 (2000)\n"
                                                     "  Insert QIPCBSA Data\n"
                                                     "  Insert QIPACSCBSA Data [hidden]\n"
                                                     "  Insert QIPACSCounty Data [hidden]\n"
                                                     "  Insert QIPACSPlace Data [hidden]\n"
                                                     "  Insert QIPACSState Data [hidden]\n"
                                                     "  Insert QIPACSZCTA Data [hidden]\n"
                                                     "  Insert QIPTract Data\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// With the no-tract variant the popup still matches the full one, so the tract item stays shown
// without the tract file.
TEST_F(AddinTest, TractItemIsShownWithoutTheTractFile) {
    Databases("no-tract");
    Start();
    EXPECT_EQ(Tree(CellPopup()->Controls()), kFullPopup);
}

// Loading the picture face must not change the user's clipboard: the text copied before start-up
// is still there, and no bitmap is left behind.
TEST_F(AddinTest, ButtonFaceKeepsTheUsersClipboard) {
    sys::ClipboardSetText("a cell being copied");
    Start();
    auto main = Toolbar()->Controls()->Item("QIPLarkspan").As<excel::CommandBarButton>();
    ASSERT_TRUE(main->Face().has_value());
    EXPECT_EQ(main->Face()->width, 16);
    EXPECT_EQ(main->Face()->height, 16);
    EXPECT_EQ(sys::ClipboardGetText(), "a cell being copied");
    EXPECT_FALSE(sys::ClipboardHasBitmap());
}

TEST_F(AddinTest, MissingFaceFileLeavesTheButtonWithoutFace) {
    // Points the add-in folder at a place without the face file.
    qip::SetAddinFolderForTests((qiptest::Home() / "nowhere").string());
    Start();
    auto main = Toolbar()->Controls()->Item("QIPLarkspan").As<excel::CommandBarButton>();
    // Start-up continues without the face: the button keeps its caption and the toolbar still has
    // all seven controls.
    EXPECT_FALSE(main->Face().has_value());
    EXPECT_EQ(main->Caption(), "QIPLarkspan");
    EXPECT_EQ(Toolbar()->Controls()->Count(), 7);
    EXPECT_FALSE(sys::ClipboardHasBitmap());
}

TEST_F(AddinTest, FunctionLibraryIsInstalledAtEveryStartUp) {
    // Makes the function library known to the application so that start-up can install it.
    RegisterFunctionLibrary();
    Start();
    auto addin = app->AddIns()->Item(qip::kFunctionLibraryProgId);
    EXPECT_TRUE(addin->Installed());

    // The user removes it; the next connection installs it again.
    addin->SetInstalled(false);
    // A user-initiated unload followed by a reload must install the library again even though the
    // user removed it.
    app->UnloadCOMAddIns(excel::ext_dm_UserClosed);
    app->LoadCOMAddIns();
    EXPECT_TRUE(app->AddIns()->Item(qip::kFunctionLibraryProgId)->Installed());
}

TEST_F(AddinTest, UnknownFunctionLibraryDoesNotStopStartUp) {
    // With the library unknown, the AddIns collection stays empty, yet the toolbar and popup are
    // still built completely and no message box appears.
    Start();  // "QIPLarkspanCF.Connect" is not registered here
    EXPECT_EQ(app->AddIns()->Count(), 0);
    EXPECT_EQ(Toolbar()->Controls()->Count(), 7);
    EXPECT_EQ(Tree(CellPopup()->Controls()), kFullPopup);
    EXPECT_TRUE(user.Boxes().empty());
}

// Versions are parsed with a full stop whatever the locale: under the German locale "16.0" gives
// 16, surrounding spaces are accepted (" 15 " gives 15), and empty text, letters, a decimal comma
// or trailing characters throw runtime::Error.
TEST(ExcelVersion, ReadWithAFullStopWhateverTheLocale) {
    runtime::SetLocale(runtime::DeDe());
    EXPECT_FLOAT_EQ(qip::ParseExcelVersion("16.0"), 16.0f);
    EXPECT_FLOAT_EQ(qip::ParseExcelVersion("14.0"), 14.0f);
    runtime::SetLocale(runtime::EnUs());
    EXPECT_FLOAT_EQ(qip::ParseExcelVersion(" 15 "), 15.0f);
    for (const char* bad : {"", "abc", "16,0", "16.0x"})
        EXPECT_THROW(qip::ParseExcelVersion(bad), runtime::Error) << bad;
}

TEST_F(AddinTest, WindowActivationRebuildsFromVersion15) {
    Start("15.0");
    // Both repeat items are enabled first, so the checks below show that the rebuild resets them.
    Addin().objRC_Repeat->SetEnabled(true);
    Addin().objRepeat->SetEnabled(true);
    auto oldToolbar = Toolbar();
    // From version 15 on, window activation replaces the toolbar and popup: a new toolbar is the
    // one the bars find, and the cell menu and toolbar each still hold exactly one popup and one
    // Formulas control.
    app->RaiseWindowActivate();

    EXPECT_NE(Toolbar(), oldToolbar);
    EXPECT_EQ(app->CommandBars()->Find(qip::kToolbarName), Toolbar());
    EXPECT_EQ(CountCaption(app->CommandBars()->Item("cell")->Controls(), qip::kCellPopupCaption),
              1);
    EXPECT_EQ(CountCaption(Toolbar()->Controls(), "Formulas"), 1);
    EXPECT_EQ(Toolbar()->Controls()->Count(), 7);
    EXPECT_FALSE(Addin().objRepeat->Enabled());
    EXPECT_FALSE(Addin().objRC_Repeat->Enabled());
    EXPECT_EQ(Tree(CellPopup()->Controls()), kFullPopup);

    // The new controls are the bound ones.
    Click("QIPLarkspanToolbar/Formulas/Insert QIPFindZip Function");
    EXPECT_EQ(Calls().front(), "Load frmInsertFindZipData");
}

TEST_F(AddinTest, WindowActivationChangesNothingBefore15OrWithoutVersion) {
    // With 14.0 or a version that fails to parse, activation keeps the same toolbar and popup
    // objects and leaves the repeat item enabled.
    for (const char* version : {"14.0", "not a number"}) {
        SCOPED_TRACE(version);
        Start(version);
        auto toolbar = Toolbar();
        auto popup = CellPopup();
        Addin().objRC_Repeat->SetEnabled(true);
        app->RaiseWindowActivate();
        EXPECT_EQ(Toolbar(), toolbar);
        EXPECT_EQ(CellPopup(), popup);
        EXPECT_TRUE(Addin().objRC_Repeat->Enabled());
        // Each pass unloads and drops its application before the next pass starts again.
        app->UnloadCOMAddIns();
        app = nullptr;
    }
}

TEST_F(AddinTest, ResetRightClickMenuAddsASecondPopupAboveTheFirst) {
    Start();
    auto first = CellPopup();
    // Calling ResetRightClickMenu by name adds a second popup at position 1 and pushes the first
    // one to position 2 without removing it, while the toolbar's Formulas control is not
    // duplicated.
    com::CallByName(runtime::Ref<runtime::Object>(&Addin()), "ResetRightClickMenu",
                    runtime::CallKind::Method);
    auto cell = app->CommandBars()->Item("cell")->Controls();
    EXPECT_EQ(CountCaption(cell, qip::kCellPopupCaption), 2);
    EXPECT_NE(cell->Item(1), Ref<excel::CommandBarControl>(first));
    EXPECT_EQ(cell->Item(2), Ref<excel::CommandBarControl>(first));
    EXPECT_EQ(CountCaption(Toolbar()->Controls(), "Formulas"), 1);
}

// A MapPoint object that notes whether it was asked to quit.
class FakeMapPoint : public runtime::Object {
  public:
    explicit FakeMapPoint(bool* quit) : quit_(quit) {}
    // released_ must point at a live bool before the last reference is dropped, because the
    // destructor writes through it.
    ~FakeMapPoint() override { *released_ = true; }
    runtime::Variant Invoke(std::string_view name, runtime::CallKind,
                            std::span<runtime::Variant>) override {
        // Only a method named Quit sets the flag; any other call is ignored and returns an empty
        // Variant.
        if (runtime::NameEquals(name, "Quit")) *quit_ = true;
        return {};
    }
    bool* quit_;
    bool* released_ = nullptr;
};

TEST_F(AddinTest, DisconnectionAsksExcelToQuitAndLeavesTheBars) {
    Start();
    bool quit = false, released = false;
    {
        // The local reference ends with this scope, so MapPoint() is left as the only holder and
        // "released" can show that the add-in dropped it.
        auto mp = runtime::Make<FakeMapPoint>(&quit);
        mp->released_ = &released;
        MapPoint() = mp;
    }
    auto toolbar = Toolbar();
    auto popup = CellPopup();
    // A user-initiated unload requests quitting and releases the external object without calling
    // Quit, yet leaves the same toolbar and popup in the bars.
    app->UnloadCOMAddIns(excel::ext_dm_UserClosed);

    EXPECT_TRUE(app->QuitRequested());
    EXPECT_TRUE(released);
    EXPECT_FALSE(quit);
    EXPECT_EQ(Toolbar(), toolbar);
    EXPECT_EQ(CellPopup(), popup);
    // The controls left behind are no longer bound to anything.
    Click("QIPLarkspanToolbar/Formulas/Insert QIPFindZip Function");
    // The controls left behind no longer reach the add-in, so clicking one records no call.
    EXPECT_TRUE(Calls().empty());
}

// Earlier versions put their items straight into the cell menu; shutdown takes those away by
// their tags and leaves everything else there.
TEST_F(AddinTest, DisconnectionRemovesCellMenuItemsWithTheOldTags) {
    Start();
    auto cell = app->CommandBars()->Item("cell")->Controls();
    const int before = cell->Count();
    // Six buttons are added straight to the cell menu: five carry tags the add-in removes at
    // shutdown and one carries a foreign tag.
    for (const char* tag :
         {"Insert QIPZipCode Data", "Insert QIPRadius Function", "Additional Data Feeds",
          "QIPLarkspan Functions...", "Repeat Last QIPLarkspan Query", "Someone Else's"}) {
        auto item = cell->Add(Variant(int32_t(excel::msoControlButton)));
        item->SetCaption(std::string("old ") + tag);
        item->SetTag(tag);
    }
    app->UnloadCOMAddIns(excel::ext_dm_UserClosed);
    // Worked count: before + 6 added − 5 removed = before + 1. The add-in's current popup has an
    // empty tag and stays, so only the foreign item is left beyond the original count.
    EXPECT_EQ(cell->Count(), before + 1);
    EXPECT_EQ(cell->Item(Variant("old Someone Else's"))->Tag(), "Someone Else's");
}

TEST_F(AddinTest, DisconnectionWithoutConnectionDoesNothingHarmful) {
    // This Connect is never connected, so OnDisconnection finds no add-in to shut down.
    auto connect = runtime::Make<qip::Connect>();
    bool quit = false;
    MapPoint() = runtime::Make<FakeMapPoint>(&quit);
    bool released = false;
    MapPoint().As<FakeMapPoint>()->released_ = &released;
    // Mode 0 with an empty custom argument; even so, the external object is released and is not
    // asked to quit.
    com::CallByName(runtime::Ref<runtime::Object>(connect), "OnDisconnection",
                    runtime::CallKind::Method, {Variant(int32_t(0)), Variant()});
    EXPECT_FALSE(connect->HasAddin());
    EXPECT_TRUE(released);
    EXPECT_FALSE(quit);
}

TEST_F(AddinTest, SecondConnectionStartsAFreshSettingsStore) {
    Start();
    // Keeps the first store and clears the pending warning flag, so that both changing again can
    // only come from the reconnection.
    auto first = qip::SettingsStore;
    qip::DataWarnPending = false;
    app->UnloadCOMAddIns(excel::ext_dm_UserClosed);
    app->LoadCOMAddIns();
    // Each connection creates a new settings store and sets the data warning flag pending again.
    EXPECT_NE(qip::SettingsStore, first);
    EXPECT_TRUE(qip::DataWarnPending);
}

}  // namespace
}  // namespace addintest

namespace addintest {
namespace {

TEST_F(AddinTest, ConnectionWithoutExcelOrProgIdStartsNothing) {
    app = excel::Application::Create();
    app->Workbooks()->Add();
    auto inst = runtime::Make<excel::COMAddIn>(qip::kConnectProgId, "QIPLarkspan");
    auto notExcel = runtime::Make<excel::Window>("not an application");
    // Each pair replaces one argument with a window object: first the application, then the add-in
    // instance.
    for (auto [application, addInInst] :
         {std::pair<Variant, Variant>{Variant(notExcel), Variant(inst)},
          std::pair<Variant, Variant>{Variant(app), Variant(notExcel)}}) {
        auto connect = runtime::Make<qip::Connect>();
        // OnConnection with the start-up mode but an argument of the wrong kind must build
        // nothing.
        connect->OnConnection(application, Variant(int32_t(excel::ext_cm_Startup)), addInInst,
                              Variant());
        // An add-in object may exist, but it must not be holding an application.
        EXPECT_FALSE(connect->HasAddin() && connect->objAddin().objExcel());
        // Neither the toolbar nor the cell popup may be created when a connection argument is
        // wrong.
        EXPECT_FALSE(app->CommandBars()->Find(qip::kToolbarName));
        EXPECT_EQ(
            CountCaption(app->CommandBars()->Item("cell")->Controls(), qip::kCellPopupCaption), 0);
    }
}

}  // namespace
}  // namespace addintest
