#pragma once
// Small helpers shared by the worksheet functions.
#include <string>

namespace qip {

// Round to 4 decimal places with ties to even, as the distances are reported.
double RoundDistance(double x);

}  // namespace qip
