/*
 * Drives the unzip entry point Wiz_SingleEntryUnzip against small archives that MakeZip builds
 * under each test's home folder. The fixture fills the DCL options and the USERFUNCTIONS
 * callbacks. The callbacks copy every listed entry into g_listed and every printed message into
 * g_messages, and the tests check these along with the files left in the out folder. The tests
 * cover listing, encryption flags, names that leave the folder, include and exclude patterns,
 * overwrite rules, damaged or unsupported entries, a missing archive and the version record. One
 * test reruns another in a child process to look for leaks.
 */
#include "platform/unzip/unzip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/platform/unzip/make_zip.h"
#include "tests/support/child_process.h"
#include "tests/support/test_home.h"

namespace {

namespace fs = std::filesystem;
using qiptest::ZipItem;

// One row of a listing as OnEntry receives it. ratio is the packed size as a percentage of the
// full size, so 5 of 5 bytes gives 100.
struct Listed {
    uint32_t packed, size, ratio, month, day, year, hour, minute;
    std::string path, method;
    uint32_t crc, flags;
};
// These are globals because the callbacks are plain function pointers with no user data; SetUp
// clears both before each test.
std::vector<Listed> g_listed;
std::vector<std::string> g_messages;

void OnEntry(uint32_t packed, uint32_t size, uint32_t ratio, uint32_t month, uint32_t day,
             uint32_t year, uint32_t hour, uint32_t minute, char, const char* path,
             const char* method, uint32_t crc, uint32_t flags) {
    g_listed.push_back(
        {packed, size, ratio, month, day, year, hour, minute, path, method, crc, flags});
}
// Copies exactly length bytes of text, so the stored message matches what was passed.
int OnMessage(const char* text, uint32_t length) {
    g_messages.emplace_back(text, length);
    return 0;
}

// Reads the whole file as raw bytes. A missing file yields an empty string, so the content checks
// fail instead of throwing.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class UnzipStandIn : public ::testing::Test {
  protected:
    void SetUp() override {
        // Pins the time zone to UTC so that the hour listed for the default mtime is 22 on any
        // machine.
        setenv("TZ", "UTC", 1);
        tzset();
        g_listed.clear();
        g_messages.clear();
        zip_ = (qiptest::Home() / "a.zip").string();
        out_ = (qiptest::Home() / "out").string();
        fs::create_directories(out_);
    }
    void TearDown() override { unsetenv("TMPDIR"); }  // the next test's home is made under it

    // Points the options at zip_ and out_ on every call, so a test may change zip_ first, as the
    // missing-archive test does. The char pointers point into the by-value incl and excl vectors,
    // which live until the call returns.
    int Run(std::vector<std::string> incl = {}, std::vector<std::string> excl = {}) {
        std::vector<char*> in, ex;
        for (auto& s : incl) in.push_back(s.data());
        for (auto& s : excl) ex.push_back(s.data());
        opt_.lpszZipFN = zip_.c_str();
        opt_.lpszExtractDir = out_.c_str();
        return unzip::Wiz_SingleEntryUnzip(static_cast<int>(in.size()), in.data(),
                                           static_cast<int>(ex.size()), ex.data(), &opt_, &uf_);
    }

    std::string zip_, out_;
    unzip::DCL opt_{};
    // Only print and sendApplicationMessage are set; every other callback slot stays zero from the
    // value-initialised struct.
    unzip::USERFUNCTIONS uf_ = [] {
        unzip::USERFUNCTIONS f{};
        f.print = &OnMessage;
        f.sendApplicationMessage = &OnEntry;
        return f;
    }();
};

