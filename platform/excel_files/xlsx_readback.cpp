// The read-back of a workbook the .xlsx writer wrote. Part of the workbook file module.
#include "platform/excel_files/xlsx_readback.h"

#include <libxml/parser.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "platform/excel_files/package_parts.h"
#include "platform/excel_files/part_input.h"
#include "platform/excel_files/part_text.h"
#include "platform/excel_files/zip_archive.h"
#include "runtime/strings.h"

namespace excel {
namespace {

[[noreturn]] void Lacks(const std::string& what) {
    throw DamagedPackage(what);
}

// "A12" as its row and column; nullopt for anything else.
std::optional<CellKey> CellOf(std::string_view ref) {
    int32_t c = 0, r = 0;
    size_t i = 0;
    for (; i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z' && c <= 16384; ++i)
        c = c * 26 + (ref[i] - 'A' + 1);
    const size_t letters = i;
    for (; i < ref.size() && ref[i] >= '0' && ref[i] <= '9' && r <= 1048576; ++i)
        r = r * 10 + (ref[i] - '0');
    if (letters == 0 || i == letters || i != ref.size()) return std::nullopt;
    return CellKey{r, c};
}

// "A1:B2" or "A1" as a block; nullopt for anything else.
std::optional<Rect> BlockOf(std::string_view ref) {
    const size_t colon = ref.find(':');
    const auto first = CellOf(ref.substr(0, colon));
    const auto last = colon == std::string_view::npos ? first : CellOf(ref.substr(colon + 1));
    if (!first || !last) return std::nullopt;
    return Rect{first->first, first->second, last->first, last->second};
}

// "its sheet 'Sheet1'", for a message.
std::string ItsSheet(const std::string& name) {
    return "its sheet '" + name + "'";
}

// ---- the package's parts ----------------------------------------------------------------

// The part whose relationships a relationships part holds ("" for the package's own); nullopt
// for a part that is none.
std::optional<std::string> SourceOf(const std::string& rels) {
    if (!rels.ends_with(".rels")) return std::nullopt;
    const size_t at =
        rels == "_rels/.rels" || rels.starts_with("_rels/") ? 0 : rels.rfind("/_rels/");
    if (at == std::string::npos) return std::nullopt;
    const std::string folder = at == 0 ? "" : rels.substr(0, at + 1);
    const size_t name = at == 0 ? 6 : at + 7;
    return folder + rels.substr(name, rels.size() - 5 - name);
}

// Every part has a content type (each XML part one of its own, by its name), and every part but
// the content types and the relationships is the target of a relationship: a line of either part
// that was lost shows so.
void CheckTypesAndRelationships(const PackageParts& parts) {
    const std::string typesPart = "[Content_Types].xml";
    std::set<std::string> defaults, overrides;
    XmlPull types(parts, typesPart);
    while (types.Next()) {
        if (types.Start() && types.Is("Default"))
            defaults.insert(runtime::LCase(types.AttributeOr("Extension")));
        else if (types.Start() && types.Is("Override"))
            overrides.insert(types.AttributeOr("PartName").substr(1));
    }
    std::set<std::string> reached;
    const std::vector<std::string> names = parts.Names();
    for (const std::string& part : names) {
        const auto source = SourceOf(part);
        if (!source) continue;
        if (!source->empty() && !parts.Has(*source))
            Lacks("it holds the relationships " + part + " of a part it does not hold");
        for (const auto& [id, rel] : ReadRelationships(parts, *source)) {
            if (rel.external) continue;
            if (!parts.Has(rel.target))
                Lacks("its part " + part + " has a relationship to " + rel.target +
                      ", which it does not hold");
            reached.insert(rel.target);
        }
    }
    for (const std::string& part : names) {
        if (part == typesPart) continue;
        const size_t dot = part.rfind('.');
        const std::string extension =
            dot == std::string::npos ? "" : runtime::LCase(part.substr(dot + 1));
        // The writer types each XML part of its own by its name.
        if (!overrides.count(part) && (!defaults.count(extension) || extension == "xml"))
            Lacks("its part " + part + " has no content type");
        if (!SourceOf(part) && !reached.count(part))
            Lacks("its part " + part + " is the target of no relationship");
    }
    for (const std::string& part : overrides)
        if (!parts.Has(part)) Lacks(typesPart + " gives a type to " + part + ", which it lacks");
}

// The elements of the part with an attribute `count` (the styles' lists) or `size` (the vectors
// of the properties) hold as many children as it says.
void CheckCounts(const PackageParts& parts, const std::string& part, const char* attribute) {
    struct Open {
        int depth;
        int64_t said, children = 0;
        std::string name;
    };
    std::vector<Open> open;
    XmlPull xml(parts, part);
    while (xml.Next()) {
        if (!open.empty() && xml.Depth() == open.back().depth + 1 && xml.Start())
            ++open.back().children;
        if (xml.Start()) {
            if (auto said = WholeNumber(xml.AttributeOr(attribute, "-"), INT32_MAX))
                open.push_back({xml.Depth(), *said, 0, std::string(xml.Name())});
        } else if (!open.empty() && xml.Depth() == open.back().depth) {
            if (open.back().children != open.back().said)
                Lacks("its part " + part + " lists " + std::to_string(open.back().children) +
                      " of the " + std::to_string(open.back().said) + " " + open.back().name +
                      " it counts");
            open.pop_back();
        }
    }
}

// The styles part: its lists hold what they count and each cell style names records they hold.
// Returns how many cell styles it has.
int64_t CheckStyles(const PackageParts& parts, const std::string& part) {
    CheckCounts(parts, part, "count");
    std::map<std::string, int64_t, std::less<>> lists;
    std::set<int64_t> numberFormats;
    std::string list;  // the list being read
    XmlPull xml(parts, part);
    while (xml.Next()) {
        if (!xml.Start()) continue;
        if (xml.Depth() == 2) {
            list = xml.Name();
            lists[list] = 0;
        }
        if (xml.Depth() != 3) continue;
        ++lists[list];
        if (list == "numFmts") numberFormats.insert(IntegerOr(xml.Attribute("numFmtId"), -1));
        if (list != "cellXfs") continue;
        for (const auto& [attribute, records] :
             {std::pair("fontId", "fonts"), {"fillId", "fills"}, {"borderId", "borders"}}) {
            const int64_t id = IntegerOr(xml.Attribute(attribute), 0);
            if (id < 0 || id >= lists[records])
                Lacks("its part " + part + " has a cell style of " + records + " it lacks");
        }
        const int64_t format = IntegerOr(xml.Attribute("numFmtId"), 0);
        if (format >= 164 && !numberFormats.count(format))
            Lacks("its part " + part + " has a cell style of a number format it lacks");
    }
    return lists["cellXfs"];
}

// The workbook part: the sheets as written, in order, with their states, the defined names and
// the recalculation the fix-up wrote, and the active sheet. Returns the sheets' parts.
std::vector<std::string> CheckWorkbook(const PackageParts& parts, const std::string& part,
                                       const WrittenBook& book) {
    const auto rels = ReadRelationships(parts, part);
    std::vector<std::string> sheets;
    std::vector<PackageFixes::Name> names;
    bool recalculate = false;
    int64_t active = 0;
    XmlPull xml(parts, part);
    while (xml.Next()) {
        if (!xml.Start()) continue;
        if (xml.Is("sheet")) {
            const size_t n = sheets.size();
            const auto rel = rels.find(xml.AttributeInOr(ns::kRelationships, "id"));
            if (n >= book.sheets.size() || rel == rels.end() ||
                xml.AttributeOr("name") != book.sheets[n].name)
                Lacks("its part " + part + " lists the sheets otherwise than they were written");
            const std::string state = book.fixes.veryHidden.count(static_cast<int>(n) + 1)
                                          ? "veryHidden"
                                      : book.sheets[n].hidden ? "hidden"
                                                              : "visible";
            if (xml.AttributeOr("state", "visible") != state)
                Lacks(ItsSheet(book.sheets[n].name) + " is not " + state);
            sheets.push_back(rel->second.target);
        } else if (xml.Is("definedName")) {
            PackageFixes::Name& name = names.emplace_back();
            name.name = xml.AttributeOr("name");
            name.sheet = static_cast<int>(IntegerOr(xml.Attribute("localSheetId"), -1));
            name.hidden = xml.AttributeOr("hidden") == "1";
            name.formula = xml.ReadText();
        } else if (xml.Is("calcPr")) {
            const std::string full = xml.AttributeOr("fullCalcOnLoad");
            recalculate = full == "1" || full == "true";
        } else if (xml.Is("workbookView")) {
            active = IntegerOr(xml.Attribute("activeTab"), 0);
        }
    }
    if (sheets.size() != book.sheets.size())
        Lacks("it holds " + std::to_string(sheets.size()) + " of the " +
              std::to_string(book.sheets.size()) + " sheets");
    auto same = [](const PackageFixes::Name& a, const PackageFixes::Name& b) {
        return a.name == b.name && a.formula == b.formula && a.sheet == b.sheet &&
               a.hidden == b.hidden;
    };
    if (!std::equal(names.begin(), names.end(), book.fixes.names.begin(), book.fixes.names.end(),
                    same))
        Lacks("its part " + part + " holds other defined names than were written");
    if (recalculate != book.fixes.recalculate)
        Lacks("its part " + part + " asks for a recalculation otherwise than was written");
    if (active != book.activeSheet) Lacks("its part " + part + " has another sheet active");
    return sheets;
}

// The shared texts, by their numbers.
std::vector<std::string> SharedTexts(const PackageParts& parts, const std::string& part) {
    std::vector<std::string> texts;
    int64_t unique = -1;
    XmlPull xml(parts, part);
    while (xml.Next()) {
        if (!xml.Start()) continue;
        if (xml.Is("sst")) unique = IntegerOr(xml.Attribute("uniqueCount"), -1);
        if (xml.Is("si")) texts.emplace_back();
        if (xml.Is("t") && !texts.empty()) texts.back() += xml.ReadText();
    }
    if (unique >= 0 && static_cast<size_t>(unique) != texts.size())
        Lacks("its part " + part + " holds " + std::to_string(texts.size()) + " of the " +
              std::to_string(unique) + " texts it counts");
    return texts;
}

// How many pictures the drawing part anchors.
size_t Anchors(const PackageParts& parts, const std::string& part) {
    size_t n = 0;
    XmlPull xml(parts, part);
    while (xml.Next())
        if (xml.Start() && xml.Depth() == 2 && xml.Name().ends_with("Anchor")) ++n;
    return n;
}

// ---- a sheet ------------------------------------------------------------------------------

// The attribute of that local name among an element's (libxml2's five pointers each).
std::string_view Attribute(const xmlChar** attributes, int count, std::string_view name) {
    for (int i = 0; i < count; ++i) {
        const xmlChar** a = attributes + 5 * i;
        if (name == reinterpret_cast<const char*>(a[0]))
            return std::string_view(reinterpret_cast<const char*>(a[3]),
                                    static_cast<size_t>(a[4] - a[3]));
    }
    return {};
}

// Whether the text the library wrote for a number reads as it: the number itself, or it as the
// sixteen digits the library writes give it.
bool SameNumber(std::string_view text, double n) {
    double read = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), read);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    if (read == n) return true;
    char digits[40];
    std::snprintf(digits, sizeof digits, "%.16g", n);
    return read == std::strtod(digits, nullptr);
}

// A sheet part read as it unpacks (libxml2's SAX), against the model's sheet: its cells in the
// order both keep them, and what the sheet holds besides.
class SheetCheck {
  public:
    SheetCheck(const WrittenBook& book, size_t index, const std::vector<std::string>& texts,
               int64_t styles)
        : book_(book),
          sheet_(book.sheets[index]),
          number_(static_cast<int>(index) + 1),
          view_(*sheet_.sheet),
          next_(view_.begin()),
          texts_(texts),
          styles_(styles),
          height_(view_.Properties().rowHeights.begin()) {}

