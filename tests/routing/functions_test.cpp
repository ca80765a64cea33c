// The route and location functions through the library's Connect class, called late bound as
// the spreadsheet host calls them, against the simulated route planner on the fixture gazetteer.
#include <cmath>
#include <numbers>

#include "data/gazetteer.h"
#include "data/sample.h"
#include "platform/mappoint/mappoint.h"
#include "routing/automation.h"
#include "runtime/strings.h"
#include "settings/library_preferences.h"
#include "tests/fixtures/route_planner.h"
#include "tests/functions/functions_fixture.h"
#include "tests/support/test_home.h"

namespace {

using qip::routing::Get;
using qiptest::Range;
using runtime::Variant;

// The exact text every function returns when no route planner can be created; the tests compare
// whole answers against it, so a change to the library's wording must be made here too.
const Variant kNotInstalled("Microsoft MapPoint Not Installed!");

// The host's application as far as the route functions use it: the size of the selection.
class Selection : public runtime::Object {
  public:
    // A new Selection reports one row by one column until a test sets these, which is the size the
    // route functions see when no host selection is arranged.
    int32_t rows = 1, columns = 1;
    // Count answers every member call with n, whatever the member name, so a chain such as Rows
    // then Count yields the stored figure.
    struct Count : runtime::Object {
        int32_t n;
        explicit Count(int32_t n) : n(n) {}
        Variant Invoke(std::string_view, runtime::CallKind, std::span<Variant>) override {
            return Variant(n);
        }
    };
    // Names are compared through runtime::NameEquals. Rows and Columns each return a new Count
    // holding the current figure, so a later change to rows or columns shows in the next call. Any
    // other name, Selection among them, returns this same object, so the host's chain to the
    // selection ends back here. Arguments and call kind are ignored.
    Variant Invoke(std::string_view name, runtime::CallKind, std::span<Variant>) override {
        if (runtime::NameEquals(name, "Rows")) return Variant(runtime::Make<Count>(rows));
        if (runtime::NameEquals(name, "Columns")) return Variant(runtime::Make<Count>(columns));
        return Variant(runtime::Ref<runtime::Object>(this));  // Selection
    }
};

// Each helper builds the argument list as the host would pass it and calls the member late bound
// through Call; settings is the preferences store that tests change between calls, and MPSet is
// read back from it to see whether a call cleared or kept that flag.
class Routing : public qiptest::FunctionsTest {
  protected:
    // The base setup runs first, then the default route planner registry is installed. Tests that
    // need other editions call InstallRoutePlanner again, which replaces this one before their
    // connection is made.
    void SetUp() override {
        FunctionsTest::SetUp();
        qiptest::InstallRoutePlanner();
    }

    // Type and output come first, then each point as an argument of its own. For example Route(c,
    // 0, 8, {"a", "b"}) calls QIPRouteMP(0, 8, "a", "b"). A range passed as one point still
    // arrives as one argument.
    static Variant Route(qip::Connect& c, int16_t type, int16_t output, std::vector<Variant> points,
                         const char* member = "QIPRouteMP") {
        std::vector<Variant> args{Variant(type), Variant(output)};
        args.insert(args.end(), points.begin(), points.end());
        return Call(c, member, std::move(args));
    }
    // Unlike Route, all points travel as one third argument, so the wrapper receives a range, an
    // array or a single value to walk.
    static Variant Wrapper(qip::Connect& c, int16_t type, int16_t output, Variant points) {
        return Call(c, "QIPRouteMPWrapper", {Variant(type), Variant(output), std::move(points)});
    }
    // The data type leads and the remaining parts follow in order. Tests pass empty Variants to
    // hold the places of parts they skip, so a country or Ambiguous value lands in its proper
    // position.
    static Variant Locate(qip::Connect& c, int16_t dataType, std::vector<Variant> rest = {}) {
        std::vector<Variant> args{Variant(dataType)};
        args.insert(args.end(), rest.begin(), rest.end());
        return Call(c, "QIPLocateMP", std::move(args));
    }
    // The library's active route as the route planner holds it.
    static Variant ActiveRoute(qip::Connect& c) {
        // This reads through the connection's application object, so it only works after a Route
        // or Locate call has created an instance.
        return Get(Get(Variant(c.MapPointApp), "ActiveMap"), "ActiveRoute");
    }
    // The route's own figure, unrounded and converted with CDbl, so the tests can derive each
    // rounded output of the route function from it.
    static double Raw(qip::Connect& c, const char* member) {
        return runtime::CDbl(Get(ActiveRoute(c), member));
    }
    // True when the active map reports itself saved; tests check it after errors as well as after
    // answers, and a saved map is what keeps the quit without a save prompt.
    static bool MapSaved(qip::Connect& c) {
        return Get(Get(Variant(c.MapPointApp), "ActiveMap"), "Saved").Bool();
    }
    // Calls of the route planner as the log writes them, those whose text contains `part`.
    static std::vector<std::string> Logged(std::string_view part) {
        // Every logged call whose text contains part, in the order made. Tests clear the log first
        // whenever they need only the calls of one function call.
        std::vector<std::string> out;
        for (const mappoint::Call& call : mappoint::CallLog())
            if (call.Text().find(part) != std::string::npos) out.push_back(call.Text());
        return out;
    }

    qip::lib::clsSettings settings;
};

// ---- the instance ----------------------------------------------------------------------------

TEST_F(Routing, WithoutTheRoutePlannerEveryCallSaysSoAndTriesAgain) {
    // An empty registry: no edition can be created, so each call below fails at creation.
    qiptest::InstallRoutePlanner({});
    auto c = Connected();
    // Two rounds of the same four calls: the second round fails exactly like the first, so a
    // failed creation is not remembered and each call tries again.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Route(*c, 0, 0, {"10001", "02138"}), kNotInstalled);
        EXPECT_EQ(Route(*c, 0, 10, {"10001", "02138"}), kNotInstalled);  // the text alone
        EXPECT_EQ(Wrapper(*c, 0, 0, Variant("10001")), kNotInstalled);
        EXPECT_EQ(Locate(*c, 8, {"40.75", "-73.99"}), kNotInstalled);
    }
    // Failed calls are still counted: two rounds of four calls give 8.
    EXPECT_EQ(c->MapPointCallCount, 8);
    // After a failed creation no application object is kept on the connection.
    EXPECT_FALSE(c->MapPointApp);
}

TEST_F(Routing, RestartsAfterTheSetNumberOfCallsOfAllThreeFunctions) {
    // A restart setting of 1 turns restarts on; RestartNum sets how many counted calls come before
    // a restart.
    settings.SetMPRestart(1);
    settings.SetRestartNum(3);
    auto c = Connected();
    EXPECT_EQ(Route(*c, 0, 0, {"10001", "02138"}).VarType(), runtime::vbDouble);
    // The call that creates the instance leaves the counter at 0.
    EXPECT_EQ(c->MapPointCallCount, 0);  // the creating call
    EXPECT_EQ(Locate(*c, 0, {"02138"}), Variant("Cambridge, MA 02138"));
    EXPECT_EQ(Wrapper(*c, 0, 0, Range({{"10001", ""}, {"02138", ""}})).VarType(),
              runtime::vbDouble);
    // Locate and then Wrapper each add one: all three functions share the counter, which now
    // stands at 2.
    EXPECT_EQ(c->MapPointCallCount, 2);
    EXPECT_EQ(mappoint::InstancesCreated(), 1);
    // No restart yet, so no wait has been made.
    EXPECT_TRUE(sys::SleepCalls().empty());
    // The third call after the creating one quits, waits 2 seconds and starts anew.
    EXPECT_EQ(Locate(*c, 0, {"02138"}), Variant("Cambridge, MA 02138"));
    // Trace: the creating call counted nothing, Locate made 1, Wrapper 2, and this Locate is the
    // third, so the old instance is quit and a second created; only one lives, and the counter
    // starts again from 0.
    EXPECT_EQ(mappoint::InstancesCreated(), 2);
    EXPECT_EQ(mappoint::LiveInstances(), 1);
    EXPECT_EQ(sys::SleepCalls(), std::vector<int32_t>{2000});
    EXPECT_EQ(c->MapPointCallCount, 0);

    // With 0 every later call restarts.
    settings.SetRestartNum(0);
    // The setting change is followed by Later before the next call, as elsewhere where a changed
    // setting must take effect.
    Later();
    Locate(*c, 0, {"02138"});
    Locate(*c, 0, {"02138"});
    // With a restart number of 0 each of the two Locate calls restarts: 2 instances before, plus
    // 2, gives 4.
    EXPECT_EQ(mappoint::InstancesCreated(), 4);
    // No quit, restarts included, left an unsaved map to prompt about.
    EXPECT_EQ(mappoint::UnsavedPrompts(), 0);
}

