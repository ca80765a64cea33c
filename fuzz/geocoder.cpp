// The route planner's geocoder: a single-line search text, or the parts of an address (street,
// city, region, postal code, country number), one a line; the first byte picks the edition.
#include <charconv>

#include "fuzz/home.h"
#include "platform/mappoint/gazetteer.h"

#ifndef QIP_SOURCE_DIR
#error "QIP_SOURCE_DIR must be defined by the build"
#endif

namespace {
std::shared_ptr<const mappoint::Gazetteer> g_gazetteer;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_gazetteer = mappoint::Gazetteer::Load(std::filesystem::path(QIP_SOURCE_DIR) /
                                            "tests/fixtures/gazetteer");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    auto edition = data[0] & 1 ? mappoint::Edition::Europe : mappoint::Edition::NorthAmerica;
    std::vector<std::string> parts = fuzz::Lines(data + 1, size - 1, 5);
    if (parts.size() == 1) {
        g_gazetteer->Find(parts[0], edition);
        return 0;
    }
    parts.resize(5);
    int country = 0;
    std::from_chars(parts[4].data(), parts[4].data() + parts[4].size(), country);
    g_gazetteer->FindAddress(parts[0], parts[1], parts[2], parts[3], country, edition);
    return 0;
}
