/*
 * Tests for the forms layer. Each test builds a small Form subclass and drives it in one of four
 * ways: through Load, Show, Hide and Unload; through property setters; through simulated input
 * such as window messages, key presses and clicks; or through a ScriptedUser that acts on forms
 * while they are shown modally. The checks cover the order of events written to the shared gLog,
 * control state, the numbers of thrown runtime::Error values, and pixels of PNG snapshots read
 * back with libpng. Handlers are connected in constructors, Designer sets design-time properties
 * and Form_Load adds run-time content, so an unload followed by a load starts again from the
 * Designer values. The fixture resets both layers and clears gLog before every test.
 */
#include "platform/forms/forms.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/forms/testing.h"
#include "platform/gdi/gdi.h"
#include "platform/system/system.h"
#include "runtime/convert.h"
#include "tests/platform/forms/test_user.h"
#include "tests/support/child_process.h"
#include "tests/support/test_home.h"
#include "tests/support/xlsx_package.h"

namespace {

using namespace forms;

// Shared event log that every frmTest handler appends to as "<form name>.<control>.<event> ...".
// Tests compare whole vectors against it, so both the set and the order of raised events are
// checked.
std::vector<std::string> gLog;

// Test form whose handlers only log or filter keys. The Name() prefix on each entry lets two
// instances, such as frmOuter and frmInner, share gLog and still be told apart.
class frmTest : public Form {
  public:
    explicit frmTest(std::string name = "frmTest") : Form(std::move(name)) {
        // Logs ListIndex as Click sees it, so the entry records which item the change selected.
        cmbList.Click.Connect([this] {
            gLog.push_back(Name() + ".cmbList.Click " + std::to_string(cmbList.ListIndex()));
        });
        opt1.Click.Connect([this] { gLog.push_back(Name() + ".opt1.Click"); });
        opt2.Click.Connect([this] { gLog.push_back(Name() + ".opt2.Click"); });
        optOther.Click.Connect([this] { gLog.push_back(Name() + ".optOther.Click"); });
        chkFlag.Click.Connect([this] {
            gLog.push_back(Name() + ".chkFlag.Click " + std::to_string(chkFlag.Value()));
        });
        // Logs only when logFocus is set, so focus moves in other tests do not add entries to
        // their exact gLog expectations.
        txtName.LostFocus.Connect([this] {
            if (logFocus) gLog.push_back(Name() + ".txtName.LostFocus");
        });
        // The key code arrives by reference, and setting it to 0 discards the key. Backspace (8)
        // and '0' to '9' pass. For example, typing "1a2" leaves "12" because 'a' becomes 0.
        txtName.KeyPress.Connect([](int16_t& k) {
            if (k != 8 && (k < '0' || k > '9')) k = 0;  // digits only
        });
        // By default OK hides the form, which is what lets a modal Show return. A test can put its
        // own action in onOK, and then the form stays shown unless that action hides it.
        cmdOK.Click.Connect([this] {
            gLog.push_back(Name() + ".cmdOK.Click");
            if (onOK)
                onOK();
            else
                Hide();
        });
        cmdCancel.Click.Connect([this] {
            gLog.push_back(Name() + ".cmdCancel.Click");
            Hide();
        });
    }
    // Frame1 is the container of opt1 and opt2 (the third constructor argument). optOther sits
    // directly on the form, so it belongs to a separate option group.
    Frame Frame1{*this, "Frame1"};
    OptionButton opt1{*this, "opt1", &Frame1};
    OptionButton opt2{*this, "opt2", &Frame1};
    OptionButton optOther{*this, "optOther"};
    ComboBox cmbList{*this, "cmbList"};
    CheckBox chkFlag{*this, "chkFlag"};
    TextBox txtName{*this, "txtName"};
    CommandButton cmdOK{*this, "cmdOK"};
    CommandButton cmdCancel{*this, "cmdCancel"};
    // Replaces cmdOK's default Hide when set.
    std::function<void()> onOK;
    // Copied into QueryUnload's cancel argument. A nonzero value keeps the form loaded.
    int16_t cancelQuery = 0;
    // Counts Form_Load calls across loads of the same object.
    int loads = 0;
    bool logFocus = false;

