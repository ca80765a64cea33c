/*
 * Tests a Windows-style registry API whose keys and values live in a .reg-style text file at
 * test::RegistryFile(), with test::Reset handed to qiptest::OnEachTest so each test works on its
 * own registry. The early tests go through handles, dispositions, case-insensitive names and the
 * convenience readers and writers, then check that every value type and every damaged line
 * survives a trip through the file. The middle tests drive detail::Parse, detail::Write and
 * detail::WritePieces directly: long text values may stay as slices of the text read, and whether
 * kept or decoded they must write the same bytes. The last tests check the file itself: unchanged
 * writes leave it alone, a write costs a fixed number of calls, outside edits are seen at once,
 * forked processes share it through its lock, and RegTransaction turns several changes into one
 * replace or none. FileText, WriteFile, Meaning, Quoted and LongText build and inspect the file's
 * text.
 */
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/registry/reg_file.h"
#include "platform/system/file_writes.h"
#include "tests/support/test_home.h"

using namespace win;

namespace {

// Runs once while the binary loads, before any test starts, so the reset is registered in time for
// the first test; the bool exists only to run the lambda.
const bool registered = [] {
    qiptest::OnEachTest(test::Reset);
    return true;
}();

// Reads the registry file as it is on disk now, bypassing the registry code; if the file cannot be
// opened nothing is inserted and the result is empty.
std::string FileText() {
    std::ifstream in(test::RegistryFile());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces the whole registry file from outside the registry code, as a hand edit or another
// process would, creating its folder first.
void WriteFile(const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(test::RegistryFile()).parent_path());
    std::ofstream(test::RegistryFile()) << text;
}

TEST(Registry, KeysValuesAndHandles) {
    HKEY k = nullptr;
    // The key does not exist yet, so opening it fails instead of creating it.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\A\\B", 0, KEY_ALL_ACCESS, &k),
              ERROR_FILE_NOT_FOUND);
    DWORD disp = 0;
    // The trailing backslash is accepted, and the missing parent Software\A is made along with B.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\A\\B\\", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &k, &disp),
              ERROR_SUCCESS);
    EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
    // Creating returns an open handle; it counts until RegCloseKey, which brings the count back to
    // 0.
    EXPECT_EQ(test::OpenHandleCount(), 1);
    const BYTE text[] = "hello";
    // Six bytes because the size includes the terminating NUL of "hello".
    ASSERT_EQ(RegSetValueExA(k, "Greeting", 0, REG_SZ, text, 6), ERROR_SUCCESS);

    DWORD type = 0, size = 0;
    // Names match case-insensitively, and a null data pointer asks only for the type and the
    // needed size.
    EXPECT_EQ(RegQueryValueExA(k, "GREETING", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 6u);
    BYTE small[3];
    size = sizeof small;
    // A 3-byte buffer is too small: the call fails with ERROR_MORE_DATA and still reports the 6
    // bytes needed.
    EXPECT_EQ(RegQueryValueExA(k, "Greeting", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u);
    BYTE big[16] = {};
    size = sizeof big;
    EXPECT_EQ(RegQueryValueExA(k, "Greeting", nullptr, &type, big, &size), ERROR_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(big), "hello");
    EXPECT_EQ(RegQueryValueExA(k, "Other", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // Deletion matches the name case-insensitively too; the second delete finds nothing.
    EXPECT_EQ(RegDeleteValueA(k, "greeting"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(k, "greeting"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    // A handle is invalid once closed, so closing it twice fails the second time.
    EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);
    EXPECT_EQ(test::OpenHandleCount(), 0);

    // "software\\a" reaches the key created as "Software\\A", so the disposition says it already
    // existed.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "software\\a", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &k, &disp),
              ERROR_SUCCESS);
    EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);
    // An empty sub-key name deletes the key the handle refers to.
    EXPECT_EQ(RegDeleteKeyA(k, ""), ERROR_ACCESS_DENIED);  // it has a sub-key
    EXPECT_EQ(RegDeleteKeyA(k, "B"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(k, ""), ERROR_SUCCESS);
    // The handle outlives its deleted key, but writes through it fail with ERROR_KEY_DELETED.
    EXPECT_EQ(RegSetValueExA(k, "X", 0, REG_SZ, text, 6), ERROR_KEY_DELETED);
    RegCloseKey(k);
    // Deleting A leaves its parent Software in place.
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, "Software\\A"));
    EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, "Software"));
    EXPECT_EQ(RegQueryValueExA(nullptr, "X", nullptr, &type, nullptr, &size), ERROR_INVALID_HANDLE);
}

