// The server's process-wide state (configuration, faults, call log, counters), its registration
// in the component layer and the library's exports.
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

#include "platform/com/com.h"
#include "platform/mappoint/objects.h"
#include "platform/registry/registry.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace mappoint {

namespace {

// A text of the call log, in its buffer of texts.
struct TextRef {
    // Offset and length of one text inside CallRecords::texts. A reference stays valid while texts
    // only grows; DropEarlierHalf rebuilds the buffer and re-points every reference it keeps. The
    // default {0, 0} reads as an empty text.
    size_t at = 0, size = 0;
};

// A value as the call log keeps it: a number, or a text for a string or an object's type name.
struct LoggedValue {
    enum Kind : uint8_t {
        kEmpty,
        kNull,
        kBool,
        kInt,
        kLong,
        kSingle,
        kDouble,
        kDate,
        kError,
        kMissing,
        kString,
        kObject,
        kNothing,
        kArray
    };
    // The kind decides which field carries the value: kString and kObject use text, and the other
    // kinds use number or nothing. Read leaves a call's result blank when the result kind is
    // kEmpty.
    Kind kind = kEmpty;
    double number = 0;
    TextRef text;
};

// A call as the log keeps it: fixed records, the texts of all calls in one buffer, the values of
// their arguments in another, so that logging a call allocates nothing once they have grown.
struct CallRecord {
    TextRef object, member, description;
    // The arguments of one call sit next to each other in values, because LogCall appends them in
    // order right after taking firstArg.
    size_t firstArg = 0, args = 0;  // in `values`
    LoggedValue result;
    runtime::CallKind kind = runtime::CallKind::Method;
    bool raised = false;
    // Error number, set only when raised is true.
    int32_t number = 0;
};

struct CallRecords {
    std::vector<CallRecord> records;
    std::vector<LoggedValue> values;
    std::string texts;
    // The calls as read, formed again after the log has changed.
    std::vector<Call> read;
    // LogCall clears this flag, so CallLog rebuilds `read` only after the records have changed.
    bool readCurrent = false;

    // Counts the fixed size of each record and value plus the text bytes. Spare vector capacity
    // and the `read` cache are not counted.
    size_t Bytes() const {
        return records.size() * sizeof(CallRecord) + values.size() * sizeof(LoggedValue) +
               texts.size();
    }
    std::string_view Text(TextRef t) const { return std::string_view(texts).substr(t.at, t.size); }
    // Appends s and returns where it landed, with no sharing: with texts of size 7, Keep("Route")
    // returns {7, 5}, and keeping "Route" again stores it a second time.
    TextRef Keep(std::string_view s) {
        TextRef t{texts.size(), s.size()};
        texts += s;
        return t;
    }
    LoggedValue Value(const runtime::Variant& v);
    // The log's text of a value, as "\"10001\"", "65", "<Location>" or "Nothing".
    std::string ValueText(const LoggedValue& v) const;
    Call Read(const CallRecord& r) const;
    // Keeps the later half of the calls.
    void DropEarlierHalf();
};

struct State {
    Config config;
    struct Armed {
        Fault fault;
        int seen = 0;
    };
    std::vector<Armed> faults;
    CallRecords log;
    std::vector<DirectionData> scripted;
    bool hasScript = false;
    // created counts only calls with created set, live is the running sum of deltas, and prompts
    // counts CountPrompt calls.
    int created = 0, live = 0, prompts = 0;
};

State& S() {
    // Built on first use. ResetForTests and ClearCallLog assign fresh values to it or its parts
    // rather than replacing the object.
    static State s;
    return s;
}

// "Member" matches any object's member; "Object.Member" one object's.
bool Matches(std::string_view pattern, std::string_view object, std::string_view member) {
    // Only the first dot splits the pattern. "Route.Calculate" needs both halves to match, while
    // "Calculate" matches that member on any object.
    size_t dot = pattern.find('.');
    if (dot == std::string_view::npos) return runtime::NameEquals(pattern, member);
    return runtime::NameEquals(pattern.substr(0, dot), object) &&
           runtime::NameEquals(pattern.substr(dot + 1), member);
}

const char kRegistryClasses[] = "Software\\Classes\\";

runtime::Ref<runtime::Object> MakeNA() {
    return runtime::Make<Application>(Edition::NorthAmerica);
}
runtime::Ref<runtime::Object> MakeEU() {
    return runtime::Make<Application>(Edition::Europe);
}

// The table that DllGetClassObject searches by CLSID. Each entry creates an Application of its own
// edition.
const com::ClassEntry kClasses[] = {
    {.progId = kProgIdNA,
     .clsid = kClsidNA,
     .create = [] { return runtime::Ref<runtime::Object>(MakeNA()); }},
    {.progId = kProgIdEU,
     .clsid = kClsidEU,
     .create = [] { return runtime::Ref<runtime::Object>(MakeEU()); }},
};

}  // namespace

