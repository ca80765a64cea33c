/*
 * Gives each test a fresh home. A gtest listener, appended by InstallHomeListener before the tests
 * run, makes a unique folder under the process's original temporary directory. It then points the
 * environment into that folder, runs the registered resets and deletes the folder after the test.
 */
#include "tests/support/test_home.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

namespace qiptest {
namespace {

std::filesystem::path g_home;
// The temporary folder the process started with: test homes go there, not into the previous
// test's home (which TMPDIR points to until the next test starts).
std::filesystem::path g_base;

// A function-local static, so OnEachTest works even from other files' static initialisers.
std::vector<std::function<void()>>& Resets() {
    static std::vector<std::function<void()>> resets;
    return resets;
}

class HomeListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        std::string tmpl = (g_base / "qiptest-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        // mkdtemp rewrites the XXXXXX in place, hence the writable NUL-terminated copy; without a
        // home the run cannot go on.
        if (!mkdtemp(buf.data())) abort();
        g_home = buf.data();
        for (const char* sub : {"config", "data", "tmp"})
            std::filesystem::create_directories(g_home / sub);
        setenv("HOME", g_home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (g_home / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (g_home / "data").c_str(), 1);
        setenv("TMPDIR", (g_home / "tmp").c_str(), 1);
        // Resets run last, so they see the new variables.
        for (auto& reset : Resets()) reset();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        std::error_code ec;
        // Removal errors land in ec and are ignored; QIP_KEEP_TEST_HOME keeps the folder for
        // inspection.
        if (!getenv("QIP_KEEP_TEST_HOME")) std::filesystem::remove_all(g_home, ec);
    }
};

}  // namespace

const std::filesystem::path& Home() {
    return g_home;
}

std::filesystem::path SourceDir() {
    const char* s = getenv("QIP_SOURCE_DIR");
    return s ? s : QIP_SOURCE_DIR_DEFAULT;
}

std::filesystem::path BinaryDir() {
    const char* s = getenv("QIP_BINARY_DIR");
    return s ? s : QIP_BINARY_DIR_DEFAULT;
}

void BlockRegistryWrites() {
    // Reads XDG_CONFIG_HOME, so it needs a started test; any existing lock is removed first so the
    // folder can take its place.
    std::filesystem::path lock = std::string(getenv("XDG_CONFIG_HOME")) + "/qip/registry.reg.lock";
    std::error_code ec;
    std::filesystem::remove(lock, ec);
    std::filesystem::create_directories(lock);
}

void OnEachTest(std::function<void()> reset) {
    Resets().push_back(std::move(reset));
}

void InstallHomeListener() {
    // Captured before any test changes TMPDIR.
    g_base = std::filesystem::temp_directory_path();
    ::testing::UnitTest::GetInstance()->listeners().Append(new HomeListener);
}

}  // namespace qiptest
