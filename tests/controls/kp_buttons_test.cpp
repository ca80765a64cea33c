/*
 * Drives kpButtons_H through a test form holding a text box and two buttons, checking the order of
 * mouse, keyboard, access-key and double-click events, option-group bookkeeping, refusal of
 * out-of-range values, and persistence through a PropertyBag. Each test starts from reset system
 * and forms state with a freshly shown frmButtons whose event log is emptied after Show, so only
 * events the test itself causes appear. Handlers on both buttons append one string per event, and
 * tests compare the whole log, so order and count both matter. Round trips save one button into a
 * bag and restore the other from it.
 */
#include "controls/kp_buttons.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/forms/testing.h"
#include "platform/system/system.h"
#include "runtime/convert.h"

namespace {

using qip::kpButtons_H;
using namespace forms;

// Test form: cmdOK is the default button (Enter), cmdCancel the cancel button (Escape), and
// txtFirst takes tab index 0 so neither button starts with the focus.
class frmButtons : public Form {
  public:
    frmButtons() : Form("frmButtons") {
        // Handlers are connected in the constructor, before Show, so no event of either button can
        // go unlogged; SetUp then clears whatever Show itself raised.
        Watch(cmdOK, "cmdOK");
        Watch(cmdCancel, "cmdCancel");
    }
    TextBox txtFirst{*this, "txtFirst"};
    kpButtons_H cmdOK{*this, "cmdOK"};
    kpButtons_H cmdCancel{*this, "cmdCancel"};
    // One entry per event, "<name> <Event> <first argument>", or "<name> Click" for Click, which
    // has no arguments.
    std::vector<std::string> events;

  protected:
    // Captions go through StoreDialogButton, the path dialog definitions use; "&OK" gives cmdOK
    // the access key O that AccessKeyEnterAndEscapeClick presses.
    void Designer() override {
        Move(0, 0, 6000, 4000);
        txtFirst.Move(120, 120, 1500, 300);
        txtFirst.TabIndex(0);
        cmdOK.Move(120, 600, 1500, 450);
        cmdCancel.Move(1800, 600, 1500, 450);
        qip::StoreDialogButton(cmdOK.Stored(), "&OK");
        qip::StoreDialogButton(cmdCancel.Stored(), "Cancel");
        cmdOK.Default(true);
        cmdCancel.Cancel(true);
    }

  private:
    // The name is captured by value so each lambda keeps its own copy after Watch returns. Only
    // the first argument is logged: the mouse button for MouseDown, MouseUp and DoubleClick, the
    // key code for KeyDown and KeyUp; shift state and coordinates are ignored.
    void Watch(kpButtons_H& b, std::string n) {
        b.MouseDown.Connect([this, n](int16_t& btn, int16_t&, float&, float&) {
            events.push_back(n + " MouseDown " + std::to_string(btn));
        });
        b.MouseUp.Connect([this, n](int16_t& btn, int16_t&, float&, float&) {
            events.push_back(n + " MouseUp " + std::to_string(btn));
        });
        b.KeyDown.Connect([this, n](int16_t& k, int16_t&) {
            events.push_back(n + " KeyDown " + std::to_string(k));
        });
        b.KeyUp.Connect([this, n](int16_t& k, int16_t&) {
            events.push_back(n + " KeyUp " + std::to_string(k));
        });
        b.Click.Connect([this, n] { events.push_back(n + " Click"); });
        b.DoubleClick.Connect([this, n](int16_t& btn) {
            events.push_back(n + " DoubleClick " + std::to_string(btn));
        });
    }
};

class KpButtonsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both resets run before the form is made so clock, capture and queued messages left by an
        // earlier test cannot reach this one.
        sys::ResetForTests();
        forms::ResetForTests();
        form = std::make_unique<frmButtons>();
        form->Show(vbModeless);
        form->events.clear();
    }
    void TearDown() override {
        // The form is destroyed before the forms state is reset, so the next SetUp starts with no
        // windows of this test still alive.
        form.reset();
        forms::ResetForTests();
    }
    kpButtons_H& ok() { return form->cmdOK; }
    std::vector<std::string>& events() { return form->events; }
    // A point of the button in screen pixels (dx, dy from its top left).
    win::POINT At(kpButtons_H& b, int dx, int dy) {
        // MouseInput takes screen coordinates, so a point given relative to the button's client
        // area is converted here.
        win::POINT p{dx, dy};
        win::ClientToScreen(b.hWnd(), &p);
        return p;
    }
    std::unique_ptr<frmButtons> form;
};

