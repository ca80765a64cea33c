// The object model: references, values, texts, arrays, merges, protection, selection, names,
// hyperlinks, pictures, ConvertFormula, Intersect.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "platform/excel/book_model.h"
#include "platform/excel/excel.h"
#include "runtime/convert.h"
#include "tests/support/raised.h"
#include "tests/support/test_home.h"

using excel::Ref;
using runtime::Variant;

namespace {

// Each test gets a fresh application with one added workbook. `sheet` is the sheet active right
// after that Add, which the cases address as Sheet1. R always resolves on that sheet, even after
// another sheet or workbook becomes active; app->Range instead follows whichever sheet is active.
class ExcelModel : public ::testing::Test {
  protected:
    // The workbook must be added before ActiveSheet is read: an application with no workbook
    // answers no active sheet, as IntersectAndNothingWithoutAWorkbook shows.
    void SetUp() override {
        app = excel::Application::Create();
        book = app->Workbooks()->Add();
        sheet = app->ActiveSheet();
    }
    Ref<excel::Range> R(const std::string& a) { return sheet->Range(a); }
    Ref<excel::Application> app;
    Ref<excel::Workbook> book;
    Ref<excel::Worksheet> sheet;
};

using qiptest::RaisedNumber;

// Each text goes through app->Range and comes back as an absolute, normalised address. Lower case
// is raised, reversed corners are ordered ("C1:B5" gives $B$1:$C$5), a sheet prefix is dropped,
// names match in any case, and A:A spans to row 1048576. R1C1 forms, bare digits, an empty text,
// column XFE past the last column, row 0 and an unknown sheet all raise 1004.
TEST_F(ExcelModel, RangeTextsResolveOrRaise) {
    // The name must exist before the loop so that "ZipList" and "zIpLiSt" resolve.
    book->Names()->Add("ZipList", Variant("=Sheet1!$C$3:$C$40"));
    struct Case {
        const char* text;
        const char* address;  // nullptr: raises 1004
    } cases[] = {
        {"A1", "$A$1"},
        {"$b$2", "$B$2"},
        {"C1:B5", "$B$1:$C$5"},
        {"$C$3:$C$40", "$C$3:$C$40"},
        {"Sheet1!D4", "$D$4"},
        {"'Sheet1'!D4:E5", "$D$4:$E$5"},
        {"ZipList", "$C$3:$C$40"},
        {"zIpLiSt", "$C$3:$C$40"},
        {"A:A", "$A$1:$A$1048576"},
        {"A1B2", nullptr},
        {"r3c2", nullptr},
        {"RC", nullptr},
        {"02138", nullptr},
        {"", nullptr},
        {"K1A 0B1", nullptr},
        {"XFE1", nullptr},
        {"A0", nullptr},
        {"Nowhere!A1", nullptr},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE tags any failure inside the iteration with the input text.
        SCOPED_TRACE(c.text);
        if (c.address) {
            EXPECT_EQ(app->Range(c.text)->Address(), c.address);
        } else {
            // RaisedNumber gives the number of the error the lambda raised, so a text that
            // resolves without raising fails this check.
            EXPECT_EQ(RaisedNumber([&] { app->Range(c.text); }), 1004);
        }
    }
}

TEST_F(ExcelModel, DefinedNamesMustNotLookLikeReferences) {
    // Refused name forms: text that parses as an A1 or R1C1 reference, a leading digit, a space,
    // an empty text, and a boolean literal.
    for (const char* bad : {"A1", "R1C1", "RC", "1abc", "two words", "", "TRUE"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(RaisedNumber([&] { book->Names()->Add(bad, Variant("=Sheet1!$A$1")); }), 1004);
    }
    // A reference without "=" or a sheet prefix is taken on the active sheet and stored absolute
    // with its sheet, and Item finds it by "ZIPS_2" in another case.
    book->Names()->Add("Zips_2", Variant("B2:B9"));  // on the active sheet
    EXPECT_EQ(book->Names()->Item(Variant("ZIPS_2"))->RefersTo(), "=Sheet1!$B$2:$B$9");
    // A name pointing at a sheet the workbook lacks is refused when added, not later when used.
    EXPECT_EQ(RaisedNumber([&] { book->Names()->Add("Bad", Variant("=Nowhere!A1")); }), 1004);
}

// The whole-sheet block holds 1048576 × 16384 cells, so it must answer aggregate questions from
// the cells that exist.
TEST_F(ExcelModel, WholeSheetBlocksAnswerWithoutHoldingEveryCell) {
    R("C3")->SetValue(Variant("x"));
    // Text is Null when the cells of a block differ, here "x" in C3 against empty cells; once C3
    // is cleared, all cells show "" and Text is "".
    EXPECT_TRUE(sheet->Cells()->Text().IsNull());
    R("C3")->ClearContents();
    EXPECT_EQ(sheet->Cells()->Text(), Variant(""));
    // Count raises errOverflow for that many cells. Value and per-cell formatting raise
    // errOutOfMemory instead of building a cell-by-cell result.
    EXPECT_EQ(RaisedNumber([&] { sheet->Cells()->Count(); }), runtime::errOverflow);
    EXPECT_EQ(RaisedNumber([&] { sheet->Cells()->Value(); }), runtime::errOutOfMemory);
    EXPECT_EQ(RaisedNumber([&] { sheet->Cells()->Font()->SetBold(true); }),
              runtime::errOutOfMemory);
    sheet->Cells()->SetValue(Variant());  // clearing needs no cell by cell
    R("B7")->SetValue(Variant(1.0));
    // The used range begins at A1 and no longer reaches column C once C3 was cleared; only B7
    // holds a value here.
    EXPECT_EQ(sheet->UsedRange()->Address(), "$A$1:$B$7");
}

// Worksheet::Range resolves only on its own sheet. An explicit other-sheet prefix, or a name whose
// target is on another sheet, raises 1004. The same name resolves on the sheet it targets, and
// app->Range follows the prefix to that sheet.
TEST_F(ExcelModel, WorksheetRangeRefusesAnotherSheet) {
    auto other = book->Worksheets()->Add();
    other->SetName("Data");
    book->Names()->Add("There", Variant("=Data!$A$1"));
    EXPECT_EQ(RaisedNumber([&] { sheet->Range("Data!A1"); }), 1004);
    EXPECT_EQ(RaisedNumber([&] { sheet->Range("There"); }), 1004);
    EXPECT_EQ(other->Range("There")->Address(), "$A$1");
    EXPECT_EQ(app->Range("Data!B2")->Worksheet().get(), other.get());
}

TEST_F(ExcelModel, AddressStylesAndNavigation) {
    auto r = R("B2:C4");
    // The two flags choose absolute rows and columns, the third argument picks A1 or R1C1 style,
    // and the fourth adds the book and sheet prefix.
    EXPECT_EQ(r->Address(false, false), "B2:C4");
    EXPECT_EQ(r->Address(true, true, excel::xlR1C1), "R2C2:R4C3");
    EXPECT_EQ(r->Address(true, true, excel::xlA1, true), "[Book1]Sheet1!$B$2:$C$4");
    // A block of 3 rows by 2 columns counts 6 cells.
    EXPECT_EQ(r->Count(), 6);
    EXPECT_EQ(r->Rows()->Count(), 3);
    EXPECT_EQ(r->Columns()->Count(), 2);
    // Cells is 1-based from the block's top-left: row 2+1=3, column B+1=C.
    EXPECT_EQ(r->Cells(2, 2)->Address(), "$C$3");
    // Item walks a 2-column block row by row: 1 is B2, 2 is C2, 3 is B3.
    EXPECT_EQ(r->Item(3)->Address(), "$B$3");  // row-major
    // Offset moves both corners: B2 goes to A3 and C4 goes to B5.
    EXPECT_EQ(r->Offset(1, -1)->Address(), "$A$3:$B$5");
    EXPECT_EQ(r->Resize(1, 3)->Address(), "$B$2:$D$2");
    // Row 2 minus 2 is row 0, off the grid.
    EXPECT_EQ(RaisedNumber([&] { r->Offset(-2, 0); }), 1004);
    R("A1:A3")->SetValue(Variant(1.0));
    R("A5")->SetValue(Variant(1.0));
    // End(xlDown) from inside the filled run A1:A3 stops at its last cell. From A3, whose next
    // cell is empty, it jumps to the next filled cell, A5. From A5, with nothing below, it runs to
    // the last row. xlUp from A5 skips the gap to A3.
    EXPECT_EQ(R("A1")->End(excel::xlDown)->Address(), "$A$3");
    EXPECT_EQ(R("A3")->End(excel::xlDown)->Address(), "$A$5");
    EXPECT_EQ(R("A5")->End(excel::xlDown)->Address(), "$A$1048576");
    EXPECT_EQ(R("A5")->End(excel::xlUp)->Address(), "$A$3");
}

TEST_F(ExcelModel, ValuesAreTypedEntries) {
    // A plain string is typed as if entered by hand, so "02138" becomes the number 2138.
    R("A1")->SetValue(Variant("02138"));
    // A leading apostrophe keeps the entry as text, and the apostrophe is not part of the value.
    R("A2")->SetValue(Variant("'02138"));
    // The "@" text format is set before the write, so the entry stays the text "02138".
    R("A3")->SetNumberFormat("@");
    R("A3")->SetValue(Variant("02138"));
    R("A4")->SetValue(Variant("Terror Lake"));
    R("A5")->SetValue(Variant(int16_t(7)));
    EXPECT_EQ(R("A1")->Value(), Variant(2138.0));
    EXPECT_EQ(R("A2")->Value(), Variant("02138"));
    EXPECT_EQ(R("A3")->Value(), Variant("02138"));
    EXPECT_EQ(R("A4")->Value(), Variant("Terror Lake"));
    // An int16 comes back as a double.
    EXPECT_EQ(R("A5")->Value(), Variant(7.0));
    EXPECT_TRUE(R("A9")->Value().IsEmpty());
    // A 2×2 block gives a 1-based array indexed (row, column), so (2, 1) is A2.
    Variant block = R("A1:B2")->Value();
    ASSERT_TRUE(block.IsArray());
    EXPECT_EQ(block.Arr().UBound(1), 2);
    EXPECT_EQ(block.Arr().UBound(2), 2);
    EXPECT_EQ(block.Arr()(2, 1), Variant("02138"));
    // A bad formula raises and changes nothing.
    EXPECT_EQ(RaisedNumber([&] { R("A4")->SetValue(Variant("=QIPZipCode(A1,")); }), 1004);
    EXPECT_EQ(R("A4")->Value(), Variant("Terror Lake"));
    // Late-bound: the default member is Value.
    Variant rv(Ref<runtime::Object>(R("A1")));
    EXPECT_EQ(runtime::CStr(rv), "2138");
}

// Worked cases: 0.256 under "0%" is 25.6, shown as 26%. ";;;" has empty sections and hides even
// text. 2.675 shows 2.68 although the double lies just below 2.675. Two trailing commas divide by
// 1e6: 12345678 shows 12.3M. "[>=1000]…,\"K\"" gives 1500/1000 = 1.5, shown as 2K. "##0.0E+0"
// keeps exponents at multiples of three: 12.3E+3. 0.0006 days is 51.84 s, shown as 00:51.8. "[h]"
// lets 1.5 days read 36 hours.
TEST_F(ExcelModel, TextFollowsNumberFormat) {
    struct Case {
        Variant value;
        const char* format;
        const char* text;
    } cases[] = {
        {Variant(2138.0), "General", "2138"},
        {Variant(2138.0), "00000", "02138"},
        {Variant(2138.0), ";;;", ""},
        {Variant("abc"), ";;;", ""},
        {Variant(3.14159), "0.00", "3.14"},
        {Variant(-2.5), "0.0", "-2.5"},
        {Variant(1234567.891), "#,##0.00", "1,234,567.89"},
        {Variant(123456.0), "#,##0", "123,456"},
        {Variant(-123.0), "#,##0", "-123"},
        {Variant(0.256), "0%", "26%"},
        {Variant(2138.0), "@", "2138"},
        {Variant(1.0 / 3), "General", "0.333333333"},
        {Variant(123456789012.0), "General", "1.23457E+11"},
        {Variant(true), "General", "TRUE"},
        {Variant::CVErr(2042), "General", "#N/A"},
        // Dates and times as a spreadsheet program shows them.
        {Variant(45366.0), "yyyy-mm-dd", "2024-03-15"},
        {Variant(45366.0), "yyyy\\-mm\\-dd", "2024-03-15"},
        {Variant(45366.5), "m/d/yyyy h:mm", "3/15/2024 12:00"},
        {Variant(45366.0), "d-mmm-yy", "15-Mar-24"},
        {Variant(45366.0), "dddd, mmmm d, yyyy", "Friday, March 15, 2024"},
        {Variant(45366.0), "mm/dd/yy", "03/15/24"},
        {Variant(0.5208333333333334), "h:mm:ss AM/PM", "12:30:00 PM"},
        {Variant(0.3333912037037037), "hh:mm:ss", "08:00:05"},
        {Variant(1.5), "[h]:mm:ss", "36:00:00"},
        {Variant(0.0006), "mm:ss.0", "00:51.8"},
        // Percentages, currencies, literals, exponents, fractions, sections.
        {Variant(0.256), "0.0%", "25.6%"},
        // A percentage too large for a number.
        {Variant(1e307), "0%", "#NUM!"},
        {Variant(9.99), "[$$-409]#,##0.00", "$9.99"},
        {Variant(9.99), "[$\xE2\x82\xAC-407] #,##0.00", "\xE2\x82\xAC 9.99"},
        {Variant(1234.5), "\\$#,##0.00", "$1,234.50"},
        {Variant(2.675), "0.00", "2.68"},
        {Variant(5.0), "\"x\"0", "x5"},
        {Variant(12345.678), "0.00E+00", "1.23E+04"},
        {Variant(12345.0), "##0.0E+0", "12.3E+3"},
        {Variant(0.5), "# ?/?", " 1/2"},
        {Variant(1.25), "# ?/?", "1 1/4"},
        {Variant(2.5), "# ?/2", "2 1/2"},
        {Variant(0.5), "?/2", "1/2"},
        {Variant(0.3), "# ?/10", " 3/10"},
        {Variant(1.75), "# ?\?/16", "1 12/16"},
        {Variant(0.5), "# ?\?/?\?", "  1/2 "},
        {Variant(1234.5), "#,##0 ?/2", "1,234 1/2"},
        {Variant(12345678.0), "0.0,,\"M\"", "12.3M"},
        {Variant(45292.0), "[$-F800]dddd, mmmm dd, yyyy", "Monday, January 1, 2024"},
        {Variant(-1.5), "[h]:mm:ss", "-36:00:00"},
        {Variant(-3.5), "0.00;[Red]-0.00", "-3.50"},
        {Variant(-3.5), "0.00;(0.00)", "(3.50)"},
        {Variant(0.0), "0.00;(0.00);\"zero\"", "zero"},
        {Variant(1500.0), "[>=1000]#,##0,\"K\";0", "2K"},
        {Variant(5551234.0), "000-0000", "555-1234"},
        {Variant("abc"), "0;0;0;\"<\"@\">\"", "<abc>"},
    };
    // Each case gets its own row in column A, so an earlier case cannot change a later cell's
    // format.
    int row = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        auto cell = sheet->Cells(row++, 1);
        // The format is set before the value so that the entry is typed and shown under it.
        cell->SetNumberFormat(c.format);
        cell->SetValue(c.value);
        EXPECT_EQ(runtime::CStr(cell->Text()), c.text);
    }
    // Over a block, Text is the common text when every cell shows the same, and Null once they
    // differ.
    R("C1:C2")->SetValue(Variant(5.0));
    EXPECT_EQ(R("C1:C2")->Text(), Variant("5"));
    R("C2")->SetValue(Variant(6.0));
    EXPECT_TRUE(R("C1:C2")->Text().IsNull());
}

// A serial shows as a date in the workbook's date system, in a cell's text and in the CSV: the
// 1900 system counts the 1900-02-29 the calendar lacks (serial 60, a Wednesday) and shows 0 as
// 1900-01-00, as the spreadsheet program does; the 1904 system counts from 1904-01-01. A date of
// the run time shows the day it names in either.
TEST_F(ExcelModel, DatesShowInTheWorkbooksDateSystem) {
    // Each serial has its expected text under the 1900 and the 1904 system. "########" marks a
    // value the chosen system cannot show as a date.
    const struct {
        Variant value;
        const char* in1900;
        const char* in1904;
    } cases[] = {
        {Variant(0.0), "1900-01-00 Sat", "1904-01-01 Fri"},
        {Variant(1.0), "1900-01-01 Sun", "1904-01-02 Sat"},
        {Variant(2.0), "1900-01-02 Mon", "1904-01-03 Sun"},
        {Variant(59.0), "1900-02-28 Tue", "1904-02-29 Mon"},
        {Variant(60.0), "1900-02-29 Wed", "1904-03-01 Tue"},
        {Variant(61.0), "1900-03-01 Thu", "1904-03-02 Wed"},
        {Variant(43904.75), "2020-03-14 Sat", "2024-03-15 Fri"},
        {Variant(2958465.0), "9999-12-31 Fri", "########"},
        {Variant(-1.0), "########", "########"},
        {Variant(runtime::Date{45366}), "2024-03-15 Fri", "2024-03-15 Fri"},
        {Variant(runtime::Date{2}), "1900-01-01 Sun", "########"},
    };
    // Both systems rewrite the same cells. Serial 43904.75 reads 2024-03-15 in 1904 and 2020-03-14
    // in 1900, 1462 days apart, and the time part is dropped by the format.
    for (bool date1904 : {false, true}) {
        SCOPED_TRACE(date1904 ? "1904" : "1900");
        // The date system is switched before the values are written.
        book->SetDate1904(date1904);
        std::string csv;
        int row = 1;
        for (const auto& c : cases) {
            auto cell = sheet->Cells(row++, 1);
            cell->SetNumberFormat("yyyy-mm-dd ddd");
            // A run-time Date keeps its day in both systems. Date{2} reads 1900-01-01 in the 1900
            // system and falls before the 1904 epoch in the other.
            cell->SetValue(c.value);
            const std::string shown = date1904 ? c.in1904 : c.in1900;
            EXPECT_EQ(runtime::CStr(cell->Text()), shown) << runtime::CStr(c.value);
            csv += shown + std::string("\n");
        }
        // The CSV repeats each cell's shown text, one row per line, so it must match the texts
        // gathered above.
        EXPECT_EQ(sheet->ToCsv(), csv);
    }
}

TEST_F(ExcelModel, ArrayFormulasRefusePartialWritesAndProtectedSheets) {
    // The array B2:C3 holds one formula. HasArray is true for a cell inside it and Null for B1:B2,
    // which is only partly inside.
    R("B2:C3")->SetFormulaArray("=A1");
    EXPECT_EQ(R("C3")->HasArray(), Variant(true));
    EXPECT_TRUE(R("B1:B2")->HasArray().IsNull());
    EXPECT_EQ(R("C3")->CurrentArray()->Address(), "$B$2:$C$3");
    EXPECT_EQ(R("C3")->FormulaArray(), Variant("=A1"));
    // Cutting through the array is refused with one error, whatever the write; a check of a
    // block to be written a cell at a time refuses any cell of it, changing nothing.
    R("E5")->SetValue(Variant(7.0));
    // E5 is copied first so that the PasteSpecial write has clipboard content to paste.
    R("E5")->Copy();
    // Each write touches only part of B2:C3, for example C3:D3 or B1:B2, so each must be refused.
    const std::pair<const char*, std::function<void()>> writes[] = {
        {"FormulaArray", [&] { R("C3:D3")->SetFormulaArray("=A1"); }},
        {"Value", [&] { R("C3")->SetValue(Variant(1.0)); }},
        {"Formula", [&] { R("B3:B4")->SetFormula(Variant("=A1")); }},
        {"Value of an array", [&] { R("B1:B2")->SetValue(R("E4:E5")->Value()); }},
        {"ClearContents", [&] { R("B2")->ClearContents(); }},
        {"Clear", [&] { R("C2:C3")->Clear(); }},
        {"PasteSpecial", [&] { R("C2")->PasteSpecial(excel::xlPasteValues); }},
        {"Copy", [&] { R("E5")->Copy(R("B3")); }},
        {"Hyperlinks.Add",
         [&] {
             sheet->Hyperlinks()->Add(R("C2"), "http://example.com", Variant::Missing(),
                                      Variant::Missing(), Variant("x"));
         }},
        {"MergeCells", [&] { R("B3:B4")->SetMergeCells(true); }},
        {"CheckCellWrites of the whole array", [&] { R("A1:D4")->CheckCellWrites(); }},
    };
    // Every write must raise the same description and leave the array's extent unchanged. A write
    // that raises nothing leaves `description` empty, and the check fails.
    for (const auto& [write, call] : writes) {
        std::string description;
        try {
            call();
        } catch (const runtime::Error& e) {
            description = e.Description();
        }
        EXPECT_EQ(description, "You can't change part of an array.") << write;
        EXPECT_EQ(R("C3")->CurrentArray()->Address(), "$B$2:$C$3") << write;
    }
    // A1:A4 misses the array, so checking it passes.
    R("A1:A4")->CheckCellWrites();
    R("E1")->SetFormulaArray("=A1");
    // A one-cell array is always covered whole by its own cell, so its cell-by-cell check passes.
    R("E1")->CheckCellWrites();  // an array of one cell is written whole
    // The whole array may be cleared (from outside too) and rewritten.
    R("A1:D4")->ClearContents();
    EXPECT_EQ(R("C3")->HasArray(), Variant(false));
    // With no array left, CurrentArray on C3 raises 1004.
    EXPECT_EQ(RaisedNumber([&] { R("C3")->CurrentArray(); }), 1004);
    // Protection without a password blocks both array and plain writes, and Unprotect("") lifts
    // it.
    sheet->Protect();
    EXPECT_EQ(RaisedNumber([&] { R("B2:C3")->SetFormulaArray("=A1"); }), 1004);
    EXPECT_EQ(RaisedNumber([&] { R("A1")->SetValue(Variant(1.0)); }), 1004);
    sheet->Unprotect("");
    EXPECT_FALSE(sheet->ProtectContents());
    sheet->Protect("pw");
    // With a password set, a wrong password raises 1004 and the sheet stays protected.
    EXPECT_EQ(RaisedNumber([&] { sheet->Unprotect(""); }), 1004);
    EXPECT_TRUE(sheet->ProtectContents());
    sheet->Unprotect("pw");
    R("A1")->SetValue(Variant(1.0));
    // Merged cells take no array formula.
    R("E1:F1")->SetMergeCells(true);
    // E1:E2 overlaps the merged E1:F1, so the array formula is refused.
    EXPECT_EQ(RaisedNumber([&] { R("E1:E2")->SetFormulaArray("=A1"); }), 1004);
}

// A CSV holds what each cell shows, as a spreadsheet program's CSV export writes it; a number in
// the General format in full.
TEST_F(ExcelModel, CsvOfASheetHoldsTheTextsItsCellsShow) {
    // One row: each format-and-value pair goes into its own column, A through E.
    const std::pair<const char*, double> cells[] = {{"yyyy-mm-dd", 45366},
                                                    {"0.0%", 0.256},
                                                    {"\\$#,##0.00", 1234.5},
                                                    {"00000", 2138},
                                                    {"General", 2445.123456789}};
    int column = 1;
    for (const auto& [format, value] : cells) {
        auto cell = sheet->Cells(1, column++);
        cell->SetNumberFormat(format);
        cell->SetValue(Variant(value));
    }
    // Text in a numeric format is shown as the text itself.
    R("F1")->SetNumberFormat("0.00");
    R("F1")->SetValue(Variant("text"));
    // A bare carriage return ends a record for a reader as a line feed does: quoted.
    R("G1")->SetValue(Variant("cr\ronly"));
    // The comma inside "$1,234.50" forces quotes. General writes 2445.123456789 in full, where
    // cell Text in General cuts 1/3 to 0.333333333.
    EXPECT_EQ(sheet->ToCsv(),
              "2024-03-15,25.6%,\"$1,234.50\",02138,2445.123456789,text,\"cr\ronly\"\n");
}

// A formula copied elsewhere reads the cells at the same offsets from its new place; so does one
// kept as a workbook wrote it, which keeps its value.
TEST_F(ExcelModel, CopiedFormulasMoveTheirRelativeReferences) {
    R("A1")->SetValue(Variant(1.0));
    R("A2")->SetValue(Variant(2.0));
    R("B1")->SetValue(Variant("=A1"));
    R("C1")->SetValue(Variant("=$A$1"));
    // Copying B1:C1 to B2 moves it one row down: the relative A1 becomes A2 and its value
    // recomputes to 2, while $A$1 stays.
    R("B1:C1")->Copy(R("B2"));
    EXPECT_EQ(R("B2")->Formula(), Variant("=A2"));
    EXPECT_EQ(R("B2")->Value(), Variant(2.0));
    EXPECT_EQ(R("C2")->Formula(), Variant("=$A$1"));
    std::string path = (qiptest::Home() / "kept.csv").string();
    // The CSV's B1 holds "=A1*2" as a kept formula with A1=1 and A2=2.
    std::ofstream(path) << "1,=A1*2\n2\n";
    auto csv = app->Workbooks()->Open(path)->ActiveSheet();
    csv->Range("B1")->Copy(csv->Range("B2"));
    EXPECT_EQ(csv->Range("B2")->Formula(), Variant("=A2*2"));
    // Off the grid's left edge.
    csv->Range("B1")->Copy(csv->Range("A3"));
    EXPECT_EQ(csv->Range("A3")->Formula(), Variant("=#REF!*2"));
}

TEST_F(ExcelModel, CopyAndPasteValuesTurnAnArrayIntoValues) {
    R("A1")->SetValue(Variant(4.0));
    R("B1:B2")->SetFormulaArray("=A1");
    auto cur = R("B1")->CurrentArray();
    // Copying the whole array and pasting values onto it replaces the array with constants.
    cur->Copy();
    cur->PasteSpecial(excel::xlPasteValues);
    EXPECT_EQ(R("B1")->HasArray(), Variant(false));
    EXPECT_EQ(R("B2")->Value(), Variant(4.0));
    // The formula text is now the constant "4", so a later change to A1 no longer reaches B2.
    EXPECT_EQ(R("B2")->Formula(), Variant("4"));
    R("A1")->SetValue(Variant(5.0));
    EXPECT_EQ(R("B2")->Value(), Variant(4.0));
}

TEST_F(ExcelModel, UnmergingPartOfAMergeAreaUnmergesAllOfIt) {
    R("B2:D3")->SetMergeCells(true);
    EXPECT_EQ(R("C3")->MergeArea()->Address(), "$B$2:$D$3");
    EXPECT_EQ(R("C3")->MergeCells(), Variant(true));
    // A2:B2 is only partly inside the merge, so MergeCells is Null.
    EXPECT_TRUE(R("A2:B2")->MergeCells().IsNull());
    // D3:E3 overlaps the B2:D3 merge at D3; unmerging it dissolves the whole area, and C3 becomes
    // its own merge area.
    R("D3:E3")->SetMergeCells(false);
    EXPECT_EQ(R("B2")->MergeCells(), Variant(false));
    EXPECT_EQ(R("C3")->MergeArea()->Address(), "$C$3");
}

TEST_F(ExcelModel, SelectMovesTheActiveCellOnTheActiveSheetOnly) {
    // Selecting a block sets the active cell to its top-left.
    R("C3:D5")->Select();
    EXPECT_EQ(app->ActiveCell()->Address(), "$C$3");
    EXPECT_EQ(app->Selection()->Address(), "$C$3:$D$5");
    auto other = book->Worksheets()->Add();  // becomes active
    // R is bound to the first sheet, which is no longer active, so Select raises and the active
    // sheet stays.
    EXPECT_EQ(RaisedNumber([&] { R("A1")->Select(); }), 1004);
    EXPECT_EQ(app->ActiveSheet().get(), other.get());
    // Reactivating the sheet restores the active cell it had, C3.
    sheet->Activate();
    EXPECT_EQ(app->ActiveCell()->Address(), "$C$3");
}

// A workbook shows a sheet at least, and its active sheet is one it shows: a hidden sheet cannot
// be activated, hiding the active one activates the next shown, and the last shown stays so.
TEST_F(ExcelModel, AHiddenSheetIsNeverTheActiveOne) {
    auto second = book->Worksheets()->Add();
    auto third = book->Worksheets()->Add();  // active
    // A newly added sheet starts visible.
    EXPECT_EQ(third->Visible(), excel::xlSheetVisible);
    third->SetVisible(excel::xlSheetHidden);
    EXPECT_EQ(app->ActiveSheet().get(), sheet.get());  // the next after it, round the end
    EXPECT_EQ(RaisedNumber([&] { third->Activate(); }), 1004);
    EXPECT_EQ(RaisedNumber([&] { third->Select(); }), 1004);
    EXPECT_EQ(app->ActiveSheet().get(), sheet.get());
    // With second very hidden and third hidden, sheet is the only one shown, so hiding it raises
    // and it stays visible.
    second->SetVisible(excel::xlSheetVeryHidden);
    EXPECT_EQ(RaisedNumber([&] { sheet->SetVisible(excel::xlSheetHidden); }), 1004);
    EXPECT_EQ(sheet->Visible(), excel::xlSheetVisible);
    // 5 is none of the visibility values, so it is refused.
    EXPECT_EQ(RaisedNumber([&] { second->SetVisible(5); }), 1004);
    // By name, as code sets it; shown again, it may be activated.
    runtime::Variant shown[] = {Variant(true)};
    // A late-bound put of True makes the sheet visible again.
    third->Invoke("Visible", runtime::CallKind::PropertyPut, shown);
    EXPECT_EQ(third->Visible(), excel::xlSheetVisible);
    third->Activate();
    EXPECT_EQ(app->ActiveSheet().get(), third.get());
    // A late-bound get returns the visibility as a Long, so the very-hidden value survives the
    // late-bound path.
    EXPECT_EQ(second->Invoke("Visible", runtime::CallKind::PropertyGet, {}).Lng(),
              excel::xlSheetVeryHidden);
}

// Formulas kept as a file wrote them (an operator this host does not evaluate), with the values
// the file held: one is named as showing an old value when any cell it reads changed, the second
// as the first, on the sheet its reference names.
TEST_F(ExcelModel, AKeptFormulaIsStaleWhenAnyCellItReadsChanged) {
    auto other = book->Worksheets()->Add();
    other->SetName("Other");
    sheet->Activate();
    // `keep` writes straight into the cell store, bypassing SetValue. The formula is compiled as a
    // file would hold it, with a held value of 1, and must be marked unevaluated so it is never
    // recalculated.
    auto keep = [&](int32_t r, int32_t c, const std::string& text) {
        excel::Cell& cell = sheet->Data().At(r, c);
        cell.formula = excel::CompileFileFormula(*app, *book, text, r, c);
        cell.value = excel::CellValue(Variant(1.0));
        ASSERT_TRUE(cell.formula->unevaluated) << text;
    };
    // C1 reads B1 and D1 reads Other!B2:C4; the writes below change B1 and Other!B3. E1 reads
    // B2:C4 on this sheet, which nobody changes, so it keeps its value.
    keep(1, 3, "=A1+B1");
    keep(1, 4, "=SUM(Other!B2:C4)*1");
    keep(1, 5, "=SUM(B2:C4)*1");
    R("B1")->SetValue(Variant(5.0));
    other->Range("B3")->SetValue(Variant(7.0));
    std::vector<std::string> first;
    // Two stale formulas are counted and described, each by the first read that makes it stale. E1
    // is absent.
    EXPECT_EQ(excel::StaleKeptFormulas(*sheet, 5, first), 2u);
    EXPECT_EQ(first, (std::vector<std::string>{"C1 (reads B1, which this run changed)",
                                               "D1 (reads Other!B2:C4, which this run changed)"}));
}

// Staleness spreads from what this run changed through kept formulas whatever their order: up a
// chain, into blocks of a few rows (filed by row) and of many rows and columns, and across
// sheets; kept formulas that only read each other, or cells nobody changed, show their values.
TEST_F(ExcelModel, StalenessSpreadsThroughChainsBlocksAndSheets) {
    auto other = book->Worksheets()->Add();
    other->SetName("Other");
    sheet->Activate();
    // This `keep` takes any sheet and an A1 address, with the same unevaluated check as above.
    auto keep = [&](excel::Worksheet& ws, const std::string& at, const std::string& text) {
        auto cell = ws.Range(at);
        excel::Cell& c = ws.Data().At(cell->Row(), cell->Column());
        c.formula = excel::CompileFileFormula(*app, *book, text, cell->Row(), cell->Column());
        c.value = excel::CellValue(Variant(1.0));
        ASSERT_TRUE(c.formula->unevaluated) << text;
    };
    // F1 reads F2, F2 reads F3 and F3 reads A10, so a change to A10 climbs the whole chain.
    keep(*sheet, "F1", "=F2+1");
    keep(*sheet, "F2", "=F3+1");
    keep(*sheet, "F3", "=A10*2");
    // B2:CZ3 spans columns 2 to 104 and rows 2 to 3, so it holds F2 and F3. B1:CZ100 holds F1 to
    // F3 but not A10.
    keep(*sheet, "G1", "=SUM(B2:CZ3)*1");
    keep(*sheet, "H1", "=SUM(B1:CZ100)*1");
    // I1 and J1 read only each other, and L1 reads the untouched E5, so none of these three is
    // stale.
    keep(*sheet, "I1", "=J1*1");
    keep(*sheet, "J1", "=I1*1");
    keep(*sheet, "K1", "=Other!B2*1");
    keep(*sheet, "L1", "=E5*2");
    // Other!B2 reads F1 on this sheet, and K1 reads Other!B2, so staleness crosses to the other
    // sheet and back.
    keep(*other, "B2", "=" + sheet->Name() + "!F1*1");
    R("A10")->SetValue(Variant(5.0));
    std::vector<std::string> first;
    // Only the sheet passed is counted: Other!B2 is stale too but is not among the 6. The list
    // runs by row, then by column: F1, G1, H1 and K1 on row 1, then F2, then F3.
    EXPECT_EQ(excel::StaleKeptFormulas(*sheet, 10, first), 6u);
    EXPECT_EQ(first, (std::vector<std::string>{
                         "F1 (reads F2, which shows an old value)",
                         "G1 (reads B2:CZ3, which shows an old value)",
                         "H1 (reads B1:CZ100, which shows an old value)",
                         "K1 (reads Other!B2, which shows an old value)",
                         "F2 (reads F3, which shows an old value)",
                         "F3 (reads A10, which this run changed)",
                     }));
}

TEST_F(ExcelModel, FormatsSizesAndBorders) {
    auto r = R("B2:C3");
    // Setting FontStyle to "Bold" also makes Bold read true.
    r->Font()->SetFontStyle("Bold");
    r->Font()->SetSize(8);
    r->SetHorizontalAlignment(excel::xlCenter);
    // The left edge of B2:C3 lands on column B's cells. Inside-vertical none leaves C3's left edge
    // without a line.
    r->Borders(excel::xlEdgeLeft)->SetWeight(excel::xlMedium);
    r->Borders(excel::xlInsideVertical)->SetLineStyle(excel::xlNone);
    EXPECT_EQ(R("C3")->Font()->Bold(), Variant(true));
    EXPECT_EQ(R("C3")->Font()->FontStyle(), Variant("Bold"));
    EXPECT_EQ(R("C3")->Font()->Size(), Variant(8.0));
    EXPECT_EQ(R("B3")->Borders(excel::xlEdgeLeft)->Weight(), Variant(int32_t(excel::xlMedium)));
    EXPECT_EQ(R("B3")->Borders(excel::xlEdgeLeft)->LineStyle(),
              Variant(int32_t(excel::xlContinuous)));
    EXPECT_EQ(R("C3")->Borders(excel::xlEdgeLeft)->LineStyle(), Variant(int32_t(excel::xlNone)));
    sheet->Rows(2)->SetRowHeight(18);
    sheet->Columns(2)->SetColumnWidth(15);
    EXPECT_EQ(R("A2")->RowHeight(), Variant(18.0));
    // Row 1 keeps its default height while row 2 is 18, so the pair answers Null.
    EXPECT_TRUE(R("A1:A2")->RowHeight().IsNull());
    // C3's top is rows 1 and 2 stacked: 15 + 18 = 33. Its left is column A's 48 plus column B's
    // 82.5 at width 15.
    EXPECT_EQ(R("C3")->Top(), 33.0);
    EXPECT_EQ(R("C3")->Left(), 48.0 + 82.5);
}

// Cells that were formatted together share their format; changing one of them, or one side of a
// border between two, leaves the others as they were, in this workbook and in one pasted into.
TEST_F(ExcelModel, ChangingOneCellsFormatLeavesTheCellsThatSharedItAlone) {
    R("A1:B2")->Font()->SetBold(true);
    // A1:B2 first share one bold format. Italicising B2 or reformatting A1 must copy the format
    // for that cell alone.
    R("B2")->Font()->SetItalic(true);
    R("A1")->SetNumberFormat("0.00");
    for (const char* a : {"A2", "B1"}) {
        EXPECT_EQ(R(a)->Font()->FontStyle(), Variant("Bold")) << a;
        EXPECT_EQ(R(a)->NumberFormat(), Variant("General")) << a;
    }
    EXPECT_EQ(R("B2")->Font()->FontStyle(), Variant("Bold Italic"));
    EXPECT_EQ(R("A1")->NumberFormat(), Variant("0.00"));

    // Inside-vertical on A5:C5 draws the lines between A|B and B|C, seen from both sides. The
    // outer edges of A5 and C5 stay without a line.
    R("A5:C5")->Borders(excel::xlInsideVertical)->SetWeight(excel::xlMedium);
    auto line = [&](const char* a, int32_t side) { return R(a)->Borders(side)->LineStyle(); };
    const Variant none(int32_t(excel::xlNone)), continuous(int32_t(excel::xlContinuous));
    EXPECT_EQ(line("A5", excel::xlEdgeLeft), none);
    EXPECT_EQ(line("A5", excel::xlEdgeRight), continuous);
    EXPECT_EQ(line("B5", excel::xlEdgeLeft), continuous);
    EXPECT_EQ(line("B5", excel::xlEdgeRight), continuous);
    EXPECT_EQ(line("C5", excel::xlEdgeLeft), continuous);
    EXPECT_EQ(line("C5", excel::xlEdgeRight), none);

    // Adding a workbook activates it, so book is activated again before copying.
    auto other = app->Workbooks()->Add()->ActiveSheet();
    book->Activate();
    // A1:B2 pasted at C3 puts B2's bold italic on D4. Unbolding D4 there must leave the source B2
    // as it was.
    R("A1:B2")->Copy(other->Range("C3"));
    other->Range("D4")->Font()->SetBold(false);
    EXPECT_EQ(other->Range("D4")->Font()->FontStyle(), Variant("Italic"));
    EXPECT_EQ(other->Range("C3")->NumberFormat(), Variant("0.00"));
    EXPECT_EQ(other->Range("D3")->Font()->FontStyle(), Variant("Bold"));
    EXPECT_EQ(R("B2")->Font()->FontStyle(), Variant("Bold Italic"));
}

TEST_F(ExcelModel, ConvertFormulaBetweenStyles) {
    // B2 is the base for relative references in both directions.
    R("B2")->Select();
    struct Case {
        const char* in;
        int32_t from, to;
        const char* out;
    } cases[] = {
        {"R3C2", excel::xlR1C1, excel::xlA1, "$B$3"},
        {"R[1]C[1]", excel::xlR1C1, excel::xlA1, "C3"},
        {"RC", excel::xlR1C1, excel::xlA1, "B2"},
        {"=QIPZipCode(R[0]C[-1],\"R1C1\")", excel::xlR1C1, excel::xlA1, "=QIPZipCode(A2,\"R1C1\")"},
        {"$C$4", excel::xlA1, excel::xlR1C1, "R4C3"},
        {"C3", excel::xlA1, excel::xlR1C1, "R[1]C[1]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // R[1]C[1] from B2 is C3. Text inside quotes, such as "R1C1", is not converted.
        EXPECT_EQ(app->ConvertFormula(c.in, c.from, c.to), c.out);
    }
    // R[-9] from row 2 is row -7, off the grid.
    EXPECT_EQ(RaisedNumber([&] { app->ConvertFormula("R[-9]C", excel::xlR1C1, excel::xlA1); }),
              1004);
}

TEST_F(ExcelModel, IntersectAndNothingWithoutAWorkbook) {
    EXPECT_EQ(app->Intersect(R("A1:C3"), R("B2:D4"))->Address(), "$B$2:$C$3");
    // Disjoint ranges intersect in a null reference.
    EXPECT_FALSE(app->Intersect(R("A1:A3"), R("B1:B3")));
    // The options give a grid of 65536 rows and 256 columns, as IV65536 resolving and IW1 raising
    // show, and a version text.
    auto bare = excel::Application::Create({65536, 256, "14.0"});
    // Until a workbook is added, there is no active sheet or cell.
    EXPECT_FALSE(bare->ActiveCell());
    EXPECT_FALSE(bare->ActiveSheet());
    EXPECT_EQ(bare->Version(), "14.0");
    auto wb = bare->Workbooks()->Add();
    EXPECT_EQ(RaisedNumber([&] { bare->Range("IW1"); }), 1004);
    EXPECT_EQ(bare->Range("IV65536")->Address(), "$IV$65536");
}

TEST_F(ExcelModel, ApplicationStateAndWindowActivate) {
    app->SetStatusBar(Variant("Inserting Data.  Please wait....."));
    EXPECT_EQ(app->StatusBar(), Variant("Inserting Data.  Please wait....."));
    // The status bar holds either a text or False.
    app->SetStatusBar(Variant(false));
    EXPECT_EQ(app->StatusBar(), Variant(false));
    app->SetEnableCancelKey(excel::xlErrorHandler);
    EXPECT_EQ(app->EnableCancelKey(), excel::xlErrorHandler);
    // 7 is not a cancel-key mode, so setting it throws.
    EXPECT_THROW(app->SetEnableCancelKey(7), runtime::Error);
    int activations = 0;
    // The handler runs on each workbook activation: once when second is added and once when book
    // is activated again, which makes 2. Each window's caption equals its workbook's name.
    auto token = app->WindowActivate.Connect([&](Ref<excel::Workbook> wb, Ref<excel::Window> wn) {
        ++activations;
        EXPECT_EQ(wn->Caption(), wb->Name());
    });
    auto second = app->Workbooks()->Add();
    book->Activate();
    EXPECT_EQ(activations, 2);
    EXPECT_EQ(app->ActiveWorkbook().get(), book.get());
    second->Close();
    EXPECT_EQ(app->Workbooks()->Count(), 1);
    // Disconnecting keeps the handler from outliving `activations`, which it captures by
    // reference.
    app->WindowActivate.Disconnect(token);
    EXPECT_FALSE(app->QuitRequested());
    // Quit only records the request; the object stays usable below.
    app->Quit();
    EXPECT_TRUE(app->QuitRequested());
    // Late-bound, as an add-in that holds the application as an Object reaches it.
    Variant a{Ref<runtime::Object>(app)};
    std::vector<Variant> none;
    // Late-bound member names match in any case, and the default application reports "16.0".
    EXPECT_EQ(a.Obj()->Invoke("version", runtime::CallKind::PropertyGet, none), Variant("16.0"));
    std::vector<Variant> args{Variant("B2")};
    auto cell =
        a.Obj()->Invoke("Range", runtime::CallKind::PropertyGet, args).ObjAs<excel::Range>();
    ASSERT_TRUE(cell);
    // Two corners given in either order make the spanning block, here A1:C3.
    std::vector<Variant> corners{Variant("C3"), Variant("A1")};
    EXPECT_EQ(a.Obj()
                  ->Invoke("Range", runtime::CallKind::PropertyGet, corners)
                  .ObjAs<excel::Range>()
                  ->Address(),
              "$A$1:$C$3");
    std::vector<Variant> put{Variant(3.0)};
    // An empty member name puts to the default member, Value, and reading back through the default
    // gives 3.
    cell->Invoke("", runtime::CallKind::PropertyPut, put);
    EXPECT_EQ(runtime::CDbl(Variant(Ref<runtime::Object>(cell))), 3.0);
}

TEST_F(ExcelModel, HyperlinksWriteTheirTextAndPicturesComeFromBmpFiles) {
    // Add writes the display text into the anchor cell's value, and the link counts at both sheet
    // and cell level.
    auto h =
        sheet->Hyperlinks()->Add(R("B2"), "https://maps.example/maps?q=02138", Variant::Missing(),
                                 Variant::Missing(), Variant("Google Map for 02138"));
    EXPECT_EQ(R("B2")->Value(), Variant("Google Map for 02138"));
    EXPECT_EQ(sheet->Hyperlinks()->Count(), 1);
    EXPECT_EQ(R("B2")->Hyperlinks()->Count(), 1);
    EXPECT_EQ(R("C2")->Hyperlinks()->Count(), 0);
    EXPECT_EQ(h->Address(), "https://maps.example/maps?q=02138");

    std::string path = (qiptest::Home() / "pic.bmp").string();
    {
        std::ofstream f(path, std::ios::binary);
        // A 54-byte BMP header, the rest zero. The width and height are the little-endian 32-bit
        // fields at offsets 18 and 22.
        unsigned char hdr[54] = {'B', 'M'};
        hdr[18] = 40;  // width
        hdr[22] = 20;  // height
        f.write(reinterpret_cast<char*>(hdr), sizeof hdr);
    }
    // The picture is placed at the selected cell, so C3 must be selected first.
    R("C3")->Select();
    auto pic = sheet->Pictures()->Insert(path);
    // 40 pixels at 0.75 points each gives 30 points.
    EXPECT_EQ(pic->Width(), 30.0);
    EXPECT_EQ(pic->Top(), R("C3")->Top());
    EXPECT_EQ(sheet->Shapes()->Count(), 1);
    // A missing file raises 1004.
    EXPECT_EQ(RaisedNumber([&] { sheet->Pictures()->Insert(path + ".missing"); }), 1004);
}

// Numbers go into a CSV in the en-US form whatever the locale: whole numbers (written the quick
// way) as the others; small ones without an exponent where their digits fit in 16 decimals, as
// LibreOffice shows them.
TEST_F(ExcelModel, NumbersWriteToCsvInTheEnUsForm) {
    const double numbers[] = {2138.0, -1.0,  0.0,
                              -0.0,   0.5,   -2.25,
                              1e-10,  40.77, 123456789012345.0,
                              1e15,   1e16,  9007199254740993.0,
                              1.5e300};
    const std::pair<double, const char*> small[] = {{1e-7, "0.0000001"},
                                                    {-0.000001234, "-0.000001234"},
                                                    {1.2345678e-9, "0.0000000012345678"},
                                                    {1.23456789e-9, "1.23456789E-09"},
                                                    {9.99e-10, "9.99E-10"}};
    // Each number is written under en-US and under de-DE, so the CSV text must not depend on the
    // locale.
    for (const runtime::Locale& locale : {runtime::EnUs(), runtime::DeDe()}) {
        for (double d : numbers) {
            SCOPED_TRACE(d);
            // NumberText follows the current locale, so the expected text is built under en-US
            // before switching.
            runtime::SetLocale(runtime::EnUs());
            const std::string expected = runtime::NumberText(d) + "\n";
            runtime::SetLocale(locale);
            R("A1")->SetValue(Variant(d));
            EXPECT_EQ(sheet->ToCsv(), expected);
        }
        // 1.2345678e-9 needs 16 decimals and is written out, while 1.23456789e-9 needs 17 and gets
        // an exponent.
        for (const auto& [d, text] : small) {
            R("A1")->SetValue(Variant(d));
            EXPECT_EQ(sheet->ToCsv(), std::string(text) + "\n") << d;
        }
    }
    // Restoring en-US keeps the locale set here from reaching later tests.
    runtime::SetLocale(runtime::EnUs());
}

TEST_F(ExcelModel, CsvWorkbooksReadTypedEntriesAndWriteBack) {
    std::string path = (qiptest::Home() / "zips.csv").string();
    {
        std::ofstream f(path);
        // Row 2 has a quoted field holding a comma and a formula whose quoted argument holds a
        // comma. Row 3's formula is itself quoted.
        f << "ZIP,Name,Twice\n02138,\"Cambridge, MA\",=Join(A2,\"a,b\")\n10001,New York,\"=A3\"\n";
    }
    auto wb = app->Workbooks()->Open(path);
    auto ws = wb->ActiveSheet();
    // The sheet is named after the file's stem.
    EXPECT_EQ(ws->Name(), "zips");
    EXPECT_EQ(ws->Range("A2")->Value(), Variant(2138.0));
    EXPECT_EQ(ws->Range("B2")->Value(), Variant("Cambridge, MA"));
    EXPECT_EQ(ws->Range("C2")->Formula(), Variant("=Join(A2,\"a,b\")"));
    // C3's "=A3" evaluates to A3's number, 10001.
    EXPECT_EQ(ws->Range("C3")->Value(), Variant(10001.0));
    // No add-in has Join here: the formula stays as written, without a value (a CSV holds none).
    EXPECT_EQ(ws->ToCsv(), "ZIP,Name,Twice\n2138,\"Cambridge, MA\",\n10001,New York,10001\n");
    // With true, formulas are written instead of values, quoted, with inner quotes doubled.
    EXPECT_EQ(
        ws->ToCsv(true),
        "ZIP,Name,Twice\n2138,\"Cambridge, MA\",\"=Join(A2,\"\"a,b\"\")\"\n10001,New York,=A3\n");
    EXPECT_EQ(RaisedNumber([&] { app->Workbooks()->Open(path + ".none"); }), 1004);
    std::string saved = (qiptest::Home() / "saved.csv").string();
    // Saving with formulas and reopening must give back the same formula CSV.
    wb->SaveAs(saved, true);
    auto again = app->Workbooks()->Open(saved);
    EXPECT_EQ(again->ActiveSheet()->ToCsv(true), ws->ToCsv(true));
    // A path into a directory that does not exist raises 1004.
    EXPECT_EQ(RaisedNumber([&] { wb->SaveAs((qiptest::Home() / "no/such/dir.csv").string()); }),
              1004);
}

}  // namespace
