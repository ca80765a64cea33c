#pragma once
// The colours of an .xlsx package as its reader uses them: the theme's colours, a <color>
// element's colour (theme, indexed or RGB, with its tint) and the host's colour of it. Part of the
// workbook file module.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/excel_files/package_reader.h"

namespace excel::xlsx {

// The host's colour (0x00BBGGRR) of an 0xRRGGBB.
int32_t Bgr(uint32_t rgb);

// The theme's colours in the order the format numbers them: light 1, dark 1, light 2, dark 2,
// the six accents, the link colours.
std::vector<uint32_t> ThemeColours(const PackageParts& parts, const std::string& part);

// A <color> element: the colour it names as 0xRRGGBB; nullopt for an automatic colour.
std::optional<uint32_t> ColourOf(const XmlPull& xml, const std::vector<uint32_t>& theme);

}  // namespace excel::xlsx
