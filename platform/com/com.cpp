/*
 * Creates objects by ProgID on a POSIX host, using a Windows-style registry under
 * HKEY_CURRENT_USER and dlopen. CreateObject maps ProgID to CLSID. It prefers a factory served
 * in-process through RegisterClassObject; otherwise it loads the InprocServer32 library once per
 * process and asks its DllGetClassObject export for a factory. The Library* functions are the
 * library-side halves: they answer that export and write or remove the registry keys. Loaded
 * libraries and served factories live in one ProcessState, guarded by a recursive mutex.
 */
#include "platform/com/com.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "platform/registry/registry.h"
#include "runtime/error.h"

namespace com {
namespace {

// Every key this file reads or writes sits under HKEY_CURRENT_USER below one of these prefixes.
const std::string kClasses = "Software\\Classes\\";
const std::string kAddIns = "Software\\Microsoft\\Office\\Excel\\Addins\\";

// Served-factory lookup and library class lookup both compare through this, so the two paths match
// CLSIDs alike.
bool SameClsid(std::string_view a, std::string_view b) {
    return runtime::NameEquals(a, b);
}

class FunctionFactory : public ClassFactory {
  public:
    explicit FunctionFactory(CreateFn create) : create_(create) {}
    runtime::Ref<runtime::Object> CreateInstance() override { return create_(); }

  private:
    CreateFn create_;
};

struct ProcessState {
    std::recursive_mutex lock;               // a library's constructors may call back in
    // Handles are never closed, which is why LibraryCanUnloadNow can always decline.
    std::map<std::string, void*> libraries;  // path -> handle, kept for the process
    struct Served {
        uint32_t cookie;
        std::string clsid;
        runtime::Ref<ClassFactory> factory;
    };
    std::vector<Served> served;
    // The pre-increment in RegisterClassObject makes 1 the first cookie handed out.
    uint32_t lastCookie = 0;
};

ProcessState& State() {
    static ProcessState* s = new ProcessState;  // never destroyed: libraries outlive statics
    return *s;
}

// Whether a library failed to load for want of memory: the loader could not map it or a library
// it needs, and the address space has no room for a generous block either (a folder mounted
// without execution refuses the mapping too, with room to spare).
bool NoRoomFor(const std::string& path, const std::string& why) {
    if (why.find("allocate memory") != std::string::npos) return true;
    if (why.find("failed to map segment") == std::string::npos) return false;
    struct stat st {};
    const size_t own =
        stat(path.c_str(), &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
    // Probes with at least 64 MB, or twice the library's size: a 100 MB library probes 200 MB.
    // ENOMEM from that mapping is taken as genuine memory exhaustion.
    const size_t size = std::max(size_t{64} << 20, 2 * own);
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) {
        munmap(p, size);
        return false;
    }
    return errno == ENOMEM;
}

// Loads a library once per process; nullptr and why (the loader's reason without the path it
// starts with) when it does not load.
void* LoadLibrary(const std::string& path, std::string& why) {
    ProcessState& s = State();
    std::lock_guard g(s.lock);
    // A cached handle is returned without touching why, which callers only read after a null
    // result.
    if (auto it = s.libraries.find(path); it != s.libraries.end()) return it->second;
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h) {
        s.libraries.emplace(path, h);
    } else {
        const char* e = dlerror();
        why = e ? e : "the loader gave no reason";
        // The loader's message usually starts with the path, which the caller passes separately as
        // the error's source.
        if (why.rfind(path + ": ", 0) == 0) why.erase(0, path.size() + 2);
    }
    return h;
}

[[noreturn]] void CantCreate() {
    runtime::Raise(runtime::errCantCreateObject,
                   runtime::ErrorDescription(runtime::errCantCreateObject));
}

[[noreturn]] void OutOfMemory(std::string source = {}) {
    runtime::Raise(runtime::errOutOfMemory, runtime::ErrorDescription(runtime::errOutOfMemory),
                   std::move(source));
}

// A library that does not load: out of memory (7) when that is why, else 429.
[[noreturn]] void NotLoaded(const std::string& path, const std::string& why) {
    if (NoRoomFor(path, why)) OutOfMemory(path);
    CantCreate();
}

runtime::Ref<ClassFactory> ServedFactory(std::string_view clsid) {
    ProcessState& s = State();
    std::lock_guard g(s.lock);
    // The first registration for a CLSID wins; later ones are shadowed until it is revoked.
    for (auto& e : s.served)
        if (SameClsid(e.clsid, clsid)) return e.factory;
    return nullptr;
}

// Calls a registration export with the registry changes it makes as one change: a host that
// reads the registry meanwhile sees the registration before or after, never half of it, and a
// registration that fails leaves the registry as it was.
HRESULT CallExport(const std::string& libraryPath, const char* name) {
    std::string why;
    void* h = LoadLibrary(libraryPath, why);
    if (!h) {
        if (NoRoomFor(libraryPath, why)) OutOfMemory(libraryPath);
        runtime::Raise(runtime::errCantCreateObject, "the library could not be loaded: " + why,
                       libraryPath);
    }
    auto fn = reinterpret_cast<DllRegisterServerFn>(dlsym(h, name));
    if (!fn)
        runtime::Raise(runtime::errCantCreateObject,
                       std::string("the library has no ") + name + ": it is no add-in library",
                       libraryPath);
    // The transaction must exist before the export runs, so that every registry write the export
    // makes joins it.
    win::RegTransaction changes;
    const HRESULT hr = fn();
    if (hr != S_OK) return hr;
    // An export that succeeds but whose changes fail to commit still reports a registration error.
    return changes.Commit() ? S_OK : SELFREG_E_CLASS;
}

}  // namespace

