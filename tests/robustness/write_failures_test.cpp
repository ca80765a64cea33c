// Every write path against a full disk (a file size limit, its signal ignored) and a read-only
// folder: each fails with a message that names what failed (exit 1 for a program) and leaves
// every file byte for byte as it was (with a read-only folder: every file in it), with no
// temporary file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/unzip/unzip.h"
#include "tests/fixtures/fixture_db.h"
#include "tests/platform/unzip/make_zip.h"
#include "tests/robustness/home_files.h"
#include "tests/support/child_process.h"
#include "tests/support/test_home.h"

namespace {

namespace fs = std::filesystem;
using qiptest::ChildLimits;
using qiptest::ProcessResult;

using qiptest::home::At;
using qiptest::home::FakeSamplePackage;
using qiptest::home::Write;

// Every regular file under the home with its contents (the runner's input file aside).
std::map<std::string, std::string> Files() {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(qiptest::Home())) {
        if (!e.is_regular_file()) continue;
        std::string name = fs::relative(e.path(), qiptest::Home()).string();
        if (name != "stdin.txt") out[name] = qiptest::ReadTextFile(e.path().string());
    }
    return out;
}

// A workbook of a few kilobytes: its output is larger than the limit.
std::string Book() {
    std::string csv = "ZIP,Name\n";
    for (int i = 0; i < 300; ++i)
        csv += std::to_string(10000 + i) + ",place " + std::to_string(i) + "\n";
    return csv;
}

// A user's .xlsx of a few kilobytes: written as .xlsx, it is edited in place.
std::string UserBook() {
    return (qiptest::SourceDir() / "tests/fixtures/books/zips.xlsx").string();
}

void Register() {
    ASSERT_EQ(qiptest::RunProcess(XLHOST, {"register"}).rc, 0);
}

ProcessResult Xlhost(const std::vector<std::string>& args, const ChildLimits& limits) {
    return qiptest::RunProcess(XLHOST, args, limits);
}

int Unzip() {
    std::string zip = At("a.zip"), out = At("unzipped");
    unzip::DCL options{};
    options.noflag = 1;
    options.lpszZipFN = zip.c_str();
    options.lpszExtractDir = out.c_str();
    unzip::USERFUNCTIONS callbacks{};
    callbacks.print = [](const char* text, uint32_t length) {
        std::fwrite(text, 1, length, stderr);
        std::fputc('\n', stderr);
        return 0;
    };
    return unzip::Wiz_SingleEntryUnzip(0, nullptr, 0, nullptr, &options, &callbacks) == 1 ? 0 : 1;
}

struct WritePath {
    std::string name;
    std::function<void()> prepare;  // the inputs and the files that must stay as they are
    std::string folder;             // where it writes: made read-only for the read-only case
    std::function<ProcessResult(const ChildLimits&)> write;
    std::string names;  // what the message names
};

std::vector<WritePath> Paths() {
    return {
        {"the registry (registering the add-ins)", Register, "config/qip",
         [](const ChildLimits& l) {
             // Another edition of the route planner: values change, so the registry is written.
             return qiptest::RunProcess("/usr/bin/env",
                                        {"QIP_ROUTE_PLANNER=EU", XLHOST, "register"}, l);
         },
         "registering"},
        {"the settings store (Get Data's settings)",
         [] {
             qiptest::InstallFixtureDatabases("full");
             Register();
             Write("book.csv", Book());
         },
         "config/qip",
         [](const ChildLimits& l) {
             return Xlhost(
                 {"run", At("book.csv"), "--select", "A2", "--click", "QIPLarkspan", "--press",
                  "frmMain.cmdSettings", "--set", "frmMainSettings.chkUseFormatting=1", "--press",
                  "frmMainSettings.cmdOK", "--press", "frmMain.cmdCancel"},
                 l);
         },
         "registry"},
        {"xlhost run --out CSV",
         [] {
             Register();
             Write("book.csv", Book());
             Write("out/result.csv", "the user's earlier result\n");
         },
         "out",
         [](const ChildLimits& l) {
             return Xlhost({"run", At("book.csv"), "--out", At("out/result.csv")}, l);
         },
         "result.csv"},
        {"xlhost run --out xlsx",
         [] {
             Register();
             Write("book.csv", Book());
             Write("out/result.xlsx", "the user's earlier workbook\n");
         },
         "out",
         [](const ChildLimits& l) {
             return Xlhost({"run", At("book.csv"), "--out", At("out/result.xlsx")}, l);
         },
         "result.xlsx"},
        {"xlhost run .xlsx --out .xlsx (the book edited in place)",
         [] {
             Register();
             fs::copy_file(UserBook(), At("book.xlsx"));
             Write("out/result.xlsx", "the user's earlier workbook\n");
         },
         "out",
         [](const ChildLimits& l) {
             return Xlhost({"run", At("book.xlsx"), "--out", At("out/result.xlsx")}, l);
         },
         "result.xlsx"},
        {"a picture of a form (--snapshot)",
         [] {
             Register();
             Write("book.csv", Book());
             Write("out/form.png", "the user's earlier picture\n");
         },
         "out",
         [](const ChildLimits& l) {
             return Xlhost(
                 {"run", At("book.csv"), "--select", "A2", "--click", "QIPLarkspan", "--snapshot",
                  "frmMain=" + At("out/form.png"), "--press", "frmMain.cmdCancel"},
                 l);
         },
         "form.png"},
        {"qipdb build",
         [] {
             ASSERT_EQ(
                 qiptest::RunProcess(QIPDB, {"build", "--from", FIXTURE_SOURCES, "--to", At("db")})
                     .rc,
                 0);
         },
         "db",
         [](const ChildLimits& l) {
             return qiptest::RunProcess(QIPDB,
                                        {"build", "--from", FIXTURE_SOURCES, "--to", At("db")}, l);
         },
         "QIPZipData.mdb"},
        {"qipdb sample",
         [] {
             FakeSamplePackage();
             ASSERT_EQ(qiptest::RunProcess(QIPDB,
                                           {"sample", "--to", At("sample"), "--cache", At("cache")})
                           .rc,
                       0);
         },
         "sample",
         [](const ChildLimits& l) {
             return qiptest::RunProcess(
                 QIPDB, {"sample", "--to", At("sample"), "--cache", At("cache")}, l);
         },
         "QIPZipData.mdb"},
        {"the unzip layer's temporary files",
         [] {
             std::string noise;
             for (uint32_t i = 0, x = 7; i < 6000; ++i)
                 noise += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
             qiptest::MakeZip(At("a.zip"), {{.name = "data.txt", .content = noise}});
             Write("unzipped/data.txt", "the user's earlier file\n");
         },
         "unzipped", [](const ChildLimits& l) { return qiptest::RunInChild(Unzip, l); },
         "data.txt"},
    };
}

