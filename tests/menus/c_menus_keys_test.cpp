// Accelerators of cMenus: their texts, the keyboard hook all objects share, the shortcut file.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "menus/c_menus.h"
#include "platform/system/file_writes.h"
#include "tests/menus/c_menus_fixture.h"

namespace {

using namespace menustest;
using qip::cMenus;
namespace keys = qip::modSubClass;

// Variant::Missing fills the optional AddItem arguments a test doesn't set.
const Variant M = Variant::Missing();

// The hook procedure is a plain function with no context argument, so it reaches the current
// test's record through this pointer, which SetUp sets and TearDown clears.
std::vector<std::string>* gHooked = nullptr;
// Records the hook code, the key and whether bit 31 of the key data is set, which marks a key
// release in a keyboard hook; it never calls the next hook.
win::LRESULT OuterHook(int code, win::WPARAM w, win::LPARAM l) {
    gHooked->push_back(std::to_string(code) + " " + std::to_string(w) +
                       ((uint32_t(l) & 0x80000000u) ? " up" : " down"));
    return 0;
}

class CMenusKeysTest : public MenusTest {
  protected:
    // The test window is made active and focused because accelerators click only while their key
    // owner is the active window.
    void SetUp() override {
        MenusTest::SetUp();
        gHooked = &hooked;
        win::SetActiveWindow(hwnd);
        win::SetFocus(hwnd);
    }
    void TearDown() override {
        gHooked = nullptr;
        MenusTest::TearDown();
    }
    // Each object gets the recording window as its key owner and logs its clicks as "name index",
    // so a test can tell which object answered.
    runtime::Ref<cMenus> Make(const std::string& name) {
        auto m = runtime::Make<cMenus>();
        m->CreateFromNothing(Variant(int32_t(hwnd)));
        m->hWndKeyOwner(hwnd);
        m->Click.Connect(
            [this, name](int32_t i) { clicks.push_back(name + " " + std::to_string(i)); });
        return m;
    }
    // A key press as the user makes it: down and up, with the modifiers held meanwhile.
    void Press(int vk, bool ctrl = false, bool shift = false) {
        if (ctrl) win::SetKeyState(win::VK_CONTROL, true);
        if (shift) win::SetKeyState(win::VK_SHIFT, true);
        win::KeyInput(win::WM_KEYDOWN, win::WPARAM(vk));
        win::KeyInput(win::WM_KEYUP, win::WPARAM(vk));
        // Both modifiers are released after every press, whatever was held, so one press's
        // modifiers never carry over into the next.
        win::SetKeyState(win::VK_CONTROL, false);
        win::SetKeyState(win::VK_SHIFT, false);
    }
    std::vector<std::string> clicks, hooked;
};

TEST_F(CMenusKeysTest, KeyTextsNameTheModifiersInOrderAndTheKey) {
    struct Case {
        int32_t key;
        bool alt, ctrl, shift;
        const char* text;
    };
    // Modifier names come in the order Alt, Ctrl, Shift, before the key's own name; a key without
    // a name gives empty text even with all three modifiers held.
    const Case cases[] = {
        {83, false, true, false, "Ctrl+S"},
        {112, true, true, true, "Alt+Ctrl+Shift+F1"},
        {101, false, false, true, "Shift+Numpad5"},
        {186, true, true, true, ""},
        {127, false, false, false, "F16"},
        {48, true, false, false, "Alt+0"},
        {46, false, false, false, "Delete"},
        {9, true, false, true, "Alt+Shift+Tab"},
        {27, false, false, false, "Escape"},
        {96, false, true, false, "Ctrl+Numpad0"},
        {128, false, false, false, ""},
        {64, false, false, false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keys::KeyAccelText(c.key, c.alt, c.ctrl, c.shift), c.text) << c.key;
}

TEST_F(CMenusKeysTest, TheListOfAcceleratorsFollowsTheItems) {
    auto m = Make("m");
    m->AddItem(0, "Save", Variant("Ctrl+S"));
    m->AddItem(0, "Open", Variant("Ctrl+O"));
    m->AddItem(0, "Find", Variant("F5"));
    // The list has "|" at both ends with the newest item's keys first; IndexForKeyAccel answers
    // with the 1-based position of the item holding the text, or 0 if none does.
    EXPECT_EQ(m->AccelList(), "|F5|Ctrl+O|Ctrl+S|");
    m->ItemKeyAccel(Variant(int32_t(1)), "Ctrl+S|F6");
    // Changing item 1 takes its keys out of their old place and puts its whole new text at the
    // front, so Ctrl+S moves ahead of F5.
    EXPECT_EQ(m->AccelList(), "|Ctrl+S|F6|F5|Ctrl+O|");
    EXPECT_EQ(m->IndexForKeyAccel("F6"), 1);
    EXPECT_EQ(m->IndexForKeyAccel("Ctrl+S"), 1);
    EXPECT_EQ(m->IndexForKeyAccel("S"), 0);

    // Another item with the same text keeps it in the list when the first lets go of it.
    m->AddItem(0, "Also", Variant("F5"));
    // Clearing F5 from Find leaves item 4 holding it, so the lookup now finds 4 and F5 stays
    // listed.
    m->ItemKeyAccel(Variant(int32_t(3)), "");
    EXPECT_EQ(m->IndexForKeyAccel("F5"), 4);
    m->ItemKeyAccel(Variant(int32_t(4)), "");
    EXPECT_EQ(m->IndexForKeyAccel("F5"), 0);
    EXPECT_EQ(m->AccelList(), "|Ctrl+S|F6|Ctrl+O|");
    m->ItemKeyAccel(Variant(int32_t(1)), "");
    m->ItemKeyAccel(Variant(int32_t(2)), "");
    // With no accelerator left the list is the empty string, not "|".
    EXPECT_EQ(m->AccelList(), "");
}

TEST_F(CMenusKeysTest, AnAcceleratorClicksItsItemWhileTheKeyOwnerIsActive) {
    auto m = Make("m");
    m->AddItem(0, "Save", Variant("Ctrl+S|F5"));
    // The false here is Enabled; the separator "-" also gets a key, F8, so both cases are checked.
    m->AddItem(0, "Off", Variant("F7"), M, M, /*Enabled=*/false);
    m->AddItem(0, "-", Variant("F8"));
    Take();
    Press(win::VK_F1 + 4);  // F5
    Press('S', /*ctrl=*/true);
    // F5 and Ctrl+S both click item 1, so every part of a multi-part text is registered.
    EXPECT_EQ(clicks, (std::vector<std::string>{"m 1", "m 1"}));
    EXPECT_EQ(Take(), (Log{"prev 257", "prev 257"}));  // the key-ups only: the downs were taken
    // Not with the modifier let go, not for a disabled item or a separator.
    clicks.clear();
    Press('S');
    Press(win::VK_F1 + 6);
    Press(win::VK_F1 + 7);
    EXPECT_TRUE(clicks.empty());
    // Three presses, none of them matched, with each press's down and up reaching the window: six
    // entries.
    EXPECT_EQ(Take().size(), 6u);
    // Not while another window is active; an object without a key owner never.
    win::HWND other = MakeWindow();
    win::SetActiveWindow(other);
    Press(win::VK_F1 + 4);
    auto loose = Make("loose");
    // With key owner 0 this object never clicks, even after hwnd is active again.
    loose->hWndKeyOwner(0);
    loose->AddItem(0, "Loose", Variant("F9"));
    Press(win::VK_F1 + 8);
    win::SetActiveWindow(hwnd);
    Press(win::VK_F1 + 8);
    EXPECT_TRUE(clicks.empty());
}

// An accelerator stays while any item still names it, whatever else the items' texts hold.
TEST_F(CMenusKeysTest, AKeySharedByTwoItemsStaysWhileEitherHasIt) {
    struct Case {
        const char* first;   // the item that keeps its text
        const char* second;  // the item that lets go of F5
        const char* change;  // its new text
    };
    const Case cases[] = {
        {"Ctrl+S|F5", "F5", ""},
        {"Ctrl+S|F5", "F5", "F6"},
        {"F5", "Ctrl+S|F5", ""},
        {"F5|Ctrl+S", "F6|F5", "F6"},
    };
    for (const Case& c : cases) {
        // A fresh object for each case keeps one case's accelerators apart from the next.
        auto m = Make("m");
        m->AddItem(0, "Keeps", Variant(c.first));
        m->AddItem(0, "Changes", Variant(c.second));
        m->ItemKeyAccel(Variant(int32_t(2)), c.change);
        EXPECT_EQ(m->IndexForKeyAccel("F5"), 1) << c.first << " / " << c.second;
        clicks.clear();
        Press(win::VK_F1 + 4);
        EXPECT_EQ(clicks, std::vector<std::string>{"m 1"}) << c.first << " / " << c.second;
        // Once the last holder lets go, the key is free.
        m->ItemKeyAccel(Variant(int32_t(1)), "Ctrl+Q");
        EXPECT_EQ(m->IndexForKeyAccel("F5"), 0) << c.first << " / " << c.second;
    }
}

// An empty part of an accelerator text names no key: keys without a name (arrows, Shift) click
// nothing, the named parts still work.
TEST_F(CMenusKeysTest, AnEmptyPartOfAnAcceleratorNamesNoKey) {
    auto m = Make("m");
    m->AddItem(0, "Trailing", Variant("F5|"));
    m->AddItem(0, "Leading", Variant("|F6"));
    m->AddItem(0, "Middle", Variant("F7||Ctrl+S"));
    m->AddItem(0, "Only", Variant("|"));
    // Empty parts register nothing, so asking for "" finds no item.
    EXPECT_EQ(m->IndexForKeyAccel(""), 0);
    // Arrows, Shift alone and a key without a name all give empty text, which must not match the
    // empty parts.
    Press(win::VK_LEFT);
    Press(win::VK_DOWN);
    Press(win::VK_SHIFT);
    Press(186, /*ctrl=*/true);
    EXPECT_TRUE(clicks.empty());
    Press(win::VK_F1 + 4);
    Press(win::VK_F1 + 5);
    Press(win::VK_F1 + 6);
    Press('S', /*ctrl=*/true);
    // Item 3 answers both F7 and Ctrl+S: the empty middle part doesn't cut off the part after it.
    EXPECT_EQ(clicks, (std::vector<std::string>{"m 1", "m 2", "m 3", "m 3"}));
}

// A modifier counts only while it is held: one pressed and let go before the key is no part of it.
TEST_F(CMenusKeysTest, AModifierLetGoBeforeTheKeyIsNotHeld) {
    auto m = Make("m");
    m->AddItem(0, "Save", Variant("Ctrl+S"));
    m->AddItem(0, "Plain", Variant("S"));
    m->AddItem(0, "Big", Variant("Shift+F2"));
    m->AddItem(0, "Small", Variant("F2"));
    // Pressed and let go where the hook did not see them (another application was active).
    win::SetKeyState(win::VK_CONTROL, true);
    win::SetKeyState(win::VK_CONTROL, false);
    Press('S');
    win::SetKeyState(win::VK_SHIFT, true);
    win::SetKeyState(win::VK_SHIFT, false);
    Press(win::VK_F1 + 1);
    EXPECT_EQ(clicks, (std::vector<std::string>{"m 2", "m 4"}));
}

TEST_F(CMenusKeysTest, TheFirstObjectTakesTheKeyUnlessItLetsItGoOn) {
    // The outer hook is installed before any object exists, so the objects' hook runs ahead of it,
    // and the outer one sees only what is passed on.
    win::HHOOK outer = win::SetWindowsHookEx(win::WH_KEYBOARD, OuterHook, 0, 0);
    auto a = Make("a");
    auto b = Make("b");
    a->AddItem(0, "A", Variant("F2"));
    b->AddItem(0, "B", Variant("F2"));
    Take();
    Press(win::VK_F1 + 1);
    // With consuming on, a takes F2 and its key-down stops there: b never clicks, and both the
    // outer hook and the window see only the key-up.
    EXPECT_EQ(clicks, std::vector<std::string>{"a 1"});
    EXPECT_EQ(hooked, std::vector<std::string>{"0 113 up"});
    EXPECT_EQ(Take(), Log{"prev 257"});

    clicks.clear();
    hooked.clear();
    // With both objects letting keys go on, each one clicks, and the outer hook and the window get
    // both the down and the up.
    a->ConsumeKeys(false);
    b->ConsumeKeys(false);
    Press(win::VK_F1 + 1);
    EXPECT_EQ(clicks, (std::vector<std::string>{"a 1", "b 1"}));
    EXPECT_EQ(hooked, (std::vector<std::string>{"0 113 down", "0 113 up"}));
    EXPECT_EQ(Take(), (Log{"prev 256", "prev 257"}));

    // Codes other than HC_ACTION go on to the next hook untouched.
    hooked.clear();
    keys::MenuKeyboardProc(3, win::VK_F1 + 1, 0);
    EXPECT_EQ(hooked, std::vector<std::string>{"3 113 down"});
    win::UnhookWindowsHookEx(outer);
}

TEST_F(CMenusKeysTest, TheHookLivesWhileAnyObjectDoes) {
    auto a = Make("a"), b = Make("b"), c = Make("c");
    for (auto* m : {&a, &b, &c}) (*m)->AddItem(0, "X", Variant("F3"));
    // keys::Hook returns the shared hook handle, or 0 while none is installed.
    win::HHOOK hook = keys::Hook();
    EXPECT_NE(hook, 0);
    // EnrolledCount counts the live objects; releasing b drops it to 2, and the F3 press then
    // clicks a, which lets the key go on, and c.
    EXPECT_EQ(keys::EnrolledCount(), 3u);
    a->ConsumeKeys(false);
    b = nullptr;
    EXPECT_EQ(keys::EnrolledCount(), 2u);
    Press(win::VK_F1 + 2);
    EXPECT_EQ(clicks, (std::vector<std::string>{"a 1", "c 1"}));
    a = nullptr;
    c = nullptr;
    EXPECT_EQ(keys::EnrolledCount(), 0u);
    // Releasing the last object removes the hook; a new object installs one with a different
    // handle.
    EXPECT_EQ(keys::Hook(), 0);
    EXPECT_EQ(win::CallNextHookEx(hook, 0, 0, 0), 0);  // gone from the chain
    auto d = Make("d");
    EXPECT_NE(keys::Hook(), 0);
    EXPECT_NE(keys::Hook(), hook);
}

TEST_F(CMenusKeysTest, TheSameTextAgainIsNotMeasuredAgain) {
    auto m = Make("m");
    m->AddItem(0, "Root", M, M, Variant("Root"));
    m->AddItem(1, "Save", Variant("Ctrl+S"));
    std::vector<std::string> measured;
    // Owner drawing sends every item through MeasureItem, so the event shows each time the object
    // measures item 2.
    m->ItemOwnerDrawAll(true);
    m->MeasureItem.Connect(
        [&](bool&, int32_t i, int32_t&, int32_t&) { measured.push_back(std::to_string(i)); });
    win::SetMenuUser(nullptr);
    m->PopUpMenu(Variant("Root"));
    EXPECT_EQ(measured, std::vector<std::string>{"2"});
    // Setting the same accelerator text again keeps the stored size, so the next pop-up measures
    // nothing; a changed text is measured again.
    m->ItemKeyAccel(Variant(int32_t(2)), "Ctrl+S");
    m->PopUpMenu(Variant("Root"));
    EXPECT_EQ(measured.size(), 1u);
    m->ItemKeyAccel(Variant(int32_t(2)), "Ctrl+Shift+S");
    m->PopUpMenu(Variant("Root"));
    EXPECT_EQ(measured.size(), 2u);
}

class CMenusShortcutFileTest : public CMenusKeysTest {
  protected:
    void SetUp() override {
        CMenusKeysTest::SetUp();
        // The file name joins the run's random seed and the test's name inside the temp folder, so
        // each test writes its own file.
        path =
            (std::filesystem::temp_directory_path() /
             ("qip_shortcuts_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
              std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())))
                .string();
    }
    void TearDown() override {
        std::filesystem::remove(path);
        CMenusKeysTest::TearDown();
    }
    static std::string Read(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void Write(const std::string& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    }
    // "Open" has the key "Open" and is saved by key; "Unkeyed" has none and is saved by its
    // position.
    runtime::Ref<cMenus> TwoItems() {
        auto m = Make("m");
        m->AddItem(0, "Open", M, M, Variant("Open"));
        m->AddItem(0, "Unkeyed");
        return m;
    }
    std::string path;
};

TEST_F(CMenusShortcutFileTest, SavesEveryItemsAcceleratorAndLoadsThemBack) {
    auto m = TwoItems();
    m->ItemKeyAccel(Variant(int32_t(1)), "Ctrl+O");
    m->ItemKeyAccel(Variant(int32_t(2)), "F4|Alt+4");
    // Longer content is written first, so the check below also shows that the save replaces the
    // whole file instead of overwriting only its start.
    Write(path, "older and longer content that must go");
    ASSERT_TRUE(m->SaveShortcuts(path));
    using namespace std::string_literals;
    // After the header and the version, each item is a record: "K", key and accelerators for a
    // keyed item, or "I", position and accelerators otherwise. "\0002" is a NUL followed by '2',
    // since an octal escape takes at most three digits.
    EXPECT_EQ(Read(path),
              "\0[Kelvo-Menus-Shortcuts]\0[V-1-0-0]\0K\0Open\0Ctrl+O\0I\0002\0F4|Alt+4\0"s);

    auto n = TwoItems();
    EXPECT_TRUE(n->LoadShortcuts(path));
    EXPECT_EQ(n->ItemKeyAccel(Variant(int32_t(1))), "Ctrl+O");
    EXPECT_EQ(n->ItemKeyAccel(Variant(int32_t(2))), "F4|Alt+4");
    // Loading also rebuilds the accelerator list: item 2's keys, set last, come first.
    EXPECT_EQ(n->AccelList(), "|F4|Alt+4|Ctrl+O|");
}

// A key that reads as a number names its item, not the item at that position.
TEST_F(CMenusShortcutFileTest, AKeyThatReadsAsANumberIsLoadedByName) {
    auto make = [&] {
        auto m = Make("m");
        m->AddItem(0, "First");
        // The key "1" must be matched as a name and not read as position 1.
        m->AddItem(0, "Keyed", M, M, Variant("1"));
        return m;
    };
    auto m = make();
    m->ItemKeyAccel(Variant(int32_t(1)), "F1");
    m->ItemKeyAccel(Variant(int32_t(2)), "Ctrl+1");
    ASSERT_TRUE(m->SaveShortcuts(path));
    auto n = make();
    EXPECT_TRUE(n->LoadShortcuts(path));
    EXPECT_EQ(n->ItemKeyAccel(Variant(int32_t(1))), "F1");
    EXPECT_EQ(n->ItemKeyAccel(Variant(int32_t(2))), "Ctrl+1");
}

TEST_F(CMenusShortcutFileTest, AFileOfAnotherKindChangesNothing) {
    using namespace std::string_literals;
    struct Case {
        std::string bytes;
        bool result;
        const char* accel;
    };
    // In order: a file without the leading NUL and one with another version are refused; an
    // unknown record type is accepted but sets nothing; an "I" record whose position isn't a
    // number stops the reading before the later "K" record; position 9, beyond the items, is
    // skipped and the "K" record still applies; a record cut short before its accelerator sets
    // nothing.
    const Case cases[] = {
        {"[Kelvo-Menus-Shortcuts]\0[V-1-0-0]\0K\0Open\0F1\0"s, false, ""},
        {"\0[Kelvo-Menus-Shortcuts]\0[V-1-0-1]\0K\0Open\0F1\0"s, false, ""},
        {"\0[Kelvo-Menus-Shortcuts]\0[V-1-0-0]\0X\0Open\0F1\0"s, true, ""},
        {"\0[Kelvo-Menus-Shortcuts]\0[V-1-0-0]\0I\0x\0F1\0K\0Open\0F2\0"s, true, ""},
        {"\0[Kelvo-Menus-Shortcuts]\0[V-1-0-0]\0I\0009\0F1\0K\0Open\0F2\0"s, true, "F2"},
        {"\0[Kelvo-Menus-Shortcuts]\0[V-1-0-0]\0K\0Open"s, true, ""},
    };
    for (const Case& c : cases) {
        auto m = TwoItems();
        Write(path, c.bytes);
        EXPECT_EQ(m->LoadShortcuts(path), c.result);
        EXPECT_EQ(m->ItemKeyAccel(Variant(int32_t(1))), c.accel);
    }
    std::filesystem::remove(path);
    // A missing file is refused as well.
    EXPECT_FALSE(TwoItems()->LoadShortcuts(path));
    // A file that cannot be written is not reported as saved.
    EXPECT_FALSE(TwoItems()->SaveShortcuts(std::filesystem::temp_directory_path().string()));
}

// A save that fails at any of its writes (a full disk) answers False and keeps the old file as it
// was, with nothing left beside it; the first that gets through writes the new file.
TEST_F(CMenusShortcutFileTest, AFailedSaveKeepsTheOldFile) {
    // The file is alone in its own folder, so counting entries shows whether a failed save leaves
    // anything beside it.
    auto folder = std::filesystem::path(path + "_folder");
    std::filesystem::create_directories(folder);
    std::string file = (folder / "keys.dat").string();
    auto m = TwoItems();
    m->ItemKeyAccel(Variant(int32_t(1)), "Ctrl+O");
    ASSERT_TRUE(m->SaveShortcuts(file));
    const std::string old = Read(file);
    m->ItemKeyAccel(Variant(int32_t(2)), "F4");
    int failures = 0;
    // FailNthWrite makes the nth write fail with ENOSPC; n grows until a save gets through with no
    // failure, so every write the save makes is tried once as the failing one.
    for (long n = 1; n < 50; ++n) {
        sys::FailNthWrite(n, ENOSPC);
        bool saved = m->SaveShortcuts(file);
        if (!sys::WriteFailureHappened()) {
            EXPECT_TRUE(saved);
            break;
        }
        ++failures;
        EXPECT_FALSE(saved) << n;
        EXPECT_EQ(Read(file), old) << n;
        // Exactly one entry must remain, the old file, with no partial or extra file left behind.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                                std::filesystem::directory_iterator()),
                  1)
            << n;
    }
    // Failure injection is switched off before the reload so that later writes succeed.
    sys::FailNthWrite(0, 0);
    // At least four writes must have been failed, which shows the save makes several writes and
    // each one was covered.
    EXPECT_GE(failures, 4);
    auto n = TwoItems();
    EXPECT_TRUE(n->LoadShortcuts(file));
    EXPECT_EQ(n->ItemKeyAccel(Variant(int32_t(2))), "F4");
    std::filesystem::remove_all(folder);
}

}  // namespace
