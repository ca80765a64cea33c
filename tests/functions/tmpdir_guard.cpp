// The test home of the previous test is removed with its TMPDIR, and the next test's home is made
// under std::filesystem::temp_directory_path(), which reads TMPDIR: point it back at a folder
// that stays before the home listener runs.
#include <gtest/gtest.h>
#include <stdlib.h>

namespace {

class TmpdirGuard : public ::testing::EmptyTestEventListener {
  public:
    TmpdirGuard() {
        const char* t = getenv("TMPDIR");
        base_ = t && *t ? t : "/tmp";
    }
    void OnTestStart(const ::testing::TestInfo&) override { setenv("TMPDIR", base_.c_str(), 1); }

  private:
    std::string base_;
};

const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new TmpdirGuard);
    return true;
}();

}  // namespace
