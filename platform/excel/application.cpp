// The application: active objects, ranges by address, status bar, calculation.
#include <algorithm>

#include "platform/excel/internal.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace excel {

using runtime::CStr;

// ---- Application --------------------------------------------------------------------------

Application::Application() : data_(std::make_unique<AppData>()) {}

// Detaches the sheets of each workbook before the workbook itself, then each add-in in the AddIns
// list.
Application::~Application() {
    for (auto& b : data_->books) {
        for (auto& s : b->SheetList()) s->Detach();
        b->Detach();
    }
    for (auto& a : data_->addIns->List()) a->Detach();
}

// The Ref is made before anything else, so `self` and the Workbooks and AddIns collections can
// take the application's pointer. COMAddIns and CommandBars are built without it.
Ref<Application> Application::Create(const Options& options) {
    Ref<Application> app(new Application());
    AppData& d = *app->data_;
    d.self = app.get();
    d.options = options;
    d.workbooks = Ref<excel::Workbooks>(new excel::Workbooks(app.get()));
    d.addIns = Ref<excel::AddIns>(new excel::AddIns(app.get()));
    d.comAddIns = Ref<excel::COMAddIns>(new excel::COMAddIns());
    d.commandBars = Ref<excel::CommandBars>(new excel::CommandBars());
    return app;
}

const Options& Application::GetOptions() const {
    return data_->options;
}
int32_t Application::MaxRows() const {
    return data_->options.rows;
}
int32_t Application::MaxColumns() const {
    return data_->options.columns;
}

Ref<Workbooks> Application::Workbooks() {
    return data_->workbooks;
}

// activeBook is an index into `books`. Any value outside 0..size-1 (for example -1, or an index
// left past the end after books go) yields null rather than reading out of range.
Ref<Workbook> Application::ActiveWorkbook() {
    if (data_->activeBook < 0 || data_->activeBook >= static_cast<int32_t>(data_->books.size()))
        return nullptr;
    return data_->books[data_->activeBook];
}

Ref<Worksheet> Application::ActiveSheet() {
    auto wb = ActiveWorkbook();
    return wb ? wb->ActiveSheet() : nullptr;
}

// The active cell becomes a one-cell Rect. An active cell at row 3, column 2 gives {3, 2, 3, 2},
// which is B3.
Ref<Range> Application::ActiveCell() {
    auto ws = ActiveSheet();
    if (!ws) return nullptr;
    auto [r, c] = ws->Data().activeCell;
    return MakeRange(ws.get(), {r, c, r, c});
}

Ref<Range> Application::Selection() {
    auto ws = ActiveSheet();
    if (!ws) return nullptr;
    return MakeRange(ws.get(), ws->Data().selection);
}

Ref<Window> Application::ActiveWindow() {
    auto wb = ActiveWorkbook();
    if (!wb) return nullptr;
    return runtime::Make<Window>(wb->Name());
}

// An address that does not resolve on the active sheet fails with the same message as having no
// active sheet at all, so callers cannot tell the two apart.
Ref<Range> Application::Range(const std::string& text) {
    auto ws = ActiveSheet();
    if (!ws) Fail("Method 'Range' of object '_Global' failed");
    auto r = ResolveReference(*ws, text, true);
    if (!r) Fail("Method 'Range' of object '_Global' failed");
    return r;
}

Ref<Range> Application::Range(const Ref<excel::Range>& cell1, const Ref<excel::Range>& cell2) {
    return Span(cell1, cell2, "Method 'Range' of object '_Global' failed");
}

Ref<Range> Application::Cells(int32_t row, int32_t column) {
    auto ws = ActiveSheet();
    if (!ws) Fail("Method 'Cells' of object '_Global' failed");
    return ws->Cells(row, column);
}

// Either argument null raises object-not-set, and ranges on different sheets fail. Otherwise the
// overlap keeps the larger first row and column and the smaller last ones. A1:C3 with B2:D4 gives
// rows 2–3 and columns 2–3 (B2:C3). A1:A2 with C1:C2 gives c1=3 > c2=1, so the result is null.
Ref<Range> Application::Intersect(const Ref<excel::Range>& a, const Ref<excel::Range>& b) {
    if (!a || !b) runtime::Raise(runtime::errObjectNotSet);
    if (a->Worksheet().get() != b->Worksheet().get())
        Fail("Method 'Intersect' of object '_Application' failed");
    Rect r{std::max(a->Row(), b->Row()), std::max(a->Column(), b->Column()),
           std::min(a->LastRow(), b->LastRow()), std::min(a->LastColumn(), b->LastColumn())};
    if (r.r1 > r.r2 || r.c1 > r.c2) return nullptr;
    return MakeRange(a->Worksheet().get(), r);
}

