#pragma once
// Internal state of the object model: the calculation, the shared formula codes and dependencies
// (the cells and formats the file module sees too are in book_model.h).
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/excel/book_model.h"
#include "platform/excel/excel.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/strings.h"

namespace excel {

// A formula compiled in full whose references are all written relative, kept so that later ones
// of its shape (the same text but for where those references point: a block of formulas written
// cell by cell) are matched against it instead of parsed.
struct FormulaShape {
    std::string text;
    struct Span {
        uint32_t begin, end, ref;  // a reference's text and its entry in code's refs
    };
    std::vector<Span> spans;
    Code code;  // null: none kept
    int32_t rows = 0, columns = 0;
};

// Compiles a formula text that starts with "=" for the cell at row, col, sharing the code of an
// equal formula compiled before; raises 1004 on a syntax error.
// `fixed`: every reference reads the cells it names wherever the formula stands.
Code CompileFormula(AppData& app, const std::string& text, int32_t row, int32_t col,
                    bool fixed = false);

// A formula's text as the spreadsheet program shows it: without the prefixes its file format
// stores before the names of functions added after 2007 ("_xlfn.STDEV.S" shows as "STDEV.S").
std::string FormulaAsShown(const std::string& text);

// As CompileFormula, without sharing (a formula evaluated once).
FormulaCode CompileOnce(const std::string& text, int32_t maxRows, int32_t maxColumns);
// The same into `code`, whose lists keep the room they have.
void CompileOnce(const std::string& text, int32_t maxRows, int32_t maxColumns, FormulaCode& code);

// A formula evaluated without a cell with where its constants (texts and numbers) stand, so that
// the next one that differs from it only in them takes its code with the new constants.
struct ConstantShape {
    std::string text;  // the first text of the shape (empty: none kept)
    struct Literal {
        size_t begin, end;  // the constant's place in text, quotes included
        bool number;
        uint32_t index;  // into the code's numbers or strings
    };
    std::vector<Literal> literals;
};

// CompileOnce into `code`, or, when `text` is `shape`'s text but for its constants, the new
// constants into the code compiled last (`code` must hold the code of `shape`'s text; the add-in
// members its calls resolved stay). `shape` then describes `text`'s shape.
void CompileConstantShape(const std::string& text, int32_t maxRows, int32_t maxColumns,
                          FormulaCode& code, ConstantShape& shape);

// One registered dependency: the formula at (sheet, row, col) reads `rect` of `source`.
struct Dependent {
    Worksheet* sheet;
    int32_t row, col;
    uint32_t formulaId;
};

// The formulas that read each single cell: per source cell, its dependents in the order they
// were first registered. 20 bytes a dependent in pooled nodes, and an open-addressed table of
// the source cells (no node per entry).
class CellDependencies {
  public:
    // Records that the formula `d` reads the cell at (ws, row, col); an entry of the same cell
    // already there takes the formula's id instead.
    void Add(Worksheet* ws, int32_t row, int32_t col, const Dependent& d);
    // Appends the dependents of the cell at (ws, row, col) to `out`.
    void Of(Worksheet* ws, int32_t row, int32_t col, std::vector<Dependent>& out) const;
    // Appends the dependents of every cell of `rect` on ws, cell by cell in row-major order.
    void In(Worksheet* ws, const Rect& rect, std::vector<Dependent>& out) const;
    // Whether a formula was registered as reading the cell at (ws, row, col).
    bool Has(Worksheet* ws, int32_t row, int32_t col) const;
    // Forgets the cells of a sheet and the dependents that lie on it.
    void Drop(Worksheet* ws);
    size_t Count(Worksheet* ws, int32_t row, int32_t col) const;

  private:
    static constexpr uint32_t kNone = UINT32_MAX;
    struct Node {
        int32_t row, col;
        uint32_t formulaId;
        uint32_t sheet;  // in sheets_
        uint32_t next;   // kNone at a list's end
    };
    struct Source {
        int32_t row, col;
        uint32_t sheet;  // kNone: a free slot
        uint32_t head;   // the first dependent (a new one is put last: the list is walked anyway)
    };
    static constexpr size_t kChunk = 4096;  // nodes a block: growing never copies them
    Node& At(uint32_t i) { return chunks_[i / kChunk][i % kChunk]; }
    const Node& At(uint32_t i) const { return chunks_[i / kChunk][i % kChunk]; }
    uint32_t SheetIndex(Worksheet* ws, bool add);
    uint32_t SheetIndex(Worksheet* ws) const;
    const Source* Find(uint32_t sheet, int32_t row, int32_t col) const;
    Source& Insert(uint32_t sheet, int32_t row, int32_t col);
    void Grow();
    void AppendList(const Source& s, std::vector<Dependent>& out) const;

