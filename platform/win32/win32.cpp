/*
 * Simulates a window manager inside the process, with all of its state in one State object that
 * lives for the whole process. Windows are records keyed by handle. Their procedures are numeric
 * values that look up callables in a registry. SendMessage calls the procedure at once, while
 * posted messages and timers wait in a queue drained by PumpMessages, a pump registered with
 * sys::DoEvents. DestroyWindow marks a window as dying, so Find hides it while its procedure still
 * gets WM_DESTROY and WM_NCDESTROY. Focus, capture, key states and keyboard hooks feed MouseInput
 * and KeyInput, and ResetForTests clears everything but plain procedures.
 */
#include "platform/win32/win32.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <unordered_map>

#include "platform/system/system.h"

namespace win {
namespace {

// Compares case-insensitively, folding only ASCII A–Z, so "Name" equals "NAME" while other bytes
// must match exactly; strings of different lengths are unequal at once.
bool IEq(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

struct Window {
    HWND hwnd = 0;
    std::string className;
    std::string text;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = 0;
    std::vector<HWND> children;
    // A key into State::procs, not a function pointer; 0 means messages go to DefWindowProc.
    LONG_PTR proc = 0;
    std::vector<LONG_PTR> procChain;  // procedures in the order they were put in place
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    // Position relative to the parent (ScreenOrigin adds the ancestors), and size.
    int x = 0, y = 0, w = 0, h = 0;
    bool visible = false;
    bool enabled = true;
    std::vector<std::pair<std::string, HANDLE>> props;
    // Set at the start of DestroyWindow: Find then misses the window, while FindEvenDying (used by
    // GetProp, RemoveProp and ScreenOrigin) still sees it.
    bool destroying = false;
};

// Identified by the pair of hwnd and id; due is the next firing time.
struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT elapse;
    TIMERPROC proc;
    int64_t due;  // microseconds (platform clock)
};

struct State {
    std::unordered_map<HWND, std::unique_ptr<Window>> windows;
    std::vector<HWND> order;  // creation order (z-order: later on top)
    // Handles count up from 0x100 and are never reset, not even by ResetForTests, so a stale
    // handle never names a new window and Find(0) always misses.
    HWND next = 0x100;
    std::map<std::string, WNDPROC> classes;  // lower-case names
    // procs maps a value to its callable; procIds gives a plain WNDPROC the same value every time.
    std::unordered_map<LONG_PTR, ProcFunction> procs;
    std::unordered_map<WNDPROC, LONG_PTR> procIds;
    LONG_PTR nextProc = 0x10000;
    std::deque<MSG> queue;
    std::vector<Timer> timers;
    HWND focus = 0, active = 0, capture = 0;
    POINT cursor;
    struct Key {
        bool down = false;
        bool pressedSinceAsked = false;  // the low bit of GetAsyncKeyState
    };
    std::map<int, Key> keys;
    std::vector<ProcOverwrite> overwrites;
    std::vector<std::pair<HHOOK, HOOKPROC>> keyboardHooks;  // oldest first
    HHOOK nextHook = 0x2000;
    std::unordered_map<LONG_PTR, void*> live;
    LONG_PTR nextLive = 0x1000;
    // -1 while no pump is registered.
    int pumpId = -1;
    // Optional hit test on a window's shape, given the point relative to the window's top-left
    // corner.
    std::function<bool(HWND, POINT)> shapeTest;
};

State& S() {
    static State* s = new State();  // never destroyed: add-in libraries may call at exit
    return *s;
}

// Misses dying windows, so messages and queries to a window being destroyed do nothing.
Window* Find(HWND h) {
    auto& w = S().windows;
    auto it = w.find(h);
    return it == w.end() || it->second->destroying ? nullptr : it->second.get();
}
Window* FindEvenDying(HWND h) {
    auto& w = S().windows;
    auto it = w.find(h);
    return it == w.end() ? nullptr : it->second.get();
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Microseconds of the platform clock, exact (the clock counts whole microseconds).
int64_t ClockMicros() {
    // Whole days of sys::Now in microseconds plus sys::Timer scaled by 1e6; serial 45000.7 with
    // Timer 3.5 gives 45000*86400000000 + 3500000.
    double day = std::floor(sys::Now().serial);
    return int64_t(day) * 86400000000LL + std::llround(sys::Timer() * 1e6);
}

// Registers the message pump with sys::DoEvents. Registered afresh whenever work is queued, so a
// reset of the system services (which drops every pump) never leaves messages or timers stranded.
void EnsurePump() {
    auto& s = S();
    // Removes the old registration first, so at most one pump is registered.
    if (s.pumpId >= 0) sys::RemoveDoEventsPump(s.pumpId);
    s.pumpId = sys::AddDoEventsPump([] { PumpMessages(); });
}

// Adds up offsets through the parent chain: a child at (5,7) in a parent at (100,200) starts at
// (105,207).
POINT ScreenOrigin(const Window* w) {
    POINT p{w->x, w->y};
    HWND par = w->parent;
    while (const Window* pw = FindEvenDying(par)) {
        p.x += pw->x;
        p.y += pw->y;
        par = pw->parent;
    }
    return p;
}

// Keeps the window's chain of procedures. Putting back the procedure just below the current one
// is an ordinary un-subclassing; putting back one further down drops whoever subclassed since.
void NoteProcedureChange(Window& w, LONG_PTR value) {
    // Example: chain [A,B,C], current C. Setting B finds index 1, so keep is 2; 3 < 3 fails,
    // nothing is recorded and the chain becomes [A,B]. Setting A gives keep 1 and 2 < 3, so it
    // records {hwnd, A, C} and the chain becomes [A]. An unseen value is appended.
    auto& chain = w.procChain;
    auto it = std::find(chain.begin(), chain.end(), value);
    if (it == chain.end()) {
        chain.push_back(value);
        return;
    }
    size_t keep = size_t(it - chain.begin()) + 1;
    // w.proc is still the procedure being dropped, because SetWindowLongPtr assigns only after
    // this call.
    if (keep + 1 < chain.size()) S().overwrites.push_back(ProcOverwrite{w.hwnd, value, w.proc});
    chain.resize(keep);
}

}  // namespace

// ---- classes and windows ----------------------------------------------------------------

bool RegisterClass(const std::string& className, WNDPROC proc) {
    // Names are case-insensitive, and a second registration of a name fails and keeps the first.
    auto key = Lower(className);
    if (S().classes.count(key)) return false;
    S().classes[key] = proc;
    return true;
}

HWND CreateWindowEx(DWORD exStyle, const std::string& className, const std::string& windowName,
                    DWORD style, int x, int y, int width, int height, HWND parent, LONG_PTR id) {
    EnsurePump();
    // A nonzero parent must be a live window.
    if (parent && !Find(parent)) return 0;
    auto w = std::make_unique<Window>();
    w->hwnd = S().next++;
    w->className = className;
    w->text = windowName;
    w->style = style;
    w->exStyle = exStyle;
    w->parent = parent;
    w->id = id;
    w->x = x;
    w->y = y;
    w->w = width;
    w->h = height;
    w->visible = (style & WS_VISIBLE) != 0;
    w->enabled = (style & WS_DISABLED) == 0;
    auto it = S().classes.find(Lower(className));
    // An unknown class or a null procedure leaves proc 0.
    w->proc = it != S().classes.end() && it->second ? ProcValue(it->second) : 0;
    if (w->proc) w->procChain.push_back(w->proc);
    HWND h = w->hwnd;
    S().windows[h] = std::move(w);
    S().order.push_back(h);
    // Appended last, so ChildFromPoint tests this child before its older siblings.
    if (Window* p = Find(parent)) p->children.push_back(h);
    // Sent once the record is in the map and linked, so the procedure can already query it.
    SendMessage(h, WM_CREATE, 0, 0);
    return h;
}

BOOL DestroyWindow(HWND hwnd) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    // Order matters: mark as dying, clear focus, capture and activation without messages, send
    // WM_DESTROY, destroy the children, send WM_NCDESTROY, drop timers and queued messages,
    // unlink, then erase.
    w->destroying = true;
    auto& s = S();
    if (s.capture == hwnd) s.capture = 0;
    if (s.focus == hwnd) s.focus = 0;
    if (s.active == hwnd) s.active = 0;
    // The procedure still gets its last messages.
    if (w->proc) CallWindowProc(w->proc, hwnd, WM_DESTROY, 0, 0);
    // Copied because each child's destruction erases it from w->children.
    auto children = w->children;
    for (HWND c : children) {
        // Skips children already dying or gone, such as one destroyed from the WM_DESTROY handler.
        if (Window* cw = Find(c)) {
            (void)cw;
            DestroyWindow(c);
        }
    }
    // Looked up again and null-checked before use, since procedures ran in between.
    w = FindEvenDying(hwnd);
    if (w && w->proc) CallWindowProc(w->proc, hwnd, WM_NCDESTROY, 0, 0);
    std::erase_if(s.timers, [hwnd](const Timer& t) { return t.hwnd == hwnd; });
    std::erase_if(s.queue, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
    if (w) {
        if (Window* p = FindEvenDying(w->parent)) std::erase(p->children, hwnd);
    }
    std::erase(s.order, hwnd);
    s.windows.erase(hwnd);
    return 1;
}

BOOL IsWindow(HWND hwnd) {
    return Find(hwnd) != nullptr;
}

HWND GetParent(HWND hwnd) {
    Window* w = Find(hwnd);
    return w ? w->parent : 0;
}

std::vector<HWND> GetChildren(HWND hwnd) {
    Window* w = Find(hwnd);
    return w ? w->children : std::vector<HWND>{};
}

std::string GetClassName(HWND hwnd) {
    Window* w = Find(hwnd);
    return w ? w->className : std::string();
}

std::string GetWindowText(HWND hwnd) {
    Window* w = Find(hwnd);
    return w ? w->text : std::string();
}

BOOL SetWindowText(HWND hwnd, const std::string& text) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    w->text = text;
    return 1;
}

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    switch (index) {
        case GWLP_WNDPROC:
            return w->proc;
        case GWLP_ID:
            return w->id;
        case GWL_STYLE:
            // Visibility and enabled state live in their own fields, so they are merged into the
            // style bits; style 0 on a visible, disabled window reads WS_VISIBLE|WS_DISABLED.
            return LONG_PTR((w->style & ~(WS_VISIBLE | WS_DISABLED)) |
                            (w->visible ? DWORD(WS_VISIBLE) : 0u) |
                            (w->enabled ? 0u : DWORD(WS_DISABLED)));
        case GWLP_USERDATA:
            return w->userData;
        default:
            return 0;
    }
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    LONG_PTR old = 0;
    switch (index) {
        case GWLP_WNDPROC:
            // Only registered procedure values are taken; anything else returns 0 and changes
            // nothing.
            if (!S().procs.count(value)) return 0;
            old = w->proc;
            NoteProcedureChange(*w, value);
            w->proc = value;
            return old;
        case GWLP_ID:
            old = w->id;
            w->id = value;
            return old;
        case GWL_STYLE:
            old = LONG_PTR(w->style);
            // Stores the raw bits without touching the visible and enabled fields, which GWL_STYLE
            // reads re-derive.
            w->style = DWORD(value);
            return old;
        case GWLP_USERDATA:
            old = w->userData;
            w->userData = value;
            return old;
        default:
            return 0;
    }
}

