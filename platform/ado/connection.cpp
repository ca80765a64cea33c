// Connection: opening a file under its read lock, attaching the files a query names, the pool of
// prepared statements and closing.
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <set>

#include "platform/ado/internal.h"
#include "platform/system/file_writes.h"
#include "runtime/convert.h"
#include "runtime/dispatch.h"
#include "runtime/strings.h"

namespace ado {
namespace {

using runtime::Variant;

// Rises at the end of a successful Open and falls in CloseAll only when a handle was held, so
// closing a connection twice does not count it twice.
std::atomic<int32_t> g_openConnections{0};
// Every successful Open takes the next value starting from 1, which lets OpenSerial return 0 to
// mean closed.
std::atomic<uint64_t> g_openSerial{0};
// Counts only real sqlite3_open_v2 calls. An Open served by a parked handle does not add to it.
std::atomic<int64_t> g_engineOpens{0};

// Binds one value to a one-based marker. True binds as -1. Empty and Null bind as NULL. A Date
// binds as its serial number, a double. A string is copied (SQLITE_TRANSIENT), so the Variant need
// not outlive the statement. Any other kind, such as an object or an array, fails with invalid
// argument.
void Bind(sqlite3_stmt* st, int i, const Variant& v) {
    if (v.IsEmpty() || v.IsNull()) {
        sqlite3_bind_null(st, i);
    } else if (v.IsBool()) {
        sqlite3_bind_int(st, i, v.Bool() ? -1 : 0);
    } else if (v.IsInteger() || v.IsLong()) {
        sqlite3_bind_int(st, i, runtime::CLng(v));
    } else if (v.IsSingle() || v.IsDouble()) {
        sqlite3_bind_double(st, i, runtime::CDbl(v));
    } else if (v.IsDate()) {
        sqlite3_bind_double(st, i, v.DateValue().serial);
    } else if (v.IsString()) {
        const std::string& s = v.Str();
        sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    } else {
        FailInvalidArgument(kSrcCommand);
    }
}

// True for a null pointer, an empty tail, or a tail made only of whitespace and semicolons, such
// as " ;\n". Anything else left after the first statement means a second statement.
bool OnlyBlanks(const char* p) {
    for (; p && *p; ++p)
        if (!std::isspace(static_cast<unsigned char>(*p)) && *p != ';') return false;
    return true;
}

// Prepares one statement; raises the engine's error when it cannot.
Statement Prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    // The statement is owned before rc is checked, so a handle from a failed prepare is released
    // even though the Fail call throws.
    Statement owned(st);
    if (rc != SQLITE_OK) FailFromEngine(db, rc);
    return owned;
}

// The stamp is device, inode, modification time to the nanosecond, and size. A replaced or
// rewritten file therefore compares unequal. Returns false for an empty path, a path that cannot
// be stat'ed, or anything that is not a regular file.
bool StampOf(const std::string& path, FileStamp& out) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    out = {st.st_dev, st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_size};
    return true;
}

// A file that is not there, or a name that holds something no database is read from (said for
// what it is, without the path).
[[noreturn]] void FailNoFileAt(const std::string& path) {
    struct stat st;
    // A missing path, an empty one, or one that is a regular file again by now is reported as not
    // found. Otherwise the error names the kind of thing found there, such as a directory.
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) FailFileNotFound();
    FailNotAFile(sys::NotRegularKind(st.st_mode));
}