using Events = std::vector<std::string>;

TEST_F(KpButtonsTest, ALeftClickInsideRaisesClickAndOtherButtonsOrADragOffDoNot) {
    // A left click logs MouseDown 1, MouseUp 1, Click, then leaves no capture and no left button
    // marked down.
    ClickControl(ok());
    EXPECT_EQ(events(), (Events{"cmdOK MouseDown 1", "cmdOK MouseUp 1", "cmdOK Click"}));
    EXPECT_EQ(win::GetCapture(), 0u);
    EXPECT_FALSE(ok().LeftButtonDown());

    events().clear();
    // A right click raises the mouse events with button 2 but no Click.
    ClickControl(ok(), vbRightButton);
    EXPECT_EQ(events(), (Events{"cmdOK MouseDown 2", "cmdOK MouseUp 2"}));

    // Pressed on the button, dragged off and released over the other button: the capture sends
    // the release to this button, outside its area, so there is no Click anywhere.
    events().clear();
    // The press captures the mouse to cmdOK, so the move and release over cmdCancel still go to
    // cmdOK; released outside its area it raises MouseUp but no Click.
    win::MouseInput(win::WM_LBUTTONDOWN, At(ok(), 10, 10));
    EXPECT_EQ(win::GetCapture(), ok().hWnd());
    EXPECT_TRUE(ok().Pressed());
    win::MouseInput(win::WM_MOUSEMOVE, At(form->cmdCancel, 10, 10));
    win::MouseInput(win::WM_LBUTTONUP, At(form->cmdCancel, 10, 10));
    EXPECT_EQ(events(), (Events{"cmdOK MouseDown 1", "cmdOK MouseUp 1"}));
    EXPECT_EQ(win::GetCapture(), 0u);
}

TEST_F(KpButtonsTest, TheSpaceBarClicksInOrderByMode) {
    ok().SetFocus();
    // In mode 0 the space bar clicks on KeyDown, so Click falls between KeyDown and KeyUp.
    PressKey(win::VK_SPACE);
    EXPECT_EQ(events(), (Events{"cmdOK KeyDown 32", "cmdOK Click", "cmdOK KeyUp 32"}));

    events().clear();
    // In mode 1 (check box) the Click comes after KeyUp and the release toggles value to true.
    ok().Mode(1);
    PressKey(win::VK_SPACE);
    EXPECT_EQ(events(), (Events{"cmdOK KeyDown 32", "cmdOK KeyUp 32", "cmdOK Click"}));
    EXPECT_TRUE(ok().value());

    // A release without a press on this button: KeyUp, no Click.
    events().clear();
    // A KeyUp with no matching KeyDown on this button logs only the KeyUp.
    forms::KeyUp(win::VK_SPACE);
    EXPECT_EQ(events(), (Events{"cmdOK KeyUp 32"}));
}

TEST_F(KpButtonsTest, AccessKeyEnterAndEscapeClick) {
    // Alt+O reaches cmdOK through its access key even while txtFirst has the focus; with cmdCancel
    // focused a plain O is enough, Enter goes to the default cmdOK, Escape to the cancel button.
    PressKey('O', vbAltMask);
    form->cmdCancel.SetFocus();
    PressKey('O');  // the focus is on a button: no Alt needed
    PressKey(win::VK_RETURN);
    PressKey(win::VK_ESCAPE);
    EXPECT_EQ(events(), (Events{"cmdOK Click", "cmdOK Click", "cmdOK Click", "cmdCancel Click"}));
    // Enter on the default button that is a check box changes nothing.
    events().clear();
    // Once the default button is in mode 1, Enter raises nothing and leaves value false.
    ok().Mode(1);
    PressKey(win::VK_RETURN);
    EXPECT_TRUE(events().empty());
    EXPECT_FALSE(ok().value());
}

