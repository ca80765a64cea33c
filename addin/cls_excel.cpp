/*
 * Builds and maintains the add-in's Excel command bars and wires their buttons to clsExcel's
 * handlers. BoundButton holds one CommandBarButton and its Click connection, so reassigning a
 * member moves the handler to the new control and drops the old link; the constructor gives each
 * member a handler made by Bind. InitializeAddin binds the application, creates the settings store
 * and reads the version, then builds the toolbar and the cell-menu popup. ApplyTableRules sets
 * which popup items are visible and enabled from the settings store's table checks. On version 15
 * or later each window activation deletes and rebuilds both bars, and ShutdownAddin releases the
 * buttons and bars, quits Excel and unbinds the events.
 */
#include "addin/cls_excel.h"

#include <charconv>
#include <cmath>

#include "addin/addin_services.h"
#include "addin/mod_interface.h"
#include "runtime/error.h"
#include "runtime/strings.h"

namespace qip {

using runtime::IgnoreErrors;

using runtime::Ref;
using runtime::Variant;

// ---- BoundButton ------------------------------------------------------------------------

void BoundButton::Unbind() {
    // A token of 0 means no connection. Disconnecting only when both a button and a token exist
    // lets Unbind run on a member that was never assigned, as the destructor and every assignment
    // do.
    if (button_ && token_) button_->Click.Disconnect(token_);
    token_ = 0;
    button_.reset();
}

// Unbinds first, so the old button stops calling the handler even when the new value is null. A
// null button leaves the member empty with token 0.
BoundButton& BoundButton::operator=(const Ref<excel::CommandBarButton>& button) {
    Unbind();
    button_ = button;
    if (button_) token_ = button_->Click.Connect(handler_);
    return *this;
}

// A null control casts to a null button and simply unbinds. A non-null control that is not a
// button raises errTypeMismatch before the current binding is touched.
BoundButton& BoundButton::operator=(const Ref<excel::CommandBarControl>& control) {
    auto button = control.As<excel::CommandBarButton>();
    if (control && !button) runtime::Raise(runtime::errTypeMismatch);
    return *this = button;
}

// ShutdownAddin releases each button and its Click connection this way.
BoundButton& BoundButton::operator=(std::nullptr_t) {
    Unbind();
    return *this;
}

// ---- version ------------------------------------------------------------------------------

float ParseExcelVersion(const std::string& text) {
    // Example: " 16.0 " trims to "16.0" and returns 16.0f. "16.0a" stops before the 'a', so end
    // misses the text's end and raises, as empty or blank text does. "inf" and "nan" parse but
    // fail the isfinite test.
    std::string t = runtime::Trim(text);
    double value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(value))
        runtime::Raise(runtime::errTypeMismatch);
    return static_cast<float>(value);
}

// ---- life cycle -----------------------------------------------------------------------------

