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

// Records as the parser hands them over, each field as Texts writes it.
struct Collect : runtime::CsvParser::Sink {
    Rows rows{{}};
    void Field(std::string_view text, bool quoted) override {
        rows.back().push_back((quoted ? "*" : "") + std::string(text));
    }
    void EndRecord() override { rows.emplace_back(); }
};

// Fed in blocks of any size, the parser reads what the whole text reads: a doubled quote, a
// line end or a formula cut between two blocks included.
TEST(Csv, BlocksOfAnySizeReadAsTheWholeText) {
    const struct {
        const char* text;
        CsvOptions options;
    } cases[] = {
        {"a,\"b,\"\"c\"\"\",=SUM(A1,\"x,y\"),=IF(A1,\"(\",2)\r\n\n\"\"\"\",\"\"\nx\"y,\"q\"r,"
         "\"open",
         {.formulas = true}},
        {"A;B\r\n\r\n\\N;\"\\N\"\n;\"\"\"\"\"\"\n",
         {.strict = true, .skipBlankLines = true, .separator = ';'}},
        // Line ends of a classic Mac: "\r" alone; inside quotes a line break, "\r\n" too.
        {"a,b\r\rc\r\n\"d\re\"\r=F(1,\r2)\r\r\"f\r\ng\r\"", {.formulas = true}},
    };
    for (const auto& c : cases) {
        const std::string text = c.text;
        Rows whole = Texts(text, c.options);
        for (size_t size = 1; size <= text.size(); ++size) {
            Collect sink;
            runtime::CsvParser parser(c.options, sink);
            for (size_t at = 0; at < text.size(); at += size) parser.Feed(text.substr(at, size));
            parser.Finish();
            sink.rows.pop_back();  // the record after the last
            EXPECT_EQ(sink.rows, whole) << c.text << " in blocks of " << size;
        }
    }
}

// A "\r" alone ends a line as "\n" does, a blank line at the end included; inside quotes it is
// a line break, as "\r\n" is.
TEST(Csv, ACarriageReturnAloneEndsALine) {
    EXPECT_EQ(Texts("a\rb,c\r\rd\r\r", {}), Texts("a\nb,c\n\nd\n\n", {}));
    EXPECT_EQ(Texts("\"x\ry\"\rz", {}), (Rows{{"*x\ny"}, {"z"}}));
    EXPECT_EQ(Texts("\"x\r\ny\r\r\"\r\nz", {}), (Rows{{"*x\ny\n\n"}, {"z"}}));
}

// A field of more characters than the limit is refused naming the line it begins on; characters
// are counted, not bytes.
TEST(Csv, AFieldPastTheLimitIsRefusedNamingTheLineItBeginsOn) {
    const std::string five =
        "\xC3\xA9\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
        "e";  // 5 characters
    EXPECT_EQ(Texts("a," + five + "\n", {.maxFieldChars = 5}), (Rows{{"a", five}}));
    for (const auto& [text, line] :
         {std::pair{"a\n" + five + "x,b\n", 2}, std::pair{"a\n\"" + five + "\n\",b\n", 2},
          std::pair{"a\n\"x\ny\"," + five + "x\n", 3}}) {
        try {
            Texts(text, {.maxFieldChars = 5});
            ADD_FAILURE() << text;
        } catch (const runtime::CsvError& e) {
            EXPECT_EQ(e.Line(), line) << text;
            EXPECT_STREQ(e.what(), "a field of more than 5 characters");
        }
    }
}

