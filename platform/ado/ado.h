#pragma once
// Data access over SQLite: Connection, Recordset, Command, Fields and Field, named as the
// platform names them. The database files hold SQLite databases written by the database builder
// (data/); the stand-in keeps what the system relies on:
//
// - Connection.Open takes the Jet connection string ("Provider=Microsoft.Jet.OLEDB.4.0;Data
//   source=PATH;Jet OLEDB:Database Password=PW;"), opens PATH read-only (a missing file fails and
//   is never created) and checks PW against the hash the builder stored in the file.
// - The external-database reference "[MS Access;Database=PATH;pwd=PW].Table" in a query becomes
//   a read-only attached database (password checked); "TOP n" becomes "LIMIT n"; text columns
//   compare without regard to case; a double-quoted identifier never turns into a string.
// - Values reach SQL only as bound parameters: Command with "?" markers.
// - Statements are prepared once per connection and reused.
// - Error descriptions never show a path or a password.
// - The files are only read, and replaced only by renaming a new file into place: a connection
//   holds its files' read lock from Open (or the first query that attaches a file) to Close, as
//   the engine holds a file it has open, so no statement takes or drops a lock of its own, no
//   other process writes the files in place meanwhile, and a replaced file is seen by the next
//   connection (an attached file is attached again when it was replaced).
// - A file another process holds locked fails at once with the file-in-use error (no waiting).
//
// Errors are runtime::Error with these numbers (source "ADODB.Connection", "ADODB.Recordset",
// "ADODB.Command" for the object model, "Microsoft JET Database Engine" for the engine):
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error.h"
#include "runtime/object.h"
#include "runtime/variant.h"

struct sqlite3;
struct sqlite3_stmt;

namespace ado {

// ---- error numbers -------------------------------------------------------------------------
enum ErrorNumber : int32_t {
    // Object model (ADO's own numbers).
    adErrNoCurrentRecord = 3021,   // "Either BOF or EOF is True, or the current record has been
                                   // deleted. Requested operation requires a current record."
    adErrInvalidArgument = 3001,   // "Arguments are of the wrong type, are out of acceptable range,
                                   // or are in conflict with one another."
    adErrItemNotFound = 3265,      // "Item cannot be found in the collection corresponding to the
                                   // requested name or ordinal."
    adErrObjectClosed = 3704,      // "Operation is not allowed when the object is closed."
    adErrObjectOpen = 3705,        // "Operation is not allowed when the object is open."
    adErrProviderNotFound = 3706,  // "Provider cannot be found. It may not be properly installed."
    adErrInvalidConnection = 3709,  // "The connection cannot be used to perform this operation. It
                                    // is either closed or invalid in this context."
    // Engine (the provider's HRESULTs as signed numbers).
    jetErrFileNotFound = -2147467259,  // "Could not find file." (also any other failure to open;
                                       // "The database is a folder, not a file." and so on for
                                       // a name that holds no file)
    jetErrFileInUse = -2147467259,     // "Could not use the database file; file already in use."
    jetErrBadPassword = -2147217843,   // "Not a valid password."
    jetErrNoSuchTable = -2147217865,   // "The Microsoft Jet database engine cannot find the input
                                       // table or query 'NAME'."
    jetErrMissingParameter =
        -2147217904,  // "No value given for one or more required parameters." (unknown column)
    jetErrSyntax =
        -2147217900,  // "Syntax error in query expression." / "Invalid SQL statement; ..."
    jetErrFetchBackward = -2147217884,  // "Rowset does not support fetching backward."
};

// Whether an error says that a database file that is there cannot be read: not a database or
// damaged, held by another process, on a disk that fails, or with the journal of a change that a
// writer left unfinished beside it (which a reader cannot undo: the error names the file and the
// journal); raised by the engine whatever the statement. The other errors say that there is no such
// file, refuse a query (an unknown table or column, its syntax) or a use of the object model.
bool FileUnreadable(const runtime::Error& error);
// Raises the engine's error for a damaged file ("Unrecognized database format."), for a caller
// that finds missing a table that the file must hold.
[[noreturn]] void FailDamaged();

// ---- constants -----------------------------------------------------------------------------
enum CursorTypeEnum : int32_t {
    adOpenUnspecified = -1,
    adOpenForwardOnly = 0,
    adOpenKeyset = 1,   // served as static
    adOpenDynamic = 2,  // served as static
    adOpenStatic = 3,
};
enum LockTypeEnum : int32_t {
    adLockUnspecified = -1,
    adLockReadOnly = 1,
    adLockPessimistic = 2,  // the files are read-only: every lock reads only
    adLockOptimistic = 3,
    adLockBatchOptimistic = 4,
};
enum ObjectStateEnum : int32_t { adStateClosed = 0, adStateOpen = 1 };
enum CommandTypeEnum : int32_t { adCmdUnspecified = -1, adCmdText = 1 };
enum ConnectOptionEnum : int32_t { adConnectUnspecified = -1 };
enum ParameterDirectionEnum : int32_t { adParamInput = 1 };
enum DataTypeEnum : int32_t {
    adEmpty = 0,
    adSmallInt = 2,
    adInteger = 3,
    adDouble = 5,
    adBoolean = 11,
    adVariant = 12,
    adVarWChar = 202,
};
inline constexpr int32_t adOptionUnspecified = -1;

class Connection;
class Recordset;
class Command;
class Fields;
class Field;
class Parameters;
class Parameter;

// ---- Connection ----------------------------------------------------------------------------
class Connection : public runtime::Object {
  public:
    Connection();
    ~Connection() override;

