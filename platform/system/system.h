#pragma once
// The system services the add-ins reach through the platform: the clock, shell folders, file
// search, opening a web address, the clipboard and the COM message filter slot. One process-wide
// state (a shared library), so the host and both add-in libraries see the same clock and clipboard.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/object.h"
#include "runtime/variant.h"

namespace sys {

// ---- clock -------------------------------------------------------------------------------
// Seconds since midnight, with fractions.
double Timer();
// The current date and time (serial days).
runtime::Date Now();
// Waits ms milliseconds: advances the fake clock when one is set, else sleeps.
void Sleep(int32_t ms);
// The waits asked of Sleep since the last reset, in milliseconds.
std::vector<int32_t> SleepCalls();
// Lets pending work run: calls every registered pump once, in registration order.
void DoEvents();
// Registers a pump that DoEvents runs; returns its id.
int AddDoEventsPump(std::function<void()> pump);
void RemoveDoEventsPump(int id);

// Test control: a fake clock that only moves when told to. It counts whole microseconds, so
// steps such as +0.9 s and +1.1 s add up exactly.
void SetClock(runtime::Date now);
void AdvanceClock(double seconds);
void UseRealClock();
bool ClockIsFake();

// ---- shell -------------------------------------------------------------------------------
// The local application-data folder ($XDG_DATA_HOME, else ~/.local/share), without a trailing
// "/"; "" when none can be had.
std::string LocalAppDataFolder();
// A private per-user temporary folder, made on first use, with a trailing "/".
std::string TempFolder();
// The name (no folder) of the first file matching pattern ("*" and "?" in the last part of the
// path), without regard to case; hidden files (names starting with ".") and folders are not
// found; "" when none.
std::string Dir(const std::string& pattern);
// True when path names an existing regular file.
bool FileExists(const std::string& path);
// Opens a web address in the browser. Always recorded; runs xdg-open when present unless
// browsers are switched off (environment QIP_NO_BROWSER=1 or SetBrowserEnabled(false)).
void OpenUrl(const std::string& url);
std::vector<std::string> OpenedUrls();
void ClearOpenedUrls();
void SetBrowserEnabled(bool enabled);

// ---- replacing files ---------------------------------------------------------------------
// A file is replaced whole, so that a write that fails (a full disk, a read-only folder) leaves
// it as it was: the new contents go to a temporary file beside it, which takes its place only
// once everything is on the disk (the folder's entries too, after the rename). Each returns ""
// when done, else the reason ("No space left on device").
// A file at path that is no regular file (a device, a pipe) is written in place instead, from a
// temporary file in TempFolder once that is whole.
// Makes a new empty temporary file beside path (".NAME.XXXXXX.tmpPID", file_writes.h) and puts
// its name into temp.
std::string MakeTempBeside(const std::string& path, std::string& temp);
// Flushes temp to the disk and renames it over path (the file a link at path points to); the
// file gets the mode path had, or that of a new file. Removes temp when anything fails.
std::string CommitTemp(const std::string& temp, const std::string& path);
// Both, with contents written in between.
std::string ReplaceFileContents(const std::string& path, std::string_view contents);

// ---- clipboard ---------------------------------------------------------------------------
struct Bitmap {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;  // row by row from the top, 0x00RRGGBB
    bool operator==(const Bitmap&) const = default;
};

// The clipboard holds one text or one bitmap; setting one clears the other.
void ClipboardSetText(const std::string& text);
std::string ClipboardGetText();  // "" when it holds no text
void ClipboardSetBitmap(const Bitmap& bitmap);
std::optional<Bitmap> ClipboardGetBitmap();
bool ClipboardHasBitmap();
bool ClipboardHasText();
void ClipboardClear();

// ---- COM message filter ------------------------------------------------------------------
// Puts filter in force (empty for none) and returns the one that was in force before.
runtime::Ref<runtime::Object> CoRegisterMessageFilter(runtime::Ref<runtime::Object> filter);
runtime::Ref<runtime::Object> CurrentMessageFilter();
// Every filter put in force since the last reset, in order (empty for none).
std::vector<runtime::Ref<runtime::Object>> MessageFilterChanges();

// ---- tests -------------------------------------------------------------------------------
// Back to a clean state: a fake clock at 2026-01-05 09:00:00, no pumps, no recorded addresses,
// browsers off, no recorded sleeps, an empty clipboard, no message filter and no record of one, no
// write failure to come.
void ResetForTests();

}  // namespace sys