std::vector<ProcOverwrite> ProcOverwrites() {
    return S().overwrites;
}

// ---- visibility, enabled state, focus ----------------------------------------------------

BOOL ShowWindow(HWND hwnd, int cmd) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    bool was = w->visible;
    // Every cmd but SW_HIDE shows. WM_SHOWWINDOW goes out only on a change, and the result is the
    // previous visibility.
    bool now = cmd != SW_HIDE;
    if (was != now) {
        w->visible = now;
        SendMessage(hwnd, WM_SHOWWINDOW, now ? 1 : 0, 0);
        if (!now) {
            // A hidden window loses the focus and capture it (or a child) holds.
            auto& s = S();
            // Walks up from the focus window; if hwnd holds the focus or is an ancestor of it, the
            // focus is cleared with WM_KILLFOCUS.
            for (HWND f = s.focus; f; f = GetParent(f))
                if (f == hwnd) {
                    SetFocus(0);
                    break;
                }
            // Capture is released only when hwnd itself holds it, not a child.
            if (s.capture == hwnd) ReleaseCapture();
        }
    }
    return was ? 1 : 0;
}

BOOL IsWindowVisible(HWND hwnd) {
    // 1 only if the window and every ancestor up to a top-level one are visible; a missing or
    // dying ancestor ends the loop with 0.
    for (Window* w = Find(hwnd); w; w = Find(w->parent)) {
        if (!w->visible) return 0;
        if (!w->parent) return 1;
    }
    return 0;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    bool wasDisabled = !w->enabled;
    if (w->enabled != (enable != 0)) {
        w->enabled = enable != 0;
        SendMessage(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
        if (!enable && S().focus == hwnd) SetFocus(0);
        if (!enable && S().capture == hwnd) ReleaseCapture();
    }
    // Returns whether the window was disabled before the call.
    return wasDisabled ? 1 : 0;
}

BOOL IsWindowEnabled(HWND hwnd) {
    Window* w = Find(hwnd);
    return w && w->enabled ? 1 : 0;
}

HWND SetFocus(HWND hwnd) {
    auto& s = S();
    // hwnd 0 clears the focus; a dead handle returns 0 and changes nothing.
    if (hwnd && !Find(hwnd)) return 0;
    HWND old = s.focus;
    if (old == hwnd) return old;
    s.focus = hwnd;
    if (old && Find(old)) SendMessage(old, WM_KILLFOCUS, hwnd, 0);
    // The focus is set before the messages go out, and WM_SETFOCUS is skipped if a WM_KILLFOCUS
    // handler moved the focus elsewhere.
    if (hwnd && s.focus == hwnd) SendMessage(hwnd, WM_SETFOCUS, old, 0);
    return old;
}

HWND GetFocus() {
    return Find(S().focus) ? S().focus : 0;
}
HWND GetActiveWindow() {
    return Find(S().active) ? S().active : 0;
}

HWND SetActiveWindow(HWND hwnd) {
    HWND old = GetActiveWindow();
    if (hwnd && !Find(hwnd)) return 0;
    S().active = hwnd;
    if (old != hwnd) {
        // wParam 1 for the window gaining activation, 0 for the one losing it; lParam names the
        // other window.
        if (old) SendMessage(old, WM_ACTIVATE, 0, LPARAM(hwnd));
        if (hwnd) SendMessage(hwnd, WM_ACTIVATE, 1, LPARAM(old));
    }
    return old;
}

// ---- geometry ----------------------------------------------------------------------------

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    // The repaint flag is ignored. WM_MOVE and WM_SIZE are sent only for real changes, after all
    // four fields are stored.
    bool moved = w->x != x || w->y != y;
    bool sized = w->w != width || w->h != height;
    w->x = x;
    w->y = y;
    w->w = width;
    w->h = height;
    if (moved) SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(x, y));
    if (sized) SendMessage(hwnd, WM_SIZE, 0, MAKELPARAM(width, height));
    return 1;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    Window* w = Find(hwnd);
    if (!w || !rect) return 0;
    POINT o = ScreenOrigin(w);
    *rect = RECT{o.x, o.y, o.x + w->w, o.y + w->h};
    return 1;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    Window* w = Find(hwnd);
    if (!w || !rect) return 0;
    *rect = RECT{0, 0, w->w, w->h};
    return 1;
}

