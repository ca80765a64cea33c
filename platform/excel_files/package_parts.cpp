// The parts of a workbook package: libzip over the bytes in memory, libxml2's pull reader over
// each XML part as it unpacks. Part of the workbook file module.
#include "platform/excel_files/package_parts.h"

#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "runtime/csv.h"
#include "runtime/strings.h"

namespace excel {

namespace {

// "2.1 GB", "512 MB": a size for a message.
std::string Size(uint64_t bytes) {
    // Megabytes below 1024 are rounded up, so 1.2 MB shows as "2 MB". From 1024 on, one decimal of
    // gigabytes is shown: 1536 MB gives "1.5 GB".
    const double mb = static_cast<double>(bytes) / (1 << 20);
    char text[32];
    if (mb >= 1024)
        std::snprintf(text, sizeof text, "%.1f GB", mb / 1024);
    else
        std::snprintf(text, sizeof text, "%.0f MB", std::ceil(mb));
    return text;
}

// Why libzip could not open the bytes as an archive, as the user may read it.
std::string OpenFailure(int code) {
    // The codes users meet most get their own words; any other code is told in libzip's own text
    // for it.
    switch (code) {
        case ZIP_ER_NOZIP:
            return "it is cut short or damaged (the list of its parts that ends every zip archive "
                   "is missing)";
        case ZIP_ER_INCONS:
        case ZIP_ER_CRC:
            return "it is damaged (its list of parts does not agree with the parts)";
        case ZIP_ER_MEMORY:
            return "it needs more memory than there is";
        default: {
            zip_error_t e;
            zip_error_init_with_code(&e, code);
            std::string why = zip_error_strerror(&e);
            zip_error_fini(&e);
            return "it is damaged (" + why + ")";
        }
    }
}

}  // namespace

// The buffer source is made with freep 0, so libzip reads the caller's bytes in place and never
// frees them; they must outlive this object. When opening fails, the source is freed here because
// no archive took it. zip_ stays null and problem_ says why, so Has, Read and Names then find
// nothing.
PackageParts::PackageParts(std::string_view bytes) : packedSize_(bytes.size()) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_ = src ? zip_open_from_source(src, ZIP_RDONLY, &error) : nullptr;
    if (!zip_) {
        if (src) zip_source_free(src);
        problem_ = OpenFailure(zip_error_code_zip(&error));
        zip_error_fini(&error);
        return;
    }
    zip_error_fini(&error);
    // What the archive says its parts unpack to, before any is unpacked: a zip bomb that tells
    // the truth is refused at once (one that lies is stopped as it unpacks).
    uint64_t total = 0;
    const zip_int64_t n = zip_get_num_entries(zip_, 0);
    std::set<std::string> names;
    // Stops at the first problem, so problem_ holds one reason.
    for (zip_int64_t i = 0; i < n && problem_.empty(); ++i) {
        // A name the archive holds twice reads as one part here and maybe the other elsewhere.
        if (const char* name = zip_get_name(zip_, static_cast<zip_uint64_t>(i), 0);
            name && !names.insert(name).second) {
            problem_ = "it holds two parts named " + std::string(name) +
                       ", of which another program may read the other";
            break;
        }
        // An entry whose stat gives no sizes escapes these checks; its bytes are still counted by
        // Unpacked when an XmlPull reads it.
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip_, static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
            !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE))
            continue;
        // An entry without a name is called by its index, as "#3".
        const std::string name = st.valid & ZIP_STAT_NAME ? st.name : "#" + std::to_string(i);
        // Each size is capped at one past the workbook budget before it is added. The loop ends as
        // soon as total passes the budget, so total stays below twice the budget and never
        // overflows.
        total += std::min<uint64_t>(st.size, budget::kUnpackedBytes + 1);
        // The checks run in order: one part's size, then its inflation (only above
        // kInflationFloor), then the running total. Dividing the unpacked size, instead of
        // multiplying the packed one, keeps the ratio test from overflowing. A packed size of 0
        // fails it once the part is above the floor.
        if (st.size > budget::kPartBytes)
            problem_ = "its part " + name + " would unpack to " + Size(st.size) +
                       ", more than the " + Size(budget::kPartBytes) + " a workbook's part may";
        else if (st.size > budget::kInflationFloor && st.size / budget::kInflation > st.comp_size)
            problem_ = "its part " + name + " would unpack to " + Size(st.size) + ", more than " +
                       std::to_string(budget::kInflation) +
                       " times its packed size, which no workbook's part does";
        else if (total > budget::kUnpackedBytes)
            problem_ = "its parts would unpack to more than the " + Size(budget::kUnpackedBytes) +
                       " a workbook may";
    }
}

