#pragma once
// What the formula insertion dialogs share: the members the launchers use, the reference test
// and the quoting of arguments, the validation message, writing one formula or an array
// formula, the error trap of OK, the pick lists read from the database and the OK and Cancel
// buttons.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "controls/kp_buttons.h"
#include "dialogs/dialogs.h"
#include "platform/ado/ado.h"
#include "platform/excel/excel.h"
#include "platform/forms/forms.h"
#include "runtime/variant.h"
#include "settings/store.h"

namespace qip {

inline constexpr const char* kMissingDataTitle = "Missing Required Data";
inline constexpr const char* kOutOfBoundsMessage = "Out of bounds range specfied, please try again";
inline constexpr const char* kOverwriteArrayMessage =
    "This operation will overwrite an Excel formula array in the specified range. Do you wish to "
    "proceed?";
// The fixed sheet bounds of the array outputs, whatever the grid of the running host.
inline constexpr int32_t kArrayMaxColumn = 256;
inline constexpr int32_t kArrayMaxRow = 65536;

// Capacities of the pick lists.
inline constexpr int kStateListCapacity = 101;
inline constexpr int kFindZipStateListCapacity = 501;
inline constexpr int kDependentListCapacity = 5001;

// The settings store the dialogs read their facts and memories from.
clsSettings& DialogSettings();

using forms::DefaultInstance;

// A text as a formula's text argument: between double quotes, the ones inside doubled.
std::string FormulaText(const std::string& text);

// The text a box takes from a cell value: an error value does not convert (13).
std::string CellValueText(const runtime::Variant& value);

using runtime::IgnoreErrors;

class FormulaDialogForm : public forms::Form, public FormulaDialog {
  public:
    explicit FormulaDialogForm(std::string name) : Form(std::move(name)) {}

    // The Excel application, set by the launcher after loading.
    runtime::Ref<excel::Application> objExcel;

    void SetObjExcel(const runtime::Ref<excel::Application>& app) override { objExcel = app; }
    void ShowModal() override { Show(forms::vbModal); }

    // True when Excel resolves the text as a range on the active sheet (cell, block, sheet
    // reference or defined name); the text is not changed.
    bool IsRangeRef(const std::string& text);
    // The argument bare when it is a reference, else as a text (FormulaText).
    std::string RefOrQuoted(const std::string& text);

  protected:
    // Window style of every formula dialog with a client area of width x height; toolWindow for
    // the fixed tool-window border.
    void DialogWindow(const std::string& caption, bool toolWindow, double width, double height);
    // Stores the standard definitions of the OK and Cancel buttons and wires Cancel to Hide.
    void StandardButtons(kpButtons_H& ok, kpButtons_H& cancel);
    // OK and Cancel one above the other in the top right corner of the client area, as the data
    // feed dialog has them, with the dialogs' left margin on their right.
    void CornerButtons(kpButtons_H& ok, kpButtons_H& cancel);

    // A failed input check: the message (exclamation, OK, "Missing Required Data") and the
    // focus on the control at fault.
    void MissingData(const std::string& message, forms::Control& focus);
    // OK under the error trap: any run-time error hides the dialog without a message.
    void RunOk(const std::function<void()>& body);

    // The active cell's value := the formula, then the dialog hides.
    void WriteFormula(const std::string& formula);
    // The array formula over the block of height × width from the active cell (sheet bounds
    // tested when boundsTest), with the overwrite prompt; the dialog hides afterwards. A write
    // that Excel refuses puts back the array the prompt cleared and raises. False when the bounds
    // or the prompt stopped it.
    bool WriteArrayFormula(const std::string& formula, int32_t height, int32_t width,
                           bool boundsTest);

    // An array formula the overwrite prompt allowed to replace.
    struct OldArray {
        runtime::Ref<excel::Range> range;
        std::string formula;
    };
    // The overwrite prompt when the active cell belongs to an array formula: false on No. The
    // old array is only noted here; ReplaceOld clears it.
    bool ConfirmOverwrite(OldArray& old);
    // Clears the old array and writes; a write that fails puts the old array back and raises.
    void ReplaceOld(const OldArray& old, const std::function<void()>& write);
};

// A dialog with pick lists read from the database; its lists are sorted with QuickSort.
class PickListDialogForm : public FormulaDialogForm {
  public:
    using FormulaDialogForm::FormulaDialogForm;
    // The in-place sort of the field lists (ascending unless descending), up to upper.
    void QuickSort(runtime::Array& values, std::optional<int32_t> upper = std::nullopt,
                   bool descending = false);
};

// ---- pick lists ----------------------------------------------------------------------------
// The dialog's connection on the main database file.
runtime::Ref<ado::Connection> OpenDialogConnection(const std::string& databasePath);
// Closes and releases a connection, ignoring errors.
void CloseDialogConnection(runtime::Ref<ado::Connection>& connection) noexcept;

// Fills the list from the first column of the query (values bound to its "?" markers): each
// value unscrambled (and proper-cased when asked), empty and Null values skipped, at most
// capacity entries, sorted ascending.
void FillPickList(forms::ComboBox& list, const runtime::Ref<ado::Connection>& connection,
                  const std::string& sql, const std::vector<runtime::Variant>& values,
                  bool properCase, int capacity);

// "SELECT Distinct COLUMNS FROM QIPZipCodeData" and the conditions; with the Canadian data the
// same query on the Canadian table joins it by Union, with the values bound again.
std::string ZipTableQuery(const std::string& columns, const std::string& conditions,
                          std::vector<runtime::Variant>& values, bool canada,
                          const std::string& canadaPath);
// The state list: the full names of the ZIP table's states (and provinces with the Canadian
// data), ascending.
void FillStateList(forms::ComboBox& states, const runtime::Ref<ado::Connection>& connection,
                   bool canada, const std::string& canadaPath, int capacity);
// The city list emptied, enabled and filled (errors ignored) with the cities that the conditions
// and their values choose: their alias names where the table has them, else the cities of the
// US table alone.
void FillCityList(forms::ComboBox& cities, const runtime::Ref<ado::Connection>& connection,
                  const std::string& conditions, std::vector<runtime::Variant> values, bool canada,
                  const std::string& canadaPath);

// A pick list whose query failed stays empty, and the user is told why.
void ReportListFailure(const runtime::Error& e);

}  // namespace qip
