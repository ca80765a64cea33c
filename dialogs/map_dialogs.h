#pragma once
// The formula dialogs whose outputs include a map picture: the radius dialog (QIPRadius, or a
// radius or drive-time map), the route dialog (QIPRouteMP, or a route map) and the location
// dialog (QIPLocateMP, or a location map).
#include <memory>
#include <string>

#include "dialogs/frame.h"
#include "menus/full_drop.h"

namespace qip {

class frmInsertZipCodeRadiusData : public FormulaDialogForm {
  public:
    frmInsertZipCodeRadiusData();

    void LoadFields() override;
    void Loadvars() override;

    forms::Label lblInstructions{*this, "lblInstructions"};
    forms::Label Label1{*this, "Label1"};
    forms::TextBox txtZipCode1{*this, "txtZipCode1"};
    // In the order of the tab stops: the unit stands left of the radius in the row they share.
    forms::Label Label2{*this, "Label2"};
    forms::ComboBox cmbDistanceIn{*this, "cmbDistanceIn"};
    forms::Label Label3{*this, "Label3"};
    forms::TextBox txtRadius{*this, "txtRadius"};
    forms::Label Label4{*this, "Label4"};
    forms::ComboBox cmbResultOut{*this, "cmbResultOut"};
    forms::Label Label5{*this, "Label5"};
    forms::TextBox txtNumber{*this, "txtNumber"};
    forms::Label lblDatabase{*this, "lblDatabase"};
    forms::ComboBox cmbDatabase{*this, "cmbDatabase"};
    kpButtons_H cmdOK{*this, "cmdOK"};
    kpButtons_H cmdCancel{*this, "cmdCancel"};

    bool Canada_flg = false;

  protected:
    void Designer() override;
    void Form_Load() override;

  private:
    void ResultOutClick();
    void OkAction();
    // The checks and the output; false when a check failed or the output stopped.
    bool Ok();
};

class frmInsertRouteData : public FormulaDialogForm {
  public:
    frmInsertRouteData();

    void LoadFields() override;
    void Loadvars() override;

    forms::Label lblInstructions{*this, "lblInstructions"};
    forms::Label Label1{*this, "Label1"};
    forms::TextBox txtAddress1{*this, "txtAddress1"};
    forms::Label Label2{*this, "Label2"};
    forms::TextBox txtAddress2{*this, "txtAddress2"};
    forms::Label Label3{*this, "Label3"};
    forms::ComboBox cmbRouteOption{*this, "cmbRouteOption"};
    forms::Label Label4{*this, "Label4"};
    forms::ComboBox cmbRouteCalc{*this, "cmbRouteCalc"};
    forms::CommandButton cmdSettings{*this, "cmdSettings"};
    kpButtons_H cmdOK{*this, "cmdOK"};
    kpButtons_H cmdCancel{*this, "cmdCancel"};

  protected:
    void Designer() override;
    void Form_Load() override;
    void Form_Unload(int16_t& cancel) override;

  private:
    void OkAction();
    runtime::Ref<CFullDrop> fullDrop_;
};

class frmInsertLocateData : public FormulaDialogForm {
  public:
    frmInsertLocateData();

    void LoadFields() override;
    void Loadvars() override;

    forms::Label Label1{*this, "Label1"};
    forms::Frame Frame1{*this, "Frame1"};
    forms::OptionButton Option1{*this, "Option1", &Frame1};
    forms::OptionButton Option2{*this, "Option2", &Frame1};
    forms::Label lblAddress{*this, "lblAddress"};
    forms::TextBox txtAddress1{*this, "txtAddress1"};
    forms::Frame Frame2{*this, "Frame2"};
    forms::Label lblStreet{*this, "lblStreet", &Frame2};
    forms::TextBox txtStreet{*this, "txtStreet", &Frame2};
    forms::Label lblCity{*this, "lblCity", &Frame2};
    forms::TextBox txtCity{*this, "txtCity", &Frame2};
    forms::Label lblState{*this, "lblState", &Frame2};
    forms::TextBox txtState{*this, "txtState", &Frame2};
    forms::Label lblZip{*this, "lblZip", &Frame2};
    forms::TextBox txtZip{*this, "txtZip", &Frame2};
    forms::Label lblCountry{*this, "lblCountry", &Frame2};
    forms::ComboBox cmbCountry{*this, "cmbCountry", &Frame2};
    forms::Label Label6{*this, "Label6", &Frame2};
    forms::Label Label7{*this, "Label7"};
    forms::ComboBox cmbFindOption{*this, "cmbFindOption"};
    forms::CheckBox Check1{*this, "Check1"};
    kpButtons_H cmdOK{*this, "cmdOK"};
    kpButtons_H cmdCancel{*this, "cmdCancel"};

  protected:
    void Designer() override;
    void Form_Load() override;
    void Form_Unload(int16_t& cancel) override;

  private:
    // Enables the multi-line side (or the single line) and puts the focus into it.
    void AddressMode(bool multiLine);
    void OkAction();
    runtime::Ref<CFullDrop> fullDrop_;
};

}  // namespace qip
