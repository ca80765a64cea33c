// Data access under odd query texts and every kind of bound value: a query answers or raises a
// run-time error, never writes, and a value never changes what the statement does.
#include "platform/ado/ado.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "data/builder.h"
#include "runtime/collection.h"
#include "runtime/convert.h"
#include "tests/support/test_home.h"

namespace {

using runtime::Variant;
namespace fs = std::filesystem;

const std::string kPassword = "pw";

class AdoSweep : public ::testing::Test {
  protected:
    void SetUp() override {
        file = qiptest::Home() / "main.mdb";
        qip::db::Table zip{"QIPZipCodeData",
                           {"ZipCode", "City"},
                           {{"10001", "NEW YORK"}, {"90210", "BEVERLY HILLS"}}};
        qip::db::Table settings{"Settings", {"VersionNumber"}, {{"1.0"}}};
        qip::db::WriteDatabase(file, {zip, settings}, kPassword,
                               [](const std::string& s) { return s; });
        conn = runtime::Make<ado::Connection>();
        conn->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data source=" + file.string() +
                   ";Jet OLEDB:Database Password=" + kPassword + ";");
    }

    // Rows of a query, or -1 when it raised a run-time error.
    int Rows(const std::string& sql, const std::vector<Variant>& values = {}) {
        try {
            auto rs = ado::OpenQuery(conn, sql, values);
            int n = 0;
            for (; !rs->EndOfFile(); rs->MoveNext()) ++n;
            rs->Close();
            return n;
        } catch (const runtime::Error&) {
            return -1;
        }
    }

    fs::path file;
    runtime::Ref<ado::Connection> conn;
};

TEST_F(AdoSweep, OddQueryTextsRaiseAndNeverWrite) {
    for (const std::string& sql :
         {std::string(),
          std::string(";"),
          std::string("   "),
          std::string("SELECT"),
          std::string("["),
          std::string("SELECT * FROM ["),
          std::string("SELECT * FROM [MS Access;"),
          std::string("SELECT * FROM [MS Access;]"),
          std::string("SELECT * FROM [MS Access;Database=].T"),
          std::string("SELECT * FROM [MS Access;Database=" + file.string() + ";pwd=x].Settings"),
          std::string("SELECT '"),
          std::string("SELECT \""),
          std::string("SELECT \"ZipCode\" FROM Nope"),
          std::string("SELECT TOP 99999999999999999999 * FROM QIPZipCodeData"),
          std::string("SELECT TOP -1 * FROM QIPZipCodeData"),
          std::string("SELECT 1; DELETE FROM QIPZipCodeData"),
          std::string("DELETE FROM QIPZipCodeData"),
          std::string("PRAGMA writable_schema=1"),
          std::string("ATTACH 'x.db' AS x"),
          std::string("(DELETE FROM QIPZipCodeData)"),
          std::string("WITH d AS (SELECT 1) DELETE FROM QIPZipCodeData"),
          std::string("SELECT * FROM QIPZipCodeData WHERE ZipCode = ?"),
          std::string(100000, '(') + "SELECT 1" + std::string(100000, ')'),
          "SELECT " + std::string(100000, '-') + "1"})
        EXPECT_EQ(Rows(sql), -1) << sql.substr(0, 60);
    // A NUL ends the statement: what follows it is never run.
    EXPECT_EQ(Rows(std::string("SELECT 1\0; DELETE FROM QIPZipCodeData", 38)), 1);
    EXPECT_EQ(Rows("SELECT TOP 1 * FROM QIPZipCodeData"), 1);
    EXPECT_EQ(Rows("SELECT * FROM QIPZipCodeData"), 2);
}

TEST_F(AdoSweep, EveryKindOfBoundValueIsPlainDataOrRefused) {
    const std::string sql = "SELECT ZipCode FROM QIPZipCodeData WHERE ZipCode = ? OR City = ?";
    runtime::Array arr(0, 1);
    const Variant values[] = {
        Variant(),
        Variant::Null(),
        Variant(true),
        Variant(int16_t{-32768}),
        Variant(int32_t{INT32_MIN}),
        Variant(std::numeric_limits<float>::quiet_NaN()),
        Variant(std::numeric_limits<double>::infinity()),
        Variant(runtime::Date{1e300}),
        Variant(std::string("10001\0' OR 1=1 --", 17)),
        Variant("' OR ''='"),
        Variant(std::string(1000000, 'x')),
        Variant("\xff\xfe"),
        Variant("?"),
    };
    for (const Variant& v : values) EXPECT_EQ(Rows(sql, {v, v}), 0) << v.VarType();
    const Variant refused[] = {Variant::CVErr(2042), Variant::Missing(), Variant::Nothing(),
                               Variant(runtime::Make<runtime::Collection>()), Variant(arr)};
    for (const Variant& v : refused) EXPECT_EQ(Rows(sql, {Variant("10001"), v}), -1) << v.VarType();
    // Too few or too many values.
    EXPECT_EQ(Rows(sql, {Variant("10001")}), -1);
    EXPECT_EQ(Rows(sql, {Variant("10001"), Variant(), Variant()}), -1);
    // The pooled statement is sound after every refusal.
    EXPECT_EQ(Rows(sql, {Variant("10001"), Variant("BEVERLY HILLS")}), 2);
}

}  // namespace
