// The Application Settings dialog.
#include "dialogs/frm_settings.h"

#include "dialogs/frame.h"
#include "dialogs/frm_route_options.h"
#include "getdata/frm_main_settings.h"
#include "runtime/convert.h"
#include "settings/store.h"

namespace qip {

using runtime::IgnoreErrors;
using runtime::Variant;

namespace {

// OkClick shows the first message for an empty or non-numeric restart text, and the second for a
// number at or below 0.
constexpr const char* kNoRestartNumber = "You must enter a restart number in order to continue.";
constexpr const char* kRestartNotPositive =
    "You must enter a restart number > 0 in order to continue.";

}  // namespace

frmSettings::frmSettings() : Form("frmSettings") {
    StoreDialogButton(cmdOK.Stored(), "OK");
    StoreDialogButton(cmdCancel.Stored(), "Cancel");
    cmdOK.Click.Connect([this] { OkClick(); });
    cmdCancel.Click.Connect([this] { Unload(); });
    // Opens the Get Data settings modally after Loadvars has set its controls.
    Command1.Click.Connect([] {
        frmMainSettings& form = MainSettingsForm();
        form.Loadvars();
        form.Show(forms::vbModal);
    });
    cmdSettings.Click.Connect([] { ShowRouteOptions(); });
    txtRestart.KeyPress.Connect([](int16_t& keyAscii) {
        // Only digits and backspace (8) pass; setting keyAscii to 0 discards any other key. Pasted
        // text bypasses this filter, and OkClick checks it again.
        if ((keyAscii < '0' || keyAscii > '9') && keyAscii != 8) keyAscii = 0;
    });
}

void frmSettings::Designer() {
    Caption("Application Settings");
    BorderStyle(forms::vbFixedToolWindow);
    MinButton(false);
    MaxButton(false);
    ShowInTaskbar(false);
    StartUpPosition(forms::vbStartUpWindowsDefault);
    ClientSize(4800, 2685);

    auto bold = [] { return forms::MakeFont("MS Sans Serif", 8.25, true); };
    Command1.Caption("QIPLarkspan Settings");
    Command1.Font(bold());
    Command1.Move(120, 120, 2535, 495);
    cmdSettings.Caption("Route Settings");
    cmdSettings.Font(bold());
    cmdSettings.Move(120, 720, 2535, 495);
    cmdOK.Move(3240, 120, 1455, 405);
    cmdCancel.Move(3240, 600, 1455, 405);
    lblMapPoint.Caption("MapPoint Version");
    lblMapPoint.Font(bold());
    lblMapPoint.Move(120, 1500, 1575, 255);
    cmbMapPoint.Style(forms::vbComboDropdownList);
    cmbMapPoint.Move(1740, 1440, 2955, 315);
    chkRestart.Caption("Restart MapPoint After ");
    chkRestart.Font(bold());
    chkRestart.Move(120, 2100, 2295, 315);
    txtRestart.MaxLength(6);
    txtRestart.Move(2460, 2070, 855, 315);
    lblCalc.Caption("Calculations");
    lblCalc.Font(bold());
    lblCalc.Move(3420, 2100, 1275, 255);
}

void frmSettings::Form_Load() {
    for (const char* item : {"Default", "MapPoint North America", "MapPoint Europe"})
        cmbMapPoint.AddItem(item);
    // Selects "Default" before Loadvars runs, so a stored version that the list cannot show leaves
    // this selection.
    cmbMapPoint.ListIndex(0);
    clsSettings& settings = DialogSettings();
    // Recorded once per load. OkClick compares the saved version with it.
    MapPoint_flg = settings.MapPoint();
    txtRestart.Text(runtime::CStr(Variant(settings.RestartNum())));
    chkRestart.Value(settings.MPRestart() != 0 ? forms::vbChecked : forms::vbUnchecked);
}

void frmSettings::Loadvars() {
    // A stored index outside 0 to 2 makes ListIndex fail. The error is dropped and the current
    // selection stays.
    IgnoreErrors([&] { cmbMapPoint.ListIndex(DialogSettings().MapPoint()); });
}

void frmSettings::OkClick() {
    const std::string text = txtRestart.Text();
    const char* message = nullptr;
    // Example: "abc" gives the first message, while "0" and "-3" give the second.
    if (text.empty() || !runtime::IsNumeric(Variant(text)))
        message = kNoRestartNumber;
    else if (runtime::CDbl(Variant(text)) <= 0)
        // 0 would restart the route planner at every call.
        message = kRestartNotPositive;
    if (message) {
        forms::MsgBox(message, forms::vbOKOnly + forms::vbExclamation, kMissingDataTitle);
        // A failing SetFocus still lets the handler return without saving anything.
        IgnoreErrors([&] { txtRestart.SetFocus(); });
        return;
    }
    clsSettings& settings = DialogSettings();
    settings.SetMapPoint(cmbMapPoint.ListIndex());
    Hide();
    settings.SetRestartNum(runtime::CDbl(Variant(text)));
    settings.SetMPRestart(chkRestart.Value() == forms::vbChecked ? 1 : 0);
    // Only a changed version with a callback set quits the instance. Example: loaded 0, saved 2,
    // so QuitMapPoint runs; its errors are dropped.
    if (settings.MapPoint() != MapPoint_flg && QuitMapPoint) IgnoreErrors([&] { QuitMapPoint(); });
    // Unloading makes the next ShowSettingsDialog load afresh, so Form_Load reads MapPoint_flg
    // again.
    Unload();
}

frmSettings& SettingsForm() {
    return DefaultInstance<frmSettings>();
}

void ShowSettingsDialog(std::function<void()> quitMapPoint) {
    frmSettings& form = SettingsForm();
    // Every show replaces the callback. Load comes before Loadvars so that Form_Load has filled
    // the list before the stored version is chosen.
    form.QuitMapPoint = std::move(quitMapPoint);
    form.Load();
    form.Loadvars();
    form.Show(forms::vbModeless);
}

}  // namespace qip
