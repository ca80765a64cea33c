#pragma once
// frmSettings: the modeless "Application Settings" dialog. It edits which route planner the
// system starts and when it is restarted, and opens the Get Data settings and route options
// dialogs. When its OK changes the route planner version, it ends the add-in's own instance of
// the map pictures, so that the next map starts the chosen version.
#include <cstdint>
#include <functional>

#include "controls/kp_buttons.h"
#include "platform/forms/forms.h"

namespace qip {

class frmSettings : public forms::Form {
  public:
    frmSettings();

    // Chooses the stored version in the list; a stored value the list cannot show is ignored.
    void Loadvars();

    // Ends the map pictures' route planner instance when one runs (its map marked saved first)
    // and releases its objects, also when quitting fails. Set by the add-in; empty: nothing runs.
    std::function<void()> QuitMapPoint;

    forms::CommandButton Command1{*this, "Command1"};
    forms::CommandButton cmdSettings{*this, "cmdSettings"};
    forms::Label lblMapPoint{*this, "lblMapPoint"};
    forms::ComboBox cmbMapPoint{*this, "cmbMapPoint"};
    forms::CheckBox chkRestart{*this, "chkRestart"};
    forms::TextBox txtRestart{*this, "txtRestart"};
    forms::Label lblCalc{*this, "lblCalc"};
    // Last in the tab order.
    kpButtons_H cmdOK{*this, "cmdOK"};
    kpButtons_H cmdCancel{*this, "cmdCancel"};

    // The version read by the Load event; OK compares the saved one with it.
    int16_t MapPoint_flg = 0;

  protected:
    void Designer() override;
    void Form_Load() override;

  private:
    void OkClick();
};

// The dialog's single instance.
frmSettings& SettingsForm();
// What the toolbar's "Application Settings" does: load (when not loaded), Loadvars and a
// modeless show, which brings an open dialog to the front. quitMapPoint becomes QuitMapPoint.
void ShowSettingsDialog(std::function<void()> quitMapPoint);

}  // namespace qip
