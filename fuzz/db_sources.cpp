// The database builder's CSV sources: a malformed source is refused with a message, never more.
#include <stdexcept>

#include "data/builder.h"
#include "fuzz/home.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        qip::db::Table t = qip::db::ParseCsv(fuzz::Text(data, size), "T", "T.csv");
        for (const auto& row : t.rows)
            if (row.size() != t.columns.size()) __builtin_trap();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
