#pragma once
// What the add-in's commands open in the parts of the system below it. The commands call them
// through this table, so that the add-in's tests can put fakes in their place. The defaults run
// the parts linked into the add-in; an empty entry stands for a part that is not built yet, and
// its command then ends without a message.
#include <functional>
#include <string>

#include "dialogs/dialogs.h"
#include "platform/excel/excel.h"

namespace qip {

struct AddinParts {
    // The Get Data command: runs one request from the active cell.
    std::function<void(runtime::Ref<excel::Application>& objExcel, bool& Repeat)> runRowcaster;
    // The formula insertion dialogs: load one by name, and unload it.
    std::function<FormulaDialog&(const std::string& name)> loadFormulaDialog;
    std::function<void(const std::string& name)> unloadFormulaDialog;
    // The Application Settings dialog (modeless): Load, Loadvars, then Show.
    std::function<void()> showSettingsDialog;
    // When Application Settings changes the route planner version: ends the map pictures'
    // instance when one runs (its map marked saved) and releases both its objects.
    std::function<void()> quitMapPoint;
    // At disconnection: releases the map pictures' MapPoint application and route driver profile
    // without asking MapPoint to quit.
    std::function<void()> releaseMapPoint;
};

// The table the commands use.
AddinParts& Parts();
// The defaults: the parts linked into the add-in.
AddinParts LinkedParts();

}  // namespace qip
