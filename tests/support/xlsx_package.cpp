#include "tests/support/xlsx_package.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <png.h>
#include <zip.h>

#include <memory>

namespace qiptest {
namespace {

// The end of the element whose opening tag starts at `at` (one past its last character).
size_t ElementEnd(const std::string& xml, size_t at, const std::string& tag) {
    size_t close = xml.find('>', at);
    if (close == std::string::npos) return xml.size();
    if (xml[close - 1] == '/') return close + 1;
    size_t end = xml.find("</" + tag + ">", close);
    return end == std::string::npos ? xml.size() : end + tag.size() + 3;
}

// The first element named tag at or after `from` (an opening tag "<tag" followed by a blank,
// ">" or "/"); npos when none.
size_t FindElement(const std::string& xml, const std::string& tag, size_t from) {
    for (size_t at = xml.find("<" + tag, from); at != std::string::npos;
         at = xml.find("<" + tag, at + 1)) {
        char next = at + tag.size() + 1 < xml.size() ? xml[at + tag.size() + 1] : '\0';
        if (next == ' ' || next == '>' || next == '/') return at;
    }
    return std::string::npos;
}

}  // namespace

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

std::string XlsxPackage::XPath(const std::string& part, const std::string& expression) const {
    if (!Has(part)) return "";
    std::string xml = Part(part);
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
    xmlChar* text = xmlXPathCastToString(result.get());
    std::string out = text ? reinterpret_cast<const char*>(text) : "";
    xmlFree(text);
    return out;
}

std::string XlsxPackage::CellAttribute(const std::string& ref, const std::string& name,
                                       int sheet) const {
    return XPath("xl/worksheets/sheet" + std::to_string(sheet) + ".xml",
                 "string(//m:sheetData/m:row/m:c[@r='" + ref + "']/@" + name + ")");
}

std::string XlsxPackage::CachedValue(const std::string& ref, int sheet) const {
    return XPath("xl/worksheets/sheet" + std::to_string(sheet) + ".xml",
                 "string(//m:sheetData/m:row/m:c[@r='" + ref + "']/m:v)");
}

std::string XlsxPackage::Cell(const std::string& ref, int sheet) const {
    std::string xml = Part("xl/worksheets/sheet" + std::to_string(sheet) + ".xml");
    size_t at = xml.find("<c r=\"" + ref + "\"");
    if (at == std::string::npos) return "";
    return xml.substr(at, ElementEnd(xml, at, "c") - at);
}

std::string XlsxPackage::Value(const std::string& ref, int sheet) const {
    std::string c = Cell(ref, sheet);
    size_t v = c.find("<v>");
    if (v == std::string::npos) return "";
    std::string text = c.substr(v + 3, c.find("</v>", v) - v - 3);
    if (Attribute(c, "t") != "s") return text;
    std::string si = NthElement(Part("xl/sharedStrings.xml"), "sst", "si", std::stoul(text));
    size_t t = si.find("<t");
    t = si.find('>', t) + 1;
    return si.substr(t, si.find("</t>", t) - t);
}

std::string XlsxPackage::Formula(const std::string& ref, int sheet) const {
    std::string c = Cell(ref, sheet);
    size_t f = FindElement(c, "f", 0);
    if (f == std::string::npos) return "";
    size_t start = c.find('>', f) + 1;
    return c.substr(start, c.find("</f>", start) - start);
}

std::string XlsxPackage::Xf(const std::string& ref, int sheet) const {
    std::string s = Attribute(Cell(ref, sheet), "s");
    return NthElement(Part("xl/styles.xml"), "cellXfs", "xf", s.empty() ? 0 : std::stoul(s));
}

std::string XlsxPackage::Font(const std::string& ref, int sheet) const {
    return NthElement(Part("xl/styles.xml"), "fonts", "font",
                      std::stoul(Attribute(Xf(ref, sheet), "fontId")));
}

std::string XlsxPackage::Fill(const std::string& ref, int sheet) const {
    return NthElement(Part("xl/styles.xml"), "fills", "fill",
                      std::stoul(Attribute(Xf(ref, sheet), "fillId")));
}

std::string XlsxPackage::Border(const std::string& ref, int sheet) const {
    return NthElement(Part("xl/styles.xml"), "borders", "border",
                      std::stoul(Attribute(Xf(ref, sheet), "borderId")));
}

PngPicture ReadPng(const std::string& bytes) {
    PngPicture out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return out;
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return out;
    }
    out.width = image.width;
    out.height = image.height;
    out.rgb = std::move(rgb);
    return out;
}

std::string Attribute(const std::string& element, const std::string& name) {
    std::string open = element.substr(0, element.find('>'));
    size_t at = open.find(" " + name + "=\"");
    if (at == std::string::npos) return "";
    at += name.size() + 3;
    return open.substr(at, open.find('"', at) - at);
}

std::string NthElement(const std::string& xml, const std::string& list, const std::string& tag,
                       size_t n) {
    size_t at = FindElement(xml, list, 0);
    if (at == std::string::npos) return "";
    size_t end = ElementEnd(xml, at, list);
    at = xml.find('>', at);
    for (size_t i = 0;; ++i) {
        at = FindElement(xml, tag, at);
        if (at == std::string::npos || at >= end) return "";
        size_t e = ElementEnd(xml, at, tag);
        if (i == n) return xml.substr(at, e - at);
        at = e;
    }
}

}  // namespace qiptest