clsExcel::clsExcel()
    : objMain(Bind(&clsExcel::objMain_Click)),
      objRepeat(Bind(&clsExcel::objRepeat_Click)),
      objSettings(Bind(&clsExcel::objSettings_Click)),
      objHelp(Bind(&clsExcel::objHelp_Click)),
      objQuickStartGuide(Bind(&clsExcel::objQuickStartGuide_Click)),
      objWebSite(Bind(&clsExcel::objWebsite_Click)),
      objRC_Repeat(Bind(&clsExcel::objRC_Repeat_Click)),
      objRC_ZipCode(Bind(&clsExcel::objRC_ZipCode_Click)),
      objRC_AreaCode(Bind(&clsExcel::objRC_AreaCode_Click)),
      objRC_State(Bind(&clsExcel::objRC_State_Click)),
      objRC_County(Bind(&clsExcel::objRC_County_Click)),
      objRC_City(Bind(&clsExcel::objRC_City_Click)),
      objRC_Census(Bind(&clsExcel::objRC_Census_Click)),
      objRC_Census2(Bind(&clsExcel::objRC_Census2_Click)),
      objRC_Census2010(Bind(&clsExcel::objRC_Census2010_Click)),
      objRC_ACSCBSA(Bind(&clsExcel::objRC_ACSCBSA_Click)),
      objRC_ACSZCTA(Bind(&clsExcel::objRC_ACSZCTA_Click)),
      objRC_ACSCounty(Bind(&clsExcel::objRC_ACSCounty_Click)),
      objRC_ACSPlace(Bind(&clsExcel::objRC_ACSPlace_Click)),
      objRC_ACSState(Bind(&clsExcel::objRC_ACSState_Click)),
      objRC_Tract(Bind(&clsExcel::objRC_Tract_Click)),
      objRC_CBSA(Bind(&clsExcel::objRC_CBSA_Click)),
      objRC_ZipCodeDistance(Bind(&clsExcel::objRC_ZipCodeDistance_Click)),
      objRC_Route(Bind(&clsExcel::objRC_Route_Click)),
      objRC_Locate(Bind(&clsExcel::objRC_Locate_Click)),
      objRC_ZipCodeRadius(Bind(&clsExcel::objRC_ZipCodeRadius_Click)),
      objRC_FindZip(Bind(&clsExcel::objRC_FindZip_Click)),
      objRC_DistanceWP(Bind(&clsExcel::objRC_DistanceWP_Click)),
      objRC_ClosestZip(Bind(&clsExcel::objRC_ClosestZip_Click)),
      objRC_ZipList(Bind(&clsExcel::objRC_ZipList_Click)) {}

// Unbinding here keeps the WindowActivate handler, which captures this, from firing on a destroyed
// object.
clsExcel::~clsExcel() {
    SetObjExcel(nullptr);
}

// The lambda captures a raw this and the member pointer. Errors that a handler does not catch
// itself end here, which is why handlers such as objMain_Click show their own messages.
BoundButton::Handler clsExcel::Bind(void (clsExcel::*handler)(Ctrl, bool&)) {
    return [this, handler](Ctrl ctrl, bool& cancelDefault) {
        Ref<clsExcel> keep(this);
        try {
            (this->*handler)(std::move(ctrl), cancelDefault);
        } catch (...) {
            // A handler without an error trap ends silently; nothing reaches Office.
        }
    };
}

// Disconnects the old application's WindowActivate before replacing it, so at most one connection
// is live. Passing null leaves token 0 and no connection.
void clsExcel::SetObjExcel(const Ref<excel::Application>& app) {
    if (objExcel_ && windowActivateToken_)
        objExcel_->WindowActivate.Disconnect(windowActivateToken_);
    windowActivateToken_ = 0;
    objExcel_ = app;
    if (objExcel_)
        windowActivateToken_ = objExcel_->WindowActivate.Connect(
            [this](Ref<excel::Workbook> wb, Ref<excel::Window> wn) {
                Ref<clsExcel> keep(this);
                try {
                    // Errors from the rebuild are dropped here, so a failed activation never
                    // reaches Excel.
                    objExcel_WindowActivate(wb, wn);
                } catch (...) {
                }
            });
}

// Each step is trapped on its own, so one failure does not stop the rest, but the order matters.
// SetObjExcel must come before the add-in install and version read that use objExcel_.
// BuildToolbar must come before BuildCellMenu, which copies the popup onto objToolbar. If the
// version text does not parse, ExcelVersion stays 0 and the activation rebuild never runs.
void clsExcel::InitializeAddin(const Ref<excel::Application>& Application,
                               const std::string& ProgId) {
    AddinProgId = ProgId;
    IgnoreErrors([&] { SettingsStore = runtime::Make<clsSettings>(); });
    IgnoreErrors([&] { SetObjExcel(Application); });
    // The worksheet-function library is installed at every start-up.
    IgnoreErrors([&] { objExcel_->AddIns()->Add(kFunctionLibraryProgId)->SetInstalled(true); });
    IgnoreErrors([&] { ExcelVersion = ParseExcelVersion(objExcel_->Version()); });
    BuildToolbar();
    // true marks a start-up build: it sets the data-age flag and skips deleting a previous
    // Formulas copy.
    BuildCellMenu(true);
}