  protected:
    // Design-time properties. MaxLength(3) caps typed text, TabIndex 0 gives txtName the first
    // focus on Show, Default and Cancel bind Enter and Escape to the two buttons, and "&OK" makes
    // Alt+O an access key.
    void Designer() override {
        Caption("Test");
        cmbList.Style(vbComboDropdownList);
        txtName.Move(100, 100, 1000, 300);
        txtName.MaxLength(3);
        txtName.TabIndex(0);
        cmdOK.Caption("&OK");
        cmdOK.Default(true);
        cmdOK.Move(100, 600, 1000, 400);
        cmdOK.TabIndex(1);
        cmdCancel.Caption("Cancel");
        cmdCancel.Cancel(true);
        cmdCancel.Move(1200, 600, 1000, 400);
    }
    // Items are added on every load. Because a reload starts from an empty list, a second load
    // gives 3 items, not 6.
    void Form_Load() override {
        ++loads;
        gLog.push_back(Name() + ".Load");
        cmbList.AddItem("Default");
        cmbList.AddItem("North America");
        cmbList.AddItem("Europe");
    }
    // The mode is logged so the unload test can tell the close box (mode 0) from Unload() (mode
    // 1).
    void Form_QueryUnload(int16_t& cancel, int16_t mode) override {
        gLog.push_back(Name() + ".QueryUnload " + std::to_string(mode));
        cancel = cancelQuery;
    }
    void Form_Unload(int16_t&) override { gLog.push_back(Name() + ".Unload"); }
};

class FormsTest : public ::testing::Test {
  protected:
    // Resets the platform and forms state and empties gLog, so tests do not see each other's state
    // and every log expectation starts from nothing.
    void SetUp() override {
        sys::ResetForTests();
        forms::ResetForTests();
        gLog.clear();
    }
    // Resets the forms state after each test as well.
    void TearDown() override { forms::ResetForTests(); }
    // Failures of the scripted user fail the test.
    static ScriptedUser::FailureHandler Strict() {
        // ADD_FAILURE is nonfatal, so the script keeps running and every later failure is reported
        // too.
        return [](const std::string& m) { ADD_FAILURE() << m; };
    }
};

// Checks that valid indices raise Click, that out-of-range ones raise error 380 and leave the
// choice alone, that Text selects items, and that Clear resets the choice without raising Click.
TEST_F(FormsTest, ComboListIndexRaisesClickAndRefusesOutOfRange) {
    frmTest f;
    f.Load();
    f.cmbList.ListIndex(1);
    EXPECT_EQ(gLog.back(), "frmTest.cmbList.Click 1");
    EXPECT_EQ(f.cmbList.Text(), "North America");
    // With three items the valid indices are 0 to 2. The value 3 is one past the end, and -2 is
    // below -1, which means no choice.
    for (int16_t bad : {int16_t(3), int16_t(-2)}) {
        try {
            f.cmbList.ListIndex(bad);
            ADD_FAILURE() << "ListIndex " << bad << " was taken";
        } catch (const runtime::Error& e) {
            EXPECT_EQ(e.Number(), 380);
        }
    }
    // Both refused indices left the earlier choice in place.
    EXPECT_EQ(f.cmbList.ListIndex(), 1);
    // A drop-down list's Text selects its item (with Click); an unknown text raises.
    f.cmbList.Text("Europe");
    EXPECT_EQ(f.cmbList.ListIndex(), 2);
    EXPECT_EQ(gLog.back(), "frmTest.cmbList.Click 2");
    EXPECT_THROW(f.cmbList.Text("Asia"), runtime::Error);
    // Inserting before the chosen item keeps the choice; Clear forgets it without a Click.
    f.cmbList.AddItem("First", 0);
    EXPECT_EQ(f.cmbList.Text(), "Europe");
    // The log size is taken first, so an unchanged size proves that Clear raised no Click.
    size_t before = gLog.size();
    f.cmbList.Clear();
    EXPECT_EQ(f.cmbList.ListIndex(), -1);
    EXPECT_EQ(gLog.size(), before);
}

// SetFocus needs the form shown and the control enabled and visible, including through its
// container. The hidden case raises error 5.
TEST_F(FormsTest, SetFocusRaisesOnAHiddenFormOrADisabledControl) {
    frmTest f;
    f.Load();
    try {
        f.txtName.SetFocus();  // loaded, not shown
        ADD_FAILURE() << "SetFocus on a hidden form";
    } catch (const runtime::Error& e) {
        EXPECT_EQ(e.Number(), 5);
    }
    f.Show(vbModeless);
    f.txtName.SetFocus();
    EXPECT_TRUE(f.txtName.HasFocus());
    EXPECT_EQ(f.ActiveControl(), &f.txtName);
    f.cmdOK.Enabled(false);
    EXPECT_THROW(f.cmdOK.SetFocus(), runtime::Error);
    // opt1's own Visible is untouched, yet it can no longer take focus.
    f.Frame1.Visible(false);  // a hidden container hides what it holds
    EXPECT_THROW(f.opt1.SetFocus(), runtime::Error);
    f.Hide();
    EXPECT_THROW(f.txtName.SetFocus(), runtime::Error);
}

// Setting one option button clears the others in its own container only. Each set raises Click,
// but clearing raises nothing.
TEST_F(FormsTest, OptionButtonsAreExclusiveWithinTheirContainer) {
    frmTest f;
    f.Load();
    f.optOther.Value(true);
    f.opt1.Value(true);
    // opt2 clears opt1 because both are in Frame1. optOther is in another group and stays set.
    f.opt2.Value(true);
    EXPECT_FALSE(f.opt1.Value());
    EXPECT_TRUE(f.opt2.Value());
    EXPECT_TRUE(f.optOther.Value());  // another container
    EXPECT_EQ(gLog, (std::vector<std::string>{"frmTest.Load", "frmTest.optOther.Click",
                                              "frmTest.opt1.Click", "frmTest.opt2.Click"}));
    f.opt2.Value(false);
    EXPECT_EQ(gLog.size(), 4u);  // clearing raises nothing
}

// Setting the same value twice logs once. ClickControl toggles from 1 to 0 and logs again. A value
// of 3 is refused.
TEST_F(FormsTest, CheckBoxRaisesClickOnChangesOnly) {
    frmTest f;
    f.Show(vbModeless);
    f.chkFlag.Value(1);
    f.chkFlag.Value(1);
    ClickControl(f.chkFlag);
    EXPECT_EQ(f.chkFlag.Value(), 0);
    EXPECT_EQ(gLog, (std::vector<std::string>{"frmTest.Load", "frmTest.chkFlag.Click 1",
                                              "frmTest.chkFlag.Click 0"}));
    EXPECT_THROW(f.chkFlag.Value(3), runtime::Error);
}

// Checks that MouseMove reports the held buttons and that a button press becomes a click only if
// it is released inside the client area.
TEST_F(FormsTest, AMouseMoveReportsTheHeldButtonsAndOnlyAReleaseInsideClicks) {
    frmTest f;
    f.Show(vbModeless);
    win::HWND h = f.chkFlag.hWnd();
    std::vector<int16_t> moves;
    f.chkFlag.MouseMove.Connect(
        [&](int16_t button, int16_t, float, float) { moves.push_back(button); });
    // The MK_ flags in wParam arrive as the vb button mask in MouseMove's first argument.
    win::SendMessage(h, win::WM_MOUSEMOVE, win::MK_RBUTTON | win::MK_MBUTTON, 0);
    EXPECT_EQ(moves, std::vector<int16_t>{vbRightButton | vbMiddleButton});
    // The client area's first pixel is inside; its right edge is outside.
    ClickAt(f.chkFlag, 0, 0);
    EXPECT_EQ(f.chkFlag.Value(), vbChecked);
    win::RECT r{};
    win::GetClientRect(h, &r);
    // The press is inside at (1,1), but the release is at r.right, the first column past the
    // client area. No click follows, so the box stays checked.
    win::SendMessage(h, win::WM_LBUTTONDOWN, win::MK_LBUTTON, win::MAKELPARAM(1, 1));
    win::SendMessage(h, win::WM_LBUTTONUP, 0, win::MAKELPARAM(r.right, 1));
    EXPECT_EQ(f.chkFlag.Value(), vbChecked);
}

// A modal Show returns only when its form is hidden, and a second modal form shown from a handler
// returns first. The scripted steps run per form name when that form is shown.
TEST_F(FormsTest, ModalFormShownFromAModalFormReturnsInOrder) {
    frmTest outer("frmOuter"), inner("frmInner");
    // When frmOuter's OK is pressed, it shows frmInner modally. After frmInner returns, frmOuter
    // hides itself, which lets its own Show return.
    outer.onOK = [&] {
        gLog.push_back("inner shows");
        inner.Show(vbModal);
        gLog.push_back("inner returned");
        outer.Hide();
    };
    ScriptedUser user(Strict());
    user.On("frmOuter").Press("cmdOK");
    // frmInner has no onOK, so its OK hides it and inner.Show returns into outer's handler.
    user.On("frmInner").Set("chkFlag", "1").Press("cmdOK");
    outer.Show(vbModal);
    gLog.push_back("outer returned");
    EXPECT_EQ(gLog, (std::vector<std::string>{"frmOuter.Load", "frmOuter.cmdOK.Click",
                                              "inner shows", "frmInner.Load",
                                              "frmInner.chkFlag.Click 1", "frmInner.cmdOK.Click",
                                              "inner returned", "outer returned"}));
    EXPECT_FALSE(outer.Visible());
    EXPECT_TRUE(outer.IsLoaded());  // hidden, not unloaded
    EXPECT_EQ(user.Shown(), (std::vector<std::string>{"frmOuter", "frmInner"}));
    EXPECT_EQ(user.PendingSteps(), 0u);
    // Showing an already visible form modally is refused.
    EXPECT_THROW(
        {
            outer.Show(vbModeless);
            outer.Show(vbModal);
        },
        runtime::Error);
}

// Checks that a refused close box keeps the form loaded, and that after Unload a new Load starts
// from the Designer values, not from the last run-time state.
TEST_F(FormsTest, UnloadAsksQueryUnloadAndLoadStartsFromTheDefinitionAgain) {
    frmTest f;
    f.Load();
    f.cmbList.ListIndex(2);
    // A caption set at run time is the window's text until the form unloads.
    f.chkFlag.Caption("Flag");
    EXPECT_EQ(win::GetWindowText(f.chkFlag.hWnd()), "Flag");
    // With cancelQuery set to 1, the close box's QueryUnload (mode 0) cancels and CloseBox returns
    // false.
    f.cancelQuery = 1;
    EXPECT_FALSE(f.CloseBox());
    EXPECT_TRUE(f.IsLoaded());
    f.cancelQuery = 0;
    EXPECT_TRUE(f.Unload());
    EXPECT_FALSE(f.IsLoaded());
    // After unload the run-time items and the run-time caption are gone. The Designer gave chkFlag
    // no caption, so it reads "".
    EXPECT_EQ(f.cmbList.ListCount(), 0);
    EXPECT_EQ(f.chkFlag.Caption(), "");
    f.Load();
    EXPECT_EQ(f.cmbList.ListCount(), 3);  // not six: the list started empty
    EXPECT_EQ(f.cmbList.ListIndex(), -1);
    // The design-time Style survives the reload.
    EXPECT_EQ(f.cmbList.Style(), vbComboDropdownList);
    EXPECT_EQ(f.loads, 2);
    EXPECT_EQ(gLog, (std::vector<std::string>{"frmTest.Load", "frmTest.cmbList.Click 2",
                                              "frmTest.QueryUnload 0", "frmTest.QueryUnload 1",
                                              "frmTest.Unload", "frmTest.Load"}));
}

// Checks that queued answers meet boxes in order, and that an unexpected or different box is
// reported through the handler but still answered.
TEST_F(FormsTest, ScriptedUserAnswersBoxesAndReportsWhatItDidNotExpect) {
    std::vector<std::string> failures;
    ScriptedUser user([&](const std::string& m) { failures.push_back(m); });
    // Queues the expected text, buttons and title, and the answer to return.
    user.Answer(vbYes, "Proceed?", vbYesNo, "Alert");
    EXPECT_EQ(MsgBox("Proceed?", vbYesNo, "Alert"), vbYes);
    EXPECT_TRUE(failures.empty());
    // A box without an answer: reported, and it gets its default answer.
    EXPECT_EQ(MsgBox("Out of bounds", vbYesNo), vbNo);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("Out of bounds"), std::string::npos);
    // A box that differs from the one expected is reported and still answered.
    user.Answer(vbOK, "Expected text");
    EXPECT_EQ(MsgBox("Other text", vbOKOnly | vbExclamation, "Missing Required Data"), vbOK);
    EXPECT_EQ(failures.size(), 2u);
    // Boxes() records every box shown in order, answered or not, with its title and buttons.
    ASSERT_EQ(user.Boxes().size(), 3u);
    EXPECT_EQ(user.Boxes()[1].title, "QIPLarkspan");  // no title: the application's
    EXPECT_EQ(user.Boxes()[2].buttons, vbOKOnly | vbExclamation);
}

