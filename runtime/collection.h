#pragma once
// The run time's Collection: items in order with 1-based positions and optional keys that
// compare without regard to case.
#include <string>
#include <vector>

#include "runtime/variant.h"

namespace runtime {

class Collection : public runtime::Object {
  public:
    // Adds an item, at the end or before/after a 1-based position or key (Missing for none).
    // A key already present raises 457.
    void Add(const Variant& item, const Variant& key = Variant::Missing(),
             const Variant& before = Variant::Missing(), const Variant& after = Variant::Missing());
    // By 1-based position or by key; absent raises 5 (key) or 9 (position).
    const Variant& Item(const Variant& indexOrKey) const;
    void Remove(const Variant& indexOrKey);
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    bool HasKey(std::string_view key) const;

    Variant Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) override;
    std::string TypeName() const override { return "Collection"; }

  private:
    size_t Find(const Variant& indexOrKey) const;
    struct Entry {
        Variant item;
        std::string key;
        bool hasKey = false;
    };
    std::vector<Entry> items_;
};

}  // namespace runtime
