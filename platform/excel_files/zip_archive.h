#pragma once
// A zip archive (libzip), the one way the workbook file module opens one: read from bytes in
// memory or from a file, or written anew into a file entry by entry (from bytes, from a stream
// that gives them as the archive is written, or copied packed as another archive holds them).
// Part of the workbook file module.
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct zip;
struct zip_file;

namespace excel {

// How an entry added to a ZipArchive is packed, and its time (now, when none).
struct ZipPacking {
    bool fast = false;  // deflate's quickest level, for a part written anew
    std::optional<time_t> mtime = std::nullopt;
};

class ZipArchive {
  public:
    // The archive in `bytes` (kept by the caller while this lives), to read.
    static ZipArchive InMemory(std::string_view bytes);
    // The archive in the file at `path`, to read.
    static ZipArchive FromFile(const std::string& path);
    // A new archive, to write: the file at `path` is made (or replaced) on Close(), not before.
    static ZipArchive Create(const std::string& path);

    ZipArchive(ZipArchive&& other) noexcept;
    ZipArchive& operator=(ZipArchive&& other) noexcept;
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;
    // An archive being written that was not closed is discarded: its file stays as it was.
    ~ZipArchive();

    bool Ok() const { return zip_ != nullptr; }
    // Why it did not open, or the first entry it could not add: libzip's text; "" when neither.
    const std::string& Error() const { return error_; }
    // libzip's code (ZIP_ER_...) of why it did not open; 0 when it opened.
    int OpenCode() const { return openCode_; }

    // ---- reading

    // What the archive's list of entries says of one.
    struct Entry {
        std::string name;
        std::optional<uint64_t> size, packedSize;  // unpacked and packed, when it says them
        std::optional<time_t> mtime;
        std::optional<uint32_t> crc;  // the checksum (CRC-32) of its unpacked bytes
        // The Unix file mode the archive gives the entry (a regular file's, a folder's, a
        // symbolic link's...), when it gives one.
        std::optional<uint32_t> mode;
    };
    size_t Count() const;
    // The entry's name by its place in the list; nullopt when there is none.
    std::optional<std::string> NameAt(size_t index) const;
    // Every entry's name, in the archive's order.
    std::vector<std::string> Names() const;
    bool Has(const std::string& name) const;
    std::optional<Entry> Stat(const std::string& name) const;
    std::optional<Entry> Stat(size_t index) const;
    // The entry's bytes when it unpacks to at most `most` bytes; nullopt when it is not there,
    // is larger or cannot be unpacked. Read in one go, short of the end where Unpacking checks
    // the checksum.
    std::optional<std::string> Read(const std::string& name, uint64_t most) const;

    // An entry as it unpacks, a block at a time; the archive's checksum of the whole entry is
    // checked as its last bytes are read.
    class Unpacking {
      public:
        Unpacking(Unpacking&& other) noexcept;
        Unpacking& operator=(Unpacking&& other) noexcept;
        Unpacking(const Unpacking&) = delete;
        Unpacking& operator=(const Unpacking&) = delete;
        ~Unpacking();
        // False when the entry is not there or did not open (Error() says why).
        bool Ok() const { return file_ != nullptr; }
        // The next bytes into `buffer`, at most `size`: how many, 0 at the end, -1 when the entry
        // cannot be unpacked further (Error() says why).
        int64_t Read(char* buffer, size_t size);
        const std::string& Error() const { return error_; }

      private:
        friend class ZipArchive;
        Unpacking() = default;
        zip_file* file_ = nullptr;
        std::string error_;
    };
    Unpacking Unpack(const std::string& name) const;
    // The entries' names in the archive `bytes` as its list of entries holds them, byte for byte
    // (libzip gives a NUL in a name as a blank), in its order; nullopt when the list cannot be
    // found or read.
    static std::optional<std::vector<std::string>> RawNames(std::string_view bytes);

    // ---- writing

    // What gives an entry's bytes as the archive is written.
    class Stream {
      public:
        virtual ~Stream() = default;
        // Starts from the first byte (again, when the archive asks twice); false when it cannot.
        virtual bool Open() = 0;
        // The next bytes into `buffer`, at most `size`: how many, 0 at the end, -1 on failure.
        virtual int64_t Read(char* buffer, size_t size) = 0;
        virtual void Close() = 0;
    };
    using Packing = ZipPacking;
    // Each adds an entry and returns whether it could; the first failure is kept in Error(), and
    // Close() then writes nothing. The entry of the bytes of `pieces` one after another (kept by
    // the caller until the archive is closed):
    bool Add(const std::string& name, const std::vector<std::string_view>& pieces,
             Packing packing = {});
    // The entry whose bytes `stream` gives as the archive is written (`stream` kept by the
    // caller until the archive is closed):
    bool Add(const std::string& name, Stream& stream, Packing packing = {});
    // The entry `index` of `from` (kept open by the caller until the archive is closed), packed
    // as `from` packs it, under its own name and with its own time:
    bool AddCopy(const ZipArchive& from, size_t index);
    // Writes the archive and closes it: "" when written, else why not (libzip's text; the file
    // stays as it was).
    std::string Close();
    // Closes it without writing anything.
    void Discard();

  private:
    struct Writing;  // what libzip reads as the archive is written
    ZipArchive();
    bool Added(int64_t index, Packing packing);

    zip* zip_ = nullptr;
    std::string error_;
    int openCode_ = 0;
    std::unique_ptr<Writing> writing_;
};

}  // namespace excel
