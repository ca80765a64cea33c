// Application, workbooks, worksheets and ranges.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/excel/internal.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace excel {

using runtime::CStr;

// Builds a Range on the given sheet from a Rect. The Range constructor orders the corners, so the
// block comes out the same whichever way round its corners are given.
Ref<Range> MakeRange(Worksheet* sheet, const Rect& r) {
    return Ref<Range>(new Range(Ref<Worksheet>(sheet), r.r1, r.c1, r.r2, r.c2));
}

double ColumnWidthPoints(double characters) {
    // 7-pixel digits plus 5 pixels of padding; 0.75 points a pixel.
    if (characters <= 0) return 0;
    return std::round(characters * 7 + 5) * 0.75;
}

// ---- SheetData ----------------------------------------------------------------------------

Variant SheetData::ValueAt(int32_t r, int32_t c) {
    // Returns the cell's value and recalculates it first if it is marked dirty. A cell that is not
    // stored reads as Empty.
    Cell* cell = Find(r, c);
    if (!cell) return Variant();
    // While a cell's computing flag is set, its stored value is returned as it stands and no
    // second calculation of the same cell is started.
    if (cell->dirty && !cell->computing) {
        // A member of an array block other than its anchor holds no formula of its own, so the
        // anchor cell of the block is calculated in its place.
        if (cell->arrayAnchor && cell->arrayAnchor != CellKey{r, c}) {
            auto [ar, ac] = *cell->arrayAnchor;
            CalculateCell(*self, ar, ac);
        } else {
            CalculateCell(*self, r, c);
        }
        // The cell is looked up again after calculating rather than reusing the earlier pointer.
        // If the cell no longer exists, the result is Empty.
        cell = Find(r, c);
        if (!cell) return Variant();
    }
    return cell->value;
}

// Keeps the cell map sparse. An entry is dropped only when its content is blank and its format
// equals the default Format, so a formatted empty cell stays stored.
void SheetData::EraseIfBlank(int32_t r, int32_t c) {
    auto it = cells.find({r, c});
    if (it != cells.end() && it->second.Blank() && it->second.format == Format{}) cells.erase(it);
}

// Rows with no explicit height use kDefaultRowHeight. Only rows that have been set have entries in
// rowHeights.
double SheetData::RowHeight(int32_t r) const {
    auto it = rowHeights.find(r);
    return it == rowHeights.end() ? kDefaultRowHeight : it->second;
}

// Columns with no explicit width use kDefaultColumnWidth, measured in characters as
// ColumnWidthPoints expects.
double SheetData::ColumnWidth(int32_t c) const {
    auto it = columnWidths.find(c);
    return it == columnWidths.end() ? kDefaultColumnWidth : it->second;
}

// ---- Application --------------------------------------------------------------------------

Application::Application() : data_(std::make_unique<AppData>()) {}

// Detaches every workbook, every sheet of each workbook, and every add-in before the AppData they
// were created against is destroyed.
Application::~Application() {
    for (auto& b : data_->books) {
        for (auto& s : b->SheetList()) s->Detach();
        b->Detach();
    }
    for (auto& a : data_->addIns->List()) a->Detach();
}

// The only path that fills AppData. It sets the back pointer self, the options, and the four
// collections, each of which receives the raw application pointer.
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

const Options& Application::GetOptions() const { return data_->options; }
// Row and column limits come from the options. Every bounds check on cells, rows, columns and
// parsed references in this file uses them.
int32_t Application::MaxRows() const { return data_->options.rows; }
int32_t Application::MaxColumns() const { return data_->options.columns; }

Ref<Workbooks> Application::Workbooks() { return data_->workbooks; }

// activeBook is -1 when no book is open. Any index outside the book list yields a null workbook
// rather than an error.
Ref<Workbook> Application::ActiveWorkbook() {
    if (data_->activeBook < 0 || data_->activeBook >= static_cast<int32_t>(data_->books.size()))
        return nullptr;
    return data_->books[data_->activeBook];
}

Ref<Worksheet> Application::ActiveSheet() {
    auto wb = ActiveWorkbook();
    return wb ? wb->ActiveSheet() : nullptr;
}

// Returns a one-cell range at the active sheet's stored active cell, or null when no workbook is
// open.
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
    return com::Make<Window>(wb->Name());
}

// Resolves the text against the active sheet. Both a missing sheet and an unresolvable reference
// raise the same '_Global' failure message.
Ref<Range> Application::Range(const std::string& text) {
    auto ws = ActiveSheet();
    if (!ws) Fail("Method 'Range' of object '_Global' failed");
    auto r = ResolveReference(*ws, text, true);
    if (!r) Fail("Method 'Range' of object '_Global' failed");
    return r;
}

// Returns the smallest block covering both ranges. For example, A1:B2 with D3 takes rows 1 to 3
// and columns 1 to 4, giving A1:D3. A null range, or two ranges on different sheets, raises the
// given message.
static Ref<Range> Span(const Ref<Range>& a, const Ref<Range>& b, const char* what) {
    if (!a || !b || a->Worksheet().get() != b->Worksheet().get()) Fail(what);
    Rect r{std::min(a->Row(), b->Row()), std::min(a->Column(), b->Column()),
           std::max(a->LastRow(), b->LastRow()), std::max(a->LastColumn(), b->LastColumn())};
    return MakeRange(a->Worksheet().get(), r);
}

Ref<Range> Application::Range(const Ref<excel::Range>& cell1, const Ref<excel::Range>& cell2) {
    return Span(cell1, cell2, "Method 'Range' of object '_Global' failed");
}

Ref<Range> Application::Cells(int32_t row, int32_t column) {
    auto ws = ActiveSheet();
    if (!ws) Fail("Method 'Cells' of object '_Global' failed");
    return ws->Cells(row, column);
}

// Returns the overlap of two ranges, or null when they do not meet. For example, A1:C3 with B2:D4
// gives B2:C3. A1:A2 with C1 gives first column 3 and last column 1, so the result is null. A null
// argument raises object-not-set.
Ref<Range> Application::Intersect(const Ref<excel::Range>& a, const Ref<excel::Range>& b) {
    if (!a || !b) runtime::Raise(runtime::errObjectNotSet);
    if (a->Worksheet().get() != b->Worksheet().get()) Fail("Method 'Intersect' of object '_Application' failed");
    Rect r{std::max(a->Row(), b->Row()), std::max(a->Column(), b->Column()),
           std::min(a->LastRow(), b->LastRow()), std::min(a->LastColumn(), b->LastColumn())};
    if (r.r1 > r.r2 || r.c1 > r.c2) return nullptr;
    return MakeRange(a->Worksheet().get(), r);
}

bool Application::ScreenUpdating() const { return data_->screenUpdating; }
void Application::SetScreenUpdating(bool on) { data_->screenUpdating = on; }
Variant Application::StatusBar() const { return data_->statusBar; }
// Setting False stores the boolean False. Any other value is stored as its string form, so a
// number becomes its text.
void Application::SetStatusBar(const Variant& v) {
    if (v.IsBool() && !v.Bool()) data_->statusBar = Variant(false);
    else data_->statusBar = Variant(CStr(v));
}
bool Application::DisplayStatusBar() const { return data_->displayStatusBar; }
void Application::SetDisplayStatusBar(bool on) { data_->displayStatusBar = on; }
bool Application::DisplayAlerts() const { return data_->displayAlerts; }
void Application::SetDisplayAlerts(bool on) { data_->displayAlerts = on; }
int32_t Application::EnableCancelKey() const { return data_->enableCancelKey; }
// Only modes 0, 1 and 2 are accepted. Anything else raises and leaves the current mode unchanged.
void Application::SetEnableCancelKey(int32_t mode) {
    if (mode < 0 || mode > 2) Fail("Unable to set the EnableCancelKey property of the Application class");
    data_->enableCancelKey = mode;
}
std::string Application::Version() const { return data_->options.version; }
int32_t Application::Hwnd() const { return data_->hwnd; }
void Application::SetHwnd(int32_t hwnd) { data_->hwnd = hwnd; }
Ref<AddIns> Application::AddIns() { return data_->addIns; }
Ref<COMAddIns> Application::COMAddIns() { return data_->comAddIns; }
Ref<CommandBars> Application::CommandBars() { return data_->commandBars; }

// Recalculates every sheet of every open workbook, in book order and then sheet order.
void Application::Calculate() {
    for (auto& b : data_->books)
        for (auto& s : b->SheetList()) s->Calculate();
}

void Application::Quit() { data_->quit = true; }
bool Application::QuitRequested() const { return data_->quit; }

// While a cell is being edited, the built-in "Open" control on the "Standard" bar is disabled.
// Ampersands are removed from captions before comparing, so "&Open" also matches. If the bar is
// absent, only the flag changes.
void Application::SetCellEditMode(bool editing) {
    data_->cellEdit = editing;
    auto bar = data_->commandBars->Find("Standard");
    if (!bar) return;
    for (auto& c : bar->Controls()->List())
        if (c->BuiltIn() && runtime::Replace(c->Caption(), "&", "") == "Open") c->SetEnabled(!editing);
}
bool Application::CellEditMode() const { return data_->cellEdit; }

// The event fires only when a workbook is active, and it passes that book together with a newly
// made Window for it.
void Application::RaiseWindowActivate() {
    auto wb = ActiveWorkbook();
    if (!wb) return;
    WindowActivate.Raise(wb, ActiveWindow());
}

std::vector<std::string> Application::LoadMessages() const { return data_->loadMessages; }

// ---- Workbooks ----------------------------------------------------------------------------

namespace {

// A collection's Item: by name without regard to case, or by 1-based position; absent raises 9.
template <class T, class NameOf>
Ref<T> ItemByNameOrPosition(const std::vector<Ref<T>>& list, const Variant& key, NameOf nameOf) {
    // A string key is matched only as a name, without regard to case, so "2" looks for an item
    // named 2. Any other key goes through CLng and is treated as a position, so 2.0 selects the
    // second item.
    if (key.IsString()) {
        for (auto& x : list)
            if (runtime::IEquals(nameOf(*x), key.Str())) return x;
        runtime::Raise(runtime::errSubscript);
    }
    int32_t i = runtime::CLng(key);
    // Positions are 1-based. Zero, negatives and positions past the end raise the subscript error.
    if (i < 1 || i > static_cast<int32_t>(list.size())) runtime::Raise(runtime::errSubscript);
    return list[static_cast<size_t>(i - 1)];
}

}  // namespace

int32_t Workbooks::Count() const { return static_cast<int32_t>(app_->Data().books.size()); }

Ref<Workbook> Workbooks::Item(const Variant& key) {
    return ItemByNameOrPosition(app_->Data().books, key, [](const Workbook& b) { return b.Name(); });
}

