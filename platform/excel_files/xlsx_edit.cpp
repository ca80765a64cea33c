// The in-place edit of a user's .xlsx: the package it was read from, written again with only what
// the run changed edited. Part of the workbook file module.
#include "platform/excel_files/xlsx_edit.h"

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <map>
#include <set>
#include <tuple>

#include "platform/excel/book_reader.h"
#include "platform/excel_files/file_save.h"
#include "platform/excel_files/package_parts.h"
#include "platform/excel_files/xlsx_edit_styles.h"
#include "platform/excel_files/xlsx_package.h"
#include "platform/excel_files/xml_splice.h"
#include "runtime/strings.h"

namespace excel {

namespace {

using splice::Tag;

constexpr std::string_view kRelationshipNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kDrawingNs =
    "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
constexpr std::string_view kMainDrawingNs = "http://schemas.openxmlformats.org/drawingml/2006/main";

// What a sheet held when it was read, to tell what the run changed besides its cells.
struct SheetState {
    const Worksheet* sheet = nullptr;
    std::string name;
    std::vector<Rect> merges;
    std::vector<Ref<Hyperlink>> links;  // held, so that no new one takes an old one's place
    bool protectedContents = false;
    std::string password;
    std::vector<std::pair<std::string, std::string>> protectionHash;
    std::map<int32_t, double> rowHeights, columnWidths;
    std::set<int32_t> hiddenRows, hiddenColumns;
    Rect selection;
    CellKey activeCell;
};

class XlsxSource final : public BookSource {
  public:
    std::string bytes;
    XlsxLayout layout;
    std::vector<SheetState> sheets;
    std::vector<std::pair<std::string, std::string>> names;
    int32_t activeSheet = 0;

    bool EditsInPlace(const Workbook& book) const override { return Refusal(book).empty(); }

    static std::vector<std::pair<std::string, std::string>> NamesOf(Workbook& book) {
        std::vector<std::pair<std::string, std::string>> out;
        auto list = book.Names();
        for (int32_t i = 1; i <= list->Count(); ++i) {
            auto n = list->Item(Variant(i));
            out.emplace_back(n->NameText(), n->RefersTo());
        }
        return out;
    }

    // What the run changed that the edit does not write; "" when there is nothing.
    std::string Refusal(const Workbook& constBook) const {
        auto& book = const_cast<Workbook&>(constBook);
        auto& list = book.SheetList();
        if (list.size() != sheets.size() || list.size() != layout.sheetParts.size())
            return "sheets were added or removed";
        for (size_t i = 0; i < list.size(); ++i) {
            const SheetState& s = sheets[i];
            SheetData& d = list[i]->Data();
            if (list[i].get() != s.sheet || list[i]->Name() != s.name)
                return "a sheet was renamed or moved";
            for (const Rect& m : d.merges)
                if (std::find(s.merges.begin(), s.merges.end(), m) == s.merges.end())
                    return "cells were merged";
            if (d.protectedContents && (!s.protectedContents || d.password != s.password ||
                                        d.protectionHash != s.protectionHash))
                return "a sheet was protected";
        }
        if (NamesOf(book) != names) return "defined names changed";
        return "";
    }
};

std::string Cut(std::string_view text, size_t from, size_t to) {
    return std::string(text.substr(from, to - from));
}

// The path of `to` relative to the folder of `from` (both parts' names in the package).
std::string RelativeTarget(const std::string& from, const std::string& to) {
    auto split = [](const std::string& path) {
        std::vector<std::string> out;
        size_t at = 0;
        while (true) {
            size_t slash = path.find('/', at);
            out.push_back(path.substr(at, slash == std::string::npos ? slash : slash - at));
            if (slash == std::string::npos) break;
            at = slash + 1;
        }
        return out;
    };
    auto a = split(from), b = split(to);
    a.pop_back();  // the folder of `from`
    size_t same = 0;
    while (same < a.size() && same + 1 < b.size() && a[same] == b[same]) ++same;
    std::string out;
    for (size_t i = same; i < a.size(); ++i) out += "../";
    for (size_t i = same; i < b.size(); ++i) out += (i > same ? "/" : "") + b[i];
    return out;
}

std::string RelsPartOf(const std::string& part) {
    size_t slash = part.find_last_of('/');
    std::string folder = slash == std::string::npos ? "" : part.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? part : part.substr(slash + 1);
    return folder + "_rels/" + name + ".rels";
}

// The relationships part of a part, edited: relationships added or taken out.
class RelsEdit {
  public:
    explicit RelsEdit(std::optional<std::string> text) {
        created_ = !text;
        text_ = text ? std::move(*text)
                     : "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                       "relationships\"></Relationships>";
        size_t at = 0;
        Tag t;
        while (splice::NextTag(text_, at, t))
            if (t.kind != Tag::kEnd && t.Is("Relationship"))
                if (auto id = splice::Attribute(t, "Id")) ids_.insert(std::move(*id));
    }
    // The new relationship's id. Those added wait in `added_` until the text is asked for, so
    // that many links cost one copy of the part.
    std::string Add(std::string_view type, const std::string& target, bool external) {
        std::string id;
        do id = "rIdQ" + std::to_string(next_++);
        while (!ids_.insert(id).second);
        added_ += "<Relationship Id=\"" + id + "\" Type=\"" + std::string(kRelationshipNs) + "/" +
                  std::string(type) + "\" Target=\"" + splice::Escape(target) + "\"" +
                  (external ? " TargetMode=\"External\"" : "") + "/>";
        changed_ = true;
        return id;
    }
    // Takes out the relationships of a type.
    void Remove(std::string_view type) {
        RemoveIf([&](const Tag& t) {
            auto ty = splice::Attribute(t, "Type");
            return ty && ty->ends_with("/" + std::string(type));
        });
    }
    // Takes out the relationships of a type with these ids.
    void Remove(std::string_view type, const std::set<std::string>& ids) {
        if (ids.empty()) return;
        RemoveIf([&](const Tag& t) {
            auto ty = splice::Attribute(t, "Type");
            auto id = splice::Attribute(t, "Id");
            return ty && ty->ends_with("/" + std::string(type)) && id && ids.count(*id);
        });
    }
    bool Changed() const { return changed_; }
    bool Created() const { return created_; }
    std::string Text() const {
        if (added_.empty()) return text_;
        size_t at = 0;
        Tag root;
        if (splice::NextTag(text_, at, root) && root.kind == Tag::kEmpty)  // a list of none
            return text_.substr(0, root.end - 2) + ">" + added_ + "</" + std::string(root.name) +
                   ">" + text_.substr(root.end);
        std::string out = text_;
        const size_t close = out.rfind("</");
        out.insert(close == std::string::npos ? out.size() : close, added_);
        return out;
    }

  private:
    template <class Drop>
    void RemoveIf(const Drop& drop) {
        std::string out;
        size_t at = 0, from = 0;
        Tag t;
        while (splice::NextTag(text_, at, t)) {
            if (t.kind == Tag::kEnd || !t.Is("Relationship") || !drop(t)) continue;
            const size_t end = splice::ElementEnd(text_, t);
            if (end == std::string::npos) break;
            out.append(text_, from, t.begin - from);
            at = from = end;
        }
        if (from == 0) return;
        out.append(text_, from);
        text_ = std::move(out);
        changed_ = true;
    }

