// How cMenus measures and draws its items in the two looks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menus/c_menus.h"
#include "menus/ole.h"
#include "tests/menus/c_menus_fixture.h"

namespace {

using namespace menustest;
using namespace qip;

// Variant::Missing fills the optional AddItem arguments that a test leaves at their defaults.
const Variant M = Variant::Missing();
// Negative as a signed value, so the checking loops below pass its low byte to Sys as a system
// colour index instead of comparing it as a literal colour.
constexpr int32_t kShadow = int32_t(0x80000010u);

// A form whose image list SetUp fills, so an item can name a picture by its key ("RED") and the
// object finds it through ImageList.
class PictureForm : public forms::Form {
  public:
    PictureForm() : Form("frmPictures") {}
    forms::ImageList images{*this, "images"};
};

class CMenusDrawTest : public MenusTest {
  protected:
    // Each test starts with a cMenus on the recording window, a 16 × 16 red picture under "RED",
    // and the menu font's height and average character width from the test font metrics, so
    // expected sizes follow the font instead of fixed pixels.
    void SetUp() override {
        MenusTest::SetUp();
        m = runtime::Make<cMenus>();
        m->CreateFromNothing(Variant(int32_t(hwnd)));
        form.images.Add(std::nullopt, "RED", Solid(16, 16, 0x0000FF));
        m->ImageList(&form.images);
        win::NONCLIENTMETRICS ncm;
        win::SystemParametersInfo(win::SPI_GETNONCLIENTMETRICS, 340, &ncm, 0);
        fontHeight = win::TestFontMetrics(ncm.lfMenuFont).tmHeight;
        advance = win::TestFontMetrics(ncm.lfMenuFont).tmAveCharWidth;
    }
    // The object is released before the base teardown, and the surface left by the last Draw is
    // freed here.
    void TearDown() override {
        m = nullptr;
        // The original bitmap must be selected back before the drawing bitmap can be deleted;
        // DeleteDC then frees the context.
        if (dc) win::DeleteObject(win::SelectObject(dc, oldBitmap)), win::DeleteDC(dc);
        MenusTest::TearDown();
    }
    // A picture of one colour, of the bitmap kind.
    static runtime::Ref<forms::StdPicture> Solid(int w, int h, win::COLORREF color) {
        // The bitmap is made compatible with the display so that it holds colour; the memory
        // context that fills it gives it back before the picture takes ownership of it.
        win::HDC display = win::GetDC(0);
        win::HBITMAP bmp = win::CreateCompatibleBitmap(display, w, h);
        win::ReleaseDC(0, display);
        win::HDC screen = win::CreateCompatibleDC(0);
        win::HGDIOBJ old = win::SelectObject(screen, bmp);
        win::HBRUSH brush = win::CreateSolidBrush(color);
        win::RECT r{0, 0, w, h};
        win::FillRect(screen, &r, brush);
        win::DeleteObject(brush);
        win::SelectObject(screen, old);
        win::DeleteDC(screen);
        return ole::CreateOwningPicture(forms::vbPicTypeBitmap, bmp);
    }
    win::MEASUREITEMSTRUCT Measure(win::UINT id, win::UINT type = win::ODT_MENU) {
        // Width 3 and height 4 are seeded so a test can tell whether the object answered: when the
        // window's own procedure handles the message, these come back unchanged.
        win::MEASUREITEMSTRUCT mis{type, 0, id, 3, 4, 0};
        win::SendMessage(hwnd, win::WM_MEASUREITEM, 0, win::LPARAM(&mis));
        return mis;
    }
    // Draws the item into a fresh surface of w × h filled with magenta.
    void Draw(win::UINT id, win::UINT state, int w = 100, int h = 25, win::RECT rc = {}) {
        // Every call starts from a new surface, so a pixel read afterwards shows only this draw;
        // the previous surface is freed first.
        if (dc) win::DeleteObject(win::SelectObject(dc, oldBitmap)), win::DeleteDC(dc);
        win::HDC display = win::GetDC(0);
        dc = win::CreateCompatibleDC(display);
        oldBitmap = win::SelectObject(dc, win::CreateCompatibleBitmap(display, w, h));
        win::ReleaseDC(0, display);
        win::HBRUSH brush = win::CreateSolidBrush(0xFF00FF);
        win::RECT all{0, 0, w, h};
        // Magenta marks every pixel the draw leaves untouched.
        win::FillRect(dc, &all, brush);
        win::DeleteObject(brush);
        // A zero rectangle means the whole surface; BackgroundTilesJoinAcrossItems passes one that
        // starts at x = 3 to place the item away from the left edge.
        if (rc == win::RECT{}) rc = all;
        win::DRAWITEMSTRUCT dis{
            win::ODT_MENU, 0, id, win::ODA_DRAWENTIRE, state, m->Handle(), dc, rc, 0};
        win::SendMessage(hwnd, win::WM_DRAWITEM, 0, win::LPARAM(&dis));
    }
    // Reads from the surface of the last Draw, so it is only meaningful after one.
    int32_t Pixel(int x, int y) const { return int32_t(win::GetPixel(dc, x, y)); }
    int32_t Sys(int index) const { return int32_t(win::GetSysColor(index)); }

