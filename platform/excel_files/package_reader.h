#pragma once
// The parts of a workbook package (a zip archive of XML parts) for its readers: the archive opened
// in memory, a part's bytes by its name and the relationships of a part; with the pull reader
// over a part's XML (xml_pull.h) and the formats' texts and numbers (xml_text.h), which every
// reader uses with them. Part of the workbook file module.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/excel_files/relationships.h"
#include "platform/excel_files/xml_pull.h"
#include "platform/excel_files/xml_text.h"
#include "platform/excel_files/zip_archive.h"
#include "platform/workbook_formats/reading_budget.h"

namespace excel {

// A part that cannot be read: the package's reader names the file and this.
struct DamagedPackage : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The part's limit, by its older name for the writer's read-back check.
inline constexpr uint64_t kMaxPartBytes = budget::kPartBytes;

class PackageParts {
  public:
    // The archive in `bytes` (kept by the caller while this lives); Ok() tells whether it opened.
    explicit PackageParts(std::string_view bytes);
    // The archive in the file at `path`, of `size` bytes, read as its parts are (the read-back of
    // a file written, which is not held whole).
    PackageParts(const std::string& path, uint64_t size);
    PackageParts(const PackageParts&) = delete;
    PackageParts& operator=(const PackageParts&) = delete;

    bool Ok() const { return archive_.Ok(); }
    // Why the archive did not open ("it is cut short: ..."), or why it is refused though it
    // opened (its parts would unpack past the limits above); "" when neither.
    const std::string& Problem() const { return problem_; }
    bool Has(const std::string& part) const { return archive_.Has(part); }
    // The part's bytes when it unpacks to at most `most` bytes; nullopt when it is not there, is
    // larger or cannot be read.
    std::optional<std::string> Read(const std::string& part, size_t most) const {
        return archive_.Read(part, most);
    }
    // Every part's name, in the archive's order.
    std::vector<std::string> Names() const { return archive_.Names(); }
    // Reads every XML part the readers did not read to its end as they read one (xml_pull.h),
    // building nothing: throws DamagedPackage naming the first a reader would refuse (no
    // well-formed XML, a document type, an encoding no part may use...). For the read-back of a
    // package written, whose parts read otherwise (`besides`) are left out.
    void CheckUnread(const std::set<std::string>& besides = {}) const;
    // The same for a package read whose parts an edit in place copies as they are: the parts
    // the edit may rewrite (the content types, the relationships, the drawings) are read as XML;
    // every other part that is XML by its name's ending or its content type, in any case, is
    // judged only for what makes it unsafe to copy (XmlPull::Scan), as another program may read
    // what is no XML (a VML drawing's unclosed <br>).
    void CheckCopied() const;

  private:
    friend class XmlPull;
    // Counts bytes unpacked by the readers; throws DamagedPackage naming `part` once they pass
    // the limits.
    void Unpacked(uint64_t bytes, const std::string& part) const;

    // Refuses (problem_) what the archive's list of entries holds that no package may: names
    // that are no part's, two parts of one name in any case, and sizes past the budget.
    void CheckEntries(std::string_view bytes);
    // A NUL in an entry's name, looked for in `bytes`, the archive's ("" for none).
    void CheckNul(std::string_view bytes);

    ZipArchive archive_;
    uint64_t packedSize_ = 0;
    mutable uint64_t unpacked_ = 0;
    mutable std::set<std::string> checked_;  // the parts read to their ends
    std::string problem_;
};

}  // namespace excel