bool Application::ScreenUpdating() const {
    return data_->screenUpdating;
}
void Application::SetScreenUpdating(bool on) {
    data_->screenUpdating = on;
}
Variant Application::StatusBar() const {
    return data_->statusBar;
}
// Only a boolean False is kept as False. Any other value, True included, is stored as its text
// through CStr, so StatusBar reads back a string.
void Application::SetStatusBar(const Variant& v) {
    if (v.IsBool() && !v.Bool())
        data_->statusBar = Variant(false);
    else
        data_->statusBar = Variant(CStr(v));
}
bool Application::DisplayStatusBar() const {
    return data_->displayStatusBar;
}
void Application::SetDisplayStatusBar(bool on) {
    data_->displayStatusBar = on;
}
bool Application::DisplayAlerts() const {
    return data_->displayAlerts;
}
void Application::SetDisplayAlerts(bool on) {
    data_->displayAlerts = on;
}
int32_t Application::EnableCancelKey() const {
    return data_->enableCancelKey;
}
void Application::SetEnableCancelKey(int32_t mode) {
    // Only modes 0, 1 and 2 are accepted; any other value fails and leaves the current mode
    // unchanged.
    if (mode < 0 || mode > 2)
        Fail("Unable to set the EnableCancelKey property of the Application class");
    data_->enableCancelKey = mode;
}
std::string Application::Version() const {
    return data_->options.version;
}
int32_t Application::Hwnd() const {
    return data_->hwnd;
}
void Application::SetHwnd(int32_t hwnd) {
    data_->hwnd = hwnd;
}
Ref<AddIns> Application::AddIns() {
    return data_->addIns;
}
Ref<COMAddIns> Application::COMAddIns() {
    return data_->comAddIns;
}
Ref<CommandBars> Application::CommandBars() {
    return data_->commandBars;
}

void Application::Calculate() {
    for (auto& b : data_->books)
        for (auto& s : b->SheetList()) s->Calculate();
}

// Gathers every cell of every sheet in every book that has a formula and is marked dirty, as
// (sheet, row, column). The whole list then goes to CalculateDirty in one call instead of
// calculating cell by cell during the scan.
void Application::CalculateDirtyCells() {
    std::vector<std::tuple<Worksheet*, int32_t, int32_t>> waiting;
    for (auto& b : data_->books)
        for (auto& s : b->SheetList())
            for (auto& [k, c] : s->Data().cells)
                if (c.formula && c.dirty) waiting.push_back({s.get(), k.first, k.second});
    CalculateDirty(*data_, waiting);
}

void Application::Quit() {
    data_->quit = true;
}
bool Application::QuitRequested() const {
    return data_->quit;
}

// In the "Standard" bar, built-in controls whose caption reads "Open" once ampersands are removed
// ("&Open" included) are disabled while a cell is being edited and enabled again afterwards. If
// that bar is missing, only the flag changes.
void Application::SetCellEditMode(bool editing) {
    data_->cellEdit = editing;
    auto bar = data_->commandBars->Find("Standard");
    if (!bar) return;
    for (auto& c : bar->Controls()->List())
        if (c->BuiltIn() && runtime::Replace(c->Caption(), "&", "") == "Open")
            c->SetEnabled(!editing);
}
bool Application::CellEditMode() const {
    return data_->cellEdit;
}

// With no active workbook no event is raised. Otherwise the handlers get the workbook and a Window
// built from its name.
void Application::RaiseWindowActivate() {
    auto wb = ActiveWorkbook();
    if (!wb) return;
    WindowActivate.Raise(wb, ActiveWindow());
}

std::vector<std::string> Application::LoadMessages() const {
    return data_->loadMessages;
}

// The post-increment returns the current counter and then advances it, so each call yields a
// different id until the 32-bit counter wraps.
uint32_t NextFormulaId(Application& app) {
    return app.Data().nextFormulaId++;
}

}  // namespace excel
