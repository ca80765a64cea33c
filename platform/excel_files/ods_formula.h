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
// None when that grammar cannot say it (a reference into another file, a text that is no formula)
// or the namespace is none of these.
std::optional<std::string> OdsFormulaToA1(std::string_view formula);

// Whether a formula of the A1 grammar ("=A1>2", "=AND(A1,B1)") gives a truth value, as the
// program that computes it tells its result's type: a comparison is its last operation, or a
// function of truth values (AND, ISNUMBER...) its outermost call.
bool GivesTruthValue(std::string_view formula);

}  // namespace excel
