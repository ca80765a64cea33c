#pragma once
// The simulated route planner's gazetteer: postal places and street addresses read from CSV
// files, a grid index over both, the sphere of the system's distances and the geocoder.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mappoint {

// Statute miles per degree of arc: the sphere the system's own great-circle distance uses.
inline constexpr double kMilesPerDegree = 60 * 1.1515;
inline constexpr double kKmPerMile = 1.609344;

// Great-circle miles between two positions in degrees (haversine).
double SphereMiles(double lat1, double lon1, double lat2, double lon2);

struct Place {
    std::string country;  // ISO code: "US", "CA", "DE", ...
    std::string postal, city, region, county, msa, tract;
    double lat = 0, lon = 0;
    std::string network;  // places of different networks have no road between them
    double cosLat = 1;    // cos of the latitude
};

struct Address {
    std::string country, street, city, region, postal;
    double lat = 0, lon = 0;
    // "100 Main St, Boston, MA 02134"; without a street (a postal address) "Boston, MA 02134".
    std::string Value() const;
};

enum class Edition { NorthAmerica, Europe };

// What a search found: a place or an address, or a plain point.
struct Hit {
    enum Kind { Point, Postal, City, Street } kind = Point;
    double lat = 0, lon = 0;
    std::string name;
    int address = -1;  // row of the street address (kind Street)
};

struct SearchResult {
    int quality = 4;  // 1 good, 2 ambiguous, 3 only weak matches, 4 nothing
    std::vector<Hit> hits;
};

// A place as the gazetteer holds it: its texts are views into the gazetteer, valid while it
// lives.
struct PlaceView {
    std::string_view country, postal, city, region, county, msa, tract, network;
    double lat = 0, lon = 0;
};

// A places file that holds no place (empty, or a header alone): a map with nothing on it.
struct EmptyMapData : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Which text a place must have (not empty) to count in a search of the nearest place.
enum class PlaceWith { Any, Postal, County, Msa, Tract };

class Gazetteer {
  public:
    // Reads places.csv and addresses.csv of a folder. Throws std::runtime_error naming the file
    // (and the line) when one is missing, unreadable, not a regular file or damaged, when a row
    // has more fields than the header or its coordinates are not finite degrees of latitude
    // (+-90) and longitude (+-180); EmptyMapData when places.csv holds no place.
    static std::shared_ptr<const Gazetteer> Load(const std::filesystem::path& folder);
    // The same from the two files' texts.
    static std::shared_ptr<const Gazetteer> Parse(std::string_view placesCsv,
                                                  std::string_view addressesCsv);
    // The same, kept per folder for the process while the files are unchanged.
    static std::shared_ptr<const Gazetteer> Cached(const std::filesystem::path& folder);

    Gazetteer() = default;
    Gazetteer(const Gazetteer&) = delete;
    Gazetteer& operator=(const Gazetteer&) = delete;

    size_t PlaceCount() const { return rows_.size(); }
    PlaceView PlaceAt(int row) const;
    // Every place as a record of its own, made on the first call (for tools and tests; the
    // route planner reads PlaceAt).
    const std::vector<Place>& Places() const;
    const std::vector<Address>& Addresses() const { return addresses_; }

    // The single-line search of an edition.
    SearchResult Find(std::string_view text, Edition edition) const;
    // The multi-part search; country 0 means the edition's own countries.
    SearchResult FindAddress(std::string_view street, std::string_view city,
                             std::string_view region, std::string_view postal, int country,
                             Edition edition) const;

    // Rows within `miles` of a point, nearest first, from the grid index.
    std::vector<int> AddressesNear(double lat, double lon, double miles) const;
    // Whether a street address row of the edition lies within `miles` of a point.
    bool AnyAddressNear(double lat, double lon, double miles, Edition edition) const;
    // The nearest place within `miles` of the point, of the edition and having the text asked
    // for; -1 when none.
    int NearestPlace(double lat, double lon, double miles, Edition edition,
                     PlaceWith with = PlaceWith::Any) const;
    // Places inside a latitude/longitude box (for drawing), at most `limit`.
    std::vector<int> PlacesIn(double lat0, double lon0, double lat1, double lon1,
                              size_t limit) const;

    static bool InEdition(std::string_view country, Edition edition);
    // ISO code of a route planner country number; "" for an unknown number.
    static std::string CountryOfCode(int code);

