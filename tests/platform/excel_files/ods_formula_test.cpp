// The .ods reader's formulas in the host's A1 grammar: references, separators, unions and
// intersections converted token by token, and what that grammar cannot say refused.
#include "platform/excel_files/ods_formula.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace {

TEST(OdsFormula, ConvertedByTokensOrRefused) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"of:=SUM([.A1:.B2];1)", "=SUM(A1:B2,1)"},
        {"of:=[$Zips.B2]", "=Zips!B2"},
        {"of:=[$'Other sheet'.$A$1:.$B$3]", "='Other sheet'!$A$1:$B$3"},
        {"of:=IF([.A1]=\"a;[.b]|~\";1;2)", "=IF(A1=\"a;[.b]|~\",1,2)"},
        // Array columns and rows.
        {"of:=SUM({1;2|3;4})", "=SUM({1,2;3,4})"},
        // The union is a list in parentheses; the intersection a blank.
        {"of:=SUM([.A1]~[.B1:.B2])", "=SUM((A1,B1:B2))"},
        {"of:=SUM([.A1]~[.B1]~[.C1])", "=SUM((A1,B1,C1))"},
        {"of:=SUM(([.A1]~[.B1])~[.C1])", "=SUM(((A1,B1),C1))"},
        {"of:=SUM(([.A1]~[.B1]))", "=SUM((A1,B1))"},
        {"of:=SUM([.A1:.C3]![.B2:.D4])", "=SUM(A1:C3 B2:D4)"},
        {"of:=IF(ISERROR([.A1]);#N/A;[.A1])", "=IF(ISERROR(A1),#N/A,A1)"},
        {"of:=[$'It''s'.A1]+[$'2024'.B1]", "='It''s'!A1+'2024'!B1"},
        {"of:=[#REF!]", "=#REF!"},
        // What the host's grammar cannot say.
        {"of:=['file:///x.ods'#$Sheet1.A1]", std::nullopt},
        {"of:=SUM([$Sheet1.A1:$Sheet2.B2])", std::nullopt},
        {"of:=SUM(1;2", std::nullopt},
        {"of:=1|2", std::nullopt},
        {"of:=~[.A1]", std::nullopt},
        {"of:=[.A1]~", std::nullopt},
    };
    for (const auto& [ods, a1] : cases) EXPECT_EQ(excel::OdsFormulaToA1(ods), a1) << ods;
}

}  // namespace
