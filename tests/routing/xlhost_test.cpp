// End to end: the route and location functions in formulas of the spreadsheet host, with the
// route planner stand-in that `xlhost register` installs, on the fixture gazetteer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "functions/connect.h"
#include "platform/mappoint/mappoint.h"
#include "platform/system/system.h"
#include "tests/fixtures/fixture_db.h"
#include "tests/fixtures/route_planner.h"
#include "tests/support/child_process.h"
#include "tests/support/test_home.h"

namespace {

using runtime::Variant;

// Each test registers the host and installs the "full" databases. It also copies the two gazetteer
// files under XDG_DATA_HOME, where the child process will read them.
class RoutingXlhost : public ::testing::Test {
  protected:
    void SetUp() override {
        // The register output must name QIPLarkspanCF; ASSERT stops the setup if it does not.
        ASSERT_NE(Run({"register"}).find("QIPLarkspanCF"), std::string::npos);
        qiptest::InstallFixtureDatabases("full");
        const auto gazetteer =
            std::filesystem::path(getenv("XDG_DATA_HOME")) / "QIPLarkspan/Gazetteer";
        std::filesystem::create_directories(gazetteer);
        for (const char* file : {"places.csv", "addresses.csv"})
            std::filesystem::copy_file(qiptest::FixtureGazetteer() / file, gazetteer / file);
    }

    // Returns stdout followed by stderr, so callers can search one text.
    static std::string Run(std::vector<std::string> args, const std::string& input = "") {
        const qiptest::ProcessResult r = qiptest::RunProcess(QIP_XLHOST, args, input);
        return r.out + r.err;
    }

    // One line of JSON per formula.
    static std::vector<std::string> Eval(const std::vector<std::string>& formulas) {
        // Each formula goes on its own input line to "eval --json".
        std::string input;
        for (const std::string& formula : formulas) input += formula + "\n";
        const qiptest::ProcessResult r = qiptest::RunProcess(QIP_XLHOST, {"eval", "--json"}, input);
        std::vector<std::string> lines;
        size_t start = 0;
        // Splits stdout on newlines; a last line without a newline is not collected.
        for (size_t nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1)
            lines.push_back(r.out.substr(start, nl - start));
        EXPECT_EQ(lines.size(), formulas.size()) << r.out << r.err;
        // Pads with empty lines or drops extra ones, so callers can index by formula even after a
        // count mismatch.
        lines.resize(formulas.size());
        return lines;
    }