    // Opens the database that the connection string names. UserID and Password are the
    // provider's user name and password (the system passes ""); the database password comes
    // from the connection string. Raises when open already, for an unknown provider, a missing
    // file, a file that is not a database or a wrong password.
    void Open(const std::string& connectionString, const std::string& userId = "",
              const std::string& password = "", int32_t options = adOptionUnspecified);
    // Closes the connection and every recordset still open on it. Raises when closed.
    void Close();
    // adStateOpen or adStateClosed.
    int32_t State() const;
    std::string ConnectionString() const;  // as given to Open ("" before)
    // A number of this open of the connection, unique in the process; 0 while closed. What a
    // caller keeps from the connection's files stays the connection's while this is unchanged.
    uint64_t OpenSerial() const;

    // Runs a query and returns a forward-only, read-only recordset (ADO's Connection.Execute).
    runtime::Ref<Recordset> Execute(const std::string& commandText);

    runtime::Variant Invoke(std::string_view name, runtime::CallKind kind,
                            std::span<runtime::Variant> args) override;
    std::string TypeName() const override { return "Connection"; }

    struct Impl;
    Impl& impl() const { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

// ---- Recordset -----------------------------------------------------------------------------
class Recordset : public runtime::Object {
  public:
    Recordset();
    ~Recordset() override;

    // Opens a query text on an open connection. Cursor adOpenForwardOnly (or unspecified) reads
    // rows as it moves; adOpenStatic (keyset and dynamic too) reads the whole result at once.
    void Open(const std::string& source, const runtime::Ref<Connection>& activeConnection,
              int32_t cursorType = adOpenForwardOnly, int32_t lockType = adLockReadOnly,
              int32_t options = adOptionUnspecified);
    // Opens a command (its text, connection and parameter values).
    void Open(const runtime::Ref<Command>& source, int32_t cursorType = adOpenForwardOnly,
              int32_t lockType = adLockReadOnly, int32_t options = adOptionUnspecified);
    void Close();  // raises when closed
    int32_t State() const;

    // EOF (a macro of the C library, so named as C++ importers of the platform rename it; the
    // late-bound name is "EOF"). Raises when closed.
    bool EndOfFile() const;
    bool BOF() const;
    void MoveNext();  // raises at EOF
    // Static cursors only; forward-only raises jetErrFetchBackward unless at the first row.
    // An empty result raises adErrNoCurrentRecord.
    void MoveFirst();
    void MoveLast();  // reads forward to the last row on a forward-only cursor
    // -1 for a forward-only cursor, the number of rows for a static one.
    int32_t RecordCount() const;
    int32_t CursorType() const;

    runtime::Ref<ado::Fields> Fields() const;
    // Fields(index): the field by position (0-based) or by name (without regard to case).
    runtime::Ref<Field> Fields(const runtime::Variant& index) const;

    runtime::Variant Invoke(std::string_view name, runtime::CallKind kind,
                            std::span<runtime::Variant> args) override;
    std::string TypeName() const override { return "Recordset"; }

    struct Impl;
    Impl& impl() const { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

// ---- Fields and Field ----------------------------------------------------------------------
class Fields : public runtime::Object {
  public:
    explicit Fields(runtime::Ref<Recordset> owner);
    int32_t Count() const;
    // By position (a number, 0-based) or by name (a text, without regard to case); anything
    // else raises adErrItemNotFound.
    runtime::Ref<Field> Item(const runtime::Variant& index) const;

    runtime::Variant Invoke(std::string_view name, runtime::CallKind kind,
                            std::span<runtime::Variant> args) override;
    std::string TypeName() const override { return "Fields"; }

  private:
    runtime::Ref<Recordset> owner_;
};

class Field : public runtime::Object {
  public:
    Field(runtime::Ref<Recordset> owner, int32_t ordinal);
    std::string Name() const;
    // The current row's value: a String for text, a Long or Double for numbers, Null for NULL.
    // Raises adErrNoCurrentRecord at BOF or EOF.
    runtime::Variant Value() const;

    runtime::Variant Invoke(std::string_view name, runtime::CallKind kind,
                            std::span<runtime::Variant> args) override;
    std::string TypeName() const override { return "Field"; }

  private:
    runtime::Ref<Recordset> owner_;
    int32_t ordinal_;
};

// ---- Command -------------------------------------------------------------------------------
class Parameter : public runtime::Object {
  public:
    Parameter(std::string name, int32_t type, int32_t direction, int32_t size,
              runtime::Variant value);
    std::string Name() const { return name_; }
    int32_t Type() const { return type_; }
    runtime::Variant Value() const { return value_; }
    void SetValue(runtime::Variant v) { value_ = std::move(v); }

    runtime::Variant Invoke(std::string_view name, runtime::CallKind kind,
                            std::span<runtime::Variant> args) override;
    std::string TypeName() const override { return "Parameter"; }

  private:
    std::string name_;
    int32_t type_;
    int32_t direction_;
    int32_t size_;
    runtime::Variant value_;
};

class Parameters : public runtime::Object {
  public:
    void Append(const runtime::Ref<Parameter>& p);
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    runtime::Ref<Parameter> Item(const runtime::Variant& index) const;  // position or name
    void Clear() { items_.clear(); }

    runtime::Variant Invoke(std::string_view name, runtime::CallKind kind,
                            std::span<runtime::Variant> args) override;
    std::string TypeName() const override { return "Parameters"; }

  private:
    std::vector<runtime::Ref<Parameter>> items_;
};

// A query with "?" markers; each marker takes the value of the parameter at its position.
class Command : public runtime::Object {
  public:
    Command();

    runtime::Ref<Connection> ActiveConnection() const { return connection_; }
    void SetActiveConnection(runtime::Ref<Connection> c) { connection_ = std::move(c); }
    std::string CommandText() const { return text_; }
    void SetCommandText(std::string text) { text_ = std::move(text); }
    int32_t CommandType() const { return adCmdText; }

    runtime::Ref<Parameter> CreateParameter(
        const std::string& name = "", int32_t type = adVariant, int32_t direction = adParamInput,
        int32_t size = 0, const runtime::Variant& value = runtime::Variant()) const;
    runtime::Ref<ado::Parameters> Parameters() const { return params_; }

    // Runs the command and returns a forward-only, read-only recordset. With values given,
    // they stand for the markers in order (ADO's Execute(, Parameters)); else the Parameters.
    runtime::Ref<Recordset> Execute();
    runtime::Ref<Recordset> Execute(const std::vector<runtime::Variant>& values);

    // The values bound to the markers: the Parameters' values in order.
    std::vector<runtime::Variant> ParameterValues() const;

    runtime::Variant Invoke(std::string_view name, runtime::CallKind kind,
                            std::span<runtime::Variant> args) override;
    std::string TypeName() const override { return "Command"; }

  private:
    runtime::Ref<Connection> connection_;
    std::string text_;
    runtime::Ref<ado::Parameters> params_;
};

// A forward-only, read-only recordset of a query with bound values, in one call.
runtime::Ref<Recordset> OpenQuery(const runtime::Ref<Connection>& connection,
                                  const std::string& sql,
                                  const std::vector<runtime::Variant>& values = {},
                                  int32_t cursorType = adOpenForwardOnly);

// ---- plain scans -----------------------------------------------------------------------------
// One row of a scan, valid during the call that receives it.
class ScanRow {
  public:
    enum Kind { kNull, kText, kOther };  // kOther: a number or a blob
    int32_t Count() const;
    Kind KindOf(int32_t column) const;
    std::string_view Text(int32_t column) const;  // a text column's bytes
    std::string_view Name(int32_t column) const;

    explicit ScanRow(sqlite3_stmt* st) : st_(st) {}

  private:
    sqlite3_stmt* st_;
};
// Runs a query and hands each row to `row` without making a recordset: for reading a whole table
// into memory. Fails as Recordset.Open does.
void ScanQuery(const runtime::Ref<Connection>& connection, const std::string& sql,
               const std::function<void(const ScanRow&)>& row);

// One column's value in a row of a ScanCursor: its kind and, for a text, its bytes (valid until
// the cursor moves).
struct ScanValue {
    ScanRow::Kind kind = ScanRow::kNull;
    std::string_view text;
};
// A plain scan read row by row by its caller: for reading a whole table into memory, where a call
// through a function object and one engine call for each kind, text and length of every column
// would cost more than the engine's own step. Fails as Recordset.Open does.
class ScanCursor {
  public:
    ScanCursor(const runtime::Ref<Connection>& connection, const std::string& sql);
    ~ScanCursor();  // the statement goes back to the connection's pool
    ScanCursor(const ScanCursor&) = delete;
    ScanCursor& operator=(const ScanCursor&) = delete;

    int32_t Count() const { return columns_; }
    // Moves to the next row and reads its first values.size() columns (kOther past the last);
    // false after the last row, and from then on.
    bool Next(std::span<ScanValue> values);

  private:
    runtime::Ref<Connection> connection_;
    std::string sql_;
    sqlite3_stmt* st_ = nullptr;
    uint64_t serial_ = 0;      // the open the statement belongs to
    int64_t cacheBefore_ = 0;  // the page-cache size to go back to (0: left as it was)
    int32_t columns_ = 0;
    bool done_ = false;
};

namespace detail {
class TablePages;
}

// The rows of a table in the order of their row numbers with the values of some of its columns
// (named as the table names them), as a ScanCursor of "SELECT [column], ... FROM table ORDER BY
// rowid" hands them. Read straight from the pages of the connection's file when the file and the
// table are of the plain kinds read so (the engine's statements take most of a scan's time);
// else with such a cursor. Fails as Recordset.Open does.
class TableScan {
  public:
    TableScan(const runtime::Ref<Connection>& connection, const std::string& table,
              const std::vector<std::string>& columns);
    ~TableScan();
    TableScan(const TableScan&) = delete;
    TableScan& operator=(const TableScan&) = delete;

    bool Next(std::span<ScanValue> values);            // as ScanCursor::Next
    bool Direct() const { return pages_ != nullptr; }  // read from the file's pages

  private:
    runtime::Ref<Connection> connection_;
    uint64_t serial_ = 0;  // the open whose file the pages are read from
    std::unique_ptr<detail::TablePages> pages_;
    std::unique_ptr<ScanCursor> cursor_;
};

// The text columns' comparison (without regard to case, over Unicode's simple case folding), as
// the engine makes it: below 0, 0 or above 0.
int CompareNoCase(std::string_view a, std::string_view b);
// A text that is the same for two texts exactly when CompareNoCase finds them equal, and whose
// bytes compare (as unsigned) in CompareNoCase's order.
std::string NoCaseKey(std::string_view text);

// ---- database files (used by the database builder) -----------------------------------------
// Text columns are declared COLLATE NOCASE; every connection (the builder's too, so that its
// indexes are in the same order) replaces SQLite's ASCII-only NOCASE with one that folds case
// for every letter.
void UseUnicodeNoCase(sqlite3* db);
// The name of the table that holds the password check in every database file.
inline constexpr const char* kPasswordTable = "MSysQIPPassword";
// The check value stored for a password with the given salt (not encryption: the files are
// only as private as the folder they are in).
std::string PasswordHash(const std::string& salt, const std::string& password);

// ---- tests ---------------------------------------------------------------------------------
// Connections open now in this process.
int32_t OpenConnectionCount();
// Files the engine has opened for connections in this process (a connection that takes the
// handle a closed one left opens none).
int64_t EngineOpens();
// Bytes the engine's page cache holds now on a connection; 0 when it is closed.
int64_t PageCacheBytes(const runtime::Ref<Connection>& connection);
// Statements prepared (in use or kept for reuse) on a connection; 0 when it is closed.
int32_t PreparedStatementCount(const runtime::Ref<Connection>& connection);

}  // namespace ado
