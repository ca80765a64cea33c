// Field lists read from the database, and the sort that orders them.
#include <algorithm>
#include <random>

#include "getdata/mod_data_fields.h"
#include "platform/ado/ado.h"
#include "tests/fixtures/fixture_db.h"
#include "tests/getdata/getdata_fixture.h"

namespace gdtest {
namespace {

using runtime::Variant;

// Gives LoadFieldList a list view of its own to fill, held by a form named frmList, apart from the
// main dialog.
class ListForm : public forms::Form {
  public:
    ListForm() : Form("frmList") {}
    forms::ListView list{*this, "ListView1"};
};

// Fixture for the field-list tests. Each test gets a new ListForm, and SetUp records how many
// connections are open, so each test can check that a load, whether it succeeds or fails, leaves
// no extra connection open.
class FieldListTest : public GetDataTest {
  protected:
    // Appends the feed's fields to the form's list and returns every text now in it, including
    // items left by earlier loads. The tests clear the list between loads for this reason.
    std::vector<std::string> Load(const std::string& feed) {
        qip::LoadFieldList(form->list, feed);
        return Texts();
    }
    std::vector<std::string> Texts() {
        std::vector<std::string> out;
        for (const auto& item : form->list.ListItems()) out.push_back(item->Text());
        return out;
    }
    // The tags hold the feed each item came from, so a test can check that every item names the
    // feed it asked for.
    std::vector<std::string> Tags() {
        std::vector<std::string> out;
        for (const auto& item : form->list.ListItems()) out.push_back(item->Tag());
        return out;
    }
    void SetUp() override {
        GetDataTest::SetUp();
        // Read after the base SetUp, so connections the host fixture opens itself are part of the
        // baseline and are not mistaken for leaks.
        baseline = ado::OpenConnectionCount();
    }
    runtime::Ref<ListForm> form = runtime::Make<ListForm>();
    int32_t baseline = 0;
};

// The zip feed comes back in ordinal order. Both map names start with "Map - ", so they fall
// between Longitude and Population, and "G" sorts before "M" inside them. The load also records
// the feed as the current data feed.
TEST_F(FieldListTest, ZipFeedListsItsColumnsSortedWithTheTwoMaps) {
    EXPECT_EQ(Load("QIPZipCode"),
              (std::vector<std::string>{"AreaCode", "City", "CityAliasName", "CountyFIPS",
                                        "CountyName", "Latitude", "Longitude", "Map - Google",
                                        "Map - MapQuest", "Population", "Region", "State",
                                        "StateFIPS", "StateFullName", "TimeZone", "ZipCode"}));
    // Sixteen tags, one for each name listed above, and every one is the feed name.
    EXPECT_EQ(Tags(), std::vector<std::string>(16, "QIPZipCode"));
    EXPECT_EQ(Settings().DataFeed(), "QIPZipCode");
    EXPECT_EQ(ado::OpenConnectionCount(), baseline);  // the function library's own stay open
}

// An ordinal sort compares character codes. 'T' comes before 't', so "TimeZone" sorts ahead of
// "timeZoneName", and the lower-case name ends up last.
TEST_F(FieldListTest, SortedFeedsPutLowerCaseLastAndOtherFeedsKeepTableOrder) {
    // timeZoneName begins with a small letter.
    EXPECT_EQ(Load("QIPAreaCode"), (std::vector<std::string>{"AreaCode", "Description", "State",
                                                             "TimeZone", "timeZoneName"}));
    // Load appends, so the list is emptied before the next feed. Otherwise the census names would
    // follow the area-code names.
    form->list.ListItems().Clear();
    // The census and ACS names are not in alphabetical order, which shows these feeds keep the
    // table's column order rather than being sorted.
    EXPECT_EQ(Load("QIPCensus"), (std::vector<std::string>{"ZipCode", "Population", "Households",
                                                           "MedianAge", "MedianHouseValue"}));
    form->list.ListItems().Clear();
    EXPECT_EQ(Load("QIPACSZCTA"), (std::vector<std::string>{"ZCTA", "TotalPopulation",
                                                            "MedianHouseholdIncome", "MedianAge"}));
    form->list.ListItems().Clear();
    // For the tract feed only the first item and its tag are checked.
    EXPECT_EQ(Load("QIPTract").front(), "ID");
    EXPECT_EQ(Tags().front(), "QIPTract");
}

// Even with Databases given an empty name, the basic feed still lists eleven names. "Map -
// MapQuest" comes before "Map - Google", so this list is a fixed one and not the sorted output.
TEST_F(FieldListTest, BasicFeedHasItsFixedListWithoutAnyFile) {
    Databases("");
    EXPECT_EQ(Load("QIPZipCodeBasic"),
              (std::vector<std::string>{"City", "CityAliasName", "CountyName", "Latitude",
                                        "Longitude", "Map - MapQuest", "Map - Google", "Region",
                                        "State", "StateFullName", "ZipCode"}));
    EXPECT_EQ(Tags(), std::vector<std::string>(11, "QIPZipCodeBasic"));
    EXPECT_EQ(Settings().DataFeed(), "QIPZipCodeBasic");
}

// Loading the feed that was already recorded keeps its field list and count. Loading a different
// feed empties both and records the new feed.
TEST_F(FieldListTest, AnotherFeedForgetsTheRecordedRequestTheSameFeedKeepsIt) {
    Recorded("QIPZipCode", "City,State,", 2);
    Load("QIPZipCode");
    EXPECT_EQ(Settings().FieldList(), "City,State,");
    EXPECT_EQ(Settings().NumberOfFields(), 2);
    Load("QIPState");
    EXPECT_EQ(Settings().FieldList(), "");
    EXPECT_EQ(Settings().NumberOfFields(), 0);
    EXPECT_EQ(Settings().DataFeed(), "QIPState");
}

// "QIPCensus (2000)" is the kind of text a combo box shows, not a feed name. It lists nothing, and
// the recorded feed and count stay as they were.
TEST_F(FieldListTest, ShownTextIsNoFeedName) {
    Recorded("QIPCensus", "Population,", 1);
    EXPECT_TRUE(Load("QIPCensus (2000)").empty());
    EXPECT_EQ(Settings().DataFeed(), "QIPCensus");
    EXPECT_EQ(Settings().NumberOfFields(), 1);
    EXPECT_EQ(ado::OpenConnectionCount(), baseline);  // the function library's own stay open
}

// The two failures happen at different points. With the tract file missing, the error comes before
// any setting changes. With the census table missing, the feed has already been recorded and the
// request cleared. In both cases the error reaches the caller and the list stays empty.
TEST_F(FieldListTest, FailuresReachTheCallerAndCloseTheConnection) {
    Recorded("QIPZipCode", "City,", 1);
    // No tract file: nothing has changed yet.
    Databases("no-tract");
    EXPECT_THROW(Load("QIPTract"), runtime::Error);
    EXPECT_EQ(Settings().DataFeed(), "QIPZipCode");
    EXPECT_EQ(Settings().NumberOfFields(), 1);
    // No census table: the feed is already recorded and the request forgotten.
    Databases("basic");
    EXPECT_THROW(Load("QIPCensus"), runtime::Error);
    EXPECT_EQ(Settings().DataFeed(), "QIPCensus");
    EXPECT_EQ(Settings().NumberOfFields(), 0);
    // The failed census load added no items, so no part of a list is left behind.
    EXPECT_TRUE(Texts().empty());
    EXPECT_EQ(ado::OpenConnectionCount(), baseline);  // the function library's own stay open
}

// Takes a copy of the "full" fixture databases and changes it. The census table gets a padded
// column name, to show names are trimmed. The census2 table is widened to 258 columns, which makes
// the load fail with a subscript error before anything is listed.
TEST_F(FieldListTest, NamesAreTrimmedAndTooManyColumnsListNothing) {
    auto databases = qiptest::FixtureDatabases("full");
    for (auto& db : databases) {
        if (auto* census = db.Find("QIPCensusData")) {
            census->columns.push_back("  Padded Name ");
            // Each row gets a value for the new column, so the rows keep as many cells as there
            // are columns.
            for (auto& row : census->rows) row.push_back(std::string("1"));
        }
        if (auto* census2 = db.Find("QIPCensus2Data")) {
            // Column names are numbered by the current column count, so each one is unique. For
            // example, a table with 20 columns gets "Extra20" next, then "Extra21", and so on up
            // to 258 columns.
            while (census2->columns.size() < 258) {
                census2->columns.push_back("Extra" + std::to_string(census2->columns.size()));
                for (auto& row : census2->rows) row.push_back(std::string("1"));
            }
        }
    }
    // The changed copies must be installed before the loads below so that those loads read them.
    qiptest::InstallDatabases(databases);
    EXPECT_EQ(Load("QIPCensus").back(), "Padded Name");
    form->list.ListItems().Clear();
    try {
        Load("QIPCensus2");
        // This line is reached only if the load did not throw, so it marks the test as failed.
        ADD_FAILURE() << "258 columns were listed";
    } catch (const runtime::Error& e) {
        EXPECT_EQ(e.Number(), runtime::errSubscript);
    }
    EXPECT_TRUE(Texts().empty());
}

// The second load does not clear the first, so the count after two identical loads is twice one
// load's count.
TEST_F(FieldListTest, RepeatedCallsAppend) {
    Load("QIPState");
    EXPECT_EQ(Load("QIPState").size(), 10u);
}

// ---- QuickSort ------------------------------------------------------------------------------

runtime::Array Texts(const std::vector<std::string>& values, int lbound = 0) {
    // The array bounds are inclusive and start at lbound. For example, three values with lbound 1
    // give the array 1..3, and element i goes to slot lbound + i.
    runtime::Array a(lbound, lbound + static_cast<int>(values.size()) - 1);
    for (size_t i = 0; i < values.size(); ++i) a(lbound + static_cast<int>(i)) = Variant(values[i]);
    return a;
}

// Reads from LBound to UBound inclusive, so arrays that start at 0 or at 1 both come back whole
// and in order.
std::vector<std::string> Strings(const runtime::Array& a) {
    std::vector<std::string> out;
    for (int i = a.LBound(); i <= a.UBound(); ++i) out.push_back(a(i).Str());
    return out;
}

// Sorts 500 random strings and checks the result against std::sort, which compares bytes. It then
// sorts descending and checks against the reverse. The alphabet mixes cases, digits and a space,
// so the data includes duplicates and strings that differ only by case.
TEST(QuickSortTest, OrdersLikeAnOrdinalSort) {
    // A fixed seed gives the same 500 strings on every run, so any failure can be repeated.
    std::mt19937 random(7);
    std::vector<std::string> values;
    for (int i = 0; i < 500; ++i) {
        std::string s;
        // random() % 6 is in 0..5, so each string is 1 to 6 characters long. Each character is
        // picked from the 7 characters of the literal.
        for (int n = 1 + static_cast<int>(random() % 6); n > 0; --n) s += "aAbB0 z"[random() % 7];
        values.push_back(s);
    }
    // Starting at lower bound 1 checks that QuickSort uses the array's own bounds rather than
    // assuming they start at 0.
    runtime::Array a = Texts(values, 1);
    qip::QuickSort(a);
    std::vector<std::string> expected = values;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Strings(a), expected);

