#pragma once
// SettingsStore: the add-in's one settings object, created anew at every start-up of the add-in
// and used by every part of it (commands, Get Data, dialogs, the data-age reminder). Parts that
// read it link qip_addin_store.
#include "runtime/object.h"
#include "settings/store.h"

namespace qip {

extern com::Ref<clsSettings> SettingsStore;

}  // namespace qip
