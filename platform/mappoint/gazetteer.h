#pragma once
// The simulated route planner's gazetteer: postal places and street addresses read from CSV
// files, a grid index over both, the sphere of the system's distances and the geocoder.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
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
    double cosLat = 1;    // cos of the latitude, kept for the nearest-place search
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

class Gazetteer {
  public:
    // Reads places.csv and addresses.csv of a folder. Throws std::runtime_error naming the file
    // (and the line) when one is missing, unreadable, not a regular file or damaged, or when a
    // row's coordinates are not finite degrees of latitude (+-90) and longitude (+-180).
    static std::shared_ptr<const Gazetteer> Load(const std::filesystem::path& folder);
    // The same from the two files' texts.
    static std::shared_ptr<const Gazetteer> Parse(std::string_view placesCsv,
                                                  std::string_view addressesCsv);
    // The same, kept per folder for the process while the files are unchanged.
    static std::shared_ptr<const Gazetteer> Cached(const std::filesystem::path& folder);

    const std::vector<Place>& Places() const { return places_; }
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
    // The nearest place within `miles` of the point, of the edition and, when a test is given,
    // passing it; -1 when none.
    int NearestPlace(double lat, double lon, double miles, Edition edition,
                     const std::function<bool(const Place&)>& accept = {}) const;
    // Places inside a latitude/longitude box (for drawing), at most `limit`.
    std::vector<int> PlacesIn(double lat0, double lon0, double lat1, double lon1,
                              size_t limit) const;

    static bool InEdition(const std::string& country, Edition edition);
    // ISO code of a route planner country number; "" for an unknown number.
    static std::string CountryOfCode(int code);

  private:
    struct Grid {
        std::unordered_map<int64_t, std::vector<int>> cells;
        void Add(double lat, double lon, int row);
        static int64_t Key(int a, int b) {
            return (static_cast<int64_t>(a) << 32) ^ (b & 0xffffffff);
        }
    };
    template <class F>
    void Visit(const Grid& grid, double lat, double lon, double miles, F&& f) const;
    void Index();
    // Which countries a search looks in: one country, or every country of an edition.
    struct Countries {
        Edition edition;
        std::string only;
        bool operator()(const std::string& country) const {
            return only.empty() ? InEdition(country, edition) : country == only;
        }
    };
    SearchResult FindCity(const std::string& city, const std::string& region,
                          const Countries& in) const;
    SearchResult FindPostal(const std::string& postal, const Countries& in) const;
    Hit CityHit(const std::vector<int>& rows) const;

    std::vector<Place> places_;
    std::vector<Address> addresses_;
    std::unordered_map<std::string, std::vector<int>> byPostal_;   // upper case, no blanks
    std::unordered_map<std::string, std::vector<int>> byCity_;     // upper case
    std::unordered_map<std::string, std::vector<int>> byOutward_;  // of UK-style codes
    Grid placeGrid_, addressGrid_;
};

// Under a point farther than kStreetReach miles from every street address row lies the postal
// address of the nearest place within kPostalReach miles.
inline constexpr double kStreetReach = 0.5;
inline constexpr double kPostalReach = 10;

// Cell size of the grid index, in degrees.
inline constexpr double kGridDegrees = 0.25;

}  // namespace mappoint
