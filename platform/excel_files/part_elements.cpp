// A part's root element and its children, for the in-place edit. Part of the workbook file module.
#include "platform/excel_files/part_elements.h"

#include <algorithm>

#include "platform/excel_files/xml_splice.h"

namespace excel {

const SchemaOrder kWorksheetOrder = {"sheetPr",
                                     "dimension",
                                     "sheetViews",
                                     "sheetFormatPr",
                                     "cols",
                                     "sheetData",
                                     "sheetCalcPr",
                                     "sheetProtection",
                                     "protectedRanges",
                                     "scenarios",
                                     "autoFilter",
                                     "sortState",
                                     "dataConsolidate",
                                     "customSheetViews",
                                     "mergeCells",
                                     "phoneticPr",
                                     "conditionalFormatting",
                                     "dataValidations",
                                     "hyperlinks",
                                     "printOptions",
                                     "pageMargins",
                                     "pageSetup",
                                     "headerFooter",
                                     "rowBreaks",
                                     "colBreaks",
                                     "customProperties",
                                     "cellWatches",
                                     "ignoredErrors",
                                     "smartTags",
                                     "drawing",
                                     "legacyDrawing",
                                     "legacyDrawingHF",
                                     "drawingHF",
                                     "picture",
                                     "oleObjects",
                                     "controls",
                                     "webPublishItems",
                                     "tableParts",
                                     "extLst"};

const SchemaOrder kWorkbookOrder = {"fileVersion",    "fileSharing",
                                    "workbookPr",     "workbookProtection",
                                    "bookViews",      "sheets",
                                    "functionGroups", "externalReferences",
                                    "definedNames",   "calcPr",
                                    "oleSize",        "customWorkbookViews",
                                    "pivotCaches",    "smartTagPr",
                                    "smartTagTypes",  "webPublishing",
                                    "fileRecoveryPr", "webPublishObjects",
                                    "extLst"};

const SchemaOrder kStylesOrder = {"numFmts",      "fonts",   "fills",      "borders",
                                  "cellStyleXfs", "cellXfs", "cellStyles", "dxfs",
                                  "tableStyles",  "colors",  "extLst"};

const SchemaOrder kAnyOrder = {};

bool PartElements::Read(std::string_view xml) {
    using splice::Tag;
    xml_ = xml;
    children_.clear();
    size_t at = 0;
    Tag root;
    if (!splice::NextTag(xml, at, root) || root.kind == Tag::kEnd) return false;
    prefix_ = std::string(root.Prefix());
    rootBegin_ = root.begin;
    rootEnd_ = root.end;
    rootName_ = std::string(root.name);
    emptyRoot_ = root.kind == Tag::kEmpty;
    if (emptyRoot_) {
        close_ = root.end;
        return true;
    }
    Tag t;
    while (splice::NextTag(xml, at, t)) {
        if (t.kind == Tag::kEnd) {
            close_ = t.begin;
            return true;
        }
        size_t end = splice::ElementEnd(xml, t);
        if (end == std::string_view::npos) return false;
        children_.push_back({std::string(t.Local()), t.begin, end, std::nullopt});
        at = end;
    }
    return false;
}

PartElements::Child* PartElements::Find(std::string_view name) {
    for (Child& c : children_)
        if (c.name == name) return &c;
    return nullptr;
}

size_t PartElements::Rank(std::string_view name) const {
    auto it = std::find(order_.begin(), order_.end(), name);
    return static_cast<size_t>(it - order_.begin());  // one the schema does not name goes last
}

void PartElements::Add(std::string_view name, std::string text) {
    added_.push_back({Rank(name), std::move(text)});
}

std::string PartElements::AddedBefore(size_t rank) {
    // Stable, so that two elements of one name stay in the order they were added.
    std::stable_sort(added_.begin(), added_.end(),
                     [](const Added& a, const Added& b) { return a.rank < b.rank; });
    std::string out;
    size_t n = 0;
    while (n < added_.size() && added_[n].rank < rank) out += added_[n++].text;
    added_.erase(added_.begin(), added_.begin() + static_cast<std::ptrdiff_t>(n));
    return out;
}

std::vector<std::string> PartElements::Pieces(size_t* apartAt) {
    std::vector<std::string> out(1);
    size_t from = 0;
    for (Child& c : children_) {
        out.back().append(xml_.substr(from, c.begin - from));
        out.back() += AddedBefore(Rank(c.name));
        if (!c.replacement) {
            out.back().append(Text(c));
        } else if (c.replacement->size() < kOwnPiece && !c.apart) {
            out.back() += *c.replacement;
        } else {
            if (c.apart && apartAt) *apartAt = out.size();
            out.push_back(std::move(*c.replacement));
            out.emplace_back();
        }
        from = c.end;
    }
    if (emptyRoot_) {
        // A root of no children, written as one empty element, opens for those added.
        std::string added = AddedBefore(SIZE_MAX);
        if (added.empty()) {
            out.back().append(xml_);
            return out;
        }
        out.back().append(xml_.substr(0, rootEnd_ - 2));
        out.back() += ">" + added + "</" + rootName_ + ">";
        out.back().append(xml_.substr(rootEnd_));
        return out;
    }
    out.back().append(xml_.substr(from, close_ - from));
    out.back() += AddedBefore(SIZE_MAX);
    out.back().append(xml_.substr(close_));
    return out;
}

std::string PartElements::Result() {
    std::string out;
    for (const std::string& piece : Pieces()) out += piece;
    return out;
}

}  // namespace excel
