// The Get Data command as the user reaches it: the add-in loaded by the host at start-up, its
// toolbar button and Repeat items, the worksheet functions computing what was written.
#include "platform/com/com.h"
#include "runtime/convert.h"
#include "tests/fixtures/addin_registration.h"
#include "tests/getdata/getdata_fixture.h"

namespace gdtest {
namespace {

using runtime::Variant;

class AddinRunTest : public GetDataTest {
  protected:
    void SetUp() override {
        GetDataTest::SetUp();
        // Registration fills cookie_, which TearDown needs to revoke the class object.
        ASSERT_NO_FATAL_FAILURE(qiptest::RegisterAddinForStartUp(cookie_));
        app->LoadCOMAddIns();
        // The streamed front() is only evaluated when the assertion fails, that is when the list
        // is not empty.
        ASSERT_TRUE(app->LoadMessages().empty()) << app->LoadMessages().front();
    }
    void TearDown() override {
        // The base fixture is torn down first, and the class object is revoked only after that.
        GetDataTest::TearDown();
        com::RevokeClassObject(cookie_);
    }
    // A control is found by its slash-separated command bar path; the assertion ends the test if
    // the path is absent.
    void Click(const std::string& path) {
        auto control = app->CommandBars()->FindByPath(path);
        ASSERT_TRUE(control) << path;
        app->CommandBars()->Click(control);
    }
    uint32_t cookie_ = 0;
};

TEST_F(AddinRunTest, ToolbarButtonThenRepeatFromAnotherCell) {
    Put("A1", {Variant("Zip"), Variant("90210"), Variant("10001"), Variant("02138")});
    Select("A2");
    // The steps are queued before the click that opens frmMain. The blank entry leaves column C
    // empty between City in B and the map link in D.
    user.On("frmMain")
        .Set("ListView1", "City")
        .Press("cmdAdd")
        .Press("cmdAddBlank")
        .Set("ListView1", "Map - Google")
        .Press("cmdAdd")
        .Press("cmdOK");
    Click("QIPLarkspanToolbar/QIPLarkspan");
    EXPECT_EQ(Text("B1"), "City");
    EXPECT_EQ(Formula("B2"), "=QIPZipCode(A2,\"City\")");
    EXPECT_EQ(Text("B2"), "BEVERLY HILLS");
    EXPECT_EQ(Text("B4"), "CAMBRIDGE");
    EXPECT_TRUE(At("C3")->Value().IsEmpty());
    EXPECT_EQ(Text("D3"), "Google Map for 10001");

    // Repeat is enabled now; from the cell menu beside another list.
    Put("F5", {Variant("60601")});
    Select("F5");
    // Repeat writes the same three fields beside F5: City in G, nothing in H, the map link in I.
    Click("cell/QIPLarkspan Functions.../Repeat Last QIPLarkspan Query");
    EXPECT_EQ(Formula("G5"), "=QIPZipCode(F5,\"City\")");
    EXPECT_EQ(Text("G5"), "CHICAGO");
    EXPECT_EQ(Text("I5"), "Google Map for 60601");
}

// A row list across B3:C3, so the heading goes in A4 and the data under each code in row 4. The
// basic feed still writes QIPZipCode formulas.
TEST_F(AddinRunTest, BasicZipFeedRowList) {
    Databases("basic");
    Settings().SetIndexListOrientation("Rows");
    Put("B3", {Variant("90210"), Variant("60601")}, true);
    Select("B3");
    user.On("frmMain").Set("ListView1", "State").Press("cmdAdd").Press("cmdOK");
    Click("QIPLarkspanToolbar/QIPLarkspan");
    EXPECT_EQ(Text("A4"), "State");
    EXPECT_EQ(Formula("C4"), "=QIPZipCode(C3,\"State\")");
    EXPECT_EQ(Text("C4"), "IL");
}

}  // namespace
}  // namespace gdtest
