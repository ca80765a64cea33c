// Plain scans: a query's rows handed over without a recordset, and whole tables read from the
// pages of their file where they can be.
#include <sqlite3.h>

#include <algorithm>
#include <cctype>

#include "platform/ado/internal.h"
#include "platform/ado/table_pages.h"

namespace ado {

int32_t ScanRow::Count() const {
    return sqlite3_column_count(st_);
}
ScanRow::Kind ScanRow::KindOf(int32_t column) const {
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
    if (!connection || !connection->impl().IsOpen()) FailInvalidConnection();
    Connection::Impl& c = connection->impl();
    Statement st = c.Checkout(sql, {});
    // The statement goes back to the pool however the scan ends.
    struct Back {
        Connection::Impl& c;
        const std::string& sql;
        Statement& st;
        ~Back() { c.Return(sql, std::move(st)); }
    } back{c, sql, st};
    const ScanRow view(st.get());
    for (;;) {
        int rc = sqlite3_step(st.get());
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) FailFromEngine(c.db, rc);
        row(view);
    }
}

namespace {

// The engine's page-cache size setting on a connection (PRAGMA cache_size), 0 when unread.
int64_t CacheSize(sqlite3* db) {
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
    st_ = c.Checkout(sql_, {}).release();
    serial_ = c.serial;
    columns_ = sqlite3_column_count(st_);
    cacheBefore_ = CacheSize(c.db);
    if (cacheBefore_ != 0) SetCacheSize(c.db, kScanCachePages);
}

ScanCursor::~ScanCursor() {
    Connection::Impl& c = connection_->impl();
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
        if (rc == SQLITE_DONE) return false;
        FailFromEngine(sqlite3_db_handle(st_), rc);
    }
    for (size_t i = 0; i < values.size(); ++i) {
        ScanValue& out = values[i];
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
    if (page < 1 || page > UINT32_MAX || !sql) return false;
    std::string upper(reinterpret_cast<const char*>(sql));
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (upper.find("WITHOUT") != std::string::npos) {
        rowNumbers = upper.find("ROWID") == std::string::npos;
        return false;
    }
    if (sqlite3_step(raw) != SQLITE_DONE) return false;
    root = static_cast<uint32_t>(page);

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
        positions.push_back(static_cast<uint32_t>(it - all.begin()));
    }
    return !positions.empty();
}

}  // namespace

TableScan::TableScan(const runtime::Ref<Connection>& connection, const std::string& table,
                     const std::vector<std::string>& columns)
    : connection_(connection) {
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
        if (TableLayout(c.db, table, columns, root, positions, rowNumbers) &&
            sqlite3_file_control(c.db, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK &&
            detail::ReadFileFacts(file, facts) && root <= facts.pages) {
            pages_ = std::make_unique<detail::TablePages>(file, facts, root, std::move(positions));
            serial_ = c.serial;
            // A whole table read is kept by the caller: what the engine holds of the file is
            // given back for the caller's memory to take instead of fresh pages.
            sqlite3_db_release_memory(c.db);
        }
    }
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
    if (cursor_) return cursor_->Next(values);
    // The engine's handle of the file is the connection's: closed with it.
    if (!connection_->impl().IsOpen() || connection_->impl().serial != serial_)
        FailInvalidConnection();
    return pages_->Next(values);
}

}  // namespace ado