// Names come from a counter that only increases, so closing Book2 does not make "Book2" available
// again. The new book starts with Sheet1, becomes the active book, and raises WindowActivate.
Ref<Workbook> Workbooks::Add() {
    AppData& d = app_->Data();
    auto wb = Ref<Workbook>(new Workbook(app_, "Book" + std::to_string(d.nextBookNumber++)));
    wb->AddSheet("Sheet1");
    d.books.push_back(wb);
    d.activeBook = static_cast<int32_t>(d.books.size()) - 1;
    app_->RaiseWindowActivate();
    return wb;
}

namespace {

// Splits CSV text into rows of raw field strings. A quoted field may contain commas and line
// breaks, and a doubled quote inside it stands for one quote. CR is dropped outside quotes, so
// CRLF and LF files read the same.
std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false, any = false;
    // An unquoted formula keeps the commas of its argument list and of its texts.
    int depth = 0;
    bool inText = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        // This branch runs only for an unquoted field that already starts with '=', and line
        // breaks fall through to normal handling. For example, `=SUM(A1,B1),x` gives the fields
        // "=SUM(A1,B1)" and "x", and `=IF(A1="a,b",1,2)` stays a single field.
        if (!quoted && !field.empty() && field[0] == '=' && ch != '\n' && ch != '\r') {
            if (ch == '"') inText = !inText;
            else if (!inText && ch == '(') ++depth;
            else if (!inText && ch == ')' && depth > 0) --depth;
            // Only a comma at parenthesis depth zero and outside a string literal falls through
            // here to end the formula field. Every other character is appended to the field.
            if (inText || depth > 0 || ch != ',') {
                field += ch;
                continue;
            }
        }
        // Formula state is reset at each field or row boundary, so an unbalanced parenthesis in
        // one formula cannot swallow the commas of the next field.
        if (ch == ',' || ch == '\n') depth = 0, inText = false;
        if (quoted) {
            if (ch == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += ch;
            }
            continue;
        }
        // A quote opens quoting only at the very start of a field. In `ab"c` the quote is kept as
        // an ordinary character.
        if (ch == '"' && field.empty()) {
            quoted = true;
            any = true;
        } else if (ch == ',') {
            row.push_back(std::move(field));
            field.clear();
            any = true;
        } else if (ch == '\r') {
        } else if (ch == '\n') {
            row.push_back(std::move(field));
            field.clear();
            rows.push_back(std::move(row));
            row.clear();
            // After a newline nothing is pending. Text ending in "\n" therefore adds no extra
            // empty row, and empty text yields no rows at all.
            any = false;
        } else {
            field += ch;
            any = true;
        }
    }
    // Flushes the last row when the text does not end with a newline. For example, "a,b" gives one
    // row ["a","b"], and a lone `""` gives one row holding one empty field.
    if (any || !field.empty() || !row.empty()) {
        row.push_back(std::move(field));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Quotes a field only when it contains a comma, a quote, CR or LF, doubling any inner quotes. For
// example, a"b is written as "a""b", while plain text is written unchanged.
std::string CsvField(const std::string& s) {
    if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
    return "\"" + runtime::Replace(s, "\"", "\"\"") + "\"";
}

// Splits only on '/'. A path without '/' is returned whole.
std::string BaseName(const std::string& path) {
    size_t p = path.find_last_of('/');
    return p == std::string::npos ? path : path.substr(p + 1);
}

}  // namespace

// Loads a CSV file as a new workbook with a single sheet. The book is named after the file, and
// the sheet is named after the file without its last extension, cut to 31 characters.
Ref<Workbook> Workbooks::Open(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    // A folder opens as a stream on this platform but is no workbook.
    std::error_code ec;
    // Both an unopenable path and a directory raise the same not-found message, which includes
    // only the base name.
    if (!in || std::filesystem::is_directory(fileName, ec))
        Fail("'" + BaseName(fileName) +
             "' could not be found. Check the spelling of the file name, and verify that the "
             "file location is correct.");
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    // Strips a leading UTF-8 byte-order mark so it does not become part of the first field.
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    AppData& d = app_->Data();
    std::string name = BaseName(fileName);
    std::string sheetName = name;
    // The dot > 0 test keeps a name such as ".csv" whole instead of leaving an empty sheet name.
    // "report.final.csv" becomes "report.final".
    if (size_t dot = sheetName.find_last_of('.'); dot != std::string::npos && dot > 0)
        sheetName = sheetName.substr(0, dot);
    auto wb = Ref<Workbook>(new Workbook(app_, name));
    wb->SetFullName(fileName);
    auto ws = wb->AddSheet(sheetName.substr(0, 31));
    auto rows = ReadCsv(text);
    SheetData& sd = ws->Data();
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < rows[r].size(); ++c) {
            const std::string& f = rows[r][c];
            // Empty fields create no cell at all, which keeps the sheet sparse.
            if (f.empty()) continue;
            int32_t rr = static_cast<int32_t>(r) + 1, cc = static_cast<int32_t>(c) + 1;
            // A field beyond the sheet limits aborts the whole load. The book has not been added
            // to the book list yet, so no partly loaded workbook stays open.
            if (rr > app_->MaxRows() || cc > app_->MaxColumns())
                Fail("File not loaded completely.");
            Cell& cell = sd.At(rr, cc);
            // A field must have at least one character after '=' to count as a formula. A lone "="
            // is read as an ordinary typed entry.
            if (f.size() > 1 && f[0] == '=') {
                auto fm = std::make_shared<Formula>();
                fm->text = f;
                try {
                    fm->root = ParseFormulaShared(f, app_->MaxRows(), app_->MaxColumns());
                } catch (const runtime::Error&) {
                    // A formula that fails to parse is stored as its literal text, and loading
                    // continues with the next field.
                    cell.value = Variant(f);  // kept as text, as a bad entry would be
                    continue;
                }
                fm->id = d.nextFormulaId++;
                cell.formula = fm;
                // Parsed formulas are only marked dirty here. They are evaluated by ws->Calculate
                // once the book is registered and active.
                cell.dirty = true;
            } else {
                cell.value = TypedEntry(f);
            }
        }
    }
    // The book must be in the list and active before Calculate runs, because calculation reaches
    // the application data through the sheet's book. WindowActivate is raised last, after values
    // exist.
    d.books.push_back(wb);
    d.activeBook = static_cast<int32_t>(d.books.size()) - 1;
    ws->Calculate();
    app_->RaiseWindowActivate();
    return wb;
}

// ---- Workbook -----------------------------------------------------------------------------

Workbook::Workbook(excel::Application* app, std::string name) : app_(app), name_(std::move(name)) {
    // Each workbook owns its own Names collection, which keeps a raw pointer back to this book.
    names_ = Ref<excel::Names>(new excel::Names(this));
}

// Clears each name's book pointer so that a Name still referenced elsewhere fails in RefersToRange
// rather than reaching a destroyed book.
Workbook::~Workbook() {
    for (auto& s : sheets_) s->Detach();
    for (int32_t i = 1; i <= names_->Count(); ++i) names_->Item(Variant(i))->book = nullptr;
}

Ref<Application> Workbook::Application() const { return Ref<excel::Application>(app_); }

// Returns a new wrapper object on every call. All wrappers read the same sheets_ list.
Ref<Worksheets> Workbook::Worksheets() { return Ref<excel::Worksheets>(new excel::Worksheets(this)); }

// activeSheet_ is clamped into range, so a stale index returns the nearest end. For example, with
// 3 sheets an index of 5 selects the third sheet.
Ref<Worksheet> Workbook::ActiveSheet() {
    if (sheets_.empty()) return nullptr;
    return sheets_[std::clamp<int32_t>(activeSheet_, 0, static_cast<int32_t>(sheets_.size()) - 1)];
}

Ref<Names> Workbook::Names() { return names_; }

// Appends the sheet and makes it active. The name is used as given, without validation.
Ref<Worksheet> Workbook::AddSheet(const std::string& name) {
    auto ws = Ref<Worksheet>(new Worksheet(this, name));
    sheets_.push_back(ws);
    activeSheet_ = static_cast<int32_t>(sheets_.size()) - 1;
    return ws;
}

// Does nothing once the book is closed. Otherwise it records this book's position as active and
// raises WindowActivate.
void Workbook::Activate() {
    if (!app_) return;
    auto& books = app_->Data().books;
    for (size_t i = 0; i < books.size(); ++i)
        if (books[i].get() == this) app_->Data().activeBook = static_cast<int32_t>(i);
    app_->RaiseWindowActivate();
}

// Removes the book from the application and leaves it closed. Later calls that go through app_
// return early or fail.
void Workbook::Close() {
    if (!app_) return;
    AppData& d = app_->Data();
    // Holds a reference to this book so that erasing it from the book list cannot destroy the
    // object while this method is still running.
    Ref<Workbook> keep(this);
    for (auto& s : sheets_) DropDependencies(d, s.get());
    auto it = std::find_if(d.books.begin(), d.books.end(), [&](auto& b) { return b.get() == this; });
    if (it != d.books.end()) {
        int32_t idx = static_cast<int32_t>(it - d.books.begin());
        d.books.erase(it);
        // Keeps the active index on a valid book. With books [A,B,C] and C active at 2, closing B
        // moves the index to 1, so C stays active. Closing the only open book sets the index to
        // -1.
        if (d.activeBook >= idx) d.activeBook = std::max<int32_t>(0, d.activeBook - 1);
        if (d.books.empty()) d.activeBook = -1;
    }
    // Drops a pending copy taken from this book so that a later PasteSpecial cannot read from a
    // closed book.
    if (d.copied && d.copied->Worksheet()->Book() == this) d.copied.reset();
    app_ = nullptr;
}

// Writes only the first sheet, as CSV. With formulas set, formula text is written; otherwise the
// displayed constants are written. The full name changes only after a successful write.
void Workbook::SaveAs(const std::string& fileName, bool formulas) {
    if (sheets_.empty()) Fail("SaveAs method of Workbook class failed");
    std::string text = sheets_[0]->ToCsv(formulas);
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    if (!out) Fail("Cannot access '" + BaseName(fileName) + "'.");
    out << text;
    if (!out) Fail("Cannot access '" + BaseName(fileName) + "'.");
    fullName_ = fileName;
}

int32_t Worksheets::Count() const { return static_cast<int32_t>(wb_->SheetList().size()); }

Ref<Worksheet> Worksheets::Item(const Variant& key) {
    return ItemByNameOrPosition(wb_->SheetList(), key, [](const Worksheet& s) { return s.Name(); });
}

// Picks the first "SheetN" not in use, compared without regard to case, starting from count+1.
// With Sheet1 and Sheet3 present, the count is 2, Sheet3 is taken, and the new sheet is Sheet4.
Ref<Worksheet> Worksheets::Add() {
    int n = static_cast<int>(wb_->SheetList().size()) + 1;
    std::string name;
    for (;; ++n) {
        name = "Sheet" + std::to_string(n);
        bool used = false;
        for (auto& s : wb_->SheetList())
            if (runtime::IEquals(s->Name(), name)) used = true;
        if (!used) break;
    }
    auto ws = wb_->AddSheet(name);
    return ws;
}

