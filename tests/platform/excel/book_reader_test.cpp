// Opening workbooks by their contents: a user's .xlsx and .ods made by spreadsheet programs
// (LibreOffice, openpyxl) with their values, formulas, formats and views, hostile packages, and
// files that are none of these. The CSV cases are in book_reader_csv_test.cpp.
#include "platform/excel/book_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/excel/xlsx.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "tests/platform/excel/book_reader_fixture.h"
#include "tests/platform/unzip/make_zip.h"
#include "tests/support/child_process.h"
#include "tests/support/test_home.h"

namespace {

using namespace bookreadertest;

TEST_F(BookReader, AWorkbookMadeByASpreadsheetProgramOpensWithItsSheetsValuesAndFormats) {
    for (const char* fixture : {"zips.xlsx", "zips.ods"}) {
        SCOPED_TRACE(fixture);
        auto book = Open(fixture);
        ASSERT_EQ(book->Worksheets()->Count(), 2);
        auto zips = book->Worksheets()->Item(Variant(1));
        auto other = book->Worksheets()->Item(Variant(2));
        EXPECT_EQ(zips->Name(), "Zips");
        EXPECT_EQ(other->Name(), "Other sheet");
        EXPECT_EQ(app->ActiveSheet()->Name(), "Zips");
        // A text cell stays text, leading zero and all.
        Variant zip = zips->Range("A2")->Value();
        ASSERT_TRUE(zip.IsString());
        EXPECT_EQ(zip.Str(), "02138");
        EXPECT_EQ(runtime::CDbl(zips->Range("B2")->Value()), 1234.5);
        Variant flag = zips->Range("C2")->Value(), off = zips->Range("C3")->Value();
        ASSERT_TRUE(flag.IsBool() && off.IsBool());
        EXPECT_TRUE(flag.Bool());
        EXPECT_FALSE(off.Bool());
        Variant error = zips->Range("D2")->Value();
        ASSERT_TRUE(error.IsError());
        EXPECT_EQ(error.ErrorCode(), excel::xlErrNA);
        EXPECT_FALSE(zips->Range("C2")->HasFormula());
        // The formula on the other sheet is the host's, evaluated by it.
        EXPECT_EQ(runtime::CStr(other->Range("A1")->Formula()), "=Zips!B2");
        EXPECT_EQ(runtime::CDbl(other->Range("A1")->Value()), 1234.5);
        EXPECT_EQ(runtime::CStr(other->Range("B1")->Value()),
                  "Montr\xC3\xA9"
                  "al");
        EXPECT_TRUE(runtime::CBool(zips->Range("G2")->MergeCells()));
        EXPECT_EQ(zips->Range("G2")->MergeArea()->Address(), "$F$1:$G$2");
        EXPECT_FALSE(runtime::CBool(zips->Range("H2")->MergeCells()));
    }
}

TEST_F(BookReader, NumberFormatsAndColumnWidths) {
    for (const char* fixture : {"zips.xlsx", "zips.ods"}) {
        SCOPED_TRACE(fixture);
        auto zips = Open(fixture)->Worksheets()->Item(Variant(1));
        EXPECT_EQ(runtime::CStr(zips->Range("B2")->Text()), "1,234.50");
        EXPECT_EQ(runtime::CStr(zips->Range("B3")->NumberFormat()), "0%");
        EXPECT_EQ(runtime::CStr(zips->Range("A2")->NumberFormat()), "General");
    }
    // The file's widths 15 and 30 hold the columns' padding: 14.29 and 29.29 characters.
    auto zips = Open("zips.xlsx")->Worksheets()->Item(Variant(1));
    EXPECT_NEAR(runtime::CDbl(zips->Range("A1")->ColumnWidth()), 14.29, 0.01);
    EXPECT_NEAR(runtime::CDbl(zips->Range("D1")->ColumnWidth()), 29.29, 0.01);
}

// LibreOffice's .ods gives percentages, currencies, times and dates each a value type of its own:
// each is its number, and shows what LibreOffice showed (the text it saved beside the value).
TEST_F(BookReader, EveryValueTypeIsReadAsItsNumberWithItsFormat) {
    struct Case {
        const char* cell;
        double value;
        const char* shown;
    };
    const Case cases[] = {
        {"B2", 0.05, "5%"},
        {"B3", 0.256, "25.6%"},
        {"C2", 9.99, "$9.99"},
        {"C3", 1234.5, "$1,234.50"},
        {"D2", 0.5208333333, "12:30:00 PM"},
        {"D3", 0.3333912037, "8:00:05 AM"},
        {"E2", 45366, "2024-03-15"},
        {"E3", 45291, "2023-12-31"},
        {"G3", -3, "-3"},
    };
    for (const char* fixture : {"lo.ods", "lo.xlsx", "openpyxl.xlsx"}) {
        SCOPED_TRACE(fixture);
        auto zips = Open(fixture)->Worksheets()->Item(Variant("My ZIPs"));
        for (const Case& c : cases) {
            Variant v = zips->Range(c.cell)->Value();
            ASSERT_TRUE(v.IsDouble()) << c.cell;
            EXPECT_NEAR(v.Dbl(), c.value, 1e-9) << c.cell;
            EXPECT_EQ(runtime::CStr(zips->Range(c.cell)->Text()), c.shown) << c.cell;
        }
        Variant yes = zips->Range("F2")->Value(), no = zips->Range("F3")->Value();
        ASSERT_TRUE(yes.IsBool() && no.IsBool());
        EXPECT_TRUE(yes.Bool());
        EXPECT_FALSE(no.Bool());
        EXPECT_EQ(zips->Range("A2")->Value(), Variant("02138"));
    }
}

// Value types and layouts of other writers (layouts.xlsx and layouts.ods, made by hand; the values
// are those LibreOffice shows for them).
TEST_F(BookReader, ValueTypesAndLayoutsOfOtherWritersAreRead) {
    struct Case {
        const char* fixture;
        const char* cell;
        Variant value;
    };
    const Case cases[] = {
        // The 1904 date system: its numbers as it holds them (43904 is 2024-03-15 there).
        {"layouts.xlsx", "A2", Variant(43904.0)},
        {"layouts.xlsx", "B2", Variant(0.0)},
        // Rows and cells without "r": each the next one.
        {"layouts.xlsx", "A1", Variant(1.0)},
        {"layouts.xlsx", "D5", Variant(6.0)},
        {"layouts.xlsx", "A6", Variant(7.0)},
        {"layouts.xlsx", "B1", Variant::CVErr(excel::xlErrDiv0)},
        // Texts of several runs, shared and inline; the last shared text.
        {"layouts.xlsx", "C1", Variant("Cambridge MA")},
        {"layouts.xlsx", "D1", Variant("abcd")},
        {"layouts.xlsx", "C2", Variant("last")},
        {"layouts.ods", "A1", Variant(true)},
        {"layouts.ods", "B1", Variant("first\nsecond")},
        {"layouts.ods", "C1", Variant("a b  c")},
        {"layouts.ods", "D1", Variant(45366.0 + 12.5 / 24)},
        // After three repeated blank rows.
        {"layouts.ods", "A5", Variant(5.0)},
        {"layouts.ods", "A4", Variant()},
    };
    for (const Case& c : cases) {
        auto sheet = Open(c.fixture)->ActiveSheet();
        Variant v = sheet->Range(c.cell)->Value();
        if (c.value.IsDouble() && v.IsDouble())
            EXPECT_NEAR(v.Dbl(), c.value.Dbl(), 1e-9) << c.fixture << " " << c.cell;
        else
            EXPECT_EQ(v, c.value) << c.fixture << " " << c.cell;
        app->ActiveWorkbook()->Close();
    }
    // The active sheet is counted among every sheet, a chart sheet the host leaves out included.
    auto layouts = Open("layouts.xlsx");
    EXPECT_EQ(layouts->ActiveSheet()->Name(), "Data");
    EXPECT_TRUE(layouts->Date1904());
}

// A workbook opens on its active sheet with its own selection, as a spreadsheet program opens it:
// openpyxl's file names its active second sheet, LibreOffice keeps it in its view settings.
TEST_F(BookReader, TheWorkbookOpensOnItsActiveSheetAndSelection) {
    for (const char* fixture : {"openpyxl.xlsx", "lo.ods"}) {
        SCOPED_TRACE(fixture);
        Open(fixture);
        EXPECT_EQ(app->ActiveSheet()->Name(), "My ZIPs");
        EXPECT_EQ(app->ActiveCell()->Address(), "$B$3");
    }
    Open("zips.xlsx");
    EXPECT_EQ(app->ActiveSheet()->Name(), "Zips");
}

TEST_F(BookReader, MergedCellsLieWhereTheFileSaysOnTheirOwnSheet) {
    for (const char* fixture : {"lo.ods", "lo.xlsx"}) {
        SCOPED_TRACE(fixture);
        auto book = Open(fixture);
        auto zips = book->Worksheets()->Item(Variant("My ZIPs"));
        EXPECT_EQ(zips->Range("F6")->MergeArea()->Address(), "$E$5:$F$6");
        // After the empty cells H2 and I2.
        EXPECT_EQ(zips->Range("K2")->MergeArea()->Address(), "$J$2:$K$2");
        EXPECT_EQ(zips->Range("G2:I2")->MergeCells(), Variant(false));
        EXPECT_EQ(book->Worksheets()->Item(Variant("Notes"))->Range("A1:K6")->MergeCells(),
                  Variant(false));
    }
}

// A formula with an operator or a function of the spreadsheet program stays as the file wrote it,
// with the value it held (openpyxl saves none), however often the host calculates.
TEST_F(BookReader, FormulasTheHostDoesNotEvaluateKeepTheirTextAndValue) {
    for (const char* fixture : {"lo.ods", "lo.xlsx", "openpyxl.xlsx"}) {
        SCOPED_TRACE(fixture);
        auto zips = Open(fixture)->Worksheets()->Item(Variant("My ZIPs"));
        const bool values = std::string(fixture) != "openpyxl.xlsx";
        app->Calculate();
        EXPECT_EQ(zips->Range("H2")->Formula(), Variant("=G2*2"));
        EXPECT_EQ(zips->Range("H2")->Value(), values ? Variant(15.0) : Variant());
        EXPECT_EQ(zips->Range("I2")->Formula(), Variant("=SUM(G2,1)"));
        EXPECT_EQ(zips->Range("I2")->Value(), values ? Variant(8.5) : Variant());
    }
}

// A spreadsheet program saves a filled-down block as one shared formula, and an array formula on
// its block's first cell with each cell's value.
TEST_F(BookReader, SharedAndArrayFormulasReachEveryCellOfTheirBlock) {
    auto blocks = Open("shared-array.xlsx")->Worksheets()->Item(Variant(1));
    for (int r = 2; r <= 4; ++r) {
        const std::string row = std::to_string(r);
        EXPECT_EQ(blocks->Range("B" + row)->Formula(), Variant("=A" + row + "*2"));
        EXPECT_EQ(blocks->Range("B" + row)->Value(), Variant(2.0 * (r - 1)));
        EXPECT_EQ(blocks->Range("C" + row)->HasArray(), Variant(true));
        EXPECT_EQ(blocks->Range("C" + row)->CurrentArray()->Address(), "$C$2:$C$4");
        EXPECT_EQ(blocks->Range("C" + row)->Value(), Variant(10.0 * (r - 1)));
    }
    EXPECT_EQ(blocks->Range("C3")->FormulaArray(), Variant("=A2:A4*10"));
    EXPECT_EQ(blocks->Range("D2")->Value(), Variant(1.0));
    EXPECT_EQ(blocks->Range("E2")->Value(), Variant(true));
    EXPECT_EQ(blocks->Range("A8")->RowHeight(), Variant(0.0));  // hidden
    // Protected with the password "zips", which the file holds as its hash.
    EXPECT_TRUE(blocks->ProtectContents());
    EXPECT_THROW(blocks->Unprotect(""), runtime::Error);
    blocks->Unprotect("zips");
    EXPECT_FALSE(blocks->ProtectContents());
}

// A sheet protected in a file by its password's short hash opens with that password, however
// long; the hashes are those LibreOffice 7.4 wrote for these passwords.
TEST_F(BookReader, AProtectedSheetOpensWithItsPasswordOfAnyLength) {
    const std::pair<const char*, const char*> cases[] = {
        {"zips", "cbaf"},
        {"fifteen chars!!", "a79b"},
        {"a password of thirty characters", "e061"},
    };
    for (const auto& [password, hash] : cases) {
        const std::string path =
            WriteXlsx("protected.xlsx", "<sheetData/><sheetProtection sheet=\"true\" password=\"" +
                                            std::string(hash) + "\"/>");
        auto sheet = app->Workbooks()->Open(path)->ActiveSheet();
        ASSERT_TRUE(sheet->ProtectContents()) << password;
        EXPECT_THROW(sheet->Unprotect(std::string(password) + "x"), runtime::Error) << password;
        EXPECT_NO_THROW(sheet->Unprotect(password)) << password;
        EXPECT_FALSE(sheet->ProtectContents()) << password;
        app->ActiveWorkbook()->Close();
    }
}

// A sheet's protection locks its pictures where the file says so (objects="1", as the spreadsheet
// program protects by default, and as Protect does): a picture inserted there fails as the
// spreadsheet's Insert fails, and nothing goes in; one that leaves the objects free takes it. A
// book written anew says the same of each.
TEST_F(BookReader, AProtectionThatLocksObjectsRefusesPictures) {
    struct Case {
        const char* protection;
        bool locked;
    };
    const Case cases[] = {
        {"<sheetProtection sheet=\"1\" objects=\"1\" scenarios=\"1\"/>", true},
        {"<sheetProtection sheet=\"true\" objects=\"true\"/>", true},
        {"<sheetProtection sheet=\"1\"/>", false},
        {"<sheetProtection sheet=\"1\" objects=\"0\"/>", false},
        {"<sheetProtection objects=\"1\"/>", false},  // no protection in force
    };
    // A 1 x 1 picture.
    std::string bmp(58, '\0');
    const unsigned char head[] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40,
                                  0,   0,   0,  1, 0, 0, 0, 1, 0, 0, 0,  1, 0, 24};
    std::copy(std::begin(head), std::end(head), bmp.begin());
    const std::string picture = Write("p.bmp", bmp);
    auto inserted = [&](excel::Worksheet& sheet) {
        try {
            sheet.Pictures()->Insert(picture);
        } catch (const runtime::Error& e) {
            return std::to_string(e.Number()) + " " + e.Description();
        }
        return std::string("inserted");
    };
    for (const Case& c : cases)
        for (bool anew : {false, true}) {
            SCOPED_TRACE(std::string(c.protection) + (anew ? ", written anew" : ""));
            auto book = app->Workbooks()->Open(
                WriteXlsx("p.xlsx", "<sheetData/>" + std::string(c.protection)));
            if (anew) {
                // A renamed sheet is written anew.
                book->ActiveSheet()->SetName("Renamed");
                excel::SaveXlsx(*book, (qiptest::Home() / "anew.xlsx").string());
                book->Close();
                book = app->Workbooks()->Open((qiptest::Home() / "anew.xlsx").string());
            }
            auto sheet = book->ActiveSheet();
            EXPECT_EQ(sheet->ProtectDrawingObjects(), c.locked);
            EXPECT_EQ(inserted(*sheet),
                      c.locked ? "1004 Insert method of Pictures class failed" : "inserted");
            EXPECT_EQ(sheet->Pictures()->Count(), c.locked ? 0 : 1);
            book->Close();
        }
    // Protect locks the objects with the contents, and Unprotect frees both.
    auto sheet = app->Workbooks()->Add()->ActiveSheet();
    sheet->Protect("pw");
    EXPECT_TRUE(sheet->ProtectDrawingObjects());
    EXPECT_EQ(inserted(*sheet), "1004 Insert method of Pictures class failed");
    sheet->Unprotect("pw");
    EXPECT_FALSE(sheet->ProtectDrawingObjects());
    EXPECT_EQ(inserted(*sheet), "inserted");
}

