/*
 * Turns CSV sources into SQLite database files. ReadSources finds one subfolder per known file
 * name, and ReadCsv and ParseCsv turn each .csv file into a Table of optional texts.
 * WriteDatabases checks every database for its main table before WriteDatabase writes any of them.
 * WriteDatabase builds each file in one transaction under a per-process temporary name, with a
 * salted password row, scrambled values outside Settings and indexes on key columns, then syncs it
 * and renames it into place. The engine's open and write system calls are routed once through
 * hooks that the system layer can make fail, and a signal handler shares a fixed buffer with
 * TemporaryFile so an interrupted build unlinks its temporary file.
 */
#include "data/builder.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>

#include "platform/ado/ado.h"
#include "platform/system/file_writes.h"
#include "runtime/csv.h"
#include "runtime/strings.h"

#ifndef QIP_DB_PASSWORD
#error "QIP_DB_PASSWORD must be defined by the build"
#endif

namespace qip::db {
namespace {

// The builder's own errors are raised as std::runtime_error carrying the whole message, which main
// prints after "qipdb: ".
[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what);
}

// Accepts a non-empty name with no byte below 0x20 and none of the four identifier-quoting
// characters, so Quote can wrap it in double quotes without escaping; bytes of 0x80 and above
// pass, so UTF-8 names are kept.
bool SafeName(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == '"' || c == '[' || c == ']' || c == '`') return false;
    return true;
}

// Does not double inner quotes, so every name must have passed SafeName first, as WriteDatabase
// checks for table and column names.
std::string Quote(std::string_view name) {
    return "\"" + std::string(name) + "\"";
}

// The key columns of the tables, indexed for the keyed lookups.
bool IsKeyColumn(std::string_view column) {
    // Whole names only, ignoring case: "zipcode" matches, "ZipCodeType" does not.
    for (const char* k : {"ZipCode", "AreaCode", "State", "Number", "CountyID", "CityID", "ID",
                          "ZCTA", "City", "County", "Name"})
        if (runtime::IEquals(column, k)) return true;
    return false;
}

// The temporary file being written, for the interrupt handler (which may only read it).
char g_temporary[4096];
// Cleared before the buffer is rewritten and set after it, so a signal arriving in between never
// unlinks a half-copied path.
volatile std::sig_atomic_t g_hasTemporary = 0;

