// The in-place edit of books in the shapes users' programs write that the common test books lack:
// each book made by hand, opened, changed through the model and saved as the host saves it, then
// read back with an XML parser (tests/support/xlsx_package.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/excel/book_model.h"
#include "platform/excel/xlsx.h"
#include "tests/platform/excel_files/hand_made_books.h"
#include "tests/support/test_home.h"
#include "tests/support/xlsx_package.h"

namespace {

using excel::Ref;
using qiptest::HandMadeBook;
using qiptest::WorksheetPart;
using qiptest::XlsxPackage;
using runtime::Variant;

const std::string kSheet1 = "xl/worksheets/sheet1.xml";

class EditMends : public ::testing::Test {
  protected:
    void SetUp() override { app = excel::Application::Create(); }

    std::string Path(const std::string& name) { return (qiptest::Home() / name).string(); }

    // The hand-made book opened from `name`.
    Ref<excel::Workbook> Open(const HandMadeBook& made, const std::string& name = "in.xlsx") {
        made.Write(Path(name));
        return app->Workbooks()->Open(Path(name));
    }
    Ref<excel::Range> R(const Ref<excel::Workbook>& book, const std::string& a, size_t sheet = 0) {
        return book->SheetList()[sheet]->Range(a);
    }
    // Saved as the host saves it: what it names as not kept.
    std::string Save(const Ref<excel::Workbook>& book, const std::string& name = "out.xlsx") {
        return excel::SaveXlsx(*book, Path(name));
    }

    Ref<excel::Application> app;
};

// A UTF-8 text of the Basic Multilingual Plane as UTF-16LE with its byte-order mark.
std::string Utf16(const std::string& utf8) {
    std::string out = "\xFF\xFE";
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        char32_t cp = b;
        size_t n = 1;
        if (b >= 0xE0) {
            cp = b & 0x0F;
            n = 3;
        } else if (b >= 0xC0) {
            cp = b & 0x1F;
            n = 2;
        }
        for (size_t k = 1; k < n; ++k)
            cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out += static_cast<char>(cp & 0xFF);
        out += static_cast<char>(cp >> 8);
        i += n;
    }
    return out;
}

// A 1904 book's numbers stay as it holds them, whatever their cells' formats; a date of the run
// time is written as its serial in the book's date system.
TEST_F(EditMends, NumbersOfA1904BookStayAsItHoldsThem) {
    HandMadeBook made;
    made.workbookPr = "<workbookPr date1904=\"true\"/>";
    // 43904 is 2024-03-15 counted from 1904.
    made.sheets = {WorksheetPart(
        "<sheetData><row r=\"1\"><c r=\"C1\" s=\"1\"><v>43904</v></c><c r=\"D1\" s=\"1\">"
        "<f>C1</f><v>0</v></c><c r=\"H1\"><v>45000</v></c></row></sheetData>")};
    auto book = Open(made);
    EXPECT_TRUE(book->Date1904());
    EXPECT_EQ(runtime::CDbl(R(book, "C1")->Value()), 43904);
    R(book, "E1")->SetValue(Variant(runtime::Date{45366}));
    R(book, "F1")->SetNumberFormat("yyyy-mm-dd");
    R(book, "F1")->SetValue(Variant(45366.5));  // a number into a date cell
    R(book, "G1")->SetValue(Variant(45366.0));
    app->Calculate();
    EXPECT_EQ(Save(book), "");
    XlsxPackage x(Path("out.xlsx"));
    EXPECT_EQ(x.CachedValue("C1"), "43904");
    EXPECT_EQ(x.CachedValue("D1"), "43904");  // the formula the host computed over the date
    EXPECT_EQ(x.CachedValue("E1"), "43904");
    EXPECT_EQ(x.CachedValue("F1"), "45366.5");
    EXPECT_EQ(x.CachedValue("G1"), "45366");
    EXPECT_EQ(x.CachedValue("H1"), "45000");
}