  private:
    // A text of a place: at < text_.size() lies in text_, beyond it in extra_.
    struct Span {
        uint32_t at = 0, size = 0;
    };
    enum Field { kCountry, kPostal, kCity, kRegion, kCounty, kMsa, kTract, kNetwork, kFields };
    struct Row {
        double lat, lon, cosLat;
        Span text[kFields];
    };
    // Cells of kGridDegrees with their rows (ascending), for rows given by position.
    struct Grid {
        std::vector<int64_t> keys;       // of each occupied cell, in order of first row
        std::vector<uint32_t> start;     // of each cell's rows in `rows`, and the end
        std::vector<uint32_t> rows;      // grouped by cell
        std::vector<int64_t> slotKey;    // open addressing: cell key ...
        std::vector<uint32_t> slotCell;  // ... and its cell + 1 (0: free)
        // From n points, pointOf(i) giving each as a (latitude, longitude) pair.
        template <class PointOf>
        void Build(size_t n, PointOf&& pointOf);
        // The rows of a cell; empty when none.
        std::span<const uint32_t> Find(int64_t key) const;
        std::span<const uint32_t> Rows(size_t cell) const {
            return {rows.data() + start[cell], rows.data() + start[cell + 1]};
        }
        static int64_t Key(int a, int b) {
            return (static_cast<int64_t>(a) << 32) ^ (b & 0xffffffff);
        }
    };
    // Rows by a key made of one of their texts: each bucket chains its rows in file order.
    struct KeyIndex {
        std::vector<uint32_t> head;  // first row + 1 of a bucket, 0 when none
        std::vector<uint32_t> next;  // next row + 1 in the same bucket
    };
    template <class F>
    void Visit(const Grid& grid, double lat, double lon, double miles, F&& f) const;
    std::string_view Text(const Row& row, Field f) const {
        const Span s = row.text[f];
        return s.at < text_.size() ? std::string_view(text_).substr(s.at, s.size)
                                   : std::string_view(extra_).substr(s.at - text_.size(), s.size);
    }
    const Grid& PlaceGrid() const;
    const Grid& AddressGrid() const;
    const KeyIndex& ByPostal() const;
    const KeyIndex& ByCity() const;
    const KeyIndex& ByOutward() const;
    // A row's key in each index (in `key`, which may lie in `scratch`); false when it has none.
    bool PostalKeyOf(int row, std::string& scratch, std::string_view& key) const;
    bool CityKeyOf(int row, std::string& scratch, std::string_view& key) const;
    bool OutwardKeyOf(int row, std::string& scratch, std::string_view& key) const;
    // Calls f(row) for the rows of `index` whose key (made by keyOf(row, scratch, key)) is `k`,
    // in file order, until f returns true.
    template <class KeyOf, class F>
    void EachWithKey(const KeyIndex& index, std::string_view k, KeyOf&& keyOf, F&& f) const;
    // Throws EmptyMapData, naming the file, when it holds no place.
    void ReadPlaces(std::string text, std::string_view file);
    void ReadAddresses(std::string_view text);
    // Which countries a search looks in: one country, or every country of an edition.
    struct Countries {
        Edition edition;
        std::string only;
        bool operator()(std::string_view country) const {
            return only.empty() ? InEdition(country, edition) : country == only;
        }
    };
    SearchResult FindCity(const std::string& city, const std::string& region,
                          const Countries& in) const;
    SearchResult FindPostal(const std::string& postal, const Countries& in) const;
    Hit CityHit(const std::vector<int>& rows) const;

    std::string text_;   // places.csv as read (the texts of most places)
    std::string extra_;  // texts of places that differ from what the file holds
    std::vector<Row> rows_;
    bool hasText_[kFields] = {};  // whether any place has the text
    std::vector<Address> addresses_;
    // Made on first use.
    mutable std::once_flag placeGridOnce_, addressGridOnce_, postalOnce_, cityOnce_, outwardOnce_,
        placesOnce_, drawOnce_;
    mutable Grid placeGrid_, addressGrid_;
    mutable KeyIndex byPostal_;   // upper case, no blanks
    mutable KeyIndex byCity_;     // upper case, blanks collapsed
    mutable KeyIndex byOutward_;  // of UK-style codes
    mutable std::vector<Place> places_;
    // The cells in the order the drawing has always walked them (see PlacesIn).
    mutable std::unordered_map<int64_t, std::vector<int>> drawCells_;
};

// Under a point farther than kStreetReach miles from every street address row lies the postal
// address of the nearest place within kPostalReach miles.
inline constexpr double kStreetReach = 0.5;
inline constexpr double kPostalReach = 10;

// Cell size of the grid index, in degrees.
inline constexpr double kGridDegrees = 0.25;

}  // namespace mappoint