// ---- Worksheet ----------------------------------------------------------------------------

Worksheet::Worksheet(Workbook* wb, std::string name)
    : wb_(wb), name_(std::move(name)), data_(std::make_unique<SheetData>()) {
    // SheetData keeps a pointer back to its sheet so that ValueAt can hand the worksheet to
    // CalculateCell.
    data_->self = this;
    hyperlinks_ = Ref<excel::Hyperlinks>(new excel::Hyperlinks(this));
    pictures_ = Ref<excel::Pictures>(new excel::Pictures(this));
}

Worksheet::~Worksheet() {
    // Clears each picture's back pointer, so Delete on a picture that outlives this sheet returns
    // without touching it.
    for (auto& p : pictures_->List()) p->sheet = nullptr;
}

void Worksheet::SetName(const std::string& name) {
    if (name.empty() || name.size() > 31 || name.find_first_of(":\\/?*[]") != std::string::npos)
        Fail("You typed an invalid name for a sheet or chart.");
    name_ = name;
}

Ref<Workbook> Worksheet::Parent() const { return Ref<Workbook>(wb_); }

// Fails with "no longer valid" once the sheet is detached from its book or the book is closed.
// Range methods reach the application through here, so they fail the same way.
Application* Worksheet::App() const {
    if (!wb_ || !wb_->App()) Fail("Object is no longer valid.");
    return wb_->App();
}

Ref<Range> Worksheet::Range(const std::string& text) {
    auto r = ResolveReference(*this, text, false);
    if (!r) Fail("Method 'Range' of object '_Worksheet' failed");
    return r;
}

Ref<Range> Worksheet::Range(const Ref<excel::Range>& cell1, const Ref<excel::Range>& cell2) {
    // Both corners must already lie on this sheet; a range from another sheet is refused before
    // the span is built.
    if (!cell1 || !cell2 || cell1->Worksheet().get() != this || cell2->Worksheet().get() != this)
        Fail("Method 'Range' of object '_Worksheet' failed");
    return Span(cell1, cell2, "Method 'Range' of object '_Worksheet' failed");
}

Ref<Range> Worksheet::Cells(int32_t row, int32_t column) {
    Application* app = App();
    // Rows and columns are 1-based and bounded by the application limits.
    if (row < 1 || column < 1 || row > app->MaxRows() || column > app->MaxColumns())
        Fail("Application-defined or object-defined error");
    return MakeRange(this, {row, column, row, column});
}

Ref<Range> Worksheet::Cells() {
    Application* app = App();
    return MakeRange(this, {1, 1, app->MaxRows(), app->MaxColumns()});
}

Ref<Range> Worksheet::Rows(int32_t row) {
    Application* app = App();
    if (row < 1 || row > app->MaxRows()) Fail("Application-defined or object-defined error");
    return MakeRange(this, {row, 1, row, app->MaxColumns()});
}

Ref<Range> Worksheet::Columns(int32_t column) {
    Application* app = App();
    if (column < 1 || column > app->MaxColumns()) Fail("Application-defined or object-defined error");
    return MakeRange(this, {1, column, app->MaxRows(), column});
}

// Always starts at A1 and covers at least A1. Only non-blank cells count, so cells that carry only
// formatting do not widen it. Values at B3 and D2 give A1:D3.
Ref<Range> Worksheet::UsedRange() {
    int32_t mr = 1, mc = 1;
    for (auto& [k, c] : data_->cells) {
        if (c.Blank()) continue;
        mr = std::max(mr, k.first);
        mc = std::max(mc, k.second);
    }
    return MakeRange(this, {1, 1, mr, mc});
}

Ref<Hyperlinks> Worksheet::Hyperlinks() { return hyperlinks_; }
Ref<Pictures> Worksheet::Pictures() { return pictures_; }
Ref<Shapes> Worksheet::Shapes() { return com::Make<excel::Shapes>(pictures_); }

bool Worksheet::ProtectContents() const { return data_->protectedContents; }

// The password is stored as given. Unprotect needs exactly the same string, including case.
void Worksheet::Protect(const std::string& password) {
    data_->protectedContents = true;
    data_->password = password;
}

void Worksheet::Unprotect(const std::string& password) {
    // Unprotecting a sheet that is not protected succeeds whatever password is supplied.
    if (!data_->protectedContents) return;
    if (password != data_->password)
        Fail("The password you supplied is not correct. Verify that the CAPS LOCK key is off and "
             "be sure to use the correct capitalization.");
    data_->protectedContents = false;
    data_->password.clear();
}

// The sheet index is set before the book is activated, so the WindowActivate raised by
// wb_->Activate already sees this sheet as active.
void Worksheet::Activate() {
    if (!wb_) return;
    auto& list = wb_->SheetList();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == this) wb_->activeSheet_ = static_cast<int32_t>(i);
    wb_->Activate();
}

// Marks every formula cell and every array member dirty. Only cells that hold their own formula
// are queued for CalculateDirty, while dirty array members are recalculated through their anchor
// by ValueAt.
void Worksheet::Calculate() {
    std::vector<std::tuple<Worksheet*, int32_t, int32_t>> formulas;
    for (auto& [k, c] : data_->cells)
        if (c.formula || c.arrayAnchor) {
            c.dirty = true;
            if (c.formula) formulas.push_back({this, k.first, k.second});
        }
    CalculateDirty(App()->Data(), formulas);
}

// Renders a constant as it is written to CSV or shown as formula text. Booleans become TRUE or
// FALSE, errors become their error text, dates become their serial number, and anything else
// becomes empty text.
static std::string ConstantText(const Variant& v) {
    if (v.IsEmpty()) return {};
    if (v.IsString()) return v.Str();
    if (v.IsBool()) return v.Bool() ? "TRUE" : "FALSE";
    if (v.IsError()) return ErrorText(v.ErrorCode());
    if (v.IsDate()) return runtime::NumberText(v.DateValue().serial);
    // Numbers are formatted under the en-US locale so that the decimal separator is always '.',
    // and the caller's locale is restored afterwards.
    if (v.IsNumber()) {
        runtime::Locale saved = runtime::GetLocale();
        runtime::Locale en = runtime::EnUs();
        runtime::SetLocale(en);
        std::string s = runtime::NumberText(runtime::CDbl(v));
        runtime::SetLocale(saved);
        return s;
    }
    return {};
}

// The extent runs from A1 to the furthest non-blank row and column, so an empty sheet gives "".
// Every row has the same number of commas. For example, with only A1 and C2 filled, the output is
// "A1,,\n,,C2\n" with the values in place.
std::string Worksheet::ToCsv(bool formulas) {
    int32_t mr = 0, mc = 0;
    for (auto& [k, c] : data_->cells) {
        if (c.Blank()) continue;
        mr = std::max(mr, k.first);
        mc = std::max(mc, k.second);
    }
    std::string out;
    for (int32_t r = 1; r <= mr; ++r) {
        for (int32_t c = 1; c <= mc; ++c) {
            if (c > 1) out += ',';
            Cell* cell = data_->Find(r, c);
            if (!cell) continue;
            std::string text;
            // In formula mode, each member of an array block is written as the anchor's formula in
            // braces, the same text in every cell of the block.
            if (formulas && cell->arrayAnchor) {
                auto [ar, ac] = *cell->arrayAnchor;
                Cell* a = data_->Find(ar, ac);
                if (a && a->formula) text = "{" + a->formula->text + "}";
            } else if (formulas && cell->formula) {
                text = cell->formula->text;
            } else {
                // In value mode, dirty cells are recalculated through ValueAt before their text is
                // produced.
                text = ConstantText(data_->ValueAt(r, c));
            }
            out += CsvField(text);
        }
        out += '\n';
    }
    return out;
}

// ---- Range --------------------------------------------------------------------------------

Range::Range(Ref<excel::Worksheet> sheet, int32_t row1, int32_t col1, int32_t row2, int32_t col2)
    : sheet_(std::move(sheet)),
      r1_(std::min(row1, row2)),
      c1_(std::min(col1, col2)),
      r2_(std::max(row1, row2)),
      c2_(std::max(col1, col2)) {}

// Reaches the application through the sheet, so this fails once the sheet's book is closed.
Ref<Application> Range::Application() const { return Ref<excel::Application>(sheet_->App()); }

int32_t Range::Count() const {
    // The product is taken in 64 bits. A 65536 x 65536 block is 2^32 cells, which exceeds
    // INT32_MAX and raises overflow.
    int64_t n = int64_t(RowCount()) * ColumnCount();
    // The count is a Long: a block of more cells overflows, as on the platform.
    if (n > INT32_MAX) runtime::Raise(runtime::errOverflow);
    return static_cast<int32_t>(n);
}

// Rows keeps the row span but only column 1, and Columns keeps the column span but only row 1.
// Only their counts carry the original shape.
Ref<Range> Range::Rows() { return Ref<Range>(new Range(sheet_, r1_, 1, r2_, 1)); }
Ref<Range> Range::Columns() { return Ref<Range>(new Range(sheet_, 1, c1_, 1, c2_)); }
// Widens to full rows across every column, or to full columns across every row, using the
// application limits.
Ref<Range> Range::EntireRow() {
    return MakeRange(sheet_.get(), {r1_, 1, r2_, sheet_->App()->MaxColumns()});
}
Ref<Range> Range::EntireColumn() {
    return MakeRange(sheet_.get(), {1, c1_, sheet_->App()->MaxRows(), c2_});
}

std::string Range::Address(bool rowAbs, bool colAbs, int32_t style, bool external,
                           const Variant& relativeTo) const {
    // Formats one corner. In R1C1 style, relative parts are offsets from the top-left cell of
    // relativeTo, or from R1C1 when no range is given.
    auto one = [&](int32_t r, int32_t c) {
        if (style == xlR1C1) {
            int32_t br = 1, bc = 1;
            if (relativeTo.IsObject() && relativeTo.Obj()) {
                if (auto rr = relativeTo.ObjAs<excel::Range>()) {
                    br = rr->Row();
                    bc = rr->Column();
                }
            }
            std::string s = "R";
            if (rowAbs) s += std::to_string(r);
            else if (r != br) s += "[" + std::to_string(r - br) + "]";
            s += "C";
            if (colAbs) s += std::to_string(c);
            else if (c != bc) s += "[" + std::to_string(c - bc) + "]";
            return s;
        }
        // A1 style puts a "$" before the column letters and before the row number according to the
        // two flags, so both absolute gives $B$3.
        return (colAbs ? "$" : "") + ColumnLetters(c) + (rowAbs ? "$" : "") + std::to_string(r);
    };
    std::string s = one(r1_, c1_);
    if (r1_ != r2_ || c1_ != c2_) s += ":" + one(r2_, c2_);
    // The external form puts "[Book]Sheet!" in front of the address. The sheet name is not quoted
    // here, and the book name is empty when the sheet has no book.
    if (external) {
        std::string book = sheet_->Book() ? sheet_->Book()->Name() : "";
        s = "[" + book + "]" + sheet_->Name() + "!" + s;
    }
    return s;
}

