// xlhost as the user runs it: a child process in the test's home (registry included).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/registry/registry.h"
#include "tests/fixtures/fixture_db.h"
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

// Registers the test add-in library without its add-in that fails to connect, so a run can succeed.
void RegisterWorkingTestAddIn() {
    ASSERT_EQ(Xlhost({"register", XL_TESTADDIN}).rc, 0);
    ASSERT_TRUE(win::RegDeleteTree(win::HKEY_CURRENT_USER,
                                   "Software\\Microsoft\\Office\\Excel\\Addins\\QipXlTest.Broken"));
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(Xlhost, HelpVersionAndUsageErrors) {
    Result help = Xlhost({"--help"});
    EXPECT_EQ(help.rc, 0);
    EXPECT_NE(help.out.find("xlhost run WORKBOOK "), std::string::npos);
    EXPECT_NE(help.out.find("clicked by its tooltip"), std::string::npos);
    Result version = Xlhost({"--version"});
    EXPECT_EQ(version.rc, 0);
    EXPECT_EQ(version.out.rfind("xlhost ", 0), 0u) << version.out;
    EXPECT_EQ(Count(version.out, "\n"), 1u) << version.out;
    // One line naming the mistake and pointing to --help, not the whole usage.
    const std::vector<std::pair<std::vector<std::string>, std::string>> mistakes = {
        {{}, "no command"},
        {{"frobnicate"}, "frobnicate"},
        {{"run"}, "WORKBOOK"},
        {{"run", "x.csv", "--out", "x.txt"}, "x.txt"},
        {{"run", "x.csv", "--out", "x"}, "--out"},
        {{"run", "x.csv", "--select"}, "--select"},
        {{"run", "x.csv", "--bogus"}, "--bogus"},
        {{"run", "x.csv", "--answer", "Maybe"}, "Maybe"},
        {{"run", "x.csv", "--press", "NoDot"}, "NoDot"},
        {{"eval", "--xml"}, "--xml"},
    };
    for (const auto& [args, named] : mistakes) {
        Result r = Xlhost(args);
        EXPECT_EQ(r.rc, 2) << named;
        EXPECT_EQ(Count(r.err, "\n"), 1u) << r.err;
        EXPECT_NE(r.err.find(named), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("xlhost --help"), std::string::npos) << r.err;
    }
}

TEST(Xlhost, RunsWithoutAddInsAndSaysSo) {
    Result r = Xlhost({"eval", "=Twice(2)"});
    // A function no add-in has, with none registered, fails the command and says how to mend it.
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "#NAME?\n");
    EXPECT_NE(r.err.find("no add-in is registered"), std::string::npos);
    EXPECT_NE(r.err.find("no loaded add-in has the function Twice of =Twice(2); run \"xlhost "
                         "register\""),
              std::string::npos)
        << r.err;
    // The missing data file is named once, with the command that builds it.
    EXPECT_EQ(Count(r.err, "QIPLarkspan/QIPZipData.mdb is missing"), 1u) << r.err;
    EXPECT_NE(r.err.find("\"qipdb sample --to "), std::string::npos) << r.err;
    // A formula that calls no function needs no add-in.
    Result plain = Xlhost({"eval", "=\"Twice(2)\""});
    EXPECT_EQ(plain.rc, 0) << plain.err;
    EXPECT_EQ(plain.out, "Twice(2)\n");
    // A damaged registry names no add-in either.
    std::filesystem::create_directories(qiptest::Home() / "config/qip");
    std::ofstream(qiptest::Home() / "config/qip/registry.reg") << "\x01\x02 garbage [\n";
    Result damaged = Xlhost({"eval", "=Twice(2)"});
    EXPECT_EQ(damaged.rc, 1);
    EXPECT_NE(damaged.err.find("xlhost register"), std::string::npos) << damaged.err;
}

