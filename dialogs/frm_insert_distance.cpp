// The distance dialogs: between two ZIP codes (QIPDistance) and between two waypoints given by
// latitude and longitude (QIPDistance2WP).
#include "dialogs/formula_dialogs.h"
#include "runtime/convert.h"
#include "settings/store.h"

namespace qip {

using runtime::Variant;

namespace {

// The order matches the list index stored in the settings: 0 miles, 1 kilometers, 2 nautical
// miles.
constexpr const char* kUnits[] = {"distance in miles", "distance in kilometers",
                                  "distance in nautical miles"};

void FillUnits(forms::ComboBox& list) {
    for (const char* unit : kUnits) list.AddItem(unit);
    // Miles is shown until Loadvars restores the stored index.
    list.Text(kUnits[0]);
}

// The end of a distance formula: nothing more for miles, the quoted unit otherwise.
std::string UnitEnding(const forms::ComboBox& list) {
    // The unit is chosen by the shown text, so miles, or any text not in kUnits, ends the formula
    // with no unit argument.
    std::string unit = list.Text();
    // For example, kilometers turns "=QIPDistance(A1,B1" into "=QIPDistance(A1,B1,\"KM\")".
    if (unit == kUnits[1]) return ",\"KM\")";
    if (unit == kUnits[2]) return ",\"NM\")";
    return ")";
}

}  // namespace

// ---- ZIP distance --------------------------------------------------------------------------
frmInsertZipCodeDistanceData::frmInsertZipCodeDistanceData()
    : FormulaDialogForm("frmInsertZipCodeDistanceData") {
    StandardButtons(cmdOK, cmdCancel);
    cmdOK.Click.Connect([this] { OkAction(); });
}

void frmInsertZipCodeDistanceData::Designer() {
    DialogWindow("Insert QIPDistance Function", false, 5430, 2100);
    CornerButtons(cmdOK, cmdCancel);
    lblInstructions.Move(120, 120, 3720, 435);
    Label1.Move(120, 705, 1875, 255);
    txtZipCode1.Move(2040, 660, 1815, 315);
    Label2.Move(120, 1185, 1875, 255);
    txtZipCode2.Move(2040, 1140, 1815, 315);
    cmbDistanceIn.Style(forms::vbComboDropdownList);
    cmbDistanceIn.Move(2040, 1620, 2295, 315);
}

void frmInsertZipCodeDistanceData::Form_Load() {
    // The Canada flag only changes the wording of the labels and messages, not the formula.
    Canada_flg = DialogSettings().CanadaFlag();
    lblInstructions.Caption(Canada_flg ? "Calculate distance between two Zips (Postal Codes)."
                                       : "Calculate the distance between two zip codes.");
    Label1.Caption(Canada_flg ? "Zip (Postal Code) 1" : "Zip Code 1");
    Label2.Caption(Canada_flg ? "Zip (Postal Code) 2" : "Zip Code 2");
    FillUnits(cmbDistanceIn);
}

void frmInsertZipCodeDistanceData::LoadFields() {
    // Only the first ZIP is prefilled from the active cell; an error value leaves it empty.
    IgnoreErrors([&] { txtZipCode1.Text(CellValueText(objExcel->ActiveCell()->Value())); });
}

void frmInsertZipCodeDistanceData::Loadvars() {
    IgnoreErrors([&] { cmbDistanceIn.ListIndex(DialogSettings().ZipCodeDistance()); });
}

void frmInsertZipCodeDistanceData::OkAction() {
    RunOk([&] {
        // Both boxes are tested together, and the focus goes to the first one even when only the
        // second is empty.
        if (txtZipCode1.Text().empty() || txtZipCode2.Text().empty())
            return MissingData(Canada_flg
                                   ? "You must enter two Zip (Postal Codes) in order to continue."
                                   : "You must enter two zip codes in order to continue.",
                               txtZipCode1);
        // Each ZIP goes in bare when Excel resolves it as a range, otherwise quoted, e.g. A2 stays
        // A2 and 90210 becomes "90210".
        std::string first = RefOrQuoted(txtZipCode1.Text());
        std::string second = RefOrQuoted(txtZipCode2.Text());
        // The unit index is stored before the write so the dialog reopens with it.
        DialogSettings().SetZipCodeDistance(cmbDistanceIn.ListIndex());
        // For example, A2, 90210 and kilometers give =QIPDistance(A2,"90210","KM").
        WriteFormula("=QIPDistance(" + first + "," + second + UnitEnding(cmbDistanceIn));
    });
}

// ---- waypoint distance ---------------------------------------------------------------------
frmInsertDistanceWPData::frmInsertDistanceWPData() : FormulaDialogForm("frmInsertDistanceWPData") {
    StandardButtons(cmdOK, cmdCancel);
    cmdOK.Click.Connect([this] { OkAction(); });
}

void frmInsertDistanceWPData::Designer() {
    DialogWindow("Insert QIPDistance2WP Function", false, 5685, 3735);
    CornerButtons(cmdOK, cmdCancel);
    lblInstructions.Caption("Calculate the distance between two Waypoints.");
    lblInstructions.Move(120, 120, 3960, 435);
    // Each waypoint's frame holds its latitude and longitude side by side, labelled above.
    Frame1.Caption("Waypoint 1");
    Frame1.Move(120, 600, 3960, 975);
    Frame2.Caption("Waypoint 2");
    Frame2.Move(120, 1695, 3960, 975);
    // Each frame gets the same layout: the label positions are measured within their own frame,
    // latitude on the left and longitude on the right.
    for (forms::Label* label : {&Label1, &Label3}) {
        label->Caption("Latitude");
        label->Move(120, 240, 1755, 255);
    }
    for (forms::Label* label : {&Label2, &Label4}) {
        label->Caption("Longitude");
        label->Move(2085, 240, 1755, 255);
    }
    for (forms::TextBox* box : {&txtLatitude1, &txtLatitude2}) box->Move(120, 495, 1755, 315);
    for (forms::TextBox* box : {&txtLongitude1, &txtLongitude2}) box->Move(2085, 495, 1755, 315);
    cmbDistanceIn.Style(forms::vbComboDropdownList);
    cmbDistanceIn.Move(120, 2790, 2295, 315);
    Label5.Caption("Please enter latitude and longitude values in decimal format.");
    Label5.Move(120, 3225, 5430, 390);
}

void frmInsertDistanceWPData::Form_Load() {
    // Waypoints have no Canadian wording, so only the unit list is filled at load.
    FillUnits(cmbDistanceIn);
}

void frmInsertDistanceWPData::LoadFields() {
    // Only the first latitude is prefilled from the active cell.
    IgnoreErrors([&] { txtLatitude1.Text(CellValueText(objExcel->ActiveCell()->Value())); });
}

void frmInsertDistanceWPData::Loadvars() {
    IgnoreErrors([&] { cmbDistanceIn.ListIndex(DialogSettings().Distance2WP()); });
}

void frmInsertDistanceWPData::OkAction() {
    RunOk([&] {
        // Each box carries its own three messages and whether the latitude bound of 90 or the
        // longitude bound of 180 applies.
        struct Box {
            forms::TextBox& box;
            bool latitude;
            const char* empty;
            const char* invalid;
            const char* outOfRange;
        };
        const Box boxes[] = {
            {txtLatitude1, true, "You must enter a latitude for WayPoint 1 to continue.",
             "You must enter a valid latitude for WayPoint 1 to continue.",
             "You must enter a valid latitude for WayPoint 1 between -90 and 90."},
            {txtLongitude1, false, "You must enter a longitude for WayPoint 1 to continue.",
             "You must enter a valid longtitude for WayPoint 1 to continue.",
             "You must enter a valid longtitude for WayPoint 1 between -180 and 180 to continue."},
            {txtLatitude2, true, "You must enter a latitude for WayPoint 2 to continue.",
             "You must enter a valid latitude for WayPoint 2 to continue.",
             "You must enter a valid latitude for WayPoint 2 between -90 and 90."},
            {txtLongitude2, false, "You must enter a longitude for WayPoint 2 to continue.",
             "You must enter a valid longtitude for WayPoint 2 to continue.",
             "You must enter a valid longtitude for WayPoint 2 between -180 and 180 to continue."},
        };
        // Each stage runs over all four boxes before the next one starts.
        for (const Box& b : boxes)
            if (b.box.Text().empty()) return MissingData(b.empty, b.box);
        // A box is a reference only when its text is not numeric and Excel resolves it as a range;
        // numeric text is always treated as a value.
        bool reference[4];
        for (int i = 0; i < 4; ++i) {
            const std::string& text = boxes[i].box.Text();
            reference[i] = !runtime::IsNumeric(Variant(text)) && IsRangeRef(text);
            // Text that is neither a number nor a reference stops here, e.g. "north" in a latitude
            // box.
            if (!runtime::IsNumeric(Variant(text)) && !reference[i])
                return MissingData(boxes[i].invalid, boxes[i].box);
        }
        // References skip the bound test because their values are only read when the formula is
        // computed.
        for (int i = 0; i < 4; ++i) {
            if (reference[i]) continue;
            double value = runtime::CDbl(Variant(boxes[i].box.Text()));
            // For example, -95 fails as a latitude (below -90) but passes as a longitude (within
            // -180 to 180).
            double bound = boxes[i].latitude ? 90 : 180;
            if (value < -bound || value > bound)
                return MissingData(boxes[i].outOfRange, boxes[i].box);
        }

        // The unit index is stored only once all four boxes have passed.
        DialogSettings().SetDistance2WP(cmbDistanceIn.ListIndex());
        std::string formula = "=QIPDistance2WP(";
        // The four arguments follow the boxes' order (latitude 1, longitude 1, latitude 2,
        // longitude 2), so 40.7, -74, B2, C2 with miles give =QIPDistance2WP("40.7","-74",B2,C2).
        for (int i = 0; i < 4; ++i) {
            const std::string& text = boxes[i].box.Text();
            if (i > 0) formula += ",";
            formula += RefOrQuoted(text);
        }
        WriteFormula(formula + UnitEnding(cmbDistanceIn));
    });
}

}  // namespace qip
