#pragma once
// Formulas of the OpenDocument grammar in the host's A1 grammar, for the .ods reader. Part of the
// workbook file module.
#include <optional>
#include <string>
#include <string_view>

namespace excel {

// A formula of the OpenDocument grammar ("of:=SUM([.A1:.B2];1)") in the host's A1 grammar
// ("=SUM(A1:B2,1)"); none when that grammar cannot say it (a reference into another file, a
// block across sheets, a text that is no formula).
std::optional<std::string> OdsFormulaToA1(std::string_view formula);

}  // namespace excel
