// The single instance of each formula dialog, loaded and unloaded by the launchers.
#include "dialogs/dialogs.h"

#include <functional>
#include <map>

#include "dialogs/formula_dialogs.h"
#include "dialogs/map_dialogs.h"
#include "runtime/error.h"

namespace qip {
namespace {

using Factory = std::function<com::Ref<FormulaDialogForm>()>;

const std::map<std::string, Factory>& Factories() {
    static const std::map<std::string, Factory> factories{
        {"frmInsertCFData",
         [] { return com::Ref<FormulaDialogForm>(com::Make<frmInsertCFData>()); }},
        {"frmInsertPlaceData",
         [] { return com::Ref<FormulaDialogForm>(com::Make<frmInsertNameData>(kPlaceDialog)); }},
        {"frmInsertACSCountyData",
         [] {
             return com::Ref<FormulaDialogForm>(com::Make<frmInsertNameData>(kACSCountyDialog));
         }},
        {"frmInsertCountyData",
         [] { return com::Ref<FormulaDialogForm>(com::Make<frmInsertNameData>(kCountyDialog)); }},
        {"frmInsertCityData",
         [] { return com::Ref<FormulaDialogForm>(com::Make<frmInsertCityData>()); }},
        {"frmInsertZipList",
         [] { return com::Ref<FormulaDialogForm>(com::Make<frmInsertZipList>()); }},
        {"frmInsertFindZipData",
         [] { return com::Ref<FormulaDialogForm>(com::Make<frmInsertFindZipData>()); }},
        {"frmInsertZipCodeDistanceData",
         [] { return com::Ref<FormulaDialogForm>(com::Make<frmInsertZipCodeDistanceData>()); }},
        {"frmInsertDistanceWPData",
         [] { return com::Ref<FormulaDialogForm>(com::Make<frmInsertDistanceWPData>()); }},
        {"frmInsertClosestZipData",
         [] { return com::Ref<FormulaDialogForm>(com::Make<frmInsertClosestZipData>()); }},
        {"frmInsertZipCodeRadiusData",
         [] { return com::Ref<FormulaDialogForm>(com::Make<frmInsertZipCodeRadiusData>()); }},
        {"frmInsertRouteData",
         [] { return com::Ref<FormulaDialogForm>(com::Make<frmInsertRouteData>()); }},
        {"frmInsertLocateData",
         [] { return com::Ref<FormulaDialogForm>(com::Make<frmInsertLocateData>()); }},
    };
    return factories;
}

std::map<std::string, com::Ref<FormulaDialogForm>>& Loaded() {
    static std::map<std::string, com::Ref<FormulaDialogForm>> loaded;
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
    com::Ref<FormulaDialogForm> dialog = factory->second();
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
    com::Ref<FormulaDialogForm> dialog = found->second;
    loaded.erase(found);
    dialog->Unload();
}

}  // namespace qip
