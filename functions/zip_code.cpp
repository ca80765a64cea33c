/*
 * Exposes clsZipCode's three text fields to late-bound callers. A table built once pairs each
 * field name with two entries: a getter that returns the field as a string Variant, and a setter
 * that stores CStr of the first argument. Invoke and Members both answer from that one shared
 * table.
 */
#include "functions/zip_code.h"

#include "runtime/convert.h"

namespace qip {

using runtime::Variant;

namespace {

using Field = std::string clsZipCode::*;

template <Field F>
void AddProperty(runtime::DispatchTable<clsZipCode>& t, const char* name) {
    // The table's builders add to the table in place.
    std::move(t)
        .Get(
            name, [](clsZipCode& z, std::span<Variant>) { return Variant(z.*F); }, {},
            runtime::vbString)
        .Put(name,
             [](clsZipCode& z, std::span<Variant> args) {
                 z.*F = runtime::CStr(runtime::ArgRef(args, 0));
                 return Variant();
             },
             {{"value", runtime::vbString, false}});
}

const runtime::DispatchTable<clsZipCode>& ZipCodeTable() {
    // A function-local static: the table is built on the first call and then shared by every
    // clsZipCode.
    static const runtime::DispatchTable<clsZipCode> t = [] {
        runtime::DispatchTable<clsZipCode> d;
        AddProperty<&clsZipCode::UniqueZip>(d, "UniqueZip");
        AddProperty<&clsZipCode::Latitude>(d, "Latitude");
        AddProperty<&clsZipCode::Longitude>(d, "Longitude");
        return d;
    }();
    return t;
}

}  // namespace

Variant clsZipCode::Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) {
    return ZipCodeTable().Invoke(*this, name, kind, args);
}

std::vector<runtime::MemberInfo> clsZipCode::Members() const {
    return ZipCodeTable().Members();
}

}  // namespace qip
