// The in-place edit through `xlhost run` on hand-made books (tests/platform/excel_files/
// hand_made_books.h): an .xlsm written as one or as a plain book, a table's name taken by
// --select, a book the edit cannot write named as it is written anew, and the outputs read by
// LibreOffice (headless) and openpyxl, which scripts/deps installs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/client_programs.h"
#include "tests/platform/excel_files/hand_made_books.h"
#include "tests/support/child_process.h"
#include "tests/support/xlsx_package.h"

namespace {

using qiptest::HandMadeBook;
using qiptest::HomePath;
using qiptest::WorksheetPart;
using qiptest::XlsxPackage;
using Result = qiptest::ProcessResult;

Result XlhostRun(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"run"};
    all.insert(all.end(), args.begin(), args.end());
    return qiptest::RunProcess(XLHOST, all);
}

// What openpyxl reads: `expression` over the workbook `wb` (its values as the file caches them).
Result Openpyxl(const std::string& file, const std::string& expression) {
    return qiptest::RunProcess(
        "/usr/bin/python3",
        {"-c",
         "import sys, openpyxl\nwb = openpyxl.load_workbook(sys.argv[1], data_only=True)\nprint(" +
             expression + ")",
         file});
}

TEST(XlsxEditMends, AMacroBookIsWrittenAsOneOrLosesItsMacrosByName) {
    const std::string project(2000, '\x5A');
    HandMadeBook made;
    made.AddMacroProject(project);
    made.sheets = {
        WorksheetPart("<sheetData><row r=\"1\"><c r=\"A1\"><v>10001</v></c></row>"
                      "</sheetData>")};
    made.Write(HomePath("macros.xlsm"));

    Result xlsm =
        XlhostRun({HomePath("macros.xlsm"), "--select", "B2", "--out", HomePath("out.xlsm")});
    ASSERT_EQ(xlsm.rc, 0) << xlsm.err;
    EXPECT_EQ(qiptest::NotKeptLines(xlsm.err), "");
    EXPECT_TRUE(XlsxPackage(HomePath("out.xlsm")).Part("xl/vbaProject.bin") == project);

    Result xlsx =
        XlhostRun({HomePath("macros.xlsm"), "--select", "B2", "--out", HomePath("out.xlsx")});
    ASSERT_EQ(xlsx.rc, 0) << xlsx.err;
    EXPECT_EQ(qiptest::NotKeptLines(xlsx.err),
              "xlhost: not kept in " + HomePath("out.xlsx") + ": 1 macro project\n");
    EXPECT_FALSE(XlsxPackage(HomePath("out.xlsx")).Has("xl/vbaProject.bin"));
    Result read = Openpyxl(HomePath("out.xlsx"), "wb.active['A1'].value");
    EXPECT_EQ(read.out, "10001\n") << read.err;

    // A book of no macros is not written as a macro book.
    qiptest::RunShell("printf 'ZIP\\n10001\\n' > " + qiptest::ShellQuote(HomePath("z.csv")));
    Result csv = XlhostRun({HomePath("z.csv"), "--out", HomePath("z.xlsm")});
    EXPECT_EQ(csv.rc, 2);
    EXPECT_NE(csv.err.find("--out takes an .xlsm file only for a workbook read from one"),
              std::string::npos)
        << csv.err;
}

TEST(XlsxEditMends, ATablesNameSelectsItsData) {
    HandMadeBook made;
    made.sheets = {WorksheetPart(
        "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>ZIP</t></is></c></row>"
        "<row r=\"2\"><c r=\"A2\"><v>10001</v></c></row><row r=\"3\"><c r=\"A3\"><v>90210</v>"
        "</c></row></sheetData><tableParts count=\"1\"><tablePart r:id=\"rId1\"/></tableParts>")};
    made.AddTable("<table xmlns=\"" + qiptest::kMainNs +
                  "\" id=\"1\" name=\"Zips\" displayName=\"Zips\" ref=\"A1:A3\"><autoFilter "
                  "ref=\"A1:A3\"/><tableColumns count=\"1\"><tableColumn id=\"1\" name=\"ZIP\"/>"
                  "</tableColumns></table>");
    made.Write(HomePath("table.xlsx"));
    Result r =
        XlhostRun({HomePath("table.xlsx"), "--select", "zips", "--out", HomePath("out.xlsx")});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(XlsxPackage(HomePath("out.xlsx"))
                  .XPath("xl/worksheets/sheet1.xml", "string(//m:selection/@sqref)"),
              "A2:A3");
}

