// cMenus: accelerators, the keyboard hook that every object shares, and the shortcut file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "menus/c_menus.h"
#include "menus/live_ref.h"
#include "platform/system/file_writes.h"
#include "platform/system/system.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace qip {

using runtime::Variant;

namespace {

constexpr const char* kHeader = "[Kelvo-Menus-Shortcuts]";
constexpr const char* kVersion = "[V-1-0-0]";

bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The keys an accelerator text names: its parts between "|", empty parts naming none.
std::vector<std::string> AccelKeys(const std::string& text) {
    std::vector<std::string> keys;
    size_t start = 0;
    for (size_t bar; start <= text.size(); start = bar + 1) {
        bar = text.find('|', start);
        if (bar == std::string::npos) bar = text.size();
        if (bar > start) keys.push_back(text.substr(start, bar - start));
    }
    return keys;
}

bool NamesKey(const std::string& text, const std::string& key) {
    std::vector<std::string> keys = AccelKeys(text);
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

// ---- accelerator texts ------------------------------------------------------------------------

void cMenus::ItemKeyAccel(const Variant& Index, const std::string& v) {
    int32_t i = IndexForKey(Index);
    clsStoreMenu* r = At(i);
    if (!r || r->TopMenu || r->KeyAccel == v) return;
    if (SetItemKeyAccel(i, v)) ReplaceItem(Variant(i));
}

bool cMenus::SetItemKeyAccel(int32_t index, const std::string& text) {
    clsStoreMenu* r = At(index);
    if (!r) return false;
    // The item's own keys do not count as still in use while it lets go of them.
    RemoveAccelText(std::exchange(r->KeyAccel, std::string()));
    r->KeyAccel = text;
    if (!text.empty()) AddAccelText(text);
    return true;
}

void cMenus::AddAccelText(const std::string& t) {
    std::string named;
    for (const std::string& key : AccelKeys(t)) named += (named.empty() ? "" : "|") + key;
    if (named.empty()) return;
    if (accelList_.empty())
        accelList_ = "|" + named + "|";
    else
        accelList_ = "|" + named + accelList_;
}

// A key leaves the list once no item names it any more, whatever else the items' texts hold.
void cMenus::RemoveAccelText(const std::string& t) {
    for (const std::string& key : AccelKeys(t)) {
        bool named = std::any_of(items_.begin(), items_.end(),
                                 [&key](const Record& r) { return NamesKey(r->KeyAccel, key); });
        if (named) continue;
        std::string framed = "|" + key + "|";
        for (size_t at; (at = accelList_.find(framed)) != std::string::npos;)
            accelList_.replace(at, framed.size(), "|");
    }
    if (accelList_ == "|") accelList_.clear();
}

bool cMenus::AccelTextInUse(const std::string& t) const {
    return accelList_.find("|" + t + "|") != std::string::npos;
}

int32_t cMenus::IndexForKeyAccel(const std::string& KeyAccel) const {
    if (KeyAccel.empty() || !AccelTextInUse(KeyAccel)) return 0;
    for (int32_t i = 1; i <= ItemCount(); ++i)
        if (NamesKey(items_[size_t(i - 1)]->KeyAccel, KeyAccel)) return i;
    return 0;
}

bool cMenus::AccelPressed(int32_t) {
    return false;
}

bool cMenus::KeyAccelPressed(const std::string& lStr) {
    if (win::GetActiveWindow() != hWndKeyOwner_) return false;
    int32_t i = IndexForKeyAccel(lStr);
    if (i == 0) return false;
    if (!ItemEnabled(Variant(i)) || ItemSeparator(Variant(i))) return false;
    Click.Raise(i);
    return true;
}

// ---- the shortcut file ------------------------------------------------------------------------

// The new file is written beside the old one and takes its place only once it is whole, so a
// save that fails (a full disk) keeps the old file.
bool cMenus::SaveShortcuts(const std::string& Filename) {
    std::string bytes;
    auto field = [&bytes](const std::string& text) {
        bytes += text;
        bytes += '\0';
    };
    field("");
    field(kHeader);
    field(kVersion);
    for (int32_t i = 1; i <= ItemCount(); ++i) {
        const clsStoreMenu& r = *items_[size_t(i - 1)];
        bool byKey = !r.Name.empty();
        field(byKey ? "K" : "I");
        field(byKey ? r.Name : std::to_string(i));
        field(r.KeyAccel);
    }
    return sys::ReplaceFileContents(Filename, bytes).empty();
}

bool cMenus::LoadShortcuts(const std::string& Filename) {
    if (!FileExists(Filename)) return false;
    // Checked on what is opened: a pipe put there meanwhile would never end.
    std::string why;
    int fd = sys::OpenRegularFile(Filename, why);
    if (fd < 0) return false;
    std::string all;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        all.append(buffer, size_t(n));
    }
    ::close(fd);
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t at; (at = all.find('\0', start)) != std::string::npos; start = at + 1)
        fields.push_back(all.substr(start, at - start));
    fields.push_back(all.substr(start));
    if (fields.size() < 3 || !fields[0].empty() || fields[1] != kHeader || fields[2] != kVersion)
        return false;
    try {
        for (size_t f = 3; f + 2 < fields.size(); f += 3) {
            const std::string& kind = fields[f];
            if (kind != "I" && kind != "K") break;
            // A key is a name even when it reads as a number ("2" names an item, not the second).
            int32_t i =
                kind == "K" ? IndexForName(fields[f + 1]) : runtime::CLng(Variant(fields[f + 1]));
            if (i != 0) ItemKeyAccel(Variant(i), fields[f + 2]);
        }
    } catch (const runtime::Error&) {
        // A record that does not read ends the reading.
    }
    return true;
}