// The name is passed as a URI, so "%", "?" and "#" would otherwise be read as an escape, a query
// and a fragment. Control bytes are escaped too. For example, "/d/a#1.mdb" becomes
// "file:/d/a%231.mdb?mode=ro". mode=ro opens the file read-only.
std::string UriEncodePath(const std::string& path) {
    std::string out = "file:";
    for (unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#' || c < 0x20 || c == 0x7f) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "?mode=ro";
}

// Checks the password against the check row of schema ("main" or an attached alias). A file
// without the check table has no password; one with it must hold the check row. A file without
// any table (an empty file opens as one) is no database.
void CheckPassword(sqlite3* db, const std::string& schema, const std::string& password) {
    {
        // Tables are counted first because an empty file would otherwise pass as a database with
        // no password.
        Statement count =
            Prepare(db, "SELECT count(*) FROM " + schema + ".sqlite_master WHERE type = 'table'");
        int rc = sqlite3_step(count.get());
        if (rc != SQLITE_ROW) FailFromEngine(db, rc);
        if (sqlite3_column_int(count.get(), 0) == 0) FailUnrecognized();
    }
    std::string sql = "SELECT Salt, Hash FROM " + schema + "." + kPasswordTable;
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr);
    Statement st(raw);
    if (rc != SQLITE_OK) {
        // A missing check table shows only as a prepare error whose message starts with "no such
        // table". Any password is then accepted. Every other prepare error is raised.
        if (std::string(sqlite3_errmsg(db)).rfind("no such table", 0) == 0) return;
        FailFromEngine(db, rc);
    }
    bool ok = false;
    rc = sqlite3_step(st.get());
    if (rc == SQLITE_ROW) {
        auto text = [&](int i) {
            const unsigned char* t = sqlite3_column_text(st.get(), i);
            return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
        };
        // Only the first row is read: the stored salt and the given password are hashed and
        // compared with the stored hash. An empty table (SQLITE_DONE) leaves ok false, so it fails
        // as a bad password.
        ok = PasswordHash(text(0), password) == text(1);
    } else if (rc != SQLITE_DONE) {
        FailFromEngine(db, rc);
    }
    if (!ok) FailBadPassword();
}

}  // namespace

// Resets every idle pooled statement, so none is left part way through a step when a schema is
// detached.
void Connection::Impl::ResetIdle() {
    for (auto& [text, p] : pool)
        for (Statement& st : p.idle) sqlite3_reset(st.get());
}

// Opens a transaction when none is open, then reads the schema version, which takes the shared
// lock. It returns the engine's code, which is non-OK when another process holds the file.
int Connection::Impl::HoldRead() {
    int rc = sqlite3_get_autocommit(db) ? sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr)
                                        : SQLITE_OK;
    // Reading the schema's version takes the lock.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "PRAGMA main.schema_version", nullptr, nullptr, nullptr);
    return rc;
}

// ATTACH and DETACH cannot run inside a transaction, so the held read is committed first and taken
// again afterwards. The bound text fills the first marker only if the statement has one.
// SQLITE_DONE counts as success. An error returns the extended code, so callers can tell
// SQLITE_READONLY_ROLLBACK apart.
int Connection::Impl::OutsideRead(const std::string& sql, const std::string& bound) {
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr);
    Statement st(raw);
    if (rc == SQLITE_OK) {
        if (sqlite3_bind_parameter_count(st.get()) > 0)
            sqlite3_bind_text(st.get(), 1, bound.c_str(), static_cast<int>(bound.size()),
                              SQLITE_TRANSIENT);
        rc = sqlite3_step(st.get());
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) rc = sqlite3_extended_errcode(db);
    // The statement is finalized before the read is taken again, so this call leaves no statement
    // behind on the connection.
    st.reset();
    HoldRead();  // a failure shows in the statement that follows
    return rc;
}

// On success it clears both the attached flag and the passwords that were accepted, so the next
// EnsureAttached attaches the file again and checks the password again. On failure the entry is
// left as it was and the code is returned.
int Connection::Impl::Detach(Attached& a) {
    ResetIdle();
    int rc = OutsideRead("DETACH DATABASE " + a.alias);
    if (rc != SQLITE_OK) return rc;
    a.attached = false;
    a.passwordsOk.clear();
    return rc;
}