TEST(Registry, Conveniences) {
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\C", "S"), std::nullopt);
    // HKEY_CLASSES_ROOT writes land under HKEY_CURRENT_USER\Software\Classes, where a lower-case
    // path reads them back.
    EXPECT_TRUE(RegWriteString(HKEY_CLASSES_ROOT, "My.Prog\\CLSID", "", "{1234}"));
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\Classes\\my.prog\\clsid", ""), "{1234}");
    EXPECT_TRUE(RegWriteDword(HKEY_CURRENT_USER, "Software\\C\\Addins\\B", "LoadBehavior", 3));
    EXPECT_TRUE(RegWriteDword(HKEY_CURRENT_USER, "Software\\C\\Addins\\A", "LoadBehavior", 0));
    EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, "Software\\C\\Addins\\B", "LoadBehavior"), 3u);
    // A DWORD is not converted when read as a string: the typed reader returns nullopt.
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\C\\Addins\\B", "LoadBehavior"),
              std::nullopt);
    // A comes before B although B was written first.
    EXPECT_EQ(RegSubKeys(HKEY_CURRENT_USER, "Software\\C\\Addins"),
              (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(RegDeleteTree(HKEY_CURRENT_USER, "Software\\C"));
    // The second RegDeleteTree returns false because the key is already gone.
    EXPECT_FALSE(RegDeleteTree(HKEY_CURRENT_USER, "Software\\C"));
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, "Software\\C\\Addins\\A"));
    // The convenience calls close every handle they open.
    EXPECT_EQ(test::OpenHandleCount(), 0);
}

TEST(Registry, EveryTypeSurvivesTheFile) {
    struct Case {
        const char* name;
        DWORD type;
        std::vector<uint8_t> data;
    };
    // The cases include data a type would not normally hold: REG_SZ that is empty or lacks its
    // NUL, a two-byte REG_DWORD, names with a quote and a backslash, and the empty name. Each must
    // come back with its type and exact bytes.
    const Case cases[] = {
        {"Sz", REG_SZ, {'a', '"', '\\', 'b', 0}},
        {"Unicode", REG_SZ, {0xc3, 0xa9, 0}},
        {"SzEmpty", REG_SZ, {}},
        {"SzNoNul", REG_SZ, {'x'}},
        {"SzLines", REG_SZ, {'a', '\n', 'b', 0}},
        {"Dword", REG_DWORD, {0x2a, 0, 0, 0x80}},
        {"ShortDword", REG_DWORD, {1, 2}},
        {"Expand", REG_EXPAND_SZ, {'%', 'X', '%', 0}},
        {"Multi", REG_MULTI_SZ, {'a', 0, 'b', 0, 0}},
        {"Binary", REG_BINARY, {0, 255, 16}},
        {"Qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"", REG_SZ, {'d', 0}},
        {"Na\"me\\", REG_SZ, {'v', 0}},
    };
    for (const Case& c : cases)
        test::PlantValue(HKEY_CURRENT_USER, "Software\\T", c.name, c.type, c.data);
    test::Reset();  // forget the cached copy: read the file afresh
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\T", 0, KEY_READ, &k), ERROR_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // On entry size is the buffer's capacity; on return it is the stored length, compared
        // exactly with the planted data.
        DWORD type = 0, size = 64;
        BYTE buf[64];
        ASSERT_EQ(RegQueryValueExA(k, c.name, nullptr, &type, buf, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + size), c.data);
    }
    RegCloseKey(k);
    std::string text = FileText();
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\T]\n"), std::string::npos);
    // In the file a quote and a backslash are each escaped with a backslash, and the REG_SZ's
    // trailing NUL is not written.
    EXPECT_NE(text.find("\"Sz\"=\"a\\\"\\\\b\"\n"), std::string::npos) << text;
    // The bytes 2a,00,00,80 are read little-endian and written as the number 0x8000002a.
    EXPECT_NE(text.find("\"Dword\"=dword:8000002a\n"), std::string::npos) << text;
    // Binary data is written as two lowercase hex digits per byte, separated by commas.
    EXPECT_NE(text.find("\"Binary\"=hex:00,ff,10\n"), std::string::npos) << text;
    // The value with the empty name is written with @ instead of a quoted name.
    EXPECT_NE(text.find("@=\"d\"\n"), std::string::npos) << text;
}

