// The colours of an .xlsx package: the theme's, and a <color> element's with its tint. Part of
// the workbook file module.
#include "platform/excel_files/xlsx_theme.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "platform/excel_files/book_builder.h"

namespace excel::xlsx {
namespace {

// The spreadsheet format's indexed colours (0 to 63) as 0xRRGGBB: eight plain ones, then the
// host's palette.
uint32_t Indexed(int64_t i) {
    constexpr uint32_t kPlain[8] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00,
                                    0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF};
    return i < 8 ? kPlain[i] : kPalette[i - 8];
}

// A colour lightened (tint > 0) or darkened (tint < 0) as the format defines it: in HSL.
uint32_t Tinted(uint32_t rgb, double tint) {
    if (tint == 0 || !std::isfinite(tint)) return rgb;
    tint = std::clamp(tint, -1.0, 1.0);
    double r = (rgb >> 16 & 0xFF) / 255.0, g = (rgb >> 8 & 0xFF) / 255.0, b = (rgb & 0xFF) / 255.0;
    double hi = std::max({r, g, b}), lo = std::min({r, g, b});
    double l = (hi + lo) / 2, s = 0, h = 0;
    if (hi != lo) {
        double d = hi - lo;
        s = l > 0.5 ? d / (2 - hi - lo) : d / (hi + lo);
        if (hi == r)
            h = (g - b) / d + (g < b ? 6 : 0);
        else if (hi == g)
            h = (b - r) / d + 2;
        else
            h = (r - g) / d + 4;
        h /= 6;
    }
    l = tint < 0 ? l * (1 + tint) : l * (1 - tint) + tint;
    auto channel = [&](double t) {
        double q = l < 0.5 ? l * (1 + s) : l + s - l * s, p = 2 * l - q;
        if (t < 0) t += 1;
        if (t > 1) t -= 1;
        if (t < 1.0 / 6) return p + (q - p) * 6 * t;
        if (t < 0.5) return q;
        if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
        return p;
    };
    auto byte = [](double v) {
        return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
    };
    if (s == 0) return byte(l) << 16 | byte(l) << 8 | byte(l);
    return byte(channel(h + 1.0 / 3)) << 16 | byte(channel(h)) << 8 | byte(channel(h - 1.0 / 3));
}

}  // namespace

int32_t Bgr(uint32_t rgb) {
    return static_cast<int32_t>((rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF));
}

std::vector<uint32_t> ThemeColours(const PackageParts& parts, const std::string& part) {
    std::vector<uint32_t> scheme;  // as the theme lists them: dark 1, light 1, dark 2, light 2...
    if (parts.Has(part)) {
        XmlPull xml(parts, part);
        bool inScheme = false;
        while (xml.Next()) {
            if (xml.Is("clrScheme")) {
                inScheme = xml.Start();
                continue;
            }
            if (!inScheme || !xml.Start()) continue;
            if (xml.Is("srgbClr"))
                scheme.push_back(static_cast<uint32_t>(
                    std::strtoul(xml.AttributeOr("val").c_str(), nullptr, 16) & 0xFFFFFF));
            else if (xml.Is("sysClr"))
                scheme.push_back(static_cast<uint32_t>(
                    std::strtoul(xml.AttributeOr("lastClr", "000000").c_str(), nullptr, 16) &
                    0xFFFFFF));
        }
    }
    if (scheme.size() < 12)
        scheme = {0x000000, 0xFFFFFF, 0x44546A, 0xE7E6E6, 0x4472C4, 0xED7D31,
                  0xA5A5A5, 0xFFC000, 0x5B9BD5, 0x70AD47, 0x0563C1, 0x954F72};
    std::swap(scheme[0], scheme[1]);
    std::swap(scheme[2], scheme[3]);
    return scheme;
}

std::optional<uint32_t> ColourOf(const XmlPull& xml, const std::vector<uint32_t>& theme) {
    if (xml.AttributeOr("auto") == "1" || xml.AttributeOr("auto") == "true") return std::nullopt;
    double tint = NumberOr(xml.Attribute("tint"), 0);
    if (auto rgb = xml.Attribute("rgb"))
        return Tinted(static_cast<uint32_t>(std::strtoul(rgb->c_str(), nullptr, 16) & 0xFFFFFF),
                      tint);
    if (auto t = xml.Attribute("theme")) {
        int64_t i = IntegerOr(t, -1);
        if (i >= 0 && static_cast<size_t>(i) < theme.size())
            return Tinted(theme[static_cast<size_t>(i)], tint);
        return std::nullopt;
    }
    if (auto ix = xml.Attribute("indexed")) {
        int64_t i = IntegerOr(ix, -1);
        if (i >= 0 && i < 64) return Tinted(Indexed(i), tint);
    }
    return std::nullopt;
}

}  // namespace excel::xlsx