TEST_F(KpButtonsTest, ArrowKeysArePostedToTheContainerAndRaiseNothing) {
    ok().SetFocus();
    struct Arrow {
        int vk;
        win::LPARAM lp;
    };
    for (Arrow a :
         {Arrow{39, 5046273}, Arrow{40, 5242881}, Arrow{37, 4915201}, Arrow{38, 4718593}}) {
        // Each arrow leaves exactly one WM_KEYDOWN queued for the form's window, carrying the same
        // key code and the lParam listed with it; DoEvents drains it so the next arrow again finds
        // a queue of one.
        PressKey(a.vk);
        auto q = win::PendingMessages();
        ASSERT_EQ(q.size(), 1u) << a.vk;
        EXPECT_EQ(q[0].hwnd, form->hWnd());
        EXPECT_EQ(q[0].message, win::WM_KEYDOWN);
        EXPECT_EQ(q[0].wParam, win::WPARAM(a.vk));
        EXPECT_EQ(q[0].lParam, a.lp);
        sys::DoEvents();
    }
    EXPECT_TRUE(events().empty());
}

TEST_F(KpButtonsTest, DoubleClickAndDisabledButtons) {
    ClickControl(ok());
    auto p = At(ok(), 7, 5);
    // The cursor is placed on the point the messages name, so the button sees the pointer inside
    // it when the double click arrives.
    win::SetCursorPos(p.x, p.y);
    // After a full click, a double click logs DoubleClick 1 then MouseDown 1, and the following
    // button-up logs MouseUp 1.
    win::SendMessage(ok().hWnd(), win::WM_LBUTTONDBLCLK, win::MK_LBUTTON, win::MAKELPARAM(7, 5));
    win::SendMessage(ok().hWnd(), win::WM_LBUTTONUP, 0, win::MAKELPARAM(7, 5));
    EXPECT_EQ(events(), (Events{"cmdOK MouseDown 1", "cmdOK MouseUp 1", "cmdOK Click",
                                "cmdOK DoubleClick 1", "cmdOK MouseDown 1", "cmdOK MouseUp 1"}));
    // After a right click the double click raises DoubleClick(2) and MouseDown(2) and draws no
    // press.
    ClickControl(ok(), vbRightButton);
    events().clear();
    // The redraw count taken before the double click shows no press was drawn after a right click.
    int redraws = ok().RedrawCount();
    win::SendMessage(ok().hWnd(), win::WM_LBUTTONDBLCLK, win::MK_LBUTTON, win::MAKELPARAM(7, 5));
    EXPECT_EQ(events(), (Events{"cmdOK DoubleClick 2", "cmdOK MouseDown 2"}));
    EXPECT_EQ(ok().RedrawCount(), redraws);
    EXPECT_FALSE(ok().LeftButtonDown());

    events().clear();
    ok().Enabled(false);
    // A disabled button makes ClickControl throw runtime::Error, and even Enter, aimed at the
    // default button, raises nothing.
    EXPECT_THROW(ClickControl(ok()), runtime::Error);
    PressKey(win::VK_RETURN);
    EXPECT_TRUE(events().empty());
}

TEST_F(KpButtonsTest, TheScriptedUserPressesAButtonOfAModalDialog) {
    form->Hide();
    // Hiding the form from Click ends the modal Show below; the scripted user's queued steps (type
    // into txtFirst, press cmdOK) run inside that modal loop.
    form->cmdOK.Click.Connect([this] { form->Hide(); });
    // Any message the scripted user reports turns into a test failure.
    ScriptedUser user([](const std::string& m) { ADD_FAILURE() << m; });
    user.On("frmButtons").Set("txtFirst", "B2").Press("cmdOK");
    form->Show(vbModal);
    EXPECT_EQ(events(), (Events{"cmdOK MouseDown 1", "cmdOK MouseUp 1", "cmdOK Click"}));
    EXPECT_EQ(form->txtFirst.Text(), "B2");
}

