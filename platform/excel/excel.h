#pragma once
// The spreadsheet host's object model: application, workbooks, worksheets, ranges, names,
// hyperlinks and pictures. Automation and COM add-ins are in addins.h, command bars in
// commandbars.h.
//
// Members carry the host's names. A property is read with X() and written with SetX(value);
// parameterised properties take their parameters (Cells(r, c), Borders(xlEdgeLeft)). Every
// object also answers late-bound calls by name (runtime::Object::Invoke); a Range's default member
// is Value. Host errors are runtime::Error 1004 with the host's description.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/event.h"
#include "runtime/variant.h"

namespace excel {

using runtime::Variant;
template <class T>
using Ref = runtime::Ref<T>;

class Application;
class Workbook;
class Workbooks;
class Worksheet;
class Worksheets;
class Range;
class Font;
class Interior;
class Border;
class Names;
class Name;
class Hyperlinks;
class Hyperlink;
class Pictures;
class Picture;
class Shapes;
class Window;
class AddIns;
class AddIn;
class COMAddIns;
class COMAddIn;
class CommandBars;
struct SheetData;
struct AppData;
class FormatTable;
struct BookSource;

// ---- constants (the host's numbers) -------------------------------------------------------
enum : int32_t {
    xlA1 = 1,
    xlR1C1 = -4150,
    // cell error values (Variant::CVErr)
    xlErrNull = 2000,
    xlErrDiv0 = 2007,
    xlErrValue = 2015,
    xlErrRef = 2023,
    xlErrName = 2029,
    xlErrNum = 2036,
    xlErrNA = 2042,
    // PasteSpecial
    xlPasteAll = -4104,
    xlPasteValues = -4163,
    xlPasteFormats = -4122,
    // End directions
    xlUp = -4162,
    xlDown = -4121,
    xlToLeft = -4159,
    xlToRight = -4161,
    // Borders index
    xlDiagonalDown = 5,
    xlDiagonalUp = 6,
    xlEdgeLeft = 7,
    xlEdgeTop = 8,
    xlEdgeBottom = 9,
    xlEdgeRight = 10,
    xlInsideVertical = 11,
    xlInsideHorizontal = 12,
    // line styles and weights
    xlContinuous = 1,
    xlLineStyleNone = -4142,
    xlNone = -4142,
    xlHairline = 1,
    xlThin = 2,
    xlMedium = -4138,
    xlThick = 4,
    xlDash = -4115,
    xlDot = -4118,
    xlDouble = -4119,
    xlDashDot = 4,
    xlDashDotDot = 5,
    xlSlantDashDot = 13,
    // alignment
    xlGeneral = 1,
    xlLeft = -4131,
    xlCenter = -4108,
    xlRight = -4152,
    xlTop = -4160,
    xlBottom = -4107,
    xlFill = 5,
    xlJustify = -4130,
    xlCenterAcrossSelection = 7,
    xlDistributed = -4117,
    xlDownward = -4170,
    xlUpward = -4171,
    xlVertical = -4166,
    // fill patterns
    xlSolid = 1,
    // fonts and colours
    xlUnderlineStyleNone = -4142,
    xlUnderlineStyleSingle = 2,
    xlUnderlineStyleDouble = -4119,
    xlUnderlineStyleSingleAccounting = 4,
    xlUnderlineStyleDoubleAccounting = 5,
    xlAutomatic = -4105,
    // a sheet's visibility
    xlSheetVisible = -1,
    xlSheetHidden = 0,
    xlSheetVeryHidden = 2,
    // EnableCancelKey
    xlDisabled = 0,
    xlInterrupt = 1,
    xlErrorHandler = 2,
    // IDTExtensibility2 connect and remove modes
    ext_cm_AfterStartup = 0,
    ext_cm_Startup = 1,
    ext_dm_HostShutdown = 0,
    ext_dm_UserClosed = 1,
};

// Description of the host's error 1004 when a write hits a protected sheet.
inline constexpr const char* kProtectedSheetMessage =
    "The cell or chart you're trying to change is on a protected sheet. To make a change, "
    "unprotect the sheet.";

// ---- options ------------------------------------------------------------------------------
struct Options {
    int32_t rows = 1048576;  // grid size; 65536 x 256 for the old grid
    int32_t columns = 16384;
    std::string version = "16.0";
    // The most bytes of a CSV text read (the reading budget's kCsvBytes; lower in tests).
    uint64_t csvBytes = uint64_t(1) << 30;
};

// ---- Application --------------------------------------------------------------------------
class Application : public runtime::Object {
  public:
    static Ref<excel::Application> Create(const Options& options = {});
    ~Application() override;

