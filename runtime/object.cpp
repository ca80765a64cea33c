/*
 * Default late-bound behaviour and the case-insensitive name rules. An Object that does not
 * override Invoke raises 438 for every name, and NameKey folds names the same way NameEquals
 * compares them.
 */
#include "runtime/object.h"

#include <cctype>

#include "runtime/variant.h"

namespace runtime {

runtime::Variant Object::Invoke(std::string_view, CallKind, std::span<runtime::Variant>) {
    runtime::Raise(runtime::errNoSuchMember);
}

void RaiseObjectNotSet() {
    runtime::Raise(runtime::errObjectNotSet);
}

bool NameEquals(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Lowercases each byte, so "Bar" and "BAR" both file under "bar".
std::string NameKey(std::string_view name) {
    std::string key(name);
    for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return key;
}

}  // namespace runtime
