/*
 * Gives the settings that SettingsStore points to, as a reference.
 */
#include "getdata/get_data.h"

namespace qip {

clsSettings& GetDataSettings() {
    return *SettingsStore;
}

}  // namespace qip
