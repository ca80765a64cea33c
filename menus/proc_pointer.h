#pragma once
// Hands a procedure's address back unchanged, so that it can be stored in a callback record.
// Typed: the address keeps its full width and its signature.
namespace qip {

template <class F>
constexpr F* ProcPointer(F* proc) noexcept {
    return proc;
}

}  // namespace qip
