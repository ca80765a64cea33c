// The user's own workbooks through xlhost run and back, checked with clients the host did not
// write: LibreOffice (headless) reads a CSV as the host does, and shows in the .xlsx the host
// saved from LibreOffice's and openpyxl's workbooks the texts the host showed; openpyxl finds in
// it every value, formula, format, merge, hidden column, link, name and the active sheet that the
// workbook held. Skipped where LibreOffice is not installed; scripts/deps installs it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/host/client_programs.h"
#include "tests/support/child_process.h"
#include "tests/support/test_home.h"
#include "tests/support/xlsx_package.h"

namespace {

using Result = qiptest::ProcessResult;
namespace fs = std::filesystem;

using qiptest::Grid;
using qiptest::ReadGrid;
using qiptest::Soffice;

std::string Path(const std::string& name) {
    return qiptest::HomePath(name);
}

std::string Fixture(const std::string& name) {
    return (qiptest::SourceDir() / "tests" / "fixtures" / "books" / name).string();
}

// openpyxl's reading of a workbook's first sheet: one line a cell, "A1 n 2138" (a number),
// "A2 s 02138" (a text), "A3 b True" or "A4 d 2024-03-15 00:00:00 yyyy-mm-dd" (a date with its
// format, written without escapes), in the order of the rows.
Result CellTypes(const std::string& book) {
    return qiptest::RunProcess(
        "/usr/bin/python3",
        {"-c",
         "import sys, datetime, openpyxl\n"
         "ws = openpyxl.load_workbook(sys.argv[1], data_only=True).worksheets[0]\n"
         "for row in ws.iter_rows():\n"
         "    for c in row:\n"
         "        if c.value is None: continue\n"
         "        kind = 'b' if isinstance(c.value, bool) else 'n' if isinstance(c.value, "
         "(int, float)) else 'd' if isinstance(c.value, datetime.datetime) else 's'\n"
         "        if kind == 'd': print(c.coordinate, kind, c.value, "
         "c.number_format.replace('\\\\', ''))\n"
         "        else: print(c.coordinate, kind, repr(float(c.value)) if kind == 'n' else "
         "c.value)\n",
         book});
}

class WorkbookClients : public ::testing::Test {
  protected:
    void SetUp() override {
        if (qiptest::RunShell("command -v soffice").rc != 0)
            GTEST_SKIP() << "LibreOffice (soffice) is not installed: scripts/deps installs it";
    }
};

// A table of fields read by the host and by LibreOffice's default import (a comma separator,
// UTF-8, without "special numbers"): each field the same number, date (with its format) or text.
// Decided otherwise, and so left out: dates before 1900 or past 9999 (LibreOffice reads them, the
// host could only show "########"), dates before 1900-03-01 (LibreOffice counts them a day later
// than the spreadsheet program's 1900 date system does, and take no 1900-02-29) and seconds with a
// decimal comma (LibreOffice drops the fraction); the reader's tests hold them.
TEST_F(WorkbookClients, LibreOfficeAndTheHostReadACsvAlike) {
    const char* fields[] = {
        "02138", "10001", "-1.5", "+2", ".5", "5.", "1E+02", "-.5e-2", "\" 7\"", "\"12,5\"", "&H10",
        "&O17", "1.2.3", "TRUE", "false", "12%", "$5", "0x10", "Inf", "NaN", "1e400", "1_000", "-",
        ".", "e5", "1e", "00.50", "0012", "abc", "\"x,y\"",
        ("Montr\xC3\xA9"
         "al"),
        "12:30", "-0", "1e-5", "\"say \"\"hi\"\"\"", "2.675",
        // Group separators.
        "\"1,234\"", "\"-12,345,678.5\"", "\" +1,234 \"", "\"1234,567\"", "\"0,001\"", "\"1,234.\"",
        "\"1,234e3\"", "\"1,000,000.000\"", "\"1,23\"", "\"123,4567\"", "\"1,234,5678\"",
        "\"1,,234\"", "\",123\"", "\"123,\"", "\"-,123\"", "\".1,234\"", "\"1,234%\"", "\"$1,234\"",
        "\"1 234\"",
        // Dates and times.
        "2024-03-15", " 2024-02-29 ", "\"2024-03-15\"", "02024-03-15", "1900-03-01", "9999-12-31",
        "2024-03-15T12:30:00", "2024-03-15t23:59:59", "2024-03-15T24:00:00",
        "2024-03-15T12:30:00.5", "2024-03-15T12:30:00.123456", "2024-3-5", "2024-03-5", "24-03-15",
        "999-01-01", "2024/03/15", "03/15/2024", "3/15", "15-Mar-2024", "\"March 15, 2024\"",
        "2024-13-01", "2023-02-29", "2024-03-00", "0000-01-01", "2024-03", "+2024-03-15",
        "20240315", "2024-03-15T12:30", "2024-03-15T", "2024-03-15 12:30:00", "2024-03-15T1:30:00",
        "2024-03-15T24:00:01", "2024-03-15T12:60:00", "2024-03-15T12:30:60", "2024-03-15T12:30:00.",
        "2024-03-15T12:30:00Z", "2024-03-15T12:30:00+01:00", "1:30 PM"};
    std::string csv = "Field,Copy\n";
    for (const char* f : fields) csv += std::string(f) + "," + f + "\n";
    std::ofstream(Path("table.csv"), std::ios::binary) << csv;
    // Line ends inside quotes, of a classic Mac's file and of one ending its lines in "\r\n":
    // each a line break of its cell.
    std::ofstream(Path("mac.csv"), std::ios::binary) << "Field\r\"x\ry\"\r\"a\r\nb\"\r1\r";
    std::ofstream(Path("windows.csv"), std::ios::binary) << "Field\r\n\"x\ry\r\nz\"\r\n1\r\n";
    Result lo = Soffice("xlsx", {"table.csv", "mac.csv", "windows.csv"},
                        "CSV:44,34,76,1,,1033,false,false");
    ASSERT_EQ(lo.rc, 0) << lo.err;
    for (const char* name : {"table", "mac", "windows"}) {
        SCOPED_TRACE(name);
        const std::string out = Path(std::string("host-") + name + ".xlsx");
        Result host =
            qiptest::RunProcess(XLHOST, {"run", Path(name + std::string(".csv")), "--out", out});
        ASSERT_EQ(host.rc, 0) << host.err;
        Result byHost = CellTypes(out),
               byLibreOffice = CellTypes(Path("lo/" + std::string(name) + ".xlsx"));
        ASSERT_EQ(byHost.rc, 0) << byHost.err;
        ASSERT_EQ(byLibreOffice.rc, 0) << byLibreOffice.err;
        EXPECT_EQ(byHost.out, byLibreOffice.out);
        // Every field of the table was compared, twice.
        if (std::string(name) == "table") {
            EXPECT_GE(std::count(byHost.out.begin(), byHost.out.end(), '\n'),
                      2 * std::ssize(fields) + 2);
        }
    }
}

// Compares two workbooks as openpyxl reads them: each cell's value and cached value, number
// format (written with or without escapes), font, fill, bottom border and alignment; the merges,
// hidden columns and links of each sheet; the defined names and the active sheet. Prints one line
// a difference, then how many cells it compared.
constexpr const char* kCompare = R"(
import re, sys, openpyxl
def load(path, values):
    return openpyxl.load_workbook(path, data_only=values)
a, b = load(sys.argv[1], False), load(sys.argv[2], False)
av, bv = load(sys.argv[1], True), load(sys.argv[2], True)
skip = set(sys.argv[3].split(',')) if len(sys.argv) > 3 else set()
def plain(code):
    code = re.sub(r'\[\$([^\]-]*)-[0-9A-Fa-f]+\]', r'\1', code)
    return code.replace('\\', '').replace('"', '')
def colour(c):
    return None if c is None or c.type != 'rgb' else c.rgb[-6:]
def value(v):
    # A constant truth value is saved by LibreOffice as a formula that gives it.
    return {'=TRUE()': True, '=FALSE()': False}.get(v, v) if isinstance(v, str) else v
out = []
compared = 0
if a.active.title != b.active.title:
    out.append('active sheet %s, not %s' % (b.active.title, a.active.title))
for ws in a.worksheets:
    if ws.title not in b.sheetnames:
        out.append('no sheet ' + ws.title)
        continue
    wt = b[ws.title]
    for row in ws.iter_rows():
        for c in row:
            if c.value is None or c.coordinate in skip:
                continue
            d = wt[c.coordinate]
            compared += 1
            where = ws.title + '!' + c.coordinate
            if value(c.value) != value(d.value):
                out.append('%s holds %r, not %r' % (where, d.value, c.value))
            cached = av[ws.title][c.coordinate].value
            if cached is not None and cached != bv[ws.title][c.coordinate].value:
                out.append('%s caches %r, not %r' % (where, bv[ws.title][c.coordinate].value, cached))
            if plain(c.number_format) != plain(d.number_format):
                out.append('%s shows as %r, not %r' % (where, d.number_format, c.number_format))
            for part in ('b', 'i', 'name', 'sz'):
                if getattr(c.font, part) != getattr(d.font, part):
                    out.append('%s font %s %r, not %r' % (where, part, getattr(d.font, part), getattr(c.font, part)))
            if colour(c.font.color) not in (None, '000000') and colour(c.font.color) != colour(d.font.color):
                out.append('%s font colour %r, not %r' % (where, colour(d.font.color), colour(c.font.color)))
            if c.fill.fill_type == 'solid' and colour(c.fill.fgColor) != colour(d.fill.fgColor):
                out.append('%s fill %r, not %r' % (where, colour(d.fill.fgColor), colour(c.fill.fgColor)))
            if c.border.bottom.style != d.border.bottom.style:
                out.append('%s bottom border %r, not %r' % (where, d.border.bottom.style, c.border.bottom.style))
            if (c.alignment.horizontal or 'general') != (d.alignment.horizontal or 'general') or bool(c.alignment.wrap_text) != bool(d.alignment.wrap_text):
                out.append('%s alignment differs' % where)
            if (c.hyperlink and c.hyperlink.target) != (d.hyperlink and d.hyperlink.target):
                out.append('%s link %r, not %r' % (where, d.hyperlink and d.hyperlink.target, c.hyperlink and c.hyperlink.target))
    if set(map(str, ws.merged_cells.ranges)) != set(map(str, wt.merged_cells.ranges)):
        out.append('%s merges %s, not %s' % (ws.title, sorted(map(str, wt.merged_cells.ranges)), sorted(map(str, ws.merged_cells.ranges))))
    hidden = lambda s: sorted(k for k, v in s.column_dimensions.items() if v.hidden)
    if hidden(ws) != hidden(wt):
        out.append('%s hidden columns %s, not %s' % (ws.title, hidden(wt), hidden(ws)))
names = lambda w: sorted((n.name, n.attr_text) for n in w.defined_names.definedName)
if names(a) != names(b):
    out.append('names %s, not %s' % (names(b), names(a)))
print('\n'.join(out + ['%d cells' % compared]))
)";

