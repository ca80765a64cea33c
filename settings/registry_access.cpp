/*
 * Wraps the Win32 ANSI registry calls for keys and for values holding REG_SZ text or REG_DWORD
 * integers. The read and test functions store each open or query result in g_lastRegistryResult,
 * which LastRegistryResult, RegistryCallFailed and RegistryErrorText read afterwards, so the
 * status always reflects whichever of them ran last. A non-quiet read that fails raises a runtime
 * error through FailRead, and the reading function's own catch turns it into an empty value or 0;
 * callers see the failure only through that shared status. Writes go through SetRegistryValue,
 * which opens or creates the key and hands it to SetRegistryValueEx.
 */
#include "settings/registry_access.h"

#include <vector>

#include "runtime/convert.h"

namespace qip {
namespace {

// Shared status of the last read or test. The create, delete and write functions and
// RegistryValueMissing never change it.
int32_t g_lastRegistryResult = 0;

// The registry type codes as int32_t, so they compare directly with the valueType argument of
// SetRegistryValueEx.
constexpr int32_t kRegSz = static_cast<int32_t>(win::REG_SZ);
constexpr int32_t kRegDword = static_cast<int32_t>(win::REG_DWORD);

// The error a failed read raises; the reading operation's own handler catches it.
[[noreturn]] void FailRead(const std::string& where) {
    // The raised number is the mapped status, so a status of 2 raises 1010. The message is the
    // system text, then CR LF, then the key path or value name that failed.
    runtime::Raise(MapRegistryError(g_lastRegistryResult), RegistryErrorText() + "\r\n" + where);
}

// With a null data buffer the call reads no data and only fills in the type and the data size in
// bytes, so a caller can size its buffer before the second call.
win::LONG QueryInfo(win::HKEY key, const std::string& valueName, win::DWORD& type,
                    win::DWORD& size) {
    return win::RegQueryValueExA(key, valueName.c_str(), nullptr, &type, nullptr, &size);
}

}  // namespace

int32_t LastRegistryResult() {
    return g_lastRegistryResult;
}
void SetLastRegistryResult(int32_t code) {
    g_lastRegistryResult = code;
}

// On success the handle is only closed; the key remains because it is created non-volatile. Any
// failure is silently dropped. The path comes before the root here, unlike in the other functions.
void CreateRegistryKey(const std::string& keyPath, win::HKEY root) {
    win::HKEY key = nullptr;
    if (win::RegCreateKeyExA(root, keyPath.c_str(), 0, nullptr, win::REG_OPTION_NON_VOLATILE,
                             win::KEY_ALL_ACCESS, nullptr, &key, nullptr) == win::ERROR_SUCCESS)
        win::RegCloseKey(key);
}

// An empty sub-key name makes RegDeleteKeyA delete the opened key itself. That call fails on a key
// with sub-keys, and its result is discarded.
void DeleteRegistryKey(win::HKEY root, const std::string& keyPath) {
    win::HKEY key = nullptr;
    if (win::RegOpenKeyExA(root, keyPath.c_str(), 0, win::KEY_ALL_ACCESS, &key) !=
        win::ERROR_SUCCESS)
        return;
    win::RegDeleteKeyA(key, "");
    win::RegCloseKey(key);
}

// Returns RegSetValueExA's result only for REG_SZ and REG_DWORD. It returns 0 both for any other
// type and for a failed conversion, so a 0 does not prove that anything was written.
int32_t SetRegistryValueEx(win::HKEY key, const std::string& valueName, int32_t valueType,
                           const runtime::Variant& value) {
    try {
        if (valueType == kRegSz) {
            std::string text = runtime::CStr(value);
            std::vector<uint8_t> data(text.begin(), text.end());
            // The terminating NUL is part of the stored size, so "abc" is written as 4 bytes.
            data.push_back(0);
            return win::RegSetValueExA(key, valueName.c_str(), 0, win::REG_SZ, data.data(),
                                       static_cast<win::DWORD>(data.size()));
        }
        if (valueType == kRegDword) {
            // The Long is reinterpreted as unsigned and laid out least significant byte first. For
            // example, 258 becomes {2,1,0,0} and -1 becomes {255,255,255,255}.
            auto x = static_cast<uint32_t>(runtime::CLng(value));
            const uint8_t data[4] = {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8),
                                     static_cast<uint8_t>(x >> 16), static_cast<uint8_t>(x >> 24)};
            return win::RegSetValueExA(key, valueName.c_str(), 0, win::REG_DWORD, data, 4);
        }
    } catch (const runtime::Error&) {
        // A value that cannot be converted is not written, and nothing reports it.
    }
    return 0;
}

