// The steps of an xlhost command line for the scripted user, one argument per line (an option,
// then its value), played on a small dialog as the host plays them on the add-in's dialogs.
#include <stdexcept>

#include "fuzz/home.h"
#include "platform/forms/forms.h"

namespace {

class frmFuzz : public forms::Form {
  public:
    frmFuzz() : Form("frmFuzz") {
        cmdOK.Click.Connect([this] { Hide(); });
    }
    forms::TextBox Text1{*this, "Text1"};
    forms::ComboBox Combo1{*this, "Combo1"};
    forms::CheckBox Check1{*this, "Check1"};
    forms::ListView ListView1{*this, "ListView1"};
    forms::CommandButton cmdOK{*this, "cmdOK"};

  protected:
    void Form_Load() override {
        for (const char* item : {"City", "State", "County"}) {
            Combo1.AddItem(item);
            ListView1.ListItems().Add(std::nullopt, "", item);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args = fuzz::Lines(data, size, 64);
    forms::ScriptedUser user({}, /*strict=*/false);
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        const std::string& option = args[i];
        if (!forms::IsCommandLineStepOption(option)) continue;
        std::string value = args[++i];
        // Pictures land in the private home, never elsewhere on the disk.
        if (option == "--snapshot") {
            size_t eq = value.find('=');
            if (value.find('/') != std::string::npos) continue;
            if (eq != std::string::npos && eq + 1 < value.size())
                value.insert(eq + 1, fuzz::Home().string() + "/");
        }
        try {
            forms::AddCommandLineStep(user, option, value);
        } catch (const std::invalid_argument&) {
        }
    }
    auto form = runtime::Make<frmFuzz>();
    form->Show(forms::vbModal);
    form->Unload();
    forms::MsgBox("Done?", forms::vbYesNo, "QIPLarkspan");
    return 0;
}