// LibreOffice's and openpyxl's workbooks through a run that changes nothing: the .xlsx the host
// saved holds what they held (an .ods's content the host does not keep named on standard error),
// shows in LibreOffice the texts the host showed, and asks it to compute the formulas the host
// kept only where they lack values (openpyxl's); an .xlsx written anew names the host as its
// writer.
TEST_F(WorkbookClients, TheHostsXlsxHoldsWhatTheWorkbookHeld) {
    struct Book {
        const char* name;      // the fixture
        const char* compared;  // the workbook openpyxl compares the saved one with
        const char* skip;      // cells LibreOffice computes anew (openpyxl saved no values)
        const char* fullCalc;  // the saved workbook's fullCalcOnLoad
        const char* writer;    // and the program its fileVersion names
    };
    // LibreOffice's .xlsx of its .ods has lost the active sheet (a conversion has no view):
    // openpyxl's, from which it was made, compares with the .ods.
    const Book books[] = {{"lo.xlsx", "lo.xlsx", "", "", "Calc"},
                          {"lo.ods", "openpyxl.xlsx", "", "", "xlhost"},
                          {"openpyxl.xlsx", "openpyxl.xlsx", "H2,I2", "1", ""}};
    std::vector<std::string> saved;
    for (const Book& b : books) {
        const std::string out = std::string("out-") + b.name;
        for (const char* kind : {".xlsx", ".csv"}) {
            // The CSV is the sheet of the ZIP codes, whichever sheet is active.
            std::vector<std::string> args = {"run", Fixture(b.name), "--out", Path(out + kind)};
            if (std::string(kind) == ".csv") args.insert(args.end(), {"--select", "'My ZIPs'!A1"});
            Result r = qiptest::RunProcess(XLHOST, args);
            ASSERT_EQ(r.rc, 0) << b.name << ": " << r.err;
            if (std::string(kind) == ".xlsx") {
                // An .xlsx is edited in place, keeping all it held; what the model does not keep
                // of an .ods is named.
                const bool inPlace = std::string(b.name).ends_with(".xlsx");
                EXPECT_EQ(r.err.find("not kept in " + Path(out + kind) + ": ") == std::string::npos,
                          inPlace)
                    << r.err;
                if (!inPlace) {
                    EXPECT_NE(r.err.find("1 chart"), std::string::npos) << r.err;
                }
            }
        }
        saved.push_back(out + ".xlsx");
    }
    // Each sheet to a CSV of its own, with the texts the cells show.
    Result csv = Soffice(
        "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true,false,false,-1", saved);
    ASSERT_EQ(csv.rc, 0) << csv.err;
    for (const Book& b : books) {
        SCOPED_TRACE(b.name);
        const std::string out = std::string("out-") + b.name;
        Grid host = ReadGrid(qiptest::ReadTextFile(Path(out + ".csv")));
        Grid shown = ReadGrid(qiptest::ReadTextFile(Path("lo/" + out + "-My ZIPs.csv")));
        int compared = 0;
        for (size_t r = 0; r < host.size(); ++r)
            for (size_t c = 0; c < host[r].size(); ++c) {
                const std::string cell = std::string(1, char('A' + c)) + std::to_string(r + 1);
                if (std::string(b.skip).find(cell) != std::string::npos) continue;
                std::string got = r < shown.size() && c < shown[r].size() ? shown[r][c] : "";
                EXPECT_EQ(got, host[r][c]) << cell;
                ++compared;
            }
        EXPECT_GT(compared, 30);
        Result same = qiptest::RunProcess(
            "/usr/bin/python3", {"-c", kCompare, Fixture(b.compared), Path(out + ".xlsx"), b.skip});
        ASSERT_EQ(same.rc, 0) << same.err;
        // No difference, and every cell of the workbook compared.
        EXPECT_EQ(same.out.find('\n'), same.out.size() - 1) << same.out;
        EXPECT_GE(std::atoi(same.out.c_str()), 25) << same.out;
        qiptest::XlsxPackage x(Path(out + ".xlsx"));
        EXPECT_EQ(x.XPath("xl/workbook.xml", "string(/m:workbook/m:calcPr/@fullCalcOnLoad)"),
                  b.fullCalc);
        EXPECT_EQ(x.XPath("xl/workbook.xml", "string(/m:workbook/m:fileVersion/@appName)"),
                  b.writer);
        EXPECT_EQ(x.Formula("I2", 2), "SUM(G2,1)");
    }
}

}  // namespace
