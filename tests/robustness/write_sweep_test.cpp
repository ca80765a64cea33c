// Failures injected at every write: each writer runs again and again with its nth file operation
// (open, write, flush, rename, remove) failing, n = 1, 2, ... until it gets through. At every n
// the failure is reported, the old file is byte for byte what it was and no temporary file is
// left. Also: runs killed in the middle of a write leave nothing the next run keeps, and data
// files that are no regular files are refused instead of hanging the reader.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/system/file_writes.h"
#include "platform/unzip/unzip.h"
#include "tests/fixtures/fixture_db.h"
#include "tests/platform/unzip/make_zip.h"
#include "tests/robustness/home_files.h"
#include "tests/support/child_process.h"
#include "tests/support/test_home.h"
#include "tests/support/xlsx_package.h"

namespace {

namespace fs = std::filesystem;
using qiptest::ProcessResult;

const char* const kInjected = "failed on purpose";

using qiptest::home::At;
using qiptest::home::FakeSamplePackage;
using qiptest::home::Write;

std::string Read(const std::string& relative) {
    return qiptest::ReadTextFile(At(relative));
}

// The names of every file under the home (the runner's input file aside).
std::set<std::string> Names() {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(qiptest::Home())) {
        if (e.is_directory()) continue;
        std::string name = fs::relative(e.path(), qiptest::Home()).string();
        if (name != "stdin.txt") out.insert(name);
    }
    return out;
}

// A program run with the nth write on a file whose path holds part failing ("" for none).
ProcessResult RunFailing(const std::string& program, const std::vector<std::string>& args,
                         const std::string& failure) {
    std::vector<std::string> all = {"QIP_FAIL_WRITE=" + failure, program};
    all.insert(all.end(), args.begin(), args.end());
    return qiptest::RunProcess("/usr/bin/env", all);
}

