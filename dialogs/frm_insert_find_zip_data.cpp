// The find-ZIP dialog: a state (or province) and a city of it give one QIPFindZip formula.
#include "dialogs/formula_dialogs.h"
#include "settings/common.h"
#include "settings/database.h"
#include "settings/store.h"

namespace qip {

using runtime::Variant;

frmInsertFindZipData::frmInsertFindZipData() : PickListDialogForm("frmInsertFindZipData") {
    StandardButtons(cmdOK, cmdCancel);
    // Picking a state refills and enables the city list; until then the city list stays disabled.
    cmbState.Click.Connect([this] { StateClick(); });
    cmdOK.Click.Connect([this] { OkAction(); });
}

frmInsertFindZipData::~frmInsertFindZipData() {
    // The destructor closes the connection as Form_Unload does, so it is closed even when the form
    // is destroyed without unloading.
    CloseDialogConnection(connection_);
}

void frmInsertFindZipData::Designer() {
    // The true flag gives this dialog the fixed tool-window border, unlike the other formula
    // dialogs.
    DialogWindow("Find Zip Code", true, 5400, 1140);
    CornerButtons(cmdOK, cmdCancel);
    // The state's label has room for the two lines of "State/" and "Province:".
    Label1.Caption("State:");
    Label1.Move(120, 165, 855, 435);
    cmbState.Style(forms::vbComboDropdownList);
    cmbState.Move(1080, 120, 2700, 315);
    Label2.Caption("City:");
    Label2.Move(120, 645, 855, 255);
    cmbCity.Style(forms::vbComboDropdownList);
    cmbCity.Move(1080, 600, 2700, 315);
}

void frmInsertFindZipData::Form_Load() {
    // The connection must be open before the state list is filled below; the Canadian table's path
    // is derived from the main database's path.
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
    // Filled with a capacity of 501, which leaves room for the provinces alongside the states when
    // the Canadian data is on.
    FillStateList(cmbState, connection_, Canada_flg, CDataPath, kFindZipStateListCapacity);
    // The city list stays disabled until a state is picked, since its query needs the state.
    cmbCity.Enabled(false);
}

void frmInsertFindZipData::Form_Unload(int16_t&) {
    CloseDialogConnection(connection_);
}

void frmInsertFindZipData::StateClick() {
    // The state names in the table are stored scrambled and the list shows them unscrambled, so
    // the chosen name is scrambled again to match the stored value.
    FillCityList(cmbCity, connection_, " WHERE StateFullName = ?",
                 {Variant(ScrambleText(cmbState.Text()))}, Canada_flg, CDataPath);
}

void frmInsertFindZipData::OkAction() {
    RunOk([&] {
        // ListIndex is negative when nothing is chosen; the focus goes to the state list even when
        // only the city is missing.
        if (cmbState.ListIndex() < 0 || cmbCity.ListIndex() < 0)
            return MissingData("You must enter both a city and state to continue.", cmbState);
        // For example, Springfield in Illinois gives =QIPFindZip("Springfield","Illinois").
        WriteFormula("=QIPFindZip(" + FormulaText(cmbCity.Text()) + "," +
                     FormulaText(cmbState.Text()) + ")");
    });
}

}  // namespace qip