// Uses only unlink, signal and raise on the static buffer; after removing the file it restores the
// default action and raises the same signal, so the process still ends the way that signal ends
// it.
void OnInterrupt(int sig) {
    if (g_hasTemporary) ::unlink(g_temporary);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Registers its path for OnInterrupt while alive and removes the file when it leaves scope, so a
// write that throws leaves no temporary file; after a successful rename the remove finds nothing
// and its error is ignored.
struct TemporaryFile {
    std::filesystem::path path;
    explicit TemporaryFile(std::filesystem::path p) : path(std::move(p)) {
        std::string s = path.string();
        // The path plus its terminator, copied by the memcpy below, must fit the 4096-byte buffer;
        // a path of 4096 bytes or more is refused rather than cut short.
        if (s.size() >= sizeof g_temporary) Fail("the path is too long: " + s);
        g_hasTemporary = 0;
        std::memcpy(g_temporary, s.c_str(), s.size() + 1);
        g_hasTemporary = 1;
    }
    ~TemporaryFile() {
        g_hasTemporary = 0;
        std::error_code ec;
        std::filesystem::remove(path, ec);  // nothing there once it is renamed
    }
};

// Flushes a file (or a folder's entries) to the disk.
bool Sync(const std::filesystem::path& path) {
    // Opened read-only so the same call flushes a file after writing and its folder after the
    // rename; false when either the open or the sync fails.
    int fd = sys::OpenFile(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    bool ok = sys::SyncFile(fd) == 0;
    ::close(fd);
    return ok;
}

// The engine's own opens and writes count among the system's writes, so that a test can make any
// of them fail.
using OpenCall = int (*)(const char*, int, int);
using WriteCall = ssize_t (*)(int, const void*, size_t);
using PwriteCall = ssize_t (*)(int, const void*, size_t, off_t);
using Pwrite64Call = ssize_t (*)(int, const void*, size_t, off64_t);
// The engine's own calls, saved by Route before they are replaced; each Engine hook forwards to
// its saved call.
OpenCall g_open;
WriteCall g_write;
PwriteCall g_pwrite;
Pwrite64Call g_pwrite64;

// Read-only opens pass straight through. An open for writing can be failed before it happens, and
// its descriptor is noted with the path for the descriptor checks of the write hooks.
int EngineOpen(const char* path, int flags, int mode) {
    if (!(flags & (O_WRONLY | O_RDWR))) return g_open(path, flags, mode);
    if (sys::WriteCallFails(path)) return -1;
    int fd = g_open(path, flags, mode);
    sys::NoteOpened(fd, path);
    return fd;
}
// Returns -1 without writing when the system layer says writes on this descriptor fail; the pwrite
// hooks below do the same.
ssize_t EngineWrite(int fd, const void* data, size_t size) {
    return sys::WriteCallFails(fd) ? -1 : g_write(fd, data, size);
}
ssize_t EnginePwrite(int fd, const void* data, size_t size, off_t at) {
    return sys::WriteCallFails(fd) ? -1 : g_pwrite(fd, data, size, at);
}
ssize_t EnginePwrite64(int fd, const void* data, size_t size, off64_t at) {
    return sys::WriteCallFails(fd) ? -1 : g_pwrite64(fd, data, size, at);
}

// Saves the VFS's current call for name and installs the hook only when a call exists; a name the
// VFS does not know leaves the saved pointer null and nothing replaced.
template <typename Call>
void Route(sqlite3_vfs* vfs, const char* name, Call& original, Call replacement) {
    original = reinterpret_cast<Call>(vfs->xGetSystemCall(vfs, name));
    if (original)
        vfs->xSetSystemCall(vfs, name, reinterpret_cast<sqlite3_syscall_ptr>(replacement));
}

// Done once per process for the default VFS; a VFS below version 3 or without xSetSystemCall is
// left alone, and its writes then cannot be failed on demand.
void RouteEngineWrites() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
        if (!vfs || vfs->iVersion < 3 || !vfs->xSetSystemCall) return;
        Route(vfs, "open", g_open, &EngineOpen);
        Route(vfs, "write", g_write, &EngineWrite);
        Route(vfs, "pwrite", g_pwrite, &EnginePwrite);
        Route(vfs, "pwrite64", g_pwrite64, &EnginePwrite64);
    });
}

// Sixteen hex digits, each one draw of std::random_device taken mod 16; a new salt is drawn for
// each file written.
std::string RandomSalt() {
    std::random_device rd;
    std::string s;
    const char* hex = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) s += hex[rd() % 16];
    return s;
}

}  // namespace

// Linear search that ignores case; the first match wins, so with columns {"Zip","ZIP"} the name
// "zip" gives 0.
int Table::Column(std::string_view column) const {
    for (size_t i = 0; i < columns.size(); ++i)
        if (runtime::IEquals(columns[i], column)) return static_cast<int>(i);
    return -1;
}

// First table whose name matches, ignoring case; the non-const overload reuses it through
// const_cast, which is valid because the object is not const there.
const Table* Database::Find(std::string_view table) const {
    for (const Table& t : tables)
        if (runtime::IEquals(t.name, table)) return &t;
    return nullptr;
}

Table* Database::Find(std::string_view table) {
    return const_cast<Table*>(std::as_const(*this).Find(table));
}

// Removes every table whose name matches, ignoring case, not just the first; it is not an error
// when none matches.
void Database::Remove(std::string_view table) {
    std::erase_if(tables, [&](const Table& t) { return runtime::IEquals(t.name, table); });
}