// The three steps fail in different ways: an unknown control, a list text that is not in the list,
// and a form still shown when the script runs out. In the last case the user closes the form
// through its close box.
TEST_F(FormsTest, ScriptedUserReportsAFormLeftOpenAndStepsThatFail) {
    std::vector<std::string> failures;
    ScriptedUser user([&](const std::string& m) { failures.push_back(m); });
    frmTest f;
    // The third step, "12" into the digits-only box, succeeds and adds no failure.
    user.On("frmTest").Set("nothere", "1").Set("cmbList", "Asia").Set("txtName", "12");
    f.Show(vbModal);  // returns: the user closes it with the close box
    EXPECT_FALSE(f.IsLoaded());
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_NE(failures[0].find("no control nothere"), std::string::npos);
    EXPECT_NE(failures[1].find("Asia"), std::string::npos);
    EXPECT_NE(failures[2].find("left open"), std::string::npos);
    EXPECT_EQ(gLog.back(), "frmTest.Unload");
}

// qiptest::TestUser turns an unexpected box into a nonfatal gtest failure. The macro checks that
// exactly that failure occurred and that it names the box's text.
TEST_F(FormsTest, TheTestUserFailsTheTestOnAnUnexpectedBox) {
    EXPECT_NONFATAL_FAILURE(
        {
            qiptest::TestUser user;
            MsgBox("Nobody expects this");
        },
        "Nobody expects this");
}

// With no scripted user, a modal form closes at once and boxes return their default answer.
TEST_F(FormsTest, WithoutAUserModalFormsCloseAndBoxesTakeTheirDefault) {
    frmTest f;
    f.Show(vbModal);
    EXPECT_FALSE(f.IsLoaded());
    // Without a close box the show still returns, with the form hidden.
    f.Load();
    // With no control box the form cannot be closed, so the modal Show returns with the form
    // hidden but still loaded.
    f.ControlBox(false);
    f.Show(vbModal);
    EXPECT_TRUE(f.IsLoaded());
    EXPECT_FALSE(f.Visible());
    // The default answers expected here are vbCancel for vbOKCancel and vbOK for a plain box.
    EXPECT_EQ(MsgBox("x", vbOKCancel), vbCancel);
    EXPECT_EQ(MsgBox("x"), vbOK);
}

