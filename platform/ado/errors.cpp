// The provider's errors: the object model's own, and the engine's failures said as the provider
// says them.
#include <sqlite3.h>
#include <sys/stat.h>

#include <string>

#include "platform/ado/internal.h"
#include "runtime/error.h"

namespace ado {

// Every provider error ends here: the number, description and source (the object or engine said to
// raise it) go on to runtime::Raise, which does not return.
[[noreturn]] void Fail(int32_t number, std::string description, const char* source) {
    runtime::Raise(number, std::move(description), source);
}

// The source is always the Recordset, whichever caller raises it.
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

namespace {

// What the engine says of a file it cannot read, each its own failure.
constexpr const char* kNotFound = "Could not find file.";
constexpr const char* kUnrecognized = "Unrecognized database format.";
constexpr const char* kInUse = "Could not use the database file; file already in use.";
constexpr const char* kDiskError = "Disk or network error.";
constexpr const char* kNotAFile = "The database is ";  // "... a folder, not a file."
// This phrase sits inside FailHotJournal's message rather than being the whole of it, so
// FileUnreadable searches for it as a substring.
constexpr const char* kHotJournal = " holds a change that a program stopped in the middle of";

}  // namespace

// The file failures all use jetErrFileNotFound with the engine as source, so only the description
// tells them apart, and FileUnreadable relies on that.
[[noreturn]] void FailFileNotFound() {
    Fail(jetErrFileNotFound, kNotFound, kSrcEngine);
}
[[noreturn]] void FailNotAFile(const std::string& kind) {
    Fail(jetErrFileNotFound, kNotAFile + kind + ", not a file.", kSrcEngine);
}
[[noreturn]] void FailUnrecognized() {
    Fail(jetErrFileNotFound, kUnrecognized, kSrcEngine);
}

[[noreturn]] void FailDamaged() {
    FailUnrecognized();
}

// True for an engine failure meaning the file is there but cannot be read now: an unknown format,
// a file in use, a disk error, or a journal left behind. "Could not find file." and a folder do
// not count. The number and source must both match before the description is looked at.
bool FileUnreadable(const runtime::Error& error) {
    if (error.Number() != jetErrFileNotFound || error.Source() != kSrcEngine) return false;
    const std::string& d = error.Description();
    return d == kUnrecognized || d == kInUse || d == kDiskError ||
           d.find(kHotJournal) != std::string::npos;
}
[[noreturn]] void FailBadPassword() {
    Fail(jetErrBadPassword, "Not a valid password.", kSrcEngine);
}

[[noreturn]] void FailHotJournal(const std::string& file) {
    // Without a '/', find_last_of gives npos, and npos + 1 wraps to 0, so a bare name is taken
    // whole. For example, "/data/shop.db" gives "shop.db" and the journal "shop.db-journal".
    const std::string name = file.substr(file.find_last_of('/') + 1);
    Fail(jetErrFileNotFound,
         "Could not read " +
             (name.empty() ? std::string("a database: the journal beside it")
                           : "the database " + name + ": its journal " + name + "-journal") +
             kHotJournal +
             ". Build the database again, or open it once with a program that may write it "
             "(such as sqlite3), which undoes the change.",
         kSrcEngine);
}

namespace {

// Which of the files of a handle has a journal beside it; "" for none.
std::string JournalledFile(sqlite3* db) {
    // sqlite3_db_name returns null past the last schema (main, temp, then each attached one),
    // which ends the loop; a null handle skips the loop entirely.
    for (int i = 0; db && sqlite3_db_name(db, i); ++i) {
        const char* path = sqlite3_db_filename(db, sqlite3_db_name(db, i));
        struct stat st {};
        // Only a journal that has content counts, and the first file found with one is the one
        // named.
        if (path && *path && ::stat((std::string(path) + "-journal").c_str(), &st) == 0 &&
            st.st_size > 0)
            return path;
    }
    return "";
}

}  // namespace

// SQLite's messages name tables and columns but never files; still, only the name is taken over,
// never the message itself.
[[noreturn]] void FailFromEngine(const std::string& msg, int rc, sqlite3* db) {
    // Checked before any message text: the file is named by looking on disk for a journal beside
    // each file of the handle.
    if (rc == SQLITE_READONLY_ROLLBACK) FailHotJournal(JournalledFile(db));
    auto after = [&](const char* prefix) -> std::string {
        std::string p = prefix;
        // rfind from position 0 tests only for a prefix. "no such table: main.Orders" leaves
        // "main.Orders", and only the part after the last dot, "Orders", is kept.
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
    // An unknown column is reported as a missing parameter value, and the column is not named.
    if (msg.rfind("no such column: ", 0) == 0)
        Fail(jetErrMissingParameter, "No value given for one or more required parameters.",
             kSrcEngine);
    // The low byte of an extended code is its primary code, so each extended variant lands on its
    // primary's case.
    int primary = rc & 0xff;
    switch (primary) {
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            FailUnrecognized();
        case SQLITE_CANTOPEN:
            FailFileNotFound();
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            // Another process holds the file: said at once, without waiting for it to let go.
            Fail(jetErrFileInUse, kInUse, kSrcEngine);
        case SQLITE_IOERR:
        case SQLITE_PERM:
        case SQLITE_NOLFS:
        case SQLITE_PROTOCOL:
            Fail(jetErrFileNotFound, kDiskError, kSrcEngine);
        case SQLITE_NOMEM:
            runtime::Raise(runtime::errOutOfMemory);
        default:
            break;
    }
    // Codes not matched above fall back to the message text: a parser complaint becomes a syntax
    // error, and anything else becomes "Unspecified error".
    if (msg.find("syntax error") != std::string::npos ||
        msg.find("incomplete input") != std::string::npos ||
        msg.find("unrecognized token") != std::string::npos)
        Fail(jetErrSyntax, "Syntax error in query expression.", kSrcEngine);
    Fail(jetErrFileNotFound, "Unspecified error", kSrcEngine);
}

[[noreturn]] void FailFromEngine(sqlite3* db, int rc) {
    // The handle's extended code is used only when its primary code equals rc's, so a stale error
    // left on the handle cannot replace the caller's. For example, rc SQLITE_READONLY can become
    // SQLITE_READONLY_ROLLBACK. Without a handle, the message is empty and rc is used as given.
    FailFromEngine(std::string(db ? sqlite3_errmsg(db) : ""),
                   db && (rc & 0xff) == sqlite3_errcode(db) ? sqlite3_extended_errcode(db) : rc,
                   db);
}

}  // namespace ado
