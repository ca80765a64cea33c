#pragma once
// clsExcel: the add-in's presence in Excel. It holds the application as an event source, builds
// and owns the toolbar "QIPLarkspanToolbar" and the cell-menu popup "QIPLarkspan Functions...",
// and holds the button members whose Click handlers are the add-in's commands.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/excel/excel.h"
#include "runtime/dispatch.h"

namespace qip {

// A CommandBarButton member with its Click event bound to a handler: assigning a control moves
// the binding to it, assigning Nothing ends it.
class BoundButton {
  public:
    using Handler = std::function<void(runtime::Ref<excel::CommandBarButton>, bool&)>;
    explicit BoundButton(Handler handler) : handler_(std::move(handler)) {}
    ~BoundButton() { Unbind(); }
    BoundButton(const BoundButton&) = delete;
    BoundButton& operator=(const BoundButton&) = delete;

    // A control that is not a button raises 13.
    BoundButton& operator=(const runtime::Ref<excel::CommandBarControl>& control);
    BoundButton& operator=(const runtime::Ref<excel::CommandBarButton>& button);
    BoundButton& operator=(std::nullptr_t);

    excel::CommandBarButton* operator->() const { return button_.operator->(); }
    const runtime::Ref<excel::CommandBarButton>& get() const { return button_; }
    explicit operator bool() const { return bool(button_); }

  private:
    void Unbind();
    Handler handler_;
    runtime::Ref<excel::CommandBarButton> button_;
    uint64_t token_ = 0;
};

class clsExcel : public runtime::Object {
  public:
    clsExcel();
    ~clsExcel() override;

    // Start-up and shutdown (internal, called by Connect).
    void InitializeAddin(const runtime::Ref<excel::Application>& Application,
                         const std::string& ProgId);
    void ShutdownAddin();

    // Rebuilds the cell-menu popup and the "Formulas" copy (public on _clsExcel).
    void ResetRightClickMenu();

    void BuildToolbar();
    void AddCellMenuPopup(const std::string& Caption);
    void objExcel_WindowActivate(const runtime::Ref<excel::Workbook>& Wb,
                                 const runtime::Ref<excel::Window>& Wn);

    // ---- Click handlers ----
    using Ctrl = runtime::Ref<excel::CommandBarButton>;
    void objMain_Click(Ctrl, bool& CancelDefault);
    void objRepeat_Click(Ctrl, bool& CancelDefault);
    void objSettings_Click(Ctrl, bool& CancelDefault);
    void objHelp_Click(Ctrl, bool& CancelDefault);
    void objQuickStartGuide_Click(Ctrl, bool& CancelDefault);
    void objWebsite_Click(Ctrl, bool& CancelDefault);
    void objRC_Repeat_Click(Ctrl, bool& CancelDefault);
    void objRC_ZipCode_Click(Ctrl, bool&) { InsertDataFunction("QIPZipCode"); }
    void objRC_AreaCode_Click(Ctrl, bool&) { InsertDataFunction("QIPAreaCode"); }
    void objRC_State_Click(Ctrl, bool&) { InsertDataFunction("QIPState"); }
    void objRC_County_Click(Ctrl, bool&) { InsertDataFunction("QIPCounty"); }
    void objRC_City_Click(Ctrl, bool&) { InsertDataFunction("QIPCity"); }
    void objRC_Census_Click(Ctrl, bool&) { InsertDataFunction("QIPCensus"); }
    void objRC_Census2_Click(Ctrl, bool&) { InsertDataFunction("QIPCensus2"); }
    void objRC_Census2010_Click(Ctrl, bool&) { InsertDataFunction("QIPCensus2010"); }
    void objRC_ACSCBSA_Click(Ctrl, bool&) { InsertDataFunction("QIPACSCBSA"); }
    void objRC_ACSZCTA_Click(Ctrl, bool&) { InsertDataFunction("QIPACSZCTA"); }
    void objRC_ACSCounty_Click(Ctrl, bool&) { InsertDataFunction("QIPACSCounty"); }
    void objRC_ACSPlace_Click(Ctrl, bool&) { InsertDataFunction("QIPACSPlace"); }
    void objRC_ACSState_Click(Ctrl, bool&) { InsertDataFunction("QIPACSState"); }
    void objRC_Tract_Click(Ctrl, bool&) { InsertDataFunction("QIPTract"); }
    void objRC_CBSA_Click(Ctrl, bool&) { InsertDataFunction("QIPCBSA"); }
    void objRC_ZipCodeDistance_Click(Ctrl, bool& CancelDefault);
    void objRC_Route_Click(Ctrl, bool& CancelDefault);
    void objRC_Locate_Click(Ctrl, bool& CancelDefault);
    void objRC_ZipCodeRadius_Click(Ctrl, bool& CancelDefault);
    void objRC_FindZip_Click(Ctrl, bool& CancelDefault);
    void objRC_DistanceWP_Click(Ctrl, bool& CancelDefault);
    void objRC_ClosestZip_Click(Ctrl, bool& CancelDefault);
    void objRC_ZipList_Click(Ctrl, bool& CancelDefault);

