/*
 * Google Test fixture for add-in tests. It replaces the add-in's linked parts with recorders that
 * append to a shared call log, and PartsBehaviour lets a test make one named call throw. SetUp
 * resets the shared state, installs the recorders, registers the add-in's class objects and
 * installs the "full" fixture databases; TearDown restores the real parts, unloads the add-ins and
 * revokes every recorded registration. Helper methods start an application, reach the connected
 * add-in object, find command bars, click controls by path and set cells.
 */
#include "tests/addin/addin_fixture.h"

#include "addin/addin_services.h"
#include "addin/frm_quick_start_guide.h"
#include "addin/mod_interface.h"
#include "platform/com/com.h"
#include "platform/forms/testing.h"
#include "platform/system/system.h"
#include "tests/fixtures/addin_registration.h"
#include "tests/fixtures/fixture_db.h"
#include "tests/support/test_home.h"

namespace addintest {

using runtime::Ref;
using runtime::Variant;

std::vector<std::string>& Calls() {
    // Function-local statics outlive each test, which is why SetUp clears them first.
    static std::vector<std::string> calls;
    return calls;
}

PartsBehaviour& Behaviour() {
    static PartsBehaviour behaviour;
    return behaviour;
}

runtime::Ref<runtime::Object>& MapPoint() {
    static runtime::Ref<runtime::Object> mapPoint;
    return mapPoint;
}

namespace {

void Record(const std::string& call) {
    Calls().push_back(call);
    // The call is logged before the throw, so a test still sees the failing call in the log. An
    // empty failOn disables failures.
    if (!Behaviour().failOn.empty() && Behaviour().failOn == call) throw Behaviour().failure;
}

// Each override only logs a fixed string, which tests compare against the call log.
class FakeDialog : public qip::FormulaDialog {
  public:
    void SetObjExcel(const Ref<excel::Application>& app) override {
        Record(app ? "objExcel" : "objExcel=Nothing");
    }
    void SetDataFeed(const std::string& feed) override { Record("DataFeed=" + feed); }
    void LoadFields() override { Record("LoadFields"); }
    void Loadvars() override { Record("Loadvars"); }
    void ShowModal() override {
        // The guide never stays open beside a formula dialog.
        Record(qip::QuickStartGuide().IsLoaded() ? "Show (guide open)" : "Show");
    }
};

// A minimal object that the registered function-library class factory hands out.
class FunctionLibrary : public runtime::Object {
  public:
    std::string TypeName() const override { return "FunctionLibrary"; }
};

}  // namespace

// Renders a control tree, one control per line, indented two spaces per level. A control without a
// caption shows its tooltip in parentheses. For example, a disabled control "Go" at depth 1 gives
// "  Go [disabled]\n". Popups recurse one level deeper.
std::string Tree(const Ref<excel::CommandBarControls>& controls, int depth) {
    std::string out;
    // Control collections are 1-based, so the loop runs from 1 to Count.
    for (int32_t i = 1; i <= controls->Count(); ++i) {
        auto c = controls->Item(i);
        std::string caption = c->Caption();
        if (caption.empty()) caption = "(" + c->TooltipText() + ")";
        out += std::string(size_t(depth) * 2, ' ') + caption;
        if (!c->Enabled()) out += " [disabled]";
        if (!c->Visible()) out += " [hidden]";
        out += "\n";
        if (auto popup = c.As<excel::CommandBarPopup>()) out += Tree(popup->Controls(), depth + 1);
    }
    return out;
}

void AddinTest::SetUp() {
    Calls().clear();
    Behaviour() = PartsBehaviour{};
    sys::ResetForTests();
    forms::ResetForTests();
    forms::SetUserInterface(&user);
    qip::SetAddinFolderForTests("");
    MapPoint() = nullptr;
    // Logs Repeat as it arrives, then forwards to the test's optional hook, which may change
    // Repeat through the reference.
    qip::Parts().runRowcaster = [](Ref<excel::Application>& objExcel, bool& Repeat) {
        Record(std::string("RunRowcaster Repeat=") + (Repeat ? "1" : "0"));
        if (Behaviour().runRowcaster) Behaviour().runRowcaster(objExcel, Repeat);
    };
    qip::Parts().loadFormulaDialog = [](const std::string& name) -> qip::FormulaDialog& {
        // A single dialog is shared by every load, so all logged calls go to one instance.
        static FakeDialog dialog;
        Record("Load " + name);
        return dialog;
    };
    qip::Parts().unloadFormulaDialog = [](const std::string& name) { Record("Unload " + name); };
    qip::Parts().showSettingsDialog = [] { Record("Settings Show"); };
    qip::Parts().releaseMapPoint = [] { MapPoint() = nullptr; };

    // The add-in's classes come from this binary; the registration is the library's own.
    uint32_t cookie = 0;
    // A fatal failure in registration ends SetUp. The cookie is kept so TearDown can revoke it.
    ASSERT_NO_FATAL_FAILURE(qiptest::RegisterAddinForStartUp(cookie));
    cookies_.push_back(cookie);
    Databases("full");
}

void AddinTest::TearDown() {
    // The real parts are restored and the add-ins unloaded before the class objects they came from
    // are revoked.
    qip::Parts() = qip::LinkedParts();
    if (app) app->UnloadCOMAddIns();
    app = nullptr;
    for (uint32_t cookie : cookies_) com::RevokeClassObject(cookie);
    cookies_.clear();
    forms::ResetForTests();
}

void AddinTest::Databases(const std::string& variant) {
    std::error_code ec;
    // The error_code overload keeps a missing folder from raising. An empty variant leaves no
    // databases installed at all.
    std::filesystem::remove_all(qiptest::FixtureFolder(), ec);
    if (!variant.empty()) qiptest::InstallFixtureDatabases(variant);
}

void AddinTest::RegisterFunctionLibrary() {
    const char* clsid = "{0D7F3C52-6A4B-4E33-9C1A-2B8F5E6D7A10}";
    ASSERT_EQ(com::RegisterClass(qip::kFunctionLibraryProgId, clsid, ""), com::S_OK);
    cookies_.push_back(com::RegisterClassObject(
        clsid,
        com::MakeFactory([] { return Ref<runtime::Object>(runtime::Make<FunctionLibrary>()); })));
}

void AddinTest::Start(const std::string& version) {
    excel::Options options;
    options.version = version;
    app = excel::Application::Create(options);
    app->Workbooks()->Add();
    app->LoadCOMAddIns();
    // On failure, the first load message is printed with the assertion.
    ASSERT_TRUE(app->LoadMessages().empty()) << app->LoadMessages().front();
}

qip::Connect& AddinTest::Connection() {
    auto object = app->COMAddIns()->ConnectedObject(qip::kConnectProgId).As<qip::Connect>();
    // Throws instead of returning a reference to nothing.
    if (!object) throw std::runtime_error("the add-in is not connected");
    return *object;
}

Ref<excel::CommandBar> AddinTest::Toolbar() {
    return app->CommandBars()->Item(qip::kToolbarName);
}

Ref<excel::CommandBarPopup> AddinTest::CellPopup() {
    return app->CommandBars()
        ->Item("cell")
        ->Controls()
        ->Item(qip::kCellPopupCaption)
        .As<excel::CommandBarPopup>();
}

int AddinTest::CountCaption(const Ref<excel::CommandBarControls>& controls,
                            const std::string& caption) {
    int n = 0;
    for (int32_t i = 1; i <= controls->Count(); ++i)
        if (controls->Item(i)->Caption() == caption) ++n;
    return n;
}

void AddinTest::Click(const std::string& path) {
    auto control = app->CommandBars()->FindByPath(path);
    // A wrong path fails the test loudly instead of clicking nothing.
    if (!control) throw std::runtime_error("no control " + path);
    app->CommandBars()->Click(control);
}

void AddinTest::Cell(const Variant& value, const std::string& address) {
    app->ActiveSheet()->Range(address)->SetValue(value);
    // Selecting after writing makes the address the active cell for commands that read the
    // selection.
    app->ActiveSheet()->Range(address)->Select();
}

}  // namespace addintest
