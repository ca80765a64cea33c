// xlhost as the user runs it: a child process in the test's home (registry included).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/registry/registry.h"
#include "tests/fixtures/fixture_db.h"
#include "tests/fixtures/route_planner.h"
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

// Every file under the home.
std::set<std::string> FileNames() {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(qiptest::Home()))
        if (!e.is_directory()) out.insert(e.path().string());
    return out;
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
        {{"run", "--formulas"}, "WORKBOOK"},
        {{"run", "a.csv", "--formulas", "b.csv"}, "b.csv"},
        {{"run", "x.csv", "--out", "x.txt"}, "x.txt"},
        {{"run", "x.csv", "--out", "x"}, "--out"},
        // A second --out took the first one's place without a word.
        {{"run", "x.csv", "--out", "a.xlsx", "--out", "b.xlsx"},
         "run takes one --out, not both a.xlsx and b.xlsx"},
        {{"run", "--out=a.csv", "x.csv", "--out", "-"}, "not both a.csv and -"},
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
    EXPECT_EQ(r.out, "");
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
    EXPECT_EQ(unanswered.out, "");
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
    Result r = Xlhost({"run", book, "--click", "No Such Button", "--answer", "OK"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("no toolbar button or menu item \"No Such Button\""), std::string::npos);
    EXPECT_EQ(r.out, "");
    // Steps nobody used fail the run on their own, naming the form that never came.
    RegisterWorkingTestAddIn();
    for (const auto& extra : std::vector<std::vector<std::string>>{
             {"--set", "frmNowhere.txtZip=1"}, {"--press", "FRMNOWHERE.cmdOK"}}) {
        std::vector<std::string> args = {"run",     book,          "--select", "A1",
                                         "--click", "Double Cell", "--answer", "Yes"};
        args.insert(args.end(), extra.begin(), extra.end());
        Result unused = Xlhost(args);
        EXPECT_EQ(unused.rc, 1) << unused.err;
        EXPECT_EQ(unused.out, "");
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
         "cannot write " + full + ": the disk is full: no space is left in /dev"},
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

// Options before the workbook were taken for a missing workbook.
TEST(Xlhost, RunTakesOptionsBeforeTheWorkbook) {
    RegisterWorkingTestAddIn();
    const std::string book = WriteCsv("book.csv", "21,=Twice(A1)\n");
    Result r = Xlhost(
        {"run", "--formulas", "--select", "A1", "--click", "Double Cell", "--answer", "Yes", book});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "42,=Twice(A1)\n");
}

// Steps that fail a run on a book whose A1 is selected.
const std::vector<std::string> kFailures[] = {
    {"--click", "Double Cel"},                                         // a typo
    {"--click", "Double Cell"},                                        // no answer left
    {"--click", "Double Cell", "--answer", "Yes", "--answer", "Yes"},  // an answer unused
    {"--select", "B0"},                                                // no such cell
    {"--press", "frmNowhere.cmdOK"},                                   // a form never shown
};

// A run that fails wrote its --out all the same: the good file of an earlier run was replaced by
// the bare list. Whatever fails the run, the file stays as it was and no temporary file is left.
TEST(Xlhost, AFailedRunLeavesItsOutputAsItWas) {
    RegisterWorkingTestAddIn();
    const std::string book = WriteCsv("book.csv", "21\n");
    for (const char* name : {"good.csv", "good.xlsx"}) {
        const std::string out = (qiptest::Home() / name).string();
        Result good = Xlhost({"run", book, "--select", "A1", "--click", "Double Cell", "--answer",
                              "Yes", "--out", out});
        ASSERT_EQ(good.rc, 0) << good.err;
        const std::string written = qiptest::ReadTextFile(out);
        const std::set<std::string> files = FileNames();
        for (const std::vector<std::string>& steps : kFailures) {
            std::vector<std::string> args = {"run", book, "--select", "A1"};
            args.insert(args.end(), steps.begin(), steps.end());
            args.insert(args.end(), {"--out", out});
            Result failed = Xlhost(args);
            EXPECT_EQ(failed.rc, 1) << steps[1];
            EXPECT_NE(failed.err.find("nothing was written to " + out), std::string::npos)
                << failed.err;
            EXPECT_TRUE(qiptest::ReadTextFile(out) == written) << name << " " << steps[1];
            EXPECT_EQ(FileNames(), files) << name << " " << steps[1];
        }
    }
}

