// The parts of a workbook package: libzip over the bytes in memory, libxml2's pull reader over
// each XML part. Part of the workbook file module.
#include "platform/excel/package_parts.h"

#include <libxml/xmlreader.h>
#include <zip.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace excel {

PackageParts::PackageParts(std::string_view bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_ = src ? zip_open_from_source(src, ZIP_RDONLY, &error) : nullptr;
    if (!zip_ && src) zip_source_free(src);
    zip_error_fini(&error);
}

PackageParts::~PackageParts() {
    if (zip_) zip_discard(zip_);  // frees the source too
}

bool PackageParts::Has(const std::string& part) const {
    return zip_ && zip_name_locate(zip_, part.c_str(), 0) >= 0;
}

std::optional<std::string> PackageParts::Read(const std::string& part) const {
    if (!zip_) return std::nullopt;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(zip_, part.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return std::nullopt;
    zip_file_t* f = zip_fopen(zip_, part.c_str(), 0);
    if (!f) return std::nullopt;
    std::string out(static_cast<size_t>(st.size), '\0');
    zip_int64_t got = out.empty() ? 0 : zip_fread(f, out.data(), st.size);
    zip_fclose(f);
    if (got != static_cast<zip_int64_t>(st.size)) return std::nullopt;
    return out;
}

std::vector<std::string> PackageParts::Names() const {
    std::vector<std::string> out;
    if (!zip_) return out;
    zip_int64_t n = zip_get_num_entries(zip_, 0);
    for (zip_int64_t i = 0; i < n; ++i)
        if (const char* name = zip_get_name(zip_, static_cast<zip_uint64_t>(i), 0))
            out.push_back(name);
    return out;
}

namespace {

// The part a relative target names from the folder `folder` ("xl/"): "../" climbs, "./" stays.
std::string Resolve(std::string folder, std::string_view target) {
    if (!target.empty() && target[0] == '/') return std::string(target.substr(1));
    while (!target.empty()) {
        size_t slash = target.find('/');
        std::string_view step = target.substr(0, slash);
        if (step == "..") {
            if (!folder.empty()) folder.pop_back();
            size_t up = folder.find_last_of('/');
            folder = up == std::string::npos ? "" : folder.substr(0, up + 1);
        } else if (step != "." && !step.empty()) {
            folder += std::string(step);
            if (slash != std::string_view::npos) folder += '/';
        }
        if (slash == std::string_view::npos) break;
        target.remove_prefix(slash + 1);
    }
    return folder;
}

}  // namespace

std::map<std::string, Relationship> ReadRelationships(const PackageParts& parts,
                                                      const std::string& part) {
    std::map<std::string, Relationship> out;
    size_t slash = part.find_last_of('/');
    std::string folder = slash == std::string::npos ? "" : part.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? part : part.substr(slash + 1);
    auto bytes = parts.Read(folder + "_rels/" + name + ".rels");
    if (!bytes) return out;
    XmlPull xml(*bytes, folder + "_rels/" + name + ".rels");
    while (xml.Next()) {
        if (!xml.Start() || !xml.Is("Relationship")) continue;
        Relationship r;
        std::string type = xml.AttributeOr("Type");
        r.type = type.substr(type.find_last_of('/') + 1);
        r.external = xml.AttributeOr("TargetMode") == "External";
        std::string target = xml.AttributeOr("Target");
        r.target = r.external ? target : Resolve(folder, target);
        out[xml.AttributeOr("Id")] = std::move(r);
    }
    return out;
}

XmlPull::XmlPull(std::string_view bytes, std::string part) : part_(std::move(part)) {
    if (bytes.size() <= size_t(INT32_MAX))
        reader_ =
            xmlReaderForMemory(bytes.data(), static_cast<int>(bytes.size()), part_.c_str(), nullptr,
                               XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!reader_) throw DamagedPackage("its part " + part_ + " is damaged");
}

XmlPull::~XmlPull() {
    if (reader_) xmlFreeTextReader(reader_);
}

void XmlPull::Check(int result) {
    if (result < 0) throw DamagedPackage("its part " + part_ + " is damaged");
}

namespace {

std::string_view View(const xmlChar* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

}  // namespace

bool XmlPull::Next() {
    while (NextNode())
        if (!text_) return true;
    return false;
}

bool XmlPull::NextNode() {
    text_ = false;
    if (pendingEnd_) {
        pendingEnd_ = false;
        start_ = false;
        return true;
    }
    for (;;) {
        int r = xmlTextReaderRead(reader_);
        Check(r);
        if (r == 0) return false;
        int type = xmlTextReaderNodeType(reader_);
        if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA ||
            type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE) {
            value_ = View(xmlTextReaderConstValue(reader_));
            text_ = true;
            return true;
        }
        if (type != XML_READER_TYPE_ELEMENT && type != XML_READER_TYPE_END_ELEMENT) continue;
        name_ = View(xmlTextReaderConstLocalName(reader_));
        namespace_ = View(xmlTextReaderConstNamespaceUri(reader_));
        depth_ = xmlTextReaderDepth(reader_) + 1;
        start_ = type == XML_READER_TYPE_ELEMENT;
        pendingEnd_ = start_ && xmlTextReaderIsEmptyElement(reader_) == 1;
        return true;
    }
}

std::optional<std::string> XmlPull::Attribute(const char* name) const {
    xmlChar* v = xmlTextReaderGetAttribute(reader_, reinterpret_cast<const xmlChar*>(name));
    if (!v) return std::nullopt;
    std::string out(View(v));
    xmlFree(v);
    return out;
}

std::optional<std::string> XmlPull::AttributeIn(const char* nameSpace, const char* name) const {
    xmlChar* v = xmlTextReaderGetAttributeNs(reader_, reinterpret_cast<const xmlChar*>(name),
                                             reinterpret_cast<const xmlChar*>(nameSpace));
    if (!v) return std::nullopt;
    std::string out(View(v));
    xmlFree(v);
    return out;
}

std::vector<std::pair<std::string, std::string>> XmlPull::Attributes() {
    std::vector<std::pair<std::string, std::string>> out;
    if (xmlTextReaderMoveToFirstAttribute(reader_) != 1) return out;
    do {
        out.emplace_back(View(xmlTextReaderConstLocalName(reader_)),
                         View(xmlTextReaderConstValue(reader_)));
    } while (xmlTextReaderMoveToNextAttribute(reader_) == 1);
    xmlTextReaderMoveToElement(reader_);
    return out;
}

std::string XmlPull::ReadText() {
    std::string out;
    if (pendingEnd_) {
        Next();
        return out;
    }
    const int depth = depth_;
    for (;;) {
        int r = xmlTextReaderRead(reader_);
        Check(r);
        if (r == 0) break;
        int type = xmlTextReaderNodeType(reader_);
        if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA ||
            type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE) {
            out += View(xmlTextReaderConstValue(reader_));
        } else if (type == XML_READER_TYPE_END_ELEMENT &&
                   xmlTextReaderDepth(reader_) + 1 == depth) {
            name_ = View(xmlTextReaderConstLocalName(reader_));
            namespace_ = View(xmlTextReaderConstNamespaceUri(reader_));
            start_ = false;
            break;
        }
    }
    return out;
}

void XmlPull::Skip() {
    if (pendingEnd_) {
        Next();
        return;
    }
    const int depth = depth_;
    while (Next())
        if (End() && Depth() == depth) return;
}

double NumberOr(const std::optional<std::string>& text, double fallback) {
    if (!text || text->empty()) return fallback;
    const char* first = text->data();
    const char* last = first + text->size();
    while (first < last && *first == ' ') ++first;
    if (first < last && *first == '+') ++first;
    double v = 0;
    auto [end, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || !std::isfinite(v)) return fallback;
    return v;
}

int64_t IntegerOr(const std::optional<std::string>& text, int64_t fallback) {
    double v = NumberOr(text, double(fallback));
    if (!(v >= -9e15 && v <= 9e15)) return fallback;
    return static_cast<int64_t>(v);
}

}  // namespace excel
