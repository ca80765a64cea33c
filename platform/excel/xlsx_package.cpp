// Puts right in a written xlsx package what libxlsxwriter (1.1.4) cannot write: the cached text,
// boolean or error value of an array formula's first cell (it writes a number only), error values
// as errors rather than texts, no forced recalculation on open (it always sets fullCalcOnLoad),
// and pictures anchored at one cell with their own size (its two-cell anchors end in a cell
// computed from column widths that other programs measure differently). The parts are edited as
// XML (libxml2) inside the zip archive (libzip). Pictures are turned into PNG with libpng.
#include "platform/excel/xlsx_package.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <png.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace excel {
namespace {

bool Named(const xmlNode* n, const char* name) {
    return n && n->type == XML_ELEMENT_NODE &&
           std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

xmlNode* Child(xmlNode* parent, const char* name) {
    for (xmlNode* c = parent ? parent->children : nullptr; c; c = c->next)
        if (Named(c, name)) return c;
    return nullptr;
}

std::string Attribute(xmlNode* n, const char* name) {
    xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
    if (!v) return "";
    std::string out = reinterpret_cast<const char*>(v);
    xmlFree(v);
    return out;
}

const xmlChar* X(const char* s) {
    return reinterpret_cast<const xmlChar*>(s);
}

void Remove(xmlNode* n) {
    if (!n) return;
    xmlUnlinkNode(n);
    xmlFreeNode(n);
}

using Doc = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

class Package {
  public:
    explicit Package(const std::string& path) {
        int err = 0;
        zip_ = zip_open(path.c_str(), 0, &err);
        if (!zip_) {
            zip_error_t e;
            zip_error_init_with_code(&e, err);
            error_ = zip_error_strerror(&e);
            zip_error_fini(&e);
        }
    }
    ~Package() {
        if (zip_) zip_discard(zip_);
    }
    bool Ok() const { return zip_ && error_.empty(); }
    const std::string& Error() const { return error_; }

    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        zip_int64_t n = zip_get_num_entries(zip_, 0);
        for (zip_int64_t i = 0; i < n; ++i)
            if (const char* name = zip_get_name(zip_, static_cast<zip_uint64_t>(i), 0))
                out.push_back(name);
        return out;
    }

    // The part as a document; null when absent or unreadable.
    Doc Read(const std::string& part) {
        Doc none(nullptr, xmlFreeDoc);
        zip_stat_t st;
        if (zip_stat(zip_, part.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return none;
        zip_file_t* f = zip_fopen(zip_, part.c_str(), 0);
        if (!f) return none;
        std::string bytes(static_cast<size_t>(st.size), '\0');
        zip_int64_t got = zip_fread(f, bytes.data(), st.size);
        zip_fclose(f);
        if (got != static_cast<zip_int64_t>(st.size)) {
            error_ = "cannot read " + part + " back";
            return none;
        }
        Doc doc(xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), part.c_str(), nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOBLANKS),
                xmlFreeDoc);
        if (!doc) error_ = "cannot parse " + part;
        return doc;
    }

    void Write(const std::string& part, xmlDoc* doc) {
        xmlChar* text = nullptr;
        int size = 0;
        xmlDocDumpMemoryEnc(doc, &text, &size, "UTF-8");
        if (!text) {
            error_ = "out of memory";
            return;
        }
        void* copy = std::malloc(static_cast<size_t>(size));
        if (copy) std::memcpy(copy, text, static_cast<size_t>(size));
        xmlFree(text);
        zip_source_t* src =
            copy ? zip_source_buffer(zip_, copy, static_cast<zip_uint64_t>(size), 1) : nullptr;
        if (!src) {
            std::free(copy);
            error_ = "out of memory";
            return;
        }
        if (zip_file_add(zip_, part.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(src);
            error_ = zip_strerror(zip_);
        }
    }

    std::string Close() {
        if (!error_.empty()) return error_;
        if (zip_close(zip_) != 0) return zip_strerror(zip_);
        zip_ = nullptr;
        return "";
    }

  private:
    zip_t* zip_ = nullptr;
    std::string error_;
};

void FixCells(xmlDoc* doc, const std::map<std::string, CachedValue>& cells) {
    xmlNode* data = Child(xmlDocGetRootElement(doc), "sheetData");
    for (xmlNode* row = data ? data->children : nullptr; row; row = row->next) {
        if (!Named(row, "row")) continue;
        for (xmlNode* c = row->children; c; c = c->next) {
            if (!Named(c, "c")) continue;
            auto it = cells.find(Attribute(c, "r"));
            if (it == cells.end()) continue;
            const CachedValue& v = it->second;
            if (v.dropFormula) Remove(Child(c, "f"));
            Remove(Child(c, "v"));
            Remove(Child(c, "is"));
            if (v.kind == CachedValue::kEmpty) {
                xmlUnsetProp(c, X("t"));
                continue;
            }
            const char* type = v.kind == CachedValue::kBool    ? "b"
                               : v.kind == CachedValue::kError ? "e"
                                                               : "str";
            xmlSetProp(c, X("t"), X(type));
            xmlNewTextChild(c, c->ns, X("v"), X(v.text.c_str()));
        }
    }
}

// A two-cell anchor becomes a one-cell anchor: its top-left cell and offset, and the picture's
// own extent, which every reader draws as it is.
void FixAnchors(xmlDoc* doc) {
    xmlNode* root = xmlDocGetRootElement(doc);
    for (xmlNode* a = root ? root->children : nullptr; a; a = a->next) {
        if (!Named(a, "twoCellAnchor")) continue;
        xmlNode* from = Child(a, "from");
        xmlNode* pic = Child(a, "pic");
        xmlNode* ext = Child(Child(Child(pic, "spPr"), "xfrm"), "ext");
        if (!from || !ext) continue;
        xmlNodeSetName(a, X("oneCellAnchor"));
        xmlUnsetProp(a, X("editAs"));
        xmlNode* size = xmlNewNode(a->ns, X("ext"));
        xmlSetProp(size, X("cx"), X(Attribute(ext, "cx").c_str()));
        xmlSetProp(size, X("cy"), X(Attribute(ext, "cy").c_str()));
        xmlAddNextSibling(from, size);
        Remove(Child(a, "to"));
    }
}

// A part of an open archive; false when it cannot be read.
bool ReadPart(zip_t* zip, const char* name, std::string& out) {
    zip_stat_t st;
    if (zip_stat(zip, name, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size > (1u << 26))
        return false;
    zip_file_t* f = zip_fopen(zip, name, 0);
    if (!f) return false;
    out.assign(static_cast<size_t>(st.size), '\0');
    zip_int64_t got = zip_fread(f, out.data(), st.size);
    zip_fclose(f);
    return got == static_cast<zip_int64_t>(st.size);
}

// The path of `target` ("/xl/worksheets/sheet1.xml") from the folder of the part the
// relationships of `rels` ("xl/_rels/workbook.xml.rels") belong to ("worksheets/sheet1.xml").
std::string RelativeTo(const std::string& rels, const std::string& target) {
    std::string folder = rels.substr(0, rels.rfind("_rels/"));
    std::string path = target.substr(1);
    if (path.rfind(folder, 0) == 0) return path.substr(folder.size());
    std::string up;
    for (char ch : folder)
        if (ch == '/') up += "../";
    return up + path;
}

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}

void PngFlush(png_structp) {}

}  // namespace

std::string FixPackage(const std::string& path, const CachedValues& cells) {
    Package zip(path);
    if (!zip.Ok()) return zip.Error();
    for (const auto& [sheet, list] : cells) {
        std::string part = "xl/worksheets/sheet" + std::to_string(sheet) + ".xml";
        Doc doc = zip.Read(part);
        if (!doc) return zip.Error().empty() ? "no " + part : zip.Error();
        FixCells(doc.get(), list);
        zip.Write(part, doc.get());
    }
    if (Doc book = zip.Read("xl/workbook.xml")) {
        if (xmlNode* calc = Child(xmlDocGetRootElement(book.get()), "calcPr")) {
            xmlUnsetProp(calc, X("fullCalcOnLoad"));
            zip.Write("xl/workbook.xml", book.get());
        }
    }
    for (const std::string& part : zip.Names()) {
        if (part.rfind("xl/drawings/drawing", 0) != 0 || part.substr(part.size() - 4) != ".xml")
            continue;
        if (Doc drawing = zip.Read(part)) {
            FixAnchors(drawing.get());
            zip.Write(part, drawing.get());
        }
    }
    return zip.Close();
}

// Whether a sheet's XML has a cell whose text is stored in it.
bool HasInlineStrings(xmlDoc* doc) {
    xmlNode* data = Child(xmlDocGetRootElement(doc), "sheetData");
    for (xmlNode* row = data ? data->children : nullptr; row; row = row->next)
        for (xmlNode* c = Named(row, "row") ? row->children : nullptr; c; c = c->next)
            if (Named(c, "c") && Attribute(c, "t") == "inlineStr") return true;
    return false;
}

std::string RelativeTargets(std::string_view package, bool& inlineStrings) {
    inlineStrings = false;
    std::string original(package);
    zip_error_t error;
    zip_error_init(&error);
    // The archive is edited in memory the library owns (it frees the bytes it replaces).
    void* bytes = std::malloc(original.size() ? original.size() : 1);
    if (!bytes) return original;
    std::memcpy(bytes, original.data(), original.size());
    zip_source_t* src = zip_source_buffer_create(bytes, original.size(), 1, &error);
    if (!src) std::free(bytes);
    zip_t* zip = src ? zip_open_from_source(src, 0, &error) : nullptr;
    zip_error_fini(&error);
    if (!zip) {
        if (src) zip_source_free(src);
        return original;
    }
    zip_source_keep(src);
    bool changed = false;
    zip_int64_t n = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(i), 0);
        std::string part = name ? name : "";
        if (part.rfind("xl/worksheets/", 0) == 0 && part.size() > 4 &&
            part.substr(part.size() - 4) == ".xml" && !inlineStrings) {
            std::string sheet;
            if (!ReadPart(zip, part.c_str(), sheet)) continue;
            Doc doc(xmlReadMemory(sheet.data(), static_cast<int>(sheet.size()), part.c_str(),
                                  nullptr, XML_PARSE_NONET | XML_PARSE_HUGE),
                    xmlFreeDoc);
            if (doc && HasInlineStrings(doc.get())) inlineStrings = true;
            continue;
        }
        if (part.size() < 5 || part.substr(part.size() - 5) != ".rels") continue;
        std::string xml;
        if (!ReadPart(zip, part.c_str(), xml)) continue;
        Doc doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), part.c_str(), nullptr,
                              XML_PARSE_NONET),
                xmlFreeDoc);
        xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
        bool fixed = false;
        for (xmlNode* r = root ? root->children : nullptr; r; r = r->next) {
            if (!Named(r, "Relationship") || Attribute(r, "TargetMode") == "External") continue;
            std::string target = Attribute(r, "Target");
            if (target.empty() || target[0] != '/') continue;
            xmlSetProp(r, X("Target"), X(RelativeTo(part, target).c_str()));
            fixed = true;
        }
        if (!fixed) continue;
        xmlChar* text = nullptr;
        int size = 0;
        xmlDocDumpMemoryEnc(doc.get(), &text, &size, "UTF-8");
        void* copy = text ? std::malloc(static_cast<size_t>(size)) : nullptr;
        if (copy) std::memcpy(copy, text, static_cast<size_t>(size));
        xmlFree(text);
        zip_source_t* data =
            copy ? zip_source_buffer(zip, copy, static_cast<zip_uint64_t>(size), 1) : nullptr;
        if (!data) {
            std::free(copy);
            continue;
        }
        if (zip_file_add(zip, part.c_str(), data, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0)
            zip_source_free(data);
        else
            changed = true;
    }
    if (!changed || zip_close(zip) != 0) {
        zip_discard(zip);
        zip_source_free(src);
        return original;
    }
    std::string out;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(src, &st) == 0 && (st.valid & ZIP_STAT_SIZE) && zip_source_open(src) == 0) {
        out.assign(static_cast<size_t>(st.size), '\0');
        zip_int64_t got = zip_source_read(src, out.data(), st.size);
        zip_source_close(src);
        if (got != static_cast<zip_int64_t>(st.size)) out.clear();
    }
    zip_source_free(src);
    return out.empty() ? original : out;
}