TEST_F(Routing, AVersionChangeTakesEffectAfterAQuietPause) {
    // Only the plain program id is registered, as the North American edition.
    qiptest::InstallRoutePlanner({{mappoint::kProgId, mappoint::Edition::NorthAmerica}});
    auto c = Connected();
    EXPECT_EQ(Locate(*c, 0, {"02138"}), Variant("Cambridge, MA 02138"));
    // Locate creates no driver profile; the Route call below creates one.
    EXPECT_TRUE(c->MapPointDriverProfile == nullptr);
    Route(*c, 0, 0, {"10001", "02138"});
    EXPECT_TRUE(c->MapPointDriverProfile);
    // Setting 1 names a registration that is absent here, so the change can only show once it
    // takes effect.
    settings.SetMapPoint(1);
    // Four seconds after the change the pause is not over and the old instance still answers.
    sys::AdvanceClock(4);
    EXPECT_EQ(Locate(*c, 0, {"02138"}), Variant("Cambridge, MA 02138"));  // the old one serves
    // 4 plus 5.5 gives 9.5 seconds of quiet, enough for the change to take effect at the next
    // call.
    sys::AdvanceClock(5.5);
    // Not installed under the new setting's name: the old one was quit without a wait.
    EXPECT_EQ(Locate(*c, 0, {"02138"}), kNotInstalled);
    // The old instance is gone, its driver profile dropped, and no wait was made, unlike the 2000
    // ms wait of a restart.
    EXPECT_EQ(mappoint::LiveInstances(), 0);
    EXPECT_FALSE(c->MapPointDriverProfile);
    EXPECT_TRUE(sys::SleepCalls().empty());
    EXPECT_EQ(mappoint::UnsavedPrompts(), 0);

    // A setting outside the table creates nothing.
    settings.SetMapPoint(3);
    // A setting outside the table is still handled per function: Route fails on the unset object
    // while Locate reports the location as not found.
    Later();
    EXPECT_EQ(Route(*c, 0, 0, {"10001", "02138"}),
              Variant("Error: Object variable or With block variable not set"));
    Later();
    EXPECT_EQ(Locate(*c, 0, {"02138"}), Variant("Error: Location Not Found"));
}

TEST_F(Routing, ShortCodesKeepTheirFormOnTheEuropeanEdition) {
    // Both editions are registered, each under its own id, so the setting alone chooses between
    // them.
    qiptest::InstallRoutePlanner({{mappoint::kProgIdNA, mappoint::Edition::NorthAmerica},
                                  {mappoint::kProgIdEU, mappoint::Edition::Europe}});
    settings.SetMapPoint(1);
    auto c = Connected();
    // On the North American edition the four-digit code is padded to five digits and found as
    // 02134.
    EXPECT_EQ(Locate(*c, 0, {"2134"}), Variant("Allston, MA 02134"));
    EXPECT_FALSE(c->MapPointIsEurope);
    settings.SetMapPoint(2);
    Later();
    // On the European edition the same four digits are searched as typed and find a different
    // place.
    EXPECT_EQ(Locate(*c, 0, {"2134"}).Str().find("Hoofddorp"), 0u);
    EXPECT_TRUE(c->MapPointIsEurope);
    // The European edition starts in kilometres; distances are still miles.
    EXPECT_EQ(Get(Variant(c->MapPointApp), "Units"), Variant(int32_t{0}));
    const double miles = Route(*c, 0, 0, {"10115", "80331"}).Dbl();
    // arc is the great-circle distance in miles between the two points: 69.09 miles per degree
    // times the central angle, in degrees, from the spherical law of cosines.
    const double arc = 69.09 * 180 / std::numbers::pi *
                       std::acos(std::sin(52.5323 * std::numbers::pi / 180) *
                                     std::sin(48.1374 * std::numbers::pi / 180) +
                                 std::cos(52.5323 * std::numbers::pi / 180) *
                                     std::cos(48.1374 * std::numbers::pi / 180) *
                                     std::cos((13.3846 - 11.5755) * std::numbers::pi / 180));
    // A road route is longer than the arc but, here, under 1.4 times it; an answer in kilometres
    // would be about 1.61 times the mile figure and break the upper bound.
    EXPECT_GT(miles, arc);
    EXPECT_LT(miles, 1.4 * arc);
    // A number as the first point is read as a code; the unfound second text gives a message that
    // names the European edition.
    EXPECT_EQ(Route(*c, 0, 8, {2134.0, "10117 Berlin"}),
              Variant("Address2 is ambiguous or invalid in MapPoint Europe"));
}

// ---- the route function ----------------------------------------------------------------------

TEST_F(Routing, EveryOutputFromTheCalculatedRoute) {
    auto c = Connected();
    const std::vector<Variant> points = {"10001", "02138"};
    // The first call calculates the route, and Raw then reads the unrounded figures it left on the
    // active route.
    Route(*c, 0, 0, points);
    const double d = Raw(*c, "Distance"), t = Raw(*c, "DrivingTime"), trip = Raw(*c, "TripTime"),
                 cost = Raw(*c, "Cost");
    ASSERT_GT(d, 150);
    const struct {
        int16_t output;
        double expected;
    } numbers[] = {{0, runtime::Round(d, 5)},           {-1, runtime::Round(d, 5)},
                   {12, runtime::Round(d, 5)},          {1, runtime::Round(d, 5) * 1.609344},
                   {2, runtime::Round(t, 5) * 24 * 60}, {3, runtime::Round(t, 5) * 24},
                   {4, runtime::Round(t, 5)},           {5, runtime::Round(cost, 2)},
                   {9, runtime::Round(trip, 5) * 24}};
    // The comparison is exact, so the order of rounding and conversion in the library must match
    // these expressions.
    for (const auto& n : numbers)
        EXPECT_EQ(Route(*c, 0, n.output, points), Variant(n.expected)) << n.output;

    // Directions and waypoints as columns (the default), the summary as a table.
    for (int16_t output : {6, 7}) {
        // Outputs 6 and 7 give a column of rows 0 to 999 whatever the number of directions; 6
        // writes distances in miles, 7 in kilometres.
        const Variant column = Route(*c, 0, output, points);
        ASSERT_TRUE(column.IsArray()) << output;
        EXPECT_EQ(column.Arr().UBound(1), 999);
        EXPECT_EQ(column.Arr().UBound(2), 0);
        EXPECT_NE(column.Arr()(0, 0).Str().find(output == 6 ? " miles)" : " km)"),
                  std::string::npos);
    }
    // Output 8 lists the resolved waypoint names, one row per point: two points give rows 0 and 1.
    const Variant names = Route(*c, 0, 8, points);
    ASSERT_TRUE(names.IsArray());
    EXPECT_EQ(names.Arr().UBound(1), 1);
    EXPECT_EQ(names.Arr()(1, 0), Variant("Cambridge, MA 02138"));
    // Route type 1 with output 10: row 0 holds the distance in column 1 and the route type in
    // column 2, row 4 the waypoint count. Five rows and two waypoint rows give rows 0 to 6.
    const Variant miles = Route(*c, 1, 10, points);
    ASSERT_TRUE(miles.IsArray());
    EXPECT_EQ(miles.Arr().UBound(1), 6);  // five rows and two waypoints
    EXPECT_EQ(miles.Arr()(0, 2), Variant("Shortest Route"));
    EXPECT_EQ(miles.Arr()(0, 1), Variant(runtime::Round(Raw(*c, "Distance"), 5)));
    EXPECT_EQ(miles.Arr()(4, 1), Variant("2 WayPoints"));
    // For output 11 the distance is converted first and rounded after, the reverse of output 1's
    // order.
    const Variant km = Route(*c, 0, 11, points);
    EXPECT_EQ(km.Arr()(0, 0), Variant("Distance (km)"));
    EXPECT_EQ(km.Arr()(0, 1), Variant(runtime::Round(Raw(*c, "Distance") * 1.609344, 5)));
    // Many calls later the map is still saved and no save prompt was counted.
    EXPECT_TRUE(MapSaved(*c));
    EXPECT_EQ(mappoint::UnsavedPrompts(), 0);
}

