#pragma once
// Cases over the whole sample data, or that start many processes at once, take minutes under the
// sanitizers on a small machine. They run in the Release build's run of the suite, which every
// test run makes too, and are skipped under the sanitizers.
#include <gtest/gtest.h>

namespace qiptest {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace qiptest

#define QIP_IN_RELEASE_RUN_ONLY() \
    if (qiptest::kSanitized) GTEST_SKIP() << "runs in the Release build's run of the suite"