// Rows 1, 3, 2 and a row whose cells come C, A: the run's cells go into the rows where they lie,
// new rows after, and nothing of the sheet (its header) is lost.
TEST_F(EditMends, RowsAndCellsOutOfOrderAreEditedWhereTheyLie) {
    HandMadeBook made;
    made.sheets = {WorksheetPart(
        "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a1</t></is></c></row>"
        "<row r=\"3\"><c r=\"C3\" t=\"inlineStr\"><is><t>c3</t></is></c><c r=\"A3\" "
        "t=\"inlineStr\"><is><t>a3</t></is></c></row><row r=\"2\"><c r=\"A2\" t=\"inlineStr\">"
        "<is><t>a2</t></is></c></row></sheetData><headerFooter><oddHeader>&amp;CZIPs"
        "</oddHeader></headerFooter>")};
    auto book = Open(made);
    R(book, "B3")->SetValue(Variant("b3"));
    R(book, "A3")->SetValue(Variant("x3"));
    R(book, "A2")->SetValue(Variant("x2"));
    R(book, "D4")->SetValue(Variant("d4"));
    EXPECT_EQ(Save(book), "");
    XlsxPackage x(Path("out.xlsx"));
    const std::vector<std::pair<std::string, std::string>> cells = {
        {"A1", "a1"}, {"A2", "x2"}, {"A3", "x3"}, {"B3", "b3"}, {"C3", "c3"}, {"D4", "d4"}};
    for (const auto& [ref, value] : cells) EXPECT_EQ(x.Value(ref), value) << ref;
    // Each cell in its own row, the rows as the file had them.
    EXPECT_EQ(x.XPath(kSheet1, "count(//m:row[@r='3']/m:c)"), "3");
    EXPECT_EQ(x.XPath(kSheet1, "count(//m:row)"), "4");
    EXPECT_EQ(x.XPath(kSheet1, "string(//m:row[2]/@r)"), "3");
    EXPECT_EQ(x.XPath(kSheet1, "string(//m:headerFooter/m:oddHeader)"), "&CZIPs");
}

// A sheet part in UTF-16 is edited as UTF-8, as one in UTF-8 is, its other elements kept.
TEST_F(EditMends, ASheetInUtf16IsEditedAsOneInUtf8) {
    HandMadeBook made;
    std::string sheet = WorksheetPart(
        "<sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" "
        "activePane=\"bottomLeft\" state=\"frozen\"/></sheetView></sheetViews><sheetData>"
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Straße</t></is></c></row></sheetData>"
        "<conditionalFormatting sqref=\"A1:A9\"><cfRule type=\"containsBlanks\" priority=\"1\">"
        "<formula>LEN(TRIM(A1))=0</formula></cfRule></conditionalFormatting>");
    sheet.replace(sheet.find("UTF-8"), 5, "UTF-16");
    std::string utf8 = WorksheetPart(
        "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Straße</t></is></c>"
        "</row></sheetData><headerFooter><oddHeader>ZIPs</oddHeader></headerFooter>");
    made.sheets = {Utf16(sheet), utf8};
    auto book = Open(made);
    R(book, "B2")->SetValue(Variant("Müller"));
    R(book, "B2", 1)->SetValue(Variant("Müller"));
    EXPECT_EQ(Save(book), "");
    XlsxPackage x(Path("out.xlsx"));
    for (int sheet : {1, 2}) {
        EXPECT_EQ(x.Value("A1", sheet), "Straße");
        EXPECT_EQ(x.Value("B2", sheet), "Müller");
    }
    EXPECT_EQ(x.XPath(kSheet1, "count(//m:conditionalFormatting)"), "1");
    EXPECT_EQ(x.XPath(kSheet1, "string(//m:pane/@state)"), "frozen");
    EXPECT_EQ(x.XPath("xl/worksheets/sheet2.xml", "string(//m:oddHeader)"), "ZIPs");
}