// A failed run printed the sheet all the same, with or without "--out -": piped on, the sheet it
// left passed for the run's result. It prints nothing, and the failure is on the error stream.
TEST(Xlhost, AFailedRunPrintsNoSheet) {
    ASSERT_EQ(Xlhost({"register", XL_TESTADDIN}).rc, 0);  // with its add-in that fails to load
    const std::string book = WriteCsv("book.csv", "21\n");
    auto expectNoSheet = [&](const std::vector<std::string>& steps, const std::string& what) {
        for (const std::vector<std::string>& out :
             std::vector<std::vector<std::string>>{{}, {"--out", "-"}}) {
            std::vector<std::string> args = {"run", book, "--select", "A1"};
            args.insert(args.end(), steps.begin(), steps.end());
            args.insert(args.end(), out.begin(), out.end());
            Result failed = Xlhost(args);
            EXPECT_EQ(failed.rc, 1) << what;
            EXPECT_EQ(failed.out, "") << what;
            // It said "nothing was written to  as the run failed", naming no file.
            EXPECT_NE(failed.err.find("xlhost: nothing was written to the standard output as the "
                                      "run failed.\n"),
                      std::string::npos)
                << what << ": " << failed.err;
        }
    };
    expectNoSheet({}, "an add-in that failed to load");
    RegisterWorkingTestAddIn();
    for (const std::vector<std::string>& steps : kFailures) expectNoSheet(steps, steps[1]);
}

// A folder, a pipe, a device and a file that cannot be read were all "could not be found".
TEST(Xlhost, AWorkbookThatIsNoReadableFileIsNamedForWhatItIs) {
    const std::string pipe = (qiptest::Home() / "pipe.csv").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::pair<std::string, std::string> cases[] = {
        {qiptest::Home().string(), "it is a folder, not a file"},
        {pipe, "it is a pipe, not a file"},
        {"/dev/zero", "it is a device, not a file"},
        {(qiptest::Home() / "none.csv").string(), "'none.csv' could not be found"},
    };
    for (const auto& [path, said] : cases) {
        Result r = Xlhost({"run", path});
        EXPECT_EQ(r.rc, 1) << path;
        EXPECT_NE(r.err.find("cannot open " + path + ": " + said), std::string::npos) << r.err;
    }
    if (!qiptest::UnprivilegedChildrenWork()) GTEST_SKIP() << "file modes do not bind here";
    const std::string locked = WriteCsv("locked.csv", "1\n");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    qiptest::ChildLimits unprivileged;
    unprivileged.unprivileged = true;
    Result r = qiptest::RunProcess(XLHOST, {"run", locked}, unprivileged);
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("cannot open " + locked + ": it cannot be read: Permission denied"),
              std::string::npos)
        << r.err;
}

// Registering said "ActiveX component can't create object" or gave a bare result code.
TEST(Xlhost, RegisterSaysWhichLibraryFailedAndWhy) {
    const std::string text = WriteCsv("notes.so", "not a library\n");
    Result r = Xlhost({"register", (qiptest::Home() / "missing.so").string(), text});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("cannot register " + (qiptest::Home() / "missing.so").string() +
                         ": the library could not be loaded: cannot open shared object file: No "
                         "such file or directory."),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("cannot register " + text + ": the library could not be loaded: "),
              std::string::npos)
        << r.err;
    // A registry that cannot be written: the add-in's registration is refused, named with why.
    const std::string registry = (qiptest::Home() / "config/qip/registry.reg").string();
    std::filesystem::create_directories(qiptest::Home() / "config/qip");
    ASSERT_EQ(mkfifo(registry.c_str(), 0600), 0);
    Result refused = Xlhost({"register", XL_TESTADDIN});
    EXPECT_EQ(refused.rc, 1);
    EXPECT_NE(refused.err.find(std::string("registering ") + XL_TESTADDIN +
                               " failed: the registry did not take its registration (" + registry +
                               " is a pipe, not a file); nothing of it was registered."),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.err.find("ActiveX"), std::string::npos) << refused.err;
    // Nor is a pipe in its place a registry without add-ins.
    Result eval = Xlhost({"eval", "=1"});
    EXPECT_NE(eval.err.find("the registry cannot be used: " + registry + " is a pipe, not a file"),
              std::string::npos)
        << eval.err;
    EXPECT_EQ(eval.err.find("no add-in is registered"), std::string::npos) << eval.err;
}