// ---- configuration ------------------------------------------------------------------------------

const Config& GetConfig() {
    return S().config;
}
void SetConfig(const Config& config) {
    S().config = config;
}

std::filesystem::path GazetteerFolder() {
    // A configured gazetteer folder takes precedence. Otherwise the fixed subfolder under the
    // local application data folder is used.
    if (!S().config.gazetteer.empty()) return S().config.gazetteer;
    std::string data = sys::LocalAppDataFolder();
    return std::filesystem::path(data) / "QIPLarkspan" / "Gazetteer";
}

// ---- faults and scripts -------------------------------------------------------------------------

void AddFault(Fault fault) {
    S().faults.push_back({std::move(fault), 0});
}

// FailOn leaves every Fault field it does not set at its default. ReturnOn sets raise to false and
// supplies the value.
void FailOn(std::string member, int nth, int32_t number, std::string description) {
    Fault f;
    f.member = std::move(member);
    f.nth = nth;
    f.number = number;
    f.description = std::move(description);
    AddFault(std::move(f));
}

void ReturnOn(std::string member, runtime::Variant value, int nth) {
    Fault f;
    f.member = std::move(member);
    f.raise = false;
    f.value = std::move(value);
    f.nth = nth;
    AddFault(std::move(f));
}

void ClearFaults() {
    S().faults.clear();
}

// Every matching fault counts the call, even after another has been chosen, so each keeps its own
// count. The first in arming order whose nth is 0 (every call) or equals its count acts. With
// FailOn("Calculate", 2) armed before ReturnOn("Route.Calculate", v, 0), call 1 returns v and call
// 2 raises. The pointer goes into `faults` and is invalidated by AddFault or ClearFaults.
const Fault* FaultFor(std::string_view object, std::string_view member) {
    const Fault* acting = nullptr;
    for (auto& a : S().faults) {
        if (!Matches(a.fault.member, object, member)) continue;
        ++a.seen;
        if (!acting && (a.fault.nth == 0 || a.seen == a.fault.nth)) acting = &a.fault;
    }
    return acting;
}

void ScriptNextDirections(std::vector<ScriptedDirection> directions) {
    // A new script replaces any earlier one. An empty list still arms, so the next take yields an
    // empty list and true.
    S().scripted.clear();
    for (auto& d : directions)
        S().scripted.push_back({std::move(d.instruction), d.start.serial, d.distance, d.elapsed});
    S().hasScript = true;
}

// The script is one-shot: it is handed over once and then disarmed. Without a script this returns
// false and leaves out untouched.
bool TakeScriptedDirections(std::vector<DirectionData>& out) {
    if (!S().hasScript) return false;
    out = std::move(S().scripted);
    // The moved-from vector is left in an unspecified state, so it is cleared explicitly.
    S().scripted.clear();
    S().hasScript = false;
    return true;
}

// ---- call log -----------------------------------------------------------------------------------

// A host that runs for long keeps only the later half of a full log (by calls or by their bytes),
// so the log does not pile up.
constexpr size_t kMaxLog = 20000;
// 16 MiB of records, values and texts.
constexpr size_t kMaxLogBytes = size_t{16} << 20;