TEST(Registry, DamagedFileReadsAsEmptyKeysAndKeepsWhatItCouldNotParse) {
    WriteFile(
        "Windows Registry Editor Version 5.00\n\n"
        "garbage before any key\n"
        "[HKEY_CURRENT_USER\\Software\\Good]\n"
        "\"Kept\"=\"yes\"\n"
        "\"Broken\"=\"no end\n"
        "\"Hex\"=hex:zz\n"
        "\"Wrapped\"=hex:01,02,\\\n"
        "  03\n"
        "\"Cut\"=hex:01,\\\n"
        "\n"
        "[HKEY_NOWHERE\\X]\n"
        "\"Lost\"=\"1\"\n"
        "[HKEY_CURRENT_USER\\Software\\Half\n"
        "\x01\x02\xff binary\n");
    // The eight are the garbage before any key, the unclosed string, the bad hex, the hex
    // continuation cut by the blank line, the unknown root and the value under it, the unclosed
    // header and the binary line. Counting starts with the version line as the first.
    EXPECT_EQ(RegistryFileDamage(),
              test::RegistryFile() + " has 8 lines that cannot be read, the first line 3");
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\Good", "Kept"), "yes");
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\Good", "Broken"), std::nullopt);
    EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, "Software\\Good"));
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Good", 0, KEY_READ, &k), 0);
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExA(k, "Hex", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // The continuation "  03" is joined to "01,02,", giving three bytes.
    EXPECT_EQ(RegQueryValueExA(k, "Wrapped", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 3u);
    RegCloseKey(k);

    // Any write rewrites the file, and this checks that every line it could not parse is kept word
    // for word beside the new value.
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, "Software\\Good", "New", "1"));
    std::string text = FileText();
    for (const char* line :
         {"garbage before any key", "\"Broken\"=\"no end", "\"Hex\"=hex:zz", "[HKEY_NOWHERE\\X]",
          "\"Lost\"=\"1\"", "[HKEY_CURRENT_USER\\Software\\Half", "\x01\x02\xff binary",
          "\"New\"=\"1\"", "\"Kept\"=\"yes\"", "\"Cut\"=hex:01,\\\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\Good", "Kept"), "yes");
    // Writing again keeps the damaged lines exactly as they were.
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, "Software\\Good", "New", "1"));
    EXPECT_EQ(FileText(), text);
    // Comments are no damage.
    WriteFile(
        "Windows Registry Editor Version 5.00\n; made by hand\n[HKEY_CURRENT_USER\\S]\n; v\n");
    EXPECT_EQ(RegistryFileDamage(), "");
}

// Keys and values of a parsed file, one "path: name=hex bytes ..." line per key.
std::string Meaning(const detail::Hive& hive) {
    std::string out;
    // Every key of the hive is listed, including ones without values, printed with the path as it
    // was spelled rather than its folded form.
    for (const auto& [folded, key] : hive.keys) {
        out += key.path + ":";
        for (const detail::RegValue& v : key.values) {
            out += " " + v.name + "=";
            for (uint8_t b : v.Data()) {
                // Each byte becomes two lowercase hex digits, high nibble first, with no
                // separator: the REG_SZ "a" gives 6100.
                out += "0123456789abcdef"[b >> 4];
                out += "0123456789abcdef"[b & 15];
            }
        }
        out += "\n";
    }
    return out;
}

