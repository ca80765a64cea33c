#pragma once
// Runs a program as the user would, as a child process in the current test's home, with a text
// on its standard input; returns its exit code and what it printed.
#include <functional>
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

// Limits a child runs under.
struct ChildLimits {
    // The largest size a file may be written to, in bytes (-1: no limit). A write past it fails
    // with "File too large" as on a full disk; the signal it would raise is ignored.
    long long fileSizeLimit = -1;
    // In a user namespace of its own without privileges: file modes bind even when the tests run
    // as root (a read-only folder stays read-only).
    bool unprivileged = false;
};

// The program run under limits; its output is caught through pipes (a size limit does not stop it).
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const ChildLimits& limits, const std::string& input = "");
// A piece of this test run in a child process under limits: its return value is the exit code.
ProcessResult RunInChild(const std::function<int()>& body, const ChildLimits& limits = {});
// True when a child with `unprivileged` set cannot write into a read-only folder (false when
// this machine gives no user namespaces).
bool UnprivilegedChildrenWork();

std::string ReadTextFile(const std::string& path);

}  // namespace qiptest
