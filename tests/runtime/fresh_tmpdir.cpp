#include <unistd.h>
// The test home of one test is removed when it ends, but TMPDIR still names its folder when
// the next home is made from the temporary folder. Point TMPDIR back to the system's before.
#include <gtest/gtest.h>
#include <stdlib.h>

namespace {

class FreshTmpdir : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        const char* t = getenv("TMPDIR");
        if (t && access(t, F_OK) != 0) unsetenv("TMPDIR");
    }
};

// Appended before main adds the home listener, so it runs first at every test start.
const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshTmpdir);
    return true;
}();

}  // namespace