    const std::string& Problem() const { return problem_; }

    void Start(std::string_view name, const xmlChar** attributes, int count) {
        ++depth_;
        if (depth_ == 2) section_ = name;
        if (depth_ == 2 && name == "drawing") drawing_ = true;
        if (depth_ == 2 && name == "sheetProtection") Protection(attributes, count);
        if (depth_ == 3 && name == "row") Row(Attribute(attributes, count, "r"));
        if (depth_ == 3 && name == "col")
            columns_.emplace_back(IntegerOr(std::string(Attribute(attributes, count, "min")), 0),
                                  IntegerOr(std::string(Attribute(attributes, count, "max")), 0));
        merges_ += depth_ == 3 && name == "mergeCell";
        links_ += depth_ == 3 && name == "hyperlink";
        if (section_ != "sheetData") return;
        if (depth_ == 4 && name == "c") {
            cell_ = FileCell{};
            const auto key = CellOf(Attribute(attributes, count, "r"));
            if (!key) return Fail("a cell without its place");
            cell_.key = *key;
            cell_.style = IntegerOr(std::string(Attribute(attributes, count, "s")), 0);
            cell_.type = Attribute(attributes, count, "t");
        } else if (depth_ == 5 && name == "f") {
            cell_.formula.emplace();
            cell_.formulaType = Attribute(attributes, count, "t");
            cell_.formulaRef = Attribute(attributes, count, "ref");
            in_ = &*cell_.formula;
        } else if (depth_ == 5 && name == "v") {
            in_ = &cell_.value.emplace();
        } else if (depth_ == 5 && name == "is") {
            cell_.value.emplace();
        } else if (depth_ >= 6 && name == "t" && cell_.value) {
            in_ = &*cell_.value;
        }
    }

