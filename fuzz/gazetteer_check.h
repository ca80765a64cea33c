/*
 * Holds the check shared by the two gazetteer targets, each of which passes its fuzzed text as
 * either the places or the addresses file, with the other one fixed here. CheckGazetteer parses
 * both texts together and accepts a std::runtime_error only if it carries a non-empty message. For
 * at most 64 places and 64 addresses it checks the coordinates, asks the grid for each row at its
 * own point, and runs a search. Any broken rule goes through Broken, which prints and aborts so
 * that the fuzzer records a crash.
 */
#pragma once
// What the two gazetteer targets check of a gazetteer read from fuzzed text: a damaged file is
// refused with a reason; what is read has finite, in-range coordinates, and the grid and the
// search find each row again.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "fuzz/home.h"
#include "platform/mappoint/gazetteer.h"

namespace fuzz {

// Three rows in three countries, all with in-range coordinates; the addresses target reads its
// input against these.
inline constexpr const char* kSmallPlaces =
    "Country,PostalCode,City,Region,County,MSA,Tract,Latitude,Longitude,Network\n"
    "US,10001,New York,NY,New York,,,40.7484,-73.9967,main\n"
    "CA,K1A 0B1,Ottawa,ON,Ottawa,,,45.4215,-75.6972,main\n"
    "GB,SW1A 1AA,London,England,Westminster,,,51.5010,-0.1416,EU\n";
inline constexpr const char* kSmallAddresses =
    "Country,Street,City,Region,PostalCode,Latitude,Longitude\n"
    "US,1 Penn Plz,New York,NY,10119,40.7500,-73.9900\n";

// Aborts instead of throwing, so that no catch in the caller or in the code under test can hide a
// broken rule.
[[noreturn]] inline void Broken(const char* what) {
    std::fprintf(stderr, "gazetteer invariant broken: %s\n", what);
    std::abort();
}

// The bounds are inclusive: a latitude of 90 and a longitude of -180 pass, while NaN or infinity
// fail through isfinite.
inline bool InRange(double lat, double lon) {
    return std::isfinite(lat) && std::isfinite(lon) && std::abs(lat) <= 90 && std::abs(lon) <= 180;
}

inline void CheckGazetteer(const std::string& places, const std::string& addresses) {
    std::shared_ptr<const mappoint::Gazetteer> g;
    try {
        g = mappoint::Gazetteer::Parse(places, addresses);
    } catch (const std::runtime_error& e) {
        // A refusal is fine, but an empty what() counts as a failure of its own.
        if (std::string(e.what()).empty()) Broken("a refusal without a reason");
        return;
    }
    const auto na = mappoint::Edition::NorthAmerica, eu = mappoint::Edition::Europe;
    // A country belongs to the North America edition when InEdition says so; every other country
    // is searched in Europe.
    auto edition = [&](const std::string& country) {
        return mappoint::Gazetteer::InEdition(country, na) ? na : eu;
    };
    // The cap of 64 rows keeps the time spent on each input bounded.
    for (size_t i = 0; i < g->Places().size() && i < 64; ++i) {
        const mappoint::Place& p = g->Places()[i];
        if (!InRange(p.lat, p.lon)) Broken("a place out of range");
        // Only the distance is compared, not the index, so two rows at the same point pass
        // whichever of them the grid returns.
        int near = g->NearestPlace(p.lat, p.lon, 1, edition(p.country));
        if (near < 0 ||
            mappoint::SphereMiles(p.lat, p.lon, g->Places()[near].lat, g->Places()[near].lon) != 0)
            Broken("a place the grid does not find at its own point");
        // The result is ignored: the search only has to run without crashing.
        g->Find(p.postal, edition(p.country));
    }
    for (size_t i = 0; i < g->Addresses().size() && i < 64; ++i) {
        const mappoint::Address& a = g->Addresses()[i];
        if (!InRange(a.lat, a.lon)) Broken("an address out of range");
        bool found = false;
        // Row i must be among the addresses within 0.02 of its own point.
        for (int r : g->AddressesNear(a.lat, a.lon, 0.02))
            found = found || r == static_cast<int>(i);
        if (!found) Broken("an address the grid does not find at its own point");
        auto r = g->Find(a.Value(), edition(a.country));
        // Every search must report a quality from 1 to 4, inclusive.
        if (r.quality < 1 || r.quality > 4) Broken("a search quality out of range");
        for (const mappoint::Hit& h : r.hits)
            if (!InRange(h.lat, h.lon)) Broken("a search hit out of range");
    }
}

}  // namespace fuzz