TEST_F(KpButtonsTest, AccessKeyOfTheCaption) {
    struct Case {
        const char* caption;
        const char* key;
    };
    for (Case c : {Case{"&OK", "O"}, Case{"Save && Exit", ""}, Case{"A&&B &C", "C"},
                   Case{"Ends&", ""}, Case{"Plain", ""}}) {
        // Each case starts from a caption that has an access key, showing the new caption replaces
        // it. "&&" is a literal ampersand and a trailing "&" marks nothing, so only "&OK" and
        // "A&&B &C" give a key; Caption returns the text unchanged.
        ok().Caption("&X");
        ok().Caption(c.caption);
        EXPECT_EQ(ok().AccessKey(), c.key) << c.caption;
        EXPECT_EQ(ok().Caption(), c.caption);
    }
}

TEST_F(KpButtonsTest, OutOfRangeValuesChangeNothingAndNotifyNothing) {
    struct Case {
        const char* name;
        std::function<void()> set;
        std::function<int32_t()> get;
    };
    std::vector<Case> cases = {
        {"ButtonStyle 8", [&] { ok().ButtonStyle(8); }, [&] { return ok().ButtonStyle(); }},
        {"ButtonStyle -1", [&] { ok().ButtonStyle(-1); }, [&] { return ok().ButtonStyle(); }},
        {"Mode 3", [&] { ok().Mode(3); }, [&] { return ok().Mode(); }},
        {"CaptionAlign 3", [&] { ok().CaptionAlign(3); }, [&] { return ok().CaptionAlign(); }},
        {"CaptionStyle 3", [&] { ok().CaptionStyle(3); }, [&] { return ok().CaptionStyle(); }},
        {"CustomClick 9", [&] { ok().CustomClick(9); }, [&] { return ok().CustomClick(); }},
        {"ButtonShape 9", [&] { ok().ButtonShape(9); }, [&] { return ok().ButtonShape(); }},
        {"PictureAlign 6", [&] { ok().PictureAlign(6); }, [&] { return ok().PictureAlign(); }},
        {"PictureSize 5", [&] { ok().PictureSize(5); }, [&] { return ok().PictureSize(); }},
        {"GradientMode 5", [&] { ok().GradientMode(5); }, [&] { return ok().GradientMode(); }},
    };
    for (auto& c : cases) {
        int32_t before = c.get();
        // Changes are cleared just before the setter so the check sees only what that one
        // out-of-range call recorded.
        ok().ClearPropertyChanges();
        c.set();
        EXPECT_EQ(c.get(), before) << c.name;
        EXPECT_TRUE(ok().PropertyChanges().empty()) << c.name;
    }
}

TEST_F(KpButtonsTest, SettersKeepTheirSideEffects) {
    for (int32_t s = 0; s <= 4; ++s) {
        // PictureSize s maps to 16 + 8*s pixels: 0 gives 16, 4 gives 48, the ImgSize saved below.
        ok().PictureSize(s);
        EXPECT_EQ(ok().PictureSizePixels(), 16 + 8 * s);
        EXPECT_EQ(ok().PictureSize(), s);
    }
    PropertyBag bag;
    ok().Save(bag);
    EXPECT_EQ(bag.ReadProperty("ImgSize"), runtime::Variant(int16_t(48)));

    // FontStyle 6 turns on bold and italic but not underline.
    ok().FontStyle(6);
    EXPECT_TRUE(ok().Font()->Bold);
    EXPECT_TRUE(ok().Font()->Italic);
    EXPECT_FALSE(ok().Font()->Underline);
    EXPECT_EQ(ok().FontStyle(), 6);

    // With locks at 0, ForeColor also moves HoverForeColor. Setting HoverForeColor directly raises
    // the locks to 2 and records "cFHover" twice; after that ForeColor leaves the hover colour
    // alone.
    ok().HoverColorLocks(0);
    ok().ForeColor(0x0000FF);
    EXPECT_EQ(ok().HoverForeColor(), 0x0000FF);
    ok().ClearPropertyChanges();
    ok().HoverForeColor(0x00FF00);
    EXPECT_EQ(ok().HoverColorLocks(), 2);
    EXPECT_EQ(ok().PropertyChanges(), (std::vector<std::string>{"cFHover", "cFHover"}));
    ok().ForeColor(0xFF0000);
    EXPECT_EQ(ok().HoverForeColor(), 0x00FF00);

    // Shapes 3 and 1 force CaptionAlign to 2, undoing an earlier CaptionAlign(0); shape 7 needs a
    // picture and is refused here.
    ok().ButtonShape(3);
    EXPECT_EQ(ok().CaptionAlign(), 2);
    ok().CaptionAlign(0);
    ok().ButtonShape(1);
    EXPECT_EQ(ok().CaptionAlign(), 2);
    ok().ButtonShape(7);  // no picture: refused
    EXPECT_EQ(ok().ButtonShape(), 1);
}

