// The package the in-place edit writes. Part of the workbook file module.
#include "platform/excel_files/package_output.h"

#include "platform/excel_files/not_editable.h"
#include "platform/excel_files/package_parts.h"
#include "platform/excel_files/part_input.h"
#include "platform/excel_files/zip_archive.h"

namespace excel {

// The pieces in order as one string; Current uses it to give a replaced part's text.
std::string PackageOutput::Bytes::Joined() const {
    std::string out;
    for (const std::string& p : pieces) out += p;
    return out;
}

// Asks the input package only, so a part made by Add is not found here; FreeName also searches
// added_ for that reason.
bool PackageOutput::Has(const std::string& part) const {
    return input_.Has(part);
}

// A part that is missing, larger than kMaxPartBytes or not read whole throws NotEditable rather
// than giving an empty text.
std::string PackageOutput::Read(const std::string& part) const {
    auto text = input_.Read(part, kMaxPartBytes);
    if (!text) throw NotEditable{"the part " + part + " cannot be read again"};
    return *text;
}

// A replacement that holds bytes wins. A part with no entry, or whose entry holds none, is read
// again from the input.
std::string PackageOutput::Current(const std::string& part) const {
    auto it = replaced_.find(part);
    return it != replaced_.end() && it->second ? it->second->Joined() : Read(part);
}

void PackageOutput::Put(const std::string& part, Bytes bytes) {
    if (Has(part))
        Replace(part, std::move(bytes));
    else
        Add(part, std::move(bytes));
}

// Counts up from 1 until a name is in neither the input nor added_. For example, with sheet1 and
// sheet2 taken, the stem "xl/worksheets/sheet" and ".xml" give xl/worksheets/sheet3.xml.
std::string PackageOutput::FreeName(const std::string& stem, const std::string& extension) const {
    for (int n = 1;; ++n) {
        std::string name = stem + std::to_string(n) + extension;
        bool taken = Has(name);
        for (const auto& [added, bytes] : added_) taken = taken || added == name;
        if (!taken) return name;
    }
}

bool PackageOutput::AddedAny(std::string_view suffix) const {
    for (const auto& [name, bytes] : added_)
        if (name.ends_with(suffix)) return true;
    return false;
}

// Replaced entries without bytes are left out, because Write drops those parts instead of writing
// them.
std::set<std::string> PackageOutput::Written() const {
    std::set<std::string> written;
    for (const auto& [name, bytes] : replaced_)
        if (bytes) written.insert(name);
    for (const auto& [name, bytes] : added_) written.insert(name);
    return written;
}

std::string PackageOutput::Write(const std::string& path) {
    const ZipArchive in = ZipArchive::InMemory(bytes_);
    if (!in.Ok()) return in.Error();
    ZipArchive out = ZipArchive::Create(path);
    if (!out.Ok()) return out.Error();
    // Views over the Bytes' own strings, handed to Add without joining them; they stay valid while
    // replaced_ and added_ hold those strings.
    auto pieces = [](const Bytes& b) {
        return std::vector<std::string_view>(b.pieces.begin(), b.pieces.end());
    };
    // A part written anew is packed quickly: most of a changed sheet is the run's.
    for (size_t i = 0, n = in.Count(); i < n && out.Error().empty(); ++i) {
        const auto name = in.NameAt(i);
        if (!name) continue;
        auto it = replaced_.find(*name);
        if (it == replaced_.end()) {
            CheckPartMarkup(in, i);  // copied unread, so checked as a reader checks what it reads
            out.AddCopy(in, i);
        } else if (it->second) {
            out.Add(*name, pieces(*it->second), {.fast = true});
        }
    }
    // Added parts follow every entry of the input.
    for (const auto& [name, bytes] : added_)
        if (out.Error().empty()) out.Add(name, pieces(bytes), {.fast = true});
    return out.Close();
}

}  // namespace excel