    const Options& GetOptions() const;
    int32_t MaxRows() const;
    int32_t MaxColumns() const;

    Ref<excel::Workbooks> Workbooks();
    Ref<excel::Workbook> ActiveWorkbook();  // Nothing when no workbook is open
    Ref<excel::Worksheet> ActiveSheet();    // Nothing when no workbook is open
    Ref<excel::Range> ActiveCell();         // Nothing when no workbook is open
    Ref<excel::Range> Selection();          // Nothing when no workbook is open
    Ref<excel::Window> ActiveWindow();

    // A1 reference, range, sheet-qualified reference or defined name, on the active sheet;
    // anything else raises 1004.
    Ref<excel::Range> Range(const std::string& text);
    Ref<excel::Range> Range(const Ref<excel::Range>& cell1, const Ref<excel::Range>& cell2);
    Ref<excel::Range> Cells(int32_t row, int32_t column);
    // The common block of two ranges, Nothing when they do not meet (or lie on other sheets).
    Ref<excel::Range> Intersect(const Ref<excel::Range>& a, const Ref<excel::Range>& b);

    // Converts the references of a formula (or a bare reference) between xlA1 and xlR1C1.
    // toAbsolute: Missing keeps each reference's kind; relativeTo: the cell that relative
    // references are taken from (the active cell when Missing).
    std::string ConvertFormula(const std::string& formula, int32_t fromReferenceStyle,
                               int32_t toReferenceStyle,
                               const Variant& toAbsolute = Variant::Missing(),
                               const Variant& relativeTo = Variant::Missing());

    bool ScreenUpdating() const;
    void SetScreenUpdating(bool on);
    // False (the host's own text) or the text shown.
    Variant StatusBar() const;
    void SetStatusBar(const Variant& textOrFalse);
    bool DisplayStatusBar() const;
    void SetDisplayStatusBar(bool on);
    bool DisplayAlerts() const;
    void SetDisplayAlerts(bool on);
    int32_t EnableCancelKey() const;
    void SetEnableCancelKey(int32_t mode);
    std::string Version() const;
    std::string Name() const { return "Microsoft Excel"; }
    int32_t Hwnd() const;
    void SetHwnd(int32_t hwnd);

    Ref<excel::AddIns> AddIns();
    Ref<excel::COMAddIns> COMAddIns();
    Ref<excel::CommandBars> CommandBars();

    // Recalculates every formula of every open workbook.
    void Calculate();
    // Calculates only the formulas still waiting (dirty) in every open workbook.
    void CalculateDirtyCells();
    // Evaluates a formula (with or without the leading "=") on the active sheet and returns its
    // result as the functions gave it: a value, or an array for an array result (a block
    // reference gives its values). A text that does not parse raises 1004.
    Variant Evaluate(const std::string& formula);

    // Asks the host to quit: the request is recorded; the host program ends at its next step.
    void Quit();
    bool QuitRequested() const;

    // Cell-edit mode (a cell being typed into): the "Open" control of "Standard" is disabled.
    void SetCellEditMode(bool editing);
    bool CellEditMode() const;

    // Events.
    runtime::Event<Ref<excel::Workbook>, Ref<excel::Window>> WindowActivate;

    // Raises WindowActivate for the active workbook's window (the host does it when a
    // workbook window becomes active: a workbook opened, added or activated).
    void RaiseWindowActivate();

    // ---- COM add-ins (the host's start-up and shutdown) -------------------------------
    // Creates and connects every COM add-in registered under
    // "Software\Microsoft\Office\Excel\Addins" with LoadBehavior 3, then calls
    // OnStartupComplete. A failing add-in is reported (LoadMessages) and skipped.
    void LoadCOMAddIns();
    // OnBeginShutdown, then OnDisconnection of every connected add-in, last loaded first.
    void UnloadCOMAddIns(int32_t removeMode = ext_dm_HostShutdown);
    // Messages about add-ins that failed to load or connect (one line each).
    std::vector<std::string> LoadMessages() const;

