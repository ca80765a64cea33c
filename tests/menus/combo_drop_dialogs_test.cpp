// The route and location dialogs open their calculation and find-option lists tall enough for
// every entry, right under the combo box.
#include <string>

#include "addin/mod_data.h"
#include "dialogs/map_dialogs.h"
#include "maps/map_pictures.h"
#include "platform/gdi/gdi.h"
#include "tests/dialogs/dialogs_fixture.h"
#include "tests/fixtures/route_planner.h"

namespace {

// Opened holds the screen rectangles of the combo and its list, plus the list's entry count and
// entry height, read just after the list opens.
struct Opened {
    win::RECT combo{}, list{};
    int count = 0, itemHeight = 0;
};

// The user opens the combo's list; what the screen shows then.
Opened Open(forms::ComboBox& combo) {
    Opened o;
    combo.OpenList();
    win::GetWindowRect(combo.hWnd(), &o.combo);
    win::GetWindowRect(combo.ListWindow(), &o.list);
    o.count = int(win::SendMessage(combo.ListWindow(), win::LB_GETCOUNT, 0, 0));
    o.itemHeight = int(win::SendMessage(combo.ListWindow(), win::LB_GETITEMHEIGHT, 0, 0));
    return o;
}

class ComboDropDialogs : public dlgtest::DialogTest {
  public:
    void SetUp() override {
        DialogTest::SetUp();
        // The route planner is installed before each test, and the map point is released before
        // the dialog fixture tears down.
        qiptest::InstallRoutePlanner();
    }
    void TearDown() override {
        qip::ReleaseMapPoint();
        DialogTest::TearDown();
    }
    // A full list starts at the combo's bottom and spans its width. Its height is entries times
    // entry height plus one border line at top and bottom, so no entry needs scrolling.
    static void ExpectFullList(const Opened& o, int entries) {
        EXPECT_EQ(o.count, entries);
        EXPECT_GT(o.itemHeight, 0);
        const win::RECT want{
            o.combo.left, o.combo.bottom, o.combo.right,
            o.combo.bottom + entries * o.itemHeight + 2 * win::GetSystemMetrics(win::SM_CYBORDER)};
        EXPECT_EQ(o.list, want);
    }
};

TEST_F(ComboDropDialogs, TheRouteCalculationListShowsEveryEntry) {
    Opened opened;
    Select("C1");
    // When the dialog shows, the scripted user opens the combo's list, records what is shown and
    // then presses Cancel so the Show call returns.
    user.On("frmInsertRouteData")
        .Do([&](forms::Form& f) {
            opened = Open(static_cast<qip::frmInsertRouteData&>(f).cmbRouteCalc);
        })
        .Press("cmdCancel");
    qip::ShowRouteDialog(app);
    ExpectFullList(opened, 13);
}

TEST_F(ComboDropDialogs, TheFindOptionListShowsEveryEntry) {
    Opened opened;
    Select("C1");
    user.On("frmInsertLocateData")
        .Do([&](forms::Form& f) {
            opened = Open(static_cast<qip::frmInsertLocateData&>(f).cmbFindOption);
        })
        .Press("cmdCancel");
    qip::ShowLocateDialog(app);
    ExpectFullList(opened, 12);
}

}  // namespace
