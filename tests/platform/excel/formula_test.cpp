// Add-in loading through the registry and formulas calling the add-in's functions.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/com/com.h"
#include "platform/excel/excel.h"
#include "platform/excel/internal.h"
#include "runtime/convert.h"

using excel::Ref;
using runtime::Variant;

namespace {

class ExcelFormulas : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(com::RegisterServer(QIP_XL_TESTADDIN), com::S_OK);
        app = excel::Application::Create();
        app->LoadCOMAddIns();
        book = app->Workbooks()->Add();
        sheet = app->ActiveSheet();
    }
    void TearDown() override {
        if (app) app->UnloadCOMAddIns();
    }
    Ref<excel::Range> R(const std::string& a) { return sheet->Range(a); }
    Variant Eval(const std::string& formula) {
        R("Z1")->SetValue(Variant(formula));
        return R("Z1")->Value();
    }
    std::string Log() {
        auto obj = app->COMAddIns()->Item(Variant("QipXlTest.Functions"))->Object();
        return runtime::CStr(com::CallByName(obj, "Log", runtime::CallKind::PropertyGet));
    }
    Ref<excel::Application> app;
    Ref<excel::Workbook> book;
    Ref<excel::Worksheet> sheet;
};

TEST_F(ExcelFormulas, AFunctionMayEvaluateAFormulaWhileOneIsEvaluated) {
    EXPECT_EQ(app->Evaluate("=EvaluateText(\"=Twice(21)\")"), Variant(42.0));
    EXPECT_EQ(app->Evaluate("=Join(EvaluateText(\"=Twice(21)\"),\"b\")"), Variant("42|b"));
    EXPECT_EQ(
        app->Evaluate(
            "=Join(EvaluateText(\"=Join(\"\"x\"\",EvaluateText(\"\"=Twice(1)\"\"))\"),\"c\")"),
        Variant("x|2|c"));
    EXPECT_EQ(app->Evaluate("=Twice(4)"), Variant(8.0));
}

TEST_F(ExcelFormulas, AddInsLoadAtStartUpAndAFailingOneIsSkipped) {
    EXPECT_EQ(Log(), "OnConnection(QipXlTest.Functions,1);OnStartupComplete;");
    auto broken = app->COMAddIns()->Item(Variant("QipXlTest.Broken"));
    EXPECT_FALSE(broken->Connect());
    auto messages = app->LoadMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("QipXlTest.Broken"), std::string::npos);
    EXPECT_NE(messages[0].find("refuses to connect"), std::string::npos);
    // The connected add-in installed itself as an automation add-in.
    EXPECT_TRUE(app->AddIns()->Item(Variant("QipXlTest.Functions"))->Installed());
    auto obj = app->COMAddIns()->Item(Variant("QipXlTest.Functions"))->Object();
    app->UnloadCOMAddIns();
    EXPECT_EQ(runtime::CStr(com::CallByName(obj, "Log", runtime::CallKind::PropertyGet)),
              "OnConnection(QipXlTest.Functions,1);OnStartupComplete;OnDisconnection(0);");
    app = nullptr;
}