    void End(std::string_view name) {
        in_ = nullptr;
        if (depth_ == 4 && section_ == "sheetData" && name == "c") Cell();
        --depth_;
    }

    void Text(std::string_view text) {
        if (in_) in_->append(text);
    }

    // After the part's end: what the sheet holds besides the cells seen.
    void Finish() {
        const SheetProperties& d = view_.Properties();
        for (; problem_.empty() && next_ != view_.end(); ++next_)
            if (Plan(*next_).kind != WrittenCell::kNone)
                Fail("lacks its cell " + CellRef(next_->first.first, next_->first.second));
        if (height_ != d.rowHeights.end()) Fail("lacks a row of its own height");
        for (const auto& [column, width] : d.columnWidths) {
            bool covered = false;
            for (const auto& [first, last] : columns_) covered |= column >= first && column <= last;
            if (!covered) Fail("lacks the width of a column");
        }
        if (merges_ != sheet_.merges) Fail("lacks merged cells");
        if (links_ != sheet_.links) Fail("lacks links");
        if (drawing_ != (sheet_.pictures > 0)) Fail("lacks its pictures");
        if (d.protectedContents != protection_.has_value()) Fail("lacks its protection");
        if (const auto hash = book_.fixes.protection.find(number_);
            hash != book_.fixes.protection.end() && protection_)
            for (const auto& [name, value] : hash->second)
                if (!protection_->count(name) || protection_->at(name) != value)
                    Fail("lacks its protection's password");
    }

