/*
 * Checks that MHookMe::HookWindow keeps a sink's live id and the window's previous procedure as
 * the window properties "ObjectPointer" and "OldWindowProc", and installs HookedWindowProc, which
 * hands each message to the sink's WindowProc. The sink forwards through CallOldWindowProc to the
 * recorder procedure from menus_fixture.h. UnhookWindow puts the procedure back but leaves both
 * properties in place. A stale id, a null sink or the interface's own WindowProc all answer 0
 * without logging.
 */
#include "menus/hook_me.h"

#include <gtest/gtest.h>

#include "tests/menus/menus_fixture.h"

namespace {

using namespace win;
using namespace menustest;
namespace MHookMe = qip::MHookMe;

// Answers WM_ERASEBKGND itself, passes everything else to the window's own procedure.
struct Sink : qip::IHookSink {
    // The sink logs every message before deciding, so the log shows which messages reached it.
    LRESULT WindowProc(HWND& h, UINT& m, WPARAM& w, LPARAM& l) override {
        gLog->push_back("sink " + std::to_string(m));
        // WM_ERASEBKGND is 20; answering 5 tells it apart from the recorder's 20 × 10 + 1 = 201.
        if (m == WM_ERASEBKGND) return 5;
        // WM_USER (1024) comes back from the recorder as 10241.
        return MHookMe::CallOldWindowProc(h, m, w, l);
    }
};

using HookMeTest = RecorderTest;

TEST_F(HookMeTest, TheWindowCarriesItsSinkAndOldProcedureUntilItGoes) {
    auto sink = runtime::Make<Sink>();
    MHookMe::HookWindow(hwnd, sink.get());
    EXPECT_EQ(GetProp(hwnd, "ObjectPointer"), sink->LiveId());
    EXPECT_EQ(GetProp(hwnd, "OldWindowProc"), original);
    EXPECT_EQ(GetWindowLongPtr(hwnd, GWLP_WNDPROC), ProcValue(MHookMe::HookedWindowProc));
    EXPECT_EQ(SendMessage(hwnd, WM_ERASEBKGND, 0, 0), 5);
    EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 10241);
    // "sink 20" has no "prev 20" after it, so the erase message never reached the window's own
    // procedure.
    EXPECT_EQ(Take(), (Log{"sink 20", "sink 1024", "prev 1024"}));

    // Hooked again: left alone, so its old procedure is never the shared one.
    MHookMe::HookWindow(hwnd, sink.get());
    EXPECT_EQ(GetProp(hwnd, "OldWindowProc"), original);

    MHookMe::UnhookWindow(hwnd);
    EXPECT_EQ(GetWindowLongPtr(hwnd, GWLP_WNDPROC), original);
    // With the hook gone, 20 goes straight to the recorder and answers 201 with no sink line in
    // the log.
    EXPECT_EQ(SendMessage(hwnd, WM_ERASEBKGND, 0, 0), 201);
    EXPECT_EQ(Take(), (Log{"prev 20"}));
    EXPECT_EQ(GetProp(hwnd, "ObjectPointer"), sink->LiveId());
    EXPECT_EQ(GetProp(hwnd, "OldWindowProc"), original);
    DestroyWindow(hwnd);
    MHookMe::UnhookWindow(hwnd);  // nothing left to put back
}

TEST_F(HookMeTest, AWindowWithoutALiveSinkAnswersZero) {
    auto sink = runtime::Make<Sink>();
    MHookMe::HookWindow(hwnd, sink.get());
    sink.reset();  // the property now holds a stale id
    // The stale id gives 0 and no sink line; the empty log at the end confirms that nothing was
    // forwarded.
    EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 0);

    HWND other = MakeWindow();
    MHookMe::HookWindow(other, nullptr);
    EXPECT_EQ(SendMessage(other, WM_USER, 0, 0), 0);

    auto plain = runtime::Make<qip::IHookSink>();  // the interface's own method
    HWND third = MakeWindow();
    MHookMe::HookWindow(third, plain.get());
    // The base WindowProc answers 0 and does not forward to the old procedure.
    EXPECT_EQ(SendMessage(third, WM_USER, 0, 0), 0);
    EXPECT_TRUE(Take().empty());
}

}  // namespace
