#pragma once
// A part's root element and its children, for the in-place edit: children replaced or dropped
// where they stand, and new ones added where the part's schema puts them, whatever the order in
// which they are added. Part of the workbook file module.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace excel {

// The order of a root element's children that the format's schema prescribes, by local name.
using SchemaOrder = std::vector<std::string_view>;
extern const SchemaOrder kWorksheetOrder;  // CT_Worksheet
extern const SchemaOrder kWorkbookOrder;   // CT_Workbook
extern const SchemaOrder kStylesOrder;     // CT_Stylesheet
extern const SchemaOrder kAnyOrder;        // none: what is added goes last

class PartElements {
  public:
    struct Child {
        std::string name;  // local
        size_t begin, end;
        std::optional<std::string> replacement;  // "" drops it
        bool apart = false;  // its replacement is a piece of its own, whatever its size
    };
    explicit PartElements(const SchemaOrder& order) : order_(order) {}
    // False when the part has no root element or its children do not end. A root written as one
    // empty element has no children, and opens when one is added.
    bool Read(std::string_view xml);
    // "x:" when the root element is written with the prefix x, else "".
    const std::string& Prefix() const { return prefix_; }
    // The root element's start tag.
    std::string_view RootTag() const { return xml_.substr(rootBegin_, rootEnd_ - rootBegin_); }
    // The first child of that local name; null when there is none.
    Child* Find(std::string_view name);
    std::string_view Text(const Child& c) const { return xml_.substr(c.begin, c.end - c.begin); }
    // Adds an element after the last child that the schema puts before it or beside it (one of
    // its own name), and after the children of names the schema does not give that follow that
    // one (a program's extensions: Excel's mc:AlternateContent and xr:revisionPtr stand between
    // workbookPr and bookViews); elements added are in the schema's order among themselves.
    void Add(std::string_view name, std::string text);
    // The part with its changes, in pieces: a large replacement (a sheet's cells) is a piece of
    // its own, moved rather than copied, and so is one set apart, whose piece `apartAt` (when
    // given) takes.
    std::vector<std::string> Pieces(size_t* apartAt = nullptr);
    std::string Result();

  private:
    static constexpr size_t kOwnPiece = 1 << 16;
    struct Added {
        size_t rank;
        std::string text;
    };
    // A name's place in the schema's order; npos for one it does not give.
    size_t Rank(std::string_view name) const;
    // The index of the child an element of this rank goes before (the children's count: last).
    size_t PlaceOf(size_t rank) const;
    // The added elements that go before the child `at`, in the schema's order.
    std::string AddedBefore(size_t at) const;

    const SchemaOrder& order_;
    std::string_view xml_;
    std::string prefix_;
    size_t rootBegin_ = 0, rootEnd_ = 0, close_ = 0;
    std::string rootName_;
    bool emptyRoot_ = false;  // written as one empty element
    std::vector<Child> children_;
    std::vector<Added> added_;
};

}  // namespace excel