  private:
    struct FileCell {
        CellKey key;
        int64_t style = 0;
        std::string type, formulaType, formulaRef;
        std::optional<std::string> formula, value;
    };

    void Fail(const std::string& what) {
        if (problem_.empty()) problem_ = ItsSheet(sheet_.name) + " " + what;
    }

    void Protection(const xmlChar** attributes, int count) {
        auto& held = protection_.emplace();
        for (int i = 0; i < count; ++i) {
            const xmlChar** a = attributes + 5 * i;
            held[reinterpret_cast<const char*>(a[0])] =
                std::string(reinterpret_cast<const char*>(a[3]), static_cast<size_t>(a[4] - a[3]));
        }
    }

    void Row(std::string_view r) {
        const auto row = WholeNumber(r, 1048576);
        const auto& heights = view_.Properties().rowHeights;
        if (!row) return Fail("has a row without its number");
        if (height_ != heights.end() && height_->first < *row)
            return Fail("lacks its row " + std::to_string(height_->first));
        if (height_ != heights.end() && height_->first == *row) ++height_;
    }

    WrittenCell Plan(const SheetReadView::Entry& entry) {
        const auto [r, c] = entry.first;
        WrittenCell w = PlanCell(view_, r, c, entry.second, view_.Value(r, c, entry.second),
                                 book_.renames, book_.fixes.date1904);
        if (w.array) arrays_.push_back(*w.array);
        return w;
    }