namespace {

int Count(xmlNode* n, const char* attribute) {
    std::string v = Attribute(n, attribute);
    long k = v.empty() ? 1 : std::strtol(v.c_str(), nullptr, 10);
    return k < 1 ? 1 : k > (1 << 20) ? (1 << 20) : static_cast<int>(k);
}

// The rows of a table, in the groups they may stand in; `row` counts them from 1.
void OdsRows(xmlNode* parent, int sheet, int& row, std::vector<SheetBlock>& out) {
    for (xmlNode* n = parent->children; n; n = n->next) {
        if (Named(n, "table-row-group") || Named(n, "table-header-rows") ||
            Named(n, "table-rows")) {
            OdsRows(n, sheet, row, out);
            continue;
        }
        if (!Named(n, "table-row")) continue;
        int col = 1;
        for (xmlNode* c = n->children; c; c = c->next) {
            if (!Named(c, "table-cell") && !Named(c, "covered-table-cell")) continue;
            int across = Count(c, "number-columns-spanned"), down = Count(c, "number-rows-spanned");
            if (Named(c, "table-cell") && (across > 1 || down > 1))
                out.push_back({sheet, row, col, row + down - 1, col + across - 1});
            col += Count(c, "number-columns-repeated");
        }
        row += Count(n, "number-rows-repeated");
    }
}

}  // namespace

