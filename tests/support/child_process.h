#pragma once
// Runs a program as the user would, as a child process in the current test's home, with a text
// on its standard input; returns its exit code and what it printed.
#include <string>
#include <vector>

namespace qiptest {

struct ProcessResult {
    int rc;  // exit code; -1 when the program did not exit normally
    std::string out, err;
};

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input = "");
// The same for a command line in the shell's syntax (quoting, redirections, variables).
ProcessResult RunShell(const std::string& commandLine, const std::string& input = "");

std::string ReadTextFile(const std::string& path);

}  // namespace qiptest
