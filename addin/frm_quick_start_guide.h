#pragma once
// frmQuickStartGuide: the modeless window that shows the product's quick start guide page in a
// web browser under a banner with an OK button.
#include "controls/kp_buttons.h"
#include "platform/forms/forms.h"

namespace qip {

class frmQuickStartGuide : public forms::Form {
  public:
    frmQuickStartGuide();

    forms::PictureBox Picture1{*this, "Picture1"};
    kpButtons_H cmdOK{*this, "cmdOK", &Picture1};
    forms::WebBrowser WB{*this, "WB"};

  protected:
    void Designer() override;
    void Form_Load() override;
    void Form_Resize() override;
};

// What the browser shows where the guide's page cannot be reached.
inline constexpr const char* kGuideElsewhere = "The quick start guide is on the product's web site";

// The window's single instance (loaded by Show, destroyed by Unload).
frmQuickStartGuide& QuickStartGuide();
// Unloads the window when it is open; any failure is ignored.
void CloseQuickStartGuide() noexcept;

}  // namespace qip