TEST(Xlhost, RegisteredAddInFunctionsEvaluate) {
    Result reg = Xlhost({"register", XL_TESTADDIN});
    ASSERT_EQ(reg.rc, 0) << reg.err;
    Result r = Xlhost({"eval", "--json", "=Twice(21)", "Join(\"a\",\"b\")", "=Seq(2,2)", "=Boom()",
                       "=Nothing()", "=Kind(A1:B2)"});
    EXPECT_EQ(r.out,
              "42\n\"a|b\"\n[[11,12],[21,22]]\n{\"error\": \"#VALUE!\"}\nnull\n\"Range:4\"\n");
    // Every line is JSON: quotes escaped, bytes that are no UTF-8 replaced.
    Result odd = Xlhost({"eval", "--json", "=Join(\"\xff\",\"\"\"\")"});
    EXPECT_EQ(odd.out, "\"\xEF\xBF\xBD|\\\"\"\n") << odd.err;
    // The failing add-in is reported and fails the command; the host goes on with the others.
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("The add-in \"QipXlTest.Broken\" could not be loaded"), std::string::npos)
        << r.err;
    RegisterWorkingTestAddIn();
    // One output line per input line, the empty and the unparsable ones included, so that inputs
    // and outputs pair up; the reasons go to the error stream with their line numbers.
    const std::string input = "=Twice(1.25)\n\n=Seq(1,2)\n=Twice(\n=Twice(1)+1\n=Twice(3)";
    Result plain = Xlhost({"eval"}, input);
    EXPECT_EQ(plain.rc, 1);
    EXPECT_EQ(plain.out, "2.5\n\n{11,12}\n#ERROR!\n#ERROR!\n6\n");
    EXPECT_NE(plain.err.find("line 4: cannot evaluate =Twice("), std::string::npos) << plain.err;
    // An operator is named as what this host does not evaluate.
    EXPECT_NE(plain.err.find("line 5: cannot evaluate =Twice(1)+1: The formula contains an error: "
                             "this host does not evaluate the operator \"+\""),
              std::string::npos)
        << plain.err;
    Result json = Xlhost({"eval", "--json"}, input);
    EXPECT_EQ(json.rc, 1);
    EXPECT_EQ(Count(json.out, "\n"), 6u) << json.out;
    EXPECT_EQ(json.out.rfind("2.5\nnull\n[[11,12]]\n{\"error\": \"#ERROR!\", \"message\": \"", 0),
              0u)
        << json.out;
    // Formulas given as arguments are counted as such.
    Result args = Xlhost({"eval", "=Twice(2)", "=Twice("});
    EXPECT_EQ(args.out, "4\n#ERROR!\n");
    // A text's line breaks stay inside its line.
    Result lines = Xlhost({"eval", "=Join(\"a\r\nb\",\"c\")"});
    EXPECT_EQ(lines.out, "a\\r\\nb|c\n") << lines.err;
    EXPECT_NE(args.err.find("formula 2: cannot evaluate =Twice("), std::string::npos) << args.err;
    Result bad = Xlhost({"register", (qiptest::Home() / "missing.so").string()});
    EXPECT_EQ(bad.rc, 1);
}

// Registering the route planner with the edition NONE takes it away, and says so.
// Standard input read in blocks: lines that cross a block's end, a line longer than a block,
// line ends of both kinds and a last line without its line break each give their own answer.
TEST(Xlhost, EvalAnswersEveryLineOfALongInput) {
    RegisterWorkingTestAddIn();
    const std::string longText(70000, 'x');
    std::string input, expected;
    for (int i = 0; i < 9000; ++i) {
        input += "=Twice(" + std::to_string(i) + (i % 3 ? ")\n" : ")\r\n");
        expected += std::to_string(2 * i) + "\n";
        if (i == 4000) {
            input += "=Join(\"" + longText + "\",\"b\")\n\n";
            expected += longText + "|b\n\n";
        }
    }
    input += "=Twice(5)";
    expected += "10\n";
    Result r = Xlhost({"eval"}, input);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(r.out == expected)
        << "lines: " << Count(r.out, "\n") << " of " << Count(expected, "\n");
}

TEST(Xlhost, RegisterSaysWhatBecameOfTheRoutePlanner) {
    Result installed = qiptest::RunShell(std::string("exec '") + XLHOST + "' register");
    EXPECT_EQ(installed.rc, 0) << installed.err;
    EXPECT_TRUE(
        win::RegKeyExists(win::HKEY_CURRENT_USER, "Software\\Classes\\MapPoint.Application"));
    EXPECT_EQ(Count(installed.out, "Registered "), 3u) << installed.out;
    Result none =
        qiptest::RunShell(std::string("QIP_ROUTE_PLANNER=NONE exec '") + XLHOST + "' register");
    EXPECT_EQ(none.rc, 0) << none.err;
    EXPECT_EQ(Count(none.out, "libqip_mappoint.so"), 1u) << none.out;
    EXPECT_NE(none.out.find("Removed the route planner /"), std::string::npos) << none.out;
    EXPECT_FALSE(
        win::RegKeyExists(win::HKEY_CURRENT_USER, "Software\\Classes\\MapPoint.Application"));
}