std::string RegistryErrorText(std::optional<int32_t> code) {
    int32_t c = code ? *code : MapRegistryError(g_lastRegistryResult);
    std::string buffer(2048, ' ');
    int32_t zero = 0;
    // FormatMessageA writes into the 2048-character buffer and returns the number of characters
    // written, or 0 when the system has no text for the code.
    win::DWORD n = win::FormatMessageA(win::FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                                       static_cast<win::DWORD>(c), 0, buffer.data(), 2048, &zero);
    // Only the written characters are kept, so an unknown code yields an empty string instead of
    // 2048 spaces.
    return buffer.substr(0, n);
}

// Codes 1 to 8 are replaced by fixed codes, and every other code, including 0 and 87, comes back
// unchanged. For example, 2 maps to 1010, 5 to 1013 and 8 to 5.
int32_t MapRegistryError(int32_t code) {
    switch (code) {
        case 0:
            return 0;
        case 1:
            return 1009;
        case 2:
            return 1010;
        case 3:
            return 1011;
        case 4:
            return 1012;
        case 5:
            return 1013;
        case 6:
            return 14;
        case 7:
            return 7;
        case 8:
            return 5;
        case 87:
            return 87;
        default:
            return code;
    }
}

bool RegistryCallFailed() {
    // A quiet read that swallowed its failure still leaves a nonzero status, so this reports true
    // afterwards.
    return g_lastRegistryResult != 0;
}

bool RegistryValueExists(win::HKEY root, const std::string& keyPath, const std::string& valueName) {
    win::HKEY key = nullptr;
    // The key is opened with KEY_ALL_ACCESS, so a key that may be read but not written counts as a
    // failed open here.
    g_lastRegistryResult = win::RegOpenKeyExA(root, keyPath.c_str(), 0, win::KEY_ALL_ACCESS, &key);
    if (g_lastRegistryResult != win::ERROR_SUCCESS) key = nullptr;
    // Asked also when the open failed (of no key, which fails), as the result tells.
    bool found = QueryRegistryValueInfo(key, valueName, false);
    if (key) win::RegCloseKey(key);
    return found;
}

bool RegistryValueMissing(win::HKEY root, const std::string& keyPath,
                          const std::string& valueName) {
    win::HKEY key = nullptr;
    // Opens with KEY_READ only. The function returns true just for ERROR_FILE_NOT_FOUND, from
    // either the open or the query, so access denied or any other error gives false.
    win::LONG r = win::RegOpenKeyExA(root, keyPath.c_str(), 0, win::KEY_READ, &key);
    if (r != win::ERROR_SUCCESS) return r == win::ERROR_FILE_NOT_FOUND;
    win::DWORD type = 0, size = 0;
    r = QueryInfo(key, valueName, type, size);
    win::RegCloseKey(key);
    return r == win::ERROR_FILE_NOT_FOUND;
}

runtime::Variant GetRegistryValue(win::HKEY root, const std::string& keyPath,
                                  const std::string& valueName, bool quiet) {
    win::HKEY key = nullptr;
    try {
        g_lastRegistryResult =
            win::RegOpenKeyExA(root, keyPath.c_str(), 0, win::KEY_ALL_ACCESS, &key);
        if (g_lastRegistryResult != win::ERROR_SUCCESS) {
            key = nullptr;
            // In quiet mode a failed open returns Empty without raising, and the status still
            // holds the open's error.
            if (quiet) return {};
            // The raise is caught below, so the non-quiet path also ends in Empty; only the status
            // and the raised error differ.
            FailRead(keyPath + "\\" + valueName);
        }
        runtime::Variant value;
        g_lastRegistryResult = QueryRegistryValue(key, valueName, value, quiet);
        win::RegCloseKey(key);
        return value;
    } catch (const runtime::Error&) {
        // The handle is closed only when the open succeeded and the query then raised.
        if (key) win::RegCloseKey(key);
        return {};
    }
}