BOOL ScreenToClient(HWND hwnd, POINT* pt) {
    Window* w = Find(hwnd);
    if (!w || !pt) return 0;
    POINT o = ScreenOrigin(w);
    pt->x -= o.x;
    pt->y -= o.y;
    return 1;
}

BOOL ClientToScreen(HWND hwnd, POINT* pt) {
    Window* w = Find(hwnd);
    if (!w || !pt) return 0;
    POINT o = ScreenOrigin(w);
    pt->x += o.x;
    pt->y += o.y;
    return 1;
}

namespace {
// Whether the screen point lies on the window: inside its rectangle and its shape.
bool OnWindow(HWND hwnd, POINT screen) {
    RECT r;
    GetWindowRect(hwnd, &r);
    // Half-open rectangle: with left 100 and width 50, x 149 is inside and 150 is not.
    if (screen.x < r.left || screen.x >= r.right || screen.y < r.top || screen.y >= r.bottom)
        return false;
    auto& test = S().shapeTest;
    return !test || test(hwnd, POINT{screen.x - r.left, screen.y - r.top});
}

HWND ChildFromPoint(HWND parent, POINT screen) {
    Window* w = Find(parent);
    if (!w) return 0;
    // Newest child first, since later children lie on top. Hidden children are skipped, a hit on a
    // disabled child answers the parent, and an enabled hit descends into that child.
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
        Window* c = Find(*it);
        if (!c || !c->visible) continue;
        if (OnWindow(*it, screen)) {
            if (!c->enabled) return parent;
            return ChildFromPoint(*it, screen);
        }
    }
    return parent;
}
}  // namespace