// An answer with no button of its box was given all the same: Cancel to a Yes/No question went
// on as Yes. It stops the run as a usage error: the box takes the answer closing it gives, the
// rest of the run is not done, and nothing is written.
TEST(Xlhost, AnAnswerTheBoxHasNoButtonForStopsTheRun) {
    RegisterWorkingTestAddIn();
    const std::string book = WriteCsv("book.csv", "21\n");
    const std::string out = (qiptest::Home() / "out.csv").string();
    std::ofstream(out) << "kept\n";
    Result r = Xlhost({"run", book, "--select", "A1", "--click", "Double Cell", "--answer",
                       "Cancel", "--click", "Double Cell", "--answer", "Yes", "--out", out});
    EXPECT_EQ(r.rc, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("[QipXlTest] Double the active cell? -> No\nxlhost: --answer Cancel names "
                         "no button of \"Double the active cell?\" [QipXlTest], which takes Yes "
                         "or No; the run stopped there (see \"xlhost --help\")\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Count(r.err, "Double the active cell?"), 2u)
        << "the second click was made: " << r.err;
    EXPECT_EQ(qiptest::ReadTextFile(out), "kept\n");
}

// The data update notice came up in a run and was closed without a word.
TEST(Xlhost, TheDataUpdateNoticeShownWithoutStepsIsNamed) {
    qiptest::InstallFixtureDatabases("full");  // older than six months by the clock of any run
    ASSERT_EQ(Xlhost({"register"}).rc, 0);
    const std::string book = WriteCsv("book.csv", "ZIP\n10001\n");
    const std::vector<std::string> getData = {
        "run", book, "--select", "A2", "--click", "QIPLarkspan", "--press", "frmMain.cmdCancel"};
    Result r = Xlhost(getData);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("xlhost: the form frmDataWarn (\"Zip Code Database Update Available\") "
                         "was shown with no step left for it and was closed"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Count(r.err, "was shown with no step"), 1u) << r.err;
    // Pressed by a step, it is the user's doing and needs no word.
    std::vector<std::string> pressed = getData;
    pressed.insert(pressed.end(), {"--press", "frmDataWarn.Command1"});
    Result quiet = Xlhost(pressed);
    EXPECT_EQ(quiet.rc, 0) << quiet.err;
    EXPECT_EQ(quiet.err.find("frmDataWarn"), std::string::npos) << quiet.err;
}

// A formula dialog whose OK failed (a formula into part of an array) hid as it does for the user,
// and the run ended as a success.
TEST(Xlhost, AFormulaDialogThatWritesNoFormulaFailsTheRun) {
    qiptest::InstallFixtureDatabases("full");
    ASSERT_EQ(Xlhost({"register"}).rc, 0);
    const std::string book = WriteCsv("book.csv", "ZIP,List\n10001\n90210\n02138\n");
    Result r = Xlhost({"run",       book,
                       "--select",  "B2",
                       "--click",   "QIPLarkspan Functions.../Insert QIPZipList Function",
                       "--set",     "frmInsertZipList.cmbState=CALIFORNIA",
                       "--set",     "frmInsertZipList.txtNumber=3",
                       "--set",     "frmInsertZipList.cmbResultOut=Array Formula",
                       "--press",   "frmInsertZipList.cmdOK",
                       "--select",  "C2",
                       "--click",   "QIPLarkspan Functions.../Insert QIPDistance Function",
                       "--set",     "frmInsertZipCodeDistanceData.txtZipCode1=A3",
                       "--set",     "frmInsertZipCodeDistanceData.txtZipCode2=10001",
                       "--press",   "frmInsertZipCodeDistanceData.cmdOK",
                       "--press",   "frmDataWarn.Command1",
                       "--formulas"});
    EXPECT_EQ(r.rc, 1) << r.err;
    EXPECT_NE(r.err.find("xlhost: the formula of frmInsertZipCodeDistanceData was not written: "
                         "You can't change part of an array."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
}

// A dialog whose own check refused its OK ("You must enter two zip codes") was cancelled, and the
// run ended as a success with its output written. An OK that goes through after the user
// mended the entry is no failure.
TEST(Xlhost, AnOKRefusedByTheDialogsCheckFailsTheRun) {
    qiptest::InstallFixtureDatabases("full");
    ASSERT_EQ(Xlhost({"register"}).rc, 0);
    const std::string book = WriteCsv("book.csv", "ZIP,Miles\n10001\n");
    const std::string out = (qiptest::Home() / "out.csv").string();
    std::ofstream(out) << "kept\n";
    std::vector<std::string> args = {
        "run",      book,
        "--select", "B2",
        "--click",  "QIPLarkspan Functions.../Insert QIPDistance Function",
        "--press",  "frmDataWarn.Command1",
        "--set",    "frmInsertZipCodeDistanceData.txtZipCode1=A2",
        "--press",  "frmInsertZipCodeDistanceData.cmdOK",
        "--answer", "OK"};
    std::vector<std::string> refused = args;
    refused.insert(refused.end(), {"--out", out});
    Result r = Xlhost(refused);
    EXPECT_EQ(r.rc, 1) << r.err;
    EXPECT_NE(
        r.err.find("xlhost: frmInsertZipCodeDistanceData.cmdOK was refused by the dialog's "
                   "own check (\"[Missing Required Data] You must enter two Zip (Postal Codes) in "
                   "order to continue.\"), and the dialog was cancelled with nothing done.\n"),
        std::string::npos)
        << r.err;
    EXPECT_EQ(qiptest::ReadTextFile(out), "kept\n");
    std::vector<std::string> mended = args;
    mended.insert(mended.end(), {"--set", "frmInsertZipCodeDistanceData.txtZipCode2=10001",
                                 "--press", "frmInsertZipCodeDistanceData.cmdOK", "--formulas"});
    Result ok = Xlhost(mended);
    EXPECT_EQ(ok.rc, 0) << ok.err;
    EXPECT_EQ(ok.out, "ZIP,Miles\n10001,\"=QIPDistance(A2,\"\"10001\"\")\"\n") << ok.out;
}

// After a failed step the rest still ran: Get Data after a --select of a sheet that is not there
// worked on the cell selected before, and a dialog's OK ran after a step in it had failed.
TEST(Xlhost, AFailedStepStopsTheRunAtOnce) {
    qiptest::InstallFixtureDatabases("full");
    ASSERT_EQ(Xlhost({"register"}).rc, 0);
    const std::string csv = "ZIP\n10001\n";
    const std::string book = WriteCsv("book.csv", csv);
    // A failed run prints no sheet: a picture the dialog's later step saves shows whether the
    // steps after the failure ran.
    const std::string shown = (qiptest::Home() / "shown.png").string();
    const std::vector<std::string> getData = {"--click",    "QIPLarkspan",
                                              "--press",    "frmDataWarn.Command1",
                                              "--set",      "frmMain.ListView1=City",
                                              "--press",    "frmMain.cmdAdd",
                                              "--snapshot", "frmMain=" + shown,
                                              "--press",    "frmMain.cmdOK"};
    const std::vector<std::string> failures[] = {
        {"--select", "Nosuch!A2"},
        {"--select", "A2", "--set", "frmMain.ListView1=Nosuch"},
    };
    for (const std::vector<std::string>& failure : failures) {
        std::vector<std::string> args = {"run", book};
        args.insert(args.end(), failure.begin(), failure.end());
        args.insert(args.end(), getData.begin(), getData.end());
        std::filesystem::remove(shown);
        Result r = Xlhost(args);
        EXPECT_EQ(r.rc, 1) << failure.back();
        EXPECT_EQ(r.out, "") << failure.back();
        EXPECT_FALSE(std::filesystem::exists(shown)) << failure.back() << ": " << r.err;
        EXPECT_EQ(r.err.find("Headings Will Not Fit"), std::string::npos) << r.err;
    }
}

// Automation texts ("Method 'Range' of object '_Global' failed"), a form that "closed before"
// steps when it never opened, and a #NAME? without a reason.
TEST(Xlhost, MistakesAreNamedInTheUsersWords) {
    RegisterWorkingTestAddIn();
    const std::string book = WriteCsv("book.csv", "21\n");
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--select", "A0"},
         "--select A0 failed: \"A0\" is neither a cell or block of the sheet (such as A2 or "
         "A2:C9) nor a name the workbook defines."},
        {{"--select", "book!"},
         "--select book! failed: \"book!\" names a sheet but no cell: write the cell after \"!\", "
         "as in book!A2."},
        {{"--select", "book!A0"}, "--select book!A0 failed: \"A0\" is neither a cell"},
        {{"--snapshot", "frmMain.cmdOK=x.png"},
         "the form frmMain was never shown; its steps were not used."},
        {{"--snapshot", "frmMain=x.png"},
         "the form frmMain was never shown; its steps were not used."},
        {{"--answer", "OK"}, "1 answer(s) were not used"},
    };
    for (const auto& [steps, said] : cases) {
        std::vector<std::string> args = {"run", book};
        args.insert(args.end(), steps.begin(), steps.end());
        Result r = Xlhost(args);
        EXPECT_EQ(r.rc, 1) << steps[1];
        EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Method '"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("closed before them"), std::string::npos) << r.err;
    }
    Result sum = Xlhost({"eval", "=SUM(1,2)", "=Twice(2)"});
    EXPECT_EQ(sum.rc, 1);
    EXPECT_EQ(sum.out, "#NAME?\n4\n");
    EXPECT_NE(sum.err.find("xlhost: formula 1: =SUM(1,2) gives #NAME?: this host does not evaluate "
                           "the function SUM (it evaluates the add-ins' functions only).\n"),
              std::string::npos)
        << sum.err;
}

// "--out=FILE" was an unknown argument; GNU tools take an option's value after "=".
TEST(Xlhost, AnOptionsValueMayFollowAnEqualsSign) {
    RegisterWorkingTestAddIn();
    const std::string book = WriteCsv("book.csv", "21\n");
    const std::string out = (qiptest::Home() / "out.csv").string();
    Result r =
        Xlhost({"run", book, "--select=A1", "--click=Double Cell", "--answer=Yes", "--out=" + out});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(qiptest::ReadTextFile(out), "42\n");
    for (const char* wrong : {"--formulas=yes", "--bogus=1"}) {
        Result usage = Xlhost({"run", book, wrong});
        EXPECT_EQ(usage.rc, 2) << wrong;
        EXPECT_NE(usage.err.find(wrong), std::string::npos) << usage.err;
    }
    // The help's first paragraph tells what run writes, the .xlsx among it.
    Result help = Xlhost({"help", "run"});
    const size_t from = help.out.find("Opens the workbook");
    const std::string first = help.out.substr(from, help.out.find("WORKBOOK is told") - from);
    EXPECT_NE(first.find("OUT.xlsx"), std::string::npos) << first;
}

// A radius map written out as a CSV was lost without a word.
TEST(Xlhost, ACsvOutputSaysTheSheetsPictureIsNotInIt) {
    qiptest::InstallFixtureDatabases("no-canada");
    ASSERT_EQ(Xlhost({"register"}).rc, 0);
    const auto gazetteer =
        std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "QIPLarkspan/Gazetteer";
    std::filesystem::create_directories(gazetteer);
    for (const char* file : {"places.csv", "addresses.csv"})
        std::filesystem::copy_file(qiptest::FixtureGazetteer() / file, gazetteer / file);
    const std::string book = WriteCsv("book.csv", "02138\n");
    const std::vector<std::string> map = {
        "run",      book,
        "--select", "B1",
        "--click",  "QIPLarkspan Functions.../Insert QIPRadius Function",
        "--set",    "frmInsertZipCodeRadiusData.txtZipCode1=02138",
        "--set",    "frmInsertZipCodeRadiusData.cmbResultOut=Insert Radius Map",
        "--set",    "frmInsertZipCodeRadiusData.txtRadius=5",
        "--press",  "frmInsertZipCodeRadiusData.cmdOK"};
    const std::string out = (qiptest::Home() / "map.csv").string();
    for (const std::string& to : {out, std::string("-")}) {
        std::vector<std::string> args = map;
        args.insert(args.end(), {"--out", to});
        Result r = Xlhost(args);
        EXPECT_EQ(r.rc, 0) << r.err;
        const std::string where = to == "-" ? "the CSV output" : out;
        EXPECT_NE(r.err.find("xlhost: the sheet's picture is not in " + where +
                             ", a CSV of its texts; --out FILE.xlsx keeps it.\n"),
                  std::string::npos)
            << r.err;
    }
    // The .xlsx holds it: no word.
    std::vector<std::string> xlsx = map;
    xlsx.insert(xlsx.end(), {"--out", (qiptest::Home() / "map.xlsx").string()});
    Result kept = Xlhost(xlsx);
    EXPECT_EQ(kept.rc, 0) << kept.err;
    EXPECT_EQ(kept.err.find("picture"), std::string::npos) << kept.err;
}

// Makes a workbook with openpyxl, which writes formulas without their values and asks for them
// to be computed on opening; `cached` gives some of them the value a program that computes would
// have saved ("B1=42", an error value "B1=#NAME?"), and the book then asks for no computing, as
// that program's does.
Result OpenpyxlBook(const std::string& path, const std::vector<std::string>& cells,
                    const std::vector<std::string>& cached = {}) {
    std::vector<std::string> args = {"-c",
                                     "import sys, zipfile, openpyxl\n"
                                     "path, cells, cached = sys.argv[1], [], []\n"
                                     "for a in sys.argv[2:]:\n"
                                     "    (cached if a.startswith('v:') else cells).append(a)\n"
                                     "wb = openpyxl.Workbook()\n"
                                     "ws = wb.active\n"
                                     "for c in cells:\n"
                                     "    ref, value = c.split('=', 1)\n"
                                     "    ws[ref] = value if value.startswith('=') else "
                                     "(int(value) if value.isdigit() else value)\n"
                                     "wb.save(path)\n"
                                     "if cached:\n"
                                     "    parts = {}\n"
                                     "    with zipfile.ZipFile(path) as z:\n"
                                     "        for n in z.namelist(): parts[n] = z.read(n)\n"
                                     "    name = 'xl/worksheets/sheet1.xml'\n"
                                     "    xml = parts[name].decode()\n"
                                     "    for c in cached:\n"
                                     "        ref, value = c[2:].split('=', 1)\n"
                                     "        at = xml.index('<c r=\"%s\"' % ref)\n"
                                     "        if value.startswith('#'):  # an error value\n"
                                     "            xml = xml[:at + 2] + ' t=\"e\"' + xml[at + 2:]\n"
                                     "        v = xml.index('<v></v>', at)\n"
                                     "        xml = xml[:v] + '<v>%s</v>' % value + xml[v + 7:]\n"
                                     "    parts[name] = xml.encode()\n"
                                     "    book = 'xl/workbook.xml'\n"
                                     "    parts[book] = parts[book].replace(\n"
                                     "        b' fullCalcOnLoad=\"1\"', b'')\n"
                                     "    with zipfile.ZipFile(path, 'w') as z:\n"
                                     "        for n, b in parts.items(): z.writestr(n, b)\n",
                                     path};
    args.insert(args.end(), cells.begin(), cells.end());
    for (const std::string& c : cached) args.push_back("v:" + c);
    return qiptest::RunProcess("/usr/bin/python3", args);
}

// In a book without cached values (openpyxl's), =QIPZipCode(B2,"City") over B2 =RIGHT(A2,5),
// which this host does not evaluate, answered "ZipCode Not Found" from the empty B2: a definite
// wrong answer, kept in the output, exit 0. Such a formula now waits: it is kept without a value
// (an .xlsx asks the program that opens it to compute it) and named with the cell it waits on.
TEST(Xlhost, FormulasOverCellsWithoutValuesWaitForThem) {
    qiptest::InstallFixtureDatabases("full");
    ASSERT_EQ(Xlhost({"register"}).rc, 0);
    const std::string book = (qiptest::Home() / "book.xlsx").string();
    Result made = OpenpyxlBook(
        book, {"A1=ZIP", "A2=zip 02138", "B2==RIGHT(A2,5)", "C2==QIPZipCode(B2,\"City\")",
               "D2==QIPZipCode(C2,\"State\")", "E2==C2", "F2==QIPZipCode(\"02138\",\"City\")"});
    ASSERT_EQ(made.rc, 0) << made.err;
    Result r = Xlhost({"run", book});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "ZIP,,,,,\nzip 02138,,,,,CAMBRIDGE\n") << r.err;
    EXPECT_NE(r.err.find("xlhost: 3 formulas were not computed, as what they read comes from a "
                         "formula this host does not evaluate that holds no value"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(": Sheet!C2 (waits on B2), Sheet!D2 (waits on B2), Sheet!E2 (waits on "
                         "B2)\n"),
              std::string::npos)
        << r.err;
    // Kept without a value in the .xlsx, which asks for a full calculation on load.
    const std::string out = (qiptest::Home() / "out.xlsx").string();
    ASSERT_EQ(Xlhost({"run", book, "--out", out}).rc, 0);
    Result read = qiptest::RunProcess("/usr/bin/python3",
                                      {"-c",
                                       "import sys, openpyxl\n"
                                       "f = openpyxl.load_workbook(sys.argv[1])\n"
                                       "v = openpyxl.load_workbook(sys.argv[1], data_only=True)\n"
                                       "for ref in ('C2', 'D2', 'F2'):\n"
                                       "    print(ref, f.active[ref].value, v.active[ref].value)\n"
                                       "print(f.calculation.fullCalcOnLoad)\n",
                                       out});
    EXPECT_EQ(read.out,
              "C2 =QIPZipCode(B2,\"City\") None\nD2 =QIPZipCode(C2,\"State\") None\n"
              "F2 =QIPZipCode(\"02138\",\"City\") CAMBRIDGE\nTrue\n")
        << read.err;
}

// A CSV showed kept formulas' values as if they were current: B1 =A1*2 showed 42 after the run
// doubled A1, and a CSV field =1+1 showed nothing. Both are named, with what they read.
TEST(Xlhost, ACsvNamesKeptFormulasThatShowNoValueOrAnOldOne) {
    RegisterWorkingTestAddIn();
    const std::string book = (qiptest::Home() / "book.xlsx").string();
    Result made = OpenpyxlBook(book, {"A1=21", "B1==A1*2", "C1==B1+1", "D1==1+1", "E1==Z9*2"},
                               {"B1=42", "C1=43", "E1=0"});
    ASSERT_EQ(made.rc, 0) << made.err;
    Result r = Xlhost({"run", book, "--select", "A1", "--click", "Double Cell", "--answer", "Yes"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "42,42,43,,0\n");
    // The values they held are named for those that held one (not D1).
    EXPECT_NE(r.err.find("xlhost: 3 formulas were kept unevaluated as the workbook wrote them, "
                         "with the values it held (this host evaluates calls of add-in functions "
                         "only): Sheet!B1, Sheet!C1, Sheet!E1\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("xlhost: 3 formulas kept as the workbook wrote them show no value or an "
                         "old one in the CSV (this host does not evaluate them; a spreadsheet "
                         "program computes them): B1 (reads A1, which this run changed), C1 "
                         "(reads B1, which shows an old value), D1 (no value)\n"),
              std::string::npos)
        << r.err;
    // A kept formula the run replaced is named no more.
    Result replaced =
        Xlhost({"run", book, "--select", "B1", "--click", "Double Cell", "--answer", "Yes"});
    EXPECT_EQ(replaced.out, "21,84,43,,0\n");
    EXPECT_NE(replaced.err.find("xlhost: 2 formulas were kept unevaluated as the workbook wrote "
                                "them, with the values it held (this host evaluates calls of "
                                "add-in functions only): Sheet!C1, Sheet!E1\n"),
              std::string::npos)
        << replaced.err;
    // A CSV's own =1+1 likewise, which held no value; nothing to say for an .xlsx, which is
    // computed on opening.
    const std::string csv = WriteCsv("book.csv", "21,=1+1\n");
    Result fromCsv = Xlhost({"run", csv});
    EXPECT_EQ(fromCsv.err.find("kept unevaluated"), std::string::npos) << fromCsv.err;
    EXPECT_NE(fromCsv.err.find("1 formula kept as the workbook wrote it shows no value or an old "
                               "one in the CSV (this host does not evaluate it; a spreadsheet "
                               "program computes it): B1 (no value)\n"),
              std::string::npos)
        << fromCsv.err;
    Result toXlsx = Xlhost({"run", csv, "--out", (qiptest::Home() / "out.xlsx").string()});
    EXPECT_EQ(toXlsx.rc, 0) << toXlsx.err;
    EXPECT_EQ(toXlsx.err.find("in the CSV"), std::string::npos) << toXlsx.err;
}

// A book of LibreOffice's holds #NAME? for the add-in calls, which this host computes anew as
// it opens the book: the kept formulas built on them printed their stale #NAME? unnamed.
TEST(Xlhost, ACsvNamesKeptFormulasOverCallsComputedAnew) {
    qiptest::InstallFixtureDatabases("full");
    ASSERT_EQ(Xlhost({"register"}).rc, 0);
    const std::string book = (qiptest::Home() / "book.xlsx").string();
    Result made = OpenpyxlBook(
        book, {"A1=ZIP", "A2=2138", "B2==qipzipcode(A2,\"City\")", "C2==B2&\"!\"", "D2==A2*1"},
        {"B2=#NAME?", "C2=#NAME?", "D2=2138"});
    ASSERT_EQ(made.rc, 0) << made.err;
    Result r = Xlhost({"run", book});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "ZIP,,,\n2138,CAMBRIDGE,#NAME?,2138\n");
    EXPECT_NE(r.err.find("xlhost: 1 formula kept as the workbook wrote it shows no value or an old "
                         "one in the CSV (this host does not evaluate it; a spreadsheet program "
                         "computes it): C2 (reads B2, which this host computed anew)\n"),
              std::string::npos)
        << r.err;
}

// Get Data on a ZIP code computed by a formula this host does not compute, in a book that holds
// no values for its formulas (openpyxl's, XlsxWriter's), ended with the add-in's "must contain a
// valid data index", blaming the list. The selected cell's formula, the one it waits on and the
// function this host does not compute are named, with what gives them values.
TEST(Xlhost, GetDataOnAFormulaWithoutAValueNamesIt) {
    qiptest::InstallFixtureDatabases("full");
    ASSERT_EQ(Xlhost({"register"}).rc, 0);
    const std::string book = (qiptest::Home() / "book.xlsx").string();
    const std::string values =
        ", and the workbook holds no value for it; opening the workbook in a spreadsheet program "
        "and saving it there gives its formulas values.\n";
    const std::pair<std::string, std::string> selected[] = {
        {"B2",
         "the selected cell B2 holds =RIGHT(A2,5), which has no value: this host does not "
         "compute the function RIGHT" +
             values},
        {"C2",
         "the selected cell C2 holds =QIPZipCode(B2,\"City\"), which has no value: it reads "
         "B2, which holds =RIGHT(A2,5) without a value, this host does not compute the "
         "function RIGHT" +
             values},
    };
    const std::string xlsxWriter =
        "import sys, xlsxwriter\n"
        "wb = xlsxwriter.Workbook(sys.argv[1])\n"
        "ws = wb.add_worksheet()\n"
        "ws.write('A1', 'ZIP')\n"
        "ws.write('A2', 'zip 02138')\n"
        "ws.write_formula('B2', '=RIGHT(A2,5)')\n"
        "ws.write_formula('C2', '=QIPZipCode(B2,\"City\")')\n"
        "wb.close()\n";
    for (const char* maker : {"openpyxl", "XlsxWriter"}) {
        Result made = std::string(maker) == "openpyxl"
                          ? OpenpyxlBook(book, {"A1=ZIP", "A2=zip 02138", "B2==RIGHT(A2,5)",
                                                "C2==QIPZipCode(B2,\"City\")"})
                          : qiptest::RunProcess("/usr/bin/python3", {"-c", xlsxWriter, book});
        ASSERT_EQ(made.rc, 0) << made.err;
        for (const auto& [cell, said] : selected) {
            Result r = Xlhost({"run", book, "--select", cell, "--click", "QIPLarkspan"});
            EXPECT_NE(r.err.find("must contain a valid data index"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("xlhost: " + said), std::string::npos) << maker << ": " << r.err;
        }
    }
}

// A name a sheet defines for itself was "neither a cell ... nor a name the workbook defines".
// --select takes names as Go To does: SHEET!NAME is that sheet's own, a bare name the active
// sheet's own before the workbook's, and the sheet the name's cells lie on is activated.
// A run of the book with --select `selection` ends refused, saying `said`.
void ExpectSelectRefused(const std::string& book, const std::string& selection,
                         const std::string& said) {
    Result r = Xlhost({"run", book, "--select", selection});
    EXPECT_EQ(r.rc, 1) << selection;
    EXPECT_NE(r.err.find("xlhost: --select " + selection + " failed: " + said + "\n"),
              std::string::npos)
        << r.err;
}

TEST(Xlhost, SelectTakesTheNamesOfASheetAsGoToDoes) {
    RegisterWorkingTestAddIn();
    const std::string book = (qiptest::Home() / "names.xlsx").string();
    Result made = qiptest::RunProcess(
        "/usr/bin/python3",
        {"-c",
         "import sys, openpyxl\n"
         "from openpyxl.workbook.defined_name import DefinedName\n"
         "wb = openpyxl.Workbook()\n"
         "for i, title in enumerate(['One', 'Two', 'My Three']):\n"
         "    ws = wb.active if i == 0 else wb.create_sheet()\n"
         "    ws.title = title\n"
         "    ws['A1'], ws['B2'], ws['C3'] = title, 1, 1\n"
         "names = [('Tax', 0, 'One!$B$2'), ('Tax', 1, 'Two!$C$3'), ('Tax', None, 'Two!$B$2'),\n"
         "         ('Far', 0, \"'My Three'!$C$3\"), ('Rate', 1, 'Two!$B$2'),\n"
         "         ('Pct', 0, '0.07'), ('Vat', None, '0.2'), ('Book', None, \"'My Three'!$C$3\")]\n"
         "for name, sheet, to in names:  # sheet: its place, None for the workbook's\n"
         "    wb.defined_names.append(DefinedName(name, localSheetId=sheet, attr_text=to))\n"
         "wb.save(sys.argv[1])\n",
         book});
    ASSERT_EQ(made.rc, 0) << made.err;
    // The active sheet as CSV after its active cell was doubled.
    const std::string oneB2 = "One,,\n,2,\n,,1\n", twoB2 = "Two,,\n,2,\n,,1\n",
                      twoC3 = "Two,,\n,1,\n,,2\n", threeC3 = "My Three,,\n,1,\n,,2\n";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"One!Tax"}, oneB2},
        {{"Tax"}, oneB2},  // the active sheet's own, not the workbook's
        {{"Two!Tax"}, twoC3},
        {{"Two!A1", "Tax"}, twoC3},
        {{"'My Three'!A1", "Tax"}, twoB2},  // the workbook's, on another sheet
        {{"Far"}, threeC3},                 // One's own, on another sheet
        {{"TWO!rate"}, twoB2},
        {{"One!Book"}, threeC3},  // the workbook's, after a sheet that has no Book of its own
    };
    for (const auto& [selections, shown] : cases) {
        std::vector<std::string> args = {"run", book};
        for (const std::string& s : selections) args.insert(args.end(), {"--select", s});
        args.insert(args.end(), {"--click", "Double Cell", "--answer", "Yes"});
        Result r = Xlhost(args);
        EXPECT_EQ(r.rc, 0) << selections.back() << ": " << r.err;
        EXPECT_EQ(r.out, shown) << selections.back();
    }
    const std::pair<std::string, std::string> mistakes[] = {
        {"Rate", "\"Rate\" is a name of the sheet \"Two\" alone: select it as Two!Rate."},
        {"One!Rate", "\"Rate\" is a name of the sheet \"Two\" alone: select it as Two!Rate."},
        {"Pct", "The name \"Pct\" refers to =0.07, which is no cell or block of cells to select."},
        {"Vat", "The name \"Vat\" refers to =0.2, which is no cell or block of cells to select."},
    };
    for (const auto& [selection, said] : mistakes) ExpectSelectRefused(book, selection, said);
}

