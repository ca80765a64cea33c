#include "functions/shared_api.h"

#include <algorithm>

#include "settings/common.h"
#include "settings/database.h"

namespace qip::base {

std::string Scramble(const std::string& text) {
    return ScrambleText(text);
}
std::string DatabasePath() {
    return DefaultDatabasePath();
}
const std::string& Normalize(std::string& code) {
    // Five digits are normal already (the common case: a code as the table holds it).
    if (code.size() == 5 &&
        std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return code;
    code = NormalizePostalCode(code);
    return code;
}
std::string DecimalSep() {
    return qip::DecimalSeparator();
}
std::string ConnectionString(const std::string& path) {
    return JetConnectionString(path);
}
std::string CanadaRef(const std::string& canadaPath) {
    return CanadaTableRef(canadaPath);
}

}  // namespace qip::base