HWND WindowFromPoint(POINT pt) {
    auto& s = S();
    // Only visible top-level windows, newest first; 0 when the point hits none.
    for (auto it = s.order.rbegin(); it != s.order.rend(); ++it) {
        Window* w = Find(*it);
        if (!w || w->parent || !w->visible) continue;
        if (OnWindow(*it, pt)) return ChildFromPoint(*it, pt);
    }
    return 0;
}

void SetWindowShapeTest(std::function<bool(HWND, POINT)> test) {
    S().shapeTest = std::move(test);
}

// ---- procedures and messages ------------------------------------------------------------

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM, LPARAM) {
    // Handles only WM_CLOSE, by destroying the window; every message returns 0.
    if (msg == WM_CLOSE) DestroyWindow(hwnd);
    return 0;
}

// The same WNDPROC always maps to the same value, and null maps to 0.
LONG_PTR ProcValue(WNDPROC proc) {
    if (!proc) return 0;
    auto& s = S();
    auto it = s.procIds.find(proc);
    if (it != s.procIds.end()) return it->second;
    LONG_PTR id = s.nextProc++;
    s.procIds[proc] = id;
    s.procs[id] = [proc](HWND h, UINT m, WPARAM w, LPARAM l) { return proc(h, m, w, l); };
    return id;
}

