/*
 * Holds the table of every preference with its kind and default, and reads and writes each one as
 * a text value under the current user's preferences key. Get writes a missing default before
 * reading and then converts the text by kind; Let converts the given value by kind and stores its
 * text. Flags also keep their last value in each PreferenceStore, so a stored text that does not
 * convert still answers. The named getters and setters look each name up through FindPreference
 * first.
 */
#include "settings/preferences.h"

#include <optional>

#include "runtime/convert.h"
#include "runtime/strings.h"
#include "settings/registry_access.h"

namespace qip {
namespace {

using K = PreferenceKind;
using runtime::Variant;

// A default kept as literal text and written as it stands on the first get.
PreferenceInfo Fixed(const char* name, K kind, const char* text) {
    return {name, kind, text};
}
// A Number whose default becomes text through CStr on the first get, so the stored text follows
// the locale's number format.
PreferenceInfo Local(const char* name, double value) {
    return {name, K::Number, "", value, true};
}

}  // namespace

const std::vector<PreferenceInfo>& AllPreferences() {
    // Order matches QIP_ALL_PREFERENCES; FindPreference searches front to back, so a name listed
    // twice would resolve to its first entry.
    static const std::vector<PreferenceInfo> all = {
        Fixed("IndexListOrientation", K::Text, "Columns"),
        Fixed("FieldLocations", K::Text, "NearestOverwrite"),
        Fixed("ShowRowHeadings", K::Flag, "1"),
        Fixed("UseFormatting", K::Flag, "0"),
        Fixed("CityMPG", K::Number, "17"),
        Fixed("HighwayMPG", K::Number, "27"),
        Fixed("CityUnits", K::Integer, "3"),
        Fixed("CostUnits", K::Integer, "2"),
        Local("CostFixedRate", 0.55),
        Local("CostFuel", 2.75),
        Fixed("CostType", K::Flag, "0"),
        Fixed("RouteOption", K::Integer, "2"),
        Fixed("RouteCalc", K::Integer, "0"),
        Fixed("ClosestZip", K::Integer, "0"),
        Fixed("Distance2WP", K::Integer, "0"),
        Fixed("LocateOpt", K::Integer, "0"),
        Fixed("LocateType", K::Flag, "0"),
        Fixed("ZipCodeDistance", K::Integer, "0"),
        Fixed("ZipCodeRadius", K::Integer, "0"),
        Fixed("RadiusOut", K::Integer, "0"),
        Fixed("QIPDatabase", K::Integer, "0"),
        Fixed("MapPoint", K::Integer, "0"),
        Fixed("RadiusMaxNum", K::Number, "3000"),
        Fixed("ZipListOut", K::Integer, "0"),
        Fixed("ZipListMaxNum", K::Number, "3000"),
        Fixed("ShowZip", K::Integer, "0"),
        Fixed("InterstateHighway", K::Number, "65"),
        Fixed("LimitedAccess", K::Number, "60"),
        Fixed("OtherHighway", K::Number, "50"),
        Fixed("ArterialRoads", K::Number, "35"),
        Fixed("Streets", K::Number, "20"),
        Fixed("LocateAmb", K::Flag, "0"),
        Local("RoadILA", 0.5),
        Local("RoadOH", 0.5),
        Local("RoadAR", 0.5),
        Local("RoadTR", 0.5),
        Fixed("DataWarn", K::Flag, "0"),
        Fixed("DataWarnDate", K::Text, ""),
        Fixed("RouteOptimize", K::Flag, "1"),
        Fixed("SummaryMap", K::Flag, "0"),
        Fixed("WayPointList", K::Flag, "1"),
        Fixed("DirArray", K::Integer, "0"),
        Fixed("MPSet", K::Flag, "1"),
        Fixed("StartTime", K::Text, "9:00:00 AM"),
        Fixed("EndTime", K::Text, "5:00:00 PM"),
        Fixed("Flexibility", K::Text, "1/4 hour"),
        Fixed("StopFor", K::Flag, "0"),
        Fixed("StopTime", K::Integer, "15"),
        Fixed("StopAfter", K::Text, "4:00 AM"),
        Fixed("StopWait", K::Text, "12:15:00 AM"),
        Fixed("WaitFor", K::Flag, "0"),
        Fixed("FuelWarn", K::Flag, "0"),
        Fixed("TankCapacity", K::Number, "15"),
        Fixed("FuelType", K::Integer, "2"),
        Fixed("FuelStart", K::Number, "1"),
        Local("TankWarn", 0.3),
        Fixed("MPRestart", K::Flag, "0"),
        Fixed("RestartNum", K::Number, "5000"),
    };
    return all;
}

const std::vector<PreferenceInfo>& LibraryPreferences() {
    // Built from the main table by name, so each entry shares its kind and default; the dispatch
    // table keeps pointers into this vector, which is never changed after it is built.
    static const std::vector<PreferenceInfo> lib = [] {
        std::vector<PreferenceInfo> out;
        for (const char* name :
             {"CityMPG",       "HighwayMPG",   "CityUnits",     "CostUnits",
              "CostFixedRate", "CostFuel",     "CostType",      "InterstateHighway",
              "LimitedAccess", "OtherHighway", "ArterialRoads", "Streets",
              "RoadILA",       "RoadOH",       "RoadAR",        "RoadTR",
              "RouteOptimize", "WayPointList", "DirArray",      "MPSet",
              "StartTime",     "EndTime",      "Flexibility",   "StopFor",
              "StopTime",      "StopAfter",    "StopWait",      "WaitFor",
              "FuelWarn",      "TankCapacity", "FuelType",      "FuelStart",
              "TankWarn",      "MapPoint",     "MPRestart",     "RestartNum"})
            out.push_back(*FindPreference(name));
        return out;
    }();
    return lib;
}

const PreferenceInfo* FindPreference(std::string_view name) {
    // Linear search; "citympg" finds CityMPG.
    for (const PreferenceInfo& p : AllPreferences())
        if (runtime::IEquals(p.name, name)) return &p;
    return nullptr;
}

std::string PreferenceDefaultText(const PreferenceInfo& p) {
    // Local entries convert localeDefault through CStr; the others give defaultText unchanged,
    // such as "9:00:00 AM" for StartTime.
    return p.hasLocaleDefault ? runtime::CStr(Variant(p.localeDefault))
                              : std::string(p.defaultText);
}

Variant PreferenceStore::Get(const PreferenceInfo& p) {
    std::optional<Variant> unstored;
    // Only an absent value brings in the default; a value that exists, even empty, is read as
    // stored.
    if (!RegistryValueExists(win::HKEY_CURRENT_USER, kPreferencesKey, p.name)) {
        Variant def(PreferenceDefaultText(p));
        // Only if still missing: another host may have stored its value since the look above.
        win::RegWriteStringIfAbsent(win::HKEY_CURRENT_USER, kPreferencesKey, p.name,
                                    runtime::CStr(def));
        // A default the registry would not take (a read-only or full disk) is still the value:
        // an empty text would read as another choice than the user's.
        if (RegistryValueMissing(win::HKEY_CURRENT_USER, kPreferencesKey, p.name)) unstored = def;
    }
    Variant read = unstored
                       ? *unstored
                       : GetRegistryValue(win::HKEY_CURRENT_USER, kPreferencesKey, p.name, false);
    switch (p.kind) {
        case K::Text:
            return Variant(runtime::CStr(read));
        case K::Integer:
            return Variant(runtime::CInt(Variant(runtime::CStr(read))));
        case K::Number:
            return Variant(runtime::CDbl(Variant(runtime::CStr(read))));
        case K::Flag: {
            // operator[] creates a 0 entry the first time a flag is read, so a flag whose first
            // stored text does not convert answers 0.
            int16_t& kept = kept_[p.name];
            try {
                // Straight from the value read: Empty is False, a number or numeric text is
                // True unless 0; any other text keeps the last value.
                kept = runtime::CBool(read) ? -1 : 0;
            } catch (const runtime::Error&) {
            }
            return Variant(kept);
        }
    }
    // Reached only for a kind outside the enum, since each case returns; gives an Empty Variant.
    return {};
}

void PreferenceStore::Let(const PreferenceInfo& p, const Variant& value) {
    std::string text;
    switch (p.kind) {
        case K::Text:
            text = runtime::CStr(value);
            break;
        case K::Number:
            text = runtime::CStr(Variant(runtime::CDbl(value)));
            break;
        case K::Integer:
        case K::Flag: {
            // CInt raises for a value that is no number or out of range before anything is
            // written, so a failed let leaves the registry as it was.
            int16_t v = runtime::CInt(value);
            text = std::to_string(v);
            // A flag let to 5 is stored as "5"; the next get reads it back as -1.
            if (p.kind == K::Flag) kept_[p.name] = v;
            break;
        }
    }
    // Every kind is written as REG_SZ, so Get's conversions always start from text.
    SetRegistryValue(win::HKEY_CURRENT_USER, kPreferencesKey, p.name, Variant(text),
                     static_cast<int32_t>(win::REG_SZ));
}

const PreferenceInfo& PreferenceStore::Info(std::string_view name) const {
    const PreferenceInfo* p = FindPreference(name);
    if (!p) runtime::Raise(runtime::errNoSuchMember);
    return *p;
}

std::string PreferenceStore::GetText(std::string_view name) {
    return Get(Info(name)).Str();
}
// Serves flags too, since Get returns both flags and integers as an Integer.
int16_t PreferenceStore::GetInteger(std::string_view name) {
    return Get(Info(name)).Int();
}
double PreferenceStore::GetNumber(std::string_view name) {
    return Get(Info(name)).Dbl();
}
void PreferenceStore::LetText(std::string_view name, const std::string& value) {
    Let(Info(name), Variant(value));
}
void PreferenceStore::LetInteger(std::string_view name, int16_t value) {
    Let(Info(name), Variant(value));
}
void PreferenceStore::LetNumber(std::string_view name, double value) {
    Let(Info(name), Variant(value));
}

// For late-bound lets: a Number preference given the text "2.5" becomes the Double 2.5 before Let
// sees it.
Variant PreferenceStore::ToKind(const PreferenceInfo& p, const Variant& value) {
    return runtime::CVar(value, PropertyType(p));
}

// Flag and Integer both fall to the default branch.
int PreferenceStore::PropertyType(const PreferenceInfo& p) {
    switch (p.kind) {
        case K::Text:
            return runtime::vbString;
        case K::Number:
            return runtime::vbDouble;
        default:
            return runtime::vbInteger;
    }
}

}  // namespace qip
