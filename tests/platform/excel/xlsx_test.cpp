// Saving a workbook in the spreadsheet file format, read back with an independent zip and XML
// reader: values, formulas with their values, formats, merges, sizes, links and pictures.
#include "platform/excel/xlsx.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "platform/com/com.h"
#include "platform/excel/book_model.h"
#include "platform/system/file_writes.h"
#include "tests/platform/unzip/make_zip.h"
#include "tests/support/child_process.h"
#include "tests/support/test_home.h"
#include "tests/support/xlsx_package.h"

using excel::Ref;
using qiptest::ProcessResult;
using qiptest::XlsxPackage;
using runtime::Variant;

// The writer library's call for a blank cell, counted. This program exports it (see
// CMakeLists.txt), so that the file module's calls and the library's own calls come here before
// they reach the library.
std::atomic<int64_t> g_blankCells{0};

extern "C" int worksheet_write_blank(void* sheet, uint32_t row, uint16_t col, void* format) {
    ++g_blankCells;
    using Call = int (*)(void*, uint32_t, uint16_t, void*);
    // The library's own, found in the library the file module loaded.
    static const Call library = [] {
        std::string path;
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* found) {
                if (std::strstr(info->dlpi_name, "/libxlsxwriter.so"))
                    *static_cast<std::string*>(found) = info->dlpi_name;
                return 0;
            },
            &path);
        void* handle = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        return handle ? reinterpret_cast<Call>(dlsym(handle, "worksheet_write_blank")) : nullptr;
    }();
    return library ? library(sheet, row, col, format) : -1;
}

namespace {

// A 24-bit BMP of w x 1 pixels, all of one colour.
std::string Bmp(int w, unsigned char blue) {
    int rowBytes = (w * 3 + 3) / 4 * 4;
    int size = 54 + rowBytes;
    std::string b(static_cast<size_t>(size), '\0');
    auto put32 = [&](int at, int v) {
        for (int i = 0; i < 4; ++i)
            b[static_cast<size_t>(at + i)] = static_cast<char>(v >> (8 * i) & 0xFF);
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, 1);
    b[26] = 1;
    b[28] = 24;
    for (int x = 0; x < w; ++x) b[static_cast<size_t>(54 + 3 * x)] = static_cast<char>(blue);
    return b;
}

class XlsxSave : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(com::RegisterServer(QIP_XL_TESTADDIN), com::S_OK);
        app = excel::Application::Create();
        app->LoadCOMAddIns();
        book = app->Workbooks()->Add();
        sheet = app->ActiveSheet();
    }
    void TearDown() override {
        if (app) app->UnloadCOMAddIns();
    }
    Ref<excel::Range> R(const std::string& a) { return sheet->Range(a); }
    std::string Path(const std::string& name) { return (qiptest::Home() / name).string(); }

    Ref<excel::Application> app;
    Ref<excel::Workbook> book;
    Ref<excel::Worksheet> sheet;
};

TEST_F(XlsxSave, ValuesAndFormulasKeepTheirResults) {
    R("A1")->SetValue(Variant("ZIP"));
    R("A2")->SetValue(Variant(2138.0));
    R("B2")->SetValue(Variant("=Twice(A2)"));
    R("B3")->SetValue(Variant("=Join(\"a\",\"b\")"));
    R("B4")->SetValue(Variant("=Boom()"));
    R("C1")->SetValue(Variant(true));
    R("D1:E2")->SetFormulaArray("=Seq(2,2)");
    R("A5")->SetValue(Variant("'007"));
    book->Names()->Add("Zips", Variant("=Sheet1!$A$2:$A$3"));
    app->Calculate();
    excel::SaveXlsx(*book, Path("v.xlsx"));

    XlsxPackage x(Path("v.xlsx"));
    EXPECT_EQ(x.Value("A1"), "ZIP");
    EXPECT_EQ(x.Value("A2"), "2138");
    EXPECT_EQ(x.Value("A5"), "007");
    EXPECT_EQ(x.Formula("B2"), "Twice(A2)");
    EXPECT_EQ(x.Value("B2"), "4276");
    EXPECT_EQ(x.Formula("B3"), "Join(\"a\",\"b\")");
    EXPECT_EQ(x.Value("B3"), "a|b");
    EXPECT_EQ(x.Value("B4"), "#VALUE!");
    EXPECT_EQ(qiptest::Attribute(x.Cell("C1"), "t"), "b") << x.Cell("C1");
    // The array formula on its first cell, every cell with its value.
    const std::string d1 = "//m:sheetData/m:row/m:c[@r='D1']/m:f";
    EXPECT_EQ(x.XPath("xl/worksheets/sheet1.xml", "string(" + d1 + "/@t)"), "array");
    EXPECT_EQ(x.XPath("xl/worksheets/sheet1.xml", "string(" + d1 + "/@ref)"), "D1:E2");
    EXPECT_EQ(x.Formula("D1"), "Seq(2,2)");
    EXPECT_EQ(x.Value("D1") + x.Value("E1") + x.Value("D2") + x.Value("E2"), "11122122");
    EXPECT_EQ(x.XPath("xl/workbook.xml", "string(//m:definedNames/m:definedName[@name='Zips'])"),
              "Sheet1!$A$2:$A$3");
}

// A workbook that counts its dates from 1904 is written as one: its numbers as it holds them, a
// date of the run time as its serial there (a time of day alone as the fraction it is). One of the
// 1900 system says nothing of it.
TEST_F(XlsxSave, AWorkbooksDateSystemIsWrittenWithIt) {
    for (bool date1904 : {true, false}) {
        book->SetDate1904(date1904);
        R("A1")->SetNumberFormat("yyyy-mm-dd");
        R("A1")->SetValue(Variant(43904.0));
        R("A2")->SetValue(Variant(runtime::Date{45366}));
        R("A3")->SetValue(Variant(runtime::Date{0.5}));
        R("A4")->SetValue(Variant(runtime::Date{2}));
        excel::SaveXlsx(*book, Path("d.xlsx"));
        XlsxPackage x(Path("d.xlsx"));
        EXPECT_EQ(x.XPath("xl/workbook.xml", "string(//m:workbookPr/@date1904)"),
                  date1904 ? "1" : "");
        EXPECT_EQ(x.Value("A1"), "43904");
        EXPECT_EQ(x.Value("A2"), date1904 ? "43904" : "45366");
        EXPECT_EQ(x.Value("A3"), "0.5");
        EXPECT_EQ(x.Value("A4"), date1904 ? "-1460" : "1");  // 1900-01-01
    }
}