// Command-line steps have the form "<form>.<control>=<value>". The form name matches regardless of
// case ("FRMTEST"), and only the first '=' splits the control from the value.
TEST_F(FormsTest, CommandLineStepsBecomeScriptSteps) {
    ScriptedUser user(Strict(), false);
    AddCommandLineStep(user, "--set", "frmTest.cmbList=Europe");
    AddCommandLineStep(user, "--set", "frmTest.txtName=a=b");  // the value keeps its "="
    AddCommandLineStep(user, "--press", "FRMTEST.cmdOK");
    AddCommandLineStep(user, "--answer", "yes");
    std::vector<std::string> typed;
    // This Do step is queued after the command-line steps. The --press hides the form first, so
    // the Do step remains pending.
    user.On("frmTest").Do(
        [&](Form& f) { typed.push_back(static_cast<frmTest&>(f).txtName.Text()); });
    frmTest f;
    f.Show(vbModal);
    EXPECT_EQ(f.cmbList.Text(), "Europe");
    EXPECT_EQ(typed, (std::vector<std::string>{}));  // the OK hid the form: later steps wait
    EXPECT_EQ(user.PendingSteps(), 1u);
    EXPECT_EQ(f.txtName.Text(), "a=b");
    // The --answer step answers this later box.
    EXPECT_EQ(MsgBox("Sure?", vbYesNo), vbYes);
    // Each of these is malformed in some way: a set with no value, a set with no form part, an
    // empty form name, a press with no control, an unknown answer, or an unknown option.
    for (auto [opt, arg] :
         std::vector<std::pair<std::string, std::string>>{{"--set", "frmTest.cmbList"},
                                                          {"--set", "cmbList=1"},
                                                          {"--set", ".x=1"},
                                                          {"--press", "frmTest"},
                                                          {"--press", "frmTest."},
                                                          {"--answer", "Maybe"},
                                                          {"--click", "x"}}) {
        EXPECT_THROW(AddCommandLineStep(user, opt, arg), std::invalid_argument)
            << opt << " " << arg;
    }
    EXPECT_TRUE(IsCommandLineStepOption("--answer"));
    EXPECT_FALSE(IsCommandLineStepOption("--select"));
}

// Checks that --snapshot saves the named control's client area as a PNG, that a missing control is
// a recorded failure rather than a thrown error, and that badly formed arguments are rejected.
TEST_F(FormsTest, SnapshotStepsSaveWhatAControlShows) {
    ScriptedUser user({}, false);
    std::string shot = (qiptest::Home() / "ok.png").string();
    // Paints one red pixel at (2,1) in cmdOK before the snapshot step runs, to mark a known spot
    // in the picture.
    user.On("frmTest").Do([](Form& f) {
        win::HWND h = static_cast<frmTest&>(f).cmdOK.hWnd();
        win::HDC dc = win::GetDC(h);
        win::SetPixel(dc, 2, 1, win::RGB(255, 0, 0));
        win::ReleaseDC(h, dc);
    });
    AddCommandLineStep(user, "--snapshot", "frmTest.cmdOK=" + shot);
    AddCommandLineStep(user, "--snapshot", "frmTest.nothing=" + shot + "2");
    // Pressing Cancel hides the form so that the modal Show returns.
    AddCommandLineStep(user, "--press", "frmTest.cmdCancel");
    frmTest f;
    f.Show(vbModal);
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, shot.c_str()));
    img.format = PNG_FORMAT_RGB;
    std::vector<png_byte> buf(PNG_IMAGE_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr));
    win::RECT rc;
    win::GetClientRect(f.cmdOK.hWnd(), &rc);
    EXPECT_GT(rc.right, 10);
    // The picture's size equals the client rectangle, not the window's.
    EXPECT_EQ(img.width, uint32_t(rc.right));
    EXPECT_EQ(img.height, uint32_t(rc.bottom));
    // Offset of the RGB pixel at column 2, row 1, with three bytes per pixel and rows of width
    // pixels. For example, with a width of 66 the offset is (66 + 2) * 3 = 204.
    size_t red = (1 * img.width + 2) * 3;
    EXPECT_EQ(std::vector<int>(buf.begin() + long(red), buf.begin() + long(red) + 3),
              (std::vector<int>{255, 0, 0}));
    // The user was built with an empty failure handler, so failures are read back from Failures().
    ASSERT_EQ(user.Failures().size(), 1u);  // the control that is not there
    EXPECT_NE(user.Failures()[0].find("no control nothing"), std::string::npos);
    for (const char* bad : {"frmTest.cmdOK", "=x.png", "frmTest.=x.png", "frmTest.cmdOK="})
        EXPECT_THROW(AddCommandLineStep(user, "--snapshot", bad), std::invalid_argument) << bad;
}

// A user control that paints its surface red when the form shows it.
class RedControl : public UserControl {
  public:
    using UserControl::UserControl;
    // Type name reported for this user control.
    std::string TypeName() const override { return "RedControl"; }

  protected:
    // Paints when the form shows the control. The rectangle covers ScaleWidth by ScaleHeight from
    // the origin, and the brush is deleted and the DC released after the fill.
    void UserControl_Show() override {
        win::HDC dc = win::GetDC(hWnd());
        win::HBRUSH red = win::CreateSolidBrush(win::RGB(255, 0, 0));
        win::RECT r{0, 0, ScaleWidth(), ScaleHeight()};
        win::FillRect(dc, &r, red);
        win::DeleteObject(red);
        win::ReleaseDC(hWnd(), dc);
    }
};

// 400 x 300 pixels; the controls' places are given in pixels below (15 twips each).
class frmPicture : public Form {
  public:
    // A form of fixed controls whose expected pixels are checked in the whole-form snapshot test.
    frmPicture() : Form("frmPicture") {}
    ListBox lstItems{*this, "lstItems"};
    CheckBox chkOn{*this, "chkOn"};
    CheckBox chkOff{*this, "chkOff"};
    OptionButton optOn{*this, "optOn"};
    OptionButton optOff{*this, "optOff"};
    ListView lvwFields{*this, "lvwFields"};
    Label lblHidden{*this, "lblHidden"};
    RedControl usrRed{*this, "usrRed"};

  protected:
    // Every coordinate is pixels times 15 twips. The form is 400 by 300 pixels and the hidden
    // label sits to the right of the list view.
    void Designer() override {
        Caption("Picture");
        Move(0, 0, 400 * 15, 300 * 15);
        lstItems.Move(10 * 15, 10 * 15, 100 * 15, 100 * 15);
        chkOn.Move(120 * 15, 10 * 15, 100 * 15, 20 * 15);
        chkOff.Move(120 * 15, 40 * 15, 100 * 15, 20 * 15);
        optOn.Move(120 * 15, 70 * 15, 100 * 15, 20 * 15);
        optOff.Move(120 * 15, 100 * 15, 100 * 15, 20 * 15);
        lvwFields.Move(10 * 15, 120 * 15, 200 * 15, 100 * 15);
        lblHidden.Move(240 * 15, 120 * 15, 40 * 15, 40 * 15);
        lblHidden.BackColor(0x0000FF);
        lblHidden.Visible(false);
        usrRed.Move(240 * 15, 10 * 15, 40 * 15, 40 * 15);
    }
    // Run-time state the snapshot must show: "two" chosen in the list, chkOn checked, and optOn
    // set after optOff, so optOn ends up set and optOff cleared.
    void Form_Load() override {
        for (const char* item : {"one", "two", "three"}) lstItems.AddItem(item);
        lstItems.ListIndex(1);
        chkOn.Value(vbChecked);
        optOff.Value(true);
        optOn.Value(true);
        lvwFields.View(lvwReport);
        lvwFields.FullRowSelect(true);
        // A single 180-pixel column. Item 2, "State", is chosen (item indices start at 1).
        lvwFields.ColumnHeaders().Add(std::nullopt, "", "Fields", 180 * 15);
        for (const char* item : {"City", "State"})
            lvwFields.ListItems().Add(std::nullopt, "", item);
        lvwFields.ListItems()[2]->Selected(true);
    }
};

