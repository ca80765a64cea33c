// End to end through the spreadsheet host program: the add-in library and the worksheet-function
// library registered, a CSV list of ZIP codes opened, the toolbar button clicked and the dialog
// answered from the command line.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/fixtures/fixture_db.h"
#include "tests/support/child_process.h"
#include "tests/support/test_home.h"

namespace {

std::string Shell(const std::string& command) {
    return qiptest::RunShell(command).out;
}

class XlhostGetData : public ::testing::Test {
  protected:
    void SetUp() override {
        qiptest::InstallFixtureDatabases("full");
        std::string out =
            Shell("'" QIP_XLHOST "' register '" QIP_FUNCTIONS_LIB "' '" QIP_ADDIN_LIB "' 2>&1");
        ASSERT_NE(out.find("libQIPLarkspan.so"), std::string::npos) << out;
        workbook = (qiptest::Home() / "zips.csv").string();
        std::ofstream(workbook) << "Zip\n90210\n10001\n02138\n";
    }
    // The sheet the run prints (what it says on the error stream, such as the data update notice
    // it closed, is not part of it).
    std::string Run(const std::string& actions) {
        return Shell("'" QIP_XLHOST "' run '" + workbook + "' " + actions);
    }
    std::string workbook;
};

TEST_F(XlhostGetData, ToolbarRequestWritesFormulasThatCompute) {
    std::string actions =
        "--select A2 --set frmMain.ListView1=City,State --press frmMain.cmdAdd "
        "--press frmMain.cmdAddBlank --set frmMain.ListView1=Map\\ -\\ MapQuest --press "
        "frmMain.cmdAdd "
        "--press frmMain.cmdOK --click QIPLarkspan";
    EXPECT_EQ(Run(actions),
              "Zip,City,State,,Map - MapQuest\n"
              "90210,BEVERLY HILLS,CA,,MapQuest Map for 90210\n"
              "10001,NEW YORK,NY,,MapQuest Map for 10001\n"
              "2138,CAMBRIDGE,MA,,MapQuest Map for 02138\n");
    std::string formulas = Run(actions + " --formulas");
    EXPECT_NE(formulas.find("=QIPZipCode(A2,\"\"City\"\")"), std::string::npos) << formulas;
}

TEST_F(XlhostGetData, TheSelectedListsRightClickMenuAddsBlanksAndRemovesItems) {
    std::string picture = (qiptest::Home() / "menu.png").string();
    std::string actions =
        "--select A2 --set frmMain.ListView1=City --press frmMain.cmdAdd "
        "--menu 'frmMain.ListView2=Add Blank=" +
        picture +
        "' "
        "--set frmMain.ListView1=State --press frmMain.cmdAdd --set frmMain.ListView2=City "
        "--menu 'frmMain.ListView2=Remove Selected Items' "
        "--press frmMain.cmdOK --click QIPLarkspan";
    std::string out = Run(actions);
    EXPECT_EQ(out.substr(0, out.find('\n')), "Zip,,State") << out;
    std::ifstream png(picture, std::ios::binary);
    char magic[4] = {};
    png.read(magic, 4);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");

    // An item the menu does not have fails the run and names what it shows.
    out = Shell("'" QIP_XLHOST "' run '" + workbook +
                "' --select A2 --menu 'frmMain.ListView2=Nothing' --press frmMain.cmdCancel "
                "--click QIPLarkspan 2>&1; echo \"rc=$?\"");
    EXPECT_NE(
        out.find("has no item \"Nothing\"; it shows \"Add Blank\", \"Remove Selected Items\""),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("rc=1"), std::string::npos) << out;
}

// A main file damaged where the dialog reads its fields: the dialog names the damage instead of
// showing no fields.
TEST_F(XlhostGetData, TheDialogNamesADamagedDatabase) {
    qiptest::DamageDatabase(qiptest::FixtureFolder() / "QIPZipData.mdb");
    const std::string out =
        Run("--select A2 --set frmMain.ListView1=City --press frmMain.cmdAdd --press "
            "frmMain.cmdOK --click QIPLarkspan 2>&1");
    EXPECT_NE(out.find("[QIPLarkspan] Unrecognized database format."), std::string::npos) << out;
}

}  // namespace
