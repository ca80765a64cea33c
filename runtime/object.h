#pragma once
// Reference-counted objects with late-bound members. Every object the system hands around
// (host objects, add-in classes, forms, records) derives from runtime::Object and is held by
// runtime::Ref<T>; it is destroyed with its last reference.
#include <atomic>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace runtime {
class Variant;
}

namespace runtime {

enum class CallKind { Method = 1, PropertyGet = 2, PropertyPut = 4, PropertyPutRef = 8 };

// Declared type of a parameter or result, as the automation run time numbers them
// (runtime::VbVarType): vbInteger, vbLong, vbDouble, vbString, vbBoolean, vbObject, vbVariant...
struct ParamInfo {
    std::string name;
    int type = 12;  // vbVariant
    bool byRef = true;
    bool optional = false;
    bool paramArray = false;
};

struct MemberInfo {
    std::string name;
    CallKind kind = CallKind::Method;
    std::vector<ParamInfo> params;
    int returnType = 12;  // vbVariant
};

class Object {
  public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    void AddRef() const noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
    void Release() const noexcept {
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    long RefCount() const noexcept { return refs_.load(); }

    // Late-bound call of a member by name (case-insensitive). Arguments are by reference: the
    // callee may change them. The empty name is the default member. Unknown members raise 438.
    virtual runtime::Variant Invoke(std::string_view name, CallKind kind,
                                    std::span<runtime::Variant> args);

    // The public members with their declared parameter types (for callers that convert
    // arguments before a late-bound call, as the spreadsheet host does for worksheet functions).
    virtual std::vector<MemberInfo> Members() const { return {}; }

    virtual std::string TypeName() const { return "Object"; }

  private:
    mutable std::atomic<long> refs_{0};
};

template <class T>
class Ref {
  public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    Ref(T* p) noexcept : p_(p) {
        if (p_) p_->AddRef();
    }
    Ref(const Ref& o) noexcept : Ref(o.p_) {}
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& o) noexcept : Ref(static_cast<T*>(o.get())) {}
    ~Ref() { reset(); }

    Ref& operator=(Ref o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    void reset() noexcept {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }

    T* get() const noexcept { return p_; }
    T* operator->() const;
    T& operator*() const { return *operator->(); }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    bool operator==(const Ref& o) const noexcept { return p_ == o.p_; }
    bool operator==(std::nullptr_t) const noexcept { return p_ == nullptr; }

    // Cast to another interface; empty when the object is not one.
    template <class U>
    Ref<U> As() const noexcept {
        return Ref<U>(dynamic_cast<U*>(p_));
    }

  private:
    T* p_ = nullptr;
};

[[noreturn]] void RaiseObjectNotSet();

// Using an empty reference raises "Object variable or With block variable not set" (91).
template <class T>
T* Ref<T>::operator->() const {
    if (!p_) RaiseObjectNotSet();
    return p_;
}

template <class T, class... A>
Ref<T> Make(A&&... args) {
    return Ref<T>(new T(std::forward<A>(args)...));
}

// Case-insensitive comparison of member names (ASCII letters).
bool NameEquals(std::string_view a, std::string_view b) noexcept;
// The key under which member indexes file a name: equal keys for names that NameEquals matches.
std::string NameKey(std::string_view name);

}  // namespace runtime