    // Internal state shared by the model's classes.
    AppData& Data() { return *data_; }

    Variant Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) override;
    std::vector<runtime::MemberInfo> Members() const override;
    std::string TypeName() const override { return "Application"; }

  private:
    Application();
    std::unique_ptr<AppData> data_;
};

// ---- Workbooks ----------------------------------------------------------------------------
class Workbooks : public runtime::Object {
  public:
    explicit Workbooks(excel::Application* app) : app_(app) {}
    int32_t Count() const;
    // By 1-based position or by name (without regard to case); absent raises 9.
    Ref<excel::Workbook> Item(const Variant& indexOrName);
    // A new workbook with one sheet "Sheet1", activated.
    Ref<excel::Workbook> Add();
    // Opens a CSV workbook: one sheet named after the file; every field is read as a typed
    // entry (numeric text a number, "=" a formula, else text). Missing file raises 1004.
    Ref<excel::Workbook> Open(const std::string& fileName);

    Variant Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) override;
    std::string TypeName() const override { return "Workbooks"; }

  private:
    excel::Application* app_;
};

// ---- Workbook -----------------------------------------------------------------------------
class Workbook : public runtime::Object {
  public:
    Workbook(excel::Application* app, std::string name);
    ~Workbook() override;
    std::string Name() const { return name_; }
    std::string FullName() const { return fullName_; }
    void SetFullName(std::string path) { fullName_ = std::move(path); }
    Ref<excel::Application> Application() const;
    Ref<excel::Worksheets> Worksheets();
    Ref<excel::Worksheets> Sheets() { return Worksheets(); }
    Ref<excel::Worksheet> ActiveSheet();
    Ref<excel::Names> Names() const;
    void Activate();
    // Closes the workbook (without saving).
    void Close();
    // Writes the first sheet as CSV (values; formulas when formulas is true).
    void SaveAs(const std::string& fileName, bool formulas = false);

    Variant Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) override;
    std::string TypeName() const override { return "Workbook"; }

    // internal
    std::vector<Ref<excel::Worksheet>>& SheetList() { return sheets_; }
    const std::vector<Ref<excel::Worksheet>>& SheetList() const { return sheets_; }
    Ref<excel::Worksheet> AddSheet(const std::string& name);
    excel::Application* App() const { return app_; }
    void Detach() { app_ = nullptr; }
    // The distinct cell formats of the workbook's sheets.
    const std::shared_ptr<FormatTable>& Formats() const { return formats_; }
    // Whether the workbook counts its dates' serial numbers from 1904 rather than from 1900 (its
    // file's date system; a new workbook counts from 1900).
    bool Date1904() const { return date1904_; }
    void SetDate1904(bool on) { date1904_ = on; }
    // The position of the active sheet in SheetList.
    int32_t ActiveSheetIndex() const { return activeSheet_; }
    void SetActiveSheetIndex(int32_t i) { activeSheet_ = i; }
    // What the workbook's file held that the model does not keep (so saving leaves it out), by
    // kind in the order found: "chart" and "charts" with how many. `shown` when the loss changes
    // what cells show, which a CSV of them says too.
    struct Unkept {
        std::string one, many;
        int32_t count = 0;
        bool shown = false;
    };
    std::vector<Unkept> unkept;
    // The defined names of the workbook's file that the host does not use but saves again: those
    // of one sheet (`sheet`, its place in SheetList), constants and formulas, print areas and
    // titles. `refersTo` is in the host's grammar ("=0.0725", "=Sheet1!$A$1:$C$9").
    struct FileName {
        std::string name, refersTo;
        int32_t sheet = -1;  // -1: the workbook's
        bool hidden = false;
    };
    std::vector<FileName> fileNames;
    // The tables of the workbook's file, which Go To takes by name: the block of each one's data
    // (its headings and totals left out), as "=Sheet1!$A$2:$C$9"; the names of its columns and
    // its rows of headings above that block and of totals below it, for the references to its
    // parts in formulas ("Table1[City]").
    struct Table {
        std::string name, refersTo;
        std::vector<std::string> columns;
        int32_t headings = 0, totals = 0;
    };
    std::vector<Table> tables;
    // The default font of the workbook's file when it is not the host's own (an .ods's default
    // cell style): what a cell of no font of its own, and the unit of column widths, show in.
    std::string defaultFontName;
    double defaultFontSize = 0;
    // The file the workbook was read from, kept by the file module that read it so that saving
    // edits that file; null for a book of another kind.
    std::shared_ptr<BookSource> source;

  private:
    excel::Application* app_;
    std::string name_, fullName_;
    std::vector<Ref<excel::Worksheet>> sheets_;
    Ref<excel::Names> names_;
    std::shared_ptr<FormatTable> formats_;
    int32_t activeSheet_ = 0;
    bool date1904_ = false;
};

