// The parts of a workbook package: its archive in memory, checked against the reading budget, and
// the relationships of its parts. Part of the workbook file module.
#include "platform/excel_files/package_reader.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <set>

#include "platform/excel_files/content_types.h"
#include "platform/excel_files/part_input.h"
#include "platform/system/file_writes.h"
#include "runtime/strings.h"

namespace excel {

namespace {

// "2.1 GB", "512 MB": a size for a message.
std::string Size(uint64_t bytes) {
    const double mb = static_cast<double>(bytes) / (1 << 20);
    char text[32];
    if (mb >= 1024)
        std::snprintf(text, sizeof text, "%.1f GB", mb / 1024);
    else
        std::snprintf(text, sizeof text, "%.0f MB", std::ceil(mb));
    return text;
}

// Why libzip could not open the bytes as an archive, as the user may read it.
std::string OpenFailure(int code) {
    switch (code) {
        case ZIP_ER_NOZIP:
            return "it is cut short or damaged (the list of its parts that ends every zip archive "
                   "is missing)";
        case ZIP_ER_INCONS:
        case ZIP_ER_CRC:
            return "it is damaged (its list of parts does not agree with the parts)";
        case ZIP_ER_MEMORY:
            return "it needs more memory than there is";
        default: {
            zip_error_t e;
            zip_error_init_with_code(&e, code);
            std::string why = zip_error_strerror(&e);
            zip_error_fini(&e);
            return "it is damaged (" + why + ")";
        }
    }
}

// An entry's name for a message: control characters as '?', and a long one cut.
std::string EntryName(std::string_view name) {
    constexpr size_t kShown = 60;
    std::string out;
    size_t n = std::min(name.size(), kShown);
    while (n < name.size() && n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    for (char ch : name.substr(0, n)) out += static_cast<unsigned char>(ch) < 0x20 ? '?' : ch;
    if (n < name.size()) out += "... (" + std::to_string(name.size()) + " bytes)";
    return out;
}

// Why an entry is no part a package may hold, "" when it is one: a name that is no part's name
// (empty, absolute, naming a drive, climbing out, with a backslash or an empty segment, or too
// long) or an entry that is no file (a symbolic link, a device...). A folder's entry ("xl/", as
// some zip programs add) is let be when it holds nothing.
std::string EntryProblem(const ZipArchive::Entry& entry, size_t index) {
    const std::string& name = entry.name;
    if (name.empty()) return "its entry #" + std::to_string(index + 1) + " has no name";
    const bool folder = name.back() == '/';
    std::string_view path(name);
    if (folder) path.remove_suffix(1);
    const std::string said = "its entry " + EntryName(name) + " is no part's name: ";
    if (name.size() > budget::kPartNameBytes)
        return said + "it is longer than the " + std::to_string(budget::kPartNameBytes) +
               " bytes a part's name may have";
    if (name.front() == '/') return said + "it is absolute";
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
        return said + "it names a drive";
    if (name.find('\\') != std::string::npos) return said + "it holds a backslash";
    for (size_t at = 0; at <= path.size();) {
        const size_t end = std::min(path.find('/', at), path.size());
        const std::string_view segment = path.substr(at, end - at);
        if (segment == "..") return said + "it climbs out of the package";
        if (segment.empty() || segment == ".") return said + "it has an empty segment";
        at = end + 1;
    }
    if (folder && entry.size.value_or(0) > 0) return said + "it names a folder, yet holds data";
    const uint32_t type = entry.mode.value_or(0) & S_IFMT;
    if (type != 0 && type != S_IFREG && !(folder && type == S_IFDIR))
        return "its entry " + EntryName(name) + " is no file but " +
               (type == S_IFLNK ? "a symbolic link" : sys::NotRegularKind(type));
    return "";
}

}  // namespace

PackageParts::PackageParts(std::string_view bytes)
    : archive_(ZipArchive::InMemory(bytes)), packedSize_(bytes.size()) {
    CheckEntries(bytes);
}

PackageParts::PackageParts(const std::string& path, uint64_t size)
    : archive_(ZipArchive::FromFile(path)), packedSize_(size) {
    CheckEntries({});
}

void PackageParts::CheckNul(std::string_view bytes) {
    // libzip gives a NUL as a blank: a name holding one is looked up as the archive holds it.
    const std::vector<std::string> names = archive_.Names();
    if (bytes.empty() || std::none_of(names.begin(), names.end(), [](const std::string& name) {
            return name.find(' ') != std::string::npos;
        }))
        return;
    const auto raw = ZipArchive::RawNames(bytes);
    if (!raw || raw->size() != archive_.Count()) {
        problem_ = "it is damaged (its list of parts cannot be read)";
        return;
    }
    for (const std::string& name : *raw)
        if (name.find('\0') != std::string::npos) {
            problem_ = "its entry " + EntryName(name) +
                       " is no part's name: it holds a NUL character, where another program "
                       "may take it to end";
            return;
        }
}

void PackageParts::CheckEntries(std::string_view bytes) {
    if (!archive_.Ok()) {
        problem_ = OpenFailure(archive_.OpenCode());
        return;
    }
    CheckNul(bytes);
    // What the archive says its parts unpack to, before any is unpacked: a zip bomb that tells
    // the truth is refused at once (one that lies is stopped as it unpacks).
    uint64_t total = 0;
    std::map<std::string, std::string> names;  // by the name in lower case
    for (size_t i = 0, n = archive_.Count(); i < n && problem_.empty(); ++i) {
        // A name the archive holds twice, in one case or two, reads as one part here and maybe
        // the other elsewhere.
        if (auto name = archive_.NameAt(i)) {
            const auto [it, added] = names.emplace(runtime::LCase(*name), *name);
            if (!added && it->second == *name) {
                problem_ = "it holds two parts named " + EntryName(*name) +
                           ", of which another program may read the other";
                break;
            }
            if (!added) {
                problem_ = "its entry " + EntryName(*name) +
                           " is no part's name: it differs from " + EntryName(it->second) +
                           " in case alone, and another program may read either for both";
                break;
            }
        }
        const auto entry = archive_.Stat(i);
        if (entry) problem_ = EntryProblem(*entry, i);
        if (!problem_.empty()) break;
        if (!entry || !entry->size || !entry->packedSize) continue;
        const uint64_t size = *entry->size;
        const std::string name = entry->name.empty() ? "#" + std::to_string(i) : entry->name;
        total += std::min<uint64_t>(size, budget::kUnpackedBytes + 1);
        if (size > budget::kPartBytes)
            problem_ = "its part " + name + " would unpack to " + Size(size) + ", more than the " +
                       Size(budget::kPartBytes) + " a workbook's part may";
        else if (size > budget::kInflationFloor && size / budget::kInflation > *entry->packedSize)
            problem_ = "its part " + name + " would unpack to " + Size(size) + ", more than " +
                       std::to_string(budget::kInflation) +
                       " times its packed size, which no workbook's part does";
        else if (total > budget::kUnpackedBytes)
            problem_ = "its parts would unpack to more than the " + Size(budget::kUnpackedBytes) +
                       " a workbook may";
    }
}

void PackageParts::CheckUnread(const std::set<std::string>& besides) const {
    for (const std::string& name : archive_.Names()) {
        if (!IsXmlPartName(name) || checked_.count(name) || besides.count(name)) continue;
        XmlPull xml(*this, name);
        while (xml.NextNode()) {
        }
    }
}

namespace {

// The content type of a DrawingML drawing, which the edit adds pictures to.
constexpr std::string_view kDrawingType =
    "application/vnd.openxmlformats-officedocument.drawing+xml";

// The content types of the package's parts, read whole: by part name (without its leading '/')
// and by extension, each in lower case.
struct PartTypes {
    std::map<std::string, std::string> overrides, defaults;