// ---- the shared keyboard hook -----------------------------------------------------------------

namespace modSubClass {
namespace {

struct Hooks {
    std::vector<win::LONG_PTR> enrolled;  // live ids, in enrolment order
    win::HHOOK hook = 0;
};

Hooks& H() {
    static Hooks* h = new Hooks();  // never destroyed: objects may end at exit
    return *h;
}

const char* KeyName(int32_t key, char (&buffer)[12]) {
    if (key >= 112 && key <= 127) {
        std::snprintf(buffer, sizeof buffer, "F%d", key - 111);
        return buffer;
    }
    if ((key >= 65 && key <= 90) || (key >= 48 && key <= 57)) {
        buffer[0] = char(key);
        buffer[1] = '\0';
        return buffer;
    }
    if (key >= 96 && key <= 105) {
        std::snprintf(buffer, sizeof buffer, "Numpad%d", key - 96);
        return buffer;
    }
    switch (key) {
        case 46:
            return "Delete";
        case 9:
            return "Tab";
        case 27:
            return "Escape";
        default:
            return nullptr;
    }
}

}  // namespace

std::string KeyAccelText(int32_t key, bool alt, bool ctrl, bool shift) {
    char buffer[12];
    const char* name = KeyName(key, buffer);
    if (!name) return {};
    std::string m = alt ? "Alt" : "";
    if (ctrl) m = m.empty() ? "Ctrl" : m + "+Ctrl";
    if (shift) m = m.empty() ? "Shift" : m + "+Shift";
    return m.empty() ? std::string(name) : m + "+" + name;
}

void HookMenuKeys(cMenus* object) {
    Hooks& h = H();
    if (!h.hook)
        h.hook = win::SetWindowsHookEx(win::WH_KEYBOARD, &MenuKeyboardProc, 0,
                                       win::GetCurrentThreadId());
    win::LONG_PTR id = object->LiveId();
    if (std::find(h.enrolled.begin(), h.enrolled.end(), id) != h.enrolled.end()) return;
    h.enrolled.push_back(id);
}

void UnhookMenuKeys(cMenus* object) {
    Hooks& h = H();
    auto it = std::find(h.enrolled.begin(), h.enrolled.end(), object->LiveId());
    if (it == h.enrolled.end()) return;
    h.enrolled.erase(it);
    if (h.enrolled.empty()) {
        h.enrolled.shrink_to_fit();
        win::UnhookWindowsHookEx(h.hook);
        h.hook = 0;
    }
}

win::LRESULT MenuKeyboardProc(int code, win::WPARAM wParam, win::LPARAM lParam) {
    Hooks& h = H();
    if (code == win::HC_ACTION && !(uint32_t(lParam) & 0x80000000u)) {
        try {
            // A modifier counts while its key is down now.
            bool shift = win::GetAsyncKeyState(win::VK_SHIFT) & 0x8000;
            bool alt = uint32_t(lParam) & 0x20000000u;
            bool ctrl = win::GetAsyncKeyState(win::VK_CONTROL) & 0x8000;
            std::string t = KeyAccelText(int32_t(wParam), alt, ctrl, shift);
            std::vector<win::LONG_PTR> objects = h.enrolled;
            for (win::LONG_PTR id : objects) {
                runtime::Ref<cMenus> menus = LiveRef<ISuperClass>(id).As<cMenus>();
                if (!menus) continue;
                if (menus->KeyAccelPressed(t) && menus->ConsumeKeys()) return 1;
            }
        } catch (const std::exception&) {
        }
    }
    return win::CallNextHookEx(h.hook, code, wParam, lParam);
}

size_t EnrolledCount() {
    return H().enrolled.size();
}

win::HHOOK Hook() {
    return H().hook;
}

}  // namespace modSubClass
}  // namespace qip
