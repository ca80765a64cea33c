// The single instance of each formula dialog, loaded and unloaded by the launchers.
#include "dialogs/dialogs.h"

#include <functional>
#include <map>

#include "dialogs/formula_dialogs.h"
#include "dialogs/map_dialogs.h"
#include "runtime/error.h"

namespace qip {
namespace {

using Factory = std::function<runtime::Ref<FormulaDialogForm>()>;

const std::map<std::string, Factory>& Factories() {
    static const std::map<std::string, Factory> factories{
        {"frmInsertCFData",
         [] { return runtime::Ref<FormulaDialogForm>(runtime::Make<frmInsertCFData>()); }},
        {"frmInsertPlaceData",
         [] {
             return runtime::Ref<FormulaDialogForm>(runtime::Make<frmInsertNameData>(kPlaceDialog));
         }},
        {"frmInsertACSCountyData",
         [] {
             return runtime::Ref<FormulaDialogForm>(
                 runtime::Make<frmInsertNameData>(kACSCountyDialog));
         }},
        {"frmInsertCountyData",
         [] {
             return runtime::Ref<FormulaDialogForm>(
                 runtime::Make<frmInsertNameData>(kCountyDialog));
         }},
        {"frmInsertCityData",
         [] { return runtime::Ref<FormulaDialogForm>(runtime::Make<frmInsertCityData>()); }},
        {"frmInsertZipList",
         [] { return runtime::Ref<FormulaDialogForm>(runtime::Make<frmInsertZipList>()); }},
        {"frmInsertFindZipData",
         [] { return runtime::Ref<FormulaDialogForm>(runtime::Make<frmInsertFindZipData>()); }},
        {"frmInsertZipCodeDistanceData",
         [] {
             return runtime::Ref<FormulaDialogForm>(runtime::Make<frmInsertZipCodeDistanceData>());
         }},
        {"frmInsertDistanceWPData",
         [] { return runtime::Ref<FormulaDialogForm>(runtime::Make<frmInsertDistanceWPData>()); }},
        {"frmInsertClosestZipData",
         [] { return runtime::Ref<FormulaDialogForm>(runtime::Make<frmInsertClosestZipData>()); }},
        {"frmInsertZipCodeRadiusData",
         [] {
             return runtime::Ref<FormulaDialogForm>(runtime::Make<frmInsertZipCodeRadiusData>());
         }},
        {"frmInsertRouteData",
         [] { return runtime::Ref<FormulaDialogForm>(runtime::Make<frmInsertRouteData>()); }},
        {"frmInsertLocateData",
         [] { return runtime::Ref<FormulaDialogForm>(runtime::Make<frmInsertLocateData>()); }},
    };
    return factories;
}

std::map<std::string, runtime::Ref<FormulaDialogForm>>& Loaded() {
    static std::map<std::string, runtime::Ref<FormulaDialogForm>> loaded;
    return loaded;
}

}  // namespace

// Members a dialog lacks behave as a late-bound call of them would: 438.
void FormulaDialog::SetDataFeed(const std::string&) {
    runtime::Raise(runtime::errNoSuchMember);
}
void FormulaDialog::LoadFields() {
    runtime::Raise(runtime::errNoSuchMember);
}
void FormulaDialog::Loadvars() {
    runtime::Raise(runtime::errNoSuchMember);
}

bool IsProvidedFormulaDialog(const std::string& name) {
    return Factories().count(name) != 0;
}

FormulaDialog& LoadFormulaDialog(const std::string& name) {
    auto& loaded = Loaded();
    auto found = loaded.find(name);
    if (found != loaded.end() && found->second->IsLoaded()) return *found->second;
    auto factory = Factories().find(name);
    if (factory == Factories().end()) runtime::Raise(runtime::errCantCreateObject);
    runtime::Ref<FormulaDialogForm> dialog = factory->second();
    loaded[name] = dialog;
    try {
        dialog->Load();
    } catch (...) {
        // A dialog whose start-up failed is not kept half-loaded.
        IgnoreErrors([&] { dialog->Unload(); });
        loaded.erase(name);
        throw;
    }
    return *dialog;
}

void UnloadFormulaDialog(const std::string& name) {
    auto& loaded = Loaded();
    auto found = loaded.find(name);
    if (found == loaded.end()) return;
    runtime::Ref<FormulaDialogForm> dialog = found->second;
    loaded.erase(found);
    dialog->Unload();
}

}  // namespace qip
