// The refresh rule on the set clock, observed through the kept database path: a refresh sets it
// again, so a marker left in it shows whether the call refreshed. Every call here ends before it
// opens a database.
#include <gtest/gtest.h>

#include "functions/connect.h"
#include "platform/system/system.h"
#include "runtime/convert.h"

namespace {

using runtime::Variant;

// The fraction is in seconds and is divided by 86400 to become part of a day; At(2, 10, 0, 0, 0.9)
// is 0.9 s after 10:00:00 on day 2.
runtime::Date At(int day, int h, int m, int s, double fraction = 0) {
    return runtime::Date{runtime::DateSerial(2026, 3, day).serial + runtime::TimeSerial(h, m, s) +
                         fraction / 86400.0};
}

// Calls a member late-bound, as the host does, with arguments that end it before any query.
Variant Call(qip::Connect& c, const std::string& member) {
    std::vector<Variant> args;
    if (member == "QIPZipCode" || member == "QIPAreaCode")
        args = {Variant("10001"), Variant("")};
    else if (member == "QIPFindZip")
        args = {Variant(""), Variant("NY")};
    else if (member == "QIPZipList")
        args = {Variant(""), Variant(""), Variant("")};
    else if (member == "QIPDistance")
        args = {Variant(""), Variant("10001")};
    else if (member == "QIPRadius")
        args = {Variant(""), Variant(5.0)};
    else if (member == "QIPClosestZip" || member == "QIPClosestZipWrapper")
        args = {Variant(""), Variant(int16_t{0}), Variant("10001")};
    else if (member == "QIPDistance2WP")
        args = {Variant(), Variant(), Variant(), Variant()};
    // The call goes by name through Invoke as a method, the same path the host takes.
    return c.Invoke(member, runtime::CallKind::Method, args);
}

class Refresh : public ::testing::Test {
  protected:
    void SetUp() override { sys::ResetForTests(); }
};

TEST_F(Refresh, QuietTimesStampsAndMidnight) {
    struct Step {
        runtime::Date at;
        const char* member;
        bool refreshes;
        const char* why;
    };
    // Every step runs on one object in order, so each expectation rests on the stamp left by
    // earlier steps. ZIP-code calls refresh only when more than 1 s has passed since the last
    // stamped call: 10:00:00.9 to 10:00:01.9 is exactly 1 s and does not refresh, while 10:00:01.9
    // to 10:00:03 is 1.1 s and does. Find-ZIP waits more than 2 s. After midnight the stamp
    // restarts near 0, so the first call that day does not refresh.
    const Step steps[] = {
        {At(2, 10, 0, 0), "QIPZipCode", true, "a new object holds 0"},
        {At(2, 10, 0, 0, 0.9), "QIPZipCode", false, "within the quiet time"},
        {At(2, 10, 0, 1, 0.9), "QIPZipCode", false, "exactly the quiet time"},
        {At(2, 10, 0, 3), "QIPZipCode", true, "more than the quiet time"},
        {At(2, 10, 0, 4, 0.5), "QIPClosestZip", true, "after 1.5 s"},
        {At(2, 10, 0, 4, 0.7), "QIPClosestZipWrapper", true, "closest-ZIP calls never stamp"},
        {At(2, 10, 0, 5), "QIPAreaCode", false, "stamps, refreshes nothing"},
        {At(2, 10, 0, 5, 0.9), "QIPRadius", false, "the area-code call stamped"},
        {At(2, 10, 0, 7, 0.4), "QIPFindZip", false, "1.5 s is within its 2 s"},
        {At(2, 10, 0, 9, 0.5), "QIPFindZip", true, "2.1 s"},
        {At(2, 10, 0, 11), "QIPDistance2WP", false, "stamps, refreshes nothing"},
        {At(2, 10, 0, 11, 0.5), "QIPZipList", false, "the waypoint call stamped"},
        {At(2, 10, 0, 13), "QIPDistance", true, "1.5 s"},
        {At(2, 23, 59, 59, 0.5), "QIPRadius", true, "late in the day"},
        {At(3, 0, 0, 0, 0.3), "QIPZipCode", false, "first call after midnight"},
        {At(3, 0, 0, 1, 0.5), "QIPZipList", true, "1.2 s after that call"},
    };
    qip::Connect c;
    for (const Step& s : steps) {
        sys::SetClock(s.at);
        // A refresh sets DbPath again, so a value other than the marker after the call means the
        // call refreshed.
        c.DbPath = "marker";
        Call(c, s.member);
        EXPECT_EQ(c.DbPath != "marker", s.refreshes) << s.member << ": " << s.why;
    }
}

TEST_F(Refresh, NewObjectJustAfterMidnightDoesNotRefresh) {
    // A new object's stamp is 0 and the clock is 0.5 s past midnight. That gap is within the quiet
    // time, so this first call does not refresh.
    sys::SetClock(At(2, 0, 0, 0, 0.5));
    qip::Connect c;
    c.DbPath = "marker";
    Call(c, "QIPZipCode");
    EXPECT_EQ(c.DbPath, "marker");
    // The stamp holds seconds since midnight.
    EXPECT_DOUBLE_EQ(c.LastCallTime, 0.5);
}

TEST_F(Refresh, RefreshMakesTheSettingsObjectAndKeepsCanadaWhenItsFileIsGone) {
    sys::SetClock(At(2, 10, 0, 0));
    qip::Connect c;
    // The flag is set before the first call, and that call refreshes, so the check below shows
    // what a refresh does to it.
    c.CanadaEnabled = true;
    Call(c, "QIPZipCode");
    EXPECT_TRUE(c.LibrarySettings);
    EXPECT_TRUE(c.CanadaEnabled);  // no Canadian file: the flag stays as it was
    // Only the text after the last '/' is compared, so the folder the path is built from does not
    // matter.
    EXPECT_EQ(c.CanadaPath.substr(c.CanadaPath.rfind('/') + 1), "QIPZipDataCanada.mdb");
}

TEST(Arccos, ValuesAndRaisedErrors) {
    qip::Connect c;
    auto call = [&](double x) {
        std::vector<Variant> args{Variant(x)};
        return c.Invoke("Arccos", runtime::CallKind::Method, args);
    };
    EXPECT_EQ(call(1.0), Variant(0.0));
    EXPECT_NEAR(call(0.5).Dbl(), 1.0471975511966, 1e-12);
    EXPECT_NEAR(call(-0.5).Dbl(), 2.0943951023932, 1e-12);
    // Gives the number of a raised runtime::Error, or 0 when the call returns normally.
    auto number = [&](double x) {
        try {
            call(x);
        } catch (const runtime::Error& e) {
            return e.Number();
        }
        return 0;
    };
    // An argument of -1 raises errDivByZero, and an argument outside [-1, 1] such as 1.5 raises
    // errInvalidCall.
    EXPECT_EQ(number(-1.0), runtime::errDivByZero);
    EXPECT_EQ(number(1.5), runtime::errInvalidCall);
    EXPECT_EQ(c.LastCallTime, 0.0);  // a utility: no stamp
}

}  // namespace
