// The Get Data dialog (feed list, restored request, feed change, Get Data, Cancel, Settings) and
// the Get Data settings dialog.
#include "getdata/frm_main_settings.h"
#include "platform/gdi/gdi.h"
#include "runtime/convert.h"
#include "tests/fixtures/fixture_db.h"
#include "tests/getdata/getdata_fixture.h"

namespace gdtest {
namespace {

using runtime::Variant;

// Reads entries by their zero-based index up to ListCount.
std::vector<std::string> Items(const forms::ComboBox& combo) {
    std::vector<std::string> out;
    for (int16_t i = 0; i < combo.ListCount(); ++i) out.push_back(combo.List(i));
    return out;
}

// With tags set, returns the hidden tag of each item (the feed name, or SPACER) instead of the
// text shown.
std::vector<std::string> Items(const forms::ListView& list, bool tags = false) {
    std::vector<std::string> out;
    for (const auto& item : list.ListItems()) out.push_back(tags ? item->Tag() : item->Text());
    return out;
}

class DialogTest : public GetDataTest {
  protected:
    // The dialog loaded and prepared as the run prepares it, not shown.
    qip::frmMain& Prepared(const std::string& address = "$B$2") {
        // Tests that prepare the form more than once call Unload in between, so each preparation
        // starts from a fresh Load.
        qip::frmMain& f = qip::MainForm();
        f.Load();
        f.objExcel = app;
        // Each call passes "90210" along with the address.
        f.LoadFields(address, "90210");
        return f;
    }
};

// The available fields of QIPZipCode in the full fixture, in alphabetical order, with the two map
// entries sorted among the real columns.
const std::vector<std::string> kZipFields{
    "AreaCode",  "City",          "CityAliasName",  "CountyFIPS", "CountyName", "Latitude",
    "Longitude", "Map - Google",  "Map - MapQuest", "Population", "Region",     "State",
    "StateFIPS", "StateFullName", "TimeZone",       "ZipCode"};

// The full fixture offers all fifteen feeds. The two 2000 census feeds carry a "(2000)" label in
// the list, and the first feed is selected.
TEST_F(DialogTest, FirstOpeningOffersTheFeedsOfTheDatabase) {
    qip::frmMain& f = Prepared();
    EXPECT_EQ(Items(f.cmbDataFeed),
              (std::vector<std::string>{
                  "QIPZipCode", "QIPAreaCode", "QIPState", "QIPCounty", "QIPCity", "QIPCBSA",
                  "QIPCensus2010", "QIPCensus (2000)", "QIPCensus2 (2000)", "QIPTract",
                  "QIPACSCBSA", "QIPACSCounty", "QIPACSPlace", "QIPACSState", "QIPACSZCTA"}));
    EXPECT_EQ(f.cmbDataFeed.Text(), "QIPZipCode");
    EXPECT_TRUE(f.cmbDataFeed.Enabled());
    EXPECT_EQ(Items(f.ListView1), kZipFields);
    EXPECT_TRUE(Items(f.ListView2).empty());
    EXPECT_EQ(f.txtFirstIndexLocation.Text(), "$B$2");
    // ColumnHeaders items are numbered from 1.
    EXPECT_EQ(f.ListView1.ColumnHeaders().Item(1)->Text, "Available Fields");
    EXPECT_EQ(f.ListView2.ColumnHeaders().Item(1)->Text, "Fields Selected");
    EXPECT_TRUE(f.ListView2.MultiSelect());
    EXPECT_EQ(f.Caption(), "QIP Larkspan: Get Data");
    EXPECT_EQ(f.cmdOK.Caption(), "Get Data");
    EXPECT_EQ(f.cmdOK.Font()->Size, 9.75);
    EXPECT_EQ(f.cmdOK.ForeColor(), 33023);
    EXPECT_EQ(f.cmdOK.HoverForeColor(), 33023);
    EXPECT_EQ(f.cmdMoveUp.Font()->Name, "Wingdings 3");
    EXPECT_EQ(f.cmdAddBlank.Caption(), "Add Blank");
    EXPECT_EQ(f.cmdAddBlank.BackColor(), 14737632);
}

TEST_F(DialogTest, TheBannerNamesTheAddinAndTheDialogsPurpose) {
    std::vector<std::string> heard;
    // The listener is cleared right after preparation. Later drawing is then not recorded, and the
    // lambda no longer refers to heard once the test ends.
    win::SetTextListener([&](const std::string& text) { heard.push_back(text); });
    qip::frmMain& f = Prepared();
    win::SetTextListener(nullptr);
    // The banner is drawn first, as the form is made; its buttons draw themselves after it.
    ASSERT_GE(heard.size(), 2u);
    EXPECT_EQ(heard[0], "QIPLarkspan");
    EXPECT_EQ(heard[1], "Get Data: the fields of a data feed for each code in your list");
    auto banner = f.Picture1.Picture();
    ASSERT_TRUE(banner && banner->Handle);
    EXPECT_EQ(banner->WidthPx, 924);
    EXPECT_EQ(banner->HeightPx, 75);
    // Drawn where the window shows it: on white, with the etched line's shadow at the bottom.
    win::HDC dc = win::CreateCompatibleDC(0);
    win::HGDIOBJ old = win::SelectObject(dc, win::HGDIOBJ(banner->Handle));
    int ink = 0;
    // Counts pixels that are not white over the left 583 columns of rows 0 to 73. More than 200
    // means text was drawn. Row 74, the last of 75, is checked separately for the shadow colour.
    for (int y = 0; y < 74; ++y)
        for (int x = 0; x < 583; ++x) ink += win::GetPixel(dc, x, y) != win::RGB(255, 255, 255);
    EXPECT_GT(ink, 200);
    EXPECT_EQ(win::GetPixel(dc, 300, 74), win::GetSysColor(win::COLOR_BTNSHADOW));
    win::SelectObject(dc, old);
    win::DeleteDC(dc);
}

// The basic file yields only QIPZipCodeBasic with eleven fields. The form is unloaded before it is
// prepared again.
TEST_F(DialogTest, FeedListFollowsTheTables) {
    Databases("basic");
    qip::frmMain& f = Prepared();
    EXPECT_EQ(Items(f.cmbDataFeed), std::vector<std::string>{"QIPZipCodeBasic"});
    EXPECT_EQ(f.cmbDataFeed.Text(), "QIPZipCodeBasic");
    EXPECT_EQ(Items(f.ListView1).size(), 11u);
    f.Unload();

    // A premium file with counties but no census, tract or ACS data.
    auto databases = qiptest::FixtureDatabases("full");
    std::vector<qip::db::Database> kept;
    // Only the main file is kept, so the other fixture files, including tract data, are not
    // installed. The feed list then stops after QIPCBSA.
    for (auto& db : databases) {
        if (db.fileName != "QIPZipData.mdb") continue;
        for (const char* t :
             {"QIPCensusData", "QIPCensus2Data", "QIPCensus2010Data", "QIPACSCBSAData",
              "QIPACSCountyData", "QIPACSPlaceData", "QIPACSStateData", "QIPACSZCTAData"})
            db.Remove(t);
        kept.push_back(db);
    }
    qiptest::InstallDatabases(kept);
    qip::frmMain& g = Prepared();
    EXPECT_EQ(Items(g.cmbDataFeed),
              (std::vector<std::string>{"QIPZipCode", "QIPAreaCode", "QIPState", "QIPCounty",
                                        "QIPCity", "QIPCBSA"}));
}

// The recorded feed name is shown with its "(2000)" label. The SPACER entry appears as "- - -" and
// keeps SPACER as its tag.
TEST_F(DialogTest, PreviousRequestIsRestored) {
    Recorded("QIPCensus", "Population,SPACER,MedianAge,", 3);
    qip::frmMain& f = Prepared();
    EXPECT_EQ(f.cmbDataFeed.Text(), "QIPCensus (2000)");
    EXPECT_EQ(Items(f.ListView2), (std::vector<std::string>{"Population", "- - -", "MedianAge"}));
    EXPECT_EQ(Items(f.ListView2, true),
              (std::vector<std::string>{"QIPCensus", "SPACER", "QIPCensus"}));
    EXPECT_EQ(Items(f.ListView1).front(), "ZipCode");
    EXPECT_EQ(Settings().NumberOfFields(), 3);

    // Another feed discards the fields chosen so far, here and in the store.
    f.cmbDataFeed.Text("QIPState");
    EXPECT_TRUE(Items(f.ListView2).empty());
    EXPECT_EQ(Items(f.ListView1), (std::vector<std::string>{"Capital", "Population", "Region",
                                                            "State", "StateFullName"}));
    EXPECT_EQ(Settings().NumberOfFields(), 0);
    EXPECT_EQ(Settings().FieldList(), "");
}

// With no databases, neither list of feeds or fields is filled, but the recorded selection is
// still restored.
TEST_F(DialogTest, WithoutADatabaseTheRestoredFieldsStillShow) {
    Recorded("QIPZipCode", "City,", 1);
    Databases("");
    qip::frmMain& f = Prepared();
    EXPECT_TRUE(Items(f.cmbDataFeed).empty());
    EXPECT_TRUE(Items(f.ListView1).empty());
    EXPECT_EQ(Items(f.ListView2), std::vector<std::string>{"City"});
}

TEST_F(DialogTest, GetDataRecordsTheEntriesItWrites) {
    Put("B2", {Variant("90210")});
    Select("B2");
    qip::frmMain& f = Prepared();
    // The second item has a tag but no text. Indexing with [3] reaches the SPACER item, so items
    // are numbered from 1.
    f.ListView2.ListItems().Add()->Text("City");
    f.ListView2.ListItems().Add()->Tag("QIPZipCode");  // an item without text is no entry
    f.ListView2.ListItems().Add()->Tag("SPACER");
    f.ListView2.ListItems()[3]->Text("- - -");
    f.ListView2.ListItems().Add()->Text("State");
    // The press is queued before the modal Show, which returns once cmdOK has run. The textless
    // item is left out, so the count is 3.
    user.On("frmMain").Press("cmdOK");
    f.Show(forms::vbModal);
    EXPECT_FALSE(f.Cancel);
    EXPECT_FALSE(f.Visible());
    EXPECT_EQ(Settings().FieldList(), "City,SPACER,State,");
    EXPECT_EQ(Settings().NumberOfFields(), 3);
}

TEST_F(DialogTest, CancelAndTheCloseBoxRecordNothing) {
    Recorded("QIPZipCode", "City,", 1);
    // Both ways of leaving keep the recorded "City," and count 1, even though State was added in
    // the dialog.
    for (bool closeBox : {false, true}) {
        qip::frmMain& f = Prepared();
        auto steps = user.On("frmMain").Set("ListView1", "State").Press("cmdAdd");
        if (closeBox)
            steps.Close();
        else
            steps.Press("cmdCancel");
        f.Show(forms::vbModal);
        EXPECT_TRUE(f.Cancel);
        EXPECT_EQ(Settings().FieldList(), "City,");
        EXPECT_EQ(Settings().NumberOfFields(), 1);
        f.Unload();
    }
}

TEST_F(DialogTest, SettingsButtonOpensTheSettingsDialog) {
    qip::frmMain& f = Prepared();
    // The main dialog is cancelled after the settings dialog has stored Rows, and the setting
    // remains. No pending steps means both dialogs used every queued step.
    user.On("frmMain").Press("cmdSettings").Press("cmdCancel");
    user.On("frmMainSettings").Set("optIndexListOrientation2", "True").Press("cmdOK");
    f.Show(forms::vbModal);
    EXPECT_EQ(Settings().IndexListOrientation(), "Rows");
    EXPECT_EQ(user.PendingSteps(), 0u);
}

// ---- frmMainSettings ------------------------------------------------------------------------

using SettingsDialogTest = GetDataTest;

// After Loadvars alone the store already holds "Columns", so loading writes the defaults.
TEST_F(SettingsDialogTest, ShowsTheDefaultsAndStoresThem) {
    qip::frmMainSettings& s = qip::MainSettingsForm();
    s.Loadvars();
    EXPECT_TRUE(s.optIndexListOrientation1.Value());
    EXPECT_FALSE(s.optIndexListOrientation2.Value());
    EXPECT_TRUE(s.optFieldLocations1.Value());
    EXPECT_EQ(s.chkShowRowHeading.Value(), forms::vbChecked);
    EXPECT_EQ(s.chkUseFormatting.Value(), forms::vbUnchecked);
    EXPECT_EQ(s.Caption(), "Settings");
    qip::PreferenceStore store;
    EXPECT_EQ(store.GetText("IndexListOrientation"), "Columns");
}

// Any orientation or location text other than the first option selects the second option. OK then
// stores that option's own value, "Rows" or "NearestNOOverwrite", in place of the unknown text.
TEST_F(SettingsDialogTest, OtherStoredTextsShowTheSecondOptionAndOkStoresItsValue) {
    Settings().SetIndexListOrientation("Banana");
    Settings().SetFieldLocations("Elsewhere");
    Settings().SetShowRowHeadings(0);
    Settings().SetUseFormatting(1);
    qip::frmMainSettings& s = qip::MainSettingsForm();
    s.Loadvars();
    EXPECT_TRUE(s.optIndexListOrientation2.Value());
    EXPECT_TRUE(s.optFieldLocations2.Value());
    EXPECT_EQ(s.chkShowRowHeading.Value(), forms::vbUnchecked);
    EXPECT_EQ(s.chkUseFormatting.Value(), forms::vbChecked);
    user.On("frmMainSettings").Press("cmdOK");
    s.Show(forms::vbModal);
    EXPECT_EQ(Settings().IndexListOrientation(), "Rows");
    EXPECT_EQ(Settings().FieldLocations(), "NearestNOOverwrite");
    EXPECT_EQ(Settings().ShowRowHeadings(), 0);
    EXPECT_NE(Settings().UseFormatting(), 0);
    EXPECT_TRUE(s.IsLoaded());  // OK only hides it
}

// Neither way of leaving stores the changed option or checkbox. Cancel leaves the form loaded,
// while the close box unloads it.
TEST_F(SettingsDialogTest, CancelAndTheCloseBoxWriteNothing) {
    for (bool closeBox : {false, true}) {
        qip::frmMainSettings& s = qip::MainSettingsForm();
        s.Loadvars();
        auto steps = user.On("frmMainSettings")
                         .Set("optIndexListOrientation2", "True")
                         .Set("chkUseFormatting", "1");
        if (closeBox)
            steps.Close();
        else
            steps.Press("cmdCancel");
        s.Show(forms::vbModal);
        EXPECT_EQ(Settings().IndexListOrientation(), "Columns");
        EXPECT_EQ(Settings().UseFormatting(), 0);
        EXPECT_EQ(s.IsLoaded(), !closeBox);
    }
}

}  // namespace
}  // namespace gdtest
