// xlhost opens each dialog from the cell menu and answers it from its command line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "platform/registry/registry.h"
#include "runtime/strings.h"
#include "tests/fixtures/fixture_db.h"
#include "tests/support/child_process.h"
#include "tests/support/test_home.h"

namespace {

using Result = qiptest::ProcessResult;

// Runs the xlhost executable with these arguments and returns its exit code and its standard
// output and error text.
Result Xlhost(const std::vector<std::string>& args) {
    return qiptest::RunProcess(XLHOST, args);
}

// One menu item to click under "QIPLarkspan Functions...", the scripted steps that answer its
// dialog, and the formula it must leave in the sheet.
struct RunCase {
    const char* item;
    std::vector<std::string> steps;  // FORM.CONTROL=VALUE to set; FORM.CONTROL alone to press
    const char* formula;
};

class XlhostDialogs : public ::testing::TestWithParam<RunCase> {
  public:
    // Installs the "no-canada" database set, then registers the functions library and the add-in
    // library with xlhost. The ASSERT ends the test if registration fails, because every later run
    // depends on it.
    void SetUp() override {
        qiptest::InstallFixtureDatabases("no-canada");
        Result reg = Xlhost({"register", QIP_FUNCTIONS_LIB, QIP_ADDIN_LIB});
        ASSERT_EQ(reg.rc, 0) << reg.err;
    }
};

TEST_P(XlhostDialogs, ItemOpensTheDialogAndTheCommandLineAnswersIt) {
    const RunCase& c = GetParam();
    std::string book = (qiptest::Home() / "book.csv").string();
    // A1 holds 10001 and A2 holds 60601, and A1 is selected. For example, the distance case
    // expects =QIPDistance("10001",A2,"KM"), which uses the selected cell's value and the A2
    // reference typed into the dialog.
    std::ofstream(book) << "10001\n60601\n";
    std::vector<std::string> args{"run",      book,
                                  "--select", "A1",
                                  "--click",  std::string("QIPLarkspan Functions.../") + c.item};
    for (const std::string& step : c.steps) {
        // A step that contains "=" sets a value, for example "frmInsertCFData.ListView1=City"
        // becomes --set. A step without one presses a control, for example "frmInsertCFData.cmdOK"
        // becomes --press.
        args.push_back(step.find('=') == std::string::npos ? "--press" : "--set");
        args.push_back(step);
    }
    // --formulas asks for the sheet's formulas rather than its values, so the output can be
    // searched for the expected formula text.
    args.push_back("--formulas");
    Result r = Xlhost(args);
    EXPECT_EQ(r.rc, 0) << r.err;
    // The sheet comes back as CSV, the formula quoted with its quotes doubled.
    std::string csv = "\"" + runtime::Replace(c.formula, "\"", "\"\"") + "\"";
    EXPECT_NE(r.out.find(csv), std::string::npos) << r.out << r.err;
    // Besides the exit code, the error text must not contain "not used", so a run that succeeds
    // while reporting something unused still fails the test.
    EXPECT_EQ(r.err.find("not used"), std::string::npos) << r.err;
}

// In each case the list and field choices come before OK, in the dialog's order. The ZIP list case
// shows how the choices reach the formula: "Single String" with zip-only checked gives the
// trailing 1,1.
INSTANTIATE_TEST_SUITE_P(
    Items, XlhostDialogs,
    ::testing::Values(
        RunCase{"Insert QIPZipCode Data",
                {"frmInsertCFData.ListView1=City", "frmInsertCFData.cmdOK"},
                "=QIPZipCode(\"10001\",\"City\")"},
        RunCase{"Additional Data Feeds/Insert QIPACSPlace Data",
                {"frmInsertPlaceData.cmbState=IL", "frmInsertPlaceData.cmbCity=Springfield",
                 "frmInsertPlaceData.ListView1=Name", "frmInsertPlaceData.cmdOK"},
                "=QIPACSPlace(\"SPRINGFIELD|IL\",\"Name\")"},
        RunCase{"Additional Data Feeds/Insert QIPCity Data",
                {"frmInsertCityData.cmbState=OH", "frmInsertCityData.cmbCity=Centerville",
                 "frmInsertCityData.cmbCounty=Gallia", "frmInsertCityData.ListView1=County",
                 "frmInsertCityData.cmdOK"},
                "=QIPCity(\"CENTERVILLE|OH|GALLIA\",\"County\")"},
        RunCase{"Additional Data Feeds/Insert QIPCounty Data",
                {"frmInsertCountyData.cmbState=MO", "frmInsertCountyData.cmbCounty=Franklin",
                 "frmInsertCountyData.ListView1=CountySeat", "frmInsertCountyData.cmdOK"},
                "=QIPCounty(\"FRANKLIN|MO\",\"CountySeat\")"},
        RunCase{"Additional Data Feeds/Insert QIPACSCounty Data",
                {"frmInsertACSCountyData.cmbState=IL", "frmInsertACSCountyData.cmbCounty=Cook",
                 "frmInsertACSCountyData.ListView1=County", "frmInsertACSCountyData.cmdOK"},
                "=QIPACSCounty(\"COOK|IL\",\"County\")"},
        RunCase{"Insert QIPZipList Function",
                {"frmInsertZipList.cmbState=MASSACHUSETTS",
                 "frmInsertZipList.cmbResultOut=Single String", "frmInsertZipList.chkShowZip=1",
                 "frmInsertZipList.cmdOK"},
                "=QIPZipList(\"MASSACHUSETTS\",\"\",\"\",1,1)"},
        RunCase{"Insert QIPFindZip Function",
                {"frmInsertFindZipData.cmbState=ILLINOIS",
                 "frmInsertFindZipData.cmbCity=Springfield", "frmInsertFindZipData.cmdOK"},
                "=QIPFindZip(\"Springfield\",\"ILLINOIS\")"},
        RunCase{"Insert QIPDistance Function",
                {"frmInsertZipCodeDistanceData.txtZipCode2=A2",
                 "frmInsertZipCodeDistanceData.cmbDistanceIn=distance in kilometers",
                 "frmInsertZipCodeDistanceData.cmdOK"},
                "=QIPDistance(\"10001\",A2,\"KM\")"},
        RunCase{"Insert QIPDistance2WP Function",
                {"frmInsertDistanceWPData.txtLatitude1=40.7",
                 "frmInsertDistanceWPData.txtLongitude1=-74",
                 "frmInsertDistanceWPData.txtLatitude2=41.9",
                 "frmInsertDistanceWPData.txtLongitude2=-87.6", "frmInsertDistanceWPData.cmdOK"},
                "=QIPDistance2WP(\"40.7\",\"-74\",\"41.9\",\"-87.6\")"},
        RunCase{"Insert QIPClosestZip Function",
                {"frmInsertClosestZipData.txtZipCode2=A2:A2",
                 "frmInsertClosestZipData.cmbDistanceIn=Distance in Miles",
                 "frmInsertClosestZipData.cmdOK"},
                "=QIPClosestZip(\"10001\",1,A2:A2)"}));

// B1 is empty and no second ZIP code is entered, so OK fails the dialog's check. The --answer
// answers that box; the dialog is then cancelled and the run exits with 1.
TEST_F(XlhostDialogs, AFailedCheckIsAnsweredAndTheDialogCancelled) {
    std::string book = (qiptest::Home() / "book.csv").string();
    std::ofstream(book) << "10001\n";
    Result r = Xlhost({"run", book, "--select", "B1", "--click",
                       "QIPLarkspan Functions.../Insert QIPDistance Function", "--press",
                       "frmInsertZipCodeDistanceData.cmdOK", "--answer", "OK"});
    EXPECT_EQ(r.rc, 1) << r.err;  // nothing the user asked for was done
    EXPECT_NE(
        r.err.find(
            "[Missing Required Data] You must enter two zip codes in order to continue. -> OK"),
        std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");  // a failed run prints no sheet
}

// The toolbar's Application Settings, its Route Settings button and both dialogs' OK: a failed
// check of the route options first, then the corrected values written.
TEST_F(XlhostDialogs, ApplicationSettingsAndRouteOptionsFromTheToolbar) {
    // One-row book, because only the settings dialogs are used here.
    std::string book = (qiptest::Home() / "book.csv").string();
    std::ofstream(book) << "10001\n";
    // Order matters: Route Settings opens frmRouteOptions on top of frmSettings, so its steps come
    // before frmSettings.cmdOK. The blank tank capacity fails its check, and once the box is
    // answered the same dialog stays open for the corrected values.
    Result r = Xlhost({"run",      book,
                       "--click",  "Application Settings",
                       "--set",    "frmSettings.cmbMapPoint=MapPoint Europe",
                       "--press",  "frmSettings.cmdSettings",
                       "--set",    "frmRouteOptions.SSTab1=Fuel",
                       "--set",    "frmRouteOptions.chkRefuel=1",
                       "--set",    "frmRouteOptions.txtTankCapacity=",
                       "--press",  "frmRouteOptions.cmdOK",
                       "--answer", "OK",
                       "--set",    "frmRouteOptions.txtTankCapacity=12.5",
                       "--set",    "frmRouteOptions.SSTab1=Driving Speeds",
                       "--set",    "frmRouteOptions.txtStreets=3x",
                       "--set",    "frmRouteOptions.txtArterialRoads=40",
                       "--set",    "frmRouteOptions.SSTab1=Schedule",
                       "--set",    "frmRouteOptions.CmbFlex=1 hour",
                       "--press",  "frmRouteOptions.cmdOK",
                       "--set",    "frmSettings.chkRestart=1",
                       "--set",    "frmSettings.txtRestart=300",
                       "--press",  "frmSettings.cmdOK"});
    // Exits with 0 even though a check failed, because the route dialog stayed open and its second
    // OK succeeded.
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("[Missing Required Data] You must enter the tank capacity in order to "
                         "continue. -> OK"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("not used"), std::string::npos) << r.err;
    // Only this table's registry values are checked: "MapPoint Europe" is stored as "2". Streets
    // is expected as "5" even though "3x" was typed, so the typed text is not what gets stored.
    // StartTime is expected although no step sets it.
    const std::pair<const char*, const char*> written[] = {
        {"MapPoint", "2"},         {"MPRestart", "1"},
        {"RestartNum", "300"},     {"MPSet", "1"},
        {"FuelWarn", "1"},         {"TankCapacity", "12.5"},
        {"Streets", "5"},          {"ArterialRoads", "40"},
        {"Flexibility", "1 hour"}, {"StartTime", "9:00:00 AM"}};
    for (const auto& [name, value] : written)
        EXPECT_EQ(
            win::RegReadString(win::HKEY_CURRENT_USER, "SOFTWARE\\Quillmark\\QIPLarkspan\\", name),
            value)
            << name;
}

}  // namespace
