// Fields and Field: a recordset's columns and the current row's values.
#include "platform/ado/internal.h"
#include "runtime/convert.h"
#include "runtime/dispatch.h"
#include "runtime/strings.h"

namespace ado {

using runtime::Variant;

// A Fields holds only its recordset; names are read from it on every call, so the collection
// follows the recordset.
Fields::Fields(runtime::Ref<Recordset> owner) : owner_(std::move(owner)) {}

int32_t Fields::Count() const {
    owner_->impl().RequireOpen();
    return static_cast<int32_t>(owner_->impl().names.size());
}

runtime::Ref<Field> Fields::Item(const runtime::Variant& index) const {
    const auto& names = owner_->impl().names;
    owner_->impl().RequireOpen();
    Variant v = runtime::DefaultValue(index);
    if (v.IsString()) {
        // Names match regardless of case, and when two names are equal the first one wins.
        for (size_t i = 0; i < names.size(); ++i)
            if (runtime::IEquals(names[i], v.Str()))
                return runtime::Make<Field>(owner_, static_cast<int32_t>(i));
        FailItemNotFound(kSrcFields);
    }
    if (v.IsNumber()) {
        // A number is rounded by RoundEven and must then lie within 0..Count-1; with three
        // columns, 3 and -1 both fail. An index that is neither a string nor a number fails too.
        double d = runtime::RoundEven(runtime::CDbl(v));
        if (d >= 0 && d < static_cast<double>(names.size()))
            return runtime::Make<Field>(owner_, static_cast<int32_t>(d));
    }
    FailItemNotFound(kSrcFields);
}

runtime::Variant Fields::Invoke(std::string_view name, runtime::CallKind kind,
                                std::span<runtime::Variant> args) {
    static const auto t =
        runtime::DispatchTable<Fields>()
            .Get("Count", [](Fields& f, std::span<Variant>) { return Variant(f.Count()); })
            .Get("Item", [](Fields& f, std::span<Variant> a) {
                return Variant(f.Item(runtime::Arg(a, 0)));
            });
    // An empty name means the default member, Item, as in f(0) and f("Name").
    if (name.empty()) return t.Invoke(*this, "Item", runtime::CallKind::PropertyGet, args);
    return t.Invoke(*this, name, kind, args);
}

// A Field keeps only its ordinal; Value reads the current row on each call, so after MoveNext the
// same Field gives the next row's value.
Field::Field(runtime::Ref<Recordset> owner, int32_t ordinal)
    : owner_(std::move(owner)), ordinal_(ordinal) {}

std::string Field::Name() const {
    owner_->impl().RequireOpen();
    return owner_->impl().names.at(ordinal_);
}

runtime::Variant Field::Value() const {
    // Current raises when the recordset is closed or at BOF or EOF.
    return owner_->impl().Current().at(ordinal_);
}

runtime::Variant Field::Invoke(std::string_view name, runtime::CallKind kind,
                               std::span<runtime::Variant> args) {
    static const auto t =
        runtime::DispatchTable<Field>()
            .Get("Name", [](Field& f, std::span<Variant>) { return Variant(f.Name()); })
            .Get("Value", [](Field& f, std::span<Variant>) { return f.Value(); });
    if (name.empty()) return Value();
    return t.Invoke(*this, name, kind, args);
}

}  // namespace ado