runtime::Ref<ClassFactory> MakeFactory(CreateFn create) {
    return runtime::Make<FunctionFactory>(create);
}

HRESULT LibraryGetClassObject(std::span<const ClassEntry> classes, const char* clsid,
                              ClassFactory** factory) {
    // The out-parameter is cleared first, so it is null on every failure return.
    if (!factory) return E_POINTER;
    *factory = nullptr;
    if (!clsid) return CLASS_E_CLASSNOTAVAILABLE;
    try {
        for (const ClassEntry& c : classes) {
            if (!c.clsid || !c.create || !SameClsid(c.clsid, clsid)) continue;
            // A new factory is made on each call; entries missing a CLSID or a create function are
            // skipped.
            runtime::Ref<ClassFactory> f = MakeFactory(c.create);
            f->AddRef();  // the caller's reference
            *factory = f.get();
            return S_OK;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT RegisterClass(std::string_view progId, std::string_view clsid,
                      std::string_view libraryPath) {
    using namespace win;
    std::string prog(progId), id(clsid);
    // The && chain stops at the first failed write, and writes already made stay. The two pairs of
    // keys map ProgID to CLSID and CLSID back to ProgID.
    bool ok = RegWriteString(HKEY_CURRENT_USER, kClasses + prog, "", prog) &&
              RegWriteString(HKEY_CURRENT_USER, kClasses + prog + "\\CLSID", "", id) &&
              RegWriteString(HKEY_CURRENT_USER, kClasses + "CLSID\\" + id, "", prog) &&
              RegWriteString(HKEY_CURRENT_USER, kClasses + "CLSID\\" + id + "\\ProgID", "", prog);
    // Without InprocServer32, CreateObject can reach the class only through a served factory.
    if (ok && !libraryPath.empty())
        ok = RegWriteString(HKEY_CURRENT_USER, kClasses + "CLSID\\" + id + "\\InprocServer32", "",
                            std::string(libraryPath));
    return ok ? S_OK : SELFREG_E_CLASS;
}

HRESULT UnregisterClass(std::string_view progId, std::string_view clsid) {
    using namespace win;
    // Delete results are ignored, so unregistering something absent still succeeds.
    RegDeleteTree(HKEY_CURRENT_USER, kClasses + std::string(progId));
    RegDeleteTree(HKEY_CURRENT_USER, kClasses + "CLSID\\" + std::string(clsid));
    return S_OK;
}

HRESULT LibraryRegisterServer(std::span<const ClassEntry> classes, const void* anchor) {
    try {
        Dl_info info{};
        // dladdr finds the file containing `anchor`, and canonical resolves it to an absolute path
        // with links removed, which becomes InprocServer32.
        if (!dladdr(anchor, &info) || !info.dli_fname) return SELFREG_E_CLASS;
        std::error_code ec;
        std::string path = std::filesystem::canonical(info.dli_fname, ec).string();
        if (ec) return SELFREG_E_CLASS;
        HRESULT hr = S_OK;
        // A failing class does not stop the loop; the remaining classes are still registered, and
        // hr records that something failed.
        for (const ClassEntry& c : classes) {
            if (!c.progId || !c.clsid) continue;
            if (RegisterClass(c.progId, c.clsid, path) != S_OK) hr = SELFREG_E_CLASS;
            if (!c.addInFriendlyName) continue;
            std::string key = kAddIns + c.progId;
            const char* description = c.addInDescription ? c.addInDescription : c.addInFriendlyName;
            if (!win::RegWriteString(win::HKEY_CURRENT_USER, key, "FriendlyName",
                                     c.addInFriendlyName) ||
                !win::RegWriteString(win::HKEY_CURRENT_USER, key, "Description", description) ||
                !win::RegWriteDword(win::HKEY_CURRENT_USER, key, "LoadBehavior", 3))
                hr = SELFREG_E_CLASS;
        }
        return hr;
    } catch (...) {
        return SELFREG_E_CLASS;
    }
}

HRESULT LibraryUnregisterServer(std::span<const ClassEntry> classes) {
    try {
        for (const ClassEntry& c : classes) {
            if (!c.progId || !c.clsid) continue;
            UnregisterClass(c.progId, c.clsid);
            if (c.addInFriendlyName) win::RegDeleteTree(win::HKEY_CURRENT_USER, kAddIns + c.progId);
        }
        return S_OK;
    } catch (...) {
        return SELFREG_E_CLASS;
    }
}

HRESULT LibraryCanUnloadNow() {
    return S_FALSE;
}

// An empty ProgID or a missing key both yield an empty CLSID, which CreateObject treats as cannot
// create.
std::string CLSIDFromProgID(std::string_view progId) {
    if (progId.empty()) return {};
    return win::RegReadString(win::HKEY_CURRENT_USER, kClasses + std::string(progId) + "\\CLSID",
                              "")
        .value_or("");
}

runtime::Ref<runtime::Object> CreateObject(std::string_view progId) {
    std::string clsid = CLSIDFromProgID(progId);
    if (clsid.empty()) CantCreate();

    // A factory served in this process takes precedence over any library registered for the CLSID.
    runtime::Ref<ClassFactory> factory = ServedFactory(clsid);
    if (!factory) {
        auto path = win::RegReadString(win::HKEY_CURRENT_USER,
                                       kClasses + "CLSID\\" + clsid + "\\InprocServer32", "");
        if (!path || path->empty()) CantCreate();
        std::string why;
        void* h = LoadLibrary(*path, why);
        if (!h) NotLoaded(*path, why);
        auto get = reinterpret_cast<DllGetClassObjectFn>(dlsym(h, "DllGetClassObject"));
        if (!get) CantCreate();
        ClassFactory* raw = nullptr;
        const HRESULT hr = get(clsid.c_str(), &raw);
        // Only out-of-memory from the export becomes error 7; every other failure becomes 429.
        if (hr == E_OUTOFMEMORY) OutOfMemory(*path);
        if (hr != S_OK || !raw) CantCreate();
        factory = runtime::Ref<ClassFactory>(raw);
        raw->Release();  // the export's reference, now held by `factory`
    }
    runtime::Ref<runtime::Object> obj;
    // Only bad_alloc is translated; other exceptions from the factory propagate unchanged.
    try {
        obj = factory->CreateInstance();
    } catch (const std::bad_alloc&) {
        OutOfMemory();
    }
    if (!obj) CantCreate();
    return obj;
}

runtime::Variant CallByName(const runtime::Ref<runtime::Object>& obj, std::string_view name,
                            runtime::CallKind kind, std::span<runtime::Variant> args) {
    return obj->Invoke(name, kind, args);  // Nothing raises 91 in operator->
}

runtime::Variant CallByName(const runtime::Ref<runtime::Object>& obj, std::string_view name,
                            runtime::CallKind kind, std::initializer_list<runtime::Variant> args) {
    // The list's elements are const, but Invoke takes a mutable span, so the arguments are copied
    // first.
    std::vector<runtime::Variant> copy(args);
    return CallByName(obj, name, kind, std::span<runtime::Variant>(copy));
}

HRESULT RegisterServer(const std::string& libraryPath) {
    return CallExport(libraryPath, "DllRegisterServer");
}

HRESULT UnregisterServer(const std::string& libraryPath) {
    return CallExport(libraryPath, "DllUnregisterServer");
}

uint32_t RegisterClassObject(std::string_view clsid, runtime::Ref<ClassFactory> factory) {
    ProcessState& s = State();
    std::lock_guard g(s.lock);
    uint32_t cookie = ++s.lastCookie;
    s.served.push_back({cookie, std::string(clsid), std::move(factory)});
    return cookie;
}

void RevokeClassObject(uint32_t cookie) {
    ProcessState& s = State();
    std::vector<ProcessState::Served> gone;  // released outside the lock
    {
        std::lock_guard g(s.lock);
        // Every entry with the cookie is removed; an unknown cookie changes nothing.
        for (auto it = s.served.begin(); it != s.served.end();) {
            if (it->cookie == cookie) {
                gone.push_back(std::move(*it));
                it = s.served.erase(it);
            } else {
                ++it;
            }
        }
    }
}

}  // namespace com
