// Every dialog of this library opened from the add-in's cell menu, as the user does it.
#include "addin/mod_interface.h"
#include "platform/com/com.h"
#include "tests/dialogs/dialogs_fixture.h"
#include "tests/fixtures/addin_registration.h"

namespace dlgtest {
namespace {

using runtime::Variant;

// item is the path under the submenu, form is the dialog it should open, sets are the control
// values entered, and formula is the text expected in A1.
struct MenuCase {
    const char* item;  // under "QIPLarkspan Functions..."
    const char* form;
    std::vector<std::pair<const char*, const char*>> sets;
    const char* formula;
};

// Restarts the host with the add-in registered for start-up, so the cell menu is the one the
// add-in itself builds.
class CellMenu : public DialogTest, public ::testing::WithParamInterface<MenuCase> {
  public:
    void SetUp() override {
        DialogTest::SetUp();
        // The host again, now with the add-in registered for start-up; its classes come from
        // this binary.
        app->UnloadCOMAddIns();
        qip::SetAddinFolderForTests("");
        // ASSERT_NO_FATAL_FAILURE stops SetUp if registration fails. cookie_ receives the
        // class-object registration, which TearDown revokes.
        ASSERT_NO_FATAL_FAILURE(qiptest::RegisterAddinForStartUp(cookie_));
        ASSERT_NO_FATAL_FAILURE(StartHost());
    }
    // The class object is revoked only after the base TearDown has run.
    void TearDown() override {
        DialogTest::TearDown();
        com::RevokeClassObject(cookie_);
    }

  private:
    // Stays 0 until RegisterAddinForStartUp fills it in.
    uint32_t cookie_ = 0;
};

// A1 holds 10001 and is selected, so dialogs that start from the active cell use it as their first
// argument. The chain is queued before the click, because clicking the menu item shows the dialog
// and the scripted user then fills it in and presses OK.
TEST_P(CellMenu, ItemOpensItsDialogWhichWritesItsFormula) {
    const MenuCase& c = GetParam();
    Put("A1", Variant("10001"));
    Select("A1");
    auto steps = user.On(c.form);
    for (const auto& [control, value] : c.sets) steps.Set(control, value);
    steps.Press("cmdOK");
    // FindByPath follows names separated by "/". An item such as "Additional Data Feeds/Insert
    // QIPCity Data" is one submenu deeper than "Insert QIPZipCode Data".
    auto control =
        app->CommandBars()->FindByPath(std::string("cell/QIPLarkspan Functions.../") + c.item);
    ASSERT_TRUE(control);
    app->CommandBars()->Click(control);
    EXPECT_EQ(Formula("A1"), c.formula);
    // OK must unload the dialog, so no form remains loaded after the click returns.
    EXPECT_TRUE(forms::LoadedForms().empty());
}

// Typed ranges go into the formula bare, as in B1:B3 for QIPClosestZip. Keys picked from lists are
// joined in capitals, as "NEW YORK|NY".
INSTANTIATE_TEST_SUITE_P(
    Items, CellMenu,
    ::testing::Values(
        MenuCase{"Insert QIPZipCode Data",
                 "frmInsertCFData",
                 {{"ListView1", "City"}},
                 "=QIPZipCode(\"10001\",\"City\")"},
        MenuCase{"Additional Data Feeds/Insert QIPACSPlace Data",
                 "frmInsertPlaceData",
                 {{"cmbState", "NY"}, {"cmbCity", "New York"}, {"ListView1", "Name"}},
                 "=QIPACSPlace(\"NEW YORK|NY\",\"Name\")"},
        MenuCase{"Additional Data Feeds/Insert QIPCity Data",
                 "frmInsertCityData",
                 {{"cmbState", "CA"}, {"cmbCity", "Beverly Hills"}, {"ListView1", "County"}},
                 "=QIPCity(\"BEVERLY HILLS|CA\",\"County\")"},
        MenuCase{"Additional Data Feeds/Insert QIPCounty Data",
                 "frmInsertCountyData",
                 {{"cmbState", "IL"}, {"cmbCounty", "Cook"}, {"ListView1", "CountySeat"}},
                 "=QIPCounty(\"COOK|IL\",\"CountySeat\")"},
        MenuCase{"Additional Data Feeds/Insert QIPACSCounty Data",
                 "frmInsertACSCountyData",
                 {{"cmbState", "NY"}, {"cmbCounty", "New York"}, {"ListView1", "County"}},
                 "=QIPACSCounty(\"NEW YORK|NY\",\"County\")"},
        MenuCase{"Insert QIPZipList Function",
                 "frmInsertZipList",
                 {{"cmbState", "ILLINOIS"}, {"cmbResultOut", "Single String"}},
                 "=QIPZipList(\"ILLINOIS\",\"\",\"\",1,0)"},
        MenuCase{"Insert QIPFindZip Function",
                 "frmInsertFindZipData",
                 {{"cmbState", "ILLINOIS"}, {"cmbCity", "Chicago"}},
                 "=QIPFindZip(\"Chicago\",\"ILLINOIS\")"},
        MenuCase{"Insert QIPDistance Function",
                 "frmInsertZipCodeDistanceData",
                 {{"txtZipCode2", "60601"}},
                 "=QIPDistance(\"10001\",\"60601\")"},
        MenuCase{"Insert QIPDistance2WP Function",
                 "frmInsertDistanceWPData",
                 {{"txtLatitude1", "41.9"},
                  {"txtLongitude1", "-87.6"},
                  {"txtLatitude2", "40.7"},
                  {"txtLongitude2", "-74"}},
                 "=QIPDistance2WP(\"41.9\",\"-87.6\",\"40.7\",\"-74\")"},
        MenuCase{"Insert QIPClosestZip Function",
                 "frmInsertClosestZipData",
                 {{"txtZipCode2", "B1:B3"}},
                 "=QIPClosestZip(\"10001\",0,B1:B3)"}));

}  // namespace
}  // namespace dlgtest