Ref<Range> Range::Cells(int32_t row, int32_t column) {
    excel::Application* app = sheet_->App();
    // Cells are indexed from the range's top-left cell and may fall outside the range itself. On
    // B2:C3, Cells(1,1) is B2 and Cells(0,1) is B1. The 64-bit sum keeps large offsets from
    // wrapping before the check.
    int64_t r = int64_t(r1_) + row - 1, c = int64_t(c1_) + column - 1;
    if (r < 1 || c < 1 || r > app->MaxRows() || c > app->MaxColumns())
        Fail("Application-defined or object-defined error");
    return MakeRange(sheet_.get(), {int32_t(r), int32_t(c), int32_t(r), int32_t(c)});
}

Ref<Range> Range::Item(int32_t index) {
    if (index < 1) Fail("Application-defined or object-defined error");
    int32_t w = ColumnCount();
    int32_t i = index - 1;
    // Items are numbered row by row across the range's width. On B2:D3 the width is 3, so index 5
    // gives i=4, which is row 2, column 2: C3. Larger indexes continue below the last row.
    return Cells(i / w + 1, i % w + 1);
}

Ref<Range> Range::Offset(int32_t rows, int32_t columns) {
    excel::Application* app = sheet_->App();
    int64_t a = int64_t(r1_) + rows, b = int64_t(c1_) + columns, c = int64_t(r2_) + rows,
            d = int64_t(c2_) + columns;
    // Because the moved block stays ordered, checking the top-left corner against 1 and the
    // bottom-right corner against the limits keeps the whole block on the sheet.
    if (a < 1 || b < 1 || c > app->MaxRows() || d > app->MaxColumns())
        Fail("Application-defined or object-defined error");
    return MakeRange(sheet_.get(), {int32_t(a), int32_t(b), int32_t(c), int32_t(d)});
}

// Keeps the top-left cell and sets a new size. Sizes below 1, or sizes that push the block past
// the sheet limits, fail.
Ref<Range> Range::Resize(int32_t rows, int32_t columns) {
    excel::Application* app = sheet_->App();
    if (rows < 1 || columns < 1 || int64_t(r1_) + rows - 1 > app->MaxRows() ||
        int64_t(c1_) + columns - 1 > app->MaxColumns())
        Fail("Application-defined or object-defined error");
    return MakeRange(sheet_.get(), {r1_, c1_, r1_ + rows - 1, c1_ + columns - 1});
}

// Walks from the top-left cell in the given direction. If both the start and the next cell are
// filled, it stops at the last filled cell of that run; otherwise it stops at the next filled
// cell, or at the sheet edge.
Ref<Range> Range::End(int32_t direction) {
    excel::Application* app = sheet_->App();
    SheetData& d = sheet_->Data();
    int32_t dr = 0, dc = 0, limR = 0, limC = 0;
    switch (direction) {
        case xlUp: dr = -1; limR = 1; break;
        case xlDown: dr = 1; limR = app->MaxRows(); break;
        case xlToLeft: dc = -1; limC = 1; break;
        case xlToRight: dc = 1; limC = app->MaxColumns(); break;
        default: Fail("Application-defined or object-defined error");
    }
    // Filled means the value is not Empty. Reading cells through ValueAt may recalculate dirty
    // ones.
    auto filled = [&](int32_t r, int32_t c) { return !d.ValueAt(r, c).IsEmpty(); };
    int32_t r = r1_, c = c1_;
    auto atLimit = [&] { return (dr && r == limR) || (dc && c == limC); };
    // A start already on the limit edge returns itself as a single cell; Cells(1,1) is the range's
    // own top-left cell.
    if (atLimit()) return Cells(1, 1);
    bool startFilled = filled(r, c);
    bool nextFilled = filled(r + dr, c + dc);
    // For example, with A1:A5 filled, End(xlDown) from A1 gives A5. From A5, with A6:A9 empty and
    // A10 filled, it gives A10. In an empty column it goes to the last row.
    if (startFilled && nextFilled) {
        while (!atLimit() && filled(r + dr, c + dc)) { r += dr; c += dc; }
    } else {
        r += dr;
        c += dc;
        while (!atLimit() && !filled(r, c)) { r += dr; c += dc; }
    }
    return MakeRange(sheet_.get(), {r, c, r, c});
}

// --- values ---

// Blocks too large to hold cell by cell (whole sheets): refused with a clear error rather than
// exhausting memory.
constexpr int64_t kMaxBlockCells = int64_t(1) << 22;

static void CheckArea(int64_t rows, int64_t cols) {
    // Callers pass 64-bit counts, so the product cannot wrap even for a whole-sheet block.
    if (rows * cols > kMaxBlockCells) runtime::Raise(runtime::errOutOfMemory);
}

static void CheckWritable(Worksheet& ws) {
    if (ws.Data().protectedContents) Fail(kProtectedSheetMessage);
}

// Arrays that the block touches must lie wholly inside it.
static void CheckArrays(SheetData& d, const Rect& rect) {
    // Scans the stored cells row by row from the block's first row, skipping columns outside it.
    // Writing A1:A2 into the array A1:B2 fails, while writing A1:C3 passes.
    for (auto it = d.cells.lower_bound({rect.r1, 0}); it != d.cells.end() && it->first.first <= rect.r2; ++it) {
        auto [r, c] = it->first;
        if (c < rect.c1 || c > rect.c2) continue;
        if (!it->second.arrayAnchor) continue;
        auto [ar, ac] = *it->second.arrayAnchor;
        Cell* anchor = d.Find(ar, ac);
        if (anchor && anchor->formula && !anchor->formula->block.Inside(rect))
            Fail("You can't change part of an array.");
    }
}

// Removes the arrays lying inside the block (their cells become blank).
static void RemoveArrays(SheetData& d, const Rect& rect) {
    // Collects the blocks first and clears them afterwards, because clearing an anchor drops the
    // formula that records its block. After CheckArrays, every touched block lies inside the
    // range, so its anchor is found in this scan.
    std::vector<Rect> blocks;
    for (auto it = d.cells.lower_bound({rect.r1, 0}); it != d.cells.end() && it->first.first <= rect.r2; ++it) {
        auto [r, c] = it->first;
        if (c < rect.c1 || c > rect.c2) continue;
        if (it->second.arrayAnchor && *it->second.arrayAnchor == CellKey{r, c} && it->second.formula)
            blocks.push_back(it->second.formula->block);
    }
    for (const Rect& b : blocks)
        for (int32_t r = b.r1; r <= b.r2; ++r)
            for (int32_t c = b.c1; c <= b.c2; ++c)
                if (Cell* cell = d.Find(r, c)) {
                    // Cleared cells stay in the map as blank entries and keep their format.
                    cell->arrayAnchor.reset();
                    cell->formula.reset();
                    cell->value = Variant();
                    cell->dirty = false;
                }
}

// Stores one entry in a cell as the host reads a typed entry (see Range::SetValue). `parsed` is
// the entry's formula when the caller has parsed it already.
static void StoreEntry(Worksheet& ws, Cell& cell, const Variant& v,
                       std::shared_ptr<const Node> parsed = nullptr) {
    // Clears any earlier formula or array membership first, so whatever branch follows replaces
    // the cell's content completely.
    Application* app = ws.App();
    cell.formula.reset();
    cell.arrayAnchor.reset();
    cell.dirty = false;
    Variant x = v;
    // An object is replaced by its default value before it is stored.
    if (x.IsObject()) x = runtime::DefaultValue(x);
    if (x.IsString()) {
        const std::string& s = x.Str();
        // A string is a formula only when '=' is followed by at least one character. When no parse
        // is passed in, a bad formula throws here after the cell has already been cleared.
        if (s.size() > 1 && s[0] == '=') {
            auto fm = std::make_shared<Formula>();
            fm->text = s;
            fm->root = parsed ? std::move(parsed)
                              : ParseFormulaShared(s, app->MaxRows(), app->MaxColumns());
            fm->id = app->Data().nextFormulaId++;
            cell.formula = fm;
            cell.value = Variant();
            cell.dirty = true;
            return;
        }
        // A leading apostrophe forces text, and the apostrophe itself is dropped: "'007" is stored
        // as the text 007.
        if (!s.empty() && s[0] == '\'') {
            cell.value = Variant(s.substr(1));
            return;
        }
        // A cell formatted as "@" keeps the string exactly as typed, and an empty string stores
        // Empty.
        if (cell.format.numberFormat == "@") {
            cell.value = s.empty() ? Variant() : x;
            return;
        }
        cell.value = TypedEntry(s);
        return;
    }
    // A missing argument is stored as Empty. Arrays cannot go into a single cell and raise
    // instead.
    if (x.IsMissing()) x = Variant();
    if (x.IsArray()) Fail("Application-defined or object-defined error");
    cell.value = CellValueOf(x);
}

Variant Range::Value() {
    SheetData& d = sheet_->Data();
    // A single cell returns a scalar. A block returns a 1-based two-dimensional array of row count
    // by column count, checked against the size limit before it is allocated.
    if (r1_ == r2_ && c1_ == c2_) return d.ValueAt(r1_, c1_);
    CheckArea(RowCount(), ColumnCount());
    runtime::Array a(1, RowCount(), 1, ColumnCount());
    for (int32_t r = r1_; r <= r2_; ++r)
        for (int32_t c = c1_; c <= c2_; ++c) a(r - r1_ + 1, c - c1_ + 1) = d.ValueAt(r, c);
    return Variant(std::move(a));
}

