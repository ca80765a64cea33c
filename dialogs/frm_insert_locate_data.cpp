// The location dialog: a QIPLocateMP formula for an address on one line or in parts, or a
// location map of it.
#include "dialogs/map_dialogs.h"
#include "maps/map_pictures.h"
#include "runtime/convert.h"

namespace qip {

using runtime::Variant;

namespace {

// The position in this list is the first argument of QIPLocateMP and the stored choice; the last
// entry inserts a map instead of a formula.
constexpr const char* kFindOptions[] = {"Best Match",
                                        "Latitude",
                                        "Longitude",
                                        "Latitude|Longitude",
                                        "Street",
                                        "City",
                                        "State (Region)",
                                        "Zip (Postal Code)",
                                        "County",
                                        "Census Tract",
                                        "MSA",
                                        "Insert Location Map"};
// This must stay the position of "Insert Location Map" in kFindOptions.
constexpr int kLocateMapIndex = 11;
// "United States" is written as "US" in the formula; every other country goes in as listed.
constexpr const char* kCountries[] = {
    "United States", "Canada",   "United Kingdom", "Austria", "Belgium",    "Denmark",
    "Finland",       "France",   "Germany",        "Italy",   "Luxembourg", "Netherlands",
    "Norway",        "Portugal", "Spain",          "Sweden",  "Switzerland"};

}  // namespace

frmInsertLocateData::frmInsertLocateData() : FormulaDialogForm("frmInsertLocateData") {
    StandardButtons(cmdOK, cmdCancel);
    // The two options switch which set of address controls is enabled.
    Option1.Click.Connect([this] { AddressMode(false); });
    Option2.Click.Connect([this] { AddressMode(true); });
    cmdOK.Click.Connect([this] { OkAction(); });
}

void frmInsertLocateData::Designer() {
    DialogWindow("Insert QIPLocateMP Function (Requires Microsoft MapPoint)", false, 6015, 5880);
    CornerButtons(cmdOK, cmdCancel);
    Label1.Caption("    Check Address Data with MapPoint");
    Label1.Move(120, 120, 4305, 255);
    Frame1.Caption("Enter As");
    Frame1.Move(120, 435, 4305, 615);
    Option1.Caption("Single-Line Address");
    Option1.Move(120, 255, 1995, 255);
    Option2.Caption("Multi-Line Address");
    Option2.Move(2175, 255, 1995, 255);
    lblAddress.Caption("Single-Line Address");
    // The single-line address lines up with the boxes of the multi-line one below it.
    lblAddress.Move(120, 1245, 1995, 255);
    txtAddress1.Move(2280, 1200, 3600, 315);
    // The parts of a multi-line address, one a row, and what they may hold.
    Frame2.Caption("Multi-Line Address");
    Frame2.Move(120, 1680, 5760, 3195);
    struct Row {
        forms::Label& label;
        const char* caption;
        forms::Control& box;
        double width;
    };
    // The rows sit 390 apart from 300 within the frame, each label 45 lower so its text lines up
    // with its box.
    double top = 300;
    for (const Row& row : {Row{lblStreet, "Street (or Latitude)", txtStreet, 3480},
                           Row{lblCity, "City (or Longitude)", txtCity, 3480},
                           Row{lblState, "State (Region)", txtState, 3480},
                           Row{lblZip, "Zip (Postal Code)", txtZip, 3480},
                           Row{lblCountry, "Country", cmbCountry, 2295}}) {
        row.label.Caption(row.caption);
        row.label.Move(120, top + 45, 1995, 255);
        row.box.Move(2160, top, row.width, 315);
        top += 390;
    }
    Label6.Caption(
        "Enter the street and whatever other data items are available.  Partial data is allowed "
        "as well as cell references and range names.  You can also just enter latitude and "
        "longitude in the first two fields.");
    // Label6 sits under the last row, the country at 1860.
    Label6.Move(120, 2280, 5520, 810);
    Label7.Caption("Returned Data");
    Label7.Move(120, 5055, 1995, 255);
    cmbFindOption.Style(forms::vbComboDropdownList);
    cmbFindOption.Move(2280, 5010, 2295, 315);
    cmbCountry.Style(forms::vbComboDropdownList);
    Check1.Caption("Allow Ambiguous Data");
    Check1.Move(2280, 5415, 2415, 315);
    // The dialog opens in single-line mode, with every multi-line control disabled to match.
    Option1.Value(true);
    for (forms::Control* c : std::initializer_list<forms::Control*>{
             &Frame2, &lblStreet, &txtStreet, &lblCity, &txtCity, &lblState, &txtState, &lblZip,
             &txtZip, &lblCountry, &cmbCountry, &Label6})
        c->Enabled(false);
}

void frmInsertLocateData::Form_Load() {
    // The list of returned data opens tall enough for all its entries.
    fullDrop_ = runtime::Make<CFullDrop>();
    fullDrop_->hWnd(cmbFindOption.hWnd());
    for (const char* option : kFindOptions) cmbFindOption.AddItem(option);
    cmbFindOption.Text("Best Match");
    for (const char* country : kCountries) cmbCountry.AddItem(country);
}

void frmInsertLocateData::Form_Unload(int16_t&) {
    fullDrop_ = nullptr;
}

void frmInsertLocateData::LoadFields() {
    IgnoreErrors([&] { txtAddress1.Text(CellValueText(objExcel->ActiveCell()->Value())); });
}

void frmInsertLocateData::Loadvars() {
    clsSettings& settings = DialogSettings();
    // Each setting has its own trap, so a stored value that fails leaves only that control at its
    // default.
    IgnoreErrors([&] { cmbFindOption.ListIndex(settings.LocateOpt()); });
    IgnoreErrors([&] {
        // Any nonzero stored type chooses the multi-line address.
        if (settings.LocateType() != 0) {
            Option1.Value(false);
            Option2.Value(true);
        } else {
            Option1.Value(true);
            Option2.Value(false);
        }
    });
    IgnoreErrors(
        [&] { Check1.Value(settings.LocateAmb() == -1 ? forms::vbChecked : forms::vbUnchecked); });
}

void frmInsertLocateData::AddressMode(bool multiLine) {
    // One set of controls is enabled and the other disabled, then the focus goes to the first box
    // of the active mode.
    for (forms::Control* c : std::initializer_list<forms::Control*>{
             &Frame2, &lblStreet, &txtStreet, &lblCity, &txtCity, &lblState, &txtState, &lblZip,
             &txtZip, &lblCountry, &cmbCountry, &Label6})
        IgnoreErrors([&] { c->Enabled(multiLine); });
    IgnoreErrors([&] { txtAddress1.Enabled(!multiLine); });
    IgnoreErrors([&] { lblAddress.Enabled(!multiLine); });
    IgnoreErrors([&] { (multiLine ? txtStreet : txtAddress1).SetFocus(); });
}

void frmInsertLocateData::OkAction() {
    RunOk([&] {
        // Option1 chosen means single-line; otherwise the multi-line parts are used.
        const bool multiLine = !Option1.Value();
        forms::TextBox* const fields[] = {&txtStreet, &txtCity, &txtState, &txtZip};
        if (!multiLine && txtAddress1.Text().empty())
            return MissingData("You must enter an address to continue.", txtAddress1);
        // A multi-line address needs only one of its four parts; the country is not enough on its
        // own.
        if (multiLine && txtStreet.Text().empty() && txtCity.Text().empty() &&
            txtState.Text().empty() && txtZip.Text().empty())
            return MissingData("You must enter a street, city, state or zip to continue.",
                               txtStreet);
        // The dialog hides before the settings are stored and the result is written; a later error
        // is still caught by RunOk.
        Hide();

        const int index = cmbFindOption.ListIndex();
        const bool ambiguous = Check1.Value() == forms::vbChecked;
        clsSettings& settings = DialogSettings();
        // The find option, address type and ambiguity choice are stored so the next opening
        // restores them.
        settings.SetLocateOpt(index);
        settings.SetLocateType(multiLine ? 1 : 0);
        settings.SetLocateAmb(ambiguous ? 1 : 0);

        // Each field in use: its argument (bare when a reference) and its value for the map.
        struct Field {
            std::string argument, value;
        };
        // A reference gives a bare argument and the text the cell shows for the map; any other
        // text gives a quoted argument and the text itself.
        auto field = [&](const std::string& text) {
            if (IsRangeRef(text)) return Field{text, runtime::CStr(objExcel->Range(text)->Text())};
            return Field{FormulaText(text), text};
        };
        std::vector<Field> values;
        if (multiLine)
            for (forms::TextBox* box : fields) values.push_back(field(box->Text()));
        else
            values.push_back(field(txtAddress1.Text()));
        const std::string listed = cmbCountry.Text();
        // "US" replaces "United States"; an empty choice stays empty.
        const std::string country = listed == "United States" ? "US" : listed;

        // For the map, a single-line address goes in as the street with the other parts left
        // empty, and the country is used only in multi-line mode.
        if (index == kLocateMapIndex) {
            std::string none;
            std::string street = values[0].value;
            std::string city = multiLine ? values[1].value : none;
            std::string state = multiLine ? values[2].value : none;
            std::string zip = multiLine ? values[3].value : none;
            std::string mapCountry = multiLine ? country : none;
            InsertLocationMap(objExcel, street, city, state, zip, mapCountry);
            return;
        }

        std::string formula = "=QIPLocateMP(" + std::to_string(index) + ",";
        // Multi-line mode writes all four parts in order, even empty ones, which go in as "".
        for (size_t i = 0; i < values.size(); ++i) formula += (i ? "," : "") + values[i].argument;
        // Whatever the mode, the ambiguity flag lands at the seventh argument, e.g.
        // =QIPLocateMP(0,"1 Main St",,,,,1) single-line, or =QIPLocateMP(0,"1 Main
        // St","","","",,1) with no country.
        if (!multiLine)
            formula += ambiguous ? ",,,,,1)" : ")";
        else if (listed.empty())
            formula += ambiguous ? ",,1)" : ")";
        else
            formula += ",\"" + country + "\"" + (ambiguous ? ",1)" : ")");
        objExcel->ActiveCell()->SetValue(Variant(formula));
    });
}

}  // namespace qip
