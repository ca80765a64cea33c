// The route planner's addresses.csv, read beside a small places.csv. Whatever it reads, every
// address has finite coordinates within range and is found again, under its point and by its
// text.
#include "fuzz/gazetteer_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::CheckGazetteer(fuzz::kSmallPlaces, fuzz::Text(data, size));
    return 0;
}
