/*
 * Exercises the registry helpers over the emulated registry: creating keys on the first write,
 * reading values by their stored type, the last-result code that reads record and writes leave
 * alone, write conversions, key deletion, and the mapping of result codes to error numbers and
 * their texts. A hook registered at start-up empties the emulated registry, restores en-US and
 * zeroes the last result before each test. Most tests end by checking that no key handle is left
 * open.
 */
#include "settings/registry_access.h"

#include <gtest/gtest.h>

#include "runtime/convert.h"
#include "tests/support/test_home.h"

using namespace qip;
using runtime::Variant;
using win::HKEY_CURRENT_USER;

namespace {

// The trailing backslash does not matter; a later lookup without it reaches the same key.
const std::string kKey = "SOFTWARE\\Quillmark\\QIPLarkspan\\";

const bool registryEachTest = [] {
    qiptest::OnEachTest([] {
        win::test::Reset();
        runtime::SetLocale(runtime::EnUs());
        SetLastRegistryResult(0);
    });
    return true;
}();

std::vector<uint8_t> Bytes(std::string s) {
    return {s.begin(), s.end()};
}

// The first write to a key that does not yet exist must create the whole path, since the test
// asserts beforehand that the key is absent.
TEST(RegistryAccess, FirstLetCreatesTheKeyAndGetReadsIt) {
    ASSERT_FALSE(win::RegKeyExists(HKEY_CURRENT_USER, kKey));
    EXPECT_EQ(SetRegistryValue(HKEY_CURRENT_USER, kKey, "RadiusOut", Variant("KM"), win::REG_SZ),
              0);
    EXPECT_EQ(win::RegReadString(HKEY_CURRENT_USER, kKey, "RadiusOut"), "KM");
    // The preference get: exists, else write the default, then read.
    ASSERT_FALSE(RegistryValueExists(HKEY_CURRENT_USER, kKey, "ZipCodeRadius"));
    // The double is written as REG_SZ, so it is converted to text in the current locale and reads
    // back as the string "10.5", not as a number.
    SetRegistryValue(HKEY_CURRENT_USER, kKey, "ZipCodeRadius", Variant(10.5), win::REG_SZ);
    EXPECT_EQ(GetRegistryValue(HKEY_CURRENT_USER, kKey, "ZipCodeRadius", false), Variant("10.5"));
    // Names compare without regard to case.
    EXPECT_EQ(
        GetRegistryValue(HKEY_CURRENT_USER, "software\\QUILLMARK\\qiplarkspan", "radiusout", false),
        Variant("KM"));
    // Each helper call closes every handle it opened, including the lookups that go through a
    // differently cased path.
    EXPECT_EQ(win::test::OpenHandleCount(), 0);
}

TEST(RegistryAccess, ReadsByStoredType) {
    struct Case {
        const char* name;
        win::DWORD type;
        std::vector<uint8_t> data;
        Variant expected;
    };
    // REG_SZ text is read up to the first NUL. The last byte is always dropped as the terminator,
    // so "xyz" stored without a NUL reads "xy", and zero bytes read "". REG_DWORD is read as a
    // signed little-endian 32-bit integer, so four 0xff bytes give -1. Expand, multi-string and
    // binary values read as Empty.
    const Case cases[] = {
        {"Text", win::REG_SZ, Bytes(std::string("abc\0", 4)), Variant("abc")},
        {"OnlyNul", win::REG_SZ, {0}, Variant("")},
        {"ZeroBytes", win::REG_SZ, {}, Variant("")},
        {"NoNul", win::REG_SZ, Bytes("xyz"), Variant("xy")},
        {"Dword", win::REG_DWORD, {0x2a, 0, 0, 0}, Variant(int32_t{42})},
        {"NegDword", win::REG_DWORD, {0xff, 0xff, 0xff, 0xff}, Variant(int32_t{-1})},
        {"Expand", win::REG_EXPAND_SZ, Bytes(std::string("%TEMP%\0", 7)), Variant()},
        {"Multi", win::REG_MULTI_SZ, Bytes(std::string("a\0b\0\0", 5)), Variant()},
        {"Binary", win::REG_BINARY, {1, 2, 3}, Variant()},
    };
    for (const Case& c : cases)
        win::test::PlantValue(HKEY_CURRENT_USER, kKey, c.name, c.type, c.data);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(RegistryValueExists(HKEY_CURRENT_USER, kKey, c.name));
        // A value that exists leaves the failure flag clear, whatever its type.
        EXPECT_FALSE(RegistryCallFailed());
        Variant v = GetRegistryValue(HKEY_CURRENT_USER, kKey, c.name, false);
        EXPECT_EQ(v, c.expected);
        EXPECT_EQ(v.VarType(), c.expected.VarType());
    }
    EXPECT_EQ(win::test::OpenHandleCount(), 0);
}

