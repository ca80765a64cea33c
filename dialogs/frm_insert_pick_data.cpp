// The feed dialogs whose key joins names picked from lists: place, ACS county and county (name
// and state), and city (city, state and, for a name repeated in the state, the county).
#include "dialogs/formula_dialogs.h"
#include "getdata/mod_data_fields.h"
#include "runtime/strings.h"
#include "settings/common.h"

namespace qip {

using runtime::Ref;
using runtime::Variant;

// The last value is the width Designer passes to DialogWindow. Designer tells these dialogs apart
// by comparing the address of def with these objects, so a copy with equal contents gets the ACS
// county layout.
const NameFeedDialogDef kPlaceDialog{"frmInsertPlaceData",
                                     "QIPACSPlaceData",
                                     "Name",
                                     "Label2",
                                     "Place:",
                                     "cmbCity",
                                     "You must select a place to continue.",
                                     5460};
// Differs from the county dialog only in form name, table and width. Its column, label, list and
// message are the same.
const NameFeedDialogDef kACSCountyDialog{"frmInsertACSCountyData",
                                         "QIPACSCountyData",
                                         "County",
                                         "Label3",
                                         "County:",
                                         "cmbCounty",
                                         "You must select a county to continue.",
                                         5355};
const NameFeedDialogDef kCountyDialog{"frmInsertCountyData",
                                      "QIPCountyData",
                                      "County",
                                      "Label3",
                                      "County:",
                                      "cmbCounty",
                                      "You must select a county to continue.",
                                      5385};

namespace {

// The field list of a pick-list feed dialog; a list that cannot be read stays as it is.
void PrepareFieldList(FormulaDialogForm& form, forms::ListView& list, const std::string& feed) {
    // Report view with manual label editing and single selection, so at most one field can be
    // picked for the formula.
    list.View(forms::lvwReport);
    list.LabelEdit(forms::lvwManual);
    list.LabelWrap(true);
    list.MultiSelect(false);
    // One left-aligned "Available Fields" column, 3250 wide.
    list.ColumnHeaders().Add(std::nullopt, "", "Available Fields", 3250, forms::lvwColumnLeft);
    // For a feed named F the caption becomes "Insert F Data".
    form.Caption("Insert " + feed + " Data");
    LoadFieldListOrName(list, feed);
    // No field stays selected after loading, so OK refuses to write until the user picks one.
    for (const Ref<forms::ListItem>& item : list.ListItems()) item->Selected(false);
    list.SelectedItem(nullptr);
}

// The feed name goes in bare as the function name. The key and the field each pass through
// FormulaText and are joined by a comma inside the parentheses.
std::string FeedFormula(const std::string& feed, const std::string& key, const std::string& field) {
    return "=" + feed + "(" + FormulaText(key) + "," + FormulaText(field) + ")";
}

}  // namespace

// ---- place, ACS county, county -------------------------------------------------------------
frmInsertNameData::frmInsertNameData(const NameFeedDialogDef& d)
    : PickListDialogForm(d.form), def(d), lblName(*this, d.nameLabel), cmbName(*this, d.nameList) {
    StandardButtons(cmdOK, cmdCancel);
    // Each state pick refills the name list for that state.
    cmbState.Click.Connect([this] { StateClick(); });
    cmdOK.Click.Connect([this] { OkAction(); });
    // Double-clicking a field runs the same checks and write as OK.
    ListView1.DblClick.Connect([this] { OkAction(); });
}

// The connection is closed here as well as in Form_Unload, so a dialog destroyed without unloading
// still closes it.
frmInsertNameData::~frmInsertNameData() {
    CloseDialogConnection(connection_);
}

void frmInsertNameData::Designer() {
    // Only the width comes from the definition: 5460 for place, 5355 for ACS county and 5385 for
    // county.
    DialogWindow("", false, def.width, 6735);
    bool place = &def == &kPlaceDialog;
    Label1.Caption("State:");
    Label1.Move(120, 240, 855, 255);
    cmbState.Style(forms::vbComboDropdownList);
    cmbState.Move(840, 240, 2955, 315);
    lblName.Caption(def.labelCaption);
    // The place dialog puts its name row at 720 and the others at 840. In both cases the field
    // list starts 600 lower.
    lblName.Move(120, place ? 720 : 840, 855, 255);
    cmbName.Style(forms::vbComboDropdownList);
    cmbName.Move(840, place ? 720 : 840, 2955, 315);
    // Both lists end at the same bottom edge: 1320 + 5205 = 1440 + 5085 = 6525.
    if (place)
        ListView1.Move(120, 1320, 3735, 5205);
    else
        ListView1.Move(120, 1440, 3735, 5085);
    // Only the county dialog sets its buttons at 3960; place and ACS county use 3930.
    double buttonLeft = &def == &kCountyDialog ? 3960 : 3930;
    cmdOK.Move(buttonLeft, 240, 1335, 405);
    cmdCancel.Move(buttonLeft, 750, 1335, 405);
}

void frmInsertNameData::Form_Load() {
    AppDBString = DefaultDatabasePath();
    // The connection stays open for the dialog's life, because every state pick queries it again.
    connection_ = OpenDialogConnection(AppDBString);
    // For the county dialog this runs "SELECT Distinct State FROM QIPCountyData Order By State
    // Asc" with no parameters.
    FillPickList(cmbState, connection_,
                 std::string("SELECT Distinct State FROM ") + def.table + " Order By State Asc", {},
                 false, kStateListCapacity);
    // Stays disabled until StateClick runs, so no name can be picked before its state.
    cmbName.Enabled(false);
}

void frmInsertNameData::Form_Unload(int16_t&) {
    CloseDialogConnection(connection_);
}

void frmInsertNameData::LoadFields() {
    PrepareFieldList(*this, ListView1, DataFeed);
}

void frmInsertNameData::StateClick() {
    // Cleared before the query, so names from the previous state never survive, even when the
    // query fails.
    cmbName.Clear();
    cmbName.Enabled(true);
    std::string column = def.nameColumn;
    try {
        // The state goes in as a parameter after ScrambleText. For the place dialog this reads
        // "SELECT Distinct Name FROM QIPACSPlaceData WHERE State = ? Order By Name Asc".
        FillPickList(cmbName, connection_,
                     "SELECT Distinct " + column + " FROM " + def.table +
                         " WHERE State = ? Order By " + column + " Asc",
                     {Variant(ScrambleText(cmbState.Text()))}, true, kDependentListCapacity);
    } catch (const runtime::Error& e) {
        // The error is reported, and the name list stays empty but enabled.
        ReportListFailure(e);
    }
}

void frmInsertNameData::OkAction() {
    // Checks run in order and the first missing item stops the write: state, then name, then
    // field.
    RunOk([&] {
        if (cmbState.ListIndex() < 0)
            return MissingData("You must select a state to continue.", cmbState);
        if (cmbName.ListIndex() < 0) return MissingData(def.missingName, cmbState);
        Ref<forms::ListItem> item = ListView1.SelectedItem();
        if (!item) return MissingData("Please select a data item in the list box.", ListView1);
        // Name and state are upper-cased and joined by a bar, so "Travis" in "Tx" gives
        // "TRAVIS|TX".
        std::string key = runtime::UCase(cmbName.Text()) + "|" + runtime::UCase(cmbState.Text());
        WriteFormula(FeedFormula(DataFeed, key, item->Text()));
    });
}

// ---- city ----------------------------------------------------------------------------------
frmInsertCityData::frmInsertCityData() : PickListDialogForm("frmInsertCityData") {
    StandardButtons(cmdOK, cmdCancel);
    cmbState.Click.Connect([this] { StateClick(); });
    // Picking a city queries its counties and shows the county row only when that name repeats.
    cmbCity.Click.Connect([this] { CityClick(); });
    cmdOK.Click.Connect([this] { OkAction(); });
    ListView1.DblClick.Connect([this] { OkAction(); });
}

frmInsertCityData::~frmInsertCityData() {
    CloseDialogConnection(connection_);
}

void frmInsertCityData::Designer() {
    DialogWindow("", false, 5445, 6735);
    Label1.Caption("State:");
    Label1.Move(120, 240, 855, 255);
    cmbState.Style(forms::vbComboDropdownList);
    cmbState.Move(840, 240, 2955, 315);
    Label2.Caption("City:");
    Label2.Move(120, 720, 855, 255);
    cmbCity.Style(forms::vbComboDropdownList);
    cmbCity.Move(840, 720, 2955, 315);
    lblCounty.Caption("County:");
    lblCounty.Move(120, 1200, 855, 255);
    cmbCounty.Style(forms::vbComboDropdownList);
    cmbCounty.Move(840, 1200, 2955, 315);
    ListView1.Move(120, 1800, 3735, 4725);
    cmdOK.Move(3960, 240, 1335, 405);
    cmdCancel.Move(3960, 750, 1335, 405);
}

void frmInsertCityData::Form_Load() {
    AppDBString = DefaultDatabasePath();
    connection_ = OpenDialogConnection(AppDBString);
    FillPickList(cmbState, connection_, "SELECT Distinct State FROM QIPCityData Order By State Asc",
                 {}, false, kStateListCapacity);
    cmbCity.Enabled(false);
    // The county row starts hidden; only CityClick shows it.
    cmbCounty.Visible(false);
    lblCounty.Visible(false);
}

void frmInsertCityData::Form_Unload(int16_t&) {
    CloseDialogConnection(connection_);
}

void frmInsertCityData::LoadFields() {
    PrepareFieldList(*this, ListView1, DataFeed);
}

void frmInsertCityData::StateClick() {
    cmbCity.Clear();
    cmbCity.Enabled(true);
    // A new state hides the county row. Its old entries are not cleared here, but OkAction ignores
    // them while the row is hidden.
    cmbCounty.Visible(false);
    lblCounty.Visible(false);
    try {
        FillPickList(cmbCity, connection_,
                     "SELECT Distinct City FROM QIPCityData WHERE State = ? Order By City Asc",
                     {Variant(ScrambleText(cmbState.Text()))}, true, kDependentListCapacity);
    } catch (const runtime::Error& e) {
        ReportListFailure(e);
    }
}

void frmInsertCityData::CityClick() {
    // Cleared first, so a failed query leaves zero counties and the row stays hidden.
    cmbCounty.Clear();
    cmbCounty.Enabled(true);
    try {
        // State and city go in after ScrambleText, in the order of the two ? marks.
        FillPickList(
            cmbCounty, connection_,
            "SELECT Distinct County FROM QIPCityData WHERE State = ? And City = ? Order By "
            "County Asc",
            {Variant(ScrambleText(cmbState.Text())), Variant(ScrambleText(cmbCity.Text()))}, true,
            kDependentListCapacity);
    } catch (const runtime::Error& e) {
        ReportListFailure(e);
    }
    // Two or more counties mean the city name occurs more than once in the state, so a county must
    // be picked. With one county the key leaves the county out.
    bool repeated = cmbCounty.ListCount() >= 2;
    lblCounty.Visible(repeated);
    cmbCounty.Visible(repeated);
}

void frmInsertCityData::OkAction() {
    RunOk([&] {
        if (cmbState.ListIndex() < 0)
            return MissingData("You must select a state to continue.", cmbState);
        if (cmbCity.ListIndex() < 0)
            return MissingData("You must select a city to continue.", cmbState);
        // Visibility, not the list contents, decides whether the key carries a county, matching
        // what CityClick showed.
        bool countyLevel = cmbCounty.Visible();
        if (countyLevel && cmbCounty.ListIndex() < 0)
            return MissingData(
                "You must select a county to continue to choose between duplicate cities.",
                cmbState);
        Ref<forms::ListItem> item = ListView1.SelectedItem();
        if (!item) return MissingData("Please select a data item in the list box.", ListView1);
        // City comes first, then state, then the county only for a repeated name. "Springfield" in
        // "IL" with county "Sangamon" gives "SPRINGFIELD|IL|SANGAMON", while a single-county city
        // gives "SPRINGFIELD|IL".
        std::string key = runtime::UCase(cmbCity.Text()) + "|" + runtime::UCase(cmbState.Text());
        if (countyLevel) key += "|" + runtime::UCase(cmbCounty.Text());
        WriteFormula(FeedFormula(DataFeed, key, item->Text()));
    });
}

}  // namespace qip
