// The formulas and map hyperlinks written per index, and the address routines.
#include "platform/system/system.h"
#include "runtime/convert.h"
#include "tests/getdata/getdata_fixture.h"

namespace gdtest {
namespace {

using runtime::Variant;

// The letters count in bijective base 26: 27 is AA, 52 is AZ (26+26), 53 is BA, and 256 is IV
// (9*26+22).
TEST(ColumnLettersTest, Table) {
    std::pair<int32_t, const char*> cases[] = {{1, "A"},   {26, "Z"},  {27, "AA"},
                                               {52, "AZ"}, {53, "BA"}, {256, "IV"}};
    for (auto [n, letters] : cases) EXPECT_EQ(qip::ColumnLetters(n), letters) << n;
}

using DataFormulasTest = GetDataTest;

// Relative references resolve against the selected C5, so R[1]C[1] gives $D$6. "R2" is a valid A1
// reference, column R row 2.
TEST_F(DataFormulasTest, ConvertToA1Address) {
    Select("C5");
    std::pair<const char*, const char*> cases[] = {
        {"B3", "$B$3"},   {"R3C2", "$B$3"},       {"R2", "$R$2"},
        {"$A$1", "$A$1"}, {"B2:C4", "$B$2:$C$4"}, {"R[1]C[1]", "$D$6"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(qip::ConvertToA1Address(app, in), out) << in;
    // Small letters are no R1C1 reference and the host cannot resolve them.
    for (const char* bad : {"r3c2", "A1B2"})
        EXPECT_THROW(qip::ConvertToA1Address(app, bad), runtime::Error) << bad;
}

// The request of a three-cell list, written with InsertDataFormulas alone.
class InsertTest : public GetDataTest {
  protected:
    // In the column cases top is 0 and left names the first data column; in the row cases left is
    // 0 and top names the first data row.
    void Insert(int32_t count, int32_t top, int32_t left) {
        qip::InsertDataFormulas(app, count, top, left);
    }
};

// Three fields for three codes in B2:B4. City goes in C, the SPACER entry skips D without touching
// "keep", and State goes in E. Row 5 stays empty because the count stops at three.
TEST_F(InsertTest, ColumnsWriteOneFormulaPerFieldAndLeaveBlankColumnsAlone) {
    Put("B2", {Variant("90210"), Variant("10001"), Variant("60601")});
    Put("D2", {Variant("keep")});
    Recorded("QIPZipCode", "City,SPACER,State,", 3);
    // These globals give the first code's row and column (B2), from which each index's reference
    // is offset.
    qip::FirstIndexRow = 2;
    qip::FirstIndexColumn = 2;
    Insert(3, 0, 3);
    EXPECT_EQ(Formula("C2"), "=QIPZipCode(B2,\"City\")");
    EXPECT_EQ(Text("C2"), "BEVERLY HILLS");
    EXPECT_EQ(Text("D2"), "keep");
    EXPECT_EQ(Formula("E2"), "=QIPZipCode(B2,\"State\")");
    EXPECT_EQ(Formula("C4"), "=QIPZipCode(B4,\"City\")");
    EXPECT_EQ(Text("E4"), "IL");
    EXPECT_TRUE(At("D3")->Value().IsEmpty());
    EXPECT_TRUE(At("C5")->Value().IsEmpty());
}

// The codes run across B2:D2 and field i goes in row 3+i: City in row 3, nothing in row 4 for the
// spacer, State in row 5. A basic recording still writes QIPZipCode.
TEST_F(InsertTest, RowsWriteDownwardsBasicFeedCallsTheZipFunction) {
    Put("B2", {Variant("90210"), Variant("10001"), Variant("60601")}, true);
    Settings().SetIndexListOrientation("Rows");
    Recorded("QIPZipCodeBasic", "City,SPACER,State,", 3);
    qip::FirstIndexRow = 2;
    qip::FirstIndexColumn = 2;
    Insert(3, 3, 0);
    EXPECT_EQ(Formula("B3"), "=QIPZipCode(B2,\"City\")");
    EXPECT_TRUE(At("B4")->Value().IsEmpty());
    EXPECT_EQ(Formula("B5"), "=QIPZipCode(B2,\"State\")");
    EXPECT_EQ(Formula("D5"), "=QIPZipCode(D2,\"State\")");
    EXPECT_EQ(Text("C5"), "NY");
}

// Column 27 is AA and data starts in 28, AB, so the two-letter reference is checked.
TEST_F(InsertTest, IndexInAColumnOfTwoLetters) {
    Put("AA5", {Variant("90210")});
    Recorded("QIPCensus", "Population,", 1);
    qip::FirstIndexRow = 5;
    qip::FirstIndexColumn = 27;
    Insert(1, 0, 28);
    EXPECT_EQ(Formula("AB5"), "=QIPCensus(AA5,\"Population\")");
}

// Covers 255 codes from column 2 to 256, then four codes at IU98:IU101 whose row numbers go from
// two digits to three. Each formula is compared with DataFormula for the same index and field.
TEST_F(InsertTest, EveryFormulaIsTheTextOfItsIndexAndField) {
    // Along row 9 to the last column, then down column IV across the digits of the rows.
    Settings().SetIndexListOrientation("Rows");
    Recorded("QIPZipCodeBasic", "County Name,SPACER,State,", 3);
    qip::FirstIndexRow = 9;
    qip::FirstIndexColumn = 2;
    Insert(255, 10, 0);
    for (int32_t column = 2; column <= 256; ++column) {
        std::string index = qip::ColumnLetters(column) + "9";
        EXPECT_EQ(runtime::CStr(Sheet()->Cells(10, column)->Formula()),
                  qip::DataFormula("QIPZipCodeBasic", index, "County Name"));
        // The SPACER field leaves its row empty in every column.
        EXPECT_TRUE(Sheet()->Cells(11, column)->Value().IsEmpty());
        EXPECT_EQ(runtime::CStr(Sheet()->Cells(12, column)->Formula()),
                  qip::DataFormula("QIPZipCodeBasic", index, "State"));
    }
    Settings().SetIndexListOrientation("Columns");
    Recorded("QIPCensus", "Population,", 1);
    qip::FirstIndexRow = 98;
    qip::FirstIndexColumn = 255;
    Insert(4, 0, 256);
    for (int32_t row = 98; row <= 101; ++row)
        EXPECT_EQ(runtime::CStr(Sheet()->Cells(row, 256)->Formula()),
                  qip::DataFormula("QIPCensus", "IU" + std::to_string(row), "Population"));
}

TEST_F(InsertTest, MapFieldsBecomeHyperlinks) {
    // Four mixed indices. 2134 is padded to 02134, "K1A0B1" is spaced in the Google query but not
    // in the MapQuest path, and "90210-1234" is cut to 90210. The error value gives nothing.
    Put("B2", {Variant(2134.0), Variant("K1A0B1"), Variant("90210-1234"),
               Variant::CVErr(excel::xlErrNA)});
    Put("E2", {Variant("keep")});
    Recorded("QIPZipCode", "Map - Google,Map - MapQuest,Map - Other,", 3);
    qip::FirstIndexRow = 2;
    qip::FirstIndexColumn = 2;
    Insert(4, 0, 3);
    auto links = Sheet()->Hyperlinks();
    // Three usable codes times two map fields; "Map - Other" adds no link.
    ASSERT_EQ(links->Count(), 6);
    struct Expect {
        const char* cell;
        std::string address;
        const char* text;
    } expected[] = {
        {"C2", std::string(qip::kGoogleMapsHost) + "/maps?f=q&hl=en&geocode=&q=02134",
         "Google Map for 02134"},
        {"D2", std::string(qip::kMapQuestHost) + "/maps/02134", "MapQuest Map for 02134"},
        {"C3", std::string(qip::kGoogleMapsHost) + "/maps?f=q&hl=en&geocode=&q=K1A 0B1",
         "Google Map for K1A 0B1"},
        {"D3", std::string(qip::kMapQuestHost) + "/maps/K1A0B1", "MapQuest Map for K1A 0B1"},
        {"C4", std::string(qip::kGoogleMapsHost) + "/maps?f=q&hl=en&geocode=&q=90210",
         "Google Map for 90210"},
        {"D4", std::string(qip::kMapQuestHost) + "/maps/90210", "MapQuest Map for 90210"},
    };
    for (const Expect& e : expected) {
        auto cellLinks = At(e.cell)->Hyperlinks();
        ASSERT_EQ(cellLinks->Count(), 1) << e.cell;
        EXPECT_EQ(cellLinks->Item(1)->Address(), e.address) << e.cell;
        EXPECT_EQ(Text(e.cell), e.text) << e.cell;
    }
    // Neither map: the cell keeps what it held; an error value gives no link and no formula.
    EXPECT_EQ(Text("E2"), "keep");
    EXPECT_TRUE(At("C5")->Value().IsEmpty());
}

// DisplayStatusBar is false before the call and again after it. ScreenUpdating is true afterwards
// although it was off before. StatusBar is back to a Boolean.
TEST_F(InsertTest, StatusBarDuringTheWriteAndHostStateAfterIt) {
    Put("B2", {Variant("90210"), Variant("10001")});
    Recorded("QIPZipCode", "City,", 1);
    qip::FirstIndexRow = 2;
    qip::FirstIndexColumn = 2;
    app->SetDisplayStatusBar(false);
    app->SetScreenUpdating(false);
    std::vector<std::string> seen;
    // The callback records the status text and whether the bar shows each time the pump runs. One
    // record per code, two here, is expected.
    int pump = sys::AddDoEventsPump([&] {
        seen.push_back(runtime::CStr(app->StatusBar()) +
                       (app->DisplayStatusBar() ? " shown" : " hidden"));
    });
    Insert(2, 0, 3);
    sys::RemoveDoEventsPump(pump);
    EXPECT_EQ(seen, std::vector<std::string>(2, "Inserting Data.  Please wait..... shown"));
    EXPECT_TRUE(app->StatusBar().IsBool());
    EXPECT_FALSE(app->DisplayStatusBar());
    EXPECT_TRUE(app->ScreenUpdating());
    EXPECT_EQ(app->EnableCancelKey(), excel::xlErrorHandler);
}

// On a protected sheet the call is expected to return without throwing, and the protected cell
// keeps its text.
TEST_F(InsertTest, ProtectedCellsKeepTheirContentAndTheHostIsRestored) {
    Put("B2", {Variant("90210")});
    Put("C2", {Variant("keep")});
    Sheet()->Protect("pw");
    Recorded("QIPZipCode", "City,", 1);
    qip::FirstIndexRow = 2;
    qip::FirstIndexColumn = 2;
    app->SetScreenUpdating(false);
    Insert(1, 0, 3);
    EXPECT_EQ(Text("C2"), "keep");
    EXPECT_TRUE(app->ScreenUpdating());
}

// The recorded count of 3 exceeds the single field in "City,". The call throws before any cell is
// written, and the status bar and screen updating are still reset.
TEST_F(InsertTest, FieldListShorterThanItsCountFailsBeforeWritingAndRestoresTheHost) {
    Put("B2", {Variant("90210")});
    Recorded("QIPZipCode", "City,", 3);
    qip::FirstIndexRow = 2;
    qip::FirstIndexColumn = 2;
    app->SetScreenUpdating(false);
    EXPECT_THROW(Insert(1, 0, 3), runtime::Error);
    EXPECT_TRUE(At("C2")->Value().IsEmpty());
    EXPECT_TRUE(app->StatusBar().IsBool());
    EXPECT_TRUE(app->ScreenUpdating());
}

}  // namespace
}  // namespace gdtest
