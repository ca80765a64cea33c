#pragma once
// The registry: keys and typed values under the predefined roots, kept in a per-user text file
// in the .reg export format ($XDG_CONFIG_HOME/qip/registry.reg, default ~/.config). Every read
// sees the file as it is now; every write is one atomic replace under a file lock, so processes
// sharing the file never lose each other's values. Key and value names compare without regard
// to case. The functions carry the platform's names, arguments and result codes.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace win {

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using LONG = int32_t;
using DWORD = uint32_t;
using LPDWORD = DWORD*;
using BYTE = uint8_t;
using LPBYTE = BYTE*;
using LPCSTR = const char*;
using LPSTR = char*;
using REGSAM = uint32_t;

// Predefined roots. HKEY_CLASSES_ROOT is HKEY_CURRENT_USER\Software\Classes.
inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(uintptr_t{0x80000000u});
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t{0x80000001u});
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t{0x80000002u});
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(uintptr_t{0x80000003u});

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

// Access rights and options.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Result codes.
inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_INVALID_DATA = 13;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;
inline constexpr LONG ERROR_CANTWRITE = 1013;
inline constexpr LONG ERROR_KEY_DELETED = 1018;

// FormatMessageA flags.
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x0200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;

// Creates the key and any missing parents (or opens it when it exists). Class, options and
// security are accepted and ignored. *disposition (optional) tells which happened.
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                     REGSAM desired, const void* security, PHKEY result, LPDWORD disposition);
// Opens an existing key: 2 when it does not exist, 5 when access to it is taken away.
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);
// Type and size only when data is null; with data, *size must be large enough (else 234 and
// *size is set to the size needed). 2 when the value does not exist.
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD size);
LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD size);
// Deletes a key that has no sub-keys (5 when it has some); "" deletes the key of the handle.
LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);
// Deletes a key with all its sub-keys and values.
LONG RegDeleteTreeA(HKEY key, LPCSTR subKey);
LONG RegDeleteValueA(HKEY key, LPCSTR valueName);
// Sub-key names by index (sorted by name); 259 past the end. *nameSize in characters, NUL
// excluded on return.
LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                   LPSTR keyClass, LPDWORD classSize, void* lastWriteTime);
LONG RegCloseKey(HKEY key);

// The system's message text for a result code, ending in CR LF; returns the number of
// characters written (NUL excluded), 0 when the code has no text or the buffer is too small.
// Only FORMAT_MESSAGE_FROM_SYSTEM is supported; source and arguments are ignored.
DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId,
                     LPSTR buffer, DWORD size, void* arguments);

// ---- conveniences for C++ code that is not the system's registry module -------------------
// Reads: empty when the key or value is missing or has another type. Writes create the key;
// they return false when the write failed.
std::optional<std::string> RegReadString(HKEY root, const std::string& path,
                                         const std::string& name);
bool RegWriteString(HKEY root, const std::string& path, const std::string& name,
                    const std::string& value);
// Writes the text only when the value does not exist yet: the look and the write are one step
// under the file lock, so a value another process stored first is kept. False when the write
// failed.
bool RegWriteStringIfAbsent(HKEY root, const std::string& path, const std::string& name,
                            const std::string& value);
std::optional<uint32_t> RegReadDword(HKEY root, const std::string& path, const std::string& name);
bool RegWriteDword(HKEY root, const std::string& path, const std::string& name, uint32_t value);
bool RegKeyExists(HKEY root, const std::string& path);
std::vector<std::string> RegSubKeys(HKEY root, const std::string& path);
// Deletes the key with everything under it; false when it did not exist.
bool RegDeleteTree(HKEY root, const std::string& path);

// Writes to the registry file that failed in this process (a full disk, a read-only folder),
// whatever the caller made of their result codes: how many, and the reason of the last one,
// which names the file ("PATH: No space left on device").
// A program reads them at its end to tell the user that settings were lost.
struct FailedWrites {
    int count = 0;
    std::string reason;
};
FailedWrites RegistryFailedWrites();

// Why the registry file can be neither read nor written ("PATH is a pipe, not a file", "PATH
// cannot be read: Permission denied"); "" when it is a file that reads, or there is none yet.
std::string RegistryFileProblem();

// What of the registry file cannot be read ("PATH has 2 lines that cannot be read, the first line
// 7"): lines that are kept as they stand and written back, whose keys and values are not used;
// "" when every line reads.
std::string RegistryFileDamage();

// Makes the changes this process makes while it lasts one change of the registry file: other
// processes read the file as it was until Commit replaces it once, so they see all of the
// changes or none, and their writes wait for its end (other threads of this process wait too).
// Reads inside it see its changes. Changes not committed are dropped; a transaction opened
// inside another joins it, and the outer one commits.
class RegTransaction {
  public:
    RegTransaction();
    ~RegTransaction();
    RegTransaction(const RegTransaction&) = delete;
    RegTransaction& operator=(const RegTransaction&) = delete;
    // Writes the changes; false, and the file as it was, when a change or the write failed.
    bool Commit();

  private:
    bool committed_ = false;
};

namespace test {

// The file that holds the registry of the current user.
std::string RegistryFile();
// Stores a value of any type and size, creating the key.
void PlantValue(HKEY root, const std::string& path, const std::string& name, DWORD type,
                const std::vector<uint8_t>& data);
// Takes access to a key away (open and create give 5) or gives it back.
void DenyAccess(HKEY root, const std::string& path, bool denied = true);
// Runs act once, just before the next write of this process takes the file lock: a test puts
// another process's write between a read and a write.
void BeforeNextWrite(std::function<void()> act);
// Handles opened or created and not yet closed.
int OpenHandleCount();
// Forgets denied keys and open handles (the file lives in the test's own home).
void Reset();

}  // namespace test
}  // namespace win
