// Number formats against a second opinion: a workbook of one value a row under its format, made
// by openpyxl, goes through xlhost run to a CSV of what the cells show and through LibreOffice
// (headless) to its CSV of the cells "as shown"; both must show the table's text. Where
// LibreOffice shows otherwise than the spreadsheet program the host stands in for, the case is
// decided for the host and the row says what LibreOffice shows. One conversion for the whole
// table. The same table goes through LibreOffice's .ods of the workbook, whose number styles say
// each format as LibreOffice writes it (conditions, texts among the digits, fills, fractions,
// engineering exponents, currency symbols, its written-out General), and a second table of number
// styles written by hand takes each element and attribute the .ods reader meets, some of them
// missing, to both programs. Skipped where LibreOffice is not installed; scripts/deps installs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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
    // What both show of LibreOffice's .ods of the book where it differs from `shown` (its number
    // style cannot say all the format says); what LibreOffice alone shows of it where that differs
    // from what it shows of the .xlsx.
    const char* ods = nullptr;
    const char* odsLibreOffice = nullptr;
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
    // LibreOffice's .ods keeps no text after a fraction.
    {"1.5", "# ?/4 \"in\"", "1 2/4 in", nullptr, "1 2/4"},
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
    // Its .ods keeps no blank places before the digits.
    {"1.5", "?\?0.0?", "  1.5 ", nullptr, "1.5 "},
    {"2138", "00000", "02138"},
    {"9.99", "[$$-409]#,##0.00", "$9.99"},
    {"9.99", "[$\xE2\x82\xAC-407] #,##0.00", "\xE2\x82\xAC 9.99"},
    {"'abc", "@", "abc"},
    {"2138", "@", "2138"},
    // A format of one section for texts shows a number as General does.
    {"1234.5", "@\" units\"", "1234.5"},
    {"'abc", "@\" units\"", "abc units"},
    // General where the column is wide enough: small numbers without an exponent while their
    // digits fit in 16 decimals.
    {"0.000001234", "General", "0.000001234"},
    {"-0.0000001", "General", "-0.0000001"},
    {"0.00000000123", "General", "0.00000000123"},
    {"0.0000123", "General", "0.0000123"},
    {"0.00005", "General", "0.00005"},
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
    // Its .ods has no month's first letter, nor a small "A/P".
    {"45366", "mmmmm", "M", nullptr, "Mar"},
    {"45366.75", "h:mm AM/PM", "6:00 PM"},
    {"0.5208333333333334", "h:mm:ss AM/PM", "12:30:00 PM"},
    {"45366.75", "yyyy-mm-dd hh:mm:ss", "2024-03-15 18:00:00"},
    // The spreadsheet program shows no date before its first: LibreOffice counts back.
    {"-1", "m/d/yyyy", "########", "12/29/1899"},
    // "A/P" as written, where LibreOffice writes a small letter.
    {"0.75", "h:mm A/P", "6:00 P", "6:00 p", "6:00 PM"},
    // Durations.
    {"1.5", "[h]:mm:ss", "36:00:00"},
    {"-1.5", "[h]:mm:ss", "-36:00:00"},
    {"-1.23456", "[h]:mm:ss.0", "-29:37:46.0"},  // not a whole minute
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
    // The .ods's section begins with a blank, which LibreOffice leaves out before a currency.
    {"1234.567", "builtin 42", " $1,235 ", nullptr, nullptr, "$1,235 "},
    {"0", "builtin 43", " -   ", nullptr, " - "},
    {"-1234.567", "builtin 44", " $(1,234.57)", nullptr, nullptr, "$(1,234.57)"},
    {"0.0208", "builtin 45", "29:57"},
    {"1.5", "builtin 46", "36:00:00"},
    {"0.0006", "builtin 47", "00:51.8"},
    {"12345", "builtin 48", "12.3E+3"},
    {"'02138", "builtin 49", "02138"},
};

// Number styles of an .ods written by hand ("NAME" stands for the style's name), each element and
// attribute the .ods reader meets, some of them missing as LibreOffice reads that.
struct OdsStyle {
    const char* value;
    const char* style;
    const char* shown;                  // by both
    const char* libreOffice = nullptr;  // what LibreOffice shows where it differs
};

