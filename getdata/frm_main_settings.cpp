/*
 * Settings dialog of the Get Data command, bound to the settings object that GetDataSettings
 * returns. Designer lays out the frames, the two option pairs, the check boxes and the buttons.
 * Loadvars loads the form and copies the stored preferences into the controls. OK writes the
 * controls back through OKClick and hides the form, while Cancel only hides it. Each showing needs
 * Loadvars first, because the form stays loaded and a cancelled edit would otherwise still be in
 * the controls.
 */
#include "getdata/frm_main_settings.h"

#include "getdata/get_data.h"
#include "settings/store.h"

namespace qip {

frmMainSettings::frmMainSettings() : Form("frmMainSettings") {
    StoreDialogButton(cmdOK.Stored(), "OK");
    StoreDialogButton(cmdCancel.Stored(), "Cancel");
    cmdOK.Click.Connect([this] { OKClick(); });
    cmdCancel.Click.Connect([this] { Hide(); });
}

void frmMainSettings::Designer() {
    Caption("Settings");
    BorderStyle(forms::vbFixedToolWindow);
    ClientSize(4980, 4815);
    MinButton(false);
    MaxButton(false);
    ShowInTaskbar(false);
    StartUpPosition(forms::vbStartUpWindowsDefault);

    auto bold = [] { return forms::MakeFont("MS Sans Serif", 8.25, true); };
    Frame2.Caption("Index List");
    Frame2.Font(bold());
    Frame2.Move(90, 90, 3255, 2205);
    optIndexListOrientation1.Caption("Indices are listed in a column:");
    optIndexListOrientation1.Move(120, 180, 2535, 435);
    optIndexListOrientation2.Caption("Indices are listed in a row:");
    optIndexListOrientation2.Move(120, 1380, 2385, 435);
    // Cells lettered to show the two ways a list can run.
    struct Cell {
        forms::TextBox& box;
        const char* letter;
        double left, top;
    };
    // The lettered boxes draw the two layouts: A above C beside the column option, and A B C side
    // by side beside the row option.
    for (const Cell& c :
         {Cell{Text1, "A", 1050, 510}, Cell{Text2, "C", 1050, 1050}, Cell{Text3, "A", 480, 1740},
          Cell{Text4, "B", 1050, 1740}, Cell{Text5, "C", 1620, 1740}}) {
        c.box.Text(c.letter);
        c.box.Alignment(forms::vbCenter);
        c.box.Move(c.left, c.top, 585, 285);
    }

    Frame3.Caption(" Data Fields Location");
    Frame3.Font(bold());
    Frame3.Move(90, 2430, 3255, 1095);
    optFieldLocations1.Caption("Nearest range (overwrite existing data)");
    optFieldLocations1.Move(120, 240, 3075, 405);
    optFieldLocations2.Caption("Nearest range that does NOT contain data.");
    optFieldLocations2.Move(120, 600, 3075, 465);

    Frame4.Caption("Options");
    Frame4.Font(bold());
    Frame4.Move(120, 3630, 3255, 1095);
    chkShowRowHeading.Caption("Show Row Headings");
    chkShowRowHeading.Move(300, 240, 2625, 375);
    chkUseFormatting.Caption("Use Formatting");
    chkUseFormatting.Move(300, 600, 2655, 375);

    cmdOK.Move(3540, 60, 1335, 405);
    cmdCancel.Move(3540, 570, 1335, 405);
}

void frmMainSettings::Loadvars() {
    // Load comes before any control is set so that the controls exist; the values below then
    // replace whatever a cancelled session left in them.
    Load();
    clsSettings& settings = GetDataSettings();
    // The stored choice is set, then the other option cleared.
    auto choose = [](forms::OptionButton& on, forms::OptionButton& off) {
        on.Value(true);
        off.Value(false);
    };
    // Any stored text other than exactly "Columns", an empty one included, shows the row option;
    // the field location likewise falls back to the no-overwrite option.
    if (settings.IndexListOrientation() != "Columns")
        choose(optIndexListOrientation2, optIndexListOrientation1);
    else
        choose(optIndexListOrientation1, optIndexListOrientation2);
    if (settings.FieldLocations() != "NearestOverwrite")
        choose(optFieldLocations2, optFieldLocations1);
    else
        choose(optFieldLocations1, optFieldLocations2);
    // Any nonzero stored value shows as checked.
    chkShowRowHeading.Value(settings.ShowRowHeadings() != 0 ? forms::vbChecked
                                                            : forms::vbUnchecked);
    chkUseFormatting.Value(settings.UseFormatting() != 0 ? forms::vbChecked : forms::vbUnchecked);
}

void frmMainSettings::OKClick() {
    clsSettings& settings = GetDataSettings();
    // Only the first option of each pair is read, so when neither is on, the row and no-overwrite
    // choices are stored. These strings are the ones Loadvars and the run compare against.
    settings.SetIndexListOrientation(optIndexListOrientation1.Value() ? "Columns" : "Rows");
    settings.SetFieldLocations(optFieldLocations1.Value() ? "NearestOverwrite"
                                                          : "NearestNOOverwrite");
    settings.SetShowRowHeadings(chkShowRowHeading.Value());
    settings.SetUseFormatting(chkUseFormatting.Value());
    Hide();
}

frmMainSettings& MainSettingsForm() {
    return forms::DefaultInstance<frmMainSettings>();
}

}  // namespace qip
