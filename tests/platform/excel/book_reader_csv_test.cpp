// Opening CSV files as a spreadsheet program's import reads them: fields typed as LibreOffice
// types them, UTF-8, Windows-1252 and UTF-16, every kind of line end, and the reading budget.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <tuple>

#include "runtime/convert.h"
#include "tests/platform/excel/book_reader_fixture.h"

namespace {

using namespace bookreadertest;

// A CSV field as LibreOffice's import reads it for en-US: a plain number, also with group
// separators before every three digits, is that number; an ISO 8601 date is that date in a format
// that shows it as written; anything else is the text. The separator is the one the file uses.
TEST_F(BookReader, CsvFieldsAreNumbersAndDatesAsLibreOfficeReadsThem) {
    struct Case {
        const char* field;
        Variant value;
        const char* shown = nullptr;  // what the cell shows, when it is a date
    };
    const Case cases[] = {
        {"02138", Variant(2138.0)},
        {"\"12,5\"", Variant("12,5")},
        {"&H10", Variant("&H10")},
        {"-1.5", Variant(-1.5)},
        {"+2", Variant(2.0)},
        {".5", Variant(0.5)},
        {"5.", Variant(5.0)},
        {"1E+02", Variant(100.0)},
        {"-.5e-2", Variant(-0.005)},
        {"\" 7\"", Variant(7.0)},
        {"1.2.3", Variant("1.2.3")},
        {"TRUE", Variant("TRUE")},
        {"12%", Variant("12%")},
        {"$5", Variant("$5")},
        {"0x10", Variant("0x10")},
        {"Inf", Variant("Inf")},
        {"1e400", Variant("1e400")},
        {"1 000", Variant("1 000")},
        {"-", Variant("-")},
        // Group separators: before every three digits of the whole part, and only there.
        {"\"1,234\"", Variant(1234.0)},
        {"\"-12,345,678.5\"", Variant(-12345678.5)},
        {"\" +1,234 \"", Variant(1234.0)},
        {"\"1234,567\"", Variant(1234567.0)},
        {"\"0,001\"", Variant(1.0)},
        {"\"1,234.\"", Variant(1234.0)},
        {"\"1,234e3\"", Variant(1234000.0)},
        {"\"1,23\"", Variant("1,23")},
        {"\"123,4567\"", Variant("123,4567")},
        {"\"1,,234\"", Variant("1,,234")},
        {"\",123\"", Variant(",123")},
        {"\"123,\"", Variant("123,")},
        {"\"-,123\"", Variant("-,123")},
        {"\".1,234\"", Variant(".1,234")},
        {"\"1,234%\"", Variant("1,234%")},
        {"\"1,234\t\"", Variant("1,234\t")},
        // ISO 8601 dates and times, blanks around them.
        {"2024-03-15", Variant(45366.0), "2024-03-15"},
        {" 2024-02-29 ", Variant(45351.0), "2024-02-29"},
        {"2000-02-29", Variant(36585.0), "2000-02-29"},  // a leap year of the 400 years' rule
        {"02024-03-15", Variant(45366.0), "2024-03-15"},
        // The 1900 date system's count: 1900-01-01 is 1, the 1900-02-29 it counts 60.
        {"1900-03-01", Variant(61.0), "1900-03-01"},
        {"1900-01-01", Variant(1.0), "1900-01-01"},
        {"1900-02-28", Variant(59.0), "1900-02-28"},
        {"1900-02-29", Variant(60.0), "1900-02-29"},
        {"9999-12-31", Variant(2958465.0), "9999-12-31"},
        {"2024-03-15T12:30:00", Variant(45366.0 + 45000.0 / 86400), "2024-03-15T12:30:00"},
        {"2024-03-15t00:00:00", Variant(45366.0), "2024-03-15T00:00:00"},
        {"2024-03-15T24:00:00", Variant(45367.0), "2024-03-16T00:00:00"},
        {"2024-03-15T12:30:00.5", Variant(45366.0 + 45000.5 / 86400), "2024-03-15T12:30:00.500"},
        {"\"2024-03-15T12:30:00,25\"", Variant(45366.0 + 45000.25 / 86400),
         "2024-03-15T12:30:00.250"},
        // None.
        {"2024-3-5", Variant("2024-3-5")},
        {"24-03-15", Variant("24-03-15")},
        {"2024/03/15", Variant("2024/03/15")},
        {"03/15/2024", Variant("03/15/2024")},
        {"2024-13-01", Variant("2024-13-01")},
        {"2023-02-29", Variant("2023-02-29")},
        {"2100-02-29", Variant("2100-02-29")},
        {"2024-03-00", Variant("2024-03-00")},
        {"0000-01-01", Variant("0000-01-01")},
        {"2024-03-15T12:30", Variant("2024-03-15T12:30")},
        {"2024-03-15 12:30:00", Variant("2024-03-15 12:30:00")},
        {"2024-03-15T24:00:01", Variant("2024-03-15T24:00:01")},
        {"2024-03-15T12:60:00", Variant("2024-03-15T12:60:00")},
        {"2024-03-15T12:30:00Z", Variant("2024-03-15T12:30:00Z")},
        {"2024-03-15T12:30:00.", Variant("2024-03-15T12:30:00.")},
        {"+2024-03-15", Variant("+2024-03-15")},
        {"2024-03", Variant("2024-03")},
        {"12:30", Variant("12:30")},
        // Decided against LibreOffice, which reads these as dates the host could only show as
        // "########" (before 1900, in the Julian calendar before 1582, past 9999): texts.
        {"1899-12-31", Variant("1899-12-31")},
        {"1582-10-15", Variant("1582-10-15")},
        {"1582-10-04", Variant("1582-10-04")},
        {"0999-12-31", Variant("0999-12-31")},
        {"-2024-03-15", Variant("-2024-03-15")},
        {"10000-01-01", Variant("10000-01-01")},
    };
    std::string csv = "field\n";
    for (const Case& c : cases) csv += std::string(c.field) + "\n";
    auto sheet = app->Workbooks()->Open(Write("fields.csv", csv))->ActiveSheet();
    int row = 2;
    for (const Case& c : cases) {
        auto cell = sheet->Cells(row++, 1);
        Variant v = cell->Value();
        if (c.value.IsDouble() && v.IsDouble())
            EXPECT_NEAR(v.Dbl(), c.value.Dbl(), 1e-9) << c.field;
        else
            EXPECT_EQ(v, c.value) << c.field;
        if (c.shown)
            EXPECT_EQ(runtime::CStr(cell->Text()), c.shown) << c.field;
        else
            EXPECT_EQ(runtime::CStr(cell->NumberFormat()), "General") << c.field;
    }

    for (const char* text :
         {"ZIP;City;Amount\n02138;\"A;B\";12,5\n", "ZIP\tCity\tAmount\n02138\tA;B\t12,5\n"}) {
        auto fields = app->Workbooks()->Open(Write("separated.csv", text))->ActiveSheet();
        EXPECT_EQ(fields->Range("A2")->Value(), Variant(2138.0)) << text;
        EXPECT_EQ(fields->Range("B2")->Value(), Variant("A;B")) << text;
        EXPECT_EQ(fields->Range("C2")->Value(), Variant("12,5")) << text;
    }
}

TEST_F(BookReader, CsvFieldsAreTypedEntriesInUtf8OrWindows1252) {
    auto book = app->Workbooks()->Open(Write("cities.csv",
                                             "ZIP,City\n02138,MONTR\xC9"
                                             "AL\n"));
    auto sheet = book->Worksheets()->Item(Variant(1));
    EXPECT_EQ(sheet->Name(), "cities");
    // As a spreadsheet program opens a CSV: numeric text is a number.
    Variant zip = sheet->Range("A2")->Value();
    ASSERT_FALSE(zip.IsString());
    EXPECT_EQ(runtime::CDbl(zip), 2138);
    EXPECT_EQ(runtime::CStr(sheet->Range("B2")->Value()),
              "MONTR\xC3\x89"
              "AL");
}

// The separator and the encoding are told from the first 64 KB alone: lines past them are read
// as those said, however they would divide, and a later byte that is no UTF-8 is Windows-1252.
TEST_F(BookReader, CsvSeparatorAndEncodingAreToldFromTheFirst64KB) {
    std::string csv = "caf\xC3\xA9\n";
    while (csv.size() < 64 * 1024) csv += std::string(4000, 'a') + "\n";
    const int row = static_cast<int>(std::count(csv.begin(), csv.end(), '\n')) + 1;
    // Read past the first 64 KB, these lines would divide alike by ";".
    for (int i = 0; i < 20; ++i)
        csv +=
            "x;y;MONTR\xC9"
            "AL\n";
    auto sheet = app->Workbooks()->Open(Write("wide.csv", csv))->ActiveSheet();
    EXPECT_EQ(sheet->Range("A1")->Value(), Variant("caf\xC3\xA9"));
    EXPECT_EQ(sheet->Cells(row, 1)->Value(), Variant("x;y;MONTR\xC3\x89"
                                                     "AL"));
    EXPECT_EQ(sheet->Cells(row, 2)->Value(), Variant());
}

// UTF-16 with its byte-order mark is read, either byte order; control characters other than NUL
// are kept in their cells, as LibreOffice keeps them.
TEST_F(BookReader, CsvInUtf16AndControlCharactersAreRead) {
    auto utf16 = [](const std::string& ascii, bool little) {
        std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
        for (char ch : ascii) {
            char16_t unit = ch == '~' ? u'\u00E9' : static_cast<char16_t>(ch);
            out += static_cast<char>(little ? unit & 0xFF : unit >> 8);
            out += static_cast<char>(little ? unit >> 8 : unit & 0xFF);
        }
        return out;
    };
    for (bool little : {true, false}) {
        auto sheet = app->Workbooks()
                         ->Open(Write("utf16.csv", utf16("ZIP;City\r\n02138;Montr~al\r\n", little)))
                         ->ActiveSheet();
        EXPECT_EQ(sheet->Range("A2")->Value(), Variant(2138.0)) << little;
        EXPECT_EQ(sheet->Range("B2")->Value(), Variant("Montr\xC3\xA9"
                                                       "al"))
            << little;
    }
    auto sheet = app->Workbooks()
                     ->Open(Write("controls.csv",
                                  "a\x01"
                                  "b,\x7F,x\x1B\f\n"))
                     ->ActiveSheet();
    EXPECT_EQ(sheet->Range("A1")->Value(), Variant("a\x01"
                                                   "b"));
    EXPECT_EQ(sheet->Range("B1")->Value(), Variant("\x7F"));
    EXPECT_EQ(sheet->Range("C1")->Value(), Variant("x\x1B\f"));
}

// A text in UTF-32, or in UTF-16 without the byte-order mark that tells it, is refused naming its
// encoding and how to save it. A CSV whose first cells begin as a SYLK or a DIF file does is a CSV,
// as LibreOffice reads it.
TEST_F(BookReader, CsvInOtherEncodingsIsRefusedAndCsvLikeOtherFormatsRead) {
    const std::string csv = "ZIP,City\r\n02138,Cambridge\r\n";
    const std::string utf16 =
        " looks like a text in UTF-16 without the byte-order mark that would say so";
    const std::string save =
        ", which cannot be read; save it as a CSV text in UTF-8 (\"CSV UTF-8\") in the program "
        "that made it.";
    const struct {
        std::string file, bytes, why;
    } refused[] = {
        {"le.csv", Wide(csv, 2, true, false), "'le.csv'" + utf16 + save},
        {"be.csv", Wide(csv, 2, false, false), "'be.csv'" + utf16 + save},
        {"le32.csv", Wide(csv, 4, true, true), "'le32.csv' is a text in UTF-32" + save},
        {"be32.csv", Wide(csv, 4, false, true), "'be32.csv' is a text in UTF-32" + save},
        {"bare32.csv", Wide(csv, 4, true, false), "'bare32.csv' is a text in UTF-32" + save},
    };
    for (const auto& c : refused)
        EXPECT_EQ(OpenError(*app, Write(c.file, c.bytes)), c.why) << c.file;
    EXPECT_EQ(app->Workbooks()->Count(), 0);

    const struct {
        const char* text;
        Variant a1, b2;
    } read[] = {
        {"ID,Name\n1,x\n", Variant("ID"), Variant("x")},
        {"ID;PRICE;Name\n1;3;x\n", Variant("ID"), Variant(3.0)},
        {"ID;Product\nC;blue\nE;red\n", Variant("ID"), Variant("blue")},
        {"TABLE\n0,1\n\"x\"\n", Variant("TABLE"), Variant(1.0)},
    };
    for (const auto& c : read) {
        auto sheet = app->Workbooks()->Open(Write("like.csv", c.text))->ActiveSheet();
        EXPECT_EQ(sheet->Range("A1")->Value(), c.a1) << c.text;
        EXPECT_EQ(sheet->Range("B2")->Value(), c.b2) << c.text;
    }
}

// Lines end as LibreOffice's import ends them: at "\n", "\r\n" and a "\r" alone (a classic
// Mac's CSV was one cell of every line's text); inside quotes each of them is a line break of the
// cell, one "\n". A line end a block of the stream cuts in two is one line end.
TEST_F(BookReader, CsvLinesEndAtEveryKindOfLineEnd) {
    const struct {
        const char* name;
        std::string text;
        std::vector<Variant> column;  // A1 down
    } cases[] = {
        {"mac", "ZIP\r10001\r02138\r", {Variant("ZIP"), Variant(10001.0), Variant(2138.0)}},
        {"windows", "ZIP\r\n10001\r\n", {Variant("ZIP"), Variant(10001.0), Variant()}},
        {"unix", "ZIP\n10001", {Variant("ZIP"), Variant(10001.0), Variant()}},
        {"mixed", "a\rb\nc\r\nd", {Variant("a"), Variant("b"), Variant("c"), Variant("d")}},
        {"blank", "a\r\rb", {Variant("a"), Variant(), Variant("b")}},
        {"quoted", "\"x\ry\r\nz\",w\r1", {Variant("x\ny\nz"), Variant(1.0), Variant()}},
    };
    for (const auto& c : cases) {
        auto sheet =
            app->Workbooks()->Open(Write(std::string(c.name) + ".csv", c.text))->ActiveSheet();
        for (size_t r = 0; r < c.column.size(); ++r)
            EXPECT_EQ(sheet->Cells(static_cast<int32_t>(r + 1), 1)->Value(), c.column[r])
                << c.name << " row " << r + 1;
    }
    // The first block of the stream (64 KB) ends at a "\r": alone, or before "\n".
    std::string head;
    int lines = 0;
    while (head.size() < 65535 - 1001) {
        head += std::string(1000, 'x') + "\r";
        ++lines;
    }
    head += std::string(65535 - head.size(), 'x') + "\r";
    ++lines;
    for (const std::string rest : {"y\r", "\ny\r\n"}) {
        auto sheet = app->Workbooks()->Open(Write("cut.csv", head + rest))->ActiveSheet();
        EXPECT_EQ(sheet->Cells(lines + 1, 1)->Value(), Variant("y")) << rest.size();
        EXPECT_EQ(sheet->Cells(lines + 2, 1)->Value(), Variant()) << rest.size();
    }
    // A refusal names the line of the fault.
    EXPECT_NE(OpenError(*app, Write("nul.csv", std::string("a\rb\r\nc\0", 7)))
                  .find("byte 7 of the file (on line 3) is a NUL character"),
              std::string::npos);
}

// Past the reading budget a CSV is refused, naming the file, the limit and where it was passed:
// a field longer than a cell holds, a cell past the grid, a text larger than a CSV may be.
TEST_F(BookReader, CsvPastTheBudgetIsRefusedNamingTheFileTheLimitAndTheLine) {
    std::string e32767;
    for (int i = 0; i < 32767; ++i) e32767 += "\xC3\xA9";
    auto sheet = app->Workbooks()->Open(Write("full.csv", "a\n" + e32767 + "\n"))->ActiveSheet();
    EXPECT_EQ(runtime::CStr(sheet->Range("A2")->Value()).size(), e32767.size());
    EXPECT_EQ(OpenError(*app, Write("long.csv", "a\n\"b\n" + e32767 + "\",c\n")),
              "'long.csv' cannot be read: the field that begins on line 2 has more than the "
              "32767 characters a cell holds.");

    auto small = excel::Application::Create({.rows = 3, .columns = 2});
    EXPECT_EQ(OpenError(*small, Write("rows.csv", "a\nb\n\"c\n\"\nd\n")),
              "File not loaded completely. 'rows.csv' has a cell in row 4 (line 5 of the file), "
              "past the last row of a sheet, 3.");
    EXPECT_EQ(OpenError(*small, Write("columns.csv", "a\nb,c,d\n")),
              "File not loaded completely. 'columns.csv' has a cell in column 3 (line 2 of the "
              "file), past the last column of a sheet, 2 (B).");
    // Empty fields past the grid hold no cell.
    EXPECT_EQ(OpenError(*small, Write("empty.csv", "a,b,,,\n\n\n,,\n\n")), "");
    // So a workbook's cell past the grid, in rows without a reference.
    std::string rows;
    for (int i = 0; i < 4; ++i) rows += "<row><c t=\"inlineStr\"><is><t>x</t></is></c></row>";
    EXPECT_EQ(OpenError(*small, WriteXlsx("norefs.xlsx", "<sheetData>" + rows + "</sheetData>")),
              "File not loaded completely. 'norefs.xlsx' has a cell in row 4, past the last row "
              "of a sheet, 3.");

    // A file larger than the budget is refused by its size, before it is read.
    for (const auto& [file, head, why] :
         {std::tuple{"big.csv", std::string("a,b\n"), "more than the 1 GB a CSV text may take"},
          std::tuple{"big.xlsx", std::string("PK\x03\x04", 4),
                     "more than the 2 GB a workbook package may take"}}) {
        const std::string path = Write(file, head);
        ASSERT_EQ(
            truncate(path.c_str(), head[0] == 'P' ? (off_t(2) << 30) + 1 : (off_t(1) << 30) + 1),
            0);
        EXPECT_NE(OpenError(*app, path).find(why), std::string::npos) << file;
        std::filesystem::remove(path);
    }
    EXPECT_EQ(app->Workbooks()->Count(), 1);
}

// A stream without end, as standard input may be, ends at the budget with a message: NUL bytes,
// one endless field, endless lines, and lines of plain text past the bytes a CSV text may take
// (a bound lowered here, so that the text need not pass 1 GB).
TEST_F(BookReader, AStreamWithoutEndIsBoundAsAFileIs) {
    auto small = excel::Application::Create({.rows = 1000, .columns = 10});
    auto bounded = excel::Application::Create({.csvBytes = uint64_t(1) << 20});
    const struct {
        excel::Application* app;
        std::string block, why;
    } cases[] = {
        {small.get(), std::string(4096, '\0'),
         "'stdin' cannot be read as a CSV text: byte 1 of the file (on line 1) is a NUL"},
        {small.get(), std::string(4096, 'a'),
         "'stdin' cannot be read: the field that begins on line 1 has more than"},
        {small.get(), "x\n", "'stdin' has a cell in row 1001 (line 1001 of the file)"},
        {bounded.get(), "1\n",
         "'stdin' cannot be read: it holds more than the 1 MB a CSV text "
         "may take."},
    };
    for (const auto& c : cases) {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        std::thread writer([&] {
            while (send(fds[1], c.block.data(), c.block.size(), MSG_NOSIGNAL) > 0) {
            }
        });
        std::string why;
        try {
            excel::OpenBookStream(*c.app, fds[0], "stdin", "");
        } catch (const runtime::Error& e) {
            why = e.Description();
        }
        shutdown(fds[0], SHUT_RDWR);
        writer.join();
        close(fds[0]);
        close(fds[1]);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    EXPECT_EQ(small->Workbooks()->Count(), 0);
    EXPECT_EQ(bounded->Workbooks()->Count(), 0);
}

}  // namespace