TEST(Registry, AFileWrittenBackReadsTheSame) {
    struct Case {
        const char* what;
        const char* text;
        const char* meaning;
    };
    // The root HKEY_CURRENT_USER appears as a key of its own with no values whenever a key under
    // it parses. A damaged header yields no keys, so its value is lost. A damaged value does not
    // swallow the line after it.
    const Case cases[] = {
        {"hex data over several lines",
         "[HKEY_CURRENT_USER\\S]\n\"B\"=hex:01,02,\\\n  03\n@=hex(7):61,\\\n 00\n",
         "HKEY_CURRENT_USER:\nHKEY_CURRENT_USER\\S: B=010203 =6100\n"},
        {"a damaged header ending in \\ stays damaged",
         "[HKEY_CURRENT_USER\\A=hex\\\n \n\\B]\n\"V\"=\"v\"\n", ""},
        {"a text value line does not run on",
         "[HKEY_CURRENT_USER\\S]\n\"T\"=\"=hex\\\n\"U\"=\"u\"\n",
         "HKEY_CURRENT_USER:\nHKEY_CURRENT_USER\\S: U=7500\n"},
        {"a hex value cut by a blank line keeps apart from the line after it",
         "[HKEY_CURRENT_USER\\S]\n\"V\"=hex:01,\\\n\n02\n\"W\"=hex:03\n",
         "HKEY_CURRENT_USER:\nHKEY_CURRENT_USER\\S: W=03\n"},
        {"a hex value cut by a header keeps the key that follows",
         "[HKEY_CURRENT_USER\\S]\n\"V\"=hex:01,\\\n[HKEY_CURRENT_USER\\T]\n\"W\"=\"w\"\n",
         "HKEY_CURRENT_USER:\nHKEY_CURRENT_USER\\S:\nHKEY_CURRENT_USER\\T: W=7700\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The round trip requires the parsed meaning to survive one write, and writing the
        // reparsed hive to give the same text again.
        detail::Hive once = detail::Parse(c.text);
        EXPECT_EQ(Meaning(once), c.meaning);
        std::string written = detail::Write(once);
        detail::Hive twice = detail::Parse(written);
        EXPECT_EQ(Meaning(twice), c.meaning) << written;
        EXPECT_EQ(detail::Write(twice), written);
    }
}

// The quoted form of a text in the file.
std::string Quoted(const std::string& text) {
    // Escapes only quotes and backslashes, the same two characters the file escapes: a"b becomes
    // "a\"b". Control bytes and non-ASCII bytes pass unchanged.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A text of n bytes with quotes, backslashes and non-ASCII bytes, ending in a backslash.
std::string LongText(size_t n, char seed) {
    std::string out;
    while (out.size() + 1 < n) out += std::string("a\"b\\c\xc3\xa9 ") + seed;
    // The cut may split the two-byte é. For n = 200000, 22223 chunks give 200007 bytes, cut to
    // 199999.
    out.resize(n - 1);
    // The closing backslash makes exactly n bytes, and it puts an escaped backslash right before
    // the closing quote in Quoted's output.
    return out + "\\";
}

// Long text values stay in the text read until they are read or changed; a file written from
// them is the file their decoded bytes would give.
TEST(Registry, LongTextValuesWriteAsTheirBytesWould) {
    const std::string big = LongText(200000, 'x');
    const std::string header = "Windows Registry Editor Version 5.00\n\n";
    struct Case {
        const char* what;
        std::string text;
    };
    // These cases cover: the default value and a short one beside long ones; lines with CR and
    // trailing blanks; names differing only by case; a key repeated in lower case; a tab; a value
    // missing its opening quote; and one with unescaped quotes inside.
    const Case cases[] = {
        {"long values, names and defaults", "[HKEY_CURRENT_USER\\S]\n\"Big\"=" + Quoted(big) +
                                                "\n@=" + Quoted(big + "2") + "\n\"Small\"=\"s\"\n"},
        {"untrimmed line, repeated name, repeated key",
         "\r\n[HKEY_CURRENT_USER\\S]\n\"B\"=" + Quoted(big) + " \t\r\n\"b\"=" + Quoted(big + "y") +
             "\n[HKEY_CURRENT_USER\\T]\n\"C\"=" + Quoted(big) +
             "\n[hkey_current_user\\s]\n\"D\"=" + Quoted(big) + "\n"},
        {"a control byte", "[HKEY_CURRENT_USER\\S]\n\"Tab\"=" + Quoted(big + "\t.") + "\n"},
        {"a long damaged value", "[HKEY_CURRENT_USER\\S]\n\"Cut\"=" + Quoted(big).substr(1) +
                                     "\n\"Bad\"=\"" + big + "\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Parse gets the text both to read and as a shared owner. The values it leaves undecoded
        // refer into that text, as the pointer check further down shows.
        auto text = std::make_shared<const std::string>(header + c.text);
        detail::Hive kept = detail::Parse(*text, text);
        detail::Hive decoded = kept;
        // SetData(Data()) keeps each value's bytes but replaces any kept slice with a decoded
        // copy, giving the reference to compare against.
        for (auto& [folded, key] : decoded.keys)
            for (detail::RegValue& v : key.values) v.SetData(v.Data());
        // Compared without printing: the texts are long.
        EXPECT_TRUE(Meaning(kept) == Meaning(decoded));
        const std::string written = detail::Write(decoded);
        EXPECT_TRUE(detail::Write(kept) == written);
        // WritePieces must join to the same text as Write, whether values are kept or decoded.
        EXPECT_TRUE(detail::WritePieces(kept).Text() == written);
        EXPECT_TRUE(Meaning(detail::Parse(written)) == Meaning(decoded));
    }
    // The first case's long values are written from the text read, not copied.
    auto text = std::make_shared<const std::string>(header + cases[0].text);
    detail::Hive kept = detail::Parse(*text, text);
    size_t inPlace = 0;
    for (std::string_view piece : detail::WritePieces(kept).Pieces())
        if (!piece.empty() && piece.data() >= text->data() &&
            piece.data() < text->data() + text->size())
            ++inPlace;
    // Two pieces point into the text read: the long values Big and @. Small is written from
    // decoded bytes.
    EXPECT_EQ(inPlace, 2u);
    // The map is keyed by the folded path, so the lower-case spelling is needed here.
    detail::RegKey& key = kept.keys.at("hkey_current_user\\s");
    std::vector<uint8_t> bytes(big.begin(), big.end());
    // A REG_SZ's data ends with a NUL that is not in the file text.
    bytes.push_back(0);
    EXPECT_EQ(key.values[0].Size(), bytes.size());
    EXPECT_TRUE(key.values[0].Data() == bytes);
    EXPECT_TRUE(key.values[0].SameData(bytes));
    // Changing only the last character keeps the size, and inserting a byte shifts all of them;
    // SameData must see both changes.
    bytes[bytes.size() - 2] = 'z';
    EXPECT_FALSE(key.values[0].SameData(bytes));
    bytes.insert(bytes.begin(), 'q');
    EXPECT_FALSE(key.values[0].SameData(bytes));
}

// Files put together at random from long values and the lines around them that the reader treats
// specially: every one writes the same whether its long values are kept or decoded.
TEST(Registry, LongValuesAmongOtherLinesWriteAsTheirBytesWould) {
    uint32_t seed = 12345;
    auto pick = [&seed](uint32_t n) {
        // A linear congruential step wrapping modulo 2^32; the low 8 bits are dropped. The fixed
        // seed makes every run build the same 40 files.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    // Pieces of a value kept in the text read; and what makes one be decoded (control bytes) or
    // not parse (an unknown escape, a quote).
    const char* const pieces[] = {"a", "\\\\", "\\\"", "\xc3\xa9", " "};
    // One pair is chosen for each value, and then single bytes from it are scattered through the
    // body.
    const char* const spoilers[][2] = {{"", ""}, {"\t", "\r"}, {"\\x", "\\x"}, {"\"", "\""}};
    const char* const names[] = {"\"N\"=", "@=", "\"n\"=", "\"Q\\\"x\"=", "\"\"=", "\"M\"="};
    const char* const others[] = {"[HKEY_CURRENT_USER\\K]",
                                  "[hkey_current_user\\k]",
                                  "[HKEY_CURRENT_USER\\K\\Sub]",
                                  "; comment",
                                  "",
                                  "\"D\"=dword:1",
                                  "\"H\"=hex:01,\\",
                                  "  02",
                                  "[BAD\\",
                                  "\"T\"=\"short\""};
    int keptValues = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::string text = pick(2) ? "Windows Registry Editor Version 5.00\n\n" : "";
        for (int line = 0, lines = 3 + static_cast<int>(pick(8)); line < lines; ++line) {
            // About two lines in three come from others, and the rest are long values.
            if (pick(3)) {
                text += others[pick(std::size(others))];
            } else {
                text += names[pick(std::size(names))];
                text += '"';
                std::string body;
                const auto& spoiler = spoilers[pick(4)];
                // Each body grows by chunks of up to 8 bytes until it passes 66000, long enough
                // for the long-value path.
                while (body.size() < 66000)
                    body += pick(8) ? "abcdefgh" : pick(6) ? pieces[pick(5)] : spoiler[pick(2)];
                // One value in five loses its closing quote, and one in four gets a trailing "
                // \r".
                text += body + (pick(5) ? "\"" : "") + (pick(4) ? "" : " \r");
            }
            text += '\n';
        }
        auto owner = std::make_shared<const std::string>(text);
        detail::Hive kept = detail::Parse(*owner, owner);
        detail::Hive decoded = kept;
        for (auto& [folded, key] : decoded.keys)
            for (detail::RegValue& v : key.values) {
                // Counts the values that Quoted reports text for before decoding. The check after
                // the loop makes sure the random files used kept values at all.
                keptValues += !v.Quoted().empty();
                v.SetData(v.Data());
            }
        const std::string written = detail::Write(decoded);
        EXPECT_TRUE(detail::Write(kept) == written);
        detail::Hive again = detail::Parse(written);
        EXPECT_TRUE(Meaning(again) == Meaning(decoded));
        EXPECT_TRUE(detail::Write(again) == written);
    }
    EXPECT_GT(keptValues, 4);
}

// A write that changes nothing leaves the file as it was: its bytes, its inode and its time.
TEST(Registry, AWriteThatChangesNothingLeavesTheFileAlone) {
    const std::string big = LongText(300000, 'u');
    WriteFile(
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Big]\n\"Big\"=" +
        Quoted(big) + "\n\"Small\"=\"s\"\n");
    const std::string file = test::RegistryFile();
    // Moves the time far into the past, so an unchanged time afterwards cannot be a same-second
    // coincidence.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    const std::string text = FileText();

    // Each call stores what is already there: the same text, a differently cased name with the
    // same data, an IfAbsent for an existing value, and a create of an existing key.
    EXPECT_TRUE(RegWriteString(HKEY_CURRENT_USER, "Software\\Big", "Big", big));
    EXPECT_TRUE(RegWriteString(HKEY_CURRENT_USER, "software\\big", "SMALL", "s"));
    EXPECT_TRUE(RegWriteStringIfAbsent(HKEY_CURRENT_USER, "Software\\Big", "Big", "other"));
    HKEY k = nullptr;
    DWORD disp = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Big", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &k, &disp),
              ERROR_SUCCESS);
    EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);
    RegCloseKey(k);

    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    // The same inode shows the file was not replaced, not even by a rename of equal content.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_TRUE(FileText() == text);
}

