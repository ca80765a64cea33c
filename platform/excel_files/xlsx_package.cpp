// Puts right in a written xlsx package what libxlsxwriter (1.1.4) cannot write: the cached text,
// boolean or error value of an array formula's first cell (it writes a number only), error values
// as errors rather than texts, no forced recalculation on open (it always sets fullCalcOnLoad),
// and pictures anchored at one cell with their own size (its two-cell anchors end in a cell
// computed from column widths that other programs measure differently). Small parts are edited as
// XML trees (libxml2), a sheet as a stream from the package to the package, element by element;
// the zip archive (libzip) copies every other part as it is.
#include "platform/excel_files/xlsx_package.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlreader.h>
#include <libxml/xmlwriter.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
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

class SheetStream;

class Package {
  public:
    // The archive at path, to change, or only to read (ZIP_RDONLY).
    explicit Package(const std::string& path, int flags = 0) {
        int err = 0;
        zip_ = zip_open(path.c_str(), flags, &err);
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

    // Replaces the part with what `source` gives as the archive is written, read from the other
    // archive `from`.
    void Replace(const std::string& part, SheetStream& source);

    std::string Close() {
        if (!error_.empty()) return error_;
        if (zip_close(zip_) != 0) return zip_strerror(zip_);
        zip_ = nullptr;
        return "";
    }

    zip_t* Zip() const { return zip_; }

  private:
    zip_t* zip_ = nullptr;
    std::string error_;
};

// A sheet part copied element by element from one archive as another is written: the cells of
// `cells` take their cached values, and the protection takes its password's hash. Only what is
// read but not yet written is held.
class SheetStream {
  public:
    SheetStream(zip_t* from, std::string part, const std::map<std::string, CachedValue>* cells,
                const std::vector<std::pair<std::string, std::string>>* protection)
        : from_(from), part_(std::move(part)), cells_(cells), protection_(protection) {}
    ~SheetStream() {
        Close();
        zip_error_fini(&zipError_);
    }
    SheetStream(const SheetStream&) = delete;
    SheetStream& operator=(const SheetStream&) = delete;

    const std::string& Error() const { return error_; }

    // libzip's source callback.
    static zip_int64_t Source(void* self, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
        auto* s = static_cast<SheetStream*>(self);
        switch (cmd) {
            case ZIP_SOURCE_OPEN:
                return s->Open() ? 0 : -1;
            case ZIP_SOURCE_READ:
                return s->Read(static_cast<char*>(data), length);
            case ZIP_SOURCE_CLOSE:
                s->Close();
                return 0;
            case ZIP_SOURCE_STAT: {
                auto* st = static_cast<zip_stat_t*>(data);
                zip_stat_init(st);
                st->mtime = s->mtime_;
                st->valid |= ZIP_STAT_MTIME;
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&s->zipError_, data, length);
            case ZIP_SOURCE_FREE:
                return 0;
            case ZIP_SOURCE_SUPPORTS:
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ,
                                                      ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                      ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
            default:
                zip_error_set(&s->zipError_, ZIP_ER_OPNOTSUPP, 0);
                return -1;
        }
    }

    // The part's time stamp, kept.
    void Stamp() {
        zip_stat_t st;
        if (zip_stat(from_, part_.c_str(), 0, &st) == 0 && (st.valid & ZIP_STAT_MTIME))
            mtime_ = st.mtime;
    }

