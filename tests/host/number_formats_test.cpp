// Number formats against a second opinion: a workbook of one value a row under its format, made
// by openpyxl, goes through xlhost run to a CSV of what the cells show and through LibreOffice
// (headless) to its CSV of the cells "as shown"; both must show the table's text. Where
// LibreOffice shows otherwise than the spreadsheet program the host stands in for, the case is
// decided for the host and the row says what LibreOffice shows. One conversion for the whole
// table. Skipped where LibreOffice is not installed; scripts/deps installs it.
#include <gtest/gtest.h>

#include <string>

#include "tests/host/client_programs.h"
#include "tests/support/child_process.h"
#include "tests/support/test_home.h"
#include "tests/support/xlsx_package.h"

namespace {

using Result = qiptest::ProcessResult;

struct Case {
    const char* value;   // a number, or a text after "'"
    const char* format;  // "builtin N": the built-in format N, written by its number alone
    const char* shown;
    const char* libreOffice = nullptr;  // what LibreOffice shows where it differs
};

const Case kCases[] = {
    // Sections and colours.
    {"1234.5", "[Red]#,##0.00", "1,234.50"},
    {"-1234.5", "#,##0.00;[Red]-#,##0.00", "-1,234.50"},
    {"-1234.5", "#,##0.00;[Red](#,##0.00)", "(1,234.50)"},
    {"0", "[Blue]0.0;[Red]-0.0;[Green]\"zero\"", "zero"},
    {"'abc", "0;0;0;[Magenta]\"<\"@\">\"", "<abc>"},
    {"'abc", "0;0;0", "abc"},
    {"-5", "[Color10]0;[Color3]-0", "-5"},
    {"-0.004", "0.00;[Red]-0.00", "-0.00"},
    {"-0.004", "0.00", "0.00"},
    {"1234.5", "\\$#,##0.00_);\\(\\$#,##0.00\\)", "$1,234.50 "},
    // Conditions.
    {"1", "[Red][>0]\"up\";[Blue][<0]\"down\";\"flat\"", "up"},
    {"-1", "[Red][>0]\"up\";[Blue][<0]\"down\";\"flat\"", "down"},
    {"0", "[Red][>0]\"up\";[Blue][<0]\"down\";\"flat\"", "flat"},
    {"150", "[>100]\"big \"0;[<=100]\"small \"0", "big 150"},
    {"50", "[>100]\"big \"0;[<=100]\"small \"0", "small 50"},
    {"-5", "[<0]\"neg\";\"pos\"", "neg"},
    {"5", "[<0]\"neg\";\"pos\"", "pos"},
    {"1234567", "[>=1000000]0.0,,\"M\";[>=1000]0.0,\"K\";0", "1.2M"},
    {"12345", "[>=1000000]0.0,,\"M\";[>=1000]0.0,\"K\";0", "12.3K"},
    {"-12345", "[>=1000000]0.0,,\"M\";[>=1000]0.0,\"K\";0", "12345"},
    {"5551234", "[<=9999999]###-####;(###) ###-####", "555-1234"},
    {"5555551234", "[<=9999999]###-####;(###) ###-####", "(555) 555-1234"},
    // Fractions, free: the nearest with at most as many digits as the denominator has places.
    {"0.5", "# ?/?", " 1/2"},
    {"1.25", "# ?/?", "1 1/4"},
    {"-1.5", "# ?/?", "-1 1/2"},
    {"0", "# ?/?", "0    "},
    {"2.5", "?/?", "5/2"},
    {"3.14159", "# ?\?/?\?", "3 14/99"},
    {"0.123", "# ?\?/?\?", "  8/65"},
    {"0.5", "# ?\?/?\?", "  1/2 "},
    {"2", "# ?\?/?\?", "2      "},
    {"12.345", "# ?\?\?/?\?\?", "12  69/200"},
    // Fractions, fixed.
    {"2.5", "# ?/2", "2 1/2"},
    {"0.5", "?/2", "1/2"},
    {"0.3", "# ?/10", " 3/10"},
    {"1.75", "# ?\?/16", "1 12/16"},
    {"0.1875", "# ?\?/16", "  3/16"},
    {"2.75", "# ?\?/100", "2 75/100"},
    {"5.25", "?/8", "42/8"},
    {"0.333", "?/3", "1/3"},
    {"-2.25", "# ?/4", "-2 1/4"},
    {"1.9999", "# ?/4", "2   "},
    {"0.25", "0 ?/4", "0 1/4"},
    {"1234.5", "#,##0 ?/2", "1,234 1/2"},
    {"1.5", "# ?/4 \"in\"", "1 2/4 in"},
    // Scaled by a thousand for each comma after the digits.
    {"12345678", "0.0,,\"M\"", "12.3M"},
    {"-12345678", "0.0,,\"M\"", "-12.3M"},
    {"500000", "0.0,,\"M\"", "0.5M"},
    {"999999", "0.0,,\"M\"", "1.0M"},
    {"12345678", "#,##0.000,\"K\"", "12,345.678K"},
    {"1234567", "#,##0,", "1,235"},
    {"1234567890123", "#,,,", "1235"},
    {"1234567", "$#,##0.00,,\"M\"", "$1.23M"},
    {"-1234567", "#,##0,,\"M\";(#,##0,,\"M\")", "(1M)"},
    {"0", "#,##0,,\" M\";-#,##0,,\" M\";\"-\"", "-"},
    // Digits, groups, percentages, exponents, currencies, texts.
    {"123456", "#,##0", "123,456"},
    {"-123456", "#,##0", "-123,456"},
    {"123456789", "#,##0", "123,456,789"},
    {"2.675", "0.00", "2.68"},
    {"0.256", "0.0%", "25.6%"},
    // A percentage too large for a number is the host's error value, where LibreOffice names a
    // format failure.
    {"1e307", "0%", "#NUM!", "#FMT"},
    {"12345.678", "0.00E+00", "1.23E+04"},
    {"12345", "##0.0E+0", "12.3E+3"},
    {"0.000123", "0.0E+00", "1.2E-04"},
    {"0.5", "#.##", ".5"},
    // The spreadsheet program keeps the decimal point of a whole number; LibreOffice drops it.
    {"12", "#.##", "12.", "12"},
    {"1.5", "?\?0.0?", "  1.5 "},
    {"2138", "00000", "02138"},
    {"9.99", "[$$-409]#,##0.00", "$9.99"},
    {"9.99", "[$\xE2\x82\xAC-407] #,##0.00", "\xE2\x82\xAC 9.99"},
    {"'abc", "@", "abc"},
    {"2138", "@", "2138"},
    // General where the column is wide enough: small numbers without an exponent while their
    // digits fit in 16 decimals.
    {"0.000001234", "General", "0.000001234"},
    {"-0.0000001", "General", "-0.0000001"},
    {"0.00000000123", "General", "0.00000000123"},
    {"0.00000123456789012", "General", "1.23456789012E-06"},
    {"1e-10", "General", "1E-10"},
    {"0.1234567890123456", "General", "0.123456789012346"},
    // From 1E+15 the spreadsheet program writes an exponent of two digits at least; LibreOffice
    // one from 1E+16, of three.
    {"1e15", "General", "1E+15", "1000000000000000"},
    {"1e16", "General", "1E+16", "1E+016"},
    // Dates and times.
    {"45366", "yyyy-mm-dd", "2024-03-15"},
    {"45366.5", "m/d/yyyy h:mm", "3/15/2024 12:00"},
    {"45366", "dddd, mmmm d, yyyy", "Friday, March 15, 2024"},
    {"45292", "[$-F800]dddd, mmmm dd, yyyy", "Monday, January 1, 2024"},
    {"45366", "d-mmm-yy", "15-Mar-24"},
    {"45366", "mmmmm", "M"},
    {"45366.75", "h:mm AM/PM", "6:00 PM"},
    {"0.5208333333333334", "h:mm:ss AM/PM", "12:30:00 PM"},
    {"45366.75", "yyyy-mm-dd hh:mm:ss", "2024-03-15 18:00:00"},
    // The spreadsheet program shows no date before its first: LibreOffice counts back.
    {"-1", "m/d/yyyy", "########", "12/29/1899"},
    // "A/P" as written, where LibreOffice writes a small letter.
    {"0.75", "h:mm A/P", "6:00 P", "6:00 p"},
    // Durations.
    {"1.5", "[h]:mm:ss", "36:00:00"},
    {"-1.5", "[h]:mm:ss", "-36:00:00"},
    {"-0.0416666666666667", "[h]:mm;(h:mm)", "(1:00)"},
    {"2.25", "[mm]:ss", "3240:00"},
    {"100.5", "[h]", "2412"},
    {"0.5", "[s]", "43200"},
    {"0.0006", "mm:ss.0", "00:51.8"},
    // A time is rounded to the second it shows, as the spreadsheet program rounds it;
    // LibreOffice cuts the rest off.
    {"0.0208333", "h:mm:ss", "0:30:00", "0:29:59"},
    {"0.99999999", "h:mm:ss", "0:00:00", "23:59:59"},
    // Built-in formats named by their number alone.
    {"2.5", "builtin 1", "3"},
    {"2.345", "builtin 2", "2.35"},
    {"1234.5678", "builtin 3", "1,235"},
    {"1234.5678", "builtin 4", "1,234.57"},
    {"1234.5", "builtin 5", "$1,235 "},
    {"-1234.5", "builtin 7", "($1,234.50)"},
    {"0.256", "builtin 9", "26%"},
    {"0.256", "builtin 10", "25.60%"},
    {"12345.678", "builtin 11", "1.23E+04"},
    {"1.25", "builtin 12", "1 1/4"},
    {"45366.75", "builtin 13", "45366  3/4 "},
    {"45366", "builtin 14", "3/15/2024"},
    {"45366", "builtin 15", "15-Mar-24"},
    {"45366", "builtin 16", "15-Mar"},
    {"45366", "builtin 17", "Mar-24"},
    {"45366.75", "builtin 18", "6:00 PM"},
    {"45366.75", "builtin 19", "6:00:00 PM"},
    {"45366.75", "builtin 20", "18:00"},
    {"45366.75", "builtin 21", "18:00:00"},
    {"45366.75", "builtin 22", "3/15/2024 18:00"},
    {"-1234.567", "builtin 37", "(1,235)"},
    {"1234.567", "builtin 38", "1,235 "},
    {"1.3", "builtin 39", "1.30 "},
    {"-1234.567", "builtin 40", "(1,234.57)"},
    {"-1234.567", "builtin 41", " (1,235)"},
    {"0", "builtin 41", " - "},
    {"1234.567", "builtin 42", " $1,235 "},
    {"0", "builtin 43", " -   "},
    {"-1234.567", "builtin 44", " $(1,234.57)"},
    {"0.0208", "builtin 45", "29:57"},
    {"1.5", "builtin 46", "36:00:00"},
    {"0.0006", "builtin 47", "00:51.8"},
    {"12345", "builtin 48", "12.3E+3"},
    {"'02138", "builtin 49", "02138"},
};

// Writes the cases, one a line ("value<TAB>format"), into A1 down of a workbook's one sheet.
constexpr const char* kMakeBook = R"(
import sys, openpyxl
from openpyxl.styles.numbers import BUILTIN_FORMATS
wb = openpyxl.Workbook()
ws = wb.active
for row, line in enumerate(sys.stdin.read().splitlines(), 1):
    value, code = line.split('\t')
    cell = ws.cell(row=row, column=1, value=value[1:] if value.startswith("'") else float(value))
    # openpyxl writes a built-in format by its number, without the format's text.
    cell.number_format = BUILTIN_FORMATS[int(code[8:])] if code.startswith('builtin ') else code
wb.save(sys.argv[1])
)";

