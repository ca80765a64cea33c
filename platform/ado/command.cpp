// Command and its Parameters: a query with "?" markers and the values that stand for them.
#include "platform/ado/internal.h"
#include "runtime/convert.h"
#include "runtime/dispatch.h"
#include "runtime/strings.h"

namespace ado {

using runtime::Variant;

Parameter::Parameter(std::string name, int32_t type, int32_t direction, int32_t size,
                     runtime::Variant value)
    : name_(std::move(name)),
      type_(type),
      direction_(direction),
      size_(size),
      value_(std::move(value)) {}

// The table is built once and shared by every Parameter. An empty member name is the default
// member, so reading or assigning the object itself goes to Value.
runtime::Variant Parameter::Invoke(std::string_view name, runtime::CallKind kind,
                                   std::span<runtime::Variant> args) {
    static const auto t =
        runtime::DispatchTable<Parameter>()
            .Get("Name", [](Parameter& p, std::span<Variant>) { return Variant(p.Name()); })
            .Get("Type", [](Parameter& p, std::span<Variant>) { return Variant(p.Type()); })
            .Get("Value", [](Parameter& p, std::span<Variant>) { return p.Value(); })
            .Put("Value", [](Parameter& p, std::span<Variant> a) {
                // For a property assignment the assigned value comes last in the arguments, so the
                // last one is taken whatever comes before it.
                p.SetValue(runtime::Arg(a, a.size() - 1));
                return Variant();
            });
    if (name.empty()) name = "Value";
    return t.Invoke(*this, name, kind, args);
}

void Parameters::Append(const runtime::Ref<Parameter>& p) {
    // A null reference fails with invalid argument. Names are not checked for duplicates, and Item
    // by name returns the first match in append order.
    if (!p) FailInvalidArgument(kSrcCommand);
    items_.push_back(p);
}

// The index is first reduced to its default value. A string matches a name without regard to case.
// A number is rounded half to even and then counts from zero, so 1.5 selects item 2 and 2.5 also
// selects item 2. Any other kind of index, or a number out of range, fails with item-not-found.
runtime::Ref<Parameter> Parameters::Item(const runtime::Variant& index) const {
    Variant v = runtime::DefaultValue(index);
    if (v.IsString()) {
        for (const auto& p : items_)
            if (runtime::IEquals(p->Name(), v.Str())) return p;
    } else if (v.IsNumber()) {
        double d = runtime::RoundEven(runtime::CDbl(v));
        if (d >= 0 && d < static_cast<double>(items_.size())) return items_[static_cast<size_t>(d)];
    }
    FailItemNotFound(kSrcCommand);
}

runtime::Variant Parameters::Invoke(std::string_view name, runtime::CallKind kind,
                                    std::span<runtime::Variant> args) {
    static const auto t =
        runtime::DispatchTable<Parameters>()
            .Method("Append",
                    [](Parameters& p, std::span<Variant> a) {
                        p.Append(runtime::Arg(a, 0).ObjAs<Parameter>());
                        return Variant();
                    })
            .Get("Count", [](Parameters& p, std::span<Variant>) { return Variant(p.Count()); })
            .Get("Item", [](Parameters& p, std::span<Variant> a) {
                return Variant(p.Item(runtime::Arg(a, 0)));
            });
    // Item is the default member, so both Parameters(0) and Parameters("name") resolve to Item.
    if (name.empty()) name = "Item";
    return t.Invoke(*this, name, kind, args);
}

Command::Command() : params_(runtime::Make<ado::Parameters>()) {}

runtime::Ref<Parameter> Command::CreateParameter(const std::string& name, int32_t type,
                                                 int32_t direction, int32_t size,
                                                 const runtime::Variant& value) const {
    return runtime::Make<Parameter>(name, type, direction, size, value);
}

// Values are taken in append order and bind to the "?" markers by position: the first appended
// parameter fills the first marker. Names play no part in binding.
std::vector<runtime::Variant> Command::ParameterValues() const {
    std::vector<Variant> values;
    for (int32_t i = 0; i < params_->Count(); ++i)
        values.push_back(params_->Item(Variant(i))->Value());
    return values;
}

runtime::Ref<Recordset> Command::Execute() {
    return Execute(ParameterValues());
}

runtime::Ref<Recordset> Command::Execute(const std::vector<runtime::Variant>& values) {
    auto rs = runtime::Make<Recordset>();
    // Start prepares, binds and opens over the command's current connection and text, always as a
    // forward-only cursor.
    rs->impl().Start(connection_, text_, values, adOpenForwardOnly);
    return rs;
}

runtime::Variant Command::Invoke(std::string_view name, runtime::CallKind kind,
                                 std::span<runtime::Variant> args) {
    using runtime::Arg;
    static const auto t =
        runtime::DispatchTable<Command>()
            .Get("ActiveConnection",
                 [](Command& c, std::span<Variant>) { return Variant(c.ActiveConnection()); })
            .Put("ActiveConnection",
                 [](Command& c, std::span<Variant> a) {
                     c.SetActiveConnection(Arg(a, a.size() - 1).ObjAs<Connection>());
                     return Variant();
                 })
            .Get("CommandText",
                 [](Command& c, std::span<Variant>) { return Variant(c.CommandText()); })
            .Put("CommandText",
                 [](Command& c, std::span<Variant> a) {
                     c.SetCommandText(runtime::CStr(Arg(a, a.size() - 1)));
                     return Variant();
                 })
            .Get("CommandType",
                 [](Command& c, std::span<Variant>) { return Variant(c.CommandType()); })
            .Get("Parameters",
                 [](Command& c, std::span<Variant>) { return Variant(c.Parameters()); })
            .Method("CreateParameter",
                    [](Command& c, std::span<Variant> a) {
                        // A missing argument takes its default: type adVariant, direction
                        // adParamInput, size 0. A missing value becomes Empty, which binds as
                        // NULL.
                        auto num = [&](size_t i, int32_t def) {
                            return Arg(a, i).IsMissing() ? def : runtime::CLng(Arg(a, i));
                        };
                        std::string n = Arg(a, 0).IsMissing() ? "" : runtime::CStr(Arg(a, 0));
                        Variant v = Arg(a, 4).IsMissing() ? Variant() : Arg(a, 4);
                        return Variant(c.CreateParameter(n, num(1, adVariant), num(2, adParamInput),
                                                         num(3, 0), v));
                    })
            .Method("Execute", [](Command& c, std::span<Variant> a) {
                // Execute(RecordsAffected, Parameters, Options): an array of values.
                const Variant& p = Arg(a, 1);
                // An array passes its elements from LBound to UBound in order, one per marker. A
                // single non-missing value fills one marker. Only when Parameters is missing are
                // the values of the Parameters collection used.
                if (p.IsArray()) {
                    std::vector<Variant> values;
                    const runtime::Array& arr = p.Arr();
                    for (int i = arr.LBound(); i <= arr.UBound(); ++i) values.push_back(arr(i));
                    return Variant(c.Execute(values));
                }
                if (!p.IsMissing()) return Variant(c.Execute({p}));
                return Variant(c.Execute());
            });
    return t.Invoke(*this, name, kind, args);
}

// Behaves like Command::Execute but without a Command, and with the cursor type chosen by the
// caller.
runtime::Ref<Recordset> OpenQuery(const runtime::Ref<Connection>& connection,
                                  const std::string& sql,
                                  const std::vector<runtime::Variant>& values, int32_t cursorType) {
    auto rs = runtime::Make<Recordset>();
    rs->impl().Start(connection, sql, values, cursorType);
    return rs;
}

}  // namespace ado
