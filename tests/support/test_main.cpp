/*
 * Parses gtest flags, installs the home listener, then runs every test.
 */
#include <gtest/gtest.h>

namespace qiptest {
void InstallHomeListener();
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    qiptest::InstallHomeListener();
    return RUN_ALL_TESTS();
}
