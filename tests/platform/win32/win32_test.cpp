#include "platform/win32/win32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system/system.h"
#include "runtime/convert.h"

namespace {

using namespace win;

struct Log {
    std::vector<std::string> lines;
};
Log* gLog = nullptr;

LRESULT LoggingProc(HWND /*h*/, UINT m, WPARAM w, LPARAM /*l*/) {
    if (gLog && m != WM_CREATE)
        gLog->lines.push_back("base " + std::to_string(m) + " " + std::to_string(w));
    return 7;
}

class Win32Test : public ::testing::Test {
  protected:
    void SetUp() override {
        sys::ResetForTests();
        win::ResetForTests();
        RegisterClass("TestWindow", LoggingProc);
        gLog = &log;
    }
    void TearDown() override {
        win::ResetForTests();
        gLog = nullptr;
    }
    HWND Make(HWND parent = 0, int x = 0, int y = 0, int w = 100, int h = 50) {
        return CreateWindowEx(0, "TestWindow", "",
                              (parent ? DWORD(WS_CHILD) : 0u) | DWORD(WS_VISIBLE), x, y, w, h,
                              parent);
    }
    Log log;
};

TEST_F(Win32Test, HandlesAreNeverReusedAndDestroyTakesChildrenPropsAndTimers) {
    HWND top = Make();
    HWND child = Make(top);
    SetProp(child, "kp_ClassID", 42);
    SetTimer(child, 237, 50, nullptr);
    EXPECT_EQ(GetParent(child), top);
    EXPECT_TRUE(DestroyWindow(top));
    EXPECT_FALSE(IsWindow(top));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(GetProp(child, "kp_ClassID"), 0);
    EXPECT_TRUE(ActiveTimers().empty());
    HWND again = Make();
    EXPECT_NE(again, top);
    EXPECT_NE(again, child);
    EXPECT_EQ(SendMessage(child, WM_USER, 0, 0), 0);  // a dead handle answers nothing
    EXPECT_FALSE(PostMessage(child, WM_USER, 0, 0));
}

TEST_F(Win32Test, PropertiesCompareWithoutCase) {
    HWND h = Make();
    SetProp(h, "kp_OptCount", 3);
    EXPECT_EQ(GetProp(h, "KP_OPTCOUNT"), 3);
    SetProp(h, "KP_optcount", 4);
    EXPECT_EQ(EnumProps(h).size(), 1u);
    EXPECT_EQ(RemoveProp(h, "kp_optcount"), 4);
    EXPECT_EQ(GetProp(h, "kp_OptCount"), 0);
    EXPECT_EQ(RemoveProp(h, "kp_OptCount"), 0);
}

TEST_F(Win32Test, SubclassingChainsThroughTheOldProcedureAndRefusesUnknownValues) {
    HWND h = Make();
    LONG_PTR old = 0;
    LONG_PTR mine = MakeProcedure([&](HWND hw, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        log.lines.push_back("sub " + std::to_string(m));
        if (m == WM_ERASEBKGND) return 0;  // swallowed
        return CallWindowProc(old, hw, m, w, l);
    });
    old = SetWindowLongPtr(h, GWLP_WNDPROC, mine);
    ASSERT_NE(old, 0);
    EXPECT_EQ(GetWindowLongPtr(h, GWLP_WNDPROC), mine);
    EXPECT_EQ(SendMessage(h, WM_USER, 5, 0), 7);
    SendMessage(h, WM_ERASEBKGND, 0, 0);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"sub 1024", "base 1024 5", "sub 20"}));
    // A value that names no procedure is refused; the window keeps its procedure.
    EXPECT_EQ(SetWindowLongPtr(h, GWLP_WNDPROC, 0x1234567), 0);
    EXPECT_EQ(GetWindowLongPtr(h, GWLP_WNDPROC), mine);
    // Un-subclass, then a freed dispatcher does nothing.
    SetWindowLongPtr(h, GWLP_WNDPROC, old);
    FreeProcedure(mine);
    EXPECT_EQ(CallWindowProc(mine, h, WM_USER, 0, 0), 0);
    EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 7);
}