PackageParts::~PackageParts() {
    if (zip_) zip_discard(zip_);  // frees the source too
}

// Const but adds to the mutable unpacked_, so every block that every XmlPull over this package
// unpacks counts toward one total. This repeats the constructor's total and inflation tests on the
// bytes actually produced, which catches an archive whose stated sizes lie. The throw reaches
// Input::Read, which turns it into a refusal.
void PackageParts::Unpacked(uint64_t bytes, const std::string& part) const {
    unpacked_ += bytes;
    if (unpacked_ > budget::kUnpackedBytes)
        throw DamagedPackage("its parts unpack to more than the " + Size(budget::kUnpackedBytes) +
                             " a workbook may (reading " + part + ")");
    if (unpacked_ > budget::kInflationFloor && unpacked_ / budget::kInflation > packedSize_)
        throw DamagedPackage("its parts unpack to more than " + std::to_string(budget::kInflation) +
                             " times the package's size (reading " + part +
                             "), which no workbook does");
}

// Exact name match: flags 0 neither ignore case nor strip folders.
bool PackageParts::Has(const std::string& part) const {
    return zip_ && zip_name_locate(zip_, part.c_str(), 0) >= 0;
}

// Reads the whole part in one call into a string sized from the stat. Gives nullopt when the
// package did not open, the stat fails or gives no size, the size is above `most`, or fewer bytes
// arrive. An empty part is returned without a read. Bytes read here are not charged to Unpacked.
std::optional<std::string> PackageParts::Read(const std::string& part, size_t most) const {
    if (!zip_) return std::nullopt;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(zip_, part.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size > most)
        return std::nullopt;
    zip_file_t* f = zip_fopen(zip_, part.c_str(), 0);
    if (!f) return std::nullopt;
    std::string out(static_cast<size_t>(st.size), '\0');
    zip_int64_t got = out.empty() ? 0 : zip_fread(f, out.data(), st.size);
    zip_fclose(f);
    if (got != static_cast<zip_int64_t>(st.size)) return std::nullopt;
    return out;
}