    // The same values are loaded again, this time at lower bound 0, for the descending sort.
    a = Texts(values);
    // std::nullopt as the upper limit sorts up to the array's own UBound. true asks for descending
    // order.
    qip::QuickSort(a, std::nullopt, true);
    // Reversing the ascending result is a valid expectation for the descending sort, because equal
    // strings cannot be told apart in the output.
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(Strings(a), expected);
}

// Edge cases. A single element. An upper limit equal to the lower bound, which changes nothing. An
// upper limit of 1, which sorts only slots 0..1 and leaves "a" in slot 2. Forty equal strings. The
// map names, which must sort as in the zip list.
TEST(QuickSortTest, EdgeRanges) {
    struct Case {
        std::vector<std::string> in;
        std::optional<int32_t> upper;
        std::vector<std::string> out;
    } cases[] = {
        {{"b"}, std::nullopt, {"b"}},
        {{"c", "b", "a"}, 0, {"c", "b", "a"}},  // upper at the lower bound
        {{"c", "b", "a"}, 1, {"b", "c", "a"}},  // only up to upper
        {std::vector<std::string>(40, "x"), std::nullopt, std::vector<std::string>(40, "x")},
        {{"Map - MapQuest", "Longitude", "Map - Google", "Region"},
         std::nullopt,
         {"Longitude", "Map - Google", "Map - MapQuest", "Region"}},
    };
    // Each case builds a fresh array starting at 0, so the upper limits in the table are
    // zero-based slot numbers.
    for (const Case& c : cases) {
        runtime::Array a = Texts(c.in);
        qip::QuickSort(a, c.upper);
        EXPECT_EQ(Strings(a), c.out);
    }
}

}  // namespace
}  // namespace gdtest
