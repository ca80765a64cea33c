// xlhost run --out BOOK.xlsx after Get Data: the block as the host shows it, in a file that
// spreadsheet programs open, read back with an independent reader.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/fixtures/fixture_db.h"
#include "tests/support/child_process.h"
#include "tests/support/test_home.h"
#include "tests/support/xlsx_package.h"

namespace {

std::string Path(const std::string& name) {
    return (qiptest::Home() / name).string();
}

TEST(XlhostXlsx, GetDataBlockIsSavedWithItsFormats) {
    qiptest::InstallFixtureDatabases("full");
    ASSERT_EQ(qiptest::RunProcess(XLHOST, {"register"}).rc, 0);
    std::ofstream(Path("zips.csv")) << "ZIP\n10001\n90210\n";
    const std::vector<std::string> getData = {"--select", "A2",
                                              "--click",  "QIPLarkspan",
                                              "--set",    "frmMain.ListView1=City,State",
                                              "--press",  "frmMain.cmdAdd",
                                              "--press",  "frmMain.cmdOK"};
    std::vector<std::string> args = {"run", Path("zips.csv")};
    args.insert(args.end(), getData.begin(), getData.end());
    args.insert(args.end(), {"--out", Path("zips.xlsx")});
    qiptest::ProcessResult r = qiptest::RunProcess(XLHOST, args);
    ASSERT_EQ(r.rc, 0) << r.err;
    // The same run as CSV, to compare the values with.
    args.back() = Path("zips-out.csv");
    ASSERT_EQ(qiptest::RunProcess(XLHOST, args).rc, 0);
    const std::string csv = qiptest::ReadTextFile(Path("zips-out.csv"));

    qiptest::XlsxPackage x(Path("zips.xlsx"));
    EXPECT_EQ(x.Value("A2"), "10001");
    EXPECT_EQ(x.Value("B1"), "City");
    EXPECT_EQ(x.Value("C1"), "State");
    EXPECT_NE(csv.find("10001," + x.Value("B2") + "," + x.Value("C2")), std::string::npos)
        << csv << " / " << x.Value("B2");
    EXPECT_EQ(x.Value("B3"), "BEVERLY HILLS");
    // Get Data writes formulas: each with its value.
    EXPECT_EQ(x.Formula("C3"), "QIPZipCode(A3,\"State\")");
    EXPECT_EQ(x.Value("C3"), "CA");
    // Headings bold at 7 points in the medium box, the widths of 15.
    EXPECT_NE(x.Font("B1").find("<b/>"), std::string::npos) << x.Font("B1");
    EXPECT_NE(x.Font("B1").find("<sz val=\"7\"/>"), std::string::npos) << x.Font("B1");
    EXPECT_NE(x.Xf("B1").find("wrapText=\"1\""), std::string::npos) << x.Xf("B1");
    EXPECT_NE(x.Border("B1").find("<top style=\"medium\">"), std::string::npos) << x.Border("B1");
    EXPECT_NE(x.Border("C3").find("<right style=\"medium\">"), std::string::npos) << x.Border("C3");
    const std::string ws = "xl/worksheets/sheet1.xml";
    for (const char* column : {"2", "3"})
        EXPECT_EQ(x.XPath(ws, "substring(//m:cols/m:col[@min=" + std::string(column) +
                                  " and @max=" + column + "]/@width, 1, 4)"),
                  "15.7")
            << column;
    EXPECT_EQ(x.XPath(ws, "string(//m:sheetData/m:row[@r=1]/@ht)"), "18");
    EXPECT_EQ(x.XPath(ws, "string(//m:sheetData/m:row[@r=1]/@customHeight)"), "1");
}

}  // namespace
