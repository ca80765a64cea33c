#include "addin/settings_store.h"

namespace qip {

com::Ref<clsSettings> SettingsStore;

}  // namespace qip
