#pragma once
// A Connect object over the fixture databases, called late-bound as the host calls it.
#include <gtest/gtest.h>

#include <vector>

#include "functions/connect.h"
#include "platform/system/system.h"
#include "runtime/convert.h"
#include "tests/fixtures/fixture_db.h"

namespace runtime {
// Readable values in failure messages.
inline void PrintTo(const Variant& v, std::ostream* os) {
    if (v.IsArray()) {
        *os << "(array)";
        return;
    }
    try {
        *os << (v.IsString() ? "\"" + v.Str() + "\"" : CStr(v)) << " (type " << v.VarType() << ")";
    } catch (const Error&) {
        *os << "(type " << v.VarType() << ")";
    }
}
}  // namespace runtime

namespace qiptest {

class FunctionsTest : public ::testing::Test {
  protected:
    void SetUp() override { sys::ResetForTests(); }
    void TearDown() override { runtime::SetLocale(runtime::EnUs()); }

    // Installs the variant's files and connects a new object, as Excel does at start-up.
    com::Ref<qip::Connect> Connected(const std::string& variant = "full") {
        InstallFixtureDatabases(variant);
        auto c = com::Make<qip::Connect>();
        c->OnConnection(runtime::Variant(), runtime::Variant(int32_t{1}), runtime::Variant(),
                        runtime::Variant());
        return c;
    }

    static runtime::Variant Call(qip::Connect& c, const std::string& member,
                                 std::vector<runtime::Variant> args) {
        return c.Invoke(member, com::CallKind::Method, args);
    }
    // The same, leaving by-reference arguments as the member left them.
    static runtime::Variant CallRef(qip::Connect& c, const std::string& member,
                                    std::vector<runtime::Variant>& args) {
        return c.Invoke(member, com::CallKind::Method, args);
    }

    // Moves the clock on past every quiet time, so the next call refreshes.
    static void Later() { sys::AdvanceClock(10); }
};

}  // namespace qiptest
