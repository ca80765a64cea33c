#include "platform/system/file_writes.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sys {
namespace {

struct Injection {
    std::mutex mutex;
    std::string part;                   // only calls on paths holding it count; "" for all
    std::map<int, std::string> opened;  // descriptors opened through here, when part is set
    std::atomic<long> calls{0};
    std::atomic<long> failAt{0};  // the call that fails, 0 for none
    std::atomic<int> error{0};
    std::atomic<bool> happened{false};
    bool fromEnvironment = false;
    int signal = 0;  // sent to the process at that call instead (KILL, TERM, INT)
};

int ErrorNamed(const char* text) {
    static const struct {
        const char* name;
        int value;
    } kNames[] = {{"ENOSPC", ENOSPC}, {"EIO", EIO},       {"EACCES", EACCES}, {"EROFS", EROFS},
                  {"EDQUOT", EDQUOT}, {"EPERM", EPERM},   {"EFBIG", EFBIG},   {"ENOENT", ENOENT},
                  {"EEXIST", EEXIST}, {"EMFILE", EMFILE}, {"EINTR", EINTR}};
    for (const auto& n : kNames)
        if (std::strcmp(n.name, text) == 0) return n.value;
    int value = std::atoi(text);
    return value > 0 ? value : EIO;
}

Injection& I() {
    static Injection* in = [] {
        auto* in = new Injection;  // never destroyed: writes may come from static destructors
        if (const char* env = getenv("QIP_FAIL_WRITE"); env && *env) {
            long n = std::atol(env);
            const char* colon = std::strchr(env, ':');
            if (n > 0) {
                std::string error = colon ? colon + 1 : "EIO";
                if (size_t more = error.find(':'); more != std::string::npos) {
                    in->part = error.substr(more + 1);
                    error.resize(more);
                }
                in->failAt = n;
                in->signal = error == "KILL"   ? SIGKILL
                             : error == "TERM" ? SIGTERM
                             : error == "INT"  ? SIGINT
                                               : 0;
                in->error = in->signal ? EIO : ErrorNamed(error.c_str());
                in->fromEnvironment = true;
            }
        }
        return in;
    }();
    return *in;
}

bool Counted(Injection& in, const char* path, int fd, const char* other) {
    if (in.failAt.load() == 0) return false;
    std::lock_guard lock(in.mutex);
    if (in.part.empty()) return true;
    if (other && std::strstr(other, in.part.c_str())) return true;
    if (path) return std::strstr(path, in.part.c_str()) != nullptr;
    auto it = in.opened.find(fd);
    return it != in.opened.end() && it->second.find(in.part) != std::string::npos;
}

// Counts a call on path (or on the file open as fd, or on other too); true (with errno set) when
// this one is to fail.
bool Fails(const char* path, int fd = -1, const char* other = nullptr) {
    Injection& in = I();
    if (!Counted(in, path, fd, other)) return false;
    long n = ++in.calls;
    if (n != in.failAt.load()) return false;
    in.happened = true;
    if (in.signal) ::kill(::getpid(), in.signal);
    if (in.fromEnvironment) {
        char line[80];
        int len = std::snprintf(line, sizeof line, "qip: write call %ld failed on purpose\n", n);
        if (len > 0) (void)!::write(2, line, static_cast<size_t>(len));
    }
    errno = in.error.load();
    return true;
}

}  // namespace

void NoteOpened(int fd, const char* path) {
    Injection& in = I();
    if (fd < 0 || in.failAt.load() == 0) return;
    std::lock_guard lock(in.mutex);
    if (!in.part.empty()) in.opened[fd] = path;
}

int OpenFile(const char* path, int flags, mode_t mode) {
    if (Fails(path)) return -1;
    int fd = ::open(path, flags | O_CLOEXEC, mode);
    NoteOpened(fd, path);
    return fd;
}

int MakeTempFile(char* pattern, int suffixLength) {
    if (Fails(pattern)) return -1;
    int fd = ::mkostemps(pattern, suffixLength, O_CLOEXEC);
    NoteOpened(fd, pattern);
    return fd;
}

ssize_t WriteFile(int fd, const void* data, size_t size) {
    if (Fails(nullptr, fd)) return -1;
    // Its caller names the file size limit when the write fails on it (WriteFailure): the
    // signal's own line is not told besides.
    const FileSizeLimitWatch named;
    return ::write(fd, data, size);
}

bool WriteAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = WriteFile(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

int SyncFile(int fd) {
    if (Fails(nullptr, fd)) return -1;
    return ::fsync(fd);
}

int RenameFile(const char* from, const char* to) {
    if (Fails(from, -1, to)) return -1;
    const int done = ::rename(from, to);
    if (done == 0) ForgetTempFile(from);
    return done;
}

int RemoveFile(const char* path) {
    if (Fails(path)) return -1;
    const int done = ::unlink(path);
    if (done == 0 || errno == ENOENT) ForgetTempFile(path);
    return done;
}

bool WriteCallFails(const char* path) {
    return Fails(path);
}

bool WriteCallFails(int fd) {
    return Fails(nullptr, fd);
}

void FailNthWrite(long n, int error, const std::string& pathPart) {
    Injection& in = I();
    in.failAt = 0;
    {
        std::lock_guard lock(in.mutex);
        in.part = pathPart;
        in.opened.clear();
    }
    in.calls = 0;
    in.happened = false;
    in.fromEnvironment = false;
    in.signal = 0;
    in.error = error;
    in.failAt = n > 0 ? n : 0;
}

long WriteCalls() {
    return I().calls.load();
}

bool WriteFailureHappened() {
    return I().happened.load();
}

std::string CheckRegularFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
    return S_ISREG(st.st_mode) ? "" : "not a regular file";
}

