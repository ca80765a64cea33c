// Every form the add-in opens, in each of its modes, shows whole: each visible control lies inside
// the client area and inside its container, no two visible controls on the same container
// overlap, the captions fit their controls, no empty band is left under the lowest control, the
// tab order follows the rows from the top with OK and Cancel last, OK and Cancel in the corner
// keep the left margin on their right, and the form's picture shows each of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "addin/mod_interface.h"
#include "platform/com/com.h"
#include "platform/forms/forms.h"
#include "platform/gdi/gdi.h"
#include "platform/system/system.h"
#include "platform/win32/win32.h"
#include "runtime/variant.h"
#include "tests/fixtures/addin_registration.h"
#include "tests/fixtures/host_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/control_font.h"
#include "tests/support/test_home.h"
#include "tests/support/xlsx_package.h"

namespace addintest {
namespace {

using forms::Control;
using forms::Form;

// Controls placed past the edge of their window on purpose.
struct PastTheEdge {
    const char* form;
    const char* control;
};
constexpr PastTheEdge kPastTheEdge[] = {
    // The banners are wider than their windows (and the guide's starts above it).
    {"frmMain", "Picture1"},
    {"frmQuickStartGuide", "Picture1"},
};

bool MayPassTheEdge(const Form& form, const Control& c) {
    for (const PastTheEdge& p : kPastTheEdge)
        if (form.Name() == p.form && c.Name() == p.control) return true;
    return false;
}

// Overlaps the designed places of these forms make: a caption's box running under the list or box
// beside it, and the edges of neighbouring boxes drawn on each other.
struct Overlap {
    const char* form;
    const char* first;
    const char* second;
};
constexpr Overlap kGivenOverlaps[] = {
    {"frmInsertPlaceData", "Label1", "cmbState"},
    {"frmInsertPlaceData", "Label2", "cmbCity"},
    {"frmInsertCountyData", "Label1", "cmbState"},
    {"frmInsertCountyData", "Label3", "cmbCounty"},
    {"frmInsertACSCountyData", "Label1", "cmbState"},
    {"frmInsertACSCountyData", "Label3", "cmbCounty"},
    {"frmInsertCityData", "Label1", "cmbState"},
    {"frmInsertCityData", "Label2", "cmbCity"},
    {"frmInsertCityData", "lblCounty", "cmbCounty"},
    {"frmMainSettings", "optIndexListOrientation1", "Text1"},
    {"frmMainSettings", "optIndexListOrientation2", "Text3"},
    {"frmMainSettings", "optIndexListOrientation2", "Text4"},
    {"frmMainSettings", "optIndexListOrientation2", "Text5"},
    {"frmMainSettings", "Text3", "Text4"},
    {"frmMainSettings", "Text4", "Text5"},
    {"frmMainSettings", "optFieldLocations1", "optFieldLocations2"},
    {"frmMainSettings", "chkShowRowHeading", "chkUseFormatting"},
    {"frmRouteOptions", "lblEmpty", "sldFuel"},
};

bool OverlapGiven(const Form& form, const Control& a, const Control& b) {
    for (const Overlap& o : kGivenOverlaps)
        if (form.Name() == o.form && ((a.Name() == o.first && b.Name() == o.second) ||
                                      (a.Name() == o.second && b.Name() == o.first)))
            return true;
    return false;
}

// Shown as the picture shows it: visible with a visible window, on containers that are shown.
bool Shown(const Control& c) {
    for (const Control* k = &c; k; k = k->Container()) {
        win::HWND h = k->hWnd();
        if (!k->Visible() || !h || !(win::GetWindowLongPtr(h, win::GWL_STYLE) & win::WS_VISIBLE))
            return false;
    }
    return true;
}

struct Box {
    double left, top, right, bottom;
};

// The control's place on the client area of the form, in twips.
Box OnForm(const Control& c) {
    Box b{c.Left(), c.Top(), c.Left() + c.Width(), c.Top() + c.Height()};
    for (const Control* k = c.Container(); k; k = k->Container()) {
        b.left += k->Left();
        b.right += k->Left();
        b.top += k->Top();
        b.bottom += k->Top();
    }
    return b;
}

int Px(double twips) {
    return static_cast<int>(std::lround(twips / 15));
}

// An OLE colour as RGB bytes: a system colour by its index, others as they stand.
std::array<uint8_t, 3> Rgb(int32_t ole) {
    win::COLORREF c = ole < 0 ? win::GetSysColor(int(ole & 0xFF)) : win::COLORREF(ole) & 0xFFFFFF;
    return {uint8_t(c & 0xFF), uint8_t((c >> 8) & 0xFF), uint8_t((c >> 16) & 0xFF)};
}

class Picture {
  public:
    explicit Picture(const Form& form) {
        std::string path = (qiptest::Home() / "form.png").string();
        if (!forms::SaveFormPicture(form, path)) return;
        qiptest::PngPicture png = qiptest::ReadPng(qiptest::ReadTextFile(path));
        pixels_ = std::move(png.rgb);
        width_ = int(png.width);
        height_ = int(png.height);
        // Where the client area starts, as the frame leaves it.
        border_ = (Px(form.Width()) - Px(form.ScaleWidth())) / 2;
        top_ = Px(form.Height()) - Px(form.ScaleHeight()) - border_;
    }
    bool Read() const { return !pixels_.empty(); }