    std::vector<Worksheet*> sheets_;  // a dropped sheet's place is null
    std::vector<std::unique_ptr<Node[]>> chunks_;
    uint32_t nodes_ = 0;
    std::vector<Source> table_;  // a power of two long, at most 3/4 used
    size_t used_ = 0;
};

struct AppData {
    Application* self = nullptr;
    Options options;
    Ref<excel::Workbooks> workbooks;
    std::vector<Ref<Workbook>> books;
    int32_t activeBook = -1;
    bool screenUpdating = true, displayStatusBar = true, displayAlerts = true;
    Variant statusBar = Variant(false);
    int32_t enableCancelKey = xlInterrupt;
    int32_t hwnd = 0x10010;
    bool quit = false, cellEdit = false;
    bool shuttingDown = false;  // no recalculation while the add-ins go
    Ref<excel::AddIns> addIns;
    Ref<excel::COMAddIns> comAddIns;
    // Moves on whenever an add-in's object may have changed (installed, connected, let go), so
    // that what formulas call is looked up again.
    uint64_t addInEpoch = 1;
    Ref<excel::CommandBars> commandBars;
    std::vector<std::string> loadMessages;
    uint32_t nextFormulaId = 1;
    // The formula codes by their keys, shared by the cells that hold them; codesKept: the count
    // after the last sweep of the ones no cell holds.
    std::unordered_map<std::string, Code> codes;
    size_t codesKept = 0;
    FormulaCode compiling;  // the formula being compiled
    // The last few shapes compiled (a request writes a few in turn), the oldest replaced first.
    static constexpr size_t kShapes = 8;
    std::vector<FormulaShape> shapes;
    size_t nextShape = 0, lastShape = 0;
    // A formula evaluated without a cell, compiled into room kept from the last one; busy while
    // one runs (a function it calls may evaluate another).
    FormulaCode evaluating;
    ConstantShape evaluatingShape;  // the shape of `evaluating`'s text
    bool evaluatingBusy = false;
    int32_t nextBookNumber = 1;
    // The block that Copy kept for PasteSpecial.
    Ref<Range> copied;
    // Single-cell and block dependencies by source sheet.
    CellDependencies cellDeps;
    std::vector<std::pair<std::pair<Worksheet*, Rect>, Dependent>> blockDeps;
    int32_t calcDepth = 0;
    // Set when a calculation went too deep and left cells waiting for another pass.
    bool deferred = false;
    // The cells where calculations stopped for depth, deepest last.
    std::vector<std::tuple<Worksheet*, int32_t, int32_t>> frontier;
    // The cells each calculation under way read, by its depth (room kept from cell to cell).
    std::vector<std::vector<std::pair<Worksheet*, Rect>>> reads;
    // The arguments of the function calls under way, by their nesting (room kept likewise;
    // a deque, so that a list in use stays where it is while a deeper one is added).
    std::deque<std::vector<Variant>> argLists;
    size_t argListsBusy = 0;
    bool keptFormulas = false;  // a workbook formula is kept unevaluated: what reads it may wait
    std::vector<std::pair<Worksheet*, Rect>> changed;  // written this run, dependants included
    // The formulas this host computed as a workbook opened whose values differ from the ones the
    // file held (another program could not compute them).
    std::vector<std::pair<Worksheet*, Rect>> computedAnew;
};

// ---- calculation (recalculation.cpp, evaluate.cpp) ------------------------------------------
// Evaluates a cell's formula (or its array formula) and stores the results.
void CalculateCell(Worksheet& sheet, int32_t row, int32_t col);
// Marks the formulas that read any of the changed cells, and their dependents, and calculates
// them.
void Recalculate(Worksheet& sheet, const Rect& changed);
// Adds a block to a list of blocks of cells: one next to the last in the same columns or rows (a
// list written cell by cell) joins it; past a few thousand, the blocks of each sheet become the
// one block around them.
void NoteBlock(std::vector<std::pair<Worksheet*, Rect>>& blocks, Worksheet* ws, const Rect& rect);
// Calculates a workbook as it opens, noting the formulas whose values change in
// AppData::computedAnew where the book keeps formulas unevaluated (those may read them).
void CalculateOpenedBook(Workbook& book);
// Calculates the dirty cells among these, in passes until none is left waiting.
void CalculateDirty(AppData& app,
                    const std::vector<std::tuple<Worksheet*, int32_t, int32_t>>& cells);
inline constexpr int32_t kMaxCalcDepth = 64;
// Forgets the dependencies a sheet's formulas registered (the sheet closes).
void DropDependencies(AppData& app, Worksheet* sheet);
// Resolves a reference or defined-name text against a sheet (its workbook's names too);
// Nothing when it is neither.
Ref<Range> ResolveReference(Worksheet& sheet, const std::string& text, bool allowOtherSheet);
// Reads a typed entry: a number when numeric, TRUE/FALSE, else the text.
Variant TypedEntry(const std::string& text);
// A value stored in a cell: numbers become Doubles, Empty stays Empty.
Variant CellValueOf(const Variant& v);

// The block from one cell's range to another's; raises 1004 with `what` when they are not on
// one sheet.
Ref<Range> Span(const Ref<Range>& a, const Ref<Range>& b, const char* what);
// A constant as the host writes it into a text file (numbers in the en-US form).
std::string ConstantText(const Variant& v);
// A value in the General format where its column is wide enough for it: a CSV's text of it.
std::string GeneralTextInFull(const Variant& v);

void CheckArea(int64_t rows, int64_t cols);
// Raises 1004 when the sheet's contents are protected.
void CheckWritable(Worksheet& ws);
// Raises 1004 ("You can't change part of an array.") when an array the block touches does not lie
// wholly inside it, or, with `eachCell`, when it touches an array of more than one cell.
void CheckArrays(SheetData& d, const Rect& rect, bool eachCell = false);

// A collection's Item: by name without regard to case, or by 1-based position; absent raises 9.
template <class T, class NameOf>
Ref<T> ItemByNameOrPosition(const std::vector<Ref<T>>& list, const Variant& key, NameOf nameOf) {
    if (key.IsString()) {
        for (auto& x : list)
            if (runtime::IEquals(nameOf(*x), key.Str())) return x;
        runtime::Raise(runtime::errSubscript);
    }
    int32_t i = runtime::CLng(key);
    if (i < 1 || i > static_cast<int32_t>(list.size())) runtime::Raise(runtime::errSubscript);
    return list[static_cast<size_t>(i - 1)];
}

}  // namespace excel