// Cells that name a built-in number format by its number alone.
TEST_F(BookReader, BuiltInNumberFormatsShowAsTheirNumbersSay) {
    struct Case {
        const char* cell;
        const char* format;
        const char* shown;
    };
    const Case cases[] = {
        {"F2", "m/d/yyyy", "3/15/2024"},
        {"F3", "0%", "26%"},
        {"F4", "#,##0", "1,234,567"},
        {"F5", "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)",
         " $(1,234.50)"},
        {"F6", "@", "02138"},
        {"F7", "h:mm:ss AM/PM", "6:00:00 PM"},
    };
    auto blocks = Open("shared-array.xlsx")->Worksheets()->Item(Variant(1));
    for (const Case& c : cases) {
        EXPECT_EQ(runtime::CStr(blocks->Range(c.cell)->NumberFormat()), c.format) << c.cell;
        EXPECT_EQ(runtime::CStr(blocks->Range(c.cell)->Text()), c.shown) << c.cell;
    }
}

TEST_F(BookReader, CellFormatsLinksNamesAndHiddenColumnsOfTheFile) {
    for (const char* fixture : {"lo.ods", "lo.xlsx", "openpyxl.xlsx"}) {
        SCOPED_TRACE(fixture);
        auto book = Open(fixture);
        auto zips = book->Worksheets()->Item(Variant("My ZIPs"));
        auto head = zips->Range("A1")->Font();
        EXPECT_EQ(head->Bold(), Variant(true));
        EXPECT_EQ(head->Name(), Variant("Arial"));
        EXPECT_EQ(head->Size(), Variant(12.0));
        EXPECT_EQ(head->Color(), Variant(int32_t(0x0000FF)));  // red, as blue green red
        EXPECT_EQ(zips->Range("B1")->Interior()->Color(), Variant(int32_t(0x00FFFF)));
        auto line = zips->Range("C1")->Borders(excel::xlEdgeBottom);
        EXPECT_EQ(line->Weight(), Variant(int32_t(excel::xlMedium)));
        EXPECT_EQ(line->Color(), Variant(int32_t(0xFF0000)));
        EXPECT_EQ(zips->Range("D1")->HorizontalAlignment(), Variant(int32_t(excel::xlCenter)));
        EXPECT_EQ(zips->Range("D1")->WrapText(), Variant(true));
        EXPECT_EQ(zips->Range("C1")->ColumnWidth(), Variant(0.0));  // hidden
        EXPECT_GT(runtime::CDbl(zips->Range("A1")->ColumnWidth()), 15);
        ASSERT_EQ(zips->Range("A5")->Hyperlinks()->Count(), 1);
        EXPECT_EQ(zips->Range("A5")->Hyperlinks()->Item(1)->Address(), "http://example.com/x");
        EXPECT_EQ(book->Names()->Item(Variant("Zips"))->RefersToRange()->Address(), "$A$2:$A$3");
        // What the model does not keep is counted; saving an .xlsx as .xlsx edits it in place,
        // losing none of it.
        std::string unkept = excel::UnkeptText(book->unkept);
        for (const char* kind : {"1 chart", "1 comment", "1 data validation"})
            EXPECT_NE(unkept.find(kind), std::string::npos) << kind << " in " << unkept;
        EXPECT_EQ(excel::UnkeptText(*book), std::string(fixture).ends_with(".xlsx") ? "" : unkept);
    }
}

