#include "tests/support/child_process.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/test_home.h"

namespace qiptest {
namespace {

std::string Quote(const std::string& s) {
    std::string o = "'";
    for (char ch : s) {
        if (ch == '\'') o += "'\\''";
        else o += ch;
    }
    return o + "'";
}

}  // namespace

std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input) {
    std::string home = Home().string();
    std::string in = home + "/stdin.txt", out = home + "/stdout.txt", err = home + "/stderr.txt";
    std::ofstream(in) << input;
    std::string cmd = Quote(program);
    for (const auto& a : args) cmd += " " + Quote(a);
    cmd += " <" + Quote(in) + " >" + Quote(out) + " 2>" + Quote(err);
    int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadTextFile(out), ReadTextFile(err)};
}

ProcessResult RunShell(const std::string& commandLine, const std::string& input) {
    return RunProcess("/bin/sh", {"-c", commandLine}, input);
}

}  // namespace qiptest
