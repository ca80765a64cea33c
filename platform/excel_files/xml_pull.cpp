// libxml2's pull reader over each XML part of a package as it unpacks. Part of the workbook file
// module.
#include "platform/excel_files/xml_pull.h"

#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <algorithm>

#include "platform/excel_files/package_reader.h"
#include "platform/excel_files/part_input.h"
#include "platform/excel_files/zip_archive.h"

namespace excel {

// A part's bytes as the parser asks for them: unpacked a block at a time and made the UTF-8 the
// parser reads, refused when their encoding or markup is one no workbook's part has (part_input.h).
struct XmlPull::Input {
    const PackageParts* parts = nullptr;
    std::optional<ZipArchive::Unpacking> file;
    std::string_view memory;
    uint64_t left = 0;  // of what the archive says the part holds
    std::string part;
    std::string refused;  // why the bytes stopped
    bool eof = false;
    std::optional<PartInput> input;
    std::string out;  // bytes for the parser
    size_t outAt = 0;

    // libxml2's read callback: the next bytes, 0 at the end, -1 when refused.
    static int Read(void* context, char* buffer, int length) {
        auto* in = static_cast<Input*>(context);
        try {
            while (in->outAt == in->out.size() && !in->eof && in->refused.empty()) in->Fill();
        } catch (const DamagedPackage& e) {
            in->refused = e.what();
        } catch (const std::bad_alloc&) {
            in->refused = "it needs more memory than there is";
        }
        if (!in->refused.empty()) return -1;
        size_t n = std::min(static_cast<size_t>(length), in->out.size() - in->outAt);
        std::copy_n(in->out.data() + in->outAt, n, buffer);
        in->outAt += n;
        if (in->outAt == in->out.size()) {
            in->out.clear();
            in->outAt = 0;
        }
        return static_cast<int>(n);
    }

    void Fill() {
        char block[1 << 16];
        std::string_view chunk;
        if (file) {
            // One byte more than the archive says is left shows a part that holds more.
            const auto want = static_cast<size_t>(std::min<uint64_t>(sizeof block, left + 1));
            const int64_t got = file->Read(block, want);
            if (got < 0)
                throw DamagedPackage("its part " + part + " cannot be unpacked (" + file->Error() +
                                     ")");
            if (static_cast<uint64_t>(got) > left)
                throw DamagedPackage("its part " + part + " holds more than the archive says");
            if (got == 0 && left > 0) throw DamagedPackage("its part " + part + " is cut short");
            left -= static_cast<uint64_t>(got);
            parts->Unpacked(static_cast<uint64_t>(got), part);
            chunk = std::string_view(block, static_cast<size_t>(got));
        } else {
            chunk = memory.substr(0, sizeof block);
            memory.remove_prefix(chunk.size());
        }
        eof = chunk.empty();
        input->Take(chunk, eof, out);
        if (eof && parts) parts->checked_.insert(part);
    }
};

namespace {

void Silent(void*, const char*, ...) {}

// The parser's first complaint about a part, for the message that names it.
void Complaint(void* context, xmlErrorPtr error) {
    auto* first = static_cast<std::string*>(context);
    if (!first->empty() || !error || !error->message || error->level < XML_ERR_ERROR) return;
    std::string message = error->message;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    *first = (error->line > 0 ? "line " + std::to_string(error->line) + ": " : "") + message;
}

}  // namespace

std::unique_ptr<XmlPull::Input> XmlPull::Unpacking(const PackageParts& parts,
                                                   const std::string& part, bool budgets) {
    auto input = std::make_unique<Input>();
    input->parts = &parts;
    input->part = part;
    const auto entry = parts.archive_.Stat(part);
    if (!entry || !entry->size) throw DamagedPackage("its part " + part + " is missing");
    input->file = parts.archive_.Unpack(part);
    if (!input->file->Ok())
        throw DamagedPackage("its part " + part + " cannot be unpacked (" + input->file->Error() +
                             ")");
    input->left = *entry->size;
    input->input.emplace(part, budgets);
    return input;
}

XmlPull::XmlPull(const PackageParts& parts, std::string part)
    : input_(Unpacking(parts, part, true)), part_(std::move(part)) {
    Open();
}

void XmlPull::Scan(const PackageParts& parts, const std::string& part) {
    const std::unique_ptr<Input> input = Unpacking(parts, part, false);
    while (!input->eof) {
        input->Fill();
        input->out.clear();
    }
}

XmlPull::XmlPull(std::string_view bytes, std::string part)
    : input_(std::make_unique<Input>()), part_(std::move(part)) {
    input_->memory = bytes;
    input_->part = part_;
    input_->input.emplace(part_);
    Open();
}

void XmlPull::Open() {
    // libxml2's own lines on the error stream: what went wrong is told in our message.
    xmlSetGenericErrorFunc(nullptr, Silent);
    // No entity is substituted and no document type loaded (the options leave both out), nothing
    // is fetched from the network, and the parser keeps its limits. It is given UTF-8 whatever
    // the part's declaration says (a UTF-16 part's is made so on the way).
    reader_ = xmlReaderForIO(
        &Input::Read, nullptr, input_.get(), part_.c_str(), nullptr,
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC);
    if (!reader_) Check(-1);
    xmlTextReaderSetStructuredErrorHandler(reader_, Complaint, &error_);
}

XmlPull::~XmlPull() {
    if (reader_) xmlFreeTextReader(reader_);
}

void XmlPull::Check(int result) {
    if (result >= 0) return;
    if (!input_->refused.empty()) throw DamagedPackage(input_->refused);
    throw DamagedPackage("its part " + part_ + " is damaged" +
                         (error_.empty() ? "" : " (" + error_ + ")"));
}

void XmlPull::Refuse(int type) {
    if (type == XML_READER_TYPE_DOCUMENT_TYPE || type == XML_READER_TYPE_ENTITY ||
        type == XML_READER_TYPE_ENTITY_REFERENCE)
        throw DamagedPackage("its part " + part_ +
                             " declares a document type, which no workbook's part does");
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
        Refuse(type);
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
        Refuse(type);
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

}  // namespace excel
