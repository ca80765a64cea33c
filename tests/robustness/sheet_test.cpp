// The host stand-in and the worksheet functions under hostile formulas, references, cell values
// and CSV files: each answers with a value, an error value or a raised error, never a crash.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/excel/excel.h"
#include "platform/system/system.h"
#include "runtime/convert.h"
#include "tests/fixtures/fixture_db.h"
#include "tests/support/test_home.h"

namespace runtime {
inline void PrintTo(const Variant& v, std::ostream* os) {
    try {
        *os << (v.IsArray() ? "(array)" : "\"" + CStr(v).substr(0, 60) + "\"") << " (type "
            << v.VarType() << ")";
    } catch (const Error&) {
        *os << "(type " << v.VarType() << ")";
    }
}
}  // namespace runtime

namespace {

using runtime::Variant;

class Sheet : public ::testing::Test {
  protected:
    void SetUp() override {
        sys::ResetForTests();
        qiptest::InstallFixtureDatabases("full");
        ASSERT_EQ(com::RegisterServer(QIP_FUNCTIONS_LIB), com::S_OK);
        app = excel::Application::Create();
        app->AddIns()->Add("QIPLarkspanCF.Connect")->SetInstalled(true);
        app->Workbooks()->Add();
    }

    // The result as a text, "#..." for an error value, "raised N" for a raised error.
    std::string Eval(const std::string& formula) {
        try {
            Variant v = app->Evaluate(formula);
            if (v.IsArray()) return "(array)";
            if (v.IsError()) return excel::ErrorText(v.ErrorCode());
            return runtime::CStr(v);
        } catch (const runtime::Error& e) {
            return "raised " + std::to_string(e.Number());
        }
    }

