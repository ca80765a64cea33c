#pragma once
// The formula insertion dialogs as their launchers see them: one instance of each, loaded by
// name, prepared through a few members, shown modally and unloaded.
#include <string>

#include "platform/excel/excel.h"
#include "runtime/object.h"

namespace qip {

// A formula dialog as a launcher uses it. A member the dialog does not have raises 438.
class FormulaDialog {
  public:
    virtual ~FormulaDialog() = default;
    // objExcel: the Excel application, set right after loading.
    virtual void SetObjExcel(const runtime::Ref<excel::Application>& app) = 0;
    // DataFeed of the five feed dialogs.
    virtual void SetDataFeed(const std::string& feed);
    virtual void LoadFields();
    virtual void Loadvars();
    // Show vbModal with no owner: returns when the dialog hides itself.
    virtual void ShowModal() = 0;
};

// Load: creates the single instance of the named dialog ("frmInsertCFData", ...) and runs its
// Form_Load, whose errors pass to the caller; a dialog already loaded is returned as it is. The
// dialog stays owned by the forms layer until UnloadFormulaDialog. A name this library does not
// provide raises 429.
FormulaDialog& LoadFormulaDialog(const std::string& name);
// Unload: runs the dialog's Form_Unload and destroys it; nothing when it is not loaded.
void UnloadFormulaDialog(const std::string& name);

}  // namespace qip
