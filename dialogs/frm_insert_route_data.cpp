// The route dialog: a QIPRouteMP formula through two addresses or a range of waypoints, written
// into the active cell or as an array over a block sized from the expected result; or a route
// map of the same waypoints.
#include "dialogs/frm_route_options.h"
#include "dialogs/map_dialogs.h"
#include "maps/map_pictures.h"
#include "platform/system/system.h"
#include "runtime/convert.h"

namespace qip {

using runtime::Ref;
using runtime::Variant;

namespace {

// Route option list: text and the route type code written into the formula.
constexpr std::pair<const char*, int16_t> kRouteOptions[] = {
    {"Preferred Route", 2}, {"Shortest Route", 1}, {"Quickest Route", 0}};
// The order matters: the chosen index becomes the formula's output code. The map entry at 6 is
// taken out, so every entry after it moves down by one.
constexpr const char* kRouteCalcs[] = {"Distance in Miles",        "Distance in Kilometers",
                                       "Driving Time in Minutes",  "Driving Time In Hours",
                                       "Driving Time in Days",     "Driving Cost",
                                       "Insert Route Map",         "Directions in Miles",
                                       "Directions in Kilometers", "WayPoints",
                                       "Trip Duration in Hours",   "Trip Summary (miles)",
                                       "Trip Summary (km)"};
// Choosing this entry inserts a route map instead of writing a formula.
constexpr int kRouteMapIndex = 6;
// The limit named in the message shown when a range holds more waypoints than this.
constexpr int32_t kMaxWaypoints = 200;

}  // namespace

frmInsertRouteData::frmInsertRouteData() : FormulaDialogForm("frmInsertRouteData") {
    StandardButtons(cmdOK, cmdCancel);
    cmdOK.Click.Connect([this] { OkAction(); });
    // The route options open over this dialog, which reads nothing back from them.
    cmdSettings.Click.Connect([] { ShowRouteOptions(); });
}

void frmInsertRouteData::Designer() {
    DialogWindow("Insert QIPRouteMP Function (Requires Microsoft MapPoint)", false, 6015, 3000);
    CornerButtons(cmdOK, cmdCancel);
    lblInstructions.Caption("Calculate the driving distance or time between addresses.");
    lblInstructions.Move(120, 120, 4305, 435);
    Label1.Caption("Address 1 (or Address Range):");
    Label1.Move(120, 615, 4305, 255);
    txtAddress1.Move(120, 870, 4305, 315);
    Label2.Caption("Address 2:");
    Label2.Move(120, 1305, 4305, 255);
    txtAddress2.Move(120, 1560, 4305, 315);
    Label3.Caption("Route Option");
    Label3.Move(120, 2085, 1755, 255);
    cmbRouteOption.Style(forms::vbComboDropdownList);
    cmbRouteOption.Move(1980, 2040, 2445, 315);
    Label4.Caption("Route Calculation");
    Label4.Move(120, 2565, 1755, 255);
    cmbRouteCalc.Style(forms::vbComboDropdownList);
    cmbRouteCalc.Move(1980, 2520, 2445, 315);
    // In the column of OK and Cancel, beside the last list: last in the tab order, as declared.
    cmdSettings.Caption("Route Settings");
    cmdSettings.Move(4545, 2475, 1335, 405);
}

void frmInsertRouteData::Form_Load() {
    for (const auto& option : kRouteOptions) cmbRouteOption.AddItem(option.first);
    for (const char* calc : kRouteCalcs) cmbRouteCalc.AddItem(calc);
    // Default picks; Loadvars may replace them with the stored indices.
    cmbRouteOption.Text("Quickest Route");
    cmbRouteCalc.Text("Distance in Miles");
    // The calculation list opens tall enough for all its entries.
    fullDrop_ = runtime::Make<CFullDrop>();
    fullDrop_->hWnd(cmbRouteCalc.hWnd());
}

void frmInsertRouteData::Form_Unload(int16_t&) {
    // Releases the drop-down helper made in Form_Load.
    fullDrop_ = nullptr;
}

void frmInsertRouteData::LoadFields() {
    // The active cell's value prefills the first address. Any error leaves the box as it was.
    IgnoreErrors([&] { txtAddress1.Text(CellValueText(objExcel->ActiveCell()->Value())); });
}

void frmInsertRouteData::Loadvars() {
    clsSettings& settings = DialogSettings();
    // A stored index the list refuses is ignored, and the default from Form_Load stays.
    IgnoreErrors([&] { cmbRouteOption.ListIndex(settings.RouteOption()); });
    IgnoreErrors([&] { cmbRouteCalc.ListIndex(settings.RouteCalc()); });
}

void frmInsertRouteData::OkAction() {
    RunOk([&] {
        const std::string address1 = txtAddress1.Text();
        const std::string address2 = txtAddress2.Text();
        const bool reference1 = !address1.empty() && IsRangeRef(address1);
        // Two addresses are needed unless the first is a reference and the second is empty.
        // "Seattle" alone is refused, while "A1:A5" alone is taken as a waypoint range.
        if (address1.empty() || (address2.empty() && !reference1)) {
            forms::MsgBox("You must enter two addresses in order to continue.",
                          forms::vbOKOnly + forms::vbExclamation, kMissingDataTitle);
            if (address1.empty()) IgnoreErrors([&] { txtAddress1.SetFocus(); });
            // With both boxes empty the focus ends on the second box, because its call comes last.
            if (address2.empty()) IgnoreErrors([&] { txtAddress2.SetFocus(); });
            return;
        }
        // A reference in the first box with a non-empty second box stays in two-address mode, and
        // the cell's text is then read as the first address.
        const bool rangeMode = address2.empty() && reference1;
        Ref<excel::Range> waypointRange;
        if (rangeMode) {
            waypointRange = objExcel->Range(address1);
            // Counted, not read: a whole column is refused without reading its cells.
            if (waypointRange->Count() == 1) {
                forms::MsgBox("Address1 must contain multiple waypoints when Address 2 is empty.",
                              forms::vbOKOnly + forms::vbExclamation, kMissingDataTitle);
                return;
            }
        }

        clsSettings& settings = DialogSettings();
        // Choices are saved before any later check, so they persist even when the run stops below.
        settings.SetRouteOption(cmbRouteOption.ListIndex());
        settings.SetRouteCalc(cmbRouteCalc.ListIndex());
        // Stays 0 if the text matches no option; "Shortest Route" gives 1.
        int16_t routeType = 0;
        for (const auto& option : kRouteOptions)
            if (cmbRouteOption.Text() == option.first) routeType = option.second;
        // The dialog is hidden from here on, so each later return leaves it closed with nothing
        // written.
        Hide();
        int index = cmbRouteCalc.ListIndex();

        std::vector<Variant> waypoints;
        int32_t count = 0;
        if (rangeMode) {
            count = waypointRange->Count();
            if (count > kMaxWaypoints) {
                forms::MsgBox("Please use 200 waypoints or less.",
                              forms::vbOKOnly + forms::vbExclamation, "WayPoint Maximum Reached");
                return;
            }
            // A stored optimize value of -1 with more than five waypoints asks first, and
            // answering No stops without writing.
            if (settings.RouteOptimize() == -1 && count > 5 &&
                forms::MsgBox("You have requested to optimize " + std::to_string(count) +
                                  " waypoints. This may take a number minutes to run. Do you wish "
                                  "to proceed?",
                              forms::vbYesNo, "Alert") == forms::vbNo)
                return;
            // A zero-based array of count texts, filled from the range's one-based items. It
            // becomes a single element of waypoints, so range mode passes one array and address
            // mode passes two texts.
            runtime::Array texts(0, count - 1);
            for (int32_t i = 1; i <= count; ++i)
                texts(i - 1) = Variant(runtime::CStr(waypointRange->Item(i)->Text()));
            waypoints.emplace_back(std::move(texts));
        } else {
            std::string first = address1, second = address2;
            // References are read as cell text for the map, while the formula below keeps them as
            // references.
            if (reference1) first = runtime::CStr(objExcel->Range(address1)->Text());
            if (IsRangeRef(address2)) second = runtime::CStr(objExcel->Range(address2)->Text());
            waypoints = {Variant(first), Variant(second)};
        }

        if (index == kRouteMapIndex) {
            // The map path writes no formula and asks nothing about overwriting.
            InsertRouteMap(objExcel, routeType, waypoints);
            return;
        }

        // Index 7 "Directions in Miles" gives 6, index 9 "WayPoints" gives 8 and index 11 "Trip
        // Summary (miles)" gives 10. Indices below 6 pass unchanged.
        const int output = index > kRouteMapIndex ? index - 1 : index;
        // Typed addresses in quotes, references bare.
        std::string formula =
            "=QIPRouteMP(" + std::to_string(routeType) + "," + std::to_string(output) + "," +
            (rangeMode
                 ? address1
                 : (reference1 ? address1 : FormulaText(address1)) + "," + RefOrQuoted(address2)) +
            ")";

        OldArray old;
        // A refused overwrite ends the run here. old carries what ReplaceOld needs for the writes
        // below.
        if (!ConfirmOverwrite(old)) return;
        Ref<excel::Range> active = objExcel->ActiveCell();
        const int32_t firstRow = active->Row(), firstColumn = active->Column();
        // A DirArray setting of 0 turns waypoints and directions into array formulas; otherwise
        // they go into the active cell alone.
        const bool asArray = settings.DirArray() == 0;
        int32_t rows = 0, columns = 1;
        // Waypoints get one row each: ten from a range give a 10-by-1 block, and two addresses
        // give a 2-by-1 block.
        if (asArray && output == 8) {
            rows = rangeMode ? count : 2;
        } else if (asArray && (output == 6 || output == 7)) {
            // Directions get a fixed block of 1000 rows.
            rows = 1000;
        } else if (output == 10 || output == 11) {
            // Trip summaries take three columns whatever DirArray says. They get 5 rows, or, when
            // WayPointList is non-zero, 5 plus one per waypoint (7 for two addresses).
            columns = 3;
            rows = settings.WayPointList() == 0 ? 5 : rangeMode ? 5 + count : 7;
        } else {
            // Every other output, and waypoints or directions when not written as an array, is a
            // plain formula in the active cell.
            return ReplaceOld(old, [&] { active->SetValue(Variant(formula)); });
        }

        Ref<excel::Worksheet> sheet = objExcel->ActiveSheet();
        // From C3 with 10 rows and 3 columns, the block is C3:E12.
        const int32_t lastRow = firstRow + rows - 1, lastColumn = firstColumn + columns - 1;
        Ref<excel::Range> block =
            sheet->Range(sheet->Cells(firstRow, firstColumn), sheet->Cells(lastRow, lastColumn));
        // The guard against writing over the waypoints; a range on another sheet cannot meet
        // the block.
        if (rangeMode && waypointRange->Worksheet() == sheet &&
            objExcel->Intersect(block, waypointRange)) {
            forms::MsgBox(
                "This operation will overwrite your address range. Please select another cell and "
                "try again.",
                forms::vbOKOnly + forms::vbCritical, "Alert");
            return;
        }
        ReplaceOld(old, [&] {
            // The block is selected so the array formula fills all of it.
            block->Select();
            objExcel->Selection()->SetFormulaArray(formula);
        });

        // With a stored SummaryMap of -1, a trip summary also gets a map two rows below its block,
        // e.g. at C14 for a block ending at row 12, after a one-second pause.
        if ((output == 10 || output == 11) && settings.SummaryMap() == -1) {
            sys::Sleep(1000);
            sheet->Cells(lastRow + 2, firstColumn)->Select();
            InsertRouteMap(objExcel, routeType, waypoints);
        }
    });
}

}  // namespace qip
