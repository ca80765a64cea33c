#pragma once
// The settings subsystem's services that the add-in uses: the settings store and the data-age
// reminder.
#include "settings/datawarn.h"
#include "settings/store.h"
