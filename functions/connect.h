#pragma once
// Connect: the worksheet-function library's add-in class. Excel connects it at start-up and
// calls its public members from worksheet formulas; it keeps the database connections, the
// paths, the Canadian-data flag, the settings object and the time stamp between calls.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "functions/zip_code.h"
#include "functions/zip_table.h"
#include "platform/ado/ado.h"
#include "routing/map_point_client.h"
#include "runtime/collection.h"
#include "runtime/dispatch.h"

namespace qip {

class LibrarySettingsObject;

// One kept location of the radius search: the texts as read, and the numbers the distance
// formula takes from them (worked out once, under the decimal separator they were read with).
struct ZipLocation {
    std::string code, latitude, longitude;
    double lat = 0, lon = 0, sinLat = 0, cosLat = 0;
    bool parsed = false;
};

// One code found within a radius: its row of the kept table and its distance.
struct RadiusRecord {
    uint32_t row = 0;
    double distance = 0;
};

class Connect : public runtime::Object, public routing::MapPointClient {
  public:
    Connect();
    ~Connect() override;

    // ---- kept state ----------------------------------------------------------------------
    runtime::Ref<runtime::Object> HostApplication;
    std::string DbPath;
    std::string CanadaPath;
    std::string TractPath;
    bool CanadaEnabled = false;
    bool TractDbFound = false;
    runtime::Ref<ado::Connection> DbConnection;
    runtime::Ref<ado::Connection> TractConnection;
    runtime::Ref<LibrarySettingsObject> LibrarySettings;
    double LastCallTime = 0;
    std::vector<ZipLocation> ZipCache;  // rows 0 upward; empty means not filled
    int16_t ZipCacheDbType = 0;
    bool ZipCacheCanada = false;  // Canadian data was in use when the cache was filled
    char ZipCacheSeparator = 0;   // decimal separator the kept numbers were read under
    runtime::Ref<runtime::Collection> ZipCollection;
    runtime::Ref<runtime::Object> SavedMessageFilter;
    // The route planner instance and the route options are kept by MapPointClient.

    // The radius cache holds at most this many rows.
    static constexpr size_t kZipCacheRows = 1000001;

    // ---- connection events ---------------------------------------------------------------
    void OnConnection(const runtime::Variant& application, const runtime::Variant& connectMode,
                      const runtime::Variant& addInInst, const runtime::Variant& custom);
    void OnDisconnection(const runtime::Variant& removeMode, const runtime::Variant& custom);
    void OnAddInsUpdate(const runtime::Variant&) {}
    void OnStartupComplete(const runtime::Variant&) {}

    // ---- worksheet functions ---------------------------------------------------------------
    runtime::Variant QIPZipCode(std::string ZipCode, std::string FieldName);
    runtime::Variant QIPAreaCode(std::string AreaCode, std::string FieldName);
    runtime::Variant QIPState(std::string State, std::string FieldName);
    runtime::Variant QIPCBSA(std::string CBSA, std::string FieldName);
    runtime::Variant QIPDistance(std::string ZipCode1, std::string& Zipcode2, std::string DType);
    runtime::Variant QIPRadius(std::string ZipCode1, double& Mileage, std::string DType,
                               int16_t OutputType, int16_t DB_Type);
    std::string QIPFindZip(std::string City, std::string& State);
    runtime::Variant QIPZipList(std::string State, std::string& County, std::string& City,
                                int16_t OutputType, int16_t& ReturnZip);
    runtime::Variant QIPCounty(std::string County, std::string FieldName, std::string State);
    runtime::Variant QIPCity(std::string City, std::string FieldName, std::string State,
                             std::string County);
    runtime::Variant QIPDistance2WP(runtime::Variant& Lat1, runtime::Variant& Lon1,
                                    runtime::Variant& Lat2, runtime::Variant& Lon2,
                                    std::string& Unit);
    runtime::Variant QIPClosestZip(runtime::Variant& TargetZip, int16_t& Output,
                                   std::span<runtime::Variant> Zips);
    runtime::Variant QIPCensus(std::string Census, std::string FieldName);
    runtime::Variant QIPCensus2010(std::string Census, std::string FieldName);
    runtime::Variant QIPCensus2(std::string Census, std::string FieldName);
    runtime::Variant QIPClosestZipWrapper(runtime::Variant& TargetZip, int16_t& Output,
                                          runtime::Variant Zips);
    runtime::Variant QIPACSState(std::string State, std::string FieldName);
    runtime::Variant QIPACSCBSA(std::string CBSA, std::string FieldName);
    runtime::Variant QIPACSPlace(std::string Name, std::string FieldName, std::string State);
    runtime::Variant QIPACSCounty(std::string County, std::string FieldName, std::string State);
    std::string DecimalSeparator();
    bool CollectionItemExists(runtime::Variant& vIndex, runtime::Variant& oCollection,
                              runtime::Variant& vItem);
    runtime::Variant QIPTract(std::string Census, std::string FieldName);
    runtime::Variant QIPACSZCTA(std::string ZCTA, std::string FieldName);

