#pragma once
// The number of the run-time error a call raises; 0 when it raises none.
#include <cstdint>

#include "runtime/error.h"

namespace qiptest {

template <class F>
int32_t RaisedNumber(F&& f) {
    try {
        f();
    } catch (const runtime::Error& e) {
        return e.Number();
    }
    return 0;
}

}  // namespace qiptest
