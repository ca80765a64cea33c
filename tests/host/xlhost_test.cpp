// xlhost as the user runs it: a child process in the test's home (registry included).
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/test_home.h"

namespace {

using Result = qiptest::ProcessResult;

Result Xlhost(const std::vector<std::string>& args, const std::string& input = "") {
    return qiptest::RunProcess(XLHOST, args, input);
}

std::string WriteCsv(const std::string& name, const std::string& text) {
    std::string path = (qiptest::Home() / name).string();
    std::ofstream(path) << text;
    return path;
}

TEST(Xlhost, HelpAndUsageErrors) {
    Result help = Xlhost({"--help"});
    EXPECT_EQ(help.rc, 0);
    EXPECT_NE(help.out.find("xlhost run WORKBOOK.csv"), std::string::npos);
    for (auto args : std::vector<std::vector<std::string>>{
             {}, {"frobnicate"}, {"run"}, {"run", "x.csv", "--select"}, {"run", "x.csv", "--bogus"},
             {"run", "x.csv", "--answer", "Maybe"}, {"run", "x.csv", "--press", "NoDot"}, {"eval", "--xml"}}) {
        Result r = Xlhost(args);
        EXPECT_EQ(r.rc, 2) << (args.empty() ? "" : args[0]);
        EXPECT_NE(r.err.find("Usage:"), std::string::npos);
    }
}

TEST(Xlhost, RunsWithoutAddInsAndSaysSo) {
    Result r = Xlhost({"eval", "=Twice(2)"});
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, "#NAME?\n");
    EXPECT_NE(r.err.find("no add-in is registered"), std::string::npos);
}

TEST(Xlhost, RegisteredAddInFunctionsEvaluate) {
    Result reg = Xlhost({"register", XL_TESTADDIN});
    ASSERT_EQ(reg.rc, 0) << reg.err;
    Result r = Xlhost({"eval", "--json", "=Twice(21)", "Join(\"a\",\"b\")", "=Seq(2,2)", "=Boom()",
                       "=Nothing()", "=Kind(A1:B2)"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "42\n\"a|b\"\n[[11,12],[21,22]]\n{\"error\": \"#VALUE!\"}\nnull\n\"Range:4\"\n");
    // The failing add-in is reported; the host goes on.
    EXPECT_NE(r.err.find("QipXlTest.Broken"), std::string::npos);
    Result plain = Xlhost({"eval"}, "=Twice(1.25)\n\n=Seq(1,2)\n=Twice(\n");
    EXPECT_EQ(plain.rc, 1);
    EXPECT_EQ(plain.out, "2.5\n{11,12}\n");
    EXPECT_NE(plain.err.find("cannot evaluate =Twice("), std::string::npos);
    Result bad = Xlhost({"register", (qiptest::Home() / "missing.so").string()});
    EXPECT_EQ(bad.rc, 1);
}

TEST(Xlhost, RunPerformsActionsAndPrintsTheSheet) {
    ASSERT_EQ(Xlhost({"register", XL_TESTADDIN}).rc, 0);
    std::string book = WriteCsv("book.csv", "ZIP,Twice\n02138,=Twice(A2)\n21,=Twice(A3)\n");
    // Answers are taken in order by the boxes, wherever they stand on the command line.
    Result r = Xlhost({"run", book, "--select", "A3", "--click", "Double Cell", "--answer", "Yes",
                       "--select", "A2", "--answer", "No", "--click", "QipXlTestBar/Double Cell"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "ZIP,Twice\n2138,4276\n42,84\n");
    EXPECT_NE(r.err.find("[QipXlTest] Double the active cell? -> Yes"), std::string::npos);
    EXPECT_NE(r.err.find("[QipXlTest] Double the active cell? -> No"), std::string::npos);

    std::string out = (qiptest::Home() / "out.csv").string();
    Result f = Xlhost({"run", book, "--formulas", "--out", out});
    EXPECT_EQ(f.rc, 0) << f.err;
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(qiptest::ReadTextFile(out), "ZIP,Twice\n2138,=Twice(A2)\n21,=Twice(A3)\n");
}

TEST(Xlhost, RunReportsFailedActionsAndMissingWorkbooks) {
    std::string book = WriteCsv("b.csv", "1\n");
    Result r = Xlhost({"run", book, "--select", "NotACell", "--click", "No Such Button", "--answer", "OK"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("--select NotACell failed"), std::string::npos);
    EXPECT_NE(r.err.find("no toolbar button or menu item \"No Such Button\""), std::string::npos);
    EXPECT_NE(r.err.find("1 answer(s) were not used"), std::string::npos);
    EXPECT_EQ(r.out, "1\n");
    Result missing = Xlhost({"run", (qiptest::Home() / "none.csv").string()});
    EXPECT_EQ(missing.rc, 1);
    EXPECT_NE(missing.err.find("cannot open"), std::string::npos);
    // A folder is no workbook: opening one fails instead of giving an empty sheet.
    Result folder = Xlhost({"run", qiptest::Home().string()});
    EXPECT_EQ(folder.rc, 1);
    EXPECT_NE(folder.err.find("cannot open"), std::string::npos);
}

// Without the add-in there is no toolbar to print: that is said and counted as a failure, and
// the cell menu is still printed, a control a line, indented under its bar.
TEST(Xlhost, MenusPrintsTheCellMenuAndMissingBars) {
    Result r = Xlhost({"menus"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("there is no command bar \"QIPLarkspanToolbar\""), std::string::npos);
    EXPECT_EQ(r.out.rfind("Cell\n  Cu&t\n", 0), 0u) << r.out;
    EXPECT_EQ(Xlhost({"menus", "extra"}).rc, 2);
}

}  // namespace