TEST_F(Routing, WaypointTextsCoordinatesAndShortCodes) {
    auto c = Connected();
    // Blanks around the bar are dropped and the echoed name has five decimals; the number 2134.0
    // is searched as the code 02134.
    EXPECT_EQ(Route(*c, 0, 8, {" 40.7 | -74 ", 2134.0}).Arr()(0, 0),
              Variant("40.70000, -74.00000"));
    EXPECT_EQ(Logged("Map.GetLocation(40.7, -74, 1)").size(), 1u);
    EXPECT_EQ(Logged("FindResults(\"02134\")").size(), 1u);
    // A latitude of 95 lies beyond 90, so the pair is searched as text and fails as the second
    // address.
    EXPECT_EQ(Route(*c, 0, 0, {"10001", "95|10"}), Variant("Address2 is ambiguous or invalid"));
    // The bounds themselves are coordinates; a hair beyond them is a text to search.
    for (const char* pair : {"90|180", "-90|-180"}) {
        // The log is cleared for each pair, so CountCalls sees only this call's coordinate lookup.
        mappoint::ClearCallLog();
        Route(*c, 0, 0, {"10001", pair});
        EXPECT_EQ(mappoint::CountCalls("GetLocation"), 1) << pair;
    }
    // Each pair lies a thousandth of a degree past one bound and is rejected as an address.
    for (const char* pair : {"90.001|0", "-90.001|0", "0|180.001", "0|-180.001"}) {
        EXPECT_EQ(Route(*c, 0, 0, {"10001", pair}), Variant("Address2 is ambiguous or invalid"))
            << pair;
    }
    // A short coordinate pair is a pair, not a postal code.
    mappoint::ClearCallLog();
    // "1|-2" is as short as a postal code but is parsed as a latitude and longitude.
    Route(*c, 0, 0, {"10001", "1|-2"});
    EXPECT_EQ(Logged("Map.GetLocation(1, -2, 1)").size(), 1u);
    EXPECT_TRUE(Logged("FindResults(\"1|").empty());

    // Under setting 1 the address message names the edition in use.
    settings.SetMapPoint(1);
    Later();
    EXPECT_EQ(Route(*c, 0, 0, {"Nowhere at all", "10001"}),
              Variant("Address1 is ambiguous or invalid in MapPoint North America"));
}

// The sample's gazetteer holds Canadian places by the first three characters of their code: a
// full code a user types is found through them, whichever way it is written.
TEST_F(Routing, FullCanadianCodesOverTheSamplesGazetteer) {
    // A one-row table of the sample's postal data, enough for the New York start point.
    qip::db::Table zip{
        "QIPZipCodeData",
        {"ZipCode", "City", "State", "CountyName", "Latitude", "Longitude"},
        {{std::string("10001"), std::string("NEW YORK"), std::string("NY"), std::string("NEW YORK"),
          std::string("40.7484"), std::string("-73.9967")}}};
    // Two Canadian places, each keyed by the first three characters of its code with its position.
    const std::vector<qip::db::SampleCanadaCode> canada = {
        {"K1A", "Ottawa", "Ontario", "45.4215", "-75.6972"},
        {"M5V", "Toronto", "Ontario", "43.6426", "-79.3871"}};
    // The gazetteer is written and the route planner pointed at it before Connected, so the
    // instance the connection creates searches these places.
    const auto folder = qip::db::GazetteerFolder(qiptest::Home() / "sample");
    qip::db::WriteGazetteer(folder, qip::db::SamplePlacesCsv({"QIPZipData.mdb", {zip}}, canada),
                            qip::db::SampleAddressesCsv());
    mappoint::Config config = mappoint::GetConfig();
    config.gazetteer = folder;
    mappoint::SetConfig(config);
    auto c = Connected();
    // The route to the three-character code is the reference the full codes below must match.
    const Variant toOttawa = Route(*c, 0, 0, {"10001", "K1A"});
    ASSERT_EQ(toOttawa.VarType(), runtime::vbDouble);
    // With a space, in lower case and without a space, each full code resolves to the same
    // three-character entry.
    for (const char* code : {"K1A 0B1", "k1a 0b1", "K1A0B1"})
        EXPECT_EQ(Route(*c, 0, 0, {"10001", code}), toOttawa) << code;
    // With both ends written as full codes, the route equals the one between the three-character
    // codes.
    EXPECT_EQ(Route(*c, 0, 0, {"M5V 3L9", "K1A 0B1"}), Route(*c, 0, 0, {"M5V", "K1A"}));
    // Locate reports the place with the province shortened and only the three-character code.
    EXPECT_EQ(Locate(*c, 0, {"K1A 0B1"}), Variant("Ottawa, ON K1A"));
}

TEST_F(Routing, RangesSkipEmptyCellsAndNeedTwoAddresses) {
    auto c = Connected();
    // Row 2 is empty and row 3 holds only commas and blanks; both are skipped, so the unfound text
    // in row 5 is the third usable address.
    const Variant cells = Range({{"Cambridge, MA", ""},
                                 {Variant(), ""},
                                 {" , , ", ""},
                                 {"New York, NY", ""},
                                 {"Nowhere at all", ""}});
    EXPECT_EQ(Route(*c, 0, 0, {cells}), Variant("Address3 is ambiguous or invalid"));
    // Without the unfound row two usable cells remain, giving two waypoint names.
    const Variant two =
        Range({{"Cambridge, MA", ""}, {Variant(), ""}, {" , , ", ""}, {"New York, NY", ""}});
    EXPECT_EQ(Route(*c, 0, 8, {two}).Arr().UBound(1), 1);

    // One usable cell: the later arguments are not read.
    mappoint::ClearCallLog();
    // The range holds one usable cell, so the call stops there: "10001" after it is never searched
    // and only one search is logged.
    EXPECT_EQ(Route(*c, 0, 0, {Range({{"02138", ""}, {Variant(), ""}}), "10001"}),
              Variant("You must have at least two valid addresses."));
    EXPECT_EQ(mappoint::CountCalls("FindResults"), 1);
    // The message of a summary fills the first row of a table as large as the selection.
    auto selection = runtime::Make<Selection>();
    selection->rows = 6;
    selection->columns = 3;
    c->HostApplication = selection;
    // The table takes the selection's size, rows 0 to 5; the message sits in row 0, column 2, and
    // the other cells hold empty texts.
    const Variant table = Route(*c, 0, 10, {Range({{"02138", ""}, {Variant(), ""}})});
    ASSERT_TRUE(table.IsArray());
    EXPECT_EQ(table.Arr().UBound(1), 5);
    EXPECT_EQ(table.Arr()(0, 2), Variant("You must have at least two valid addresses."));
    EXPECT_EQ(table.Arr()(5, 2), Variant(""));
    EXPECT_TRUE(MapSaved(*c));
    // A whole sheet selected is no table to fill: the message stands alone.
    selection->rows = 1048576;
    selection->columns = 16384;
    // For the whole sheet the answer is an array of a single element.
    const Variant single = Route(*c, 0, 11, {Range({{"02138", ""}, {Variant(), ""}})});
    ASSERT_TRUE(single.IsArray());
    EXPECT_EQ(single.Arr().Size(), 1u);
}

