// The .ods reader's cell values: LibreOffice's error codes as the error values its .xlsx writes,
// dates counted as the book's writer counts them, and the values LibreOffice and Gnumeric write
// where a type has no form for them, read or said.
#include "platform/excel_files/ods_values.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/convert.h"

namespace {

using excel::ods::DateCount;
using excel::ods::ValueAttributes;

TEST(OdsValues, LibreOfficesErrorCodesAreTheErrorValuesItsXlsxWrites) {
    const struct {
        const char* text;
        int32_t error;
    } cases[] = {
        {"#N/A", excel::xlErrNA},
        {"#DIV/0!", excel::xlErrDiv0},
        {"Err:502", excel::xlErrValue},  // an invalid argument
        {"Err:503", excel::xlErrNum},
        {"Err:504", excel::xlErrValue},
        {"Err:522", excel::xlErrValue},  // a circular reference
        {"Err:521", excel::xlErrNull},
        {"Err:523", excel::xlErrNA},  // no answer found
        {"Err:524", excel::xlErrRef},
        {"Err:525", excel::xlErrName},
        {"Err:532", excel::xlErrDiv0},  // a division by zero
        {"Err:599", excel::xlErrNA},
        // No error value.
        {"Err:600", 0},
        {"Err:5020", 0},
        {"Err:", 0},
        {"Error", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(excel::ods::ErrorValueOf(c.text), c.error) << c.text;
}

TEST(OdsValues, DatesCountAsTheBooksWriterCountsThem) {
    const DateCount libreOffice{}, gnumeric{false, true}, from1904{true, false};
    const struct {
        const char* date;
        DateCount count;
        double serial;
    } cases[] = {
        // From the null date (0) before 1900, as LibreOffice counts: a time of day alone, zero,
        // the days before it, a date of the 18th century.
        {"1899-12-30T12:00:00", libreOffice, 0.5},
        {"1899-12-30", libreOffice, 0},
        {"1899-12-29", libreOffice, -1},
        {"1899-12-31T06:00:00", libreOffice, 1.25},
        {"1776-10-15", libreOffice, -45000},
        // From 1900-01-01 on, the spreadsheet's count.
        {"1900-01-01", libreOffice, 1},
        {"1900-02-28", libreOffice, 59},
        {"1900-03-01", libreOffice, 61},
        {"2024-03-15T12:00:00", libreOffice, 45366.5},
        // Gnumeric writes the spreadsheet's count before 1900 too.
        {"1899-12-31T12:00:00", gnumeric, 0.5},
        {"1899-12-30", gnumeric, -1},
        {"1776-10-15", gnumeric, -45001},
        {"1900-03-01", gnumeric, 61},
        // From 1904 every writer counts alike.
        {"1903-12-31", from1904, -1},
        {"1904-01-01T12:00:00", from1904, 0.5},
    };
    for (const auto& c : cases) {
        double serial = 1e9;
        EXPECT_TRUE(excel::ods::DateSerial(c.date, c.count, serial)) << c.date;
        EXPECT_DOUBLE_EQ(serial, c.serial) << c.date << " gnumeric=" << c.count.gnumeric;
    }
}

TEST(OdsValues, AValueWithoutAFormOfItsTypeIsReadOrSaid) {
    auto attributes = [](const char* type, const char* attribute, const char* value) {
        ValueAttributes a;
        a.type = type;
        const std::string name = attribute;
        std::optional<std::string>& at = name == "boolean" ? a.boolean
                                         : name == "date"  ? a.date
                                         : name == "time"  ? a.time
                                                           : a.number;
        if (value) at = value;
        return a;
    };
    const DateCount libreOffice{}, gnumeric{false, true};
    const struct {
        ValueAttributes a;
        bool formula;
        DateCount count;
        runtime::Variant value;
        bool truthShown;
        const char* unreadable;
    } cases[] = {
        // LibreOffice's BOOLEAN format over a number: the number, shown as a truth value.
        {attributes("boolean", "boolean", "1234.567"), false, libreOffice,
         runtime::Variant(1234.567), true, ""},
        {attributes("boolean", "boolean", "true"), false, libreOffice, runtime::Variant(true),
         false, ""},
        {attributes("boolean", "boolean", "0"), false, libreOffice, runtime::Variant(false), false,
         ""},
        {attributes("boolean", "boolean", "yes"), false, libreOffice, runtime::Variant(), false,
         "the boolean yes"},
        // A number past the dates LibreOffice holds, which it writes having lost it.
        {attributes("date", "date", "-000-32768-01-01T00:00:00"), false, libreOffice,
         runtime::Variant(), false, "the date -000-32768-01-01T00:00:00"},
        // Gnumeric's 1900-02-29: serial 60 where Gnumeric wrote it, a formula's left without a
        // value, any other writer's said.
        {attributes("date", "date", ""), false, gnumeric, runtime::Variant(60.0), false, ""},
        {attributes("date", "date", ""), true, gnumeric, runtime::Variant(), false, ""},
        {attributes("date", "date", ""), true, libreOffice, runtime::Variant(), false, ""},
        {attributes("date", "date", ""), false, libreOffice, runtime::Variant(), false,
         "an empty date"},
        {attributes("float", "number", "1e999"), false, libreOffice, runtime::Variant(), false,
         "the float 1e999"},
        {attributes("currency", "number", nullptr), true, libreOffice, runtime::Variant(), false,
         "a currency without its value"},
        {attributes("time", "time", "PT12 hours"), false, libreOffice, runtime::Variant(), false,
         "the time PT12 hours"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.type + " formula=" + std::to_string(c.formula));
        excel::ods::CellValueRead read = excel::ods::ValueOf(c.a, "", c.formula, c.count);
        EXPECT_EQ(read.value.VarType(), c.value.VarType());
        EXPECT_EQ(read.value, c.value);
        EXPECT_EQ(read.truthShown, c.truthShown);
        EXPECT_EQ(read.unreadable, c.unreadable);
    }
}

}  // namespace
