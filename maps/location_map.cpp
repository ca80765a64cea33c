// The location map: one place found by address, by parts of an address or by its coordinates,
// marked with a named pushpin.
#include "maps/map_pictures.h"
#include "maps/map_steps.h"
#include "routing/automation.h"
#include "routing/utilities.h"
#include "runtime/convert.h"
#include "runtime/strings.h"
#include "settings/common.h"

namespace qip {

using routing::Call;
using routing::Get;
using routing::Put;
using runtime::Variant;

namespace {

bool Numeric(const std::string& text) {
    return runtime::IsNumeric(Variant(text));
}

}  // namespace

// Opens the map inside RunMapRoutine and picks one of two lookups: a plain search when only the
// street is given or street and city are both numeric, otherwise an address search. Street and
// zipCode are taken by reference and may be rewritten for the caller.
void InsertLocationMap(const runtime::Ref<excel::Application>& objExcel, std::string& street,
                       std::string& city, std::string& state, std::string& zipCode,
                       std::string& country) {
    Variant map;
    maps::RunMapRoutine(map, [&] {
        map = maps::OpenMap();
        // Street text that routing::HasAddressText rejects is emptied before any later check sees
        // it.
        if (!routing::HasAddressText(street)) street.clear();
        // A numeric city marks the street text as a latitude, which stays as it is.
        if (runtime::Len(street) < 5 && !Numeric(city) && !maps::IsEurope())
            street = NormalizePostalCode(street);

        Variant results, location;
        std::string pinName;
        bool coordinates = false;
        // Example: street "47.6", city "-122.3", state and zipCode empty gives the simple path,
        // and pinName "47.6 | -122.3" is handed to ParseCoordinatePair.
        const bool simple = (city.empty() && state.empty() && zipCode.empty()) ||
                            (Numeric(street) && Numeric(city) && state.empty() && zipCode.empty());
        if (simple) {
            pinName = city.empty() ? street : street + " | " + city;
            double lat = 0, lon = 0;
            if (routing::ParseCoordinatePair(pinName, lat, lon)) {
                location =
                    Get(map, "GetLocation", {Variant(lat), Variant(lon), Variant(int16_t{1})});
                Call(location, "GoTo");
                coordinates = true;
            } else {
                // When the text is not a coordinate pair, the street alone is searched and also
                // names the pin.
                results = Get(map, "FindResults", {Variant(street)});
                pinName = street;
            }
        } else {
            // A short postal code outside Europe is normalized the same way as a short street.
            if (!zipCode.empty() && runtime::Len(zipCode) < 5 && !maps::IsEurope())
                zipCode = NormalizePostalCode(zipCode);
            // Example: "1 Main St, Springfield, IL, 62701 USA"; empty parts still leave their
            // separators.
            pinName = street + ", " + city + ", " + state + ", " + zipCode + " " + country;
            // A country the table does not hold is not searched, and the next step fails.
            if (country.empty()) {
                // Variant::Missing fills the third argument slot; the country code is passed only
                // when CountryCode finds one.
                results = Get(map, "FindAddressResults",
                              {Variant(street), Variant(city), Variant::Missing(), Variant(state),
                               Variant(zipCode)});
            } else if (auto code = routing::CountryCode(runtime::UCase(country))) {
                results = Get(map, "FindAddressResults",
                              {Variant(street), Variant(city), Variant::Missing(), Variant(state),
                               Variant(zipCode), Variant(*code)});
            }
        }

        if (!coordinates) {
            const double quality = runtime::CDbl(Get(results, "ResultsQuality"));
            // Only qualities 1 and 2 count as a match; anything else reports not found and closes
            // the map before any pushpin is added.
            if (quality != 1 && quality != 2) {
                maps::NotFound("Location Not Found!", "Insert Location Map");
                return maps::CloseMap(map);
            }
            // The first result is taken as the location.
            location = Get(results, "Item", {Variant(int32_t{1})});
        }
        Call(location, "GoTo");
        const Variant pin = Get(map, "AddPushpin", {location, Variant(pinName)});
        Put(pin, "BalloonState", Variant(int16_t{1}));
        // Only coordinate lookups get an altitude floor: below 2 it becomes 5.
        if (coordinates && runtime::CDbl(Get(map, "Altitude")) < 2)
            Put(map, "Altitude", Variant(5.0));
        const std::string path = maps::SaveMapPicture(map, kLocationMapFile);
        // The pin is deleted only after the picture is saved, so the picture keeps it.
        Call(pin, "Delete");
        maps::InsertMapPicture(objExcel, path);
        maps::CloseMap(map);
    });
}

}  // namespace qip
