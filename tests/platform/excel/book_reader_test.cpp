// Opening workbooks by their contents: a user's .xlsx and .ods made by a spreadsheet program
// (LibreOffice), CSV in UTF-8 or Windows-1252, and files that are none of these.
#include "platform/excel/book_reader.h"

#include <gtest/gtest.h>

#include <fstream>

#include "runtime/convert.h"
#include "runtime/error.h"
#include "tests/support/test_home.h"

namespace {

using excel::Ref;
using runtime::Variant;

class BookReader : public ::testing::Test {
  protected:
    void SetUp() override { app = excel::Application::Create(); }
    Ref<excel::Workbook> Open(const std::string& fixture) {
        return app->Workbooks()->Open(
            (qiptest::SourceDir() / "tests" / "fixtures" / "books" / fixture).string());
    }
    Ref<excel::Application> app;
};

std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = (qiptest::Home() / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// What opening a file raised: its description, "" when it opened.
std::string OpenError(excel::Application& app, const std::string& path) {
    try {
        app.Workbooks()->Open(path);
    } catch (const runtime::Error& e) {
        return e.Description();
    }
    return "";
}

TEST_F(BookReader, AWorkbookMadeByASpreadsheetProgramOpensWithItsSheetsValuesAndFormats) {
    for (const char* fixture : {"zips.xlsx", "zips.ods"}) {
        SCOPED_TRACE(fixture);
        auto book = Open(fixture);
        ASSERT_EQ(book->Worksheets()->Count(), 2);
        auto zips = book->Worksheets()->Item(Variant(1));
        auto other = book->Worksheets()->Item(Variant(2));
        EXPECT_EQ(zips->Name(), "Zips");
        EXPECT_EQ(other->Name(), "Other sheet");
        EXPECT_EQ(app->ActiveSheet()->Name(), "Zips");
        // A text cell stays text, leading zero and all.
        Variant zip = zips->Range("A2")->Value();
        ASSERT_TRUE(zip.IsString());
        EXPECT_EQ(zip.Str(), "02138");
        EXPECT_EQ(runtime::CDbl(zips->Range("B2")->Value()), 1234.5);
        Variant flag = zips->Range("C2")->Value(), off = zips->Range("C3")->Value();
        ASSERT_TRUE(flag.IsBool() && off.IsBool());
        EXPECT_TRUE(flag.Bool());
        EXPECT_FALSE(off.Bool());
        Variant error = zips->Range("D2")->Value();
        ASSERT_TRUE(error.IsError());
        EXPECT_EQ(error.ErrorCode(), excel::xlErrNA);
        EXPECT_FALSE(zips->Range("C2")->HasFormula());
        // The formula on the other sheet is the host's, evaluated by it.
        EXPECT_EQ(runtime::CStr(other->Range("A1")->Formula()), "=Zips!B2");
        EXPECT_EQ(runtime::CDbl(other->Range("A1")->Value()), 1234.5);
        EXPECT_EQ(runtime::CStr(other->Range("B1")->Value()),
                  "Montr\xC3\xA9"
                  "al");
        EXPECT_TRUE(runtime::CBool(zips->Range("G2")->MergeCells()));
        EXPECT_EQ(zips->Range("G2")->MergeArea()->Address(), "$F$1:$G$2");
        EXPECT_FALSE(runtime::CBool(zips->Range("H2")->MergeCells()));
    }
}

// liborcus 0.17 gives an .ods's cell formats without the number formats of their styles, so the
// number formats come from an .xlsx only; the widths of LibreOffice's .ods are its own.
TEST_F(BookReader, NumberFormatsAndColumnWidthsOfAnXlsx) {
    auto book = Open("zips.xlsx");
    auto zips = book->Worksheets()->Item(Variant(1));
    EXPECT_EQ(runtime::CStr(zips->Range("B2")->Text()), "1,234.50");
    EXPECT_EQ(runtime::CStr(zips->Range("B3")->NumberFormat()), "0%");
    EXPECT_EQ(runtime::CStr(zips->Range("A2")->NumberFormat()), "General");

    // The file's widths 15 and 30 hold the columns' padding: 14.29 and 29.29 characters.
    EXPECT_NEAR(runtime::CDbl(zips->Range("A1")->ColumnWidth()), 14.29, 0.01);
    EXPECT_NEAR(runtime::CDbl(zips->Range("D1")->ColumnWidth()), 29.29, 0.01);
}

// A writer that names its parts by absolute paths: the sheets are read, not left empty. Texts
// stored in the cells themselves, which the library leaves out, are refused rather than lost.
TEST_F(BookReader, WorkbooksOfOtherWritersOpenWithTheirCellsOrAreRefused) {
    auto book = Open("absolute-parts.xlsx");
    ASSERT_EQ(book->Worksheets()->Count(), 2);
    auto zips = book->Worksheets()->Item(Variant(1));
    EXPECT_EQ(runtime::CDbl(zips->Range("A1")->Value()), 2138);
    EXPECT_EQ(runtime::CDbl(zips->Range("B2")->Value()), 3.5);
    EXPECT_EQ(runtime::CDbl(book->Worksheets()->Item(Variant(2))->Range("A1")->Value()), 7);
    const std::string inlined =
        (qiptest::SourceDir() / "tests" / "fixtures" / "books" / "inline-strings.xlsx").string();
    EXPECT_NE(
        OpenError(*app, inlined).find("'inline-strings.xlsx' holds texts stored in its cells"),
        std::string::npos);
    EXPECT_EQ(app->Workbooks()->Count(), 1);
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

TEST_F(BookReader, FilesThatAreNoWorkbookAreNamedWithWhatTheyAreNot) {
    std::string random;
    uint32_t x = 12345;
    for (int i = 0; i < 4096; ++i) {
        x = x * 1103515245 + 12345;
        random += static_cast<char>(x >> 16);
    }
    std::string zip("PK\x03\x04", 4);
    zip += std::string(26, '\0') + "notes.txt";
    const struct {
        std::string file, bytes, named;
    } cases[] = {
        {"random.xlsx", random, "is neither a CSV text nor a workbook"},
        {"archive.zip", zip, "is a zip archive but not a workbook"},
        {"locked.xlsx", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'),
         "is an encrypted workbook"},
        {"nul.csv", std::string("A,B\n1,\0\n", 8), "is neither a CSV text nor a workbook"},
    };
    for (const auto& c : cases) {
        std::string why = OpenError(*app, Write(c.file, c.bytes));
        EXPECT_NE(why.find("'" + c.file + "' " + c.named), std::string::npos) << why;
    }
    EXPECT_EQ(app->Workbooks()->Count(), 0);
}

TEST(OdsFormula, ReferencesAndSeparatorsBecomeTheHostsGrammar) {
    const std::pair<const char*, const char*> cases[] = {
        {"of:=SUM([.A1:.B2];1)", "=SUM(A1:B2,1)"},
        {"of:=[$Zips.B2]", "=Zips!B2"},
        {"of:=[$'Other sheet'.$A$1:.$B$3]", "='Other sheet'!$A$1:$B$3"},
        {"of:=IF([.A1]=\"a;[.b]\";1;2)", "=IF(A1=\"a;[.b]\",1,2)"},
    };
    for (const auto& [ods, a1] : cases) EXPECT_EQ(excel::OdsFormulaToA1(ods), a1) << ods;
}

}  // namespace
