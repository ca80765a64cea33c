// The Get Data dialog: its form, the feed list, the restored selection, the feed change and the
// Get Data, Cancel and Settings buttons.
#include "getdata/frm_main.h"

#include "getdata/banner.h"
#include "getdata/frm_main_settings.h"
#include "getdata/get_data.h"
#include "getdata/mod_data_fields.h"
#include "platform/system/system.h"
#include "runtime/convert.h"
#include "runtime/strings.h"
#include "settings/store.h"

namespace qip {

using runtime::IgnoreErrors;
using runtime::Ref;
using runtime::Variant;

namespace {

// The selected list shows a spacer as kBlankText and marks it with kSpacer as its Tag. kSpacer is
// also the word a spacer takes in the stored field list, so spacers are known by their Tag, not by
// their text.
constexpr const char* kBlankText = "- - -";
constexpr const char* kSpacer = "SPACER";

}  // namespace

// Only the two 2000 census feeds have a shown text that differs from the feed name.
// ShownTextToFeed undoes it, so "QIPCensus" becomes "QIPCensus (2000)" and maps back to
// "QIPCensus". Any other name passes through both functions unchanged.
std::string FeedToShownText(const std::string& feed) {
    if (feed == "QIPCensus") return "QIPCensus (2000)";
    if (feed == "QIPCensus2") return "QIPCensus2 (2000)";
    return feed;
}

std::string ShownTextToFeed(const std::string& shown) {
    if (shown == "QIPCensus (2000)") return "QIPCensus";
    if (shown == "QIPCensus2 (2000)") return "QIPCensus2";
    return shown;
}

frmMain::frmMain() : Form("frmMain") {
    struct ButtonDef {
        kpButtons_H& button;
        const char* caption;
    };
    // Each button's caption goes into its stored properties, before the Get Data button gets its
    // own font and colours below.
    for (const ButtonDef& b :
         {ButtonDef{cmdOK, "Get Data"}, ButtonDef{cmdSettings, "Settings"},
          ButtonDef{cmdCancel, "Cancel"}, ButtonDef{cmdAdd, "Add"},
          ButtonDef{cmdAddBlank, "Add Blank"}, ButtonDef{cmdRemove, "Remove"},
          ButtonDef{cmdAddAll, "Add All"}, ButtonDef{cmdRemoveAll, "Remove All"},
          ButtonDef{cmdMoveUp, "h"}, ButtonDef{cmdMoveDown, "i"}})
        StoreDialogButton(b.button.Stored(), b.caption);
    // Get Data stands out in a larger orange caption; the arrows are symbol-font glyphs.
    cmdOK.Stored().WriteProperty("Font", Variant(forms::MakeFont("MS Sans Serif", 9.75, true)));
    cmdOK.Stored().WriteProperty("cFore", int32_t{33023});
    cmdOK.Stored().WriteProperty("cFHover", int32_t{33023});
    for (kpButtons_H* arrow : {&cmdMoveUp, &cmdMoveDown})
        arrow->Stored().WriteProperty("Font", Variant(forms::MakeFont("Wingdings 3", 12, true, 2)));

    cmbDataFeed.Click.Connect([this] { DataFeedClick(); });
    cmdOK.Click.Connect([this] { GetDataClick(); });
    // Cancel is set before Hide, so whoever showed the dialog modally reads True once the show
    // returns.
    cmdCancel.Click.Connect([this] {
        Cancel = true;
        Hide();
    });
    // Loadvars runs first so the settings dialog opens on the stored values.
    cmdSettings.Click.Connect([] {
        MainSettingsForm().Loadvars();
        MainSettingsForm().Show(forms::vbModal);
    });

    cmdAdd.Click.Connect([this] { AddClick(); });
    cmdAddAll.Click.Connect([this] { AddAllClick(); });
    cmdAddBlank.Click.Connect([this] { AddBlankClick(); });
    cmdRemove.Click.Connect([this] { RemoveClick(); });
    cmdRemoveAll.Click.Connect([this] { RemoveAllClick(); });
    cmdMoveUp.Click.Connect([this] { MoveUpClick(); });
    cmdMoveDown.Click.Connect([this] { MoveDownClick(); });
    // Ctrl+A selects every item of the selected list only; the available list gets no such
    // handler.
    ListView2.KeyPress.Connect([this](int16_t& keyAscii) {
        if (keyAscii == 1)  // Ctrl+A
            for (const Ref<forms::ListItem>& item : ListView2.ListItems()) item->Selected(true);
    });
    ListView2.KeyUp.Connect([this](int16_t& keyCode, int16_t) {
        if (keyCode == 46) RemoveHighlighted();  // Delete
    });
    ListView2.MouseUp.Connect([this](int16_t button, int16_t, float, float) {
        if (button == forms::vbRightButton) ShowRightClickMenu();
    });
    // Both lists share one drag-start handler. It clears the outgoing data and puts in DragText of
    // the list the drag came from, which is captured by pointer.
    for (forms::ListView* list : {&ListView1, &ListView2}) {
        list->OLEStartDrag.Connect([list](Ref<forms::DataObject> data, int32_t&) {
            data->Clear();
            data->SetData(Variant(DragText(*list)), forms::vbCFText);
        });
    }
    // Drops are split by target: the available list takes them as a removal, while the selected
    // list also gets the drop point to place the items.
    ListView1.OLEDragDrop.Connect([this](Ref<forms::DataObject> data, int32_t&, int16_t, int16_t,
                                         float, float) { DropOnAvailable(data); });
    ListView2.OLEDragDrop.Connect([this](Ref<forms::DataObject> data, int32_t&, int16_t, int16_t,
                                         float x, float y) { DropOnSelected(data, x, y); });
}

void frmMain::Designer() {
    Caption("QIP Larkspan: Get Data");
    BorderStyle(forms::vbFixedSingle);
    ClientSize(8745, 8040);
    MinButton(false);
    MaxButton(false);
    ShowInTaskbar(false);
    StartUpPosition(forms::vbStartUpWindowsDefault);
    Icon(forms::MakePicture(32, 32, forms::vbPicTypeIcon));

    Picture1.Move(0, 0, 13860, 1125);
    Picture1.BackColor(0x00FFFFFF);
    Picture1.BorderStyle(0);
    // The picture box measures 15 times the banner's pixel size each way: 924 × 15 = 13860 and 75
    // × 15 = 1125.
    Picture1.Picture(
        MakeBanner(924, 75, "Get Data: the fields of a data feed for each code in your list"));

    auto bold = [](double size = 8.25) { return forms::MakeFont("MS Sans Serif", size, true); };
    Frame2.Caption("Select Data Feed");
    Frame2.Font(bold());
    Frame2.Move(60, 1200, 3645, 885);
    cmbDataFeed.Style(forms::vbComboDropdownList);
    cmbDataFeed.Move(120, 240, 3405, 315);
    Frame3.Caption("First Index Location");
    Frame3.Font(bold());
    Frame3.Move(3750, 1200, 1965, 885);
    txtFirstIndexLocation.Move(120, 240, 1695, 345);

    cmdOK.Move(7320, 1170, 1335, 405);
    cmdSettings.Move(5910, 1680, 1335, 405);
    cmdCancel.Move(7320, 1680, 1335, 405);

    Frame1.Caption("Data Fields:");
    Frame1.Font(bold());
    Frame1.Move(60, 2190, 8595, 5805);
    ListView1.Move(60, 660, 4005, 4605);
    ListView2.Move(4140, 660, 4005, 4605);
    // Both lists start drags on their own but take drops manually, so the OLEDragDrop handlers
    // connected in the constructor receive every drop.
    for (forms::ListView* list : {&ListView1, &ListView2}) {
        list->OLEDragMode(forms::ccOLEDragAutomatic);
        list->OLEDropMode(forms::ccOLEDropManual);
        list->HideSelection(false);
        list->FullRowSelect(true);
    }
    cmdAdd.Move(1080, 240, 885, 405);
    cmdAddBlank.Move(2010, 240, 1335, 405);
    cmdRemove.Move(4830, 240, 1335, 405);
    cmdAddAll.Move(2010, 5280, 1335, 405);
    cmdRemoveAll.Move(4830, 5280, 1335, 405);
    cmdMoveUp.Move(8160, 2250, 345, 405);
    cmdMoveDown.Move(8160, 2670, 345, 405);
    struct Arrow {
        forms::Label& label;
        const char* glyph;
        double left, top;
    };
    for (const Arrow& a : {Arrow{Label3, "g", 3390, 330}, Arrow{Label4, "f", 4320, 330},
                           Arrow{Label5, "I", 3390, 5370}, Arrow{Label6, "H", 4320, 5370}}) {
        a.label.Caption(a.glyph);
        a.label.Alignment(forms::vbCenter);
        a.label.Font(forms::MakeFont("Wingdings 3", 12, true, 2));
        a.label.Move(a.left, a.top, 375, 285);
    }
    // The image list is cleared first, so the two keyed images are added to an empty list.
    ImageList1.Clear();
    ImageList1.Add(std::nullopt, "ADDBLANK", forms::MakePicture(16, 16));
    ImageList1.Add(std::nullopt, "REMOVE", forms::MakePicture(16, 16));
}

void frmMain::Form_Load() {
    sys::DoEvents();
}

void frmMain::Form_Activate() {
    sys::DoEvents();
}

// Any closing of the window counts as a cancel and forgets the start cell. The form is hidden, and
// the caller reads Cancel as it does after the Cancel button.
void frmMain::Form_QueryUnload(int16_t&, int16_t) {
    Cancel = true;
    StartCell = nullptr;
    Hide();
}

// Order matters here. StartCell is reset to null before the Range lookup, so a failed lookup
// leaves it null rather than stale. LoadingFields stays True while the feed box is refilled and
// set, which makes DataFeedClick return at once and not clear the restored selection. The
// available fields then load for the feed the box ends on. That last load is outside IgnoreErrors,
// so its errors reach the caller.
void frmMain::LoadFields(std::string FirstIndexLocation, std::string) {
    struct Heading {
        forms::ListView& list;
        const char* text;
    };
    for (const Heading& h :
         {Heading{ListView1, "Available Fields"}, Heading{ListView2, "Fields Selected"}}) {
        IgnoreErrors([&] {
            h.list.View(forms::lvwReport);
            h.list.LabelEdit(forms::lvwManual);
            h.list.LabelWrap(true);
            h.list.MultiSelect(true);
            h.list.ColumnHeaders().Add(std::nullopt, "", h.text, 3750, forms::lvwColumnLeft);
        });
    }
    IgnoreErrors([&] { txtFirstIndexLocation.Text(FirstIndexLocation); });
    StartCell = nullptr;
    IgnoreErrors([&] { StartCell = objExcel->Range(FirstIndexLocation); });
    LoadingFields = true;
    IgnoreErrors([&] {
        ListView1.ListItems().Clear();
        ListView2.ListItems().Clear();
    });
    IgnoreErrors([&] { FillDataFeedList(); });
    IgnoreErrors([&] { RestoreSelectedFields(); });
    LoadFieldListOrName(ListView1, ShownTextToFeed(cmbDataFeed.Text()));
    LoadingFields = false;
}

// With premium tables, the list holds the feeds whose tables the settings report and starts on
// QIPZipCode; the census feeds go in under their shown texts. Without premium tables,
// QIPZipCodeBasic is the only choice.
void frmMain::FillDataFeedList() {
    cmbDataFeed.Clear();
    clsSettings& settings = GetDataSettings();
    if (settings.HasPremiumDataTables()) {
        cmbDataFeed.AddItem("QIPZipCode");
        cmbDataFeed.AddItem("QIPAreaCode");
        cmbDataFeed.AddItem("QIPState");
        if (settings.HasCountyTable()) {
            cmbDataFeed.AddItem("QIPCounty");
            cmbDataFeed.AddItem("QIPCity");
        }
        cmbDataFeed.AddItem("QIPCBSA");
        if (settings.HasCensus2010Table()) cmbDataFeed.AddItem("QIPCensus2010");
        if (settings.HasCensusTable()) {
            cmbDataFeed.AddItem("QIPCensus (2000)");
            cmbDataFeed.AddItem("QIPCensus2 (2000)");
        }
        if (settings.HasTractData()) cmbDataFeed.AddItem("QIPTract");
        if (settings.HasACSTable()) {
            cmbDataFeed.AddItem("QIPACSCBSA");
            cmbDataFeed.AddItem("QIPACSCounty");
            cmbDataFeed.AddItem("QIPACSPlace");
            cmbDataFeed.AddItem("QIPACSState");
            if (settings.HasZCTATable()) cmbDataFeed.AddItem("QIPACSZCTA");
        }
        cmbDataFeed.Text("QIPZipCode");
    } else {
        cmbDataFeed.AddItem("QIPZipCodeBasic");
        cmbDataFeed.Text("QIPZipCodeBasic");
    }
    cmbDataFeed.Enabled(true);
}

// With a stored count of zero, the defaults from FillDataFeedList stay as they are. Otherwise the
// stored feed is shown and each stored piece becomes a selected item. Empty pieces are skipped, so
// the trailing comma of "City,SPACER," yields just two items. Spacers are tagged kSpacer and every
// other item gets the feed name as its tag.
void frmMain::RestoreSelectedFields() {
    clsSettings& settings = GetDataSettings();
    int32_t count = 0;
    IgnoreErrors([&] { count = settings.NumberOfFields(); });
    if (count == 0) return;
    IgnoreErrors([&] {
        std::string feed = settings.DataFeed();
        if (!feed.empty()) cmbDataFeed.Text(FeedToShownText(feed));
    });
    IgnoreErrors([&] {
        std::string feed = settings.DataFeed();
        for (const std::string& piece : runtime::Split(settings.FieldList(), ",")) {
            if (piece.empty()) continue;
            Ref<forms::ListItem> item = ListView2.ListItems().Add();
            if (piece == kSpacer) {
                item->Text(kBlankText);
                item->Tag(kSpacer);
            } else {
                item->Text(piece);
                item->Tag(feed);
            }
        }
    });
}

// A change of feed empties both lists, so fields chosen for the old feed are dropped before the
// new feed's fields load.
void frmMain::DataFeedClick() {
    if (LoadingFields) return;
    LoadingFields = true;
    IgnoreErrors([&] {
        ListView1.ListItems().Clear();
        ListView2.ListItems().Clear();
    });
    LoadFieldListOrName(ListView1, ShownTextToFeed(cmbDataFeed.Text()));
    LoadingFields = false;
}

// Only a request that passes ValidateRequest is saved. Each non-empty item adds its text, or
// kSpacer when tagged as a spacer, followed by a comma. For example, "Population", a blank and
// "City" give "Population,SPACER,City," with a count of 3. Cancel turns False only on this path.
void frmMain::GetDataClick() {
    if (!ValidateRequest()) return;
    std::string fieldList;
    int32_t entries = 0;
    for (const Ref<forms::ListItem>& item : ListView2.ListItems()) {
        if (item->Text().empty()) continue;
        fieldList += (item->Tag() == kSpacer ? std::string(kSpacer) : item->Text()) + ",";
        ++entries;
    }
    clsSettings& settings = GetDataSettings();
    settings.SetFieldList(fieldList);
    settings.SetNumberOfFields(entries);
    Cancel = false;
    Hide();
}

// Every call returns the same default instance, so the run and the dialog's own handlers share one
// form and its state.
frmMain& MainForm() {
    return forms::DefaultInstance<frmMain>();
}

}  // namespace qip