    struct Case {
        std::string formula;
        std::string json;
        bool prefix = false;  // json is the start of the line
    };
    // Evaluates all cases in one child process. Each line is then compared whole, or only its
    // start when prefix is set.
    static void Check(const std::vector<Case>& cases) {
        std::vector<std::string> formulas;
        for (const Case& c : cases) formulas.push_back(c.formula);
        const std::vector<std::string> lines = Eval(formulas);
        for (size_t i = 0; i < cases.size(); ++i)
            if (cases[i].prefix)
                EXPECT_EQ(lines[i].substr(0, cases[i].json.size()), cases[i].json)
                    << cases[i].formula;
            else
                EXPECT_EQ(lines[i], cases[i].json) << cases[i].formula;
    }
};

// Output kinds 0 to 11 of QIPRouteMP from 10001 to 02138 are computed in this process on a Connect
// object and by the child process, then compared.
TEST_F(RoutingXlhost, EveryRouteOutput) {
    // The numbers as the same call gives them inside this process, on the same data.
    qiptest::InstallRoutePlanner();
    sys::ResetForTests();
    auto c = runtime::Make<qip::Connect>();
    std::vector<std::string> formulas;
    std::vector<Variant> expected;
    for (int16_t output = 0; output <= 11; ++output) {
        std::vector<Variant> args{Variant(int16_t{0}), Variant(output), Variant("10001"),
                                  Variant("02138")};
        expected.push_back(c->Invoke("QIPRouteMP", runtime::CallKind::Method, args));
        formulas.push_back("=QIPRouteMP(0," + std::to_string(output) + ",\"10001\",\"02138\")");
    }
    const std::vector<std::string> lines = Eval(formulas);
    // These outputs are JSON numbers, parsed with stod and compared within four ULPs.
    for (int output : {0, 1, 2, 3, 4, 5, 9})
        EXPECT_DOUBLE_EQ(std::stod(lines[output]), expected[output].Dbl()) << output;
    for (int output : {6, 7}) {  // a column of texts, the first a driving step
        // The line must begin with [["; first keeps the text up to the first closing quote and
        // bracket, and its end must be the unit.
        ASSERT_EQ(lines[output].rfind("[[\"", 0), 0u) << output;
        const std::string first = lines[output].substr(0, lines[output].find("\"]"));
        const std::string unit = output == 6 ? " miles)" : " km)";
        EXPECT_EQ(first.substr(first.size() - unit.size()), unit) << output;
    }
    // Output 8 lists the stops as a one-column array.
    EXPECT_EQ(lines[8], R"([["New York, NY 10001"],["Cambridge, MA 02138"]])");
    // Outputs 10 and 11 are tables headed by a distance in miles or km. Table 10 ends with the
    // second waypoint and an empty third column.
    EXPECT_EQ(lines[10].rfind("[[\"Distance (miles)\",", 0), 0u);
    EXPECT_NE(lines[10].find(R"(["WayPoint 2","Cambridge, MA 02138",""]])"), std::string::npos);
    EXPECT_EQ(lines[11].rfind("[[\"Distance (km)\",", 0), 0u);
}

// The address text, the four address parts, and the latitude and longitude pair must give the same
// items 0 to 10.
TEST_F(RoutingXlhost, LocationItemsAcceptanceCountriesAndMessages) {
    const char* forms[] = {R"("1 Oxford St, Cambridge, MA 02138")",
                           R"("1 Oxford St","Cambridge","MA","02138")", R"("42.3715","-71.1085")"};
    std::vector<Case> cases;
    for (const char* form : forms) {
        const std::string f = form;
        cases.push_back({"=QIPLocateMP(0," + f + ")", R"("1 Oxford St, Cambridge, MA 02138")"});
        // Positions worked out from distances, right to about 13 digits.
        cases.push_back({"=QIPLocateMP(1," + f + ")", "42.371", true});
        cases.push_back({"=QIPLocateMP(2," + f + ")", "-71.108", true});
        // Item 3 is a text, so only its opening quote and first digits are checked.
        cases.push_back({"=QIPLocateMP(3," + f + ")", R"("42.371)", true});
        cases.push_back({"=QIPLocateMP(4," + f + ")", R"("1 Oxford St")"});
        cases.push_back({"=QIPLocateMP(5," + f + ")", R"("Cambridge")"});
        cases.push_back({"=QIPLocateMP(6," + f + ")", R"("MA")"});
        cases.push_back({"=QIPLocateMP(7," + f + ")", R"("02138")"});
        cases.push_back({"=QIPLocateMP(8," + f + ")", R"("Middlesex")"});
        cases.push_back({"=QIPLocateMP(9," + f + ")", R"("Census Tract 3531.01")"});
        cases.push_back({"=QIPLocateMP(10," + f + ")", R"("Boston-Cambridge-Newton, MA-NH")"});
    }
    const std::vector<Case> more = {
        // Springfield is in several states (2), Springfield in Texas in none (3).
        {R"(=QIPLocateMP(0,"Springfield"))", R"("Not Found - Address is ambiguous or invalid.")"},
        {R"(=QIPLocateMP(0,"Springfield",,,,,1))", R"("Top Result: Springfield, IL")"},
        {R"(=QIPLocateMP(0,"Springfield, TX",,,,,1))",
         R"("Not Found - Address is ambiguous or invalid.")"},
        {R"(=QIPLocateMP(0,"Springfield, TX",,,,,2))", R"("Top Result: Springfield, IL")"},
        {R"(=QIPLocateMP(0,"Nowhere at all",,,,,2))",
         R"("Not Found - Address is ambiguous or invalid.")"},
        {R"(=QIPLocateMP(5,"1 Oxford St","Cambridge","MA","02138","us"))", R"("Cambridge")"},
        {R"(=QIPLocateMP(5,"1 Oxford St","Cambridge","MA","02138","GB"))",
         R"("Error: Location Not Found")"},
        {R"(=QIPLocateMP(0,"40.9","-73.5"))", R"("Location Not Found")"},
        {R"(=QIPLocateMP(4,"Cambridge, MA"))", R"("Data Item Not Found")"},
        {R"(=QIPRouteMP(0,0,"10001"))", R"("Error: The route must contain at least two stops.")"},
        {R"(=QIPRouteMP(0,0,"10001","96813"))",
         R"("Error: Unable to find a route between stop 1 and stop 2.")"},
        {R"(=QIPRouteMP(0,0,"10001","95|10"))", R"("Address2 is ambiguous or invalid")"},
        {R"(=QIPRouteMP(0,10,"Nowhere at all","10001"))",
         R"([["Address1 is ambiguous or invalid"]])"},
        {R"(=Arccos(-1))", R"({"error": "#VALUE!"})"},
    };
    // All cases run in one Check, and so in one child process.
    cases.insert(cases.end(), more.begin(), more.end());
    Check(cases);
}

// The second column holds formulas over the stop column, with A3 left empty.
TEST_F(RoutingXlhost, RangesInAWorkbook) {
    const auto book = qiptest::Home() / "stops.csv";
    std::ofstream(book) << "Stop,Result\n"
                           "10001,=QIPRouteMP(0,3,A2:A4)\n"
                           ",=QIPRouteMPWrapper(0,0,A2:A4)\n"
                           "02138,=QIPRouteMP(0,0,A2:A3)\n";
    const std::string sheet = Run({"run", book.string()});
    // The empty cell is skipped in a range of QIPRouteMP and resolved by the wrapper.
    EXPECT_EQ(sheet.rfind("Stop,Result\n10001,", 0), 0u) << sheet;
    // Index 18 follows "Stop,Result\n" (12 characters) and "10001," (6), so the first formula's
    // result must start with a digit.
    EXPECT_TRUE(isdigit(static_cast<unsigned char>(sheet[18]))) << sheet;
    // The wrapper reports Address2 for the empty cell. The A2:A3 range holds one usable stop and
    // gives the two-address message, and that row's stop is written back as 2138.
    EXPECT_NE(sheet.find("\n,Address2 is ambiguous or invalid\n"
                         "2138,You must have at least two valid addresses.\n"),
              std::string::npos)
        << sheet;
}

// With all three program IDs uninstalled, both the route and location functions return the
// not-installed text.
TEST_F(RoutingXlhost, NotInstalled) {
    for (const char* progId : {mappoint::kProgId, mappoint::kProgIdNA, mappoint::kProgIdEU})
        mappoint::Uninstall(progId);
    Check({{R"(=QIPRouteMP(0,0,"10001","02138"))", R"("Microsoft MapPoint Not Installed!")"},
           {R"(=QIPLocateMP(8,"40.75","-73.99"))", R"("Microsoft MapPoint Not Installed!")"}});
}

}  // namespace
