#include "host/workbook_run.h"

#include <vector>

#include "host/output.h"
#include "platform/excel/book_reader.h"
#include "runtime/strings.h"

namespace host {

namespace {

// A name of the workbook's file that the model keeps as the file gave it, defined by the sheet
// at `place` in the book (-1: by the workbook, a name of another kind than a block of cells);
// null when there is none.
const excel::Workbook::FileName* FileName(excel::Workbook& book, int32_t place,
                                          const std::string& name) {
    for (const excel::Workbook::FileName& n : book.fileNames)
        if (n.sheet == place && runtime::IEquals(n.name, name)) return &n;
    return nullptr;
}

// The cells a name of the file refers to; one that refers to none (a constant, a formula) is
// said so.
excel::Ref<excel::Range> CellsOf(excel::Application& app, const excel::Workbook::FileName& name) {
    const std::string& to = name.refersTo;
    try {
        return app.Range(to.starts_with('=') ? to.substr(1) : to);
    } catch (const runtime::Error&) {
    }
    excel::Fail("The name \"" + name.name + "\" refers to " + to +
                ", which is no cell or block of cells to select.");
}

// The cell or block `cell` names on `sheet`, the sheet the reference named (null: none, the
// active one), which stands at `place` in the book: a reference, a name the sheet defines for
// itself, a name of the workbook or a table's, a sheet's own name first as Go To takes them. Said
// in the user's words when it names none: the automation error says only that a method failed.
excel::Ref<excel::Range> CellsNamed(excel::Application& app, excel::Workbook& book,
                                    excel::Worksheet* sheet, int32_t place, const std::string& cell,
                                    const std::string& reference) {
    if (cell.empty())
        excel::Fail("\"" + reference +
                    "\" names a sheet but no cell: write the cell after \"!\", "
                    "as in " +
                    reference + "A2.");
    if (const auto* own = FileName(book, place, cell)) return CellsOf(app, *own);
    try {
        return sheet ? sheet->Range(cell) : app.Range(cell);
    } catch (const runtime::Error&) {
    }
    // The workbook's names, after a sheet's name too when that sheet has none of its own, as Go
    // To takes them: those the model keeps as the file gave them (constants among them), and
    // blocks (which a sheet's Range finds on that sheet only).
    if (const auto* workbooks = FileName(book, -1, cell)) return CellsOf(app, *workbooks);
    if (sheet)
        if (auto name = book.Names()->Find(cell)) return name->RefersToRange();
    // A table's name, the block of its data: a name of the workbook's.
    for (const excel::Workbook::Table& table : book.tables)
        if (!sheet && runtime::IEquals(table.name, cell))
            return app.Range(table.refersTo.substr(1));
    const auto& sheets = book.SheetList();
    for (const excel::Workbook::FileName& n : book.fileNames)
        if (n.sheet >= 0 && n.sheet < static_cast<int32_t>(sheets.size()) &&
            runtime::IEquals(n.name, cell)) {
            const std::string owner = sheets[size_t(n.sheet)]->Name();
            excel::Fail("\"" + cell + "\" is a name of the sheet \"" + owner +
                        "\" alone: select it as " + excel::SheetReference(owner) + n.name + ".");
        }
    excel::Fail("\"" + cell + "\" is neither a cell or block of the sheet (such as A2 or " +
                "A2:C9) nor a name the workbook defines.");
}

}  // namespace

void SelectReference(excel::Application& app, const std::string& reference) {
    // The sheet part ends at the last "!" outside quotes.
    size_t bang = std::string::npos;
    bool quoted = false;
    for (size_t i = 0; i < reference.size(); ++i) {
        if (reference[i] == '\'') quoted = !quoted;
        if (reference[i] == '!' && !quoted) bang = i;
    }
    auto book = app.ActiveWorkbook();
    if (!book) excel::Fail("There is no workbook to select \"" + reference + "\" in.");
    excel::Worksheet* sheet = nullptr;
    int32_t place = book->ActiveSheetIndex();
    if (bang != std::string::npos) {
        std::string name = reference.substr(0, bang);
        if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'')
            name = runtime::Replace(name.substr(1, name.size() - 2), "''", "'");
        const auto& sheets = book->SheetList();
        for (size_t i = 0; i < sheets.size() && !sheet; ++i)
            if (runtime::IEquals(sheets[i]->Name(), name)) {
                sheet = sheets[i].get();
                place = static_cast<int32_t>(i);
            }
        if (!sheet) excel::Fail("The workbook has no sheet \"" + name + "\".");
    }
    auto cells =
        CellsNamed(app, *book, sheet, place,
                   bang == std::string::npos ? reference : reference.substr(bang + 1), reference);
    // As Go To does: the sheet of the cells first when the reference names it or a name puts
    // them on another sheet (activating the active sheet again would tell the add-ins so).
    auto on = cells->Worksheet();
    if (on->Visible() != excel::xlSheetVisible)
        excel::Fail("The sheet \"" + on->Name() + "\" is " +
                    (on->Visible() == excel::xlSheetVeryHidden ? "very hidden" : "hidden") +
                    ", and a hidden sheet cannot be activated.");
    if (sheet || on.get() != app.ActiveSheet().get()) on->Activate();
    cells->Select();
}

