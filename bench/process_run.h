#pragma once
// A program run as a whole process, for the benchmarks that time one: its exit status, wall
// time, processor time (user and system) and peak memory; a file's bytes, to check what it
// wrote; a home of its own for the runs; the median of the runs' figures; and a temporary
// folder of the benchmark's own.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace qipbench {

struct ProcessRun {
    int status = -1;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    double peakMB = 0;
};

// Runs args[0] (a path, else found on the PATH) with the rest as its arguments, standard input
// from `in` (inherited when empty), standard output to `out` and errors to /dev/null.
inline ProcessRun RunProcess(const std::vector<std::string>& args, const std::string& in = "",
                             const std::string& out = "/dev/null") {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!in.empty()) posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ProcessRun run;
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        rusage use{};
        wait4(pid, &run.status, 0, &use);
        auto secs = [](const timeval& t) {
            return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
        };
        run.cpuSeconds = secs(use.ru_utime) + secs(use.ru_stime);
        run.peakMB = static_cast<double>(use.ru_maxrss) / 1024;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    run.wallSeconds = static_cast<double>(end.tv_sec - start.tv_sec) +
                      static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

// A temporary folder of the benchmark's own ("/tmp/PREFIX_XXXXXX"), which its runs take as their
// home (the registry and the data folder); "" when it cannot be made.
inline std::string MakeHome(const std::string& prefix) {
    std::string dir = "/tmp/" + prefix + "_XXXXXX";
    if (!mkdtemp(dir.data())) return "";
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    return dir;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// A new folder /tmp/NAME_XXXXXX, also the configuration home (registry) of the programs run
// from here on, removed with all it holds as the program ends; "" when it cannot be made.
inline std::string OwnFolder(const std::string& name) {
    static std::string made;
    std::string pattern = "/tmp/" + name + "_XXXXXX";
    if (!mkdtemp(pattern.data())) return "";
    made = pattern;
    std::atexit([] { std::filesystem::remove_all(made); });
    setenv("XDG_CONFIG_HOME", made.c_str(), 1);
    return made;
}

}  // namespace qipbench
