// Until the Application Settings dialog is linked in: it loads and shows nothing.
#include "addin/seams.h"

namespace qip {

void LoadSettingsDialog() {}
void SettingsDialogLoadvars() {}
void ShowSettingsDialog() {}

}  // namespace qip
