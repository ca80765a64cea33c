#pragma once
// The settings subsystem's services that the add-in uses: the settings store and the data-age
// reminder.
#include "addin/settings_store.h"

namespace qip {

// The data-age reminder: pending from every start-up until the first check of the connection.
extern bool DataWarnPending;
// Shows the data-age notice when it is due; raises nothing.
void CheckDataAge();

}  // namespace qip
