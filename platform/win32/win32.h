#pragma once
// The window manager core: windows with handles, classes and procedures, parents, visibility,
// enabled state and focus; SendMessage, PostMessage and a message queue that sys::DoEvents pumps;
// window properties; subclassing by replacing a window's procedure; timers on the platform
// clock; mouse capture, the cursor and the keyboard state. One process-wide state.
//
// Handles are never reused, so a stale handle reliably fails. Window procedures are kept in a
// procedure table: a procedure value (as GetWindowLongPtr(GWLP_WNDPROC) gives it) is an id of
// that table, never a code address, and calling an unknown value does nothing.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace win {

using HWND = uintptr_t;
using UINT = uint32_t;
using DWORD = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using LONG_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using HANDLE = intptr_t;  // window property values
using BOOL = int;

struct POINT {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const POINT&) const = default;
};
struct RECT {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool operator==(const RECT&) const = default;
};
struct MSG {
    HWND hwnd = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
// A procedure with state of its own (a subclassing dispatcher): installed through MakeProcedure.
using ProcFunction = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// ---- message numbers --------------------------------------------------------------------
enum : UINT {
    WM_NULL = 0x0000,
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_MOVE = 0x0003,
    WM_SIZE = 0x0005,
    WM_ACTIVATE = 0x0006,
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_ENABLE = 0x000A,
    WM_SETTEXT = 0x000C,
    WM_GETTEXT = 0x000D,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_ERASEBKGND = 0x0014,
    WM_SHOWWINDOW = 0x0018,
    WM_CANCELMODE = 0x001F,
    WM_DRAWITEM = 0x002B,
    WM_MEASUREITEM = 0x002C,
    WM_NCDESTROY = 0x0082,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    WM_SYSKEYDOWN = 0x0104,
    WM_SYSKEYUP = 0x0105,
    WM_SYSCHAR = 0x0106,
    WM_COMMAND = 0x0111,
    WM_TIMER = 0x0113,
    WM_INITMENUPOPUP = 0x0117,
    WM_MENUSELECT = 0x011F,
    WM_MENUCHAR = 0x0120,
    WM_ENTERIDLE = 0x0121,
    WM_CTLCOLORLISTBOX = 0x0134,
    LB_GETCOUNT = 0x018B,
    LB_GETITEMHEIGHT = 0x01A1,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_RBUTTONDBLCLK = 0x0206,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_MBUTTONDBLCLK = 0x0209,
    WM_CAPTURECHANGED = 0x0215,
    WM_USER = 0x0400,
};

// Mouse key flags in wParam of the mouse messages.
enum : WPARAM { MK_LBUTTON = 1, MK_RBUTTON = 2, MK_SHIFT = 4, MK_CONTROL = 8, MK_MBUTTON = 0x10 };

// Virtual keys.
enum : int {
    VK_LBUTTON = 1,
    VK_RBUTTON = 2,
    VK_MBUTTON = 4,
    VK_BACK = 8,
    VK_TAB = 9,
    VK_RETURN = 13,
    VK_SHIFT = 16,
    VK_CONTROL = 17,
    VK_MENU = 18,
    VK_ESCAPE = 27,
    VK_SPACE = 32,
    VK_PRIOR = 33,
    VK_NEXT = 34,
    VK_END = 35,
    VK_HOME = 36,
    VK_LEFT = 37,
    VK_UP = 38,
    VK_RIGHT = 39,
    VK_DOWN = 40,
    VK_DELETE = 46,
    VK_F1 = 112,
};

// Window styles (only what the stand-in reads).
enum : DWORD {
    WS_CHILD = 0x40000000u,
    WS_VISIBLE = 0x10000000u,
    WS_DISABLED = 0x08000000u,
    WS_POPUP = 0x80000000u,
};

enum : int { GWLP_WNDPROC = -4, GWLP_ID = -12, GWL_STYLE = -16, GWLP_USERDATA = -21 };
enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOW = 5 };
enum : UINT { PM_NOREMOVE = 0, PM_REMOVE = 1 };

