// The data feed dialog: a typed data index and one field of the feed give one lookup formula,
// or a web-map hyperlink for the map fields of the ZIP feeds.
#include "dialogs/formula_dialogs.h"
#include "getdata/get_data.h"
#include "getdata/mod_data_fields.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace qip {

using runtime::Ref;
using runtime::Variant;

namespace {

// Adds the web-map hyperlink of the field to the active cell; any other "Map -" field adds
// nothing.
void AddMapLink(excel::Application& app, const std::string& field, const std::string& code) {
    // The address and text stay empty until one of the two known map fields sets them, and any
    // other field returns before a hyperlink is added. For example, field "Map - MapQuest" with
    // code 10001 gives the address kMapQuestHost + "/maps?zipcode=10001" and the text "MapQuest
    // Map for 10001".
    std::string address, text;
    if (field == "Map - Google") {
        address = std::string(kGoogleMapsHost) + "/maps?f=q&hl=en&geocode=&q=" + code;
        text = "Google Map for " + code;
    } else if (field == "Map - MapQuest") {
        address = std::string(kMapQuestHost) + "/maps?zipcode=" + code;
        text = "MapQuest Map for " + code;
    } else {
        return;
    }
    // Excel's Hyperlinks.Add takes the anchor, address, sub-address, screen tip and text to
    // display; only the anchor, address and shown text are given here.
    app.ActiveSheet()->Hyperlinks()->Add(app.ActiveCell(), address, Variant::Missing(),
                                         Variant::Missing(), Variant(text));
}

}  // namespace

frmInsertCFData::frmInsertCFData() : FormulaDialogForm("frmInsertCFData") {
    StandardButtons(cmdOK, cmdCancel);
    // A double-click on a field runs the same action as OK, so the field is inserted at once.
    cmdOK.Click.Connect([this] { OkAction(); });
    ListView1.DblClick.Connect([this] { OkAction(); });
}

void frmInsertCFData::Designer() {
    // The caption is left empty here because LoadFields sets it from the feed once DataFeed is
    // known.
    DialogWindow("", false, 5430, 5685);
    Frame3.Caption("Data Index");
    Frame3.Font(forms::MakeFont("MS Sans Serif", 8.25, true));
    Frame3.Move(118, 0, 3728, 735);
    txtDataIndex.Move(120, 240, 3500, 345);
    ListView1.Move(120, 840, 3728, 4605);
    cmdOK.Move(3960, 90, 1335, 405);
    cmdCancel.Move(3960, 600, 1335, 405);
}

std::string frmInsertCFData::FeedFunction() const {
    // The basic ZIP feed writes formulas that call QIPZipCode; every other feed calls a function
    // of its own name, e.g. DataFeed "QIPZipCodeBasic" gives "=QIPZipCode(...)".
    return DataFeed == "QIPZipCodeBasic" ? "QIPZipCode" : DataFeed;
}

void frmInsertCFData::LoadFields() {
    ListView1.View(forms::lvwReport);
    ListView1.LabelEdit(forms::lvwManual);
    ListView1.LabelWrap(true);
    ListView1.MultiSelect(false);
    ListView1.ColumnHeaders().Add(std::nullopt, "", "Available Fields", 3250, forms::lvwColumnLeft);
    Caption("Insert " + FeedFunction() + " Data");
    // Needs objExcel set first; the active cell's value prefills the index, and an error value in
    // the cell raises here rather than filling the box.
    txtDataIndex.Text(CellValueText(objExcel->ActiveCell()->Value()));
    LoadFieldList(ListView1, DataFeed);
    // Selecting the whole text lets typing replace the prefilled index; the length 1000 only has
    // to exceed the text's length.
    txtDataIndex.SelStart(0);
    txtDataIndex.SelLength(1000);
    // No field starts selected, so OK without a pick stops at the missing data message instead of
    // inserting whichever field came first.
    for (const Ref<forms::ListItem>& item : ListView1.ListItems()) item->Selected(false);
    ListView1.SelectedItem(nullptr);
}

void frmInsertCFData::OkAction() {
    RunOk([&] {
        std::string index = txtDataIndex.Text();
        // Each return ends the RunOk body with the dialog still shown, so the user can correct the
        // box that got the focus.
        if (index.empty()) return MissingData("Please enter a valid data index.", txtDataIndex);
        Ref<forms::ListItem> item = ListView1.SelectedItem();
        if (!item) return MissingData("Please select a data item in the list box.", ListView1);

        std::string argument, mapCode;
        // A reference goes into the formula bare, but the map link needs fixed text, so the code
        // is read from what the referenced cell shows; e.g. index A2 showing 10001 gives argument
        // A2 and map code "10001".
        if (IsRangeRef(index)) {
            argument = index;
            mapCode = runtime::CStr(objExcel->Range(index)->Text());
        } else {
            argument = FormulaText(index);
            mapCode = index;
        }
        std::string field = item->Text();
        // For example, feed QIPZipCodeBasic, index 10001 and field "City" give
        // =QIPZipCode("10001","City").
        std::string formula =
            "=" + FeedFunction() + "(" + argument + "," + FormulaText(field) + ")";
        // InStr counts from 1, so any field containing "Map -" takes the hyperlink branch and the
        // cell gets no formula.
        if (runtime::InStr(field, "Map -") > 0) {
            try {
                AddMapLink(*objExcel, field, mapCode);
            } catch (const runtime::Error& e) {
                forms::MsgBox(e.Description(), forms::vbOKOnly);
            }
        } else {
            objExcel->ActiveCell()->SetValue(Variant(formula));
        }
        Hide();
    });
}

}  // namespace qip
