/*
 * Implements the copying, type tests and typed accessors of Variant, and the run time's Array. A
 * Variant holds an Array behind an owning ArrayBox, so copying a Variant builds a new Array.
 * Accessors read only the alternative actually held and raise 13 for any other, with no
 * conversion. Array keeps one or two dimensions in a single vector with the first index varying
 * fastest, so RedimPreserve can grow the last dimension just by resizing.
 */
#include "runtime/variant.h"

namespace runtime {

Variant::Variant(Array a) : v_(std::make_unique<Array>(std::move(a))) {}

Variant::Variant(const Variant& o) {
    // A new Array is made from the boxed one, so the two Variants never share an array.
    if (auto* box = std::get_if<ArrayBox>(&o.v_))
        v_ = std::make_unique<Array>(**box);
    else
        std::visit(
            [this](const auto& x) {
                // ArrayBox is excluded because its owning pointer cannot be copy-assigned; that
                // case was handled above.
                if constexpr (!std::is_same_v<std::decay_t<decltype(x)>, ArrayBox>) v_ = x;
            },
            o.v_);
}

Variant& Variant::operator=(const Variant& o) {
    if (this != &o) {
        // Copying before moving in leaves *this unchanged if building the copy throws.
        Variant copy(o);
        *this = std::move(copy);
    }
    return *this;
}

Variant::~Variant() = default;

int Variant::VarType() const noexcept {
    // The cases follow the order of alternatives in v_, with ArrayBox last; the two must be
    // changed together.
    switch (v_.index()) {
        case 0:
            return vbEmpty;
        case 1:
            return vbNull;
        case 2:
            return vbBoolean;
        case 3:
            return vbInteger;
        case 4:
            return vbLong;
        case 5:
            return vbSingle;
        case 6:
            return vbDouble;
        case 7:
            return vbDate;
        case 8:
            return vbString;
        case 9:
            return vbObject;
        case 10:
            return vbError;
        default:
            return vbArray + vbVariant;
    }
}

bool Variant::IsArray() const noexcept {
    return std::holds_alternative<ArrayBox>(v_);
}

bool Variant::IsNumber() const noexcept {
    // A Boolean counts as a number here.
    return IsBool() || IsInteger() || IsLong() || IsSingle() || IsDouble();
}

namespace {
template <class T, class V>
auto& Get(V& v) {
    auto* p = std::get_if<T>(&v);
    // No conversion is done: Lng() on a Variant holding an Integer raises 13 as well.
    if (!p) Raise(errTypeMismatch);
    return *p;
}
}  // namespace

bool Variant::Bool() const {
    return Get<bool>(v_);
}
int16_t Variant::Int() const {
    return Get<int16_t>(v_);
}
int32_t Variant::Lng() const {
    return Get<int32_t>(v_);
}
float Variant::Sng() const {
    return Get<float>(v_);
}
double Variant::Dbl() const {
    return Get<double>(v_);
}
Date Variant::DateValue() const {
    return Get<Date>(v_);
}
const std::string& Variant::Str() const {
    return Get<std::string>(v_);
}
std::string& Variant::Str() {
    return Get<std::string>(v_);
}
const runtime::Ref<runtime::Object>& Variant::Obj() const {
    return Get<runtime::Ref<runtime::Object>>(v_);
}
int32_t Variant::ErrorCode() const {
    return Get<ErrorValue>(v_).code;
}
const Array& Variant::Arr() const {
    return *Get<ArrayBox>(v_);
}
Array& Variant::Arr() {
    return *Get<ArrayBox>(v_);
}

bool Variant::operator==(const Variant& o) const {
    // Different alternatives are never equal, so an Integer 1 and a Long 1 compare unequal; arrays
    // compare by their contents, not by the box pointer.
    if (v_.index() != o.v_.index()) return false;
    if (IsArray()) return Arr() == o.Arr();
    return v_ == o.v_;
}

// --- Array -------------------------------------------------------------------------------------

namespace {
// Elements of one dimension, worked out in 64 bits: bounds at the ends of int overflow it.
size_t Extent(int lbound, int ubound) {
    // A ubound one below lbound gives an empty dimension, so Array(1, 0) has no elements; any
    // lower ubound raises 9.
    const int64_t n = int64_t{ubound} - lbound + 1;
    if (n < 0) Raise(errSubscript);
    return static_cast<size_t>(n);
}

// The run time's arrays hold fewer than 2^31 elements; more is out of memory.
constexpr size_t kMaxElements = 0x7FFFFFFF;

size_t CheckedSize(size_t n1, size_t n2 = 1) {
    // Checks before multiplying, so the product cannot wrap: 70000 by 70000 exceeds the limit and
    // raises 7.
    if (n2 != 0 && n1 > kMaxElements / n2) Raise(errOutOfMemory);
    return n1 * n2;
}
}  // namespace

Array::Array(int lbound, int ubound) : lb_{lbound}, ub_{ubound} {
    data_.resize(CheckedSize(Extent(lbound, ubound)));
}

Array::Array(int lbound1, int ubound1, int lbound2, int ubound2)
    : lb_{lbound1, lbound2}, ub_{ubound1, ubound2} {
    const size_t n1 = Extent(lbound1, ubound1), n2 = Extent(lbound2, ubound2);
    data_.resize(CheckedSize(n1, n2));
}

int Array::LBound(int dim) const {
    if (dim < 1 || dim > Dims()) Raise(errSubscript);
    return lb_[dim - 1];
}

int Array::UBound(int dim) const {
    if (dim < 1 || dim > Dims()) Raise(errSubscript);
    return ub_[dim - 1];
}

size_t Array::Index(int i) const {
    if (Dims() != 1 || i < lb_[0] || i > ub_[0]) Raise(errSubscript);
    return static_cast<size_t>(i - lb_[0]);
}

size_t Array::Index(int i, int j) const {
    if (Dims() != 2 || i < lb_[0] || i > ub_[0] || j < lb_[1] || j > ub_[1]) Raise(errSubscript);
    size_t rows = static_cast<size_t>(ub_[0] - lb_[0] + 1);
    // Column-major: with rows 1 to 3 and columns from 1, element (2, 3) sits at 1 + 3 * 2 = 7.
    return static_cast<size_t>(i - lb_[0]) + rows * static_cast<size_t>(j - lb_[1]);
}

Variant& Array::operator()(int i) {
    return data_[Index(i)];
}
const Variant& Array::operator()(int i) const {
    return data_[Index(i)];
}
Variant& Array::operator()(int i, int j) {
    return data_[Index(i, j)];
}
const Variant& Array::operator()(int i, int j) const {
    return data_[Index(i, j)];
}

void Array::RedimPreserve(int ubound) {
    if (Dims() == 0) {
        *this = Array(0, ubound);
        return;
    }
    int d = Dims() - 1;
    size_t inner = 1;
    // Only the last dimension changes. It varies slowest, so resizing data_ adds or drops elements
    // only at the end and keeps every other element in place; the size is checked before ub_ is
    // set, so a raise leaves the array unchanged.
    for (int k = 0; k < d; ++k) inner *= Extent(lb_[k], ub_[k]);
    const size_t size = CheckedSize(inner, Extent(lb_[d], ubound));
    ub_[d] = ubound;
    data_.resize(size);
}

const Variant& Arg(std::span<Variant> args, size_t i) {
    // An argument beyond those given reads as one shared Missing value, so optional parameters
    // need no size check.
    static const Variant missing = Variant::Missing();
    return i < args.size() ? args[i] : missing;
}

Variant& ArgRef(std::span<Variant> args, size_t i) {
    // Where a reference is needed, an absent argument raises 449 instead of giving the shared
    // Missing value.
    if (i >= args.size()) Raise(errArgNotOptional);
    return args[i];
}

}  // namespace runtime
