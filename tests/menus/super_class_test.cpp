/*
 * Checks how cSuperClass routes the messages of a subclassed window. AddMsg registers a message
 * for the Before path (true) or the After path, and SubClass installs a dispatcher in place of the
 * window's procedure. On the Before path the owner may handle a message and stop it reaching the
 * previous procedure; on the After path the owner sees the previous procedure's answer and may
 * replace it. UnSubclass puts the previous procedure back. Owner logs every call, so each case is
 * checked by its result and its log.
 */
#include "menus/super_class.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "tests/menus/menus_fixture.h"

namespace {

using namespace win;
using qip::cSuperClass;
using namespace menustest;

struct Owner : qip::ISuperClass {
    int32_t handled = 0;
    std::optional<LRESULT> beforeReturn, afterReturn;
    bool raise = false;
    std::function<void(UINT)> alsoBefore;

    // lHandled and lReturn are logged as they arrive; every case here shows them as 0 0.
    void Before(int32_t& lHandled, LRESULT& lReturn, HWND, UINT m, WPARAM, LPARAM) override {
        gLog->push_back("before " + std::to_string(m) + " " + std::to_string(lHandled) + " " +
                        std::to_string(lReturn));
        if (alsoBefore) alsoBefore(m);
        // Raising before lHandled is set leaves the message unhandled, which is why "before
        // raises" still reaches the recorder and answers 201.
        if (raise) runtime::Raise(runtime::errInvalidCall);
        // Any nonzero value stops forwarding, and lReturn becomes the answer: 1 alone gives 0,
        // while -1 with 5 gives 5.
        lHandled = handled;
        if (beforeReturn) lReturn = *beforeReturn;
    }
    void After(LRESULT& lReturn, HWND, UINT m, WPARAM, LPARAM) override {
        gLog->push_back("after " + std::to_string(m) + " " + std::to_string(lReturn));
        // lReturn arrives holding the previous procedure's answer, 431 for message 43.
        if (afterReturn) lReturn = *afterReturn;
    }
};

using SuperClassTest = RecorderTest;

struct Case {
    const char* name;
    // true registers the message for Before, false for After.
    std::vector<std::pair<UINT, bool>> filter;  // message, Before
    bool allMsgs;
    UINT msg;
    int32_t handled;
    std::optional<LRESULT> beforeReturn, afterReturn;
    bool raise;
    LRESULT result;
    Log log;
};

TEST_F(SuperClassTest, MessagesTakeTheirRegisteredPath) {
    const std::vector<std::pair<UINT, bool>> usual{{20, true}, {43, false}};
    // In "all messages" Before is never called, so handled 1 and the return of 5 are ignored; when
    // one message is registered twice, the first registration decides its path.
    const Case cases[] = {
        {"unfiltered", usual, false, 100, 0, {}, {}, false, 1001, {"prev 100"}},
        {"before passes on", usual, false, 20, 0, {}, {}, false, 201, {"before 20 0 0", "prev 20"}},
        {"before handles", usual, false, 20, 1, {}, {}, false, 0, {"before 20 0 0"}},
        {"before answers", usual, false, 20, -1, 5, {}, false, 5, {"before 20 0 0"}},
        {"before raises", usual, false, 20, 1, 5, {}, true, 201, {"before 20 0 0", "prev 20"}},
        {"after sees", usual, false, 43, 0, {}, {}, false, 431, {"prev 43", "after 43 431"}},
        {"after replaces", usual, false, 43, 0, {}, 9, false, 9, {"prev 43", "after 43 431"}},
        {"all messages", {}, true, 20, 1, 5, {}, false, 201, {"prev 20", "after 20 201"}},
        {"first before",
         {{20, true}, {20, false}},
         false,
         20,
         0,
         {},
         {},
         false,
         201,
         {"before 20 0 0", "prev 20"}},
        {"first after",
         {{20, false}, {20, true}},
         false,
         20,
         1,
         {},
         {},
         false,
         201,
         {"prev 20", "after 20 201"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto owner = runtime::Make<Owner>();
        owner->handled = c.handled;
        owner->beforeReturn = c.beforeReturn;
        owner->afterReturn = c.afterReturn;
        owner->raise = c.raise;
        auto sc = runtime::Make<cSuperClass>();
        for (auto [m, before] : c.filter) sc->AddMsg(m, before);
        sc->SubClass(hwnd, owner.get(), c.allMsgs);
        EXPECT_EQ(SendMessage(hwnd, c.msg, 0, 0), c.result);
        EXPECT_EQ(Take(), c.log);
        sc->UnSubclass();
        // Each case starts again from the original procedure.
        EXPECT_EQ(GetWindowLongPtr(hwnd, GWLP_WNDPROC), original);
    }
}

TEST_F(SuperClassTest, ThirtyFourMessagesFitAndAThirtyFifthLeavesTheWindowAlone) {
    auto owner = runtime::Make<Owner>();
    cSuperClass fits;
    for (UINT m = 1000; m < 1034; ++m) fits.AddMsg(m);
    fits.SubClass(hwnd, owner.get());
    // 1033 is the 34th message and still takes the After path.
    EXPECT_EQ(SendMessage(hwnd, 1033, 0, 0), 10331);
    EXPECT_EQ(Take(), (Log{"prev 1033", "after 1033 10331"}));
    fits.UnSubclass();

    cSuperClass full;
    for (UINT m = 1000; m < 1035; ++m) full.AddMsg(m);
    // Thirty-five messages are accepted by AddMsg but refused by SubClass, and the window keeps
    // its procedure.
    EXPECT_EQ(ErrorOf([&] { full.SubClass(hwnd, owner.get()); }), runtime::errSubscript);
    EXPECT_EQ(GetWindowLongPtr(hwnd, GWLP_WNDPROC), original);
    full.UnSubclass();  // was never subclassed: nothing to put back
    EXPECT_EQ(GetWindowLongPtr(hwnd, GWLP_WNDPROC), original);
    EXPECT_EQ(ErrorOf([&] { full.AddMsg(2000); }), runtime::errSubscript);

    cSuperClass over;
    for (UINT m = 1000; m < 1035; ++m) over.AddMsg(m);
    // A 36th message is refused by AddMsg itself.
    EXPECT_EQ(ErrorOf([&] { over.AddMsg(1035); }), runtime::errSubscript);
}

TEST_F(SuperClassTest, UnSubclassPutsBackThePreviousProcedureAndTheObjectStartsAfresh) {
    auto owner = runtime::Make<Owner>();
    auto sc = runtime::Make<cSuperClass>();
    sc->UnSubclass();  // never subclassed
    EXPECT_EQ(GetWindowLongPtr(hwnd, GWLP_WNDPROC), original);

    sc->AddMsg(20, true);
    sc->SubClass(hwnd, owner.get());
    // The dispatcher's value is kept so it can be called after it has been taken out.
    LONG_PTR dispatcher = GetWindowLongPtr(hwnd, GWLP_WNDPROC);
    EXPECT_NE(dispatcher, original);
    sc->UnSubclass();
    EXPECT_EQ(GetWindowLongPtr(hwnd, GWLP_WNDPROC), original);
    // The old procedure value forwards without reaching the owner.
    EXPECT_EQ(CallWindowProc(dispatcher, hwnd, 20, 0, 0), 201);
    EXPECT_EQ(Take(), (Log{"prev 20"}));

    sc->AddMsg(43);
    sc->SubClass(hwnd, owner.get());
    SendMessage(hwnd, 20, 0, 0);
    SendMessage(hwnd, 43, 0, 0);
    EXPECT_EQ(Take(), (Log{"prev 20", "prev 43", "after 43 431"}));
    sc.reset();  // released while subclassed
    // Releasing the object while subclassed also puts the original procedure back.
    EXPECT_EQ(GetWindowLongPtr(hwnd, GWLP_WNDPROC), original);
}

TEST_F(SuperClassTest, AProcedureSubclassedOnTopKeepsAWorkingChain) {
    auto owner = runtime::Make<Owner>();
    cSuperClass sc;
    sc.AddMsg(20, true);
    sc.SubClass(hwnd, owner.get());
    LONG_PTR below = 0;
    LONG_PTR onTop = MakeProcedure([&](HWND h, UINT m, WPARAM w, LPARAM l) {
        gLog->push_back("top " + std::to_string(m));
        return CallWindowProc(below, h, m, w, l);
    });
    // below now holds the dispatcher, which the procedure on top forwards to.
    below = SetWindowLongPtr(hwnd, GWLP_WNDPROC, onTop);
    SendMessage(hwnd, 20, 0, 0);
    // The message passes top, then the dispatcher's Before, then the recorder.
    EXPECT_EQ(Take(), (Log{"top 20", "before 20 0 0", "prev 20"}));

    sc.UnSubclass();  // puts back its own previous procedure over the one on top: logged
    EXPECT_EQ(GetWindowLongPtr(hwnd, GWLP_WNDPROC), original);
    // The overwrite is recorded with the procedure it dropped.
    ASSERT_EQ(ProcOverwrites().size(), 1u);
    EXPECT_EQ(ProcOverwrites()[0].dropped, onTop);
    // The party on top still calls the value it saved; it forwards.
    EXPECT_EQ(CallWindowProc(onTop, hwnd, 20, 0, 0), 201);
    // The chain from the procedure on top ends at the recorder without reaching Before.
    EXPECT_EQ(Take(), (Log{"top 20", "prev 20"}));
}

TEST_F(SuperClassTest, AGoneOwnerIsPassedOverAndOwnersMaySendToTheirWindow) {
    auto owner = runtime::Make<Owner>();
    owner->handled = 1;
    owner->alsoBefore = [&](UINT m) {
        // Sending 43 from inside Before runs the After path for 43 while 20 is still being
        // handled.
        if (m == 20) SendMessage(hwnd, 43, 0, 0);
    };
    cSuperClass sc;
    sc.AddMsg(20, true);
    sc.AddMsg(43);
    sc.SubClass(hwnd, owner.get());
    // handled = 1 with no return value, so 20 answers 0 and never reaches the recorder.
    EXPECT_EQ(SendMessage(hwnd, 20, 0, 0), 0);
    EXPECT_EQ(Take(), (Log{"before 20 0 0", "prev 43", "after 43 431"}));

    owner.reset();
    // With the owner gone, both messages skip Before and After and get the recorder's answers.
    EXPECT_EQ(SendMessage(hwnd, 20, 0, 0), 201);
    EXPECT_EQ(SendMessage(hwnd, 43, 0, 0), 431);
    EXPECT_EQ(Take(), (Log{"prev 20", "prev 43"}));
}

TEST_F(SuperClassTest, UnSubclassWhileThePreviousProcedureRunsEndsTheAfterPath) {
    auto owner = runtime::Make<Owner>();
    cSuperClass sc;
    sc.AddMsg(43);
    sc.SubClass(hwnd, owner.get());
    // The previous procedure removes the subclass while it runs, so After is skipped but the
    // answer 431 still comes back.
    gInPrevious = [&](UINT) { sc.UnSubclass(); };
    EXPECT_EQ(SendMessage(hwnd, 43, 0, 0), 431);
    EXPECT_EQ(Take(), (Log{"prev 43"}));
}

TEST_F(SuperClassTest, CodeThatCouldNotRunIsRefused) {
    auto owner = runtime::Make<Owner>();
    cSuperClass empty;
    // SubClass needs registered messages or allMsgs, but not both; otherwise it raises
    // errInvalidCall.
    EXPECT_EQ(ErrorOf([&] { empty.SubClass(hwnd, owner.get()); }), runtime::errInvalidCall);
    cSuperClass mixed;
    mixed.AddMsg(20);
    EXPECT_EQ(ErrorOf([&] { mixed.SubClass(hwnd, owner.get(), true); }), runtime::errInvalidCall);
    cSuperClass twice;
    twice.SubClass(hwnd, owner.get(), true);
    LONG_PTR first = GetWindowLongPtr(hwnd, GWLP_WNDPROC);
    // A second SubClass on an object that is already subclassed is refused and leaves the first
    // dispatcher in place.
    EXPECT_EQ(ErrorOf([&] { twice.SubClass(hwnd, owner.get(), true); }), runtime::errInvalidCall);
    EXPECT_NE(first, original);
    EXPECT_EQ(GetWindowLongPtr(hwnd, GWLP_WNDPROC), first);
}

}  // namespace