constexpr WPARAM MAKEWPARAM(uint16_t lo, uint16_t hi) {
    return (WPARAM(hi) << 16) | lo;
}
constexpr LPARAM MAKELPARAM(int lo, int hi) {
    return LPARAM((uint32_t(uint16_t(hi)) << 16) | uint16_t(lo));
}
constexpr uint16_t LOWORD(uintptr_t v) {
    return uint16_t(v & 0xFFFF);
}
constexpr uint16_t HIWORD(uintptr_t v) {
    return uint16_t((v >> 16) & 0xFFFF);
}
// Signed coordinates of a mouse message's lParam.
constexpr int GET_X_LPARAM(LPARAM l) {
    return int16_t(LOWORD(uintptr_t(l)));
}
constexpr int GET_Y_LPARAM(LPARAM l) {
    return int16_t(HIWORD(uintptr_t(l)));
}

// ---- classes and windows ----------------------------------------------------------------
// Registers a window class; false when the name is taken. Names compare without case.
bool RegisterClass(const std::string& className, WNDPROC proc);
// A window of a registered class ("" or an unknown class gets DefWindowProc). Coordinates are
// pixels relative to the parent's client area (screen for a top-level window). Sends WM_CREATE.
HWND CreateWindowEx(DWORD exStyle, const std::string& className, const std::string& windowName,
                    DWORD style, int x, int y, int width, int height, HWND parent, LONG_PTR id = 0);
// Destroys the window and its children (children first get WM_DESTROY after their parent),
// kills its timers, drops its properties, releases capture and focus it holds.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
HWND GetParent(HWND hwnd);
std::vector<HWND> GetChildren(HWND hwnd);  // in creation order
std::string GetClassName(HWND hwnd);
std::string GetWindowText(HWND hwnd);
BOOL SetWindowText(HWND hwnd, const std::string& text);
LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
// GWLP_WNDPROC takes a procedure value (ProcValue or MakeProcedure) and returns the previous one;
// an unknown procedure value is refused (returns 0, the window keeps its procedure). Putting back
// an earlier procedure of the window while a later one than the procedure it replaced is in
// place (someone subclassed on top since) cuts that later one out of the chain: it is done, and
// logged in ProcOverwrites.
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);
struct ProcOverwrite {
    HWND hwnd;
    LONG_PTR restored;  // the earlier procedure put back
    LONG_PTR dropped;   // the procedure that was in place, now out of the chain
};
std::vector<ProcOverwrite> ProcOverwrites();

// ---- visibility, enabled state, focus ----------------------------------------------------
BOOL ShowWindow(HWND hwnd, int cmd);
// True when the window and every ancestor are visible.
BOOL IsWindowVisible(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);  // returns True when it was disabled before
BOOL IsWindowEnabled(HWND hwnd);
// Moves the keyboard focus (WM_KILLFOCUS to the old window, WM_SETFOCUS to the new); returns
// the previous focus window, 0 when hwnd is not a window.
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND GetActiveWindow();
HWND SetActiveWindow(HWND hwnd);

// ---- geometry (pixels) -------------------------------------------------------------------
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint = 1);
BOOL GetWindowRect(HWND hwnd, RECT* rect);  // screen coordinates
BOOL GetClientRect(HWND hwnd, RECT* rect);  // 0,0,width,height
BOOL ScreenToClient(HWND hwnd, POINT* pt);
BOOL ClientToScreen(HWND hwnd, POINT* pt);
// The deepest visible window under a screen point (later windows lie on top of earlier ones);
// a disabled child gives its parent; 0 when none.
HWND WindowFromPoint(POINT pt);
// Shapes beyond the rectangle (the drawing layer's window regions): WindowFromPoint asks the test
// with a point in the window's own coordinates and passes over the window when it answers false.
void SetWindowShapeTest(std::function<bool(HWND, POINT)> test);

// ---- procedures and messages ------------------------------------------------------------
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The procedure value of a plain procedure (registered on first use).
LONG_PTR ProcValue(WNDPROC proc);
// A procedure value for a dispatcher with state; FreeProcedure drops it (later calls through
// the value do nothing and return 0).
LONG_PTR MakeProcedure(ProcFunction fn);
void FreeProcedure(LONG_PTR procValue);
// Calls the procedure that procValue names; 0 when it names none.
LRESULT CallWindowProc(LONG_PTR procValue, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Calls the window's current procedure at once; 0 for a window that does not exist.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Queues the message; sys::DoEvents (or PumpMessages) delivers it. False for a dead window.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Takes the first queued message for hwnd (0: any) within [min, max] (0, 0: any).
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT min, UINT max, UINT removeFlags);
// The messages waiting in the queue (for tests).
std::vector<MSG> PendingMessages();
// Delivers every queued message and every due timer once; returns the number handled.
// Registered as a sys::DoEvents pump when the library loads.
int PumpMessages();

