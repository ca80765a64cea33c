#pragma once
// The data-age reminder: at most once per run of the add-in, the first data or formula command
// checks the age of the postal-code data and shows the notice frmDataWarn when the data is more
// than 183 days old and the reminder is on.
#include <string>

#include "platform/forms/forms.h"

namespace qip {

// True from the add-in's start-up until the first check of the run.
extern bool DataWarnPending;

// The check; reads the add-in's SettingsStore. Raises nothing.
void CheckDataAge();

// Where the notice sends the user for updates.
inline constexpr const char* kDataWarnSiteName = "Quillmark";
inline constexpr const char* kDataWarnSupportEmail = "support@quillmark.example";

// The notice text for a database last updated on lastUpdate.
std::string DataWarnText(const std::string& lastUpdate);

// The notice: loaded, shown modally, hidden and unloaded by CheckDataAge only.
class frmDataWarn : public forms::Form {
  public:
    frmDataWarn();
    forms::Label Label1{*this, "Label1"};
    forms::CheckBox Check1{*this, "Check1"};
    forms::CommandButton Command1{*this, "Command1"};

  protected:
    void Designer() override;
    void Form_Load() override;

  private:
    void Command1_Click();
};

}  // namespace qip