    void Cell() {
        const CellKey key = cell_.key;
        const std::string where = CellRef(key.first, key.second);
        for (; next_ != view_.end() && next_->first < key; ++next_)
            if (Plan(*next_).kind != WrittenCell::kNone)
                return Fail("lacks its cell " + CellRef(next_->first.first, next_->first.second));
        if (next_ != view_.end() && next_->first == key) {
            const uint32_t format = next_->second.format;
            const WrittenCell w = Plan(*next_);
            ++next_;
            if (w.kind != WrittenCell::kNone) {
                if (!Same(w, format)) Fail("has its cell " + where + " otherwise than written");
                return;
            }
        }
        // A cell the model leaves empty: a link's text, or a zero of an array formula's block.
        const bool link =
            sheet_.linkCells.count(key) && !cell_.formula.has_value() && cell_.value.has_value();
        bool inArray = false;
        for (const Rect& b : arrays_) inArray |= b.Contains(key.first, key.second);
        if (!link && !(inArray && !cell_.formula.has_value()))
            Fail("has a cell " + where + " where none was written");
    }

    // Whether the cell read is the one planned.
    bool Same(const WrittenCell& w, uint32_t format) const {
        const FileCell& f = cell_;
        const auto style = book_.styles.find(format);
        const int64_t planned =
            format == FormatTable::kDefault || style == book_.styles.end() ? 0 : style->second;
        if (f.style != planned || f.style >= styles_) return false;
        if (w.formula.has_value() != f.formula.has_value()) return false;
        if (w.formula && (*w.formula != *f.formula ||
                          (w.array ? f.formulaType != "array" || BlockOf(f.formulaRef) != w.array
                                   : f.formulaType == "array")))
            return false;
        const std::string& t = f.type;
        switch (w.kind) {
            case WrittenCell::kBlank:
                return !f.value;
            case WrittenCell::kNumber:
                return (t.empty() || t == "n") && f.value && SameNumber(*f.value, w.number);
            case WrittenCell::kText:
                if (!f.value) return false;
                if (t == "s") {
                    const auto at = WholeNumber(*f.value, INT32_MAX);
                    return at && static_cast<size_t>(*at) < texts_.size() &&
                           texts_[static_cast<size_t>(*at)] == w.text;
                }
                return (t == "inlineStr" || t == "str") && *f.value == w.text;
            case WrittenCell::kBool:
                return t == "b" && f.value == w.text;
            case WrittenCell::kError:
                return t == "e" && f.value == w.text;
            case WrittenCell::kNone:
                break;
        }
        return false;
    }

