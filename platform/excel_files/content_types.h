#pragma once
// The package's content types ([Content_Types].xml) for the in-place edit: entries for the parts
// it adds, and those of the parts it drops taken out. Part of the workbook file module.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace excel {

inline constexpr std::string_view kContentTypesPart = "[Content_Types].xml";

class ContentTypesEdit {
  public:
    // The part `part` ("xl/drawings/drawing1.xml") is of this type.
    void AddOverride(const std::string& part, std::string_view type);
    // Parts whose names end in ".extension" are of this type, unless the package says already.
    void AddDefault(std::string_view extension, std::string_view type);
    // The part's own entry goes.
    void Remove(const std::string& part);
    // The part's own entry says this type.
    void Retype(const std::string& part, std::string_view type) {
        Remove(part);
        AddOverride(part, type);
    }
    // The entry for parts whose names end in ".extension" goes, when it gives them this type.
    void RemoveDefault(std::string_view extension, std::string_view type);
    bool Empty() const {
        return overrides_.empty() && defaults_.empty() && removed_.empty() &&
               removedDefaults_.empty();
    }
    // The package's content types with these changes, the entries added in the namespace of its
    // root; nullopt when they change nothing or the part has no root.
    std::optional<std::string> Apply(std::string types) const;

  private:
    std::vector<std::pair<std::string, std::string>> overrides_;
    std::vector<std::pair<std::string, std::string>> defaults_;
    std::vector<std::string> removed_;
    std::vector<std::pair<std::string, std::string>> removedDefaults_;
};

// The main part's content types, by what the package is.
inline constexpr std::string_view kBookType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
inline constexpr std::string_view kMacroBookType =
    "application/vnd.ms-excel.sheet.macroEnabled.main+xml";

// The content type a package gives a part; "" when it gives none.
std::string ContentTypeOf(std::string_view types, const std::string& part);

}  // namespace excel
