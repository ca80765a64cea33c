#include "platform/system/system.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "platform/registry/reg_file.h"
#include "platform/registry/registry.h"
#include "platform/system/file_writes.h"
#include "platform/unzip/unzip.h"
#include "runtime/convert.h"
#include "tests/platform/unzip/make_zip.h"
#include "tests/support/test_home.h"

namespace {

const bool registered = [] {
    qiptest::OnEachTest(sys::ResetForTests);
    return true;
}();

void Touch(const std::filesystem::path& p) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

TEST(Clock, SetAndAdvancedByTests) {
    EXPECT_TRUE(sys::ClockIsFake());
    sys::SetClock(runtime::Date{runtime::DateSerial(2026, 3, 1).serial + 0.5});
    EXPECT_DOUBLE_EQ(sys::Timer(), 43200.0);
    sys::Sleep(1500);
    EXPECT_NEAR(sys::Timer(), 43201.5, 1e-6);
    sys::AdvanceClock(12 * 3600.0 - 2.0);  // to one half second before the next midnight
    EXPECT_NEAR(sys::Timer(), 86399.5, 1e-5);
    sys::AdvanceClock(1.0);
    EXPECT_NEAR(sys::Timer(), 0.5, 1e-5);  // Timer starts again at midnight
    EXPECT_EQ(runtime::Day(sys::Now()), 2);
}

TEST(Clock, StepsAddUpExactly) {
    sys::SetClock(runtime::Date{runtime::DateSerial(2026, 3, 1).serial + 10.0 / 24.0});
    const double start = sys::Timer();
    EXPECT_EQ(start, 36000.0);
    sys::AdvanceClock(0.1);
    sys::AdvanceClock(0.9);
    EXPECT_EQ(sys::Timer() - start, 1.0);  // a quiet time of 1 s is not yet exceeded
    // Crossing midnight: 23:59:59.5 to 00:00:00.2.
    sys::SetClock(runtime::Date{runtime::DateSerial(2026, 3, 1).serial});
    sys::AdvanceClock(86399.5);
    EXPECT_EQ(sys::Timer(), 86399.5);
    sys::AdvanceClock(0.7);
    EXPECT_NEAR(sys::Timer(), 0.2, 1e-9);
    // Whole days of the date subtract exactly.
    sys::SetClock(runtime::DateSerial(2026, 7, 3));
    sys::AdvanceClock(183 * 86400.0);
    EXPECT_EQ(sys::Now().serial - runtime::DateSerial(2026, 7, 3).serial, 183.0);
}

TEST(Clock, SleepAdvancesTheFakeClockAndIsLogged) {
    double before = sys::Timer();
    sys::Sleep(2000);
    sys::Sleep(500);
    EXPECT_EQ(sys::Timer() - before, 2.5);
    EXPECT_EQ(sys::SleepCalls(), (std::vector<int32_t>{2000, 500}));
}

TEST(Clock, RealClockMovesWithTheWorld) {
    sys::UseRealClock();
    EXPECT_FALSE(sys::ClockIsFake());
    double t = sys::Timer();
    EXPECT_GE(t, 0.0);
    EXPECT_LT(t, 86400.0);
    EXPECT_GT(sys::Now().serial, runtime::DateSerial(2020, 1, 1).serial);
}

TEST(Clock, DoEventsRunsThePumps) {
    std::vector<int> calls;
    int a = sys::AddDoEventsPump([&] { calls.push_back(1); });
    int b = sys::AddDoEventsPump([&] {
        calls.push_back(2);
        sys::RemoveDoEventsPump(a);  // a pump may remove another while pumps run
    });
    sys::DoEvents();
    sys::DoEvents();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 2}));
    sys::RemoveDoEventsPump(b);
    sys::DoEvents();
    EXPECT_EQ(calls.size(), 3u);
}