class Worksheets : public runtime::Object {
  public:
    explicit Worksheets(excel::Workbook* wb) : wb_(wb) {}
    int32_t Count() const;
    Ref<excel::Worksheet> Item(const Variant& indexOrName);  // absent raises 9
    Ref<excel::Worksheet> Add();                             // "SheetN", activated

    Variant Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) override;
    std::string TypeName() const override { return "Sheets"; }

  private:
    excel::Workbook* wb_;
};

// ---- Worksheet ----------------------------------------------------------------------------
class Worksheet : public runtime::Object {
  public:
    Worksheet(excel::Workbook* wb, std::string name);
    ~Worksheet() override;

    std::string Name() const { return name_; }
    void SetName(const std::string& name);
    Ref<excel::Workbook> Parent() const;
    excel::Application* App() const;

    // A reference on this sheet (or a defined name that refers to this sheet); another
    // sheet's reference or a bad text raises 1004.
    Ref<excel::Range> Range(const std::string& text);
    Ref<excel::Range> Range(const Ref<excel::Range>& cell1, const Ref<excel::Range>& cell2);
    Ref<excel::Range> Cells(int32_t row, int32_t column);
    Ref<excel::Range> Cells();                  // every cell of the sheet
    Ref<excel::Range> Rows(int32_t row);        // the whole row
    Ref<excel::Range> Columns(int32_t column);  // the whole column
    // From A1 to the last row and column that hold something (A1 on an empty sheet).
    Ref<excel::Range> UsedRange();

    Ref<excel::Hyperlinks> Hyperlinks();
    Ref<excel::Pictures> Pictures();
    Ref<excel::Shapes> Shapes();

    bool ProtectContents() const;
    // Whether the protection locks the sheet's pictures and shapes (as Protect does).
    bool ProtectDrawingObjects() const;
    void Protect(const std::string& password = "");
    // Wrong password raises 1004.
    void Unprotect(const std::string& password = "");

    // xlSheetVisible, xlSheetHidden, or xlSheetVeryHidden (shown again by code alone). Hiding the
    // workbook's last visible sheet raises 1004, and so does any other value; hiding the active
    // sheet makes the next visible one active.
    int32_t Visible() const;
    void SetVisible(int32_t visible);

    // Makes the sheet its workbook's active one; a hidden sheet raises 1004, as it cannot be.
    void Activate();
    void Select();
    void Calculate();
    // As Application::Evaluate, on this sheet.
    Variant Evaluate(const std::string& formula);

    // Writes the sheet as CSV text: each cell's text as it shows under its number format (a
    // General number in full), or the formulas.
    std::string ToCsv(bool formulas = false);
    // The same text in blocks of about 64 KB, given to `write` as they are made; `write` returns
    // false to stop, and so does this.
    bool WriteCsv(bool formulas, const std::function<bool(std::string_view)>& write);
    // The last row and column that hold something (0 and 0 when none): the CSV text is the block
    // from A1 to there.
    std::pair<int32_t, int32_t> CsvExtent();