    std::string text_, added_;
    std::set<std::string> ids_;
    int next_ = 1;
    bool changed_ = false, created_ = false;
};

// The order of a worksheet's elements, for one added where the format wants it.
const std::vector<std::string_view> kSheetOrder = {"sheetPr",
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
const std::vector<std::string_view> kBookOrder = {"fileVersion",    "fileSharing",
                                                  "workbookPr",     "workbookProtection",
                                                  "bookViews",      "sheets",
                                                  "functionGroups", "externalReferences",
                                                  "definedNames",   "calcPr",
                                                  "oleSize",        "customWorkbookViews",
                                                  "pivotCaches",    "smartTagPr",
                                                  "smartTagTypes",  "webPublishing",
                                                  "fileRecoveryPr", "webPublishObjects",
                                                  "extLst"};

// A part's root element's children with their places, for replacing, dropping and adding.
class Elements {
  public:
    struct Child {
        std::string name;  // local
        size_t begin, end;
        std::optional<std::string> replacement;  // "" drops it
        std::string before;                      // elements added in front of it
    };
    // False when the part has no root element.
    bool Read(std::string_view xml) {
        xml_ = xml;
        size_t at = 0;
        Tag root;
        if (!splice::NextTag(xml, at, root) || root.kind != Tag::kStart) return false;
        prefix_ = std::string(root.Prefix());
        rootEnd_ = root.end;
        Tag t;
        while (splice::NextTag(xml, at, t)) {
            if (t.kind == Tag::kEnd) {
                close_ = t.begin;
                return true;
            }
            size_t end = splice::ElementEnd(xml, t);
            if (end == std::string_view::npos) return false;
            children_.push_back({std::string(t.Local()), t.begin, end, std::nullopt, ""});
            at = end;
        }
        return false;
    }
    const std::string& Prefix() const { return prefix_; }
    std::vector<Child>& Children() { return children_; }
    Child* Find(std::string_view name) {
        for (Child& c : children_)
            if (c.name == name) return &c;
        return nullptr;
    }
    std::string_view Text(const Child& c) const { return xml_.substr(c.begin, c.end - c.begin); }
    // Adds an element where the order puts it.
    void Add(std::string_view name, std::string text, const std::vector<std::string_view>& order) {
        auto rank = [&](std::string_view n) {
            auto it = std::find(order.begin(), order.end(), n);
            return it == order.end() ? order.size() : static_cast<size_t>(it - order.begin());
        };
        for (Child& c : children_)
            if (rank(c.name) > rank(name)) {
                c.before += text;
                return;
            }
        last_ += text;
    }
    // The part with its changes, in pieces: a large replacement (a sheet's cells) is a piece of
    // its own, moved rather than copied.
    std::vector<std::string> Pieces() {
        std::vector<std::string> out(1);
        size_t from = 0;
        for (Child& c : children_) {
            out.back().append(xml_.substr(from, c.begin - from));
            out.back() += c.before;
            if (!c.replacement) {
                out.back().append(Text(c));
            } else if (c.replacement->size() < kOwnPiece) {
                out.back() += *c.replacement;
            } else {
                out.push_back(std::move(*c.replacement));
                out.emplace_back();
            }
            from = c.end;
        }
        out.back().append(xml_.substr(from, close_ - from));
        out.back() += last_;
        out.back().append(xml_.substr(close_));
        return out;
    }
    std::string Result() {
        std::string out;
        for (const std::string& piece : Pieces()) out += piece;
        return out;
    }

  private:
    static constexpr size_t kOwnPiece = 1 << 16;
    std::string_view xml_;
    std::string prefix_;
    size_t rootEnd_ = 0, close_ = 0;
    std::vector<Child> children_;
    std::string last_;
};

// The edit gives up on a package it would not write right: the workbook goes to the writer.
struct NotEditable {
    std::string why;
};

void AppendInteger(std::string& out, int64_t n) {
    char text[24];
    auto [end, ec] = std::to_chars(text, text + sizeof text, n);
    out.append(text, end);
}

void AppendNumber(std::string& out, double n) {
    if (!std::isfinite(n)) n = 0;
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text, n);
    out.append(text, end);
}

std::string NumberText(double n) {
    std::string out;
    AppendNumber(out, n);
    return out;
}

void AppendCellRef(std::string& out, int32_t r, int32_t c) {
    out += ColumnLetters(c);
    AppendInteger(out, r);
}

std::string CellRef(int32_t r, int32_t c) {
    std::string out;
    AppendCellRef(out, r, c);
    return out;
}

// The model's text as an element's text in the file: the format's _xHHHH_ escapes, then XML's.
// Plain text, by far the most common, goes in as it is.
void AppendText(std::string& out, std::string_view text) {
    for (char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x20 || b >= 0x80 || b == '_' || b == '&' || b == '<' || b == '>') {
            out += splice::Escape(EncodeEscapes(text));
            return;
        }
    }
    out.append(text);
}

// A tag's text with the attribute set (or removed: nullopt).
std::string WithAttributeOf(std::string_view tag, std::string_view name,
                            std::optional<std::string_view> value) {
    Tag t;
    size_t at = 0;
    splice::NextTag(tag, at, t);
    return splice::WithAttribute(t, name, value);
}

// A cell of the file's sheet, as its bytes lie.
struct FileCell {
    int32_t col = 0;
    size_t begin = 0, end = 0;  // the whole element
    Tag tag;                    // its start tag
    uint32_t style = 0;
    std::string type;
    bool hasValue = false, hasFormula = false, hasText = false, valueEmpty = true;
    size_t fBegin = 0, fEnd = 0;  // its formula element
    int64_t shared = -1;          // the shared formula it belongs to
    bool master = false;          // it gives that formula's text
    bool numbered = true;         // it has its reference
};

// The prefixes a tag declares for the relationships' namespace, added to `prefixes`.
void RelationshipPrefixes(const Tag& tag, std::set<std::string>& prefixes) {
    std::string_view a = tag.attributes;
    for (size_t at = a.find("xmlns:"); at != std::string_view::npos;
         at = a.find("xmlns:", at + 1)) {
        size_t eq = a.find('=', at);
        if (eq == std::string_view::npos) break;
        std::string_view name = a.substr(at, eq - at);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        if (splice::Attribute(tag, name) == kRelationshipNs) prefixes.emplace(name.substr(6));
    }
}

class SheetEdit {
  public:
    SheetEdit(Worksheet& sheet, const SheetState& state, const XlsxLayout& layout,
              StyleEdit& styles, std::string_view xml)
        : sheet_(sheet),
          d_(sheet.Data()),
          state_(state),
          layout_(layout),
          styles_(styles),
          xml_(xml) {}

    bool FormulasChanged() const { return formulasChanged_; }

    // The rewritten sheet; `rels` gets the relationships of what was added.
    std::vector<std::string> Run(RelsEdit& rels, const std::string& drawingRelId) {
        if (!elements_.Read(xml_)) throw NotEditable{"a sheet part has no worksheet"};
        p_ = elements_.Prefix();
        auto* data = elements_.Find("sheetData");
        if (!data) throw NotEditable{"a sheet has no cell data"};
        ResizedRows();
        data->replacement = Cells(elements_.Text(*data));
        if (d_.columnWidths != state_.columnWidths || d_.hiddenColumns != state_.hiddenColumns)
            Columns();
        if (auto* dim = elements_.Find("dimension")) {
            std::string ref = "A1";
            if (maxRow_ > 0)
                ref = CellRef(minRow_, minCol_) + (minRow_ == maxRow_ && minCol_ == maxCol_
                                                       ? ""
                                                       : ":" + CellRef(maxRow_, maxCol_));
            dim->replacement = "<" + p_ + "dimension ref=\"" + ref + "\"/>";
        }
        if (d_.selection != state_.selection || d_.activeCell != state_.activeCell) Selection();
        if (state_.protectedContents && !d_.protectedContents)
            if (auto* p = elements_.Find("sheetProtection")) p->replacement = "";
        if (d_.merges.size() != state_.merges.size())
            if (auto* m = elements_.Find("mergeCells")) m->replacement = Merges(elements_.Text(*m));
        Links(rels);
        if (!drawingRelId.empty())
            elements_.Add("drawing",
                          "<" + p_ + "drawing xmlns:r=\"" + std::string(kRelationshipNs) +
                              "\" r:id=\"" + drawingRelId + "\"/>",
                          kSheetOrder);
        return elements_.Pieces();
    }

