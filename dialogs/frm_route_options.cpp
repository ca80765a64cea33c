// The route options dialog: design, Load event, Loadvars, the dependent controls, the reset
// buttons and OK, which checks and converts every value before it writes the first one.
#include "dialogs/frm_route_options.h"

#include <cmath>
#include <functional>
#include <optional>

#include "dialogs/frame.h"
#include "platform/system/system.h"
#include "runtime/convert.h"
#include "settings/store.h"

namespace qip {

using runtime::IgnoreErrors;
using runtime::Variant;

namespace {

// The captions follow the tab order, and index t here is page t in TabPages and ShowTab.
constexpr const char* kTabCaptions[] = {"Driving Speeds", "Fuel", "Driving Costs", "Road Types",
                                        "Schedule"};
// A stored CityUnits value is 1-based into this list. OkClick saves ListIndex + 1 and Loadvars
// subtracts 1, so 3 stands for "Miles per U.S. Gallon".
constexpr const char* kFuelUnits[] = {"Liters per 100 Kilometers", "Liters per 10 Kilometers",
                                      "Miles per U.S. Gallon", "Miles per U.K Gallon"};
// CostUnits is stored the same 1-based way into this list.
constexpr const char* kCostUnits[] = {"per Liter", "per U.S. Gallon", "per U.K Gallon"};
// FuelType is also stored 1-based, so "U.S. gallons", which Form_Load preselects, is stored as 2.
constexpr const char* kFuelTypes[] = {"liters", "U.S. gallons", "U.K. gallons"};
// The flexibility is saved as the chosen text itself, not as an index.
constexpr const char* kFlexibility[] = {"None",     "1 min",    "5 mins", "10 mins",
                                        "1/4 hour", "1/2 hour", "1 hour", "2 hours"};
constexpr const char* kArrayFormula = "Array Formula";
constexpr const char* kSingleString = "Single String";

// Messages of the values that have no check of their own but must convert before anything is
// written (a box emptied while its stored value cannot be read, a pasted text).
constexpr const char* kSpeedMessage =
    "You must enter a numeric driving speed in order to continue.";
// This is checked after a speed converts, because a value that converts can still be zero or
// negative.
constexpr const char* kSpeedNotPositive =
    "You must enter a numeric driving speed > 0 in order to continue.";
// This is shown when the minutes text cannot be converted to an integer at all.
constexpr const char* kStopTimeMessage =
    "You must enter a numeric number of minutes in order to continue.";
// The minutes the box and its up-down control take when typed.
constexpr const char* kStopTimeRange =
    "You must enter a numeric number of minutes from 0 to 999 in order to continue.";

runtime::Ref<forms::StdFont> Bold() {
    return forms::MakeFont("MS Sans Serif", 8.25, true);
}

// Any nonzero stored flag checks the box. Flag writes back only 1 or 0, so a stored 2 is saved as
// 1 after OK.
int16_t Checked(int16_t flag) {
    return flag != 0 ? forms::vbChecked : forms::vbUnchecked;
}
int16_t Flag(const forms::CheckBox& box) {
    return box.Value() == forms::vbChecked ? 1 : 0;
}

// A fraction of 1 as a slider position, ties to even.
int32_t SliderValue(double fraction) {
    // OkClick stores Value / 100, so the round trip is exact for whole percentages; for example,
    // 0.5 becomes 50 and is saved back as 0.5.
    return runtime::CLng(Variant(fraction * 100));
}

// A stored time text on today's date, as the pickers take it.
void SetPicker(forms::DTPicker& picker, const std::string& timeText) {
    // floor drops the time part of Now, and the stored time text is appended after the date text,
    // giving "<today> <time>" for the picker to take.
    picker.Value(Variant(runtime::CStr(Variant(runtime::Date{std::floor(sys::Now().serial)})) +
                         " " + timeText));
}

// One validated box: empty, not numeric, then not above 0.
struct Check {
    forms::TextBox& box;
    const char* empty;
    const char* notNumeric;
    const char* notPositive;
};

}  // namespace

// Subtracting floor keeps only the fraction of the day; for example, a serial ending in .75 yields
// the text for 18:00.
std::string PickerTimeText(const forms::DTPicker& picker) {
    // The time of day alone: midnight then reads as the locale's midnight, not as a date.
    double serial = picker.Value().serial;
    return runtime::CStr(Variant(runtime::Date{serial - std::floor(serial)}));
}

// Cancel only unloads, so nothing typed is stored; only OkClick writes settings. A change of fuel
// unit copies its text into Label3 beside the highway box.
frmRouteOptions::frmRouteOptions() : Form("frmRouteOptions") {
    StoreDialogButton(cmdOK.Stored(), "OK");
    StoreDialogButton(cmdCancel.Stored(), "Cancel");
    cmdOK.Click.Connect([this] { OkClick(); });
    cmdCancel.Click.Connect([this] { Unload(); });
    SSTab1.TabClick.Connect([this](int16_t) { ShowTab(SSTab1.Tab()); });
    chkRefuel.Click.Connect([this] { RefuelClick(); });
    chkStop.Click.Connect([this] { StopClick(); });
    chkWait.Click.Connect([this] { WaitClick(); });
    cmbFuel.Click.Connect([this] { Label3.Caption(cmbFuel.Text()); });
    cmdReset.Click.Connect([this] { ResetSpeeds(); });
    RoadReset_cmd.Click.Connect([this] { ResetRoads(); });
    AttachFilters();
}

void frmRouteOptions::Designer() {
    Caption("Route Options");
    BorderStyle(forms::vbFixedToolWindow);
    MinButton(false);
    MaxButton(false);
    ShowInTaskbar(false);
    StartUpPosition(forms::vbStartUpScreen);
    ClientSize(9210, 4245);

    // Five tabs, one for each entry of kTabCaptions and of TabPages.
    SSTab1.Tabs(5);
    for (int16_t t = 0; t < 5; ++t) SSTab1.TabCaption(t, kTabCaptions[t]);
    SSTab1.Move(60, 60, 6615, 4110);

    // The column on the right.
    cmdOK.Move(6840, 120, 2235, 405);
    cmdCancel.Move(6840, 600, 2235, 405);
    chkRouteOptimize.Caption("Optimize Routes (4 or more stops)");
    chkRouteOptimize.Move(6840, 1140, 2295, 435);
    frmTripSummary.Caption("Trip Summary");
    frmTripSummary.Font(Bold());
    frmTripSummary.Move(6840, 1680, 2235, 1035);
    chkSummaryMap.Caption("Include Map");
    chkSummaryMap.Move(120, 270, 1935, 315);
    chkWayPointList.Caption("WayPoint List");
    chkWayPointList.Move(120, 630, 1935, 315);
    Label14.Caption("Direction and WayPoint Output");
    Label14.Font(Bold());
    Label14.Alignment(forms::vbCenter);
    Label14.Move(6840, 2880, 2235, 435);
    cmbResultOut.Style(forms::vbComboDropdownList);
    cmbResultOut.Move(6840, 3360, 2235, 315);

    // "Driving Speeds"
    struct SpeedRow {
        forms::Label& label;
        const char* caption;
        forms::TextBox& box;
        forms::UpDown& upDown;
    };
    // The rows are 600 apart. Each box and up-down sits 30 higher so that it lines up with its
    // label.
    double top = 600;
    for (const SpeedRow& row :
         {SpeedRow{lblInterstateHighway, "Interstate Highways", txtInterstateHighway, UpDown1},
          SpeedRow{lblLimitedAccess, "Limited-Access Highways", txtLimitedAccess, UpDown2},
          SpeedRow{lblOtherHighway, "Other Highways", txtOtherHighway, UpDown3},
          SpeedRow{lblArterialRoads, "Arterial Roads", txtArterialRoads, UpDown4},
          SpeedRow{lblStreets, "Streets", txtStreets, UpDown5}}) {
        row.label.Caption(row.caption);
        row.label.Move(240, top, 2055, 255);
        row.box.Move(2400, top - 30, 615, 315);
        row.upDown.Move(3015, top - 30, 255, 315);
        // The 5 to 100 range applies to the arrows only; a typed or stored speed is checked in
        // OkClick just for converting and being above 0.
        row.upDown.Min(5);
        row.upDown.Max(100);
        row.upDown.Increment(1);
        row.upDown.Buddy(&row.box);
        top += 600;
    }
    Label6.Caption("Enter your driving speeds in miles per hour");
    Label6.WordWrap(true);
    Label6.Move(3720, 600, 2655, 675);
    cmdReset.Caption("Reset");
    cmdReset.Move(4320, 1440, 1095, 375);

    // "Fuel"
    lblCity.Caption("City");
    lblCity.Move(240, 600, 855, 255);
    txtCity.Move(1140, 570, 735, 315);
    cmbFuel.Style(forms::vbComboDropdownList);
    cmbFuel.Move(1980, 570, 2775, 315);
    lblHighway.Caption("Highway");
    lblHighway.Move(240, 1020, 855, 255);
    txtHighway.Move(1140, 990, 735, 315);
    Label3.Caption("miles per U.S. gallon");
    Label3.Move(1980, 1020, 2775, 255);
    chkRefuel.Caption("Include refuel warning in driving directions");
    chkRefuel.Move(240, 1440, 4335, 315);
    lblTank.Caption("Tank Capacity");
    lblTank.Move(480, 1920, 1215, 255);
    txtTankCapacity.Text("15.00");
    txtTankCapacity.Move(1740, 1890, 735, 315);
    cmbFuelType.Style(forms::vbComboDropdownList);
    cmbFuelType.Move(2580, 1890, 1695, 315);
    lblFuel.Caption("Route starts with tank at:");
    lblFuel.Move(480, 2460, 2055, 255);
    lblEmpty.Caption("Empty");
    lblEmpty.Move(2580, 2460, 495, 255);
    sldFuel.Move(3060, 2400, 2295, 375);
    lblFull.Caption("Full");
    lblFull.Move(5400, 2460, 375, 255);
    lblFuelWarn.Caption("Warn when tank reaches:");
    lblFuelWarn.Move(480, 3060, 2055, 255);
    sldFuelWarn.Move(3060, 3000, 2295, 375);
    // The refuel controls start disabled; RefuelClick enables them when the warning is checked,
    // including when Form_Load sets the box.
    for (forms::Control* c : std::initializer_list<forms::Control*>{
             &lblTank, &txtTankCapacity, &cmbFuelType, &lblFuel, &lblFuelWarn, &lblEmpty, &lblFull,
             &sldFuel, &sldFuelWarn})
        c->Enabled(false);

    // "Driving Costs"
    optFuel.Caption("Calculate Driving Cost Based on Fuel Price");
    optFuel.Move(240, 600, 4335, 315);
    txtFuel.Move(600, 990, 735, 315);
    cmbCost.Style(forms::vbComboDropdownList);
    cmbCost.Move(1440, 990, 1935, 315);
    OptFixed.Caption("Calculate Driving Cost Based on Fixed Rate");
    OptFixed.Move(240, 1560, 4335, 315);
    txtFixed.Move(600, 1950, 735, 315);
    lblPerMile.Caption("$ per mile");
    lblPerMile.Move(1440, 1980, 1095, 255);

    // "Road Types"
    Label5.Caption("Please enter your road type preferences by adjusting the sliders below.  ");
    Label5.WordWrap(true);
    Label5.Move(240, 480, 4575, 435);
    RoadReset_cmd.Caption("Reset");
    RoadReset_cmd.Move(5040, 480, 1095, 375);
    lblDislike.Caption("Dislike");
    lblDislike.Move(240, 1020, 615, 255);
    lblLike.Caption("Like");
    lblLike.Move(2940, 1020, 495, 255);
    struct RoadRow {
        forms::Slider& slider;
        forms::Label& label;
        const char* caption;
    };
    top = 1320;
    for (const RoadRow& row :
         {RoadRow{SliderILA, lblILA, "Interstate and Limited Access"},
          RoadRow{SliderOH, lblOH, "Other Highways"}, RoadRow{SliderAR, lblAR, "Arterial Roads"},
          RoadRow{SliderTR, lblTR, "Toll Roads"}}) {
        row.slider.Move(240, top, 3255, 375);
        row.label.Caption(row.caption);
        row.label.Move(3600, top + 60, 2655, 255);
        top += 540;
    }
    Label13.Caption("Settings only affect preferred routes and may increase calculation times.");
    Label13.ForeColor(0x0000FF);
    Label13.WordWrap(true);
    Label13.Move(240, 3480, 6135, 435);

    // All six sliders use 0 to 100, the scale SliderValue produces and OkClick divides by 100.
    for (forms::Slider* s : {&sldFuel, &sldFuelWarn, &SliderILA, &SliderOH, &SliderAR, &SliderTR}) {
        s->Min(0);
        s->Max(100);
        s->TickFrequency(10);
    }

    // "Schedule"
    Frame1.Caption("Average Driving Day");
    Frame1.Font(Bold());
    Frame1.Move(240, 480, 6135, 1455);
    lblStart.Caption("Start Driving At:");
    lblStart.Move(120, 300, 1575, 255);
    DTStart.Move(1740, 270, 1335, 315);
    lblEnd.Caption("End Driving At:");
    lblEnd.Move(120, 720, 1575, 255);
    DTEnd.Move(1740, 690, 1335, 315);
    lblFlex.Caption("Flexibility");
    lblFlex.Move(3360, 300, 975, 255);
    CmbFlex.Style(forms::vbComboDropdownList);
    CmbFlex.Move(4380, 270, 1575, 315);
    for (forms::DTPicker* p : {&DTStart, &DTEnd}) {
        p->Format(forms::dtpCustom);
        p->CustomFormat("h':'mm' 'tt");
        p->UpDown(true);
    }
    Frame2.Caption("Stops");
    Frame2.Font(Bold());
    Frame2.Move(240, 2040, 6135, 1455);
    chkStop.Caption("Stop for ");
    chkStop.Move(120, 330, 1095, 315);
    txtStopTime.Text("15");
    // Three characters keep typed minutes within UpDown6's 0 to 999. Pasted text is range-checked
    // in OkClick.
    txtStopTime.MaxLength(3);
    txtStopTime.Move(1260, 300, 495, 315);
    UpDown6.Move(1755, 300, 255, 315);
    UpDown6.Min(0);
    UpDown6.Max(999);
    UpDown6.Increment(1);
    UpDown6.Buddy(&txtStopTime);
    lblStopAfter.Caption("minutes after driving");
    lblStopAfter.Move(2100, 330, 1695, 255);
    DTStopAfter.Move(3840, 300, 1095, 315);
    chkWait.Caption("Wait for ");
    chkWait.Move(120, 870, 1095, 315);
    DTStopWait.Move(1260, 840, 1095, 315);
    lblStopWait.Caption("at each stop");
    lblStopWait.Move(2460, 870, 1335, 255);
    for (forms::DTPicker* p : {&DTStopAfter, &DTStopWait}) {
        p->Format(forms::dtpCustom);
        p->CustomFormat("H'h 'm'm");
        p->UpDown(true);
    }
    // These start disabled; StopClick and WaitClick enable them from their check boxes.
    for (forms::Control* c :
         std::initializer_list<forms::Control*>{&txtStopTime, &UpDown6, &DTStopAfter, &DTStopWait})
        c->Enabled(false);

    // Every page but the first is hidden, so the controls match the tab that is shown.
    ShowTab(0);  // the dialog opens on "Driving Speeds"
}

// The Schedule page lists only the two frames, because their children are placed inside them.
// BringForward therefore also matches a control's container.
std::vector<std::vector<forms::Control*>> frmRouteOptions::TabPages() {
    return {
        {&lblInterstateHighway, &txtInterstateHighway, &UpDown1, &lblLimitedAccess,
         &txtLimitedAccess, &UpDown2, &lblOtherHighway, &txtOtherHighway, &UpDown3,
         &lblArterialRoads, &txtArterialRoads, &UpDown4, &lblStreets, &txtStreets, &UpDown5,
         &Label6, &cmdReset},
        {&lblCity, &txtCity, &cmbFuel, &lblHighway, &txtHighway, &Label3, &chkRefuel, &lblTank,
         &txtTankCapacity, &cmbFuelType, &lblFuel, &lblEmpty, &sldFuel, &lblFull, &lblFuelWarn,
         &sldFuelWarn},
        {&optFuel, &txtFuel, &cmbCost, &OptFixed, &txtFixed, &lblPerMile},
        {&Label5, &RoadReset_cmd, &lblDislike, &lblLike, &SliderILA, &lblILA, &SliderOH, &lblOH,
         &SliderAR, &lblAR, &SliderTR, &lblTR, &Label13},
        {&Frame1, &Frame2},
    };
}

// Every control is hidden or shown by page, so an index outside 0 to 4 hides all five pages.
void frmRouteOptions::ShowTab(int16_t tab) {
    std::vector<std::vector<forms::Control*>> pages = TabPages();
    for (size_t t = 0; t < pages.size(); ++t)
        for (forms::Control* c : pages[t]) c->Visible(static_cast<int16_t>(t) == tab);
}

// The combos are filled before the stored values are applied, because Loadvars sets their
// ListIndex and Text.
void frmRouteOptions::Form_Load() {
    for (const char* item : kFuelUnits) cmbFuel.AddItem(item);
    for (const char* item : kCostUnits) cmbCost.AddItem(item);
    for (const char* item : kFuelTypes) cmbFuelType.AddItem(item);
    cmbFuelType.Text("U.S. gallons");
    for (const char* item : kFlexibility) CmbFlex.AddItem(item);
    clsSettings& settings = DialogSettings();
    // Setting a check box runs its click handler, so a set flag enables its controls.
    chkRouteOptimize.Value(Checked(settings.RouteOptimize()));
    chkSummaryMap.Value(Checked(settings.SummaryMap()));
    chkWayPointList.Value(Checked(settings.WayPointList()));
    chkStop.Value(Checked(settings.StopFor()));
    chkWait.Value(Checked(settings.WaitFor()));
    chkRefuel.Value(Checked(settings.FuelWarn()));
    // CostType 0 means fuel price and any other value means fixed rate; OkClick writes back only 0
    // or 1.
    if (settings.CostType() == 0) {
        optFuel.Value(true);
        OptFixed.Value(false);
    } else {
        optFuel.Value(false);
        OptFixed.Value(true);
    }
    cmbResultOut.AddItem(kArrayFormula);
    cmbResultOut.AddItem(kSingleString);
    cmbResultOut.Text(kArrayFormula);
}

// Each value is applied in its own IgnoreErrors, so one unreadable or out-of-range setting leaves
// only its own control at the Designer or Form_Load default.
void frmRouteOptions::Loadvars() {
    clsSettings& s = DialogSettings();
    auto number = [](double value) { return runtime::CStr(Variant(value)); };
    // A stored fractional speed shows as the whole number the box can hold.
    auto speed = [](double value) { return runtime::CStr(Variant(runtime::RoundEven(value))); };
    IgnoreErrors([&] { cmbFuel.ListIndex(static_cast<int16_t>(s.CityUnits() - 1)); });
    IgnoreErrors([&] { cmbCost.ListIndex(static_cast<int16_t>(s.CostUnits() - 1)); });
    IgnoreErrors([&] { txtCity.Text(number(s.CityMPG())); });
    IgnoreErrors([&] { txtHighway.Text(number(s.HighwayMPG())); });
    IgnoreErrors([&] { txtFixed.Text(number(s.CostFixedRate())); });
    IgnoreErrors([&] { txtFuel.Text(number(s.CostFuel())); });
    IgnoreErrors([&] { txtInterstateHighway.Text(speed(s.InterstateHighway())); });
    IgnoreErrors([&] { txtLimitedAccess.Text(speed(s.LimitedAccess())); });
    IgnoreErrors([&] { txtOtherHighway.Text(speed(s.OtherHighway())); });
    IgnoreErrors([&] { txtArterialRoads.Text(speed(s.ArterialRoads())); });
    IgnoreErrors([&] { txtStreets.Text(speed(s.Streets())); });
    IgnoreErrors([&] { SliderILA.Value(SliderValue(s.RoadILA())); });
    IgnoreErrors([&] { SliderOH.Value(SliderValue(s.RoadOH())); });
    IgnoreErrors([&] { SliderAR.Value(SliderValue(s.RoadAR())); });
    IgnoreErrors([&] { SliderTR.Value(SliderValue(s.RoadTR())); });
    IgnoreErrors([&] { txtTankCapacity.Text(number(s.TankCapacity())); });
    IgnoreErrors([&] { cmbFuelType.ListIndex(static_cast<int16_t>(s.FuelType() - 1)); });
    IgnoreErrors([&] { sldFuel.Value(SliderValue(s.FuelStart())); });
    IgnoreErrors([&] { sldFuelWarn.Value(SliderValue(s.TankWarn())); });
    // DirArray holds the output index directly, with no 1-based shift.
    IgnoreErrors([&] { cmbResultOut.ListIndex(s.DirArray()); });
    IgnoreErrors([&] { SetPicker(DTStart, s.StartTime()); });
    IgnoreErrors([&] { SetPicker(DTEnd, s.EndTime()); });
    IgnoreErrors([&] { CmbFlex.Text(s.Flexibility()); });
    // StopTime is shown as an integer text; the box's three-character limit applies only to
    // typing.
    IgnoreErrors([&] { txtStopTime.Text(std::to_string(s.StopTime())); });
    IgnoreErrors([&] { SetPicker(DTStopAfter, s.StopAfter()); });
    IgnoreErrors([&] { SetPicker(DTStopWait, s.StopWait()); });
}

// Only the refuel group is switched; the fuel economy boxes above it stay enabled.
void frmRouteOptions::RefuelClick() {
    bool on = chkRefuel.Value() == forms::vbChecked;
    for (forms::Control* c : std::initializer_list<forms::Control*>{
             &lblTank, &lblFuel, &lblFuelWarn, &lblFull, &lblEmpty, &txtTankCapacity, &cmbFuelType,
             &sldFuel, &sldFuelWarn})
        c->Enabled(on);
}

// The wait picker is left alone here, because chkWait governs it on its own through WaitClick.
void frmRouteOptions::StopClick() {
    bool on = chkStop.Value() == forms::vbChecked;
    for (forms::Control* c :
         std::initializer_list<forms::Control*>{&txtStopTime, &DTStopAfter, &UpDown6})
        c->Enabled(on);
}

void frmRouteOptions::WaitClick() {
    DTStopWait.Enabled(chkWait.Value() == forms::vbChecked);
}

// The box texts change to fixed defaults, but nothing is stored until OK.
void frmRouteOptions::ResetSpeeds() {
    IgnoreErrors([&] { txtInterstateHighway.Text("65"); });
    IgnoreErrors([&] { txtLimitedAccess.Text("60"); });
    IgnoreErrors([&] { txtOtherHighway.Text("50"); });
    IgnoreErrors([&] { txtArterialRoads.Text("35"); });
    IgnoreErrors([&] { txtStreets.Text("20"); });
}

// 50 is the middle of the 0 to 100 range, which OkClick stores as 0.5.
void frmRouteOptions::ResetRoads() {
    for (forms::Slider* s : {&SliderILA, &SliderOH, &SliderAR, &SliderTR})
        IgnoreErrors([&] { s->Value(50); });
}

// This selects the tab whose page lists the box or its container. For example, txtStopTime sits in
// Frame2, which is listed on the Schedule page. It then tries to focus the box.
void frmRouteOptions::BringForward(forms::Control& box) {
    std::vector<std::vector<forms::Control*>> pages = TabPages();
    for (size_t t = 0; t < pages.size(); ++t)
        for (forms::Control* c : pages[t])
            if (c == &box || c == box.Container()) SSTab1.Tab(static_cast<int16_t>(t));
    // A disabled box cannot take the focus: it stays where it was.
    IgnoreErrors([&] { box.SetFocus(); });
}

// There are three phases: the table checks, the conversions of speeds and minutes, and only then
// the writes. Every refusal returns before the first Set call, so the settings are never half
// updated.
void frmRouteOptions::OkClick() {
    const Check checks[] = {
        {txtCity, "You must enter the City MPG in order to continue.",
         "You must enter a numeric City MPG in order to continue.",
         "You must enter a numeric City MPG > 0 in order to continue."},
        {txtHighway, "You must enter the Highway MPG in order to continue.",
         "You must enter a numeric Highway MPG in order to continue.",
         "You must enter a numeric Highway MPG > 0 in order to continue."},
        {txtTankCapacity, "You must enter the tank capacity in order to continue.",
         "You must enter a numeric tank capacity in order to continue.",
         "You must enter a numeric tank capacity > 0 in order to continue."},
        {txtFixed, "You must enter the Fixed Cost Rate in order to continue.",
         "You must enter a numeric Fixed Cost Rate in order to continue.",
         "You must enter a numeric Fixed Cost Rate > 0 in order to continue."},
        {txtFuel, "You must enter the Fuel Cost in order to continue.",
         "You must enter a numeric Fuel Cost in order to continue.",
         "You must enter a numeric Fuel Cost  > 0 in order to continue."},
    };
    auto refuse = [this](const char* message, forms::Control& box) {
        forms::MsgBox(message, forms::vbOKOnly + forms::vbExclamation, kMissingDataTitle);
        BringForward(box);
    };
    // The boxes are checked in table order and the first failure ends the checks. For example,
    // "abc" in the City box shows its not-numeric message and the later boxes are not looked at.
    for (const Check& c : checks) {
        const std::string text = c.box.Text();
        const char* message = nullptr;
        if (text.empty())
            message = c.empty;
        else if (!runtime::IsNumeric(Variant(text)))
            message = c.notNumeric;
        else if (runtime::CDbl(Variant(text)) <= 0)
            message = c.notPositive;
        if (message) return refuse(message, c.box);
    }

    // Every value is converted before the first is written.
    auto convert = [](const std::function<Variant()>& conversion) -> std::optional<Variant> {
        try {
            return conversion();
        } catch (const runtime::Error&) {
            return std::nullopt;
        }
    };
    std::optional<Variant> speeds[5];
    forms::TextBox* speedBoxes[5] = {&txtInterstateHighway, &txtLimitedAccess, &txtOtherHighway,
                                     &txtArterialRoads, &txtStreets};
    for (int i = 0; i < 5; ++i) {
        forms::TextBox& box = *speedBoxes[i];
        // Empty or non-numeric speed text fails here, since the speed boxes have no entry in the
        // checks table.
        speeds[i] = convert([&] { return Variant(runtime::CDbl(Variant(box.Text()))); });
        if (!speeds[i]) return refuse(kSpeedMessage, box);
        // A speed stored from outside may be 0, which no route can be driven at.
        if (speeds[i]->Dbl() <= 0) return refuse(kSpeedNotPositive, box);
    }
    // A pasted number of more digits than can be typed is out of range, not unreadable.
    const Variant minutesText(txtStopTime.Text());
    // Non-numeric text skips the range check and is refused by the conversion below. Numeric
    // "1234" or "-1" is refused here with the range message.
    if (runtime::IsNumeric(minutesText)) {
        const double typed = runtime::CDbl(minutesText);
        if (typed < 0 || runtime::RoundEven(typed) > 999)
            return refuse(kStopTimeRange, txtStopTime);
    }
    std::optional<Variant> minutes = convert([&] { return Variant(runtime::CInt(minutesText)); });
    if (!minutes) return refuse(kStopTimeMessage, txtStopTime);

    // These conversions follow checks that proved each text numeric and above 0.
    const double cityMPG = runtime::CDbl(Variant(txtCity.Text()));
    const double highwayMPG = runtime::CDbl(Variant(txtHighway.Text()));
    const double fixedRate = runtime::CDbl(Variant(txtFixed.Text()));
    const double fuelCost = runtime::CDbl(Variant(txtFuel.Text()));
    const double tank = runtime::CDbl(Variant(txtTankCapacity.Text()));
    // The picker texts are read before any write, like every other value.
    const std::string startTime = PickerTimeText(DTStart);
    const std::string endTime = PickerTimeText(DTEnd);
    const std::string stopAfter = PickerTimeText(DTStopAfter);
    const std::string stopWait = PickerTimeText(DTStopWait);

    clsSettings& s = DialogSettings();
    // The 1-based units are the reverse of Loadvars' subtraction.
    s.SetCityUnits(static_cast<int16_t>(cmbFuel.ListIndex() + 1));
    s.SetCostUnits(static_cast<int16_t>(cmbCost.ListIndex() + 1));
    s.SetCityMPG(cityMPG);
    s.SetHighwayMPG(highwayMPG);
    s.SetCostFixedRate(fixedRate);
    s.SetCostFuel(fuelCost);
    s.SetInterstateHighway(speeds[0]->Dbl());
    s.SetLimitedAccess(speeds[1]->Dbl());
    s.SetOtherHighway(speeds[2]->Dbl());
    s.SetArterialRoads(speeds[3]->Dbl());
    s.SetStreets(speeds[4]->Dbl());
    // A slider at 75 is stored as 0.75.
    s.SetRoadILA(SliderILA.Value() / 100.0);
    s.SetRoadOH(SliderOH.Value() / 100.0);
    s.SetRoadAR(SliderAR.Value() / 100.0);
    s.SetRoadTR(SliderTR.Value() / 100.0);
    s.SetFuelStart(sldFuel.Value() / 100.0);
    s.SetTankWarn(sldFuelWarn.Value() / 100.0);
    s.SetTankCapacity(tank);
    s.SetFuelType(static_cast<int16_t>(cmbFuelType.ListIndex() + 1));
    s.SetCostType(optFuel.Value() ? 0 : 1);
    s.SetRouteOptimize(Flag(chkRouteOptimize));
    s.SetSummaryMap(Flag(chkSummaryMap));
    s.SetWayPointList(Flag(chkWayPointList));
    s.SetDirArray(cmbResultOut.ListIndex());
    s.SetMPSet(1);
    s.SetStartTime(startTime);
    s.SetEndTime(endTime);
    s.SetFlexibility(CmbFlex.Text());
    s.SetStopFor(Flag(chkStop));
    s.SetStopTime(minutes->Int());
    s.SetStopAfter(stopAfter);
    s.SetStopWait(stopWait);
    s.SetWaitFor(Flag(chkWait));
    s.SetFuelWarn(Flag(chkRefuel));
    // Unload happens only after every setting has been written.
    Unload();
}

frmRouteOptions& RouteOptionsForm() {
    return DefaultInstance<frmRouteOptions>();
}

// Load fills the combos and the flags, Loadvars then needs those items to set ListIndex and Text,
// and the modal Show returns before the final Unload.
void ShowRouteOptions() {
    frmRouteOptions& form = RouteOptionsForm();
    form.Load();
    form.Loadvars();
    form.Show(forms::vbModal);
    form.Unload();
}

}  // namespace qip
