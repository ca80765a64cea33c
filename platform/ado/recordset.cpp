// Recordset: a query's rows read as the cursor moves (forward-only) or all at once (static).
#include <sqlite3.h>

#include <cstdint>

#include "platform/ado/internal.h"
#include "runtime/convert.h"
#include "runtime/dispatch.h"

namespace ado {

using runtime::Variant;

// Hands the statement back to the connection's pool under the query text, so a later Open of the
// same text can reuse it; with no connection, reset finalizes it instead. Either way stmt ends
// empty.
void Recordset::Impl::ReturnStmt() {
    if (stmt && connection) connection->impl().Return(text, std::move(stmt));
    stmt.reset();
}

// Also drops this recordset from the connection's openRecordsets, so closing the connection later
// does not reach it.
void Recordset::Impl::Release() {
    ReturnStmt();
    if (connection) connection->impl().openRecordsets.erase(this);
}

// Unlike Release, the statement is finalized rather than returned to the pool of a connection that
// is closing.
void Recordset::Impl::Abandon() {
    stmt.reset();
    open = false;
    rows.clear();
}

std::vector<Variant> Recordset::Impl::ReadRow() const {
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
                // Integers outside the Long range become Doubles: 3000000000 is read as a Double,
                // 7 as a Long.
                if (v >= INT32_MIN && v <= INT32_MAX)
                    row.emplace_back(static_cast<int32_t>(v));
                else
                    row.emplace_back(static_cast<double>(v));
                break;
            }
            case SQLITE_FLOAT:
                row.emplace_back(sqlite3_column_double(st, c));
                break;
            // TEXT and BLOB both come here and are read as text of the reported byte length, so
            // inner zero bytes are kept; a null pointer gives an empty string.
            default: {
                const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                int len = sqlite3_column_bytes(st, c);
                row.emplace_back(std::string(t ? t : "", t ? len : 0));
            }
        }
    }
    return row;
}

bool Recordset::Impl::Step() {
    int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The message and extended code are copied before Release, so nothing it does to the statement
    // or handle can replace them; the recordset is closed before the error is raised.
    sqlite3* db = sqlite3_db_handle(stmt.get());
    std::string msg = sqlite3_errmsg(db);
    const int extended = sqlite3_extended_errcode(db);
    Release();
    open = false;
    FailFromEngine(msg, extended, db);
}

