#pragma once
// The component layer: in-process libraries that hand out class factories, their registration
// under HKEY_CURRENT_USER\Software\Classes, creation by ProgID and late-bound calls by name.
//
// An add-in library declares its classes once and gets the four exports:
//
//   static const com::ClassEntry kClasses[] = {
//       {.progId = "QIPLarkspan.Connect", .clsid = "{F8F91A8C-...}",
//        .create = [] { return runtime::Ref<runtime::Object>(runtime::Make<Connect>()); },
//        .addInFriendlyName = "QIPLarkspan", .addInDescription = "QIPLarkspan"},
//       {.progId = "QIPLarkspan.cUnZip", .clsid = "{59EDC0E2-...}", .create = &MakeUnZip},
//   };
//   QIP_COM_LIBRARY(kClasses)
//
// Registration (DllRegisterServer) writes, under HKEY_CURRENT_USER:
//   Software\Classes\<ProgID>                         (default) = ProgID
//   Software\Classes\<ProgID>\CLSID                   (default) = CLSID
//   Software\Classes\CLSID\<CLSID>                    (default) = ProgID
//   Software\Classes\CLSID\<CLSID>\ProgID             (default) = ProgID
//   Software\Classes\CLSID\<CLSID>\InprocServer32     (default) = absolute path of the library
// and, for a class with addInFriendlyName, its entry as a COM add-in of the spreadsheet host:
//   Software\Microsoft\Office\Excel\Addins\<ProgID>   FriendlyName, Description (REG_SZ),
//                                                     LoadBehavior = 3 (REG_DWORD)
// DllUnregisterServer removes all of it.
//
// Libraries stay loaded once loaded (objects of theirs may be held anywhere), and they are
// loaded with RTLD_LOCAL so that two add-ins linking the same static code keep separate state.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "runtime/object.h"
#include "runtime/variant.h"

namespace com {

// Result codes of the exports, as the platform numbers them.
using HRESULT = int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
inline constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);

// Makes instances of one class.
class ClassFactory : public runtime::Object {
  public:
    virtual runtime::Ref<runtime::Object> CreateInstance() = 0;
    std::string TypeName() const override { return "ClassFactory"; }
};

using CreateFn = runtime::Ref<runtime::Object> (*)();

// One creatable class of a library.
struct ClassEntry {
    const char* progId = nullptr;
    const char* clsid = nullptr;  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
    CreateFn create = nullptr;
    // Set: the class is also registered as a COM add-in of the spreadsheet host.
    const char* addInFriendlyName = nullptr;
    const char* addInDescription = nullptr;  // defaults to the friendly name
};

// ---- The exports of an in-process library -------------------------------------------------
// DllGetClassObject: *factory receives a counted factory (the caller releases it) for the class
//   with that CLSID (compared without regard to case); CLASS_E_CLASSNOTAVAILABLE otherwise,
//   E_OUTOFMEMORY when memory ran out.
// DllRegisterServer / DllUnregisterServer: S_OK, or SELFREG_E_CLASS when the registry refuses.
// DllCanUnloadNow: S_FALSE (libraries are never unloaded).
extern "C" {
using DllGetClassObjectFn = HRESULT (*)(const char* clsid, ClassFactory** factory);
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();
using DllCanUnloadNowFn = HRESULT (*)();
}

// What QIP_COM_LIBRARY's exports call. `anchor` is any address inside the library (for dladdr).
HRESULT LibraryGetClassObject(std::span<const ClassEntry> classes, const char* clsid,
                              ClassFactory** factory);
HRESULT LibraryRegisterServer(std::span<const ClassEntry> classes, const void* anchor);
HRESULT LibraryUnregisterServer(std::span<const ClassEntry> classes);
HRESULT LibraryCanUnloadNow();

// ---- Clients --------------------------------------------------------------------------------

// Creates an object by ProgID: registry ProgID -> CLSID, then a class object registered in this
// process (RegisterClassObject) or the CLSID's InprocServer32 library, loaded and asked for a
// factory. A ProgID that is not registered, a library that does not load or that has no such
// class raises 429 ("ActiveX component can't create object"); running out of memory on the way
// (the library cannot be mapped, its factory or object cannot be allocated) raises 7 ("Out of
// memory"). Errors raised by the class's own construction pass through unchanged.
runtime::Ref<runtime::Object> CreateObject(std::string_view progId);

// Late-bound call of a member by name with by-reference arguments (the callee may change them).
// Nothing raises 91; an unknown member raises 438.
runtime::Variant CallByName(const runtime::Ref<runtime::Object>& obj, std::string_view name,
                            runtime::CallKind kind, std::span<runtime::Variant> args);
runtime::Variant CallByName(const runtime::Ref<runtime::Object>& obj, std::string_view name,
                            runtime::CallKind kind,
                            std::initializer_list<runtime::Variant> args = {});

// Loads a library and calls its DllRegisterServer / DllUnregisterServer (the host program's
// `register` command) with the registry changes it makes as one change (win::RegTransaction):
// other processes see all of them or none, and a registration that fails changes nothing. A
// library that does not load, or lacks the export, raises 429 with the path as the error's
// source and why as its description (7 when memory ran out); otherwise the export's result is
// returned, or SELFREG_E_CLASS when its changes could not be written.
HRESULT RegisterServer(const std::string& libraryPath);
HRESULT UnregisterServer(const std::string& libraryPath);

// Writes / removes one class's keys (ProgID, CLSID, InprocServer32 = libraryPath), as
// DllRegisterServer does. For stand-ins that register themselves.
HRESULT RegisterClass(std::string_view progId, std::string_view clsid,
                      std::string_view libraryPath);
HRESULT UnregisterClass(std::string_view progId, std::string_view clsid);

// The CLSID registered for a ProgID; "" when there is none.
std::string CLSIDFromProgID(std::string_view progId);

// A class object served by this process (for stand-ins of programs that run out of process,
// such as the route planner). CreateObject consults it after the ProgID -> CLSID step; the
// ProgID must still be registered (RegisterClass with an empty library path). Returns a cookie.
uint32_t RegisterClassObject(std::string_view clsid, runtime::Ref<ClassFactory> factory);
void RevokeClassObject(uint32_t cookie);

// A factory over a plain creation function.
runtime::Ref<ClassFactory> MakeFactory(CreateFn create);

}  // namespace com

// Defines the four exports of an in-process library over an array of com::ClassEntry. The
// library's own path is found from an address of internal linkage, which no other library's
// symbol can stand in for.
#define QIP_COM_LIBRARY(classes)                                                           \
    namespace {                                                                            \
    const char qip_com_library_anchor = 0;                                                 \
    }                                                                                      \
    extern "C" __attribute__((visibility("default"))) com::HRESULT DllGetClassObject(      \
        const char* clsid, com::ClassFactory** factory) {                                  \
        return com::LibraryGetClassObject(classes, clsid, factory);                        \
    }                                                                                      \
    extern "C" __attribute__((visibility("default"))) com::HRESULT DllRegisterServer() {   \
        return com::LibraryRegisterServer(classes, &qip_com_library_anchor);               \
    }                                                                                      \
    extern "C" __attribute__((visibility("default"))) com::HRESULT DllUnregisterServer() { \
        return com::LibraryUnregisterServer(classes);                                      \
    }                                                                                      \
    extern "C" __attribute__((visibility("default"))) com::HRESULT DllCanUnloadNow() {     \
        return com::LibraryCanUnloadNow();                                                 \
    }