    Variant Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) override;
    std::string TypeName() const override { return "Worksheet"; }

    // internal
    SheetData& Data() { return *data_; }
    excel::Workbook* Book() const { return wb_; }
    void Detach() { wb_ = nullptr; }

  private:
    excel::Workbook* wb_;
    std::string name_;
    std::unique_ptr<SheetData> data_;
    Ref<excel::Hyperlinks> hyperlinks_;
    Ref<excel::Pictures> pictures_;
};

// ---- Range --------------------------------------------------------------------------------
// One rectangular block of cells of one sheet. Rows and columns are 1-based. Reading the
// values of, or writing values or formats into, a block of more than 4194304 cells (a whole
// sheet) raises 7 (out of memory); clearing and Text work on any block.
class Range : public runtime::Object {
  public:
    Range(Ref<excel::Worksheet> sheet, int32_t row1, int32_t col1, int32_t row2, int32_t col2);
    // Ranges come and go by the hundred thousand (one a cell a request touches): their blocks
    // are kept for the next ones.
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size) noexcept;

    Ref<excel::Worksheet> Worksheet() const { return sheet_; }
    Ref<excel::Worksheet> Parent() const { return sheet_; }
    Ref<excel::Application> Application() const;

    // Position and size.
    int32_t Row() const { return r1_; }
    int32_t Column() const { return c1_; }
    int32_t LastRow() const { return r2_; }
    int32_t LastColumn() const { return c2_; }
    int32_t RowCount() const { return r2_ - r1_ + 1; }
    int32_t ColumnCount() const { return c2_ - c1_ + 1; }
    int32_t Count() const;     // cells; more than 2^31 - 1 overflow (6)
    Ref<excel::Range> Rows();  // Count() of it is the row count
    Ref<excel::Range> Columns();
    Ref<excel::Range> EntireRow();
    Ref<excel::Range> EntireColumn();
    // "$B$2" or "$B$2:$C$4" (corners normalised); R1C1 style on request; relative parts
    // of an R1C1 address are taken from relativeTo (A1 when Missing).
    std::string Address(bool rowAbsolute = true, bool columnAbsolute = true,
                        int32_t referenceStyle = xlA1, bool external = false,
                        const Variant& relativeTo = Variant::Missing()) const;

    // Cells relative to this block's top-left cell (Cells(1,1) is the top-left cell); may reach
    // outside the block. Outside the grid raises 1004.
    Ref<excel::Range> Cells(int32_t row, int32_t column);
    // Row-major: Item(1) is the top-left cell, then along the first row.
    Ref<excel::Range> Item(int32_t index);
    Ref<excel::Range> Item(int32_t row, int32_t column) { return Cells(row, column); }
    Ref<excel::Range> Offset(int32_t rows, int32_t columns);
    Ref<excel::Range> Resize(int32_t rows, int32_t columns);
    // The edge of the data region in the direction (xlUp, xlDown, xlToLeft, xlToRight).
    Ref<excel::Range> End(int32_t direction);
    // Value: a scalar for one cell, a 2-dimensional array (1-based) for several. Setting a
    // text reads it as a typed entry: "=" starts a formula (a parse failure raises 1004),
    // numeric text becomes a number unless the cell's format is "@" or the text starts
    // with "'"; an array sets the block cell by cell; a scalar sets every cell.
    Variant Value();
    void SetValue(const Variant& value);
    Variant Value2() { return Value(); }
    // Displayed text under the number format; Null for several cells whose texts differ.
    Variant Text();
    // Formula text of a cell ("=..."), or its constant as text; a 2-D array for several.
    Variant Formula();
    void SetFormula(const Variant& formula);
    Variant FormulaArray();
    // Enters one array formula over the whole block. Refused (1004) on a protected sheet,
    // over merged cells or when the block cuts through another array.
    void SetFormulaArray(const std::string& formula);
    // True when every cell is part of an array, False when none, Null when mixed.
    Variant HasArray();
    Ref<excel::Range> CurrentArray();  // raises 1004 when the top-left cell holds no array
    // Raises what a write into any one cell of the block on its own would raise (a protected
    // sheet; a cell of an array of several cells: "You can't change part of an array."),
    // changing nothing: a caller that writes a block cell by cell checks it first.
    void CheckCellWrites();
    bool HasFormula();

    void ClearContents();
    void Clear();  // contents and formats
    // Copy without destination keeps the block for PasteSpecial; with one, copies values,
    // formulas and formats there.
    void Copy(const Ref<excel::Range>& destination = nullptr);
    void PasteSpecial(int32_t paste = xlPasteAll);

    // Selects the block (the active cell moves to its top-left cell) on the active sheet;
    // on another sheet raises 1004.
    void Select();
    void Activate();

    // Merge areas: True when all cells lie in merge areas, False when none, Null when mixed.
    Variant MergeCells();
    // False unmerges every merge area the block touches (all of each); True merges the block.
    void SetMergeCells(bool merge);
    void Merge() { SetMergeCells(true); }
    void UnMerge() { SetMergeCells(false); }
    Ref<excel::Range> MergeArea();

    // Formats (read from the top-left cell, written to every cell).
    Variant NumberFormat();
    void SetNumberFormat(const std::string& format);
    Ref<excel::Font> Font();
    Ref<excel::Interior> Interior();
    Ref<excel::Border> Borders(int32_t index);
    Variant HorizontalAlignment();
    void SetHorizontalAlignment(int32_t value);
    Variant VerticalAlignment();
    void SetVerticalAlignment(int32_t value);
    Variant WrapText();
    void SetWrapText(bool value);
    Variant ShrinkToFit();
    void SetShrinkToFit(bool value);
    Variant AddIndent();
    void SetAddIndent(bool value);
    Variant Orientation();
    void SetOrientation(int32_t value);
    Variant Locked();
    void SetLocked(bool value);

    // Sizes: points for heights, characters for widths (a differing block reads Null).
    Variant RowHeight();
    void SetRowHeight(double points);
    Variant ColumnWidth();
    void SetColumnWidth(double characters);
    double Left();  // points from the sheet's left edge
    double Top();
    double Width();
    double Height();

    Ref<excel::Hyperlinks> Hyperlinks();

    Variant Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) override;
    std::vector<runtime::MemberInfo> Members() const override;
    std::string TypeName() const override { return "Range"; }

  private:
    Ref<excel::Worksheet> sheet_;
    int32_t r1_, c1_, r2_, c2_;
};

