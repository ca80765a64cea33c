#pragma once
// The automation run time's Variant: Empty, Null, Boolean, Integer (16-bit), Long, Single,
// Double, Date, String, Object, Error (Missing is the error value of an omitted optional
// argument) and arrays of Variants with bounds, in one or two dimensions.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/error.h"
#include "runtime/object.h"

namespace runtime {

enum VbVarType : int {
    vbEmpty = 0,
    vbNull = 1,
    vbInteger = 2,
    vbLong = 3,
    vbSingle = 4,
    vbDouble = 5,
    vbCurrency = 6,
    vbDate = 7,
    vbString = 8,
    vbObject = 9,
    vbError = 10,
    vbBoolean = 11,
    vbVariant = 12,
    vbByte = 17,
    vbArray = 8192,
};

// A date is a serial day count from 30 December 1899, the time of day as the fraction.
struct Date {
    double serial = 0;
    bool operator==(const Date&) const = default;
};

// An error value (CVErr). The spreadsheet's #N/A is 2042, #VALUE! 2015.
struct ErrorValue {
    int32_t code = 0;
    bool operator==(const ErrorValue&) const = default;
};

// The error value that marks an omitted optional argument (DISP_E_PARAMNOTFOUND).
inline constexpr int32_t kMissingCode = static_cast<int32_t>(0x80020004u);

class Array;

class Variant {
  public:
    struct EmptyT {
        bool operator==(const EmptyT&) const = default;
    };
    struct NullT {
        bool operator==(const NullT&) const = default;
    };

    Variant() noexcept = default;  // Empty
    Variant(bool b) : v_(b) {}
    Variant(int16_t i) : v_(i) {}
    Variant(int32_t i) : v_(i) {}
    Variant(float f) : v_(f) {}
    Variant(double d) : v_(d) {}
    Variant(Date d) : v_(d) {}
    Variant(ErrorValue e) : v_(e) {}
    Variant(const char* s) : v_(std::string(s)) {}
    Variant(std::string s) : v_(std::move(s)) {}
    Variant(std::string_view s) : v_(std::string(s)) {}
    Variant(Array a);
    template <class T>
    Variant(runtime::Ref<T> o) : v_(runtime::Ref<runtime::Object>(o)) {}
    Variant(std::nullptr_t) : v_(runtime::Ref<runtime::Object>()) {}  // Nothing
    // No implicit 64-bit or unsigned integers: say which run-time type is meant.
    Variant(long) = delete;
    Variant(long long) = delete;
    Variant(unsigned) = delete;
    Variant(unsigned long) = delete;
    Variant(unsigned long long) = delete;

    Variant(const Variant& o);
    Variant(Variant&& o) noexcept = default;
    Variant& operator=(const Variant& o);
    Variant& operator=(Variant&& o) noexcept = default;
    ~Variant();

    static Variant Null() {
        Variant v;
        v.v_ = NullT{};
        return v;
    }
    static Variant Missing() { return Variant(ErrorValue{kMissingCode}); }
    static Variant CVErr(int32_t code) { return Variant(ErrorValue{code}); }
    static Variant Nothing() { return Variant(nullptr); }

    // VarType: the vbVarType number; arrays are vbArray + vbVariant.
    int VarType() const noexcept;

    bool IsEmpty() const noexcept { return std::holds_alternative<EmptyT>(v_); }
    bool IsNull() const noexcept { return std::holds_alternative<NullT>(v_); }
    bool IsBool() const noexcept { return std::holds_alternative<bool>(v_); }
    bool IsInteger() const noexcept { return std::holds_alternative<int16_t>(v_); }
    bool IsLong() const noexcept { return std::holds_alternative<int32_t>(v_); }
    bool IsSingle() const noexcept { return std::holds_alternative<float>(v_); }
    bool IsDouble() const noexcept { return std::holds_alternative<double>(v_); }
    bool IsDate() const noexcept { return std::holds_alternative<Date>(v_); }
    bool IsString() const noexcept { return std::holds_alternative<std::string>(v_); }
    bool IsObject() const noexcept {
        return std::holds_alternative<runtime::Ref<runtime::Object>>(v_);
    }
    bool IsError() const noexcept { return std::holds_alternative<ErrorValue>(v_); }
    bool IsMissing() const noexcept { return IsError() && ErrorCode() == kMissingCode; }
    bool IsArray() const noexcept;
    // Boolean, Integer, Long, Single, Double (not Date, not Empty).
    bool IsNumber() const noexcept;
    bool IsNothing() const noexcept { return IsObject() && !Obj(); }

    // Direct access to the stored value; a different type raises a type mismatch (13).
    bool Bool() const;
    int16_t Int() const;
    int32_t Lng() const;
    float Sng() const;
    double Dbl() const;
    Date DateValue() const;
    const std::string& Str() const;
    std::string& Str();
    const runtime::Ref<runtime::Object>& Obj() const;
    int32_t ErrorCode() const;
    const Array& Arr() const;
    Array& Arr();

    template <class T>
    runtime::Ref<T> ObjAs() const {
        return Obj().template As<T>();
    }

    // Structural equality: same type and same value (not the run time's "=": see VarCompare).
    bool operator==(const Variant& o) const;

  private:
    using ArrayBox = std::unique_ptr<Array>;
    std::variant<EmptyT, NullT, bool, int16_t, int32_t, float, double, Date, std::string,
                 runtime::Ref<runtime::Object>, ErrorValue, ArrayBox>
        v_;
};

// An array of Variants in one or two dimensions with lower and upper bounds. Elements are kept
// with the first index varying fastest, so ReDim Preserve of the last dimension keeps them.
class Array {
  public:
    Array() = default;              // not dimensioned (a dynamic array before its first ReDim)
    Array(int lbound, int ubound);  // one dimension
    Array(int lbound1, int ubound1, int lbound2, int ubound2);  // two dimensions

    int Dims() const noexcept { return static_cast<int>(lb_.size()); }
    // Bounds of dimension 1 or 2; raises 9 for a dimension the array lacks.
    int LBound(int dim = 1) const;
    int UBound(int dim = 1) const;
    size_t Size() const noexcept { return data_.size(); }

    // Element access; an index outside the bounds raises 9.
    Variant& operator()(int i);
    const Variant& operator()(int i) const;
    Variant& operator()(int i, int j);
    const Variant& operator()(int i, int j) const;

    // ReDim Preserve: changes the upper bound of the last dimension, keeping the elements.
    void RedimPreserve(int ubound);

    bool operator==(const Array&) const = default;

  private:
    size_t Index(int i) const;
    size_t Index(int i, int j) const;

    std::vector<int> lb_, ub_;
    std::vector<Variant> data_;
};

// Helpers for by-reference argument lists of late-bound calls: an argument that was not
// passed reads as Missing; ArgRef of one that was not passed raises 449.
const Variant& Arg(std::span<Variant> args, size_t i);
Variant& ArgRef(std::span<Variant> args, size_t i);

}  // namespace runtime
