#pragma once
// frmMainSettings: the four preferences of the Get Data command (orientation of the index list,
// where the data block goes, headings, formatting). Opened from the Get Data dialog and from the
// Application Settings dialog: Loadvars, then a modal show.
#include "controls/kp_buttons.h"
#include "platform/forms/forms.h"

namespace qip {

class frmMainSettings : public forms::Form {
  public:
    frmMainSettings();

    // The stored preferences into the controls (loads the form first when needed).
    void Loadvars();

    forms::Frame Frame2{*this, "Frame2"};
    forms::OptionButton optIndexListOrientation1{*this, "optIndexListOrientation1", &Frame2};
    forms::TextBox Text1{*this, "Text1", &Frame2};
    forms::TextBox Text2{*this, "Text2", &Frame2};
    forms::OptionButton optIndexListOrientation2{*this, "optIndexListOrientation2", &Frame2};
    forms::TextBox Text3{*this, "Text3", &Frame2};
    forms::TextBox Text4{*this, "Text4", &Frame2};
    forms::TextBox Text5{*this, "Text5", &Frame2};
    forms::Frame Frame3{*this, "Frame3"};
    forms::OptionButton optFieldLocations1{*this, "optFieldLocations1", &Frame3};
    forms::OptionButton optFieldLocations2{*this, "optFieldLocations2", &Frame3};
    forms::Frame Frame4{*this, "Frame4"};
    forms::CheckBox chkShowRowHeading{*this, "chkShowRowHeading", &Frame4};
    forms::CheckBox chkUseFormatting{*this, "chkUseFormatting", &Frame4};
    kpButtons_H cmdOK{*this, "cmdOK"};
    kpButtons_H cmdCancel{*this, "cmdCancel"};

  protected:
    void Designer() override;

  private:
    void OKClick();
};

// The dialog's single instance; it stays loaded between openings (OK and Cancel only hide it).
frmMainSettings& MainSettingsForm();

}  // namespace qip
