// The routing functions' small routines that need no route planner.
#include "routing/utilities.h"

#include <gtest/gtest.h>

#include <cmath>

#include "runtime/convert.h"

namespace {

using namespace qip::routing;

// The cases show that only commas and spaces count as blank: the empty text and texts of commas
// and spaces have no address text, while a tab or any other character does.
TEST(HasAddressText, OnlyCommasAndBlanksAreEmpty) {
    const struct {
        const char* text;
        bool expected;
    } cases[] = {{"", false}, {", , ,", false}, {"   ", false},
                 {"a", true}, {",a", true},     {"\t", true}};
    for (const auto& c : cases) EXPECT_EQ(HasAddressText(c.text), c.expected) << c.text;
}

// Results are in radians; Arccos(1) must be exactly zero, and the other values are allowed an
// error of 1e-14 or 1e-13.
TEST(Arccos, ValuesAndTheTwoRaisedErrors) {
    const double pi = 3.14159265358979;
    EXPECT_EQ(Arccos(1.0), 0.0);
    EXPECT_NEAR(Arccos(0.0), pi / 2, 1e-14);
    EXPECT_NEAR(Arccos(0.5), 1.0471975511966, 1e-13);
    EXPECT_NEAR(Arccos(-0.5), 2 * pi / 3, 1e-14);
    // Returns the number of the runtime::Error that Arccos raised, or 0 when the call returned
    // normally, so a value that raises nothing fails against any expected error number.
    auto number = [](double x) {
        try {
            Arccos(x);
        } catch (const runtime::Error& e) {
            return e.Number();
        }
        return 0;
    };
    // Exactly -1 raises division by zero instead of giving pi, while values outside [-1, 1], even
    // by 1e-7, and NaN raise an invalid call.
    EXPECT_EQ(number(-1.0), runtime::errDivByZero);
    EXPECT_EQ(number(1.5), runtime::errInvalidCall);
    EXPECT_EQ(number(-1.0000001), runtime::errInvalidCall);
    EXPECT_EQ(number(std::nan("")), runtime::errInvalidCall);
}

// Only a number between "was " and " miles ago" is converted, to two decimals: 10 × 1.609344 =
// 16.09344 gives 16.09, and 245.3 gives 394.77. Text after the closing parenthesis is dropped. Km
// texts, a non-numeric count, and the words in another order stay unchanged.
TEST(MilesAgoToKm, RewritesTheDistanceSinceTheLastFill) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"9:15 AM| 16.1 |Refuel (last fill was 10 miles ago)",
         "9:15 AM| 16.1 |Refuel (last fill was 16.09 km ago)"},
        {"Refuel (was 245.3 miles ago) now", "Refuel (was 394.77 km ago)"},
        {"Refuel soon", "Refuel soon"},
        {"Refuel (last fill was 10 km ago)", "Refuel (last fill was 10 km ago)"},
        {"miles was 10", "miles was 10"},
        {"was miles", "was miles"},
        {"Refuel (was ten miles ago)", "Refuel (was ten miles ago)"},
    };
    // The input is streamed into the failure message so a failing row can be identified.
    for (const auto& c : cases) EXPECT_EQ(MilesAgoToKm(c.in), c.out) << c.in;
}

// Under the German locale the comma is the decimal mark for both reading and writing: 10,5 ×
// 1.609344 = 16.898, rounded to 16,90 and written as 16,9.
TEST(MilesAgoToKm, ReadsTheNumberUnderTheLocale) {
    runtime::SetLocale(runtime::DeDe());
    EXPECT_EQ(MilesAgoToKm("Refuel (was 10,5 miles ago)"), "Refuel (was 16,9 km ago)");
    // The locale is process-wide, so it is set back for later tests; EXPECT_EQ does not return
    // early, so a failure above still reaches this line.
    runtime::SetLocale(runtime::EnUs());
}

// Blanks around either part are allowed. A missing second part, a missing bar, or a second bar
// makes the parse fail.
TEST(CoordinatePair, BothPartsAroundTheFirstBarMustBeNumbers) {
    double lat = 0, lon = 0;
    EXPECT_TRUE(ParseCoordinatePair(" 40.7 |  -74 ", lat, lon));
    EXPECT_EQ(lat, 40.7);
    EXPECT_EQ(lon, -74);
    // lat and lon are not reset before the failing calls, so those calls check only the returned
    // flag.
    EXPECT_TRUE(ParseCoordinatePair("1|-2", lat, lon));
    EXPECT_FALSE(ParseCoordinatePair("Boston|Chicago", lat, lon));
    EXPECT_FALSE(ParseCoordinatePair("40.7|", lat, lon));
    EXPECT_FALSE(ParseCoordinatePair("40.7 -74", lat, lon));
    EXPECT_FALSE(ParseCoordinatePair("1|2|3", lat, lon));
}