const char* NotRegularKind(mode_t mode) {
    return S_ISREG(mode)    ? ""
           : S_ISDIR(mode)  ? "a folder"
           : S_ISFIFO(mode) ? "a pipe"
           : S_ISSOCK(mode) ? "a socket"
                            : "a device";
}

int OpenRegularFile(const std::string& path, std::string& why) {
    // Non-blocking, so that opening a pipe does not wait for a writer; checked on what was opened.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = "not a regular file";
        return -1;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    why.clear();
    return fd;
}

namespace {

// When the process numbered pid started, in seconds since the epoch; false when unknown.
bool StartOf(long pid, double& start) {
    static const long ticks = ::sysconf(_SC_CLK_TCK);
    static const double boot = [] {
        double at = 0;
        if (FILE* f = std::fopen("/proc/stat", "re")) {
            char line[256];
            while (std::fgets(line, sizeof line, f))
                if (std::sscanf(line, "btime %lf", &at) == 1) break;
            std::fclose(f);
        }
        return at;
    }();
    if (ticks <= 0 || boot <= 0) return false;
    char path[64], text[1024];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    FILE* f = std::fopen(path, "re");
    if (!f) return false;
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = '\0';
    // The name in parentheses may hold anything; the start is the 20th field after it.
    const char* at = std::strrchr(text, ')');
    if (!at) return false;
    unsigned long long started = 0;
    if (std::sscanf(
            at + 1,
            " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
            &started) != 1)
        return false;
    start = boot + static_cast<double>(started) / static_cast<double>(ticks);
    return true;
}

// A process that started this long after a file was last written cannot have written it: more
// than the clock's steps could account for.
constexpr double kLaterStart = 2;

// True when the process numbered pid cannot be writing the file: it has ended, or the number
// now belongs to a process that started after the file was last written.
bool MakerGone(long pid, const struct stat& file) {
    // A process that still runs, also one of another user, may still be writing it.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
    double start = 0;
    const double written =
        static_cast<double>(file.st_mtim.tv_sec) + static_cast<double>(file.st_mtim.tv_nsec) / 1e9;
    return StartOf(pid, start) && start > written + kLaterStart;
}

// The process number a name ends in after marker (".tmp" in "a.db.tmp4711"); 0 for none.
long NumberAfter(const std::string& name, const std::string& marker) {
    const size_t at = name.rfind(marker);
    if (at == std::string::npos || at == 0) return 0;
    const std::string digits = name.substr(at + marker.size());
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::atol(digits.c_str());
}

// Removes the regular files of folder that `maker` finds a process number in when that process
// cannot be writing them any more.
template <typename Maker>
int RemoveMadeByGone(const std::string& folder, Maker maker) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return 0;
    std::vector<std::pair<std::string, long>> found;
    while (const dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (long pid = maker(name); pid > 0) found.emplace_back(std::move(name), pid);
    }
    ::closedir(dir);
    int removed = 0;
    std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    for (const auto& [name, pid] : found) {
        std::string path = base + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && MakerGone(pid, st) &&
            RemoveFile(path.c_str()) == 0)
            ++removed;
    }
    return removed;
}

}  // namespace

int RemoveLeftovers(const std::string& folder, const std::string& marker) {
    return RemoveMadeByGone(folder,
                            [&](const std::string& name) { return NumberAfter(name, marker); });
}

int RemoveTempLeftovers(const std::string& folder) {
    // "." NAME "." six letters ".tmp" NUMBER, and "." six letters more for the zip library's.
    auto sixLetters = [](const std::string& name, size_t at) {
        if (at < 1 || at + 6 > name.size() || name[at - 1] != '.') return false;
        for (size_t k = at; k < at + 6; ++k)
            if (!std::isalnum(static_cast<unsigned char>(name[k]))) return false;
        return true;
    };
    auto ours = [&](const std::string& name) -> long {
        const long pid = NumberAfter(name, kTempMarker);
        const size_t at = name.rfind(kTempMarker);
        if (pid <= 0 || name[0] != '.' || at < 9 || !sixLetters(name, at - 6)) return 0;
        return pid;
    };
    return RemoveMadeByGone(folder, [&](const std::string& name) -> long {
        if (const long pid = ours(name)) return pid;
        const size_t size = name.size();
        return size > 7 && sixLetters(name, size - 6) ? ours(name.substr(0, size - 7)) : 0;
    });
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    std::error_code ignored;
    std::string out = std::filesystem::absolute(folder, ignored).lexically_normal().string();
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

std::string WriteFailure(int error, const std::string& target) {
    if (error == EFBIG) return "the file size limit (ulimit -f) was reached writing " + target;
    if (error == ENOSPC) return "the disk is full: no space is left in " + FolderOf(target);
    return std::strerror(error ? error : EIO);
}

}  // namespace sys