// The checks run in this order and the first that holds decides. For an object only its type name
// is kept, and a string is appended to texts. Anything matching no check is logged as a double
// through Dbl.
LoggedValue CallRecords::Value(const runtime::Variant& v) {
    LoggedValue out;
    using K = LoggedValue::Kind;
    auto number = [&](K kind, double n) {
        out.kind = kind;
        out.number = n;
        return out;
    };
    if (v.IsMissing()) return number(K::kMissing, 0);
    if (v.IsNothing()) return number(K::kNothing, 0);
    if (v.IsObject()) {
        out.kind = K::kObject;
        out.text = Keep(v.Obj()->TypeName());
        return out;
    }
    if (v.IsEmpty()) return out;
    if (v.IsArray()) return number(K::kArray, 0);
    if (v.IsString()) {
        out.kind = K::kString;
        out.text = Keep(v.Str());
        return out;
    }
    if (v.IsNull()) return number(K::kNull, 0);
    if (v.IsBool()) return number(K::kBool, v.Bool());
    if (v.IsInteger()) return number(K::kInt, v.Int());
    if (v.IsLong()) return number(K::kLong, v.Lng());
    if (v.IsSingle()) return number(K::kSingle, v.Sng());
    if (v.IsDate()) return number(K::kDate, v.DateValue().serial);
    if (v.IsError()) return number(K::kError, v.ErrorCode());
    return number(K::kDouble, v.Dbl());
}

// Kinds kept as text are formatted directly. Each numeric kind is rebuilt as a Variant of its
// first type and formatted with CStr; an Int goes back through int16_t and a Long through int32_t,
// which a double holds exactly. A CStr error yields "?".
std::string CallRecords::ValueText(const LoggedValue& v) const {
    using K = LoggedValue::Kind;
    runtime::Variant value;
    switch (v.kind) {
        case K::kMissing:
            return "<missing>";
        case K::kNothing:
            return "Nothing";
        case K::kObject:
            return "<" + std::string(Text(v.text)) + ">";
        case K::kEmpty:
            return "Empty";
        case K::kArray:
            return "<array>";
        case K::kString:
            return "\"" + std::string(Text(v.text)) + "\"";
        case K::kNull:
            value = runtime::Variant::Null();
            break;
        case K::kBool:
            value = runtime::Variant(v.number != 0);
            break;
        case K::kInt:
            value = runtime::Variant(static_cast<int16_t>(v.number));
            break;
        case K::kLong:
            value = runtime::Variant(static_cast<int32_t>(v.number));
            break;
        case K::kSingle:
            value = runtime::Variant(static_cast<float>(v.number));
            break;
        case K::kDate:
            value = runtime::Variant(runtime::Date{v.number});
            break;
        case K::kError:
            value = runtime::Variant::CVErr(static_cast<int32_t>(v.number));
            break;
        case K::kDouble:
            value = runtime::Variant(v.number);
            break;
    }
    try {
        return runtime::CStr(value);
    } catch (const runtime::Error&) {
        return "?";
    }
}

Call CallRecords::Read(const CallRecord& r) const {
    Call c;
    c.object = Text(r.object);
    c.member = Text(r.member);
    c.kind = r.kind;
    for (size_t i = 0; i < r.args; ++i) c.args.push_back(ValueText(values[r.firstArg + i]));
    // An empty result string makes Call::Text print no arrow.
    if (r.result.kind != LoggedValue::kEmpty) c.result = ValueText(r.result);
    c.raised = r.raised;
    c.number = r.number;
    c.description = Text(r.description);
    return c;
}

