// Pictures as the workbook writers place them: anchored at a cell, as PNG. Part of the workbook
// file module.
#include "platform/excel_files/pictures.h"

#include <png.h>

#include <cmath>
#include <vector>

namespace excel {

namespace {

// libpng's write callback: it appends each chunk to the std::string that png_set_write_fn
// registered as the io pointer.
void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}

// The output builds up in memory, so flushing has nothing to do.
void PngFlush(png_structp) {}

}  // namespace

// Walks the columns, and then the rows, from the first one, summing their sizes in points while
// the next one still ends at or before the corner. With three columns each 48 points wide and left
// = 100, col moves from 1 to 2 (x = 48) and then to 3 (x = 96), because 144 > 100 stops it. The
// result is col 3 with dx 4. A corner exactly on a boundary falls in the next cell with offset 0.
PictureAnchor AnchorOf(const SheetReadView& sheet, double left, double top) {
    PictureAnchor a;
    double x = 0, y = 0;
    // The walk stops at column 16384 and at row 1048576, however far the corner lies.
    while (x + ColumnWidthPoints(sheet.ColumnWidth(a.col)) <= left && a.col < 16384)
        x += ColumnWidthPoints(sheet.ColumnWidth(a.col++));
    while (y + sheet.RowHeight(a.row) <= top && a.row < 1048576) y += sheet.RowHeight(a.row++);
    a.dx = left - x;
    a.dy = top - y;
    return a;
}

std::string BmpAsPng(std::string_view bmp) {
    auto h = [&](size_t o) { return static_cast<unsigned char>(bmp[o]); };
    auto le16 = [&](size_t o) { return uint32_t(h(o)) | uint32_t(h(o + 1)) << 8; };
    auto le32 = [&](size_t o) { return le16(o) | le16(o + 2) << 16; };
    // Input too short for the header fields read below, or not starting with "BM", comes back as
    // the original bytes.
    if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M') return std::string(bmp);
    uint32_t offset = le32(10), bits = le16(28), compression = le32(30);
    auto width = static_cast<int32_t>(le32(18)), height = static_cast<int32_t>(le32(22));
    // A negative height means the rows are stored top-down; a positive one means the last row is
    // stored first.
    bool topDown = height < 0;
    if (topDown) height = -height;
    // Plain 24- and 32-bit pictures (as the host's pictures are); anything else stays as it is.
    if ((bits != 24 && bits != 32) || (compression != 0 && !(compression == 3 && bits == 32)) ||
        width <= 0 || height <= 0 || width > 65535 || height > 65535)
        return std::string(bmp);
    // Each stored row is padded to a multiple of 4 bytes. A 3-pixel row at 24 bits needs 9 bytes
    // and takes 12.
    size_t stride = (size_t(width) * bits / 8 + 3) / 4 * 4;
    // The pixel data must fit after `offset` for every row; dividing instead of multiplying keeps
    // the check from overflowing.
    if (offset > bmp.size() || (bmp.size() - offset) / stride < size_t(height))
        return std::string(bmp);
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A null png struct also leaves info null, so this single branch covers both failures.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return std::string(bmp);
    }
    std::vector<png_byte> row(size_t(width) * 3);
    // The value must be volatile to survive a longjmp back into this frame.
    volatile bool ok = false;  // set after setjmp, read after a longjmp
    // On an error libpng longjmps here with a nonzero result. The block is then skipped, the
    // structs are destroyed and the BMP bytes are returned.
    if (!setjmp(png_jmpbuf(png))) {
        png_set_write_fn(png, &out, PngWrite, PngFlush);
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        const size_t step = bits / 8;
        for (int32_t y = 0; y < height; ++y) {
            // Output rows run from the top, so a bottom-up bitmap is read from its last stored
            // line.
            size_t line = topDown ? size_t(y) : size_t(height - 1 - y);
            const char* src = bmp.data() + offset + line * stride;
            for (int32_t x = 0; x < width; ++x) {
                // For 32-bit pixels the fourth byte is skipped, because the PNG is written as
                // 8-bit RGB without alpha.
                const char* p = src + size_t(x) * step;  // blue, green, red
                row[size_t(x) * 3] = png_byte(p[2]);
                row[size_t(x) * 3 + 1] = png_byte(p[1]);
                row[size_t(x) * 3 + 2] = png_byte(p[0]);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    return ok ? out : std::string(bmp);
}

}  // namespace excel
