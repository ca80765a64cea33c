#pragma once
// The preferences of the settings classes: one text value each under HKEY_CURRENT_USER,
// "SOFTWARE\Quillmark\QIPLarkspan\", named as the property. Every get reads the registry again
// (writing the default first when the value is missing) and converts by kind; nothing is cached
// but each flag's kept value, which belongs to one settings object.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/variant.h"

// X(Name, C++ type) for the preferences of the worksheet-function library's class, in its
// interface order, and for those only the add-in's class has (in the add-in's order).
#define QIP_LIBRARY_PREFERENCES(X) \
    X(CityMPG, double)             \
    X(HighwayMPG, double)          \
    X(CityUnits, int16_t)          \
    X(CostUnits, int16_t)          \
    X(CostFixedRate, double)       \
    X(CostFuel, double)            \
    X(CostType, int16_t)           \
    X(InterstateHighway, double)   \
    X(LimitedAccess, double)       \
    X(OtherHighway, double)        \
    X(ArterialRoads, double)       \
    X(Streets, double)             \
    X(RoadILA, double)             \
    X(RoadOH, double)              \
    X(RoadAR, double)              \
    X(RoadTR, double)              \
    X(RouteOptimize, int16_t)      \
    X(WayPointList, int16_t)       \
    X(DirArray, int16_t)           \
    X(MPSet, int16_t)              \
    X(StartTime, std::string)      \
    X(EndTime, std::string)        \
    X(Flexibility, std::string)    \
    X(StopFor, int16_t)            \
    X(StopTime, int16_t)           \
    X(StopAfter, std::string)      \
    X(StopWait, std::string)       \
    X(WaitFor, int16_t)            \
    X(FuelWarn, int16_t)           \
    X(TankCapacity, double)        \
    X(FuelType, int16_t)           \
    X(FuelStart, double)           \
    X(TankWarn, double)            \
    X(MapPoint, int16_t)           \
    X(MPRestart, int16_t)          \
    X(RestartNum, double)
#define QIP_ALL_PREFERENCES(X)           \
    X(IndexListOrientation, std::string) \
    X(FieldLocations, std::string)       \
    X(ShowRowHeadings, int16_t)          \
    X(UseFormatting, int16_t)            \
    X(CityMPG, double)                   \
    X(HighwayMPG, double)                \
    X(CityUnits, int16_t)                \
    X(CostUnits, int16_t)                \
    X(CostFixedRate, double)             \
    X(CostFuel, double)                  \
    X(CostType, int16_t)                 \
    X(RouteOption, int16_t)              \
    X(RouteCalc, int16_t)                \
    X(ClosestZip, int16_t)               \
    X(Distance2WP, int16_t)              \
    X(LocateOpt, int16_t)                \
    X(LocateType, int16_t)               \
    X(ZipCodeDistance, int16_t)          \
    X(ZipCodeRadius, int16_t)            \
    X(RadiusOut, int16_t)                \
    X(QIPDatabase, int16_t)              \
    X(MapPoint, int16_t)                 \
    X(RadiusMaxNum, double)              \
    X(ZipListOut, int16_t)               \
    X(ZipListMaxNum, double)             \
    X(ShowZip, int16_t)                  \
    X(InterstateHighway, double)         \
    X(LimitedAccess, double)             \
    X(OtherHighway, double)              \
    X(ArterialRoads, double)             \
    X(Streets, double)                   \
    X(LocateAmb, int16_t)                \
    X(RoadILA, double)                   \
    X(RoadOH, double)                    \
    X(RoadAR, double)                    \
    X(RoadTR, double)                    \
    X(DataWarn, int16_t)                 \
    X(DataWarnDate, std::string)         \
    X(RouteOptimize, int16_t)            \
    X(SummaryMap, int16_t)               \
    X(WayPointList, int16_t)             \
    X(DirArray, int16_t)                 \
    X(MPSet, int16_t)                    \
    X(StartTime, std::string)            \
    X(EndTime, std::string)              \
    X(Flexibility, std::string)          \
    X(StopFor, int16_t)                  \
    X(StopTime, int16_t)                 \
    X(StopAfter, std::string)            \
    X(StopWait, std::string)             \
    X(WaitFor, int16_t)                  \
    X(FuelWarn, int16_t)                 \
    X(TankCapacity, double)              \
    X(FuelType, int16_t)                 \
    X(FuelStart, double)                 \
    X(TankWarn, double)                  \
    X(MPRestart, int16_t)                \
    X(RestartNum, double)

