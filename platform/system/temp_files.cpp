// The temporary files this process has open for writing, in a fixed table that a signal handler
// can walk without taking a lock or memory: on SIGINT and SIGTERM they are removed before the
// process ends, and a write past the file size limit names the file the run was writing.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/system/file_writes.h"

namespace sys {
namespace {

constexpr size_t kPathBytes = 4096;

struct TempSlot {
    // kFree, kBusy while a thread fills or empties it, kNoted while it names a file.
    std::atomic<int> state{0};
    std::atomic<unsigned long> order{0};  // when it was noted: the latest is the one written
    char path[kPathBytes];
    char target[kPathBytes];  // the file it is to replace
};
constexpr int kFree = 0, kBusy = 1, kNoted = 2;

constexpr int kSlots = 32;
TempSlot g_slots[kSlots];  // constant-initialized: usable before and after every constructor
std::atomic<unsigned long> g_noted{0};
const char* g_program = "";
std::atomic<bool> g_sizeLimitTold{false};
std::atomic<unsigned long> g_sizeLimitHits{0};
std::atomic<int> g_sizeLimitWatches{0};  // whose owners name the limit themselves

bool Take(TempSlot& s, int from) {
    return s.state.compare_exchange_strong(from, kBusy);
}

bool Fits(const char* path) {
    return std::strlen(path) < kPathBytes;
}

// Writes all of text to the error stream.
void Tell(const char* text) {
    for (size_t left = std::strlen(text); left > 0;) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

// Removes the files a library made beside the temporary file at path for its own writing: the
// zip library writes "PATH.XXXXXX" and renames it over PATH when done. Only calls that are safe in
// a signal handler.
void RemoveLibraryTemps(const char* path) {
    char folder[kPathBytes];
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    if (slash) {
        const size_t n = slash == path ? 1 : static_cast<size_t>(slash - path);
        std::memcpy(folder, path, n);
        folder[n] = '\0';
    } else {
        std::strcpy(folder, ".");
    }
    const size_t nameLength = std::strlen(name);
    const int dir = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    alignas(dirent64) char entries[8192];
    for (;;) {
        const ssize_t got = ::getdents64(dir, entries, sizeof entries);
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* e = reinterpret_cast<const dirent64*>(entries + at);
            at += e->d_reclen;
            if (std::strncmp(e->d_name, name, nameLength) == 0 && e->d_name[nameLength] == '.' &&
                std::strlen(e->d_name) == nameLength + 7)
                ::unlinkat(dir, e->d_name, 0);
        }
    }
    ::close(dir);
}

void RemoveOwnTemps(int signal) {
    for (TempSlot& s : g_slots)
        if (s.state.load() == kNoted) {
            ::unlink(s.path);
            RemoveLibraryTemps(s.path);
        }
    // Ends as the signal would have ended it (the handler was reset on entry; the signal is
    // delivered once the handler returns).
    ::raise(signal);
}

// A write went past the file size limit: it fails (EFBIG), and the user is told once which file
// the run was writing when it happened (the latest temporary file still there).
void FileSizeLimitReached(int) {
    const int saved = errno;
    g_sizeLimitHits.fetch_add(1);
    if (g_sizeLimitWatches.load() == 0 && !g_sizeLimitTold.exchange(true)) {
        const TempSlot* latest = nullptr;
        for (const TempSlot& s : g_slots)
            if (s.state.load() == kNoted && ::access(s.path, F_OK) == 0 &&
                (!latest || s.order.load() > latest->order.load()))
                latest = &s;
        Tell(g_program);
        Tell(": the file size limit (ulimit -f) was reached");
        if (latest) {
            Tell(" writing ");
            Tell(latest->target);
        }
        Tell("\n");
    }
    errno = saved;
}

void Install(int signal, void (*handler)(int), int flags, bool keepIgnored) {
    struct sigaction old {};
    if (keepIgnored && ::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
        return;  // started with it ignored (a job in the background): it stays so
    struct sigaction act {};
    act.sa_handler = handler;
    sigemptyset(&act.sa_mask);
    act.sa_flags = flags;
    ::sigaction(signal, &act, nullptr);
}

}  // namespace

void NoteTempFile(const char* path, const char* target) {
    if (!Fits(path) || !Fits(target)) return;
    // Slots of files that are gone (removed by code that does not go through here) are free.
    for (TempSlot& s : g_slots) {
        if (!Take(s, kNoted)) continue;
        struct stat st {};
        s.state = ::lstat(s.path, &st) != 0 && errno == ENOENT ? kFree : kNoted;
    }
    for (TempSlot& s : g_slots) {
        if (!Take(s, kFree)) continue;
        std::strcpy(s.path, path);
        std::strcpy(s.target, target);
        s.order = ++g_noted;
        s.state = kNoted;
        return;
    }
    // All taken: the file is left to the next run's removal of leftovers.
}

void ForgetTempFile(const char* path) {
    for (TempSlot& s : g_slots) {
        // Taken only when it looks like the one, and checked again once taken.
        if (s.state.load() != kNoted || std::strcmp(s.path, path) != 0 || !Take(s, kNoted))
            continue;
        const bool same = std::strcmp(s.path, path) == 0;
        s.state = same ? kFree : kNoted;
        if (same) return;
    }
}

namespace {

void CountSizeLimitHit(int) {
    g_sizeLimitHits.fetch_add(1);
}

}  // namespace

FileSizeLimitWatch::FileSizeLimitWatch() : hits_(g_sizeLimitHits.load()) {
    g_sizeLimitWatches.fetch_add(1);
    struct sigaction old {};
    if (::sigaction(SIGXFSZ, nullptr, &old) != 0 || old.sa_handler != SIG_IGN) return;
    // Ignored, the signal would leave no trace: counted while this lives, then ignored again.
    struct sigaction count {};
    count.sa_handler = CountSizeLimitHit;
    sigemptyset(&count.sa_mask);
    count.sa_flags = SA_RESTART;
    restore_ = ::sigaction(SIGXFSZ, &count, nullptr) == 0;
}

FileSizeLimitWatch::~FileSizeLimitWatch() {
    g_sizeLimitWatches.fetch_sub(1);
    if (!restore_) return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

bool FileSizeLimitWatch::Reached() const {
    return g_sizeLimitHits.load() != hits_;
}

void HandleSignals(const char* program) {
    g_program = program;
    Install(SIGINT, RemoveOwnTemps, SA_RESETHAND, true);
    Install(SIGTERM, RemoveOwnTemps, SA_RESETHAND, true);
    Install(SIGXFSZ, FileSizeLimitReached, SA_RESTART, false);
}

}  // namespace sys
