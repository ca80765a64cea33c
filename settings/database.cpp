#include "settings/database.h"

#include "runtime/strings.h"

#ifndef QIP_DB_PASSWORD
#error "QIP_DB_PASSWORD must be defined by the build"
#endif

namespace qip {

namespace {

// A value of a connection string or of an external-database reference: unchanged unless
// something in it would end it early ("C:/a;b", "/x]./y"), then between double quotes with the
// quotes inside doubled, as both allow.
std::string QuoteValue(const std::string& value) {
    if (value.find_first_of(";\"']") == std::string::npos &&
        (value.empty() || (value.front() != ' ' && value.back() != ' ')))
        return value;
    std::string out = "\"";
    for (char c : value) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

}  // namespace

std::string DatabasePassword() {
    return QIP_DB_PASSWORD;
}

std::string JetConnectionString(const std::string& path) {
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data source=" + QuoteValue(path) +
           ";Jet OLEDB:Database Password=" + QuoteValue(DatabasePassword()) + ";";
}

std::string CanadaTableRef(const std::string& canadaPath) {
    return "[MS Access;Database=" + QuoteValue(canadaPath) +
           ";pwd=" + QuoteValue(DatabasePassword()) + "]." + kCanadaTable;
}

std::string DatabaseFolder(const std::string& mainPath) {
    return runtime::Left(mainPath, runtime::InStrRev(mainPath, "/"));
}

std::string CanadaDatabasePath(const std::string& mainPath) {
    return DatabaseFolder(mainPath) + kCanadaDatabaseFile;
}

std::string TractDatabasePath(const std::string& mainPath) {
    return DatabaseFolder(mainPath) + kTractDatabaseFile;
}

}  // namespace qip
