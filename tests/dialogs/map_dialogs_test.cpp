// The radius, route and location dialogs: formulas, blocks, checks, memories and map outputs.
#include "dialogs/map_dialogs.h"

#include "dialogs/radius_count.h"
#include "maps/map_pictures.h"
#include "platform/mappoint/mappoint.h"
#include "platform/system/system.h"
#include "runtime/convert.h"
#include "tests/dialogs/dialogs_fixture.h"
#include "tests/fixtures/route_planner.h"

namespace dlgtest {
namespace {

using runtime::Variant;

// The form name used by every radius script below.
constexpr const char* kRadius = "frmInsertZipCodeRadiusData";

// Installs the route planner after the base setup and releases the MapPoint session before the
// base teardown, so the two steps run in reverse order.
class MapDialogs : public DialogTest {
  public:
    void SetUp() override {
        DialogTest::SetUp();
        qiptest::InstallRoutePlanner();
    }
    void TearDown() override {
        qip::ReleaseMapPoint();
        DialogTest::TearDown();
    }
    // Returns the address of the array block holding the cell, or "" when it holds none; HasArray
    // returns a Variant, so it is read as a bool only when it is one.
    std::string ArrayAt(const std::string& address) {
        Variant has = At(address)->HasArray();
        return has.IsBool() && has.Bool() ? At(address)->CurrentArray()->Address() : "";
    }
    // Collects every logged MapPoint call whose text contains part; tests count the matches to see
    // how often a call ran and with which arguments.
    static std::vector<std::string> Logged(std::string_view part) {
        std::vector<std::string> out;
        for (const mappoint::Call& call : mappoint::CallLog())
            if (call.Text().find(part) != std::string::npos) out.push_back(call.Text());
        return out;
    }
};

// ---- radius ----------------------------------------------------------------------------------
struct RadiusCase {
    // The fixture's database set, assigned before setup runs.
    const char* databases;
    const char* zip;
    const char* radius;
    const char* unit;
    const char* output;
    // The database combo entry, which is set only when nonempty.
    const char* database;  // "" in US mode
    // Typed into the maximum box; the memory must hold its numeric value.
    const char* maximum;
    const char* formula;
    const char* block;  // the array's address, "" for one cell; "count" for the counted rows
};

// Assigns the database set before the base SetUp runs.
class RadiusFormulas : public MapDialogs, public ::testing::WithParamInterface<RadiusCase> {
  public:
    void SetUp() override {
        databases = GetParam().databases;
        MapDialogs::SetUp();
    }
};

// After OK the test checks the formula, the array block it was written over, the stored output
// choice and the stored maximum.
TEST_P(RadiusFormulas, WriteTheFormulaOverItsBlockAndRememberTheChoices) {
    const RadiusCase& c = GetParam();
    Put("A1", Variant("02138"));
    Select("C2");
    auto steps = user.On(kRadius)
                     .Set("txtZipCode1", c.zip)
                     .Set("txtRadius", c.radius)
                     .Set("cmbDistanceIn", c.unit)
                     .Set("cmbResultOut", c.output)
                     .Set("txtNumber", c.maximum);
    if (*c.database) steps.Set("cmbDatabase", c.database);
    steps.Press("cmdOK");
    qip::ShowZipCodeRadiusDialog(app);
    EXPECT_EQ(Formula("C2"), c.formula);
    std::string block = c.block;
    // "count" stands for a block sized at run time: with n codes within 100 miles of 10001, the
    // block runs from C2 over two columns to row 1 + n, so n = 40 gives $C$2:$D$41.
    if (block == "count") {
        // Sized by the radius count around the centre (the displayed text of A1 or the code).
        int32_t rows = runtime::CLng(qip::CountZipsInRadius("10001", 100, ""));
        // At least two rows, so the case covers a block of more than one row.
        ASSERT_GT(rows, 1);
        block = "$C$2:$D$" + std::to_string(1 + rows);
    }
    EXPECT_EQ(ArrayAt("C2"), block);
    // Only the two formula outputs appear here: Array Formula is stored as 0 and Single String as
    // 1.
    EXPECT_EQ(Settings().RadiusOut(), std::string(c.output) == "Array Formula" ? 0 : 1);
    // The maximum text is converted to a number before it is compared with the stored value.
    EXPECT_EQ(Settings().RadiusMaxNum(), runtime::CDbl(Variant(c.maximum)));
}

// Miles add no unit argument, kilometers add "KM" and nautical miles add "NM". Single String adds
// 1 as the fourth argument. In full mode the database goes fifth (US and Canada 0, United States
// 1, Canada 2), with empty slots for any skipped arguments. The maximum caps the rows, so 7 gives
// $C$2:$D$8.
INSTANTIATE_TEST_SUITE_P(
    Outputs, RadiusFormulas,
    ::testing::Values(
        RadiusCase{"no-canada", "10001", "100", "distance in miles", "Array Formula", "", "1000",
                   "=QIPRadius(\"10001\",100)", "count"},
        // Nothing else within 5 miles of the code in A1: one row, below the maximum.
        RadiusCase{"no-canada", "A1", "5", "distance in miles", "Array Formula", "", "2",
                   "=QIPRadius(A1,5)", "$C$2:$D$2"},
        // A maximum of exactly 1 is allowed: one row.
        RadiusCase{"no-canada", "10001", "100", "distance in miles", "Array Formula", "", "1",
                   "=QIPRadius(\"10001\",100)", "$C$2:$D$2"},
        RadiusCase{"no-canada", "02138", "5", "distance in nautical miles", "Single String", "",
                   "1000", "=QIPRadius(\"02138\",5,\"NM\",1)", ""},
        RadiusCase{"no-canada", "02138", "2.5", "distance in kilometers", "Array Formula", "", "3",
                   "=QIPRadius(\"02138\",2.5,\"KM\")", "$C$2:$D$2"},
        RadiusCase{"full", "02138", "5", "distance in miles", "Array Formula", "Canada", "7",
                   "=QIPRadius(\"02138\",5,,,2)", "$C$2:$D$8"},
        RadiusCase{"full", "10001", "100", "distance in miles", "Array Formula", "United States",
                   "1000", "=QIPRadius(\"10001\",100,,,1)", "count"},
        RadiusCase{"full", "02138", "5", "distance in kilometers", "Single String", "US and Canada",
                   "1000", "=QIPRadius(\"02138\",5,\"KM\",1,0)", ""}));

// Under the German locale "1,5" is accepted and written as 1.5; the empty slot is the unit left at
// miles, 1 is the single-string output and 0 is the database argument.
TEST_F(MapDialogs, RadiusUnderACommaLocaleIsWrittenInFormulaNotation) {
    runtime::SetLocale(runtime::DeDe());
    // The destructor runs at scope exit however the test ends, putting EnUs back for later tests.
    struct Restore {
        ~Restore() { runtime::SetLocale(runtime::EnUs()); }
    } restore;
    Select("B1");
    user.On(kRadius)
        .Set("txtZipCode1", "02138")
        .Set("txtRadius", "1,5")
        .Set("cmbResultOut", "Single String")
        .Press("cmdOK");
    qip::ShowZipCodeRadiusDialog(app);
    EXPECT_EQ(Formula("B1"), "=QIPRadius(\"02138\",1.5,,1,0)");
}

// A refused entry: the text typed into each box, the message expected, and the control that must
// hold focus afterwards.
struct CheckCase {
    const char* output;
    const char* zip;
    const char* radius;
    const char* maximum;
    const char* message;
    const char* focus;
};

// Set in the constructor, which runs before SetUp.
class RadiusChecks : public MapDialogs, public ::testing::WithParamInterface<CheckCase> {
  public:
    RadiusChecks() { databases = "no-canada"; }
};

// Each case is refused with its message and focus, then cancelled; afterwards no formula and no
// picture may exist, and the stored output must still be 0.
TEST_P(RadiusChecks, RefuseWithTheirMessageAndFocusAndChangeNothing) {
    const CheckCase& c = GetParam();
    Select("B1");
    Settings().SetRadiusOut(0);
    ExpectMissing(c.message);
    user.On(kRadius)
        .Set("txtZipCode1", c.zip)
        .Set("txtRadius", c.radius)
        .Set("txtNumber", c.maximum)
        .Set("cmbResultOut", c.output)
        .Press("cmdOK")
        .Do(FocusIs(c.focus))
        .Press("cmdCancel");
    qip::ShowZipCodeRadiusDialog(app);
    EXPECT_EQ(Formula("B1"), "");
    EXPECT_EQ(Settings().RadiusOut(), 0);
    EXPECT_EQ(Sheet()->Pictures()->Count(), 0);
}

// With a formula output, a radius of 0 passes the radius checks, so those cases reach the maximum
// checks. Under EnUs "1,000" is not numeric. Drive time takes minutes up to 998, so 999 is refused
// and 998 goes on to the maximum check. That check still runs with its box disabled and sends the
// focus to cmbResultOut. The maximum refuses 0, 0.4 and 65001, while 1 is accepted in the formula
// cases.
INSTANTIATE_TEST_SUITE_P(
    Checks, RadiusChecks,
    ::testing::Values(
        CheckCase{"Array Formula", "", "5", "10", "You must enter a zip code in order to continue.",
                  "txtZipCode1"},
        CheckCase{"Array Formula", "02138", "", "10",
                  "You must enter a radius in order to continue.", "txtRadius"},
        CheckCase{"Single String", "02138", "1.2.3", "10",
                  "You must enter a numeric radius in order to continue.", "txtRadius"},
        CheckCase{"Single String", "02138", "1,000", "10",
                  "You must enter a numeric radius in order to continue.", "txtRadius"},
        CheckCase{"Insert Radius Map", "02138", "-1", "10",
                  "You must enter a numeric radius > 0 in order to continue.", "txtRadius"},
        CheckCase{"Insert DriveTime Map", "02138", "", "10",
                  "You must enter the number of minutes in order to continue.", "txtRadius"},
        CheckCase{"Insert DriveTime Map", "02138", "ten", "10",
                  "You must enter a numeric value in order to continue.", "txtRadius"},
        CheckCase{"Insert DriveTime Map", "02138", "-0.5", "10",
                  "You must enter minutes > 0 in order to continue.", "txtRadius"},
        CheckCase{"Insert DriveTime Map", "02138", "999", "10",
                  "You must enter minutes <= 998 in order to continue.", "txtRadius"},
        CheckCase{"Array Formula", "02138", "0", "",
                  "You must enter the number of returned zip codes in order to continue.",
                  "txtNumber"},
        CheckCase{"Array Formula", "02138", "0", "many",
                  "You must enter a positive value for the number of returned zip codes in order "
                  "to continue.",
                  "txtNumber"},
        CheckCase{"Array Formula", "02138", "0", "0.4",
                  "You must enter a numeric value > 1 in order to continue.", "txtNumber"},
        CheckCase{"Single String", "02138", "0", "65001",
                  "You must enter a numeric value <= 65000 in order to continue.", "txtNumber"},
        // With a map chosen the maximum box is disabled; the focus goes to the output list.
        CheckCase{"Insert DriveTime Map", "02138", "998", "0",
                  "You must enter a numeric value > 1 in order to continue.", "cmbResultOut"}));

// The reference A1 resolves to 60601 for the map; picking the drive-time output relabels the
// radius box Minutes and disables the maximum and database boxes.
TEST_F(MapDialogs, RadiusMapsGoToTheMapRoutinesAndTheChoicesAreRemembered) {
    Put("A1", Variant("60601"));
    Select("B3");
    user.On(kRadius)
        .Set("txtZipCode1", "A1")
        .Set("txtNumber", "250.5")
        .Set("cmbResultOut", "Insert DriveTime Map")
        .Do([](forms::Form& f) {
            auto& d = static_cast<qip::frmInsertZipCodeRadiusData&>(f);
            EXPECT_EQ(d.Label3.Caption(), "Minutes");
            EXPECT_FALSE(d.txtNumber.Enabled());
            EXPECT_FALSE(d.cmbDatabase.Enabled());
        })
        .Set("txtRadius", "30")
        .Press("cmdOK");
    qip::ShowZipCodeRadiusDialog(app);
    // The drive-time map looks the code up twice and adds one zone, inserting one picture and no
    // formula.
    EXPECT_EQ(Logged("FindResults(\"60601\")").size(), 2u);
    EXPECT_EQ(Logged("AddDrivetimeZone").size(), 1u);
    EXPECT_EQ(Sheet()->Pictures()->Count(), 1);
    EXPECT_EQ(Formula("B3"), "");
    // Drive time is stored as 3; the typed 250.5 is stored as 250, which is also what the reopened
    // dialog shows.
    EXPECT_EQ(Settings().RadiusOut(), 3);
    EXPECT_EQ(Settings().RadiusMaxNum(), 250);

    // Each pass reopens the dialog, which starts on a map output with the stored maximum, and then
    // draws a radius map of 10 units; the AddShape call must carry the value paired with that
    // unit.
    for (auto [unit, miles] : {std::pair{"distance in kilometers", "12.42742384"},
                               {"distance in nautical miles", "23.0156"}}) {
        mappoint::ClearCallLog();
        user.On(kRadius)
            .Do([](forms::Form& f) {
                auto& d = static_cast<qip::frmInsertZipCodeRadiusData&>(f);
                EXPECT_GE(d.cmbResultOut.ListIndex(), 2);  // a map, as last time
                EXPECT_EQ(d.txtNumber.Text(), "250");
            })
            .Set("txtZipCode1", "02138")
            .Set("cmbResultOut", "Insert Radius Map")
            .Set("cmbDistanceIn", unit)
            .Set("txtRadius", "10")
            .Press("cmdOK");
        qip::ShowZipCodeRadiusDialog(app);
        // On failure the whole call log is printed.
        EXPECT_EQ(Logged(std::string("AddShape(1009, <Location>, ") + miles).size(), 1u)
            << mappoint::CallLogText();
    }
    // The radius map is stored as 2, and the earlier pictures stay: one drive-time map and two
    // radius maps.
    EXPECT_EQ(Settings().RadiusOut(), 2);
    EXPECT_EQ(Sheet()->Pictures()->Count(), 3);
}

// Two ways the array write can fail; both leave the stored output at 1, although Array Formula (0)
// was picked.
TEST_F(MapDialogs, RadiusArrayStoppedOrFailingSavesNoMemory) {
    Select("IV1");
    Settings().SetRadiusOut(1);
    // Queues the OK reply for a message box with this text and style; at IV1 the dialog shows the
    // out-of-bounds message instead of writing.
    user.Answer(forms::vbOK, std::string(qip::kOutOfBoundsMessage), forms::vbOKOnly);
    user.On(kRadius)
        .Set("txtZipCode1", "02138")
        .Set("txtRadius", "5")
        .Set("cmbResultOut", "Array Formula")
        .Press("cmdOK");
    qip::ShowZipCodeRadiusDialog(app);
    EXPECT_EQ(Settings().RadiusOut(), 1);

    // A write the host refuses: its description, and still no memory.
    Select("A1");
    Sheet()->Protect();
    // The text is left open; the reply matches on the OK-only style and the application title.
    user.Answer(forms::vbOK, std::nullopt, forms::vbOKOnly, forms::AppTitle());
    user.On(kRadius)
        .Set("txtZipCode1", "02138")
        .Set("txtRadius", "5")
        .Set("cmbResultOut", "Array Formula")
        .Press("cmdOK");
    qip::ShowZipCodeRadiusDialog(app);
    EXPECT_EQ(Settings().RadiusOut(), 1);
    // Closing after the failure leaves no form loaded.
    EXPECT_TRUE(forms::LoadedForms().empty());
}

// ---- route -----------------------------------------------------------------------------------
constexpr const char* kRoute = "frmInsertRouteData";

// Two addresses, the option and calc entries, and two stored settings that are set before the
// dialog opens, together with the expected formula and block.
struct RouteCase {
    const char* address1;
    const char* address2;
    const char* option;
    const char* calc;
    int16_t dirArray;
    int16_t wayPointList;
    const char* formula;
    const char* block;  // "" for the active cell alone
};

// Runs WriteTheFormulaWhereItsResultGoes once per RouteCase.
class RouteFormulas : public MapDialogs, public ::testing::WithParamInterface<RouteCase> {};

// A1..A3 hold codes for the reference and range cases; since every case here writes a formula, the
// assertions also require no picture and no form left loaded.
TEST_P(RouteFormulas, WriteTheFormulaWhereItsResultGoes) {
    const RouteCase& c = GetParam();
    Put("A1", Variant("02138"));
    Put("A2", Variant("10001"));
    Put("A3", Variant("60601"));
    Settings().SetDirArray(c.dirArray);
    Settings().SetWayPointList(c.wayPointList);
    Select("C2");
    user.On(kRoute)
        .Set("txtAddress1", c.address1)
        .Set("txtAddress2", c.address2)
        .Set("cmbRouteOption", c.option)
        .Set("cmbRouteCalc", c.calc)
        .Press("cmdOK");
    qip::ShowRouteDialog(app);
    EXPECT_EQ(Formula("C2"), c.formula);
    EXPECT_EQ(ArrayAt("C2"), c.block);
    EXPECT_EQ(Sheet()->Pictures()->Count(), 0);
    EXPECT_TRUE(forms::LoadedForms().empty());
}

// The first argument is the route option: Quickest 0, Shortest 1, Preferred 2. The second is the
// calc entry: Distance in Miles 0, Driving Cost 5, Directions in Miles 6, Directions in Kilometers
// 7, WayPoints 8, Trip Duration 9, and Trip Summary 10 for miles, 11 for km. A range in address 1
// with address 2 empty is written alone. WayPoints take one row per waypoint, Directions in Miles
// take a thousand rows, and Trip Summary takes three columns.
INSTANTIATE_TEST_SUITE_P(
    Outputs, RouteFormulas,
    ::testing::Values(RouteCase{"02138", "10001", "Quickest Route", "Distance in Miles", 0, 1,
                                "=QIPRouteMP(0,0,\"02138\",\"10001\")", ""},
                      RouteCase{"A1", "10001", "Shortest Route", "Driving Cost", 0, 1,
                                "=QIPRouteMP(1,5,A1,\"10001\")", ""},
                      RouteCase{"02138", "A2", "Preferred Route", "Directions in Kilometers", 1, 1,
                                "=QIPRouteMP(2,7,\"02138\",A2)", ""},
                      RouteCase{"02138", "10001", "Quickest Route", "Directions in Miles", 0, 1,
                                "=QIPRouteMP(0,6,\"02138\",\"10001\")", "$C$2:$C$1001"},
                      RouteCase{"A1:A3", "", "Preferred Route", "WayPoints", 0, 1,
                                "=QIPRouteMP(2,8,A1:A3)", "$C$2:$C$4"},
                      RouteCase{"02138", "10001", "Quickest Route", "WayPoints", 0, 1,
                                "=QIPRouteMP(0,8,\"02138\",\"10001\")", "$C$2:$C$3"},
                      RouteCase{"02138", "10001", "Quickest Route", "Trip Duration in Hours", 0, 1,
                                "=QIPRouteMP(0,9,\"02138\",\"10001\")", ""},
                      RouteCase{"02138", "10001", "Quickest Route", "Trip Summary (miles)", 1, 1,
                                "=QIPRouteMP(0,10,\"02138\",\"10001\")", "$C$2:$E$8"},
                      RouteCase{"02138", "10001", "Quickest Route", "Trip Summary (km)", 0, 0,
                                "=QIPRouteMP(0,11,\"02138\",\"10001\")", "$C$2:$E$6"},
                      RouteCase{"A1:A3", "", "Quickest Route", "Trip Summary (miles)", 0, 1,
                                "=QIPRouteMP(0,10,A1:A3)", "$C$2:$E$9"}));

// Settings opens frmRouteOptions while the route dialog is still shown. Its own script cancels it,
// then the route dialog's next step cancels the route dialog, and Shown lists the two in that
// order.
TEST_F(MapDialogs, RouteSettingsOpenTheRouteOptionsOverTheDialog) {
    Select("C1");
    user.On(kRoute).Press("cmdSettings").Press("cmdCancel");
    user.On("frmRouteOptions").Press("cmdCancel");
    qip::ShowRouteDialog(app);
    EXPECT_EQ(user.Shown(), (std::vector<std::string>{kRoute, "frmRouteOptions"}));
}

// An empty first address is refused with the two-address message and focus on the second box. A
// single cell with no second address is refused as too few waypoints. Cancel then leaves RouteCalc
// at 0, although WayPoints was picked.
TEST_F(MapDialogs, RouteChecksKeepTheDialogOpenAndStoreNothing) {
    Settings().SetRouteCalc(0);
    Select("C1");
    ExpectMissing("You must enter two addresses in order to continue.");
    ExpectMissing("Address1 must contain multiple waypoints when Address 2 is empty.");
    user.On(kRoute)
        .Set("txtAddress1", "")
        .Set("cmbRouteCalc", "WayPoints")
        .Press("cmdOK")
        .Do(FocusIs("txtAddress2"))
        .Set("txtAddress1", "B2")
        .Press("cmdOK")
        .Press("cmdCancel");
    qip::ShowRouteDialog(app);
    EXPECT_EQ(Settings().RouteCalc(), 0);
    EXPECT_EQ(Formula("C1"), "");
}

// 201 waypoints exceed the limit of 200: the warning is answered and nothing is written, but the
// calc choice, index 5, was already stored.
TEST_F(MapDialogs, RouteRangeLimitsAndTheOptimiseQuestion) {
    Select("C1");
    user.Answer(forms::vbOK, "Please use 200 waypoints or less.",
                forms::vbOKOnly + forms::vbExclamation, std::string("WayPoint Maximum Reached"));
    user.On(kRoute)
        .Set("txtAddress1", "A1:A201")
        .Set("cmbRouteCalc", "Driving Cost")
        .Press("cmdOK");
    qip::ShowRouteDialog(app);
    EXPECT_EQ(Settings().RouteCalc(), 5);  // stored before the limit stopped it
    EXPECT_EQ(Formula("C1"), "");

    // Six waypoints to optimise: asked; five: not asked; 200 are accepted.
    Settings().SetRouteOptimize(1);
    user.Answer(forms::vbNo,
                "You have requested to optimize 6 waypoints. This may take a number minutes to "
                "run. Do you wish to proceed?",
                forms::vbYesNo, std::string("Alert"));
    user.On(kRoute).Set("txtAddress1", "A1:A6").Press("cmdOK");
    qip::ShowRouteDialog(app);
    EXPECT_EQ(Formula("C1"), "");
    // Five waypoints are written without a question; 200 are asked about, and Yes writes the
    // formula with route option 0 and calc 5.
    for (const char* range : {"A1:A5", "A1:A200"}) {
        user.On(kRoute)
            .Set("txtAddress1", range)
            .Set("cmbRouteCalc", "Driving Cost")
            .Press("cmdOK");
        // The reply is queued only for the 200 case, because five waypoints raise no question.
        if (std::string(range) == "A1:A200")
            user.Answer(forms::vbYes, std::nullopt, forms::vbYesNo, std::string("Alert"));
        qip::ShowRouteDialog(app);
        EXPECT_EQ(Formula("C1"), std::string("=QIPRouteMP(0,5,") + range + ")");
    }
}

TEST_F(MapDialogs, RouteAddressRangeGuardAndTheOverwritePrompt) {
    // B1:B3 hold the addresses used by all three parts of the test.
    for (const char* a : {"B1", "B2", "B3"}) Put(a, Variant("02138"));
    // An old array under the active cell: Yes to the prompt, then the guard stops the trip
    // summary over the addresses, and the old array stays.
    Select("A2:A3");
    // A two-cell array over A2:A3, so A2 lies inside an existing block.
    app->Selection()->SetFormulaArray("=1");
    Select("A2");
    user.Answer(forms::vbYes, std::string(qip::kOverwriteArrayMessage), forms::vbYesNo,
                std::string("Alert"));
    user.Answer(forms::vbOK,
                "This operation will overwrite your address range. Please select another cell and "
                "try again.",
                forms::vbOKOnly + forms::vbCritical, std::string("Alert"));
    user.On(kRoute)
        .Set("txtAddress1", "B1:B3")
        .Set("cmbRouteCalc", "Trip Summary (miles)")
        .Press("cmdOK");
    qip::ShowRouteDialog(app);
    // The guard runs after the Yes, so A2 still belongs to the old block.
    EXPECT_EQ(ArrayAt("A2"), "$A$2:$A$3");

    // A single-cell output over the array asks too, and Yes replaces the whole array.
    user.Answer(forms::vbYes, std::string(qip::kOverwriteArrayMessage), forms::vbYesNo,
                std::string("Alert"));
    user.On(kRoute)
        .Set("txtAddress1", "B1:B3")
        .Set("cmbRouteCalc", "Distance in Miles")
        .Press("cmdOK");
    // The single-cell Distance in Miles output replaces the whole old block.
    qip::ShowRouteDialog(app);
    EXPECT_EQ(Formula("A2"), "=QIPRouteMP(0,0,B1:B3)");
    // A3 was part of the old block and is left with neither an array nor a formula.
    EXPECT_EQ(ArrayAt("A3"), "");
    EXPECT_EQ(Formula("A3"), "");

    // Waypoints on another sheet cannot meet the block: written.
    auto first = Sheet();
    auto other = app->ActiveWorkbook()->Worksheets()->Add();
    other->Range("A1")->SetValue(Variant("10001"));
    other->Range("A2")->SetValue(Variant("60601"));
    first->Activate();
    Select("A1");
    user.On(kRoute)
        .Set("txtAddress1", other->Name() + "!A1:A2")
        .Set("cmbRouteCalc", "WayPoints")
        .Press("cmdOK");
    qip::ShowRouteDialog(app);
    // Two waypoints give a two-row block, which is written because the addresses lie on the other
    // sheet.
    EXPECT_EQ(ArrayAt("A1"), "$A$1:$A$2");
}

TEST_F(MapDialogs, RouteMapsTheWaypointsAndTheSummaryMapGoesUnderTheBlock) {
    // A2 stays blank inside A1:A4.
    Put("A1", Variant("02138"));
    Put("A3", Variant("60601"));
    Put("A4", Variant("10001"));
    Select("C1");
    user.On(kRoute)
        .Set("txtAddress1", "A1:A4")
        .Set("cmbRouteCalc", "Insert Route Map")
        .Press("cmdOK");
    // A map output writes no formula and inserts the route map picture.
    qip::ShowRouteDialog(app);
    EXPECT_EQ(Formula("C1"), "");
    ASSERT_EQ(Sheet()->Pictures()->Count(), 1);
    EXPECT_EQ(Sheet()->Pictures()->Item(1)->file, qip::MapPictureFile(qip::kRouteMapFile));
    // Every cell of the range in order, the blank one skipped.
    EXPECT_EQ(mappoint::CountCalls("Waypoints.Add"), 3);
    // 60601 is looked up twice, as in the radius drive-time map.
    EXPECT_EQ(Logged("FindResults(\"60601\")").size(), 2u);

    // With the summary map on, the trip summary block is written and a map is placed below it.
    Settings().SetSummaryMap(1);
    Select("C2");
    user.On(kRoute)
        .Set("txtAddress1", "A1")
        .Set("txtAddress2", "60601")
        .Set("cmbRouteCalc", "Trip Summary (km)")
        .Press("cmdOK");
    qip::ShowRouteDialog(app);
    // Three columns by seven rows, starting at C2.
    EXPECT_EQ(ArrayAt("C2"), "$C$2:$E$8");
    ASSERT_EQ(Sheet()->Pictures()->Count(), 2);
    // The picture's top lines up with C10, leaving row 9 free below the block's last row, 8.
    EXPECT_EQ(Sheet()->Pictures()->Item(2)->Top(), At("C10")->Top());
    // Exactly one pause of 1000 is recorded through sys.
    EXPECT_EQ(sys::SleepCalls(), std::vector<int32_t>{1000});
}

// ---- location ----------------------------------------------------------------------------------
constexpr const char* kLocate = "frmInsertLocateData";

// multiLine picks the parts form through Option2; sets holds control and value pairs that are
// applied in order.
struct LocateCase {
    bool multiLine;
    std::vector<std::pair<const char*, const char*>> sets;
    const char* formula;
};

class LocateFormulas : public MapDialogs, public ::testing::WithParamInterface<LocateCase> {};

// A1 holds "Cambridge" for the reference cases; the stored LocateType is nonzero exactly when the
// parts form was used.
TEST_P(LocateFormulas, WriteTheFormulaAndRememberTheChoices) {
    const LocateCase& c = GetParam();
    Put("A1", Variant("Cambridge"));
    Select("C3");
    auto steps = user.On(kLocate);
    if (c.multiLine) steps.Set("Option2", "1");
    for (const auto& [control, value] : c.sets) steps.Set(control, value);
    steps.Press("cmdOK");
    qip::ShowLocateDialog(app);
    EXPECT_EQ(Formula("C3"), c.formula);
    EXPECT_EQ(Settings().LocateType() != 0, c.multiLine);
}

// The single-line form writes the find option and the address, then empty slots up to Check1 as
// the seventh argument; MSA gives 10. The parts form always writes street, city, state and zip. It
// writes the country only when one is picked, "United States" as "US" and "Canada" as is, and
// Check1 comes after it. Zip (Postal Code) gives 7.
INSTANTIATE_TEST_SUITE_P(
    Forms, LocateFormulas,
    ::testing::Values(LocateCase{false,
                                 {{"txtAddress1", "1 Oxford St, Cambridge, MA"},
                                  {"cmbFindOption", "MSA"},
                                  {"Check1", "1"}},
                                 "=QIPLocateMP(10,\"1 Oxford St, Cambridge, MA\",,,,,1)"},
                      LocateCase{false, {{"txtAddress1", "A1"}}, "=QIPLocateMP(0,A1)"},
                      LocateCase{
                          true, {{"txtState", "MA"}}, "=QIPLocateMP(0,\"\",\"\",\"MA\",\"\")"},
                      LocateCase{true,
                                 {{"txtCity", "A1"},
                                  {"txtState", "MA"},
                                  {"txtZip", "2138"},
                                  {"cmbCountry", "United States"},
                                  {"Check1", "1"},
                                  {"cmbFindOption", "Zip (Postal Code)"}},
                                 "=QIPLocateMP(7,\"\",A1,\"MA\",\"2138\",\"US\",1)"},
                      LocateCase{true,
                                 {{"txtStreet", "1 Oxford St"}, {"cmbCountry", "Canada"}},
                                 "=QIPLocateMP(0,\"1 Oxford St\",\"\",\"\",\"\",\"Canada\")"},
                      LocateCase{true,
                                 {{"txtStreet", "1 Oxford St"}, {"Check1", "1"}},
                                 "=QIPLocateMP(0,\"1 Oxford St\",\"\",\"\",\"\",,1)"}));

// The stored type 1 opens the parts form, and the stored LocateAmb of 1 ticks Check1. France alone
// is refused with focus on txtStreet. The single-line form with an empty address is then refused
// with focus on txtAddress1.
TEST_F(MapDialogs, LocateChecksAndTheStoredAddressMode) {
    Settings().SetLocateType(1);
    Settings().SetLocateAmb(1);
    Select("C1");
    ExpectMissing("You must enter a street, city, state or zip to continue.");
    ExpectMissing("You must enter an address to continue.");
    user.On(kLocate)
        .Do([](forms::Form& f) {
            auto& d = static_cast<qip::frmInsertLocateData&>(f);
            EXPECT_TRUE(d.Option2.Value());
            EXPECT_TRUE(d.Frame2.Enabled());
            EXPECT_TRUE(d.cmbCountry.Enabled());
            EXPECT_FALSE(d.txtAddress1.Enabled());
            EXPECT_EQ(d.Check1.Value(), forms::vbChecked);  // the stored 1 reads as True
        })
        .Set("cmbCountry", "France")
        .Press("cmdOK")
        .Do(FocusIs("txtStreet"))
        .Set("Option1", "1")
        .Set("txtAddress1", "")
        .Press("cmdOK")
        .Do(FocusIs("txtAddress1"))
        .Press("cmdCancel");
    qip::ShowLocateDialog(app);
    // Switching to the single-line form and cancelling stores nothing, so LocateType stays
    // nonzero.
    EXPECT_NE(Settings().LocateType(), 0);
    EXPECT_EQ(Formula("C1"), "");
}

// The reference A1 is read as text and its coordinates go to the map; no cell is written, and the
// location map picture is inserted.
TEST_F(MapDialogs, LocateMapTakesTheReferencedTextAndWritesNoCell) {
    Put("A1", Variant("47.6 | -122.3"));
    Select("B2");
    user.On(kLocate)
        .Set("txtAddress1", "A1")
        .Set("cmbFindOption", "Insert Location Map")
        .Press("cmdOK");
    qip::ShowLocateDialog(app);
    EXPECT_EQ(Formula("B2"), "");
    // One location lookup, with the two coordinates taken from A1.
    EXPECT_EQ(Logged("Map.GetLocation(47.6, -122.3, 1)").size(), 1u);
    ASSERT_EQ(Sheet()->Pictures()->Count(), 1);
    EXPECT_EQ(Sheet()->Pictures()->Item(1)->file, qip::MapPictureFile(qip::kLocationMapFile));
    // Insert Location Map is stored as option 11.
    EXPECT_EQ(Settings().LocateOpt(), 11);

    // In parts: the country as the list shows it ("United States" as US).
    mappoint::ClearCallLog();
    // The find option is not set here, so the stored 11 again gives a map; the typed "2138"
    // reaches the lookup as "02138".
    user.On(kLocate)
        .Set("Option2", "1")
        .Set("txtStreet", "1 Oxford St")
        .Set("txtCity", "Cambridge")
        .Set("txtState", "MA")
        .Set("txtZip", "2138")
        .Set("cmbCountry", "United States")
        .Press("cmdOK");
    qip::ShowLocateDialog(app);
    EXPECT_EQ(Logged("FindAddressResults(\"1 Oxford St\", \"Cambridge\", <missing>, \"MA\", "
                     "\"02138\", 244)")
                  .size(),
              1u);
    // The second map adds a picture alongside the first.
    EXPECT_EQ(Sheet()->Pictures()->Count(), 2);
}

}  // namespace
}  // namespace dlgtest
