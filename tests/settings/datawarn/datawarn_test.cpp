// The data-age reminder on the set clock, over the fixture databases (main LastUpdate 12/1/2025).
#include "settings/datawarn.h"

#include <gtest/gtest.h>

#include "platform/forms/testing.h"
#include "platform/system/system.h"
#include "runtime/convert.h"
#include "settings/registry_access.h"
#include "settings/store.h"
#include "tests/fixtures/fixture_db.h"

namespace {

using namespace qip;
using runtime::Variant;

constexpr const char* kNotice = "frmDataWarn";

std::string Stored(const char* name) {
    return runtime::CStr(GetRegistryValue(win::HKEY_CURRENT_USER, kPreferencesKey, name, true));
}

// One run of the add-in: the start-up sets the reminder pending, a command checks.
void NewRun() {
    SettingsStore = runtime::Make<clsSettings>();
    DataWarnPending = true;
}

class DataWarnTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sys::ResetForTests();
        forms::ResetForTests();
        qiptest::InstallFixtureDatabases("full");
        NewRun();
    }
    void TearDown() override {
        SettingsStore.reset();
        DataWarnPending = false;
        forms::ResetForTests();
    }
    // Midnight of 12/1/2025 plus days.
    static void ClockAt(double days) {
        sys::SetClock(runtime::Date{runtime::DateSerial(2025, 12, 1).serial + days});
    }
    static forms::ScriptedUser::FailureHandler Strict() {
        return [](const std::string& m) { ADD_FAILURE() << m; };
    }
};

TEST_F(DataWarnTest, ExactlyHalfAYearShowsNothingOneSecondMoreShowsTheNotice) {
    {
        ClockAt(183);
        forms::ScriptedUser user(Strict());  // a notice would be a form left open
        CheckDataAge();
        EXPECT_TRUE(user.Shown().empty());
        EXPECT_FALSE(DataWarnPending);
        // The first check ever records the database's date and turns the reminder on.
        EXPECT_EQ(Stored("DataWarnDate"), "12/1/2025");
        EXPECT_EQ(Stored("DataWarn"), "-1");
    }
    NewRun();
    ClockAt(183 + 1.0 / 86400);
    forms::ScriptedUser user(Strict());
    std::string text, caption, check;
    user.On(kNotice)
        .Do([&](forms::Form& f) {
            auto& n = static_cast<frmDataWarn&>(f);
            text = n.Label1.Caption();
            caption = n.Caption();
            check = n.Check1.Caption();
        })
        .Press("Command1");
    CheckDataAge();
    EXPECT_EQ(user.Shown(), (std::vector<std::string>{kNotice}));
    EXPECT_EQ(text,
              "Your U.S. zip code database is at least 6 months out of date and was last updated "
              "on 12/1/2025."
              "   Approximately 10% of all zip codes change each year.  Please log-on to your "
              "Quillmark online "
              "account to obtain updates or contact support@quillmark.example.");
    EXPECT_EQ(caption, "Zip Code Database Update Available");
    EXPECT_EQ(check, "Don't show this notice again");
    EXPECT_EQ(Stored("DataWarn"), "1");  // OK without the tick: remind again next run
    EXPECT_TRUE(forms::LoadedForms().empty());
    EXPECT_FALSE(DataWarnPending);
}

TEST_F(DataWarnTest, TickingTheBoxStopsTheNoticeUntilNewDataArrives) {
    ClockAt(200);
    {
        forms::ScriptedUser user(Strict());
        user.On(kNotice).Set("Check1", "1").Press("Command1");
        CheckDataAge();
        EXPECT_EQ(user.Shown().size(), 1u);
    }
    EXPECT_EQ(Stored("DataWarn"), "0");
    NewRun();
    {
        forms::ScriptedUser user(Strict());
        CheckDataAge();
        EXPECT_TRUE(user.Shown().empty());
    }
    // A database with another LastUpdate turns the reminder on again.
    auto dbs = qiptest::FixtureDatabases("full");
    for (auto& db : dbs)
        if (db.fileName == "QIPZipData.mdb") db.Find("Settings")->rows.at(0).at(1) = "11/1/2025";
    qiptest::InstallDatabases(dbs);
    NewRun();
    forms::ScriptedUser user(Strict());
    user.On(kNotice).Press("Command1");
    CheckDataAge();
    EXPECT_EQ(user.Shown().size(), 1u);
    EXPECT_EQ(Stored("DataWarnDate"), "11/1/2025");
}

TEST_F(DataWarnTest, OneCheckPerRunWhateverHappens) {
    ClockAt(300);
    forms::ScriptedUser user(Strict());
    user.On(kNotice).Press("Command1");
    CheckDataAge();
    CheckDataAge();  // the second command of the run shows nothing
    EXPECT_EQ(user.Shown().size(), 1u);

    // A stored date that does not convert ends the check quietly, and it is still done for the run.
    NewRun();
    SettingsStore->SetDataWarnDate("Error");
    qiptest::InstallFixtureDatabases("empty-settings");  // LastUpdate reads "Error"
    CheckDataAge();
    EXPECT_FALSE(DataWarnPending);
    EXPECT_EQ(Stored("DataWarnDate"), "Error");

    // No settings store at all: nothing raised.
    NewRun();
    SettingsStore.reset();
    EXPECT_NO_THROW(CheckDataAge());
    EXPECT_FALSE(DataWarnPending);
    EXPECT_EQ(user.Shown().size(), 1u);
}

TEST_F(DataWarnTest, NotPendingBeforeTheStartUpAndAStoredOneCountsAsOn) {
    ClockAt(300);
    forms::ScriptedUser user(Strict());
    DataWarnPending = false;
    CheckDataAge();
    EXPECT_EQ(Stored("DataWarn"), "");  // nothing read or written
    NewRun();
    SettingsStore->SetDataWarnDate("12/1/2025");
    SettingsStore->SetDataWarn(1);
    user.On(kNotice).Press("Command1");
    CheckDataAge();
    EXPECT_EQ(user.Shown().size(), 1u);
}

TEST_F(DataWarnTest, OnlyMinusOneTurnsTheReminderOn) {
    ClockAt(300);
    forms::ScriptedUser user(Strict());
    // A stored text that does not convert: the get answers this object's last let, 1, which is
    // not -1.
    SettingsStore->SetDataWarnDate("12/1/2025");
    SettingsStore->SetDataWarn(1);
    ASSERT_TRUE(win::RegWriteString(win::HKEY_CURRENT_USER, kPreferencesKey, "DataWarn", "on"));
    CheckDataAge();
    EXPECT_TRUE(user.Shown().empty());
    EXPECT_FALSE(DataWarnPending);
}

TEST_F(DataWarnTest, ASettingsTableWithoutARowStoresErrorAndShowsNothing) {
    ClockAt(300);
    qiptest::InstallFixtureDatabases("empty-settings");
    forms::ScriptedUser user(Strict());
    CheckDataAge();
    EXPECT_TRUE(user.Shown().empty());
    EXPECT_FALSE(DataWarnPending);
    EXPECT_EQ(Stored("DataWarnDate"), "Error");
    EXPECT_EQ(Stored("DataWarn"), "-1");
}

}  // namespace