// Takes a picture of the whole window and samples pixels at known offsets from the Designer layout
// to check the caption bar, the face color, list highlights, marks, the user control and a hidden
// label.
TEST_F(FormsTest, AWholeFormSnapshotDrawsTheFormAndItsControls) {
    std::string shot = (qiptest::Home() / "form.png").string();
    ScriptedUser user(Strict());
    // The expected COLOR_HIGHLIGHT rows are checked with the list view holding focus.
    user.On("frmPicture").Do([](Form& f) { static_cast<frmPicture&>(f).lvwFields.SetFocus(); });
    AddCommandLineStep(user, "--snapshot", "frmPicture=" + shot);
    user.On("frmPicture").Close();
    frmPicture f;
    f.Show(vbModal);

    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, shot.c_str()));
    img.format = PNG_FORMAT_RGB;
    std::vector<png_byte> buf(PNG_IMAGE_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr));
    // 400 and 300 pixels are the form's 6000 by 4500 twips divided by 15.
    ASSERT_EQ(img.width, 400u);  // the whole window, frame and caption included
    ASSERT_EQ(img.height, 300u);
    // The client area starts inside the 3-pixel frame, under the caption: 25 pixels in all.
    auto at = [&](int x, int y) {
        // Row-major RGB layout: pixel (x,y) starts at (y * width + x) * 3.
        size_t i = (size_t(y) * img.width + size_t(x)) * 3;
        return win::RGB(buf[i], buf[i + 1], buf[i + 2]);
    };
    auto client = [&](int x, int y) { return at(3 + x, 22 + y); };
    EXPECT_EQ(at(4, 4), win::GetSysColor(win::COLOR_ACTIVECAPTION));  // the caption bar
    EXPECT_EQ(client(300, 250), win::GetSysColor(win::COLOR_BTNFACE));

    // The list box's chosen row (13 high inside its 2-pixel edge) is highlighted.
    EXPECT_EQ(client(100, 12 + 6), win::GetSysColor(win::COLOR_WINDOW));
    EXPECT_EQ(client(100, 12 + 13 + 6), win::GetSysColor(win::COLOR_HIGHLIGHT));
    EXPECT_EQ(client(100, 12 + 26 + 6), win::GetSysColor(win::COLOR_WINDOW));

    // A check box's mark, 13 x 13 and centred in its height; an option button's dot.
    auto marked = [&](int top) {
        int ink = 0;
        for (int y = top + 3; y < top + 10; ++y)
            for (int x = 123; x < 130; ++x)
                ink += client(x, y) != win::GetSysColor(win::COLOR_WINDOW);
        return ink;
    };
    EXPECT_GT(marked(10 + 3), 3);
    EXPECT_EQ(marked(40 + 3), 0);
    // The option buttons' dots are 5 pixels in from left 120 and 4 + 5 pixels below their tops of
    // 70 and 100. The set one draws COLOR_WINDOWTEXT and the cleared one draws COLOR_WINDOW.
    EXPECT_EQ(client(120 + 5, 70 + 4 + 5), win::GetSysColor(win::COLOR_WINDOWTEXT));
    EXPECT_EQ(client(120 + 5, 100 + 4 + 5), win::GetSysColor(win::COLOR_WINDOW));

    // The list view: its column header, then the chosen row highlighted across the column.
    EXPECT_EQ(client(150, 122 + 3), win::GetSysColor(win::COLOR_BTNFACE));
    EXPECT_EQ(client(150, 140 + 8), win::GetSysColor(win::COLOR_WINDOW));
    EXPECT_EQ(client(150, 140 + 17 + 8), win::GetSysColor(win::COLOR_HIGHLIGHT));

    // The user control as it painted itself; the hidden label not at all.
    EXPECT_EQ(client(250, 20), win::RGB(255, 0, 0));
    EXPECT_EQ(client(250, 130), win::GetSysColor(win::COLOR_BTNFACE));
}

// Date pickers in custom formats, each showing one value; their texts are what the picture draws.
class frmPickers : public Form {
  public:
    // One picker's Format, CustomFormat, value, and the text it is expected to draw.
    struct Case {
        int32_t format;
        const char* custom;
        runtime::Date value;
        const char* shown;
    };
    // One DTPicker per case, named dtp0, dtp1 and so on. They are held by unique_ptr so that each
    // picker keeps its address while the vector grows.
    explicit frmPickers(std::vector<Case> cases) : Form("frmPickers"), cases_(std::move(cases)) {
        for (size_t i = 0; i < cases_.size(); ++i)
            pickers_.push_back(std::make_unique<DTPicker>(*this, "dtp" + std::to_string(i)));
    }

  protected:
    void Designer() override {
        Caption("Pickers");
        // The form is 40 pixels plus 24 per case high. Pickers are 21 pixels high and start 24
        // pixels apart.
        Move(0, 0, 200 * 15, (40 + 24 * int(cases_.size())) * 15);
        for (size_t i = 0; i < cases_.size(); ++i) {
            DTPicker& p = *pickers_[i];
            p.Move(8 * 15, (8 + 24 * int(i)) * 15, 170 * 15, 21 * 15);
            p.Format(cases_[i].format);
            p.CustomFormat(cases_[i].custom);
            p.UpDown(true);
            p.Value(runtime::Variant(cases_[i].value));
        }
    }

  private:
    std::vector<Case> cases_;
    std::vector<std::unique_ptr<DTPicker>> pickers_;
};