    // The pixels of the control's rectangle (within the client area and its containers) that
    // differ from the background it stands on.
    int Showing(const Form& form, const Control& c) const {
        const Control* container = c.Container();
        auto face = Rgb(container ? container->BackColor() : form.BackColor());
        std::vector<uint8_t> pixels = Of(form, c);
        int count = 0;
        for (size_t i = 0; i + 2 < pixels.size(); i += 3)
            if (pixels[i] != face[0] || pixels[i + 1] != face[1] || pixels[i + 2] != face[2])
                ++count;
        return count;
    }

    // The pixels of the control's rectangle within the client area and its containers, RGB.
    std::vector<uint8_t> Of(const Form& form, const Control& c) const {
        int x = border_, y = top_;
        int clipL = border_, clipT = top_, clipR = border_ + Px(form.ScaleWidth()),
            clipB = top_ + Px(form.ScaleHeight());
        std::vector<const Control*> chain;
        for (const Control* k = &c; k; k = k->Container()) chain.insert(chain.begin(), k);
        for (const Control* k : chain) {
            x += Px(k->Left());
            y += Px(k->Top());
            int r = x + Px(k->Width()), b = y + Px(k->Height());
            clipL = std::max(clipL, x);
            clipT = std::max(clipT, y);
            clipR = std::min(clipR, r);
            clipB = std::min(clipB, b);
        }
        std::vector<uint8_t> out;
        for (int py = std::max(clipT, 0); py < std::min(clipB, height_); ++py)
            for (int px = std::max(clipL, 0); px < std::min(clipR, width_); ++px) {
                const uint8_t* p = &pixels_[size_t(py * width_ + px) * 3];
                out.insert(out.end(), p, p + 3);
            }
        return out;
    }

