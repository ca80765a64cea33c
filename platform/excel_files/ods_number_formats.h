#pragma once
// The number styles of an .ods as number format codes of the spreadsheet format, showing what
// LibreOffice shows. Part of the workbook file module.
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace excel::ods {

// A number style as read: its kind and its parts in order, with their attributes (local names).
struct DataStyle {
    std::string kind;  // "number-style", "percentage-style", "date-style", ...
    struct Embedded {
        int64_t position = 0;  // digits of the integer part to its right
        std::string text;
    };
    struct Part {
        std::string name, text;
        std::map<std::string, std::string> attributes;
        std::vector<Embedded> embedded;  // texts inside a number's digits
    };
    std::vector<Part> parts;
    std::map<std::string, std::string> attributes;
    // The styles for the numbers of a condition ("value()>=0"), in order, before this one's own.
    std::vector<std::pair<std::string, std::string>> maps;
    std::string part;  // where it is
};

// LibreOffice's BOOLEAN format: a number shows TRUE, FALSE for zero.
inline constexpr const char* kTruthFormatCode = "\"TRUE\";\"TRUE\";\"FALSE\"";

// The format code of the number style `name` of `styles`: its sections of conditions, then its
// own. "General" for a style that is not there, and for one LibreOffice shows as General.
std::string FormatCode(const std::map<std::string, DataStyle>& styles, const std::string& name);

// The first part of the number style `name` (or of a style its conditions apply) that the format
// has no code for, which LibreOffice alone shows ("a quarter", "an era"); "" for none.
std::string OnlyLibreOfficeShows(const std::map<std::string, DataStyle>& styles,
                                 const std::string& name);

}  // namespace excel::ods
