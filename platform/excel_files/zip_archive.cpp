// A zip archive through libzip. Part of the workbook file module.
#include "platform/excel_files/zip_archive.h"

#include <zip.h>

#include <deque>
#include <utility>

namespace excel {

namespace {

std::string CodeText(int code) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    std::string why = zip_error_strerror(&e);
    zip_error_fini(&e);
    return why;
}

}  // namespace

// The fragments' lists and the streams' states libzip reads when the archive is written.
struct ZipArchive::Writing {
    struct StreamState {
        Stream* stream = nullptr;
        zip_error_t error{};
    };
    std::deque<std::vector<zip_buffer_fragment_t>> fragments;
    std::deque<StreamState> streams;

    ~Writing() {
        for (StreamState& s : streams) zip_error_fini(&s.error);
    }

    // libzip's source callback over a Stream.
    static zip_int64_t Source(void* state, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
        auto* s = static_cast<StreamState*>(state);
        auto failed = [&] {
            zip_error_set(&s->error, ZIP_ER_INTERNAL, 0);
            return zip_int64_t(-1);
        };
        switch (cmd) {
            case ZIP_SOURCE_OPEN:
                return s->stream->Open() ? 0 : failed();
            case ZIP_SOURCE_READ: {
                const int64_t got = s->stream->Read(static_cast<char*>(data), length);
                return got < 0 ? failed() : got;
            }
            case ZIP_SOURCE_CLOSE:
                s->stream->Close();
                return 0;
            case ZIP_SOURCE_STAT: {
                auto* st = static_cast<zip_stat_t*>(data);
                zip_stat_init(st);
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&s->error, data, length);
            case ZIP_SOURCE_FREE:
                return 0;
            case ZIP_SOURCE_SUPPORTS:
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ,
                                                      ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                      ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
            default:
                zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
                return -1;
        }
    }
};

ZipArchive::ZipArchive() = default;

ZipArchive::ZipArchive(ZipArchive&& other) noexcept
    : zip_(std::exchange(other.zip_, nullptr)),
      error_(std::move(other.error_)),
      openCode_(other.openCode_),
      writing_(std::move(other.writing_)) {}

ZipArchive& ZipArchive::operator=(ZipArchive&& other) noexcept {
    if (this != &other) {
        Discard();
        zip_ = std::exchange(other.zip_, nullptr);
        error_ = std::move(other.error_);
        openCode_ = other.openCode_;
        writing_ = std::move(other.writing_);
    }
    return *this;
}

ZipArchive::~ZipArchive() {
    Discard();
}

ZipArchive ZipArchive::InMemory(std::string_view bytes) {
    ZipArchive a;
    zip_error_t error;
    zip_error_init(&error);
    // The buffer source is made with its free flag at 0, so libzip neither copies nor frees the
    // bytes; that is why the caller must keep them while the archive lives.
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    a.zip_ = src ? zip_open_from_source(src, ZIP_RDONLY, &error) : nullptr;
    if (!a.zip_) {
        // zip_open_from_source takes ownership of the source only when it succeeds, so on failure
        // it is freed here.
        if (src) zip_source_free(src);
        a.openCode_ = zip_error_code_zip(&error);
        a.error_ = zip_error_strerror(&error);
    }
    zip_error_fini(&error);
    return a;
}

ZipArchive ZipArchive::FromFile(const std::string& path) {
    ZipArchive a;
    // zip_open writes its error code straight into openCode_; on success the code stays at 0.
    a.zip_ = zip_open(path.c_str(), ZIP_RDONLY, &a.openCode_);
    if (!a.zip_) a.error_ = CodeText(a.openCode_);
    return a;
}

ZipArchive ZipArchive::Create(const std::string& path) {
    ZipArchive a;
    // ZIP_TRUNCATE drops any entries the file already has. writing_ is made only for an archive
    // opened this way, and each Add checks for it, so an archive opened to read refuses additions.
    a.zip_ = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &a.openCode_);
    if (!a.zip_)
        a.error_ = CodeText(a.openCode_);
    else
        a.writing_ = std::make_unique<Writing>();
    return a;
}

