#pragma once
// The value of an .ods cell as its writer meant it: numbers, dates and times counted as the
// program that wrote the book counts them, truth values, texts and error results; a value that
// cannot be read is said, for the cell to be kept without it. Part of the workbook file module.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/excel/book_model.h"

namespace excel::ods {

// The error value a formula's error result of an .ods shows as: the format's own ("#N/A"), or
// one of LibreOffice's ("Err:502") as LibreOffice's .xlsx writes it; 0 for none.
int32_t ErrorValueOf(std::string_view text);

// "PT12H30M00S" (an ISO duration) in days; false when it is none. A part of its own sign
// ("PT-2147483648H", as LibreOffice writes a time past its range) counts as it says.
bool Duration(std::string_view text, double& days);

// How the book counts its dates: in the 1904 system, or written by Gnumeric, which writes a
// serial before 1900-01-01 as the spreadsheet counts it (LibreOffice as days from the null date).
struct DateCount {
    bool date1904 = false, gnumeric = false;
};

// A date and time of the file as the serial its writer meant; false when it is none.
bool DateSerial(std::string_view text, const DateCount& count, double& serial);

// The attributes of a cell that give its value, as the file has them.
struct ValueAttributes {
    std::string type, extType;  // office:value-type, calcext:value-type
    std::optional<std::string> number, date, time, boolean, string;
};

struct CellValueRead {
    Variant value;
    // A number LibreOffice writes as a truth value (under its BOOLEAN format): it shows TRUE or
    // FALSE.
    bool truthShown = false;
    // What of the cell's value cannot be read ("the date -000-32768-01-01T00:00:00"), "" for
    // nothing; the cell is then kept without a value.
    std::string unreadable;
};

// The value of a cell of these attributes and `text` (its paragraphs); `formula` when it is a
// formula's cached value, which may be left out (Gnumeric's empty date for 1900-02-29).
CellValueRead ValueOf(const ValueAttributes& a, const std::string& text, bool formula,
                      const DateCount& count);

}  // namespace excel::ods