// Runs each path under the limits and checks what it left.
void TryEveryPath(const ChildLimits& limits, bool readOnly) {
    for (const WritePath& path : Paths()) {
        SCOPED_TRACE(path.name);
        path.prepare();
        if (::testing::Test::HasFatalFailure()) return;
        fs::create_directories(At(path.folder));
        const auto before = Files();
        if (readOnly) fs::permissions(At(path.folder), fs::perms(0555));
        ProcessResult r = path.write(limits);
        if (readOnly) fs::permissions(At(path.folder), fs::perms(0755));
        EXPECT_EQ(r.rc, 1) << r.err;
        EXPECT_NE(r.err.find(path.names), std::string::npos) << r.err;
        const auto after = Files();
        for (const auto& [name, bytes] : before) {
            // With a read-only folder the other files may take the changes the run makes.
            if (readOnly && name.rfind(path.folder + "/", 0) != 0) continue;
            auto it = after.find(name);
            if (it == after.end())
                ADD_FAILURE() << name << " is gone";
            else
                EXPECT_TRUE(it->second == bytes) << name << " changed";
        }
        for (const auto& [name, bytes] : after)
            EXPECT_TRUE(before.count(name)) << name << " was left behind";
        fs::remove_all(qiptest::Home() / "config");
        fs::create_directories(qiptest::Home() / "config");
        for (const auto& name : {"out", "db", "sample", "unzipped", "cache"})
            fs::remove_all(At(name));
    }
}

TEST(WriteFailures, FullDiskLeavesEveryFileAsItWas) {
    TryEveryPath({.fileSizeLimit = 1024}, false);
}

TEST(WriteFailures, ReadOnlyFolderLeavesEveryFileAsItWas) {
    const bool root = getuid() == 0;
    if (root && !qiptest::UnprivilegedChildrenWork())
        GTEST_SKIP() << "running as root without user namespaces: a read-only folder stops nothing";
    TryEveryPath({.unprivileged = root}, true);
}

// Under the shell's file size limit, with its signal as the shell leaves it: the host is not
// ended by the signal, the write fails, the user is told once that the limit was reached and
// where, and the old output stays whole with nothing beside it.
TEST(WriteFailures, TheFileSizeLimitIsToldAndEndsNothing) {
    qiptest::InstallFixtureDatabases("full");
    Register();
    Write("book.csv", Book());
    fs::copy_file(UserBook(), At("book.xlsx"));
    // The program's own output aside.
    auto userFiles = [] {
        auto files = Files();
        files.erase("stdout.txt");
        files.erase("stderr.txt");
        return files;
    };
    // A CSV written as CSV and as .xlsx, and a user's .xlsx edited in place.
    const std::pair<const char*, const char*> runs[] = {
        {"book.csv", "result.csv"}, {"book.csv", "result.xlsx"}, {"book.xlsx", "edited.xlsx"}};
    for (const auto& [input, name] : runs) {
        SCOPED_TRACE(name);
        const std::string out = At(std::string("out/") + name);
        Write(std::string("out/") + name, "the user's earlier result\n");
        const auto before = userFiles();
        const ProcessResult r = qiptest::RunShell("ulimit -f 2 && exec '" XLHOST "' run '" +
                                                  At(input) + "' --out '" + out + "'");
        EXPECT_EQ(r.rc, 1) << r.err;
        const std::string told = "the file size limit (ulimit -f) was reached writing " + out;
        const size_t at = r.err.find(told + "\n");
        EXPECT_NE(at, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(told, at + 1), std::string::npos) << "told twice:\n" << r.err;
        EXPECT_EQ(userFiles(), before);
    }
}

// A replaced output keeps the mode it had, not the one a new file would get.
TEST(Outputs, AReplacedOutputKeepsItsMode) {
    qiptest::InstallFixtureDatabases("full");
    Register();
    Write("book.csv", Book());
    const mode_t mask = umask(022);  // a new file would be readable by others
    for (const char* name : {"result.csv", "result.xlsx"}) {
        SCOPED_TRACE(name);
        const std::string out = At(std::string("out/") + name);
        Write(std::string("out/") + name, "the user's earlier result\n");
        fs::permissions(out, fs::perms(0600));
        const ProcessResult r = Xlhost({"run", At("book.csv"), "--out", out}, {});
        EXPECT_EQ(r.rc, 0) << r.err;
        EXPECT_NE(qiptest::ReadTextFile(out), "the user's earlier result\n");
        EXPECT_EQ(fs::status(out).permissions(), fs::perms(0600));
    }
    umask(mask);
}

}  // namespace