// What the edit still cannot write goes to the writer, which names what it loses and why.
TEST_F(EditMends, ASaveThatCannotEditInPlaceNamesWhatItLoses) {
    HandMadeBook made;
    made.sheets = {WorksheetPart(
        "<sheetData><row r=\"2\"><c r=\"A2\"><v>1</v></c></row><row r=\"2\"><c r=\"B2\">"
        "<v>2</v></c></row></sheetData><pageSetup orientation=\"landscape\"/>")};
    auto book = Open(made);
    R(book, "C2")->SetValue(Variant(3.0));
    const std::string said = Save(book);
    EXPECT_NE(said.find("1 page setup"), std::string::npos) << said;
    EXPECT_NE(said.find("written anew, as the package could not be edited in place (a sheet "
                        "gives a row twice)"),
              std::string::npos)
        << said;
    EXPECT_EQ(XlsxPackage(Path("out.xlsx")).Value("C2"), "3");
}

// A sheet the run hides is hidden in the output: its visibility is one of the sheet's properties
// that the save compares, and the edit, which does not write it, leaves the book to the writer.
TEST_F(EditMends, ASheetTheRunHidesIsHidden) {
    HandMadeBook made;
    made.sheets = {WorksheetPart("<sheetData/>"), WorksheetPart("<sheetData/>")};
    auto book = Open(made);
    book->SheetList()[1]->SetVisible(excel::xlSheetHidden);
    Save(book);
    XlsxPackage x(Path("out.xlsx"));
    EXPECT_EQ(x.XPath("xl/workbook.xml", "string(//m:sheet[@name='Sheet2']/@state)"), "hidden");
    EXPECT_EQ(x.XPath("xl/workbook.xml", "string(//m:sheet[@name='Sheet1']/@state)"), "");
}

// A sheet frozen at a row and a column has a selection for each pane: the reader takes the
// active pane's, and the run's goes there, or into one added for that pane.
TEST_F(EditMends, TheSelectionIsTheActivePanes) {
    const std::string pane =
        "<pane xSplit=\"1\" ySplit=\"1\" topLeftCell=\"B2\" activePane=\"bottomRight\" "
        "state=\"frozen\"/><selection pane=\"topRight\" activeCell=\"B1\" sqref=\"B1\"/>"
        "<selection pane=\"bottomLeft\" activeCell=\"A2\" sqref=\"A2\"/>";
    const std::string data = "<sheetData/>";
    HandMadeBook made;
    made.sheets = {
        WorksheetPart("<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\">" + pane +
                      "<selection pane=\"bottomRight\" activeCell=\"C5\" sqref=\"C5\"/>"
                      "</sheetView></sheetViews>" +
                      data),
        WorksheetPart("<sheetViews><sheetView workbookViewId=\"0\">" + pane +
                      "</sheetView></sheetViews>" + data)};
    auto book = Open(made);
    EXPECT_EQ(app->ActiveCell()->Address(), "$C$5");
    R(book, "E7")->Select();
    book->SheetList()[1]->Activate();
    R(book, "D4", 1)->Select();
    EXPECT_EQ(Save(book), "");
    XlsxPackage x(Path("out.xlsx"));
    auto selection = [&](int sheet, const std::string& pane) {
        return x.XPath("xl/worksheets/sheet" + std::to_string(sheet) + ".xml",
                       "string(//m:selection[@pane='" + pane + "']/@activeCell)");
    };
    EXPECT_EQ(selection(1, "bottomRight"), "E7");
    EXPECT_EQ(selection(1, "topRight"), "B1");
    EXPECT_EQ(selection(2, "bottomRight"), "D4");
    EXPECT_EQ(selection(2, "bottomLeft"), "A2");
    EXPECT_EQ(x.XPath("xl/worksheets/sheet2.xml", "count(//m:selection)"), "3");
}

