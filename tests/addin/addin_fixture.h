#pragma once
// The add-in loaded by a host stand-in in this process: the add-in's classes are served from
// the test binary, so the test can look inside them and stand in for what the commands open.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "addin/cls_excel.h"
#include "addin/connect.h"
#include "addin/parts.h"
#include "platform/excel/excel.h"
#include "platform/forms/forms.h"

namespace addintest {

// What the commands asked of the parts below the add-in (faked in its parts table), in order:
// "RunRowcaster Repeat=0", "Load frmX", "objExcel", "DataFeed=QIPTract", "LoadFields",
// "Loadvars", "Show", "Unload frmX", "Settings Show", ...
std::vector<std::string>& Calls();
// Set to make the next calls fail or act.
struct PartsBehaviour {
    std::function<void(runtime::Ref<excel::Application>&, bool&)> runRowcaster;  // after recording
    std::string failOn;  // a call ("LoadFields", "Load frmX", "Show") that raises
    runtime::Error failure{5};
};
PartsBehaviour& Behaviour();
// The map pictures' MapPoint object, released by the add-in at disconnection.
runtime::Ref<runtime::Object>& MapPoint();

// The cell menu's items and the toolbar as indented lines: caption (tooltip for a toolbar
// button without one), then " [disabled]" and " [hidden]" where they apply.
std::string Tree(const runtime::Ref<excel::CommandBarControls>& controls, int depth = 0);

class AddinTest : public ::testing::Test {
  public:
    void SetUp() override;
    void TearDown() override;

    // Installs fixture databases ("full", "basic", ...; "" for none).
    void Databases(const std::string& variant);
    // Starts the host with the add-in registered for start-up and one workbook open.
    void Start(const std::string& version = "16.0");
    // Registers a stand-in of the worksheet-function library under its ProgID.
    void RegisterFunctionLibrary();

    qip::Connect& Connection();
    qip::clsExcel& Addin() { return Connection().objAddin(); }
    runtime::Ref<excel::CommandBar> Toolbar();
    runtime::Ref<excel::CommandBarPopup> CellPopup();  // the first popup of "cell" of the add-in
    int CountCaption(const runtime::Ref<excel::CommandBarControls>& controls,
                     const std::string& caption);
    // Clicks a control by caption path, as the user does.
    void Click(const std::string& path);
    // Puts a value into the active cell (A1 by default).
    void Cell(const runtime::Variant& value, const std::string& address = "A1");

    runtime::Ref<excel::Application> app;
    forms::ScriptedUser user{[this](const std::string& m) { ADD_FAILURE() << m; }};

  private:
    std::vector<uint32_t> cookies_;
};

}  // namespace addintest
