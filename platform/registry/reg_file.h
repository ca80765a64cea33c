#pragma once
// The registry file: parsing and writing the .reg export format. Lines that cannot be parsed are
// kept as they stand and written back, so a damaged file loses nothing it held.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace win::detail {

class RegValue {
  public:
    std::string name;  // "" is the key's default value
    uint32_t type = 0;

    RegValue() = default;
    RegValue(std::string name, uint32_t type, std::vector<uint8_t> data)
        : name(std::move(name)), type(type), data_(std::move(data)) {}

    size_t Size() const;
    std::vector<uint8_t> Data() const;
    void CopyData(uint8_t* out) const;  // Size() bytes
    bool SameData(const std::vector<uint8_t>& bytes) const;
    void SetData(std::vector<uint8_t> bytes);

    // A long text value read from a file is left there as the quoted text it was written as (a
    // value may hold many megabytes): decoded only when read, written back as it stands.
    void KeepQuoted(std::shared_ptr<const char> quoted, size_t size, size_t escapes);
    // The quoted text in the file read, or empty when the value holds its own data.
    std::string_view Quoted() const;
    // The data when Quoted() is empty.
    const std::vector<uint8_t>& Held() const { return data_; }

  private:
    std::vector<uint8_t> data_;
    std::shared_ptr<const char> quoted_;  // shares the ownership of the text read
    size_t size_ = 0, escapes_ = 0;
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
    // The lines of the file that could not be parsed (comments are none), and the first (1-based;
    // 0 for none).
    size_t damagedLines = 0, firstDamagedLine = 0;

    RegKey* Find(const std::string& path);
    // Creates the key and its parents; true when something was created.
    bool Create(const std::string& path);
    RegValue* FindValue(RegKey& key, const std::string& name);
};

// A hive's values may refer to the text parsed: owner keeps it.
Hive Parse(std::string_view text, std::shared_ptr<const void> owner);
Hive Parse(std::string text);

// The text of a hive in pieces, as it is written to a file: large values read from a file and
// not changed since are not copied but taken from the text they were read from, which the hive
// keeps. Valid while the hive is unchanged.
class Written {
  public:
    std::vector<std::string_view> Pieces() const;
    std::string Text() const;

    void Append(std::string_view s) { own_ += s; }
    void Append(char c) { own_ += c; }
    void Reserve(size_t n) { own_.reserve(n); }
    void AppendKept(std::string_view outside);

  private:
    std::string own_;
    struct Kept {
        size_t ownAt;  // where it goes in own_
        std::string_view text;
    };
    std::vector<Kept> kept_;
};
Written WritePieces(const Hive& hive);
std::string Write(const Hive& hive);

// True when path is a known root name (HKEY_CURRENT_USER, ...).
bool IsRootName(const std::string& path);

}  // namespace win::detail