void Recordset::Impl::Start(const runtime::Ref<Connection>& conn, const std::string& sql,
                            const std::vector<Variant>& values, int32_t cursorType) {
    if (open) FailOpen(kSrcRecordset);
    if (!conn || !conn->impl().IsOpen()) FailInvalidConnection();
    // Forward-only and unspecified stay forward-only, and every other cursor type is served as
    // static.
    cursor = (cursorType == adOpenForwardOnly || cursorType == adOpenUnspecified)
                 ? adOpenForwardOnly
                 : adOpenStatic;
    connection = conn;
    text = sql;
    // Checkout may raise; if it does, only cursor, connection and text have changed, and open is
    // still false.
    stmt = conn->impl().Checkout(sql, values);
    // The recordset is registered and marked open before the first Step, so a failing Step's
    // Release undoes the registration.
    conn->impl().openRecordsets.insert(this);
    open = true;
    names.clear();
    rows.clear();
    int n = sqlite3_column_count(stmt.get());
    for (int c = 0; c < n; ++c) {
        const char* name = sqlite3_column_name(stmt.get(), c);
        names.emplace_back(name ? name : "");
    }
    if (cursor == adOpenForwardOnly) {
        // One row is read ahead so that EOF is correct at once; with no rows, the statement goes
        // back straight away and EOF and BOF are both true.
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

void Recordset::Impl::RequireOpen() const {
    if (!open) FailClosed(kSrcRecordset);
}

const std::vector<Variant>& Recordset::Impl::Current() const {
    RequireOpen();
    if (eof || bof) FailNoCurrentRecord();
    return cursor == adOpenForwardOnly ? rows.front() : rows[pos];
}

void Recordset::Impl::MoveNext() {
    RequireOpen();
    if (eof) FailNoCurrentRecord();
    bof = false;
    if (cursor == adOpenForwardOnly) {
        atFirst = false;
        rows.clear();
        // An empty stmt means the rows already ran out and the statement went back (after
        // MoveLast, for instance), which counts as reaching the end.
        if (stmt && Step()) {
            rows.push_back(ReadRow());
        } else {
            eof = true;
            ReturnStmt();
        }
    } else {
        ++pos;
        // With two rows, moving pos from 0 to 1 leaves EOF false, and moving from 1 to 2 sets it.
        eof = pos >= static_cast<int32_t>(rows.size());
    }
}

void Recordset::Impl::MoveFirst() {
    RequireOpen();
    if (cursor == adOpenForwardOnly) {
        // An empty forward-only set raises no current record; otherwise MoveFirst is allowed only
        // while still on the first row, and then does nothing.
        if (eof && bof) FailNoCurrentRecord();
        if (!atFirst || eof)
            Fail(jetErrFetchBackward, "Rowset does not support fetching backward.", kSrcEngine);
        return;
    }
    if (rows.empty()) FailNoCurrentRecord();
    pos = 0;
    eof = bof = false;
}

void Recordset::Impl::MoveLast() {
    RequireOpen();
    if (cursor == adOpenForwardOnly) {
        if (eof) FailNoCurrentRecord();
        // Steps to the end, keeping just the latest row; ReturnStmt empties stmt, which ends the
        // loop. The last row stays current and EOF stays false.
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
    // For a static cursor, an empty set has no last row; otherwise pos goes to the final index,
    // for example 4 of 5 rows.
    if (rows.empty()) FailNoCurrentRecord();
    pos = static_cast<int32_t>(rows.size()) - 1;
    eof = bof = false;
}

void Recordset::Impl::Close() {
    // Closing twice raises the closed error, because RequireOpen comes first.
    RequireOpen();
    Release();
    open = false;
    rows.clear();
    names.clear();
    connection.reset();
}

// ---- Recordset -------------------------------------------------------------------------------

Recordset::Recordset() : impl_(std::make_unique<Impl>()) {}
Recordset::~Recordset() {
    // A recordset destroyed while open still gives its statement back and leaves the connection's
    // set.
    if (impl_->open) impl_->Release();
}

void Recordset::Open(const std::string& source, const runtime::Ref<Connection>& activeConnection,
                     int32_t cursorType, int32_t /*lockType*/, int32_t /*options*/) {
    impl_->Start(activeConnection, source, {}, cursorType);
}

void Recordset::Open(const runtime::Ref<Command>& source, int32_t cursorType, int32_t /*lockType*/,
                     int32_t /*options*/) {
    // A null Command is an invalid argument; otherwise its connection, text and parameter values
    // are passed on, and Checkout binds the values. The lock type and options are ignored.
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
    // A forward-only cursor cannot count its rows ahead and gives -1; a static one gives the
    // number of rows read.
    return impl_->cursor == adOpenForwardOnly ? -1 : static_cast<int32_t>(impl_->rows.size());
}
int32_t Recordset::CursorType() const {
    return impl_->cursor;
}

runtime::Ref<ado::Fields> Recordset::Fields() const {
    impl_->RequireOpen();
    // Each call makes a new Fields over this recordset; the const_cast lets a const getter hand
    // out the reference.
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
                        // Missing optional arguments take the defaults: forward-only, read-only,
                        // and -1 for options.
                        auto num = [&](size_t i, int32_t def) {
                            return Arg(a, i).IsMissing() ? def : runtime::CLng(Arg(a, i));
                        };
                        const Variant& src = Arg(a, 0);
                        // An object as the first argument must be a Command; anything else is
                        // taken as query text.
                        if (src.IsObject()) {
                            auto cmd = src.ObjAs<Command>();
                            if (!cmd) FailInvalidArgument(kSrcRecordset);
                            r.Open(cmd, num(2, adOpenForwardOnly), num(3, adLockReadOnly),
                                   num(4, -1));
                        } else {
                            const Variant& c = Arg(a, 1);
                            // A connection argument that is not an object becomes null, which
                            // Start rejects as an invalid connection.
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
                // Fields with no index gives the collection; with an index it gives that Field.
                if (a.empty() || Arg(a, 0).IsMissing()) return Variant(r.Fields());
                return Variant(r.Fields(Arg(a, 0)));
            });
    // The default member is Fields: rs(0) and rs("Name").
    if (name.empty()) return Recordset::Invoke("Fields", runtime::CallKind::PropertyGet, args);
    return t.Invoke(*this, name, kind, args);
}

}  // namespace ado
