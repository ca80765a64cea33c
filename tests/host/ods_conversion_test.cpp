// .ods books converted to .xlsx by the host, compared with LibreOffice's own .xlsx of the same
// books: values (truth values and error results of formulas among them), formulas and their
// functions' names (of OpenDocument's grammar, of OpenOffice.org's and of Gnumeric's), defined
// names, print areas and titles, number formats, formatting, links, hidden sheets and column
// widths. Where LibreOffice's .xlsx is wrong (it writes OpenDocument's union
// operator and its own name of a function, draws a double line as a thin one, leaves a link naming
// a sheet it renamed, writes a second print area for a sheet), the case says what the host writes
// instead. Skipped where LibreOffice is not installed.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/client_programs.h"
#include "tests/support/child_process.h"
#include "tests/support/test_home.h"

namespace {

using Result = qiptest::ProcessResult;
using Facts = std::map<std::string, std::string>;
namespace fs = std::filesystem;

std::string Fixture(const std::string& name) {
    return (qiptest::SourceDir() / "tests" / "fixtures" / "ods" / name).string();
}

// What tests/fixtures/ods/dump_xlsx.py prints of an .xlsx, by its keys.
Facts Dump(const std::string& xlsx) {
    Result r = qiptest::RunProcess("/usr/bin/python3", {Fixture("dump_xlsx.py"), xlsx});
    EXPECT_EQ(r.rc, 0) << xlsx << ": " << r.err;
    Facts facts;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::string key = line.substr(0, tab), value = line.substr(tab + 1);
        // A name's key holds its scope and name; its text is the value.
        if (key == "name") {
            size_t second = value.find('\t');
            key = "name " + value.substr(0, second);
            value = value.substr(second + 1);
        } else if (key == "sheet") {
            key = "sheet " + value;
            value = "yes";
        }
        facts[key] = value;
    }
    return facts;
}

// A number format as it shows: quotes and escapes, and the case of colour names, aside.
std::string Shown(const std::string& format) {
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '"') continue;
        if (format[i] == '\\' && i + 1 < format.size()) ++i;
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(format[i])));
    }
    return out;
}

struct Book {
    const char* name;
    // Packed into an .ods by hand as it is (a grammar LibreOffice reads but no longer writes),
    // not saved by LibreOffice.
    bool packed;
    // What the host writes where it differs from LibreOffice's .xlsx, by key: "" when the host
    // writes nothing there; "*" for a key compared with neither.
    std::map<std::string, std::string> decided;
    // What the host's standard error says.
    std::vector<std::string> said;
};

class OdsConversion : public ::testing::Test {
  protected:
    void SetUp() override {
        if (qiptest::RunShell("command -v soffice >/dev/null").rc != 0)
            GTEST_SKIP() << "LibreOffice (soffice) is not installed: scripts/deps installs it";
    }
};