  private:
    std::vector<uint8_t> pixels_;
    int width_ = 0, height_ = 0, border_ = 0, top_ = 0;
};

// The shown captions that do not fit their controls, by name, measured in the faces pictures for
// people are drawn with: a caption that wraps (labels, check boxes, option buttons) needs its
// lines inside the control, one that does not (frames, command buttons) its one line inside the
// room beside the border or box.
std::vector<std::string> CaptionsThatDoNotFit(const std::vector<const Control*>& shown) {
    win::SetTestFontLetters(true);
    win::HDC dc = win::CreateCompatibleDC(0);
    std::vector<std::string> out;
    for (const Control* control : shown) {
        auto* captioned = dynamic_cast<const forms::CaptionedControl*>(control);
        if (!captioned || captioned->Caption().empty()) continue;
        int width = Px(control->Width()), height = Px(control->Height());
        bool wraps = true;
        if (dynamic_cast<const forms::CheckBox*>(control)) {
            width -= 17;
        } else if (dynamic_cast<const forms::OptionButton*>(control)) {
            width -= 16;
        } else if (dynamic_cast<const forms::Frame*>(control)) {
            width -= 16;
            wraps = false;
        } else if (dynamic_cast<const forms::CommandButton*>(control)) {
            width -= 6;
            wraps = false;
        } else if (!dynamic_cast<const forms::Label*>(control)) {
            continue;
        }
        win::HFONT f = qiptest::CreateFontOf(*control->Font());
        win::HGDIOBJ old = win::SelectObject(dc, f);
        win::RECT r{0, 0, width, 0};
        win::DrawText(dc, captioned->Caption().c_str(), -1, &r,
                      win::DT_CALCRECT | (wraps ? win::DT_WORDBREAK : win::DT_SINGLELINE));
        if (r.right > width || (wraps && r.bottom > height)) out.push_back(control->Name());
        win::SelectObject(dc, old);
        win::DeleteObject(f);
    }
    win::DeleteDC(dc);
    win::SetTestFontLetters(false);
    return out;
}

// What the Tab key stops at: the shown controls that take the focus.
bool TakesTheFocus(const Control& c) {
    static const std::vector<std::string> kNever = {"Label", "Frame", "ImageList", "Timer"};
    return c.TabStop() && c.CanFocus() &&
           std::find(kNever.begin(), kNever.end(), c.TypeName()) == kNever.end();
}

// The names of the controls that take the focus, in tab order.
std::vector<std::string> TabOrder(const std::vector<const Control*>& shown) {
    std::vector<const Control*> stops;
    for (const Control* c : shown)
        if (TakesTheFocus(*c)) stops.push_back(c);
    std::stable_sort(stops.begin(), stops.end(), [](const Control* a, const Control* b) {
        return a->TabIndex() < b->TabIndex();
    });
    std::vector<std::string> names;
    for (const Control* c : stops) names.push_back(c->Name());
    return names;
}

// Whether the form is one of those named.
template <size_t N>
bool OneOf(const Form& form, const char* const (&names)[N]) {
    return std::find_if(std::begin(names), std::end(names),
                        [&](const char* name) { return form.Name() == name; }) != std::end(names);
}

// The forms whose tab order is their own: the guide's banner takes the focus first, so that Enter
// closes the guide, and its OK sits on the banner.
constexpr const char* kOwnTabOrder[] = {"frmQuickStartGuide"};

// The OK and Cancel buttons, by name or by caption.
int OkOrCancel(const Control& c) {
    auto* button = dynamic_cast<const forms::CommandButton*>(&c);
    if (c.Name() == "cmdOK" || (button && button->Caption() == "OK")) return 1;
    if (c.Name() == "cmdCancel" || (button && button->Caption() == "Cancel")) return 2;
    return 0;
}

// The controls on a container (nullptr: the form) that take the focus, row by row from the top
// and left to right within a row (tops closer than kRow), what a container holds in its place,
// OK and Cancel put aside for the end.
void RowOrder(const Control* container, const std::vector<const Control*>& shown,
              std::vector<std::string>& names, std::vector<const Control*>& last) {
    constexpr double kRow = 200;
    std::vector<const Control*> on;
    for (const Control* c : shown)
        if (c->Container() == container) on.push_back(c);
    std::stable_sort(on.begin(), on.end(),
                     [](const Control* a, const Control* b) { return a->Top() < b->Top(); });
    for (size_t row = 0; row < on.size();) {
        size_t end = row + 1;
        while (end < on.size() && on[end]->Top() - on[row]->Top() < kRow) ++end;
        std::stable_sort(on.begin() + long(row), on.begin() + long(end),
                         [](const Control* a, const Control* b) { return a->Left() < b->Left(); });
        row = end;
    }
    for (const Control* c : on) {
        if (OkOrCancel(*c)) {
            last.push_back(c);
            continue;
        }
        if (TakesTheFocus(*c)) names.push_back(c->Name());
        RowOrder(c, shown, names, last);
    }
}

std::vector<std::string> RowOrder(const std::vector<const Control*>& shown) {
    std::vector<std::string> names;
    std::vector<const Control*> last;
    RowOrder(nullptr, shown, names, last);
    std::stable_sort(last.begin(), last.end(), [](const Control* a, const Control* b) {
        return OkOrCancel(*a) < OkOrCancel(*b);
    });
    for (const Control* c : last)
        if (TakesTheFocus(*c)) names.push_back(c->Name());
    return names;
}

// The forms whose design gives the places of their controls.
constexpr const char* kPlacesGiven[] = {
    "frmMain",          "frmMainSettings",    "frmSettings",         "frmRouteOptions",
    "frmInsertCFData",  "frmInsertPlaceData", "frmInsertCountyData", "frmInsertACSCountyData",
    "frmInsertCityData"};

// The deepest margin under the lowest control: 20 pixels.
constexpr double kDeepestBand = 300;

// The checks on the form as it shows now; mode names the state in failures.
void ExpectShowsWhole(const Form& form, const std::string& mode) {
    SCOPED_TRACE(form.Name() + (mode.empty() ? "" : " (" + mode + ")"));
    std::vector<const Control*> shown;
    for (const Control* c : form.Controls())
        if (Shown(*c)) shown.push_back(c);
    ASSERT_FALSE(shown.empty());

    for (const Control* c : shown) {
        if (MayPassTheEdge(form, *c)) continue;
        Box b = OnForm(*c);
        EXPECT_TRUE(b.left >= 0 && b.top >= 0 && b.right <= form.ScaleWidth() &&
                    b.bottom <= form.ScaleHeight())
            << c->Name() << " at " << b.left << "," << b.top << " to " << b.right << "," << b.bottom
            << " leaves the client area of " << form.ScaleWidth() << " x " << form.ScaleHeight();
        if (const Control* k = c->Container()) {
            EXPECT_TRUE(c->Left() >= 0 && c->Top() >= 0 && c->Left() + c->Width() <= k->Width() &&
                        c->Top() + c->Height() <= k->Height())
                << c->Name() << " leaves its container " << k->Name();
        }
    }

    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j) {
            const Control& a = *shown[i];
            const Control& b = *shown[j];
            if (a.Container() != b.Container() || OverlapGiven(form, a, b)) continue;
            bool apart = a.Left() + a.Width() <= b.Left() || b.Left() + b.Width() <= a.Left() ||
                         a.Top() + a.Height() <= b.Top() || b.Top() + b.Height() <= a.Top();
            EXPECT_TRUE(apart) << a.Name() << " and " << b.Name() << " overlap";
        }

