/*
 * Decodes a BMP file into a sys::Bitmap of 0x00RRGGBB pixels, top row first. It reads the whole
 * file, checks the header fields, builds a palette for pictures of 8 bits or fewer, and then
 * converts each row. Any field or offset that falls outside the data raises 481.
 */
#include "addin/picture_file.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "runtime/error.h"

namespace qip {
namespace {

constexpr int32_t kInvalidPicture = 481;

[[noreturn]] void Invalid() {
    runtime::Raise(kInvalidPicture, "Invalid picture");
}

// Little-endian reads. Each checks its bounds first and raises 481 rather than reading past the
// end.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    if (at + 4 > b.size()) Invalid();
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
    if (at + 2 > b.size()) Invalid();
    return uint16_t(b[at] | (b[at + 1] << 8));
}

}  // namespace

sys::Bitmap LoadPicture(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) runtime::Raise(runtime::errFileNotFound);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') Invalid();

    // Offsets into the 14-byte file header and the info header that follows it. The size check of
    // at least 54 bytes covers all of these reads.
    uint32_t dataAt = U32(b, 10);
    uint32_t infoSize = U32(b, 14);
    if (infoSize < 40) Invalid();
    int32_t width = int32_t(U32(b, 18));
    int32_t height = int32_t(U32(b, 22));
    uint16_t bits = U16(b, 28);
    uint32_t compression = U32(b, 30);
    uint32_t colours = U32(b, 46);
    // Only uncompressed pictures (BI_RGB; BI_BITFIELDS with 32 bits read as plain BGRX).
    if (compression != 0 && !(compression == 3 && bits == 32)) Invalid();
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) Invalid();
    bool topDown = height < 0;
    if (topDown) height = -height;
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) Invalid();

    std::vector<uint32_t> palette;
    if (bits <= 8) {
        // A count of 0 means a full palette, for example 1u << 8 = 256 entries at 8 bits. The
        // palette starts right after the info header, at 14 + infoSize.
        uint32_t n = colours ? colours : (1u << bits);
        if (n > 256) Invalid();
        size_t at = 14 + infoSize;
        for (uint32_t i = 0; i < n; ++i) palette.push_back(U32(b, at + 4 * i) & 0x00FFFFFFu);
    }

    // Each row is padded to 4 bytes. For example, a width of 3 at 24 bits is 72 bits, which gives
    // (72+31)/32 = 3 words, or 12 bytes.
    size_t stride = ((size_t(width) * bits + 31) / 32) * 4;
    // The check subtracts rather than adding, so that dataAt plus the row data cannot overflow.
    if (dataAt > b.size() || stride * size_t(height) > b.size() - dataAt) Invalid();

    sys::Bitmap pic;
    pic.width = width;
    pic.height = height;
    pic.pixels.resize(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y) {
        // Rows are stored bottom-up unless the height was negative, so for y = 0 the code reads
        // the last stored row.
        const uint8_t* row = b.data() + dataAt + stride * size_t(topDown ? y : height - 1 - y);
        for (int32_t x = 0; x < width; ++x) {
            uint32_t px = 0;
            if (bits >= 24) {
                const uint8_t* p = row + size_t(x) * (bits / 8);
                px = (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
            } else {
                size_t bit = size_t(x) * bits;
                // The leftmost pixel sits in the high bits. For example, at 4 bits and x = 1 the
                // bit offset is 4, the shift is 8-4-4 = 0, and the mask 0xF takes the low nibble.
                uint32_t idx = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                if (idx >= palette.size()) Invalid();
                px = palette[idx];
            }
            pic.pixels[size_t(y) * size_t(width) + size_t(x)] = px;
        }
    }
    return pic;
}

}  // namespace qip
