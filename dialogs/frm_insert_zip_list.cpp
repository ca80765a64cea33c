// The ZIP list dialog: a state (or province), optionally a county and a city of it, and the
// output form give one QIPZipList formula; the array form is sized by counting the rows first.
#include "dialogs/formula_dialogs.h"
#include "runtime/convert.h"
#include "settings/common.h"
#include "settings/database.h"
#include "settings/store.h"

namespace qip {

using runtime::Ref;
using runtime::Variant;

namespace {

constexpr const char* kArrayFormula = "Array Formula";
constexpr const char* kSingleString = "Single String";

}  // namespace

// Choosing a state refills the county list, choosing a county refills the city list, and OK builds
// and writes the formula; each handler reads the current text of the combos above it.
frmInsertZipList::frmInsertZipList() : PickListDialogForm("frmInsertZipList") {
    StandardButtons(cmdOK, cmdCancel);
    cmbState.Click.Connect([this] { StateClick(); });
    cmbCounty.Click.Connect([this] { CountyClick(); });
    cmdOK.Click.Connect([this] { OkAction(); });
}

// The connection is closed here and in Form_Unload, so it is released even when the form is
// destroyed without an unload event.
frmInsertZipList::~frmInsertZipList() {
    CloseDialogConnection(connection_);
}

// The captions set here are the plain ZIP ones; Form_Load replaces the state label, the check box
// and the window caption when the Canada flag is set.
void frmInsertZipList::Designer() {
    DialogWindow("Create Zip Code List", true, 5580, 3405);
    Font(forms::MakeFont("MS Sans Serif", 8.25, true));
    CornerButtons(cmdOK, cmdCancel);
    // The state's label has room for the two lines of "State/" and "Province:".
    Label1.Caption("State:");
    Label1.Move(120, 165, 1335, 435);
    cmbState.Style(forms::vbComboDropdownList);
    cmbState.Move(1500, 120, 2460, 315);
    Label3.Caption("County:");
    Label3.Move(120, 645, 1335, 255);
    cmbCounty.Style(forms::vbComboDropdownList);
    cmbCounty.Move(1500, 600, 2460, 315);
    Label2.Caption("City:");
    Label2.Move(120, 1125, 1335, 255);
    cmbCity.Style(forms::vbComboDropdownList);
    cmbCity.Move(1500, 1080, 2460, 315);
    Label6.Caption("County and City are optional selections");
    Label6.Move(1500, 1470, 3945, 255);
    Label5.Caption("Maximum Rows");
    Label5.Move(120, 2025, 1335, 255);
    // 3000 stays as the maximum only until Loadvars puts in the stored value.
    txtNumber.Text("3000");
    txtNumber.Move(1500, 1980, 1095, 315);
    Label4.Caption("Result Output");
    Label4.Move(120, 2505, 1335, 255);
    cmbResultOut.Style(forms::vbComboDropdownList);
    cmbResultOut.Move(1500, 2460, 1935, 315);
    chkShowZip.Caption("Only Show Zip Codes");
    chkShowZip.Move(1500, 2940, 3000, 315);
}

// connection_, CDataPath and Canada_flg are set here and then passed to every query in StateClick,
// CountyClick and OkAction, so those handlers need Load to have run first.
void frmInsertZipList::Form_Load() {
    std::string path = DefaultDatabasePath();
    connection_ = OpenDialogConnection(path);
    CDataPath = CanadaDatabasePath(path);
    Canada_flg = DialogSettings().CanadaFlag();

    if (Canada_flg) {
        Label1.Caption("State/\r\nProvince:");
        chkShowZip.Caption("Only Show Postal Codes");
        Caption("Create Zip (Postal Code) List");
    } else {
        Label1.Caption("State:");
        chkShowZip.Caption("Only Show Zip Codes");
        Caption("Create Zip Code List");
    }
    FillStateList(cmbState, connection_, Canada_flg, CDataPath, kStateListCapacity);

    cmbResultOut.AddItem(kArrayFormula);
    cmbResultOut.AddItem(kSingleString);
    // Array Formula is preselected, and Loadvars may replace it with the stored index.
    cmbResultOut.ListIndex(0);
    // Both dependent lists start disabled; StateClick enables the county list once a state is
    // chosen.
    cmbCounty.Enabled(false);
    cmbCity.Enabled(false);
}

void frmInsertZipList::Form_Unload(int16_t&) {
    CloseDialogConnection(connection_);
}

// Each stored value is applied in its own IgnoreErrors, so a setting the control rejects leaves
// only that control at its default. For example, a stored index of 5 fails on the two-item output
// list.
void frmInsertZipList::Loadvars() {
    clsSettings& settings = DialogSettings();
    IgnoreErrors([&] { chkShowZip.Value(settings.ShowZip()); });
    IgnoreErrors([&] { cmbResultOut.ListIndex(settings.ZipListOut()); });
    IgnoreErrors([&] { txtNumber.Text(runtime::CStr(Variant(settings.ZipListMaxNum()))); });
}

// Both dependent lists are emptied first, so a city or county from an earlier state can never stay
// selected under a new state.
void frmInsertZipList::StateClick() {
    cmbCounty.Clear();
    cmbCounty.Enabled(true);
    cmbCity.Clear();
    cmbCity.Enabled(false);

    // Every value compared with the table goes through ScrambleText before it is bound. The same
    // values vector carries the single placeholder of the WHERE text.
    std::vector<Variant> values{Variant(ScrambleText(cmbState.Text()))};
    std::string sql =
        ZipTableQuery("CountyName", " WHERE StateFullName = ?", values, Canada_flg, CDataPath) +
        " Order By CountyName Asc";
    try {
        // On failure the error is reported and the county list stays empty, and the N/A step below
        // is skipped.
        FillPickList(cmbCounty, connection_, sql, values, true, kDependentListCapacity);
    } catch (const runtime::Error& e) {
        ReportListFailure(e);
        return;
    }

    // Rows without a county name: "N/A" is chosen at once, which fills the city list.
    if (cmbCounty.ListCount() > 0 && cmbCounty.List(0) == "N/A") {
        // The city list is emptied and enabled before the selection, so the Click that the
        // selection raises fills a fresh list.
        cmbCity.Clear();
        cmbCity.Enabled(true);
        cmbCounty.ListIndex(0);
    }
}

// The two values are bound in the order of the placeholders, state first, then county.
void frmInsertZipList::CountyClick() {
    FillCityList(cmbCity, connection_, " WHERE StateFullName = ? And CountyName = ?",
                 {Variant(ScrambleText(cmbState.Text())), Variant(ScrambleText(cmbCounty.Text()))},
                 Canada_flg, CDataPath);
}

// The checks run in this order: a state is chosen, the maximum is not empty, it is numeric, and it
// is at least 1 and at most 65000. The first failing check shows its message, focuses the named
// control and returns before anything is stored or written.
void frmInsertZipList::OkAction() {
    RunOk([&] {
        if (cmbState.ListIndex() < 0)
            return MissingData("You must select at least a state to continue.", cmbState);
        std::string number = txtNumber.Text();
        if (number.empty())
            return MissingData(
                "You must enter the number of returned zip codes in order to continue.", txtNumber);
        if (!runtime::IsNumeric(Variant(number)))
            return MissingData(
                "You must enter a positive value for the number of returned zip codes in order to "
                "continue.",
                txtNumber);
        double maximum = runtime::CDbl(Variant(number));
        if (maximum < 1)
            return MissingData("You must enter a numeric value > 1 in order to continue.",
                               txtNumber);
        if (maximum > 65000)
            return MissingData("You must enter a numeric value <= 65000 in order to continue.",
                               txtNumber);

        // The validated maximum is rounded to a whole number and written back, so the box shows
        // the value that sizes the array and that is remembered.
        maximum = runtime::RoundEven(maximum);
        txtNumber.Text(runtime::CStr(Variant(maximum)));

        bool single = cmbResultOut.Text() == kSingleString;
        bool zipOnly = chkShowZip.Value() == forms::vbChecked;
        std::string formula = "=QIPZipList(" + FormulaText(cmbState.Text()) + "," +
                              FormulaText(cmbCounty.Text()) + "," + FormulaText(cmbCity.Text());
        // The two trailing arguments are added only when either differs from its default. Array
        // output without zip-only gives =QIPZipList(s,c,ci). Single string with zip-only gives
        // =QIPZipList(s,c,ci,1,1).
        if (single || zipOnly)
            formula += std::string(",") + (single ? "1" : "0") + "," + (zipOnly ? "1" : "0");
        formula += ")";

        // The memories are stored once every check has passed, before the write.
        auto remember = [&] {
            clsSettings& settings = DialogSettings();
            settings.SetShowZip(chkShowZip.Value());
            settings.SetZipListOut(cmbResultOut.ListIndex());
            settings.SetZipListMaxNum(maximum);
        };
        // A single string needs no row count, so it is remembered and written straight away.
        if (cmbResultOut.Text() != kArrayFormula) {
            remember();
            return WriteFormula(formula);
        }

        // The rows the formula will return, counted with the same conditions.
        std::string where = "WHERE ";
        std::vector<Variant> values;
        if (cmbCity.ListIndex() >= 0) {
            std::string city = ScrambleText(cmbCity.Text());
            where += "(City = ? OR CityAliasName = ?)";
            values.insert(values.end(), {Variant(city), Variant(city)});
        }
        std::string state = ScrambleText(cmbState.Text());
        where += where.back() == ')' ? " And (State = ? OR StateFullName = ?)"
                                     : "(State = ? OR StateFullName = ?)";
        values.insert(values.end(), {Variant(state), Variant(state)});
        if (cmbCounty.ListIndex() >= 0) {
            where += " And (CountyName = ?)";
            values.emplace_back(ScrambleText(cmbCounty.Text()));
        }
        std::string columns = "ZipCode, City, State, CountyName";
        std::string sql = ZipTableQuery(columns, " " + where, values, Canada_flg, CDataPath);
        // A static cursor is opened because ADO reports a real RecordCount for it.
        Ref<ado::Recordset> rs = ado::OpenQuery(connection_, sql, values, ado::adOpenStatic);
        int32_t count = rs->RecordCount();
        rs->Close();
        // When nothing matches, the settings are not remembered and no formula is written.
        if (count <= 0) return MissingData(kZipListNothingFound, cmbState);
        remember();

        // The height is the smaller of the maximum and the count. A maximum of 3000 with 120 rows
        // gives 120, and 5000 rows gives 3000. The width is 1 column for zip codes only, or 4 for
        // the four selected columns.
        int32_t height = static_cast<int32_t>(maximum);
        if (count < maximum) height = count;
        WriteArrayFormula(formula, height, zipOnly ? 1 : 4, true);
    });
}

}  // namespace qip
