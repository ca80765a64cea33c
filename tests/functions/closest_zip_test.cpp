// The closest-ZIP functions, their memo of locations, and CollectionItemExists.
#include "functions/zip_code.h"
#include "tests/functions/functions_fixture.h"

namespace {

using qiptest::Range;
using runtime::Variant;

class ClosestZip : public qiptest::FunctionsTest {
  protected:
    // Builds the late-bound argument list the way the host passes it: the target, the output code
    // as a 16-bit Integer, then every candidate as its own trailing argument. QIPClosestZip takes
    // its candidates as a ParamArray, so a list is spread out rather than passed as one value.
    Variant Closest(qip::Connect& c, Variant target, int16_t output, std::vector<Variant> zips) {
        std::vector<Variant> args{target, Variant(output)};
        args.insert(args.end(), zips.begin(), zips.end());
        return Call(c, "QIPClosestZip", args);
    }
};

// The output code picks a rank and a field. Codes 0, 4 and 8 name the first, second and third
// nearest codes. Codes 1, 5 and 9 give those distances in miles. Code 6 is the second distance in
// kilometres (186.6001 × 1.6093 ≈ 300.3038). Codes 10 and 11 give the third distance in kilometres
// and nautical miles. Codes -1 and 12 fall back to what 0 gives.
TEST_F(ClosestZip, RanksByOutputAndUnit) {
    auto c = Connected();
    // From 10001: 00501 is 49.9975 miles, 02138 186.6001, 90210 2453.2033.
    const std::vector<Variant> zips = {"90210", "02138", "00501"};
    struct Case {
        int16_t output;
        Variant expected;
    };
    const Case cases[] = {
        {0, "00501"},   {1, 49.9975},   {4, "02138"},    {5, 186.6001}, {6, 300.3038}, {8, "90210"},
        {9, 2453.2033}, {10, 3948.048}, {11, 2130.3618}, {-1, "00501"}, {12, "00501"},
    };
    // The output code is streamed after the check, so a failure names the case that broke.
    for (const Case& k : cases)
        EXPECT_EQ(Closest(*c, "10001", k.output, zips), k.expected) << k.output;
}

TEST_F(ClosestZip, TiesAndANearerCandidateKeepEveryoneRanked) {
    auto c = Connected();
    // 02138 and 2138 are equally far; 00501 arrives nearer and moves both down.
    const std::vector<Variant> zips = {"02138", "2138", "00501"};
    // 00501 is checked in last yet ranks first. Of the two equally far codes, 02138 comes before
    // 2138, the order in which they were passed.
    EXPECT_EQ(Closest(*c, "10001", 0, zips), Variant("00501"));
    EXPECT_EQ(Closest(*c, "10001", 4, zips), Variant("02138"));
    EXPECT_EQ(Closest(*c, "10001", 8, zips), Variant("2138"));
    // The target itself ranks nearest at 0.
    EXPECT_EQ(Closest(*c, "10001", 1, {"02138", "10001"}), Variant(int16_t{0}));
}

// Candidates with no distance are dropped before ranking. A rank with nothing left in it gives
// Empty, not an error.
TEST_F(ClosestZip, SkipsCodesWithoutADistance) {
    auto c = Connected();
    // Blank, unknown and location-less codes are skipped; empty slots give an empty value.
    EXPECT_EQ(Closest(*c, "10001", 0, {"", "99999", "09001", "90210"}), Variant("90210"));
    EXPECT_EQ(Closest(*c, "10001", 4, {"", "99999", "09001", "90210"}), Variant());
    // When every candidate is dropped, or the target itself cannot be found, the result is the
    // same error text.
    EXPECT_EQ(Closest(*c, "10001", 0, {"09001"}), Variant("Error - Invalid Zip Codes"));
    EXPECT_EQ(Closest(*c, "99999", 0, {"90210"}), Variant("Error - Invalid Zip Codes"));
    EXPECT_EQ(Closest(*c, "", 0, {"90210"}), Variant("Target Zip Field Can Not Be Blank"));
    EXPECT_EQ(Closest(*c, Variant(), 0, {"90210"}), Variant("Target Zip Field Can Not Be Blank"));
}

TEST_F(ClosestZip, RemembersLocationsOfFoundCodesOnly) {
    auto c = Connected();
    // 99999 is not found, while 09001 is found but has no location. Only found codes go into
    // ZipCollection, the target included, so the count is 3.
    Closest(*c, "10001", 0, {"09001", "99999", "90210"});
    ASSERT_TRUE(c->ZipCollection);
    EXPECT_EQ(c->ZipCollection->Count(), 3);  // 10001, 09001, 90210
    auto memo = c->ZipCollection->Item(Variant("09001")).ObjAs<qip::clsZipCode>();
    ASSERT_TRUE(memo);
    // The memo holds the latitude as text, so the location-less code is remembered with "0".
    EXPECT_EQ(memo->Latitude, "0");
    // Later calls take remembered codes from the memo: a changed file is not read for them.
    auto dbs = qiptest::FixtureDatabases("full");
    for (qip::db::Database& d : dbs)
        if (qip::db::Table* t = d.Find("QIPZipCodeData"))
            for (auto& row : t->rows)
                if (row[t->Column("ZipCode")] == "90210") row[t->Column("Latitude")] = "0";
    // The fixture file now gives 90210 no location, and the connection is closed so the next call
    // must read the changed file. The results below still use the remembered location.
    qiptest::InstallDatabases(dbs);
    c->DbConnection->Close();
    EXPECT_EQ(Closest(*c, "10001", 1, {"90210", "09001"}), Variant(2453.2033));
    EXPECT_EQ(Closest(*c, "10001", 5, {"90210", "09001"}), Variant());
    // A new target is read from the file, while 90210 still comes from the memo.
    EXPECT_EQ(Closest(*c, "02138", 1, {"90210"}), Variant(2594.8417));
}

TEST_F(ClosestZip, RangesGiveDisplayedTextsAndTheWrapperValues) {
    auto c = Connected();
    Variant block =
        Range({{Variant(90210.0), "90210"}, {Variant(2138.0), "02138"}, {Variant(), ""}});
    EXPECT_EQ(Closest(*c, "10001", 0, {block}), Variant("02138"));
    // For a block of cells, the plain function answers with the displayed text and the wrapper
    // with the cell value. That is why the wrapper gives the Double 2138.0 here.
    EXPECT_EQ(Call(*c, "QIPClosestZipWrapper", {"10001", int16_t{0}, block}), Variant(2138.0));
    // One cell stands for its value in both.
    Variant one = Range({{Variant(2138.0), "02138"}});
    EXPECT_EQ(Closest(*c, Range({{Variant("10001"), "10001"}}), 0, {one, "90210"}),
              Variant(2138.0));
    // Arrays: the wrapper walks them; the plain function has no displayed text for them.
    runtime::Array a(0, 1);
    a(0) = Variant("90210");
    a(1) = Variant("00501");
    EXPECT_EQ(Call(*c, "QIPClosestZipWrapper", {"10001", int16_t{0}, Variant(a)}),
              Variant("00501"));
    // Every element of a two-dimensional array counts, the last column too.
    runtime::Array grid(1, 2, 1, 2);
    grid(1, 1) = Variant("90210");
    grid(2, 1) = Variant("90210");
    grid(1, 2) = Variant("90210");
    grid(2, 2) = Variant("00501");
    EXPECT_EQ(Call(*c, "QIPClosestZipWrapper", {"10001", int16_t{0}, Variant(grid)}),
              Variant("00501"));
    Variant plain = Closest(*c, "10001", 0, {Variant(a)});
    EXPECT_TRUE(plain.IsString() && plain.Str().rfind("Error: ", 0) == 0);
    // Passing a bare text to the wrapper gives an "Error: " text rather than a result.
    Variant single = Call(*c, "QIPClosestZipWrapper", {"10001", int16_t{0}, "90210"});
    EXPECT_TRUE(single.IsString() && single.Str().rfind("Error: ", 0) == 0);
}

TEST_F(ClosestZip, PumpsEventsOnceAndNeverStamps) {
    auto c = Connected();
    int pumped = 0;
    // The pump counts each events pump. The test expects exactly one per call, even after the
    // clock moves past the quiet time.
    sys::AddDoEventsPump([&] { ++pumped; });
    const double stamp = c->LastCallTime;
    Later();
    Closest(*c, "10001", 0, {"90210"});
    EXPECT_EQ(pumped, 1);
    EXPECT_EQ(c->LastCallTime, stamp);
}

TEST(CollectionItemExists, KeysAndPositions) {
    // The Connect object is never connected here; CollectionItemExists needs no open database.
    qip::Connect c;
    auto coll = runtime::Make<runtime::Collection>();
    auto record = runtime::Make<qip::clsZipCode>();
    coll->Add(Variant(record), Variant("02138"));
    coll->Add(Variant(7.5), Variant("seven"));
    Variant collection(coll);
    struct Case {
        Variant index;
        bool exists;
        Variant item;
    };
    // Keys match without regard to case. A numeric index of 2.9 reaches the second item, while 0
    // and 3 are out of range. Every missing index sets the item to Empty, and the "stale" starting
    // value shows that it is overwritten.
    const Case cases[] = {
        {"02138", true, Variant(record)}, {"SEVEN", true, 7.5},    {2.9, true, 7.5},
        {"90210", false, Variant()},      {3.0, false, Variant()}, {0.0, false, Variant()},
    };
    for (const Case& k : cases) {
        Variant index = k.index, item("stale");
        EXPECT_EQ(c.CollectionItemExists(index, collection, item), k.exists)
            << runtime::CStr(k.index);
        EXPECT_EQ(item, k.item) << runtime::CStr(k.index);
    }
    Variant index("x"), nothing, item;
    // An Empty collection argument gives false.
    EXPECT_FALSE(c.CollectionItemExists(index, nothing, item));
}

}  // namespace
