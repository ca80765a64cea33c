/*
 * Describes each keyed table lookup as one constant LookupSpec: its table and key column, how the
 * key is prepared, whether field names are upper-cased, its not-found text and error prefix, and
 * which returned fields keep their text form. The flags zipGroup, canadaUnion and tract mark
 * lookups that need extra handling. The name-form members give county, city and place lookups an
 * alternative by name and state. Every spec is aggregate-initialised by position, so the member
 * order decides which value lands in which member.
 */
#pragma once
// What sets one keyed lookup apart from the others: its table and key, how the key and the
// field name are prepared, its texts, and which fields stay text.
#include "functions/connect.h"
#include "runtime/strings.h"

namespace qip {

enum class KeyPrep { AsIs, Upper, Normalize };
// ZipCodeOrFips keeps ZIPCODE and any field ending in FIPS, Exact keeps only textField, and None
// keeps no field as text.
enum class TextRule { None, ZipCodeOrFips, Exact };

// Members from zipGroup onward have defaults, so a shorter initialiser leaves the flags false and
// the name-form pointers null.
struct Connect::LookupSpec {
    const char* table;
    const char* keyColumn;  // the ID form
    KeyPrep keyPrep;
    bool upperField;
    const char* notFound;  // the ID form
    TextRule textRule;
    // Read only under TextRule::Exact; every spec with another rule leaves it null.
    const char* textField;  // TextRule::Exact
    // The text varies: the area-code spec and both county specs use "Error:" with no space, and
    // the rest use "Error: ".
    const char* prefix;
    bool zipGroup = false;  // refreshes the paths and the Canadian flag
    bool canadaUnion = false;
    bool tract = false;
    // Name form (county, city and place lookups): a key without "|" needs a State.
    const char* keyMessage = nullptr;
    const char* nameColumn = nullptr;
    const char* notFoundByName = nullptr;
    bool countyColumn = false;

    // Compares the field exactly as passed, with case counting. Under ZipCodeOrFips, "STATEFIPS"
    // has "FIPS" as its last four characters and stays text, while "COUNTYNAME" does not. Under
    // Exact, "ZipCode" matches the census textField but "ZIPCODE" does not.
    bool KeepsText(const std::string& field) const {
        switch (textRule) {
            case TextRule::ZipCodeOrFips:
                return field == "ZIPCODE" || runtime::Right(field, 4) == "FIPS";
            case TextRule::Exact:
                return field == textField;
            case TextRule::None:
                return false;
        }
        // Reached only for a stored value outside the three enumerators.
        return false;
    }
};

// The fields that the Canadian table holds as well (upper-cased).
inline bool CanadaField(const std::string& field) {
    // An exact, case-sensitive match against nine upper-case names: "LATITUDE" matches and
    // "Latitude" does not.
    for (const char* f : {"ZIPCODE", "LATITUDE", "LONGITUDE", "STATE", "STATEFULLNAME", "CITY",
                          "CITYALIASNAME", "COUNTYNAME", "REGION"})
        if (field == f) return true;
    return false;
}

using LS = Connect::LookupSpec;
// Positionally, upperField, zipGroup and canadaUnion are true, tract is false, and the name-form
// members keep their defaults.
inline const LS kZipCodeLookup{
    "QIPZipCodeData",        "ZipCode", KeyPrep::Normalize, true, "ZipCode Not Found",
    TextRule::ZipCodeOrFips, nullptr,   "Error: ",          true, true};
inline const LS kAreaCodeLookup{"QIPAreaCodeData",    "AreaCode",     KeyPrep::AsIs, false,
                                "AreaCode Not Found", TextRule::None, nullptr,       "Error:"};
inline const LS kStateLookup{"QIPStateData",    "State",        KeyPrep::Upper, false,
                             "State Not Found", TextRule::None, nullptr,        "Error: "};
inline const LS kCBSALookup{"QIPCBSAData",           "Number",       KeyPrep::AsIs, false,
                            "CBSA Number Not Found", TextRule::None, nullptr,       "Error: "};
// The three census specs differ only in their table.
inline const LS kCensusLookup{"QIPCensusData",     "ZipCode",       KeyPrep::Normalize, false,
                              "ZipCode Not Found", TextRule::Exact, "ZipCode",          "Error: "};
inline const LS kCensus2010Lookup{
    "QIPCensus2010Data", "ZipCode",       KeyPrep::Normalize, false,
    "ZipCode Not Found", TextRule::Exact, "ZipCode",          "Error: "};
inline const LS kCensus2Lookup{"QIPCensus2Data",    "ZipCode",       KeyPrep::Normalize, false,
                               "ZipCode Not Found", TextRule::Exact, "ZipCode",          "Error: "};
inline const LS kACSStateLookup{"QIPACSStateData", "State",        KeyPrep::Upper, false,
                                "State Not Found", TextRule::None, nullptr,        "Error: "};
inline const LS kACSCBSALookup{"QIPACSCBSAData",        "ID",           KeyPrep::AsIs, false,
                               "CBSA Number Not Found", TextRule::None, nullptr,       "Error: "};
// The three flags after the prefix are zipGroup false, canadaUnion false and tract true.
inline const LS kTractLookup{
    "QIPTractData", "ID",  KeyPrep::AsIs, false, "Tract Not Found", TextRule::Exact, "ID",
    "Error: ",      false, false,         true};
inline const LS kACSZCTALookup{
    "QIPACSZCTAData", "ZCTA", KeyPrep::Normalize, false, "ZCTA Not Found",
    TextRule::Exact,  "ZCTA", "Error: "};
// The trailing strings fill keyMessage, nameColumn and notFoundByName, and countyColumn stays
// false. The ID form and the name form report the same not-found text.
inline const LS kCountyLookup{"QIPCountyData",
                              "CountyID",
                              KeyPrep::AsIs,
                              false,
                              "County ID Not Found",
                              TextRule::None,
                              nullptr,
                              "Error:",
                              false,
                              false,
                              false,
                              "You must specify a county and state unless using a County ID",
                              "County",
                              "County ID Not Found"};
// The only spec that sets countyColumn, and its name-form not-found text differs from its ID-form
// one.
inline const LS kCityLookup{"QIPCityData",
                            "CityID",
                            KeyPrep::AsIs,
                            false,
                            "City ID Not Found",
                            TextRule::None,
                            nullptr,
                            "Error: ",
                            false,
                            false,
                            false,
                            "You must specify a City and State unless using a City ID",
                            "City",
                            "City, State and/or County not found",
                            true};
inline const LS kACSPlaceLookup{"QIPACSPlaceData",
                                "ID",
                                KeyPrep::AsIs,
                                false,
                                "Name ID Not Found",
                                TextRule::None,
                                nullptr,
                                "Error: ",
                                false,
                                false,
                                false,
                                "You must specify a Name and State unless using a Place ID",
                                "Name",
                                "Name and State not found"};
inline const LS kACSCountyLookup{"QIPACSCountyData",
                                 "ID",
                                 KeyPrep::AsIs,
                                 false,
                                 "County ID Not Found",
                                 TextRule::None,
                                 nullptr,
                                 "Error:",
                                 false,
                                 false,
                                 false,
                                 "You must specify a county and state unless using a County ID",
                                 "County",
                                 "County ID Not Found"};

}  // namespace qip
