/*
 * Late-bound property reads, method calls and property writes on Variant-held objects: each
 * unwraps its object through ObjectOf, which raises 91 for Empty or a null object and 424 for a
 * non-object, then hands name, call kind and arguments to com::CallByName.
 */
#include "routing/automation.h"

#include <vector>

namespace qip::routing {

using runtime::Variant;

const runtime::Ref<runtime::Object>& ObjectOf(const Variant& v) {
    if (v.IsEmpty()) runtime::Raise(runtime::errObjectNotSet);
    if (!v.IsObject()) runtime::Raise(runtime::errObjectRequired);
    if (!v.Obj()) runtime::Raise(runtime::errObjectNotSet);
    return v.Obj();
}

Variant Get(const Variant& obj, std::string_view name, std::initializer_list<Variant> args) {
    return com::CallByName(ObjectOf(obj), name, runtime::CallKind::PropertyGet, args);
}

Variant Call(const Variant& obj, std::string_view name, std::initializer_list<Variant> args) {
    return com::CallByName(ObjectOf(obj), name, runtime::CallKind::Method, args);
}

void Put(const Variant& obj, std::string_view name, Variant value,
         std::initializer_list<Variant> index) {
    std::vector<Variant> args(index);
    // The value to assign goes after the index arguments, so Put(p, "Speed", v, {1}) passes (1,
    // v).
    args.push_back(std::move(value));
    com::CallByName(ObjectOf(obj), name, runtime::CallKind::PropertyPut, args);
}

}  // namespace qip::routing