TEST(RegistryAccess, QueryOfAnotherTypeRaisesInsideAndReports13WhenQuiet) {
    win::test::PlantValue(HKEY_CURRENT_USER, kKey, "Bin", win::REG_BINARY, {1});
    win::HKEY key = nullptr;
    ASSERT_EQ(win::RegOpenKeyExA(HKEY_CURRENT_USER, kKey.c_str(), 0, win::KEY_ALL_ACCESS, &key), 0);
    Variant v("untouched");
    // When not quiet, the error raised for a binary value is caught inside, so the call returns 0
    // and only the last result shows 13. When quiet, 13 is returned directly; in both modes the
    // output variant keeps its earlier value.
    EXPECT_EQ(QueryRegistryValue(key, "Bin", v, false), 0);
    EXPECT_EQ(LastRegistryResult(), 13);
    EXPECT_EQ(v, Variant("untouched"));
    EXPECT_EQ(QueryRegistryValue(key, "Bin", v, true), 13);
    // A missing value in quiet mode falls through to the same answer.
    EXPECT_EQ(QueryRegistryValue(key, "Missing", v, true), 13);
    EXPECT_EQ(v, Variant("untouched"));
    // The info query answers true for a missing value in quiet mode and false otherwise, recording
    // 2 as the last result.
    EXPECT_TRUE(QueryRegistryValueInfo(key, "Missing", true));
    EXPECT_FALSE(QueryRegistryValueInfo(key, "Missing", false));
    EXPECT_EQ(LastRegistryResult(), 2);
    win::RegCloseKey(key);
}

TEST(RegistryAccess, MissingAndDeniedKeysReadEmptyWithoutLeaks) {
    EXPECT_FALSE(RegistryValueExists(HKEY_CURRENT_USER, kKey, "X"));
    // A key that is missing is reported through the failure flag and through last result 2, and
    // every get on it reads Empty in both modes.
    EXPECT_TRUE(RegistryCallFailed());
    EXPECT_TRUE(GetRegistryValue(HKEY_CURRENT_USER, kKey, "X", false).IsEmpty());
    EXPECT_EQ(LastRegistryResult(), 2);
    EXPECT_TRUE(GetRegistryValue(HKEY_CURRENT_USER, kKey, "X", true).IsEmpty());

    SetRegistryValue(HKEY_CURRENT_USER, kKey, "X", Variant("1"), win::REG_SZ);
    win::test::DenyAccess(HKEY_CURRENT_USER, kKey);
    EXPECT_FALSE(RegistryValueExists(HKEY_CURRENT_USER, kKey, "X"));
    EXPECT_TRUE(GetRegistryValue(HKEY_CURRENT_USER, kKey, "X", false).IsEmpty());
    // A key that denies access records 5 instead of 2.
    EXPECT_EQ(LastRegistryResult(), 5);
    // A write to a key that cannot be opened fails unreported and changes nothing.
    EXPECT_EQ(SetRegistryValue(HKEY_CURRENT_USER, kKey, "X", Variant("2"), win::REG_SZ), 0);
    win::test::DenyAccess(HKEY_CURRENT_USER, kKey, false);
    EXPECT_EQ(GetRegistryValue(HKEY_CURRENT_USER, kKey, "X", false), Variant("1"));
    EXPECT_EQ(win::test::OpenHandleCount(), 0);
}

// Only reads set the last result; after a set, a key creation and a key deletion it still holds
// the code left by the failed existence check.
TEST(RegistryAccess, WritesLeaveTheLastResultAlone) {
    RegistryValueExists(HKEY_CURRENT_USER, kKey, "X");
    int32_t before = LastRegistryResult();
    ASSERT_NE(before, 0);
    SetRegistryValue(HKEY_CURRENT_USER, kKey, "X", Variant("v"), win::REG_SZ);
    CreateRegistryKey(kKey + "Sub", HKEY_CURRENT_USER);
    DeleteRegistryKey(HKEY_CURRENT_USER, kKey + "Sub");
    EXPECT_EQ(LastRegistryResult(), before);
}

TEST(RegistryAccess, WriteConversions) {
    struct Case {
        Variant value;
        int32_t type;
        std::optional<std::string> text;
        std::optional<uint32_t> dword;
    };
    // REG_DWORD input goes through a numeric conversion that rounds halves to even and wraps
    // negatives to their 32-bit pattern; text that is not a number, or a value beyond 32 bits,
    // writes nothing. REG_SZ uses the runtime's text conversion, giving "True" and "0.3". Null and
    // types other than these two write nothing. Every case still returns 0.
    const Case cases[] = {
        {Variant(int32_t{7}), win::REG_DWORD, std::nullopt, 7u},
        {Variant("12"), win::REG_DWORD, std::nullopt, 12u},
        {Variant(2.5), win::REG_DWORD, std::nullopt, 2u},  // ties to even
        {Variant(int32_t{-2}), win::REG_DWORD, std::nullopt, 0xfffffffeu},
        {Variant("abc"), win::REG_DWORD, std::nullopt, std::nullopt},  // type mismatch
        {Variant(3e10), win::REG_DWORD, std::nullopt, std::nullopt},   // overflow
        {Variant(true), win::REG_SZ, "True", std::nullopt},
        {Variant(0.1 + 0.2), win::REG_SZ, "0.3", std::nullopt},
        {Variant::Null(), win::REG_SZ, std::nullopt, std::nullopt},   // invalid use of Null
        {Variant("x"), win::REG_BINARY, std::nullopt, std::nullopt},  // other types: nothing
    };
    int i = 0;
    for (const Case& c : cases) {
        std::string name = "V" + std::to_string(i++);
        SCOPED_TRACE(name);
        EXPECT_EQ(SetRegistryValue(HKEY_CURRENT_USER, kKey, name, c.value, c.type), 0);
        EXPECT_EQ(win::RegReadString(HKEY_CURRENT_USER, kKey, name), c.text);
        EXPECT_EQ(win::RegReadDword(HKEY_CURRENT_USER, kKey, name), c.dword);
        EXPECT_EQ(RegistryValueExists(HKEY_CURRENT_USER, kKey, name),
                  c.text.has_value() || c.dword.has_value());
    }
    // Under de-DE the same double is written with a comma.
    runtime::SetLocale(runtime::DeDe());
    SetRegistryValue(HKEY_CURRENT_USER, kKey, "Comma", Variant(2.5), win::REG_SZ);
    EXPECT_EQ(win::RegReadString(HKEY_CURRENT_USER, kKey, "Comma"), "2,5");
    EXPECT_EQ(win::test::OpenHandleCount(), 0);
}