TEST_F(Routing, ErrorsBecomeTextsAndTheMessageFilterComesBack) {
    auto c = Connected();
    const auto excelFilter = runtime::Make<Selection>();  // any object stands for Excel's filter
    // Registered before the calls, so each case can check that the filter in place afterwards is
    // this same object.
    sys::CoRegisterMessageFilter(excelFilter);
    // One stop, an unreachable stop, an error value given directly and one inside a range each
    // become an "Error: " text.
    const struct {
        std::vector<Variant> points;
        const char* expected;
    } cases[] = {
        {{"10001"}, "Error: The route must contain at least two stops."},
        {{"10001", "96813"}, "Error: Unable to find a route between stop 1 and stop 2."},
        {{"10001", Variant::CVErr(2042)}, "Error: Type mismatch"},
        {{"10001", Range({{Variant::CVErr(2042), ""}, {"02138", ""}})}, "Error: Type mismatch"},
    };
    for (const auto& k : cases) {
        // Output 10 is asked for, yet these errors come back as single texts, not as a filled
        // table.
        EXPECT_EQ(Route(*c, 0, 10, k.points), Variant(k.expected)) << k.expected;
        EXPECT_TRUE(sys::CurrentMessageFilter() == excelFilter) << k.expected;
        EXPECT_TRUE(MapSaved(*c)) << k.expected;
    }
    // An unfound address under output 10 comes back as an array with the message at row 0, column
    // 0, unlike the error texts above.
    const Variant message = Route(*c, 0, 10, {"10001", "Nowhere at all"});
    ASSERT_TRUE(message.IsArray());
    EXPECT_EQ(message.Arr()(0, 0), Variant("Address2 is ambiguous or invalid"));
    EXPECT_TRUE(sys::CurrentMessageFilter() == excelFilter);
    // An array of texts has no cells to read.
    runtime::Array texts(0, 1);
    texts(0) = Variant("10001");
    texts(1) = Variant("02138");
    EXPECT_EQ(Route(*c, 0, 0, {Variant(texts)}), Variant("Error: Object required"));
    // Faults of the route planner pass their description through.
    mappoint::FailOn("Route.Calculate", 1);
    EXPECT_EQ(Route(*c, 0, 0, {"10001", "02138"}), Variant("Error: The operation failed."));
    EXPECT_TRUE(sys::CurrentMessageFilter() == excelFilter);
    // The next call returns a distance: the same instance keeps serving after the fault.
    EXPECT_EQ(Route(*c, 0, 0, {"10001", "02138"}).VarType(), runtime::vbDouble);
    EXPECT_TRUE(sys::CurrentMessageFilter() == excelFilter);
}

TEST_F(Routing, RetriesAZeroCostAndAnEmptyTextOnce) {
    // A fixed rate of 0 makes every cost zero, which triggers the retry.
    settings.SetCostType(1);
    settings.SetCostFixedRate(0);
    // Directions come back as a single text, so an empty text can be returned.
    settings.SetDirArray(1);
    auto c = Connected();
    const auto excelFilter = runtime::Make<Selection>();
    sys::CoRegisterMessageFilter(excelFilter);
    // The zero cost is calculated twice with one 500 ms wait between, and still returns 0.
    EXPECT_EQ(Route(*c, 0, 5, {"10001", "02138"}), Variant(0.0));
    EXPECT_EQ(mappoint::CountCalls("Calculate"), 2);
    EXPECT_EQ(sys::SleepCalls(), std::vector<int32_t>{500});
    EXPECT_EQ(c->MapPointCallCount, 0);  // the retry is not counted
    // The options were marked changed at the start of the call: the retry applies them again.
    EXPECT_EQ(Logged("DriverProfile.Speed(1,").size(), 2u);

    // Every later calculation reports no directions, so the text stays empty.
    mappoint::ReturnOn("Directions.Count", Variant(int32_t{0}));
    // The empty text is also retried once: Calculate counts 3 and 4, and then the message is
    // returned.
    EXPECT_EQ(Route(*c, 0, 6, {"10001", "02138"}), Variant("No data returned. Please try again."));
    EXPECT_EQ(mappoint::CountCalls("Calculate"), 4);
    EXPECT_TRUE(sys::CurrentMessageFilter() == excelFilter);
    // The column form answers even without directions.
    settings.SetDirArray(0);
    // Options are marked changed before the column form is asked for.
    settings.SetMPSet(1);
    Later();
    // One more calculation, count 5, without a retry, and the first cell is empty.
    EXPECT_EQ(Route(*c, 0, 6, {"10001", "02138"}).Arr()(0, 0), Variant(""));
    EXPECT_EQ(mappoint::CountCalls("Calculate"), 5);
}

TEST_F(Routing, TheWrapperTakesOneRangeOrArrayOfSingleValues) {
    auto c = Connected();
    // A one-based array of three texts.
    runtime::Array texts(1, 3);
    texts(1) = Variant("10001");
    texts(2) = Variant("Cambridge, MA");
    texts(3) = Variant("60601");
    // Three texts give three waypoint names, rows 0 to 2.
    const Variant names = Wrapper(*c, 0, 8, Variant(texts));
    ASSERT_TRUE(names.IsArray());
    EXPECT_EQ(names.Arr().UBound(1), 2);
    // An empty cell is resolved like any other; so are commas and blanks.
    EXPECT_EQ(Wrapper(*c, 0, 0, Range({{"10001", ""}, {Variant(), ""}, {"02138", ""}})),
              Variant("Address2 is ambiguous or invalid"));
    texts(2) = Variant(" , ");
    EXPECT_EQ(Wrapper(*c, 0, 0, Variant(texts)), Variant("Address2 is ambiguous or invalid"));
    // With one element the planner's own two-stop error is returned.
    runtime::Array one(0, 0);
    one(0) = Variant("10001");
    EXPECT_EQ(Wrapper(*c, 0, 0, Variant(one)),
              Variant("Error: The route must contain at least two stops."));
    // A table is walked in storage order, down the first column first.
    runtime::Array table(0, 1, 0, 1);
    table(0, 0) = Variant("10001");
    table(0, 1) = Variant("02138");
    table(1, 0) = Variant("Nowhere at all");
    table(1, 1) = Variant("60601");
    EXPECT_EQ(Wrapper(*c, 0, 0, Variant(table)), Variant("Address2 is ambiguous or invalid"));
    // A single value cannot be walked.
    EXPECT_EQ(Wrapper(*c, 0, 0, Variant("10001")), Variant("Error: Type mismatch"));
}

// ---- route options ---------------------------------------------------------------------------

