// The registry file reader: any text parses, and what it held survives being written back (a
// damaged file loses nothing).
#include "platform/registry/reg_file.h"

#include <cstdio>
#include <cstdlib>

#include "fuzz/home.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace win::detail;
    std::string once = Write(Parse(fuzz::Text(data, size)));
    std::string twice = Write(Parse(once));
    if (once != twice) {
        std::fprintf(stderr, "a written registry file reads back differently\n");
        std::abort();
    }
    return 0;
}