size_t ZipArchive::Count() const {
    // libzip returns -1 on failure, so any count that is not positive reads as 0.
    const zip_int64_t n = zip_ ? zip_get_num_entries(zip_, 0) : 0;
    return n > 0 ? static_cast<size_t>(n) : 0;
}

std::optional<std::string> ZipArchive::NameAt(size_t index) const {
    const char* name = zip_ ? zip_get_name(zip_, index, 0) : nullptr;
    if (!name) return std::nullopt;
    return name;
}

std::vector<std::string> ZipArchive::Names() const {
    std::vector<std::string> out;
    // An index whose name libzip cannot give is skipped, so the list can be shorter than Count().
    for (size_t i = 0, n = Count(); i < n; ++i)
        if (auto name = NameAt(i)) out.push_back(std::move(*name));
    return out;
}

bool ZipArchive::Has(const std::string& name) const {
    return zip_ && zip_name_locate(zip_, name.c_str(), 0) >= 0;
}

namespace {

// Each field the stat record does not mark as valid stays nullopt.
ZipArchive::Entry EntryOf(const zip_stat_t& st) {
    ZipArchive::Entry e;
    if (st.valid & ZIP_STAT_NAME) e.name = st.name;
    if (st.valid & ZIP_STAT_SIZE) e.size = st.size;
    if (st.valid & ZIP_STAT_COMP_SIZE) e.packedSize = st.comp_size;
    if (st.valid & ZIP_STAT_MTIME) e.mtime = st.mtime;
    if (st.valid & ZIP_STAT_CRC) e.crc = st.crc;
    return e;
}

}  // namespace

std::optional<ZipArchive::Entry> ZipArchive::Stat(const std::string& name) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (!zip_ || zip_stat(zip_, name.c_str(), 0, &st) != 0) return std::nullopt;
    return EntryOf(st);
}

std::optional<ZipArchive::Entry> ZipArchive::Stat(size_t index) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (!zip_ || zip_stat_index(zip_, index, 0, &st) != 0) return std::nullopt;
    Entry e = EntryOf(st);
    // A mode is given only for entries made on Unix, taken from the high 16 bits of the external
    // attributes: 0x81A40000 gives 0x81A4, which is 0100644, a regular file.
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip_, index, 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX)
        e.mode = attributes >> 16;
    return e;
}

std::optional<std::string> ZipArchive::Read(const std::string& name, uint64_t most) const {
    auto entry = Stat(name);
    // An entry whose size is unknown gives nullopt, and so does one larger than `most`. An entry
    // of size 0 goes on and gives an empty string.
    if (!entry || !entry->size || *entry->size > most) return std::nullopt;
    Unpacking file = Unpack(name);
    if (!file.Ok()) return std::nullopt;
    std::string out(static_cast<size_t>(*entry->size), '\0');
    // An empty entry is not read; its count of 0 then matches its size.
    const int64_t got = out.empty() ? 0 : file.Read(out.data(), out.size());
    // Any count other than the recorded size, including -1, gives nullopt.
    if (got != static_cast<int64_t>(out.size())) return std::nullopt;
    return out;
}

ZipArchive::Unpacking ZipArchive::Unpack(const std::string& name) const {
    Unpacking u;
    u.file_ = zip_ ? zip_fopen(zip_, name.c_str(), 0) : nullptr;
    // When the archive never opened there is no handle to ask, so the error from opening is passed
    // on.
    if (!u.file_) u.error_ = zip_ ? zip_strerror(zip_) : error_;
    return u;
}

ZipArchive::Unpacking::Unpacking(Unpacking&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), error_(std::move(other.error_)) {}