TEST_F(Routing, TheDriverProfileTakesEveryRouteOption) {
    // MPSet 0 would skip applying options, but with no profile yet the first route applies them
    // all.
    settings.SetMPSet(0);
    settings.SetCostType(1);
    settings.SetFlexibility("None");
    settings.SetStopFor(1);
    // The interstate speed of 70 is the first speed written; the other figures are the defaults.
    settings.SetInterstateHighway(70);
    auto c = Connected();
    Route(*c, 0, 0, {"10001", "02138"});  // no profile yet: applied whatever MPSet says
    // Only the property puts on the driver profile are kept, in the order made.
    std::vector<std::string> puts;
    for (const mappoint::Call& call : mappoint::CallLog())
        if (call.object == "DriverProfile" && call.kind == runtime::CallKind::PropertyPut)
            puts.push_back(call.Text());
    // Durations are written as fractions of a day: 240 minutes is 240 / 1440, about 0.1667 day.
    // Flexibility "None" is written as 0.
    const std::vector<std::string> expected = {
        "DriverProfile.Speed(1, 70) [put]",
        "DriverProfile.Speed(2, 60) [put]",
        "DriverProfile.Speed(3, 50) [put]",
        "DriverProfile.Speed(4, 35) [put]",
        "DriverProfile.Speed(5, 20) [put]",
        "DriverProfile.PreferredRoads(1, 0.5) [put]",
        "DriverProfile.PreferredRoads(3, 0.5) [put]",
        "DriverProfile.PreferredRoads(4, 0.5) [put]",
        "DriverProfile.PreferredRoads(6, 0.5) [put]",
        "DriverProfile.FuelConsumptionCity(17) [put]",
        "DriverProfile.FuelConsumptionHighway(27) [put]",
        "DriverProfile.FuelConsumptionUnits(3) [put]",
        "DriverProfile.DrivingCostUnits(0) [put]",
        "DriverProfile.DrivingCost(0.55) [put]",
        "DriverProfile.StartTime(\"9:00:00 AM\") [put]",
        "DriverProfile.EndTime(\"5:00:00 PM\") [put]",
        "DriverProfile.IncludeRestStops(True) [put]",
        "DriverProfile.TimeBetweenRests(" + runtime::CStr(Variant(240 / 1440.0)) + ") [put]",
        "DriverProfile.RestStopDuration(" + runtime::CStr(Variant(15 / 1440.0)) + ") [put]",
        "DriverProfile.TimeFlexibility(0) [put]",
        "DriverProfile.IncludeRefuelWarnings(False) [put]",
        "DriverProfile.FuelTankUnits(2) [put]",
        "DriverProfile.FuelTankCapacity(15) [put]",
        "DriverProfile.TankStartLevel(1) [put]",
        "DriverProfile.TankWarnLevel(0.3) [put]",
        // The rest stops again before the calculation.
        "DriverProfile.IncludeRestStops(True) [put]",
        "DriverProfile.RestStopDuration(" + runtime::CStr(Variant(15 / 1440.0)) + ") [put]",
    };
    // The whole sequence must match, order included.
    EXPECT_EQ(puts, expected);
    // The flag is left at 0 after a full application.
    EXPECT_EQ(settings.MPSet(), 0);
}

TEST_F(Routing, ChangedOptionsApplyAtTheFirstCallAfterAQuietPause) {
    auto c = Connected();
    // The first route applies the options and clears the flag.
    Route(*c, 0, 0, {"10001", "02138"});
    EXPECT_EQ(settings.MPSet(), 0);
    settings.SetInterstateHighway(55);
    settings.SetMPSet(1);
    mappoint::ClearCallLog();
    // Three seconds after the change is too soon: the call writes no speeds.
    sys::AdvanceClock(3);
    Route(*c, 0, 0, {"10001", "02138"});
    EXPECT_TRUE(Logged("Speed(").empty());
    // Three plus six gives nine seconds of quiet, and the next call applies the new speed once and
    // clears the flag.
    sys::AdvanceClock(6);
    Route(*c, 0, 0, {"10001", "02138"});
    EXPECT_EQ(Logged("Speed(1, 55)").size(), 1u);
    EXPECT_EQ(settings.MPSet(), 0);

    // A failure half-way leaves the flag set, so the next call applies everything again.
    settings.SetMPSet(1);
    Later();
    // The time flexibility put fails partway through the application.
    mappoint::FailOn("DriverProfile.TimeFlexibility", 1);
    EXPECT_EQ(Route(*c, 0, 0, {"10001", "02138"}), Variant("Error: The operation failed."));
    // The failed application sets the flag to -1, not 0.
    EXPECT_EQ(settings.MPSet(), -1);
    mappoint::ClearCallLog();
    // The next call applies everything again, the failed put included, and clears the flag.
    Route(*c, 0, 0, {"10001", "02138"});
    EXPECT_EQ(Logged("TimeFlexibility").size(), 1u);
    EXPECT_EQ(settings.MPSet(), 0);
}

TEST_F(Routing, RoadPreferencesWrittenBeforeAFailureServeTheLaterPreferredRoutes) {
    // The tank units are refused after the roads are written; MPSet 0 asks no second application.
    settings.SetMPSet(0);
    // A fuel type of 9 makes the tank units be refused.
    settings.SetFuelType(9);
    auto c = Connected();
    // Route type 2 is the preferred route; it fails with the planner's text for the refused put.
    EXPECT_EQ(Route(*c, 2, 0, {"10001", "02138"}), Variant("Error: Invalid argument."));
    mappoint::ClearCallLog();
    // With MPSet 0 nothing is applied again, yet the preferred route still writes four road
    // preferences of 0.5 before calculating.
    const Variant preferred = Route(*c, 2, 0, {"10001", "02138"});
    EXPECT_EQ(Logged("PreferredRoads(").size(), 4u);
    EXPECT_EQ(Logged(", 0.5) [put]").size(), 4u);
    // The same distance as after a whole application.
    settings.SetFuelType(2);
    settings.SetMPSet(1);
    Later();
    // After a whole application the distance equals the one from the half-applied profile.
    EXPECT_EQ(Route(*c, 2, 0, {"10001", "02138"}), preferred);
}

TEST_F(Routing, OptimisationWaitsAndPreferredRoadsBeforeEachCalculation) {
    // Waiting at stops is turned on, so waypoints get a stop time.
    settings.SetWaitFor(1);
    auto c = Connected();
    // Three waypoints are not optimized.
    Route(*c, 0, 0, {"10001", "02138", "60601"});
    EXPECT_EQ(mappoint::CountCalls("Optimize"), 0);
    // The stop time is 15 minutes written as a fraction of a day, on two of the three waypoints.
    const auto stops = Logged("Waypoint.StopTime(");
    EXPECT_EQ(stops.size(), 2u);  // every waypoint but the last
    EXPECT_EQ(stops[0], "Waypoint.StopTime(" + runtime::CStr(Variant(15 / 1440.0)) + ") [put]");
    // Four waypoints are optimized once, and route type 0 writes segment preference 0.
    Route(*c, 0, 0, {"10001", "02138", "60601", "98101"});
    EXPECT_EQ(mappoint::CountCalls("Optimize"), 1);
    EXPECT_EQ(Logged("SegmentPreferences(0)").size(), 5u);

    mappoint::ClearCallLog();
    // Route type 2 writes four road preferences and segment preference 2.
    Route(*c, 2, 0, {"10001", "02138"});
    EXPECT_EQ(Logged("PreferredRoads(").size(), 4u);
    EXPECT_EQ(Logged("SegmentPreferences(2)").size(), 1u);
    mappoint::ClearCallLog();
    // Route type 1 writes no road preferences.
    Route(*c, 1, 0, {"10001", "02138"});
    EXPECT_TRUE(Logged("PreferredRoads(").empty());
}

// ---- directions and summary ------------------------------------------------------------------

