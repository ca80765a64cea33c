#pragma once
// Formulas of the OpenDocument grammar in the host's A1 grammar, for the .ods reader. Part of the
// workbook file module.
#include <cstdint>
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

// The cell a defined name's relative references count from (its base cell), and the grid.
struct NameBase {
    int32_t row = 1, column = 1;
    int32_t rows = 0, columns = 0;
};

// A defined name's formula, or its range in brackets, as the spreadsheet format stores a name:
// each relative reference counted from A1 as it is from the base cell, wrapped around the grid as
// spreadsheet programs wrap it ("[$Main.A1]" from B1 is "=Main!XFD1", the cell to the left). None
// also where a relative reference names no sheet, which no stored name can say.
std::optional<std::string> OdsNameToA1(std::string_view formula, const NameBase& base);

// Whether a formula of the A1 grammar ("=A1>2", "=AND(A1,B1)") gives a truth value, as the
// program that computes it tells its result's type: a comparison is its last operation, or a
// function of truth values (AND, ISNUMBER...) its outermost call.
bool GivesTruthValue(std::string_view formula);

}  // namespace excel
