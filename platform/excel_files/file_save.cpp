// Saving a workbook file through a temporary file beside it; part of the workbook file module.
#include "platform/excel_files/file_save.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

#include "platform/excel/excel.h"
#include "platform/excel_files/package_parts.h"
#include "platform/system/system.h"

namespace excel {
namespace {

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A failed save's reason with where it failed: a full disk, or writes lost where the disk may be
// full (writes the writer does not see fail show as a file that does not read back).
std::string WhereSaveFailed(const std::string& why, const std::string& temp, ScratchFiles scratch) {
    const size_t slash = temp.find_last_of('/');
    std::error_code ignored;
    std::string folder =
        std::filesystem::absolute(slash == std::string::npos ? "." : temp.substr(0, slash), ignored)
            .lexically_normal()
            .string();
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    auto full = [](const std::string& dir) {
        struct statvfs s {};
        return statvfs(dir.c_str(), &s) == 0 &&
               static_cast<uint64_t>(s.f_bavail) * s.f_frsize < (uint64_t(16) << 20);
    };
    const std::string written = " (writing " + temp.substr(slash + 1) + ": " + why + ")";
    if (why.find(std::strerror(ENOSPC)) != std::string::npos)
        return "the disk is full: no space is left in " + folder + written;
    if (why.rfind("cannot parse ", 0) != 0 && why.find("does not read back") == std::string::npos)
        return why;
    if (scratch == ScratchFiles::kNone) {
        if (full(folder)) return "the disk is full: no space is left in " + folder + written;
        return "writes were lost in " + folder + " (is a disk full or failing?): " + why;
    }
    const char* t = std::getenv("TMPDIR");
    const std::string scratchFolder = t && *t ? t : "/tmp";
    if (full(scratchFolder))
        return "the disk is full: no space is left in " + scratchFolder +
               ", where the writer keeps its temporary files";
    if (full(folder)) return "the disk is full: no space is left in " + folder + written;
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
    std::string temp;
    if (std::string why = sys::MakeTempBeside(fileName, temp); !why.empty()) fail(why);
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
        unlink(temp.c_str());
        fail(WhereSaveFailed(why, temp, scratch));
    }
    if (std::string failed = sys::CommitTemp(temp, fileName); !failed.empty()) fail(failed);
}

}  // namespace excel
