// Numbers through each way the host writes an .xlsx: a CSV's and an .ods's cells written anew by
// the writer (a kept formula's cached value too), and cells set in a user's .xlsx edited in place.
// openpyxl reads each back bit for bit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/excel/book_model.h"
#include "platform/excel/xlsx.h"
#include "tests/platform/excel_files/hand_made_books.h"
#include "tests/platform/unzip/make_zip.h"
#include "tests/support/child_process.h"
#include "tests/support/test_home.h"

namespace {

using runtime::Variant;

// Each the shortest text of a number, as Python's repr writes it.
const std::vector<std::string> kNumbers = {
    "0.30000000000000004",      // 0.1 + 0.2
    "1.0000000000000002",       // 1 + 2^-52
    "1.7976931348623157e+308",  // the largest
    "2.2250738585072014e-308",  // the smallest normal one
    "5e-324",                   // the smallest
    "7.1362384635298e+44",      // 2^149, which sixteen digits give back as another
    "123456.75",
    "-0.30000000000000004",
    "-1.7976931348623157e+308",
    "-5e-324",
};

std::string BookPath(const std::string& name) {
    return (qiptest::Home() / name).string();
}

// An .ods of one table, a number a row in its first column, as ODF writes a float cell, then a
// formula the host keeps, with the first number as its value.
void WriteOds(const std::string& path) {
    std::string rows;
    for (const std::string& n : kNumbers)
        rows += "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"" +
                n + "\"><text:p>" + n + "</text:p></table:table-cell></table:table-row>";
    rows +=
        "<table:table-row><table:table-cell table:formula=\"of:=[.A1]+0\" "
        "office:value-type=\"float\" office:value=\"" +
        kNumbers[0] + "\"><text:p>0.3</text:p></table:table-cell></table:table-row>";
    const std::string content =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
        "<office:spreadsheet><table:table table:name=\"Numbers\">" +
        rows + "</table:table></office:spreadsheet></office:body></office:document-content>";
    qiptest::MakeZip(path, {{.name = "mimetype",
                             .content = "application/vnd.oasis.opendocument.spreadsheet",
                             .stored = true},
                            {.name = "content.xml", .content = content}});
}

// openpyxl's reading of the first column of each book's first sheet: a line a book, each cell's
// number as Python's repr writes it.
std::string OpenpyxlReads(const std::vector<std::string>& books) {
    std::vector<std::string> args = {
        "-c",
        "import sys, openpyxl\n"
        "for path in sys.argv[1:]:\n"
        "    ws = openpyxl.load_workbook(path, data_only=True).worksheets[0]\n"
        "    print(' '.join(repr(float(c.value)) if isinstance(c.value, (int, float)) else "
        "repr(c.value) for (c,) in ws.iter_rows(max_col=1)))\n"};
    args.insert(args.end(), books.begin(), books.end());
    const qiptest::ProcessResult r = qiptest::RunProcess("/usr/bin/python3", args);
    EXPECT_EQ(r.rc, 0) << r.err;
    return r.out;
}

TEST(Numbers, EveryWriterWritesEachNumberBitForBit) {
    auto app = excel::Application::Create();
    std::string csv, all;
    for (const std::string& n : kNumbers) {
        csv += n + "\n";
        all += (all.empty() ? "" : " ") + n;
    }
    std::ofstream(BookPath("in.csv"), std::ios::binary) << csv;
    excel::SaveXlsx(*app->Workbooks()->Open(BookPath("in.csv")), BookPath("csv.xlsx"));

    WriteOds(BookPath("in.ods"));
    excel::SaveXlsx(*app->Workbooks()->Open(BookPath("in.ods")), BookPath("ods.xlsx"));

    qiptest::HandMadeBook made;
    made.sheets = {qiptest::WorksheetPart(
        "<sheetData><row r=\"1\"><c r=\"A1\"><v>0</v></c></row></sheetData>")};
    made.Write(BookPath("in.xlsx"));
    auto edited = app->Workbooks()->Open(BookPath("in.xlsx"));
    for (size_t i = 0; i < kNumbers.size(); ++i)
        edited->SheetList()[0]
            ->Range("A" + std::to_string(i + 1))
            ->SetValue(Variant(std::strtod(kNumbers[i].c_str(), nullptr)));
    excel::SaveXlsx(*edited, BookPath("edit.xlsx"));

    EXPECT_EQ(OpenpyxlReads({BookPath("csv.xlsx"), BookPath("ods.xlsx"), BookPath("edit.xlsx")}),
              all + "\n" + all + " " + kNumbers[0] + "\n" + all + "\n");
}

}  // namespace
