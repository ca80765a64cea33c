// The add-in in the host program: registered, loaded at start-up and driven from the command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "tests/fixtures/fixture_db.h"
#include "tests/support/test_home.h"

namespace {

// Runs xlhost with the test's home; returns what it printed on both streams.
std::string Xlhost(const std::string& args) {
    std::string cmd = "QIP_NO_BROWSER=1 " + (qiptest::BinaryDir() / "bin" / "xlhost").string() +
                      " " + args + " 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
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
