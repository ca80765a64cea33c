#pragma once
// "Errors ignored, statement by statement": Try runs one statement and drops the run-time error
// it raises, so the next statement runs.
#include <utility>

#include "runtime/error.h"

namespace qip {

template <class F>
void Try(F&& statement) noexcept {
    try {
        std::forward<F>(statement)();
    } catch (const runtime::Error&) {
    }
}

}  // namespace qip
