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

TEST(Csv, TextThatIsNotUtf8IsReadAsWindows1252) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"MONTR\xC9"
         "AL",
         "MONTR\xC3\x89"
         "AL"},  // a Latin-1 letter
        {"\x80 \x93q\x94 \x9F", "\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D \xC5\xB8"},  // 0x80 to 0x9F
        {"\x81", "\xC2\x81"},            // unassigned: the C1 control
        {"CAF\xC3\x89", "CAF\xC3\x89"},  // valid UTF-8 stays
        {"\xEF\xBB\xBF"
         "CAF\xC3\x89",
         "\xEF\xBB\xBF"
         "CAF\xC3\x89"},                                     // with its byte-order mark
        {"\xC3\x89t\xE9", "\xC3\x83\xE2\x80\xB0t\xC3\xA9"},  // one bad byte: all of it 1252
        {"\xC0\x80", "\xC3\x80\xE2\x82\xAC"},                // overlong: no UTF-8
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},    // a surrogate: no UTF-8
        {"\xF0\x9F\x98", "\xC3\xB0\xC5\xB8\xCB\x9C"},        // cut short
        // A UTF-8 byte-order mark before Windows-1252 text is no part of the text.
        {"\xEF\xBB\xBF"
         "ZIP,CAF\xC9",
         "ZIP,CAF\xC3\x89"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runtime::CsvTextAsUtf8(c.in), c.out) << c.in;
        EXPECT_TRUE(runtime::IsUtf8(runtime::CsvTextAsUtf8(c.in))) << c.in;
    }
    // The reader applies the rule to the whole text before dividing it.
    EXPECT_EQ(Texts("\"MONTR\xC9"
                    "AL\",CAF\xC9\n",
                    {}),
              (Rows{{"*MONTR\xC3\x89"
                     "AL",
                     "CAF\xC3\x89"}}));
}

// The separator a spreadsheet program finds: the one that divides the first lines alike.
TEST(Csv, TheSeparatorIsFoundFromTheText) {
    struct Case {
        const char* text;
        char separator;
    };
    const Case cases[] = {
        {"ZIP,City\n02138,Cambridge\n", ','},
        {"ZIP;City\n02138;Cambridge\n", ';'},
        {"ZIP\tCity\n02138\tCambridge\n", '\t'},
        // Decimal commas in a European file divide its lines unevenly.
        {"ZIP;Amount\n02138;12,5\n10001;1,25\n", ';'},
        {"\"Smith, J\";\"A, B\"\n1;2\n", ';'},
        {"Name,Note\nx,\"a;b\"\n", ','},
        // A formula's commas are inside it.
        {"ZIP;Miles\n02138;=QIPDistance(A2,\"10001\",\"M\")\n", ';'},
        {"ZIP\n02138\n", ','},
        {"", ','},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runtime::DetectCsvSeparator(c.text), c.separator) << c.text;
    EXPECT_EQ(Texts("a;\"b;c\";=F(1;2)\n", {.formulas = true, .separator = ';'}),
              (Rows{{"a", "*b;c", "=F(1;2)"}}));
}
