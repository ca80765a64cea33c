// Preferences: the registry values behind both settings classes.
#include "settings/preferences.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>

#include "platform/registry/registry.h"
#include "runtime/convert.h"
#include "settings/library_preferences.h"
#include "settings/store.h"
#include "tests/support/raised.h"
#include "tests/support/test_home.h"

namespace {

using runtime::Variant;
// Registry key under HKEY_CURRENT_USER that holds every preference value; all helpers below read
// and write there.
const std::string kKey = qip::kPreferencesKey;

using qiptest::RaisedNumber;

// Reads the value straight from the registry, bypassing the settings classes. Gives nullopt when
// there is no string value to read; a planted binary value also reads as nullopt, as the
// DWORD/binary test relies on.
std::optional<std::string> Stored(const std::string& name) {
    return win::RegReadString(win::HKEY_CURRENT_USER, kKey, name);
}

// Writes a string value directly, as another host or user would. The ASSERT fails the test but
// returns only from this helper, so the calling test keeps running.
void Store(const std::string& name, const std::string& text) {
    ASSERT_TRUE(win::RegWriteString(win::HKEY_CURRENT_USER, kKey, name, text));
}

// Places a value of any registry type with raw bytes (DWORD, binary), which the string writer
// cannot produce.
void Plant(const std::string& name, win::DWORD type, std::vector<uint8_t> data) {
    win::test::PlantValue(win::HKEY_CURRENT_USER, kKey, name, type, data);
}

class PreferencesTest : public ::testing::Test {
  protected:
    // Every test starts from an empty registry and the en-US locale.
    void SetUp() override {
        win::test::Reset();
        runtime::SetLocale(runtime::EnUs());
    }
    // Tests such as the decimal-comma ones switch the locale. Restoring it here keeps the next
    // test from reading and writing numbers with a comma.
    void TearDown() override { runtime::SetLocale(runtime::EnUs()); }
    // Built with the fixture, before SetUp's Reset runs, so anything its construction might store
    // is cleared before the test body.
    qip::clsSettings s;
};

TEST_F(PreferencesTest, FirstGetsWriteTheDefaults) {
    EXPECT_FALSE(win::RegKeyExists(win::HKEY_CURRENT_USER, kKey));
    EXPECT_EQ(s.IndexListOrientation(), "Columns");
    EXPECT_TRUE(win::RegKeyExists(win::HKEY_CURRENT_USER, kKey));
    // The first get of a preference creates the key and stores its default before returning it; a
    // flag reads back as -1 (True) while its stored text is "1".
    EXPECT_EQ(Stored("IndexListOrientation"), "Columns");
    EXPECT_EQ(s.ShowRowHeadings(), -1);
    EXPECT_EQ(Stored("ShowRowHeadings"), "1");
    EXPECT_EQ(s.UseFormatting(), 0);
    EXPECT_EQ(Stored("UseFormatting"), "0");
    EXPECT_EQ(s.CityMPG(), 17);
    EXPECT_EQ(Stored("CityMPG"), "17");
    EXPECT_EQ(s.CostFixedRate(), 0.55);
    EXPECT_EQ(Stored("CostFixedRate"), "0.55");
    EXPECT_EQ(s.DataWarnDate(), "");
    EXPECT_EQ(Stored("DataWarnDate"), "");
    EXPECT_EQ(s.StopWait(), "12:15:00 AM");
    EXPECT_EQ(s.RestartNum(), 5000);
    EXPECT_EQ(s.FuelType(), 2);
}

// Reaches every preference late bound by name, in AllPreferences order, under de-DE. It checks the
// interface order, the stored default text and the Variant type. Text gives a string, a number
// gives a double, and integers and flags both give a 16-bit integer. For example, CostFixedRate's
// 0.55 is stored as "0,55".
TEST_F(PreferencesTest, EveryPreferenceWritesItsDefaultAtItsFirstGet) {
    runtime::SetLocale(runtime::DeDe());
    // Interface order, kind (Text, Integer, Flag, Number) and the default as written under a
    // locale with a decimal comma.
    struct Default {
        const char* name;
        char kind;
        const char* text;
    } defaults[] = {
        {"IndexListOrientation", 'T', "Columns"},
        {"FieldLocations", 'T', "NearestOverwrite"},
        {"ShowRowHeadings", 'F', "1"},
        {"UseFormatting", 'F', "0"},
        {"CityMPG", 'N', "17"},
        {"HighwayMPG", 'N', "27"},
        {"CityUnits", 'I', "3"},
        {"CostUnits", 'I', "2"},
        {"CostFixedRate", 'N', "0,55"},
        {"CostFuel", 'N', "2,75"},
        {"CostType", 'F', "0"},
        {"RouteOption", 'I', "2"},
        {"RouteCalc", 'I', "0"},
        {"ClosestZip", 'I', "0"},
        {"Distance2WP", 'I', "0"},
        {"LocateOpt", 'I', "0"},
        {"LocateType", 'F', "0"},
        {"ZipCodeDistance", 'I', "0"},
        {"ZipCodeRadius", 'I', "0"},
        {"RadiusOut", 'I', "0"},
        {"QIPDatabase", 'I', "0"},
        {"MapPoint", 'I', "0"},
        {"RadiusMaxNum", 'N', "3000"},
        {"ZipListOut", 'I', "0"},
        {"ZipListMaxNum", 'N', "3000"},
        {"ShowZip", 'I', "0"},
        {"InterstateHighway", 'N', "65"},
        {"LimitedAccess", 'N', "60"},
        {"OtherHighway", 'N', "50"},
        {"ArterialRoads", 'N', "35"},
        {"Streets", 'N', "20"},
        {"LocateAmb", 'F', "0"},
        {"RoadILA", 'N', "0,5"},
        {"RoadOH", 'N', "0,5"},
        {"RoadAR", 'N', "0,5"},
        {"RoadTR", 'N', "0,5"},
        {"DataWarn", 'F', "0"},
        {"DataWarnDate", 'T', ""},
        {"RouteOptimize", 'F', "1"},
        {"SummaryMap", 'F', "0"},
        {"WayPointList", 'F', "1"},
        {"DirArray", 'I', "0"},
        {"MPSet", 'F', "1"},
        {"StartTime", 'T', "9:00:00 AM"},
        {"EndTime", 'T', "5:00:00 PM"},
        {"Flexibility", 'T', "1/4 hour"},
        {"StopFor", 'F', "0"},
        {"StopTime", 'I', "15"},
        {"StopAfter", 'T', "4:00 AM"},
        {"StopWait", 'T', "12:15:00 AM"},
        {"WaitFor", 'F', "0"},
        {"FuelWarn", 'F', "0"},
        {"TankCapacity", 'N', "15"},
        {"FuelType", 'I', "2"},
        {"FuelStart", 'N', "1"},
        {"TankWarn", 'N', "0,3"},
        {"MPRestart", 'F', "0"},
        {"RestartNum", 'N', "5000"},
    };
    const auto& all = qip::AllPreferences();
    ASSERT_EQ(all.size(), std::size(defaults));
    std::vector<Variant> none;
    for (size_t i = 0; i < all.size(); ++i) {
        const Default& d = defaults[i];
        EXPECT_STREQ(all[i].name, d.name) << "interface position " << i;
        Variant got = s.Invoke(d.name, runtime::CallKind::PropertyGet, none);
        EXPECT_EQ(Stored(d.name), std::optional<std::string>(d.text)) << d.name;
        // Maps the table's kind letter to the expected VarType; 'I' and 'F' share vbInteger
        // because a flag is returned as a 16-bit True/False.
        int type = d.kind == 'T'   ? runtime::vbString
                   : d.kind == 'N' ? runtime::vbDouble
                                   : runtime::vbInteger;
        EXPECT_EQ(got.VarType(), type) << d.name;
        if (d.kind == 'F') {
            // A flag stored as "1" comes back as -1 (True) and "0" as 0.
            EXPECT_EQ(got, Variant(int16_t(d.text[0] == '1' ? -1 : 0))) << d.name;
        }
    }
    EXPECT_EQ(Stored("CostFuel"), "2,75") << "written through the locale";
    EXPECT_EQ(Stored("TankWarn"), "0,3");
    // "0,3" parsed back under de-DE gives 0.3, so the locale round trip loses nothing.
    EXPECT_EQ(s.TankWarn(), 0.3);
    // A whole number is written without any decimal separator: FuelStart 1.0 is stored as "1",
    // even under de-DE.
    EXPECT_EQ(Stored("FuelStart"), "1");
}

// Once every default is stored, gets and lets of the values stored leave the registry file
// alone: its inode and its time stay.
TEST_F(PreferencesTest, StoredValuesAreNotWrittenAgain) {
    // The first pass stores every default. The file is then backdated so that any later write
    // would show as a changed time, even within the same second. The inode check catches a write
    // done by replacing the file.
    for (const qip::PreferenceInfo& p : qip::AllPreferences()) s.Preferences().Get(p);
    const std::string file = win::test::RegistryFile();
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    for (const qip::PreferenceInfo& p : qip::AllPreferences()) s.Preferences().Get(p);
    // Each let passes exactly what is already stored: "Columns", flag 1 stored as "1", and 17. So
    // none of them may write.
    s.SetIndexListOrientation("Columns");
    s.SetShowRowHeadings(1);
    s.SetCityMPG(17);
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

// Integers round half to even (2.5 to 2, 3.5 to 4). 40000 is past the 16-bit limit of 32767 and
// overflows. Any numeric flag text other than 0 is True, and flag text that does not convert gives
// the kept value.
TEST_F(PreferencesTest, ConversionsByKind) {
    struct Case {
        const char* name;
        const char* stored;
        Variant want;   // when no error
        int32_t error;  // 0 for none
    } cases[] = {
        {"CityUnits", "2.5", Variant(int16_t{2}), 0},
        {"CityUnits", "3.5", Variant(int16_t{4}), 0},
        {"CityUnits", "-7", Variant(int16_t{-7}), 0},
        {"CityUnits", "Liters", {}, runtime::errTypeMismatch},
        {"CityUnits", "", {}, runtime::errTypeMismatch},
        {"CityUnits", "40000", {}, runtime::errOverflow},
        {"CityMPG", "22.5", Variant(22.5), 0},
        {"CityMPG", "fast", {}, runtime::errTypeMismatch},
        {"StartTime", "8:30:00 AM", Variant("8:30:00 AM"), 0},
        {"MPSet", "0", Variant(int16_t{0}), 0},
        {"MPSet", "1", Variant(int16_t{-1}), 0},
        {"MPSet", "-1", Variant(int16_t{-1}), 0},
        {"MPSet", "2.5", Variant(int16_t{-1}), 0},
        {"MPSet", "yes", Variant(int16_t{0}), 0},  // does not convert: the kept 0
        {"MPSet", "", Variant(int16_t{0}), 0},
        {"ShowZip", "1", Variant(int16_t{1}), 0},  // an integer reads back as stored
    };
    std::vector<Variant> none;
    for (const Case& k : cases) {
        Store(k.name, k.stored);
        // A new object per case, so no kept flag value carries over from the previous case.
        qip::clsSettings fresh;
        Variant got;
        // Captures the runtime error number raised by the late-bound get, with 0 when none, to
        // compare against the case.
        int32_t error =
            RaisedNumber([&] { got = fresh.Invoke(k.name, runtime::CallKind::PropertyGet, none); });
        EXPECT_EQ(error, k.error) << k.name << " = " << k.stored;
        if (!k.error) {
            EXPECT_EQ(got, k.want) << k.name << " = " << k.stored;
        }
        EXPECT_EQ(Stored(k.name), k.stored) << "a failed get leaves the value";
    }
}

// A DWORD 1 reads as -1 for a flag, 1 for an integer and "1" for text. A binary value reads as
// empty text, raises a type mismatch for an integer and reads as 0 for a flag.
TEST_F(PreferencesTest, DwordAndBinaryValues) {
    Plant("RouteOptimize", win::REG_DWORD, {1, 0, 0, 0});
    Plant("DirArray", win::REG_DWORD, {1, 0, 0, 0});
    Plant("StartTime", win::REG_DWORD, {1, 0, 0, 0});
    EXPECT_EQ(s.RouteOptimize(), -1);
    EXPECT_EQ(s.DirArray(), 1);
    EXPECT_EQ(s.StartTime(), "1");
    for (const char* name : {"StartTime", "CityUnits", "MPSet"})
        Plant(name, win::REG_BINARY, {1, 2});
    // The let sets MPSet's kept value to 1 and rewrites it as the string "1". It is planted as
    // binary again so the next read is a failed one after a let.
    s.SetMPSet(1);  // kept 1, but the write replaces the binary value: plant again
    Plant("MPSet", win::REG_BINARY, {1, 2});
    EXPECT_EQ(s.StartTime(), "");
    EXPECT_EQ(RaisedNumber([&] { s.CityUnits(); }), runtime::errTypeMismatch);
    EXPECT_EQ(s.MPSet(), 0) << "a failed read is False, not the kept value";
    // None of them is replaced by its default.
    EXPECT_FALSE(Stored("StartTime"));
    EXPECT_FALSE(Stored("CityUnits"));
    EXPECT_FALSE(Stored("MPSet"));
}

// A flag remembers the value of its last let or successful read. Stored text that does not convert
// returns that kept value unchanged, so after SetWaitFor(1) the get gives 1, not -1.
TEST_F(PreferencesTest, FlagsKeepTheirLastValue) {
    s.SetMPSet(1);
    EXPECT_EQ(Stored("MPSet"), "1");
    EXPECT_EQ(s.MPSet(), -1);
    s.SetDataWarn(-1);
    EXPECT_EQ(Stored("DataWarn"), "-1");
    EXPECT_EQ(s.DataWarn(), -1);

    s.SetWaitFor(1);
    Store("WaitFor", "sometimes");
    EXPECT_EQ(s.WaitFor(), 1) << "the let's own value, not brought to -1";
    qip::clsSettings other;
    EXPECT_EQ(other.WaitFor(), 0) << "a new object keeps 0";
    Store("WaitFor", "0");
    EXPECT_EQ(s.WaitFor(), 0);
    Store("WaitFor", "");
    EXPECT_EQ(s.WaitFor(), 0);
}

// With access denied, a flag reads 0, a text reads empty and a number raises a type mismatch. A
// let does nothing and raises nothing.
TEST_F(PreferencesTest, NoAccessToTheKey) {
    s.SetFuelWarn(1);
    s.SetStartTime("7:00:00 AM");
    s.SetTankCapacity(20);
    win::test::DenyAccess(win::HKEY_CURRENT_USER, kKey);
    EXPECT_EQ(s.FuelWarn(), 0) << "a flag that cannot be read is False";
    EXPECT_EQ(s.StartTime(), "") << "a text that cannot be read is empty, not the default";
    EXPECT_EQ(RaisedNumber([&] { s.TankCapacity(); }), runtime::errTypeMismatch);
    s.SetStartTime("6:00:00 AM");  // fails without a word
    // The false argument lifts the denial, so the value stored before it, 7:00:00 AM, is visible
    // again.
    win::test::DenyAccess(win::HKEY_CURRENT_USER, kKey, false);
    EXPECT_EQ(s.StartTime(), "7:00:00 AM");
    Store("FuelWarn", "word");
    EXPECT_EQ(s.FuelWarn(), 0) << "the failed read made the kept value 0";
}

// With writes blocked, a first get still returns the default but stores nothing. A later let is
// lost, so the get keeps returning the default. A value stored before the block stays readable.
TEST_F(PreferencesTest, WhatCannotBeStoredReadsAsTheDefault) {
    s.SetStartTime("7:00:00 AM");
    qiptest::BlockRegistryWrites();
    EXPECT_EQ(s.IndexListOrientation(), "Columns");
    EXPECT_EQ(s.ShowRowHeadings(), -1);
    EXPECT_EQ(s.CityUnits(), 3);
    EXPECT_EQ(s.CityMPG(), 17);
    EXPECT_EQ(s.DataWarnDate(), "");
    EXPECT_FALSE(Stored("IndexListOrientation"));
    s.SetIndexListOrientation("Rows");
    EXPECT_EQ(s.IndexListOrientation(), "Columns") << "a failed let leaves the default";
    s.SetStartTime("6:00:00 AM");
    EXPECT_EQ(s.StartTime(), "7:00:00 AM") << "a failed let leaves the stored value";
}

// Numbers are written with the current locale's decimal separator. 1/3 is written to 15
// significant digits, "0,333333333333333".
TEST_F(PreferencesTest, NumbersFollowTheLocale) {
    runtime::SetLocale(runtime::DeDe());
    s.SetCostFixedRate(0.55);
    EXPECT_EQ(Stored("CostFixedRate"), "0,55");
    EXPECT_EQ(s.CostFixedRate(), 0.55);
    s.SetRoadILA(1.0 / 3);
    EXPECT_EQ(Stored("RoadILA"), "0,333333333333333");
    runtime::SetLocale(runtime::EnUs());
    s.SetCostFuel(3.5);
    EXPECT_EQ(Stored("CostFuel"), "3.5");
}

// A value deleted behind the object's back is treated like a first get: the default 3 is returned
// and stored again.
TEST_F(PreferencesTest, DeletedValueComesBackWithItsDefault) {
    s.SetCityUnits(1);
    EXPECT_EQ(s.CityUnits(), 1);
    win::HKEY key = nullptr;
    ASSERT_EQ(
        win::RegOpenKeyExA(win::HKEY_CURRENT_USER, kKey.c_str(), 0, win::KEY_ALL_ACCESS, &key), 0);
    win::RegDeleteValueA(key, "CityUnits");
    win::RegCloseKey(key);
    EXPECT_EQ(s.CityUnits(), 3);
    EXPECT_EQ(Stored("CityUnits"), "3");
}

// BeforeNextWrite runs its callback just before the class writes CityMPG's default. The class must
// return and keep the 21 found then, rather than overwrite it with 17.
TEST_F(PreferencesTest, AFirstGetKeepsWhatAnotherHostStoredMeanwhile) {
    // Another host stores its own value after this get found none and before it writes the
    // default: on a fresh registry, and with the key there but not the value.
    for (bool keyThere : {false, true}) {
        SCOPED_TRACE(keyThere ? "key there" : "fresh registry");
        win::RegDeleteTree(win::HKEY_CURRENT_USER, "SOFTWARE\\Quillmark");
        // Creates the key through another preference, so this round finds the key present but no
        // CityMPG value.
        if (keyThere) s.SetCityUnits(1);
        win::test::BeforeNextWrite([] { Store("CityMPG", "21"); });
        EXPECT_EQ(s.CityMPG(), 21);
        EXPECT_EQ(Stored("CityMPG"), "21");
    }
}

// Both settings classes read and write the same registry values, so a let in either is seen by a
// get in the other.
TEST_F(PreferencesTest, ALetInOneClassIsReadByTheOther) {
    auto lib = runtime::Make<qip::lib::clsSettings>();
    s.SetMPSet(1);
    EXPECT_EQ(lib->MPSet(), -1);
    lib->SetMPSet(0);
    EXPECT_EQ(s.MPSet(), 0);
    s.SetCityMPG(31.5);
    s.SetStopAfter("2:00 AM");
    EXPECT_EQ(lib->CityMPG(), 31.5);
    EXPECT_EQ(lib->StopAfter(), "2:00 AM");
    // Late bound, as the library's callers reach it.
    std::vector<Variant> v{Variant("4")};
    // A late-bound put of the string "4" is converted to the integer 4 before storing.
    lib->Invoke("CityUnits", runtime::CallKind::PropertyPut, v);
    EXPECT_EQ(s.CityUnits(), 4);
    std::vector<Variant> none;
    // Late-bound names match regardless of case.
    EXPECT_EQ(lib->Invoke("cityunits", runtime::CallKind::PropertyGet, none), Variant(int16_t{4}));
    // The library's class has only its 36 preferences, in its own order.
    std::vector<std::string> names;
    // A property can be listed once per access kind in a row, so equal neighbours are collapsed
    // before counting the 36 names.
    for (const auto& m : lib->Members())
        if (names.empty() || names.back() != m.name) names.push_back(m.name);
    ASSERT_EQ(names.size(), 36u);
    EXPECT_EQ(names.front(), "CityMPG");
    EXPECT_EQ(names[33], "MapPoint");
    EXPECT_EQ(names.back(), "RestartNum");
    // DataWarn exists only in the other class, so the library class raises no-such-member for it.
    EXPECT_EQ(RaisedNumber([&] { lib->Invoke("DataWarn", runtime::CallKind::PropertyGet, none); }),
              runtime::errNoSuchMember);
}

}  // namespace