// The same with the failure below the C libraries that write on their own (the .xlsx writer's zip
// code): the nth write or close of a stream they opened fails (library_writes.cpp). The failure's
// path part is of no use there. (The writer library's temporary files are the host's own, whose
// failures the system's seam makes: tests/platform/excel_files/patches_test.cpp fails each.)
ProcessResult RunLibraryFailing(const std::string& program, const std::vector<std::string>& args,
                                const std::string& failure) {
    std::vector<std::string> all;
    if (!failure.empty()) {
        const char* asan = std::getenv("ASAN_OPTIONS");
        all = {"LD_PRELOAD=" LIBRARY_WRITES,
               "QIP_FAIL_LIBRARY_WRITE=" + failure.substr(0, failure.rfind(':')),
               // The preloaded library comes before the sanitizer's run time.
               std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"};
    }
    all.push_back(program);
    all.insert(all.end(), args.begin(), args.end());
    return qiptest::RunProcess("/usr/bin/env", all);
}

// Killed by its signal (the runner's shell tells it as 128 and the signal).
bool Killed(const ProcessResult& r) {
    return r.rc == -1 || r.rc == 128 + 9;
}

std::string Book() {
    std::string csv = "ZIP,Name\n";
    for (int i = 0; i < 30; ++i)
        csv += std::to_string(10000 + i) + ",place " + std::to_string(i) + "\n";
    return csv;
}

void Register() {
    ASSERT_EQ(qiptest::RunProcess(XLHOST, {"register"}).rc, 0);
}

int Unzip() {
    std::string zip = At("a.zip"), out = At("unzipped");
    unzip::DCL options{};
    options.noflag = 1;
    options.lpszZipFN = zip.c_str();
    options.lpszExtractDir = out.c_str();
    unzip::USERFUNCTIONS callbacks{};
    callbacks.print = [](const char*, uint32_t) { return 0; };
    return unzip::Wiz_SingleEntryUnzip(0, nullptr, 0, nullptr, &options, &callbacks) == 1 ? 0 : 1;
}

struct Writer {
    std::string name;
    std::function<void()> prepare;  // the inputs and the old files
    std::string part;               // the failures count the operations on paths holding it
    std::vector<std::string> olds;  // the files that must stay as they were
    // The write with the failure given as QIP_FAIL_WRITE takes it.
    std::function<ProcessResult(const std::string& failure)> write;
    // How many operations the old files are checked for: a run that writes the registry again
    // and again goes on after one write failed, and the later writes change it (each whole; one
    // write alone is checked by RegistryWrite.FailsCleanlyAtEveryCall).
    long firstWrite = 1000;
    // The calls tried at most: a run that writes the registry a hundred times is tried with the
    // operations of its first write failing.
    long most = 1000;
    // For a writer whose library gets over some failures (the close of a temporary file of its
    // own, once its contents are in the package): a run that ends well must have written the
    // file whole, which this checks.
    std::function<void()> whole = nullptr;
};

// The workbook xlhost run --out wrote from Book() (out/result.xlsx), read with the tests' own zip
// reader: every part as in the one a run without a failure wrote (ref/result.xlsx), but for the
// times the properties give.
void WholeWorkbook() {
    const qiptest::XlsxPackage got(At("out/result.xlsx")), want(At("ref/result.xlsx"));
    EXPECT_EQ(got.Parts(), want.Parts());
    const std::regex times("<dcterms:(created|modified)[^>]*>[^<]*</dcterms:");
    for (const std::string& part : want.Parts())
        EXPECT_TRUE(std::regex_replace(got.Part(part), times, "") ==
                    std::regex_replace(want.Part(part), times, ""))
            << part << " differs";
}

ProcessResult GetDataSettings(const std::string& formatting, const std::string& failure) {
    return RunFailing(
        XLHOST,
        {"run", At("book.csv"), "--select", "A2", "--click", "QIPLarkspan", "--press",
         "frmMain.cmdSettings", "--set", "frmMainSettings.chkUseFormatting=" + formatting,
         "--press", "frmMainSettings.cmdOK", "--press", "frmMain.cmdCancel"},
        failure);
}

// The data, the add-ins and a workbook for xlhost run.
void HostAndBook() {
    qiptest::InstallFixtureDatabases("full");
    Register();
    Write("book.csv", Book());
}

std::vector<Writer> Writers() {
    return {
        {"the registry (registering the add-ins)",
         Register,
         "registry.reg",
         {"config/qip/registry.reg"},
         [](const std::string& f) {
             return RunFailing("/usr/bin/env", {"QIP_ROUTE_PLANNER=EU", XLHOST, "register"}, f);
         },
         0,
         6},
        {"the settings store (Get Data's settings)",
         [] {
             qiptest::InstallFixtureDatabases("full");
             Register();
             Write("book.csv", Book());
             // The run's own first writes (defaults) are made once beforehand.
             ASSERT_EQ(GetDataSettings("0", "").rc, 0);
         },
         "registry.reg",
         {"config/qip/registry.reg"},
         [](const std::string& f) { return GetDataSettings("1", f); },
         0,
         6},
        {"xlhost run --out CSV",
         [] {
             HostAndBook();
             Write("out/result.csv", "the user's earlier result\n");
         },
         "result.csv",
         {"out/result.csv"},
         [](const std::string& f) {
             return RunFailing(XLHOST, {"run", At("book.csv"), "--out", At("out/result.csv")}, f);
         }},
        {"xlhost run --out xlsx",
         [] {
             HostAndBook();
             Write("out/result.xlsx", "the user's earlier workbook\n");
         },
         "result.xlsx",
         {"out/result.xlsx"},
         [](const std::string& f) {
             return RunFailing(XLHOST, {"run", At("book.csv"), "--out", At("out/result.xlsx")}, f);
         }},
        {"xlhost run --out xlsx, inside the writer library",
         [] {
             HostAndBook();
             // The workbook a run without a failure writes, for WholeWorkbook.
             fs::create_directories(At("ref"));
             ASSERT_EQ(
                 RunFailing(XLHOST, {"run", At("book.csv"), "--out", At("ref/result.xlsx")}, "").rc,
                 0);
             Write("out/result.xlsx", "the user's earlier workbook\n");
         },
         "result.xlsx",
         {"out/result.xlsx"},
         [](const std::string& f) {
             return RunLibraryFailing(XLHOST,
                                      {"run", At("book.csv"), "--out", At("out/result.xlsx")}, f);
         },
         1000,
         1000,
         WholeWorkbook},
        {"a picture of a form (--snapshot)",
         [] {
             HostAndBook();
             Write("out/form.png", "the user's earlier picture\n");
         },
         "form.png",
         {"out/form.png"},
         [](const std::string& f) {
             return RunFailing(
                 XLHOST,
                 {"run", At("book.csv"), "--select", "A2", "--click", "QIPLarkspan", "--snapshot",
                  "frmMain=" + At("out/form.png"), "--press", "frmMain.cmdCancel"},
                 f);
         }},
        {"a picture of a menu (--menu)",
         [] {
             HostAndBook();
             Write("out/menu.png", "the user's earlier picture\n");
         },
         "menu.png",
         {"out/menu.png"},
         [](const std::string& f) {
             return RunFailing(XLHOST,
                               {"run", At("book.csv"), "--select", "A2", "--click", "QIPLarkspan",
                                "--set", "frmMain.ListView1=City", "--press", "frmMain.cmdAdd",
                                "--menu", "frmMain.ListView2=Add Blank=" + At("out/menu.png"),
                                "--press", "frmMain.cmdCancel"},
                               f);
         }},
        {"qipdb build",
         [] {
             ASSERT_EQ(
                 RunFailing(QIPDB, {"build", "--from", FIXTURE_SOURCES, "--to", At("db")}, "").rc,
                 0);
         },
         "QIPZipData.mdb",
         {"db/QIPZipData.mdb"},
         [](const std::string& f) {
             return RunFailing(QIPDB, {"build", "--from", FIXTURE_SOURCES, "--to", At("db")}, f);
         }},
        {"qipdb sample (the database)",
         [] {
             FakeSamplePackage();
             ASSERT_EQ(
                 RunFailing(QIPDB, {"sample", "--to", At("sample"), "--cache", At("cache")}, "").rc,
                 0);
         },
         "QIPZipData.mdb",
         {"sample/QIPZipData.mdb"},
         [](const std::string& f) {
             return RunFailing(QIPDB, {"sample", "--to", At("sample"), "--cache", At("cache")}, f);
         }},
        {"qipdb sample (the gazetteer)",
         [] {
             FakeSamplePackage();
             ASSERT_EQ(
                 RunFailing(QIPDB, {"sample", "--to", At("sample"), "--cache", At("cache")}, "").rc,
                 0);
             // Older files, so that a replacement shows.
             for (const auto& e : fs::directory_iterator(At("sample/Gazetteer")))
                 std::ofstream(e.path(), std::ios::app) << "# older\n";
         },
         "places.csv",
         {"sample/Gazetteer/places.csv"},
         [](const std::string& f) {
             return RunFailing(QIPDB, {"sample", "--to", At("sample"), "--cache", At("cache")}, f);
         }},
        {"the unzip layer's output",
         [] {
             std::string noise;
             for (uint32_t i = 0, x = 7; i < 6000; ++i)
                 noise += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
             qiptest::MakeZip(At("a.zip"), {{.name = "data.txt", .content = noise}});
             Write("unzipped/data.txt", "the user's earlier file\n");
         },
         "data.txt",
         {"unzipped/data.txt"},
         [](const std::string& f) {
             // In a child of this test: the failure is set in it, and told as a program would.
             return qiptest::RunInChild([f] {
                 long n = std::atol(f.c_str());
                 if (n > 0) sys::FailNthWrite(n, EIO, "data.txt");
                 int rc = Unzip();
                 if (sys::WriteFailureHappened()) std::fprintf(stderr, "%s\n", kInjected);
                 return rc;
             });
         }},
    };
}

// The calls tried: every one of the first ones, then every seventh, so that the long writes (the
// database engine's pages, one registry write after another) stay quick; the last is tried too.
long Next(long n) {
    return n < 12 ? n + 1 : n + 7;
}

// The failures and traces recorded so far in this test.
int Parts() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

// One test a writer, so that the runner can share them out among its processes.
class WriteSweep : public ::testing::TestWithParam<size_t> {};

TEST_P(WriteSweep, FailsCleanlyAtEveryCall) {
    const char* errors[] = {"ENOSPC", "EIO", "EACCES"};
    const auto writers = Writers();
    {
        const Writer& w = writers[GetParam()];
        SCOPED_TRACE(w.name);
        w.prepare();
        if (::testing::Test::HasFatalFailure()) return;
        std::map<std::string, std::string> olds;
        for (const std::string& name : w.olds) olds[name] = Read(name);
        if (w.olds.empty())
            for (const std::string& name : Names())
                if (name.find(w.part) != std::string::npos) olds[name] = Read(name);
        ASSERT_FALSE(olds.empty());
        const std::set<std::string> names = Names();
        const auto first = olds;
        const int partsBefore = Parts();
        long n = 1, last = 0, failures = 0;
        auto failed = [&](long m, const ProcessResult& r) {
            ++failures;
            if (r.rc == 0 && w.whole) {
                SCOPED_TRACE("call " + std::to_string(m) + " was got over");
                w.whole();
                for (auto& [name, bytes] : olds) bytes = Read(name);
                EXPECT_EQ(Names(), names) << "call " << m;
                return;
            }
            EXPECT_EQ(r.rc, 1) << "call " << m << "\n" << r.err;
            if (m <= w.firstWrite) {
                for (const auto& [name, bytes] : olds)
                    EXPECT_TRUE(Read(name) == bytes) << name << " changed at call " << m << "\n"
                                                     << r.err;
            }
            EXPECT_EQ(Names(), names) << "call " << m;
        };
        auto write = [&](long m) {
            return w.write(std::to_string(m) + ":" + errors[m % 3] + ":" + w.part);
        };
        for (;;) {
            ProcessResult r = write(n);
            if (r.err.find(kInjected) == std::string::npos) {
                // Past the last operation: the calls a step passed over are tried one by one,
                // against the files this run wrote.
                EXPECT_EQ(r.rc, 0) << r.err;
                for (auto& [name, bytes] : olds) bytes = Read(name);
                for (long m = last + 1; m < n; ++m) {
                    ProcessResult s = write(m);
                    if (s.err.find(kInjected) == std::string::npos) break;
                    failed(m, s);
                }
                break;
            }
            failed(n, r);
            if (Parts() > partsBefore || n >= w.most) break;
            last = n;
            n = Next(n);
        }
        EXPECT_GE(failures, 3) << "the writer's operations do not go through the seam";
        if (n >= w.most) return;
        // The successful run wrote the new contents.
        bool changed = false;
        for (const auto& [name, bytes] : first) changed = changed || Read(name) != bytes;
        EXPECT_TRUE(changed);
    }
}

// One registry write, in this process: every one of its operations failing in turn.
INSTANTIATE_TEST_SUITE_P(EveryWriter, WriteSweep, ::testing::Range(size_t(0), Writers().size()));

TEST(RegistryWrite, FailsCleanlyAtEveryCall) {
    ASSERT_TRUE(win::RegWriteString(win::HKEY_CURRENT_USER, "Software\\Sweep", "Value", "old"));
    const std::string file = win::test::RegistryFile();
    const std::string old = qiptest::ReadTextFile(file);
    const std::set<std::string> names = Names();
    long n = 1;
    for (; n < 20; ++n) {
        sys::FailNthWrite(n, ENOSPC, "registry.reg");
        bool written =
            win::RegWriteString(win::HKEY_CURRENT_USER, "Software\\Sweep", "Value", "new");
        if (!sys::WriteFailureHappened()) {
            EXPECT_TRUE(written);
            break;
        }
        EXPECT_FALSE(written) << n;
        EXPECT_EQ(win::RegistryFailedWrites().reason.rfind(file, 0), 0u) << n;
        EXPECT_EQ(qiptest::ReadTextFile(file), old) << n;
        EXPECT_EQ(Names(), names) << n;
        // What this process reads is what the file holds.
        EXPECT_EQ(win::RegReadString(win::HKEY_CURRENT_USER, "Software\\Sweep", "Value"), "old");
    }
    sys::FailNthWrite(0, 0);
    EXPECT_EQ(n, 6);  // the lock, the temporary file, its contents, its flush, the rename
    EXPECT_EQ(win::RegReadString(win::HKEY_CURRENT_USER, "Software\\Sweep", "Value"), "new");
}

// A run killed in the middle of a write: the next run leaves the folder as a clean run would.
TEST(Leftovers, TheNextRunRemovesWhatAKilledRunLeft) {
    auto build = [](const std::string& to, const std::string& failure) {
        return RunFailing(QIPDB, {"build", "--from", FIXTURE_SOURCES, "--to", At(to)}, failure);
    };
    ASSERT_EQ(build("clean", "").rc, 0);
    std::set<std::string> clean;
    for (const auto& e : fs::directory_iterator(At("clean")))
        clean.insert(e.path().filename().string());
    ASSERT_EQ(build("db", "").rc, 0);
    for (const char* kill : {"2:KILL:QIPZipData.mdb", "6:KILL:QIPZipData.mdb"})
        EXPECT_TRUE(Killed(build("db", kill))) << kill;
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(At("db")))
        left.insert(e.path().filename().string());
    EXPECT_GT(left.size(), clean.size());  // the killed runs' temporary files
    ASSERT_EQ(build("db", "").rc, 0);
    std::set<std::string> after;
    for (const auto& e : fs::directory_iterator(At("db")))
        after.insert(e.path().filename().string());
    EXPECT_EQ(after, clean);

    // A host killed while it wrote the registry.
    Register();
    auto registryFiles = [] {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(At("config/qip")))
            out.insert(e.path().filename().string());
        return out;
    };
    const std::set<std::string> before = registryFiles();
    EXPECT_TRUE(Killed(RunFailing("/usr/bin/env", {"QIP_ROUTE_PLANNER=EU", XLHOST, "register"},
                                  "2:KILL:registry.reg.tmp")));
    EXPECT_GT(registryFiles().size(), before.size());
    ProcessResult next = RunFailing(XLHOST, {"register"}, "");
    EXPECT_EQ(next.rc, 0) << next.err;
    EXPECT_EQ(registryFiles(), before);
}

