#pragma once
// A table of late-bound members for a class: name, kind, declared parameters and a function.
// A class keeps one static table and forwards Object::Invoke and Object::Members to it:
//
//   static const runtime::DispatchTable<Foo>& Table() {
//       static const auto t = runtime::DispatchTable<Foo>()
//           .Method("Bar", [](Foo& f, auto args) { return f.Bar(runtime::CStr(args[0])); },
//                   {{"Text", runtime::vbString}});
//       return t;
//   }
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/variant.h"

namespace runtime {

template <class T>
class DispatchTable {
  public:
    using Fn = std::function<runtime::Variant(T&, std::span<runtime::Variant>)>;

    DispatchTable&& Method(std::string name, Fn fn, std::vector<ParamInfo> params = {},
                           int returnType = runtime::vbVariant) && {
        Add(std::move(name), CallKind::Method, std::move(fn), std::move(params), returnType);
        return std::move(*this);
    }
    DispatchTable&& Get(std::string name, Fn fn, std::vector<ParamInfo> params = {},
                        int returnType = runtime::vbVariant) && {
        Add(std::move(name), CallKind::PropertyGet, std::move(fn), std::move(params), returnType);
        return std::move(*this);
    }
    // The new value is the last argument.
    DispatchTable&& Put(std::string name, Fn fn, std::vector<ParamInfo> params = {}) && {
        Add(std::move(name), CallKind::PropertyPut, std::move(fn), std::move(params),
            runtime::vbEmpty);
        return std::move(*this);
    }

    // A method may also be called as a property get and the other way round, as the automation
    // run time allows; an object property may be set with Put or PutRef. Unknown: error 438.
    runtime::Variant Invoke(T& self, std::string_view name, CallKind kind,
                            std::span<runtime::Variant> args) const {
        const Fn* fn = Find(name, kind);
        if (!fn) runtime::Raise(runtime::errNoSuchMember);
        return (*fn)(self, args);
    }

    // The function that Invoke calls for a name and kind; nullptr where it raises error 438. It
    // lives as long as the table.
    const Fn* Find(std::string_view name, CallKind kind) const {
        auto found = byName_.find(NameKey(name));
        if (found == byName_.end()) return nullptr;
        for (size_t i : found->second) {
            const Entry& e = entries_[i];
            bool getLike = kind == CallKind::Method || kind == CallKind::PropertyGet;
            bool entryGetLike =
                e.info.kind == CallKind::Method || e.info.kind == CallKind::PropertyGet;
            bool putLike = kind == CallKind::PropertyPut || kind == CallKind::PropertyPutRef;
            if ((getLike && entryGetLike) || (putLike && e.info.kind == CallKind::PropertyPut))
                return &e.fn;
        }
        return nullptr;
    }

    std::vector<MemberInfo> Members() const {
        std::vector<MemberInfo> out;
        for (const Entry& e : entries_) out.push_back(e.info);
        return out;
    }

  private:
    struct Entry {
        MemberInfo info;
        Fn fn;
    };
    void Add(std::string name, CallKind kind, Fn fn, std::vector<ParamInfo> params, int ret) {
        byName_[NameKey(name)].push_back(entries_.size());
        entries_.push_back(
            {MemberInfo{std::move(name), kind, std::move(params), ret}, std::move(fn)});
    }
    std::vector<Entry> entries_;
    // Positions in entries_ by name key, in the order the members were added.
    std::unordered_map<std::string, std::vector<size_t>> byName_;
};

}  // namespace runtime