  private:
    // The rows whose height or hidden state the run changed.
    void ResizedRows() {
        auto differ = [&](int32_t r) {
            auto a = d_.rowHeights.find(r);
            auto b = state_.rowHeights.find(r);
            bool ha = a != d_.rowHeights.end(), hb = b != state_.rowHeights.end();
            return ha != hb || (ha && a->second != b->second) ||
                   d_.hiddenRows.count(r) != state_.hiddenRows.count(r);
        };
        for (const auto& [r, h] : d_.rowHeights)
            if (differ(r)) resized_.insert(r);
        for (const auto& [r, h] : state_.rowHeights)
            if (differ(r)) resized_.insert(r);
        for (int32_t r : d_.hiddenRows)
            if (differ(r)) resized_.insert(r);
        for (int32_t r : state_.hiddenRows)
            if (differ(r)) resized_.insert(r);
    }

    // A row's start tag with the height and hidden state the model gives it.
    std::string RowTag(std::string tag) const {
        Tag t;
        size_t at = 0;
        splice::NextTag(tag, at, t);
        auto r = splice::Attribute(t, "r");
        const int32_t row = r ? static_cast<int32_t>(std::strtol(r->c_str(), nullptr, 10)) : 0;
        auto set = [&](const char* name, std::optional<std::string> value) {
            tag = WithAttributeOf(tag, name, value);
        };
        auto h = d_.rowHeights.find(row);
        if (h != d_.rowHeights.end()) {
            set("ht", NumberText(h->second));
            set("customHeight", "1");
        } else {
            set("ht", std::nullopt);
            set("customHeight", std::nullopt);
        }
        set("hidden", d_.hiddenRows.count(row) ? std::optional<std::string>("1") : std::nullopt);
        return tag;
    }

    // The selection the run left, in the first selection of the first sheet view (the one the
    // reader takes), or one added there.
    void Selection() {
        const Rect& s = d_.selection;
        auto [ar, ac] = d_.activeCell;
        if (!s.Contains(ar, ac)) std::tie(ar, ac) = std::pair(s.r1, s.c1);
        std::string sqref = CellRef(s.r1, s.c1);
        if (s.r1 != s.r2 || s.c1 != s.c2) sqref += ":" + CellRef(s.r2, s.c2);
        const std::string active = CellRef(ar, ac);
        auto* views = elements_.Find("sheetViews");
        if (!views) {
            elements_.Add("sheetViews",
                          "<" + p_ + "sheetViews><" + p_ + "sheetView workbookViewId=\"0\"><" + p_ +
                              "selection activeCell=\"" + active + "\" sqref=\"" + sqref +
                              "\"/></" + p_ + "sheetView></" + p_ + "sheetViews>",
                          kSheetOrder);
            return;
        }
        std::string_view text = elements_.Text(*views);
        size_t at = 0;
        Tag t, view;
        while (splice::NextTag(text, at, t))
            if (t.kind != Tag::kEnd && t.Is("sheetView")) break;
        if (!t.Is("sheetView")) return;
        view = t;
        const size_t viewEnd = splice::ElementEnd(text, view);
        if (viewEnd == std::string_view::npos) return;
        std::optional<Tag> pane, selection;
        size_t paneEnd = view.end;
        if (view.kind == Tag::kStart)
            while (splice::NextTag(text, at, t) && t.begin < viewEnd) {
                if (t.kind == Tag::kEnd) continue;
                if (t.Is("pane") && !pane) {
                    pane = t;
                    paneEnd = splice::ElementEnd(text, t);
                } else if (t.Is("selection")) {
                    selection = t;
                    break;
                }
                at = splice::ElementEnd(text, t);
            }
        auto with = [](const std::string& tag, const char* name, std::optional<std::string> v) {
            Tag x;
            size_t from = 0;
            splice::NextTag(tag, from, x);
            return splice::WithAttribute(x, name, v);
        };
        if (selection) {
            std::string tag = splice::WithAttribute(*selection, "activeCellId", std::nullopt);
            tag = with(with(tag, "activeCell", active), "sqref", sqref);
            views->replacement =
                Cut(text, 0, selection->begin) + tag + Cut(text, selection->end, text.size());
            return;
        }
        std::string added = "<" + std::string(view.Prefix()) + "selection";
        if (pane)
            added += " pane=\"" + splice::Attribute(*pane, "activePane").value_or("topLeft") + "\"";
        added += " activeCell=\"" + active + "\" sqref=\"" + sqref + "\"/>";
        if (view.kind == Tag::kEmpty) {
            std::string open(text.substr(view.begin, view.end - view.begin));
            open.replace(open.size() - 2, 2, ">");
            views->replacement = Cut(text, 0, view.begin) + open + added + "</" +
                                 std::string(view.name) + ">" + Cut(text, view.end, text.size());
        } else {
            views->replacement = Cut(text, 0, paneEnd) + added + Cut(text, paneEnd, text.size());
        }
    }

    // The column list with the widths and hidden states the run changed put in: a column's
    // entry is split off the range it lies in, keeping that range's other attributes.
    void Columns() {
        struct Range {
            int32_t min, max;
            std::string tag;  // an empty tag
        };
        std::vector<Range> ranges;
        auto* cols = elements_.Find("cols");
        std::string colName = p_ + "col";
        if (cols) {
            std::string_view text = elements_.Text(*cols);
            size_t at = 0;
            Tag t;
            splice::NextTag(text, at, t);
            while (splice::NextTag(text, at, t)) {
                if (t.kind == Tag::kEnd || !t.Is("col")) continue;
                colName = std::string(t.name);
                auto lo = splice::Attribute(t, "min"), hi = splice::Attribute(t, "max");
                if (!lo || !hi) continue;
                std::string tag(text.substr(t.begin, t.end - t.begin));
                if (t.kind == Tag::kStart) tag.replace(tag.size() - 1, 1, "/>");
                ranges.push_back({static_cast<int32_t>(std::strtol(lo->c_str(), nullptr, 10)),
                                  static_cast<int32_t>(std::strtol(hi->c_str(), nullptr, 10)),
                                  tag});
            }
        }
        std::set<int32_t> changed;
        auto note = [&](const auto& a, const auto& b) {
            for (const auto& x : a)
                if (!b.count(x.first) || b.at(x.first) != x.second) changed.insert(x.first);
        };
        note(d_.columnWidths, state_.columnWidths);
        note(state_.columnWidths, d_.columnWidths);
        for (int32_t c : d_.hiddenColumns)
            if (!state_.hiddenColumns.count(c)) changed.insert(c);
        for (int32_t c : state_.hiddenColumns)
            if (!d_.hiddenColumns.count(c)) changed.insert(c);
        for (int32_t c : changed) {
            std::string base = "<" + colName + " min=\"1\" max=\"1\"/>";
            for (size_t i = 0; i < ranges.size(); ++i) {
                Range r = ranges[i];
                if (c < r.min || c > r.max) continue;
                base = r.tag;
                ranges.erase(ranges.begin() + static_cast<std::ptrdiff_t>(i));
                if (r.min < c)
                    ranges.push_back(
                        {r.min, c - 1,
                         WithAttributeOf(WithAttributeOf(r.tag, "min", std::to_string(r.min)),
                                         "max", std::to_string(c - 1))});
                if (c < r.max)
                    ranges.push_back(
                        {c + 1, r.max,
                         WithAttributeOf(WithAttributeOf(r.tag, "min", std::to_string(c + 1)),
                                         "max", std::to_string(r.max))});
                break;
            }
            std::string tag = WithAttributeOf(WithAttributeOf(base, "min", std::to_string(c)),
                                              "max", std::to_string(c));
            auto w = d_.columnWidths.find(c);
            if (w != d_.columnWidths.end()) {
                // The file's width: the characters' pixels and the padding, in digits.
                const double pixels = std::round(w->second * 7) + 5;
                tag = WithAttributeOf(WithAttributeOf(tag, "width", NumberText(pixels / 7)),
                                      "customWidth", "1");
            }
            tag = WithAttributeOf(
                tag, "hidden",
                d_.hiddenColumns.count(c) ? std::optional<std::string>("1") : std::nullopt);
            ranges.push_back({c, c, tag});
        }
        std::sort(ranges.begin(), ranges.end(),
                  [](const Range& a, const Range& b) { return a.min < b.min; });
        std::string list;
        for (const Range& r : ranges) list += r.tag;
        if (cols) {
            std::string_view text = elements_.Text(*cols);
            size_t at = 0;
            Tag open;
            splice::NextTag(text, at, open);
            std::string tag(text.substr(0, open.end));
            if (open.kind == Tag::kEmpty) tag.replace(tag.size() - 2, 2, ">");
            cols->replacement =
                ranges.empty() ? "" : tag + list + "</" + std::string(open.name) + ">";
        } else if (!ranges.empty()) {
            elements_.Add("cols", "<" + p_ + "cols>" + list + "</" + p_ + "cols>", kSheetOrder);
        }
    }