TEST_F(Win32Test, PuttingBackAProcedureUnderALaterSubclassIsLogged) {
    HWND h = Make();
    LONG_PTR base = GetWindowLongPtr(h, GWLP_WNDPROC);
    auto pass = [](LONG_PTR* prev) {
        return MakeProcedure([prev](HWND hw, UINT m, WPARAM w, LPARAM l) {
            return CallWindowProc(*prev, hw, m, w, l);
        });
    };
    LONG_PTR prevA = 0, prevB = 0;
    LONG_PTR a = pass(&prevA), b = pass(&prevB);
    // In order: nothing to log.
    prevA = SetWindowLongPtr(h, GWLP_WNDPROC, a);
    prevB = SetWindowLongPtr(h, GWLP_WNDPROC, b);
    SetWindowLongPtr(h, GWLP_WNDPROC, prevB);
    SetWindowLongPtr(h, GWLP_WNDPROC, prevA);
    EXPECT_TRUE(ProcOverwrites().empty());
    // A puts back the base procedure while B sits on top: done, and logged.
    prevA = SetWindowLongPtr(h, GWLP_WNDPROC, a);
    prevB = SetWindowLongPtr(h, GWLP_WNDPROC, b);
    SetWindowLongPtr(h, GWLP_WNDPROC, prevA);
    EXPECT_EQ(GetWindowLongPtr(h, GWLP_WNDPROC), base);
    ASSERT_EQ(ProcOverwrites().size(), 1u);
    EXPECT_EQ(ProcOverwrites()[0].hwnd, h);
    EXPECT_EQ(ProcOverwrites()[0].restored, base);
    EXPECT_EQ(ProcOverwrites()[0].dropped, b);
    EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 7);
}

std::vector<std::string>* gHookLog = nullptr;
HHOOK gOlder = 0, gNewer = 0;
LRESULT OlderHook(int code, WPARAM key, LPARAM l) {
    gHookLog->push_back("older " + std::to_string(key) +
                        (l < 0 || (uint32_t(l) >> 31) ? " up" : ""));
    return CallNextHookEx(gOlder, code, key, l);
}
LRESULT NewerHook(int code, WPARAM key, LPARAM l) {
    gHookLog->push_back("newer " + std::to_string(key));
    if (key == 'A') return 1;  // consumed
    return CallNextHookEx(gNewer, code, key, l);
}

TEST_F(Win32Test, KeyboardHooksRunNewestFirstAndMayDiscardAKey) {
    gHookLog = &log.lines;
    HWND h = Make();
    SetFocus(h);
    log.lines.clear();
    gOlder = SetWindowsHookEx(WH_KEYBOARD, OlderHook, 0, GetCurrentThreadId());
    gNewer = SetWindowsHookEx(WH_KEYBOARD, NewerHook, 0, GetCurrentThreadId());
    EXPECT_EQ(KeyInput(WM_KEYDOWN, 'A'), 0u);
    EXPECT_EQ(KeyInput(WM_KEYDOWN, 'B'), h);
    KeyInput(WM_KEYUP, 'B', 0xC0000001);
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"newer 65", "newer 66", "older 66", "base 256 66",
                                        "newer 66", "older 66 up", "base 257 66"}));
    log.lines.clear();
    EXPECT_TRUE(UnhookWindowsHookEx(gNewer));
    EXPECT_FALSE(UnhookWindowsHookEx(gNewer));
    KeyInput(WM_KEYDOWN, 'A');
    EXPECT_EQ(log.lines, (std::vector<std::string>{"older 65", "base 256 65"}));
    UnhookWindowsHookEx(gOlder);
    EXPECT_EQ(SetWindowsHookEx(3, OlderHook, 0, 0), 0);
    gHookLog = nullptr;
}

TEST_F(Win32Test, PostedMessagesWaitForDoEventsInOrder) {
    sys::ResetForTests();  // drops every pump: posting registers the message pump again
    HWND h = Make();
    PostMessage(h, WM_KEYDOWN, 39, 0x4D0001);
    PostMessage(h, WM_KEYDOWN, 40, 0x500001);
    ASSERT_EQ(PendingMessages().size(), 2u);
    EXPECT_EQ(PendingMessages()[0].lParam, 0x4D0001);
    EXPECT_TRUE(log.lines.empty());
    sys::DoEvents();
    EXPECT_EQ(log.lines, (std::vector<std::string>{"base 256 39", "base 256 40"}));
    EXPECT_TRUE(PendingMessages().empty());
}

