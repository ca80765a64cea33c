#include "settings/database.h"

#include "runtime/strings.h"

#ifndef QIP_DB_PASSWORD
#error "QIP_DB_PASSWORD must be defined by the build"
#endif

namespace qip {

std::string DatabasePassword() { return QIP_DB_PASSWORD; }

std::string JetConnectionString(const std::string& path) {
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data source=" + path +
           ";Jet OLEDB:Database Password=" + DatabasePassword() + ";";
}

std::string CanadaTableRef(const std::string& canadaPath) {
    return "[MS Access;Database=" + canadaPath + ";pwd=" + DatabasePassword() + "]." + kCanadaTable;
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
