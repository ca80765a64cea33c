// The button's hover on the platform clock, and the option groups kept in its container window's
// properties.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/controls/button_fixture.h"

namespace {

using namespace button_test;

// Records each MouseOnButton signal as "on" or "off", connected once the fixture has shown the
// form.
class HoverTest : public ButtonTest {
  protected:
    void SetUp() override {
        ButtonTest::SetUp();
        ok().MouseOnButton.Connect([this](bool& on) { events.push_back(on ? "on" : "off"); });
    }
    // Lets the platform clock run and delivers the timer ticks that fall due.
    static void Wait(double seconds) {
        // Only the platform's test clock moves. DoEvents then runs the timer ticks that have
        // fallen due.
        sys::AdvanceClock(seconds);
        sys::DoEvents();
    }
    std::vector<std::string> events;
};

using Events = std::vector<std::string>;

// The first move onto the button starts the hover, and a second move inside adds no event. One 50
// ms timer, id 237, runs on the button's window, whose properties map kp_ClassID back to the
// button.
TEST_F(HoverTest, TheHoverStartsOnTheButtonAndEndsWithinFiftyMillisecondsOfLeavingIt) {
    ok().ButtonStyle(0);
    ok().HoverBackColor(0x00FF00);
    MoveOnto(ok());
    MoveOnto(ok(), 30, 12);
    EXPECT_EQ(events, (Events{"on"}));
    EXPECT_EQ(Px(ok(), 10, 13), 0x00FF00u);  // the hover face
    auto timers = win::ActiveTimers();
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].hwnd, ok().hWnd());
    EXPECT_EQ(timers[0].id, 237u);
    EXPECT_EQ(timers[0].elapseMs, 50u);
    EXPECT_EQ(win::FindLiveObject(win::GetProp(ok().hWnd(), "kp_ClassID")), &ok());
    EXPECT_EQ(win::GetProp(ok().hWnd(), "kp_TimerID"), 237);

    Wait(0.05);  // still over the button: nothing happens
    EXPECT_EQ(events, (Events{"on"}));
    // No mouse message is sent, so only a timer tick can see the cursor leave. That tick falls
    // 0.05 s after the previous one, not at once.
    win::SetCursorPos(0, 0);  // off every window
    Wait(0.03);
    EXPECT_EQ(events, (Events{"on"}));
    Wait(0.02);
    EXPECT_EQ(events, (Events{"on", "off"}));
    EXPECT_EQ(Px(ok(), 10, 13), 0xE0E0E0u);  // the resting face again
    EXPECT_TRUE(win::ActiveTimers().empty());
    EXPECT_EQ(win::GetProp(ok().hWnd(), "kp_TimerID"), 237);  // left on the window
    Wait(0.2);
    EXPECT_EQ(events, (Events{"on", "off"}));

    // A new move onto the button starts a fresh hover and a new "on".
    MoveOnto(ok());
    EXPECT_EQ(events, (Events{"on", "off", "on"}));
}

// Style 7's region excludes (0, 0), so a cursor there counts as off the button although it is
// inside the window rectangle. The next 50 ms tick ends the hover.
TEST_F(HoverTest, ACursorOutsideTheShapeHasLeftTheButton) {
    // Style 7 rounds its corners off: the top-left pixel is not the button's.
    MoveOnto(ok(), 1, 1);
    EXPECT_EQ(events, (Events{"on"}));
    win::MouseInput(win::WM_MOUSEMOVE, Screen(ok(), 0, 0));
    Wait(0.05);
    EXPECT_EQ(events, (Events{"on", "off"}));
    EXPECT_FALSE(ok().MouseOver());
    EXPECT_FALSE(ok().HoverActive());
}