int gTicks = 0;
void CountTick(HWND, UINT, UINT_PTR id, DWORD) {
    if (id == 237) ++gTicks;
}

TEST_F(Win32Test, TimersRunOnThePlatformClockAndKillDropsPendingTicks) {
    gTicks = 0;
    HWND h = Make();
    SetTimer(h, 237, 50, CountTick);
    sys::DoEvents();
    EXPECT_EQ(gTicks, 0);
    sys::AdvanceClock(0.049);
    sys::DoEvents();
    EXPECT_EQ(gTicks, 0);
    sys::AdvanceClock(0.001);
    sys::DoEvents();
    EXPECT_EQ(gTicks, 1);
    sys::AdvanceClock(0.2);  // overdue ticks do not pile up
    sys::DoEvents();
    EXPECT_EQ(gTicks, 2);
    sys::AdvanceClock(0.05);
    KillTimer(h, 237);
    sys::DoEvents();
    EXPECT_EQ(gTicks, 2);
    // Without a callback the window gets WM_TIMER.
    SetTimer(h, 9, 10, nullptr);
    sys::AdvanceClock(0.01);
    sys::DoEvents();
    EXPECT_EQ(log.lines.back(), "base 275 9");
}

TEST_F(Win32Test, FocusMovesWithKillAndSetFocusAndLeavesHiddenOrDisabledWindows) {
    HWND top = Make();
    HWND a = Make(top);
    HWND b = Make(top);
    SetFocus(a);
    log.lines.clear();
    EXPECT_EQ(SetFocus(b), a);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"base 8 " + std::to_string(b),
                                                   "base 7 " + std::to_string(a)}));
    EXPECT_EQ(GetFocus(), b);
    EnableWindow(b, 0);
    EXPECT_EQ(GetFocus(), 0u);
    SetFocus(a);
    ShowWindow(top, SW_HIDE);
    EXPECT_EQ(GetFocus(), 0u);
    EXPECT_FALSE(IsWindowVisible(a));  // a parent hidden hides the child
}

TEST_F(Win32Test, MouseInputFollowsCaptureAndTheWindowUnderThePoint) {
    HWND top = Make(0, 100, 100, 300, 200);
    HWND button = Make(top, 10, 10, 80, 30);
    HWND other = Make(top, 150, 10, 80, 30);
    EXPECT_EQ(WindowFromPoint(POINT{115, 115}), button);
    EXPECT_EQ(WindowFromPoint(POINT{105, 105}), top);
    EXPECT_EQ(WindowFromPoint(POINT{5, 5}), 0u);
    SetCapture(button);
    log.lines.clear();
    // Released over the other window, the message still goes to the capture window, in its
    // client coordinates.
    EXPECT_EQ(MouseInput(WM_LBUTTONUP, POINT{260, 120}), button);
    EXPECT_EQ(log.lines.size(), 1u);
    POINT cursor;
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor, (POINT{260, 120}));
    ReleaseCapture();
    EXPECT_EQ(MouseInput(WM_LBUTTONDOWN, POINT{260, 120}), other);
    EnableWindow(other, 0);
    EXPECT_EQ(WindowFromPoint(POINT{260, 120}), top);
}

TEST_F(Win32Test, KeyboardStateFollowsKeyInput) {
    HWND h = Make();
    SetFocus(h);
    EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0);
    KeyInput(WM_KEYDOWN, VK_SHIFT);
    EXPECT_NE(GetAsyncKeyState(VK_SHIFT) & 0x8000, 0);
    KeyInput(WM_KEYUP, VK_SHIFT);
    EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
}

TEST_F(Win32Test, LiveObjectIdsResolveToNothingOnceWithdrawn) {
    int object = 0;
    LONG_PTR id = RegisterLiveObject(&object);
    EXPECT_EQ(FindLiveObject(id), &object);
    UnregisterLiveObject(id);
    EXPECT_EQ(FindLiveObject(id), nullptr);
}

}  // namespace
