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

    if (Canada_flg) {
        Label1.Caption("State/\r\nProvince:");
        Caption("Find Zip (Postal Code)");
    } else {
        Label1.Caption("State:");
        Caption("Find Zip Code");
    }
    FillStateList(cmbState, connection_, Canada_flg, CDataPath, kFindZipStateListCapacity);
    cmbCity.Enabled(false);
}

void frmInsertFindZipData::Form_Unload(int16_t&) {
    CloseDialogConnection(connection_);
}

void frmInsertFindZipData::StateClick() {
    FillCityList(cmbCity, connection_, " WHERE StateFullName = ?",
                 {Variant(ScrambleText(cmbState.Text()))}, Canada_flg, CDataPath);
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