TEST_F(OdsConversion, TheHostsXlsxShowsWhatLibreOfficesShows) {
    const Book books[] = {
        {"formats",
         false,
         {// The .ods's own default font (LibreOffice writes its metric twin, Arial).
          {"font", "Liberation Sans 10.0"},
          // A double line (LibreOffice's .xlsx has a thin one).
          {"Formats!A2.bottom", "double"},
          // One print area a sheet: LibreOffice's .xlsx has a second, of the .ods's named print
          // range, which the spreadsheet program refuses.
          {"name My Formats!_xlnm.Print_Area#2", ""},
          // Both of the table's print ranges (a reader takes LibreOffice's second print area, the
          // named one, which the fixture gives the first range alone).
          {"My Formats.print", "['$A$1:$B$2', '$D$4']"}},
         // Comments on several sheets, counted over all of them; nothing else, the print areas
         // and the hidden sheet kept.
         {": 1 text with formatted parts, 5 comments\n"}},
        {"formulas",
         false,
         {{"font", "Liberation Sans 10.0"},
          // LibreOffice writes B, which only it knows; the format names the function so.
          {"Formulas!F5.formula", "=_xlfn.BINOM.DIST.RANGE(10,0.5,3)"},
          // The union is a list in parentheses (LibreOffice writes OpenDocument's "~").
          {"Formulas!B2.formula", "=SUM((A1,B1:C1))"},
          // A formula into another file keeps its value.
          {"Formulas!C4.formula", ""},
          {"Formulas!C4.value", "*"},
          {"Formulas!C4.link", "*"},
          // A name into another file is named with the formula that uses it.
          {"name !Outside", "*"},
          {"Formulas!D3.formula", "*"},
          {"Formulas!D3.value", "*"}},
         {"formula the .xlsx format cannot say, kept as its value (the first in Formulas!C4)",
          "defined name the .xlsx format cannot say (Outside, used by Formulas!D3)"}},
        {"openoffice",
         true,
         {{"font", "Calibri 11.0"},
          // A formula of a grammar no program knows keeps its value.
          {"Old!E2.formula", ""},
          {"Old!E2.value", "*"},
          // LibreOffice gives the cell of RRI a percentage's format of its own, which the .ods
          // does not give it.
          {"Old!D2.format", ""}},
         {"formula the .xlsx format cannot say, kept as its value (the first in Old!E2)"}},
        {"sheet-names",
         false,
         {{"font", "Liberation Sans 10.0"},
          // Two names the format cuts to one: the second is saved as "... (2)", and what named
          // it names that (LibreOffice's "-1" suffix leaves its link naming the old name).
          {"sheet A sheet name that is longer t-1", ""},
          {"A sheet name that is longer t-1!A1.value", ""},
          {"sheet A sheet name that is longer (2)", "yes"},
          {"A sheet name that is longer (2)!A1.value", "8.0"},
          {"Refs!B1.formula", "='A sheet name that is longer (2)'!A1*2"},
          {"name !Far", "'A sheet name that is longer (2)'!$A$1"},
          {"Refs!D1.link", "#'A sheet name that is longer (2)'!A1"},
          // Both sheets of a reference across them by their new names, in quotes together.
          {"Refs!E1.formula",
           "=SUM('A sheet name that is longer tha:A sheet name that is longer (2)'!A1)"}},
         {"sheet \"A sheet name that is longer than the format allows\" (saved as \"A sheet name "
          "that is longer tha\"",
          "sheet \"A sheet name that is longer than the format allows, too\" (saved as \"A sheet "
          "name that is longer (2)\""}},
        // Dates counted from 1904-01-01: a book of the 1904 date system, its numbers as it holds
        // them.
        {"dates1904", false, {{"font", "Liberation Sans 10.0"}}, {}},
        // Dates counted from 1950-01-01, which the format cannot say: the dates show as they did
        // (LibreOffice's .xlsx keeps their numbers, counted from 1900 they show other days), the
        // numbers stay, and the run names the change.
        {"dates1950",
         false,
         {{"font", "Liberation Sans 10.0"},
          {"Dates!A1.value", "datetime.datetime(2024, 3, 15, 0, 0)"},
          {"Dates!E1.value", "datetime.datetime(1950, 1, 1, 0, 0)"},
          {"Dates!F1.value", "datetime.datetime(2024, 3, 16, 0, 0)"}},
         {": 1 date system counting from 1950-01-01 (its dates show as they did, counted from "
          "1900; a number computed from a date changes)\n"}},
        // Values past what a date shows, kept as the numbers they are: a date past 9999, and
        // lengths of time LibreOffice writes past its range and reads as 0. One of year 1 and
        // 1899-12-30 count from the null date as LibreOffice counts them.
        {"values",
         true,
         {{"font", "Calibri 11.0"},
          {"Values!D1.value", "-89478485.33333333"},
          {"Values!E1.value", "123456789.0"},
          {"Values!B2.value", "'#VALUE!'"}},
         {}},
        // Header rows and columns (print titles, quoted as print areas are), links at one cell
        // of two sheets, a run of 2,000 blanks: all as LibreOffice's .xlsx has them.
        {"print-titles", false, {{"font", "Liberation Sans 10.0"}}, {}},
        // Sheets "Data" and "DATA", which other writers than LibreOffice make: what names either
        // means the first, as LibreOffice reads it (1, not the second's 2), but for the second's
        // own print area. The second is saved as "... (2)" where LibreOffice's .xlsx has "_2".
        {"sheet-cases",
         true,
         {{"font", "Liberation Sans 10.0"},
          {"sheet DATA_2", ""},
          {"DATA_2!A1.value", ""},
          {"DATA_2.print", ""},
          {"name DATA_2!_xlnm.Print_Area", ""},
          {"sheet DATA (2)", "yes"},
          {"DATA (2)!A1.value", "2.0"},
          {"DATA (2).print", "['$A$1']"},
          {"name DATA (2)!_xlnm.Print_Area", "'DATA (2)'!$A$1"}},
         {"sheet \"DATA\" (saved as \"DATA (2)\": its name differs from \"Data\" in case alone, "
          "so formulas, names and links that name it mean \"Data\", as in LibreOffice)"}},
        // Truth values LibreOffice saved as numbers, its error results ("Err:502"), functions of
        // Gnumeric's names and references across sheets, as the format says them.
        {"results",
         true,
         {{"font", "Liberation Sans 10.0"},
          // LibreOffice gives IRR a percentage's format of its own.
          {"Results!C2.format", ""},
          // LibreOffice knows no names of Gnumeric's: it writes them as they stand, in small
          // letters, and shows #NAME?.
          {"Results!A3.formula", "=_xlfn.CEILING.MATH(2.5)"},
          {"Results!A3.value", "3.0"},
          {"Results!B3.formula", "=NETWORKDAYS.INTL(45000,45010)"},
          {"Results!B3.value", "8.0"},
          {"Results!C3.formula", "=_xlfn.FORECAST.ETS(5,{1,2,3,4},{1,2,3,4})"},
          {"Results!C3.value", "5.0"},
          {"Results!D3.formula", "=ISO.CEILING(2.5)"},
          {"Results!D3.value", "3.0"},
          {"Results!E3.formula", "=_xlfn.FORMULATEXT(A1)"},
          {"Results!E3.value", "1.0"},
          // The sheets before one "!", in quotes together (LibreOffice quotes each, and gives a
          // cell as a block of one).
          {"Results!A4.formula", "=SUM(Jan:Feb!A1)"},
          {"Results!B4.formula", "=SUM('Jan 1:Feb'!A1:B2)"}},
         {}},
        // Parts of number formats that only LibreOffice shows (a quarter, a week, a number in
        // words, an era, decimals replaced by "--"): named, each format without them.
        {"lo-formats",
         false,
         {{"font", "Liberation Sans 10.0"},
          {"Parts!A1.format", " yyyy"},
          {"Parts!B1.format", ""},
          {"Parts!C1.format", "0"},
          {"Parts!D1.format", " yy"},
          {"Parts!E1.format", "#,##0.##"},
          {"Parts!F1.format", " yyyy"}},
         {": 5 number format parts only LibreOffice shows (the first a quarter, in Parts!A1)\n"}},
        // Number formats of empty sections ("0;;", ";;;"), as LibreOffice's .xlsx has them.
        {"sections", false, {{"font", "Liberation Sans 10.0"}}, {}},
        // Names whose references count from their base cell. LibreOffice's .xlsx has #REF! for
        // one that counts back; the format stores it around the grid from A1. One that names no
        // sheet is no stored name's (LibreOffice's .xlsx makes it a name of the sheet, #REF!).
        {"relative-names",
         false,
         {{"font", "Liberation Sans 10.0"},
          {"name !LeftCell", "Main!XFD1"},
          {"name Main!Here", ""},
          {"Main!E1.formula", "*"},
          {"Main!E1.value", "*"}},
         {"defined name the .xlsx format cannot say (Here, used by Main!E1)"}},
        // Dates before 1900 and times of day under date formats, counted from the null date as
        // LibreOffice counts them; a number under its BOOLEAN format; and a number past the dates
        // it holds, which it wrote having lost it (its .xlsx has 0): the host keeps the cell
        // empty and says so.
        {"lo-dates",
         false,
         {{"font", "Liberation Sans 10.0"}, {"Dates!B2.value", ""}},
         {"1 cell whose value cannot be read, kept empty (Dates!B2: the date "
          "-000-32768-01-01T00:00:00)"}},
        // Such values as Gnumeric writes them, counted as the spreadsheet counts before 1900 too
        // (1899-12-31T12:00 is 0.5, 1899-12-30 is -1, 1776-10-15 is -45001: the numbers it
        // held, which a reader counting from the null date shows a day earlier), and its
        // 1900-02-29 an empty date: serial 60 (1900-02-28 to openpyxl, which has no such day),
        // a formula's value left out. LibreOffice takes the dates for its own count.
        {"gnumeric-dates",
         true,
         {{"font", "Liberation Sans 10.0"},
          {"Gnumeric!A1.value", "datetime.time(12, 0)"},
          {"Gnumeric!B1.value", "datetime.time(0, 0)"},
          {"Gnumeric!C1.value", "datetime.datetime(1899, 12, 29, 0, 0)"},
          {"Gnumeric!D1.value", "datetime.datetime(1776, 10, 14, 0, 0)"},
          {"Gnumeric!E1.value", "datetime.datetime(1900, 2, 28, 0, 0)"},
          {"Gnumeric!F1.value", "None"}},
         {}},
    };
    std::vector<std::string> fods;
    for (const Book& b : books) {
        if (b.packed) continue;
        fs::copy_file(Fixture(std::string(b.name) + ".fods"),
                      qiptest::HomePath(std::string(b.name) + ".fods"));
        fods.push_back(std::string(b.name) + ".fods");
    }
    // The .ods books as LibreOffice saves them, or as packed by hand, then its own .xlsx of each.
    Result ods = qiptest::Soffice("ods", fods);
    ASSERT_EQ(ods.rc, 0) << ods.err;
    for (const Book& b : books) {
        if (!b.packed) continue;
        Result packed = qiptest::RunProcess(
            "/usr/bin/python3",
            {Fixture("pack_ods.py"), qiptest::HomePath("lo/" + std::string(b.name) + ".ods")},
            qiptest::ReadTextFile(Fixture(std::string(b.name) + ".fods")));
        ASSERT_EQ(packed.rc, 0) << packed.err;
    }
    std::vector<std::string> odsFiles;
    for (const Book& b : books) odsFiles.push_back("lo/" + std::string(b.name) + ".ods");
    Result xlsx = qiptest::Soffice("xlsx", odsFiles);
    ASSERT_EQ(xlsx.rc, 0) << xlsx.err;
    for (const Book& b : books) {
        SCOPED_TRACE(b.name);
        // Beside its .ods, so that a relative link means the same file.
        const std::string out = qiptest::HomePath(std::string("lo/host-") + b.name + ".xlsx");
        Result run = qiptest::RunProcess(
            XLHOST, {"run", qiptest::HomePath("lo/" + std::string(b.name) + ".ods"), "--out", out});
        ASSERT_EQ(run.rc, 0) << run.err;
        for (const std::string& said : b.said)
            EXPECT_NE(run.err.find(said), std::string::npos) << said << "\n" << run.err;
        // Every name is the format's: none is left out.
        EXPECT_EQ(run.err.find("does not take"), std::string::npos) << run.err;
        Facts host = Dump(out), lo = Dump(qiptest::HomePath(std::string("lo/") + b.name + ".xlsx"));
        ASSERT_FALSE(lo.empty());
        for (const auto& [key, expected] : b.decided) {
            if (expected == "*") continue;
            auto it = host.find(key);
            EXPECT_EQ(it == host.end() ? "" : it->second, expected) << key;
        }
        auto compared = [&](const Facts& from, const Facts& other, bool fromHost) {
            for (const auto& [key, value] : from) {
                if (b.decided.count(key)) continue;
                auto it = other.find(key);
                ASSERT_NE(it, other.end())
                    << key << " is only in " << (fromHost ? "the host's" : "LibreOffice's");
                const std::string& mine = fromHost ? value : it->second;
                const std::string& theirs = fromHost ? it->second : value;
                if (key.find(".width.") != std::string::npos)
                    EXPECT_NEAR(std::stod(mine), std::stod(theirs), std::stod(theirs) * 0.01)
                        << key;
                else if (key.ends_with(".format"))
                    EXPECT_EQ(Shown(mine), Shown(theirs)) << key;
                else
                    EXPECT_EQ(mine, theirs) << key;
            }
        };
        compared(lo, host, false);
        compared(host, lo, true);
    }
    // A CSV of the active sheet names what changes the texts its cells show, as an .xlsx does.
    const std::pair<const char*, const char*> csvSaid[] = {
        {"lo-formats",
         "not kept in the CSV output: 5 number format parts only LibreOffice shows (the first a "
         "quarter, in Parts!A1)\n"},
        {"lo-dates",
         "not kept in the CSV output: 1 cell whose value cannot be read, kept empty (Dates!B2: the "
         "date -000-32768-01-01T00:00:00)\n"},
    };
    for (const auto& [name, said] : csvSaid) {
        Result run = qiptest::RunProcess(
            XLHOST, {"run", qiptest::HomePath("lo/" + std::string(name) + ".ods")});
        ASSERT_EQ(run.rc, 0) << run.err;
        EXPECT_NE(run.err.find(said), std::string::npos) << name << ": " << run.err;
    }
}

}  // namespace