// Keeps records from size/2 on: 20000 records leave 10000, and 5 leave 3. Every kept text is
// copied into a fresh buffer, and the arguments are re-indexed from `first`. The cache flag is not
// touched here; LogCall has already cleared it.
void CallRecords::DropEarlierHalf() {
    CallRecords kept;
    auto keep = [&](TextRef& t) { t = kept.Keep(Text(t)); };
    for (size_t i = records.size() / 2; i < records.size(); ++i) {
        CallRecord r = records[i];
        keep(r.object);
        keep(r.member);
        keep(r.description);
        keep(r.result.text);
        const size_t first = kept.values.size();
        for (size_t a = 0; a < r.args; ++a) {
            LoggedValue v = values[r.firstArg + a];
            keep(v.text);
            kept.values.push_back(v);
        }
        r.firstArg = first;
        kept.records.push_back(r);
    }
    records = std::move(kept.records);
    values = std::move(kept.values);
    texts = std::move(kept.texts);
}

// Records one call: its names, its arguments in order, its result and, when raised is given, the
// error's number and description. Once the record is pushed, reaching 20000 records or exceeding
// 16 MiB halves the log.
void LogCall(std::string_view object, std::string_view member, runtime::CallKind kind,
             std::span<const runtime::Variant> args, const runtime::Variant& result,
             const runtime::Error* raised) {
    CallRecords& log = S().log;
    CallRecord r;
    r.object = log.Keep(object);
    r.member = log.Keep(member);
    r.kind = kind;
    r.firstArg = log.values.size();
    r.args = args.size();
    // Value may append to texts, so this must run on `log` itself and not on a copy.
    for (const runtime::Variant& a : args) log.values.push_back(log.Value(a));
    r.result = log.Value(result);
    if (raised) {
        r.raised = true;
        r.number = raised->Number();
        r.description = log.Keep(raised->Description());
    }
    log.records.push_back(r);
    log.readCurrent = false;
    if (log.records.size() >= kMaxLog || log.Bytes() > kMaxLogBytes) log.DropEarlierHalf();
}

// Returns the same vector each time. It is cleared and refilled in place after a change, so a held
// reference sees the new contents.
const std::vector<Call>& CallLog() {
    CallRecords& log = S().log;
    if (!log.readCurrent) {
        log.read.clear();
        for (const CallRecord& r : log.records) log.read.push_back(log.Read(r));
        log.readCurrent = true;
    }
    return log.read;
}

void ClearCallLog() {
    S().log = CallRecords{};
}

// Counts only the records still held, so calls dropped by a trim are not counted.
int CountCalls(std::string_view member) {
    const CallRecords& log = S().log;
    int n = 0;
    for (const CallRecord& r : log.records)
        if (Matches(member, log.Text(r.object), log.Text(r.member))) ++n;
    return n;
}

// For object "Route", member "Calculate", arguments {"65", "\"10001\""} and result "<Location>",
// this gives Route.Calculate(65, "10001") -> <Location>. A raised error takes precedence over any
// result.
std::string Call::Text() const {
    std::string s = object + "." + member + "(";
    for (size_t i = 0; i < args.size(); ++i) s += (i ? ", " : "") + args[i];
    s += ")";
    if (kind == runtime::CallKind::PropertyPut || kind == runtime::CallKind::PropertyPutRef)
        s += " [put]";
    if (raised)
        s += " -> raised " + description;
    else if (!result.empty())
        s += " -> " + result;
    return s;
}

std::string CallLogText() {
    const CallRecords& log = S().log;
    std::string s;
    // Reads each record afresh instead of through the CallLog cache.
    for (const CallRecord& r : log.records) s += log.Read(r).Text() + "\n";
    return s;
}

// ---- counters -----------------------------------------------------------------------------------

void CountInstance(int delta, bool created) {
    S().live += delta;
    if (created) ++S().created;
}
void CountPrompt(std::string_view member) {
    ++S().prompts;
    // Logs an "Application.prompt" entry whose result names the member, so the prompt appears in
    // the log and CountCalls("prompt") counts it.
    LogCall("Application", "prompt", runtime::CallKind::Method, {},
            runtime::Variant("unsaved map at " + std::string(member)));
}
int InstancesCreated() {
    return S().created;
}
int LiveInstances() {
    return S().live;
}
int UnsavedPrompts() {
    return S().prompts;
}

void ResetForTests() {
    // Resets all of it: configuration, faults, log, script and counters.
    S() = State{};
}

// ---- installation -------------------------------------------------------------------------------