void Range::SetValue(const Variant& value) {
    // Order matters: protection and partial-array checks run before anything is written.
    CheckWritable(*sheet_);
    SheetData& d = sheet_->Data();
    Rect rect{r1_, c1_, r2_, c2_};
    CheckArrays(d, rect);
    // Parse formulas first so a bad one changes nothing; the parse is the one stored.
    auto check = [&](const Variant& v) -> std::shared_ptr<const Node> {
        if (v.IsString() && v.Str().size() > 1 && v.Str()[0] == '=')
            return ParseFormulaShared(v.Str(), sheet_->App()->MaxRows(),
                                      sheet_->App()->MaxColumns());
        return nullptr;
    };
    if (value.IsArray()) {
        const runtime::Array& a = value.Arr();
        CheckArea(RowCount(), ColumnCount());
        RemoveArrays(d, rect);
        bool two = a.Dims() == 2;
        // A one-dimensional array is treated as a single row, so its only bound becomes the column
        // count.
        int32_t rows = two ? a.UBound(1) - a.LBound(1) + 1 : 1;
        int32_t cols = two ? a.UBound(2) - a.LBound(2) + 1 : a.UBound(1) - a.LBound(1) + 1;
        for (int32_t r = r1_; r <= r2_; ++r)
            for (int32_t c = c1_; c <= c2_; ++c) {
                int32_t i = r - r1_, j = c - c1_;
                // Cells beyond the array's extent receive #N/A, except that a single-row array is
                // repeated down every row. {1,2} written into A1:C2 gives 1, 2, #N/A in both rows.
                Variant v = Variant::CVErr(xlErrNA);
                if (i < rows && j < cols) v = two ? a(a.LBound(1) + i, a.LBound(2) + j) : a(a.LBound(1) + j);
                else if (rows == 1 && j < cols) v = two ? a(a.LBound(1), a.LBound(2) + j) : a(a.LBound(1) + j);
                auto parsed = check(v);
                StoreEntry(*sheet_, d.At(r, c), v, std::move(parsed));
            }
    } else if (value.IsEmpty()) {
        // Writing Empty is handled as ClearContents, which performs its own checks and
        // recalculation.
        ClearContents();
        return;
    } else {
        // The scalar formula is parsed once before anything changes. The same parse is shared by
        // every cell of the block, and a parse error leaves the sheet untouched.
        auto parsed = check(value);
        CheckArea(RowCount(), ColumnCount());
        RemoveArrays(d, rect);
        for (int32_t r = r1_; r <= r2_; ++r)
            for (int32_t c = c1_; c <= c2_; ++c) {
                StoreEntry(*sheet_, d.At(r, c), value, parsed);
                // Cells left blank with the default format are dropped again, so writing "" over a
                // block does not fill the map.
                d.EraseIfBlank(r, c);
            }
    }
    // Cells that depend on the changed block are brought up to date.
    Recalculate(*sheet_, rect);
}

// Returns the shared displayed text of the range: Null when stored cells differ, Null when some
// cells are unstored but the shared text is not empty, and "" otherwise.
Variant Range::Text() {
    SheetData& d = sheet_->Data();
    std::optional<std::string> first;
    // Only stored cells are visited; the others show "".
    int64_t stored = 0;
    // The keys are collected first, and each cell is found again afterwards, because ValueAt may
    // recalculate cells during formatting.
    std::vector<CellKey> keys;
    for (auto it = d.cells.lower_bound({r1_, c1_}); it != d.cells.end() && it->first.first <= r2_; ++it)
        if (it->first.second >= c1_ && it->first.second <= c2_) keys.push_back(it->first);
    for (auto [r, c] : keys) {
        Cell* cell = d.Find(r, c);
        if (!cell) continue;
        ++stored;
        std::string t = FormatValue(d.ValueAt(r, c), cell->format.numberFormat);
        if (!first) first = t;
        else if (*first != t) return Variant::Null();
    }
    // Unstored cells display "". With A1 "x" and A2 never stored, the result is Null; with neither
    // stored, it is "".
    if (stored < int64_t(RowCount()) * ColumnCount()) {
        if (first && !first->empty()) return Variant::Null();
        return Variant("");
    }
    return Variant(first.value_or(""));
}

// An array member reports its anchor's formula without braces. A plain formula reports its text,
// and a constant is rendered through ConstantText, so numbers always use '.' as the decimal
// separator.
static std::string CellFormulaText(SheetData& d, int32_t r, int32_t c) {
    Cell* cell = d.Find(r, c);
    if (!cell) return {};
    if (cell->arrayAnchor) {
        auto [ar, ac] = *cell->arrayAnchor;
        Cell* a = d.Find(ar, ac);
        if (a && a->formula) return a->formula->text;
    }
    if (cell->formula) return cell->formula->text;
    return ConstantText(cell->value);
}

Variant Range::Formula() {
    SheetData& d = sheet_->Data();
    // Has the same shape as Value: a string for one cell, or a 1-based array of strings for a
    // block, checked against the size limit.
    if (r1_ == r2_ && c1_ == c2_) return Variant(CellFormulaText(d, r1_, c1_));
    CheckArea(RowCount(), ColumnCount());
    runtime::Array a(1, RowCount(), 1, ColumnCount());
    for (int32_t r = r1_; r <= r2_; ++r)
        for (int32_t c = c1_; c <= c2_; ++c)
            a(r - r1_ + 1, c - c1_ + 1) = Variant(CellFormulaText(d, r, c));
    return Variant(std::move(a));
}

// Formula and value assignment follow the same path, so a string beginning with '=' becomes a
// formula either way.
void Range::SetFormula(const Variant& formula) { SetValue(formula); }

// Reads only the top-left cell, without braces.
Variant Range::FormulaArray() {
    SheetData& d = sheet_->Data();
    return Variant(CellFormulaText(d, r1_, c1_));
}

void Range::SetFormulaArray(const std::string& formula) {
    CheckWritable(*sheet_);
    SheetData& d = sheet_->Data();
    Rect rect{r1_, c1_, r2_, c2_};
    // Merged cells are refused before the partial-array check runs.
    for (const Rect& m : d.merges)
        if (m.Intersects(rect)) Fail("Array formulas are not valid in merged cells.");
    CheckArrays(d, rect);
    excel::Application* app = sheet_->App();
    // Text that does not start with '=' is stored as an ordinary entry through SetValue and starts
    // no array.
    if (formula.empty() || formula[0] != '=') {
        SetValue(Variant(formula));
        return;
    }
    std::shared_ptr<const Node> root;
    try {
        root = ParseFormulaShared(formula, app->MaxRows(), app->MaxColumns());
    } catch (const runtime::Error&) {
        // The parse error is reported before RemoveArrays runs, so existing arrays survive a bad
        // formula.
        Fail("Unable to set the FormulaArray property of the Range class");
    }
    RemoveArrays(d, rect);
    auto fm = std::make_shared<excel::Formula>();
    fm->text = formula;
    fm->root = std::move(root);
    fm->id = app->Data().nextFormulaId++;
    fm->isArray = true;
    fm->block = rect;
    for (int32_t r = r1_; r <= r2_; ++r)
        for (int32_t c = c1_; c <= c2_; ++c) {
            Cell& cell = d.At(r, c);
            cell.formula.reset();
            cell.value = Variant();
            // Every cell of the block, the anchor included, points at the top-left cell. Only the
            // anchor receives the formula below, together with its block.
            cell.arrayAnchor = CellKey{r1_, c1_};
            cell.dirty = true;
        }
    d.At(r1_, c1_).formula = fm;
    Recalculate(*sheet_, rect);
}

// Counts stored cells that carry an array anchor. None gives False, all cells of the range gives
// True, and any other number gives Null.
Variant Range::HasArray() {
    SheetData& d = sheet_->Data();
    int64_t in = 0, total = int64_t(RowCount()) * ColumnCount();
    for (auto it = d.cells.lower_bound({r1_, 0}); it != d.cells.end() && it->first.first <= r2_; ++it) {
        int32_t c = it->first.second;
        if (c >= c1_ && c <= c2_ && it->second.arrayAnchor) ++in;
    }
    if (in == 0) return Variant(false);
    if (in == total) return Variant(true);
    return Variant::Null();
}

// Only the top-left cell is inspected. Array members count as having a formula even though they
// hold none themselves.
bool Range::HasFormula() {
    Cell* cell = sheet_->Data().Find(r1_, c1_);
    return cell && (cell->formula || cell->arrayAnchor);
}

// Follows the top-left cell to its anchor and returns that anchor's whole block. A cell outside
// any array fails with "No cells were found."
Ref<Range> Range::CurrentArray() {
    SheetData& d = sheet_->Data();
    Cell* cell = d.Find(r1_, c1_);
    if (!cell || !cell->arrayAnchor) Fail("No cells were found.");
    auto [ar, ac] = *cell->arrayAnchor;
    Cell* a = d.Find(ar, ac);
    if (!a || !a->formula) Fail("No cells were found.");
    return MakeRange(sheet_.get(), a->formula->block);
}

// Removes values and formulas but keeps formats. Cells that still carry a non-default format
// remain stored.
void Range::ClearContents() {
    CheckWritable(*sheet_);
    SheetData& d = sheet_->Data();
    Rect rect{r1_, c1_, r2_, c2_};
    CheckArrays(d, rect);
    RemoveArrays(d, rect);
    // The keys are gathered before the loop because EraseIfBlank removes map entries, which would
    // break an iterator walking the map.
    std::vector<CellKey> keys;
    for (auto it = d.cells.lower_bound({r1_, 0}); it != d.cells.end() && it->first.first <= r2_; ++it)
        if (it->first.second >= c1_ && it->first.second <= c2_) keys.push_back(it->first);
    for (auto& [r, c] : keys) {
        Cell& cell = d.At(r, c);
        cell.value = Variant();
        cell.formula.reset();
        cell.dirty = false;
        d.EraseIfBlank(r, c);
    }
    Recalculate(*sheet_, rect);
}

// Runs ClearContents first, so protection and array checks still apply. It then erases every
// stored cell of the range, dropping formats as well.
void Range::Clear() {
    ClearContents();
    SheetData& d = sheet_->Data();
    std::vector<CellKey> keys;
    for (auto it = d.cells.lower_bound({r1_, 0}); it != d.cells.end() && it->first.first <= r2_; ++it)
        if (it->first.second >= c1_ && it->first.second <= c2_) keys.push_back(it->first);
    for (auto& k : keys) d.cells.erase(k);
}

// Without a destination, the range is only remembered for a later PasteSpecial. With one, the
// paste runs immediately and the remembered copy is cleared, so any earlier copy is lost as well.
void Range::Copy(const Ref<Range>& destination) {
    AppData& app = sheet_->App()->Data();
    if (!destination) {
        app.copied = Ref<Range>(this);
        return;
    }
    app.copied = Ref<Range>(this);
    destination->PasteSpecial(xlPasteAll);
    app.copied.reset();
}