// Read with an XML parser: each cell's type attribute and cached value, as a reader that does not
// recalculate shows them.
TEST_F(XlsxSave, EachCellKeepsItsCachedValueOfItsOwnType) {
    R("A1:A2")->SetFormulaArray("=Join(\"02138\")");  // text in every cell of the block
    R("B1:B2")->SetFormulaArray("=Boom()");           // an error
    R("D1:E2")->SetFormulaArray("=Seq(2,2)");         // numbers
    R("F1")->SetValue(Variant("=Boom()"));
    R("F3")->SetValue(Variant("=Join(\"10001\")"));
    R("G1")->SetValue(Variant::CVErr(excel::xlErrNA));  // a constant error value
    app->Calculate();
    excel::SaveXlsx(*book, Path("t.xlsx"));

    XlsxPackage x(Path("t.xlsx"));
    const struct {
        const char* cell;
        const char* type;
        const char* value;
        const char* formula;  // "array" for an array's first cell, "" for none
    } cases[] = {
        {"A1", "str", "02138|", "array"}, {"A2", "s", "02138|", ""},
        {"B1", "e", "#VALUE!", "array"},  {"B2", "e", "#VALUE!", ""},
        {"D1", "", "11", "array"},        {"E2", "", "22", ""},
        {"F1", "e", "#VALUE!", "normal"}, {"F3", "str", "10001|", "normal"},
        {"G1", "e", "#N/A", ""},
    };
    const std::string sheet1 = "xl/worksheets/sheet1.xml";
    for (const auto& c : cases) {
        const std::string cell = "//m:sheetData/m:row/m:c[@r='" + std::string(c.cell) + "']";
        EXPECT_EQ(x.CellAttribute(c.cell, "t"), c.type) << c.cell;
        EXPECT_EQ(x.Value(c.cell), c.value) << c.cell;
        std::string formula = c.formula;
        EXPECT_EQ(x.XPath(sheet1, "count(" + cell + "/m:f)"), formula.empty() ? "0" : "1")
            << c.cell;
        if (formula == "array") {
            EXPECT_EQ(x.XPath(sheet1, "string(" + cell + "/m:f/@t)"), "array") << c.cell;
        }
    }
    // The cached values are the file's truth: no reader is asked to recalculate on open.
    EXPECT_EQ(x.XPath("xl/workbook.xml", "count(/m:workbook/m:calcPr)"), "1");
    EXPECT_EQ(x.XPath("xl/workbook.xml", "count(//@fullCalcOnLoad)"), "0");
}

// A truth value a formula gave is cached as a truth value, not as the run time's -1.
TEST_F(XlsxSave, ATruthValueResultIsCachedAsATruthValue) {
    R("A1")->SetValue(Variant(true));
    R("B1")->SetValue(Variant("=A1"));
    excel::SaveXlsx(*book, Path("b.xlsx"));
    XlsxPackage x(Path("b.xlsx"));
    EXPECT_EQ(x.CellAttribute("B1", "t"), "b");
    EXPECT_EQ(x.CachedValue("B1"), "1");
}

std::string Fixture(const std::string& name) {
    return (qiptest::SourceDir() / "tests" / "fixtures" / "books" / name).string();
}

// Formulas the host does not evaluate go back as the workbook wrote them, each with the value it
// held (an array formula over its block, a truth value as one); a formula of the host reads such
// a cell's value. As no cell they read changed, the file does not ask the program that opens it
// to compute them. The sheet's hidden row and its protection's password hash stay.
TEST_F(XlsxSave, AWorkbooksFormulasGoBackAsItWroteThem) {
    auto read = app->Workbooks()->Open(Fixture("shared-array.xlsx"));
    auto twice = read->Worksheets()->Add()->Range("A1");
    twice->SetValue(Variant("=Twice(Blocks!B3)"));
    EXPECT_EQ(twice->Value(), Variant(8.0));
    excel::SaveXlsx(*read, Path("f.xlsx"));

    XlsxPackage x(Path("f.xlsx"));
    const std::string sheet1 = "xl/worksheets/sheet1.xml";
    EXPECT_EQ(x.Formula("B3"), "A3*2");
    EXPECT_EQ(x.Value("B3"), "4");
    const std::string c2 = "//m:sheetData/m:row/m:c[@r='C2']/m:f";
    EXPECT_EQ(x.XPath(sheet1, "string(" + c2 + "/@t)"), "array");
    EXPECT_EQ(x.XPath(sheet1, "string(" + c2 + "/@ref)"), "C2:C4");
    EXPECT_EQ(x.Formula("C2"), "A2:A4*10");
    EXPECT_EQ(x.Value("C2") + x.Value("C3") + x.Value("C4"), "102030");
    EXPECT_EQ(x.Formula("E2"), "A2=1");
    EXPECT_EQ(x.CellAttribute("E2", "t"), "b");
    EXPECT_EQ(x.CachedValue("E2"), "1");
    EXPECT_EQ(x.Value("A1", 2), "8");
    EXPECT_EQ(x.XPath("xl/workbook.xml", "string(/m:workbook/m:calcPr/@fullCalcOnLoad)"), "");
    EXPECT_EQ(x.XPath(sheet1, "string(//m:sheetData/m:row[@r=8]/@hidden)"), "1");
    EXPECT_EQ(x.XPath(sheet1, "string(/m:worksheet/m:sheetProtection/@password)"), "CBAF");
}

// The host's own .xlsx of a formula it kept as written asks for a calculation on opening once a
// cell the formula reads changed, not before, and names the host as its writer: read again, the
// formula keeps its value (where a writer that stores none, as XlsxWriter, has it read as none).
TEST_F(XlsxSave, TheHostReadsTheValuesOfKeptFormulasItWrote) {
    excel::Cell& cell = sheet->Data().At(1, 1);
    cell.formula = excel::CompileFileFormula(*app, *book, "=LEN(B1)", 1, 1);
    cell.value = excel::CellValue(Variant(3.0));
    ASSERT_TRUE(cell.formula->unevaluated);
    auto fullCalc = [&](const std::string& file) {
        excel::SaveXlsx(*book, Path(file));
        XlsxPackage x(Path(file));
        EXPECT_EQ(x.XPath("xl/workbook.xml", "string(/m:workbook/m:fileVersion/@appName)"),
                  "xlhost");
        return x.XPath("xl/workbook.xml", "string(/m:workbook/m:calcPr/@fullCalcOnLoad)");
    };
    EXPECT_EQ(fullCalc("held.xlsx"), "");
    // One without a value asks, though the run changed nothing.
    excel::Cell& bare = sheet->Data().At(2, 1);
    bare.formula = excel::CompileFileFormula(*app, *book, "=LEN(B2)", 2, 1);
    EXPECT_EQ(fullCalc("valueless.xlsx"), "1");
    sheet->Data().At(2, 1).formula.reset();
    R("B1")->SetValue(Variant("abcd"));
    EXPECT_EQ(fullCalc("stale.xlsx"), "1");
    auto again = app->Workbooks()->Open(Path("stale.xlsx"))->ActiveSheet();
    EXPECT_EQ(again->Range("A1")->Value(), Variant(3.0));
}