TEST_F(UnzipStandIn, ListingReportsEveryEntryAndTheTotals) {
    std::string big(1000, 'a');
    qiptest::MakeZip(zip_, {{.name = "a.txt", .content = "hello", .stored = true},
                            {.name = "dir/"},
                            {.name = "dir/b.txt", .content = big}});
    // With nvflag set the run lists the entries without extracting them; the out folder stays
    // empty below.
    opt_.nvflag = 1;
    ASSERT_EQ(Run(), 1);
    ASSERT_EQ(g_listed.size(), 3u);

    const Listed& a = g_listed[0];
    EXPECT_EQ(a.path, "a.txt");
    EXPECT_EQ(a.method, "Stored");
    EXPECT_EQ(a.packed, 5u);
    EXPECT_EQ(a.size, 5u);
    EXPECT_EQ(a.ratio, 100u);
    EXPECT_EQ(a.crc, 0x3610a686u);  // CRC-32 of "hello"
    EXPECT_EQ(a.flags, 0u);
    EXPECT_EQ((std::vector<uint32_t>{a.year, a.month, a.day, a.hour, a.minute}),
              (std::vector<uint32_t>{2023, 11, 14, 22, 13}));

    EXPECT_EQ(g_listed[1].path, "dir/");
    const Listed& b = g_listed[2];
    EXPECT_EQ(b.method, "Deflated");
    EXPECT_EQ(b.size, 1000u);
    EXPECT_LT(b.packed, 100u);
    // Deflate squeezes 1000 bytes of 'a' below 100 packed bytes, so the ratio is small: for
    // example, packed 12 gives 12 × 100 / 1000 = 1 by integer division.
    EXPECT_EQ(b.ratio, b.packed * 100 / 1000);  // ratio x size / 100 is the packed size

    EXPECT_EQ(uf_.NumMembers, 3u);
    // 5 + 0 + 1000: the sum of the full sizes, with the folder adding nothing.
    EXPECT_EQ(uf_.TotalSize, 1005u);
    EXPECT_TRUE(g_messages.empty());
    EXPECT_TRUE(fs::is_empty(out_));  // listing writes nothing
}

TEST_F(UnzipStandIn, EncryptedEntriesAreFlagged) {
    if (!qiptest::CanEncrypt()) GTEST_SKIP() << "libzip without encryption";
    qiptest::MakeZip(zip_, {{.name = "s.txt", .content = "secret", .password = "pw"}});
    opt_.nvflag = 1;
    ASSERT_EQ(Run(), 1);
    ASSERT_EQ(g_listed.size(), 1u);
    // Only the flag value is checked; since the run only lists, the content is never decrypted.
    EXPECT_EQ(g_listed[0].flags, 64u);
}

TEST_F(UnzipStandIn, NamesThatLeaveTheFolderAreRefused) {
    std::string absolute = (qiptest::Home() / "abs.txt").string();
    // Five names escape out_: a parent step, an absolute path, a climb through a folder, a
    // backslash parent step and a drive letter. The last two names stay inside.
    qiptest::MakeZip(zip_, {{.name = "../evil.txt", .content = "x"},
                            {.name = absolute, .content = "x"},
                            {.name = "sub/../../climb.txt", .content = "x"},
                            {.name = "..\\back.txt", .content = "x"},
                            {.name = "C:/drive.txt", .content = "x"},
                            {.name = "ok/..dots.txt", .content = "fine"},
                            {.name = "good.txt", .content = "good"}});
    // ndflag keeps folder names here, so ok/..dots.txt lands under out/ok; a component that merely
    // starts with two dots is not a parent step.
    opt_.ndflag = 1;
    EXPECT_EQ(Run(), 0);  // something was refused
    EXPECT_EQ(ReadFile(fs::path(out_) / "good.txt"), "good");
    EXPECT_EQ(ReadFile(fs::path(out_) / "ok" / "..dots.txt"), "fine");
    // out_ is Home()/out, so one parent step from it would land directly in Home().
    EXPECT_FALSE(fs::exists(qiptest::Home() / "evil.txt"));
    EXPECT_FALSE(fs::exists(absolute));
    EXPECT_FALSE(fs::exists(qiptest::Home() / "climb.txt"));
    EXPECT_FALSE(fs::exists(qiptest::Home() / "back.txt"));
    // Only the two safe files (and the folder of one) were written.
    int files = 0;
    for (auto& e : fs::recursive_directory_iterator(out_)) files += e.is_regular_file();
    EXPECT_EQ(files, 2);
    int refused = 0;
    for (auto& m : g_messages) refused += m.find("refused") != std::string::npos;
    // One refusal message for each of the five escaping names.
    EXPECT_EQ(refused, 5);
}

