// The add-in's route planner instance and the steps every map routine shares.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "maps/map_pictures.h"
#include "maps/map_steps.h"
#include "platform/forms/forms.h"
#include "platform/gdi/gdi.h"
#include "platform/system/file_writes.h"
#include "platform/system/system.h"
#include "routing/automation.h"
#include "routing/utilities.h"
#include "runtime/convert.h"
#include "runtime/strings.h"
#include "settings/store.h"

namespace qip {

using routing::Call;
using routing::Get;
using routing::Put;
using runtime::Variant;

namespace {

// The single route planner instance every map shares: app is the automation object, driverProfile
// the latest route's profile, savedFilter the host's message filter while a route holds it, and
// europe whether the caption named the European edition.
struct Instance {
    runtime::Ref<runtime::Object> app;
    runtime::Ref<runtime::Object> driverProfile;
    runtime::Ref<runtime::Object> savedFilter;
    bool europe = false;
};

// A function-local static, built on first call and kept for the process's life; QuitMapPoint and
// ReleaseMapPoint clear app, driverProfile and europe but leave savedFilter.
Instance& TheInstance() {
    static Instance instance;
    return instance;
}

// The error number raised when the clipboard holds no usable bitmap after CopyMap.
constexpr int32_t kInvalidPicture = 481;

// The bitmap as an uncompressed 24-bit BMP file, written beside its place and then moved there,
// so that a failed write never leaves half a picture under the name.
void SaveBitmapFile(const sys::Bitmap& bmp, const std::string& path) {
    // Each row is padded to a multiple of four bytes: a width of 5 gives 15 bytes, and (15 + 3) &
    // ~3 = 16.
    const uint32_t rowBytes = (static_cast<uint32_t>(bmp.width) * 3 + 3) & ~3u;
    const uint32_t imageBytes = rowBytes * static_cast<uint32_t>(bmp.height);
    // 54 bytes of headers (14 of file header, 40 of info header) come before the pixels; the
    // buffer is zero-filled, so fields not written below, such as compression, stay 0.
    std::vector<uint8_t> out(54 + imageBytes, 0);
    auto le = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    le(2, static_cast<uint32_t>(out.size()), 4);
    le(10, 54, 4);
    le(14, 40, 4);
    le(18, static_cast<uint32_t>(bmp.width), 4);
    le(22, static_cast<uint32_t>(bmp.height), 4);  // bottom-up rows
    le(26, 1, 2);
    le(28, 24, 2);
    le(34, imageBytes, 4);
    le(38, 3780, 4);  // 96 dpi
    le(42, 3780, 4);
    for (int32_t y = 0; y < bmp.height; ++y) {
        // Source row y lands in file row height - 1 - y, because the height is written positive
        // and such a file stores its rows bottom up.
        size_t row = 54 + static_cast<size_t>(bmp.height - 1 - y) * rowBytes;
        for (int32_t x = 0; x < bmp.width; ++x) {
            uint32_t p = bmp.pixels[static_cast<size_t>(y) * static_cast<size_t>(bmp.width) +
                                    static_cast<size_t>(x)];
            // The pixel's low byte is written first, then bits 8 to 15, then bits 16 to 23; the
            // top byte is dropped.
            out[row + 3 * static_cast<size_t>(x)] = static_cast<uint8_t>(p);
            out[row + 3 * static_cast<size_t>(x) + 1] = static_cast<uint8_t>(p >> 8);
            out[row + 3 * static_cast<size_t>(x) + 2] = static_cast<uint8_t>(p >> 16);
        }
    }
    std::string bytes(reinterpret_cast<const char*>(out.data()), out.size());
    // Any non-empty answer from the write is taken as failure and becomes a path/file access
    // error.
    if (!sys::ReplaceFileContents(path, bytes).empty()) runtime::Raise(runtime::errPathFileAccess);
}

}  // namespace

std::string GetTempFolder() {
    return sys::TempFolder();
}

std::string MapPictureFile(const char* fileName) {
    const std::string name = fileName;
    // rfind splits at the last dot, so "a.b.bmp" becomes "a.b-4711.bmp"; a name without a dot gets
    // the number at its end.
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    return GetTempFolder() + stem + "-" + std::to_string(getpid()) + extension;
}

// Worked: screen 1920 x 1080, map 960 x 540 and diameter 10 give ax = 2 x 10 / 0.7 ≈ 28.6 and ay =
// 2 x 10 / 0.525 ≈ 38.1, so 38.1 is returned; the larger value frames the circle in both
// directions.
double GetMapAltitude(double diameter, const Variant& map) {
    // The screen in pixels.
    const double wp = win::GetSystemMetrics(win::SM_CXSCREEN);
    const double hp = win::GetSystemMetrics(win::SM_CYSCREEN);
    const double width = runtime::CDbl(Get(map, "Width"));
    const double height = runtime::CDbl(Get(map, "Height"));
    // The check runs before the divisions, so a map of no size raises a division error instead of
    // producing infinity.
    if (width == 0 || height == 0) runtime::Raise(runtime::errDivByZero);
    const double ax = wp / width * diameter / 0.7;
    const double ay = hp / height * diameter / 0.525;
    return ax > ay ? ax : ay;
}

bool MapPointStarted() {
    return static_cast<bool>(TheInstance().app);
}

void QuitMapPoint() {
    Instance& instance = TheInstance();
    if (!instance.app) return;
    const Variant app(instance.app);
    // Each step runs under IgnoreErrors, so a planner that no longer answers still ends with the
    // fields cleared below.
    runtime::IgnoreErrors([&] { Put(Get(app, "ActiveMap"), "Saved", Variant(true)); });
    runtime::IgnoreErrors([&] { Call(app, "Quit"); });
    instance.app = nullptr;
    instance.driverProfile = nullptr;
    instance.europe = false;
}

void ReleaseMapPoint() {
    TheInstance().app = nullptr;
    TheInstance().driverProfile = nullptr;
    TheInstance().europe = false;
}

namespace maps {

Variant OpenMap() {
    Instance& instance = TheInstance();
    // The instance is created only once; later calls reuse it and only open a new map.
    if (!instance.app) {
        if (!SettingsStore) runtime::Raise(runtime::errObjectNotSet);
        // A version outside the three creates nothing, and the next step fails.
        if (const char* progId = routing::ProgIdOf(SettingsStore->MapPoint())) {
            instance.app = com::CreateObject(progId);
            // The edition is read once from the caption, at creation; AddWaypoint reads it through
            // IsEurope to skip postal-code normalization.
            instance.europe =
                runtime::InStr(runtime::CStr(Get(Variant(instance.app), "Caption")), "Europe") > 0;
        }
        // Units is set only at creation, before any map is drawn on the instance.
        Put(Variant(instance.app), "Units", Variant(int16_t{0}));
    }
    const Variant app(instance.app);
    // Every routine works on a fresh map from NewMap, returned as the active map.
    Call(app, "NewMap");
    return Get(app, "ActiveMap");
}

bool IsEurope() {
    return TheInstance().europe;
}

runtime::Ref<runtime::Object>& DriverProfile() {
    return TheInstance().driverProfile;
}

runtime::Ref<runtime::Object>& SavedMessageFilter() {
    return TheInstance().savedFilter;
}

std::string SaveMapPicture(const Variant& map, const char* fileName) {
    // CopyMap puts the map on the clipboard, replacing what it held, and the bitmap is read back
    // from there.
    Call(map, "CopyMap");
    const std::string path = MapPictureFile(fileName);
    std::optional<sys::Bitmap> bmp = sys::ClipboardGetBitmap();
    // A missing bitmap, or one with no width or height, raises kInvalidPicture before any file is
    // written.
    if (!bmp || bmp->width <= 0 || bmp->height <= 0)
        runtime::Raise(kInvalidPicture, "Invalid picture");
    SaveBitmapFile(*bmp, path);
    return path;
}

void InsertMapPicture(const runtime::Ref<excel::Application>& objExcel, const std::string& path) {
    // The sheet keeps the picture it read; the file is of no more use, inserted or not.
    struct RemoveFile {
        const std::string& path;
        // The destructor runs on a normal return and when Insert or the cell lookup throws, so the
        // file is removed either way; it holds a reference to the caller's path.
        ~RemoveFile() { sys::RemoveFile(path.c_str()); }
    } removeFile{path};
    runtime::Ref<excel::Picture> picture = objExcel->ActiveSheet()->Pictures()->Insert(path);
    runtime::Ref<excel::Range> cell = objExcel->ActiveCell();
    // With no active cell the picture is already inserted, unplaced, when the error reaches the
    // caller.
    if (!cell) runtime::Raise(runtime::errObjectNotSet);
    picture->SetLeft(cell->Left());
    picture->SetTop(cell->Top());
}

void CloseMap(Variant& map) {
    Put(map, "Saved", Variant(true));
    // Assigning an empty Variant drops this reference to the map.
    map = Variant();
    sys::DoEvents();
}

void NotFound(const char* message, const char* title) {
    forms::MsgBox(message, forms::vbOKOnly + forms::vbInformation, title);
}

void RunMapRoutine(Variant& map, const std::function<void()>& body,
                   const std::function<void()>& cleanup) {
    std::string message;
    bool notInstalled = false;
    try {
        body();
        // A body that finishes returns here: cleanup, file removal and the messages run only after
        // an exception.
        return;
    } catch (const runtime::Error& e) {
        // Only a runtime error with errCantCreateObject counts as not installed; other exceptions
        // report their text.
        notInstalled = e.Number() == runtime::errCantCreateObject;
        message = e.Description();
    } catch (const std::exception& e) {
        message = e.what();
    }
    if (cleanup) cleanup();
    // A picture saved before the step that failed is never inserted.
    for (const char* kind : {kRadiusMapFile, kRouteMapFile, kLocationMapFile})
        if (const std::string path = MapPictureFile(kind); sys::FileExists(path))
            sys::RemoveFile(path.c_str());
    // The not-installed case returns before the map is marked saved.
    if (notInstalled) {
        forms::MsgBox(routing::kNotInstalled, forms::vbOKOnly);
        return;
    }
    forms::MsgBox("Error: " + message, forms::vbOKOnly);
    // Errors are ignored here because map may still be empty when OpenMap itself failed.
    runtime::IgnoreErrors([&] { Put(map, "Saved", Variant(true)); });
}

}  // namespace maps
}  // namespace qip
