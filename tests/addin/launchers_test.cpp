// The dialog launchers: which dialog each item opens and what it is asked, in order.
#include <gtest/gtest.h>

#include "addin/frm_quick_start_guide.h"
#include "addin/mod_data.h"
#include "tests/addin/addin_fixture.h"

namespace addintest {
namespace {

using Calls_ = std::vector<std::string>;

// One cell-menu item and the exact calls its launcher must make on the parts, in order.
struct LaunchCase {
    const char* item;  // caption path under the cell-menu popup
    // Compared whole, so an extra, missing or reordered step fails the case.
    Calls_ calls;
};

class Launcher : public AddinTest, public ::testing::WithParamInterface<LaunchCase> {};

// A valid index is put in the active cell first, so that the data items pass the short test.
TEST_P(Launcher, PreparesShowsAndUnloadsItsDialog) {
    Start();
    Cell(runtime::Variant(10001.0));
    Click(std::string("cell/QIPLarkspan Functions.../") + GetParam().item);
    EXPECT_EQ(Calls(), GetParam().calls);
}

// Feed dialogs get the feed name between objExcel and LoadFields; for example,
// Feed("frmInsertCFData", "QIPTract") gives Load frmInsertCFData, objExcel, DataFeed=QIPTract,
// LoadFields, Show, Unload frmInsertCFData.
Calls_ Feed(const std::string& dialog, const std::string& feed) {
    return {"Load " + dialog, "objExcel", "DataFeed=" + feed,
            "LoadFields",     "Show",     "Unload " + dialog};
}
// Function dialogs get no feed name but call Loadvars after LoadFields.
Calls_ Function(const std::string& dialog) {
    return {"Load " + dialog, "objExcel", "LoadFields", "Loadvars", "Show", "Unload " + dialog};
}

// Three feeds share frmInsertCFData; FindZip and ZipList skip steps, so their lists are written
// out in full.
INSTANTIATE_TEST_SUITE_P(
    Items, Launcher,
    ::testing::Values(
        LaunchCase{"Insert QIPZipCode Data", Feed("frmInsertCFData", "QIPZipCode")},
        LaunchCase{"Additional Data Feeds/Insert QIPTract Data",
                   Feed("frmInsertCFData", "QIPTract")},
        LaunchCase{"Additional Data Feeds/Insert QIPCensus (2000)",
                   Feed("frmInsertCFData", "QIPCensus")},
        LaunchCase{"Additional Data Feeds/Insert QIPACSPlace Data",
                   Feed("frmInsertPlaceData", "QIPACSPlace")},
        LaunchCase{"Additional Data Feeds/Insert QIPCity Data",
                   Feed("frmInsertCityData", "QIPCity")},
        LaunchCase{"Additional Data Feeds/Insert QIPCounty Data",
                   Feed("frmInsertCountyData", "QIPCounty")},
        LaunchCase{"Additional Data Feeds/Insert QIPACSCounty Data",
                   Feed("frmInsertACSCountyData", "QIPACSCounty")},
        LaunchCase{"Insert QIPDistance Function", Function("frmInsertZipCodeDistanceData")},
        LaunchCase{"Insert QIPRadius Function", Function("frmInsertZipCodeRadiusData")},
        LaunchCase{"Insert QIPRouteMP Function", Function("frmInsertRouteData")},
        LaunchCase{"Insert QIPLocateMP Function", Function("frmInsertLocateData")},
        LaunchCase{"Insert QIPDistance2WP Function", Function("frmInsertDistanceWPData")},
        LaunchCase{"Insert QIPClosestZip Function", Function("frmInsertClosestZipData")},
        LaunchCase{
            "Insert QIPFindZip Function",
            {"Load frmInsertFindZipData", "objExcel", "Show", "Unload frmInsertFindZipData"}},
        LaunchCase{
            "Insert QIPZipList Function",
            {"Load frmInsertZipList", "objExcel", "Loadvars", "Show", "Unload frmInsertZipList"}}));

// Names are matched exactly, case included: the lower-case qipcity and an unlisted feed such as
// QIPCBSA both fall back to the general frmInsertCFData.
TEST(DataFeedDialog, OnlyExactNamesHaveTheirOwnDialog) {
    EXPECT_EQ(qip::DataFeedDialogName("QIPACSCounty"), "frmInsertACSCountyData");
    EXPECT_EQ(qip::DataFeedDialogName("QIPCounty"), "frmInsertCountyData");
    EXPECT_EQ(qip::DataFeedDialogName("qipcity"), "frmInsertCFData");
    EXPECT_EQ(qip::DataFeedDialogName("QIPCBSA"), "frmInsertCFData");
}

// A launcher unloads the modeless guide before it starts; Calls()[3] is Show because ZipList
// records Load, objExcel and Loadvars first.
TEST_F(AddinTest, LaunchersCloseTheQuickStartGuideFirst) {
    Start();
    Click("QIPLarkspanToolbar/Quick Start Guide");
    ASSERT_TRUE(qip::QuickStartGuide().Visible());
    Click("QIPLarkspanToolbar/Formulas/Insert QIPZipList Function");
    EXPECT_FALSE(qip::QuickStartGuide().IsLoaded());
    EXPECT_EQ(Calls()[3], "Show");
}

// LoadFields raises error 3024 with a description; the launcher shows that description in an
// OK-only box, skips Show and still unloads the dialog.
TEST_F(AddinTest, FeedDialogThatCannotBePreparedSaysWhyAndIsUnloaded) {
    Start();
    Cell(runtime::Variant(10001.0));
    Behaviour().failOn = "LoadFields";
    Behaviour().failure = runtime::Error(3024, "Could not find file 'QIPTract.mdb'.");
    user.Answer(forms::vbOK, std::string("Could not find file 'QIPTract.mdb'."), forms::vbOKOnly,
                std::string("QIPLarkspan"));
    Click("cell/QIPLarkspan Functions.../Additional Data Feeds/Insert QIPTract Data");
    EXPECT_EQ(Calls(), (Calls_{"Load frmInsertCFData", "objExcel", "DataFeed=QIPTract",
                               "LoadFields", "Unload frmInsertCFData"}));
    EXPECT_EQ(user.PendingAnswers(), 0u);
}

// A failing Loadvars in a function dialog shows no box; Show is skipped, but the Unload is still
// recorded.
TEST_F(AddinTest, FunctionDialogThatCannotBePreparedIsUnloadedSilently) {
    Start();
    Behaviour().failOn = "Loadvars";
    Click("cell/QIPLarkspan Functions.../Insert QIPClosestZip Function");
    EXPECT_EQ(Calls(), (Calls_{"Load frmInsertClosestZipData", "objExcel", "LoadFields", "Loadvars",
                               "Unload frmInsertClosestZipData"}));
    EXPECT_TRUE(user.Boxes().empty());
}

}  // namespace
}  // namespace addintest