bool QueryRegistryValueInfo(win::HKEY key, const std::string& valueName, bool quiet) {
    win::DWORD type = 0, size = 0;
    g_lastRegistryResult = QueryInfo(key, valueName, type, size);
    // With quiet set the result is always true, so only the status tells whether the value exists.
    // A null key makes the query fail, which RegistryValueExists relies on.
    return g_lastRegistryResult == win::ERROR_SUCCESS || quiet;
}

int32_t QueryRegistryValue(win::HKEY key, const std::string& valueName, runtime::Variant& value,
                           bool quiet) {
    try {
        win::DWORD type = 0, size = 0;
        g_lastRegistryResult = QueryInfo(key, valueName, type, size);
        // In quiet mode a failed query falls through. If type was left at 0, it matches neither
        // branch and ends in ERROR_INVALID_DATA.
        if (g_lastRegistryResult != win::ERROR_SUCCESS && !quiet) FailRead(valueName);
        if (type == win::REG_SZ) {
            // The buffer is sized from the first query. If the value grew between the two calls,
            // the second call fails and raises whether or not quiet is set.
            std::vector<uint8_t> buffer(size, 0);
            win::DWORD got = size;
            g_lastRegistryResult =
                win::RegQueryValueExA(key, valueName.c_str(), nullptr, &type, buffer.data(), &got);
            if (g_lastRegistryResult != win::ERROR_SUCCESS) FailRead(valueName);
            // The text is every byte but the terminating one.
            value = buffer.empty() ? std::string() : std::string(buffer.begin(), buffer.end() - 1);
            return 0;
        }
        if (type == win::REG_DWORD) {
            uint8_t data[4] = {0, 0, 0, 0};
            win::DWORD got = 4;
            g_lastRegistryResult =
                win::RegQueryValueExA(key, valueName.c_str(), nullptr, &type, data, &got);
            if (g_lastRegistryResult != win::ERROR_SUCCESS) FailRead(valueName);
            // This reverses the writer's byte order. The top byte is widened before the shift, so
            // {255,255,255,255} gives 0xFFFFFFFF, which is stored as -1.
            uint32_t x =
                data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24);
            value = static_cast<int32_t>(x);
            return 0;
        }
        // Values of any type other than REG_SZ or REG_DWORD are reported as invalid data.
        g_lastRegistryResult = win::ERROR_INVALID_DATA;
        if (!quiet) FailRead(valueName);
        return win::ERROR_INVALID_DATA;
    } catch (const runtime::Error&) {
        // After a raised failure, value is left untouched while the status keeps the failing code.
        return 0;
    }
}

int32_t SetRegistryValue(win::HKEY root, const std::string& keyPath, const std::string& valueName,
                         const runtime::Variant& value, int32_t valueType) {
    win::HKEY key = nullptr;
    win::LONG r = win::RegOpenKeyExA(root, keyPath.c_str(), 0, win::KEY_ALL_ACCESS, &key);
    // Only a missing key leads to creation and a second open; any other open error goes straight
    // to the write with no key.
    if (r == win::ERROR_FILE_NOT_FOUND) {
        CreateRegistryKey(keyPath, root);
        r = win::RegOpenKeyExA(root, keyPath.c_str(), 0, win::KEY_ALL_ACCESS, &key);
    }
    if (r != win::ERROR_SUCCESS) key = nullptr;  // the write below then fails unreported
    SetRegistryValueEx(key, valueName, valueType, value);
    if (key) win::RegCloseKey(key);
    return 0;
}

}  // namespace qip