// ---- formats ------------------------------------------------------------------------------
class Font : public runtime::Object {
  public:
    explicit Font(Ref<excel::Range> range) : range_(std::move(range)) {}
    Variant Name();
    void SetName(const std::string& v);
    Variant Size();
    void SetSize(double v);
    Variant Bold();
    void SetBold(bool v);
    Variant Italic();
    void SetItalic(bool v);
    Variant FontStyle();  // "Regular", "Bold", "Italic", "Bold Italic"
    void SetFontStyle(const std::string& v);
    Variant Strikethrough();
    void SetStrikethrough(bool v);
    Variant Superscript();
    void SetSuperscript(bool v);
    Variant Subscript();
    void SetSubscript(bool v);
    Variant OutlineFont();
    void SetOutlineFont(bool v);
    Variant Shadow();
    void SetShadow(bool v);
    Variant Underline();
    void SetUnderline(int32_t v);
    Variant ColorIndex();
    void SetColorIndex(int32_t v);
    Variant Color();
    void SetColor(int32_t v);

    Variant Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) override;
    std::string TypeName() const override { return "Font"; }

  private:
    Ref<excel::Range> range_;
};

class Interior : public runtime::Object {
  public:
    explicit Interior(Ref<excel::Range> range) : range_(std::move(range)) {}
    Variant Color();
    void SetColor(int32_t v);
    Variant ColorIndex();
    void SetColorIndex(int32_t v);
    Variant Pattern();
    void SetPattern(int32_t v);

    Variant Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) override;
    std::string TypeName() const override { return "Interior"; }

  private:
    Ref<excel::Range> range_;
};

// One edge of a block: xlEdgeLeft/Top/Bottom/Right are the block's outline, xlInsideVertical/
// xlInsideHorizontal the lines between its cells.
class Border : public runtime::Object {
  public:
    Border(Ref<excel::Range> range, int32_t index) : range_(std::move(range)), index_(index) {}
    Variant LineStyle();
    void SetLineStyle(int32_t v);
    Variant Weight();
    void SetWeight(int32_t v);  // also makes a line without style continuous
    Variant Color();
    void SetColor(int32_t v);
    Variant ColorIndex();
    void SetColorIndex(int32_t v);