// A cell the run cleared in a row whose cells leave out their references (and a row without its
// number): the cells after it keep their places, as openpyxl reads them, and the chart sheet the
// model does not hold is still there (the book was edited, not written anew).
TEST_F(XlsxSave, CellsWithoutReferencesKeepTheirPlacesWhenOneBeforeThemGoes) {
    auto read = app->Workbooks()->Open(Fixture("layouts.xlsx"));
    auto data = read->Worksheets()->Item(Variant("Data"));
    data->Range("A1")->ClearContents();
    data->Range("B6")->SetValue(Variant(8.0));
    excel::SaveXlsx(*read, Path("u.xlsx"));
    EXPECT_TRUE(XlsxPackage(Path("u.xlsx")).Has("xl/chartsheets/sheet1.xml"));
    // openpyxl's own sheet reader places the cells (its book reader refuses the bare chart sheet);
    // shared texts show as their numbers.
    qiptest::ProcessResult py = qiptest::RunProcess(
        "/usr/bin/python3",
        {"-c",
         "import io, sys, zipfile\n"
         "from openpyxl.worksheet._reader import WorkSheetParser\n"
         "part = zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml')\n"
         "rows = WorkSheetParser(io.BytesIO(part), ['s0', 's1', 's2']).parse()\n"
         "print(' '.join(f\"{c['row']},{c['column']}={c['value']}\" for _, row in rows\n"
         "               for c in row if c['value'] is not None))\n",
         Path("u.xlsx")});
    ASSERT_EQ(py.rc, 0) << py.err;
    EXPECT_EQ(py.out,
              "1,2=#DIV/0! 1,3=s1 1,4=abcd 2,1=43904 2,2=0 2,3=s2 5,3=5 5,4=6 6,1=7 6,2=8\n");
}