// Supports only values, everything, or formats. The target has the source's size, anchored at this
// range's top-left cell, so copying A1:B2 and pasting on D5 fills D5:E6.
void Range::PasteSpecial(int32_t paste) {
    excel::Application* app = sheet_->App();
    Ref<Range> src = app->Data().copied;
    if (!src) Fail("PasteSpecial method of Range class failed");
    if (paste != xlPasteValues && paste != xlPasteAll && paste != xlPasteFormats)
        Fail("PasteSpecial method of Range class failed");
    SheetData& sd = src->sheet_->Data();
    int32_t rows = src->RowCount(), cols = src->ColumnCount();
    // The whole target must lie within the sheet limits, or the paste fails before anything is
    // read or written.
    if (int64_t(r1_) + rows - 1 > app->MaxRows() || int64_t(c1_) + cols - 1 > app->MaxColumns())
        Fail("PasteSpecial method of Range class failed");
    Rect target{r1_, c1_, r1_ + rows - 1, c1_ + cols - 1};
    // Snapshot first: the source and the target may overlap.
    struct Item {
        Variant value;
        std::string formula;
        Format format;
        bool hasCell;
    };
    std::vector<Item> items;
    items.reserve(size_t(rows) * cols);
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c) {
            int32_t sr = src->r1_ + r, sc = src->c1_ + c;
            Cell* cell = sd.Find(sr, sc);
            // Values are read through ValueAt, so dirty source cells are calculated before the
            // snapshot is taken.
            Item it{sd.ValueAt(sr, sc), {}, cell ? cell->format : Format{}, cell != nullptr};
            // Array formulas are not carried over, so their members paste as values only.
            if (cell && cell->formula && !cell->formula->isArray) it.formula = cell->formula->text;
            items.push_back(std::move(it));
        }
    // A formats-only paste skips the protection and array checks, because it never touches
    // content.
    if (paste != xlPasteFormats) {
        CheckWritable(*sheet_);
        CheckArrays(sheet_->Data(), target);
        RemoveArrays(sheet_->Data(), target);
    }
    SheetData& d = sheet_->Data();
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c) {
            const Item& it = items[size_t(r) * cols + c];
            // Positions where neither the source nor the target has a stored cell are skipped, so
            // no empty entries are created.
            if (!it.hasCell && !d.Find(r1_ + r, c1_ + c)) continue;
            Cell& cell = d.At(r1_ + r, c1_ + c);
            if (paste == xlPasteFormats || paste == xlPasteAll) cell.format = it.format;
            if (paste == xlPasteValues || paste == xlPasteAll) {
                cell.formula.reset();
                cell.arrayAnchor.reset();
                cell.dirty = false;
                // A pasted formula keeps its text exactly, so references are not shifted to the
                // new position. It is parsed again through StoreEntry.
                if (paste == xlPasteAll && !it.formula.empty()) StoreEntry(*sheet_, cell, Variant(it.formula));
                else cell.value = it.value;
            }
            d.EraseIfBlank(r1_ + r, c1_ + c);
        }
    if (paste != xlPasteFormats) Recalculate(*sheet_, target);
}

// Works only on the active sheet. It sets the selection to this range and the active cell to its
// top-left cell.
void Range::Select() {
    excel::Application* app = sheet_->App();
    if (app->ActiveSheet().get() != sheet_.get()) Fail("Select method of Range class failed");
    SheetData& d = sheet_->Data();
    d.selection = {r1_, c1_, r2_, c2_};
    d.activeCell = {r1_, c1_};
}

void Range::Activate() {
    excel::Application* app = sheet_->App();
    if (app->ActiveSheet().get() != sheet_.get()) Fail("Activate method of Range class failed");
    SheetData& d = sheet_->Data();
    // When the selection already contains the top-left cell, it is kept and only the active cell
    // moves.
    if (!d.selection.Contains(r1_, c1_)) d.selection = {r1_, c1_, r2_, c2_};
    d.activeCell = {r1_, c1_};
}

// --- merges ---

Variant Range::MergeCells() {
    // Adds up the overlap of each merge with the range. SetMergeCells keeps merges from
    // overlapping, so the sum equals the covered cell count. Full coverage gives True, none gives
    // False, and partial gives Null.
    SheetData& d = sheet_->Data();
    Rect rect{r1_, c1_, r2_, c2_};
    int64_t covered = 0, total = int64_t(RowCount()) * ColumnCount();
    for (const Rect& m : d.merges) {
        if (!m.Intersects(rect)) continue;
        int64_t h = std::min(m.r2, rect.r2) - std::max(m.r1, rect.r1) + 1;
        int64_t w = std::min(m.c2, rect.c2) - std::max(m.c1, rect.c1) + 1;
        covered += h * w;
    }
    if (covered == 0) return Variant(false);
    if (covered == total) return Variant(true);
    return Variant::Null();
}

void Range::SetMergeCells(bool merge) {
    SheetData& d = sheet_->Data();
    Rect rect{r1_, c1_, r2_, c2_};
    // Merging grows the block to include every merge it touches. Merging A1:B1 while B1:C2 is
    // merged gives A1:C2.
    if (merge) {
        CheckWritable(*sheet_);
        CheckArrays(d, rect);
        for (const Rect& m : d.merges)
            if (m.Intersects(rect)) {
                rect.r1 = std::min(rect.r1, m.r1);
                rect.c1 = std::min(rect.c1, m.c1);
                rect.r2 = std::max(rect.r2, m.r2);
                rect.c2 = std::max(rect.c2, m.c2);
            }
    } else if (d.protectedContents) {
        Fail("Unable to set the MergeCells property of the Range class");
    }
    // Both merging and unmerging first remove every merge that meets the block. A one-cell block
    // is never recorded as a merge.
    std::erase_if(d.merges, [&](const Rect& m) { return m.Intersects(rect); });
    if (merge && !(rect.r1 == rect.r2 && rect.c1 == rect.c2)) {
        d.merges.push_back(rect);
        // Only the top-left cell keeps its value.
        for (int32_t r = rect.r1; r <= rect.r2; ++r)
            for (int32_t c = rect.c1; c <= rect.c2; ++c)
                if ((r != rect.r1 || c != rect.c1) && d.Find(r, c)) {
                    Cell& cell = d.At(r, c);
                    cell.value = Variant();
                    cell.formula.reset();
                }
        Recalculate(*sheet_, rect);
    }
}

// Only a single cell inside a merge returns that merge. Any other range, including a block of
// several cells, returns itself.
Ref<Range> Range::MergeArea() {
    SheetData& d = sheet_->Data();
    if (r1_ == r2_ && c1_ == c2_)
        for (const Rect& m : d.merges)
            if (m.Contains(r1_, c1_)) return MakeRange(sheet_.get(), m);
    return Ref<Range>(this);
}

// --- formats ---

namespace {

// Calls f on every cell of the block, creating cells that are not yet stored. The size limit is
// checked first so that huge blocks are refused before any cell is made.
template <class F>
void ForEachCell(Worksheet& ws, int32_t r1, int32_t c1, int32_t r2, int32_t c2, F&& f) {
    CheckArea(int64_t(r2) - r1 + 1, int64_t(c2) - c1 + 1);
    SheetData& d = ws.Data();
    for (int32_t r = r1; r <= r2; ++r)
        for (int32_t c = c1; c <= c2; ++c) f(d.At(r, c), r, c);
}

// Unstored cells report the default Format without being created.
Format FormatAt(Worksheet& ws, int32_t r, int32_t c) {
    Cell* cell = ws.Data().Find(r, c);
    return cell ? cell->format : Format{};
}

}  // namespace

// Each generated getter reads only the top-left cell, and each setter writes the field into every
// cell of the range.
#define RANGE_FORMAT_PROP(Getter, Setter, T, field)                                        \
    Variant Range::Getter() { return Variant(FormatAt(*sheet_, r1_, c1_).field); }         \
    void Range::Setter(T v) {                                                              \
        ForEachCell(*sheet_, r1_, c1_, r2_, c2_, [&](Cell& cell, int32_t, int32_t) {        \
            cell.format.field = v;                                                         \
        });                                                                                \
    }

RANGE_FORMAT_PROP(HorizontalAlignment, SetHorizontalAlignment, int32_t, hAlign)
RANGE_FORMAT_PROP(VerticalAlignment, SetVerticalAlignment, int32_t, vAlign)
RANGE_FORMAT_PROP(WrapText, SetWrapText, bool, wrap)
RANGE_FORMAT_PROP(ShrinkToFit, SetShrinkToFit, bool, shrink)
RANGE_FORMAT_PROP(AddIndent, SetAddIndent, bool, addIndent)
RANGE_FORMAT_PROP(Orientation, SetOrientation, int32_t, orientation)
RANGE_FORMAT_PROP(Locked, SetLocked, bool, locked)
#undef RANGE_FORMAT_PROP

Variant Range::NumberFormat() { return Variant(FormatAt(*sheet_, r1_, c1_).numberFormat); }
void Range::SetNumberFormat(const std::string& format) {
    ForEachCell(*sheet_, r1_, c1_, r2_, c2_,
                [&](Cell& cell, int32_t, int32_t) { cell.format.numberFormat = format; });
}

Ref<Font> Range::Font() { return com::Make<excel::Font>(Ref<Range>(this)); }
Ref<Interior> Range::Interior() { return com::Make<excel::Interior>(Ref<Range>(this)); }
Ref<Border> Range::Borders(int32_t index) {
    // Only indexes from xlDiagonalDown to xlInsideHorizontal are accepted.
    if (index < xlDiagonalDown || index > xlInsideHorizontal)
        Fail("Unable to get the Item property of the Borders class");
    return com::Make<excel::Border>(Ref<Range>(this), index);
}

Variant Range::RowHeight() {
    SheetData& d = sheet_->Data();
    // Compares the top row's height with every explicit height within the range and with the last
    // row's height. Any difference gives Null.
    double h = d.RowHeight(r1_);
    for (auto it = d.rowHeights.lower_bound(r1_); it != d.rowHeights.end() && it->first <= r2_; ++it)
        if (it->second != h) return Variant::Null();
    if (r2_ > r1_ && d.RowHeight(r2_) != h) return Variant::Null();
    return Variant(h);
}

void Range::SetRowHeight(double points) {
    // Heights from 0 to 409.5 points are accepted, and each row of the range gets its own entry.
    if (points < 0 || points > 409.5) Fail("Unable to set the RowHeight property of the Range class");
    for (int32_t r = r1_; r <= r2_; ++r) sheet_->Data().rowHeights[r] = points;
}

Variant Range::ColumnWidth() {
    SheetData& d = sheet_->Data();
    double w = d.ColumnWidth(c1_);
    // The comparison stops 20000 columns past the first one.
    for (int32_t c = c1_ + 1; c <= c2_ && c <= c1_ + 20000; ++c)
        if (d.ColumnWidth(c) != w) return Variant::Null();
    return Variant(w);
}

void Range::SetColumnWidth(double characters) {
    // Widths from 0 to 255 characters are accepted, and each column of the range gets its own
    // entry.
    if (characters < 0 || characters > 255) Fail("Unable to set the ColumnWidth property of the Range class");
    for (int32_t c = c1_; c <= c2_; ++c) sheet_->Data().columnWidths[c] = characters;
}

double Range::Left() {
    SheetData& d = sheet_->Data();
    // Counts every earlier column at the default width, then corrects by the difference for each
    // explicit width. With a default of 48 points, column C starts at 96; if column A is set to 0,
    // it starts at 48.
    double x = (c1_ - 1) * ColumnWidthPoints(kDefaultColumnWidth);
    for (auto& [c, w] : d.columnWidths)
        if (c < c1_) x += ColumnWidthPoints(w) - ColumnWidthPoints(kDefaultColumnWidth);
    return x;
}

