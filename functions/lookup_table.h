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
    KeyPrep keyPrep;
    bool upperField;
    const char* notFound;  // the ID form
    TextRule textRule;
    const char* textField;  // TextRule::Exact
    const char* prefix;
    bool zipGroup = false;  // refreshes the paths and the Canadian flag
    bool canadaUnion = false;
    bool tract = false;
    // Name form (county, city and place lookups): a key without "|" needs a State.
    const char* keyMessage = nullptr;
    const char* nameColumn = nullptr;
    const char* notFoundByName = nullptr;
    bool countyColumn = false;

    bool KeepsText(const std::string& field) const {
        switch (textRule) {
            case TextRule::ZipCodeOrFips:
                return field == "ZIPCODE" || runtime::Right(field, 4) == "FIPS";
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
    .textField = nullptr,
    .prefix = "Error: ",
    .zipGroup = true,
    .canadaUnion = true,
};
inline const LS kAreaCodeLookup{
    .table = "QIPAreaCodeData",
    .keyColumn = "AreaCode",
    .keyPrep = KeyPrep::AsIs,
    .upperField = false,
    .notFound = "AreaCode Not Found",
    .textRule = TextRule::None,
    .textField = nullptr,
    .prefix = "Error:",
};
inline const LS kStateLookup{
    .table = "QIPStateData",
    .keyColumn = "State",
    .keyPrep = KeyPrep::Upper,
    .upperField = false,
    .notFound = "State Not Found",
    .textRule = TextRule::None,
    .textField = nullptr,
    .prefix = "Error: ",
};
inline const LS kCBSALookup{
    .table = "QIPCBSAData",
    .keyColumn = "Number",
    .keyPrep = KeyPrep::AsIs,
    .upperField = false,
    .notFound = "CBSA Number Not Found",
    .textRule = TextRule::None,
    .textField = nullptr,
    .prefix = "Error: ",
};
inline const LS kCensusLookup{
    .table = "QIPCensusData",
    .keyColumn = "ZipCode",
    .keyPrep = KeyPrep::Normalize,
    .upperField = false,
    .notFound = "ZipCode Not Found",
    .textRule = TextRule::Exact,
    .textField = "ZipCode",
    .prefix = "Error: ",
};
inline const LS kCensus2010Lookup{
    .table = "QIPCensus2010Data",
    .keyColumn = "ZipCode",
    .keyPrep = KeyPrep::Normalize,
    .upperField = false,
    .notFound = "ZipCode Not Found",
    .textRule = TextRule::Exact,
    .textField = "ZipCode",
    .prefix = "Error: ",
};
inline const LS kCensus2Lookup{
    .table = "QIPCensus2Data",
    .keyColumn = "ZipCode",
    .keyPrep = KeyPrep::Normalize,
    .upperField = false,
    .notFound = "ZipCode Not Found",
    .textRule = TextRule::Exact,
    .textField = "ZipCode",
    .prefix = "Error: ",
};
inline const LS kACSStateLookup{
    .table = "QIPACSStateData",
    .keyColumn = "State",
    .keyPrep = KeyPrep::Upper,
    .upperField = false,
    .notFound = "State Not Found",
    .textRule = TextRule::None,
    .textField = nullptr,
    .prefix = "Error: ",
};
inline const LS kACSCBSALookup{
    .table = "QIPACSCBSAData",
    .keyColumn = "ID",
    .keyPrep = KeyPrep::AsIs,
    .upperField = false,
    .notFound = "CBSA Number Not Found",
    .textRule = TextRule::None,
    .textField = nullptr,
    .prefix = "Error: ",
};
inline const LS kTractLookup{
    .table = "QIPTractData",
    .keyColumn = "ID",
    .keyPrep = KeyPrep::AsIs,
    .upperField = false,
    .notFound = "Tract Not Found",
    .textRule = TextRule::Exact,
    .textField = "ID",
    .prefix = "Error: ",
    .tract = true,
};
inline const LS kACSZCTALookup{
    .table = "QIPACSZCTAData",
    .keyColumn = "ZCTA",
    .keyPrep = KeyPrep::Normalize,
    .upperField = false,
    .notFound = "ZCTA Not Found",
    .textRule = TextRule::Exact,
    .textField = "ZCTA",
    .prefix = "Error: ",
};
inline const LS kCountyLookup{
    .table = "QIPCountyData",
    .keyColumn = "CountyID",
    .keyPrep = KeyPrep::AsIs,
    .upperField = false,
    .notFound = "County ID Not Found",
    .textRule = TextRule::None,
    .textField = nullptr,
    .prefix = "Error:",
    .keyMessage = "You must specify a county and state unless using a County ID",
    .nameColumn = "County",
    .notFoundByName = "County ID Not Found",
};
inline const LS kCityLookup{
    .table = "QIPCityData",
    .keyColumn = "CityID",
    .keyPrep = KeyPrep::AsIs,
    .upperField = false,
    .notFound = "City ID Not Found",
    .textRule = TextRule::None,
    .textField = nullptr,
    .prefix = "Error: ",
    .keyMessage = "You must specify a City and State unless using a City ID",
    .nameColumn = "City",
    .notFoundByName = "City, State and/or County not found",
    .countyColumn = true,
};
inline const LS kACSPlaceLookup{
    .table = "QIPACSPlaceData",
    .keyColumn = "ID",
    .keyPrep = KeyPrep::AsIs,
    .upperField = false,
    .notFound = "Name ID Not Found",
    .textRule = TextRule::None,
    .textField = nullptr,
    .prefix = "Error: ",
    .keyMessage = "You must specify a Name and State unless using a Place ID",
    .nameColumn = "Name",
    .notFoundByName = "Name and State not found",
};
inline const LS kACSCountyLookup{
    .table = "QIPACSCountyData",
    .keyColumn = "ID",
    .keyPrep = KeyPrep::AsIs,
    .upperField = false,
    .notFound = "County ID Not Found",
    .textRule = TextRule::None,
    .textField = nullptr,
    .prefix = "Error:",
    .keyMessage = "You must specify a county and state unless using a County ID",
    .nameColumn = "County",
    .notFoundByName = "County ID Not Found",
};

}  // namespace qip
