#pragma once
// What the add-in's commands open that other parts of the system provide: the Get Data run,
// the formula insertion dialogs, the Application Settings dialog and the map pictures'
// MapPoint objects. The add-in calls these declarations; the libraries that build those parts
// define them, and until they are linked in, stubs (addin/stubs/) show nothing and return.
#include <string>

#include "runtime/object.h"

namespace excel {
class Application;
}

namespace qip {

// ---- Get Data command ----------------------------------------------------------------------
// Runs one Get Data request from the active cell; reports its own failures and raises nothing.
// Both arguments are by reference and left unchanged.
void RunRowcaster(com::Ref<excel::Application>& objExcel, bool& Repeat);

// ---- Formula insertion dialogs -------------------------------------------------------------
// A formula dialog as a launcher uses it. A member the dialog does not have raises 438.
class FormulaDialog {
  public:
    virtual ~FormulaDialog() = default;
    // objExcel: the Excel application, set right after loading.
    virtual void SetObjExcel(const com::Ref<excel::Application>& app) = 0;
    // DataFeed of the five feed dialogs.
    virtual void SetDataFeed(const std::string& feed);
    virtual void LoadFields();
    virtual void Loadvars();
    // Show vbModal with no owner: returns when the dialog hides itself.
    virtual void ShowModal() = 0;
};

// Load: creates the single instance of the named dialog ("frmInsertCFData", ...) and runs its
// Form_Load, whose errors pass to the caller; a dialog already loaded is returned as it is. The
// dialog stays owned by the forms layer until UnloadFormulaDialog.
FormulaDialog& LoadFormulaDialog(const std::string& name);
// Unload: runs the dialog's Form_Unload and destroys it; nothing when it is not loaded.
void UnloadFormulaDialog(const std::string& name);

// ---- Application Settings dialog (frmSettings, modeless) -----------------------------------
// Load: once; loading it while it is loaded does nothing.
void LoadSettingsDialog();
// Loadvars: selects the stored MapPoint version; ignores its own failures.
void SettingsDialogLoadvars();
// Show with no arguments: modeless; shows it again when it is already open.
void ShowSettingsDialog();

// ---- Map pictures ----------------------------------------------------------------------------
// The map-picture module's MapPoint application and route driver profile. The add-in only
// releases them at disconnection, without asking MapPoint to quit.
extern com::Ref<com::Object> MapPointApp;
extern com::Ref<com::Object> MapPointDriverProfile;

}  // namespace qip
