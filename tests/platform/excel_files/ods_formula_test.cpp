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
        // Across sheets: the first and the last before one "!", in quotes together when either
        // needs them, a cell once.
        {"of:=SUM([$Jan.A1:$Mar.B2])", "=SUM(Jan:Mar!A1:B2)"},
        {"of:=SUM([$Jan.A1:$Mar.A1])", "=SUM(Jan:Mar!A1)"},
        {"of:=SUM([$'Jan 1'.A1:$'It''s'.A1])", "=SUM('Jan 1:It''s'!A1)"},
        {"of:=SUM([$S1.A1:$S2.A1])", "=SUM('S1:S2'!A1)"},
        // What the host's grammar cannot say.
        {"of:=['file:///x.ods'#$Sheet1.A1]", std::nullopt},
        {"of:=SUM([.A1:$Sheet2.B2])", std::nullopt},
        {"of:=SUM(1;2", std::nullopt},
        {"of:=1|2", std::nullopt},
        {"of:=~[.A1]", std::nullopt},
        {"of:=[.A1]~", std::nullopt},
        // Functions as the spreadsheet format names them, as LibreOffice's .xlsx does: Microsoft's
        // and the legacy ones without their prefixes, those added after 2007 with "_xlfn.", and
        // those OpenFormula names otherwise under the format's names.
        {"of:=COM.MICROSOFT.CEILING([.A1];1)", "=CEILING(A1,1)"},
        {"of:=CEILING([.A1];1)", "=_xlfn.CEILING.MATH(A1,1)"},
        {"of:=COM.MICROSOFT.STDEV.S([.A1:.A3])", "=_xlfn.STDEV.S(A1:A3)"},
        {"of:=ISOWEEKNUM(45000)+LEGACY.NORMSDIST(1)", "=_xlfn.ISOWEEKNUM(45000)+NORMSDIST(1)"},
        {"of:=FORMULA([.A1])&FDIST(1;2;3;1)", "=_xlfn.FORMULATEXT(A1)&_xlfn.F.DIST(1,2,3,1)"},
        {"of:=MULTIPLE.OPERATIONS([.A1];[.A2];[.A3])", "=TABLE(A1,A2,A3)"},
        {"of:=ORG.OPENOFFICE.EASTERSUNDAY(2024)", "=_xlfn.ORG.OPENOFFICE.EASTERSUNDAY(2024)"},
        // The date add-in's are written and read back as they are.
        {"of:=ORG.OPENOFFICE.DAYSINMONTH(45000)", "=ORG.OPENOFFICE.DAYSINMONTH(45000)"},
        // LibreOffice writes B, which only it knows; the format names it BINOM.DIST.RANGE.
        {"of:=BINOM.DIST.RANGE(10;0.5;3)", "=_xlfn.BINOM.DIST.RANGE(10,0.5,3)"},
        {"of:=COM.MICROSOFT.FILTER([.A1:.A3];1)", "=_xlfn._xlws.FILTER(A1:A3,1)"},
        {"of:=IFNA([.A1];0)", "=_xlfn.IFNA(A1,0)"},
        // Gnumeric's names of the functions OpenFormula lacks, through the same table.
        {"of:=ORG.GNUMERIC.CEILING.MATH(2.5)+ORG.GNUMERIC.NETWORKDAYS.INTL(1;9)",
         "=_xlfn.CEILING.MATH(2.5)+NETWORKDAYS.INTL(1,9)"},
        {"of:=ORG.GNUMERIC.FORECAST.ETS(5;[.A1:.A4];[.B1:.B4])+org.gnumeric.encodeurl(\"a\")",
         "=_xlfn.FORECAST.ETS(5,A1:A4,B1:B4)+_xlfn.ENCODEURL(\"a\")"},
        // An add-in's function, a name and a function's name in a text are as written.
        {"of:=QIPZipCode([.A2];\"City\")+Tax*CEILING.MATH(1)",
         "=QIPZipCode(A2,\"City\")+Tax*_xlfn.CEILING.MATH(1)"},
        {"of:=\"CEILING(1)\"&SUM(1E2)", "=\"CEILING(1)\"&SUM(1E2)"},
        // OpenOffice.org's grammar reads alike, its own names and its add-ins' members renamed.
        {"oooc:=SUM([.A1:.A3])", "=SUM(A1:A3)"},
        {"oooc:=FDIST(1;2;3)+ZGZ(1;2;3)+CEILING(1)",
         "=FDIST(1,2,3)+_xlfn.RRI(1,2,3)+_xlfn.CEILING.MATH(1)"},
        {"oooc:=com.sun.star.sheet.addin.Analysis.getEdate([.A1];1)", "=EDATE(A1,1)"},
        {"oooc:=com.sun.star.sheet.addin.Analysis.getImcosh(\"i\")", "=_xlfn.IMCOSH(\"i\")"},
        {"oooc:=com.sun.star.sheet.addin.DateFunctions.getDiffWeeks(1;2;0)",
         "=ORG.OPENOFFICE.WEEKS(1,2,0)"},
        // The format's own grammar as it is; no namespace is OpenFormula's; any other is refused.
        {"msoxl:=SUM(A1:B2,1)", "=SUM(A1:B2,1)"},
        {"=SUM([.A1];1)", "=SUM(A1,1)"},
        {"xx:=SUM([.A1];1)", std::nullopt},
    };
    for (const auto& [ods, a1] : cases) EXPECT_EQ(excel::OdsFormulaToA1(ods), a1) << ods;
}

