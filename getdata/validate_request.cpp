// The check of a Get Data request before it is recorded: fields chosen, a first index location
// that names a non-empty cell, the sheet made writable, room beside the list, and the user's
// consent before very large requests and before merged cells get unmerged.
#include "getdata/frm_main.h"
#include "getdata/get_data.h"
#include "platform/forms/forms.h"
#include "platform/system/system.h"
#include "runtime/convert.h"
#include "runtime/strings.h"
#include "settings/store.h"

namespace qip {

using runtime::IgnoreErrors;
using runtime::Ref;
using runtime::Variant;

namespace {

// Title of the questions and notices raised while checking the data area.
constexpr const char* kAlert = "Alert";
// A request of more data items than this asks the user first; the count is fields times indexes in
// the list.
constexpr int32_t kMaxItemsWithoutAsking = 7000;

}  // namespace

// Returns true only when the request may go on. The checks run in this order: fields chosen, a
// location given, a location that parses inside the grid, a non-empty first index cell, an
// unprotected sheet, an array formula turned to values, room and size, and merged cells. Each
// refusal shows its own message, and most of them return the focus to the field at fault.
bool frmMain::ValidateRequest() {
    // Chosen fields are those in ListView2, so a refusal sends the focus to ListView1, where they
    // are picked from.
    if (ListView2.ListItems().Count() == 0) {
        forms::MsgBox("You must select at least one field to continue!", forms::vbExclamation,
                      "Missing Required Data");
        IgnoreErrors([&] { ListView1.SetFocus(); });
        return false;
    }
    // Shows the message, returns the focus to the location box and yields false, so that callers
    // can return it directly.
    auto locationRefused = [&](const std::string& message, int32_t buttons,
                               const std::string& title) {
        forms::MsgBox(message, buttons, title);
        IgnoreErrors([&] { txtFirstIndexLocation.SetFocus(); });
        return false;
    };
    if (txtFirstIndexLocation.Text().empty())
        return locationRefused("You must specify the cell location of the first index.",
                               forms::vbCritical, "Missing Required Data");

    // A location of blanks alone names no cell.
    std::string location = runtime::UCase(runtime::Trim(txtFirstIndexLocation.Text()));
    std::string address;
    try {
        // A location trimmed to nothing is raised as an error so that it shares the catch below
        // and its message.
        if (location.empty()) runtime::Raise(runtime::errAppDefined);
        address = ConvertToA1Address(objExcel, location, StartCell);
        Ref<excel::Range> cell = objExcel->Range(address);
        // The command works within the old grid only.
        if (cell->Row() > kGridRows || cell->Column() > kGridColumns)
            runtime::Raise(runtime::errAppDefined);
    } catch (const runtime::Error&) {
        // Any error from the conversion, the Range lookup or the grid check gives the same
        // invalid-location message.
        return locationRefused(kInvalidLocationMessage, forms::vbCritical, "Data Entry Error");
    }

    // Alerts stay off while the sheet is prepared and go back as they were on every way out.
    bool alerts = true;
    // If the current setting cannot be read, true is the value put back.
    IgnoreErrors([&] { alerts = objExcel->DisplayAlerts(); });
    // The destructor runs on every return below, including those from catch blocks. It swallows
    // any error, because a destructor must not throw.
    struct RestoreAlerts {
        Ref<excel::Application>& app;
        bool alerts;
        ~RestoreAlerts() {
            try {
                app->SetDisplayAlerts(alerts);
            } catch (...) {
            }
        }
    } restoreAlerts{objExcel, alerts};
    IgnoreErrors([&] { objExcel->SetDisplayAlerts(false); });

    std::string bookName, sheetName;
    IgnoreErrors([&] { bookName = objExcel->ActiveWorkbook()->Name(); });
    IgnoreErrors([&] { sheetName = objExcel->ActiveSheet()->Name(); });
    // The book and sheet names are taken once, and sheet() looks the worksheet up again by name on
    // each call instead of holding it.
    const Variant bookKey(bookName), sheetKey(sheetName);
    auto sheet = [&] { return objExcel->Workbooks()->Item(bookKey)->Worksheets()->Item(sheetKey); };
    int32_t row = 0, column = 0;
    IgnoreErrors([&] { row = objExcel->Range(address)->Row(); });
    IgnoreErrors([&] { column = objExcel->Range(address)->Column(); });
    IgnoreErrors([&] { sheet()->Range("A1")->Select(); });
    IgnoreErrors([&] { sheet()->Cells(row, column)->Select(); });
    bool empty = false;
    // A cell holding only blanks counts as empty. If the read fails, empty stays false and the
    // checks go on.
    IgnoreErrors([&] {
        empty = runtime::Trim(runtime::CStr(sheet()->Cells(row, column)->Value())).empty();
    });
    if (empty)
        return locationRefused(
            "The specified location is empty.  Please select the cell location that contains the "
            "first index.",
            forms::vbCritical, "Data Entry Error");

    try {
        Ref<excel::Worksheet> target = sheet();
        // Unprotecting uses an empty password, so a sheet protected with a password raises and
        // gets the protected message.
        if (target->ProtectContents()) target->Unprotect("");
    } catch (const runtime::Error&) {
        forms::MsgBox(kProtectedMessage, forms::vbCritical, "Worksheet Protected");
        return false;
    }

    // The location is converted again here, and its row and column are read inside a try, so a
    // failure now stops the request instead of being ignored.
    try {
        Ref<excel::Range> first =
            objExcel->Range(ConvertToA1Address(objExcel, location, StartCell));
        row = first->Row();
        column = first->Column();
        Ref<excel::Worksheet> target = sheet();

        // Only a true boolean counts as an array; any other Variant is left alone.
        Variant hasArray = target->Cells(row, column)->HasArray();
        if (hasArray.IsBool() && hasArray.Bool()) {
            if (forms::MsgBox("This operation will convert an Excel formula array in the specified "
                              "range to values. Do you wish to proceed?",
                              forms::vbYesNo, kAlert) == forms::vbNo)
                return false;
            // The whole array range is copied and pasted over itself as values, which removes the
            // array formula while keeping what it showed.
            std::string arrayAddress = target->Cells(row, column)->CurrentArray()->Address();
            target->Range(arrayAddress)->Copy();
            target->Range(arrayAddress)->PasteSpecial(excel::xlPasteValues);
        }

        int32_t fieldCount = ListView2.ListItems().Count();
        // Returns true only when the count passes the limit and the user answers No. Exactly 7000
        // is never asked about, while 5 fields times 1401 indexes, 7005 items, is.
        auto tooManyItems = [&](int64_t items) {
            if (items <= kMaxItemsWithoutAsking) return false;
            return forms::MsgBox("You have requested " + std::to_string(items) +
                                     " data items. This may take many minutes to run. Do you "
                                     "wish to proceed?",
                                 forms::vbYesNo, kAlert) == forms::vbNo;
        };
        int32_t areaTop, areaBottom, areaLeft, areaRight;
        // Indexes run down a column, and each field takes one column to its right.
        if (GetDataSettings().IndexListOrientation() == "Columns") {
            int32_t last = row;
            // Scans down to the first empty cell. For example, with the first index in row 2, rows
            // 3 to 5 filled and row 6 empty, k = 4 finds row 6 and last = 5, giving 4 indexes.
            // Passing the grid's last row sets last to kGridRows - 1.
            for (int32_t k = 1;; ++k) {
                if (row + k > kGridRows) {
                    last = kGridRows - 1;
                    break;
                }
                if (target->Cells(row + k, column)->Value().IsEmpty()) {
                    last = row + k - 1;
                    break;
                }
            }
            // In this branch the size question comes before the room check; the row branch checks
            // room first.
            if (tooManyItems(int64_t{fieldCount} * (last - row + 1))) return false;
            // The fields fill columns column+1 through column+fieldCount, and the last of these
            // must lie within the grid.
            if (column + fieldCount > kGridColumns) {
                forms::MsgBox(
                    "There is no room to place the data to the right of the index list.  Please "
                    "move the index list and select QIPRowcaster again.",
                    forms::vbInformation, kAlert);
                return false;
            }
            // Merged cells are looked for from row 1 down to one row past the list, across the
            // field columns.
            areaTop = 1;
            areaBottom = last + 1;
            areaLeft = column + 1;
            areaRight = column + fieldCount;
        } else {
            // Indexes run along a row, and each field takes one row below it.
            int32_t last = column;
            for (int32_t k = 1;; ++k) {
                // Reaching one column past the grid ends the scan with every column up to the
                // grid's edge counted.
                if (column + k == kGridColumns + 1) {
                    last = kGridColumns;
                    break;
                }
                if (target->Cells(row, column + k)->Value().IsEmpty()) {
                    last = column + k - 1;
                    break;
                }
            }
            // The fields fill rows row+1 through row+fieldCount, and the last of these must lie
            // within the grid.
            if (row + fieldCount > kGridRows) {
                forms::MsgBox(
                    "There is no room to place the data below the index list.  Please move the "
                    "index list and select QIPRowcaster again.",
                    forms::vbInformation, kAlert);
                return false;
            }
            if (tooManyItems(int64_t{fieldCount} * (last - column + 1))) return false;
            areaTop = row + 1;
            areaBottom = row + fieldCount;
            // The data rows are checked from column 1.
            areaLeft = 1;
            // One column past the list, but never past the grid.
            areaRight = std::min(last + 1, kGridColumns);
        }

        // When the area is empty, left is past right, so no sheet is fetched and the inner loop
        // does not run.
        for (int32_t r = areaTop; r <= areaBottom; ++r) {
            // Through the names for each row: events run between the rows.
            Ref<excel::Worksheet> rowSheet = areaLeft <= areaRight ? sheet() : nullptr;
            // A row without merged cells is asked once; otherwise its cells one by one.
            int32_t firstToVisit = areaLeft;
            // When the row has no merged cells, moving the start past areaRight skips the
            // cell-by-cell loop.
            if (rowSheet && NoMergedCells(rowSheet, r, areaLeft, r, areaRight))
                firstToVisit = areaRight + 1;
            for (int32_t c = firstToVisit; c <= areaRight; ++c) {
                // The first merged cell found settles the result: OK returns true and Cancel
                // returns false, with no further cells examined.
                Variant merged = rowSheet->Cells(r, c)->MergeCells();
                if (merged.IsBool() && merged.Bool()) {
                    return forms::MsgBox(
                               "Merged cells will be unmerged in the data area.  This may change "
                               "the appearance of your worksheet. (Note: The Undo command will "
                               "NOT re-merge cells.) Press OK to proceed or cancel to quit.",
                               forms::vbOKCancel + forms::vbInformation,
                               "Merged Cells") == forms::vbOK;
                }
            }
            // Letting pending events run after each row keeps the form responsive during long
            // scans.
            sys::DoEvents();
        }
        return true;
    } catch (const runtime::Error& e) {
        // Any other runtime error is shown with its description and refuses the request.
        forms::MsgBox(e.Description(), forms::vbOKOnly);
        return false;
    }
}

}  // namespace qip
