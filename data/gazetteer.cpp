/*
 * Produces the two CSV texts of the gazetteer and writes them to disk. SamplePlacesCsv merges
 * three sources into one places table, each row tagged with a network name: US rows from the
 * sample's QIPZipCodeData with title-cased names, Canadian codes with a province from the code's
 * first letter, and the fixed European list. The addresses table is a fixed text returned as it
 * is. WriteGazetteer makes the folder and replaces each file through the system layer, throwing
 * the layer's reason on failure.
 */
#include "data/gazetteer.h"

#include <cctype>
#include <fstream>
#include <set>
#include <stdexcept>

#include "platform/system/system.h"
#include "runtime/csv.h"

namespace qip::db {

namespace {

// Street addresses, some at the points the demo and the tests look up.
constexpr const char* kAddresses = R"(Country,Street,City,Region,PostalCode,Latitude,Longitude
US,1 Penn Plz,New York,NY,10119,40.7500,-73.9900
US,350 5th Ave,New York,NY,10118,40.7484,-73.9857
US,200 Central Park W,New York,NY,10024,40.7813,-73.9740
US,1 Oxford St,Cambridge,MA,02138,42.3780,-71.1160
US,77 Massachusetts Ave,Cambridge,MA,02139,42.3592,-71.0935
US,1 Beacon St,Boston,MA,02108,42.3580,-71.0610
US,233 S Wacker Dr,Chicago,IL,60606,41.8790,-87.6360
US,1600 Pennsylvania Ave NW,Washington,DC,20500,38.8977,-77.0365
US,9450 Wilshire Blvd,Beverly Hills,CA,90212,34.0670,-118.4020
US,400 Broad St,Seattle,WA,98109,47.6205,-122.3490
US,1 Dr Carlton B Goodlett Pl,San Francisco,CA,94102,37.7790,-122.4190
US,600 Congress Ave,Austin,TX,78701,30.2690,-97.7430
US,100 N Biscayne Blvd,Miami,FL,33132,25.7750,-80.1880
CA,80 Wellington St,Ottawa,ON,K1A 0A2,45.4236,-75.7009
CA,301 Front St W,Toronto,ON,M5V 2T6,43.6426,-79.3871
DE,Unter den Linden 1,Berlin,Berlin,10117,52.5170,13.3969
FR,1 Rue de Rivoli,Paris,Île-de-France,75001,48.8606,2.3376
GB,10 Downing St,London,England,SW1A 2AA,51.5034,-0.1276
)";

// European places (postal code, city, region, county, coordinates).
constexpr const char* kEurope = R"(AT,1010,Wien,Wien,Wien,48.2082,16.3738
BE,1000,Bruxelles,Bruxelles-Capitale,Bruxelles,50.8467,4.3525
CH,8001,Zürich,Zürich,Zürich,47.3717,8.5423
DE,10115,Berlin,Berlin,Berlin,52.5323,13.3846
DE,20095,Hamburg,Hamburg,Hamburg,53.5503,10.0007
DE,80331,München,Bayern,München,48.1374,11.5755
DK,1050,København,Hovedstaden,København,55.6786,12.5857
ES,28013,Madrid,Madrid,Madrid,40.4168,-3.7038
FI,00100,Helsinki,Uusimaa,Helsinki,60.1699,24.9384
FR,75001,Paris,Île-de-France,Paris,48.8625,2.3364
FR,69001,Lyon,Auvergne-Rhône-Alpes,Rhône,45.7676,4.8345
GB,SW1A 1AA,London,England,Westminster,51.5010,-0.1416
IT,00184,Roma,Lazio,Roma,41.8947,12.4839
LU,1009,Luxembourg,Luxembourg,Luxembourg,49.6116,6.1319
NL,1012,Amsterdam,Noord-Holland,Amsterdam,52.3731,4.8922
NO,0150,Oslo,Oslo,Oslo,59.9133,10.7389
PT,1100,Lisboa,Lisboa,Lisboa,38.7107,-9.1366
SE,11120,Stockholm,Stockholm,Stockholm,59.3326,18.0649
)";

// Islands and territories without a road to the mainland (Alaska has one, through Canada).
const std::set<std::string> kOwnNetwork = {"HI", "PR", "VI", "GU", "AS", "MP",
                                           "FM", "MH", "PW", "AA", "AE", "AP"};

// The province of a Canadian code, from its first letter.
std::string Province(const std::string& code) {
    // Only the first character counts and case is ignored, e.g. "k1a 0a2" gives ON; an empty code
    // or an unlisted letter such as D gives the empty region.
    switch (code.empty() ? ' ' : std::toupper(static_cast<unsigned char>(code[0]))) {
        case 'A':
            return "NL";
        case 'B':
            return "NS";
        case 'C':
            return "PE";
        case 'E':
            return "NB";
        case 'G':
        case 'H':
        case 'J':
            return "QC";
        case 'K':
        case 'L':
        case 'M':
        case 'N':
        case 'P':
            return "ON";
        case 'R':
            return "MB";
        case 'S':
            return "SK";
        case 'T':
            return "AB";
        case 'V':
            return "BC";
        case 'X':
            return "NT";
        case 'Y':
            return "YT";
        default:
            return "";
    }
}

