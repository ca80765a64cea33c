// The route options dialog: what it shows, what its OK checks and writes, what Cancel keeps, its
// dependent controls and the filters of its text boxes.
#include <cmath>

#include "dialogs/frm_route_options.h"
#include "platform/registry/registry.h"
#include "runtime/convert.h"
#include "settings/preferences.h"
#include "tests/dialogs/settings_dialogs_fixture.h"

namespace dlgtest {
namespace {

using qip::frmRouteOptions;
using runtime::Variant;

// The form name the scripted user waits for before running a test's steps.
constexpr const char* kForm = "frmRouteOptions";

// A dynamic_cast to a reference throws std::bad_cast if a step receives some other form.
frmRouteOptions& Dialog(forms::Form& form) {
    return dynamic_cast<frmRouteOptions&>(form);
}

// Shows the dialog with a script of steps, and keeps a text copy of the registry so a test can
// check that nothing was written.
class RouteOptions : public SettingsDialogTest {
  public:
    // Steps for the dialog when it shows.
    forms::ScriptedUser::Steps Steps() { return user.On(kForm); }
    // The steps run while the dialog is shown. Every script has to end by pressing OK or Cancel,
    // or by closing the form, because the dialog must be unloaded once ShowRouteOptions returns.
    void Open() {
        qip::ShowRouteOptions();
        EXPECT_FALSE(qip::RouteOptionsForm().IsLoaded());
    }
    // A step that remembers the registry as it is once the dialog is open.
    forms::ScriptedUser::Action KeepRegistry() {
        // The copy is taken inside the dialog's steps, so it already includes anything written
        // before or while the dialog loaded. Only writes after this step count as changes.
        return [this](forms::Form&) { before_ = RegistryText(); };
    }
    // Compares against the copy taken by KeepRegistry. Before that step runs, the copy is an empty
    // string.
    void ExpectNothingWritten() { EXPECT_EQ(RegistryText(), before_); }

