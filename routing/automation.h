#pragma once
// Late-bound calls into the route planner's automation objects, which are held in Variants as
// the run time holds them. Using Nothing (or a value that is no object) raises as the run time
// does: 91 for Nothing, 424 for a value that is not an object.
#include <initializer_list>
#include <string_view>

#include "platform/com/com.h"
#include "runtime/variant.h"

namespace qip::routing {

// The object a Variant holds; raises 91 for Nothing and Empty, 424 for any other value.
const runtime::Ref<runtime::Object>& ObjectOf(const runtime::Variant& v);

// obj.Name (a property read or a method call without arguments).
runtime::Variant Get(const runtime::Variant& obj, std::string_view name,
                     std::initializer_list<runtime::Variant> args = {});
// obj.Name(args...) as a method.
runtime::Variant Call(const runtime::Variant& obj, std::string_view name,
                      std::initializer_list<runtime::Variant> args = {});
// obj.Name(index...) = value.
void Put(const runtime::Variant& obj, std::string_view name, runtime::Variant value,
         std::initializer_list<runtime::Variant> index = {});

}  // namespace qip::routing