namespace {

// The cells named, with " and N more" for the ones left out.
std::string CellList(const std::vector<std::string>& first, size_t count) {
    std::string cells;
    for (const std::string& cell : first) cells += (cells.empty() ? "" : ", ") + cell;
    if (count > first.size()) cells += " and " + std::to_string(count - first.size()) + " more";
    return cells;
}

}  // namespace

std::string UnevaluatedFormulasLine(excel::Workbook& book) {
    constexpr size_t kFew = 5;
    std::vector<std::string> first;
    const size_t count = excel::UnevaluatedFormulas(book, kFew, first, true);
    if (count == 0) return "";
    const bool one = count == 1;
    return std::to_string(count) + (one ? " formula was" : " formulas were") +
           " kept unevaluated as the workbook wrote " +
           (one ? "it, with the value" : "them, with the values") +
           " it held (this host evaluates calls of add-in functions only): " +
           CellList(first, count);
}

std::string WaitingFormulasLine(excel::Workbook& book) {
    std::vector<std::string> first;
    const size_t count = excel::KeepWaitingFormulas(book, 5, first);
    if (count == 0) return "";
    const bool one = count == 1;
    return std::to_string(count) + (one ? " formula was" : " formulas were") +
           " not computed, as what " + (one ? "it reads" : "they read") +
           " comes from a formula this host does not evaluate that holds no value (the workbook "
           "was written by a program that computes none); " +
           (one ? "it is" : "they are") +
           " kept without a value, for a spreadsheet program to compute: " + CellList(first, count);
}

std::string StaleFormulasLine(excel::Workbook& book) {
    auto sheet = book.ActiveSheet();
    std::vector<std::string> first;
    const size_t count = sheet ? excel::StaleKeptFormulas(*sheet, 5, first) : 0;
    if (count == 0) return "";
    const std::string them = count == 1 ? "it" : "them";
    return std::to_string(count) + (count == 1 ? " formula" : " formulas") +
           " kept as the workbook wrote " + them + (count == 1 ? " shows" : " show") +
           " no value or an old one in the CSV (this host does not evaluate " + them +
           "; a spreadsheet program computes " + them + "): " + CellList(first, count);
}

std::string ValuelessSelectionLine(excel::Application& app) {
    auto cell = app.ActiveCell();
    excel::NoValue why;
    if (!cell || !excel::WhyNoValue(*cell->Worksheet(), cell->Row(), cell->Column(), why))
        return "";
    std::string line = "the selected cell " + excel::ColumnLetters(cell->Column()) +
                       std::to_string(cell->Row()) + " holds " + why.formula +
                       ", which has no value: ";
    if (!why.root.empty())
        line += "it reads " + why.root + ", which holds " + why.rootFormula + " without a value, ";
    return line + "this host does not compute " + why.uncomputed +
           ", and the workbook holds no value for it; opening the workbook in a spreadsheet "
           "program and saving it there gives its formulas values.";
}

std::vector<std::string> NotKeptLines(excel::Workbook& book, const std::string& out) {
    if (IsXlsxName(out)) {
        std::string unkept = excel::UnkeptText(book);
        if (unkept.empty()) return {};
        return {"not kept in " + out + ": " + unkept};
    }
    // A CSV holds one sheet's texts: nobody looks there for the other sheets, but what changes
    // the texts cells show is missed, and so are the pictures of its own sheet (the maps a run
    // inserted).
    std::vector<std::string> lines;
    const std::string where = out.empty() || out == "-" ? "the CSV output" : out;
    std::vector<excel::Workbook::Unkept> shown;
    for (const excel::Workbook::Unkept& u : book.unkept)
        if (u.shown) shown.push_back(u);
    if (std::string unkept = excel::UnkeptText(shown); !unkept.empty())
        lines.push_back("not kept in " + where + ": " + unkept);
    auto sheet = book.ActiveSheet();
    const int32_t pictures = sheet ? sheet->Pictures()->Count() : 0;
    if (pictures > 0)
        lines.push_back((pictures == 1
                             ? std::string("the sheet's picture is")
                             : "the sheet's " + std::to_string(pictures) + " pictures are") +
                        " not in " + where + ", a CSV of its texts; --out FILE.xlsx keeps " +
                        (pictures == 1 ? "it" : "them") + ".");
    return lines;
}

}  // namespace host