TEST_F(FormsTest, ADatePickerShowsItsValueInItsFormat) {
    // Builds a date-time by adding TimeSerial's fraction of a day to DateSerial's serial.
    auto at = [](int y, int mo, int d, int h, int mi, int s) {
        runtime::Date date = runtime::DateSerial(y, mo, d);
        date.serial += runtime::TimeSerial(h, mi, s);
        return date;
    };
    runtime::Date morning = at(2024, 3, 5, 9, 0, 0);  // a Tuesday
    // With "h" and "tt", 0:30 shows as "12:30 AM" and 12:30 as "12:30 PM". "H" counts 24 hours, a
    // single "t" gives one letter, quoted text is literal, and '' stands for an apostrophe.
    std::vector<frmPickers::Case> cases = {
        {dtpCustom, "h':'mm' 'tt", morning, "9:00 AM"},
        {dtpCustom, "h':'mm' 'tt", at(2024, 3, 5, 17, 5, 0), "5:05 PM"},
        {dtpCustom, "h':'mm' 'tt", at(2024, 3, 5, 0, 30, 0), "12:30 AM"},
        {dtpCustom, "h':'mm' 'tt", at(2024, 3, 5, 12, 30, 0), "12:30 PM"},
        {dtpCustom, "H'h 'm'm", at(2024, 3, 5, 4, 0, 0), "4h 0m"},
        {dtpCustom, "H'h 'm'm", at(2024, 3, 5, 0, 15, 0), "0h 15m"},
        {dtpCustom, "HH:mm:ss t", at(2024, 3, 5, 13, 7, 9), "13:07:09 P"},
        {dtpCustom, "dddd, MMMM d, yyyy", morning, "Tuesday, March 5, 2024"},
        {dtpCustom, "ddd dd MMM yy", morning, "Tue 05 Mar 24"},
        {dtpCustom, "'It''s' M/d", morning, "It's 3/5"},
        {dtpTime, "", morning, "9:00:00 AM"},
        {dtpShortDate, "", morning, "3/5/2024"},
        {dtpCustom, "", morning, "3/5/2024"},  // no format yet: the short date
    };
    frmPickers f(cases);
    f.Show(vbModeless);
    std::vector<std::string> heard;
    // Records every text drawn while the picture is made, in drawing order.
    win::SetTextListener([&](const std::string& text) { heard.push_back(text); });
    ASSERT_TRUE(SaveFormPicture(f, (qiptest::Home() / "pickers.png").string()));
    win::SetTextListener(nullptr);
    // The caption bar's buttons come first, then the caption and the pickers in order.
    std::vector<std::string> want = {"Pickers"};
    for (const auto& c : cases) want.push_back(c.shown);
    // Drops everything before the caption, which is the caption bar buttons' texts.
    heard.erase(heard.begin(), std::find(heard.begin(), heard.end(), "Pickers"));
    EXPECT_EQ(heard, want);
    f.Hide();
}

// The kinds of controls the dialogs are made of, as pictures show them: a frame with controls
// inside it, text boxes, command buttons, date pickers and disabled controls. Places in pixels.
class frmReviewed : public Form {
  public:
    // A form of the controls dialogs use, matched pixel for pixel against a stored picture.
    frmReviewed() : Form("frmReviewed") {}
    Frame fraOptions{*this, "fraOptions"};
    Label lblName{*this, "lblName", &fraOptions};
    TextBox txtName{*this, "txtName", &fraOptions};
    OptionButton optColumn{*this, "optColumn", &fraOptions};
    OptionButton optRow{*this, "optRow", &fraOptions};
    CheckBox chkHeadings{*this, "chkHeadings", &fraOptions};
    CommandButton cmdOK{*this, "cmdOK"};
    CommandButton cmdCancel{*this, "cmdCancel"};
    CommandButton cmdHelp{*this, "cmdHelp"};
    TextBox txtLocked{*this, "txtLocked"};
    Label lblOff{*this, "lblOff"};
    DTPicker dtpStart{*this, "dtpStart"};
    DTPicker dtpWait{*this, "dtpWait"};

  protected:
    void Designer() override {
        // Converts pixel places to twips at 15 per pixel.
        auto px = [](int left, int top, int width, int height, Control& c) {
            c.Move(left * 15, top * 15, width * 15, height * 15);
        };
        Caption("Reviewed Controls");
        BorderStyle(vbFixedDouble);
        // No caption buttons and no check marks: their symbols are smoothed glyphs of an outline
        // font, whose grey levels may change with FreeType's version; every text here is drawn
        // from a bitmap font.
        ControlBox(false);
        Move(0, 0, 340 * 15, 250 * 15);
        fraOptions.Caption("Index List");
        fraOptions.Font(MakeFont("MS Sans Serif", 8.25, true));
        px(8, 6, 210, 140, fraOptions);
        lblName.Caption("&Name:");
        px(10, 24, 50, 16, lblName);
        txtName.Text("Springfield");
        px(64, 20, 136, 21, txtName);
        optColumn.Caption("Indices are listed in a column");
        px(10, 48, 190, 17, optColumn);
        optRow.Caption("Indices are listed in a row");
        px(10, 68, 190, 17, optRow);
        chkHeadings.Caption("Show row headings on every printed page");
        chkHeadings.Enabled(false);
        px(10, 92, 150, 34, chkHeadings);
        cmdOK.Caption("OK");
        cmdOK.Default(true);
        px(228, 10, 96, 26, cmdOK);
        cmdCancel.Caption("Cancel");
        cmdCancel.Cancel(true);
        px(228, 42, 96, 26, cmdCancel);
        cmdHelp.Caption("&Help");
        cmdHelp.Enabled(false);
        px(228, 74, 96, 26, cmdHelp);
        txtLocked.Text("15");
        txtLocked.Enabled(false);
        px(8, 156, 60, 21, txtLocked);
        lblOff.Caption("minutes after driving");
        lblOff.Enabled(false);
        px(76, 159, 140, 16, lblOff);
        dtpStart.Format(dtpCustom);
        dtpStart.CustomFormat("h':'mm' 'tt");
        dtpStart.UpDown(true);
        px(8, 188, 100, 21, dtpStart);
        dtpWait.Format(dtpCustom);
        dtpWait.CustomFormat("H'h 'm'm");
        dtpWait.UpDown(true);
        dtpWait.Enabled(false);
        px(120, 188, 100, 21, dtpWait);
    }
    void Form_Load() override {
        optColumn.Value(true);
        dtpStart.Value(runtime::Variant(runtime::Date{runtime::TimeSerial(9, 30, 0)}));
        dtpWait.Value(runtime::Variant(runtime::Date{runtime::TimeSerial(0, 15, 0)}));
    }
};

// Compares the picture of a form with a reviewed one in tests/fixtures/pictures, pixel for
// pixel: the classic faces' letters are bitmaps, so the same drawing gives the same pixels. On a
// difference the new picture stays in the test's home (QIP_KEEP_TEST_HOME=1 keeps the home) to
// be looked at and, once judged right, copied over the reviewed one.
void ExpectReviewedPicture(const Form& form, const std::string& name) {
    win::SetTestFontLetters(true);  // as pictures for people are drawn
    std::string shot = (qiptest::Home() / name).string();
    ASSERT_TRUE(SaveFormPicture(form, shot));
    // Turned off again so that later drawing is not affected.
    win::SetTestFontLetters(false);
    qiptest::PngPicture got = qiptest::ReadPng(qiptest::ReadTextFile(shot));
    qiptest::PngPicture want = qiptest::ReadPng(
        qiptest::ReadTextFile((qiptest::SourceDir() / "tests/fixtures/pictures" / name).string()));
    ASSERT_FALSE(want.rgb.empty()) << "no reviewed picture " << name;
    ASSERT_EQ(got.width, want.width) << shot;
    ASSERT_EQ(got.height, want.height) << shot;
    size_t differ = 0, first = 0;
    // Compares three bytes per pixel. differ++ == 0 is true only for the first mismatch, so first
    // holds that pixel's index, which is reported as x = first % width and y = first / width.
    for (size_t i = 0; i < got.rgb.size(); i += 3)
        if (!std::equal(&got.rgb[i], &got.rgb[i] + 3, &want.rgb[i]) && differ++ == 0) first = i / 3;
    EXPECT_EQ(differ, 0u) << name << " differs from the reviewed picture first at x "
                          << first % got.width << ", y " << first / got.width << "; see " << shot;
}

