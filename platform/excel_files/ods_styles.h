#pragma once
// The styles of an .ods package as its reader uses them: the cell styles with their number
// styles as the host's formats, the columns' widths, the rows' heights and the tables' hidden
// states and tab colours. Part of the workbook file module.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/excel/book_model.h"
#include "platform/excel_files/book_builder.h"
#include "platform/excel_files/ods_number_formats.h"
#include "platform/excel_files/package_reader.h"

namespace excel::ods {

// "#ff0000" as the host's colour (0x00BBGGRR); nullopt for none ("transparent").
std::optional<int32_t> Colour(std::string_view text);

// The properties of a style, by their local names ("font-weight", "background-color", ...).
using Properties = std::map<std::string, std::string>;

struct CellStyle {
    std::string parent, dataStyle;
    Properties properties;
};

struct ColumnStyle {
    std::optional<double> width;  // points
};

struct RowStyle {
    std::optional<double> height;  // points
    bool optimal = true;
};

class Styles {
  public:
    explicit Styles(BookBuilder& book) : book_(book) {}

    // Reads the styles of a part (styles.xml, or the automatic styles of content.xml) up to the
    // end of the element the reader stands in when it reaches `stop` (the body), or the end.
    void Read(XmlPull& xml, const char* stop);

    // The number of the format of a cell style, interned once.
    uint32_t FormatOf(const std::string& name);
    // What of a cell style's number style LibreOffice alone shows ("a quarter"), null for
    // nothing; once its format is made.
    const std::string* OnlyLibreOfficeShows(const std::string& name) const {
        auto it = onlyLibreOffice_.find(name);
        return it == onlyLibreOffice_.end() ? nullptr : it->second;
    }

    const ColumnStyle* Column(const std::string& name) const {
        auto it = columns_.find(name);
        return it == columns_.end() ? nullptr : &it->second;
    }
    const RowStyle* Row(const std::string& name) const {
        auto it = rows_.find(name);
        return it == rows_.end() ? nullptr : &it->second;
    }
    bool TableHidden(const std::string& name) const { return hiddenTables_.count(name) != 0; }
    // A table style's tab colour (as a model colour), -1 when it has none.
    int32_t TabColour(const std::string& name) const {
        auto it = tabColours_.find(name);
        return it == tabColours_.end() ? -1 : it->second;
    }

    // The font of the default cell style, which the book takes as its default.
    const FontData& DefaultFont() {
        if (!defaultFont_) defaultFont_ = Make("Default").font;
        return *defaultFont_;
    }
    double DefaultDigitPoints();

  private:
    // The properties of a style's property elements, up to its end.
    void ReadProperties(XmlPull& xml, Properties& into);
    // A style of a cell, column, row or table.
    void ReadStyle(XmlPull& xml);
    // A number style.
    void ReadDataStyle(XmlPull& xml);
    // The format of a cell style: its properties over its parents' over the defaults; the name
    // of its number style in `dataStyle`.
    Format Make(const std::string& name, std::string* dataStyle = nullptr);

    BookBuilder& book_;
    std::map<std::string, std::string> fonts_;
    Properties defaults_;
    std::map<std::string, CellStyle> cells_;
    std::map<std::string, ColumnStyle> columns_;
    std::map<std::string, RowStyle> rows_;
    std::set<std::string> hiddenTables_;
    std::map<std::string, int32_t> tabColours_;
    std::map<std::string, DataStyle> dataStyles_;
    std::map<std::string, uint32_t> formats_;
    // What LibreOffice alone shows of number styles, by their names, and of cell styles.
    std::map<std::string, std::string> lostParts_;
    std::map<std::string, const std::string*> onlyLibreOffice_;
    std::optional<FontData> defaultFont_;
};

}  // namespace excel::ods