// Changes next to a long value: each is in the file once its write returned, and a reader that
// starts afresh sees them and the long value as it was.
TEST(Registry, ChangesBesideALongValueAreInTheFile) {
    const std::string big = LongText(300000, 'v');
    WriteFile(
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Big]\n\"Big\"=" +
        Quoted(big) + "\n");
    EXPECT_TRUE(RegReadString(HKEY_CURRENT_USER, "Software\\Big", "Big") == big);
    // Parses the file as it now stands on disk, independent of any state the registry holds.
    auto fresh = [] { return Meaning(detail::Parse(FileText())); };
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, "Software\\Big", "A", "1"));
    ASSERT_TRUE(RegWriteStringIfAbsent(HKEY_CURRENT_USER, "Software\\New\\Key", "B", "2"));
    ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, "Software\\Big", "C", 3));
    const std::string expected = fresh();
    // B=3200 is "2" followed by its NUL.
    EXPECT_NE(expected.find("HKEY_CURRENT_USER\\Software\\New\\Key: B=3200\n"), std::string::npos)
        << expected.substr(0, 400);
    // The long value's quoted text follows its name directly; 6 is the length of "Big"= with its
    // quotes.
    EXPECT_EQ(FileText().find(Quoted(big)), FileText().find("\"Big\"=") + 6);
    // Drops what the registry has in memory, so the reads after it come from the file.
    test::Reset();
    EXPECT_TRUE(RegReadString(HKEY_CURRENT_USER, "Software\\Big", "Big") == big);
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\Big", "A"), "1");
    EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, "Software\\Big", "C"), 3u);
    // The long value changed, then deleted.
    const std::string changed = big + "!";
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, "Software\\Big", "Big", changed));
    // The changed value is in the file as its bytes plus the terminating NUL.
    EXPECT_TRUE(
        detail::Parse(FileText()).Find("HKEY_CURRENT_USER\\Software\\Big")->values[0].Data() ==
        std::vector<uint8_t>(changed.c_str(), changed.c_str() + changed.size() + 1));
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Big", 0, KEY_ALL_ACCESS, &k), 0);
    EXPECT_EQ(RegDeleteValueA(k, "Big"), ERROR_SUCCESS);
    RegCloseKey(k);
    EXPECT_EQ(FileText().find("\"Big\"="), std::string::npos);
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\Big", "A"), "1");
}

