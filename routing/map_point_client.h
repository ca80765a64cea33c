#pragma once
// The routing and locating side of the worksheet-function library's Connect class: the route
// planner instance it keeps and shares among the route and location functions, the route
// options it last applied, and those functions themselves. Connect derives from it and hands it
// the fields it shares with the other worksheet functions.
#include <cstdint>
#include <span>
#include <string>

#include "runtime/object.h"
#include "runtime/variant.h"
#include "settings/library_preferences.h"

namespace qip::routing {

class MapPointClient {
  public:
    virtual ~MapPointClient() = default;

    // ---- the route planner instance --------------------------------------------------------
    runtime::Ref<runtime::Object> MapPointApp;
    runtime::Ref<runtime::Object> MapPointDriverProfile;  // dropped whenever MapPointApp goes
    int32_t MapPointCallCount = 0;
    bool MapPointIsEurope = false;
    int16_t KeptMapPoint = 0;
    bool KeptMPRestart = false;
    double KeptRestartNum = 0;

    // ---- route options as last applied ---------------------------------------------------
    bool KeptMPSet = false;
    double KeptRoadILA = 0, KeptRoadOH = 0, KeptRoadAR = 0, KeptRoadTR = 0;
    bool KeptRouteOptimize = false;
    bool KeptWaitFor = false;
    int16_t KeptDirArray = 0;
    std::string KeptStopWait;
    bool KeptStopFor = false;
    double KeptRestStopDuration = 0;

    // ---- worksheet functions and public utilities -------------------------------------------
    runtime::Variant QIPRouteMP(int16_t& iMPType, int16_t& Output,
                                std::span<runtime::Variant> WPoints);
    runtime::Variant QIPRouteMPWrapper(int16_t& iMPType, int16_t& Output, runtime::Variant WPoints);
    runtime::Variant QIPLocateMP(int16_t& DataType, std::string& WPoint, std::string& City,
                                 std::string& State, std::string& ZipCode, std::string& Country,
                                 int16_t& Ambiguous);
    double Arccos(double& x);
    void CalcPos(runtime::Variant& objMap, runtime::Variant& Locx, double& dblLat, double& dblLon);

  protected:
    // What the class shares with the library's other worksheet functions.
    virtual double& LastCall() = 0;
    // The settings object, made when there is none.
    virtual void EnsureSettings() = 0;
    // The settings object (empty when there is none: using it then raises 91).
    virtual runtime::Ref<lib::clsSettings> Settings() = 0;
    virtual runtime::Ref<runtime::Object>& MessageFilterSlot() = 0;
    virtual runtime::Ref<runtime::Object> ExcelApplication() = 0;

    // Counts the call, refreshes the kept settings after a quiet time, restarts the route
    // planner when due and creates it when there is none.
    void PrepareMapPoint(double quiet, bool readMPSet);
    // Ends the running instance (the map marked saved first).
    void EndMapPoint();

    // The route options into the driver profile and the kept fields (when they may have
    // changed), and the kept options onto the route before each calculation.
    void ApplyDriverProfile(const runtime::Variant& route);
    void ApplyRouteOptions(const runtime::Variant& route, int16_t routeType);

  private:
    struct RouteCall;
    runtime::Variant Route(int16_t iMPType, int16_t Output, std::span<runtime::Variant> WPoints,
                           bool wrapper);
};

}  // namespace qip::routing
