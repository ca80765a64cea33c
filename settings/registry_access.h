#pragma once
// Registry access: create, delete, read, test and write keys and values. Reads keep their
// failures inside: a caller gets an empty value, never an error.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/registry/registry.h"
#include "runtime/variant.h"

namespace qip {

// Result of the most recent open or query of the read and test operations (0 is success).
// One per add-in library: each library that links this code keeps its own.
int32_t LastRegistryResult();
void SetLastRegistryResult(int32_t code);

// Creates the key (or opens it when it exists) and closes it; failures are ignored.
void CreateRegistryKey(const std::string& keyPath, win::HKEY root);
// Opens the key and deletes it (it must have no sub-keys); reports nothing.
void DeleteRegistryKey(win::HKEY root, const std::string& keyPath);
// Writes REG_SZ (the value's text and a NUL) or REG_DWORD (the value as a 32-bit integer);
// returns the write's result; 0 and nothing written for another type or a failed conversion.
int32_t SetRegistryValueEx(win::HKEY key, const std::string& valueName, int32_t valueType,
                           const runtime::Variant& value);
// The system's message text for code (ending in CR LF); without a code, for
// MapRegistryError(LastRegistryResult()). "" when there is none.
std::string RegistryErrorText(std::optional<int32_t> code = std::nullopt);
int32_t MapRegistryError(int32_t code);
bool RegistryCallFailed();
// True when the value exists, of any type.
bool RegistryValueExists(win::HKEY root, const std::string& keyPath, const std::string& valueName);
// True when the key or the value does not exist (not when it cannot be reached).
bool RegistryValueMissing(win::HKEY root, const std::string& keyPath, const std::string& valueName);
// A text for REG_SZ, a Long for REG_DWORD, else Empty.
runtime::Variant GetRegistryValue(win::HKEY root, const std::string& keyPath,
                                  const std::string& valueName, bool quiet);
// True when the query of the value's type and size succeeded, or quiet is set.
bool QueryRegistryValueInfo(win::HKEY key, const std::string& valueName, bool quiet);
// Reads the value into value (set only on success); returns 0, or 13 for a value of another
// type in quiet mode.
int32_t QueryRegistryValue(win::HKEY key, const std::string& valueName, runtime::Variant& value,
                           bool quiet);
// Writes the value, creating the key when it does not exist; always 0.
int32_t SetRegistryValue(win::HKEY root, const std::string& keyPath, const std::string& valueName,
                         const runtime::Variant& value, int32_t valueType);

}  // namespace qip