const OdsStyle kOdsStyles[] = {
    // LibreOffice's written-out General: integer digits without decimal places. A number of no
    // attributes has the locale's two decimals, and digits missing are none.
    {"2.3333333333", R"(<number:number-style style:name="NAME"><number:number
         number:min-integer-digits="1"/></number:number-style>)",
     "2.3333333333"},
    {"2.3333333333", R"(<number:number-style style:name="NAME"><number:number
         number:min-integer-digits="3"/></number:number-style>)",
     "2.3333333333"},
    {"2.3333333333", R"(<number:number-style style:name="NAME"><number:number/>
         </number:number-style>)",
     "2.33"},
    {"0.5", R"(<number:number-style style:name="NAME"><number:number number:decimal-places="2"/>
         </number:number-style>)",
     ".50"},
    // Decimals left out when zero, as older LibreOffice wrote them, and blanks in their place.
    {"1.5", R"(<number:number-style style:name="NAME"><number:number number:decimal-places="3"
         number:min-integer-digits="1" number:decimal-replacement=""/></number:number-style>)",
     "1.5"},
    {"1.5", R"(<number:number-style style:name="NAME"><number:number number:decimal-places="3"
         number:min-decimal-places="1" number:min-integer-digits="1"
         number:decimal-replacement=" "/></number:number-style>)",
     "1.5  "},
    // Texts among the digits, after them, beyond them, and a quote in a text.
    {"123456789", R"(<number:number-style style:name="NAME"><number:number
         number:decimal-places="0" number:min-integer-digits="9"><number:embedded-text
         number:position="4">-</number:embedded-text><number:embedded-text
         number:position="6">-</number:embedded-text></number:number></number:number-style>)",
     "123-45-6789"},
    {"5551234567", R"(<number:number-style style:name="NAME"><number:text>(</number:text>
         <number:number number:decimal-places="0" number:min-integer-digits="0"><number:embedded-text
         number:position="7">) </number:embedded-text><number:embedded-text
         number:position="4">-</number:embedded-text></number:number></number:number-style>)",
     "(555) 123-4567"},
    {"1234567.5", R"(<number:number-style style:name="NAME"><number:number
         number:decimal-places="1" number:min-integer-digits="1" number:grouping="true">
         <number:embedded-text number:position="0">x</number:embedded-text></number:number>
         </number:number-style>)",
     "1,234,567x.5"},
    {"1234567.5", R"(<number:number-style style:name="NAME"><number:number
         number:decimal-places="1" number:min-integer-digits="1" number:grouping="true">
         <number:embedded-text number:position="2">x</number:embedded-text></number:number>
         </number:number-style>)",
     "12345x67.5"},
    {"42", R"(<number:number-style style:name="NAME"><number:number number:decimal-places="0"
         number:min-integer-digits="5"><number:embedded-text number:position="8">=</number:embedded-text>
         </number:number></number:number-style>)",
     "=00042"},
    {"5", R"(<number:number-style style:name="NAME"><number:number number:decimal-places="0"
         number:min-integer-digits="1"/><number:text> items (</number:text><number:text>"q"</number:text>
         <number:text>)</number:text></number:number-style>)",
     "5 items (\"q\")"},
    // A fill, a scale, a percentage.
    {"42",
     R"(<number:number-style style:name="NAME"><number:fill-character>*</number:fill-character>
         <number:number number:decimal-places="0" number:min-integer-digits="1"/>
         </number:number-style>)",
     "42"},
    {"1234.5", R"(<number:number-style style:name="NAME"><number:number number:decimal-places="1"
         number:min-integer-digits="1" number:display-factor="1000"/><number:text>K</number:text>
         </number:number-style>)",
     "1.2K"},
    {"0.256", R"(<number:percentage-style style:name="NAME"><number:number
         number:decimal-places="1" number:min-integer-digits="1"/><number:text>%</number:text>
         </number:percentage-style>)",
     "25.6%"},
    // Scientific numbers: General without decimal places or an exponent's digits; an exponent
    // without its sign where it is not negative.
    {"12345.678", R"(<number:number-style style:name="NAME"><number:scientific-number/>
         </number:number-style>)",
     "12345.678"},
    {"12345.678", R"(<number:number-style style:name="NAME"><number:scientific-number
         number:decimal-places="2" number:min-integer-digits="1"/></number:number-style>)",
     "12345.678"},
    {"12345.678", R"(<number:number-style style:name="NAME"><number:scientific-number
         number:decimal-places="2" number:min-integer-digits="1" number:min-exponent-digits="3"/>
         </number:number-style>)",
     "1.23E+004"},
    {"12345", R"(<number:number-style style:name="NAME"><number:scientific-number
         number:decimal-places="1" number:min-integer-digits="1" number:min-exponent-digits="1"
         number:forced-exponent-sign="false"/></number:number-style>)",
     "1.2E4"},
    {"0.000123", R"(<number:number-style style:name="NAME"><number:scientific-number
         number:decimal-places="1" number:min-integer-digits="1" number:min-exponent-digits="1"
         number:forced-exponent-sign="false"/></number:number-style>)",
     "1.2E-4"},
    // Fractions: General without a numerator's digits or anything of a denominator; a whole part
    // only with integer digits; a denominator of digits as many as its largest has.
    {"2.5", R"(<number:number-style style:name="NAME"><number:fraction/></number:number-style>)",
     "2.5"},
    {"2.5", R"(<number:number-style style:name="NAME"><number:fraction
         number:min-numerator-digits="1"/></number:number-style>)",
     "2.5"},
    {"2.5", R"(<number:number-style style:name="NAME"><number:fraction
         number:min-numerator-digits="1" number:min-denominator-digits="1"/></number:number-style>)",
     "5/2"},
    {"2.5", R"(<number:number-style style:name="NAME"><number:fraction
         number:min-integer-digits="0" number:min-numerator-digits="1"
         number:min-denominator-digits="1"/></number:number-style>)",
     "2 1/2"},
    {"3.14159", R"(<number:number-style style:name="NAME"><number:fraction
         number:min-integer-digits="0" number:min-numerator-digits="1"
         number:max-denominator-value="99"/></number:number-style>)",
     "3 14/99"},
    {"1234.5", R"(<number:number-style style:name="NAME"><number:fraction
         number:min-integer-digits="1" number:grouping="true" number:min-numerator-digits="1"
         number:denominator-value="2"/></number:number-style>)",
     "1,234 1/2"},
    // Currency symbols: of a language, and the locale's own.
    {"9.99", R"(<number:currency-style style:name="NAME"><number:currency-symbol
         number:language="de" number:country="DE">€</number:currency-symbol><number:text> </number:text>
         <number:number number:decimal-places="2" number:min-integer-digits="1"
         number:grouping="true"/></number:currency-style>)",
     "€ 9.99"},
    {"9.99", R"(<number:currency-style style:name="NAME"><number:currency-symbol/><number:number
         number:decimal-places="2" number:min-integer-digits="1"/></number:currency-style>)",
     "$9.99"},
    // Three conditions, where the format has room for two: the third is left out, and 0 shows
    // through the section of the numbers of neither. LibreOffice takes no such style and shows the
    // number.
    {"0", R"(<number:number-style style:name="NAME"><number:text>other</number:text><style:map
         style:condition="value()&gt;100" style:apply-style-name="NAME-1"/><style:map
         style:condition="value()&lt;-100" style:apply-style-name="NAME-2"/><style:map
         style:condition="value()=0" style:apply-style-name="NAME-3"/></number:number-style>
         <number:number-style style:name="NAME-1"><number:text>big</number:text>
         </number:number-style><number:number-style style:name="NAME-2">
         <number:text>small</number:text></number:number-style>
         <number:number-style style:name="NAME-3"><number:text>zero</number:text>
         </number:number-style>)",
     "other", "0"},
    // A condition of its own, unequal.
    {"3", R"(<number:number-style style:name="NAME"><number:text>zero</number:text><style:map
         style:condition="value()!=0" style:apply-style-name="NAME-1"/></number:number-style>
         <number:number-style style:name="NAME-1"><number:text>not zero</number:text>
         </number:number-style>)",
     "not zero"},
};