// A defined name as the format stores one: its relative columns and rows counted from A1 as they
// are from its base cell, around the grid where they pass its edge; none where a relative
// reference names no sheet.
TEST(OdsFormula, ANamesRelativeReferencesCountFromA1AsFromItsBase) {
    const excel::NameBase b1{1, 2, 1048576, 16384}, d2{2, 4, 1048576, 16384};
    const struct {
        const char* ods;
        excel::NameBase base;
        std::optional<std::string> a1;
    } cases[] = {
        {"[$Main.A1]", b1, "=Main!XFD1"},  // the cell to the left
        {"[$Main.C1]", b1, "=Main!B1"},
        {"[$Main.$A$1]", b1, "=Main!$A$1"},
        {"[$Main.$A3]", d2, "=Main!$A2"},
        {"[$Main.A$1]", d2, "=Main!XFB$1"},
        {"[$Main.D1:.E3]", d2, "=Main!A1048576:B2"},
        {"[$'My Sheet'.B2:$Other.B2]", b1, "='My Sheet:Other'!A2"},
        {"of:=[$Main.A1]*2+SUM([$Main.$A$1:.$A$9])", b1, "=Main!XFD1*2+SUM(Main!$A$1:$A$9)"},
        {"of:=[.$A$1]", b1, "=$A$1"},
        // Counted from the cell that uses it on that cell's sheet: no stored name says so.
        {"[.A1]", b1, std::nullopt},
        {"of:=[.A1]*2", b1, std::nullopt},
        {"[.$A1]", b1, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(excel::OdsNameToA1(c.ods, c.base), c.a1) << c.ods;
}

// A formula whose result is a truth value, told as the program that computes it tells it: its
// last operation a comparison, or its outermost call a function of truth values.
TEST(OdsFormula, ATruthValueIsToldByTheFormula) {
    const std::pair<const char*, bool> cases[] = {
        {"=1=1", true},
        {"=A1<>\"x\"", true},
        {"=(A1>=2)", true},
        {"= AND(A1=1,TRUE()) ", true},
        {"=_xlfn.XOR(TRUE(),FALSE())", true},
        {"=_xlfn.ISFORMULA(B1)", true},
        {"=ISNUMBER(A1)", true},
        {"=A1&\"<\">1", true},
        // The last operation is no comparison, or the outermost call gives other values.
        {"=IF(A1=1,2,3)", false},
        {"=-(1=1)", false},
        {"=NOT(A1)+1", false},
        {"=SUM(A1:A3)", false},
        {"=\"a=b\"", false},
        {"='a=b'!A1", false},
        {"=A1", false},
        {"", false},
    };
    for (const auto& [formula, truth] : cases)
        EXPECT_EQ(excel::GivesTruthValue(formula), truth) << formula;
}

}  // namespace