// Tabs the file grouped are not in the output: the sheet the run ends on has the one selected
// tab, whether the active sheet moved or not, and whether the book is edited in place or, once a
// sheet is renamed, written anew.
TEST_F(EditMends, GroupedTabsComeBackAsTheActiveSheetsAlone) {
    struct Case {
        const char* marked;  // the sheets whose tabs the file selects ("1" each)
        int activate;        // the sheet the run ends on (0 for the first)
        bool rename;
        const char* selected;  // the tabs selected in the output
    };
    const Case cases[] = {
        {"1110", 0, false, "1000"}, {"1110", 3, false, "0001"}, {"0110", 0, false, "1000"},
        {"1110", 0, true, "1000"},  {"1110", 2, true, "0010"},
    };
    for (const Case& c : cases) {
        const std::string mark(c.marked);
        HandMadeBook made;
        for (char m : mark)
            made.sheets.push_back(WorksheetPart(
                m == '1' ? "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/>"
                           "</sheetViews><sheetData/>"
                         : "<sheetData/>"));
        auto book = Open(made);
        book->SheetList()[static_cast<size_t>(c.activate)]->Activate();
        if (c.rename) book->SheetList()[1]->SetName("Renamed");
        const std::string said = Save(book);
        EXPECT_EQ(said.find("written anew") != std::string::npos, c.rename) << said;
        XlsxPackage x(Path("out.xlsx"));
        std::string selected;
        for (size_t i = 1; i <= mark.size(); ++i) {
            const std::string on = x.XPath("xl/worksheets/sheet" + std::to_string(i) + ".xml",
                                           "string(//m:sheetView[1]/@tabSelected)");
            selected += on == "1" || on == "true" ? "1" : "0";
        }
        EXPECT_EQ(selected, c.selected) << c.marked << " ending on " << c.activate;
        book->Close();
    }
}

// A package without a styles part gets one, with its relationship and content type, for the
// run's formats.
TEST_F(EditMends, APackageWithoutStylesGetsOne) {
    HandMadeBook made;
    made.styles = false;
    made.sheets = {WorksheetPart(
        "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>ZIP</t></is></c></row>"
        "</sheetData>")};
    auto book = Open(made);
    R(book, "A1")->Font()->SetBold(true);
    R(book, "B1")->SetNumberFormat("0.000");
    R(book, "B1")->SetValue(Variant(1.5));
    EXPECT_EQ(Save(book), "");
    XlsxPackage x(Path("out.xlsx"));
    EXPECT_EQ(x.XPath("xl/_rels/workbook.xml.rels",
                      "string(//*[local-name()='Relationship'][contains(@Type,'/styles')]/"
                      "@Target)"),
              "styles.xml");
    EXPECT_EQ(x.XPath("[Content_Types].xml",
                      "count(//*[local-name()='Override'][@PartName='/xl/styles.xml'])"),
              "1");
    EXPECT_NE(x.Font("A1").find("<b/>"), std::string::npos) << x.Font("A1");
    EXPECT_EQ(
        x.XPath("xl/styles.xml", "string(//m:numFmt[@numFmtId=//m:cellXfs/m:xf[" +
                                     std::to_string(std::stoi(x.CellAttribute("B1", "s")) + 1) +
                                     "]/@numFmtId]/@formatCode)"),
        "0.000");
}

// A drawing part of no anchor, written as one empty element, takes a picture.
TEST_F(EditMends, AnEmptyDrawingTakesAPicture) {
    HandMadeBook made;
    made.sheets = {WorksheetPart("<sheetData/><drawing r:id=\"rId1\"/>")};
    made.types =
        "<Override PartName=\"/xl/drawings/drawing1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.drawing+xml\"/>";
    made.parts = {
        {"xl/worksheets/_rels/sheet1.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             qiptest::kRelNs + "/drawing\" Target=\"../drawings/drawing1.xml\"/></Relationships>"},
        {"xl/drawings/drawing1.xml",
         "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/"
         "spreadsheetDrawing\" xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/"
         "main\"/>"}};
    auto book = Open(made);
    // A 2 x 1 picture.
    std::string bmp(62, '\0');
    const unsigned char head[] = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40,
                                  0,   0,   0,  2, 0, 0, 0, 1, 0, 0, 0,  1, 0, 24};
    std::copy(std::begin(head), std::end(head), bmp.begin());
    std::ofstream(Path("p.bmp"), std::ios::binary) << bmp;
    R(book, "B2")->Select();
    book->SheetList()[0]->Pictures()->Insert(Path("p.bmp"));
    EXPECT_EQ(Save(book), "");
    XlsxPackage x(Path("out.xlsx"));
    EXPECT_EQ(x.XPath("xl/drawings/drawing1.xml", "count(/xdr:wsDr/xdr:oneCellAnchor/xdr:pic)"),
              "1");
    EXPECT_EQ(x.XPath("xl/drawings/drawing1.xml", "string(//xdr:from/xdr:row)"), "1");
}

