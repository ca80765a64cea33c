// The writer library's temporary files, made by the module. Part of the workbook file module.
#include "platform/excel_files/writer_files.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/system/file_writes.h"

namespace excel {

void PartDigest::Add(std::string_view bytes) {
    // zlib takes at most 4 GB a call.
    while (!bytes.empty()) {
        const auto n = static_cast<uInt>(std::min<size_t>(bytes.size(), 1u << 30));
        crc = static_cast<uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), n));
        size += n;
        bytes.remove_prefix(n);
    }
}

PartDigest DigestOf(std::string_view bytes) {
    PartDigest d;
    d.Add(bytes);
    return d;
}

namespace {

constexpr std::string_view kTagMark = "qip-writer-files:";

// A temporary file of the library's: its descriptor, where it is (for a message), its watch and
// the digest of what was written to it.
struct ScratchFile {
    int fd;
    std::string path;
    WriterFiles* watch;
    PartDigest digest;
};

ssize_t ScratchWrite(void* cookie, const char* data, size_t size) {
    auto* f = static_cast<ScratchFile*>(cookie);
    if (!sys::WriteAll(f->fd, std::string_view(data, size))) {
        const int e = errno;
        f->watch->Failed("the writer's temporary file in " + sys::FolderOf(f->path) +
                         " could not be written: " + sys::WriteFailure(e, f->path));
        errno = e;
        return -1;
    }
    f->digest.Add(std::string_view(data, size));
    return static_cast<ssize_t>(size);
}

ssize_t ScratchRead(void* cookie, char* buffer, size_t size) {
    ssize_t n;
    do n = ::read(static_cast<ScratchFile*>(cookie)->fd, buffer, size);
    while (n < 0 && errno == EINTR);
    return n;
}

int ScratchSeek(void* cookie, off64_t* offset, int whence) {
    const off64_t at = ::lseek64(static_cast<ScratchFile*>(cookie)->fd, *offset, whence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
}

int ScratchClose(void* cookie) {
    auto* f = static_cast<ScratchFile*>(cookie);
    f->watch->Closed(f->digest);
    const int closed = ::close(f->fd);
    delete f;
    return closed;
}

// A new temporary file, already removed, so that nothing is left of it whatever ends the run; -1
// with the failure told to `watch`.
int MakeScratch(WriterFiles& watch, std::string& path) {
    const std::string pattern = watch.Folder() + "/" + kScratchName + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = sys::MakeTempFile(name.data());
    if (fd < 0) {
        watch.Failed("the writer's temporary file in " + watch.Folder() +
                     " could not be made: " + sys::WriteFailure(errno, pattern));
        return -1;
    }
    path = name.data();
    if (sys::RemoveFile(path.c_str()) != 0) {
        watch.Failed("the writer's temporary file " + path +
                     " could not be removed: " + sys::WriteFailure(errno, path));
        // Tried once more, so that nothing is left there for good; the save fails either way.
        sys::RemoveFile(path.c_str());
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

WriterFiles::WriterFiles() {
    const char* env = std::getenv("TMPDIR");
    folder_ = env && *env ? env : "/tmp";
    char where[24];
    std::snprintf(where, sizeof where, "%jx",
                  static_cast<uintmax_t>(reinterpret_cast<uintptr_t>(this)));
    tag_ = std::string(kTagMark) + where;
}

WriterFiles* WriterFiles::Named(const char* libraryFolder) {
    if (!libraryFolder || std::strncmp(libraryFolder, kTagMark.data(), kTagMark.size()) != 0)
        return nullptr;
    return reinterpret_cast<WriterFiles*>(
        static_cast<uintptr_t>(std::strtoumax(libraryFolder + kTagMark.size(), nullptr, 16)));
}

}  // namespace excel

// The writer library's call that makes each of its temporary files (exported, so that the
// library's own calls reach this one first).
extern "C" __attribute__((visibility("default"))) FILE* lxw_tmpfile(char* tmpdir) {
    excel::WriterFiles* watch = excel::WriterFiles::Named(tmpdir);
    if (!watch) return std::tmpfile();
    watch->Made();
    std::string path;
    const int fd = excel::MakeScratch(*watch, path);
    if (fd < 0) return nullptr;
    auto* file = new excel::ScratchFile{fd, path, watch, {}};
    FILE* stream = fopencookie(
        file, "w+",
        {excel::ScratchRead, excel::ScratchWrite, excel::ScratchSeek, excel::ScratchClose});
    if (!stream) {
        ::close(fd);
        delete file;
        watch->Failed("there is not enough memory");
        return nullptr;
    }
    // Parts are written in large blocks: fewer calls.
    setvbuf(stream, nullptr, _IOFBF, 1 << 16);
    return stream;
}