    Variant Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) override;
    std::string TypeName() const override { return "Border"; }

  private:
    Ref<excel::Range> range_;
    int32_t index_;
};

// ---- names --------------------------------------------------------------------------------
class Name : public runtime::Object {
  public:
    Name(std::string name, std::string refersTo)
        : name_(std::move(name)), refersTo_(std::move(refersTo)) {}
    std::string NameText() const { return name_; }
    std::string RefersTo() const { return refersTo_; }  // "=Sheet1!$A$1:$A$5"
    Ref<excel::Range> RefersToRange();                  // raises 1004 when it is no range
    void Delete();

    Variant Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) override;
    std::string TypeName() const override { return "Name"; }

    // internal
    excel::Workbook* book = nullptr;

  private:
    std::string name_, refersTo_;
};

class Names : public runtime::Object {
  public:
    explicit Names(excel::Workbook* wb) : wb_(wb) {}
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    Ref<excel::Name> Item(const Variant& indexOrName);  // absent raises 1004
    // refersTo: "=Sheet1!$A$1:$B$3", an address on the active sheet, or a Range.
    Ref<excel::Name> Add(const std::string& name, const Variant& refersTo);
    Ref<excel::Name> Find(const std::string& name) const;  // Nothing when absent
    void Remove(const Name* name);

    Variant Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) override;
    std::string TypeName() const override { return "Names"; }

  private:
    excel::Workbook* wb_;
    std::vector<Ref<excel::Name>> items_;
};

// ---- hyperlinks and pictures --------------------------------------------------------------
class Hyperlink : public runtime::Object {
  public:
    std::string Address() const { return address; }
    std::string SubAddress() const { return subAddress; }
    std::string TextToDisplay() const { return text; }
    std::string ScreenTip() const { return screenTip; }
    Ref<excel::Range> Range() const { return anchor; }
    void Delete();

    Variant Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) override;
    std::string TypeName() const override { return "Hyperlink"; }

    std::string address, subAddress, text, screenTip;
    Ref<excel::Range> anchor;
};

class Hyperlinks : public runtime::Object {
  public:
    explicit Hyperlinks(excel::Worksheet* sheet, Ref<excel::Range> within = nullptr)
        : sheet_(sheet), within_(std::move(within)) {}
    int32_t Count();
    Ref<excel::Hyperlink> Item(int32_t index);
    // Adds a hyperlink on the anchor's top-left cell (replacing one there) and writes the text
    // to display (the address when none is given) into the cell.
    Ref<excel::Hyperlink> Add(const Ref<excel::Range>& anchor, const std::string& address,
                              const Variant& subAddress = Variant::Missing(),
                              const Variant& screenTip = Variant::Missing(),
                              const Variant& textToDisplay = Variant::Missing());

    Variant Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) override;
    std::string TypeName() const override { return "Hyperlinks"; }

  private:
    excel::Worksheet* sheet_;
    Ref<excel::Range> within_;
};

class Picture : public runtime::Object {
  public:
    std::string Name() const { return name; }
    double Left() const { return left; }
    void SetLeft(double v) { left = v; }
    double Top() const { return top; }
    void SetTop(double v) { top = v; }
    double Width() const { return width; }
    void SetWidth(double v) { width = v; }
    double Height() const { return height; }
    void SetHeight(double v) { height = v; }
    void Delete();

    Variant Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) override;
    std::string TypeName() const override { return "Picture"; }

    std::string name, file;
    std::string bytes;  // the file as it was inserted: a later write to the file leaves it alone
    double left = 0, top = 0, width = 0, height = 0;
    int32_t pixelWidth = 0, pixelHeight = 0;
    excel::Worksheet* sheet = nullptr;
};

class Pictures : public runtime::Object {
  public:
    explicit Pictures(excel::Worksheet* sheet) : sheet_(sheet) {}
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    Ref<excel::Picture> Item(int32_t index);
    // Inserts a BMP file at the active cell (size from the file: a pixel is 0.75 points).
    // A sheet whose protection locks its drawing objects, or a missing or unreadable file,
    // raises 1004.
    Ref<excel::Picture> Insert(const std::string& fileName);

