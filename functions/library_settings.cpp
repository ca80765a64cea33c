// The library's settings class: the Canadian-data facts (the route, MapPoint and restart
// preferences come with the route functions).
#include "functions/connect.h"
#include "functions/library_settings.h"
#include "functions/shared_api.h"
#include "platform/system/system.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace qip {

using runtime::Variant;

namespace {

// Keeps the database path up to and including its last "/" and appends the Canadian file name, so
// that file is looked for beside the main database. For example, "/data/QIPZipData.mdb" gives
// "/data/QIPZipDataCanada.mdb".
std::string CanadaFilePath() {
    const std::string db = base::DatabasePath();
    return runtime::Left(db, runtime::InStrRev(db, "/")) + "QIPZipDataCanada.mdb";
}

}  // namespace

// Opens a connection of its own to the Canadian file and reads FileType from the first Settings
// row. It returns "Error" when the table has no rows, and any open or query failure propagates to
// the caller.
std::string LibraryCanadaFileType() {
    auto connection = com::Make<ado::Connection>();
    connection->Open(base::ConnectionString(CanadaFilePath()), "", "");
    auto rs = ado::OpenQuery(connection, "SELECT FileType FROM Settings");
    std::string result =
        rs->EndOfFile() ? "Error" : runtime::CStr(rs->Fields(Variant(int32_t{0}))->Value());
    rs->Close();
    connection->Close();
    return result;
}

// True only when the file exists and its FileType can be read; the value read is thrown away. A
// runtime::Error on the way turns into false rather than propagating.
bool LibraryCanadaFlag() {
    try {
        if (sys::Dir(CanadaFilePath()).empty()) return false;
        LibraryCanadaFileType();
        return true;
    } catch (const runtime::Error&) {
        return false;
    }
}

com::Ref<LibrarySettingsObject> MakeLibrarySettings() { return com::Make<LibrarySettingsObject>(); }

// A property get and a method call are answered alike. Any other kind (a put, for instance) or an
// unknown name raises errNoSuchMember, and args is never read.
Variant LibrarySettingsObject::Invoke(std::string_view name, com::CallKind kind,
                                      std::span<Variant> args) {
    if (kind == com::CallKind::PropertyGet || kind == com::CallKind::Method) {
        if (com::NameEquals(name, "CanadaFileType")) return Variant(CanadaFileType());
        if (com::NameEquals(name, "CanadaFlag")) return Variant(CanadaFlag());
    }
    runtime::Raise(runtime::errNoSuchMember);
}

std::vector<com::MemberInfo> LibrarySettingsObject::Members() const {
    return {{"CanadaFileType", com::CallKind::PropertyGet, {}, runtime::vbString},
            {"CanadaFlag", com::CallKind::PropertyGet, {}, runtime::vbBoolean}};
}

}  // namespace qip