// A fresh value on every call; these are not in procIds, so FreeProcedure and ResetForTests remove
// them.
LONG_PTR MakeProcedure(ProcFunction fn) {
    LONG_PTR id = S().nextProc++;
    S().procs[id] = std::move(fn);
    return id;
}

void FreeProcedure(LONG_PTR procValue) {
    auto& s = S();
    for (auto it = s.procIds.begin(); it != s.procIds.end(); ++it)
        if (it->second == procValue) return;  // plain procedures stay
    s.procs.erase(procValue);
}

LRESULT CallWindowProc(LONG_PTR procValue, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto it = S().procs.find(procValue);
    // An unknown value returns 0 without calling anything.
    if (it == S().procs.end()) return 0;
    ProcFunction fn = it->second;  // the procedure may free itself while it runs
    return fn(hwnd, msg, wParam, lParam);
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    if (!w->proc) return DefWindowProc(hwnd, msg, wParam, lParam);
    return CallWindowProc(w->proc, hwnd, msg, wParam, lParam);
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    EnsurePump();
    // hwnd 0 is queued, but PumpMessages drops such a message undelivered, though it still counts
    // as handled.
    if (hwnd && !Find(hwnd)) return 0;
    S().queue.push_back(MSG{hwnd, msg, wParam, lParam});
    return 1;
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT min, UINT max, UINT removeFlags) {
    auto& q = S().queue;
    for (auto it = q.begin(); it != q.end(); ++it) {
        if (hwnd && it->hwnd != hwnd) continue;
        // min and max both 0 accept any message; otherwise the range is inclusive. The first match
        // in FIFO order is returned, left queued without PM_REMOVE.
        if ((min || max) && (it->message < min || it->message > max)) continue;
        if (msg) *msg = *it;
        if (removeFlags & PM_REMOVE) q.erase(it);
        return 1;
    }
    return 0;
}