// ---- window properties (names compare without case) --------------------------------------
BOOL SetProp(HWND hwnd, const std::string& name, HANDLE value);
HANDLE GetProp(HWND hwnd, const std::string& name);     // 0 when absent
HANDLE RemoveProp(HWND hwnd, const std::string& name);  // the value removed, 0 when absent
std::vector<std::pair<std::string, HANDLE>> EnumProps(HWND hwnd);

// ---- timers on the platform clock --------------------------------------------------------
// Starts (or restarts) the timer id of hwnd; it becomes due every elapseMs milliseconds of
// sys::Timer time. A due timer calls proc, or sends WM_TIMER to hwnd when proc is null, at the
// next pump. Returns id, 0 on failure.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
// Stops the timer; a tick not yet delivered is dropped.
BOOL KillTimer(HWND hwnd, UINT_PTR id);
struct TimerInfo {
    HWND hwnd;
    UINT_PTR id;
    UINT elapseMs;
};
std::vector<TimerInfo> ActiveTimers();

// ---- mouse and keyboard ------------------------------------------------------------------
HWND SetCapture(HWND hwnd);  // returns the previous capture window
BOOL ReleaseCapture();
HWND GetCapture();
BOOL GetCursorPos(POINT* pt);
BOOL SetCursorPos(int x, int y);
// High bit set while the key is down (0x8000 as a 16-bit value: returned as -32768); low bit set
// when the key went down since the last GetAsyncKeyState of it (asking clears it).
int16_t GetAsyncKeyState(int vk);
// High bit only; asking clears nothing.
int16_t GetKeyState(int vk);

// Input as the user gives it (for tests and the scripted user):
// a mouse message at a screen point goes to the capture window, else to the window under the
// point (when enabled), in its client coordinates; the cursor moves there first. Returns the
// window that got it (0 when none).
HWND MouseInput(UINT msg, POINT screen, WPARAM keys = 0);
// A key message (WM_KEYDOWN, WM_KEYUP, WM_CHAR) to the focus window, after the keyboard hooks;
// the keyboard state follows WM_KEYDOWN and WM_KEYUP. Returns the window that got it (0 also
// when a hook discarded the key).
HWND KeyInput(UINT msg, WPARAM key, LPARAM lParam = 1);
void SetKeyState(int vk, bool down);

// ---- thread keyboard hooks ---------------------------------------------------------------
using HHOOK = LONG_PTR;
using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);
enum : int { WH_KEYBOARD = 2, HC_ACTION = 0 };
DWORD GetCurrentThreadId();
// A keyboard hook of the user-interface thread (the only thread); other kinds are refused (0).
// KeyInput calls the newest hook first with HC_ACTION, the key and its lParam (bit 31 set for a
// key going up); a non-zero answer discards the key before any window sees it.
HHOOK SetWindowsHookEx(int idHook, HOOKPROC proc, HANDLE module, DWORD threadId);
BOOL UnhookWindowsHookEx(HHOOK hook);
// The answer of the hook installed before this one; 0 when there is none.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);

// ---- objects reached through uncounted handles -------------------------------------------
// A table of live objects: a window property, hook list or timer keeps an id, never an address,
// so a stale entry resolves to nothing.
LONG_PTR RegisterLiveObject(void* object);
void UnregisterLiveObject(LONG_PTR id);
void* FindLiveObject(LONG_PTR id);  // nullptr once unregistered

// ---- tests -------------------------------------------------------------------------------
// Destroys every window, drops queued messages, timers, hooks, capture, focus, key state,
// dispatchers and the overwrite log, puts the cursor at 0,0. Class registrations stay.
void ResetForTests();
// Number of windows alive.
size_t WindowCount();

}  // namespace win
