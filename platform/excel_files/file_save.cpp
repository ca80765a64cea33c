// Saving a workbook file through a temporary file beside it; part of the workbook file module.
#include "platform/excel_files/file_save.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/excel/excel.h"
#include "platform/excel_files/package_parts.h"
#include "platform/system/file_writes.h"
#include "platform/system/system.h"

namespace excel {
namespace {

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Full(const std::string& folder) {
    struct statvfs s {};
    return statvfs(folder.c_str(), &s) == 0 &&
           static_cast<uint64_t>(s.f_bavail) * s.f_frsize < (uint64_t(16) << 20);
}

std::string DiskFull(const std::string& folder) {
    return "the disk is full: no space is left in " + folder;
}

// Whether the file at path has reached the file size limit (ulimit -f).
bool AtSizeLimit(const std::string& path) {
    struct rlimit limit {};
    struct stat st {};
    return getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
           stat(path.c_str(), &st) == 0 && static_cast<rlim_t>(st.st_size) >= limit.rlim_cur;
}

// A failed save's reason as the user is told it: the file size limit (reached by the file or by
// the writer's temporary files), or a full disk and where, whichever stopped the writes (or the
// commit); writes lost where neither shows (writes the writer does not see fail show as a file
// that does not read back). Told while the temporary file is still there.
std::string WhereSaveFailed(const std::string& why, const std::string& fileName,
                            const std::string& temp, ScratchFiles scratch, bool sizeLimit) {
    const char* t = std::getenv("TMPDIR");
    const std::string scratchFolder = t && *t ? t : "/tmp";
    const std::string limit = "the file size limit (ulimit -f) was reached writing ";
    if (why.find(std::strerror(EFBIG)) != std::string::npos) return limit + fileName;
    if (sizeLimit)
        return scratch == ScratchFiles::kTempFolder && !AtSizeLimit(temp)
                   ? limit + "the writer's temporary files in " + scratchFolder
                   : limit + fileName;
    const std::string folder = sys::FolderOf(temp);
    if (why.find(std::strerror(ENOSPC)) != std::string::npos) return DiskFull(folder);
    if (why.rfind("cannot parse ", 0) != 0 && why.find("does not read back") == std::string::npos)
        return why;
    // A writer that sees every write fail lost none without a word: what does not read back is
    // what it made.
    if (scratch == ScratchFiles::kNone) return Full(folder) ? DiskFull(folder) : why;
    if (Full(scratchFolder)) return DiskFull(scratchFolder);
    if (Full(folder)) return DiskFull(folder);
    return "writes were lost in " + scratchFolder +
           ", where the writer keeps its temporary files, or in " + folder +
           " (is a disk full or failing?): " + why;
}

}  // namespace

void SaveThroughTemp(const std::string& fileName, ScratchFiles scratch,
                     const std::function<std::string(const std::string& temp)>& write) {
    auto fail = [&](const std::string& why) {
        Fail("Cannot save '" + BaseName(fileName) + "': " + why);
    };
    // Writes past the file size limit that the writer's library may not see fail.
    const sys::FileSizeLimitWatch sizeLimit;
    auto where = [&](const std::string& why, const std::string& temp) {
        return WhereSaveFailed(why, fileName, temp, scratch, sizeLimit.Reached());
    };
    std::string temp;
    if (std::string why = sys::MakeTempBeside(fileName, temp); !why.empty())
        fail(where(why, temp.empty() ? fileName : temp));
    std::string why;
    try {
        why = write(temp);
    } catch (const std::bad_alloc&) {
        why = "out of memory";
    } catch (const DamagedPackage& e) {
        why = e.what();
    } catch (...) {
        unlink(temp.c_str());
        throw;
    }
    if (!why.empty()) {
        const std::string told = where(why, temp);
        unlink(temp.c_str());
        fail(told);
    }
    if (std::string failed = sys::CommitTemp(temp, fileName); !failed.empty())
        fail(where(failed, temp));
}

}  // namespace excel
