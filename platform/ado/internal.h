#pragma once
// What the parts of the data-access stand-in share: its errors, the engine's statements, the
// stamps and parking of engine handles, the Jet dialect's pieces and the state behind Connection
// and Recordset.
#include <sqlite3.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ado/ado.h"
#include "runtime/variant.h"

namespace ado {

// ---- errors --------------------------------------------------------------------------------
inline constexpr const char* kSrcConnection = "ADODB.Connection";
inline constexpr const char* kSrcRecordset = "ADODB.Recordset";
inline constexpr const char* kSrcCommand = "ADODB.Command";
inline constexpr const char* kSrcFields = "ADODB.Fields";
inline constexpr const char* kSrcEngine = "Microsoft JET Database Engine";

[[noreturn]] void Fail(int32_t number, std::string description, const char* source);
[[noreturn]] void FailNoCurrentRecord();
[[noreturn]] void FailClosed(const char* source);
[[noreturn]] void FailOpen(const char* source);
[[noreturn]] void FailItemNotFound(const char* source);
[[noreturn]] void FailInvalidArgument(const char* source);
[[noreturn]] void FailInvalidConnection();
[[noreturn]] void FailFileNotFound();
[[noreturn]] void FailNotAFile(const std::string& kind);  // "a folder"
[[noreturn]] void FailUnrecognized();                     // not a database, or damaged
[[noreturn]] void FailBadPassword();
// A file whose journal a writer that stopped left beside it, which a reader that may not write
// cannot roll back: the file and its journal by their names (never a path), and what to do.
[[noreturn]] void FailHotJournal(const std::string& file);
// The engine's message turned into the provider's error (`rc` extended or not; `db` names the file
// a journal left behind keeps from being read).
[[noreturn]] void FailFromEngine(const std::string& msg, int rc, sqlite3* db = nullptr);
[[noreturn]] void FailFromEngine(sqlite3* db, int rc);

// A prepared statement, finalized with its owner. An error is raised while the statement still
// lives, so the engine's message for it is never lost to the finalizing.
struct FinalizeStatement {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// ---- files and their kept handles ----------------------------------------------------------
struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    time_t mtime = 0;
    long mtimeNs = 0;
    off_t size = 0;
    bool operator==(const FileStamp&) const = default;
};

// An engine handle of a closed connection, kept for the next Open of the same file.
struct Parked {
    sqlite3* db;
    std::string path, password;
    FileStamp stamp;
};

// Keeps a handle whose read transaction has ended; closes the oldest beyond the few kept.
void Park(Parked parked);
// A kept handle of the file at `path` as it is now (null when none); `checked` tells whether it
// was checked with `password`. Handles of the file as it was before are closed.
sqlite3* TakeParked(const std::string& path, const FileStamp& stamp, const std::string& password,
                    bool& checked);

// ---- the Jet dialect -----------------------------------------------------------------------
std::string TrimBlanks(std::string_view s);

// key=value pairs separated by ";", as connection strings write them: a value may stand between
// double or single quotes (a quote of the same kind inside doubled), so that it may hold ";", "]"
// or anything else. Reading starts at pos and stops at `end` outside quotes or at the end of s;
// pos is left there. Parts without "=" are skipped.
std::vector<std::pair<std::string, std::string>> ReadPairs(std::string_view s, size_t& pos,
                                                           char end);

// One external-database reference of a query: "[MS Access;Database=PATH;pwd=PW]".
struct ExternalRef {
    std::string path;
    std::string password;
};

struct Translated {
    std::string sql;
    std::vector<ExternalRef> refs;
};

// ---- Connection::Impl ----------------------------------------------------------------------
struct Connection::Impl {
    sqlite3* db = nullptr;
    uint64_t serial = 0;
    std::string connectionString;
    // What the handle is kept under when the connection closes.
    std::string path, password;
    FileStamp stamp;

    struct Attached {
        std::string alias;
        FileStamp stamp;
        std::set<std::string> passwordsOk;
        bool attached = false;
    };
    std::map<std::string, Attached> attached;  // by path

    struct Pooled {
        Translated translated;
        std::vector<Statement> idle;
        int32_t busy = 0;
    };
    std::map<std::string, Pooled> pool;  // by query text as given
    std::set<Recordset::Impl*> openRecordsets;

    bool IsOpen() const { return db != nullptr; }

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
    Statement Checkout(const std::string& sql, const std::vector<runtime::Variant>& values);
    void Return(const std::string& sql, Statement st);
    void ResetIdle();
    void CloseAll();
};

// ---- Recordset::Impl -----------------------------------------------------------------------
struct Recordset::Impl {
    bool open = false;
    int32_t cursor = adOpenForwardOnly;
    runtime::Ref<Connection> connection;
    std::string text;
    Statement stmt;  // forward-only while rows remain
    std::vector<std::string> names;
    std::vector<std::vector<runtime::Variant>> rows;  // static: all; forward-only: the current row
    int32_t pos = 0;                                  // static: current row index
    bool eof = true;
    bool bof = true;
    bool atFirst = true;  // forward-only: still on the first row

    void ReturnStmt();
    void Release();
    // The connection is closing: its statements go with it.
    void Abandon();
    std::vector<runtime::Variant> ReadRow() const;
    // Steps the statement; true with a row.
    bool Step();
    void Start(const runtime::Ref<Connection>& conn, const std::string& sql,
               const std::vector<runtime::Variant>& values, int32_t cursorType);
    void RequireOpen() const;
    const std::vector<runtime::Variant>& Current() const;
    void MoveNext();
    void MoveFirst();
    void MoveLast();
    void Close();
};

}  // namespace ado
