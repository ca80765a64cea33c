#pragma once
// Headless forms and controls with the run time's semantics, message boxes, and the user
// interface driver that modal forms and message boxes hand over to.
//
// A dialog is a class derived from Form with its controls as members, each constructed with the
// form, its name and (optionally) its container:
//
//   class frmExample : public forms::Form {
//   public:
//       frmExample() : Form("frmExample") {
//           cmdOK.Click.Connect([this] { Hide(); });
//       }
//       forms::Frame Frame1{*this, "Frame1"};
//       forms::OptionButton opt1{*this, "opt1", &Frame1};
//       forms::CommandButton cmdOK{*this, "cmdOK"};
//   protected:
//       void Designer() override { Caption("Example"); cmdOK.Caption("OK"); }
//       void Form_Load() override { ... }
//   };
//
// Designer() sets the design-time properties; it runs at every load, before Form_Load. Unload
// destroys the windows and puts every control back to its empty state, so a form loaded again
// starts as its definition says. Every form and control has a window in platform/win32.
// Positions and sizes are in twips (15 to a pixel); mouse positions of user controls in pixels.
//
// The layer's headers, each with one topic; test hooks are in testing.h.
#include "platform/forms/control.h"
#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "platform/forms/listview.h"
#include "platform/forms/user_control.h"
#include "platform/forms/user_interface.h"