    // The cell data with the cells the run wrote in their places.
    std::string Cells(std::string_view data) {
        std::string out;
        // Room for the file's cells and the model's (about 100 bytes a written cell).
        out.reserve(data.size() + d_.cells.size() * 100 + 4096);
        size_t at = 0;
        Tag open;
        splice::NextTag(data, at, open);
        std::string openTag(data.substr(0, open.end));
        if (open.kind == Tag::kEmpty) openTag.replace(openTag.size() - 2, 2, ">");
        out += openTag;
        it_ = d_.cells.begin();
        Tag t;
        size_t tail = data.size();
        int32_t fileRow = 0;
        if (open.kind == Tag::kStart) {
            while (splice::NextTag(data, at, t)) {
                if (t.kind == Tag::kEnd) {
                    tail = t.begin;
                    break;
                }
                size_t end = splice::ElementEnd(data, t);
                if (end == std::string_view::npos) throw NotEditable{"a sheet's rows do not end"};
                if (!t.Is("row")) {
                    out.append(data.substr(t.begin, end - t.begin));
                    at = end;
                    continue;
                }
                // A row without its number follows the one before it.
                auto r = splice::Attribute(t, "r");
                const int32_t row =
                    r ? static_cast<int32_t>(std::strtol(r->c_str(), nullptr, 10)) : fileRow + 1;
                if (row <= fileRow) throw NotEditable{"the rows of a sheet are out of order"};
                fileRow = row;
                NewRowsBefore(row, out);
                Row(data, t, end, row, out);
                at = end;
            }
        }
        NewRowsBefore(INT32_MAX, out);
        if (open.kind == Tag::kStart)
            out.append(data.substr(tail));
        else
            out += "</" + std::string(open.name) + ">";
        return out;
    }

    void Extent(int32_t r, int32_t c) {
        if (maxRow_ == 0) {
            minRow_ = maxRow_ = r;
            minCol_ = maxCol_ = c;
            return;
        }
        minRow_ = std::min(minRow_, r);
        maxRow_ = std::max(maxRow_, r);
        minCol_ = std::min(minCol_, c);
        maxCol_ = std::max(maxCol_, c);
    }

    bool Written(const Cell& cell) const {
        return cell.changed && !(cell.Blank() && cell.format == FormatTable::kDefault);
    }

    // Rows of cells the run wrote, or sized, where the file has no row, before `row`.
    void NewRowsBefore(int32_t row, std::string& out) {
        int32_t open = 0;
        auto start = [&](int32_t r) {
            if (open == r) return;
            if (open) out += "</" + p_ + "row>";
            open = r;
            resized_.erase(r);
            out += RowTag("<" + p_ + "row r=\"" + std::to_string(r) + "\">");
        };
        auto sized = [&](int32_t before) {
            while (!resized_.empty() && *resized_.begin() < before) start(*resized_.begin());
        };
        while (it_ != d_.cells.end() && it_->first.first < row) {
            auto& [key, cell] = *it_;
            if (Written(cell)) {
                sized(key.first);
                start(key.first);
                ModelCell(key.first, key.second, cell, 0, {}, out);
            }
            ++it_;
        }
        sized(row);
        if (open) out += "</" + p_ + "row>";
    }

    FileCell ReadCell(std::string_view data, const Tag& t, size_t end, int32_t row,
                      int32_t& column) {
        FileCell f;
        f.begin = t.begin;
        f.end = end;
        f.tag = t;
        // A cell without its reference follows the one before it in its row.
        auto ref = splice::RawAttribute(t.attributes, "r");
        int32_t r = row, c = column + 1;
        f.numbered = ref.has_value();
        if (ref && (!ParseCellA1(*ref, INT32_MAX, INT32_MAX, r, c) || r != row))
            throw NotEditable{"a cell of a sheet lies outside its row"};
        if (c <= column) throw NotEditable{"the cells of a row are out of order"};
        f.col = column = c;
        if (auto s = splice::RawAttribute(t.attributes, "s"))
            f.style = static_cast<uint32_t>(std::strtoul(std::string(*s).c_str(), nullptr, 10));
        f.type = std::string(splice::RawAttribute(t.attributes, "t").value_or("n"));
        if (t.kind == Tag::kEmpty) return f;
        size_t at = t.end;
        Tag k;
        while (splice::NextTag(data, at, k) && k.begin < end) {
            if (k.kind == Tag::kEnd) continue;
            size_t kEnd = splice::ElementEnd(data, k);
            if (k.Is("v")) {
                f.hasValue = true;
                f.valueEmpty = k.kind == Tag::kEmpty || data.find('<', k.end) == k.end;
            } else if (k.Is("f")) {
                f.hasFormula = true;
                f.fBegin = k.begin;
                f.fEnd = kEnd;
                if (splice::RawAttribute(k.attributes, "t") == "shared") {
                    if (auto si = splice::RawAttribute(k.attributes, "si"))
                        f.shared = std::strtol(std::string(*si).c_str(), nullptr, 10);
                    f.master =
                        k.kind == Tag::kStart && kEnd > k.end && data.find("</", k.end) > k.end;
                }
            } else if (k.Is("is")) {
                f.hasText = true;
            }
            at = kEnd;
        }
        return f;
    }

    // Whether the reader made a model cell of the file's cell (so that none there now means the
    // run removed it).
    bool Read(const FileCell& f) const {
        if (f.hasFormula || f.hasText) return true;
        if (f.hasValue && (!f.valueEmpty || (f.type != "n" && f.type != "d"))) return true;
        const auto& xf = layout_.xfFormats;
        return f.style > 0 && f.style < xf.size() && xf[f.style] != FormatTable::kDefault &&
               xf[f.style] != XlsxLayout::kNoFormat;
    }

    // Whether the host computed the cell's value (the file's may differ).
    bool Computed(int32_t r, int32_t c, const Cell& cell) const {
        if (cell.formula) return !cell.formula->unevaluated;
        if (!cell.inArray) return false;
        auto anchor = d_.AnchorOf(r, c, cell);
        if (!anchor) return false;
        const Cell* a = const_cast<SheetData&>(d_).Find(anchor->first, anchor->second);
        return a && a->formula && !a->formula->unevaluated;
    }