    EXPECT_EQ(CaptionsThatDoNotFit(shown), std::vector<std::string>{});

    // The empty band under the lowest control is no deeper than a margin.
    double lowest = 0;
    for (const Control* c : shown)
        if (!MayPassTheEdge(form, *c)) lowest = std::max(lowest, OnForm(*c).bottom);
    EXPECT_LE(form.ScaleHeight() - lowest, kDeepestBand)
        << "an empty band under the lowest control, at " << lowest;

    if (!OneOf(form, kOwnTabOrder)) {
        EXPECT_EQ(TabOrder(shown), RowOrder(shown)) << "the tab order";
    }

    // OK and Cancel stacked in the top right corner keep the form's left margin on their right,
    // where the design gives no places of its own.
    const Control* ok = form.FindControl("cmdOK");
    const Control* cancel = form.FindControl("cmdCancel");
    if (!OneOf(form, kPlacesGiven) && ok && cancel && !ok->Container() && !cancel->Container() &&
        ok->Left() == cancel->Left()) {
        double left = form.ScaleWidth();
        for (const Control* c : shown)
            if (!c->Container()) left = std::min(left, c->Left());
        EXPECT_EQ(form.ScaleWidth() - (ok->Left() + ok->Width()), left)
            << "the right margin of OK and Cancel";
    }

    Picture picture(form);
    ASSERT_TRUE(picture.Read());
    for (const Control* c : shown)
        EXPECT_GT(picture.Showing(form, *c), 0) << c->Name() << " does not show in the picture";
}

class LayoutTest : public qiptest::HostTest {
  public:
    void SetUp() override {
        HostTest::SetUp();
        // The host again, now with the add-in registered for start-up; its classes come from
        // this binary.
        app->UnloadCOMAddIns();
        qip::SetAddinFolderForTests("");
        ASSERT_NO_FATAL_FAILURE(qiptest::RegisterAddinForStartUp(cookie_));
        ASSERT_NO_FATAL_FAILURE(StartHost());
        At("A2")->SetValue(runtime::Variant("10001"));
        Select("A2");
    }
    void TearDown() override {
        EXPECT_EQ(user.PendingSteps(), 0u) << "steps left unperformed";
        HostTest::TearDown();
        com::RevokeClassObject(cookie_);
    }

