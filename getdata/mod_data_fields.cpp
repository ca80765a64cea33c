/*
 * Fills a list view with the field names of a data feed and keeps the settings store's current
 * feed in step. The basic ZIP feed comes from the fixed kBasicZipFields list. Any other known feed
 * opens a Jet connection to the main database, or to the tract database for the tract feed, and
 * reads the column names of one row. It adds the two map entries for QIPZipCode, sorts when the
 * feed's row says so, and appends the names. QuickSort is the iterative in-place sort used for
 * those names.
 */
#include "getdata/mod_data_fields.h"

#include <array>

#include "getdata/get_data.h"
#include "platform/ado/ado.h"
#include "runtime/convert.h"
#include "runtime/strings.h"
#include "settings/common.h"
#include "settings/database.h"
#include "settings/store.h"

namespace qip {

using runtime::Ref;
using runtime::Variant;

namespace {

// The table behind each feed and how its column names are read: keyed on a sample key (any key
// gives the columns, matching a row or not) or the first row of the table.
struct FeedTable {
    const char* feed;
    const char* table;
    const char* keyColumn;  // nullptr: the first row of the table
    const char* sampleKey;
    bool tractFile;
    bool sorted;
};

// A feed missing from this table opens and closes a connection, then returns with nothing appended
// and the settings untouched.
constexpr std::array<FeedTable, 15> kFeeds{{
    {"QIPZipCode", kZipCodeTable, "ZipCode", "90210", false, true},
    {"QIPAreaCode", kAreaCodeTable, "AreaCode", "310", false, true},
    {"QIPState", kStateTable, "State", "CA", false, true},
    {"QIPCBSA", kCBSATable, "Number", "31080", false, true},
    {"QIPCensus", kCensusTable, "ZipCode", "90210", false, false},
    {"QIPCensus2", kCensus2Table, "ZipCode", "90210", false, false},
    {"QIPCensus2010", kCensus2010Table, "ZipCode", "90210", false, false},
    {"QIPACSCBSA", kACSCBSATable, "ID", "31080", false, false},
    {"QIPACSCounty", kACSCountyTable, "ID", "LOS ANGELES|CA", false, false},
    {"QIPACSPlace", kACSPlaceTable, "ID", "BEVERLY HILLS|CA", false, false},
    {"QIPACSState", kACSStateTable, "State", "CA", false, false},
    {"QIPACSZCTA", kACSZCTATable, nullptr, nullptr, false, false},
    {"QIPTract", kTractTable, nullptr, nullptr, true, false},
    {"QIPCounty", kCountyTable, "CountyID", "LOS ANGELES|CA", false, true},
    {"QIPCity", kCityTable, "CityID", "BEVERLY HILLS|CA", false, true},
}};

// The name buffer holds 257 entries.
constexpr int32_t kBufferSize = 257;

// Saved fields are cleared only when the feed changes, so refilling the same feed keeps them.
void RecordFeed(clsSettings& settings, const std::string& feed) {
    if (settings.DataFeed() != feed) settings.ClearPreviousFields();
    settings.SetDataFeed(feed);
}

void Append(forms::ListView& list, const std::string& text, const std::string& tag) {
    Ref<forms::ListItem> item = list.ListItems().Add();
    item->Tag(tag);
    item->Text(text);
}

}  // namespace

void LoadFieldList(forms::ListView& list, const std::string& feed) {
    clsSettings& settings = GetDataSettings();
    if (feed == "QIPZipCodeBasic") {
        RecordFeed(settings, feed);
        for (const char* name : kBasicZipFields) Append(list, name, feed);
        return;
    }

    std::string mainPath = settings.ZipDBPath();
    const FeedTable* row = nullptr;
    for (const FeedTable& f : kFeeds)
        if (feed == f.feed) row = &f;
    std::string path = row && row->tractFile ? TractDatabasePath(mainPath) : mainPath;

    auto connection = runtime::Make<ado::Connection>();
    connection->Open(JetConnectionString(path), "", "", ado::adConnectUnspecified);
    // The connection is closed on every way out.
    struct Close {
        // Errors from closing are swallowed so the destructor never throws while another error is
        // unwinding.
        Ref<ado::Connection>& c;
        ~Close() {
            try {
                if (c->State() == ado::adStateOpen) c->Close();
            } catch (...) {
            }
        }
    } close{connection};
    if (!row) return;

    RecordFeed(settings, feed);
    Ref<ado::Recordset> rs;
    if (row->keyColumn) {
        // The sample key is bound as a query parameter after ScrambleText, not written into the
        // SQL text.
        rs = ado::OpenQuery(
            connection,
            std::string("SELECT * FROM ") + row->table + " WHERE " + row->keyColumn + " = ?",
            {Variant(ScrambleText(row->sampleKey))});
    } else {
        rs = runtime::Make<ado::Recordset>();
        rs->Open(std::string("SELECT Top 1 * FROM ") + row->table, connection,
                 ado::adOpenForwardOnly, ado::adLockReadOnly, ado::adOptionUnspecified);
    }

    bool zip = feed == "QIPZipCode";
    int32_t columns = rs->Fields()->Count();
    // For QIPZipCode the two map names follow the table's columns: 30 columns give 32 names at
    // indices 0 to 31. More than 257 names raise a subscript error to the caller.
    int32_t filled = columns + (zip ? 2 : 0);
    if (filled > kBufferSize) runtime::Raise(runtime::errSubscript);
    // With no columns the array still gets one slot, left unused since filled is 0.
    runtime::Array names(0, filled - 1 < 0 ? 0 : filled - 1);
    for (int32_t i = 0; i < columns; ++i)
        names(i) = Variant(runtime::Trim(rs->Fields()->Item(Variant(i))->Name()));
    if (zip) {
        names(columns) = Variant("Map - MapQuest");
        names(columns + 1) = Variant("Map - Google");
    }
    if (filled > 0) {
        // Only the first filled entries are sorted, which is the whole array.
        if (row->sorted) QuickSort(names, filled - 1);
        for (int32_t i = 0; i < filled; ++i) Append(list, names(i).Str(), feed);
    }
    rs->Close();
}

void LoadFieldListOrName(forms::ListView& list, const std::string& feed) {
    try {
        LoadFieldList(list, feed);
    } catch (const runtime::Error& e) {
        // Any other runtime error is dropped silently, and the list keeps whatever was appended
        // before it.
        if (ado::FileUnreadable(e)) forms::MsgBox(e.Description(), forms::vbCritical);
    }
}

// Works without recursion. After each partition the larger part is pushed and the loop goes on
// with the smaller one, so the range being worked on at least halves with each push and 32 slots
// cover any int32 count. Slot 1 holds the whole range and ends the loop when popped.
void QuickSort(runtime::Array& values, std::optional<int32_t> upper, bool descending) {
    int32_t lo = values.LBound();
    int32_t hi = upper ? *upper : values.UBound();
    std::array<int32_t, 33> stackLo{}, stackHi{};
    int32_t depth = 1;
    stackLo[1] = lo;
    stackHi[1] = hi;
    auto before = [&](const Variant& a, const Variant& b) {  // a comes first or ties with b
        int c = runtime::VarCompare(a, b);
        return descending ? c >= 0 : c <= 0;
    };
    for (;;) {
        while (hi > lo) {
            // The last element is the pivot. i stops at the first element not before it, j at the
            // first from the right not after it, and the two are swapped until they cross.
            Variant pivot = values(hi);
            int32_t i = lo - 1;
            int32_t j = hi;
            for (;;) {
                do {
                    ++i;
                } while (i < hi && !before(pivot, values(i)));
                do {
                    --j;
                } while (j > lo && !before(values(j), pivot));
                std::swap(values(i), values(j));
                if (j <= i) break;
            }
            // Undo the last swap and put the pivot between the two parts.
            Variant t = values(j);
            values(j) = values(i);
            values(i) = values(hi);
            values(hi) = t;
            ++depth;
            if (i - lo > hi - i) {
                stackLo[static_cast<size_t>(depth)] = lo;
                stackHi[static_cast<size_t>(depth)] = i - 1;
                lo = i + 1;
            } else {
                stackLo[static_cast<size_t>(depth)] = i + 1;
                stackHi[static_cast<size_t>(depth)] = hi;
                hi = i - 1;
            }
        }
        lo = stackLo[static_cast<size_t>(depth)];
        hi = stackHi[static_cast<size_t>(depth)];
        if (--depth == 0) break;
    }
}

}  // namespace qip
