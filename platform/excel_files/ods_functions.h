#pragma once
// The names of spreadsheet functions in an .ods's formulas as the spreadsheet format names them,
// for the .ods reader's formulas. Part of the workbook file module.
#include <string>
#include <string_view>

namespace excel {

// The grammars of an .ods's formulas, by their namespace: OpenFormula ("of:") and the one of
// OpenOffice.org 2 and 3 ("oooc:").
enum class OdsGrammar { kOpenFormula, kOpenOffice };

// A function's name in the spreadsheet format, as LibreOffice's .xlsx names it: without the
// COM.MICROSOFT., LEGACY. and ORG.GNUMERIC. prefixes, renamed where the two differ (CEILING is
// CEILING.MATH there), and with "_xlfn." before the functions added after 2007 and the ones only
// LibreOffice has. A name of no known function (an add-in's) is kept as written.
std::string XlsxFunctionName(std::string_view name, OdsGrammar grammar);

}  // namespace excel
