#pragma once
// The temporary files the .xlsx writer library writes each part into before it packs it, made by
// the module rather than by the library: the module defines the library's own call that makes one
// (lxw_tmpfile), which the library's calls reach before its own. Each is a stream whose writes go
// through the system's seam (platform/system/file_writes.h), so that a write that fails is seen
// where it happens, and whose bytes are digested, so that the package can be checked against what
// the library handed to the zip code. Part of the workbook file module.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace excel {

// A part's bytes as a zip archive lists them: their checksum (CRC-32) and how many.
struct PartDigest {
    uint32_t crc = 0;
    uint64_t size = 0;
    auto operator<=>(const PartDigest&) const = default;
    void Add(std::string_view bytes);
};
PartDigest DigestOf(std::string_view bytes);

// What the names of the library's temporary files start with (then six letters of their own).
inline constexpr const char* kScratchName = ".xlsx-writer.";

// Makes the library's temporary files while it lives, in $TMPDIR (or /tmp), each removed as it is
// made. The library finds it through the folder it is given (LibraryFolder), which it hands to
// each call that makes a file: whichever copy of the module's code that call is (a test program
// holds one beside the module's), it finds this one. Elsewhere the library gets the C library's
// own temporary files.
class WriterFiles {
  public:
    WriterFiles();
    WriterFiles(const WriterFiles&) = delete;
    WriterFiles& operator=(const WriterFiles&) = delete;

    // The folder to give the library for its temporary files (its options' tmpdir).
    char* LibraryFolder() { return tag_.data(); }
    // The watch a folder given to the library names; null for any other.
    static WriterFiles* Named(const char* libraryFolder);

    // Why the first write, file or removal that failed did ("" when none did).
    const std::string& Failure() const { return failure_; }
    // Whether the library made its files here: false when its calls reach its own call.
    bool Seen() const { return seen_; }
    // The digest of each file's bytes as written, taken as it closes.
    const std::multiset<PartDigest>& Digests() const { return digests_; }

    // For the files' streams.
    const std::string& Folder() const { return folder_; }
    void Made() { seen_ = true; }
    void Failed(const std::string& why) {
        if (failure_.empty()) failure_ = why;
    }
    void Closed(const PartDigest& d) { digests_.insert(d); }

  private:
    std::string folder_;
    std::string tag_;  // the folder given to the library: a mark and where this lives
    std::string failure_;
    bool seen_ = false;
    std::multiset<PartDigest> digests_;
};

}  // namespace excel