    // The keyed ZIP lookups that go to the database before the ZIP table is read into memory
    // (0: at the first lookup; UINT32_MAX: never), for comparing both ways.
    void HoldZipTableAfter(uint32_t queries) { zipTableAfter_ = queries; }
    bool HoldsZipTable() const { return DbConnection && zipTable_.HeldFor(*DbConnection); }

    // ---- late binding ----------------------------------------------------------------------
    runtime::Variant Invoke(std::string_view name, runtime::CallKind kind,
                            std::span<runtime::Variant> args) override;
    std::vector<runtime::MemberInfo> Members() const override;
    std::string TypeName() const override { return "Connect"; }

    struct LookupDef;

  protected:
    double& LastCall() override { return LastCallTime; }
    void EnsureSettings() override;
    runtime::Ref<lib::clsSettings> Settings() override;
    runtime::Ref<runtime::Object>& MessageFilterSlot() override { return SavedMessageFilter; }
    runtime::Ref<runtime::Object> ExcelApplication() override { return HostApplication; }

  private:
    // Refresh rule: when more than quiet seconds have passed since LastCallTime, renew the kept
    // paths and the Canadian flag (zipGroup); then stamp unless told not to.
    void Begin(double quiet, bool zipGroup, bool stamp);
    void RefreshZipGroup();
    // The main (or tract) connection, opened again when there is none or it is not open. An
    // open that failed is not tried again before the next burst of calls (the quiet time of the
    // refresh rule has passed): the cells of one recalculation share its one failure instead of
    // each trying a file another process holds.
    const runtime::Ref<ado::Connection>& MainConnection();
    const runtime::Ref<ado::Connection>& TractConn();
    const runtime::Ref<ado::Connection>& Opened(runtime::Ref<ado::Connection>& connection,
                                                const std::string& path,
                                                std::optional<runtime::Error>& failed);
    // Whether `e` says that a table is missing which the file must hold, so that the file is
    // damaged: a database file's main table (the ZIP table, the Canadian, the tract table), and
    // in a premium main file the area code, state and CBSA tables. Other tables are missing from
    // files of other kinds, where a lookup's query is refused.
    bool MustHoldTable(const runtime::Error& e);
    // The error a general trap names for `e`: the damaged file's for a table missing that the
    // file must hold, else `e`.
    runtime::Error Named(const runtime::Error& e);
    // The table's column that a field name names (without regard to case); raises when none.
    std::string Column(const runtime::Ref<ado::Connection>& connection, const std::string& table,
                       const std::string& fieldName);
    // Prepares `key` in place.
    runtime::Variant KeyedLookup(const LookupDef& lookup, std::string& key,
                                 const std::string& fieldName, const std::string& state = {},
                                 const std::string& county = {});
    // Latitude and longitude texts of a code; false when no table holds it.
    bool ReadPosition(const std::string& code, bool canada, std::string& lat, std::string& lon);
    runtime::Variant ZipDistance(std::string Zip1, std::string& Zip2, const std::string& Units);
    // The closest-ZIP search over the candidates the feed hands to the sink, in its order.
    using CandidateSink = std::function<void(const runtime::Variant&)>;
    using CandidateFeed = std::function<void(const CandidateSink&)>;
    runtime::Variant ClosestZip(runtime::Variant& TargetZip, int16_t Output,
                                const CandidateFeed& feed);
    // Fills ZipCache from a plain scan of the main table; false when it cannot (see radius.cpp).
    bool FillFromScan(char separator, const std::function<void(uint32_t)>& take);
    void FillOrScanRadius(const ZipLocation& centre, double mileage, const std::string& unit,
                          int16_t dbType, std::vector<RadiusRecord>& list);
    // The kept row of a code (compared as the database compares codes, without regard to case);
    // nullptr when the kept table has none or more than one position for it.
    const ZipLocation* KeptCentre(const std::string& code);

