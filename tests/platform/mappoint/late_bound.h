/*
 * Helpers that make a late-bound call by member name on the object held in a Variant. Do defaults
 * to a method call, Get reads a property, and Put writes one and drops the result.
 */
#pragma once
// Calls on the route planner's objects as the add-ins make them: late bound, by name.
#include <initializer_list>
#include <string_view>

#include "platform/com/com.h"
#include "runtime/variant.h"

namespace mptest {

inline runtime::Variant Do(const runtime::Variant& obj, std::string_view name,
                           std::initializer_list<runtime::Variant> args = {},
                           runtime::CallKind kind = runtime::CallKind::Method) {
    // Obj() takes the object out of the Variant, and the arguments go to CallByName in the order
    // given.
    return com::CallByName(obj.Obj(), name, kind, args);
}
inline runtime::Variant Get(const runtime::Variant& obj, std::string_view name,
                            std::initializer_list<runtime::Variant> args = {}) {
    return Do(obj, name, args, runtime::CallKind::PropertyGet);
}
inline void Put(const runtime::Variant& obj, std::string_view name,
                std::initializer_list<runtime::Variant> args) {
    Do(obj, name, args, runtime::CallKind::PropertyPut);
}

}  // namespace mptest
