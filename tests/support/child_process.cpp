/*
 * These helpers let tests run child processes and collect the exit code, standard output and
 * standard error. One RunProcess builds a quoted /bin/sh command line that redirects all three
 * streams through files in the test home and runs it with system; RunShell passes a line through
 * sh -c. The other RunProcess and RunInChild fork directly through Forked, which feeds the input
 * from a unique file or /dev/null and reads both outputs from pipes. Forked also applies the
 * requested limits: a new user namespace and a file size cap. UnprivilegedChildrenWork uses
 * RunInChild to probe whether such a child is refused a write into a read-only folder.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/test_home.h"

namespace qiptest {
namespace {

// Wraps the text in single quotes for the shell. Each embedded quote becomes '\'' (close, escaped
// quote, reopen), so it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string o = "'";
    for (char ch : s) {
        if (ch == '\'')
            o += "'\\''";
        else
            o += ch;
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
    // system returns a wait status; the exit code is taken only for a normal exit, and a child
    // killed by a signal gives -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadTextFile(out), ReadTextFile(err)};
}

ProcessResult RunShell(const std::string& commandLine, const std::string& input) {
    return RunProcess("/bin/sh", {"-c", commandLine}, input);
}

}  // namespace qiptest

namespace qiptest {
namespace {

// Runs start() in a forked child with its output on pipes and the limits set; collects both.
// The child does only what is safe after a fork of a process with threads unless start() does
// more (RunInChild), so that tests may run children from several threads at once.
ProcessResult Forked(const std::function<int()>& start, const ChildLimits& limits,
                     const std::string& input) {
    // Without input the child reads /dev/null. Otherwise mkstemp gives each call its own file, so
    // children started at the same time do not share one.
    std::string in = "/dev/null";
    if (!input.empty()) {
        std::string tmpl = (Home() / "stdin-XXXXXX").string();
        int fd = mkstemp(tmpl.data());
        if (fd < 0) return {-1, "", "cannot write the input"};
        close(fd);
        in = tmpl;
        std::ofstream(in, std::ios::binary) << input;
    }
    int out[2], err[2];
    // Close-on-exec keeps these pipe ends out of an exec'd program. The copies that dup2 makes
    // onto descriptors 1 and 2 do not carry the flag.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {-1, "", "pipe failed"};
    // Flushing before fork keeps output buffered in the parent from being written a second time by
    // the child's copy of the buffers.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(in.c_str(), O_RDONLY);
        dup2(fd, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // Exit code 125 reports that the new user namespace could not be entered.
        if (limits.unprivileged && unshare(CLONE_NEWUSER) != 0) _exit(125);
        if (limits.fileSizeLimit >= 0) {
            // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
            // child.
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{static_cast<rlim_t>(limits.fileSizeLimit),
                         static_cast<rlim_t>(limits.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        int rc = start();
        std::fflush(nullptr);
        // _exit skips the atexit handlers and static destructors inherited from the parent.
        _exit(rc);
    }
    // The parent must close its write ends, or read would never see end of file once the child
    // exits.
    close(out[1]);
    close(err[1]);
    ProcessResult result{-1, "", ""};
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int openPipes = 2;
    // Both pipes are drained together, so a child filling one pipe while the parent waits on the
    // other cannot block.
    while (openPipes > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --openPipes;
            }
        }
    }
    for (const pollfd& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    // rc stays -1 when fork failed or the child did not exit normally.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.rc = WEXITSTATUS(status);
    if (in != "/dev/null") unlink(in.c_str());
    return result;
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const ChildLimits& limits, const std::string& input) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return Forked(
        [&] {
            execv(program.c_str(), argv.data());
            // Reached only when execv fails.
            return 127;
        },
        limits, input);
}

ProcessResult RunInChild(const std::function<int()>& body, const ChildLimits& limits) {
    return Forked(body, limits, "");
}

bool UnprivilegedChildrenWork() {
    std::filesystem::path folder = Home() / "read-only-probe";
    std::filesystem::create_directories(folder);
    // Makes the folder read-only, so a create in it should fail with EACCES when the child has no
    // privileges that override permissions.
    chmod(folder.c_str(), 0555);
    ProcessResult r = RunInChild(
        [&] { return creat((folder / "x").c_str(), 0644) < 0 && errno == EACCES ? 0 : 1; },
        {.unprivileged = true});
    // Write permission is restored first so that remove_all can delete the folder.
    chmod(folder.c_str(), 0755);
    std::filesystem::remove_all(folder);
    return r.rc == 0;
}

}  // namespace qiptest