    const WrittenBook& book_;
    const WrittenBook::Sheet& sheet_;
    const int number_;  // the sheet's, 1 the first
    const SheetReadView view_;
    SheetReadView::Iterator next_;  // the model's next cell
    const std::vector<std::string>& texts_;
    const int64_t styles_;
    std::map<int32_t, double>::const_iterator height_;  // the next row of its own height
    std::vector<Rect> arrays_;
    std::vector<std::pair<int64_t, int64_t>> columns_;
    std::optional<std::map<std::string, std::string>> protection_;
    size_t merges_ = 0, links_ = 0;
    bool drawing_ = false;
    int depth_ = 0;
    std::string section_;  // the sheet's child being read
    FileCell cell_;
    std::string* in_ = nullptr;  // the text being read
    std::string problem_;
};

// Reads the sheet part into the check as it unpacks, building nothing.
void ParseSheet(const ZipArchive& archive, const std::string& part, SheetCheck& check) {
    xmlSAXHandler handler{};
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = [](void* context, const xmlChar* name, const xmlChar*, const xmlChar*,
                                int, const xmlChar**, int count, int, const xmlChar** attributes) {
        static_cast<SheetCheck*>(context)->Start(reinterpret_cast<const char*>(name), attributes,
                                                 count);
    };
    handler.endElementNs = [](void* context, const xmlChar* name, const xmlChar*, const xmlChar*) {
        static_cast<SheetCheck*>(context)->End(reinterpret_cast<const char*>(name));
    };
    handler.characters = [](void* context, const xmlChar* text, int length) {
        static_cast<SheetCheck*>(context)->Text(
            std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(length)));
    };
    handler.cdataBlock = handler.characters;
    using Context = std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)>;
    Context parser(xmlCreatePushParserCtxt(&handler, &check, nullptr, 0, part.c_str()),
                   xmlFreeParserCtxt);
    if (!parser) throw std::bad_alloc();
    xmlCtxtUseOptions(parser.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    ZipArchive::Unpacking file = archive.Unpack(part);
    if (!file.Ok()) Lacks("its part " + part + " cannot be unpacked");
    constexpr size_t kBlock = 1 << 16;
    std::unique_ptr<char[]> block(new char[kBlock]);
    int64_t got = 0;
    while (check.Problem().empty() && (got = file.Read(block.get(), kBlock)) > 0)
        xmlParseChunk(parser.get(), block.get(), static_cast<int>(got), 0);
    if (got < 0) Lacks("its part " + part + " cannot be unpacked (" + file.Error() + ")");
    if (check.Problem().empty()) xmlParseChunk(parser.get(), nullptr, 0, 1);
    if (!check.Problem().empty()) Lacks(check.Problem());
    if (!parser->wellFormed) Lacks("its part " + part + " is damaged");
    check.Finish();
    if (!check.Problem().empty()) Lacks(check.Problem());
}

}  // namespace

std::string CheckWrittenBook(const std::string& path, const WrittenBook& book) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return "the file written cannot be read back";
    try {
        PackageParts parts(path, size);
        if (!parts.Ok() || !parts.Problem().empty()) throw DamagedPackage(parts.Problem());
        CheckTypesAndRelationships(parts);
        std::string bookPart;
        for (const auto& [id, rel] : ReadRelationships(parts, ""))
            if (rel.type == "officeDocument" && !rel.external) bookPart = rel.target;
        if (bookPart.empty()) Lacks("it has no workbook part");
        const std::vector<std::string> sheets = CheckWorkbook(parts, bookPart, book);
        std::vector<std::string> texts;
        int64_t styles = 1;
        for (const auto& [id, rel] : ReadRelationships(parts, bookPart)) {
            if (rel.type == "styles") styles = CheckStyles(parts, rel.target);
            if (rel.type == "sharedStrings") texts = SharedTexts(parts, rel.target);
        }
        if (parts.Has("docProps/app.xml")) CheckCounts(parts, "docProps/app.xml", "size");
        const ZipArchive archive = ZipArchive::FromFile(path);
        if (!archive.Ok()) Lacks("it does not open as an archive");
        for (size_t i = 0; i < sheets.size(); ++i) {
            SheetCheck check(book, i, texts, styles);
            ParseSheet(archive, sheets[i], check);
            size_t pictures = 0;
            for (const auto& [id, rel] : ReadRelationships(parts, sheets[i]))
                if (rel.type == "drawing" && !rel.external) pictures += Anchors(parts, rel.target);
            if (pictures != book.sheets[i].pictures)
                Lacks(ItsSheet(book.sheets[i].name) + " lacks pictures");
        }
        // What is left: every other XML part well-formed, every part whole.
        parts.CheckUnread(std::set<std::string>(sheets.begin(), sheets.end()));
        for (const std::string& part : parts.Names()) {
            if (IsXmlPartName(part)) continue;
            ZipArchive::Unpacking file = archive.Unpack(part);
            char block[1 << 14];
            int64_t got = 0;
            while (file.Ok() && (got = file.Read(block, sizeof block)) > 0) {
            }
            if (!file.Ok() || got < 0) Lacks("its part " + part + " cannot be unpacked");
        }
    } catch (const DamagedPackage& e) {
        return std::string("the file written does not read back as written: ") + e.what();
    }
    return "";
}

}  // namespace excel