// Parses strictly so malformed quoting is reported as where, line and reason, e.g. "a/b.csv:7:
// ...". The first record names the columns, and each later record must have exactly as many
// fields.
Table ParseCsv(std::string_view text, std::string tableName, const std::string& where) {
    Table t;
    t.name = std::move(tableName);
    std::vector<runtime::CsvRecord> fields;
    try {
        fields = runtime::ReadCsv(text, {.strict = true, .skipBlankLines = true});
    } catch (const runtime::CsvError& e) {
        Fail(where + ":" + std::to_string(e.Line()) + ": " + e.what());
    }
    // An unquoted \N is Null.
    std::vector<std::vector<Value>> records;
    for (runtime::CsvRecord& in : fields) {
        std::vector<Value>& out = records.emplace_back();
        for (runtime::CsvField& f : in) {
            // Only an unquoted \N becomes Null; a quoted "\N" stays the two-character text, and an
            // empty field stays the empty text.
            if (!f.quoted && f.text == "\\N")
                out.push_back(std::nullopt);
            else
                out.push_back(std::move(f.text));
        }
    }
    // Blank lines are skipped, so an empty or all-blank file has no records and is refused here.
    if (records.empty()) Fail(where + ": no header line");
    for (Value& v : records.front()) {
        // A header field of unquoted \N is Null and is refused like an empty name.
        if (!v || !SafeName(*v))
            Fail(where + ": a column name is empty or holds a quote or bracket");
        t.columns.push_back(*v);
    }
    // r counts records from 0 with the header first, so r + 1 is the record's number: with header
    // "ID,Name" and second record "1", the message is "record 2 has 1 fields, the header 2".
    for (size_t r = 1; r < records.size(); ++r) {
        if (records[r].size() != t.columns.size())
            Fail(where + ": record " + std::to_string(r + 1) + " has " +
                 std::to_string(records[r].size()) + " fields, the header " +
                 std::to_string(t.columns.size()));
        t.rows.push_back(std::move(records[r]));
    }
    return t;
}

// Reads the whole file into memory in 64 KiB chunks, then parses it with the file's path as the
// place named in errors.
Table ReadCsv(const std::filesystem::path& file, std::string tableName) {
    std::string why;
    const int fd = sys::OpenRegularFile(file.string(), why);
    if (fd < 0) Fail("cannot read " + file.string() + ": " + why);
    std::string text;
    char buf[65536];
    ssize_t n = 0;
    // Stops at 0 (end of file); EINTR is retried, and any other error leaves the loop with n
    // negative so errno is reported below.
    while ((n = ::read(fd, buf, sizeof buf)) != 0) {
        if (n > 0)
            text.append(buf, static_cast<size_t>(n));
        else if (errno != EINTR)
            break;
    }
    // errno is taken before close, which may change it.
    const int error = n < 0 ? errno : 0;
    ::close(fd);
    if (error) Fail("cannot read " + file.string() + ": " + std::strerror(error));
    return ParseCsv(text, std::move(tableName), file.string());
}

namespace {

// What a file that is no regular file is, for the message that refuses it.
const char* KindOf(const std::filesystem::file_status& status) {
    using std::filesystem::file_type;
    // Names the kind for the refusal message; not_found is what a dangling symbolic link gives,
    // because an entry's status follows the link.
    switch (status.type()) {
        case file_type::directory:
            return "folder";
        case file_type::fifo:
            return "pipe";
        case file_type::block:
        case file_type::character:
            return "device";
        case file_type::socket:
            return "socket";
        case file_type::not_found:
            return "link to nothing";
        default:
            return "special file";
    }
}

}  // namespace

// Visits the three known files in a fixed order (main, Canada, tract) through subfolders named by
// the file stem, e.g. QIPZipData for QIPZipData.mdb. A missing subfolder is skipped, but a folder
// with none of the three fails.
std::vector<Database> ReadSources(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    if (!fs::is_directory(folder)) Fail("no source folder " + folder.string());
    std::vector<Database> out;
    for (const char* file : {kMainFile, kCanadaFile, kTractFile}) {
        fs::path sub = folder / fs::path(file).stem();
        if (!fs::is_directory(sub)) continue;
        Database d;
        d.fileName = file;
        std::vector<fs::path> csvs;
        // Only the exact lowercase extension .csv is taken; the paths are sorted below, so tables
        // are written in the same order whatever order the folder lists them in.
        for (const auto& e : fs::directory_iterator(sub)) {
            if (e.path().extension() != ".csv") continue;
            // Skipped, its table would be missing from the file that replaces the good one.
            if (!e.is_regular_file())
                Fail(e.path().string() + " is a " + KindOf(e.status()) +
                     ", not a regular file; no file was written");
            csvs.push_back(e.path());
        }
        std::sort(csvs.begin(), csvs.end());
        for (const fs::path& p : csvs) d.tables.push_back(ReadCsv(p, p.stem().string()));
        out.push_back(std::move(d));
    }
    if (out.empty()) Fail("no database sources in " + folder.string());
    return out;
}

