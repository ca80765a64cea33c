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

// A new instance of the dialog class.
template <class Dialog>
Factory Maker() {
    return [] { return runtime::Ref<FormulaDialogForm>(runtime::Make<Dialog>()); };
}

// The name feeds share one form class, set apart by their definition.
Factory NameFeed(const NameFeedDialogDef& def) {
    return
        [&def] { return runtime::Ref<FormulaDialogForm>(runtime::Make<frmInsertNameData>(def)); };
}

const std::map<std::string, Factory>& Factories() {
    static const std::map<std::string, Factory> factories{
        {"frmInsertCFData", Maker<frmInsertCFData>()},
        {"frmInsertPlaceData", NameFeed(kPlaceDialog)},
        {"frmInsertACSCountyData", NameFeed(kACSCountyDialog)},
        {"frmInsertCountyData", NameFeed(kCountyDialog)},
        {"frmInsertCityData", Maker<frmInsertCityData>()},
        {"frmInsertZipList", Maker<frmInsertZipList>()},
        {"frmInsertFindZipData", Maker<frmInsertFindZipData>()},
        {"frmInsertZipCodeDistanceData", Maker<frmInsertZipCodeDistanceData>()},
        {"frmInsertDistanceWPData", Maker<frmInsertDistanceWPData>()},
        {"frmInsertClosestZipData", Maker<frmInsertClosestZipData>()},
        {"frmInsertZipCodeRadiusData", Maker<frmInsertZipCodeRadiusData>()},
        {"frmInsertRouteData", Maker<frmInsertRouteData>()},
        {"frmInsertLocateData", Maker<frmInsertLocateData>()},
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
