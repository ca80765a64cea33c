// The provider's errors: the object model's own, and the engine's failures said as the provider
// says them.
#include <sqlite3.h>

#include <string>

#include "platform/ado/internal.h"
#include "runtime/error.h"

namespace ado {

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

[[noreturn]] void FailFileNotFound() {
    Fail(jetErrFileNotFound, "Could not find file.", kSrcEngine);
}
[[noreturn]] void FailBadPassword() {
    Fail(jetErrBadPassword, "Not a valid password.", kSrcEngine);
}

// SQLite's messages name tables and columns but never files; still, only the name is taken over,
// never the message itself.
[[noreturn]] void FailFromEngine(const std::string& msg, int rc) {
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
    if (msg.rfind("no such column: ", 0) == 0)
        Fail(jetErrMissingParameter, "No value given for one or more required parameters.",
             kSrcEngine);
    int primary = rc & 0xff;
    if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT)
        Fail(jetErrFileNotFound, "Unrecognized database format.", kSrcEngine);
    if (primary == SQLITE_CANTOPEN) FailFileNotFound();
    // Another process holds the file: said at once, without waiting for it to let go.
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        Fail(jetErrFileInUse, "Could not use the database file; file already in use.", kSrcEngine);
    if (msg.find("syntax error") != std::string::npos ||
        msg.find("incomplete input") != std::string::npos ||
        msg.find("unrecognized token") != std::string::npos)
        Fail(jetErrSyntax, "Syntax error in query expression.", kSrcEngine);
    Fail(jetErrFileNotFound, "Unspecified error", kSrcEngine);
}

[[noreturn]] void FailFromEngine(sqlite3* db, int rc) {
    FailFromEngine(std::string(db ? sqlite3_errmsg(db) : ""), rc);
}

}  // namespace ado
