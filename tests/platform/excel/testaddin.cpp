// A test add-in library: "QipXlTest.Functions" is a COM add-in of the spreadsheet host that
// installs itself as an automation add-in at connection and offers worksheet functions;
// "QipXlTest.Broken" fails in OnConnection. Everything is reached late-bound, as the host does.
#include "platform/com/com.h"
#include "platform/excel/excel.h"
#include "platform/forms/forms.h"
#include "runtime/convert.h"
#include "runtime/dispatch.h"
#include "runtime/strings.h"

namespace {

using runtime::Arg;
using runtime::Variant;
using Args = std::span<Variant>;

// Serves worksheet functions and add-in events through one static dispatch table, whose lambdas
// receive this instance and share its state: log_ records the connection events in order, tally_
// counts Tally calls, and app_ is set only once OnConnection has built the toolbar, so
// EvaluateText and the button's click handler depend on that call having run first.
class Functions : public runtime::Object {
  public:
    // Every call, whatever its kind, is looked up by name in the shared table and run against
    // *this.
    Variant Invoke(std::string_view name, runtime::CallKind kind, Args args) override {
        return Table().Invoke(*this, name, kind, args);
    }
    std::vector<runtime::MemberInfo> Members() const override { return Table().Members(); }
    std::string TypeName() const override { return "Functions"; }

  private:
    // Describes how an argument arrived: an object gives its type name and its late-bound Count
    // property, as "TypeName:Count". Any type not listed below, such as an Integer or a Date,
    // gives "Other".
    static std::string Kind(const Variant& v) {
        if (v.IsMissing()) return "Missing";
        if (v.IsEmpty()) return "Empty";
        if (v.IsObject()) {
            auto n = com::CallByName(v.Obj(), "Count", runtime::CallKind::PropertyGet);
            return v.Obj()->TypeName() + ":" + runtime::CStr(n);
        }
        switch (v.VarType()) {
            case runtime::vbString:
                return "String";
            case runtime::vbDouble:
                return "Double";
            case runtime::vbBoolean:
                return "Boolean";
            case runtime::vbError:
                return "Error";
            default:
                return "Other";
        }
    }