double Range::Top() {
    SheetData& d = sheet_->Data();
    // Works like Left, using row heights that are already in points.
    double y = (r1_ - 1) * kDefaultRowHeight;
    for (auto& [r, h] : d.rowHeights)
        if (r < r1_) y += h - kDefaultRowHeight;
    return y;
}

double Range::Width() {
    SheetData& d = sheet_->Data();
    double w = 0;
    // Adds the point widths of every column in the range, defaults included.
    for (int32_t c = c1_; c <= c2_; ++c) w += ColumnWidthPoints(d.ColumnWidth(c));
    return w;
}

double Range::Height() {
    SheetData& d = sheet_->Data();
    double h = 0;
    for (int32_t r = r1_; r <= r2_; ++r) h += d.RowHeight(r);
    return h;
}

Ref<Hyperlinks> Range::Hyperlinks() {
    // Returns a collection limited to the hyperlinks anchored inside this range.
    return Ref<excel::Hyperlinks>(new excel::Hyperlinks(sheet_.get(), Ref<Range>(this)));
}

// ---- Font, Interior, Border ---------------------------------------------------------------

#define FONT_PROP(Getter, Setter, T, field)                                                   \
    Variant Font::Getter() {                                                                  \
        return Variant(FormatAt(*range_->Worksheet(), range_->Row(), range_->Column()).font.field); \
    }                                                                                         \
    void Font::Setter(T v) {                                                                  \
        ForEachCell(*range_->Worksheet(), range_->Row(), range_->Column(), range_->LastRow(),  \
                    range_->LastColumn(), [&](Cell& cell, int32_t, int32_t) { cell.format.font.field = v; }); \
    }

// Each generated font getter reads the top-left cell, and each setter writes every cell of the
// range.
FONT_PROP(Name, SetName, const std::string&, name)
FONT_PROP(Size, SetSize, double, size)
FONT_PROP(Bold, SetBold, bool, bold)
FONT_PROP(Italic, SetItalic, bool, italic)
FONT_PROP(Strikethrough, SetStrikethrough, bool, strikethrough)
FONT_PROP(Superscript, SetSuperscript, bool, superscript)
FONT_PROP(Subscript, SetSubscript, bool, subscript)
FONT_PROP(OutlineFont, SetOutlineFont, bool, outline)
FONT_PROP(Shadow, SetShadow, bool, shadow)
FONT_PROP(Underline, SetUnderline, int32_t, underline)
FONT_PROP(ColorIndex, SetColorIndex, int32_t, colorIndex)
FONT_PROP(Color, SetColor, int32_t, color)
#undef FONT_PROP

Variant Font::FontStyle() {
    // Derives the style name only from the bold and italic flags of the top-left cell.
    FontData f = FormatAt(*range_->Worksheet(), range_->Row(), range_->Column()).font;
    if (f.bold && f.italic) return Variant("Bold Italic");
    if (f.bold) return Variant("Bold");
    if (f.italic) return Variant("Italic");
    return Variant("Regular");
}

void Font::SetFontStyle(const std::string& v) {
    // Matches substrings without regard to case, so "Bold Oblique" sets both flags. Any style that
    // names neither, such as "Regular", clears both.
    std::string l = runtime::LCase(v);
    bool bold = l.find("bold") != std::string::npos;
    bool italic = l.find("italic") != std::string::npos || l.find("oblique") != std::string::npos;
    ForEachCell(*range_->Worksheet(), range_->Row(), range_->Column(), range_->LastRow(),
                range_->LastColumn(), [&](Cell& cell, int32_t, int32_t) {
                    cell.format.font.bold = bold;
                    cell.format.font.italic = italic;
                });
}

#define INTERIOR_PROP(Getter, Setter, field)                                                  \
    Variant Interior::Getter() {                                                              \
        return Variant(FormatAt(*range_->Worksheet(), range_->Row(), range_->Column()).field); \
    }                                                                                         \
    void Interior::Setter(int32_t v) {                                                        \
        ForEachCell(*range_->Worksheet(), range_->Row(), range_->Column(), range_->LastRow(),  \
                    range_->LastColumn(), [&](Cell& cell, int32_t, int32_t) { cell.format.field = v; }); \
    }
// Interior properties read the top-left cell and write every cell of the range.
INTERIOR_PROP(Color, SetColor, interiorColor)
INTERIOR_PROP(ColorIndex, SetColorIndex, interiorColorIndex)
INTERIOR_PROP(Pattern, SetPattern, pattern)
#undef INTERIOR_PROP

namespace {

// The cell sides a border index stands for: calls f(line) for each.
template <class F>
void ForEachSide(Range& rg, int32_t index, F&& f) {
    Worksheet& ws = *rg.Worksheet();
    int32_t r1 = rg.Row(), c1 = rg.Column(), r2 = rg.LastRow(), c2 = rg.LastColumn();
    CheckArea(int64_t(r2) - r1 + 1, int64_t(c2) - c1 + 1);
    SheetData& d = ws.Data();
    switch (index) {
        case xlEdgeLeft:
            // Each edge index touches only the outer side of the cells along that edge of the
            // block.
            for (int32_t r = r1; r <= r2; ++r) f(d.At(r, c1).format.left);
            break;
        case xlEdgeRight:
            for (int32_t r = r1; r <= r2; ++r) f(d.At(r, c2).format.right);
            break;
        case xlEdgeTop:
            for (int32_t c = c1; c <= c2; ++c) f(d.At(r1, c).format.top);
            break;
        case xlEdgeBottom:
            for (int32_t c = c1; c <= c2; ++c) f(d.At(r2, c).format.bottom);
            break;
        // Inside lines set both facing sides of neighbouring cells, so the right side of one cell
        // and the left side of the next always agree.
        case xlInsideVertical:
            for (int32_t r = r1; r <= r2; ++r)
                for (int32_t c = c1; c < c2; ++c) {
                    f(d.At(r, c).format.right);
                    f(d.At(r, c + 1).format.left);
                }
            break;
        case xlInsideHorizontal:
            for (int32_t r = r1; r < r2; ++r)
                for (int32_t c = c1; c <= c2; ++c) {
                    f(d.At(r, c).format.bottom);
                    f(d.At(r + 1, c).format.top);
                }
            break;
        // Diagonal indexes change no sides at all.
        default:
            break;  // diagonals are not drawn
    }
}

// Reports the first side that a border index affects. The bottom edge is read from the bottom-left
// cell and the right edge from the top-right cell.
Line FirstSide(Range& rg, int32_t index) {
    Worksheet& ws = *rg.Worksheet();
    Format f = FormatAt(ws, rg.Row(), rg.Column());
    switch (index) {
        case xlEdgeLeft: return f.left;
        case xlEdgeTop: return f.top;
        case xlEdgeBottom: return FormatAt(ws, rg.LastRow(), rg.Column()).bottom;
        case xlEdgeRight: return FormatAt(ws, rg.Row(), rg.LastColumn()).right;
        case xlInsideVertical: return f.right;
        case xlInsideHorizontal: return f.bottom;
        default: return Line{};
    }
}

}  // namespace

Variant Border::LineStyle() { return Variant(FirstSide(*range_, index_).style); }
void Border::SetLineStyle(int32_t v) {
    ForEachSide(*range_, index_, [&](Line& l) { l.style = v; });
}
Variant Border::Weight() { return Variant(FirstSide(*range_, index_).weight); }
void Border::SetWeight(int32_t v) {
    ForEachSide(*range_, index_, [&](Line& l) {
        l.weight = v;
        // Setting a weight on a line with no style also gives it a continuous style.
        if (l.style == xlLineStyleNone) l.style = xlContinuous;
    });
}
Variant Border::Color() { return Variant(FirstSide(*range_, index_).color); }
void Border::SetColor(int32_t v) {
    ForEachSide(*range_, index_, [&](Line& l) { l.color = v; });
}
Variant Border::ColorIndex() { return Variant(FirstSide(*range_, index_).colorIndex); }
void Border::SetColorIndex(int32_t v) {
    ForEachSide(*range_, index_, [&](Line& l) { l.colorIndex = v; });
}

// ---- Names --------------------------------------------------------------------------------

Ref<Range> Name::RefersToRange() {
    // A name whose book has been closed, or that has been deleted, fails here.
    if (!book) Fail("Application-defined or object-defined error");
    std::string t = refersTo_;
    if (!t.empty() && t[0] == '=') t.erase(0, 1);
    // The split uses the last '!' because a quoted sheet name may contain one. In "='Q1
    // Data'!$A$1:$B$2", the sheet is "Q1 Data".
    size_t bang = t.rfind('!');
    if (bang == std::string::npos) Fail("Application-defined or object-defined error");
    std::string sheet = t.substr(0, bang);
    // Removes the surrounding quotes and turns doubled inner quotes back into single ones.
    if (sheet.size() >= 2 && sheet.front() == '\'' && sheet.back() == '\'')
        sheet = runtime::Replace(sheet.substr(1, sheet.size() - 2), "''", "'");
    // The sheet name is matched without regard to case. If no sheet matches, the call fails.
    for (auto& ws : book->SheetList())
        if (runtime::IEquals(ws->Name(), sheet)) {
            Rect r;
            excel::Application* app = ws->App();
            if (!ParseAreaA1(t.substr(bang + 1), app->MaxRows(), app->MaxColumns(), r))
                Fail("Application-defined or object-defined error");
            return MakeRange(ws.get(), r);
        }
    Fail("Application-defined or object-defined error");
}

// Removes the name from its book and clears the back pointer, so any later RefersToRange fails.
void Name::Delete() {
    if (book) book->Names()->Remove(this);
    book = nullptr;
}

Ref<Name> Names::Item(const Variant& key) {
    // Names are matched without regard to case. Unlike the other collections, a missing item
    // raises the application-defined error rather than the subscript error.
    if (key.IsString()) {
        if (auto n = Find(key.Str())) return n;
        Fail("Application-defined or object-defined error");
    }
    int32_t i = runtime::CLng(key);
    if (i < 1 || i > Count()) Fail("Application-defined or object-defined error");
    return items_[i - 1];
}

Ref<Name> Names::Find(const std::string& name) const {
    for (auto& n : items_)
        if (runtime::IEquals(n->NameText(), name)) return n;
    return nullptr;
}