TEST_F(Routing, DirectionLinesByKindInBothForms) {
    // Directions as a single text, so each whole answer can be compared.
    settings.SetDirArray(1);
    auto c = Connected();
    const runtime::Date start = runtime::DateSerial(2026, 1, 5);
    const std::string when = runtime::CStr(Variant(start));
    // Each scripted line holds its instruction, a distance, a running figure and a time.
    const std::vector<mappoint::ScriptedDirection> script = {
        {"Take interstate toward Boston", 1.234, 10.004, start},
        {"day 2: resume driving", 0, 11.3, start},
        {"Refuel (last fill was 10 miles ago)", 0, 10, start},
        {"Arrive Cambridge, MA 02138", 0, 12.5, start},
    };
    mappoint::ScriptNextDirections(script);
    // Output 6: each line is time, figure and instruction, with the distance in parentheses when
    // it is not zero, ending with "\n\r"; a day line holds only its text.
    EXPECT_EQ(Route(*c, 0, 6, {"10001", "02138"}),
              Variant(when +
                      "| 10 |Take interstate toward Boston (1.23 miles); \n\r"
                      "day 2: resume driving;\n\r" +
                      when + "| 10 |Refuel (last fill was 10 miles ago)\n\r" + when +
                      "| 12.5 |Arrive Cambridge, MA 02138\n\r"));
    mappoint::ScriptNextDirections(script);
    // Output 7 converts the figures, and the miles named inside a text, to kilometres: 10 miles
    // becomes 16.09 km.
    EXPECT_EQ(Route(*c, 0, 7, {"10001", "02138"}),
              Variant(when + "| " + runtime::CStr(Variant(10.004 * 1.609344)) +
                      " |Take interstate toward Boston (1.99 km); \n\r"
                      "day 2: resume driving;\n\r" +
                      when + "| 16.09 |Refuel (last fill was 16.09 km ago)\n\r" + when +
                      "| 20.12 |Arrive Cambridge, MA 02138\n\r"));
    mappoint::ScriptNextDirections(script);
    // Output 8 joins the names, each ending with "; \n\r".
    EXPECT_EQ(Route(*c, 0, 8, {"10001", "02138"}),
              Variant("New York, NY 10001; \n\rCambridge, MA 02138; \n\r"));

    settings.SetDirArray(0);
    settings.SetMPSet(1);
    Later();
    // 999 lines, the first 300 characters long.
    std::vector<mappoint::ScriptedDirection> many(999, {"Continue on highway", 1, 0, start});
    many[0].instruction = std::string(300, 'x');
    mappoint::ScriptNextDirections(many);
    // 999 lines fill rows 0 to 998 of the 1000-row column; the first line is cut to 255 characters
    // and row 999 stays empty.
    Variant column = Route(*c, 0, 7, {"10001", "02138"});
    EXPECT_EQ(column.Arr().UBound(1), 999);
    EXPECT_EQ(column.Arr()(0, 0).Str().size(), 255u);
    EXPECT_EQ(column.Arr()(998, 0), Variant(when + "| 0 |Continue on highway (1.61 km)"));
    EXPECT_EQ(column.Arr()(999, 0), Variant(""));
    // A thousandth line doubles the column to rows 0 to 1998, and row 999 holds that line.
    many.push_back(many.back());
    mappoint::ScriptNextDirections(many);
    column = Route(*c, 0, 6, {"10001", "02138"});
    EXPECT_EQ(column.Arr().UBound(1), 1998);
    EXPECT_EQ(column.Arr()(999, 0), Variant(when + "| 0 |Continue on highway (1 miles)"));
}

TEST_F(Routing, TripSummaryNotesFollowTheSettings) {
    // Rest stops of the default 15 minutes, every 4 hours and 30 minutes.
    settings.SetStopFor(1);
    settings.SetStopAfter("4:30:00 AM");
    auto c = Connected();
    // Three waypoints add three rows to the five, rows 0 to 7.
    Variant t = Route(*c, 2, 11, {"10001", "02138", "60601"});
    ASSERT_TRUE(t.IsArray());
    EXPECT_EQ(t.Arr().UBound(1), 7);
    const runtime::Array& a = t.Arr();
    EXPECT_EQ(a(0, 2), Variant("Preferred Route, Road Type Preferences  (Interstate=0.5, "
                               "Other=0.5, Arterial=0.5, Toll=0.5)"));
    EXPECT_EQ(a(1, 2), Variant("Driving Day (Start Time: 9:00:00 AM, End Time:5:00:00 PM, "
                               "Flexibility: 1/4 hour), Stop For 15 minutes every 4 hours and "
                               "30 minutes"));
    // Speeds are converted and rounded: 65 mph is 104.6 kph, shown as 105; 60, 50, 35 and 20 mph
    // give 97, 80, 56 and 32.
    EXPECT_EQ(a(2, 2), Variant("Speeds in kph (Interstate= 105, Limited Access=97, Other=80, "
                               "Arterial=56, Streets=32)"));
    EXPECT_EQ(a(3, 2),
              Variant("(City=17, Highway= 27) Miles per U.S. Gallon, Fuel Cost=2.75 per U.S. "
                      "Gallon"));
    // Three waypoints are not optimized.
    EXPECT_EQ(a(4, 1), Variant("3 WayPoints"));
    EXPECT_EQ(a(4, 2), Variant("Not Optimized"));
    EXPECT_EQ(a(5, 0), Variant("WayPoint 1"));
    EXPECT_EQ(a(7, 0), Variant("WayPoint 3"));
    EXPECT_EQ(a(7, 2), Variant(""));

    // Waiting at stops: the kept option for the miles summary, the setting now for the others.
    settings.SetWaitFor(1);
    // The waypoint list is turned off, and only one second passes, too soon for changed options to
    // apply.
    settings.SetWayPointList(0);
    sys::AdvanceClock(1);
    t = Route(*c, 0, 10, {"10001", "02138"});
    // Without the waypoint list the summary has rows 0 to 4.
    EXPECT_EQ(t.Arr().UBound(1), 4);
    EXPECT_EQ(t.Arr()(2, 2), Variant("Speeds in mph (Interstate=65, Limited Access=60, "
                                     "Other=50, Arterial=35, Streets=20)"));
    EXPECT_EQ(t.Arr()(1, 2).Str().find("Wait"), std::string::npos);
    EXPECT_NE(Route(*c, 0, 11, {"10001", "02138"})
                  .Arr()(1, 2)
                  .Str()
                  .find(", Wait for 15 minutes per stop."),
              std::string::npos);
    // The wrapper's summary writes "Highway = 27" with a space where the route function writes
    // "Highway= 27", so each text must be kept as it stands.
    EXPECT_EQ(Wrapper(*c, 0, 11, Range({{"10001", ""}, {"02138", ""}})).Arr()(3, 2),
              Variant("(City=17, Highway = 27) Miles per U.S. Gallon, Fuel Cost=2.75 per U.S. "
                      "Gallon"));
    // A fixed cost type replaces the fuel note with the rate per mile.
    settings.SetCostType(1);
    EXPECT_EQ(Route(*c, 0, 11, {"10001", "02138"}).Arr()(3, 2),
              Variant("Fixed Rate=0.55 per mile"));
}

TEST_F(Routing, TripSummaryNoteVariants) {
    auto c = Connected();
    const std::vector<Variant> points = {"10001", "02138"};
    // note reads column 2 of the given row of the miles summary of the same two points.
    auto note = [&](int row) { return Route(*c, 0, 10, points).Arr()(row, 2); };

    // Rest stops under an hour apart; a wait of hours and minutes.
    settings.SetStopFor(1);
    // 12:45 gives a rest every 45 minutes, and 1:20 gives a wait of 1 hours and 20 minutes.
    settings.SetStopAfter("12:45:00 AM");
    settings.SetWaitFor(1);
    settings.SetStopWait("1:20:00 AM");
    settings.SetMPSet(1);
    Later();
    EXPECT_EQ(note(1), Variant("Driving Day (Start Time: 9:00:00 AM, End Time:5:00:00 PM, "
                               "Flexibility: 1/4 hour), Stop For 15 minutes every 45 minutes, "
                               "Wait For 1 hours and 20 minutes per stop"));

    // Each fuel price unit, each consumption unit, and the units outside the lists.
    const struct {
        int16_t costUnits, cityUnits;
        const char* note;
    } costs[] = {
        {1, 1, "(City=17, Highway= 27) Liters per 100 KM, Fuel Cost=2.75 per Liter"},
        {2, 2, "(City=17, Highway= 27) Liters per 10 KM, Fuel Cost=2.75 per U.S. Gallon"},
        {3, 3, "(City=17, Highway= 27) Miles per U.S. Gallon, Fuel Cost=2.75 per U.K. Gallon"},
        {0, 4, "(City=17, Highway= 27) Miles per U.K. Gallon, "},
        {1, 5, ""},
    };
    for (const auto& k : costs) {
        settings.SetCostUnits(k.costUnits);
        settings.SetCityUnits(k.cityUnits);
        EXPECT_EQ(note(3), Variant(k.note)) << k.costUnits << "/" << k.cityUnits;
    }
    // Units are restored before the optimization cases.
    settings.SetCostUnits(2);
    settings.SetCityUnits(3);

    // "Optimized" follows the setting as it is now, for four waypoints or more.
    const std::vector<Variant> four = {"10001", "02138", "60601", "98101"};
    // Four waypoints show "Optimized" under the setting as it is now; three never do, even with
    // optimization on.
    EXPECT_EQ(Route(*c, 0, 10, four).Arr()(4, 2), Variant("Optimized"));
    settings.SetRouteOptimize(0);
    EXPECT_EQ(Route(*c, 0, 10, four).Arr()(4, 2), Variant("Not Optimized"));
    settings.SetRouteOptimize(1);
    EXPECT_EQ(Route(*c, 0, 10, {"10001", "02138", "60601"}).Arr()(4, 2), Variant("Not Optimized"));
}