// A writer that names its parts by absolute paths, and one that stores texts in the cells
// (openpyxl, and pandas through it).
TEST_F(BookReader, WorkbooksOfOtherWritersOpenWithTheirCells) {
    auto book = Open("absolute-parts.xlsx");
    ASSERT_EQ(book->Worksheets()->Count(), 2);
    auto zips = book->Worksheets()->Item(Variant(1));
    EXPECT_EQ(runtime::CDbl(zips->Range("A1")->Value()), 2138);
    EXPECT_EQ(runtime::CDbl(zips->Range("B2")->Value()), 3.5);
    EXPECT_EQ(runtime::CDbl(book->Worksheets()->Item(Variant(2))->Range("A1")->Value()), 7);
    auto inlined = Open("openpyxl.xlsx")->Worksheets()->Item(Variant("My ZIPs"));
    EXPECT_EQ(inlined->Range("A1")->Value(), Variant("ZIP"));
    EXPECT_EQ(inlined->Range("A3")->Value(), Variant("10001"));
}

// A file whose name promises a workbook but holds a text (a CSV, UTF-16 text saved as .xls) is
// refused, not read as a CSV; the same text named .csv or .txt is read.
TEST_F(BookReader, AFileWhoseNamePromisesAWorkbookMustHoldOne) {
    const std::string csv = "ZIP,City\n02138,Cambridge\n";
    const struct {
        std::string file, bytes, promised;
    } cases[] = {
        {"notes.xlsx", csv, ".xlsx"},
        {"macros.xlsm", csv, ".xlsm"},
        {"Book.ODS", csv, ".ods"},
        {"unicode.xls", std::string("\xFF\xFEZ\0I\0P\0\n\0", 10), ".xls"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OpenError(*app, Write(c.file, c.bytes)),
                  "'" + c.file + "' holds a text, not the workbook its name promises (" +
                      c.promised + "); a CSV text is read from a file named .csv.");
    EXPECT_EQ(app->Workbooks()->Count(), 0);
    for (const char* file : {"notes.csv", "notes.txt", "notes"})
        EXPECT_EQ(app->Workbooks()->Open(Write(file, csv))->ActiveSheet()->Range("B2")->Value(),
                  Variant("Cambridge"))
            << file;
}

TEST_F(BookReader, FilesThatAreNoWorkbookAreNamedWithWhatTheyAreNot) {
    std::string random;
    uint32_t x = 12345;
    for (int i = 0; i < 4096; ++i) {
        x = x * 1103515245 + 12345;
        random += static_cast<char>(x >> 16);
    }
    qiptest::MakeZip(Write("archive.zip", ""), {{.name = "notes.txt", .content = "notes"}});
    const std::string flat = qiptest::ReadTextFile(
        (qiptest::SourceDir() / "tests" / "fixtures" / "ods" / "formats.fods").string());
    const std::string xml2003 =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?mso-application progid=\"Excel.Sheet\"?>"
        "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"><Worksheet "
        "ss:Name=\"t\"><Table><Row><Cell><Data ss:Type=\"String\">ZIP</Data></Cell></Row>"
        "</Table></Worksheet></Workbook>\n";
    const std::string page =
        "<!DOCTYPE html>\n\n<html>\n<head>\n\t<meta http-equiv=\"content-type\" "
        "content=\"text/html; charset=utf-8\"/>\n</head>\n<body><table><tr><td>ZIP</td></tr>"
        "</table></body></html>\n";
    const std::string sylk =
        "ID;PCALCOOO32\nC;X1;Y1;K\"ZIP\"\nC;X2;Y1;K\"City\"\nC;X1;Y2;K2138\nC;X2;Y2;"
        "K\"Cambridge\"\nE\n";
    const std::string dif =
        "TABLE\n0,1\n\"zips\"\nVECTORS\n0,2\n\"\"\nTUPLES\n0,2\n\"\"\nDATA\n0,0\n\"\"\n-1,"
        "0\nBOT\n1,0\n"
        "\"ZIP\"\n1,0\n\"City\"\n-1,0\nBOT\n0,2138\nV\n1,0\n\"Cambridge\"\n-1,0\nEOD\n";
    const struct {
        std::string file, bytes, named;
    } cases[] = {
        {"random.xlsx", random, "is neither a CSV text nor a workbook"},
        {"archive.zip", "", "is a zip archive but not a workbook"},
        {"locked.xlsx", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'),
         "is an encrypted workbook"},
        {"nul.csv", std::string("A,B\n1,\0\n", 8),
         "cannot be read as a CSV text: byte 7 of the file (on line 2) is a NUL character"},
        // A flat OpenDocument spreadsheet, whatever its name, was read as a CSV text.
        {"book.fods", flat, "is a flat OpenDocument spreadsheet (.fods), which cannot be read"},
        {"book.csv", flat, "is a flat OpenDocument spreadsheet (.fods), which cannot be read"},
        {"notes.fods", "a,b\n", "holds a text, not the workbook its name promises (.fods)"},
        // An XML Spreadsheet 2003 file as LibreOffice writes it, and web pages of a table as
        // LibreOffice and pandas write them, were read as CSV texts of their lines; so with a
        // byte-order mark, in UTF-16 with or without one, and in UTF-32.
        {"book.xml", xml2003,
         "is an XML Spreadsheet 2003 file, which cannot be read; save it as .xlsx, .ods or .csv"},
        {"book.html", page,
         "is a web page (HTML), which cannot be read; save it as .xlsx, .ods or .csv"},
        {"frame.html",
         "<table border=\"1\" class=\"dataframe\">\n  <thead>\n    <tr style=\"text-align: "
         "right;\">\n      <th>ZIP</th>\n    </tr>\n  </thead>\n</table>",
         "is a web page (HTML)"},
        {"report.xls", "<html><body><table><tr><td>02138</td></tr></table></body></html>\n",
         "is a web page (HTML)"},
        {"marked.xml", "\xEF\xBB\xBF" + xml2003, "is an XML Spreadsheet 2003 file"},
        {"marked.html", "\xEF\xBB\xBF" + page, "is a web page (HTML)"},
        {"utf16.xml", Wide(xml2003, 2, true, true), "is an XML Spreadsheet 2003 file"},
        {"utf16.csv", Wide(xml2003, 2, false, false), "is an XML Spreadsheet 2003 file"},
        {"utf16.txt", Wide(page, 2, true, false), "is a web page (HTML)"},
        {"utf16.html", Wide(page, 2, false, true), "is a web page (HTML)"},
        {"utf32.html", Wide(page, 4, true, true), "is a web page (HTML)"},
        {"utf32.xml", Wide(xml2003, 4, false, false), "is an XML Spreadsheet 2003 file"},
        // SYLK and DIF as LibreOffice writes them, SYLK as the spreadsheet program does.
        {"zips.slk", sylk, "is a SYLK file, which cannot be read; save it as .xlsx, .ods or .csv"},
        {"zips.csv",
         "ID;PWXL;N;E\r\nP;PGeneral\r\nF;P0;DG0G8;M255\r\nB;Y2;X2;D0 0 1 1\r\nC;Y1;X1;K\"ZIP\"\r\n"
         "C;Y2;X1;K2138\r\nE\r\n",
         "is a SYLK file"},
        {"zips.dif", dif, "is a DIF file, which cannot be read; save it as .xlsx, .ods or .csv"},
        {"zips.txt", Wide(dif, 2, true, true), "is a DIF file"},
    };
    for (const auto& c : cases) {
        std::string path = (qiptest::Home() / c.file).string();
        if (!c.bytes.empty()) Write(c.file, c.bytes);
        std::string why = OpenError(*app, path);
        EXPECT_NE(why.find("'" + c.file + "' " + c.named), std::string::npos)
            << c.file << ": " << why;
    }
    EXPECT_EQ(app->Workbooks()->Count(), 0);
}

// Packages made to hurt a reader (hostile/, made by make_hostile.py): each is refused at once,
// with a message that names the file and what in it is wrong, and opens nothing.
TEST_F(BookReader, HostilePackagesAreRefusedNamingTheirPart) {
    const struct {
        const char* file;
        const char* named;
    } cases[] = {
        // Entities and document types, which could expand to any size.
        {"laughs.xlsx", "its part xl/worksheets/sheet1.xml declares a document type"},
        {"laughs.ods", "its part content.xml declares a document type"},
        {"undefined-entity.xlsx", "its part xl/worksheets/sheet1.xml is damaged (line 2: Entity"},
        // Zip bombs, truthful and lying, and a part read again and again.
        {"bomb.xlsx",
         "its part xl/worksheets/sheet1.xml would unpack to 41 MB, more than 100 "
         "times its packed size"},
        {"says-3gb.xlsx", "would unpack to 3.0 GB, more than the 1.0 GB a workbook's part may"},
        {"says-less.xlsx", "its part xl/worksheets/sheet1.xml holds more than the archive says"},
        {"repeated-part.xlsx",
         "its part xl/workbook.xml gives two sheets one part, xl/worksheets/sheet1.xml ('S1' and "
         "'S2')"},
        {"cut-short.xlsx", "is a zip archive that cannot be read: it is cut short or damaged"},
        // Sheets that are no part of the package.
        {"no-sheet-relationship.xlsx",
         "its sheet 'Sheet1' has no part: xl/workbook.xml names no relationship 'rId9'"},
        {"no-sheet-part.xlsx",
         "its sheet 'Sheet1' is the part xl/worksheets/sheet1.xml, which "
         "the package does not hold"},
        {"sheet-etc-passwd.xlsx",
         "its sheet 'Sheet1' is the part etc/passwd, which the package "
         "does not hold"},
        {"sheet-climbs-out.xlsx",
         "its part xl/_rels/workbook.xml.rels has a relationship to "
         "../../../../etc/passwd, which lies outside the package"},
        {"sheet-external.xlsx", "its sheet 'Sheet1' lies outside the package (file:///etc/passwd)"},
        // Shared texts that are not there.
        {"shared-text-1e300.xlsx",
         "has a cell A1 that names shared text 1e300, which "
         "xl/sharedStrings.xml does not hold"},
        {"shared-text-abc.xlsx", "has a cell A1 that names shared text abc"},
        {"shared-text-past-the-end.xlsx",
         "has a cell A1 that names shared text 3, which xl/sharedStrings.xml does not hold"},
        // Repeats no sheet can hold.
        {"columns-repeated-2e10.ods",
         "its part content.xml has "
         "table:number-columns-repeated=\"20000000000\", which is no "
         "count a sheet can hold"},
        {"repeats-too-many.ods",
         "its part content.xml repeats cells into more than 1048576 cells in its table 'Sheet1'"},
        {"repeats-per-table.ods",
         "its part content.xml repeats cells into more than 1048576 cells in its table 'Sheet1'"},
        // Tables each within the budget, past the workbook's repeats together.
        {"repeats-per-book.ods",
         "its part content.xml repeats cells into more than 2097152 cells in its tables together"},
        // What repeats make besides cells, counted before they are made: texts and formulas.
        {"repeats-texts.ods", "repeats cells into more than 1048576 cells in its table 'Sheet1'"},
        {"repeats-formulas.ods", "repeats cells into more than 1048576 cells in its table"},
        {"repeats-formulas-two-tables.ods", "repeats cells into more than 1048576 cells"},
        {"repeats-texts-50000.ods",
         "its part content.xml repeats texts and formulas into more than 32 MB in its table "
         "'Sheet1'"},
        {"repeats-formulas-50000.ods",
         "repeats texts and formulas into more than 32 MB in its table 'Sheet1'"},
        {"repeats-texts-per-book.ods",
         "repeats texts and formulas into more than 64 MB in its tables together"},
        // Runs of blanks written as counts, past what a cell holds before they are made.
        {"blanks-30000x32000.ods",
         "its part content.xml gives Sheet1!A1 a text of more than the 32767 characters a cell "
         "holds"},
        // Markup the parser would spend time or memory on, refused before it sees it.
        {"attributes.xlsx",
         "its part xl/worksheets/sheet1.xml has an element of more than 256 attributes"},
        {"namespaces.xlsx",
         "its part xl/worksheets/sheet1.xml declares more than 256 namespaces in force at once"},
        {"comments.xlsx",
         "its part xl/worksheets/sheet1.xml holds more than 1 MB of comments and processing "
         "instructions"},
        {"doctype-after-comment.xlsx",
         "its part xl/worksheets/sheet1.xml declares a document type"},
        // Encodings: UTF-16 scanned by its characters, and those no package's part may use.
        {"utf16-hidden-attributes.xlsx",
         "its part xl/worksheets/sheet1.xml has an element of more than 256 attributes"},
        {"utf7-doctype.xlsx",
         "its part xl/worksheets/sheet1.xml is written in UTF-7, which no workbook's part is "
         "(a package's parts are UTF-8 or UTF-16)"},
        {"utf32.xlsx", "its part xl/worksheets/sheet1.xml is written in UTF-32"},
        {"latin1.xlsx", "its part xl/worksheets/sheet1.xml is written in ISO-8859-1"},
        {"ebcdic.xlsx", "its part xl/worksheets/sheet1.xml is written in EBCDIC"},
        // Places and formats no spreadsheet holds.
        {"two-sheets-one-part.xlsx",
         "its part xl/workbook.xml gives two sheets one part, xl/worksheets/sheet1.xml ('S1' and "
         "'S2')"},
        {"two-sheets-one-name.xlsx",
         "its part xl/workbook.xml names two sheets 'Sheet1' and 'Sheet1', names no formula can "
         "tell apart"},
        {"two-sheets-one-name-in-two-cases.xlsx",
         "its part xl/workbook.xml names two sheets 'Sheet1' and 'SHEET1'"},
        {"cell-absolute.xlsx", "its part xl/worksheets/sheet1.xml names no cell $A$1"},
        {"format-code-long.xlsx",
         "its part xl/styles.xml gives the number format 164 a code of 1000000 characters, more "
         "than the 255 a number format may have"},
        {"format-code-long.ods",
         "its part content.xml gives the number style 'N1' a code of 306 characters, more than "
         "the 255 a number format may have"},
        // Parts that are two things at once.
        {"sheet-is-styles.xlsx",
         "its sheet 'Sheet1' is the part xl/styles.xml, which is no sheet but the workbook's "
         "styles"},
        {"sheet-is-workbook.xlsx",
         "its sheet 'Sheet1' is the part xl/workbook.xml, which is no "
         "sheet but the workbook's own part"},
        {"sheet-is-shared-texts.xlsx",
         "is the part xl/sharedStrings.xml, which is no sheet but "
         "the workbook's shared texts"},
        {"sheet-is-relationships.xlsx",
         "is the part xl/_rels/workbook.xml.rels, which is no "
         "sheet but the workbook's relationships"},
        {"duplicate-part.xlsx", "it holds two parts named xl/worksheets/sheet1.xml"},
        // Entries that are no part's name, and a part that is a symbolic link.
        {"entry-climbs-out.xlsx",
         "its entry ../../evil.xml is no part's name: it climbs out of the package"},
        {"entry-absolute.xlsx", "its entry /abs/evil.xml is no part's name: it is absolute"},
        {"entry-backslash.xlsx",
         "its entry xl\\..\\..\\evil2.xml is no part's name: it holds a backslash"},
        {"entry-no-name.xlsx", "its entry #7 has no name"},
        {"entry-name-65000.xlsx",
         "is no part's name: it is longer than the 1024 bytes a part's name may have"},
        {"entry-symlink.xlsx", "its entry xl/charts/chart1.xml is no file but a symbolic link"},
        // Names another program takes otherwise: a part's in other case, a drive's, one a NUL
        // ends, and a folder's entry that holds data.
        {"entry-case.xlsx",
         "its entry XL/Workbook.xml is no part's name: it differs from xl/workbook.xml in case "
         "alone"},
        {"entry-drive.xlsx", "its entry C:/evil.xml is no part's name: it names a drive"},
        {"entry-nul.xlsx",
         "its entry xl/workbook.xml?evil is no part's name: it holds a NUL character"},
        {"entry-folder-data.xlsx",
         "its entry xl/ is no part's name: it names a folder, yet holds data"},
        // Parts that say they are UTF-8 and are not: a byte of Windows-1252, an overlong form, a
        // surrogate.
        {"windows-1252.xlsx",
         "its part xl/sharedStrings.xml holds bytes that are no UTF-8 (C9 at byte 204), which "
         "no workbook's part does"},
        {"utf8-overlong.xlsx",
         "its part xl/worksheets/sheet1.xml holds bytes that are no UTF-8 (C0 A9 at byte"},
        {"utf8-surrogate.xlsx",
         "its part xl/worksheets/sheet1.xml holds bytes that are no UTF-8 (ED A0 80 at byte"},
        // Parts no reader reads, which an edit in place copies: checked for what makes them
        // unsafe as the book is opened, in every encoding they may use, XML by their names'
        // endings or their content types in any case.
        {"content-types-laughs.xlsx", "its part [Content_Types].xml declares a document type"},
        {"content-types-external.xlsx", "its part [Content_Types].xml declares a document type"},
        {"content-types-doctype-utf16.xlsx",
         "its part [Content_Types].xml declares a document type"},
        {"content-types-doctype-utf16-big-endian.xlsx",
         "its part [Content_Types].xml declares a document type"},
        {"content-types-doctype-utf16-no-mark.xlsx",
         "its part [Content_Types].xml declares a document type"},
        {"content-types-doctype-utf7.xlsx", "its part [Content_Types].xml is written in UTF-7"},
        {"content-types-flipped.xlsx", "its part [Content_Types].xml is damaged (line 2:"},
        {"chart-doctype.xlsx", "its part xl/charts/chart1.xml declares a document type"},
        {"custom-xml-upper-case.xlsx", "its part customXml/item1.XML declares a document type"},
        {"custom-xml-untyped.xlsx", "its part customXml/item1.Xml declares a document type"},
        {"custom-xml-typed.xlsx", "its part customXml/item1.dat declares a document type"},
        // Parts the edit may rewrite are held to XML's rules though no reader reads them.
        {"chart-rels-cut-short.xlsx", "its part xl/charts/_rels/chart1.xml.rels is damaged"},
        {"drawing-cut-short.xlsx", "its part xl/drawings/drawing1.xml is damaged"},
        // A shared formula of a million characters in 2,200 cells: more formulas than a
        // package's parts may unpack to.
        {"shared-formula-1000000x2200.xlsx",
         "its part xl/worksheets/sheet1.xml makes its shared formulas stand for more than 2048 MB "
         "of formulas, more than a package's parts may unpack to"},
        // Texts longer than a cell holds, as an .ods's are: shared, inline (of characters past
        // U+FFFF, each two) and a formula's value.
        {"text-32768-shared.xlsx",
         "its part xl/worksheets/sheet1.xml has a cell C1 whose text is longer than the 32767 "
         "characters a cell holds"},
        {"text-32768-inline.xlsx", "has a cell A1 whose text is longer than the 32767 characters"},
        {"text-32768-formula.xlsx", "has a cell B2 whose text is longer than the 32767 characters"},
        // Values no cell holds.
        {"value-1e999.xlsx",
         "its part xl/worksheets/sheet1.xml has a cell A1 whose value 1e999 is no number"},
        {"value-nan.xlsx", "has a cell B1 whose value nan is no number"},
        {"value-digits.xlsx",
         "has a cell C1 whose value 99999999999999999999... (100000 characters) is no number"},
        {"boolean-2.xlsx", "has a cell A1 whose value 2 is neither TRUE nor FALSE"},
        {"date-13th-month.xlsx", "has a cell A1 whose value 2024-13-01 is no date"},
        {"rows-repeated-past-the-grid.ods",
         "its part content.xml has cells past the last cell a sheet holds (XFD1048576)"},
    };
    for (const auto& c : cases) {
        std::string why = OpenError(*app, Hostile(c.file));
        EXPECT_NE(why.find("'" + std::string(c.file) + "' "), std::string::npos) << why;
        EXPECT_NE(why.find(c.named), std::string::npos) << c.file << ": " << why;
    }
    EXPECT_EQ(app->Workbooks()->Count(), 0);
}

// An .ods cell whose value cannot be read costs that cell alone: the book opens with the rest
// (7 in A2), the cell kept empty and named with what it held. LibreOffice's number under its
// BOOLEAN format is that number, shown TRUE; Gnumeric's 1900-02-29, an empty date, is serial 60
// where Gnumeric wrote it, and a formula's is no value, computed again where the book is opened.
TEST_F(BookReader, AnOdsCellWhoseValueCannotBeReadCostsThatCellAlone) {
    const struct {
        const char* file;
        Variant b2;
        const char* text;  // what B2 shows
        const char* named;
    } cases[] = {
        {"ods-float-1e999.ods", Variant(), "",
         "1 cell whose value cannot be read, kept empty (Sheet1!B2: the float 1e999)"},
        {"ods-currency-abc.ods", Variant(), "", "(Sheet1!B2: the currency abc)"},
        {"ods-float-without-value.ods", Variant(), "", "(Sheet1!B2: a float without its value)"},
        {"ods-boolean-yes.ods", Variant(), "", "(Sheet1!B2: the boolean yes)"},
        {"ods-date-32768.ods", Variant(), "", "(Sheet1!B2: the date -000-32768-01-01T00:00:00)"},
        {"ods-time-hours.ods", Variant(), "", "(Sheet1!B2: the time PT12 hours)"},
        {"ods-date-empty.ods", Variant(), "", "(Sheet1!B2: an empty date)"},
        // A formula's value: the formula stays, without a value.
        {"ods-formula-float-abc.ods", Variant(), "",
         "1 formula whose value cannot be read, kept without a value (Sheet1!B2: the float abc)"},
        {"ods-boolean-1234.567.ods", Variant(1234.567), "TRUE", ""},
        {"ods-date-empty-gnumeric.ods", Variant(60.0), "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto book = app->Workbooks()->Open(Hostile(c.file));
        auto sheet = book->ActiveSheet();
        EXPECT_EQ(sheet->Range("A2")->Value(), Variant(7.0));
        EXPECT_EQ(sheet->Range("B2")->Value(), c.b2);
        if (*c.text) {
            EXPECT_EQ(runtime::CStr(sheet->Range("B2")->Text()), c.text);
        }
        const std::string unkept = excel::UnkeptText(*book);
        if (*c.named) {
            EXPECT_NE(unkept.find(c.named), std::string::npos) << unkept;
        } else {
            EXPECT_EQ(unkept, "");
        }
        book->Close();
    }
    // A formula over an empty date, or whose value is none, keeps its text and no value.
    const struct {
        const char *file, *cell, *formula;
    } formulas[] = {{"ods-date-empty.ods", "C2", "=A2+53"},
                    {"ods-date-empty-gnumeric.ods", "C2", "=A2+53"},
                    {"ods-formula-float-abc.ods", "B2", "=A2*2"}};
    for (const auto& f : formulas) {
        auto sheet = app->Workbooks()->Open(Hostile(f.file))->ActiveSheet();
        EXPECT_EQ(runtime::CStr(sheet->Range(f.cell)->Formula()), f.formula) << f.file;
        EXPECT_EQ(sheet->Range(f.cell)->Value(), Variant()) << f.file;
        app->ActiveWorkbook()->Close();
    }
}

// A part in UTF-16, of either byte order, with its mark or without, reads as its characters,
// those whose bytes are a bracket, an equals sign or a quote included; and namespaces declared by
// elements that closed are out of force, however many there were.
TEST_F(BookReader, Utf16PartsAndNamespacesOfClosedElementsRead) {
    std::string lookalikes;
    for (int i = 0; i < 100; ++i) lookalikes += "\u3C41\u3D3D\u2200";
    for (const char* file : {"utf16.xlsx", "utf16-big-endian.xlsx"}) {
        SCOPED_TRACE(file);
        auto sheet = app->Workbooks()->Open(Hostile(file))->ActiveSheet();
        EXPECT_EQ(sheet->Cells(1, 1)->Value(), Variant(lookalikes));
        EXPECT_EQ(sheet->Cells(1, 2)->Value(), Variant(2138.0));
    }
    auto sheet = app->Workbooks()->Open(Hostile("namespace-each-cell.xlsx"))->ActiveSheet();
    EXPECT_EQ(sheet->Cells(300, 1)->Value(), Variant(300.0));
}

// A part the host only copies is judged only for what makes it unsafe: a VML drawing with
// Excel's unclosed <br>, one whose element has more attributes than a parsed part may, and
// properties cut short open; and a text of just the characters a cell holds is read.
TEST_F(BookReader, PartsOnlyCopiedAreJudgedOnlyForSafety) {
    for (const char* file : {"vml-br.xlsx", "vml-attributes.xlsx", "properties-cut-short.xlsx"}) {
        std::string why = OpenError(*app, Hostile(file));
        EXPECT_EQ(why, "") << file;
    }
    EXPECT_EQ(app->Workbooks()->Item(Variant(1))->ActiveSheet()->Cells(2, 1)->Value(),
              Variant(2138.0));
    auto sheet = app->Workbooks()->Open(Hostile("text-32767.xlsx"))->ActiveSheet();
    EXPECT_EQ(sheet->Cells(1, 1)->Value(), Variant(std::string(32767, 'x')));
    std::string emoji;
    for (int i = 0; i < 16383; ++i) emoji += "\U0001F600";
    EXPECT_EQ(sheet->Cells(1, 2)->Value(), Variant(emoji + "x"));
}

// A shared text of 30,000 characters in 10,000 cells is each cell's text.
TEST_F(BookReader, ASharedTextIsTheTextOfEveryCellThatNamesIt) {
    auto sheet = app->Workbooks()->Open(Hostile("shared-text-30000x10000.xlsx"))->ActiveSheet();
    std::string text;
    for (int i = 0; i < 10000; ++i) text += "ZIP";
    for (int r : {1, 5000, 10000}) EXPECT_EQ(sheet->Cells(r, 1)->Value(), Variant(text)) << r;
    sheet->Cells(1, 1)->SetValue(Variant("changed"));
    EXPECT_EQ(sheet->Cells(2, 1)->Value(), Variant(text));
}

// The formula of `length` characters that row r of make_hostile.py's filled_down holds: it joins
// that row's cells B to Z in turn, and a text makes up the length at row 1.
std::string FilledText(size_t length, int r) {
    const size_t n = (length - 3) / 3;
    std::string text;
    for (size_t i = 0; i < n; ++i)
        text += std::string(i ? "&" : "") + char('B' + i % 25) + std::to_string(r);
    return text + "&\"" + std::string(length - 3 * n - 2, 'x') + "\"";
}

// A formula filled down a column is one shared formula, its text in the first cell alone: each
// cell of the column holds it moved to its own row, however many rows it fills (each book just
// past the rows whose copies, written out, would pass 32 MB), and one of 8,000 characters in
// 2,500 cells as well.
TEST_F(BookReader, AFormulaFilledDownIsReadInEveryRowItFills) {
    const std::tuple<const char*, int, size_t> cases[] = {
        {"filled-down-182x82000.xlsx", 82000, 182},
        {"filled-down-301x50000.xlsx", 50000, 301},
        {"filled-down-506x31000.xlsx", 31000, 506},
    };
    for (const auto& [file, rows, length] : cases) {
        SCOPED_TRACE(file);
        auto book = app->Workbooks()->Open(Hostile(file));
        auto sheet = book->ActiveSheet();
        for (int r : {1, 2, 10000, rows})
            EXPECT_EQ(runtime::CStr(sheet->Cells(r, 1)->Formula()), "=" + FilledText(length, r));
        EXPECT_FALSE(runtime::CBool(sheet->Cells(rows + 1, 1)->HasFormula()));
        book->Close();
    }
    auto sheet = app->Workbooks()->Open(Hostile("shared-formula-8000x2500.xlsx"))->ActiveSheet();
    std::string last = "=A2500";
    for (int i = 1; i < 2666; ++i) last += "+A2500";
    EXPECT_EQ(runtime::CStr(sheet->Range("B2500")->Formula()), last);
}

// Each cell of a shared formula kept as written reads its own row: a cell the run changes makes
// the one copy that reads it show an old value, named as such.
TEST_F(BookReader, EachCellOfASharedKeptFormulaReadsItsOwnRow) {
    std::string rows;
    for (int r = 1; r <= 4; ++r) {
        const std::string n = std::to_string(r);
        rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n +
                "\"><f t=\"shared\" si=\"0\"" + (r == 1 ? " ref=\"B1:B4\">A1*2</f>" : "/>") +
                "<v>" + std::to_string(2 * r) + "</v></c></row>";
    }
    auto sheet = app->Workbooks()
                     ->Open(WriteXlsx("kept.xlsx", "<sheetData>" + rows + "</sheetData>"))
                     ->ActiveSheet();
    sheet->Range("A3")->SetValue(Variant(5.0));
    std::vector<std::string> first;
    EXPECT_EQ(excel::StaleKeptFormulas(*sheet, 5, first), 1u);
    EXPECT_EQ(first, std::vector<std::string>{"B3 (reads A3, which this run changed)"});
}

// A comment ends wherever the reader's blocks of 64 KB cut its closing "-->": the 1 MB after it
// counts as no comment.
TEST_F(BookReader, ACommentEndsWhereverTheReadersBlocksCutIt) {
    const size_t head = std::string(
                            "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas."
                            "openxmlformats.org/spreadsheetml/2006/main\"><sheetData>")
                            .size();
    for (size_t cut : {1, 2, 3}) {
        SCOPED_TRACE(cut);
        const size_t filler = (64 << 10) - cut - head - 4;
        const std::string sheet = "<sheetData><!--" + std::string(filler, 'x') + "-->" +
                                  std::string(1 << 20, ' ') +
                                  "<row r=\"1\"><c r=\"A1\"><v>7</v></c></row></sheetData>";
        auto book = app->Workbooks()->Open(WriteXlsx("comment.xlsx", sheet));
        EXPECT_EQ(book->ActiveSheet()->Range("A1")->Value(), Variant(7.0));
        book->Close();
    }
}

// A cell has one link, the last one its sheet gives it, however many links the sheet has.
TEST_F(BookReader, ACellKeepsTheLastLinkItIsGiven) {
    auto sheet = app->Workbooks()
                     ->Open(WriteXlsx("links.xlsx",
                                      "<sheetData/><hyperlinks><hyperlink ref=\"A1\" "
                                      "location=\"Locked!B1\"/><hyperlink ref=\"A2\" "
                                      "location=\"Locked!D1\"/><hyperlink ref=\"A1\" "
                                      "location=\"Locked!C1\"/></hyperlinks>"))
                     ->ActiveSheet();
    EXPECT_EQ(sheet->Hyperlinks()->Count(), 2);
    ASSERT_EQ(sheet->Range("A1")->Hyperlinks()->Count(), 1);
    EXPECT_EQ(sheet->Range("A1")->Hyperlinks()->Item(1)->SubAddress(), "Locked!C1");
    ASSERT_EQ(sheet->Range("A2")->Hyperlinks()->Count(), 1);
    EXPECT_EQ(sheet->Range("A2")->Hyperlinks()->Item(1)->SubAddress(), "Locked!D1");
}

// A repeated row or cell is as many rows or cells, as far as the sheet goes.
TEST_F(BookReader, RepeatedRowsAndCellsAreEachACell) {
    auto sheet = app->Workbooks()->Open(Hostile("repeats.ods"))->ActiveSheet();
    for (int r = 1; r <= 3; ++r) {
        EXPECT_EQ(sheet->Cells(r, 1)->Value(), Variant(7.0)) << r;
        EXPECT_EQ(sheet->Cells(r, 2)->Value(), Variant("x")) << r;
        EXPECT_EQ(sheet->Cells(r, 3)->Value(), Variant("x")) << r;
    }
    EXPECT_EQ(sheet->Cells(4, 1)->Value(), Variant());
    EXPECT_EQ(sheet->Cells(1, 4)->Value(), Variant());
}

// Empty cells of a style repeated far keep their style within the table's used area alone, and
// cost no more cells than that; a small block of them (a bordered form) is kept wherever it is.
TEST_F(BookReader, RepeatedEmptyCellsOfAStyleAreKeptWithinTheUsedArea) {
    auto sheet = app->Workbooks()->Open(Hostile("styled-repeats.ods"))->ActiveSheet();
    EXPECT_EQ(sheet->Cells(1026, 5)->Value(), Variant(2.0));
    auto bold = [&](int r, int c) { return runtime::CBool(sheet->Cells(r, c)->Font()->Bold()); };
    EXPECT_TRUE(bold(1, 2));
    EXPECT_TRUE(bold(2, 1));
    EXPECT_TRUE(bold(1025, 5));
    EXPECT_FALSE(bold(2, 6));
    EXPECT_FALSE(bold(1027, 1));
    EXPECT_TRUE(bold(1028, 11));
    EXPECT_FALSE(bold(1028, 12));
}

// The format's escapes are the characters they stand for, an escaped underscore included.
TEST_F(BookReader, EscapesAreTheirCharacters) {
    auto escaped = app->Workbooks()->Open(Hostile("escapes.xlsx"))->ActiveSheet();
    EXPECT_EQ(escaped->Range("B1")->Value(), Variant("a\x01"
                                                     "b\r"));
    EXPECT_EQ(escaped->Range("B2")->Value(), Variant("_x0041_"));
}

// Chains of formulas the host computes that end in one it keeps as written (=LEN("x")): up the
// column, past the depth a calculation goes before it is put off, and down it, as a running
// chain is written. Each formula is calculated to the kept one's value; where that has none,
// every formula waits on it, and is named with it.
TEST_F(BookReader, ChainedFormulasEndInTheValueOfTheKeptOne) {
    const struct {
        const char* file;
        int32_t rows;
        const char* waiting;  // the first formula named as waiting, "" for none
    } cases[] = {
        {"chain-up-300.xlsx", 300, ""},
        {"chain-up-300-valueless.xlsx", 300, "Sheet1!A1 (waits on A300)"},
        {"chain-down-5000.xlsx", 5000, ""},
        {"chain-down-5000-valueless.xlsx", 5000, "Sheet1!A2 (waits on A1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto book = app->Workbooks()->Open(Hostile(c.file));
        auto sheet = book->ActiveSheet();
        const bool valueless = *c.waiting != 0;
        std::vector<std::string> first;
        EXPECT_EQ(excel::KeepWaitingFormulas(*book, 1, first), valueless ? c.rows - 1u : 0u);
        EXPECT_EQ(first,
                  valueless ? std::vector<std::string>{c.waiting} : std::vector<std::string>{});
        for (int32_t r : {1, c.rows / 2, c.rows})
            EXPECT_EQ(sheet->Cells(r, 1)->Value(), valueless ? Variant() : Variant(1.0)) << r;
        book->Close();
    }
}

// Kept formulas over a table's parts read the cells those name: after the table's City column
// is written, those over it, its data or its rows are named as showing old values, as the one
// over B2:B3 is; those over its ZIP column or its headings are not.
TEST_F(BookReader, KeptFormulasOverATablesPartsReadItsCells) {
    auto book = app->Workbooks()->Open(Hostile("structured-refs.xlsx"));
    auto sheet = book->ActiveSheet();
    sheet->Range("B2:B3")->SetValue(Variant("NEW YORK"));
    std::vector<std::string> first;
    EXPECT_EQ(excel::StaleKeptFormulas(*sheet, 10, first), 6u);
    EXPECT_EQ(first, (std::vector<std::string>{"D4 (reads B2:B3, which this run changed)",
                                               "D5 (reads B1:B3, which this run changed)",
                                               "D6 (reads B2:B3, which this run changed)",
                                               "D7 (reads A2:B3, which this run changed)",
                                               "D8 (reads B2:B3, which this run changed)",
                                               "D11 (reads B2:B3, which this run changed)"}));
}

}  // namespace