// "NEW YORK" as "New York", "O'FALLON" as "O'Fallon".
std::string Title(const std::string& s) {
    // A letter is upper-cased at the start or after space, hyphen, apostrophe, slash, open
    // parenthesis or period, and lower-cased otherwise. Digits end a word without starting one, so
    // "3RD ST" becomes "3rd St".
    std::string out = s;
    bool start = true;
    for (char& c : out) {
        unsigned char u = static_cast<unsigned char>(c);
        if (std::isalpha(u)) {
            c = static_cast<char>(start ? std::toupper(u) : std::tolower(u));
            start = false;
        } else {
            start = c == ' ' || c == '-' || c == '\'' || c == '/' || c == '(' || c == '.';
        }
    }
    return out;
}

// Joins the fields with commas, each passed through runtime::CsvQuote, and ends the record with a
// newline.
void Row(std::string& out, const std::vector<std::string>& fields) {
    for (size_t i = 0; i < fields.size(); ++i) out += (i ? "," : "") + runtime::CsvQuote(fields[i]);
    out += "\n";
}

// An empty reason from sys::ReplaceFileContents means success; any other text is thrown with the
// file's path.
void WriteWhole(const std::filesystem::path& file, const std::string& text) {
    if (std::string why = sys::ReplaceFileContents(file.string(), text); !why.empty())
        throw std::runtime_error("cannot write " + file.string() + ": " + why);
}

}  // namespace

std::filesystem::path GazetteerFolder(const std::filesystem::path& dataFolder) {
    return dataFolder / "Gazetteer";
}

std::string SamplePlacesCsv(const Database& sample, const std::vector<SampleCanadaCode>& canada) {
    std::string out =
        "Country,PostalCode,City,Region,County,MSA,Tract,Latitude,Longitude,Network\n";
    const Table* zip = nullptr;
    // The last table named exactly QIPZipCodeData is used; the match is case-sensitive, unlike
    // Database::Find.
    for (const Table& t : sample.tables)
        if (t.name == "QIPZipCodeData") zip = &t;
    if (!zip) throw std::runtime_error("the sample database has no QIPZipCodeData");
    // A missing column gives -1, which text turns into the empty string for every row, so a
    // missing Latitude or Longitude column drops every US row.
    int code = zip->Column("ZipCode"), city = zip->Column("City"), state = zip->Column("State"),
        county = zip->Column("CountyName"), lat = zip->Column("Latitude"),
        lon = zip->Column("Longitude");
    // Both a Null value and a column index of -1 give the empty string.
    auto text = [](const std::vector<Value>& row, int col) {
        return col >= 0 && row[static_cast<size_t>(col)] ? *row[static_cast<size_t>(col)]
                                                         : std::string();
    };
    for (const auto& row : zip->rows) {
        std::string st = text(row, state), c = text(row, county);
        // Rows without both coordinates are left out, here and for Canada below.
        if (text(row, lat).empty() || text(row, lon).empty()) continue;
        // County "N/A" is written empty, and MSA and Tract are always empty. The state is not
        // title-cased, and the network is the state itself for the listed islands and territories
        // (e.g. HI) and "main" for every other state.
        Row(out, {"US", text(row, code), Title(text(row, city)), st, c == "N/A" ? "" : Title(c), "",
                  "", text(row, lat), text(row, lon), kOwnNetwork.count(st) ? st : "main"});
    }
    for (const auto& c : canada) {
        if (c.latitude.empty() || c.longitude.empty()) continue;
        // The city is kept as given, the region comes from Province, and every Canadian code is on
        // the main network.
        Row(out,
            {"CA", c.code, c.city, Province(c.code), "", "", "", c.latitude, c.longitude, "main"});
    }
    // Each line of kEurope becomes one row with empty MSA and Tract and the network EU; the text
    // ends with a newline, so at reaches the end right after the last line.
    std::string europe = kEurope;
    size_t at = 0;
    while (at < europe.size()) {
        size_t end = europe.find('\n', at);
        std::string line = europe.substr(at, end - at);
        at = end + 1;
        // Country,Postal,City,Region,County,Lat,Lon -> the places columns.
        std::vector<std::string> f;
        size_t p = 0;
        // Splits on every comma without handling quotes, so each line must have exactly seven
        // fields with no comma inside one.
        for (size_t q; (q = line.find(',', p)) != std::string::npos; p = q + 1)
            f.push_back(line.substr(p, q - p));
        f.push_back(line.substr(p));
        Row(out, {f[0], f[1], f[2], f[3], f[4], "", "", f[5], f[6], "EU"});
    }
    return out;
}

// The fixed table is the whole file, header line included.
std::string SampleAddressesCsv() {
    return kAddresses;
}

// create_directories throws on failure here. places.csv is written first, so a failure on
// addresses.csv leaves places.csv already replaced.
std::vector<std::filesystem::path> WriteGazetteer(const std::filesystem::path& folder,
                                                  const std::string& placesCsv,
                                                  const std::string& addressesCsv) {
    std::filesystem::create_directories(folder);
    WriteWhole(folder / "places.csv", placesCsv);
    WriteWhole(folder / "addresses.csv", addressesCsv);
    return {folder / "places.csv", folder / "addresses.csv"};
}

}  // namespace qip::db
