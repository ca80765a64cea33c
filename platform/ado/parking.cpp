// Engine handles of connections closed lately, kept open for the next Open of the same file: a
// handle's schema is read and its password checked once instead of at every Open (a process opens
// the same file a few times as it starts). Each holds no lock: its read transaction ended at
// Close. One is taken only while its file is the one it was opened on (the same identity, time
// and size), and without a new password check only for the password it was checked with.
#include <sqlite3.h>

#include <mutex>
#include <vector>

#include "platform/ado/internal.h"

namespace ado {
namespace {

constexpr size_t kMostParked = 2;

struct ParkedHandles {
    std::mutex lock;
    std::vector<Parked> handles;  // the latest last
};

// Never destroyed: a connection that lives until the process ends (a static one) parks its
// handle while the statics are destroyed, after any list made later than it would be gone. The
// handles left open are only read, so the end of the process closes them as well as a close.
ParkedHandles& Parking() {
    static auto* parking = new ParkedHandles;
    return *parking;
}

}  // namespace

void Park(Parked parked) {
    ParkedHandles& p = Parking();
    std::lock_guard<std::mutex> hold(p.lock);
    p.handles.push_back(std::move(parked));
    if (p.handles.size() > kMostParked) {
        sqlite3_close_v2(p.handles.front().db);
        p.handles.erase(p.handles.begin());
    }
}

sqlite3* TakeParked(const std::string& path, const FileStamp& stamp, const std::string& password,
                    bool& checked) {
    ParkedHandles& p = Parking();
    std::lock_guard<std::mutex> hold(p.lock);
    sqlite3* found = nullptr;
    for (size_t i = p.handles.size(); i-- > 0;) {
        Parked& h = p.handles[i];
        if (h.path != path) continue;
        if (!found && h.stamp == stamp) {
            found = h.db;
            checked = h.password == password;
        } else {
            sqlite3_close_v2(h.db);
        }
        p.handles.erase(p.handles.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return found;
}

}  // namespace ado