static bool ValidName(const std::string& n, excel::Application* app) {
    // A name must start with a letter, an underscore, a backslash or a non-ASCII byte. Later
    // characters may also be digits or dots.
    if (n.empty() || n.size() > 255) return false;
    unsigned char f = static_cast<unsigned char>(n[0]);
    if (!(std::isalpha(f) || f == '_' || f == '\\' || f >= 0x80)) return false;
    for (unsigned char ch : n)
        if (!(std::isalnum(ch) || ch == '_' || ch == '.' || ch == '\\' || ch >= 0x80)) return false;
    int32_t r, c;
    // Anything that parses as a cell reference is refused, so "A1" is rejected.
    if (ParseCellA1(n, app->MaxRows(), app->MaxColumns(), r, c)) return false;
    if ((n[0] == 'R' || n[0] == 'r' || n[0] == 'C' || n[0] == 'c')) {
        // R1C1-looking names ("R", "C", "R1C1", "RC") are refused.
        std::string u = runtime::UCase(n);
        // A name made only of R, C and digits, such as "C" or "R2C3", is rejected as well.
        bool rc = true;
        for (char ch : u)
            if (!(ch == 'R' || ch == 'C' || std::isdigit(static_cast<unsigned char>(ch)))) rc = false;
        if (rc) return false;
    }
    if (runtime::IEquals(n, "TRUE") || runtime::IEquals(n, "FALSE")) return false;
    return true;
}

// A sheet name is wrapped in quotes when any character is not alphanumeric, an underscore or a
// dot, and inner quotes are doubled. "Q1's Sheet" becomes 'Q1''s Sheet'.
static std::string QuoteSheet(const std::string& name) {
    for (unsigned char ch : name)
        if (!(std::isalnum(ch) || ch == '_' || ch == '.')) return "'" + runtime::Replace(name, "'", "''") + "'";
    return name;
}

Ref<Name> Names::Add(const std::string& name, const Variant& refersTo) {
    excel::Application* app = wb_->App();
    if (!app || !ValidName(name, app)) Fail("The name that you entered is not valid.");
    std::string text;
    if (refersTo.IsObject()) {
        auto rg = refersTo.ObjAs<Range>();
        if (!rg) Fail("Application-defined or object-defined error");
        // A Range is stored as its sheet plus its absolute address, such as =Sheet1!$A$1:$B$2.
        text = "=" + QuoteSheet(rg->Worksheet()->Name()) + "!" + rg->Address();
    } else {
        std::string t = CStr(refersTo);
        if (!t.empty() && t[0] == '=') t.erase(0, 1);
        Ref<Worksheet> ws = wb_->ActiveSheet();
        if (!ws) Fail("Application-defined or object-defined error");
        // Text is resolved against the book's active sheet and then normalized to the same
        // sheet-and-address form.
        auto rg = ResolveReference(*ws, t, true);
        if (!rg) Fail("Application-defined or object-defined error");
        text = "=" + QuoteSheet(rg->Worksheet()->Name()) + "!" + rg->Address();
    }
    // An existing name, matched without regard to case, is replaced. The application then
    // recalculates every sheet.
    if (auto old = Find(name)) Remove(old.get());
    auto n = Ref<Name>(new Name(name, text));
    n->book = wb_;
    items_.push_back(n);
    app->Calculate();
    return n;
}

void Names::Remove(const Name* name) {
    // Removes only the exact object, by identity, not by name.
    std::erase_if(items_, [&](const Ref<Name>& n) { return n.get() == name; });
}

// ---- Hyperlinks ---------------------------------------------------------------------------

void Hyperlink::Delete() {
    // Removes the link from its sheet's list. The cell's text and underline are left as they are.
    if (!anchor) return;
    auto& list = anchor->Worksheet()->Data().hyperlinks;
    std::erase_if(list, [&](const Ref<Hyperlink>& h) { return h.get() == this; });
}

int32_t Hyperlinks::Count() {
    auto& list = sheet_->Data().hyperlinks;
    // Without a range limit, the collection counts every link on the sheet; with one, it counts
    // only links whose anchor cell lies inside the range.
    if (!within_) return static_cast<int32_t>(list.size());
    int32_t n = 0;
    Rect w{within_->Row(), within_->Column(), within_->LastRow(), within_->LastColumn()};
    for (auto& h : list)
        if (w.Contains(h->anchor->Row(), h->anchor->Column())) ++n;
    return n;
}

Ref<Hyperlink> Hyperlinks::Item(int32_t index) {
    auto& list = sheet_->Data().hyperlinks;
    int32_t n = 0;
    for (auto& h : list) {
        if (within_) {
            Rect w{within_->Row(), within_->Column(), within_->LastRow(), within_->LastColumn()};
            if (!w.Contains(h->anchor->Row(), h->anchor->Column())) continue;
        }
        // Positions are 1-based among the matching links. If no link is found at the index, the
        // subscript error is raised.
        if (++n == index) return h;
    }
    runtime::Raise(runtime::errSubscript);
}

Ref<Hyperlink> Hyperlinks::Add(const Ref<Range>& anchor, const std::string& address,
                               const Variant& subAddress, const Variant& screenTip,
                               const Variant& textToDisplay) {
    // The anchor is reduced to its top-left cell. A cell holds at most one link, and adding a
    // second replaces the first.
    if (!anchor) runtime::Raise(runtime::errObjectRequired);
    if (anchor->Worksheet().get() != sheet_) Fail("Application-defined or object-defined error");
    CheckWritable(*sheet_);
    auto cell = MakeRange(sheet_, {anchor->Row(), anchor->Column(), anchor->Row(), anchor->Column()});
    auto h = Ref<Hyperlink>(new Hyperlink());
    h->address = address;
    h->subAddress = subAddress.IsMissing() ? "" : CStr(subAddress);
    h->screenTip = screenTip.IsMissing() ? "" : CStr(screenTip);
    // Without display text, the address is shown in the cell.
    h->text = textToDisplay.IsMissing() ? address : CStr(textToDisplay);
    h->anchor = cell;
    auto& list = sheet_->Data().hyperlinks;
    std::erase_if(list, [&](const Ref<Hyperlink>& o) {
        return o->anchor->Row() == cell->Row() && o->anchor->Column() == cell->Column();
    });
    list.push_back(h);
    SheetData& d = sheet_->Data();
    Rect rect{cell->Row(), cell->Column(), cell->Row(), cell->Column()};
    CheckArrays(d, rect);
    Cell& c = d.At(rect.r1, rect.c1);
    c.formula.reset();
    c.dirty = false;
    // The cell loses any formula, shows the display text or Empty, and is underlined.
    c.value = h->text.empty() ? Variant() : Variant(h->text);
    c.format.font.underline = xlUnderlineStyleSingle;
    Recalculate(*sheet_, rect);
    return h;
}

// ---- Pictures and shapes ------------------------------------------------------------------

void Picture::Delete() {
    if (!sheet) return;
    auto& list = sheet->Pictures()->List();
    // Holds a reference to the picture so that erasing it from the list cannot destroy it while
    // this method is running.
    Ref<Picture> keep(this);
    std::erase_if(list, [&](const Ref<Picture>& p) { return p.get() == this; });
    sheet = nullptr;
}

Ref<Picture> Pictures::Item(int32_t index) {
    // Positions are 1-based and are checked against the current count.
    if (index < 1 || index > Count()) Fail("Unable to get the Item property of the Pictures class");
    return items_[index - 1];
}

Ref<Picture> Pictures::Insert(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto* h = reinterpret_cast<const unsigned char*>(bytes.data());
    // Accepts only BMP data: the "BM" signature and a header of at least 26 bytes. A file that
    // cannot be read gives no bytes and fails the same check.
    if (bytes.size() < 26 || h[0] != 'B' || h[1] != 'M')
        Fail("Unable to get the Insert property of the Pictures class");
    // Reads a little-endian 32-bit integer at the given byte offset.
    auto le32 = [&](int o) {
        return int32_t(uint32_t(h[o]) | uint32_t(h[o + 1]) << 8 | uint32_t(h[o + 2]) << 16 |
                       uint32_t(h[o + 3]) << 24);
    };
    int32_t w = le32(18), hgt = le32(22);
    // A negative BMP height means the rows are stored top-down; only its size is used here.
    if (hgt < 0) hgt = -hgt;
    if (w <= 0 || hgt <= 0) Fail("Unable to get the Insert property of the Pictures class");
    auto p = Ref<Picture>(new Picture());
    p->name = "Picture " + std::to_string(next_++);
    p->file = fileName;
    p->bytes = std::move(bytes);
    p->pixelWidth = w;
    p->pixelHeight = hgt;
    // Sizes are converted at 0.75 points per pixel, so 200 x 100 pixels becomes 150 x 75 points.
    p->width = w * 0.75;
    p->height = hgt * 0.75;
    p->sheet = sheet_;
    // The picture is placed at the left and top of the active cell, and picture numbers are never
    // reused within a sheet.
    auto [r, c] = sheet_->Data().activeCell;
    auto cell = MakeRange(sheet_, {r, c, r, c});
    p->left = cell->Left();
    p->top = cell->Top();
    items_.push_back(p);
    return p;
}

Ref<Picture> Shapes::Item(const Variant& key) {
    // Names are matched without regard to case. Other keys are treated as 1-based positions among
    // the pictures.
    if (key.IsString()) {
        for (auto& p : pictures_->List())
            if (runtime::IEquals(p->Name(), key.Str())) return p;
        Fail("The item with the specified name wasn't found.");
    }
    return pictures_->Item(runtime::CLng(key));
}

// ---- AddIns -------------------------------------------------------------------------------

Ref<AddIn> AddIns::Item(const Variant& key) {
    return ItemByNameOrPosition(items_, key, [](const AddIn& a) { return a.Name(); });
}

// Reuses an add-in whose name matches the progId without regard to case, or appends a new one. The
// object is installed into it, and then every sheet is recalculated.
Ref<AddIn> AddIns::AddObject(const std::string& progId, Ref<com::Object> object) {
    Ref<AddIn> a;
    for (auto& x : items_)
        if (runtime::IEquals(x->Name(), progId)) a = x;
    if (!a) {
        a = Ref<AddIn>(new AddIn(app_, progId));
        items_.push_back(a);
    }
    a->InstallObject(std::move(object));
    app_->Calculate();
    return a;
}

Ref<com::Object> AddIn::Object() const {
    // A connected COM add-in with the same progId takes precedence over the stored object, but
    // only while this add-in is installed.
    if (!installed_) return nullptr;
    if (app_)
        if (auto o = app_->COMAddIns()->ConnectedObject(progId_)) return o;
    return object_;
}

// ---- COM add-ins --------------------------------------------------------------------------

Ref<COMAddIn> COMAddIns::Item(const Variant& key) {
    // COM add-ins are keyed by ProgId rather than by a display name.
    return ItemByNameOrPosition(items_, key, [](const COMAddIn& a) { return a.ProgId(); });
}

Ref<com::Object> COMAddIns::ConnectedObject(std::string_view progId) const {
    // Returns the first connected add-in whose ProgId matches without regard to case, or null when
    // none matches.
    for (auto& a : items_)
        if (a->connected_ && runtime::IEquals(a->ProgId(), progId)) return a->object_;
    return nullptr;
}

}  // namespace excel
