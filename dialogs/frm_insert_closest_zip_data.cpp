// The closest-ZIP dialog: a target ZIP code, the range of a ZIP list and the answer wanted give
// one QIPClosestZip formula.
#include "dialogs/formula_dialogs.h"
#include "settings/store.h"

namespace qip {

frmInsertClosestZipData::frmInsertClosestZipData() : FormulaDialogForm("frmInsertClosestZipData") {
    // Cancel is wired by StandardButtons; only OK needs its action connected.
    StandardButtons(cmdOK, cmdCancel);
    cmdOK.Click.Connect([this] { OkAction(); });
}

void frmInsertClosestZipData::Designer() {
    DialogWindow("Insert QIPClosestZip Function", false, 5700, 3000);
    CornerButtons(cmdOK, cmdCancel);
    lblInstructions.Move(120, 120, 3990, 435);
    Label1.Move(120, 705, 1875, 255);
    txtZipCode1.Move(2040, 660, 2055, 315);
    Label2.Move(120, 1185, 1875, 255);
    txtZipCode2.Move(2040, 1140, 2055, 315);
    // What the list range box takes, under it.
    Label4.Move(2040, 1560, 3525, 825);
    Label3.Caption("Returned Data");
    Label3.Move(120, 2565, 1875, 255);
    // A drop-down list allows only the listed answers, whose position is the number written into
    // the formula.
    cmbDistanceIn.Style(forms::vbComboDropdownList);
    cmbDistanceIn.Move(2040, 2520, 2835, 315);
}

void frmInsertClosestZipData::Form_Load() {
    // The flag is read once at load; it picks the labels here and the validation messages in
    // OkAction.
    Canada_flg = DialogSettings().CanadaFlag();
    Label1.Caption(Canada_flg ? "Zip (Postal Code)" : "Target Zip Code");
    Label2.Caption(Canada_flg ? "List Range" : "Zip List Range");
    lblInstructions.Caption(
        Canada_flg ? "Find the nearest address in a list to a target Zip (Postal Code)."
                   : "Find the nearest address in a list to a target zip code.");
    Label4.Caption(
        Canada_flg
            ? "Enter the cell reference or range name for the list of Zips (Postal Codes) to "
              "be checked for the closest to the target."
            : "Enter the cell reference or range name for the list of zip codes to be "
              "checked for the closest to the target zip.");
    std::string zip = Canada_flg ? "Zip (Postal Code)" : "Zip Code";
    // The order is fixed: an entry's position (0 to 11) is the second argument of QIPClosestZip
    // and the value stored as the remembered choice, e.g. "Distance in Kilometers" is 2.
    const std::string items[] = {"Closest " + zip,
                                 "Distance in Miles",
                                 "Distance in Kilometers",
                                 "Distance in Nautical Miles",
                                 "2nd Closest " + zip,
                                 "2nd Distance in Miles",
                                 "2nd Distance in Kilometers",
                                 "2nd Distance in Nautical Miles",
                                 "3rd Closest " + zip,
                                 "3rd Distance in Miles",
                                 "3rd Distance in Kilometers",
                                 "3rd Distance in Nautical Miles"};
    for (const std::string& item : items) cmbDistanceIn.AddItem(item);
    // The first entry is the default until Loadvars restores the stored choice.
    cmbDistanceIn.ListIndex(0);
}

void frmInsertClosestZipData::LoadFields() {
    // Errors are ignored, so an error value in the active cell, which CellValueText does not
    // convert, just leaves the target box empty.
    IgnoreErrors([&] { txtZipCode1.Text(CellValueText(objExcel->ActiveCell()->Value())); });
}

void frmInsertClosestZipData::Loadvars() {
    // A stored index the list cannot take raises inside the trap and leaves the default first
    // entry.
    IgnoreErrors([&] { cmbDistanceIn.ListIndex(DialogSettings().ClosestZip()); });
}

void frmInsertClosestZipData::OkAction() {
    RunOk([&] {
        // Checks run in order and stop at the first failure, putting the focus on the box at
        // fault.
        if (txtZipCode1.Text().empty())
            return MissingData(
                Canada_flg ? "You must enter a target Zip (Postal Code) in order to continue."
                           : "You must enter a target zip code in order to continue.",
                txtZipCode1);
        if (txtZipCode2.Text().empty())
            return MissingData(Canada_flg
                                   ? "You must enter the Excel range or name of your Zip (Postal "
                                     "Code) list in order to continue."
                                   : "You must enter the Excel range or name of your zip code "
                                     "list in order to continue.",
                               txtZipCode2);
        // The target may be typed text or a reference; the list box must be a reference and is
        // written bare, since typed text is not quoted here.
        std::string target = RefOrQuoted(txtZipCode1.Text());
        if (!IsRangeRef(txtZipCode2.Text()))
            return MissingData(Canada_flg
                                   ? "You must enter a valid Excel range or name of your Zip "
                                     "(Postal Code) list in order to continue."
                                   : "You must enter a valid Excel range or name of your zip "
                                     "code list in order to continue.",
                               txtZipCode2);
        int16_t code = cmbDistanceIn.ListIndex();
        // The choice is stored before the formula is written, so the next opening of the dialog
        // shows it again.
        DialogSettings().SetClosestZip(code);
        // For example, target 10001, list B2:B50 and "2nd Closest Zip Code" (4) give
        // =QIPClosestZip("10001",4,B2:B50).
        WriteFormula("=QIPClosestZip(" + target + "," + std::to_string(code) + "," +
                     txtZipCode2.Text() + ")");
    });
}

}  // namespace qip
