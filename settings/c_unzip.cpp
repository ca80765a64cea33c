/*
 * Implements cUnZip's archive calls and its late-bound interface. Directory and Unzip copy the
 * archive path, the folder and the list or extract mode into the one options record that the flag
 * setters also write, then pass it to VBUnzip; Unzip turns the Selected flags of the listing into
 * a list of names. The per-entry readers all go through At, which maps a 1-based position onto
 * entries_. The second half builds a single static DispatchTable that maps each property and
 * method name to a lambda that converts its Variant arguments with CLng, CBool or CStr; Invoke and
 * Members both read that table.
 */
#include "settings/c_unzip.h"

#include <cstring>

#include "platform/unzip/unzip.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "settings/m_unzip.h"

namespace qip {

// The id returned by RegisterUnZip is kept for the object's whole life, and Id() hands it to the
// library's callbacks.
cUnZip::cUnZip() : id_(RegisterUnZip(this)) {}

cUnZip::~cUnZip() {
    // Undoes the constructor's registration under the same id.
    ForgetUnZip(id_);
}

const UnzipEntry& cUnZip::At(int32_t lIndex) const {
    // Positions are 1-based: with three entries only 1 to 3 are valid, and 0 or 4 raise 9; on an
    // empty listing every position raises.
    if (lIndex < 1 || lIndex > FileCount()) runtime::Raise(runtime::errSubscript);
    return entries_[static_cast<size_t>(lIndex - 1)];
}

UnzipEntry& cUnZip::At(int32_t lIndex) {
    // Reuses the const lookup and its bounds check; the cast is sound because this overload is
    // reached only through a non-const object.
    return const_cast<UnzipEntry&>(static_cast<const cUnZip*>(this)->At(lIndex));
}

// In 64 bits, so that large entries do not overflow; a result beyond 32 bits raises 6.
int32_t cUnZip::FilePackedSize(int32_t lIndex) const {
    const UnzipEntry& e = At(lIndex);
    // Example: Ratio 40 and Size 1,000 give 40,000 / 100 = 400, and the integer division truncates
    // toward zero.
    int64_t packed = int64_t{e.Ratio} * int64_t{e.Size} / 100;
    if (packed > INT32_MAX || packed < INT32_MIN) runtime::Raise(runtime::errOverflow);
    return static_cast<int32_t>(packed);
}

void cUnZip::ZipFile(const std::string& path) {
    zipFile_ = path;
    // The old listing belongs to the previous archive, so FileCount drops to 0 and positions and
    // selections start over.
    entries_.clear();
}

std::string cUnZip::UnzipFolder() {
    // Reading the property also copies the folder into the options record, so opt_ matches the
    // property after a read.
    opt_.ExtractFolder = unzipFolder_;
    return unzipFolder_;
}

int32_t cUnZip::Directory() {
    opt_.ZipFile = zipFile_;
    // A listing extracts nothing, so no folder is sent; the flags already in opt_ go to the
    // library unchanged.
    opt_.ExtractFolder.clear();
    opt_.ListOnly = 1;
    VBUnzip(*this, opt_, 0, {}, 0, {});  // the result is not used: the list is what counts
    return 0;
}

bool cUnZip::Unzip() {
    // With no archive set, this returns False without calling the library.
    if (zipFile_.empty()) return false;
    std::vector<std::string> names;
    if (!entries_.empty()) {
        for (const UnzipEntry& e : entries_) {
            if (!e.Selected) continue;
            // The library gets "folder/name" for an entry inside a folder and the bare name
            // otherwise.
            names.push_back(e.Folder.empty() ? e.Name : e.Folder + "/" + e.Name);
        }
        // Nothing selected: nothing to extract (an empty list would mean the whole archive).
        if (names.empty()) return false;
        // When every entry is selected, the list is emptied so the whole archive is extracted, the
        // same as when entries_ is empty. Example: with 3 entries and 2 selected, those 2 names go
        // out with a count of 2.
        if (names.size() == entries_.size()) names.clear();
    }
    opt_.ZipFile = zipFile_;
    opt_.ExtractFolder = unzipFolder_;
    opt_.ListOnly = 0;
    // A nonzero result from the library becomes True.
    return VBUnzip(*this, opt_, static_cast<int32_t>(names.size()), names, 0, {}) != 0;
}

void cUnZip::GetVersion(int32_t& lMajor, int32_t& lMinor, int32_t& lRevision,
                        runtime::Date& /*dDate*/, std::string& sExtraInfo) {
    unzip::UZPVER2 v{};
    // The structure is prefilled before the call: length 64, flag 0 and its text fields blanked.
    v.structlen = 64;
    v.flag = 0;
    std::memset(v.betalevel, ' ', 9);
    std::memset(v.date, ' ', 19);
    std::memset(v.zlib_version, ' ', 9);
    CallUzpVersion2(v);
    std::string extra(v.betalevel, sizeof v.betalevel);
    size_t nul = extra.find('\0');
    // The text is cut at the first NUL unless that NUL is the first character, then padded with
    // blanks to at least 10 characters, so "beta1" followed by a NUL becomes "beta1" and five
    // blanks.
    if (nul != std::string::npos && nul > 0) extra.resize(nul);
    if (extra.size() < 10) extra.append(10 - extra.size(), ' ');
    sExtraInfo = extra;
    lMajor = v.windll.major;
    lMinor = v.windll.minor;
    lRevision = v.windll.patchlevel;
}

// ---- late-bound members, in interface order -------------------------------------------------

namespace {

using runtime::Variant;
using Args = std::span<Variant>;
constexpr int vbLong = runtime::vbLong;

const Variant& Last(Args a) {
    // A property assignment carries the new value as its last argument; with no arguments at all
    // it raises errArgNotOptional.
    if (a.empty()) runtime::Raise(runtime::errArgNotOptional);
    return a[a.size() - 1];
}
int32_t Index(Args a) {
    // The position is always the first argument; Arg reads one that was not passed as Missing
    // before CLng converts it.
    return runtime::CLng(runtime::Arg(a, 0));
}

using Fn = runtime::DispatchTable<cUnZip>::Fn;

template <bool (cUnZip::*Get)() const>
Fn FlagGet() {
    // There is one instantiation per member pointer, so each flag gets its own captureless lambda
    // that fits Fn.
    return [](cUnZip& u, Args) { return Variant((u.*Get)()); };
}
template <void (cUnZip::*Let)(bool)>
Fn FlagLet() {
    return [](cUnZip& u, Args a) {
        (u.*Let)(runtime::CBool(Last(a)));
        return Variant();
    };
}

const runtime::ParamInfo kIndex{"lIndex", vbLong};
const runtime::ParamInfo kBool{"Value", runtime::vbBoolean, false};
const runtime::ParamInfo kText{"Value", runtime::vbString, false};
constexpr int vbBool = runtime::vbBoolean;
constexpr int vbText = runtime::vbString;

// Registers a flag as a Boolean Get and a Put under the same name, so each QIP_FLAG adds two
// members.
#define QIP_FLAG(name) \
    Get(#name, FlagGet<&cUnZip::name>(), {}, vbBool).Put(#name, FlagLet<&cUnZip::name>(), {kBool})

Variant GetVersionByRef(cUnZip& u, Args a) {
    // ArgRef raises 449 for any of the five arguments that was not passed, so all five must be
    // present before the library is asked.
    Variant& major = runtime::ArgRef(a, 0);
    Variant& minor = runtime::ArgRef(a, 1);
    Variant& revision = runtime::ArgRef(a, 2);
    Variant& date = runtime::ArgRef(a, 3);
    Variant& extra = runtime::ArgRef(a, 4);
    int32_t lMajor = 0, lMinor = 0, lRevision = 0;
    runtime::Date dDate;
    std::string sExtraInfo;
    u.GetVersion(lMajor, lMinor, lRevision, dDate, sExtraInfo);
    // The results go back through the caller's by-reference Variants; int32_t makes them Long and
    // the text makes a String.
    major = lMajor;
    minor = lMinor;
    revision = lRevision;
    extra = sExtraInfo;
    (void)date;  // left as it was
    return Variant();
}

}  // namespace

const runtime::DispatchTable<cUnZip>& cUnZip::Table() {
    // Built on the first call and shared by every cUnZip; C++ initialises this static only once,
    // even when first calls happen at the same time.
    static const auto t =
        runtime::DispatchTable<cUnZip>()
            .QIP_FLAG(ExtractOnlyNewer)
            .QIP_FLAG(SpaceToUnderScore)
            .QIP_FLAG(PromptToOverwrite)
            .Get(
                "MessageLevel", [](cUnZip& u, Args) { return Variant(int32_t{u.MessageLevel()}); },
                {}, vbLong)
            .Put("MessageLevel",
                 [](cUnZip& u, Args a) {
                     // The Long is cast to EUZMsgLevel as given and stored in opt_.
                     u.MessageLevel(static_cast<EUZMsgLevel>(runtime::CLng(Last(a))));
                     return Variant();
                 },
                 {{"Value", vbLong, false}})
            .QIP_FLAG(TestZip)
            .QIP_FLAG(UseFolderNames)
            .QIP_FLAG(OverwriteExisting)
            .QIP_FLAG(ConvertCRToCRLF)
            .QIP_FLAG(CaseSensitiveFileNames)
            .Get(
                "FileCount", [](cUnZip& u, Args) { return Variant(u.FileCount()); }, {}, vbLong)
            .Get(
                "Filename", [](cUnZip& u, Args a) { return Variant(u.Filename(Index(a))); },
                {kIndex}, vbText)
            .Get(
                "FileDirectory",
                [](cUnZip& u, Args a) { return Variant(u.FileDirectory(Index(a))); }, {kIndex},
                vbText)
            .Get(
                "FileSize", [](cUnZip& u, Args a) { return Variant(u.FileSize(Index(a))); },
                {kIndex}, vbLong)
            .Get(
                "FilePackedSize",
                [](cUnZip& u, Args a) { return Variant(u.FilePackedSize(Index(a))); }, {kIndex},
                vbLong)
            .Get(
                "FileCompressionRatio",
                [](cUnZip& u, Args a) { return Variant(u.FileCompressionRatio(Index(a))); },
                {kIndex}, vbLong)
            .Get(
                "FileDate", [](cUnZip& u, Args a) { return Variant(u.FileDate(Index(a))); },
                {kIndex}, runtime::vbDate)
            .Get(
                "FileCRC", [](cUnZip& u, Args a) { return Variant(u.FileCRC(Index(a))); }, {kIndex},
                vbLong)
            .Get(
                "FileCompressionMethod",
                [](cUnZip& u, Args a) { return Variant(u.FileCompressionMethod(Index(a))); },
                {kIndex}, vbText)
            .Get(
                "FileEncrypted",
                [](cUnZip& u, Args a) { return Variant(u.FileEncrypted(Index(a))); }, {kIndex},
                vbBool)
            .Get(
                "FileSelected", [](cUnZip& u, Args a) { return Variant(u.FileSelected(Index(a))); },
                {kIndex}, vbBool)
            .Put("FileSelected",
                 [](cUnZip& u, Args a) {
                     // Both the position and the new value are needed: with only one argument,
                     // Last would read the position itself as the value.
                     if (a.size() < 2) runtime::Raise(runtime::errArgNotOptional);
                     u.FileSelected(Index(a), runtime::CBool(Last(a)));
                     return Variant();
                 },
                 {kIndex, kBool})
            .Method(
                "Directory", [](cUnZip& u, Args) { return Variant(u.Directory()); }, {}, vbLong)
            .Method(
                "Unzip", [](cUnZip& u, Args) { return Variant(u.Unzip()); }, {}, vbBool)
            .Put("UnzipFolder",
                 [](cUnZip& u, Args a) {
                     // Only the field is stored; opt_ picks up the folder at the next Unzip or the
                     // next read of UnzipFolder.
                     u.UnzipFolder(runtime::CStr(Last(a)));
                     return Variant();
                 },
                 {kText})
            .Get(
                "UnzipFolder", [](cUnZip& u, Args) { return Variant(u.UnzipFolder()); }, {}, vbText)
            .Get(
                "ZipFile", [](cUnZip& u, Args) { return Variant(u.ZipFile()); }, {}, vbText)
            .Method("GetVersion", &GetVersionByRef,
                    {{"lMajor", vbLong},
                     {"lMinor", vbLong},
                     {"lRevision", vbLong},
                     {"dDate", runtime::vbDate},
                     {"sExtraInfo", vbText}},
                    runtime::vbEmpty)
            .Put("ZipFile",
                 [](cUnZip& u, Args a) {
                     // Goes through the setter, so the listing is cleared as well.
                     u.ZipFile(runtime::CStr(Last(a)));
                     return Variant();
                 },
                 {kText});
    return t;
}

#undef QIP_FLAG

runtime::Variant cUnZip::Invoke(std::string_view name, runtime::CallKind kind,
                                std::span<runtime::Variant> args) {
    // Passes the name, the call kind and the arguments to the shared table together with this
    // object.
    return Table().Invoke(*this, name, kind, args);
}

std::vector<runtime::MemberInfo> cUnZip::Members() const {
    return Table().Members();
}

}  // namespace qip