// A value stored only when missing costs one write of the file, also when its key is new.
TEST(Registry, AValueAndItsNewKeyCostOneWrite) {
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, "Software\\Old", "V", "v"));
    sys::FailNthWrite(1000000, EIO, "registry.reg");  // counts the calls, fails none
    // The value is absent and its key does not exist, so both must be made within the counted
    // write.
    ASSERT_TRUE(RegWriteStringIfAbsent(HKEY_CURRENT_USER, "Software\\New\\Key", "V", "1"));
    const long calls = sys::WriteCalls();
    sys::FailNthWrite(0, 0);
    EXPECT_EQ(calls, 5);  // the lock, the temporary file, its contents, its flush, the rename
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\New\\Key", "V"), "1");
}

TEST(Registry, EveryReadSeesTheFileAsItIsNow) {
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, "Software\\S", "V", "one"));
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\S", "V"), "one");
    // Another process replaces the file.
    WriteFile(
        "Windows Registry Editor Version "
        "5.00\n\n[HKEY_CURRENT_USER\\Software\\S]\n\"V\"=\"two\"\n");
    // The outside replacement is seen without test::Reset, so reads do not answer from what was
    // read before.
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\S", "V"), "two");
}

TEST(Registry, AccessTakenAway) {
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, "Software\\D", "V", "x"));
    // The lower-case path denies the key written as Software\D.
    test::DenyAccess(HKEY_CURRENT_USER, "software\\d");
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\D", 0, KEY_ALL_ACCESS, &k),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\D", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &k, nullptr),
              ERROR_ACCESS_DENIED);
    // The failed open and create leave no handle behind.
    EXPECT_EQ(test::OpenHandleCount(), 0);
    // Passing false lifts the denial, and the value written before is still there.
    test::DenyAccess(HKEY_CURRENT_USER, "Software\\D", false);
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\D", "V"), "x");
}

