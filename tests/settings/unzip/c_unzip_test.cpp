/*
 * These tests cover the archive class cUnZip. It is given an archive path, a target folder and a
 * folder-names option. Directory appends the archive's file entries to a 1-based list with
 * per-entry properties and selection flags. Unzip extracts either the whole archive, when nothing
 * is listed, or only the selected entries. Unzip raises events for overwrite prompts, password
 * requests, progress and cancel. Each test builds its archive with MakeZip in its own home folder.
 */
#include "settings/c_unzip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/com/com.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "settings/m_unzip.h"
#include "tests/platform/unzip/make_zip.h"
#include "tests/support/test_home.h"

namespace {

namespace fs = std::filesystem;
using qip::cUnZip;
using qiptest::ZipItem;
using runtime::Variant;

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

class UnZipClass : public ::testing::Test {
  protected:
    void SetUp() override {
        // Forcing UTC makes the local time given for each entry the same on every machine, which
        // FileDate's exact serial depends on.
        setenv("TZ", "UTC", 1);
        tzset();
        zip_ = (qiptest::Home() / "a.zip").string();
        out_ = qiptest::Home() / "out";
        fs::create_directories(out_);
        u_ = runtime::Make<cUnZip>();
        u_->ZipFile(zip_);
        u_->UnzipFolder(out_.string());
        // With folder names on, extraction recreates each entry's directories under the target
        // folder.
        u_->UseFolderNames(true);
    }
    void TearDown() override {
        // Clears any library override, so a test that pointed at a missing library cannot affect
        // the next one.
        qip::test::SetUnzipLibrary("");
        unsetenv("TMPDIR");  // the next test's home is made under it
    }