// A replacement killed before its rename leaves its temporary file beside the file; the next run
// that writes in that folder removes it.
TEST(Leftovers, TheNextRunRemovesWhatAKilledReplacementLeft) {
    for (const Writer& w : Writers()) {
        if (w.name != "xlhost run --out CSV" && w.name != "xlhost run --out xlsx" &&
            w.name != "a picture of a form (--snapshot)" &&
            w.name != "qipdb sample (the gazetteer)")
            continue;
        SCOPED_TRACE(w.name);
        w.prepare();
        ASSERT_EQ(w.write("").rc, 0);
        const std::set<std::string> clean = Names();
        // Killed at the second operation on the file: its temporary file is made.
        EXPECT_TRUE(Killed(w.write("2:KILL:" + w.part)));
        EXPECT_GT(Names().size(), clean.size());
        ProcessResult next = w.write("");
        EXPECT_EQ(next.rc, 0) << next.err;
        EXPECT_EQ(Names(), clean);
    }
}

// A run ended by SIGTERM or SIGINT in the middle of a write removes its own temporary file before
// it ends: the folder is as it was without a next run.
TEST(Leftovers, ARunEndedByASignalLeavesNothingBehind) {
    const std::pair<const char*, const char*> runs[] = {
        {"xlhost run --out CSV", "2:TERM:result.csv"},
        {"xlhost run --out xlsx", "2:TERM:result.xlsx"},
        {"the registry (registering the add-ins)", "2:TERM:registry.reg.tmp"},
        {"xlhost run --out CSV", "2:INT:result.csv"},
    };
    for (const auto& [name, failure] : runs) {
        for (const Writer& w : Writers()) {
            if (w.name != name) continue;
            SCOPED_TRACE(w.name + " " + failure);
            w.prepare();
            const std::set<std::string> before = Names();
            std::map<std::string, std::string> olds;
            for (const std::string& old : w.olds) olds[old] = Read(old);
            const ProcessResult r = w.write(failure);
            const int signal =
                std::string(failure).find("TERM") != std::string::npos ? SIGTERM : SIGINT;
            EXPECT_TRUE(r.rc == -1 || r.rc == 128 + signal) << r.rc << r.err;
            EXPECT_EQ(Names(), before);
            for (const auto& [old, bytes] : olds) EXPECT_EQ(Read(old), bytes) << old;
        }
    }
}

