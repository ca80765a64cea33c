/*
 * Helpers shared by the formula dialogs: settings access, formula quoting, window and button
 * layout, error reporting, writing formulas, and database-backed pick lists. An OK handler runs
 * inside RunOk. It ends in WriteFormula, or in WriteArrayFormula, which checks bounds, asks
 * ConfirmOverwrite whether an existing array may go, and lets ReplaceOld clear it and restore it
 * if the write fails. The pick lists open a connection with OpenDialogConnection. ZipTableQuery
 * builds the SQL, optionally joined by a union with the Canadian table. FillPickList reads the
 * first column, transforms the text, sorts it and adds it to the list.
 */
#include "dialogs/frame.h"

#include "getdata/mod_data_fields.h"
#include "runtime/convert.h"
#include "settings/common.h"
#include "settings/database.h"
#include "settings/store.h"

namespace qip {

using runtime::Ref;
using runtime::Variant;

clsSettings& DialogSettings() {
    // Raises errObjectNotSet (91) when no settings store is set, rather than dereferencing null.
    if (!SettingsStore) runtime::Raise(runtime::errObjectNotSet);
    return *SettingsStore;
}

std::string CellValueText(const Variant& value) {
    // An error value in a cell raises a type mismatch instead of being turned into text.
    if (value.IsError()) runtime::Raise(runtime::errTypeMismatch);
    return runtime::CStr(value);
}

// Wraps text as an Excel string literal and doubles inner quotes, so He said "hi" becomes "He said
// ""hi""".
std::string FormulaText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

bool FormulaDialogForm::IsRangeRef(const std::string& text) {
    try {
        // Any runtime::Error from Range means the text is not a reference; a null range also
        // yields false.
        return static_cast<bool>(objExcel->Range(text));
    } catch (const runtime::Error&) {
        return false;
    }
}

std::string FormulaDialogForm::RefOrQuoted(const std::string& text) {
    // For example, A1 stays a reference in the formula, while Boston becomes "Boston".
    return IsRangeRef(text) ? text : FormulaText(text);
}

void FormulaDialogForm::DialogWindow(const std::string& caption, bool toolWindow, double width,
                                     double height) {
    Caption(caption);
    BorderStyle(toolWindow ? forms::vbFixedToolWindow : forms::vbFixedDouble);
    ClientSize(width, height);
    MinButton(false);
    MaxButton(false);
    ShowInTaskbar(false);
    StartUpPosition(forms::vbStartUpScreen);
}

void FormulaDialogForm::StandardButtons(kpButtons_H& ok, kpButtons_H& cancel) {
    StoreDialogButton(ok.Stored(), "OK");
    StoreDialogButton(cancel.Stored(), "Cancel");
    cancel.Click.Connect([this] { Hide(); });
}

void FormulaDialogForm::CornerButtons(kpButtons_H& ok, kpButtons_H& cancel) {
    // The dialogs' controls start 120 twips from the left edge: the buttons end as far from the
    // right one.
    double left = ScaleWidth() - 120 - 1335;
    // With a client width of 6000 twips, left is 6000 - 120 - 1335 = 4545; OK sits at the top 90
    // and Cancel at 600, both 1335 by 405.
    ok.Move(left, 90, 1335, 405);
    cancel.Move(left, 600, 1335, 405);
}

void FormulaDialogForm::MissingData(const std::string& message, forms::Control& focus) {
    forms::MsgBox(message, forms::vbOKOnly + forms::vbExclamation, kMissingDataTitle);
    // A control that cannot take focus is silently skipped after the message.
    IgnoreErrors([&] { focus.SetFocus(); });
}

void FormulaDialogForm::RunOk(const std::function<void()>& body) {
    try {
        body();
    } catch (const runtime::Error& e) {
        // The user is shown nothing; a driver that reports for the user (the host's command
        // line) learns that OK did not go through.
        forms::TellSilentError(*this, e.Description());
        // Errors while hiding are dropped so that only the original failure is reported.
        IgnoreErrors([&] { Hide(); });
    }
}

void FormulaDialogForm::WriteFormula(const std::string& formula) {
    objExcel->ActiveCell()->SetValue(Variant(formula));
    Hide();
}

bool FormulaDialogForm::WriteArrayFormula(const std::string& formula, int32_t height, int32_t width,
                                          bool boundsTest) {
    Ref<excel::Range> active = objExcel->ActiveCell();
    if (!active) runtime::Raise(runtime::errObjectNotSet);
    int32_t firstRow = active->Row();
    int32_t firstColumn = active->Column();
    // For example, an active cell at C5 (row 5, column 3) with height 2 and width 3 gives a last
    // cell of row 6, column 5, so the block is C5:E6.
    int32_t lastRow = firstRow + height - 1;
    int32_t lastColumn = firstColumn + width - 1;
    // The limit check runs only when boundsTest is set; on failure the user is told, the dialog
    // hides and nothing is written.
    if (boundsTest && (lastColumn > kArrayMaxColumn || lastRow > kArrayMaxRow)) {
        forms::MsgBox(kOutOfBoundsMessage, forms::vbOKOnly);
        Hide();
        return false;
    }

    OldArray old;
    // When the user declines the overwrite, the dialog hides and the sheet stays untouched.
    if (!ConfirmOverwrite(old)) {
        Hide();
        return false;
    }
    Ref<excel::Worksheet> sheet = objExcel->ActiveSheet();
    Ref<excel::Range> block =
        sheet->Range(sheet->Cells(firstRow, firstColumn), sheet->Cells(lastRow, lastColumn));
    // The block is selected first because the formula goes onto the Selection, so after a write
    // the selection is the whole block.
    ReplaceOld(old, [&] {
        block->Select();
        objExcel->Selection()->SetFormulaArray(formula);
    });
    Hide();
    return true;
}

bool FormulaDialogForm::ConfirmOverwrite(OldArray& old) {
    Ref<excel::Range> active = objExcel->ActiveCell();
    if (!active) runtime::Raise(runtime::errObjectNotSet);
    Variant hasArray = active->HasArray();
    // Any HasArray result other than a true Boolean counts as no array, so no prompt is shown.
    if (!hasArray.IsBool() || !hasArray.Bool()) return true;
    if (forms::MsgBox(kOverwriteArrayMessage, forms::vbYesNo, "Alert") == forms::vbNo) return false;
    // Keeps the address and formula of the whole existing array, not just the active cell, so
    // ReplaceOld can put it back.
    old.range = objExcel->ActiveSheet()->Range(active->CurrentArray()->Address());
    old.formula = runtime::CStr(old.range->FormulaArray());
    return true;
}

void FormulaDialogForm::ReplaceOld(const OldArray& old, const std::function<void()>& write) {
    // When no old array was captured, the write runs directly and its errors simply propagate.
    if (!old.range) return write();
    Ref<excel::Range> active = objExcel->ActiveCell();
    // The old array is cleared first, because Excel refuses a write that changes only part of an
    // existing array.
    old.range->ClearContents();
    try {
        write();
    } catch (const runtime::Error&) {
        // Rollback is best effort: the old array formula and the former active cell are restored,
        // and the original error is rethrown.
        IgnoreErrors([&] { old.range->SetFormulaArray(old.formula); });
        IgnoreErrors([&] { active->Select(); });
        throw;
    }
}

void PickListDialogForm::QuickSort(runtime::Array& values, std::optional<int32_t> upper,
                                   bool descending) {
    qip::QuickSort(values, upper, descending);
}

Ref<ado::Connection> OpenDialogConnection(const std::string& databasePath) {
    auto connection = runtime::Make<ado::Connection>();
    // Opens with empty user and password.
    connection->Open(JetConnectionString(databasePath), "", "", ado::adConnectUnspecified);
    return connection;
}

// Never throws: close errors are swallowed, and the reference is cleared even when Close fails.
void CloseDialogConnection(Ref<ado::Connection>& connection) noexcept {
    IgnoreErrors([&] {
        if (connection && connection->State() == ado::adStateOpen) connection->Close();
    });
    connection = nullptr;
}

void FillPickList(forms::ComboBox& list, const Ref<ado::Connection>& connection,
                  const std::string& sql, const std::vector<Variant>& values, bool properCase,
                  int capacity) {
    Ref<ado::Recordset> rs = ado::OpenQuery(connection, sql, values);
    std::vector<Variant> entries;
    while (!rs->EndOfFile()) {
        // Only the first column of each row is read.
        Variant v = rs->Fields(Variant(int32_t{0}))->Value();
        if (!v.IsNull()) {
            // Each value passes through ScrambleText, and through ProperCase when asked, before
            // the empty check, so a value that ends up empty is dropped.
            std::string text = ScrambleText(runtime::CStr(v));
            if (properCase) text = ProperCase(text);
            // The list never grows past its capacity; further rows are not shown.
            if (!text.empty() && static_cast<int>(entries.size()) < capacity)
                entries.emplace_back(std::move(text));
        }
        rs->MoveNext();
    }
    rs->Close();
    // An empty result leaves the list as it was; the list is not cleared here.
    if (entries.empty()) return;
    runtime::Array sorted(0, static_cast<int>(entries.size()) - 1);
    for (size_t i = 0; i < entries.size(); ++i) sorted(static_cast<int>(i)) = entries[i];
    // Sorted again after the text changes, since the SQL order applied to the raw values.
    QuickSort(sorted);
    for (int i = sorted.LBound(); i <= sorted.UBound(); ++i) list.AddItem(sorted(i).Str());
}

std::string ZipTableQuery(const std::string& columns, const std::string& conditions,
                          std::vector<Variant>& values, bool canada,
                          const std::string& canadaPath) {
    // conditions is appended verbatim, so it must start with a space, as in " WHERE State = ?".
    std::string sql = "SELECT Distinct " + columns + " FROM QIPZipCodeData" + conditions;
    if (canada) {
        sql += " Union Select Distinct " + columns + " From " + CanadaTableRef(canadaPath) +
               conditions;
        size_t usValues = values.size();
        // The union repeats the conditions, so its parameters are appended once more; for example,
        // [TX] becomes [TX, TX]. usValues is taken first so the loop copies only the original
        // entries.
        for (size_t i = 0; i < usValues; ++i) values.push_back(values[i]);
    }
    return sql;
}

void FillStateList(forms::ComboBox& states, const Ref<ado::Connection>& connection, bool canada,
                   const std::string& canadaPath, int capacity) {
    std::vector<Variant> values;
    std::string sql = ZipTableQuery("StateFullName", "", values, canada, canadaPath);
    // The Order By applies to the whole union, so US and Canadian names are sorted together.
    FillPickList(states, connection, sql + " Order By StateFullName Asc", values, false, capacity);
}

// values is taken by copy because ZipTableQuery appends duplicates to it.
void FillCityList(forms::ComboBox& cities, const Ref<ado::Connection>& connection,
                  const std::string& conditions, std::vector<Variant> values, bool canada,
                  const std::string& canadaPath) {
    IgnoreErrors([&] { cities.Clear(); });
    IgnoreErrors([&] { cities.Enabled(true); });
    bool alias = true;
    // If the settings cannot be read, the alias column is used.
    IgnoreErrors([&] { alias = DialogSettings().HasCityAliasName(); });
    std::string column = alias ? "CityAliasName" : "City";
    // The Canadian union is added only with the alias column; with City the list covers US rows
    // alone.
    std::string sql = ZipTableQuery(column, conditions, values, alias && canada, canadaPath);
    sql += " Order By " + column + " Asc";
    // A failed query leaves the list cleared but enabled, with no message.
    IgnoreErrors(
        [&] { FillPickList(cities, connection, sql, values, true, kDependentListCapacity); });
}

void ReportListFailure(const runtime::Error& e) {
    // Shows an exclamation box with no title.
    forms::MsgBox(e.Description(), forms::vbOKOnly + forms::vbExclamation);
}

}  // namespace qip