TEST(Registry, FormatMessageTexts) {
    char buf[2048];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 2, 0, buf, sizeof buf, nullptr);
    // Message 2 comes with the CR LF ending, and n counts those two bytes too.
    EXPECT_EQ(std::string(buf, n), "The system cannot find the file specified.\r\n");
    EXPECT_EQ(
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 424242, 0, buf, sizeof buf, nullptr),
        0u);
    // A 10-byte buffer is too small for the text, and the call returns 0 rather than a cut
    // message.
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 2, 0, buf, 10, nullptr), 0u);
    // Without FORMAT_MESSAGE_FROM_SYSTEM no text is looked up, and the result is 0.
    EXPECT_EQ(FormatMessageA(0, nullptr, 2, 0, buf, sizeof buf, nullptr), 0u);
}

// Two processes write into the same key at the same moment; neither loses a value.
TEST(Registry, TwoProcessesWritingAtOnceLoseNothing) {
    const int kEach = 60;
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            close(go[1]);
            char b;
            // read returns 0 only when every write end of the pipe is closed: each child closes
            // its own copy, and the parent closes its copy after forking both, so both children
            // start together. Any byte read instead ends the child with 3.
            if (read(go[0], &b, 1) != 0) _exit(3);  // wait until the parent closes the pipe
            bool ok = true;
            for (int i = 0; i < kEach; ++i) {
                std::string name = std::string(c ? "B" : "A") + std::to_string(i);
                // The write comes before && ok, so it still runs after an earlier failure.
                ok = RegWriteString(HKEY_CURRENT_USER, "Software\\Shared", name, name) && ok;
                ok = RegWriteDword(HKEY_CURRENT_USER, "Software\\Shared",
                                   "Last" + std::to_string(c), i) &&
                     ok;
            }
            // _exit skips atexit handlers and static destructors, so the child does not run the
            // test framework's shutdown a second time.
            _exit(ok ? 0 : 1);
        }
    }
    close(go[0]);
    close(go[1]);  // both start now
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < kEach; ++i) {
            std::string name = std::string(c ? "B" : "A") + std::to_string(i);
            EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\Shared", name), name);
        }
        // Each child's last DWORD write stores kEach - 1, which is 59.
        EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, "Software\\Shared", "Last" + std::to_string(c)),
                  static_cast<uint32_t>(kEach - 1));
    }
}

