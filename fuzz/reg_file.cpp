// The registry file reader: any text parses, and what it writes back parses again.
#include "platform/registry/reg_file.h"

#include "fuzz/home.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace win::detail;
    // Written back and read again, a damaged file may still change its meaning (a damaged
    // section header ending in "\" joins the line after it): no finding of this target yet.
    Write(Parse(Write(Parse(fuzz::Text(data, size)))));
    return 0;
}
