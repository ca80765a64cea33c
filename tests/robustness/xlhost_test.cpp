// xlhost with missing, odd and hostile command lines and inputs: bad usage exits with code 2 and
// one line pointing to --help, a failing command, formula or file with code 1 and a message; never
// a crash.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/fixture_db.h"
#include "tests/support/child_process.h"
#include "tests/support/test_home.h"

namespace {

using Result = qiptest::ProcessResult;

// Runs the XLHOST program with these arguments and feeds input to its standard input; the result
// carries the exit code and what the program wrote to standard output and standard error.
Result Xlhost(const std::vector<std::string>& args, const std::string& input = "") {
    return qiptest::RunProcess(XLHOST, args, input);
}

// Replaces any earlier file of that name under the test home with exactly these bytes. The full
// path is returned so it can go straight onto a command line.
std::string WriteFile(const std::string& name, const std::string& text) {
    const std::string path = (qiptest::Home() / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Renders a command line for failure messages, each argument cut to 30 characters and bracketed so
// the 100000-character arguments stay readable: {"run", "x"} gives "[run] [x] ".
std::string Args(const std::vector<std::string>& args) {
    std::string s;
    for (const auto& a : args) s += "[" + a.substr(0, 30) + "] ";
    return s;
}

// Every command line below is malformed: a missing or empty value, a form or control name with an
// empty side, an unknown or upper-case command, a stray argument, or an oversized word. Each must
// exit with code 2.
TEST(XlhostSweep, BadUsageExitsWithTwoAndOneLineOfHelp) {
    const std::string csv = WriteFile("a.csv", "1\n");
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{""},
                                               {"-"},
                                               {"--"},
                                               {"RUN"},
                                               {"run", "--out"},
                                               {"run", csv, "--out"},
                                               {"run", csv, "--set"},
                                               {"run", csv, "--set", ".="},
                                               {"run", csv, "--set", "F.=x"},
                                               {"run", csv, "--set", "F.C"},
                                               {"run", csv, "--set", ".C=x"},
                                               {"run", csv, "--press", "."},
                                               {"run", csv, "--press", "F."},
                                               {"run", csv, "--answer", ""},
                                               {"run", csv, "--click"},
                                               {"run", csv, "x"},
                                               {"eval", "--json", "--jsonx"},
                                               {std::string(100000, 'x')}}) {
        const Result r = Xlhost(args);
        EXPECT_EQ(r.rc, 2) << Args(args) << r.err;
        EXPECT_NE(r.err.find("xlhost --help"), std::string::npos) << Args(args);
        // The first newline in standard error must be its last character, so the message is
        // exactly one line ending in a newline.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << Args(args);
    }
}

// Each test starts with the full fixture databases installed and the add-ins registered; a failed
// register stops the test in SetUp.
class XlhostWithAddIns : public ::testing::Test {
  protected:
    void SetUp() override {
        qiptest::InstallFixtureDatabases("full");
        ASSERT_EQ(Xlhost({"register"}).rc, 0);
    }
};

// These command lines are well formed but name a missing or unusable file, a bad cell or menu
// path, or a broken formula. They must exit with code 1 and an "xlhost: " message, with no usage
// text, which tells them apart from bad usage.
TEST_F(XlhostWithAddIns, FailingFilesAndActionsExitWithOneAndAMessage) {
    const std::string csv = WriteFile("a.csv", "1,2\n");
    // A folder where the output file should be.
    const std::string folder = (qiptest::Home() / "folder.csv").string();
    std::filesystem::create_directory(folder);
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"register", "/nonexistent/lib.so"},
                                               {"register", ""},
                                               {"register", csv},
                                               {"run", "/nonexistent/book.csv"},
                                               {"run", ""},
                                               {"run", csv, "--select", ""},
                                               {"run", csv, "--select", "A0"},
                                               {"run", csv, "--select", std::string(100000, '$')},
                                               {"run", csv, "--click", ""},
                                               {"run", csv, "--click", "/"},
                                               {"run", csv, "--click", "//x//"},
                                               {"run", csv, "--out", folder},
                                               {"eval", "="},
                                               {"eval", "=" + std::string(100000, '(')}}) {
        const Result r = Xlhost(args);
        EXPECT_EQ(r.rc, 1) << Args(args) << r.err;
        EXPECT_NE(r.err.find("xlhost: "), std::string::npos) << Args(args);
        EXPECT_EQ(r.err.find("Usage:"), std::string::npos) << Args(args);
    }
}

// A registry file with a line it cannot read names the file and the line; the add-ins registered
// in the rest of it load.
TEST_F(XlhostWithAddIns, ARegistryFileWithALineItCannotReadIsNamed) {
    const std::string registry = (qiptest::Home() / "config/qip/registry.reg").string();
    std::ifstream in(registry);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(registry, std::ios::app) << "[HKEY_CURRENT_USER\\Half\n";
    // The lookup still answers, which shows the add-ins registered in the lines before the broken
    // one were loaded.
    const Result r = Xlhost({"eval", "=QIPZipCode(\"10001\",\"City\")"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "NEW YORK\n");
    EXPECT_NE(r.err.find("the registry file " + registry +
                         " has 1 line that cannot be read, the first line " +
                         std::to_string(std::count(text.begin(), text.end(), '\n') + 1) + ";"),
              std::string::npos)
        << r.err;
}

TEST_F(XlhostWithAddIns, HostileFormulasAndWorkbooksAreAnsweredLineByLine) {
    // One formula per line of standard input, odd ones among them; each gets its line.
    const std::string input = "=QIPZipCode(\"\xff\",\"\")\n=1e999\n" + std::string(1, '=') +
                              std::string(5000, '-') + "1\n" + "=QIPDistance(\"10001\",\"" +
                              std::string(100000, '"') + "\")\n" + "=DecimalSeparator()\n";
    // Some formulas fail, so the run as a whole exits with 1. The answer "." to the last line
    // shows that the lines after the hostile ones were still evaluated.
    const Result r = Xlhost({"eval", "--json"}, input);
    EXPECT_EQ(r.rc, 1) << r.err;
    EXPECT_NE(r.out.find("\".\""), std::string::npos) << r.out.substr(0, 300);

    // The workbook holds an unclosed formula call, an unclosed quote, empty fields and 3000 nested
    // parentheses. A run that evaluates formulas must still exit with 0.
    const std::string book = WriteFile(
        "odd.csv",
        "=QIPZipCode(\"10001\",\"City\"\n\"open,\n,,,\n=" + std::string(3000, '(') + "1\n");
    const Result run = Xlhost({"run", book, "--formulas"});
    EXPECT_EQ(run.rc, 0) << run.err;
}

}  // namespace
