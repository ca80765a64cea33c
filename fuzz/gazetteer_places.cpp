// The route planner's places.csv, read beside a small addresses.csv. Whatever it reads, every
// place has finite coordinates within range and the grid finds it again.
#include "fuzz/gazetteer_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::CheckGazetteer(fuzz::Text(data, size), fuzz::kSmallAddresses);
    return 0;
}
