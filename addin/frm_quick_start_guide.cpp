/*
 * Shows the product site's quick start page for the current application version in a fixed-size
 * window, and falls back to a short text page when navigation fails. Designer lays out the banner,
 * OK button and browser; Form_Load navigates, and Form_Resize keeps the browser sized to the form.
 */
#include "addin/frm_quick_start_guide.h"

#include "addin/addin_services.h"
#include "addin/cls_excel.h"
#include "getdata/banner.h"
#include "runtime/error.h"

namespace qip {

using runtime::IgnoreErrors;

frmQuickStartGuide::frmQuickStartGuide() : Form("frmQuickStartGuide") {
    // Stored, not set: a button with no stored settings resets them when its window is made.
    StoreDialogButton(cmdOK.Stored(), "OK");
    // Both OK and Enter (character 13) pressed in the banner picture unload the form.
    cmdOK.Click.Connect([this] { Unload(); });
    Picture1.KeyPress.Connect([this](int16_t& keyAscii) {
        if (keyAscii == 13) Unload();
    });
    // Where the page cannot be reached, the browser says where the guide is.
    WB.NavigateError.Connect([this](const std::string&, int32_t, bool& cancel) {
        // Cancelling stops the browser's own error page; the replacement is an about: page whose
        // text is kGuideElsewhere.
        cancel = true;
        WB.Navigate(std::string("about:") + kGuideElsewhere);
    });
}

void frmQuickStartGuide::Designer() {
    Caption("Quick Start Guide");
    Move(2355, 2385);
    BorderStyle(forms::vbFixedSingle);
    ClientSize(12480, 7875);
    ControlBox(true);
    MinButton(false);
    MaxButton(false);
    StartUpPosition(forms::vbStartUpScreen);
    Icon(forms::MakePicture(32, 32, forms::vbPicTypeIcon));

    Picture1.Move(0, -30, 12555, 1125);
    Picture1.BackColor(0x00FFFFFF);
    Picture1.BorderStyle(0);
    Picture1.Picture(MakeBanner(837, 75, "Quick Start Guide: the first steps with the add-in"));

    cmdOK.Move(11190, 390, 1185, 405);

    WB.Move(0, 1110, 10905, 5595);
}

void frmQuickStartGuide::Form_Load() {
    try {
        // Only runtime errors, such as a failed AppVersion read or navigation, get the message;
        // other exceptions pass to the caller.
        WB.Navigate(std::string(kProductSite) +
                    "/QIPLarkspan/ShowQuickStartGuide.aspx?v=" + SettingsStore->AppVersion());
    } catch (const runtime::Error&) {
        forms::MsgBox(
            "Cannot display QIPLarkspan Quick Start Guide at this time.  Please try again later.",
            forms::vbExclamation, "Cannot Connect to QIPLarkspan Quick Start Guide");
    }
}

void frmQuickStartGuide::Form_Resize() {
    // Keeps the browser's top and makes it 200 narrower and 1500 shorter than the form. Example: a
    // form 12600 by 8000 gives a browser 12400 by 6500; a failed move is ignored.
    IgnoreErrors([&] { WB.Move(0, WB.Top(), Width() - 200, Height() - 1500); });
}

frmQuickStartGuide& QuickStartGuide() {
    return forms::DefaultInstance<frmQuickStartGuide>();
}

void CloseQuickStartGuide() noexcept {
    try {
        QuickStartGuide().Unload();
    } catch (...) {
    }
}

}  // namespace qip
