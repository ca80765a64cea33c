// The route planner instance of the library and the route options it applies.
#include "routing/map_point_client.h"

#include <limits>

#include "platform/com/com.h"
#include "platform/system/system.h"
#include "routing/automation.h"
#include "routing/driver_profile.h"
#include "routing/utilities.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace qip::routing {

using runtime::Variant;

namespace {

Variant Index(int16_t n) {
    return Variant(n);
}

}  // namespace

double MapPointClient::Arccos(double& x) {
    return routing::Arccos(x);
}

void MapPointClient::CalcPos(Variant& objMap, Variant& Locx, double& dblLat, double& dblLon) {
    routing::CalcPos(objMap, Locx, dblLat, dblLon);
}

// Marks the active map saved, quits and drops both references. Dropping the driver profile makes
// the next route read it afresh from the new instance.
void MapPointClient::EndMapPoint() {
    const Variant app(MapPointApp);
    Put(Get(app, "ActiveMap"), "Saved", Variant(true));
    Call(app, "Quit");
    MapPointApp.reset();
    MapPointDriverProfile.reset();
}

void MapPointClient::PrepareMapPoint(double quiet, bool readMPSet) {
    if (MapPointCallCount == std::numeric_limits<int32_t>::max())
        runtime::Raise(runtime::errOverflow);
    ++MapPointCallCount;
    // Settings are reread only when more than quiet has passed since the last call, so rapid calls
    // reuse the kept values. A changed version ends the running instance, so the right one is
    // created below.
    if (sys::Timer() - LastCall() > quiet) {
        EnsureSettings();
        const int16_t version = Settings()->MapPoint();
        if (MapPointApp && version != KeptMapPoint) EndMapPoint();
        KeptMapPoint = version;
        if (readMPSet) KeptMPSet = Settings()->MPSet() != 0;
        KeptMPRestart = Settings()->MPRestart() != 0;
        KeptRestartNum = Settings()->RestartNum();
    }
    LastCall() = sys::Timer();
    // The count is raised before this check and reset to 0 on creation. With RestartNum 3, the
    // third call after creation ends the instance, sleeps 2000 and creates a new one further down.
    if (MapPointApp && KeptMPRestart && static_cast<double>(MapPointCallCount) >= KeptRestartNum) {
        EndMapPoint();
        sys::Sleep(2000);
    }
    if (!MapPointApp) {
        const char* progId = ProgIdOf(KeptMapPoint);
        // With no ProgId for the kept version, the call returns and MapPointApp stays empty.
        if (!progId) return;
        MapPointApp = com::CreateObject(progId);
        const Variant app(MapPointApp);
        // Each new instance gets Units 0 and a fresh count, and is judged the Europe edition when
        // its caption contains "Europe".
        Put(app, "Units", Variant(int16_t{0}));
        MapPointCallCount = 0;
        MapPointIsEurope = runtime::InStr(runtime::CStr(Get(app, "Caption")), "Europe") > 0;
    }
}

// Copies the route options from the settings into the driver profile, which is read from the route
// when none is kept, and into the Kept fields. It then clears MPSet in both the settings and
// KeptMPSet, so later calls skip this until MPSet is set again.
void MapPointClient::ApplyDriverProfile(const Variant& route) {
    const runtime::Ref<lib::clsSettings> settings = Settings();
    lib::clsSettings& s = *settings;
    if (!MapPointDriverProfile) MapPointDriverProfile = ObjectOf(Get(route, "DriverProfile"));
    FillDriverProfile(Variant(MapPointDriverProfile), s,
                      {&KeptRoadILA, &KeptRoadOH, &KeptRoadAR, &KeptRoadTR});
    KeptRouteOptimize = s.RouteOptimize() != 0;
    KeptWaitFor = s.WaitFor() != 0;
    KeptDirArray = s.DirArray();
    KeptStopWait = s.StopWait();
    KeptStopFor = s.StopFor() != 0;
    // StopTime divided by 1440 gives a fraction of a day; 30 becomes about 0.0208.
    KeptRestStopDuration = s.StopTime() / 1440.0;
    s.SetMPSet(0);
    KeptMPSet = false;
}

void MapPointClient::ApplyRouteOptions(const Variant& route, int16_t routeType) {
    const Variant waypoints = Get(route, "WayPoints");
    // Optimizes only with four or more waypoints. The count is read again afterwards, and every
    // waypoint but the last gets the preference and, when KeptWaitFor is set, the wait.
    if (KeptRouteOptimize && runtime::CLng(Get(waypoints, "Count")) >= 4)
        Call(waypoints, "Optimize");
    const int32_t count = runtime::CLng(Get(waypoints, "Count"));
    for (int32_t n = 1; n <= count - 1; ++n) {
        const Variant item = Get(waypoints, "Item", {Variant(n)});
        Put(item, "SegmentPreferences", Variant(routeType));
        if (KeptWaitFor)
            Put(item, "StopTime",
                Variant(static_cast<double>(TimeTextSpan("n", KeptStopWait)) / 1440));
    }
    const Variant profile(MapPointDriverProfile);
    if (KeptStopFor) {
        Put(profile, "IncludeRestStops", Variant(true));
        Put(profile, "RestStopDuration", Variant(KeptRestStopDuration));
    }
    // Only route type 2 writes road preferences, at PreferredRoads indexes 1, 3, 4 and 6.
    if (routeType == 2) {
        Put(profile, "PreferredRoads", Variant(KeptRoadILA), {Index(1)});
        Put(profile, "PreferredRoads", Variant(KeptRoadOH), {Index(3)});
        Put(profile, "PreferredRoads", Variant(KeptRoadAR), {Index(4)});
        Put(profile, "PreferredRoads", Variant(KeptRoadTR), {Index(6)});
    }
}

}  // namespace qip::routing