void clsExcel::ShutdownAddin() {
    // Old tags of top-level items; the current items sit inside the popup.
    static const char* const kTags[] = {
        "Insert QIPZipList Function",     "Insert QIPFindZip Function",
        "Insert QIPDistance Function",    "Insert QIPRadius Function",
        "Insert QIPRouteMP Function",     "Insert QIPLocateMP Function",
        "Insert QIPDistance2WP Function", "Insert QIPCBSA Data",
        "Insert QIPState Data",           "Insert QIPCity Data",
        "Insert QIPCounty Data",          "Insert QIPCensus Data",
        "Insert QIPCensus2 Data",         "Insert QIPCensus2010 Data",
        "Insert QIPACSCBSA Data",         "Insert QIPACSCounty Data",
        "Insert QIPACSPlace Data",        "Insert QIPACSState Data",
        "Insert QIPAreaCode Data",        "Insert QIPZipCode Data",
        "Repeat Last QIPLarkspan Query",  "Additional Data Feeds",
        "QIPLarkspan Functions...",
    };
    for (const char* tag : kTags) DeleteCellMenuItems(objExcel_, tag);

    // Assigning null disconnects each Click before the popup and toolbar references below are
    // dropped, so no handler stays linked to a control this object no longer holds.
    for (BoundButton* b :
         {&objRC_Repeat, &objRC_ZipCode, &objRC_AreaCode, &objRC_State, &objRC_CBSA, &objRC_City,
          &objRC_County, &objRC_Census, &objRC_Census2, &objRC_Census2010, &objRC_FindZip,
          &objRC_ZipCodeDistance, &objRC_ZipCodeRadius, &objRC_Route, &objRC_Locate,
          &objRC_DistanceWP, &objRC_ClosestZip})
        *b = nullptr;
    objFeedsPopup = nullptr;
    objCellPopup = nullptr;
    for (BoundButton* b :
         {&objMain, &objRepeat, &objHelp, &objSettings, &objQuickStartGuide, &objWebSite})
        *b = nullptr;
    objToolbar = nullptr;

    // Excel is asked to quit whatever the reason for the disconnection.
    objExcel_->Quit();
    // Unbinding last keeps WindowActivate connected until the bars are released. Afterwards
    // objExcel_ is null and the token 0.
    SetObjExcel(nullptr);
}

// ---- toolbar --------------------------------------------------------------------------------

void clsExcel::BuildToolbar() {
    // The toolbar is added at the top as a temporary bar. If Add fails, objToolbar keeps its
    // previous value and each button below is still attempted in its own trap.
    IgnoreErrors([&] {
        objToolbar =
            objExcel_->CommandBars()->Add(kToolbarName, excel::msoBarTop, Variant::Missing(), true);
    });
    IgnoreErrors([&] {
        // Each button has its own trap, so one failed button leaves the others in place. Assigning
        // the result binds its Click to the handler given in the constructor.
        objMain = AddToolbarButton(objToolbar, AddinProgId, "QIPLarkspan", 1, "QIPLarkspan", true);
    });
    IgnoreErrors([&] {
        objRepeat = AddToolbarButton(objToolbar, AddinProgId, "", 688,
                                     "Repeat Last QIPLarkspan Query", true);
    });
    IgnoreErrors([&] {
        objSettings =
            AddToolbarButton(objToolbar, AddinProgId, "", 3000, "Application Settings", true);
    });
    IgnoreErrors([&] {
        objHelp = AddToolbarButton(objToolbar, AddinProgId, "Help File", 3998, "Help", true);
    });
    IgnoreErrors([&] {
        objQuickStartGuide = AddToolbarButton(objToolbar, AddinProgId, "Quick Start Guide", 487,
                                              "Quick Start Guide", true);
    });
    IgnoreErrors([&] {
        objWebSite = AddToolbarButton(objToolbar, AddinProgId, "", 1016, "Product Website", true);
    });
    // Shown only after all buttons are in place.
    IgnoreErrors([&] { objToolbar->SetVisible(true); });
}

