// A picture of a form as the platform's classic look shows it: the frame and caption bar, the
// standard controls drawn from their state, and user controls as they drew themselves.
#include <algorithm>
#include <cmath>
#include <string>

#include "platform/forms/forms.h"
#include "platform/forms/forms_internal.h"
#include "platform/gdi/gdi.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace forms {

using detail::Px;

namespace {

using win::COLORREF;
using win::HDC;
using win::POINT;
using win::RECT;

COLORREF Sys(int index) {
    return win::GetSysColor(index);
}

// An OLE colour: system colours by their index, others as they stand.
COLORREF Colour(int32_t ole) {
    // Negative OLE colours have the high bit set, and their low byte is a system colour index, so
    // 0x8000000F reads Sys(15). Any other value keeps only its low 24 bits as the RGB colour.
    return ole < 0 ? Sys(int(ole & 0xFF)) : COLORREF(ole) & 0xFFFFFF;
}

// Every side moves in by d, so the result is inverted when d is more than half the width or
// height. Callers either test the result with IsEmpty or let GDI draw nothing.
RECT Inset(RECT r, int d) {
    return RECT{r.left + d, r.top + d, r.right - d, r.bottom - d};
}

// When a and b do not overlap, the result is inverted (left past right or top past bottom) rather
// than zero-sized. IsEmpty treats both cases as empty.
RECT Intersect(RECT a, RECT b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

// A zero or negative width or height counts as empty, which also catches the inverted rectangles
// that Intersect returns.
bool IsEmpty(const RECT& r) {
    return r.left >= r.right || r.top >= r.bottom;
}

// A font of the run time selected into a DC while it lives.
class FontIn {
  public:
    // A negative lfHeight asks GDI for that character height in pixels. For example, 12 pt at 96
    // dpi gives 12 * 96 / 72 = 16, so lfHeight is -16.
    FontIn(HDC dc, const StdFont& f, bool bold = false) : dc_(dc) {
        win::LOGFONT lf;
        lf.lfHeight =
            -win::LONG(std::lround(f.Size * win::GetDeviceCaps(dc, win::LOGPIXELSY) / 72));
        // The bold argument forces FW_BOLD even when the run-time font itself is not bold.
        lf.lfWeight = f.Bold || bold ? win::FW_BOLD : win::FW_NORMAL;
        lf.lfItalic = f.Italic;
        lf.lfUnderline = f.Underline;
        lf.lfStrikeOut = f.Strikethrough;
        lf.lfCharSet = win::BYTE(f.Charset);
        win::SetFaceName(&lf, f.Name);
        font_ = win::CreateFontIndirect(&lf);
        // The object that was selected before is kept in old_, so the destructor can select it
        // back before deleting the font. GDI must not delete an object while it is still selected
        // into a DC.
        old_ = win::SelectObject(dc, font_);
    }
    // The order matters: the old font goes back into the DC first, and only then is the created
    // font deleted.
    ~FontIn() {
        win::SelectObject(dc_, old_);
        win::DeleteObject(font_);
    }
    // Copying is deleted because two copies would each restore the DC and delete the same font.
    FontIn(const FontIn&) = delete;
    FontIn& operator=(const FontIn&) = delete;

  private:
    HDC dc_;
    win::HFONT font_;
    win::HGDIOBJ old_;
};

// A colour bitmap of the form's size and the drawing done on it.
class Canvas {
  public:
    // The bitmap is made compatible with the screen DC, not with the new memory DC. A fresh memory
    // DC holds only a one-pixel monochrome bitmap, so a bitmap made from it would not be colour.
    Canvas(int width, int height) {
        HDC screen = win::GetDC(0);
        dc_ = win::CreateCompatibleDC(screen);
        bitmap_ = win::CreateCompatibleBitmap(screen, width, height);
        win::ReleaseDC(0, screen);
        old_ = win::SelectObject(dc_, bitmap_);
        // The transparent background mode lets DrawText leave the already filled background
        // untouched around the glyphs.
        win::SetBkMode(dc_, win::TRANSPARENT);
        // all_ is the whole bitmap and bounds every clip set later.
        all_ = RECT{0, 0, width, height};
    }
    // The bitmap is selected out before it and the DC are deleted.
    ~Canvas() {
        win::SelectObject(dc_, old_);
        win::DeleteObject(bitmap_);
        win::DeleteDC(dc_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC Dc() const { return dc_; }
    // This holds the rectangle last given to ClipTo, limited to the bitmap. It stays empty until
    // ClipTo is first called.
    const RECT& Clip() const { return clip_; }
    // Drawing from now on stays inside r.
    void ClipTo(const RECT& r) {
        // Each call replaces the clip rather than narrowing it. Callers that want to narrow it
        // pass Intersect(r, Clip()) themselves, as Items and View do. SelectClipRgn takes a copy
        // of the region, which is why it can be deleted right away.
        clip_ = Intersect(r, all_);
        win::HRGN rgn = win::CreateRectRgnIndirect(&clip_);
        win::SelectClipRgn(dc_, rgn);
        win::DeleteObject(rgn);
    }
    // A new brush is made and freed on every call. FillRect leaves out the right and bottom edges
    // of r.
    void Fill(RECT r, COLORREF c) {
        win::HBRUSH b = win::CreateSolidBrush(c);
        win::FillRect(dc_, &r, b);
        win::DeleteObject(b);
    }
    // FrameRect draws a one-pixel border just inside r.
    void Frame(RECT r, COLORREF c) {
        win::HBRUSH b = win::CreateSolidBrush(c);
        win::FrameRect(dc_, &r, b);
        win::DeleteObject(b);
    }
    // BF_RECT draws all four sides. Tabs passes only the left, top and right flags so that a tab
    // stays open towards the body.
    void Edge(RECT r, win::UINT edge, win::UINT flags = win::BF_RECT) {
        win::DrawEdge(dc_, &r, edge, flags);
    }
    void FrameControl(RECT r, win::UINT type, win::UINT state) {
        win::DrawFrameControl(dc_, &r, type, state);
    }
    void Pixel(int x, int y, COLORREF c) { win::SetPixel(dc_, x, y, c); }
    // DrawFocusRect draws its dotted rectangle by XOR, so drawing the same rectangle twice would
    // erase it.
    void Focus(RECT r) { win::DrawFocusRect(dc_, &r); }
    // Text in the DC's font; a disabled text is grey over a light shadow.
    void Text(const std::string& s, RECT r, win::UINT format, COLORREF c, bool enabled = true) {
        // Disabled text is drawn twice: first in the highlight colour one pixel right and down,
        // then in grey at r, which gives an engraved look. The colour c passed in is then ignored.
        if (!enabled) {
            RECT shadow{r.left + 1, r.top + 1, r.right + 1, r.bottom + 1};
            win::SetTextColor(dc_, Sys(win::COLOR_BTNHIGHLIGHT));
            win::DrawText(dc_, s.c_str(), int(s.size()), &shadow, format);
            c = Sys(win::COLOR_GRAYTEXT);
        }
        win::SetTextColor(dc_, c);
        win::DrawText(dc_, s.c_str(), int(s.size()), &r, format);
    }
    // The width is measured in the font currently selected into the DC, so callers keep a FontIn
    // alive while measuring.
    int TextWidth(const std::string& s) {
        win::SIZE size;
        win::GetTextExtentPoint32(dc_, s.c_str(), int(s.size()), &size);
        return size.cx;
    }
    // The line height is tmHeight of the selected font, so it also depends on which FontIn is
    // alive.
    int LineHeight() {
        win::TEXTMETRIC tm;
        win::GetTextMetrics(dc_, &tm);
        return tm.tmHeight;
    }
    bool Save(const std::string& path) { return win::SavePng(bitmap_, path); }

  private:
    HDC dc_;
    win::HBITMAP bitmap_;
    win::HGDIOBJ old_;
    RECT all_{};
    RECT clip_{};
};

// A date picker's value in its custom format: runs of "d", "M", "y", "h", "H", "m", "s" and "t"
// are the fields; text in single quotes, "''" (a quote) and any other character stand as written.
std::string CustomDateText(runtime::Date value, const std::string& format) {
    // Month names are indexed by month - 1. Day names are indexed by the weekday, where 0 is
    // Sunday.
    static constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                              "May",       "June",     "July",     "August",
                                              "September", "October",  "November", "December"};
    static constexpr const char* kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
    int year, month, day, hour, minute, second;
    runtime::DateParts(value, year, month, day);
    runtime::TimeParts(value, hour, minute, second);
    // The serial counts days, so floor drops the time of day. The +6 makes serial 0 a Saturday,
    // and the second % 7 corrects the negative remainders of dates before day 0. For example,
    // serial -7 gives (-1 % 7 + 7) % 7 = 6, Saturday.
    int weekday = int(((int64_t(std::floor(value.serial)) + 6) % 7 + 7) % 7);  // 0: Sunday
    // A width of 2 or more pads a single digit to two digits, and a width of 1 never pads. So
    // minute 5 shows as "05" for "mm" and "5" for "m". Longer runs still pad to only two digits.
    auto number = [](int n, size_t width) {
        std::string digits = std::to_string(n);
        return width > 1 && digits.size() < 2 ? "0" + digits : digits;
    };
    // A name, or its first three letters for a run of three.
    auto name = [](const char* whole, size_t run) {
        // A run of three keeps the first three letters, and any longer run keeps the whole name:
        // "MMM" gives "Jan" and "MMMM" gives "January".
        return std::string(whole).substr(0, run == 3 ? 3 : std::string::npos);
    };
    std::string out;
    for (size_t i = 0; i < format.size();) {
        char c = format[i];
        // A quote pair outside quoted text yields one quote. Inside quoted text, characters are
        // copied until a single quote closes it, and a doubled quote inside yields one quote. For
        // example, "'at' h" gives "at 3".
        if (c == '\'') {
            size_t k = i + 1;
            if (k < format.size() && format[k] == '\'') {
                out += '\'';
                i = k + 1;
                continue;
            }
            for (; k < format.size(); ++k) {
                if (format[k] != '\'') {
                    out += format[k];
                } else if (k + 1 < format.size() && format[k + 1] == '\'') {
                    out += '\'';
                    ++k;
                } else {
                    break;
                }
            }
            // When the closing quote is missing, k stops at the end of the format, so i moves past
            // the end and the loop finishes with the rest copied.
            i = k + 1;
            continue;
        }
        // find_first_not_of returns npos when the run lasts to the end, and min turns that into
        // format.size(). In "dddd, MMM" the first run is "dddd", length 4.
        size_t end = std::min(format.find_first_not_of(c, i), format.size());
        size_t run = end - i;
        i = end;
        switch (c) {
            case 'd':
                // One or two d's give the day number. Three give the short weekday name, and four
                // or more give the full name.
                out += run <= 2 ? number(day, run) : name(kDays[weekday], run);
                break;
            case 'M':
                out += run <= 2 ? number(month, run) : name(kMonths[month - 1], run);
                break;
            case 'y':
                // For the year 2005, "y" gives "5", "yy" gives "05", and three or more y's give
                // "2005".
                out += run == 1   ? std::to_string(year % 10)
                       : run == 2 ? number(year % 100, 2)
                                  : std::to_string(year);
                break;
            case 'h':
                // This is the 12-hour clock, where hour 0 and hour 12 both show as 12 and hour 13
                // shows as 1.
                out += number(hour % 12 == 0 ? 12 : hour % 12, run);
                break;
            case 'H':
                out += number(hour, run);
                break;
            case 'm':
                out += number(minute, run);
                break;
            case 's':
                out += number(second, run);
                break;
            case 't':
                // A single t gives "A" or "P", and a longer run gives "AM" or "PM".
                out += std::string(hour < 12 ? "AM" : "PM").substr(0, run == 1 ? 1 : 2);
                break;
            default:
                // Any other character is copied as many times as it was repeated, for example "/"
                // or ", ".
                out.append(run, c);
        }
    }
    return out;
}

// ---- parts shared by several controls -------------------------------------------------------

enum class Arrow { kUp, kDown, kLeft, kRight };

// A raised button with the small black triangle of scroll bars and drop-down lists.
void ArrowButton(Canvas& c, RECT r, Arrow arrow, bool enabled = true) {
    // The raised button is drawn first and the triangle is drawn over it.
    c.FrameControl(r, win::DFC_BUTTON, win::DFCS_BUTTONPUSH);
    bool vertical = arrow == Arrow::kUp || arrow == Arrow::kDown;
    int w = r.right - r.left, h = r.bottom - r.top;
    // The triangle has half the inner span in rows, at least 1 and at most 4. A 16-pixel wide
    // vertical button gives (16 - 4) / 2 = 6, which is capped to 4 rows.
    int size = std::max(1, std::min(vertical ? (w - 4) / 2 : (h - 4) / 2, 4));
    // For even sizes, (w - 1) / 2 puts the centre on the left or upper of the two middle pixels.
    int cx = r.left + (w - 1) / 2, cy = r.top + (h - 1) / 2;
    COLORREF ink = Sys(enabled ? win::COLOR_BTNTEXT : win::COLOR_GRAYTEXT);
    for (int i = 0; i < size; ++i) {
        // Row i of the triangle, from its point outwards.
        int along = (arrow == Arrow::kDown || arrow == Arrow::kRight) ? size / 2 - i : i - size / 2;
        if (vertical)
            c.Fill(RECT{cx - i, cy + along, cx + i + 1, cy + along + 1}, ink);
        else
            c.Fill(RECT{cx + along, cy - i, cx + along + 1, cy + i + 1}, ink);
    }
}

// A scroll bar with its arrow buttons and a thumb for the part shown (the start is shown).
void ScrollBar(Canvas& c, RECT r, bool vertical, double shown) {
    // length runs along the bar and thick runs across it, so the same code serves both
    // orientations.
    int length = vertical ? r.bottom - r.top : r.right - r.left;
    int thick = vertical ? r.right - r.left : r.bottom - r.top;
    if (length <= 0 || thick <= 0) return;
    // The arrow buttons are square at the bar's thickness, but shrink to half the length so that
    // both fit on a short bar.
    int button = std::min(thick, length / 2);
    RECT first = vertical ? RECT{r.left, r.top, r.right, r.top + button}
                          : RECT{r.left, r.top, r.left + button, r.bottom};
    RECT last = vertical ? RECT{r.left, r.bottom - button, r.right, r.bottom}
                         : RECT{r.right - button, r.top, r.right, r.bottom};
    // The track: every other pixel light, as the classic look dithers it.
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            c.Pixel(x, y, (x + y) % 2 ? Sys(win::COLOR_BTNHIGHLIGHT) : Sys(win::COLOR_BTNFACE));
    // The buttons are drawn after the dithered track so that they cover its ends.
    ArrowButton(c, first, vertical ? Arrow::kUp : Arrow::kLeft);
    ArrowButton(c, last, vertical ? Arrow::kDown : Arrow::kRight);
    // The track is what lies between the two buttons. The thumb takes the shown fraction of it,
    // and never less than 8 pixels: a 100-pixel track with 0.25 shown gives a 25-pixel thumb.
    int track = length - 2 * button;
    int thumb = std::max(8, int(track * std::clamp(shown, 0.0, 1.0)));
    // A track shorter than 8 pixels gets no thumb.
    if (track < 8) return;
    // The thumb always sits at the start of the track, since the picture shows the content
    // scrolled to its top or left.
    RECT t = vertical ? RECT{r.left, r.top + button, r.right, r.top + button + thumb}
                      : RECT{r.left + button, r.top, r.left + button + thumb, r.bottom};
    c.FrameControl(t, win::DFC_BUTTON, win::DFCS_BUTTONPUSH);
}

// The scroll bars a field needs for content of the given size in the inside rectangle: the
// inside shrinks by them.
void ScrollBarsFor(Canvas& c, RECT& inside, int contentWidth, int contentHeight) {
    // The width of a vertical scroll bar is used for the thickness of both bars.
    int bar = win::GetSystemMetrics(win::SM_CXVSCROLL);
    int width = inside.right - inside.left, height = inside.bottom - inside.top;
    bool vertical = contentHeight > height;
    // Each bar that is needed takes room from the other direction. With a 100 x 100 inside and
    // 16-pixel bars, content 110 wide and 95 high first needs only the horizontal bar. The
    // horizontal bar leaves 84 pixels of height, and 95 > 84 then needs the vertical bar too.
    bool horizontal = contentWidth > width - (vertical ? bar : 0);
    if (horizontal && !vertical) vertical = contentHeight > height - bar;
    if (vertical) inside.right -= bar;
    if (horizontal) inside.bottom -= bar;
    if (vertical)
        ScrollBar(c, RECT{inside.right, inside.top, inside.right + bar, inside.bottom}, true,
                  double(inside.bottom - inside.top) / std::max(1, contentHeight));
    if (horizontal)
        ScrollBar(c, RECT{inside.left, inside.bottom, inside.right, inside.bottom + bar}, false,
                  double(inside.right - inside.left) / std::max(1, contentWidth));
    // When both bars show, the square where they meet is filled with the button face.
    if (vertical && horizontal)
        c.Fill(RECT{inside.right, inside.bottom, inside.right + bar, inside.bottom + bar},
               Sys(win::COLOR_BTNFACE));
}

// A sunken white field: the inside that is left.
RECT Field(Canvas& c, RECT r, const Control& control) {
    // The sunken edge takes 2 pixels on each side, and the returned inside is filled with the
    // control's BackColor.
    c.Edge(r, win::EDGE_SUNKEN);
    RECT inside = Inset(r, 2);
    c.Fill(inside, Colour(control.BackColor()));
    return inside;
}

// The classic radio button, 12 x 12: S shadow, K dark shadow, L light, H highlight, W the field.
constexpr const char* kRadio[12] = {
    "....SSSS....", "..SSKKKKSS..", ".SKKWWWWKKH.", ".SKWWWWWWLH.", "SKWWWWWWWWLH", "SKWWWWWWWWLH",
    "SKWWWWWWWWLH", "SKWWWWWWWWLH", ".SKWWWWWWLH.", ".SLLWWWWLLH.", "..HHLLLLHH..", "....HHHH....",
};
// The dot is 4 x 4 and drawn at offset 4, 4, which centres it in the 12 x 12 button.
constexpr const char* kRadioDot[4] = {".XX.", "XXXX", "XXXX", ".XX."};

// Each letter of kRadio maps to a system colour, and '.' stays at -1, so those pixels keep the
// background already filled. A disabled button shows its field in the button face colour instead
// of the window colour.
void RadioButton(Canvas& c, int x, int y, bool on, bool enabled) {
    for (int row = 0; row < 12; ++row)
        for (int col = 0; col < 12; ++col) {
            int index = -1;
            switch (kRadio[row][col]) {
                case 'S':
                    index = win::COLOR_BTNSHADOW;
                    break;
                case 'K':
                    index = win::COLOR_3DDKSHADOW;
                    break;
                case 'L':
                    index = win::COLOR_3DLIGHT;
                    break;
                case 'H':
                    index = win::COLOR_BTNHIGHLIGHT;
                    break;
                case 'W':
                    index = enabled ? win::COLOR_WINDOW : win::COLOR_BTNFACE;
                    break;
                default:
                    break;
            }
            if (index >= 0) c.Pixel(x + col, y + row, Sys(index));
        }
    if (!on) return;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            if (kRadioDot[row][col] == 'X')
                c.Pixel(x + 4 + col, y + 4 + row,
                        Sys(enabled ? win::COLOR_WINDOWTEXT : win::COLOR_GRAYTEXT));
}

// ---- the standard controls --------------------------------------------------------------------

class Painter {
  public:
    // The painter keeps references, so the canvas and the form must outlive it.
    Painter(Canvas& canvas, const Form& form) : c_(canvas), form_(form) {}

    // The controls that sit on container (nullptr: the form), in their order, with what they hold.
    void Children(const Control* container, POINT origin, RECT clip) {
        // The whole control list is scanned on each level, keeping the controls whose Container
        // matches. Drawing therefore follows the form's Controls order, and each container's
        // children are drawn right after the container through the recursion. Left and Top are
        // twips, converted with Px and added to the container's outer corner.
        for (const Control* control : form_.Controls()) {
            if (control->Container() != container || !Shown(*control)) continue;
            RECT r{origin.x + Px(control->Left()), origin.y + Px(control->Top()), 0, 0};
            r.right = r.left + Px(control->Width());
            r.bottom = r.top + Px(control->Height());
            RECT inside = Intersect(r, clip);
            // A control that lies wholly outside its parent's visible area is skipped, together
            // with everything it contains.
            if (IsEmpty(inside)) continue;
            // The clip is set before each control is drawn, so no control paints outside the
            // visible part of its own rectangle.
            c_.ClipTo(inside);
            Draw(*control, r);
            // Children are clipped to the container's client area as well as to whatever clipped
            // the container.
            Children(control, POINT{r.left, r.top}, Intersect(ClientOf(*control, r), clip));
        }
    }

  private:
    static bool Shown(const Control& control) {
        // A control needs both the run time's Visible and a window with WS_VISIBLE. A control
        // without a window is never drawn.
        win::HWND h = control.hWnd();
        return control.Visible() && h &&
               (win::GetWindowLongPtr(h, win::GWL_STYLE) & win::WS_VISIBLE) != 0;
    }

    // Where a container's controls show: inside its border, below a tab strip's tabs.
    RECT ClientOf(const Control& control, RECT r) {
        if (auto* tabs = dynamic_cast<const TabStrip*>(&control)) {
            // The tab strip's font is selected here because TabHeight measures the line height of
            // whichever font the DC holds.
            FontIn font(c_.Dc(), *tabs->Font());
            return RECT{r.left + 2, r.top + TabHeight() + 2, r.right - 2, r.bottom - 2};
        }
        if (dynamic_cast<const Frame*>(&control)) return Inset(r, 2);
        if (auto* box = dynamic_cast<const PictureBox*>(&control))
            return box->BorderStyle() ? Inset(r, 2) : r;
        return r;
    }

    // The tab row is the current font's line height plus 8, so it is only right while the tab
    // strip's font is selected.
    int TabHeight() { return c_.LineHeight() + 8; }

    void Draw(const Control& control, RECT r) {
        // The first matching cast wins, so a class derived from another listed class must come
        // before it. A control of none of these types draws nothing.
        if (auto* x = dynamic_cast<const UserControl*>(&control)) return User(*x, r);
        if (auto* x = dynamic_cast<const Label*>(&control)) return DrawLabel(*x, r);
        if (auto* x = dynamic_cast<const Frame*>(&control)) return DrawFrame(*x, r);
        if (auto* x = dynamic_cast<const PictureBox*>(&control)) return Picture(*x, r);
        if (auto* x = dynamic_cast<const TextBox*>(&control)) return Text(*x, r);
        if (auto* x = dynamic_cast<const CommandButton*>(&control)) return Button(*x, r);
        if (auto* x = dynamic_cast<const CheckBox*>(&control)) return Check(*x, r);
        if (auto* x = dynamic_cast<const OptionButton*>(&control)) return Option(*x, r);
        if (auto* x = dynamic_cast<const ComboBox*>(&control)) return Combo(*x, r);
        if (auto* x = dynamic_cast<const ListBox*>(&control)) return List(*x, r);
        if (auto* x = dynamic_cast<const ListView*>(&control)) return View(*x, r);
        if (auto* x = dynamic_cast<const Slider*>(&control)) return DrawSlider(*x, r);
        if (auto* x = dynamic_cast<const UpDown*>(&control)) return Spin(*x, r);
        if (auto* x = dynamic_cast<const DTPicker*>(&control)) return Date(*x, r);
        if (auto* x = dynamic_cast<const TabStrip*>(&control)) return Tabs(*x, r);
        if (auto* x = dynamic_cast<const WebBrowser*>(&control)) return Browser(*x, r);
    }

    // A user control shows the pixels it drew on its window, within the window's shape.
    void User(const UserControl& control, RECT r) {
        win::HWND h = control.hWnd();
        win::HRGN shape = win::CreateRectRgn(0, 0, 0, 0);
        // GetWindowRgn returns ERROR when the window has no region. The clip then stays the
        // control's rectangle.
        if (win::GetWindowRgn(h, shape) != win::ERROR) {
            // The region is in window coordinates, so it is moved to the control's place on the
            // canvas and then ANDed with the current clip, so it cannot widen it.
            win::OffsetRgn(shape, r.left, r.top);
            win::HRGN clip = win::CreateRectRgnIndirect(&c_.Clip());
            win::CombineRgn(shape, shape, clip, win::RGN_AND);
            win::DeleteObject(clip);
            win::SelectClipRgn(c_.Dc(), shape);
        }
        win::DeleteObject(shape);
        HDC from = win::GetDC(h);
        // The pixels are copied from the window's own DC starting at its corner. The clip cuts
        // them to the shape and the visible area.
        win::BitBlt(c_.Dc(), r.left, r.top, r.right - r.left, r.bottom - r.top, from, 0, 0,
                    win::SRCCOPY);
        win::ReleaseDC(h, from);
    }

    void DrawLabel(const Label& label, RECT r) {
        c_.Fill(r, Colour(label.BackColor()));
        FontIn font(c_.Dc(), *label.Font());
        // Alignment picks the DrawText flag, and anything that is neither centre nor right is
        // drawn left-aligned. DT_WORDBREAK wraps long captions within the label.
        win::UINT align = label.Alignment() == vbCenter         ? win::DT_CENTER
                          : label.Alignment() == vbRightJustify ? win::DT_RIGHT
                                                                : win::DT_LEFT;
        c_.Text(label.Caption(), r, align | win::DT_WORDBREAK, Colour(label.ForeColor()),
                label.Enabled());
    }

    void DrawFrame(const Frame& frame, RECT r) {
        c_.Fill(r, Colour(frame.BackColor()));
        FontIn font(c_.Dc(), *frame.Font());
        int line = c_.LineHeight();
        // The etched border starts half a line down, so the caption sits across its top edge.
        c_.Edge(RECT{r.left, r.top + line / 2, r.right, r.bottom}, win::EDGE_ETCHED);
        if (frame.Caption().empty()) return;
        // The caption starts 8 pixels in and is cut to end at least 8 pixels before the right
        // edge.
        RECT text{r.left + 8, r.top, r.left + 8 + c_.TextWidth(frame.Caption()), r.top + line};
        text.right = std::min(text.right, r.right - 8);
        // The caption interrupts the border.
        c_.Fill(RECT{text.left - 2, text.top, text.right + 2, text.bottom},
                Colour(frame.BackColor()));
        c_.Text(frame.Caption(), text, win::DT_SINGLELINE, Colour(frame.ForeColor()),
                frame.Enabled());
    }

    void Picture(const PictureBox& box, RECT r) {
        RECT inside = r;
        if (box.BorderStyle()) {
            c_.Edge(r, win::EDGE_SUNKEN);
            inside = Inset(r, 2);
        }
        c_.Fill(inside, Colour(box.BackColor()));
        auto picture = box.Picture();
        if (!picture || !picture->Handle) return;
        if (picture->Type == vbPicTypeIcon) {
            // Icons are drawn at their default size. Zero widths and heights ask DrawIconEx for
            // the icon's own size.
            win::DrawIconEx(c_.Dc(), inside.left, inside.top, win::HICON(picture->Handle), 0, 0, 0,
                            0, win::DI_NORMAL);
            return;
        }
        HDC from = win::CreateCompatibleDC(c_.Dc());
        win::HGDIOBJ old = win::SelectObject(from, win::HGDIOBJ(picture->Handle));
        // When the picture handle cannot be selected, SelectObject returns null and nothing is
        // copied. The clip keeps a large bitmap inside the box.
        if (old)
            win::BitBlt(c_.Dc(), inside.left, inside.top, picture->WidthPx, picture->HeightPx, from,
                        0, 0, win::SRCCOPY);
        if (old) win::SelectObject(from, old);
        win::DeleteDC(from);
    }

    // A white page with its text at the top left, in the browser's font.
    void Browser(const WebBrowser& browser, RECT r) {
        c_.Edge(r, win::EDGE_SUNKEN);
        RECT page = Inset(r, 2);
        c_.Fill(page, Sys(win::COLOR_WINDOW));
        if (browser.PageText().empty()) return;
        FontIn font(c_.Dc(), *browser.Font());
        // Only the page's text is shown, on a single line. DT_NOPREFIX keeps '&' as a literal
        // character.
        c_.Text(browser.PageText(), RECT{page.left + 8, page.top + 8, page.right, page.bottom},
                win::DT_SINGLELINE | win::DT_NOPREFIX, Sys(win::COLOR_WINDOWTEXT));
    }

    void Text(const TextBox& box, RECT r) {
        RECT inside = Field(c_, r, box);
        FontIn font(c_.Dc(), *box.Font());
        RECT text = Inset(inside, 1);
        win::UINT format = win::DT_NOPREFIX;
        // A multi-line box wraps and ignores Alignment. A single-line box uses the left, centre or
        // right flag.
        format |= box.MultiLine() ? win::UINT(win::DT_WORDBREAK) : win::UINT(win::DT_SINGLELINE);
        if (!box.MultiLine())
            format |= box.Alignment() == vbCenter         ? win::DT_CENTER
                      : box.Alignment() == vbRightJustify ? win::DT_RIGHT
                                                          : win::DT_LEFT;
        c_.Text(box.Text(), text, format, Colour(box.ForeColor()), box.Enabled());
        // The caret and selection are drawn only for a focused, single-line, left-aligned box.
        // Their offsets are measured from the left edge of the text.
        if (!box.HasFocus() || box.MultiLine() || box.Alignment() != vbLeftJustify) return;
        // The selection in the highlight colours, or the caret.
        std::u32string all = runtime::ToU32(box.Text());
        auto part = [&](int32_t from, int32_t count) {
            return runtime::ToU8(all.substr(size_t(from), size_t(count)));
        };
        int32_t start = std::min<int32_t>(box.SelStart(), int32_t(all.size()));
        // For "hello" with SelStart 2 and SelLength 10, start stays 2 and length is cut to 3.
        int32_t length = std::min<int32_t>(box.SelLength(), int32_t(all.size()) - start);
        int x = text.left + c_.TextWidth(part(0, start));
        // With no selection, a one-pixel caret as tall as a line is drawn at x.
        if (length <= 0) {
            c_.Fill(RECT{x, text.top, x + 1, text.top + c_.LineHeight()},
                    Sys(win::COLOR_WINDOWTEXT));
            return;
        }
        // The selected part is drawn again over the highlight band in the highlight text colour,
        // covering the normal text underneath.
        std::string selected = part(start, length);
        RECT band{x, text.top, x + c_.TextWidth(selected), text.top + c_.LineHeight()};
        c_.Fill(band, Sys(win::COLOR_HIGHLIGHT));
        c_.Text(selected, band, win::DT_SINGLELINE | win::DT_NOPREFIX,
                Sys(win::COLOR_HIGHLIGHTTEXT));
    }

    // The button with the focus has the default's dark border; the default keeps it while no
    // other button has the focus.
    void Button(const CommandButton& button, RECT r) {
        bool focus = button.HasFocus();
        RECT face = r;
        // A default button keeps the dark frame when there is no active control, since the
        // dynamic_cast of a null pointer gives null.
        if (focus ||
            (button.Default() && !dynamic_cast<const CommandButton*>(form_.ActiveControl()))) {
            c_.Frame(r, Sys(win::COLOR_WINDOWFRAME));
            face = Inset(r, 1);
        }
        c_.FrameControl(face, win::DFC_BUTTON, win::DFCS_BUTTONPUSH);
        // A custom BackColor is filled only inside the button's 2-pixel bevel, and only when it
        // differs from the button face.
        if (Colour(button.BackColor()) != Sys(win::COLOR_BTNFACE))
            c_.Fill(Inset(face, 2), Colour(button.BackColor()));
        FontIn font(c_.Dc(), *button.Font());
        c_.Text(button.Caption(), face, win::DT_CENTER | win::DT_VCENTER | win::DT_SINGLELINE,
                Colour(button.ForeColor()), button.Enabled());
        // The focus rectangle sits 3 pixels inside the face.
        if (focus) c_.Focus(Inset(face, 3));
    }

    // The caption beside a check box or option button, with the focus around it. A caption too
    // wide for its line wraps at blanks, and its lines stay centred in the height.
    void BoxCaption(const CaptionedControl& control, RECT r, int left) {
        FontIn font(c_.Dc(), *control.Font());
        const std::string& caption = control.Caption();
        RECT size{r.left + left, r.top, r.right, r.bottom};
        // DT_CALCRECT only measures the wrapped caption: size then holds its height and the right
        // edge of its widest line.
        win::DrawText(c_.Dc(), caption.c_str(), int(caption.size()), &size,
                      win::DT_WORDBREAK | win::DT_CALCRECT);
        int height = size.bottom - size.top;
        // The caption is centred in the height. A 30-pixel row with a 13-pixel caption puts its
        // top 8 pixels down.
        int top = r.top + (r.bottom - r.top - height) / 2;
        RECT text{r.left + left, top, r.right, top + height};
        c_.Text(caption, text, win::DT_WORDBREAK, Colour(control.ForeColor()), control.Enabled());
        if (!control.HasFocus() || caption.empty()) return;
        // The focus rectangle surrounds the caption one pixel out, and its right side never goes
        // past the control's edge.
        c_.Focus(RECT{text.left - 1, top - 1, std::min(size.right, r.right) + 1, top + height + 1});
    }

    void Check(const CheckBox& box, RECT r) {
        c_.Fill(r, Colour(box.BackColor()));
        // The 13 x 13 box is centred in the height, and its caption starts 17 pixels from the
        // left.
        int top = r.top + (r.bottom - r.top - 13) / 2;
        win::UINT state = win::DFCS_BUTTONCHECK;
        // Both checked and grayed values show the mark. Grayed or disabled boxes are also drawn
        // inactive.
        if (box.Value() != vbUnchecked) state |= win::DFCS_CHECKED;
        if (box.Value() == vbGrayed || !box.Enabled()) state |= win::DFCS_INACTIVE;
        c_.FrameControl(RECT{r.left, top, r.left + 13, top + 13}, win::DFC_BUTTON, state);
        BoxCaption(box, r, 17);
    }

    void Option(const OptionButton& option, RECT r) {
        c_.Fill(r, Colour(option.BackColor()));
        // The 12 x 12 radio button is centred in the height, and its caption starts 16 pixels from
        // the left.
        RadioButton(c_, r.left, r.top + (r.bottom - r.top - 12) / 2, option.Value(),
                    option.Enabled());
        BoxCaption(option, r, 16);
    }

    // A drop-down button at the right of a field: the inside left of it.
    RECT DropButton(RECT inside, bool enabled) {
        // The drop-down button is as wide as a vertical scroll bar.
        int width = win::GetSystemMetrics(win::SM_CXVSCROLL);
        ArrowButton(c_, RECT{inside.right - width, inside.top, inside.right, inside.bottom},
                    Arrow::kDown, enabled);
        return RECT{inside.left, inside.top, inside.right - width, inside.bottom};
    }

    // The text of a closed combo box or date picker, highlighted while it has the focus.
    void FieldText(const Control& control, const std::string& text, RECT area, bool highlight) {
        FontIn font(c_.Dc(), *control.Font());
        // The band is one pixel inside the field. When highlighted, it is filled and then framed
        // by the focus rectangle.
        RECT band = Inset(area, 1);
        COLORREF ink = Colour(control.ForeColor());
        if (highlight) {
            c_.Fill(band, Sys(win::COLOR_HIGHLIGHT));
            ink = Sys(win::COLOR_HIGHLIGHTTEXT);
        }
        c_.Text(text, RECT{band.left + 2, band.top, band.right, band.bottom},
                win::DT_SINGLELINE | win::DT_VCENTER | win::DT_NOPREFIX, ink, control.Enabled());
        if (highlight) c_.Focus(band);
    }

    void Combo(const ComboBox& box, RECT r) {
        RECT inside = Field(c_, r, box);
        // The outer field drawn first is covered by the edit field at the top and by the list's
        // own field below.
        if (box.Style() == vbComboSimple) {
            // The edit field over the list that is always open.
            FontIn font(c_.Dc(), *box.Font());
            int line = c_.LineHeight() + 6;
            RECT edit{r.left, r.top, r.right, std::min(r.bottom, r.top + line)};
            RECT field = Field(c_, edit, box);
            FieldText(box, box.Text(), field, false);
            Items(box, RECT{r.left, edit.bottom, r.right, r.bottom}, box.HasFocus());
            return;
        }
        RECT text = DropButton(inside, box.Enabled());
        // Only a focused, enabled drop-down list highlights its text. A drop-down combo is never
        // highlighted here.
        FieldText(box, box.Text(), text,
                  box.HasFocus() && box.Style() == vbComboDropdownList && box.Enabled());
    }

    void List(const ListBox& box, RECT r) { Items(box, r, box.HasFocus()); }

    // A list's rows in a sunken field, the chosen ones highlighted.
    void Items(const ListControl& list, RECT r, bool focus) {
        RECT inside = Field(c_, r, list);
        FontIn font(c_.Dc(), *list.Font());
        int row = c_.LineHeight();
        // A content width of 0 means a list only ever gets a vertical bar.
        ScrollBarsFor(c_, inside, 0, row * list.ListCount());
        // Rows are clipped to the inside left over by the scroll bar, so they cannot draw over it.
        c_.ClipTo(Intersect(inside, c_.Clip()));
        auto* box = dynamic_cast<const ListBox*>(&list);
        for (int16_t i = 0; i < list.ListCount(); ++i) {
            RECT line{inside.left, inside.top + i * row, inside.right, inside.top + (i + 1) * row};
            // Drawing stops at the first row that starts below the visible area.
            if (line.top >= inside.bottom) break;
            // A ListBox asks Selected for each row, which allows several chosen rows. Other lists
            // mark only the ListIndex row.
            bool chosen = box ? box->Selected(i) : i == list.ListIndex();
            COLORREF ink = Colour(list.ForeColor());
            if (chosen) {
                c_.Fill(line, Sys(win::COLOR_HIGHLIGHT));
                ink = Sys(win::COLOR_HIGHLIGHTTEXT);
            }
            c_.Text(list.List(i), RECT{line.left + 2, line.top, line.right, line.bottom},
                    win::DT_SINGLELINE | win::DT_NOPREFIX, ink, list.Enabled());
            // With no ListIndex (-1), the focus rectangle goes on row 0.
            if (focus && i == std::max<int16_t>(0, list.ListIndex())) c_.Focus(line);
        }
    }

    // A list view: column headers over the rows in report view, rows of texts otherwise.
    void View(const ListView& view, RECT r) {
        RECT inside = Field(c_, r, view);
        FontIn font(c_.Dc(), *view.Font());
        bool report = view.View() == lvwReport;
        // The header and row heights are twip constants converted with Px. The header exists only
        // in report view.
        int header = report ? Px(ListView::kHeaderHeight) - 2 : 0;
        int row = Px(ListView::kItemHeight);
        const auto& columns = view.ColumnHeaders();
        std::vector<int> widths;
        int total = 0;
        // Column headers are indexed from 1.
        for (int32_t i = 1; report && i <= columns.Count(); ++i) {
            widths.push_back(Px(columns.Item(i)->Width));
            total += widths.back();
        }
        const auto& items = view.ListItems();
        // The content width is the sum of the column widths in report view and 0 otherwise. The
        // content height counts the header as well as the rows.
        ScrollBarsFor(c_, inside, report ? total : 0, header + row * items.Count());
        c_.ClipTo(Intersect(inside, c_.Clip()));
        if (report) {
            int x = inside.left;
            for (int32_t i = 1; i <= columns.Count(); ++i) {
                RECT cell{x, inside.top, x + widths[size_t(i - 1)], inside.top + header};
                c_.FrameControl(cell, win::DFC_BUTTON, win::DFCS_BUTTONPUSH);
                auto column = columns.Item(i);
                win::UINT align = column->Alignment == lvwColumnRight    ? win::DT_RIGHT
                                  : column->Alignment == lvwColumnCenter ? win::DT_CENTER
                                                                         : win::DT_LEFT;
                c_.Text(column->Text, RECT{cell.left + 6, cell.top, cell.right - 6, cell.bottom},
                        align | win::DT_SINGLELINE | win::DT_VCENTER | win::DT_NOPREFIX,
                        Sys(win::COLOR_BTNTEXT), view.Enabled());
                x = cell.right;
            }
            // A blank header button fills whatever lies right of the last column.
            if (x < inside.right)
                c_.FrameControl(RECT{x, inside.top, inside.right + 2, inside.top + header},
                                win::DFC_BUTTON, win::DFCS_BUTTONPUSH);
        }
        bool focus = view.HasFocus();
        auto focused = view.SelectedItem();
        int y = inside.top + header;
        for (const auto& item : items) {
            if (y >= inside.bottom) break;
            RECT line{inside.left, y, report ? inside.left + total : inside.right, y + row};
            std::string text = item->Text();
            // Without full-row selection, or outside report view, the highlight covers only the
            // first text plus 6 pixels.
            if (!view.FullRowSelect() || !report)
                line.right = std::min(line.right, line.left + c_.TextWidth(text) + 6);
            COLORREF ink = Colour(view.ForeColor());
            // A selected item is highlighted while the view has the focus. Without the focus it
            // shows in the button face colour, and only when HideSelection is off.
            if (item->Selected() && (focus || !view.HideSelection())) {
                c_.Fill(line, Sys(focus ? win::COLOR_HIGHLIGHT : win::COLOR_BTNFACE));
                if (focus) ink = Sys(win::COLOR_HIGHLIGHTTEXT);
            }
            int x = inside.left;
            // A report view without columns still draws one cell per item.
            size_t columnCount = report ? std::max<size_t>(1, widths.size()) : 1;
            for (size_t k = 0; k < columnCount; ++k) {
                // A cell past the known columns runs to the inside's right edge.
                int width = report && k < widths.size() ? widths[k] : inside.right - x;
                std::string cell = k == 0 ? text : item->SubItems(int32_t(k));
                c_.Text(cell, RECT{x + 3, y, x + width - 3, y + row},
                        win::DT_SINGLELINE | win::DT_VCENTER | win::DT_NOPREFIX,
                        k == 0 || view.FullRowSelect() ? ink : Colour(view.ForeColor()),
                        view.Enabled());
                x += width;
            }
            if (focus && item == focused) c_.Focus(line);
            y += row;
        }
    }

    void DrawSlider(const Slider& slider, RECT r) {
        c_.Fill(r, Colour(slider.BackColor()));
        // A 13-pixel margin on each side leaves room for half the thumb at Min and at Max.
        int left = r.left + 13, right = r.right - 13;
        if (right <= left) return;
        // The thumb over the channel, the ticks under it as far as the height allows.
        int thumb = std::clamp(int(r.bottom - r.top) - 10, 8, 21);
        // The 4-pixel channel is centred on the middle of the thumb.
        int channel = r.top + 2 + thumb / 2 - 2;
        c_.Edge(RECT{r.left + 8, channel, r.right - 8, channel + 4}, win::EDGE_SUNKEN);
        // A span of at least 1 avoids dividing by zero when Min equals Max.
        int span = std::max(1, slider.Max() - slider.Min());
        auto at = [&](int32_t value) {
            // For Min 0, Max 10, left 13 and right 113, value 5 maps to 13 + 5 * 100 / 10 = 63.
            return left + int(std::lround(double(value - slider.Min()) * (right - left) / span));
        };
        // A step of at least 1 keeps the tick loop moving when TickFrequency is zero or negative.
        int every = std::max(1, slider.TickFrequency());
        int ticks = r.top + 2 + thumb + 2;
        for (int32_t v = slider.Min(); v <= slider.Max(); v += every)
            c_.Fill(RECT{at(v), ticks, at(v) + 1, ticks + 3}, Sys(win::COLOR_BTNTEXT));
        int x = at(slider.Value());
        // The thumb is 11 pixels wide, from x - 5 to x + 6, centred on the value's pixel.
        c_.FrameControl(RECT{x - 5, r.top + 2, x + 6, r.top + 2 + thumb}, win::DFC_BUTTON,
                        win::DFCS_BUTTONPUSH);
        if (slider.HasFocus()) c_.Focus(r);
    }

    void Spin(const UpDown& spin, RECT r) {
        int middle = r.top + (r.bottom - r.top) / 2;
        ArrowButton(c_, RECT{r.left, r.top, r.right, middle}, Arrow::kUp, spin.Enabled());
        ArrowButton(c_, RECT{r.left, middle, r.right, r.bottom}, Arrow::kDown, spin.Enabled());
    }

    void Date(const DTPicker& picker, RECT r) {
        RECT inside = Field(c_, r, picker);
        RECT text = inside;
        // The up-down style shows two stacked arrows in place of the drop-down button.
        if (picker.UpDown()) {
            int width = win::GetSystemMetrics(win::SM_CXVSCROLL);
            int middle = inside.top + (inside.bottom - inside.top) / 2;
            ArrowButton(c_, RECT{inside.right - width, inside.top, inside.right, middle},
                        Arrow::kUp, picker.Enabled());
            ArrowButton(c_, RECT{inside.right - width, middle, inside.right, inside.bottom},
                        Arrow::kDown, picker.Enabled());
            text.right -= width;
        } else {
            text = DropButton(inside, picker.Enabled());
        }
        runtime::Date value = picker.Value();
        std::string shown;
        // A custom format is used only when it is not empty. Otherwise the standard formats apply.
        if (picker.Format() == dtpCustom && !picker.CustomFormat().empty()) {
            shown = CustomDateText(value, picker.CustomFormat());
        } else {
            // A time format keeps only the fraction of the day, and every other format drops it.
            // Serial 45000.75 gives 0.75 or 45000, so CStr sees a pure time or a pure date.
            if (picker.Format() == dtpTime) value.serial -= std::floor(value.serial);
            if (picker.Format() != dtpTime) value.serial = std::floor(value.serial);
            shown = runtime::CStr(runtime::Variant(value));
        }
        FieldText(picker, shown, text, false);
    }

    void Tabs(const TabStrip& tabs, RECT r) {
        c_.Fill(r, Colour(tabs.BackColor()));
        FontIn font(c_.Dc(), *tabs.Font());
        int height = TabHeight();
        RECT body{r.left, r.top + height, r.right, r.bottom};
        c_.Fill(body, Sys(win::COLOR_BTNFACE));
        c_.Edge(body, win::EDGE_RAISED);
        // At least 1 avoids dividing by zero when there are no tabs.
        int count = std::max<int16_t>(1, tabs.Tabs());
        // Tabs share the width equally, and the last tab also takes the remainder: 302 pixels over
        // 4 tabs gives 75, 75, 75 and 77.
        int width = (r.right - r.left) / count;
        auto tab = [&](int16_t t) {
            int left = r.left + t * width;
            return RECT{left, r.top + 2, t + 1 == count ? r.right : left + width, body.top + 1};
        };
        // The chosen tab stands out over the others and joins the body.
        for (int16_t t = 0; t < tabs.Tabs(); ++t) {
            if (t == tabs.Tab()) continue;
            RECT cell = tab(t);
            c_.Edge(cell, win::EDGE_RAISED, win::BF_LEFT | win::BF_TOP | win::BF_RIGHT);
            c_.Text(tabs.TabCaption(t), cell, win::DT_CENTER | win::DT_VCENTER | win::DT_SINGLELINE,
                    Colour(tabs.ForeColor()), tabs.Enabled());
        }
        if (tabs.Tabs() == 0) return;
        RECT chosen = tab(tabs.Tab());
        chosen = RECT{chosen.left - 2, r.top, chosen.right + 2, body.top + 2};
        c_.Fill(chosen, Sys(win::COLOR_BTNFACE));
        c_.Edge(chosen, win::EDGE_RAISED, win::BF_LEFT | win::BF_TOP | win::BF_RIGHT);
        RECT text{chosen.left, chosen.top, chosen.right, chosen.bottom - 2};
        c_.Text(tabs.TabCaption(tabs.Tab()), text,
                win::DT_CENTER | win::DT_VCENTER | win::DT_SINGLELINE, Colour(tabs.ForeColor()),
                tabs.Enabled());
        if (tabs.HasFocus()) c_.Focus(Inset(text, 3));
    }

    Canvas& c_;
    const Form& form_;
};

// The frame and caption bar; returns the client area.
RECT NonClient(Canvas& c, const Form& form, int width, int height) {
    RECT all{0, 0, width, height};
    c.Fill(all, Sys(win::COLOR_BTNFACE));
    // A form without a border has no frame, so its whole bitmap is client area.
    if (form.BorderStyle() == vbBSNone) return all;
    // The side border is half the difference between the outer and client widths, and the top
    // takes the rest of the height. For example, 320 x 240 pixels with a 312 x 210 client gives a
    // border of 4 and a top of 26.
    int border = std::max(0, (width - Px(form.ScaleWidth())) / 2);
    int top = std::max(border, height - Px(form.ScaleHeight()) - border);
    c.Edge(all, win::EDGE_RAISED);
    bool tool =
        form.BorderStyle() == vbFixedToolWindow || form.BorderStyle() == vbSizableToolWindow;
    RECT bar{border, border, width - border, top - 1};
    // When there is no room for a caption bar, only the frame is drawn.
    if (bar.bottom <= bar.top) return RECT{border, top, width - border, height - border};
    // The bar is drawn in the active colours only when this form's window is the active window.
    bool active = win::GetActiveWindow() == form.hWnd();
    win::TRIVERTEX ends[2];
    COLORREF from = Sys(active ? win::COLOR_ACTIVECAPTION : win::COLOR_INACTIVECAPTION);
    COLORREF to =
        Sys(active ? win::COLOR_GRADIENTACTIVECAPTION : win::COLOR_GRADIENTINACTIVECAPTION);
    for (int i = 0; i < 2; ++i) {
        COLORREF k = i ? to : from;
        ends[i].x = i ? bar.right : bar.left;
        ends[i].y = i ? bar.bottom : bar.top;
        // The 8-bit colour channels are shifted into the 16-bit channels that TRIVERTEX expects.
        ends[i].Red = win::COLOR16(win::GetRValue(k) << 8);
        ends[i].Green = win::COLOR16(win::GetGValue(k) << 8);
        ends[i].Blue = win::COLOR16(win::GetBValue(k) << 8);
    }
    // One rectangle joins vertex 0 and vertex 1, shading from left to right.
    win::GRADIENT_RECT mesh{0, 1};
    win::GradientFill(c.Dc(), ends, 2, &mesh, 1, win::GRADIENT_FILL_RECT_H);

    // The caption buttons at the right: close, and maximise and minimise beside it.
    int buttonHeight = bar.bottom - bar.top - 4, buttonWidth = buttonHeight + 2;
    int right = bar.right - 2;
    if (form.ControlBox()) {
        RECT close{right - buttonWidth, bar.top + 2, right, bar.top + 2 + buttonHeight};
        c.FrameControl(close, win::DFC_CAPTION, 0);
        right = close.left - 2;
        // Tool windows show only the close button. A missing minimise or maximise button is drawn
        // greyed while the other one is shown.
        if (!tool && (form.MinButton() || form.MaxButton())) {
            RECT max{right - buttonWidth, close.top, right, close.bottom};
            RECT min{max.left - buttonWidth, close.top, max.left, close.bottom};
            c.FrameControl(max, win::DFC_CAPTION,
                           2u | (form.MaxButton() ? 0u : win::UINT(win::DFCS_INACTIVE)));
            c.FrameControl(min, win::DFC_CAPTION,
                           1u | (form.MinButton() ? 0u : win::UINT(win::DFCS_INACTIVE)));
            right = min.left - 2;
        }
    }
    int left = bar.left + 2;
    auto icon = form.Icon();
    // The icon is drawn only on a form with a control box that is not a tool window, and only for
    // an icon picture. It is a square 2 pixels shorter than the bar, and the caption text moves
    // right past it.
    if (!tool && form.ControlBox() && icon && icon->Handle && icon->Type == vbPicTypeIcon) {
        int size = bar.bottom - bar.top - 2;
        win::DrawIconEx(c.Dc(), left, bar.top + 1, win::HICON(icon->Handle), size, size, 0, 0,
                        win::DI_NORMAL);
        left += size + 2;
    }
    win::NONCLIENTMETRICS metrics;
    metrics.cbSize = sizeof metrics;
    win::SystemParametersInfo(win::SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    // The caption uses the system caption font, or the small caption font for tool windows, always
    // drawn in bold.
    win::LOGFONT lf = tool ? metrics.lfSmCaptionFont : metrics.lfCaptionFont;
    lf.lfWeight = win::FW_BOLD;
    win::HFONT font = win::CreateFontIndirect(&lf);
    win::HGDIOBJ old = win::SelectObject(c.Dc(), font);
    c.Text(form.Caption(), RECT{left, bar.top, right, bar.bottom},
           win::DT_SINGLELINE | win::DT_VCENTER | win::DT_NOPREFIX,
           Sys(active ? win::COLOR_CAPTIONTEXT : win::COLOR_INACTIVECAPTIONTEXT));
    // The previous font is selected back before the caption font is deleted.
    win::SelectObject(c.Dc(), old);
    win::DeleteObject(font);
    return RECT{border, top, width - border, height - border};
}

}  // namespace

bool SaveFormPicture(const Form& form, const std::string& path) {
    // A form that is not loaded, or has no window, gives no picture.
    if (!form.IsLoaded() || !form.hWnd()) return false;
    // The outer size is in twips and becomes pixels. A zero or negative size gives no picture.
    int width = Px(form.Width()), height = Px(form.Height());
    if (width <= 0 || height <= 0) return false;
    Canvas canvas(width, height);
    // The frame is drawn first. The returned client area then bounds the back colour and all the
    // top-level controls, whose origin is the client's corner.
    RECT client = NonClient(canvas, form, width, height);
    canvas.ClipTo(client);
    canvas.Fill(client, Colour(form.BackColor()));
    Painter(canvas, form).Children(nullptr, win::POINT{client.left, client.top}, client);
    // The result is whatever the PNG save reports.
    return canvas.Save(path);
}

}  // namespace forms