// A link added on a sheet whose relationships part is one empty element (a list of none) joins
// that part.
TEST_F(XlsxSave, ALinkJoinsARelationshipsPartOfNone) {
    const std::string ns = "http://schemas.openxmlformats.org/";
    const std::string rels = "<Relationships xmlns=\"" + ns + "package/2006/relationships\"";
    const std::string rel =
        "><Relationship Id=\"rId1\" Type=\"" + ns + "officeDocument/2006/relationships/";
    qiptest::MakeZip(
        Path("none.xlsx"),
        {{.name = "[Content_Types].xml",
          .content = "<Types xmlns=\"" + ns +
                     "package/2006/content-types\"><Default Extension=\"rels\" "
                     "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                     "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                     "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
                     "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>"},
         {.name = "_rels/.rels",
          .content = rels + rel + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
         {.name = "xl/workbook.xml",
          .content = "<workbook xmlns=\"" + ns + "spreadsheetml/2006/main\" xmlns:r=\"" + ns +
                     "officeDocument/2006/relationships\"><sheets><sheet name=\"S\" sheetId=\"1\" "
                     "r:id=\"rId1\"/></sheets></workbook>"},
         {.name = "xl/_rels/workbook.xml.rels",
          .content = rels + rel + "worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
         {.name = "xl/worksheets/sheet1.xml",
          .content =
              "<worksheet xmlns=\"" + ns + "spreadsheetml/2006/main\"><sheetData/></worksheet>"},
         {.name = "xl/worksheets/_rels/sheet1.xml.rels", .content = rels + "/>"}});
    auto read = app->Workbooks()->Open(Path("none.xlsx"));
    auto s = read->ActiveSheet();
    s->Hyperlinks()->Add(s->Range("B2"), "http://example.com/", Variant::Missing(),
                         Variant::Missing(), Variant("a link"));
    excel::SaveXlsx(*read, Path("none-out.xlsx"));
    XlsxPackage x(Path("none-out.xlsx"));
    const std::string id =
        x.XPath("xl/worksheets/sheet1.xml", "string(//m:hyperlink[@ref='B2']/@r:id)");
    EXPECT_NE(id, "");
    EXPECT_EQ(x.XPath("xl/worksheets/_rels/sheet1.xml.rels",
                      "string(//*[local-name()='Relationship'][@Id='" + id + "']/@Target)"),
              "http://example.com/");
}

// The selection a run leaves on an .xlsx edited in place goes into the sheet's view: into its
// selection where it has one, into a view made for it where it has none.
TEST_F(XlsxSave, TheSelectionLeftIsWrittenIntoTheSheetsView) {
    for (const auto& [fixture, sheet] : {std::pair("openpyxl.xlsx", 2), {"shared-array.xlsx", 1}}) {
        SCOPED_TRACE(fixture);
        auto read = app->Workbooks()->Open(Fixture(fixture));
        read->ActiveSheet()->Range("B2:C3")->Select();
        excel::SaveXlsx(*read, Path("s.xlsx"));
        XlsxPackage x(Path("s.xlsx"));
        const std::string part = "xl/worksheets/sheet" + std::to_string(sheet) + ".xml";
        const std::string selection = "/m:worksheet/m:sheetViews/m:sheetView[1]/m:selection[1]";
        EXPECT_EQ(x.XPath(part, "count(" + selection + ")"), "1");
        EXPECT_EQ(x.XPath(part, "string(" + selection + "/@activeCell)"), "B2");
        EXPECT_EQ(x.XPath(part, "string(" + selection + "/@sqref)"), "B2:C3");
        auto back = app->Workbooks()->Open(Path("s.xlsx"));
        EXPECT_EQ(app->Selection()->Address(), "$B$2:$C$3");
        back->Close();
        read->Close();
    }
}

TEST_F(XlsxSave, HiddenColumnsStayHiddenWithTheirWidths) {
    auto read = app->Workbooks()->Open(Fixture("openpyxl.xlsx"));
    excel::SaveXlsx(*read, Path("h.xlsx"));
    XlsxPackage x(Path("h.xlsx"));
    const std::string column = "//m:cols/m:col[@min=3 and @max=3]";
    EXPECT_EQ(x.XPath("xl/worksheets/sheet2.xml", "string(" + column + "/@hidden)"), "1");
    EXPECT_EQ(x.XPath("xl/worksheets/sheet2.xml", "substring(" + column + "/@width, 1, 2)"), "13");
    // The active sheet stays the active one.
    EXPECT_EQ(x.XPath("xl/workbook.xml", "string(//m:workbookView/@activeTab)"), "1");
}

// A link longer than the format holds is left out, and the save says so; the others are kept.
TEST_F(XlsxSave, ALinkTheFormatCannotHoldIsLeftOutAndNamed) {
    sheet->Hyperlinks()->Add(R("A1"), "http://example.com/" + std::string(3000, 'z'),
                             Variant::Missing(), Variant::Missing(), Variant("long"));
    sheet->Hyperlinks()->Add(R("A2"), "http://example.com/", Variant::Missing(), Variant::Missing(),
                             Variant("short"));
    EXPECT_EQ(excel::SaveXlsx(*book, Path("l.xlsx")), "1 hyperlink the format cannot hold");
    XlsxPackage x(Path("l.xlsx"));
    EXPECT_EQ(x.XPath("xl/worksheets/sheet1.xml", "count(//m:hyperlinks/m:hyperlink)"), "1");
    EXPECT_EQ(x.XPath("xl/worksheets/sheet1.xml", "string(//m:hyperlink/@ref)"), "A2");
}

TEST_F(XlsxSave, FormatsMergesSizesAndLinksAsTheSheetHasThem) {
    auto head = R("A1");
    head->SetValue(Variant("City"));
    head->Font()->SetFontStyle("Bold");
    head->Font()->SetSize(7);
    head->Font()->SetName("Arial");
    head->Font()->SetColor(0x0000FF);  // red, as the host writes colours (blue green red)
    head->Font()->SetUnderline(excel::xlUnderlineStyleSingle);
    head->SetHorizontalAlignment(excel::xlCenter);
    head->SetVerticalAlignment(excel::xlCenter);
    head->SetWrapText(true);
    head->Interior()->SetColorIndex(6);  // yellow of the palette
    head->SetNumberFormat("0.00");
    auto box = R("A1:B3");
    for (int32_t edge :
         {excel::xlEdgeLeft, excel::xlEdgeTop, excel::xlEdgeBottom, excel::xlEdgeRight})
        box->Borders(edge)->SetWeight(excel::xlMedium);
    R("B1")->Borders(excel::xlEdgeTop)->SetColor(0xFF0000);  // blue
    R("C1:D2")->SetMergeCells(true);
    R("C1")->SetValue(Variant("merged"));
    sheet->Columns(2)->SetColumnWidth(15);
    sheet->Rows(1)->SetRowHeight(18);
    sheet->Hyperlinks()->Add(R("E1"), "http://example.com/zip?c=1", Variant::Missing(),
                             Variant("tip"), Variant("site"));
    R("F1")->SetLocked(false);
    sheet->Protect();
    R("B2")->Select();
    excel::SaveXlsx(*book, Path("f.xlsx"));

    XlsxPackage x(Path("f.xlsx"));
    std::string font = x.Font("A1");
    for (const char* part :
         {"<b/>", "<sz val=\"7\"/>", "<name val=\"Arial\"/>", "<color rgb=\"FFFF0000\"/>", "<u/>"})
        EXPECT_NE(font.find(part), std::string::npos) << part << " in " << font;
    EXPECT_NE(x.Fill("A1").find("<fgColor rgb=\"FFFFFF00\"/>"), std::string::npos) << x.Fill("A1");
    std::string xf = x.Xf("A1");
    EXPECT_NE(xf.find("horizontal=\"center\""), std::string::npos) << xf;
    EXPECT_NE(xf.find("vertical=\"center\""), std::string::npos) << xf;
    EXPECT_NE(xf.find("wrapText=\"1\""), std::string::npos) << xf;
    EXPECT_EQ(x.XPath("xl/styles.xml", "count(//m:numFmts/m:numFmt[@formatCode='0.00'])"), "1");
    // The box: medium lines on its outline only.
    EXPECT_NE(x.Border("A1").find("<left style=\"medium\">"), std::string::npos) << x.Border("A1");
    EXPECT_NE(x.Border("A1").find("<top style=\"medium\">"), std::string::npos) << x.Border("A1");
    EXPECT_EQ(x.Border("A1").find("<right style"), std::string::npos) << x.Border("A1");
    EXPECT_NE(x.Border("B3").find("<right style=\"medium\">"), std::string::npos) << x.Border("B3");
    EXPECT_NE(x.Border("B3").find("<bottom style=\"medium\">"), std::string::npos)
        << x.Border("B3");
    EXPECT_NE(x.Border("B1").find("<top style=\"medium\"><color rgb=\"FF0000FF\"/>"),
              std::string::npos)
        << x.Border("B1");
    EXPECT_NE(x.Border("A2").find("<left style=\"medium\">"), std::string::npos) << x.Border("A2");
    EXPECT_EQ(x.Border("A2").find("<top style"), std::string::npos) << x.Border("A2");
    EXPECT_NE(x.Border("B2").find("<right style=\"medium\">"), std::string::npos) << x.Border("B2");
    EXPECT_EQ(x.Border("B2").find("<left style"), std::string::npos) << x.Border("B2");

    const std::string ws = "xl/worksheets/sheet1.xml";
    EXPECT_EQ(x.XPath(ws, "count(//m:mergeCells/m:mergeCell[@ref='C1:D2'])"), "1");
    EXPECT_EQ(x.Value("C1"), "merged");
    EXPECT_EQ(x.XPath(ws, "substring(//m:cols/m:col[@min=2 and @max=2]/@width, 1, 4)"), "15.7");
    EXPECT_EQ(x.XPath(ws, "string(//m:sheetData/m:row[@r=1]/@ht)"), "18");
    EXPECT_EQ(x.XPath(ws, "string(//m:sheetData/m:row[@r=1]/@customHeight)"), "1");
    const std::string link = "//m:hyperlinks/m:hyperlink[@ref='E1']";
    EXPECT_EQ(x.XPath(ws, "string(" + link + "/@tooltip)"), "tip");
    const std::string id = x.XPath(ws, "string(" + link + "/@r:id)");
    EXPECT_EQ(x.XPath("xl/worksheets/_rels/sheet1.xml.rels",
                      "string(//*[local-name()='Relationship'][@Id='" + id + "']/@Target)"),
              "http://example.com/zip?c=1");
    EXPECT_EQ(x.Value("E1"), "site");
    EXPECT_EQ(x.XPath(ws, "count(/m:worksheet/m:sheetProtection)"), "1");
    EXPECT_NE(x.Xf("F1").find("locked=\"0\""), std::string::npos) << x.Xf("F1");
    EXPECT_EQ(x.XPath(ws, "string(//m:sheetView/m:selection/@activeCell)"), "B2");
    EXPECT_EQ(x.XPath(ws, "string(//m:sheetView/m:selection/@sqref)"), "B2");
}

// A merged range is written without a call for each of its cells: a merge over the whole sheet
// is 17 billion of them, about a minute of writing for a file of a few KB.
TEST_F(XlsxSave, AMergeIsWrittenWithoutVisitingItsCells) {
    R("A1")->SetValue(Variant("top"));
    R("B3")->SetValue(Variant("below"));
    R("B3")->Font()->SetBold(true);  // a blank of the merge with a format of its own
    R("C5")->Font()->SetBold(true);
    // As a workbook file gives them, a whole block of rows; a merge of one cell merges nothing.
    excel::SheetData& d = sheet->Data();
    d.merges.push_back({1, 1, 2048, 16384});
    d.merges.push_back({5, 3, 5, 3});
    g_blankCells = 0;
    excel::SaveXlsx(*book, Path("m.xlsx"));
    EXPECT_LE(g_blankCells, 1) << "cells visited";

    XlsxPackage x(Path("m.xlsx"));
    const std::string ws = "xl/worksheets/sheet1.xml";
    EXPECT_EQ(x.XPath(ws, "count(//m:mergeCells/m:mergeCell)"), "1");
    EXPECT_EQ(x.XPath(ws, "string(//m:mergeCells/m:mergeCell/@ref)"), "A1:XFD2048");
    EXPECT_EQ(x.XPath(ws, "string(/m:worksheet/m:dimension/@ref)"), "A1:XFD2048");
    EXPECT_EQ(x.Value("A1"), "top");
    EXPECT_EQ(x.Value("B3"), "below");
    EXPECT_NE(x.Font("C5").find("<b/>"), std::string::npos) << x.Font("C5");
}

// Rows, links and cells reach the file in row order whatever order the sheet holds them in: links
// added from the bottom up, on rows with and without cells, sizes of rows without cells.
TEST_F(XlsxSave, RowsLinksAndCellsReachTheFileInRowOrder) {
    sheet->Hyperlinks()->Add(R("C9"), "http://example.com/9", Variant::Missing(),
                             Variant::Missing(), Variant("nine"));
    sheet->Hyperlinks()->Add(R("B2"), "http://example.com/2", Variant::Missing(),
                             Variant::Missing(), Variant("two"));
    sheet->Hyperlinks()->Add(R("A2"), "http://example.com/a", Variant::Missing(),
                             Variant::Missing(), Variant("a"));
    R("D2")->SetValue(Variant(4.0));
    R("A1")->SetValue(Variant("first"));
    R("A12")->SetValue(Variant("last"));
    R("A3:B4")->SetFormulaArray("=Seq(2,2)");
    sheet->Rows(7)->SetRowHeight(30);
    sheet->Rows(8)->SetRowHeight(20);
    sheet->Data().hiddenRows.insert(8);  // as a workbook file gives it
    sheet->Rows(20)->SetRowHeight(40);
    app->Calculate();
    excel::SaveXlsx(*book, Path("o.xlsx"));

    XlsxPackage x(Path("o.xlsx"));
    const std::string ws = "xl/worksheets/sheet1.xml";
    const struct {
        const char* cell;
        const char* value;
    } cells[] = {{"A1", "first"}, {"A2", "a"},  {"B2", "two"}, {"D2", "4"},    {"A3", "11"},
                 {"B3", "12"},    {"A4", "21"}, {"B4", "22"},  {"C9", "nine"}, {"A12", "last"}};
    for (const auto& c : cells) EXPECT_EQ(x.Value(c.cell), c.value) << c.cell;
    EXPECT_EQ(x.XPath(ws, "string(//m:c[@r='A3']/m:f/@ref)"), "A3:B4");
    for (const auto& [cell, target] : {std::pair{"A2", "http://example.com/a"},
                                       {"B2", "http://example.com/2"},
                                       {"C9", "http://example.com/9"}}) {
        const std::string id = x.XPath(
            ws, "string(//m:hyperlinks/m:hyperlink[@ref='" + std::string(cell) + "']/@r:id)");
        EXPECT_EQ(x.XPath("xl/worksheets/_rels/sheet1.xml.rels",
                          "string(//*[local-name()='Relationship'][@Id='" + id + "']/@Target)"),
                  target)
            << cell;
    }
    EXPECT_EQ(x.XPath(ws, "string(//m:row[@r=7]/@ht)"), "30");
    EXPECT_EQ(x.XPath(ws, "string(//m:row[@r=8]/@hidden)"), "1");
    EXPECT_EQ(x.XPath(ws, "string(//m:row[@r=20]/@ht)"), "40");
    // Rows in ascending order, each once.
    EXPECT_EQ(x.XPath(ws, "count(//m:row[number(@r) <= number(preceding-sibling::m:row[1]/@r)])"),
              "0");
}

TEST_F(XlsxSave, PicturesAreSavedAsInsertedWhereTheyLie) {
    // The picture file is written again after the insert (as the next map does): the saved
    // picture is the one inserted.
    const std::string file = Path("map.bmp");
    const std::string first = Bmp(4, 0xFF);
    std::ofstream(file, std::ios::binary) << first;
    sheet->Columns(2)->SetColumnWidth(15);
    R("C3")->Select();
    auto pic = sheet->Pictures()->Insert(file);
    pic->SetLeft(pic->Left() + 3);  // 4 pixels into the cell
    std::ofstream(file, std::ios::binary | std::ios::trunc) << Bmp(4, 0x00);
    excel::SaveXlsx(*book, Path("p.xlsx"));

    XlsxPackage x(Path("p.xlsx"));
    // As PNG, with the pixels inserted (blue 0xFF), not the file's later ones.
    EXPECT_FALSE(x.Has("xl/media/image1.bmp"));
    qiptest::PngPicture png = qiptest::ReadPng(x.Part("xl/media/image1.png"));
    ASSERT_EQ(png.width, 4u);
    ASSERT_EQ(png.height, 1u);
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(png.rgb[i * 3 + 2], 0xFF) << i;
    EXPECT_EQ(x.XPath("xl/drawings/_rels/drawing1.xml.rels",
                      "count(//*[local-name()='Relationship'][contains(@Target,'image1.png')])"),
              "1");
    // Anchored at its top-left cell with its own size, so every reader draws it as it is:
    // column C, 4 pixels in (9525 EMU a pixel), row 3; 4 x 1 pixels.
    const std::string d = "xl/drawings/drawing1.xml";
    EXPECT_EQ(x.XPath(d, "count(//xdr:twoCellAnchor)"), "0");
    EXPECT_EQ(x.XPath(d, "count(/xdr:wsDr/xdr:oneCellAnchor)"), "1");
    EXPECT_EQ(x.XPath(d, "string(//xdr:oneCellAnchor/xdr:from/xdr:col)"), "2");
    EXPECT_EQ(x.XPath(d, "string(//xdr:oneCellAnchor/xdr:from/xdr:colOff)"), "38100");
    EXPECT_EQ(x.XPath(d, "string(//xdr:oneCellAnchor/xdr:from/xdr:row)"), "2");
    EXPECT_EQ(x.XPath(d, "string(//xdr:oneCellAnchor/xdr:ext/@cx)"), "38100");
    EXPECT_EQ(x.XPath(d, "string(//xdr:oneCellAnchor/xdr:ext/@cy)"), "9525");
    EXPECT_EQ(x.XPath(d, "string(//xdr:oneCellAnchor/xdr:pic/xdr:spPr/a:xfrm/a:ext/@cx)"), "38100");
    EXPECT_EQ(x.XPath("xl/worksheets/sheet1.xml", "count(/m:worksheet/m:drawing)"), "1");
}

// A text is written as XML may hold it, whatever it holds: bytes that are no UTF-8 as
// Windows-1252, characters XML forbids and carriage returns (which XML readers make line feeds)
// as the format's escapes, and an underscore that would read as an escape escaped itself.
// Reading the file back gives each text as it was: from a new book, and from an .xlsx edited in
// place.
TEST_F(XlsxSave, EveryTextIsValidXmlAndReadsBackAsItWas) {
    const struct {
        const char* cell;
        std::string text, back;
    } cases[] = {
        {"A1", "a\x01z\x1F", ""},
        {"A2", "line\r\nbreak", ""},
        {"A3", "_x0041_ stays", ""},
        {"A4",
         "MONTR\xC9"
         "AL",
         "MONTR\xC3\x89"
         "AL"},
        {"A5", "\xEF\xBF\xBE end", ""},
        {"A6", "tab\tand\nline", ""},
        {"A7", "<b> & \"quoted\" ]]>", ""},
    };
    for (const bool edited : {false, true}) {
        SCOPED_TRACE(edited ? "edited in place" : "new book");
        // An .xlsx of another writer, whose own parts stay as they were when it is edited.
        auto target = edited ? app->Workbooks()->Open(Fixture("openpyxl.xlsx")) : book;
        auto ws = target->ActiveSheet();
        const int sheet = edited ? 2 : 1;
        for (const auto& c : cases) ws->Range(c.cell)->SetValue(Variant(c.text));
        // A formula's own text, and the cached texts of a formula and of an array formula's
        // block.
        ws->Range("B1")->SetValue(Variant("=Join(\"x\x02y\", \"<&>\")"));
        ws->Range("C1:C2")->SetFormulaArray("=Join(\"\x03\")");
        app->Calculate();
        const Variant b1 = ws->Range("B1")->Value(), c2 = ws->Range("C2")->Value();
        ASSERT_EQ(b1, Variant("x\x02y|<&>"));
        excel::SaveXlsx(*target, Path("x.xlsx"));

        XlsxPackage x(Path("x.xlsx"));
        for (const std::string& part : x.Parts()) {
            if (!part.ends_with(".xml")) continue;
            EXPECT_EQ(x.XPath(part, "count(/*)"), "1") << part;
        }
        if (edited) {
            XlsxPackage input(Fixture("openpyxl.xlsx"));
            EXPECT_EQ(x.Part("docProps/app.xml"), input.Part("docProps/app.xml"));
        }
        EXPECT_EQ(x.Value("A7", sheet), cases[6].text);
        EXPECT_EQ(x.Formula("B1", sheet), "Join(\"x_x0002_y\", \"<&>\")");
        auto back = app->Workbooks()->Open(Path("x.xlsx"))->ActiveSheet();
        for (const auto& c : cases)
            EXPECT_EQ(back->Range(c.cell)->Value(), Variant(c.back.empty() ? c.text : c.back))
                << c.cell;
        EXPECT_EQ(back->Range("B1")->Formula(), Variant("=Join(\"x\x02y\", \"<&>\")"));
        EXPECT_EQ(back->Range("B1")->Value(), b1);
        EXPECT_EQ(back->Range("C2")->Value(), c2);
    }
}

// A hidden sheet stays hidden, a very hidden one very hidden, and both read back so.
TEST_F(XlsxSave, HiddenSheetsStayHidden) {
    auto hidden = book->Worksheets()->Add();
    auto deep = book->Worksheets()->Add();
    hidden->SetVisible(excel::xlSheetHidden);
    deep->SetVisible(excel::xlSheetVeryHidden);
    excel::SaveXlsx(*book, Path("h.xlsx"));
    XlsxPackage x(Path("h.xlsx"));
    auto state = [&](const std::string& name) {
        return x.XPath("xl/workbook.xml", "string(//m:sheet[@name='" + name + "']/@state)");
    };
    EXPECT_EQ(state("Sheet1"), "");
    EXPECT_EQ(state("Sheet2"), "hidden");
    EXPECT_EQ(state("Sheet3"), "veryHidden");
    auto back = app->Workbooks()->Open(Path("h.xlsx"));
    EXPECT_EQ(back->ActiveSheet()->Name(), "Sheet1");
    const int32_t visible[] = {excel::xlSheetVisible, excel::xlSheetHidden,
                               excel::xlSheetVeryHidden};
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(back->SheetList()[i]->Visible(), visible[i]) << i;
}

// Defined names as the format writes them, whatever their sheets are called: a sheet's own name
// (a print area) of a sheet whose name holds a quote or a "!", or whose name the format refused
// and the save changed, and names longer than the writer library takes. One print area a sheet:
// a second is left out, and the save says so.
TEST_F(XlsxSave, DefinedNamesNameTheirSheetsAsTheFormatDoes) {
    const std::string long_ = "A sheet name that is longer than the format allows";
    sheet->SetName("It's");
    book->AddSheet("A!B");
    book->AddSheet(long_);
    const std::string text(200, 'x');
    book->fileNames = {{"_xlnm.Print_Area", "='It''s'!$A$1:$B$2", 0},
                       {"_xlnm.Print_Area", "='A!B'!$C$3", 1},
                       {"_xlnm.Print_Area", "='" + long_ + "'!$A$1:$C$9", 2},
                       {"_xlnm.Print_Area", "='" + long_ + "'!$D$4", 2},
                       {"Long", "=\"" + text + "\"", -1}};
    const std::string said = excel::SaveXlsx(*book, Path("n.xlsx"));
    EXPECT_NE(said.find("1 defined name the format does not take"), std::string::npos) << said;
    XlsxPackage x(Path("n.xlsx"));
    auto name = [&](const std::string& which) {
        return x.XPath("xl/workbook.xml", "string(//m:definedName[" + which + "])");
    };
    EXPECT_EQ(x.XPath("xl/workbook.xml", "string(//m:sheet[3]/@name)"),
              "A sheet name that is longer tha");
    EXPECT_EQ(name("@localSheetId='0' and @name='_xlnm.Print_Area'"), "'It''s'!$A$1:$B$2");
    EXPECT_EQ(name("@localSheetId='1' and @name='_xlnm.Print_Area'"), "'A!B'!$C$3");
    EXPECT_EQ(name("@localSheetId='2' and @name='_xlnm.Print_Area'"),
              "'A sheet name that is longer tha'!$A$1:$C$9");
    EXPECT_EQ(x.XPath("xl/workbook.xml", "count(//m:definedName[@localSheetId='2'])"), "1");
    EXPECT_EQ(name("@name='Long'"), "\"" + text + "\"");
    // Each print area is its sheet's, as a spreadsheet program reads them.
    ProcessResult read =
        qiptest::RunProcess("/usr/bin/python3", {"-c",
                                                 "import sys, openpyxl\n"
                                                 "for ws in openpyxl.load_workbook(sys.argv[1]):\n"
                                                 "    print(ws.title, ws.print_area)\n",
                                                 Path("n.xlsx")});
    EXPECT_EQ(read.out,
              "It's ['$A$1:$B$2']\nA!B ['$C$3']\nA sheet name that is longer tha ['$A$1:$C$9']\n")
        << read.err;
}

// A sheet named after a CSV "'q.csv" begins with a quote, which no sheet of the format may: it is
// saved under a name it takes.
TEST_F(XlsxSave, ASheetNameThatBeginsWithAQuoteIsSavedUnderOneTheFormatTakes) {
    std::ofstream(Path("'q.csv")) << "a\n";
    auto read = app->Workbooks()->Open(Path("'q.csv"));
    ASSERT_EQ(read->ActiveSheet()->Name(), "'q");
    EXPECT_EQ(excel::SaveXlsx(*read, Path("q.xlsx")),
              "sheet \"'q\" (saved as \"q\", which formulas, names and links now name)");
    XlsxPackage x(Path("q.xlsx"));
    EXPECT_EQ(x.XPath("xl/workbook.xml", "string(//m:sheet/@name)"), "q");
}

// The format counts a text's characters as UTF-16 does: 32,767 "é" fit a cell whole, and 16,384
// characters past U+FFFF (32,768 units) are refused, naming their cell; no text is cut.
TEST_F(XlsxSave, ATextIsCountedAsTheFormatCountsItAndNeverCut) {
    std::string accents, emoji;
    for (int i = 0; i < 32767; ++i) accents += "\xC3\xA9";
    for (int i = 0; i < 16384; ++i) emoji += "\xF0\x9F\x98\x80";
    R("A1")->SetValue(Variant(accents));
    R("A2")->SetValue(Variant(emoji.substr(4)));  // 32,766 units
    excel::SaveXlsx(*book, Path("t.xlsx"));
    auto back = app->Workbooks()->Open(Path("t.xlsx"))->ActiveSheet();
    EXPECT_EQ(back->Range("A1")->Value(), Variant(accents));
    EXPECT_EQ(back->Range("A2")->Value(), Variant(emoji.substr(4)));
    R("B7")->SetValue(Variant(emoji));
    try {
        excel::SaveXlsx(*book, Path("t.xlsx"));
        ADD_FAILURE() << "a text the format cannot hold was written";
    } catch (const runtime::Error& e) {
        EXPECT_NE(e.Description().find("the text in Sheet1!B7 is 32768 characters long, and a "
                                       "cell of the .xlsx format holds 32,767 at most"),
                  std::string::npos)
            << e.Description();
    }
}

// A book of a writer that computes nothing (XlsxWriter, pandas) holds 0 for every formula and
// asks for them to be computed on opening. The formulas the host does not evaluate hold no value
// then, an array's cells included, and an add-in's formula over one waits for it rather than
// answering from the 0. The formulas show without the prefixes the format stores.
TEST_F(XlsxSave, ABookCachedAsZeroHoldsNoValuesForWhatTheHostDoesNotEvaluate) {
    ProcessResult made = qiptest::RunProcess(
        "/usr/bin/python3", {"-c",
                             "import sys, xlsxwriter\n"
                             "wb = xlsxwriter.Workbook(sys.argv[1])\n"
                             "ws = wb.add_worksheet()\n"
                             "ws.write('A2', 'zip 02138')\n"
                             "ws.write_formula('B2', '=RIGHT(A2,5)')\n"
                             "ws.write_formula('C2', '=Kind(B2)')\n"
                             "ws.write_formula('D2', '=Twice(3)')\n"
                             "ws.write_array_formula('E2:E4', '{=LEN(A2:A4)}', None, 5)\n"
                             "ws.write_formula('F2', '=_xlfn.STDEV.S(1,\"_xlfn.\")')\n"
                             "wb.close()\n",
                             Path("zero.xlsx")});
    ASSERT_EQ(made.rc, 0) << made.err;
    XlsxPackage input(Path("zero.xlsx"));
    ASSERT_EQ(input.Value("B2") + input.Value("C2") + input.Value("E3") + input.Value("E4"),
              "0000");
    auto read = app->Workbooks()->Open(Path("zero.xlsx"));
    auto ws = read->ActiveSheet();
    EXPECT_EQ(ws->Range("B2")->Value(), Variant());
    for (const char* cell : {"E2", "E3", "E4"})
        EXPECT_EQ(ws->Range(cell)->Value(), Variant()) << cell;
    const std::string formulas = ws->ToCsv(true);
    EXPECT_EQ(
        formulas.substr(formulas.find('\n') + 1),
        "zip "
        "02138,\"=RIGHT(A2,5)\",=Kind(B2),=Twice(3),{=LEN(A2:A4)},\"=STDEV.S(1,\"\"_xlfn.\"\")\"\n"
        ",,,,{=LEN(A2:A4)},\n,,,,{=LEN(A2:A4)},\n");
    EXPECT_EQ(ws->Range("D2")->Value(), Variant(6.0));
    std::vector<std::string> waiting;
    EXPECT_EQ(excel::KeepWaitingFormulas(*read, 5, waiting), 1u);
    EXPECT_EQ(waiting, std::vector<std::string>{"Sheet1!C2 (waits on B2)"});
    EXPECT_EQ(ws->Range("C2")->Value(), Variant());
}

TEST_F(XlsxSave, AFileThatCannotBeWrittenRaisesAndStaysAsItWas) {
    // Sheets of numbers that hardly compress: each part is small, the package is not, so the
    // size limit below stops the package itself.
    uint32_t seed = 1;
    for (int s = 0; s < 4; ++s) {
        auto ws = s == 0 ? sheet : book->Worksheets()->Add();
        for (int r = 1; r <= 150; ++r) {
            seed = seed * 1103515245 + 12345;
            ws->Cells(r, 1)->SetValue(Variant(double(seed)));
        }
    }
    const std::string existing = Path("keep.xlsx");
    std::ofstream(existing, std::ios::binary) << "the user's file";
    // A folder where the file should be, a missing folder, and a write past the size limit.
    for (const std::string& target : {qiptest::Home().string(), Path("missing/x.xlsx")}) {
        try {
            excel::SaveXlsx(*book, target);
            ADD_FAILURE() << target << " was written";
        } catch (const runtime::Error& e) {
            EXPECT_EQ(e.Number(), 1004);
            EXPECT_NE(e.Description().find("Cannot save"), std::string::npos) << e.Description();
        }
    }
    qiptest::ProcessResult r = qiptest::RunInChild(
        [&] {
            try {
                excel::SaveXlsx(*book, existing);
                return 0;
            } catch (const runtime::Error& e) {
                std::fprintf(stderr, "%s\n", e.Description().c_str());
                return 1;
            }
        },
        {.fileSizeLimit = 8000});
    EXPECT_EQ(r.rc, 1) << r.err;
    EXPECT_NE(r.err.find("Cannot save 'keep.xlsx'"), std::string::npos) << r.err;
    // Our one line, without the writer library's own.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(qiptest::ReadTextFile(existing), "the user's file");
    for (const auto& entry : std::filesystem::directory_iterator(qiptest::Home()))
        EXPECT_EQ(entry.path().filename().string().rfind(".keep", 0), std::string::npos)
            << "a temporary file is left: " << entry.path();
}

// What stops a save is named as the user knows it, whichever writes it stopped: the file size
// limit with the file (or with the writer's temporary files, when they alone reached it), a full
// disk with its folder, for a book written anew and a user's .xlsx edited in place alike, and for
// the flush and rename that put the file in place.
TEST_F(XlsxSave, TheFileSizeLimitAndAFullDiskAreNamedAsSuch) {
    auto edited = app->Workbooks()->Open(Fixture("layouts.xlsx"));
    for (auto* s : {sheet.get(), edited->ActiveSheet().get()})
        for (int r = 1; r <= 2000; ++r) s->Cells(r, 1)->SetValue(Variant(r * 7919.0 / 3));
    // The book written anew fits under the larger limit packed, but not its sheet as the writer
    // keeps it meanwhile, where the library does not see its writes fail.
    excel::SaveXlsx(*book, Path("whole.xlsx"));
    const auto packed = static_cast<long long>(std::filesystem::file_size(Path("whole.xlsx")));
    const char* tmp = std::getenv("TMPDIR");
    const std::string scratch =
        "the writer's temporary files in " + std::string(tmp ? tmp : "/tmp");
    const struct {
        excel::Workbook* book;
        long long limit;
        std::string named;  // "" for the file
    } saves[] = {
        {book.get(), 4000, ""}, {book.get(), packed + 4096, scratch}, {edited.get(), 4000, ""}};
    for (const auto& [b, limit, named] : saves) {
        const std::string target = Path(b == book.get() ? "new.xlsx" : "edited.xlsx");
        SCOPED_TRACE(target + " under " + std::to_string(limit));
        const qiptest::ProcessResult r = qiptest::RunInChild(
            [&] {
                try {
                    excel::SaveXlsx(*b, target);
                    return 0;
                } catch (const runtime::Error& e) {
                    std::fprintf(stderr, "%s\n", e.Description().c_str());
                    return 1;
                }
            },
            {.fileSizeLimit = limit});
        EXPECT_EQ(r.rc, 1) << r.err;
        EXPECT_NE(r.err.find("the file size limit (ulimit -f) was reached writing " +
                             (named.empty() ? target : named)),
                  std::string::npos)
            << r.err;
    }
    for (excel::Workbook* b : {book.get(), edited.get()}) {
        const std::string target = Path(b == book.get() ? "new.xlsx" : "edited.xlsx");
        SCOPED_TRACE(target);
        int full = 0;
        for (long n = 1; n < 400; ++n) {
            sys::FailNthWrite(n, ENOSPC);
            try {
                excel::SaveXlsx(*b, target);
                if (!sys::WriteFailureHappened()) break;
            } catch (const runtime::Error& e) {
                ++full;
                EXPECT_NE(e.Description().find("the disk is full: no space is left in " +
                                               qiptest::Home().string()),
                          std::string::npos)
                    << "call " << n << ": " << e.Description();
            }
        }
        sys::FailNthWrite(0, 0);
        EXPECT_GE(full, 3);
    }
}

// A small CSV book: texts, numbers, dates, formulas the host computes and formulas it keeps (an
// add-in's it does not have, and an operator's). 300 rows of six cells, more than the writer holds
// in memory for a sheet: it streams the sheet through a temporary file of its library's.
std::string BookOfFormulas() {
    std::string csv = "ZIP,Name,City,Joined,Kept,Since\n";
    for (int i = 0; i < 300; ++i) {
        const std::string row = std::to_string(i + 2);
        csv += std::to_string(10000 + i) + ",place " + std::to_string(i) + ",\"=QIPZipCode(A" +
               row + ",\"\"City\"\")\",=Join(B" + row + "),=A" + row + "*2,2024-03-" +
               std::to_string(10 + i % 18) + "\n";
    }
    return csv;
}

// The parts of a package, the times of its properties (the time of the save) left out.
std::map<std::string, std::string> PartsOf(const std::string& path) {
    XlsxPackage x(path);
    std::map<std::string, std::string> parts;
    for (const std::string& part : x.Parts())
        parts[part] = part == "docProps/core.xml"
                          ? std::regex_replace(x.Part(part), std::regex("W3CDTF\">[^<]*<"), "<")
                          : x.Part(part);
    return parts;
}

// Every write the writer's libraries make of their files (the package, the fix-up's) and every
// close fails in turn, below them (tests/robustness/library_writes.cpp, preloaded into this program
// run again for this test alone): each save either fails, naming why, the old file as it was and
// nothing left beside it, or writes the very book it writes when nothing fails, every part of it.
// (The writer library's temporary files are the module's, whose writes the system's seam fails:
// tests/platform/excel_files/patches_test.cpp.)
TEST_F(XlsxSave, AWriteTheWriterLibraryLosesFailsTheSaveOrLosesNothing) {
    if (!std::getenv("QIP_LIBRARY_WRITE_SWEEP")) {
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const char* asan = std::getenv("ASAN_OPTIONS");
        const ProcessResult r = qiptest::RunProcess(
            "/usr/bin/env",
            {"LD_PRELOAD=" LIBRARY_WRITES, "QIP_LIBRARY_WRITE_SWEEP=1",
             // The preloaded library comes before the sanitizer's run time.
             std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0", self,
             "--gtest_filter=XlsxSave.AWriteTheWriterLibraryLosesFailsTheSaveOrLosesNothing"});
        EXPECT_EQ(r.rc, 0) << r.out << r.err;
        return;
    }
    std::ofstream(Path("formulas.csv")) << BookOfFormulas();
    auto read = app->Workbooks()->Open(Path("formulas.csv"));
    app->Calculate();
    excel::SaveXlsx(*read, Path("unfaulted.xlsx"));
    const auto unfaulted = PartsOf(Path("unfaulted.xlsx"));
    const std::string out = Path("result.xlsx");
    std::ofstream(out) << "the user's earlier workbook\n";
    std::string old = qiptest::ReadTextFile(out);
    const char* errors[] = {"ENOSPC", "EIO", "EACCES"};
    long n = 1;
    for (;; ++n) {
        const ProcessResult r = qiptest::RunInChild([&] {
            setenv("QIP_FAIL_LIBRARY_WRITE", (std::to_string(n) + ":" + errors[n % 3]).c_str(), 1);
            try {
                excel::SaveXlsx(*read, out);
                return 0;
            } catch (const runtime::Error& e) {
                std::fprintf(stderr, "%s\n", e.Description().c_str());
                return 1;
            }
        });
        if (r.err.find("failed on purpose") == std::string::npos) {
            EXPECT_EQ(r.rc, 0) << r.err;  // past the last call
            break;
        }
        SCOPED_TRACE("call " + std::to_string(n));
        if (r.rc == 0) {
            const auto parts = PartsOf(out);
            for (const auto& [part, text] : unfaulted)
                EXPECT_TRUE(parts.count(part) && parts.at(part) == text) << part << " differs";
            EXPECT_EQ(parts.size(), unfaulted.size());
            old = qiptest::ReadTextFile(out);
        } else {
            EXPECT_EQ(r.rc, 1) << r.err;
            EXPECT_NE(r.err.find("Cannot save 'result.xlsx': "), std::string::npos) << r.err;
            EXPECT_TRUE(qiptest::ReadTextFile(out) == old) << r.err;
        }
        for (const auto& entry : std::filesystem::directory_iterator(qiptest::Home()))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".result.xlsx"))
                << "left beside it: " << entry.path();
    }
    EXPECT_GT(n, 30) << "the library's writes do not go through the preloaded library";
}

}  // namespace
