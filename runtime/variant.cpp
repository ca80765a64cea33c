#include "runtime/variant.h"

namespace runtime {

Variant::Variant(Array a) : v_(std::make_unique<Array>(std::move(a))) {}

Variant::Variant(const Variant& o) {
    if (auto* box = std::get_if<ArrayBox>(&o.v_))
        v_ = std::make_unique<Array>(**box);
    else
        std::visit(
            [this](const auto& x) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(x)>, ArrayBox>) v_ = x;
            },
            o.v_);
}

Variant& Variant::operator=(const Variant& o) {
    if (this != &o) {
        Variant copy(o);
        *this = std::move(copy);
    }
    return *this;
}

Variant::~Variant() = default;

int Variant::VarType() const noexcept {
    switch (v_.index()) {
        case 0: return vbEmpty;
        case 1: return vbNull;
        case 2: return vbBoolean;
        case 3: return vbInteger;
        case 4: return vbLong;
        case 5: return vbSingle;
        case 6: return vbDouble;
        case 7: return vbDate;
        case 8: return vbString;
        case 9: return vbObject;
        case 10: return vbError;
        default: return vbArray + vbVariant;
    }
}

bool Variant::IsArray() const noexcept { return std::holds_alternative<ArrayBox>(v_); }

bool Variant::IsNumber() const noexcept {
    return IsBool() || IsInteger() || IsLong() || IsSingle() || IsDouble();
}

namespace {
template <class T, class V>
auto& Get(V& v) {
    auto* p = std::get_if<T>(&v);
    if (!p) Raise(errTypeMismatch);
    return *p;
}
}  // namespace

bool Variant::Bool() const { return Get<bool>(v_); }
int16_t Variant::Int() const { return Get<int16_t>(v_); }
int32_t Variant::Lng() const { return Get<int32_t>(v_); }
float Variant::Sng() const { return Get<float>(v_); }
double Variant::Dbl() const { return Get<double>(v_); }
Date Variant::DateValue() const { return Get<Date>(v_); }
const std::string& Variant::Str() const { return Get<std::string>(v_); }
std::string& Variant::Str() { return Get<std::string>(v_); }
const com::Ref<com::Object>& Variant::Obj() const { return Get<com::Ref<com::Object>>(v_); }
int32_t Variant::ErrorCode() const { return Get<ErrorValue>(v_).code; }
const Array& Variant::Arr() const { return *Get<ArrayBox>(v_); }
Array& Variant::Arr() { return *Get<ArrayBox>(v_); }

bool Variant::operator==(const Variant& o) const {
    if (v_.index() != o.v_.index()) return false;
    if (IsArray()) return Arr() == o.Arr();
    return v_ == o.v_;
}

// --- Array -------------------------------------------------------------------------------------

Array::Array(int lbound, int ubound) : lb_{lbound}, ub_{ubound} {
    if (ubound < lbound - 1) Raise(errSubscript);
    data_.resize(static_cast<size_t>(ubound - lbound + 1));
}

Array::Array(int lbound1, int ubound1, int lbound2, int ubound2)
    : lb_{lbound1, lbound2}, ub_{ubound1, ubound2} {
    if (ubound1 < lbound1 - 1 || ubound2 < lbound2 - 1) Raise(errSubscript);
    data_.resize(static_cast<size_t>(ubound1 - lbound1 + 1) *
                 static_cast<size_t>(ubound2 - lbound2 + 1));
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
    return static_cast<size_t>(i - lb_[0]) + rows * static_cast<size_t>(j - lb_[1]);
}

Variant& Array::operator()(int i) { return data_[Index(i)]; }
const Variant& Array::operator()(int i) const { return data_[Index(i)]; }
Variant& Array::operator()(int i, int j) { return data_[Index(i, j)]; }
const Variant& Array::operator()(int i, int j) const { return data_[Index(i, j)]; }

void Array::RedimPreserve(int ubound) {
    if (Dims() == 0) {
        *this = Array(0, ubound);
        return;
    }
    int d = Dims() - 1;
    if (ubound < lb_[d] - 1) Raise(errSubscript);
    size_t inner = 1;
    for (int k = 0; k < d; ++k) inner *= static_cast<size_t>(ub_[k] - lb_[k] + 1);
    ub_[d] = ubound;
    data_.resize(inner * static_cast<size_t>(ubound - lb_[d] + 1));
}

const Variant& Arg(std::span<Variant> args, size_t i) {
    static const Variant missing = Variant::Missing();
    return i < args.size() ? args[i] : missing;
}

Variant& ArgRef(std::span<Variant> args, size_t i) {
    if (i >= args.size()) Raise(errArgNotOptional);
    return args[i];
}

}  // namespace runtime