TEST_F(KpButtonsTest, CommandButtonsRefuseValueTrueAndOnlyADesignerSeesMessages) {
    ScriptedUser user([](const std::string& m) { ADD_FAILURE() << m; });
    // In mode 0, value(true) is refused. At run time no box is shown; once
    // SetAmbientUserMode(false) is set, the refusal shows the expected box, and value(false) still
    // records "Value".
    ok().value(true);
    EXPECT_FALSE(ok().value());
    EXPECT_TRUE(user.Boxes().empty());  // at run time the refusal is silent
    ok().SetAmbientUserMode(false);
    user.Answer(vbOK, "This property is not applicable for command button modes.", vbInformation);
    ok().value(true);
    EXPECT_FALSE(ok().value());
    ok().ClearPropertyChanges();
    ok().value(false);
    EXPECT_EQ(ok().PropertyChanges(), (std::vector<std::string>{"Value"}));
    // In mode 1 value(true) is accepted and no further box appears, leaving one box so far.
    ok().Mode(1);
    ok().value(true);
    EXPECT_TRUE(ok().value());
    EXPECT_EQ(user.Boxes().size(), 1u);
    // The mouse icon takes icons only; the refusal names its own title.
    user.Answer(vbOK, "Invalid picture", vbInformation, "Select .ico Or .cur Files Only");
    // A bitmap is refused as mouse icon with the titled box; an icon is taken and sets
    // MousePointer to 99, bringing the box count to two.
    ok().MouseIcon(MakePicture(16, 16, vbPicTypeBitmap));
    EXPECT_FALSE(ok().MouseIcon());
    ok().MouseIcon(MakePicture(32, 32, vbPicTypeIcon));
    EXPECT_EQ(ok().MousePointer(), 99);
    EXPECT_EQ(user.Boxes().size(), 2u);
}

