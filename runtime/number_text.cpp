#include "runtime/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace runtime {
namespace {

std::string Chars(double d, std::chars_format format, int precision) {
    // Fixed texts of large numbers are long: grow until the text fits.
    std::string buf(64, '\0');
    for (;;) {
        auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), d, format, precision);
        if (ec == std::errc()) {
            buf.resize(static_cast<size_t>(end - buf.data()));
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}

// The power of ten of a plain number text's first significant digit ("0.012" -2, "1.5e3" 3); a
// text without one (zero) counts as far below every number.
long Magnitude(std::string_view t) {
    size_t i = t.empty() || t[0] != '-' ? 0 : 1;
    long digitsBefore = 0, zerosAfter = 0;
    bool significant = false, point = false;
    for (; i < t.size() && t[i] != 'e' && t[i] != 'E'; ++i) {
        if (t[i] == '.') {
            point = true;
        } else if (t[i] != '0' || significant) {
            significant = true;
            if (!point) ++digitsBefore;
        } else if (point) {
            ++zerosAfter;
        }
        if (significant && point) break;
    }
    if (!significant) return -100000;
    long exponent = 0;
    if (size_t e = t.find_first_of("eE"); e != std::string_view::npos) {
        std::string_view x = t.substr(e + 1);
        bool negative = !x.empty() && x[0] == '-';
        if (!x.empty() && (x[0] == '-' || x[0] == '+')) x.remove_prefix(1);
        for (char c : x) exponent = std::min(exponent * 10 + (c - '0'), 100000L);
        if (negative) exponent = -exponent;
    }
    return (digitsBefore ? digitsBefore - 1 : -zerosAfter - 1) + exponent;
}

}  // namespace

std::string FixedText(double d, int decimals) {
    return Chars(d, std::chars_format::fixed, decimals);
}

std::string ScientificText(double d, int decimals) {
    return Chars(d, std::chars_format::scientific, decimals);
}

std::string GeneralText(double d, int significant) {
    return Chars(d, std::chars_format::general, significant);
}

bool ParseDecimal(std::string_view text, double& out) {
    const char* first = text.data();
    const char* last = first + text.size();
    double v = 0;
    auto [end, ec] = std::from_chars(first, last, v, std::chars_format::general);
    if (end != last) return false;
    // Too small for a double is zero, as strtod has it; too large is no number.
    if (ec == std::errc::result_out_of_range && Magnitude(text) < 0)
        v = text[0] == '-' ? -0.0 : 0.0;
    // "inf" and "nan" are read by from_chars too; they are no decimal texts.
    else if (ec != std::errc() || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

}  // namespace runtime