TEST_F(Routing, TheRoutePlannerTakesTheTimeFlexibilityAndThePricePerLitre) {
    auto c = Connected();
    const std::vector<Variant> points = {"10001", "02138"};
    Route(*c, 0, 0, points);
    // The driving time is in days and under 0.3 day.
    const double driving = Raw(*c, "DrivingTime");
    ASSERT_LT(driving, 0.3);

    // The driving day ends a minute before the arrival: five minutes' flexibility still arrive
    // the same day, none stops for the night.
    settings.SetEndTime(runtime::CStr(Variant(runtime::Date{0.375 + driving - 1 / 1440.0})));
    for (const char* flexibility : {"5 mins", "None"}) {
        settings.SetFlexibility(flexibility);
        settings.SetMPSet(1);
        Later();
        Route(*c, 0, 0, points);
        // With no flexibility the trip stops for the night and takes over half a day; five
        // minutes' flexibility arrives in the driving time itself.
        if (std::string(flexibility) == "None")
            EXPECT_GT(Raw(*c, "TripTime"), 0.5) << flexibility;
        else
            EXPECT_NEAR(Raw(*c, "TripTime"), driving, 1e-9) << flexibility;
    }

    // A price per litre costs what the same price in gallons costs.
    auto cost = [&](int16_t units, double price) {
        settings.SetCostUnits(units);
        settings.SetCostFuel(price);
        settings.SetMPSet(1);
        Later();
        Route(*c, 0, 0, points);
        return Raw(*c, "Cost");
    };
    // A US gallon is 3.785411784 litres, so this price per gallon equals 1 per litre.
    const double perGallon = cost(2, 3.785411784);
    ASSERT_GT(perGallon, 10);
    EXPECT_NEAR(cost(1, 1), perGallon, 1e-9);
    // A UK gallon is 4.54609 litres; the expression reduces to 4.54609, again 1 per litre.
    EXPECT_NEAR(cost(3, 3.785411784 * 4.54609 / 3.785411784), perGallon, 1e-9);
}

// ---- the location function -------------------------------------------------------------------

TEST_F(Routing, LocationItemsInTheThreeInputForms) {
    auto c = Connected();
    // One full text, four separate parts, a bar pair and two numbers must each give the same
    // items.
    const std::vector<std::vector<Variant>> forms = {
        {"1 Oxford St, Cambridge, MA 02138"},
        {"1 Oxford St", "Cambridge", "MA", "02138"},
        {"42.3715 | -71.1085"},
        {"42.3715", "-71.1085"},
    };
    for (const auto& form : forms) {
        const std::string label = runtime::CStr(form[0]);
        // Items 0 to 10: name, latitude, longitude, the pair, street, city, state, postal code,
        // county, census tract and metropolitan area.
        EXPECT_EQ(Locate(*c, 0, form).Str().find("1 Oxford St"), 0u) << label;
        EXPECT_NEAR(Locate(*c, 1, form).Dbl(), 42.3715, 1e-6) << label;
        EXPECT_NEAR(Locate(*c, 2, form).Dbl(), -71.1085, 1e-6) << label;
        const std::string both = Locate(*c, 3, form).Str();
        EXPECT_EQ(both.substr(0, 10), "42.3715 | ") << label;
        EXPECT_EQ(Locate(*c, 4, form), Variant("1 Oxford St")) << label;
        EXPECT_EQ(Locate(*c, 5, form), Variant("Cambridge")) << label;
        EXPECT_EQ(Locate(*c, 6, form), Variant("MA")) << label;
        EXPECT_EQ(Locate(*c, 7, form), Variant("02138")) << label;
        EXPECT_EQ(Locate(*c, 8, form), Variant("Middlesex")) << label;
        EXPECT_EQ(Locate(*c, 9, form), Variant("Census Tract 3531.01")) << label;
        EXPECT_EQ(Locate(*c, 10, form), Variant("Boston-Cambridge-Newton, MA-NH")) << label;
    }
    // A place that is no street address has a position but no street.
    EXPECT_EQ(Locate(*c, 4, {"Cambridge, MA"}), Variant("Data Item Not Found"));
    EXPECT_NEAR(Locate(*c, 1, {"Cambridge, MA"}).Dbl(), 42.377, 1e-6);
    EXPECT_TRUE(MapSaved(*c));
    // The number pair follows the locale.
    runtime::SetLocale(runtime::DeDe());
    EXPECT_EQ(Locate(*c, 3, {"1 Oxford St", "Cambridge", "MA"}).Str().substr(0, 10), "42,3715 | ");
}

TEST_F(Routing, AcceptanceOfQualitiesByAmbiguous) {
    // Quality 1 is accepted under any Ambiguous value, 0 and 4 under none.
    auto c = Connected();
    // Rows: qualities 0 to 4; columns: Ambiguous 0, 1, 2, 3.
    const bool accepted[5][4] = {{false, false, false, false},
                                 {true, true, true, true},
                                 {false, true, true, false},
                                 {false, false, true, false},
                                 {false, false, false, false}};
    for (int q = 0; q <= 4; ++q) {
        mappoint::ClearFaults();
        mappoint::ReturnOn("FindResults.ResultsQuality", Variant(int32_t{q}));
        for (int16_t a = 0; a <= 3; ++a) {
            // Ambiguous is the sixth argument, after four empty parts.
            const Variant answer =
                Locate(*c, 0, {"02138", Variant(), Variant(), Variant(), Variant(), Variant(a)});
            // Accepted answers of a quality other than 1 are prefixed "Top Result: ".
            const Variant expected = !accepted[q][a]
                                         ? Variant("Not Found - Address is ambiguous or invalid.")
                                     : q == 1 ? Variant("Cambridge, MA 02138")
                                              : Variant("Top Result: Cambridge, MA 02138");
            EXPECT_EQ(answer, expected) << "quality " << q << " ambiguous " << a;
        }
    }
    mappoint::ReturnOn("FindResults.ResultsQuality", Variant(int32_t{4}));
    // For each setting the registry is installed anew and quality 4 returned again, so the message
    // names the edition.
    for (int16_t version : {1, 2}) {
        settings.SetMapPoint(version);
        Later();
        qiptest::InstallRoutePlanner({{version == 1 ? mappoint::kProgIdNA : mappoint::kProgIdEU,
                                       mappoint::Edition::NorthAmerica}});
        mappoint::ReturnOn("FindResults.ResultsQuality", Variant(int32_t{4}));
        EXPECT_EQ(Locate(*c, 0, {"02138"}),
                  Variant(version == 1 ? "Not Found in MapPoint North America - Address is "
                                         "ambiguous or invalid."
                                       : "Not Found in MapPoint Europe - Address is ambiguous "
                                         "or invalid."));
    }
}

