/*
 * Runs the add-in's connection life and its keyed lookups. OnConnection sets the paths, settings
 * and connections that OnDisconnection closes and releases; Begin, at the start of a worksheet
 * function, renews the paths and forgets remembered open failures once the quiet time has passed.
 * MainConnection and TractConn reopen through Opened, which keeps a failed open's error until
 * Begin clears it. Each QIP lookup here hands a LookupDef to KeyedLookup, which names the column
 * through Column, answers from the in-memory ZIP table (HeldZipColumn and the held-field memo) or
 * from a parameterised query, and returns a number or text under the locale's decimal separator.
 * MustHoldTable and Named tell a damaged file from a table that a file of another kind lacks.
 */
#include "functions/connect.h"

#include "functions/lookup_table.h"
#include "functions/settings_object.h"
#include "functions/shared_api.h"
#include "functions/zip_code.h"
#include "platform/system/system.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace qip {

using runtime::Variant;

namespace {

// UCase, with field names (ASCII nearly always) upper-cased byte by byte.
std::string UpperCase(const std::string& text) {
    // Any byte with the high bit set sends the whole text through UCase; otherwise only a to z
    // change, so "zip_5" becomes "ZIP_5".
    std::string out = text;
    for (char& c : out) {
        if (c & 0x80) return runtime::UCase(text);
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// The folder of a path, up to and including its last "/".
std::string FolderOf(const std::string& path) {
    // InStrRev gives the 1-based place of the last "/", so "/data/x.mdb" gives 6 and "/data/"; a
    // path without "/" gives 0 and an empty folder.
    int32_t p = runtime::InStrRev(path, "/");
    return runtime::Left(path, p);
}

bool FileFound(const std::string& path) {
    return !path.empty() && !sys::Dir(path).empty();
}

}  // namespace

Connect::Connect() = default;
Connect::~Connect() = default;

// ---- connection events -----------------------------------------------------------------------

void Connect::OnConnection(const Variant& application, const Variant&, const Variant&,
                           const Variant&) {
    HostApplication = application.IsObject() ? application.Obj() : runtime::Ref<runtime::Object>();
    DbPath = base::DatabasePath();
    LibrarySettings = MakeLibrarySettings();
    CanadaPath = FolderOf(DbPath) + "QIPZipDataCanada.mdb";
    CanadaEnabled = LibraryCanadaFlag();
    TractPath = FolderOf(DbPath) + "QIPTract.mdb";
    // Column caches are keyed by connection address, so they are dropped along with the
    // connections being replaced.
    columns_.clear();
    DbConnection = runtime::Make<ado::Connection>();
    // The main file is opened unconditionally and a failure is not caught here; the tract file is
    // opened only when Dir finds it.
    DbConnection->Open(base::ConnectionString(DbPath), "", "");
    if (FileFound(TractPath)) {
        TractDbFound = true;
        TractConnection = runtime::Make<ado::Connection>();
        TractConnection->Open(base::ConnectionString(TractPath), "", "");
    }
}

void Connect::OnDisconnection(const Variant&, const Variant&) {
    // Close only what is open, and let go of everything whatever fails.
    if (DbConnection) {
        try {
            if (DbConnection->State() == ado::adStateOpen) DbConnection->Close();
        } catch (const runtime::Error&) {
        }
    }
    DbConnection.reset();
    TractConnection.reset();
    HostApplication.reset();
    MapPointApp.reset();
    LibrarySettings.reset();
    MapPointDriverProfile.reset();
    columns_.clear();
    zipTable_.Clear();
}

// ---- refresh rule ----------------------------------------------------------------------------

void Connect::RefreshZipGroup() {
    DbPath = base::DatabasePath();
    CanadaPath = FolderOf(DbPath) + "QIPZipDataCanada.mdb";
    if (!LibrarySettings) LibrarySettings = MakeLibrarySettings();
    // CanadaEnabled is renewed only when the Canadian file is found; otherwise it keeps its last
    // value.
    if (FileFound(CanadaPath)) CanadaEnabled = LibraryCanadaFlag();
}

void Connect::Begin(double quiet, bool zipGroup, bool stamp) {
    double now = sys::Timer();
    // Example: quiet 1 and LastCallTime 100; a call at 100.5 changes nothing, while one at 101.5
    // forgets the remembered open failures and, for zipGroup, refreshes the paths.
    if (now - LastCallTime > quiet) {
        mainFailed_.reset();
        tractFailed_.reset();
        if (zipGroup) {
            RefreshZipGroup();
            now = sys::Timer();  // the stamp is taken after the refresh's work
        }
    }
    // Without a stamp, as for ClosestZip, every call after the quiet time refreshes again.
    if (stamp) LastCallTime = now;
}

void Connect::EnsureSettings() {
    if (!LibrarySettings) LibrarySettings = MakeLibrarySettings();
}

runtime::Ref<lib::clsSettings> Connect::Settings() {
    return LibrarySettings;
}

// ---- connections -----------------------------------------------------------------------------

const runtime::Ref<ado::Connection>& Connect::MainConnection() {
    if (DbConnection && DbConnection->State() == ado::adStateOpen) return DbConnection;
    // DbPath is read again before reopening, so the reopen uses the current path; TractConn uses
    // TractPath as it was last set.
    DbPath = base::DatabasePath();
    return Opened(DbConnection, DbPath, mainFailed_);
}

const runtime::Ref<ado::Connection>& Connect::TractConn() {
    return Opened(TractConnection, TractPath, tractFailed_);
}

const runtime::Ref<ado::Connection>& Connect::Opened(runtime::Ref<ado::Connection>& connection,
                                                     const std::string& path,
                                                     std::optional<runtime::Error>& failed) {
    if (connection && connection->State() == ado::adStateOpen) return connection;
    // The failure is thrown again without a new attempt until Begin resets it after a quiet time.
    if (failed) throw *failed;
    connection = runtime::Make<ado::Connection>();
    try {
        connection->Open(base::ConnectionString(path), "", "");
    } catch (const runtime::Error& e) {
        failed = e;
        throw;
    }
    return connection;
}

bool Connect::MustHoldTable(const runtime::Error& e) {
    if (e.Number() != ado::jetErrNoSuchTable) return false;
    const std::string& said = e.Description();
    // The table name is taken between the first two single quotes of the description; with fewer
    // than two quotes close is npos and the answer is false.
    const size_t open = said.find('\''), close = said.find('\'', open + 1);
    if (close == std::string::npos) return false;
    const std::string table = said.substr(open + 1, close - open - 1);
    for (const char* main : {"QIPZipCodeData", "QIPCanadaData", "QIPTractData"})
        if (runtime::IEquals(table, main)) return true;
    bool premiumTable = false;
    for (const char* premium : {"QIPAreaCodeData", "QIPStateData", "QIPCBSAData"})
        premiumTable = premiumTable || runtime::IEquals(table, premium);
    if (!premiumTable) return false;
    try {
        // The premium tables count only when the Settings table's first FileType is "Premium".
        auto rs = ado::OpenQuery(MainConnection(), "SELECT FileType FROM Settings");
        const bool premium = !rs->EndOfFile() && rs->Fields(Variant(int32_t{0}))->Value() ==
                                                     Variant(std::string("Premium"));
        rs->Close();
        return premium;
    } catch (const runtime::Error&) {
        return false;  // the lookup's own error is named
    }
}

runtime::Error Connect::Named(const runtime::Error& e) {
    if (!MustHoldTable(e)) return e;
    try {
        // FailDamaged raises; its error is caught and returned as the one to name.
        ado::FailDamaged();
    } catch (const runtime::Error& damaged) {
        return damaged;
    }
}

std::string Connect::Column(const runtime::Ref<ado::Connection>& connection,
                            const std::string& table, const std::string& fieldName) {
    ColumnCache* found = nullptr;
    // At most one entry per table is kept (see the erase below), so this search finds the table's
    // entry only if it belongs to this connection.
    for (ColumnCache& c : columns_)
        if (c.connection == connection.get() && c.table == table) found = &c;
    if (found)
        if (auto it = found->byField.find(fieldName); it != found->byField.end()) return it->second;
    // A table not yet seen on this connection has its column names read from a one-row query.
    if (!found) {
        ColumnCache entry{connection.get(), table, {}, {}};
        auto rs = ado::OpenQuery(connection, "SELECT TOP 1 * FROM " + table);
        auto fields = rs->Fields();
        for (int32_t i = 0; i < fields->Count(); ++i)
            entry.columns.push_back(fields->Item(Variant(i))->Name());
        rs->Close();
        // A connection object made later may reuse an address: keep one entry per table.
        std::erase_if(columns_, [&](const ColumnCache& c) { return c.table == table; });
        columns_.push_back(std::move(entry));
        found = &columns_.back();
    }
    for (const std::string& c : found->columns)
        if (runtime::IEquals(c, fieldName)) {
            // Up to 256 field names are remembered per table; later names still match but are
            // compared with every column each time.
            if (found->byField.size() < 256) found->byField.emplace(fieldName, c);
            return c;
        }
    // KeyedLookup's query handler turns this raise into "FieldName Not Found".
    runtime::Raise(ado::jetErrMissingParameter,
                   "No value given for one or more required parameters.");
}

// ---- keyed lookups ---------------------------------------------------------------------------

Variant Connect::KeyedLookup(const LookupDef& s, std::string& key, const std::string& fieldName,
                             const std::string& state, const std::string& county) {
    runtime::Ref<ado::Recordset> rs;
    try {
        // This stamps LastCallTime; the zip group is refreshed only for lookups whose definition
        // asks for it.
        Begin(1, s.zipGroup, true);
        if (s.tract && !TractDbFound)
            return Variant(
                "You must install the QIP Census Tract Database for this function to work");
        // A name-form lookup given a name without "|" and no state answers with its key message
        // and queries nothing.
        if (s.keyMessage && runtime::InStr(key, "|") == 0 && state.empty())
            return Variant(s.keyMessage);
        std::string field = s.upperField ? UpperCase(fieldName) : fieldName;
        if (field.empty()) return Variant("FieldName Can Not Be Blank");
        // The key is prepared in place; the QIP wrappers pass their own copies.
        switch (s.keyPrep) {
            case KeyPrep::Normalize:
                base::Normalize(key);
                break;
            case KeyPrep::Upper:
                key = runtime::UCase(key);
                break;
            case KeyPrep::AsIs:
                break;
        }
        const runtime::Ref<ado::Connection>& conn = s.tract ? TractConn() : MainConnection();
        // Lookups with no key message are always by key; with one, a "|" in the key selects the
        // key column, else name, state and, when given, county.
        const bool idForm = !s.keyMessage || runtime::InStr(key, "|") > 0;
        // A key of 5 characters or fewer never adds the Canadian query, nor does a field that
        // CanadaField refuses.
        const bool withCanada =
            s.canadaUnion && CanadaEnabled && runtime::Len(key) > 5 && CanadaField(field);
        // The value found: from the kept table, or from the query's first row.
        ZipTable::Found found;
        std::string read;
        try {
            // The held column a field name named last on this open: the same name names it again
            // without looking through the columns.
            int32_t held = -1;
            std::string column;
            // The memo of named columns is consulted only while the table is held for this
            // connection; the Canadian union always takes the query.
            if (s.heldTable && !withCanada && zipTable_.HeldFor(*conn))
                held = HeldColumnNamed(*conn, field);
            if (held < 0) {
                column = Column(conn, s.table, field);
                // HeldZipColumn gives -1 while the lookups still go to the database or the table
                // was refused.
                held = s.heldTable && !withCanada ? HeldZipColumn(conn, column) : -1;
                if (held >= 0) RememberHeldColumn(*conn, field, held);
            }
            if (held >= 0) {
                // The held path fills found directly and leaves rs null, so the recordset block
                // below is skipped.
                found = zipTable_.Find(key, held);
            } else {
                std::string sql = "SELECT [" + column + "] FROM " + s.table + " WHERE ";
                // Each bound value goes through Scramble, as the value read back does below.
                std::vector<Variant> values{Variant(base::Scramble(key))};
                if (idForm) {
                    sql += std::string(s.keyColumn) + " = ?";
                } else {
                    sql += std::string(s.nameColumn) + " = ? And State = ?";
                    values.emplace_back(base::Scramble(state));
                    if (s.countyColumn && !county.empty()) {
                        sql += " And County = ?";
                        values.emplace_back(base::Scramble(county));
                    }
                }
                if (withCanada) {
                    // The union reads the same column from the Canadian table, matched on ZipCode
                    // with the key.
                    sql += " Union Select [" + column + "] From " + base::CanadaRef(CanadaPath) +
                           " WHERE ZipCode = ?";
                    values.emplace_back(base::Scramble(key));
                }
                rs = ado::OpenQuery(conn, sql, values);
            }
        } catch (const runtime::Error& e) {
            // A file that cannot be read refused no query: the general trap names it, as it
            // names a table missing that the file must hold.
            if (ado::FileUnreadable(e)) throw;
            if (MustHoldTable(e)) ado::FailDamaged();
            return Variant("FieldName Not Found");
        }
        if (rs) {
            if (!rs->EndOfFile()) {
                found.row = true;
                Variant v = rs->Fields(Variant(int32_t{0}))->Value();
                found.null = v.IsNull();
                if (!found.null) {
                    read = base::Scramble(runtime::CStr(v));
                    found.text = read;
                }
            }
            rs->Close();
        }
        if (!found.row) return Variant(idForm ? s.notFound : s.notFoundByName);
        if (found.null) return Variant("FieldName Not Found");
        // A text of blanks only (as Trim tells) is blank however its characters are moved around.
        if (found.text.find_first_not_of(' ') == std::string_view::npos) return Variant("N/A");
        double number;  // IsNumeric of a text
        // A text that does not read as a number is returned as it is.
        bool numeric = ReadNumber(found.text, number);
        if (!numeric) return Variant(found.text);
        // The locale's separator is what DecimalSep reads from a number's text.
        const bool comma = runtime::GetLocale().decimal == ',';
        // CDbl of the text reads it as ParseNumber (or ReadNumber) just did.
        if (!comma) return s.KeepsText(field) ? Variant(std::string(found.text)) : Variant(number);
        // Example: under "," the text "12.5" becomes "12,5", which parses to 12.5; fields that
        // KeepsText names get "12,5" back as text.
        std::string text = runtime::Replace(std::string(found.text), ".", ",");
        numeric = runtime::ParseNumber(text, number);
        if (numeric && !s.KeepsText(field)) return Variant(number);
        return Variant(std::move(text));
    } catch (const runtime::Error& e) {
        // The recordset is closed if still open, a failure to close being ignored, before
        // answering with the prefix and the description.
        if (rs) {
            try {
                if (rs->State() == ado::adStateOpen) rs->Close();
            } catch (const runtime::Error&) {
            }
        }
        return Variant(std::string(s.prefix) + e.Description());
    }
}

int32_t Connect::HeldZipColumn(const runtime::Ref<ado::Connection>& connection,
                               const std::string& column) {
    // A new open of the connection (a different serial) starts over: the table, the count, the
    // refusal and the unreadable error are all cleared.
    const uint64_t serial = connection->OpenSerial();
    if (serial != zipTableSerial_) {
        zipTable_.Clear();
        zipTableSerial_ = serial;
        zipQueries_ = 0;
        zipTableRefused_ = false;
        zipTableUnreadable_.reset();
    }
    // Damage found in the table is not read past: no lookup of it answers from this open.
    if (zipTableUnreadable_) throw *zipTableUnreadable_;
    try {
        if (!zipTable_.HeldFor(*connection)) {
            // A refused table is not tried again during this open.
            if (zipTableRefused_) return -1;
            zipTable_.Ask(column);  // read with the codes
            // With the default of 512, the first 512 lookups of an open return -1 and the 513th
            // reads the table; with 0 the first lookup reads it.
            if (zipQueries_++ < zipTableAfter_) return -1;
            heldFields_.clear();  // of a table read before
            zipTableRefused_ =
                !zipTable_.Load(connection, kZipCodeLookup.table, kZipCodeLookup.keyColumn);
            if (zipTableRefused_) return -1;
        }
        return zipTable_.ColumnOf(connection, column);
    } catch (const runtime::Error& e) {
        // An unreadable file empties the table and is remembered, so every later lookup of this
        // open raises the same error.
        if (ado::FileUnreadable(e)) {
            zipTable_.Clear();
            zipTableUnreadable_ = e;
            throw;
        }
        zipTableRefused_ = true;  // the queries answer as they did
        return -1;
    }
}

int32_t Connect::HeldColumnNamed(const ado::Connection& connection,
                                 const std::string& field) const {
    // Memos of another open answer -1, sending the lookup back to Column.
    if (heldFieldsSerial_ != connection.OpenSerial()) return -1;
    for (const HeldField& h : heldFields_)
        if (h.field == field) return h.column;
    return -1;
}

void Connect::RememberHeldColumn(const ado::Connection& connection, const std::string& field,
                                 int32_t column) {
    if (heldFieldsSerial_ != connection.OpenSerial()) {
        heldFields_.clear();
        heldFieldsSerial_ = connection.OpenSerial();
    }
    if (heldFields_.size() < kHeldFields) {
        heldFields_.push_back({field, column});
        return;
    }
    // Once 8 are held, entries are overwritten in turn: the ninth field replaces entry 0 and the
    // tenth entry 1.
    heldFields_[heldFieldNext_] = {field, column};
    heldFieldNext_ = (heldFieldNext_ + 1) % kHeldFields;
}

// Each wrapper takes its key by value, so KeyedLookup's preparing of it in place never reaches the
// caller.
Variant Connect::QIPZipCode(std::string ZipCode, std::string FieldName) {
    return KeyedLookup(kZipCodeLookup, ZipCode, FieldName);
}
Variant Connect::QIPAreaCode(std::string AreaCode, std::string FieldName) {
    return KeyedLookup(kAreaCodeLookup, AreaCode, FieldName);
}
Variant Connect::QIPState(std::string State, std::string FieldName) {
    return KeyedLookup(kStateLookup, State, FieldName);
}
Variant Connect::QIPCBSA(std::string CBSA, std::string FieldName) {
    return KeyedLookup(kCBSALookup, CBSA, FieldName);
}
Variant Connect::QIPCensus(std::string Census, std::string FieldName) {
    return KeyedLookup(kCensusLookup, Census, FieldName);
}
Variant Connect::QIPCensus2010(std::string Census, std::string FieldName) {
    return KeyedLookup(kCensus2010Lookup, Census, FieldName);
}
Variant Connect::QIPCensus2(std::string Census, std::string FieldName) {
    return KeyedLookup(kCensus2Lookup, Census, FieldName);
}
Variant Connect::QIPACSState(std::string State, std::string FieldName) {
    return KeyedLookup(kACSStateLookup, State, FieldName);
}
Variant Connect::QIPACSCBSA(std::string CBSA, std::string FieldName) {
    return KeyedLookup(kACSCBSALookup, CBSA, FieldName);
}
Variant Connect::QIPTract(std::string Census, std::string FieldName) {
    return KeyedLookup(kTractLookup, Census, FieldName);
}
Variant Connect::QIPACSZCTA(std::string ZCTA, std::string FieldName) {
    return KeyedLookup(kACSZCTALookup, ZCTA, FieldName);
}
Variant Connect::QIPCounty(std::string County, std::string FieldName, std::string State) {
    return KeyedLookup(kCountyLookup, County, FieldName, State);
}
Variant Connect::QIPCity(std::string City, std::string FieldName, std::string State,
                         std::string County) {
    return KeyedLookup(kCityLookup, City, FieldName, State, County);
}
Variant Connect::QIPACSPlace(std::string Name, std::string FieldName, std::string State) {
    return KeyedLookup(kACSPlaceLookup, Name, FieldName, State);
}
Variant Connect::QIPACSCounty(std::string County, std::string FieldName, std::string State) {
    return KeyedLookup(kACSCountyLookup, County, FieldName, State);
}

std::string Connect::DecimalSeparator() {
    return base::DecimalSep();
}

}  // namespace qip