    std::optional<runtime::Error> mainFailed_, tractFailed_;

    // The worksheet function called last by name (its dispatch table's entry, which lives as long
    // as the process).
    struct LastMember {
        std::string name;
        runtime::CallKind kind = runtime::CallKind::Method;
        const runtime::DispatchTable<Connect>::Fn* fn = nullptr;
    };
    LastMember lastMember_;

    // The main ZIP table in memory for the keyed lookups, read once enough lookups have gone to
    // the database that reading it costs less than the queries it saves (a process that makes a
    // few lookups never reads it). It belongs to one open of the main connection, so it answers
    // what that connection's queries answer.
    uint32_t zipTableAfter_ = 512;
    ZipTable zipTable_;
    uint64_t zipTableSerial_ = 0;   // the open the count below is of
    uint32_t zipQueries_ = 0;       // keyed lookups of the ZIP table that went to the database
    bool zipTableRefused_ = false;  // this open's table cannot be held
    // The file could not be read for it: every lookup of the table names this error.
    std::optional<runtime::Error> zipTableUnreadable_;
    // The held columns that the field names (as the lookup prepared them) named last, all of
    // one open of the main connection (Get Data asks a few fields in turn).
    struct HeldField {
        std::string field;
        int32_t column = -1;
    };
    static constexpr size_t kHeldFields = 8;
    uint64_t heldFieldsSerial_ = 0;
    std::vector<HeldField> heldFields_;  // at most kHeldFields, the oldest replaced first
    size_t heldFieldNext_ = 0;
    int32_t HeldColumnNamed(const ado::Connection& connection, const std::string& field) const;
    void RememberHeldColumn(const ado::Connection& connection, const std::string& field,
                            int32_t column);
    // The place of `column` in the kept ZIP table for this open of the main connection, the table
    // read now when it is time (the column with the codes when it is asked before they are); -1
    // while the lookups go to the database. A file found unreadable raises its error, then and at
    // every later lookup of this open.
    int32_t HeldZipColumn(const runtime::Ref<ado::Connection>& connection,
                          const std::string& column);

    // Indexes over ZipCache, made on the first search of the kept table. The table is only ever
    // filled or cleared, so its fill, size and storage tell whether they are still the table's.
    uint64_t zipCacheFill_ = 0;  // counts the fills of ZipCache
    struct ZipCacheIndex {
        const ZipLocation* data = nullptr;
        size_t size = 0;
        char separator = 0;
        uint64_t fill = 0;
        struct Grid;  // the rows by place, for the search (radius.cpp)
        std::shared_ptr<const Grid> grid;
        // The row of each code (-1: more than one row), by its key as the engine compares codes:
        // packed into a number when short (PackedCodeKey), else as a text.
        std::vector<std::pair<uint64_t, int64_t>> rowOfShortCode;  // in order
        std::unordered_map<std::string, int64_t> rowOfCode;
        // A search's distance of each row it found, read back in table order.
        std::vector<double> distanceOf;
        // Each row's code when it has at most 7 bytes (the last byte its length, else 8), close
        // together for reading the found rows in distance order.
        std::vector<std::array<char, 8>> shortCode;
    };
    ZipCacheIndex& KeptIndex();
    bool IndexIsCurrent() const;  // the index is of the table as it stands
    ZipCacheIndex zipCacheIndex_;

    struct ColumnCache {
        const ado::Connection* connection = nullptr;
        std::string table;
        std::vector<std::string> columns;
        // The column each field name given so far names, so that a repeated name is not
        // compared with every column again.
        std::unordered_map<std::string, std::string> byField;
    };
    std::vector<ColumnCache> columns_;
    // The records of ZipCollection by upper-cased key, so a long list does not search the
    // collection from the start for every code.
    std::unordered_map<std::string, runtime::Ref<clsZipCode>> zipIndex_;
};

// The library's settings object (`clsSettings` of the worksheet-function library).
runtime::Ref<LibrarySettingsObject> MakeLibrarySettings();
// `CanadaFileType` and `CanadaFlag` of the library's settings class.
std::string LibraryCanadaFileType();
bool LibraryCanadaFlag();

}  // namespace qip