// Before = 1 and Temporary = true put the popup at the top of Excel's "cell" context menu as a
// temporary control. This Add has no trap, so a failure reaches the caller and leaves objCellPopup
// unchanged; caption and group-line failures are ignored.
void clsExcel::AddCellMenuPopup(const std::string& Caption) {
    objCellPopup =
        objExcel_->CommandBars()
            ->Item("cell")
            ->Controls()
            ->Add(excel::msoControlPopup, Variant::Missing(), Variant::Missing(), 1, true)
            .As<excel::CommandBarPopup>();
    IgnoreErrors([&] { objCellPopup->SetCaption(Caption); });
    IgnoreErrors([&] { objCellPopup->SetBeginGroup(false); });
}

// ---- cell-menu popup ------------------------------------------------------------------------

void clsExcel::BuildCellMenu(bool startup) {
    // A failure here leaves objCellPopup as it was, and each AddPopupButton below runs against
    // that value in its own trap.
    IgnoreErrors([&] { AddCellMenuPopup(kCellPopupCaption); });

    // Pairs a button member with its caption so one loop can add and bind every item.
    struct Item {
        BoundButton* member;
        const char* caption;
    };
    const Item items[] = {
        {&objRC_Repeat, "Repeat Last QIPLarkspan Query"},
        {&objRC_ZipCode, "Insert QIPZipCode Data"},
        {&objRC_FindZip, "Insert QIPFindZip Function"},
        {&objRC_ZipCodeDistance, "Insert QIPDistance Function"},
        {&objRC_ZipCodeRadius, "Insert QIPRadius Function"},
        {&objRC_Route, "Insert QIPRouteMP Function"},
        {&objRC_Locate, "Insert QIPLocateMP Function"},
        {&objRC_DistanceWP, "Insert QIPDistance2WP Function"},
        {&objRC_ClosestZip, "Insert QIPClosestZip Function"},
        {&objRC_ZipList, "Insert QIPZipList Function"},
    };
    // Items are added in table order, which is their order in the popup. A failed add leaves that
    // member as it was.
    for (const Item& item : items)
        IgnoreErrors(
            [&] { *item.member = AddPopupButton(objCellPopup, AddinProgId, item.caption); });

    // Makes the function items visible. Of these, only objRC_ZipList is not shown again by
    // ApplyTableRules.
    for (BoundButton* b : {&objRC_ZipCodeDistance, &objRC_ZipCodeRadius, &objRC_Route,
                           &objRC_Locate, &objRC_DistanceWP, &objRC_ClosestZip, &objRC_ZipList})
        IgnoreErrors([&] { (*b)->SetVisible(true); });

    // The feeds sub-popup sits inside the cell popup. The items below are added to it, and
    // ApplyTableRules enables or disables it as a whole.
    IgnoreErrors(
        [&] { objFeedsPopup = AddSubPopup(objCellPopup, AddinProgId, kFeedsPopupCaption); });
    const Item feeds[] = {
        {&objRC_AreaCode, "Insert QIPAreaCode Data"},
        {&objRC_State, "Insert QIPState Data"},
        {&objRC_County, "Insert QIPCounty Data"},
        {&objRC_City, "Insert QIPCity Data"},
        {&objRC_Census2010, "Insert QIPCensus2010"},
        {&objRC_Census, "Insert QIPCensus (2000)"},
        {&objRC_Census2, "Insert QIPCensus2 (2000)"},
        {&objRC_CBSA, "Insert QIPCBSA Data"},
        {&objRC_ACSCBSA, "Insert QIPACSCBSA Data"},
        {&objRC_ACSCounty, "Insert QIPACSCounty Data"},
        {&objRC_ACSPlace, "Insert QIPACSPlace Data"},
        {&objRC_ACSState, "Insert QIPACSState Data"},
        {&objRC_ACSZCTA, "Insert QIPACSZCTA Data"},
        {&objRC_Tract, "Insert QIPTract Data"},
    };
    for (const Item& item : feeds)
        IgnoreErrors(
            [&] { *item.member = AddPopupButton(objFeedsPopup, AddinProgId, item.caption); });

    // Runs after every item exists, since it sets the state of the items created above.
    ApplyTableRules();

    // DataWarnPending is set only at start-up; a rebuild leaves it as it is.
    if (startup) DataWarnPending = true;
    // Every build disables Repeat on both the toolbar and the popup. After a rebuild it stays off
    // until a Get Data run with repeats allowed enables it again.
    IgnoreErrors([&] { objRepeat->SetEnabled(false); });
    IgnoreErrors([&] { objRC_Repeat->SetEnabled(false); });
    // On a rebuild the previous Formulas copy is removed before a new one is made from the rebuilt
    // popup; at start-up there is none yet.
    if (!startup) IgnoreErrors([&] { objFormulasPopup->Delete(); });
    IgnoreErrors([&] {
        // Raising skips the copy inside the trap when there is no toolbar, and objFormulasPopup
        // keeps its previous value.
        if (!objToolbar) runtime::Raise(runtime::errObjectNotSet);
        // The copy carries the popup's items as they are at this moment. That is why objMain_Click
        // copies again after enabling Repeat.
        objFormulasPopup = objCellPopup->Copy(Variant(objToolbar)).As<excel::CommandBarPopup>();
    });
    IgnoreErrors([&] { objFormulasPopup->SetCaption(kFormulasCaption); });
}