// Everything goes into one transaction on a fresh file: the password table first, then each
// table's schema, rows and indexes in the given order.
void WriteDatabase(const std::filesystem::path& file, const std::vector<Table>& tables,
                   const std::string& password, const Scrambler& scramble) {
    namespace fs = std::filesystem;
    RouteEngineWrites();
    fs::path tmp = file;
    // The process id keeps two builders apart, e.g. QIPZipData.mdb.tmp4242.
    tmp += ".tmp" + std::to_string(::getpid());
    std::error_code ec;
    // A leftover from an earlier process with the same id would otherwise be opened as an existing
    // database instead of created fresh.
    fs::remove(tmp, ec);
    TemporaryFile guard(tmp);
    // The engine's own message says what went wrong (a full disk, a read-only folder).
    std::optional<SQLite::Database> open;
    try {
        SQLite::Database& d =
            open.emplace(tmp.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // Done right after opening, before any table declared COLLATE NOCASE exists.
        ado::UseUnicodeNoCase(d.getHandle());
        // A failed build loses only the temporary file, so journaling and syncing are off here;
        // the file reaches the disk through the Sync after closing, before the rename.
        d.exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF");
        SQLite::Transaction transaction(d);
        std::string salt = RandomSalt();
        // The check row holds the salt and ado::PasswordHash of salt and password, in a table of
        // its own created before the data tables.
        d.exec(std::string("CREATE TABLE ") + ado::kPasswordTable + " (Salt TEXT, Hash TEXT)");
        SQLite::Statement check(
            d, std::string("INSERT INTO ") + ado::kPasswordTable + " VALUES (?, ?)");
        check.bind(1, salt);
        check.bind(2, ado::PasswordHash(salt, password));
        check.exec();
        for (const Table& t : tables) {
            // Checked here as well as in ParseCsv, since Quote relies on it for every identifier
            // built below.
            if (!SafeName(t.name)) Fail("bad table name");
            // Settings, in any case, is stored as given and gets no indexes; in every other table
            // each non-null value goes through scramble.
            bool plain = runtime::IEquals(t.name, "Settings");
            std::string ddl = "CREATE TABLE " + Quote(t.name) + " (";
            for (size_t c = 0; c < t.columns.size(); ++c) {
                if (!SafeName(t.columns[c])) Fail("bad column name in " + t.name);
                ddl += (c ? ", " : "") + Quote(t.columns[c]) + " TEXT COLLATE NOCASE";
            }
            d.exec(ddl + ")");
            std::string ins = "INSERT INTO " + Quote(t.name) + " VALUES (";
            // One placeholder per column, e.g. three columns give VALUES (?, ?, ?).
            for (size_t c = 0; c < t.columns.size(); ++c) ins += c ? ", ?" : "?";
            SQLite::Statement insert(d, ins + ")");
            for (const auto& row : t.rows) {
                // A longer row would bind past the last parameter, and a shorter one would keep
                // the previous row's values, since reset does not clear bindings.
                if (row.size() != t.columns.size())
                    Fail("a row of " + t.name + " has the wrong number of values");
                for (size_t c = 0; c < row.size(); ++c) {
                    int at = static_cast<int>(c + 1);
                    // Null is bound as SQL NULL and never scrambled; an empty text is scrambled
                    // like any other value.
                    if (!row[c])
                        insert.bind(at);
                    else
                        insert.bind(at, plain ? *row[c] : scramble(*row[c]));
                }
                insert.exec();
                // Lets the one prepared statement run again for the next row; every binding is
                // overwritten because each row has one value per column.
                insert.reset();
            }
            // Named ix_TABLE_COLUMN, e.g. ix_QIPZipCodeData_ZipCode, and created after the rows so
            // each index is built once over the loaded data.
            if (!plain)
                for (const std::string& col : t.columns)
                    if (IsKeyColumn(col))
                        d.exec("CREATE INDEX " + Quote("ix_" + t.name + "_" + col) + " ON " +
                               Quote(t.name) + " (" + Quote(col) + ")");
        }
        // Before this point any exception rolls the Transaction back, and the guard then removes
        // the temporary file.
        transaction.commit();
    } catch (const SQLite::Exception& e) {
        // Only engine errors are caught; a Fail inside the try is not a SQLite::Exception and
        // passes through unchanged.
        std::string msg = e.what();
        // The system's reason says what the disk did ("File too large", "No space left").
        if (int sys = open ? sqlite3_system_errno(open->getHandle()) : 0)
            msg += std::string(" (") + std::strerror(sys) + ")";
        Fail("cannot write " + file.string() + ": " + msg);
    }
    // Closed before syncing and renaming so all its writes are in the file and no handle refers to
    // the temporary name.
    open.reset();
    if (!Sync(tmp)) Fail("cannot write " + tmp.string() + " to the disk");
    // A journal that a writer of the file replaced left behind would be taken for the new file's:
    // no reader could read it, and the next writer would roll the old change into it.
    fs::path journal = file;
    journal += "-journal";
    // ENOENT means there was no journal, the usual case.
    if (sys::RemoveFile(journal.c_str()) != 0 && errno != ENOENT)
        Fail("cannot replace " + file.string() + ": its journal " + journal.string() +
             " cannot be removed: " + std::strerror(errno));
    // The rename replaces the old file in one step, so a reader sees the old file or the new one,
    // whole.
    if (sys::RenameFile(tmp.c_str(), file.c_str()) != 0)
        Fail("cannot replace " + file.string() + ": " + std::strerror(errno));
    fs::path folder = file.parent_path();
    // Syncs the folder so the rename itself reaches the disk; a failure is ignored since the file
    // is already in place. A bare file name has an empty parent, hence ".".
    Sync(folder.empty() ? fs::path(".") : folder);
}

// Case-sensitive whole-name comparison, so only the exact constants match.
const char* MainTable(std::string_view fileName) {
    if (fileName == kMainFile) return "QIPZipCodeData";
    if (fileName == kCanadaFile) return "QIPCanadaData";
    if (fileName == kTractFile) return "QIPTractData";
    return nullptr;
}

void RemoveTemporaryFileOnInterrupt() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, OnInterrupt);
}

