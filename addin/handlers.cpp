// The add-in's commands: the Click handlers of clsExcel's toolbar buttons and cell-menu items.
#include "addin/addin_services.h"
#include "addin/cls_excel.h"
#include "addin/frm_quick_start_guide.h"
#include "addin/mod_data.h"
#include "addin/parts.h"
#include "platform/forms/forms.h"
#include "platform/system/system.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/strings.h"

namespace qip {

using runtime::IgnoreErrors;

using runtime::Ref;
using runtime::Variant;

namespace {

constexpr const char* kIndexMessage = "The selected cell must contain a valid data index.";
constexpr const char* kIndexHint =
    "Please enter your data (such as zip codes) in a list in the worksheet, select the first "
    "cell in the list, then run QIPLarkspan again.";
constexpr const char* kMissingDataTitle = "Missing Required Data";
constexpr const char* kCellEditMessage =
    "Excel is currently in cell edit mode.  Please complete your cell entry and try again.";
constexpr const char* kCellEditTitle = "Cell Edit Mode Error";
constexpr const char* kAddinTitle = "QIPLarkspan";

// Data items use the short form. Get Data and both Repeat commands add the second line with the
// data-entry hint.
void IndexMessage(bool twoLines) {
    std::string text = kIndexMessage;
    if (twoLines) text += std::string("\r\n") + kIndexHint;
    forms::MsgBox(text, forms::vbExclamation, kMissingDataTitle);
}

// The error trap of the handlers that have one: the error's description under the add-in's title.
void ErrorMessage(const runtime::Error& e) {
    forms::MsgBox(e.Description(), forms::vbOKOnly, kAddinTitle);
}

// The Get Data command; the guide never stays open beside it.
void RunGetData(Ref<excel::Application>& app, bool& repeat) {
    CloseQuickStartGuide();
    // objMain_Click passes false and both Repeat commands pass true.
    Parts().runRowcaster(app, repeat);
}

// Opens a page of the product site in the browser, owned by Excel's main window.
void OpenProductPage(const Ref<excel::Application>& app, const std::string& pathAndQuery) {
    app->Hwnd();  // the owner window; the browser call's outcome is not examined
    sys::OpenUrl(std::string(kProductSite) + pathAndQuery);
}

}  // namespace

// Returns false when there is no active cell, or when its value as lower-case text contains
// "error" anywhere, since InStr gives 0 only when the text is absent. Example: "Error 42" becomes
// "error 42", InStr returns 1, so the result is false. The full test also rejects an empty cell,
// which the short test accepts.
bool clsExcel::ActiveCellHoldsIndex(bool full) {
    if (!objExcel_->ActiveCell()) return false;
    if (runtime::InStr(runtime::LCase(runtime::CStr(objExcel_->ActiveCell()->Value())), "error") !=
        0)
        return false;
    if (full && runtime::VarEquals(objExcel_->ActiveCell()->Value(), Variant())) return false;
    return true;
}

// Runtime errors from the age check, the run or the settings read end in ErrorMessage and return
// before the menu work below. When repeats are not allowed, the handler returns after the run,
// leaving Repeat disabled and the Formulas copy untouched.
void clsExcel::objMain_Click(Ctrl, bool&) {
    try {
        CheckDataAge();
        if (!ActiveCellHoldsIndex(true)) {
            IndexMessage(true);
            return;
        }
        bool repeat = false;
        RunGetData(objExcel_, repeat);
        if (!SettingsStore->AllowRepeat()) return;
        objRepeat->SetEnabled(true);
        objRC_Repeat->SetEnabled(true);
    } catch (const runtime::Error& e) {
        ErrorMessage(e);
        return;
    }
    // A fresh "Formulas" copy takes the now enabled Repeat item.
    IgnoreErrors([&] { objFormulasPopup->Delete(); });
    IgnoreErrors([&] {
        if (!objToolbar) runtime::Raise(runtime::errObjectNotSet);
        objFormulasPopup = objCellPopup->Copy(Variant(objToolbar)).As<excel::CommandBarPopup>();
    });
    IgnoreErrors([&] { objFormulasPopup->SetCaption(kFormulasCaption); });
}

// Needs a remembered field list as well as an index cell; an empty FieldList gets the same index
// message.
void clsExcel::objRepeat_Click(Ctrl, bool&) {
    try {
        CheckDataAge();
        if (!ActiveCellHoldsIndex(true) || SettingsStore->FieldList().empty()) {
            IndexMessage(true);
            return;
        }
        bool repeat = true;
        RunGetData(objExcel_, repeat);
    } catch (const runtime::Error& e) {
        ErrorMessage(e);
    }
}

// This handler has no trap of its own, so its errors end silently in the wrapper made by Bind.
void clsExcel::objRC_Repeat_Click(Ctrl, bool&) {
    CheckDataAge();
    if (!ActiveCellHoldsIndex(true)) {
        IndexMessage(true);
        return;
    }
    bool repeat = true;
    RunGetData(objExcel_, repeat);
}

void clsExcel::objSettings_Click(Ctrl, bool&) {
    try {
        // The dialog hook in Parts() may be unset; the click then does nothing.
        if (Parts().showSettingsDialog) Parts().showSettingsDialog();
    } catch (const runtime::Error& e) {
        ErrorMessage(e);
    }
}

void clsExcel::objHelp_Click(Ctrl, bool&) {
    try {
        OpenProductPage(objExcel_, "/QIPLarkspan/ShowHelp.aspx?v=" + SettingsStore->AppVersion());
    } catch (const runtime::Error& e) {
        ErrorMessage(e);
    }
}

void clsExcel::objWebsite_Click(Ctrl, bool&) {
    try {
        OpenProductPage(objExcel_, "/QIPLarkspan/");
    } catch (const runtime::Error& e) {
        ErrorMessage(e);
    }
}

void clsExcel::objQuickStartGuide_Click(Ctrl, bool&) {
    try {
        // Excel disables "Open" while a cell is being edited.
        bool canOpen =
            objExcel_->CommandBars()->Item("Standard")->Controls()->Item("Open")->Enabled();
        // While a cell is being edited, a critical message is shown instead and the guide is not
        // opened.
        if (!canOpen) {
            forms::MsgBox(kCellEditMessage, forms::vbCritical, kCellEditTitle);
            return;
        }
        // Modeless, so Excel stays usable while the guide is open; RunGetData closes it before a
        // query.
        QuickStartGuide().Show(forms::vbModeless);
    } catch (const runtime::Error& e) {
        ErrorMessage(e);
    }
}

// Shared by every data item. It uses the short active-cell test and the one-line message, so an
// empty cell passes through to the feed dialog.
void clsExcel::InsertDataFunction(const std::string& feed) {
    CheckDataAge();
    if (!ActiveCellHoldsIndex(false)) {
        IndexMessage(false);
        return;
    }
    ShowDataFeedDialog(objExcel_, feed);
}

// The function items skip the active-cell test and open their dialogs after the data-age check.
// They have no trap either, so their errors end in Bind's wrapper.
void clsExcel::objRC_ZipCodeDistance_Click(Ctrl, bool&) {
    CheckDataAge();
    ShowZipCodeDistanceDialog(objExcel_);
}
void clsExcel::objRC_Route_Click(Ctrl, bool&) {
    CheckDataAge();
    ShowRouteDialog(objExcel_);
}
void clsExcel::objRC_Locate_Click(Ctrl, bool&) {
    CheckDataAge();
    ShowLocateDialog(objExcel_);
}
void clsExcel::objRC_ZipCodeRadius_Click(Ctrl, bool&) {
    CheckDataAge();
    ShowZipCodeRadiusDialog(objExcel_);
}
void clsExcel::objRC_FindZip_Click(Ctrl, bool&) {
    CheckDataAge();
    ShowFindZipDialog(objExcel_);
}
void clsExcel::objRC_DistanceWP_Click(Ctrl, bool&) {
    CheckDataAge();
    ShowDistanceWPDialog(objExcel_);
}
void clsExcel::objRC_ClosestZip_Click(Ctrl, bool&) {
    CheckDataAge();
    ShowClosestZipDialog(objExcel_);
}
void clsExcel::objRC_ZipList_Click(Ctrl, bool&) {
    CheckDataAge();
    ShowZipListDialog(objExcel_);
}

}  // namespace qip