// A pipe or a device in place of a data file is refused; nothing waits on it.
TEST(DataFiles, OnlyRegularFilesAreRead) {
    Register();
    // The workbook.
    ASSERT_EQ(mkfifo(At("book.csv").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", At("zero.csv"));
    for (const char* book : {"book.csv", "zero.csv"}) {
        ProcessResult r = RunFailing(XLHOST, {"run", At(book)}, "");
        EXPECT_EQ(r.rc, 1) << book;
        EXPECT_NE(r.err.find(book), std::string::npos) << r.err;
    }
    // The database.
    const std::string db = At("data/QIPLarkspan/QIPZipData.mdb");
    fs::create_directories(fs::path(db).parent_path());
    ASSERT_EQ(mkfifo(db.c_str(), 0600), 0);
    ProcessResult lookup = RunFailing(XLHOST, {"eval", "=QIPZipCode(\"10001\",\"City\")"}, "");
    EXPECT_NE(lookup.rc, -1);
    // The registry: read as empty, never replaced.
    const std::string registry = win::test::RegistryFile();
    fs::remove(registry);
    ASSERT_EQ(mkfifo(registry.c_str(), 0600), 0);
    ProcessResult eval = RunFailing(XLHOST, {"eval", "=1"}, "");
    EXPECT_EQ(eval.out, "1\n") << eval.err;
    ProcessResult reg = RunFailing(XLHOST, {"register"}, "");
    EXPECT_EQ(reg.rc, 1);
    struct stat st {};
    ASSERT_EQ(stat(registry.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