// Lookup is case-sensitive, so "germany" is not found. A two-letter code and a full name can map
// to the same number, and "UK" is listed while "GB" is not.
TEST(CountryCode, NamesAndCodesOfTheTable) {
    const struct {
        const char* text;
        int code;
    } cases[] = {{"GERMANY", 94}, {"DE", 94},  {"SP", 217}, {"ES", 217},
                 {"SPAIN", 217},  {"US", 244}, {"CA", 39},  {"UNITED KINGDOM", 242},
                 {"UK", 242},     {"CH", 223}, {"GB", 0},   {"germany", 0}};
    // value_or(0) turns a missing entry into 0, which no listed code uses.
    for (const auto& c : cases) EXPECT_EQ(CountryCode(c.text).value_or(0), c.code) << c.text;
}

// The table shows that quality 1 is accepted for every Ambiguous value and qualities 0 and 4 for
// none. Quality 2 needs Ambiguous 1 or 2, and quality 3 only Ambiguous 2.
TEST(AcceptsQuality, QualitiesAgainstTheAmbiguousChoice) {
    // Rows: qualities 0 to 4; columns: Ambiguous 0, 1, 2, 3.
    const bool table[5][4] = {{false, false, false, false},
                              {true, true, true, true},
                              {false, true, true, false},
                              {false, false, true, false},
                              {false, false, false, false}};
    // The Ambiguous index is int16_t, the type AcceptsQuality takes.
    for (int q = 0; q <= 4; ++q)
        for (int16_t a = 0; a <= 3; ++a)
            EXPECT_EQ(AcceptsQuality(q, a), table[q][a]) << "quality " << q << " ambiguous " << a;
}

// "n" counts minutes and "h" whole hours since midnight. 4:30 AM is 270 minutes but 4 hours, 12:15
// AM is 15 minutes, and 5:00 PM is 17 × 60 = 1020.
TEST(TimeTexts, MinutesAndHoursFromMidnight) {
    EXPECT_EQ(TimeTextSpan("n", "4:00 AM"), 240);
    EXPECT_EQ(TimeTextSpan("n", "12:15:00 AM"), 15);
    EXPECT_EQ(TimeTextSpan("h", "4:30:00 AM"), 4);
    EXPECT_EQ(TimeTextSpan("n", "4:30:00 AM"), 270);
    EXPECT_EQ(TimeTextSpan("n", "5:00:00 PM"), 1020);
    // A text with a date counts its time of day only.
    EXPECT_EQ(TimeTextSpan("n", "12/14/2026"), 0);
    // 4 × 60 + 15 = 255; the date adds nothing.
    EXPECT_EQ(TimeTextSpan("n", "12/14/2026 4:15:00 AM"), 255);
}

// Results are fractions of a day, so "1/4 hour" is 15 / 1440 ≈ 0.0104. Unlisted texts, the empty
// one and "3 hours" included, give 0 like "None".
TEST(Flexibility, TextsAsDays) {
    const struct {
        const char* text;
        int minutes;
    } cases[] = {{"None", 0},      {"1 min", 1},     {"5 mins", 5},  {"10 mins", 10},
                 {"1/4 hour", 15}, {"1/2 hour", 30}, {"1 hour", 60}, {"2 hours", 120},
                 {"", 0},          {"3 hours", 0}};
    // Doubles are compared exactly, so FlexibilityDays must match minutes / 1440.0 bit for bit.
    for (const auto& c : cases) EXPECT_EQ(FlexibilityDays(c.text), c.minutes / 1440.0) << c.text;
}

}  // namespace

namespace {

using runtime::Variant;

// A map that lists fixed objects under every point and records what is written to it.
class ListingMap : public runtime::Object {
  public:
    // Answers "Name" with name and every other property with type.
    struct Item : runtime::Object {
        Variant name, type;
        Variant Invoke(std::string_view n, runtime::CallKind, std::span<Variant>) override {
            return runtime::NameEquals(n, "Name") ? name : type;
        }
    };
    // "Count" gives the number of items. Any other call is taken as indexed access with a 1-based
    // index in the first argument, and at() throws when the index is out of range.
    struct Objects : runtime::Object {
        std::vector<runtime::Ref<Item>> items;
        Variant Invoke(std::string_view n, runtime::CallKind, std::span<Variant> args) override {
            if (runtime::NameEquals(n, "Count")) return Variant(static_cast<int32_t>(items.size()));
            return Variant(items.at(static_cast<size_t>(runtime::CLng(args[0]) - 1)));
        }
    };
    // Counts every call made on it through a counter owned by the test, and returns an empty
    // Variant.
    struct Spot : runtime::Object {
        int* visits;
        explicit Spot(int* v) : visits(v) {}
        Variant Invoke(std::string_view, runtime::CallKind, std::span<Variant>) override {
            ++*visits;
            return Variant();
        }
    };