    PictureForm form;
    runtime::Ref<cMenus> m;
    win::HDC dc = 0;
    win::HGDIOBJ oldBitmap = 0;
    int32_t fontHeight = 0, advance = 0;
};

TEST_F(CMenusDrawTest, ItemSizesFollowTheLookAndTheTestFont) {
    m->AddItem(0, "Open");                        // 100
    m->AddItem(0, "Save", Variant("Ctrl+S|F5"));  // 101
    m->AddItem(0, "-");                           // 102
    struct Case {
        int32_t style;
        win::UINT id;
        int32_t width, height;
    };
    // The expected widths assume each character is advance wide: "Open" and "Save" are four
    // characters, and only the first part of "Ctrl+S|F5", "Ctrl+S", adds its six. Separators
    // report width 0 and height 9 in either look.
    int32_t caption = 4 * advance;
    const Case cases[] = {
        {mds_3D, 100, caption + 23, fontHeight + 6},
        {mds_3D, 101, caption + 6 * advance + 32, fontHeight + 6},
        {mds_3D, 102, 0, 9},
        {mds_XP, 100, caption + 32, fontHeight + 9},
        {mds_XP, 101, caption + 6 * advance + 52, fontHeight + 9},
        {mds_XP, 102, 0, 9},
    };
    // DrawStyle is switched before each measure, so every case reads the size for its own look.
    for (const Case& c : cases) {
        m->DrawStyle(c.style);
        win::MEASUREITEMSTRUCT mis = Measure(c.id);
        EXPECT_EQ(int32_t(mis.itemWidth), c.width) << c.style << " " << c.id;
        EXPECT_EQ(int32_t(mis.itemHeight), c.height) << c.style << " " << c.id;
    }
    // Take empties the log so the check at the end sees only the two measures that were passed on.
    Take();
    // Not a menu item, or not an item of this object: the window's own procedure answers.
    EXPECT_EQ(Measure(100, 3).itemWidth, 3u);
    EXPECT_EQ(Measure(555).itemHeight, 4u);
    EXPECT_EQ(Take(), (Log{"prev 44", "prev 44"}));
}

TEST_F(CMenusDrawTest, CallerDrawnItemsAreOfferedToTheEventsFirst) {
    // The trailing true marks this item as caller-drawn, so its measure and its draw go to the
    // MeasureItem and DrawItem events before the object does either itself.
    m->AddItem(0, "Own", M, M, M, true, false, mcs_Normal, M, M, /*OwnerDraw=*/true);
    bool cancel = false;
    std::vector<std::string> seen;
    // The handler always proposes 77 × 11, but that size sticks only when the handler also sets
    // the cancel flag; with cancel false the object measures the item itself.
    m->MeasureItem.Connect([&](bool& c, int32_t index, int32_t& w, int32_t& h) {
        seen.push_back("measure " + std::to_string(index) + " " + std::to_string(w) + " " +
                       std::to_string(h));
        w = 77;
        h = 11;
        c = cancel;
    });
    m->DrawItem.Connect([&](bool& c, int32_t index, win::HDC, bool selected, int32_t x1, int32_t,
                            int32_t x2, int32_t) {
        seen.push_back("draw " + std::to_string(index) + (selected ? " selected " : " ") +
                       std::to_string(x1) + "-" + std::to_string(x2));
        c = cancel;
    });
    // "Own" is three characters, so with cancel still false the result matches the 3-D formula of
    // the first test: 3 × advance + 23.
    EXPECT_EQ(Measure(100).itemWidth, win::UINT(3 * advance + 23));
    cancel = true;
    win::MEASUREITEMSTRUCT mis = Measure(100);
    EXPECT_EQ(mis.itemWidth, 77u);
    EXPECT_EQ(mis.itemHeight, 11u);
    Draw(100, win::ODS_SELECTED);
    EXPECT_EQ(Pixel(50, 12), 0xFF00FF);  // the handler drew it: nothing of the object's
    // The handler is told position 1, a proposed width of 0 and the object's own item height, the
    // same on both measures; the draw gets the selected flag and the horizontal span 0 to 100.
    std::string h = std::to_string(fontHeight + 6);
    EXPECT_EQ(seen, (std::vector<std::string>{"measure 1 0 " + h, "measure 1 0 " + h,
                                              "draw 1 selected 0-100"}));
    // Nothing reached the window's procedure, because both events took over.
    EXPECT_TRUE(Take().empty());
}

TEST_F(CMenusDrawTest, MenuBarItemsInBothLooks) {
    // A dialog's (empty) menu bar taken over: root items go onto the bar.
    m = nullptr;
    form.Load();
    // An empty bar is set on the form so that CreateFromForm has one to take over.
    win::SetMenu(form.hWnd(), win::CreateMenu());
    m = runtime::Make<cMenus>();
    m->CreateFromForm(&form);
    m->AddItem(0, "File", Variant("Ctrl+F"));
    // Measure and Draw send to hwnd, so it points at the form for this test and is put back at the
    // end.
    win::HWND saved = hwnd;
    hwnd = form.hWnd();
    win::MEASUREITEMSTRUCT mis = Measure(100);
    // On the bar only the caption counts: "File" is four characters and its accelerator adds
    // nothing, unlike the pop-up items of the first test.
    EXPECT_EQ(int32_t(mis.itemWidth), 4 * advance);
    EXPECT_EQ(int32_t(mis.itemHeight), fontHeight + 6);
    // System colours are read at run time because the expected pixels depend on them; the SC_XP
    // values are compared as they stand.
    int32_t face = Sys(win::COLOR_BTNFACE), shadow = Sys(win::COLOR_BTNSHADOW);
    struct Case {
        const char* name;
        int32_t style;
        win::UINT state;
        int x, y;
        int32_t color;
    };
    const Case cases[] = {
        {"3-D plain", mds_3D, 0, 1, 1, face},
        {"3-D open: sunken", mds_3D, win::ODS_SELECTED, 0, 12, shadow},
        {"3-D hot: raised", mds_3D, win::ODS_HOTLIGHT, 99, 12, shadow},
        {"XP plain", mds_XP, 0, 1, 1, face},
        {"XP open: margin fill", mds_XP, win::ODS_SELECTED, 5, 5, SC_XPMargin},
        {"XP open: frame", mds_XP, win::ODS_SELECTED, 99, 12, shadow},
        {"XP open: no bottom line", mds_XP, win::ODS_SELECTED, 5, 24, SC_XPMargin},
        {"XP hot: outline", mds_XP, win::ODS_HOTLIGHT, 0, 12, SC_XPBorder},
        {"XP hot: fill", mds_XP, win::ODS_HOTLIGHT, 5, 2, SC_XPHighlight},
    };
    // Each case redraws on a fresh 100 × 25 surface, so x = 99 is the right edge, y = 12 the
    // middle row and y = 24 the bottom row.
    for (const Case& c : cases) {
        m->DrawStyle(c.style);
        Draw(100, c.state);
        EXPECT_EQ(Pixel(c.x, c.y), c.color) << c.name;
    }
    // The fixture's window is put back and the object is released before the form unloads.
    hwnd = saved;
    m = nullptr;
    form.Unload();
}

TEST_F(CMenusDrawTest, TheXPLookAtItsSamplePointsInEveryState) {
    m->DrawStyle(mds_XP);
    m->AddItem(0, "Plain");                                                      // 100
    m->AddItem(0, "-");                                                          // 101
    m->AddItem(0, "Checked");                                                    // 102
    m->AddItem(0, "Picture", M, M, M, true, false, mcs_Normal, Variant("RED"));  // 103
    // A COLORREF keeps red in its low byte, so 0x0000FF is pure red, the colour of the "RED"
    // picture.
    const int32_t red = 0x0000FF;
    struct Case {
        const char* name;
        win::UINT id, state;
        int x, y;
        int32_t color;
    };
    const int iy = 4;  // (25 - 16) / 2 = 4.5 goes to 4
    // A selected frame sits one pixel in from each side, so column 99 still shows the back colour.
    // The separator runs along row 4 from x = 29 to the edge. A selected picture already shows red
    // at x = 2, with a shadow at (19, iy + 17).
    const Case cases[] = {
        {"back", 100, 0, 99, 12, SC_XPBack},
        {"margin", 100, 0, 10, 1, SC_XPMargin},
        {"selected frame left", 100, win::ODS_SELECTED, 1, 12, SC_XPBorder},
        {"selected frame right", 100, win::ODS_SELECTED, 98, 12, SC_XPBorder},
        {"selected fill", 100, win::ODS_SELECTED, 30, 1, SC_XPHighlight},
        {"selected outside the frame", 100, win::ODS_SELECTED, 99, 12, SC_XPBack},
        {"separator line", 101, 0, 29, 4, kShadow},
        {"separator end", 101, 0, 99, 4, kShadow},
        {"before the separator", 101, 0, 28, 4, SC_XPBack},
        {"below the separator", 101, 0, 50, 5, SC_XPBack},
        {"checked box", 102, win::ODS_CHECKED, 21, 2, SC_XPFill},
        {"checked box frame", 102, win::ODS_CHECKED, 2, 12, SC_XPBorder},
        {"checked selected box", 102, win::ODS_CHECKED | win::ODS_SELECTED, 21, 2, SC_XPHighlight},
        {"checked disabled: no box", 102, win::ODS_CHECKED | win::ODS_DISABLED, 21, 2, SC_XPMargin},
        {"picture", 103, 0, 4, iy, red},
        {"left of the picture", 103, 0, 3, iy, SC_XPMargin},
        {"selected picture lifted", 103, win::ODS_SELECTED, 2, iy, red},
        {"selected picture's shadow", 103, win::ODS_SELECTED, 19, iy + 17, kShadow},
        {"disabled picture embossed", 103, win::ODS_DISABLED, 10, iy + 8, kShadow},
    };
    for (const Case& c : cases) {
        Draw(c.id, c.state);
        // Negative colours such as kShadow become the system colour named by their low byte; all
        // others are compared as literal COLORREF values.
        int32_t expected = c.color < 0 ? Sys(c.color & 0xFF) : c.color;
        EXPECT_EQ(Pixel(c.x, c.y), expected) << c.name;
    }
    // A checked item of the icon style shows its picture in the framed box.
    m->ItemCheckedStyle(Variant(int32_t(4)), mcs_Icon);
    // The picture stays at (4, iy) while the box fill still shows at (21, 2).
    Draw(103, win::ODS_CHECKED);
    EXPECT_EQ(Pixel(4, iy), red);
    EXPECT_EQ(Pixel(21, 2), SC_XPFill);
}

TEST_F(CMenusDrawTest, TheThreeDLookAtItsSamplePoints) {
    m->AddItem(0, "Plain");                                                      // 100
    m->AddItem(0, "-");                                                          // 101
    m->AddItem(0, "Picture", M, M, M, true, false, mcs_Normal, Variant("RED"));  // 102
    m->AddItem(0, "Checked");                                                    // 103
    // The 3-D look uses the system menu and highlight colours instead of the XP constants.
    int32_t menu = Sys(win::COLOR_MENU), highlight = Sys(win::COLOR_HIGHLIGHT);
    struct Case {
        const char* name;
        win::UINT id, state;
        int x, y;
        int32_t color;
    };
    // With a picture, the selection fill starts at x = 21 and the picture sits in a raised box
    // whose shadow edge is at x = 19; without one, the fill reaches x = 0. A separator is a shadow
    // row over a white row.
    const Case cases[] = {
        {"back", 100, 0, 50, 1, menu},
        {"selected without picture", 100, win::ODS_SELECTED, 0, 12, highlight},
        {"selected with picture: fill from 21", 102, win::ODS_SELECTED, 21, 1, highlight},
        {"selected with picture: raised box", 102, win::ODS_SELECTED, 19, 12,
         Sys(win::COLOR_BTNSHADOW)},
        {"separator shadow", 101, 0, 10, 4, Sys(win::COLOR_BTNSHADOW)},
        {"separator light", 101, 0, 10, 5, 0xFFFFFF},
        {"checked box", 103, win::ODS_CHECKED, 3, 12, Sys(win::COLOR_BTNFACE)},
        {"checked selected box", 103, win::ODS_CHECKED | win::ODS_SELECTED, 3, 12,
         m->LighterOrDarker(int32_t(0x80000004u))},
    };
    for (const Case& c : cases) {
        Draw(c.id, c.state);
        EXPECT_EQ(Pixel(c.x, c.y), c.color) << c.name;
    }
}

// With RightToLeft set to -1, the XP margin, the picture and the check box move to the right of
// the 100-pixel surface, and the separator runs from x = 1 to x = 71, leaving the margin to its
// right.
TEST_F(CMenusDrawTest, RightToLeftMirrorsTheLayout) {
    m->RightToLeft(-1);
    m->AddItem(0, "Plain");                                                      // 100
    m->AddItem(0, "-");                                                          // 101
    m->AddItem(0, "Picture", M, M, M, true, false, mcs_Normal, Variant("RED"));  // 102
    struct Case {
        const char* name;
        int32_t style;
        win::UINT id, state;
        int x, y;
        int32_t color;
    };
    int32_t highlight = Sys(win::COLOR_HIGHLIGHT), menu = Sys(win::COLOR_MENU);
    const Case cases[] = {
        {"XP margin on the right", mds_XP, 100, 0, 90, 1, SC_XPMargin},
        {"XP back on the left", mds_XP, 100, 0, 10, 1, SC_XPBack},
        {"XP separator ends left of the margin", mds_XP, 101, 0, 71, 4, kShadow},
        {"XP separator starts at the left", mds_XP, 101, 0, 1, 4, kShadow},
        {"XP after the separator", mds_XP, 101, 0, 72, 4, SC_XPBack},
        {"XP picture at the right", mds_XP, 102, 0, 80, 4, 0x0000FF},
        {"XP checked box at the right", mds_XP, 100, win::ODS_CHECKED, 78, 2, SC_XPFill},
        {"3-D selected fill stops before the picture", mds_3D, 102, win::ODS_SELECTED, 78, 12,
         highlight},
        {"3-D picture column", mds_3D, 102, win::ODS_SELECTED, 81, 4, 0x0000FF},
        {"3-D fill without picture", mds_3D, 100, win::ODS_SELECTED, 99, 12, highlight},
        {"3-D back", mds_3D, 100, 0, 99, 1, menu},
    };
    for (const Case& c : cases) {
        m->DrawStyle(c.style);
        Draw(c.id, c.state);
        int32_t expected = c.color < 0 ? Sys(c.color & 0xFF) : c.color;
        EXPECT_EQ(Pixel(c.x, c.y), expected) << c.name;
    }
}

TEST_F(CMenusDrawTest, BackgroundTilesJoinAcrossItems) {
    // Column 0 of each 10-pixel tile is green, the rest blue.
    win::HDC display = win::GetDC(0);
    win::HBITMAP bmp = win::CreateCompatibleBitmap(display, 10, 10);
    win::ReleaseDC(0, display);
    win::HDC screen = win::CreateCompatibleDC(0);
    win::HGDIOBJ old = win::SelectObject(screen, bmp);
    win::HBRUSH blue = win::CreateSolidBrush(0xFF0000), green = win::CreateSolidBrush(0x00FF00);
    win::RECT all{0, 0, 10, 10}, first{0, 0, 1, 10};
    win::FillRect(screen, &all, blue);
    win::FillRect(screen, &first, green);
    win::DeleteObject(blue);
    win::DeleteObject(green);
    win::SelectObject(screen, old);
    win::DeleteDC(screen);
    // The two-colour tile becomes the background painted under the items.
    m->BackGroundPicture(ole::CreateOwningPicture(forms::vbPicTypeBitmap, bmp));
    m->AddItem(0, "-");
    // The item starts at 3: its first tile starts at -3, the next at 7 (3 + 7 = 10 in the menu).
    Draw(100, 0, 60, 25, win::RECT{3, 0, 60, 25});
    // A single green column with blue on both sides shows that the tile grid is offset by where
    // the item starts instead of restarting at the item.
    EXPECT_EQ(Pixel(10, 1), 0x00FF00);
    EXPECT_EQ(Pixel(9, 1), 0xFF0000);
    EXPECT_EQ(Pixel(11, 1), 0xFF0000);
}

TEST_F(CMenusDrawTest, TextsDrawnAndThePictureTopRounding) {
    m->AddItem(0, "&Save", Variant("Ctrl+S|F5"));
    m->AddItem(0, "Pic", M, M, M, true, false, mcs_Normal, Variant("RED"));
    std::vector<std::string> heard;
    // The listener receives each text the drawing code writes, in order, so the test can count how
    // often the caption and the accelerator are drawn.
    win::SetTextListener([&](const std::string& t) { heard.push_back(t); });
    Draw(100, 0);
    // Only the first part of the accelerator text is drawn, and the caption keeps its "&" as it is
    // handed to the text call.
    EXPECT_EQ(heard, (std::vector<std::string>{"&Save", "Ctrl+S"}));
    heard.clear();
    Draw(100, win::ODS_DISABLED);  // engraved: in white, then in shadow one pixel up and left
    EXPECT_EQ(heard, (std::vector<std::string>{"&Save", "Ctrl+S", "&Save", "Ctrl+S"}));
    m->DrawStyle(mds_XP);
    heard.clear();
    // The XP look draws disabled text once, with no engraving.
    Draw(100, win::ODS_DISABLED);
    EXPECT_EQ(heard, (std::vector<std::string>{"&Save", "Ctrl+S"}));
    // The listener is removed so that later draws don't write into heard after it goes out of
    // scope.
    win::SetTextListener(nullptr);

    struct Case {
        int height, top;
    };
    // Heights 21, 22 and 23 put the picture's top at 2, 3 and 4: (21 − 16) / 2 = 2.5 goes to 2 and
    // (23 − 16) / 2 = 3.5 goes to 4, so halves go to the even neighbour, as iy's 4.5 does.
    for (const Case& c : {Case{21, 2}, Case{22, 3}, Case{23, 4}}) {
        Draw(101, 0, 100, c.height);
        EXPECT_EQ(Pixel(4, c.top), 0x0000FF) << c.height;
        // The row above must not be red, which shows the top is exact and not merely covered.
        EXPECT_NE(Pixel(4, c.top - 1), 0x0000FF) << c.height;
    }
}

TEST_F(CMenusDrawTest, AnImageTheListLacksLeavesTheItemUndrawnForTheWindow) {
    m->DrawStyle(mds_XP);
    // "NONE" isn't in the image list, so the object can't draw the picture and leaves the whole
    // draw to the window's procedure.
    m->AddItem(0, "Lost", M, M, M, true, false, mcs_Normal, Variant("NONE"));
    Take();
    Draw(100, 0);
    EXPECT_EQ(Pixel(50, 12), 0xFF00FF);
    EXPECT_EQ(Take(), Log{"prev 43"});
    // With no image list at all the same thing happens, and an id the object doesn't know (555)
    // also goes to the window.
    m->ImageList(nullptr);
    Draw(100, 0);
    EXPECT_EQ(Pixel(50, 12), 0xFF00FF);
    Draw(555, 0);
    EXPECT_EQ(Take(), (Log{"prev 43", "prev 43"}));
}

TEST_F(CMenusDrawTest, ColoursGetLighterOrDarkerThroughHueSaturationAndLightness) {
    // White goes to 0xCCCCCC and black stays 0; a system colour value gives the same result as the
    // colour it names, as the comparison with COLOR_WINDOW shows.
    EXPECT_EQ(m->LighterOrDarker(0xFFFFFF), 0xCCCCCC);
    EXPECT_EQ(m->LighterOrDarker(0), 0);
    EXPECT_EQ(m->LighterOrDarker(int32_t(0x80000005u)),
              m->LighterOrDarker(int32_t(win::GetSysColor(win::COLOR_WINDOW))));
    EXPECT_EQ(m->LighterOrDarker(0x000080), 0x00009A);  // dark red: lightness 0.25 becomes 0.3
    float h, s, l;
    // Hue comes out in sixths of the circle rather than degrees, with red at 0 and blue at 4;
    // saturation and lightness run from 0 to 1.
    cMenus::RGBToHSL(255, 0, 0, h, s, l);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(s, 1.0f);
    EXPECT_EQ(l, 0.5f);
    cMenus::RGBToHSL(0, 0, 255, h, s, l);
    EXPECT_EQ(h, 4.0f);
    struct Case {
        int32_t r, g, b;
    };
    // Each colour, mixed ones included, must survive the round trip through HSL exactly, so
    // neither conversion can drift by rounding.
    for (const Case& c : {Case{255, 0, 0}, Case{0, 255, 0}, Case{0, 0, 255}, Case{255, 0, 255},
                          Case{40, 80, 200}, Case{200, 180, 20}}) {
        cMenus::RGBToHSL(c.r, c.g, c.b, h, s, l);
        int32_t r, g, b;
        cMenus::HSLToRGB(h, s, l, r, g, b);
        EXPECT_EQ((std::vector<int32_t>{r, g, b}), (std::vector<int32_t>{c.r, c.g, c.b}));
    }
}

}  // namespace