// Declares a preference's get and let as members of a class.
#define QIP_DECLARE_PREFERENCE(Name, Type) \
    Type Name();                           \
    void Set##Name(Type value);

namespace qip {

inline constexpr const char* kPreferencesKey = "SOFTWARE\\Quillmark\\QIPLarkspan\\";

enum class PreferenceKind { Text, Integer, Number, Flag };

struct PreferenceInfo {
    const char* name;
    PreferenceKind kind;
    const char* defaultText;   // the default as written, unless localeDefault
    double localeDefault = 0;  // a default written through the locale's number-to-text
    bool hasLocaleDefault = false;
};

// The 58 preferences of the add-in's settings class, in interface order.
const std::vector<PreferenceInfo>& AllPreferences();
// The 36 preferences of the worksheet-function library's settings class, in its interface order.
const std::vector<PreferenceInfo>& LibraryPreferences();
// By name, without regard to case; nullptr for none.
const PreferenceInfo* FindPreference(std::string_view name);

// The default text a first get writes.
std::string PreferenceDefaultText(const PreferenceInfo& p);

// Gets and lets of one settings object (it keeps the flags' last values).
class PreferenceStore {
  public:
    // Text: a String. Integer: an Integer (16-bit); raises 13 for a value that is no number, 6
    // outside -32768..32767. Number: a Double; raises 13. Flag: an Integer, -1 or 0, or the kept
    // value when the stored text does not convert; never raises.
    runtime::Variant Get(const PreferenceInfo& p);
    // Writes the value as REG_SZ: a text unchanged, an integer or flag as its digits, a number
    // through the locale's number-to-text. A flag keeps the value as given.
    void Let(const PreferenceInfo& p, const runtime::Variant& value);

    std::string GetText(std::string_view name);
    int16_t GetInteger(std::string_view name);  // integer and flag preferences
    double GetNumber(std::string_view name);
    void LetText(std::string_view name, const std::string& value);
    void LetInteger(std::string_view name, int16_t value);
    void LetNumber(std::string_view name, double value);

    // A preference's value converted to its kind's property type (for late-bound lets).
    static runtime::Variant ToKind(const PreferenceInfo& p, const runtime::Variant& value);
    static int PropertyType(const PreferenceInfo& p);  // vbString, vbInteger or vbDouble

    template <class T>
    T Value(std::string_view name);

  private:
    const PreferenceInfo& Info(std::string_view name) const;
    std::map<std::string, int16_t, std::less<>> kept_;
};

template <>
inline std::string PreferenceStore::Value<std::string>(std::string_view name) {
    return GetText(name);
}
template <>
inline int16_t PreferenceStore::Value<int16_t>(std::string_view name) {
    return GetInteger(name);
}
template <>
inline double PreferenceStore::Value<double>(std::string_view name) {
    return GetNumber(name);
}

}  // namespace qip

// Defines the get and let declared by QIP_DECLARE_PREFERENCE over a PreferenceStore prefs_.
#define QIP_DEFINE_PREFERENCE(Class, Name, Type)                              \
    Type Class::Name() {                                                      \
        return prefs_.Value<Type>(#Name);                                     \
    }                                                                         \
    void Class::Set##Name(Type value) {                                       \
        prefs_.Let(*::qip::FindPreference(#Name), ::runtime::Variant(value)); \
    }
