// The Canadian-data members of the library's settings class.
#include "functions/settings_object.h"

#include "functions/connect.h"
#include "functions/shared_api.h"
#include "platform/system/system.h"
#include "runtime/convert.h"
#include "runtime/strings.h"
#include "settings/database.h"

namespace qip {

using runtime::Variant;

namespace {

// Resolves the Canadian database file's path from the default database path.
std::string CanadaFilePath() {
    return CanadaDatabasePath(base::DatabasePath());
}

}  // namespace

// Opens a fresh connection per call and returns the first column of the first Settings row,
// closing the recordset and then the connection.
std::string LibraryCanadaFileType() {
    auto connection = runtime::Make<ado::Connection>();
    connection->Open(base::ConnectionString(CanadaFilePath()), "", "");
    auto rs = ado::OpenQuery(connection, "SELECT FileType FROM Settings");
    // An empty Settings table yields the literal "Error" instead of a value.
    std::string result =
        rs->EndOfFile() ? "Error" : runtime::CStr(rs->Fields(Variant(int32_t{0}))->Value());
    rs->Close();
    connection->Close();
    return result;
}

// Returns false when the directory listing for the file is empty; otherwise the file-type query
// runs only as an open-and-read test, its result discarded.
bool LibraryCanadaFlag() {
    try {
        if (sys::Dir(CanadaFilePath()).empty()) return false;
        LibraryCanadaFileType();
        return true;
    } catch (const runtime::Error&) {
        return false;
    }
}

runtime::Ref<LibrarySettingsObject> MakeLibrarySettings() {
    return runtime::Make<LibrarySettingsObject>();
}

Variant LibrarySettingsObject::Invoke(std::string_view name, runtime::CallKind kind,
                                      std::span<Variant> args) {
    // Property reads and method calls resolve the two names alike; other call kinds and names go
    // to the base class.
    if (kind == runtime::CallKind::PropertyGet || kind == runtime::CallKind::Method) {
        if (runtime::NameEquals(name, "CanadaFileType")) return Variant(CanadaFileType());
        if (runtime::NameEquals(name, "CanadaFlag")) return Variant(CanadaFlag());
    }
    return lib::clsSettings::Invoke(name, kind, args);
}

// Appends both names as argument-less property gets after the base class's members.
std::vector<runtime::MemberInfo> LibrarySettingsObject::Members() const {
    std::vector<runtime::MemberInfo> members = lib::clsSettings::Members();
    members.push_back({"CanadaFileType", runtime::CallKind::PropertyGet, {}, runtime::vbString});
    members.push_back({"CanadaFlag", runtime::CallKind::PropertyGet, {}, runtime::vbBoolean});
    return members;
}

}  // namespace qip
