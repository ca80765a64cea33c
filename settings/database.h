#pragma once
// The database files: their names, the connection string, the Canadian table's external
// reference and the table names. Used by both add-in libraries.
#include <string>

namespace qip {

inline constexpr const char* kMainDatabaseFile = "QIPZipData.mdb";
inline constexpr const char* kCanadaDatabaseFile = "QIPZipDataCanada.mdb";
inline constexpr const char* kTractDatabaseFile = "QIPTract.mdb";

// Tables of the main file.
inline constexpr const char* kZipCodeTable = "QIPZipCodeData";
inline constexpr const char* kAreaCodeTable = "QIPAreaCodeData";
inline constexpr const char* kStateTable = "QIPStateData";
inline constexpr const char* kCBSATable = "QIPCBSAData";
inline constexpr const char* kCountyTable = "QIPCountyData";
inline constexpr const char* kCityTable = "QIPCityData";
inline constexpr const char* kCensusTable = "QIPCensusData";
inline constexpr const char* kCensus2Table = "QIPCensus2Data";
inline constexpr const char* kCensus2010Table = "QIPCensus2010Data";
inline constexpr const char* kACSStateTable = "QIPACSStateData";
inline constexpr const char* kACSCBSATable = "QIPACSCBSAData";
inline constexpr const char* kACSCountyTable = "QIPACSCountyData";
inline constexpr const char* kACSPlaceTable = "QIPACSPlaceData";
inline constexpr const char* kACSZCTATable = "QIPACSZCTAData";
inline constexpr const char* kSettingsTable = "Settings";
// Table of the Canadian file; table of the tract file.
inline constexpr const char* kCanadaTable = "QIPCanadaData";
inline constexpr const char* kTractTable = "QIPTractData";

// The database password (a build setting; it never appears in a message).
std::string DatabasePassword();

// "Provider=Microsoft.Jet.OLEDB.4.0;Data source=" + path + ";Jet OLEDB:Database Password=" +
// the password + ";". A path (or password) holding ";", "]" or a quote, or starting or ending
// with a blank, stands between double quotes, its own double quotes doubled; so in the reference.
std::string JetConnectionString(const std::string& path);

// "[MS Access;Database=" + canadaPath + ";pwd=" + the password + "].QIPCanadaData": stands
// where a table name stands in a query on a connection to the main file.
std::string CanadaTableRef(const std::string& canadaPath);

// The folder of a database path: its text up to and including the last "/".
std::string DatabaseFolder(const std::string& mainPath);
// The Canadian and tract files beside the main file.
std::string CanadaDatabasePath(const std::string& mainPath);
std::string TractDatabasePath(const std::string& mainPath);

}  // namespace qip
