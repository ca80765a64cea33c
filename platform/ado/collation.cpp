// The text columns' comparison: case folded over all of Unicode, for the engine and for callers
// that compare or key texts as the engine does.
#include <sqlite3.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "platform/ado/internal.h"

namespace ado {
namespace {

// NOCASE over Unicode's simple case folding, code point by code point: "CAÑON CITY" equals
// "Cañon City" as the engine the system was written for has it, and the scrambled texts of the
// files (their characters moved around) compare as their plain texts do. Bytes that are no UTF-8
// compare as themselves, after every character.
int FoldCompare(void*, int n1, const void* p1, int n2, const void* p2) {
    const auto* a = static_cast<const uint8_t*>(p1);
    const auto* b = static_cast<const uint8_t*>(p2);
    int32_t i = 0, j = 0;
    auto next = [](const uint8_t* s, int32_t& k, int32_t n) -> int64_t {
        uint8_t raw = s[k];
        UChar32 c;
        U8_NEXT(s, k, n, c);
        return c < 0 ? 0x110000 + raw : u_foldCase(c, U_FOLD_CASE_DEFAULT);
    };
    while (i < n1 && j < n2) {
        // ASCII folds to its lower case; only other characters need the case tables.
        if (a[i] < 0x80 && b[j] < 0x80) {
            int x = a[i] >= 'A' && a[i] <= 'Z' ? a[i] + 32 : a[i];
            int y = b[j] >= 'A' && b[j] <= 'Z' ? b[j] + 32 : b[j];
            if (x != y) return x < y ? -1 : 1;
            ++i;
            ++j;
            continue;
        }
        int64_t x = next(a, i, n1), y = next(b, j, n2);
        if (x != y) return x < y ? -1 : 1;
    }
    return (i < n1) - (j < n2);
}

}  // namespace

int CompareNoCase(std::string_view a, std::string_view b) {
    return FoldCompare(nullptr, static_cast<int>(a.size()), a.data(), static_cast<int>(b.size()),
                       b.data());
}

std::string NoCaseKey(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto n = static_cast<int32_t>(text.size());
    for (int32_t k = 0; k < n;) {
        if (s[k] < 0x80) {
            out += static_cast<char>(s[k] >= 'A' && s[k] <= 'Z' ? s[k] + 32 : s[k]);
            ++k;
            continue;
        }
        uint8_t raw = s[k];
        UChar32 c;
        U8_NEXT(s, k, n, c);
        if (c < 0) {
            // Not UTF-8: a byte no UTF-8 text holds marks it.
            out += '\xff';
            out += static_cast<char>(raw);
            continue;
        }
        c = u_foldCase(c, U_FOLD_CASE_DEFAULT);
        char buf[4];
        int32_t len = 0;
        U8_APPEND_UNSAFE(buf, len, c);
        out.append(buf, static_cast<size_t>(len));
    }
    return out;
}

void UseUnicodeNoCase(sqlite3* db) {
    sqlite3_create_collation(db, "NOCASE", SQLITE_UTF8, nullptr, FoldCompare);
}

}  // namespace ado
