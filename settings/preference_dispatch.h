#pragma once
// Adds a get and a let per preference to a class's dispatch table. The list must live as long
// as the table (the static lists of preferences.h).
#include <functional>
#include <span>
#include <vector>

#include "runtime/dispatch.h"
#include "settings/preferences.h"

namespace qip {

template <class T>
void AddPreferenceMembers(runtime::DispatchTable<T>& table, std::span<const PreferenceInfo> list,
                          std::function<PreferenceStore&(T&)> store) {
    for (const PreferenceInfo& p : list) {
        const PreferenceInfo* info = &p;
        int type = PreferenceStore::PropertyType(p);
        std::move(table).Get(
            p.name,
            [info, store](T& self, std::span<runtime::Variant>) { return store(self).Get(*info); },
            {}, type);
        std::move(table).Put(
            p.name,
            [info, store](T& self, std::span<runtime::Variant> args) {
                store(self).Let(
                    *info, PreferenceStore::ToKind(*info, runtime::ArgRef(args, args.size() - 1)));
                return runtime::Variant();
            },
            {{"value", type}});
    }
}

}  // namespace qip
