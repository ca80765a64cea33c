/*
 * Loads every entry of a zip-packaged spreadsheet into memory once, then answers each query by
 * reparsing the named part with libxml2 and evaluating XPath on it. Cell lookups build a sheet
 * path and an XPath matching the cell's r attribute. Style lookups follow the cell's s index into
 * cellXfs and from there into fonts, fills or borders, turning zero-based indices into XPath's
 * one-based positions. ReadPng and Attribute are standalone helpers for pictures and tag text.
 */
#include "tests/support/xlsx_package.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <png.h>
#include <zip.h>

#include <memory>

namespace qiptest {
namespace {}  // namespace

// Copies every entry's bytes into parts_ in archive order, so queries never reopen the file; an
// entry that cannot be read fails the test yet is still stored, holding whatever reached its
// zero-filled buffer.
XlsxPackage::XlsxPackage(const std::string& path) {
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!z) {
        ADD_FAILURE() << path << " is no zip archive (libzip error " << error << ")";
        return;
    }
    zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
        std::string data(st.size, '\0');
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        if (!f || zip_fread(f, data.data(), st.size) != static_cast<zip_int64_t>(st.size))
            ADD_FAILURE() << "cannot read " << st.name << " of " << path;
        if (f) zip_fclose(f);
        parts_.emplace_back(st.name, data);
    }
    zip_close(z);
}

bool XlsxPackage::Has(const std::string& part) const {
    for (auto& [name, data] : parts_)
        if (name == part) return true;
    return false;
}

// The first entry with this name; "" also for an empty part, so Has tells the two apart.
std::string XlsxPackage::Part(const std::string& part) const {
    for (auto& [name, data] : parts_)
        if (name == part) return data;
    return "";
}

std::vector<std::string> XlsxPackage::Parts() const {
    std::vector<std::string> out;
    for (auto& [name, data] : parts_) out.push_back(name);
    return out;
}

// A missing or unparseable part returns "" quietly, while an expression libxml2 rejects fails the
// test.
std::string XlsxPackage::XPath(const std::string& part, const std::string& expression) const {
    if (!Has(part)) return "";
    std::string xml = Part(part);
    // Reparsed on every call; XML_PARSE_NONET keeps libxml2 from fetching anything over the
    // network.
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), part.c_str(), nullptr,
                      XML_PARSE_NONET),
        xmlFreeDoc);
    if (!doc) return "";
    std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> ctx(
        xmlXPathNewContext(doc.get()), xmlXPathFreeContext);
    const std::pair<const char*, const char*> namespaces[] = {
        {"m", "http://schemas.openxmlformats.org/spreadsheetml/2006/main"},
        {"r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"},
        {"xdr", "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"},
        {"a", "http://schemas.openxmlformats.org/drawingml/2006/main"}};
    for (const auto& [prefix, uri] : namespaces)
        xmlXPathRegisterNs(ctx.get(), reinterpret_cast<const xmlChar*>(prefix),
                           reinterpret_cast<const xmlChar*>(uri));
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), ctx.get()),
        xmlXPathFreeObject);
    if (!result) {
        ADD_FAILURE() << "bad XPath expression " << expression;
        return "";
    }
    // The cast follows XPath string(): a node-set gives its first node's text, an empty one gives
    // "".
    xmlChar* text = xmlXPathCastToString(result.get());
    std::string out = text ? reinterpret_cast<const char*>(text) : "";
    xmlFree(text);
    return out;
}

std::string XlsxPackage::CellAttribute(const std::string& ref, const std::string& name,
                                       int sheet) const {
    // The ref goes into a single-quoted XPath literal as is, so it must contain no apostrophe; an
    // absent cell or attribute gives "".
    return XPath("xl/worksheets/sheet" + std::to_string(sheet) + ".xml",
                 "string(//m:sheetData/m:row/m:c[@r='" + ref + "']/@" + name + ")");
}

std::string XlsxPackage::CachedValue(const std::string& ref, int sheet) const {
    return XPath("xl/worksheets/sheet" + std::to_string(sheet) + ".xml",
                 "string(//m:sheetData/m:row/m:c[@r='" + ref + "']/m:v)");
}

namespace {

// The first node an XPath expression selects in a part, as XML; "" when none.
std::string NodeXml(const XlsxPackage& x, const std::string& part, const std::string& path) {
    if (!x.Has(part)) return "";
    std::string xml = x.Part(part);
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), part.c_str(), nullptr,
                      XML_PARSE_NONET),
        xmlFreeDoc);
    if (!doc) return "";
    std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> ctx(
        xmlXPathNewContext(doc.get()), xmlXPathFreeContext);
    xmlXPathRegisterNs(ctx.get(), reinterpret_cast<const xmlChar*>("m"),
                       reinterpret_cast<const xmlChar*>(
                           "http://schemas.openxmlformats.org/spreadsheetml/2006/main"));
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(path.c_str()), ctx.get()),
        xmlXPathFreeObject);
    // Only the first selected node in document order is serialised, unindented and unformatted.
    if (!result || !result->nodesetval || result->nodesetval->nodeNr == 0) return "";
    std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buffer(xmlBufferCreate(), xmlBufferFree);
    xmlNodeDump(buffer.get(), doc.get(), result->nodesetval->nodeTab[0], 0, 0);
    // The text is copied into the returned string before the buffer is freed.
    return reinterpret_cast<const char*>(xmlBufferContent(buffer.get()));
}

