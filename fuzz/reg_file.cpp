// The registry file reader: any text parses, and what it writes back reads as the same keys and
// values and writes back unchanged (a damaged file loses nothing it held).
#include "platform/registry/reg_file.h"

#include <cstdio>
#include <cstdlib>

#include "fuzz/home.h"

namespace {

bool SameMeaning(const win::detail::Hive& a, const win::detail::Hive& b) {
    if (a.keys.size() != b.keys.size()) return false;
    for (auto ia = a.keys.begin(), ib = b.keys.begin(); ia != a.keys.end(); ++ia, ++ib) {
        const win::detail::RegKey &ka = ia->second, &kb = ib->second;
        if (ia->first != ib->first || ka.path != kb.path || ka.values.size() != kb.values.size())
            return false;
        for (size_t i = 0; i < ka.values.size(); ++i) {
            const win::detail::RegValue &va = ka.values[i], &vb = kb.values[i];
            if (va.name != vb.name || va.type != vb.type || va.Data() != vb.Data()) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace win::detail;
    Hive once = Parse(fuzz::Text(data, size));
    std::string written = Write(once);
    Hive twice = Parse(written);
    if (!SameMeaning(once, twice)) {
        std::fprintf(stderr, "a written registry file reads back as other keys or values\n");
        std::abort();
    }
    if (Write(twice) != written) {
        std::fprintf(stderr, "a written registry file writes back differently\n");
        std::abort();
    }
    return 0;
}