std::string LibraryPath() {
    Dl_info info{};
    // dladdr on a function of this library finds the file it was loaded from. The result is empty
    // when that lookup fails, and the raw file name when it cannot be made canonical.
    if (!dladdr(reinterpret_cast<void*>(&LibraryPath), &info) || !info.dli_fname) return {};
    std::error_code ec;
    auto p = std::filesystem::canonical(info.dli_fname, ec);
    return ec ? std::string(info.dli_fname) : p.string();
}

bool Install(std::string_view progId, Edition edition) {
    // Every edition other than Europe registers the North America CLSID.
    const char* clsid = edition == Edition::Europe ? kClsidEU : kClsidNA;
    return com::RegisterClass(progId, clsid, LibraryPath()) == com::S_OK;
}

bool InstallDefault() {
    // The && stops at the first failure, so kProgIdNA is not registered when kProgId fails.
    return Install(kProgId, Edition::NorthAmerica) && Install(kProgIdNA, Edition::NorthAmerica);
}

bool InstallEditions(std::string_view choice) {
    std::string c = runtime::UCase(choice);
    bool ok = true;
    // Registered ProgIDs are removed first. Uninstall is called before `&& ok`, so a failure does
    // not skip the rest.
    for (const char* p : {kProgId, kProgIdNA, kProgIdEU})
        if (!com::CLSIDFromProgID(p).empty()) ok = Uninstall(p) && ok;
    // The choice is upper-cased, so "na,eu" is handled as "NA,EU". For "EU", kProgId itself points
    // at the Europe edition. An unknown choice returns false after the removals have already
    // happened.
    if (c.empty() || c == "NA") return InstallDefault() && ok;
    if (c == "EU")
        return Install(kProgId, Edition::Europe) && Install(kProgIdEU, Edition::Europe) && ok;
    if (c == "NA,EU" || c == "BOTH")
        return InstallDefault() && Install(kProgIdEU, Edition::Europe) && ok;
    if (c == "NONE") return ok;
    return false;
}

bool Uninstall(std::string_view progId) {
    // Only the ProgID's own key goes: the CLSID may serve another ProgID.
    return win::RegDeleteTree(win::HKEY_CURRENT_USER, kRegistryClasses + std::string(progId));
}

}  // namespace mappoint

// The library's exports: both editions can be created; registering installs the editions the
// environment variable QIP_ROUTE_PLANNER names (North America when it is not set).
extern "C" __attribute__((visibility("default"))) com::HRESULT DllGetClassObject(
    const char* clsid, com::ClassFactory** factory) {
    // Looks up the requested CLSID in kClasses.
    return com::LibraryGetClassObject(mappoint::kClasses, clsid, factory);
}
extern "C" __attribute__((visibility("default"))) com::HRESULT DllRegisterServer() {
    const char* choice = std::getenv("QIP_ROUTE_PLANNER");
    // Any failure is reported as SELFREG_E_CLASS.
    return mappoint::InstallEditions(choice ? choice : "") ? com::S_OK : com::SELFREG_E_CLASS;
}
extern "C" __attribute__((visibility("default"))) com::HRESULT DllUnregisterServer() {
    // Only failures to remove the ProgIDs affect the result. Both CLSID keys are deleted
    // regardless, and the results of those deletions are ignored.
    bool ok = true;
    for (const char* p : {mappoint::kProgId, mappoint::kProgIdNA, mappoint::kProgIdEU})
        if (!com::CLSIDFromProgID(p).empty()) ok = mappoint::Uninstall(p) && ok;
    for (const char* c : {mappoint::kClsidNA, mappoint::kClsidEU})
        win::RegDeleteTree(win::HKEY_CURRENT_USER, std::string("Software\\Classes\\CLSID\\") + c);
    return ok ? com::S_OK : com::SELFREG_E_CLASS;
}
extern "C" __attribute__((visibility("default"))) com::HRESULT DllCanUnloadNow() {
    // Defers to the component layer's own unload check.
    return com::LibraryCanUnloadNow();
}
