// The conventions both programs share: one version, and help asked for in any of its forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/store.h"
#include "tests/support/child_process.h"

namespace {

using Result = qiptest::ProcessResult;

struct Program {
    std::string name, path;
    std::vector<std::string> commands;
};

const std::vector<Program>& Programs() {
    static const std::vector<Program> programs = {
        {"xlhost", XLHOST, {"register", "eval", "run", "menus"}},
        {"qipdb", QIPDB, {"build", "sample"}},
    };
    return programs;
}

TEST(CommandLine, BothProgramsPrintTheProjectsVersion) {
    for (const Program& p : Programs()) {
        Result r = qiptest::RunProcess(p.path, {"--version"});
        EXPECT_EQ(r.rc, 0) << p.name;
        EXPECT_EQ(r.out, p.name + " " + PROJECT_VERSION + "\n");
    }
    // The add-in tells the same version.
    EXPECT_EQ(std::to_string(qip::kAppVersionMajor) + "." + std::to_string(qip::kAppVersionMinor) +
                  "." + std::to_string(qip::kAppVersionRevision),
              PROJECT_VERSION);
}

TEST(CommandLine, HelpInEveryFormGivesTheSameText) {
    for (const Program& p : Programs()) {
        const Result all = qiptest::RunProcess(p.path, {"--help"});
        EXPECT_EQ(all.rc, 0) << p.name;
        EXPECT_EQ(all.out.rfind("Usage:\n", 0), 0u) << all.out;
        for (const std::vector<std::string>& form :
             std::vector<std::vector<std::string>>{{"help"}, {"-h"}}) {
            Result r = qiptest::RunProcess(p.path, form);
            EXPECT_EQ(r.rc, 0) << p.name << " " << form[0];
            EXPECT_EQ(r.out, all.out) << p.name << " " << form[0];
        }
        for (const std::string& c : p.commands) {
            const Result one = qiptest::RunProcess(p.path, {"help", c});
            EXPECT_EQ(one.rc, 0) << p.name << " help " << c;
            // The command's own usage, and no other command's.
            EXPECT_NE(one.out.find("  " + p.name + " " + c), std::string::npos) << one.out;
            for (const std::string& other : p.commands) {
                if (other == c) continue;
                EXPECT_EQ(one.out.find("  " + p.name + " " + other + " "), std::string::npos)
                    << p.name << " help " << c << " names " << other;
            }
            EXPECT_NE(all.out.find(one.out.substr(std::string("Usage:\n").size(), 40)),
                      std::string::npos)
                << "the help of " << c << " is part of the whole help";
            for (const std::vector<std::string>& form : std::vector<std::vector<std::string>>{
                     {c, "--help"}, {c, "-h"}, {"--help", c}, {c, "--to", "x", "--help"}}) {
                Result r = qiptest::RunProcess(p.path, form);
                EXPECT_EQ(r.rc, 0) << p.name << " " << form[0] << " " << form[1];
                EXPECT_EQ(r.out, one.out) << p.name << " " << form[0] << " " << form[1];
            }
        }
        // Help for a command that does not exist is a usage error, said as every usage error is;
        // so is an empty command, which is no request for the whole help.
        for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
                 {"help", "frobnicate"}, {"help", "run", "build"}, {"--version", "x"}, {"", "x"}}) {
            Result r = qiptest::RunProcess(p.path, wrong);
            EXPECT_EQ(r.rc, 2) << p.name << " " << wrong[0] << " " << wrong[1];
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
            EXPECT_NE(r.err.find(" (see \"" + p.name + " --help\")"), std::string::npos) << r.err;
        }
    }
}

}  // namespace

namespace {

// Standard input is read as a stream within a file's bounds: endless zeros end with a clear
// word, not with the memory used up.
TEST(CommandLine, StandardInputHasAFilesBounds) {
    Result r = qiptest::RunShell("head -c 1000000000 /dev/zero | '" + std::string(XLHOST) +
                                 "' run - --out -");
    EXPECT_EQ(r.rc, 1) << r.err;
    EXPECT_NE(r.err.find("'stdin' cannot be read as a CSV text"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("NUL"), std::string::npos) << r.err;
}

}  // namespace
