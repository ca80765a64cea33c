#pragma once
// What the library takes from the code both add-in libraries share: the key scramble, the
// database path, postal-code normalising, the decimal separator, the connection string and the
// Canadian table reference. One place, so the rest of the library names them one way.
#include <string>

namespace qip::base {

std::string Scramble(const std::string& text);
std::string DatabasePath();
// Normalises code in place and returns it.
const std::string& Normalize(std::string& code);
std::string DecimalSep();
std::string ConnectionString(const std::string& path);
std::string CanadaRef(const std::string& canadaPath);

}  // namespace qip::base