    void Row(std::string_view data, const Tag& rowTag, size_t rowEnd, int32_t row,
             std::string& out) {
        std::string& cells = rowCells_;
        cells.clear();
        bool touched = false;
        auto model = [&](int32_t before) {
            while (it_ != d_.cells.end() && it_->first.first == row && it_->first.second < before) {
                auto& [key, cell] = *it_;
                if (Written(cell)) {
                    ModelCell(row, key.second, cell, 0, {}, cells);
                    touched = true;
                }
                ++it_;
            }
        };
        if (rowTag.kind == Tag::kStart) {
            size_t at = rowTag.end;
            Tag t;
            int32_t column = 0;
            while (splice::NextTag(data, at, t) && t.begin < rowEnd) {
                if (t.kind == Tag::kEnd) break;
                size_t end = splice::ElementEnd(data, t);
                if (!t.Is("c")) {
                    cells.append(data.substr(t.begin, end - t.begin));
                    at = end;
                    continue;
                }
                FileCell f = ReadCell(data, t, end, row, column);
                at = end;
                model(f.col);
                Cell* cell = nullptr;
                if (it_ != d_.cells.end() && it_->first == CellKey{row, f.col}) {
                    cell = &it_->second;
                    ++it_;
                }
                // A rewritten row's cells all have their references, so that none can move.
                std::string numbered;
                Tag fileTag = f.tag;
                if (!f.numbered) {
                    numbered = splice::WithAttribute(f.tag, "r", CellRef(row, f.col));
                    size_t from = 0;
                    splice::NextTag(numbered, from, fileTag);
                }
                auto copy = [&] {
                    if (f.numbered)
                        cells.append(data.substr(f.begin, f.end - f.begin));
                    else
                        cells.append(numbered).append(data.substr(f.tag.end, f.end - f.tag.end));
                };
                const bool brokenShared = f.shared >= 0 && !f.master && broken_.count(f.shared);
                if (!cell) {
                    if (Read(f)) {  // removed by the run
                        touched = true;
                        formulasChanged_ = formulasChanged_ || f.hasFormula;
                        continue;
                    }
                    copy();
                    Extent(row, f.col);
                } else if (cell->changed || brokenShared) {
                    touched = true;
                    formulasChanged_ = formulasChanged_ || f.hasFormula || cell->formula;
                    if (f.master) broken_.insert(f.shared);
                    ModelCell(row, f.col, *cell, f.style, {}, cells);
                } else if (Computed(row, f.col, *cell)) {
                    touched = true;
                    std::string_view formula;
                    if (f.hasFormula) formula = data.substr(f.fBegin, f.fEnd - f.fBegin);
                    ModelCell(row, f.col, *cell, f.style, formula, cells, &fileTag);
                } else {
                    copy();
                    Extent(row, f.col);
                }
            }
        }
        model(INT32_MAX);
        const bool resized = resized_.erase(row) > 0;
        if (!touched && !resized) {
            out.append(data.substr(rowTag.begin, rowEnd - rowTag.begin));
            return;
        }
        // The spans the file gave may no longer hold.
        std::string tag = rowTag.attributes.find("spans") == std::string_view::npos
                              ? std::string(data.substr(rowTag.begin, rowTag.end - rowTag.begin))
                              : splice::WithAttribute(rowTag, "spans", std::nullopt);
        if (!splice::RawAttribute(rowTag.attributes, "r"))
            tag = WithAttributeOf(tag, "r", std::to_string(row));
        if (resized) tag = RowTag(tag);
        if (tag.ends_with("/>")) tag.replace(tag.size() - 2, 2, ">");
        out += tag;
        out += cells;
        out += "</";
        out += rowTag.name;
        out += '>';
    }

    // A cell as the model holds it: its formula (or the file's own formula element, kept as it
    // was), value, type and style. `fileTag`: the file's start tag, whose other attributes stay.
    void ModelCell(int32_t r, int32_t c, Cell& cell, uint32_t fileStyle, std::string_view formula,
                   std::string& out, const Tag* fileTag = nullptr) {
        Extent(r, c);
        const uint32_t style = fileTag ? fileStyle : styles_.For(cell.format, fileStyle);
        const Variant v = cell.formula || cell.inArray ? d_.ValueAt(r, c) : Variant(cell.value);
        const bool isFormula = !formula.empty() || cell.formula || cell.inArray;
        std::string_view type;
        if (v.IsBool())
            type = "b";
        else if (v.IsError())
            type = "e";
        else if (v.IsString())
            type = isFormula ? "str" : "inlineStr";
        const bool hasValue = !type.empty() || v.IsDate() || v.IsNumber();
        if (fileTag) {
            std::string open = splice::WithAttribute(
                *fileTag, "t", type.empty() ? std::nullopt : std::optional<std::string_view>(type));
            if (open.ends_with("/>")) open.replace(open.size() - 2, 2, ">");
            out += open;
        } else {
            out += '<';
            out += p_;
            out += "c r=\"";
            AppendCellRef(out, r, c);
            out += '"';
            if (style) {
                out += " s=\"";
                AppendInteger(out, style);
                out += '"';
            }
            if (!type.empty()) {
                out += " t=\"";
                out += type;
                out += '"';
            }
            if (!cell.formula && !hasValue) {
                out += "/>";
                return;
            }
            out += '>';
        }
        if (!formula.empty()) {
            out += formula;
        } else if (cell.formula) {
            std::string text = cell.formula->Text(r, c);
            std::string_view body = text;
            if (!body.empty() && body[0] == '=') body.remove_prefix(1);
            out += '<';
            out += p_;
            out += 'f';
            if (d_.IsArray(r, c, cell)) {
                const Rect& b = d_.arrays[{r, c}];
                out += " t=\"array\" ref=\"";
                AppendCellRef(out, b.r1, b.c1);
                if (b.r1 != b.r2 || b.c1 != b.c2) {
                    out += ':';
                    AppendCellRef(out, b.r2, b.c2);
                }
                out += '"';
            }
            out += '>';
            AppendText(out, body);
            out += "</";
            out += p_;
            out += "f>";
        }
        if (type == "inlineStr") {
            out += '<';
            out += p_;
            out += "is><";
            out += p_;
            out += "t xml:space=\"preserve\">";
            AppendText(out, v.Str());
            out += "</";
            out += p_;
            out += "t></";
            out += p_;
            out += "is>";
        } else if (hasValue) {
            out += '<';
            out += p_;
            out += "v>";
            if (v.IsBool()) {
                out += v.Bool() ? '1' : '0';
            } else if (v.IsError()) {
                std::string error = ErrorText(v.ErrorCode());
                out += error.empty() ? "#VALUE!" : error;
            } else if (v.IsString()) {
                AppendText(out, v.Str());
            } else {
                AppendNumber(out, v.IsDate() ? v.DateValue().serial : runtime::CDbl(v));
            }
            out += "</";
            out += p_;
            out += "v>";
        }
        out += "</";
        out += p_;
        out += "c>";
    }

    // The merge list without the merges the run removed; none left drops it.
    std::string Merges(std::string_view list) {
        size_t at = 0;
        Tag open, t;
        splice::NextTag(list, at, open);
        std::string kept;
        size_t count = 0;
        while (splice::NextTag(list, at, t)) {
            if (t.kind == Tag::kEnd) continue;
            size_t end = splice::ElementEnd(list, t);
            Rect m;
            auto ref = splice::Attribute(t, "ref");
            if (!t.Is("mergeCell") || !ref || !ParseAreaA1(*ref, INT32_MAX, INT32_MAX, m) ||
                std::find(d_.merges.begin(), d_.merges.end(), m) != d_.merges.end()) {
                kept.append(list.substr(t.begin, end - t.begin));
                if (t.Is("mergeCell")) ++count;
            }
            at = end;
        }
        if (count == 0) return "";
        std::string tag = splice::WithAttribute(open, "count", std::to_string(count));
        return tag + kept + "</" + std::string(open.name) + ">";
    }

