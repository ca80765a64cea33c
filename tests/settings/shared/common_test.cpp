/*
 * Checks the shared text and path helpers against fixed cases: postal-code normalising with its
 * by-reference rewrite, proper casing and its length limit, the self-inverse rearrangement used
 * for the database files, the locale's decimal separator, the default database path and NUL
 * trimming. A hook registered at start-up puts each test back in the en-US locale, so the tests
 * that switch to de-DE do not carry that locale into the next test.
 */
#include "settings/common.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "runtime/convert.h"
#include "runtime/strings.h"
#include "tests/support/test_home.h"

using namespace qip;

namespace {

// Runs during static initialisation; the returned flag exists only so the lambda has a place to
// run.
const bool localeEachTest = [] {
    qiptest::OnEachTest([] { runtime::SetLocale(runtime::EnUs()); });
    return true;
}();

TEST(NormalizePostalCode, ResultAndRewrittenArgument) {
    struct Case {
        std::string in, result, after;
    };
    // Each case gives the return value and what the function leaves in its argument. A dash suffix
    // or a ninth digit is cut from both. Zero padding to five characters appears only in the
    // result, and so does the space after the third character of a letter-and-digit code, which
    // keeps at most three characters after it. Text with a leading minus comes back as a single
    // space with the argument emptied.
    const Case cases[] = {
        {"12345-6789", "12345", "12345"},
        {"501", "00501", "501"},
        {"123456789", "12345", "12345"},
        {"12.5", "012.5", "12.5"},
        {"K1A 0B1", "K1A 0B1", "K1A 0B1"},
        {"K1A0B1", "K1A 0B1", "K1A0B1"},
        {"k1a0b1", "k1a 0b1", "k1a0b1"},
        {"K1A0B1X", "K1A 0B1", "K1A0B1X"},
        {"K1A", "K1A ", "K1A"},
        {"", " ", ""},
        {"-123", " ", ""},
        {"K1A 0B1 X", "K1A 0B1", "K1A 0B1 X"},
        {"00501-1234", "00501", "00501"},
        {"Ünï0B1", "Ünï 0B1", "Ünï0B1"},
    };
    for (const Case& c : cases) {
        std::string arg = c.in;
        EXPECT_EQ(NormalizePostalCode(arg), c.result) << c.in;
        EXPECT_EQ(arg, c.after) << c.in;
    }
}

TEST(NormalizePostalCode, NumericTestFollowsTheLocale) {
    // "12,5" counts as numeric only because de-DE reads the comma as its decimal point, so it gets
    // the same zero padding that "12.5" gets under en-US.
    runtime::SetLocale(runtime::DeDe());
    std::string arg = "12,5";
    EXPECT_EQ(NormalizePostalCode(arg), "012,5");
}

TEST(ProperCase, Cases) {
    // A capital follows every character that is not a letter, which is why a digit gives "4Th" and
    // the accented letter gives "BéLair"; every other letter is lowered, as "mcALLEN" shows.
    const std::pair<std::string, std::string> cases[] = {
        {"NEW YORK", "New York"},
        {"O'NEIL", "O'Neil"},
        {"ST. LOUIS", "St. Louis"},
        {"WINSTON-SALEM", "Winston-Salem"},
        {"4TH STREET", "4Th Street"},
        {"bélair", "BéLair"},
        {"", ""},
        {"mcALLEN", "Mcallen"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(ProperCase(in), out) << in;
}

TEST(ProperCase, OverlongTextOverflows) {
    // 32767 characters is the longest text accepted; one more raises the runtime's overflow error
    // instead of returning a result.
    EXPECT_EQ(runtime::Len(ProperCase(std::string(32767, 'A'))), 32767);
    try {
        ProperCase(std::string(32768, 'A'));
        FAIL() << "no error";
    } catch (const runtime::Error& e) {
        EXPECT_EQ(e.Number(), runtime::errOverflow);
    }
}

TEST(ScrambleText, SelfInverseKeepsCharactersAndMovesAllButTheMiddle) {
    // All characters of the alphabet differ, so counting the positions that still hold their own
    // character counts exactly the fixed points: one, the middle, for odd lengths and none for
    // even lengths.
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int n = 0; n <= 30; ++n) {
        std::string text = alphabet.substr(0, n);
        std::string once = ScrambleText(text);
        EXPECT_EQ(ScrambleText(once), text) << n;
        std::string a = once, b = text;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b) << n;
        int fixed = 0;
        for (int i = 0; i < n; ++i) fixed += once[i] == text[i];
        EXPECT_EQ(fixed, n % 2) << n;
    }
}

TEST(ScrambleText, TheRearrangementOfTheDatabaseFiles) {
    // Database files are written with this rearrangement: these must never change.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"a", "a"},
        {"ab", "ba"},
        {"abc", "cba"},
        {"12345", "45312"},
        {"abcdef", "defabc"},
        {"DAYTON|OH", "N|OHODAYT"},
        {"K1A 0B1", "0B1 K1A"},
        {"é1", "1é"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(ScrambleText(in), out) << in;
    // Letter case survives position by position, as case-insensitive lookups need.
    EXPECT_EQ(runtime::UCase(ScrambleText("Dayton|oh")), ScrambleText("DAYTON|OH"));
}

TEST(DecimalSeparator, FollowsTheLocale) {
    EXPECT_EQ(DecimalSeparator(), ".");
    runtime::SetLocale(runtime::DeDe());
    EXPECT_EQ(DecimalSeparator(), ",");
}

TEST(DefaultDatabasePath, UnderTheLocalDataFolderOrNone) {
    // The candidates are tried in order: XDG_DATA_HOME, then HOME with .local/share, then nothing,
    // which leaves a path from the root.
    EXPECT_EQ(DefaultDatabasePath(),
              (qiptest::Home() / "data").string() + "/QIPLarkspan/QIPZipData.mdb");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(DefaultDatabasePath(),
              qiptest::Home().string() + "/.local/share/QIPLarkspan/QIPZipData.mdb");
    unsetenv("HOME");
    EXPECT_EQ(DefaultDatabasePath(), "/QIPLarkspan/QIPZipData.mdb");
}

TEST(TrimNull, CutsAtTheFirstNul) {
    EXPECT_EQ(TrimNull(std::string("abc\0def\0", 8)), "abc");
    EXPECT_EQ(TrimNull("abc"), "abc");
    EXPECT_EQ(TrimNull(""), "");
    EXPECT_EQ(TrimNull(std::string("\0x", 2)), "");
}

}  // namespace