class NumberFormats : public ::testing::Test {
  protected:
    void SetUp() override {
        if (qiptest::RunShell("command -v soffice").rc != 0)
            GTEST_SKIP() << "LibreOffice (soffice) is not installed: scripts/deps installs it";
    }
};

TEST_F(NumberFormats, TheHostShowsWhatLibreOfficeShows) {
    std::string lines;
    for (const Case& c : kCases) lines += std::string(c.value) + "\t" + c.format + "\n";
    const std::string book = qiptest::HomePath("formats.xlsx");
    Result made = qiptest::RunProcess("/usr/bin/python3", {"-c", kMakeBook, book}, lines);
    ASSERT_EQ(made.rc, 0) << made.err;
    // The built-in formats are named by number only: no format text in the styles.
    qiptest::XlsxPackage package(book);
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const std::string code = kCases[i].format;
        if (code.rfind("builtin ", 0) != 0) continue;
        const std::string cell = "A" + std::to_string(i + 1);
        EXPECT_EQ(qiptest::Attribute(package.Xf(cell), "numFmtId"), code.substr(8)) << cell;
        EXPECT_EQ(
            package.XPath("xl/styles.xml", "count(//m:numFmt[@numFmtId='" + code.substr(8) + "'])"),
            "0")
            << code;
    }

    Result host =
        qiptest::RunProcess(XLHOST, {"run", book, "--out", qiptest::HomePath("host.csv")});
    ASSERT_EQ(host.rc, 0) << host.err;
    Result lo = qiptest::Soffice(
        "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true,false,false",
        {"formats.xlsx"});
    ASSERT_EQ(lo.rc, 0) << lo.err;
    const qiptest::Grid byHost =
        qiptest::ReadGrid(qiptest::ReadTextFile(qiptest::HomePath("host.csv")));
    const qiptest::Grid byLibreOffice =
        qiptest::ReadGrid(qiptest::ReadTextFile(qiptest::HomePath("lo/formats.csv")));
    auto at = [](const qiptest::Grid& grid, size_t row) {
        return row < grid.size() && !grid[row].empty() ? grid[row][0] : std::string("(none)");
    };
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const Case& c = kCases[i];
        SCOPED_TRACE(std::string(c.value) + " under " + c.format);
        EXPECT_EQ(at(byHost, i), c.shown);
        EXPECT_EQ(at(byLibreOffice, i), c.libreOffice ? c.libreOffice : c.shown);
    }
    EXPECT_EQ(byHost.size(), std::size(kCases));
}

}  // namespace
