/*
 * Collection keeps its entries in a vector, so a 1-based position is the vector index plus one,
 * and each key lookup is a linear case-insensitive scan. Find turns either a position or a key
 * into an index, reading an object's default value first. Item, Remove and Add's before/after
 * placement all go through Find. Invoke lets callers reach the same members by name.
 */
#include "runtime/collection.h"

#include "runtime/convert.h"
#include "runtime/strings.h"

namespace runtime {

size_t Collection::Find(const Variant& indexOrKey) const {
    Variant k = DefaultValue(indexOrKey);
    // A text argument is always taken as a key, even "2"; an unknown key raises invalid call, not
    // subscript out of range.
    if (k.IsString()) {
        for (size_t i = 0; i < items_.size(); ++i)
            if (items_[i].hasKey && IEquals(items_[i].key, k.Str())) return i;
        Raise(errInvalidCall);
    }
    int32_t pos = CLng(k);
    if (pos < 1 || pos > Count()) Raise(errSubscript);
    return static_cast<size_t>(pos - 1);
}

bool Collection::HasKey(std::string_view key) const {
    for (const auto& e : items_)
        if (e.hasKey && IEquals(e.key, key)) return true;
    return false;
}

void Collection::Add(const Variant& item, const Variant& key, const Variant& before,
                     const Variant& after) {
    Entry e{item, {}, false};
    if (!key.IsMissing()) {
        e.key = CStr(key);
        e.hasKey = true;
        // The duplicate-key test comes before any placement, so a repeated key raises even when
        // before or after is also invalid.
        if (HasKey(e.key)) Raise(errKeyNotUnique);
    }
    if (!before.IsMissing() && !after.IsMissing()) Raise(errInvalidCall);
    size_t at = items_.size();
    if (!before.IsMissing())
        at = Find(before);
    else if (!after.IsMissing())
        at = Find(after) + 1;
    items_.insert(items_.begin() + static_cast<ptrdiff_t>(at), std::move(e));
}

const Variant& Collection::Item(const Variant& indexOrKey) const {
    return items_[Find(indexOrKey)].item;
}

void Collection::Remove(const Variant& indexOrKey) {
    items_.erase(items_.begin() + static_cast<ptrdiff_t>(Find(indexOrKey)));
}

Variant Collection::Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) {
    // An empty name is the default member, so the object's default value is Item.
    if (name.empty() || runtime::NameEquals(name, "Item")) return Item(ArgRef(args, 0));
    if (runtime::NameEquals(name, "Count")) return Count();
    if (runtime::NameEquals(name, "Add")) {
        Add(ArgRef(args, 0), Arg(args, 1), Arg(args, 2), Arg(args, 3));
        return {};
    }
    if (runtime::NameEquals(name, "Remove")) {
        Remove(ArgRef(args, 0));
        return {};
    }
    return Object::Invoke(name, kind, args);
}

}  // namespace runtime