TEST_F(Routing, CountriesOfTheTable) {
    auto c = Connected();
    // Country names and codes, in any case, map to the code the address search receives; an empty
    // country passes none.
    const struct {
        const char* country;
        const char* code;  // as the search got it; "" for none
    } cases[] = {{"germany", "94"}, {"De", "94"},  {"SP", "217"},
                 {"es", "217"},     {"us", "244"}, {"", ""}};
    for (const auto& k : cases) {
        mappoint::ClearCallLog();
        std::vector<Variant> args{Variant(int16_t{0}), "1 Main St", "Springfield",
                                  Variant(),           Variant(),   Variant(k.country)};
        // CallRef passes args by reference, so the function's rewrites show in args afterwards.
        EXPECT_EQ(CallRef(*c, "QIPLocateMP", args).VarType(), runtime::vbString);
        const auto searches = Logged("Map.FindAddressResults(");
        ASSERT_EQ(searches.size(), 1u) << k.country;
        // The text is cut after its first closing parenthesis, leaving the search's own arguments.
        const std::string call = searches[0].substr(0, searches[0].find(')') + 1);
        EXPECT_EQ(call, std::string("Map.FindAddressResults(\"1 Main St\", \"Springfield\", "
                                    "<missing>, \"\", \"\"") +
                            (*k.code ? std::string(", ") + k.code : "") + ")")
            << k.country;
        // The country argument is written back in upper case.
        EXPECT_EQ(args[5], Variant(runtime::UCase(k.country)));  // written back upper-cased
    }
    mappoint::ClearCallLog();
    // A country absent from the table stops the call before any search.
    EXPECT_EQ(Locate(*c, 0, {"1 Main St", "Springfield", Variant(), Variant(), "GB"}),
              Variant("Error: Location Not Found"));
    EXPECT_EQ(mappoint::CountCalls("FindAddressResults"), 0);
}

TEST_F(Routing, InputsAreCleanedAndCoordinatesStayAsTyped) {
    auto c = Connected();
    std::vector<Variant> args{Variant(int16_t{7}), Variant(" , , "), Variant("Cambridge"),
                              Variant("MA")};
    // A street of commas and blanks is cleaned to an empty text and written back, leaving a city
    // with no postal code.
    EXPECT_EQ(CallRef(*c, "QIPLocateMP", args), Variant("Data Item Not Found"));  // a city
    EXPECT_EQ(args[1], Variant(""));
    args = {Variant(int16_t{0}), Variant("2134")};
    // Four digits are padded to 02134 and written back.
    EXPECT_EQ(CallRef(*c, "QIPLocateMP", args), Variant("Allston, MA 02134"));
    EXPECT_EQ(args[1], Variant("02134"));
    // The postal code is the fifth argument.
    args = {Variant(int16_t{5}), Variant(), Variant(), Variant(), Variant("2134")};
    EXPECT_EQ(CallRef(*c, "QIPLocateMP", args), Variant("Data Item Not Found"));
    EXPECT_EQ(args[4], Variant("02134"));

    // A short latitude keeps its sign: this is a coordinate search, not an address search.
    mappoint::ClearCallLog();
    // Two numbers with a negative latitude give a coordinate lookup and no address search.
    Locate(*c, 0, {"-5.2", "-36.1"});
    EXPECT_EQ(Logged("Map.GetLocation(-5.2, -36.1, 1)").size(), 1u);
    EXPECT_EQ(mappoint::CountCalls("FindAddressResults"), 0);
    mappoint::ClearCallLog();
    Locate(*c, 0, {"40.7|-74"});
    EXPECT_EQ(Logged("Map.GetLocation(40.7, -74, 1)").size(), 1u);
    // With a postal code the two numbers are street and city.
    mappoint::ClearCallLog();
    // With a postal code present the two numbers are searched as street and city.
    Locate(*c, 0, {"40.7128", "-74.006", Variant(), "10001"});
    EXPECT_EQ(mappoint::CountCalls("FindAddressResults"), 1);
    // Two place names around a bar are searched whole.
    EXPECT_EQ(Locate(*c, 0, {"Boston|Chicago"}),
              Variant("Not Found - Address is ambiguous or invalid."));
}

TEST_F(Routing, ProbesAroundAPointWithoutAnAddress) {
    auto c = Connected();
    // 350 5th Ave lies 0.0015 degrees north and east: ring 3, north-east, the 18th probe.
    mappoint::ClearCallLog();
    EXPECT_EQ(Locate(*c, 4, {"40.7469", "-73.9872"}), Variant("350 5th Ave"));
    // The point itself and 18 probes make 19 lookups.
    EXPECT_EQ(mappoint::CountCalls("ObjectsFromPoint"), 19);
    // The latitude returned is that of the address found, not of the point typed.
    EXPECT_NEAR(Locate(*c, 1, {"40.7469", "-73.9872"}).Dbl(), 40.7484, 1e-6);
    // No address within reach: the point and all 80 probes.
    mappoint::ClearCallLog();
    EXPECT_EQ(Locate(*c, 0, {"40.9", "-73.5"}), Variant("Location Not Found"));
    // The point and 80 probes make 81 lookups.
    EXPECT_EQ(mappoint::CountCalls("ObjectsFromPoint"), 81);
    // Far from every place nothing lies under the point at all.
    EXPECT_EQ(Locate(*c, 0, {"-5.2", "-36.1"}), Variant("Error: Location Not Found"));
    // The check search of the found address gives nothing.
    mappoint::ReturnOn("Map.FindResults", Variant::Nothing());
    EXPECT_EQ(Locate(*c, 0, {"42.3715", "-71.1085"}), Variant("Location Not Found"));
}

TEST_F(Routing, LocationRetryAndErrorPath) {
    auto c = Connected();
    const auto excelFilter = runtime::Make<Selection>();
    sys::CoRegisterMessageFilter(excelFilter);
    // The name comes back empty, so the call retries once after 500 ms and then gives the message.
    mappoint::ReturnOn("Location.Name", Variant());
    EXPECT_EQ(Locate(*c, 0, {"02138"}), Variant("No data returned. Please try again."));
    EXPECT_EQ(sys::SleepCalls(), std::vector<int32_t>{500});
    mappoint::ClearFaults();
    // The failing search becomes the error text; the map stays saved and the instance is not
    // replaced.
    mappoint::FailOn("Map.FindResults", 1, 5, "anything");
    EXPECT_EQ(Locate(*c, 0, {"02138"}), Variant("Error: Location Not Found"));
    EXPECT_TRUE(MapSaved(*c));
    EXPECT_EQ(mappoint::InstancesCreated(), 1);  // the instance serves on
    // The next call answers normally.
    EXPECT_EQ(Locate(*c, 0, {"02138"}), Variant("Cambridge, MA 02138"));
    EXPECT_TRUE(sys::CurrentMessageFilter() == excelFilter);
}

// CalcPos takes the map and a location and writes the latitude and longitude back into its last
// two arguments.
TEST_F(Routing, CalcPosRecoversPositionsFromDistances) {
    auto c = Connected();
    Locate(*c, 0, {"02138"});
    Variant map = Get(Variant(c->MapPointApp), "ActiveMap");
    const double points[][2] = {{47.6, -122.3}, {48.9, 2.3}, {-33.9, 151.2}, {-22.9, -43.2}};
    // Four points, one in each combination of hemispheres, must each come back within 1e-6
    // degrees.
    for (const auto& p : points) {
        std::vector<Variant> args{map, Get(map, "GetLocation", {Variant(p[0]), Variant(p[1])}),
                                  Variant(0.0), Variant(0.0)};
        CallRef(*c, "CalcPos", args);
        EXPECT_NEAR(args[2].Dbl(), p[0], 1e-6);
        EXPECT_NEAR(args[3].Dbl(), p[1], 1e-6);
    }
}

}  // namespace
