// The find-ZIP dialog: a state (or province) and a city of it give one QIPFindZip formula.
#include "dialogs/formula_dialogs.h"
#include "settings/common.h"
#include "settings/database.h"
#include "settings/store.h"

namespace qip {

using runtime::Variant;

frmInsertFindZipData::frmInsertFindZipData() : PickListDialogForm("frmInsertFindZipData") {
    StandardButtons(cmdOK, cmdCancel);
    cmbState.Click.Connect([this] { StateClick(); });
    cmdOK.Click.Connect([this] { OkAction(); });
}

frmInsertFindZipData::~frmInsertFindZipData() {
    CloseDialogConnection(connection_);
}

void frmInsertFindZipData::Designer() {
    DialogWindow("Find Zip Code", true, 4590, 1950);
    Label1.Caption("State:");
    cmbState.Style(forms::vbComboDropdownList);
    Label2.Caption("City:");
    cmbCity.Style(forms::vbComboDropdownList);
}

void frmInsertFindZipData::Form_Load() {
    std::string path = DefaultDatabasePath();
    connection_ = OpenDialogConnection(path);
    CDataPath = CanadaDatabasePath(path);
    Canada_flg = DialogSettings().CanadaFlag();

    std::string sql = "SELECT Distinct StateFullName FROM QIPZipCodeData";
    if (Canada_flg) {
        Label1.Caption("State/\r\nProvince:");
        Caption("Find Zip (Postal Code)");
        sql += " Union Select Distinct StateFullName From " + CanadaTableRef(CDataPath);
    } else {
        Label1.Caption("State:");
        Caption("Find Zip Code");
    }
    sql += " Order By StateFullName Asc";
    FillPickList(cmbState, connection_, sql, {}, false, kFindZipStateListCapacity);
    cmbCity.Enabled(false);
}

void frmInsertFindZipData::Form_Unload(int16_t&) {
    CloseDialogConnection(connection_);
}

void frmInsertFindZipData::StateClick() {
    IgnoreErrors([&] { cmbCity.Clear(); });
    IgnoreErrors([&] { cmbCity.Enabled(true); });
    bool alias = true;
    IgnoreErrors([&] { alias = DialogSettings().HasCityAliasName(); });

    Variant state(ScrambleText(cmbState.Text()));
    std::vector<Variant> values{state};
    std::string column = alias ? "CityAliasName" : "City";
    std::string sql = "SELECT Distinct " + column + " FROM QIPZipCodeData WHERE StateFullName = ?";
    // Without alias names the list comes from the US table alone.
    if (alias && Canada_flg) {
        sql += " Union Select Distinct " + column + " From " + CanadaTableRef(CDataPath) +
               " WHERE StateFullName = ?";
        values.push_back(state);
    }
    sql += " Order By " + column + " Asc";
    IgnoreErrors(
        [&] { FillPickList(cmbCity, connection_, sql, values, true, kDependentListCapacity); });
}

void frmInsertFindZipData::OkAction() {
    RunOk([&] {
        if (cmbState.ListIndex() < 0 || cmbCity.ListIndex() < 0)
            return MissingData("You must enter both a city and state to continue.", cmbState);
        WriteFormula("=QIPFindZip(" + FormulaText(cmbCity.Text()) + "," +
                     FormulaText(cmbState.Text()) + ")");
    });
}

}  // namespace qip
