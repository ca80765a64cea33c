// The Get Data run from the toolbar: checks, the dialog, the block beside the list, headings,
// formatting, formulas, Repeat and the error path.
#include "platform/system/system.h"
#include "runtime/convert.h"
#include "tests/getdata/getdata_fixture.h"
#include "tests/support/test_home.h"

namespace gdtest {
namespace {

using runtime::Variant;

// The same message covers an index cell that reads empty and a Repeat run with no usable request.
const std::string kIndexMessage =
    "The selected cell must contain a valid data index.\r\nPlease enter your data (such as zip "
    "codes) in a list in the worksheet, select the first cell in the list, then run QIPLarkspan "
    "again.";

// Fixture for runs started from the toolbar. It scripts the dialog, puts zip codes in the sheet
// and reads row heights and column widths.
class RowcasterTest : public GetDataTest {
  protected:
    // The user picks the fields ("-" a blank column) of the feed and presses Get Data.
    forms::ScriptedUser::Steps Dialog(const std::vector<std::string>& fields,
                                      const std::string& feed = "QIPZipCode") {
        // Steps are scripted on frmMain. The feed is chosen first. Then each field is highlighted
        // in ListView1 and added, or "-" presses Add Blank. The caller presses OK or Cancel on the
        // steps returned.
        auto steps = user.On("frmMain");
        steps.Set("cmbDataFeed", feed);
        for (const std::string& f : fields) {
            if (f == "-") {
                steps.Press("cmdAddBlank");
            } else {
                steps.Set("ListView1", f);
                steps.Press("cmdAdd");
            }
        }
        return steps;
    }
    void ThreeZips(const std::string& address = "B2") {
        // Puts the three zip codes down a column starting at address and selects the first, which
        // the run takes as the first index cell.
        Put(address, {Variant("90210"), Variant("10001"), Variant("60601")});
        Select(address);
    }
    double Height(int32_t row) { return runtime::CDbl(Sheet()->Rows(row)->RowHeight()); }
    double Width(int32_t column) { return runtime::CDbl(Sheet()->Columns(column)->ColumnWidth()); }
};

// With a list in B2:B4, the block starts one column to the right. Headings go in row 1 above C, D
// and E, and formulas go in rows 2 to 4, each pointing at the index cell in its own row. The blank
// column D gets nothing written, so "keep" in D3 survives. Worked example: E4 is
// QIPZipCode(B4,"State"), which gives IL for 60601.
TEST_F(RowcasterTest, ColumnsWithHeadingsFromTheDialog) {
    ThreeZips();
    Put("D3", {Variant("keep")});
    Dialog({"City", "-", "State"}).Press("cmdOK");
    Run();
    EXPECT_EQ(Text("C1"), "City");
    EXPECT_TRUE(At("D1")->Value().IsEmpty());
    EXPECT_EQ(Text("E1"), "State");
    EXPECT_EQ(Formula("C2"), "=QIPZipCode(B2,\"City\")");
    EXPECT_EQ(Text("C2"), "BEVERLY HILLS");
    EXPECT_EQ(Formula("E4"), "=QIPZipCode(B4,\"State\")");
    EXPECT_EQ(Text("E4"), "IL");
    EXPECT_EQ(Text("D3"), "keep");
    EXPECT_TRUE(At("C5")->Value().IsEmpty());
    // Headings: row 18 points, field columns 15 wide, bold 7-point, centred and wrapped.
    EXPECT_EQ(Height(1), 18);
    for (int32_t c : {3, 4, 5}) EXPECT_EQ(Width(c), 15) << c;
    auto heading = At("C1");
    EXPECT_EQ(runtime::CStr(heading->Font()->FontStyle()), "Bold");
    EXPECT_EQ(runtime::CDbl(heading->Font()->Size()), 7);
    EXPECT_EQ(runtime::CLng(heading->HorizontalAlignment()), excel::xlCenter);
    EXPECT_TRUE(runtime::CBool(heading->WrapText()));
    // A medium box around headings and data, no lines inside.
    auto box = At("C1:E4");
    for (int32_t edge :
         {excel::xlEdgeLeft, excel::xlEdgeTop, excel::xlEdgeBottom, excel::xlEdgeRight})
        EXPECT_EQ(runtime::CLng(box->Borders(edge)->Weight()), excel::xlMedium) << edge;
    EXPECT_EQ(runtime::CLng(box->Borders(excel::xlInsideVertical)->LineStyle()),
              excel::xlLineStyleNone);
    // The request is recorded; the host is as it was.
    EXPECT_EQ(Settings().FieldList(), "City,SPACER,State,");
    EXPECT_EQ(Settings().NumberOfFields(), 3);
    EXPECT_EQ(Settings().FirstIndexLocation(), "$B$2");
    EXPECT_TRUE(Settings().AllowRepeat());
    EXPECT_TRUE(app->ScreenUpdating());
    EXPECT_TRUE(app->StatusBar().IsBool());
    EXPECT_FALSE(qip::MainForm().IsLoaded());
}

// With registry writes blocked, the settings cannot be saved, yet the formulas still run down to
// row 4. Headings are still written.
TEST_F(RowcasterTest, SettingsThatCannotBeSavedStillRunDownTheColumn) {
    qiptest::BlockRegistryWrites();
    ThreeZips();
    Dialog({"City", "State"}).Press("cmdOK");
    Run();
    EXPECT_EQ(Text("B3"), "10001");
    EXPECT_EQ(Text("B4"), "60601");
    EXPECT_EQ(Formula("D4"), "=QIPZipCode(B4,\"State\")");
    EXPECT_EQ(Text("C1"), "City") << "headings are on by default";
}

// In rows orientation the list lies across B2:C2. Headings go in column A of rows 3 to 5, and each
// formula sits below its index cell; for example, B3 is QIPZipCode(B2,"City"). The formatting
// (size 8, shrink to fit, right alignment) goes on field rows 3 and 5 only, not on the blank row
// 4.
TEST_F(RowcasterTest, RowsWithHeadingsAndFormatting) {
    Put("B2", {Variant("90210"), Variant("10001")}, true);
    Select("B2");
    Settings().SetIndexListOrientation("Rows");
    Settings().SetUseFormatting(1);
    Dialog({"City", "-", "State"}).Press("cmdOK");
    Run();
    EXPECT_EQ(Text("A3"), "City");
    EXPECT_TRUE(At("A4")->Value().IsEmpty());
    EXPECT_EQ(Text("A5"), "State");
    EXPECT_EQ(Formula("B3"), "=QIPZipCode(B2,\"City\")");
    EXPECT_EQ(Formula("C5"), "=QIPZipCode(C2,\"State\")");
    EXPECT_TRUE(At("B4")->Value().IsEmpty());
    EXPECT_EQ(Width(1), 15);
    for (int32_t r : {3, 4, 5}) EXPECT_EQ(Height(r), 18) << r;
    // Data format on the field rows, not on the blank one; index columns 15 wide.
    EXPECT_EQ(runtime::CDbl(At("C3")->Font()->Size()), 8);
    EXPECT_TRUE(runtime::CBool(At("C3")->ShrinkToFit()));
    EXPECT_EQ(runtime::CLng(At("B5")->HorizontalAlignment()), excel::xlRight);
    EXPECT_FALSE(runtime::CBool(At("B4")->ShrinkToFit()));
    EXPECT_EQ(Width(2), 15);
    EXPECT_EQ(Width(3), 15);
    auto box = At("A3:C5");
    EXPECT_EQ(runtime::CLng(box->Borders(excel::xlEdgeRight)->Weight()), excel::xlMedium);
}

// With headings off and formatting on, row 1 is left alone and only the data rows 2 to 4 get
// height 18. Blank column D keeps its old width and alignment, and no box edge is drawn down
// column C.
TEST_F(RowcasterTest, FormattingWithoutHeadings) {
    ThreeZips();
    Settings().SetShowRowHeadings(0);
    Settings().SetUseFormatting(1);
    Dialog({"City", "-"}).Press("cmdOK");
    Run();
    EXPECT_TRUE(At("C1")->Value().IsEmpty());
    EXPECT_EQ(Formula("C2"), "=QIPZipCode(B2,\"City\")");
    for (int32_t r : {2, 3, 4}) EXPECT_EQ(Height(r), 18) << r;
    EXPECT_NE(Height(1), 18);
    EXPECT_EQ(Width(3), 15);
    EXPECT_NE(Width(4), 15);  // the blank column keeps its format
    EXPECT_EQ(runtime::CStr(At("C4")->Font()->FontStyle()), "Regular");
    EXPECT_EQ(runtime::CLng(At("C4")->VerticalAlignment()), excel::xlCenter);
    EXPECT_NE(runtime::CLng(At("D4")->HorizontalAlignment()), excel::xlRight);
    EXPECT_EQ(runtime::CLng(At("C2:C4")->Borders(excel::xlEdgeLeft)->LineStyle()),
              excel::xlLineStyleNone);
}

// Each check ends the run with its own message before the dialog opens. After each one, repeat
// stays off and screen updating is back on. The number format ";;;" hides the cell's text, so B2
// reads as empty and fails the index check.
TEST_F(RowcasterTest, ChecksBeforeTheDialog) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string prompt;
        int32_t buttons;
        std::string title;
    } cases[] = {
        {"no workbook", [&] { app->ActiveWorkbook()->Close(); },
         "You must open an Excel workbook to use continue.", forms::vbCritical,
         "Workbook Not Found"},
        {"cell edit mode", [&] { app->SetCellEditMode(true); },
         "Excel is currently in cell edit mode.  Please complete your cell entry and try again.",
         forms::vbCritical, "Cell Edit Mode Error"},
        {"text hidden by the number format", [&] { At("B2")->SetNumberFormat(";;;"); },
         kIndexMessage, forms::vbExclamation, "Missing Required Data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts back edit mode off and an open workbook before each case, since an earlier case may
        // have closed the only workbook.
        app->SetCellEditMode(false);
        if (app->Workbooks()->Count() == 0) app->Workbooks()->Add();
        ThreeZips();
        c.arrange();
        user.Answer(forms::vbOK, c.prompt, c.buttons, c.title);
        Run();
        EXPECT_EQ(user.PendingAnswers(), 0u);
        EXPECT_FALSE(Settings().AllowRepeat());
        EXPECT_TRUE(app->ScreenUpdating());
    }
}

// Cancel leaves everything as it was: no formulas, the old location $Z$9, repeat off and no fields
// recorded, even though a field had been added in the dialog.
TEST_F(RowcasterTest, CancelChangesNothing) {
    ThreeZips();
    Settings().SetFirstIndexLocation("$Z$9");
    user.On("frmMain").Set("ListView1", "City").Press("cmdAdd").Press("cmdCancel");
    Run();
    EXPECT_TRUE(At("C2")->Value().IsEmpty());
    EXPECT_EQ(Settings().FirstIndexLocation(), "$Z$9");
    EXPECT_FALSE(Settings().AllowRepeat());
    EXPECT_EQ(Settings().NumberOfFields(), 0);
    EXPECT_TRUE(app->ScreenUpdating());
    EXPECT_FALSE(qip::MainForm().IsLoaded());
}

// A list that starts in row 1 has no row above it for headings. The run warns, writes formulas
// from row 1 and draws no top border. A rows list in column A gets the same warning for the first
// column.
TEST_F(RowcasterTest, HeadingsThatDoNotFitAreDropped) {
    // A column list in row 1.
    ThreeZips("B1");
    user.Answer(forms::vbOK,
                "Headings will not be shown since you have a data reference in the first row of "
                "the spreadsheet!",
                forms::vbExclamation, "Headings Will Not Fit");
    Dialog({"City"}).Press("cmdOK");
    Run();
    EXPECT_EQ(Formula("C1"), "=QIPZipCode(B1,\"City\")");
    EXPECT_EQ(Formula("C3"), "=QIPZipCode(B3,\"City\")");
    EXPECT_EQ(runtime::CLng(At("C1")->Borders(excel::xlEdgeTop)->LineStyle()),
              excel::xlLineStyleNone);

    // A row list in column 1.
    Sheet()->Cells()->Clear();
    Settings().SetIndexListOrientation("Rows");
    Put("A5", {Variant("90210"), Variant("10001")}, true);
    Select("A5");
    user.Answer(forms::vbOK,
                "Headings will not be shown since you have a data reference in the first column of "
                "the spreadsheet!",
                forms::vbExclamation, "Headings Will Not Fit");
    Dialog({"City", "State"}).Press("cmdOK");
    Run();
    EXPECT_EQ(Formula("A6"), "=QIPZipCode(A5,\"City\")");
    EXPECT_EQ(Formula("B7"), "=QIPZipCode(B5,\"State\")");
    EXPECT_EQ(user.PendingAnswers(), 0u);
}

// Under NearestNOOverwrite, the two-column block with its heading row needs rows 1 to 4 free. C:D
// is blocked by C3, and both D:E and E:F are blocked by E1. F:G is the first free pair, so City
// goes in F and State in G.
TEST_F(RowcasterTest, NoOverwriteSlidesToTheFirstEmptyBlock) {
    ThreeZips();
    Put("C3", {Variant("x")});
    Put("E1", {Variant("heading row counts")});
    Settings().SetFieldLocations("NearestNOOverwrite");
    Dialog({"City", "State"}).Press("cmdOK");
    Run();
    EXPECT_EQ(Text("C3"), "x");
    EXPECT_TRUE(At("D2")->Value().IsEmpty());
    EXPECT_EQ(Text("F1"), "City");
    EXPECT_EQ(Formula("F2"), "=QIPZipCode(B2,\"City\")");
    EXPECT_EQ(Formula("G4"), "=QIPZipCode(B4,\"State\")");
}

// The default location overwrites: "old" in C2 is replaced. The merged D3:E3 lies inside the
// block, so the Merged Cells question comes first. Answering OK unmerges D3:E3 so D3 can take its
// formula.
TEST_F(RowcasterTest, OverwriteWritesBesideTheListAndUnmergesTheBlock) {
    ThreeZips();
    Put("C2", {Variant("old")});
    At("D3:E3")->SetMergeCells(true);
    // The validation asks before merged cells are unmerged.
    user.Answer(forms::vbOK, std::nullopt, forms::vbOKCancel + forms::vbInformation,
                "Merged Cells");
    Dialog({"City", "State"}).Press("cmdOK");
    Run();
    EXPECT_EQ(Formula("C2"), "=QIPZipCode(B2,\"City\")");
    EXPECT_FALSE(runtime::CBool(At("D3")->MergeCells()));
    EXPECT_EQ(Formula("D3"), "=QIPZipCode(B3,\"State\")");
}

// A merge that starts at D4, the last cell of the block, is found and unmerged too.
TEST_F(RowcasterTest, AMergedCellAtTheLastCellOfTheBlockUnmergesIt) {
    ThreeZips();
    At("D4:E4")->SetMergeCells(true);
    user.Answer(forms::vbOK, std::nullopt, forms::vbOKCancel + forms::vbInformation,
                "Merged Cells");
    Dialog({"City", "State"}).Press("cmdOK");
    Run();
    EXPECT_FALSE(runtime::CBool(At("D4")->MergeCells()));
    EXPECT_EQ(Formula("D4"), "=QIPZipCode(B4,\"State\")");
}

// Two values at B65535 reach row 65536. With headings off, the formula for the second value lands
// on that last row.
TEST_F(RowcasterTest, ListDownToTheLastRowOfTheGrid) {
    Settings().SetShowRowHeadings(0);
    Put("B65535", {Variant("90210"), Variant("10001")});
    Select("B65535");
    Dialog({"City"}).Press("cmdOK");
    Run();
    EXPECT_EQ(Formula("C65536"), "=QIPZipCode(B65536,\"City\")");
}

// The typed location r2c2 is read as row 2, column 2, which is B2, even though A1 is active. C3
// then points at B3. The setting keeps the text exactly as it was typed.
TEST_F(RowcasterTest, LowerCaseR1C1LocationIsResolvedAsValidated) {
    ThreeZips();
    Select("A1");
    Put("A1", {Variant("list below")});
    Dialog({"City"}).Set("txtFirstIndexLocation", "r2c2").Press("cmdOK");
    Run();
    EXPECT_EQ(Formula("C3"), "=QIPZipCode(B3,\"City\")");
    EXPECT_EQ(Settings().FirstIndexLocation(), "r2c2");
}

// R[1]C[1] counted from B2 means C3. The formulas go in column D for rows 3 to 5, and E4 stays
// empty, which shows only one field column was written.
TEST_F(RowcasterTest, RelativeR1C1LocationCountsFromTheCellTheRequestStartedFrom) {
    // The list stands one row down and one column right of the active cell. The check selects
    // the index cell; the run must still find the list where the user pointed.
    ThreeZips("C3");
    Put("B2", {Variant("label")});
    Select("B2");
    Settings().SetShowRowHeadings(0);
    Dialog({"City"}).Set("txtFirstIndexLocation", "R[1]C[1]").Press("cmdOK");
    Run();
    EXPECT_EQ(Formula("D3"), "=QIPZipCode(C3,\"City\")");
    EXPECT_EQ(Formula("D5"), "=QIPZipCode(C5,\"City\")");
    EXPECT_TRUE(At("E4")->Value().IsEmpty());
}

// Repeat writes the recorded request beside the new list at F10 with no dialog. The heading goes
// in G9, City in column G, the blank in H and State in I, so I11 points at F11. The location then
// becomes $F$10.
TEST_F(RowcasterTest, RepeatWritesTheLastRequestBesideAnotherList) {
    ThreeZips();
    Dialog({"City", "-", "State"}).Press("cmdOK");
    Run();
    Put("F10", {Variant("02138"), Variant("33101")});
    Select("F10");
    Run(true);  // the strict user fails if any dialog shows
    EXPECT_EQ(Text("G9"), "City");
    EXPECT_EQ(Formula("G10"), "=QIPZipCode(F10,\"City\")");
    EXPECT_EQ(Text("G10"), "CAMBRIDGE");
    EXPECT_EQ(Formula("I11"), "=QIPZipCode(F11,\"State\")");
    EXPECT_EQ(Settings().FirstIndexLocation(), "$F$10");
    EXPECT_TRUE(app->ScreenUpdating());
}

// Repeat is allowed here, but no fields are recorded. The run shows the index message and leaves
// C1 without a value or a border.
TEST_F(RowcasterTest, RepeatWithoutARecordedRequestWritesNothing) {
    ThreeZips();
    Settings().SetAllowRepeat(true);
    user.Answer(forms::vbOK, kIndexMessage, forms::vbExclamation, "Missing Required Data");
    Run(true);
    EXPECT_TRUE(At("C1")->Value().IsEmpty());
    EXPECT_EQ(runtime::CLng(At("C1")->Borders(excel::xlEdgeTop)->LineStyle()),
              excel::xlLineStyleNone);
    EXPECT_TRUE(app->ScreenUpdating());
}

// A sheet protected without a password is unprotected and written. One protected with a password
// stops the run with a message, and nothing is written.
TEST_F(RowcasterTest, RepeatOnAProtectedSheet) {
    ThreeZips();
    Recorded("QIPZipCode", "City,", 1);
    Sheet()->Protect();
    Run(true);
    EXPECT_FALSE(Sheet()->ProtectContents());
    EXPECT_EQ(Formula("C2"), "=QIPZipCode(B2,\"City\")");

    Sheet()->Cells()->Clear();
    ThreeZips();
    Sheet()->Protect("secret");
    user.Answer(
        forms::vbOK,
        "The worksheet is password protected.  Please un-protect and select QIPRowcaster again.",
        forms::vbCritical, "Worksheet Protected");
    Run(true);
    EXPECT_TRUE(At("C2")->Value().IsEmpty());
    EXPECT_TRUE(app->ScreenUpdating());
}

// The pump runs during the run's DoEvents. While the first sheet is active, the first index row is
// 2 and the dialog is closed, it adds a sheet and writes "other" in that sheet's C2. The links and
// formulas still go to the first sheet, and the link text shows 2134 as 02134 and K1A0B1 as "K1A
// 0B1".
TEST_F(RowcasterTest, HyperlinksGoToTheSheetOfTheFormulas) {
    Put("B2", {Variant(2134.0), Variant("K1A0B1")});
    Select("B2");
    auto first = Sheet();
    // The user switches sheets while the data is written.
    int pump = sys::AddDoEventsPump([&] {
        if (app->ActiveSheet() == first && qip::FirstIndexRow == 2 && !qip::MainForm().IsLoaded()) {
            auto other = app->ActiveWorkbook()->Worksheets()->Add();
            other->Cells(2, 3)->SetValue(Variant("other"));
        }
    });
    Dialog({"Map - Google", "City"}).Press("cmdOK");
    Run();
    sys::RemoveDoEventsPump(pump);
    EXPECT_NE(app->ActiveSheet(), first);
    EXPECT_EQ(runtime::CStr(app->ActiveSheet()->Range("C2")->Value()), "other");
    EXPECT_EQ(runtime::CStr(first->Range("C2")->Text()), "Google Map for 02134");
    EXPECT_EQ(runtime::CStr(first->Range("C3")->Text()), "Google Map for K1A 0B1");
    EXPECT_EQ(first->Hyperlinks()->Count(), 2);
    EXPECT_EQ(runtime::CStr(first->Range("D3")->Formula()), "=QIPZipCode(B3,\"City\")");
}

// A field over part of an array cannot be written a cell at a time: the model's error ends the
// run through its error path before anything is written or unmerged; a blank column over the array
// writes nothing there and goes through.
TEST_F(RowcasterTest, AFieldOverPartOfAnArrayEndsTheRunWithTheModelsError) {
    // refused is whether the second field runs into the array. A blank column over the array
    // writes nothing there, so it is not refused.
    struct Case {
        std::vector<std::string> fields;
        bool refused;
    };
    // State would fall in column D, over part of the array D3:D4, so the run ends before the
    // headings are written or C4:C5 is unmerged. With a blank in D, the headings are written and
    // C4 is unmerged. The array stays in place in both cases.
    for (const Case& c : {Case{{"City", "State"}, true}, Case{{"City", "-"}, false}}) {
        SCOPED_TRACE(c.fields[1]);
        Sheet()->Cells()->Clear();
        ThreeZips();
        At("D3:D4")->SetFormulaArray("=B3");
        At("C4:C5")->SetMergeCells(true);
        user.Answer(forms::vbOK, std::nullopt, forms::vbOKCancel + forms::vbInformation,
                    "Merged Cells");
        if (c.refused)
            user.Answer(forms::vbOK, "You can't change part of an array.", forms::vbOKOnly,
                        "QIPLarkspan");
        Dialog(c.fields).Press("cmdOK");
        // Sets the application title so the error box's title matches the "QIPLarkspan" the queued
        // answer expects.
        forms::SetAppTitle("QIPLarkspan");
        Run();
        EXPECT_EQ(Text("C1"), c.refused ? "" : "City");
        EXPECT_EQ(runtime::CBool(At("C4")->MergeCells()), c.refused);
        EXPECT_EQ(At("D4")->HasArray(), Variant(true));
        EXPECT_EQ(Text("D1"), "");
        EXPECT_TRUE(app->ScreenUpdating());
    }
}

// The block slides right from IS2 looking for two free columns. IT2 is taken, and the pair IU:IV
// is blocked by IV2. The next pair would run past IV, the grid's last column. The failure is
// reported in a box with a prompt, and the request recorded beforehand still allows a repeat. The
// screen comes back and IT2 is not touched.
TEST_F(RowcasterTest, FailureAfterTheDialogIsReportedAndTheScreenComesBack) {
    // The block slides past the last column of the grid.
    Put("IS2", {Variant("90210")});
    Put("IT2", {Variant("x")});
    Put("IV2", {Variant("x")});
    Select("IS2");
    Settings().SetFieldLocations("NearestNOOverwrite");
    Settings().SetShowRowHeadings(0);
    user.Answer(forms::vbOK, std::nullopt, forms::vbOKOnly, "QIPLarkspan");
    Dialog({"City", "State"}).Press("cmdOK");
    forms::SetAppTitle("QIPLarkspan");
    Run();
    ASSERT_FALSE(user.Boxes().empty());
    EXPECT_FALSE(user.Boxes().back().prompt.empty());
    EXPECT_TRUE(Settings().AllowRepeat());
    EXPECT_TRUE(app->ScreenUpdating());
    EXPECT_EQ(Text("IT2"), "x");
}

}  // namespace
}  // namespace gdtest
