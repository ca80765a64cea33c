#pragma once
// Formulas of the OpenDocument grammar in the host's A1 grammar, for the .ods reader. Part of the
// workbook file module.
#include <optional>
#include <string>
#include <string_view>

namespace excel {

// A formula of an .ods in the host's A1 grammar, told by its namespace: OpenFormula's
// ("of:=SUM([.A1:.B2];1)" is "=SUM(A1:B2,1)") or OpenOffice.org's ("oooc:=", read alike), each
// function named as the spreadsheet format names it, or the format's own ("msoxl:=SUM(A1:B2,1)").
// None when that grammar cannot say it (a reference into another file, a block across sheets, a
// text that is no formula) or the namespace is none of these.
std::optional<std::string> OdsFormulaToA1(std::string_view formula);

}  // namespace excel