// Destroying the form kills the timer and unregisters the kp_ClassID handle. A late tick for the
// dead window finds no button and must leave the GDI counts at the baseline.
TEST_F(HoverTest, ADestroyedButtonTakesItsTimerAlong) {
    MoveOnto(ok());
    ASSERT_EQ(win::ActiveTimers().size(), 1u);
    win::HWND hwnd = ok().hWnd();
    win::HANDLE id = win::GetProp(hwnd, "kp_ClassID");
    form.reset();
    EXPECT_TRUE(win::ActiveTimers().empty());
    EXPECT_EQ(win::FindLiveObject(id), nullptr);
    // A tick that still found the window would find no button.
    qip::HoverTimerProc(hwnd, 0, 237, 0);
    Wait(0.2);
    EXPECT_EQ(win::LiveObjects(), baseline);
}

class frmOptions : public forms::Form {
  public:
    frmOptions() : Form("frmOptions") {}
    kpButtons_H A{*this, "A"}, B{*this, "B"}, C{*this, "C"};

  protected:
    void Designer() override {
        Move(0, 0, 6000, 4000);
        int i = 0;
        for (kpButtons_H* b : {&A, &B, &C}) {
            b->Move(120, 120 + 600 * i++, 1335, 405);
            qip::StoreDialogButton(b->Stored(), b->Name());
        }
    }
};

// Mode 2 makes option buttons, each registered in its form window's kp_Obj1, kp_Obj2 and so on, in
// order, with kp_OptCount. When B leaves, C moves up to kp_Obj2. Once none remain, no kp_ property
// is left on the window.
TEST_F(ButtonTest, OptionButtonsFormOneGroupPerContainerWindow) {
    frmOptions f;
    f.Show(forms::vbModeless);
    for (kpButtons_H* b : {&f.A, &f.B, &f.C}) b->Mode(2);
    win::HWND cw = f.hWnd();
    auto slots = [&] {
        std::vector<void*> out;
        for (int i = 1; i <= win::GetProp(cw, "kp_OptCount"); ++i)
            out.push_back(win::FindLiveObject(win::GetProp(cw, "kp_Obj" + std::to_string(i))));
        return out;
    };
    EXPECT_EQ(slots(), (std::vector<void*>{&f.A, &f.B, &f.C}));
    f.A.value(true);
    f.C.value(true);
    EXPECT_FALSE(f.A.value());
    EXPECT_FALSE(f.B.value());
    EXPECT_TRUE(f.C.value());
    // The checked look (style 7: 0x8B9190) left A when C was checked.
    EXPECT_EQ(Px(f.A, 10, 13), 0xFFFFFFu);
    EXPECT_EQ(Px(f.C, 10, 13), 0x8B9190u);

    f.B.Mode(0);
    EXPECT_EQ(slots(), (std::vector<void*>{&f.A, &f.C}));
    EXPECT_EQ(win::GetProp(cw, "kp_Obj3"), 0);
    f.A.Mode(1);
    f.C.Mode(0);
    EXPECT_EQ(win::GetProp(cw, "kp_OptCount"), 0);
    for (auto& [name, value] : win::EnumProps(cw)) EXPECT_NE(name.rfind("kp_", 0), 0u) << name;
}

// A and B are stored checked in mode 2. Loading them in order lets B uncheck A, while C is stored
// unchecked, and all three join the group.
TEST_F(ButtonTest, OfSeveralStoredCheckedOptionButtonsTheLastLoadedStaysChecked) {
    class frmLoaded : public frmOptions {
      protected:
        void Designer() override {
            frmOptions::Designer();
            for (kpButtons_H* b : {&A, &B, &C}) {
                b->Stored().WriteProperty("mode", int32_t(2));
                b->Stored().WriteProperty("value", b != &C);
            }
        }
    } f;
    f.Load();
    EXPECT_FALSE(f.A.value());
    EXPECT_TRUE(f.B.value());
    EXPECT_FALSE(f.C.value());
    EXPECT_EQ(win::GetProp(f.hWnd(), "kp_OptCount"), 3);
}

}  // namespace