TEST_F(UnzipStandIn, IncludeAndExcludeNames) {
    qiptest::MakeZip(zip_, {{.name = "one.txt", .content = "1"},
                            {.name = "two.TXT", .content = "2"},
                            {.name = "dir/three.txt", .content = "3"},
                            {.name = "four.dat", .content = "4"}});
    // Without folder names the entries land flat; "*" also matches "/".
    EXPECT_EQ(Run({"*.txt"}, {"one.*"}), 1);
    // one.txt matches *.txt but is dropped by the exclude one.*. two.TXT matches despite its case,
    // and dir/three.txt matches through the slash and loses its folder.
    EXPECT_FALSE(fs::exists(fs::path(out_) / "one.txt"));
    EXPECT_EQ(ReadFile(fs::path(out_) / "two.TXT"), "2");
    EXPECT_EQ(ReadFile(fs::path(out_) / "three.txt"), "3");
    EXPECT_FALSE(fs::exists(fs::path(out_) / "four.dat"));

    // With regard to case a name that matches nothing is a failure.
    fs::remove_all(out_);
    opt_.C_flag = 1;
    // With C_flag set, FOUR.DAT matches no entry, so the run returns 0 and writes nothing.
    EXPECT_EQ(Run({"FOUR.DAT"}), 0);
    EXPECT_FALSE(fs::exists(fs::path(out_) / "four.dat"));
}

TEST_F(UnzipStandIn, ExistingFilesAndBlanksInNames) {
    qiptest::MakeZip(zip_, {{.name = "old.txt", .content = "new", .mtime = 1700000000},
                            {.name = "new.txt", .content = "new", .mtime = 1700000000},
                            {.name = "a b.txt", .content = "blank"}});
    // Writes "mine" and sets the file's time, giving ExtractOnlyNewer a time to compare against
    // each entry's mtime.
    auto plant = [&](const char* name, time_t mtime) {
        fs::path p = fs::path(out_) / name;
        std::ofstream(p) << "mine";
        fs::last_write_time(
            p, fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(mtime)));
    };
    plant("old.txt", 1600000000);  // older than the entry: replaced
    plant("new.txt", 1800000000);  // newer than the entry: kept
    opt_.ExtractOnlyNewer = 1;
    opt_.noflag = 1;
    opt_.SpaceToUnderscore = 1;
    // Both entries share the same mtime, so only the file planted with the older time is replaced.
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(ReadFile(fs::path(out_) / "old.txt"), "new");
    EXPECT_EQ(ReadFile(fs::path(out_) / "new.txt"), "mine");
    EXPECT_EQ(ReadFile(fs::path(out_) / "a_b.txt"), "blank");
}