// One entry is kept per path as written, so two spellings of the same file are two entries. The
// alias is fixed when the entry is first made. This runs at every checkout, which is how a changed
// file gets noticed.
void Connection::Impl::EnsureAttached(const ExternalRef& ref) {
    Attached& a = attached[ref.path];
    if (a.alias.empty()) a.alias = AliasFor(ref.path);
    FileStamp now;
    if (!StampOf(ref.path, now)) {
        // A file that went away is gone for the queries too, even though SQLite could go on
        // reading what it has open.
        if (a.attached) Detach(a);
        FailNoFileAt(ref.path);
    }
    // A stamp that differs from the one taken at attach time, for example a new size or
    // modification time, means the file is detached and attached again, so queries read its
    // current contents.
    if (a.attached && !(a.stamp == now))
        if (int rc = Detach(a); rc != SQLITE_OK) FailFromEngine("", rc);
    if (!a.attached) {
        int rc = OutsideRead("ATTACH DATABASE ? AS " + a.alias, UriEncodePath(ref.path));
        // The low byte is the primary code, so every extended BUSY or LOCKED code surfaces as the
        // engine's file-in-use error.
        if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) FailFromEngine("", rc);
        // A journal left behind by an interrupted write cannot be rolled back through a read-only
        // open, so it gets its own error.
        if (rc == SQLITE_READONLY_ROLLBACK) FailHotJournal(ref.path);
        if (rc != SQLITE_OK) FailFileNotFound();
        a.attached = true;
        a.stamp = now;
    }
    // A password that passed is remembered for this attach. A failing check detaches the file
    // before the error is thrown again, so a later attempt starts from scratch.
    if (!a.passwordsOk.count(ref.password)) {
        try {
            CheckPassword(db, a.alias, ref.password);
        } catch (...) {
            Detach(a);
            throw;
        }
        a.passwordsOk.insert(ref.password);
    }
}

// Statements are pooled under the original Jet text, together with its translation. Each checkout
// makes sure the referenced files are attached, reuses an idle statement if there is one or
// prepares a new one, counts it as busy, and binds the values by position. The caller must hand
// the statement back through Return.
Statement Connection::Impl::Checkout(const std::string& text, const std::vector<Variant>& values) {
    // Blank text is rejected before the pool lookup, so it never gets a pool entry.
    if (TrimBlanks(text).empty())
        Fail(jetErrSyntax,
             "Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', 'SELECT', or "
             "'UPDATE'.",
             kSrcEngine);
    auto it = pool.find(text);
    if (it == pool.end()) {
        Pooled p;
        p.translated = Translate(text);
        it = pool.emplace(text, std::move(p)).first;
    }
    Pooled& p = it->second;
    for (const ExternalRef& ref : p.translated.refs) EnsureAttached(ref);
    Statement st;
    if (!p.idle.empty()) {
        st = std::move(p.idle.back());
        p.idle.pop_back();
    } else {
        // The files are only read: a query is one SELECT (a compound one included).
        std::string head = runtime::UCase(TrimBlanks(p.translated.sql).substr(0, 7));
        while (!head.empty() && head[0] == '(') head.erase(0, 1);
        if (head.rfind("SELECT", 0) != 0)
            Fail(jetErrSyntax,
                 "Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', 'SELECT', or "
                 "'UPDATE'.",
                 kSrcEngine);
        const char* tail = nullptr;
        sqlite3_stmt* raw = nullptr;
        // Marked persistent because pooled statements are kept and reused for the life of the
        // connection.
        int rc = sqlite3_prepare_v3(db, p.translated.sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT,
                                    &raw, &tail);
        st.reset(raw);
        if (rc != SQLITE_OK) FailFromEngine(db, rc);
        // Rejected cases: no statement at all (only comments or blanks), more text after the first
        // statement, or a statement that would write.
        if (!st || !OnlyBlanks(tail) || !sqlite3_stmt_readonly(st.get()))
            Fail(jetErrSyntax, "Characters found after end of SQL statement.", kSrcEngine);
    }
    // Counted busy before the count check, so each Return in the error paths below balances this
    // increment.
    ++p.busy;
    int n = sqlite3_bind_parameter_count(st.get());
    if (static_cast<size_t>(n) != values.size()) {
        Return(text, std::move(st));
        // Too few values gives the missing-parameter error, and too many gives invalid argument.
        // In both cases the statement goes back to the pool first.
        if (static_cast<size_t>(n) > values.size())
            Fail(jetErrMissingParameter, "No value given for one or more required parameters.",
                 kSrcEngine);
        FailInvalidArgument(kSrcCommand);
    }
    try {
        for (int k = 0; k < n; ++k) Bind(st.get(), k + 1, values[k]);
    } catch (...) {
        Return(text, std::move(st));
        throw;
    }
    return st;
}

