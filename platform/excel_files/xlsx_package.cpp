// Puts right in a written xlsx package what libxlsxwriter (1.1.4) cannot write: the cached text,
// boolean or error value of an array formula's first cell (it writes a number only), error values
// as errors rather than texts, no forced recalculation on open (it always sets fullCalcOnLoad),
// and pictures anchored at one cell with their own size (its two-cell anchors end in a cell
// computed from column widths that other programs measure differently). The parts are edited as
// XML (libxml2) inside the zip archive (libzip). Pictures are turned into PNG with libpng.
#include "platform/excel_files/xlsx_package.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <png.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <vector>

#include "platform/excel_files/package_parts.h"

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
        Doc doc(xmlReadMemory(
                    bytes.data(), static_cast<int>(bytes.size()), part.c_str(), nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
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

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}

void PngFlush(png_structp) {}

}  // namespace

std::string FixPackage(const std::string& path, const PackageFixes& fixes) {
    Package zip(path);
    if (!zip.Ok()) return zip.Error();
    std::set<int> sheets;
    for (const auto& [sheet, list] : fixes.cells) sheets.insert(sheet);
    for (const auto& [sheet, list] : fixes.protection) sheets.insert(sheet);
    for (int sheet : sheets) {
        std::string part = "xl/worksheets/sheet" + std::to_string(sheet) + ".xml";
        Doc doc = zip.Read(part);
        if (!doc) return zip.Error().empty() ? "no " + part : zip.Error();
        if (auto it = fixes.cells.find(sheet); it != fixes.cells.end())
            FixCells(doc.get(), it->second);
        if (auto it = fixes.protection.find(sheet); it != fixes.protection.end()) {
            if (xmlNode* p = Child(xmlDocGetRootElement(doc.get()), "sheetProtection")) {
                xmlUnsetProp(p, X("password"));
                for (const auto& [name, value] : it->second)
                    xmlSetProp(p, X(name.c_str()), X(value.c_str()));
            }
        }
        zip.Write(part, doc.get());
    }
    if (Doc book = zip.Read("xl/workbook.xml")) {
        if (xmlNode* calc = Child(xmlDocGetRootElement(book.get()), "calcPr")) {
            if (fixes.recalculate)
                xmlSetProp(calc, X("fullCalcOnLoad"), X("1"));
            else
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

std::string CheckPackage(const std::string& path, size_t sheets) {
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        if (!in.good() && !in.eof()) return "the file written cannot be read back";
    }
    try {
        PackageParts parts(bytes);
        if (!parts.Ok() || !parts.Problem().empty()) throw DamagedPackage(parts.Problem());
        for (const std::string& part : parts.Names()) {
            if (part.ends_with(".xml") || part.ends_with(".rels")) {
                XmlPull xml(parts, part);
                while (xml.NextNode()) {
                }
            } else if (!parts.Read(part, kMaxPartBytes)) {
                throw DamagedPackage("its part " + part + " cannot be unpacked");
            }
        }
        const std::string book = "xl/workbook.xml";
        const auto rels = ReadRelationships(parts, book);
        size_t found = 0;
        XmlPull xml(parts, book);
        while (xml.Next()) {
            if (!xml.Start() || !xml.Is("sheet")) continue;
            auto it = rels.find(xml.AttributeInOr(ns::kRelationships, "id"));
            if (it == rels.end() || !parts.Has(it->second.target))
                throw DamagedPackage("its sheet '" + xml.AttributeOr("name") + "' has no part");
            ++found;
        }
        if (found != sheets)
            throw DamagedPackage("it holds " + std::to_string(found) + " of the " +
                                 std::to_string(sheets) + " sheets");
    } catch (const DamagedPackage& e) {
        return std::string("the file written does not read back as a workbook: ") + e.what();
    }
    return "";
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
