/*
 * Keeps every property as a 0 or 1 field of one UnzipOptions record, which Directory and Unzip
 * send to the library together with the archive path and the folder. entries_ holds the listing,
 * filled through AddEntry, which sits among the members for the library's callbacks; the File*
 * accessors read it by 1-based position. The Selected flags choose what Unzip extracts, and
 * setting ZipFile clears the listing. The events pass references, so handlers answer through them.
 */
#pragma once
// cUnZip: lists and extracts the entries of a zip archive through the unzip library, raising
// its messages and questions as events. Create it with runtime::Make<cUnZip>() (it is a counted
// object; a call keeps it alive while the library calls back).
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/dispatch.h"
#include "runtime/event.h"
#include "runtime/object.h"
#include "runtime/variant.h"

namespace qip {

// Stored in opt_.MessageLevel as its number.
enum EUZMsgLevel : int32_t { euzAllMessages = 0, euzPartialMessages = 1, euzNoMessages = 2 };

// The values a handler places in the eResponse of OverwritePrompt.
enum EUZOverWriteResponse : int32_t {
    euzDoNotOverwrite = 100,
    euzOverwriteThisFile = 102,
    euzOverwriteAllFiles = 103,
    euzOverwriteNone = 104,
};

// The library's options as the class keeps them; the texts are the archive and the folder.
struct UnzipOptions {
    int32_t ExtractOnlyNewer = 0;
    int32_t SpaceToUnderScore = 0;
    int32_t PromptToOverwrite = 0;
    int32_t MessageLevel = 0;
    // The class's own members never write the ReservedN fields; they stay 0 unless changed through
    // Options().
    int32_t Reserved5 = 0;
    int32_t TestZip = 0;
    int32_t ListOnly = 0;  // 1 for Directory, 0 for Unzip
    int32_t Reserved8 = 0;
    int32_t Reserved9 = 0;
    int32_t UseFolderNames = 0;
    int32_t OverwriteExisting = 0;
    int32_t ConvertCRToCRLF = 0;
    int32_t Reserved13 = 0;
    int32_t CaseSensitiveFileNames = 0;
    int32_t Reserved15 = 0;
    // Copied from zipFile_ and unzipFolder_ on each Directory or Unzip; Directory sends
    // ExtractFolder empty.
    std::string ZipFile;
    std::string ExtractFolder;
};

struct UnzipEntry {
    std::string Name{};
    std::string Folder{};
    int32_t Size = 0;
    // FilePackedSize derives its value as Ratio * Size / 100.
    int32_t Ratio = 0;
    std::string Method{};
    runtime::Date Date{};
    int32_t CRC = 0;
    bool Encrypted = false;
    // True by default, so a listed entry is extracted unless it is set to False.
    bool Selected = true;
};

class cUnZip : public runtime::Object {
  public:
    cUnZip();
    ~cUnZip() override;

    // Each flag is held as 1 or 0 in opt_, which goes to the library as it stands at the next
    // Directory or Unzip.
    bool ExtractOnlyNewer() const { return opt_.ExtractOnlyNewer != 0; }
    void ExtractOnlyNewer(bool v) { opt_.ExtractOnlyNewer = v ? 1 : 0; }
    bool SpaceToUnderScore() const { return opt_.SpaceToUnderScore != 0; }
    void SpaceToUnderScore(bool v) { opt_.SpaceToUnderScore = v ? 1 : 0; }
    bool PromptToOverwrite() const { return opt_.PromptToOverwrite != 0; }
    void PromptToOverwrite(bool v) { opt_.PromptToOverwrite = v ? 1 : 0; }
    EUZMsgLevel MessageLevel() const { return static_cast<EUZMsgLevel>(opt_.MessageLevel); }
    void MessageLevel(EUZMsgLevel v) { opt_.MessageLevel = v; }
    bool TestZip() const { return opt_.TestZip != 0; }
    void TestZip(bool v) { opt_.TestZip = v ? 1 : 0; }
    bool UseFolderNames() const { return opt_.UseFolderNames != 0; }
    void UseFolderNames(bool v) { opt_.UseFolderNames = v ? 1 : 0; }
    bool OverwriteExisting() const { return opt_.OverwriteExisting != 0; }
    void OverwriteExisting(bool v) { opt_.OverwriteExisting = v ? 1 : 0; }
    bool ConvertCRToCRLF() const { return opt_.ConvertCRToCRLF != 0; }
    void ConvertCRToCRLF(bool v) { opt_.ConvertCRToCRLF = v ? 1 : 0; }
    bool CaseSensitiveFileNames() const { return opt_.CaseSensitiveFileNames != 0; }
    void CaseSensitiveFileNames(bool v) { opt_.CaseSensitiveFileNames = v ? 1 : 0; }