    // ---- members, in declaration order ----
    runtime::Ref<excel::CommandBarPopup> objFormulasPopup;
    runtime::Ref<excel::CommandBarPopup> objCellPopup;
    runtime::Ref<excel::CommandBarControl> objFeedsPopup;
    std::string AddinProgId;
    runtime::Ref<excel::CommandBar> objToolbar;
    float ExcelVersion = 0;
    BoundButton objMain, objRepeat, objSettings, objHelp, objQuickStartGuide, objWebSite;
    BoundButton objRC_Repeat, objRC_ZipCode, objRC_AreaCode, objRC_State, objRC_County, objRC_City,
        objRC_Census, objRC_Census2, objRC_Census2010, objRC_ACSCBSA, objRC_ACSZCTA,
        objRC_ACSCounty, objRC_ACSPlace, objRC_ACSState, objRC_Tract, objRC_CBSA,
        objRC_ZipCodeDistance, objRC_Route, objRC_Locate, objRC_ZipCodeRadius, objRC_FindZip,
        objRC_DistanceWP, objRC_ClosestZip, objRC_ZipList;
    const runtime::Ref<excel::Application>& objExcel() const { return objExcel_; }

    runtime::Variant Invoke(std::string_view name, runtime::CallKind kind,
                            std::span<runtime::Variant> args) override;
    std::vector<runtime::MemberInfo> Members() const override;
    std::string TypeName() const override { return "clsExcel"; }

  private:
    // Binds the application's events to this object (Nothing unbinds).
    void SetObjExcel(const runtime::Ref<excel::Application>& app);
    // Steps shared by start-up and ResetRightClickMenu.
    void BuildCellMenu(bool startup);
    void ApplyTableRules();
    void InsertDataFunction(const std::string& feed);
    // The active-cell test: full (Get Data, Repeat) or short (data items).
    bool ActiveCellHoldsIndex(bool full);
    // Wraps a handler: keeps this object alive while it runs and lets nothing reach Office.
    BoundButton::Handler Bind(void (clsExcel::*handler)(Ctrl, bool&));

    runtime::Ref<excel::Application> objExcel_;
    uint64_t windowActivateToken_ = 0;
};

// ExcelVersion from the host's version text, read with "." as the decimal separator whatever
// the locale; raises 13 when the text is not a number.
float ParseExcelVersion(const std::string& text);

// Texts of the add-in.
inline constexpr const char* kToolbarName = "QIPLarkspanToolbar";
inline constexpr const char* kCellPopupCaption = "QIPLarkspan Functions...";
inline constexpr const char* kFeedsPopupCaption = "Additional Data Feeds";
inline constexpr const char* kFormulasCaption = "Formulas";
inline constexpr const char* kFunctionLibraryProgId = "QIPLarkspanCF.Connect";
// The product's web site (scheme and host).
// The product site of our own name (the example domain: no one else's site is opened).
inline constexpr const char* kProductSite = "https://www.quillmark.example";

}  // namespace qip
