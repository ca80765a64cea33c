#pragma once
// The add-in's settings store (`clsSettings` of QIPLarkspan): facts of the installation and of
// the database files, worked out anew at every read (each fact opens and closes its own
// connection); the Get Data request state in memory; and the preferences in the registry.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "runtime/object.h"
#include "runtime/version.h"
#include "settings/preferences.h"

namespace qip {

class clsSettings : public runtime::Object {
  public:
    // ---- installation and database facts (read-only) ----
    std::string TempPath();
    std::string AppVersion();  // major.minor.revision
    std::string AppName();     // "QIPLarkspan"
    std::string AppPath();     // the database folder, ending in "/"
    std::string ZipDBPath();   // AppPath + "QIPZipData.mdb"
    // Settings of the Canadian file: raise the provider's error when it cannot be read;
    // "Error" when its Settings table has no row.
    std::string CanadaDataVersionNumber();
    std::string CanadaFileType();
    bool CanadaFlag();  // the Canadian file is there and its Settings readable
    std::string CanadaDataLastUpdate();
    // Settings of the main file, as those of the Canadian file.
    std::string DataLastUpdate();
    // Table probes: False on any failure.
    bool HasCityAliasName();
    bool HasCountyTable();
    bool HasTractData();
    bool HasCensusTable();
    bool HasCensus2010Table();
    bool HasACSTable();
    bool HasZCTATable();
    std::string DataVersionNumber();
    // True only for a FileType of exactly "Premium"; raises when the file cannot be read.
    bool HasPremiumDataTables();

    // ---- request state of the Get Data command (memory only) ----
    std::string FirstIndexLocation() const { return firstIndexLocation_; }
    void SetFirstIndexLocation(std::string v) { firstIndexLocation_ = std::move(v); }
    std::string FieldList() const { return fieldList_; }
    void SetFieldList(std::string v) { fieldList_ = std::move(v); }
    int32_t NumberOfFields() const { return numberOfFields_; }
    void SetNumberOfFields(int32_t v) { numberOfFields_ = v; }
    std::string DataFeed() const { return dataFeed_; }
    void SetDataFeed(std::string v) { dataFeed_ = std::move(v); }
    bool AllowRepeat() const { return allowRepeat_; }
    void SetAllowRepeat(bool v) { allowRepeat_ = v; }
    // FieldList "" and NumberOfFields 0; the rest stays.
    void ClearPreviousFields();

    // ---- preferences ----
    QIP_ALL_PREFERENCES(QIP_DECLARE_PREFERENCE)

    PreferenceStore& Preferences() { return prefs_; }

    runtime::Variant Invoke(std::string_view name, runtime::CallKind kind,
                            std::span<runtime::Variant> args) override;
    std::vector<runtime::MemberInfo> Members() const override;
    std::string TypeName() const override { return "clsSettings"; }

  private:
    std::string firstIndexLocation_;
    std::string fieldList_;
    int32_t numberOfFields_ = 0;
    std::string dataFeed_;
    bool allowRepeat_ = false;
    PreferenceStore prefs_;
};

// The add-in's one settings object, created anew at every start-up of the add-in and used by
// every part of it (commands, Get Data, dialogs, the data-age reminder).
extern runtime::Ref<clsSettings> SettingsStore;

// The add-in's version numbers (its file version 11.03.0004 reads 11.3.4): the project's version.
inline constexpr int kAppVersionMajor = QIP_VERSION_MAJOR;
inline constexpr int kAppVersionMinor = QIP_VERSION_MINOR;
inline constexpr int kAppVersionRevision = QIP_VERSION_PATCH;

// The ZIP code whose row fills CityAliasName in every complete data file.
inline constexpr const char* kCityAliasSampleZip = "90210";

}  // namespace qip
