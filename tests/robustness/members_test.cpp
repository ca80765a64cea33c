// Every member of the worksheet-function library called late-bound, as the host calls it, with
// each kind of hostile value in each argument: the call answers or raises a run-time error,
// and nothing else escapes to the host.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "functions/connect.h"
#include "platform/system/system.h"
#include "runtime/collection.h"
#include "runtime/convert.h"
#include "tests/fixtures/fixture_db.h"

namespace {

using runtime::Variant;

// Only exceptions other than runtime::Error count as failures. A raised run-time error is a valid
// answer, so it is caught and dropped, and the loops go on to the next call.
TEST(LateBoundMembers, AnswerOrRaiseForEveryKindOfValueInEveryArgument) {
    sys::ResetForTests();
    // The fixture databases are installed and the system state reset before the object is made, so
    // every run starts from the same data.
    qiptest::InstallFixtureDatabases("full");
    auto c = runtime::Make<qip::Connect>();
    // The object is connected once before any member is called and disconnected once at the end,
    // so every call in between runs on the same connection.
    c->OnConnection(Variant(), Variant(int32_t{1}), Variant(), Variant());
    // none has bounds 0 to -1 and so no elements. odd has three elements indexed -3 to -1. block
    // is 2 by 2 with bounds 1 to 2 in each dimension.
    runtime::Array none(0, -1), odd(-3, -1), block(1, 2, 1, 2);
    // One block cell holds a plausible key and another holds Null, so a member that reads cells
    // meets both.
    block(1, 1) = Variant("10001");
    block(2, 2) = Variant::Null();
    // A failure reports a value by its index k in this list, so inserting a kind renumbers the
    // ones after it. The six-character string is "100", a NUL, then "01".
    const std::vector<Variant> kinds = {Variant::Null(),
                                        Variant::CVErr(2042),
                                        Variant::Missing(),
                                        Variant::Nothing(),
                                        Variant(),
                                        Variant(none),
                                        Variant(odd),
                                        Variant(block),
                                        Variant(runtime::Make<runtime::Collection>()),
                                        Variant(std::nan("")),
                                        Variant(std::numeric_limits<double>::infinity()),
                                        Variant(-1e308),
                                        Variant(std::string(100000, '|')),
                                        Variant(std::string("100\0"
                                                            "01",
                                                            6)),
                                        Variant("\xff\xfe\"[];--"),
                                        Variant(runtime::Date{1e300}),
                                        Variant(true),
                                        Variant(int32_t{INT32_MIN}),
                                        Variant(int16_t{-32768})};
    for (const runtime::MemberInfo& m : c->Members()) {
        // rfind with position 0 is a prefix test, so any member whose name begins with "On" is
        // skipped.
        if (m.name.rfind("On", 0) == 0) continue;  // the connection events
        // A member with no parameters gets n = 1. It is then called once per kind with an empty
        // argument list, because the check below skips the assignment.
        const size_t n = std::max<size_t>(m.params.size(), 1);
        for (size_t k = 0; k < kinds.size(); ++k) {
            for (size_t pos = 0; pos < n; ++pos) {
                // Every other argument holds "10001", so each call carries exactly one hostile
                // value and a failure points to one argument.
                std::vector<Variant> args(m.params.size(), Variant("10001"));
                if (pos < args.size()) args[pos] = kinds[k];
                try {
                    c->Invoke(m.name, runtime::CallKind::Method, args);
                } catch (const runtime::Error&) {
                } catch (const std::exception& e) {
                    // k and pos name the value and the argument that let a foreign exception
                    // through.
                    ADD_FAILURE() << m.name << " value " << k << " in argument " << pos << ": "
                                  << e.what();
                }
            }
        }
    }
    c->OnDisconnection(Variant(int32_t{0}), Variant());
}

}  // namespace