    explicit PartTypes(const PackageParts& parts) {
        const std::string part(kContentTypesPart);
        if (!parts.Has(part)) return;
        XmlPull xml(parts, part);
        while (xml.Next()) {
            if (!xml.Start()) continue;
            if (xml.Is("Override"))
                overrides[runtime::LCase(xml.AttributeOr("PartName"))] =
                    xml.AttributeOr("ContentType");
            else if (xml.Is("Default"))
                defaults[runtime::LCase(xml.AttributeOr("Extension"))] =
                    xml.AttributeOr("ContentType");
        }
    }

    std::string Of(const std::string& part) const {
        const std::string name = runtime::LCase(part);
        if (auto it = overrides.find("/" + name); it != overrides.end()) return it->second;
        const size_t dot = name.find_last_of("./");
        if (dot == std::string::npos || name[dot] != '.') return "";
        const auto it = defaults.find(name.substr(dot + 1));
        return it == defaults.end() ? "" : it->second;
    }
};

}  // namespace

void PackageParts::CheckCopied() const {
    const PartTypes types(*this);
    for (const std::string& name : archive_.Names()) {
        if (checked_.count(name)) continue;
        const std::string type = types.Of(name);
        if (!IsXmlPartName(name) && !IsXmlType(type)) continue;
        const bool relationships =
            name.size() >= 5 &&
            runtime::IEquals(std::string_view(name).substr(name.size() - 5), ".rels");
        if (relationships || runtime::IEquals(type, kDrawingType)) {
            XmlPull xml(*this, name);
            while (xml.NextNode()) {
            }
        } else {
            XmlPull::Scan(*this, name);
        }
    }
}

void PackageParts::Unpacked(uint64_t bytes, const std::string& part) const {
    unpacked_ += bytes;
    if (unpacked_ > budget::kUnpackedBytes)
        throw DamagedPackage("its parts unpack to more than the " + Size(budget::kUnpackedBytes) +
                             " a workbook may (reading " + part + ")");
    if (unpacked_ > budget::kInflationFloor && unpacked_ / budget::kInflation > packedSize_)
        throw DamagedPackage("its parts unpack to more than " + std::to_string(budget::kInflation) +
                             " times the package's size (reading " + part +
                             "), which no workbook does");
}

}  // namespace excel
