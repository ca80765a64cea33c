#pragma once
// The registry file: parsing and writing the .reg export format. Lines that cannot be parsed are
// kept as they stand and written back, so a damaged file loses nothing it held.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace win::detail {

struct RegValue {
    std::string name;  // "" is the key's default value
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

struct RegKey {
    std::string path;  // full path as first written, e.g. HKEY_CURRENT_USER\Software\X
    std::vector<RegValue> values;
    std::vector<std::string> rawLines;  // lines of this section that could not be parsed
};

// Lower-case form of a key path or value name (ASCII letters), for comparisons.
std::string Fold(const std::string& s);

struct Hive {
    std::map<std::string, RegKey> keys;        // by folded path
    std::vector<std::string> damagedSections;  // sections whose header could not be parsed, raw
    std::vector<std::string> preamble;         // unparsable lines before the first section

    RegKey* Find(const std::string& path);
    // Creates the key and its parents; true when something was created.
    bool Create(const std::string& path);
    RegValue* FindValue(RegKey& key, const std::string& name);
};

Hive Parse(const std::string& text);
std::string Write(const Hive& hive);

// True when path is a known root name (HKEY_CURRENT_USER, ...).
bool IsRootName(const std::string& path);

}  // namespace win::detail
