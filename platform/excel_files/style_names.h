#pragma once
// The facts of cell styles that the readers and writers of workbook files share: the colour a
// host colour shows, and the names a package gives border styles, horizontal and vertical
// alignment, with the model's values for them. Each table lists the spreadsheet format's names in
// the order of its enumeration, which is also the order of libxlsxwriter's codes for them (a name's
// position is its code).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/excel/book_model.h"

namespace excel {

// The colour (0xRRGGBB) that a host colour shows, given by a palette index (1 to 56) or as
// 0x00BBGGRR; none when it is `automatic`.
inline std::optional<uint32_t> ShownRgb(int32_t colorIndex, int32_t color, int32_t automatic) {
    if (colorIndex >= 1 && colorIndex <= 56) return kPalette[colorIndex - 1];
    if (color == automatic) return std::nullopt;
    auto u = static_cast<uint32_t>(color);
    return (u & 0xFF) << 16 | (u & 0xFF00) | (u >> 16 & 0xFF);
}

struct BorderStyleName {
    std::string_view name;
    int32_t style, weight;
};
inline constexpr BorderStyleName kBorderStyles[] = {
    {"none", xlLineStyleNone, xlThin},
    {"thin", xlContinuous, xlThin},
    {"medium", xlContinuous, xlMedium},
    {"dashed", xlDash, xlThin},
    {"dotted", xlDot, xlThin},
    {"thick", xlContinuous, xlThick},
    {"double", xlDouble, xlThick},
    {"hair", xlContinuous, xlHairline},
    {"mediumDashed", xlDash, xlMedium},
    {"dashDot", xlDashDot, xlThin},
    {"mediumDashDot", xlDashDot, xlMedium},
    {"dashDotDot", xlDashDotDot, xlThin},
    {"mediumDashDotDot", xlDashDotDot, xlMedium},
    {"slantDashDot", xlSlantDashDot, xlMedium},
};

// The position in kBorderStyles of a model line: a continuous line by its weight, a broken one by
// whether it is medium (or thick) where the format has both kinds, else its one kind; 0: none.
inline size_t BorderStyleCode(const Line& line) {
    if (line.style == xlLineStyleNone) return 0;
    const bool medium = line.weight == xlMedium || line.weight == xlThick;
    size_t any = 0;
    for (size_t i = 1; i < std::size(kBorderStyles); ++i) {
        const BorderStyleName& b = kBorderStyles[i];
        if (b.style != line.style) continue;
        if (line.style == xlContinuous) {
            if (b.weight == line.weight) return i;
            continue;
        }
        if ((b.weight == xlMedium) == medium) return i;
        if (!any) any = i;
    }
    if (line.style == xlContinuous) return 1;  // thin
    return any;
}

// The model line of a border style's name; none for a name the format does not have.
inline Line LineOfBorderStyle(std::string_view name) {
    Line line;
    for (const BorderStyleName& b : kBorderStyles)
        if (b.name == name) {
            line.style = b.style;
            line.weight = b.weight;
        }
    return line;
}

struct AlignmentName {
    std::string_view name;
    int32_t value;
};
// Horizontal alignment: libxlsxwriter's codes 0 to 7 (0: general, written as none).
inline constexpr AlignmentName kHorizontalAlignments[] = {
    {"general", xlGeneral},
    {"left", xlLeft},
    {"center", xlCenter},
    {"right", xlRight},
    {"fill", xlFill},
    {"justify", xlJustify},
    {"centerContinuous", xlCenterAcrossSelection},
    {"distributed", xlDistributed},
};
// Vertical alignment: libxlsxwriter's codes 8 to 12, in this order.
inline constexpr AlignmentName kVerticalAlignments[] = {
    {"top", xlTop},         {"bottom", xlBottom},           {"center", xlCenter},
    {"justify", xlJustify}, {"distributed", xlDistributed},
};
inline constexpr size_t kVerticalAlignmentCodeBase = std::size(kHorizontalAlignments);

// The position of a model value in an alignment table; none when the table lacks it.
template <size_t N>
std::optional<size_t> AlignmentCode(const AlignmentName (&table)[N], int32_t value) {
    for (size_t i = 0; i < N; ++i)
        if (table[i].value == value) return i;
    return std::nullopt;
}
// The model value of an alignment's name; `otherwise` for a name the table lacks.
template <size_t N>
int32_t AlignmentOf(const AlignmentName (&table)[N], std::string_view name, int32_t otherwise) {
    for (const AlignmentName& a : table)
        if (a.name == name) return a.value;
    return otherwise;
}

}  // namespace excel
