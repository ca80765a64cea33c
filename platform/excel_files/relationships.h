#pragma once
// A part's relationships for the in-place edit: where they are kept, the target of one part as
// another names it, and a relationships part edited. Part of the workbook file module.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace excel {

// The namespace of relationship ids and types.
inline constexpr std::string_view kRelationshipNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The part that holds a part's relationships: "xl/_rels/workbook.xml.rels" for "xl/workbook.xml",
// "_rels/.rels" for the package's own ("").
std::string RelsPartOf(const std::string& part);

// The path of `to` relative to the folder of `from` (both parts' names in the package).
std::string RelativeTarget(const std::string& from, const std::string& to);

class PackageParts;

// One relationship of a part: its target as a part's name in the archive ("xl/worksheets/
// sheet1.xml"), or as written when it is external (a web address).
struct Relationship {
    std::string type;  // the last segment of its type ("worksheet", "hyperlink", ...)
    std::string target;
    bool external = false;
};

// The relationships of `part` by their ids (from "dir/_rels/name.rels"); none when it has none.
// A target inside the package that climbs out of it ("../../etc/passwd") throws DamagedPackage.
std::map<std::string, Relationship> ReadRelationships(const PackageParts& parts,
                                                      const std::string& part);

// The relationships part of a part, edited: relationships added or taken out, the rest as it was.
class RelsEdit {
  public:
    // The part's text; nullopt when the part has none yet (it is made).
    explicit RelsEdit(std::optional<std::string> text);
    // The new relationship's id. Those added wait until the text is asked for, so that many links
    // cost one copy of the part.
    std::string Add(std::string_view type, const std::string& target, bool external);
    // Takes out the relationships of a type (the last segment of its type's name).
    void Remove(std::string_view type);
    // Takes out the relationships of a type with these ids.
    void Remove(std::string_view type, const std::set<std::string>& ids);
    bool Changed() const { return changed_; }
    bool Created() const { return created_; }
    std::string Text() const;

  private:
    template <class Drop>
    void RemoveIf(const Drop& drop);

    std::string text_, added_;
    std::string prefix_;  // of the root, which those added take
    std::set<std::string> ids_;
    int next_ = 1;
    bool changed_ = false, created_ = false;
};

}  // namespace excel