// Works in two passes: first every item is shown, then the settings store's table checks hide or
// disable what the database lacks. Example: with premium tables, a county table and no ACS table,
// AreaCode, State, CBSA, County and City end enabled and the five ACS items hidden.
void clsExcel::ApplyTableRules() {
    // Each call is trapped, so an item that was never created is skipped without stopping the
    // loop.
    auto show = [](BoundButton& b, bool visible) { IgnoreErrors([&] { b->SetVisible(visible); }); };
    auto enable = [](BoundButton& b, bool enabled) {
        IgnoreErrors([&] { b->SetEnabled(enabled); });
    };

    IgnoreErrors([&] { objFeedsPopup->SetVisible(true); });
    for (BoundButton* b :
         {&objRC_AreaCode, &objRC_State, &objRC_County, &objRC_City, &objRC_Census2010,
          &objRC_Census, &objRC_Census2, &objRC_CBSA, &objRC_ZipCodeDistance, &objRC_ZipCodeRadius,
          &objRC_Route, &objRC_Locate, &objRC_DistanceWP, &objRC_ClosestZip})
        show(*b, true);
    for (BoundButton* b : {&objRC_ACSCBSA, &objRC_ACSCounty, &objRC_ACSPlace, &objRC_ACSState})
        show(*b, true);
    // Unlike its siblings, ZCTA is set visible only when the table check succeeds and returns
    // true. If the check raises, the item keeps its previous visibility.
    IgnoreErrors([&] { objRC_ACSZCTA->SetVisible(SettingsStore->HasZCTATable()); });

    // A database that cannot be read counts as one without the premium tables.
    bool premium = false;
    IgnoreErrors([&] { premium = SettingsStore->HasPremiumDataTables(); });
    // Without premium tables the feeds popup and its data items are disabled and the census, ACS
    // and tract items hidden. The return keeps the per-table checks below from running.
    if (!premium) {
        IgnoreErrors([&] { objFeedsPopup->SetEnabled(false); });
        for (BoundButton* b :
             {&objRC_AreaCode, &objRC_State, &objRC_CBSA, &objRC_County, &objRC_City})
            enable(*b, false);
        for (BoundButton* b :
             {&objRC_Census2010, &objRC_Census, &objRC_Census2, &objRC_ACSCBSA, &objRC_ACSCounty,
              &objRC_ACSPlace, &objRC_ACSState, &objRC_ACSZCTA, &objRC_Tract})
            show(*b, false);
        return;
    }
    IgnoreErrors([&] { objFeedsPopup->SetEnabled(true); });
    // These three need only the premium tables; County and City also need the county table.
    for (BoundButton* b : {&objRC_AreaCode, &objRC_State, &objRC_CBSA}) enable(*b, true);
    // Each fact is one database query: read once for the items that share it.
    IgnoreErrors([&] {
        bool county = SettingsStore->HasCountyTable();
        enable(objRC_County, county);
        enable(objRC_City, county);
    });
    IgnoreErrors([&] {
        bool census = SettingsStore->HasCensusTable();
        show(objRC_Census, census);
        show(objRC_Census2, census);
    });
    IgnoreErrors([&] { objRC_Census2010->SetVisible(SettingsStore->HasCensus2010Table()); });
    IgnoreErrors([&] {
        // The nested trap lets a failed ZCTA check leave the four other ACS items shown. A failed
        // ACS check leaves all five as the first pass set them.
        if (SettingsStore->HasACSTable()) {
            for (BoundButton* b :
                 {&objRC_ACSCBSA, &objRC_ACSCounty, &objRC_ACSPlace, &objRC_ACSState})
                show(*b, true);
            IgnoreErrors([&] { objRC_ACSZCTA->SetVisible(SettingsStore->HasZCTATable()); });
        } else {
            for (BoundButton* b : {&objRC_ACSCBSA, &objRC_ACSCounty, &objRC_ACSPlace,
                                   &objRC_ACSState, &objRC_ACSZCTA})
                show(*b, false);
        }
    });
}

