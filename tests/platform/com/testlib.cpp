// A small in-process library for the component layer's tests: one plain class, one class that
// is also a COM add-in of the spreadsheet host, one whose construction fails.
#include "platform/com/com.h"
#include "runtime/convert.h"
#include "runtime/dispatch.h"

#ifdef QIP_COM_TESTLIB_SECOND
// Each macro pastes its argument into one string literal. The two builds use different prefixes,
// so their ProgIDs and CLSIDs never collide.
#define PROGID(name) "QipComTest2." name
#define CLSID(tail) "{22222222-0000-0000-0000-" tail "}"
#else
#define PROGID(name) "QipComTest." name
#define CLSID(tail) "{11111111-0000-0000-0000-" tail "}"
#endif

namespace {

// Dispatches calls by name through one table that all Calc objects share; the table is built once,
// on first use, as a function-local static.
class Calc : public runtime::Object {
  public:
    runtime::Variant Invoke(std::string_view name, runtime::CallKind kind,
                            std::span<runtime::Variant> args) override {
        return Table().Invoke(*this, name, kind, args);
    }
    std::vector<runtime::MemberInfo> Members() const override { return Table().Members(); }
    std::string TypeName() const override { return "Calc"; }

  private:
    static const runtime::DispatchTable<Calc>& Table() {
        static const auto t =
            runtime::DispatchTable<Calc>()
                .Method(
                    "Add",
                    [](Calc&, auto a) {
                        // Arg and CDbl convert each argument, so text such as "3" adds as a
                        // number.
                        return runtime::Variant(runtime::CDbl(runtime::Arg(a, 0)) +
                                                runtime::CDbl(runtime::Arg(a, 1)));
                    },
                    {{"A", runtime::vbDouble}, {"B", runtime::vbDouble}}, runtime::vbDouble)
                .Method("Twice",
                        [](Calc&, auto a) {
                            // ArgRef gives the caller's own variant, so a by-reference argument
                            // comes back doubled, as a double.
                            runtime::Variant& x = runtime::ArgRef(a, 0);
                            x = runtime::CDbl(x) * 2;
                            return runtime::Variant();
                        },
                        {{"X", runtime::vbVariant}})
                .Get("Name", [](Calc& c, auto) { return runtime::Variant(c.name_); })
                .Put("Name", [](Calc& c, auto a) {
                    // The value of a put is its last argument.
                    c.name_ = runtime::CStr(a[a.size() - 1]);
                    return runtime::Variant();
                });
        return t;
    }
    // Every new Calc starts named "calc".
    std::string name_ = "calc";
};

class Connect : public runtime::Object {
  public:
    std::string TypeName() const override { return "Connect"; }
};

// Each create builds a new object, except Broken's, which raises errOutOfMemory. Only Connect sets
// addInFriendlyName, so only it is registered as an add-in.
const com::ClassEntry kClasses[] = {
    {.progId = PROGID("Calc"),
     .clsid = CLSID("000000000001"),
     .create = [] { return runtime::Ref<runtime::Object>(runtime::Make<Calc>()); }},
    {.progId = PROGID("Connect"),
     .clsid = CLSID("000000000002"),
     .create = [] { return runtime::Ref<runtime::Object>(runtime::Make<Connect>()); },
     .addInFriendlyName = "Com Test Add-in"},
    {.progId = PROGID("Broken"),
     .clsid = CLSID("000000000003"),
     .create = []() -> runtime::Ref<runtime::Object> { runtime::Raise(runtime::errOutOfMemory); }},
};

}  // namespace

QIP_COM_LIBRARY(kClasses)
