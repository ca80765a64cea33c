#pragma once
// frmRouteOptions: the route preferences of the settings store (fuel, driving costs, speeds, road
// types, the driving day and the route formulas' outputs). OK writes them all and sets MPSet, so
// the route functions apply them at their next refresh. Opened modally from the Application
// Settings dialog and from the route formula dialog through ShowRouteOptions.
#include <cstdint>
#include <string>
#include <vector>

#include "controls/kp_buttons.h"
#include "platform/forms/forms.h"

namespace qip {

class frmRouteOptions : public forms::Form {
  public:
    frmRouteOptions();

    // The stored preferences into the controls the Load event leaves; each assignment that fails
    // leaves its control as it was.
    void Loadvars();

    // Declared in tab order: the tabs' controls row by row, the column beside them, OK and Cancel.
    forms::SSTab SSTab1{*this, "SSTab1"};

    // "Driving Speeds"
    forms::Label lblInterstateHighway{*this, "lblInterstateHighway", &SSTab1};
    forms::TextBox txtInterstateHighway{*this, "txtInterstateHighway", &SSTab1};
    forms::UpDown UpDown1{*this, "UpDown1", &SSTab1};
    forms::Label lblLimitedAccess{*this, "lblLimitedAccess", &SSTab1};
    forms::TextBox txtLimitedAccess{*this, "txtLimitedAccess", &SSTab1};
    forms::UpDown UpDown2{*this, "UpDown2", &SSTab1};
    forms::Label Label6{*this, "Label6", &SSTab1};
    forms::CommandButton cmdReset{*this, "cmdReset", &SSTab1};
    forms::Label lblOtherHighway{*this, "lblOtherHighway", &SSTab1};
    forms::TextBox txtOtherHighway{*this, "txtOtherHighway", &SSTab1};
    forms::UpDown UpDown3{*this, "UpDown3", &SSTab1};
    forms::Label lblArterialRoads{*this, "lblArterialRoads", &SSTab1};
    forms::TextBox txtArterialRoads{*this, "txtArterialRoads", &SSTab1};
    forms::UpDown UpDown4{*this, "UpDown4", &SSTab1};
    forms::Label lblStreets{*this, "lblStreets", &SSTab1};
    forms::TextBox txtStreets{*this, "txtStreets", &SSTab1};
    forms::UpDown UpDown5{*this, "UpDown5", &SSTab1};

    // "Fuel"
    forms::Label lblCity{*this, "lblCity", &SSTab1};
    forms::TextBox txtCity{*this, "txtCity", &SSTab1};
    forms::ComboBox cmbFuel{*this, "cmbFuel", &SSTab1};
    forms::Label lblHighway{*this, "lblHighway", &SSTab1};
    forms::TextBox txtHighway{*this, "txtHighway", &SSTab1};
    forms::Label Label3{*this, "Label3", &SSTab1};
    forms::CheckBox chkRefuel{*this, "chkRefuel", &SSTab1};
    forms::Label lblTank{*this, "lblTank", &SSTab1};
    forms::TextBox txtTankCapacity{*this, "txtTankCapacity", &SSTab1};
    forms::ComboBox cmbFuelType{*this, "cmbFuelType", &SSTab1};
    forms::Label lblFuel{*this, "lblFuel", &SSTab1};
    forms::Label lblEmpty{*this, "lblEmpty", &SSTab1};
    forms::Slider sldFuel{*this, "sldFuel", &SSTab1};
    forms::Label lblFull{*this, "lblFull", &SSTab1};
    forms::Label lblFuelWarn{*this, "lblFuelWarn", &SSTab1};
    forms::Slider sldFuelWarn{*this, "sldFuelWarn", &SSTab1};

    // "Driving Costs"
    forms::OptionButton optFuel{*this, "optFuel", &SSTab1};
    forms::TextBox txtFuel{*this, "txtFuel", &SSTab1};
    forms::ComboBox cmbCost{*this, "cmbCost", &SSTab1};
    forms::OptionButton OptFixed{*this, "OptFixed", &SSTab1};
    forms::TextBox txtFixed{*this, "txtFixed", &SSTab1};
    forms::Label lblPerMile{*this, "lblPerMile", &SSTab1};

