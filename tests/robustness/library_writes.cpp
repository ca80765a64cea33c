// Failures injected below the C libraries that write files on their own (the .xlsx writer, its
// zip code, libzip): preloaded into a program (LD_PRELOAD), this library puts each stream they
// open for writing (fopen, fopen64, fdopen) over a descriptor of its own, so that every write
// and close they make of it is one system call counted here. With QIP_FAIL_LIBRARY_WRITE=N:ERROR
// (ERROR a number or ENOSPC, EIO, EACCES) the Nth of those calls fails with that error, told on
// the error stream as the project's own failures are ("qip: library write call N failed on
// purpose"). Without it every stream is the C library's own. The variable is read at each call, so
// that a child a process forks may set it for itself: its calls are counted from its start.
#include <dlfcn.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

struct Failure {
    long call = 0;  // 0: none
    int error = 0;
};

Failure Asked() {
    Failure f;
    const char* text = std::getenv("QIP_FAIL_LIBRARY_WRITE");
    if (!text) return f;
    char* end = nullptr;
    f.call = std::strtol(text, &end, 10);
    const std::string_view name = *end == ':' ? end + 1 : "EIO";
    f.error = name == "ENOSPC"   ? ENOSPC
              : name == "EACCES" ? EACCES
              : name == "EIO"    ? EIO
                                 : std::atoi(name.data());
    if (f.error <= 0) f.error = EIO;
    return f;
}

std::atomic<long> calls{0};

// True, with errno set, when this call is the one to fail.
bool Fails() {
    const Failure f = Asked();
    long n = ++calls;
    if (f.call == 0 || n != f.call) return false;
    dprintf(STDERR_FILENO, "qip: library write call %ld failed on purpose\n", n);
    errno = f.error;
    return true;
}

template <typename F>
F Real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The descriptor of each stream made here, for fileno.
std::mutex lock;
std::unordered_map<FILE*, int>& Streams() {
    static auto* streams = new std::unordered_map<FILE*, int>;
    return *streams;
}

struct Cookie {
    int fd;
    FILE* stream = nullptr;
};

ssize_t Read(void* c, char* buffer, size_t size) {
    ssize_t n;
    do n = read(static_cast<Cookie*>(c)->fd, buffer, size);
    while (n < 0 && errno == EINTR);
    return n;
}

ssize_t Write(void* c, const char* buffer, size_t size) {
    if (Fails()) return -1;
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(static_cast<Cookie*>(c)->fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done ? static_cast<ssize_t>(done) : -1;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

int Seek(void* c, off64_t* offset, int whence) {
    off64_t at = lseek64(static_cast<Cookie*>(c)->fd, *offset, whence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
}

int Close(void* c) {
    auto* cookie = static_cast<Cookie*>(c);
    {
        std::lock_guard g(lock);
        Streams().erase(cookie->stream);
    }
    const bool fails = Fails();
    const int error = errno;
    int closed = close(cookie->fd);
    delete cookie;
    if (fails) {
        errno = error;
        return -1;
    }
    return closed;
}

bool Writes(const char* mode) {
    return mode && std::strpbrk(mode, "wa+") != nullptr;
}

// The stream over fd that counts its writes; the C library's own when there is no failure to
// inject.
FILE* Counted(int fd, const char* mode) {
    auto* cookie = new Cookie{fd};
    FILE* f = fopencookie(cookie, mode, {Read, Write, Seek, Close});
    if (!f) {
        delete cookie;
        return nullptr;
    }
    cookie->stream = f;
    std::lock_guard g(lock);
    Streams()[f] = fd;
    return f;
}

FILE* OpenCounted(FILE* real, const char* mode) {
    static auto realFileno = Real<int (*)(FILE*)>("fileno");
    static auto realClose = Real<int (*)(FILE*)>("fclose");
    if (!real) return nullptr;
    int fd = dup(realFileno(real));
    realClose(real);
    if (fd < 0) return nullptr;
    FILE* f = Counted(fd, mode);
    if (!f) close(fd);
    return f;
}

}  // namespace

extern "C" {

FILE* fopen(const char* path, const char* mode) {
    static auto real = Real<FILE* (*)(const char*, const char*)>("fopen");
    if (!Asked().call || !Writes(mode)) return real(path, mode);
    return OpenCounted(real(path, mode), mode);
}

FILE* fopen64(const char* path, const char* mode) {
    static auto real = Real<FILE* (*)(const char*, const char*)>("fopen64");
    if (!Asked().call || !Writes(mode)) return real(path, mode);
    return OpenCounted(real(path, mode), mode);
}

FILE* fdopen(int fd, const char* mode) {
    static auto real = Real<FILE* (*)(int, const char*)>("fdopen");
    if (!Asked().call || !Writes(mode)) return real(fd, mode);
    return Counted(fd, mode);
}

int fileno(FILE* f) {
    static auto real = Real<int (*)(FILE*)>("fileno");
    {
        std::lock_guard g(lock);
        auto it = Streams().find(f);
        if (it != Streams().end()) return it->second;
    }
    return real(f);
}
}
