/*
 * Emulates a read-only ADO-style database layer over SQLite, with Connection, Recordset, Command,
 * Parameter(s) and Fields/Field as scripting objects reached through dispatch tables. A Connection
 * opens its file read-only and holds one read transaction from Open to Close. It keeps a pool of
 * prepared statements keyed by the query text as given. Checkout translates the query, attaches
 * the external files it names and binds values; Return resets a statement back into its pool.
 * ScanQuery, ScanCursor and TableScan read rows without building Variants. Closed connections'
 * engine handles are parked for reuse by a later Open of the same unchanged file.
 */
#include "platform/ado/ado.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "platform/ado/table_pages.h"
#include "runtime/convert.h"
#include "runtime/dispatch.h"
#include "runtime/strings.h"

namespace ado {
namespace {

using runtime::Variant;

// Source names attached to raised errors, telling the script which object or layer reported them.
constexpr const char* kSrcConnection = "ADODB.Connection";
constexpr const char* kSrcRecordset = "ADODB.Recordset";
constexpr const char* kSrcCommand = "ADODB.Command";
constexpr const char* kSrcFields = "ADODB.Fields";
constexpr const char* kSrcEngine = "Microsoft JET Database Engine";

// Counts connections whose Open succeeded and that are not yet closed: raised at the end of Open,
// lowered in CloseAll only when a handle was present, read by OpenConnectionCount.
std::atomic<int32_t> g_openConnections{0};
// Each successful Open takes the next value, so the first open gets 1; ScanCursor and TableScan
// compare it later to notice that their connection was closed, and perhaps reopened, in between.
std::atomic<uint64_t> g_openSerial{0};

// Every error of this file goes out through runtime::Raise with a number, a description and a
// source; marked noreturn so callers need no value after it.
[[noreturn]] void Fail(int32_t number, std::string description, const char* source) {
    runtime::Raise(number, std::move(description), source);
}

[[noreturn]] void FailNoCurrentRecord() {
    Fail(adErrNoCurrentRecord,
         "Either BOF or EOF is True, or the current record has been deleted. Requested "
         "operation requires a current record.",
         kSrcRecordset);
}
[[noreturn]] void FailClosed(const char* source) {
    Fail(adErrObjectClosed, "Operation is not allowed when the object is closed.", source);
}
[[noreturn]] void FailOpen(const char* source) {
    Fail(adErrObjectOpen, "Operation is not allowed when the object is open.", source);
}
[[noreturn]] void FailItemNotFound(const char* source) {
    Fail(adErrItemNotFound,
         "Item cannot be found in the collection corresponding to the requested name or "
         "ordinal.",
         source);
}
[[noreturn]] void FailInvalidArgument(const char* source) {
    Fail(adErrInvalidArgument,
         "Arguments are of the wrong type, are out of acceptable range, or are in conflict "
         "with one another.",
         source);
}
[[noreturn]] void FailInvalidConnection() {
    Fail(adErrInvalidConnection,
         "The connection cannot be used to perform this operation. It is either closed or "
         "invalid in this context.",
         kSrcRecordset);
}

// Errors of the engine side carry the engine's source name, those of the object model the object's
// own.
[[noreturn]] void FailFileNotFound() {
    Fail(jetErrFileNotFound, "Could not find file.", kSrcEngine);
}
[[noreturn]] void FailBadPassword() {
    Fail(jetErrBadPassword, "Not a valid password.", kSrcEngine);
}

// NOCASE over Unicode's simple case folding, code point by code point: "CAÑON CITY" equals
// "Cañon City" as the engine the system was written for has it, and the scrambled texts of the
// files (their characters moved around) compare as their plain texts do. Bytes that are no UTF-8
// compare as themselves, after every character.
int FoldCompare(void*, int n1, const void* p1, int n2, const void* p2) {
    const auto* a = static_cast<const uint8_t*>(p1);
    const auto* b = static_cast<const uint8_t*>(p2);
    int32_t i = 0, j = 0;
    // Decodes one code point and advances k past it. A byte sequence that is not UTF-8 yields
    // 0x110000 plus its first byte, above every folded code point (at most 0x10FFFF), so such
    // bytes sort after all characters.
    auto next = [](const uint8_t* s, int32_t& k, int32_t n) -> int64_t {
        uint8_t raw = s[k];
        UChar32 c;
        U8_NEXT(s, k, n, c);
        return c < 0 ? 0x110000 + raw : u_foldCase(c, U_FOLD_CASE_DEFAULT);
    };
    // Walks both texts together until one of them runs out; the first differing folded character
    // decides.
    while (i < n1 && j < n2) {
        // ASCII folds to its lower case; only other characters need the case tables.
        if (a[i] < 0x80 && b[j] < 0x80) {
            // Only when both bytes are ASCII: 'C' (67) becomes 'c' (99). An ASCII byte against a
            // non-ASCII one takes the slow path, where u_foldCase folds ASCII the same way.
            int x = a[i] >= 'A' && a[i] <= 'Z' ? a[i] + 32 : a[i];
            int y = b[j] >= 'A' && b[j] <= 'Z' ? b[j] + 32 : b[j];
            if (x != y) return x < y ? -1 : 1;
            ++i;
            ++j;
            continue;
        }
        int64_t x = next(a, i, n1), y = next(b, j, n2);
        if (x != y) return x < y ? -1 : 1;
    }
    // A text that is a prefix of the other sorts first: "abc" against "ab" leaves i < n1 only,
    // giving 1 - 0 = 1; both ending together gives 0.
    return (i < n1) - (j < n2);
}

// The engine's message turned into the provider's error. SQLite's messages name tables and
// columns but never files; still, only the name is taken over, never the message itself.
[[noreturn]] void FailFromEngine(const std::string& msg, int rc) {
    // Returns what follows the prefix when the message starts with it, dropping any schema
    // qualifier up to the last dot: "no such table: ext1.Orders" gives "Orders". Empty when the
    // prefix is absent.
    auto after = [&](const char* prefix) -> std::string {
        std::string p = prefix;
        if (msg.rfind(p, 0) != 0) return {};
        std::string name = msg.substr(p.size());
        if (auto dot = name.rfind('.'); dot != std::string::npos) name = name.substr(dot + 1);
        return name;
    };
    if (std::string t = after("no such table: "); !t.empty())
        Fail(jetErrNoSuchTable,
             "The Microsoft Jet database engine cannot find the input table or query '" + t +
                 "'.  Make sure it exists and that its name is spelled correctly.",
             kSrcEngine);
    // A column the engine cannot resolve is reported as a missing parameter value, naming nothing.
    if (msg.rfind("no such column: ", 0) == 0)
        Fail(jetErrMissingParameter, "No value given for one or more required parameters.",
             kSrcEngine);
    // Extended result codes keep the primary code in their low byte, so SQLITE_BUSY_SNAPSHOT masks
    // to SQLITE_BUSY and is handled with it.
    int primary = rc & 0xff;
    if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT)
        Fail(jetErrFileNotFound, "Unrecognized database format.", kSrcEngine);
    // A file the engine cannot open is reported as a file that is not there.
    if (primary == SQLITE_CANTOPEN) FailFileNotFound();
    // Another process holds the file: said at once, without waiting for it to let go.
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        Fail(jetErrFileInUse, "Could not use the database file; file already in use.", kSrcEngine);
    // The engine's parse failures are all recognised by their message text and mapped to one
    // syntax error.
    if (msg.find("syntax error") != std::string::npos ||
        msg.find("incomplete input") != std::string::npos ||
        msg.find("unrecognized token") != std::string::npos)
        Fail(jetErrSyntax, "Syntax error in query expression.", kSrcEngine);
    // Anything not matched above ends as an unspecified error under the file-not-found number.
    Fail(jetErrFileNotFound, "Unspecified error", kSrcEngine);
}

[[noreturn]] void FailFromEngine(sqlite3* db, int rc) {
    // Without a handle the message is empty, so only the result code chooses the error.
    FailFromEngine(std::string(db ? sqlite3_errmsg(db) : ""), rc);
}

// A prepared statement, finalized with its owner. An error is raised while the statement still
// lives, so the engine's message for it is never lost to the finalizing.
struct FinalizeStatement {
    // sqlite3_finalize of a null pointer does nothing, so an empty Statement, as after a failed
    // prepare, is destroyed without effect.
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// Prepares one statement; raises the engine's error when it cannot.
Statement Prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    // A length of -1 reads up to the terminating NUL; only the first statement of the text is
    // prepared and the rest is ignored here.
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    // Taken into ownership before the check, so whatever prepare produced is finalized during the
    // unwinding after FailFromEngine has read the message.
    Statement owned(st);
    if (rc != SQLITE_OK) FailFromEngine(db, rc);
    return owned;
}

bool IStartsWith(std::string_view s, std::string_view prefix) {
    // Case-insensitive through runtime::IEquals; an s shorter than the prefix never matches.
    return s.size() >= prefix.size() && runtime::IEquals(s.substr(0, prefix.size()), prefix);
}

std::string TrimBlanks(std::string_view s) {
    // Strips characters that isspace accepts from both ends; an all-blank text gives "".
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

// key=value pairs separated by ";", as connection strings write them: a value may stand between
// double or single quotes (a quote of the same kind inside doubled), so that it may hold ";", "]"
// or anything else. Reading starts at pos and stops at `end` outside quotes or at the end of s;
// pos is left there. Parts without "=" are skipped.
std::vector<std::pair<std::string, std::string>> ReadPairs(std::string_view s, size_t& pos,
                                                           char end) {
    std::vector<std::pair<std::string, std::string>> out;
    auto blanks = [&] {
        while (pos < s.size() && s[pos] == ' ') ++pos;
    };
    // For a connection string end is '\0', so reading runs to the end of the text; for an external
    // reference it stops at its closing "]".
    while (pos < s.size() && s[pos] != end) {
        // The key runs up to the first "=", ";" or end. A part without "=" is passed over together
        // with its ";": "Provider=P;junk;Data Source=a" yields two pairs.
        size_t eq = pos;
        while (eq < s.size() && s[eq] != '=' && s[eq] != ';' && s[eq] != end) ++eq;
        if (eq >= s.size() || s[eq] != '=') {
            pos = eq < s.size() && s[eq] == ';' ? eq + 1 : eq;
            continue;
        }
        // The key is trimmed on both sides; the value only loses the spaces before it, and only
        // the space character, not tabs.
        std::string key = TrimBlanks(s.substr(pos, eq - pos));
        pos = eq + 1;
        blanks();
        std::string value;
        // A quoted value: 'it''s' reads as it's. After the closing quote, spaces are skipped and
        // any unquoted text up to ";" or the end is appended to the same value.
        if (pos < s.size() && (s[pos] == '"' || s[pos] == '\'')) {
            char quote = s[pos++];
            while (pos < s.size()) {
                if (s[pos] == quote) {
                    if (pos + 1 < s.size() && s[pos + 1] == quote) {
                        value += quote;
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                value += s[pos++];
            }
            blanks();
        }
        // Unquoted, a "]" ends the reference only before "." (or at the end).
        auto ends = [&] {
            // For "Database=x]y].T" the first "]" is followed by "y" and stays in the value, the
            // second is followed by "." and ends it, so the value is "x]y".
            return s[pos] == end && (end != ']' || pos + 1 >= s.size() || s[pos + 1] == '.');
        };
        while (pos < s.size() && s[pos] != ';' && !ends()) value += s[pos++];
        out.emplace_back(std::move(key), std::move(value));
        // The ";" between pairs is consumed; the end character is not, so pos is left on it for
        // the caller.
        if (pos < s.size() && s[pos] == ';') ++pos;
    }
    return out;
}

// Builds a read-only URI for ATTACH, which takes URI names because the connection is opened with
// SQLITE_OPEN_URI. "%", "?", "#" and control bytes are percent-encoded so they are not taken as
// URI syntax: "a#1.db" becomes "file:a%231.db?mode=ro".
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

// The file's identity (device and inode) with its modification time to the nanosecond and its
// size; two equal stamps are taken as the same unchanged file.
struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    time_t mtime = 0;
    long mtimeNs = 0;
    off_t size = 0;
    bool operator==(const FileStamp&) const = default;
};

bool StampOf(const std::string& path, FileStamp& out) {
    struct stat st;
    // An empty path, a failed stat or anything but a regular file, such as a directory, gives
    // false, which Open and EnsureAttached report as file not found.
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    out = {st.st_dev, st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_size};
    return true;
}

// Engine handles of connections closed lately, kept open for the next Open of the same file: a
// handle's schema is read and its password checked once instead of at every Open (a process opens
// the same file a few times as it starts). Each holds no lock: its read transaction ended at
// Close. One is taken only while its file is the one it was opened on (the same identity, time
// and size), and without a new password check only for the password it was checked with.
struct Parked {
    sqlite3* db;
    std::string path, password;
    FileStamp stamp;
};

// At most two handles stay parked; parking a third closes the oldest.
constexpr size_t kMostParked = 2;

struct ParkedHandles {
    std::mutex lock;
    std::vector<Parked> handles;  // the latest last
    // Handles still parked when the process ends are closed as the static goes.
    ~ParkedHandles() {
        for (Parked& p : handles) sqlite3_close_v2(p.db);
    }
};

// A function-local static: built on first use, and its construction is thread-safe in C++11 and
// later.
ParkedHandles& Parking() {
    static ParkedHandles parking;
    return parking;
}

std::atomic<int64_t> g_engineOpens{0};

// Keeps a handle whose read transaction has ended; closes the oldest beyond the few kept.
void Park(Parked parked) {
    ParkedHandles& p = Parking();
    std::lock_guard<std::mutex> hold(p.lock);
    p.handles.push_back(std::move(parked));
    // The vector is kept oldest first, so the front is the handle that has waited longest.
    if (p.handles.size() > kMostParked) {
        sqlite3_close_v2(p.handles.front().db);
        p.handles.erase(p.handles.begin());
    }
}

// A kept handle of the file at `path` as it is now (null when none); `checked` tells whether it
// was checked with `password`. Handles of the file as it was before are closed.
sqlite3* TakeParked(const std::string& path, const FileStamp& stamp, const std::string& password,
                    bool& checked) {
    ParkedHandles& p = Parking();
    std::lock_guard<std::mutex> hold(p.lock);
    sqlite3* found = nullptr;
    // Walks from the newest down, so the newest handle with a matching stamp is taken and erasing
    // index i never moves an entry not yet visited. Every handle of this path leaves the list: one
    // is returned, the others are closed.
    for (size_t i = p.handles.size(); i-- > 0;) {
        Parked& h = p.handles[i];
        if (h.path != path) continue;
        if (!found && h.stamp == stamp) {
            found = h.db;
            // A handle checked with another password is still taken, but Open then checks again;
            // false leaves the check to the caller.
            checked = h.password == password;
        } else {
            sqlite3_close_v2(h.db);
        }
        p.handles.erase(p.handles.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return found;
}

// Checks the password against the check row of schema ("main" or an attached alias). A file
// without the check table has no password; one with it must hold the check row. A file without
// any table (an empty file opens as one) is no database.
void CheckPassword(sqlite3* db, const std::string& schema, const std::string& password) {
    {
        // An empty file opens without complaint but has no tables; counting them tells such a file
        // from a database.
        Statement count =
            Prepare(db, "SELECT count(*) FROM " + schema + ".sqlite_master WHERE type = 'table'");
        int rc = sqlite3_step(count.get());
        if (rc != SQLITE_ROW) FailFromEngine(db, rc);
        if (sqlite3_column_int(count.get(), 0) == 0)
            Fail(jetErrFileNotFound, "Unrecognized database format.", kSrcEngine);
    }
    // The check table is read in the given schema, so "ext1" checks an attached file and "main"
    // the connection's own.
    std::string sql = "SELECT Salt, Hash FROM " + schema + "." + kPasswordTable;
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr);
    Statement st(raw);
    if (rc != SQLITE_OK) {
        // Only a missing check table is tolerated, and it means no password: any password given,
        // including none, is accepted.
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
        // Only the first row is read; the stored Hash must equal PasswordHash of the stored Salt
        // and the given password. A check table without rows leaves ok false, so every password
        // fails.
        ok = PasswordHash(text(0), password) == text(1);
    } else if (rc != SQLITE_DONE) {
        FailFromEngine(db, rc);
    }
    if (!ok) FailBadPassword();
}

// One external-database reference of a query: "[MS Access;Database=PATH;pwd=PW]".
struct ExternalRef {
    // The path and password exactly as written in the query; the path is also the key of the
    // attachment map.
    std::string path;
    std::string password;
};

struct Translated {
    // The query text for the engine, with each external reference replaced by its alias.
    std::string sql;
    std::vector<ExternalRef> refs;
};

}  // namespace

// ---- Connection::Impl ------------------------------------------------------------------------

struct Connection::Impl {
    // Null means closed: IsOpen tests this alone, and CloseAll sets it back to null.
    sqlite3* db = nullptr;
    // The g_openSerial value of the current open, checked by scans that outlive their moment.
    uint64_t serial = 0;
    std::string connectionString;
    // What the handle is kept under when the connection closes.
    std::string path, password;
    FileStamp stamp;

    // The alias stays after a detach, so re-attaching the same path reuses its name. stamp is the
    // file as it was attached. passwordsOk holds the passwords already accepted for this
    // attachment.
    struct Attached {
        std::string alias;
        FileStamp stamp;
        std::set<std::string> passwordsOk;
        bool attached = false;
    };
    // Keyed by the path as written, so two spellings of one file get two aliases and two
    // attachments.
    std::map<std::string, Attached> attached;  // by path

    struct Pooled {
        Translated translated;
        // idle holds reset statements ready for reuse; busy counts those checked out and not yet
        // returned.
        std::vector<Statement> idle;
        int32_t busy = 0;
    };
    // Translation runs once per distinct text; the same query written differently is translated
    // and prepared again.
    std::map<std::string, Pooled> pool;  // by query text as given
    // The recordsets holding statements of this open, which CloseAll abandons before the pool
    // goes.
    std::set<Recordset::Impl*> openRecordsets;

    bool IsOpen() const { return db != nullptr; }

    // The alias number is the map size after the entry is made: the first path gets "ext1", the
    // second "ext2".
    std::string AliasFor(const std::string& path) {
        auto& a = attached[path];
        if (a.alias.empty()) a.alias = "ext" + std::to_string(attached.size());
        return a.alias;
    }

    Translated Translate(const std::string& jet);
    // Begins the read transaction held from Open to Close and takes the main file's read lock:
    // statements take no lock of their own.
    int HoldRead();
    // Runs one statement that cannot run inside a transaction (ATTACH, DETACH; its one "?"
    // bound to `bound`) between leaving the read transaction and holding it again.
    int OutsideRead(const std::string& sql, const std::string& bound = {});
    int Detach(Attached& a);
    void EnsureAttached(const ExternalRef& ref);
    Statement Checkout(const std::string& sql, const std::vector<Variant>& values);
    void Return(const std::string& sql, Statement st);
    void ResetIdle();
    void CloseAll();
};

// Jet SQL to SQLite: the external-database reference becomes an attached schema and a leading
// "TOP n" becomes "LIMIT n". Quoted texts and bracketed names pass unchanged.
Translated Connection::Impl::Translate(const std::string& jet) {
    // Translates in one pass, copying text to out.sql except for a leading TOP and the external
    // references.
    Translated out;
    const std::string& s = jet;
    std::string limit;
    size_t i = 0;
    // Leading SELECT [DISTINCT|ALL] TOP n
    {
        size_t p = 0;
        auto skipWs = [&] {
            while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
        };
        // Matches a keyword case-insensitively and only as a whole word, followed by whitespace or
        // the end of the text.
        auto word = [&](std::string_view w) {
            if (IStartsWith(std::string_view(s).substr(p), w) &&
                (p + w.size() == s.size() ||
                 std::isspace(static_cast<unsigned char>(s[p + w.size()])))) {
                p += w.size();
                return true;
            }
            return false;
        };
        skipWs();
        if (word("SELECT")) {
            skipWs();
            if (word("DISTINCT") || word("ALL")) skipWs();
            size_t topAt = p;
            if (word("TOP")) {
                skipWs();
                size_t d = p;
                while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) ++p;
                // The count must be followed by the end, whitespace, "*" or "[". "SELECT TOP 5 *
                // FROM t" keeps "SELECT " in out.sql, resumes after "5", and gets " LIMIT 5" at
                // the end.
                if (p > d && (p == s.size() || std::isspace(static_cast<unsigned char>(s[p])) ||
                              s[p] == '*' || s[p] == '[')) {
                    limit = s.substr(d, p - d);
                    // The text before TOP, including any DISTINCT or ALL, is kept; the word TOP
                    // and its digits are dropped.
                    out.sql = s.substr(0, topAt);
                    i = p;
                }
            }
        }
        // Without a recognised TOP the whole text is scanned from the start, with out.sql still
        // empty.
        if (limit.empty()) i = 0;
    }
    while (i < s.size()) {
        char c = s[i];
        // A quoted literal is copied whole, doubled quotes included. An unterminated one runs to
        // the end, the min keeping the copy inside the text.
        if (c == '\'' || c == '"') {
            size_t j = i + 1;
            while (j < s.size()) {
                if (s[j] == c) {
                    if (j + 1 < s.size() && s[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out.sql.append(s, i, std::min(j + 1, s.size()) - i);
            i = j + 1;
            continue;
        }
        if (c == '[') {
            std::string_view rest = std::string_view(s).substr(i + 1);
            // The prefix is matched case-insensitively, and the pairs are read from just after its
            // 10 characters.
            if (IStartsWith(rest, "MS Access;")) {
                // [MS Access;Database=PATH;pwd=PW]: the path may be quoted.
                size_t pos = i + 1 + 10;
                bool hasPath = false;
                ExternalRef ref;
                for (auto& [key, value] : ReadPairs(s, pos, ']')) {
                    if (runtime::IEquals(key, "Database")) {
                        ref.path = value;
                        hasPath = true;
                    } else if (runtime::IEquals(key, "pwd")) {
                        ref.password = value;
                    }
                }
                // No closing "]" was found: translation stops here, and the reference does not
                // reach out.sql.
                if (pos >= s.size()) break;
                // A reference must name its file with a Database key; without it the query is a
                // syntax error.
                if (!hasPath) Fail(jetErrSyntax, "Syntax error in query expression.", kSrcEngine);
                // "[MS Access;Database=b.mdb].Orders" becomes "ext1.Orders": the alias replaces
                // the bracket, and scanning resumes after the "]".
                out.sql += AliasFor(ref.path);
                out.refs.push_back(std::move(ref));
                i = pos + 1;
                continue;
            }
            // Any other bracketed name is copied through its "]"; an unclosed bracket copies the
            // rest of the text.
            size_t j = s.find(']', i);
            if (j == std::string::npos) j = s.size() - 1;
            out.sql.append(s, i, j + 1 - i);
            i = j + 1;
            continue;
        }
        out.sql += c;
        ++i;
    }
    // Trailing blanks and ";" go first so that LIMIT follows the last clause: "SELECT TOP 3 a FROM
    // t;" ends as "SELECT  a FROM t LIMIT 3".
    if (!limit.empty()) {
        while (!out.sql.empty() &&
               (std::isspace(static_cast<unsigned char>(out.sql.back())) || out.sql.back() == ';'))
            out.sql.pop_back();
        out.sql += " LIMIT " + limit;
    }
    return out;
}

// Resets every idle statement of the pool ahead of a DETACH; statements checked out are left as
// they are.
void Connection::Impl::ResetIdle() {
    for (auto& [text, p] : pool)
        for (Statement& st : p.idle) sqlite3_reset(st.get());
}

int Connection::Impl::HoldRead() {
    // BEGIN only in autocommit mode; inside a transaction already, rc stays OK. A plain BEGIN is
    // deferred and takes no lock by itself.
    int rc = sqlite3_get_autocommit(db) ? sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr)
                                        : SQLITE_OK;
    // Reading the schema's version takes the lock.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "PRAGMA main.schema_version", nullptr, nullptr, nullptr);
    return rc;
}

int Connection::Impl::OutsideRead(const std::string& sql, const std::string& bound) {
    // Leaving the read transaction; the result of the COMMIT is not checked.
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr);
    Statement st(raw);
    if (rc == SQLITE_OK) {
        // Only a statement with a "?" gets the bound text: ATTACH does, DETACH does not.
        if (sqlite3_bind_parameter_count(st.get()) > 0)
            sqlite3_bind_text(st.get(), 1, bound.c_str(), static_cast<int>(bound.size()),
                              SQLITE_TRANSIENT);
        rc = sqlite3_step(st.get());
        // A finished statement counts as success, so callers compare with SQLITE_OK alone.
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    // The statement is finalized before the read transaction is held again.
    st.reset();
    HoldRead();  // a failure shows in the statement that follows
    return rc;
}

int Connection::Impl::Detach(Attached& a) {
    ResetIdle();
    // On failure the attachment keeps its flag and its accepted passwords, and the error code goes
    // back to the caller.
    int rc = OutsideRead("DETACH DATABASE " + a.alias);
    if (rc != SQLITE_OK) return rc;
    a.attached = false;
    // Forgetting the accepted passwords makes the next attachment of this file check again.
    a.passwordsOk.clear();
    return rc;
}

void Connection::Impl::EnsureAttached(const ExternalRef& ref) {
    // Creates the entry on first use; AliasFor then gives it a name when it has none.
    Attached& a = attached[ref.path];
    if (a.alias.empty()) a.alias = AliasFor(ref.path);
    FileStamp now;
    // The file must still exist as a regular file at every query that names it.
    if (!StampOf(ref.path, now)) {
        // A file that went away is gone for the queries too, even though SQLite could go on
        // reading what it has open.
        if (a.attached) Detach(a);
        FailFileNotFound();
    }
    // A file whose identity, time or size changed is detached and attached afresh, so queries read
    // it as it is now; a failed detach is reported from its code alone.
    if (a.attached && !(a.stamp == now))
        if (int rc = Detach(a); rc != SQLITE_OK) FailFromEngine("", rc);
    if (!a.attached) {
        int rc = OutsideRead("ATTACH DATABASE ? AS " + a.alias, UriEncodePath(ref.path));
        // A file held by another process gives the file-in-use error; any other failure to attach
        // is reported as file not found.
        if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) FailFromEngine("", rc);
        if (rc != SQLITE_OK) FailFileNotFound();
        a.attached = true;
        a.stamp = now;
    }
    // Each distinct password is checked once per attachment. A failed check detaches the file, so
    // the next query attaches and checks from the start.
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

namespace {

// Booleans bind as -1 and 0, so True is -1. Integer and Long go through CLng, Single and Double
// through CDbl, a date as its serial number, a string as a copy. Empty and Null bind NULL; any
// other kind is an invalid argument.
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

// True for no tail or a tail of blanks and ";" only: the tail "; " of "SELECT 1; " passes, that of
// "SELECT 1; SELECT 2" does not.
bool OnlyBlanks(const char* p) {
    for (; p && *p; ++p)
        if (!std::isspace(static_cast<unsigned char>(*p)) && *p != ';') return false;
    return true;
}

}  // namespace

Statement Connection::Impl::Checkout(const std::string& text, const std::vector<Variant>& values) {
    // Blank text is refused before anything is translated or cached.
    if (TrimBlanks(text).empty())
        Fail(jetErrSyntax,
             "Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', 'SELECT', or "
             "'UPDATE'.",
             kSrcEngine);
    auto it = pool.find(text);
    if (it == pool.end()) {
        Pooled p;
        // The entry is made only after Translate returns, so a text that fails to translate leaves
        // no pool entry.
        p.translated = Translate(text);
        it = pool.emplace(text, std::move(p)).first;
    }
    Pooled& p = it->second;
    // The external files are checked at every checkout, idle statement or not, so a changed or
    // vanished file shows at each query.
    for (const ExternalRef& ref : p.translated.refs) EnsureAttached(ref);
    Statement st;
    // The statement returned last is reused first.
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
        // A pooled statement lives long, hence the persistent hint. tail is left pointing just
        // after the first statement.
        int rc = sqlite3_prepare_v3(db, p.translated.sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT,
                                    &raw, &tail);
        st.reset(raw);
        if (rc != SQLITE_OK) FailFromEngine(db, rc);
        // Refused when the text held no statement, when another follows it, or when it would write
        // to the database.
        if (!st || !OnlyBlanks(tail) || !sqlite3_stmt_readonly(st.get()))
            Fail(jetErrSyntax, "Characters found after end of SQL statement.", kSrcEngine);
    }
    // Counted before binding, so the Return on each failure path below brings busy back to where
    // it was.
    ++p.busy;
    int n = sqlite3_bind_parameter_count(st.get());
    // The statement goes back to the pool first. "a = ? AND b = ?" with one value gives the
    // missing-parameter error; more values than "?" give an invalid argument.
    if (static_cast<size_t>(n) != values.size()) {
        Return(text, std::move(st));
        if (static_cast<size_t>(n) > values.size())
            Fail(jetErrMissingParameter, "No value given for one or more required parameters.",
                 kSrcEngine);
        FailInvalidArgument(kSrcCommand);
    }
    try {
        // Engine parameter indexes start at 1, values at 0.
        for (int k = 0; k < n; ++k) Bind(st.get(), k + 1, values[k]);
    } catch (...) {
        Return(text, std::move(st));
        throw;
    }
    return st;
}

void Connection::Impl::Return(const std::string& text, Statement st) {
    // Reset and bindings cleared, so the next checkout starts from the first row with nothing
    // bound.
    sqlite3_reset(st.get());
    sqlite3_clear_bindings(st.get());
    auto it = pool.find(text);
    // With the pool entry gone, busy is not touched and st is destroyed on return.
    if (it == pool.end()) return;  // finalized here
    --it->second.busy;
    it->second.idle.push_back(std::move(st));
}

// ---- Recordset::Impl -------------------------------------------------------------------------

struct Recordset::Impl {
    bool open = false;
    // Only two kinds exist here: forward-only, or static for every other type asked for.
    int32_t cursor = adOpenForwardOnly;
    runtime::Ref<Connection> connection;
    std::string text;
    Statement stmt;  // forward-only while rows remain
    std::vector<std::string> names;
    std::vector<std::vector<Variant>> rows;  // static: all; forward-only: the current row
    int32_t pos = 0;                         // static: current row index
    bool eof = true;
    bool bof = true;
    bool atFirst = true;  // forward-only: still on the first row

    void ReturnStmt() {
        // The statement goes back under the text it was checked out with; without a connection it
        // is simply finalized by the reset.
        if (stmt && connection) connection->impl().Return(text, std::move(stmt));
        stmt.reset();
    }
    void Release() {
        ReturnStmt();
        // Unregistering keeps CloseAll from touching a recordset that no longer holds a statement.
        if (connection) connection->impl().openRecordsets.erase(this);
    }
    // The connection is closing: its statements go with it.
    void Abandon() {
        // The statement is finalized directly, since the pool it came from is being cleared; the
        // connection reference stays.
        stmt.reset();
        open = false;
        rows.clear();
    }

    // An integer within Int32 range becomes a Long; one beyond, such as 3000000000, becomes a
    // Double. Floats stay Double. Text and any other type are read as text bytes; NULL becomes
    // Null.
    std::vector<Variant> ReadRow() const {
        std::vector<Variant> row;
        sqlite3_stmt* st = stmt.get();
        int n = sqlite3_column_count(st);
        row.reserve(n);
        for (int c = 0; c < n; ++c) {
            switch (sqlite3_column_type(st, c)) {
                case SQLITE_NULL:
                    row.push_back(Variant::Null());
                    break;
                case SQLITE_INTEGER: {
                    sqlite3_int64 v = sqlite3_column_int64(st, c);
                    if (v >= INT32_MIN && v <= INT32_MAX)
                        row.emplace_back(static_cast<int32_t>(v));
                    else
                        row.emplace_back(static_cast<double>(v));
                    break;
                }
                case SQLITE_FLOAT:
                    row.emplace_back(sqlite3_column_double(st, c));
                    break;
                default: {
                    const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                    int len = sqlite3_column_bytes(st, c);
                    row.emplace_back(std::string(t ? t : "", t ? len : 0));
                }
            }
        }
        return row;
    }

    // Steps the statement; true with a row.
    bool Step() {
        // A row or the end is the normal outcome; anything else is an engine error.
        int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        sqlite3* db = sqlite3_db_handle(stmt.get());
        // The message is read before Release resets the statement, which could replace it; the
        // recordset is then closed and unregistered.
        std::string msg = sqlite3_errmsg(db);
        Release();
        open = false;
        FailFromEngine(msg, rc);
    }

    void Start(const runtime::Ref<Connection>& conn, const std::string& sql,
               const std::vector<Variant>& values, int32_t cursorType) {
        // An open recordset must be closed before it is opened again.
        if (open) FailOpen(kSrcRecordset);
        if (!conn || !conn->impl().IsOpen()) FailInvalidConnection();
        // Unspecified and forward-only mean forward-only; any other cursor type is served as
        // static.
        cursor = (cursorType == adOpenForwardOnly || cursorType == adOpenUnspecified)
                     ? adOpenForwardOnly
                     : adOpenStatic;
        connection = conn;
        text = sql;
        // Checkout comes before registering and before open is set, so a failed checkout leaves
        // the recordset closed and unregistered.
        stmt = conn->impl().Checkout(sql, values);
        conn->impl().openRecordsets.insert(this);
        open = true;
        names.clear();
        rows.clear();
        int n = sqlite3_column_count(stmt.get());
        for (int c = 0; c < n; ++c) {
            const char* name = sqlite3_column_name(stmt.get(), c);
            names.emplace_back(name ? name : "");
        }
        // Forward-only reads one row ahead. With no row, EOF and BOF are both true and the
        // statement goes back at once.
        if (cursor == adOpenForwardOnly) {
            bool row = Step();
            if (row) rows.push_back(ReadRow());
            eof = bof = !row;
            atFirst = true;
            if (!row) ReturnStmt();
        } else {
            while (Step()) rows.push_back(ReadRow());
            ReturnStmt();
            pos = 0;
            eof = bof = rows.empty();
        }
    }

    void RequireOpen() const {
        if (!open) FailClosed(kSrcRecordset);
    }

    const std::vector<Variant>& Current() const {
        RequireOpen();
        if (eof || bof) FailNoCurrentRecord();
        // Forward-only holds only the current row, at rows[0]; static holds all rows and indexes
        // them by pos.
        return cursor == adOpenForwardOnly ? rows.front() : rows[pos];
    }

    void MoveNext() {
        RequireOpen();
        // Moving past EOF raises; any move clears BOF, even on the last row.
        if (eof) FailNoCurrentRecord();
        bof = false;
        if (cursor == adOpenForwardOnly) {
            atFirst = false;
            rows.clear();
            // The statement is null once the end has been reached, and then EOF is set without a
            // step.
            if (stmt && Step()) {
                rows.push_back(ReadRow());
            } else {
                eof = true;
                ReturnStmt();
            }
        } else {
            ++pos;
            // With 3 rows, moving from pos 2 makes pos 3 and sets EOF.
            eof = pos >= static_cast<int32_t>(rows.size());
        }
    }

    void MoveFirst() {
        RequireOpen();
        if (cursor == adOpenForwardOnly) {
            // An empty result has no first record. A forward-only cursor can only "move first"
            // while still on its first row; anything else would need going back.
            if (eof && bof) FailNoCurrentRecord();
            if (!atFirst || eof)
                Fail(jetErrFetchBackward, "Rowset does not support fetching backward.", kSrcEngine);
            return;
        }
        if (rows.empty()) FailNoCurrentRecord();
        pos = 0;
        eof = bof = false;
    }

    void MoveLast() {
        RequireOpen();
        if (cursor == adOpenForwardOnly) {
            if (eof) FailNoCurrentRecord();
            // Steps to the end, keeping each row read as the current one; the loop ends when
            // ReturnStmt clears stmt, leaving the last row current and EOF false.
            while (stmt) {
                if (Step()) {
                    rows.assign(1, ReadRow());
                    atFirst = false;
                } else {
                    ReturnStmt();
                }
            }
            bof = false;
            return;
        }
        if (rows.empty()) FailNoCurrentRecord();
        // The last row becomes current; only an empty result raises.
        pos = static_cast<int32_t>(rows.size()) - 1;
        eof = bof = false;
    }

    void Close() {
        // Closing a closed recordset raises; otherwise its statement returns to the pool and its
        // rows, names and connection are dropped.
        RequireOpen();
        Release();
        open = false;
        rows.clear();
        names.clear();
        connection.reset();
    }
};

void Connection::Impl::CloseAll() {
    // Abandons each registered recordset through a copy of the set, finalizing their statements
    // before the pool itself goes.
    for (Recordset::Impl* rs : std::set<Recordset::Impl*>(openRecordsets)) rs->Abandon();
    openRecordsets.clear();
    pool.clear();  // finalizes the idle statements
    bool attachedAny = false;
    // Notes whether this open attached any file, which decides below whether the handle can be
    // parked.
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
        // The handle now belongs to the parking or is closed; either way the connection counts as
        // closed.
        db = nullptr;
        --g_openConnections;
    }
}

// ---- Connection ------------------------------------------------------------------------------

Connection::Connection() : impl_(std::make_unique<Impl>()) {}
// Closes a connection still open; on a closed one CloseAll only clears its empty maps.
Connection::~Connection() {
    impl_->CloseAll();
}

void Connection::Open(const std::string& connectionString, const std::string& /*userId*/,
                      const std::string& /*password*/, int32_t /*options*/) {
    // The user id, password and options arguments are not read; the database password comes from
    // the connection string.
    if (impl_->IsOpen()) FailOpen(kSrcConnection);
    std::string provider, path, dbPassword;
    size_t pos = 0;
    // '\0' as end makes ReadPairs read the whole connection string.
    for (auto& [key, value] : ReadPairs(connectionString, pos, '\0')) {
        if (runtime::IEquals(key, "Provider"))
            provider = TrimBlanks(value);
        else if (runtime::IEquals(key, "Data Source"))
            path = value;
        else if (runtime::IEquals(key, "Jet OLEDB:Database Password"))
            dbPassword = value;
    }
    // Only the one provider name the code accepts, trimmed and compared without case; any other
    // raises provider-not-found.
    if (!runtime::IEquals(provider, "Microsoft.Jet.OLEDB.4.0"))
        Fail(adErrProviderNotFound, "Provider cannot be found. It may not be properly installed.",
             kSrcConnection);
    FileStamp stamp;
    // Data Source must name an existing regular file; its stamp is also what a parked handle must
    // match.
    if (!StampOf(path, stamp)) FailFileNotFound();
    bool checked = false;
    // A parked handle of the unchanged file skips opening and schema reading; checked tells
    // whether the password check can be skipped too.
    sqlite3* db = TakeParked(path, stamp, dbPassword, checked);
    if (!db) {
        // A connection is used by one thread at a time: the engine need not lock for every call.
        ++g_engineOpens;
        // Read-only, with URI names allowed (used by ATTACH), and without the engine's
        // per-connection mutex.
        int rc =
            sqlite3_open_v2(path.c_str(), &db,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_close_v2(db);
            FailFileNotFound();
        }
        // Set on fresh handles only: a parked handle got its collation and settings when it was
        // first opened. Turning double-quoted strings off makes "x" an identifier only.
        UseUnicodeNoCase(db);
        sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    }
    impl_->db = db;
    // On failure the handle is closed rather than parked, and db goes back to null so the
    // connection stays closed.
    try {
        // The read lock is taken once, here: a file another process holds fails with the
        // file-in-use error.
        if (int rc = impl_->HoldRead(); rc != SQLITE_OK) FailFromEngine(db, rc);
        // The password check is skipped only for a parked handle already checked with this same
        // password.
        if (!checked) CheckPassword(db, "main", dbPassword);
    } catch (...) {
        impl_->db = nullptr;
        sqlite3_close_v2(db);
        throw;
    }
    // Recorded only after success, as the key under which CloseAll parks the handle.
    impl_->path = path;
    impl_->password = dbPassword;
    impl_->stamp = stamp;
    impl_->connectionString = connectionString;
    impl_->serial = ++g_openSerial;
    ++g_openConnections;
}

void Connection::Close() {
    // Closing a closed connection raises; Open and Close must alternate.
    if (!impl_->IsOpen()) FailClosed(kSrcConnection);
    impl_->CloseAll();
}

int32_t Connection::State() const {
    return impl_->IsOpen() ? adStateOpen : adStateClosed;
}
// 0 when closed, so a scan's remembered serial never matches a closed connection.
uint64_t Connection::OpenSerial() const {
    return impl_->IsOpen() ? impl_->serial : 0;
}
std::string Connection::ConnectionString() const {
    return impl_->connectionString;
}

runtime::Ref<Recordset> Connection::Execute(const std::string& commandText) {
    // A forward-only, read-only recordset of the text, with no parameter values.
    auto rs = runtime::Make<Recordset>();
    rs->Open(commandText, runtime::Ref<Connection>(this), adOpenForwardOnly, adLockReadOnly);
    return rs;
}

runtime::Variant Connection::Invoke(std::string_view name, runtime::CallKind kind,
                                    std::span<runtime::Variant> args) {
    using runtime::Arg;
    // The dispatch table is built once, on the first call, and shared by every Connection.
    static const auto t =
        runtime::DispatchTable<Connection>()
            .Method("Open",
                    [](Connection& c, std::span<Variant> a) {
                        // A missing optional argument becomes an empty string; a missing options
                        // argument becomes -1.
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

// ---- Recordset -------------------------------------------------------------------------------

Recordset::Recordset() : impl_(std::make_unique<Impl>()) {}
Recordset::~Recordset() {
    // A recordset still open returns its statement and unregisters from its connection as it goes.
    if (impl_->open) impl_->Release();
}

void Recordset::Open(const std::string& source, const runtime::Ref<Connection>& activeConnection,
                     int32_t cursorType, int32_t /*lockType*/, int32_t /*options*/) {
    // No parameter values: a query with a "?" fails with the missing-parameter error.
    impl_->Start(activeConnection, source, {}, cursorType);
}

void Recordset::Open(const runtime::Ref<Command>& source, int32_t cursorType, int32_t /*lockType*/,
                     int32_t /*options*/) {
    // A null command is an invalid argument; the command's connection, text and parameter values
    // feed Start.
    if (!source) FailInvalidArgument(kSrcRecordset);
    impl_->Start(source->ActiveConnection(), source->CommandText(), source->ParameterValues(),
                 cursorType);
}

void Recordset::Close() {
    impl_->Close();
}
int32_t Recordset::State() const {
    return impl_->open ? adStateOpen : adStateClosed;
}
bool Recordset::EndOfFile() const {
    impl_->RequireOpen();
    return impl_->eof;
}
bool Recordset::BOF() const {
    impl_->RequireOpen();
    return impl_->bof;
}
void Recordset::MoveNext() {
    impl_->MoveNext();
}
void Recordset::MoveFirst() {
    impl_->MoveFirst();
}
void Recordset::MoveLast() {
    impl_->MoveLast();
}
int32_t Recordset::RecordCount() const {
    impl_->RequireOpen();
    // -1 for a forward-only cursor, which does not know its count; the number of rows read for a
    // static one.
    return impl_->cursor == adOpenForwardOnly ? -1 : static_cast<int32_t>(impl_->rows.size());
}
int32_t Recordset::CursorType() const {
    return impl_->cursor;
}

runtime::Ref<ado::Fields> Recordset::Fields() const {
    impl_->RequireOpen();
    // Fields keeps a reference to its recordset, hence the const_cast from this const method.
    return runtime::Make<ado::Fields>(runtime::Ref<Recordset>(const_cast<Recordset*>(this)));
}
runtime::Ref<Field> Recordset::Fields(const runtime::Variant& index) const {
    return Fields()->Item(index);
}

runtime::Variant Recordset::Invoke(std::string_view name, runtime::CallKind kind,
                                   std::span<runtime::Variant> args) {
    using runtime::Arg;
    static const auto t =
        runtime::DispatchTable<Recordset>()
            .Method("Open",
                    [](Recordset& r, std::span<Variant> a) {
                        // A missing numeric argument takes the default given; any other value goes
                        // through CLng.
                        auto num = [&](size_t i, int32_t def) {
                            return Arg(a, i).IsMissing() ? def : runtime::CLng(Arg(a, i));
                        };
                        const Variant& src = Arg(a, 0);
                        // An object as source must be a Command; a text source takes its
                        // connection from the second argument, and a non-object there reaches
                        // Start as null.
                        if (src.IsObject()) {
                            auto cmd = src.ObjAs<Command>();
                            if (!cmd) FailInvalidArgument(kSrcRecordset);
                            r.Open(cmd, num(2, adOpenForwardOnly), num(3, adLockReadOnly),
                                   num(4, -1));
                        } else {
                            const Variant& c = Arg(a, 1);
                            runtime::Ref<Connection> conn =
                                c.IsObject() ? c.ObjAs<Connection>() : nullptr;
                            r.Open(runtime::CStr(src), conn, num(2, adOpenForwardOnly),
                                   num(3, adLockReadOnly), num(4, -1));
                        }
                        return Variant();
                    })
            .Method("Close",
                    [](Recordset& r, std::span<Variant>) {
                        r.Close();
                        return Variant();
                    })
            .Get("State", [](Recordset& r, std::span<Variant>) { return Variant(r.State()); })
            .Get("EOF", [](Recordset& r, std::span<Variant>) { return Variant(r.EndOfFile()); })
            .Get("BOF", [](Recordset& r, std::span<Variant>) { return Variant(r.BOF()); })
            .Method("MoveNext",
                    [](Recordset& r, std::span<Variant>) {
                        r.MoveNext();
                        return Variant();
                    })
            .Method("MoveFirst",
                    [](Recordset& r, std::span<Variant>) {
                        r.MoveFirst();
                        return Variant();
                    })
            .Method("MoveLast",
                    [](Recordset& r, std::span<Variant>) {
                        r.MoveLast();
                        return Variant();
                    })
            .Get("RecordCount",
                 [](Recordset& r, std::span<Variant>) { return Variant(r.RecordCount()); })
            .Get("CursorType",
                 [](Recordset& r, std::span<Variant>) { return Variant(r.CursorType()); })
            .Get("Fields", [](Recordset& r, std::span<Variant> a) {
                // Without an index the collection comes back; with one, a single Field.
                if (a.empty() || Arg(a, 0).IsMissing()) return Variant(r.Fields());
                return Variant(r.Fields(Arg(a, 0)));
            });
    // The default member is Fields: rs(0) and rs("Name").
    if (name.empty()) return Recordset::Invoke("Fields", runtime::CallKind::PropertyGet, args);
    return t.Invoke(*this, name, kind, args);
}

// ---- Fields and Field ------------------------------------------------------------------------

Fields::Fields(runtime::Ref<Recordset> owner) : owner_(std::move(owner)) {}

int32_t Fields::Count() const {
    owner_->impl().RequireOpen();
    // The count of columns of the current open, which stays known after EOF.
    return static_cast<int32_t>(owner_->impl().names.size());
}

runtime::Ref<Field> Fields::Item(const runtime::Variant& index) const {
    const auto& names = owner_->impl().names;
    owner_->impl().RequireOpen();
    // DefaultValue resolves an object index to its default value before the type is looked at.
    Variant v = runtime::DefaultValue(index);
    if (v.IsString()) {
        // Names match without case, the first match winning.
        for (size_t i = 0; i < names.size(); ++i)
            if (runtime::IEquals(names[i], v.Str()))
                return runtime::Make<Field>(owner_, static_cast<int32_t>(i));
        FailItemNotFound(kSrcFields);
    }
    if (v.IsNumber()) {
        // Numbers round half to even: 1.5 gives 2, 2.5 gives 2; anything outside 0 to count - 1 is
        // not found.
        double d = runtime::RoundEven(runtime::CDbl(v));
        if (d >= 0 && d < static_cast<double>(names.size()))
            return runtime::Make<Field>(owner_, static_cast<int32_t>(d));
    }
    FailItemNotFound(kSrcFields);
}

runtime::Variant Fields::Invoke(std::string_view name, runtime::CallKind kind,
                                std::span<runtime::Variant> args) {
    static const auto t =
        runtime::DispatchTable<Fields>()
            .Get("Count", [](Fields& f, std::span<Variant>) { return Variant(f.Count()); })
            .Get("Item", [](Fields& f, std::span<Variant> a) {
                return Variant(f.Item(runtime::Arg(a, 0)));
            });
    if (name.empty()) return t.Invoke(*this, "Item", runtime::CallKind::PropertyGet, args);
    return t.Invoke(*this, name, kind, args);
}

Field::Field(runtime::Ref<Recordset> owner, int32_t ordinal)
    : owner_(std::move(owner)), ordinal_(ordinal) {}

std::string Field::Name() const {
    owner_->impl().RequireOpen();
    // at checks the ordinal against the column list of the current open.
    return owner_->impl().names.at(ordinal_);
}

runtime::Variant Field::Value() const {
    // The value in the current row; at BOF or EOF Current raises no-current-record.
    return owner_->impl().Current().at(ordinal_);
}

runtime::Variant Field::Invoke(std::string_view name, runtime::CallKind kind,
                               std::span<runtime::Variant> args) {
    static const auto t =
        runtime::DispatchTable<Field>()
            .Get("Name", [](Field& f, std::span<Variant>) { return Variant(f.Name()); })
            .Get("Value", [](Field& f, std::span<Variant>) { return f.Value(); });
    // The default member is Value: f() reads the field's value.
    if (name.empty()) return Value();
    return t.Invoke(*this, name, kind, args);
}

// ---- Command ---------------------------------------------------------------------------------

Parameter::Parameter(std::string name, int32_t type, int32_t direction, int32_t size,
                     runtime::Variant value)
    : name_(std::move(name)),
      type_(type),
      direction_(direction),
      size_(size),
      value_(std::move(value)) {}

runtime::Variant Parameter::Invoke(std::string_view name, runtime::CallKind kind,
                                   std::span<runtime::Variant> args) {
    static const auto t =
        runtime::DispatchTable<Parameter>()
            .Get("Name", [](Parameter& p, std::span<Variant>) { return Variant(p.Name()); })
            .Get("Type", [](Parameter& p, std::span<Variant>) { return Variant(p.Type()); })
            .Get("Value", [](Parameter& p, std::span<Variant>) { return p.Value(); })
            .Put("Value", [](Parameter& p, std::span<Variant> a) {
                // The assigned value is the last argument of a property put.
                p.SetValue(runtime::Arg(a, a.size() - 1));
                return Variant();
            });
    // An empty name reads or assigns Value.
    if (name.empty()) name = "Value";
    return t.Invoke(*this, name, kind, args);
}

void Parameters::Append(const runtime::Ref<Parameter>& p) {
    // A null parameter is refused, so Item and ParameterValues never meet a null entry.
    if (!p) FailInvalidArgument(kSrcCommand);
    items_.push_back(p);
}

runtime::Ref<Parameter> Parameters::Item(const runtime::Variant& index) const {
    Variant v = runtime::DefaultValue(index);
    if (v.IsString()) {
        for (const auto& p : items_)
            if (runtime::IEquals(p->Name(), v.Str())) return p;
    } else if (v.IsNumber()) {
        // Same rounding and range rule as Fields::Item: 0.5 rounds to 0, the first parameter.
        double d = runtime::RoundEven(runtime::CDbl(v));
        if (d >= 0 && d < static_cast<double>(items_.size())) return items_[static_cast<size_t>(d)];
    }
    FailItemNotFound(kSrcCommand);
}

runtime::Variant Parameters::Invoke(std::string_view name, runtime::CallKind kind,
                                    std::span<runtime::Variant> args) {
    static const auto t =
        runtime::DispatchTable<Parameters>()
            .Method("Append",
                    [](Parameters& p, std::span<Variant> a) {
                        p.Append(runtime::Arg(a, 0).ObjAs<Parameter>());
                        return Variant();
                    })
            .Get("Count", [](Parameters& p, std::span<Variant>) { return Variant(p.Count()); })
            .Get("Item", [](Parameters& p, std::span<Variant> a) {
                return Variant(p.Item(runtime::Arg(a, 0)));
            });
    if (name.empty()) name = "Item";
    return t.Invoke(*this, name, kind, args);
}

Command::Command() : params_(runtime::Make<ado::Parameters>()) {}

runtime::Ref<Parameter> Command::CreateParameter(const std::string& name, int32_t type,
                                                 int32_t direction, int32_t size,
                                                 const runtime::Variant& value) const {
    return runtime::Make<Parameter>(name, type, direction, size, value);
}

// The values in Append order, binding the "?" marks from left to right.
std::vector<runtime::Variant> Command::ParameterValues() const {
    std::vector<Variant> values;
    for (int32_t i = 0; i < params_->Count(); ++i)
        values.push_back(params_->Item(Variant(i))->Value());
    return values;
}

runtime::Ref<Recordset> Command::Execute() {
    return Execute(ParameterValues());
}

runtime::Ref<Recordset> Command::Execute(const std::vector<runtime::Variant>& values) {
    auto rs = runtime::Make<Recordset>();
    // A command's recordset is always forward-only.
    rs->impl().Start(connection_, text_, values, adOpenForwardOnly);
    return rs;
}

runtime::Variant Command::Invoke(std::string_view name, runtime::CallKind kind,
                                 std::span<runtime::Variant> args) {
    using runtime::Arg;
    static const auto t =
        runtime::DispatchTable<Command>()
            .Get("ActiveConnection",
                 [](Command& c, std::span<Variant>) { return Variant(c.ActiveConnection()); })
            .Put("ActiveConnection",
                 [](Command& c, std::span<Variant> a) {
                     // The assigned value is the last argument; a non-object gives a null
                     // connection, refused when the command runs.
                     c.SetActiveConnection(Arg(a, a.size() - 1).ObjAs<Connection>());
                     return Variant();
                 })
            .Get("CommandText",
                 [](Command& c, std::span<Variant>) { return Variant(c.CommandText()); })
            .Put("CommandText",
                 [](Command& c, std::span<Variant> a) {
                     c.SetCommandText(runtime::CStr(Arg(a, a.size() - 1)));
                     return Variant();
                 })
            .Get("CommandType",
                 [](Command& c, std::span<Variant>) { return Variant(c.CommandType()); })
            .Get("Parameters",
                 [](Command& c, std::span<Variant>) { return Variant(c.Parameters()); })
            .Method("CreateParameter",
                    [](Command& c, std::span<Variant> a) {
                        // Defaults: type adVariant, direction adParamInput, size 0 and an Empty
                        // value.
                        auto num = [&](size_t i, int32_t def) {
                            return Arg(a, i).IsMissing() ? def : runtime::CLng(Arg(a, i));
                        };
                        std::string n = Arg(a, 0).IsMissing() ? "" : runtime::CStr(Arg(a, 0));
                        Variant v = Arg(a, 4).IsMissing() ? Variant() : Arg(a, 4);
                        return Variant(c.CreateParameter(n, num(1, adVariant), num(2, adParamInput),
                                                         num(3, 0), v));
                    })
            .Method("Execute", [](Command& c, std::span<Variant> a) {
                // Execute(RecordsAffected, Parameters, Options): an array of values.
                const Variant& p = Arg(a, 1);
                // An array binds its elements from LBound to UBound in order; a single other value
                // binds as one parameter; nothing given uses the Parameters collection.
                if (p.IsArray()) {
                    std::vector<Variant> values;
                    const runtime::Array& arr = p.Arr();
                    for (int i = arr.LBound(); i <= arr.UBound(); ++i) values.push_back(arr(i));
                    return Variant(c.Execute(values));
                }
                if (!p.IsMissing()) return Variant(c.Execute({p}));
                return Variant(c.Execute());
            });
    return t.Invoke(*this, name, kind, args);
}

// ---- free functions --------------------------------------------------------------------------

runtime::Ref<Recordset> OpenQuery(const runtime::Ref<Connection>& connection,
                                  const std::string& sql,
                                  const std::vector<runtime::Variant>& values, int32_t cursorType) {
    auto rs = runtime::Make<Recordset>();
    // Opens as Start does for a recordset, with the values bound and the cursor type asked for.
    rs->impl().Start(connection, sql, values, cursorType);
    return rs;
}

int32_t ScanRow::Count() const {
    // The statement's current row is read in place: nothing is copied.
    return sqlite3_column_count(st_);
}
ScanRow::Kind ScanRow::KindOf(int32_t column) const {
    // Integers, floats and blobs all report kOther; only NULL and text are told apart.
    switch (sqlite3_column_type(st_, column)) {
        case SQLITE_NULL:
            return kNull;
        case SQLITE_TEXT:
            return kText;
        default:
            return kOther;
    }
}
std::string_view ScanRow::Text(int32_t column) const {
    // Text is read before its byte count, the order the engine asks for so the count matches the
    // converted text; the view lasts until the next step.
    const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st_, column));
    return t ? std::string_view(t, static_cast<size_t>(sqlite3_column_bytes(st_, column)))
             : std::string_view();
}
std::string_view ScanRow::Name(int32_t column) const {
    const char* n = sqlite3_column_name(st_, column);
    return n ? std::string_view(n) : std::string_view();
}

void ScanQuery(const runtime::Ref<Connection>& connection, const std::string& sql,
               const std::function<void(const ScanRow&)>& row) {
    // A null or closed connection raises before any checkout.
    if (!connection || !connection->impl().IsOpen()) FailInvalidConnection();
    Connection::Impl& c = connection->impl();
    Statement st = c.Checkout(sql, {});
    // The statement goes back to the pool however the scan ends.
    struct Back {
        Connection::Impl& c;
        const std::string& sql;
        Statement& st;
        // The destructor runs however the loop ends, whether a callback throws or the engine
        // fails.
        ~Back() { c.Return(sql, std::move(st)); }
    } back{c, sql, st};
    const ScanRow view(st.get());
    for (;;) {
        int rc = sqlite3_step(st.get());
        if (rc == SQLITE_DONE) break;
        // The message is read from the connection's handle before the statement goes back to the
        // pool.
        if (rc != SQLITE_ROW) FailFromEngine(sqlite3_errmsg(c.db), rc);
        row(view);
    }
}

namespace {

// The engine's page-cache size setting on a connection (PRAGMA cache_size), 0 when unread.
int64_t CacheSize(sqlite3* db) {
    // Any failure to read the setting leaves 0, which callers treat as unknown.
    sqlite3_stmt* st = nullptr;
    int64_t pages = 0;
    if (sqlite3_prepare_v2(db, "PRAGMA cache_size", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        pages = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return pages;
}

void SetCacheSize(sqlite3* db, int64_t pages) {
    const std::string sql = "PRAGMA cache_size=" + std::to_string(pages);
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

// A scan reads each page once, so a page kept in the engine's cache is never read from there
// again; the cache would only take fresh memory, and every fresh page costs a fault.
constexpr int64_t kScanCachePages = 16;

}  // namespace

ScanCursor::ScanCursor(const runtime::Ref<Connection>& connection, const std::string& sql)
    : connection_(connection), sql_(sql) {
    if (!connection_ || !connection_->impl().IsOpen()) FailInvalidConnection();
    Connection::Impl& c = connection_->impl();
    // The cursor owns the raw statement from here: the destructor returns it to the pool or
    // finalizes it.
    st_ = c.Checkout(sql_, {}).release();
    serial_ = c.serial;
    columns_ = sqlite3_column_count(st_);
    cacheBefore_ = CacheSize(c.db);
    // While the scan runs the cache is held to 16 pages; a setting read as 0 is left alone.
    if (cacheBefore_ != 0) SetCacheSize(c.db, kScanCachePages);
}

ScanCursor::~ScanCursor() {
    Connection::Impl& c = connection_->impl();
    // Only the same open can take the statement back; its cache setting is restored first.
    if (c.IsOpen() && c.serial == serial_) {
        if (cacheBefore_ != 0) SetCacheSize(c.db, cacheBefore_);
        c.Return(sql_, Statement(st_));
    } else {
        sqlite3_finalize(st_);  // closed meanwhile: no pool of its open is left
    }
}

bool ScanCursor::Next(std::span<ScanValue> values) {
    if (done_) return false;  // a statement stepped past its end would start again
    const int rc = sqlite3_step(st_);
    if (rc != SQLITE_ROW) {
        done_ = true;
        // The end is false; an engine error raises, and done_ stops any later step.
        if (rc == SQLITE_DONE) return false;
        FailFromEngine(sqlite3_db_handle(st_), rc);
    }
    for (size_t i = 0; i < values.size(); ++i) {
        ScanValue& out = values[i];
        // Asking for more values than there are columns fills the rest with kOther: 3 values over
        // 2 columns make the third kOther.
        if (static_cast<int32_t>(i) >= columns_) {
            out = {ScanRow::kOther, {}};
            continue;
        }
        // One engine call for the column; the value's own accessors take no lock (the
        // connection is opened without one) and copy nothing.
        sqlite3_value* v = sqlite3_column_value(st_, static_cast<int>(i));
        switch (sqlite3_value_type(v)) {
            case SQLITE_NULL:
                out = {ScanRow::kNull, {}};
                break;
            case SQLITE_TEXT: {
                // The text view lasts until the next Next or until the statement is returned.
                const char* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
                out = {ScanRow::kText,
                       t ? std::string_view(t, static_cast<size_t>(sqlite3_value_bytes(v)))
                         : std::string_view()};
                break;
            }
            default:
                out = {ScanRow::kOther, {}};
                break;
        }
    }
    return true;
}

namespace {

// The page a table's tree starts at in the connection's main file and where each column named
// lies in its rows; false when its rows are not read from the pages: no such table (or two whose
// names differ in case only), no row numbers, a generated or hidden column, or a column named
// that a row may leave to a default or that holds the row number.
bool TableLayout(sqlite3* db, const std::string& table, const std::vector<std::string>& columns,
                 uint32_t& root, std::vector<uint32_t>& positions, bool& rowNumbers) {
    sqlite3_stmt* raw = nullptr;
    // The table name matches without case; a second row, two tables differing in case only, fails
    // below at the DONE check.
    if (sqlite3_prepare_v2(db,
                           "SELECT rootpage, sql FROM main.sqlite_master WHERE type = 'table' "
                           "AND name = ?1 COLLATE NOCASE",
                           -1, &raw, nullptr) != SQLITE_OK)
        return false;
    Statement st(raw);
    sqlite3_bind_text(raw, 1, table.c_str(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(raw) != SQLITE_ROW) return false;
    const sqlite3_int64 page = sqlite3_column_int64(raw, 0);
    const unsigned char* sql = sqlite3_column_text(raw, 1);
    // The root page must fit in 32 bits and be at least 1, and the table must have its creating
    // SQL.
    if (page < 1 || page > UINT32_MAX || !sql) return false;
    std::string upper(reinterpret_cast<const char*>(sql));
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Any table whose SQL holds "WITHOUT" is read by query; rowNumbers goes false only when
    // "ROWID" appears too, so its rows are not ordered by rowid.
    if (upper.find("WITHOUT") != std::string::npos) {
        rowNumbers = upper.find("ROWID") == std::string::npos;
        return false;
    }
    if (sqlite3_step(raw) != SQLITE_DONE) return false;
    root = static_cast<uint32_t>(page);

    // %Q writes the name as a quoted SQL literal, doubling any quote in it.
    char* pragma = sqlite3_mprintf("PRAGMA main.table_xinfo(%Q)", table.c_str());
    if (!pragma) return false;
    const int rc = sqlite3_prepare_v2(db, pragma, -1, &raw, nullptr);
    sqlite3_free(pragma);
    if (rc != SQLITE_OK) return false;
    Statement info(raw);
    struct Column {
        std::string name;
        bool plain;  // no default, not the row number
    };
    std::vector<Column> all;
    while (sqlite3_step(raw) == SQLITE_ROW) {
        const unsigned char* name = sqlite3_column_text(raw, 1);
        // The hidden column of table_xinfo is non-zero for hidden and generated columns; any such
        // column rules out reading from the pages.
        if (!name || sqlite3_column_int(raw, 6) != 0) return false;  // hidden or generated
        all.push_back(
            {reinterpret_cast<const char*>(name),
             sqlite3_column_type(raw, 4) == SQLITE_NULL && sqlite3_column_int(raw, 5) == 0});
    }
    positions.clear();
    for (const std::string& wanted : columns) {
        auto it = std::find_if(all.begin(), all.end(), [&](const Column& c) {
            return sqlite3_stricmp(c.name.c_str(), wanted.c_str()) == 0;
        });
        if (it == all.end() || !it->plain) return false;
        // A position is the column's index in declared order: for a table (id, name, city),
        // {"City"} gives {2}.
        positions.push_back(static_cast<uint32_t>(it - all.begin()));
    }
    // Asking for no columns also gives false.
    return !positions.empty();
}

}  // namespace

TableScan::TableScan(const runtime::Ref<Connection>& connection, const std::string& table,
                     const std::vector<std::string>& columns)
    : connection_(connection) {
    // Stays true unless TableLayout finds a table declared without row numbers.
    bool rowNumbers = true;
    // Read from the pages only under the read lock the connection holds from its open: no writer
    // can change them meanwhile.
    if (connection_ && connection_->impl().IsOpen() &&
        !sqlite3_get_autocommit(connection_->impl().db)) {
        Connection::Impl& c = connection_->impl();
        uint32_t root = 0;
        std::vector<uint32_t> positions;
        sqlite3_file* file = nullptr;
        detail::FileFacts facts;
        // Pages are read only when the layout, the file handle and the file's facts are all at
        // hand and the root lies within the file's pages.
        if (TableLayout(c.db, table, columns, root, positions, rowNumbers) &&
            sqlite3_file_control(c.db, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK &&
            detail::ReadFileFacts(file, facts) && root <= facts.pages) {
            // TablePages takes the file handle, the facts, the root and the column positions, and
            // yields rows through Next.
            pages_ = std::make_unique<detail::TablePages>(file, facts, root, std::move(positions));
            serial_ = c.serial;
            // A whole table read is kept by the caller: what the engine holds of the file is
            // given back for the caller's memory to take instead of fresh pages.
            sqlite3_db_release_memory(c.db);
        }
    }
    // The fallback is an ordinary query: each column bracketed, the table name as given, rows in
    // row-number order when the table has them.
    if (!pages_) {
        std::string sql = "SELECT ";
        for (size_t i = 0; i < columns.size(); ++i) sql += (i ? ", [" : "[") + columns[i] + "]";
        sql += " FROM " + table;
        if (rowNumbers) sql += " ORDER BY rowid";
        cursor_ = std::make_unique<ScanCursor>(connection, sql);
    }
}

TableScan::~TableScan() = default;

bool TableScan::Next(std::span<ScanValue> values) {
    // The query path keeps ScanCursor's own checks; the page path checks the connection here.
    if (cursor_) return cursor_->Next(values);
    // The engine's handle of the file is the connection's: closed with it.
    if (!connection_->impl().IsOpen() || connection_->impl().serial != serial_)
        FailInvalidConnection();
    // Rows come straight from the file's pages, read under the connection's held read lock.
    return pages_->Next(values);
}

int CompareNoCase(std::string_view a, std::string_view b) {
    // The same order as the engine's NOCASE collation once UseUnicodeNoCase is set.
    return FoldCompare(nullptr, static_cast<int>(a.size()), a.data(), static_cast<int>(b.size()),
                       b.data());
}

std::string NoCaseKey(std::string_view text) {
    // A key whose bytes are equal exactly when FoldCompare finds the texts equal: ASCII is
    // lowered, other characters are folded and re-encoded, so "CAÑON" and "cañon" give one key.
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto n = static_cast<int32_t>(text.size());
    for (int32_t k = 0; k < n;) {
        if (s[k] < 0x80) {
            out += static_cast<char>(s[k] >= 'A' && s[k] <= 'Z' ? s[k] + 32 : s[k]);
            ++k;
            continue;
        }
        uint8_t raw = s[k];
        UChar32 c;
        U8_NEXT(s, k, n, c);
        if (c < 0) {
            // Not UTF-8: a byte no UTF-8 text holds marks it.
            out += '\xff';
            // The invalid byte follows its marker unchanged, so different invalid bytes keep
            // different keys.
            out += static_cast<char>(raw);
            continue;
        }
        c = u_foldCase(c, U_FOLD_CASE_DEFAULT);
        char buf[4];
        int32_t len = 0;
        // A folded code point is valid and takes at most 4 UTF-8 bytes, which buf holds.
        U8_APPEND_UNSAFE(buf, len, c);
        out.append(buf, static_cast<size_t>(len));
    }
    return out;
}

void UseUnicodeNoCase(sqlite3* db) {
    // Registers FoldCompare under NOCASE for this handle, so COLLATE NOCASE in queries and in the
    // schema compares with Unicode folding.
    sqlite3_create_collation(db, "NOCASE", SQLITE_UTF8, nullptr, FoldCompare);
}

std::string PasswordHash(const std::string& salt, const std::string& password) {
    // FNV-1a, iterated: a check that the right password was given, not a protection.
    uint64_t h = 1469598103934665603ull;
    // Mixes each byte into one 64-bit state, XOR then multiply.
    auto mix = [&](std::string_view s) {
        for (unsigned char c : s) {
            h ^= c;
            h *= 1099511628211ull;
        }
    };
    // 1000 rounds of salt, password and the round number's bytes; those bytes follow the machine's
    // int size and byte order.
    for (int round = 0; round < 1000; ++round) {
        mix(salt);
        mix(password);
        mix(std::string_view(reinterpret_cast<const char*>(&round), sizeof round));
    }
    char buf[17];
    // The result is 16 lowercase hex digits, matching the text stored in the check table's Hash.
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

int32_t OpenConnectionCount() {
    return g_openConnections.load();
}

int64_t EngineOpens() {
    return g_engineOpens.load();
}

// 0 for a null or closed connection.
int64_t PageCacheBytes(const runtime::Ref<Connection>& connection) {
    if (!connection || !connection->impl().IsOpen()) return 0;
    int used = 0, highest = 0;
    // The engine's current page-cache memory in bytes; the highest value is ignored and nothing is
    // reset.
    sqlite3_db_status(connection->impl().db, SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
    return used;
}

int32_t PreparedStatementCount(const runtime::Ref<Connection>& connection) {
    if (!connection || !connection->impl().IsOpen()) return 0;
    int32_t n = 0;
    // Idle and checked-out statements together, over every query text in the pool.
    for (auto& [text, p] : connection->impl().pool)
        n += static_cast<int32_t>(p.idle.size()) + p.busy;
    return n;
}

}  // namespace ado