TEST_F(KpButtonsTest, PropertiesRoundTripThroughThePropertyBag) {
    kpButtons_H& b = ok();
    // Order matters: ButtonShape 2 recentres the caption, so CaptionAlign(0) must follow it, and
    // MouseIcon sets the pointer to 99, so MousePointer(11) must come after it.
    b.ButtonShape(2);  // centres the caption: before CaptionAlign
    b.Caption("Get &Data");
    b.CaptionAlign(0);
    b.ButtonStyle(5);
    b.CaptionStyle(2);
    b.Mode(1);
    b.value(true);
    b.CustomClick(3);
    b.PictureAlign(2);
    b.PictureSize(2);
    b.ShowFocusRect(false);
    b.BackColor(0x123456);
    b.GradientColor(0x654321);
    b.GradientMode(3);
    b.HoverColorLocks(3);
    b.HoverForeColor(0x0080FF);
    b.HoverBackColor(0x111111);
    b.ForeColor(0x0080FF);
    b.MouseIcon(MakePicture(32, 32, forms::vbPicTypeIcon));  // sets the pointer to 99
    b.MousePointer(11);
    b.Font(MakeFont("Wingdings 3", 12, true, 2));
    b.Picture(MakePicture(16, 16));
    b.Enabled(false);
    PropertyBag bag;
    b.Save(bag);
    // Every key, spelled and ordered as saved settings have always been.
    EXPECT_EQ(bag.Names(),
              (std::vector<std::string>{
                  "Caption",  "CapAlign", "BackStyle", "Shape",       "Font",      "cFore",
                  "cFHover",  "cBhover",  "Focus",     "LockHover",   "cGradient", "Gradient",
                  "CapStyle", "Mode",     "Value",     "CustomClick", "ImgAlign",  "Image",
                  "ImgSize",  "Enabled",  "cBack",     "mPointer",    "mIcon"}));

    kpButtons_H& c = form->cmdCancel;
    // Restoring onto cmdCancel rebuilds every saved value, including the access key D derived from
    // "Get &Data".
    c.Restore(bag);
    EXPECT_EQ(c.Caption(), "Get &Data");
    EXPECT_EQ(c.AccessKey(), "D");
    EXPECT_EQ(c.CaptionAlign(), 0);
    EXPECT_EQ(c.ButtonStyle(), 5);
    EXPECT_EQ(c.CaptionStyle(), 2);
    EXPECT_EQ(c.Mode(), 1);
    EXPECT_TRUE(c.value());
    EXPECT_EQ(c.CustomClick(), 3);
    EXPECT_EQ(c.PictureAlign(), 2);
    EXPECT_EQ(c.PictureSize(), 2);
    EXPECT_FALSE(c.ShowFocusRect());
    EXPECT_EQ(c.BackColor(), 0x123456);
    EXPECT_EQ(c.GradientColor(), 0x654321);
    EXPECT_EQ(c.GradientMode(), 3);
    EXPECT_EQ(c.HoverColorLocks(), 3);
    EXPECT_EQ(c.HoverForeColor(), 0x0080FF);
    EXPECT_EQ(c.HoverBackColor(), 0x111111);
    EXPECT_EQ(c.ForeColor(), 0x0080FF);
    EXPECT_EQ(c.MousePointer(), 11);
    EXPECT_EQ(c.Font()->Name, "Wingdings 3");
    EXPECT_EQ(c.Font()->Charset, 2);
    EXPECT_TRUE(c.Picture());
    EXPECT_FALSE(c.Enabled());
    EXPECT_EQ(c.ButtonShape(), 2);
    EXPECT_TRUE(c.MouseIcon());
}

TEST_F(KpButtonsTest, StoredValuesKeepTheirTypes) {
    kpButtons_H& b = ok();
    // PictureSize 1 is stored as 24 pixels (16 + 8), as an Integer.
    b.PictureSize(1);
    b.MousePointer(2);
    b.ShowFocusRect(false);
    b.Mode(1);
    b.value(true);
    b.Enabled(false);
    b.ForeColor(0x0080FF);
    b.Picture(MakePicture(16, 16));
    PropertyBag bag;
    b.Save(bag);
    struct Case {
        const char* key;
        int type;
    };
    for (Case c : {Case{"ImgSize", runtime::vbInteger}, Case{"mPointer", runtime::vbInteger},
                   Case{"Focus", runtime::vbBoolean}, Case{"Value", runtime::vbBoolean},
                   Case{"Enabled", runtime::vbBoolean}, Case{"Caption", runtime::vbString},
                   Case{"cFore", runtime::vbLong}, Case{"Mode", runtime::vbLong},
                   Case{"cBack", runtime::vbLong}, Case{"Font", runtime::vbObject},
                   Case{"Image", runtime::vbObject}}) {
        // Each key is read back with the variant type it was saved with.
        EXPECT_EQ(bag.ReadProperty(c.key).VarType(), c.type) << c.key;
    }
    EXPECT_EQ(bag.ReadProperty("ImgSize"), runtime::Variant(int16_t(24)));
}

