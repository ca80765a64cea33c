#include "functions/shared_api.h"

#include "settings/common.h"
#include "settings/database.h"

namespace qip::base {

std::string Scramble(const std::string& text) {
    return ScrambleText(text);
}
std::string DatabasePath() {
    return DefaultDatabasePath();
}
std::string Normalize(std::string& code) {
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
