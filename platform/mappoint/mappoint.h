#pragma once
// The simulated route planner: an automation server registered in the component layer under
// "MapPoint.Application", "MapPoint.Application.NA" and "MapPoint.Application.EU". Callers reach
// it only late bound (com::CreateObject, com::CallByName); this header is the control panel for
// tests and tools: which ProgIDs are installed, the gazetteer, the map window, injected faults
// and the call log. README.md in this folder lists every object and member.
//
// Deterministic: no wall clock (route schedules start on the platform clock's date), no
// randomness. Distances are on the sphere of the system's own great-circle distance
// (69.09 statute miles per degree).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mappoint/gazetteer.h"
#include "runtime/object.h"
#include "runtime/variant.h"

namespace mappoint {

// ---- installation ---------------------------------------------------------------------------
inline constexpr const char* kProgId = "MapPoint.Application";
inline constexpr const char* kProgIdNA = "MapPoint.Application.NA";
inline constexpr const char* kProgIdEU = "MapPoint.Application.EU";
inline constexpr const char* kClsidNA = "{6A1F52C4-8E3B-4C1D-9B27-3D5E7A90C101}";
inline constexpr const char* kClsidEU = "{6A1F52C4-8E3B-4C1D-9B27-3D5E7A90C102}";

inline constexpr const char* kCaptionNA = "MapPoint North America";
inline constexpr const char* kCaptionEU = "MapPoint Europe";

// Registers a ProgID for the current user as an edition of this library (a ProgID can be
// installed as either edition); true when the registry took it.
bool Install(std::string_view progId, Edition edition);
// "MapPoint.Application" and ".NA" as North America.
bool InstallDefault();
// What registering the library does, by the environment variable QIP_ROUTE_PLANNER: "NA" or
// unset as InstallDefault; "EU": "MapPoint.Application" and ".EU" as Europe; "NA,EU" or "BOTH":
// the default and ".EU"; "NONE": none. Earlier installations of the three ProgIDs are removed
// first. False for another choice or when the registry refuses.
bool InstallEditions(std::string_view choice);
// Removes a ProgID (its CLSID keys stay for the other ProgIDs); creating it then raises 429.
bool Uninstall(std::string_view progId);
// The absolute path of this library.
std::string LibraryPath();

// ---- errors the server raises (number, description) -----------------------------------------
inline constexpr int32_t kErrDisconnected = static_cast<int32_t>(0x80010108u);
inline constexpr const char* kDescDisconnected =
    "The object invoked has disconnected from its clients.";
inline constexpr int32_t kErrInvalidArgument = static_cast<int32_t>(0x80070057u);
inline constexpr const char* kDescInvalidArgument = "Invalid argument.";
inline constexpr int32_t kErrBadIndex = static_cast<int32_t>(0x8002000Bu);
inline constexpr const char* kDescBadIndex =
    "The requested member of the collection does not exist.";
inline constexpr int32_t kErrTooFewStops = static_cast<int32_t>(0x80040201u);
inline constexpr const char* kDescTooFewStops = "The route must contain at least two stops.";
inline constexpr int32_t kErrNoRoute = static_cast<int32_t>(0x80040202u);
// "Unable to find a route between stop n and stop n+1."
std::string NoRouteDescription(int stop);
inline constexpr int32_t kErrMapData = static_cast<int32_t>(0x80040204u);
inline constexpr const char* kDescMapData = "The map data cannot be read: ";  // + the reason
inline constexpr const char* kDescMapDataEmpty = "The map data is empty: ";   // + the reason
inline constexpr int32_t kErrInjected = static_cast<int32_t>(0x80040203u);
inline constexpr const char* kDescInjected = "The operation failed.";

// ---- configuration ---------------------------------------------------------------------------
struct Config {
    // Folder of places.csv and addresses.csv; empty: $XDG_DATA_HOME/QIPLarkspan/Gazetteer.
    std::filesystem::path gazetteer;
    int mapWidth = 800, mapHeight = 600;  // the map window, pixels
    // The screen, pixels: the platform display's default size, so that altitudes worked out
    // from the display frame what they should.
    int screenWidth = 1024, screenHeight = 768;
};
const Config& GetConfig();
void SetConfig(const Config& config);
// The folder the gazetteer is read from under the current configuration.
std::filesystem::path GazetteerFolder();

// ---- faults ----------------------------------------------------------------------------------
// A fault on a member, named "Member" (any object) or "Object.Member" (object type names as in
// README.md), without regard to case. It acts on the nth matching call counted from when it was
// added (nth 0: on every call): raises (number, description), or returns `value` in place of the
// member's own result (Nothing, Empty, a quality 0, ...).
struct Fault {
    std::string member;
    bool raise = true;
    int32_t number = kErrInjected;
    std::string description = kDescInjected;
    runtime::Variant value;
    int nth = 0;
};
void AddFault(Fault fault);
void FailOn(std::string member, int nth = 0, int32_t number = kErrInjected,
            std::string description = kDescInjected);
void ReturnOn(std::string member, runtime::Variant value, int nth = 0);
void ClearFaults();

// Directions the next Calculate hands back in place of its own (distances in miles).
struct ScriptedDirection {
    std::string instruction;
    double distance = 0;
    double elapsed = 0;
    runtime::Date start;
};
void ScriptNextDirections(std::vector<ScriptedDirection> directions);

// ---- call log --------------------------------------------------------------------------------
struct Call {
    std::string object;  // type name: "Map", "Route", ...
    std::string member;  // as the caller spelled it
    runtime::CallKind kind = runtime::CallKind::Method;
    std::vector<std::string> args;  // as Text() writes them: "\"10001\"", "65", "<Location>"
    std::string result;             // as Text() writes it; "" when the call returned Empty
    bool raised = false;
    int32_t number = 0;
    std::string description;
    // "Route.Calculate()", "DriverProfile.Speed(1, 65) [put]", "... -> raised <description>".
    std::string Text() const;
};
// The calls in order (a log of 20,000 calls, or of 16 MB, drops its earlier half). The log keeps
// each call as a fixed record, without the objects it passed; its texts are formed here, when read.
const std::vector<Call>& CallLog();
void ClearCallLog();
// Calls of a member so far, named as for faults.
int CountCalls(std::string_view member);
// Every call as Text(), one per line.
std::string CallLogText();

// ---- observations ----------------------------------------------------------------------------
int InstancesCreated();
int LiveInstances();  // created and not quit
// Times Quit or NewMap met a map that was not saved (a user would have been asked); each is also
// in the call log as "Application.prompt".
int UnsavedPrompts();

// Back to a clean state: default configuration, no faults, empty log, counters 0.
void ResetForTests();

}  // namespace mappoint
