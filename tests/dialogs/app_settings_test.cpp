// The Application Settings dialog: the versions, the restart number, the end of the map
// pictures' route planner on a version change, reopening while it is open and the two dialogs
// it opens.
#include "dialogs/frm_settings.h"
#include "tests/dialogs/settings_dialogs_fixture.h"

namespace dlgtest {
namespace {

using qip::frmSettings;

// The scripted user keys each chain of steps on this form name, and the last test compares the
// same string with the order of user.Shown().
constexpr const char* kSettingsForm = "frmSettings";

// Steps receive the base forms::Form. The reference dynamic_cast throws std::bad_cast if a
// different form is showing, so a wrong form fails loudly instead of being read as frmSettings.
frmSettings& SettingsDialog(forms::Form& form) {
    return dynamic_cast<frmSettings&>(form);
}

// Steps are queued first, and Open then shows the dialog so the scripted user performs them. quits
// counts calls of the callback handed to ShowSettingsDialog, and gtest builds a new fixture for
// each test.
class AppSettings : public SettingsDialogTest {
  public:
    forms::ScriptedUser::Steps Steps() { return user.On(kSettingsForm); }
    // What the toolbar button does; the quit of the map pictures' route planner is counted.
    void Open() {
        qip::ShowSettingsDialog([this] { ++quits; });
    }
    // The snapshot is taken as a step, while the dialog is showing. Test-set values stored before
    // Open are therefore already part of before_.
    forms::ScriptedUser::Action KeepRegistry() {
        return [this](forms::Form&) { before_ = RegistryText(); };
    }
    void ExpectNothingWritten() { EXPECT_EQ(RegistryText(), before_); }

    int quits = 0;