std::vector<MSG> PendingMessages() {
    return {S().queue.begin(), S().queue.end()};
}

int PumpMessages() {
    auto& s = S();
    int handled = 0;
    // Messages posted while pumping wait for the next pump.
    size_t n = s.queue.size();
    // With three messages queued, a handler that posts a fourth still gets only three handled in
    // this pump.
    for (size_t i = 0; i < n && !s.queue.empty(); ++i) {
        MSG m = s.queue.front();
        s.queue.pop_front();
        if (m.hwnd) SendMessage(m.hwnd, m.message, m.wParam, m.lParam);
        ++handled;
    }
    int64_t now = ClockMicros();
    std::vector<Timer> due;
    // Due timers are collected first, because ticks may set or kill timers.
    for (Timer& t : s.timers)
        if (t.due <= now) due.push_back(t);
    for (const Timer& t : due) {
        // Killed by an earlier tick of this pump?
        auto it = std::find_if(s.timers.begin(), s.timers.end(),
                               [&](const Timer& x) { return x.hwnd == t.hwnd && x.id == t.id; });
        // Also skips a timer that SetTimer rescheduled during an earlier tick.
        if (it == s.timers.end() || it->due > now) continue;
        // Rescheduled from now, not from the old due time, so a late timer fires once per pump
        // rather than catching up.
        it->due = now + int64_t(it->elapse) * 1000;
        TIMERPROC proc = it->proc;
        if (proc)
            proc(t.hwnd, WM_TIMER, t.id, DWORD((now / 1000) & 0xFFFFFFFF));
        else
            SendMessage(t.hwnd, WM_TIMER, t.id, 0);
        ++handled;
    }
    // Counts queued messages taken plus timer ticks.
    return handled;
}

// ---- window properties -------------------------------------------------------------------

BOOL SetProp(HWND hwnd, const std::string& name, HANDLE value) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    // A name already present, in any case, has its value replaced; new names keep insertion order.
    for (auto& [n, v] : w->props)
        if (IEq(n, name)) {
            v = value;
            return 1;
        }
    w->props.emplace_back(name, value);
    return 1;
}

HANDLE GetProp(HWND hwnd, const std::string& name) {
    Window* w = FindEvenDying(hwnd);
    if (!w) return 0;
    for (auto& [n, v] : w->props)
        if (IEq(n, name)) return v;
    return 0;
}

HANDLE RemoveProp(HWND hwnd, const std::string& name) {
    Window* w = FindEvenDying(hwnd);
    if (!w) return 0;
    for (auto it = w->props.begin(); it != w->props.end(); ++it)
        if (IEq(it->first, name)) {
            HANDLE v = it->second;
            w->props.erase(it);
            return v;
        }
    return 0;
}

std::vector<std::pair<std::string, HANDLE>> EnumProps(HWND hwnd) {
    Window* w = Find(hwnd);
    return w ? w->props : std::vector<std::pair<std::string, HANDLE>>{};
}

// ---- timers ------------------------------------------------------------------------------

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    // The same hwnd and id replace the earlier timer with a new period, procedure and due time.
    EnsurePump();
    if (!Find(hwnd)) return 0;
    auto& s = S();
    int64_t due = ClockMicros() + int64_t(elapseMs) * 1000;
    for (Timer& t : s.timers)
        if (t.hwnd == hwnd && t.id == id) {
            t.elapse = elapseMs;
            t.proc = proc;
            t.due = due;
            return id;
        }
    s.timers.push_back(Timer{hwnd, id, elapseMs, proc, due});
    return id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    auto& t = S().timers;
    // Removes by the pair even when the window is gone; returns whether one existed.
    auto n = std::erase_if(t, [&](const Timer& x) { return x.hwnd == hwnd && x.id == id; });
    return n ? 1 : 0;
}

