// The location dialog: a QIPLocateMP formula for an address on one line or in parts, or a
// location map of it.
#include "dialogs/map_dialogs.h"
#include "maps/map_pictures.h"
#include "runtime/convert.h"

namespace qip {

using runtime::Variant;

namespace {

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
constexpr int kMapIndex = 11;
constexpr const char* kCountries[] = {
    "United States", "Canada",   "United Kingdom", "Austria", "Belgium",    "Denmark",
    "Finland",       "France",   "Germany",        "Italy",   "Luxembourg", "Netherlands",
    "Norway",        "Portugal", "Spain",          "Sweden",  "Switzerland"};

}  // namespace

frmInsertLocateData::frmInsertLocateData() : FormulaDialogForm("frmInsertLocateData") {
    StandardButtons(cmdOK, cmdCancel);
    Option1.Click.Connect([this] { AddressMode(false); });
    Option2.Click.Connect([this] { AddressMode(true); });
    cmdOK.Click.Connect([this] { OkAction(); });
}

void frmInsertLocateData::Designer() {
    DialogWindow("Insert QIPLocateMP Function (Requires Microsoft MapPoint)", false, 6015, 5235);
    Label1.Caption("    Check Address Data with MapPoint");
    Frame1.Caption("Enter As");
    Option1.Caption("Single-Line Address");
    Option2.Caption("Multi-Line Address");
    lblAddress.Caption("Single-Line Address");
    Frame2.Caption("Multi-Line Address");
    lblStreet.Caption("Street (or Latitude)");
    lblCity.Caption("City (or Longitude)");
    lblState.Caption("State (Region)");
    lblZip.Caption("Zip (Postal Code)");
    lblCountry.Caption("Country");
    Label6.Caption(
        "Enter the street and whatever other data items are available.  Partial data is allowed "
        "as well as cell references and range names.  You can also just enter latitude and "
        "longitude in the first two fields.");
    Label7.Caption("Returned Data");
    cmbFindOption.Style(forms::vbComboDropdownList);
    cmbCountry.Style(forms::vbComboDropdownList);
    Check1.Caption("Allow Ambiguous Data");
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
    IgnoreErrors([&] { cmbFindOption.ListIndex(settings.LocateOpt()); });
    IgnoreErrors([&] {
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
        const bool multiLine = !Option1.Value();
        forms::TextBox* const fields[] = {&txtStreet, &txtCity, &txtState, &txtZip};
        if (!multiLine && txtAddress1.Text().empty())
            return MissingData("You must enter an address to continue.", txtAddress1);
        if (multiLine && txtStreet.Text().empty() && txtCity.Text().empty() &&
            txtState.Text().empty() && txtZip.Text().empty())
            return MissingData("You must enter a street, city, state or zip to continue.",
                               txtStreet);
        Hide();

        const int index = cmbFindOption.ListIndex();
        const bool ambiguous = Check1.Value() == forms::vbChecked;
        clsSettings& settings = DialogSettings();
        settings.SetLocateOpt(index);
        settings.SetLocateType(multiLine ? 1 : 0);
        settings.SetLocateAmb(ambiguous ? 1 : 0);

        // Each field in use: its argument (bare when a reference) and its value for the map.
        struct Field {
            std::string argument, value;
        };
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
        const std::string country = listed == "United States" ? "US" : listed;

        if (index == kMapIndex) {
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
        for (size_t i = 0; i < values.size(); ++i) formula += (i ? "," : "") + values[i].argument;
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