TEST(Xlhost, RunPerformsActionsAndPrintsTheSheet) {
    RegisterWorkingTestAddIn();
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

// A question nobody answered takes its default as closing it would, but the run does not pass
// for a success: it names the question and the option that answers it.
TEST(Xlhost, RunFailsOnAQuestionWithoutAnswer) {
    RegisterWorkingTestAddIn();
    std::string book = WriteCsv("book.csv", "21\n");
    Result r = Xlhost({"run", book, "--select", "A1", "--click", "Double Cell", "--answer", "Yes",
                       "--click", "Double Cell"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "42\n");
    EXPECT_EQ(Count(r.err, "xlhost: the question"), 1u) << r.err;
    EXPECT_NE(
        r.err.find("[QipXlTest] Double the active cell? -> No\nxlhost: the question \"Double "
                   "the active cell?\" [QipXlTest] had no --answer left and took its default, "
                   "No; answer it with --answer Yes or No.\n"),
        std::string::npos)
        << r.err;
}

// Get Data asks before more than 7,000 items; left unanswered it did nothing and passed.
TEST(Xlhost, GetDataAboveTheLimitWithoutAnswerFails) {
    qiptest::InstallFixtureDatabases("full");
    ASSERT_EQ(Xlhost({"register"}).rc, 0);
    std::string csv = "ZIP\n";
    for (int i = 0; i < 3600; ++i) csv += "10001\n";
    const std::string book = WriteCsv("many.csv", csv);
    std::vector<std::string> args = {"run",      book,
                                     "--select", "A2",
                                     "--click",  "QIPLarkspan",
                                     "--set",    "frmMain.ListView1=City,State",
                                     "--press",  "frmMain.cmdAdd",
                                     "--press",  "frmMain.cmdOK"};
    Result unanswered = Xlhost(args);
    EXPECT_EQ(unanswered.rc, 1);
    EXPECT_EQ(unanswered.out, csv);
    EXPECT_NE(unanswered.err.find("xlhost: the question \"You have requested 7200 data items."),
              std::string::npos)
        << unanswered.err;
    EXPECT_NE(unanswered.err.find("answer it with --answer Yes or No."), std::string::npos)
        << unanswered.err;
    // Answered No, the same run is what the user asked for.
    args.insert(args.end(), {"--answer", "No"});
    Result no = Xlhost(args);
    EXPECT_EQ(no.rc, 0) << no.err;
    EXPECT_EQ(no.out, csv);
}

TEST(Xlhost, RunReportsFailedActionsAndMissingWorkbooks) {
    std::string book = WriteCsv("b.csv", "1\n");
    Result r = Xlhost(
        {"run", book, "--select", "NotACell", "--click", "No Such Button", "--answer", "OK"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("--select NotACell failed"), std::string::npos);
    EXPECT_NE(r.err.find("no toolbar button or menu item \"No Such Button\""), std::string::npos);
    EXPECT_NE(r.err.find("1 answer(s) were not used"), std::string::npos);
    EXPECT_EQ(r.out, "1\n");
    // Steps nobody used fail the run on their own, naming the form that never came.
    RegisterWorkingTestAddIn();
    for (const auto& extra : std::vector<std::vector<std::string>>{
             {"--set", "frmNowhere.txtZip=1"}, {"--press", "FRMNOWHERE.cmdOK"}}) {
        std::vector<std::string> args = {"run",     book,          "--select", "A1",
                                         "--click", "Double Cell", "--answer", "Yes"};
        args.insert(args.end(), extra.begin(), extra.end());
        Result unused = Xlhost(args);
        EXPECT_EQ(unused.rc, 1) << unused.err;
        EXPECT_EQ(unused.out, "2\n");
        EXPECT_NE(unused.err.find("the form " + extra[1].substr(0, 10) + " was never shown"),
                  std::string::npos)
            << unused.err;
    }
    Result missing = Xlhost({"run", (qiptest::Home() / "none.csv").string()});
    EXPECT_EQ(missing.rc, 1);
    EXPECT_NE(missing.err.find("cannot open"), std::string::npos);
    // A folder is no workbook: opening one fails instead of giving an empty sheet.
    Result folder = Xlhost({"run", qiptest::Home().string()});
    EXPECT_EQ(folder.rc, 1);
    EXPECT_NE(folder.err.find("cannot open"), std::string::npos);
}

// A write to a full disk used to be taken for done: the stream was checked before it was
// flushed, so an output small enough to sit in its buffer never showed the failure.
TEST(Xlhost, RunFailsWhenItsOutputCannotBeWritten) {
    const std::string book = WriteCsv("small.csv", "1\n");
    const std::string full = (qiptest::Home() / "full.csv").string();
    std::filesystem::create_symlink("/dev/full", full);
    struct Case {
        const char* shell;  // runs xlhost as "$0" "$@"
        std::vector<std::string> args;
        std::string named;
    };
    const Case cases[] = {
        {"exec \"$0\" \"$@\"",
         {"run", book, "--out", full},
         "cannot write " + full + ": No space left"},
        {"exec \"$0\" \"$@\" >/dev/full",
         {"run", book, "--out", "-"},
         "cannot write the standard output"},
        {"exec \"$0\" \"$@\" >/dev/full", {"run", book}, "cannot write the standard output"},
        {"exec \"$0\" \"$@\" >/dev/full", {"eval", "=1"}, "cannot write the standard output"},
        {"exec \"$0\" \"$@\" >/dev/full", {"menus"}, "cannot write the standard output"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-c", c.shell, XLHOST};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = qiptest::RunProcess("/bin/sh", args);
        EXPECT_EQ(r.rc, 1) << c.shell << " " << c.args.back() << ": " << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    }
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