std::vector<TimerInfo> ActiveTimers() {
    std::vector<TimerInfo> out;
    for (const Timer& t : S().timers) out.push_back(TimerInfo{t.hwnd, t.id, t.elapse});
    return out;
}

// ---- mouse and keyboard ------------------------------------------------------------------

HWND SetCapture(HWND hwnd) {
    HWND old = GetCapture();
    // A dead handle changes nothing and returns the current holder; the old holder gets
    // WM_CAPTURECHANGED with the new one in lParam.
    if (!Find(hwnd)) return old;
    S().capture = hwnd;
    if (old && old != hwnd) SendMessage(old, WM_CAPTURECHANGED, 0, LPARAM(hwnd));
    return old;
}

BOOL ReleaseCapture() {
    HWND old = GetCapture();
    S().capture = 0;
    if (old) SendMessage(old, WM_CAPTURECHANGED, 0, 0);
    return 1;
}

HWND GetCapture() {
    return Find(S().capture) ? S().capture : 0;
}

BOOL GetCursorPos(POINT* pt) {
    if (!pt) return 0;
    *pt = S().cursor;
    return 1;
}

BOOL SetCursorPos(int x, int y) {
    S().cursor = POINT{x, y};
    return 1;
}

int16_t GetAsyncKeyState(int vk) {
    auto it = S().keys.find(vk);
    if (it == S().keys.end()) return 0;
    // 0x8000 while down, bit 0 if pressed since the last query, then cleared: press, release and
    // query gives 1, and a second query gives 0.
    int16_t state =
        int16_t((it->second.down ? 0x8000 : 0) | (it->second.pressedSinceAsked ? 1 : 0));
    it->second.pressedSinceAsked = false;
    return state;
}

int16_t GetKeyState(int vk) {
    auto it = S().keys.find(vk);
    // Only the high bit; -32768 is 0x8000 as int16_t.
    return it != S().keys.end() && it->second.down ? int16_t(-32768) : int16_t(0);
}

void SetKeyState(int vk, bool down) {
    auto& key = S().keys[vk];
    // A press sets the sticky bit, and a release leaves it for GetAsyncKeyState.
    if (down) key.pressedSinceAsked = true;
    key.down = down;
}

HWND MouseInput(UINT msg, POINT screen, WPARAM keys) {
    SetCursorPos(screen.x, screen.y);
    // A capture holder gets every mouse message wherever the point is; otherwise the hit window
    // must be enabled.
    HWND target = GetCapture();
    if (!target) {
        target = WindowFromPoint(screen);
        if (target && !IsWindowEnabled(target)) return 0;
    }
    // With no target, the button state is left unrecorded.
    if (!target) return 0;
    POINT c = screen;
    ScreenToClient(target, &c);
    switch (msg) {
        case WM_LBUTTONDOWN:
            SetKeyState(VK_LBUTTON, true);
            break;
        case WM_LBUTTONUP:
            SetKeyState(VK_LBUTTON, false);
            break;
        case WM_RBUTTONDOWN:
            SetKeyState(VK_RBUTTON, true);
            break;
        case WM_RBUTTONUP:
            SetKeyState(VK_RBUTTON, false);
            break;
        case WM_MBUTTONDOWN:
            SetKeyState(VK_MBUTTON, true);
            break;
        case WM_MBUTTONUP:
            SetKeyState(VK_MBUTTON, false);
            break;
        default:
            break;
    }
    // Button state is updated first, so WM_LBUTTONDOWN with keys 0 carries MK_LBUTTON and the
    // matching up message does not.
    if (GetKeyState(VK_LBUTTON)) keys |= MK_LBUTTON;
    if (GetKeyState(VK_RBUTTON)) keys |= MK_RBUTTON;
    if (GetKeyState(VK_MBUTTON)) keys |= MK_MBUTTON;
    if (GetKeyState(VK_SHIFT)) keys |= MK_SHIFT;
    if (GetKeyState(VK_CONTROL)) keys |= MK_CONTROL;
    SendMessage(target, msg, keys, MAKELPARAM(c.x, c.y));
    return target;
}