// The changes made in a transaction are one replace of the file: read back inside it, in the
// file after the commit, nowhere when it ends without one or when its write fails.
TEST(Registry, ATransactionIsOneChangeOfTheFile) {
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, "Software\\T", "Old", "1"));
    const std::string before = FileText();
    {
        RegTransaction changes;
        ASSERT_TRUE(RegDeleteTree(HKEY_CURRENT_USER, "Software\\T"));
        ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, "Software\\T", "New", "2"));
        {
            RegTransaction inner;  // joins the outer one
            ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, "Software\\T", "Inner", 3));
            EXPECT_TRUE(inner.Commit());
        }
        EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\T", "Old"), std::nullopt);
        EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\T", "New"), "2");
        // Reads inside the transaction already see its changes, but the file is untouched until
        // Commit.
        EXPECT_EQ(FileText(), before);
        EXPECT_TRUE(changes.Commit());
    }
    const std::string after = FileText();
    const std::string meaning = Meaning(detail::Parse(after));
    // Old is missing because the tree was deleted in the same transaction, and Inner is the DWORD
    // 3 in little-endian bytes.
    EXPECT_NE(meaning.find("HKEY_CURRENT_USER\\Software\\T: New=3200 Inner=03000000\n"),
              std::string::npos)
        << meaning;

    {
        // Leaving the scope without Commit drops every change made here.
        RegTransaction dropped;
        ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, "Software\\T", "Dropped", "x"));
        ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, "Software\\T", "New", "changed"));
    }
    // Gone for this process's next reads at once, with nothing written in between.
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\T", "Dropped"), std::nullopt);
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\T", "New"), "2");
    {
        RegTransaction outer;
        {
            RegTransaction inner;  // dropped: so is the outer one
            ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, "Software\\T", "Dropped", "x"));
        }
        EXPECT_FALSE(outer.Commit());
    }
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\T", "Dropped"), std::nullopt);
    {
        RegTransaction failing;
        ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, "Software\\T", "Failed", "y"));
        // The first counted write call on registry.reg fails with EIO, so the commit cannot
        // replace the file.
        sys::FailNthWrite(1, EIO, "registry.reg");
        EXPECT_FALSE(failing.Commit());
        sys::FailNthWrite(0, 0);
    }
    // The failed commit leaves the file and this process's reads as they were after the first
    // commit.
    EXPECT_EQ(FileText(), after);
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\T", "Dropped"), std::nullopt);
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\T", "Failed"), std::nullopt);
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\T", "New"), "2");
}

// While a transaction is open another process reads the registry as it was, and its write waits
// for the commit instead of being overwritten by it.
TEST(Registry, AnotherProcessSeesATransactionWholeAndWaitsForIt) {
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, "Software\\T", "A", "old"));
    int go[2], told[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(told), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(go[1]);
        close(told[0]);
        char b;
        // The child waits for exactly one byte, which the parent sends only while its transaction
        // holds uncommitted changes.
        if (read(go[0], &b, 1) != 1) _exit(3);
        // Reporting 'o' means the child saw the old A and no B: nothing of the open transaction.
        const char seen = RegReadString(HKEY_CURRENT_USER, "Software\\T", "A") == "old" &&
                                  !RegReadString(HKEY_CURRENT_USER, "Software\\T", "B")
                              ? 'o'
                              : 'x';
        if (write(told[1], &seen, 1) != 1) _exit(3);
        // This write has to wait for the parent's commit to release the file.
        _exit(RegWriteString(HKEY_CURRENT_USER, "Software\\T", "Child", "c") ? 0 : 1);
    }
    close(go[0]);
    close(told[1]);
    {
        RegTransaction changes;
        ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, "Software\\T", "A", "new"));
        ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, "Software\\T", "B", "new"));
        ASSERT_EQ(write(go[1], "g", 1), 1);
        char seen = 0;
        ASSERT_EQ(read(told[0], &seen, 1), 1);
        EXPECT_EQ(seen, 'o') << "the other process saw part of the transaction";
        usleep(200 * 1000);  // the child's write meanwhile waits for the lock
        EXPECT_TRUE(changes.Commit());
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\T", "A"), "new");
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\T", "B"), "new");
    // Child's value is present after the commit, so its write came after the commit and was not
    // overwritten by it.
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\T", "Child"), "c");
}

// A pipe in the registry file's place read as an empty registry and failed writes as "not a
// regular file": both say what it is.
TEST(Registry, AFileThatIsNoFileIsNamedForWhatItIs) {
    EXPECT_EQ(RegistryFileProblem(), "");
    std::filesystem::create_directories(std::filesystem::path(test::RegistryFile()).parent_path());
    // A named pipe takes the file's place, so it exists but is not a regular file.
    ASSERT_EQ(mkfifo(test::RegistryFile().c_str(), 0600), 0);
    const std::string said = test::RegistryFile() + " is a pipe, not a file";
    EXPECT_EQ(RegistryFileProblem(), said);
    EXPECT_FALSE(RegWriteString(HKEY_CURRENT_USER, "Software\\T", "V", "v"));
    // The failed write records the same text that RegistryFileProblem gives.
    EXPECT_EQ(RegistryFailedWrites().reason, said);
    RegTransaction changes;
    EXPECT_FALSE(RegWriteString(HKEY_CURRENT_USER, "Software\\T", "V", "v"));
    // Inside a transaction the write already fails, and the commit fails as well.
    EXPECT_FALSE(changes.Commit());
}

}  // namespace
