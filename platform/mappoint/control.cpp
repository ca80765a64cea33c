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

struct State {
    Config config;
    struct Armed {
        Fault fault;
        int seen = 0;
    };
    std::vector<Armed> faults;
    std::vector<Call> log;
    size_t logBytes = 0;
    std::vector<DirectionData> scripted;
    bool hasScript = false;
    int created = 0, live = 0, prompts = 0;
};

State& S() {
    static State s;
    return s;
}

// "Member" matches any object's member; "Object.Member" one object's.
bool Matches(std::string_view pattern, std::string_view object, std::string_view member) {
    size_t dot = pattern.find('.');
    if (dot == std::string_view::npos) return runtime::NameEquals(pattern, member);
    return runtime::NameEquals(pattern.substr(0, dot), object) &&
           runtime::NameEquals(pattern.substr(dot + 1), member);
}

std::string ArgText(const runtime::Variant& v) {
    if (v.IsMissing()) return "<missing>";
    if (v.IsNothing()) return "Nothing";
    if (v.IsObject()) return "<" + v.Obj()->TypeName() + ">";
    if (v.IsEmpty()) return "Empty";
    if (v.IsArray()) return "<array>";
    if (v.IsString()) return "\"" + v.Str() + "\"";
    try {
        return runtime::CStr(v);
    } catch (const runtime::Error&) {
        return "?";
    }
}

const char kRegistryClasses[] = "Software\\Classes\\";

runtime::Ref<runtime::Object> MakeNA() {
    return runtime::Make<Application>(Edition::NorthAmerica);
}
runtime::Ref<runtime::Object> MakeEU() {
    return runtime::Make<Application>(Edition::Europe);
}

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
    if (!S().config.gazetteer.empty()) return S().config.gazetteer;
    std::string data = sys::LocalAppDataFolder();
    return std::filesystem::path(data) / "QIPLarkspan" / "Gazetteer";
}

// ---- faults and scripts -------------------------------------------------------------------------

void AddFault(Fault fault) {
    S().faults.push_back({std::move(fault), 0});
}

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
    S().scripted.clear();
    for (auto& d : directions)
        S().scripted.push_back({std::move(d.instruction), d.start.serial, d.distance, d.elapsed});
    S().hasScript = true;
}

bool TakeScriptedDirections(std::vector<DirectionData>& out) {
    if (!S().hasScript) return false;
    out = std::move(S().scripted);
    S().scripted.clear();
    S().hasScript = false;
    return true;
}

// ---- call log -----------------------------------------------------------------------------------

// A host that runs for long keeps only the later half of a full log (by calls or by the bytes of
// their texts), so the log and the objects it holds do not pile up.
constexpr size_t kMaxLog = 20000;
constexpr size_t kMaxLogBytes = size_t{16} << 20;

size_t CallBytes(const Call& call) {
    auto text = [](const runtime::Variant& v) { return v.IsString() ? v.Str().size() : 0; };
    size_t n = sizeof(Call) + call.object.size() + call.member.size() + call.description.size() +
               text(call.result);
    for (const auto& a : call.args) n += sizeof(runtime::Variant) + text(a);
    return n;
}

void LogCall(Call call) {
    auto& log = S().log;
    auto& bytes = S().logBytes;
    bytes += CallBytes(call);
    log.push_back(std::move(call));
    if (log.size() >= kMaxLog || bytes > kMaxLogBytes) {
        log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(log.size() / 2));
        bytes = 0;
        for (const Call& c : log) bytes += CallBytes(c);
    }
}
const std::vector<Call>& CallLog() {
    return S().log;
}
void ClearCallLog() {
    S().log.clear();
    S().logBytes = 0;
}

int CountCalls(std::string_view member) {
    int n = 0;
    for (const Call& c : S().log)
        if (Matches(member, c.object, c.member)) ++n;
    return n;
}

std::string Call::Text() const {
    std::string s = object + "." + member + "(";
    for (size_t i = 0; i < args.size(); ++i) s += (i ? ", " : "") + ArgText(args[i]);
    s += ")";
    if (kind == runtime::CallKind::PropertyPut || kind == runtime::CallKind::PropertyPutRef)
        s += " [put]";
    if (raised)
        s += " -> raised " + description;
    else if (!result.IsEmpty())
        s += " -> " + ArgText(result);
    return s;
}

std::string CallLogText() {
    std::string s;
    for (const Call& c : S().log) s += c.Text() + "\n";
    return s;
}

// ---- counters -----------------------------------------------------------------------------------

void CountInstance(int delta, bool created) {
    S().live += delta;
    if (created) ++S().created;
}
void CountPrompt(std::string_view member) {
    ++S().prompts;
    Call c;
    c.object = "Application";
    c.member = "prompt";
    c.result = runtime::Variant("unsaved map at " + std::string(member));
    LogCall(std::move(c));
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
    S() = State{};
}

// ---- installation -------------------------------------------------------------------------------

std::string LibraryPath() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&LibraryPath), &info) || !info.dli_fname) return {};
    std::error_code ec;
    auto p = std::filesystem::canonical(info.dli_fname, ec);
    return ec ? std::string(info.dli_fname) : p.string();
}

bool Install(std::string_view progId, Edition edition) {
    const char* clsid = edition == Edition::Europe ? kClsidEU : kClsidNA;
    return com::RegisterClass(progId, clsid, LibraryPath()) == com::S_OK;
}

bool InstallDefault() {
    return Install(kProgId, Edition::NorthAmerica) && Install(kProgIdNA, Edition::NorthAmerica);
}

bool InstallEditions(std::string_view choice) {
    std::string c = runtime::UCase(choice);
    bool ok = true;
    for (const char* p : {kProgId, kProgIdNA, kProgIdEU})
        if (!com::CLSIDFromProgID(p).empty()) ok = Uninstall(p) && ok;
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
    return com::LibraryGetClassObject(mappoint::kClasses, clsid, factory);
}
extern "C" __attribute__((visibility("default"))) com::HRESULT DllRegisterServer() {
    const char* choice = std::getenv("QIP_ROUTE_PLANNER");
    return mappoint::InstallEditions(choice ? choice : "") ? com::S_OK : com::SELFREG_E_CLASS;
}
extern "C" __attribute__((visibility("default"))) com::HRESULT DllUnregisterServer() {
    bool ok = true;
    for (const char* p : {mappoint::kProgId, mappoint::kProgIdNA, mappoint::kProgIdEU})
        if (!com::CLSIDFromProgID(p).empty()) ok = mappoint::Uninstall(p) && ok;
    for (const char* c : {mappoint::kClsidNA, mappoint::kClsidEU})
        win::RegDeleteTree(win::HKEY_CURRENT_USER, std::string("Software\\Classes\\CLSID\\") + c);
    return ok ? com::S_OK : com::SELFREG_E_CLASS;
}
extern "C" __attribute__((visibility("default"))) com::HRESULT DllCanUnloadNow() {
    return com::LibraryCanUnloadNow();
}