    // A step that checks the form as it shows.
    forms::ScriptedUser::Action Check(const std::string& mode = "") {
        return [this, mode](Form& form) {
            ++checked;
            ExpectShowsWhole(form, mode);
        };
    }
    void Click(const std::string& path) {
        auto control = app->CommandBars()->FindByPath(path);
        ASSERT_TRUE(control) << path;
        app->CommandBars()->Click(control);
    }

    int checked = 0;

  private:
    uint32_t cookie_ = 0;
};

struct Case {
    const char* name;
    const char* databases;
    // The user's steps, queued before the click that opens the first form.
    std::function<void(LayoutTest&)> steps;
    std::string click;
    int checks;  // how many checks the steps make
};

// The usual steps: the form checked as it opens, then cancelled.
std::function<void(LayoutTest&)> Cancelled(const char* form) {
    return [form](LayoutTest& t) { t.user.On(form).Do(t.Check()).Press("cmdCancel"); };
}

// The steps that set a mode, then the check and the cancel.
std::function<void(LayoutTest&)> InMode(const char* form, const char* mode,
                                        std::vector<std::pair<const char*, const char*>> sets) {
    return [=](LayoutTest& t) {
        auto steps = t.user.On(form);
        for (const auto& [control, value] : sets) steps.Set(control, value);
        steps.Do(t.Check(mode)).Press("cmdCancel");
    };
}

// The steps that check the form and its outer height as it opens, then cancel.
std::function<void(LayoutTest&)> OfHeight(const char* form, double height) {
    return [=](LayoutTest& t) {
        t.user.On(form)
            .Do(t.Check())
            .Do([=](Form& f) { EXPECT_EQ(f.Height(), height) << f.Name(); })
            .Press("cmdCancel");
    };
}

const std::string kFunctions = "cell/QIPLarkspan Functions.../";
const std::string kFeeds = kFunctions + "Additional Data Feeds/";

class Forms : public LayoutTest, public ::testing::WithParamInterface<Case> {
  public:
    void SetUp() override {
        databases = GetParam().databases;
        LayoutTest::SetUp();
    }
};

TEST_P(Forms, ShowWhole) {
    GetParam().steps(*this);
    ASSERT_NO_FATAL_FAILURE(Click(GetParam().click));
    EXPECT_EQ(checked, GetParam().checks);
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// The full databases hold the Canadian data: the dialogs that word for it do so.
INSTANTIATE_TEST_SUITE_P(
    EveryForm, Forms,
    ::testing::Values(
        Case{"GetDataAndItsSettings", "full",
             [](LayoutTest& t) {
                 t.user.On("frmMain")
                     .Set("ListView1", "City,State")
                     .Press("cmdAdd")
                     .Do(t.Check())
                     .Press("cmdSettings")
                     .Press("cmdCancel");
                 t.user.On("frmMainSettings").Do(t.Check()).Press("cmdCancel");
             },
             "QIPLarkspanToolbar/QIPLarkspan", 2},
        Case{"DataAgeNoticeTicked", "full",
             [](LayoutTest& t) {
                 sys::AdvanceClock(200.0 * 86400);  // the fixture data is now half a year old
                 t.user.On("frmDataWarn").Set("Check1", "1").Do(t.Check()).Press("Command1");
                 t.user.On("frmInsertFindZipData").Press("cmdCancel");
             },
             kFunctions + "Insert QIPFindZip Function", 1},
        Case{"QuickStartGuide", "full",
             [](LayoutTest& t) { t.user.On("frmQuickStartGuide").Do(t.Check()); },
             "QIPLarkspanToolbar/Quick Start Guide", 1},
        Case{"ApplicationSettingsAndEachTabOfTheRouteOptions", "full",
             [](LayoutTest& t) {
                 t.user.On("frmSettings").Do(t.Check()).Press("cmdSettings").Press("cmdCancel");
                 t.user.On("frmRouteOptions")
                     .Do([&t](Form& form) {
                         auto* tabs = dynamic_cast<forms::TabStrip*>(form.FindControl("SSTab1"));
                         ASSERT_TRUE(tabs);
                         for (int16_t tab = 0; tab < tabs->Tabs(); ++tab) {
                             tabs->Tab(tab);
                             t.Check(tabs->TabCaption(tab))(form);
                         }
                     })
                     .Press("cmdCancel");
             },
             "QIPLarkspanToolbar/Application Settings", 6},
        Case{"ZipCodeData", "full", Cancelled("frmInsertCFData"),
             kFunctions + "Insert QIPZipCode Data", 1},
        Case{"PlaceData", "full", Cancelled("frmInsertPlaceData"),
             kFeeds + "Insert QIPACSPlace Data", 1},
        Case{"CountyData", "full", Cancelled("frmInsertCountyData"),
             kFeeds + "Insert QIPCounty Data", 1},
        Case{"ACSCountyData", "full", Cancelled("frmInsertACSCountyData"),
             kFeeds + "Insert QIPACSCounty Data", 1},
        Case{"CityData", "full", Cancelled("frmInsertCityData"), kFeeds + "Insert QIPCity Data", 1},
        Case{"CityDataWithTheCountyLevel", "full",
             InMode("frmInsertCityData", "a city in two counties",
                    {{"cmbState", "OH"}, {"cmbCity", "Centerville"}}),
             kFeeds + "Insert QIPCity Data", 1},
        Case{"ZipList", "full", Cancelled("frmInsertZipList"),
             kFunctions + "Insert QIPZipList Function", 1},
        Case{"FindZip", "full", Cancelled("frmInsertFindZipData"),
             kFunctions + "Insert QIPFindZip Function", 1},
        Case{"ZipDistance", "full", Cancelled("frmInsertZipCodeDistanceData"),
             kFunctions + "Insert QIPDistance Function", 1},
        Case{"WaypointDistance", "full", Cancelled("frmInsertDistanceWPData"),
             kFunctions + "Insert QIPDistance2WP Function", 1},
        // The radius dialog sets its heights when it loads: one row more with Canadian data.
        Case{"RadiusWithCanadianData", "full", OfHeight("frmInsertZipCodeRadiusData", 2900),
             kFunctions + "Insert QIPRadius Function", 1},
        Case{"RadiusWithoutCanadianData", "no-canada", OfHeight("frmInsertZipCodeRadiusData", 2460),
             kFunctions + "Insert QIPRadius Function", 1},
        Case{"ClosestZip", "full", Cancelled("frmInsertClosestZipData"),
             kFunctions + "Insert QIPClosestZip Function", 1},
        Case{"Route", "full", Cancelled("frmInsertRouteData"),
             kFunctions + "Insert QIPRouteMP Function", 1},
        Case{"LocationOnOneLine", "full", Cancelled("frmInsertLocateData"),
             kFunctions + "Insert QIPLocateMP Function", 1},
        Case{"LocationInParts", "full",
             InMode("frmInsertLocateData", "multi-line", {{"Option2", "1"}}),
             kFunctions + "Insert QIPLocateMP Function", 1}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(LayoutTest, TheDataAgeNoticeShowsItsBoxTicked) {
    sys::AdvanceClock(200.0 * 86400);
    std::vector<uint8_t> clear, ticked;
    auto box = [](Form& form) -> Control& { return *form.FindControl("Check1"); };
    user.On("frmDataWarn")
        .Do([&](Form& form) { clear = Picture(form).Of(form, box(form)); })
        .Set("Check1", "1")
        .Do([&](Form& form) { ticked = Picture(form).Of(form, box(form)); })
        .Press("Command1");
    user.On("frmInsertFindZipData").Press("cmdCancel");
    Click(kFunctions + "Insert QIPFindZip Function");
    ASSERT_FALSE(clear.empty());
    EXPECT_TRUE(clear != ticked) << "the tick does not show";
}

}  // namespace
}  // namespace addintest
