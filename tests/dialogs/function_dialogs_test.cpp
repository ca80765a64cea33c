// The ZIP distance, waypoint distance and closest-ZIP dialogs: formulas, checks and memories.
#include "runtime/convert.h"
#include "tests/dialogs/dialogs_fixture.h"

namespace dlgtest {
namespace {

using runtime::Variant;

// ---- ZIP distance --------------------------------------------------------------------------
struct DistanceCase {
    // Each text is typed into its box as given; the cases show a code coming out quoted in the
    // formula and a reference such as A1 or $A$1 coming out bare.
    const char* zip1;
    const char* zip2;
    // The combo entry text: miles adds no unit argument, kilometers adds "KM" and nautical miles
    // adds "NM".
    const char* unit;
    // The exact formula text expected in the active cell, quotes included.
    const char* formula;
};

// Runs WritesTheFormulaThatComputes once per DistanceCase, each time on a fresh DialogTest.
class ZipDistance : public DialogTest, public ::testing::WithParamInterface<DistanceCase> {};

// The script registered with user.On runs when the dialog is shown, so it must be queued before
// ShowZipCodeDistanceDialog; the assertions then read the sheet after the dialog has closed.
TEST_P(ZipDistance, WritesTheFormulaThatComputes) {
    // A1 holds a code, so the case that types A1 refers to a cell that evaluates and the numeric
    // check can pass.
    Put("A1", Variant("10001"));
    Select("C5");
    user.On("frmInsertZipCodeDistanceData")
        .Set("txtZipCode1", GetParam().zip1)
        .Set("txtZipCode2", GetParam().zip2)
        .Set("cmbDistanceIn", GetParam().unit)
        .Press("cmdOK");
    qip::ShowZipCodeDistanceDialog(app);
    EXPECT_EQ(Formula("C5"), GetParam().formula);
    // A numeric value shows that the written formula evaluated; on failure the value is printed.
    EXPECT_TRUE(runtime::IsNumeric(Variant(Value("C5")))) << Value("C5");
}

// Three cases, one per unit, which also cover a plain reference and an absolute one in either box.
INSTANTIATE_TEST_SUITE_P(Units, ZipDistance,
                         ::testing::Values(DistanceCase{"02138", "10001", "distance in miles",
                                                        "=QIPDistance(\"02138\",\"10001\")"},
                                           DistanceCase{"A1", "90210", "distance in kilometers",
                                                        "=QIPDistance(A1,\"90210\",\"KM\")"},
                                           DistanceCase{"02138", "$A$1",
                                                        "distance in nautical miles",
                                                        "=QIPDistance(\"02138\",$A$1,\"NM\")"}));

// On opening, the dialog reads the active cell's value into the first box and the stored unit
// index into the combo; index 2 shows nautical miles.
TEST_F(DialogTest, ZipDistancePrefillsFromTheActiveCellAndRemembersTheUnit) {
    // A number, not text: the box shows "2138" with no leading zero, and that text goes into the
    // formula quoted.
    Put("B2", Variant(2138.0));
    Select("B2");
    Settings().SetZipCodeDistance(2);
    user.On("frmInsertZipCodeDistanceData")
        .Do([](forms::Form& f) {
            auto& d = static_cast<qip::frmInsertZipCodeDistanceData&>(f);
            EXPECT_EQ(d.txtZipCode1.Text(), "2138");
            EXPECT_EQ(d.cmbDistanceIn.Text(), "distance in nautical miles");
        })
        .Set("txtZipCode2", "10001")
        .Set("cmbDistanceIn", "distance in kilometers")
        .Press("cmdOK");
    qip::ShowZipCodeDistanceDialog(app);
    EXPECT_EQ(Formula("B2"), "=QIPDistance(\"2138\",\"10001\",\"KM\")");
    // On OK, kilometers is stored as index 1 and replaces the 2 set above.
    EXPECT_EQ(Settings().ZipCodeDistance(), 1);
}

// After the empty-box message the dialog stays open with focus on the first box, even though that
// box was filled; the labels keep the US wording, and Cancel writes nothing.
TEST_F(DialogTest, ZipDistanceWithAnEmptyBoxKeepsTheDialogOpenWithFocusOnTheFirstBox) {
    // The no-canada set selects the US wording checked below.
    Databases("no-canada");
    Select("C1");
    Settings().SetZipCodeDistance(0);
    ExpectMissing("You must enter two zip codes in order to continue.");
    user.On("frmInsertZipCodeDistanceData")
        .Set("txtZipCode1", "02138")
        .Set("cmbDistanceIn", "distance in kilometers")
        .Press("cmdOK")
        .Do(FocusIs("txtZipCode1"))
        .Do([](forms::Form& f) {
            auto& d = static_cast<qip::frmInsertZipCodeDistanceData&>(f);
            EXPECT_EQ(d.Label1.Caption(), "Zip Code 1");
            EXPECT_EQ(d.lblInstructions.Caption(), "Calculate the distance between two zip codes.");
        })
        .Press("cmdCancel");
    qip::ShowZipCodeDistanceDialog(app);
    EXPECT_EQ(Formula("C1"), "");
    // Cancel after a refused OK stores nothing, so the kilometers choice does not replace index 0.
    EXPECT_EQ(Settings().ZipCodeDistance(), 0);
}

// Without the no-canada set, the labels and the missing-entry message use the postal-code wording.
TEST_F(DialogTest, ZipDistanceInCanadianModeUsesPostalCodeWording) {
    Select("C1");
    ExpectMissing("You must enter two Zip (Postal Codes) in order to continue.");
    user.On("frmInsertZipCodeDistanceData")
        .Do([](forms::Form& f) {
            auto& d = static_cast<qip::frmInsertZipCodeDistanceData&>(f);
            EXPECT_EQ(d.Label1.Caption(), "Zip (Postal Code) 1");
            EXPECT_EQ(d.Label2.Caption(), "Zip (Postal Code) 2");
        })
        .Press("cmdOK")
        .Press("cmdCancel");
    qip::ShowZipCodeDistanceDialog(app);
}

// An error value in the active cell leaves the first box empty, and a stored index of 7, past the
// three units, opens the combo on miles.
TEST_F(DialogTest, FirstBoxStaysEmptyForAnErrorCellAndAStoredIndexOutOfRangeKeepsMiles) {
    Put("A1", Variant::CVErr(excel::xlErrNA));
    Select("A1");
    Settings().SetZipCodeDistance(7);
    user.On("frmInsertZipCodeDistanceData")
        .Do([](forms::Form& f) {
            auto& d = static_cast<qip::frmInsertZipCodeDistanceData&>(f);
            EXPECT_EQ(d.txtZipCode1.Text(), "");
            EXPECT_EQ(d.cmbDistanceIn.Text(), "distance in miles");
        })
        .Press("cmdCancel");
    qip::ShowZipCodeDistanceDialog(app);
    // Opening does not rewrite an out-of-range index, and Cancel leaves it as it was.
    EXPECT_EQ(Settings().ZipCodeDistance(), 7);
}

// The protected sheet refuses the write, yet the dialog closes with no message expected and the
// unit choice is kept, so the memory is saved before the write is tried.
TEST_F(DialogTest, RefusedWriteClosesTheDialogSilentlyWithTheMemoryStored) {
    Select("C1");
    Sheet()->Protect();
    user.On("frmInsertZipCodeDistanceData")
        .Set("txtZipCode1", "02138")
        .Set("txtZipCode2", "10001")
        .Set("cmbDistanceIn", "distance in kilometers")
        .Press("cmdOK");
    qip::ShowZipCodeDistanceDialog(app);
    EXPECT_EQ(Formula("C1"), "");
    EXPECT_EQ(Settings().ZipCodeDistance(), 1);
}

// ---- waypoint distance ---------------------------------------------------------------------
struct WaypointCase {
    // Typed in order into latitude 1, longitude 1, latitude 2 and longitude 2, matching names[] in
    // the test.
    const char* boxes[4];
    const char* unit;
    const char* result;  // the formula, or the message
    const char* focus;   // "" when the formula is written
};

// Runs ChecksStageByStageThenWrites once per WaypointCase.
class WaypointDistance : public DialogTest, public ::testing::WithParamInterface<WaypointCase> {};

TEST_P(WaypointDistance, ChecksStageByStageThenWrites) {
    const WaypointCase& c = GetParam();
    // B2 holds 40.7, so typing B2 as a latitude resolves to a value inside -90..90.
    Put("B2", Variant(40.7));
    Select("D4");
    // steps holds the queued actions; the loop sets the four boxes before the unit and OK are
    // added.
    auto steps = user.On("frmInsertDistanceWPData");
    const char* names[] = {"txtLatitude1", "txtLongitude1", "txtLatitude2", "txtLongitude2"};
    for (int i = 0; i < 4; ++i) steps.Set(names[i], c.boxes[i]);
    steps.Set("cmbDistanceIn", c.unit).Press("cmdOK");
    // A nonempty focus marks a refused case: the message is expected, and because the dialog stays
    // open after a refused OK, the script checks the focus and cancels.
    if (*c.focus) {
        ExpectMissing(c.result);
        steps.Do(FocusIs(c.focus)).Press("cmdCancel");
    }
    qip::ShowDistanceWPDialog(app);
    // A refused case writes nothing, and an accepted one writes its result text as the formula.
    EXPECT_EQ(Formula("D4"), *c.focus ? "" : c.result);
    if (!*c.focus) {
        EXPECT_TRUE(runtime::IsNumeric(Variant(Value("D4")))) << Value("D4");
    }
}

// The cases show three stages, each over all four boxes. First comes an empty box, so "abc" in
// latitude 1 loses to the empty longitude 2. Next comes a non-numeric box, so "x" in longitude 2
// wins over 95 in latitude 2. Last comes the range, -90..90 and -180..180, with the bounds
// themselves accepted. Within a stage the boxes are checked in order, and the focus goes to the
// box named in the message.
INSTANTIATE_TEST_SUITE_P(
    Cases, WaypointDistance,
    ::testing::Values(
        WaypointCase{{"40.7", "-74", "34.05", "-118.25"},
                     "distance in miles",
                     "=QIPDistance2WP(\"40.7\",\"-74\",\"34.05\",\"-118.25\")",
                     ""},
        WaypointCase{{"B2", "-74", "34.05", "-118.25"},
                     "distance in kilometers",
                     "=QIPDistance2WP(B2,\"-74\",\"34.05\",\"-118.25\",\"KM\")",
                     ""},
        WaypointCase{{"90", "-180", "-90", "180"},
                     "distance in nautical miles",
                     "=QIPDistance2WP(\"90\",\"-180\",\"-90\",\"180\",\"NM\")",
                     ""},
        WaypointCase{{"", "", "", ""},
                     "distance in miles",
                     "You must enter a latitude for WayPoint 1 to continue.",
                     "txtLatitude1"},
        WaypointCase{{"abc", "-74", "34.05", ""},
                     "distance in miles",
                     "You must enter a longitude for WayPoint 2 to continue.",
                     "txtLongitude2"},
        WaypointCase{{"abc", "-74", "34.05", "1"},
                     "distance in miles",
                     "You must enter a valid latitude for WayPoint 1 to continue.",
                     "txtLatitude1"},
        WaypointCase{{"1", "1", "95", "x"},
                     "distance in miles",
                     "You must enter a valid longtitude for WayPoint 2 to continue.",
                     "txtLongitude2"},
        WaypointCase{{"90.5", "-74", "34.05", "-118.25"},
                     "distance in miles",
                     "You must enter a valid latitude for WayPoint 1 between -90 and 90.",
                     "txtLatitude1"},
        WaypointCase{
            {"1", "-180.1", "34.05", "-118.25"},
            "distance in miles",
            "You must enter a valid longtitude for WayPoint 1 between -180 and 180 to continue.",
            "txtLongitude1"},
        WaypointCase{{"1", "", "", "1"},
                     "distance in miles",
                     "You must enter a longitude for WayPoint 1 to continue.",
                     "txtLongitude1"},
        WaypointCase{{"1", "1", "", "1"},
                     "distance in miles",
                     "You must enter a latitude for WayPoint 2 to continue.",
                     "txtLatitude2"},
        WaypointCase{{"1", "1 Main St", "x", "1"},
                     "distance in miles",
                     "You must enter a valid longtitude for WayPoint 1 to continue.",
                     "txtLongitude1"},
        WaypointCase{{"1", "1", "x", "1"},
                     "distance in miles",
                     "You must enter a valid latitude for WayPoint 2 to continue.",
                     "txtLatitude2"},
        WaypointCase{{"B2", "1", "-90.01", "1"},
                     "distance in miles",
                     "You must enter a valid latitude for WayPoint 2 between -90 and 90.",
                     "txtLatitude2"},
        WaypointCase{
            {"1", "1", "1", "181"},
            "distance in miles",
            "You must enter a valid longtitude for WayPoint 2 between -180 and 180 to continue.",
            "txtLongitude2"}));

// Under the German locale, decimal commas pass the numeric checks, and each box's text goes into
// the formula quoted exactly as typed.
TEST_F(DialogTest, WaypointDistanceTakesTheLocalesNumbersAsTyped) {
    runtime::SetLocale(runtime::DeDe());
    Select("D4");
    user.On("frmInsertDistanceWPData")
        .Set("txtLatitude1", "40,7")
        .Set("txtLongitude1", "-74")
        .Set("txtLatitude2", "34,05")
        .Set("txtLongitude2", "-118,25")
        .Press("cmdOK");
    qip::ShowDistanceWPDialog(app);
    // Put back right after the dialog, so the later assertion and later tests run under EnUs.
    runtime::SetLocale(runtime::EnUs());
    EXPECT_EQ(Formula("D4"), "=QIPDistance2WP(\"40,7\",\"-74\",\"34,05\",\"-118,25\")");
}

// The active cell's 12.5 prefills latitude 1 and the stored index 1 shows kilometers; the formula
// then replaces that same cell's value, and nautical miles is stored as 2.
TEST_F(DialogTest, WaypointDistanceRestoresAndStoresItsUnit) {
    Put("A1", Variant(12.5));
    Select("A1");
    Settings().SetDistance2WP(1);
    user.On("frmInsertDistanceWPData")
        .Do([](forms::Form& f) {
            auto& d = static_cast<qip::frmInsertDistanceWPData&>(f);
            EXPECT_EQ(d.txtLatitude1.Text(), "12.5");
            EXPECT_EQ(d.cmbDistanceIn.Text(), "distance in kilometers");
        })
        .Set("txtLongitude1", "1")
        .Set("txtLatitude2", "2")
        .Set("txtLongitude2", "3")
        .Set("cmbDistanceIn", "distance in nautical miles")
        .Press("cmdOK");
    qip::ShowDistanceWPDialog(app);
    EXPECT_EQ(Formula("A1"), "=QIPDistance2WP(\"12.5\",\"1\",\"2\",\"3\",\"NM\")");
    EXPECT_EQ(Settings().Distance2WP(), 2);
}

// ---- closest ZIP ---------------------------------------------------------------------------
struct ClosestCase {
    // Typed into the target box: a code is quoted in the formula, a reference is left bare.
    const char* target;
    // Typed into the list box and written bare, whether it is an address or a workbook name.
    const char* list;
    // The combo entry; its list position is the formula's second argument, so "2nd Distance in
    // Kilometers" gives 6 and "3rd Distance in Nautical Miles" gives 11.
    const char* item;
    const char* formula;
    const char* value;  // as computed from the fixture's coordinates
};

// Runs WritesTheOutputCodeAndTheBareList once per ClosestCase.
class ClosestZip : public DialogTest, public ::testing::WithParamInterface<ClosestCase> {};

// A1 is the target for the reference case, C3:C5 is the list, and MyZips names the same three
// cells.
TEST_P(ClosestZip, WritesTheOutputCodeAndTheBareList) {
    Put("A1", Variant("02138"));
    Put("C3", Variant("10001"));
    Put("C4", Variant("90210"));
    Put("C5", Variant("60601"));
    // The workbook name lets "MyZips" pass the list check and evaluate inside the formula.
    app->ActiveWorkbook()->Names()->Add("MyZips", Variant("=Sheet1!$C$3:$C$5"));
    Select("E1");
    user.On("frmInsertClosestZipData")
        .Set("txtZipCode1", GetParam().target)
        .Set("txtZipCode2", GetParam().list)
        .Set("cmbDistanceIn", GetParam().item)
        .Press("cmdOK");
    qip::ShowClosestZipDialog(app);
    EXPECT_EQ(Formula("E1"), GetParam().formula);
    // The value comes back as text, so the expected value is compared as text.
    EXPECT_EQ(Value("E1"), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClosestZip,
    ::testing::Values(ClosestCase{"02138", "$C$3:$C$5", "Closest Zip (Postal Code)",
                                  "=QIPClosestZip(\"02138\",0,$C$3:$C$5)", "10001"},
                      ClosestCase{"A1", "MyZips", "3rd Distance in Nautical Miles",
                                  "=QIPClosestZip(A1,11,MyZips)", "2253.3605"},
                      ClosestCase{"02138", "C3:C5", "2nd Distance in Kilometers",
                                  "=QIPClosestZip(\"02138\",6,C3:C5)", "1359.6488"}));

// The three checks run one per OK: an empty target, then an empty list, then a list that is
// neither a range nor a name; each time the focus returns to the box at fault.
TEST_F(DialogTest, ClosestZipChecksItsBoxesInOrder) {
    Databases("no-canada");
    Select("E1");
    // The stored index 3 appears as the combo's ListIndex when the dialog opens.
    Settings().SetClosestZip(3);
    ExpectMissing("You must enter a target zip code in order to continue.");
    ExpectMissing(
        "You must enter the Excel range or name of your zip code list in order to continue.");
    ExpectMissing(
        "You must enter a valid Excel range or name of your zip code list in order to continue.");
    user.On("frmInsertClosestZipData")
        .Do([](forms::Form& f) {
            auto& d = static_cast<qip::frmInsertClosestZipData&>(f);
            EXPECT_EQ(d.cmbDistanceIn.List(0), "Closest Zip Code");
            EXPECT_EQ(d.cmbDistanceIn.ListIndex(), 3);
        })
        .Press("cmdOK")
        .Do(FocusIs("txtZipCode1"))
        .Set("txtZipCode1", "02138")
        .Press("cmdOK")
        .Do(FocusIs("txtZipCode2"))
        .Set("txtZipCode2", "abc def")
        .Set("cmbDistanceIn", "Closest Zip Code")
        .Press("cmdOK")
        .Do(FocusIs("txtZipCode2"))
        .Press("cmdCancel");
    qip::ShowClosestZipDialog(app);
    EXPECT_EQ(Formula("E1"), "");
    // The later choice of "Closest Zip Code" is not stored, because the dialog was cancelled after
    // its checks failed.
    EXPECT_EQ(Settings().ClosestZip(), 3);
}

// Without the no-canada set the wording changes, and a postal code typed as the list fails the
// range-or-name check before A2:A9 is accepted.
TEST_F(DialogTest, ClosestZipInCanadianModeUsesPostalCodeWording) {
    Select("E1");
    ExpectMissing("You must enter a target Zip (Postal Code) in order to continue.");
    ExpectMissing(
        "You must enter the Excel range or name of your Zip (Postal Code) list in order to "
        "continue.");
    ExpectMissing(
        "You must enter a valid Excel range or name of your Zip (Postal Code) list in order to "
        "continue.");
    user.On("frmInsertClosestZipData")
        .Do([](forms::Form& f) {
            auto& d = static_cast<qip::frmInsertClosestZipData&>(f);
            EXPECT_EQ(d.Label1.Caption(), "Zip (Postal Code)");
            EXPECT_EQ(d.Label2.Caption(), "List Range");
            EXPECT_EQ(d.cmbDistanceIn.List(8), "3rd Closest Zip (Postal Code)");
        })
        .Press("cmdOK")
        .Set("txtZipCode1", "K1A 0B1")
        .Press("cmdOK")
        .Set("txtZipCode2", "K1A 0B1")
        .Press("cmdOK")
        .Set("txtZipCode2", "A2:A9")
        .Press("cmdOK");
    qip::ShowClosestZipDialog(app);
    // Only the last OK succeeds; the 0 is the combo's first entry, since no other entry was
    // chosen.
    EXPECT_EQ(Formula("E1"), "=QIPClosestZip(\"K1A 0B1\",0,A2:A9)");
}

// With no workbook open, the first box is not prefilled and OK closes the dialog without writing;
// no form is left loaded.
TEST_F(DialogTest, FunctionDialogWithoutAWorkbookClosesWithoutWriting) {
    app->ActiveWorkbook()->Close();
    user.On("frmInsertZipCodeDistanceData")
        .Do([](forms::Form& f) {
            EXPECT_EQ(static_cast<qip::frmInsertZipCodeDistanceData&>(f).txtZipCode1.Text(), "");
        })
        .Set("txtZipCode1", "02138")
        .Set("txtZipCode2", "10001")
        .Press("cmdOK");
    qip::ShowZipCodeDistanceDialog(app);
    EXPECT_TRUE(forms::LoadedForms().empty());
}

// Index 11 is the highest entry the cases use; a stored 12 opens the combo on its first entry.
TEST_F(DialogTest, ClosestZipIgnoresAStoredIndexBeyondItsList) {
    Select("E1");
    Settings().SetClosestZip(12);
    user.On("frmInsertClosestZipData")
        .Do([](forms::Form& f) {
            EXPECT_EQ(static_cast<qip::frmInsertClosestZipData&>(f).cmbDistanceIn.ListIndex(), 0);
        })
        .Press("cmdCancel");
    qip::ShowClosestZipDialog(app);
}

}  // namespace
}  // namespace dlgtest