  private:
    // The registry text captured by the KeepRegistry step.
    std::string before_;
};

// With no stored preferences, every control shows its default. Once the preferences key is
// deleted, OK creates each value anew, which gives the order and the text of every write.
TEST_F(RouteOptions, ShowsTheDefaultsAndOkWritesThemAllInOrder) {
    Steps()
        .Do([](forms::Form& form) {
            frmRouteOptions& f = Dialog(form);
            EXPECT_EQ(f.Caption(), "Route Options");
            EXPECT_EQ(f.SSTab1.Tab(), 0);
            EXPECT_EQ(f.txtCity.Text(), "17");
            EXPECT_EQ(f.txtHighway.Text(), "27");
            EXPECT_EQ(f.cmbFuel.Text(), "Miles per U.S. Gallon");
            EXPECT_EQ(f.Label3.Caption(), "Miles per U.S. Gallon");
            EXPECT_EQ(f.chkRefuel.Value(), forms::vbUnchecked);
            // With chkRefuel unchecked, the tank and fuel-level controls are all disabled.
            for (forms::Control* c : std::initializer_list<forms::Control*>{
                     &f.txtTankCapacity, &f.cmbFuelType, &f.sldFuel, &f.sldFuelWarn, &f.lblTank})
                EXPECT_FALSE(c->Enabled()) << c->Name();
            EXPECT_EQ(f.txtTankCapacity.Text(), "15");
            EXPECT_EQ(f.cmbFuelType.Text(), "U.S. gallons");
            EXPECT_EQ(f.sldFuel.Value(), 100);
            EXPECT_EQ(f.sldFuelWarn.Value(), 30);
            EXPECT_TRUE(f.optFuel.Value());
            EXPECT_FALSE(f.OptFixed.Value());
            EXPECT_EQ(f.txtFuel.Text(), "2.75");
            EXPECT_EQ(f.cmbCost.Text(), "per U.S. Gallon");
            EXPECT_EQ(f.txtFixed.Text(), "0.55");
            EXPECT_EQ(f.txtInterstateHighway.Text(), "65");
            EXPECT_EQ(f.txtLimitedAccess.Text(), "60");
            EXPECT_EQ(f.txtOtherHighway.Text(), "50");
            EXPECT_EQ(f.txtArterialRoads.Text(), "35");
            EXPECT_EQ(f.txtStreets.Text(), "20");
            for (forms::Slider* s : {&f.SliderILA, &f.SliderOH, &f.SliderAR, &f.SliderTR})
                EXPECT_EQ(s->Value(), 50) << s->Name();
            // Time pickers are compared as minutes since midnight, for example 9 * 60 = 540 for
            // 9:00 AM.
            EXPECT_EQ(f.DTStart.Hour() * 60 + f.DTStart.Minute(), 9 * 60);
            EXPECT_EQ(f.DTEnd.Hour() * 60 + f.DTEnd.Minute(), 17 * 60);
            EXPECT_EQ(f.CmbFlex.Text(), "1/4 hour");
            EXPECT_EQ(f.chkStop.Value(), forms::vbUnchecked);
            EXPECT_EQ(f.txtStopTime.Text(), "15");
            EXPECT_FALSE(f.txtStopTime.Enabled());
            EXPECT_FALSE(f.DTStopAfter.Enabled());
            EXPECT_EQ(f.DTStopAfter.Hour() * 60 + f.DTStopAfter.Minute(), 4 * 60);
            EXPECT_EQ(f.chkWait.Value(), forms::vbUnchecked);
            EXPECT_FALSE(f.DTStopWait.Enabled());
            EXPECT_EQ(f.DTStopWait.Hour() * 60 + f.DTStopWait.Minute(), 15);
            EXPECT_EQ(f.chkRouteOptimize.Value(), forms::vbChecked);
            EXPECT_EQ(f.chkWayPointList.Value(), forms::vbChecked);
            EXPECT_EQ(f.chkSummaryMap.Value(), forms::vbUnchecked);
            EXPECT_EQ(f.cmbResultOut.Text(), "Array Formula");
            // From here on every value OK writes is a new one, so the file keeps their order.
            EXPECT_TRUE(win::RegDeleteTree(win::HKEY_CURRENT_USER, qip::kPreferencesKey));
        })
        .Press("cmdOK");
    Open();
    // OK writes its values in this fixed order, and each name appears only once.
    EXPECT_EQ(
        PreferenceOrder(),
        (std::vector<std::string>{
            "CityUnits",     "CostUnits",         "CityMPG",       "HighwayMPG",   "CostFixedRate",
            "CostFuel",      "InterstateHighway", "LimitedAccess", "OtherHighway", "ArterialRoads",
            "Streets",       "RoadILA",           "RoadOH",        "RoadAR",       "RoadTR",
            "FuelStart",     "TankWarn",          "TankCapacity",  "FuelType",     "CostType",
            "RouteOptimize", "SummaryMap",        "WayPointList",  "DirArray",     "MPSet",
            "StartTime",     "EndTime",           "Flexibility",   "StopFor",      "StopTime",
            "StopAfter",     "StopWait",          "WaitFor",       "FuelWarn"}));
    // The stored text can differ from what the control shows. Slider 50 is written as 0.5 and
    // slider 30 as 0.3. The 4h 0m duration is written as the time of day 4:00:00 AM, and 0h 15m as
    // 12:15:00 AM.
    const std::pair<const char*, const char*> written[] = {{"CityUnits", "3"},
                                                           {"CostUnits", "2"},
                                                           {"CityMPG", "17"},
                                                           {"CostFixedRate", "0.55"},
                                                           {"InterstateHighway", "65"},
                                                           {"RoadILA", "0.5"},
                                                           {"FuelStart", "1"},
                                                           {"TankWarn", "0.3"},
                                                           {"TankCapacity", "15"},
                                                           {"FuelType", "2"},
                                                           {"CostType", "0"},
                                                           {"RouteOptimize", "1"},
                                                           {"SummaryMap", "0"},
                                                           {"WayPointList", "1"},
                                                           {"DirArray", "0"},
                                                           {"MPSet", "1"},
                                                           {"StartTime", "9:00:00 AM"},
                                                           {"EndTime", "5:00:00 PM"},
                                                           {"Flexibility", "1/4 hour"},
                                                           {"StopTime", "15"},
                                                           {"StopAfter", "4:00:00 AM"},
                                                           {"StopWait", "12:15:00 AM"},
                                                           {"FuelWarn", "0"}};
    for (const auto& [name, value] : written) EXPECT_EQ(Stored(name), value) << name;
}

// Stored settings are read into the controls, the user changes controls on several tabs, and OK
// writes each setting from its control.
TEST_F(RouteOptions, ChangedControlsAreWrittenAsTheirSettingsHoldThem) {
    Store("StopFor", "1");
    Store("Streets", "22.5");  // shown as the whole number the box holds
    Store("CostType", "1");
    // Sliders at a half step go to the even position.
    Store("RoadILA", "0.125");
    // 0.375 * 100 = 37.5 rounds to 38, and 0.125 * 100 = 12.5 rounds to 12, the even neighbour in
    // both cases.
    Store("RoadOH", "0.375");
    Store("FuelStart", "0.125");
    Steps()
        .Do([](forms::Form& form) {
            frmRouteOptions& f = Dialog(form);
            EXPECT_EQ(f.SliderILA.Value(), 12);
            EXPECT_EQ(f.SliderOH.Value(), 38);
            EXPECT_EQ(f.sldFuel.Value(), 12);
            // The stored 22.5 is shown as 22, and because OK writes the box's text, 22 is written
            // back.
            EXPECT_EQ(f.txtStreets.Text(), "22");
            // A stored CostType of 1 selects the fixed-rate option instead of the fuel option.
            EXPECT_TRUE(f.OptFixed.Value());
            // A stored StopFor of 1 checks chkStop, which enables its minutes box, its up-down
            // control and the stop-after picker.
            EXPECT_EQ(f.chkStop.Value(), forms::vbChecked);
            EXPECT_TRUE(f.txtStopTime.Enabled());
            EXPECT_TRUE(f.UpDown6.Enabled());
            EXPECT_TRUE(f.DTStopAfter.Enabled());
        })
        .Set("SSTab1", "Road Types")
        .Set("SliderTR", "73")
        .Set("SSTab1", "Schedule")
        .Set("DTStart", "7:30 AM")
        .Set("CmbFlex", "2 hours")
        .Set("chkWait", "1")
        .Do([](forms::Form& form) {
            // The pickers keep today's date beside the time the user sets.
            frmRouteOptions& f = Dialog(form);
            // DTEnd's serial is its date plus a fraction of a day, and floor keeps only today's
            // date.
            const double today = std::floor(f.DTEnd.Value().serial);
            // Today's date at midnight stands for a duration of 0h 0m.
            f.DTStopAfter.Value(Variant(runtime::Date{today}));
            // 45 / 1440 of a day is 45 minutes, which OK writes as 12:45:00 AM.
            f.DTStopWait.Value(Variant(runtime::Date{today + 45.0 / 1440}));
        })
        .Set("SSTab1", "Fuel")
        .Set("cmbFuel", "Liters per 100 Kilometers")
        .Set("chkRefuel", "1")
        .Set("txtTankCapacity", "12.5")
        .Set("cmbFuelType", "liters")
        .Set("sldFuelWarn", "25")
        .Set("cmbResultOut", "Single String")
        .Set("chkSummaryMap", "1")
        .Set("chkRouteOptimize", "0")
        .Press("cmdOK");
    Open();
    // The slider values 73 and 25 are written as 0.73 and 0.25. Checking chkWait and chkRefuel
    // writes WaitFor and FuelWarn as 1. "Single String" writes DirArray as 1, and the
    // liters-per-100-km unit writes CityUnits as 1.
    const std::pair<const char*, const char*> written[] = {
        {"CityUnits", "1"},
        {"Streets", "22"},
        {"RoadTR", "0.73"},
        {"StartTime", "7:30:00 AM"},
        // A picker at 0h 0m holds midnight, written as a time, not as today's date.
        {"StopAfter", "12:00:00 AM"},
        {"StopWait", "12:45:00 AM"},
        {"Flexibility", "2 hours"},
        {"WaitFor", "1"},
        {"FuelWarn", "1"},
        {"TankCapacity", "12.5"},
        {"FuelType", "1"},
        {"TankWarn", "0.25"},
        {"DirArray", "1"},
        {"SummaryMap", "1"},
        {"RouteOptimize", "0"},
        {"CostType", "1"},
        {"StopFor", "1"}};
    for (const auto& [name, value] : written) EXPECT_EQ(Stored(name), value) << name;
}

// A stored CityUnits of 9 matches no list item, so the list shows index -1, and OK writes 0 rather
// than keeping 9.
TEST_F(RouteOptions, AStoredUnitOutsideTheListIsWrittenAsZero) {
    Store("CityUnits", "9");
    Steps()
        .Do([](forms::Form& form) { EXPECT_EQ(Dialog(form).cmbFuel.ListIndex(), -1); })
        .Press("cmdOK");
    Open();
    EXPECT_EQ(Stored("CityUnits"), "0");
}

// The same script is run twice, ending with Cancel the first time and with the close box the
// second. The reset buttons and the typed text change controls, but none of it reaches the
// registry, and the stored MPSet of 0 stays as it was.
TEST_F(RouteOptions, CancelAndTheCloseBoxWriteNothing) {
    for (bool closeBox : {false, true}) {
        Store("MPSet", "0");
        auto steps = Steps()
                         .Do(KeepRegistry())
                         .Press("cmdReset")
                         .Set("SSTab1", "Road Types")
                         .Press("RoadReset_cmd")
                         .Set("SSTab1", "Fuel")
                         .Set("txtCity", "33");
        if (closeBox)
            steps.Close();
        else
            steps.Press("cmdCancel");
        Open();
        ExpectNothingWritten();
        EXPECT_EQ(Stored("MPSet"), "0");
    }
}

// The fifteen checks of OK: the message, the tab of the box brought to the front, the focus on
// the box and nothing written. The texts are set as the dialog's own code sets them, without the
// focus passing through the box (its focus-loss step would correct them).
constexpr int16_t kFuelTab = 1;
// SSTab1 indexes of the tabs holding the checked boxes. The script shows another tab first, so the
// refusal has to bring the box's own tab forward.
constexpr int16_t kCostsTab = 2;

// One refusal by OK: the box, the tab holding it, the text set in it and the message expected.
struct CheckCase {
    const char* box;
    int16_t tab;
    const char* text;
    const char* message;
};

// Runs the same OK-refusal script once for each CheckCase.
class RouteOptionsCheck : public RouteOptions, public ::testing::WithParamInterface<CheckCase> {};

// After OK refuses, the dialog stays open with the box's tab in front and the focus in the box.
// The closing Cancel then unloads it, and the registry is compared with the copy taken just before
// OK.
TEST_P(RouteOptionsCheck, RefusesShowsTheBoxAndWritesNothing) {
    const CheckCase& c = GetParam();
    ExpectMissing(c.message);
    // chkRefuel is checked so that the tank box is enabled and can take the focus.
    Steps()
        .Set("SSTab1", "Fuel")
        .Set("chkRefuel", "1")
        .Set("SSTab1", c.tab == kFuelTab ? "Driving Costs" : "Driving Speeds")
        .Do([&c](forms::Form& form) {
            // The text is set directly, not typed, so no key filter or focus-loss step alters a
            // bad value before OK checks it.
            dynamic_cast<forms::TextBox&>(*form.FindControl(c.box)).Text(c.text);
        })
        .Do(KeepRegistry())
        .Press("cmdOK")
        .Do([&c](forms::Form& form) {
            // A refused OK leaves the form visible; only the later Cancel unloads it.
            EXPECT_TRUE(form.Visible());
            EXPECT_EQ(Dialog(form).SSTab1.Tab(), c.tab);
        })
        .Do(FocusIs(c.box))
        .Press("cmdCancel");
    Open();
    ExpectNothingWritten();
}

// Each of the five boxes is checked three ways: empty, not a number (for example "1.2.3" or ".."),
// and zero (for example "0" or "0.00"). Each case has its own message.
INSTANTIATE_TEST_SUITE_P(
    Rows, RouteOptionsCheck,
    ::testing::Values(
        CheckCase{"txtCity", kFuelTab, "", "You must enter the City MPG in order to continue."},
        CheckCase{"txtCity", kFuelTab, "1.2.3",
                  "You must enter a numeric City MPG in order to continue."},
        CheckCase{"txtCity", kFuelTab, "0",
                  "You must enter a numeric City MPG > 0 in order to continue."},
        CheckCase{"txtHighway", kFuelTab, "",
                  "You must enter the Highway MPG in order to continue."},
        CheckCase{"txtHighway", kFuelTab, "..",
                  "You must enter a numeric Highway MPG in order to continue."},
        CheckCase{"txtHighway", kFuelTab, "0.00",
                  "You must enter a numeric Highway MPG > 0 in order to continue."},
        CheckCase{"txtTankCapacity", kFuelTab, "",
                  "You must enter the tank capacity in order to continue."},
        CheckCase{"txtTankCapacity", kFuelTab, "1.5.",
                  "You must enter a numeric tank capacity in order to continue."},
        CheckCase{"txtTankCapacity", kFuelTab, "0",
                  "You must enter a numeric tank capacity > 0 in order to continue."},
        CheckCase{"txtFixed", kCostsTab, "",
                  "You must enter the Fixed Cost Rate in order to continue."},
        CheckCase{"txtFixed", kCostsTab, "2.2.2",
                  "You must enter a numeric Fixed Cost Rate in order to continue."},
        CheckCase{"txtFixed", kCostsTab, "0",
                  "You must enter a numeric Fixed Cost Rate > 0 in order to continue."},
        CheckCase{"txtFuel", kCostsTab, "", "You must enter the Fuel Cost in order to continue."},
        CheckCase{"txtFuel", kCostsTab, "3..",
                  "You must enter a numeric Fuel Cost in order to continue."},
        CheckCase{"txtFuel", kCostsTab, "0",
                  "You must enter a numeric Fuel Cost  > 0 in order to continue."}));

// OK stops at the first failing check. A failing box that is disabled brings its tab forward but
// does not take the focus.
TEST_F(RouteOptions, ChecksRunInOrderAndADisabledBoxDoesNotTakeTheFocus) {
    // Both the City and the Highway box are bad: only the City message shows.
    ExpectMissing("You must enter the City MPG in order to continue.");
    // With the refuel warning off the tank box is disabled: its tab comes forward, the focus
    // stays where it was.
    ExpectMissing("You must enter the tank capacity in order to continue.");
    Steps()
        .Do([](forms::Form& form) {
            // Both boxes fail, but the City check runs first, so only its message shows and the
            // focus goes to txtCity.
            Dialog(form).txtCity.Text("");
            Dialog(form).txtHighway.Text("1.1.1");
        })
        .Press("cmdOK")
        .Do(FocusIs("txtCity"))
        .Do([](forms::Form& form) {
            Dialog(form).txtCity.Text("20");
            Dialog(form).txtHighway.Text("30");
            Dialog(form).txtTankCapacity.Text("");
        })
        .Set("SSTab1", "Driving Costs")
        .Press("cmdOK")
        .Do([](forms::Form& form) {
            // The refusal brings the Fuel tab forward from Driving Costs, even though the tank box
            // cannot take the focus.
            EXPECT_EQ(Dialog(form).SSTab1.Tab(), kFuelTab);
            EXPECT_NE(form.ActiveControl(), &Dialog(form).txtTankCapacity);
        })
        .Close();
    Open();
}

// A stored speed of 0 is shown as it is, and OK refuses it until the box holds a positive speed.
TEST_F(RouteOptions, AStoredSpeedOfZeroIsRefused) {
    // A speed of 0 stored from outside shows as it is; written back, no route could be driven.
    Store("Streets", "0");
    ExpectMissing("You must enter a numeric driving speed > 0 in order to continue.");
    Steps()
        .Do(KeepRegistry())
        .Set("SSTab1", "Fuel")
        .Press("cmdOK")
        .Do(FocusIs("txtStreets"))
        .Do([this](forms::Form&) { ExpectNothingWritten(); })
        .Set("txtStreets", "25")
        .Press("cmdOK");
    // Once 25 is set, the second OK passes and writes it.
    Open();
    EXPECT_EQ(Stored("Streets"), "25");
}

TEST_F(RouteOptions, PastedMinutesOutOfRangeGetTheRangeMessage) {
    // Numbers of more digits than the box takes when typed are numbers all the same.
    Store("StopFor", "1");
    // One expected message for each of the refused values 40000, 1000 and -5.
    for (int i = 0; i < 3; ++i)
        ExpectMissing(
            "You must enter a numeric number of minutes from 0 to 999 in order to continue.");
    // A value pasted beyond three digits, or with a sign, reaches OK and gets the 0 to 999 range
    // message, and 999 is accepted.
    Steps()
        .Do(KeepRegistry())
        .Set("SSTab1", "Schedule")
        .Set("txtStopTime", "40000")
        .Set("SSTab1", "Fuel")
        .Press("cmdOK")
        .Do(FocusIs("txtStopTime"))
        .Set("txtStopTime", "1000")
        .Press("cmdOK")
        .Set("txtStopTime", "-5")
        .Press("cmdOK")
        .Do([this](forms::Form&) { ExpectNothingWritten(); })
        .Set("txtStopTime", "999")
        .Press("cmdOK");
    Open();
    EXPECT_EQ(Stored("StopTime"), "999");
}

// Boxes whose stored values do not convert are left empty. OK refuses at each such box in turn,
// and nothing is written until every box converts.
TEST_F(RouteOptions, AValueThatDoesNotConvertStopsOkBeforeAnythingIsWritten) {
    // A stored speed that cannot be read leaves its box empty; so does a minutes box whose
    // stored value cannot be read, and a pasted text has no change filter there to remove it.
    Store("InterstateHighway", "fast");
    Store("StopFor", "1");
    ExpectMissing("You must enter a numeric driving speed in order to continue.");
    ExpectMissing("You must enter a numeric number of minutes in order to continue.");
    // After the two refusals are corrected, OK writes the new speed, the new minutes and MPSet.
    Steps()
        .Do(KeepRegistry())
        .Set("chkRouteOptimize", "1")
        .Set("SSTab1", "Driving Costs")
        .Press("cmdOK")
        .Do(FocusIs("txtInterstateHighway"))
        .Set("txtInterstateHighway", "70")
        .Set("SSTab1", "Schedule")
        .Set("txtStopTime", "1a")
        .Set("SSTab1", "Fuel")
        .Press("cmdOK")
        .Do(FocusIs("txtStopTime"))
        .Do([this](forms::Form&) { ExpectNothingWritten(); })
        .Set("txtStopTime", "20")
        .Press("cmdOK");
    Open();
    EXPECT_EQ(Stored("InterstateHighway"), "70");
    EXPECT_EQ(Stored("StopTime"), "20");
    EXPECT_EQ(Stored("MPSet"), "1");
}

// Checking a box enables its dependent controls, and clearing it disables them again. The unit
// label follows the item chosen in the city list.
TEST_F(RouteOptions, CheckBoxesEnableTheirControlsAndTheUnitFollowsTheCityList) {
    Steps()
        .Set("SSTab1", "Fuel")
        .Set("chkRefuel", "1")
        .Do([](forms::Form& form) {
            frmRouteOptions& f = Dialog(form);
            for (forms::Control* c : std::initializer_list<forms::Control*>{
                     &f.lblTank, &f.lblFuel, &f.lblFuelWarn, &f.lblFull, &f.lblEmpty,
                     &f.txtTankCapacity, &f.cmbFuelType, &f.sldFuel, &f.sldFuelWarn})
                EXPECT_TRUE(c->Enabled()) << c->Name();
        })
        .Set("chkRefuel", "0")
        .Do([](forms::Form& form) { EXPECT_FALSE(Dialog(form).sldFuel.Enabled()); })
        .Set("cmbFuel", "Liters per 100 Kilometers")
        .Do([](forms::Form& form) {
            EXPECT_EQ(Dialog(form).Label3.Caption(), "Liters per 100 Kilometers");
        })
        .Set("SSTab1", "Schedule")
        .Set("chkStop", "1")
        .Set("chkWait", "1")
        .Do([](forms::Form& form) {
            frmRouteOptions& f = Dialog(form);
            EXPECT_TRUE(f.txtStopTime.Enabled());
            EXPECT_TRUE(f.UpDown6.Enabled());
            EXPECT_TRUE(f.DTStopAfter.Enabled());
            EXPECT_TRUE(f.DTStopWait.Enabled());
        })
        .Set("chkWait", "0")
        .Do([](forms::Form& form) { EXPECT_FALSE(Dialog(form).DTStopWait.Enabled()); })
        .Close();
    Open();
}

// ---- the filters of the text boxes ------------------------------------------------------------

// Focus into the box (on its tab), type or paste, leave it for the next box: the text it keeps.
struct FilterCase {
    // The tab to bring forward before the box can take the focus.
    const char* tab;
    const char* box;
    const char* typed;   // typed key by key (nullptr: nothing typed)
    const char* pasted;  // set as a whole afterwards (nullptr: nothing pasted)
    // The box's text right after typing and pasting, before the focus leaves it.
    const char* afterChange;
    // The text after the focus moves to another control and the box's focus-loss step has clamped,
    // rounded or restored it.
    const char* afterLeaving;
    bool comma = false;             // a locale with the decimal comma
    const char* enabler = nullptr;  // the check box that enables the box
};

// Runs the filter script once for each FilterCase.
class RouteOptionsFilter : public RouteOptions, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(RouteOptionsFilter, KeepsOnlyWhatTheSettingCanHold) {
    const FilterCase& c = GetParam();
    // With a decimal-comma locale, the boxes accept ',' in place of '.' and round with it.
    if (c.comma) runtime::SetLocale(runtime::DeDe());
    auto steps = Steps().Set("SSTab1", c.tab);
    if (c.enabler) steps.Set(c.enabler, "1");
    // Emptying the box first makes typing start from an empty text.
    steps.Set(c.box, "")
        .Do([&c](forms::Form& form) {
            auto& box = dynamic_cast<forms::TextBox&>(*form.FindControl(c.box));
            // Typing exercises the per-key filter. The pasted text is then set whole on top of
            // what was typed.
            if (c.typed) forms::TypeText(c.typed);
            if (c.pasted) box.Text(c.pasted);
            EXPECT_EQ(box.Text(), c.afterChange);
            // Moving the focus to another control runs the box's focus-loss step.
            Dialog(form).cmbResultOut.SetFocus();
            EXPECT_EQ(box.Text(), c.afterLeaving);
        })
        .Close();
    Open();
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, RouteOptionsFilter,
    ::testing::Values(
        // Speeds: digits only, 5 to 100, whole numbers; emptied, the stored speed comes back.
        FilterCase{"Driving Speeds", "txtStreets", "6x-.5", nullptr, "65", "65"},
        FilterCase{"Driving Speeds", "txtStreets", nullptr, "a1b2", "12", "12"},
        FilterCase{"Driving Speeds", "txtStreets", "3", nullptr, "3", "5"},
        FilterCase{"Driving Speeds", "txtInterstateHighway", "250", nullptr, "250", "100"},
        FilterCase{"Driving Speeds", "txtLimitedAccess", nullptr, "", "", "60"},
        // Fuel economy: one decimal separator typed, 0.4 to 200, two decimals.
        FilterCase{"Fuel", "txtCity", "1.2.", nullptr, "1.2", "1.2"},
        FilterCase{"Fuel", "txtCity", "0", nullptr, "0", "0.4"},
        FilterCase{"Fuel", "txtCity", "17.456", nullptr, "17.456", "17.46"},
        // Ties go to the even digit.
        FilterCase{"Fuel", "txtCity", "17.125", nullptr, "17.125", "17.12"},
        FilterCase{"Driving Costs", "txtFuel", "2.625", nullptr, "2.625", "2.62"},
        FilterCase{"Fuel", "txtHighway", "350", nullptr, "350", "200"},
        FilterCase{"Fuel", "txtHighway", nullptr, "", "", "27"},
        FilterCase{"Fuel", "txtCity", "1,2.", nullptr, "1,2", "1,2", true},
        FilterCase{"Fuel", "txtCity", "17,456", nullptr, "17,456", "17,46", true},
        FilterCase{"Fuel", "txtCity", "0", nullptr, "0", "0,4", true},
        // The tank box filters but keeps 0 and an empty text for OK to catch.
        FilterCase{"Fuel", "txtTankCapacity", nullptr, "0", "0", "0", false, "chkRefuel"},
        FilterCase{"Fuel", "txtTankCapacity", nullptr, "", "", "", false, "chkRefuel"},
        // Money: no lower bound; a text that does not convert becomes 200.
        FilterCase{"Driving Costs", "txtFuel", "0", nullptr, "0", "0"},
        FilterCase{"Driving Costs", "txtFuel", "2.756", nullptr, "2.756", "2.76"},
        FilterCase{"Driving Costs", "txtFixed", nullptr, "-5.5", "5.5", "5.5"},
        FilterCase{"Driving Costs", "txtFixed", nullptr, "1.2.3", "1.2.3", "200"},
        // Minutes: digits typed, at most three; emptied, the stored minutes come back.
        FilterCase{"Schedule", "txtStopTime", "12a34", nullptr, "123", "123", false, "chkStop"},
        FilterCase{"Schedule", "txtStopTime", nullptr, "", "", "15", false, "chkStop"}));

// Each up-down click moves its box by 1 (Streets from 20 to 21, Interstate from 65 to 64), and the
// Reset button restores Streets to its default of 20 after 99 was set.
TEST_F(RouteOptions, UpDownAndResetWriteThroughTheFilters) {
    Steps()
        .Do([](forms::Form& form) {
            frmRouteOptions& f = Dialog(form);
            f.UpDown5.ClickUp();
            EXPECT_EQ(f.txtStreets.Text(), "21");
            f.UpDown1.ClickDown();
            EXPECT_EQ(f.txtInterstateHighway.Text(), "64");
        })
        .Set("txtStreets", "99")
        .Press("cmdReset")
        .Do([](forms::Form& form) { EXPECT_EQ(Dialog(form).txtStreets.Text(), "20"); })
        .Close();
    Open();
}

}  // namespace
}  // namespace dlgtest