    Variant Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) override;
    std::string TypeName() const override { return "Pictures"; }

    // internal
    std::vector<Ref<excel::Picture>>& List() { return items_; }

  private:
    excel::Worksheet* sheet_;
    std::vector<Ref<excel::Picture>> items_;
    int32_t next_ = 1;
};

// The sheet's drawing objects (its pictures).
class Shapes : public runtime::Object {
  public:
    explicit Shapes(Ref<excel::Pictures> pictures) : pictures_(std::move(pictures)) {}
    int32_t Count() const { return pictures_->Count(); }
    Ref<excel::Picture> Item(const Variant& indexOrName);
    Variant Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) override;
    std::string TypeName() const override { return "Shapes"; }

  private:
    Ref<excel::Pictures> pictures_;
};

class Window : public runtime::Object {
  public:
    explicit Window(std::string caption) : caption_(std::move(caption)) {}
    std::string Caption() const { return caption_; }
    Variant Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) override;
    std::string TypeName() const override { return "Window"; }

  private:
    std::string caption_;
};

// ---- helpers ------------------------------------------------------------------------------
// Column letters of a column number (1 = "A"), and back (0 when not letters).
std::string ColumnLetters(int32_t column);
int32_t ColumnNumber(std::string_view letters);
// A sheet's name as a reference starts with it ("Zips!", "'My ZIPs'!"): quoted unless plain.
std::string SheetReference(const std::string& name);
// The sheets from `first` to `last` as a reference across them starts ("Jan:Mar!", "'Jan 1:Mar'!"):
// in quotes together when either needs them.
std::string SheetsReference(const std::string& first, const std::string& last);
// Text of a cell error value ("#N/A"), "" when the code is none of the host's.
std::string ErrorText(int32_t code);
// The displayed text of a value under a number format, its dates in the date system of a book
// that counts from 1904 when `date1904`.
std::string FormatValue(const Variant& value, const std::string& numberFormat,
                        bool date1904 = false);
// Raises the host's error 1004 with a description.
[[noreturn]] void Fail(const std::string& description);

// ---- formulas this host could not compute ---------------------------------------------------
// A formula kept as the workbook wrote it (a function or an operator this host does not evaluate)
// that holds no value makes every formula that reads it wait: that one is not computed and holds
// no value either. Keeps each formula of the book that waits so as a formula without a value, as
// the kept ones are (a program that opens the saved workbook computes it), and gives their count,
// the first `few` named in `first`: "Sheet!C2 (waits on B2)".
size_t KeepWaitingFormulas(Workbook& book, size_t few, std::vector<std::string>& first);
// The formulas of the sheet kept as the workbook wrote them whose shown value is wrong now: none
// at all, or one older than cells they read that this run changed or this host computed anew as
// the book opened (or than another such formula). Their count, the first `few` named in `first`:
// "D2 (reads C2, which this run changed)", "A3 (no value)".
size_t StaleKeptFormulas(Worksheet& sheet, size_t few, std::vector<std::string>& first);
// Whether a formula of the book kept as the workbook wrote it shows no value or an old one (see
// StaleKeptFormulas): a file saved of it asks the program that opens it to compute every formula
// again; one whose kept formulas all show what their inputs give keeps their values as they are.
bool KeptFormulasAskRecalculation(Workbook& book);
// Why the formula of a cell holds no value: the formula this host does not compute that it comes
// from, itself or one it waits on (see KeepWaitingFormulas), and what in that one this host does
// not compute. False when the cell holds a value or no formula.
struct NoValue {
    std::string formula;      // the cell's own ("=RIGHT(A2,5)")
    std::string root;         // the cell it waits on ("B2", "Other!B2"); "" for none
    std::string rootFormula;  // that cell's formula
    std::string uncomputed;   // "the function RIGHT", "the operator *", "the name Rate"
};
bool WhyNoValue(Worksheet& sheet, int32_t row, int32_t col, NoValue& out);

}  // namespace excel

#include "platform/excel/addins.h"
#include "platform/excel/commandbars.h"