HWND KeyInput(UINT msg, WPARAM key, LPARAM lParam) {
    bool down = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN;
    bool up = msg == WM_KEYUP || msg == WM_SYSKEYUP;
    if (down) SetKeyState(int(key), true);
    if (up) SetKeyState(int(key), false);
    // Key state is recorded even when a hook swallows the key. Only the newest hook is called, and
    // it may chain with CallNextHookEx.
    if ((down || up) && !S().keyboardHooks.empty()) {
        // Bit 31 marks a release for the hook only; the window still gets the caller's lParam.
        LPARAM hookParam = up ? LPARAM(uint32_t(lParam) | 0x80000000u) : lParam;
        auto [hook, proc] = S().keyboardHooks.back();
        // A nonzero hook result swallows the key, and 0 is returned.
        if (proc(HC_ACTION, key, hookParam)) return 0;
    }
    HWND f = GetFocus();
    if (!f) return 0;
    SendMessage(f, msg, key, lParam);
    return f;
}

// ---- keyboard hooks ----------------------------------------------------------------------

DWORD GetCurrentThreadId() {
    // One thread only, so this is always 1.
    return 1;
}

HHOOK SetWindowsHookEx(int idHook, HOOKPROC proc, HANDLE, DWORD threadId) {
    // Only WH_KEYBOARD with a thread id of 0 or 1 and a procedure is accepted.
    if (idHook != WH_KEYBOARD || !proc || (threadId && threadId != GetCurrentThreadId())) return 0;
    HHOOK h = S().nextHook++;
    S().keyboardHooks.emplace_back(h, proc);
    return h;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
    return std::erase_if(S().keyboardHooks, [hook](const auto& e) { return e.first == hook; }) ? 1
                                                                                               : 0;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
    auto& hooks = S().keyboardHooks;
    // Calls the hook just below the given one, which is older; the oldest or an unknown hook
    // returns 0.
    for (size_t i = hooks.size(); i-- > 1;)
        if (hooks[i].first == hook) return hooks[i - 1].second(code, wParam, lParam);
    return 0;
}

// ---- live objects ------------------------------------------------------------------------

LONG_PTR RegisterLiveObject(void* object) {
    // Ids count up from 0x1000 and are never reused, not even after ResetForTests.
    LONG_PTR id = S().nextLive++;
    S().live[id] = object;
    return id;
}

void UnregisterLiveObject(LONG_PTR id) {
    S().live.erase(id);
}

void* FindLiveObject(LONG_PTR id) {
    auto it = S().live.find(id);
    return it == S().live.end() ? nullptr : it->second;
}

// ---- tests -------------------------------------------------------------------------------

void ResetForTests() {
    auto& s = S();
    std::vector<HWND> tops;
    for (HWND h : s.order)
        if (Window* w = Find(h); w && !w->parent) tops.push_back(h);
    // Destroying top-level windows takes their children, and the maps are cleared afterwards for
    // anything left.
    for (HWND h : tops) DestroyWindow(h);
    s.windows.clear();
    s.order.clear();
    s.queue.clear();
    s.timers.clear();
    s.focus = s.active = s.capture = 0;
    s.cursor = POINT{};
    s.keys.clear();
    s.live.clear();
    s.overwrites.clear();
    s.keyboardHooks.clear();
    // Dispatchers go; plain procedures stay registered with their classes.
    std::erase_if(s.procs, [&](const auto& e) {
        for (auto& [p, id] : s.procIds)
            if (id == e.first) return false;
        return true;
    });
    // Handle and id counters keep counting, and the pump is registered again.
    EnsurePump();
}

size_t WindowCount() {
    // Includes any window still being destroyed.
    return S().windows.size();
}

}  // namespace win
