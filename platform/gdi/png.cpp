// PNG pictures of surfaces, so a person can look at what was drawn.
#include <png.h>

#include <cstdio>
#include <cstdlib>

#include "platform/gdi/internal.h"
#include "platform/system/system.h"

namespace win {
namespace gdi {
namespace {

// The picture's bytes, made in memory: the file is written whole through the system's writes.
bool WritePngBytes(const Surface& s, std::string& bytes) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buffer, &size);
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(f);
        std::free(buffer);
        return false;
    }
    std::vector<png_byte> row(size_t(s.w) * 3);
    bool ok = false;
    if (!setjmp(png_jmpbuf(png))) {
        png_init_io(png, f);
        png_set_IHDR(png, info, png_uint_32(s.w), png_uint_32(s.h), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < s.h; ++y) {
            const uint32_t* src = s.px.data() + size_t(y) * size_t(s.w);
            for (int x = 0; x < s.w; ++x) {
                uint32_t p = s.Show(src[x]);
                row[size_t(x) * 3] = png_byte(p >> 16);
                row[size_t(x) * 3 + 1] = png_byte(p >> 8);
                row[size_t(x) * 3 + 2] = png_byte(p);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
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
