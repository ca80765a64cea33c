#pragma once
// A pull reader over an XML part of a workbook package (libxml2) that reports each element's
// start and end as the part unpacks. Part of the workbook file module.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct _xmlTextReader;

namespace excel {

class PackageParts;

// Namespaces of the formats, for elements and attributes that need theirs.
namespace ns {
inline constexpr const char* kRelationships =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* kOffice = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
inline constexpr const char* kTable = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
inline constexpr const char* kText = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
inline constexpr const char* kStyle = "urn:oasis:names:tc:opendocument:xmlns:style:1.0";
inline constexpr const char* kFo = "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0";
inline constexpr const char* kNumber = "urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0";
inline constexpr const char* kDraw = "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0";
inline constexpr const char* kXlink = "http://www.w3.org/1999/xlink";
inline constexpr const char* kConfig = "urn:oasis:names:tc:opendocument:xmlns:config:1.0";
inline constexpr const char* kMeta = "urn:oasis:names:tc:opendocument:xmlns:meta:1.0";
inline constexpr const char* kSvg = "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0";
inline constexpr const char* kCalcExt =
    "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0";
}  // namespace ns

// Reads an XML part element by element, as it unpacks. Next() moves to the next start or end of
// an element (an empty element gives both). A part that is missing or no well-formed XML, one
// that declares a document type or entities (which no workbook's part does, and whose expansion
// could take any time and memory), and one whose markup passes the reading budget (attributes,
// namespace declarations, comments), told before the parser sees it, throws DamagedPackage
// naming it; so does a part in an encoding no package's part may use, or UTF-8 that is none
// (part_input.h). A UTF-16 part reads as its characters.
class XmlPull {
  public:
    XmlPull(const PackageParts& parts, std::string part);
    // A part already in memory (`bytes` kept by the caller while this lives).
    XmlPull(std::string_view bytes, std::string part);
    ~XmlPull();
    XmlPull(const XmlPull&) = delete;
    XmlPull& operator=(const XmlPull&) = delete;

    // False at the end of the part.
    bool Next();
    // As Next, stopping at text between elements too (IsText(), and its Value()).
    bool NextNode();
    bool IsText() const { return text_; }
    const std::string& Value() const { return value_; }
    bool Start() const { return start_ && !text_; }
    bool End() const { return !start_ && !text_; }
    // Elements around the current one (the document's root is 1).
    int Depth() const { return depth_; }
    // The current element's local name and namespace.
    std::string_view Name() const { return name_; }
    std::string_view Namespace() const { return namespace_; }
    bool Is(std::string_view name) const { return name_ == name; }
    bool Is(const char* nameSpace, std::string_view name) const {
        return name_ == name && namespace_ == nameSpace;
    }
    // An attribute of the element at its start: by its name without namespace (the way the
    // spreadsheet format writes its own), or by namespace and local name. nullopt when absent.
    std::optional<std::string> Attribute(const char* name) const;
    std::optional<std::string> AttributeIn(const char* nameSpace, const char* name) const;
    std::string AttributeOr(const char* name, std::string fallback = {}) const {
        return Attribute(name).value_or(std::move(fallback));
    }
    std::string AttributeInOr(const char* nameSpace, const char* name,
                              std::string fallback = {}) const {
        return AttributeIn(nameSpace, name).value_or(std::move(fallback));
    }
    // Every attribute of the element at its start: its local name and value.
    std::vector<std::pair<std::string, std::string>> Attributes();
    // At an element's start: the text inside it, child elements' text included; the reader then
    // stands at the element's end.
    std::string ReadText();
    // At an element's start: moves to its end without reporting what lies inside.
    void Skip();
    // The part's name, for messages.
    const std::string& Part() const { return part_; }

    // Unpacks a part that no parser reads (one copied as it is) through the part's input alone,
    // without the budget (part_input.h): throws DamagedPackage naming it for what makes it unsafe
    // to hand on, a document type or entity declaration in any encoding, an encoding no
    // package's part may use, or bytes that are none of its encoding's; never for markup that is
    // no well-formed XML.
    static void Scan(const PackageParts& parts, const std::string& part);

  private:
    struct Input;  // the part's bytes on their way to the parser
    // The input of the package's part, unpacking; throws DamagedPackage when it cannot.
    static std::unique_ptr<Input> Unpacking(const PackageParts& parts, const std::string& part,
                                            bool budgets);
    void Open();
    void Check(int result);
    // Throws DamagedPackage for a node no workbook's part holds (a document type, an entity).
    void Refuse(int type);
    std::unique_ptr<Input> input_;
    _xmlTextReader* reader_ = nullptr;
    std::string part_;
    std::string error_;  // the parser's first complaint
    std::string name_, namespace_, value_;
    bool start_ = false, text_ = false;
    bool pendingEnd_ = false;  // an empty element's end is reported next
    int depth_ = 0;
};

}  // namespace excel