// A field reads back as it was written, but for a "\r", which is a line break there as anywhere
// inside quotes.
TEST(Csv, QuotedFieldsReadBackAsWritten) {
    for (std::string s : {"plain", "a,b", "say \"hi\"", "two\nlines", "cr\r", ""}) {
        std::string written = runtime::CsvQuote(s);
        EXPECT_EQ(written == s, s.find_first_of(",\"\n\r") == std::string::npos) << s;
        auto back = runtime::ReadCsv(written + ",x");
        ASSERT_EQ(back.size(), 1u) << s;
        EXPECT_EQ(back[0][0].text, s == "cr\r" ? "cr\n" : s);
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
    // The start of a longer text: its last record, which may be cut, does not count.
    EXPECT_EQ(runtime::DetectCsvSeparator("a;b\nc,d,e", true), ';');
    EXPECT_EQ(runtime::DetectCsvSeparator("a;b\nc,d,e", false), ',');
}

// The decoder in blocks: UTF-16 by its byte-order mark, UTF-8 or Windows-1252 as the first block
// tells, a later byte that is no UTF-8 read as Windows-1252.
TEST(CsvDecoder, TheFirstBlockTellsTheEncodingAndBlocksMayCutCharacters) {
    using runtime::CsvDecoder;
    const struct {
        std::string first, rest, out;
        CsvDecoder::Encoding encoding;
    } cases[] = {
        {std::string("\xFF\xFEM\0\xE9\0\n\0", 8), std::string("=\0\xAC\x20=\xD8\0\xDE", 8),
         "M\xC3\xA9\n=\xE2\x82\xAC\xF0\x9F\x98\x80", CsvDecoder::Encoding::kUtf16Le},
        {std::string("\xFE\xFF\0M\0\xE9", 6), std::string("\xD8\x3D\xDE\0", 4),
         "M\xC3\xA9\xF0\x9F\x98\x80", CsvDecoder::Encoding::kUtf16Be},
        {"\xEF\xBB\xBF"
         "CAF\xC3\x89,\xE2\x82",
         "\xAC,\xC9", "CAF\xC3\x89,\xE2\x82\xAC,\xC3\x89", CsvDecoder::Encoding::kUtf8},
        {"\xEF\xBB\xBF"
         "CAF\xC9,",
         "\xC3\x89", "CAF\xC3\x89,\xC3\x83\xE2\x80\xB0", CsvDecoder::Encoding::kWindows1252},
    };
    for (const auto& c : cases) {
        const std::string bytes = c.first + c.rest;
        for (size_t size = 1; size <= c.rest.size(); ++size) {
            CsvDecoder decoder;
            std::string out;
            decoder.Decode(c.first, out);
            for (size_t at = 0; at < c.rest.size(); at += size)
                decoder.Decode(c.rest.substr(at, size), out, at + size >= c.rest.size());
            EXPECT_EQ(out, c.out) << c.out << " in blocks of " << size;
            EXPECT_EQ(decoder.TextEncoding(), c.encoding) << c.out;
        }
    }
}

// What no text holds is refused with its line and byte (1-based, of the bytes as given).
TEST(CsvDecoder, ANulOrHalfAUtf16CharacterIsRefusedWithItsLineAndByte) {
    const struct {
        std::string bytes;
        int64_t line;
        uint64_t byte;
        const char* what;
    } cases[] = {
        {std::string("A,B\n1,\0\n", 8), 2, 7, "a NUL character, which no text holds"},
        {std::string("\xC9\nx\n\0", 5), 3, 5, "a NUL character, which no text holds"},
        {std::string("\xFF\xFE"
                     "a\0\n\0\0\0",
                     8),
         2, 7, "a NUL character, which no text holds"},
        {std::string("\xFF\xFE"
                     "a\0\0\xDC",
                     6),
         1, 5, "half of a UTF-16 character"},
        {std::string("\xFF\xFE"
                     "a\0\n\0\0\xD8"
                     "a\0",
                     10),
         2, 7, "half of a UTF-16 character"},
        {std::string("\xFE\xFF\0a\xD8\0", 6), 1, 5, "half of a UTF-16 character"},
        {std::string("\xFE\xFF\0a\0", 5), 1, 5, "half of a UTF-16 character"},
    };
    for (const auto& c : cases) {
        try {
            runtime::CsvDecoder decoder;
            std::string out;
            decoder.Decode(c.bytes, out, true);
            ADD_FAILURE() << "read: " << out;
        } catch (const runtime::CsvError& e) {
            EXPECT_EQ(e.Line(), c.line) << c.what << " at " << c.byte;
            EXPECT_EQ(e.Byte(), c.byte) << c.what << " at " << c.byte;
            EXPECT_STREQ(e.what(), c.what);
        }
    }
}
