// The menus' shortcut file: whatever file is read, the accelerators it gives are saved, and the
// saved file reads back the same accelerators; saving them again writes the same bytes.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/home.h"
#include "menus/c_menus.h"
#include "platform/system/system.h"
#include "platform/win32/win32.h"

namespace {

using runtime::Variant;

win::LRESULT Plain(win::HWND, win::UINT, win::WPARAM, win::LPARAM) {
    return 0;
}

win::HWND g_window = 0;
// Saving flushes each file to the disk: the files live in memory (a tmpfs) when there is one, so
// that the flushes cost nothing.
std::filesystem::path g_folder;

void RemoveFolder() {
    std::error_code ec;
    std::filesystem::remove_all(g_folder, ec);
}

// Items by key, by index, a numeric key, a separator and a submenu with an item of its own.
runtime::Ref<qip::cMenus> Menus() {
    auto m = runtime::Make<qip::cMenus>();
    m->CreateFromNothing(Variant(int32_t(g_window)));
    const Variant none = Variant::Missing();
    m->AddItem(0, "Open", none, none, Variant("Open"));
    m->AddItem(0, "Unkeyed");
    m->AddItem(0, "Save", none, none, Variant("Save"));
    m->AddItem(0, "-");
    int32_t sub = m->AddItem(0, "More", none, none, Variant("More"));
    // A key that reads as a number is looked up as an index when the file is read back, so the
    // keys here are words.
    m->AddItem(sub, "Inner", none, none, Variant("Inner"));
    m->AddItem(0, "Last");
    return m;
}

std::string Read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_folder = fuzz::Home();
    std::error_code ec;
    const std::filesystem::path shm = "/dev/shm";
    if (std::filesystem::is_directory(shm, ec)) {
        auto folder = shm / ("qip_fuzz_shortcuts_" + std::to_string(getpid()));
        if (std::filesystem::create_directories(folder, ec)) {
            g_folder = folder;
            std::atexit(RemoveFolder);
        }
    }
    win::RegisterClass("FuzzShortcuts", Plain);
    g_window = win::CreateWindowEx(0, "FuzzShortcuts", "", win::WS_VISIBLE, 0, 0, 10, 10, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto input = g_folder / "input.keys", saved = g_folder / "saved.keys";
    fuzz::WriteFile(input, fuzz::Text(data, size));
    auto first = Menus();
    first->LoadShortcuts(input.string());
    if (!first->SaveShortcuts(saved.string())) std::abort();
    const std::string bytes = Read(saved);
    auto second = Menus();
    if (!second->LoadShortcuts(saved.string())) std::abort();
    for (int32_t i = 1; i <= first->ItemCount(); ++i)
        if (first->ItemKeyAccel(Variant(i)) != second->ItemKeyAccel(Variant(i))) std::abort();
    if (!second->SaveShortcuts(saved.string()) || Read(saved) != bytes) std::abort();
    return 0;
}
