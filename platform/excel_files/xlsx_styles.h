#pragma once
// The styles of an .xlsx package as its reader uses them: the cell formats (number formats,
// fonts, fills, borders, alignment, protection) of the styles part as the host's formats. Part of
// the workbook file module.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/excel/book_model.h"
#include "platform/excel_files/book_builder.h"
#include "platform/excel_files/package_reader.h"

namespace excel::xlsx {

// A fill as a format keeps it.
struct Fill {
    bool solid = false;    // a colour of its own
    bool pattern = false;  // a pattern or gradient, shown as its colour
    uint32_t colour = 0xFFFFFF;
};

// A cell format of the styles part: its parts by number, its alignment and protection.
struct Xf {
    size_t numFmt = 0, font = 0, fill = 0, border = 0;
    int32_t hAlign = xlGeneral, vAlign = xlBottom, orientation = 0;
    bool wrap = false, shrink = false, locked = true;
};

// The cell formats of a styles part, each made a format of the book on first use.
class Styles {
  public:
    // Reads the styles part `part` (none: the defaults) with the theme's colours.
    Styles(const PackageParts& parts, const std::string& part, std::vector<uint32_t> theme,
           BookBuilder& book);

    // The format of a cell's style number, interned once.
    uint32_t FormatOf(int64_t s);

    // The format each style number was read as, for the in-place edit.
    std::vector<uint32_t> Made() const;

  private:
    const std::string& Code(size_t id) const;
    FontData ReadFont(XmlPull& xml);
    Fill ReadFill(XmlPull& xml);
    std::array<Line, 4> ReadBorder(XmlPull& xml);  // left, top, bottom, right
    Xf ReadXf(XmlPull& xml);
    Format Make(const Xf& x);

    std::vector<uint32_t> theme_;
    BookBuilder& book_;
    std::map<size_t, std::string> numFmts_;
    mutable std::map<size_t, std::string> builtIn_;
    std::vector<FontData> fonts_;
    std::vector<Fill> fills_;
    std::vector<std::array<Line, 4>> borders_;
    std::vector<Xf> xfs_;
    std::vector<std::optional<uint32_t>> made_;
};

}  // namespace excel::xlsx