// Checks every database before writing any, so a missing main table writes no database file. The
// files are then written one by one, and a failure midway keeps those already replaced.
std::vector<std::filesystem::path> WriteDatabases(const std::vector<Database>& databases,
                                                  const std::filesystem::path& folder,
                                                  const std::string& password,
                                                  const Scrambler& scramble) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The error of create_directories is ignored; this check reports the outcome and also covers a
    // folder that already existed.
    if (!std::filesystem::is_directory(folder)) Fail("cannot make the folder " + folder.string());
    // What builds killed in the middle left behind.
    sys::RemoveLeftovers(folder.string(), ".tmp");
    for (const Database& d : databases) {
        const char* main = MainTable(d.fileName);
        // A file name unknown to MainTable needs no table and passes.
        if (main && !d.Find(main))
            Fail(d.fileName + " would have no " + main + " table (" +
                 std::filesystem::path(d.fileName).stem().string() + "/" + main +
                 ".csv); no file was written");
    }
    std::vector<std::filesystem::path> out;
    for (const Database& d : databases) {
        auto path = folder / d.fileName;
        try {
            WriteDatabase(path, d.tables, password, scramble);
        } catch (const std::exception& e) {
            Fail("cannot write " + path.string() + ": " + e.what());
        }
        out.push_back(path);
    }
    return out;
}

// Compiled in from the build setting that the #error at the top requires.
std::string BuildPassword() {
    return QIP_DB_PASSWORD;
}

}  // namespace qip::db