    std::string zip_;
    fs::path out_;
    runtime::Ref<cUnZip> u_;
};

// Three files and one folder entry. inner.txt is stored uncompressed, so its packed size equals
// its size and its ratio is 100.
const std::vector<ZipItem> kThree = {
    {.name = "top.txt", .content = "top"},
    {.name = "dir/"},
    {.name = "dir/sub/inner.txt", .content = "inner", .stored = true},
    {.name = "dir/x.txt", .content = "x"}};

TEST_F(UnZipClass, DirectoryListsTheEntries) {
    qiptest::MakeZip(zip_, kThree);
    EXPECT_EQ(u_->Directory(), 0);
    // Entries are numbered from 1; inner.txt is entry 2 with directory "dir/sub".
    ASSERT_EQ(u_->FileCount(), 3);  // the folder entry is not listed
    EXPECT_EQ(u_->Filename(1), "top.txt");
    EXPECT_EQ(u_->FileDirectory(1), "");
    EXPECT_EQ(u_->Filename(2), "inner.txt");
    EXPECT_EQ(u_->FileDirectory(2), "dir/sub");
    EXPECT_EQ(u_->FileSize(2), 5);
    EXPECT_EQ(u_->FileCompressionRatio(2), 100);
    EXPECT_EQ(u_->FilePackedSize(2), 5);
    EXPECT_EQ(u_->FileCompressionMethod(2), "Stored");
    EXPECT_EQ(u_->FileCompressionMethod(1), "Deflated");
    EXPECT_EQ(u_->FileCRC(1), static_cast<int32_t>(0x1ed91fcau));  // CRC-32 of "top"
    // The listing gives hours and minutes.
    EXPECT_DOUBLE_EQ(u_->FileDate(1).serial,
                     runtime::DateSerial(2023, 11, 14).serial + runtime::TimeSerial(22, 13, 0));
    EXPECT_FALSE(u_->FileEncrypted(1));
    EXPECT_TRUE(u_->FileSelected(3));

    // 0 and -1 are below the first index and 4 is past the count of 3; each raises error 9.
    for (int32_t bad : {0, 4, -1}) {
        SCOPED_TRACE(bad);
        try {
            u_->Filename(bad);
            ADD_FAILURE() << "no error";
        } catch (const runtime::Error& e) {
            EXPECT_EQ(e.Number(), 9);
        }
    }

    // A second listing appends; a new archive empties the list.
    u_->Directory();
    // The same three entries are listed again after the first three, so entry 4 is top.txt once
    // more.
    EXPECT_EQ(u_->FileCount(), 6);
    EXPECT_EQ(u_->Filename(4), "top.txt");
    // Setting the archive, even to the same path, clears the listing.
    u_->ZipFile(zip_);
    EXPECT_EQ(u_->FileCount(), 0);
}

TEST_F(UnZipClass, UnzipExtractsTheSelectedEntries) {
    std::vector<ZipItem> items = kThree;
    items.push_back({.name = "empty/"});
    qiptest::MakeZip(zip_, items);

    // With nothing listed, the whole archive is extracted, including the empty folder entry.
    EXPECT_TRUE(u_->Unzip());  // nothing listed: the whole archive
    EXPECT_EQ(ReadFile(out_ / "dir/sub/inner.txt"), "inner");
    EXPECT_TRUE(fs::is_directory(out_ / "empty"));

    fs::remove_all(out_);
    u_->Directory();
    // Once a listing exists, only the selected file entries are extracted, so the empty folder
    // entry is no longer created.
    u_->FileSelected(1, false);
    EXPECT_TRUE(u_->Unzip());
    EXPECT_FALSE(fs::exists(out_ / "top.txt"));
    EXPECT_EQ(ReadFile(out_ / "dir/sub/inner.txt"), "inner");
    EXPECT_EQ(ReadFile(out_ / "dir/x.txt"), "x");
    EXPECT_FALSE(fs::exists(out_ / "empty"));  // named entries only

    // Nothing selected extracts nothing.
    fs::remove_all(out_);
    for (int32_t i = 1; i <= u_->FileCount(); ++i) u_->FileSelected(i, false);
    // With nothing selected, Unzip returns false and does not even create the target folder.
    EXPECT_FALSE(u_->Unzip());
    EXPECT_FALSE(fs::exists(out_));

    // Every entry selected is the whole archive again.
    for (int32_t i = 1; i <= u_->FileCount(); ++i) u_->FileSelected(i, true);
    // Selecting every entry extracts the whole archive again, so the empty folder comes back.
    EXPECT_TRUE(u_->Unzip());
    EXPECT_TRUE(fs::is_directory(out_ / "empty"));

    // Without folder names the files land flat.
    fs::remove_all(out_);
    u_->UseFolderNames(false);
    EXPECT_TRUE(u_->Unzip());
    EXPECT_EQ(ReadFile(out_ / "inner.txt"), "inner");

    // Without an archive path, Unzip returns false.
    u_->ZipFile("");
    EXPECT_FALSE(u_->Unzip());
}

// An entry whose path climbs out of the target folder is listed with directory "..". Unzip skips
// it and returns false, but still extracts the other entries. Home is the target folder's parent,
// which is where a written escape would land.
TEST_F(UnZipClass, EntriesLeavingTheFolderAreNotWritten) {
    qiptest::MakeZip(zip_, {{.name = "../evil.txt", .content = "evil"},
                            {.name = "good.txt", .content = "good"}});
    u_->Directory();
    ASSERT_EQ(u_->FileCount(), 2);
    EXPECT_EQ(u_->FileDirectory(1), "..");
    EXPECT_FALSE(u_->Unzip());
    EXPECT_EQ(ReadFile(out_ / "good.txt"), "good");
    EXPECT_FALSE(fs::exists(qiptest::Home() / "evil.txt"));
}

struct OverwriteCase {
    const char* label;
    qip::EUZOverWriteResponse answer;
    bool overwriteExisting;
    int asked;
    const char* a;
    const char* b;
};

// Do-not-overwrite and this-file are asked again for each file, giving 2 prompts. All-files and
// none answer once for the rest of the run, giving 1 prompt. Overwrite-existing skips prompting
// altogether.
TEST_F(UnZipClass, OverwritePrompts) {
    qiptest::MakeZip(
        zip_, {{.name = "a.txt", .content = "new-a"}, {.name = "b.txt", .content = "new-b"}});
    const OverwriteCase cases[] = {
        {"do not overwrite", qip::euzDoNotOverwrite, false, 2, "old-a", "old-b"},
        {"this file", qip::euzOverwriteThisFile, false, 2, "new-a", "new-b"},
        {"all files", qip::euzOverwriteAllFiles, false, 1, "new-a", "new-b"},
        {"none", qip::euzOverwriteNone, false, 1, "old-a", "old-b"},
        {"overwrite without asking", qip::euzDoNotOverwrite, true, 0, "new-a", "new-b"},
    };
    for (const OverwriteCase& c : cases) {
        SCOPED_TRACE(c.label);
        WriteFile(out_ / "a.txt", "old-a");
        WriteFile(out_ / "b.txt", "old-b");
        // A new object per case, so an all-files or none answer from the previous case does not
        // carry over.
        auto u = runtime::Make<cUnZip>();
        u->ZipFile(zip_);
        u->UnzipFolder(out_.string());
        u->PromptToOverwrite(true);
        u->OverwriteExisting(c.overwriteExisting);
        std::vector<std::string> asked;
        u->OverwritePrompt.Connect([&](const std::string& file, qip::EUZOverWriteResponse& r) {
            EXPECT_EQ(r, qip::euzDoNotOverwrite);  // preset
            asked.push_back(file);
            r = c.answer;
        });
        EXPECT_TRUE(u->Unzip());
        EXPECT_EQ(static_cast<int>(asked.size()), c.asked);
        if (!asked.empty()) {
            EXPECT_EQ(fs::path(asked[0]).filename(), "a.txt");
        }
        EXPECT_EQ(ReadFile(out_ / "a.txt"), c.a);
        EXPECT_EQ(ReadFile(out_ / "b.txt"), c.b);
    }
}

struct PasswordCase {
    const char* label;
    std::vector<std::string> answers;  // then "" (cancel)
    bool cancelFlag;
    int requests;
    bool extracted;
};

// A password that works is reused for the next encrypted entry without another request.
// Surrounding blanks are dropped, so " right " works. An answer of only blanks counts as a cancel.
// plain.txt is extracted in every case, and Unzip returns false whenever an encrypted entry is
// refused.
TEST_F(UnZipClass, PasswordRequests) {
    if (!qiptest::CanEncrypt()) GTEST_SKIP() << "libzip without encryption";
    qiptest::MakeZip(zip_, {{.name = "s1.txt", .content = "one", .password = "right"},
                            {.name = "plain.txt", .content = "plain"},
                            {.name = "s2.txt", .content = "two", .password = "right"}});
    const PasswordCase cases[] = {
        {"right", {"right"}, false, 1, true},  // the password that worked is kept
        {"wrong then right", {"wrong", " right "}, false, 2, true},
        {"blanks cancel", {"   "}, false, 1, false},  // and no later request is raised
        {"cancel flag", {"right"}, true, 1, false},
    };
    for (const PasswordCase& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(out_);
        auto u = runtime::Make<cUnZip>();
        u->ZipFile(zip_);
        u->UnzipFolder(out_.string());
        size_t next = 0;
        int requests = 0;
        u->PasswordRequest.Connect([&](std::string& password, bool& cancel) {
            EXPECT_EQ(password, "");
            EXPECT_FALSE(cancel);
            ++requests;
            // Once the case's answers run out, the handler returns an empty password, which
            // cancels.
            password = next < c.answers.size() ? c.answers[next++] : "";
            cancel = c.cancelFlag;
        });
        EXPECT_EQ(u->Unzip(), c.extracted);
        EXPECT_EQ(requests, c.requests);
        EXPECT_EQ(ReadFile(out_ / "plain.txt"), "plain");
        EXPECT_EQ(fs::exists(out_ / "s1.txt"), c.extracted);
        EXPECT_EQ(fs::exists(out_ / "s2.txt"), c.extracted);
        if (c.extracted) {
            EXPECT_EQ(ReadFile(out_ / "s2.txt"), "two");
        }
    }
    // No partial or temporary file is left behind by a refused entry.
    int files = 0;
    for (auto& e : fs::directory_iterator(out_)) files += e.is_regular_file();
    // The last case run sets the cancel flag, so plain.txt must be the only regular file left.
    EXPECT_EQ(files, 1);
}

TEST_F(UnZipClass, ProgressMessages) {
    std::string deep;
    // Five segments of 201 characters make a path over 1005 bytes before the target folder and
    // file name are added.
    for (int i = 0; i < 5; ++i) deep += std::string(200, 'd') + "/";
    qiptest::MakeZip(zip_, {{.name = "a.txt", .content = "a"},
                            {.name = deep + "long.txt", .content = "l"},
                            {.name = "b.txt", .content = "b", .stored = true}});
    std::vector<std::string> messages;
    u_->Progress.Connect([&](int32_t count, const std::string& msg) {
        EXPECT_EQ(count, 1);
        messages.push_back(msg);
    });
    EXPECT_TRUE(u_->Unzip());
    EXPECT_TRUE(fs::exists(out_ / deep / "long.txt"));
    // The message about the long path is over 1023 bytes and raises nothing.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "  inflating: " + (out_ / "a.txt").string());
    EXPECT_EQ(messages[1], " extracting: " + (out_ / "b.txt").string());

    messages.clear();
    // No messages turns progress off. Overwrite-existing lets the second run replace the files
    // from the first run without stopping.
    u_->MessageLevel(qip::euzNoMessages);
    u_->OverwriteExisting(true);
    EXPECT_TRUE(u_->Unzip());
    EXPECT_TRUE(messages.empty());
}

// Cancel is raised with each entry name before that entry is handled. Asking to cancel on the
// second entry stops the run before b.txt is written, and Unzip returns false.
TEST_F(UnZipClass, CancelStopsTheRun) {
    qiptest::MakeZip(zip_, {{.name = "a.txt", .content = "a"},
                            {.name = "b.txt", .content = "b"},
                            {.name = "c.txt", .content = "c"}});
    std::vector<std::string> seen;
    u_->Cancel.Connect([&](const std::string& msg, bool& cancel) {
        seen.push_back(msg);
        cancel = seen.size() == 2;
    });
    EXPECT_FALSE(u_->Unzip());
    EXPECT_EQ(seen, (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_TRUE(fs::exists(out_ / "a.txt"));
    EXPECT_FALSE(fs::exists(out_ / "b.txt"));
    EXPECT_FALSE(fs::exists(out_ / "c.txt"));

    seen.clear();
    u_->Directory();
    // Directory raises Cancel too. The handler cancels again on its second call, so only a.txt is
    // listed.
    EXPECT_EQ(u_->FileCount(), 1);  // stopped at the second entry
}

TEST_F(UnZipClass, AMissingLibraryIsRaisedAgainWithTheSource) {
    qiptest::MakeZip(zip_, kThree);
    qip::test::SetUnzipLibrary("libqip_no_such_unzip.so");
    // The unary plus turns each captureless lambda into a plain function pointer, so the braced
    // list has a single element type.
    for (auto call : {+[](cUnZip& u) { u.Directory(); }, +[](cUnZip& u) { u.Unzip(); }}) {
        try {
            call(*u_);
            ADD_FAILURE() << "no error";
        } catch (const runtime::Error& e) {
            EXPECT_EQ(e.Number(), 53);
            EXPECT_EQ(e.Description(), "File not found");
            // Directory and Unzip raise the missing library's error again, with the class's own
            // source. GetVersion below keeps a different source.
            EXPECT_EQ(e.Source(), "QIPLarkspan.VBUnzip");
        }
    }
    int32_t major = 0, minor = 0, revision = 0;
    runtime::Date date;
    std::string extra;
    try {
        u_->GetVersion(major, minor, revision, date, extra);
        ADD_FAILURE() << "no error";
    } catch (const runtime::Error& e) {
        EXPECT_EQ(e.Number(), 53);
        EXPECT_NE(e.Source(), "QIPLarkspan.VBUnzip");
    }
    // An empty name goes back to the default library, after which listing works again.
    qip::test::SetUnzipLibrary("");
    u_->Directory();
    EXPECT_EQ(u_->FileCount(), 3);
}

// 1026 entries with one deselected leave 1025 names, which raises error 9. Two more deselected
// leave 1023, which extracts. f0 to f2 are deselected, and f1025 is the last entry.
TEST_F(UnZipClass, AtMost1023NamesToExtract) {
    std::vector<ZipItem> items;
    for (int i = 0; i < 1026; ++i)
        items.push_back({.name = "f" + std::to_string(i), .stored = true});
    qiptest::MakeZip(zip_, items);
    u_->Directory();
    u_->FileSelected(1, false);
    try {
        u_->Unzip();  // 1025 names
        ADD_FAILURE() << "no error";
    } catch (const runtime::Error& e) {
        EXPECT_EQ(e.Number(), 9);
        EXPECT_EQ(e.Source(), "QIPLarkspan.VBUnzip");
    }
    u_->FileSelected(2, false);
    u_->FileSelected(3, false);
    EXPECT_TRUE(u_->Unzip());  // 1023 names
    EXPECT_TRUE(fs::exists(out_ / "f1025"));
    EXPECT_FALSE(fs::exists(out_ / "f0"));
}

TEST_F(UnZipClass, GetVersion) {
    int32_t major = -1, minor = -1, revision = -1;
    runtime::Date date{123.5};
    std::string extra;
    u_->GetVersion(major, minor, revision, date, extra);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(revision, 0);
    // GetVersion fills the numbers and the text but never touches the date argument.
    EXPECT_EQ(date.serial, 123.5);  // left as it was
    // The library name is padded with blanks to ten characters.
    EXPECT_EQ(extra, "libzip    ");
}

// Packed size is size × ratio / 100: 1000 × 55 / 100 = 550. For big, 2000000000 × 90 =
// 180000000000 before dividing, which needs 64 bits, and gives 1800000000. For grown, 150% gives
// 3000000000, past the 32-bit limit, so it raises error 6.
TEST_F(UnZipClass, PackedSizeIn64Bits) {
    auto u = runtime::Make<cUnZip>();
    u->AddEntry({.Name = "a", .Size = 1000, .Ratio = 55});
    u->AddEntry({.Name = "big", .Size = 2000000000, .Ratio = 90});
    u->AddEntry({.Name = "grown", .Size = 2000000000, .Ratio = 150});
    EXPECT_EQ(u->FilePackedSize(1), 550);
    EXPECT_EQ(u->FilePackedSize(2), 1800000000);
    try {
        u->FilePackedSize(3);
        ADD_FAILURE() << "no error";
    } catch (const runtime::Error& e) {
        EXPECT_EQ(e.Number(), 6);
    }
}

TEST_F(UnZipClass, LateBoundMembers) {
    qiptest::MakeZip(zip_, kThree);
    runtime::Ref<runtime::Object> obj = u_;
    using K = runtime::CallKind;
    // Late binding matches names without regard to case and converts the index from a 16-bit
    // integer.
    com::CallByName(obj, "ZipFile", K::PropertyPut, {Variant(zip_)});
    EXPECT_EQ(com::CallByName(obj, "Directory", K::Method), Variant(int32_t{0}));
    EXPECT_EQ(com::CallByName(obj, "FileCount", K::PropertyGet), Variant(int32_t{3}));
    EXPECT_EQ(com::CallByName(obj, "filename", K::PropertyGet, {Variant(int16_t{2})}),
              Variant("inner.txt"));
    com::CallByName(obj, "FileSelected", K::PropertyPut, {Variant(int32_t{2}), Variant(false)});
    EXPECT_EQ(com::CallByName(obj, "FileSelected", K::PropertyGet, {Variant(int32_t{2})}),
              Variant(false));
    // Any nonzero TestZip put reads back as True and is kept as 1 in the options.
    com::CallByName(obj, "TestZip", K::PropertyPut, {Variant(int32_t{5})});
    EXPECT_EQ(com::CallByName(obj, "TestZip", K::PropertyGet), Variant(true));
    EXPECT_EQ(u_->Options().TestZip, 1);

    std::vector<Variant> args(5);
    // GetVersion writes its results back into the argument vector. The date slot stays Empty
    // because the method leaves the date alone.
    com::CallByName(obj, "GetVersion", K::Method, args);
    EXPECT_EQ(args[0], Variant(int32_t{1}));
    EXPECT_TRUE(args[3].IsEmpty());
    EXPECT_EQ(args[4], Variant("libzip    "));
}

// The Progress handler drops the only reference during Unzip, so the call goes through a raw
// pointer taken beforehand. Unzip must still finish and return true. Afterwards the id no longer
// finds a live object.
TEST_F(UnZipClass, AHandlerMayDropTheLastReference) {
    qiptest::MakeZip(zip_, kThree);
    runtime::Ref<cUnZip> only = runtime::Make<cUnZip>();
    // The id is taken now because it is needed for the lookup after the object is gone.
    uint64_t id = only->Id();
    only->ZipFile(zip_);
    only->UnzipFolder(out_.string());
    only->Progress.Connect([&](int32_t, const std::string&) { only.reset(); });
    cUnZip* raw = only.get();
    EXPECT_TRUE(raw->Unzip());
    EXPECT_FALSE(only);
    EXPECT_FALSE(qip::FindUnZip(id));  // gone from the table of live objects
}

}  // namespace
