/*
 * Emulates a subset of the Windows registry API on a single .reg file, qip/registry.reg under
 * $XDG_CONFIG_HOME or the home's .config. Every call takes one process-wide recursive mutex,
 * resolves a handle to a full key path and reads through Current(), which keeps one parsed Hive
 * and reparses only when the file's identity changes. Changes go through Modify: it takes an
 * exclusive flock on a .lock file beside the registry, applies the change to the cached hive and,
 * when something changed, writes a temporary file, syncs it and renames it over the registry. A
 * RegTransaction holds the mutex and the file lock across many Modify calls and writes the file
 * once, on commit. The conveniences and test hooks at the end are built on these calls.
 */
#include "platform/registry/registry.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <utility>

#include "platform/registry/reg_file.h"
#include "platform/system/file_writes.h"

namespace win {
namespace {

using detail::Fold;
using detail::Hive;
using detail::RegKey;
using detail::RegValue;

// Identity of the registry file as last read: the cache is reused only while all four fields
// match, so a replacement by rename changes the inode and a rewrite in place changes the size or
// mtime.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    int64_t mtimeNs = 0;
    bool operator==(const FileId&) const = default;
};

// All process-wide registry state, guarded by mutex; an empty cachedFile means the next Current()
// reads and parses the file again.
struct State {
    std::recursive_mutex mutex;
    std::string cachedFile;
    FileId cachedId;
    Hive cache;
    std::map<uintptr_t, std::string> handles;  // open handle -> full key path
    // Handle numbers count up from here and are never reused within a run, so a closed handle
    // stays invalid.
    uintptr_t nextHandle = 0x1000;
    std::set<std::string> denied;  // folded full paths
    // Counted by CountFailure and handed out by RegistryFailedWrites.
    FailedWrites failed;
    // Test hook run once, just before the next file lock is taken.
    std::function<void()> beforeNextWrite;
    struct Transaction {
        int depth = 0;  // transactions open (an inner one joins the outer)
        int lock = -1;  // the file lock it holds
        // Whether any change went into the cache since the outermost transaction began; decides
        // whether Commit writes.
        bool changed = false;
        bool broken = false;  // a change failed: nothing may be written
    } transaction;
};

State& S() {
    static State* s = new State;  // outlives every static destructor that may still close keys
    return *s;
}

// Takes $XDG_CONFIG_HOME when set and non-empty, else $HOME/.config, else the passwd home; with no
// home known at all the path starts with /.config.
std::string FilePath() {
    const char* xdg = getenv("XDG_CONFIG_HOME");
    std::string dir;
    if (xdg && *xdg) {
        dir = xdg;
    } else {
        const char* home = getenv("HOME");
        if (!home || !*home) {
            const passwd* pw = getpwuid(getuid());
            home = pw && pw->pw_dir ? pw->pw_dir : "";
        }
        dir = std::string(home) + "/.config";
    }
    return dir + "/qip/registry.reg";
}

// False when there is no file; regular is false for something that is no regular file (a pipe,
// a device), which the registry neither reads nor replaces.
bool Identify(const std::string& file, FileId& id, bool& regular) {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) return false;
    // The mtime in nanoseconds, so two writes within one second still give different ids.
    id = {st.st_dev, st.st_ino, st.st_size,
          static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    regular = S_ISREG(st.st_mode);
    return true;
}

// The text of a file and what keeps it in memory.
struct FileText {
    std::shared_ptr<const void> owner;
    std::string_view text;
};

// Reads on where a read stopped until the end of the file.
void ReadRest(int fd, std::string& out) {
    // A 64 KiB buffer on the stack; each read appends what it got.
    char buf[1 << 16];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // End of file or a read error other than EINTR ends the loop.
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
}

// A large file is read into memory of its own, in large pages where the system has them: the
// many small pages of a value of many megabytes take longer to get than the file to read.
bool ReadLarge(int fd, size_t size, FileText& out) {
    // Anonymous private memory the file is copied into, not a mapping of the file, so the text
    // stays as read when the file is later replaced or truncated.
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    // Only a hint: its result is ignored.
    madvise(p, size, MADV_HUGEPAGE);
    // The memory is unmapped when the last holder of the text, the hive's kept values among them,
    // lets it go.
    std::shared_ptr<void> owner(p, [size](void* q) { munmap(q, size); });
    char* at = static_cast<char*>(p);
    size_t got = 0;
    // A file that shrank ends the loop early; got then holds what was read and only that is used.
    while (got < size) {
        ssize_t n = read(fd, at + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    std::string more;
    // Only when the whole size from fstat arrived can the file have grown.
    if (got == size) ReadRest(fd, more);
    if (!more.empty()) {
        // The file grew while it was read.
        auto whole = std::make_shared<std::string>(at, got);
        *whole += more;
        // The text is copied into a string; the mapping is freed when owner goes out of scope.
        out = {whole, *whole};
        return true;
    }
    out = {std::move(owner), std::string_view(at, got)};
    return true;
}

FileText ReadAll(const std::string& file) {
    std::string why;
    int fd = sys::OpenRegularFile(file, why);
    // An open failure gives empty text and no owner.
    if (fd < 0) return {};
    FileText out;
    struct stat st {};
    // The fstat size is a hint only: 0 when fstat fails or the file is empty, and ReadRest reads
    // whatever is there.
    size_t size = fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
    // Files of 4 MiB and more go to ReadLarge; smaller ones, or a failed mapping, are read into a
    // string.
    if (size < (size_t{4} << 20) || !ReadLarge(fd, size, out)) {
        auto text = std::make_shared<std::string>();
        text->reserve(size);
        ReadRest(fd, *text);
        out = {text, *text};
    }
    close(fd);
    return out;
}

// Runs of this program killed while they wrote the registry left their temporary files beside
// it; the first run that finds them removes them.
void RemoveLeftovers(const std::string& file) {
    // Runs once per process, for whichever registry path is seen first.
    static std::once_flag once;
    std::call_once(once, [&file] {
        sys::RemoveLeftovers(std::filesystem::path(file).parent_path().string(), ".tmp.");
    });
}

// The registry as the file holds it now: parsed once and again only when the file changed.
Hive& Current() {
    State& s = S();
    std::string file = FilePath();
    RemoveLeftovers(file);
    FileId id;
    bool regular = true;
    bool exists = Identify(file, id, regular);
    // A missing file takes the default id, so a file that stays missing is not read again on each
    // call, while one that appears is.
    if (!exists) id = FileId{};
    // Reread when the path changed with the environment or the file's identity changed.
    if (file != s.cachedFile || !(id == s.cachedId)) {
        s.cachedFile.clear();  // no cache while it is being read
        // A pipe or device in the file's place reads as an empty hive.
        if (exists && regular) {
            FileText text = ReadAll(file);
            s.cache = detail::Parse(text.text, std::move(text.owner));
        } else {
            s.cache = Hive{};
        }
        s.cachedFile = file;
        s.cachedId = id;
    }
    return s.cache;
}

// What a registry file that is no regular file is, for the user: "" for a regular file or none.
std::string NotAFile(const std::string& file) {
    struct stat st {};
    // A missing file also gives "".
    if (stat(file.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return "";
    return file + " is " + sys::NotRegularKind(st.st_mode) + ", not a file";
}

void CountFailure(State& s, const std::string& reason) {
    // The mutex is recursive, so callers that already hold it may call this.
    std::lock_guard<std::recursive_mutex> guard(s.mutex);
    ++s.failed.count;
    s.failed.reason = reason;
}

// Takes the file lock that every writer of the registry holds while it reads, changes and
// replaces the file: the lock's descriptor, or -1 with the failure counted and told in result.
int LockFile(State& s, const std::string& file, LONG& result) {
    std::error_code ec;
    // The error is ignored: a folder that cannot be made shows up when the lock file cannot be
    // opened.
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
    RemoveLeftovers(file);
    // The hook is cleared before it runs, so it runs once even when it writes to the registry
    // itself.
    if (auto act = std::exchange(s.beforeNextWrite, nullptr)) act();
    int lock = sys::OpenFile((file + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
    if (lock < 0) {
        int error = errno;
        CountFailure(s, file + ".lock: " + std::strerror(error));
        // EACCES maps to access denied, every other open error to cannot write.
        result = error == EACCES ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
        return -1;
    }
    // Blocks until the writer holding the lock, in this or another process, releases it; retried
    // after a signal.
    while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    // A pipe or a device in the file's place is neither read nor replaced.
    if (std::string why = NotAFile(file); !why.empty()) {
        flock(lock, LOCK_UN);
        close(lock);
        CountFailure(s, why);
        result = ERROR_CANTWRITE;
        return -1;
    }
    return lock;
}

void Unlock(int lock) {
    flock(lock, LOCK_UN);
    close(lock);
}

// Replaces the file with the registry of the cache, under the file lock.
LONG WriteFile(State& s, const std::string& file) {
    // Whatever happens now, the cache holds the change: it is read again from the file unless
    // the file is replaced.
    s.cachedFile.clear();
    // The pid keeps the names of concurrent runs apart, and the ".tmp." part is what
    // RemoveLeftovers looks for after a run was killed.
    std::string tmp = file + ".tmp." + std::to_string(getpid());
    // A large value unchanged since the file was read goes from the text read to the file.
    detail::Written text = detail::WritePieces(s.cache);
    int fd = sys::OpenFile(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // error keeps the first errno; once it is set each later step is skipped, but the descriptor
    // is still closed.
    int error = fd >= 0 ? 0 : errno;
    if (fd >= 0) sys::NoteTempFile(tmp.c_str(), file.c_str());
    for (std::string_view piece : text.Pieces())
        if (!error && !sys::WriteAll(fd, piece)) error = errno;
    if (fd >= 0) {
        if (!error && sys::SyncFile(fd) != 0) error = errno;
        close(fd);
    }
    // The rename replaces the file at once: a reader sees the old file or the new one, never a
    // half-written one.
    if (!error && sys::RenameFile(tmp.c_str(), file.c_str()) != 0) error = errno;
    if (!error) sys::SyncFolderOf(file);
    if (error) {
        // The temporary file is removed only when it was created.
        if (fd >= 0) {
            unlink(tmp.c_str());
            sys::ForgetTempFile(tmp.c_str());
        }
        CountFailure(s, file + ": " + std::strerror(error));
        return ERROR_CANTWRITE;
    }
    FileId id;
    bool regular = true;
    // Recording the new identity lets the next Current() take the cache as written without parsing
    // again; if stat fails the cache is simply read again.
    if (Identify(file, id, regular)) {
        s.cachedFile = file;
        s.cachedId = id;
    }
    return ERROR_SUCCESS;
}

// Runs change on the registry as the file holds it, under the file lock, and replaces the file
// atomically when change reports that it changed something: one rewrite of the file per change.
// Inside a transaction the change stays in the cache (the transaction holds the lock) until the
// transaction commits.
LONG Modify(const std::function<LONG(Hive&, bool&)>& change) {
    State& s = S();
    // Inside a transaction the file lock is already held, so the change only goes into the cache.
    if (s.transaction.depth > 0) {
        // After a failed change every later change in the transaction is refused.
        if (s.transaction.broken) return ERROR_CANTWRITE;
        bool changed = false;
        try {
            LONG result = change(Current(), changed);
            // changed accumulates over all changes of the transaction.
            s.transaction.changed = s.transaction.changed || changed;
            return result;
        } catch (...) {
            // The cache may hold half a change: it is dropped and the transaction can no longer
            // commit.
            s.cachedFile.clear();
            s.transaction.broken = true;
            throw;
        }
    }
    std::string file = FilePath();
    LONG result = ERROR_SUCCESS;
    // Outside a transaction each call locks, reads the file as it now is, changes, writes and
    // unlocks; reading only after locking keeps a change another process made just before from
    // being lost.
    int lock = LockFile(s, file, result);
    if (lock < 0) return result;
    Hive& hive = Current();
    bool changed = false;
    try {
        result = change(hive, changed);
    } catch (...) {
        s.cachedFile.clear();  // the cache may hold half a change: read the file again
        Unlock(lock);
        throw;
    }
    // A failed write replaces the change's own result.
    if (changed && WriteFile(s, file) != ERROR_SUCCESS) result = ERROR_CANTWRITE;
    Unlock(lock);
    return result;
}

}  // namespace

FailedWrites RegistryFailedWrites() {
    State& s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    // A copy taken under the mutex.
    return s.failed;
}

std::string RegistryFileProblem() {
    const std::string file = FilePath();
    if (std::string why = NotAFile(file); !why.empty()) return why;
    // The file exists but cannot be read; errno is the one left by the R_OK check.
    if (access(file.c_str(), F_OK) == 0 && access(file.c_str(), R_OK) != 0)
        return file + " cannot be read: " + std::strerror(errno);
    return "";
}

std::string RegistryFileDamage() {
    std::lock_guard lock(S().mutex);
    const Hive& hive = Current();
    if (hive.damagedLines == 0) return "";
    return FilePath() + " has " + std::to_string(hive.damagedLines) +
           (hive.damagedLines == 1 ? " line" : " lines") + " that cannot be read, the first line " +
           std::to_string(hive.firstDamagedLine);
}

RegTransaction::RegTransaction() {
    State& s = S();
    s.mutex.lock();  // held until the end: other threads wait for it as other processes do
    // An inner transaction only raises the depth; the recursive mutex is now held once more.
    if (s.transaction.depth++ > 0) return;
    s.transaction.changed = false;
    LONG result = ERROR_SUCCESS;
    s.transaction.lock = LockFile(s, FilePath(), result);
    // When the lock cannot be taken the whole transaction is broken and Modify refuses every
    // change in it.
    s.transaction.broken = s.transaction.lock < 0;
}

RegTransaction::~RegTransaction() {
    State& s = S();
    // A transaction dropped without Commit breaks every enclosing one too.
    if (!committed_) s.transaction.broken = true;  // an inner one dropped: so is the outer
    if (--s.transaction.depth == 0) {
        // Changes not written are dropped from the cache: the file is read again.
        if (s.transaction.changed && !committed_) s.cachedFile.clear();
        if (s.transaction.lock >= 0) Unlock(s.transaction.lock);
        // Resets depth, lock, changed and broken for the next transaction.
        s.transaction = {};
    }
    // Matches the lock taken in the constructor.
    s.mutex.unlock();
}

bool RegTransaction::Commit() {
    State& s = S();
    // A second Commit only reports whether the transaction still stands; nothing is written again.
    if (committed_) return !s.transaction.broken;
    committed_ = true;
    if (s.transaction.broken) {
        // The outermost commit of a broken transaction drops its changes from the cache.
        if (s.transaction.depth == 1 && s.transaction.changed) s.cachedFile.clear();
        return false;
    }
    // An inner commit only marks itself; the outermost one writes, and only when something
    // changed.
    if (s.transaction.depth > 1 || !s.transaction.changed) return true;
    // Cleared first so the destructor keeps the written cache; on failure WriteFile has already
    // dropped the cache itself.
    s.transaction.changed = false;
    if (WriteFile(s, FilePath()) == ERROR_SUCCESS) return true;
    s.transaction.broken = true;
    return false;
}

namespace {

// Maps the predefined root handles to their paths; one of them stands for
// HKEY_CURRENT_USER\Software\Classes.
const char* RootName(HKEY key) {
    auto v = reinterpret_cast<uintptr_t>(key);
    switch (v) {
        case 0x80000000u:
            return "HKEY_CURRENT_USER\\Software\\Classes";
        case 0x80000001u:
            return "HKEY_CURRENT_USER";
        case 0x80000002u:
            return "HKEY_LOCAL_MACHINE";
        case 0x80000003u:
            return "HKEY_USERS";
        default:
            return nullptr;
    }
}

bool IsRoot(HKEY key) {
    return RootName(key) != nullptr;
}

// The full path of a handle; false for an unknown handle.
bool HandlePath(HKEY key, std::string& path) {
    if (const char* r = RootName(key)) {
        path = r;
        return true;
    }
    // Any other handle must come from NewHandle and not yet be closed.
    auto it = S().handles.find(reinterpret_cast<uintptr_t>(key));
    if (it == S().handles.end()) return false;
    path = it->second;
    return true;
}

bool HasLineBreak(const char* s) {
    // Callers refuse key and value names holding CR or LF with ERROR_INVALID_PARAMETER.
    return s && (strchr(s, '\n') || strchr(s, '\r'));
}

// base + "\" + the non-empty parts of sub ("a\b\" is a\b).
LONG Resolve(HKEY key, LPCSTR subKey, std::string& path) {
    if (!HandlePath(key, path)) return ERROR_INVALID_HANDLE;
    if (HasLineBreak(subKey)) return ERROR_INVALID_PARAMETER;
    std::string sub = subKey ? subKey : "";
    // Example: base HKEY_CURRENT_USER and sub "Software\\X\" (two backslashes in the middle, one
    // at the end) split into Software, "", X, "" and give HKEY_CURRENT_USER\Software\X; a null or
    // empty sub leaves the base.
    size_t start = 0;
    while (start <= sub.size()) {
        size_t end = sub.find('\\', start);
        if (end == std::string::npos) end = sub.size();
        if (end > start) path += "\\" + sub.substr(start, end - start);
        start = end + 1;
    }
    return ERROR_SUCCESS;
}

// A root key always exists, also when no value was ever written under it.
bool IsRootPath(const std::string& path) {
    // The Classes path counts as a root too, though IsRootName may not list it.
    return detail::IsRootName(path) || Fold(path) == Fold("HKEY_CURRENT_USER\\Software\\Classes");
}

bool KeyExists(Hive& hive, const std::string& path) {
    // A name IsRootName knows exists even with no section in the file.
    return hive.Find(path) || detail::IsRootName(path);
}

// The handle holds the path, not the key, so it stays valid after its key is deleted and later
// writes through it fail with ERROR_KEY_DELETED.
HKEY NewHandle(const std::string& path) {
    uintptr_t h = S().nextHandle++;
    S().handles[h] = path;
    return reinterpret_cast<HKEY>(h);
}

// The key a value is written to: a root key is made when missing, another key is not (the
// handle outlived its key).
RegKey* KeyToWrite(Hive& hive, const std::string& path) {
    if (!hive.Find(path) && IsRootPath(path)) hive.Create(path);
    return hive.Find(path);
}

bool HasSubKeys(Hive& hive, const std::string& path) {
    std::string prefix = Fold(path) + "\\";
    // Keys are sorted by folded path, so only the first key not below the prefix needs a look: for
    // a\b, it has subkeys when the first key at or after "a\b\" starts with "a\b\".
    auto it = hive.keys.lower_bound(prefix);
    return it != hive.keys.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM, const void*,
                     PHKEY result, LPDWORD disposition) {
    std::lock_guard lock(S().mutex);
    if (!result) return ERROR_INVALID_PARAMETER;
    std::string path;
    if (LONG r = Resolve(key, subKey, path)) return r;
    if (S().denied.count(Fold(path))) return ERROR_ACCESS_DENIED;
    bool created = false;
    // Checking before Modify spares an existing key a lock and a rewrite; inside, Create decides
    // again under the lock, so a key made by another process meanwhile reports an opened existing
    // key.
    if (!KeyExists(Current(), path)) {
        LONG r = Modify([&](Hive& hive, bool& changed) {
            created = hive.Create(path);
            changed = created;
            return ERROR_SUCCESS;
        });
        if (r) return r;
    }
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = NewHandle(path);
    return ERROR_SUCCESS;
}

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, PHKEY result) {
    std::lock_guard lock(S().mutex);
    if (!result) return ERROR_INVALID_PARAMETER;
    std::string path;
    if (LONG r = Resolve(key, subKey, path)) return r;
    if (S().denied.count(Fold(path))) return ERROR_ACCESS_DENIED;
    // Root names count as existing without a section; the Classes path needs one here.
    if (!KeyExists(Current(), path)) return ERROR_FILE_NOT_FOUND;
    *result = NewHandle(path);
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD size) {
    std::lock_guard lock(S().mutex);
    std::string path;
    if (!HandlePath(key, path)) return ERROR_INVALID_HANDLE;
    // A buffer needs a size to check it against.
    if (data && !size) return ERROR_INVALID_PARAMETER;
    Hive& hive = Current();
    RegKey* k = hive.Find(path);
    // A root key always exists, so only its value is missing; any other missing key was deleted
    // under the handle.
    if (!k) return IsRootPath(path) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    RegValue* v = hive.FindValue(*k, valueName ? valueName : "");
    if (!v) return ERROR_FILE_NOT_FOUND;
    if (type) *type = v->type;
    // Example: a 10-byte value with *size 8 gives ERROR_MORE_DATA and *size 10, nothing copied;
    // with data null only *size is set.
    DWORD need = static_cast<DWORD>(v->Size());
    if (data) {
        if (*size < need) {
            *size = need;
            return ERROR_MORE_DATA;
        }
        v->CopyData(data);
    }
    if (size) *size = need;
    return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
    std::lock_guard lock(S().mutex);
    std::string path;
    if (!HandlePath(key, path)) return ERROR_INVALID_HANDLE;
    if ((!data && size) || HasLineBreak(valueName)) return ERROR_INVALID_PARAMETER;
    std::string name = valueName ? valueName : "";
    // The caller's bytes are copied now, before the lock is taken; size 0 gives an empty value.
    std::vector<uint8_t> bytes(data, data + size);
    return Modify([&](Hive& hive, bool& changed) -> LONG {
        const bool existed = hive.Find(path) != nullptr;
        RegKey* k = KeyToWrite(hive, path);
        // A key other than a root was deleted since the handle was opened.
        if (!k) return ERROR_KEY_DELETED;
        RegValue* v = hive.FindValue(*k, name);
        // A value written again as it stands costs no rewrite of the file.
        if (existed && v && v->type == type && v->SameData(bytes)) return ERROR_SUCCESS;
        changed = true;
        if (v) {
            v->type = type;
            v->SetData(std::move(bytes));
        } else {
            k->values.push_back(RegValue{name, type, std::move(bytes)});
        }
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    std::lock_guard lock(S().mutex);
    std::string path;
    if (LONG r = Resolve(key, subKey, path)) return r;
    // Roots and paths marked as denied can never be deleted.
    if (IsRootPath(path) || S().denied.count(Fold(path))) return ERROR_ACCESS_DENIED;
    return Modify([&](Hive& hive, bool& changed) -> LONG {
        if (!hive.Find(path)) return ERROR_FILE_NOT_FOUND;
        // Only an empty key may be deleted; RegDeleteTreeA removes a key with its subkeys.
        if (HasSubKeys(hive, path)) return ERROR_ACCESS_DENIED;
        hive.keys.erase(Fold(path));
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteTreeA(HKEY key, LPCSTR subKey) {
    std::lock_guard lock(S().mutex);
    std::string path;
    if (LONG r = Resolve(key, subKey, path)) return r;
    if (IsRootPath(path) || S().denied.count(Fold(path))) return ERROR_ACCESS_DENIED;
    return Modify([&](Hive& hive, bool& changed) -> LONG {
        if (!hive.Find(path)) return ERROR_FILE_NOT_FOUND;
        // The prefix ends in a backslash, so deleting a\b removes a\b\c but keeps a\bc.
        std::string folded = Fold(path), prefix = folded + "\\";
        std::erase_if(hive.keys, [&](const auto& e) {
            return e.first == folded || e.first.compare(0, prefix.size(), prefix) == 0;
        });
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName) {
    std::lock_guard lock(S().mutex);
    std::string path;
    if (!HandlePath(key, path)) return ERROR_INVALID_HANDLE;
    // Names are compared folded, so each value whose name differs only in ASCII case is removed.
    std::string name = Fold(valueName ? valueName : "");
    return Modify([&](Hive& hive, bool& changed) -> LONG {
        RegKey* k = hive.Find(path);
        if (!k) return IsRootPath(path) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
        size_t n =
            std::erase_if(k->values, [&](const RegValue& v) { return Fold(v.name) == name; });
        if (!n) return ERROR_FILE_NOT_FOUND;
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPSTR, LPDWORD,
                   void*) {
    std::lock_guard lock(S().mutex);
    std::string path;
    if (!HandlePath(key, path)) return ERROR_INVALID_HANDLE;
    if (!name || !nameSize) return ERROR_INVALID_PARAMETER;
    Hive& hive = Current();
    // The list is built anew on each call, so indexes shift when keys are added or removed between
    // calls.
    std::string prefix = Fold(path) + "\\";
    std::vector<std::string> children;
    for (auto it = hive.keys.lower_bound(prefix);
         it != hive.keys.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
        // Only direct children count; deeper keys are skipped.
        if (it->first.find('\\', prefix.size()) != std::string::npos) continue;
        // The name keeps the case it was first written in; cutting at the folded prefix length
        // works because Fold changes only ASCII letters and so keeps the length.
        children.push_back(it->second.path.substr(prefix.size()));
    }
    if (index >= children.size()) return ERROR_NO_MORE_ITEMS;
    const std::string& child = children[index];
    // Room is needed for the terminator; *nameSize is left unchanged on ERROR_MORE_DATA.
    if (*nameSize < child.size() + 1) return ERROR_MORE_DATA;
    memcpy(name, child.c_str(), child.size() + 1);
    *nameSize = static_cast<DWORD>(child.size());
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    std::lock_guard lock(S().mutex);
    // Root handles are never in the map; closing one is a no-op.
    if (IsRoot(key)) return ERROR_SUCCESS;
    return S().handles.erase(reinterpret_cast<uintptr_t>(key)) ? ERROR_SUCCESS
                                                               : ERROR_INVALID_HANDLE;
}

DWORD FormatMessageA(DWORD flags, const void*, DWORD messageId, DWORD, LPSTR buffer, DWORD size,
                     void*) {
    static const std::map<DWORD, const char*> texts = {
        {0, "The operation completed successfully."},
        {1, "Incorrect function."},
        {2, "The system cannot find the file specified."},
        {3, "The system cannot find the path specified."},
        {4, "The system cannot open the file."},
        {5, "Access is denied."},
        {6, "The handle is invalid."},
        {7, "The storage control blocks were destroyed."},
        {8, "Not enough memory resources are available to process this command."},
        {13, "The data is invalid."},
        {14, "Not enough storage is available to complete this operation."},
        {87, "The parameter is incorrect."},
        {234, "More data is available."},
        {259, "No more data is available."},
        {1009, "The configuration registry database is corrupt."},
        {1010, "The configuration registry key is invalid."},
        {1011, "The configuration registry key could not be opened."},
        {1012, "The configuration registry key could not be read."},
        {1013, "The configuration registry key could not be written."},
        {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
    };
    // Returns 0, writing nothing, without FORMAT_MESSAGE_FROM_SYSTEM, without a buffer, for an id
    // not listed or for a buffer too small.
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || !buffer) return 0;
    auto it = texts.find(messageId);
    if (it == texts.end()) return 0;
    std::string text = std::string(it->second) + "\r\n";
    if (size < text.size() + 1) return 0;
    memcpy(buffer, text.c_str(), text.size() + 1);
    // The count excludes the terminator but includes the CR LF.
    return static_cast<DWORD>(text.size());
}

// ---- conveniences ------------------------------------------------------------------------

namespace {

std::optional<std::vector<uint8_t>> ReadRaw(HKEY root, const std::string& path,
                                            const std::string& name, DWORD wanted) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &k)) return std::nullopt;
    DWORD type = 0, size = 0;
    std::optional<std::vector<uint8_t>> out;
    // Two calls: the first gets type and size only; a value of another type gives nullopt.
    if (RegQueryValueExA(k, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == wanted) {
        std::vector<uint8_t> data(size);
        if (RegQueryValueExA(k, name.c_str(), nullptr, &type, data.data(), &size) == ERROR_SUCCESS)
            out = std::move(data);
    }
    // The handle is closed on every path after a successful open.
    RegCloseKey(k);
    return out;
}

bool WriteRaw(HKEY root, const std::string& path, const std::string& name, DWORD type,
              const std::vector<uint8_t>& data) {
    HKEY k = nullptr;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &k, nullptr))
        return false;
    // With key and value written by separate calls, a new key costs one rewrite and the value a
    // second one.
    LONG r = RegSetValueExA(k, name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size()));
    RegCloseKey(k);
    return r == ERROR_SUCCESS;
}

}  // namespace

std::optional<std::string> RegReadString(HKEY root, const std::string& path,
                                         const std::string& name) {
    auto raw = ReadRaw(root, path, name, REG_SZ);
    if (!raw) return std::nullopt;
    std::string s(raw->begin(), raw->end());
    // Cut at the first NUL, dropping the terminator RegWriteString stores.
    if (size_t nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
    return s;
}

bool RegWriteString(HKEY root, const std::string& path, const std::string& name,
                    const std::string& value) {
    std::vector<uint8_t> data(value.begin(), value.end());
    // The stored string carries its terminator, as REG_SZ data does.
    data.push_back(0);
    return WriteRaw(root, path, name, REG_SZ, data);
}

bool RegWriteStringIfAbsent(HKEY root, const std::string& path, const std::string& name,
                            const std::string& value) {
    std::lock_guard lock(S().mutex);
    if (HasLineBreak(name.c_str())) return false;
    std::string full;
    // A path that cannot be resolved or is denied counts as a failure.
    if (Resolve(root, path.c_str(), full) || S().denied.count(Fold(full))) return false;
    std::vector<uint8_t> data(value.begin(), value.end());
    data.push_back(0);
    // The key and the value in one write of the file.
    return Modify([&](Hive& hive, bool& changed) -> LONG {
               // changed is true only when the key or a parent was created; an existing value then
               // leaves the file as it is.
               changed = hive.Create(full);
               RegKey* key = hive.Find(full);
               // An existing value is kept whatever its type or data.
               if (hive.FindValue(*key, name)) return ERROR_SUCCESS;
               key->values.push_back(RegValue{name, REG_SZ, std::move(data)});
               changed = true;
               return ERROR_SUCCESS;
           }) == ERROR_SUCCESS;
}

std::optional<uint32_t> RegReadDword(HKEY root, const std::string& path, const std::string& name) {
    auto raw = ReadRaw(root, path, name, REG_DWORD);
    // Anything but exactly 4 bytes is treated as absent.
    if (!raw || raw->size() != 4) return std::nullopt;
    // Little-endian: bytes 78 56 34 12 (hex) give 0x12345678.
    return (*raw)[0] | ((*raw)[1] << 8) | ((*raw)[2] << 16) |
           (static_cast<uint32_t>((*raw)[3]) << 24);
}

bool RegWriteDword(HKEY root, const std::string& path, const std::string& name, uint32_t value) {
    // Stored as 4 bytes, lowest first, the order RegReadDword reads back.
    return WriteRaw(root, path, name, REG_DWORD,
                    {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                     static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)});
}

bool RegKeyExists(HKEY root, const std::string& path) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &k)) return false;
    RegCloseKey(k);
    return true;
}

std::vector<std::string> RegSubKeys(HKEY root, const std::string& path) {
    std::vector<std::string> out;
    HKEY k = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &k)) return out;
    // Each name must fit in 1024 bytes with its terminator.
    char name[1024];
    for (DWORD i = 0;; ++i) {
        DWORD n = sizeof name;
        // Enumeration ends at the first error, the end of the list or a name too long for the
        // buffer.
        if (RegEnumKeyExA(k, i, name, &n, nullptr, nullptr, nullptr, nullptr)) break;
        out.emplace_back(name, n);
    }
    RegCloseKey(k);
    return out;
}

bool RegDeleteTree(HKEY root, const std::string& path) {
    return RegDeleteTreeA(root, path.c_str()) == ERROR_SUCCESS;
}

// ---- test hooks --------------------------------------------------------------------------

namespace test {

std::string RegistryFile() {
    return FilePath();
}

void PlantValue(HKEY root, const std::string& path, const std::string& name, DWORD type,
                const std::vector<uint8_t>& data) {
    WriteRaw(root, path, name, type, data);
}

void DenyAccess(HKEY root, const std::string& path, bool denied) {
    std::lock_guard lock(S().mutex);
    std::string full;
    if (Resolve(root, path.c_str(), full)) return;
    // Folded, so the mark covers every case spelling of the path.
    if (denied)
        S().denied.insert(Fold(full));
    else
        S().denied.erase(Fold(full));
}

void BeforeNextWrite(std::function<void()> act) {
    std::lock_guard lock(S().mutex);
    S().beforeNextWrite = std::move(act);
}

int OpenHandleCount() {
    std::lock_guard lock(S().mutex);
    return static_cast<int>(S().handles.size());
}

void Reset() {
    std::lock_guard lock(S().mutex);
    S().handles.clear();
    S().denied.clear();
    S().beforeNextWrite = nullptr;
    S().cachedFile.clear();
    // The failure count and any open transaction are kept; the next Current() reads the file
    // again.
    S().cache = Hive{};
}

}  // namespace test
}  // namespace win
