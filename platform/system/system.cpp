/*
 * Keeps the clock, recorded sleeps, DoEvents pumps, opened addresses, clipboard and message filter
 * in one State reached through S(), and each public call takes the single recursive lock from
 * Mutex() before touching it. The clock is either the real one, read through localtime and turned
 * into a serial date, or a fake one counted in whole microseconds that SetClock, AdvanceClock and
 * Sleep move; Now and Timer choose by the fakeClock flag. Pumps live in a map by id, and DoEvents
 * runs a snapshot list, rebuilt on each change, outside the lock. ResetForTests moves out the
 * objects whose destructors may call back in, so they are released only after the lock is let go.
 */
#include "platform/system/system.h"

#include <fnmatch.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/system/file_writes.h"
#include "runtime/convert.h"

namespace fs = std::filesystem;

namespace sys {
namespace {

std::recursive_mutex& Mutex() {
    static std::recursive_mutex m;
    return m;
}

struct State {
    // Written under the lock; read without it where the real clock is what is wanted.
    std::atomic<bool> fakeClock = false;
    int64_t fakeMicros = 0;  // since the serial date 0, so that steps of tests add up exactly
    // Every Sleep call is recorded here, with the fake clock or the real one; only ResetForTests
    // clears it.
    std::vector<int32_t> sleeps;
    std::map<int, std::function<void()>> pumps;
    // The pumps in registration order, made again when one comes or goes: DoEvents calls them
    // without copying each, and a pump may add or remove pumps while it runs.
    std::shared_ptr<const std::vector<std::function<void()>>> pumpList;
    // Mirrors whether pumpList is non-empty, so DoEvents can return without taking the lock when
    // no pump is registered.
    std::atomic<bool> anyPump = false;
    // Ids only grow, so the id of a removed pump is never handed out again.
    int lastPump = 0;
    std::vector<std::string> urls;
    bool browserEnabled = true;
    // The clipboard setters keep at most one of clipText and clipBitmap set.
    std::optional<std::string> clipText;
    std::optional<Bitmap> clipBitmap;
    runtime::Ref<runtime::Object> filter;
    // Each filter passed to CoRegisterMessageFilter, an empty one included.
    std::vector<runtime::Ref<runtime::Object>> filterChanges;
};

State& S() {
    static State s;
    return s;
}

constexpr int64_t kMicrosPerDay = 86400LL * 1000000LL;

// The day is floored, so the fraction is always counted forward from it: -0.25 gives day -1 and
// 0.75 of a day, -86400000000 + 64800000000 = -21600000000.
int64_t SerialToMicros(double serial) {
    double day = std::floor(serial);
    return static_cast<int64_t>(day) * kMicrosPerDay +
           std::llround((serial - day) * static_cast<double>(kMicrosPerDay));
}

// Truncating division, lowered by one when there is a remainder and the signs differ: -1 /
// 86400000000 gives 0 - 1 = -1.
int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

double MicrosToSerial(int64_t micros) {
    int64_t day = FloorDiv(micros, kMicrosPerDay);
    int64_t rest = micros - day * kMicrosPerDay;
    // rest always lies in [0, kMicrosPerDay), so -21600000000 turns back into -1 + 0.75 = -0.25.
    return static_cast<double>(day) + static_cast<double>(rest) / kMicrosPerDay;
}

double RealNowSerial() {
    using namespace std::chrono;
    auto now = system_clock::now();
    auto us = duration_cast<microseconds>(now.time_since_epoch()).count();
    time_t secs = static_cast<time_t>(us / 1000000);
    double frac = static_cast<double>(us % 1000000) / 1e6;
    // Calls come many times a second (each lookup reads the clock): the local date and time of
    // a whole second is converted once.
    struct Second {
        time_t secs = -1;
        double day = 0, secOfDay = 0;
    };
    // Each thread keeps its own cache, so no lock is needed around it.
    thread_local Second last;
    if (secs != last.secs) {
        struct tm tm {};
        localtime_r(&secs, &tm);
        last.day = runtime::DateSerial(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday).serial;
        last.secOfDay = tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec;
        last.secs = secs;
    }
    // At 09:00:00.5 this is the day's serial plus 32400.5 / 86400.
    return last.day + (last.secOfDay + frac) / 86400.0;
}

// Seconds since midnight of a serial date (negative serials count time forward too).
double SecondsOfDay(double serial) {
    double day = std::floor(serial);
    double s = (serial - day) * 86400.0;
    // Rounding in the multiplication can land just outside [0, 86400); both ends are brought back
    // to 0.
    if (s < 0) s = 0;
    if (s >= 86400.0) s = 0;
    return s;
}

bool BrowserSwitchedOff() {
    const char* e = getenv("QIP_NO_BROWSER");
    return e && std::string(e) == "1";
}

bool HasProgram(const std::string& name) {
    const char* path = getenv("PATH");
    if (!path) return false;
    std::string p = path;
    size_t start = 0;
    // Using <= checks the entry after the last ':' too; empty entries are skipped rather than
    // taken as the current folder.
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        std::string dir = p.substr(start, end - start);
        if (!dir.empty()) {
            std::string file = dir + "/" + name;
            if (access(file.c_str(), X_OK) == 0) return true;
        }
        start = end + 1;
    }
    return false;
}

// Starts xdg-open with the address as its only argument (no shell), detached.
void RunXdgOpen(const std::string& url) {
    // The child forks the grandchild and exits at once, so waitpid returns right away, the
    // grandchild is reparented, and no zombie is left while the browser runs.
    pid_t child = fork();
    if (child < 0) return;
    if (child == 0) {
        pid_t grandchild = fork();
        if (grandchild == 0) {
            const char* argv[] = {"xdg-open", url.c_str(), nullptr};
            execvp("xdg-open", const_cast<char* const*>(argv));
            _exit(127);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
}

// Windows wildcard matching of a file name: case-insensitive, "*.*" matches every name.
bool NameMatches(const std::string& pattern, const std::string& name) {
    // "*.*" is matched by hand because fnmatch would require a dot in the name.
    if (pattern == "*.*" || pattern == "*") return true;
    return fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD | FNM_PERIOD) == 0;
}

}  // namespace

// ---- clock -------------------------------------------------------------------------------

runtime::Date Now() {
    std::lock_guard lock(Mutex());
    if (S().fakeClock) return runtime::Date{MicrosToSerial(S().fakeMicros)};
    return runtime::Date{RealNowSerial()};
}

double Timer() {
    // Lookups read the clock on every call: the real clock is read without the lock.
    if (S().fakeClock.load(std::memory_order_acquire)) {
        std::lock_guard lock(Mutex());
        if (S().fakeClock) {
            int64_t m = S().fakeMicros;
            // The microseconds past the floored day, so m = -1 gives 86399.999999 seconds.
            return static_cast<double>(m - FloorDiv(m, kMicrosPerDay) * kMicrosPerDay) / 1e6;
        }
    }
    return SecondsOfDay(RealNowSerial());
}

void Sleep(int32_t ms) {
    // A negative wait is recorded as 0 and never moves the fake clock back.
    if (ms < 0) ms = 0;
    {
        std::lock_guard lock(Mutex());
        S().sleeps.push_back(ms);
        if (S().fakeClock) {
            S().fakeMicros += static_cast<int64_t>(ms) * 1000;
            return;
        }
    }
    // The real sleep happens outside the lock so other threads are not held up.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::vector<int32_t> SleepCalls() {
    std::lock_guard lock(Mutex());
    return S().sleeps;
}

namespace {

// Makes the list DoEvents calls from the registered pumps (under the lock); returns the old list,
// to be let go outside the lock (a pump's destructor may call back in).
std::shared_ptr<const std::vector<std::function<void()>>> RebuildPumps() {
    // The map is ordered by id and ids only grow, so the list is in registration order; the caller
    // must hold the lock.
    auto list = std::make_shared<std::vector<std::function<void()>>>();
    for (auto& [id, p] : S().pumps) list->push_back(p);
    S().anyPump.store(!list->empty(), std::memory_order_release);
    std::shared_ptr<const std::vector<std::function<void()>>> old = std::move(S().pumpList);
    S().pumpList = std::move(list);
    return old;
}

}  // namespace

void DoEvents() {
    if (!S().anyPump.load(std::memory_order_acquire)) return;
    std::shared_ptr<const std::vector<std::function<void()>>> pumps;
    {
        std::lock_guard lock(Mutex());
        // The copied pointer keeps this list alive while the pumps run, even when a pump adds or
        // removes pumps and pumpList is replaced.
        pumps = S().pumpList;
    }
    if (pumps)
        for (auto& p : *pumps) p();
}

int AddDoEventsPump(std::function<void()> pump) {
    // Declared before the guard, so the replaced list is destroyed after the lock is released.
    std::shared_ptr<const std::vector<std::function<void()>>> old;
    std::lock_guard lock(Mutex());
    int id = ++S().lastPump;
    S().pumps[id] = std::move(pump);
    old = RebuildPumps();
    return id;
}

void RemoveDoEventsPump(int id) {
    std::shared_ptr<const std::vector<std::function<void()>>> old;
    std::lock_guard lock(Mutex());
    S().pumps.erase(id);
    old = RebuildPumps();
}

void SetClock(runtime::Date now) {
    std::lock_guard lock(Mutex());
    S().fakeClock = true;
    S().fakeMicros = SerialToMicros(now.serial);
}

// Without a fake clock it starts from the real time; steps are rounded to whole microseconds, so
// 0.9 s adds exactly 900000.
void AdvanceClock(double seconds) {
    std::lock_guard lock(Mutex());
    if (!S().fakeClock) {
        S().fakeClock = true;
        S().fakeMicros = SerialToMicros(RealNowSerial());
    }
    S().fakeMicros += std::llround(seconds * 1e6);
}

void UseRealClock() {
    std::lock_guard lock(Mutex());
    S().fakeClock = false;
}

bool ClockIsFake() {
    std::lock_guard lock(Mutex());
    return S().fakeClock;
}

// ---- shell -------------------------------------------------------------------------------

std::string LocalAppDataFolder() {
    const char* xdg = getenv("XDG_DATA_HOME");
    std::string folder;
    if (xdg && *xdg) {
        folder = xdg;
    } else {
        const char* home = getenv("HOME");
        if (!home || !*home) return "";
        folder = std::string(home) + "/.local/share";
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string TempFolder() {
    const char* t = getenv("TMPDIR");
    std::string base = (t && *t) ? t : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    struct stat bst {};
    if (stat(base.c_str(), &bst) != 0 || !S_ISDIR(bst.st_mode)) base = "/tmp";
    // One folder per user, named by the user id.
    std::string dir = base + "/qip-" + std::to_string(getuid());
    // Only a real folder of ours that nobody else may enter will do.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return base + "/";
    struct stat st {};
    // lstat, so a link at the name is not accepted; the folder must belong to this user.
    if (lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) {
        // Removes any group and other permissions left on an existing folder.
        if ((st.st_mode & 077) != 0) chmod(dir.c_str(), 0700);
        return dir + "/";
    }
    // Someone else holds the name: make a fresh private folder instead.
    std::string tmpl = dir + "-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    // mkdtemp makes a unique folder with mode 0700.
    if (mkdtemp(buf.data())) return std::string(buf.data()) + "/";
    return base + "/";
}

std::string Dir(const std::string& pattern) {
    if (pattern.empty()) return "";
    size_t slash = pattern.rfind('/');
    std::string folder = slash == std::string::npos ? "." : pattern.substr(0, slash);
    if (folder.empty()) folder = "/";
    std::string name = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    if (name.empty()) return "";
    std::error_code ec;
    std::vector<std::string> found;
    // Iteration stops at the first error and keeps what was found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string n = it->path().filename().string();
        if (n.empty() || n[0] == '.') continue;  // hidden
        std::error_code fec;
        if (!it->is_regular_file(fec)) continue;
        if (NameMatches(name, n)) found.push_back(n);
    }
    if (found.empty()) return "";
    // The smallest matching name in byte order, so the result does not depend on the folder's
    // listing order.
    return *std::min_element(found.begin(), found.end());
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

void OpenUrl(const std::string& url) {
    bool run;
    {
        // The address is recorded and the switch read under the lock; xdg-open is started outside
        // it.
        std::lock_guard lock(Mutex());
        S().urls.push_back(url);
        run = S().browserEnabled;
    }
    if (run && !BrowserSwitchedOff() && HasProgram("xdg-open")) RunXdgOpen(url);
}

std::vector<std::string> OpenedUrls() {
    std::lock_guard lock(Mutex());
    return S().urls;
}

void ClearOpenedUrls() {
    std::lock_guard lock(Mutex());
    S().urls.clear();
}

void SetBrowserEnabled(bool enabled) {
    std::lock_guard lock(Mutex());
    S().browserEnabled = enabled;
}

// ---- clipboard ---------------------------------------------------------------------------

void ClipboardSetText(const std::string& text) {
    std::lock_guard lock(Mutex());
    S().clipBitmap.reset();
    S().clipText = text;
}

std::string ClipboardGetText() {
    std::lock_guard lock(Mutex());
    return S().clipText.value_or("");
}

void ClipboardSetBitmap(const Bitmap& bitmap) {
    std::lock_guard lock(Mutex());
    S().clipText.reset();
    S().clipBitmap = bitmap;
}

std::optional<Bitmap> ClipboardGetBitmap() {
    std::lock_guard lock(Mutex());
    return S().clipBitmap;
}

bool ClipboardHasBitmap() {
    std::lock_guard lock(Mutex());
    return S().clipBitmap.has_value();
}

bool ClipboardHasText() {
    std::lock_guard lock(Mutex());
    return S().clipText.has_value();
}

void ClipboardClear() {
    std::lock_guard lock(Mutex());
    S().clipText.reset();
    S().clipBitmap.reset();
}

// ---- COM message filter ------------------------------------------------------------------

runtime::Ref<runtime::Object> CoRegisterMessageFilter(runtime::Ref<runtime::Object> filter) {
    std::lock_guard lock(Mutex());
    // The previous filter is moved out and returned; the new one is recorded even when it is
    // empty.
    runtime::Ref<runtime::Object> previous = std::move(S().filter);
    S().filterChanges.push_back(filter);
    S().filter = std::move(filter);
    return previous;
}

runtime::Ref<runtime::Object> CurrentMessageFilter() {
    std::lock_guard lock(Mutex());
    return S().filter;
}

std::vector<runtime::Ref<runtime::Object>> MessageFilterChanges() {
    std::lock_guard lock(Mutex());
    return S().filterChanges;
}

// ---- tests -------------------------------------------------------------------------------

void ResetForTests() {
    // These take over the state's objects inside the lock and, declared before it, are destroyed
    // after it is released.
    runtime::Ref<runtime::Object> oldFilter;
    std::vector<runtime::Ref<runtime::Object>> oldChanges;
    std::map<int, std::function<void()>> oldPumps;
    std::shared_ptr<const std::vector<std::function<void()>>> oldList;
    {
        std::lock_guard lock(Mutex());
        S().fakeClock = true;
        S().fakeMicros =
            SerialToMicros(runtime::DateSerial(2026, 1, 5).serial) + 9LL * 3600 * 1000000;
        S().sleeps.clear();
        oldPumps.swap(S().pumps);
        // With the map emptied this yields an empty list and sets anyPump to false.
        oldList = RebuildPumps();
        S().urls.clear();
        S().browserEnabled = false;
        S().clipText.reset();
        S().clipBitmap.reset();
        oldFilter = std::move(S().filter);
        oldChanges.swap(S().filterChanges);
    }
    // Clears any write failure set to come, outside the lock.
    FailNthWrite(0, 0);
    // Released outside the lock: a filter's or pump's destructor may call back in.
}

}  // namespace sys
