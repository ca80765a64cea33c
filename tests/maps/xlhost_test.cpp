// A user at the spreadsheet host: the radius, route and location dialogs opened from the toolbar's
// "Formulas" and from the cell menu, answered from xlhost's command line, and the map pictures
// they leave in the temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "addin/picture_file.h"
#include "maps/map_pictures.h"
#include "runtime/strings.h"
#include "tests/fixtures/fixture_db.h"
#include "tests/fixtures/route_planner.h"
#include "tests/support/child_process.h"
#include "tests/support/release_run.h"
#include "tests/support/test_home.h"
#include "tests/support/xlsx_package.h"

namespace {

using Result = qiptest::ProcessResult;

constexpr const char* kCellMenu = "QIPLarkspan Functions.../";
constexpr const char* kToolbar = "QIPLarkspanToolbar/Formulas/";

class MapsXlhost : public ::testing::Test {
  public:
    void SetUp() override {
        qiptest::InstallFixtureDatabases("no-canada");
        Result reg = Run({"register"});
        ASSERT_EQ(reg.rc, 0) << reg.err;
        const auto gazetteer =
            std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "QIPLarkspan/Gazetteer";
        std::filesystem::create_directories(gazetteer);
        for (const char* file : {"places.csv", "addresses.csv"})
            std::filesystem::copy_file(qiptest::FixtureGazetteer() / file, gazetteer / file);
        book_ = (qiptest::Home() / "book.csv").string();
        std::ofstream(book_) << "02138\n10001\n60601\n";
    }
    static Result Run(const std::vector<std::string>& args) {
        return qiptest::RunProcess(XLHOST, args);
    }
    // xlhost run on the book: select the cell, click the item, then the steps (FORM.CONTROL=VALUE
    // to set, FORM.CONTROL to press, an answer's name to answer a box).
    Result User(const std::string& cell, const std::string& item,
                const std::vector<std::string>& steps) {
        std::vector<std::string> args{"run", book_, "--select", cell, "--click", item};
        for (size_t i = 0; i < steps.size(); ++i) {
            const std::string& step = steps[i];
            if (step == "--out") {
                args.push_back(step);
                args.push_back(steps[++i]);
                continue;
            }
            bool answer = step.find('.') == std::string::npos;
            args.push_back(answer                                ? "--answer"
                           : step.find('=') == std::string::npos ? "--press"
                                                                 : "--set");
            args.push_back(step);
        }
        if (std::find(args.begin(), args.end(), "--out") == args.end())
            args.push_back("--formulas");
        return Run(args);
    }
    // User() with the workbook written to OUT.xlsx, and the picture that run inserted, read back
    // from that file.
    Result MapUser(const std::string& cell, const std::string& item,
                   std::vector<std::string> steps) {
        steps.push_back("--out");
        steps.push_back(Out());
        return User(cell, item, steps);
    }
    std::string Out() const { return (qiptest::Home() / "out.xlsx").string(); }
    // The package keeps the picture as PNG.
    static std::string InsertedPicture(const std::string& xlsx) {
        return qiptest::XlsxPackage(xlsx).Part("xl/media/image1.png");
    }
    sys::Bitmap Picture() const {
        const qiptest::PngPicture png = qiptest::ReadPng(InsertedPicture(Out()));
        if (png.rgb.empty()) throw std::runtime_error("the inserted picture is no PNG");
        sys::Bitmap b;
        b.width = static_cast<int32_t>(png.width);
        b.height = static_cast<int32_t>(png.height);
        for (size_t i = 0; i + 2 < png.rgb.size(); i += 3)
            b.pixels.push_back(uint32_t(png.rgb[i]) << 16 | uint32_t(png.rgb[i + 1]) << 8 |
                               png.rgb[i + 2]);
        return b;
    }
    static uint32_t Pixel(const sys::Bitmap& b, int x, int y) {
        return b
            .pixels[static_cast<size_t>(y) * static_cast<size_t>(b.width) + static_cast<size_t>(x)];
    }
    std::string book_;
};

struct FormulaCase {
    const char* item;
    std::vector<std::string> steps;
    const char* formula;  // as the sheet's CSV shows it (an array formula in braces)
};

class DialogFormulas : public MapsXlhost, public ::testing::WithParamInterface<FormulaCase> {};

TEST_P(DialogFormulas, TheDialogWritesItsFormula) {
    const FormulaCase& c = GetParam();
    Result r = User("C1", c.item, c.steps);
    EXPECT_EQ(r.rc, 0) << r.err;
    std::string csv = "\"" + runtime::Replace(c.formula, "\"", "\"\"") + "\"";
    EXPECT_NE(r.out.find(csv), std::string::npos) << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Items, DialogFormulas,
    ::testing::Values(
        FormulaCase{"QIPLarkspan Functions.../Insert QIPRadius Function",
                    {"frmInsertZipCodeRadiusData.txtZipCode1=A2",
                     "frmInsertZipCodeRadiusData.txtRadius=100",
                     "frmInsertZipCodeRadiusData.cmbResultOut=Single String",
                     "frmInsertZipCodeRadiusData.cmdOK"},
                    "=QIPRadius(A2,100,,1)"},
        FormulaCase{"QIPLarkspanToolbar/Formulas/Insert QIPRadius Function",
                    {"frmInsertZipCodeRadiusData.txtZipCode1=10001",
                     "frmInsertZipCodeRadiusData.txtRadius=100",
                     "frmInsertZipCodeRadiusData.cmbDistanceIn=distance in kilometers",
                     "frmInsertZipCodeRadiusData.cmdOK"},
                    "{=QIPRadius(\"10001\",100,\"KM\")}"},
        FormulaCase{
            "QIPLarkspan Functions.../Insert QIPRouteMP Function",
            {"frmInsertRouteData.txtAddress1=A1:A3",
             "frmInsertRouteData.cmbRouteCalc=Trip Summary (miles)", "frmInsertRouteData.cmdOK"},
            "{=QIPRouteMP(0,10,A1:A3)}"},
        FormulaCase{
            "QIPLarkspanToolbar/Formulas/Insert QIPRouteMP Function",
            {"frmInsertRouteData.txtAddress1=02138", "frmInsertRouteData.txtAddress2=A2",
             "frmInsertRouteData.cmbRouteOption=Shortest Route",
             "frmInsertRouteData.cmbRouteCalc=Driving Time in Minutes", "frmInsertRouteData.cmdOK"},
            "=QIPRouteMP(1,2,\"02138\",A2)"},
        FormulaCase{"QIPLarkspan Functions.../Insert QIPLocateMP Function",
                    {"frmInsertLocateData.Option2=1", "frmInsertLocateData.txtStreet=1 Oxford St",
                     "frmInsertLocateData.txtCity=Cambridge", "frmInsertLocateData.txtState=MA",
                     "frmInsertLocateData.cmbCountry=United States",
                     "frmInsertLocateData.cmbFindOption=Latitude", "frmInsertLocateData.cmdOK"},
                    "=QIPLocateMP(1,\"1 Oxford St\",\"Cambridge\",\"MA\",\"\",\"US\")"},
        FormulaCase{"QIPLarkspanToolbar/Formulas/Insert QIPLocateMP Function",
                    {"frmInsertLocateData.txtAddress1=47.6 | -122.3",
                     "frmInsertLocateData.cmbFindOption=Latitude|Longitude",
                     "frmInsertLocateData.Check1=1", "frmInsertLocateData.cmdOK"},
                    "=QIPLocateMP(3,\"47.6 | -122.3\",,,,,1)"}));

TEST_F(MapsXlhost, TheRadiusArrayIsCountedAndComputes) {
    // Values: the ZIP codes within 100 miles of New York and their distances, a row each, the
    // block no longer than the count.
    Result r = Run({"run", book_, "--select", "C1", "--click",
                    std::string(kCellMenu) + "Insert QIPRadius Function", "--set",
                    "frmInsertZipCodeRadiusData.txtZipCode1=10001", "--set",
                    "frmInsertZipCodeRadiusData.txtRadius=100", "--press",
                    "frmInsertZipCodeRadiusData.cmdOK"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out.rfind("2138,,10001,0\n", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("#"), std::string::npos) << r.out;
}

TEST_F(MapsXlhost, MapsFromBothMenusLeaveTheirPictures) {
    // The drive-time zone around Chicago (A3), from the toolbar.
    Result r =
        MapUser("D2", std::string(kToolbar) + "Insert QIPRadius Function",
                {"frmInsertZipCodeRadiusData.txtZipCode1=A3",
                 "frmInsertZipCodeRadiusData.cmbResultOut=Insert DriveTime Map",
                 "frmInsertZipCodeRadiusData.txtRadius=2", "frmInsertZipCodeRadiusData.cmdOK"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err.find("] "), std::string::npos) << r.err;  // no message box
    sys::Bitmap zone = Picture();
    EXPECT_EQ(Pixel(zone, 400 + 8, 300), 0xFF0000u);  // red inside the zone
    EXPECT_EQ(Pixel(zone, 400 + 25, 300), 0xE8F0E0u);
    EXPECT_EQ(Pixel(zone, 5, 5), 0xE8F0E0u);

    // The radius circle around Cambridge, from the cell menu: its edge 210 pixels out.
    r = MapUser("D2", std::string(kCellMenu) + "Insert QIPRadius Function",
                {"frmInsertZipCodeRadiusData.txtZipCode1=02138",
                 "frmInsertZipCodeRadiusData.cmbResultOut=Insert Radius Map",
                 "frmInsertZipCodeRadiusData.txtRadius=5", "frmInsertZipCodeRadiusData.cmdOK"});
    EXPECT_EQ(r.rc, 0) << r.err;
    sys::Bitmap circle = Picture();
    EXPECT_EQ(Pixel(circle, 610, 300), 0u);
    EXPECT_EQ(Pixel(circle, 400, 90), 0u);
    EXPECT_EQ(Pixel(circle, 400, 300), 0xFF0000u);  // the pushpin

    // The route through the book's three places, from the cell menu.
    r = MapUser("D2", std::string(kCellMenu) + "Insert QIPRouteMP Function",
                {"frmInsertRouteData.txtAddress1=A1:A3",
                 "frmInsertRouteData.cmbRouteCalc=Insert Route Map", "frmInsertRouteData.cmdOK"});
    EXPECT_EQ(r.rc, 0) << r.err;
    sys::Bitmap route = Picture();
    int blue = 0;
    for (uint32_t p : route.pixels) blue += p == 0x0000FFu;
    EXPECT_GT(blue, 300);

    // A place by its coordinates, from the toolbar; then one that is not found.
    r = MapUser(
        "D2", std::string(kToolbar) + "Insert QIPLocateMP Function",
        {"frmInsertLocateData.txtAddress1=47.6 | -122.3",
         "frmInsertLocateData.cmbFindOption=Insert Location Map", "frmInsertLocateData.cmdOK"});
    EXPECT_EQ(r.rc, 0) << r.err;
    sys::Bitmap place = Picture();
    EXPECT_EQ(Pixel(place, 400, 300), 0xFF0000u);
    EXPECT_EQ(Pixel(place, 408, 292), 0xFFFFFFu);  // the balloon with the name

    r = User("D2", std::string(kCellMenu) + "Insert QIPLocateMP Function",
             {"frmInsertLocateData.txtAddress1=Nowhere At All",
              "frmInsertLocateData.cmbFindOption=Insert Location Map", "frmInsertLocateData.cmdOK",
              "OK"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("[Insert Location Map] Location Not Found! -> OK"), std::string::npos)
        << r.err;
}

TEST_F(MapsXlhost, HostsDrawingAtOnceEachInsertTheirOwnPicture) {
    QIP_IN_RELEASE_RUN_ONLY();
    const std::vector<std::string> centres = {"02138", "10001", "60601", "90210",
                                              "98101", "33101", "62701", "43017"};
    auto args = [&](const std::string& zip, const std::string& out) {
        return std::vector<std::string>{
            "run",      book_,
            "--select", "D2",
            "--click",  std::string(kCellMenu) + "Insert QIPRadius Function",
            "--set",    "frmInsertZipCodeRadiusData.txtZipCode1=" + zip,
            "--set",    "frmInsertZipCodeRadiusData.cmbResultOut=Insert Radius Map",
            "--set",    "frmInsertZipCodeRadiusData.txtRadius=5",
            "--press",  "frmInsertZipCodeRadiusData.cmdOK",
            "--out",    out};
    };
    auto path = [](const std::string& name, size_t i) {
        return (qiptest::Home() / (name + std::to_string(i))).string();
    };
    auto quoted = [](const std::string& s) {
        return "'" + runtime::Replace(s, "'", "'\\''") + "'";
    };

    std::vector<std::string> solo;
    for (size_t i = 0; i < centres.size(); ++i) {
        Result r = Run(args(centres[i], path("solo", i) + ".xlsx"));
        ASSERT_EQ(r.rc, 0) << r.err;
        solo.push_back(InsertedPicture(path("solo", i) + ".xlsx"));
        ASSERT_FALSE(solo.back().empty());
    }
    for (size_t i = 1; i < solo.size(); ++i) ASSERT_TRUE(solo[i] != solo[0]) << centres[i];

    // All eight at once, each with its exit code and its messages kept; a few rounds, as the
    // hosts must meet at the picture file to get in each other's way.
    for (int round = 0; round < 3; ++round) {
        std::string line;
        for (size_t i = 0; i < centres.size(); ++i) {
            std::string command = quoted(XLHOST);
            for (const std::string& a : args(centres[i], path("together", i) + ".xlsx"))
                command += " " + quoted(a);
            line += "( " + command + " >/dev/null 2>" + quoted(path("err", i)) + "; echo $? >" +
                    quoted(path("rc", i)) + " ) &\n";
        }
        line += "wait\n";
        qiptest::RunShell(line);
        for (size_t i = 0; i < centres.size(); ++i) {
            EXPECT_EQ(qiptest::ReadTextFile(path("rc", i)), "0\n") << centres[i];
            const std::string err = qiptest::ReadTextFile(path("err", i));
            EXPECT_EQ(err.find("Error"), std::string::npos) << centres[i] << ": " << err;
            // Compared whole; a difference is not printed, the pictures being large.
            EXPECT_TRUE(InsertedPicture(path("together", i) + ".xlsx") == solo[i])
                << "round " << round << ": not the picture of " << centres[i];
        }
    }
}

TEST_F(MapsXlhost, WithoutTheRoutePlannerTheMapSaysSo) {
    setenv("QIP_ROUTE_PLANNER", "NONE", 1);
    Result reg = Run({"register"});
    unsetenv("QIP_ROUTE_PLANNER");
    ASSERT_EQ(reg.rc, 0) << reg.err;
    Result r = User(
        "D2", std::string(kCellMenu) + "Insert QIPRouteMP Function",
        {"frmInsertRouteData.txtAddress1=A1:A3", "frmInsertRouteData.cmbRouteCalc=Insert Route Map",
         "frmInsertRouteData.cmdOK", "OK"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("[QIPLarkspan] Microsoft MapPoint Not Installed! -> OK"),
              std::string::npos)
        << r.err;
}

}  // namespace