    excel::Ref<excel::Application> app;
};

std::string Nested(int depth, const std::string& open, const std::string& inner,
                   const std::string& close) {
    std::string s = "=";
    for (int i = 0; i < depth; ++i) s += open;
    s += inner;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
}

// Deep nesting used to overflow the stack of the recursive parser.
TEST_F(Sheet, DeeplyNestedFormulasAreRefusedNotOverflowingTheStack) {
    for (const std::string& f :
         {Nested(100000, "(", "1", ")"), Nested(100000, "-", "1", ""),
          Nested(100000, "QIPDistance2WP(", "1", ",0,0,0)"), Nested(5000, "(-", "1", ")")})
        EXPECT_EQ(Eval(f), "raised 1004") << f.substr(0, 40);
    // Nesting a person writes still works.
    EXPECT_EQ(Eval(Nested(200, "(", "-2", ")")), "-2");
    EXPECT_EQ(Eval(Nested(300, "-", "2", "")), "2");
}

TEST_F(Sheet, MalformedFormulasRaiseTheFormulaError) {
    for (const char* f : {"=",
                          "= ",
                          "",
                          "=(",
                          "=()",
                          "=\"",
                          "=#",
                          "=#N/",
                          "=A1:",
                          "=:",
                          "=Sheet1!",
                          "='Sheet1",
                          "='Sheet1'",
                          "=$",
                          "=$$A$$1",
                          "=1:3",
                          "=QIPZipCode(\"10001\"",
                          "=Foo.Bar(",
                          "=1e999",
                          "=-1e999",
                          "=.",
                          "=1e99999999999999999999"})
        EXPECT_EQ(Eval(f), "raised 1004") << f;
    // Beyond the grid a reference is a name, and no such name exists.
    for (const char* f : {"=A1048577", "=XFE1", "=AAAA1", "=A99999999999"})
        EXPECT_EQ(Eval(f), "#NAME?") << f;
}

// A date format over a number outside the date range used to read the serial as a date with
// undefined arithmetic; the host shows such a date as a run of "#".
TEST_F(Sheet, DateFormatsOverNumbersOutsideTheDateRangeShowHashes) {
    auto cell = app->Range("B2");
    cell->SetNumberFormat("m/d/yyyy");
    for (double v : {1e300, -1e300, 2958466.0, -657435.0}) {
        cell->SetValue(Variant(v));
        EXPECT_EQ(cell->Text(), Variant("########")) << v;
    }
    cell->SetValue(Variant(2958465.0));
    EXPECT_EQ(cell->Text(), Variant("12/31/9999"));
    cell->SetValue(Variant(runtime::Date{1e300}));
    cell->SetNumberFormat("General");
    EXPECT_EQ(cell->Text(), Variant("########"));
}

TEST_F(Sheet, NonFiniteNumbersInCellsShowWithoutUndefinedArithmetic) {
    auto cell = app->Range("C2");
    for (const char* format : {"General", "0.00", "#,##0", "0%", "@"}) {
        cell->SetNumberFormat(format);
        for (double v : {std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::infinity(), -1e308, 4.9e-324}) {
            cell->SetValue(Variant(v));
            const Variant text = cell->Text();
            ASSERT_TRUE(text.IsString()) << format << " " << v;
            if (!std::isfinite(v)) {
                EXPECT_EQ(text.Str(), "#NUM!") << format << " " << v;
            }
        }
    }
    cell->SetNumberFormat("General");
    cell->SetValue(Variant(-1e308));
    EXPECT_EQ(cell->Text(), Variant("-1E+308"));
}

TEST_F(Sheet, GarbageReferencesRaiseTheHostsError) {
    const std::string huge(100000, 'A');
    for (const std::string& t : {std::string(),
                                 std::string(" "),
                                 std::string("!"),
                                 std::string("Sheet9!A1"),
                                 std::string("'Sheet1!A1"),
                                 std::string("A0"),
                                 std::string("A01"),
                                 std::string("A1:"),
                                 std::string(":A1"),
                                 std::string("A:1"),
                                 std::string("$"),
                                 std::string("A1:B2:C3"),
                                 std::string("R1C1"),
                                 std::string("R[-99999999999]C"),
                                 std::string("A-1"),
                                 std::string("1:0"),
                                 std::string("A1048577"),
                                 std::string("ZZZZ1"),
                                 std::string("A1\0", 3),
                                 std::string("\xff\xfe"),
                                 huge,
                                 huge + "1"}) {
        try {
            app->Range(t);
            ADD_FAILURE() << "no error for " << t.substr(0, 40);
        } catch (const runtime::Error& e) {
            EXPECT_EQ(e.Number(), runtime::errAppDefined) << t.substr(0, 40);
        }
    }
    EXPECT_EQ(app->Range("$XFD$1048576")->Address(), "$XFD$1048576");
}

// Worksheet functions given keys and field names that could reach SQL or overflow a type:
// each gives its text result, an error value or a number, the same as any unknown input.
TEST_F(Sheet, WorksheetFunctionsAnswerHostileArgumentsWithTheirResultTexts) {
    const std::string huge(100000, '9');
    struct Case {
        std::string formula, result;
    } cases[] = {
        {"=QIPZipCode(\"" + huge + "\",\"City\")", "ZipCode Not Found"},
        {"=QIPZipCode(\"10001\",\"" + huge + "\")", "FieldName Not Found"},
        // Field names that would change a pasted statement.
        {"=QIPZipCode(\"10001\",\"[City]\")", "FieldName Not Found"},
        {"=QIPZipCode(\"10001\",\"Ci\"\"ty\")", "FieldName Not Found"},
        {"=QIPZipCode(\"10001\",\"City FROM QIPStateData --\")", "FieldName Not Found"},
        {"=QIPZipCode(\"10001\",\"City|State\")", "FieldName Not Found"},
        {"=QIPZipCode(\"10001\",\"*\")", "FieldName Not Found"},
        {"=QIPCounty(\"|\",\"|\",\"|\")", "FieldName Not Found"},
        {"=QIPZipCode(\"' OR ''='\",\"City\")", "ZipCode Not Found"},
        {"=QIPZipCode(\"%\",\"City\")", "ZipCode Not Found"},
        {"=QIPZipCode(\"\xff\xfe\",\"City\")", "ZipCode Not Found"},
        {"=QIPZipCode(\"10001\",\"\xff\")", "FieldName Not Found"},
        {"=QIPZipCode(10001,\"City\")", "NEW YORK"},
        {"=QIPZipCode(#N/A,\"City\")", "#VALUE!"},
        {"=QIPZipCode(,)", "#VALUE!"},
        {"=QIPZipCode(\"10001\",\"City\",1,2,3)", "#VALUE!"},
        {"=QIPFindZip(\"\",\"\")", "City and State Fields Can Not Be Blank"},
        {"=QIPZipList(\"\",\"\",\"\",0,0)", "City, State and County Fields Can Not All Be Blank"},
        {"=QIPZipList(\"NY\",\"\",\"\",-32768,32767)", "(array)"},
        {"=QIPDistance(\"10001\",\"90210\",\"" + huge + "\")", "2453.2033"},
        {"=QIPRadius(\"10001\",-5)", "Error: Subscript out of range"},
        {"=QIPRadius(\"10001\",1e300)", "(array)"},
        {"=QIPRadius(\"10001\",5,\"KM\",40000,2)", "#VALUE!"},
        {"=Arccos(1e300)", "#VALUE!"},
        {"=QIPDistance2WP(1e308,1e308,-1e308,-1e308,\"KM\")",
         "You must enter a valid latitude for WayPoint 1 between -90 and 90"},
        {"=QIPDistance2WP(A1:XFD1048576,0,0,0)", "Error: Out of memory"},
        {"=QIPClosestZip(\"10001\",-32768,A1:C3)", "Error - Invalid Zip Codes"},
        {"=QIPClosestZipWrapper(\"10001\",1,\"x\")", "Error: Type mismatch"},
        {"=CollectionItemExists(1e300,A1,A1)", "False"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.formula), c.result) << c.formula.substr(0, 60);
}

// A whole sheet has more cells than a Long counts; its count overflows, as on the platform, so
// the functions that visit a block cell by cell stop at once instead of running 2^31 rounds.
TEST_F(Sheet, FunctionsOverAWholeSheetStopWithAnOverflow) {
    EXPECT_EQ(Eval("=QIPClosestZip(\"10001\",1,A1:XFD1048576)"), "Error: Overflow");
    EXPECT_EQ(Eval("=QIPClosestZipWrapper(\"10001\",1,A1:XFD1048576)"), "Error: Overflow");
    EXPECT_EQ(Eval("=QIPClosestZip(\"10001\",1,A1:XFD1)"), "Error - Invalid Zip Codes");
    try {
        app->Range("A1:XFD1048576")->Count();
        ADD_FAILURE() << "the count of a whole sheet did not overflow";
    } catch (const runtime::Error& e) {
        EXPECT_EQ(e.Number(), runtime::errOverflow);
    }
    EXPECT_EQ(app->Range("A1:XFD131071")->Count(), 16384 * 131071);
    // In a cell, a whole-sheet block given where one value is wanted is #VALUE!.
    app->Range("B5")->SetFormula(Variant("=A1:XFD1048576"));
    app->Range("B6")->SetFormula(Variant("=QIPZipCode(A1:XFD1048576,\"City\")"));
    EXPECT_EQ(app->Range("B5")->Text(), Variant("#VALUE!"));
    EXPECT_EQ(app->Range("B6")->Text(), Variant("#VALUE!"));
}

TEST_F(Sheet, OddCsvWorkbooksOpenWithoutLosingFields) {
    const auto path = qiptest::Home() / "odd.csv";
    const std::string bigCell(32767, 'x');  // as many characters as a cell holds
    {
        std::ofstream f(path, std::ios::binary);
        f << "a,b,c\n"
          << "1\n"
          << ",,,,,,,,,,z\n"
          << "=QIPZipCode(\"10001\",\"City\"),\"q\"\"\",=(((,x\n"
          << bigCell << "\r\n"
          << "\"unterminated,\n tail";
    }
    auto wb = app->Workbooks()->Open(path.string());
    auto ws = wb->ActiveSheet();
    EXPECT_EQ(ws->Range("C1")->Value(), Variant("c"));
    EXPECT_EQ(ws->Range("A2")->Value(), Variant(1.0));
    EXPECT_EQ(ws->Range("K3")->Value(), Variant("z"));
    EXPECT_EQ(ws->Range("A4")->Value(), Variant("NEW YORK"));
    EXPECT_EQ(ws->Range("B4")->Value(), Variant("q\""));
    // An unbalanced formula keeps the rest of its line, as a formula this host does not
    // evaluate (without a value: a CSV holds none).
    EXPECT_EQ(ws->Range("C4")->Formula(), Variant("=(((,x"));
    EXPECT_EQ(ws->Range("C4")->Value(), Variant());
    EXPECT_EQ(ws->Range("A5")->Value(), Variant(bigCell));
    EXPECT_EQ(ws->Range("A6")->Value(), Variant("unterminated,\n tail"));
}

// A circular reference longer than the depth of one calculation used to be worked round and
// round for ten million rounds; its cells now keep their old values. A long chain without a
// circle still calculates to the end.
TEST_F(Sheet, LongCircularReferencesEndAndLongChainsStillCalculate) {
    const auto cycle = qiptest::Home() / "cycle.csv", chain = qiptest::Home() / "chain.csv";
    {
        std::ofstream c(cycle, std::ios::binary), d(chain, std::ios::binary);
        c << "=-A200\n";
        d << "1\n";
        for (int i = 1; i < 200; ++i) c << "=-A" << i << "\n";
        for (int i = 1; i < 3000; ++i) d << "=-A" << i << "\n";
    }
    auto looped = app->Workbooks()->Open(cycle.string())->ActiveSheet();
    for (int i = 1; i <= 200; ++i) {
        const Variant v = looped->Range("A" + std::to_string(i))->Value();
        EXPECT_TRUE(v.IsEmpty() || v == Variant(0.0)) << i;
    }
    auto ws = app->Workbooks()->Open(chain.string())->ActiveSheet();
    EXPECT_EQ(ws->Range("A3000")->Value(), Variant(-1.0));
    ws->Range("A1")->SetValue(Variant(2.0));
    EXPECT_EQ(ws->Range("A3000")->Value(), Variant(-2.0));
    EXPECT_EQ(ws->Range("A2999")->Value(), Variant(2.0));
}

// A formula whose result is a bare reference used to read that range after its own "being
// calculated" mark was cleared, so a bare self-reference recursed until the stack ran out.
TEST_F(Sheet, BareCircularReferencesEndAsOtherCirclesDo) {
    struct Case {
        const char* csv;
        std::vector<const char*> cells;
    };
    const Case cases[] = {
        {"=A1\n", {"A1"}},
        {"A,B\n=B2,=A2\n", {"A2", "B2"}},
        {"=Sheet1!A1,=-A1\n", {"A1", "B1"}},
        {"=B1,=C1,=A1\n", {"A1", "B1", "C1"}},
        {"=B1,=-A1\n", {"A1", "B1"}},
    };
    for (const Case& c : cases) {
        const auto path = qiptest::Home() / "Sheet1.csv";
        {
            std::ofstream f(path, std::ios::binary | std::ios::trunc);
            f << c.csv;
        }
        auto wb = app->Workbooks()->Open(path.string());
        auto ws = wb->ActiveSheet();
        ws->Calculate();
        for (const char* cell : c.cells)
            EXPECT_EQ(ws->Range(cell)->Value(), Variant(0.0)) << c.csv << cell;
        wb->Close();
    }
    // Entered by hand, and as an array formula over its own block.
    app->Range("D4")->SetFormula(Variant("=D4"));
    EXPECT_EQ(app->Range("D4")->Value(), Variant(0.0));
    app->Range("E1:E2")->SetFormulaArray("=E1:E2");
    EXPECT_EQ(app->Range("E2")->Value(), Variant(0.0));
}

TEST_F(Sheet, CsvRowsBeyondTheGridFailToOpen) {
    const auto path = qiptest::Home() / "wide.csv";
    {
        std::ofstream f(path, std::ios::binary);
        f << std::string(16384, ',') << "x\n";
    }
    try {
        app->Workbooks()->Open(path.string());
        ADD_FAILURE() << "a workbook wider than the grid opened";
    } catch (const runtime::Error& e) {
        EXPECT_EQ(e.Number(), runtime::errAppDefined);
    }
    EXPECT_EQ(app->Workbooks()->Count(), 1);
}

}  // namespace
