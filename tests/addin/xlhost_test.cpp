// The add-in in the host program: registered, loaded at start-up and driven from the command line.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/fixtures/fixture_db.h"
#include "tests/support/child_process.h"
#include "tests/support/test_home.h"

namespace {

// Runs xlhost with the test's home; returns what it printed on both streams, and its exit code
// in rc when asked.
std::string Xlhost(const std::string& args, int* rc = nullptr) {
    std::string cmd = "QIP_NO_BROWSER=1 " + (qiptest::BinaryDir() / "bin" / "xlhost").string() +
                      " " + args + " 2>&1";
    qiptest::ProcessResult r = qiptest::RunShell(cmd);
    if (rc) *rc = r.rc;
    return r.out;
}

TEST(AddinInXlhost, CommandsRunFromTheCommandLine) {
    qiptest::InstallFixtureDatabases("full");
    ASSERT_NE(Xlhost("register").find("libQIPLarkspan.so"), std::string::npos);
    auto book = qiptest::Home() / "book.csv";
    std::ofstream(book) << "Zip\n10001\nTerror Lake\n";

    // An empty cell: Get Data refuses with the two-line message.
    std::string out = Xlhost("run " + book.string() + " --select A5 --click QIPLarkspan");
    EXPECT_NE(
        out.find("[Missing Required Data] The selected cell must contain a valid data index.\r\n"
                 "Please enter your data"),
        std::string::npos)
        << out;

    // A data item refuses a text with "error" in it, with the one-line message.
    out = Xlhost("run " + book.string() +
                 " --select A3 --click \"QIPLarkspan Functions.../Insert QIPZipCode Data\"");
    EXPECT_NE(
        out.find("[Missing Required Data] The selected cell must contain a valid data index. ->"),
        std::string::npos)
        << out;
    EXPECT_EQ(out.find("could not be loaded"), std::string::npos) << out;

    // A formula item opens its dialog, which writes its formula into the active cell.
    out = Xlhost("run " + book.string() +
                 " --select B2 --click \"QIPLarkspan Functions.../Insert QIPDistance Function\""
                 " --set frmInsertZipCodeDistanceData.txtZipCode1=10001"
                 " --set frmInsertZipCodeDistanceData.txtZipCode2=90210"
                 " --press frmInsertZipCodeDistanceData.cmdOK --formulas");
    EXPECT_NE(out.find("10001,\"=QIPDistance(\"\"10001\"\",\"\"90210\"\")\""), std::string::npos)
        << out;
    EXPECT_EQ(out.find("is missing"), std::string::npos) << out;
}

// The complete data files and the add-ins registered; returns the path of a workbook holding csv.
std::string ReadyWithBook(const std::string& csv) {
    qiptest::InstallFixtureDatabases("full");
    Xlhost("register");
    auto book = qiptest::Home() / "book.csv";
    std::ofstream(book) << csv;
    return book.string();
}

// A step naming a control or list item the dialog does not have fails the run, naming it; the
// dialog is cancelled, and the failed run prints no sheet.
TEST(AddinInXlhost, StepsTheDialogsCannotTakeFailTheRun) {
    const std::string book = ReadyWithBook("Zip\n10001\n");
    const std::pair<std::string, std::string> cases[] = {
        {" --click \"Insert QIPDistance Function\" --set frmInsertZipCodeDistanceData.txtNoSuch=1"
         " --press frmInsertZipCodeDistanceData.cmdOK",
         "has no control txtNoSuch"},
        {" --click QIPLarkspan --set frmMain.ListView1=Nowhere"
         " --press frmMain.cmdAdd --press frmMain.cmdOK",
         "has no item 'Nowhere'"},
    };
    for (const auto& [steps, named] : cases) {
        int rc = 0;
        std::string out = Xlhost("run " + book + " --select A2" + steps, &rc);
        EXPECT_EQ(rc, 1) << out;
        EXPECT_NE(out.find(named), std::string::npos) << out;
        EXPECT_EQ(out.find("90210"), std::string::npos) << out;  // no sheet
    }
}

// Buttons shown by their face alone are clicked by their tooltip.
TEST(AddinInXlhost, FaceOnlyToolbarButtonsAreClickedByTheirTooltip) {
    const std::string book = ReadyWithBook("Zip,City\n10001\n90210\n");
    int rc = 1;
    std::string out = Xlhost("run " + book +
                                 " --select A2 --click QIPLarkspan --set frmMain.ListView1=City"
                                 " --press frmMain.cmdAdd --press frmMain.cmdOK --select A3"
                                 " --click \"QIPLarkspanToolbar/Repeat Last QIPLarkspan Query\"",
                             &rc);
    EXPECT_EQ(rc, 0) << out;
    // The second row is filled by the repeat alone.
    EXPECT_NE(out.find("\n90210,BEVERLY HILLS\n"), std::string::npos) << out;
    for (const char* tooltip : {"\"Application Settings\"", "\"(Product Website)\""}) {
        out = Xlhost("run " + book + " --click " + tooltip, &rc);
        EXPECT_EQ(rc, 0) << tooltip << ": " << out;
    }
}

}  // namespace

namespace {

TEST(AddinInXlhost, TractFeedWithoutItsFileSaysWhy) {
    qiptest::InstallFixtureDatabases("no-tract");
    Xlhost("register");
    auto book = qiptest::Home() / "book.csv";
    std::ofstream(book) << "Tract\n6037700100\n";
    std::string out = Xlhost("run " + book.string() +
                             " --select A2 --click \"Additional Data Feeds/Insert QIPTract Data\"");
    EXPECT_NE(out.find("[QIPLarkspan] "), std::string::npos) << out;
}

}  // namespace

namespace {

TEST(AddinInXlhost, MenusShowTheToolbarAndTheCellMenu) {
    qiptest::InstallFixtureDatabases("basic");
    Xlhost("register");
    std::string out = Xlhost("menus");
    EXPECT_NE(out.find("QIPLarkspanToolbar\n"
                       "  QIPLarkspan\n"
                       "  (Repeat Last QIPLarkspan Query) [disabled]\n"
                       "  (Application Settings)\n"
                       "  Help File\n"
                       "  Quick Start Guide\n"
                       "  (Product Website)\n"
                       "  Formulas\n"
                       "    Repeat Last QIPLarkspan Query [disabled]\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("  QIPLarkspan Functions...\n"
                       "    Repeat Last QIPLarkspan Query [disabled]\n"),
              std::string::npos)
        << out;
    // Without the premium tables: the feeds are disabled or hidden, in the copy too.
    const std::string feeds =
        "Additional Data Feeds [disabled]\n"
        "      Insert QIPAreaCode Data [disabled]\n"
        "      Insert QIPState Data [disabled]\n"
        "      Insert QIPCounty Data [disabled]\n"
        "      Insert QIPCity Data [disabled]\n"
        "      Insert QIPCensus2010 [hidden]\n";
    size_t first = out.find(feeds);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find(feeds, first + 1), std::string::npos) << out;
}

}  // namespace