TEST_F(ExcelFormulas, ArgumentsConvertToTheDeclaredTypes) {
    R("A1")->SetValue(Variant("'02138"));
    R("A2")->SetValue(Variant(21.0));
    book->Names()->Add("Zips", Variant("=Sheet1!$A$1:$A$3"));
    struct Case {
        const char* formula;
        Variant result;
    } cases[] = {
        {"=Twice(21)", Variant(42.0)},
        {"=Twice(A2)", Variant(42.0)},
        {"=Twice(-A2)", Variant(-42.0)},
        {"=twice( \"2.5\" )", Variant(5.0)},
        {"=Twice(A1)", Variant(4276.0)},
        {"=Twice(\"abc\")", Variant::CVErr(excel::xlErrValue)},
        {"=Twice(A1:A2)", Variant::CVErr(excel::xlErrValue)},
        {"=Twice()", Variant::CVErr(excel::xlErrValue)},
        {"=Twice(1,2)", Variant::CVErr(excel::xlErrValue)},
        {"=Join(A1,\"x\"\"y\")", Variant("02138|x\"y")},
        {"=Join(A2)", Variant("21|")},
        {"=Join(A9,)", Variant("|")},
        {"=Add16(30000,2000)", Variant(32000.0)},
        {"=Add16(30000,3000)", Variant::CVErr(excel::xlErrValue)},
        {"=Add16(40000,1)", Variant::CVErr(excel::xlErrValue)},
        {"=Kind(A1)", Variant("Range:1")},
        {"=Kind(Zips)", Variant("Range:3")},
        {"=Kind(Sheet1!B1:C2)", Variant("Range:4")},
        {"=Kind()", Variant("Missing")},
        {"=Kind(,)", Variant::CVErr(excel::xlErrValue)},
        {"=Kind(1.5)", Variant("Double")},
        {"=Count(1,,A1:A3,\"x\")", Variant(4.0)},
        {"=Count()", Variant(0.0)},
        {"=Boom()", Variant::CVErr(excel::xlErrValue)},
        {"=NoSuchFunction(1)", Variant::CVErr(excel::xlErrName)},
        {"=Twice(NoSuchName)", Variant::CVErr(excel::xlErrValue)},
        {"=Nothing()", Variant(0.0)},
        {"=A2", Variant(21.0)},
        {"=\"text\"", Variant("text")},
        {"=-5", Variant(-5.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        EXPECT_EQ(Eval(c.formula), c.result);
    }
}

// A number read into a text argument is the text CStr makes of it, whole numbers (written the
// quick way) and the others alike.
TEST_F(ExcelFormulas, NumbersIntoTextArgumentsReadAsCStrWritesThem) {
    for (double d : {1.0, -1.0, 2138.0, 99999.0, -0.0, 0.0, 0.5, -2.25, 1e-7, 123456789012345.0,
                     -999999999999999.0, 1e15, 1e16, 9007199254740993.0, 1.5e300}) {
        SCOPED_TRACE(d);
        R("A3")->SetValue(Variant(d));
        EXPECT_EQ(Eval("=Join(A3)"), Variant(runtime::CStr(Variant(d)) + "|"));
    }
}

// A number written out (CSV) is the text NumberText makes of it, whichever way it is made:
// decimals of every size, numbers either side of where the exponent starts and of 15 digits.
TEST(ExcelConstantText, NumbersAreTheTextsNumberTextMakes) {
    std::vector<double> numbers = {0.5,
                                   -2.25,
                                   40.77,
                                   -73.95,
                                   1e-4,
                                   0.0001,
                                   0.00011,
                                   9e-5,
                                   1e-5,
                                   0.1,
                                   0.3,
                                   2.0 / 3,
                                   1.0 / 7,
                                   1e14 + 0.5,
                                   1e15 - 0.5,
                                   123456789012345.6,
                                   12345678901234.56,
                                   9.9999999999999995,
                                   0.099999999999999999,
                                   1.5e300,
                                   1e15,
                                   5e-324,
                                   1.7976931348623157e308};
    std::mt19937_64 random(29);
    for (int i = 0; i < 20000; ++i) {
        const int scale = static_cast<int>(random() % 24) - 8;  // 1E-8 to 1E15
        numbers.push_back(std::ldexp(static_cast<double>(random() >> 11), -53) *
                          std::pow(10.0, scale));
        numbers.push_back(static_cast<double>(static_cast<int64_t>(random() % 2000000) - 1000000) /
                          std::pow(10.0, static_cast<double>(random() % 9)));
    }
    for (double d : numbers) {
        if (d == std::trunc(d) && std::fabs(d) < 1e15) continue;  // written as its digits
        SCOPED_TRACE(d);
        ASSERT_EQ(excel::ConstantText(Variant(d)), runtime::NumberText(d));
    }
}

TEST_F(ExcelFormulas, ParseFailuresRaise) {
    for (const char* bad :
         {"=Twice(1", "=Twice(1))", "=\"open", "=Twice 1", "=1 2", "=$Twice(1)", "=#BAD"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(R("B1")->SetValue(Variant(bad)), runtime::Error);
        EXPECT_TRUE(R("B1")->Value().IsEmpty());
    }
}

TEST_F(ExcelFormulas, DependantsRecalculateAutomatically) {
    R("A1")->SetValue(Variant(1.0));
    R("B1")->SetValue(Variant("=Twice(A1)"));
    R("C1")->SetValue(Variant("=Twice(B1)"));
    R("D1")->SetFormulaArray("=Seq(A1)");
    book->Names()->Add("Base", Variant("=Sheet1!$A$1"));
    R("E1")->SetValue(Variant("=Twice(Base)"));
    R("A1")->SetValue(Variant(5.0));
    EXPECT_EQ(R("B1")->Value(), Variant(10.0));
    EXPECT_EQ(R("C1")->Value(), Variant(20.0));
    EXPECT_EQ(R("E1")->Value(), Variant(10.0));
    EXPECT_EQ(R("D1")->Value(), Variant(11.0));
    EXPECT_EQ(R("B1")->Formula(), Variant("=Twice(A1)"));
    R("A1")->ClearContents();
    EXPECT_EQ(R("C1")->Value(), Variant(0.0));
    // A formula written before its input exists picks the input up later.
    R("F1")->SetValue(Variant("=Twice(G1)"));
    R("G1")->SetValue(Variant(3.0));
    EXPECT_EQ(R("F1")->Value(), Variant(6.0));
    app->Calculate();
    EXPECT_EQ(R("F1")->Value(), Variant(6.0));
}

// Formulas that differ only by the cell they stand in share their compiled form: each still reads
// the cells its own text names, recalculates with them, and gives back its text as written
// (references in any spelling, a sheet name, texts holding any character).
TEST_F(ExcelFormulas, EachFormulaReadsTheCellsItsOwnTextNames) {
    for (int r = 1; r <= 4; ++r) sheet->Cells(r, 1)->SetValue(Variant(double(r)));
    struct Case {
        const char* cell;
        const char* text;
        Variant value;
    };
    const Case cases[] = {
        {"B2", "=Twice(A2)", Variant(4.0)},
        {"B3", "=Twice(A3)", Variant(6.0)},
        {"C3", "=Twice(A3)", Variant(6.0)},
        {"B4", "=Twice(a4)", Variant(8.0)},
        {"C2", "=Twice($a2)", Variant(4.0)},
        {"D1", "=Twice($A$2)", Variant(4.0)},
        {"D2", "=Twice(A$1)", Variant(2.0)},
        {"D3", "=Twice($A3)", Variant(6.0)},
        {"E2", "=Join(  Sheet1!A3 ,\"x\")", Variant("3|x")},
        {"E3", "=Join(\"\x01\x02\",A2)", Variant("\x01\x02|2")},
        {"E4", "=Count(A1:B2,$B$2:A1,A:A,A3:A$4)", Variant(4.0)},
    };
    for (const Case& c : cases) R(c.cell)->SetValue(Variant(c.text));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        EXPECT_EQ(R(c.cell)->Formula(), Variant(c.text));
        EXPECT_EQ(R(c.cell)->Value(), c.value);
    }
    R("A3")->SetValue(Variant(5.0));
    EXPECT_EQ(R("B2")->Value(), Variant(4.0));
    EXPECT_EQ(R("B3")->Value(), Variant(10.0));
    EXPECT_EQ(R("C3")->Value(), Variant(10.0));
    EXPECT_EQ(R("D3")->Value(), Variant(10.0));
    EXPECT_EQ(R("E2")->Value(), Variant("5|x"));
    // One text written into a block reads the same cells from each of its cells.
    R("F1:F2")->SetValue(Variant("=Twice(A1)"));
    EXPECT_EQ(R("F2")->Value(), Variant(2.0));
    EXPECT_EQ(R("F2")->Formula(), Variant("=Twice(A1)"));
    R("A1")->SetValue(Variant(7.0));
    EXPECT_EQ(R("F2")->Value(), Variant(14.0));
    EXPECT_EQ(R("D2")->Value(), Variant(14.0));
}

// A formula matched against the shape of one compiled before gets the code that compiling it in
// full gives: the same one where only its relative references' cells differ, another where
// anything else does.
TEST_F(ExcelFormulas, AFormulaOfAKeptShapeGetsTheCodeACompileGives) {
    excel::AppData& data = app->Data();
    struct Case {
        const char* kept;  // compiled in full at row 2, column 2
        const char* text;  // then this at row 5, column 3
    };
    const Case cases[] = {
        {"=Twice(A1)", "=Twice(B4)"},
        {"=Twice(A1)", "=Twice(B5)"},
        {"=Twice(A1)", "=Twice(A4)"},
        {"=Twice(A1)", "=Twice(b4)"},
        {"=Twice(A1)", "=Twice($B4)"},
        {"=Twice(A1)", "=Twice(B04)"},
        {"=Twice(A1)", "=Twice(B4:B4)"},
        {"=Twice(A1)", "=Twice(B4 )"},
        {"=Twice(A1)", "=Twice( B4)"},
        {"=Twice(A1)", "=Twice(XFE4)"},
        {"=Twice(A1)", "=Twice(AAAAB4)"},
        {"=Twice(A1)", "=Twice(B4.5)"},
        {"=Twice(A1)", "=Twice(B4)+1"},
        {"=Twice(A1)", "=Twice(B4,\"x\")"},
        {"=Twice(A$1)", "=Twice(B$1)"},
        {"=Twice(A$1)", "=Twice(B$4)"},
        {"=Join(A1,\"a\")", "=Join(B4,\"a\")"},
        {"=Join(A1,\"a\")", "=Join(B4,\"b\")"},
        {"=Join(A1,Sheet1!A1)", "=Join(B4,Sheet1!B4)"},
        {"=Join(A1,Sheet1!A1)", "=Join(B4,Sheet2!B4)"},
        {"=Count(A1:B3)", "=Count(B4:C6)"},
        {"=Count(A1:B3)", "=Count(C6:B4)"},
        {"=Count(A1:B3)", "=Count(B4:C7)"},
        {"=Count(A1:B3)", "=Count(B4:C)"},
        {"=Count(A1:B3)", "=Count(B4)"},
        {"=Twice(2)", "=Twice(2)"},
        {"=Twice(2)", "=Twice(3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kept) + " then " + c.text);
        data.shapes.clear();
        excel::Code kept = excel::CompileFormula(data, c.kept, 2, 2);
        ASSERT_EQ(data.shapes.size(), 1u);
        excel::Code matched;
        std::string matchedError, fullError;
        try {
            matched = excel::CompileFormula(data, c.text, 5, 3);
        } catch (const runtime::Error& e) {
            matchedError = e.Description();
        }
        data.shapes.clear();
        excel::Code full;
        try {
            full = excel::CompileFormula(data, c.text, 5, 3);
        } catch (const runtime::Error& e) {
            fullError = e.Description();
        }
        EXPECT_EQ(matchedError, fullError);
        EXPECT_EQ(matched.get(), full.get());
        if (full) {
            EXPECT_EQ(full->Text(5, 3), c.text);
        }
    }
    // Cells sharing one code each read their own cells, whichever way they were compiled.
    for (int r = 1; r <= 3; ++r) sheet->Cells(r, 1)->SetValue(Variant(double(r)));
    for (int r = 1; r <= 3; ++r) {
        sheet->Cells(r, 2)->SetValue(Variant("=Twice(A" + std::to_string(r) + ")"));
        sheet->Cells(r, 3)->SetValue(Variant("=Join(A" + std::to_string(r) + ",\"x\")"));
    }
    for (int r = 1; r <= 3; ++r) {
        EXPECT_EQ(sheet->Cells(r, 2)->Value(), Variant(2.0 * r));
        EXPECT_EQ(sheet->Cells(r, 3)->Value(), Variant(std::to_string(r) + "|x"));
        EXPECT_EQ(sheet->Cells(r, 2)->Formula(), Variant("=Twice(A" + std::to_string(r) + ")"));
    }
}

TEST_F(ExcelFormulas, AnEvaluatedFormulaOfTheLastOnesShapeGetsTheCodeACompileGives) {
    excel::AppData& data = app->Data();
    struct Case {
        const char* kept;  // evaluated first
        const char* text;  // then this, its constants put into the kept code when it can
    };
    const Case cases[] = {
        {"=Join(\"a\",\"b\")", "=Join(\"c\",\"dd\")"},
        {"=Join(\"a\",\"b\")", "=Join(\"c\"\"x\",\"\")"},
        {"=Join(\"a\",\"b\")", "=Join(\"\"\"\",\"b\"\"\")"},
        {"=Join(\"a\",\"b\")", "=Join(\"c\",\"d)"},
        {"=Join(\"a\",\"b\")", "=Join(\"c\",1)"},
        {"=Join(\"a\",\"b\")", "=Join(\"c\")"},
        {"=Join(\"a\",\"b\")", "=Join(\"c\",\"d\",\"e\")"},
        {"=Join(\"a\",\"b\")", "=Join(\"a\",\"b\"x)"},
        {"=Join(\"a\",2)", "=Join(\"\",.5)"},
        {"=Join(\"a\",2)", "=Join(\"\",A1)"},
        {"=Twice(2)", "=Twice(3.5)"},
        {"=Twice(2)", "=Twice(1E+2)"},
        {"=Twice(2)", "=Twice(1E)"},
        {"=Twice(2)", "=Twice(.)"},
        {"=Twice(2)", "=Twice(1E999)"},
        {"=Twice(2)", "=Twice(2A)"},
        {"=Twice(2)", "=Twice(2:3)"},
        {"=Twice(2)", "=Twice(2"},
        {"=Twice(2)", "=Twice(2) "},
        {"=Twice(2)", "Twice(5)"},
        {"=Twice(2)", "=TWICE(5)"},
        {"=Twice(2)", "=Twice(\"5\")"},
        {"=Twice(-2)", "=Twice(-3)"},
        {"=Twice(2)", "=Twice(2)"},
        {"=Twice(A1)", "=Twice(A2)"},
        {"=Nothing()", "=Nothing()"},
    };
    R("A1")->SetValue(Variant(4.0));
    R("A2")->SetValue(Variant(5.0));
    auto evaluate = [&](const char* text, std::string& error) {
        error.clear();
        try {
            return app->Evaluate(text);
        } catch (const runtime::Error& e) {
            error = e.Description();
            return Variant();
        }
    };
    auto sameCode = [](const excel::FormulaCode& a, const excel::FormulaCode& b) {
        if (a.steps.size() != b.steps.size()) return false;
        for (size_t i = 0; i < a.steps.size(); ++i) {
            const auto &x = a.steps[i], &y = b.steps[i];
            if (x.op != y.op || x.index != y.index || x.count != y.count || x.end != y.end)
                return false;
        }
        return a.numbers == b.numbers && a.strings == b.strings && a.refs.size() == b.refs.size();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kept) + " then " + c.text);
        std::string keptError, matchedError, fullError;
        evaluate(c.kept, keptError);
        ASSERT_EQ(keptError, "");
        const Variant matched = evaluate(c.text, matchedError);
        const excel::FormulaCode matchedCode = data.evaluating;
        data.evaluatingShape.text.clear();
        const Variant full = evaluate(c.text, fullError);
        EXPECT_EQ(matchedError, fullError);
        EXPECT_EQ(matched, full);
        if (fullError.empty()) {
            EXPECT_TRUE(sameCode(matchedCode, data.evaluating));
        }
    }
    // A run of formulas of one shape, their constants of other lengths each time.
    EXPECT_EQ(app->Evaluate("=Join(\"a\",1)"), Variant("a|1"));
    EXPECT_EQ(app->Evaluate("=Join(\"ccc\",22.5)"), Variant("ccc|22.5"));
    EXPECT_EQ(app->Evaluate("=Join(\"\",3)"), Variant("|3"));
    EXPECT_THROW(app->Evaluate("=Join(\"dd\",4)x"), runtime::Error);
    EXPECT_EQ(app->Evaluate("=Join(\"dd\",4)"), Variant("dd|4"));
    // The kept code's calls find their add-in again once the add-ins changed.
    EXPECT_EQ(app->Evaluate("=Twice(2)"), Variant(4.0));
    app->UnloadCOMAddIns();
    EXPECT_EQ(app->Evaluate("=Twice(3)"), Variant::CVErr(excel::xlErrName));
    app->LoadCOMAddIns();
    EXPECT_EQ(app->Evaluate("=Twice(4)"), Variant(8.0));
}

TEST_F(ExcelFormulas, AFormulaWrittenAgainAndAgainHoldsOneDependency) {
    R("A1")->SetValue(Variant(1.0));
    for (int i = 0; i < 50; ++i) {  // each write is a new formula
        R("B1")->SetValue(Variant("=Twice(A1)"));
        R("C1")->SetValue(Variant("=Count(A1:A3)"));
    }
    excel::AppData& data = app->Data();
    EXPECT_EQ(data.cellDeps.Count(sheet.get(), 1, 1), 1u);
    EXPECT_EQ(data.blockDeps.size(), 1u);
    R("A1")->SetValue(Variant(2.0));
    EXPECT_EQ(R("B1")->Value(), Variant(4.0));
    EXPECT_EQ(R("C1")->Value(), Variant(1.0));
}

// A changed block recalculates the formulas that read its cells cell by cell in row order,
// whatever the order they were written in, for a small block as for a large one.
TEST_F(ExcelFormulas, AChangedBlockRecalculatesItsReadersInRowOrder) {
    for (int32_t rows : {40, 5000}) {
        std::vector<int32_t> order;
        for (int32_t r = 1; r <= rows; ++r) order.push_back((r * 7919) % rows + 1);
        for (int32_t r : order)
            sheet->Cells(r, 2)->SetValue(Variant("=Tally(A" + std::to_string(r) + ")"));
        sheet->Range("A1:A" + std::to_string(rows))->SetValue(Variant(1.0));
        double last = 0;
        for (int32_t r = 1; r <= rows; ++r) {
            const double v = runtime::CDbl(sheet->Cells(r, 2)->Value());
            ASSERT_GT(v, last) << rows << " rows, row " << r;
            last = v;
        }
        sheet->Range("A:B")->Clear();
    }
}

// A calculation of what is waiting leaves calculated formulas alone; a full one runs them all.
TEST_F(ExcelFormulas, CalculatingDirtyCellsRunsOnlyTheFormulasStillWaiting) {
    R("A1")->SetValue(Variant(1.0));
    R("B1")->SetValue(Variant("=Tally(A1)"));
    R("B2")->SetValue(Variant("=Tally(A1)"));
    EXPECT_EQ(R("B2")->Value(), Variant(2.0));
    app->CalculateDirtyCells();
    EXPECT_EQ(R("B1")->Value(), Variant(1.0));
    EXPECT_EQ(R("B2")->Value(), Variant(2.0));
    sheet->Data().Find(1, 2)->dirty = true;  // a formula left waiting
    app->CalculateDirtyCells();
    EXPECT_EQ(R("B1")->Value(), Variant(3.0));
    EXPECT_EQ(R("B2")->Value(), Variant(2.0));
    app->Calculate();
    EXPECT_EQ(R("B1")->Value(), Variant(4.0));
    EXPECT_EQ(R("B2")->Value(), Variant(5.0));
}

TEST_F(ExcelFormulas, LongChainsCalculateWithoutDeepRecursion) {
    // Each cell doubles the one below it; a full recalculation starts at the top.
    const int n = 500;
    sheet->Cells(n, 1)->SetValue(Variant(1.0));
    for (int r = n - 1; r >= 1; --r)
        sheet->Cells(r, 1)->SetValue(Variant("=Twice(A" + std::to_string(r + 1) + ")"));
    EXPECT_EQ(R("A1")->Value(), Variant(std::ldexp(1.0, n - 1)));
    app->Calculate();
    EXPECT_EQ(R("A1")->Value(), Variant(std::ldexp(1.0, n - 1)));
    EXPECT_EQ(R("A250")->Value(), Variant(std::ldexp(1.0, n - 250)));
}

// A formula that no other reads, written over a long chain of formulas still waiting, is
// calculated there and then with the whole chain, however deep it goes.
TEST_F(ExcelFormulas, AFormulaWrittenOverALongWaitingChainIsCalculatedAtOnce) {
    const int n = 300;
    sheet->Cells(n, 1)->SetValue(Variant(1.0));
    for (int r = n - 1; r >= 2; --r)
        sheet->Cells(r, 1)->SetValue(Variant("=Twice(A" + std::to_string(r + 1) + ")"));
    for (int r = 2; r < n; ++r) sheet->Data().Find(r, 1)->dirty = true;
    R("B1")->SetValue(Variant("=Twice(A2)"));
    const excel::Cell* b1 = sheet->Data().Find(1, 2);
    ASSERT_NE(b1, nullptr);
    EXPECT_FALSE(b1->dirty);
    EXPECT_EQ(Variant(b1->value), Variant(std::ldexp(1.0, n - 1)));
    EXPECT_TRUE(app->Data().frontier.empty());
    for (int r = 2; r < n; ++r) EXPECT_FALSE(sheet->Data().Find(r, 1)->dirty) << r;
}

// A cell that only a block reference reads (no formula names the cell itself) still has its
// readers recalculated when a value or formula is written into it.
TEST_F(ExcelFormulas, ACellReadOnlyThroughABlockRecalculatesItsReaders) {
    R("B1")->SetValue(Variant("=Tally(A1:A3)"));
    EXPECT_EQ(R("B1")->Value(), Variant(1.0));
    R("A2")->SetValue(Variant(5.0));
    EXPECT_EQ(R("B1")->Value(), Variant(2.0));
    R("A3")->SetValue(Variant("=Twice(1)"));
    EXPECT_EQ(R("B1")->Value(), Variant(3.0));
    R("A4")->SetValue(Variant(5.0));  // outside the block
    EXPECT_EQ(R("B1")->Value(), Variant(3.0));
}

TEST_F(ExcelFormulas, ArrayFormulasSpreadOverTheirBlock) {
    R("A1:B3")->SetFormulaArray("=Seq(2,2)");
    Variant v = R("A1:B3")->Value();
    EXPECT_EQ(v.Arr()(1, 1), Variant(11.0));
    EXPECT_EQ(v.Arr()(2, 2), Variant(22.0));
    EXPECT_EQ(v.Arr()(3, 1), Variant::CVErr(excel::xlErrNA));
    EXPECT_EQ(R("B3")->Text(), Variant("#N/A"));
    R("D1:D3")->SetFormulaArray("=Twice(4)");
    EXPECT_EQ(R("D3")->Value(), Variant(8.0));
    // A one-row result repeats down the block, as the host does.
    R("F1:I2")->SetFormulaArray("=Row3()");
    EXPECT_EQ(R("H2")->Value(), Variant(3.0));
    EXPECT_EQ(R("I1")->Value(), Variant::CVErr(excel::xlErrNA));
    EXPECT_EQ(R("I1")->FormulaArray(), Variant("=Row3()"));
}

// A whole-column reference costs the sheet's used cells: the answer holds the used rows, and an
// array formula reads as much as its block shows (a million rows would take seconds here).
TEST_F(ExcelFormulas, WholeColumnsCostTheirUsedCells) {
    R("P2")->SetValue(Variant(7.0));
    R("S3")->SetValue(Variant("=Twice(P2)"));
    R("B5")->SetValue(Variant("x"));
    for (int i = 0; i < 20; ++i) {
        Variant v = app->Evaluate("=P:S");
        ASSERT_TRUE(v.IsArray());
        ASSERT_EQ(v.Arr().UBound(1), 5);
        ASSERT_EQ(v.Arr().UBound(2), 4);
        EXPECT_EQ(v.Arr()(2, 1), Variant(7.0));
        EXPECT_EQ(v.Arr()(3, 4), Variant(14.0));
        EXPECT_TRUE(v.Arr()(5, 4).IsEmpty());
        R("U1:V2")->SetFormulaArray("=P:S");
        EXPECT_EQ(R("U2")->Value(), Variant(7.0));
        EXPECT_TRUE(R("V1")->Value().IsEmpty() || R("V1")->Value() == Variant(0.0));
    }
    // A block of its own size is read whole.
    Variant block = app->Evaluate("=P1:Q9");
    EXPECT_EQ(block.Arr().UBound(1), 9);
}

TEST_F(ExcelFormulas, AutomationAddInWithoutConnectionStillServesFormulas) {
    app->UnloadCOMAddIns();
    auto fresh = excel::Application::Create();
    auto wb = fresh->Workbooks()->Add();
    auto ws = fresh->ActiveSheet();
    ws->Range("A1")->SetValue(Variant("=Twice(2)"));
    EXPECT_EQ(ws->Range("A1")->Value(), Variant::CVErr(excel::xlErrName));
    EXPECT_THROW(fresh->AddIns()->Add("QipXlTest.Unknown"), runtime::Error);
    auto addIn = fresh->AddIns()->Add("QipXlTest.Functions");
    addIn->SetInstalled(true);
    EXPECT_EQ(ws->Range("A1")->Value(), Variant(4.0));
    addIn->SetInstalled(false);
    EXPECT_EQ(ws->Range("A1")->Value(), Variant::CVErr(excel::xlErrName));
}

}  // namespace
