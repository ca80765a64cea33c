// The parts of a workbook package: its archive in memory, checked against the reading budget, and
// the relationships of its parts. Part of the workbook file module.
#include "platform/excel_files/package_reader.h"

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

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

}  // namespace

PackageParts::PackageParts(std::string_view bytes)
    : archive_(ZipArchive::InMemory(bytes)), packedSize_(bytes.size()) {
    CheckSizes();
}

PackageParts::PackageParts(const std::string& path, uint64_t size)
    : archive_(ZipArchive::FromFile(path)), packedSize_(size) {
    CheckSizes();
}

void PackageParts::CheckSizes() {
    if (!archive_.Ok()) {
        problem_ = OpenFailure(archive_.OpenCode());
        return;
    }
    // What the archive says its parts unpack to, before any is unpacked: a zip bomb that tells
    // the truth is refused at once (one that lies is stopped as it unpacks).
    uint64_t total = 0;
    std::set<std::string> names;
    for (size_t i = 0, n = archive_.Count(); i < n && problem_.empty(); ++i) {
        // A name the archive holds twice reads as one part here and maybe the other elsewhere.
        if (auto name = archive_.NameAt(i); name && !names.insert(*name).second) {
            problem_ = "it holds two parts named " + *name +
                       ", of which another program may read the other";
            break;
        }
        const auto entry = archive_.Stat(i);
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
