#pragma once
// What an `xlhost run` does with the user's workbook beyond the add-ins' steps: --select on any
// of its sheets, and the lines on standard error about what the host did not evaluate and what
// an .xlsx it writes does not keep.
#include <string>
#include <vector>

#include "platform/excel/excel.h"

namespace host {

// Selects a cell or block given as --select takes it, as Go To does: "A2", a defined name, or
// "SHEET!A2" (a sheet name with blanks in quotes as a spreadsheet program writes it:
// 'My ZIPs'!A2). A bare name is the active sheet's own name, else the workbook's or a table's
// (the block of its data); SHEET!NAME is that sheet's own. The sheet of the cells is activated
// first. A sheet that is not there, and one that is hidden, raise 1004 naming it.
void SelectReference(excel::Application& app, const std::string& reference);

// One line about the formulas the workbook keeps unevaluated with the values it held (how many,
// the first few cells), "" when there are none.
std::string UnevaluatedFormulasLine(excel::Workbook& book);

// One line naming the formulas that were not computed as what they read has no value (see
// excel::KeepWaitingFormulas), which it keeps without a value; "" when there are none.
std::string WaitingFormulasLine(excel::Workbook& book);

// One line naming the formulas kept unevaluated on the active sheet that show no value or one
// older than this run's changes to what they read, for a CSV of that sheet; "" when none.
std::string StaleFormulasLine(excel::Workbook& book);

// One line naming why the active cell holds no value when it holds a formula without one (the
// workbook was written by a program that computes none): its formula, the one it waits on, what
// in that one this host does not compute, and how to give the formulas values; "" otherwise.
std::string ValuelessSelectionLine(excel::Application& app);

// The lines naming what `out` will not hold, none when nothing: for an .xlsx, what the
// workbook's file held that it cannot; for a CSV (a file, or "" or "-" for standard output), what
// of the file changes the texts cells show, and the pictures of the active sheet.
std::vector<std::string> NotKeptLines(excel::Workbook& book, const std::string& out);

}  // namespace host
