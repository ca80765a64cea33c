#include "functions/shared_api.h"

#include "settings/common.h"

namespace qip::base {

std::string Scramble(const std::string& text) { return ScrambleText(text); }
std::string DatabasePath() { return DefaultDatabasePath(); }
std::string Normalize(std::string& code) {
    code = NormalizePostalCode(code);
    return code;
}
std::string DecimalSep() { return qip::DecimalSeparator(); }
std::string ConnectionString(const std::string& path) {
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data source=" + path +
           ";Jet OLEDB:Database Password=" QIP_DB_PASSWORD ";";
}
std::string CanadaRef(const std::string& canadaPath) {
    return "[MS Access;Database=" + canadaPath + ";pwd=" QIP_DB_PASSWORD "].QIPCanadaData";
}

}  // namespace qip::base
