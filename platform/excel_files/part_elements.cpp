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
    return it == order_.end() ? std::string_view::npos : static_cast<size_t>(it - order_.begin());
}

size_t PartElements::PlaceOf(size_t rank) const {
    size_t at = 0;
    if (rank != std::string_view::npos)
        for (size_t i = 0; i < children_.size(); ++i)
            if (size_t r = Rank(children_[i].name); r != std::string_view::npos && r <= rank)
                at = i + 1;
    // Past the children the schema does not name that follow: they belong with what is before.
    while (at < children_.size() && Rank(children_[at].name) == std::string_view::npos) ++at;
    return at;
}

void PartElements::Add(std::string_view name, std::string text) {
    added_.push_back({Rank(name), std::move(text)});
}

std::string PartElements::AddedBefore(size_t at) const {
    std::vector<const Added*> here;
    for (const Added& a : added_)
        if (PlaceOf(a.rank) == at) here.push_back(&a);
    // Stable, so that two elements of one name stay in the order they were added.
    std::stable_sort(here.begin(), here.end(),
                     [](const Added* a, const Added* b) { return a->rank < b->rank; });
    std::string out;
    for (const Added* a : here) out += a->text;
    return out;
}

std::vector<std::string> PartElements::Pieces(size_t* apartAt) {
    std::vector<std::string> out(1);
    size_t from = 0;
    for (size_t i = 0; i < children_.size(); ++i) {
        Child& c = children_[i];
        out.back().append(xml_.substr(from, c.begin - from));
        out.back() += AddedBefore(i);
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
    const std::string last = AddedBefore(children_.size());
    if (emptyRoot_) {
        // A root of no children, written as one empty element, opens for those added.
        if (last.empty()) {
            out.back().append(xml_);
            return out;
        }
        out.back().append(xml_.substr(0, rootEnd_ - 2));
        out.back() += ">" + last + "</" + rootName_ + ">";
        out.back().append(xml_.substr(rootEnd_));
        return out;
    }
    out.back().append(xml_.substr(from, close_ - from));
    out.back() += last;
    out.back().append(xml_.substr(close_));
    return out;
}

std::string PartElements::Result() {
    std::string out;
    for (const std::string& piece : Pieces()) out += piece;
    return out;
}

}  // namespace excel
