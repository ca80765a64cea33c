// QIPLocateMP: an address checked and geocoded, or the street address at or near a point.
#include "platform/system/system.h"
#include "routing/automation.h"
#include "routing/map_point_client.h"
#include "routing/utilities.h"
#include "runtime/convert.h"
#include "runtime/strings.h"
#include "settings/common.h"

namespace qip::routing {

using runtime::Variant;

namespace {

// Uses the runtime's IsNumeric. A numeric City alongside a numeric WPoint is what routes the call
// to the latitude and longitude path.
bool Numeric(const std::string& text) {
    return runtime::IsNumeric(Variant(text));
}

// Raises object-required when v holds no object at all, so an Empty variant is never mistaken for
// Nothing. Returns true only for a null object reference.
bool IsNothing(const Variant& v) {
    if (!v.IsObject()) runtime::Raise(runtime::errObjectRequired);
    return !v.Obj();
}

// The street address of the first object under a point (Nothing when it is no address).
Variant FirstStreetAddress(const Variant& objects) {
    return Get(Get(Get(objects, "Item", {Variant(int32_t{1})}), "Location"), "StreetAddress");
}

// Converts the location to the map's X and Y and lists the objects at that point. Each caller goes
// to the location just before calling this.
Variant ObjectsAt(const Variant& map, const Variant& location) {
    const Variant x = Get(map, "LocationToX", {location});
    const Variant y = Get(map, "LocationToY", {location});
    return Get(map, "ObjectsFromPoint", {x, y});
}

// Versions 1 and 2 name an edition; any other kept version gets the plain text.
const char* RefusedText(int16_t version) {
    switch (version) {
        case 1:
            return "Not Found in MapPoint North America - Address is ambiguous or invalid.";
        case 2:
            return "Not Found in MapPoint Europe - Address is ambiguous or invalid.";
        default:
            return "Not Found - Address is ambiguous or invalid.";
    }
}

// Items 1 to 10 of what was found: its position, a part of its street address, or the area
// the map shows under its place.
Variant Item(int16_t dataType, double lat, double lon, const Variant& streetAddress,
             const Variant& map, const Variant& place) {
    // DataType values 4 to 7 index this table from 0, so 6 reads Region. Callers pass only 1 to
    // 10, so the default branch serves 8, 9 and 10, which pass 2, 0 and 1 to GetAreaName.
    static constexpr const char* kParts[] = {"Street", "City", "Region", "PostalCode"};
    switch (dataType) {
        case 1:
            return Variant(lat);
        case 2:
            return Variant(lon);
        case 3:
            // Both numbers go in as text with the same bar the parser accepts; 40.5 and -74.25
            // give "40.5 | -74.25".
            return Variant(runtime::CStr(Variant(lat)) + " | " + runtime::CStr(Variant(lon)));
        case 4:
        case 5:
        case 6:
        case 7:
            return Get(streetAddress, kParts[dataType - 4]);
        default:
            return GetAreaName(map, place, dataType == 8 ? 2 : dataType == 9 ? 0 : 1);
    }
}

}  // namespace

// Geocodes the address parts, or reverse-geocodes a latitude and longitude, on the active map and
// returns the item DataType picks. Runtime errors come back as texts rather than escaping.
Variant MapPointClient::QIPLocateMP(int16_t& DataType, std::string& WPoint, std::string& City,
                                    std::string& State, std::string& ZipCode, std::string& Country,
                                    int16_t& Ambiguous) {
    Variant map;
    try {
        // A quiet time of 5 before the kept settings are read again; passing false leaves
        // KeptMPSet as it was, so locating never changes whether the next route reapplies its
        // options.
        PrepareMapPoint(5, false);
        bool coordinate = false;
        Variant answer;
        // There are at most two attempts. An empty answer after the first releases the map, sleeps
        // 500 and tries again; after the second it becomes kNoData.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            map = Get(Variant(MapPointApp), "ActiveMap");
            Call(Get(map, "ActiveRoute"), "Clear");
            // WPoint, City, State, ZipCode and Country are the caller's variables and may be
            // rewritten here. Text with no address content, such as only commas and blanks, is
            // cleared.
            if (!HasAddressText(WPoint)) WPoint.clear();
            // ParseCoordinatePair fills lat and lon first, and CalcPos can overwrite them later. A
            // short WPoint that is not a pair goes through NormalizePostalCode, but only outside
            // the Europe edition and only when City is not numeric.
            double lat = 0, lon = 0;
            // A latitude (with its longitude in City, or after a bar) stays as typed.
            if (!WPoint.empty() && runtime::Len(WPoint) < 5 && !MapPointIsEurope &&
                !Numeric(City) && !ParseCoordinatePair(WPoint, lat, lon))
                WPoint = NormalizePostalCode(WPoint);
            // Any of City, State or ZipCode makes this an address, except when WPoint and City are
            // both numeric and State and ZipCode are empty. For example, WPoint "40.7" with City
            // "-74" takes the coordinate way, while "Main St" with "Springfield" is an address.
            const bool addressForm =
                (!City.empty() || !State.empty() || !ZipCode.empty()) &&
                (!Numeric(WPoint) || !Numeric(City) || !State.empty() || !ZipCode.empty());
            Variant results, location;
            if (!addressForm) {
                // The pair may sit in WPoint alone as "lat | lon", or be split across WPoint and
                // City, which are then joined with the same bar.
                const std::string t = City.empty() ? WPoint : WPoint + " | " + City;
                // InStr is 1-based, so a value above 0 means a bar is present. Text without a bar,
                // or a pair that does not parse, is searched as free text.
                if (runtime::InStr(t, "|") > 0 && ParseCoordinatePair(t, lat, lon)) {
                    location =
                        Get(map, "GetLocation", {Variant(lat), Variant(lon), Variant(int16_t{1})});
                    Call(location, "GoTo");
                    // Once this is set, the reverse branch at the bottom of the loop runs instead
                    // of the quality check.
                    coordinate = true;
                } else {
                    results = Get(map, "FindResults", {Variant(WPoint)});
                }
            } else {
                if (!ZipCode.empty() && runtime::Len(ZipCode) < 5 && !MapPointIsEurope)
                    ZipCode = NormalizePostalCode(ZipCode);
                // Country is uppercased in the caller's variable before CountryCode looks it up.
                // When no code is found, neither search runs and results stays empty.
                Country = runtime::UCase(Country);
                const Variant street(WPoint), city(City), region(State), zip(ZipCode);
                if (Country.empty()) {
                    // In both searches the third address argument is passed as Missing.
                    results = Get(map, "FindAddressResults",
                                  {street, city, Variant::Missing(), region, zip});
                } else if (auto code = CountryCode(Country)) {
                    results = Get(map, "FindAddressResults",
                                  {street, city, Variant::Missing(), region, zip, Variant(*code)});
                }
            }
            if (!coordinate) {
                const double quality = runtime::CDbl(Get(results, "ResultsQuality"));
                // AcceptsQuality weighs the quality against Ambiguous. A refused match answers the
                // refusal text for the kept edition.
                if (!AcceptsQuality(quality, Ambiguous)) {
                    answer = Variant(RefusedText(KeptMapPoint));
                } else {
                    const Variant first = Get(results, "Item", {Variant(int16_t{1})});
                    const Variant name = Get(first, "Name");
                    // The best match; also the answer of items beyond the list.
                    answer = quality == 1 ? name : Variant("Top Result: " + runtime::CStr(name));
                    if (DataType > 0) {
                        // Items 1 to 3 and 8 upward need a position, which CalcPos writes into lat
                        // and lon from the first match.
                        if (DataType <= 3 || DataType >= 8) routing::CalcPos(map, first, lat, lon);
                        Variant streetAddress;
                        // Items 4 to 7 and 11 upward need the street address. For other items it
                        // stays Empty, which keeps IsNothing, which raises on a non-object, from
                        // ever seeing it. Items 11 and up get only this check, so they answer the
                        // name or "Data Item Not Found".
                        if ((DataType >= 4 && DataType <= 7) || DataType >= 11)
                            streetAddress = Get(first, "StreetAddress");
                        if (!streetAddress.IsEmpty() && IsNothing(streetAddress))
                            answer = Variant("Data Item Not Found");
                        else if (DataType <= 10)
                            answer = Item(DataType, lat, lon, streetAddress, map, first);
                    }
                }
            } else {
                // Looks under the point first. Then it walks outward over up to 10 rings of 8
                // points each, so at most 80 more probes, until the first object there has a
                // street address.
                Variant objects = ObjectsAt(map, location);
                bool found = !IsNothing(FirstStreetAddress(objects));
                for (int k = 1; k <= 10 && !found; ++k) {
                    // Ring k lies 0.001 times k out, always measured from the original lat and
                    // lon. For ring 3, d is 0.003: the first probe is (lat + 0.003, lon) and the
                    // second is (lat + 0.0015, lon + 0.0015).
                    const double d = 0.001 * k;
                    const double offsets[8][2] = {{d, 0},          {d / 2, d / 2}, {0, d},
                                                  {-d / 2, d / 2}, {-d, 0},        {-d / 2, -d / 2},
                                                  {0, -d},         {d / 2, -d / 2}};
                    for (int j = 0; j < 8 && !found; ++j) {
                        location = Get(map, "GetLocation",
                                       {Variant(lat + offsets[j][0]), Variant(lon + offsets[j][1]),
                                        Variant(int16_t{1})});
                        // Each probe moves the map there first, because ObjectsAt reads screen
                        // positions.
                        Call(location, "GoTo");
                        objects = ObjectsAt(map, location);
                        found = !IsNothing(FirstStreetAddress(objects));
                    }
                }
                if (!found) {
                    answer = Variant("Location Not Found");
                } else {
                    const Variant streetAddress = FirstStreetAddress(objects);
                    // The found address text is searched again; when that search returns Nothing,
                    // the point counts as not found.
                    const Variant check = Get(map, "FindResults", {Get(streetAddress, "Value")});
                    if (check.IsObject() && !check.Obj()) {
                        answer = Variant("Location Not Found");
                    } else if (DataType >= 11) {
                        answer = Variant("Error: Location Not Found");
                    } else {
                        const Variant place =
                            Get(Get(objects, "Item", {Variant(int32_t{1})}), "Location");
                        // CalcPos replaces lat and lon with the position of the found place, so
                        // items 1 to 3 report that place rather than the typed point.
                        if (DataType >= 1 && (DataType <= 3 || DataType >= 8))
                            routing::CalcPos(map, place, lat, lon);
                        // A DataType of 0 or below answers the whole address text.
                        answer = DataType <= 0
                                     ? Get(streetAddress, "Value")
                                     : Item(DataType, lat, lon, streetAddress, map, place);
                    }
                }
            }
            // The map is marked saved on every attempt, including one that is then retried.
            Put(map, "Saved", Variant(true));
            sys::DoEvents();
            if (!answer.IsEmpty()) break;
            if (attempt == 1) {
                map = Variant();
                sys::Sleep(500);
            } else {
                answer = Variant(kNoData);
            }
        }
        map = Variant();
        return answer;
    } catch (const runtime::Error& e) {
        // When the route planner cannot be created, the call answers kNotInstalled. Any other
        // runtime error marks the map saved, ignoring further errors, and answers the generic
        // text.
        if (e.Number() == runtime::errCantCreateObject) return Variant(kNotInstalled);
        runtime::IgnoreErrors([&] { Put(map, "Saved", Variant(true)); });
        return Variant("Error: Location Not Found");
    }
}

}  // namespace qip::routing