TEST(RegistryAccess, SetRegistryValueExOnAnOpenKey) {
    CreateRegistryKey(kKey, HKEY_CURRENT_USER);
    win::HKEY key = nullptr;
    ASSERT_EQ(win::RegOpenKeyExA(HKEY_CURRENT_USER, kKey.c_str(), 0, win::KEY_ALL_ACCESS, &key), 0);
    // An empty string is stored with its terminating NUL alone, so the size reads 1.
    EXPECT_EQ(SetRegistryValueEx(key, "S", win::REG_SZ, Variant("")), 0);
    // A binary write returns 0 but creates no value, as the query returning 2 afterwards shows.
    EXPECT_EQ(SetRegistryValueEx(key, "B", win::REG_BINARY, Variant("x")), 0);
    win::DWORD type = 0, size = 0;
    EXPECT_EQ(win::RegQueryValueExA(key, "S", nullptr, &type, nullptr, &size), 0);
    EXPECT_EQ(type, win::REG_SZ);
    EXPECT_EQ(size, 1u);  // the NUL alone
    EXPECT_EQ(win::RegQueryValueExA(key, "B", nullptr, &type, nullptr, &size), 2);
    win::RegCloseKey(key);
    // Through no handle the write fails.
    EXPECT_EQ(SetRegistryValueEx(nullptr, "S", win::REG_SZ, Variant("x")),
              win::ERROR_INVALID_HANDLE);
}

TEST(RegistryAccess, DeleteRegistryKeyRemovesOnlyALeafKey) {
    SetRegistryValue(HKEY_CURRENT_USER, kKey + "Leaf", "A", Variant("1"), win::REG_SZ);
    // A key that still has a sub-key is refused without any report, and deleting a key that does
    // not exist is ignored.
    DeleteRegistryKey(HKEY_CURRENT_USER, kKey);  // has a sub-key: refused, unreported
    EXPECT_TRUE(win::RegKeyExists(HKEY_CURRENT_USER, kKey + "Leaf"));
    DeleteRegistryKey(HKEY_CURRENT_USER, kKey + "Leaf");
    EXPECT_FALSE(win::RegKeyExists(HKEY_CURRENT_USER, kKey + "Leaf"));
    EXPECT_TRUE(win::RegKeyExists(HKEY_CURRENT_USER, kKey));
    DeleteRegistryKey(HKEY_CURRENT_USER, kKey + "Nowhere");
    EXPECT_EQ(win::test::OpenHandleCount(), 0);
}

TEST(RegistryAccess, MapRegistryErrorTable) {
    // Codes 1 to 5 map to 1009 to 1013, 6 maps to 14 and 8 maps to 5; every other code passes
    // through unchanged, including 13, negatives and numbers that are already mapped.
    const std::pair<int32_t, int32_t> cases[] = {
        {0, 0}, {1, 1009}, {2, 1010}, {3, 1011},  {4, 1012}, {5, 1013}, {6, 14},
        {7, 7}, {8, 5},    {87, 87},  {259, 259}, {13, 13},  {-1, -1},  {1013, 1013}};
    for (auto [code, number] : cases) EXPECT_EQ(MapRegistryError(code), number) << code;
}

TEST(RegistryAccess, ErrorTextKeepsItsLineEnd) {
    // The text comes with its line end kept. An unknown number gives an empty string, and with no
    // argument the last result is mapped first, so 2 gives the text for 1010.
    EXPECT_EQ(RegistryErrorText(5), "Access is denied.\r\n");
    EXPECT_EQ(RegistryErrorText(123456), "");
    SetLastRegistryResult(2);  // maps to 1010
    EXPECT_EQ(RegistryErrorText(), "The configuration registry key is invalid.\r\n");
    SetLastRegistryResult(0);
    EXPECT_EQ(RegistryErrorText(), "The operation completed successfully.\r\n");
}

}  // namespace