// A heading the run writes into a table renames the table's column, unique in the table; the
// table's filter stays as it was.
TEST_F(EditMends, AHeadingWrittenIntoATableRenamesItsColumn) {
    HandMadeBook made;
    made.sheets = {WorksheetPart(
        "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>ZIP</t></is></c><c r=\"B1\" "
        "t=\"inlineStr\"><is><t>Column2</t></is></c><c r=\"C1\" t=\"inlineStr\"><is><t>Column3"
        "</t></is></c></row><row r=\"2\"><c r=\"A2\"><v>10001</v></c></row><row r=\"3\">"
        "<c r=\"A3\"><v>90210</v></c></row></sheetData><tableParts count=\"1\"><tablePart "
        "r:id=\"rId1\"/></tableParts>")};
    const std::string table =
        "<table xmlns=\"" + qiptest::kMainNs +
        "\" id=\"1\" name=\"Zips\" displayName=\"Zips\" ref=\"A1:C3\"><autoFilter ref=\"A1:C3\"/>"
        "<tableColumns count=\"3\"><tableColumn id=\"1\" name=\"ZIP\"/><tableColumn id=\"2\" "
        "name=\"Column2\"/><tableColumn id=\"3\" name=\"Column3\"/></tableColumns>"
        "<tableStyleInfo name=\"TableStyleMedium9\" showRowStripes=\"1\"/></table>";
    made.AddTable(table);
    auto book = Open(made);
    // The model knows the table's data, for Go To.
    ASSERT_EQ(book->tables.size(), 1u);
    EXPECT_EQ(book->tables[0].name, "Zips");
    EXPECT_EQ(book->tables[0].refersTo, "=Sheet1!$A$2:$C$3");
    R(book, "B1")->SetValue(Variant("City"));
    R(book, "C1")->SetValue(Variant("zip"));  // another column's name: made unique
    EXPECT_EQ(Save(book), "");
    XlsxPackage x(Path("out.xlsx"));
    auto column = [&](int i) {
        return x.XPath("xl/tables/table1.xml",
                       "string(//m:tableColumn[" + std::to_string(i) + "]/@name)");
    };
    EXPECT_EQ(column(1), "ZIP");
    EXPECT_EQ(column(2), "City");
    EXPECT_EQ(column(3), "zip2");
    EXPECT_EQ(x.Value("C1"), "zip2");
    EXPECT_EQ(x.XPath("xl/tables/table1.xml", "string(//m:autoFilter/@ref)"), "A1:C3");
}

// An .xlsm saved as one keeps its macro project byte for byte; saved as an .xlsx it is a plain
// book, which the save names.
TEST_F(EditMends, AMacroBookKeepsItsProjectOnlyAsAMacroBook) {
    std::string project(3000, '\0');
    for (size_t i = 0; i < project.size(); ++i) project[i] = static_cast<char>(i * 7 % 251);
    HandMadeBook made;
    made.AddMacroProject(project);
    made.sheets = {WorksheetPart("<sheetData/>")};
    auto book = Open(made, "in.xlsm");
    R(book, "A1")->SetValue(Variant("ZIP"));
    auto mainType = [](const XlsxPackage& x) {
        return x.XPath("[Content_Types].xml",
                       "string(//*[local-name()='Override'][@PartName='/xl/workbook.xml']/"
                       "@ContentType)");
    };
    EXPECT_EQ(Save(book, "out.xlsm"), "");
    XlsxPackage xlsm(Path("out.xlsm"));
    EXPECT_TRUE(xlsm.Part("xl/vbaProject.bin") == project);
    EXPECT_EQ(mainType(xlsm), qiptest::kMacroBookType);
    EXPECT_EQ(Save(book, "out.xlsx"), "1 macro project");
    XlsxPackage xlsx(Path("out.xlsx"));
    EXPECT_FALSE(xlsx.Has("xl/vbaProject.bin"));
    EXPECT_EQ(mainType(xlsx), qiptest::kBookType);
    EXPECT_EQ(xlsx.Part("xl/_rels/workbook.xml.rels").find("vbaProject"), std::string::npos);
    EXPECT_EQ(xlsx.Part("[Content_Types].xml").find("vbaProject"), std::string::npos);
    EXPECT_EQ(xlsx.Value("A1"), "ZIP");
    // Written anew (a row given twice), an .xlsm still keeps the project.
    made.sheets = {WorksheetPart("<sheetData><row r=\"1\"/><row r=\"1\"/></sheetData>")};
    book = Open(made, "twice.xlsm");
    R(book, "A1")->SetValue(Variant("ZIP"));
    EXPECT_NE(Save(book, "anew.xlsm").find("written anew"), std::string::npos);
    XlsxPackage anew(Path("anew.xlsm"));
    EXPECT_TRUE(anew.Part("xl/vbaProject.bin") == project);
    EXPECT_EQ(mainType(anew), qiptest::kMacroBookType);
}