ZipArchive::Unpacking& ZipArchive::Unpacking::operator=(Unpacking&& other) noexcept {
    if (this != &other) {
        // The entry this object held is closed before it takes the other's.
        if (file_) zip_fclose(file_);
        file_ = std::exchange(other.file_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

ZipArchive::Unpacking::~Unpacking() {
    if (file_) zip_fclose(file_);
}

int64_t ZipArchive::Unpacking::Read(char* buffer, size_t size) {
    if (!file_) return -1;
    const zip_int64_t got = zip_fread(file_, buffer, size);
    // The text is kept for Error(), and the -1 is still returned.
    if (got < 0) error_ = zip_file_strerror(file_);
    return got;
}

namespace {

// Reads `size` bytes at `at` as a little-endian number, starting from the last byte, so the bytes
// 0x34 0x12 give 0x1234. The caller must keep at + size within `bytes`.
uint64_t Little(std::string_view bytes, size_t at, size_t size) {
    uint64_t v = 0;
    for (size_t i = size; i-- > 0;) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

}  // namespace

std::optional<std::vector<std::string>> ZipArchive::RawNames(std::string_view bytes) {
    // The end of the list of entries: its record, within the last 64 KB and its own 22 bytes.
    constexpr size_t kEnd = 22, kEnd64 = 56, kLocator = 20, kEntry = 46;
    if (bytes.size() < kEnd) return std::nullopt;
    // `from` is the last place where the 22-byte end record could start.
    const size_t from = bytes.size() - kEnd;
    size_t end = std::string_view::npos;
    // Scans backward from `from` over at most 65535 more bytes, the room a trailing comment can
    // take, and stops at the first signature found, which is the last one in the file. For a
    // 100-byte file it tries offsets 78 down to 0.
    for (size_t at = from + 1; at-- > 0 && from - at <= 0xFFFF;)
        if (bytes.substr(at, 4) == std::string_view("PK\x05\x06", 4)) {
            end = at;
            break;
        }
    if (end == std::string_view::npos) return std::nullopt;
    // The end record holds the total count of entries at offset 10 and the offset of the list at
    // 16.
    uint64_t count = Little(bytes, end + 10, 2), offset = Little(bytes, end + 16, 4);
    // A ZIP64 archive's counts lie in a record of their own, which a locator before this names.
    if (end >= kLocator && bytes.substr(end - kLocator, 4) == std::string_view("PK\x06\x07", 4)) {
        const uint64_t at = Little(bytes, end - kLocator + 8, 8);
        if (bytes.size() < kEnd64 || at > bytes.size() - kEnd64 ||
            bytes.substr(at, 4) != std::string_view("PK\x06\x06", 4))
            return std::nullopt;
        count = Little(bytes, at + 32, 8);
        offset = Little(bytes, at + 48, 8);
    }
    std::vector<std::string> names;
    // Each entry in the list has a 46-byte fixed part, then its name, extra field and comment,
    // whose lengths sit at offsets 28, 30 and 32. With lengths 10, 24 and 0, the next entry starts
    // 80 bytes further on.
    for (uint64_t i = 0, at = offset; i < count; ++i) {
        // `at` is compared with the size before anything is subtracted from it, so an offset past
        // the end cannot wrap around in the unsigned subtraction.
        if (at > bytes.size() || bytes.size() - at < kEntry ||
            bytes.substr(at, 4) != std::string_view("PK\x01\x02", 4))
            return std::nullopt;
        const uint64_t name = Little(bytes, at + 28, 2), extra = Little(bytes, at + 30, 2),
                       comment = Little(bytes, at + 32, 2);
        // The name must fit in the bytes left after the fixed part.
        if (bytes.size() - at - kEntry < name) return std::nullopt;
        names.emplace_back(bytes.substr(at + kEntry, name));
        at += kEntry + name + extra + comment;
    }
    return names;
}

// Every Add ends here. An index of -1 means the entry was not added. Only the first error is kept,
// so a later failure does not hide the cause Close() reports.
bool ZipArchive::Added(int64_t index, Packing packing) {
    if (index < 0) {
        if (error_.empty()) error_ = zip_strerror(zip_);
        return false;
    }
    const auto at = static_cast<zip_uint64_t>(index);
    // `fast` asks for deflate at level 1. If setting either option fails, the entry stays added,
    // but the error now set makes Close() write nothing.
    if ((packing.fast && zip_set_file_compression(zip_, at, ZIP_CM_DEFLATE, 1) != 0) ||
        (packing.mtime && zip_file_set_mtime(zip_, at, *packing.mtime, 0) != 0)) {
        if (error_.empty()) error_ = zip_strerror(zip_);
        return false;
    }
    return true;
}

namespace {

// Adds the source under `name`; the source is freed when it is not taken. -1 on failure.
zip_int64_t AddSource(zip_t* archive, const std::string& name, zip_source_t* source) {
    if (!source) return -1;
    // The name is marked as UTF-8 for the archive.
    const zip_int64_t at = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (at < 0) zip_source_free(source);
    return at;
}

}  // namespace

bool ZipArchive::Add(const std::string& name, const std::vector<std::string_view>& pieces,
                     Packing packing) {
    if (!writing_ || !zip_) return false;
    // Each Add gets its own list in the deque, and libzip reads it only when the archive is
    // closed. The fragments point into the caller's bytes without copying them; const_cast is
    // needed only because libzip's fragment type takes a non-const pointer.
    auto& list = writing_->fragments.emplace_back();
    for (std::string_view p : pieces)
        if (!p.empty())
            list.push_back({reinterpret_cast<zip_uint8_t*>(const_cast<char*>(p.data())), p.size()});
    // When no piece holds any bytes, an empty buffer source is used, which gives an entry of zero
    // bytes.
    zip_source_t* source = list.empty()
                               ? zip_source_buffer(zip_, nullptr, 0, 0)
                               : zip_source_buffer_fragment(zip_, list.data(), list.size(), 0);
    return Added(AddSource(zip_, name, source), packing);
}

bool ZipArchive::Add(const std::string& name, Stream& stream, Packing packing) {
    if (!writing_ || !zip_) return false;
    // The state is created in the deque and its error is set up before libzip can call Source with
    // it.
    auto& state = writing_->streams.emplace_back();
    state.stream = &stream;
    zip_error_init(&state.error);
    return Added(AddSource(zip_, name, zip_source_function(zip_, &Writing::Source, &state)),
                 packing);
}

bool ZipArchive::AddCopy(const ZipArchive& from, size_t index) {
    if (!writing_ || !zip_) return false;
    // The name is looked up first, so an index that is not there gives this module's own message.
    const auto name = from.NameAt(index);
    if (!name) {
        if (error_.empty()) error_ = "the entry to copy is not there";
        return false;
    }
    // Its time said outright: libzip gives a directory's entry the time of the copy.
    const auto entry = from.Stat(index);
    return Added(AddSource(zip_, *name, zip_source_zip(zip_, from.zip_, index, 0, 0, -1)),
                 {.mtime = entry ? entry->mtime : std::nullopt});
}

std::string ZipArchive::Close() {
    if (!zip_) return error_;
    // The archive is written only when no add failed. After success the fragment lists and stream
    // states are released, because libzip has finished reading them.
    if (error_.empty() && zip_close(zip_) == 0) {
        zip_ = nullptr;
        writing_.reset();
        return "";
    }
    // When an add failed, its error is kept in preference to zip_close's. Discarding leaves the
    // file on disk as it was.
    if (error_.empty()) error_ = zip_strerror(zip_);
    Discard();
    return error_;
}

void ZipArchive::Discard() {
    // zip_discard frees the handle without writing. writing_ is reset afterwards, so the stream
    // states outlive libzip's last use of them.
    if (zip_) zip_discard(zip_);
    zip_ = nullptr;
    writing_.reset();
}

}  // namespace excel