// Writes the styles, one a line ("value<TAB>style"), as a flat .ods of one value a row, for
// tests/fixtures/ods/pack_ods.py to pack by hand.
constexpr const char* kMakeFlatOds = R"(
import sys
NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
      'xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"')
styles, rows = '', ''
for i, line in enumerate(sys.stdin.read().splitlines()):
    value, style = line.split('\t', 1)
    styles += style.replace('NAME', 'N%d' % i)
    styles += '<style:style style:name="ce%d" style:family="table-cell" ' \
              'style:data-style-name="N%d"/>' % (i, i)
    rows += '<table:table-row><table:table-cell table:style-name="ce%d" ' \
            'office:value-type="float" office:value="%s"/></table:table-row>' % (i, value)
print(('<?xml version="1.0" encoding="UTF-8"?><office:document %s office:version="1.3">'
       '<office:automatic-styles>%s</office:automatic-styles><office:body><office:spreadsheet>'
       '<table:table table:name="Styles">%s</table:table></office:spreadsheet></office:body>'
       '</office:document>') % (NS, styles, rows))
)";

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

// LibreOffice's CSV of the cells "as shown", for en-US.
constexpr const char* kShownCsv =
    "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true,false,false";

// The first field of a CSV's row, "(none)" past its end.
std::string At(const qiptest::Grid& grid, size_t row) {
    return row < grid.size() && !grid[row].empty() ? grid[row][0] : std::string("(none)");
}