TEST(Shell, Folders) {
    EXPECT_EQ(sys::LocalAppDataFolder(), (qiptest::Home() / "data").string());
    setenv("XDG_DATA_HOME", "/srv/data//", 1);
    EXPECT_EQ(sys::LocalAppDataFolder(), "/srv/data");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(sys::LocalAppDataFolder(), qiptest::Home().string() + "/.local/share");
    unsetenv("HOME");
    EXPECT_EQ(sys::LocalAppDataFolder(), "");

    std::string tmp = sys::TempFolder();
    ASSERT_FALSE(tmp.empty());
    EXPECT_EQ(tmp.back(), '/');
    EXPECT_EQ(tmp.rfind((qiptest::Home() / "tmp").string(), 0), 0u);
    struct stat st {};
    ASSERT_EQ(stat(tmp.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_EQ(sys::TempFolder(), tmp);
}

TEST(Shell, TempFolderNameTakenByAFile) {
    std::string base = (qiptest::Home() / "tmp").string();
    std::ofstream(base + "/qip-" + std::to_string(getuid())) << "squatter";
    std::string tmp = sys::TempFolder();
    EXPECT_TRUE(std::filesystem::is_directory(tmp)) << tmp;
}

TEST(Shell, DirFindsVisibleFilesOnly) {
    auto dir = qiptest::Home() / "data" / "QIPLarkspan";
    Touch(dir / "QIPZipData.mdb");
    Touch(dir / ".QIPTract.mdb");
    Touch(dir / "b.txt");
    Touch(dir / "a.txt");
    std::filesystem::create_directories(dir / "folder.mdb");
    std::string d = dir.string();
    const std::pair<std::string, std::string> cases[] = {
        {d + "/QIPZipData.mdb", "QIPZipData.mdb"},
        {d + "/qipzipdata.MDB", "QIPZipData.mdb"},  // names match without regard to case
        {d + "/.QIPTract.mdb", ""},                 // hidden
        {d + "/*.txt", "a.txt"},
        {d + "/?.txt", "a.txt"},
        {d + "/*.mdb", "QIPZipData.mdb"},  // not the folder, not the hidden file
        {d + "/folder.mdb", ""},
        {d + "/missing.mdb", ""},
        {d + "/nowhere/x.mdb", ""},
        {"", ""},
    };
    for (const auto& [pattern, found] : cases) EXPECT_EQ(sys::Dir(pattern), found) << pattern;
    // A visible file in a hidden folder (as under ~/.local/share) is found.
    Touch(qiptest::Home() / ".local" / "x.mdb");
    EXPECT_EQ(sys::Dir((qiptest::Home() / ".local" / "x.mdb").string()), "x.mdb");
    EXPECT_TRUE(sys::FileExists(d + "/a.txt"));
    EXPECT_FALSE(sys::FileExists(d + "/folder.mdb"));
    EXPECT_FALSE(sys::FileExists(""));
}

TEST(Shell, OpenUrlIsRecorded) {
    sys::OpenUrl("https://example.com/?q=1&r=2");
    sys::OpenUrl("x; rm -rf /");
    EXPECT_EQ(sys::OpenedUrls(),
              (std::vector<std::string>{"https://example.com/?q=1&r=2", "x; rm -rf /"}));
    sys::ClearOpenedUrls();
    EXPECT_TRUE(sys::OpenedUrls().empty());
}

TEST(Clipboard, HoldsATextOrABitmap) {
    EXPECT_FALSE(sys::ClipboardHasText());
    EXPECT_FALSE(sys::ClipboardHasBitmap());
    EXPECT_EQ(sys::ClipboardGetText(), "");
    sys::ClipboardSetText("10001\t90210");
    EXPECT_TRUE(sys::ClipboardHasText());
    EXPECT_EQ(sys::ClipboardGetText(), "10001\t90210");
    sys::Bitmap bmp{2, 1, {0x00FF0000, 0x000000FF}};
    sys::ClipboardSetBitmap(bmp);
    EXPECT_FALSE(sys::ClipboardHasText());
    EXPECT_EQ(sys::ClipboardGetBitmap(), bmp);
    sys::ClipboardSetText("");
    EXPECT_TRUE(sys::ClipboardHasText());
    EXPECT_FALSE(sys::ClipboardGetBitmap().has_value());
    sys::ClipboardClear();
    EXPECT_FALSE(sys::ClipboardHasText());
}

TEST(MessageFilter, RegisteringReturnsTheOneInForce) {
    auto first = runtime::Make<runtime::Object>();
    auto second = runtime::Make<runtime::Object>();
    EXPECT_FALSE(sys::CoRegisterMessageFilter(first));
    EXPECT_EQ(sys::CurrentMessageFilter(), first);
    EXPECT_EQ(sys::CoRegisterMessageFilter(second), first);
    EXPECT_EQ(sys::CoRegisterMessageFilter(nullptr), second);
    EXPECT_FALSE(sys::CurrentMessageFilter());
    sys::CoRegisterMessageFilter(first);
    sys::ResetForTests();
    EXPECT_FALSE(sys::CurrentMessageFilter());
    EXPECT_EQ(first->RefCount(), 1);
}

}  // namespace

namespace files {

std::string Read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Names(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Every call of a replacement fails in turn: each failure is reported as the user knows it (a
// full disk with its folder, the file size limit with the file) and keeps the old file whole with
// nothing beside it, until the replacement gets through.
TEST(ReplacingFiles, AFailureAtAnyCallKeepsTheOldFile) {
    auto folder = qiptest::Home() / "out";
    std::filesystem::create_directories(folder);
    auto file = folder / "a.txt";
    std::ofstream(file) << "old";
    long n = 1;
    for (; n < 50; ++n) {
        sys::FailNthWrite(n, n % 2 ? ENOSPC : EFBIG);
        std::string why = sys::ReplaceFileContents(file.string(), "new contents");
        if (!sys::WriteFailureHappened()) {
            EXPECT_EQ(why, "");
            break;
        }
        EXPECT_EQ(why, n % 2
                           ? "the disk is full: no space is left in " + folder.string()
                           : "the file size limit (ulimit -f) was reached writing " + file.string())
            << n;
        EXPECT_EQ(Read(file), "old") << n;
        EXPECT_EQ(Names(folder), std::vector<std::string>{"a.txt"}) << n;
    }
    sys::FailNthWrite(0, 0);
    EXPECT_GE(n, 5);  // the temporary file, its contents, its flush, the rename
    EXPECT_EQ(Read(file), "new contents");
    EXPECT_EQ(Names(folder), std::vector<std::string>{"a.txt"});
}

// A replaced file keeps its own mode whatever the mask; a new one takes the mask's.
TEST(ReplacingFiles, AReplacedFileKeepsItsMode) {
    auto folder = qiptest::Home() / "out";
    std::filesystem::create_directories(folder);
    const auto file = folder / "a.txt";
    auto modeOf = [&] {
        struct stat st {};
        EXPECT_EQ(stat(file.c_str(), &st), 0);
        return st.st_mode & 07777;
    };
    const std::function<std::string()> replacements[] = {
        [&] { return sys::ReplaceFileContents(file.string(), "new"); },
        [&] {
            std::string temp;
            if (std::string why = sys::MakeTempBeside(file.string(), temp); !why.empty())
                return why;
            std::ofstream(temp) << "new";
            return sys::CommitTemp(temp, file.string());
        },
    };
    const mode_t mask = umask(022);
    for (size_t k = 0; k < std::size(replacements); ++k) {
        for (mode_t mode : {0600, 0640, 0755}) {
            std::ofstream(file) << "old";
            ASSERT_EQ(chmod(file.c_str(), mode), 0);
            EXPECT_EQ(replacements[k](), "");
            EXPECT_EQ(Read(file), "new");
            EXPECT_EQ(modeOf(), mode) << k << " " << std::oct << mode;
        }
        for (mode_t newMask : {022, 077}) {
            std::filesystem::remove(file);
            umask(newMask);
            EXPECT_EQ(replacements[k](), "");
            EXPECT_EQ(modeOf(), 0666 & ~newMask) << k << " " << std::oct << newMask;
        }
        umask(022);
    }
    umask(mask);
}

// What each flush to the disk flushed, and what the watched file held at that moment.
struct Flushes {
    bool on = false;
    std::filesystem::path watched;
    std::vector<std::pair<std::string, std::string>> seen;
};
Flushes g_flushes;

}  // namespace files

// Every flush of the process passes here, the library's too.
extern "C" int fsync(int fd) {
    using Call = int (*)(int);
    static const Call real = reinterpret_cast<Call>(dlsym(RTLD_NEXT, "fsync"));
    if (files::g_flushes.on) {
        char path[4096];
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = readlink(link.c_str(), path, sizeof path - 1);
        files::g_flushes.seen.emplace_back(std::string(path, n > 0 ? static_cast<size_t>(n) : 0),
                                           files::Read(files::g_flushes.watched));
    }
    return real(fd);
}

namespace files {

// The folder's entries reach the disk after the rename, so that a crash cannot bring the old
// file back under the name.
using Flush = std::pair<std::string, std::string>;

TEST(ReplacingFiles, TheFolderIsFlushedAfterTheRename) {
    auto folder = qiptest::Home() / "out";
    std::filesystem::create_directories(folder);
    const auto file = folder / "a.txt";
    std::ofstream(file) << "old";
    const Flush folderWithNewFile = {std::filesystem::canonical(folder).string(), "new"};
    g_flushes = {true, file, {}};
    EXPECT_EQ(sys::ReplaceFileContents(file.string(), "new"), "");
    g_flushes.on = false;
    ASSERT_FALSE(g_flushes.seen.empty());
    EXPECT_EQ(g_flushes.seen.back(), folderWithNewFile);

    std::ofstream(file) << "old";
    g_flushes = {true, file, {}};
    std::string temp;
    ASSERT_EQ(sys::MakeTempBeside(file.string(), temp), "");
    std::ofstream(temp) << "new";
    EXPECT_EQ(sys::CommitTemp(temp, file.string()), "");
    g_flushes.on = false;
    ASSERT_FALSE(g_flushes.seen.empty());
    EXPECT_EQ(g_flushes.seen.back(), folderWithNewFile);
}

// Extracts every entry of zip into folder, replacing what is there: the library's result.
int ExtractAll(const std::string& zip, const std::filesystem::path& folder) {
    unzip::DCL options{};
    options.lpszZipFN = zip.c_str();
    options.lpszExtractDir = folder.c_str();
    options.noflag = 1;  // overwrite without asking
    unzip::USERFUNCTIONS calls{};
    calls.print = [](const char*, uint32_t) { return 0; };
    return unzip::Wiz_SingleEntryUnzip(0, nullptr, 0, nullptr, &options, &calls);
}

// The writers that rename their own temporary files flush the folder after it too: the registry
// and the unzip library's extraction.
TEST(ReplacingFiles, TheRegistryAndExtractionFlushTheFolderAfterTheRename) {
    const std::filesystem::path hive = win::test::RegistryFile();
    std::filesystem::create_directories(hive.parent_path());
    ASSERT_TRUE(win::RegWriteString(win::HKEY_CURRENT_USER, "Software\\A", "v", "old"));
    g_flushes = {true, hive, {}};
    ASSERT_TRUE(win::RegWriteString(win::HKEY_CURRENT_USER, "Software\\A", "v", "new"));
    g_flushes.on = false;
    ASSERT_FALSE(g_flushes.seen.empty());
    EXPECT_EQ(g_flushes.seen.back().first, std::filesystem::canonical(hive.parent_path()).string());
    win::detail::Hive flushed = win::detail::Parse(g_flushes.seen.back().second);
    win::detail::RegKey* key = flushed.Find("HKEY_CURRENT_USER\\Software\\A");
    ASSERT_NE(key, nullptr);
    const win::detail::RegValue* value = flushed.FindValue(*key, "v");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->Data(), (std::vector<uint8_t>{'n', 'e', 'w', 0}));

    const auto folder = qiptest::Home() / "unzipped";
    std::filesystem::create_directories(folder);
    const std::string zip = (qiptest::Home() / "a.zip").string();
    qiptest::MakeZip(zip, {{.name = "a.txt", .content = "new"}});
    std::ofstream(folder / "a.txt") << "old";
    g_flushes = {true, folder / "a.txt", {}};
    ASSERT_EQ(ExtractAll(zip, folder), 1);
    g_flushes.on = false;
    ASSERT_FALSE(g_flushes.seen.empty());
    const Flush folderWithNewFile = {std::filesystem::canonical(folder).string(), "new"};
    EXPECT_EQ(g_flushes.seen.back(), folderWithNewFile);
}

// Extraction replaces what is at an entry's name: a link to a file on another file system or a
// pipe gives way to the extracted file, and what the link pointed to stays as it was.
TEST(ReplacingFiles, ExtractionReplacesALinkOrAPipeAtTheName) {
    struct stat home {};
    struct stat shm {};
    if (stat(qiptest::Home().c_str(), &home) != 0 || stat("/dev/shm", &shm) != 0 ||
        home.st_dev == shm.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    const auto elsewhere =
        std::filesystem::path("/dev/shm") / ("qip-system-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(elsewhere);
    // The temporary folder on the other file system too.
    setenv("TMPDIR", elsewhere.c_str(), 1);
    std::ofstream(elsewhere / "linked.txt") << "linked";
    const auto folder = qiptest::Home() / "unzipped";
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(elsewhere / "linked.txt", folder / "a.txt");
    ASSERT_EQ(mkfifo((folder / "b.txt").c_str(), 0600), 0);
    const std::string zip = (qiptest::Home() / "a.zip").string();
    qiptest::MakeZip(
        zip, {{.name = "a.txt", .content = "new a"}, {.name = "b.txt", .content = "new b"}});
    const int rc = ExtractAll(zip, folder);
    const std::string linked = Read(elsewhere / "linked.txt");
    std::filesystem::remove_all(elsewhere);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(linked, "linked");
    for (const auto& [name, content] : {std::pair{"a.txt", "new a"}, std::pair{"b.txt", "new b"}}) {
        // A pipe left in place is not read: that would wait for a writer.
        const bool regular =
            std::filesystem::is_regular_file(std::filesystem::symlink_status(folder / name));
        EXPECT_TRUE(regular) << name;
        if (regular) {
            EXPECT_EQ(Read(folder / name), content) << name;
        }
    }
}

TEST(ReadingFiles, OnlyRegularFilesAndLinksToThemAreRead) {
    auto folder = qiptest::Home() / "in";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "data.txt") << "x";
    std::filesystem::create_symlink(folder / "data.txt", folder / "link");
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(sys::CheckRegularFile((folder / "data.txt").string()), "");
    EXPECT_EQ(sys::CheckRegularFile((folder / "link").string()), "");
    EXPECT_EQ(sys::CheckRegularFile((folder / "fifo").string()), "not a regular file");
    EXPECT_EQ(sys::CheckRegularFile(folder.string()), "not a regular file");
    EXPECT_EQ(sys::CheckRegularFile("/dev/zero"), "not a regular file");
    EXPECT_EQ(sys::CheckRegularFile((folder / "none").string()), "No such file or directory");
    std::string why;
    int fd = sys::OpenRegularFile((folder / "link").string(), why);
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
    // Opening the pipe does not wait for a writer.
    EXPECT_EQ(sys::OpenRegularFile((folder / "fifo").string(), why), -1);
    EXPECT_EQ(why, "not a regular file");
}

// The number of a process that has ended.
std::string EndedProcess() {
    pid_t child = fork();
    if (child == 0) _exit(0);
    EXPECT_GT(child, 0);
    EXPECT_EQ(waitpid(child, nullptr, 0), child);
    return std::to_string(child);
}

// A process that runs until the object goes.
struct RunningProcess {
    pid_t pid = fork();
    RunningProcess() {
        if (pid == 0) {
            for (;;) pause();
        }
    }
    ~RunningProcess() {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    std::string Number() const { return std::to_string(pid); }
};

// A file last written an hour ago, before any process of the test started.
void MakeOld(const std::filesystem::path& file) {
    struct timespec times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST(Leftovers, OnlyFilesOfEndedProcessesGo) {
    auto folder = qiptest::Home() / "data";
    std::filesystem::create_directories(folder);
    const std::string ended = EndedProcess(), alive = std::to_string(getpid());
    RunningProcess later;
    const std::vector<std::string> names = {"a.db.tmp" + ended,
                                            "a.db.tmp" + alive,
                                            "a.db.tmp",
                                            "a.db.tmpx1",
                                            "a.db",
                                            "registry.reg.tmp." + ended,
                                            "b.db.tmp" + later.Number(),
                                            "c.db.tmp" + later.Number()};
    for (const std::string& name : names) std::ofstream(folder / name) << "x";
    // Written before the process that has its number now started: not that process's.
    MakeOld(folder / ("c.db.tmp" + later.Number()));
    EXPECT_EQ(sys::RemoveLeftovers(folder.string(), ".tmp"), 2);
    EXPECT_EQ(Names(folder),
              (std::vector<std::string>{"a.db", "a.db.tmp", "a.db.tmp" + alive, "a.db.tmpx1",
                                        "b.db.tmp" + later.Number(), "registry.reg.tmp." + ended}));
    EXPECT_EQ(sys::RemoveLeftovers(folder.string(), ".tmp."), 1);
}

// The temporary files of replacements killed before their rename, by their own naming only.
TEST(Leftovers, TemporaryFilesOfReplacementsGoOnceTheirProcessIsGone) {
    auto folder = qiptest::Home() / "out";
    std::filesystem::create_directories(folder);
    const std::string ended = EndedProcess(), alive = std::to_string(getpid());
    const std::vector<std::string> kept = {
        ".book.csv.a1B2c3.tmp" + alive,  // its process runs
        "book.csv.a1B2c3.tmp" + ended,   // not hidden: none of ours
        ".book.csv.a1B2.tmp" + ended,    // not six letters
        ".book.csv.a1-2c3.tmp" + ended,  // not mkstemp's letters
        "backup.tmp" + ended, "book.csv",
        // The zip library's own beside one of ours.
        ".b.xlsx.a1B2c3.tmp" + alive + ".Zx9Qw1",         // its process runs
        ".b.xlsx.a1B2c3.tmp" + ended + ".Zx9Q",           // not six letters
        ".b.xlsx.a1B2c3.tmp" + ended + ".Zx9Qw1.Ab12Cd",  // once more
    };
    for (const std::string& name : kept) std::ofstream(folder / name) << "x";
    std::filesystem::create_directory(folder / (".x.a1B2c3.tmp" + ended));  // a folder
    std::ofstream(folder / (".book.csv.a1B2c3.tmp" + ended)) << "x";
    std::ofstream(folder / (".b.Zz9Zz9.tmp" + ended)) << "x";
    std::ofstream(folder / (".b.xlsx.a1B2c3.tmp" + ended + ".Zx9Qw1")) << "x";
    EXPECT_EQ(sys::RemoveTempLeftovers(folder.string()), 3);
    std::vector<std::string> names = kept;
    names.push_back(".x.a1B2c3.tmp" + ended);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(Names(folder), names);

    // The first replacement in a folder removes them; its own temporary file is of the naming.
    auto other = qiptest::Home() / "other";
    std::filesystem::create_directories(other);
    std::ofstream(other / (".book.csv.a1B2c3.tmp" + ended)) << "x";
    std::string temp;
    ASSERT_EQ(sys::MakeTempBeside((other / "book.csv").string(), temp), "");
    const std::string name = std::filesystem::path(temp).filename().string();
    EXPECT_EQ(name.substr(0, 10), ".book.csv.");
    EXPECT_EQ(name.substr(16), ".tmp" + alive);
    EXPECT_EQ(Names(other), std::vector<std::string>{name});
    EXPECT_EQ(sys::CommitTemp(temp, (other / "book.csv").string()), "");
    EXPECT_EQ(Names(other), std::vector<std::string>{"book.csv"});
}

// A run ended by SIGINT or SIGTERM removes its temporary files at once, with those the zip library
// made beside one, and ends by the signal; files already in place stay. Started with the signal
// ignored, it goes on as before.
TEST(Leftovers, ARunEndedByASignalRemovesItsTemporaryFiles) {
    struct Case {
        int signal;
        bool ignored;
    };
    for (const Case& c : {Case{SIGTERM, false}, Case{SIGINT, false}, Case{SIGINT, true}}) {
        SCOPED_TRACE(std::to_string(c.signal) + (c.ignored ? " ignored" : ""));
        const auto folder = qiptest::Home() / "signal";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "book.xlsx") << "the user's book";
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (c.ignored) signal(c.signal, SIG_IGN);
            sys::HandleSignals("test");
            std::string temp, done, dropped;
            // Written and in place, written and removed by its writer, more times than the
            // run keeps temporary files at once; then one being written.
            for (int i = 0; i < 40; ++i)
                if (sys::MakeTempBeside((folder / "done.csv").string(), done) != "" ||
                    sys::CommitTemp(done, (folder / "done.csv").string()) != "" ||
                    sys::MakeTempBeside((folder / "dropped.csv").string(), dropped) != "" ||
                    unlink(dropped.c_str()) != 0)
                    _exit(3);
            if (sys::MakeTempBeside((folder / "book.xlsx").string(), temp) != "") _exit(3);
            std::ofstream(temp) << "half a book";
            std::ofstream(temp + ".Zx9Qw1") << "the zip library's half";
            std::ofstream(folder / "book.xlsx.Zx9Qw1") << "the user's, named like one";
            raise(c.signal);
            _exit(7);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (c.ignored) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
            EXPECT_EQ(Names(folder).size(), 5u);
            continue;
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        EXPECT_EQ(Names(folder),
                  (std::vector<std::string>{"book.xlsx", "book.xlsx.Zx9Qw1", "done.csv"}));
        EXPECT_EQ(Read(folder / "book.xlsx"), "the user's book");
    }
}

}  // namespace files