    // The sheet's links as the run left them. The reader takes a file's link for the first cell
    // of its range (the last one given for a cell), so the file's links of each cell whose link
    // the run removed or replaced leave the list, with their relationships unless a link kept
    // names one too; the links the run added join the list (made when it has none, dropped when
    // none is left). The links the run kept stay as they were.
    void Links(RelsEdit& rels) {
        std::set<const Hyperlink*> old, now;
        for (const auto& h : state_.links) old.insert(h.get());
        for (const auto& h : d_.hyperlinks) now.insert(h.get());
        std::set<CellKey> gone;  // cells whose file links go
        for (const auto& h : state_.links)
            if (h->anchor && !now.count(h.get()))
                gone.insert({h->anchor->Row(), h->anchor->Column()});
        std::string added;
        for (const auto& h : d_.hyperlinks) {
            if (!h->anchor || old.count(h.get())) continue;
            gone.insert({h->anchor->Row(), h->anchor->Column()});
            std::string link = "<" + p_ + "hyperlink ref=\"" +
                               CellRef(h->anchor->Row(), h->anchor->Column()) + "\"";
            if (!h->address.empty())
                link += " xmlns:r=\"" + std::string(kRelationshipNs) + "\" r:id=\"" +
                        rels.Add("hyperlink", h->address, true) + "\"";
            if (!h->subAddress.empty())
                link += " location=\"" + splice::Escape(EncodeEscapes(h->subAddress)) + "\"";
            if (!h->screenTip.empty())
                link += " tooltip=\"" + splice::Escape(EncodeEscapes(h->screenTip)) + "\"";
            added += link + "/>";
        }
        auto* list = elements_.Find("hyperlinks");
        if (!list) {
            if (!added.empty())
                elements_.Add("hyperlinks",
                              "<" + p_ + "hyperlinks>" + added + "</" + p_ + "hyperlinks>",
                              kSheetOrder);
            return;
        }
        if (gone.empty()) return;
        std::string_view text = elements_.Text(*list);
        size_t at = 0;
        Tag open, t;
        splice::NextTag(text, at, open);
        std::set<std::string> prefixes;  // of the relationships' namespace
        RelationshipPrefixes(open, prefixes);
        size_t rootAt = 0;
        Tag root;
        splice::NextTag(xml_, rootAt, root);
        RelationshipPrefixes(root, prefixes);
        std::string kept;
        std::set<std::string> dropped, named;  // relationship ids
        size_t links = 0, from = at, close = at;
        while (open.kind == Tag::kStart && splice::NextTag(text, at, t)) {
            if (t.kind == Tag::kEnd) {
                close = t.begin;
                break;
            }
            const size_t end = splice::ElementEnd(text, t);
            if (end == std::string_view::npos) throw NotEditable{"a sheet's links do not end"};
            at = end;
            if (!t.Is("hyperlink")) continue;
            std::set<std::string> local = prefixes;
            RelationshipPrefixes(t, local);
            std::optional<std::string> id;
            for (const std::string& prefix : local)
                if (auto v = splice::Attribute(t, prefix + ":id")) id = v;
            Rect block;
            auto ref = splice::Attribute(t, "ref");
            if (ref && ParseAreaA1(*ref, INT32_MAX, INT32_MAX, block) &&
                gone.count({block.r1, block.c1})) {
                kept.append(text.substr(from, t.begin - from));
                from = end;  // the element and the blanks before it go
                if (id) dropped.insert(*id);
                continue;
            }
            ++links;
            if (id) named.insert(*id);
        }
        if (from == open.end && added.empty()) return;  // nothing dropped, nothing added
        for (const std::string& id : named) dropped.erase(id);
        rels.Remove("hyperlink", dropped);
        if (links == 0 && added.empty()) {
            list->replacement = "";
            return;
        }
        std::string tag(text.substr(0, open.end));
        if (open.kind == Tag::kEmpty) {
            tag.replace(tag.size() - 2, 2, ">");
            list->replacement = tag + added + "</" + std::string(open.name) + ">";
            return;
        }
        kept.append(text.substr(from, close - from));
        list->replacement = tag + kept + added + std::string(text.substr(close));
    }

    Worksheet& sheet_;
    SheetData& d_;
    const SheetState& state_;
    const XlsxLayout& layout_;
    StyleEdit& styles_;
    std::string_view xml_;
    Elements elements_;
    std::string p_;  // the prefix of the part's elements
    CellStore::iterator it_;
    std::set<int64_t> broken_;   // shared formulas whose first cell the run rewrote
    std::set<int32_t> resized_;  // rows whose height or hidden state the run changed, not yet
                                 // written
    std::string rowCells_;       // the cells of the row being written
    bool formulasChanged_ = false;
    int32_t minRow_ = 0, maxRow_ = 0, minCol_ = 0, maxCol_ = 0;
};

// The pictures the run inserted on a sheet as drawing anchors: at the cell under each one's
// top-left corner, with its offset there and its own size.
std::string PictureAnchors(SheetData& d, const std::vector<Ref<Picture>>& pictures,
                           const std::vector<std::string>& imageIds, int firstId) {
    std::string out;
    for (size_t i = 0; i < pictures.size(); ++i) {
        const Picture& p = *pictures[i];
        const PictureAnchor at = AnchorOf(d, p.left, p.top);
        auto emu = [](double points) { return std::to_string(std::llround(points * 12700)); };
        const std::string cx = emu(p.width), cy = emu(p.height);
        const std::string id = std::to_string(firstId + static_cast<int>(i));
        const std::string name = splice::Escape(EncodeEscapes(p.name));
        out += "<xdr:oneCellAnchor xmlns:xdr=\"" + std::string(kDrawingNs) + "\" xmlns:a=\"" +
               std::string(kMainDrawingNs) + "\" xmlns:r=\"" + std::string(kRelationshipNs) +
               "\"><xdr:from><xdr:col>" + std::to_string(at.col - 1) + "</xdr:col><xdr:colOff>" +
               emu(at.dx) + "</xdr:colOff><xdr:row>" + std::to_string(at.row - 1) +
               "</xdr:row><xdr:rowOff>" + emu(at.dy) + "</xdr:rowOff></xdr:from><xdr:ext cx=\"" +
               cx + "\" cy=\"" + cy + "\"/><xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"" + id +
               "\" name=\"" + name + "\" descr=\"" + name +
               "\"/><xdr:cNvPicPr><a:picLocks noChangeAspect=\"1\"/></xdr:cNvPicPr></xdr:nvPicPr>"
               "<xdr:blipFill><a:blip r:embed=\"" +
               imageIds[i] +
               "\"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr><a:xfrm><a:off "
               "x=\"0\" y=\"0\"/><a:ext cx=\"" +
               cx + "\" cy=\"" + cy +
               "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></xdr:spPr></"
               "xdr:pic><xdr:clientData/></xdr:oneCellAnchor>";
    }
    return out;
}

// The package written: every part of the input in its order, copied as it was (its compressed
// bytes) unless replaced or dropped, then the parts added.
class Output {
  public:
    // A part's bytes as written: its pieces one after another.
    struct Bytes {
        std::vector<std::string> pieces;
        // Implicit, so that a part's text is assigned as it is.
        Bytes(std::string text) { pieces.push_back(std::move(text)); }
        Bytes(std::vector<std::string> list) : pieces(std::move(list)) {}
        std::string Joined() const {
            std::string out;
            for (const std::string& p : pieces) out += p;
            return out;
        }
    };
    std::map<std::string, std::optional<Bytes>> replaced;  // nullopt: dropped
    std::vector<std::pair<std::string, Bytes>> added;

