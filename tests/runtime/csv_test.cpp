// The CSV reader in its three uses (lenient with formulas, strict with Nulls, strict with blank
// lines skipped) and the quoting of fields.
#include "runtime/csv.h"

#include <gtest/gtest.h>

namespace {

using runtime::CsvOptions;

// Each field's text, with a "*" in front when some of it was quoted.
std::vector<std::vector<std::string>> Texts(std::string_view text, const CsvOptions& options) {
    std::vector<std::vector<std::string>> out;
    for (const runtime::CsvRecord& r : runtime::ReadCsv(text, options)) {
        auto& row = out.emplace_back();
        for (const runtime::CsvField& f : r) row.push_back((f.quoted ? "*" : "") + f.text);
    }
    return out;
}

using Rows = std::vector<std::vector<std::string>>;

TEST(Csv, LenientReadingKeepsFormulasBlankLinesAndStrayQuotes) {
    std::string text =
        "\xEF\xBB\xBF"
        "a,\"b,\"\"c\"\"\",=SUM(A1,\"x,y\"),=IF(A1,\"(\",2)\r\n"
        "\n"
        "x\"y,\"q\"r,\"open\nstill";
    EXPECT_EQ(Texts(text, {.formulas = true}),
              (Rows{{"a", "*b,\"c\"", "=SUM(A1,\"x,y\")", "=IF(A1,\"(\",2)"},
                    {""},
                    {"x\"y", "*qr", "*open\nstill"}}));
    // Without formulas, a formula's commas divide fields.
    EXPECT_EQ(Texts("=SUM(1,2)", {}), (Rows{{"=SUM(1", "2)"}}));
}

TEST(Csv, StrictReadingSkipsBlankLinesAndTellsQuotedFromUnquoted) {
    EXPECT_EQ(Texts("A,B\r\n\r\n\\N,\"\\N\"\n,\"\"\n", {.strict = true, .skipBlankLines = true}),
              (Rows{{"A", "B"}, {"\\N", "*\\N"}, {"", "*"}}));
}

TEST(Csv, StrictReadingNamesTheLineOfMalformedQuoting) {
    struct Case {
        const char* text;
        int line;
        const char* what;
    };
    for (const Case& c : {
             Case{"A\n\"x\ny\",1\nq\"r\n", 4, "a quote inside an unquoted field"},
             Case{"A\n\"x\"y\n", 2, "text after a closing quote"},
             Case{"A\n\"x\"\"\n", 2, "a quoted field is not closed"},
         }) {
        try {
            runtime::ReadCsv(c.text, {.strict = true});
            ADD_FAILURE() << c.text;
        } catch (const runtime::CsvError& e) {
            EXPECT_EQ(e.Line(), c.line) << c.text;
            EXPECT_STREQ(e.what(), c.what) << c.text;
        }
    }
}

TEST(Csv, QuotedFieldsReadBackAsWritten) {
    for (std::string s : {"plain", "a,b", "say \"hi\"", "two\nlines", "cr\r", ""}) {
        std::string written = runtime::CsvQuote(s);
        EXPECT_EQ(written == s, s.find_first_of(",\"\n\r") == std::string::npos) << s;
        auto back = runtime::ReadCsv(written + ",x");
        ASSERT_EQ(back.size(), 1u) << s;
        EXPECT_EQ(back[0][0].text, s);
    }
}

}  // namespace
