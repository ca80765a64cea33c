// The data feed dialogs: typed keys (frmInsertCFData) and keys picked from lists (place, ACS
// county, county and city).
#include "runtime/convert.h"
#include "tests/dialogs/dialogs_fixture.h"

namespace dlgtest {
namespace {

using runtime::Variant;

// ---- typed keys ----------------------------------------------------------------------------
struct TypedCase {
    // feed is passed to ShowDataFeedDialog, index is typed into txtDataIndex, field is picked from
    // the list, and formula and value are the expected text and result in D1.
    const char* feed;
    const char* index;
    const char* field;
    const char* formula;
    const char* value;
};

class TypedFeed : public DialogTest, public ::testing::WithParamInterface<TypedCase> {};

// B2 holds 10001 and the workbook name MyZip refers to it. An index that is a reference or a name
// therefore computes the New York row, while a literal index is looked up as typed.
TEST_P(TypedFeed, WritesTheLookupFormulaThatComputes) {
    const TypedCase& c = GetParam();
    Put("B2", Variant("10001"));
    app->ActiveWorkbook()->Names()->Add("MyZip", Variant("=Sheet1!$B$2"));
    Select("D1");
    user.On("frmInsertCFData")
        .Set("txtDataIndex", c.index)
        .Set("ListView1", c.field)
        .Press("cmdOK");
    // The feed decides the dialog's caption and field list, and the queued steps run while it is
    // shown.
    qip::ShowDataFeedDialog(app, c.feed);
    EXPECT_EQ(Formula("D1"), c.formula);
    EXPECT_EQ(Value("D1"), c.value);
}

// "90210" is not a reference, so it is quoted. "B2", "MyZip" and "$B$2" resolve as ranges and are
// written bare. The QIPZipCodeBasic feed still writes a QIPZipCode formula.
INSTANTIATE_TEST_SUITE_P(
    Feeds, TypedFeed,
    ::testing::Values(
        TypedCase{"QIPZipCode", "90210", "City", "=QIPZipCode(\"90210\",\"City\")",
                  "BEVERLY HILLS"},
        TypedCase{"QIPZipCode", "B2", "State", "=QIPZipCode(B2,\"State\")", "NY"},
        TypedCase{"QIPZipCode", "MyZip", "City", "=QIPZipCode(MyZip,\"City\")", "NEW YORK"},
        TypedCase{"QIPZipCodeBasic", "$B$2", "CountyName", "=QIPZipCode($B$2,\"CountyName\")",
                  "NEW YORK"},
        TypedCase{"QIPAreaCode", "310", "State", "=QIPAreaCode(\"310\",\"State\")", "CA"},
        TypedCase{"QIPTract", "06037700100", "County", "=QIPTract(\"06037700100\",\"County\")",
                  "LOS ANGELES"},
        TypedCase{"QIPCensus", "90210", "Households", "=QIPCensus(\"90210\",\"Households\")",
                  "8990"}));

// A quote inside the typed index is doubled, so say "hi" becomes "say ""hi""" inside the quoted
// argument.
TEST_F(DialogTest, TypedQuotesAreDoubledInTheFormula) {
    Select("D1");
    user.On("frmInsertCFData")
        .Set("txtDataIndex", "say \"hi\"")
        .Set("ListView1", "City")
        .Press("cmdOK");
    qip::ShowDataFeedDialog(app, "QIPZipCode");
    EXPECT_EQ(Formula("D1"), "=QIPZipCode(\"say \"\"hi\"\"\",\"City\")");
}

// A1 holds the number 2134. The index box shows "2134", not padded to five digits, and selects all
// four characters. No field is preselected, and OK overwrites the number in A1 with the formula.
TEST_F(DialogTest, TypedFeedPrefillsTheIndexUnpaddedAndReplacesTheActiveCell) {
    Put("A1", Variant(2134.0));
    Select("A1");
    user.On("frmInsertCFData")
        .Do([](forms::Form& f) {
            auto& d = static_cast<qip::frmInsertCFData&>(f);
            EXPECT_EQ(d.Caption(), "Insert QIPZipCode Data");
            EXPECT_EQ(d.txtDataIndex.Text(), "2134");
            EXPECT_EQ(d.txtDataIndex.SelLength(), 4);
            EXPECT_FALSE(d.ListView1.SelectedItem());
            EXPECT_EQ(d.ListView1.ColumnHeaders().Item(1)->Text, "Available Fields");
            ASSERT_EQ(d.ListView1.ListItems().Count(), 11);
            EXPECT_EQ(d.ListView1.ListItems()[6]->Text(), "Map - MapQuest");
        })
        .Set("ListView1", "City")
        .Press("cmdOK");
    qip::ShowDataFeedDialog(app, "QIPZipCodeBasic");
    EXPECT_EQ(Formula("A1"), "=QIPZipCode(\"2134\",\"City\")");
}

// The queued answers are used in order. The first OK with no index moves focus to the index box.
// OK with no field moves focus to the list. A double-click on the list with nothing chosen gives
// the same field message. Cancel then leaves A1 empty.
TEST_F(DialogTest, TypedFeedChecksIndexAndField) {
    Select("A1");
    ExpectMissing("Please enter a valid data index.");
    ExpectMissing("Please select a data item in the list box.");
    ExpectMissing("Please select a data item in the list box.");
    user.On("frmInsertCFData")
        .Press("cmdOK")
        .Do(FocusIs("txtDataIndex"))
        .Set("txtDataIndex", "12345")
        .Press("cmdOK")
        .Do(FocusIs("ListView1"))
        .Do([](forms::Form& f) {
            static_cast<qip::frmInsertCFData&>(f).ListView1.DblClick.Raise();
        })
        .Press("cmdCancel");
    qip::ShowDataFeedDialog(app, "QIPAreaCode");
    EXPECT_EQ(Formula("A1"), "");
}

// The stored get-data field list survives reopening the same feed but is emptied, count included,
// once a different feed is opened.
TEST_F(DialogTest, OpeningAnotherFeedEmptiesTheGetDataFieldList) {
    Settings().SetDataFeed("QIPAreaCode");
    Settings().SetFieldList("State,");
    Settings().SetNumberOfFields(1);
    user.On("frmInsertCFData").Press("cmdCancel");
    qip::ShowDataFeedDialog(app, "QIPAreaCode");
    EXPECT_EQ(Settings().FieldList(), "State,");
    user.On("frmInsertCFData").Press("cmdCancel");
    qip::ShowDataFeedDialog(app, "QIPState");
    EXPECT_EQ(Settings().FieldList(), "");
    EXPECT_EQ(Settings().NumberOfFields(), 0);
}

// Map fields add a hyperlink to the cell, not a formula. B2 shows 2134 through the 00000 format,
// and the link uses that shown text 02134. The typed 12345 is used as is.
TEST_F(DialogTest, MapFieldsAddAHyperlinkInsteadOfAFormula) {
    Put("B2", Variant(2134.0));
    At("B2")->SetNumberFormat("00000");
    Select("D1");
    user.On("frmInsertCFData")
        .Set("txtDataIndex", "B2")
        .Set("ListView1", "Map - Google")
        .Press("cmdOK");
    qip::ShowDataFeedDialog(app, "QIPZipCode");
    Select("D2");
    user.On("frmInsertCFData")
        .Set("txtDataIndex", "12345")
        .Set("ListView1", "Map - MapQuest")
        .Press("cmdOK");
    qip::ShowDataFeedDialog(app, "QIPZipCode");

    // Hyperlinks are counted in the order they were added, so Item(1) is the Google link in D1.
    auto links = Sheet()->Hyperlinks();
    ASSERT_EQ(links->Count(), 2);
    EXPECT_EQ(links->Item(1)->Range()->Address(), "$D$1");
    EXPECT_EQ(links->Item(1)->Address(), "https://maps.google.com/maps?f=q&hl=en&geocode=&q=02134");
    EXPECT_EQ(links->Item(1)->TextToDisplay(), "Google Map for 02134");
    EXPECT_EQ(links->Item(2)->Address(), "https://www.mapquest.com/maps?zipcode=12345");
    EXPECT_EQ(links->Item(2)->TextToDisplay(), "MapQuest Map for 12345");
    EXPECT_FALSE(At("D1")->HasFormula());
    EXPECT_EQ(Value("B2"), "02134");
}

// With the "no-tract" databases, the QIPTract field list cannot be read. The single vbOK answers
// the resulting message box, and no dialog is shown or left loaded.
TEST_F(DialogTest, FeedWhoseFieldListCannotBeReadIsNotShown) {
    Databases("no-tract");
    user.Answer(forms::vbOK);
    qip::ShowDataFeedDialog(app, "QIPTract");
    EXPECT_TRUE(user.Shown().empty());
    EXPECT_TRUE(forms::LoadedForms().empty());
}

// ---- keys picked from lists ----------------------------------------------------------------
struct PickCase {
    // state and name are chosen in the state list and in the list named by nameList. field is
    // picked, and the key is written as NAME|STATE in capitals.
    const char* feed;
    const char* form;
    const char* state;
    const char* nameList;
    const char* name;
    const char* field;
    const char* formula;
    const char* value;
};

class PickedFeed : public DialogTest, public ::testing::WithParamInterface<PickCase> {};

TEST_P(PickedFeed, KeyJoinsTheNameAndTheStateInCapitals) {
    const PickCase& c = GetParam();
    Select("C3");
    user.On(c.form)
        .Set("cmbState", c.state)
        .Set(c.nameList, c.name)
        .Set("ListView1", c.field)
        .Press("cmdOK");
    qip::ShowDataFeedDialog(app, c.feed);
    EXPECT_EQ(Formula("C3"), c.formula);
    EXPECT_EQ(Value("C3"), c.value);
}

// For example, Springfield with IL gives "SPRINGFIELD|IL". The name list is cmbCity for place and
// city feeds and cmbCounty for county feeds.
INSTANTIATE_TEST_SUITE_P(
    Feeds, PickedFeed,
    ::testing::Values(PickCase{"QIPACSPlace", "frmInsertPlaceData", "IL", "cmbCity", "Springfield",
                               "TotalPopulation",
                               "=QIPACSPlace(\"SPRINGFIELD|IL\",\"TotalPopulation\")", "114214"},
                      PickCase{"QIPCounty", "frmInsertCountyData", "OH", "cmbCounty", "Franklin",
                               "CountySeat", "=QIPCounty(\"FRANKLIN|OH\",\"CountySeat\")",
                               "COLUMBUS"},
                      PickCase{"QIPACSCounty", "frmInsertACSCountyData", "CA", "cmbCounty",
                               "Los Angeles", "State",
                               "=QIPACSCounty(\"LOS ANGELES|CA\",\"State\")", "CA"},
                      PickCase{"QIPCity", "frmInsertCityData", "OH", "cmbCity", "Dublin", "County",
                               "=QIPCity(\"DUBLIN|OH\",\"County\")", "FRANKLIN"}));

// The state list is sorted, and the name list stays disabled until a state is chosen. Choosing MO
// after Franklin, OH empties the selection and refills the list with MO's single county. That is
// why the next OK asks for a county again while focus goes back to the state list.
TEST_F(DialogTest, CountyDialogListsSortedStatesAndReplacesNamesOnANewState) {
    Select("A1");
    ExpectMissing("You must select a state to continue.");
    ExpectMissing("You must select a county to continue.");
    ExpectMissing("Please select a data item in the list box.");
    user.On("frmInsertCountyData")
        .Do([](forms::Form& f) {
            auto& d = static_cast<qip::frmInsertNameData&>(f);
            EXPECT_EQ(d.Caption(), "Insert QIPCounty Data");
            EXPECT_EQ(d.lblName.Caption(), "County:");
            // cmbState.List takes a 16-bit index, so the loop counter uses the same type as
            // ListCount.
            std::vector<std::string> states;
            for (int16_t i = 0; i < d.cmbState.ListCount(); ++i)
                states.push_back(d.cmbState.List(i));
            EXPECT_EQ(states, (std::vector<std::string>{"CA", "IL", "MA", "MO", "NY", "OH"}));
            EXPECT_FALSE(d.cmbName.Enabled());
        })
        .Press("cmdOK")
        .Do(FocusIs("cmbState"))
        .Set("cmbState", "OH")
        .Set("cmbCounty", "Franklin")
        .Set("cmbState", "MO")
        .Do([](forms::Form& f) {
            auto& d = static_cast<qip::frmInsertNameData&>(f);
            EXPECT_EQ(d.cmbName.ListIndex(), -1);
            EXPECT_EQ(d.cmbName.ListCount(), 1);
        })
        .Press("cmdOK")
        .Do(FocusIs("cmbState"))
        .Set("cmbCounty", "Franklin")
        .Press("cmdOK")
        .Do(FocusIs("ListView1"))
        .Set("ListView1", "Population")
        .Press("cmdOK");
    qip::ShowDataFeedDialog(app, "QIPCounty");
    EXPECT_EQ(Formula("A1"), "=QIPCounty(\"FRANKLIN|MO\",\"Population\")");
}

// Centerville appears twice in OH, so the county list and its label appear, listing Gallia and
// Montgomery. OK without a county is refused, and the chosen county becomes the third part of the
// key.
TEST_F(DialogTest, CityRepeatedInTheStateAddsTheCountyToTheKey) {
    Select("A1");
    ExpectMissing("You must select a city to continue.");
    ExpectMissing("You must select a county to continue to choose between duplicate cities.");
    user.On("frmInsertCityData")
        .Set("cmbState", "OH")
        .Press("cmdOK")
        .Do(FocusIs("cmbState"))
        .Set("cmbCity", "Centerville")
        .Do([](forms::Form& f) {
            auto& d = static_cast<qip::frmInsertCityData&>(f);
            EXPECT_TRUE(d.cmbCounty.Visible());
            EXPECT_TRUE(d.lblCounty.Visible());
            EXPECT_EQ(d.cmbCounty.List(0), "Gallia");
            EXPECT_EQ(d.cmbCounty.List(1), "Montgomery");
        })
        .Set("ListView1", "Population")
        .Press("cmdOK")
        .Do(FocusIs("cmbState"))
        .Set("cmbCounty", "Montgomery")
        .Press("cmdOK");
    qip::ShowDataFeedDialog(app, "QIPCity");
    EXPECT_EQ(Formula("A1"), "=QIPCity(\"CENTERVILLE|OH|MONTGOMERY\",\"Population\")");
    EXPECT_EQ(Value("A1"), "24240");
}

// In the place dialog, a state alone is not enough and a place is required. In the city dialog,
// state and city without a field give the list-box message and move focus to ListView1.
TEST_F(DialogTest, PlaceAndCityDialogsCheckEveryChoice) {
    Select("A1");
    ExpectMissing("You must select a state to continue.");
    ExpectMissing("You must select a place to continue.");
    user.On("frmInsertPlaceData")
        .Do([](forms::Form& f) {
            EXPECT_EQ(static_cast<qip::frmInsertNameData&>(f).lblName.Caption(), "Place:");
        })
        .Press("cmdOK")
        .Do(FocusIs("cmbState"))
        .Set("cmbState", "CA")
        .Press("cmdOK")
        .Do(FocusIs("cmbState"))
        .Press("cmdCancel");
    qip::ShowDataFeedDialog(app, "QIPACSPlace");

    ExpectMissing("You must select a state to continue.");
    ExpectMissing("Please select a data item in the list box.");
    user.On("frmInsertCityData")
        .Do([](forms::Form& f) { EXPECT_EQ(f.Caption(), "Insert QIPCity Data"); })
        .Press("cmdOK")
        .Do(FocusIs("cmbState"))
        .Set("cmbState", "CA")
        .Set("cmbCity", "Beverly Hills")
        .Press("cmdOK")
        .Do(FocusIs("ListView1"))
        .Press("cmdCancel");
    qip::ShowDataFeedDialog(app, "QIPCity");
    EXPECT_EQ(Formula("A1"), "");
}

// Choosing a new state hides the county level again. Springfield in MO then gets the two-part key,
// and its County value computes to GREENE.
TEST_F(DialogTest, CityCountyLevelHidesAgainOnANewState) {
    Select("A1");
    user.On("frmInsertCityData")
        .Set("cmbState", "OH")
        .Set("cmbCity", "Centerville")
        .Set("cmbState", "MO")
        .Do([](forms::Form& f) {
            auto& d = static_cast<qip::frmInsertCityData&>(f);
            EXPECT_FALSE(d.cmbCounty.Visible());
            EXPECT_FALSE(d.lblCounty.Visible());
        })
        .Set("cmbCity", "Springfield")
        .Set("ListView1", "County")
        .Press("cmdOK");
    qip::ShowDataFeedDialog(app, "QIPCity");
    EXPECT_EQ(Formula("A1"), "=QIPCity(\"SPRINGFIELD|MO\",\"County\")");
    EXPECT_EQ(Value("A1"), "GREENE");
}

}  // namespace
}  // namespace dlgtest