    std::string Write(std::string_view input, const std::string& path) {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* src = zip_source_buffer_create(input.data(), input.size(), 0, &error);
        zip_t* in = src ? zip_open_from_source(src, ZIP_RDONLY, &error) : nullptr;
        if (!in) {
            if (src) zip_source_free(src);
            std::string why = zip_error_strerror(&error);
            zip_error_fini(&error);
            return why;
        }
        int code = 0;
        zip_t* out = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        if (!out) {
            zip_close(in);
            zip_error_t e;
            zip_error_init_with_code(&e, code);
            std::string why = zip_error_strerror(&e);
            zip_error_fini(&e);
            return why;
        }
        std::string why;
        auto add = [&](const std::string& name, zip_source_t* s, bool fast) {
            if (!s) {
                if (why.empty()) why = zip_strerror(out);
                return;
            }
            const zip_int64_t at = zip_file_add(out, name.c_str(), s, ZIP_FL_ENC_UTF_8);
            if (at < 0) {
                zip_source_free(s);
                if (why.empty()) why = zip_strerror(out);
            } else if (fast) {
                // A part written anew is packed quickly: most of a changed sheet is the run's.
                zip_set_file_compression(out, static_cast<zip_uint64_t>(at), ZIP_CM_DEFLATE, 1);
            }
        };
        std::deque<std::vector<zip_buffer_fragment_t>> fragments;  // live until the archive closes
        auto buffer = [&](Bytes& bytes) {
            auto& list = fragments.emplace_back();
            for (std::string& p : bytes.pieces)
                if (!p.empty())
                    list.push_back({reinterpret_cast<zip_uint8_t*>(p.data()), p.size()});
            if (list.empty()) return zip_source_buffer(out, nullptr, 0, 0);
            return zip_source_buffer_fragment(out, list.data(), list.size(), 0);
        };
        const zip_int64_t n = zip_get_num_entries(in, 0);
        for (zip_int64_t i = 0; i < n && why.empty(); ++i) {
            const char* name = zip_get_name(in, static_cast<zip_uint64_t>(i), 0);
            if (!name) continue;
            auto it = replaced.find(name);
            if (it == replaced.end())
                add(name, zip_source_zip(out, in, static_cast<zip_uint64_t>(i), 0, 0, -1), false);
            else if (it->second)
                add(name, buffer(*it->second), true);
        }
        for (auto& [name, bytes] : added)
            if (why.empty()) add(name, buffer(bytes), true);
        if (why.empty() && zip_close(out) != 0) why = zip_strerror(out);
        if (!why.empty()) zip_discard(out);
        zip_close(in);
        return why;
    }
};

// A part's name not yet taken: `stem` with the first free number and `extension`.
std::string FreePart(const PackageParts& parts, const Output& output, const std::string& stem,
                     const std::string& extension) {
    for (int n = 1;; ++n) {
        std::string name = stem + std::to_string(n) + extension;
        bool taken = parts.Has(name);
        for (const auto& [added, bytes] : output.added) taken = taken || added == name;
        if (!taken) return name;
    }
}

// [Content_Types].xml with entries added before its end and others taken out.
void EditContentTypes(std::string& types, const std::vector<std::string>& add,
                      const std::vector<std::string>& removeParts) {
    for (const std::string& part : removeParts) {
        size_t at = 0;
        Tag t;
        while (splice::NextTag(types, at, t))
            if (t.Is("Override") && splice::Attribute(t, "PartName") == "/" + part) {
                types.erase(t.begin, splice::ElementEnd(types, t) - t.begin);
                break;
            }
    }
    size_t close = types.rfind("</");
    std::string text;
    for (const std::string& a : add) text += a;
    types.insert(close, text);
}

bool HasDefault(const std::string& types, std::string_view extension) {
    size_t at = 0;
    Tag t;
    while (splice::NextTag(types, at, t))
        if (t.Is("Default") &&
            runtime::IEquals(splice::Attribute(t, "Extension").value_or(""), extension))
            return true;
    return false;
}

// The text with the first tag named `local` given the attribute (or without it: nullopt).
std::string WithFirstTag(std::string_view text, std::string_view local, std::string_view name,
                         std::optional<std::string_view> value) {
    size_t at = 0;
    Tag t;
    while (splice::NextTag(text, at, t))
        if (t.kind != Tag::kEnd && t.Is(local))
            return Cut(text, 0, t.begin) + splice::WithAttribute(t, name, value) +
                   Cut(text, t.end, text.size());
    return std::string(text);
}

// The edit itself, into the file at `temp`; "" when written, else why not.
std::string Edit(Workbook& book, const XlsxSource& source, const std::string& temp) {
    const XlsxLayout& layout = source.layout;
    PackageParts parts(source.bytes);
    if (!parts.Ok()) return parts.Problem();
    auto read = [&](const std::string& part) {
        auto text = parts.Read(part, kMaxPartBytes);
        if (!text) throw NotEditable{"the part " + part + " cannot be read again"};
        return *text;
    };
    StyleEdit styles(layout.stylesPart.empty() || !parts.Has(layout.stylesPart)
                         ? std::string()
                         : read(layout.stylesPart),
                     layout, *book.Formats());
    Output output;
    std::vector<std::string> types;
    bool formulasChanged = false;
    auto& sheets = book.SheetList();
    for (size_t i = 0; i < sheets.size(); ++i) {
        Worksheet& ws = *sheets[i];
        SheetData& d = ws.Data();
        const SheetState& state = source.sheets[i];
        const auto& pictures = ws.Pictures()->List();
        bool computed = false;
        for (const auto& [key, cell] : d.cells)
            if (cell.formula && !cell.formula->unevaluated) {
                computed = true;
                break;
            }
        const bool links = d.hyperlinks != state.links;
        const bool sizes =
            d.rowHeights != state.rowHeights || d.columnWidths != state.columnWidths ||
            d.hiddenRows != state.hiddenRows || d.hiddenColumns != state.hiddenColumns;
        const bool selected = d.selection != state.selection || d.activeCell != state.activeCell;
        if (!d.edited && !computed && !links && !sizes && !selected && pictures.empty() &&
            d.merges.size() == state.merges.size() &&
            d.protectedContents == state.protectedContents)
            continue;
        const std::string& part = layout.sheetParts[i];
        const std::string relsPart = RelsPartOf(part);
        RelsEdit rels(parts.Has(relsPart) ? std::optional<std::string>(read(relsPart))
                                          : std::nullopt);
        std::string drawingRelId;
        if (!pictures.empty()) {
            // The sheet's drawing, or a new one.
            std::string drawing;
            for (const auto& [id, rel] : ReadRelationships(parts, part))
                if (rel.type == "drawing" && !rel.external && parts.Has(rel.target))
                    drawing = rel.target;
            std::string text;
            if (drawing.empty()) {
                drawing = FreePart(parts, output, "xl/drawings/drawing", ".xml");
                drawingRelId = rels.Add("drawing", RelativeTarget(part, drawing), false);
                text =
                    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                    "<xdr:wsDr xmlns:xdr=\"" +
                    std::string(kDrawingNs) + "\" xmlns:a=\"" + std::string(kMainDrawingNs) +
                    "\"></xdr:wsDr>";
                types.push_back("<Override PartName=\"/" + drawing +
                                "\" ContentType=\"application/"
                                "vnd.openxmlformats-officedocument.drawing+xml\"/>");
            } else {
                text = read(drawing);
            }
            const std::string drawingRels = RelsPartOf(drawing);
            RelsEdit imageRels(parts.Has(drawingRels)
                                   ? std::optional<std::string>(read(drawingRels))
                                   : std::nullopt);
            std::vector<std::string> ids;
            for (const auto& p : pictures) {
                std::string media = FreePart(parts, output, "xl/media/image", ".png");
                output.added.emplace_back(media, BmpAsPng(p->bytes));
                ids.push_back(imageRels.Add("image", RelativeTarget(drawing, media), false));
            }
            size_t close = text.rfind("</");
            text.insert(close, PictureAnchors(d, pictures, ids, 10000));
            auto put = [&](const std::string& name, std::string bytes) {
                if (parts.Has(name))
                    output.replaced[name] = std::move(bytes);
                else
                    output.added.emplace_back(name, std::move(bytes));
            };
            put(drawing, std::move(text));
            put(drawingRels, imageRels.Text());
        }
        const std::string xml = read(part);
        SheetEdit edit(ws, state, layout, styles, xml);
        output.replaced[part] = Output::Bytes(edit.Run(rels, drawingRelId));
        formulasChanged = formulasChanged || edit.FormulasChanged();
        if (rels.Changed()) {
            if (rels.Created())
                output.added.emplace_back(relsPart, rels.Text());
            else
                output.replaced[relsPart] = rels.Text();
        }
    }
    if (styles.Changed()) output.replaced[layout.stylesPart] = styles.Result();
    std::vector<std::string> dropTypes;
    const std::string bookRelsPart = RelsPartOf(layout.bookPart);
    if (formulasChanged) {
        for (const auto& [id, rel] : ReadRelationships(parts, layout.bookPart))
            if (rel.type == "calcChain" && !rel.external && parts.Has(rel.target)) {
                output.replaced[rel.target] = std::nullopt;
                dropTypes.push_back(rel.target);
                RelsEdit bookRels(read(bookRelsPart));
                bookRels.Remove("calcChain");
                output.replaced[bookRelsPart] = bookRels.Text();
            }
    }
    // The sheet the run ended on is the active one.
    const int32_t wasActive = source.activeSheet, nowActive = book.ActiveSheetIndex();
    const bool activeMoved =
        wasActive != nowActive && nowActive >= 0 && static_cast<size_t>(nowActive) < sheets.size();
    if (activeMoved)
        for (int32_t i : {wasActive, nowActive}) {
            if (i < 0 || static_cast<size_t>(i) >= sheets.size()) continue;
            const std::string& part = layout.sheetParts[static_cast<size_t>(i)];
            auto it = output.replaced.find(part);
            std::string text =
                it != output.replaced.end() && it->second ? it->second->Joined() : read(part);
            output.replaced[part] =
                WithFirstTag(text, "sheetView", "tabSelected",
                             i == nowActive ? std::optional<std::string_view>("1") : std::nullopt);
        }
    // Formulas the host kept unevaluated may read what the run changed: the program that opens
    // the book computes them again.
    std::vector<std::string> unevaluated;
    const bool recalculate = UnevaluatedFormulas(book, 0, unevaluated) > 0;
    if (recalculate || activeMoved) {
        const std::string xml = read(layout.bookPart);
        Elements workbook;
        if (!workbook.Read(xml)) throw NotEditable{"the workbook part has no root"};
        const std::string& p = workbook.Prefix();
        bool edited = false;
        auto* calc = workbook.Find("calcPr");
        if (recalculate && !calc) {
            workbook.Add("calcPr", "<" + p + "calcPr fullCalcOnLoad=\"1\"/>", kBookOrder);
            edited = true;
        } else if (recalculate) {
            std::string_view text = workbook.Text(*calc);
            size_t at = 0;
            Tag t;
            splice::NextTag(text, at, t);
            auto now = splice::Attribute(t, "fullCalcOnLoad");
            if (now != "1" && now != "true") {
                calc->replacement =
                    splice::WithAttribute(t, "fullCalcOnLoad", "1") + Cut(text, t.end, text.size());
                edited = true;
            }
        }
        if (activeMoved) {
            const size_t tab = layout.sheetPositions[static_cast<size_t>(nowActive)];
            const std::string position = std::to_string(tab);
            std::optional<std::string_view> value;
            if (tab) value = position;
            if (auto* views = workbook.Find("bookViews"))
                views->replacement =
                    WithFirstTag(workbook.Text(*views), "workbookView", "activeTab", value);
            else if (tab)
                workbook.Add("bookViews",
                             "<" + p + "bookViews><" + p + "workbookView activeTab=\"" + position +
                                 "\"/></" + p + "bookViews>",
                             kBookOrder);
            edited = true;
        }
        if (edited) output.replaced[layout.bookPart] = workbook.Result();
    }
    bool pngs = false;
    for (const auto& [name, bytes] : output.added) pngs = pngs || name.ends_with(".png");
    if (!output.added.empty() || !dropTypes.empty()) {
        std::string contentTypes = read("[Content_Types].xml");
        if (pngs && !HasDefault(contentTypes, "png"))
            types.push_back("<Default Extension=\"png\" ContentType=\"image/png\"/>");
        bool rels = false;
        for (const auto& [name, bytes] : output.added) rels = rels || name.ends_with(".rels");
        if (rels && !HasDefault(contentTypes, "rels"))
            types.push_back(
                "<Default Extension=\"rels\" "
                "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>");
        if (!types.empty() || !dropTypes.empty()) {
            EditContentTypes(contentTypes, types, dropTypes);
            output.replaced["[Content_Types].xml"] = std::move(contentTypes);
        }
    }
    if (std::string why = output.Write(source.bytes, temp); !why.empty()) return why;
    // The workbook's sheets, chart sheets included, as the reader found them.
    size_t sheetsInFile = 0;
    {
        XmlPull xml(parts, layout.bookPart);
        while (xml.Next())
            if (xml.Start() && xml.Is("sheet")) ++sheetsInFile;
    }
    std::set<std::string> written;
    for (const auto& [name, bytes] : output.replaced)
        if (bytes) written.insert(name);
    for (const auto& [name, bytes] : output.added) written.insert(name);
    return CheckPackage(temp, sheetsInFile, &written);
}

}  // namespace