    // The starting style 0 and altitude 3 are the values GetAreaName is expected to put back.
    Variant style{int16_t{0}}, altitude{3.0};
    runtime::Ref<Objects> objects = runtime::Make<Objects>();
    // Each property put is logged as "Name=value", and each ObjectsFromPoint read is logged with
    // the style and altitude in force, so the log shows the order of changes around the read.
    std::vector<std::string> writes;
    bool failObjects = false;

    void Add(const char* name, int type) {
        auto item = runtime::Make<Item>();
        item->name = Variant(name);
        item->type = Variant(int32_t{type});
        objects->items.push_back(item);
    }
    // Any put not named MapStyle lands in altitude.
    Variant Invoke(std::string_view n, runtime::CallKind kind, std::span<Variant> args) override {
        if (kind == runtime::CallKind::PropertyPut) {
            writes.push_back(std::string(n) + "=" + runtime::CStr(args.back()));
            (runtime::NameEquals(n, "MapStyle") ? style : altitude) = args.back();
            return Variant();
        }
        if (runtime::NameEquals(n, "MapStyle")) return style;
        if (runtime::NameEquals(n, "Altitude")) return altitude;
        if (runtime::NameEquals(n, "ObjectsFromPoint")) {
            writes.push_back("read at " + runtime::CStr(style) + "/" + runtime::CStr(altitude));
            if (failObjects) runtime::Raise(runtime::errInvalidCall);
            return Variant(objects);
        }
        // Every other read returns 100.
        return Variant(int32_t{100});  // LocationToX, LocationToY
    }
};

// The type-17 search passes over the blank-named item and returns "Suffolk County". Other kinds
// find "Tract 3" and "Boston", and kind 3 finds nothing.
TEST(GetAreaName, FirstNamedObjectOfTheKindWithStyleAndAltitudePutBack) {
    auto map = runtime::Make<ListingMap>();
    int visits = 0;
    const Variant spot(runtime::Make<ListingMap::Spot>(&visits));
    map->Add("Boston", 10);
    map->Add("   ", 17);
    map->Add("Suffolk County", 17);
    map->Add("Tract 3", 9);
    EXPECT_EQ(GetAreaName(Variant(map), spot, 2), Variant("Suffolk County"));
    EXPECT_EQ(visits, 1);  // the view went to the location
    // Style 2 and altitude 15 are set before the read. The original 0 and 3 are then restored in
    // that same order.
    EXPECT_EQ(map->writes, (std::vector<std::string>{"MapStyle=2", "Altitude=15", "read at 2/15",
                                                     "MapStyle=0", "Altitude=3"}));
    EXPECT_EQ(GetAreaName(Variant(map), spot, 0), Variant("Tract 3"));
    EXPECT_EQ(GetAreaName(Variant(map), spot, 1), Variant("Boston"));
    EXPECT_EQ(GetAreaName(Variant(map), spot, 3), Variant("Location Not Found"));

    // With the map already at 2/15, the log holds only the read, so no put is made for values that
    // already match. An empty object list gives "Location Not Found".
    map->writes.clear();
    map->style = Variant(int16_t{2});
    map->altitude = Variant(15.0);
    map->objects->items.clear();
    EXPECT_EQ(GetAreaName(Variant(map), spot, 2), Variant("Location Not Found"));
    EXPECT_EQ(map->writes, std::vector<std::string>{"read at 2/15"});  // nothing to change
}

// The error raised while reading objects becomes "Location Not Found", and the last put still
// restores the altitude to 3.
TEST(GetAreaName, AFailureWhileReadingIsNotFoundAndStillRestores) {
    auto map = runtime::Make<ListingMap>();
    int visits = 0;
    map->failObjects = true;
    EXPECT_EQ(GetAreaName(Variant(map), Variant(runtime::Make<ListingMap::Spot>(&visits)), 2),
              Variant("Location Not Found"));
    EXPECT_EQ(map->writes.back(), "Altitude=3");
    // Without a map to read, the error reaches the caller.
    EXPECT_THROW(GetAreaName(Variant::Nothing(), Variant(), 2), runtime::Error);
}

}  // namespace
