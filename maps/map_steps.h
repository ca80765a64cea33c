#pragma once
// What the map routines share: the opening steps (the instance and a new map), the picture steps
// (the map copied, saved as a BMP file and inserted at the active cell), the closing steps and
// the common error handler.
#include <functional>
#include <string>

#include "platform/excel/excel.h"
#include "runtime/object.h"
#include "runtime/variant.h"

namespace qip::maps {

// The instance (created by the version setting when there is none, in miles) and its new map.
runtime::Variant OpenMap();
// True when the instance is the route planner's European edition.
bool IsEurope();
// The route driver profile of the latest route map.
runtime::Ref<runtime::Object>& DriverProfile();
// The host's message filter while a route of four or more waypoints takes it away.
runtime::Ref<runtime::Object>& SavedMessageFilter();

// CopyMap, then the clipboard's bitmap saved under the file name in the temporary folder; the
// path of the file.
std::string SaveMapPicture(const runtime::Variant& map, const char* fileName);
// The file inserted into the active sheet with its top left corner on the active cell's; the file
// is removed then, whether the insertion worked or not.
void InsertMapPicture(const runtime::Ref<excel::Application>& objExcel, const std::string& path);
// The map marked saved and released, then the event pump once.
void CloseMap(runtime::Variant& map);

// A place that was not found: the message with the information icon.
void NotFound(const char* message, const char* title);

// Runs a map routine's body under the common handler: "Microsoft MapPoint Not Installed!" for a
// route planner that cannot be created, else "Error: " and the description, then the map marked
// saved (errors ignored). cleanup runs first on an error (the route map's message filter); a
// picture file saved and never inserted is removed.
void RunMapRoutine(runtime::Variant& map, const std::function<void()>& body,
                   const std::function<void()>& cleanup = {});

}  // namespace qip::maps
