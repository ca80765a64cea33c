// End to end: the library registered beside the spreadsheet host, loaded at its start-up and
// called from formulas by `xlhost eval`, over the fixture databases.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/fixtures/fixture_db.h"
#include "tests/support/child_process.h"
#include "tests/support/test_home.h"

namespace {

// One formula sent to xlhost and the exact line it must print back. The comparison is textual, so
// quoting, padding and the number of decimals all count.
struct Case {
    const char* formula;
    const char* json;  // the line xlhost prints
};

// Keeps only standard output. Callers append 2>&1 so that error text from xlhost also reaches the
// compared string.
std::string Shell(const std::string& command) {
    return qiptest::RunShell(command).out;
}

class Xlhost : public ::testing::Test {
  protected:
    // Registering before each test and asserting on the class name in its output stops a failed
    // registration here, instead of showing up as every formula mismatching.
    void SetUp() override {
        ASSERT_NE(Shell("'" QIP_XLHOST "' register 2>&1").find("QIPLarkspanCF"), std::string::npos);
    }

    // All formulas go through one eval run, one per line of the input file, and line i of the
    // output is matched against case i.
    void Check(const std::vector<Case>& cases) {
        const std::string input = (qiptest::Home() / "formulas.txt").string();
        {
            std::ofstream f(input);
            for (const Case& c : cases) f << c.formula << "\n";
        }
        const std::string out = Shell("'" QIP_XLHOST "' eval --json < '" + input + "' 2>&1");
        std::vector<std::string> lines;
        // Only text ended by a newline becomes a line. "a\nb\n" gives {"a","b"}, while "a\nb"
        // gives just {"a"}, so a missing last newline shows up as a count mismatch.
        size_t start = 0;
        for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
            lines.push_back(out.substr(start, nl - start));
        // Stops before indexing, so a short output cannot read past the end of lines; the whole
        // output is printed to show what xlhost said.
        ASSERT_EQ(lines.size(), cases.size()) << out;
        for (size_t i = 0; i < cases.size(); ++i)
            EXPECT_EQ(lines[i], cases[i].json) << cases[i].formula;
    }
};

// The full fixture set, including Canadian codes. "501" comes back padded to "00501", "K1A0B1" is
// found as "K1A 0B1", and bad arguments return message strings rather than host errors.
TEST_F(Xlhost, EveryMemberWithCanadianData) {
    qiptest::InstallFixtureDatabases("full");
    Check({
        {R"(=QIPZipCode("501","zipcode"))", R"("00501")"},
        {R"(=QIPZipCode("02138","Latitude"))", "42.377"},
        {R"(=QIPZipCode("K1A0B1","City"))", R"("OTTAWA")"},
        {R"(=QIPZipCode("10001",""))", R"("FieldName Can Not Be Blank")"},
        {R"(=QIPAreaCode("917","AreaCode"))", "917"},
        {R"(=QIPState("ny","Capital"))", R"("ALBANY")"},
        {R"(=QIPCBSA("99999","Name"))", R"("CBSA Number Not Found")"},
        {R"(=QIPDistance("10001","90210","KM"))", "3948.048"},
        {R"(=QIPDistance("99999","99998"))", R"("Zip Code1 and Zip Code2 Not Found")"},
        {R"(=QIPRadius("02138",150,"",1,1))", R"("|02138,0|01103,77.6365|00501,146.8522|")"},
        {R"(=QIPRadius("10001",60))", R"([["10001",0],["00501",49.9975]])"},
        {R"(=QIPRadius("K1A0B1",110,"",1,2))", R"("|K1A 0B1,0|H2Y 1C6,103.8894|")"},
        {R"(=QIPRadius("02138",-1))", R"("Error: Subscript out of range")"},
        {R"(=QIPFindZip("SPRINGFIELD","NB"))", R"("E1C 4M3")"},
        {R"(=QIPZipList("MA"))",
         R"([["01103","SPRINGFIELD","MA","HAMPDEN"],["02138","CAMBRIDGE","MA","MIDDLESEX"]])"},
        {R"(=QIPZipList("OH","FRANKLIN","",0,1))", R"([["43017"],["   #N/A"]])"},
        {R"(=QIPZipList("","","SPRINGFIELD",1,1))", R"("|01103|62701|65801|E1C 4M3|")"},
        {R"(=QIPZipList("","",""))", R"("City, State and County Fields Can Not All Be Blank")"},
        {R"(=QIPCounty("COOK","Population"))",
         R"("You must specify a county and state unless using a County ID")"},
        {R"(=QIPCity("SPRINGFIELD","Population","MA"))", "154064"},
        {R"(=Arccos(0.5))", "1.0471975511966"},
        {R"(=QIPDistance2WP(90.0001,0,0,0))",
         R"("You must enter a valid latitude for WayPoint 1 between -90 and 90")"},
        {R"(=QIPDistance2WP("40.7128|-74.006","",34.0522,-118.2437,"NM"))", "2123.62155889369"},
        {R"(=QIPClosestZip("10001",0,"90210","02138","00501"))", R"("00501")"},
        {R"(=QIPClosestZip("10001",8,"02138","2138","00501"))", R"("2138")"},
        {R"(=QIPCensus("2138","ZipCode"))", R"("02138")"},
        {R"(=QIPCensus2010("2138","MedianAge2010"))", "28.1"},
        {R"(=QIPCensus2("10001","PovertyRate"))", "16.1"},
        {R"(=QIPClosestZipWrapper("10001",0,A1:A2))", R"("Error - Invalid Zip Codes")"},
        {R"(=QIPACSState("ma","MedianAge"))", "40.1"},
        {R"(=QIPACSCBSA("14860","ID"))", "14860"},
        {R"(=QIPACSPlace("NOPE","TotalPopulation","NY"))", R"("Name and State not found")"},
        {R"(=QIPACSCounty("COOK","TotalPopulation","IL"))", "5173146"},
        {R"(=DecimalSeparator())", R"(".")"},
        {R"(=QIPTract("6037700100","ID"))", R"("Tract Not Found")"},
        {R"(=QIPTract("06037700100","ID"))", R"("06037700100")"},
        {R"(=QIPACSZCTA("99999","ZCTA"))", R"("ZCTA Not Found")"},
    });
}

// With the basic set, Canadian codes are not found, SPRINGFIELD lists only US codes, and the
// functions whose files are absent return their own messages.
TEST_F(Xlhost, WithoutCanadianDataOrTheOptionalFiles) {
    qiptest::InstallFixtureDatabases("basic");
    Check({
        {R"(=QIPZipCode("K1A0B1","City"))", R"("ZipCode Not Found")"},
        {R"(=QIPDistance("K1A0B1","10001"))", R"("Zip Code1 Not Found")"},
        {R"(=QIPRadius("10001",1,"",1,2))", R"("|10001,0|")"},
        {R"(=QIPFindZip("SPRINGFIELD","NB"))", R"("Zip Code for SPRINGFIELD,NB Not Found")"},
        {R"(=QIPZipList("","","SPRINGFIELD",1,1))", R"("|01103|62701|65801|")"},
        {R"(=QIPCensus("2138","ZipCode"))", R"("FieldName Not Found")"},
        {R"(=QIPTract("06037700100",""))",
         R"("You must install the QIP Census Tract Database for this function to work")"},
    });
}

// A damaged main file is named where its lookups read "FieldName Not Found".
TEST_F(Xlhost, ADamagedDatabaseIsNamed) {
    // The install call yields the folder the fixtures were written to, and the main file in it is
    // damaged afterwards. Both the zip lookup and the distance therefore report the format error.
    qiptest::DamageDatabase(qiptest::InstallFixtureDatabases("full") / "QIPZipData.mdb");
    Check({
        {R"(=QIPZipCode("10001","City"))", R"("Error: Unrecognized database format.")"},
        {R"(=QIPDistance("10001","90210","KM"))", R"("Error: Unrecognized database format.")"},
    });
}

}  // namespace