// Cancel gets focus before the picture, so the picture shows that focus state.
TEST_F(FormsTest, AFormsPictureMatchesItsReviewedPicture) {
    frmReviewed f;
    f.Show(vbModeless);
    f.cmdCancel.SetFocus();
    ExpectReviewedPicture(f, "reviewed-controls.png");
    f.Hide();
}

// Typed keys pass through KeyPress and then MaxLength. A click moves focus before the button's
// Click runs, so LostFocus comes first.
TEST_F(FormsTest, TypingGoesThroughKeyPressAndMaxLengthAndClickingMovesTheFocusFirst) {
    frmTest f;
    f.onOK = [&] { gLog.push_back("OK sees " + f.txtName.Text()); };
    f.logFocus = true;
    f.Show(vbModeless);
    ASSERT_TRUE(f.txtName.HasFocus());  // lowest tab index
    // The handler drops 'a' and '.'. The digits left are "12345", and MaxLength(3) keeps "123".
    TypeText("1a2.345");
    EXPECT_EQ(f.txtName.Text(), "123");  // letters dropped by the handler, the rest by MaxLength
    PressKey(win::VK_BACK);
    EXPECT_EQ(f.txtName.Text(), "12");
    gLog.clear();
    ClickControl(f.cmdOK);
    EXPECT_EQ(gLog, (std::vector<std::string>{"frmTest.txtName.LostFocus", "frmTest.cmdOK.Click",
                                              "OK sees 12"}));
    // The scripted user steps into the box as a user would, so leaving it for OK raises LostFocus.
    ScriptedUser user(Strict());
    // The script first moves focus off the text box and clears the log, so entering "77" and then
    // pressing OK produces LostFocus before Click.
    user.On("frmTest")
        .Do([](Form& form) {
            static_cast<frmTest&>(form).cmdCancel.SetFocus();
            gLog.clear();
        })
        .Set("txtName", "77")
        .Press("cmdOK");
    f.Hide();
    // This OK also hides the form, so the modal Show returns.
    f.onOK = [&] {
        gLog.push_back("OK sees " + f.txtName.Text());
        f.Hide();
    };
    gLog.clear();
    f.Show(vbModal);
    EXPECT_EQ(gLog, (std::vector<std::string>{"frmTest.txtName.LostFocus", "frmTest.cmdOK.Click",
                                              "OK sees 77"}));
}

// Enter and Alt+O reach the Default button and Escape reaches the Cancel button. onOK does
// nothing, so the form hides only at Escape.
TEST_F(FormsTest, EnterEscapeAndAccessKeysReachTheirButtons) {
    frmTest f;
    f.onOK = [] {};
    f.Show(vbModeless);
    gLog.clear();
    PressKey(win::VK_RETURN);
    PressKey('O', vbAltMask);
    PressKey(win::VK_ESCAPE);
    EXPECT_EQ(gLog, (std::vector<std::string>{"frmTest.cmdOK.Click", "frmTest.cmdOK.Click",
                                              "frmTest.cmdCancel.Click"}));
    EXPECT_FALSE(f.Visible());
}

// Two list views wired for drag and drop, a polling timer, and an UpDown with a text buddy.
class frmLists : public Form {
  public:
    frmLists() : Form("frmLists") {
        // Builds "ListView1?" followed by each selected item's index and "|". With A and C
        // selected this gives "ListView1?1|3|".
        ListView1.OLEStartDrag.Connect([this](runtime::Ref<DataObject> d, int32_t&) {
            std::string t = "ListView1?";
            for (auto& i : ListView1.ListItems())
                if (i->Selected()) t += std::to_string(i->Index()) + "|";
            d->Clear();
            d->SetData(t, vbCFText);
        });
        // Records the dragged text and the item under the drop point, or "end" if the point is on
        // no item.
        ListView2.OLEDragDrop.Connect([this](runtime::Ref<DataObject> d, int32_t&, int16_t /*b*/,
                                             int16_t, float x, float y) {
            auto hit = ListView2.HitTest(x, y);
            dropped = runtime::CStr(d->GetData(vbCFText)) + " at " + (hit ? hit->Text() : "end");
        });
        tmrPoll.Tick.Connect([this] { ++ticks; });
    }
    ListView ListView1{*this, "ListView1"};
    ListView ListView2{*this, "ListView2"};
    Timer tmrPoll{*this, "tmrPoll"};
    TextBox txtBuddy{*this, "txtBuddy"};
    UpDown UpDown1{*this, "UpDown1"};
    std::string dropped;
    int ticks = 0;

  protected:
    // Both list views show report view, allow several selected items, drag automatically and
    // accept drops manually. The timer interval is 1000, and the UpDown keeps to 5 through 100 and
    // writes into txtBuddy.
    void Designer() override {
        for (ListView* lv : {&ListView1, &ListView2}) {
            lv->View(lvwReport);
            lv->MultiSelect(true);
            lv->Width(4000);
            lv->OLEDragMode(ccOLEDragAutomatic);
            lv->OLEDropMode(ccOLEDropManual);
        }
        tmrPoll.Interval(1000);
        UpDown1.Min(5);
        UpDown1.Max(100);
        UpDown1.Buddy(&txtBuddy);
    }
};