// A cell the run writes where the file had none takes its row's style, else its column's, with
// the run's own format put in.
TEST_F(EditMends, NewCellsTakeTheirRowsOrColumnsStyle) {
    HandMadeBook made;
    made.sheets = {WorksheetPart(
        "<cols><col min=\"4\" max=\"5\" width=\"12\" style=\"3\" customWidth=\"1\"/></cols>"
        "<sheetData><row r=\"2\" s=\"2\" customFormat=\"1\"><c r=\"A2\" s=\"2\"><v>1</v></c>"
        "</row></sheetData>")};
    auto book = Open(made);
    R(book, "B2")->SetValue(Variant("row"));
    R(book, "D2")->SetValue(Variant("row over column"));
    R(book, "C2")->SetValue(Variant("italic"));
    R(book, "C2")->Font()->SetItalic(true);
    R(book, "E5")->SetValue(Variant("column"));
    R(book, "B5")->SetValue(Variant("neither"));
    EXPECT_EQ(Save(book), "");
    XlsxPackage x(Path("out.xlsx"));
    for (const char* cell : {"B2", "C2", "D2"})
        EXPECT_NE(x.Fill(cell).find("FFFFFF00"), std::string::npos) << cell << x.Fill(cell);
    EXPECT_NE(x.Font("C2").find("<i/>"), std::string::npos) << x.Font("C2");
    EXPECT_EQ(x.Font("D2").find("<b/>"), std::string::npos) << x.Font("D2");
    EXPECT_NE(x.Font("E5").find("<b/>"), std::string::npos) << x.Font("E5");
    EXPECT_EQ(x.CellAttribute("B5", "s"), "");
}

// The calculation chain goes when the run writes a formula, here into a new cell of another
// sheet than the one that has the chain's formulas.
TEST_F(EditMends, TheCalculationChainGoesWhenAFormulaIsWrittenOnAnySheet) {
    HandMadeBook made;
    made.sheets = {WorksheetPart("<sheetData><row r=\"1\"><c r=\"A1\"><f>B1*2</f><v>0</v></c>"
                                 "</row></sheetData>"),
                   WorksheetPart("<sheetData/>")};
    made.bookRels = "<Relationship Id=\"rIdChain\" Type=\"" + qiptest::kRelNs +
                    "/calcChain\" Target=\"calcChain.xml\"/>";
    made.types =
        "<Override PartName=\"/xl/calcChain.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml\"/>";
    made.parts = {{"xl/calcChain.xml", "<calcChain xmlns=\"" + qiptest::kMainNs +
                                           "\"><c r=\"A1\" i=\"1\"/></calcChain>"}};
    auto book = Open(made);
    R(book, "B2", 1)->SetValue(Variant("=A1"));
    app->Calculate();
    Save(book);
    XlsxPackage x(Path("out.xlsx"));
    EXPECT_EQ(x.Formula("B2", 2), "A1");
    EXPECT_FALSE(x.Has("xl/calcChain.xml"));
    EXPECT_EQ(x.Part("xl/_rels/workbook.xml.rels").find("calcChain"), std::string::npos);
    EXPECT_EQ(x.Part("[Content_Types].xml").find("calcChain"), std::string::npos);
}

}  // namespace