TEST_F(KpButtonsTest, DefaultsWriteOnlyTheAlwaysStoredKeysAndMissingKeysReadTheirDefaults) {
    PropertyBag stored;
    // Only the keys StoreDialogButton writes are present; every missing key reads its default,
    // giving style 7, a face of 0xE0E0E0 and a bold font.
    qip::StoreDialogButton(stored, "OK");  // the lower-case keys of the dialog definitions
    ok().Restore(stored);
    EXPECT_EQ(ok().Caption(), "OK");
    EXPECT_EQ(ok().ButtonStyle(), 7);
    EXPECT_EQ(ok().GradientColor(), 0);
    EXPECT_EQ(ok().BackColor(), 0xE0E0E0);
    // HoverBackColor takes its value from the cBack already read, so cBack is read before the
    // hover colour.
    EXPECT_EQ(ok().HoverBackColor(), 0xE0E0E0);  // follows the "cBack" just read
    EXPECT_EQ(ok().ForeColor(), kButtonText);
    EXPECT_TRUE(ok().ShowFocusRect());
    EXPECT_TRUE(ok().Enabled());
    EXPECT_EQ(ok().PictureSize(), 0);
    EXPECT_TRUE(ok().Font()->Bold);

    PropertyBag fresh;
    kpButtons_H& c = form->cmdCancel;
    // Restored from an empty bag, with the face colour and an empty caption, Save writes only the
    // four keys that are always stored.
    c.Restore(PropertyBag{});
    c.BackColor(kButtonFace);
    c.Caption("");
    c.Save(fresh);
    EXPECT_EQ(fresh.Names(), (std::vector<std::string>{"Font", "Mode", "Value", "cBack"}));
}

TEST_F(KpButtonsTest, ANewInstanceShowsItsNameCentredInTheFaceColour) {
    class frmNew : public Form {
      public:
        frmNew() : Form("frmNew") {}
        kpButtons_H kpButtons_H1{*this, "kpButtons_H1"};
    } f;
    // The font is set on the form before Load, so the new button takes Tahoma from its container.
    f.Font(MakeFont("Tahoma", 9));
    f.Load();
    auto& b = f.kpButtons_H1;
    EXPECT_EQ(b.Caption(), "kpButtons_H1");
    EXPECT_EQ(b.CaptionAlign(), 2);
    EXPECT_EQ(b.BackColor(), kButtonFace);
    EXPECT_EQ(b.Font()->Name, "Tahoma");
    // Initialising a new instance records six property changes: its name as caption, centred
    // alignment, focus flag, both hover colours and the font.
    EXPECT_EQ(b.PropertyChanges(), (std::vector<std::string>{"Caption", "CapAlign", "Focus",
                                                             "cFHover", "cBHover", "Font"}));
}

TEST_F(KpButtonsTest, OptionButtonsOfOneContainerClearEachOtherAndLeaveTheGroupWhenDestroyed) {
    ok().Mode(2);
    form->cmdCancel.Mode(2);
    // Mode 2 makes a button an option button; the container window's kp_OptCount property counts
    // the group's members.
    EXPECT_EQ(win::GetProp(form->hWnd(), "kp_OptCount"), 2);
    // The first one focused in a group where none is checked checks itself; the next does not.
    form->cmdCancel.SetFocus();
    EXPECT_TRUE(form->cmdCancel.value());
    EXPECT_EQ(events(), (Events{"cmdCancel Click"}));
    ok().SetFocus();
    EXPECT_FALSE(ok().value());
    form->cmdCancel.value(false);
    events().clear();
    ClickControl(ok());
    EXPECT_TRUE(ok().value());
    // Clicking one member checks it and clears the other.
    ClickControl(form->cmdCancel);
    EXPECT_TRUE(form->cmdCancel.value());
    EXPECT_FALSE(ok().value());
    events().clear();
    // Clicking a member already checked raises only the mouse events.
    ClickControl(form->cmdCancel);  // already checked: no Click
    EXPECT_EQ(events(), (Events{"cmdCancel MouseDown 1", "cmdCancel MouseUp 1"}));
    // Leaving mode 2 removes the button from the group, dropping the count to 1.
    ok().Mode(0);
    EXPECT_EQ(win::GetProp(form->hWnd(), "kp_OptCount"), 1);
    // A member whose window goes leaves the group: no slot keeps a dead button.
    ok().Mode(2);
    // Destroying a member's window removes it too: the count falls to 1, kp_Obj1 resolves to cmdOK
    // and kp_Obj2 is cleared to 0.
    form->cmdCancel.DestroyWindow();
    EXPECT_EQ(win::GetProp(form->hWnd(), "kp_OptCount"), 1);
    EXPECT_EQ(win::FindLiveObject(win::GetProp(form->hWnd(), "kp_Obj1")), &ok());
    EXPECT_EQ(win::GetProp(form->hWnd(), "kp_Obj2"), 0);
}

}  // namespace