// Callable by name through the dispatch table below. Passing false makes BuildCellMenu replace the
// existing Formulas copy and leave the data-age flag alone.
void clsExcel::ResetRightClickMenu() {
    BuildCellMenu(false);
}

// Below version 15, including the 0 left by a failed version read, nothing happens. Otherwise
// every activation removes and rebuilds the toolbar, removes any Formulas control on it and the
// cell popup by caption, then rebuilds the popup. Each step is trapped, so a name that is not
// found is skipped.
void clsExcel::objExcel_WindowActivate(const Ref<excel::Workbook>&, const Ref<excel::Window>&) {
    if (!(ExcelVersion >= 15.0f)) return;
    // The old toolbar stays referenced until the old "Formulas" copy on it has been dealt with.
    Ref<excel::CommandBar> oldToolbar = objToolbar;
    // Deleting by name removes the toolbar even when objToolbar no longer refers to it;
    // BuildToolbar then assigns a new one.
    IgnoreErrors([&] { objExcel_->CommandBars()->Item(kToolbarName)->Delete(); });
    BuildToolbar();
    IgnoreErrors([&] {
        objExcel_->CommandBars()->Item(kToolbarName)->Controls()->Item(kFormulasCaption)->Delete();
    });
    IgnoreErrors([&] {
        // The cell popup is removed by caption before the rebuild adds a new one at the top of the
        // menu.
        objExcel_->CommandBars()->Item("cell")->Controls()->Item(kCellPopupCaption)->Delete();
    });
    // This deletes objFormulasPopup, the copy made on the old toolbar, and copies the new popup
    // onto the toolbar just built.
    ResetRightClickMenu();
}

// ---- late-bound members ---------------------------------------------------------------------

namespace {
// Built once on first use. Only ResetRightClickMenu is callable by name; it ignores its arguments
// and returns an empty Variant.
const runtime::DispatchTable<clsExcel>& ExcelTable() {
    static const auto t = runtime::DispatchTable<clsExcel>().Method(
        "ResetRightClickMenu", [](clsExcel& self, std::span<Variant>) {
            self.ResetRightClickMenu();
            return Variant();
        });
    return t;
}
}  // namespace

// Late-bound calls are resolved by name against the table, and Members lists the same single
// entry.
Variant clsExcel::Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) {
    return ExcelTable().Invoke(*this, name, kind, args);
}

std::vector<runtime::MemberInfo> clsExcel::Members() const {
    return ExcelTable().Members();
}

}  // namespace qip
