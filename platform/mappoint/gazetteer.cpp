/*
 * Builds an address's display text, decides which countries each edition covers, maps route
 * planner country numbers to ISO codes, and returns places either as views or as owned records.
 * PlaceAt takes each text through Text, which reads from text_ or extra_ depending on the span's
 * offset. Places copies those views into strings once, under call_once.
 */
#include "platform/mappoint/gazetteer.h"

#include <map>
#include <mutex>

namespace mappoint {

std::string Address::Value() const {
    std::string v = street.empty() ? city + ", " + region : street + ", " + city + ", " + region;
    if (!postal.empty()) v += " " + postal;
    return v;
}

bool Gazetteer::InEdition(std::string_view country, Edition edition) {
    bool na = country == "US" || country == "CA";
    // North America is only US and CA; Europe is every other code, including an empty one.
    return edition == Edition::NorthAmerica ? na : !na;
}

std::string Gazetteer::CountryOfCode(int code) {
    static const std::map<int, const char*> codes = {
        {244, "US"}, {39, "CA"},  {14, "AT"},  {21, "BE"},  {61, "DK"},  {77, "FI"},
        {84, "FR"},  {94, "DE"},  {118, "IT"}, {147, "LU"}, {176, "NL"}, {177, "NO"},
        {193, "PT"}, {217, "ES"}, {221, "SE"}, {223, "CH"}, {242, "GB"}};
    auto it = codes.find(code);
    // An unknown number yields an empty string.
    return it == codes.end() ? std::string() : it->second;
}

PlaceView Gazetteer::PlaceAt(int row) const {
    // The row is not range-checked, so it must lie in [0, PlaceCount()).
    const Row& r = rows_[static_cast<size_t>(row)];
    return {Text(r, kCountry),
            Text(r, kPostal),
            Text(r, kCity),
            Text(r, kRegion),
            Text(r, kCounty),
            Text(r, kMsa),
            Text(r, kTract),
            Text(r, kNetwork),
            r.lat,
            r.lon};
}

const std::vector<Place>& Gazetteer::Places() const {
    std::call_once(placesOnce_, [&] {
        places_.reserve(rows_.size());
        for (size_t i = 0; i < rows_.size(); ++i) {
            PlaceView v = PlaceAt(static_cast<int>(i));
            // cosLat is taken from the row rather than recomputed from the latitude.
            places_.push_back({std::string(v.country), std::string(v.postal), std::string(v.city),
                               std::string(v.region), std::string(v.county), std::string(v.msa),
                               std::string(v.tract), v.lat, v.lon, std::string(v.network),
                               rows_[i].cosLat});
        }
    });
    return places_;
}

}  // namespace mappoint