// The host's CSV of a workbook in the test's home, as rows.
qiptest::Grid ShownByHost(const std::string& book) {
    const std::string csv = qiptest::HomePath(book + ".csv");
    Result host = qiptest::RunProcess(XLHOST, {"run", qiptest::HomePath(book), "--out", csv});
    EXPECT_EQ(host.rc, 0) << book << ": " << host.err;
    return qiptest::ReadGrid(qiptest::ReadTextFile(csv));
}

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
    // LibreOffice's .ods of the book says each format as its number styles do.
    Result ods = qiptest::Soffice("ods", {"formats.xlsx"});
    ASSERT_EQ(ods.rc, 0) << ods.err;
    std::filesystem::rename(qiptest::HomePath("lo/formats.ods"),
                            qiptest::HomePath("lo-formats.ods"));
    Result lo = qiptest::Soffice(kShownCsv, {"formats.xlsx", "lo-formats.ods"});
    ASSERT_EQ(lo.rc, 0) << lo.err;
    const qiptest::Grid byHost = ShownByHost("formats.xlsx");
    const qiptest::Grid byLibreOffice =
        qiptest::ReadGrid(qiptest::ReadTextFile(qiptest::HomePath("lo/formats.csv")));
    const qiptest::Grid odsByHost = ShownByHost("lo-formats.ods");
    const qiptest::Grid odsByLibreOffice =
        qiptest::ReadGrid(qiptest::ReadTextFile(qiptest::HomePath("lo/lo-formats.csv")));
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const Case& c = kCases[i];
        SCOPED_TRACE(std::string(c.value) + " under " + c.format);
        const char* libreOffice = c.libreOffice ? c.libreOffice : c.shown;
        EXPECT_EQ(At(byHost, i), c.shown);
        EXPECT_EQ(At(byLibreOffice, i), libreOffice);
        EXPECT_EQ(At(odsByHost, i), c.ods ? c.ods : c.shown) << "of LibreOffice's .ods";
        EXPECT_EQ(At(odsByLibreOffice, i), c.odsLibreOffice ? c.odsLibreOffice
                                           : c.ods          ? c.ods
                                                            : libreOffice)
            << "of LibreOffice's .ods";
    }
    EXPECT_EQ(byHost.size(), std::size(kCases));
}

TEST_F(NumberFormats, NumberStylesOfAnOdsShowAsLibreOfficeShowsThem) {
    std::string lines;
    for (const OdsStyle& s : kOdsStyles) {
        std::string style = s.style;
        std::replace(style.begin(), style.end(), '\n', ' ');
        lines += std::string(s.value) + "\t" + style + "\n";
    }
    Result flat = qiptest::RunProcess("/usr/bin/python3", {"-c", kMakeFlatOds}, lines);
    ASSERT_EQ(flat.rc, 0) << flat.err;
    const std::string pack =
        (qiptest::SourceDir() / "tests" / "fixtures" / "ods" / "pack_ods.py").string();
    Result made =
        qiptest::RunProcess("/usr/bin/python3", {pack, qiptest::HomePath("styles.ods")}, flat.out);
    ASSERT_EQ(made.rc, 0) << made.err;
    Result lo = qiptest::Soffice(kShownCsv, {"styles.ods"});
    ASSERT_EQ(lo.rc, 0) << lo.err;
    const qiptest::Grid byHost = ShownByHost("styles.ods");
    const qiptest::Grid byLibreOffice =
        qiptest::ReadGrid(qiptest::ReadTextFile(qiptest::HomePath("lo/styles.csv")));
    for (size_t i = 0; i < std::size(kOdsStyles); ++i) {
        SCOPED_TRACE(std::string(kOdsStyles[i].value) + " under " + kOdsStyles[i].style);
        EXPECT_EQ(At(byHost, i), kOdsStyles[i].shown);
        EXPECT_EQ(At(byLibreOffice, i),
                  kOdsStyles[i].libreOffice ? kOdsStyles[i].libreOffice : kOdsStyles[i].shown);
    }
}

}  // namespace
