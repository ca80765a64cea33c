/*
 * Checks the locale-independent number text helpers. They write fixed, scientific and general
 * forms, and they read plain decimal text. A process-wide C locale with a decimal comma must not
 * change them.
 */
#include "runtime/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "runtime/convert.h"
#include "tests/support/child_process.h"
#include "tests/support/test_home.h"

namespace {

// FixedText places digits after the point, ScientificText digits after the first one, and
// GeneralText a maximum number of significant digits. 1e300 to 1 place is 301 digits, a point and
// one more digit: 303 characters.
TEST(NumberText, Writes) {
    EXPECT_EQ(runtime::FixedText(-3.14159, 2), "-3.14");
    EXPECT_EQ(runtime::FixedText(2.5, 0), "2");  // ties to even, as printf has it
    EXPECT_EQ(runtime::FixedText(1e300, 1).size(), 303u);
    EXPECT_EQ(runtime::ScientificText(12345.678, 5), "1.23457e+04");
    EXPECT_EQ(runtime::ScientificText(1e-300, 1), "1.0e-300");
    EXPECT_EQ(runtime::GeneralText(0.1 + 0.2, 15), "0.3");
    EXPECT_EQ(runtime::GeneralText(1e20, 15), "1e+20");
    EXPECT_EQ(runtime::GeneralText(-42, 15), "-42");
}

// ParseDecimal takes only an optional minus, digits with an optional point, and an optional
// exponent. A sign of plus, blanks, hex, a comma, or a value too large to be finite are refused.
// Underflow reads as zero.
TEST(NumberText, ReadsOnlyPlainFiniteNumbers) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"-12.5", true, -12.5}, {"1e3", true, 1000},    {".5", true, 0.5},
        {"7.", true, 7},        {"1e-400", true, 0},    {"0.000000000e400", true, 0},
        {"1e400", false, 0},    {"1000e306", false, 0}, {"inf", false, 0},
        {"nan", false, 0},      {"+1", false, 0},       {" 1", false, 0},
        {"1 ", false, 0},       {"0x10", false, 0},     {"", false, 0},
        {"1,5", false, 0},      {"-", false, 0},
    };
    for (const Case& c : cases) {
        // Set to a value no case expects, so a successful parse must really write its result.
        double v = -99;
        EXPECT_EQ(runtime::ParseDecimal(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    double v = 0;
    // A negative value that underflows keeps its sign as -0.0.
    ASSERT_TRUE(runtime::ParseDecimal("-1e-400", v));
    EXPECT_TRUE(std::signbit(v));
}

// A program that loads the add-ins may have set a C locale whose decimal separator is ",".
TEST(NumberText, TheCLocaleDoesNotMatter) {
    // The de_DE locale is compiled into the test home with localedef. LOCPATH then lets setlocale
    // find it without a system-wide install.
    const std::string dir = (qiptest::Home() / "locales").string();
    std::filesystem::create_directories(dir);
    const auto made =
        qiptest::RunProcess("localedef", {"-i", "de_DE", "-f", "UTF-8", dir + "/de_DE.UTF-8"});
    // Without the locale the rest of the test proves nothing, so it stops here.
    ASSERT_EQ(made.rc, 0) << made.err;
    setenv("LOCPATH", dir.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    double v = 0;
    EXPECT_TRUE(runtime::ParseDecimal("1.25", v));
    EXPECT_EQ(v, 1.25);
    EXPECT_EQ(runtime::FixedText(1.25, 2), "1.25");
    EXPECT_EQ(runtime::GeneralText(0.5, 15), "0.5");
    // The run time's own locale (en-US here) is what CStr and the numeric tests follow.
    EXPECT_EQ(runtime::NumberText(1.5), "1.5");
    // NumberText and ParseNumber follow the run time's locale, which the hook sets to en-US, not
    // the C locale.
    EXPECT_TRUE(runtime::ParseNumber("2.75", v));
    EXPECT_EQ(v, 2.75);
    // Restores the C locale and LOCPATH so later tests in the same process are not affected.
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
}

}  // namespace
