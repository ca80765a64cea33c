// PNG pictures of surfaces, so a person can look at what was drawn.
#include <dlfcn.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "platform/gdi/internal.h"
#include "platform/system/system.h"

namespace win {
namespace gdi {
namespace {

#define QIP_STRING(x) #x
#define QIP_NUMBER(x) QIP_STRING(x)

// libpng's calls, from the library loaded when the first picture is written, so that a process
// that writes none does not load it.
struct PngCalls {
    decltype(&::png_create_write_struct) png_create_write_struct = nullptr;
    decltype(&::png_create_info_struct) png_create_info_struct = nullptr;
    decltype(&::png_destroy_write_struct) png_destroy_write_struct = nullptr;
    decltype(&::png_set_longjmp_fn) png_set_longjmp_fn = nullptr;
    decltype(&::png_init_io) png_init_io = nullptr;
    decltype(&::png_set_IHDR) png_set_IHDR = nullptr;
    decltype(&::png_write_info) png_write_info = nullptr;
    decltype(&::png_write_row) png_write_row = nullptr;
    decltype(&::png_write_end) png_write_end = nullptr;

    bool Load() {
        void* h = dlopen(
            "libpng" QIP_NUMBER(PNG_LIBPNG_VER_DLLNUM) ".so." QIP_NUMBER(PNG_LIBPNG_VER_SONUM),
            RTLD_NOW | RTLD_LOCAL);
        if (!h) return false;
        auto get = [h](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(h, name));
            return fn != nullptr;
        };
        return get(png_create_write_struct, "png_create_write_struct") &&
               get(png_create_info_struct, "png_create_info_struct") &&
               get(png_destroy_write_struct, "png_destroy_write_struct") &&
               get(png_set_longjmp_fn, "png_set_longjmp_fn") && get(png_init_io, "png_init_io") &&
               get(png_set_IHDR, "png_set_IHDR") && get(png_write_info, "png_write_info") &&
               get(png_write_row, "png_write_row") && get(png_write_end, "png_write_end");
    }
};

// The calls, or nullptr when libpng does not load.
const PngCalls* Png() {
    static const PngCalls* calls = [] {
        auto* c = new PngCalls;  // never destroyed: pictures may be written at exit
        return c->Load() ? c : nullptr;
    }();
    return calls;
}

// The picture's bytes, made in memory: the file is written whole through the system's writes.
bool WritePngBytes(const Surface& s, std::string& bytes) {
    const PngCalls* calls = Png();
    if (!calls) return false;
    const PngCalls& c = *calls;
    char* buffer = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buffer, &size);
    if (!f) return false;
    png_structp png = c.png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? c.png_create_info_struct(png) : nullptr;
    if (!info) {
        c.png_destroy_write_struct(&png, nullptr);
        std::fclose(f);
        std::free(buffer);
        return false;
    }
    std::vector<png_byte> row(size_t(s.w) * 3);
    bool ok = false;
    if (!setjmp(*c.png_set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf)))) {
        c.png_init_io(png, f);
        c.png_set_IHDR(png, info, png_uint_32(s.w), png_uint_32(s.h), 8, PNG_COLOR_TYPE_RGB,
                       PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        c.png_write_info(png, info);
        for (int y = 0; y < s.h; ++y) {
            const uint32_t* src = s.px.data() + size_t(y) * size_t(s.w);
            for (int x = 0; x < s.w; ++x) {
                uint32_t p = s.Show(src[x]);
                row[size_t(x) * 3] = png_byte(p >> 16);
                row[size_t(x) * 3 + 1] = png_byte(p >> 8);
                row[size_t(x) * 3 + 2] = png_byte(p);
            }
            c.png_write_row(png, row.data());
        }
        c.png_write_end(png, nullptr);
        ok = true;
    }
    c.png_destroy_write_struct(&png, &info);
    ok = std::fclose(f) == 0 && ok;
    if (ok) bytes.assign(buffer, size);
    std::free(buffer);
    return ok;
}

// Writes the picture beside path and puts it in place only once it is whole: a picture that
// cannot be written leaves an earlier file of that name as it was.
bool WritePng(const Surface& s, const std::string& path) {
    if (s.w <= 0 || s.h <= 0) return false;
    std::string bytes;
    return WritePngBytes(s, bytes) && sys::ReplaceFileContents(path, bytes).empty();
}

}  // namespace
}  // namespace gdi

bool SavePng(HGDIOBJ bitmapOrDC, const std::string& path) {
    gdi::Surface* s = gdi::SurfaceOfHandle(bitmapOrDC);
    return s && gdi::WritePng(*s, path);
}

bool SaveWindowPng(HWND hwnd, const std::string& path) {
    gdi::SurfacePtr s = gdi::WindowSurfacePtr(hwnd);
    return s && gdi::WritePng(*s, path);
}

}  // namespace win
