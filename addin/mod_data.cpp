#include "addin/mod_data.h"

#include <functional>

#include "addin/frm_quick_start_guide.h"
#include "addin/parts.h"
#include "platform/forms/forms.h"
#include "runtime/error.h"

namespace qip {
namespace {

// Loads the dialog, prepares it, shows it modally and unloads it on every exit, so that a
// dialog whose preparation failed is never reused half-prepared.
void Launch(const std::string& name, const std::function<void(FormulaDialog&)>& prepare,
            bool reportPrepareFailure = false) {
    CloseQuickStartGuide();
    struct UnloadOnExit {
        const std::string& name;
        ~UnloadOnExit() {
            try {
                Parts().unloadFormulaDialog(name);
            } catch (...) {
            }
        }
    } unload{name};
    FormulaDialog* dialog = nullptr;
    try {
        dialog = &Parts().loadFormulaDialog(name);
        prepare(*dialog);
    } catch (const runtime::Error& e) {
        if (!reportPrepareFailure) throw;
        forms::MsgBox(e.Description(), forms::vbOKOnly, "QIPLarkspan");
        return;
    }
    dialog->ShowModal();
}

// The function dialogs that put the active cell into their first input and restore their
// last choices.
void LaunchWithFieldsAndVars(const char* name, ExcelApp& objExcel) {
    Launch(name, [&](FormulaDialog& d) {
        d.SetObjExcel(objExcel);
        d.LoadFields();
        d.Loadvars();
    });
}

}  // namespace

std::string DataFeedDialogName(const std::string& feed) {
    if (feed == "QIPACSPlace") return "frmInsertPlaceData";
    if (feed == "QIPCity") return "frmInsertCityData";
    if (feed == "QIPCounty") return "frmInsertCountyData";
    if (feed == "QIPACSCounty") return "frmInsertACSCountyData";
    return "frmInsertCFData";
}

void ShowDataFeedDialog(ExcelApp& objExcel, std::string feed) {
    // A feed dialog that cannot be prepared (a tract feed without its database file) says why.
    Launch(
        DataFeedDialogName(feed),
        [&](FormulaDialog& d) {
            d.SetObjExcel(objExcel);
            d.SetDataFeed(feed);
            d.LoadFields();
        },
        true);
}

void ShowRouteDialog(ExcelApp& objExcel) {
    LaunchWithFieldsAndVars("frmInsertRouteData", objExcel);
}
void ShowLocateDialog(ExcelApp& objExcel) {
    LaunchWithFieldsAndVars("frmInsertLocateData", objExcel);
}
void ShowDistanceWPDialog(ExcelApp& objExcel) {
    LaunchWithFieldsAndVars("frmInsertDistanceWPData", objExcel);
}
void ShowClosestZipDialog(ExcelApp& objExcel) {
    LaunchWithFieldsAndVars("frmInsertClosestZipData", objExcel);
}
void ShowZipCodeDistanceDialog(ExcelApp& objExcel) {
    LaunchWithFieldsAndVars("frmInsertZipCodeDistanceData", objExcel);
}
void ShowZipCodeRadiusDialog(ExcelApp& objExcel) {
    LaunchWithFieldsAndVars("frmInsertZipCodeRadiusData", objExcel);
}

void ShowFindZipDialog(ExcelApp& objExcel) {
    Launch("frmInsertFindZipData", [&](FormulaDialog& d) { d.SetObjExcel(objExcel); });
}

void ShowZipListDialog(ExcelApp& objExcel) {
    Launch("frmInsertZipList", [&](FormulaDialog& d) {
        d.SetObjExcel(objExcel);
        d.Loadvars();
    });
}

}  // namespace qip