// A row given twice, which the edit does not write: the book is written anew, and the run says
// what that loses.
TEST(XlsxEditMends, ABookTheEditCannotWriteIsNamedAsItIsWrittenAnew) {
    HandMadeBook made;
    made.sheets = {WorksheetPart(
        "<sheetData><row r=\"2\"><c r=\"A2\"><v>10001</v></c></row><row r=\"2\"><c r=\"B2\">"
        "<v>1</v></c></row></sheetData><headerFooter><oddHeader>ZIPs</oddHeader></headerFooter>")};
    made.Write(HomePath("twice.xlsx"));
    Result r = XlhostRun({HomePath("twice.xlsx"), "--select", "B2", "--out", HomePath("out.xlsx")});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(qiptest::NotKeptLines(r.err),
              "xlhost: not kept in " + HomePath("out.xlsx") +
                  ": 1 header and footer, and all else of the file this host does not "
                  "read: it was written anew, as the package could not be edited in place "
                  "(a sheet gives a row twice)\n");
}

// A book of a note on A1, which Excel writes with an unclosed <br> in the note's VML drawing,
// edited in place by a run (its selection): the run's result, its output at `out`.
Result EditNoteBook(const std::string& out) {
    HandMadeBook made;
    made.AddNote("Boston\nCambridge");
    made.sheets = {
        WorksheetPart("<sheetData><row r=\"1\"><c r=\"A1\"><v>10001</v></c></row></sheetData>"
                      "<legacyDrawing r:id=\"rId2\"/>")};
    made.Write(HomePath("note.xlsx"));
    return XlhostRun({HomePath("note.xlsx"), "--select", "B2", "--out", HomePath(out)});
}

// The VML drawing, which no reader of the host reads, is no reason to refuse the book: it is
// read and edited in place, the drawing copied byte for byte, and openpyxl reads the note.
TEST(XlsxEditMends, ANotesDrawingThatIsNoXmlIsCopiedAsItWas) {
    Result r = EditNoteBook("out.xlsx");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(qiptest::NotKeptLines(r.err), "");
    const XlsxPackage out(HomePath("out.xlsx"));
    EXPECT_TRUE(out.Part("xl/drawings/vmlDrawing1.vml") == qiptest::kExcelNoteVml);
    EXPECT_EQ(out.XPath("xl/worksheets/sheet1.xml", "string(//m:selection/@sqref)"), "B2");
    Result read =
        Openpyxl(HomePath("out.xlsx"), "wb.active['A1'].value, repr(wb.active['A1'].comment.text)");
    EXPECT_EQ(read.out, "10001 'Boston\\nCambridge'\n") << read.err;
}

// A 1904 book's formula over a date, computed by the host, shows the same date as the date in
// LibreOffice and openpyxl; and LibreOffice opens the edit of a book whose note's drawing is no
// XML (one conversion for both).
TEST(XlsxEditMends, ClientsShowA1904BooksDatesAsItsOwn) {
    if (qiptest::RunShell("command -v soffice").rc != 0)
        GTEST_SKIP() << "LibreOffice (soffice) is not installed: scripts/deps installs it";
    HandMadeBook made;
    made.workbookPr = "<workbookPr date1904=\"1\"/>";
    made.sheets = {WorksheetPart(
        "<sheetData><row r=\"1\"><c r=\"A1\" s=\"1\"><v>43904</v></c><c r=\"B1\" s=\"1\">"
        "<f>A1</f><v>0</v></c></row></sheetData>")};
    made.Write(HomePath("dates.xlsx"));
    Result r = XlhostRun({HomePath("dates.xlsx"), "--out", HomePath("out.xlsx")});
    ASSERT_EQ(r.rc, 0) << r.err;
    Result read = Openpyxl(HomePath("out.xlsx"), "wb.active['B1'].value.date()");
    EXPECT_EQ(read.out, "2024-03-15\n") << read.err;
    Result note = EditNoteBook("note-out.xlsx");
    ASSERT_EQ(note.rc, 0) << note.err;
    Result csv = qiptest::Soffice("csv", {"out.xlsx", "note-out.xlsx"});
    ASSERT_EQ(csv.rc, 0) << csv.err;
    const qiptest::Grid grid = qiptest::ReadGrid(qiptest::ReadTextFile(HomePath("lo/out.csv")));
    ASSERT_FALSE(grid.empty());
    ASSERT_EQ(grid[0].size(), 2u);
    EXPECT_EQ(grid[0][1], grid[0][0]);
    const qiptest::Grid noted =
        qiptest::ReadGrid(qiptest::ReadTextFile(HomePath("lo/note-out.csv")));
    ASSERT_FALSE(noted.empty());
    EXPECT_EQ(noted[0][0], "10001");
}

}  // namespace