    // Built once, on the first call, as a function-local static that every instance shares. Each
    // entry pairs a name with a lambda, its parameter list and, for some, a declared return type.
    static const runtime::DispatchTable<Functions>& Table() {
        using P = runtime::ParamInfo;
        static const auto t =
            runtime::DispatchTable<Functions>()
                .Method("OnConnection",
                        [](Functions& f, Args a) {
                            // Arguments follow the declared order Application, ConnectMode,
                            // AddInInst, custom, so index 1 is the connect mode that is logged
                            // after the instance's ProgId.
                            Variant app = Arg(a, 0);
                            auto inst = Arg(a, 2);
                            f.log_ += "OnConnection(" +
                                      runtime::CStr(com::CallByName(
                                          inst.Obj(), "ProgId", runtime::CallKind::PropertyGet)) +
                                      "," + runtime::CStr(Arg(a, 1)) + ");";
                            // The add-in registers its own ProgId through the host's AddIns
                            // collection and then sets Installed, which makes the worksheet
                            // functions below callable from cells. Add must come first, since
                            // Installed is set on the object that Add returns.
                            auto addIns = com::CallByName(app.Obj(), "AddIns",
                                                          runtime::CallKind::PropertyGet);
                            auto addIn =
                                com::CallByName(addIns.Obj(), "Add", runtime::CallKind::Method,
                                                {Variant("QipXlTest.Functions")});
                            com::CallByName(addIn.Obj(), "Installed",
                                            runtime::CallKind::PropertyPut, {Variant(true)});
                            // If the first argument is not an Application, BuildToolbar returns at
                            // once and leaves app_ empty.
                            f.BuildToolbar(app.ObjAs<excel::Application>());
                            return Variant();
                        },
                        {P{"Application"}, P{"ConnectMode"}, P{"AddInInst"}, P{"custom"}})
                .Method("OnStartupComplete",
                        [](Functions& f, Args) {
                            f.log_ += "OnStartupComplete;";
                            return Variant();
                        },
                        {P{"custom"}})
                .Method("OnDisconnection",
                        [](Functions& f, Args a) {
                            // Drops both references, so that after disconnection EvaluateText
                            // returns Empty.
                            f.log_ += "OnDisconnection(" + runtime::CStr(Arg(a, 0)) + ");";
                            f.button_.reset();
                            f.app_.reset();
                            return Variant();
                        },
                        {P{"RemoveMode"}, P{"custom"}})
                .Get("Log", [](Functions& f, Args) { return Variant(f.log_); })
                .Method(
                    "Twice", [](Functions&, Args a) { return Variant(runtime::CDbl(a[0]) * 2); },
                    {P{"X", runtime::vbDouble}}, runtime::vbDouble)
                .Method("EvaluateText",
                        [](Functions& f, Args a) {
                            // Returns Empty when no application is held.
                            return f.app_ ? f.app_->Evaluate(runtime::CStr(a[0])) : Variant();
                        },
                        {P{"Formula", runtime::vbString}})
                .Method(
                    "Join",
                    [](Functions&, Args a) {
                        return Variant(runtime::CStr(a[0]) + "|" +
                                       (a.size() > 1 ? runtime::CStr(a[1]) : "<none>"));
                    },
                    {P{"A", runtime::vbString}, P{"B", runtime::vbString, true, true}},
                    runtime::vbString)
                .Method(
                    "Add16",
                    [](Functions&, Args a) {
                        // The sum is taken in 32 bits, so 30000 + 30000 reaches CInt as 60000
                        // instead of a wrapped value.
                        int32_t s = a[0].Int() + a[1].Int();
                        return Variant(runtime::CInt(Variant(s)));
                    },
                    {P{"A", runtime::vbInteger}, P{"B", runtime::vbInteger}}, runtime::vbInteger)
                .Method(
                    "Kind", [](Functions&, Args a) { return Variant(Kind(Arg(a, 0))); },
                    {P{"V", runtime::vbVariant, true, true}}, runtime::vbString)
                .Method("Seq",
                        [](Functions&, Args a) {
                            // Cols falls back to 1 when it is left out or is not positive. Each
                            // cell holds i*10+j, so Seq(2,2) gives 11 and 12 in the first row and
                            // 21 and 22 in the second.
                            int rows = a[0].Int();
                            int cols = a.size() > 1 && a[1].Int() > 0 ? a[1].Int() : 1;
                            // The bounds are 1-based in both dimensions: rows 1..rows and columns
                            // 1..cols.
                            runtime::Array arr(1, rows, 1, cols);
                            for (int i = 1; i <= rows; ++i)
                                for (int j = 1; j <= cols; ++j)
                                    arr(i, j) = Variant(double(i * 10 + j));
                            return Variant(std::move(arr));
                        },
                        {P{"N", runtime::vbInteger}, P{"Cols", runtime::vbInteger, true, true}})
                .Method("Row3",
                        [](Functions&, Args) {
                            // A zero-based, one-dimensional array holding 1, 2 and 3.
                            runtime::Array arr(0, 2);
                            for (int i = 0; i < 3; ++i) arr(i) = Variant(double(i + 1));
                            return Variant(std::move(arr));
                        })
                .Method(
                    "Boom",
                    [](Functions&, Args) -> Variant { runtime::Raise(runtime::errInvalidCall); })
                .Method("Count", [](Functions&, Args a) { return Variant(int32_t(a.size())); },
                        {P{"Items", runtime::vbVariant, true, false, true}})
                .Method("Nothing", [](Functions&, Args) { return Variant(); })
                .Method("Tally", [](Functions& f, Args) { return Variant(double(++f.tally_)); },
                        {P{"X", runtime::vbVariant, true, true}});
        return t;
    }
    // A toolbar with one button: after a Yes, it doubles the active cell's value.
    void BuildToolbar(const runtime::Ref<excel::Application>& app) {
        // With no application there is nothing to attach the bar to, so app_ stays empty.
        if (!app) return;
        app_ = app;
        auto bar =
            app->CommandBars()->Add(Variant("QipXlTestBar"), Variant(int32_t(excel::msoBarTop)),
                                    Variant::Missing(), Variant(true));
        button_ = bar->Controls()
                      ->Add(Variant(int32_t(excel::msoControlButton)))
                      .As<excel::CommandBarButton>();
        button_->SetCaption("Double Cell");
        // The handler reads app_ at click time, not when the toolbar is built. Only a Yes answer
        // changes the cell; for example, a value of 21 becomes 42.
        button_->Click.Connect([this](runtime::Ref<excel::CommandBarButton>, bool&) {
            if (forms::MsgBox("Double the active cell?", forms::vbYesNo, "QipXlTest") !=
                forms::vbYes)
                return;
            auto cell = app_->ActiveCell();
            cell->SetValue(Variant(runtime::CDbl(cell->Value()) * 2));
        });
    }

    std::string log_;
    int tally_ = 0;  // calls of Tally
    runtime::Ref<excel::Application> app_;
    runtime::Ref<excel::CommandBarButton> button_;
};

// Has no member table: OnConnection raises with its own description, and any other name raises
// errNoSuchMember, so the host's connect attempt always fails.
class Broken : public runtime::Object {
  public:
    Variant Invoke(std::string_view name, runtime::CallKind, Args) override {
        if (runtime::NameEquals(name, "OnConnection"))
            runtime::Raise(runtime::errInvalidCall, "The broken add-in refuses to connect.");
        runtime::Raise(runtime::errNoSuchMember);
    }
    std::string TypeName() const override { return "Broken"; }
};

// Both classes are registered by ProgId and CLSID. Each factory creates a new instance and returns
// it as a plain Object reference.
const com::ClassEntry kClasses[] = {
    {.progId = "QipXlTest.Functions",
     .clsid = "{33333333-0000-0000-0000-000000000001}",
     .create = [] { return runtime::Ref<runtime::Object>(runtime::Make<Functions>()); },
     .addInFriendlyName = "QipXlTest"},
    {.progId = "QipXlTest.Broken",
     .clsid = "{33333333-0000-0000-0000-000000000002}",
     .create = [] { return runtime::Ref<runtime::Object>(runtime::Make<Broken>()); },
     .addInFriendlyName = "QipXlTest Broken"},
};

}  // namespace

QIP_COM_LIBRARY(kClasses)
