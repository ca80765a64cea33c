#pragma once
// Number texts that no C locale changes: the decimal point is always ".". For texts that are read
// or written by programs (files, command lines, JSON), never for what a user sees in the
// run time's own locale (runtime/convert.h).
#include <string>
#include <string_view>

namespace runtime {

// As printf's "%.*f", "%.*e" and "%.*g" in the "C" locale.
std::string FixedText(double d, int decimals);
std::string ScientificText(double d, int decimals);
std::string GeneralText(double d, int significant);

// The whole text as a finite number in the plain form ("-12.5", "1e-3"; no blanks, no leading
// "+", no hexadecimal, no "inf" or "nan"); false for anything else.
bool ParseDecimal(std::string_view text, double& out);

}  // namespace runtime
