#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "platform/system/file_writes.h"
#include "platform/system/system.h"

namespace sys {
namespace {

std::string Reason(int error, const std::string& target) {
    return WriteFailure(error, target);
}

// The file that writing to path changes: the target of a link, else path itself.
std::string Target(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        if (char* real = realpath(path.c_str(), nullptr)) {
            std::string out = real;
            free(real);
            return out;
        }
    return path;
}

// A file that is there but is no regular file (a device, a pipe) cannot be replaced: it is
// written in place once the whole contents are ready.
bool Special(const std::string& target) {
    struct stat st {};
    return stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// Copies the temporary file into the special file at target; "" when done.
std::string CopyInto(const std::string& temp, const std::string& target) {
    int error = 0;
    int in = open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    int out = OpenFile(target.c_str(), O_WRONLY);
    if (in < 0 || out < 0) error = errno;
    char buf[65536];
    while (!error) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        for (ssize_t done = 0; !error && done < n;) {
            ssize_t w = WriteFile(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0)
                error = w < 0 ? errno : EIO;
            else
                done += w;
        }
    }
    if (in >= 0) close(in);
    if (out >= 0 && close(out) != 0 && !error) error = errno;
    RemoveFile(temp.c_str());
    return error ? Reason(error, target) : "";
}

// Makes and opens a new temporary file for name in folder (its name "" or ending in '/'), to
// take target's place: its descriptor, and its name in temp; -1 with errno set when it cannot be
// made. Its name ends in the number of the process that writes it, so that a later run can tell
// whether the process that left one is gone; the first in each folder removes those of runs
// killed before they renamed theirs. A signal that ends this run removes it (NoteTempFile).
int OpenTempIn(const std::string& folder, const std::string& name, const std::string& target,
               std::string& temp) {
    static std::mutex lock;
    static auto* cleaned = new std::set<std::string>;  // never destroyed: writes may come late
    {
        std::lock_guard hold(lock);
        if (cleaned->insert(folder).second) RemoveTempLeftovers(folder);
    }
    const std::string suffix = kTempMarker + std::to_string(::getpid());
    std::string pattern = folder + "." + name + ".XXXXXX" + suffix;
    const int fd = MakeTempFile(pattern.data(), static_cast<int>(suffix.size()));
    if (fd < 0) return fd;
    NoteTempFile(pattern.c_str(), target.c_str());
    temp = std::move(pattern);
    return fd;
}

// Removes a temporary file after a failure (not counted as a write: it changes no file of the
// user's).
void DropTemp(const std::string& temp) {
    ::unlink(temp.c_str());
    ForgetTempFile(temp.c_str());
}

// The folder of path ("" or ending in '/') and its name.
std::pair<std::string, std::string> FolderAndName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {"", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// Renames temp over target unless error already tells why not, and flushes the folder after
// it; removes temp when anything failed.
std::string RenameOver(const std::string& temp, const std::string& target, int error) {
    if (!error && RenameFile(temp.c_str(), target.c_str()) != 0) error = errno;
    if (!error) {
        SyncFolderOf(target);
        return "";
    }
    DropTemp(temp);
    return Reason(error, target);
}

}  // namespace

int OpenTempBeside(const std::string& path, std::string& temp) {
    const auto [folder, name] = FolderAndName(path);
    return OpenTempIn(folder, name, path, temp);
}

void SyncFolderOf(const std::string& target) {
    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : target.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

namespace {

mode_t NewFileMode() {
    mode_t mask = umask(022);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

std::string MakeTempBeside(const std::string& path, std::string& temp) {
    std::string target = Target(path);
    auto [folder, name] = FolderAndName(target);
    if (Special(target)) folder = TempFolder();
    int fd = OpenTempIn(folder, name, target, temp);
    if (fd < 0) return Reason(errno, target);
    close(fd);
    return "";
}

std::string CommitTemp(const std::string& temp, const std::string& path) {
    std::string target = Target(path);
    if (Special(target)) return CopyInto(temp, target);
    struct stat st {};
    mode_t mode = stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : NewFileMode();
    int error = 0;
    int fd = OpenFile(temp.c_str(), O_RDONLY);
    if (fd < 0)
        error = errno;
    else {
        if (fchmod(fd, mode) != 0 || SyncFile(fd) != 0) error = errno;
        if (close(fd) != 0 && !error) error = errno;
    }
    return RenameOver(temp, target, error);
}

std::string ReplaceFileContents(const std::string& path, std::string_view contents) {
    std::string target = Target(path);
    if (Special(target)) {
        std::string temp;
        if (std::string why = MakeTempBeside(path, temp); !why.empty()) return why;
        int fd = OpenFile(temp.c_str(), O_WRONLY | O_TRUNC);
        int error = fd < 0 ? errno : 0;
        if (!error && !WriteAll(fd, contents)) error = errno;
        if (fd >= 0 && close(fd) != 0 && !error) error = errno;
        if (error) {
            DropTemp(temp);
            return Reason(error, target);
        }
        return CommitTemp(temp, path);
    }
    // One descriptor from the making of the temporary file to its flush.
    std::string temp;
    int fd = OpenTempBeside(target, temp);
    if (fd < 0) return Reason(errno, target);
    struct stat st {};
    mode_t mode = stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : NewFileMode();
    int error = 0;
    if (!WriteAll(fd, contents) || fchmod(fd, mode) != 0 || SyncFile(fd) != 0) error = errno;
    if (close(fd) != 0 && !error) error = errno;
    return RenameOver(temp, target, error);
}

}  // namespace sys