    // Counts the listing: 0 before any entry is added and after ZipFile is set.
    int32_t FileCount() const { return static_cast<int32_t>(entries_.size()); }
    // Positions 1 to FileCount; anything else raises 9.
    std::string Filename(int32_t lIndex) const { return At(lIndex).Name; }
    std::string FileDirectory(int32_t lIndex) const { return At(lIndex).Folder; }
    int32_t FileSize(int32_t lIndex) const { return At(lIndex).Size; }
    int32_t FilePackedSize(int32_t lIndex) const;
    int32_t FileCompressionRatio(int32_t lIndex) const { return At(lIndex).Ratio; }
    runtime::Date FileDate(int32_t lIndex) const { return At(lIndex).Date; }
    int32_t FileCRC(int32_t lIndex) const { return At(lIndex).CRC; }
    std::string FileCompressionMethod(int32_t lIndex) const { return At(lIndex).Method; }
    bool FileEncrypted(int32_t lIndex) const { return At(lIndex).Encrypted; }
    bool FileSelected(int32_t lIndex) const { return At(lIndex).Selected; }
    // The only per-entry value that a caller can change.
    void FileSelected(int32_t lIndex, bool v) { At(lIndex).Selected = v; }

    int32_t Directory();
    bool Unzip();
    std::string UnzipFolder();
    void UnzipFolder(const std::string& folder) { unzipFolder_ = folder; }
    std::string ZipFile() const { return zipFile_; }
    void ZipFile(const std::string& path);
    void GetVersion(int32_t& lMajor, int32_t& lMinor, int32_t& lRevision, runtime::Date& dDate,
                    std::string& sExtraInfo);

    // Events, raised during Directory and Unzip.
    runtime::Event<const std::string& /*sMsg*/, bool& /*bCancel*/> Cancel;
    // The references let a handler set the response, the password or the cancel flag that the
    // caller then reads.
    runtime::Event<const std::string& /*sFile*/, EUZOverWriteResponse& /*eResponse*/>
        OverwritePrompt;
    runtime::Event<std::string& /*sPassword*/, bool& /*bCancel*/> PasswordRequest;
    runtime::Event<int32_t /*lCount*/, const std::string& /*sMsg*/> Progress;

    // For the library's callbacks.
    uint64_t Id() const { return id_; }
    // Entries are appended in call order, so the third AddEntry becomes position 3.
    void AddEntry(UnzipEntry entry) { entries_.push_back(std::move(entry)); }
    // Returns a reference to the same record that Directory and Unzip fill and pass on, so
    // callbacks see the current settings.
    UnzipOptions& Options() { return opt_; }

    runtime::Variant Invoke(std::string_view name, runtime::CallKind kind,
                            std::span<runtime::Variant> args) override;
    std::vector<runtime::MemberInfo> Members() const override;
    std::string TypeName() const override { return "cUnZip"; }

  private:
    const UnzipEntry& At(int32_t lIndex) const;
    UnzipEntry& At(int32_t lIndex);
    static const runtime::DispatchTable<cUnZip>& Table();

    // Fixed at construction and released in the destructor.
    uint64_t id_;
    std::string zipFile_;
    std::string unzipFolder_;
    UnzipOptions opt_;
    std::vector<UnzipEntry> entries_;
};

}  // namespace qip