// Checks ordering, keys, sorting and selection in ListItems. Add(2, ...) puts "State" between
// "Zip" and "city". Keys must be unique, and index 4 of three items raises.
TEST_F(FormsTest, ListViewKeepsItemsInOrderWithKeysSortingAndSelection) {
    frmLists f;
    f.Load();
    auto& items = f.ListView1.ListItems();
    items.Add(std::nullopt, "", "Zip");
    items.Add(std::nullopt, "k", "city");
    auto state = items.Add(2, "", "State");
    state->Tag("QIPZipCode");
    EXPECT_EQ(state->Index(), 2);
    EXPECT_EQ(items.Item(runtime::Variant("k"))->Text(), "city");
    EXPECT_THROW(items.Add(std::nullopt, "k", "again"), runtime::Error);
    EXPECT_THROW(items.Item(runtime::Variant(int32_t(4))), runtime::Error);
    f.ListView1.Sorted(true);
    // After sorting, the order ignores case: city, State, Zip. Adding "Area" then makes it Area,
    // city, State, Zip.
    EXPECT_EQ(items[1]->Text(), "city");  // without regard to case
    EXPECT_EQ(items[2]->Text(), "State");
    items.Add(std::nullopt, "", "Area");  // a sorted list stays sorted
    EXPECT_EQ(items[1]->Text(), "Area");
    // Selects items by their texts, so Zip (4) and State (3) are selected and Area is not.
    f.ListView1.ScriptSet("Zip, State");
    EXPECT_TRUE(items[4]->Selected());
    EXPECT_TRUE(items[3]->Selected());
    EXPECT_FALSE(items[1]->Selected());
    EXPECT_EQ(f.ListView1.SelectedItem()->Text(), "Zip");
    EXPECT_THROW(f.ListView1.ScriptSet("Nowhere"), runtime::Error);
    // Removing Zip, the item SelectedItem pointed at, leaves no SelectedItem.
    items.Remove(runtime::Variant(int32_t(4)));
    EXPECT_EQ(f.ListView1.SelectedItem(), nullptr);
    EXPECT_EQ(items.Count(), 3);
    // After the removal, item 2 is "city". A point ten rows lower hits nothing.
    auto [x, y] = f.ListView1.ItemPoint(2);
    EXPECT_EQ(f.ListView1.HitTest(x, y)->Text(), "city");
    EXPECT_EQ(f.ListView1.HitTest(x, y + 10 * ListView::kItemHeight), nullptr);
}

// The source's OLEStartDrag data reaches the target's OLEDragDrop. A drop on row 2 of ListView2
// hits "Y", and a drop 5 rows lower hits nothing.
TEST_F(FormsTest, DragAndDropCarriesTheSourceDataToTheTarget) {
    frmLists f;
    f.Load();
    for (const char* t : {"A", "B", "C"}) f.ListView1.ListItems().Add(std::nullopt, "", t);
    f.ListView2.ListItems().Add(std::nullopt, "", "X");
    f.ListView2.ListItems().Add(std::nullopt, "", "Y");
    f.ListView1.ScriptSet("A,C");
    auto [x, y] = f.ListView2.ItemPoint(2);
    EXPECT_TRUE(DragDrop(f.ListView1, f.ListView2, x, y));
    EXPECT_EQ(f.dropped, "ListView1?1|3| at Y");
    EXPECT_TRUE(DragDrop(f.ListView1, f.ListView2, x, y + 5 * ListView::kItemHeight));
    EXPECT_EQ(f.dropped, "ListView1?1|3| at end");
    // Data from elsewhere reaches the handler as it is: without text, GetData raises in it.
    auto foreign = runtime::Make<DataObject>();
    EXPECT_THROW(DropData(f.ListView2, foreign, 0, 0), runtime::Error);
    // Data set with no format is read back as vbCFText.
    foreign->SetData("plain text");
    EXPECT_TRUE(DropData(f.ListView2, foreign, 0, 0));
    EXPECT_EQ(f.dropped, "plain text at end");
}

// A browser that reaches no web: an address of the web is recorded and fails with NavigateError,
// an "about:" page shows its text, and the form's picture shows that text on the white page.
class frmBrowser : public Form {
  public:
    frmBrowser() : Form("frmBrowser") {}
    WebBrowser WB{*this, "WB"};

  protected:
    void Designer() override {
        Caption("Browser");
        Move(0, 0, 300 * 15, 200 * 15);
        WB.Move(0, 0, 280 * 15, 150 * 15);
    }
};

// A web address raises NavigateError with the status shown and leaves no page text. An "about:"
// address shows the text after the colon, and about:blank shows nothing. Navigations() lists only
// the web address.
TEST_F(FormsTest, ABrowserWithoutTheWebRaisesNavigateErrorAndShowsAboutPages) {
    frmBrowser f;
    f.Show(vbModeless);
    std::vector<std::string> errors;
    f.WB.NavigateError.Connect([&](const std::string& url, int32_t status, bool&) {
        errors.push_back(url + " " + std::to_string(status));
    });
    f.WB.Navigate("https://www.example.com/guide");
    EXPECT_EQ(errors, std::vector<std::string>{"https://www.example.com/guide -2146697211"});
    EXPECT_EQ(f.WB.PageText(), "");
    f.WB.Navigate("about:Nothing to see, offline");
    f.WB.Navigate("about:blank");
    EXPECT_EQ(f.WB.PageText(), "");
    f.WB.Navigate("about:Nothing to see, offline");
    EXPECT_EQ(f.WB.PageText(), "Nothing to see, offline");
    EXPECT_EQ(f.WB.LocationURL(), "about:Nothing to see, offline");
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(Navigations(), std::vector<std::string>{"https://www.example.com/guide"});

    std::vector<std::string> heard;
    win::SetTextListener([&](const std::string& text) { heard.push_back(text); });
    ASSERT_TRUE(SaveFormPicture(f, (qiptest::Home() / "browser.png").string()));
    win::SetTextListener(nullptr);
    // The page's text is the last thing drawn in the form's picture.
    EXPECT_EQ(heard.back(), "Nothing to see, offline");
    f.Unload();
}

// The 1000 interval is met only once the clock reaches a full second: 0.999 gives no tick, and
// 0.001 more gives one. A disabled timer, or an enabled one on an unloaded form, does not tick.
TEST_F(FormsTest, TimerTicksOnThePlatformClockWhileTheFormIsLoaded) {
    frmLists f;
    f.Load();
    sys::AdvanceClock(0.999);
    sys::DoEvents();
    EXPECT_EQ(f.ticks, 0);
    sys::AdvanceClock(0.001);
    sys::DoEvents();
    EXPECT_EQ(f.ticks, 1);
    f.tmrPoll.Enabled(false);
    sys::AdvanceClock(1);
    sys::DoEvents();
    EXPECT_EQ(f.ticks, 1);
    f.tmrPoll.Enabled(true);
    f.Unload();
    sys::AdvanceClock(5);
    sys::DoEvents();
    EXPECT_EQ(f.ticks, 1);
}

// ClickUp at 99 reaches the Max of 100 and then stays there. ClickDown from "3", which is below
// the Min, gives 5. Setting Value to 101 raises.
TEST_F(FormsTest, UpDownStepsFromItsBuddyWithinItsRange) {
    frmLists f;
    f.Show(vbModeless);
    f.txtBuddy.Text("99");
    f.UpDown1.ClickUp();
    EXPECT_EQ(f.txtBuddy.Text(), "100");
    f.UpDown1.ClickUp();
    EXPECT_EQ(f.txtBuddy.Text(), "100");
    f.txtBuddy.Text("3");
    f.UpDown1.ClickDown();
    EXPECT_EQ(f.txtBuddy.Text(), "5");
    EXPECT_THROW(f.UpDown1.Value(101), runtime::Error);
}

}  // namespace
