/*
 * Gives the add-in's settings object three kinds of member: facts about the installation and the
 * database files, request state held in plain fields, and preferences generated by macros over a
 * PreferenceStore. Each database fact opens its own connection to a database file through ADO,
 * reads or probes one query, and closes it, so nothing is cached between calls. Late-bound callers
 * reach every member through Invoke and Members. Both use one dispatch table, built on the first
 * call, whose registration order is the reported member order.
 */
#include "settings/store.h"

#include "platform/ado/ado.h"
#include "platform/system/system.h"
#include "runtime/convert.h"
#include "runtime/dispatch.h"
#include "settings/common.h"
#include "settings/database.h"
#include "settings/preference_dispatch.h"

namespace qip {

using runtime::Variant;

// Holds the shared instance; nothing in this file assigns it.
runtime::Ref<clsSettings> SettingsStore;

namespace {

runtime::Ref<ado::Connection> OpenDatabase(const std::string& path) {
    auto connection = runtime::Make<ado::Connection>();
    // A provider failure raises a runtime error here, before any recordset exists. The caller
    // closes the connection.
    connection->Open(JetConnectionString(path), "", "", -1);
    return connection;
}

runtime::Ref<ado::Recordset> OpenForwardOnly(const runtime::Ref<ado::Connection>& connection,
                                             const std::string& sql) {
    auto rs = runtime::Make<ado::Recordset>();
    // A forward-only, read-only recordset is enough, because each caller reads at most the first
    // row.
    rs->Open(sql, connection, ado::adOpenForwardOnly, ado::adLockReadOnly, -1);
    return rs;
}

// A value of a file's Settings row: "Error" when there is no row; the provider's error goes to
// the caller, and a Null value is the run time's invalid use of Null.
std::string SettingsFact(const std::string& path, const char* column) {
    auto connection = OpenDatabase(path);
    auto rs = OpenForwardOnly(connection, std::string("SELECT ") + column + " FROM Settings");
    // Only the first row's single selected column is read. A Settings table with no rows yields
    // the literal "Error", which is not raised.
    std::string result = rs->EndOfFile() ? "Error" : runtime::CStr(rs->Fields(Variant(0))->Value());
    rs->Close();
    connection->Close();
    return result;
}

// True when the probe's query returns a row whose first field is not Null; False on any failure.
bool Probe(const std::string& path, const std::string& queryBeforeKey, const char* sampleKey) {
    try {
        auto connection = OpenDatabase(path);
        // The prefix ends in an opening quote, and the sample key is passed through ScrambleText
        // before the closing quote is appended. For example, "…WHERE ZipCode = '" +
        // ScrambleText("90210") + "'".
        auto rs = OpenForwardOnly(connection, queryBeforeKey + ScrambleText(sampleKey) + "'");
        bool found = !rs->EndOfFile() && !rs->Fields(Variant(0))->Value().IsNull();
        rs->Close();
        connection->Close();
        return found;
    } catch (const runtime::Error&) {
        // A missing file, a missing table and an absent sample row all end as false.
        return false;
    }
}

bool FileFound(const std::string& path) {
    // A path is treated as present when sys::Dir returns a non-empty name for it.
    return !sys::Dir(path).empty();
}

}  // namespace

// ---- facts -----------------------------------------------------------------------------------

std::string clsSettings::TempPath() {
    return sys::TempFolder();
}

std::string clsSettings::AppVersion() {
    return std::to_string(kAppVersionMajor) + "." + std::to_string(kAppVersionMinor) + "." +
           std::to_string(kAppVersionRevision);
}

std::string clsSettings::AppName() {
    return "QIPLarkspan";
}

std::string clsSettings::AppPath() {
    // Ends in a slash, so ZipDBPath and the other derived paths can append a file name directly.
    return TrimNull(sys::LocalAppDataFolder()) + "/QIPLarkspan/";
}

std::string clsSettings::ZipDBPath() {
    return AppPath() + kMainDatabaseFile;
}

std::string clsSettings::CanadaDataVersionNumber() {
    return SettingsFact(CanadaDatabasePath(ZipDBPath()), "VersionNumber");
}

std::string clsSettings::CanadaFileType() {
    return SettingsFact(CanadaDatabasePath(ZipDBPath()), "FileType");
}

bool clsSettings::CanadaFlag() {
    // The file-existence check comes first, so a missing file gives false without opening a
    // connection.
    if (!FileFound(CanadaDatabasePath(ZipDBPath()))) return false;
    try {
        // The value is ignored; only whether the read raises matters. A Settings table with no
        // rows still counts as true.
        CanadaFileType();
        return true;
    } catch (const runtime::Error&) {
        return false;
    }
}

std::string clsSettings::CanadaDataLastUpdate() {
    return SettingsFact(CanadaDatabasePath(ZipDBPath()), "LastUpdate");
}

std::string clsSettings::DataLastUpdate() {
    return SettingsFact(ZipDBPath(), "LastUpdate");
}

std::string clsSettings::DataVersionNumber() {
    return SettingsFact(ZipDBPath(), "VersionNumber");
}

bool clsSettings::HasCityAliasName() {
    // False also when the file or the query fails, like the other probes.
    return Probe(ZipDBPath(), "SELECT CityAliasName FROM QIPZipCodeData WHERE ZipCode = '",
                 kCityAliasSampleZip);
}

bool clsSettings::HasCountyTable() {
    return Probe(ZipDBPath(), "SELECT CountyID FROM QIPCountyData WHERE CountyID = '",
                 "LOS ANGELES|CA");
}

bool clsSettings::HasTractData() {
    // Tract data is detected by its file alone; no query is run.
    return FileFound(TractDatabasePath(ZipDBPath()));
}

bool clsSettings::HasCensusTable() {
    return Probe(ZipDBPath(), "SELECT ZipCode FROM QIPCensusData WHERE ZipCode = '", "90210");
}

bool clsSettings::HasCensus2010Table() {
    return Probe(ZipDBPath(), "SELECT ZipCode FROM QIPCensus2010Data WHERE ZipCode = '", "90210");
}

bool clsSettings::HasACSTable() {
    return Probe(ZipDBPath(), "SELECT ID FROM QIPACSCBSAData WHERE ID = '", "14860");
}

bool clsSettings::HasZCTATable() {
    return Probe(ZipDBPath(), "SELECT ZCTA FROM QIPACSZCTAData WHERE ZCTA = '", "90210");
}

bool clsSettings::HasPremiumDataTables() {
    // There is no catch here, so a provider error reaches the caller.
    auto connection = OpenDatabase(ZipDBPath());
    auto rs = OpenForwardOnly(connection, "SELECT FileType FROM Settings");
    bool premium = false;
    if (!rs->EndOfFile()) {
        Variant v = rs->Fields(Variant(0))->Value();
        // A Null or non-text FileType gives false, and the comparison is exact and case-sensitive.
        premium = v.IsString() && v.Str() == "Premium";
    }
    rs->Close();
    connection->Close();
    return premium;
}

// ---- request state ---------------------------------------------------------------------------

void clsSettings::ClearPreviousFields() {
    // FirstIndexLocation, DataFeed, AllowRepeat and the preferences are left as they are.
    SetFieldList("");
    SetNumberOfFields(0);
}

// ---- preferences -----------------------------------------------------------------------------

#define QIP_DEFINE_ADDIN_PREFERENCE(Name, Type) QIP_DEFINE_PREFERENCE(clsSettings, Name, Type)
// Defines one set of members for each preference listed in QIP_ALL_PREFERENCES, matching the
// declarations the same macro list produces in the header.
QIP_ALL_PREFERENCES(QIP_DEFINE_ADDIN_PREFERENCE)
#undef QIP_DEFINE_ADDIN_PREFERENCE

// ---- late-bound members, in interface order --------------------------------------------------

namespace {

using S = clsSettings;
using Args = std::span<Variant>;

// Registers a read-only member that takes no arguments. It wraps the getter's result in a Variant
// and tags it with the given type.
template <class F>
void Fact(runtime::DispatchTable<S>& t, const char* name, int type, F f) {
    std::move(t).Get(
        name, [f](S& s, Args) { return Variant(f(s)); }, {}, type);
}

const runtime::DispatchTable<S>& Table() {
    // The table is a function-local static, built once on the first Invoke or Members call and
    // shared by all instances afterwards.
    static const runtime::DispatchTable<S> table = [] {
        using runtime::vbBoolean;
        using runtime::vbString;
        runtime::DispatchTable<S> t;
        Fact(t, "TempPath", vbString, [](S& s) { return s.TempPath(); });
        Fact(t, "AppVersion", vbString, [](S& s) { return s.AppVersion(); });
        Fact(t, "AppName", vbString, [](S& s) { return s.AppName(); });
        Fact(t, "AppPath", vbString, [](S& s) { return s.AppPath(); });
        Fact(t, "ZipDBPath", vbString, [](S& s) { return s.ZipDBPath(); });
        Fact(t, "CanadaDataVersionNumber", vbString,
             [](S& s) { return s.CanadaDataVersionNumber(); });
        Fact(t, "CanadaFileType", vbString, [](S& s) { return s.CanadaFileType(); });
        Fact(t, "CanadaFlag", vbBoolean, [](S& s) { return s.CanadaFlag(); });
        Fact(t, "CanadaDataLastUpdate", vbString, [](S& s) { return s.CanadaDataLastUpdate(); });
        Fact(t, "DataLastUpdate", vbString, [](S& s) { return s.DataLastUpdate(); });
        Fact(t, "HasCityAliasName", vbBoolean, [](S& s) { return s.HasCityAliasName(); });
        Fact(t, "HasCountyTable", vbBoolean, [](S& s) { return s.HasCountyTable(); });
        Fact(t, "HasTractData", vbBoolean, [](S& s) { return s.HasTractData(); });
        Fact(t, "HasCensusTable", vbBoolean, [](S& s) { return s.HasCensusTable(); });
        Fact(t, "HasCensus2010Table", vbBoolean, [](S& s) { return s.HasCensus2010Table(); });
        Fact(t, "HasACSTable", vbBoolean, [](S& s) { return s.HasACSTable(); });
        Fact(t, "HasZCTATable", vbBoolean, [](S& s) { return s.HasZCTATable(); });
        Fact(t, "DataVersionNumber", vbString, [](S& s) { return s.DataVersionNumber(); });
        Fact(t, "HasPremiumDataTables", vbBoolean, [](S& s) { return s.HasPremiumDataTables(); });

        // A property put receives its new value as the last argument, so the setters read only
        // that one.
        auto last = [](Args a) -> const Variant& { return runtime::ArgRef(a, a.size() - 1); };
        // Registers a Get and Put pair for a string property through member-function pointers. The
        // Put converts its argument with CStr before storing it.
        auto text = [&](const char* name, std::string (S::*get)() const,
                        void (S::*set)(std::string)) {
            std::move(t).Get(
                name, [get](S& s, Args) { return Variant((s.*get)()); }, {}, vbString);
            std::move(t).Put(name,
                             [set, last](S& s, Args a) {
                                 (s.*set)(runtime::CStr(last(a)));
                                 return Variant();
                             },
                             {{"value", vbString}});
        };
        text("FirstIndexLocation", &S::FirstIndexLocation, &S::SetFirstIndexLocation);
        text("FieldList", &S::FieldList, &S::SetFieldList);
        std::move(t).Get(
            "NumberOfFields", [](S& s, Args) { return Variant(s.NumberOfFields()); }, {},
            runtime::vbLong);
        std::move(t).Put("NumberOfFields",
                         [last](S& s, Args a) {
                             s.SetNumberOfFields(runtime::CLng(last(a)));
                             return Variant();
                         },
                         {{"value", runtime::vbLong}});
        text("DataFeed", &S::DataFeed, &S::SetDataFeed);
        std::move(t).Get(
            "AllowRepeat", [](S& s, Args) { return Variant(s.AllowRepeat()); }, {}, vbBoolean);
        std::move(t).Put("AllowRepeat",
                         [last](S& s, Args a) {
                             s.SetAllowRepeat(runtime::CBool(last(a)));
                             return Variant();
                         },
                         {{"value", vbBoolean}});

        // The first four preferences are registered, then ClearPreviousFields, then the remaining
        // ones, which fixes where the method appears in Members. subspan(0, 4) requires the list
        // to hold at least four entries.
        const auto& prefs = AllPreferences();
        auto store = [](S& s) -> PreferenceStore& { return s.Preferences(); };
        // 25 to 28, then ClearPreviousFields, then the others.
        AddPreferenceMembers<S>(t, std::span(prefs).subspan(0, 4), store);
        std::move(t).Method(
            "ClearPreviousFields",
            [](S& s, Args) {
                s.ClearPreviousFields();
                return Variant();
            },
            {}, runtime::vbEmpty);
        AddPreferenceMembers<S>(t, std::span(prefs).subspan(4), store);
        return t;
    }();
    return table;
}

}  // namespace

Variant clsSettings::Invoke(std::string_view name, runtime::CallKind kind,
                            std::span<Variant> args) {
    // Name lookup and the choice between get, put and method are made inside the shared table.
    return Table().Invoke(*this, name, kind, args);
}

std::vector<runtime::MemberInfo> clsSettings::Members() const {
    return Table().Members();
}

}  // namespace qip