// A stored entry whose data no longer matches its CRC.
TEST_F(UnzipStandIn, DamagedEntriesFailAndLeaveNoFile) {
    qiptest::MakeZip(zip_, {{.name = "ok.txt", .content = "fine", .stored = true},
                            {.name = "bad.txt", .content = "payload-to-damage", .stored = true}});
    // The entry is stored, so its payload appears verbatim in the archive bytes; one changed byte
    // breaks its CRC without touching any header.
    std::string bytes = ReadFile(zip_);
    size_t at = bytes.find("payload-to-damage");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'P';
    std::ofstream(zip_, std::ios::binary | std::ios::trunc) << bytes;

    opt_.ntflag = 1;  // test only
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(fs::is_empty(out_));
    // Test mode prints one line per entry: OK for the sound one and a CRC error for the damaged
    // one.
    ASSERT_EQ(g_messages.size(), 2u);
    EXPECT_NE(g_messages[0].find("ok.txt   OK"), std::string::npos);
    EXPECT_NE(g_messages[1].find("CRC error"), std::string::npos) << g_messages[1];

    opt_.ntflag = 0;
    EXPECT_EQ(Run(), 0);
    // Extraction still writes the sound entry, even though the run as a whole returns 0.
    EXPECT_EQ(ReadFile(fs::path(out_) / "ok.txt"), "fine");
    int files = 0;
    for (auto& e : fs::directory_iterator(out_)) files += e.is_regular_file();
    EXPECT_EQ(files, 1);  // neither bad.txt nor a temporary file
}

// An entry whose encryption libzip cannot undo (its strong-encryption flag set) is refused with
// the reason; no memory is lost on the way (the check of UnzipLeaks).
TEST_F(UnzipStandIn, AnEntryOfUnknownEncryptionIsRefused) {
    qiptest::MakeZip(zip_, {{.name = "x.txt", .content = "plain", .stored = true}});
    std::string bytes = ReadFile(zip_);
    for (const char* header : {"PK\x03\x04", "PK\x01\x02"}) {
        size_t at = bytes.find(header);
        ASSERT_NE(at, std::string::npos);
        // The general-purpose flag field sits 6 bytes into a local header and 8 bytes into a
        // central directory header. Both copies are changed so that whichever header the reader
        // uses carries the flag.
        bytes[at + (header[3] == '\x04' ? 6 : 8)] = 0x41;  // encrypted, strongly
    }
    std::ofstream(zip_, std::ios::binary | std::ios::trunc) << bytes;
    // Test mode (1) and extraction (0) must both refuse with the same message and write nothing.
    for (int test : {1, 0}) {
        g_messages.clear();
        opt_.ntflag = test;
        EXPECT_EQ(Run(), 0);
        ASSERT_EQ(g_messages.size(), 1u);
        EXPECT_NE(g_messages[0].find("x.txt  unable to read or incorrect password (Encryption "
                                     "method not supported)"),
                  std::string::npos)
            << g_messages[0];
    }
    EXPECT_TRUE(fs::is_empty(out_));
}

// The refusal above, run again with leak detection on (the suite runs with it off).
TEST(UnzipLeaks, RefusingAnEntryLosesNoMemory) {
    // Reruns this same binary as a child with only the refusal test selected and leak detection
    // on; a leak report makes the child exit non-zero. The path is single-quoted for the shell.
    const auto r = qiptest::RunShell(
        "ASAN_OPTIONS=detect_leaks=1 '" + fs::read_symlink("/proc/self/exe").string() +
        "' --gtest_filter=UnzipStandIn.AnEntryOfUnknownEncryptionIsRefused");
    EXPECT_EQ(r.rc, 0) << r.out << r.err;
}

TEST_F(UnzipStandIn, AnArchiveThatDoesNotOpenFails) {
    // No file is ever made at this path, so opening fails; the one message carries both the unzip
    // text and the system's reason.
    zip_ = (qiptest::Home() / "missing.zip").string();
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_NE(g_messages[0].find("cannot open archive"), std::string::npos);
    EXPECT_NE(g_messages[0].find("No such file"), std::string::npos) << g_messages[0];
}

TEST(UnzipVersion, FillsTheRecord) {
    unzip::UZPVER2 v{};
    v.structlen = 64;
    unzip::UzpVersion2(&v);
    // The record reports libzip as its beta level and 1.0 as the version of its interface part.
    EXPECT_STREQ(v.betalevel, "libzip");
    EXPECT_EQ(v.windll.major, 1);
    EXPECT_EQ(v.windll.minor, 0);
    EXPECT_EQ(v.unzip.major, 1);  // libzip 1.x
}

}  // namespace