std::vector<SheetBlock> OdsMergedCells(std::string_view package) {
    std::vector<SheetBlock> out;
    std::string bytes(package);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* zip = src ? zip_open_from_source(src, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!zip) {
        if (src) zip_source_free(src);
        return out;
    }
    std::string xml;
    bool read = ReadPart(zip, "content.xml", xml);
    zip_discard(zip);  // frees the source too
    if (!read) return out;
    Doc doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "content.xml", nullptr,
                          XML_PARSE_NONET | XML_PARSE_HUGE),
            xmlFreeDoc);
    xmlNode* body = doc ? Child(xmlDocGetRootElement(doc.get()), "body") : nullptr;
    xmlNode* spreadsheet = Child(body, "spreadsheet");
    int sheet = 0;
    for (xmlNode* t = spreadsheet ? spreadsheet->children : nullptr; t; t = t->next) {
        if (!Named(t, "table")) continue;
        int row = 1;
        OdsRows(t, sheet++, row, out);
    }
    return out;
}

std::string BmpAsPng(std::string_view bmp) {
    auto h = [&](size_t o) { return static_cast<unsigned char>(bmp[o]); };
    auto le16 = [&](size_t o) { return uint32_t(h(o)) | uint32_t(h(o + 1)) << 8; };
    auto le32 = [&](size_t o) { return le16(o) | le16(o + 2) << 16; };
    if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M') return std::string(bmp);
    uint32_t offset = le32(10), bits = le16(28), compression = le32(30);
    auto width = static_cast<int32_t>(le32(18)), height = static_cast<int32_t>(le32(22));
    bool topDown = height < 0;
    if (topDown) height = -height;
    // Plain 24- and 32-bit pictures (as the host's pictures are); anything else stays as it is.
    if ((bits != 24 && bits != 32) || (compression != 0 && !(compression == 3 && bits == 32)) ||
        width <= 0 || height <= 0 || width > 65535 || height > 65535)
        return std::string(bmp);
    size_t stride = (size_t(width) * bits / 8 + 3) / 4 * 4;
    if (offset > bmp.size() || (bmp.size() - offset) / stride < size_t(height))
        return std::string(bmp);
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return std::string(bmp);
    }
    std::vector<png_byte> row(size_t(width) * 3);
    volatile bool ok = false;  // set after setjmp, read after a longjmp
    if (!setjmp(png_jmpbuf(png))) {
        png_set_write_fn(png, &out, PngWrite, PngFlush);
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        const size_t step = bits / 8;
        for (int32_t y = 0; y < height; ++y) {
            size_t line = topDown ? size_t(y) : size_t(height - 1 - y);
            const char* src = bmp.data() + offset + line * stride;
            for (int32_t x = 0; x < width; ++x) {
                const char* p = src + size_t(x) * step;  // blue, green, red
                row[size_t(x) * 3] = png_byte(p[2]);
                row[size_t(x) * 3 + 1] = png_byte(p[1]);
                row[size_t(x) * 3 + 2] = png_byte(p[0]);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    return ok ? out : std::string(bmp);
}

}  // namespace excel
