/*
 * Shared fixture for the hook and subclass tests. Recorder is the registered class procedure, and
 * RecorderTest makes a window of that class and records its starting procedure in original.
 * Recorder writes to the fixture's log through gLog, which is valid only between SetUp and
 * TearDown. Take hands over and clears the log between checks, and ErrorOf turns a runtime error
 * into its number.
 */
#pragma once
// A window whose own procedure logs "prev <message>" and answers message × 10 + 1, with fresh
// window-manager state per test.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/system/system.h"
#include "platform/win32/win32.h"
#include "runtime/error.h"

namespace menustest {

using Log = std::vector<std::string>;

inline Log* gLog = nullptr;
inline std::function<void(win::UINT)> gInPrevious;  // runs inside the window's own procedure

inline win::LRESULT Recorder(win::HWND, win::UINT m, win::WPARAM, win::LPARAM) {
    // Creation and destruction messages are neither logged nor answered with × 10 + 1, so logs
    // hold only the messages the tests send.
    if (m == win::WM_CREATE || m == win::WM_DESTROY || m == win::WM_NCDESTROY) return 0;
    gLog->push_back("prev " + std::to_string(m));
    if (gInPrevious) gInPrevious(m);
    // For example, 20 answers 201 and 1024 answers 10241.
    return win::LRESULT(m) * 10 + 1;
}

class RecorderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sys::ResetForTests();
        win::ResetForTests();
        win::RegisterClass("MenusTestRecorder", Recorder);
        // TearDown sets gLog back to null, so Recorder must not receive messages outside a test.
        gLog = &log;
        hwnd = MakeWindow();
        // Kept so tests can check that a procedure was put back exactly.
        original = win::GetWindowLongPtr(hwnd, win::GWLP_WNDPROC);
    }
    void TearDown() override {
        win::ResetForTests();
        gLog = nullptr;
        // Cleared so a hook set in one test can't run inside the next.
        gInPrevious = nullptr;
    }
    win::HWND MakeWindow() {
        return win::CreateWindowEx(0, "MenusTestRecorder", "", win::WS_VISIBLE, 0, 0, 10, 10, 0);
    }
    // Returns what was logged and leaves the log empty, so each check sees only the messages since
    // the previous Take.
    Log Take() { return std::exchange(log, {}); }
    // Returns 0 when nothing is raised; exceptions other than runtime::Error pass through.
    static int ErrorOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const runtime::Error& e) {
            return e.Number();
        }
        return 0;
    }

    Log log;
    win::HWND hwnd = 0;
    win::LONG_PTR original = 0;
};

}  // namespace menustest
