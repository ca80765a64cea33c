#include "settings/datawarn.h"

#include "platform/system/system.h"
#include "runtime/convert.h"
#include "settings/store.h"

namespace qip {

bool DataWarnPending = false;

namespace {
constexpr double kDataWarnAgeDays = 183;
}  // namespace

std::string DataWarnText(const std::string& lastUpdate) {
    return "Your U.S. zip code database is at least 6 months out of date and was last updated on " +
           lastUpdate +
           ".   Approximately 10% of all zip codes change each year.  Please log-on to your " +
           kDataWarnSiteName + " online account to obtain updates or contact " +
           kDataWarnSupportEmail + ".";
}

void CheckDataAge() {
    if (!DataWarnPending) return;
    try {
        clsSettings& store = *SettingsStore;
        std::string seen = store.DataWarnDate();
        std::string lastUpdate = store.DataLastUpdate();
        if (seen != lastUpdate) {
            store.SetDataWarnDate(store.DataLastUpdate());
            store.SetDataWarn(-1);
        }
        // Only -1 is on: a flag whose stored text does not convert answers the value of this
        // object's last let, which may be 1.
        bool enabled = store.DataWarn() == -1;
        runtime::Date now = sys::Now();
        // Converted whether or not the reminder is on: a date that does not convert ends the check.
        runtime::Date seenDate = runtime::CDate(runtime::Variant(store.DataWarnDate()));
        double age = now.serial - seenDate.serial;
        if (enabled && age > kDataWarnAgeDays) {
            auto notice = runtime::Make<frmDataWarn>();
            notice->Load();
            notice->Show(forms::vbModal);
            if (notice->IsLoaded()) {
                notice->Hide();
                notice->Unload();
            }
        }
    } catch (...) {
        // A database that cannot be read, a date that does not convert or a notice that fails to
        // load ends the check quietly; the command goes on.
    }
    DataWarnPending = false;
}

frmDataWarn::frmDataWarn() : Form("frmDataWarn") {
    Command1.Click.Connect([this] { Command1_Click(); });
}

void frmDataWarn::Designer() {
    Caption("Zip Code Database Update Available");
    BorderStyle(forms::vbFixedDouble);
    ControlBox(false);
    MinButton(false);
    MaxButton(false);
    ShowInTaskbar(false);
    StartUpPosition(forms::vbStartUpScreen);
    ClientSize(6150, 3195);
    Label1.Font(forms::MakeFont("MS Sans Serif", 9.75, true));
    Label1.Move(180, 300, 5715, 1755);
    Check1.Caption("Don't show this notice again");
    Check1.Move(210, 2730, 2805, 315);
    Command1.Caption("OK");
    Command1.Move(2160, 2160, 1755, 495);
}

void frmDataWarn::Form_Load() {
    Label1.Caption(DataWarnText(SettingsStore->DataLastUpdate()));
}

void frmDataWarn::Command1_Click() {
    SettingsStore->SetDataWarn(Check1.Value() == forms::vbChecked ? 0 : 1);
    Hide();
    Unload();
}

}  // namespace qip