// In archive order; entries whose name libzip cannot give are left out.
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
// nullopt when it climbs out of the package.
std::optional<std::string> Resolve(std::string folder, std::string_view target) {
    // A target that starts with '/' counts from the package root. Empty steps and "." are passed
    // over. For example, from "xl/", "../docProps/app.xml" climbs to "" and gives
    // "docProps/app.xml", while "../../x" climbs past the root and gives nullopt.
    if (!target.empty() && target[0] == '/') {
        folder.clear();
        target.remove_prefix(1);
    }
    while (!target.empty()) {
        size_t slash = target.find('/');
        std::string_view step = target.substr(0, slash);
        if (step == "..") {
            if (folder.empty()) return std::nullopt;
            // Before a step, folder is empty or ends with '/': a step without a slash is only
            // appended last, just before the loop breaks. Dropping that slash lets find_last_of
            // find the parent's slash.
            folder.pop_back();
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

// The relationships of "xl/workbook.xml" are read from "xl/_rels/workbook.xml.rels". With no such
// part the map is empty. Internal targets are resolved from the part's own folder, and external
// ones are kept as written. An Id given twice keeps the later relationship.
std::map<std::string, Relationship> ReadRelationships(const PackageParts& parts,
                                                      const std::string& part) {
    std::map<std::string, Relationship> out;
    size_t slash = part.find_last_of('/');
    std::string folder = slash == std::string::npos ? "" : part.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? part : part.substr(slash + 1);
    const std::string rels = folder + "_rels/" + name + ".rels";
    if (!parts.Has(rels)) return out;
    XmlPull xml(parts, rels);
    while (xml.Next()) {
        if (!xml.Start() || !xml.Is("Relationship")) continue;
        Relationship r;
        std::string type = xml.AttributeOr("Type");
        // Keeps the last segment of the type: ".../relationships/worksheet" gives "worksheet". A
        // type without '/' makes npos + 1 wrap to 0, which keeps the whole type.
        r.type = type.substr(type.find_last_of('/') + 1);
        r.external = xml.AttributeOr("TargetMode") == "External";
        std::string target = xml.AttributeOr("Target");
        if (r.external) {
            r.target = target;
        } else if (auto inside = Resolve(folder, target)) {
            r.target = *inside;
        } else {
            throw DamagedPackage("its part " + rels + " has a relationship to " + target +
                                 ", which lies outside the package");
        }
        out[xml.AttributeOr("Id")] = std::move(r);
    }
    return out;
}

// ---- the bytes to the parser --------------------------------------------------------------

namespace {

// Appends `bytes` to `out` with each byte that is no part of a UTF-8 character read as
// Windows-1252. A character cut at the end waits in `pending` for the next bytes, unless these
// are the `last`. `repaired` is set when a byte was read so.
void AppendRepaired(std::string_view bytes, bool last, std::string& out, std::string& pending,
                    bool* repaired = nullptr) {
    // work holds the pending bytes plus the new ones, so that `bytes` can view them as one run
    // while this call lasts.
    std::string work;
    if (!pending.empty()) {
        work = pending + std::string(bytes);
        bytes = work;
        pending.clear();
    }
    size_t i = 0;
    while (i < bytes.size()) {
        size_t plain = i;
        while (plain < bytes.size() && static_cast<unsigned char>(bytes[plain]) < 0x80) ++plain;
        out.append(bytes.data() + i, plain - i);
        i = plain;
        if (i == bytes.size()) break;
        const auto b = static_cast<unsigned char>(bytes[i]);
        // Only C2–DF, E0–EF and F0–F4 can begin a character. Any other byte of 0x80 or more gets
        // length 1 and is always repaired, whether it is a stray continuation byte, C0, C1 or
        // F5–FF.
        const size_t len = b >= 0xC2 && b <= 0xDF   ? 2
                           : b >= 0xE0 && b <= 0xEF ? 3
                           : b >= 0xF0 && b <= 0xF4 ? 4
                                                    : 1;
        // Only a lead byte whose character runs past the block waits, together with the bytes
        // after it: fewer than four in all. In the last block it is repaired instead. For example,
        // a trailing "\xE9" from a Latin-1 "é" waits, or is read as Windows-1252 if nothing
        // follows.
        if (len > 1 && i + len > bytes.size() && !last) {
            pending.assign(bytes.substr(i));
            break;
        }
        // When the bytes fail as a character, only the lead byte is converted. Scanning goes on at
        // the next byte, so each supposed continuation byte is judged again on its own.
        if (len > 1 && i + len <= bytes.size() && runtime::IsUtf8(bytes.substr(i, len))) {
            out.append(bytes.data() + i, len);
            i += len;
        } else {
            out += runtime::CsvTextAsUtf8(bytes.substr(i, 1));
            ++i;
            if (repaired) *repaired = true;
        }
    }
}

}  // namespace

// The markup of a part's bytes as they pass to the parser, told apart just far enough to refuse
// what no workbook's part holds before the parser spends time or memory on it: a document type,
// a start tag of more attributes than the budget's, more namespace declarations in force than
// its, or more bytes of comments and processing instructions than its. Zero bytes are passed
// over, so that UTF-16 is scanned alike.
class Markup {
  public:
    // The state lasts across calls, so a tag cut between two blocks is read on as one. Skipping
    // zero bytes makes UTF-16 "<\0a\0" scan as "<a".
    void Scan(std::string_view bytes, const std::string& part) {
        for (char ch : bytes)
            if (ch != '\0') Step(ch, part);
    }

  private:
    enum class State { kText, kOpen, kBang, kComment, kInstruction, kData, kStart, kValue, kEnd };

    void Step(char ch, const std::string& part) {
        switch (state_) {
            case State::kText:
                if (ch == '<') state_ = State::kOpen;
                break;
            // The byte after '<' decides the kind. "<?" charges its 2 bytes at once. Any other
            // byte that is not '!' or '/' begins a start tag and is the first byte of the
            // element's name.
            case State::kOpen:
                word_.clear();
                if (ch == '!') {
                    state_ = State::kBang;
                } else if (ch == '?') {
                    state_ = State::kInstruction;
                    Note(2, part);
                } else if (ch == '/') {
                    state_ = State::kEnd;
                } else {
                    state_ = State::kStart;
                    attributes_ = declared_ = 0;
                    inName_ = true;
                    gap_ = false;  // the element's own name
                }
                last_ = ch;
                break;
            // word_ gathers the bytes after "<!" while they are still a prefix of one of the four
            // words. "<!ELEMENT" stays at "E", which is a prefix of ENTITY, then falls back to
            // text at "EL". "<!--" charges its 4 bytes.
            case State::kBang:
                word_ += ch;
                if (word_ == "--") {
                    state_ = State::kComment;
                    Note(4, part);
                    // Clearing the last two bytes keeps the opener's "--" from counting toward
                    // "-->", so "<!-->" does not end the comment.
                    last_ = trail_ = '\0';
                } else if (word_ == "[CDATA[") {
                    state_ = State::kData;
                    last_ = trail_ = '\0';
                } else if (word_ == "DOCTYPE" || word_ == "ENTITY") {
                    throw DamagedPackage(
                        "its part " + part +
                        " declares a document type, which no workbook's part does");
                } else if (!Begins("--") && !Begins("[CDATA[") && !Begins("DOCTYPE") &&
                           !Begins("ENTITY")) {
                    state_ = State::kText;  // no markup: the parser says what is wrong
                }
                break;
            // Every byte of a comment is charged until "-->" is seen through the last two bytes.
            case State::kComment:
                Note(1, part);
                if (ch == '>' && last_ == '-' && trail_ == '-') state_ = State::kText;
                trail_ = last_;
                last_ = ch;
                break;
            case State::kInstruction:
                Note(1, part);
                if (ch == '>' && last_ == '?') state_ = State::kText;
                last_ = ch;
                break;
            // CDATA bytes are not charged, and a '<' inside it is no markup; "]]>" ends the
            // section.
            case State::kData:
                if (ch == '>' && last_ == ']' && trail_ == ']') state_ = State::kText;
                trail_ = last_;
                last_ = ch;
                break;
            case State::kStart:
                StartTag(ch, part);
                break;
            // A quoted value is skipped up to its matching quote, so a '>' or '=' inside it
            // neither ends the tag nor counts as an attribute.
            case State::kValue:
                if (ch == quote_) state_ = State::kStart;
                break;
            // An end tag's '>' takes the declarations of the innermost open element out of force.
            // With no open scope, as in unbalanced markup, nothing changes.
            case State::kEnd:
                if (ch == '>') {
                    state_ = State::kText;
                    if (!scopes_.empty()) {
                        inScope_ -= scopes_.back();
                        scopes_.pop_back();
                    }
                }
                break;
        }
    }

    // A start tag's byte: its name, then attribute names, each '=' and its quoted value.
    void StartTag(char ch, const std::string& part) {
        const bool blank = ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
        if (ch == '"' || ch == '\'') {
            quote_ = ch;
            state_ = State::kValue;
        } else if (ch == '=') {
            if (++attributes_ > budget::kAttributes)
                throw DamagedPackage("its part " + part + " has an element of more than " +
                                     std::to_string(budget::kAttributes) +
                                     " attributes, which no workbook's part has");
            if (word_ == "xmlns" || word_.rfind("xmlns:", 0) == 0) {
                ++declared_;
                if (inScope_ + declared_ > budget::kNamespacesInScope)
                    throw DamagedPackage("its part " + part + " declares more than " +
                                         std::to_string(budget::kNamespacesInScope) +
                                         " namespaces in force at once, which no workbook's "
                                         "part does");
            }
            word_.clear();
            gap_ = false;
        } else if (ch == '>') {
            state_ = State::kText;
            if (last_ != '/') {  // an empty element's declarations end with it
                scopes_.push_back(declared_);
                inScope_ += declared_;
            }
        } else if (blank) {
            inName_ = false;
            gap_ = true;  // the name ends; "name = value" may still follow
        } else if (!inName_) {
            if (gap_) word_.clear();
            gap_ = false;
            if (word_.size() < 8) word_ += ch;
        }
        last_ = ch;
    }

    // Whether word_ so far begins `whole`.
    bool Begins(std::string_view whole) const { return whole.substr(0, word_.size()) == word_; }

    // Charges are summed over the whole part, not per comment. The budget is in bytes and the
    // message gives it in MB by shifting 20 bits.
    void Note(uint64_t bytes, const std::string& part) {
        comments_ += bytes;
        if (comments_ > budget::kCommentBytes)
            throw DamagedPackage("its part " + part + " holds more than " +
                                 std::to_string(budget::kCommentBytes >> 20) +
                                 " MB of comments and processing instructions, which no "
                                 "workbook's part does");
    }

    State state_ = State::kText;
    // Also holds whatever follows "<!" while it is still a prefix of the keywords.
    std::string word_;  // of a markup declaration, or the start of an attribute's name
    // last_ and trail_ are the last two bytes, used to see "-->", "?>", "]]>" and "/>"; quote_ is
    // the quote that opened the current value.
    char last_ = '\0', trail_ = '\0', quote_ = '"';
    bool inName_ = false, gap_ = false;
    size_t attributes_ = 0, declared_ = 0;  // of the start tag being read
    // One entry per open element, pushed at '>' and popped at its end tag; inScope_ is their sum.
    std::vector<size_t> scopes_;            // declarations of each open element
    size_t inScope_ = 0;
    uint64_t comments_ = 0;
};

// A part's bytes as the parser asks for them: unpacked a block at a time, refused when they
// declare a document type, and with bytes that are no UTF-8 (in a part of that encoding) read as
// Windows-1252.
struct XmlPull::Input {
    // Null when the part is read from memory; then nothing is charged to a budget and no repair is
    // reported.
    const PackageParts* parts = nullptr;
    zip_file_t* file = nullptr;
    std::string_view memory;
    // Counts down as blocks arrive, so a part longer or shorter than stated is caught in Fill.
    uint64_t left = 0;  // of what the archive says the part holds
    std::string part;
    std::string refused;  // why the bytes stopped
    bool eof = false;

    enum class Encoding { kUnknown, kUtf8, kOther } encoding = Encoding::kUnknown;
    // Held back from the parser until at least 512 bytes, or the whole part, are in.
    std::string head;     // the first bytes, until their encoding is known
    std::string pending;  // a character cut at the end of a block
    std::string out;      // bytes for the parser
    size_t outAt = 0;

    Markup markup;  // what the parser would be asked to hold, counted before it sees it

    ~Input() {
        if (file) zip_fclose(file);
    }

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
        // The buffer is emptied once drained, so `out` holds at most what one Fill appended.
        if (in->outAt == in->out.size()) {
            in->out.clear();
            in->outAt = 0;
        }
        return static_cast<int>(n);
    }

    // The block is 64 KiB on the stack. A file asks for left + 1 bytes: with 10 left it asks for
    // 11, and getting 11 shows more than the archive says. Each block is charged to the package's
    // Unpacked before it is used. Memory is cut into slices of the same size.
    void Fill() {
        char block[1 << 16];
        std::string_view chunk;
        if (file) {
            // One byte more than the archive says is left shows a part that holds more.
            const auto want = static_cast<zip_uint64_t>(std::min<uint64_t>(sizeof block, left + 1));
            zip_int64_t got = zip_fread(file, block, want);
            if (got < 0)
                throw DamagedPackage("its part " + part + " cannot be unpacked (" +
                                     zip_file_strerror(file) + ")");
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
        // For a file this happens only once left has reached 0 and a read gives nothing; any
        // earlier empty read has already thrown as cut short.
        eof = chunk.empty();
        if (encoding == Encoding::kUnknown) {
            head += chunk;
            // The encoding is decided once, on the first 512 bytes or the whole of a shorter part,
            // and all of head then passes through Take.
            if (head.size() < 512 && !eof) return;
            encoding = EncodingOf(head);
            Take(head);
            head.clear();
        } else {
            // At the end an empty chunk still goes through Take. With eof set, a character left
            // pending is flushed as repaired bytes.
            Take(chunk);
        }
    }

    // The markup is scanned on the raw bytes before they reach `out`, so a refusal throws before
    // the parser holds them. Only a UTF-8 part is repaired; any other encoding passes as it is.
    void Take(std::string_view bytes) {
        markup.Scan(bytes, part);
        if (encoding == Encoding::kUtf8)
            AppendRepaired(bytes, eof, out, pending, parts ? &parts->repaired_ : nullptr);
        else
            out += bytes;
    }

    // UTF-8 unless a byte-order mark, the first bytes or the declaration say otherwise.
    static Encoding EncodingOf(std::string_view bytes) {
        if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return Encoding::kUtf8;
        if (bytes.size() >= 2 &&
            (bytes[0] == '\0' || bytes[1] == '\0' || static_cast<unsigned char>(bytes[0]) >= 0xFE))
            return Encoding::kOther;
        if (bytes.substr(0, 5) != "<?xml") return Encoding::kUtf8;
        std::string_view declaration = bytes.substr(0, bytes.find("?>"));
        size_t at = declaration.find("encoding");
        if (at == std::string_view::npos) return Encoding::kUtf8;
        size_t quote = declaration.find_first_of("\"'", at);
        if (quote == std::string_view::npos) return Encoding::kUtf8;
        size_t end = declaration.find(declaration[quote], quote + 1);
        std::string name(declaration.substr(quote + 1, end - quote - 1));
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return name == "utf-8" || name == "utf8" ? Encoding::kUtf8 : Encoding::kOther;
    }
};

namespace {

// Swallows libxml2's generic messages, so the parser writes nothing of its own.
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

// A missing part, or a package that did not open, throws before any reading. left starts at the
// stated size, and Input's destructor closes the zip file.
XmlPull::XmlPull(const PackageParts& parts, std::string part)
    : input_(std::make_unique<Input>()), part_(std::move(part)) {
    input_->parts = &parts;
    input_->part = part_;
    zip_stat_t st;
    zip_stat_init(&st);
    if (!parts.zip_ || zip_stat(parts.zip_, part_.c_str(), 0, &st) != 0 ||
        !(st.valid & ZIP_STAT_SIZE))
        throw DamagedPackage("its part " + part_ + " is missing");
    input_->file = zip_fopen(parts.zip_, part_.c_str(), 0);
    if (!input_->file)
        throw DamagedPackage("its part " + part_ + " cannot be unpacked (" +
                             zip_strerror(parts.zip_) + ")");
    input_->left = st.size;
    Open();
}

// Only a view of the bytes is kept, so they must outlive this reader. Nothing is charged to a
// package budget.
XmlPull::XmlPull(std::string_view bytes, std::string part)
    : input_(std::make_unique<Input>()), part_(std::move(part)) {
    input_->memory = bytes;
    input_->part = part_;
    Open();
}

// Input::Read feeds the parser and input_ stays owned by XmlPull, since no close callback is
// given.
void XmlPull::Open() {
    // libxml2's own lines on the error stream: what went wrong is told in our message.
    xmlSetGenericErrorFunc(nullptr, Silent);
    // No entity is substituted and no document type loaded (the options leave both out), nothing
    // is fetched from the network, and the parser keeps its limits.
    reader_ = xmlReaderForIO(&Input::Read, nullptr, input_.get(), part_.c_str(), nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // A reader that cannot be made throws through Check, with the refusal if Input gave one.
    if (!reader_) Check(-1);
    xmlTextReaderSetStructuredErrorHandler(reader_, Complaint, &error_);
}

XmlPull::~XmlPull() {
    if (reader_) xmlFreeTextReader(reader_);
}

// Input's refusal comes before the parser's complaint, because a refused read is what made the
// parse fail. Otherwise the first complaint kept by Complaint, if any, is added to the message.
void XmlPull::Check(int result) {
    if (result >= 0) return;
    if (!input_->refused.empty()) throw DamagedPackage(input_->refused);
    throw DamagedPackage("its part " + part_ + " is damaged" +
                         (error_.empty() ? "" : " (" + error_ + ")"));
}

// A second guard behind Markup: any document type, entity or entity reference node the reader
// reports also throws.
void XmlPull::Refuse(int type) {
    if (type == XML_READER_TYPE_DOCUMENT_TYPE || type == XML_READER_TYPE_ENTITY ||
        type == XML_READER_TYPE_ENTITY_REFERENCE)
        throw DamagedPackage("its part " + part_ +
                             " declares a document type, which no workbook's part does");
}

namespace {

// A null string gives an empty view. The view points into the reader's memory and is not a copy,
// so a caller keeping text must copy it.
std::string_view View(const xmlChar* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

}  // namespace

// Text is passed over; only element starts and ends are returned.
bool XmlPull::Next() {
    while (NextNode())
        if (!text_) return true;
    return false;
}

// "<a/>" yields one element node, so pendingEnd_ makes the next call report its end with the same
// name_, namespace_ and depth_, as for "<a></a>". Comments, instructions and other node kinds are
// passed over. depth_ counts from 1 at the root element.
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

// Matched by the qualified name as written; libxml2's copy is freed after it is copied into the
// string.
std::optional<std::string> XmlPull::Attribute(const char* name) const {
    xmlChar* v = xmlTextReaderGetAttribute(reader_, reinterpret_cast<const xmlChar*>(name));
    if (!v) return std::nullopt;
    std::string out(View(v));
    xmlFree(v);
    return out;
}

// Matched by namespace URI and local name; libxml2 takes them in the order name, then namespace.
std::optional<std::string> XmlPull::AttributeIn(const char* nameSpace, const char* name) const {
    xmlChar* v = xmlTextReaderGetAttributeNs(reader_, reinterpret_cast<const xmlChar*>(name),
                                             reinterpret_cast<const xmlChar*>(nameSpace));
    if (!v) return std::nullopt;
    std::string out(View(v));
    xmlFree(v);
    return out;
}

// Local names only, so "r:id" and "id" both give "id". The reader is moved back to the element so
// reading goes on from it.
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

// Called at a start tag. It joins the text and CDATA of everything inside, nested elements
// included, so "<p>a<b>c</b>d</p>" gives "acd". It stops at the end tag of the same depth and
// leaves the reader there with start_ false. An empty element only gives up its pending end and
// returns "".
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

// From a start tag, reads until that element's end, which is the first end at its depth. An empty
// element only gives up its pending end. The end of the part also stops it.
void XmlPull::Skip() {
    if (pendingEnd_) {
        Next();
        return;
    }
    const int depth = depth_;
    while (Next())
        if (End() && Depth() == depth) return;
}

// Leading spaces and one '+' are passed over, since from_chars takes no '+'. Bytes after the
// number are ignored, so "12px" gives 12. An absent or empty text, one that is no number, or one
// that reads as infinite or NaN gives the fallback.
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

// Truncates toward zero: "2.9" gives 2 and "-2.9" gives -2. Beyond ±9e15, just under 2^53, the
// fallback is given, so every integer returned was held exactly by the double.
int64_t IntegerOr(const std::optional<std::string>& text, int64_t fallback) {
    double v = NumberOr(text, double(fallback));
    if (!(v >= -9e15 && v <= 9e15)) return fallback;
    return static_cast<int64_t>(v);
}

// Spaces are trimmed at both ends, and only digits are taken, so "  42 " gives 42 while "-1" and
// "" give nullopt. Eighteen digits at most keep v * 10 within int64. A value above `most` gives
// nullopt.
std::optional<int64_t> WholeNumber(std::string_view text, int64_t most) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty() || text.size() > 18) return std::nullopt;
    int64_t v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        v = v * 10 + (ch - '0');
    }
    if (v > most) return std::nullopt;
    return v;
}

namespace {

int HexDigit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// The code point of an escape "_xHHHH_" at text[at]; -1 when there is none.
int32_t EscapeAt(std::string_view text, size_t at) {
    if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_')
        return -1;
    int32_t cp = 0;
    for (size_t k = at + 2; k < at + 6; ++k) {
        int d = HexDigit(text[k]);
        if (d < 0) return -1;
        cp = cp * 16 + d;
    }
    return cp;
}

void AppendUtf8(std::string& out, uint32_t cp) {
    const char32_t ch = cp;
    out += runtime::ToU8(std::u32string_view(&ch, 1));
}

}  // namespace

// A text without "_x" is returned untouched. A high half followed by an escaped low half makes one
// character: "_xD83D__xDE00_" gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Any other code
// point, 0 included, is appended as UTF-8.
std::string DecodeEscapes(std::string text) {
    if (text.find("_x") == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        int32_t cp = EscapeAt(text, i);
        if (cp < 0) {
            out += text[i++];
            continue;
        }
        i += 7;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A character past the first plane, as its two halves.
            int32_t low = EscapeAt(text, i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out,
                           0x10000 + ((uint32_t(cp) - 0xD800) << 10) + (uint32_t(low) - 0xDC00));
                i += 7;
                continue;
            }
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            // i is already past the escape, so i - 7 is where its 7 bytes begin; a lone low half,
            // or a high half with no low one after it, is kept this way.
            out.append(text, i - 7, 7);  // half a character stands as written
            continue;
        }
        AppendUtf8(out, static_cast<uint32_t>(cp));
    }
    return out;
}

// Bytes that are no UTF-8 are first read as Windows-1252 in one pass; with last set, nothing is
// left pending. Bytes below 0x20 other than tab and newline become escapes: a CR becomes
// "_x000D_". The snprintf writes the 7 bytes and a NUL into 8.
std::string EncodeEscapes(std::string_view original) {
    std::string repaired, pending;
    std::string_view text = original;
    if (!runtime::IsUtf8(text)) {
        AppendRepaired(text, true, repaired, pending);
        text = repaired;
    }
    auto escape = [](std::string& out, uint32_t cp) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "_x%04X_", static_cast<unsigned>(cp));
        out += hex;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 && b != '\t' && b != '\n') {
            escape(out, b);
        } else if (b == '_' && EscapeAt(text, i) >= 0) {
            escape(out, '_');
        } else if (b == 0xEF && text.substr(i, 3) >= "\xEF\xBF\xBE" &&
                   text.substr(i, 3) <= "\xEF\xBF\xBF") {
            escape(out, static_cast<unsigned char>(text[i + 2]) == 0xBE ? 0xFFFE : 0xFFFF);
            // Together with the loop's step this passes all three bytes of the character.
            i += 2;
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

}  // namespace excel
