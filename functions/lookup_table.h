#pragma once
// What sets one keyed lookup apart from the others: its table and key, how the key and the
// field name are prepared, its texts, and which fields stay text.
#include "functions/connect.h"
#include "runtime/strings.h"

namespace qip {

enum class KeyPrep { AsIs, Upper, Normalize };
enum class TextRule { None, ZipCodeOrFips, Exact };

struct Connect::LookupDef {
    const char* table;
    const char* keyColumn;  // the ID form
    KeyPrep keyPrep = KeyPrep::AsIs;
    bool upperField = false;
    const char* notFound = nullptr;  // the ID form
    TextRule textRule = TextRule::None;
    const char* textField = nullptr;  // TextRule::Exact
    const char* prefix = "Error: ";
    bool zipGroup = false;  // refreshes the paths and the Canadian flag
    bool canadaUnion = false;
    bool heldTable = false;  // answered from the ZIP table kept in memory (ZipTable)
    bool tract = false;
    // Name form (county, city and place lookups): a key without "|" needs a State.
    const char* keyMessage = nullptr;
    const char* nameColumn = nullptr;
    const char* notFoundByName = nullptr;
    bool countyColumn = false;

    bool KeepsText(const std::string& field) const {
        switch (textRule) {
            case TextRule::ZipCodeOrFips:
                // Bytes: an ASCII ending is the same characters whatever comes before it.
                return field == "ZIPCODE" ||
                       (field.size() >= 4 && field.compare(field.size() - 4, 4, "FIPS") == 0);
            case TextRule::Exact:
                return field == textField;
            case TextRule::None:
                return false;
        }
        return false;
    }
};

// The fields that the Canadian table holds as well (upper-cased).
inline bool CanadaField(const std::string& field) {
    for (const char* f : {"ZIPCODE", "LATITUDE", "LONGITUDE", "STATE", "STATEFULLNAME", "CITY",
                          "CITYALIASNAME", "COUNTYNAME", "REGION"})
        if (field == f) return true;
    return false;
}

using LS = Connect::LookupDef;

inline const LS kZipCodeLookup{
    .table = "QIPZipCodeData",
    .keyColumn = "ZipCode",
    .keyPrep = KeyPrep::Normalize,
    .upperField = true,
    .notFound = "ZipCode Not Found",
    .textRule = TextRule::ZipCodeOrFips,
    .zipGroup = true,
    .canadaUnion = true,
    .heldTable = true,
};
inline const LS kAreaCodeLookup{
    .table = "QIPAreaCodeData",
    .keyColumn = "AreaCode",
    .notFound = "AreaCode Not Found",
    .prefix = "Error:",
};
inline const LS kStateLookup{
    .table = "QIPStateData",
    .keyColumn = "State",
    .keyPrep = KeyPrep::Upper,
    .notFound = "State Not Found",
};
inline const LS kCBSALookup{
    .table = "QIPCBSAData",
    .keyColumn = "Number",
    .notFound = "CBSA Number Not Found",
};
// The census tables of each year share their key and text rules.
constexpr LS CensusLookup(const char* table) {
    return {
        .table = table,
        .keyColumn = "ZipCode",
        .keyPrep = KeyPrep::Normalize,
        .notFound = "ZipCode Not Found",
        .textRule = TextRule::Exact,
        .textField = "ZipCode",
    };
}
inline const LS kCensusLookup = CensusLookup("QIPCensusData");
inline const LS kCensus2010Lookup = CensusLookup("QIPCensus2010Data");
inline const LS kCensus2Lookup = CensusLookup("QIPCensus2Data");
inline const LS kACSStateLookup{
    .table = "QIPACSStateData",
    .keyColumn = "State",
    .keyPrep = KeyPrep::Upper,
    .notFound = "State Not Found",
};
inline const LS kACSCBSALookup{
    .table = "QIPACSCBSAData",
    .keyColumn = "ID",
    .notFound = "CBSA Number Not Found",
};
inline const LS kTractLookup{
    .table = "QIPTractData",
    .keyColumn = "ID",
    .notFound = "Tract Not Found",
    .textRule = TextRule::Exact,
    .textField = "ID",
    .tract = true,
};
inline const LS kACSZCTALookup{
    .table = "QIPACSZCTAData",
    .keyColumn = "ZCTA",
    .keyPrep = KeyPrep::Normalize,
    .notFound = "ZCTA Not Found",
    .textRule = TextRule::Exact,
    .textField = "ZCTA",
};
// The county tables of both sources share their texts.
constexpr LS CountyLookup(const char* table, const char* keyColumn) {
    return {
        .table = table,
        .keyColumn = keyColumn,
        .notFound = "County ID Not Found",
        .prefix = "Error:",
        .keyMessage = "You must specify a county and state unless using a County ID",
        .nameColumn = "County",
        .notFoundByName = "County ID Not Found",
    };
}
inline const LS kCountyLookup = CountyLookup("QIPCountyData", "CountyID");
inline const LS kCityLookup{
    .table = "QIPCityData",
    .keyColumn = "CityID",
    .notFound = "City ID Not Found",
    .keyMessage = "You must specify a City and State unless using a City ID",
    .nameColumn = "City",
    .notFoundByName = "City, State and/or County not found",
    .countyColumn = true,
};
inline const LS kACSPlaceLookup{
    .table = "QIPACSPlaceData",
    .keyColumn = "ID",
    .notFound = "Name ID Not Found",
    .keyMessage = "You must specify a Name and State unless using a Place ID",
    .nameColumn = "Name",
    .notFoundByName = "Name and State not found",
};
inline const LS kACSCountyLookup = CountyLookup("QIPACSCountyData", "ID");

}  // namespace qip