// Reset and cleared, so the next checkout starts at the first row with no old values bound.
void Connection::Impl::Return(const std::string& text, Statement st) {
    sqlite3_reset(st.get());
    sqlite3_clear_bindings(st.get());
    auto it = pool.find(text);
    if (it == pool.end()) return;  // finalized here
    --it->second.busy;
    it->second.idle.push_back(std::move(st));
}

// Abandons every open recordset, walking a copy of the set and then clearing it. It then drops the
// pool and the attachments, and either parks the handle or closes it.
void Connection::Impl::CloseAll() {
    for (Recordset::Impl* rs : std::set<Recordset::Impl*>(openRecordsets)) rs->Abandon();
    openRecordsets.clear();
    pool.clear();  // finalizes the idle statements
    bool attachedAny = false;
    for (const auto& [file, a] : attached) attachedAny = attachedAny || a.attached;
    attached.clear();
    if (db) {
        // Kept for a later Open only when nothing of this open is left on it: no statement (a
        // scan that outlives its open still holds one), no attached file, no read transaction.
        if (!attachedAny && !sqlite3_next_stmt(db, nullptr) &&
            (sqlite3_get_autocommit(db) ||
             sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) &&
            sqlite3_get_autocommit(db))
            Park({db, std::move(path), std::move(password), stamp});
        else
            sqlite3_close_v2(db);
        db = nullptr;
        // Reached only when a handle was held, so a destructor running after Close leaves the
        // count alone.
        --g_openConnections;
    }
}

// ---- Connection ------------------------------------------------------------------------------

Connection::Connection() : impl_(std::make_unique<Impl>()) {}
Connection::~Connection() {
    impl_->CloseAll();
}

// Only the Provider, Data Source and database-password keys are read. Keys match without regard to
// case, and the last one wins. The userId, password and options arguments are ignored. The
// connection's state is recorded only after the lock and the password check succeed.
void Connection::Open(const std::string& connectionString, const std::string& /*userId*/,
                      const std::string& /*password*/, int32_t /*options*/) {
    if (impl_->IsOpen()) FailOpen(kSrcConnection);
    std::string provider, path, dbPassword;
    size_t pos = 0;
    for (auto& [key, value] : ReadPairs(connectionString, pos, '\0')) {
        if (runtime::IEquals(key, "Provider"))
            provider = TrimBlanks(value);
        else if (runtime::IEquals(key, "Data Source"))
            path = value;
        else if (runtime::IEquals(key, "Jet OLEDB:Database Password"))
            dbPassword = value;
    }
    if (!runtime::IEquals(provider, "Microsoft.Jet.OLEDB.4.0"))
        Fail(adErrProviderNotFound, "Provider cannot be found. It may not be properly installed.",
             kSrcConnection);
    FileStamp stamp;
    if (!StampOf(path, stamp)) FailNoFileAt(path);
    bool checked = false;
    // TakeParked sets checked when the parked handle already passed this password, so
    // CheckPassword can be skipped.
    sqlite3* db = TakeParked(path, stamp, dbPassword, checked);
    if (!db) {
        // A connection is used by one thread at a time: the engine need not lock for every call.
        ++g_engineOpens;
        int rc =
            sqlite3_open_v2(path.c_str(), &db,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            // The handle is closed even though the open failed, since sqlite3_open_v2 can return a
            // handle on error.
            sqlite3_close_v2(db);
            FailFileNotFound();
        }
        UseUnicodeNoCase(db);
        // With double-quoted strings turned off, "x" is only ever an identifier, so a misspelled
        // column raises an error instead of becoming text.
        sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    }
    impl_->db = db;
    try {
        // The read lock is taken once, here: a file another process holds fails with the
        // file-in-use error.
        if (int rc = impl_->HoldRead(); rc != SQLITE_OK) FailFromEngine(db, rc);
        if (!checked) CheckPassword(db, "main", dbPassword);
    } catch (...) {
        // On failure the handle is closed rather than parked, and the connection stays closed.
        impl_->db = nullptr;
        sqlite3_close_v2(db);
        throw;
    }
    impl_->path = path;
    impl_->password = dbPassword;
    impl_->stamp = stamp;
    impl_->connectionString = connectionString;
    impl_->serial = ++g_openSerial;
    ++g_openConnections;
}