  private:
    bool Open() {
        Close();
        done_ = false;
        out_.clear();
        at_ = 0;
        in_ = zip_fopen(from_, part_.c_str(), 0);
        if (in_)
            reader_ = xmlReaderForIO(&ReadIn, nullptr, this, part_.c_str(), nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        xmlOutputBufferPtr sink =
            reader_ ? xmlOutputBufferCreateIO(&WriteOut, nullptr, this, nullptr) : nullptr;
        writer_ = sink ? xmlNewTextWriter(sink) : nullptr;  // owns the sink from here
        if (!writer_ || xmlTextWriterStartDocument(writer_, nullptr, "UTF-8", "yes") < 0)
            return Fail();
        return true;
    }

    void Close() {
        if (writer_) xmlFreeTextWriter(writer_);
        writer_ = nullptr;
        if (reader_) xmlFreeTextReader(reader_);
        reader_ = nullptr;
        if (in_) zip_fclose(in_);
        in_ = nullptr;
    }

    bool Fail() {
        if (error_.empty()) error_ = "cannot rewrite " + part_;
        zip_error_set(&zipError_, ZIP_ER_INTERNAL, 0);
        return false;
    }

    static int ReadIn(void* self, char* buffer, int length) {
        auto* s = static_cast<SheetStream*>(self);
        zip_int64_t got = zip_fread(s->in_, buffer, static_cast<zip_uint64_t>(length));
        return got < 0 ? -1 : static_cast<int>(got);
    }

    static int WriteOut(void* self, const char* buffer, int length) {
        static_cast<SheetStream*>(self)->out_.append(buffer, static_cast<size_t>(length));
        return length;
    }

    zip_int64_t Read(char* data, zip_uint64_t length) {
        while (out_.size() - at_ < length && !done_)
            if (!Step()) return -1;
        const size_t n = std::min(static_cast<size_t>(length), out_.size() - at_);
        std::memcpy(data, out_.data() + at_, n);
        at_ += n;
        if (at_ >= (size_t(1) << 16) || at_ == out_.size()) {
            out_.erase(0, at_);
            at_ = 0;
        }
        return static_cast<zip_int64_t>(n);
    }

    const xmlChar* Name() { return xmlTextReaderConstName(reader_); }
    bool NameIs(const char* name) {
        return std::strcmp(reinterpret_cast<const char*>(Name()), name) == 0;
    }

    // Writes the element the reader stands at with its attributes, but for those named in
    // `leave`, and starts its content.
    bool StartElement(std::initializer_list<const char*> leave) {
        if (xmlTextWriterStartElement(writer_, Name()) < 0) return false;
        for (int more = xmlTextReaderMoveToFirstAttribute(reader_); more == 1;
             more = xmlTextReaderMoveToNextAttribute(reader_)) {
            bool left = false;
            for (const char* name : leave) left = left || NameIs(name);
            if (!left &&
                xmlTextWriterWriteAttribute(writer_, Name(), xmlTextReaderConstValue(reader_)) < 0)
                return false;
        }
        xmlTextReaderMoveToElement(reader_);
        return true;
    }

    // The cached value of the cell being written, before its end.
    bool EndCell() {
        const CachedValue& v = *cell_;
        cell_ = nullptr;
        if (v.kind != CachedValue::kEmpty &&
            xmlTextWriterWriteElement(writer_, X("v"), X(v.text.c_str())) < 0)
            return false;
        return xmlTextWriterEndElement(writer_) >= 0;
    }

    // One node of the part read and written; false when the part cannot be read or written.
    bool Step() {
        const int read = xmlTextReaderRead(reader_);
        if (read < 0) return Fail();
        if (read == 0) {
            done_ = true;
            return (xmlTextWriterEndDocument(writer_) >= 0 && xmlTextWriterFlush(writer_) >= 0) ||
                   Fail();
        }
        const int depth = xmlTextReaderDepth(reader_);
        const int type = xmlTextReaderNodeType(reader_);
        if (skipDepth_ >= 0) {
            if (depth == skipDepth_ && type == XML_READER_TYPE_END_ELEMENT) skipDepth_ = -1;
            return true;
        }
        bool ok = true;
        switch (type) {
            case XML_READER_TYPE_ELEMENT: {
                const bool empty = xmlTextReaderIsEmptyElement(reader_) == 1;
                if (cell_ && depth == cellDepth_ + 1 &&
                    (NameIs("v") || NameIs("is") || (cell_->dropFormula && NameIs("f")))) {
                    // The writer's own value or placeholder formula goes.
                    if (!empty) skipDepth_ = depth;
                    return true;
                }
                // worksheet > sheetData > row > c
                if (cells_ && depth == 3 && NameIs("c")) {
                    xmlChar* r = xmlTextReaderGetAttribute(reader_, X("r"));
                    auto it = r ? cells_->find(reinterpret_cast<const char*>(r)) : cells_->end();
                    xmlFree(r);
                    if (it != cells_->end()) {
                        const CachedValue& v = it->second;
                        const char* t = v.kind == CachedValue::kBool    ? "b"
                                        : v.kind == CachedValue::kError ? "e"
                                                                        : "str";
                        cell_ = &v;
                        cellDepth_ = depth;
                        ok = StartElement({"t"}) &&
                             (v.kind == CachedValue::kEmpty ||
                              xmlTextWriterWriteAttribute(writer_, X("t"), X(t)) >= 0) &&
                             (!empty || EndCell());
                        break;
                    }
                }
                if (protection_ && depth == 1 && NameIs("sheetProtection")) {
                    ok = StartElement({"password"});
                    for (const auto& [name, value] : *protection_)
                        ok = ok && xmlTextWriterWriteAttribute(writer_, X(name.c_str()),
                                                               X(value.c_str())) >= 0;
                } else {
                    ok = StartElement({});
                }
                if (empty) ok = ok && xmlTextWriterEndElement(writer_) >= 0;
                break;
            }
            case XML_READER_TYPE_END_ELEMENT:
                ok = cell_ && depth == cellDepth_ ? EndCell()
                                                  : xmlTextWriterEndElement(writer_) >= 0;
                break;
            case XML_READER_TYPE_TEXT:
            case XML_READER_TYPE_WHITESPACE:
            case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
                ok = xmlTextWriterWriteString(writer_, xmlTextReaderConstValue(reader_)) >= 0;
                break;
            case XML_READER_TYPE_CDATA:
                ok = xmlTextWriterWriteCDATA(writer_, xmlTextReaderConstValue(reader_)) >= 0;
                break;
            default:  // the writer writes no comments, instructions or document types
                break;
        }
        return ok || Fail();
    }

    zip_t* from_;
    std::string part_;
    const std::map<std::string, CachedValue>* cells_;
    const std::vector<std::pair<std::string, std::string>>* protection_;
    time_t mtime_ = 0;
    zip_file_t* in_ = nullptr;
    xmlTextReaderPtr reader_ = nullptr;
    xmlTextWriterPtr writer_ = nullptr;
    std::string out_;  // written, not yet handed on
    size_t at_ = 0;    // handed on of out_
    bool done_ = false;
    const CachedValue* cell_ = nullptr;  // the cell being written, when it takes a cached value
    int cellDepth_ = -1;
    int skipDepth_ = -1;  // the depth of an element left out, while inside it
    std::string error_;
    zip_error_t zipError_{};
};

void Package::Replace(const std::string& part, SheetStream& source) {
    if (!error_.empty()) return;
    source.Stamp();
    zip_source_t* src = zip_source_function(zip_, &SheetStream::Source, &source);
    if (!src) {
        error_ = zip_strerror(zip_);
        return;
    }
    if (zip_file_add(zip_, part.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
        zip_source_free(src);
        error_ = zip_strerror(zip_);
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

// A written package in memory, its parts unpacked as streams.
class Archive {
  public:
    explicit Archive(std::string_view bytes) {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
        zip_ = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
        if (source && !zip_) zip_source_free(source);
        zip_error_fini(&error);
        if (!zip_) throw DamagedPackage("it does not open as an archive");
    }
    ~Archive() { zip_discard(zip_); }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // Hands each block of the part to `take` as it unpacks; the archive's checksum of the whole
    // part is checked at its end.
    template <class Take>
    void Unpack(const std::string& part, Take take) const {
        zip_file_t* file = zip_fopen(zip_, part.c_str(), 0);
        if (!file) throw DamagedPackage("its part " + part + " cannot be unpacked");
        std::unique_ptr<char[]> block(new char[kBlock]);
        zip_int64_t got = 0;
        while ((got = zip_fread(file, block.get(), kBlock)) > 0)
            take(std::string_view(block.get(), static_cast<size_t>(got)));
        std::string why = got < 0 ? zip_file_strerror(file) : "";
        zip_fclose(file);
        if (got < 0) throw DamagedPackage("its part " + part + " cannot be unpacked (" + why + ")");
    }

    // Parses the part as it unpacks, building nothing: it must be well-formed XML to its end.
    void Parse(const std::string& part) const {
        xmlSAXHandler none{};
        none.initialized = XML_SAX2_MAGIC;
        using Context = std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)>;
        Context parser(xmlCreatePushParserCtxt(&none, nullptr, nullptr, 0, part.c_str()),
                       xmlFreeParserCtxt);
        if (!parser) throw std::bad_alloc();
        xmlCtxtUseOptions(parser.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        Unpack(part, [&](std::string_view block) {
            xmlParseChunk(parser.get(), block.data(), static_cast<int>(block.size()), 0);
        });
        xmlParseChunk(parser.get(), nullptr, 0, 1);
        if (!parser->wellFormed) throw DamagedPackage("its part " + part + " is damaged");
    }

  private:
    static constexpr zip_uint64_t kBlock = 1 << 16;
    zip_t* zip_ = nullptr;
};

}  // namespace

std::string FixPackage(const std::string& path, const PackageFixes& fixes) {
    Package zip(path);
    if (!zip.Ok()) return zip.Error();
    std::set<int> sheets;
    for (const auto& [sheet, list] : fixes.cells) sheets.insert(sheet);
    for (const auto& [sheet, list] : fixes.protection) sheets.insert(sheet);
    // The sheets are read from the package as written while the new one is made.
    Package written(path, ZIP_RDONLY);
    if (!sheets.empty() && !written.Ok()) return written.Error();
    std::vector<std::unique_ptr<SheetStream>> streams;
    for (int sheet : sheets) {
        std::string part = "xl/worksheets/sheet" + std::to_string(sheet) + ".xml";
        auto cells = fixes.cells.find(sheet);
        auto protection = fixes.protection.find(sheet);
        streams.push_back(std::make_unique<SheetStream>(
            written.Zip(), part, cells == fixes.cells.end() ? nullptr : &cells->second,
            protection == fixes.protection.end() ? nullptr : &protection->second));
        zip.Replace(part, *streams.back());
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
    std::string closed = zip.Close();
    for (const auto& stream : streams)
        if (!stream->Error().empty()) return stream->Error();
    return closed;
}

std::string CheckPackage(const std::string& path, size_t sheets,
                         const std::set<std::string>* written) {
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
        if (size >= 0) {
            bytes.resize(static_cast<size_t>(size));
            in.seekg(0);
            in.read(bytes.data(), size);
        }
        if (size < 0 || !in) return "the file written cannot be read back";
    }
    try {
        PackageParts parts(bytes);
        if (!parts.Ok() || !parts.Problem().empty()) throw DamagedPackage(parts.Problem());
        const std::string book = "xl/workbook.xml";
        const auto rels = ReadRelationships(parts, book);
        std::set<std::string> sheetParts;
        XmlPull xml(parts, book);
        while (xml.Next()) {
            if (!xml.Start() || !xml.Is("sheet")) continue;
            auto it = rels.find(xml.AttributeInOr(ns::kRelationships, "id"));
            if (it == rels.end() || !parts.Has(it->second.target))
                throw DamagedPackage("its sheet '" + xml.AttributeOr("name") + "' has no part");
            sheetParts.insert(it->second.target);
        }
        if (sheetParts.size() != sheets)
            throw DamagedPackage("it holds " + std::to_string(sheetParts.size()) + " of the " +
                                 std::to_string(sheets) + " sheets");
        // Every part unpacks whole and every XML part is well-formed to its end. The sheets go
        // through the parser alone: the pull reader would cost about as much as writing them.
        const Archive archive(bytes);
        for (const std::string& part : parts.Names()) {
            if (written && !written->count(part)) {
                archive.Unpack(part, [](std::string_view) {});
            } else if (sheetParts.count(part)) {
                archive.Parse(part);
            } else if (part.ends_with(".xml") || part.ends_with(".rels")) {
                XmlPull pull(parts, part);
                while (pull.NextNode()) {
                }
            } else {
                archive.Unpack(part, [](std::string_view) {});
            }
        }
    } catch (const DamagedPackage& e) {
        return std::string("the file written does not read back as a workbook: ") + e.what();
    }
    return "";
}

}  // namespace excel