// Sheet 2 gives xl/worksheets/sheet2.xml.
std::string SheetPart(int sheet) {
    return "xl/worksheets/sheet" + std::to_string(sheet) + ".xml";
}

std::string CellPath(const std::string& ref) {
    return "//m:sheetData/m:row/m:c[@r='" + ref + "']";
}

}  // namespace

std::string XlsxPackage::Cell(const std::string& ref, int sheet) const {
    return NodeXml(*this, SheetPart(sheet), CellPath(ref));
}

// Example: t="s" with <v>3</v> looks up si[4] of sharedStrings.xml, since the index counts from 0
// and XPath positions from 1. An inline string yields all text under <is> joined; an empty <v> is
// returned without lookup.
std::string XlsxPackage::Value(const std::string& ref, int sheet) const {
    const std::string type = CellAttribute(ref, "t", sheet);
    if (type == "inlineStr") return XPath(SheetPart(sheet), "string(" + CellPath(ref) + "/m:is)");
    std::string v = CachedValue(ref, sheet);
    if (type != "s" || v.empty()) return v;
    // A non-numeric <v> makes std::stoul throw out of this call.
    return XPath("xl/sharedStrings.xml",
                 "string(/m:sst/m:si[" + std::to_string(std::stoul(v) + 1) + "])");
}

std::string XlsxPackage::Formula(const std::string& ref, int sheet) const {
    return XPath(SheetPart(sheet), "string(" + CellPath(ref) + "/m:f)");
}

// A cell without s uses xf[1], the first cellXfs entry; s="4" selects xf[5].
std::string XlsxPackage::Xf(const std::string& ref, int sheet) const {
    std::string s = CellAttribute(ref, "s", sheet);
    return NodeXml(*this, "xl/styles.xml",
                   "/m:styleSheet/m:cellXfs/m:xf[" +
                       std::to_string((s.empty() ? 0 : std::stoul(s)) + 1) + "]");
}

namespace {

// Two hops: s="2" selects xf[3]; if its fontId is "1", the result is fonts/font[2]. An xf without
// the id attribute gives "".
std::string StylePart(const XlsxPackage& x, const std::string& ref, int sheet, const char* list,
                      const char* item, const char* id) {
    std::string s = x.CellAttribute(ref, "s", sheet);
    std::string n =
        x.XPath("xl/styles.xml", "string(/m:styleSheet/m:cellXfs/m:xf[" +
                                     std::to_string((s.empty() ? 0 : std::stoul(s)) + 1) + "]/@" +
                                     id + ")");
    if (n.empty()) return "";
    return NodeXml(x, "xl/styles.xml",
                   std::string("/m:styleSheet/m:") + list + "/m:" + item + "[" +
                       std::to_string(std::stoul(n) + 1) + "]");
}

}  // namespace

std::string XlsxPackage::Font(const std::string& ref, int sheet) const {
    return StylePart(*this, ref, sheet, "fonts", "font", "fontId");
}

std::string XlsxPackage::Fill(const std::string& ref, int sheet) const {
    return StylePart(*this, ref, sheet, "fills", "fill", "fillId");
}

std::string XlsxPackage::Border(const std::string& ref, int sheet) const {
    return StylePart(*this, ref, sheet, "borders", "border", "borderId");
}

// The format is set between header read and pixel read, so libpng converts any source format to 3
// bytes per pixel, and PNG_IMAGE_SIZE sizes the buffer for that format.
PngPicture ReadPng(const std::string& bytes) {
    PngPicture out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return out;
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
    // Row stride 0 packs rows back to back; on any failure width, height and rgb stay empty.
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return out;
    }
    out.width = image.width;
    out.height = image.height;
    out.rgb = std::move(rgb);
    return out;
}

// Example: <c r="B2" s="3"> with name s: the tag up to '>' holds ` s="` at 9, skipping it lands on
// 13, and the value runs to the next quote, giving 3. The leading space keeps a name from matching
// the tail of a longer attribute name; only double-quoted values are found.
std::string Attribute(const std::string& element, const std::string& name) {
    std::string open = element.substr(0, element.find('>'));
    size_t at = open.find(" " + name + "=\"");
    if (at == std::string::npos) return "";
    // Skips the space, the equals sign and the opening quote.
    at += name.size() + 3;
    return open.substr(at, open.find('"', at) - at);
}

}  // namespace qiptest