// --select on a hidden sheet made it the active one, which a spreadsheet program cannot do: it is
// refused naming the sheet, whether named or reached through a defined name. The sheets stay
// hidden in the .xlsx.
TEST(Xlhost, SelectRefusesAHiddenSheet) {
    RegisterWorkingTestAddIn();
    const std::string book = (qiptest::Home() / "hidden.xlsx").string();
    Result made = qiptest::RunProcess(
        "/usr/bin/python3",
        {"-c",
         "import sys, openpyxl\n"
         "from openpyxl.workbook.defined_name import DefinedName\n"
         "wb = openpyxl.Workbook()\n"
         "wb.active.title = 'Shown'\n"
         "wb.create_sheet('Hid').sheet_state = 'hidden'\n"
         "wb.create_sheet('Deep').sheet_state = 'veryHidden'\n"
         "wb.defined_names.append(DefinedName('There', attr_text='Deep!$B$2'))\n"
         "wb.save(sys.argv[1])\n",
         book});
    ASSERT_EQ(made.rc, 0) << made.err;
    const std::pair<std::string, std::string> refused[] = {
        {"Hid!A1", "The sheet \"Hid\" is hidden"},
        {"Deep!B2", "The sheet \"Deep\" is very hidden"},
        {"There", "The sheet \"Deep\" is very hidden"},
    };
    for (const auto& [selection, said] : refused)
        ExpectSelectRefused(book, selection, said + ", and a hidden sheet cannot be activated.");
    const std::string out = (qiptest::Home() / "out.xlsx").string();
    Result r = Xlhost({"run", book, "--select", "Shown!B2", "--out", out});
    ASSERT_EQ(r.rc, 0) << r.err;
    Result states =
        qiptest::RunProcess("/usr/bin/python3", {"-c",
                                                 "import sys, openpyxl\n"
                                                 "for ws in openpyxl.load_workbook(sys.argv[1]):\n"
                                                 "    print(ws.title, ws.sheet_state)\n",
                                                 out});
    EXPECT_EQ(states.out, "Shown visible\nHid hidden\nDeep veryHidden\n") << states.err;
}

}  // namespace