void Connection::Close() {
    if (!impl_->IsOpen()) FailClosed(kSrcConnection);
    impl_->CloseAll();
}

int32_t Connection::State() const {
    return impl_->IsOpen() ? adStateOpen : adStateClosed;
}
uint64_t Connection::OpenSerial() const {
    return impl_->IsOpen() ? impl_->serial : 0;
}
std::string Connection::ConnectionString() const {
    return impl_->connectionString;
}

runtime::Ref<Recordset> Connection::Execute(const std::string& commandText) {
    auto rs = runtime::Make<Recordset>();
    // Opens a forward-only, read-only recordset over this connection.
    rs->Open(commandText, runtime::Ref<Connection>(this), adOpenForwardOnly, adLockReadOnly);
    return rs;
}

runtime::Variant Connection::Invoke(std::string_view name, runtime::CallKind kind,
                                    std::span<runtime::Variant> args) {
    using runtime::Arg;
    static const auto t =
        runtime::DispatchTable<Connection>()
            .Method("Open",
                    [](Connection& c, std::span<Variant> a) {
                        auto opt = [&](size_t i) {
                            const Variant& v = Arg(a, i);
                            return v.IsMissing() ? std::string() : runtime::CStr(v);
                        };
                        c.Open(runtime::CStr(Arg(a, 0)), opt(1), opt(2),
                               Arg(a, 3).IsMissing() ? -1 : runtime::CLng(Arg(a, 3)));
                        return Variant();
                    })
            .Method("Close",
                    [](Connection& c, std::span<Variant>) {
                        c.Close();
                        return Variant();
                    })
            .Get("State", [](Connection& c, std::span<Variant>) { return Variant(c.State()); })
            .Get("ConnectionString",
                 [](Connection& c, std::span<Variant>) { return Variant(c.ConnectionString()); })
            .Method("Execute", [](Connection& c, std::span<Variant> a) {
                return Variant(c.Execute(runtime::CStr(Arg(a, 0))));
            });
    return t.Invoke(*this, name, kind, args);
}

// Runs 1000 rounds, each feeding the salt, the password and the round number's bytes in host order
// into one FNV-1a state. The result is 16 lowercase hex digits.
std::string PasswordHash(const std::string& salt, const std::string& password) {
    // FNV-1a, iterated: a check that the right password was given, not a protection.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](std::string_view s) {
        for (unsigned char c : s) {
            h ^= c;
            h *= 1099511628211ull;
        }
    };
    for (int round = 0; round < 1000; ++round) {
        mix(salt);
        mix(password);
        mix(std::string_view(reinterpret_cast<const char*>(&round), sizeof round));
    }
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

int32_t OpenConnectionCount() {
    return g_openConnections.load();
}

int64_t EngineOpens() {
    return g_engineOpens.load();
}

// Returns 0 for a null or closed connection. Otherwise it returns the bytes of page cache the
// handle uses now; the high-water value is ignored.
int64_t PageCacheBytes(const runtime::Ref<Connection>& connection) {
    if (!connection || !connection->impl().IsOpen()) return 0;
    int used = 0, highest = 0;
    sqlite3_db_status(connection->impl().db, SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
    return used;
}

// Counts idle and checked-out statements over every pooled text, with 0 for a null or closed
// connection.
int32_t PreparedStatementCount(const runtime::Ref<Connection>& connection) {
    if (!connection || !connection->impl().IsOpen()) return 0;
    int32_t n = 0;
    for (auto& [text, p] : connection->impl().pool)
        n += static_cast<int32_t>(p.idle.size()) + p.busy;
    return n;
}

}  // namespace ado
