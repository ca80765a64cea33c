// The Get Data run: checks, the dialog or the repeated request, the extent of the index list,
// the place of the output block, headings and formatting, then the formulas.
#include <algorithm>
#include <string>
#include <vector>

#include "getdata/frm_main.h"
#include "getdata/get_data.h"
#include "platform/forms/forms.h"
#include "platform/system/system.h"
#include "runtime/convert.h"
#include "runtime/strings.h"
#include "settings/store.h"

namespace qip {

using runtime::Ref;
using runtime::Variant;

namespace {

constexpr const char* kHeadingsTitle = "Headings Will Not Fit";
constexpr const char* kFirstRowMessage =
    "Headings will not be shown since you have a data reference in the first row of the "
    "spreadsheet!";
constexpr const char* kFirstColumnMessage =
    "Headings will not be shown since you have a data reference in the first column of the "
    "spreadsheet!";

// A cell counts as empty only when its value is empty. This test both finds the end of the index
// list and drives the no-overwrite slide.
bool IsEmptyCell(const Ref<excel::Worksheet>& sheet, int32_t row, int32_t column) {
    return sheet->Cells(row, column)->Value().IsEmpty();
}

// A value that is not a boolean counts as not merged here; NoMergedCells treats the same case the
// other way.
bool IsMerged(const Ref<excel::Range>& range) {
    Variant merged = range->MergeCells();
    return merged.IsBool() && merged.Bool();
}

// Relative A1 text: row 12 and column 2 give "B12".
std::string CellText(int32_t row, int32_t column) {
    return ColumnLetters(column) + std::to_string(row);
}

std::string RangeText(int32_t row1, int32_t column1, int32_t row2, int32_t column2) {
    return CellText(row1, column1) + ":" + CellText(row2, column2);
}

// The output block: data cells top..bottom × left..right, with the heading row (Columns) or
// heading column (Rows) beside it while headings are on.
struct Block {
    // Sheet row and column numbers. top or left can be 0 when headings are wanted before row 1 or
    // column A, until the merge scan moves them to 1.
    int32_t top = 0, bottom = 0, left = 0, right = 0;
    int32_t headingRow = 0, headingColumn = 0;
};

// No strikethrough, scripts, outline, shadow or underline.
void PlainFontEffects(excel::Font& font) {
    font.SetStrikethrough(false);
    font.SetSuperscript(false);
    font.SetSubscript(false);
    font.SetOutlineFont(false);
    font.SetShadow(false);
    font.SetUnderline(excel::xlUnderlineStyleNone);
}

void HeadingFormat(const Ref<excel::Range>& cell) {
    Ref<excel::Font> font = cell->Font();
    font->SetFontStyle("Bold");
    font->SetSize(7);
    PlainFontEffects(*font);
    font->SetColorIndex(excel::xlAutomatic);
    cell->SetHorizontalAlignment(excel::xlCenter);
    cell->SetVerticalAlignment(excel::xlCenter);
    cell->SetWrapText(true);
    cell->SetOrientation(0);
    cell->SetAddIndent(false);
    cell->SetShrinkToFit(false);
    cell->SetMergeCells(false);
    cell->SetNumberFormat("General");
}

void DataFormat(const Ref<excel::Range>& range) {
    Ref<excel::Font> font = range->Font();
    font->SetFontStyle("Regular");
    font->SetSize(8);
    PlainFontEffects(*font);
    range->SetHorizontalAlignment(excel::xlRight);
    range->SetVerticalAlignment(excel::xlCenter);
    range->SetWrapText(false);
    range->SetOrientation(0);
    range->SetAddIndent(false);
    range->SetShrinkToFit(true);
    range->SetMergeCells(false);
    range->SetNumberFormat("General");
}

// Headings, their format, the data format and the box around headings and data.
void ApplyHeadingsAndFormatting(const Ref<excel::Worksheet>& sheet, bool columns, bool headings,
                                bool formatting, const Block& b,
                                const std::vector<std::string>& fields, int32_t fieldCount,
                                int32_t indexCount) {
    auto field = [&](int32_t k) -> const std::string& {
        if (k < 0 || static_cast<size_t>(k) >= fields.size()) runtime::Raise(runtime::errSubscript);
        return fields[static_cast<size_t>(k)];
    };
    if (headings) {
        if (columns) {
            // Column orientation: one heading row above the data and one field per column; every
            // field column, spacers too, gets width 15.
            sheet->Rows(b.headingRow)->SetRowHeight(18);
            for (int32_t k = 0; k < fieldCount; ++k) {
                int32_t column = b.left + k;
                if (field(k) != "SPACER")
                    sheet->Cells(b.headingRow, column)->SetValue(Variant(field(k)));
                sheet->Columns(column)->SetColumnWidth(15);
            }
        } else {
            // Row orientation: one heading column left of the data and one field per row, each row
            // 18 high.
            sheet->Columns(b.headingColumn)->SetColumnWidth(15);
            for (int32_t k = 0; k < fieldCount; ++k) {
                int32_t row = b.top + k;
                if (field(k) != "SPACER")
                    sheet->Cells(row, b.headingColumn)->SetValue(Variant(field(k)));
                sheet->Rows(row)->SetRowHeight(18);
            }
        }
        // Spacers get neither heading text nor heading format.
        for (int32_t k = 0; k < fieldCount; ++k) {
            if (field(k) == "SPACER") continue;
            HeadingFormat(columns ? sheet->Cells(b.headingRow, b.left + k)
                                  : sheet->Cells(b.top + k, b.headingColumn));
        }
    }
    if (formatting) {
        // The data format spans the index list's own extent: with the list in B5:B9, each field
        // column is formatted over rows 5 to 9.
        int32_t firstIndex = columns ? FirstIndexRow : FirstIndexColumn;
        int32_t lastIndex = firstIndex + indexCount - 1;
        if (columns) {
            for (int32_t k = 0; k < fieldCount; ++k) {
                if (field(k) == "SPACER") continue;
                int32_t column = b.left + k;
                sheet->Columns(column)->SetColumnWidth(15);
                DataFormat(sheet->Range(RangeText(firstIndex, column, lastIndex, column)));
            }
            // The index rows get height 18 through their cells in column A.
            sheet->Range(RangeText(firstIndex, 1, lastIndex, 1))->SetRowHeight(18);
        } else {
            for (int32_t k = 0; k < fieldCount; ++k) {
                if (field(k) == "SPACER") continue;
                int32_t row = b.top + k;
                DataFormat(sheet->Range(RangeText(row, firstIndex, row, lastIndex)));
            }
            for (int32_t column = firstIndex; column <= lastIndex; ++column)
                sheet->Columns(column)->SetColumnWidth(15);
        }
    }
    if (headings) {
        // A medium outline goes round headings and data together, with no inner lines.
        Ref<excel::Range> box =
            columns ? sheet->Range(RangeText(b.headingRow, b.left, b.bottom, b.right))
                    : sheet->Range(RangeText(b.top, b.headingColumn, b.bottom, b.right));
        for (int32_t edge :
             {excel::xlEdgeLeft, excel::xlEdgeTop, excel::xlEdgeBottom, excel::xlEdgeRight})
            box->Borders(edge)->SetWeight(excel::xlMedium);
        box->Borders(excel::xlInsideVertical)->SetLineStyle(excel::xlLineStyleNone);
        box->Borders(excel::xlInsideHorizontal)->SetLineStyle(excel::xlLineStyleNone);
    }
}

// The cells of each field, heading included, are written one at a time: a field that would
// change part of an array (or any other cell the host refuses) ends the run through its error
// path before the block is unmerged or anything written, as a failed write does.
void CheckFieldCells(const Ref<excel::Worksheet>& sheet, bool columns, const Block& b,
                     const std::vector<std::string>& fields, int32_t fieldCount) {
    // Column orientation checks each field column from top to bottom; row orientation checks each
    // field row from left to right. A 0 that top or left can still hold here is raised to 1.
    for (int32_t k = 0; k < fieldCount; ++k) {
        if (static_cast<size_t>(k) < fields.size() && fields[static_cast<size_t>(k)] == "SPACER")
            continue;
        if (columns) {
            const int32_t top = std::max(b.top, 1);
            sheet->Cells(top, b.left + k)->Resize(b.bottom - top + 1, 1)->CheckCellWrites();
        } else {
            const int32_t left = std::max(b.left, 1);
            sheet->Cells(b.top + k, left)->Resize(1, b.right - left + 1)->CheckCellWrites();
        }
    }
}

void MissingIndexMessage() {
    forms::MsgBox(std::string(kIndexMessage) + "\r\n" + kIndexHelp, forms::vbExclamation,
                  "Missing Required Data");
}

// The sheet is found again by the book and sheet names read at the start of the run, not by
// whatever is active later.
Ref<excel::Worksheet> TargetSheet(Ref<excel::Application>& app, const std::string& book,
                                  const std::string& sheet) {
    return app->Workbooks()->Item(Variant(book))->Worksheets()->Item(Variant(sheet));
}

}  // namespace

bool NoMergedCells(const Ref<excel::Worksheet>& sheet, int32_t row1, int32_t column1, int32_t row2,
                   int32_t column2) {
    // A rectangle that is inverted or reaches outside the grid is never asked about; otherwise the
    // host is asked once for the whole rectangle.
    if (row1 < 1 || column1 < 1 || row1 > row2 || column1 > column2 || row2 > kGridRows ||
        column2 > kGridColumns)
        return false;
    try {
        Variant merged = sheet->Cells(row1, column1)
                             ->Resize(row2 - row1 + 1, column2 - column1 + 1)
                             ->MergeCells();
        // Only a plain false means no merged cell; a mixed rectangle does not give a boolean, and
        // so gives false.
        return merged.IsBool() && !merged.Bool();
    } catch (const runtime::Error&) {
        return false;
    }
}

void RunRowcaster(Ref<excel::Application>& objExcel, bool& Repeat) {
    // Set only once the run itself has turned screen updating off, so Restore never turns on
    // updating it did not turn off.
    bool screenTurnedOff = false;
    // Screen updating comes back on every exit once the run has turned it off; the dialog goes
    // away whatever ends the run.
    struct Restore {
        Ref<excel::Application>& app;
        bool& screenTurnedOff;
        ~Restore() {
            try {
                if (MainForm().IsLoaded()) MainForm().Unload();
            } catch (...) {
            }
            if (screenTurnedOff) {
                try {
                    app->SetScreenUpdating(true);
                } catch (...) {
                }
            }
        }
    } restore{objExcel, screenTurnedOff};

    try {
        if (objExcel->Workbooks()->Count() < 1) {
            forms::MsgBox("You must open an Excel workbook to use continue.", forms::vbCritical,
                          "Workbook Not Found");
            return;
        }
        // Cell edit mode shows as a disabled Open control on the Standard command bar.
        if (!objExcel->CommandBars()
                 ->Item(Variant("Standard"))
                 ->Controls()
                 ->Item(Variant("Open"))
                 ->Enabled()) {
            forms::MsgBox(
                "Excel is currently in cell edit mode.  Please complete your cell entry and try "
                "again.",
                forms::vbCritical, "Cell Edit Mode Error");
            return;
        }
        // An active cell with no displayed text ends the run before anything else happens.
        if (runtime::CStr(objExcel->ActiveCell()->Text()).empty()) {
            MissingIndexMessage();
            return;
        }

        clsSettings& settings = GetDataSettings();
        std::string bookName, sheetName;
        // Where the dialog's request started: a relative R1C1 location counts from there, as the
        // check counted it, although the check has selected the index cell since.
        Ref<excel::Range> startCell;
        std::vector<std::string> fields;
        // A first request shows the dialog; a repeat reuses the stored field list with the active
        // cell as the first index.
        if (!Repeat) {
            bookName = objExcel->ActiveWorkbook()->Name();
            sheetName = objExcel->ActiveSheet()->Name();
            frmMain& dialog = MainForm();
            dialog.Load();
            dialog.objExcel = objExcel;
            startCell = objExcel->ActiveCell();
            dialog.LoadFields(startCell->Address(), runtime::CStr(startCell->Value()));
            sys::DoEvents();
            dialog.Show(forms::vbModal);
            // Cancel ends the run before screen updating is turned off or anything is written to
            // the sheet.
            if (dialog.Cancel) {
                dialog.Unload();
                return;
            }
            objExcel->SetScreenUpdating(false);
            screenTurnedOff = true;
            // The fields are read from the settings store only after the dialog has closed.
            fields = runtime::Split(settings.FieldList(), ",");
            settings.SetFirstIndexLocation(dialog.txtFirstIndexLocation.Text());
            dialog.Unload();
            // From here on, a repeat request is allowed.
            settings.SetAllowRepeat(true);
        } else {
            // A request forgotten since (another feed's fields were listed) has nothing to repeat.
            if (settings.NumberOfFields() == 0 || settings.FieldList().empty()) {
                MissingIndexMessage();
                return;
            }
            objExcel->SetScreenUpdating(false);
            screenTurnedOff = true;
            bookName = objExcel->ActiveWorkbook()->Name();
            sheetName = objExcel->ActiveSheet()->Name();
            fields = runtime::Split(settings.FieldList(), ",");
            // A repeat takes the active cell as the first index, not the location stored by the
            // last dialog.
            settings.SetFirstIndexLocation(objExcel->ActiveCell()->Address());
            // As the validation does: a sheet protected without a password is unprotected,
            // one with a password stops the request before anything is written.
            try {
                Ref<excel::Worksheet> sheet = TargetSheet(objExcel, bookName, sheetName);
                if (sheet->ProtectContents()) sheet->Unprotect("");
            } catch (const runtime::Error&) {
                forms::MsgBox(kProtectedMessage, forms::vbCritical, "Worksheet Protected");
                return;
            }
        }

        // These comparisons must match the strings the settings dialog stores.
        bool columns = settings.IndexListOrientation() == "Columns";
        int32_t fieldCount = settings.NumberOfFields();
        bool headings = settings.ShowRowHeadings() != 0;
        bool noOverwrite = settings.FieldLocations() == "NearestNOOverwrite";
        bool formatting = settings.UseFormatting() != 0;
        // On a repeat startCell stays null, so a relative R1C1 location counts from the active
        // cell.
        std::string location = settings.FirstIndexLocation();

        // The text the validation checked: trimmed and in capitals.
        Ref<excel::Range> first = objExcel->Range(
            ConvertToA1Address(objExcel, runtime::UCase(runtime::Trim(location)), startCell));
        FirstIndexRow = first->Row();
        FirstIndexColumn = first->Column();
        // The raised error is caught below and its message shown.
        if (FirstIndexRow > kGridRows || FirstIndexColumn > kGridColumns)
            runtime::Raise(runtime::errAppDefined, kInvalidLocationMessage);

        Ref<excel::Worksheet> sheet = TargetSheet(objExcel, bookName, sheetName);
        int32_t indexCount = 0;
        if (columns) {
            // The first index cell itself is not tested; the scan stops before the first empty
            // cell. With the first index in B5, B6 to B9 filled and B10 empty, LastIndexRow is 9
            // and there are 5 indices. A list reaching the last grid row ends at 65536.
            for (int32_t k = 1;; ++k) {
                if (FirstIndexRow + k > kGridRows) {
                    LastIndexRow = kGridRows;
                    break;
                }
                if (IsEmptyCell(sheet, FirstIndexRow + k, FirstIndexColumn)) {
                    LastIndexRow = FirstIndexRow + k - 1;
                    break;
                }
            }
            indexCount = LastIndexRow - FirstIndexRow + 1;
        } else {
            // The same scan runs along the row, ending at the last grid column, 256, when no empty
            // cell is met.
            for (int32_t k = 1;; ++k) {
                if (FirstIndexColumn + k > kGridColumns) {
                    LastIndexColumn = kGridColumns;
                    break;
                }
                if (IsEmptyCell(sheet, FirstIndexRow, FirstIndexColumn + k)) {
                    LastIndexColumn = FirstIndexColumn + k - 1;
                    break;
                }
            }
            indexCount = LastIndexColumn - FirstIndexColumn + 1;
        }

        Block b;
        // Columns, with the list in B5:B9, three fields and headings on, gives top 4, bottom 9,
        // left 3 (C) and right 5 (E); the heading row is split off later. Rows puts the fields in
        // the rows below the list instead.
        if (columns) {
            b.top = headings ? FirstIndexRow - 1 : FirstIndexRow;
            b.bottom = LastIndexRow;
            b.left = FirstIndexColumn + 1;
            b.right = FirstIndexColumn + fieldCount;
        } else {
            b.top = FirstIndexRow + 1;
            b.bottom = FirstIndexRow + fieldCount;
            b.left = headings ? FirstIndexColumn - 1 : FirstIndexColumn;
            b.right = LastIndexColumn;
        }

        if (noOverwrite) {
            // Slide away from the list until every cell of the block, headings included, is empty.
            for (bool moved = true; moved;) {
                // Column orientation: the first non-empty cell found, scanning columns left to
                // right, moves the block to start just past it, keeping its width. Left 3, right 5
                // and a filled cell in column 4 give left 5 and right 7. The scan then starts
                // over. Row 0, the heading slot above row 1, is skipped.
                moved = false;
                if (columns) {
                    for (int32_t c = b.left; c <= b.right && !moved; ++c) {
                        for (int32_t r = b.top; r <= b.bottom; ++r) {
                            if (r == 0) continue;
                            if (!IsEmptyCell(sheet, r, c)) {
                                b.right = b.right + (c - b.left) + 1;
                                b.left = c + 1;
                                moved = true;
                                break;
                            }
                        }
                    }
                } else {
                    // Row orientation slides the same way downward, skipping column 0.
                    for (int32_t r = b.top; r <= b.bottom && !moved; ++r) {
                        for (int32_t c = b.left; c <= b.right; ++c) {
                            if (c == 0) continue;
                            if (!IsEmptyCell(sheet, r, c)) {
                                b.bottom = b.bottom + (r - b.top) + 1;
                                b.top = r + 1;
                                moved = true;
                                break;
                            }
                        }
                    }
                }
            }
        }

        CheckFieldCells(sheet, columns, b, fields, fieldCount);

        // Room for the headings, and merged cells in the block.
        bool columnMessageShown = false;
        bool unmerged = false;
        bool restChecked = false;
        for (int32_t r = b.top; r <= b.bottom && !unmerged; ++r) {
            // Row 0 occurs only when a column list starts in row 1 with headings on: headings are
            // dropped and the block starts at row 1.
            if (r == 0) {
                forms::MsgBox(kFirstRowMessage, forms::vbExclamation, kHeadingsTitle);
                headings = false;
                b.top = 1;
                continue;
            }
            for (int32_t c = b.left; c <= b.right; ++c) {
                // Column 0 likewise comes from a row list in column A with headings on; the flag
                // keeps the message to one showing.
                if (!columnMessageShown && c == 0) {
                    forms::MsgBox(kFirstColumnMessage, forms::vbExclamation, kHeadingsTitle);
                    columnMessageShown = true;
                    headings = false;
                    b.left = 1;
                    continue;
                }
                // Past the messages nothing but merged cells can stop the visit, and nothing
                // runs between its reads: a rest of the block without any merged cell ends it.
                if (!restChecked) {
                    restChecked = true;
                    // One question covers the rest of the block; if it finds a merged cell or
                    // cannot tell, the cells are visited one by one.
                    if (NoMergedCells(sheet, r, c, b.bottom, b.right)) {
                        r = b.bottom;
                        break;
                    }
                }
                if (IsMerged(sheet->Cells(r, c))) {
                    // At the first merged cell the whole block is unmerged once and the visit
                    // ends.
                    sheet->Range(RangeText(b.top, b.left, b.bottom, b.right))->SetMergeCells(false);
                    unmerged = true;
                    break;
                }
            }
        }

        // With headings still on, the block's first row or column becomes the heading line and the
        // data starts after it: top 4 becomes heading row 4, with data from row 5.
        if (headings) {
            if (columns) {
                b.headingRow = b.top;
                ++b.top;
            } else {
                b.headingColumn = b.left;
                ++b.left;
            }
        }

        ApplyHeadingsAndFormatting(sheet, columns, headings, formatting, b, fields, fieldCount,
                                   indexCount);
        // InsertDataFormulas takes b.top as the first field row of a row list and b.left as the
        // first field column of a column list.
        InsertDataFormulas(objExcel, indexCount, b.top, b.left);
    } catch (const runtime::Error& e) {
        // Every failure of the run ends here as a message box; Restore then unloads the dialog and
        // turns screen updating back on.
        forms::MsgBox(e.Description(), forms::vbOKOnly);
    } catch (const std::exception& e) {
        forms::MsgBox(e.what(), forms::vbOKOnly);
    }
}

}  // namespace qip