    // "Road Types"
    forms::Label Label5{*this, "Label5", &SSTab1};
    forms::CommandButton RoadReset_cmd{*this, "RoadReset_cmd", &SSTab1};
    forms::Label lblDislike{*this, "lblDislike", &SSTab1};
    forms::Label lblLike{*this, "lblLike", &SSTab1};
    forms::Slider SliderILA{*this, "SliderILA", &SSTab1};
    forms::Label lblILA{*this, "lblILA", &SSTab1};
    forms::Slider SliderOH{*this, "SliderOH", &SSTab1};
    forms::Label lblOH{*this, "lblOH", &SSTab1};
    forms::Slider SliderAR{*this, "SliderAR", &SSTab1};
    forms::Label lblAR{*this, "lblAR", &SSTab1};
    forms::Slider SliderTR{*this, "SliderTR", &SSTab1};
    forms::Label lblTR{*this, "lblTR", &SSTab1};
    forms::Label Label13{*this, "Label13", &SSTab1};

    // "Schedule"
    forms::Frame Frame1{*this, "Frame1", &SSTab1};
    forms::Label lblStart{*this, "lblStart", &Frame1};
    forms::DTPicker DTStart{*this, "DTStart", &Frame1};
    forms::Label lblFlex{*this, "lblFlex", &Frame1};
    forms::ComboBox CmbFlex{*this, "CmbFlex", &Frame1};
    forms::Label lblEnd{*this, "lblEnd", &Frame1};
    forms::DTPicker DTEnd{*this, "DTEnd", &Frame1};
    forms::Frame Frame2{*this, "Frame2", &SSTab1};
    forms::CheckBox chkStop{*this, "chkStop", &Frame2};
    forms::TextBox txtStopTime{*this, "txtStopTime", &Frame2};
    forms::UpDown UpDown6{*this, "UpDown6", &Frame2};
    forms::Label lblStopAfter{*this, "lblStopAfter", &Frame2};
    forms::DTPicker DTStopAfter{*this, "DTStopAfter", &Frame2};
    forms::CheckBox chkWait{*this, "chkWait", &Frame2};
    forms::DTPicker DTStopWait{*this, "DTStopWait", &Frame2};
    forms::Label lblStopWait{*this, "lblStopWait", &Frame2};

    forms::CheckBox chkRouteOptimize{*this, "chkRouteOptimize"};
    forms::Frame frmTripSummary{*this, "frmTripSummary"};
    forms::CheckBox chkSummaryMap{*this, "chkSummaryMap", &frmTripSummary};
    forms::CheckBox chkWayPointList{*this, "chkWayPointList", &frmTripSummary};
    forms::Label Label14{*this, "Label14"};
    forms::ComboBox cmbResultOut{*this, "cmbResultOut"};
    kpButtons_H cmdOK{*this, "cmdOK"};
    kpButtons_H cmdCancel{*this, "cmdCancel"};

  protected:
    void Designer() override;
    void Form_Load() override;

  private:
    // The controls that sit on each tab: only the front tab's are shown.
    std::vector<std::vector<forms::Control*>> TabPages();
    void ShowTab(int16_t tab);
    void BringForward(forms::Control& box);
    void OkClick();
    void RefuelClick();
    void StopClick();
    void WaitClick();
    void ResetSpeeds();
    void ResetRoads();
    // The key, change and focus-loss filters of the text boxes.
    void AttachFilters();
};

// Load, Loadvars and a modal show; the dialog unloads itself when it closes.
void ShowRouteOptions();
// The dialog's single instance.
frmRouteOptions& RouteOptionsForm();

// The text a time picker's value is stored as: the locale's long time of its time of day.
std::string PickerTimeText(const forms::DTPicker& picker);

}  // namespace qip