  private:
    std::string before_;
};

// Nothing is stored, so the version list shows its first entry and the restart box shows 5000
// unchecked.
TEST_F(AppSettings, ShowsTheStoredValuesModeless) {
    Steps().Do([](forms::Form& form) {
        frmSettings& f = SettingsDialog(form);
        EXPECT_EQ(f.Caption(), "Application Settings");
        EXPECT_FALSE(f.IsModal());
        EXPECT_EQ(f.cmbMapPoint.ListCount(), 3);
        EXPECT_EQ(f.cmbMapPoint.Text(), "Default");
        EXPECT_EQ(f.chkRestart.Value(), forms::vbUnchecked);
        EXPECT_EQ(f.txtRestart.Text(), "5000");
    });
    // Open returns with the form still loaded and visible, which is what makes the dialog
    // modeless.
    Open();
    EXPECT_TRUE(qip::SettingsForm().Visible());
}

// OK writes the three settings; the route planner of the map pictures ends only when the
// version differs from the one the dialog was opened with.
struct OkCase {
    // stored is the version value before opening, chosen is the list text picked, written is the
    // value expected after OK, and quits is the expected callback count.
    const char* stored;
    const char* chosen;
    const char* written;
    int quits;
};

class AppSettingsOk : public AppSettings, public ::testing::WithParamInterface<OkCase> {};

TEST_P(AppSettingsOk, WritesAndEndsTheRoutePlannerOnAVersionChange) {
    const OkCase& c = GetParam();
    Store("MapPoint", c.stored);
    Steps()
        .Set("cmbMapPoint", c.chosen)
        .Set("chkRestart", "1")
        .Set("txtRestart", "250")
        .Press("cmdOK");
    Open();
    // OK unloads the form, so nothing is left for TearDown to find.
    EXPECT_FALSE(qip::SettingsForm().IsLoaded());
    EXPECT_EQ(Stored("MapPoint"), c.written);
    EXPECT_EQ(Stored("MPRestart"), "1");
    EXPECT_EQ(Stored("RestartNum"), "250");
    EXPECT_EQ(quits, c.quits);
}

// The cases show the list maps "Default" to 0, "MapPoint North America" to 1 and "MapPoint Europe"
// to 2. For example, going from 0 to Europe writes "2" and quits once, while 1 to North America
// writes "1" with no quit.
INSTANTIATE_TEST_SUITE_P(Versions, AppSettingsOk,
                         ::testing::Values(OkCase{"0", "MapPoint Europe", "2", 1},
                                           OkCase{"2", "Default", "0", 1},
                                           OkCase{"1", "MapPoint North America", "1", 0},
                                           OkCase{"0", "Default", "0", 0}));

TEST_F(AppSettings, CancelAndTheCloseBoxWriteAndEndNothing) {
    // Both ways of dismissing the dialog are checked in one fixture. quits and the registry must
    // still be unchanged on the second pass.
    for (bool closeBox : {false, true}) {
        auto steps = Steps()
                         .Do(KeepRegistry())
                         .Set("cmbMapPoint", "MapPoint Europe")
                         .Set("chkRestart", "1")
                         .Set("txtRestart", "12");
        if (closeBox)
            steps.Close();
        else
            steps.Press("cmdCancel");
        Open();
        EXPECT_FALSE(qip::SettingsForm().IsLoaded());
        ExpectNothingWritten();
        EXPECT_EQ(quits, 0);
    }
}

struct RestartCase {
    const char* text;
    const char* message;
};

class AppSettingsRestart : public AppSettings, public ::testing::WithParamInterface<RestartCase> {};

// ExpectMissing queues the message answer before Open. The dialog must stay up with focus back in
// the restart box, and it must not write the version change or end the route planner.
TEST_P(AppSettingsRestart, ABadRestartNumberIsRefused) {
    const RestartCase& c = GetParam();
    ExpectMissing(c.message);
    Steps()
        .Do(KeepRegistry())
        .Set("cmbMapPoint", "MapPoint Europe")
        .Set("txtRestart", c.text)  // pasted: the box has no change filter
        .Press("cmdOK")
        .Do([](forms::Form& form) { EXPECT_TRUE(form.Visible()); })
        .Do(FocusIs("txtRestart"));
    Open();
    ExpectNothingWritten();
    EXPECT_EQ(quits, 0);
}

// Empty and non-numeric text share one message, while zero and negative numbers get the "> 0"
// message.
INSTANTIATE_TEST_SUITE_P(
    Texts, AppSettingsRestart,
    ::testing::Values(
        RestartCase{"", "You must enter a restart number in order to continue."},
        RestartCase{"12x", "You must enter a restart number in order to continue."},
        RestartCase{"-5", "You must enter a restart number > 0 in order to continue."},
        // 0 would restart the route planner at every call.
        RestartCase{"0", "You must enter a restart number > 0 in order to continue."}));

// TypeText goes through the key filter, unlike Set. From "1a-2.3,45678" only digits are kept, and
// input stops at six digits, so 7 and 8 are dropped.
TEST_F(AppSettings, TheRestartBoxTakesSixDigitsTyped) {
    Steps()
        .Set("txtRestart", "")
        .Do([](forms::Form& form) {
            forms::TypeText("1a-2.3,45678");
            EXPECT_EQ(SettingsDialog(form).txtRestart.Text(), "123456");
        })
        .Close();
    // The chain ends with Close so the form unloads and no steps are pending at TearDown.
    Open();
}

// The first Open queues no closing step, so the form stays loaded. The second Open reselects the
// stored "1" but keeps the typed 77. Quitting is judged against that first version, 1, so choosing
// Default (0) quits once.
TEST_F(AppSettings, OpeningAgainWhileOpenChoosesTheStoredVersionAndKeepsTheRest) {
    Store("MapPoint", "1");
    Steps().Set("cmbMapPoint", "MapPoint Europe").Set("txtRestart", "77");
    Open();
    Steps()
        .Do([](forms::Form& form) {
            frmSettings& f = SettingsDialog(form);
            EXPECT_EQ(f.cmbMapPoint.Text(), "MapPoint North America");
            EXPECT_EQ(f.txtRestart.Text(), "77");
        })
        // The version it was first opened with still decides the quit.
        .Set("cmbMapPoint", "Default")
        .Press("cmdOK");
    Open();
    EXPECT_EQ(Stored("RestartNum"), "77");
    EXPECT_EQ(quits, 1);
}

// Each sub-dialog has its own chain and is cancelled at once. The Do step runs after both close,
// which shows the settings form is still up, and Shown() records the opening order.
TEST_F(AppSettings, OpensTheRouteOptionsAndTheGetDataSettingsModally) {
    user.On("frmRouteOptions").Press("cmdCancel");
    user.On("frmMainSettings").Press("cmdCancel");
    Steps().Press("cmdSettings").Press("Command1").Do([](forms::Form& form) {
        EXPECT_TRUE(form.Visible());
    });
    Open();
    EXPECT_EQ(user.Shown(),
              (std::vector<std::string>{kSettingsForm, "frmRouteOptions", "frmMainSettings"}));
}

}  // namespace
}  // namespace dlgtest
