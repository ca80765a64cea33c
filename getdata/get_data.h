#pragma once
// The Get Data command: the run that places the output block beside the user's index list,
// its headings and formatting, the per-cell data formulas and map hyperlinks, and the two
// address routines that the run and the request validation share.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/excel/excel.h"
#include "settings/store.h"

namespace qip {

// Runs one Get Data request from the active cell; reports its own failures and raises nothing.
// Both arguments are by reference and left unchanged.
void RunRowcaster(runtime::Ref<excel::Application>& objExcel, bool& Repeat);

// The add-in's one settings object (the command reads and records its request there).
inline clsSettings& GetDataSettings() {
    return *SettingsStore;
}

// The fixed grid the command works in; it never asks the host for the sheet's size.
inline constexpr int32_t kGridRows = 65536;
inline constexpr int32_t kGridColumns = 256;

// Row and column of the first index cell of the current request, set by the run before it
// calls InsertDataFormulas; the last cell of the list (LastIndexRow for "Columns",
// LastIndexColumn for "Rows").
extern int32_t FirstIndexRow;
extern int32_t FirstIndexColumn;
extern int32_t LastIndexRow;
extern int32_t LastIndexColumn;

// Writes one formula per index and field (a hyperlink for "Map - Google" and "Map - MapQuest",
// nothing for "SPACER"). TopRow is the first field row of a "Rows" request, LeftColumn the first
// field column of a "Columns" request. Shows its status-bar text while it works and puts the
// status bar and screen updating back on every exit.
void InsertDataFormulas(runtime::Ref<excel::Application>& objExcel, int32_t IndexCount,
                        int32_t TopRow, int32_t LeftColumn);

// Puts the web-map hyperlink of the field named in FormulaText into the cell (Row, Column) of
// the target sheet, for the postal code in the index cell the formula text names on that sheet.
// Ends quietly at its first failure.
void AddMapHyperlink(runtime::Ref<excel::Application>& objExcel,
                     const runtime::Ref<excel::Worksheet>& sheet, const std::string& FormulaText,
                     int32_t Row, int32_t Column);

// The absolute A1 address ("$B$12", "$B$2:$C$4") of a location in A1 or R1C1 notation on the
// active sheet; the host's error when it cannot resolve it. Relative R1C1 references (R[1]C[1])
// count from RelativeTo when it is given, else from the active cell.
std::string ConvertToA1Address(runtime::Ref<excel::Application>& objExcel,
                               const std::string& Location,
                               const runtime::Ref<excel::Range>& RelativeTo = nullptr);

// Column letters of a column number: 1 "A", 26 "Z", 27 "AA", 256 "IV".
std::string ColumnLetters(int32_t Column);

// The formula of one index cell and field: =Feed(B12,"Field") (QIPZipCodeBasic calls QIPZipCode).
std::string DataFormula(const std::string& feed, const std::string& indexAddress,
                        const std::string& field);

// True when no cell of rows row1..row2 by columns column1..column2 is merged, all of them
// within the grid; false when one is or the question fails (then visit the cells one by one).
bool NoMergedCells(const runtime::Ref<excel::Worksheet>& sheet, int32_t row1, int32_t column1,
                   int32_t row2, int32_t column2);

// Hosts of the two web maps.
inline constexpr const char* kGoogleMapsHost = "https://maps.google.com";
inline constexpr const char* kMapQuestHost = "https://www.mapquest.com";

// Messages the run and the validation share.
inline constexpr const char* kIndexMessage = "The selected cell must contain a valid data index.";
inline constexpr const char* kIndexHelp =
    "Please enter your data (such as zip codes) in a list in the worksheet, select the first cell "
    "in the list, then run QIPLarkspan again.";
inline constexpr const char* kProtectedMessage =
    "The worksheet is password protected.  Please un-protect and select QIPRowcaster again.";
inline constexpr const char* kInvalidLocationMessage =
    "You must specify a valid cell location of the first index. (Example notation: A1, $A$1, "
    "R1C1, R[1]C[1])";

}  // namespace qip
