#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/registry/reg_file.h"
#include "tests/support/test_home.h"

using namespace win;

namespace {

const bool registered = [] {
    qiptest::OnEachTest(test::Reset);
    return true;
}();

std::string FileText() {
    std::ifstream in(test::RegistryFile());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(test::RegistryFile()).parent_path());
    std::ofstream(test::RegistryFile()) << text;
}

TEST(Registry, KeysValuesAndHandles) {
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\A\\B", 0, KEY_ALL_ACCESS, &k),
              ERROR_FILE_NOT_FOUND);
    DWORD disp = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\A\\B\\", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &k, &disp),
              ERROR_SUCCESS);
    EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
    EXPECT_EQ(test::OpenHandleCount(), 1);
    const BYTE text[] = "hello";
    ASSERT_EQ(RegSetValueExA(k, "Greeting", 0, REG_SZ, text, 6), ERROR_SUCCESS);

    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExA(k, "GREETING", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 6u);
    BYTE small[3];
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExA(k, "Greeting", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u);
    BYTE big[16] = {};
    size = sizeof big;
    EXPECT_EQ(RegQueryValueExA(k, "Greeting", nullptr, &type, big, &size), ERROR_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(big), "hello");
    EXPECT_EQ(RegQueryValueExA(k, "Other", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueA(k, "greeting"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(k, "greeting"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);
    EXPECT_EQ(test::OpenHandleCount(), 0);

    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "software\\a", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &k, &disp),
              ERROR_SUCCESS);
    EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(RegDeleteKeyA(k, ""), ERROR_ACCESS_DENIED);  // it has a sub-key
    EXPECT_EQ(RegDeleteKeyA(k, "B"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(k, ""), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(k, "X", 0, REG_SZ, text, 6), ERROR_KEY_DELETED);
    RegCloseKey(k);
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, "Software\\A"));
    EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, "Software"));
    EXPECT_EQ(RegQueryValueExA(nullptr, "X", nullptr, &type, nullptr, &size), ERROR_INVALID_HANDLE);
}

TEST(Registry, Conveniences) {
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\C", "S"), std::nullopt);
    EXPECT_TRUE(RegWriteString(HKEY_CLASSES_ROOT, "My.Prog\\CLSID", "", "{1234}"));
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\Classes\\my.prog\\clsid", ""), "{1234}");
    EXPECT_TRUE(RegWriteDword(HKEY_CURRENT_USER, "Software\\C\\Addins\\B", "LoadBehavior", 3));
    EXPECT_TRUE(RegWriteDword(HKEY_CURRENT_USER, "Software\\C\\Addins\\A", "LoadBehavior", 0));
    EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, "Software\\C\\Addins\\B", "LoadBehavior"), 3u);
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\C\\Addins\\B", "LoadBehavior"),
              std::nullopt);
    EXPECT_EQ(RegSubKeys(HKEY_CURRENT_USER, "Software\\C\\Addins"),
              (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(RegDeleteTree(HKEY_CURRENT_USER, "Software\\C"));
    EXPECT_FALSE(RegDeleteTree(HKEY_CURRENT_USER, "Software\\C"));
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, "Software\\C\\Addins\\A"));
    EXPECT_EQ(test::OpenHandleCount(), 0);
}

TEST(Registry, EveryTypeSurvivesTheFile) {
    struct Case {
        const char* name;
        DWORD type;
        std::vector<uint8_t> data;
    };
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
        DWORD type = 0, size = 64;
        BYTE buf[64];
        ASSERT_EQ(RegQueryValueExA(k, c.name, nullptr, &type, buf, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + size), c.data);
    }
    RegCloseKey(k);
    std::string text = FileText();
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\T]\n"), std::string::npos);
    EXPECT_NE(text.find("\"Sz\"=\"a\\\"\\\\b\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Dword\"=dword:8000002a\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Binary\"=hex:00,ff,10\n"), std::string::npos) << text;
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
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\Good", "Kept"), "yes");
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\Good", "Broken"), std::nullopt);
    EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, "Software\\Good"));
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Good", 0, KEY_READ, &k), 0);
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExA(k, "Hex", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExA(k, "Wrapped", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 3u);
    RegCloseKey(k);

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
}

// Keys and values of a parsed file, one "path: name=hex bytes ..." line per key.
std::string Meaning(const detail::Hive& hive) {
    std::string out;
    for (const auto& [folded, key] : hive.keys) {
        out += key.path + ":";
        for (const detail::RegValue& v : key.values) {
            out += " " + v.name + "=";
            for (uint8_t b : v.data) {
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
        detail::Hive once = detail::Parse(c.text);
        EXPECT_EQ(Meaning(once), c.meaning);
        std::string written = detail::Write(once);
        detail::Hive twice = detail::Parse(written);
        EXPECT_EQ(Meaning(twice), c.meaning) << written;
        EXPECT_EQ(detail::Write(twice), written);
    }
}

TEST(Registry, EveryReadSeesTheFileAsItIsNow) {
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, "Software\\S", "V", "one"));
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\S", "V"), "one");
    // Another process replaces the file.
    WriteFile(
        "Windows Registry Editor Version "
        "5.00\n\n[HKEY_CURRENT_USER\\Software\\S]\n\"V\"=\"two\"\n");
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\S", "V"), "two");
}

TEST(Registry, AccessTakenAway) {
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, "Software\\D", "V", "x"));
    test::DenyAccess(HKEY_CURRENT_USER, "software\\d");
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\D", 0, KEY_ALL_ACCESS, &k),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\D", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &k, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(test::OpenHandleCount(), 0);
    test::DenyAccess(HKEY_CURRENT_USER, "Software\\D", false);
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\D", "V"), "x");
}

TEST(Registry, FormatMessageTexts) {
    char buf[2048];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 2, 0, buf, sizeof buf, nullptr);
    EXPECT_EQ(std::string(buf, n), "The system cannot find the file specified.\r\n");
    EXPECT_EQ(
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 424242, 0, buf, sizeof buf, nullptr),
        0u);
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 2, 0, buf, 10, nullptr), 0u);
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
            if (read(go[0], &b, 1) != 0) _exit(3);  // wait until the parent closes the pipe
            bool ok = true;
            for (int i = 0; i < kEach; ++i) {
                std::string name = std::string(c ? "B" : "A") + std::to_string(i);
                ok = RegWriteString(HKEY_CURRENT_USER, "Software\\Shared", name, name) && ok;
                ok = RegWriteDword(HKEY_CURRENT_USER, "Software\\Shared",
                                   "Last" + std::to_string(c), i) &&
                     ok;
            }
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
        EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, "Software\\Shared", "Last" + std::to_string(c)),
                  static_cast<uint32_t>(kEach - 1));
    }
}

}  // namespace
