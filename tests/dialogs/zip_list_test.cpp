// The ZIP list dialog (with the array output of the dialogs) and the find-ZIP dialog.
#include <array>
#include <filesystem>

#include "runtime/convert.h"
#include "runtime/strings.h"
#include "tests/dialogs/dialogs_fixture.h"
#include "tests/fixtures/fixture_db.h"

namespace dlgtest {
namespace {

using runtime::Variant;

// The ZIP list form's name, used by user.On to aim the scripted steps at it.
constexpr const char* kZipList = "frmInsertZipList";

// HasArray returns a Variant; an address is returned only when that Variant is a Bool and true.
// Any other result gives "", which the tests use to mean that no array is present.
std::string ArrayAddress(excel::Range& cell) {
    Variant has = cell.HasArray();
    return has.IsBool() && has.Bool() ? cell.CurrentArray()->Address() : "";
}

class ZipList : public DialogTest {
  public:
    // Sets the inherited database choice in the constructor, so it is already in place when the
    // fixture's SetUp runs.
    ZipList() { databases = "no-canada"; }
    // The fixture with more ZIP code rows: code, city (also the alias), state, state name and
    // county. The worksheet functions are connected again, to the new files.
    void InstallWithRows(std::initializer_list<std::array<const char*, 5>> rows) {
        // This local copy hides the inherited member; the new rows are added to it before it is
        // installed.
        auto databases = qiptest::FixtureDatabases("no-canada");
        for (auto& db : databases)
            if (auto* t = db.Find("QIPZipCodeData"))
                for (const auto& r : rows) {
                    // Each new row starts with an empty string in every column, then fills only
                    // the named ones. Latitude and longitude are fixed, so they are the same for
                    // every added code.
                    std::vector<qip::db::Value> row(t->columns.size(), std::string());
                    auto set = [&](const char* column, const char* value) {
                        row[size_t(t->Column(column))] = value;
                    };
                    set("ZipCode", r[0]);
                    set("City", r[1]);
                    set("CityAliasName", r[1]);
                    set("State", r[2]);
                    set("StateFullName", r[3]);
                    set("CountyName", r[4]);
                    set("Latitude", "38.4");
                    set("Longitude", "-105.2");
                    // Appended to every database that has the QIPZipCodeData table.
                    t->rows.push_back(row);
                }
        qiptest::InstallDatabases(databases);
        // The add-ins are unloaded before being loaded again, and the connect add-in is then
        // reinstalled, so the worksheet functions open the files that were just installed.
        app->UnloadCOMAddIns();
        app->LoadCOMAddIns();
        app->AddIns()->Add("QIPLarkspanCF.Connect")->SetInstalled(true);
    }
    // Chooses the first entry of a pick list (as shown: "DOÑA ANA" shows as "DoñA Ana").
    static forms::ScriptedUser::Action First(const char* list) {
        return [list](forms::Form& f) {
            // The reference dynamic_cast throws if the control is not a ComboBox. The ASSERT
            // returns only from this step, and only when the list is empty.
            auto& box = dynamic_cast<forms::ComboBox&>(*f.FindControl(list));
            ASSERT_GT(box.ListCount(), 0) << list;
            box.ListIndex(0);
        };
    }
    std::string ArrayAt(const std::string& address) { return ArrayAddress(*At(address)); }
    void ExpectBoundsMessage() {
        user.Answer(forms::vbOK, std::string("Out of bounds range specfied, please try again"),
                    forms::vbOKOnly);
    }
    void ExpectOverwritePrompt(int32_t answer) {
        user.Answer(answer,
                    std::string("This operation will overwrite an Excel formula array in the "
                                "specified range. Do you wish to proceed?"),
                    forms::vbYesNo, std::string("Alert"));
    }
};

// NEW YORK has two codes, so the default four-column array covers two rows starting at B2. The
// dialog's choices are stored in the settings after OK.
TEST_F(ZipList, ArrayFormulaOverTheCountedBlockComputesAndIsRemembered) {
    Select("B2");
    user.On(kZipList).Set("cmbState", "NEW YORK").Press("cmdOK");
    qip::ShowZipListDialog(app);
    // The array form with zip-only off writes just three arguments. The output cases show the
    // rule: the fourth argument is 1 for a single string and 0 for an array, the fifth is the
    // zip-only flag, and both are left out when both are 0.
    EXPECT_EQ(runtime::CStr(At("B2")->FormulaArray()), "=QIPZipList(\"NEW YORK\",\"\",\"\")");
    EXPECT_EQ(ArrayAt("B2"), "$B$2:$E$3");  // 10001 and 00501
    EXPECT_EQ(app->Selection()->Address(), "$B$2:$E$3");
    // B2's value is read first; D3 lies inside the same array and holds the state code of its
    // second row.
    Value("B2");
    EXPECT_EQ(runtime::CStr(At("D3")->Value()), "NY");
    EXPECT_EQ(Settings().ShowZip(), 0);
    EXPECT_EQ(Settings().ZipListOut(), 0);
    EXPECT_EQ(Settings().ZipListMaxNum(), 3000);
}

// One run of the dialog for OHIO: the county and city to choose ("" leaves them alone), the output
// choice, the zip-only flag, and the expected formula and array.
struct OutputCase {
    const char* county;
    const char* city;
    const char* output;
    const char* zipOnly;
    const char* formula;
    const char* array;  // "" for a formula in the active cell alone
};

class ZipListOutput : public ZipList, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(ZipListOutput, WritesTheFormOfItsChoices) {
    const OutputCase& c = GetParam();
    Select("B2");
    auto steps = user.On(kZipList);
    steps.Set("cmbState", "OHIO");
    // Empty strings skip the step, so that list keeps whatever the dialog gave it.
    if (*c.county) steps.Set("cmbCounty", c.county);
    if (*c.city) steps.Set("cmbCity", c.city);
    steps.Set("cmbResultOut", c.output).Set("chkShowZip", c.zipOnly).Press("cmdOK");
    qip::ShowZipListDialog(app);
    EXPECT_EQ(Formula("B2"), c.formula);
    EXPECT_EQ(ArrayAt("B2"), c.array);
    EXPECT_NE(runtime::InStr(Value("B2"), "43017"), 0) << Value("B2");
    // The zip-only choice is stored as 1 only when the check box was set to "1".
    EXPECT_EQ(Settings().ShowZip(), std::string(c.zipOnly) == "1" ? 1 : 0);
}

// With zip-only set, Franklin alone fills a single cell ($B$2). Without it, all of OHIO fills four
// columns by two rows.
INSTANTIATE_TEST_SUITE_P(
    Forms, ZipListOutput,
    ::testing::Values(OutputCase{"Franklin", "Dublin", "Single String", "0",
                                 "=QIPZipList(\"OHIO\",\"Franklin\",\"Dublin\",1,0)", ""},
                      OutputCase{"Franklin", "Dublin", "Single String", "1",
                                 "=QIPZipList(\"OHIO\",\"Franklin\",\"Dublin\",1,1)", ""},
                      OutputCase{"Franklin", "", "Array Formula", "1",
                                 "=QIPZipList(\"OHIO\",\"Franklin\",\"\",0,1)", "$B$2"},
                      OutputCase{"", "", "Array Formula", "0", "=QIPZipList(\"OHIO\",\"\",\"\")",
                                 "$B$2:$E$3"}));

// The typed maximum row count, the refusal text ("" when accepted), the stored maximum afterwards,
// and the array written at A1.
struct MaximumCase {
    const char* typed;
    const char* message;  // "" when accepted
    double stored;
    const char* array;
};

class ZipListMaximum : public ZipList, public ::testing::WithParamInterface<MaximumCase> {};

TEST_P(ZipListMaximum, ChecksAndRoundsTheMaximumRows) {
    const MaximumCase& c = GetParam();
    Select("A1");
    // Starts from a stored maximum of 77, so a refused entry shows up as the value left unchanged.
    Settings().SetZipListMaxNum(77);
    auto steps = user.On(kZipList);
    steps.Set("cmbState", "NEW YORK").Set("txtNumber", c.typed).Press("cmdOK");
    // A refusal keeps the dialog open with the focus on txtNumber, and the script then cancels it.
    if (*c.message) {
        ExpectMissing(c.message);
        steps.Do(FocusIs("txtNumber")).Press("cmdCancel");
    }
    qip::ShowZipListDialog(app);
    EXPECT_EQ(Settings().ZipListMaxNum(), c.stored);
    EXPECT_EQ(ArrayAt("A1"), c.array);
}

// Accepted values are rounded with halves going to the even number: 2.5 stores 2 and 3.5 stores 4.
// 0.5 is refused while 1 is accepted, and 65000.4 is refused while 65000 is accepted. Every
// accepted maximum above 1 gives A1:D2, because NEW YORK has only two codes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZipListMaximum,
    ::testing::Values(
        MaximumCase{"", "You must enter the number of returned zip codes in order to continue.", 77,
                    ""},
        MaximumCase{"abc",
                    "You must enter a positive value for the number of returned zip codes in order "
                    "to continue.",
                    77, ""},
        MaximumCase{"0.5", "You must enter a numeric value > 1 in order to continue.", 77, ""},
        MaximumCase{"65000.4", "You must enter a numeric value <= 65000 in order to continue.", 77,
                    ""},
        MaximumCase{"1", "", 1, "$A$1:$D$1"}, MaximumCase{"2.5", "", 2, "$A$1:$D$2"},
        MaximumCase{"3.5", "", 4, "$A$1:$D$2"}, MaximumCase{"65000", "", 65000, "$A$1:$D$2"}));

// The apostrophe in O'Fallon must survive both the row count and the listing: one row, A1:D1, with
// 63366 in A1.
TEST_F(ZipList, NamesWithAnApostropheAreCountedAndListed) {
    Select("A1");
    user.On(kZipList)
        .Set("cmbState", "MISSOURI")
        .Set("cmbCounty", "St. Charles")
        .Set("cmbCity", "O'Fallon")
        .Press("cmdOK");
    qip::ShowZipListDialog(app);
    EXPECT_EQ(ArrayAt("A1"), "$A$1:$D$1");
    EXPECT_EQ(Value("A1"), "63366");
}

// OK with no state shows the box and leaves the dialog open with the focus on cmbState; Cancel
// then closes it without writing.
TEST_F(ZipList, NoStateChosenIsRefusedWithFocusOnTheStateList) {
    Select("A1");
    ExpectMissing("You must select at least a state to continue.");
    user.On(kZipList).Press("cmdOK").Do(FocusIs("cmbState")).Press("cmdCancel");
    qip::ShowZipListDialog(app);
}

TEST_F(ZipList, BlockPastTheFixedBoundsIsRefused) {
    // Four columns from IS (253) end in IV; from IT (254) they would pass column 256.
    Select("IS1");
    // The first block starts at IS1 and fits, ending in IV2.
    user.On(kZipList).Set("cmbState", "NEW YORK").Press("cmdOK");
    qip::ShowZipListDialog(app);
    EXPECT_EQ(ArrayAt("IS1"), "$IS$1:$IV$2");

    // From IT5, four columns would pass the last column, so the bounds box is shown and nothing is
    // written there.
    Select("IT5");
    ExpectBoundsMessage();
    user.On(kZipList).Set("cmbState", "NEW YORK").Press("cmdOK");
    qip::ShowZipListDialog(app);
    EXPECT_EQ(Formula("IT5"), "");

    // One column fits; a two-row block from the last row does not.
    user.On(kZipList).Set("cmbState", "NEW YORK").Set("chkShowZip", "1").Press("cmdOK");
    qip::ShowZipListDialog(app);
    EXPECT_EQ(ArrayAt("IT5"), "$IT$5:$IT$6");
    // From row 65536, a block of two rows would pass the last row.
    Select("A65536");
    ExpectBoundsMessage();
    user.On(kZipList).Set("cmbState", "NEW YORK").Press("cmdOK");
    qip::ShowZipListDialog(app);
    EXPECT_EQ(Formula("A65536"), "");
    // A one-row block in the last row fits.
    user.On(kZipList)
        .Set("cmbState", "OHIO")
        .Set("cmbCounty", "Franklin")
        .Set("chkShowZip", "1")
        .Press("cmdOK");
    qip::ShowZipListDialog(app);
    EXPECT_EQ(ArrayAt("A65536"), "$A$65536");
}

TEST_F(ZipList, OverwritePromptNoLeavesTheOldArrayYesReplacesAllOfIt) {
    // The existing array covers A1:A3, and A2 inside it is selected.
    At("A1:A3")->SetFormulaArray("=QIPZipList(\"NEW YORK\",\"\",\"\",0,1)");
    Select("A2");
    // Answering No keeps the whole old array.
    ExpectOverwritePrompt(forms::vbNo);
    user.On(kZipList).Set("cmbState", "OHIO").Set("chkShowZip", "1").Press("cmdOK");
    qip::ShowZipListDialog(app);
    EXPECT_EQ(ArrayAt("A1"), "$A$1:$A$3");

    // Answering Yes clears all of A1:A3, then writes the new single-cell result at A2.
    ExpectOverwritePrompt(forms::vbYes);
    user.On(kZipList)
        .Set("cmbState", "OHIO")
        .Set("cmbCounty", "Franklin")
        .Set("chkShowZip", "1")
        .Press("cmdOK");
    qip::ShowZipListDialog(app);
    EXPECT_EQ(ArrayAt("A2"), "$A$2");
    EXPECT_EQ(Formula("A2"), "=QIPZipList(\"OHIO\",\"Franklin\",\"\",0,1)");
    EXPECT_EQ(Formula("A1"), "");
    EXPECT_EQ(Formula("A3"), "");
}

TEST_F(ZipList, RefusedArrayPutsBackTheArrayThePromptCleared) {
    const std::string old = "=QIPZipList(\"OHIO\",\"\",\"\",0,1)";
    // Two arrays: A1:A2, and D2:E2, which the new block will cut.
    At("A1:A2")->SetFormulaArray(old);
    At("D2:E2")->SetFormulaArray("=QIPZipList(\"OHIO\",\"\",\"\",1,1)");
    Select("A1");
    ExpectOverwritePrompt(forms::vbYes);
    // The block of four columns by two rows from A1 reaches D2, part of D2:E2. After Yes clears
    // A1:A2 the write is refused, and the old A1:A2 formula is put back unchanged.
    user.On(kZipList).Set("cmbState", "NEW YORK").Press("cmdOK");  // A1:D2 cuts D2:E2
    qip::ShowZipListDialog(app);
    EXPECT_EQ(ArrayAt("A1"), "$A$1:$A$2");
    EXPECT_EQ(runtime::CStr(At("A1")->FormulaArray()), old);
    EXPECT_EQ(ArrayAt("D2"), "$D$2:$E$2");
    EXPECT_EQ(Formula("B1"), "");
    // The memories were stored before the write.
    EXPECT_EQ(Settings().ZipListMaxNum(), 3000);
}

TEST_F(ZipList, NamesWhoseProperCaseDiffersBeyondAsciiLettersAreFound) {
    // DOÑA ANA and CAÑON CITY have letters beyond ASCII, so their proper-case forms as shown
    // differ from plain title case.
    InstallWithRows({{"88001", "LAS CRUCES", "NM", "NEW MEXICO", "DOÑA ANA"},
                     {"81212", "CAÑON CITY", "CO", "COLORADO", "FREMONT"}});
    Select("A1");
    // First picks the county as shown in the list, and the lookup must still find 88001.
    user.On(kZipList).Set("cmbState", "NEW MEXICO").Do(First("cmbCounty")).Press("cmdOK");
    qip::ShowZipListDialog(app);
    EXPECT_EQ(ArrayAt("A1"), "$A$1:$D$1");
    EXPECT_EQ(Value("A1"), "88001");

    Select("F1");
    user.On("frmInsertFindZipData").Set("cmbState", "COLORADO").Do(First("cmbCity")).Press("cmdOK");
    qip::ShowFindZipDialog(app);
    // The formula keeps the shown form "CañOn City", yet the function still resolves it to 81212.
    EXPECT_EQ(Formula("F1"), "=QIPFindZip(\"CañOn City\",\"COLORADO\")");
    EXPECT_EQ(Value("F1"), "81212");
}

TEST_F(ZipList, QuotesInNamesAreDoubledInTheFormula) {
    // The city name contains double quotes, which must be doubled inside the formula's string.
    InstallWithRows({{"10101", "THE \"BIG\" APPLE", "NY", "NEW YORK", "NEW YORK"}});
    Select("A1");
    user.On("frmInsertFindZipData")
        .Set("cmbState", "NEW YORK")
        .Set("cmbCity", "The \"Big\" Apple")
        .Press("cmdOK");
    qip::ShowFindZipDialog(app);
    // Each " in the name is written as "" inside the quoted argument, and the function still finds
    // 10101.
    EXPECT_EQ(Formula("A1"), "=QIPFindZip(\"The \"\"Big\"\" Apple\",\"NEW YORK\")");
    EXPECT_EQ(Value("A1"), "10101");
    Select("B1");
    user.On(kZipList)
        .Set("cmbState", "NEW YORK")
        .Set("cmbCounty", "New York")
        .Set("cmbCity", "The \"Big\" Apple")
        .Set("cmbResultOut", "Single String")
        .Press("cmdOK");
    qip::ShowZipListDialog(app);
    EXPECT_EQ(Formula("B1"),
              "=QIPZipList(\"NEW YORK\",\"New York\",\"The \"\"Big\"\" Apple\",1,0)");
}

TEST_F(ZipList, CountyWithoutCodesSaysSoKeepsTheDialogOpenAndStoresNoMemory) {
    Settings().SetZipListMaxNum(250);
    Select("A1");
    // The nothing-found message is expected when OK finds no codes for the chosen county.
    ExpectMissing(qip::kZipListNothingFound);
    user.On(kZipList)
        .Set("cmbState", "NEW YORK")
        .Do([](forms::Form& f) {
            // A county whose codes are gone since the list was read.
            auto& d = static_cast<qip::frmInsertZipList&>(f);
            // Adds a county the data does not hold and fills the number and zip-only fields, so
            // the check below shows that none of them were stored.
            d.cmbCounty.AddItem("Nassau");
            d.cmbCounty.ListIndex(d.cmbCounty.ListCount() - 1);
            d.txtNumber.Text("77");
            d.chkShowZip.Value(forms::vbChecked);
        })
        .Press("cmdOK")
        .Do(FocusIs("cmbState"))
        .Press("cmdCancel");
    qip::ShowZipListDialog(app);
    EXPECT_EQ(Formula("A1"), "");
    // Both settings keep their earlier values: 250 stays, and ShowZip stays 0 although the box was
    // checked.
    EXPECT_EQ(Settings().ZipListMaxNum(), 250);
    EXPECT_EQ(Settings().ShowZip(), 0);
}

TEST_F(ZipList, StateListsStopAtTheirCapacity) {
    auto databases = qiptest::FixtureDatabases("no-canada");
    for (auto& db : databases)
        if (auto* t = db.Find("QIPZipCodeData")) {
            // Copies the first row and changes only StateFullName, giving 120 new states named
            // STATE 100 to STATE 219.
            std::vector<qip::db::Value> row = t->rows.front();
            for (int i = 0; i < 120; ++i) {
                row[size_t(t->Column("StateFullName"))] = "STATE " + std::to_string(100 + i);
                t->rows.push_back(row);
            }
        }
    qiptest::InstallDatabases(databases);
    user.On(kZipList)
        .Do([](forms::Form& f) {
            // The ZIP list's state box stops at 101 entries; the find-ZIP dialog's box, checked
            // next, stops at 129.
            EXPECT_EQ(static_cast<qip::frmInsertZipList&>(f).cmbState.ListCount(), 101);
        })
        .Press("cmdCancel");
    qip::ShowZipListDialog(app);
    user.On("frmInsertFindZipData")
        .Do([](forms::Form& f) {
            EXPECT_EQ(static_cast<qip::frmInsertFindZipData&>(f).cmbState.ListCount(), 129);
        })
        .Press("cmdCancel");
    qip::ShowFindZipDialog(app);
}

TEST_F(ZipList, MemoriesAreRestored) {
    // Stored choices that the dialog must show when it opens: output 1 shows as "Single String",
    // and the maximum 250 as "250".
    Settings().SetZipListOut(1);
    Settings().SetShowZip(1);
    Settings().SetZipListMaxNum(250);
    user.On(kZipList)
        .Do([](forms::Form& f) {
            auto& d = static_cast<qip::frmInsertZipList&>(f);
            EXPECT_EQ(d.cmbResultOut.Text(), "Single String");
            EXPECT_EQ(d.chkShowZip.Value(), forms::vbChecked);
            EXPECT_EQ(d.txtNumber.Text(), "250");
            // County and city stay disabled until a state is chosen.
            EXPECT_FALSE(d.cmbCounty.Enabled());
            EXPECT_FALSE(d.cmbCity.Enabled());
            EXPECT_EQ(d.Caption(), "Create Zip Code List");
        })
        .Press("cmdCancel");
    qip::ShowZipListDialog(app);
}

// The base DialogTest fixture does not choose "no-canada", so provinces are listed and the
// captions name postal codes.
TEST_F(DialogTest, ZipListInCanadianModeListsProvincesAndChoosesNA) {
    Select("A1");
    user.On(kZipList)
        .Do([](forms::Form& f) {
            auto& d = static_cast<qip::frmInsertZipList&>(f);
            EXPECT_EQ(d.Caption(), "Create Zip (Postal Code) List");
            EXPECT_EQ(d.chkShowZip.Caption(), "Only Show Postal Codes");
            EXPECT_EQ(d.Label1.Caption(), "State/\r\nProvince:");
            EXPECT_NE(d.cmbState.FindItem("ONTARIO"), -1);
            EXPECT_NE(d.cmbState.FindItem("NEW YORK"), -1);
        })
        .Set("cmbState", "NEW BRUNSWICK")
        .Do([](forms::Form& f) {
            auto& d = static_cast<qip::frmInsertZipList&>(f);
            // A province has no counties, so the county is set to "N/A", which then appears in the
            // formula.
            EXPECT_EQ(d.cmbCounty.Text(), "N/A");
            EXPECT_TRUE(d.cmbCity.Enabled());
            EXPECT_EQ(d.cmbCity.ListCount(), 1);
            EXPECT_EQ(d.cmbCity.List(0), "Springfield");
        })
        .Set("cmbResultOut", "Single String")
        .Press("cmdOK");
    qip::ShowZipListDialog(app);
    EXPECT_EQ(Formula("A1"), "=QIPZipList(\"NEW BRUNSWICK\",\"N/A\",\"\",1,0)");
    EXPECT_NE(runtime::InStr(Value("A1"), "E1C 4M3"), 0) << Value("A1");
}

TEST_F(DialogTest, ZipListWithoutAliasNamesReadsCitiesFromTheUSTableAlone) {
    // With the "null-alias" databases, city lists come only from the US table, so NEW BRUNSWICK
    // gives no cities.
    Databases("null-alias");
    user.On(kZipList)
        .Set("cmbState", "NEW BRUNSWICK")
        .Do([](forms::Form& f) {
            EXPECT_EQ(static_cast<qip::frmInsertZipList&>(f).cmbCity.ListCount(), 0);
        })
        .Set("cmbState", "MISSOURI")
        .Set("cmbCounty", "St. Charles")
        .Do([](forms::Form& f) {
            auto& d = static_cast<qip::frmInsertZipList&>(f);
            EXPECT_EQ(d.cmbCity.ListCount(), 1);
            EXPECT_EQ(d.cmbCity.List(0), "O'Fallon");
        })
        .Press("cmdCancel");
    qip::ShowZipListDialog(app);
}

TEST_F(DialogTest, ListWhoseQueryFailsStaysEmptyAndTheDialogUsable) {
    Select("A1");
    // The Canadian file goes away while the dialog is open: the county list says why.
    user.Answer(forms::vbOK);
    user.On(kZipList)
        .Do([](forms::Form&) {
            // Removes the Canadian file after the dialog has opened, so the county query for OHIO
            // fails and the list stays empty.
            std::filesystem::remove(qiptest::FixtureFolder() / "QIPZipDataCanada.mdb");
        })
        .Set("cmbState", "OHIO")
        .Do([](forms::Form& f) {
            auto& d = static_cast<qip::frmInsertZipList&>(f);
            EXPECT_EQ(d.cmbCounty.ListCount(), 0);
            EXPECT_TRUE(d.Visible());
        })
        .Press("cmdCancel");
    qip::ShowZipListDialog(app);
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(user.Boxes()[0].buttons, forms::vbOKOnly + forms::vbExclamation);
    EXPECT_EQ(user.Boxes()[0].prompt, "Could not find file.");
}

// ---- find ZIP ------------------------------------------------------------------------------
TEST_F(DialogTest, FindZipWritesCityThenStateAndComputes) {
    // B2 starts with "old", so the test shows the formula replacing an existing value.
    Put("B2", Variant("old"));
    Select("B2");
    user.On("frmInsertFindZipData")
        .Do([](forms::Form& f) {
            auto& d = static_cast<qip::frmInsertFindZipData&>(f);
            EXPECT_EQ(d.Caption(), "Find Zip (Postal Code)");
            EXPECT_FALSE(d.cmbCity.Enabled());
        })
        .Set("cmbState", "MISSOURI")
        .Do([](forms::Form& f) {
            auto& d = static_cast<qip::frmInsertFindZipData&>(f);
            // Cities are listed in this order for MISSOURI, and the city list is enabled only once
            // a state is chosen.
            EXPECT_EQ(d.cmbCity.List(0), "O'Fallon");
            EXPECT_EQ(d.cmbCity.List(1), "Springfield");
        })
        .Set("cmbCity", "O'Fallon")
        .Press("cmdOK");
    qip::ShowFindZipDialog(app);
    EXPECT_EQ(Formula("B2"), "=QIPFindZip(\"O'Fallon\",\"MISSOURI\")");
    EXPECT_EQ(Value("B2"), "63366");
}

TEST_F(DialogTest, FindZipWithoutACityPutsTheFocusOnTheStateList) {
    Select("B2");
    // OK with a state but no city shows this box, and the focus goes back to the state list.
    ExpectMissing("You must enter both a city and state to continue.");
    user.On("frmInsertFindZipData")
        .Set("cmbState", "ONTARIO")
        .Press("cmdOK")
        .Do(FocusIs("cmbState"))
        .Set("cmbCity", "Toronto")
        .Press("cmdOK");
    qip::ShowFindZipDialog(app);
    EXPECT_EQ(Formula("B2"), "=QIPFindZip(\"Toronto\",\"ONTARIO\")");
    // After the city is added, the second OK writes the formula, and the Canadian code is found.
    EXPECT_EQ(Value("B2"), "M5V 3L9");
}

TEST_F(DialogTest, FindZipIntoACellOfABiggerArrayClosesWithoutAMessage) {
    // A2 lies inside the A1:A2 array, and no answer is queued for any box.
    At("A1:A2")->SetFormulaArray("=QIPZipList(\"OHIO\",\"\",\"\",0,1)");
    Select("A2");
    user.On("frmInsertFindZipData").Set("cmbState", "OHIO").Set("cmbCity", "Dublin").Press("cmdOK");
    qip::ShowFindZipDialog(app);
    // The selected cell keeps the array's formula, so the find-ZIP result was not written.
    EXPECT_EQ(Formula("A2"), "=QIPZipList(\"OHIO\",\"\",\"\",0,1)");
}

}  // namespace
}  // namespace dlgtest