void KeepXlsxSource(Workbook& book, std::string_view bytes, XlsxLayout layout) {
    auto source = std::make_shared<XlsxSource>();
    source->bytes.assign(bytes);
    source->layout = std::move(layout);
    for (auto& sheet : book.SheetList()) {
        SheetData& d = sheet->Data();
        SheetState s;
        s.sheet = sheet.get();
        s.name = sheet->Name();
        s.merges = d.merges;
        s.links = d.hyperlinks;
        s.protectedContents = d.protectedContents;
        s.password = d.password;
        s.protectionHash = d.protectionHash;
        s.rowHeights = d.rowHeights;
        s.columnWidths = d.columnWidths;
        s.hiddenRows = d.hiddenRows;
        s.hiddenColumns = d.hiddenColumns;
        s.selection = d.selection;
        s.activeCell = d.activeCell;
        source->sheets.push_back(std::move(s));
        d.tracking = true;
    }
    source->names = XlsxSource::NamesOf(book);
    source->activeSheet = book.ActiveSheetIndex();
    book.source = std::move(source);
}

std::optional<std::string> EditXlsx(Workbook& book, const std::string& fileName) {
    auto* source = dynamic_cast<XlsxSource*>(book.source.get());
    if (!source || !source->Refusal(book).empty()) return std::nullopt;
    try {
        SaveThroughTemp(fileName, ScratchFiles::kNone,
                        [&](const std::string& temp) { return Edit(book, *source, temp); });
    } catch (const NotEditable&) {
        return std::nullopt;
    }
    return std::string();
}

}  // namespace excel
